// The two long-option entry points of the option scanner.
#include "getopt.h"

namespace ostra {

// Long options begin with "--".
int getopt_long(int argc, char **argv, const char *optstring, const option *longopts,
                int *longind) {
  return _getopt_internal(argc, argv, optstring, longopts, longind, 0);
}

// Long options may also begin with a single '-'.
int getopt_long_only(int argc, char **argv, const char *optstring, const option *longopts,
                     int *longind) {
  return _getopt_internal(argc, argv, optstring, longopts, longind, 1);
}

} // namespace ostra
