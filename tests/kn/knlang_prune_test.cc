// Pruning the statements of left-out relocation sections: which leave the tree,
// which stay for their neighbours' sake, and the room the pruned ones leave.
#include <gtest/gtest.h>

#include <vector>

#include "kn/kn.h"
#include "kn/knlang-layout2.h"
#include "kn/knlang-prune.h"
#include "kn/knmain.h"
#include "tests/kn/knlang_reset.h"
#include "tests/xof/xof_test_support.h"

namespace {

// Fills a .rela.dyn output-section statement with input statements, prunes it, and compares what
// remains and what room can be taken back. SetUp leaves the statement open, so input() and
// statement() append to it until a test closes it, which has to happen before pruning. Results are
// compared by statement address, so a pruned statement is never read. Both flags of LEFT_OUT are
// needed for a section to be pruned; the first test adds one input with each flag alone to show
// it.
constexpr flagword LEFT_OUT = SECT_MADE_BY_LINKER | SECT_DROP_FROM_OUTPUT;

class Prune : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    link_info = xof_link_info{};
    out = new_object();
    in = new_object();
    link_info.output_xof = out;
    link_info.hash = _xof_generic_link_hash_table_create(out);
    knlang_reset_for_test();
    os = lang_enter_output_section_statement(".rela.dyn", nullptr, normal_section, nullptr,
                                             nullptr, nullptr, 0);
  }
  // The tree is reset while the objects still exist, because its statements point at their
  // sections. The cleared hash pointer keeps the global link_info from naming a freed table.
  void TearDown() override {
    _xof_generic_link_hash_table_free(link_info.hash);
    link_info.hash = nullptr;
    knlang_reset_for_test();
    _xof_delete_xof(in);
    _xof_delete_xof(out);
    WithTestTarget::TearDown();
  }

  // Appends to whatever list stat_ptr currently names: the open .rela.dyn statement, or a wild
  // statement's children between push_stat_ptr and pop_stat_ptr. The defaults describe an empty,
  // left-out section.
  lang_statement_union *input(const char *name, flagword flags = LEFT_OUT,
                              xof_size_type size = 0) {
    asection *s = xof_make_section_anyway_with_flags(in, name, flags);
    s->size = size;
    lang_statement_union *is =
        new_statement(lang_input_section_enum, sizeof(lang_input_section_type), stat_ptr);
    is->input_section.section = s;
    return is;
  }
  // The kind's own fields are left for the caller to set up, as the wild statement's child list is
  // below.
  lang_statement_union *statement(statement_enum kind, size_t size) {
    return new_statement(kind, size, stat_ptr);
  }
  // Walks one level only; the children of a wild statement need a call of their own.
  static std::vector<lang_statement_union *> listed(const lang_statement_list_type &list) {
    std::vector<lang_statement_union *> all;
    for (lang_statement_union *s = list.head; s != nullptr; s = s->header.next)
      all.push_back(s);
    return all;
  }

  xof *out = nullptr;
  xof *in = nullptr;
  lang_output_section_statement_type *os = nullptr;
};

TEST_F(Prune, LeftOutRelocationSectionsLeaveUnlessAPadOrAnAssignmentPrecedesThem) {
  // These two stand at the head of the list, so pruning has to move the head on to the third
  // statement.
  input(".rela.text.a");
  input(".rela.text.b");
  lang_statement_union *filled = input(".rela.text.c", SECT_MADE_BY_LINKER, 24);
  // Dropped from the output, but not made by the linker, so it stays.
  lang_statement_union *from_input = input(".rela.text.d", SECT_DROP_FROM_OUTPUT);
  // Carries both flags and is empty; its name, which is not that of a relocation section, keeps
  // it.
  lang_statement_union *got = input(".got", LEFT_OUT);
  lang_statement_union *pad =
      statement(lang_padding_statement_enum, sizeof(lang_padding_statement_type));
  lang_statement_union *after_pad = input(".rela.text.e");
  lang_add_assignment(exp_assop('=', ".", exp_intop(0x40)));
  lang_statement_union *assignment = nullptr;
  for (lang_statement_union *s = os->children.head; s != nullptr; s = s->header.next)
    if (s->header.type == lang_assignment_statement_enum)
      assignment = s;
  lang_statement_union *after_assignment = input(".rela.text.f");
  lang_statement_union *wild = statement(lang_wild_statement_enum, sizeof(lang_wild_statement_type));
  lang_list_init(&wild->wild_statement.children);
  // From here until pop_stat_ptr() input() adds to the wild statement, so the test also covers
  // pruning inside nested lists.
  push_stat_ptr(&wild->wild_statement.children);
  input(".rela.text.g");
  lang_statement_union *kept_in_wild = input(".rela.text.h", SECT_MADE_BY_LINKER, 24);
  pop_stat_ptr();
  input(".rela.text.i"); // the list's last: its tail moves back
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);

  lang_prune_left_out_relocation_inputs();

  EXPECT_EQ(listed(os->children), (std::vector<lang_statement_union *>{
                                      filled, from_input, got, pad, after_pad, assignment,
                                      after_assignment, wild}));
  // The tail is the address of the last statement's next field. If it still pointed into the
  // pruned .rela.text.i, a statement appended later would be lost from the list.
  EXPECT_EQ(os->children.tail, &wild->header.next);
  EXPECT_EQ(listed(wild->wild_statement.children), std::vector<lang_statement_union *>{kept_in_wild});
  EXPECT_EQ(wild->wild_statement.children.tail, &kept_in_wild->header.next);
}

TEST_F(Prune, StatementsSideBySideGiveRoomAndTheTreeForgetsIt) {
  lang_statement_union *first = input(".rela.a");
  input(".rela.b");
  input(".rela.c");
  // Splits the candidates into a run of three and a run of two, so .rela.c and .rela.d are not
  // neighbours.
  lang_statement_union *apart = input(".rela.kept", SECT_MADE_BY_LINKER, 24);
  lang_statement_union *fourth = input(".rela.d");
  input(".rela.e");
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);

  lang_prune_left_out_relocation_inputs();
  EXPECT_EQ(listed(os->children), std::vector<lang_statement_union *>{apart});
  // .rela.c has no neighbour of its own; the two pairs are handed out last made first.
  EXPECT_EQ(lang_take_pruned_room(), fourth);
  // Room is named by the first statement of its pair: .rela.d and .rela.e come back as fourth,
  // .rela.a and .rela.b as first.
  EXPECT_EQ(lang_take_pruned_room(), first);
  EXPECT_EQ(lang_take_pruned_room(), nullptr);

  lang_prune_left_out_relocation_inputs(); // nothing left to prune, no room again
  EXPECT_EQ(lang_take_pruned_room(), nullptr);
}

// Two neighbours would leave one piece of room. It lies in the obstack that the reset frees, so
// handing it out afterwards would give the new tree memory that is no longer its own.
TEST_F(Prune, ANewTreeHasNoRoom) {
  input(".rela.a");
  input(".rela.b");
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  lang_prune_left_out_relocation_inputs();
  knlang_reset_for_test();
  EXPECT_EQ(lang_take_pruned_room(), nullptr);
}

} // namespace
