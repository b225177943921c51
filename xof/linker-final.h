// Link orders (the pieces of an output section's contents that the output
// writer describes after layout) and the generic final link that walks them.
#pragma once

#include "xof/reloc.h"

enum xof_link_order_type : unsigned short {
  xof_undefined_link_order = 0,
  xof_indirect_link_order = 1,
  xof_data_link_order = 2,
  xof_section_reloc_link_order = 3,
  xof_symbol_reloc_link_order = 4,
};

// A relocation that the script asks to be emitted.
struct xof_link_order_reloc {
  xof_reloc_code_real_type reloc;
  union {
    asection *section;
    const char *name;
  } u;
  xof_vma addend;
};

struct xof_link_order {
  xof_link_order *next;
  xof_link_order_type type;
  // Nonzero for a data order the linker made to fill a gap that an alignment or
  // a move of the location counter left: it holds nothing of an input or a script.
  unsigned short linker_pad;
  // A data order's pattern length, kept beside the type rather than with its
  // pattern so that the record has no holes: large links make one per input.
  unsigned int data_size;
  // In target bytes from the start of the output section.
  xof_vma offset;
  xof_size_type size;
  union {
    struct {
      asection *section;
    } indirect;
    struct {
      xof_byte *contents; // data_size bytes, repeated over the order
    } data;
    struct {
      xof_link_order_reloc *p;
    } reloc;
  } u;
};
static_assert(sizeof(void *) != 8 || sizeof(xof_link_order) == 40, "a link order has no holes");

// What the global-symbol writer needs while it walks the link hash table.
struct generic_write_global_symbol_info {
  xof_link_info *info;
  xof *output_xof;
  xof_size_type *psymalloc;
};

xof_link_order *xof_new_link_order(xof *axof, asection *section);
// As xof_new_link_order, in room the caller provides, which must outlive the output's
// writing; the order is cleared first.
xof_link_order *xof_append_link_order(asection *section, xof_link_order *order);
unsigned int _xof_count_link_order_relocs(xof_link_order *link_order);
xof_boolean _xof_default_link_order(xof *axof, xof_link_info *info, asection *sec,
                                    xof_link_order *link_order);
xof_boolean default_indirect_link_order(xof *output_xof, xof_link_info *info,
                                        asection *output_section, xof_link_order *link_order,
                                        xof_boolean generic_linker);
xof_boolean _xof_generic_reloc_link_order(xof *axof, xof_link_info *info, asection *sec,
                                          xof_link_order *link_order);
xof_boolean _xof_generic_final_link(xof *axof, xof_link_info *info);
xof_boolean _xof_generic_link_output_symbols(xof *output_xof, xof *input_xof, xof_link_info *info,
                                             xof_size_type *psymalloc);
xof_boolean _xof_generic_link_write_global_symbol(xof_link_hash_entry *entry, void *data);
