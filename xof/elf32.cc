// The ELFCLASS32 instance of the class template.
#include "xof/elfcode.h"

template struct elfcode<elf32_traits>;

using elf32 = elfcode<elf32_traits>;

xof_boolean xof_elf32_swap_symbol_in(xof *abfd, const void *psrc, const void *pshn,
                                     Elf_Internal_Sym *dst) {
  return elf32::swap_symbol_in(abfd, psrc, pshn, dst);
}

void xof_elf32_swap_symbol_out(xof *abfd, const Elf_Internal_Sym *src, void *cdst, void *shndx) {
  elf32::swap_symbol_out(abfd, src, cdst, shndx);
}

void xof_elf32_swap_phdr_in(xof *abfd, const Elf32_External_Phdr *src, Elf_Internal_Phdr *dst) {
  elf32::swap_phdr_in(abfd, src, dst);
}

void xof_elf32_swap_phdr_out(xof *abfd, const Elf_Internal_Phdr *src, Elf32_External_Phdr *dst) {
  elf32::swap_phdr_out(abfd, src, dst);
}

void xof_elf32_swap_reloc_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst) {
  elf32::swap_reloc_in(abfd, s, dst);
}

void xof_elf32_swap_reloc_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d) {
  elf32::swap_reloc_out(abfd, src, d);
}

void xof_elf32_swap_reloca_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst) {
  elf32::swap_reloca_in(abfd, s, dst);
}

void xof_elf32_swap_reloca_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d) {
  elf32::swap_reloca_out(abfd, src, d);
}

void xof_elf32_swap_dyn_in(xof *abfd, const void *p, Elf_Internal_Dyn *dst) {
  elf32::swap_dyn_in(abfd, p, dst);
}

void xof_elf32_swap_dyn_out(xof *abfd, const Elf_Internal_Dyn *src, void *p) {
  elf32::swap_dyn_out(abfd, src, p);
}

const xof_target *xof_elf32_object_p(xof *abfd) { return elf32::object_p(abfd); }
