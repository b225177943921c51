#ifndef KN_LEXSUP_PLACEHOLDERS_H
#define KN_LEXSUP_PLACEHOLDERS_H

// Interfaces that the option parser and the emulations call but that later
// modules build (the layout engine, expressions, the file search, parts of the
// object-file library), in addition to those of kn/placeholders.h. Their
// stand-ins are in kn/lexsup-placeholders.cc. When a module lands, its
// declarations here and its stand-ins there are deleted in favour of the
// module's own header.

#include <cstdio>

#include "kn/knexp.h"
#include "kn/knlang-vers.h" // the dynamic-list builders (the real module)
#include "kn/knlang.h"
#include "kn/placeholders.h"
#include "xof/xof.h"
#include "xoflink.h"

// --sort-section.
extern sort_type sort_section;

// File search and input files (the real modules).
#include "kn/knfile.h"
#include "kn/knlang-layout.h"

#endif
