// For the layout tests: a fresh statement tree, link settings as start-up
// leaves them, an emulation whose hooks all decline, and a raw-binary output
// in a scratch directory.
#ifndef KN_TESTS_KNLANG_LAYOUT_FIXTURE_H
#define KN_TESTS_KNLANG_LAYOUT_FIXTURE_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <list>
#include <string>

#include "kn/kn.h"
#include "kn/kncallbacks.h"
#include "kn/knemul.h"
#include "kn/knfile.h"
#include "kn/knlang-layout.h"
#include "kn/knmain.h"
#include "tests/kn/knlang_reset.h"
#include "xof/format.h"
#include "xof/libxof.h"

// Gives each layout test its own scratch directory and a known set of linker globals, then takes
// them down again. SetUp resets the link settings and statement lists and installs a private
// emulation and library search list. A test then writes files with write(), calls open_output()
// and runs the step it is about. TearDown closes the inputs and the output, puts the saved
// emulation and search lists back and removes the directory.
class LayoutTest : public testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(KN_TEST_TMPDIR);
    std::string templ = std::string(KN_TEST_TMPDIR) + "/layoutXXXXXX";
    // mkdtemp replaces the X's in the buffer itself, so templ holds the real directory name
    // afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;

    program_name = const_cast<char *>("kn");
    config =
        kn_config_type{.magic_demand_paged = true, .make_executable = true, .text_read_only = true};
    command_line = args_type{
        .warn_mismatch = true, .warn_search_mismatch = true, .check_section_addresses = -1};
    link_info = xof_link_info{};
    link_info.callbacks = &link_callbacks;
    // The tail must point at the head of the freshly cleared structure, since inputs are appended
    // through it.
    link_info.input_xofs_tail = &link_info.input_xofs;
    link_info.path_separator = ':';
    link_info.keep_memory = true;
    knlang_reset_for_test();

    // A copy, so that switching off hooks below does not alter the shared emulation table.
    emulation = kn_elf_x86_64_emulation;
    emulation.after_open = after_open_default;
    emulation.set_output_arch = set_output_arch_default;
    emulation.open_dynamic_archive = nullptr;
    emulation.place_orphan = nullptr;
    emulation.recognized_file = nullptr;
    emulation.unrecognized_file = nullptr;
    saved_emulation = kn_emulation;
    kn_emulation = &emulation;

    // The lists' own tails stay with the saved lists, which come back afterwards.
    saved_arch_head = search_arch_head;
    saved_search_head = search_head;
    plain_variant = {const_cast<char *>(""), nullptr};
    search_arch_head = &plain_variant;
    search_head = nullptr;
    knfile_output_architecture = xof_arch_i386; // as the emulation sets it before parsing
    knfile_output_machine = 0;
    default_target = nullptr; // inputs are recognised by their contents
    current_target = nullptr;
    missing_file = false;
    trace_files = trace_file_tries = false;
    delete_output_file_on_failure = false;
  }

  void TearDown() override {
    // Archive members are passed over, because closing an archive also closes the members opened
    // from it.
    for (lang_statement_union *f = input_file_chain.head; f != nullptr;
         f = f->input_statement.next_real_file)
      if (f->input_statement.the_xof != nullptr &&
          f->input_statement.the_xof->my_archive == nullptr)
        xof_close(f->input_statement.the_xof);
    if (link_info.output_xof != nullptr) {
      // The hash table is freed through the output's own target vector, so this has to happen
      // while the output is still open.
      link_info.output_xof->xvec->_xof_link_hash_table_free(link_info.hash);
      xof_close_all_done(link_info.output_xof);
    }
    link_info = xof_link_info{};
    kn_emulation = saved_emulation;
    search_arch_head = saved_arch_head;
    search_head = saved_search_head;
    // The name may point into kept, which dies with the fixture, so the global goes back to a
    // literal.
    output_filename = "a.out";
    std::filesystem::remove_all(dir);
  }

  std::string path(const std::string &leaf) const { return dir + "/" + leaf; }

  void write(const std::string &leaf, const std::string &text) const {
    std::filesystem::create_directories(std::filesystem::path(path(leaf)).parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the linker reads it.
    std::ofstream(path(leaf)) << text;
  }

  // The output statement and the output itself, raw binary unless told otherwise.
  void open_output(const char *format = "binary") {
    output_target = format;
    output_filename = strdup_kept(path("out"));
    // Target and name must be set first: lang_final makes the output statement from them, and the
    // walk below opens the output when it reaches it.
    lang_final();
    current_target = default_target;
    lang_for_each_statement(knlang_open_output);
  }

  // The pointer stays valid as long as the fixture. The strings must not move, since a short one
  // keeps its characters inside the string object itself, hence a std::list.
  const char *strdup_kept(const std::string &s) {
    kept.push_back(s);
    return kept.back().c_str();
  }

  std::string dir;
  kn_emulation_xfer_struct emulation{};
  const kn_emulation_xfer_struct *saved_emulation = nullptr;
  search_arch_type plain_variant{};
  search_arch_type *saved_arch_head = nullptr;
  search_dirs_type *saved_search_head = nullptr;
  std::list<std::string> kept;
};

#endif
