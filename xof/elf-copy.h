// Copying the ELF data of one file, section or symbol to another: what the
// vectors' private-data slots do when an object is copied.
#ifndef KN_XOF_ELF_COPY_H
#define KN_XOF_ELF_COPY_H

#include "xof/elf-xof.h"

xof_boolean _xof_elf_copy_private_section_data(xof *ixof, asection *isec, xof *oxof,
                                               asection *osec);
xof_boolean _xof_elf_copy_private_symbol_data(xof *ixof, asymbol *isym, xof *oxof,
                                              asymbol *osym);
xof_boolean _xof_elf_copy_private_xof_data(xof *ixof, xof *oxof);
// Plans the output's segments from the input's program headers; a copy
// front end calls it before the output is laid out.
xof_boolean _xof_elf_copy_private_header_data(xof *ixof, xof *oxof);

#endif
