// Constructor and symbol sets: collecting elements, the tables emitted into the
// constructor list, priority order, the map lines and the errors.
#include "kn/knctor.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "kn/kn.h"
#include "kn/knexp.h"
#include "kn/knmain.h"
#include "kn/kntokens.h"
#include "tests/kn/knlang_reset.h"
#include "tests/xof/xof_test_support.h"
#include "xof/reloc.h"

namespace {

// Value initialisation leaves the fields not set here zero or null. The bit size is 64 for every
// howto, even the one-byte one, so the differing tables expected in CtorSize cannot come from it:
// they follow from the field size and, for SQUAD, from the signed overflow check.
reloc_howto_type make_howto(int size, complain_overflow complain, const char *name) {
  reloc_howto_type h{};
  h.size = size;
  h.bitsize = 64;
  h.complain_on_overflow = complain;
  h.name = name;
  return h;
}

reloc_howto_type howto8 = make_howto(RSIZE_8_BYTES, complain_overflow_bitfield, "R8");
reloc_howto_type howto8s = make_howto(RSIZE_8_BYTES, complain_overflow_signed, "R8S");
reloc_howto_type howto4 = make_howto(RSIZE_4_BYTES, complain_overflow_bitfield, "R4");
reloc_howto_type howto2 = make_howto(RSIZE_2_BYTES, complain_overflow_bitfield, "R2");
reloc_howto_type howto1 = make_howto(RSIZE_1_BYTE, complain_overflow_bitfield, "R1");
reloc_howto_type howto16 = make_howto(RSIZE_16_BYTES, complain_overflow_bitfield, "R16");

// The howto a test target answers for every code; null answers none.
reloc_howto_type *answer = nullptr;
// Reads answer when it is called, not when the target is made, so a test can change the reply of
// the constant out_vec below just by assigning to answer.
reloc_howto_type *lookup(xof *, xof_reloc_code_real_type) { return answer; }
reloc_howto_type *lookup8(xof *, xof_reloc_code_real_type) { return &howto8; }

// Copies the common test target and replaces the name, which the error messages print, and the
// relocation lookup. Null is accepted for the lookup and stands for a target that has no such
// function.
xof_target make_vec(const char *name, reloc_howto_type *(*fn)(xof *, xof_reloc_code_real_type)) {
  xof_target v = xoftest::test_vec;
  v.name = name;
  v.reloc_type_lookup = fn;
  return v;
}

// Output and input targets answer separately: out_vec gives whatever answer holds, while in_vec
// knows every relocation. That lets a test make the output fail and watch whether the input is
// asked instead. other_vec behaves like in_vec and differs from it in name and identity, which is
// enough to count as another format.
const xof_target out_vec = make_vec("test-out", lookup);
const xof_target in_vec = make_vec("test-in", lookup8);
const xof_target other_vec = make_vec("test-other", lookup8);
const xof_target bare_vec = make_vec("test-bare", nullptr);

std::string hex(xof_vma v) {
  char buf[32];
  snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string kind_name(unsigned int kind) {
  switch (kind) {
  case BYTE:
    return "BYTE";
  case SHORT:
    return "SHORT";
  case LONG:
    return "LONG";
  case QUAD:
    return "QUAD";
  case SQUAD:
    return "SQUAD";
  default:
    return "?";
  }
}

// Renders a tree as compact text so that a whole table can be compared as one string. A
// section-relative node prints the section's name and the offset, as in .text+0x10, not an
// address. Unexpected nodes print as a question mark, so they make the comparison fail instead of
// disappearing.
std::string expr(const etree_type *e) {
  switch (e->type.node_class) {
  case etree_value:
    return hex(e->value.value);
  case etree_rel:
    return std::string(e->rel.section->name) + "+" + hex(e->rel.value);
  case etree_name:
    return e->name.name;
  case etree_unary:
    return (e->type.node_code == ALIGN_K ? "ALIGN(" : "?(") + expr(e->unary.child) + ")";
  case etree_assign:
    return std::string(e->assign.dst) + "=" + expr(e->assign.src);
  default:
    return "?";
  }
}

// The constructor list as one line per statement.
std::string ctor_statements() {
  std::string out;
  // Walks the list in link order, so the resulting string checks the order of the statements as
  // well as their content.
  for (lang_statement_union *s = constructor_list.head; s != nullptr; s = s->header.next) {
    switch (s->header.type) {
    case lang_assignment_statement_enum:
      out += expr(s->assignment_statement.exp);
      break;
    case lang_data_statement_enum:
      out += kind_name(s->data_statement.type) + " " + expr(s->data_statement.exp);
      break;
    case lang_reloc_statement_enum: {
      const lang_reloc_statement_type &r = s->reloc_statement;
      // A missing section or name prints as a dash, which keeps the number of columns fixed and
      // tells a null name from a present one.
      out += std::string("RELOC ") + r.howto->name + " " + xof_get_reloc_code_name(r.reloc) + " " +
             (r.section != nullptr ? r.section->name : "-") + " " +
             (r.name != nullptr ? r.name : "-") + " " + expr(r.addend_exp);
      break;
    }
    default:
      out += "?";
    }
    out += "\n";
  }
  return out;
}

// Sets up one input object with two sections, an output object and an empty link hash table. Tests
// add elements through knctor_add_set_entry, call build and read the result back from the global
// constructor list, so the globals touched here have to start afresh for each test.
class Ctor : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    program_name = const_cast<char *>("kn");
    config = kn_config_type{};
    config.make_executable = true;
    demangling = false;
    knlang_reset_for_test();
    out = object("a.out", &out_vec);
    in = object("in.o", &in_vec);
    text = xof_make_section(in, ".text");
    ctors = xof_make_section(in, ".ctors");
    // Cleared first, since the output and the hash table are stored into it next; relocatable is
    // therefore false unless a test sets it. The table is created for the output object, which has
    // to exist by now.
    link_info = xof_link_info{};
    link_info.output_xof = out;
    link_info.hash = _xof_generic_link_hash_table_create(out);
    // Several tests leave answer null or pointing at another howto, so the eight-byte default is
    // restored for each test.
    answer = &howto8;
  }
  void TearDown() override {
    if (config.map_file != nullptr)
      fclose(config.map_file);
    config.map_file = nullptr;
    // The hash table was created for the output object, so it is released before the objects are
    // deleted.
    _xof_generic_link_hash_table_free(link_info.hash);
    link_info = xof_link_info{};
    for (xof *abfd : objects)
      _xof_delete_xof(abfd);
    WithTestTarget::TearDown();
  }

  xof *object(const char *name, const xof_target *vec) {
    xof *abfd = new_object();
    abfd->filename = name;
    abfd->xvec = vec;
    // Points at a fixture member that holds a null pointer, so each object has an empty symbol
    // list. The member lives as long as the fixture, which covers the deletion in TearDown.
    abfd->outsymbols = &no_symbols;
    objects.push_back(abfd);
    return abfd;
  }

  // Creates the entry on first use and finds the same one afterwards. Tests depend on this when
  // they call it twice with one name to add two elements to a single set.
  xof_link_hash_entry *sym(const char *name) {
    return xof_link_hash_lookup(link_info.hash, name, true, false, false);
  }

  void open_map() {
    // Opened for both writing and reading, because map_text reads the text back through the same
    // stream.
    config.map_file = fopen(path("map").c_str(), "w+");
    ASSERT_NE(config.map_file, nullptr);
  }
  std::string map_text() {
    // The stream was last written to, so it must be flushed and repositioned before it may be
    // read.
    fflush(config.map_file);
    rewind(config.map_file);
    std::string text;
    int c;
    while ((c = fgetc(config.map_file)) != EOF)
      text += static_cast<char>(c);
    return text;
  }

  // Builds the sets, returning what went to stderr.
  std::string build() {
    testing::internal::CaptureStderr();
    knctor_build_sets();
    return testing::internal::GetCapturedStderr();
  }

  asymbol *no_symbols = nullptr;
  std::vector<xof *> objects;
  xof *out = nullptr, *in = nullptr;
  asection *text = nullptr, *ctors = nullptr;
};

// The plain case, for a final link: the location counter is aligned to the eight-byte field, the
// set symbol is placed there, and then come the count of 2, the two addresses in the order they
// were added, and a closing zero. The element names do not appear in the table.
TEST_F(Ctor, SixtyFourBitTableIsAlignedCountAddressesAndZero) {
  xof_link_hash_entry *list = sym("__CTOR_LIST__");
  knctor_add_set_entry(list, XOF_RELOC_CTOR, "ctor_a", text, 0x10);
  knctor_add_set_entry(list, XOF_RELOC_CTOR, "ctor_b", ctors, 0x8);
  EXPECT_EQ(build(), "");
  EXPECT_EQ(ctor_statements(), ".=ALIGN(0x8)\n"
                               "__CTOR_LIST__=.\n"
                               "QUAD 0x2\n"
                               "QUAD .text+0x10\n"
                               "QUAD .ctors+0x8\n"
                               "QUAD 0x0\n");
  // Each section that supplied an element is marked as a garbage collection root, since the table
  // refers to it.
  EXPECT_TRUE(text->flags & SECT_GC_ROOT);
  EXPECT_TRUE(ctors->flags & SECT_GC_ROOT);
  EXPECT_TRUE(config.make_executable);
}

// An empty error text stands for success, and the test derives the expected state of
// make_executable from it.
struct SizeCase {
  reloc_howto_type *howto;
  const char *table;
  const char *error;
};

class CtorSize : public Ctor, public testing::WithParamInterface<SizeCase> {};

TEST_P(CtorSize, HowtoFieldSizeGivesTheDataKind) {
  // The howto is looked up while the sets are built, so it is enough to choose it before build is
  // called.
  answer = GetParam().howto;
  knctor_add_set_entry(sym("set"), XOF_RELOC_32, nullptr, text, 4);
  EXPECT_EQ(build(), GetParam().error);
  EXPECT_EQ(ctor_statements(), GetParam().table);
  EXPECT_EQ(config.make_executable, *GetParam().error == '\0');
}

// Field sizes 1, 2, 4 and 8 give the matching data kind and alignment, and a signed eight-byte
// howto gives SQUAD instead of QUAD. An unsupported size is reported and clears make_executable,
// but the table is still laid out, with LONG entries and an alignment of 4.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CtorSize,
    testing::Values(
        SizeCase{&howto1, ".=ALIGN(0x1)\nset=.\nBYTE 0x1\nBYTE .text+0x4\nBYTE 0x0\n", ""},
        SizeCase{&howto2, ".=ALIGN(0x2)\nset=.\nSHORT 0x1\nSHORT .text+0x4\nSHORT 0x0\n", ""},
        SizeCase{&howto4, ".=ALIGN(0x4)\nset=.\nLONG 0x1\nLONG .text+0x4\nLONG 0x0\n", ""},
        SizeCase{&howto8s, ".=ALIGN(0x8)\nset=.\nSQUAD 0x1\nSQUAD .text+0x4\nSQUAD 0x0\n", ""},
        SizeCase{&howto16, ".=ALIGN(0x4)\nset=.\nLONG 0x1\nLONG .text+0x4\nLONG 0x0\n",
                 "kn: Unsupported size 16 for set set\n"}));

// Under a relocatable link the addresses are not final, so each element becomes a relocation
// statement with its section, its name if it has one, and its offset as addend. The count and the
// closing zero stay plain data.
TEST_F(Ctor, RelocatableTableHoldsRelocations) {
  link_info.relocatable = true;
  xof_link_hash_entry *list = sym("__DTOR_LIST__");
  knctor_add_set_entry(list, XOF_RELOC_CTOR, "dtor", text, 0x20);
  knctor_add_set_entry(list, XOF_RELOC_CTOR, nullptr, ctors, 0x4);
  EXPECT_EQ(build(), "");
  EXPECT_EQ(ctor_statements(), ".=ALIGN(0x8)\n"
                               "__DTOR_LIST__=.\n"
                               "QUAD 0x2\n"
                               "RELOC R8 XOF_RELOC_CTOR .text dtor 0x20\n"
                               "RELOC R8 XOF_RELOC_CTOR .ctors - 0x4\n"
                               "QUAD 0x0\n");
}

TEST_F(Ctor, SetsDefinedByAnInputAreNotBuilt) {
  xof_link_hash_entry *def = sym("def");
  xof_link_hash_entry *weak = sym("weak");
  xof_link_hash_entry *undef = sym("undef");
  for (xof_link_hash_entry *h : {def, weak, undef})
    knctor_add_set_entry(h, XOF_RELOC_CTOR, nullptr, text, 0);
  // The types change after the elements were added, so what counts is the state of the symbol at
  // build time. A strong or weak definition from an input suppresses the table; an undefined
  // reference is what the table satisfies.
  def->type = xof_link_hash_defined;
  weak->type = xof_link_hash_defweak;
  undef->type = xof_link_hash_undefined;
  EXPECT_EQ(build(), "");
  EXPECT_EQ(ctor_statements(), ".=ALIGN(0x8)\nundef=.\nQUAD 0x1\nQUAD .text+0x0\nQUAD 0x0\n");
}

// A new set goes to the front of the list while a new element goes to the end of its set. So
// second comes out before first, and first holds offsets 1 and 3 in that order, although its last
// element was added after second was created.
TEST_F(Ctor, SetsAreEmittedNewestFirstAndBuiltOnce) {
  knctor_add_set_entry(sym("first"), XOF_RELOC_CTOR, nullptr, text, 1);
  knctor_add_set_entry(sym("second"), XOF_RELOC_CTOR, nullptr, text, 2);
  knctor_add_set_entry(sym("first"), XOF_RELOC_CTOR, nullptr, text, 3);
  EXPECT_EQ(build(), "");
  std::string want = ".=ALIGN(0x8)\nsecond=.\nQUAD 0x1\nQUAD .text+0x2\nQUAD 0x0\n"
                     ".=ALIGN(0x8)\nfirst=.\nQUAD 0x2\nQUAD .text+0x1\nQUAD .text+0x3\nQUAD 0x0\n";
  EXPECT_EQ(ctor_statements(), want);
  // Another call has to leave the same statements, neither doubled nor lost.
  knctor_build_sets();
  EXPECT_EQ(ctor_statements(), want);
  EXPECT_EQ(stat_ptr, &statement_list);
}

TEST_F(Ctor, ConstructorListIsEmptiedAndTheCurrentListRestored) {
  // Puts a stale statement into the constructor list. It must be gone afterwards, because building
  // starts from an empty list.
  push_stat_ptr(&constructor_list);
  lang_add_data(LONG, exp_intop(99));
  pop_stat_ptr();
  knctor_add_set_entry(sym("s"), XOF_RELOC_CTOR, nullptr, text, 0);
  lang_statement_list_type outer;
  lang_list_init(&outer);
  push_stat_ptr(&outer);
  EXPECT_EQ(build(), "");
  // Building switches the current statement list to the constructor list and has to switch back to
  // whatever was current before, here a local list. Nothing may be added to that outer list on the
  // way.
  EXPECT_EQ(stat_ptr, &outer);
  pop_stat_ptr();
  EXPECT_EQ(outer.head, nullptr);
  EXPECT_EQ(ctor_statements(), ".=ALIGN(0x8)\ns=.\nQUAD 0x1\nQUAD .text+0x0\nQUAD 0x0\n");
}

struct SortCase {
  bool sorted;
  const char *order;
};

class CtorSort : public Ctor, public testing::WithParamInterface<SortCase> {};

// With sorting on, higher priorities come first: 65535 at offset 4, then 101 at offset 2. The two
// plain names and the null name have no priority, so they follow in the order they were added: 1,
// 3, 5. With sorting off the priorities in the names are ignored.
TEST_P(CtorSort, PriorityOrderUnderSortConstructors) {
  constructors_sorted = GetParam().sorted;
  xof_link_hash_entry *list = sym("__CTOR_LIST__");
  knctor_add_set_entry(list, XOF_RELOC_CTOR, "plain_a", text, 1);
  knctor_add_set_entry(list, XOF_RELOC_CTOR, "_GLOBAL_.I.101_x", text, 2);
  knctor_add_set_entry(list, XOF_RELOC_CTOR, nullptr, text, 3);
  knctor_add_set_entry(list, XOF_RELOC_CTOR, "_GLOBAL_.I.65535_y", text, 4);
  knctor_add_set_entry(list, XOF_RELOC_CTOR, "plain_b", text, 5);
  EXPECT_EQ(build(), "");
  std::string got;
  // The addresses are the data statements with a section-relative expression. The count and the
  // closing zero are plain values and are passed over, which leaves the order of the elements.
  for (lang_statement_union *s = constructor_list.head; s != nullptr; s = s->header.next)
    if (s->header.type == lang_data_statement_enum &&
        s->data_statement.exp->type.node_class == etree_rel)
      got += hex(s->data_statement.exp->rel.value) + " ";
  EXPECT_EQ(got, GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(Orders, CtorSort,
                         testing::Values(SortCase{false, "0x1 0x2 0x3 0x4 0x5 "},
                                         SortCase{true, "0x4 0x2 0x1 0x3 0x5 "}));

struct PrioCase {
  const char *name;
  int prio;
};

class CtorPrio : public testing::TestWithParam<PrioCase> {};

TEST_P(CtorPrio, PriorityFromTheName) {
  EXPECT_EQ(ctor_prio(GetParam().name), GetParam().prio) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, CtorPrio,
                         testing::Values(PrioCase{"_GLOBAL_.I.65535_foo", 65535},
                                         PrioCase{"GLOBAL_$D$101", 101},
                                         PrioCase{"___GLOBAL_.I.7", 7},
                                         PrioCase{"_GLOBAL_.X.1", -1}, PrioCase{"_GLOBAL_.I$1", -1},
                                         PrioCase{"_GLOBAL_.I.x", -1}, PrioCase{"_GLOBAL_", -1},
                                         PrioCase{"GLOBAL_", -1}, PrioCase{"GLOBAL_.", -1},
                                         PrioCase{"GLOBAL_.I", -1}, PrioCase{"GLOBAL_.I.", -1},
                                         PrioCase{"_GLOBAL__I_a", -1}, PrioCase{"", -1},
                                         PrioCase{"GLOBAL_.I.99999999999999", 2147483647}));

// The first element fixes the relocation for the set. The error comes when the second element is
// added, before anything is built, and the set keeps its one element.
TEST_F(Ctor, DifferentRelocsInOneSetRejectTheElement) {
  xof_link_hash_entry *set = sym("set");
  knctor_add_set_entry(set, XOF_RELOC_CTOR, "a", text, 0);
  testing::internal::CaptureStderr();
  knctor_add_set_entry(set, XOF_RELOC_32, "b", text, 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kn: Different relocs used in set set\n");
  EXPECT_FALSE(config.make_executable);
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(sets->count, 1u);
  EXPECT_EQ(sets->elements->next, nullptr);
}

TEST_F(Ctor, DifferentObjectFormatsInOneSetRejectTheElement) {
  xof_link_hash_entry *set = sym("set");
  xof *other = object("other.o", &other_vec);
  asection *other_text = xof_make_section(other, ".text");
  asection *orphan = xof_make_section(in, ".orphan");
  knctor_add_set_entry(set, XOF_RELOC_CTOR, "a", text, 0);
  testing::internal::CaptureStderr();
  knctor_add_set_entry(set, XOF_RELOC_CTOR, "b", other_text, 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kn: Different object file formats composing set set\n");
  EXPECT_FALSE(config.make_executable);
  // Set back to true so that the check below shows that the accepted elements do not clear it.
  config.make_executable = true;
  // Same format, and a section with no object, are both accepted.
  xof *same = object("same.o", &in_vec);
  knctor_add_set_entry(set, XOF_RELOC_CTOR, "c", xof_make_section(same, ".text"), 0);
  // Without an owner there is no format to compare, so the element is taken. With b rejected, a, c
  // and d make the count of 3.
  orphan->owner = nullptr;
  knctor_add_set_entry(set, XOF_RELOC_CTOR, "d", orphan, 0);
  EXPECT_TRUE(config.make_executable);
  EXPECT_EQ(sets->count, 3u);
}

// In a final link a relocation unknown to the output can still be resolved through the target of
// the set's first element, here in.o, whose lookup supplies the eight-byte howto.
TEST_F(Ctor, OutputWithoutHowtoFallsBackToTheFirstInput) {
  answer = nullptr;
  knctor_add_set_entry(sym("s"), XOF_RELOC_CTOR, "a", text, 0);
  EXPECT_EQ(build(), "");
  EXPECT_EQ(ctor_statements(), ".=ALIGN(0x8)\ns=.\nQUAD 0x1\nQUAD .text+0x0\nQUAD 0x0\n");
}

struct MissingCase {
  bool relocatable;
  const xof_target *input;
  const char *error;
};

class CtorMissing : public Ctor, public testing::WithParamInterface<MissingCase> {};

// Set s comes from the target under test and set t from in.o. A relocatable link has to write the
// relocation in the output format, so there is no fallback and both sets fail with the output's
// name. In a final link t falls back to in.o, while s is reported under the name of its input
// target.
TEST_P(CtorMissing, NoHowtoSkipsTheSet) {
  answer = nullptr;
  link_info.relocatable = GetParam().relocatable;
  xof *input = object("x.o", GetParam().input);
  knctor_add_set_entry(sym("s"), XOF_RELOC_CTOR, "a", xof_make_section(input, ".text"), 0);
  knctor_add_set_entry(sym("t"), XOF_RELOC_CTOR, "b", text, 0);
  EXPECT_EQ(build(), GetParam().error);
  EXPECT_FALSE(config.make_executable);
  // Only the other set, whose input knows the relocation, is left (or none under -r).
  std::string want =
      GetParam().relocatable ? "" : ".=ALIGN(0x8)\nt=.\nQUAD 0x1\nQUAD .text+0x0\nQUAD 0x0\n";
  EXPECT_EQ(ctor_statements(), want);
}

// In the relocatable case t is reported before s, because sets are handled newest first.
INSTANTIATE_TEST_SUITE_P(
    Targets, CtorMissing,
    testing::Values(MissingCase{true, &in_vec,
                                "kn: test-out does not support reloc XOF_RELOC_CTOR for set t\n"
                                "kn: test-out does not support reloc XOF_RELOC_CTOR for set s\n"},
                    MissingCase{
                        false, &bare_vec,
                        "kn: test-bare does not support reloc XOF_RELOC_CTOR for set s\n"}));

// The section has no owner and thus no target to fall back on or to name, so the message has
// nothing where the target's name would be, and no table is made.
TEST_F(Ctor, ElementWithoutObjectHasNoFallback) {
  answer = nullptr;
  asection *orphan = xof_make_section(in, ".orphan");
  orphan->owner = nullptr;
  knctor_add_set_entry(sym("s"), XOF_RELOC_CTOR, "a", orphan, 0);
  EXPECT_EQ(build(), "kn:  does not support reloc XOF_RELOC_CTOR for set s\n");
  EXPECT_EQ(ctor_statements(), "");
}

// Symbols start at column 20. The 18-character name still fits with two spaces after it, but the
// 20-character one fills the column, so its element moves to the next line, indented by 20. An
// element without a name is shown by its object, section and offset.
TEST_F(Ctor, MapListsEveryElementUnderOneHeader) {
  open_map();
  knctor_add_set_entry(sym("a_very_long_set_name"), XOF_RELOC_CTOR, nullptr, ctors, 0x18);
  knctor_add_set_entry(sym("__CTOR_LIST__"), XOF_RELOC_CTOR, "ctor_a", text, 0);
  knctor_add_set_entry(sym("__CTOR_LIST__"), XOF_RELOC_CTOR, "ctor_b", text, 8);
  knctor_add_set_entry(sym("eighteen_chars_abc"), XOF_RELOC_CTOR, "e", xof_abs_section_ptr, 0);
  EXPECT_EQ(build(), "");
  EXPECT_EQ(map_text(), "\nSet                 Symbol\n\n"
                        "eighteen_chars_abc  e\n"
                        "__CTOR_LIST__       ctor_a\n"
                        "__CTOR_LIST__       ctor_b\n"
                        "a_very_long_set_name\n"
                        "                    in.o:(.ctors+0x18)\n");
  // The absolute section is shared by everything that uses the library, so it must not be marked
  // as a root.
  EXPECT_FALSE(xof_abs_section_ptr->flags & SECT_GC_ROOT);
}

} // namespace
