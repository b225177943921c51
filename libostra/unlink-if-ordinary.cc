#include "libostra/unlink-if-ordinary.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A link to a device, a pipe or a directory (/dev/stdout is one) names what the
// output went to, not a file of ours: it stays. A dangling link or one to a
// regular file goes, as the regular file itself would.
bool leads_to_ordinary_file(const char *name) {
  struct stat target;
  return stat(name, &target) != 0 || S_ISREG(target.st_mode);
}

} // namespace

int unlink_if_ordinary(const char *name) {
  struct stat st;
  if (lstat(name, &st) != 0)
    return 1;
  if (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && leads_to_ordinary_file(name)))
    return unlink(name);
  return 1;
}
