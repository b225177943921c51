#include "libostra/unlink-if-ordinary.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// A link to a device, a pipe or a directory (/dev/stdout is one) names what the
// output went to, not a file of ours: it stays. A dangling link or one to a
// regular file goes, as the regular file itself would.
bool leads_to_ordinary_file(const char *name) {
  struct stat target;
  return stat(name, &target) != 0 || S_ISREG(target.st_mode);
}

// Whether a link of NAME's chain is one of /proc's links to a file the process
// has open: /dev/stdout leads to /proc/self/fd/1, which names the file standard
// output was sent to, as no ordinary link of ours would.
bool leads_through_open_file(const char *name) {
  struct stat proc;
  if (lstat("/proc/self", &proc) != 0)
    return false;
  std::string path = name;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return false;
    if (st.st_dev == proc.st_dev)
      return true;
    char target[PATH_MAX];
    ssize_t len = readlink(path.c_str(), target, sizeof target - 1);
    if (len < 0)
      return false;
    target[len] = '\0';
    std::string::size_type slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                          : path.substr(0, slash + 1) + target;
  }
  return false;
}

} // namespace

int unlink_if_ordinary(const char *name) {
  struct stat st;
  if (lstat(name, &st) != 0)
    return 1;
  if (S_ISREG(st.st_mode) ||
      (S_ISLNK(st.st_mode) && leads_to_ordinary_file(name) && !leads_through_open_file(name)))
    return unlink(name);
  return 1;
}
