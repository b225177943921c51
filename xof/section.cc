// Sections: the standard sections, creation, lookup and contents.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xof/libxof.h"

// Keeps an object's sections: creates them, links them in creation order on a doubly linked list,
// finds them by name through a hash table whose entries hold the section itself, and moves
// contents through the target vector. Creation has two steps: a hash entry is claimed by giving it
// a name, then xof_section_init lets the format attach its data and puts the section on the list.
// Less common members sit in a side record made on demand. The first successful write of contents
// sets output_has_begun, after which new sections and size changes are refused.
#define STD_SECTION(i, nm, fl)                                                                     \
  {                                                                                                \
    .name = nm, .id = i, .flags = fl, .gc_mark = 1, .output_section = &_xof_std_section[i],        \
    .extra = &std_section_extra[i],                                                                \
  }

#define STD_SYMBOL(i, nm)                                                                          \
  {                                                                                                \
    .the_xof = nullptr, .name = nm, .value = 0, .flags = SYM_NAMES_SECTION,                        \
    .section = &_xof_std_section[i]                                                                \
  }

// Declared ahead of its definition because the tables form a ring: a section points to its side
// record, the record to its symbol, and the symbol back to the section.
extern asymbol _xof_std_section_symbol[4];

static xof_section_extra std_section_extra[4] = {
    {.symbol = &_xof_std_section_symbol[0]},
    {.symbol = &_xof_std_section_symbol[1]},
    {.symbol = &_xof_std_section_symbol[2]},
    {.symbol = &_xof_std_section_symbol[3]},
};

// The id equals the array slot, and each entry is its own output section. Members the macro does
// not set, owner among them, are zero; xof_section_extra_of relies on that null owner to refuse
// changes to these shared records.
asection _xof_std_section[4] = {
    STD_SECTION(0, XOF_COM_SECTION_NAME, SECT_HOLDS_COMMONS),
    STD_SECTION(1, XOF_UND_SECTION_NAME, 0),
    STD_SECTION(2, XOF_ABS_SECTION_NAME, 0),
    STD_SECTION(3, XOF_IND_SECTION_NAME, 0),
};

asymbol _xof_std_section_symbol[4] = {
    STD_SYMBOL(0, XOF_COM_SECTION_NAME),
    STD_SYMBOL(1, XOF_UND_SECTION_NAME),
    STD_SYMBOL(2, XOF_ABS_SECTION_NAME),
    STD_SYMBOL(3, XOF_IND_SECTION_NAME),
};

// Ids 0 to 3 are the standard sections'; 4 to 15 are never used.
int _xof_section_id = 16;

static asection *std_section_by_name(const char *name) {
  // Every standard name starts with a star, and hardly any other name does.
  static_assert(XOF_COM_SECTION_NAME[0] == '*' && XOF_UND_SECTION_NAME[0] == '*' &&
                XOF_ABS_SECTION_NAME[0] == '*' && XOF_IND_SECTION_NAME[0] == '*');
  // One character settles ordinary names without four string comparisons. An empty name leaves
  // here too, since its first character is the terminator. The name itself must not be null.
  if (name[0] != '*')
    return nullptr;
  for (asection &sec : _xof_std_section)
    if (strcmp(name, sec.name) == 0)
      return &sec;
  return nullptr;
}

static section_hash_entry *section_hash_lookup(xof_hash_table *table, const char *name, bool create,
                                               bool copy) {
  // The cast holds only while root stays the first member of section_hash_entry; the walks along
  // root.next depend on the same layout.
  return reinterpret_cast<section_hash_entry *>(xof_hash_lookup(table, name, create, copy));
}

xof_hash_entry *xof_section_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                         const char *string) {
  // A new entry comes zeroed from the pool, which clears only what is not known to be zero.
  if (entry == nullptr) {
    // True once xof_section_reserve_format_room has made entries longer than the plain struct.
    // Reserving 64 bytes gives an entsize of the struct plus 64, and the new section is marked as
    // having room behind it.
    bool room = table->entsize > sizeof(section_hash_entry);
    auto *sh = static_cast<section_hash_entry *>(
        xof_hash_allocate_zeroed(table, room ? table->entsize : sizeof(section_hash_entry)));
    if (sh != nullptr)
      sh->section.has_format_room = room;
    return sh != nullptr ? &sh->root : nullptr;
  }
  // With an entry supplied by the caller, the base initialiser runs first and then only the
  // section part is cleared, so root keeps what the base put there. has_format_room ends up zero
  // on this path.
  entry = xof_hash_newfunc(entry, table, string);
  if (entry != nullptr)
    memset(&reinterpret_cast<section_hash_entry *>(entry)->section, 0, sizeof(asection));
  return entry;
}

void xof_section_reserve_format_room(xof *abfd, unsigned int bytes) {
  // Replaces any earlier reservation rather than adding to it: 64 followed by 32 leaves room for
  // 32. Entries that already exist keep their size, so this has to come before the sections that
  // need the room.
  abfd->section_htab.entsize = static_cast<unsigned int>(sizeof(section_hash_entry)) + bytes;
}

// Gives a section its owner, id and index, lets the format attach its data, and
// appends it to the object's list.
static asection *xof_section_init(xof *abfd, asection *newsect) {
  // Id, index and owner are set before the hook so that the format can use them. The counters
  // advance only after the hook succeeds, so a refused section uses up no number and never reaches
  // the list.
  newsect->id = _xof_section_id;
  newsect->index = static_cast<int>(abfd->section_count);
  newsect->owner = abfd;
  if (!abfd->xvec->_new_section_hook(abfd, newsect))
    return nullptr;

  _xof_section_id++;
  abfd->section_count++;
  newsect->next = nullptr;
  newsect->prev = abfd->section_last;
  if (abfd->section_last != nullptr)
    abfd->section_last->next = newsect;
  else
    abfd->sections = newsect;
  abfd->section_last = newsect;
  return newsect;
}

static xof_boolean make_section_symbol(xof *abfd, asection *newsect) {
  xof_section_extra *extra = xof_section_extra_of(newsect);
  // The side record is obtained first, so a section that cannot have one fails before a symbol is
  // made. The symbol is attached last, once all its members are filled in.
  if (extra == nullptr)
    return false;
  asymbol *sym = abfd->xvec->_xof_make_empty_symbol(abfd);
  if (sym == nullptr)
    return false;
  sym->name = newsect->name;
  sym->value = 0;
  sym->section = newsect;
  sym->flags = SYM_NAMES_SECTION;
  extra->symbol = sym;
  return true;
}

xof_boolean _xof_generic_new_section_hook(xof *abfd, asection *newsect) {
  // A standard section outlives every object: it keeps its shared symbol rather
  // than one from this object's pool.
  if (xof_is_const_section(newsect))
    return true;
  return make_section_symbol(abfd, newsect);
}

asymbol *xof_section_symbol(asection *sec) {
  // Makes the symbol on first demand. The tests on owner and standard sections mirror those in
  // xof_section_extra_of, so asking a standard section for its symbol raises no error. The result
  // of the call is not checked because the read below reports a failure as null.
  if (xof_section_made_symbol(sec) == nullptr && sec->owner != nullptr &&
      !xof_is_const_section(sec))
    make_section_symbol(sec->owner, sec);
  return xof_section_made_symbol(sec);
}

xof_section_extra *xof_section_extra_of(asection *sec) {
  if (sec->owner == nullptr || xof_is_const_section(sec)) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  // The record is zeroed, so members nobody has set read as their neutral values. When the
  // allocation fails, extra stays null and the next call tries again.
  if (sec->extra == nullptr)
    sec->extra =
        static_cast<xof_section_extra *>(xof_zalloc(sec->owner, sizeof(xof_section_extra)));
  return sec->extra;
}

xof_boolean xof_section_set_relocation(asection *sec, arelent *relocation) {
  // No record already means no relocation, so storing null needs no allocation. A standard section
  // does have a record, so it goes on and is refused even for null, unlike in set_rare_member.
  if (relocation == nullptr && sec->extra == nullptr)
    return true;
  xof_section_extra *extra = xof_section_extra_of(sec);
  if (extra == nullptr)
    return false;
  extra->relocation = relocation;
  return true;
}

xof_boolean xof_section_set_rel_filepos(asection *sec, file_ptr rel_filepos) {
  if (rel_filepos == 0 && sec->extra == nullptr)
    return true;
  xof_section_extra *extra = xof_section_extra_of(sec);
  if (extra == nullptr)
    return false;
  extra->rel_filepos = rel_filepos;
  return true;
}

// Stores VALUE as SEC's MEMBER, NEUTRAL telling whether it is the member's neutral
// value. The side record is made only for another value; a standard section's fixed
// record, which holds only its symbol, takes the neutral value as a plain store would.
template <typename T>
static xof_boolean set_rare_member(asection *sec, T xof_section_extra::*member, T value,
                                   bool neutral) {
  // Setting rawsize to 0 on a section without a record ends here. Setting it to 0 after an earlier
  // 512 goes on, because the stored 512 has to be overwritten.
  if (neutral && (sec->extra == nullptr || xof_is_const_section(sec)))
    return true;
  xof_section_extra *extra = xof_section_extra_of(sec);
  if (extra == nullptr)
    return false;
  extra->*member = value;
  return true;
}

xof_boolean xof_section_set_map_tail(asection *sec, xof_section_chain map_tail) {
  return set_rare_member(sec, &xof_section_extra::map_tail, map_tail,
                         map_tail.link_order == nullptr);
}

xof_boolean xof_section_set_rawsize(asection *sec, xof_size_type rawsize) {
  return set_rare_member(sec, &xof_section_extra::rawsize, rawsize, rawsize == 0);
}

xof_boolean xof_section_set_entsize(asection *sec, unsigned int entsize) {
  return set_rare_member(sec, &xof_section_extra::entsize, entsize, entsize == 0);
}

xof_boolean xof_section_set_target_index(asection *sec, int target_index) {
  return set_rare_member(sec, &xof_section_extra::target_index, target_index, target_index == 0);
}

asymbol **xof_section_symbol_ptr_ptr(asection *sec) {
  // The address lies inside the side record, so storing through it changes the section's symbol.
  // Calling xof_section_symbol first guarantees that extra exists before it is followed.
  return xof_section_symbol(sec) != nullptr ? &sec->extra->symbol : nullptr;
}

// The entry of a new section named NAME with FLAGS, not yet given to its owner;
// null when the name is taken or the entry cannot be made.
static asection *new_section_entry(xof *abfd, const char *name, flagword flags) {
  if (abfd->output_has_begun) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  // Standard names are refused without setting an error, as are names already taken below; a
  // caller that must tell these from other failures cannot rely on the error code alone.
  if (std_section_by_name(name) != nullptr)
    return nullptr;
  section_hash_entry *sh = section_hash_lookup(&abfd->section_htab, name, true, false);
  if (sh == nullptr)
    return nullptr;
  asection *newsect = &sh->section;
  // A fresh entry comes zeroed, so a null name marks it as new and any other name means the
  // section exists already.
  if (newsect->name != nullptr)
    return nullptr;
  // Only the pointer is stored, so the string must live as long as the section. Setting it is also
  // what marks the entry as taken.
  newsect->name = name;
  newsect->flags = flags;
  return newsect;
}

asection *xof_make_section_with_flags(xof *abfd, const char *name, flagword flags) {
  asection *newsect = new_section_entry(abfd, name, flags);
  return newsect != nullptr ? xof_section_init(abfd, newsect) : nullptr;
}

asection *xof_make_section_with_format_data(xof *abfd, const char *name, flagword flags,
                                            void *format_data) {
  xof_hash_table *table = &abfd->section_htab;
  unsigned int entsize = table->entsize;
  // The format data comes from the caller here, so the entry is made at its plain size, without
  // reserved room. The size is put back before the result is tested, so a failure does not leave
  // later sections without their room.
  table->entsize = sizeof(section_hash_entry);
  asection *newsect = new_section_entry(abfd, name, flags);
  table->entsize = entsize;
  if (newsect == nullptr)
    return nullptr;
  // Set before xof_section_init so that the new-section hook already finds the data in place.
  newsect->used_by_xof = format_data;
  return xof_section_init(abfd, newsect);
}

asection *xof_make_section(xof *abfd, const char *name) {
  return xof_make_section_with_flags(abfd, name, 0);
}

asection *xof_make_section_old_way(xof *abfd, const char *name) {
  if (abfd->output_has_begun) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  if (asection *std = std_section_by_name(name)) {
    // The shared standard section is handed out itself, not a copy, and does not join this
    // object's list. The hook still runs, to let the format prepare it for this object.
    if (!abfd->xvec->_new_section_hook(abfd, std))
      return nullptr;
    return std;
  }
  section_hash_entry *sh = section_hash_lookup(&abfd->section_htab, name, true, false);
  if (sh == nullptr)
    return nullptr;
  asection *newsect = &sh->section;
  // An existing section is returned unchanged and without a second run of the hook. This is the
  // difference from xof_make_section_with_flags, which gives null here.
  if (newsect->name != nullptr)
    return newsect;
  newsect->name = name;
  return xof_section_init(abfd, newsect);
}

asection *xof_make_section_anyway_with_flags(xof *abfd, const char *name, flagword flags) {
  if (abfd->output_has_begun) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  section_hash_entry *sh = section_hash_lookup(&abfd->section_htab, name, true, false);
  if (sh == nullptr)
    return nullptr;
  asection *newsect = &sh->section;
  if (newsect->name != nullptr) {
    // Chained right after the older entry, so name lookups keep finding the older one.
    auto *new_sh = reinterpret_cast<section_hash_entry *>(
        xof_section_hash_newfunc(nullptr, &abfd->section_htab, name));
    if (new_sh == nullptr)
      return nullptr;
    // Copies hash, string and next link together, so the new entry already points at the rest of
    // the chain. The copy must precede the next line, or the new entry would link to itself. From
    // A, B a duplicate of A gives A, A2, B, and another gives A, A3, A2, B.
    new_sh->root = sh->root;
    sh->root.next = &new_sh->root;
    newsect = &new_sh->section;
  }
  newsect->flags = flags;
  newsect->name = name;
  return xof_section_init(abfd, newsect);
}

asection *xof_make_section_anyway(xof *abfd, const char *name) {
  return xof_make_section_anyway_with_flags(abfd, name, 0);
}

asection *xof_get_section_by_name(xof *abfd, const char *name) {
  section_hash_entry *sh = section_hash_lookup(&abfd->section_htab, name, false, false);
  return sh != nullptr ? &sh->section : nullptr;
}

asection *xof_get_section_by_name_if(xof *abfd, const char *name,
                                     xof_boolean (*operation)(xof *, asection *, void *),
                                     void *user_storage) {
  section_hash_entry *sh = section_hash_lookup(&abfd->section_htab, name, false, false);
  if (sh == nullptr)
    return nullptr;
  // Entries of one name stand next to each other in the chain, so the walk ends at the first entry
  // with another hash or string. The oldest is offered first, then the duplicates from newest to
  // older.
  unsigned int hash = sh->root.hash;
  do {
    if (operation(abfd, &sh->section, user_storage))
      return &sh->section;
    sh = reinterpret_cast<section_hash_entry *>(sh->root.next);
  } while (sh != nullptr && sh->root.hash == hash && strcmp(sh->root.string, name) == 0);
  return nullptr;
}

void xof_map_over_sections(xof *abfd, void (*operation)(xof *, asection *, void *),
                           void *user_storage) {
  unsigned int i = 0;
  // The next link is read after the operation returns, so the operation must leave it valid.
  // Removing one of three sections from inside the operation still makes three visits against a
  // count of two, and the check below aborts.
  for (asection *sect = abfd->sections; sect != nullptr; i++, sect = sect->next)
    operation(abfd, sect, user_storage);
  if (i != abfd->section_count)
    xof_abort();
}

asection *xof_sections_find_if(xof *abfd, xof_boolean (*operation)(xof *, asection *, void *),
                               void *obj) {
  for (asection *sect = abfd->sections; sect != nullptr; sect = sect->next)
    if (operation(abfd, sect, obj))
      return sect;
  return nullptr;
}

char *xof_get_unique_section_name(xof *abfd, const char *templat, int *count) {
  size_t len = strlen(templat);
  // Room for "." and six digits.
  char *sname = static_cast<char *>(xof_malloc(len + 8));
  if (sname == nullptr)
    return nullptr;
  memcpy(sname, templat, len);
  int num = count != nullptr ? *count : 1;
  do {
    // Keeps the suffix within its 8 bytes: ".999999" is seven characters and the terminator. A
    // starting number outside the range aborts instead of returning null.
    if (num < 0 || num > 999999)
      xof_abort();
    // With ".text" and no counter, ".text.1" is tried first, then ".text.2" if that is taken. The
    // name is only looked up, not reserved, so a second call before the section is made can return
    // the same one.
    snprintf(sname + len, 8, ".%d", num++);
  } while (section_hash_lookup(&abfd->section_htab, sname, false, false) != nullptr);
  // The counter is left one past the number used, so the next call starts beyond it. The returned
  // string is a heap block that passes to the caller.
  if (count != nullptr)
    *count = num;
  return sname;
}

void xof_section_list_remove(xof *abfd, asection *s) {
  // Unlinks the section by patching its neighbours, or the list ends where it has none. Its hash
  // entry stays, so lookups by name still find it, and the remaining sections keep their index.
  if (s->prev != nullptr)
    s->prev->next = s->next;
  else
    abfd->sections = s->next;
  if (s->next != nullptr)
    s->next->prev = s->prev;
  else
    abfd->section_last = s->prev;
  abfd->section_count--;
}

void xof_section_list_clear(xof *abfd) {
  abfd->sections = nullptr;
  abfd->section_last = nullptr;
  abfd->section_count = 0;
  // Empties the buckets only; the entries are not released here, and the global id counter goes on
  // from where it was.
  memset(abfd->section_htab.table, 0, abfd->section_htab.size * sizeof(xof_hash_entry *));
  abfd->section_htab.count = 0; // else the emptied table grows as if still full
}

xof_boolean xof_set_section_flags(xof *, asection *section, flagword flags) {
  section->flags = flags;
  return true;
}

xof_boolean xof_set_section_size(xof *abfd, asection *section, xof_size_type val) {
  if (abfd->output_has_begun) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  section->size = val;
  return true;
}

// True when [offset, offset + count) lies inside a section of SIZE bytes and
// count fits in 32 bits.
static bool within_section(file_ptr offset, xof_size_type count, xof_size_type size) {
  xof_size_type off = static_cast<xof_size_type>(offset);
  // In a section of 16 bytes, offset 12 with count 4 passes, count 5 fails, and offset 16 with
  // count 0 passes. The sign test is needed because a negative offset turns into a huge unsigned
  // one.
  return offset >= 0 && off <= size && count <= size && off + count <= size && count <= 0xffffffffu;
}

xof_boolean xof_get_section_contents(xof *abfd, asection *section, void *location, file_ptr offset,
                                     xof_size_type count) {
  // Answered before the range check, so offset and count are not compared with the section's size;
  // location must hold count bytes in any case.
  if (section->flags & SECT_READS_AS_ZERO) {
    memset(location, 0, count);
    return true;
  }
  xof_size_type sz = xof_section_input_size(section);
  if (!within_section(offset, count, sz)) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  if (count == 0)
    return true;
  if ((section->flags & SECT_CONTENTS_PRESENT) == 0) {
    memset(location, 0, count);
    return true;
  }
  if ((section->flags & SECT_BUFFERED_CONTENTS) == 0)
    return abfd->xvec->_xof_get_section_contents(abfd, section, location, offset, count);
  if (section->contents == nullptr) {
    // Dropping the flag sends the next call to the target vector instead of back to this missing
    // buffer.
    section->flags &= ~SECT_BUFFERED_CONTENTS;
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  memcpy(location, section->contents + offset, count);
  return true;
}

// Contents read from the file cannot be larger than the file: a size from a bad header
// must not turn into an allocation of gigabytes.
xof_boolean _xof_section_contents_fit_file(xof *abfd, asection *sec, xof_size_type sz) {
  if ((sec->flags & (SECT_CONTENTS_PRESENT | SECT_BUFFERED_CONTENTS | SECT_READS_AS_ZERO)) ==
          SECT_CONTENTS_PRESENT &&
      xof_read_p(abfd)) {
    file_ptr filesize = _xof_own_size(abfd);
    // A size of zero or less counts as unknown and skips the check. Testing sz against filesize
    // first keeps the subtraction from wrapping: in a file of 1000 bytes, 300 bytes of contents
    // may start at 700 at the latest.
    if (filesize > 0 &&
        (sec->filepos < 0 || sz > static_cast<xof_size_type>(filesize) ||
         static_cast<xof_size_type>(sec->filepos) > static_cast<xof_size_type>(filesize) - sz)) {
      xof_set_error(xof_error_file_truncated);
      return false;
    }
  }
  return true;
}

xof_boolean xof_malloc_and_get_section(xof *abfd, asection *sec, xof_byte **buf) {
  *buf = nullptr;
  xof_size_type sz = xof_section_input_size(sec);
  if (sz == 0)
    return true;
  // The buffer has room for the larger of the raw and current sizes, though only sz bytes are
  // read. An empty section has already succeeded above with a null buffer.
  xof_size_type alloc = std::max(xof_section_rawsize(sec), sec->size);
  if (!_xof_section_contents_fit_file(abfd, sec, sz))
    return false;
  auto *p = static_cast<xof_byte *>(xof_malloc(alloc));
  if (p == nullptr)
    return false;
  *buf = p;
  // The buffer already belongs to the caller here, so it must be freed even when this read fails
  // and false is returned.
  return xof_get_section_contents(abfd, sec, p, 0, sz);
}

xof_boolean xof_set_section_contents(xof *abfd, asection *section, const void *location,
                                     file_ptr offset, xof_size_type count) {
  if ((section->flags & SECT_CONTENTS_PRESENT) == 0) {
    xof_set_error(xof_error_no_contents);
    return false;
  }
  if (!within_section(offset, count, section->size)) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  if (!xof_write_p(abfd)) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  // Keeps the copy in memory in step with what is written. The comparison skips the copy when the
  // caller passes that very buffer.
  if (section->contents != nullptr && location != section->contents + offset)
    memcpy(section->contents + offset, location, count);
  if (!abfd->xvec->_xof_set_section_contents(abfd, section, location, offset, count))
    return false;
  // Set only after the target accepted the data, so a failed first write still leaves sections
  // free to be added or resized.
  abfd->output_has_begun = true;
  return true;
}

xof_boolean xof_generic_is_group_section(xof *, const asection *) { return false; }

xof_boolean xof_generic_discard_group(xof *, asection *) { return true; }
