// The option scanner: short options, clusters, long options with unique
// abbreviations, and permutation of non-options behind the options.
#include "getopt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostra {

// Points into the argv strings rather than at a copy, and is cleared as each scan begins.
char *optarg = nullptr;
// The next element to scan, kept between calls. Setting it to 0 makes the next call restart at 1
// and read the ordering prefix and the environment again.
int optind = 1;
int opterr = 1;
// The character behind an error return from a short option. For a long option outside -W it is the
// row's val, or 0 when the name was unknown or ambiguous.
int optopt = '?';

namespace {

// REQUIRE_ORDER stops at the first non-option, PERMUTE moves non-options behind the options, and
// RETURN_IN_ORDER hands each one back in optarg with the return value 1.
enum ordering_type { REQUIRE_ORDER = 0, PERMUTE = 1, RETURN_IN_ORDER = 2 };

// The rest of the current cluster of short options.
char *nextchar = nullptr;
ordering_type ordering = PERMUTE;
bool posixly_correct = false;
// The range of non-options skipped so far and not yet moved.
int first_nonopt = 1;
// One past the end of the range; equal to first_nonopt when nothing is waiting.
int last_nonopt = 1;
int __getopt_initialized = 0;

// strchr that never finds the terminator.
const char *my_index(const char *str, char chr) {
  for (; *str != '\0'; str++)
    if (*str == chr)
      return str;
  return nullptr;
}

// Swaps the skipped non-options [first_nonopt, last_nonopt) with the options
// [last_nonopt, optind) that followed them.
void exchange(char **argv) {
  // Works in place: each round swaps the shorter block with the far end of the longer, which
  // settles the shorter one. For x y -a -b -c the rounds give -b -c -a x y, then -a -c -b x y,
  // then -a -b -c x y.
  int bottom = first_nonopt;
  int middle = last_nonopt;
  int top = optind;
  while (top > middle && middle > bottom) {
    if (top - middle > middle - bottom) {
      int len = middle - bottom;
      for (int i = 0; i < len; i++) {
        char *tem = argv[bottom + i];
        argv[bottom + i] = argv[top - (middle - bottom) + i];
        argv[top - (middle - bottom) + i] = tem;
      }
      top -= len;
    } else {
      int len = top - middle;
      for (int i = 0; i < len; i++) {
        char *tem = argv[bottom + i];
        argv[bottom + i] = argv[middle + i];
        argv[middle + i] = tem;
      }
      bottom += len;
    }
  }
  // The range keeps its length but now ends at optind: [1, 3) with optind 4 becomes [2, 4).
  first_nonopt += optind - last_nonopt;
  last_nonopt = optind;
}

void _getopt_initialize(const char *optstring) {
  first_nonopt = last_nonopt = optind;
  nextchar = nullptr;
  posixly_correct = std::getenv("POSIXLY_CORRECT") != nullptr;
  // A prefix in the option string outranks POSIXLY_CORRECT, which decides only when there is none.
  if (optstring[0] == '-')
    ordering = RETURN_IN_ORDER;
  else if (optstring[0] == '+')
    ordering = REQUIRE_ORDER;
  else if (posixly_correct)
    ordering = REQUIRE_ORDER;
  else
    ordering = PERMUTE;
  __getopt_initialized = 1;
}

// A lone "-" counts as a non-option. optind must be below argc here.
bool is_nonoption(char **argv) { return argv[optind][0] != '-' || argv[optind][1] == '\0'; }

// Looks NAME (up to NAMEEND) up in LONGOPTS: an exact match wins, a unique
// prefix is taken, any second prefix makes the name ambiguous.
const option *find_long(const option *longopts, const char *name, const char *nameend, int *index,
                        bool *ambig) {
  const option *pfound = nullptr;
  size_t len = static_cast<size_t>(nameend - name);
  *ambig = false;
  int option_index = 0;
  for (const option *p = longopts; p->name != nullptr; p++, option_index++) {
    if (std::strncmp(p->name, name, len) != 0)
      continue;
    // An exact match wins even after several prefix matches, so ambig is cleared again: with rows
    // verbose, version and ver, the name ver picks the third.
    if (len == std::strlen(p->name)) {
      *index = option_index;
      *ambig = false;
      return p;
    }
    if (pfound == nullptr) {
      pfound = p;
      *index = option_index;
    } else {
      *ambig = true;
    }
  }
  // When ambig is set this is still the first match, so callers must test ambig first.
  return pfound;
}

const char *end_of_name(const char *name) {
  while (*name != '\0' && *name != '=')
    name++;
  return name;
}

// The end of a long option's word: its row's index, and its flag set or its value returned.
int long_option_found(const option *pfound, int indfound, int *longind) {
  // Leaves nextchar at the word's end, so the next call starts on a new element.
  nextchar += std::strlen(nextchar);
  if (longind != nullptr)
    *longind = indfound;
  if (pfound->flag != nullptr) {
    *pfound->flag = pfound->val;
    return 0;
  }
  return pfound->val;
}

// -W foo, read as the long option foo ("W;" in the option string).
int scan_w_option(int argc, char **argv, const char *optstring, const option *longopts,
                  int *longind, int c) {
  // In -Wfoo the word is the rest of this element, which optind has not passed yet; for a separate
  // word the caller has already stepped over -W.
  if (*nextchar != '\0') {
    optarg = nextchar;
    optind++;
  } else if (optind == argc) {
    if (opterr)
      std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
    optopt = c;
    return optstring[0] == ':' ? ':' : '?';
  } else {
    optarg = argv[optind++];
  }

  nextchar = optarg;
  const char *nameend = end_of_name(optarg);
  bool ambig = false;
  int indfound = 0;
  const option *pfound =
      longopts != nullptr ? find_long(longopts, nextchar, nameend, &indfound, &ambig) : nullptr;
  if (ambig) {
    // The word itself is named: the element after it may not exist.
    if (opterr)
      std::fprintf(stderr, "%s: option `-W %s' is ambiguous\n", argv[0], optarg);
    nextchar += std::strlen(nextchar);
    return '?';
  }
  // With no matching row the caller gets 'W' and finds the word in optarg.
  if (pfound == nullptr) {
    nextchar = nullptr;
    return 'W';
  }
  if (*nameend != '\0') {
    if (pfound->has_arg) {
      optarg = const_cast<char *>(nameend + 1);
    } else {
      if (opterr)
        std::fprintf(stderr, "%s: option `-W %s' doesn't allow an argument\n", argv[0],
                     pfound->name);
      nextchar += std::strlen(nextchar);
      return '?';
    }
  } else if (pfound->has_arg == required_argument) {
    // The argument is the element after the word: -W foo bar puts bar in optarg.
    if (optind < argc) {
      optarg = argv[optind++];
    } else {
      if (opterr)
        std::fprintf(stderr, "%s: option `%s' requires an argument\n", argv[0], argv[optind - 1]);
      nextchar += std::strlen(nextchar);
      return optstring[0] == ':' ? ':' : '?';
    }
  } else {
    // optarg still holds the option's own word and must not pass for its argument.
    optarg = nullptr;
  }
  return long_option_found(pfound, indfound, longind);
}

} // namespace

int _getopt_internal(int argc, char **argv, const char *optstring, const option *longopts,
                     int *longind, int long_only) {
  if (argc < 1)
    return -1;
  optarg = nullptr;

  if (optind == 0 || !__getopt_initialized) {
    if (optind == 0)
      optind = 1;
    _getopt_initialize(optstring);
  }
  // The ordering character is no option character.
  if (optstring[0] == '-' || optstring[0] == '+')
    optstring++;

  if (nextchar == nullptr || *nextchar == '\0') {
    // The caller may have moved optind back between calls; the range must not reach past it.
    if (last_nonopt > optind)
      last_nonopt = optind;
    if (first_nonopt > optind)
      first_nonopt = optind;

    if (ordering == PERMUTE) {
      // Options read since the last skip lie between last_nonopt and optind, so the waiting
      // non-options move behind them. With none waiting, a new range starts at optind.
      if (first_nonopt != last_nonopt && last_nonopt != optind)
        exchange(argv);
      else if (last_nonopt != optind)
        first_nonopt = optind;
      while (optind < argc && is_nonoption(argv))
        optind++;
      last_nonopt = optind;
    }

    if (optind != argc && std::strcmp(argv[optind], "--") == 0) {
      // "--" moves ahead of the skipped non-options like an option, and all that follows joins
      // their range: prog x -- y becomes prog -- x y, with optind finally 2.
      optind++;
      if (first_nonopt != last_nonopt && last_nonopt != optind)
        exchange(argv);
      else if (first_nonopt == last_nonopt)
        first_nonopt = optind;
      last_nonopt = argc;
      optind = argc;
    }

    if (optind >= argc) {
      // Leaves optind at the first non-option, so the caller finds the operands from there to
      // argc.
      if (first_nonopt != last_nonopt)
        optind = first_nonopt;
      return -1;
    }

    if (is_nonoption(argv)) {
      if (ordering == REQUIRE_ORDER)
        return -1;
      optarg = argv[optind++];
      return 1;
    }

    // The second dash is skipped only when long options are in use.
    nextchar = argv[optind] + 1 + (longopts != nullptr && argv[optind][1] == '-');
  }

  // Under long_only a single-dash word is tried as a long option if it has several characters or
  // its only one is no short option.
  if (longopts != nullptr && (argv[optind][1] == '-' ||
                              (long_only && (argv[optind][2] != '\0' ||
                                             my_index(optstring, argv[optind][1]) == nullptr)))) {
    const char *nameend = end_of_name(nextchar);
    bool ambig = false;
    int indfound = 0;
    const option *pfound = find_long(longopts, nextchar, nameend, &indfound, &ambig);

    if (ambig) {
      if (opterr)
        std::fprintf(stderr, "%s: option `%s' is ambiguous\n", argv[0], argv[optind]);
      nextchar += std::strlen(nextchar);
      optind++;
      optopt = 0;
      return '?';
    }

    if (pfound != nullptr) {
      // Advanced first, so that argv[optind] is a possible argument and argv[optind - 1] the
      // option's word.
      optind++;
      if (*nameend != '\0') {
        if (pfound->has_arg) {
          optarg = const_cast<char *>(nameend + 1);
        } else {
          if (opterr) {
            if (argv[optind - 1][1] == '-')
              std::fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", argv[0],
                           pfound->name);
            else
              std::fprintf(stderr, "%s: option `%c%s' doesn't allow an argument\n", argv[0],
                           argv[optind - 1][0], pfound->name);
          }
          nextchar += std::strlen(nextchar);
          optopt = pfound->val;
          return '?';
        }
      } else if (pfound->has_arg == required_argument) {
        if (optind < argc) {
          optarg = argv[optind++];
        } else {
          if (opterr)
            std::fprintf(stderr, "%s: option `%s' requires an argument\n", argv[0],
                         argv[optind - 1]);
          nextchar += std::strlen(nextchar);
          optopt = pfound->val;
          return optstring[0] == ':' ? ':' : '?';
        }
      }
      // An optional argument is taken only after '=', so without one optarg is still null here.
      return long_option_found(pfound, indfound, longind);
    }

    // With long_only, a single-dash word may still be a short option.
    if (!long_only || argv[optind][1] == '-' || my_index(optstring, *nextchar) == nullptr) {
      if (opterr) {
        if (argv[optind][1] == '-')
          std::fprintf(stderr, "%s: unrecognized option `--%s'\n", argv[0], nextchar);
        else
          std::fprintf(stderr, "%s: unrecognized option `%c%s'\n", argv[0], argv[optind][0],
                       nextchar);
      }
      nextchar = const_cast<char *>("");
      optind++;
      optopt = 0;
      return '?';
    }
  }

  // Short options.
  int c = static_cast<unsigned char>(*nextchar++);
  const char *temp = my_index(optstring, static_cast<char>(c));
  // The last character of a cluster finishes its element, so a separate argument is already at
  // argv[optind] below.
  if (*nextchar == '\0')
    optind++;

  // ':' is only a marker in the option string, so it is refused although my_index can find it.
  if (temp == nullptr || c == ':') {
    if (opterr) {
      if (posixly_correct)
        std::fprintf(stderr, "%s: illegal option -- %c\n", argv[0], c);
      else
        std::fprintf(stderr, "%s: invalid option -- %c\n", argv[0], c);
    }
    optopt = c;
    return '?';
  }

  if (temp[0] == 'W' && temp[1] == ';')
    return scan_w_option(argc, argv, optstring, longopts, longind, c);

  if (temp[1] == ':') {
    if (temp[2] == ':') {
      // An optional argument is only ever attached.
      if (*nextchar != '\0') {
        optarg = nextchar;
        optind++;
      } else {
        optarg = nullptr;
      }
    } else if (*nextchar != '\0') {
      optarg = nextchar;
      optind++;
    } else if (optind == argc) {
      if (opterr)
        std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
      optopt = c;
      // The ordering prefix is already skipped, so "+:a:" reports a missing argument as ':' too.
      c = optstring[0] == ':' ? ':' : '?';
    } else {
      optarg = argv[optind++];
    }
    // Without this the next call would read the attached argument as more options.
    nextchar = nullptr;
  }
  return c;
}

// Without a long option table, "--foo" is read as a cluster whose first character is '-'.
int getopt(int argc, char **argv, const char *optstring) {
  return _getopt_internal(argc, argv, optstring, nullptr, nullptr, 0);
}

} // namespace ostra
