#include "libostra/xmalloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "libostra/xatexit.h"

namespace {

TEST(Xmalloc, ZeroSizesGiveAUsableByte) {
  char *p = static_cast<char *>(xmalloc(0));
  p[0] = 'x';
  free(p);
  unsigned char *z = static_cast<unsigned char *>(xcalloc(0, 8));
  EXPECT_EQ(z[0], 0);
  free(z);
  char *r = static_cast<char *>(xrealloc(nullptr, 0));
  r[0] = 'y';
  r = static_cast<char *>(xrealloc(r, 3));
  EXPECT_EQ(r[0], 'y');
  free(r);
}

TEST(Xmalloc, XcallocZeroesEveryElement) {
  auto *p = static_cast<uint64_t *>(xcalloc(100, sizeof(uint64_t)));
  for (int i = 0; i < 100; i++)
    EXPECT_EQ(p[i], 0u);
  free(p);
}

TEST(Xmalloc, XstrdupCopiesWithTerminator) {
  const char text[] = "a.out";
  char *copy = xstrdup(text);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, "a.out");
  free(copy);
}

void say_handler_ran() { fputs("[handler ran]", stderr); }

// Each allocator must end in the message, the exit handlers and status 1.
struct failing_call {
  const char *name;
  void (*call)();
  const char *size_text;
};

// The block is stored where the optimizer must keep it: an allocation whose
// result goes unused may be dropped, and with it the failure.
void *volatile kept_block;

constexpr size_t huge = SIZE_MAX / 2;
const failing_call failing_calls[] = {
    {"xmalloc", [] { kept_block = xmalloc(huge); }, "9223372036854775807"},
    {"xrealloc", [] { kept_block = xrealloc(nullptr, huge); }, "9223372036854775807"},
    {"xcalloc", [] { kept_block = xcalloc(huge, 4); }, "18446744073709551615"},
};

class OutOfMemory : public testing::TestWithParam<failing_call> {};

TEST_P(OutOfMemory, PrintsNamedMessageRunsHandlersAndExits1) {
  const failing_call &c = GetParam();
  std::string expected = std::string("\nkn: out of memory allocating ") + c.size_text +
                         " bytes after a total of [0-9]+ bytes\n\\[handler ran\\]";
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("kn");
        xatexit(say_handler_ran);
        c.call();
      },
      testing::ExitedWithCode(1), expected);
}

INSTANTIATE_TEST_SUITE_P(Allocators, OutOfMemory, testing::ValuesIn(failing_calls),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OutOfMemory, EmptyProgramNamePrintsNoColon) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("");
        xmalloc_failed(12);
      },
      testing::ExitedWithCode(1), "^\nout of memory allocating 12 bytes after a total of [0-9]+");
}

} // namespace
