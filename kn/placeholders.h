// Interfaces of linker modules and library operations that are not built yet.
// Each declaration moves to its module's header when the module lands, and its
// stand-in in placeholders.cc is deleted then.
#ifndef KN_PLACEHOLDERS_H
#define KN_PLACEHOLDERS_H

#include <cstdio>

#include "xoflink.h"

// Ends the run: "<program>: internal error: WHAT is not built yet", status 1.
[[noreturn]] void kn_not_built(const char *what);

// Layout engine: the statement tree is the real module.
#include "kn/knlang.h"
extern xof_boolean delete_output_file_on_failure;
void lang_process(void);
void lang_finish(void);
void lang_map(void);

// Emulation dispatch (the real module).
#include "kn/knemul.h"

// File search and script files.
extern FILE *saved_script_handle;
extern const char *knfile_input_filename;
void knfile_add_arch(const char *name);
void knfile_open_command_file(const char *name);
void knfile_open_default_command_file(const char *name);

// Script scanner and grammar.
enum input_enum {
  input_selected,
  input_script,
  input_mri_script,
  input_version_script,
  input_dynamic_list,
  input_defsym
};
extern input_enum parser_input;
extern unsigned int lineno;
extern const char *lex_string;
extern xof_boolean parsing_defsym;
void lex_redirect(const char *string);
int yyparse(void);

// Output writer and cross references.
void knwrite(void);
void output_cref(FILE *fp);
void check_nocrossrefs(void);

#endif
