#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "xof/targets.h"
#include "xof/xof-queries.h"

namespace {

struct scan_case {
  const char *text;
  int base;
  xof_vma value;
  int consumed;
};

const scan_case scan_cases[] = {
    {"1234", 10, 1234, 4},
    {"0x1f+", 0, 0x1f, 4},
    {"017", 0, 017, 3},
    {"42abc", 0, 42, 2},
    {"ff", 16, 0xff, 2},
    {"0x10", 16, 0x10, 4},
    {"ffffffffffffffff", 16, UINT64_MAX, 16},
    {"8000000000000000", 16, UINT64_C(0x8000000000000000), 16},
    {"zz", 16, 0, 0},
};

class ScanVma : public ::testing::TestWithParam<scan_case> {};

TEST_P(ScanVma, ReadsTheNumberAndStopsAfterIt) {
  const scan_case &c = GetParam();
  const char *end = nullptr;
  EXPECT_EQ(xof_scan_vma(c.text, &end, c.base), c.value) << c.text;
  EXPECT_EQ(end - c.text, c.consumed) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, ScanVma, ::testing::ValuesIn(scan_cases),
                         [](const auto &info) { return std::to_string(info.index); });

TEST(SignExtendVma, PeTargetsExtendOthersAreUnknown) {
  xof object{};
  object.xvec = &i386pei_vec;
  EXPECT_EQ(xof_get_sign_extend_vma(&object), 1);
  object.xvec = &x86_64pei_vec;
  EXPECT_EQ(xof_get_sign_extend_vma(&object), 1);
  object.xvec = &binary_vec;
  EXPECT_EQ(xof_get_sign_extend_vma(&object), -1);
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
}

TEST(RelocationQueries, OnlyObjectsHaveRelocations) {
  xof object{};
  object.xvec = &binary_vec;
  object.format = xof_archive;
  EXPECT_EQ(xof_get_reloc_upper_bound(&object, nullptr), -1);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_EQ(xof_canonicalize_reloc(&object, nullptr, nullptr, nullptr), -1);

  object.format = xof_object;
  EXPECT_EQ(xof_get_reloc_upper_bound(&object, nullptr), static_cast<long>(sizeof(arelent *)));
  arelent *relocs[1] = {reinterpret_cast<arelent *>(1)};
  EXPECT_EQ(xof_canonicalize_reloc(&object, nullptr, relocs, nullptr), 0);
  EXPECT_EQ(relocs[0], nullptr);
}

} // namespace
