// The script grammar: one parser for command scripts, version scripts, dynamic
// lists and --defsym texts; the scanner's first token picks the language.
#ifndef KN_KNGRAM_H
#define KN_KNGRAM_H

#include "xof/xof.h"

union etree_type;

// The qualifiers of one PHDRS entry.
struct phdr_info {
  xof_boolean filehdr;
  xof_boolean phdrs;
  etree_type *at;
  etree_type *flags;
};

// Reads tokens until the end of the outermost text; every syntax error is fatal.
int yyparse(void);
void yyerror(const char *message);
// Forgets the names of the blocks being read, as after a finished parse: for a caller that
// goes on after a fatal message stopped one.
void kngram_reset(void);

// Set while the inside of KEEP ( ... ) is read.
extern xof_boolean kngram_had_keep;
// The language of the extern block being read in a version node; null for C.
extern const char *kngram_vers_current_lang;

#endif
