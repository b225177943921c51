// The values of local symbols in relocations, mapped through merged sections.
#include "xof/elf-xof.h"
#include "xof/libxof.h"

namespace {

xof_vma section_address(const asection *sec) {
  return sec->output_section->vma + sec->output_offset;
}

} // namespace

xof_vma _xof_elf_rel_local_sym(xof *abfd, Elf_Internal_Sym *sym, asection **psec, xof_vma addend) {
  asection *sec = *psec;
  if (sec->sec_info_type != SECINFO_MERGED)
    return sym->st_value + addend;
  return _xof_merged_section_offset(abfd, psec, elf_sec_info(elf_section_data(sec)),
                                    sym->st_value + addend);
}

xof_vma _xof_elf_rela_local_sym(xof *abfd, Elf_Internal_Sym *sym, asection **psec,
                                Elf_Internal_Rela *rel) {
  asection *sec = *psec;
  xof_vma relocation = section_address(sec) + sym->st_value;
  if ((sec->flags & SECT_MERGEABLE) == 0 || ELF_ST_TYPE(sym->st_info) != STT_SECTION ||
      sec->sec_info_type != SECINFO_MERGED)
    return relocation;
  rel->r_addend = static_cast<xof_signed_vma>(_xof_merged_section_offset(
      abfd, psec, elf_sec_info(elf_section_data(sec)), sym->st_value + rel->r_addend));
  if (sec != *psec) {
    // The whole section went into another one; -r output still needs it.
    if ((sec->flags & SECT_DROP_FROM_OUTPUT) != 0)
      sec->kept_section = *psec;
    sec = *psec;
  }
  rel->r_addend -= static_cast<xof_signed_vma>(relocation);
  rel->r_addend += static_cast<xof_signed_vma>(section_address(sec));
  return relocation;
}
