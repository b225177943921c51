/*
 * Checks the builders that turn linker-script parsing into a statement tree, mostly by building a
 * small tree and comparing a text rendering of it with an expected listing. The builders append to
 * whichever list `stat_ptr` designates, and enter/leave pairs redirect that pointer and put it
 * back, so the calls have to be balanced. Nearly everything under test lives in globals, which the
 * fixture puts into a known state before a test runs. Fatal paths run inside `EXPECT_EXIT`, so
 * their damage stays in a child process. A derived fixture adds a symbol hash table for the tests
 * that enter symbols or look at an output file's sections.
 */
#include "kn/knlang.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "tests/kn/knlang_reset.h"
#include "xof/format.h"

namespace {

// Renders a sibling chain depth first, one line per statement, indented two spaces per level.
// Output sections, wild statements and groups recurse into their children at `depth + 1`, so a
// file inside a top-level group prints as "  input c". A constructors statement prints one line
// and nothing of `constructor_list`, so the walker test has to check that list by other means.
std::string dump(lang_statement_union *s, int depth = 0) {
  std::string out;
  for (; s != nullptr; s = s->header.next) {
    out += std::string(depth * 2, ' ');
    switch (s->header.type) {
    case lang_output_section_statement_enum:
      out += std::string("section ") + s->output_section_statement.name + "\n";
      out += dump(s->output_section_statement.children.head, depth + 1);
      break;
    case lang_assignment_statement_enum:
      out += std::string("assign ") + s->assignment_statement.exp->assign.dst + "\n";
      break;
    case lang_input_statement_enum: {
      // The initial placeholder entry has no filename until a STARTUP file is named, and building
      // a `std::string` from null would be undefined.
      const char *name = s->input_statement.filename;
      out += std::string("input ") + (name != nullptr ? name : "(marker)") + "\n";
      break;
    }
    case lang_address_statement_enum:
      out += std::string("address ") + s->address_statement.section_name + "\n";
      break;
    case lang_wild_statement_enum: {
      // A null filename prints as "*", so the listing cannot tell a missing file pattern from a
      // literal "*".
      const char *name = s->wild_statement.filename;
      out += std::string("wild ") + (name != nullptr ? name : "*") + " (";
      // A space goes after a name only when another follows, so two specs give "(.text .text.*)"
      // and a null list gives "()".
      for (wildcard_list *w = s->wild_statement.section_list; w != nullptr; w = w->next)
        out += std::string(w->spec.name) + (w->next != nullptr ? " " : "");
      out += s->wild_statement.keep_sections ? ") keep\n" : ")\n";
      out += dump(s->wild_statement.children.head, depth + 1);
      break;
    }
    case lang_object_symbols_statement_enum:
      out += "object symbols\n";
      break;
    case lang_fill_statement_enum:
      out += "fill\n";
      break;
    case lang_data_statement_enum:
      out += "data " + std::to_string(s->data_statement.type) + "\n";
      break;
    case lang_reloc_statement_enum:
      out += std::string("reloc ") + s->reloc_statement.name + "\n";
      break;
    case lang_target_statement_enum:
      out += std::string("target ") + s->target_statement.target + "\n";
      break;
    case lang_output_statement_enum:
      out += std::string("output ") + s->output_statement.name + "\n";
      break;
    case lang_group_statement_enum:
      out += "group\n" + dump(s->group_statement.children.head, depth + 1);
      break;
    case lang_insert_statement_enum:
      out += std::string("insert ") + (s->insert_statement.is_before ? "before " : "after ") +
             s->insert_statement.where + "\n";
      break;
    case lang_constructors_statement_enum:
      out += "constructors\n";
      break;
    // An unrecognised kind still yields a line, so the dump carries on where
    // `lang_for_each_statement` would exit.
    default:
      out += "?\n";
      break;
    }
  }
  return out;
}

// Tests push strings here rather than freeing them at once, because the tree still points at them
// while it is being dumped and searched. A pointer must be pushed once only, since `TearDown`
// passes every entry to `free`.
std::vector<char *> heap_texts; // builder copies the tests free

// The globals outlive a single test, so a value left by one would change the result of the next
// unless it is set again here.
class Lang : public testing::Test {
protected:
  void SetUp() override {
    // Expected diagnostics start with this name, as in "kn: multiple STARTUP files".
    program_name = const_cast<char *>("kn");
    // With no script filename and `lineno` at 1, diagnostics are located at "built in linker
    // script:1", which several tests match literally.
    knfile_input_filename = nullptr;
    lineno = 1;
    // `lang_final` takes its output statement from this name, hence the "output a.out" line in the
    // builder test.
    output_filename = "a.out";
    had_output_filename = false;
    output_target = nullptr;
    // Besides the entry name, this node heads the chain of undefined symbols through `next`, so
    // clearing both fields also drops names added by an earlier test.
    entry_symbol = {nullptr, nullptr};
    entry_from_cmdline = false;
    command_line.endian = ENDIAN_UNSET;
    map_option_f = false;
    startup_file = nullptr;
    link_info.notice_all = false;
    expld.phase = lang_first_phase_enum;
    // After this the statement list already holds the marker input and the *ABS* section, which is
    // why the full listings below begin with those two lines.
    knlang_reset_for_test();
  }

  void TearDown() override {
    for (char *t : heap_texts)
      free(t);
    heap_texts.clear();
  }

  // Builds a section-pattern list by pushing each name on the front: {".text", ".text.*"} becomes
  // .text.* followed by .text. `lang_add_wild` turns the list round, so the dump shows the names
  // in the order written in the test.
  wildcard_list *specs(std::initializer_list<const char *> names) {
    // Newest first, as the grammar hands them over.
    wildcard_list *list = nullptr;
    for (const char *n : names) {
      auto *w = static_cast<wildcard_list *>(stat_alloc(sizeof(wildcard_list)));
      w->spec = {n, nullptr, none};
      w->next = list;
      list = w;
    }
    return list;
  }
};

TEST_F(Lang, EmptyListAndAppending) {
  lang_statement_list_type list;
  lang_list_init(&list);
  EXPECT_EQ(list.head, nullptr);
  // An empty list's `tail` holds the address of its own `head`, so appending writes through `tail`
  // with no special case for the first element. It also means that a list header copied by value
  // would still have its tail pointing into the original.
  EXPECT_EQ(list.tail, &list.head);
  lang_statement_union *s =
      new_statement(lang_fill_statement_enum, sizeof(lang_fill_statement_type), &list);
  EXPECT_EQ(list.head, s);
  EXPECT_EQ(list.tail, &s->header.next);
  EXPECT_EQ(s->header.next, nullptr);
  EXPECT_EQ(s->header.type, lang_fill_statement_enum);
}

// The marker is a single record reachable from both the statement list and the input-file chain.
// It stays not `real` until a startup file is given.
TEST_F(Lang, InitMakesTheMarkerAndTheAbsoluteSection) {
  EXPECT_EQ(dump(statement_list.head), "input (marker)\nsection *ABS*\n");
  EXPECT_EQ(abs_output_section->xof_section, xof_abs_section_ptr);
  EXPECT_EQ(&lang_output_section_statement.head->output_section_statement, abs_output_section);
  EXPECT_FALSE(first_file->real);
  EXPECT_EQ(&input_file_chain.head->input_statement, first_file);
}

// Covers the main path through the builders: entering a group or output section redirects appends
// into its child list, and leaving returns to the enclosing one. The indentation in the expected
// text is what proves where each statement landed.
TEST_F(Lang, BuildersAppendToTheCurrentListInOrder) {
  lang_add_target("elf64-x86-64");
  lang_add_input_file("a.o", lang_input_file_is_file_enum, nullptr);
  lang_enter_group();
  lang_add_input_file("c", lang_input_file_is_l_enum, nullptr);
  lang_add_input_file("m", lang_input_file_is_l_enum, nullptr);
  lang_leave_group();
  lang_add_assignment(exp_assop('=', "start", exp_intop(0x400000)));
  // The three nulls after the section type are the alignment, the sub-alignment and the load
  // address.
  lang_enter_output_section_statement(".text", nullptr, normal_section, nullptr, nullptr, nullptr,
                                      0);
  lang_add_wild(nullptr, specs({".text", ".text.*"}), true);
  lang_add_data(LONG, exp_intop(1));
  lang_add_attribute(lang_constructors_statement_enum);
  lang_add_reloc(static_cast<xof_reloc_code_real_type>(0), nullptr, nullptr, "sym", exp_intop(0));
  lang_add_fill(nullptr);
  // "*default*" stands for no memory region having been named.
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  // A zero second argument produces "insert after"; the insert test further down passes 1.
  lang_add_insert(".data", 0);
  lang_section_start(".bss", exp_intop(0x800000), nullptr);
  lang_add_attribute(lang_object_symbols_statement_enum);
  lang_final();

  EXPECT_EQ(dump(statement_list.head), "input (marker)\n"
                                       "section *ABS*\n"
                                       "target elf64-x86-64\n"
                                       "input a.o\n"
                                       "group\n"
                                       "  input c\n"
                                       "  input m\n"
                                       "assign start\n"
                                       "section .text\n"
                                       "  wild * (.text .text.*) keep\n"
                                       "  data " +
                                           std::to_string(LONG) +
                                           "\n"
                                           "  constructors\n"
                                           "  reloc sym\n"
                                           "  fill\n"
                                           "insert after .data\n"
                                           "address .bss\n"
                                           "object symbols\n"
                                           "output a.out\n");
  // Equal enters and leaves must bring the append position back to the top-level list.
  EXPECT_EQ(stat_ptr, &statement_list);
}

// The walker takes a plain function, which cannot carry state of its own, so the visited kinds
// collect in a global that must be cleared before a walk.
std::vector<statement_enum> visited;
void visit(lang_statement_union *s) { visited.push_back(s->header.type); }

// The expected order is parent first, then its children, then the next sibling. Contents of
// `constructor_list` turn up directly after the constructors statement, although they are not
// linked beneath it.
TEST_F(Lang, WalkerDescendsRightAfterEachStatement) {
  lang_enter_group();
  lang_add_input_file("x.o", lang_input_file_is_file_enum, nullptr);
  lang_leave_group();
  lang_enter_output_section_statement(".data", nullptr, normal_section, nullptr, nullptr, nullptr,
                                      0);
  lang_add_attribute(lang_constructors_statement_enum);
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  lang_statement_list_type *saved = stat_ptr;
  // Redirects appends by hand so that the fill lands in the constructor list. Without restoring
  // the pointer before `lang_add_target`, the target statement would end up there too.
  stat_ptr = &constructor_list;
  lang_add_fill(nullptr);
  stat_ptr = saved;
  lang_add_target("t");

  visited.clear();
  lang_for_each_statement(visit);
  // In order: the marker, *ABS*, the group, x.o inside it, .data, its constructors statement, the
  // fill from the constructor list, and the target.
  std::vector<statement_enum> expected = {
      lang_input_statement_enum,          lang_output_section_statement_enum,
      lang_group_statement_enum,          lang_input_statement_enum,
      lang_output_section_statement_enum, lang_constructors_statement_enum,
      lang_fill_statement_enum,           lang_target_statement_enum,
  };
  EXPECT_EQ(visited, expected);
}

// Tabulates how the kind passed to `lang_add_input_file` sets the flags. A library name "c" keeps
// its filename but is known locally as "-lc" and is an archive. A leading colon, as in ":crt1.o",
// is stripped and asks for that exact file, so it is still searched for but is not an archive.
TEST_F(Lang, InputFileKinds) {
  struct Case {
    const char *name;
    lang_input_file_enum_type kind;
    const char *filename, *local;
    bool archive, search, just_syms, real;
  } cases[] = {
      {"c", lang_input_file_is_l_enum, "c", "-lc", true, true, false, true},
      {":crt1.o", lang_input_file_is_l_enum, "crt1.o", "crt1.o", false, true, false, true},
      {"syms", lang_input_file_is_symbols_only_enum, "syms", "syms", false, false, true, true},
      {"fake", lang_input_file_is_fake_enum, "fake", "fake", false, false, false, false},
      {"lib.a", lang_input_file_is_search_file_enum, "lib.a", "lib.a", false, true, false, true},
      {"x.o", lang_input_file_is_file_enum, "x.o", "x.o", false, false, false, true},
  };
  lang_has_input_file = false;
  // These two switches are recorded in an entry when it is created, so they have to be set before
  // the loop for `dynamic` and `whole_archive` to come out true.
  config.dynamic_link = true;
  whole_archive = true;
  for (const Case &c : cases) {
    lang_input_statement_type *p = lang_add_input_file(c.name, c.kind, "tgt");
    EXPECT_STREQ(p->filename, c.filename) << c.name;
    EXPECT_STREQ(p->local_sym_name, c.local) << c.name;
    EXPECT_EQ(p->is_archive, c.archive) << c.name;
    EXPECT_EQ(p->search_dirs_flag, c.search) << c.name;
    EXPECT_EQ(p->just_syms_flag, c.just_syms) << c.name;
    EXPECT_EQ(p->real, c.real) << c.name;
    EXPECT_STREQ(p->target, "tgt");
    EXPECT_TRUE(p->dynamic);
    EXPECT_TRUE(p->whole_archive);
    EXPECT_FALSE(p->loaded);
  }
  whole_archive = false;
  EXPECT_TRUE(lang_has_input_file);

  // Outside the tree, still on the input-file chain.
  lang_input_statement_type *loose =
      new_afile("loose.o", lang_input_file_is_search_file_enum, nullptr, false);
  EXPECT_EQ(loose->header.next, nullptr);
  int chained = 0;
  // Despite its name, `next_real_file` also links entries whose `real` flag is false, so the
  // marker and the "fake" file are part of the count.
  for (lang_statement_union *f = input_file_chain.head; f != nullptr;
       f = f->input_statement.next_real_file)
    chained++;
  EXPECT_EQ(chained, 8); // the marker, six kinds, the loose one
  EXPECT_EQ(dump(statement_list.head).find("loose.o"), std::string::npos);
}

// ---- The command line wins

TEST_F(Lang, OutputNameFromTheCommandLineWins) {
  // The second argument tells the sources apart: 0 is the command line and 1 a script. A script's
  // OUTPUT cannot displace the name given first here.
  lang_add_output("out", 0);
  lang_add_output("other", 1);
  EXPECT_STREQ(output_filename, "out");
}

TEST_F(Lang, FirstScriptOutputWins) {
  lang_add_output("first", 1);
  lang_add_output("second", 1);
  EXPECT_STREQ(output_filename, "first");
  // A command-line name replaces one that a script has already set, so its priority does not
  // depend on arriving first.
  lang_add_output("cmd", 0);
  EXPECT_STREQ(output_filename, "cmd");
}

// Tries both arrival orders, with `true` marking the command line. Name and flag are cleared
// between the parts so that each starts with no entry chosen.
TEST_F(Lang, EntryFromTheCommandLineWins) {
  lang_add_entry("b", true);
  lang_add_entry("a", false);
  EXPECT_STREQ(entry_symbol.name, "b");

  entry_symbol.name = nullptr;
  entry_from_cmdline = false;
  lang_add_entry("a", false);
  lang_add_entry("b", true);
  EXPECT_STREQ(entry_symbol.name, "b");
  EXPECT_TRUE(entry_from_cmdline);

  // Scripts read later replace an entry that came from a script.
  entry_symbol.name = nullptr;
  entry_from_cmdline = false;
  lang_add_entry("a", false);
  lang_add_entry("c", false);
  EXPECT_STREQ(entry_symbol.name, "c");
}

// The big or little name is used only if the matching byte order was requested and that name was
// supplied. ENDIAN_LITTLE with a null little name therefore falls back to "default", as does an
// unset byte order.
TEST_F(Lang, OutputFormat) {
  struct Case {
    endian_enum endian;
    const char *big, *little, *expected;
  } cases[] = {
      {ENDIAN_BIG, nullptr, nullptr, "default"},  {ENDIAN_BIG, "big", "little", "big"},
      {ENDIAN_LITTLE, "big", "little", "little"}, {ENDIAN_LITTLE, "big", nullptr, "default"},
      {ENDIAN_UNSET, "big", "little", "default"},
  };
  for (const Case &c : cases) {
    // Cleared on every pass so that the target chosen for one case cannot influence the next.
    output_target = nullptr;
    command_line.endian = c.endian;
    lang_add_output_format("default", c.big, c.little, 1);
    EXPECT_STREQ(output_target, c.expected);
  }
  output_target = nullptr;
  lang_add_output_format("cmdline", nullptr, nullptr, 0);
  // A script's format must not replace the one already taken from the command line.
  lang_add_output_format("script", nullptr, nullptr, 1);
  EXPECT_STREQ(output_target, "cmdline");
}

// ---- Nesting

TEST_F(Lang, TenNestedGroupsFit) {
  for (int i = 0; i < 10; i++)
    lang_enter_group();
  lang_add_input_file("deep.o", lang_input_file_is_file_enum, nullptr);
  for (int i = 0; i < 10; i++)
    lang_leave_group();
  EXPECT_EQ(stat_ptr, &statement_list);
  // The outermost group prints at depth 0, so a file inside ten groups is at depth 10 and gets 20
  // leading spaces.
  EXPECT_NE(dump(statement_list.head).find(std::string(20, ' ') + "input deep.o\n"),
            std::string::npos);
}

using LangDeath = Lang;

// The stack of saved list positions has ten slots, so the eleventh enter must abort instead of
// writing past its end. The enters happen in the child process and leave this process's stack
// empty.
TEST_F(LangDeath, NestingDeeperThanTheStackIsAnInternalError) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 11; i++)
          lang_enter_group();
      },
      testing::ExitedWithCode(1),
      "^kn: internal error: aborting at knlang line [0-9]+ in push_stat_ptr\n"
      "kn: please report this bug\n$");
  // That empty stack is what this check relies on: a leave with no matching enter has nothing to
  // pop and must abort too.
  EXPECT_EXIT(lang_leave_group(), testing::ExitedWithCode(1),
              "^kn: internal error: aborting at knlang line [0-9]+ in pop_stat_ptr\n"
              "kn: please report this bug\n$");
}

TEST_F(LangDeath, UnknownStatementKindIsAnInternalError) {
  // Only a header is allocated, which is enough because the walker reads the type and gives up
  // before touching any body. It is added in the parent process, and the child inherits it.
  new_statement(static_cast<statement_enum>(42), sizeof(lang_statement_header_type), stat_ptr);
  EXPECT_EXIT(lang_for_each_statement(visit), testing::ExitedWithCode(1),
              "^kn: internal error knlang [0-9]+\n$");
}

// The first startup file does not add an entry but fills in the existing marker, which thereby
// becomes real. A second one finds the marker taken and is fatal.
TEST_F(LangDeath, SecondStartupIsFatal) {
  lang_startup("crt0.o");
  EXPECT_STREQ(first_file->filename, "crt0.o");
  EXPECT_TRUE(first_file->real);
  EXPECT_EXIT(lang_startup("other.o"), testing::ExitedWithCode(1),
              "^kn: multiple STARTUP files\n$");
}

// ---- Output-section statements

TEST_F(Lang, LookupHonoursConstraints) {
  lang_output_section_statement_type *ro =
      lang_output_section_statement_lookup(".data", ONLY_IF_RO, true);
  lang_output_section_statement_type *rw =
      lang_output_section_statement_lookup(".data", ONLY_IF_RW, true);
  EXPECT_NE(ro, rw);
  EXPECT_EQ(ro->name, rw->name); // one shared name pointer
  EXPECT_EQ(lang_output_section_statement_lookup(".data", 0, false), ro);
  EXPECT_EQ(next_matching_output_section_statement(ro, 0), rw);
  // A negative constraint hides a statement from lookup. The search with 0 then moves on to `rw`,
  // and the ONLY_IF_RO search finds nothing, since `rw` carries a different constraint.
  ro->constraint = -1;
  EXPECT_EQ(lang_output_section_statement_lookup(".data", 0, false), rw);
  EXPECT_EQ(lang_output_section_statement_lookup(".data", ONLY_IF_RO, false), nullptr);

  lang_output_section_statement_type *s1 =
      lang_output_section_statement_lookup(".orphan", SPECIAL, true);
  lang_output_section_statement_type *s2 =
      lang_output_section_statement_lookup(".orphan", SPECIAL, true);
  lang_output_section_statement_type *s3 =
      lang_output_section_statement_lookup(".orphan", SPECIAL, true);
  // Creating with SPECIAL makes a new statement even when one of that name and constraint exists;
  // a lookup without creation returns the first.
  EXPECT_NE(s1, s2);
  EXPECT_EQ(lang_output_section_statement_lookup(".orphan", SPECIAL, false), s1);
  // Later SPECIAL statements follow the first on its chain, newest first.
  EXPECT_EQ(next_matching_output_section_statement(s1, SPECIAL), s3);
  EXPECT_EQ(next_matching_output_section_statement(s3, SPECIAL), s2);
  EXPECT_EQ(next_matching_output_section_statement(s2, SPECIAL), nullptr);

  // Creation order on the statement list, with back links.
  EXPECT_EQ(dump(statement_list.head), "input (marker)\nsection *ABS*\nsection .data\n"
                                       "section .data\nsection .orphan\nsection .orphan\n"
                                       "section .orphan\n");
  // The `prev` links follow creation order, s1, s2, s3, unlike the same-name chain, which runs s1,
  // s3, s2.
  EXPECT_EQ(s2->prev, s1);
  EXPECT_EQ(s3->prev, s2);
  EXPECT_EQ(ro->prev, abs_output_section);
  // An alignment of -1 means that none was given, which differs from 0, the power for byte
  // alignment.
  EXPECT_EQ(ro->section_alignment, -1);
  EXPECT_EQ(ro->block_value, 1u);
}

// The stored power is the smallest p for which 2^p is at least the requested value: 3 gives 2, and
// 0x100000001 gives 33. Zero counts as byte alignment. The largest 64-bit value would need p = 64,
// which is out of range, and yields -1.
TEST_F(Lang, AlignmentPowers) {
  struct Case {
    xof_vma align;
    int power;
  } cases[] = {{0, 0},
               {1, 0},
               {2, 1},
               {3, 2},
               {0x1000, 12},
               {0x100000000, 32},
               {0x100000001, 33},
               {xof_vma{1} << 63, 63},
               {~xof_vma{0}, -1}};
  // Re-entering ".s" finds the same statement again, so a later alignment has to overwrite the
  // earlier one.
  for (const Case &c : cases) {
    lang_output_section_statement_type *os = lang_enter_output_section_statement(
        ".s", nullptr, normal_section, exp_intop(c.align), exp_intop(c.align), nullptr, 0);
    lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
    EXPECT_EQ(os->section_alignment, c.power) << c.align;
    EXPECT_EQ(os->subsection_alignment, c.power) << c.align;
  }
  lang_output_section_statement_type *os = lang_enter_output_section_statement(
      ".n", nullptr, noload_section, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(os->section_alignment, -1);
  // The section type is kept in `sectype` and also translated into a section flag.
  EXPECT_EQ(os->flags, flagword{SECT_NOLOAD});
  EXPECT_EQ(os->sectype, noload_section);
}

// Alignment has to fold to a number as soon as the section is entered, and a bare symbol name does
// not. The message names the argument that failed.
TEST_F(LangDeath, NonconstantAlignmentIsFatal) {
  EXPECT_EXIT(lang_enter_output_section_statement(".s", nullptr, normal_section,
                                                  exp_nameop(NAME, "x"), nullptr, nullptr, 0),
              testing::ExitedWithCode(1),
              "^built in linker script:1: nonconstant expression for section alignment\n$");
}

TEST_F(Lang, AddressExpressionOfAnEarlierStatementIsKept) {
  etree_type *first = exp_intop(0x1000);
  lang_enter_output_section_statement(".t", first, normal_section, nullptr, nullptr, nullptr, 0);
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  lang_output_section_statement_type *os = lang_enter_output_section_statement(
      ".t", exp_intop(0x2000), normal_section, nullptr, nullptr, nullptr, 0);
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  // Compares pointers: the second entry reuses the statement, and its 0x2000 expression is ignored
  // in favour of the first tree.
  EXPECT_EQ(os->addr_tree, first);
}

TEST_F(Lang, RegionsOfOutputSections) {
  lang_memory_region_type *ram = lang_memory_region_lookup("ram", true);
  lang_memory_region_type *rom = lang_memory_region_lookup("rom", true);
  lang_output_section_statement_type *data = lang_enter_output_section_statement(
      ".data", nullptr, normal_section, nullptr, nullptr, nullptr, 0);
  // The second argument names the run-time region and the fourth the load region.
  lang_leave_output_section_statement(nullptr, "ram", nullptr, "rom");
  EXPECT_EQ(data->region, ram);
  EXPECT_EQ(data->lma_region, rom);

  // The next section in the same region loads after it.
  lang_output_section_statement_type *bss = lang_enter_output_section_statement(
      ".sdata", nullptr, normal_section, nullptr, nullptr, nullptr, 0);
  // No load region is named here, so the section takes over rom from .data, the preceding section
  // in ram.
  lang_leave_output_section_statement(nullptr, "ram", nullptr, nullptr);
  EXPECT_EQ(bss->lma_region, rom);

  // A load region alone also serves as the run-time region.
  lang_output_section_statement_type *ro = lang_enter_output_section_statement(
      ".rodata", nullptr, normal_section, nullptr, nullptr, nullptr, 0);
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, "rom");
  EXPECT_EQ(ro->region, rom);

  testing::internal::CaptureStderr();
  lang_output_section_statement_type *both = lang_enter_output_section_statement(
      ".both", nullptr, normal_section, nullptr, nullptr, exp_intop(0x100), 0);
  // Set to true first so that finding it false afterwards shows that leaving the section cleared
  // it. The conflict is reported without exiting, and the named load region is still stored.
  config.make_executable = true;
  lang_leave_output_section_statement(nullptr, "ram", nullptr, "rom");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(both->lma_region, rom);
  EXPECT_FALSE(config.make_executable);
  EXPECT_EQ(err,
            "kn:built in linker script:1: section has both a load address and a load region\n");
  // Put back so that the error provoked above does not carry over into later tests.
  config.make_executable = true;
}

// ---- Overlays

TEST_F(Lang, OverlaysShareTheirStartAndProvideLoadSymbols) {
  etree_type *start = exp_intop(0x1000);
  etree_type *subalign = exp_intop(4);
  lang_enter_overlay(start, subalign);
  lang_enter_overlay_section(".ov1");
  lang_add_fill(nullptr);
  lang_leave_overlay_section(nullptr, nullptr);
  lang_enter_overlay_section(".ov-2");
  lang_leave_overlay_section(nullptr, nullptr);
  lang_leave_overlay(exp_intop(0x8000), 1, nullptr, "*default*", nullptr, nullptr);

  lang_output_section_statement_type *ov1 = lang_output_section_statement_lookup(".ov1", 0, false);
  lang_output_section_statement_type *ov2 = lang_output_section_statement_lookup(".ov-2", 0, false);
  EXPECT_EQ(ov1->addr_tree, start);
  ASSERT_EQ(ov2->addr_tree->type.node_class, etree_name);
  EXPECT_EQ(ov2->addr_tree->type.node_code, ADDR);
  EXPECT_STREQ(ov2->addr_tree->name.name, ".ov1");
  // SUBALIGN 4 is stored as its power, 2.
  EXPECT_EQ(ov1->subsection_alignment, 2);
  EXPECT_EQ(ov1->sectype, normal_section);
  EXPECT_EQ(ov2->sectype, overlay_section);
  ASSERT_NE(ov1->load_base, nullptr);
  EXPECT_EQ(ov1->load_base->value.value, 0x8000u);
  EXPECT_EQ(ov2->load_base, nullptr);
  ASSERT_NE(ov2->update_dot_tree, nullptr);
  EXPECT_EQ(ov1->update_dot_tree, nullptr);

  // The load symbols follow their section and drop characters that a C identifier cannot hold:
  // ".ov-2" loses its dot and hyphen and gives `__load_start_ov2`.
  EXPECT_EQ(dump(statement_list.head), "input (marker)\n"
                                       "section *ABS*\n"
                                       "section .ov1\n"
                                       "  fill\n"
                                       "assign __load_start_ov1\n"
                                       "assign __load_stop_ov1\n"
                                       "section .ov-2\n"
                                       "assign __load_start_ov2\n"
                                       "assign __load_stop_ov2\n");
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next)
    if (s->header.type == lang_assignment_statement_enum) {
      // A provide node yields to a definition of the same symbol elsewhere, where a plain
      // assignment would override it.
      EXPECT_EQ(s->assignment_statement.exp->type.node_class, etree_provide);
      heap_texts.push_back(const_cast<char *>(s->assignment_statement.exp->assign.dst));
    }

  // NOCROSSREFS lists the members in the order they were entered.
  ASSERT_NE(nocrossref_list, nullptr);
  ASSERT_NE(nocrossref_list->list, nullptr);
  EXPECT_STREQ(nocrossref_list->list->name, ".ov1");
  EXPECT_STREQ(nocrossref_list->list->next->name, ".ov-2");
  // Enforcing NOCROSSREFS requires notice of symbols as they are linked, so the overlay switches
  // this on.
  EXPECT_TRUE(link_info.notice_all);

  // A second overlay starts without the first one's SUBALIGN.
  lang_enter_overlay(exp_intop(0x2000), nullptr);
  lang_enter_overlay_section(".ov3");
  lang_leave_overlay_section(nullptr, nullptr);
  lang_leave_overlay(nullptr, 0, nullptr, "*default*", nullptr, nullptr);
  EXPECT_EQ(lang_output_section_statement_lookup(".ov3", 0, false)->subsection_alignment, -1);
  // The .ov1 and .ov-2 assignments are still in the list and their strings are already queued.
  // Matching "ov3" keeps them from being queued, and then freed, twice.
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next)
    if (s->header.type == lang_assignment_statement_enum &&
        strstr(s->assignment_statement.exp->assign.dst, "ov3") != nullptr)
      heap_texts.push_back(const_cast<char *>(s->assignment_statement.exp->assign.dst));
}

TEST_F(LangDeath, OverlayInsideAnOverlayIsAnInternalError) {
  lang_enter_overlay(exp_intop(0x1000), nullptr);
  EXPECT_EXIT(lang_enter_overlay(exp_intop(0x2000), nullptr), testing::ExitedWithCode(1),
              "internal error: aborting at knlang line [0-9]+ in lang_enter_overlay\n");
  // The child's abort leaves the outer overlay open in this process, so it is closed here before
  // another test enters one.
  lang_leave_overlay(nullptr, 0, nullptr, "*default*", nullptr, nullptr);
}

// ---- Small settings

TEST_F(Lang, SmallSettings) {
  // The argument is scanned letter by letter for an "F"; other letters leave the flag alone.
  lang_add_map("xyz");
  EXPECT_FALSE(map_option_f);
  lang_add_map("aFb");
  EXPECT_TRUE(map_option_f);

  lang_float(true);
  EXPECT_TRUE(lang_float_flag);
  lang_float(false);
  EXPECT_FALSE(lang_float_flag);

  // New names go to the front and a name already present is skipped, so three calls leave two
  // entries, with .data first.
  lang_add_unique(".text.*");
  lang_add_unique(".data");
  lang_add_unique(".text.*");
  ASSERT_NE(unique_section_list, nullptr);
  EXPECT_STREQ(unique_section_list->name, ".data");
  EXPECT_STREQ(unique_section_list->next->name, ".text.*");
  EXPECT_EQ(unique_section_list->next->next, nullptr);

  lang_default_entry("_start");
  EXPECT_STREQ(entry_symbol_default, "_start");
  // Replaces "_start" so that it does not remain the default entry in later tests.
  lang_default_entry("start");
}

// Listing COMMON among the sections records that common symbols have been placed. A name without
// wildcard characters, such as "x.o", counts as an input file, whereas "crt*.o" does not.
TEST_F(Lang, WildStatements) {
  wildcard_spec file = {"crt*.o", nullptr, by_name};
  placed_commons = false;
  lang_has_input_file = false;
  lang_add_wild(&file, specs({".text", "COMMON"}), false);
  EXPECT_TRUE(placed_commons);
  EXPECT_FALSE(lang_has_input_file); // a pattern names no file
  wildcard_spec all = {"*", nullptr, none};
  lang_add_wild(&all, specs({".data"}), false);
  wildcard_spec plain = {"x.o", nullptr, none};
  lang_add_wild(&plain, nullptr, false);
  EXPECT_TRUE(lang_has_input_file);

  std::string d = dump(statement_list.head);
  EXPECT_NE(d.find("wild crt*.o (.text COMMON)\n"), std::string::npos);
  EXPECT_NE(d.find("wild * (.data)\n"), std::string::npos);
  EXPECT_NE(d.find("wild x.o ()\n"), std::string::npos);
}

TEST_F(Lang, InsertGoesBackToThePreviousScriptHandle) {
  // The standard streams serve merely as two distinct non-null handles; nothing is read from or
  // written to them.
  FILE *previous = stdin;
  previous_script_handle = previous;
  saved_script_handle = stdout;
  lang_add_insert(".text", 1);
  EXPECT_EQ(saved_script_handle, previous);
  // Both handles are globals, and a later test must not find the standard streams in them.
  saved_script_handle = nullptr;
  previous_script_handle = nullptr;
}

} // namespace

// ---- Symbols the layout engine enters

class LangLink : public Lang {
protected:
  // Lives inside the fixture object, so `link_info.hash` must not keep pointing at it once the
  // test is over.
  xof_link_hash_table table{};

  void SetUp() override {
    Lang::SetUp();
    // The result is ignored because the directory may already exist from an earlier test.
    mkdir(KN_TEST_TMPDIR, 0755);
    // The entry size has to agree with the constructor function, which initialises a full
    // `xof_link_hash_entry`. On failure the assertion leaves `SetUp` before `link_info.hash` is
    // set.
    ASSERT_TRUE(_xof_link_hash_table_init(&table, nullptr, _xof_link_hash_newfunc,
                                          sizeof(xof_link_hash_entry)));
    link_info.hash = &table;
  }

  // Undoes `SetUp` in reverse, with the base class last. Tests that open an output close it
  // themselves, so the pointer cleared here would otherwise dangle.
  void TearDown() override {
    xof_hash_table_free(&table.table);
    link_info.hash = nullptr;
    link_info.output_xof = nullptr;
    Lang::TearDown();
  }
};

// A name is always recorded on the chain behind `entry_symbol`, but goes into the hash table only
// if an output is open. Hence "early" is absent from the table while "late" appears as undefined.
TEST_F(LangLink, UndefinedSymbolsWaitForTheOutputThenEnterAtOnce) {
  knlang_add_undef("early");
  EXPECT_STREQ(entry_symbol.next->name, "early");
  EXPECT_EQ(xof_link_hash_lookup(&table, "early", false, false, false), nullptr);

  link_info.output_xof = xof_openw(KN_TEST_TMPDIR "/knlang-undef.out", "binary");
  knlang_add_undef("late");
  xof_link_hash_entry *h = xof_link_hash_lookup(&table, "late", false, false, false);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, xof_link_hash_undefined);
  // No input file refers to the symbol, so the undefined entry has no owner.
  EXPECT_EQ(h->u.undef.axof, nullptr);
  EXPECT_EQ(table.undefs, h);
  EXPECT_STREQ(entry_symbol.next->name, "late"); // newest first
  EXPECT_STREQ(entry_symbol.next->next->name, "early");

  // A symbol already known keeps what it is.
  xof_link_hash_entry *d = xof_link_hash_lookup(&table, "known", true, true, false);
  d->type = xof_link_hash_defined;
  insert_undefined("known");
  EXPECT_EQ(d->type, xof_link_hash_defined);
  // The tail is still "late", which shows that "known" was not appended to the undefined list
  // either.
  EXPECT_EQ(table.undefs_tail, h);
  xof_close(link_info.output_xof);
}

// The end symbol is start plus size: 0x401000 + 0x234 = 0x401234. A section missing from the
// output gives 0, and the symbols are absolute rather than tied to the section.
TEST_F(LangLink, SymbolsAtTheEndsOfOutputSections) {
  link_info.output_xof = xof_openw(KN_TEST_TMPDIR "/knlang-ends.out", "binary");
  asection *text = xof_make_section(link_info.output_xof, ".text");
  text->vma = 0x401000;
  text->size = 0x234;
  lang_abs_symbol_at_beginning_of(".text", "start_text");
  lang_abs_symbol_at_end_of(".text", "end_text");
  lang_abs_symbol_at_end_of(".nosuch", "end_nosuch");
  xof_link_hash_entry *other = xof_link_hash_lookup(&table, "taken", true, true, false);
  // Defined in advance with the value 7; had the call overwritten it, the final check would find
  // 0x401000.
  other->type = xof_link_hash_defined;
  other->u.def.value = 7;
  lang_abs_symbol_at_beginning_of(".text", "taken");

  struct {
    const char *name;
    xof_vma value;
  } expected[] = {{"start_text", 0x401000}, {"end_text", 0x401234}, {"end_nosuch", 0}};
  for (auto &e : expected) {
    xof_link_hash_entry *h = xof_link_hash_lookup(&table, e.name, false, false, false);
    ASSERT_NE(h, nullptr) << e.name;
    EXPECT_EQ(h->type, xof_link_hash_defined) << e.name;
    EXPECT_EQ(h->u.def.section, xof_abs_section_ptr) << e.name;
    EXPECT_EQ(h->u.def.value, e.value) << e.name;
  }
  EXPECT_EQ(other->u.def.value, 7u);
  xof_close(link_info.output_xof);
}

std::vector<std::string> files_seen;
// Records the local symbol name rather than the filename, so a library shows up as "-lm". The
// marker has no such name and gets a substitute.
void see_file(lang_input_statement_type *f) {
  files_seen.push_back(f->local_sym_name != nullptr ? f->local_sym_name : "(marker)");
}

// `lang_for_each_input_file` follows the input-file chain, so it reaches the library nested in a
// group and the loose file outside the tree alike. `lang_for_each_file` follows `file_chain`,
// which stays empty until something is appended to it.
TEST_F(Lang, FileWalkersFollowTheirChains) {
  lang_enter_group();
  lang_add_input_file("m", lang_input_file_is_l_enum, nullptr);
  lang_leave_group();
  new_afile("loose.o", lang_input_file_is_fake_enum, nullptr, false);
  files_seen.clear();
  lang_for_each_input_file(see_file);
  EXPECT_EQ(files_seen, (std::vector<std::string>{"(marker)", "-lm", "loose.o"}));

  // Only inputs that joined the link are on the file chain.
  lang_input_statement_type *joined = &input_file_chain.head->input_statement;
  // The last argument selects the link field that threads the record. An input has separate ones
  // for the tree, the input-file chain and this chain, so joining here leaves its other two
  // positions intact.
  lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(joined),
                        &joined->next);
  files_seen.clear();
  lang_for_each_file(see_file);
  EXPECT_EQ(files_seen, (std::vector<std::string>{"(marker)"}));
}
