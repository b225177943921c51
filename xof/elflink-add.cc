// Adding ELF inputs to a link: the symbols of objects (with versioned names,
// default-version aliases, weak aliases and commons), warning sections, the
// back end's relocation scan, and the archive search by the symbol map.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "elf/external.h"
#include "xof/archive.h"
#include "xof/elfcode.h"
#include "xof/elflink.h"
#include "xof/elfxx-target.h"
#include "xof/format.h"
#include "xof/libxof.h"

namespace {

// Enters one input file into the linker's global symbol table, either as a single ELF file or as
// an archive searched through its symbol map. For a file, the symbols after the locals are read,
// named with their version, merged one by one into the table and kept in an array of entries
// parallel to them; aliases, weak definitions, relocations and stabs are handled after that loop
// because they need the finished entries. An archive repeats its search while the members it pulls
// in add new undefined symbols, and each member goes back through the add-symbols routine of its
// own format. Most helpers return false on failure, and the callers pass that straight up.
struct free_deleter {
  void operator()(void *p) const { free(p); }
};
// Owns a block that came from malloc, so each early return frees it. Blocks taken from a file's or
// the hash table's own allocator must not be put in one, since free would be called on them.
template <class T> using heap_ptr = std::unique_ptr<T, free_deleter>;

bool is_common_section(const asection *sec) { return (sec->flags & SECT_HOLDS_COMMONS) != 0; }

bool is_defined(const elf_link_hash_entry *h) {
  xof_link_hash_type k = elf_root(h)->type;
  return k == xof_link_hash_defined || k == xof_link_hash_defweak;
}

// Names made here are allocated from the link's hash table and not from the input file, so they
// live as long as the table whose entries are looked up by them. No caller frees them.
char *table_alloc(xof_link_info *info, size_t size) {
  return static_cast<char *>(xof_hash_allocate(&info->hash->table, static_cast<unsigned>(size)));
}

} // namespace

// ---------------------------------------------------------------------------
// Relocations of input sections

namespace {

// Whether each of the COUNT relocations at INTERNAL names a symbol the file has.
xof_boolean symbols_exist(xof *abfd, asection *sec, const Elf_Internal_Rela *internal,
                          xof_size_type count) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  // An entry size of zero means there is no usable symbol table. It is turned into a count of zero
  // here, which also keeps the division from trapping.
  xof_size_type nsyms =
      symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
  // The symbol index sits above the relocation type in r_info, and the type takes 8 bits in 32-bit
  // ELF and 32 bits in 64-bit ELF. So 0x502 in a 32-bit file and 0x500000002 in a 64-bit file both
  // name symbol 5.
  unsigned int r_sym_shift = bed->s->arch_size == 32 ? 8 : 32;
  for (const Elf_Internal_Rela *irela = internal; irela < internal + count; irela++) {
    xof_vma r_symndx = irela->r_info >> r_sym_shift;
    // With no symbol table, index 0 is still accepted, because it means that the relocation uses
    // no symbol. With 5 symbols, indexes 0 to 4 pass and 5 is reported.
    if (nsyms > 0 ? r_symndx < nsyms : r_symndx == 0)
      continue;
    if (nsyms > 0)
      _xof_error_handler("%B: bad reloc symbol index (0x%lx >= 0x%lx) for offset 0x%lx in "
                         "section `%A'",
                         abfd, sec, static_cast<unsigned long>(r_symndx),
                         static_cast<unsigned long>(nsyms),
                         static_cast<unsigned long>(irela->r_offset));
    else
      _xof_error_handler("%B: non-zero symbol index (0x%lx) for offset 0x%lx in section `%A' "
                         "when the object file has no symbol table",
                         abfd, sec, static_cast<unsigned long>(r_symndx),
                         static_cast<unsigned long>(irela->r_offset));
    xof_set_error(xof_error_bad_value);
    return false;
  }
  return true;
}

// Whether the entries of HDR are held in the file in their internal form (64-bit entries with
// addends, in the host's byte order), whole.
bool internal_form(xof *abfd, const Elf_Internal_Shdr *hdr) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // Each condition guards a plain byte copy of the entries: host and file agree on byte order, the
  // back end uses the stock 64-bit reader, one external entry makes one internal entry, and the
  // sizes match with no partial entry at the end. If one fails, the entries have to go through the
  // swap routines.
  return std::endian::native == std::endian::little &&
         abfd->xvec->header_byteorder == XOF_ENDIAN_LITTLE &&
         bed->s->swap_reloca_in == xof_elf64_swap_reloca_in && bed->s->int_rels_per_ext_rel == 1 &&
         hdr->sh_entsize == sizeof(Elf_Internal_Rela) && hdr->sh_size % sizeof(Elf_Internal_Rela) == 0;
}

// Reads the relocations of HDR into INTERNAL, by way of EXTERNAL unless their form in the
// file is the internal one.
xof_boolean read_relocs_from_section(xof *abfd, asection *sec, const Elf_Internal_Shdr *hdr,
                                     xof_byte *external, Elf_Internal_Rela *internal) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // The direct read below puts file bytes straight into the internal array, which works only while
  // both structures have the same size.
  static_assert(sizeof(Elf_Internal_Rela) == sizeof(Elf64_External_Rela));
  if (internal_form(abfd, hdr)) {
    // A short read counts as failure, since the rest of the array would hold uninitialised
    // relocations. EXTERNAL is not touched on this path, so the caller may pass null for it.
    if (xof_seek(abfd, static_cast<file_ptr>(hdr->sh_offset), SEEK_SET) != 0 ||
        xof_bread(internal, hdr->sh_size, abfd) != hdr->sh_size)
      return false;
    return symbols_exist(abfd, sec, internal, hdr->sh_size / sizeof(Elf_Internal_Rela));
  }
  if (xof_seek(abfd, static_cast<file_ptr>(hdr->sh_offset), SEEK_SET) != 0 ||
      xof_bread(external, hdr->sh_size, abfd) != hdr->sh_size)
    return false;

  // The entry size of the section, and not its type, decides whether entries are read with or
  // without addends. A size that is neither of the back end's two is refused, because the loop
  // below steps by it.
  void (*swap_in)(xof *, const xof_byte *, Elf_Internal_Rela *);
  if (hdr->sh_entsize == bed->s->sizeof_rel)
    swap_in = bed->s->swap_reloc_in;
  else if (hdr->sh_entsize == bed->s->sizeof_rela)
    swap_in = bed->s->swap_reloca_in;
  else {
    xof_set_error(xof_error_wrong_format);
    return false;
  }
  xof_size_type count = hdr->sh_size / hdr->sh_entsize;
  const xof_byte *erela = external;
  Elf_Internal_Rela *irela = internal;
  for (xof_size_type i = 0; i < count; i++, erela += hdr->sh_entsize) {
    swap_in(abfd, erela, irela);
    // One external entry may expand to several internal ones, so the two pointers advance at
    // different rates. With 3 internal entries per external one, 10 file entries fill 30 slots,
    // and the symbol check afterwards covers all 30.
    irela += bed->s->int_rels_per_ext_rel;
  }
  return symbols_exist(abfd, sec, internal, count * bed->s->int_rels_per_ext_rel);
}

// The relocations of SEC in place in the mapped file, where their form there is the
// internal one (64-bit entries with addends, in the host's byte order): the section's only
// relocation section, holding all of its relocations, at an aligned place. Null otherwise.
Elf_Internal_Rela *relocs_in_place(xof *abfd, asection *sec) {
  xof_elf_section_data *esdo = elf_section_data(sec);
  const Elf_Internal_Shdr *hdr = elf_rel_hdr(esdo);
  // A second relocation section rules out the mapped form, because callers expect one contiguous
  // array. The size must equal the section's count exactly: for 4 relocations of 24 bytes the
  // header has to say 96.
  if (!internal_form(abfd, hdr) || elf_rel_hdr2(esdo) != nullptr ||
      hdr->sh_size != xof_size_type(sec->reloc_count) * sizeof(Elf_Internal_Rela))
    return nullptr;
  xof_byte *bytes = _xof_elf_image(abfd, static_cast<file_ptr>(hdr->sh_offset), hdr->sh_size);
  // The structure needs its natural alignment, and a file may put the section at any offset. A
  // null address also passes this test and is then returned as null, which the caller takes as a
  // sign to read the relocations normally.
  if (reinterpret_cast<uintptr_t>(bytes) % alignof(Elf_Internal_Rela) != 0)
    return nullptr;
  return reinterpret_cast<Elf_Internal_Rela *>(bytes);
}

// Counts entries as the file stores them, before any expansion into several internal entries. A
// zero entry size gives 0 and not a division by zero.
xof_size_type reloc_entries(const Elf_Internal_Shdr *hdr) {
  return hdr->sh_entsize != 0 ? hdr->sh_size / hdr->sh_entsize : 0;
}

} // namespace

// Returns the relocations of O from the first source that works: the array already kept on the
// section, the mapped file, or a fresh read into the caller's or a new buffer. With KEEP_MEMORY
// the result is remembered on the section and must not be freed by the caller; without it, an
// array allocated here belongs to the caller, who releases it with free. Null also comes back for
// a section with no relocations, and then no error is set, so callers should test the count first.
Elf_Internal_Rela *_xof_elf_link_read_relocs(xof *abfd, asection *o, void *external_relocs,
                                             Elf_Internal_Rela *internal_relocs,
                                             xof_boolean keep_memory) {
  xof_elf_section_data *esdo = elf_section_data(o);
  if (esdo->relocs != nullptr) {
    // Relocations kept in place are lost when their file shrinks under them.
    if (_xof_cache_image_cut_short(abfd)) {
      _xof_error_handler("%B: file truncated while it was being read", abfd);
      xof_set_error(xof_error_file_truncated);
      return nullptr;
    }
    return esdo->relocs;
  }
  if (o->reloc_count == 0)
    return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(abfd);

  // Both relocation sections are read into arrays sized by the section's
  // count, so their entries together must fit it.
  const Elf_Internal_Shdr *rel_hdr2 = elf_rel_hdr2(esdo);
  xof_size_type entries =
      reloc_entries(elf_rel_hdr(esdo)) + (rel_hdr2 != nullptr ? reloc_entries(rel_hdr2) : 0);
  // The internal array is sized from reloc_count while the reads go by the section headers. If the
  // headers give 7 and 5 entries but the count is 10, the second read would run past the end, so
  // this is refused before anything is allocated.
  if (entries > o->reloc_count) {
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }

  // Kept relocations are taken from the mapped file where it holds them as they are kept.
  if (keep_memory && internal_relocs == nullptr && external_relocs == nullptr)
    if (Elf_Internal_Rela *in_place = relocs_in_place(abfd, o)) {
      // The mapped entries get the same symbol index check as entries that are read, because later
      // code uses those indexes without testing them here.
      if (!symbols_exist(abfd, o, in_place, o->reloc_count))
        return nullptr;
      // The symbol check has just read through the mapping, so this is asked afterwards: if the
      // file shrank meanwhile, the entries that were checked are not the file's real ones and must
      // not be kept.
      if (_xof_cache_image_cut_short(abfd)) {
        _xof_error_handler("%B: file truncated while it was being read", abfd);
        xof_set_error(xof_error_file_truncated);
        return nullptr;
      }
      esdo->relocs = in_place;
      return in_place;
    }

  // Remembers a block taken from the file's allocator so that the failure paths can give it back.
  // It stays null when the caller supplied the buffer or when the block came from malloc, which
  // heap_internal frees by itself.
  void *pool_block = nullptr;
  heap_ptr<Elf_Internal_Rela> heap_internal;
  if (internal_relocs == nullptr) {
    xof_size_type size =
        xof_size_type(o->reloc_count) * bed->s->int_rels_per_ext_rel * sizeof(Elf_Internal_Rela);
    if (keep_memory) {
      pool_block = xof_alloc(abfd, size);
      internal_relocs = static_cast<Elf_Internal_Rela *>(pool_block);
    } else {
      heap_internal.reset(static_cast<Elf_Internal_Rela *>(xof_malloc(size)));
      internal_relocs = heap_internal.get();
    }
    if (internal_relocs == nullptr)
      return nullptr;
  }

  heap_ptr<xof_byte> heap_external;
  // The external buffer is needed as soon as one of the two sections requires swapping. When both
  // are in internal form, no buffer is allocated and the external pointer may stay null.
  bool straight = internal_form(abfd, elf_rel_hdr(esdo)) &&
                  (rel_hdr2 == nullptr || internal_form(abfd, rel_hdr2));
  if (external_relocs == nullptr && !straight) {
    xof_size_type size = elf_rel_hdr(esdo)->sh_size + (rel_hdr2 != nullptr ? rel_hdr2->sh_size : 0);
    // At least one byte is requested, because malloc may return null for a size of zero and that
    // would look like a lack of memory.
    heap_external.reset(static_cast<xof_byte *>(xof_malloc(size == 0 ? 1 : size)));
    external_relocs = heap_external.get();
    if (external_relocs == nullptr) {
      if (pool_block != nullptr)
        xof_release(abfd, pool_block);
      return nullptr;
    }
  }

  auto *external = static_cast<xof_byte *>(external_relocs);
  bool ok = read_relocs_from_section(abfd, o, elf_rel_hdr(esdo), external, internal_relocs);
  // The second section goes right behind the first in both buffers. The external offset is counted
  // in bytes of the first section, the internal one in entries after expansion: 4 entries at 3
  // internal ones each put the second part at slot 12.
  if (ok && rel_hdr2 != nullptr)
    ok = read_relocs_from_section(abfd, o, rel_hdr2,
                                  external != nullptr ? external + elf_rel_hdr(esdo)->sh_size
                                                      : nullptr,
                                  internal_relocs + reloc_entries(elf_rel_hdr(esdo)) *
                                                        bed->s->int_rels_per_ext_rel);
  if (!ok) {
    if (pool_block != nullptr)
      xof_release(abfd, pool_block);
    return nullptr;
  }
  // A buffer passed in by the caller is remembered here too, so with KEEP_MEMORY it has to live as
  // long as the section's data.
  if (keep_memory)
    esdo->relocs = internal_relocs;
  // Gives up ownership of a malloc block so that it survives the return. For pool or caller memory
  // the pointer is already null and this does nothing.
  heap_internal.release();
  return internal_relocs;
}

// Marks the section before handing it on to the generic code. The mark is tested again in
// add_object_symbols, which refuses a shared library whose first section carries it.
void _xof_elf_link_just_syms(asection *sec, xof_link_info *info) {
  if (is_elf_hash_table(info->hash))
    sec->sec_info_type = SECINFO_SYMBOLS_ONLY;
  _xof_generic_link_just_syms(sec, info);
}

// ---------------------------------------------------------------------------
// Objects

namespace {

// The facts about one input file that stay fixed while it is added, passed by constant reference
// to the helpers. The helpers that use htab without a test are reached only when the table is an
// ELF table.
struct add_state {
  xof *abfd;
  xof_link_info *info;
  const elf_backend_data *bed;
  elf_link_hash_table *htab; // null when the table is not an ELF table
  bool dynamic;
};

// Whether a reference to a symbol made dynamic by an alias means the symbol is dynamic too.
void alias_dynsym(const add_state &st, elf_link_hash_entry *alias, bool *dynsym) {
  if (*dynsym)
    return;
  // For a regular object, an alias pulls the symbol into the dynamic table when the output is not
  // an executable or when some library refers to the alias. For a shared library, a reference from
  // a regular object is what counts. DYNSYM is only ever raised here, never cleared.
  if (!st.dynamic) {
    if (!st.info->executable || alias->ref_dynamic)
      *dynsym = true;
  } else if (alias->ref_regular) {
    *dynsym = true;
  }
}

// A definition name@@VER also defines name and name@VER as aliases of it.
bool add_default_symbol(const add_state &st, elf_link_hash_entry *h, const char *name,
                        Elf_Internal_Sym *sym, asection *sec, xof_vma value, bool *dynsym,
                        bool override) {
  const char *p = strchr(name, '@');
  // Names without a version, and names with a single '@' such as foo@V1, are not default versions
  // and get no aliases.
  if (p == nullptr || p[1] != '@')
    return true;
  xof_link_info *info = st.info;
  const elf_backend_data *bed = st.bed;
  elf_link_hash_entry *hi;

  // An existing definition won over this one, so the short name may already lead to H. The loop
  // follows indirect and warning links from the short name; on reaching H there is nothing left to
  // connect. Otherwise it ends at the first real symbol and the usual merge below decides.
  if (override) {
    hi = elf_link_hash_lookup(st.htab, name, true, false, false);
    if (hi == nullptr)
      return false;
    for (elf_link_hash_entry *e = hi;;) {
      if (e == h)
        return true;
      if (elf_link_kind(e) != xof_link_hash_indirect && elf_link_kind(e) != xof_link_hash_warning)
        break;
      e = elf_link_next(e);
    }
  }

  // For foo@@V1 the '@' is at offset 3, so four bytes are taken for "foo" and its terminator.
  size_t shortlen = static_cast<size_t>(p - name);
  char *shortname = table_alloc(info, shortlen + 1);
  if (shortname == nullptr)
    return false;
  memcpy(shortname, name, shortlen);
  shortname[shortlen] = '\0';

  // The merge may change the section, the value and both permission flags through the pointers it
  // gets. Fresh copies are therefore used here and again for the second alias, so that the
  // caller's values stay as they were.
  xof_boolean type_change_ok = bed->type_change_ok, size_change_ok = false;
  xof_boolean skip, over;
  asection *tmp_sec = sec;
  xof_vma tmp_value = value;
  hi = nullptr;
  if (!_xof_elf_merge_symbol(st.abfd, info, shortname, sym, &tmp_sec, &tmp_value, nullptr, &hi,
                             &skip, &over, &type_change_ok, &size_change_ok))
    return false;

  if (!skip) {
    if (!over) {
      xof_link_hash_entry *bh = hi;
      // Enters the short name as an indirect symbol whose target is given by name, the full
      // versioned one. After this, a lookup of foo that follows links ends at foo@@V1.
      if (!_xof_generic_link_add_one_symbol(info, st.abfd, shortname, SYM_ALIAS_LINK,
                                            xof_ind_section_ptr, 0, name, false, bed->collect, &bh))
        return false;
      hi = static_cast<elf_link_hash_entry *>(bh);
    } else if (elf_follow_links(hi)->def_dynamic && !elf_follow_links(hi)->def_regular) {
      // Another library defines the short name: it keeps that, and this
      // version stays this library's own definition for references naming it.
      hi = h;
    } else {
      // The short name's definition wins: the full name becomes its alias.
      hi = elf_follow_links(hi);
      elf_link_kind(h) = xof_link_hash_indirect;
      elf_root(h)->u.i.link = hi;
      // H is about to be only an alias, so it can no longer count as the library's definition. The
      // winner is marked as referenced by a library instead, and if regular objects use or define
      // it, it must be in the dynamic symbol table for the library to find it at run time.
      if (h->def_dynamic) {
        h->def_dynamic = 0;
        hi->ref_dynamic = 1;
        if ((hi->ref_regular || hi->def_regular) && !xof_elf_link_record_dynamic_symbol(info, hi))
          return false;
      }
      // HI now names the alias and not the winner, so the indirect test below copies the flags
      // from H to its new target.
      hi = h;
    }
    if (elf_link_kind(hi) == xof_link_hash_warning)
      hi = elf_link_next(hi);
    if (elf_link_kind(hi) == xof_link_hash_indirect) {
      // References gathered under the short name so far are moved to the target. Without this,
      // uses of plain foo made before this file was read would not count for the versioned symbol.
      bed->elf_backend_copy_indirect_symbol(info, elf_link_next(hi), hi);
      alias_dynsym(st, hi, dynsym);
    }
  }

  // name@VER: the full name with one '@' removed.
  size_t len = strlen(name);
  // Dropping one '@' makes room for the terminator, so the length of the full name is the exact
  // size. For foo@@V1 it is 7 bytes: "foo" is copied first, then "@V1" with its terminator, 4
  // bytes from the second '@' on.
  char *alias = table_alloc(info, len);
  if (alias == nullptr)
    return false;
  memcpy(alias, name, shortlen);
  memcpy(alias + shortlen, p + 1, len - shortlen);
  type_change_ok = bed->type_change_ok;
  size_change_ok = false;
  tmp_sec = sec;
  tmp_value = value;
  hi = nullptr;
  if (!_xof_elf_merge_symbol(st.abfd, info, alias, sym, &tmp_sec, &tmp_value, nullptr, &hi, &skip,
                             &over, &type_change_ok, &size_change_ok))
    return false;
  if (skip)
    return true;
  // Something else already holds name@VER. If that is a real definition it stays in place quietly,
  // and otherwise a message is printed; in both cases the link goes on.
  if (over) {
    if (!is_defined(hi))
      _xof_error_handler("%B: unexpected redefinition of indirect versioned symbol `%s'", st.abfd,
                         alias);
    return true;
  }
  xof_link_hash_entry *bh = hi;
  if (!_xof_generic_link_add_one_symbol(info, st.abfd, alias, SYM_ALIAS_LINK, xof_ind_section_ptr,
                                        0, name, false, bed->collect, &bh))
    return false;
  hi = static_cast<elf_link_hash_entry *>(bh);
  if (elf_link_kind(hi) == xof_link_hash_indirect) {
    // The full name is an alias itself when the short name's definition took it over.
    bed->elf_backend_copy_indirect_symbol(info, elf_follow_links(h), hi);
    alias_dynsym(st, hi, dynsym);
  }
  return true;
}

// Turns each section named .gnu.warning.SYMBOL into a warning attached to SYMBOL, with the
// section's contents as its text. For .gnu.warning.gets the 13 characters of the prefix are
// skipped and the symbol is gets.
bool add_warning_sections(const add_state &st) {
  for (asection *s = st.abfd->sections; s != nullptr; s = s->next) {
    static const char prefix[] = ".gnu.warning.";
    if (strncmp(s->name, prefix, sizeof prefix - 1) != 0)
      continue;
    const char *symname = s->name + sizeof prefix - 1;
    // If the link already has a definition of the symbol, a library's warning would be about a
    // function that is not going to be used. The section is emptied and no warning is entered.
    if (st.dynamic) {
      xof_link_hash_entry *h = xof_link_hash_lookup(st.info->hash, symname, false, false, true);
      if (h != nullptr && (h->type == xof_link_hash_defined || h->type == xof_link_hash_defweak)) {
        s->size = 0;
        continue;
      }
    }
    xof_size_type sz = s->size;
    // The text needs one more byte for its terminator. The largest possible size would wrap to an
    // allocation of 0 bytes, so it is refused as a truncated file.
    if (sz == ~xof_size_type(0)) {
      xof_set_error(xof_error_file_truncated);
      return false;
    }
    char *msg = static_cast<char *>(xof_alloc(st.abfd, sz + 1));
    if (msg == nullptr)
      return false;
    if (!xof_get_section_contents(st.abfd, s, msg, 0, sz))
      return false;
    msg[sz] = '\0';
    if (!_xof_generic_link_add_one_symbol(st.info, st.abfd, symname, SYM_LINK_WARNING, s, 0, msg,
                                          false, st.bed->collect, nullptr))
      return false;
    // The text has been copied by now, so the section itself can be kept out of the final output.
    // A relocatable output keeps it, so that a later link can still give the warning.
    if (!st.info->relocatable) {
      s->flags |= SECT_DROP_FROM_OUTPUT;
      s->size = 0;
    }
  }
  return true;
}

// Fetches ahead what entering the next global symbols will read, so that the
// merge of one symbol overlaps the memory waits of the next ones in a table
// too big for the caches. A name passes through stages two symbols apart, so
// that what a stage fetched has had two merges' time to arrive: its bucket;
// the first entry of the chain; the entry's hash (then its string, or the next
// entry); the matched entry's old definition (the section of a definition, the
// file of a reference); the file owning that section.
class lookahead {
public:
  // Fills all eight slots and then plays the steps numbered -8 to -1, so symbol 0 has been through
  // its stages before the first call to step. The guards against negative indexes in advance and
  // walk exist for this run.
  lookahead(xof *abfd, const xof_hash_table *table, const Elf_Internal_Shdr *symhdr,
            const Elf_Internal_Sym *syms, xof_size_type count)
      : abfd_(abfd), table_(table), strndx_(symhdr->sh_link), syms_(syms), count_(count) {
    for (int64_t j = 0; j < depth; j++)
      start(j);
    // The first names go through the stages the steps before symbol 0 would have run.
    for (int64_t i = -depth; i < 0; i++)
      advance(i);
  }

  // Called before symbol I is entered: the cursors of the next symbols move on.
  void step(xof_size_type i) {
    current_ = slot(static_cast<int64_t>(i));
    start(static_cast<int64_t>(i) + depth);
    advance(static_cast<int64_t>(i));
  }

  // Lookups of symbol I's NAME take the hashes its cursor worked out, when NAME is the
  // string the cursor was started for.
  void hint(const char *name) const {
    // The pointers are compared, not the text, because the hint belongs to one particular string.
    // A name replaced by the back end's hook fails the test and is hashed in the usual way.
    if (name != nullptr && name == current_.name)
      xof_hash_hint(name, &current_.cursor);
  }

private:
  static constexpr int64_t depth = 8;

  // Seen from one name, symbol 8 is started at step 0, walked at steps 2, 4 and 5, has its old
  // definition fetched at step 6 and the owner at step 7, and is entered at step 8. An offset of 8
  // or more here would reach a slot that belongs to another symbol.
  void advance(int64_t i) {
    walk(i + 6);
    walk(i + 4);
    walk(i + 3);
    if (i + 2 >= 0)
      fetch_old_definition(slot(i + 2));
    if (i + 1 >= 0)
      fetch_owner(slot(i + 1));
  }

  void walk(int64_t j) {
    // Most cursors have stopped before their last stages: those cost no call.
    if (j >= 0 && slot(j).cursor.step != 0)
      xof_hash_prefetch_advance(table_, &slot(j).cursor);
  }

  // State of one upcoming symbol. A cursor step of 0 means that the walk is over or was never
  // begun, and the entry pointer tells whether it found something.
  struct pending {
    xof_hash_prefetch_cursor cursor;
    const asection *old_section;
    const char *name;
  };

  pending &slot(int64_t j) { return slots_[j % depth]; }

  // Only a string table already read is looked into; nothing is reported.
  void start(int64_t j) {
    pending &p = slot(j);
    // The slot is cleared before the early returns, so a local symbol, an index past the end or an
    // unread string table leaves an idle slot and not the previous symbol's data.
    p.cursor.step = 0;
    p.cursor.entry = nullptr;
    p.old_section = nullptr;
    p.name = nullptr;
    // The index test has to come first, since it keeps the symbol array from being read past its
    // end during the last eight steps, or at all when there are no symbols.
    if (static_cast<xof_size_type>(j) >= count_ || ELF_ST_BIND(syms_[j].st_info) == STB_LOCAL ||
        strndx_ >= elf_numsections(abfd_))
      return;
    const Elf_Internal_Shdr *strhdr = elf_elfsections(abfd_)[strndx_];
    // The offset is checked because the table is read directly here. A bad offset is just passed
    // over, and the normal name lookup deals with it when the symbol is entered.
    if (strhdr->contents == nullptr || syms_[j].st_name >= strhdr->sh_size)
      return;
    p.name = reinterpret_cast<const char *>(strhdr->contents) + syms_[j].st_name;
    xof_hash_prefetch_start(table_, p.name, &p.cursor);
  }

  // A cursor that stopped on an entry found it; one still walking is left.
  static void fetch_old_definition(pending &p) {
    if (p.cursor.step != 0 || p.cursor.entry == nullptr)
      return;
    auto *h = reinterpret_cast<const xof_link_hash_entry *>(p.cursor.entry);
    switch (h->type) {
    case xof_link_hash_defined:
    case xof_link_hash_defweak:
      // The section pointer is stored for the next stage and only the address of its owner field
      // is prefetched. Reading the field at once would cause the very wait that this class tries
      // to avoid.
      p.old_section = h->u.def.section;
      __builtin_prefetch(&p.old_section->owner);
      break;
    case xof_link_hash_undefined:
    case xof_link_hash_undefweak:
      if (h->u.undef.axof != nullptr)
        __builtin_prefetch(&h->u.undef.axof->flags);
      break;
    default:
      break;
    }
  }

  static void fetch_owner(const pending &p) {
    if (p.old_section != nullptr && p.old_section->owner != nullptr)
      __builtin_prefetch(&p.old_section->owner->flags);
  }

  xof *abfd_;
  const xof_hash_table *table_;
  unsigned int strndx_;
  const Elf_Internal_Sym *syms_;
  xof_size_type count_;
  pending slots_[depth] = {};
  pending current_ = {};
};

// The name a versioned symbol goes under: name@VER or name@@VER. Null with
// the error set when the version index is invalid; NAME itself when the
// symbol keeps its name.
const char *versioned_name(const add_state &st, const char *name, Elf_Internal_Sym *isym,
                           asection *sec, unsigned int versym) {
  // The low 15 bits are the version index and the top bit marks a version that is not the default.
  // An entry of 0x8003 is index 3, hidden.
  unsigned int vernum = versym & 0x7fff;
  bool hidden = (versym & 0x8000) != 0;
  // A hidden entry always goes on to get a suffix. Others do so only with an index above 1, and
  // absolute symbols that are not functions keep their plain name even then.
  if (!hidden && !(vernum > 1 && (!xof_is_abs_section(sec) ||
                                  st.bed->is_function_type(ELF_ST_TYPE(isym->st_info)))))
    return name;
  elf_obj_tdata *tdata = elf_tdata(st.abfd);
  const char *verstr = nullptr;
  bool defined = !xof_is_und_section(sec);
  // Definitions and references use different tables. A definition's index selects one of the
  // file's own versions, in an array that starts at index 1, hence the subtraction; a reference's
  // index is searched for among the versions the file needs from others.
  if (defined) {
    if (vernum > tdata->cverdefs)
      verstr = nullptr;
    else if (vernum > 1)
      verstr = tdata->verdef[vernum - 1].vd_nodename;
    else
      verstr = "";
    if (verstr == nullptr) {
      _xof_error_handler("%B: %s: invalid version %u (max %d)", st.abfd, name, vernum,
                         static_cast<int>(tdata->cverdefs));
      xof_set_error(xof_error_bad_value);
      return nullptr;
    }
  } else {
    for (Elf_Internal_Verneed *t = tdata->verref; t != nullptr && verstr == nullptr;
         t = t->vn_nextref)
      for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
        if (a->vna_other == vernum) {
          verstr = a->vna_nodename;
          break;
        }
    if (verstr == nullptr) {
      _xof_error_handler("%B: %s: invalid needed version %d", st.abfd, name,
                         static_cast<int>(vernum));
      xof_set_error(xof_error_bad_value);
      return nullptr;
    }
  }
  size_t namelen = strlen(name), verlen = strlen(verstr);
  // Two '@' mark the default version, the one that plain references bind to. A visible definition
  // of foo at V2 becomes foo@@V2, while a hidden definition or a reference becomes foo@V2.
  bool two = !hidden && defined;
  // The extra bytes are one or two '@' and the terminator. With foo and V2 that is 8 bytes for
  // foo@@V2 and 7 for foo@V2.
  char *newname = table_alloc(st.info, namelen + verlen + (two ? 3 : 2));
  if (newname == nullptr)
    return nullptr;
  memcpy(newname, name, namelen);
  char *q = newname + namelen;
  *q++ = '@';
  if (two)
    *q++ = '@';
  // Copying one byte beyond the version's length brings its terminator along.
  memcpy(q, verstr, verlen + 1);
  return newname;
}

// The alignment of a symbol that a common met, checked against the common's.
void check_common_alignment(const add_state &st, elf_link_hash_entry *h, Elf_Internal_Sym *isym,
                            unsigned int old_alignment, xof *old_xof) {
  if (!is_defined(h))
    return;
  asection *defsec = elf_root(h)->u.def.section;
  uint32_t low = static_cast<uint32_t>(elf_root(h)->u.def.value);
  // The number of trailing zero bits is the largest power of two that divides the address: an
  // offset of 0x18 gives 3, which is 8-byte alignment. An offset of 0 fits any alignment, so it
  // starts out as the largest value and the section's own alignment then limits it.
  unsigned int symbol_align = low == 0 ? ~0u : static_cast<unsigned int>(__builtin_ctz(low));
  unsigned int normal_align = symbol_align;
  // A symbol is no better aligned than its section, so the smaller power is taken. For an offset
  // of 0x18 in a section of power 2 the result is 2, or 4 bytes. Sections of shared libraries, and
  // those without an owner, are left out of this.
  if (defsec->owner != nullptr && (defsec->owner->flags & OBJ_DYNAMIC_OBJECT) == 0 &&
      defsec->alignment_power < normal_align)
    normal_align = defsec->alignment_power;
  unsigned int common_align;
  xof *common_xof, *normal_xof;
  // A nonzero old alignment means that the common came first and the current file brought the
  // definition. Otherwise the current file brought the common, whose st_value holds its alignment
  // in bytes: 16 becomes power 4.
  if (old_alignment != 0) {
    common_align = old_alignment;
    common_xof = old_xof;
    normal_xof = st.abfd;
  } else {
    common_align = xof_log2(isym->st_value);
    common_xof = st.abfd;
    normal_xof = old_xof;
  }
  // Powers of 32 and more are dropped because the messages shift a 32-bit 1 by them. As the
  // definition's power is smaller than the common's after this test, it is within range as well,
  // even though it could start as the largest value.
  if (normal_align >= common_align || common_xof == nullptr || common_align >= 32)
    return;
  if (normal_xof == nullptr)
    _xof_error_handler("Warning: alignment %u of common symbol `%s' in %B is greater than the "
                       "alignment (%u) of its section %A",
                       common_xof, defsec, 1u << common_align, h->root.string, 1u << normal_align);
  else
    _xof_error_handler("Warning: alignment %u of symbol `%s' in %B is smaller than %u in %B",
                       normal_xof, common_xof, 1u << normal_align, h->root.string,
                       1u << common_align);
}

// After the loop: an object defining both foo and foo@VER at one place makes
// foo an alias of foo@VER.
bool fix_nondefault_versions(const add_state &st, const std::vector<elf_link_hash_entry *> &queued,
                             elf_link_hash_entry **sym_hashes, size_t extsymcount) {
  for (elf_link_hash_entry *h : queued) {
    if (!is_defined(h))
      continue;
    const char *p = strchr(h->root.string, '@');
    if (p == nullptr)
      continue;
    std::string shortname(h->root.string, static_cast<size_t>(p - h->root.string));
    elf_link_hash_entry *hi = elf_link_hash_lookup(st.htab, shortname.c_str(), false, false, false);
    // The two names are joined only if they have the same kind, offset and section. An entry that
    // is already an alias differs in kind and is left alone, so no chain is built on top of it.
    if (hi == nullptr || elf_link_kind(hi) != elf_link_kind(h) ||
        elf_root(hi)->u.def.value != elf_root(h)->u.def.value ||
        elf_root(hi)->u.def.section != elf_root(h)->u.def.section)
      continue;
    // The plain name is withdrawn from dynamic use while it is still a definition. After that it
    // is turned into a link to the versioned one, and its reference flags are copied over.
    st.bed->elf_backend_hide_symbol(st.info, hi, true);
    elf_link_kind(hi) = xof_link_hash_indirect;
    elf_root(hi)->u.i.link = h;
    st.bed->elf_backend_copy_indirect_symbol(st.info, h, hi);
    // Relocations find their symbol through this array, so the slot of the plain name is pointed
    // at the versioned entry. The search stops at the first match.
    for (size_t k = 0; k < extsymcount; k++)
      if (sym_hashes[k] == hi) {
        sym_hashes[k] = h;
        break;
      }
  }
  return true;
}

// Orders by offset first and by section id second. The result agrees in sign with the position in
// the sorted array, so the sort and the binary search in resolve_weak_aliases must keep to the
// same order; if one changes, the other must follow. For an offset of 0x1000 against 0x1008 the
// difference is -8 and the result is -1.
int compare_place(xof_vma value, const asection *sec, const elf_link_hash_entry *h) {
  xof_signed_vma d = static_cast<xof_signed_vma>(value - elf_root(h)->u.def.value);
  if (d != 0)
    return d > 0 ? 1 : -1;
  auto id = elf_root(h)->u.def.section->id;
  return sec->id == id ? 0 : sec->id > id ? 1 : -1;
}

// A shared library's weak data definitions get the strong definition at
// their address as `weakdef`; either being dynamic makes both dynamic.
bool resolve_weak_aliases(const add_state &st, elf_link_hash_entry *weaks,
                          elf_link_hash_entry **sym_hashes, size_t extsymcount) {
  std::vector<elf_link_hash_entry *> sorted;
  for (size_t i = 0; i < extsymcount; i++) {
    elf_link_hash_entry *h = sym_hashes[i];
    // Slots are null for symbols that were skipped. Functions are left out because this pairing is
    // for data, where a copy made for one name must serve the other name as well.
    if (h != nullptr && elf_link_kind(h) == xof_link_hash_defined &&
        !st.bed->is_function_type(h->type))
      sorted.push_back(h);
  }
  if (!sorted.empty())
    qsort(sorted.data(), sorted.size(), sizeof sorted[0], elf_sort_symbol);
  while (weaks != nullptr) {
    elf_link_hash_entry *hlook = weaks;
    // Until now the weakdef field has linked the list of weak symbols. The next element is taken
    // and the field cleared before the search, so a symbol without a strong partner ends with null
    // and not with a leftover list link.
    weaks = hlook->u.weakdef;
    hlook->u.weakdef = nullptr;
    xof_link_hash_type k = elf_link_kind(hlook);
    XOF_ASSERT(k == xof_link_hash_defined || k == xof_link_hash_defweak ||
               k == xof_link_hash_common || k == xof_link_hash_indirect);
    if (!is_defined(hlook))
      continue;
    asection *slook = elf_root(hlook)->u.def.section;
    xof_vma vlook = elf_root(hlook)->u.def.value;
    size_t lo = 0, hi = sorted.size(), idx = sorted.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      int c = compare_place(vlook, slook, sorted[mid]);
      if (c < 0)
        hi = mid;
      else if (c > 0)
        lo = mid + 1;
      else {
        idx = mid;
        break;
      }
    }
    // No strong symbol lies at this place, so the weak one stays on its own.
    if (idx == sorted.size())
      continue;
    // The search can land anywhere in a run of symbols at the same place. Going back to the first
    // one makes the choice depend on the sorted order and not on where the halving happened to
    // stop.
    while (idx > 0 && compare_place(vlook, slook, sorted[idx - 1]) == 0)
      idx--;
    for (; idx < sorted.size() && compare_place(vlook, slook, sorted[idx]) == 0; idx++) {
      elf_link_hash_entry *h = sorted[idx];
      // The symbol may itself be in the sorted array if its entry has become a strong definition,
      // and it must not be made its own partner.
      if (h == hlook)
        continue;
      hlook->u.weakdef = h;
      // An index of -1 means that the symbol is not in the dynamic table. Whichever of the two is
      // there brings in the other, so that both names can be resolved to the same storage at run
      // time.
      if (hlook->dynindx != -1 && h->dynindx == -1 &&
          !xof_elf_link_record_dynamic_symbol(st.info, h))
        return false;
      if (h->dynindx != -1 && hlook->dynindx == -1 &&
          !xof_elf_link_record_dynamic_symbol(st.info, hlook))
        return false;
      break;
    }
  }
  return true;
}

// Hands each section's relocations to the back end once the file's symbols are entered. It has to
// come after the alias handling, so that the symbol slots the back end may consult already hold
// their final entries.
bool scan_relocs(const add_state &st) {
  xof_link_info *info = st.info;
  for (asection *o = st.abfd->sections; o != nullptr; o = o->next) {
    // Sections without relocations are passed over here, and this is why a null from the read
    // below can be taken as an error. Debug sections that will be stripped and sections whose
    // output is the absolute section are skipped, so they cause no dynamic relocations or table
    // entries.
    if ((o->flags & SECT_HAS_RELOCS) == 0 || o->reloc_count == 0 ||
        ((info->strip == strip_all || info->strip == strip_debugger) &&
         (o->flags & SECT_DEBUG_INFO) != 0) ||
        (o->output_section != nullptr && xof_is_abs_section(o->output_section)))
      continue;
    Elf_Internal_Rela *relocs =
        _xof_elf_link_read_relocs(st.abfd, o, nullptr, nullptr, info->keep_memory);
    if (relocs == nullptr)
      return false;
    bool ok = st.bed->check_relocs(st.abfd, info, o, relocs);
    // An array that was not kept on the section is ours to free. This is done before the result is
    // tested, so a failing back end does not leak it.
    if (elf_section_data(o)->relocs != relocs)
      free(relocs);
    if (!ok)
      return false;
  }
  return true;
}

// Prepares the stabs debugging sections for merging in the output. Missing strings, stripping of
// debug data, the traditional format or a table of another format make it a successful no-op.
bool link_stabs(const add_state &st) {
  xof_link_info *info = st.info;
  if (info->traditional_format || info->strip == strip_all || info->strip == strip_debugger ||
      xof_get_section_by_name(st.abfd, ".stabstr") == nullptr)
    return true;
  if (st.htab == nullptr)
    return true;
  asection *stabstr = xof_get_section_by_name(st.abfd, ".stabstr");
  // One running offset: the .stab sections of an object share its .stabstr.
  xof_size_type string_offset = 0;
  for (asection *s = st.abfd->sections; s != nullptr; s = s->next) {
    // Accepts .stab and numbered forms such as .stab.1, but not names like .stab.index, where a
    // letter follows the second dot.
    bool stab_name = strcmp(s->name, ".stab") == 0 ||
                     (strncmp(s->name, ".stab.", 6) == 0 && s->name[6] >= '0' && s->name[6] <= '9');
    if (!stab_name || (s->flags & SECT_MERGEABLE) != 0 ||
        (s->output_section != nullptr && xof_is_abs_section(s->output_section)))
      continue;
    // The offset is passed by address and carried from one section to the next, so the sections
    // must be visited in file order. The section is marked as a stabs table only if the call left
    // some data for it.
    xof_elf_section_extra *extra = xof_elf_section_extra_of(s);
    if (extra == nullptr || !_xof_link_section_stabs(st.abfd, &st.htab->stab_info, s, stabstr,
                                                     &extra->sec_info, &string_offset))
      return false;
    if (extra->sec_info != nullptr)
      s->sec_info_type = SECINFO_STAB_TABLE;
  }
  return true;
}

// Enters one object or shared library. The order matters: checks and the dynamic setup first, then
// the symbol loop, then the passes that need all of the file's symbols. A shared library can leave
// early with success when it needs no loading, or be rolled back after the loop when nothing
// turned out to need it.
xof_boolean add_object_symbols(xof *abfd, xof_link_info *info) {
  add_state st = {abfd, info, get_elf_backend_data(abfd), nullptr,
                  (abfd->flags & OBJ_DYNAMIC_OBJECT) != 0};
  if (is_elf_hash_table(info->hash))
    st.htab = elf_hash_table(info);
  const elf_backend_data *bed = st.bed;
  elf_link_hash_table *htab = st.htab;
  elf_obj_tdata *tdata = elf_tdata(abfd);

  // A relocatable output cannot take in a shared library, and the library's dynamic data can be
  // used only with an ELF table and an output of the same target.
  if (st.dynamic) {
    if (info->relocatable) {
      xof_set_error(xof_error_invalid_operation);
      return false;
    }
    if (htab == nullptr || info->output_xof->xvec != abfd->xvec) {
      xof_set_error(xof_error_wrong_format);
      return false;
    }
  }

  if (info->warn_alternate_em) {
    int machine = elf_elfheader(abfd)->e_machine;
    if (machine != bed->elf_machine_code &&
        ((bed->elf_machine_alt1 != 0 && machine == bed->elf_machine_alt1) ||
         (bed->elf_machine_alt2 != 0 && machine == bed->elf_machine_alt2)))
      info->callbacks->einfo("%P: alternate ELF machine code found (%d) in %B, expecting %d\n",
                             machine, abfd, bed->elf_machine_code);
  }

  if (info->executable && !add_warning_sections(st))
    return false;

  bool add_needed = true;
  if (!st.dynamic) {
    // The first suitable object of a shared output gives its file as the place for the linker's
    // dynamic sections. The created flag keeps later objects from making them again.
    if (info->shared && htab != nullptr && info->output_xof->xvec == abfd->xvec &&
        !htab->dynamic_sections_created && !_xof_elf_link_create_dynamic_sections(abfd, info))
      return false;
  } else {
    if (abfd->sections != nullptr && abfd->sections->sec_info_type == SECINFO_SYMBOLS_ONLY) {
      xof_set_error(xof_error_invalid_operation);
      return false;
    }
    // False when the library came with one of these three marks. It then starts as not needed, and
    // a definition that is used later in the loop can change that.
    add_needed = (tdata->dyn_lib_class & (DYN_AS_NEEDED | DYN_DT_NEEDED | DYN_NO_NEEDED)) == 0;
    int in = _xof_elf_link_add_shlib_dynamic(abfd, info, add_needed);
    if (in < 0)
      return false;
    // A positive result means that the library needs no further work, so the load ends as a
    // success without entering a symbol.
    if (in > 0)
      return true;
  }

  Elf_Internal_Shdr *hdr =
      st.dynamic && tdata->dynsymtab_section != 0 ? &tdata->dynsymtab_hdr : &tdata->symtab_hdr;
  xof_size_type symcount = hdr->sh_size / bed->s->sizeof_sym;
  xof_size_type extsymoff = 0, extsymcount = symcount;
  // In a well-formed table sh_info is the index of the first symbol that is not local. With 40
  // symbols and sh_info 12, reading starts at 12 and covers 28. A table marked bad may mix the
  // bindings, so it is read whole and the loop drops the locals.
  if (!tdata->bad_symtab) {
    // Without this test the subtraction below would wrap around to a huge count.
    if (hdr->sh_info > symcount) {
      _xof_error_handler("%B: symbol table claims %u local symbols but holds only %lu symbols",
                         abfd, hdr->sh_info, static_cast<unsigned long>(symcount));
      xof_set_error(xof_error_bad_value);
      return false;
    }
    extsymoff = hdr->sh_info;
    extsymcount = symcount - extsymoff;
  }

  heap_ptr<Elf_Internal_Sym> isymbuf;
  elf_link_hash_entry **sym_hashes = nullptr;
  if (extsymcount != 0) {
    isymbuf.reset(
        xof_elf_get_elf_syms(abfd, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr));
    if (isymbuf == nullptr)
      return false;
    // The array must start zeroed, because the loop leaves the slots of skipped symbols untouched
    // and later passes test for null. Slot i belongs to symbol extsymoff + i of the file.
    sym_hashes = static_cast<elf_link_hash_entry **>(
        xof_zalloc2(abfd, extsymcount, sizeof(elf_link_hash_entry *)));
    if (sym_hashes == nullptr)
      return false;
    tdata->sym_hashes = sym_hashes;
  }

  // .gnu.version has one entry per dynamic symbol.
  heap_ptr<xof_byte> versym;
  if (st.dynamic) {
    if (!_xof_elf_slurp_version_tables(abfd, info->default_imported_symver))
      return false;
    if (tdata->dynversym_section != 0) {
      // The full symbol count is asked for, not just the globals, because the table also has
      // entries for the locals.
      versym.reset(_xof_elf_link_read_versym(abfd, symcount));
      if (versym == nullptr)
        return false;
    }
  }

  // An --as-needed library is tried: the table is put back if nothing needs it.
  elf_link_snapshot snap;
  // Frees the snapshot on each way out of the function, including the many error returns in the
  // loop.
  struct snapshot_guard {
    elf_link_snapshot *snap;
    ~snapshot_guard() { _xof_elf_link_free_snapshot(snap); }
  } guard = {&snap};
  // The flag is copied because the bit in the file's data may change during the loop. Comparing
  // the two afterwards tells whether the library became needed.
  bool as_needed = st.dynamic && (tdata->dyn_lib_class & DYN_AS_NEEDED) != 0;
  if (as_needed && !_xof_elf_link_take_snapshot(abfd, info, &snap, extsymcount))
    return false;

  elf_link_hash_entry *weaks = nullptr;
  std::vector<elf_link_hash_entry *> nondeflt_vers;
  lookahead ahead(abfd, &info->hash->table, hdr, isymbuf.get(), extsymcount);
  for (xof_size_type i = 0; i < extsymcount; i++) {
    ahead.step(i);
    Elf_Internal_Sym *isym = isymbuf.get() + i;
    elf_link_hash_entry **sym_hash = sym_hashes + i;
    unsigned int bind = ELF_ST_BIND(isym->st_info);
    bool common = bed->common_definition(isym);
    flagword flags;
    if (bind == STB_LOCAL)
      continue;
    // A global symbol that is undefined or common gets no flag here; the section chosen below
    // tells the generic code which of the two it is.
    if (bind == STB_GLOBAL)
      flags = isym->st_shndx != SHN_UNDEF && !common ? SYM_GLOBAL : SYM_NO_FLAGS;
    else if (bind == STB_WEAK)
      flags = SYM_WEAK;
    else if (bind == STB_GNU_UNIQUE)
      flags = SYM_UNIQUE_BINDING;
    else
      flags = SYM_NO_FLAGS;

    asection *sec;
    xof_vma value = isym->st_value;
    if (isym->st_shndx == SHN_UNDEF)
      sec = xof_und_section_ptr;
    else if (isym->st_shndx == SHN_ABS)
      sec = xof_abs_section_ptr;
    else if (isym->st_shndx == SHN_COMMON) {
      sec = xof_com_section_ptr;
      // For a common, st_value holds the alignment and not an address, so the value passed on is
      // the size. The alignment is taken from st_value again after the symbol is entered.
      value = isym->st_size;
    } else {
      sec = xof_section_from_elf_index(abfd, isym->st_shndx);
      if (sec == nullptr)
        sec = xof_abs_section_ptr;
      else if (sec->kept_section != nullptr) {
        // The section lost a comdat selection: the symbol refers to the kept copy.
        sec = xof_und_section_ptr;
        isym->st_shndx = SHN_UNDEF;
      } else if ((abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) != 0)
        value -= sec->vma;
    }

    const char *name = xof_elf_string_from_elf_section(abfd, hdr->sh_link, isym->st_name);
    if (name == nullptr)
      return false;

    if (isym->st_shndx == SHN_COMMON && ELF_ST_TYPE(isym->st_info) == STT_TLS &&
        !info->relocatable) {
      // Thread-local commons need a section of their own so that they are not mixed with ordinary
      // ones. It is made once per file and reused for the next such symbol.
      asection *tcomm = xof_get_section_by_name(abfd, ".tcommon");
      if (tcomm == nullptr) {
        tcomm = xof_make_section_with_flags(abfd, ".tcommon",
                                            SECT_ALLOCATE | SECT_TLS_DATA | SECT_HOLDS_COMMONS |
                                                SECT_MADE_BY_LINKER);
        if (tcomm == nullptr)
          return false;
      }
      sec = tcomm;
    } else if (bed->elf_add_symbol_hook != nullptr) {
      // The hook may change the name, flags, section and value. Setting the name to null drops the
      // symbol, and its slot in sym_hashes then stays null.
      if (!bed->elf_add_symbol_hook(abfd, info, isym, &name, &flags, &sec, &value))
        return false;
      if (name == nullptr)
        continue;
    }
    if (sec == nullptr) {
      xof_set_error(xof_error_bad_value);
      return false;
    }

    bool definition = !xof_is_und_section(sec) && !is_common_section(sec);
    xof_boolean size_change_ok = false;
    xof_boolean type_change_ok = bed->type_change_ok;
    unsigned int old_alignment = 0;
    xof *old_xof = nullptr;
    xof *undef_xof = nullptr;
    // The merge below may replace the section, but the alignment of a common has to come from the
    // one this file named.
    asection *new_sec = sec;
    xof_boolean override = false;
    unsigned int vernum = 0;
    elf_link_hash_entry *h = nullptr;

    // The hint refers to the lookahead's current cursor, which the next step overwrites. The
    // destructor clears it at the end of each round, also when the round ends by continue or
    // return.
    struct hint_scope {
      ~hint_scope() { xof_hash_forget_hint(); }
    } hint_scope;
    ahead.hint(name);
    if (htab != nullptr) {
      // Only a shared library's definition asks who referred to the symbol
      // (to record the library as needed), so only there is it looked up
      // before the merge.
      auto referrer = [&](const char *n) {
        if (!st.dynamic)
          return;
        elf_link_hash_entry *e = elf_link_hash_lookup(htab, n, false, false, true);
        if (e != nullptr && elf_link_kind(e) == xof_link_hash_undefined)
          undef_xof = elf_root(e)->u.undef.axof;
      };
      if (definition)
        referrer(name);
      unsigned int iver = 0;
      if (versym != nullptr)
        iver =
            static_cast<unsigned int>(abfd->xvec->xof_getx16(versym.get() + 2 * (extsymoff + i)));
      else if (info->default_imported_symver)
        iver = tdata->cverdefs;
      vernum = iver & 0x7fff;
      name = versioned_name(st, name, isym, sec, iver);
      if (name == nullptr)
        return false;
      // Older references may carry the version in their name, so if the plain name had no
      // undefined entry, the versioned one is tried.
      if (definition && undef_xof == nullptr)
        referrer(name);

      xof_boolean skip;
      if (!_xof_elf_merge_symbol(abfd, info, name, isym, &sec, &value, &old_alignment, sym_hash,
                                 &skip, &override, &type_change_ok, &size_change_ok))
        return false;
      if (skip)
        continue;
      // The existing definition stays, so from here on this symbol counts as a mere reference when
      // size, type and flags are updated.
      if (override)
        definition = false;

      h = elf_follow_links(*sym_hash);
      // The previous owner and alignment have to be noted before the symbol is entered, since that
      // call may replace the definition they are read from.
      switch (elf_link_kind(h)) {
      case xof_link_hash_defined:
      case xof_link_hash_defweak:
        old_xof = elf_root(h)->u.def.section->owner;
        break;
      case xof_link_hash_common:
        old_xof = elf_root(h)->u.c.p->section->owner;
        old_alignment = elf_root(h)->u.c.p->alignment_power;
        break;
      default:
        break;
      }
      if (tdata->verdef != nullptr && !override && definition && vernum > 1)
        h->verinfo.verdef = &tdata->verdef[vernum - 1];
    }

    // Passing the entry that the merge found saves the generic code a second lookup. The slot is
    // then set to the end of the link chain, so later passes see the real symbol and not a warning
    // or an alias.
    xof_link_hash_entry *entered = *sym_hash;
    if (!_xof_generic_link_add_one_symbol(info, abfd, name, flags, sec, value, nullptr, false,
                                          bed->collect, &entered))
      return false;
    h = elf_follow_links(static_cast<elf_link_hash_entry *>(entered));
    *sym_hash = h;
    // Entries of another format's table have no ELF fields.
    if ((flags & SYM_UNIQUE_BINDING) != 0 && htab != nullptr)
      h->unique_global = 1;

    bool new_weakdef = false;
    if (st.dynamic && definition && (flags & SYM_WEAK) != 0 &&
        !bed->is_function_type(ELF_ST_TYPE(isym->st_info)) && htab != nullptr &&
        h->u.weakdef == nullptr) {
      // Links the symbol into the list of weak data definitions through its weakdef field. For the
      // rest of this round that field is a list link and no strong partner, and new_weakdef keeps
      // the tests further down from reading it as one.
      h->u.weakdef = weaks;
      weaks = h;
      new_weakdef = true;
    }

    if ((common || is_common_section(sec)) && elf_link_kind(h) == xof_link_hash_common) {
      // A common keeps the strictest alignment it has met. An st_value of 16 gives power 4: it
      // replaces an old power of 3, while an old power of 5 stays.
      unsigned int align = common ? xof_log2(isym->st_value) : new_sec->alignment_power;
      if (align > old_alignment || (isym->st_value == 1 && old_alignment == 0))
        elf_root(h)->u.c.p->alignment_power = align;
      else
        elf_root(h)->u.c.p->alignment_power = old_alignment;
    }

    // What follows writes ELF fields, which entries of another table do not have.
    if (htab == nullptr)
      continue;

    // A common was involved on one side, yet the result is no common, so a definition took its
    // place and may be aligned less strictly than the common asked for.
    if ((old_alignment != 0 || common) && elf_link_kind(h) != xof_link_hash_common)
      check_common_alignment(st, h, isym, old_alignment, old_xof);

    // A definition sets the size, while a common or an overridden symbol fills it in only if none
    // is known yet. The message about a changed size needs an earlier file to name, so it is left
    // out when there is none.
    if (isym->st_size != 0 && !xof_is_und_section(sec) && (definition || h->size == 0)) {
      if (h->size != 0 && h->size != isym->st_size && !size_change_ok && old_xof != nullptr)
        _xof_error_handler("Warning: size of symbol `%s' changed from %lu in %B to %lu in %B",
                           old_xof, abfd, name, static_cast<unsigned long>(h->size),
                           static_cast<unsigned long>(isym->st_size));
      h->size = isym->st_size;
    }
    if (elf_link_kind(h) == xof_link_hash_common)
      h->size = elf_root(h)->u.c.size;

    unsigned int type = ELF_ST_TYPE(isym->st_info);
    if (type != STT_NOTYPE && (definition || h->type == STT_NOTYPE)) {
      // A library resolves its own indirect functions, so to this link such a symbol is an
      // ordinary function.
      if (st.dynamic && type == STT_GNU_IFUNC)
        type = STT_FUNC;
      if (h->type != type) {
        if (h->type != STT_NOTYPE && !type_change_ok)
          _xof_error_handler("Warning: type of symbol `%s' changed from %d to %d in %B", abfd, name,
                             h->type, type);
        h->type = static_cast<unsigned char>(type);
      }
    }

    elf_merge_st_other(abfd, h, isym, definition, st.dynamic);

    bool dynsym = false;
    if (!st.dynamic) {
      if (!definition) {
        h->ref_regular = 1;
        if (bind != STB_WEAK)
          h->ref_regular_nonweak = 1;
      } else {
        h->def_regular = 1;
        // A regular definition takes over from the library's. The library still uses the name, so
        // its definition is turned into a reference, and dynamic_def records that a library had
        // defined it.
        if (h->def_dynamic) {
          h->def_dynamic = 0;
          h->ref_dynamic = 1;
          h->dynamic_def = 1;
        }
      }
      // A common is no regular definition, whether it took the place of a
      // weak one or a weak one lost to it: the relocations read before a
      // shared library's definition replaces the common must count as
      // references to a symbol that may end up defined elsewhere.
      if (elf_link_kind(h) == xof_link_hash_common)
        h->def_regular = 0;
      // Outputs other than executables offer their global symbols to others, and an executable
      // must do so when a library defines or refers to the name.
      if (!info->executable || h->def_dynamic || h->ref_dynamic)
        dynsym = true;
    } else {
      if (!definition)
        h->ref_dynamic = 1;
      else
        h->def_dynamic = 1;
      // A library's symbol matters at run time only if regular objects use it, either directly or
      // through a strong partner that is already in the dynamic table.
      if (h->def_regular || h->ref_regular ||
          (h->u.weakdef != nullptr && !new_weakdef && h->u.weakdef->dynindx != -1))
        dynsym = true;
    }

    // Definitions in debug sections have no place in a loaded image, so they are kept out of the
    // dynamic table.
    if (definition && (sec->flags & SECT_DEBUG_INFO) != 0 && !info->relocatable)
      dynsym = false;

    // Commons are named separately because the definition flag is false for them, yet name@@VER
    // must get its aliases too. The call may raise dynsym, so it stands before the code that acts
    // on it.
    if ((definition || elf_link_kind(h) == xof_link_hash_common) &&
        !add_default_symbol(st, h, name, isym, sec, value, &dynsym, override))
      return false;

    // Names such as foo@V1 from regular objects are only queued, because the plain foo at the same
    // place may come later in the symbol table.
    if (!st.dynamic && definition) {
      const char *p = strchr(name, '@');
      if (p != nullptr && p[1] != '@')
        nondeflt_vers.push_back(h);
    }

    // A default version the short name's definition took over is an alias
    // now: its target is what the dynamic symbol table must hold.
    elf_link_hash_entry *hd = elf_link_kind(h) == xof_link_hash_indirect ? elf_follow_links(h) : h;
    if (dynsym && hd->dynindx == -1) {
      if (!xof_elf_link_record_dynamic_symbol(info, hd))
        return false;
      // A strong partner known from an earlier file follows its weak alias into the dynamic table.
      if (hd->u.weakdef != nullptr && !new_weakdef && hd->u.weakdef->dynindx == -1 &&
          !xof_elf_link_record_dynamic_symbol(info, hd->u.weakdef))
        return false;
    } else if (dynsym && hd->dynindx != -1) {
      unsigned int vis = ELF_ST_VISIBILITY(hd->other);
      // Hidden and internal symbols cannot be seen from outside the output. One that got an index
      // earlier is made local again, and clearing dynsym keeps it from making a library needed
      // below.
      if (vis == STV_INTERNAL || vis == STV_HIDDEN) {
        bed->elf_backend_hide_symbol(info, hd, true);
        dynsym = false;
      }
    }

    // A library not yet needed becomes needed by a definition that is used.
    if (st.dynamic && !add_needed && definition &&
        ((dynsym && h->ref_regular) ||
         (h->ref_dynamic && (tdata->dyn_lib_class & DYN_AS_NEEDED) != 0 &&
          !_xof_elf_link_soname_on_needed_list(info, tdata->dt_name)))) {
      if (!_xof_elf_link_shlib_needed(abfd, info, h, undef_xof))
        return false;
      add_needed = true;
    }
  }

  // Both buffers are done with, and releasing them here lowers the memory in use while relocations
  // are read.
  versym.reset();
  isymbuf.reset();
  if (as_needed) {
    // The bit is still set, so nothing needed the library: the table goes back to its state before
    // the loop. The passes below are skipped, as they would work on entries that this file no
    // longer has.
    if ((tdata->dyn_lib_class & DYN_AS_NEEDED) != 0)
      return _xof_elf_link_rollback(abfd, info, &snap);
    if (!_xof_elf_link_keep_snapshot(abfd, info, &snap))
      return false;
  }

  // Queued versions come only from regular objects and listed weak symbols only from shared
  // libraries, so at most one of these two passes runs for a file.
  if (!nondeflt_vers.empty() &&
      !fix_nondefault_versions(st, nondeflt_vers, sym_hashes, static_cast<size_t>(extsymcount)))
    return false;
  if (weaks != nullptr &&
      !resolve_weak_aliases(st, weaks, sym_hashes, static_cast<size_t>(extsymcount)))
    return false;
  if (bed->check_directives != nullptr && !bed->check_directives(abfd, info))
    return false;
  // The back end can read relocations only in a format that it shares with the output. Libraries
  // are left out because their relocations are applied at run time.
  if (!st.dynamic && htab != nullptr && bed->check_relocs != nullptr &&
      bed->relocs_compatible(abfd->xvec, info->output_xof->xvec) && !scan_relocs(st))
    return false;
  if (!st.dynamic && htab != nullptr && !link_stabs(st))
    return false;
  // Puts the file at the head of the list of loaded files, so the newest comes first. A library
  // that was not found to be needed is not listed.
  if (htab != nullptr && add_needed) {
    auto *node = static_cast<elf_link_loaded_list *>(xof_alloc(abfd, sizeof(elf_link_loaded_list)));
    if (node == nullptr)
      return false;
    node->axof = abfd;
    node->next = htab->loaded;
    htab->loaded = node;
  }
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Archives: members are pulled in by the symbol map while they define
// symbols the link still needs.

namespace {

// Whether the member at FILEPOS defines NAME as global data (a common in the
// link pulls a member only for a real definition).
bool member_defines_global_data(xof *abfd, xof_link_info *, file_ptr filepos, const char *name) {
  // Opens the member without entering anything in the link, so asking has no effect on the symbol
  // table. A member that cannot be read, is of another format or has been pulled in already simply
  // counts as not defining the name.
  xof *member = _xof_get_elt_at_filepos(abfd, filepos);
  if (member == nullptr || !xof_check_format(member, xof_object) || member->archive_pass != 0)
    return false;
  if (member->xvec->flavour != xof_target_elf_flavour)
    return false;
  elf_obj_tdata *tdata = elf_tdata(member);
  const elf_backend_data *bed = get_elf_backend_data(member);
  Elf_Internal_Shdr *hdr =
      (member->flags & OBJ_DYNAMIC_OBJECT) != 0 && tdata->dynsymtab_section != 0
          ? &tdata->dynsymtab_hdr
          : &tdata->symtab_hdr;
  xof_size_type symcount = hdr->sh_size / bed->s->sizeof_sym;
  xof_size_type extsymoff = 0;
  if (!tdata->bad_symtab) {
    if (hdr->sh_info > symcount)
      return false;
    extsymoff = hdr->sh_info;
  }
  xof_size_type extsymcount = symcount - extsymoff;
  if (extsymcount == 0)
    return false;
  heap_ptr<Elf_Internal_Sym> isymbuf(
      xof_elf_get_elf_syms(member, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr));
  if (isymbuf == nullptr)
    return false;
  for (xof_size_type i = 0; i < extsymcount; i++) {
    Elf_Internal_Sym *sym = isymbuf.get() + i;
    const char *symname = xof_elf_string_from_elf_section(member, hdr->sh_link, sym->st_name);
    if (symname == nullptr)
      return false;
    if (strcmp(name, symname) != 0)
      continue;
    unsigned int bind = ELF_ST_BIND(sym->st_info);
    // The first symbol of that name settles the answer. Weak symbols, functions, references and
    // commons do not count, nor do reserved section indexes below the absolute one, so a common in
    // the link is replaced only by initialised global data.
    return (bind == STB_GLOBAL || bind >= 10) &&
           !bed->is_function_type(ELF_ST_TYPE(sym->st_info)) && sym->st_shndx != SHN_UNDEF &&
           !bed->common_definition(sym) &&
           !(sym->st_shndx >= SHN_LORESERVE && sym->st_shndx < SHN_ABS);
  }
  return false;
}

// Goes over the symbol map until a full pass adds no new undefined symbol. Each further pass
// requires that a member was added, and a member is entered at most once, so the loop ends.
xof_boolean add_archive_symbols(xof *abfd, xof_link_info *info) {
  // An archive with no map cannot be searched, but one with no members needs no search and is
  // accepted.
  if (!abfd->has_armap) {
    xof *first = xof_openr_next_archived_file(abfd, nullptr);
    if (first == nullptr && xof_get_error() == xof_error_no_more_archived_files)
      return true;
    xof_set_error(xof_error_no_armap);
    return false;
  }
  artdata *ar = xof_ardata(abfd);
  size_t c = ar->symdef_count;
  if (c == 0)
    return true;
  // Two notes per map entry spare repeated lookups: defined means that the link already has the
  // symbol, included means that the entry's member is loaded.
  std::vector<char> defined(c, 0), included(c, 0);
  const carsym *symdefs = ar->symdefs;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  auto *lookup = bed->elf_backend_archive_symbol_lookup;

  bool loop;
  do {
    file_ptr last = -1;
    loop = false;
    for (size_t i = 0; i < c; i++) {
      if (defined[i] || included[i])
        continue;
      const carsym *symdef = symdefs + i;
      // Map entries of one member usually stand together, so the ones after a freshly loaded
      // member are marked here without a lookup.
      if (symdef->file_offset == last) {
        included[i] = 1;
        continue;
      }
      xof_link_hash_entry *h = lookup(abfd, info, symdef->name);
      // The lookup reports failure by the pointer value -1, since null already means that the name
      // is not known to the link.
      if (h == reinterpret_cast<xof_link_hash_entry *>(-1))
        return false;
      if (h == nullptr)
        continue;
      // A link warning for the name stands in front of the symbol it is about.
      if (h->type == xof_link_hash_warning)
        h = h->u.i.link;
      if (h->type == xof_link_hash_common) {
        if (!member_defines_global_data(abfd, info, symdef->file_offset, symdef->name))
          continue;
      } else if (h->type != xof_link_hash_undefined) {
        // A weak undefined reference never pulls a member.
        if (h->type != xof_link_hash_undefweak)
          defined[i] = 1;
        continue;
      }

      xof *element = _xof_get_elt_at_filepos(abfd, symdef->file_offset);
      if (element == nullptr || !xof_check_format(element, xof_object))
        return false;
      // This member has been entered before and yet its symbol is still undefined, so the map
      // promises something that the member does not deliver. Entering it twice would define its
      // symbols twice.
      if (element->archive_pass != 0) {
        xof_set_error(xof_error_bad_value);
        return false;
      }
      element->archive_pass = 1;
      // A thin archive's members are files of their own that do not know the
      // archive, so they take its --exclude-libs mark here.
      if (abfd->is_thin_archive && abfd->no_export)
        element->no_export = true;
      // New undefined symbols are appended to a list. A changed tail after the member is added
      // means that entries already passed in this round may be wanted now, so another pass is
      // made.
      xof_link_hash_entry *undefs_tail = info->hash->undefs_tail;
      if (!info->callbacks->add_archive_element(info, element, symdef->name))
        return false;
      // Goes through the member's own target, so a member of another object format uses its own
      // reader.
      if (!element->xvec->_xof_link_add_symbols(element, info))
        return false;
      if (info->hash->undefs_tail != undefs_tail)
        loop = true;
      file_ptr mark = symdef->file_offset;
      // Marks the entries of this member at and before I; those after it are caught through last.
      // With offsets 100, 100, 260, 260, 260 and i at 3, entries 3 and 2 are marked, the loop
      // stops at 1, and entry 4 is marked in the next round.
      for (size_t k = i + 1; k-- > 0;) {
        if (symdefs[k].file_offset != mark)
          break;
        included[k] = 1;
      }
      last = mark;
    }
  } while (loop);
  return true;
}

} // namespace

// The entry point for both kinds of input. An archive's ELF members arrive here again as objects
// if their target uses this routine.
xof_boolean xof_elf_link_add_symbols(xof *abfd, xof_link_info *info) {
  switch (abfd->format) {
  case xof_object:
    return add_object_symbols(abfd, info);
  case xof_archive:
    return add_archive_symbols(abfd, info);
  default:
    xof_set_error(xof_error_wrong_format);
    return false;
  }
}

// Reads the whole version table in file form; the caller decodes the 2-byte entries and frees the
// block. A table of 10 bytes holds 5 entries, so it is refused for 6 symbols.
xof_byte *_xof_elf_link_read_versym(xof *abfd, xof_size_type symcount) {
  Elf_Internal_Shdr *vhdr = &elf_tdata(abfd)->dynversym_hdr;
  // The table is indexed once per dynamic symbol: a short one would be read past its end.
  if (vhdr->sh_size / 2 < symcount) {
    _xof_error_handler("%B: .gnu.version holds %lu entries for %lu dynamic symbols", abfd,
                       static_cast<unsigned long>(vhdr->sh_size / 2),
                       static_cast<unsigned long>(symcount));
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  // One byte is requested for an empty table, so that null still means a lack of memory.
  auto *block = static_cast<xof_byte *>(xof_malloc(vhdr->sh_size == 0 ? 1 : vhdr->sh_size));
  if (block == nullptr)
    return nullptr;
  // The block is freed here on a failed or short read, because the caller gets null and has
  // nothing to release.
  if (xof_seek(abfd, static_cast<file_ptr>(vhdr->sh_offset), SEEK_SET) != 0 ||
      xof_bread(block, vhdr->sh_size, abfd) != vhdr->sh_size) {
    free(block);
    return nullptr;
  }
  return block;
}
