#include "xof/libxof.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Get16Case {
  unsigned char bytes[2];
  xof_vma big, little;
  xof_signed_vma big_signed, little_signed;
};

const Get16Case kGet16[] = {
    {{0x12, 0x34}, 0x1234, 0x3412, 0x1234, 0x3412},
    {{0xff, 0xfe}, 0xfffe, 0xfeff, -2, -257},
    {{0x80, 0x00}, 0x8000, 0x0080, -32768, 128},
};

TEST(ByteOrder, Get16) {
  for (const Get16Case &c : kGet16) {
    EXPECT_EQ(xof_getb16(c.bytes), c.big);
    EXPECT_EQ(xof_getl16(c.bytes), c.little);
    EXPECT_EQ(xof_getb_signed_16(c.bytes), c.big_signed);
    EXPECT_EQ(xof_getl_signed_16(c.bytes), c.little_signed);
  }
}

struct Get32Case {
  unsigned char bytes[4];
  xof_vma big, little;
  xof_signed_vma big_signed, little_signed;
};

const Get32Case kGet32[] = {
    {{0x01, 0x02, 0x03, 0x04}, 0x01020304, 0x04030201, 0x01020304, 0x04030201},
    {{0x00, 0x00, 0x00, 0x80}, 0x00000080, 0x80000000, 128, -2147483648LL},
    {{0xff, 0xff, 0xff, 0xff}, 0xffffffff, 0xffffffff, -1, -1},
};

TEST(ByteOrder, Get32) {
  for (const Get32Case &c : kGet32) {
    EXPECT_EQ(xof_getb32(c.bytes), c.big);
    EXPECT_EQ(xof_getl32(c.bytes), c.little);
    EXPECT_EQ(xof_getb_signed_32(c.bytes), c.big_signed);
    EXPECT_EQ(xof_getl_signed_32(c.bytes), c.little_signed);
  }
}

TEST(ByteOrder, SixtyFourBitsBothWays) {
  unsigned char b[8];
  xof_putb64(0x0102030405060708ULL, b);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 8),
            (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(xof_getb64(b), 0x0102030405060708ULL);
  EXPECT_EQ(xof_getl64(b), 0x0807060504030201ULL);
  xof_putl64(0x0102030405060708ULL, b);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 8),
            (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1}));
  const unsigned char neg[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};
  EXPECT_EQ(xof_getb_signed_64(neg), -2);
}

TEST(ByteOrder, WritersStoreTheLowBits) {
  unsigned char b[4] = {0, 0, 0, 0};
  xof_putb16(0xabcd1234, b);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  xof_putl32(0x1122334455667788ULL, b);
  EXPECT_EQ(b[0], 0x88);
  EXPECT_EQ(b[3], 0x55);
  // Unaligned access works.
  unsigned char odd[9] = {};
  xof_putl64(0x1122334455667788ULL, odd + 1);
  EXPECT_EQ(xof_getl64(odd + 1), 0x1122334455667788ULL);
}

TEST(ByteOrder, Bits) {
  unsigned char b[3] = {0x01, 0x02, 0x03};
  EXPECT_EQ(xof_get_bits(b, 24, true), 0x010203u);
  EXPECT_EQ(xof_get_bits(b, 24, false), 0x030201u);
  xof_put_bits(0xa1b2, b, 16, true);
  EXPECT_EQ(b[0], 0xa1);
  EXPECT_EQ(b[1], 0xb2);
}

TEST(Log2, Table) {
  const std::pair<xof_vma, unsigned> cases[] = {
      {0, 0}, {1, 0}, {2, 1}, {4095, 11}, {4096, 12}, {1ULL << 63, 63}, {~0ULL, 63}};
  for (auto [x, want] : cases)
    EXPECT_EQ(xof_log2(x), want) << x;
}

struct LebCase {
  std::vector<unsigned char> bytes;
  size_t limit; // bytes the reader may see
  uint64_t value;
  int64_t svalue;
  unsigned read;
};

const LebCase kLeb[] = {
    {{0xe5, 0x8e, 0x26}, 3, 624485, 624485, 3},
    {{0xc0, 0xbb, 0x78}, 3, 0x1e1dc0, -123456, 3},
    {{0x00}, 1, 0, 0, 1},
    {{0x7f}, 1, 127, -1, 1},
    {{0x80, 0x01}, 2, 128, 128, 2},
    {{0x3f}, 1, 63, 63, 1},
    {{0x40}, 1, 64, -64, 1},
    // The number stops at the end of the buffer: nothing beyond it is read.
    {{0xff, 0xff, 0x01}, 2, 0x3fff, -1, 2},
    {{0x81}, 0, 0, 0, 0},
    // Ten bytes carry all 64 bits.
    {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, 10, ~0ULL, -1, 10},
    {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f},
     10,
     1ULL << 63,
     static_cast<int64_t>(1ULL << 63),
     10},
    // Groups beyond the 64th bit are dropped.
    {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 11, 1, 1, 11},
};

TEST(Leb128, Bounds) {
  for (const LebCase &c : kLeb) {
    unsigned n = 99;
    const xof_byte *b = c.bytes.data();
    EXPECT_EQ(read_unsigned_leb128(nullptr, b, b + c.limit, &n), c.value);
    EXPECT_EQ(n, c.read);
    n = 99;
    EXPECT_EQ(read_signed_leb128(nullptr, b, b + c.limit, &n), c.svalue);
    EXPECT_EQ(n, c.read);
  }
}

TEST(GuardedHeap, SizesBeyond32BitsFail) {
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(xof_malloc(0x100000000ULL), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_no_memory);

  xof_set_error(xof_error_no_error);
  EXPECT_EQ(xof_malloc2(1ULL << 31, 4), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_no_memory);

  xof_set_error(xof_error_no_error);
  EXPECT_EQ(xof_zmalloc2(1ULL << 33, 1ULL << 33), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_no_memory);

  void *p = xof_malloc(16);
  ASSERT_NE(p, nullptr);
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(xof_realloc(p, 0x100000000ULL), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_no_memory);
  // The old block stays valid after a failed resize; realloc_or_free frees it.
  EXPECT_EQ(xof_realloc_or_free(p, 0x100000000ULL), nullptr);
}

TEST(GuardedHeap, ReallocKeepsContents) {
  auto *p = static_cast<char *>(xof_zmalloc(4));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[3], 0);
  p[0] = 'x';
  p = static_cast<char *>(xof_realloc2(p, 100, 10));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 'x');
  free(p);
}

TEST(Stubs, NoRelocsGiveAnEmptyList) {
  EXPECT_EQ(_xof_norelocs_get_reloc_upper_bound(nullptr, nullptr),
            static_cast<long>(sizeof(arelent *)));
  arelent *list[1] = {reinterpret_cast<arelent *>(&list)};
  EXPECT_EQ(_xof_norelocs_canonicalize_reloc(nullptr, nullptr, list, nullptr), 0);
  EXPECT_EQ(list[0], nullptr);
}

TEST(Stubs, FailingStubsSetTheirError) {
  xof_set_error(xof_error_no_error);
  EXPECT_FALSE(xof_false(nullptr));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(_xof_dummy_target(nullptr), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(_xof_n1(nullptr), -1);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
}

} // namespace
