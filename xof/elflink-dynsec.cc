// The sections of a dynamically linked output that no input provides, made
// on the link's dynamic object so that the script maps them like input
// sections; the linker-made symbols at their starts; .dynamic entries; and
// the per-section dynamic relocation sections that the back ends fill.
#include <cstring>
#include <string>

#include "xof/elflink.h"
#include "xof/libxof.h"

namespace {

// Choosing by one back-end flag keeps the GOT, PLT and copy relocation sections of a link all REL
// or all RELA.
const char *rel_name(const elf_backend_data *bed, const char *rela, const char *rel) {
  return bed->rela_plts_and_copies_p ? rela : rel;
}

// ALIGN is a power of two, not a byte count: 3 asks for 8 bytes. A refusal comes back as null with
// nothing else touched, so callers can chain several calls in one condition.
asection *make(xof *abfd, const char *name, flagword flags, unsigned int align) {
  asection *s = xof_make_section_with_flags(abfd, name, flags);
  if (s != nullptr)
    s->alignment_power = align;
  return s;
}

flagword readonly(const elf_backend_data *bed) {
  return bed->dynamic_sec_flags | SECT_NOT_WRITABLE;
}

} // namespace

// Defines NAME at offset 0 of SEC as a hidden object symbol and returns its entry, or null on
// failure. The lookup neither creates an entry nor follows links, so H is the entry for NAME
// itself, or null when no input mentioned it.
elf_link_hash_entry *_xof_elf_define_linkage_sym(xof *abfd, xof_link_info *info, asection *sec,
                                                 const char *name) {
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, false, false, false);
  // A reference or definition read from an input gives way to the linker's.
  if (h != nullptr)
    elf_link_kind(h) = xof_link_hash_new;

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // BH goes in as the entry found, or null, and comes back as the one defined. H has to be
  // reloaded from it, since a name that was new had no entry before the call.
  xof_link_hash_entry *bh = h;
  if (!_xof_generic_link_add_one_symbol(info, abfd, name, SYM_GLOBAL, sec, 0, nullptr, false,
                                        bed->collect, &bh))
    return nullptr;
  h = static_cast<elf_link_hash_entry *>(bh);
  h->def_regular = 1;
  h->type = STT_OBJECT;
  // The low two bits of st_other hold the visibility; the rest belong to the target and are kept.
  // For example 0x60 becomes 0x62.
  h->other = static_cast<unsigned char>((h->other & ~3) | STV_HIDDEN);
  bed->elf_backend_hide_symbol(info, h, true);
  return h;
}

// Does nothing once a linker-made .got exists, so _xof_elf_create_dynamic_sections can call it
// even when the GOT was needed earlier. A .got without SECT_MADE_BY_LINKER does not count as that
// section.
xof_boolean _xof_elf_create_got_section(xof *abfd, xof_link_info *info) {
  asection *got = xof_get_section_by_name(abfd, ".got");
  if (got != nullptr && (got->flags & SECT_MADE_BY_LINKER) != 0)
    return true;

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_link_hash_table *htab = elf_hash_table(info);
  unsigned int align = bed->s->log_file_align;

  asection *s = make(abfd, rel_name(bed, ".rela.got", ".rel.got"), readonly(bed), align);
  if (s == nullptr)
    return false;
  htab->srelgot = s;

  s = make(abfd, ".got", bed->dynamic_sec_flags, align);
  if (s == nullptr)
    return false;
  htab->sgot = s;

  // S moves on to .got.plt when the back end wants one, so the header words and
  // _GLOBAL_OFFSET_TABLE_ below go there, and otherwise into .got. With a 24-byte header, the
  // first entry allocated after it gets offset 24.
  if (bed->want_got_plt) {
    s = make(abfd, ".got.plt", bed->dynamic_sec_flags, align);
    if (s == nullptr)
      return false;
    htab->sgotplt = s;
  }

  // The header words are reserved before any entry is allocated.
  s->size += bed->got_header_size;

  if (bed->want_got_sym) {
    elf_link_hash_entry *h = _xof_elf_define_linkage_sym(abfd, info, s, "_GLOBAL_OFFSET_TABLE_");
    htab->hgot = h;
    if (h == nullptr)
      return false;
  }
  return true;
}

// Makes the PLT, its relocations, the GOT and the space for copied data. Apart from the GOT step
// nothing here checks for an earlier run, so it is meant to run once per link.
xof_boolean _xof_elf_create_dynamic_sections(xof *abfd, xof_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return false;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_link_hash_table *htab = elf_hash_table(info);
  unsigned int align = bed->s->log_file_align;

  flagword pltflags = bed->dynamic_sec_flags | SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_CODE;
  // SECT_ALLOCATE stays set: such a PLT still takes up address space in the output, but has no
  // bytes to load from the file.
  if (bed->plt_not_loaded)
    pltflags &= ~(SECT_HOLDS_CODE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
  if (bed->plt_readonly)
    pltflags |= SECT_NOT_WRITABLE;
  asection *s = make(abfd, ".plt", pltflags, bed->plt_alignment);
  if (s == nullptr)
    return false;
  htab->splt = s;
  if (bed->want_plt_sym) {
    htab->hplt = _xof_elf_define_linkage_sym(abfd, info, s, "_PROCEDURE_LINKAGE_TABLE_");
    if (htab->hplt == nullptr)
      return false;
  }

  s = make(abfd, rel_name(bed, ".rela.plt", ".rel.plt"), readonly(bed), align);
  if (s == nullptr)
    return false;
  htab->srelplt = s;

  if (!_xof_elf_create_got_section(abfd, info))
    return false;

  // .dynbss starts with alignment power 0 and size 0; _xof_elf_adjust_dynamic_copy raises both as
  // it places symbols there.
  if (bed->want_dynbss) {
    // Copied data has no contents in any file.
    if (make(abfd, ".dynbss", SECT_ALLOCATE | SECT_MADE_BY_LINKER, 0) == nullptr)
      return false;
    // Copy relocations exist only in executables; an unused one is dropped later.
    if (!info->shared &&
        make(abfd, rel_name(bed, ".rela.bss", ".rel.bss"), readonly(bed), align) == nullptr)
      return false;
  }
  return true;
}

xof_boolean _xof_elf_link_create_dynamic_sections(xof *abfd, xof_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynamic_sections_created)
    return true;
  // The first object to get here becomes the home of the linker's sections unless one was chosen
  // before. From here on the code uses DYNOBJ, because ABFD may be a different object.
  if (htab->dynobj == nullptr)
    htab->dynobj = abfd;
  // The string table may exist already: xof_elf_link_record_local_dynamic_symbol also makes it on
  // demand, and replacing it would invalidate the string indexes handed out so far.
  if (htab->dynstr == nullptr) {
    htab->dynstr = _xof_elf_strtab_init();
    if (htab->dynstr == nullptr)
      return false;
  }

  xof *dynobj = htab->dynobj;
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  flagword ro = readonly(bed);
  unsigned int align = bed->s->log_file_align;

  if (info->executable && make(dynobj, ".interp", ro, 0) == nullptr)
    return false;
  // .gnu.version gets alignment power 1 because it is an array of 2-byte version indexes, one per
  // dynamic symbol.
  if (make(dynobj, ".gnu.version_d", ro, align) == nullptr ||
      make(dynobj, ".gnu.version", ro, 1) == nullptr ||
      make(dynobj, ".gnu.version_r", ro, align) == nullptr ||
      make(dynobj, ".dynsym", ro, align) == nullptr || make(dynobj, ".dynstr", ro, 0) == nullptr)
    return false;

  // .dynamic is made without the read-only flag its neighbours get, since the run-time linker may
  // write into it, as it does for DT_DEBUG.
  asection *dynamic = make(dynobj, ".dynamic", bed->dynamic_sec_flags, align);
  if (dynamic == nullptr ||
      _xof_elf_define_linkage_sym(dynobj, info, dynamic, "_DYNAMIC") == nullptr)
    return false;

  if (info->emit_hash) {
    asection *s = make(dynobj, ".hash", ro, align);
    if (s == nullptr)
      return false;
    elf_section_data(s)->this_hdr.sh_entsize = bed->s->sizeof_hash_entry;
  }
  if (info->emit_gnu_hash) {
    asection *s = make(dynobj, ".gnu.hash", ro, align);
    if (s == nullptr)
      return false;
    // On 64-bit targets .gnu.hash mixes 8-byte filter words with 4-byte buckets and chains, so no
    // single entry size fits and 0 is stored. On 32-bit targets every word is 4 bytes.
    elf_section_data(s)->this_hdr.sh_entsize = bed->s->arch_size == 64 ? 0 : 4;
  }

  // The back end's hook comes last, when the dynamic object, the string table and the generic
  // sections are all in place for it to use.
  if (bed->elf_backend_create_dynamic_sections != nullptr &&
      !bed->elf_backend_create_dynamic_sections(dynobj, info))
    return false;

  // Set only when every step has succeeded, as it turns later calls into no-ops.
  htab->dynamic_sections_created = true;
  return true;
}

// Appends one entry to .dynamic, which must have been made already; entries end up in call order.
// With 16-byte entries, the third call finds size 32, writes at offset 32 and leaves size 48.
xof_boolean _xof_elf_add_dynamic_entry(xof_link_info *info, xof_vma tag, xof_vma val) {
  if (!is_elf_hash_table(info->hash))
    return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  asection *s =
      htab->dynobj != nullptr ? xof_get_section_by_name(htab->dynobj, ".dynamic") : nullptr;
  if (s == nullptr) {
    XOF_FAIL();
    return false;
  }

  // The entries live in the dynamic object's pool, which outlives the link.
  const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
  xof_size_type newsize = s->size + bed->s->sizeof_dyn;
  // The section's size and contents change only after the new block is filled. A failed allocation
  // thus leaves the earlier entries intact, and the old size still serves as the offset of the new
  // entry.
  auto *newcontents = static_cast<xof_byte *>(xof_alloc(htab->dynobj, newsize));
  if (newcontents == nullptr)
    return false;
  if (s->size != 0 && s->contents != nullptr)
    memcpy(newcontents, s->contents, s->size);

  Elf_Internal_Dyn dyn;
  dyn.d_tag = tag;
  dyn.d_un.d_val = val;
  bed->s->swap_dyn_out(htab->dynobj, &dyn, newcontents + s->size);

  s->size = newsize;
  s->contents = newcontents;
  return true;
}

namespace {

// The header of the input's own relocation section for SEC, of the wanted
// kind when it has both.
const Elf_Internal_Shdr *input_reloc_header(asection *sec, xof_boolean is_rela) {
  xof_elf_section_data *esd = elf_section_data(sec);
  const Elf_Internal_Shdr *hdr = elf_rel_hdr(esd);
  unsigned int want = is_rela ? SHT_RELA : SHT_REL;
  // When neither header is of the wanted kind the first is returned anyway. Its name then normally
  // fails names_reloc_section_of, as .rel.text does when RELA is wanted.
  if (hdr->sh_type != want && elf_rel_hdr2(esd) != nullptr && elf_rel_hdr2(esd)->sh_type == want)
    hdr = elf_rel_hdr2(esd);
  return hdr;
}

// The name at NAME_INDEX of ABFD's section name table if that table is read
// and holds it; null otherwise. Reads nothing and reports nothing.
const char *section_name_if_read(xof *abfd, unsigned int name_index) {
  unsigned int shstrndx = elf_elfheader(abfd)->e_shstrndx;
  // Index 0 is the empty name, and the section headers may not be set up yet. A null here only
  // costs the caller a prefetch.
  if (name_index == 0 || elf_elfsections(abfd) == nullptr || shstrndx >= elf_numsections(abfd))
    return nullptr;
  const Elf_Internal_Shdr *strtab = elf_elfsections(abfd)[shstrndx];
  if (strtab->contents == nullptr || name_index >= strtab->sh_size)
    return nullptr;
  return reinterpret_cast<const char *>(strtab->contents) + name_index;
}

// The whole remainder is compared, which also tells the two kinds apart: .rela.text passes the
// .rel prefix test, but leaves "a.text", which differs from .text.
bool names_reloc_section_of(const char *name, const asection *sec, xof_boolean is_rela) {
  const char *prefix = is_rela ? ".rela" : ".rel";
  size_t plen = strlen(prefix);
  return strncmp(name, prefix, plen) == 0 && strcmp(name + plen, sec->name) == 0;
}

} // namespace

// The input's own relocation section for SEC must be named after it:
// ".rela" or ".rel" followed by the section's name. Null otherwise, with one
// message per run.
const char *get_dynamic_reloc_section_name(xof *abfd, asection *sec, xof_boolean is_rela) {
  static bool reported;
  const char *name = xof_elf_string_from_elf_section(abfd, elf_elfheader(abfd)->e_shstrndx,
                                                     input_reloc_header(sec, is_rela)->sh_name);
  if (name == nullptr)
    return nullptr;
  if (!names_reloc_section_of(name, sec, is_rela)) {
    if (!reported) {
      reported = true;
      _xof_error_handler("%B: bad relocation section name `%s'", abfd, name);
    }
    return nullptr;
  }
  // No copy is made here. Deferred requests keep this pointer and compare names through it, so the
  // string has to stay valid as long as they do.
  return name;
}

// Used both for sections made at once and for deferred ones, so the two come out alike.
// Relocations against a section that is not allocated, such as debug information, are not loaded
// either.
flagword _xof_elf_dynamic_reloc_section_flags(const asection *sec) {
  flagword flags =
      SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE | SECT_BUFFERED_CONTENTS | SECT_MADE_BY_LINKER;
  if ((sec->flags & SECT_ALLOCATE) != 0)
    flags |= SECT_ALLOCATE | SECT_LOADABLE;
  return flags;
}

// Input sections with equal names share one result: .text of two inputs both lead to a single
// .rela.text in DYNOBJ, whose flags come from the section it was first made for. The result is
// cached in sreloc.
asection *_xof_elf_make_dynamic_reloc_section(asection *sec, xof *dynobj, unsigned int alignment,
                                              xof *abfd, xof_boolean is_rela) {
  xof_elf_section_data *esd = elf_section_data(sec);
  if (esd->sreloc != nullptr)
    return esd->sreloc;

  asection *reloc_sec = nullptr;
  const char *name = get_dynamic_reloc_section_name(abfd, sec, is_rela);
  // A name put off earlier must be claimed this way, so that its section gets the id and list
  // position kept for it. Null means there was no request for the name, or that making it failed.
  if (name != nullptr)
    reloc_sec = _xof_elf_make_requested_dynamic_reloc_section(dynobj, name);
  if (name != nullptr && reloc_sec == nullptr) {
    // Nearly every name is new: making the section looks the name up once, and
    // only a refusal (the name is taken) needs a second look.
    reloc_sec = _xof_elf_make_section_sharing_data(
        dynobj, name, _xof_elf_dynamic_reloc_section_flags(sec), alignment);
    if (reloc_sec == nullptr)
      reloc_sec = xof_get_section_by_name(dynobj, name);
  }
  // A null is stored too; it leaves the cache empty, so a later call tries again.
  esd->sreloc = reloc_sec;
  return reloc_sec;
}

// Only warms the cache ahead of _xof_elf_make_dynamic_reloc_section; it makes no section. The step
// is cleared first so that an early return does not leave CURSOR with one from a previous section.
void _xof_elf_fetch_dynamic_reloc_section(asection *sec, xof *dynobj, xof *abfd,
                                          xof_boolean is_rela, xof_hash_prefetch_cursor *cursor) {
  cursor->step = 0;
  if (elf_section_data(sec)->sreloc != nullptr)
    return;
  // Avoids get_dynamic_reloc_section_name, which can print a message, and settles for a name table
  // already in memory. If DYNOBJ has deferred requests, their slots are fetched instead of its
  // section table.
  const char *name = section_name_if_read(abfd, input_reloc_header(sec, is_rela)->sh_name);
  if (name != nullptr && names_reloc_section_of(name, sec, is_rela) &&
      !_xof_elf_fetch_requested_dynamic_reloc_section(dynobj, name))
    xof_hash_prefetch_start(&dynobj->section_htab, name, cursor);
}

// Looks up but never makes: ABFD supplies the name and is also the object searched. A miss leaves
// sreloc null, so the next call searches again.
asection *_xof_elf_get_dynamic_reloc_section(xof *abfd, asection *sec, xof_boolean is_rela) {
  xof_elf_section_data *esd = elf_section_data(sec);
  if (esd->sreloc == nullptr) {
    const char *name = get_dynamic_reloc_section_name(abfd, sec, is_rela);
    if (name != nullptr)
      esd->sreloc = xof_get_section_by_name(abfd, name);
  }
  return esd->sreloc;
}
