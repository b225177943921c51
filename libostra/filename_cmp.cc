/*
 * Walks both names in step, folding case and separators per character, until a folded pair differs
 * or both end.
 */
#include "libostra/filename_cmp.h"

#include "libostra/safe-ctype.h"

namespace {
int fold(char c) {
  int folded = TOLOWER(c);
  return folded == '/' ? '\\' : folded;
}
} // namespace

int filename_cmp(const char *a, const char *b) {
  for (;; a++, b++) {
    int ca = fold(*a), cb = fold(*b);
    if (ca != cb)
      return ca - cb;
    if (ca == '\0')
      return 0;
  }
}
