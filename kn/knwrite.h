// The output writer: after layout, the statement tree becomes the link orders
// of the output sections, which the output target's final link then writes.
#ifndef KN_KNWRITE_H
#define KN_KNWRITE_H

#include "kn/knlang.h"

// Builds the link orders, splits output sections when asked, and runs the
// output target's final link; returns only when that link succeeded.
void knwrite(void);

// The visitor of every statement: appends the statement's link order, if any,
// to its output section.
void build_link_order(lang_statement_union *statement);

#endif
