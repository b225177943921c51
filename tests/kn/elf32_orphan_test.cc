// ELF orphan placement on a hand-built tree shaped like the default script:
// each orphan lands after the output section of its class.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "elf/common.h"
#include "kn/emultempl/elf32.h"
#include "kn/knlang-insert.h"
#include "tests/kn/knlang_layout_fixture.h"
#include "xof/elf-xof.h"

namespace {

// Builds a small ordered list of output sections, adds one more input section and checks which
// output section statement receives it and where that statement sits. SetUp creates nine anchor
// sections through os, which uses in to make an input section with chosen flags and ELF type.
// Tests make further sections with in and pass them to place, which hands the fixture's orphan
// table to elf_place_orphan. Expected neighbours depend on the order of the anchors and on the
// link settings made in SetUp.
constexpr flagword CODE =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_CODE | SECT_NOT_WRITABLE;
constexpr flagword RO_DATA =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA | SECT_NOT_WRITABLE;
constexpr flagword RW_DATA =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA;
// Takes up memory but is neither loadable nor backed by contents, which separates it from RW_DATA.
constexpr flagword BSS = SECT_ALLOCATE;
constexpr flagword NONALLOC = SECT_CONTENTS_PRESENT;
constexpr flagword DEBUG = SECT_CONTENTS_PRESENT | SECT_DEBUG_INFO;

class ElfOrphan : public LayoutTest {
protected:
  // The base SetUp and the link settings come first, then the output, the input object and the
  // table, because os needs all of them. The os calls form the list in script order, so moving one
  // changes the neighbours that the tests expect.
  void SetUp() override {
    LayoutTest::SetUp();
    config.build_constructors = true;
    link_info.executable = true;
    open_output("elf64-x86-64");
    input = xof_openw(path("in.o").c_str(), "elf64-x86-64");
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(xof_set_format(input, xof_object));
    table = elf_new_orphan_table();

    os(".interp", RO_DATA, SHT_PROGBITS);
    os(".rela.dyn", RO_DATA, SHT_RELA);
    os(".rela.plt", RO_DATA, SHT_RELA);
    os(".text", CODE, SHT_PROGBITS);
    os(".rodata", RO_DATA, SHT_PROGBITS);
    os(".data", RW_DATA, SHT_PROGBITS);
    os(".bss", BSS, SHT_NOBITS);
    os(".comment", NONALLOC, SHT_PROGBITS);
    os(".debug_info", DEBUG, SHT_PROGBITS);
  }
  void TearDown() override {
    xof_close(input);
    LayoutTest::TearDown();
  }

  // The "anyway" call makes a new section even when the name is taken. Tests need this because
  // SetUp has already put a .data into the same input object. The ELF type is set by hand, since
  // notes and relocations carry the same flags here as plain read-only data.
  asection *in(const char *name, flagword flags, unsigned int type) {
    asection *s = xof_make_section_anyway_with_flags(input, name, flags);
    elf_section_data(s)->this_hdr.sh_type = type;
    return s;
  }

  // Adding a real input section gives the statement an output section with flags and a type, so
  // that an orphan has something to be compared with.
  void os(const char *name, flagword flags, unsigned int type) {
    lang_output_section_statement_type *s = lang_enter_output_section_statement(
        name, nullptr, normal_section, nullptr, nullptr, nullptr, 0);
    lang_add_section(&s->children, in(name, flags, type), s);
    lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  }

  lang_output_section_statement_type *place(asection *s) {
    return elf_place_orphan(&table, s, s->name, 0);
  }

  xof *input = nullptr;
  // Kept for the whole test, so a second place call works with the same table as the first.
  elf_orphan_table table{};
};

struct ClassCase {
  const char *name;
  flagword flags;
  unsigned int type;
  // For .myinfo this is .bss, not .comment: the orphan goes between the allocated sections and the
  // existing non-allocated ones.
  const char *after; // the statement before the new one
};

class ElfOrphanClass : public ElfOrphan, public testing::WithParamInterface<ClassCase> {};

TEST_P(ElfOrphanClass, FollowsItsClass) {
  const ClassCase &c = GetParam();
  asection *s = in(c.name, c.flags, c.type);
  lang_output_section_statement_type *o = place(s);
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, c.name);
  // The input section must be mapped to the new output section, not just listed under the
  // statement.
  EXPECT_EQ(s->output_section, o->xof_section);
  ASSERT_NE(o->prev, nullptr);
  EXPECT_STREQ(o->prev->name, c.after);
  // The output section follows the anchor's output section too.
  ASSERT_NE(o->xof_section->prev, nullptr);
  EXPECT_STREQ(o->xof_section->prev->name, c.after);
}

INSTANTIATE_TEST_SUITE_P(Classes, ElfOrphanClass,
                         testing::Values(ClassCase{".text.foo", CODE, SHT_PROGBITS, ".text"},
                                         ClassCase{".rodata.foo", RO_DATA, SHT_PROGBITS, ".rodata"},
                                         ClassCase{".mydata", RW_DATA, SHT_PROGBITS, ".data"},
                                         ClassCase{".mybss", BSS, SHT_NOBITS, ".bss"},
                                         ClassCase{".note.foo", RO_DATA, SHT_NOTE, ".interp"},
                                         ClassCase{".rela.foo", RO_DATA, SHT_RELA, ".rela.dyn"},
                                         ClassCase{".rel.foo", RO_DATA, SHT_REL, ".rela.dyn"},
                                         ClassCase{".myinfo", NONALLOC, SHT_PROGBITS, ".bss"}),
                         [](const testing::TestParamInfo<ClassCase> &info) {
                           // Test names may hold only letters, digits and underscores, so
                           // .text.foo becomes _text_foo.
                           std::string name;
                           for (const char *p = info.param.name; *p != '\0'; p++)
                             name += *p == '.' ? '_' : *p;
                           return name;
                         });

TEST_F(ElfOrphan, CombinedRelocationsJoinRelaDyn) {
  // The same section gets an output section of its own in the class cases, where this flag is not
  // set by the test.
  link_info.combreloc = true;
  asection *s = in(".rela.foo", RO_DATA, SHT_RELA);
  lang_output_section_statement_type *o = place(s);
  EXPECT_STREQ(o->name, ".rela.dyn");
  EXPECT_EQ(o, lang_output_section_find(".rela.dyn"));
}

TEST_F(ElfOrphan, LinkWarningsOfAnExecutableGoToText) {
  // The expected result relies on SetUp marking the link as an executable.
  asection *s = in(".gnu.warning.foo", RO_DATA, SHT_PROGBITS);
  EXPECT_EQ(place(s), lang_output_section_find(".text"));
}

TEST_F(ElfOrphan, SameNameOfAnotherKindGetsASecondSection) {
  asection *s = in(".data", NONALLOC, SHT_PROGBITS);
  lang_output_section_statement_type *o = place(s);
  EXPECT_STREQ(o->name, ".data");
  // The lookup by name still finds the first .data, so the new statement has to be a different
  // object with the same name.
  EXPECT_NE(o, lang_output_section_find(".data"));
  EXPECT_EQ(o->constraint, SPECIAL);
}

TEST_F(ElfOrphan, SameNameAndKindJoinsTheSection) {
  asection *s = in(".data", RW_DATA, SHT_PROGBITS);
  EXPECT_EQ(place(s), lang_output_section_find(".data"));
}

TEST_F(ElfOrphan, TwoOrphansOfAClassKeepTheirOrder) {
  lang_output_section_statement_type *a = place(in(".data.a", RW_DATA, SHT_PROGBITS));
  lang_output_section_statement_type *b = place(in(".data.b", RW_DATA, SHT_PROGBITS));
  EXPECT_STREQ(a->prev->name, ".data");
  // The second orphan goes after the first, not straight after the anchor, giving .data, .data.a,
  // .data.b, .bss.
  EXPECT_EQ(b->prev, a);
  EXPECT_STREQ(b->next->output_section_statement.name, ".bss");
}

TEST_F(ElfOrphan, DebuggingOrphansGoToTheEnd) {
  lang_output_section_statement_type *o = place(in(".debug_foo", DEBUG, SHT_PROGBITS));
  EXPECT_EQ(o->next, nullptr);
  EXPECT_STREQ(o->prev->name, ".debug_info");
}

// The name of the PROVIDE statement S, or "".
std::string provided(lang_statement_union *s) {
  // The kind of statement is tested before its expression is read, and the node class before the
  // assign arm, because each is a union member that is only meaningful for that kind.
  if (s == nullptr || s->header.type != lang_assignment_statement_enum ||
      s->assignment_statement.exp->type.node_class != etree_provide)
    return "";
  return s->assignment_statement.exp->assign.dst;
}

TEST_F(ElfOrphan, IdentifierOrphanProvidesStartAndStop) {
  // The name mine is a valid C identifier, so C code could refer to the two symbols; .mine is not,
  // and gets neither symbol.
  lang_output_section_statement_type *o = place(in("mine", RO_DATA, SHT_PROGBITS));
  // Inside: the alignment, then __start_mine; right after the section: __stop_mine.
  EXPECT_EQ(provided(o->children.head->header.next), "__start_mine");
  EXPECT_EQ(provided(o->header.next), "__stop_mine");
  lang_output_section_statement_type *dotted = place(in(".mine", RO_DATA, SHT_PROGBITS));
  EXPECT_EQ(provided(dotted->header.next), "");
  // With no alignment or symbol statement in front, the input section is the first child.
  EXPECT_EQ(dotted->children.head->header.type, lang_input_section_enum);
}

} // namespace
