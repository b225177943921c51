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
#include "kn/knlang-layout.h" // the layout driver (the real module)
#include "kn/knlang.h"

// Emulation dispatch (the real module).
#include "kn/knemul.h"

// File search and script files (the real module).
#include "kn/knfile.h"

// Script scanner and grammar (the real modules).
#include "kn/kngram.h"
#include "kn/knlex.h"

// Output writer and cross references (the real modules).
#include "kn/kncref.h"
#include "kn/knwrite.h"

#endif
