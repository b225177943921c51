// Object pools: many small blocks handed out cheaply and released all at once, or released back
// to a given block together with everything allocated after it. The pool never ends the
// program: exhaustion is a null result.
#ifndef KN_OBJALLOC_H
#define KN_OBJALLOC_H

#include <cstddef>
#include <cstdint>

// Requests are rounded up to this many bytes; every block starts on such a boundary.
inline constexpr uint64_t OBJALLOC_ALIGN = 8;
// Bytes handed out from one small-object chunk after its header.
inline constexpr uint32_t OBJALLOC_CHUNK_SPACE = 4056;
// A rounded request of this size or more gets a heap block of its own.
inline constexpr uint64_t OBJALLOC_BIG_REQUEST = 512;

// Header at the start of every chunk. current_ptr is null in a chunk of small objects; in a block
// made for one big request it is the pool's current_ptr as it stood when the block was made,
// which is how a release tells what was allocated before the big block.
struct objalloc_chunk {
  objalloc_chunk *next; // next older chunk
  char *current_ptr;
};

struct objalloc {
  char *current_ptr;      // next free byte in the current small-object chunk
  uint32_t current_space; // bytes left in the current small-object chunk
  // The last zero_space bytes of the current small-object chunk are zero where they lie at or
  // beyond current_ptr: a chunk fresh from an anonymous mapping is zero until the pool hands out
  // its bytes, while a reused chunk and bytes given back by a release hold old data.
  uint32_t zero_space;
  objalloc_chunk *chunks; // newest chunk; the list runs from newest to oldest
};

objalloc *objalloc_create();

// Slow path of objalloc_alloc; takes the caller's length, not a rounded one.
void *_objalloc_alloc(objalloc *pool, uint64_t length);

// Allocates length bytes (0 counts as 8), 8-byte aligned; null when the heap is exhausted or the
// request does not fit the pool's 32-bit sizes.
inline void *objalloc_alloc(objalloc *pool, uint64_t length) {
  uint64_t len =
      length == 0 ? OBJALLOC_ALIGN : (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
  // A rounded length of 0 means the rounding wrapped: leave that to the slow path.
  if (len != 0 && len <= pool->current_space) {
    pool->current_ptr += len;
    pool->current_space -= static_cast<uint32_t>(len);
    return pool->current_ptr - len;
  }
  return _objalloc_alloc(pool, length);
}

// Slow path of objalloc_zalloc; takes the caller's length, not a rounded one.
void *_objalloc_zalloc(objalloc *pool, uint64_t length);

// As objalloc_alloc, with the block's bytes zero. Bytes known to be zero already are not cleared.
inline void *objalloc_zalloc(objalloc *pool, uint64_t length) {
  uint64_t len =
      length == 0 ? OBJALLOC_ALIGN : (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
  if (len != 0 && len <= pool->current_space) {
    char *block = pool->current_ptr;
    if (pool->current_space > pool->zero_space)
      __builtin_memset(block, 0, length);
    pool->current_ptr += len;
    pool->current_space -= static_cast<uint32_t>(len);
    return block;
  }
  return _objalloc_zalloc(pool, length);
}

void objalloc_free(objalloc *pool);

// Frees block and every block allocated from the pool after it. A block the pool does not hold
// aborts the process.
void objalloc_free_block(objalloc *pool, void *block);

#endif
