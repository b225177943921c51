// The generic ELFCLASS32 vectors "elf32-little" and "elf32-big".
#include "xof/elfxx-target.h"

void elf32_generic_info_to_howto(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst) {
  elf_generic<32>::info_to_howto(abfd, cache_ptr, dst);
}

void elf32_generic_info_to_howto_rel(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst) {
  elf_generic<32>::info_to_howto(abfd, cache_ptr, dst);
}

xof_boolean elf32_generic_link_add_symbols(xof *abfd, xof_link_info *info) {
  return elf_generic<32>::link_add_symbols(abfd, info);
}

namespace {

constinit const elf_backend_data elf32_bed = {
    .elf_info_to_howto = elf32_generic_info_to_howto,
    .elf_info_to_howto_rel = elf32_generic_info_to_howto_rel,
    .s = &_xof_elf32_size_info,
};

} // namespace

constinit const xof_target xof_elf32_little_generic_vec = elf_target<32>({
    .name = "elf32-little",
    .byteorder = XOF_ENDIAN_LITTLE,
    .backend_data = &elf32_bed,
    .alternative_target = &xof_elf32_big_generic_vec,
    .link_add_symbols = elf32_generic_link_add_symbols,
});

constinit const xof_target xof_elf32_big_generic_vec = elf_target<32>({
    .name = "elf32-big",
    .byteorder = XOF_ENDIAN_BIG,
    .backend_data = &elf32_bed,
    .alternative_target = &xof_elf32_little_generic_vec,
    .link_add_symbols = elf32_generic_link_add_symbols,
});
