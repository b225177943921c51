// The script scanner: conditions for each script language, the stack of open
// script files and strings, and the position that messages print for %S.
#ifndef KN_KNLEX_H
#define KN_KNLEX_H

#include <cstdio>

#include "xof/xof.h"

// The kind of input the next call of yyparse reads; the scanner returns its
// selector token first and then goes back to input_selected.
enum input_enum {
  input_selected,
  input_script,
  input_mri_script,
  input_version_script,
  input_dynamic_list,
  input_defsym
};

extern input_enum parser_input;
// Line number in the text being read.
extern unsigned int lineno;
// The --defsym text being parsed, and whether one is.
extern const char *lex_string;
extern xof_boolean parsing_defsym;
// True while a file that no target recognised is read as a script.
extern xof_boolean knfile_assumed_script;
// Brace depth inside a version node.
extern int vers_node_nesting;

int yylex(void);

// Each pushes the current condition and enters the named one.
void knlex_script(void);
void knlex_expression(void);
void knlex_both(void);
void knlex_defsym(void);
void knlex_mri_script(void);
void knlex_version_script(void);
void knlex_version_file(void);
// Returns to the condition on top of the stack.
void knlex_popstate(void);

// Makes an open script file, or a string, the text being read; the suspended
// text resumes when it ends.
void lex_push_file(FILE *file, const char *name);
void lex_redirect(const char *string);

// Drops every text still being read and every pushed condition, as if the outermost text
// had ended: for a caller that goes on after a fatal message stopped a parse.
void knlex_reset(void);

void lex_warn_invalid(const char *where, const char *text);

#endif
