/*
 * Computes MD5 digests of data given whole, in pieces or as a stream. A context is initialised
 * first, then fed through md5_process_bytes, which cuts the input into 64-byte blocks for
 * md5_process_block, and finally padded and written out as 16 bytes. Between calls the context
 * carries the four state words, the running total and the bytes still waiting for a full block.
 * md5_buffer and md5_stream run the whole sequence on a local context.
 */
#include "md5.h"

#include <cstring>

#include "libostra/digest-common.h"

namespace {

using digest_common::aligned;
using digest_common::bytes;
using digest_common::rotl;

constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int SHIFT[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Assembling from bytes gives the same word on any host and at any alignment.
uint32_t get_le32(const unsigned char *p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void put_le32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace

md5_ctx *md5_init_ctx(md5_ctx *ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
  return ctx;
}

// len must be a multiple of 64, because the loop reads a full block each time.
void md5_process_block(const void *buffer, size_t len, md5_ctx *ctx) {
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  digest_common::add_to_total(ctx, len);

  uint32_t A = ctx->A, B = ctx->B, C = ctx->C, D = ctx->D;
  for (const unsigned char *end = p + len; p < end; p += 64) {
    uint32_t M[16];
    for (int i = 0; i < 16; i++)
      M[i] = get_le32(p + 4 * i);
    uint32_t a = A, b = B, c = C, d = D;
    for (int i = 0; i < 64; i++) {
      uint32_t f;
      int g;
      switch (i / 16) {
      case 0:
        // Takes the bit from c where b has a one and from d elsewhere.
        f = d ^ (b & (c ^ d));
        g = i;
        break;
      case 1:
        f = c ^ (d & (b ^ c));
        // Each later round reads the 16 words in another order; this one starts with words 1, 6
        // and 11.
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
      }
      // The sum needs the old a, so it is formed before the four words change places.
      uint32_t rotated = rotl(a + f + K[i] + M[g], SHIFT[i / 16][i % 4]);
      a = d;
      d = c;
      c = b;
      b += rotated;
    }
    // Adding the words from before the block chains it to the blocks already processed.
    A += a;
    B += b;
    C += c;
    D += d;
  }
  ctx->A = A;
  ctx->B = B;
  ctx->C = C;
  ctx->D = D;
}

void md5_process_bytes(const void *buffer, size_t len, void *context) {
  md5_ctx *ctx = static_cast<md5_ctx *>(context);
  const unsigned char *in = static_cast<const unsigned char *>(buffer);

  size_t taken = digest_common::top_up_waiting<md5_ctx, md5_process_block>(in, len, ctx);
  in += taken;
  len -= taken;

  // Whole blocks straight from the caller's data, keeping back the last 1 to 64 bytes.
  if (len > 64) {
    // Subtracting 1 keeps a full last block back: 128 bytes give 64 here and leave 64, while 130
    // give 128 and leave 2.
    size_t whole = (len - 1) & ~size_t{63};
    if (aligned(in)) {
      md5_process_block(in, whole, ctx);
    } else {
      for (size_t done = 0; done < whole; done += 64) {
        // Misaligned input passes through the context's buffer one block at a time.
        memcpy(ctx->buffer, in + done, 64);
        md5_process_block(ctx->buffer, 64, ctx);
      }
    }
    in += whole;
    len -= whole;
  }

  if (len > 0) {
    memcpy(bytes(ctx) + ctx->buflen, in, len);
    ctx->buflen += static_cast<uint32_t>(len);
  }
}

void *md5_read_ctx(const md5_ctx *ctx, void *resbuf) {
  unsigned char *out = static_cast<unsigned char *>(resbuf);
  put_le32(out, ctx->A);
  put_le32(out + 4, ctx->B);
  put_le32(out + 8, ctx->C);
  put_le32(out + 12, ctx->D);
  return resbuf;
}

void *md5_finish_ctx(md5_ctx *ctx, void *resbuf) {
  digest_common::pad_and_finish<md5_ctx, md5_process_block>(ctx, false);
  return md5_read_ctx(ctx, resbuf);
}

void *md5_buffer(const char *buffer, size_t len, void *resblock) {
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  md5_process_bytes(buffer, len, &ctx);
  return md5_finish_ctx(&ctx, resblock);
}

int md5_stream(FILE *stream, void *resblock) {
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  // A nonzero result from reading returns 1 and leaves resblock unwritten.
  if (digest_common::feed_stream<md5_ctx, md5_process_block, md5_process_bytes>(stream, &ctx))
    return 1;
  md5_finish_ctx(&ctx, resblock);
  return 0;
}
