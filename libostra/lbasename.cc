/*
 * Moves the result past each separator, so it points into the argument and is empty after a
 * trailing separator.
 */
#include "libostra/lbasename.h"

#include "libostra/safe-ctype.h"

const char *lbasename(const char *name) {
  if (ISALPHA(name[0]) && name[1] == ':')
    name += 2;
  const char *base = name;
  for (; *name != '\0'; name++)
    if (*name == '/' || *name == '\\')
      base = name + 1;
  return base;
}
