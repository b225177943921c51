// The generic ELFCLASS64 vectors "elf64-little" and "elf64-big".
#include "xof/elfxx-target.h"

// Defines two target vectors that differ in name and byte order, share one back-end table and name
// each other as the alternative target. Both howto hooks in that table forward to the same
// elf_generic<64> routine, and symbol loading goes through that template too, so these functions
// are thin adapters with the signatures the tables expect. The objects are constinit, so they are
// ready before dynamic initialization runs.
void elf64_generic_info_to_howto(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst) {
  elf_generic<64>::info_to_howto(abfd, cache_ptr, dst);
}

void elf64_generic_info_to_howto_rel(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst) {
  elf_generic<64>::info_to_howto(abfd, cache_ptr, dst);
}

xof_boolean elf64_generic_link_add_symbols(xof *abfd, xof_link_info *info) {
  return elf_generic<64>::link_add_symbols(abfd, info);
}

namespace {

constinit const elf_backend_data elf64_bed = {
    .elf_info_to_howto = elf64_generic_info_to_howto,
    .elf_info_to_howto_rel = elf64_generic_info_to_howto_rel,
    .s = &_xof_elf64_size_info,
};

} // namespace

constinit const xof_target xof_elf64_little_generic_vec = elf_target<64>({
    .name = "elf64-little",
    .byteorder = XOF_ENDIAN_LITTLE,
    .backend_data = &elf64_bed,
    .alternative_target = &xof_elf64_big_generic_vec,
    .link_add_symbols = elf64_generic_link_add_symbols,
});

constinit const xof_target xof_elf64_big_generic_vec = elf_target<64>({
    .name = "elf64-big",
    .byteorder = XOF_ENDIAN_BIG,
    .backend_data = &elf64_bed,
    .alternative_target = &xof_elf64_little_generic_vec,
    .link_add_symbols = elf64_generic_link_add_symbols,
});
