// Copying ELF private data: section properties, symbol indices of special
// sections, header flags and attributes, and the segment plan of a copied
// object, kept one for one when nothing moved.
#include <cstddef>

#include "xof/elf-attrs.h"
#include "xof/elf-copy-plan.h"
#include "xof/elf-copy.h"
#include "xoflink.h"

namespace {

bool both_elf(const xof *ixof, const xof *oxof) {
  return ixof->xvec->flavour == xof_target_elf_flavour &&
         oxof->xvec->flavour == xof_target_elf_flavour;
}

// The marker of a symbol defined in one of the input's special tables.
unsigned int special_section_marker(const elf_obj_tdata *t, unsigned int shndx) {
  if (shndx == t->symtab_section)
    return SHN_MARK_SYMTAB;
  if (shndx == t->dynsymtab_section)
    return SHN_MARK_DYNSYM;
  if (shndx == t->strtab_section)
    return SHN_MARK_STRTAB;
  if (shndx == t->shstrtab_section)
    return SHN_MARK_SHSTRTAB;
  if (shndx == t->symtab_shndx_section)
    return SHN_MARK_SYMTAB_SHNDX;
  return shndx;
}

// Whether copying the input's program headers one for one keeps them true:
// same vector, and every section in a segment unchanged in the output.
bool segments_can_be_copied(xof *ixof, xof *oxof) {
  if (ixof->xvec != oxof->xvec || get_elf_backend_data(ixof)->want_p_paddr_set_to_zero)
    return false;
  for (asection *s = oxof->sections; s != nullptr; s = s->next)
    s->segment_mark = 0;
  bool ok = true;
  const Elf_Internal_Ehdr *ehdr = elf_elfheader(ixof);
  for (unsigned int i = 0; i < ehdr->e_phnum && ok; i++) {
    const Elf_Internal_Phdr *seg = elf_tdata(ixof)->phdr + i;
    if ((seg->p_type == PT_INTERP || seg->p_type == PT_DYNAMIC) && seg->p_paddr == 0 &&
        seg->p_memsz == 0)
      ok = false;
    for (asection *s = ixof->sections; s != nullptr && ok; s = s->next) {
      asection *os = s->output_section;
      if (os != nullptr)
        os->segment_mark = 1;
      if (!elf_section_in_segment(&elf_section_data(s)->this_hdr, seg))
        continue;
      ok = os != nullptr && os->flags == s->flags && os->lma == s->lma && os->vma == s->vma &&
           os->size == s->size && xof_section_rawsize(os) == xof_section_rawsize(s) &&
           os->alignment_power == s->alignment_power;
    }
  }
  for (asection *s = oxof->sections; s != nullptr; s = s->next) {
    if (s->segment_mark == 0)
      ok = false;
    s->segment_mark = 0;
  }
  return ok;
}

// The output sections of the input sections in SEG, in input order.
unsigned int sections_in_segment(xof *ixof, const Elf_Internal_Phdr *seg, asection **out) {
  unsigned int count = 0;
  for (asection *s = ixof->sections; s != nullptr; s = s->next)
    if (s->output_section != nullptr &&
        elf_section_in_segment(&elf_section_data(s)->this_hdr, seg)) {
      if (out != nullptr)
        out[count] = s->output_section;
      count++;
    }
  return count;
}

// One plan record per input program header, with the same sections.
bool copy_elf_program_header(xof *ixof, xof *oxof) {
  const Elf_Internal_Ehdr *ehdr = elf_elfheader(ixof);
  const Elf_Internal_Phdr *phdrs = elf_tdata(ixof)->phdr;
  bool paddr_valid = elf_any_paddr(phdrs, ehdr->e_phnum);
  bool phdrs_included = false;
  elf_segment_map **tail = &elf_tdata(oxof)->segment_map;

  for (unsigned int i = 0; i < ehdr->e_phnum; i++) {
    const Elf_Internal_Phdr *seg = phdrs + i;
    unsigned int count = sections_in_segment(ixof, seg, nullptr);
    elf_segment_map *map = elf_new_segment_map(oxof, count);
    if (map == nullptr)
      return false;
    map->p_type = seg->p_type;
    map->p_flags = seg->p_flags;
    map->p_flags_valid = 1;
    map->p_paddr = seg->p_paddr;
    map->p_paddr_valid = paddr_valid;
    map->p_align = seg->p_align;
    map->p_align_valid = 1;
    if (seg->p_type == PT_GNU_RELRO) {
      map->p_size = seg->p_memsz;
      map->p_size_valid = 1;
    }
    elf_set_header_inclusion(ehdr, seg, map, &phdrs_included);
    map->count = sections_in_segment(ixof, seg, map->sections);

    if (map->count == 0) {
      // Nothing else tells the layout where a segment without sections lies.
      map->p_vaddr_offset = 0 - seg->p_vaddr;
    } else if (map->includes_filehdr) {
      map->header_size = map->sections[0]->vma - seg->p_vaddr;
    } else if (!map->includes_filehdr && !map->includes_phdrs && paddr_valid) {
      xof_vma lowest = 0;
      for (unsigned int j = 0; j < map->count; j++)
        if (j == 0 || map->sections[j]->lma < lowest)
          lowest = map->sections[j]->lma;
      map->p_vaddr_offset = lowest - seg->p_paddr;
    }
    *tail = map;
    tail = &map->next;
  }
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers of the two ways of planning a copied object's segments

elf_segment_map *elf_new_segment_map(xof *abfd, unsigned int count) {
  xof_size_type amt =
      offsetof(elf_segment_map, sections) + (count != 0 ? count : 1) * sizeof(asection *);
  return static_cast<elf_segment_map *>(xof_zalloc(abfd, amt));
}

bool elf_any_paddr(const Elf_Internal_Phdr *phdrs, unsigned int count) {
  for (unsigned int i = 0; i < count; i++)
    if (phdrs[i].p_paddr != 0)
      return true;
  return false;
}

// ADDR .. ADDR + SIZE lies within START .. START + LENGTH.
static bool within(xof_vma addr, xof_size_type size, xof_vma start, xof_size_type length) {
  return addr >= start && addr - start <= length && size <= length - (addr - start);
}

bool elf_section_in_segment(const Elf_Internal_Shdr *hdr, const Elf_Internal_Phdr *seg) {
  if (hdr->sh_size == 0)
    return false;
  bool tls = (hdr->sh_flags & SHF_TLS) != 0;
  if (tls && seg->p_type != PT_LOAD && seg->p_type != PT_TLS && seg->p_type != PT_GNU_RELRO)
    return false;
  if (!tls && (seg->p_type == PT_TLS || seg->p_type == PT_PHDR))
    return false;
  if (hdr->sh_type != SHT_NOBITS &&
      (hdr->sh_offset < 0 ||
       !within(static_cast<xof_vma>(hdr->sh_offset), hdr->sh_size, seg->p_offset, seg->p_filesz)))
    return false;
  if ((hdr->sh_flags & SHF_ALLOC) != 0) {
    xof_size_type size =
        hdr->sh_type == SHT_NOBITS && tls && seg->p_type != PT_TLS ? 0 : hdr->sh_size;
    if (!within(hdr->sh_addr, size, seg->p_vaddr, seg->p_memsz))
      return false;
  }
  return true;
}

void elf_set_header_inclusion(const Elf_Internal_Ehdr *ehdr, const Elf_Internal_Phdr *seg,
                              elf_segment_map *map, bool *phdrs_included) {
  map->includes_filehdr = seg->p_offset == 0 && seg->p_filesz >= ehdr->e_ehsize;
  if (*phdrs_included && seg->p_type == PT_LOAD)
    return;
  xof_size_type table = static_cast<xof_size_type>(ehdr->e_phnum) * ehdr->e_phentsize;
  map->includes_phdrs = within(ehdr->e_phoff, table, seg->p_offset, seg->p_filesz);
  if (map->includes_phdrs && seg->p_type == PT_LOAD)
    *phdrs_included = true;
}

// ---------------------------------------------------------------------------

xof_boolean _xof_elf_init_private_section_data(xof *ixof, asection *isec, xof *oxof, asection *osec,
                                               xof_link_info *link_info) {
  if (!both_elf(ixof, oxof))
    return true;
  xof_elf_section_data *in = elf_section_data(isec);
  xof_elf_section_data *out = elf_section_data(osec);
  if (in == nullptr || out == nullptr)
    return true;
  bool final_link = link_info != nullptr && !link_info->relocatable;

  if (out->this_hdr.sh_type == SHT_NULL &&
      (osec->flags == isec->flags ||
       (final_link && ((osec->flags ^ isec->flags) & ~(SECT_DUP_MASK | SECT_COMDAT)) == 0)))
    out->this_hdr.sh_type = in->this_hdr.sh_type;

  // The OS and processor ranges of the flags.
  out->this_hdr.sh_flags |= in->this_hdr.sh_flags & 0xfff00000u;

  if (!final_link) {
    asection *sec_group = elf_sec_group(in);
    if (sec_group == nullptr || (sec_group->flags & SECT_MADE_BY_LINKER) == 0) {
      if ((in->this_hdr.sh_flags & SHF_GROUP) != 0)
        out->this_hdr.sh_flags |= SHF_GROUP;
      out->next_in_group = in->next_in_group;
      if (const char *name = elf_group_name(in); name != nullptr || out->extra != nullptr) {
        xof_elf_section_extra *extra = xof_elf_section_extra_of(osec);
        if (extra == nullptr)
          return false;
        extra->group.name = name;
      }
    }
  }

  if ((in->this_hdr.sh_flags & SHF_LINK_ORDER) != 0) {
    out->this_hdr.sh_flags |= SHF_LINK_ORDER;
    if (asection *linked_to = elf_linked_to(in); linked_to != nullptr || out->extra != nullptr) {
      xof_elf_section_extra *extra = xof_elf_section_extra_of(osec);
      if (extra == nullptr)
        return false;
      extra->linked_to = linked_to;
    }
  }

  osec->use_rela_p = isec->use_rela_p;
  return true;
}

xof_boolean _xof_elf_copy_private_section_data(xof *ixof, asection *isec, xof *oxof,
                                               asection *osec) {
  if (!both_elf(ixof, oxof))
    return true;
  xof_elf_section_data *in = elf_section_data(isec);
  xof_elf_section_data *out = elf_section_data(osec);
  if (in == nullptr || out == nullptr)
    return true;
  out->this_hdr.sh_entsize = in->this_hdr.sh_entsize;
  switch (in->this_hdr.sh_type) {
  case SHT_SYMTAB:
  case SHT_DYNSYM:
  case SHT_GNU_verdef:
  case SHT_GNU_verneed:
    out->this_hdr.sh_info = in->this_hdr.sh_info;
    break;
  default:
    break;
  }
  return _xof_elf_init_private_section_data(ixof, isec, oxof, osec, nullptr);
}

xof_boolean _xof_elf_copy_private_symbol_data(xof *ixof, asymbol *isymarg, xof *oxof,
                                              asymbol *osymarg) {
  if (!both_elf(ixof, oxof))
    return true;
  if (isymarg == nullptr || osymarg == nullptr || isymarg->the_xof == nullptr ||
      osymarg->the_xof == nullptr)
    return true;
  xof *iowner = isymarg->the_xof;
  xof *oowner = osymarg->the_xof;
  if (iowner->xvec->flavour != xof_target_elf_flavour ||
      oowner->xvec->flavour != xof_target_elf_flavour || elf_tdata(iowner) == nullptr ||
      elf_tdata(oowner) == nullptr)
    return true;
  auto *isym = static_cast<elf_symbol_type *>(isymarg);
  auto *osym = static_cast<elf_symbol_type *>(osymarg);
  unsigned int shndx = isym->internal_elf_sym.st_shndx;
  if (shndx != SHN_UNDEF && xof_is_abs_section(isymarg->section))
    osym->internal_elf_sym.st_shndx = special_section_marker(elf_tdata(iowner), shndx);
  return true;
}

xof_boolean _xof_elf_copy_private_xof_data(xof *ixof, xof *oxof) {
  if (!both_elf(ixof, oxof))
    return true;
  elf_obj_tdata *in = elf_tdata(ixof);
  elf_obj_tdata *out = elf_tdata(oxof);
  XOF_ASSERT(!out->flags_init || out->elf_header->e_flags == in->elf_header->e_flags);
  out->gp = in->gp;
  out->elf_header->e_flags = in->elf_header->e_flags;
  out->flags_init = true;
  return _xof_elf_copy_obj_attributes(ixof, oxof);
}

xof_boolean _xof_elf_copy_private_header_data(xof *ixof, xof *oxof) {
  if (!both_elf(ixof, oxof))
    return true;
  if (elf_tdata(oxof)->segment_map == nullptr && elf_tdata(ixof)->phdr != nullptr &&
      elf_elfheader(ixof)->e_phnum != 0) {
    bool planned = segments_can_be_copied(ixof, oxof) ? copy_elf_program_header(ixof, oxof)
                                                       : rewrite_elf_program_header(ixof, oxof);
    if (!planned)
      return false;
  }
  return _xof_elf_fixup_group_sections(ixof, nullptr);
}
