// Editing input sections before addresses are final: mergeable sections are
// handed to the merging engine (and their global symbols moved with their
// bytes), and the .stab and .eh_frame entries of discarded code are removed.
#include "elf/common.h"
#include "xof/elf-eh-frame.h"
#include "xof/elf-link.h"
#include "xof/elflink-final.h"
#include "xof/elflink.h"
#include "xof/libxof.h"

namespace {

// Both tests come before elf_tdata is read: an ELF input whose tdata is still null is passed over
// in the same way as a foreign format.
bool is_elf_input(const xof *abfd) {
  return abfd->xvec->flavour == xof_target_elf_flavour && abfd->tdata != nullptr;
}

// A section placed in the absolute section counts as dropped, just like one with no output section
// at all.
bool output_discarded(const asection *sec) {
  return sec->output_section == nullptr || xof_is_abs_section(sec->output_section);
}

// A section the engine gave up on is copied as it is.
void merge_sections_remove_hook(xof *, asection *sec) {
  // Putting the type back to plain also makes _xof_elf_link_sec_merge_syms leave symbols in this
  // section at their old values.
  XOF_ASSERT(sec->sec_info_type == SECINFO_MERGED);
  sec->sec_info_type = SECINFO_PLAIN;
}

} // namespace

// Works in two steps: the loop registers the mergeable sections of the static ELF inputs with the
// engine, then one call merges what was gathered in htab->merge_info. Returns false for a hash
// table that is not ELF or when a section cannot be registered.
xof_boolean _xof_elf_merge_sections(xof *abfd, xof_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  for (xof *ibfd = info->input_xofs; ibfd != nullptr; ibfd = ibfd->link_next) {
    if ((ibfd->flags & OBJ_DYNAMIC_OBJECT) != 0 || !is_elf_input(ibfd))
      continue;
    // Only sections made from SHF_MERGE headers are ever mergeable: the list of those
    // stands for the file's sections, in the same order.
    for (const elf_mergeable_section *m = elf_tdata(ibfd)->mergeable_first; m != nullptr;
         m = m->next) {
      asection *sec = m->sec;
      if ((sec->flags & SECT_MERGEABLE) == 0 || output_discarded(sec))
        continue;
      xof_elf_section_extra *extra = xof_elf_section_extra_of(sec);
      if (extra == nullptr ||
          !_xof_add_merge_section(abfd, &htab->merge_info, sec, &extra->sec_info))
        return false;
      // The type is set only if the engine stored something in sec_info, because the symbol pass
      // later hands that pointer back to the engine.
      if (extra->sec_info != nullptr)
        sec->sec_info_type = SECINFO_MERGED;
    }
  }
  // A null merge_info means no section was taken on, so there is nothing to merge.
  if (htab->merge_info != nullptr)
    _xof_merge_sections(abfd, info, htab->merge_info, merge_sections_remove_hook);
  return true;
}

// Appends to the tail, which keeps the list in the order of the calls. Nothing checks for
// duplicates, so call it once per section, and before _xof_elf_merge_sections walks the list.
xof_boolean _xof_elf_note_mergeable_section(xof *abfd, asection *sec) {
  auto *m = static_cast<elf_mergeable_section *>(xof_alloc(abfd, sizeof(elf_mergeable_section)));
  if (m == nullptr)
    return false;
  m->sec = sec;
  m->next = nullptr;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if (tdata->mergeable_last != nullptr)
    tdata->mergeable_last->next = m;
  else
    tdata->mergeable_first = m;
  tdata->mergeable_last = m;
  return true;
}

// Moves one global symbol to where its bytes went. It must run after _xof_elf_merge_sections,
// which sets the section type tested here, and it returns true on all paths.
xof_boolean _xof_elf_link_sec_merge_syms(elf_link_hash_entry *h, void *data) {
  auto *output = static_cast<xof *>(data);
  if (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  if (elf_link_kind(h) != xof_link_hash_defined && elf_link_kind(h) != xof_link_hash_defweak)
    return true;
  // The old section is kept in a local because the engine gets the address of u.def.section and
  // may change it, while the merge info has to come from the section the symbol started in.
  asection *sec = elf_root(h)->u.def.section;
  if ((sec->flags & SECT_MERGEABLE) != 0 && sec->sec_info_type == SECINFO_MERGED)
    elf_root(h)->u.def.value =
        _xof_merged_section_offset(output, &elf_root(h)->u.def.section,
                                   elf_sec_info(elf_section_data(sec)), elf_root(h)->u.def.value);
  return true;
}

namespace {

// How far ahead of the relocation looked at the section of a later relocation's local
// symbol is fetched: first the header that names it, then the section itself. Callers
// walk many small sections (one relocation per FDE), each read from a header of its own.
constexpr long DELETED_FAR = 16;
// If each call moves on by one relocation, a header requested 16 ahead is read 8 calls later to
// find its section, and that section is needed 8 calls after that.
constexpr long DELETED_NEAR = 8;

// Null means there is nothing to fetch: symbol 0, an index outside the local symbols, or a section
// index with no header, such as a reserved one. The result is only a hint, so null costs no
// correctness.
const Elf_Internal_Shdr *local_symbol_header(const elf_reloc_cookie *c,
                                             const Elf_Internal_Rela *rel) {
  unsigned long r_symndx = static_cast<unsigned long>(rel->r_info >> c->r_sym_shift);
  if (c->locsyms == nullptr || r_symndx == 0 || r_symndx >= c->locsymcount)
    return nullptr;
  unsigned int shndx = c->locsyms[r_symndx].st_shndx;
  return shndx < elf_numsections(c->axof) ? elf_elfsections(c->axof)[shndx] : nullptr;
}

void fetch_ahead_of(const elf_reloc_cookie *c, const Elf_Internal_Rela *rel) {
  // The distance test keeps rel + DELETED_FAR inside the array: with 16 relocations left nothing
  // is fetched, with 17 the last one is.
  if (c->relend - rel > DELETED_FAR)
    if (const Elf_Internal_Shdr *hdr = local_symbol_header(c, rel + DELETED_FAR))
      __builtin_prefetch(&hdr->xof_section);
  if (c->relend - rel > DELETED_NEAR)
    if (const Elf_Internal_Shdr *hdr = local_symbol_header(c, rel + DELETED_NEAR))
      if (const asection *sec = hdr->xof_section) {
        __builtin_prefetch(sec);
        __builtin_prefetch(&sec->output_section);
      }
}

} // namespace

// Tells whether the relocation at exactly this offset refers to discarded code. The cookie
// remembers the position between calls and stays on a match, so the same offset can be asked
// again. With relocations at 8 and 24, asking for 16 stops at 24 and gives false; asking for 24
// then matches at once.
xof_boolean xof_elf_reloc_symbol_deleted_p(xof_vma offset, void *cookie) {
  auto *rcookie = static_cast<elf_reloc_cookie *>(cookie);
  // Callers ask for ascending offsets; a bad symbol table leaves the
  // relocations unsorted, so the search starts over.
  if (rcookie->bad_symtab)
    rcookie->rel = rcookie->rels;
  else if (rcookie->rel != nullptr)
    fetch_ahead_of(rcookie, rcookie->rel);
  for (; rcookie->rel < rcookie->relend; rcookie->rel++) {
    // In sorted relocations a larger offset proves there is no match. The position is not
    // advanced, since that relocation may answer the next call.
    if (!rcookie->bad_symtab && rcookie->rel->r_offset > offset)
      return false;
    if (rcookie->rel->r_offset != offset)
      continue;
    unsigned long r_symndx =
        static_cast<unsigned long>(rcookie->rel->r_info >> rcookie->r_sym_shift);
    // A relocation without a symbol counts as deleted.
    if (r_symndx == 0)
      return true;
    if (elf_reloc_cookie_is_global(rcookie, r_symndx)) {
      elf_link_hash_entry *h = elf_reloc_cookie_global(rcookie, r_symndx);
      // Only a defined or weakly defined global has a section to test; an undefined one is
      // reported as not deleted.
      return h != nullptr &&
             (elf_link_kind(h) == xof_link_hash_defined ||
              elf_link_kind(h) == xof_link_hash_defweak) &&
             elf_discarded_section(elf_root(h)->u.def.section);
    }
    asection *isec = xof_section_from_elf_index(rcookie->axof, rcookie->locsyms[r_symndx].st_shndx);
    return isec != nullptr && elf_discarded_section(isec);
  }
  return false;
}

// The result is true when at least one of the editing calls reported a change.
xof_boolean xof_elf_discard_info(xof *output, xof_link_info *info) {
  if (info->traditional_format || !is_elf_hash_table(info->hash))
    return false;

  xof_boolean ret = false;
  bool parsing = false;
  for (xof *abfd = info->input_xofs; abfd != nullptr; abfd = abfd->link_next) {
    if (!is_elf_input(abfd) || (abfd->flags & OBJ_DYNAMIC_OBJECT) != 0)
      continue;
    const elf_backend_data *bed = get_elf_backend_data(abfd);

    asection *eh = nullptr;
    // In a relocatable link eh stays null, so .eh_frame is neither parsed nor edited.
    if (!info->relocatable) {
      eh = xof_get_section_by_name(abfd, ".eh_frame");
      if (eh != nullptr && (eh->size == 0 || output_discarded(eh)))
        eh = nullptr;
    }
    asection *stab = xof_get_section_by_name(abfd, ".stab");
    // The type test matters because the section's sec_info is passed on below as stab data.
    if (stab != nullptr &&
        (stab->size == 0 || output_discarded(stab) || stab->sec_info_type != SECINFO_STAB_TABLE))
      stab = nullptr;
    if (stab == nullptr && eh == nullptr && bed->elf_backend_discard_info == nullptr)
      continue;

    elf_reloc_cookie cookie;
    if (!init_reloc_cookie(&cookie, info, abfd)) {
      if (parsing)
        _xof_elf_end_eh_frame_parsing(info);
      return false;
    }
    // The two sections take turns with one cookie: each loads its own relocations and releases
    // them before the next use.
    if (stab != nullptr && stab->reloc_count > 0 &&
        init_reloc_cookie_rels(&cookie, info, abfd, stab)) {
      if (_xof_discard_section_stabs(abfd, stab, elf_sec_info(elf_section_data(stab)),
                                     xof_elf_reloc_symbol_deleted_p, &cookie))
        ret = true;
      fini_reloc_cookie_rels(&cookie, stab);
    }
    // Parsing is opened at the first usable .eh_frame and stays open across inputs, so each later
    // way out of this function has to close it.
    if (eh != nullptr && !parsing) {
      _xof_elf_begin_eh_frame_parsing(info);
      parsing = true;
    }
    if (eh != nullptr && init_reloc_cookie_rels(&cookie, info, abfd, eh)) {
      _xof_elf_parse_eh_frame(abfd, info, eh, &cookie);
      if (_xof_elf_discard_section_eh_frame(abfd, info, eh, xof_elf_reloc_symbol_deleted_p,
                                            &cookie))
        ret = true;
      fini_reloc_cookie_rels(&cookie, eh);
    }
    if (bed->elf_backend_discard_info != nullptr &&
        bed->elf_backend_discard_info(abfd, &cookie, info))
      ret = true;
    fini_reloc_cookie(&cookie, abfd);
  }
  if (parsing)
    _xof_elf_end_eh_frame_parsing(info);

  // The header comes last, after the .eh_frame sections have been edited and parsing has ended.
  if (info->eh_frame_hdr && !info->relocatable &&
      _xof_elf_discard_section_eh_frame_hdr(output, info))
    ret = true;
  return ret;
}
