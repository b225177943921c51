#include "fnmatch.h"

#include <cstring>

#include "libostra/safe-ctype.h"

namespace ostra {

namespace {

unsigned char fold(int flags, unsigned char c) {
  return (flags & FNM_IGNORE_CASE) ? TOLOWER(c) : c;
}

// A '.' at the start of the string or, with FNM_PATHNAME, right after a '/'.
bool leading_period(const char *string, const char *n, int flags) {
  return (flags & FNM_PERIOD) && *n == '.' &&
         (n == string || ((flags & FNM_PATHNAME) && n[-1] == '/'));
}

// Matches the string character c against the set that begins at *pattern (just after the '[')
// and leaves *pattern after the closing ']'. False also when the set is unterminated.
bool match_set(const char **pattern, unsigned char c, int flags) {
  const char *p = *pattern;
  bool negate = *p == '!' || *p == '^';
  if (negate)
    p++;

  bool hit = false;
  for (bool first = true;; first = false) {
    if (*p == '\0')
      return false;
    if (*p == ']' && !first) {
      p++;
      break;
    }
    const char *item = p;
    if (!(flags & FNM_NOESCAPE) && *p == '\\' && *++p == '\0')
      return false;
    unsigned char lo = *p++;
    unsigned char hi = lo;
    if (*p == '-' && p[1] != ']' && p[1] != '\0') {
      p++;
      if (!(flags & FNM_NOESCAPE) && *p == '\\' && *++p == '\0')
        return false;
      hi = *p++;
    }
    if (!first && (flags & FNM_PATHNAME) && memchr(item, '/', p - item) != nullptr)
      return false;
    // The rest of the set is still read after a hit, to find its end.
    if (c >= fold(flags, lo) && c <= fold(flags, hi))
      hit = true;
  }
  *pattern = p;
  return hit != negate;
}

} // namespace

int fnmatch(const char *pattern, const char *string, int flags) {
  const char *p = pattern;
  const char *n = string;

  for (unsigned char c; (c = *p++) != '\0'; n++) {
    c = fold(flags, c);
    switch (c) {
    case '?':
      if (*n == '\0' || ((flags & FNM_PATHNAME) && *n == '/') || leading_period(string, n, flags))
        return FNM_NOMATCH;
      break;

    case '\\':
      if (!(flags & FNM_NOESCAPE)) {
        // A trailing '\' escapes nothing and matches nothing.
        if (*p == '\0')
          return FNM_NOMATCH;
        c = fold(flags, *p++);
      }
      if (fold(flags, *n) != c)
        return FNM_NOMATCH;
      break;

    case '*': {
      if (leading_period(string, n, flags))
        return FNM_NOMATCH;
      for (c = *p++; c == '?' || c == '*'; c = *p++) {
        if ((flags & FNM_PATHNAME) && *n == '/')
          return FNM_NOMATCH;
        if (c == '?') {
          if (*n == '\0')
            return FNM_NOMATCH;
          n++;
        }
      }
      if (c == '\0')
        return 0;
      unsigned char next = (!(flags & FNM_NOESCAPE) && c == '\\') ? *p : c;
      next = fold(flags, next);
      p--;
      for (; *n != '\0'; n++)
        if ((c == '[' || fold(flags, *n) == next) && fnmatch(p, n, flags & ~FNM_PERIOD) == 0)
          return 0;
      return FNM_NOMATCH;
    }

    case '[':
      if (*n == '\0' || leading_period(string, n, flags) || !match_set(&p, fold(flags, *n), flags))
        return FNM_NOMATCH;
      break;

    default:
      if (fold(flags, *n) != c)
        return FNM_NOMATCH;
      break;
    }
  }

  if (*n == '\0' || ((flags & FNM_DIR_PREFIX) && *n == '/'))
    return 0;
  return FNM_NOMATCH;
}

} // namespace ostra
