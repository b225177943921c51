// MD5 message digests (RFC 1321), fed incrementally.
#ifndef KN_MD5_H
#define KN_MD5_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct md5_ctx {
  uint32_t A, B, C, D;
  uint32_t total[2]; // bytes processed in whole blocks, low word first
  uint32_t buflen;
  uint32_t buffer[32]; // bytes not yet processed, and room for the final padding
};

md5_ctx *md5_init_ctx(md5_ctx *ctx);
// Shaped as a checksum callback: ctx is an md5_ctx. Any alignment and length.
void md5_process_bytes(const void *buffer, size_t len, void *ctx);
// len is a multiple of 64 and buffer is 4-byte aligned.
void md5_process_block(const void *buffer, size_t len, md5_ctx *ctx);
// Pads and writes the 16-byte digest to resbuf; returns resbuf.
void *md5_finish_ctx(md5_ctx *ctx, void *resbuf);
// The current state as a digest, without padding.
void *md5_read_ctx(const md5_ctx *ctx, void *resbuf);
void *md5_buffer(const char *buffer, size_t len, void *resblock);
// 0 with the digest of the rest of the stream, 1 when reading failed.
int md5_stream(FILE *stream, void *resblock);

#endif
