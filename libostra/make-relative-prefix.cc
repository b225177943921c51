/*
 * Works out where a prefix lies relative to a program that was moved, by comparing paths component
 * by component. split_directories cuts paths into pieces that keep their slashes, so pieces can be
 * compared with strcmp and joined again as they are. make_relative_prefix_1 finds the program,
 * drops its file name and builds the new path from the three lists. The caller frees the resulting
 * string.
 */
#include "libostra/make-relative-prefix.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "libostra/lbasename.h"
#include "libostra/lrealpath.h"

char **split_directories(const char *name, int *count) {
  // Counts first, then copies by the same rules: "/usr/bin/" gives "/", "usr/" and "bin/". Since
  // "bin" and "bin/" differ, a directory prefix must end in a slash to match.
  int num = 0;
  for (const char *p = name; *p != '\0';) {
    while (*p != '\0' && *p != '/')
      p++;
    while (*p == '/')
      p++;
    num++;
  }
  if (num == 0)
    return nullptr;
  auto **dirs = static_cast<char **>(malloc((num + 1) * sizeof(char *)));
  if (dirs == nullptr)
    return nullptr;
  int n = 0;
  for (const char *p = name; *p != '\0';) {
    const char *start = p;
    while (*p != '\0' && *p != '/')
      p++;
    while (*p == '/')
      p++;
    dirs[n] = strndup(start, p - start);
    if (dirs[n] == nullptr) {
      free_split_directories(dirs);
      return nullptr;
    }
    // The list is terminated after each copy so that a failure midway can free what exists.
    dirs[++n] = nullptr;
  }
  if (count != nullptr)
    *count = num;
  return dirs;
}

void free_split_directories(char **dirs) {
  if (dirs == nullptr)
    return;
  for (char **p = dirs; *p != nullptr; p++)
    free(*p);
  free(dirs);
}

namespace {

// The first PATH element holding an executable of that name, or the name itself.
std::string find_in_path(const char *progname) {
  const char *path = getenv("PATH");
  if (path == nullptr)
    return progname;
  for (const char *p = path;;) {
    const char *end = strchrnul(p, ':');
    // An empty PATH element stands for the current directory.
    std::string candidate = end == p ? "./" : std::string(p, end);
    if (candidate.back() != '/')
      candidate += '/';
    candidate += progname;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (*end == '\0')
      return progname;
    p = end + 1;
  }
}

// Owns a component list for the length of one call.
struct split_list {
  int count = 0; // before dirs: the constructor fills it while making dirs
  char **dirs = nullptr;
  explicit split_list(const char *name) : dirs(split_directories(name, &count)) {}
  ~split_list() { free_split_directories(dirs); }
  split_list(const split_list &) = delete;
  split_list &operator=(const split_list &) = delete;
};

char *make_relative_prefix_1(const char *progname, const char *bin_prefix, const char *prefix,
                             bool resolve_links) {
  if (progname == nullptr || bin_prefix == nullptr || prefix == nullptr)
    return nullptr;

  // lbasename returns its argument unchanged for a bare name, and only such a name is looked up in
  // PATH.
  std::string name = lbasename(progname) == progname ? find_in_path(progname) : progname;
  char *full_progname = resolve_links ? lrealpath(name.c_str()) : strdup(name.c_str());
  if (full_progname == nullptr)
    return nullptr;
  split_list prog(full_progname);
  free(full_progname);
  if (prog.dirs == nullptr)
    return nullptr;
  int prog_num = prog.count - 1; // the program file itself

  split_list bin(bin_prefix);
  if (bin.dirs == nullptr)
    return nullptr;
  if (prog_num == bin.count) {
    bool same = true;
    for (int i = 0; i < prog_num && same; i++)
      same = strcmp(prog.dirs[i], bin.dirs[i]) == 0;
    if (same) // still running from where it was installed
      return nullptr;
  }
  if (prog_num <= 0)
    return nullptr;

  split_list pfx(prefix);
  if (pfx.dirs == nullptr)
    return nullptr;
  int limit = pfx.count < bin.count ? pfx.count : bin.count;
  int common = 0;
  while (common < limit && strcmp(pfx.dirs[common], bin.dirs[common]) == 0)
    common++;
  // With no shared beginning, no number of "../" steps is known to lead to the prefix.
  if (common == 0)
    return nullptr;

  // For program /opt/x/bin/tool, bin prefix /usr/bin/ and prefix /usr/lib/, two components are
  // common and the result is /opt/x/bin/../lib/.
  std::string result;
  for (int i = 0; i < prog_num; i++)
    result += prog.dirs[i];
  for (int i = common; i < bin.count; i++)
    result += "../";
  for (int i = common; i < pfx.count; i++)
    result += pfx.dirs[i];
  return strdup(result.c_str());
}

} // namespace

char *make_relative_prefix(const char *progname, const char *bin_prefix, const char *prefix) {
  return make_relative_prefix_1(progname, bin_prefix, prefix, true);
}

char *make_relative_prefix_ignore_links(const char *progname, const char *bin_prefix,
                                        const char *prefix) {
  return make_relative_prefix_1(progname, bin_prefix, prefix, false);
}
