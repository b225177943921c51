// Obstacks: a stack of objects carved out of a chain of chunks. Objects are released by freeing
// back to a remembered object; one object at a time may be growing at the top, and it moves to a
// new chunk when it outgrows its own. In namespace ostra so that the C library's obstack
// functions are never the ones that run.
#ifndef KN_OBSTACK_H
#define KN_OBSTACK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostra {

struct _obstack_chunk {
  char *limit; // end of the chunk
  _obstack_chunk *prev;
  // the contents follow, aligned as the obstack aligns
};

struct obstack {
  long chunk_size; // preferred size of a new chunk
  _obstack_chunk *chunk;
  char *object_base; // start of the growing object
  char *next_free;   // the growing object spans object_base to next_free
  char *chunk_limit;
  long temp;
  long alignment_mask; // alignment of finished objects minus one
  union {
    void *(*plain)(size_t);
    void *(*with_arg)(void *, size_t);
  } chunkfun;
  union {
    void (*plain)(void *);
    void (*with_arg)(void *, void *);
  } freefun;
  void *extra_arg;
  unsigned use_extra_arg : 1;
  // The current chunk may hold a zero-length object at its start, so it must not be freed when
  // the growing object moves.
  unsigned maybe_empty_object : 1;
  unsigned alloc_failed : 1;
};

// Called when a chunk cannot be allocated; the default prints "memory exhausted" and exits with
// obstack_exit_failure.
extern void (*obstack_alloc_failed_handler)();
extern int obstack_exit_failure;
[[noreturn]] void print_and_abort();

// Size 0 means 4072-byte chunks, alignment 0 means 8. Returns 1, or 0 when the first chunk
// could not be had and the failure handler returned.
int _obstack_begin(obstack *h, long size, long alignment, void *(*chunkfun)(size_t),
                   void (*freefun)(void *));
int _obstack_begin_1(obstack *h, long size, long alignment, void *(*chunkfun)(void *, size_t),
                     void (*freefun)(void *, void *), void *arg);
// Moves the growing object to a new chunk with room for length more bytes.
void _obstack_newchunk(obstack *h, size_t length);
// Frees object and everything allocated after it; null frees every chunk.
void obstack_free(obstack *h, void *object);
void _obstack_free(obstack *h, void *object);
int _obstack_allocated_p(obstack *h, void *object);
size_t _obstack_memory_used(obstack *h);

inline size_t obstack_room(const obstack *h) {
  uintptr_t next = reinterpret_cast<uintptr_t>(h->next_free);
  uintptr_t limit = reinterpret_cast<uintptr_t>(h->chunk_limit);
  return next < limit ? limit - next : 0;
}

inline void *obstack_base(const obstack *h) { return h->object_base; }

inline size_t obstack_object_size(const obstack *h) {
  return static_cast<size_t>(h->next_free - h->object_base);
}

// Ends the growing object and returns it; the next object starts aligned, but never past the
// end of the chunk.
inline void *obstack_finish(obstack *h) {
  if (h->next_free == h->object_base)
    h->maybe_empty_object = 1;
  char *value = h->object_base;
  uintptr_t mask = static_cast<uintptr_t>(h->alignment_mask);
  uintptr_t next = (reinterpret_cast<uintptr_t>(h->next_free) + mask) & ~mask;
  if (next > reinterpret_cast<uintptr_t>(h->chunk_limit))
    next = reinterpret_cast<uintptr_t>(h->chunk_limit);
  h->next_free = h->next_free + (next - reinterpret_cast<uintptr_t>(h->next_free));
  h->object_base = h->next_free;
  return value;
}

// Adds length bytes from source to the growing object. When no chunk can be had and the failure
// handler returns, nothing is added.
inline void obstack_grow(obstack *h, const void *source, size_t length) {
  if (obstack_room(h) < length)
    _obstack_newchunk(h, length);
  if (obstack_room(h) < length)
    return;
  if (length != 0)
    memcpy(h->next_free, source, length);
  h->next_free += length;
}

// A finished object of length bytes (after any bytes already grown); null only when no chunk
// can be had and the failure handler returns.
inline void *obstack_alloc(obstack *h, size_t length) {
  if (obstack_room(h) < length)
    _obstack_newchunk(h, length);
  if (obstack_room(h) < length)
    return nullptr;
  h->next_free += length;
  return obstack_finish(h);
}

} // namespace ostra

#endif
