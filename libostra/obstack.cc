/*
 * Keeps objects in a linked list of chunks, newest first, obtained from functions the caller
 * supplies. Both public begin functions store those functions and then share begin, which fixes
 * the alignment and chunk size and takes the first chunk. The object being built lies between
 * object_base and next_free; _obstack_newchunk moves it into a new chunk with more room.
 * obstack_free unwinds the list back to a given object, and the remaining queries walk the same
 * prev links.
 */
#include "obstack.h"

#include <cstdio>
#include <cstdlib>

namespace ostra {

// Called after alloc_failed is set. The default exits; if a replacement returns, begin reports 0
// and _obstack_newchunk leaves the old chunk and its object as they were.
void (*obstack_alloc_failed_handler)() = print_and_abort;
int obstack_exit_failure = 1;

void print_and_abort() {
  fputs("memory exhausted\n", stderr);
  exit(obstack_exit_failure);
}

namespace {

constexpr long DEFAULT_CHUNK_SIZE = 4072;
constexpr long DEFAULT_ALIGNMENT = 8;

uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// use_extra_arg tells which form of the function pointer was stored, so it must be set before the
// first chunk is requested.
_obstack_chunk *call_chunkfun(obstack *h, size_t size) {
  void *p = h->use_extra_arg ? h->chunkfun.with_arg(h->extra_arg, size) : h->chunkfun.plain(size);
  return static_cast<_obstack_chunk *>(p);
}

void call_freefun(obstack *h, _obstack_chunk *chunk) {
  if (h->use_extra_arg)
    h->freefun.with_arg(h->extra_arg, chunk);
  else
    h->freefun.plain(chunk);
}

// Rounds the address after the header up to the alignment: with a mask of 7, 0x1003 becomes
// 0x1008, while 0x1008 stays.
char *chunk_contents(const obstack *h, _obstack_chunk *chunk) {
  char *start = reinterpret_cast<char *>(chunk) + sizeof(_obstack_chunk);
  uintptr_t mask = static_cast<uintptr_t>(h->alignment_mask);
  return start + (((addr(start) + mask) & ~mask) - addr(start));
}

// The least chunk that holds its header and, after aligning, length bytes.
size_t least_chunk_size(const obstack *h, size_t length) {
  // The mask is also the most padding chunk_contents can add, so this suffices wherever the chunk
  // lands.
  return sizeof(_obstack_chunk) + static_cast<size_t>(h->alignment_mask) + length;
}

// The limit itself counts as inside, since an empty object may sit at the very end of a full
// chunk.
bool holds(const _obstack_chunk *chunk, const void *object) {
  return addr(chunk) < addr(object) && addr(object) <= addr(chunk->limit);
}

int begin(obstack *h, long size, long alignment) {
  if (alignment == 0)
    alignment = DEFAULT_ALIGNMENT;
  if (size == 0)
    size = DEFAULT_CHUNK_SIZE;
  // Works as a bit mask only when the alignment is a power of two: 8 gives 7.
  h->alignment_mask = alignment - 1;
  // A chunk too small for its own header would leave the object outside it.
  if (static_cast<size_t>(size) < least_chunk_size(h, 0))
    size = static_cast<long>(least_chunk_size(h, 0));
  h->chunk_size = size;
  h->maybe_empty_object = 0;
  h->alloc_failed = 0;

  _obstack_chunk *chunk = call_chunkfun(h, static_cast<size_t>(size));
  h->chunk = chunk;
  if (chunk == nullptr) {
    h->object_base = h->next_free = h->chunk_limit = nullptr;
    h->alloc_failed = 1;
    obstack_alloc_failed_handler();
    return 0;
  }
  h->next_free = h->object_base = chunk_contents(h, chunk);
  h->chunk_limit = chunk->limit = reinterpret_cast<char *>(chunk) + size;
  chunk->prev = nullptr;
  return 1;
}

} // namespace

int _obstack_begin(obstack *h, long size, long alignment, void *(*chunkfun)(size_t),
                   void (*freefun)(void *)) {
  h->chunkfun.plain = chunkfun;
  h->freefun.plain = freefun;
  h->extra_arg = nullptr;
  h->use_extra_arg = 0;
  return begin(h, size, alignment);
}

int _obstack_begin_1(obstack *h, long size, long alignment, void *(*chunkfun)(void *, size_t),
                     void (*freefun)(void *, void *), void *arg) {
  h->chunkfun.with_arg = chunkfun;
  h->freefun.with_arg = freefun;
  h->extra_arg = arg;
  h->use_extra_arg = 1;
  return begin(h, size, alignment);
}

void _obstack_newchunk(obstack *h, size_t length) {
  _obstack_chunk *old_chunk = h->chunk;
  size_t obj_size = obstack_object_size(h);

  // Room for the object, the new bytes and an eighth of the object to spare; the extra 100 bytes
  // are meant to cover the header and alignment, but a large alignment needs more.
  size_t needed, new_size, least;
  // For an 800-byte object growing by 100, needed is 900 and new_size 900 + 100 + 100 = 1100,
  // which a chunk_size of 4072 then raises. An overflow skips the allocation and joins the failure
  // path below.
  bool overflow = __builtin_add_overflow(obj_size, length, &needed) ||
                  __builtin_add_overflow(needed, obj_size / 8 + 100, &new_size) ||
                  __builtin_add_overflow(needed, least_chunk_size(h, 0), &least);
  _obstack_chunk *new_chunk = nullptr;
  if (!overflow) {
    if (new_size < least)
      new_size = least;
    if (new_size < static_cast<size_t>(h->chunk_size))
      new_size = static_cast<size_t>(h->chunk_size);
    new_chunk = call_chunkfun(h, new_size);
  }
  if (new_chunk == nullptr) {
    h->alloc_failed = 1;
    obstack_alloc_failed_handler();
    return;
  }
  h->chunk = new_chunk;
  new_chunk->prev = old_chunk;
  new_chunk->limit = h->chunk_limit = reinterpret_cast<char *>(new_chunk) + new_size;

  char *object_base = chunk_contents(h, new_chunk);
  // Without a current chunk the object is empty and object_base may be null, which memcpy must not
  // be given.
  if (obj_size != 0)
    memcpy(object_base, h->object_base, obj_size);

  // A chunk that held nothing but the moved object is of no further use.
  if (old_chunk != nullptr && !h->maybe_empty_object &&
      h->object_base == chunk_contents(h, old_chunk)) {
    // With maybe_empty_object set this is skipped: an empty object at the chunk's start would
    // share the moved object's address, and its chunk must stay.
    new_chunk->prev = old_chunk->prev;
    call_freefun(h, old_chunk);
  }

  h->object_base = object_base;
  h->next_free = object_base + obj_size;
  h->maybe_empty_object = 0;
}

// Frees the object and whatever was allocated after it. Null matches no chunk, so it releases them
// all; any other address outside the chunks ends in abort.
void obstack_free(obstack *h, void *object) {
  _obstack_chunk *lp = h->chunk;
  while (lp != nullptr && !holds(lp, object)) {
    // Read before the chunk is released, as the link lives inside it.
    _obstack_chunk *prev = lp->prev;
    call_freefun(h, lp);
    lp = prev;
    // The chunk now current may hold an empty object at its start.
    h->maybe_empty_object = 1;
  }
  if (lp != nullptr) {
    h->object_base = h->next_free = static_cast<char *>(object);
    h->chunk_limit = lp->limit;
    h->chunk = lp;
  } else if (object != nullptr) {
    abort();
  } else {
    h->chunk = nullptr;
    h->object_base = h->next_free = h->chunk_limit = nullptr;
  }
}

void _obstack_free(obstack *h, void *object) { obstack_free(h, object); }

// A range test on chunks, so it also accepts addresses in unused space.
int _obstack_allocated_p(obstack *h, void *object) {
  for (_obstack_chunk *lp = h->chunk; lp != nullptr; lp = lp->prev)
    if (holds(lp, object))
      return 1;
  return 0;
}

// Counts whole chunks, including headers, padding and the unused tail.
size_t _obstack_memory_used(obstack *h) {
  size_t total = 0;
  for (_obstack_chunk *lp = h->chunk; lp != nullptr; lp = lp->prev)
    total += static_cast<size_t>(lp->limit - reinterpret_cast<char *>(lp));
  return total;
}

} // namespace ostra
