// Stand-ins for the ELF linker's shared-library queries, which are not built
// yet. Delete each one when its real definition lands (the duplicate
// definition then stops the link of kn). The section-type match is the whole
// rule, so orphan placement works meanwhile.
#include "elf/common.h"
#include "kn/placeholders.h"
#include "xof/elf-link.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"

xof_boolean _xof_elf_match_sections_by_type(xof *abfd, const asection *asec, xof *bfd,
                                            const asection *bsec) {
  if (asec == nullptr || bsec == nullptr || abfd == nullptr || bfd == nullptr ||
      abfd->xvec->flavour != xof_target_elf_flavour ||
      bfd->xvec->flavour != xof_target_elf_flavour || asec->used_by_xof == nullptr ||
      bsec->used_by_xof == nullptr)
    return true;
  return elf_section_data(asec)->this_hdr.sh_type == elf_section_data(bsec)->this_hdr.sh_type;
}

// Only shared libraries bring needed names: without one the list is empty.
xof_link_needed_list *xof_elf_get_needed_list(xof *, xof_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return nullptr;
  for (xof *abfd = info->input_xofs; abfd != nullptr; abfd = abfd->link_next)
    if ((abfd->flags & OBJ_DYNAMIC_OBJECT) != 0)
      kn_not_built("the needed list of shared libraries (xof_elf_get_needed_list)");
  return nullptr;
}

xof_boolean xof_elf_get_xof_needed_list(xof *, xof_link_needed_list **) {
  kn_not_built("reading DT_NEEDED of a library (xof_elf_get_xof_needed_list)");
}

const char *xof_elf_get_dt_soname(xof *) {
  kn_not_built("the DT_SONAME query (xof_elf_get_dt_soname)");
}

int xof_elf_get_dyn_lib_class(xof *abfd) {
  if (abfd->xvec->flavour != xof_target_elf_flavour || abfd->format != xof_object ||
      abfd->tdata == nullptr)
    return 0;
  return elf_tdata(abfd)->dyn_lib_class;
}
