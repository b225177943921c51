// --warn-constructors: the set elements and global constructor names that the
// generic linker meets are reported once the option has been parsed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "getopt.h"
#include "kn/kn.h"
#include "kn/kncallbacks.h"
#include "kn/knemul.h"
#include "kn/knmain.h"
#include "kn/lexsup.h"
#include "tests/kn/knlang_reset.h"
#include "tests/xof/xof_test_support.h"

namespace {

// One command line and the complete error output it should lead to. An empty text means that
// nothing may be reported.
struct warn_case {
  const char *what;
  std::vector<std::string> args;
  const char *stderr_text;
};

void PrintTo(const warn_case &c, std::ostream *os) { *os << c.what; }

class WarnConstructors : public xoftest::WithTestTarget,
                         public testing::WithParamInterface<warn_case> {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    program_name = const_cast<char *>("kn");
    // The settings start from zero here, not from the start-up defaults, and anything the test
    // needs is assigned after the parse.
    config = kn_config_type{};
    command_line = args_type{};
    link_info = xof_link_info{};
    knlang_reset_for_test();
    obj = new_object();
    obj->filename = "set.o";
    text = xof_make_section(obj, ".text");
  }
  void TearDown() override {
    // The table exists only if the test got as far as creating it. It is freed while link_info
    // still holds the pointer, and before the object it was created from is deleted.
    if (link_info.hash != nullptr)
      _xof_generic_link_hash_table_free(link_info.hash);
    link_info = xof_link_info{};
    _xof_delete_xof(obj);
    WithTestTarget::TearDown();
  }

  // Parses ARGS after the program name, from a fresh option scan.
  void parse(std::vector<std::string> args) {
    knemul_choose_mode("elf_x86_64");
    knemul_before_parse();
    store = args;
    store.insert(store.begin(), "kn");
    for (std::string &s : store)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    ostra::optind = 0;
    parse_args(static_cast<int>(store.size()), argv.data());
  }

  // The words are members so that they live as long as the fixture, because settings may point
  // into them after the parse.
  std::vector<std::string> store;
  std::vector<char *> argv;
  xof *obj = nullptr;
  asection *text = nullptr;
};

TEST_P(WarnConstructors, GenericLinkerReportsThem) {
  parse(GetParam().args);
  // The tables themselves are not built here: only the reports are looked at.
  config.build_constructors = false;
  // Reports travel through these callbacks, so they must be in place before the first symbol is
  // added.
  link_info.callbacks = &link_callbacks;
  link_info.output_xof = obj;
  link_info.hash = _xof_generic_link_hash_table_create(obj);
  ASSERT_NE(link_info.hash, nullptr);

  testing::internal::CaptureStderr();
  xof_link_hash_entry *h = nullptr;
  EXPECT_TRUE(_xof_generic_link_add_one_symbol(&link_info, obj, "__CTOR_LIST__", SYM_SET_ELEMENT,
                                               text, 0, nullptr, false, false, &h));
  // Back to null, so that the second symbol does not start from the entry found for the first.
  h = nullptr;
  // An ordinary global symbol this time: its name marks it as a constructor, where the first call
  // relied on the set-element flag.
  EXPECT_TRUE(_xof_generic_link_add_one_symbol(&link_info, obj, "_GLOBAL_$I$foo", SYM_GLOBAL, text,
                                               4, nullptr, false, true, &h));
  // Equality checks the order of the two reports too, and that nothing else was printed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().stderr_text);
}

INSTANTIATE_TEST_SUITE_P(
    Option, WarnConstructors,
    testing::Values(warn_case{"with the option",
                              {"--warn-constructors"},
                              "kn: warning: global constructor __CTOR_LIST__ used\n"
                              "kn: warning: global constructor _GLOBAL_$I$foo used\n"},
                    warn_case{"without it", {"-g"}, ""}));

} // namespace
