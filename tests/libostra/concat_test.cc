/*
 * Checks the concat routines, whose argument lists end with a null pointer, both where they return
 * text that the caller must free and where they write into a buffer the caller supplies.
 */
#include "libostra/concat.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(Concat, JoinsTextsAndEmptyListGivesEmptyText) {
  char *empty = concat(nullptr);
  EXPECT_STREQ(empty, "");
  free(empty);
  char *joined = concat("lib", "", "c", ".a", nullptr);
  EXPECT_STREQ(joined, "libc.a");
  free(joined);
  EXPECT_EQ(concat_length("ab", "cde", nullptr), 5u);
}

TEST(Concat, ReconcatMayReuseTheOldTextAsAnArgument) {
  char *old = concat("ab", nullptr);
  // old is both the text to release and the first argument, so reconcat must read it before
  // freeing it.
  char *joined = reconcat(old, old, "x", nullptr);
  EXPECT_STREQ(joined, "abx");
  free(joined); // the old text was freed by reconcat: ASan would report a leak otherwise
  char *fresh = reconcat(nullptr, "y", nullptr);
  EXPECT_STREQ(fresh, "y");
  free(fresh);
}

TEST(Concat, CopyRoutinesTerminateTheDestination) {
  char buf[16];
  memset(buf, 'z', sizeof buf);
  EXPECT_EQ(concat_copy(buf, "ab", "c", nullptr), buf);
  EXPECT_STREQ(buf, "abc");
  // concat_copy2 takes no destination argument and writes through this global.
  libostra_concat_ptr = buf;
  EXPECT_EQ(concat_copy2("d", "ef", nullptr), buf);
  EXPECT_STREQ(buf, "def");
}

} // namespace
