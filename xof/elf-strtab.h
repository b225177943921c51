// The ELF string-table builder: shared strings with reference counts, laid
// out with tail merging (a string that ends another takes no bytes of its
// own). `.shstrtab` of an output and the `.dynstr` of a link are built with it.
#pragma once

#include "xof/xof.h"

struct elf_strtab_hash_entry {
  xof_hash_entry root;
  // Collecting: length + 1. Finalized: > 0 bytes owned, < 0 a tail of
  // another string (minus its length + 1), 0 dead.
  int len;
  unsigned int refcount;
  union {
    // The slot while collecting, the byte offset once finalized.
    xof_size_type index;
    // While finalizing only: the string a tail lies in.
    elf_strtab_hash_entry *suffix;
  } u;
};

struct elf_strtab_hash {
  xof_hash_table table;
  xof_size_type size;     // slots in use, slot 0 included
  xof_size_type alloced;  // slots in `array`
  xof_size_type sec_size; // 0 while collecting
  elf_strtab_hash_entry **array;
};

elf_strtab_hash *_xof_elf_strtab_init();
void _xof_elf_strtab_free(elf_strtab_hash *tab);
// The string's index (0 for ""), or all ones when memory runs out.
xof_size_type _xof_elf_strtab_add(elf_strtab_hash *tab, const char *str, xof_boolean copy);
void _xof_elf_strtab_addref(elf_strtab_hash *tab, xof_size_type idx);
void _xof_elf_strtab_delref(elf_strtab_hash *tab, xof_size_type idx);
void _xof_elf_strtab_clear_all_refs(elf_strtab_hash *tab);
// Before finalize: slots in use; after it: the section's byte size.
xof_size_type _xof_elf_strtab_size(elf_strtab_hash *tab);
void _xof_elf_strtab_finalize(elf_strtab_hash *tab);
// Finalize's work; without MERGE_TAILS it is what finalize falls back to
// when there is no memory for sorting: every live string keeps its own bytes.
void elf_strtab_layout(elf_strtab_hash *tab, bool merge_tails);
// The byte offset of a string; uses up one reference.
xof_size_type _xof_elf_strtab_offset(elf_strtab_hash *tab, xof_size_type idx);
// Writes the finished section at the file's current position.
xof_boolean _xof_elf_strtab_emit(xof *abfd, elf_strtab_hash *tab);
