// Stand-ins for what the option parser and the emulations call in modules that
// are not built yet; each ends the run with "... is not built yet".
#include "kn/lexsup-placeholders.h"

// ---- Layout

sort_type sort_section = none;
