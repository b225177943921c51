// Sizing over small statement trees: addresses, pads, load addresses, regions
// and their overflow reports, and the data-segment passes.
#include <cstdlib>
#include <gtest/gtest.h>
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
#include "xof/elf-xof.h"

namespace {

// Lays out small statement trees and checks the addresses, sizes, pads, regions and messages that
// come out. The Size helpers build the tree: enter() opens an output section, input() and
// assign_dot() fill it, leave() closes it and names its regions. The tests then run a sizing,
// stripping, relaxing or assignment step directly and read the results from the sections and
// statements. Regions, expression state and link options are globals shared by these steps, so
// SetUp puts them back, and tests that loop over cases reset the tree themselves.
constexpr flagword CODE =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE | SECT_HOLDS_CODE;
constexpr flagword DATA = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA;

class Size : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    // program_name here and the file name a.out below appear word for word in the messages the
    // tests compare.
    program_name = const_cast<char *>("kn");
    knfile_input_filename = nullptr;
    lineno = 1;
    config = kn_config_type{};
    command_line = args_type{};
    // Neither off (0) nor on (1); the tests of loadable sections without a region set those values
    // themselves.
    command_line.check_section_addresses = -1;
    segments = nullptr;
    lang_phdr_list = nullptr;
    link_info = xof_link_info{};
    out = new_object();
    out->filename = "a.out";
    in = new_object();
    in->filename = "in.o";
    link_info.output_xof = out;
    link_info.hash = _xof_generic_link_hash_table_create(out);
    knlang_reset_for_test();
    // Sizing leaves expld in a later phase, so without this the expressions of the next test would
    // be built under the last one's state.
    expld.phase = lang_first_phase_enum;
    expld.dataseg = {};
  }
  void TearDown() override {
    _xof_generic_link_hash_table_free(link_info.hash);
    link_info.hash = nullptr;
    _xof_delete_xof(in);
    _xof_delete_xof(out);
    WithTestTarget::TearDown();
  }

  // Opens an output-section statement with its output section; close with leave().
  lang_output_section_statement_type *enter(const char *name, etree_type *addr, flagword flags,
                                            etree_type *align = nullptr) {
    lang_output_section_statement_type *os =
        lang_enter_output_section_statement(name, addr, normal_section, align, nullptr, nullptr, 0);
    // No mapping step runs here, so the output section is made by hand. A test that enters the
    // same name again clears the section list of out first.
    os->xof_section = xof_make_section_with_flags(out, name, flags);
    return os;
  }
  void leave(const char *region = "*default*", const char *lma_region = nullptr) {
    lang_leave_output_section_statement(nullptr, region, nullptr, lma_region);
  }
  // All inputs belong to the one object in, and repeated names give separate sections. The
  // alignment is a power of two, so 3 means 8 bytes.
  asection *input(const char *name, xof_size_type size, unsigned int align = 0,
                  flagword flags = DATA) {
    asection *s = xof_make_section_anyway_with_flags(in, name, flags);
    s->size = size;
    s->alignment_power = align;
    auto *is = reinterpret_cast<lang_input_section_type *>(
        new_statement(lang_input_section_enum, sizeof(lang_input_section_type), stat_ptr));
    is->section = s;
    return s;
  }
  void assign_dot(etree_type *value) { lang_add_assignment(exp_assop('=', ".", value)); }
  etree_type *dot() { return exp_nameop(NAME, "."); }
  // A region starts empty, with current at its origin. In attrs the letters before '!' are wanted
  // and those after it are unwanted: "w!x" sets w, then x inverted.
  lang_memory_region_type *region(const char *name, xof_vma origin, xof_size_type length,
                                  const char *attrs = nullptr) {
    lang_memory_region_type *r = lang_memory_region_lookup(name, true);
    r->origin = r->current = origin;
    r->length = length;
    if (attrs != nullptr) {
      std::string a = attrs;
      size_t bang = a.find('!');
      // With "!rx" nothing precedes the mark, so no wanted letters are set. With no mark, bang is
      // npos and the substring is the whole text.
      if (bang != 0)
        lang_set_flags(r, a.substr(0, bang).c_str(), 0);
      if (bang != std::string::npos)
        lang_set_flags(r, a.substr(bang + 1).c_str(), 1);
    }
    return r;
  }
  // Counts the given list only, not the children of statements in it.
  int count_pads(lang_statement_list_type &list) {
    int n = 0;
    for (lang_statement_union *s = list.head; s != nullptr; s = s->header.next)
      n += s->header.type == lang_padding_statement_enum;
    return n;
  }
  std::string size_with_stderr(bool check_regions = true) {
    testing::internal::CaptureStderr();
    lang_size_sections(nullptr, check_regions);
    return testing::internal::GetCapturedStderr();
  }

  xof *out = nullptr;
  xof *in = nullptr;
};

TEST_F(Size, AlignedAddressExpressionMovesTheStartWithAWarning) {
  // 0x1001 rounded up to a multiple of 16 is 0x1010, hence the 15 bytes in the warning. With no
  // load region given, the load address follows.
  lang_output_section_statement_type *os = enter(".text", exp_intop(0x1001), CODE, exp_intop(16));
  input(".text", 4);
  leave();
  EXPECT_EQ(size_with_stderr(), "kn: warning: changing start of section .text by 15 bytes\n");
  EXPECT_EQ(os->xof_section->vma, 0x1010u);
  EXPECT_EQ(os->xof_section->lma, 0x1010u);
}

// The first input ends at 3 and the second needs a multiple of 8, so a pad of 5 bytes goes in at
// offset 3; 8 + 4 gives the size 12.
TEST_F(Size, InputAlignmentInsertsAPadWithTheSectionFill) {
  lang_output_section_statement_type *os = enter(".data", exp_intop(0x1000), DATA);
  input(".data", 3);
  asection *second = input(".data", 4, 3);
  leave();
  // Static because the tree goes on pointing at it after the test body ends, until the next reset.
  static fill_type fill = {1, {0x90}};
  os->fill = &fill;
  EXPECT_EQ(size_with_stderr(), "");
  EXPECT_EQ(second->output_offset, 8u);
  EXPECT_EQ(os->xof_section->size, 12u);
  lang_statement_union *pad = os->children.head->header.next;
  ASSERT_EQ(pad->header.type, lang_padding_statement_enum);
  EXPECT_EQ(pad->padding_statement.order.size, 5u);
  EXPECT_EQ(pad->padding_statement.order.offset, 3u);
  // Compares addresses: the pad refers to the section's fill bytes and holds no copy of them.
  EXPECT_EQ(pad->padding_statement.order.u.data.contents, fill.data);
  EXPECT_EQ(pad->padding_statement.order.data_size, 1u);

  // Another pass reuses the pad instead of adding one.
  lang_reset_memory_regions();
  EXPECT_EQ(size_with_stderr(), "");
  EXPECT_EQ(count_pads(os->children), 1);
  EXPECT_EQ(pad->padding_statement.order.size, 5u);
  EXPECT_EQ(os->xof_section->size, 12u);
}

TEST_F(Size, MovingDotInsideASectionPadsAfterTheAssignment) {
  // SECT_ALLOCATE is left out so that the last check of the first pass can show that sizing added
  // it.
  lang_output_section_statement_type *os = enter(".bss", exp_intop(0x2000), SECT_CONTENTS_PRESENT);
  input(".bss", 2);
  // Dot is 2 after the first input and becomes 0x12, so the pad takes 0x10 bytes, and the last
  // input brings the size to 0x14.
  assign_dot(exp_binop('+', dot(), exp_intop(0x10)));
  input(".bss", 2);
  leave();
  lang_size_sections(nullptr, true);
  EXPECT_EQ(os->xof_section->size, 0x14u);
  // The list runs input, assignment, pad, input. The pad follows the assignment, whose own
  // expression reads dot before the move.
  lang_statement_union *pad = os->children.head->header.next->header.next;
  ASSERT_EQ(pad->header.type, lang_padding_statement_enum);
  EXPECT_EQ(pad->padding_statement.order.size, 0x10u);
  EXPECT_NE(os->xof_section->flags & SECT_ALLOCATE, 0u);

  lang_reset_memory_regions();
  lang_size_sections(nullptr, true);
  // The pad of the first pass is used again; a second one would count the gap twice.
  EXPECT_EQ(count_pads(os->children), 1);
  EXPECT_EQ(os->xof_section->size, 0x14u);
}

// .tbss is 0x40 bytes long but has no contents, so .next, which has no address of its own, starts
// at 0x3000 and not at 0x3040.
TEST_F(Size, TbssTakesNoAddressSpace) {
  enter(".tbss", exp_intop(0x3000), SECT_ALLOCATE | SECT_TLS_DATA);
  input(".tbss", 0x40, 0, SECT_ALLOCATE | SECT_TLS_DATA);
  leave();
  lang_output_section_statement_type *next = enter(".next", nullptr, DATA);
  input(".next", 8);
  leave();
  lang_size_sections(nullptr, true);
  EXPECT_EQ(next->xof_section->vma, 0x3000u);
}

TEST_F(Size, BlockValueRoundsTheSize) {
  for (unsigned int block : {1u, 128u}) {
    knlang_reset_for_test();
    lang_output_section_statement_type *os = enter(".blk", exp_intop(0x1000), DATA);
    input(".blk", 0x13);
    leave();
    os->block_value = block;
    lang_size_sections(nullptr, true);
    // 0x13 is already a multiple of 1 and stays; rounded up to a multiple of 128 it becomes 0x80.
    EXPECT_EQ(os->xof_section->size, block == 1 ? 0x13u : 0x80u);
    xof_section_list_clear(out);
  }
}

TEST_F(Size, RegionsAreChosenByAttributes) {
  // Declared first and with unwanted letters only. No section may land in it, so having nothing to
  // match must not count as a match.
  region("neg", 0x9000, 0x1000, "!rx");
  region("rom", 0, 0x1000, "rx");
  region("ram", 0x2000, 0x1000, "w!x");
  lang_output_section_statement_type *text = enter(".text", nullptr, CODE);
  input(".text", 0x10);
  leave();
  lang_output_section_statement_type *data = enter(".data", nullptr, DATA);
  input(".data", 0x10);
  leave();
  // Comes after .data in the tree but returns to rom, where .text has used 0x10 bytes. Each region
  // keeps its own position, hence the address 0x10.
  lang_output_section_statement_type *rodata =
      enter(".rodata", nullptr, SECT_ALLOCATE | SECT_LOADABLE | SECT_NOT_WRITABLE);
  input(".rodata", 0x10);
  leave();
  EXPECT_EQ(size_with_stderr(), "");
  EXPECT_STREQ(text->region->name_list.name, "rom");
  EXPECT_STREQ(data->region->name_list.name, "ram");
  EXPECT_STREQ(rodata->region->name_list.name, "rom");
  EXPECT_EQ(text->xof_section->vma, 0u);
  EXPECT_EQ(data->xof_section->vma, 0x2000u);
  EXPECT_EQ(rodata->xof_section->vma, 0x10u);
}

// .data runs in ram at 0x2000 but loads from rom, behind the 0x10 bytes of .text. Its 0x20 bytes
// move rom's position on to 0x30, so load addresses use up region space too.
TEST_F(Size, LoadRegionSetsTheLoadAddress) {
  region("rom", 0, 0x1000);
  region("ram", 0x2000, 0x1000);
  lang_output_section_statement_type *text = enter(".text", nullptr, CODE);
  input(".text", 0x10);
  leave("rom");
  lang_output_section_statement_type *data = enter(".data", nullptr, DATA);
  input(".data", 0x20);
  leave("ram", "rom");
  EXPECT_EQ(size_with_stderr(), "");
  EXPECT_EQ(text->xof_section->lma, 0u);
  EXPECT_EQ(data->xof_section->vma, 0x2000u);
  EXPECT_EQ(data->xof_section->lma, 0x10u);
  EXPECT_EQ(data->lma_region->current, 0x30u);
}

struct FitCase {
  // Used for both .text and .more, so the two regions overflow by the same amount.
  xof_size_type size;
  // What the first sizing pass prints; report below is what lang_report_region_overflows() prints
  // afterwards.
  std::string messages;
  std::string report;
};

// Each region holds 0x100 bytes: a size of 0x101 is 1 too many, and 0x100000101 is 0x100000001, or
// 4294967297, too many. The last case shows that the excess is not cut to 32 bits.
TEST_F(Size, RegionOverflowIsReportedOnceWithTheFullExcess) {
  const FitCase cases[] = {
      {0x100, "", ""},
      {0x101,
       "kn: a.out section `.text' will not fit in region `rom'\n"
       "kn: a.out section `.more' will not fit in region `ram'\n",
       "kn: region `rom' overflowed by 1 bytes\nkn: region `ram' overflowed by 1 bytes\n"},
      {0x100000101,
       "kn: a.out section `.text' will not fit in region `rom'\n"
       "kn: a.out section `.more' will not fit in region `ram'\n",
       "kn: region `rom' overflowed by 4294967297 bytes\n"
       "kn: region `ram' overflowed by 4294967297 bytes\n"},
  };
  for (const FitCase &c : cases) {
    knlang_reset_for_test();
    xof_section_list_clear(out);
    region("rom", 0x1000, 0x100);
    region("ram", 0x8000, 0x100);
    enter(".text", nullptr, CODE);
    input(".text", c.size);
    leave("rom");
    // An empty section placed in rom after it has overflowed. It must not bring a second message
    // for that region.
    enter(".text2", nullptr, CODE);
    input(".text2", 0);
    leave("rom");
    enter(".more", nullptr, DATA);
    input(".more", c.size);
    leave("ram");
    EXPECT_EQ(size_with_stderr(), c.messages) << c.size;
    // A second pass stays silent: the message is once per region for the link.
    lang_reset_memory_regions();
    EXPECT_EQ(size_with_stderr(), "");
    testing::internal::CaptureStderr();
    lang_report_region_overflows();
    // The excess is still known after the silent second pass: silence covers the message, not the
    // record.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report) << c.size;
  }
}

TEST_F(Size, DefaultRegionBesideDeclaredOnesWarnsUnderNoCheckSections) {
  // Its attribute x does not fit .data, which therefore falls to the default region although
  // another one is declared. With checking off that is a warning; the death test at the end sets 1
  // and gets a fatal error.
  region("rom", 0, 0x1000, "x");
  command_line.check_section_addresses = 0;
  enter(".data", nullptr, DATA);
  input(".data", 4);
  leave();
  EXPECT_EQ(size_with_stderr(),
            "kn: warning: no memory region specified for loadable section `.data'\n");
}

// . = 0x401234; DATA_SEGMENT_ALIGN; .data.rel.ro; RELRO_END; .data; DATA_SEGMENT_END
struct DatasegCase {
  // Copied to link_info before sizing; the two sizes are those of .data.rel.ro and .data.
  bool relro;
  xof_size_type relro_size, data_size;
  // Expected results: where .data.rel.ro starts, and the range left in link_info, which stays 0
  // without relro.
  xof_vma relro_vma, relro_start, relro_end;
};

// The first pass puts .data.rel.ro at 0x601234, ending at 0x601f00. With relro, everything moves
// up by 0x100 so that this end falls on 0x602000. Without it, 0x100 bytes of data end exactly at
// 0x602000 and nothing is gained by moving. With 0x200 bytes the segment would end at 0x602100 and
// touch two pages, though its 0xecc bytes fit in one, so it starts at 0x602000 instead.
TEST_F(Size, DataSegmentPasses) {
  const DatasegCase cases[] = {
      {false, 0xccc, 0x100, 0x601234, 0, 0},              // first pass only
      {true, 0xccc, 0x100, 0x601334, 0x601334, 0x602000}, // RELRO end moved onto a page
      {false, 0xccc, 0x200, 0x602000, 0, 0},              // a page saved
  };
  for (const DatasegCase &c : cases) {
    knlang_reset_for_test();
    xof_section_list_clear(out);
    // The segment's base and end are kept here between passes; those of the previous case would
    // otherwise steer this one.
    expld.dataseg = {};
    expld.phase = lang_first_phase_enum; // as while scripts are parsed: nothing folds yet
    link_info.relro = c.relro;
    link_info.relro_start = link_info.relro_end = 0;
    assign_dot(exp_intop(0x401234));
    // 0x401234 goes up to the next multiple of 0x200000, which is 0x600000, and keeps its offset
    // of 0x1234 within that size: 0x601234.
    assign_dot(exp_binop(DATA_SEGMENT_ALIGN, exp_intop(0x200000), exp_intop(0x1000)));
    lang_output_section_statement_type *ro = enter(".data.rel.ro", nullptr, DATA);
    input(".data.rel.ro", c.relro_size);
    leave();
    assign_dot(exp_binop(DATA_SEGMENT_RELRO_END, dot(), exp_intop(0)));
    enter(".data", nullptr, DATA);
    input(".data", c.data_size);
    leave();
    assign_dot(exp_unop(DATA_SEGMENT_END, dot()));
    EXPECT_EQ(size_with_stderr(), "");
    EXPECT_EQ(ro->xof_section->vma, c.relro_vma) << c.relro << " " << c.data_size;
    EXPECT_EQ(link_info.relro_start, c.relro_start);
    EXPECT_EQ(link_info.relro_end, c.relro_end);
    EXPECT_EQ(expld.phase, lang_final_phase_enum);
  }
}

TEST_F(Size, StripRemovesEmptyOutputSections) {
  lang_output_section_statement_type *empty = enter(".empty", nullptr, DATA);
  leave();
  lang_output_section_statement_type *kept = enter(".kept", nullptr, DATA);
  lang_add_assignment(exp_assop('=', "sym", dot()));
  leave();
  lang_output_section_statement_type *full = enter(".full", nullptr, DATA);
  input(".full", 4);
  leave();
  unsigned int count = out->section_count;
  strip_excluded_output_sections();
  EXPECT_TRUE(empty->ignored);
  EXPECT_NE(empty->xof_section->flags & SECT_DROP_FROM_OUTPUT, 0u);
  // Both .empty and .kept lose their output sections. Only .full, which has an input with
  // contents, stays on the list.
  EXPECT_EQ(out->section_count, count - 2);
  // The statement has to survive even without its section, since the assignment in it must still
  // be evaluated.
  EXPECT_FALSE(kept->ignored); // a symbol defined in it keeps the statement
  EXPECT_EQ(out->sections, full->xof_section);
  EXPECT_EQ(out->sections->next, nullptr);
  EXPECT_TRUE(stripped_excluded_sections);
  // A global that SetUp does not touch, so the test puts it back itself.
  stripped_excluded_sections = false;
}

TEST_F(Size, FinalAssignmentsSeeTheLaidOutAddresses) {
  enter(".text", exp_intop(0x400000), CODE);
  input(".text", 0x20);
  lang_add_assignment(exp_assop('=', "end_of_text", dot()));
  leave();
  lang_size_sections(nullptr, true);
  lang_do_assignments();
  // The first false asks not to create the symbol, so a null result means that the assignment
  // never defined it.
  xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, "end_of_text", false, false, false);
  ASSERT_NE(h, nullptr);
  // The symbol's value is relative to its section, so the section's address is added: 0x400000 +
  // 0x20.
  EXPECT_EQ(h->u.def.value + h->u.def.section->vma, 0x400020u);
}

// The final assignments pass over what follows a section's last assignment; the
// wild statements before it still move the counter it reads.
TEST_F(Size, AnAssignmentAfterWildStatementsSeesTheirSections) {
  auto wild_of = [this](std::initializer_list<xof_size_type> sizes) {
    lang_add_wild(nullptr, nullptr, false);
    // The new wild statement is reached through the list's tail, which points at the next field in
    // the header of the last statement. Taking off that field's offset gives the start of the
    // statement.
    auto *w = reinterpret_cast<lang_wild_statement_type *>(
        reinterpret_cast<char *>(stat_ptr->tail) - offsetof(lang_statement_header_type, next));
    push_stat_ptr(&w->children);
    for (xof_size_type size : sizes)
      input(".data", size);
    pop_stat_ptr();
  };
  enter(".data", exp_intop(0x1000), DATA);
  wild_of({0x10, 0x8});
  wild_of({0x4});
  lang_add_assignment(exp_assop('=', "after_wilds", dot()));
  wild_of({0x20});
  leave();
  lang_size_sections(nullptr, true);
  lang_do_assignments();
  xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, "after_wilds", false, false, false);
  ASSERT_NE(h, nullptr);
  // The two wild statements before the assignment hold 0x10 + 0x8 + 0x4 = 0x1c bytes. The 0x20
  // bytes after it count towards the section's size, 0x3c, but not towards the symbol.
  EXPECT_EQ(h->u.def.value + h->u.def.section->vma, 0x101cu);
  EXPECT_EQ(out->sections->size, 0x3cu);
}

// No sizing is needed, because leave() has already tied each statement to its region. Two sections
// of rom may share a segment, while going from rom to ram forces a new one.
TEST_F(Size, SegmentsSplitBetweenRegions) {
  region("rom", 0, 0x1000);
  region("ram", 0x2000, 0x1000);
  lang_output_section_statement_type *a = enter(".a", nullptr, CODE);
  leave("rom");
  lang_output_section_statement_type *b = enter(".b", nullptr, CODE);
  leave("rom");
  lang_output_section_statement_type *c = enter(".c", nullptr, DATA);
  leave("ram");
  asection *as = a->xof_section, *bs = b->xof_section, *cs = c->xof_section;
  EXPECT_FALSE(knlang_override_segment_assignment(&link_info, out, bs, as, false));
  EXPECT_TRUE(knlang_override_segment_assignment(&link_info, out, cs, bs, false));
  // The last argument says that a new segment is already wanted; that answer stands even though
  // both sections lie in rom.
  EXPECT_TRUE(knlang_override_segment_assignment(&link_info, out, bs, as, true));
  // Without a current section there is nothing to compare, and the answer is false.
  EXPECT_FALSE(knlang_override_segment_assignment(&link_info, out, nullptr, as, false));
}

} // namespace

namespace {

// Changes only the flavour, for the test of program headers, which are recorded in ELF data.
xof_target elf_like_vec = [] {
  xof_target t = xoftest::test_vec;
  t.flavour = xof_target_elf_flavour;
  return t;
}();

// Keeps the order of the names by appending through tail. The nodes come from the tree's obstack
// and need no freeing.
lang_output_section_phdr_list *phdr_names(std::initializer_list<const char *> names) {
  lang_output_section_phdr_list *list = nullptr;
  lang_output_section_phdr_list **tail = &list;
  for (const char *n : names) {
    auto *p = static_cast<lang_output_section_phdr_list *>(stat_alloc(sizeof *list));
    *p = {nullptr, n, false};
    *tail = p;
    tail = &p->next;
  }
  return list;
}

// Gives one line per segment: the type, an F if the file header is included, then the section
// names in order.
std::string segments_of(xof *out) {
  std::string text;
  for (elf_segment_map *m = elf_tdata(out)->segment_map; m != nullptr; m = m->next) {
    text += std::to_string(m->p_type) + (m->includes_filehdr ? " F" : "") + ":";
    for (unsigned int i = 0; i < m->count; i++)
      text += std::string(" ") + m->sections[i]->name;
    text += "\n";
  }
  return text;
}

// A section without phdrs of its own takes over those of the section before it. So .text and
// .rodata follow .interp into text, though not into the type 3 segment, and .bss follows .data.
// NONE puts .comment nowhere, and .after inherits that.
TEST_F(Size, ProgramHeadersTakeTheirSectionsWithInheritance) {
  out->xvec = &elf_like_vec;
  // The object was not opened as ELF, so the data that holds the segment map has to be supplied,
  // zeroed, by hand.
  out->tdata = xof_zalloc(out, sizeof(elf_obj_tdata));
  lang_new_phdr("text", exp_intop(1), true, true, nullptr, nullptr);
  lang_new_phdr("data", exp_intop(1), false, false, nullptr, nullptr);
  lang_new_phdr("interp", exp_intop(3), false, false, nullptr, nullptr);
  struct {
    const char *name;
    std::initializer_list<const char *> phdrs;
  } sections[] = {
      {".interp", {"interp", "text"}},
      {".text", {}},
      {".rodata", {}},
      {".data", {"data"}},
      {".bss", {}},
      {".comment", {"NONE"}},
      {".after", {}},
      {".x", {"nope"}},
  };
  for (const auto &s : sections) {
    lang_output_section_statement_type *os = enter(s.name, nullptr, DATA);
    leave();
    os->phdrs = s.phdrs.size() != 0 ? phdr_names(s.phdrs) : nullptr;
  }
  testing::internal::CaptureStderr();
  lang_record_phdrs();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kn: section `.x' assigned to non-existent phdr `nope'\n");
  EXPECT_EQ(segments_of(out), "1 F: .interp .text .rodata\n"
                              "1: .data .bss\n"
                              "3: .interp\n");
  // These entries are on the heap and knlang_reset_for_test() does not free them. SetUp only
  // clears the pointer, so they have to be freed here.
  while (lang_phdr *p = lang_phdr_list) {
    lang_phdr_list = p->next;
    free(p);
  }
}

} // namespace

namespace {

// relro survives only if a section between the markers has a size and loadable contents. The
// .before and .after inputs would meet that condition, so a search that strayed past a marker
// would wrongly keep relro in the last three cases.
TEST_F(Size, RelroSearchLooksBetweenTheMarkers) {
  struct {
    xof_size_type size;
    flagword flags;
    bool relro;
  } cases[] = {
      {8, DATA, true},
      {0, DATA, false},
      {8, SECT_ALLOCATE | SECT_TLS_DATA, false}, // .tbss-like
      {8, DATA | SECT_NOLOAD, false},
  };
  for (const auto &c : cases) {
    knlang_reset_for_test();
    xof_section_list_clear(out);
    xof_section_list_clear(in);
    auto *f =
        static_cast<lang_input_statement_type *>(stat_alloc(sizeof(lang_input_statement_type)));
    *f = {};
    f->header.type = lang_input_statement_enum;
    f->filename = "in.o";
    f->the_xof = in;
    // The wildcards below hold only patterns, and no mapping has filled in their children, so the
    // input file must be on file_chain to be found.
    lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(f), &f->next);
    asection *before = xof_make_section_with_flags(in, ".before", DATA);
    before->size = 8;
    asection *ro = xof_make_section_with_flags(in, ".data.rel.ro", c.flags);
    ro->size = c.size;
    asection *after = xof_make_section_with_flags(in, ".after", DATA);
    after->size = 8;

    auto wild = [](const char *name) {
      auto *w = static_cast<wildcard_list *>(stat_alloc(sizeof(wildcard_list)));
      w->spec = {name, nullptr, none};
      w->next = nullptr;
      wildcard_spec file = {"*", nullptr, none};
      lang_add_wild(&file, w, false);
    };
    lang_output_section_statement_type *os = enter(".before", nullptr, DATA);
    wild(".before");
    leave();
    // The plain expression 0 serves as a marker: only the statement's place in the list matters,
    // between .before and .data.rel.ro.
    auto *start = reinterpret_cast<lang_statement_union *>(lang_add_assignment(exp_intop(0)));
    enter(".data.rel.ro", nullptr, DATA);
    wild(".data.rel.ro");
    leave();
    auto *end = reinterpret_cast<lang_statement_union *>(lang_add_assignment(exp_intop(0)));
    enter(".after", nullptr, DATA);
    wild(".after");
    leave();
    // Mapping would normally set this. One output section does for all three, because the markers
    // and not the output sections bound the search.
    for (asection *s : {before, ro, after})
      s->output_section = os->xof_section;
    expld.dataseg.relro_start_stat = start;
    expld.dataseg.relro_end_stat = end;
    link_info.relro = true;
    lang_find_relro_sections();
    EXPECT_EQ(static_cast<bool>(link_info.relro), c.relro) << c.size << " " << c.flags;
  }
}

} // namespace

namespace {

// The region covers 0x1000 to 0x1100, and the message gives the section's end, 0x4000 + 4. Unlike
// the overflow message, it comes back in the second pass.
TEST_F(Size, AnAddressOutsideItsRegionIsReportedEveryPass) {
  region("rom", 0x1000, 0x100);
  enter(".text", exp_intop(0x4000), CODE);
  input(".text", 4);
  leave("rom");
  const char *line = "kn: address 0x4004 of a.out section `.text' is not within region `rom'\n";
  EXPECT_EQ(size_with_stderr(), line);
  lang_reset_memory_regions();
  EXPECT_EQ(size_with_stderr(), line);
}

int relax_calls = 0;
// Asks for another round on the first and second calls and not from the third on. The count is
// global, so a test sets it to 0 before relaxing.
xof_boolean relax_twice(xof *, asection *, xof_link_info *, xof_boolean *again) {
  *again = ++relax_calls < 3;
  return true;
}

xof_target relaxing_vec = [] {
  xof_target t = xoftest::test_vec;
  t._xof_relax_section = relax_twice;
  return t;
}();

TEST_F(Size, RelaxationRepeatsUntilNothingChanges) {
  // The relax hook is taken from the input object's vector, so in is changed and out keeps its
  // own.
  in->xvec = &relaxing_vec;
  enter(".text", exp_intop(0x1000), CODE);
  input(".text", 4);
  leave();
  command_line.disable_target_specific_optimizations = 0;
  link_info.relax_pass = 2;
  relax_calls = 0;
  lang_relax_sections(false);
  // Pass 0 relaxes three times (the third reports no change), pass 1 once.
  EXPECT_EQ(relax_calls, 4);
  EXPECT_EQ(link_info.relax_pass, 2);
  EXPECT_EQ(link_info.relax_trip, 0);
  EXPECT_EQ(expld.phase, lang_final_phase_enum);

  // Without --relax only the last layout runs, and only when asked.
  command_line.disable_target_specific_optimizations = 1;
  relax_calls = 0;
  lang_relax_sections(true);
  EXPECT_EQ(relax_calls, 0);
}

} // namespace

namespace {

using SizeDeathTest = Size;

// In the threadsafe style each death statement runs in a child process that starts the test
// afresh, so the exit and what sizing changed do not reach the parent.
TEST_F(SizeDeathTest, FatalLayouts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    region("rom", 0, 0x1000, "x");
    command_line.check_section_addresses = 1;
    enter(".data", nullptr, DATA);
    input(".data", 4);
    leave();
    EXPECT_EXIT(lang_size_sections(nullptr, true), testing::ExitedWithCode(1),
                "kn: error: no memory region specified for loadable section `.data'");
  }
  {
    // The parent still holds the tree of the first block. Without the reset its .data would be
    // sized again, ahead of the .text that this block is about.
    knlang_reset_for_test();
    xof_section_list_clear(out);
    // The symbol is defined nowhere, so the address cannot be worked out, and sizing cannot go on
    // without one.
    enter(".text", exp_nameop(NAME, "not_yet_defined"), CODE);
    leave();
    EXPECT_EXIT(lang_size_sections(nullptr, true), testing::ExitedWithCode(1),
                "non constant or forward reference address expression for section .text");
  }
}

} // namespace
