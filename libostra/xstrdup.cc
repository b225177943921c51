/*
 * Copies a string, terminator included, into memory obtained from xmalloc.
 */
#include "libostra/xstrdup.h"

#include <cstring>

#include "libostra/xmalloc.h"

char *xstrdup(const char *s) {
  size_t len = strlen(s) + 1;
  return static_cast<char *>(memcpy(xmalloc(len), s, len));
}
