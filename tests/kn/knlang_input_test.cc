// Input files and the library search, with raw-binary inputs and text
// scripts: the search order, candidates refused by their OUTPUT_FORMAT, script
// inputs read in place, missing files, and inputs that are the output.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kn/knlex.h"
#include "tests/kn/knlang_layout_fixture.h"

namespace {

// Runs the linker's input walk over small files written to a scratch directory and compares the
// loaded files and printed messages with exact text. A test writes its files, sets the search
// list, opens the output, queues inputs with lang_add_input_file and only then calls load(),
// because the walk reads the statement list those calls built. The results are read back from
// global lists such as file_chain. Cases that end the link call the walk directly under
// EXPECT_EXIT, which runs it in a child process, so the test itself goes on afterwards.
class Inputs : public LayoutTest {
protected:
  void TearDown() override {
    // search_head points into these entries until the base class puts the saved list back, so
    // nothing may follow the search list between the two calls.
    dirs.clear();
    LayoutTest::TearDown();
  }

  // -L directories, in order.
  void search(std::initializer_list<std::string> names) {
    // Holds the address of the link to fill next, starting with search_head itself, so a second
    // call replaces the list instead of extending it.
    search_dirs_type **tail = &search_head;
    for (const std::string &n : names) {
      dirs.push_back({nullptr, strdup_kept(path(n)), true, false});
      *tail = &dirs.back();
      tail = &dirs.back().next;
    }
  }

  // Runs the input walk; standard output and standard error as text.
  void load(std::string *out, std::string *err) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The walk starts from the default target, whatever the set-up left current. In this fixture
    // that is null, so inputs are recognised by their contents until a TARGET statement says
    // otherwise.
    current_target = default_target;
    open_input_xofs(statement_list.head, false);
    *out = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
  }

  // Names come in load order and as resolved: -lfoo that leads to a script naming data.bin yields
  // just the path of data.bin.
  std::vector<std::string> loaded_files() {
    std::vector<std::string> names;
    for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next)
      names.push_back(f->input_statement.filename);
    return names;
  }

  // Owns the entries that search_head links together. A std::list keeps the address of each entry
  // as more are added; a vector could move them and break the links.
  std::list<search_dirs_type> dirs;
};

TEST_F(Inputs, LibrarySearchSkipsAScriptForAnotherOutputAndReadsTheNext) {
  // The output is raw binary, so this candidate's srec format rules it out although it comes first
  // in the search order.
  write("a/libfoo.a", "OUTPUT_FORMAT(srec)\n");
  write("b/libfoo.a", "OUTPUT_FORMAT(binary)\nTARGET(binary)\nINPUT(data.bin)\n");
  write("b/data.bin", "hello");
  search({"a", "b"});
  open_output();
  lang_add_input_file("foo", lang_input_file_is_l_enum, nullptr);
  trace_file_tries = true;

  std::string out, err;
  load(&out, &err);
  std::string a = path("a/libfoo.a"), b = path("b/libfoo.a"), data = path("b/data.bin");
  EXPECT_EQ(err, "kn: skipping incompatible " + a + " when searching for -lfoo\n");
  // The refused script is reported as opened once and the accepted one twice. After that data.bin
  // is tried as named, then in a, then in b.
  EXPECT_EQ(out, "attempt to open " + a + " succeeded\n" + "opened script file " + a + "\n" +
                     "attempt to open " + b + " succeeded\n" + "opened script file " + b + "\n" +
                     "opened script file " + b + "\n" + "attempt to open data.bin failed\n" +
                     "attempt to open " + path("a/data.bin") + " failed\n" + "attempt to open " +
                     data + " succeeded\n" + "data.bin (" + data + ")\n");
  EXPECT_EQ(loaded_files(), std::vector<std::string>{data});
  EXPECT_TRUE(file_chain.head->input_statement.loaded);
  EXPECT_EQ(link_info.input_xofs, file_chain.head->input_statement.the_xof);
}

TEST_F(Inputs, EveryDirectoryIsSearchedForOneVariantBeforeTheNext) {
  write("a/libmx.a", "x");
  write("b/libm.a", "y");
  search({"a", "b"});
  search_arch_type variant_x = {const_cast<char *>("x"), nullptr};
  // The variants are now "" and then "x". libm.a is looked for in a and b before libmx.a is looked
  // for at all, so b/libm.a wins although a/libmx.a lies in the earlier directory.
  plain_variant.next = &variant_x;
  open_output();
  lang_add_target("binary");
  lang_add_input_file("m", lang_input_file_is_l_enum, nullptr);

  std::string out, err;
  load(&out, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(loaded_files(), std::vector<std::string>{path("b/libm.a")});
}

TEST_F(Inputs, ExactNamesAreSearchedWithoutLibOrSuffix) {
  write("a/foo.o", "x");
  write("a/libfoo.o.a", "y");
  search({"a"});
  open_output();
  lang_add_target("binary");
  // The leading colon means the rest is the whole file name. a/libfoo.o.a is there to be picked up
  // wrongly if lib and .a were still added.
  lang_add_input_file(":foo.o", lang_input_file_is_l_enum, nullptr);

  std::string out, err;
  load(&out, &err);
  EXPECT_EQ(loaded_files(), std::vector<std::string>{path("a/foo.o")});
}

TEST_F(Inputs, AScriptNamedOnTheCommandLineIsReadInPlace) {
  write("first.bin", "1");
  write("second.bin", "2");
  write("third.bin", "3");
  // The script sets its own TARGET because the null target in force when it is reached would have
  // second.bin recognised by its contents.
  write("list", "TARGET(binary)\nINPUT(" + path("second.bin") + ")\n");
  open_output();
  lang_add_target("binary");
  lang_add_input_file(strdup_kept(path("first.bin")), lang_input_file_is_file_enum, nullptr);
  lang_add_target(nullptr); // recognise the script by its text
  lang_add_input_file(strdup_kept(path("list")), lang_input_file_is_file_enum, nullptr);
  lang_add_input_file(strdup_kept(path("third.bin")), lang_input_file_is_file_enum, nullptr);

  std::string out, err;
  load(&out, &err);
  EXPECT_EQ(err, "");
  // The script's input comes right after the script, before the next file.
  EXPECT_EQ(loaded_files(),
            (std::vector<std::string>{path("first.bin"), path("second.bin"), path("third.bin")}));
}

TEST_F(Inputs, AScriptWithSectionsGoesToTheEndOfTheTree) {
  write("sections", "SECTIONS { .mine : { *(.mine) } }\n");
  open_output();
  lang_add_input_file(strdup_kept(path("sections")), lang_input_file_is_file_enum, nullptr);

  std::string out, err;
  load(&out, &err);
  EXPECT_EQ(err,
            "kn: warning: " + path("sections") + " contains output sections; did you forget -T?\n");
  lang_output_section_statement_type *os = lang_output_section_find(".mine");
  ASSERT_NE(os, nullptr);
  // The tail is the address of the last statement's next field, so taking off that field's offset
  // gives the last statement itself, which must be the section from the script.
  EXPECT_EQ(reinterpret_cast<lang_statement_union *>(os),
            reinterpret_cast<lang_statement_union *>(reinterpret_cast<char *>(statement_list.tail) -
                                                     offsetof(lang_statement_header_type, next)));
}

TEST_F(Inputs, MissingInputsAreAllReportedThenTheLinkStops) {
  search({"a"});
  open_output();
  lang_add_input_file(strdup_kept(path("nothere.o")), lang_input_file_is_file_enum, nullptr);
  lang_add_input_file("m", lang_input_file_is_l_enum, nullptr);
  lang_add_input_file("/abs/x.o", lang_input_file_is_search_file_enum, nullptr);
  // One pattern covers all three messages in order, so stopping at the first missing input would
  // fail the match. EXPECT_EXIT reads the child's standard error itself, hence no load() here.
  EXPECT_EXIT(open_input_xofs(statement_list.head, false), testing::ExitedWithCode(1),
              "kn: cannot find .*nothere.o: No such file or directory\n"
              "kn: cannot find -lm\n"
              "kn: cannot find /abs/x.o\n");
}

TEST_F(Inputs, UnrecognisedFilesFoundByNameAloneAreFatal) {
  write("junk", "\x01\x02\x03");
  open_output();
  EXPECT_EXIT(lookup_name(strdup_kept(path("junk"))), testing::ExitedWithCode(1),
              "junk: file not recognized: File format not recognized");
}

// open_output() cannot be used, as it would name the output "out". The same steps are done by hand
// with a name that is already queued as an input.
TEST_F(Inputs, TheOutputIsNotCreatedOverAnInput) {
  write("main.o", "keep me");
  output_filename = strdup_kept(path("main.o"));
  lang_add_input_file(output_filename, lang_input_file_is_file_enum, nullptr);
  lang_final();
  EXPECT_EXIT(lang_for_each_statement(knlang_open_output), testing::ExitedWithCode(1),
              "kn: cannot create output file .*main.o: it is the input file .*main.o");
  // The child process works on the same file system, so a file emptied or overwritten there would
  // show up here.
  std::ifstream f(path("main.o"));
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
}

TEST_F(Inputs, AnInputFoundLaterThatIsTheOutputStopsTheLink) {
  // The output was created as "out" in the scratch directory, and the search finds it through
  // "/./out". The two paths differ as text but name one file, so comparing the strings would not
  // be enough.
  search({"."});
  open_output();
  lang_add_target("binary");
  lang_add_input_file(":out", lang_input_file_is_l_enum, nullptr);
  EXPECT_EXIT(open_input_xofs(statement_list.head, false), testing::ExitedWithCode(1),
              "kn: input file .*out is the output file .*out");
}

TEST_F(Inputs, ExcludedLibrariesMatchByBaseName) {
  add_excluded_libs("A.a,B:C.a");
  std::vector<std::string> names;
  for (excluded_lib *l = excluded_libs; l != nullptr; l = l->next)
    names.push_back(l->name);
  // Commas and colons both separate names, and each new entry goes to the front of the list, so
  // the order is reversed.
  EXPECT_EQ(names, (std::vector<std::string>{"C.a", "B", "A.a"}));
  // The list is global and the fixture does not reset it, so it is emptied here. The next link is
  // read before its entry is freed.
  while (excluded_libs != nullptr) {
    excluded_lib *l = excluded_libs;
    excluded_libs = l->next;
    free(l->name);
    free(l);
  }
}

} // namespace
