// Generic symbol operations: empty symbols, the output symbol table, local
// labels, minisymbols, the one-letter symbol classes and symbol printing.
#pragma once

#include "xof/xof.h"

// What xof_symbol_info reports; the stab fields belong to the formats that have them.
struct symbol_info {
  xof_vma value;
  char type;
  const char *name;
  unsigned char stab_type;
  char stab_other;
  short stab_desc;
  const char *stab_name;
};

// One entry of the stabs line index, sorted by cmpindexentry.
struct indexentry {
  xof_vma val;
  xof_byte *stab;
  xof_byte *str;
  char *directory_name;
  char *file_name;
  char *function_name;
};

asymbol *_xof_generic_make_empty_symbol(xof *abfd);
xof_boolean xof_set_symtab(xof *abfd, asymbol **location, unsigned int symcount);
xof_boolean xof_is_local_label(xof *abfd, asymbol *sym);
long _xof_generic_read_minisymbols(xof *abfd, xof_boolean dynamic, void **minisymsp,
                                   unsigned int *sizep);
asymbol *_xof_generic_minisymbol_to_symbol(xof *abfd, xof_boolean dynamic, const void *minisym,
                                           asymbol *sym);
int xof_decode_symclass(asymbol *symbol);
xof_boolean xof_is_undefined_symclass(int symclass);
void xof_symbol_info(asymbol *symbol, symbol_info *ret);
void xof_print_symbol_vandf(xof *abfd, void *file, asymbol *symbol);
int cmpindexentry(const void *a, const void *b);
