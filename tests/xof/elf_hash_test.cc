#include "xof/elf-hash.h"

#include <gtest/gtest.h>

namespace {

struct HashCase {
  const char *name;
  std::uint32_t sysv;
  std::uint32_t gnu;
};

// Expected values worked out independently of this code; "printf" matches
// the values the hash tables of every ELF toolchain hold for it.
const HashCase kCases[] = {
    {"", 0, 5381},
    {"a", 0x61, 0x2b606},
    {"printf", 0x077905a6, 0x156b2bb8},
    {"exit", 0x0006cf04, 0x7c967e3f},
    // Long enough for the System V hash to fold its top nibble.
    {"__libc_start_main", 0x0177ff8e, 0xf63d4e2e},
    {"_ZNSt8ios_base4InitC1Ev", 0x0c0d71d6, 0x4cd4b8c7},
    // Bytes above 0x7f count as unsigned.
    {"\xff\xfe", 0x10ee, 0x598c22},
};

class ElfNameHash : public ::testing::TestWithParam<HashCase> {};

TEST_P(ElfNameHash, SysV) { EXPECT_EQ(xof_elf_hash(GetParam().name), GetParam().sysv); }

TEST_P(ElfNameHash, Gnu) { EXPECT_EQ(xof_elf_gnu_hash(GetParam().name), GetParam().gnu); }

INSTANTIATE_TEST_SUITE_P(Names, ElfNameHash, ::testing::ValuesIn(kCases));

TEST(ElfNameHash, SysVStaysWithin28Bits) {
  // A run of 0xff bytes keeps pushing bits into the top nibble.
  EXPECT_EQ(xof_elf_hash("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff") & 0xf0000000u, 0u);
}

} // namespace
