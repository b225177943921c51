// File search: the library directories and the opening of script files.
#ifndef KN_KNFILE_H
#define KN_KNFILE_H

#include "xof/xof.h"

struct search_dirs_type {
  search_dirs_type *next;
  const char *name;
  xof_boolean cmdline;   // given on the command line
  xof_boolean sysrooted; // the directory lies under the sysroot
};

// The library directories in search order.
extern search_dirs_type *search_head;

// The output architecture and machine, and the last name that set them.
extern xof_architecture knfile_output_architecture;
extern unsigned long knfile_output_machine;
extern const char *knfile_output_machine_name;

void knfile_add_library_path(const char *name, xof_boolean cmdline);
// OUTPUT_ARCH and the emulations: the output architecture, or DEFARCH when
// the name is unknown.
void knfile_set_output_arch(const char *name, xof_architecture defarch);
// Open a script file and make it the text the scanner reads; the default
// variant looks only in the built-in scripts directory.
void knfile_open_command_file(const char *name);
void knfile_open_default_command_file(const char *name);

#endif
