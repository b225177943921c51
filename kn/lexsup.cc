// Interim option parser: only what start-up needs before the option table is
// built. Every other option ends the run with "not built yet".
#include "kn/lexsup.h"

#include "getopt.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/knver.h"
#include "kn/placeholders.h"
#include "libostra/xexit.h"

namespace {

enum option_values {
  OPTION_SYSROOT = 156,
  OPTION_NOINHIBIT_EXEC = 169,
  OPTION_VERSION = 193,
};

const ostra::option long_options[] = {
    {"sysroot=", 1, nullptr, OPTION_SYSROOT},
    {"output", 1, nullptr, 'o'},
    {"trace", 0, nullptr, 't'},
    {"version", 0, nullptr, OPTION_VERSION},
    {"noinhibit-exec", 0, nullptr, OPTION_NOINHIBIT_EXEC},
    {"noinhibit_exec", 0, nullptr, OPTION_NOINHIBIT_EXEC},
    {nullptr, 0, nullptr, 0},
};

// Input files wait here until the layout engine takes them.
void add_input_file(const char *) { lang_has_input_file = true; }

} // namespace

void parse_args(int argc, char **argv) {
  ostra::opterr = 0;
  for (;;) {
    int last_optind = ostra::optind;
    int optc = ostra::getopt_long_only(argc, argv, "-m:o:tvV", long_options, nullptr);
    switch (optc) {
    case -1:
      return;
    case 1:
      add_input_file(ostra::optarg);
      break;
    case 'm':
    case OPTION_SYSROOT:
      break; // both were dealt with at start-up
    case 'o':
      output_filename = ostra::optarg;
      break;
    case 't':
      trace_files = true;
      break;
    case 'v':
      knversion(0);
      version_printed = true;
      break;
    case 'V':
      knversion(1);
      version_printed = true;
      break;
    case OPTION_VERSION:
      knversion(2);
      xexit(0);
    case OPTION_NOINHIBIT_EXEC:
      force_make_executable = true;
      break;
    default:
      einfo("%P%F: internal error: option `%s' is not built yet\n", argv[last_optind]);
    }
  }
}
