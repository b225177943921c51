#ifndef OSTRA_GETOPT_H
#define OSTRA_GETOPT_H

// Option scanner with long options. It lives in namespace ostra so that our
// scanner, not the C library's, is the one that runs.

namespace ostra {

// One row of a long-option table; the table ends with a row whose name is null.
struct option {
  const char *name;
  int has_arg; // no_argument, required_argument or optional_argument
  int *flag;   // when set, a match stores val there and the scanner returns 0
  int val;
};

enum { no_argument = 0, required_argument = 1, optional_argument = 2 };

// Argument of the option just returned (or the non-option in return-in-order mode).
extern char *optarg;
// Index of the next element to scan; 0 makes the next call start afresh.
extern int optind;
// When non-zero, the scanner prints its errors on standard error.
extern int opterr;
// The option character (or long option value) behind the last error.
extern int optopt;

// The scanner permutes argv so that non-options end up behind the options.
int getopt(int argc, char **argv, const char *optstring);
int getopt_long(int argc, char **argv, const char *optstring, const struct option *longopts,
                int *longind);
int getopt_long_only(int argc, char **argv, const char *optstring, const struct option *longopts,
                     int *longind);
int _getopt_internal(int argc, char **argv, const char *optstring, const struct option *longopts,
                     int *longind, int long_only);

} // namespace ostra

#endif
