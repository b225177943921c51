/*
 * Checks that lbasename points just past the last separator or leading drive prefix of its
 * argument, and that filename_cmp orders names with case folded and both slashes equal.
 */
#include "libostra/lbasename.h"

#include <gtest/gtest.h>

#include "libostra/filename_cmp.h"

namespace {

struct basename_case {
  const char *name, *base;
};

// A drive is one letter and a colon at the start, so c: is cut off while 1: and the a: in dir/a:b
// stay.
const basename_case basename_cases[] = {
    {"a\\b/c", "c"}, {"/usr/lib/", ""}, {"c:foo", "foo"},   {"Z:\\x\\y.o", "y.o"},
    {"1:x", "1:x"},  {"", ""},          {"plain", "plain"}, {"dir/a:b", "a:b"},
};

TEST(Lbasename, LastComponent) {
  for (const basename_case &k : basename_cases)
    EXPECT_STREQ(lbasename(k.name), k.base) << k.name;
}

TEST(Lbasename, ResultPointsIntoTheName) {
  const char *name = "x/y";
  EXPECT_EQ(lbasename(name), name + 2);
}

TEST(FilenameCmp, FoldsCaseAndSeparators) {
  EXPECT_EQ(filename_cmp("Foo/Bar", "foo\\bar"), 0);
  EXPECT_EQ(filename_cmp("A/B", "a\\b"), 0);
  EXPECT_LT(filename_cmp("a", "b"), 0);
  EXPECT_GT(filename_cmp("ab", "a"), 0);
  EXPECT_LT(filename_cmp("a", "ab"), 0);
  // '/' compares as '\' (0x5c), so it sorts after '[' (0x5b).
  EXPECT_GT(filename_cmp("/", "["), 0);
}

} // namespace
