// File search: the library directories, the opening of script files, and the
// search for input files.
#ifndef KN_KNFILE_H
#define KN_KNFILE_H

#include <cstdio>

#include "xof/xof.h"

struct lang_input_statement_type;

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
// Opens a file an INCLUDE names. It is part of the script that names it, which
// stays the script in use: --verbose shows that one and an INSERT in it puts
// back the state from before it.
void knfile_open_included_file(const char *name);
// The name under which a script file that is the file NAME was read, or null
// when no script read so far is that file.
const char *knfile_script_read_as(const char *name);

// ---- Input files (knfile.cc)

// The library-name variants tried for -l, in the order added (-A).
struct search_arch_type {
  char *name;
  search_arch_type *next;
};

extern search_arch_type *search_arch_head;

// The stream and name of the most recently opened command file, and the
// handle that was current before it (an INSERT script puts that one back).
extern FILE *saved_script_handle;
extern FILE *previous_script_handle;
extern const char *knfile_input_filename;

void knfile_add_arch(const char *name);
xof_boolean is_sysrooted_pathname(const char *name, xof_boolean notsame);
// One candidate file for the statement; whether the search ends with it.
xof_boolean knfile_try_open_xof(const char *attempt, lang_input_statement_type *entry);
// The library directories; whether a file was found.
xof_boolean knfile_open_file_search(const char *arch, lang_input_statement_type *entry,
                                    const char *lib, const char *suffix);
// Opens the file of an input statement unless it is open already.
void knfile_open_file(lang_input_statement_type *entry);
// The first file the search for a statement in the library directories would
// open, found without opening anything (a heap string), or null.
char *knfile_first_candidate(const lang_input_statement_type *entry);

#endif
