/*
 * Runs ostra::fnmatch over tables of pattern, string and flags, grouped by the feature they
 * exercise. One parameterised test serves all the groups, so a new case needs just a row. Many
 * rows come in pairs that differ in one flag or one character, which shows exactly where a rule
 * starts to apply.
 */
#include "fnmatch.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using ostra::FNM_DIR_PREFIX;
using ostra::FNM_IGNORE_CASE;
using ostra::FNM_NOESCAPE;
using ostra::FNM_NOMATCH;
using ostra::FNM_PATHNAME;
using ostra::FNM_PERIOD;
using ostra::fnmatch;

// Patterns are C++ literals, so a doubled backslash in a row is a single one in the pattern.
struct match_case {
  const char *pattern;
  const char *string;
  int flags;
  bool matches;
};

// Flags are printed in decimal, as one combined number.
void PrintTo(const match_case &c, std::ostream *os) {
  *os << "'" << c.pattern << "' '" << c.string << "' flags " << c.flags;
}

class Fnmatch : public testing::TestWithParam<match_case> {};

TEST_P(Fnmatch, Matches) {
  const match_case &c = GetParam();
  // A mismatch must return exactly FNM_NOMATCH. Any other non-zero value fails the row.
  EXPECT_EQ(fnmatch(c.pattern, c.string, c.flags), c.matches ? 0 : FNM_NOMATCH);
}

INSTANTIATE_TEST_SUITE_P(
    Plain, Fnmatch,
    testing::Values(match_case{"", "", 0, true}, match_case{"", "a", 0, false},
                    match_case{"abc", "abc", 0, true}, match_case{"abc", "abd", 0, false},
                    match_case{"abc", "ab", 0, false}, match_case{"ab", "abc", 0, false},
                    match_case{"?", "", 0, false}, match_case{"a?c", "abc", 0, true},
                    match_case{"*", "", 0, true}, match_case{"*.o", "foo.o", 0, true},
                    match_case{"*.o", ".o", 0, true}, match_case{"*.o", "dir/x.o", 0, true},
                    match_case{"*.o", "foo.c", 0, false}, match_case{"*.o", "x.o.c", 0, false},
                    match_case{"*?", "", 0, false}, match_case{"*?", "a", 0, true},
                    match_case{"*??c", "abc", 0, true}, match_case{"*???c", "abc", 0, false},
                    match_case{"**x", "x", 0, true}, match_case{"**x", "yx", 0, true},
                    match_case{"*x", "yx", 0, true}, match_case{"a*b*c", "aXbYbZc", 0, true},
                    match_case{"a*b*c", "aXbYbZ", 0, false},
                    match_case{".text.[a-c]*", ".text.b42", 0, true},
                    match_case{".text.[a-c]*", ".text.d42", 0, false},
                    match_case{"*[0-9]", "abc7", 0, true}, match_case{"*[0-9]", "abc", 0, false},
                    match_case{"*\\*", "ab*", 0, true}, match_case{"*\\*", "ab", 0, false}));

// A bracket that comes first in a set, or right after its "!", is a member and does not close it.
// In [a-c]] the set ends at the first bracket, and the second must match literally. An escaped
// dash is a plain character, so [a\-z] holds three characters and rejects m, but [a-\z] is still a
// range and accepts it. A set that is never closed matches nothing, not even its own text.
INSTANTIATE_TEST_SUITE_P(
    Sets, Fnmatch,
    testing::Values(match_case{"lib[cm].a", "libc.a", 0, true},
                    match_case{"lib[cm].a", "libm.a", 0, true},
                    match_case{"lib[cm].a", "libx.a", 0, false},
                    match_case{"lib[!c].a", "libm.a", 0, true},
                    match_case{"lib[!c].a", "libc.a", 0, false},
                    match_case{"lib[^c].a", "libc.a", 0, false}, match_case{"[]]", "]", 0, true},
                    match_case{"[]a]", "a", 0, true}, match_case{"[!]]", "]", 0, false},
                    match_case{"[!]]", "a", 0, true}, match_case{"[a-]", "-", 0, true},
                    match_case{"[a-]", "b", 0, false}, match_case{"[a-c]]", "b]", 0, true},
                    match_case{"[\\]]", "]", 0, true}, match_case{"[a\\-z]", "-", 0, true},
                    match_case{"[a\\-z]", "m", 0, false}, match_case{"[a-\\z]", "m", 0, true},
                    match_case{"[", "", 0, false}, match_case{"x[ab", "xa", 0, false},
                    match_case{"x[ab", "x[ab", 0, false}, match_case{"x[a\\", "xa", 0, false},
                    match_case{"x[a-", "xa", 0, false}, match_case{"[\x80-\xff]", "\xe9", 0, true},
                    match_case{"[a-z]", "\xe9", 0, false}, match_case{"[ab]", "", 0, false}));

// A lone backslash at the end matches nothing unless FNM_NOESCAPE makes it ordinary. That flag
// also changes where a set ends: [\]] becomes a set holding just a backslash, followed by a
// literal bracket.
INSTANTIATE_TEST_SUITE_P(
    Escapes, Fnmatch,
    testing::Values(match_case{"a\\*", "a*", 0, true}, match_case{"a\\*", "ab", 0, false},
                    match_case{"a\\*", "a\\*", 0, false}, match_case{"a\\*", "a\\b", 0, false},
                    match_case{"\\a", "a", 0, true}, match_case{"a\\", "a", 0, false},
                    match_case{"a\\", "a\\", 0, false},
                    match_case{"a\\*", "a\\b", FNM_NOESCAPE, true},
                    match_case{"a\\*", "a*", FNM_NOESCAPE, false},
                    match_case{"a\\", "a\\", FNM_NOESCAPE, true},
                    match_case{"[\\]]", "\\]", FNM_NOESCAPE, true},
                    match_case{"[\\]]", "]", FNM_NOESCAPE, false}));

// With FNM_PATHNAME a slash must be matched by a literal slash. A set that contains one fails
// altogether, so a[x/]b rejects even axb, although x is listed first.
INSTANTIATE_TEST_SUITE_P(
    Pathname, Fnmatch,
    testing::Values(
        match_case{"a?b", "a/b", 0, true}, match_case{"a?b", "a/b", FNM_PATHNAME, false},
        match_case{"a/b", "a/b", FNM_PATHNAME, true}, match_case{"a[/x]b", "a/b", 0, true},
        match_case{"a[x/]b", "axb", FNM_PATHNAME, false}, match_case{"a[x/]b", "axb", 0, true},
        match_case{"*?b", "/xb", FNM_PATHNAME, false}, match_case{"*?b", "/xb", 0, true},
        match_case{"a*/b", "ax/b", FNM_PATHNAME, true},
        // A '*' that ends the pattern takes the rest of the string, '/' included.
        match_case{"a*", "a/b/c", FNM_PATHNAME, true}));

// A leading dot must be matched by a literal dot, not by a star, question mark or set. A dot after
// a slash counts as leading only when FNM_PATHNAME is set as well.
INSTANTIATE_TEST_SUITE_P(
    Period, Fnmatch,
    testing::Values(match_case{"*", ".x", FNM_PERIOD, false}, match_case{"*", ".x", 0, true},
                    match_case{"?x", ".x", FNM_PERIOD, false},
                    match_case{"[.]x", ".x", FNM_PERIOD, false},
                    match_case{".*", ".x", FNM_PERIOD, true},
                    match_case{"x*", "x.y", FNM_PERIOD, true},
                    match_case{"a/*", "a/.x", FNM_PERIOD, true},
                    match_case{"a/*", "a/.x", FNM_PERIOD | FNM_PATHNAME, false},
                    match_case{"a/?x", "a/.x", FNM_PERIOD | FNM_PATHNAME, false},
                    match_case{"a/.x", "a/.x", FNM_PERIOD | FNM_PATHNAME, true}));

// FNM_DIR_PREFIX accepts a match that stops at a slash in the string, so usr matches usr/lib but
// not usrlib. Case is folded on both sides, including range ends and escaped letters, but the
// bytes 0xc9 and 0xe9 are not treated as a pair.
INSTANTIATE_TEST_SUITE_P(DirPrefixAndCase, Fnmatch,
                         testing::Values(match_case{"usr", "usr/lib", FNM_DIR_PREFIX, true},
                                         match_case{"usr", "usr/lib", 0, false},
                                         match_case{"usr", "usrlib", FNM_DIR_PREFIX, false},
                                         match_case{"u*r", "usr/lib", FNM_DIR_PREFIX, true},
                                         match_case{"*.TXT", "a.txt", FNM_IGNORE_CASE, true},
                                         match_case{"*.TXT", "a.txt", 0, false},
                                         match_case{"*.txt", "A.TXT", FNM_IGNORE_CASE, true},
                                         match_case{"[A-C]x", "bX", FNM_IGNORE_CASE, true},
                                         match_case{"[A-C]x", "bX", 0, false},
                                         match_case{"\\A", "a", FNM_IGNORE_CASE, true},
                                         match_case{"\xc9", "\xe9", FNM_IGNORE_CASE, false}));

} // namespace
