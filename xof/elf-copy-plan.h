// What the two planners of a copied object's segments share: copying the
// input's program headers one for one, and rewriting them around sections
// that moved.
#ifndef KN_XOF_ELF_COPY_PLAN_H
#define KN_XOF_ELF_COPY_PLAN_H

#include "xof/elf-xof.h"

// A zeroed record with room for COUNT sections, in ABFD's pool.
elf_segment_map *elf_new_segment_map(xof *abfd, unsigned int count);
// Whether any of the program headers has a physical address.
bool elf_any_paddr(const Elf_Internal_Phdr *phdrs, unsigned int count);
// Whether the section of header HDR lies in segment SEG.
bool elf_section_in_segment(const Elf_Internal_Shdr *hdr, const Elf_Internal_Phdr *seg);
// Whether SEG holds the file header and the program header table; only the
// first PT_LOAD that holds the table (*PHDRS_INCLUDED tracks it) claims it.
void elf_set_header_inclusion(const Elf_Internal_Ehdr *ehdr, const Elf_Internal_Phdr *seg,
                              elf_segment_map *map, bool *phdrs_included);

// Plans OXOF's segments from IXOF's program headers and the output
// sections' load addresses, splitting a segment whose sections no longer fit.
bool rewrite_elf_program_header(xof *ixof, xof *oxof);

#endif
