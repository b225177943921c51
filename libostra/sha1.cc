/*
 * Computes the 20-byte SHA-1 digest of a buffer, a stream or data fed in pieces. A context is
 * initialised, fed through sha1_process_bytes as often as needed, then finished once. Whole
 * 64-byte blocks go to sha1_process_block, which updates A to E, while a partial block waits in
 * ctx->buffer with its length in buflen.
 */
#include "sha1.h"

#include <cstring>

#include "libostra/digest-common.h"

namespace {

using digest_common::aligned;
using digest_common::bytes;
using digest_common::rotl;

// Widening each byte first keeps the shift by 24 out of signed int, where a byte of 0x80 or more
// would not fit.
uint32_t get_be32(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void put_be32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

} // namespace

sha1_ctx *sha1_init_ctx(sha1_ctx *ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->E = 0xc3d2e1f0;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
  return ctx;
}

// len must be a multiple of 64, because the loop reads a full block at each step.
void sha1_process_block(const void *buffer, size_t len, sha1_ctx *ctx) {
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  digest_common::add_to_total(ctx, len);

  uint32_t A = ctx->A, B = ctx->B, C = ctx->C, D = ctx->D, E = ctx->E;
  for (const unsigned char *end = p + len; p < end; p += 64) {
    uint32_t W[80];
    for (int t = 0; t < 16; t++)
      W[t] = get_be32(p + 4 * t);
    for (int t = 16; t < 80; t++)
      W[t] = rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);

    uint32_t a = A, b = B, c = C, d = D, e = E;
    for (int t = 0; t < 80; t++) {
      uint32_t f, k;
      if (t < 20) {
        // Takes the bit of c where b has a 1 and the bit of d where it has a 0.
        f = d ^ (b & (c ^ d));
        k = 0x5a827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (t < 60) {
        // Majority vote per bit: b = 1, c = 0, d = 1 gives 1.
        f = (b & c) | (d & (b | c));
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      uint32_t temp = rotl(a, 5) + f + e + k + W[t];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = temp;
    }
    A += a;
    B += b;
    C += c;
    D += d;
    E += e;
  }
  ctx->A = A;
  ctx->B = B;
  ctx->C = C;
  ctx->D = D;
  ctx->E = E;
}

void sha1_process_bytes(const void *buffer, size_t len, void *context) {
  sha1_ctx *ctx = static_cast<sha1_ctx *>(context);
  const unsigned char *in = static_cast<const unsigned char *>(buffer);

  size_t taken = digest_common::top_up_waiting<sha1_ctx, sha1_process_block>(in, len, ctx);
  in += taken;
  len -= taken;

  if (len >= 64) {
    if (aligned(in)) {
      // Clears the low six bits: 200 gives 192, leaving 8 bytes for the tail.
      size_t whole = len & ~size_t{63};
      sha1_process_block(in, whole, ctx);
      in += whole;
      len -= whole;
    } else {
      // Stops with 1 to 64 bytes left, so a final full block is hashed by the tail code below.
      while (len > 64) {
        memcpy(ctx->buffer, in, 64);
        sha1_process_block(ctx->buffer, 64, ctx);
        in += 64;
        len -= 64;
      }
    }
  }

  if (len > 0) {
    size_t left_over = ctx->buflen;
    memcpy(bytes(ctx) + left_over, in, len);
    left_over += len;
    // The tail may complete a block: 70 waiting bytes hash 64 and move 6 to the front.
    if (left_over >= 64) {
      sha1_process_block(ctx->buffer, 64, ctx);
      left_over -= 64;
      memmove(bytes(ctx), bytes(ctx) + 64, left_over);
    }
    ctx->buflen = static_cast<uint32_t>(left_over);
  }
}

// Writes byte by byte, so resbuf needs 20 bytes but no particular alignment.
void *sha1_read_ctx(const sha1_ctx *ctx, void *resbuf) {
  unsigned char *out = static_cast<unsigned char *>(resbuf);
  put_be32(out, ctx->A);
  put_be32(out + 4, ctx->B);
  put_be32(out + 8, ctx->C);
  put_be32(out + 12, ctx->D);
  put_be32(out + 16, ctx->E);
  return resbuf;
}

void *sha1_finish_ctx(sha1_ctx *ctx, void *resbuf) {
  digest_common::pad_and_finish<sha1_ctx, sha1_process_block>(ctx, true);
  return sha1_read_ctx(ctx, resbuf);
}

void *sha1_buffer(const char *buffer, size_t len, void *resblock) {
  sha1_ctx ctx;
  sha1_init_ctx(&ctx);
  sha1_process_bytes(buffer, len, &ctx);
  return sha1_finish_ctx(&ctx, resblock);
}

int sha1_stream(FILE *stream, void *resblock) {
  sha1_ctx ctx;
  sha1_init_ctx(&ctx);
  // On a read failure resblock is left unwritten.
  if (digest_common::feed_stream<sha1_ctx, sha1_process_block, sha1_process_bytes>(stream, &ctx))
    return 1;
  sha1_finish_ctx(&ctx, resblock);
  return 0;
}
