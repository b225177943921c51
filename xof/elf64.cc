// The ELFCLASS64 instance of the class template.
#include "xof/elfcode-relocs.h"
#include "xof/elfcode-syms.h"
#include "xof/elfcode.h"
#include "xof/elfxx-target.h"

// Instantiates the ELF class template for 64-bit files and wraps its static members in plain
// functions with fixed names. Each wrapper forwards its arguments unchanged, so the conversion
// rules live in the templates. The table at the end gathers the wrappers with the 64-bit record
// sizes, letting class-neutral code work through pointers. The symbol and relocation readers come
// from separate templates, instantiated here by being called.
template struct elfcode<elf64_traits>;

using elf64 = elfcode<elf64_traits>;

// Returns false when the symbol's 16-bit section field is the 0xffff escape and pshn is null;
// st_shndx is then left unset although the other fields are already written.
xof_boolean xof_elf64_swap_symbol_in(xof *abfd, const void *psrc, const void *pshn,
                                     Elf_Internal_Sym *dst) {
  return elf64::swap_symbol_in(abfd, psrc, pshn, dst);
}

// Section indices from 0xff00 up to the internal SHN_LORESERVE need shndx, and a null one aborts.
// Section 0xff05, for instance, is stored there in 32 bits while the symbol itself gets 0xffff.
void xof_elf64_swap_symbol_out(xof *abfd, const Elf_Internal_Sym *src, void *cdst, void *shndx) {
  elf64::swap_symbol_out(abfd, src, cdst, shndx);
}

void xof_elf64_swap_phdr_in(xof *abfd, const Elf64_External_Phdr *src, Elf_Internal_Phdr *dst) {
  elf64::swap_phdr_in(abfd, src, dst);
}

// Writes p_paddr as 0 if the back end sets want_p_paddr_set_to_zero, whatever src holds.
void xof_elf64_swap_phdr_out(xof *abfd, const Elf_Internal_Phdr *src, Elf64_External_Phdr *dst) {
  elf64::swap_phdr_out(abfd, src, dst);
}

// REL records have no addend field, so r_addend comes back as 0.
void xof_elf64_swap_reloc_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst) {
  elf64::swap_reloc_in(abfd, s, dst);
}

// Drops src->r_addend, for which a REL record has no room.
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

// Reads the ELF header from the current file position, without seeking first.
const xof_target *xof_elf64_object_p(xof *abfd) { return elf64::object_p(abfd); }

// Returns the number of symbols without the null symbol, or -1 on failure. A non-null symptrs
// needs one slot more than that count for the closing null pointer.
long xof_elf64_slurp_symbol_table(xof *abfd, asymbol **symptrs, xof_boolean dynamic) {
  return elfcode_syms<elf64_traits>::slurp_symbol_table(abfd, symptrs, dynamic);
}

xof_boolean xof_elf64_slurp_reloc_table(xof *abfd, asection *asect, asymbol **symbols,
                                        xof_boolean dynamic) {
  return elfcode_relocs<elf64_traits>::slurp_reloc_table(abfd, asect, symbols, dynamic);
}

// failedp must point to an xof_boolean; once it is true, further calls do nothing.
void xof_elf64_write_relocs(xof *abfd, asection *sec, void *failedp) {
  elfcode_relocs<elf64_traits>::write_relocs(abfd, sec, failedp);
}

// The sizes are those of the records in the file, such as 24 for RELA (three 8-byte words), and
// log_file_align 3 means 2^3 = 8 byte alignment.
constinit const elf_size_info _xof_elf64_size_info = {
    .sizeof_ehdr = 64,
    .sizeof_phdr = 56,
    .sizeof_shdr = 64,
    .sizeof_rel = 16,
    .sizeof_rela = 24,
    .sizeof_sym = 24,
    .sizeof_dyn = 16,
    .sizeof_note = 13,
    .sizeof_hash_entry = 4,
    .int_rels_per_ext_rel = 1,
    .arch_size = 64,
    .log_file_align = 3,
    .elfclass = ELFCLASS64,
    .ev_current = EV_CURRENT,
    .write_out_phdrs = xof_elf64_write_out_phdrs,
    .write_shdrs_and_ehdr = xof_elf64_write_shdrs_and_ehdr,
    .checksum_contents = xof_elf64_checksum_contents,
    .write_relocs = xof_elf64_write_relocs,
    .swap_symbol_in = xof_elf64_swap_symbol_in,
    .swap_symbol_out = xof_elf64_swap_symbol_out,
    .slurp_reloc_table = xof_elf64_slurp_reloc_table,
    .slurp_symbol_table = xof_elf64_slurp_symbol_table,
    .swap_dyn_in = xof_elf64_swap_dyn_in,
    .swap_dyn_out = xof_elf64_swap_dyn_out,
    .swap_reloc_in = xof_elf64_swap_reloc_in,
    .swap_reloc_out = xof_elf64_swap_reloc_out,
    .swap_reloca_in = xof_elf64_swap_reloca_in,
    .swap_reloca_out = xof_elf64_swap_reloca_out,
};
