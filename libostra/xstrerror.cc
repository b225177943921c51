#include "libostra/xstrerror.h"

#include <cstdio>
#include <cstring>

namespace {
// Room for the text and any int in decimal.
char xstrerror_buf[sizeof "undocumented error #" + 3 * sizeof(int) + 1];
} // namespace

char *xstrerror(int errnum) {
  char *text = strerror(errnum);
  if (text == nullptr) {
    snprintf(xstrerror_buf, sizeof xstrerror_buf, "undocumented error #%d", errnum);
    text = xstrerror_buf;
  }
  return text;
}
