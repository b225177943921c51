// The ELF linker's services for the ELF emulation: the answers for links whose
// hash table is not an ELF one (a raw binary output, say), the TLS set-up and
// the per-file settings. The ELF-table branches of the dynamic sizing and of
// the .eh_frame/.stab pruning come with dynamic linking.
#include "elf/common.h"
#include "xof/elf-link.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"
#include "xof/elfxx-target.h"
#include "xof/libxof.h"

namespace {

bool is_elf_object(const xof *abfd) {
  return abfd->xvec->flavour == xof_target_elf_flavour && abfd->format == xof_object &&
         abfd->tdata != nullptr;
}

} // namespace

xof_boolean xof_elf_record_link_assignment(xof *, xof_link_info *info, const char *, xof_boolean,
                                           xof_boolean) {
  if (!is_elf_hash_table(info->hash))
    return true;
  _xof_elf_slot_not_built("entering script assignments into the ELF link hash table");
}

asection *_xof_elf_tls_setup(xof *output, xof_link_info *info) {
  asection *tls = output->sections;
  while (tls != nullptr && (tls->flags & SECT_TLS_DATA) == 0)
    tls = tls->next;
  if (tls != nullptr) {
    unsigned int align = tls->alignment_power;
    for (asection *s = tls->next; s != nullptr && (s->flags & SECT_TLS_DATA) != 0; s = s->next)
      if (s->alignment_power > align)
        align = s->alignment_power;
    tls->alignment_power = align;
  }
  if (is_elf_hash_table(info->hash))
    static_cast<elf_link_hash_table *>(info->hash)->tls_sec = tls;
  return tls;
}

xof_boolean xof_elf_size_dynamic_sections(xof *, const char *, const char *, const char *,
                                          const char *, const char *, const char *const *,
                                          xof_link_info *info, asection **sinterpptr,
                                          xof_elf_version_tree *) {
  *sinterpptr = nullptr;
  if (!is_elf_hash_table(info->hash))
    return true;
  _xof_elf_slot_not_built("sizing the ELF dynamic sections");
}

xof_boolean xof_elf_size_dynsym_hash_dynstr(xof *, xof_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return true;
  _xof_elf_slot_not_built("sizing .dynsym, .hash, .gnu.hash and .dynstr");
}

xof_boolean xof_elf_discard_info(xof *, xof_link_info *info) {
  if (info->traditional_format || !is_elf_hash_table(info->hash))
    return false;
  _xof_elf_slot_not_built("pruning .eh_frame and .stab");
}

void xof_elf_set_dt_needed_name(xof *abfd, const char *name) {
  if (is_elf_object(abfd))
    elf_tdata(abfd)->dt_name = name;
}

void xof_elf_set_dyn_lib_class(xof *abfd, dynamic_lib_link_class lib_class) {
  if (is_elf_object(abfd))
    elf_tdata(abfd)->dyn_lib_class = lib_class;
}
