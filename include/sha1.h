// SHA-1 message digests (FIPS 180-1), fed incrementally.
#ifndef KN_SHA1_H
#define KN_SHA1_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct sha1_ctx {
  uint32_t A, B, C, D, E;
  uint32_t total[2]; // bytes processed in whole blocks, low word first
  uint32_t buflen;
  uint32_t buffer[32]; // bytes not yet processed, and room for the final padding
};

sha1_ctx *sha1_init_ctx(sha1_ctx *ctx);
// Shaped as a checksum callback: ctx is an sha1_ctx. Any alignment and length.
void sha1_process_bytes(const void *buffer, size_t len, void *ctx);
// len is a multiple of 64 and buffer is 4-byte aligned.
void sha1_process_block(const void *buffer, size_t len, sha1_ctx *ctx);
// Pads and writes the 20-byte digest to resbuf; returns resbuf.
void *sha1_finish_ctx(sha1_ctx *ctx, void *resbuf);
// The current state as a digest, without padding.
void *sha1_read_ctx(const sha1_ctx *ctx, void *resbuf);
void *sha1_buffer(const char *buffer, size_t len, void *resblock);
// 0 with the digest of the rest of the stream, 1 when reading failed.
int sha1_stream(FILE *stream, void *resblock);

#endif
