#ifndef LIBOSTRA_XMALLOC_H
#define LIBOSTRA_XMALLOC_H

#include <cstddef>

#include "libostra/xstrdup.h"

// Allocators that never return null: exhaustion prints one message and ends the
// program through xexit(1), so the registered exit handlers still run.
void xmalloc_set_program_name(const char *name);
void *xmalloc(size_t size);
void *xcalloc(size_t count, size_t size);
void *xrealloc(void *old, size_t size);
[[noreturn]] void xmalloc_failed(size_t size);

#endif
