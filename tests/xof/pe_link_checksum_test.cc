/*
 * Writes patterned bytes through a raw "binary" output, lets coff_apply_checksum fill in the PE
 * CheckSum field and reads that field back from the closed file. The checksum is applied after the
 * last write and before the close, because it covers the whole file. A file too short to hold the
 * header offset must make the call fail.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "xof/libcoff.h"
#include "xof/targets.h"

namespace {

std::string scratch(const char *name) {
  mkdir(KN_TEST_TMPDIR, 0755);
  return std::string(KN_TEST_TMPDIR) + "/" + name;
}

// A file whose PE header sits at 0x80, with a stale value in the CheckSum field.
std::vector<unsigned char> image_bytes(size_t n) {
  // n must be at least 0xdc, since the field is written without a check. It lies at 0x80 + 24 + 64
  // = 0xd8.
  std::vector<unsigned char> d(n);
  for (size_t i = 0; i < n; ++i)
    d[i] = static_cast<unsigned char>(i * 37 + 11);
  d[0x3c] = 0x80;
  d[0x3d] = 0;
  for (size_t i = 0xd8; i < 0xdc; ++i)
    d[i] = 0xff;
  return d;
}

unsigned int checksum_field(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string s(std::istreambuf_iterator<char>(in), {});
  if (s.size() < 0xdc)
    return 0;
  // The inner cast stops bytes of 0x80 and above from being sign-extended into the higher bits.
  auto b = [&](size_t i) { return static_cast<unsigned int>(static_cast<unsigned char>(s[i])); };
  return b(0xd8) | b(0xd9) << 8 | b(0xda) << 16 | b(0xdb) << 24;
}

// The sum is folded to 16 bits before the length is added, so a result can be wider: 0x2cff +
// 0x12345 = 0x15044. From size 0x100 to 0x101 the result grows by 12, the last byte's 11 and 1 for
// the length.
struct checksum_case {
  size_t size;
  unsigned int expected; // the folded word sum plus the file length
};

class PeChecksum : public ::testing::TestWithParam<checksum_case> {};

TEST_P(PeChecksum, FoldsTheWordsWithTheFieldZeroedAndAddsTheLength) {
  const checksum_case &c = GetParam();
  std::string path = scratch(("checksum-" + std::to_string(c.size)).c_str());
  xof *abfd = xof_openw(path.c_str(), "binary");
  ASSERT_NE(abfd, nullptr);
  std::vector<unsigned char> bytes = image_bytes(c.size);
  ASSERT_EQ(xof_bwrite(bytes.data(), bytes.size(), abfd), bytes.size());
  EXPECT_TRUE(coff_apply_checksum(abfd));
  ASSERT_TRUE(xof_close_all_done(abfd));
  EXPECT_EQ(checksum_field(path), c.expected) << std::hex << checksum_field(path);
}

// Odd sizes count their last byte as a word; 0x12345 crosses the reader's blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, PeChecksum,
                         ::testing::Values(checksum_case{0x100, 0xca36},
                                           checksum_case{0x101, 0xca42},
                                           checksum_case{0x2000, 0x30ef},
                                           checksum_case{0x12345, 0x15044}));

TEST(PeChecksumFailure, AFileWithoutTheHeaderOffsetFails) {
  std::string path = scratch("checksum-empty");
  xof *abfd = xof_openw(path.c_str(), "binary");
  ASSERT_NE(abfd, nullptr);
  // 16 bytes end well before 0x3c, where the offset of the PE header is stored.
  unsigned char few[0x10] = {};
  ASSERT_EQ(xof_bwrite(few, sizeof few, abfd), sizeof few);
  EXPECT_FALSE(coff_apply_checksum(abfd));
  xof_close_all_done(abfd);
}

} // namespace
