// Relocations whose value is an expression: the symbol they name has type
// STT_RELC or STT_SRELC and its name is the expression in prefix notation.
#pragma once

#include "xof/elflink-final.h"

// Evaluates the expression at *CURSOR, advancing it past the expression. DOT
// is the address of the relocated field; ISYMBUF and LOCSYMCOUNT are INPUT's
// local symbols. INPUT and FINFO may be null for expressions that name
// nothing.
xof_boolean eval_symbol(xof_vma *result, const char **cursor, xof *input,
                        elf_final_link_info *finfo, xof_vma dot, Elf_Internal_Sym *isymbuf,
                        xof_size_type locsymcount, xof_boolean is_signed);

// NAME as an output section: its address, or for NAME = SECTION ".end"... the
// address just past it.
xof_boolean resolve_section(const char *name, asection *sections, xof_vma *result);

// NAME as a local symbol of INPUT, then as a defined global of the link.
xof_boolean resolve_symbol(const char *name, xof *input, elf_final_link_info *finfo,
                           xof_vma *result, Elf_Internal_Sym *isymbuf, xof_size_type locsymcount);

// Stores RELOCATION into the bit field that REL's addend describes.
xof_reloc_status_type xof_elf_perform_complex_relocation(xof *input, asection *input_section,
                                                         xof_byte *contents, Elf_Internal_Rela *rel,
                                                         xof_vma relocation);
