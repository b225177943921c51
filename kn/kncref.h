// The cross-reference table: which input objects define, make common or
// refer to each symbol, printed for --cref and checked against NOCROSSREFS.
#ifndef KN_KNCREF_H
#define KN_KNCREF_H

#include <cstdio>

#include "xoflink.h"

// The actions of the notice callback around an as-needed shared library.
enum notice_asneeded_action {
  notice_as_needed = 0,  // the library is about to be loaded: save the table
  notice_not_needed = 1, // it was not needed: put the saved table back
  notice_needed = 2,     // it was needed: drop the saved copy
};

// Records that `object` defines (any section), makes common or refers to
// (undefined section) `name`.
void add_cref(const char *name, xof *object, asection *section, xof_vma value);

// Saves, restores or drops the table around an as-needed library; FALSE for
// an unknown action or when the copy cannot be made.
xof_boolean handle_asneeded_cref(xof *object, int action);

// Prints the table.
void output_cref(FILE *fp);

// Reports every relocation that crosses between output sections of one
// NOCROSSREFS list.
void check_nocrossrefs(void);

#endif
