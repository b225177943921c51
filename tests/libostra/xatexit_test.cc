#include "libostra/xatexit.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "libostra/xexit.h"

namespace {

std::string order;

template <int N> void record() {
  order += std::to_string(N) + " ";
  if (N == 0) // registered first, so it runs last
    fputs(order.c_str(), stderr);
}

template <int... N> bool register_all(std::integer_sequence<int, N...>) {
  return ((xatexit(record<N>) == 0) && ...);
}

TEST(Xatexit, ThirtyThreeHandlersSpanTwoBlocksAndRunNewestFirst) {
  std::string expected;
  for (int n = 32; n >= 0; n--)
    expected += std::to_string(n) + " ";
  EXPECT_EXIT(
      {
        if (!register_all(std::make_integer_sequence<int, 33>()))
          exit(9);
        xexit(4);
      },
      testing::ExitedWithCode(4), "^" + expected + "$");
}

TEST(Xatexit, FirstRegistrationInstallsTheCleanupHook) {
  EXPECT_EXIT(
      {
        bool before = _xexit_cleanup == nullptr;
        xatexit(record<0>);
        fprintf(stderr, "%d%d ", before, _xexit_cleanup == xatexit_cleanup);
        _xexit_cleanup();
        exit(0);
      },
      testing::ExitedWithCode(0), "^11 0 $");
}

TEST(Xexit, WithoutHandlersExitsWithTheStatus) {
  EXPECT_EXIT(xexit(3), testing::ExitedWithCode(3), "^$");
}

} // namespace
