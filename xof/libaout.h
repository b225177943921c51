// What the core and the a.out emulation use of a.out: the i386 Linux vector,
// the symbol-information slot and the dynamic sizing of the Linux fixups.
// The memory-image vectors are declared here too, for the target list.
#ifndef KN_XOF_LIBAOUT_H
#define KN_XOF_LIBAOUT_H

#include "xof/xof.h"

struct xof_link_info;

extern const xof_target i386linux_vec;

void aout_32_get_symbol_info(xof *abfd, asymbol *symbol, symbol_info *ret);

// TRUE at once for an output that is not i386 Linux a.out; FALSE only when
// allocating the ".linux-dynamic" contents fails.
xof_boolean xof_i386linux_size_dynamic_sections(xof *output_xof, xof_link_info *info);

// Memory-image formats.
extern const xof_target srec_vec;
extern const xof_target symbolsrec_vec;
extern const xof_target verilog_vec;
extern const xof_target tekhex_vec;
extern const xof_target binary_vec;
extern const xof_target ihex_vec;

#endif
