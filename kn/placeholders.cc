// Stand-ins for what later modules build. Two kinds:
//  - loud ones end the run with "... is not built yet";
//  - pass-through ones sit on the start-up path that every run takes (also
//    kn -v and kn without inputs); they do nothing or give the neutral answer
//    that the real operation gives when it has nothing to work on. No run with
//    an input gets past the loud lang_process, so none can produce output.
#include "kn/placeholders.h"

#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knmisc.h"
#include "libostra/xexit.h"

void kn_not_built(const char *what) {
  einfo("%P%F: internal error: %s is not built yet\n", what);
  xexit(1); // not reached: %F ends the run
}
