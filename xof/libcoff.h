// What the core, the linker and the message printer use of PE/COFF: the PE
// vectors, the COMDAT query behind %A, the nearest-line slot and the linker
// entry points that handle stabs.
#ifndef KN_XOF_LIBCOFF_H
#define KN_XOF_LIBCOFF_H

#include "xof/xof.h"

struct xof_link_info;
struct coff_final_link_info;

extern const xof_target i386pei_vec;
extern const xof_target x86_64pei_vec;

// The COMDAT record the COFF reader attaches to a section.
struct coff_comdat_info {
  const char *name; // the COMDAT symbol's name
  long symbol;      // its index
};

// Null when the object is not COFF or the section carries no record.
coff_comdat_info *xof_coff_get_comdat_section(xof *abfd, asection *section);

xof_boolean coff_find_nearest_line(xof *abfd, asection *section, asymbol **symbols, xof_vma offset,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr);

// Per-file caches of the line readers, each starting null.
struct coff_tdata {
  void *line_info;
  void *dwarf2_find_line_info;
};

xof_boolean coff_link_add_symbols(xof *abfd, xof_link_info *info);
xof_boolean _xof_coff_link_input_xof(coff_final_link_info *finfo, xof *input_xof);
xof_boolean _xof_coff_final_link(xof *abfd, xof_link_info *info);

#endif
