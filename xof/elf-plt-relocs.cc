// Where the PLT relocations lie in their output section, which a linker
// script may share with the other dynamic relocations.
#include "xof/elf-plt-relocs.h"

plt_relocs_place elf_plt_relocs_place(const asection *plt_relocs, const asection *also_plt) {
  const asection *out = plt_relocs->output_section;
  bool before = false;
  bool after = false;
  // Only non-empty input sections other than the PLT's own count; each one found sets the flag for
  // its side.
  for (const xof_link_order *lo = out->map_head.link_order; lo != nullptr; lo = lo->next) {
    if (lo->type != xof_indirect_link_order)
      continue;
    const asection *o = lo->u.indirect.section;
    if (o == plt_relocs || o == also_plt || o->size == 0)
      continue;
    // An input at the same offset counts as after. With PLT_RELOCS at 0x60 and others at 0 and
    // 0x90, both flags are set and the answer is between.
    if (o->output_offset < plt_relocs->output_offset)
      before = true;
    else
      after = true;
  }
  if (before && after)
    return plt_relocs_place::between;
  if (before)
    return plt_relocs_place::last;
  return after ? plt_relocs_place::first : plt_relocs_place::alone;
}

asection *elf_plt_relocs_sharing(asection *plt_relocs, const asection *output_section) {
  if (plt_relocs == nullptr || plt_relocs->size == 0 ||
      plt_relocs->output_section != output_section)
    return nullptr;
  return plt_relocs;
}

xof_boolean elf_plt_relocs_surrounded(xof *output, const asection *plt_relocs) {
  _xof_error_handler("%B: the PLT relocations lie between other dynamic relocations in section `%A'", output,
                     plt_relocs->output_section);
  xof_set_error(xof_error_bad_value);
  return false;
}

xof_vma elf_relocs_start_past_plt(xof *output, unsigned int type, const asection *plt_relocs,
                                  xof_vma plt_start, xof_size_type plt_size) {
  const asection *out = plt_relocs->output_section;
  xof_vma start = plt_start + plt_size;
  // PLT relocations at 0x400, 0x30 bytes long, give 0x430. If the section ends elsewhere, the
  // others go on from there.
  if (start != out->vma + out->size)
    return start;
  bool any = false;
  for (unsigned int i = 1; i < elf_numsections(output); i++) {
    const Elf_Internal_Shdr *hdr = elf_elfsections(output)[i];
    if (hdr->sh_type != type || (hdr->sh_flags & SHF_ALLOC) == 0 ||
        hdr->xof_section == out)
      continue;
    // The first candidate replaces start whatever its address, since start is still the end of the
    // PLT's section; later ones must be lower. With no candidate, that end is returned.
    if (!any || hdr->sh_addr < start)
      start = hdr->sh_addr;
    any = true;
  }
  return start;
}
