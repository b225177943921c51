// The state of one ELF final link and the routines of its modules: the
// driver, the relocation of one input file, the output symbols and the
// output relocations.
#pragma once

#include "xof/elflink.h"
#include "xof/libxof.h"
#include "xof/linker-final.h"

struct elf_final_link_info {
  xof_link_info *info;
  xof *output_xof;
  xof_strtab_hash *symstrtab;
  asection *dynsym_sec;
  asection *hash_sec;
  asection *symver_sec;
  // Buffers shared by every input, sized for the largest one.
  xof_byte *contents;
  void *external_relocs;
  Elf_Internal_Rela *internal_relocs;
  Elf_External_Sym_Shndx *locsym_shndx;
  Elf_Internal_Sym *internal_syms;
  long *indices;
  asection **sections;
  // Symbols not yet in the file, and the whole .symtab_shndx when needed.
  xof_byte *symbuf;
  uint32_t *symshndxbuf;
  xof_size_type symbuf_count;
  xof_size_type symbuf_size;
  xof_size_type shndxbuf_size;
};

// The traversal argument of the local and global symbol passes.
struct elf_outext_info {
  xof_boolean failed;
  xof_boolean localsyms;
  elf_final_link_info *finfo;
};

// Output symbols: 0 failure, 1 written, 2 left out by the back end.
int elf_link_output_sym(elf_final_link_info *finfo, const char *name, Elf_Internal_Sym *elfsym,
                        asection *input_sec, elf_link_hash_entry *h);
xof_boolean elf_link_flush_output_syms(elf_final_link_info *finfo, const elf_backend_data *bed);
xof_boolean check_dynsym(xof *abfd, Elf_Internal_Sym *sym);
xof_boolean elf_link_output_extsym(elf_link_hash_entry *h, void *data);
// FAILED is set when a library's tables cannot be read or are damaged.
xof_boolean elf_link_check_versioned_symbol(xof_link_info *info, const elf_backend_data *bed,
                                            elf_link_hash_entry *h, xof_boolean *failed);
// The .dynsym entries of local symbols and output sections; false on failure.
xof_boolean elf_link_output_dynamic_locals(elf_final_link_info *finfo);

// SHF_LINK_ORDER inputs. Whether S, an input section of a link to OUTPUT, is
// placed by the address of the section its sh_link names (an ELF section of
// OUTPUT's class whose header says so); and, for such an input, that address:
// 0 when sh_link is not set, which WARN reports, or when that section is not
// in the output.
bool xof_elf_link_ordered_input(const xof *output, asection *s);
xof_vma xof_elf_linked_section_vma(asection *s, bool warn);

// One input file.
xof_boolean elf_link_input_xof(elf_final_link_info *finfo, xof *input_xof);

// Output relocations.
xof_boolean _xof_elf_link_size_reloc_section(xof *abfd, Elf_Internal_Shdr *rel_hdr, asection *o);
void elf_link_adjust_relocs(xof *abfd, Elf_Internal_Shdr *rel_hdr, unsigned int count,
                            elf_link_hash_entry **rel_hash);
// A relocatable link writes each input file's relocations when it first
// reaches the file, which need not follow the order of the sections within an
// output section. This puts the COUNT records of REL_HDR (REL or RELA, symbol
// indices final) in ascending offset order, records of one offset in the order
// written, as readers of the output (the .eh_frame parser among them) expect.
void elf_link_sort_output_relocs(xof *abfd, Elf_Internal_Shdr *rel_hdr, unsigned int count);
// The number of relative relocations sorted to the front (0 when nothing was
// sorted) and the sorted section.
size_t elf_link_sort_relocs(xof *abfd, xof_link_info *info, asection **psec);
int elf_link_sort_cmp1(const void *a, const void *b);
int elf_link_sort_cmp2(const void *a, const void *b);

// A discarded section: not *ABS*, sent to *ABS*, neither merged nor symbols-only.
inline bool elf_discarded_section(const asection *sec) {
  return !xof_is_abs_section(sec) && sec->output_section != nullptr &&
         xof_is_abs_section(sec->output_section) && sec->sec_info_type != SECINFO_MERGED &&
         sec->sec_info_type != SECINFO_SYMBOLS_ONLY;
}

// Whether H is defined in a discarded section.
inline bool elf_definition_discarded(const elf_link_hash_entry *h) {
  return (elf_root(h)->type == xof_link_hash_defined ||
          elf_root(h)->type == xof_link_hash_defweak) &&
         elf_discarded_section(elf_root(h)->u.def.section);
}
