/*
 * Joins lists of C strings that end with a null pointer. Each public routine opens its variable
 * arguments and passes them to a shared va_list helper: one adds up lengths, one copies, and
 * vconcat runs both to fill a block of the exact size. The copying routines do not check room, so
 * the destination must hold the total length plus one.
 */
#include "libostra/concat.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "libostra/xmalloc.h"

char *libostra_concat_ptr = nullptr;

namespace {

size_t vconcat_length(const char *first, va_list args) {
  size_t length = 0;
  for (const char *arg = first; arg != nullptr; arg = va_arg(args, const char *))
    length += strlen(arg);
  return length;
}

char *vconcat_copy(char *dst, const char *first, va_list args) {
  char *end = dst;
  for (const char *arg = first; arg != nullptr; arg = va_arg(args, const char *)) {
    size_t length = strlen(arg);
    memcpy(end, arg, length);
    end += length;
  }
  *end = '\0';
  return dst;
}

// The texts joined in a new block.
char *vconcat(const char *first, va_list args) {
  // Measuring uses up a va_list, so it works on a copy and leaves args at the start for the
  // copying pass.
  va_list count_args;
  va_copy(count_args, args);
  size_t length = vconcat_length(first, count_args);
  va_end(count_args);
  return vconcat_copy(static_cast<char *>(xmalloc(length + 1)), first, args);
}

} // namespace

size_t concat_length(const char *first, ...) {
  va_list args;
  va_start(args, first);
  size_t length = vconcat_length(first, args);
  va_end(args);
  return length;
}

char *concat_copy(char *dst, const char *first, ...) {
  va_list args;
  va_start(args, first);
  vconcat_copy(dst, first, args);
  va_end(args);
  return dst;
}

// Writes through the shared libostra_concat_ptr, which must already point to enough room.
char *concat_copy2(const char *first, ...) {
  va_list args;
  va_start(args, first);
  vconcat_copy(libostra_concat_ptr, first, args);
  va_end(args);
  return libostra_concat_ptr;
}

char *concat(const char *first, ...) {
  va_list args;
  va_start(args, first);
  char *result = vconcat(first, args);
  va_end(args);
  return result;
}

char *reconcat(char *old, const char *first, ...) {
  va_list args;
  va_start(args, first);
  char *result = vconcat(first, args);
  va_end(args);
  // Freed only now: OLD may have been one of the texts just copied.
  free(old);
  return result;
}
