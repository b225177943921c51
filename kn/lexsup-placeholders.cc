// Stand-ins for what the option parser and the emulations call in modules that
// are not built yet; each ends the run with "... is not built yet".
#include "kn/lexsup-placeholders.h"

#include <cstdlib>

#include "xof/libaout.h"

// ---- Layout

sort_type sort_section = none;

// ---- Object-file library

xof_boolean xof_i386linux_size_dynamic_sections(xof *, xof_link_info *) {
  kn_not_built("the a.out dynamic sections (xof_i386linux_size_dynamic_sections)");
}
