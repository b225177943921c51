#include "libostra/unlink-if-ordinary.h"

#include <sys/stat.h>
#include <unistd.h>

int unlink_if_ordinary(const char *name) {
  struct stat st;
  if (lstat(name, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
    return unlink(name);
  return 1;
}
