#include "kn/knfile.h"

#include <gtest/gtest.h>
#include <string>

#include "kn/kn.h"

namespace {

std::string dirs_after(search_dirs_type *from) {
  std::string s;
  for (search_dirs_type *d = from; d != nullptr; d = d->next)
    s += std::string(s.empty() ? "" : " ") + d->name + (d->cmdline ? "+c" : "") +
         (d->sysrooted ? "+s" : "");
  return s;
}

TEST(LibraryPath, AppendsInOrderAndHonoursNostdlib) {
  search_dirs_type *last = search_head;
  while (last != nullptr && last->next != nullptr)
    last = last->next;
  xof_boolean saved = config.only_cmd_line_lib_dirs;
  config.only_cmd_line_lib_dirs = false;
  knfile_add_library_path("/a", true);
  knfile_add_library_path("=/b", false);
  config.only_cmd_line_lib_dirs = true;
  knfile_add_library_path("/ignored", false);
  knfile_add_library_path("/c", true);
  config.only_cmd_line_lib_dirs = saved;
  search_dirs_type *added = last == nullptr ? search_head : last->next;
  EXPECT_EQ(dirs_after(added), "/a+c /b+s /c+c");
}

} // namespace
