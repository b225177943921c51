#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xof/targets.h"

namespace {

// Targets are looked up through MOXTARGET when no name is given; these tests
// decide it themselves and put the default back afterwards.
class TargetTest : public ::testing::Test {
protected:
  void SetUp() override {
    unsetenv("MOXTARGET");
    saved_default_ = xof_default_vector[0];
  }
  void TearDown() override {
    unsetenv("MOXTARGET");
    xof_default_vector[0] = saved_default_;
  }
  const xof_target *saved_default_ = nullptr;
};

TEST_F(TargetTest, ListNamesAllSixteenInRecognitionOrder) {
  const char **names = xof_target_list();
  ASSERT_NE(names, nullptr);
  std::vector<std::string> got;
  for (const char **name = names; *name != nullptr; ++name)
    got.push_back(*name);
  free(names);
  EXPECT_EQ(got, (std::vector<std::string>{"elf64-x86-64", "elf32-i386", "a.out-i386-linux",
                                           "pei-i386", "pei-x86-64", "elf64-l1om", "elf64-little",
                                           "elf64-big", "elf32-little", "elf32-big", "srec",
                                           "symbolsrec", "verilog", "tekhex", "binary", "ihex"}));
  EXPECT_EQ(_xof_target_vector_entries, 17u);
}

struct vector_case {
  const xof_target *vec;
  const char *name;
  xof_flavour flavour;
  xof_endian order;
  flagword object_flags;
  flagword section_flags;
  char leading;
  char pad;
  unsigned short namelen;
  const xof_target *alternative;
};

constexpr auto elf = xof_target_elf_flavour;
constexpr auto LE = XOF_ENDIAN_LITTLE;
constexpr auto BE = XOF_ENDIAN_BIG;
constexpr auto UNK = XOF_ENDIAN_UNKNOWN;

const vector_case vector_cases[] = {
    {&xof_elf64_x86_64_vec, "elf64-x86-64", elf, LE, 0x1ff, 0x3c1a13f, 0, '/', 15, nullptr},
    {&xof_elf32_i386_vec, "elf32-i386", elf, LE, 0x1ff, 0x3c1a13f, 0, '/', 15, nullptr},
    {&i386linux_vec, "a.out-i386-linux", xof_target_aout_flavour, LE, 0x1ff, 0x137, '_', ' ', 15,
     nullptr},
    {&i386pei_vec, "pei-i386", xof_target_coff_flavour, LE, 0x1bf, 0xe013f, '_', '/', 15, nullptr},
    {&x86_64pei_vec, "pei-x86-64", xof_target_coff_flavour, LE, 0x1bf, 0xe013f, '_', '/', 15,
     nullptr},
    {&xof_elf64_l1om_vec, "elf64-l1om", elf, LE, 0x1ff, 0x3c1a13f, 0, '/', 15, nullptr},
    {&xof_elf64_little_generic_vec, "elf64-little", elf, LE, 0x1ff, 0x3c1a13f, 0, '/', 15,
     &xof_elf64_big_generic_vec},
    {&xof_elf64_big_generic_vec, "elf64-big", elf, BE, 0x1ff, 0x3c1a13f, 0, '/', 15,
     &xof_elf64_little_generic_vec},
    {&xof_elf32_little_generic_vec, "elf32-little", elf, LE, 0x1ff, 0x3c1a13f, 0, '/', 15,
     &xof_elf32_big_generic_vec},
    {&xof_elf32_big_generic_vec, "elf32-big", elf, BE, 0x1ff, 0x3c1a13f, 0, '/', 15,
     &xof_elf32_little_generic_vec},
    {&srec_vec, "srec", xof_target_srec_flavour, UNK, 0x1bf, 0x177, 0, ' ', 16, nullptr},
    {&symbolsrec_vec, "symbolsrec", xof_target_srec_flavour, UNK, 0x1bf, 0x177, 0, ' ', 16,
     nullptr},
    {&verilog_vec, "verilog", xof_target_verilog_flavour, UNK, 0x1bf, 0x177, 0, ' ', 16, nullptr},
    {&tekhex_vec, "tekhex", xof_target_tekhex_flavour, UNK, 0x1bf, 0x177, 0, ' ', 16, nullptr},
    {&binary_vec, "binary", xof_target_unknown_flavour, UNK, 0x2, 0x17b, 0, ' ', 16, nullptr},
    {&ihex_vec, "ihex", xof_target_ihex_flavour, UNK, 0, 0x103, 0, ' ', 16, nullptr},
};

class VectorConstants : public TargetTest, public ::testing::WithParamInterface<vector_case> {};

TEST_P(VectorConstants, MatchTheFormatTable) {
  const vector_case &c = GetParam();
  const xof_target *v = c.vec;
  EXPECT_STREQ(v->name, c.name);
  EXPECT_EQ(v->flavour, c.flavour);
  EXPECT_EQ(v->byteorder, c.order);
  EXPECT_EQ(v->header_byteorder, c.order);
  EXPECT_EQ(v->object_flags, c.object_flags);
  EXPECT_EQ(v->section_flags, c.section_flags);
  EXPECT_EQ(v->symbol_leading_char, c.leading);
  EXPECT_EQ(v->ar_pad_char, c.pad);
  EXPECT_EQ(v->ar_max_namelen, c.namelen);
  EXPECT_EQ(v->alternative_target, c.alternative);
}

TEST_P(VectorConstants, AccessorsFollowTheByteOrder) {
  const xof_target *v = GetParam().vec;
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Unknown byte order reads big-endian.
  xof_vma want32 = v->byteorder == XOF_ENDIAN_LITTLE ? 0x04030201 : 0x01020304;
  EXPECT_EQ(v->xof_getx32(bytes), want32);
  EXPECT_EQ(v->xof_h_getx32(bytes), want32);
  xof_vma want16 = v->byteorder == XOF_ENDIAN_LITTLE ? 0x0201 : 0x0102;
  EXPECT_EQ(v->xof_getx16(bytes), want16);
  EXPECT_EQ(v->xof_h_getx16(bytes), want16);
}

// Every slot from the accessors to the last dynamic operation holds an operation.
TEST_P(VectorConstants, NoSlotIsEmpty) {
  const xof_target *v = GetParam().vec;
  size_t first = offsetof(xof_target, xof_getx64);
  size_t last = offsetof(xof_target, alternative_target);
  auto base = reinterpret_cast<const unsigned char *>(v);
  for (size_t at = first; at < last; at += sizeof(void (*)())) {
    void (*slot)();
    memcpy(&slot, base + at, sizeof slot);
    EXPECT_NE(slot, nullptr) << v->name << " slot at offset " << at;
  }
}

// Test names from the vector names, with the characters gtest refuses made '_'.
std::string identifier(const char *text) {
  std::string name = *text != '\0' ? text : "empty";
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllVectors, VectorConstants, ::testing::ValuesIn(vector_cases),
                         [](const auto &info) { return identifier(info.param.name); });

struct triplet_case {
  const char *name;
  const char *expected; // null: no target
};

const triplet_case triplet_cases[] = {
    {"x86_64-pc-linux-gnu", "elf64-x86-64"},
    {"i686-pc-linux-gnu", "elf32-i386"},
    {"i386-pc-linux-gnuaout", "a.out-i386-linux"},
    {"i386-unknown-netbsd-gnu", "elf32-i386"},
    {"i486-pc-sysv4", "elf32-i386"},
    {"i386-pc-elf", "elf32-i386"},
    {"i386-pc-elf2", nullptr},
    {"i586-pc-interix3", "pei-i386"},
    {"i686-pc-beoself", "elf32-i386"},
    {"x86_64-unknown-netbsd5", "elf64-x86-64"},
    {"x86_64-unknown-elf", "elf64-x86-64"},
    {"i886-pc-linux-gnu", nullptr},
    {"x86_64-w64-mingw32", nullptr},
    {"vax-dec-vms", nullptr},
    {"elf64-little", "elf64-little"},
    {"binary", "binary"},
    {"Binary", nullptr},
    {"", nullptr},
};

class TripletLookup : public TargetTest, public ::testing::WithParamInterface<triplet_case> {};

TEST_P(TripletLookup, FindsTheVectorOrFailsAsInvalidTarget) {
  const triplet_case &c = GetParam();
  xof_set_error(xof_error_no_error);
  const xof_target *found = xof_find_target(c.name, nullptr);
  if (c.expected == nullptr) {
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(xof_get_error(), xof_error_invalid_target);
  } else {
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TripletLookup, ::testing::ValuesIn(triplet_cases),
                         [](const auto &info) {
                           return std::to_string(info.index) + "_" + identifier(info.param.name);
                         });

TEST_F(TargetTest, NamedLookupClearsTheDefaultedSwitch) {
  xof object{};
  object.target_defaulted = true;
  EXPECT_EQ(xof_find_target("elf64-little", &object), &xof_elf64_little_generic_vec);
  EXPECT_FALSE(object.target_defaulted);
  EXPECT_EQ(object.xvec, &xof_elf64_little_generic_vec);
}

TEST_F(TargetTest, NoNameGivesTheDefaultAndSetsTheDefaultedSwitch) {
  xof object{};
  xof_default_vector[0] = &srec_vec;
  EXPECT_EQ(xof_find_target(nullptr, &object), &srec_vec);
  EXPECT_TRUE(object.target_defaulted);
  EXPECT_EQ(object.xvec, &srec_vec);

  object = xof{};
  EXPECT_EQ(xof_find_target("default", &object), &srec_vec);
  EXPECT_TRUE(object.target_defaulted);
}

TEST_F(TargetTest, WithoutADefaultTheFirstListedVectorIsUsed) {
  xof_default_vector[0] = nullptr;
  EXPECT_EQ(xof_find_target("default", nullptr), &xof_elf64_x86_64_vec);
}

TEST_F(TargetTest, MoxtargetStandsInForAMissingName) {
  setenv("MOXTARGET", "i686-pc-linux-gnu", 1);
  xof object{};
  object.target_defaulted = true;
  EXPECT_EQ(xof_find_target(nullptr, &object), &xof_elf32_i386_vec);
  EXPECT_FALSE(object.target_defaulted);

  setenv("MOXTARGET", "default", 1);
  EXPECT_EQ(xof_find_target(nullptr, &object), xof_default_vector[0]);
  EXPECT_TRUE(object.target_defaulted);

  setenv("MOXTARGET", "vax-dec-vms", 1);
  EXPECT_EQ(xof_find_target(nullptr, nullptr), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_target);
}

TEST_F(TargetTest, AFailedLookupLeavesTheObjectsVectorAlone) {
  xof object{};
  object.xvec = &ihex_vec;
  EXPECT_EQ(xof_find_target("nonesuch", &object), nullptr);
  EXPECT_EQ(object.xvec, &ihex_vec);
}

TEST_F(TargetTest, SetDefaultTargetResolvesTriplets) {
  EXPECT_TRUE(xof_set_default_target("i686-pc-linux-gnu"));
  EXPECT_EQ(xof_default_vector[0], &xof_elf32_i386_vec);
  EXPECT_TRUE(xof_set_default_target("x86_64-pc-linux-gnu"));
  EXPECT_EQ(xof_default_vector[0], &xof_elf64_x86_64_vec);
  EXPECT_TRUE(xof_set_default_target("elf64-x86-64"));
  EXPECT_EQ(xof_default_vector[1], nullptr);

  EXPECT_FALSE(xof_set_default_target("vax-dec-vms"));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_target);
  EXPECT_EQ(xof_default_vector[0], &xof_elf64_x86_64_vec);
}

TEST_F(TargetTest, SearchReturnsTheFirstVectorThePredicateAccepts) {
  auto coff = [](const xof_target *v, void *) -> int {
    return v->flavour == xof_target_coff_flavour;
  };
  EXPECT_EQ(xof_search_for_target(coff, nullptr), &i386pei_vec);
  auto none = [](const xof_target *, void *) -> int { return 0; };
  EXPECT_EQ(xof_search_for_target(none, nullptr), nullptr);
}

TEST_F(TargetTest, TargetInfoReportsOrderUnderscoreAndArchitecture) {
  xof_boolean big = true;
  int underscoring = 0;
  const char *arch = nullptr;
  EXPECT_EQ(xof_get_target_info("pei-x86-64", nullptr, &big, &underscoring, &arch), &x86_64pei_vec);
  EXPECT_FALSE(big);
  EXPECT_EQ(underscoring, '_');
  EXPECT_STREQ(arch, "i386:x86-64");

  EXPECT_EQ(xof_get_target_info("elf64-big", nullptr, &big, &underscoring, &arch),
            &xof_elf64_big_generic_vec);
  EXPECT_TRUE(big);
  EXPECT_EQ(underscoring, 0);
  EXPECT_EQ(arch, nullptr);

  EXPECT_NE(xof_get_target_info("elf64-l1om", nullptr, nullptr, nullptr, &arch), nullptr);
  EXPECT_STREQ(arch, "l1om");

  EXPECT_EQ(xof_get_target_info("vax-dec-vms", nullptr, &big, &underscoring, &arch), nullptr);
  EXPECT_FALSE(big);
  EXPECT_EQ(underscoring, -1);
}

} // namespace
