// Stand-ins for what the option parser and the emulations call in modules that
// are not built yet. Loud ones end the run with "... is not built yet". Two
// sit on the path that every run takes before the layout driver and give the
// answer the real operation gives with nothing to work on: the output
// architecture set before parsing, and the input files named on the command
// line (counted, so that the run goes on to the loud layout driver).
#include "kn/lexsup-placeholders.h"

#include <cstdlib>

#include "xof/libaout.h"

// ---- Layout

void add_excluded_libs(const char *) { kn_not_built("excluded libraries (add_excluded_libs)"); }

sort_type sort_section = none;

// ---- File search

FILE *previous_script_handle = nullptr;

// ---- Object-file library

xof_boolean xof_i386linux_size_dynamic_sections(xof *, xof_link_info *) {
  kn_not_built("the a.out dynamic sections (xof_i386linux_size_dynamic_sections)");
}
