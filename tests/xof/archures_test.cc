/*
 * Checks how machine names and architecture and machine numbers are turned into architecture
 * records, and how two records are reconciled. Scanning and lookup hand out pointers to shared
 * records, so the compatibility tests compare addresses as well as using names to find their
 * inputs. Further tests set the record on an object, including a failing request, and list the
 * names the library knows.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/xof/xof_test_support.h"

namespace {

struct ScanCase {
  const char *text;
  const char *printable; // null: no record accepts the text
};

const ScanCase kScan[] = {
    {"i386", "i386"},
    {"I386", "i386"},
    {"i386:x86-64", "i386:x86-64"},
    {"i386x86-64", "i386:x86-64"},
    {"I386:X86-64", "i386:x86-64"},
    {"i386:intel", "i386:intel"},
    {"i386:x86-64:intel", "i386:x86-64:intel"},
    {"i8086", "i8086"},
    {"l1om", "l1om"},
    {"l1om:intel", "l1om:intel"},
    // A default record accepts any prefix of its name.
    {"i3", "i386"},
    {"i386:", "i386"},
    {"", "i386"},
    {"x86-64", nullptr},
    {"i386:68000", nullptr},
    {"sparc", nullptr},
};

class ArchScan : public testing::TestWithParam<ScanCase> {};

TEST_P(ArchScan, FirstAcceptingRecord) {
  const xof_arch_info *ap = xof_scan_arch(GetParam().text);
  // The message reads through ap, but gtest evaluates it only when the check fails, which is when
  // ap is not null.
  if (GetParam().printable == nullptr)
    EXPECT_EQ(ap, nullptr) << ap->printable_name;
  else
    ASSERT_NE(ap, nullptr) << GetParam().text;
  if (ap != nullptr && GetParam().printable != nullptr)
    EXPECT_STREQ(ap->printable_name, GetParam().printable);
}

INSTANTIATE_TEST_SUITE_P(Names, ArchScan, testing::ValuesIn(kScan));

TEST(ArchLookup, MachinesAndDefaults) {
  struct Case {
    xof_architecture arch;
    unsigned long mach;
    const char *printable;
  };
  // Machine 0 selects the default record of an architecture. Both numbers have to match: MACH_L1OM
  // under i386 finds nothing, just like sparc, and the printable name falls back to "UNKNOWN!".
  const Case cases[] = {
      {xof_arch_i386, 0, "i386"},
      {xof_arch_i386, MACH_X86_64, "i386:x86-64"},
      {xof_arch_i386, MACH_I386_INTEL, "i386:intel"},
      {xof_arch_l1om, 0, "l1om"},
      {xof_arch_l1om, MACH_L1OM_INTEL, "l1om:intel"},
      {xof_arch_sparc, 0, "UNKNOWN!"},
      {xof_arch_i386, MACH_L1OM, "UNKNOWN!"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(xof_printable_arch_mach(c.arch, c.mach), c.printable);
  EXPECT_EQ(xof_arch_mach_octets_per_byte(xof_arch_sparc, 0), 1u);
  EXPECT_EQ(xof_lookup_arch(xof_arch_i386, MACH_X86_64)->bits_per_address, 64);
}

TEST(ArchCompatible, DefaultRule) {
  const xof_arch_info *i386 = xof_scan_arch("i386");
  const xof_arch_info *x64 = xof_scan_arch("i386:x86-64");
  const xof_arch_info *x64_intel = xof_scan_arch("i386:x86-64:intel");
  const xof_arch_info *l1om = xof_scan_arch("l1om");
  // Sharing an architecture is not enough: plain i386 and x86-64 do not mix. Where two records do
  // agree, the intel variant wins in either argument order.
  EXPECT_EQ(xof_default_compatible(i386, x64), nullptr);
  EXPECT_EQ(xof_default_compatible(x64, x64_intel), x64_intel);
  EXPECT_EQ(xof_default_compatible(x64_intel, x64), x64_intel);
  EXPECT_EQ(xof_default_compatible(x64, x64), x64);
  EXPECT_EQ(xof_default_compatible(x64, l1om), nullptr);
}

TEST(ArchCompatible, UnknownArchitectures) {
  // A copy of the test target that differs in its name alone, which is what lets an input of
  // unknown architecture through below even when unknowns are not accepted.
  xof_target binary = xoftest::test_vec;
  binary.name = "binary";
  xof in{}, out{}, raw{};
  in.xvec = out.xvec = &xoftest::test_vec;
  raw.xvec = &binary;
  in.arch_info = raw.arch_info = &xof_default_arch_struct;
  out.arch_info = xof_scan_arch("i386:x86-64");
  EXPECT_EQ(xof_arch_get_compatible(&in, &out, false), nullptr);
  EXPECT_EQ(xof_arch_get_compatible(&in, &out, true), &xof_default_arch_struct);
  EXPECT_EQ(xof_arch_get_compatible(&out, &raw, false), &xof_default_arch_struct);
  in.arch_info = xof_scan_arch("i386:x86-64:intel");
  EXPECT_EQ(xof_arch_get_compatible(&in, &out, false), in.arch_info);
}

TEST(ArchSet, DefaultSetArchMach) {
  xof abfd{};
  EXPECT_TRUE(xof_default_set_arch_mach(&abfd, xof_arch_i386, MACH_X86_64));
  EXPECT_STREQ(xof_printable_name(&abfd), "i386:x86-64");
  EXPECT_EQ(xof_get_mach(&abfd), static_cast<unsigned long>(MACH_X86_64));
  EXPECT_EQ(xof_arch_bits_per_address(&abfd), 64u);
  // A failed request does not keep the earlier x86-64 record; the object falls back to the default
  // one.
  EXPECT_FALSE(xof_default_set_arch_mach(&abfd, xof_arch_mips, 0));
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_EQ(xof_get_arch_info(&abfd), &xof_default_arch_struct);
}

TEST(ArchList, SearchOrder) {
  const char **list = xof_arch_list();
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  for (const char **p = list; *p != nullptr; p++)
    names.push_back(*p);
  // The names have been copied into strings by now, and the array itself is what the caller has to
  // free.
  free(list);
  EXPECT_EQ(names, (std::vector<std::string>{"i386", "i386:x86-64", "i8086", "i386:intel",
                                             "i386:x86-64:intel", "l1om", "l1om:intel"}));
}

} // namespace
