// The ELFCLASS32 instance of the class template.
#include "xof/elfcode-relocs.h"
#include "xof/elfcode-syms.h"
#include "xof/elfcode.h"
#include "xof/elfxx-target.h"

// Instantiates the shared ELF reader and writer code for 32-bit files and gives it plain function
// names. Each wrapper forwards its arguments unchanged to a static member of one of three
// templates: the main one for record swapping and file recognition, and two others for symbol
// tables and relocations. The size table at the end gathers most of these functions with the
// 32-bit record sizes, and a back end reaches them through its pointer to that table. No state is
// kept here, so the wrappers can be called in any order.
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

// REL records have no addend field; the RELA pair below handles the form that does. The caller
// must pick the pair matching the section's record size, 8 or 12 bytes.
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

long xof_elf32_slurp_symbol_table(xof *abfd, asymbol **symptrs, xof_boolean dynamic) {
  // Symbol reading comes from a separate template, so the explicit instantiation above does not
  // cover it; this call instantiates what it needs.
  return elfcode_syms<elf32_traits>::slurp_symbol_table(abfd, symptrs, dynamic);
}

xof_boolean xof_elf32_slurp_reloc_table(xof *abfd, asection *asect, asymbol **symbols,
                                        xof_boolean dynamic) {
  return elfcode_relocs<elf32_traits>::slurp_reloc_table(abfd, asect, symbols, dynamic);
}

void xof_elf32_write_relocs(xof *abfd, asection *sec, void *failedp) {
  // The function returns nothing, so FAILEDP is the channel handed on for reporting an error.
  elfcode_relocs<elf32_traits>::write_relocs(abfd, sec, failedp);
}

// Sizes are those of the records in the file, not of the internal structures. A REL record is two
// 4-byte words, 8 bytes, and RELA adds a 4-byte addend to make 12. The file alignment is a power
// of two, so 2 means 4 bytes. One external relocation becomes one internal one. The sizes and swap
// functions must agree, since a wrong size would make a walk over a table read from the wrong
// offsets.
constinit const elf_size_info _xof_elf32_size_info = {
    .sizeof_ehdr = 52,
    .sizeof_phdr = 32,
    .sizeof_shdr = 40,
    .sizeof_rel = 8,
    .sizeof_rela = 12,
    .sizeof_sym = 16,
    .sizeof_dyn = 8,
    .sizeof_note = 13,
    .sizeof_hash_entry = 4,
    .int_rels_per_ext_rel = 1,
    .arch_size = 32,
    .log_file_align = 2,
    .elfclass = ELFCLASS32,
    .ev_current = EV_CURRENT,
    .write_out_phdrs = xof_elf32_write_out_phdrs,
    .write_shdrs_and_ehdr = xof_elf32_write_shdrs_and_ehdr,
    .checksum_contents = xof_elf32_checksum_contents,
    .write_relocs = xof_elf32_write_relocs,
    .swap_symbol_in = xof_elf32_swap_symbol_in,
    .swap_symbol_out = xof_elf32_swap_symbol_out,
    .slurp_reloc_table = xof_elf32_slurp_reloc_table,
    .slurp_symbol_table = xof_elf32_slurp_symbol_table,
    .swap_dyn_in = xof_elf32_swap_dyn_in,
    .swap_dyn_out = xof_elf32_swap_dyn_out,
    .swap_reloc_in = xof_elf32_swap_reloc_in,
    .swap_reloc_out = xof_elf32_swap_reloc_out,
    .swap_reloca_in = xof_elf32_swap_reloca_in,
    .swap_reloca_out = xof_elf32_swap_reloca_out,
};
