/*
 * Resolves into a stack buffer and copies the outcome, so the caller must free it.
 */
#include "libostra/lrealpath.h"

#include <climits>
#include <cstdlib>
#include <cstring>

char *lrealpath(const char *name) {
  char buf[4096];
  static_assert(sizeof buf >= PATH_MAX, "realpath writes up to PATH_MAX bytes");
  const char *result = realpath(name, buf);
  return strdup(result != nullptr ? result : name);
}
