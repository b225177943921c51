// What the MD5 and SHA-1 digests share: 64-byte blocks, waiting bytes kept in a 128-byte buffer,
// the same padding and the same stream loop. Ctx is md5_ctx or sha1_ctx and Block its block
// function; only the byte order of words differs.
#ifndef KN_LIBOSTRA_DIGEST_COMMON_H
#define KN_LIBOSTRA_DIGEST_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace digest_common {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline bool aligned(const void *p) {
  return reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) == 0;
}

template <class Ctx> unsigned char *bytes(Ctx *ctx) {
  return reinterpret_cast<unsigned char *>(ctx->buffer);
}

template <class Ctx> void add_to_total(Ctx *ctx, uint64_t len) {
  uint64_t total = (uint64_t{ctx->total[1]} << 32 | ctx->total[0]) + len;
  ctx->total[0] = static_cast<uint32_t>(total);
  ctx->total[1] = static_cast<uint32_t>(total >> 32);
}

// With bytes waiting, appends as many new ones as the buffer holds; when more than a block then
// waits, the whole blocks go and the remainder moves to the front. Returns the bytes taken.
template <class Ctx, void (*Block)(const void *, size_t, Ctx *)>
size_t top_up_waiting(const unsigned char *in, size_t len, Ctx *ctx) {
  if (ctx->buflen == 0)
    return 0;
  size_t left_over = ctx->buflen;
  size_t add = 128 - left_over < len ? 128 - left_over : len;
  memcpy(bytes(ctx) + left_over, in, add);
  ctx->buflen += static_cast<uint32_t>(add);
  if (ctx->buflen > 64) {
    Block(ctx->buffer, ctx->buflen & ~63u, ctx);
    ctx->buflen &= 63;
    memcpy(bytes(ctx), bytes(ctx) + ((left_over + add) & ~size_t{63}), ctx->buflen);
  }
  return add;
}

// Counts the waiting bytes, pads them with 0x80 and zeros up to 56 bytes modulo 64, adds the
// length in bits (most significant byte first when BIG_ENDIAN) and processes the last block or
// two.
template <class Ctx, void (*Block)(const void *, size_t, Ctx *)>
void pad_and_finish(Ctx *ctx, bool big_endian) {
  uint32_t waiting = ctx->buflen;
  add_to_total(ctx, waiting);
  size_t size = waiting < 56 ? 64 : 128;
  unsigned char *buf = bytes(ctx);
  buf[waiting] = 0x80;
  memset(buf + waiting + 1, 0, size - 8 - waiting - 1);
  uint64_t bits = (uint64_t{ctx->total[1]} << 32 | ctx->total[0]) << 3;
  for (int i = 0; i < 8; i++)
    buf[size - 8 + i] = static_cast<unsigned char>(bits >> (big_endian ? 56 - 8 * i : 8 * i));
  Block(ctx->buffer, size, ctx);
}

// Feeds the rest of STREAM in 4096-byte pieces: whole pieces straight to the block function, the
// last partial one through the bytes function. 0 when done, 1 when reading failed.
template <class Ctx, void (*Block)(const void *, size_t, Ctx *),
          void (*Bytes)(const void *, size_t, void *)>
int feed_stream(FILE *stream, Ctx *ctx) {
  constexpr size_t BLOCKSIZE = 4096;
  alignas(uint32_t) unsigned char buffer[BLOCKSIZE];
  for (;;) {
    size_t sum = 0;
    while (sum < BLOCKSIZE) {
      size_t n = fread(buffer + sum, 1, BLOCKSIZE - sum, stream);
      sum += n;
      if (n == 0)
        break;
    }
    if (ferror(stream))
      return 1;
    if (sum < BLOCKSIZE) {
      if (sum > 0)
        Bytes(buffer, sum, ctx);
      return 0;
    }
    Block(buffer, BLOCKSIZE, ctx);
  }
}

} // namespace digest_common

#endif
