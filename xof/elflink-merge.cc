// Editing input sections before addresses are final: the .stab and
// .eh_frame entries of discarded code are removed.
#include "xof/elf-link.h"
#include "xof/elflink.h"
#include "xof/elfxx-target.h"

xof_boolean xof_elf_discard_info(xof *, xof_link_info *info) {
  if (info->traditional_format || !is_elf_hash_table(info->hash))
    return false;
  _xof_elf_slot_not_built("pruning .eh_frame and .stab");
}
