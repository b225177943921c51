#ifndef KN_KNMAIN_H
#define KN_KNMAIN_H

#include "xoflink.h"

extern char *program_name;
extern const char *output_filename;
extern const char *default_target;
extern xof_boolean demangling;
extern xof_boolean trace_files;
extern xof_boolean trace_file_tries;
extern xof_boolean version_printed;
extern xof_boolean force_make_executable;
extern int g_switch_value;
extern xof_boolean add_DT_NEEDED_for_dynamic;
extern xof_boolean add_DT_NEEDED_for_regular;
extern xof_boolean whole_archive;
extern int overflow_cutoff_limit;
extern const char *kn_sysroot;
extern char *kn_canon_sysroot;
extern int kn_canon_sysroot_len;
extern xof_link_info link_info;

// Runs the start-up and the link; ends the process through xexit.
[[noreturn]] void kn_main(int argc, char **argv);

// The end of a link: the exit status, closing the output, the .exe copy and
// the statistics; ends the process.
[[noreturn]] void finish_link(void);

// Ends a run whose product is the text on standard output (--help, --version):
// status 0, or a message and status 1 when that text could not all be written.
// Without the exit handlers, the process ends at once.
[[noreturn]] void exit_after_printing(bool exit_handlers);

// The exit handler: deletes a created output file unless the link succeeded.
void remove_output(void);

#endif
