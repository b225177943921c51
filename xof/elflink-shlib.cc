// Shared libraries in an ELF link: reading a library's .dynamic, its DT_NEEDED
// entry in the output, the --as-needed snapshot of the link hash table with
// its roll-back, and the needed-library queries of the ELF emulation.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "objalloc.h"
#include "xof/elflink.h"
#include "xof/libxof.h"

namespace {

// Reads the .dynamic section of ELF shared libraries during a link and records what the output
// needs from it. The entries are converted to internal form; their names feed the needed and
// run-path lists of the link hash table, and the soname becomes a DT_NEEDED entry of the output.
// For --as-needed, the whole hash table is copied before a library's symbols go in, and later the
// copy is either written back or dropped. The remaining functions answer queries from those lists
// and from the per-file ELF data.
struct free_deleter {
  void operator()(void *p) const { free(p); }
};
// For memory from the malloc family, which the default deleter's delete must not release.
template <class T> using heap_ptr = std::unique_ptr<T, free_deleter>;

// The flavour is tested before tdata because tdata has the ELF layout for that flavour alone. A
// null abfd gives false, so the queries below accept one.
bool is_elf_object(const xof *abfd) {
  return abfd != nullptr && abfd->xvec->flavour == xof_target_elf_flavour &&
         abfd->format == xof_object && abfd->tdata != nullptr;
}

// The --as-needed protocol of the notice callback (no symbol name).
enum : xof_vma { notice_as_needed = 0, notice_not_needed = 1, notice_needed = 2 };

// The code travels in the address argument. A false return from the callback is passed on as a
// failure by the snapshot functions.
xof_boolean notify(xof_link_info *info, xof *abfd, xof_vma what) {
  return info->callbacks->notice(info, nullptr, abfd, nullptr, what);
}

} // namespace

// ---------------------------------------------------------------------------
// Reading .dynamic

Elf_Internal_Dyn *_xof_elf_read_dynamic(xof *abfd, asection *s, xof_size_type *count,
                                        unsigned int *strtab) {
  // Returns a malloc'd array of *count entries, which the caller must free, and sets *strtab to
  // the index of the section holding their strings. On failure the result is null and *count stays
  // 0.
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned int entsize = bed->s->sizeof_dyn;
  *count = 0;
  // A partial entry at the end would be converted from bytes past the section.
  if (s->size % entsize != 0) {
    _xof_error_handler("%B: section `%A' of %lu bytes does not hold whole dynamic entries", abfd, s,
                       static_cast<unsigned long>(s->size));
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  unsigned int shndx = _xof_elf_section_from_xof_section(abfd, s);
  // The index is used on the section header array below, so it is bounded before that.
  if (shndx == SHN_BAD || shndx >= elf_numsections(abfd)) {
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  xof_byte *raw = nullptr;
  if (!xof_malloc_and_get_section(abfd, s, &raw))
    return nullptr;
  // Ownership is taken at once, so that a failed allocation of the entries still frees the raw
  // bytes.
  heap_ptr<xof_byte> block(raw);
  xof_size_type n = s->size / entsize;
  // A section of 48 bytes with 16-byte entries gives n = 3. An empty one gives n = 0 but still
  // allocates one element, so that null means failure and not "no entries".
  auto *entries =
      static_cast<Elf_Internal_Dyn *>(xof_malloc2(n == 0 ? 1 : n, sizeof(Elf_Internal_Dyn)));
  if (entries == nullptr)
    return nullptr;
  for (xof_size_type i = 0; i < n; i++)
    bed->s->swap_dyn_in(abfd, raw + i * entsize, entries + i);
  *strtab = elf_elfsections(abfd)[shndx]->sh_link;
  *count = n;
  return entries;
}

// Looks up the string that an entry names in section strtab. Null comes back with
// xof_error_bad_value set, whichever check failed. Without the range test an offset of 0x100000005
// would be cut to 5 and name an unrelated string.
const char *_xof_elf_dynamic_string(xof *abfd, unsigned int strtab, const Elf_Internal_Dyn &dyn) {
  // Offsets are 32-bit in the string reader: a larger one must not wrap into the table.
  if (dyn.d_un.d_val > UINT_MAX) {
    _xof_error_handler("%B: dynamic entry %lu names string %lu, outside its string table", abfd,
                       static_cast<unsigned long>(dyn.d_tag),
                       static_cast<unsigned long>(dyn.d_un.d_val));
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  const char *str =
      xof_elf_string_from_elf_section(abfd, strtab, static_cast<unsigned int>(dyn.d_un.d_val));
  if (str == nullptr)
    xof_set_error(xof_error_bad_value);
  return str;
}

namespace {

// Node and copied name come from the pool of owner, so they live as long as it does and are not
// freed one by one. Without copy the node keeps the caller's pointer, which must then outlive the
// list.
xof_link_needed_list *new_needed_node(xof *owner, xof *by, const char *name, bool copy) {
  auto *n = static_cast<xof_link_needed_list *>(xof_alloc(owner, sizeof(xof_link_needed_list)));
  if (n == nullptr)
    return nullptr;
  n->next = nullptr;
  n->by = by;
  n->name = name;
  if (copy) {
    size_t len = strlen(name) + 1;
    char *c = static_cast<char *>(xof_alloc(owner, len));
    if (c == nullptr)
      return nullptr;
    memcpy(c, name, len);
    n->name = c;
  }
  return n;
}

// Walks to the end, so libraries keep the order in which they were read. A null list leaves the
// chain as it was, which the run-path call below relies on.
void append(xof_link_needed_list **head, xof_link_needed_list *list) {
  while (*head != nullptr)
    head = &(*head)->next;
  *head = list;
}

} // namespace

// ---------------------------------------------------------------------------
// DT_NEEDED

int elf_add_dt_needed_tag(xof *abfd, xof_link_info *info, const char *soname, xof_boolean do_it) {
  // Returns -1 on failure, 1 when the output already has a DT_NEEDED for soname, and 0 otherwise.
  // With do_it false it is just a test and adds no entry. The first file to get here becomes
  // dynobj if none was chosen before.
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynobj == nullptr)
    htab->dynobj = abfd;
  if (htab->dynstr == nullptr) {
    htab->dynstr = _xof_elf_strtab_init();
    if (htab->dynstr == nullptr)
      return -1;
  }
  // An add that leaves the size unchanged found an existing string. A new string cannot have an
  // entry yet, so .dynamic is searched in the other case alone.
  xof_size_type before = _xof_elf_strtab_size(htab->dynstr);
  // The add takes a reference on the string. A new DT_NEEDED entry keeps it; the "already needed"
  // and "test only" paths must give it back, or the string would stay in .dynstr without a user.
  xof_size_type strindex = _xof_elf_strtab_add(htab->dynstr, soname, false);
  if (strindex == ~xof_size_type(0))
    return -1;

  if (_xof_elf_strtab_size(htab->dynstr) == before) {
    // The name was there already: it may be needed by an earlier library.
    const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
    asection *sdyn = xof_get_section_by_name(htab->dynobj, ".dynamic");
    if (sdyn != nullptr && sdyn->contents != nullptr) {
      for (xof_size_type off = 0; off + bed->s->sizeof_dyn <= sdyn->size;
           off += bed->s->sizeof_dyn) {
        Elf_Internal_Dyn dyn;
        bed->s->swap_dyn_in(htab->dynobj, sdyn->contents + off, &dyn);
        // Equal strings share one index, so comparing indexes compares names.
        if (dyn.d_tag == DT_NEEDED && dyn.d_un.d_val == strindex) {
          _xof_elf_strtab_delref(htab->dynstr, strindex);
          return 1;
        }
      }
    }
  }

  if (do_it) {
    // The .dynamic section has to exist before an entry can be put into it.
    if (!_xof_elf_link_create_dynamic_sections(htab->dynobj, info))
      return -1;
    if (!_xof_elf_add_dynamic_entry(info, DT_NEEDED, strindex))
      return -1;
  } else {
    _xof_elf_strtab_delref(htab->dynstr, strindex);
  }
  return 0;
}

// Passes on the result of elf_add_dt_needed_tag: -1 on failure, 1 when the library's name is
// already needed, 0 when the link should go on with it. A library without .dynamic is accepted and
// goes by its file name.
int _xof_elf_link_add_shlib_dynamic(xof *abfd, xof_link_info *info, bool add_needed) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  elf_link_hash_table *htab = elf_hash_table(info);
  const char *soname = nullptr;
  const char *audit = nullptr;
  xof_link_needed_list *runpath = nullptr, *rpath = nullptr;

  asection *s = xof_get_section_by_name(abfd, ".dynamic");
  if (s != nullptr) {
    xof_size_type count = 0;
    unsigned int strtab = 0;
    heap_ptr<Elf_Internal_Dyn> entries(_xof_elf_read_dynamic(abfd, s, &count, &strtab));
    if (entries == nullptr)
      return -1;
    for (xof_size_type i = 0; i < count; i++) {
      const Elf_Internal_Dyn &dyn = entries.get()[i];
      xof_vma tag = dyn.d_tag;
      // The filter comes before the string lookup because the value of other tags may be an
      // address or a number, which would be rejected as a bad string offset.
      if (tag != DT_SONAME && tag != DT_NEEDED && tag != DT_RUNPATH && tag != DT_RPATH &&
          tag != DT_AUDIT)
        continue;
      const char *str = _xof_elf_dynamic_string(abfd, strtab, dyn);
      if (str == nullptr)
        return -1;
      if (tag == DT_SONAME) {
        // Kept as a pointer into the library's strings, not copied. If the tag is repeated, the
        // last one counts.
        soname = str;
      } else if (tag == DT_AUDIT) {
        audit = str;
      } else if (tag == DT_RPATH && runpath != nullptr) {
        // DT_RUNPATH replaces every DT_RPATH.
      } else {
        xof_link_needed_list *n = new_needed_node(abfd, abfd, str, true);
        if (n == nullptr)
          return -1;
        // Needed names go straight to the link-wide list, while the paths are held back until the
        // whole section is read, since a DT_RUNPATH may follow a DT_RPATH.
        if (tag == DT_NEEDED)
          append(&htab->needed, n);
        else
          append(tag == DT_RUNPATH ? &runpath : &rpath, n);
      }
    }
  }
  // With DT_RPATH "a" followed by DT_RUNPATH "b", both local lists are filled and just "b" is
  // appended here.
  append(&htab->runpath, runpath != nullptr ? runpath : rpath);

  // A library contributes symbols, never sections.
  xof_section_list_clear(abfd);

  if (soname == nullptr || *soname == '\0')
    soname = tdata->dt_name != nullptr && *tdata->dt_name != '\0' ? tdata->dt_name : abfd->filename;
  // Stored even when add_needed is false: _xof_elf_link_shlib_needed adds the entry later under
  // this same name.
  tdata->dt_name = soname;

  int ret = elf_add_dt_needed_tag(abfd, info, soname, add_needed);
  if (ret != 0)
    return ret;
  tdata->dt_audit = audit;
  return 0;
}

xof_boolean _xof_elf_link_shlib_needed(xof *abfd, xof_link_info *info, elf_link_hash_entry *h,
                                       xof *referrer) {
  // Called when a symbol of the library turns out to be used, to give the library its DT_NEEDED
  // entry after all. If the library may not be added implicitly and a referrer is known, the
  // reference is an error instead.
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if ((tdata->dyn_lib_class & DYN_NO_NEEDED) != 0 && referrer != nullptr) {
    _xof_error_handler("%B: undefined reference to symbol '%s'", referrer, h->root.string);
    // The %B argument is passed ahead of the string although %s comes first in the text.
    _xof_error_handler("note: '%s' is defined in DSO %B so try adding it to the linker command "
                       "line",
                       abfd, h->root.string);
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  // With the bit cleared the library no longer counts as one that is needed on demand.
  tdata->dyn_lib_class = static_cast<dynamic_lib_link_class>(tdata->dyn_lib_class & ~DYN_AS_NEEDED);
  int ret = elf_add_dt_needed_tag(abfd, info, tdata->dt_name, true);
  if (ret < 0)
    return false;
  // A result of 1 would mean that the name had its entry before this call.
  XOF_ASSERT(ret == 0);
  return true;
}

// Searches the names that the libraries themselves need, not the DT_NEEDED entries of the output.
xof_boolean _xof_elf_link_soname_on_needed_list(xof_link_info *info, const char *soname) {
  for (xof_link_needed_list *n = elf_hash_table(info)->needed; n != nullptr; n = n->next)
    if (strcmp(n->name, soname) == 0)
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// The --as-needed snapshot

namespace {

// One saved entry in the snapshot block: its address, then its bytes.
struct saved_entry {
  elf_link_hash_entry *h;
};

} // namespace

xof_boolean _xof_elf_link_take_snapshot(xof *abfd, xof_link_info *info, elf_link_snapshot *snap,
                                        xof_size_type nsym_hashes) {
  // The block holds three parts in a row: the bucket array, the symbol hash pointers of abfd, and
  // one record per entry. _xof_elf_link_rollback reads them in the same order, so the two must
  // change together.
  elf_link_hash_table *htab = elf_hash_table(info);
  xof_hash_table *table = &htab->table;
  size_t entsize = table->entsize;
  size_t record = sizeof(saved_entry) + entsize;

  // This walk must count exactly what the save loop below writes, or the block would overflow. A
  // warning entry counts twice because the entry it stands in front of is saved as well.
  size_t copies = 0;
  for (unsigned int i = 0; i < table->size; i++)
    for (xof_hash_entry *p = xof_hash_bucket_first(table, i); p != nullptr; p = p->next) {
      copies++;
      if (xof_link_hash_entry_of(p)->type == xof_link_hash_warning)
        copies++;
    }
  // With 8-byte pointers, 1024 buckets, 10 symbol hashes and 3 copies of 200-byte entries, this is
  // 8192 + 80 + 3 * 208 = 8896 bytes.
  size_t size = table->size * sizeof(xof_hash_entry *) +
                nsym_hashes * sizeof(elf_link_hash_entry *) + copies * record;
  auto *block = static_cast<xof_byte *>(xof_malloc(size == 0 ? 1 : size));
  if (block == nullptr)
    return false;
  // One byte from the table's pool marks a position: freeing it later also frees whatever was
  // allocated after it, which is how entries made since the snapshot go away.
  void *mark = objalloc_alloc(table->memory, 1);
  if (mark == nullptr) {
    free(block);
    xof_set_error(xof_error_no_memory);
    return false;
  }
  if (!notify(info, abfd, notice_as_needed)) {
    free(block);
    return false;
  }

  snap->block = block;
  snap->mark = mark;
  snap->size = table->size;
  snap->count = table->count;
  snap->frozen = table->frozen;
  snap->undefs = htab->undefs;
  snap->undefs_tail = htab->undefs_tail;
  snap->dynsymcount = htab->dynsymcount;
  snap->nsym_hashes = nsym_hashes;
  snap->copies = copies;

  xof_byte *p = block;
  memcpy(p, table->table, table->size * sizeof(xof_hash_entry *));
  p += table->size * sizeof(xof_hash_entry *);
  if (nsym_hashes != 0)
    memcpy(p, elf_sym_hashes(abfd), nsym_hashes * sizeof(elf_link_hash_entry *));
  p += nsym_hashes * sizeof(elf_link_hash_entry *);
  auto save = [&](elf_link_hash_entry *h) {
    saved_entry e = {h};
    memcpy(p, &e, sizeof e);
    // The table's entsize is copied, not sizeof the type, so that fields a backend adds behind the
    // common entry are saved too.
    memcpy(p + sizeof e, static_cast<void *>(h), entsize);
    p += record;
  };
  for (unsigned int i = 0; i < table->size; i++)
    for (xof_hash_entry *q = xof_hash_bucket_first(table, i); q != nullptr; q = q->next) {
      auto *h = static_cast<elf_link_hash_entry *>(xof_link_hash_entry_of(q));
      save(h);
      if (elf_link_kind(h) == xof_link_hash_warning)
        save(elf_link_next(h));
    }
  return true;
}

xof_boolean _xof_elf_link_rollback(xof *abfd, xof_link_info *info, elf_link_snapshot *snap) {
  // Puts the hash table back as it was at the snapshot. The steps depend on their order:
  // references are dropped while the present entries can still be walked, then buckets and entries
  // are restored, and the pool is cut back last.
  elf_link_hash_table *htab = elf_hash_table(info);
  xof_hash_table *table = &htab->table;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->as_needed_cleanup != nullptr)
    bed->as_needed_cleanup(abfd, info);

  // Names given .dynstr references since the snapshot lose them, whether the
  // entry is new (and goes with the pool) or an old one that is restored.
  if (htab->dynstr != nullptr)
    for (unsigned int i = 0; i < table->size; i++)
      for (xof_hash_entry *q = xof_hash_bucket_first(table, i); q != nullptr; q = q->next) {
        auto *h = static_cast<elf_link_hash_entry *>(xof_link_hash_entry_of(q));
        if (elf_link_kind(h) == xof_link_hash_warning)
          h = elf_link_next(h);
        // With a dynsymcount of 12 at the snapshot, an entry with index 12 or more has been added
        // since, and 11 is older. The test for -1 is needed because the cast would make it a huge
        // number.
        if (h->dynindx != -1 && static_cast<xof_size_type>(h->dynindx) >= snap->dynsymcount)
          _xof_elf_strtab_delref(htab->dynstr, h->dynstr_index);
      }

  size_t entsize = table->entsize;
  // A table that grew since freed the bucket array saved: an array of the old size takes its
  // place.
  if (table->size != snap->size && !xof_hash_table_empty_buckets(table, snap->size))
    return false;
  table->count = snap->count;
  table->frozen = snap->frozen;
  htab->undefs = snap->undefs;
  htab->undefs_tail = snap->undefs_tail;
  const xof_byte *p = snap->block;
  // Entries added since the snapshot drop out here, as the saved bucket heads do not lead to them.
  memcpy(table->table, p, table->size * sizeof(xof_hash_entry *));
  p += table->size * sizeof(xof_hash_entry *);
  if (snap->nsym_hashes != 0)
    memcpy(elf_sym_hashes(abfd), p, snap->nsym_hashes * sizeof(elf_link_hash_entry *));
  p += snap->nsym_hashes * sizeof(elf_link_hash_entry *);
  for (size_t i = 0; i < snap->copies; i++) {
    saved_entry e;
    memcpy(&e, p, sizeof e);
    // Each entry is restored at its old address, so pointers to it held elsewhere stay valid.
    memcpy(static_cast<void *>(e.h), p + sizeof e, entsize);
    p += sizeof e + entsize;
  }

  if (!notify(info, abfd, notice_not_needed))
    return false;
  _xof_elf_link_free_snapshot(snap);
  // From here on, pointers to entries made since the snapshot dangle, which is why the callback is
  // told first.
  objalloc_free_block(table->memory, snap->mark);
  snap->mark = nullptr;
  return true;
}

xof_boolean _xof_elf_link_keep_snapshot(xof *abfd, xof_link_info *info, elf_link_snapshot *snap) {
  // The library stays: the copies go, while the pool and the entries made since then are left
  // alone.
  _xof_elf_link_free_snapshot(snap);
  return notify(info, abfd, notice_needed);
}

void _xof_elf_link_free_snapshot(elf_link_snapshot *snap) {
  free(snap->block);
  // Cleared so that a second call does no harm.
  snap->block = nullptr;
}

// ---------------------------------------------------------------------------
// Queries of the ELF emulation

xof_link_needed_list *xof_elf_get_needed_list(xof *, xof_link_info *info) {
  // The hash table may belong to another format, whose structure has no such list. The list
  // returned is the link's own, not a copy.
  if (!is_elf_hash_table(info->hash))
    return nullptr;
  return elf_hash_table(info)->needed;
}

xof_link_needed_list *xof_elf_get_runpath_list(xof *, xof_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return nullptr;
  return elf_hash_table(info)->runpath;
}

const char *xof_elf_get_dt_soname(xof *abfd) {
  return is_elf_object(abfd) ? elf_tdata(abfd)->dt_name : nullptr;
}

int xof_elf_get_dyn_lib_class(xof *abfd) {
  return is_elf_object(abfd) ? elf_tdata(abfd)->dyn_lib_class : 0;
}

// Lists the DT_NEEDED names of one file outside any link. A file that is not an ELF object, or has
// no .dynamic, succeeds with an empty list. After a failure *pneeded holds the entries read so
// far.
xof_boolean xof_elf_get_xof_needed_list(xof *abfd, xof_link_needed_list **pneeded) {
  *pneeded = nullptr;
  if (!is_elf_object(abfd))
    return true;
  asection *s = xof_get_section_by_name(abfd, ".dynamic");
  if (s == nullptr || s->size == 0)
    return true;
  xof_size_type count = 0;
  unsigned int strtab = 0;
  heap_ptr<Elf_Internal_Dyn> entries(_xof_elf_read_dynamic(abfd, s, &count, &strtab));
  if (entries == nullptr)
    return false;
  for (xof_size_type i = 0; i < count; i++) {
    const Elf_Internal_Dyn &dyn = entries.get()[i];
    // DT_NULL ends the array; whatever follows it in the section is padding.
    if (dyn.d_tag == DT_NULL)
      break;
    if (dyn.d_tag != DT_NEEDED)
      continue;
    const char *str = _xof_elf_dynamic_string(abfd, strtab, dyn);
    if (str == nullptr)
      return false;
    // The name is not copied here, so it is valid as long as the strings of abfd are.
    xof_link_needed_list *n = new_needed_node(abfd, abfd, str, false);
    if (n == nullptr)
      return false;
    // Added at the front, so the list is in reverse file order: "a", "b" gives "b", "a".
    n->next = *pneeded;
    *pneeded = n;
  }
  return true;
}

xof_boolean _xof_elf_match_sections_by_type(xof *abfd, const asection *asec, xof *bfd,
                                            const asection *bsec) {
  // Without ELF types on both sides there is nothing to compare, and the sections count as
  // matching.
  if (asec == nullptr || bsec == nullptr || abfd->xvec->flavour != xof_target_elf_flavour ||
      bfd->xvec->flavour != xof_target_elf_flavour)
    return true;
  return elf_section_data(asec)->this_hdr.sh_type == elf_section_data(bsec)->this_hdr.sh_type;
}
