// INSERT and orphan placement on hand-built statement trees: where statements
// land in the tree, on the output-section list and in the output's sections.
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "kn/knlang-insert.h"
#include "kn/knlang-layout2.h"
#include "tests/kn/knlang_layout_fixture.h"
#include "xof/targets.h"

namespace {

// Builds statement trees by hand and checks how a neighbour is chosen by section flags, which link
// new statements go to, and what orphan placement and INSERT do to the tree. One layout is held in
// three linked orders: the statement tree, the output-section list and the output's own sections.
// A move has to keep all three in step, with their back links and tails. The helpers tree(),
// os_list() and sections() turn each order into a string and check its links on the way, so most
// tests build, run one operation and compare strings.
constexpr flagword CODE =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_CODE | SECT_NOT_WRITABLE;
constexpr flagword RO_DATA =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA | SECT_NOT_WRITABLE;
constexpr flagword RW_DATA =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA;
// Allocated, with neither contents nor loading, and writable because SECT_NOT_WRITABLE is absent.
// Adding that flag gives the read-only zero fill that finds no neighbour below.
constexpr flagword BSS = SECT_ALLOCATE;
// Not allocated, like DEBUG, but without the debugging flag. That difference lets the search tell
// .comment from .debug_info.
constexpr flagword NOTE = SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE;
constexpr flagword DEBUG = SECT_CONTENTS_PRESENT | SECT_DEBUG_INFO;

// Adds to the base fixture one in-memory input that owns the input sections the tests make. No
// file is read for it; it exists so that sections with chosen flags can be added to output
// statements.
class Insert : public LayoutTest {
protected:
  void SetUp() override {
    LayoutTest::SetUp();
    config.build_constructors = true;
    // The output has to be open before os() is called with flags, since adding an input section
    // creates the output section in it.
    open_output();
    input = _xof_new_xof();
    input->xvec = &binary_vec;
    input->filename = "in.o";
    ASSERT_TRUE(xof_set_format(input, xof_object));
  }
  void TearDown() override {
    // The base class closes what is on the input file chain. This input was made directly and is
    // not on it, so it is deleted here.
    _xof_delete_xof(input);
    LayoutTest::TearDown();
  }

  // The "anyway" call makes a new section even if the input already has one of that name, so tests
  // may reuse names freely.
  asection *in(const char *name, flagword flags) {
    return xof_make_section_anyway_with_flags(input, name, flags);
  }

  // An output-section statement; with FLAGS, one input gives it its section.
  lang_output_section_statement_type *os(const char *name, flagword flags = 0) {
    lang_output_section_statement_type *s = lang_enter_output_section_statement(
        name, nullptr, normal_section, nullptr, nullptr, nullptr, 0);
    // With flags 0 the statement stays without an output section: it shows in tree() and os_list()
    // but not in sections().
    if (flags != 0)
      lang_add_section(&s->children, in(name, flags), s);
    lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
    return s;
  }

  // Assigns the constant 4. The tests care only about the destination, "." or a symbol, and about
  // the returned statement, whose link they compare with.
  lang_assignment_statement_type *assign(const char *dst) {
    return lang_add_assignment(exp_assop('=', dst, exp_intop(4)));
  }

  // The top-level statements after *ABS*: output sections by name, "=dst" for
  // assignments, "INSERT" and "other".
  static std::string tree() {
    std::string out;
    // Starts behind *ABS*, so anything placed ahead of it would be missing from the string.
    for (lang_statement_union *s = abs_output_section->header.next; s != nullptr;
         s = s->header.next) {
      switch (s->header.type) {
      case lang_output_section_statement_enum:
        out += std::string(s->output_section_statement.name) + " ";
        break;
      case lang_assignment_statement_enum:
        out += "=" + std::string(s->assignment_statement.exp->assign.dst) + " ";
        break;
      case lang_insert_statement_enum:
        out += "INSERT ";
        break;
      // Other kinds of statement add nothing to the string, so a test that depends on one, such as
      // a data statement, has to compare links instead.
      default:
        break;
      }
      // Checked on the last statement: the list's tail must be the address of its next field, or a
      // later append would go to the wrong place.
      if (s->header.next == nullptr)
        EXPECT_EQ(statement_list.tail, &s->header.next) << "the list's tail is stale";
    }
    return out;
  }

  // The output-section list after *ABS*, checking its back links and tail.
  static std::string os_list() {
    std::string out;
    // The first section's back link must lead to *ABS*, not to null, so the walk begins with that
    // as the expected predecessor.
    lang_output_section_statement_type *prev = abs_output_section;
    for (lang_statement_union *u = abs_output_section->next; u != nullptr;
         u = u->output_section_statement.next) {
      lang_output_section_statement_type *s = &u->output_section_statement;
      EXPECT_EQ(s->prev, prev) << s->name;
      out += std::string(s->name) + " ";
      prev = s;
      if (s->next == nullptr)
        EXPECT_EQ(lang_output_section_statement.tail, &s->next);
    }
    return out;
  }

  // Unlike the output-section list, this one has no *ABS* entry, so the first section's back link
  // must be null. The last pointer is compared after the loop, which also covers an output without
  // sections.
  static std::string sections() {
    std::string out;
    asection *prev = nullptr;
    for (asection *s = link_info.output_xof->sections; s != nullptr; s = s->next) {
      EXPECT_EQ(s->prev, prev) << s->name;
      out += std::string(s->name) + " ";
      prev = s;
    }
    EXPECT_EQ(link_info.output_xof->section_last, prev);
    return out;
  }

  xof *input = nullptr;
};

// ---- Finding a neighbour by flags

struct FlagsCase {
  const char *what;
  flagword orphan;
  const char *expected; // null: none
  // Whether the hit must also be stored through the exact pointer. If false, that pointer has to
  // stay null even though a neighbour was found.
  bool exact;
};

// Runs one flag search per table row on a fixed tree of six sections, from code to debugging.
class FindByFlags : public Insert, public testing::WithParamInterface<FlagsCase> {};

TEST_P(FindByFlags, LastQualifyingStatement) {
  os(".text", CODE);
  os(".rodata", RO_DATA);
  os(".data", RW_DATA);
  os(".bss", BSS);
  os(".comment", NOTE);
  os(".debug_info", DEBUG);
  const FlagsCase &c = GetParam();
  asection *orphan = in(".orphan", c.orphan);
  // Starts as null so that a search that wrongly stores an inexact hit can be told from one that
  // leaves it alone.
  lang_output_section_statement_type *exact = nullptr;
  lang_output_section_statement_type *found =
      lang_output_section_find_by_flags(orphan, &exact, nullptr);
  if (c.expected == nullptr) {
    EXPECT_EQ(found, nullptr);
    return;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, c.expected);
  // Read-only data equals the flags of .rodata, so exact is that statement. Code without
  // SECT_NOT_WRITABLE still finds .text, but its flags differ and exact stays null.
  EXPECT_EQ(exact, c.exact ? found : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    OrphanKinds, FindByFlags,
    testing::Values(
        FlagsCase{"read-only data", RO_DATA, ".rodata", true},
        FlagsCase{"writable code after code", CODE & ~SECT_NOT_WRITABLE, ".text", false},
        FlagsCase{"data", RW_DATA, ".data", true},
        FlagsCase{"writable TLS data with data", RW_DATA | SECT_TLS_DATA, ".data", false},
        FlagsCase{"read-only zero fill has no kin", SECT_ALLOCATE | SECT_NOT_WRITABLE, nullptr,
                  false},
        FlagsCase{"zero fill", BSS, ".bss", true},
        FlagsCase{"non-allocated before debugging", SECT_CONTENTS_PRESENT | SECT_SHORT_DATA,
                  ".comment", false},
        FlagsCase{"debugging", DEBUG, ".debug_info", true}),
    [](const testing::TestParamInfo<FlagsCase> &info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "read-only
      // data" becomes "read_only_data". Two rows must not end up with the same name.
      std::string name;
      for (const char *p = info.param.what; *p != '\0'; p++)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// A match function accepts an output section by returning true. This one turns down just .rodata,
// so the search has to settle for the next best kind.
xof_boolean reject_rodata(xof *, const asection *osec, xof *, const asection *) {
  return std::strcmp(osec->name, ".rodata") != 0;
}

// Accepts no section at all, which drives the search into its second pass without the function.
xof_boolean reject_all(xof *, const asection *, xof *, const asection *) { return false; }

TEST_F(Insert, MatchFunctionSkipsSectionsAndFallsBackWithoutIt) {
  os(".text", CODE);
  os(".rodata", RO_DATA);
  os(".data", RW_DATA);
  asection *orphan = in(".orphan", RO_DATA);
  lang_output_section_statement_type *exact = nullptr;
  // .rodata refused: no exact hit, the read-only kind takes .text.
  EXPECT_STREQ(lang_output_section_find_by_flags(orphan, &exact, reject_rodata)->name, ".text");
  EXPECT_EQ(exact, nullptr);
  // Nothing accepted: the search again without the function, not storing the hit.
  EXPECT_STREQ(lang_output_section_find_by_flags(orphan, &exact, reject_all)->name, ".rodata");
  EXPECT_EQ(exact, nullptr);
}

TEST_F(Insert, StatementsWithoutSectionsCompareTheirOwnFlags) {
  lang_output_section_statement_type *text = os(".text");
  // There is no output section to take flags from, so the statement's own flags are all the search
  // can compare. The exact pointer is null here, which must be allowed.
  text->flags = CODE;
  os(".data", RW_DATA);
  EXPECT_EQ(lang_output_section_find_by_flags(in(".x", CODE), nullptr, nullptr), text);
}

// ---- Where statements following a section go

TEST_F(Insert, AfterASectionBeforeItsDotAssignments) {
  lang_output_section_statement_type *a = os(".a", RW_DATA);
  lang_assignment_statement_type *dot = assign(".");
  lang_output_section_statement_type *b = os(".b", RW_DATA);
  // The returned link is the one directly after .a, so a new statement would go in front of the
  // dot assignment, which then stays with .b.
  EXPECT_EQ(insert_os_after(a), &a->header.next);

  // Before a non-allocated section with inputs the assignments stay with .a.
  b->xof_section->flags &= ~SECT_ALLOCATE;
  EXPECT_EQ(insert_os_after(a), &dot->header.next);
}

TEST_F(Insert, OnlyDotAssignmentsAreCandidates) {
  lang_output_section_statement_type *a = os(".a", RW_DATA);
  lang_assignment_statement_type *sym = assign("sym");
  os(".b", RW_DATA);
  // An assignment to a symbol stays with .a, so the link is the one behind it, unlike the dot
  // assignment in the test above.
  EXPECT_EQ(insert_os_after(a), &sym->header.next);
}

TEST_F(Insert, InputStatementsDropTheCandidate) {
  lang_output_section_statement_type *a = os(".a", RW_DATA);
  assign(".");
  lang_add_data(LONG, exp_intop(1));
  // Taken before .b is added, while the tail is still the link behind the data statement. That
  // statement cancels the dot assignment as a place to insert.
  lang_statement_union **after_data = statement_list.tail;
  os(".b", RW_DATA);
  EXPECT_EQ(insert_os_after(a), after_data);
}

TEST_F(Insert, FirstAssignmentAfterAbsIsPassed) {
  lang_assignment_statement_type *start = assign(".");
  os(".a", RW_DATA);
  // An assignment to dot that opens the script sets the starting address, so statements placed
  // after *ABS* must come behind it and not before.
  EXPECT_EQ(insert_os_after(abs_output_section), &start->header.next);
}

TEST_F(Insert, AtTheEndTheLastLink) {
  lang_output_section_statement_type *a = os(".a", RW_DATA);
  assign("x");
  // No output section follows to stop the scan, so it runs past the assignment to the end of the
  // list.
  EXPECT_EQ(insert_os_after(a), statement_list.tail);
}

// ---- Orphan statements

TEST_F(Insert, IdentifierOrphanGetsStartAndStopSymbols) {
  lang_output_section_statement_type *text = os(".text", CODE);
  os(".data", RW_DATA);
  asection *mine = in("mine", RO_DATA);
  // The alignment is a power of two: 3 stands for 1 << 3 = 8, the value expected in the ALIGN
  // expression below.
  mine->alignment_power = 3;
  orphan_save place{};
  lang_output_section_statement_type *o =
      lang_insert_orphan(mine, "mine", 0, text, &place, nullptr, nullptr);
  EXPECT_EQ(mine->output_section, o->xof_section);
  // __stop_mine is a top-level statement behind the section, while __start_mine is among the
  // section's children and so does not show here.
  EXPECT_EQ(tree(), ".text mine =__stop_mine .data ");
  EXPECT_EQ(os_list(), ".text mine .data ");
  EXPECT_EQ(sections(), ".text mine .data ");

  // Inside: the alignment, then __start_mine, then the input.
  lang_statement_union *c = o->children.head;
  ASSERT_EQ(c->header.type, lang_assignment_statement_enum);
  EXPECT_STREQ(c->assignment_statement.exp->assign.dst, ".");
  etree_type *align = c->assignment_statement.exp->assign.src;
  EXPECT_EQ(align->type.node_code, ALIGN_K);
  EXPECT_EQ(align->unary.child->value.value, 8u);
  c = c->header.next;
  ASSERT_EQ(c->header.type, lang_assignment_statement_enum);
  // The symbol is provided rather than plainly assigned, so it does not replace a definition from
  // an input.
  EXPECT_EQ(c->assignment_statement.exp->type.node_class, etree_provide);
  EXPECT_STREQ(c->assignment_statement.exp->assign.dst, "__start_mine");
  c = c->header.next;
  ASSERT_EQ(c->header.type, lang_input_section_enum);
  EXPECT_EQ(c->input_section.section, mine);
}

TEST_F(Insert, DottedOrphanGetsNoSymbols) {
  lang_output_section_statement_type *text = os(".text", CODE);
  orphan_save place{};
  lang_output_section_statement_type *o =
      lang_insert_orphan(in(".mine", CODE), ".mine", 0, text, &place, nullptr, nullptr);
  EXPECT_EQ(tree(), ".text .mine ");
  // A name with a dot is not a C identifier, so no __start_ or __stop_ symbols are made. With no
  // alignment set either, the input is the first child.
  EXPECT_EQ(o->children.head->header.type, lang_input_section_enum);
}

TEST_F(Insert, OrphansOfOneClassFollowEachOther) {
  lang_output_section_statement_type *text = os(".text", CODE);
  assign(".");
  os(".data", RW_DATA);
  // Both calls share this record. The first leaves its position in it and the second continues
  // from there, so .t2 lands behind .t1 and not directly behind .text.
  orphan_save place{};
  lang_insert_orphan(in(".t1", CODE), ".t1", 0, text, &place, nullptr, nullptr);
  lang_insert_orphan(in(".t2", CODE), ".t2", 0, text, &place, nullptr, nullptr);
  // The dot assignment that followed .text is now behind both orphans, still just ahead of .data.
  EXPECT_EQ(tree(), ".text .t1 .t2 =. .data ");
  EXPECT_EQ(os_list(), ".text .t1 .t2 .data ");
  EXPECT_EQ(sections(), ".text .t1 .t2 .data ");
}

TEST_F(Insert, OrphanAtTheEndKeepsTheTails) {
  os(".text", CODE);
  lang_output_section_statement_type *data = os(".data", RW_DATA);
  orphan_save place{};
  lang_insert_orphan(in(".d1", RW_DATA), ".d1", 0, data, &place, nullptr, nullptr);
  EXPECT_EQ(tree(), ".text .data .d1 ");
  EXPECT_EQ(os_list(), ".text .data .d1 ");
  // Appending goes through the tails, so one still pointing at .data's link would misplace this
  // section or drop .d1.
  os(".later", RW_DATA);
  EXPECT_EQ(tree(), ".text .data .d1 .later ");
  EXPECT_EQ(os_list(), ".text .data .d1 .later ");
}

TEST_F(Insert, OrphanAfterAStatementWithoutSectionFollowsTheEarlierSection) {
  lang_output_section_statement_type *text = os(".text", CODE);
  lang_output_section_statement_type *empty = os(".empty");
  os(".data", RW_DATA);
  orphan_save place{};
  // .empty has no output section to follow. The statement goes after .empty, but the new section
  // has to go after .text, the nearest earlier statement that has one.
  lang_insert_orphan(in(".t1", CODE), ".t1", 0, empty, &place, nullptr, nullptr);
  EXPECT_EQ(os_list(), ".text .empty .t1 .data ");
  EXPECT_EQ(sections(), ".text .t1 .data ");
  (void)text;
}

TEST_F(Insert, RelocatableOrNonAllocatedOrphansStartAtZero) {
  // The first round uses allocated code in a relocatable link, the second a non-allocated section
  // in a normal one. Either condition alone must replace the address 0x1000 with 0.
  for (bool relocatable : {true, false}) {
    link_info.relocatable = relocatable;
    asection *s = in(relocatable ? ".r" : ".n", relocatable ? CODE : NOTE);
    lang_output_section_statement_type *o =
        lang_insert_orphan(s, s->name, 0, nullptr, nullptr, exp_intop(0x1000), nullptr);
    ASSERT_NE(o->addr_tree, nullptr);
    EXPECT_EQ(o->addr_tree->type.node_class, etree_value);
    EXPECT_EQ(o->addr_tree->value.value, 0u) << s->name;
  }
}

// ---- INSERT

// The -T part first (it is parsed before the default script), then the default part.
TEST_F(Insert, InsertAfterMovesTheRunAndKeepsTheRest) {
  os(".mine", RW_DATA);
  // The second argument is 0 for AFTER and 1 for BEFORE.
  lang_add_insert(".text", 0);
  os(".text", CODE);
  assign(".");
  os(".data", RW_DATA);
  process_insert_statements();
  EXPECT_EQ(tree(), ".text .mine =. .data ");
  EXPECT_EQ(os_list(), ".text .mine .data ");
  // .mine's section was created before .text's, so the order here shows that the output's sections
  // were moved along with the statements.
  EXPECT_EQ(sections(), ".text .mine .data ");
  // Both statements, the moved one and the one named by INSERT, must end with constraint 0.
  EXPECT_EQ(lang_output_section_find(".mine")->constraint, 0);
  EXPECT_EQ(lang_output_section_find(".text")->constraint, 0);
}

TEST_F(Insert, InsertBeforeGoesAfterThePreviousSection) {
  os(".mine", RW_DATA);
  lang_add_insert(".data", 1);
  os(".text", CODE);
  os(".data", RW_DATA);
  process_insert_statements();
  // BEFORE .data is carried out as after the section that precedes it, here .text.
  EXPECT_EQ(tree(), ".text .mine .data ");
  EXPECT_EQ(sections(), ".text .mine .data ");
}

TEST_F(Insert, InsertBeforeTheVeryFirstStatement) {
  lang_output_section_statement_type *mine = lang_enter_output_section_statement(
      ".mine", nullptr, normal_section, nullptr, nullptr, nullptr, 0);
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  lang_add_insert(".text", 1);
  os(".text", CODE);
  // An os() call with flags would have made this section first, and the order checked below would
  // hold without any move. Made now, it starts behind .text and has to be brought forward.
  lang_add_section(&mine->children, in(".mine", RW_DATA), mine); // made after .text
  os(".data", RW_DATA);
  process_insert_statements();
  // No section precedes .text, so *ABS* is the predecessor and .mine goes right behind it.
  EXPECT_EQ(tree(), ".mine .text .data ");
  EXPECT_EQ(os_list(), ".mine .text .data ");
  EXPECT_EQ(sections(), ".mine .text .data ");
}

TEST_F(Insert, TwoInsertsEachMoveTheirOwnRun) {
  os(".a", RW_DATA);
  lang_add_insert(".text", 0);
  os(".b", RW_DATA);
  lang_add_insert(".data", 0);
  os(".text", CODE);
  os(".data", RW_DATA);
  os(".bss", BSS);
  process_insert_statements();
  // A run reaches from the previous INSERT, or from the start, up to its own INSERT. Thus .a goes
  // after .text and .b after .data, and neither carries the other along.
  EXPECT_EQ(tree(), ".text .a .data .b .bss ");
  EXPECT_EQ(os_list(), ".text .a .data .b .bss ");
  EXPECT_EQ(sections(), ".text .a .data .b .bss ");
}

TEST_F(Insert, InsertWithNothingBeforeItOnlyLeaves) {
  lang_add_insert(".text", 0);
  os(".text", CODE);
  os(".data", RW_DATA);
  process_insert_statements();
  // There is no run to move, but the INSERT statement itself must still be gone from the tree.
  EXPECT_EQ(tree(), ".text .data ");
}

TEST_F(Insert, StatementsAfterTheLastInsertStay) {
  os(".mine", RW_DATA);
  lang_add_insert(".data", 0);
  os(".text", CODE);
  os(".data", RW_DATA);
  process_insert_statements();
  EXPECT_EQ(tree(), ".text .data .mine ");
  EXPECT_EQ(os_list(), ".text .data .mine ");
  // The moved run now ends all the lists. Appending one more section shows that the tails followed
  // it.
  os(".later", RW_DATA);
  EXPECT_EQ(tree(), ".text .data .mine .later ");
}

TEST_F(Insert, UnknownSectionIsFatal) {
  os(".mine", RW_DATA);
  lang_add_insert(".nowhere", 0);
  os(".text", CODE);
  EXPECT_EXIT(process_insert_statements(), testing::ExitedWithCode(1),
              "kn: .nowhere not found for insert");
}

TEST_F(Insert, InsertCannotNameASectionOfItsOwnRun) {
  os(".mine", RW_DATA);
  // .mine exists, but it belongs to the run being moved and cannot serve as its own anchor, so it
  // is reported as not found.
  lang_add_insert(".mine", 0);
  os(".text", CODE);
  EXPECT_EXIT(process_insert_statements(), testing::ExitedWithCode(1),
              "kn: .mine not found for insert");
}

} // namespace
