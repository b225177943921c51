// Archives in a link: members pulled for undefined symbols, groups searched
// again until a pass resolves nothing new, --whole-archive, and a shared
// object refused under -Bstatic.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "libostra/lbasename.h"
#include "tests/kn/knlang_layout_fixture.h"

namespace {

// Runs real objects and archives, built with the LLVM tools, through open_input_xofs. The need
// runs in a chain: main.o wants fa from a1.o, that wants fb from b1.o, and that wants fa2 from
// a2.o.
class Archives : public LayoutTest {
protected:
  void SetUp() override {
    LayoutTest::SetUp();
    // liba's first member needs libb, and libb's member needs liba's second.
    // Undefined symbols without relocations: the objects need no back end.
    assemble("main.o", ".globl _start\n_start: ret\n.globl fa\n");
    assemble("a1.o", ".globl fa\nfa: ret\n.globl fb\n");
    assemble("a2.o", ".globl fa2\nfa2: ret\n");
    assemble("b1.o", ".globl fb\nfb: ret\n.globl fa2\n");
    archive("liba.a", "a1.o a2.o");
    archive("libb.a", "b1.o");
    // Target statements act on the inputs after them, so this one is added before a test names its
    // files.
    open_output("elf64-little");
    // The generic vectors cannot tell their archives apart by contents.
    lang_add_target("elf64-little");
  }

  // ASSERT returns from the function it stands in, so this helper has to be void.
  void assemble(const std::string &name, const std::string &source) {
    write(name + ".s", source);
    std::string cmd = "llvm-mc -filetype=obj -relax-relocations=false "
                      "-triple=x86_64-pc-linux-gnu -o " +
                      path(name) + " " + path(name + ".s");
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }

  void archive(const std::string &name, const std::string &members) {
    // Run inside the directory so that the members can be given by bare name.
    std::string cmd = "cd " + dir + " && llvm-ar rcs " + name + " " + members;
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }

  void input(const std::string &name) {
    // The statement keeps the pointer, while path returns a temporary, so the name needs a copy
    // that outlives this call.
    lang_add_input_file(strdup_kept(path(name)), lang_input_file_is_file_enum, nullptr);
  }

  // The members and objects that joined the link, by their own names.
  std::vector<std::string> joined() {
    // file_chain holds what takes part in the link, in the order it joined; an archive searched
    // for members is not on it, only the members pulled from it.
    std::vector<std::string> names;
    for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next)
      names.push_back(lbasename(f->input_statement.the_xof->filename));
    return names;
  }

  bool undefined(const char *name) {
    xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, name, false, false, true);
    // A name the link has not seen counts as not undefined.
    return h != nullptr && h->type == xof_link_hash_undefined;
  }
};

// By the time b1.o asks for fa2, liba.a has been passed and is not opened again, so a2.o stays
// out.
TEST_F(Archives, WithoutAGroupEachArchiveIsSearchedOnce) {
  input("main.o");
  input("liba.a");
  input("libb.a");
  open_input_xofs(statement_list.head, false);
  EXPECT_EQ(joined(), (std::vector<std::string>{"main.o", "a1.o", "b1.o"}));
  EXPECT_TRUE(undefined("fa2"));
}

TEST_F(Archives, AGroupIsSearchedUntilNothingNewIsNeeded) {
  input("main.o");
  lang_enter_group();
  input("liba.a");
  input("libb.a");
  lang_leave_group();
  open_input_xofs(statement_list.head, false);
  // The second pass over liba.a finds a2.o, which is why it joins after b1.o.
  EXPECT_EQ(joined(), (std::vector<std::string>{"main.o", "a1.o", "b1.o", "a2.o"}));
  EXPECT_FALSE(undefined("fa2"));
}

// Naming the archive again has the effect of the second pass of a group.
TEST_F(Archives, TheSameArchiveNamedTwiceIsSearchedAtEachPlace) {
  input("main.o");
  input("liba.a");
  input("libb.a");
  input("liba.a");
  open_input_xofs(statement_list.head, false);
  EXPECT_EQ(joined(), (std::vector<std::string>{"main.o", "a1.o", "b1.o", "a2.o"}));
}

TEST_F(Archives, WholeArchiveLoadsEveryMember) {
  // The flag is taken over when the file is added, so it can be cleared again before the files are
  // opened. Without main.o nothing is undefined, so no member would be loaded by need.
  whole_archive = true;
  input("liba.a");
  whole_archive = false;
  trace_files = true;
  testing::internal::CaptureStdout();
  open_input_xofs(statement_list.head, false);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(joined(), (std::vector<std::string>{"a1.o", "a2.o"}));
  EXPECT_EQ(out, "(" + path("liba.a") + ")a1.o\n(" + path("liba.a") + ")a2.o\n");
}

// An object is traced by its path, a member as its archive in parentheses followed by its name.
// a2.o is absent because nothing here needs it.
TEST_F(Archives, TracedObjectsAndMembersNameTheirFiles) {
  trace_files = true;
  input("main.o");
  input("liba.a");
  testing::internal::CaptureStdout();
  open_input_xofs(statement_list.head, false);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, path("main.o") + "\n(" + path("liba.a") + ")a1.o\n");
}

TEST_F(Archives, ExcludedLibrariesDoNotExport) {
  // The library is given without its extension and still has to match liba.a, but not libb.a.
  add_excluded_libs("liba");
  input("main.o");
  input("liba.a");
  input("libb.a");
  open_input_xofs(statement_list.head, false);
  // This chain is used because it includes the archives themselves, which carry the no_export
  // mark. Entries with no open file are skipped.
  for (lang_statement_union *f = input_file_chain.head; f != nullptr;
       f = f->input_statement.next_real_file)
    if (xof *abfd = f->input_statement.the_xof)
      EXPECT_EQ(abfd->no_export, std::string(lbasename(abfd->filename)) == "liba.a")
          << abfd->filename;
  // The exclusion list is global and outlives the fixture, so it is emptied here for the tests
  // that follow.
  free(excluded_libs->name);
  free(excluded_libs);
  excluded_libs = nullptr;
}

TEST_F(Archives, AStaticLinkRefusesASharedObject) {
  std::string cmd = "ld.lld -shared -o " + path("libs.so") + " " + path("a2.o");
  ASSERT_EQ(system(cmd.c_str()), 0);
  // Stands for -Bstatic. The refusal is fatal, so the opening below runs in a child process.
  config.dynamic_link = false;
  input("libs.so");
  EXPECT_EXIT(open_input_xofs(statement_list.head, false), testing::ExitedWithCode(1),
              "kn: attempted static link of dynamic object `.*libs.so'");
}

} // namespace
