/*
 * Exercises two pieces of global state: the linked list of library directories and the current
 * output architecture with its machine. The list test compares just the entries behind the tail it
 * noted first, so earlier entries don't matter. The architecture test depends on call order, since
 * its last check expects the machine left by the l1om call.
 */
#include "kn/knfile.h"

#include <gtest/gtest.h>
#include <string>

#include "kn/kn.h"
#include "kn/knmain.h"

namespace {

std::string dirs_after(search_dirs_type *from) {
  std::string s;
  for (search_dirs_type *d = from; d != nullptr; d = d->next)
    s += std::string(s.empty() ? "" : " ") + d->name + (d->cmdline ? "+c" : "") +
         (d->sysrooted ? "+s" : "");
  return s;
}

TEST(LibraryPath, AppendsInOrderAndHonoursNostdlib) {
  // Null for an empty list, in which case the added entries begin at search_head itself.
  search_dirs_type *last = search_head;
  while (last != nullptr && last->next != nullptr)
    last = last->next;
  xof_boolean saved = config.only_cmd_line_lib_dirs;
  config.only_cmd_line_lib_dirs = false;
  knfile_add_library_path("/a", true);
  // The leading = is stripped and marks the entry as sysrooted, giving /b+s.
  knfile_add_library_path("=/b", false);
  // From here a path is kept only if its second argument is true.
  config.only_cmd_line_lib_dirs = true;
  knfile_add_library_path("/ignored", false);
  knfile_add_library_path("/c", true);
  config.only_cmd_line_lib_dirs = saved;
  search_dirs_type *added = last == nullptr ? search_head : last->next;
  EXPECT_EQ(dirs_after(added), "/a+c /b+s /c+c");
}

TEST(OutputArch, KnownNamesSetArchitectureAndMachine) {
  knfile_set_output_arch("i386:x86-64", xof_arch_unknown);
  EXPECT_EQ(knfile_output_architecture, xof_arch_i386);
  EXPECT_EQ(knfile_output_machine, static_cast<unsigned long>(MACH_X86_64));
  EXPECT_STREQ(knfile_output_machine_name, "i386:x86-64");
  knfile_set_output_arch("l1om", xof_arch_unknown);
  EXPECT_EQ(knfile_output_architecture, xof_arch_l1om);
  // an unknown name takes the default architecture and keeps the machine
  knfile_set_output_arch("pdp11", xof_arch_i386);
  EXPECT_EQ(knfile_output_architecture, xof_arch_i386);
  EXPECT_EQ(knfile_output_machine, static_cast<unsigned long>(MACH_L1OM));
}

TEST(OutputArchDeathTest, UnknownNameWithoutDefaultIsFatal) {
  program_name = const_cast<char *>("kn");
  EXPECT_EXIT(knfile_set_output_arch("pdp11", xof_arch_unknown), testing::ExitedWithCode(1),
              "^kn: cannot represent machine `pdp11'\n$");
}

} // namespace
