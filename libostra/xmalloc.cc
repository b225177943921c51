#include "libostra/xmalloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "libostra/xexit.h"

// The end of the program's text, where its static data begins (defined by the link editor).
extern "C" char etext;

namespace {
const char *name = "";
char *first_break = nullptr;
} // namespace

void xmalloc_set_program_name(const char *s) {
  name = s;
  if (first_break == nullptr)
    first_break = static_cast<char *>(sbrk(0));
}

void xmalloc_failed(size_t size) {
  // The heap grown so far; without a recorded start, measure from static data.
  char *start = first_break != nullptr ? first_break : &etext;
  unsigned long allocated = static_cast<char *>(sbrk(0)) - start;
  fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n", name,
          *name ? ": " : "", static_cast<unsigned long>(size), allocated);
  xexit(1);
}

void *xmalloc(size_t size) {
  if (size == 0)
    size = 1;
  void *p = malloc(size);
  if (p == nullptr)
    xmalloc_failed(size);
  return p;
}

void *xcalloc(size_t count, size_t size) {
  if (count == 0 || size == 0)
    count = size = 1;
  void *p = calloc(count, size);
  if (p == nullptr) {
    // Saturate so a product that wraps still reports an honest request.
    size_t total;
    if (__builtin_mul_overflow(count, size, &total))
      total = SIZE_MAX;
    xmalloc_failed(total);
  }
  return p;
}

void *xrealloc(void *old, size_t size) {
  if (size == 0)
    size = 1;
  void *p = old != nullptr ? realloc(old, size) : malloc(size);
  if (p == nullptr)
    xmalloc_failed(size);
  return p;
}
