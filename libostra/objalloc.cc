#include "objalloc.h"
#include "regions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The header is padded so that the bytes after it keep the pool's alignment.
constexpr uint64_t CHUNK_HEADER_SIZE =
    (sizeof(objalloc_chunk) + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
constexpr uint64_t CHUNK_SIZE = CHUNK_HEADER_SIZE + OBJALLOC_CHUNK_SPACE;

// The pool's sizes are 32-bit: a big block (header plus rounded request) must have a size that
// fits, so longer requests fail before the rounding or the header could wrap.
constexpr uint64_t MAX_REQUEST = (UINT32_MAX - CHUNK_HEADER_SIZE) & ~(OBJALLOC_ALIGN - 1);

char *chunk_start(objalloc_chunk *chunk) { return reinterpret_cast<char *>(chunk); }
char *chunk_data(objalloc_chunk *chunk) { return chunk_start(chunk) + CHUNK_HEADER_SIZE; }
char *chunk_end(objalloc_chunk *chunk) { return chunk_start(chunk) + CHUNK_SIZE; }

// Addresses of different heap blocks are compared as integers.
uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

#ifdef OSTRA_HEAP_RECORDS
// Under the address sanitizer every chunk is a heap block of its own, so that
// a read of a freed pool is reported. Such a chunk is never known to be zero.
void *take_chunk(bool *fresh) {
  *fresh = false;
  return malloc(CHUNK_SIZE);
}
void give_back_chunk(objalloc_chunk *chunk) { free(chunk); }
#else
// Small chunks are cut from large regions the kernel may back with huge pages.
// A link's pools hold its hash tables and section records, which are read in
// no useful order: on small pages nearly every such read would also miss the
// TLB. Freed chunks are kept for the next pools.
region_supply chunk_regions{size_t(32) << 20};
objalloc_chunk *freed_chunks = nullptr;

// FRESH tells whether the chunk is new from a region, and so still all zero.
void *take_chunk(bool *fresh) {
  *fresh = false;
  if (freed_chunks != nullptr) {
    objalloc_chunk *chunk = freed_chunks;
    freed_chunks = chunk->next;
    return chunk;
  }
  void *chunk = region_take(&chunk_regions, CHUNK_SIZE);
  if (chunk == nullptr)
    return malloc(CHUNK_SIZE);
  *fresh = true;
  return chunk;
}

// Chunks taken from the heap when no region could be mapped are kept as well.
void give_back_chunk(objalloc_chunk *chunk) {
  chunk->next = freed_chunks;
  freed_chunks = chunk;
}
#endif

objalloc_chunk *new_small_chunk(objalloc_chunk *next, bool *fresh) {
  auto *chunk = static_cast<objalloc_chunk *>(take_chunk(fresh));
  if (chunk == nullptr)
    return nullptr;
  chunk->next = next;
  chunk->current_ptr = nullptr;
  return chunk;
}

void make_current(objalloc *pool, objalloc_chunk *chunk, char *ptr) {
  pool->current_ptr = ptr;
  pool->current_space = static_cast<uint32_t>(chunk_end(chunk) - ptr);
}

// Makes a new small chunk the current one.
bool start_small_chunk(objalloc *pool, objalloc_chunk *next) {
  bool fresh;
  objalloc_chunk *chunk = new_small_chunk(next, &fresh);
  if (chunk == nullptr)
    return false;
  pool->chunks = chunk;
  make_current(pool, chunk, chunk_data(chunk));
  pool->zero_space = fresh ? OBJALLOC_CHUNK_SPACE : 0;
  return true;
}

// Small allocation resumes at ptr in chunk after a release. The released bytes were written: of
// the zero bytes only those beyond where the pool stood remain, and only in the same chunk.
void resume_at(objalloc *pool, objalloc_chunk *chunk, char *ptr) {
  uintptr_t stood = addr(pool->current_ptr);
  bool same_chunk = stood >= addr(chunk_data(chunk)) && stood <= addr(chunk_end(chunk));
  uint32_t zero_space = 0;
  if (same_chunk)
    zero_space = pool->zero_space < pool->current_space ? pool->zero_space : pool->current_space;
  make_current(pool, chunk, ptr);
  pool->zero_space = zero_space;
}

// A block of its own for a request of len bytes (rounded), zeroed when asked.
void *big_block(objalloc *pool, uint64_t len, bool zeroed) {
  uint64_t size = CHUNK_HEADER_SIZE + len;
  void *mem = zeroed ? calloc(1, size) : malloc(size);
  auto *big = static_cast<objalloc_chunk *>(mem);
  if (big == nullptr)
    return nullptr;
  region_advise_huge_pages(big, size);
  big->next = pool->chunks;
  big->current_ptr = pool->current_ptr;
  pool->chunks = big;
  return chunk_data(big);
}

void *alloc_slow(objalloc *pool, uint64_t length, bool zeroed) {
  if (length > MAX_REQUEST)
    return nullptr;
  uint64_t len =
      length == 0 ? OBJALLOC_ALIGN : (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);

  if (len > pool->current_space) {
    if (len >= OBJALLOC_BIG_REQUEST)
      return big_block(pool, len, zeroed);
    // Whatever was left in the current chunk is abandoned.
    if (!start_small_chunk(pool, pool->chunks))
      return nullptr;
  }

  char *block = pool->current_ptr;
  if (zeroed && pool->current_space > pool->zero_space)
    memset(block, 0, len);
  pool->current_ptr += len;
  pool->current_space -= static_cast<uint32_t>(len);
  return block;
}

// Frees chunks from first up to, not including, stop.
void free_chunks(objalloc_chunk *first, objalloc_chunk *stop) {
  while (first != stop) {
    objalloc_chunk *next = first->next;
    if (first->current_ptr == nullptr)
      give_back_chunk(first);
    else
      free(first);
    first = next;
  }
}

} // namespace

objalloc *objalloc_create() {
  auto *pool = static_cast<objalloc *>(malloc(sizeof(objalloc)));
  if (pool == nullptr)
    return nullptr;
  if (!start_small_chunk(pool, nullptr)) {
    free(pool);
    return nullptr;
  }
  return pool;
}

void *_objalloc_alloc(objalloc *pool, uint64_t length) { return alloc_slow(pool, length, false); }

void *_objalloc_zalloc(objalloc *pool, uint64_t length) { return alloc_slow(pool, length, true); }

void objalloc_free(objalloc *pool) {
  free_chunks(pool->chunks, nullptr);
  free(pool);
}

void objalloc_free_block(objalloc *pool, void *block) {
  char *b = static_cast<char *>(block);

  // Find the chunk holding the block, remembering the oldest small chunk newer than it.
  objalloc_chunk *found = pool->chunks;
  objalloc_chunk *newer_small = nullptr;
  for (; found != nullptr; found = found->next) {
    if (found->current_ptr == nullptr) {
      if (addr(b) > addr(found) && addr(b) < addr(chunk_end(found)))
        break;
      newer_small = found;
    } else if (b == chunk_data(found)) {
      break;
    }
  }
  if (found == nullptr)
    abort();

  if (found->current_ptr == nullptr) {
    // Everything down to the newer small chunk was made after the block's chunk was abandoned.
    objalloc_chunk *rest = pool->chunks;
    if (newer_small != nullptr) {
      rest = newer_small->next;
      free_chunks(pool->chunks, rest);
    }
    // What remains before the block's chunk are big blocks made while it was current; those made
    // after the block recorded a position beyond it.
    objalloc_chunk **link = &pool->chunks;
    while (rest != found) {
      objalloc_chunk *next = rest->next;
      if (addr(rest->current_ptr) > addr(b)) {
        free(rest);
      } else {
        *link = rest;
        link = &rest->next;
      }
      rest = next;
    }
    *link = found;
    resume_at(pool, found, b);
    return;
  }

  // A big block: it and everything newer go; small allocation resumes where it stood when the
  // block was made, in the newest small chunk older than the block.
  objalloc_chunk *head = found->next;
  char *resume = found->current_ptr;
  free_chunks(pool->chunks, head);
  pool->chunks = head;
  objalloc_chunk *small = head;
  while (small->current_ptr != nullptr)
    small = small->next;
  resume_at(pool, small, resume);
}
