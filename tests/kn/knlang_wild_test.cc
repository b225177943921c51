// Section patterns: the specialised matchers against the general one, file
// selection with archive:member and EXCLUDE_FILE, and the sort orders.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kn/knlang-layout2.h"
#include "kn/knmain.h"
#include "tests/kn/knlang_reset.h"
#include "tests/xof/xof_test_support.h"

namespace {

// One section pattern as a test writes it. The defaults let a case give just the name; a null name
// stands for a pattern that takes sections of whatever name.
struct Spec {
  const char *name;
  std::vector<const char *> exclude = {};
  sort_type sorted = none;
};

std::vector<std::string> seen; // "file section spec" per callback

// The walk callback. A statement without specs passes a null sec, and a spec may have a null name;
// both are written as "-".
void record(lang_wild_statement_type *, wildcard_list *sec, asection *s,
            lang_input_statement_type *f, void *) {
  seen.push_back(std::string(f->filename) + " " + s->name + " " +
                 (sec != nullptr && sec->spec.name != nullptr ? sec->spec.name : "-"));
}

// The statement just appended: its link field is the list's tail.
lang_wild_statement_type *last_wild() {
  // Stepping back from the next field to the start of its statement is valid only if the latest
  // append to the current list was a wild statement. Call it straight after lang_add_wild, before
  // another statement is added or the list is changed.
  return reinterpret_cast<lang_wild_statement_type *>(reinterpret_cast<char *>(stat_ptr->tail) -
                                                      offsetof(lang_statement_header_type, next));
}

class Wild : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    program_name = const_cast<char *>("kn");
    link_info = xof_link_info{};
    // The separator splits a spec such as libc.a:printf.o into archive and member, so the file
    // selection cases depend on it being set.
    link_info.path_separator = ':';
    knlang_reset_for_test();
    libc = new_object();
    libc->filename = "libc.a";
    // The names sit close to each other on purpose: .texts fits .text* but not .text.*, and .te is
    // shorter than most of the prefixes tried. The order of the files and of their sections is the
    // order the tests expect back.
    file("a.o", {".text", ".text.foo", ".data", ".rodata.str1.1", ".bss", ".texts", ".te"});
    // Two sections of one name, as `.section .text,"ax",@progbits,unique,1` makes.
    file("b.o", {".text", ".data.rel.ro", ".text", ".text.hot", ".rodata"});
    // The last name holds a real backslash. A pattern spelled the same way reads the backslash as
    // an escape for the t and so looks for .text. instead.
    file("crtend.o", {".ctors", ".text", ".tex\\t.x"});
    file("printf.o", {".text", ".data"}, libc);
    file("foo.o", {".text", ".ctors"});
    seen.clear();
  }
  void TearDown() override {
    // Members are detached from their archive before they are deleted. libc is not in objects, so
    // it is deleted on its own, after its member.
    for (xof *o : objects) {
      o->my_archive = nullptr;
      _xof_delete_xof(o);
    }
    _xof_delete_xof(libc);
    WithTestTarget::TearDown();
  }

  // Makes an object with the given sections and appends its input statement to file_chain, which
  // is where the walks find it. The name is kept as a pointer in both places, so it must outlive
  // the fixture; the callers pass literals.
  void file(const char *name, std::initializer_list<const char *> sections,
            xof *archive = nullptr) {
    xof *abfd = new_object();
    abfd->filename = name;
    abfd->my_archive = archive;
    // The "anyway" call makes a new section even if the name is already there, which the second
    // .text of b.o needs.
    for (const char *s : sections)
      xof_make_section_anyway(abfd, s);
    objects.push_back(abfd);
    auto *f =
        static_cast<lang_input_statement_type *>(stat_alloc(sizeof(lang_input_statement_type)));
    *f = {};
    f->header.type = lang_input_statement_enum;
    f->filename = name;
    f->the_xof = abfd;
    lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(f), &f->next);
  }

  // Builds a wild statement from specs in their written order and returns it. The spec names are
  // stored as pointers and not copied here, so the strings behind them must live as long as the
  // statement is walked.
  lang_wild_statement_type *statement(const char *file_spec, std::vector<Spec> specs) {
    wildcard_list *list = nullptr; // newest first, as the grammar delivers them
    for (const Spec &s : specs) {
      auto *w = static_cast<wildcard_list *>(stat_alloc(sizeof(wildcard_list)));
      name_list *excl = nullptr;
      // Each node is put in front of the previous one, so going backwards through the names leaves
      // the exclusion list in written order.
      for (auto it = s.exclude.rbegin(); it != s.exclude.rend(); ++it) {
        auto *n = static_cast<name_list *>(stat_alloc(sizeof(name_list)));
        *n = {*it, excl};
        excl = n;
      }
      w->spec = {s.name, excl, s.sorted};
      w->next = list;
      list = w;
    }
    wildcard_spec fs = {file_spec, nullptr, none};
    lang_add_wild(&fs, list, false);
    return last_wild();
  }

  // Returns a copy of the records, because the next walk clears seen. This lets a test hold the
  // results of two walks and compare them.
  std::vector<std::string> walk(lang_wild_statement_type *s) {
    seen.clear();
    walk_wild(s, record, nullptr);
    return seen;
  }

  std::vector<xof *> objects;
  xof *libc = nullptr;
};

// The handler is the matcher the statement should end up with. In the cases, one exact name gets
// specs1_wild0, a name and a prefix specs2_wild1, a name and two prefixes specs3_wild2, and two of
// each specs4_wild2.
struct MatcherCase {
  std::vector<Spec> specs;
  walk_wild_section_handler_t handler;
};

TEST_F(Wild, FastMatchersAgreeWithTheGeneralOne) {
  const MatcherCase cases[] = {
      {{{".text"}}, walk_wild_section_specs1_wild0},
      {{{".data"}}, walk_wild_section_specs1_wild0},
      {{{".text.*"}}, walk_wild_section_specs1_wild1},
      {{{".text"}, {".text.*"}}, walk_wild_section_specs2_wild1},
      {{{".text.*"}, {".text"}}, walk_wild_section_specs2_wild1},
      {{{".data"}, {".text.*"}, {".rodata.*"}}, walk_wild_section_specs3_wild2},
      {{{".data"}, {".bss"}, {".text.*"}, {".rodata*"}}, walk_wild_section_specs4_wild2},
      {{{".ctors", {"*crtend.o"}}}, walk_wild_section_specs1_wild0},
      {{{".text", {"libc.a"}}, {".text.*"}}, walk_wild_section_specs2_wild1},
      // Overlapping prefixes, short prefixes, other wildcards, no name: general.
      {{{".text*"}, {".text.*"}}, walk_wild_section_general},
      {{{".text"}, {".text"}}, walk_wild_section_general},
      {{{".te*"}}, walk_wild_section_general},
      {{{".te?t"}}, walk_wild_section_general},
      {{{".text.[fh]*"}}, walk_wild_section_general},
      {{{".tex\\t.*"}}, walk_wild_section_general},
      {{{nullptr}}, walk_wild_section_general},
      {{{".text"}, {".data"}, {".bss"}, {".ctors"}, {".rodata"}}, walk_wild_section_general},
      {{{".data"}, {".text"}}, walk_wild_section_general}, // shape 0x200 has no matcher
  };
  for (const MatcherCase &c : cases) {
    // The handler is read after the first walk and then replaced by the general one, so the same
    // statement is walked once with each matcher.
    lang_wild_statement_type *s = statement("*", c.specs);
    std::vector<std::string> fast = walk(s);
    std::string label = c.specs[0].name != nullptr ? c.specs[0].name : "(any)";
    EXPECT_EQ(s->walk_wild_section_handler, c.handler) << label;
    s->walk_wild_section_handler = walk_wild_section_general;
    EXPECT_EQ(walk(s), fast) << label;
    // Two empty results would agree as well, so each case has to match at least one section.
    EXPECT_FALSE(fast.empty()) << label;
  }
}

// Looking sections up by name must offer the same sections, specs and order
// as scanning every section, whatever the shape of the statement.
TEST_F(Wild, WalksBySectionNameAgreeWithScanningEverySection) {
  // More distinct prefixes than a candidate's set of them holds: the later patterns
  // are matched by their names.
  static std::vector<std::string> many_names;
  std::vector<Spec> many;
  // Gives 33 prefixes and 33 exact names, such as .unused0* and .unused1, none of which fits a
  // section. What the walk reports comes from the three patterns added after them.
  for (int i = 0; i < 66; i++)
    many_names.push_back(".unused" + std::to_string(i) + (i % 2 == 0 ? "*" : ""));
  // The pointers are taken in a second loop because a growing vector may move its strings, which
  // would leave earlier c_str() results dangling.
  for (const std::string &n : many_names)
    many.push_back({n.c_str()});
  many.push_back({".text.*"});
  many.push_back({".data"});
  many.push_back({".rodata*"});
  // For the pattern .text.*.foo, prefix and suffix need 6 + 4 = 10 characters. The name .text.foo
  // has 9, so it must not match even though it starts and ends the right way.
  std::vector<std::vector<Spec>> cases = {
      {{".text"}},
      {{".text.*"}},
      {{".data"}, {".text.*"}, {".rodata.*"}},
      {{".data"}, {".bss"}, {".text.*"}, {".rodata*"}},
      {{".text*"}, {".text.*"}},
      {{".text"}, {".text*"}}, // an exact name and a prefix of one text
      {{".text"}, {".text"}},
      {{".te*"}},
      {{".te?t"}},
      {{".text.[fh]*"}},
      {{".tex\\t.*"}},
      {{".tex\\t.x"}},
      {{"*"}},
      {{"*text*"}, {".data"}},
      {{nullptr}},
      {{".ctors", {"*crtend.o"}}, {".text", {"libc.a"}}},
      {{".text"}, {".data"}, {".bss"}, {".ctors"}, {".rodata"}},
      // A literal prefix, one '*' and a literal suffix, which needs no fnmatch.
      {{".text*o"}},
      {{".te*s"}},
      {{".text.*t"}, {".text.*"}},
      {{".text.*.foo"}}, // the suffix may not reuse the prefix's characters
      {{".text.*o"}, {".text.*o*"}},
  };
  cases.push_back(many);
  for (const std::vector<Spec> &specs : cases) {
    // One spec takes every file, one names a single file without a wildcard, and one takes the
    // members of an archive.
    for (const char *file_spec : {"*", "b.o", "libc.a:"}) {
      lang_wild_statement_type *s = statement(file_spec, specs);
      // Each comparison needs both walks to see the same sections. The first pair runs before
      // .text.late is added and the second pair after it, with one walk of each pair inside begin
      // and end and the other outside. The added sections stay, so b.o gains another .text.late
      // each round and later rounds also cover many sections of one name.
      std::vector<std::string> scanned = walk(s);
      lang_section_index_begin();
      std::vector<std::string> indexed = walk(s);
      // A section made meanwhile is seen by the next walk.
      xof_make_section_anyway(objects[1], ".text.late");
      std::vector<std::string> after_add = walk(s);
      lang_section_index_end();
      std::vector<std::string> rescanned = walk(s);
      std::string label =
          std::string(file_spec) + " " + (specs[0].name != nullptr ? specs[0].name : "(any)");
      EXPECT_EQ(indexed, scanned) << label;
      EXPECT_EQ(after_add, rescanned) << label;
    }
  }
}

// A statement made while the walk is on has prefixes the walk did not file.
TEST_F(Wild, AStatementMadeDuringTheWalkFindsItsSections) {
  lang_section_index_begin();
  EXPECT_EQ(walk(statement("*", {{".data"}})),
            (std::vector<std::string>{"a.o .data .data", "printf.o .data .data"}));
  // Neither .rodata* nor .bss was in a statement when the first indexed walk ran. The records
  // still come file by file in section order, not grouped by pattern.
  std::vector<std::string> late = walk(statement("*", {{".rodata*"}, {".bss"}}));
  lang_section_index_end();
  EXPECT_EQ(late, (std::vector<std::string>{"a.o .rodata.str1.1 .rodata*", "a.o .bss .bss",
                                            "b.o .rodata .rodata*"}));
}

TEST_F(Wild, ABackslashEscapesUnderEveryMatcher) {
  // The pattern means .text.* once the escape is read, so it skips the section of crtend.o with
  // the real backslash and takes .text.foo from a.o. The first statement has two specs and the
  // second has one, to try different shapes.
  statement("crtend.o*", {{".tex\\t.*"}, {".ctors"}});
  EXPECT_EQ(walk(last_wild()), (std::vector<std::string>{"crtend.o .ctors .ctors"}));
  statement("a.o*", {{".tex\\t.*"}});
  EXPECT_EQ(walk(last_wild()), (std::vector<std::string>{"a.o .text.foo .tex\\t.*"}));
}

TEST_F(Wild, ExactNamesComeFirstInTheHandlerData) {
  statement("*", {{".rodata.*"}, {".data"}, {".text.*"}, {".bss"}});
  lang_wild_statement_type *s = last_wild();
  // Called directly, so the handler and its data can be checked without a walk. Exact names move
  // ahead of the prefixes, and both groups keep their written order: .data, .bss, then .rodata.*,
  // .text.*.
  analyze_walk_wild_section_handler(s);
  ASSERT_EQ(s->walk_wild_section_handler, walk_wild_section_specs4_wild2);
  const char *want[] = {".data", ".bss", ".rodata.*", ".text.*"};
  for (int i = 0; i < 4; i++)
    EXPECT_STREQ(s->handler_data[i]->spec.name, want[i]);
}

TEST_F(Wild, TwoSectionsOfOneNameAreBothOffered) {
  // The matcher for a single exact name must go on after its first hit, as b.o has another .text
  // two sections later.
  statement("b.o*", {{".text"}});
  EXPECT_EQ(walk(last_wild()), (std::vector<std::string>{"b.o .text .text", "b.o .text .text"}));
  EXPECT_EQ(last_wild()->walk_wild_section_handler, walk_wild_section_specs1_wild0);
}

TEST_F(Wild, OverlappingSpecsOfferASectionOncePerSpec) {
  // Sections form the outer order and specs the inner one. The section .text.foo fits both
  // patterns and is reported twice in a row, while .text and .texts fit just the first.
  statement("a.o*", {{".text*"}, {".text.*"}});
  EXPECT_EQ(walk(last_wild()),
            (std::vector<std::string>{"a.o .text .text*", "a.o .text.foo .text*",
                                      "a.o .text.foo .text.*", "a.o .texts .text*"}));
}

TEST_F(Wild, SectionsComeInSectionOrder) {
  statement("*", {{".text"}, {".text.*"}});
  EXPECT_EQ(
      walk(last_wild()),
      (std::vector<std::string>{"a.o .text .text", "a.o .text.foo .text.*", "b.o .text .text",
                                "b.o .text .text", "b.o .text.hot .text.*", "crtend.o .text .text",
                                "printf.o .text .text", "foo.o .text .text"}));
}

// The files are those that should offer a .text section, in file_chain order.
struct FileCase {
  const char *file_spec;
  std::vector<const char *> exclude;
  std::vector<std::string> files;
};

TEST_F(Wild, FileSelection) {
  // Text before the colon is matched against the archive and text after it against the member. An
  // empty member part takes every member, and an empty archive part takes only files outside
  // archives, so :printf.o finds nothing. An exclusion without a colon can hit either name: libc.a
  // and printf.o both drop the same member.
  const FileCase cases[] = {
      {"*", {}, {"a.o", "b.o", "crtend.o", "printf.o", "foo.o"}},
      {"*.o", {}, {"a.o", "b.o", "crtend.o", "printf.o", "foo.o"}},
      {"[ab].o", {}, {"a.o", "b.o"}},
      {"libc.a:printf.o", {}, {"printf.o"}},
      {"libc.a:", {}, {"printf.o"}},
      {"lib*:*", {}, {"printf.o"}},
      {":foo.o", {}, {"foo.o"}},
      {":printf.o", {}, {}},
      {"libm.a:printf.o", {}, {}},
      {"*", {"*crtend.o"}, {"a.o", "b.o", "printf.o", "foo.o"}},
      {"*", {"libc.a"}, {"a.o", "b.o", "crtend.o", "foo.o"}},
      {"*", {"printf.o"}, {"a.o", "b.o", "crtend.o", "foo.o"}},
      {"*", {":foo.o", "a.o"}, {"b.o", "crtend.o", "printf.o"}},
      {"*", {"libc.a:*"}, {"a.o", "b.o", "crtend.o", "foo.o"}},
  };
  for (const FileCase &c : cases) {
    statement(c.file_spec, {{".text", c.exclude}});
    std::vector<std::string> files;
    for (const std::string &line : walk(last_wild())) {
      // The file name ends at the first space of a record. b.o is reported twice because of its
      // two .text sections, but the repeats are adjacent, so comparing with the last entry is
      // enough.
      std::string f = line.substr(0, line.find(' '));
      if (files.empty() || files.back() != f)
        files.push_back(f);
    }
    EXPECT_EQ(files, c.files) << c.file_spec << (c.exclude.empty() ? "" : " excluding");
  }
}

TEST_F(Wild, JustSymbolsFilesAreNeverWalked) {
  // The head of the chain is a.o, so with the flag set the first record must come from b.o.
  file_chain.head->input_statement.just_syms_flag = true;
  statement("*", {{".text"}});
  EXPECT_EQ(walk(last_wild()).front(), "b.o .text .text");
}

TEST_F(Wild, NoSpecsHandsEverySectionOverWithoutASpec) {
  // An empty list differs from a list with a null name: here the callback gets no wildcard_list at
  // all.
  statement("foo.o*", {});
  EXPECT_EQ(walk(last_wild()), (std::vector<std::string>{"foo.o .text -", "foo.o .ctors -"}));
}

TEST_F(Wild, NameMatch) {
  // Zero means a match, as with strcmp and fnmatch.
  EXPECT_EQ(name_match(".text", ".text"), 0);
  EXPECT_NE(name_match(".text", ".text.x"), 0);
  EXPECT_EQ(name_match(".text.*", ".text.x"), 0);
  EXPECT_EQ(name_match("*/x.o", "dir/x.o"), 0); // '/' is ordinary
  EXPECT_EQ(name_match("*x.o", ".x.o"), 0);     // so is a leading '.'
  EXPECT_NE(name_match(".TEXT", ".text"), 0);
}

// The sign tells which section sorts first: -1 for a, 1 for b, 0 when the sort type sees no
// difference.
struct SortCase {
  sort_type sort;
  unsigned a_align, b_align;
  const char *a_name, *b_name;
  int sign;
};

TEST_F(Wild, CompareSection) {
  // Higher alignment sorts first, so powers 4 and 2 give -1 although .b comes after .a by name.
  // The combined types use their second key only on a tie: two sections named .x with powers 2 and
  // 3 give 1, whereas .y against .x gives 1 whatever the powers.
  const SortCase cases[] = {
      {by_name, 0, 4, ".a", ".b", -1},           {by_name, 4, 0, ".b", ".a", 1},
      {by_alignment, 4, 2, ".b", ".a", -1},      {by_alignment, 2, 2, ".b", ".a", 0},
      {by_name_alignment, 2, 3, ".x", ".x", 1},  {by_name_alignment, 9, 0, ".y", ".x", 1},
      {by_alignment_name, 2, 2, ".a", ".b", -1}, {by_alignment_name, 3, 2, ".z", ".a", -1},
  };
  xof *o = objects[0];
  for (const SortCase &c : cases) {
    asection *a = xof_make_section_anyway(o, c.a_name);
    asection *b = xof_make_section_anyway(o, c.b_name);
    a->alignment_power = c.a_align;
    b->alignment_power = c.b_align;
    int r = compare_section(c.sort, a, b);
    // Only the sign of the result is compared, not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.sort << " " << c.a_name << " " << c.b_name;
  }
}

TEST_F(Wild, SortSectionOption) {
  // The option fills in what the script left open. It becomes the second key when the script sorts
  // by the other one, and changes nothing if its key is already there: by_name over by_alignment
  // gives by_alignment_name.
  struct {
    sort_type option, before, after;
  } cases[] = {
      {none, none, none},
      {by_name, none, by_name},
      {by_name, by_alignment, by_alignment_name},
      {by_name, by_name_alignment, by_name_alignment},
      {by_alignment, none, by_alignment},
      {by_alignment, by_name, by_name_alignment},
      {by_alignment, by_alignment, by_alignment},
  };
  for (const auto &c : cases) {
    // The statement is nested in a group inside an output section, so the update, which starts at
    // the top of statement_list, has to descend through both to reach it.
    lang_output_section_statement_type *os = lang_enter_output_section_statement(
        ".text", nullptr, normal_section, nullptr, nullptr, nullptr, 0);
    lang_enter_group();
    statement("*", {{".text.*", {}, c.before}, {".x", {}, c.before}});
    // last_wild reads the list that is current, so it is called while the group is still open.
    lang_wild_statement_type *s = last_wild();
    lang_leave_group();
    lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
    (void)os;
    sort_section = c.option;
    update_wild_statements(statement_list.head);
    // The option is a global, so it is put back before the checks and the next round.
    sort_section = none;
    EXPECT_EQ(s->section_list->spec.sorted, c.after) << c.option << " " << c.before;
    EXPECT_EQ(s->section_list->next->spec.sorted, c.after);
  }
}

TEST_F(Wild, UniqueSectionsFollowTheUniquePatterns) {
  lang_add_unique(".text.*");
  // Reaches the fourth section of b.o by position, since .text occurs twice there; the assertion
  // below catches a changed section list.
  asection *hot = objects[1]->sections->next->next->next; // b.o .text.hot
  ASSERT_STREQ(hot->name, ".text.hot");
  EXPECT_TRUE(unique_section_p(hot, nullptr));
  EXPECT_FALSE(unique_section_p(objects[1]->sections, nullptr));
}

} // namespace
