// The link map of a small laid-out tree: golden excerpts of its sections.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlang-layout2.h"
#include "kn/knlang-region.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/lexsup.h"
#include "tests/kn/knlang_reset.h"
#include "tests/xof/xof_test_support.h"

namespace {

// Lays out small trees in memory, writes the link map to a scratch file and looks for exact
// excerpts in it. The usual order is enter(), input() and leave() to build a section, then setting
// output_section on the inputs, defining symbols and calling lang_size_sections, and last map().
// Addresses in the expected text follow from the sizes, alignments and offsets given in each test.
constexpr flagword CODE =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE | SECT_HOLDS_CODE;

// Works on two objects made in memory, one output and one input, instead of opened files, so it
// sets the links between sections, statements and symbols itself.
class Map : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    program_name = const_cast<char *>("kn");
    knfile_input_filename = nullptr;
    lineno = 1;
    config = kn_config_type{};
    command_line = args_type{};
    command_line.check_section_addresses = -1;
    demangling = false;
    segments = nullptr;
    link_info = xof_link_info{};
    out = new_object();
    out->filename = "a.out";
    in = new_object();
    in->filename = "in.o";
    link_info.output_xof = out;
    // The hash table is created for the output, so the output has to exist first; TearDown frees
    // the two in the opposite order.
    link_info.hash = _xof_generic_link_hash_table_create(out);
    link_info.input_xofs = in;
    knlang_reset_for_test();
    expld.phase = lang_first_phase_enum;
    expld.dataseg = {};
    print_dot = 0;

    auto *f =
        static_cast<lang_input_statement_type *>(stat_alloc(sizeof(lang_input_statement_type)));
    *f = {};
    f->header.type = lang_input_statement_enum;
    f->filename = "in.o";
    f->the_xof = in;
    // The file chain is threaded through the statement's own next field, not header.next. The
    // input is therefore known as a file without being a statement in the tree.
    lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(f), &f->next);
  }
  void TearDown() override {
    _xof_generic_link_hash_table_free(link_info.hash);
    link_info = xof_link_info{};
    _xof_delete_xof(in);
    _xof_delete_xof(out);
    // The absolute section is shared by all objects and outlives the test. Its userdata could
    // otherwise still refer to this test's symbols when the next map is printed.
    xof_abs_section_ptr->userdata = nullptr;
    WithTestTarget::TearDown();
  }

  lang_output_section_statement_type *enter(const char *name, etree_type *addr) {
    lang_output_section_statement_type *os = lang_enter_output_section_statement(
        name, addr, normal_section, nullptr, nullptr, nullptr, 0);
    // The output section is attached directly, without going through lang_add_section, so it
    // exists even for a statement that gets no input.
    os->xof_section = xof_make_section_with_flags(out, name, CODE);
    return os;
  }
  void leave() { lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr); }
  asection *input(const char *name, xof_size_type size, unsigned int align = 0) {
    asection *s = xof_make_section_anyway_with_flags(in, name, CODE);
    s->size = size;
    s->alignment_power = align;
    // The new statement goes to whichever list is open, so input() belongs between enter() and
    // leave().
    auto *is = reinterpret_cast<lang_input_section_type *>(
        new_statement(lang_input_section_enum, sizeof(lang_input_section_type), stat_ptr));
    is->section = s;
    s->output_section = nullptr; // placed, as mapping would, once the output section is known
    return s;
  }
  // The value is an offset in the section, not an address: 0x10 in a section placed at 0x400000 is
  // shown as 0x400010.
  void define(const char *name, asection *sec, xof_vma value) {
    xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, name, true, true, false);
    h->type = xof_link_hash_defined;
    h->u.def.section = sec;
    h->u.def.value = value;
  }
  std::string map() {
    std::string path = this->path("map");
    config.map_file = fopen(path.c_str(), "w");
    lang_map();
    // Closing flushes the buffered text, so it must come before the file is read back.
    fclose(config.map_file);
    config.map_file = nullptr;
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  xof *out = nullptr;
  xof *in = nullptr;
};

// A failure prints the whole map. The text argument is evaluated again for that, so a map() call
// passed directly then runs twice.
#define EXPECT_EXCERPT(text, excerpt) EXPECT_NE((text).find(excerpt), std::string::npos) << (text)

TEST_F(Map, MemoryConfiguration) {
  lang_memory_region_type *ram = lang_memory_region_lookup("ram", true);
  ram->origin = 0x2000;
  ram->length = 0x1000;
  lang_set_flags(ram, "rw", 0);
  // The last argument inverts the flags, which is why the map shows "rw !x".
  lang_set_flags(ram, "x", 1);
  // Created by the lookup and left alone, so it shows the defaults: origin 0, the largest length
  // and no attributes.
  lang_memory_region_lookup("plain", true);
  EXPECT_EXCERPT(map(), "\nMemory Configuration\n\n"
                        "Name             Origin             Length             Attributes\n"
                        "ram              0x0000000000002000 0x0000000000001000 rw !x\n"
                        "plain            0x0000000000000000 0xffffffffffffffff\n"
                        "\nLinker script and memory map\n\n");
}

TEST_F(Map, SectionsSymbolsPadsAndAssignments) {
  enter(".text", exp_intop(0x400000));
  asection *a = input(".text", 0x1231);
  // Alignment 2 means 4 bytes. The first input ends at 0x401231, so 3 bytes of fill lead up to
  // 0x401234, and 3 more bytes of input make the section 0x1237 long.
  asection *b = input(".text.b", 0x3, 2);
  leave();
  enter(".text.something", nullptr);
  leave();
  lang_add_assignment(exp_assop('=', "foo", exp_binop('+', exp_nameop(NAME, "foo"), exp_intop(1))));
  lang_add_assignment(exp_assop('=', "bar", exp_intop(0x77)));
  for (asection *s : {a, b})
    s->output_section = out->sections;
  // Defined in the reverse of address order on purpose: the map has to list early at offset 0x4
  // before main at 0x10.
  define("main", a, 0x10);
  define("early", a, 0x4);
  define("foo", xof_abs_section_ptr, 5); // one sizing pass makes it 6
  in->usrdata = nullptr;
  lang_size_sections(nullptr, false);
  // Only the extra "before relaxing" line comes from this. The addresses keep using the size
  // 0x1231.
  ASSERT_TRUE(xof_section_set_rawsize(a, 0x1240)); // as relaxation would leave it

  std::string text = map();
  EXPECT_EXCERPT(text, "\n.text           0x0000000000400000     0x1237\n"
                       " .text          0x0000000000400000     0x1231 in.o\n"
                       "                                       0x1240 (size before relaxing)\n"
                       "                0x0000000000400004                early\n"
                       "                0x0000000000400010                main\n"
                       " *fill*         0x0000000000401231        0x3 00\n"
                       " .text.b        0x0000000000401234        0x3 in.o\n");
  // A name of 15 characters already gets a line of its own, and the address starts in the same
  // column on the next. The empty section sits where .text ends, 0x401237.
  EXPECT_EXCERPT(text, "\n.text.something\n                0x0000000000401237        0x0\n");
  // The value is the symbol's current 6, shown in brackets because foo appears on both sides.
  // Evaluating the expression again for the map would have given 7.
  EXPECT_EXCERPT(text, "                [0x0000000000000006]                foo = (foo + 0x1)\n");
  EXPECT_EXCERPT(text, "                0x0000000000000077                bar = 0x77\n");
}

TEST_F(Map, DiscardedSectionsAndWildStatements) {
  asection *gone = xof_make_section_anyway_with_flags(in, ".comment", 0);
  gone->size = 8;
  // As unplaced as .comment and of the same size. The SECT_GC_ROOT flag is what keeps it off the
  // discarded list.
  asection *kept = xof_make_section_anyway_with_flags(in, ".keep", SECT_GC_ROOT);
  kept->size = 8;
  enter(".text", exp_intop(0x1000));
  wildcard_list *w = static_cast<wildcard_list *>(stat_alloc(sizeof(wildcard_list)));
  name_list *ex = static_cast<name_list *>(stat_alloc(sizeof(name_list)));
  *ex = {"*crtend.o", nullptr};
  // Sorting by name prints as SORT around the whole pattern, with the excluded files inside it.
  // The file pattern below is unsorted and prints as a bare star.
  w->spec = {".ctors", ex, by_name};
  w->next = nullptr;
  wildcard_spec file = {"*", nullptr, none};
  lang_add_wild(&file, w, false);
  leave();
  std::string text = map();
  EXPECT_EXCERPT(text, "\nDiscarded input sections\n\n"
                       " .comment       0x0000000000000000        0x8 in.o\n"
                       "\nMemory Configuration");
  EXPECT_EQ(text.find(".keep"), std::string::npos);
  EXPECT_EXCERPT(text, " *(SORT(EXCLUDE_FILE(*crtend.o) .ctors))\n");
}

TEST_F(Map, SelfAssignmentScan) {
  EXPECT_TRUE(
      scan_for_self_assignment("foo", exp_binop('+', exp_nameop(NAME, "foo"), exp_intop(1))));
  EXPECT_FALSE(scan_for_self_assignment("foo", exp_nameop(NAME, "bar")));
  // The condition of ?: is not looked at, only its branches.
  EXPECT_FALSE(scan_for_self_assignment(
      "foo", exp_trinop('?', exp_nameop(NAME, "foo"), exp_intop(1), exp_intop(2))));
  // Without a destination name there is nothing to compare, so the answer is false and not a
  // crash.
  EXPECT_FALSE(scan_for_self_assignment(nullptr, exp_nameop(NAME, "foo")));
}

} // namespace

namespace {

TEST_F(Map, FilesGroupsFillsAndTheOutput) {
  lang_enter_group();
  lang_add_input_file("libc.a", lang_input_file_is_file_enum, nullptr);
  lang_leave_group();
  lang_add_target("binary");
  enter(".data", exp_intop(0x1000));
  char digits[] = "abcd";
  // The fill is given both as a number and as its digits; the map shows it as the mask 0xabcd.
  fill_type *fill = exp_get_fill(exp_bigintop(0xabcd, digits), nullptr, "fill value");
  lang_add_fill(fill);
  lang_add_data(SHORT, exp_intop(0x1234));
  leave();
  output_filename = "out";
  output_target = "elf64-x86-64";
  // Adds the output statement from the two names set above, so they have to be set before this
  // call.
  lang_final();
  lang_size_sections(nullptr, false);
  lang_do_assignments();
  std::string text = map();
  // These two globals are not reset by this fixture's TearDown, so the test puts them back itself,
  // before any check is made.
  output_target = nullptr;
  output_filename = "a.out";
  EXPECT_EXCERPT(text, "\nLinker script and memory map\n\nSTART GROUP\nLOAD libc.a\nEND GROUP\n"
                       "TARGET(binary)\n");
  EXPECT_EXCERPT(text, " FILL mask 0xabcd\n"
                       "                0x0000000000001000        0x2 SHORT 0x1234\n");
  EXPECT_EXCERPT(text, "OUTPUT(out elf64-x86-64)\n");
}

TEST_F(Map, SymbolsInHashOrderWhenMemoryIsShort) {
  enter(".text", exp_intop(0x1000));
  asection *a = input(".text", 0x10);
  leave();
  a->output_section = out->sections;
  define("only", a, 0x8);
  lang_size_sections(nullptr, false);
  // Set just before the map is written. Symbols are then found by going through the hash table for
  // each section, not from lists kept in the section's userdata.
  link_info.reduce_memory_overheads = true;
  std::string text = map();
  EXPECT_EXCERPT(text, " .text          0x0000000000001000       0x10 in.o\n"
                       "                0x0000000000001008                only\n");
  EXPECT_EQ(a->userdata, nullptr); // no symbol lists were built
}

} // namespace
