// The ELFCLASS64 instance of the class template.
#include "xof/elfcode.h"

template struct elfcode<elf64_traits>;

using elf64 = elfcode<elf64_traits>;

xof_boolean xof_elf64_swap_symbol_in(xof *abfd, const void *psrc, const void *pshn,
                                     Elf_Internal_Sym *dst) {
  return elf64::swap_symbol_in(abfd, psrc, pshn, dst);
}

void xof_elf64_swap_symbol_out(xof *abfd, const Elf_Internal_Sym *src, void *cdst, void *shndx) {
  elf64::swap_symbol_out(abfd, src, cdst, shndx);
}

void xof_elf64_swap_phdr_in(xof *abfd, const Elf64_External_Phdr *src, Elf_Internal_Phdr *dst) {
  elf64::swap_phdr_in(abfd, src, dst);
}

void xof_elf64_swap_phdr_out(xof *abfd, const Elf_Internal_Phdr *src, Elf64_External_Phdr *dst) {
  elf64::swap_phdr_out(abfd, src, dst);
}

void xof_elf64_swap_reloc_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst) {
  elf64::swap_reloc_in(abfd, s, dst);
}

void xof_elf64_swap_reloc_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d) {
  elf64::swap_reloc_out(abfd, src, d);
}

void xof_elf64_swap_reloca_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst) {
  elf64::swap_reloca_in(abfd, s, dst);
}

void xof_elf64_swap_reloca_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d) {
  elf64::swap_reloca_out(abfd, src, d);
}

void xof_elf64_swap_dyn_in(xof *abfd, const void *p, Elf_Internal_Dyn *dst) {
  elf64::swap_dyn_in(abfd, p, dst);
}

void xof_elf64_swap_dyn_out(xof *abfd, const Elf_Internal_Dyn *src, void *p) {
  elf64::swap_dyn_out(abfd, src, p);
}

const xof_target *xof_elf64_object_p(xof *abfd) { return elf64::object_p(abfd); }
