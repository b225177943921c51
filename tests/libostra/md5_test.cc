/*
 * Checks the MD5 and SHA-1 routines against fixed digests over many lengths, input splits and
 * alignments. digest_of drives one context through init, process and finish, with the algorithm's
 * functions and digest size as template arguments, so md5_of and sha1_of share one path. The table
 * test runs its messages through both and through the one-call functions; the later tests cover
 * the buffered state, the shared callback type and reading from streams.
 */
#include "md5.h"
#include "sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string hex(const unsigned char *digest, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[digest[i] >> 4];
    s += digits[digest[i] & 15];
  }
  return s;
}

// A message of n bytes with a simple pattern, to reach the padding boundaries.
std::string pattern(size_t n) {
  // Both algorithms append one byte and an 8-byte length and fill up to a multiple of 64. Thus 55
  // bytes still fit one block (55 + 1 + 8 = 64) and 56 need a second; 119 and 120 are the same
  // step one block later.
  std::string s(n, '\0');
  // Multiplying by the odd number 7 runs through all 256 byte values before repeating: 3, 10, 17
  // and so on. Neighbouring blocks therefore differ, and a skipped or doubled one would show in
  // the digest.
  for (size_t i = 0; i < n; i++)
    s[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return s;
}

struct digest_case {
  const char *name;
  std::string message;
  const char *md5;
  const char *sha1;
};

void PrintTo(const digest_case &c, std::ostream *os) { *os << c.name; }

// Digests of whole runs fed in pieces of the given size (0: all at once), from an address that is
// aligned or one byte off.
template <class Ctx, Ctx *(*Init)(Ctx *), void (*Bytes)(const void *, size_t, void *),
          void *(*Finish)(Ctx *, void *), size_t Size>
std::string digest_of(const std::string &m, size_t piece, bool odd) {
  // Whole words give the start 4-byte alignment. The two extra words cover the bytes lost in the
  // division and the shift by one: a message of 7 bytes gets 12 bytes of room and needs at most 8.
  std::vector<uint32_t> storage(m.size() / 4 + 2);
  char *data = reinterpret_cast<char *>(storage.data()) + (odd ? 1 : 0);
  memcpy(data, m.data(), m.size());
  Ctx ctx;
  Init(&ctx);
  // An empty message with piece 0 makes the step 0, but then the loop below isn't entered, so it
  // can't run forever.
  size_t step = piece == 0 ? m.size() : piece;
  for (size_t done = 0; done < m.size(); done += step)
    Bytes(data + done, std::min(step, m.size() - done), &ctx);
  // The loop makes no call for an empty message, so this one shows that processing zero bytes
  // leaves the digest as it should be.
  if (m.empty())
    Bytes(data, 0, &ctx);
  unsigned char digest[Size];
  // Finish is to return the very buffer it was given.
  EXPECT_EQ(Finish(&ctx, digest), digest);
  return hex(digest, Size);
}

constexpr auto md5_of = digest_of<md5_ctx, md5_init_ctx, md5_process_bytes, md5_finish_ctx, 16>;
constexpr auto sha1_of =
    digest_of<sha1_ctx, sha1_init_ctx, sha1_process_bytes, sha1_finish_ctx, 20>;

class Digest : public testing::TestWithParam<digest_case> {};

TEST_P(Digest, MatchesThePublishedDigestForAnySplit) {
  const digest_case &c = GetParam();
  // 63, 64 and 65 put the end of a piece just before, at and just after the end of a 64-byte
  // block; 0 means one call with everything.
  for (size_t piece : {0, 1, 3, 63, 64, 65, 100}) {
    for (bool odd : {false, true}) {
      EXPECT_EQ(md5_of(c.message, piece, odd), c.md5) << "piece " << piece << " odd " << odd;
      EXPECT_EQ(sha1_of(c.message, piece, odd), c.sha1) << "piece " << piece << " odd " << odd;
    }
  }
  unsigned char digest[20];
  md5_buffer(c.message.data(), c.message.size(), digest);
  EXPECT_EQ(hex(digest, 16), c.md5);
  sha1_buffer(c.message.data(), c.message.size(), digest);
  EXPECT_EQ(hex(digest, 20), c.sha1);
}

// RFC 1321 appendix A.5, FIPS 180-1 appendices A and B, and pattern messages around the padding
// boundaries (values from an independent implementation).
INSTANTIATE_TEST_SUITE_P(
    Messages, Digest,
    testing::Values(
        digest_case{"empty", "", "d41d8cd98f00b204e9800998ecf8427e",
                    "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        digest_case{"a", "a", "0cc175b9c0f1b6a831c399e269772661",
                    "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
        digest_case{"abc", "abc", "900150983cd24fb0d6963f7d28e17f72",
                    "a9993e364706816aba3e25717850c26c9cd0d89d"},
        digest_case{"message_digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0",
                    "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        digest_case{"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
                    "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
        digest_case{"alphanumeric",
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                    "d174ab98d277d9f5a5611c2c9f419d9f", "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
        digest_case{"digits",
                    "1234567890123456789012345678901234567890"
                    "1234567890123456789012345678901234567890",
                    "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
        digest_case{"fips_b", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                    "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        digest_case{"p55", pattern(55), "52c0e574e1198de5fe3f8f11440dcb1b",
                    "ddf57317ef34bfee3b6df83d359098930eb278bc"},
        digest_case{"p56", pattern(56), "46c9907fc908ee68b1e7b8e71286a518",
                    "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
        digest_case{"p63", pattern(63), "a62f6d59e837867693f042f5b8f5a236",
                    "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
        digest_case{"p64", pattern(64), "7160b8fb5e9e4023d549c3971fbaeead",
                    "bede92be29c3874e1b54ddc77988d606fc857a8e"},
        digest_case{"p65", pattern(65), "70bd662e7aefbda85a0f7244167b7897",
                    "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
        digest_case{"p119", pattern(119), "e84905d4214f4d1ca56c2cdcc152b143",
                    "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
        digest_case{"p120", pattern(120), "e3eb5a6c8669ea01a8c185b8abc8a5dc",
                    "82134b02fb3f702491be9bed581eeab59334acb2"},
        digest_case{"p128", pattern(128), "10b2da1a82f16d99a81a7203fe9f02cb",
                    "a09133e6730ffe899efb70204cb5646cd5dc24ee"},
        digest_case{"p129", pattern(129), "03fefbbcebe2959cf2270241aafe0250",
                    "808aea332ce367541d37adae7f94e59c5c1a934e"},
        digest_case{"p1000", pattern(1000), "10046f077f2082ac19676b8079f1cb1a",
                    "4231a8a50a10fa9758db8ec71fdef855b751048a"}),
    [](const testing::TestParamInfo<digest_case> &info) { return info.param.name; });

TEST(Digest, MillionAs) {
  std::string m(1000000, 'a');
  EXPECT_EQ(md5_of(m, 0, false), "7707d6ae4e027c70eea2a935c2296f21");
  EXPECT_EQ(sha1_of(m, 0, true), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  // 1000 is 15 * 64 + 40, so the pieces end at changing places within a block.
  EXPECT_EQ(sha1_of(m, 1000, false), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Digest, ReadCtxGivesTheStateWithoutPadding) {
  unsigned char digest[20];
  md5_ctx m;
  md5_read_ctx(md5_init_ctx(&m), digest);
  // MD5 stores its words low byte first, so the initial word 0x67452301 reads 01234567 here; SHA-1
  // stores them high byte first and reads 67452301.
  EXPECT_EQ(hex(digest, 16), "0123456789abcdeffedcba9876543210");
  sha1_ctx s;
  sha1_read_ctx(sha1_init_ctx(&s), digest);
  EXPECT_EQ(hex(digest, 20), "67452301efcdab8998badcfe10325476c3d2e1f0");
}

TEST(Digest, ExactlySixtyFourBytesStayBuffered) {
  std::string m = pattern(64);
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  md5_process_bytes(m.data(), 64, &ctx);
  EXPECT_EQ(ctx.buflen, 64u);
  // A full block is held back until more input or the finish call arrives, so its 64 bytes show up
  // in buflen and not yet in total.
  EXPECT_EQ(ctx.total[0], 0u);
  // Also when the 64 bytes are completed in the buffer.
  md5_init_ctx(&ctx);
  md5_process_bytes(m.data(), 1, &ctx);
  md5_process_bytes(m.data() + 1, 63, &ctx);
  EXPECT_EQ(ctx.buflen, 64u);
  EXPECT_EQ(ctx.total[0], 0u);
}

// The checksum routine of the ELF back end takes this shape of callback.
TEST(Digest, ProcessBytesFitsTheChecksumCallback) {
  // Both process functions take the context as void *, so one pointer type can hold either
  // algorithm.
  void (*process)(const void *, size_t, void *) = md5_process_bytes;
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  process("abc", 3, &ctx);
  unsigned char digest[16];
  md5_finish_ctx(&ctx, digest);
  EXPECT_EQ(hex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
  sha1_ctx sctx;
  sha1_init_ctx(&sctx);
  process = sha1_process_bytes;
  process("abc", 3, &sctx);
  unsigned char sdigest[20];
  sha1_finish_ctx(&sctx, sdigest);
  EXPECT_EQ(hex(sdigest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, Streams) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::string m = pattern(1000);
  for (int i = 0; i < 10; i++) // 10000 bytes: two full 4096-byte pieces and a partial one
    fwrite(m.data(), 1, m.size(), f);
  std::string all;
  for (int i = 0; i < 10; i++)
    all += m;

  unsigned char digest[20];
  // Going from writing to reading on one stream needs a repositioning call, and the second rewind
  // is needed because the first digest has read to the end.
  rewind(f);
  ASSERT_EQ(md5_stream(f, digest), 0);
  // The expected value comes from the same routines fed from memory, so this checks how the stream
  // reader cuts and joins its pieces, not the algorithm.
  EXPECT_EQ(hex(digest, 16), md5_of(all, 0, false));
  rewind(f);
  ASSERT_EQ(sha1_stream(f, digest), 0);
  EXPECT_EQ(hex(digest, 20), sha1_of(all, 0, false));
  fclose(f);
}

TEST(Digest, StreamReadErrorReturnsOne) {
  std::string dir = KN_TEST_TMPDIR;
  std::filesystem::create_directories(dir);
  std::string path = dir + "/digest-write-only";
  // Opened for writing only, so that reading from it fails.
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  unsigned char digest[20];
  EXPECT_EQ(md5_stream(f, digest), 1);
  // Without this the second call could report the error flag left by the first.
  clearerr(f);
  EXPECT_EQ(sha1_stream(f, digest), 1);
  fclose(f);
  remove(path.c_str());
}

} // namespace
