/*
 * Checks how linker script expressions are built, folded, evaluated by phase, assigned and
 * printed. Trees come from the exp_ constructors, which fold at once what does not depend on
 * layout; the rest is evaluated through Exp::eval, which picks a phase, a section and a location
 * counter and hands back expld.result. A result is a value plus the section it is relative to, and
 * means something only when it is marked valid. Much of the state is global (expld, link_info,
 * config, segments, lineno), so the fixture resets it for each test. Fatal errors end the process
 * and are checked in death tests.
 */
#include "kn/knexp.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlang.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/lexsup.h"
#include "libostra/xmalloc.h"
#include "tests/kn/knlang_reset.h"
#include "xof/format.h"

namespace {

// The output file every test links into; made once, kept for the whole run.
xof *output_xof() {
  static xof *out = [] {
    // The result is ignored because the directory may be there from an earlier run.
    mkdir(KN_TEST_TMPDIR, 0755);
    xof *o = xof_openw(KN_TEST_TMPDIR "/knexp.out", "binary");
    xof_set_format(o, xof_object);
    return o;
  }();
  return out;
}

// Counts calls of the hook that copies a symbol's type, so that a test can tell an alias from a
// computed value. SetUp sets it back to zero.
int copied_types = 0;
void count_copy(xof *, xof_link_hash_entry *, xof_link_hash_entry *) { copied_types++; }
// A fixed answer, so that the expected SIZEOF_HEADERS does not depend on the real output format.
int fixed_header_size(xof *, xof_link_info *) { return 0x40; }

class Exp : public testing::Test {
protected:
  asection *data = nullptr; // output section at 0x1000, size 0x40, alignment 16
  asection *text = nullptr; // output section at 0x400
  xof_link_hash_table table{};
  lang_output_section_statement_type *data_os = nullptr;

  void SetUp() override {
    program_name = const_cast<char *>("kn");
    knfile_input_filename = nullptr;
    lineno = 1;
    config.maxpagesize = 0x200000;
    config.commonpagesize = 0x1000;
    config.map_file = nullptr;
    config.make_executable = true;
    segments = nullptr;
    lang_statement_iteration = 0;
    knlang_reset_for_test();
    expld.phase = lang_first_phase_enum;
    expld.dataseg = {};

    xof *out = output_xof();
    // A private copy of the target, so that two hooks can be replaced without changing the
    // library's own. It has to be static because the output file outlives the fixture and keeps
    // pointing at it; the copy is made on the first test and later tests find it already
    // installed.
    static xof_target vec = *out->xvec;
    vec._xof_copy_link_hash_symbol_type = count_copy;
    vec._xof_sizeof_headers = fixed_header_size;
    out->xvec = &vec;
    link_info.output_xof = out;
    // The table is a member of the fixture, so each test starts without symbols although the
    // output file is shared.
    ASSERT_TRUE(_xof_link_hash_table_init(&table, out, _xof_link_hash_newfunc,
                                          sizeof(xof_link_hash_entry)));
    link_info.hash = &table;
    copied_types = 0;

    data = output_section(".data", 0x1000);
    data->size = 0x40;
    data->alignment_power = 4;
    data->lma = 0x9000;
    text = output_section(".text", 0x400);
    // Only .data gets an output section statement that is marked as placed. The section .text
    // exists without one, so a test that needs ADDR (.text) has to add the statement itself.
    data_os = lang_output_section_statement_lookup(".data", 0, true);
    data_os->xof_section = data;
    data_os->processed_vma = true;
    data_os->processed_lma = true;
  }

  void TearDown() override {
    xof_hash_table_free(&table.table);
    // The table goes away with the fixture, so the global must not keep pointing at it.
    link_info.hash = nullptr;
    expld.phase = lang_first_phase_enum;
  }

  // The output file is shared and its sections stay from test to test, so this makes a new section
  // even if one of that name exists. Each is its own output section at offset 0, so an address is
  // just vma plus value: 0x10 in .data is 0x1010.
  asection *output_section(const char *name, xof_vma vma) {
    asection *s = xof_make_section_anyway(output_xof(), name);
    s->vma = vma;
    s->output_section = s;
    s->output_offset = 0;
    return s;
  }

  // Writes the definition straight into the hash entry, as loading an input file would, without
  // going through a script assignment. DEFINED treats the two cases differently.
  xof_link_hash_entry *define(const char *name, asection *section, xof_vma value) {
    xof_link_hash_entry *h = xof_link_hash_lookup(&table, name, true, true, false);
    h->type = xof_link_hash_defined;
    h->u.def.section = section;
    h->u.def.value = value;
    return h;
  }

  // Does not create the entry, so null shows that nothing has defined or referenced the name.
  xof_link_hash_entry *lookup(const char *name) {
    return xof_link_hash_lookup(&table, name, false, false, false);
  }

  // Evaluates in a phase, inside `section` with the location counter at `dot`
  // (or outside output sections when section is null). Back in the first
  // phase afterwards, so that trees built next are folded as the parser does.
  etree_value_type eval(etree_type *tree, lang_phase_type phase, asection *section = nullptr,
                        xof_vma dot = 0) {
    expld.phase = phase;
    if (section == nullptr) {
      exp_fold_tree_no_dot(tree);
    } else {
      // The counter is copied into a member and passed by address, so a test can read dotv
      // afterwards to see whether an assignment moved it.
      dotv = dot;
      exp_fold_tree(tree, section, &dotv);
    }
    expld.phase = lang_first_phase_enum;
    return expld.result;
  }

  xof_vma dotv = 0;
};

etree_type *num(xof_vma v) { return exp_intop(v); }
etree_type *sym(const char *name) { return exp_nameop(NAME, name); }

// ---- Folding at parse time

struct BinaryCase {
  int code;
  xof_vma lhs, rhs, expected;
};

class Fold : public Exp, public testing::WithParamInterface<BinaryCase> {};

// Folding has to replace the operator node by a single INT value node, so the class and the code
// are checked before the value is read.
TEST_P(Fold, ConstantOperandsFoldToOneNumber) {
  const BinaryCase &c = GetParam();
  etree_type *t = exp_binop(c.code, num(c.lhs), num(c.rhs));
  ASSERT_EQ(t->type.node_class, etree_value);
  EXPECT_EQ(t->type.node_code, INT);
  EXPECT_EQ(t->value.value, c.expected);
}

// Casts a signed number to the unsigned address type, so -1 becomes all ones.
constexpr xof_vma MINUS(int64_t v) { return static_cast<xof_vma>(v); }

// Arithmetic wraps at 64 bits. Division and remainder are signed, so -7 / 2 is -3, and the
// smallest integer divided by -1 gives itself instead of trapping. Comparisons, MAX and MIN are
// unsigned, so -1 is greater than 1. A right shift brings in zeros, and a shift count of 64 acts
// as 0. The logical operators yield 0 or 1, not an operand. ALIGN works for any step, 5 to a
// multiple of 3 being 6, and a step of 0 leaves the value alone.
INSTANTIATE_TEST_SUITE_P(
    Operators, Fold,
    testing::Values(BinaryCase{'+', 1, 2, 3}, BinaryCase{'-', 1, 2, MINUS(-1)},
                    BinaryCase{'*', 0x100000000, 0x100000000, 0},
                    BinaryCase{'/', MINUS(-7), 2, MINUS(-3)},
                    BinaryCase{'%', MINUS(-7), 2, MINUS(-1)},
                    BinaryCase{'/', MINUS(INT64_MIN), MINUS(-1), MINUS(INT64_MIN)},
                    BinaryCase{'%', MINUS(INT64_MIN), MINUS(-1), 0}, BinaryCase{LSHIFT, 1, 64, 1},
                    BinaryCase{LSHIFT, 1, 4, 16}, BinaryCase{RSHIFT, MINUS(-1), 60, 0xf},
                    BinaryCase{'>', MINUS(-1), 1, 1}, BinaryCase{'<', MINUS(-1), 1, 0},
                    BinaryCase{LE, 2, 2, 1}, BinaryCase{GE, 1, 2, 0}, BinaryCase{EQ, 5, 5, 1},
                    BinaryCase{NE, 5, 5, 0}, BinaryCase{'&', 0xc, 0xa, 0x8},
                    BinaryCase{'|', 0xc, 0xa, 0xe}, BinaryCase{'^', 0xc, 0xa, 0x6},
                    BinaryCase{ANDAND, 2, 0, 0}, BinaryCase{ANDAND, 2, 3, 1},
                    BinaryCase{OROR, 0, 3, 1}, BinaryCase{OROR, 0, 0, 0},
                    BinaryCase{MAX_K, MINUS(-1), 1, MINUS(-1)}, BinaryCase{MIN_K, MINUS(-1), 1, 1},
                    BinaryCase{ALIGN_K, 0x1001, 0x1000, 0x2000}, BinaryCase{ALIGN_K, 5, 3, 6},
                    BinaryCase{ALIGN_K, 7, 0, 7}));

TEST_F(Exp, UnaryAndConditionalFold) {
  EXPECT_EQ(exp_unop('-', num(1))->value.value, MINUS(-1));
  EXPECT_EQ(exp_unop('~', num(0))->value.value, MINUS(-1));
  EXPECT_EQ(exp_unop('!', num(0))->value.value, 1u);
  EXPECT_EQ(exp_unop('!', num(7))->value.value, 0u);
  EXPECT_EQ(exp_unop(ABSOLUTE, num(7))->value.value, 7u);
  EXPECT_EQ(exp_trinop('?', num(1), num(2), num(3))->value.value, 2u);
  EXPECT_EQ(exp_trinop('?', num(0), num(2), num(3))->value.value, 3u);
}

// Each of these depends on the location counter, a section, the headers or a symbol, none of which
// is settled while parsing. That holds even where the operands are plain numbers, as in NEXT,
// ALIGN and DATA_SEGMENT_ALIGN. A conditional stays whole as long as its condition is unknown.
TEST_F(Exp, LayoutDependentTreesAreKept) {
  etree_type *kept[] = {
      exp_binop('+', sym("y"), num(2)),
      sym("."),
      exp_nameop(ADDR, ".text"),
      exp_nameop(SIZEOF, ".text"),
      exp_nameop(SIZEOF_HEADERS, nullptr),
      exp_nameop(DEFINED, "y"),
      exp_unop(NEXT, num(0x1000)),
      exp_unop(ALIGN_K, num(8)),
      exp_unop(DATA_SEGMENT_END, num(0)),
      exp_binop(DATA_SEGMENT_ALIGN, num(0x200000), num(0x1000)),
      exp_trinop('?', exp_nameop(DEFINED, "y"), num(1), num(2)),
  };
  for (etree_type *t : kept)
    EXPECT_NE(t->type.node_class, etree_value) << t->type.node_code;
  EXPECT_EQ(kept[0]->type.node_class, etree_binary);
  EXPECT_EQ(kept[0]->binary.lhs->name.name, std::string("y"));
}

// Page sizes and memory regions are known once they are declared, so these queries become numbers
// at once. The region therefore has to have its origin and length before the tree is built.
TEST_F(Exp, QueriesOfSettingsFoldWhileParsing) {
  EXPECT_EQ(exp_nameop(CONSTANT, "MAXPAGESIZE")->value.value, 0x200000u);
  EXPECT_EQ(exp_nameop(CONSTANT, "COMMONPAGESIZE")->value.value, 0x1000u);
  lang_memory_region_type *rom = lang_memory_region_lookup("rom", true);
  rom->origin = 0x8000;
  rom->length = 0x1000;
  EXPECT_EQ(exp_nameop(ORIGIN, "rom")->value.value, 0x8000u);
  EXPECT_EQ(exp_nameop(LENGTH, "rom")->value.value, 0x1000u);
  // With no matching segment setting, the default given as the first operand is the result.
  etree_type *seg = exp_binop(SEGMENT_START, num(0x400000), sym("text-segment"));
  EXPECT_EQ(seg->value.value, 0x400000u);
}

// A setting whose name matches replaces the default and is marked as used. The name data matches
// nothing here and keeps its default.
TEST_F(Exp, SegmentStartTakesTheCommandLineValue) {
  segment_type text_segment = {nullptr, "text-segment", 0x10000000, false};
  segments = &text_segment;
  EXPECT_EQ(exp_binop(SEGMENT_START, num(0x400000), sym("text-segment"))->value.value, 0x10000000u);
  EXPECT_TRUE(text_segment.used);
  EXPECT_EQ(exp_binop(SEGMENT_START, num(0x400000), sym("data"))->value.value, 0x400000u);
  // The setting lives on this test's stack, so the global list must let go of it before the test
  // returns.
  segments = nullptr;
}

// Two queries of the same unknown region give one warning, and both see the largest possible
// length, so the region sets no limit.
TEST_F(Exp, UndeclaredRegionWarnsOnceAndHasNoBounds) {
  testing::internal::CaptureStderr();
  etree_type *a = exp_nameop(LENGTH, "nosuch");
  etree_type *b = exp_nameop(LENGTH, "nosuch");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(a->value.value, ~xof_vma{0});
  EXPECT_EQ(b->value.value, ~xof_vma{0});
  EXPECT_EQ(err, "kn:built in linker script:1: warning: memory region `nosuch' not declared\n");
}

// ---- Section-relative results

TEST_F(Exp, DifferenceOfTwoAddressesInOneSectionStaysRelative) {
  define("a", data, 0x10);
  define("b", data, 0x30);
  define("t", text, 0x8);
  // One tree serves all the evaluations below, since evaluating it does not replace its nodes.
  // Inside .data the operands are the offsets 0x30 and 0x10; outside they are the addresses 0x1030
  // and 0x1010. The difference is 0x20 either way, but its section is not the same.
  etree_type *diff = exp_binop('-', sym("b"), sym("a"));

  etree_value_type r = eval(diff, lang_allocating_phase_enum, data, 0x1000);
  EXPECT_TRUE(r.valid_p);
  EXPECT_EQ(r.section, data);
  EXPECT_EQ(r.value, 0x20u);

  // ABSOLUTE turns the offset into an address.
  r = eval(exp_unop(ABSOLUTE, diff), lang_allocating_phase_enum, data, 0x1000);
  EXPECT_EQ(r.section, xof_abs_section_ptr);
  EXPECT_EQ(r.value, 0x1020u);

  // Outside output sections every operand is made absolute.
  r = eval(diff, lang_allocating_phase_enum);
  EXPECT_EQ(r.section, xof_abs_section_ptr);
  EXPECT_EQ(r.value, 0x20u);
  r = eval(exp_binop('+', sym("a"), num(4)), lang_allocating_phase_enum);
  EXPECT_EQ(r.section, xof_abs_section_ptr);
  EXPECT_EQ(r.value, 0x1014u);
}

struct RelCase {
  const char *what;
  int code;
  bool number_first;
  const char *other; // a symbol, or null for the number 4
  bool relative;     // result relative to .data
  xof_vma value;
};

// A number, or a symbol of the same section, keeps the calculation in offsets from .data. When the
// sections differ both sides become addresses first: a - t is 0x1010 - 0x408, or 0xc08, and
// absolute. The absolute symbol n counts as another section, unlike a number written in the
// script.
TEST_F(Exp, SectionChoiceInsideAnOutputSection) {
  define("a", data, 0x10);
  define("t", text, 0x8);
  define("n", xof_abs_section_ptr, 0x1c);
  const RelCase cases[] = {
      {"a + 4", '+', false, nullptr, true, 0x14},
      {"4 + a", '+', true, nullptr, true, 0x14},
      {"a - 4", '-', false, nullptr, true, 0xc},
      {"a * a", '*', false, "a", true, 0x100},
      {"a - t", '-', false, "t", false, 0x1010 - 0x408},
      {"a & n (an absolute symbol)", '&', false, "n", false, 0x1010 & 0x1c},
  };
  for (const RelCase &c : cases) {
    etree_type *other = c.other != nullptr ? sym(c.other) : num(4);
    // The order of the operands is swapped for the one case that puts the number first, to show
    // that the choice of section does not depend on which side the number is on.
    etree_type *t =
        c.number_first ? exp_binop(c.code, other, sym("a")) : exp_binop(c.code, sym("a"), other);
    etree_value_type r = eval(t, lang_allocating_phase_enum, data, 0x1000);
    ASSERT_TRUE(r.valid_p) << c.what;
    EXPECT_EQ(r.section, c.relative ? data : xof_abs_section_ptr) << c.what;
    EXPECT_EQ(r.value, c.value) << c.what;
  }
}

// Inside .data the number 0x100 stands for address 0x1100, while outside it is the address itself.
// The masked label gives 0x10, the same value as with the absolute symbol in the test above; the
// section is what tells the two apart.
TEST_F(Exp, NumbersInsideASectionAreOffsetsFromItsStart) {
  etree_value_type r = eval(num(0x100), lang_allocating_phase_enum, data, 0x1000);
  EXPECT_EQ(r.section, data);
  EXPECT_EQ(r.value, 0x100u);
  r = eval(num(0x100), lang_allocating_phase_enum);
  EXPECT_EQ(r.section, xof_abs_section_ptr);

  // So a label masked with a number stays an offset in the section.
  define("a", data, 0x10);
  r = eval(exp_binop('&', sym("a"), num(0x1c)), lang_allocating_phase_enum, data, 0x1000);
  EXPECT_EQ(r.section, data);
  EXPECT_EQ(r.value, 0x10u);
}

// ---- Builtins in each phase

struct PhaseCase {
  const char *what;
  lang_phase_type phase;
  bool valid;
  xof_vma value;
  bool in_data; // relative to .data, else absolute
};

TEST_F(Exp, BuiltinsByPhase) {
  data_os->load_base = nullptr;
  // The section .bss has an address and a statement, but the statement is not marked as placed, so
  // ADDR and SIZEOF of it are still invalid.
  lang_output_section_statement_type *bss = lang_output_section_statement_lookup(".bss", 0, true);
  bss->xof_section = output_section(".bss", 0x3000);

  struct Row {
    etree_type *tree;
    PhaseCase c;
  };
  // The answers are offsets where the builtin yields a place in .data: ALIGN (0x1000) at 0x1001
  // reaches 0x2000, which is 0x1000 from the start, and an alignment of 0 or 1 leaves the offset
  // 1. NEXT gives an address instead. ALIGNOF turns the power 4 into 16. In the mark phase a
  // missing section has size 0 and the headers count as 0, since sizes are not known yet.
  const Row rows[] = {
      {sym("."), {". first", lang_first_phase_enum, false, 0, false}},
      {sym("."), {". allocating", lang_allocating_phase_enum, true, 0x10, true}},
      {exp_nameop(ADDR, ".data"), {"ADDR", lang_allocating_phase_enum, true, 0, true}},
      {exp_nameop(ADDR, ".bss"), {"ADDR unplaced", lang_allocating_phase_enum, false, 0, false}},
      {exp_nameop(ADDR, ".nosuch"), {"ADDR missing", lang_allocating_phase_enum, false, 0, false}},
      {exp_nameop(LOADADDR, ".data"), {"LOADADDR", lang_final_phase_enum, true, 0x9000, false}},
      {exp_nameop(SIZEOF, ".data"), {"SIZEOF", lang_final_phase_enum, true, 0x40, false}},
      {exp_nameop(SIZEOF, ".bss"), {"SIZEOF unplaced", lang_final_phase_enum, false, 0, false}},
      {exp_nameop(SIZEOF, ".nosuch"), {"SIZEOF missing", lang_mark_phase_enum, true, 0, false}},
      {exp_nameop(ALIGNOF, ".data"), {"ALIGNOF", lang_allocating_phase_enum, true, 16, false}},
      {exp_nameop(SIZEOF_HEADERS, nullptr), {"headers mark", lang_mark_phase_enum, true, 0, false}},
      {exp_nameop(SIZEOF_HEADERS, nullptr),
       {"headers final", lang_final_phase_enum, true, 0x40, false}},
      {exp_unop(ALIGN_K, num(0x1000)),
       {"ALIGN at 0x1001", lang_allocating_phase_enum, true, 0x1000, true}},
      {exp_unop(ALIGN_K, num(1)), {"ALIGN (1)", lang_allocating_phase_enum, true, 1, true}},
      {exp_unop(ALIGN_K, num(0)), {"ALIGN (0)", lang_allocating_phase_enum, true, 1, true}},
      {exp_unop(NEXT, num(0x1000)), {"NEXT", lang_allocating_phase_enum, true, 0x2000, false}},
  };
  for (const Row &row : rows) {
    // Every row is evaluated at 0x1001 first. The rows for NEXT and for the location counter
    // itself are then evaluated again at a counter that suits their expected value; 0x1010 gives
    // the offset 0x10.
    etree_value_type r = eval(row.tree, row.c.phase, data, 0x1001);
    // NEXT of an already aligned dot yields dot.
    if (row.tree->type.node_code == NEXT)
      r = eval(row.tree, row.c.phase, data, 0x2000);
    if (row.tree->type.node_code == NAME)
      r = eval(row.tree, row.c.phase, data, 0x1010);
    // Validity is checked first because the value and section of an invalid result mean nothing.
    ASSERT_EQ(r.valid_p, row.c.valid) << row.c.what;
    if (!row.c.valid)
      continue;
    EXPECT_EQ(r.value, row.c.value) << row.c.what;
    EXPECT_EQ(r.section, row.c.in_data ? data : xof_abs_section_ptr) << row.c.what;
  }
}

// An explicit load address expression takes precedence over the 0x9000 stored in the section.
TEST_F(Exp, LoadAddressFromTheAtExpression) {
  data_os->load_base = num(0x8000);
  etree_value_type r = eval(exp_nameop(LOADADDR, ".data"), lang_allocating_phase_enum);
  EXPECT_TRUE(r.valid_p);
  EXPECT_EQ(r.value, 0x8000u);
  EXPECT_EQ(r.section, xof_abs_section_ptr);
}

// Although the assignment is evaluated inside .data, the symbol gets offset 0 in .text, so its
// address follows .text and not the section that contains the assignment.
TEST_F(Exp, AddressOfAnotherSectionIsRelativeToThatSection) {
  lang_output_section_statement_type *t = lang_output_section_statement_lookup(".text", 0, true);
  t->xof_section = text;
  t->processed_vma = true;
  etree_type *assign = exp_assop('=', "start_of_text", exp_nameop(ADDR, ".text"));
  eval(assign, lang_allocating_phase_enum, data, 0x1000);
  xof_link_hash_entry *h = lookup("start_of_text");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->u.def.section, text);
  EXPECT_EQ(h->u.def.value, 0u);
}

using ExpDeath = Exp;

// Each tree is made by a function because it has to be built in the first phase with the fixture
// in place. The name x keeps the division and remainder from folding, so the zero divisor is met
// during evaluation. eval is called without a section here, which is what makes the plain
// assignment to the location counter fail.
TEST_F(ExpDeath, FatalErrors) {
  struct Fatal {
    const char *what;
    etree_type *(*make)();
    lang_phase_type phase;
    const char *message;
  };
  const Fatal cases[] = {
      {"division", [] { return exp_binop('/', exp_nameop(NAME, "x"), exp_intop(0)); },
       lang_allocating_phase_enum, "built in linker script:1 / by zero\n"},
      {"remainder", [] { return exp_binop('%', exp_nameop(NAME, "x"), exp_intop(0)); },
       lang_final_phase_enum, "built in linker script:1 % by zero\n"},
      {"missing section", [] { return exp_nameop(SIZEOF, ".nosuch"); }, lang_final_phase_enum,
       "undefined section `.nosuch' referenced in expression"},
      {"missing section address", [] { return exp_nameop(ADDR, ".nosuch"); }, lang_final_phase_enum,
       "undefined section `.nosuch' referenced in expression"},
      {"undefined symbol", [] { return exp_nameop(NAME, "nowhere"); }, lang_final_phase_enum,
       "undefined symbol `nowhere' referenced in expression"},
      {"outside sections", [] { return exp_assop('=', ".", exp_intop(1)); },
       lang_allocating_phase_enum, "assignment to location counter invalid outside of SECTION"},
      {"provide dot", [] { return exp_provide(".", exp_intop(1), false); },
       lang_allocating_phase_enum, "can not PROVIDE assignment to location counter"},
      {"invalid dot", [] { return exp_assop('=', ".", exp_nameop(ADDR, ".bss")); },
       lang_allocating_phase_enum, "invalid assignment to location counter"},
  };
  define("x", xof_abs_section_ptr, 6);
  // Creates the statement without placing it, so that ADDR (.bss) exists but has no valid value
  // yet. In the allocating phase that is not an error by itself; assigning it to the location
  // counter is.
  lang_output_section_statement_lookup(".bss", 0, true);
  for (const Fatal &c : cases) {
    etree_type *t = c.make();
    // The evaluation runs in a child process, so its exit leaves this process and its globals as
    // they were and the loop can go on to the next case.
    EXPECT_EXIT(eval(t, c.phase), testing::ExitedWithCode(1), c.message) << c.what;
  }
}

// Both operands are numbers, so the constructor itself folds them and stops; no evaluation is
// needed. The anchors in the pattern make the message the whole output.
TEST_F(ExpDeath, DivisionByZeroWhileParsingIsFatal) {
  EXPECT_EXIT(exp_binop('/', num(1), num(0)), testing::ExitedWithCode(1),
              "^built in linker script:1 / by zero\n$");
}

// Names of constants are case-sensitive: MAXPAGESIZE is known and the lower-case form is not.
TEST_F(ExpDeath, UnknownConstantIsFatal) {
  EXPECT_EXIT(exp_nameop(CONSTANT, "maxpagesize"), testing::ExitedWithCode(1),
              "unknown constant `maxpagesize' referenced in expression");
}

// In this phase a zero may merely stand for something not laid out yet, such as the size of a
// missing section, so dividing by it gives 0 instead of ending the link.
TEST_F(Exp, DivisionByZeroInTheMarkPhaseYieldsZero) {
  define("x", xof_abs_section_ptr, 6);
  etree_value_type r = eval(exp_binop('/', sym("x"), num(0)), lang_mark_phase_enum);
  EXPECT_TRUE(r.valid_p);
  EXPECT_EQ(r.value, 0u);
}

// ---- Assignments

TEST_F(Exp, AssignmentsToTheLocationCounter) {
  // Inside an output section the assigned number is an offset: 0x20 means 0x1000 + 0x20. The new
  // position has to reach both the caller's counter and expld.dot, which later expressions read.
  etree_value_type r =
      eval(exp_assop('=', ".", num(0x20)), lang_allocating_phase_enum, data, 0x1010);
  EXPECT_TRUE(r.valid_p);
  EXPECT_EQ(dotv, 0x1020u);
  EXPECT_EQ(expld.dot, 0x1020u);

  // In the final phase only assignments outside output sections move dot.
  eval(exp_assop('=', ".", num(0x30)), lang_final_phase_enum, data, 0x1010);
  EXPECT_EQ(dotv, 0x1010u);
  EXPECT_FALSE(expld.result.valid_p);

  // The mark phase skips what it cannot evaluate yet.
  eval(exp_assop('=', ".", exp_nameop(ADDR, ".nosuch")), lang_mark_phase_enum, data, 0x1010);
  EXPECT_EQ(dotv, 0x1010u);
}

// The offset 0x8 is address 0x1008, below the current 0x1010. The parentheses are escaped because
// the expected message is a regular expression.
TEST_F(ExpDeath, LocationCounterMovedBackwards) {
  etree_type *t = exp_assop('=', ".", num(0x8));
  EXPECT_EXIT(eval(t, lang_allocating_phase_enum, data, 0x1010), testing::ExitedWithCode(1),
              "^built in linker script:1 cannot move location counter backwards \\(from "
              "0000000000001010 to 0000000000001008\\)\n$");
}

// Merely reading an undefined symbol in this phase gives an invalid result, but the location
// counter cannot go on without a value, so here the same symbol ends the link.
TEST_F(ExpDeath, UndefinedSymbolAssignedToDotIsFatalWhileSizing) {
  etree_type *t = exp_assop('=', ".", sym("later"));
  EXPECT_EXIT(eval(t, lang_allocating_phase_enum, data, 0x1000), testing::ExitedWithCode(1),
              "undefined symbol `later' referenced in expression");
}

TEST_F(Exp, SymbolAssignmentDefinesAndCopiesTheType) {
  define("src", data, 0x8);
  // Evaluated outside output sections, so the number is an absolute value. No symbol stands on the
  // right, so there is no type to copy.
  eval(exp_assop('=', "five", num(5)), lang_allocating_phase_enum);
  xof_link_hash_entry *h = lookup("five");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, xof_link_hash_defined);
  EXPECT_EQ(h->u.def.section, xof_abs_section_ptr);
  EXPECT_EQ(h->u.def.value, 5u);
  EXPECT_EQ(copied_types, 0);

  // A bare symbol on the right hands on its section and offset, even outside output sections,
  // along with its type. The alias therefore stays at .data+0x8 instead of becoming the address
  // 0x1008.
  eval(exp_assop('=', "alias", sym("src")), lang_allocating_phase_enum);
  h = lookup("alias");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->u.def.section, data);
  EXPECT_EQ(h->u.def.value, 0x8u);
  EXPECT_EQ(copied_types, 1);

  // An invalid value defines nothing yet.
  eval(exp_assop('=', "unknown", exp_nameop(ADDR, ".nosuch")), lang_allocating_phase_enum);
  EXPECT_EQ(lookup("unknown"), nullptr);
}

TEST_F(Exp, ProvideDefinesOnlyReferencedUndefinedSymbols) {
  // Nothing refers to this name, so no entry may be created. The node keeps its class, which
  // leaves it open for a later pass in which a reference may have appeared.
  etree_type *never = exp_provide("never", num(1), false);
  eval(never, lang_allocating_phase_enum);
  EXPECT_EQ(lookup("never"), nullptr);
  EXPECT_EQ(never->type.node_class, etree_provide);

  // Stands in for a reference from an input file. The provided value turns it into a definition,
  // and the node changes class to record that it took effect.
  xof_link_hash_entry *u = xof_link_hash_lookup(&table, "wanted", true, true, false);
  u->type = xof_link_hash_undefined;
  etree_type *wanted = exp_provide("wanted", num(2), true);
  eval(wanted, lang_allocating_phase_enum);
  EXPECT_EQ(u->type, xof_link_hash_defined);
  EXPECT_EQ(u->u.def.value, 2u);
  EXPECT_EQ(wanted->type.node_class, etree_provided);
  EXPECT_TRUE(wanted->assign.hidden);

  // An existing definition wins over PROVIDE, so both the value and the section stay as they were.
  define("mine", data, 0x4);
  eval(exp_provide("mine", num(3), false), lang_allocating_phase_enum);
  EXPECT_EQ(lookup("mine")->u.def.value, 0x4u);
  EXPECT_EQ(lookup("mine")->u.def.section, data);
}

// Evaluation creates the missing entry and puts it on the table's list of undefined symbols, so
// that it is treated like a reference from an input. Reading it again must not link it in a second
// time.
TEST_F(Exp, ReadingAnUndefinedSymbolMakesItAnUndefinedReference) {
  etree_value_type r = eval(sym("wanted"), lang_allocating_phase_enum);
  EXPECT_FALSE(r.valid_p);
  xof_link_hash_entry *h = lookup("wanted");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, xof_link_hash_undefined);
  EXPECT_EQ(table.undefs, h);
  EXPECT_EQ(table.undefs_tail, h);
  eval(sym("wanted"), lang_allocating_phase_enum);
  EXPECT_EQ(h->u.undef.next, nullptr); // listed once
}

// The symbol is defined, but its section has no output section and so no address can be computed.
// The error is printed and make_executable cleared, but the process does not exit, unlike the
// fatal cases above.
TEST_F(Exp, UnplacedSectionSymbolIsAnErrorThatLetsTheLinkGoOn) {
  asection *discarded = xof_make_section_anyway(output_xof(), ".discarded");
  discarded->output_section = nullptr;
  define("gone", discarded, 0);
  testing::internal::CaptureStderr();
  etree_value_type r = eval(sym("gone"), lang_allocating_phase_enum);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.valid_p);
  EXPECT_FALSE(config.make_executable);
  EXPECT_EQ(err, "built in linker script:1: unresolvable symbol `gone' referenced in expression\n");
}

// ---- DEFINED

TEST_F(Exp, DefinedCountsScriptAssignmentsFromTheirPlaceInThePass) {
  etree_type *defined = exp_nameop(DEFINED, "foo"); // registers foo while parsing
  // The assignment asks about its own target, so its value shows what DEFINED answers while the
  // assignment is still being worked out.
  etree_type *assign =
      exp_assop('=', "foo", exp_trinop('?', exp_nameop(DEFINED, "foo"), sym("foo"), num(7)));
  for (int pass = 1; pass <= 2; pass++) {
    // Each pass has its own number. In pass 2 foo still has its value from pass 1, yet DEFINED is
    // 0 before the assignment is reached and the conditional picks 7 again. After the assignment
    // DEFINED is 1. Without the pass number, the second pass would see a different answer from the
    // first.
    lang_statement_iteration = pass;
    EXPECT_EQ(eval(defined, lang_allocating_phase_enum).value, 0u) << pass;
    eval(assign, lang_allocating_phase_enum);
    EXPECT_EQ(lookup("foo")->u.def.value, 7u);
    EXPECT_EQ(eval(defined, lang_allocating_phase_enum).value, 1u) << pass;
  }
}

TEST_F(Exp, DefinedByAnInputFileCountsEverywhere) {
  etree_type *defined = exp_nameop(DEFINED, "foo");
  etree_type *assign =
      exp_assop('=', "foo", exp_trinop('?', exp_nameop(DEFINED, "foo"), sym("foo"), num(7)));
  // The definition arrives after the trees were built, the way input files are loaded after the
  // script is parsed. It does not come from the script, so DEFINED is 1 even before the
  // assignment, and the conditional keeps foo at 0x20 instead of choosing 7.
  define("foo", data, 0x20);
  lang_statement_iteration = 3;
  EXPECT_EQ(eval(defined, lang_allocating_phase_enum).value, 1u);
  eval(assign, lang_allocating_phase_enum);
  EXPECT_EQ(lookup("foo")->u.def.value, 0x20u);
  // The script assignment has now run once, but in the next pass the symbol must still count as
  // defined by an input.
  lang_statement_iteration = 4;
  EXPECT_EQ(eval(defined, lang_allocating_phase_enum).value, 1u);
  // The value is relative to the current section, like a number.
  EXPECT_EQ(eval(defined, lang_allocating_phase_enum, data, 0x1000).section, data);
}

// ---- ASSERT

TEST_F(Exp, AssertFailsTheLinkOnlyInTheFinalPhase) {
  // A condition that does not hold is ignored while sizes are still changing. The final phase
  // reports the message and clears make_executable, but does not exit, so further errors can still
  // be found.
  etree_type *a = exp_assert(exp_binop(EQ, sym("."), num(1)), "dot is not one");
  testing::internal::CaptureStderr();
  eval(a, lang_allocating_phase_enum);
  EXPECT_TRUE(config.make_executable);
  eval(a, lang_final_phase_enum);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(config.make_executable);
  EXPECT_EQ(err, "kn: dot is not one\n");
}

// ---- Getters and fill patterns

TEST_F(Exp, FillPatterns) {
  // A number with its digits kept as text is read as a string of hex digits, two to a byte; with
  // an odd count the first digit gets a byte of its own, so 123 becomes 01 23. Other expressions
  // give the low 32 bits as four bytes, highest first: 0x123456789 becomes 23 45 67 89. The
  // expected strings carry explicit lengths because some contain zero bytes.
  struct {
    etree_type *tree;
    std::string bytes;
  } cases[] = {
      {exp_bigintop(0x123, const_cast<char *>("123")), std::string("\x01\x23", 2)},
      {exp_bigintop(0x90, const_cast<char *>("90")), std::string("\x90", 1)},
      {exp_bigintop(0xdeadbeef0, const_cast<char *>("DeadBeef0")),
       std::string("\x0d\xea\xdb\xee\xf0", 5)},
      {exp_binop('+', num(1), num(2)), std::string("\0\0\0\x03", 4)},
      {num(0x123456789), std::string("\x23\x45\x67\x89", 4)},
  };
  for (auto &c : cases) {
    fill_type *f = exp_get_fill(c.tree, nullptr, "fill value");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f->data), f->size), c.bytes);
  }
}

TEST_F(ExpDeath, NonconstantGetterNamesTheExpression) {
  EXPECT_EXIT(exp_get_fill(sym("x"), nullptr, "fill value"), testing::ExitedWithCode(1),
              "built in linker script:1: nonconstant expression for fill value");
  etree_type *t = sym("x");
  lineno = 9;
  EXPECT_EXIT(exp_get_abs_int(t, 0, "origin"), testing::ExitedWithCode(1),
              "built in linker script:1: nonconstant expression for origin");
}

// The default is returned for a null tree, and also for a nonconstant one if no name is given to
// report. The int getter keeps the low 32 bits, so 0x100000005 gives 5, and the address getter
// extends the sign of a negative default.
TEST_F(Exp, Getters) {
  EXPECT_EQ(exp_get_vma(nullptr, 7, "x"), 7u);
  EXPECT_EQ(exp_get_vma(sym("x"), 7, nullptr), 7u); // silent without a name
  EXPECT_EQ(exp_get_value_int(num(0x100000005), -1, "x"), 5);
  EXPECT_EQ(exp_get_value_int(nullptr, -1, "x"), -1);
  EXPECT_EQ(exp_get_abs_int(nullptr, -2, "x"), MINUS(-2));
  define("a", data, 0x10);
  etree_type *a = sym("a");
  // The getters evaluate in whatever phase is current and do not go through eval, so the phase is
  // set by hand; TearDown puts it back.
  expld.phase = lang_allocating_phase_enum;
  EXPECT_EQ(exp_get_vma(a, 0, "a"), 0x10u); // not made absolute
  EXPECT_EQ(exp_get_abs_int(a, 0, "a"), 0x1010u);
  EXPECT_EQ(expld.result.value, 0x1010u);
}

// ---- Data-segment functions

TEST_F(Exp, DataSegmentAlignAcrossPasses) {
  etree_type *align = exp_binop(DATA_SEGMENT_ALIGN, num(0x200000), num(0x1000));
  // The value is the next 0x200000 boundary above the counter plus the counter's offset within
  // such a page: 0x600000 + 0x1234. The counter itself is kept as the lowest base, and the
  // recorded phase makes the second call below invalid.
  etree_value_type r = eval(align, lang_allocating_phase_enum, xof_abs_section_ptr, 0x401234);
  EXPECT_TRUE(r.valid_p);
  EXPECT_EQ(r.value, 0x601234u);
  EXPECT_EQ(expld.dataseg.phase, exp_dataseg_align_seen);
  EXPECT_EQ(expld.dataseg.base, 0x601234u);
  EXPECT_EQ(expld.dataseg.min_base, 0x401234u);
  EXPECT_EQ(expld.dataseg.relro, exp_dataseg_relro_start);

  // A second one in the same pass is invalid.
  EXPECT_FALSE(eval(align, lang_allocating_phase_enum, xof_abs_section_ptr, 0x401234).valid_p);

  // In the adjusting pass the offset 0x1234 is first rounded up to the common page size, giving
  // 0x600000 + 0x2000.
  expld.dataseg.phase = exp_dataseg_adjust;
  r = eval(align, lang_allocating_phase_enum, xof_abs_section_ptr, 0x401234);
  EXPECT_EQ(r.value, 0x602000u);

  expld.dataseg.phase = exp_dataseg_relro_adjust;
  // In the RELRO adjustment pass the result is the base worked out beforehand, whatever the
  // location counter is.
  expld.dataseg.base = 0x601334;
  EXPECT_EQ(eval(align, lang_allocating_phase_enum, xof_abs_section_ptr, 0x401234).value,
            0x601334u);

  // Inside an output section it never applies.
  expld.dataseg.phase = exp_dataseg_none;
  EXPECT_FALSE(eval(align, lang_allocating_phase_enum, data, 0x1000).valid_p);
}

TEST_F(Exp, DataSegmentRelroEndAndEnd) {
  etree_type *relro_end = exp_binop(DATA_SEGMENT_RELRO_END, sym("."), num(24));
  etree_type *end = exp_unop(DATA_SEGMENT_END, sym("."));
  // These two functions continue what DATA_SEGMENT_ALIGN began, so the phase and page size it
  // would have recorded are set by hand.
  expld.dataseg.phase = exp_dataseg_align_seen;
  expld.dataseg.pagesize = 0x1000;
  // The end recorded is the sum of the operands, 0x601ee8 + 24 = 0x601f00, while the value
  // returned is the location counter unchanged.
  etree_value_type r = eval(relro_end, lang_allocating_phase_enum, xof_abs_section_ptr, 0x601ee8);
  EXPECT_EQ(r.value, 0x601ee8u);
  EXPECT_EQ(expld.dataseg.relro_end, 0x601f00u);
  EXPECT_EQ(expld.dataseg.phase, exp_dataseg_relro_seen);

  r = eval(end, lang_allocating_phase_enum, xof_abs_section_ptr, 0x602100);
  EXPECT_EQ(r.value, 0x602100u);
  EXPECT_EQ(expld.dataseg.phase, exp_dataseg_end_seen);
  EXPECT_EQ(expld.dataseg.end, 0x602100u);

  // In the RELRO adjustment pass the end is pushed to a page boundary.
  expld.dataseg.phase = exp_dataseg_relro_adjust;
  // The sum 0x601f18 is rounded up to 0x602000, and the counter has to move to 24 bytes before
  // that, so that the extra bytes end exactly on the page.
  r = eval(relro_end, lang_allocating_phase_enum, xof_abs_section_ptr, 0x601f00);
  EXPECT_EQ(expld.dataseg.relro_end, 0x602000u);
  EXPECT_EQ(r.value, 0x602000u - 24);

  // With no data segment begun, both functions give an invalid result.
  expld.dataseg.phase = exp_dataseg_none;
  EXPECT_FALSE(eval(relro_end, lang_allocating_phase_enum, xof_abs_section_ptr, 0).valid_p);
  EXPECT_FALSE(eval(end, lang_allocating_phase_enum, xof_abs_section_ptr, 0).valid_p);
}

// ---- Printing

std::string printed(etree_type *tree) {
  char *buf = nullptr;
  size_t len = 0;
  config.map_file = open_memstream(&buf, &len);
  exp_print_tree(tree);
  // The buffer and its length are dependable only after the stream is flushed or closed, so it is
  // closed before the text is copied. The buffer then belongs to the caller and has to be freed.
  // The global is cleared so that nothing writes to the closed stream.
  fclose(config.map_file);
  config.map_file = nullptr;
  std::string out(buf, len);
  free(buf);
  return out;
}

// Binary operators print their own parentheses while a conditional prints none. A section-relative
// value is prefixed with its file, except in the absolute section, which belongs to no file.
TEST_F(Exp, PrintsTrees) {
  EXPECT_EQ(printed(exp_assop('=', "x", exp_binop('+', sym("y"), num(2)))), "x = (y + 0x2)");
  EXPECT_EQ(printed(exp_provide("p", exp_nameop(SIZEOF, ".text"), false)),
            "PROVIDE (p, SIZEOF (.text))");
  EXPECT_EQ(printed(exp_trinop('?', sym("c"), sym("a"), sym("b"))), "c?a:b");
  EXPECT_EQ(printed(exp_unop(NEXT, sym("a"))), "NEXT (a)");
  EXPECT_EQ(printed(exp_assert(sym("a"), "oops")), "ASSERT (a, oops)");
  EXPECT_EQ(printed(exp_binop(LSHIFT, sym("a"), sym("b"))), "(a << b)");
  EXPECT_EQ(printed(exp_nameop(SIZEOF_HEADERS, nullptr)), "SIZEOF_HEADERS");
  EXPECT_EQ(printed(exp_relop(xof_abs_section_ptr, 0x10)), "*ABS*+0x10");
  EXPECT_EQ(printed(exp_relop(data, 0x10)), KN_TEST_TMPDIR "/knexp.out:.data+0x10");
  EXPECT_EQ(printed(nullptr), "NULL TREE\n");
}

TEST_F(Exp, PrintingWithoutAMapFileUsesStandardError) {
  testing::internal::CaptureStderr();
  // The tokens come before the tree on purpose: printing a tree sets the map file to standard
  // error, after which a token would have somewhere to go.
  exp_print_token(500, false);
  exp_print_token('+', true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  testing::internal::CaptureStderr();
  exp_print_tree(num(0x1f));
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "0x1f");
  EXPECT_EQ(config.map_file, stderr);
  // The setting outlasts the call, so it is cleared here for whatever prints next.
  config.map_file = nullptr;
}

// ---- Depth

// c ? (c ? (... ? 1 : 0) ...) : 0, built cheaply: folding stops at the unknown c.
etree_type *deep_tree(int levels) {
  // Each round makes the tree so far the middle operand of a new conditional, so the depth grows
  // with the number of levels. With c set to 1, evaluation has to go all the way down to the
  // innermost 1.
  etree_type *t = num(1);
  for (int i = 0; i < levels; i++)
    t = exp_trinop('?', sym("c"), t, num(0));
  return t;
}

TEST_F(Exp, DeepTreesEvaluateAndPrint) {
  define("c", xof_abs_section_ptr, 1);
  // Just under the depth limit, which lies between this and the 4100 levels of the next test.
  etree_type *t = deep_tree(3900);
  EXPECT_EQ(eval(t, lang_allocating_phase_enum).value, 1u);
  // Each level adds six characters, c? before and :0x0 after, around the three of the innermost
  // 0x1.
  EXPECT_EQ(printed(t).size(), 3900u * 6 + 3);
}

// Evaluation recurses once per level, so beyond the limit it ends with a message instead of
// running out of stack. Building the tree is not affected: the failure is expected in eval.
TEST_F(ExpDeath, TooDeepATreeStopsInOrder) {
  define("c", xof_abs_section_ptr, 1);
  etree_type *t = deep_tree(4100);
  EXPECT_EXIT(eval(t, lang_allocating_phase_enum), testing::ExitedWithCode(1),
              "^built in linker script:1: expression nested too deeply\n$");
}

} // namespace
