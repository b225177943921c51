// Output sections and the driver's own steps: flags merged from the inputs,
// orphans, .startof./.sizeof. symbols, the entry address and the output target.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "kn/knlang-insert.h"
#include "tests/kn/knlang_layout_fixture.h"
#include "xof/targets.h"

namespace {

class Driver : public LayoutTest {
protected:
  // The output is opened first, since most tests add input sections to it straight away. The input
  // gets its target vector before its format is set, because setting the format works through the
  // vector.
  void SetUp() override {
    LayoutTest::SetUp();
    open_output();
    input = _xof_new_xof();
    input->xvec = &binary_vec;
    input->filename = "in.o";
    ASSERT_TRUE(xof_set_format(input, xof_object));
  }
  // The input made here is deleted before the base class takes down the rest of the link.
  void TearDown() override {
    _xof_delete_xof(input);
    LayoutTest::TearDown();
  }

  // Makes a new section even if the name is taken, so a test can have two inputs called .x. The
  // section has no output section until lang_add_section or the orphan pass gives it one.
  asection *in(const char *name, flagword flags, unsigned int entsize = 0, unsigned int align = 0) {
    asection *s = xof_make_section_anyway_with_flags(input, name, flags);
    EXPECT_TRUE(xof_section_set_entsize(s, entsize));
    s->alignment_power = align;
    return s;
  }

  // An input statement for `input` on the file chain.
  lang_input_statement_type *file() {
    auto *f =
        static_cast<lang_input_statement_type *>(stat_alloc(sizeof(lang_input_statement_type)));
    *f = {};
    f->header.type = lang_input_statement_enum;
    f->filename = f->local_sym_name = "in.o";
    f->the_xof = input;
    // lang_place_orphans walks this chain. Tests that hand their sections to lang_add_section
    // directly do not need the statement.
    lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(f), &f->next);
    return f;
  }

  // Looks the statement up by name and creates it if it is not there. It has no real section yet;
  // xof_section stays null until an input is added.
  lang_output_section_statement_type *os(const char *name, section_type type = normal_section) {
    lang_output_section_statement_type *s = lang_output_section_statement_lookup(name, 0, true);
    s->sectype = type;
    return s;
  }

  xof *input = nullptr;
};

constexpr flagword RO_DATA =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA | SECT_NOT_WRITABLE;
constexpr flagword RW_DATA =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA;
constexpr flagword STRINGS = RO_DATA | SECT_MERGEABLE | SECT_STRING_ENTRIES;

// Covers both orders, since the first input sets the flags of a new output section and later ones
// are merged into them.
TEST_F(Driver, WritableAsSoonAsOneInputIs) {
  lang_output_section_statement_type *a = os(".a");
  lang_add_section(&a->children, in(".ro", RO_DATA), a);
  EXPECT_TRUE(a->xof_section->flags & SECT_NOT_WRITABLE);
  // A single writable input is enough to clear the read-only flag that .ro brought.
  lang_add_section(&a->children, in(".rw", RW_DATA), a);
  EXPECT_FALSE(a->xof_section->flags & SECT_NOT_WRITABLE);

  // Read-only inputs after a writable first one leave it writable.
  lang_output_section_statement_type *b = os(".b");
  lang_add_section(&b->children, in(".rw", RW_DATA), b);
  lang_add_section(&b->children, in(".ro", RO_DATA), b);
  EXPECT_FALSE(b->xof_section->flags & SECT_NOT_WRITABLE);
}

// Two string inputs with entry size 1 keep the output mergeable, and its alignment is the larger
// of the two: powers 0 and 3 give 3. With entry sizes 1 and 4 there is no common size to merge by,
// so both flags are dropped.
TEST_F(Driver, MergeableInputsOfOtherEntrySizesMakeAPlainSection) {
  lang_output_section_statement_type *same = os(".same");
  lang_add_section(&same->children, in(".s1", STRINGS, 1), same);
  lang_add_section(&same->children, in(".s2", STRINGS, 1, 3), same);
  EXPECT_EQ(same->xof_section->flags & (SECT_MERGEABLE | SECT_STRING_ENTRIES),
            SECT_MERGEABLE | SECT_STRING_ENTRIES);
  EXPECT_EQ(xof_section_entsize(same->xof_section), 1u);
  EXPECT_EQ(same->xof_section->alignment_power, 3u);

  lang_output_section_statement_type *mixed = os(".mixed");
  lang_add_section(&mixed->children, in(".s1", STRINGS, 1), mixed);
  lang_add_section(&mixed->children, in(".s4", STRINGS, 4), mixed);
  EXPECT_EQ(mixed->xof_section->flags & (SECT_MERGEABLE | SECT_STRING_ENTRIES), 0u);
}

// The input itself is ordinary loadable data; it is the type of the output section that removes
// the load flag and adds the no-load one.
TEST_F(Driver, NoloadSectionsKeepAllocationButNotLoading) {
  lang_output_section_statement_type *s = os(".noinit", noload_section);
  asection *data = in(".data", RW_DATA);
  lang_add_section(&s->children, data, s);
  flagword f = s->xof_section->flags;
  EXPECT_TRUE(f & SECT_ALLOCATE);
  EXPECT_TRUE(f & SECT_CONTENTS_PRESENT);
  EXPECT_FALSE(f & SECT_LOADABLE);
  EXPECT_TRUE(f & SECT_NOLOAD);
  EXPECT_EQ(data->output_section, s->xof_section);
  // The input joined the output section's chain and the statement list.
  ASSERT_NE(s->xof_section->map_head.s, nullptr);
  EXPECT_EQ(s->xof_section->map_head.s->input_section.section, data);
  EXPECT_EQ(s->children.head, s->xof_section->map_head.s);
}

// Two ways to be dropped: a debug section under --strip-debug, and any input of /DISCARD/. In the
// first case no output section is created and no statement is added, which the null checks show.
TEST_F(Driver, DiscardedInputsGoToTheAbsoluteSection) {
  link_info.strip = strip_debugger;
  lang_output_section_statement_type *s = os(".debug");
  asection *debug = in(".debug_info", SECT_DEBUG_INFO | SECT_CONTENTS_PRESENT);
  lang_add_section(&s->children, debug, s);
  EXPECT_EQ(debug->output_section, xof_abs_section_ptr);
  EXPECT_EQ(s->xof_section, nullptr);
  EXPECT_EQ(s->children.head, nullptr);

  lang_output_section_statement_type *discard = os("/DISCARD/");
  // Plain read-only data, so the strip setting above cannot be what drops it.
  asection *dropped = in(".comment", RO_DATA);
  lang_add_section(&discard->children, dropped, discard);
  EXPECT_EQ(dropped->output_section, xof_abs_section_ptr);
}

// The group flags matter only to a later link, so a final link clears them from the output.
TEST_F(Driver, ComdatReachesTheOutputOnlyInARelocatableLink) {
  for (bool relocatable : {false, true}) {
    link_info.relocatable = relocatable;
    // Each round has an output section of its own, or the flags merged in the first round would
    // show up in the second.
    lang_output_section_statement_type *s = os(relocatable ? ".r" : ".final");
    lang_add_section(&s->children, in(".text.f", RO_DATA | SECT_COMDAT | SECT_DUP_SAME_SIZE), s);
    EXPECT_EQ((s->xof_section->flags & (SECT_COMDAT | SECT_DUP_MASK)) != 0, relocatable);
  }
}

TEST_F(Driver, DiscardIsNeverARealSection) {
  // The error ends the process, so the statement runs in a child and the test program goes on.
  EXPECT_EXIT(init_os(os("/DISCARD/"), 0), testing::ExitedWithCode(1),
              "kn: Illegal use of `/DISCARD/' section");
}

TEST_F(Driver, OrphansGetSectionsOfTheirOwnName) {
  file();
  asection *text = in(".text", RO_DATA);
  // A section with no flags at all still gets an output section of its name.
  asection *note = in(".note.GNU-stack", 0);
  // Flagged for dropping, it goes to the absolute section and no .gnu.lto is made for it.
  asection *dropped = in(".gnu.lto", RW_DATA | SECT_DROP_FROM_OUTPUT);
  // Commons are the exception to the naming rule: they end up in .bss.
  asection *common = in("COMMON", SECT_ALLOCATE | SECT_HOLDS_COMMONS);
  lang_place_orphans();
  ASSERT_NE(text->output_section, nullptr);
  EXPECT_STREQ(text->output_section->name, ".text");
  ASSERT_NE(note->output_section, nullptr);
  EXPECT_STREQ(note->output_section->name, ".note.GNU-stack");
  EXPECT_EQ(dropped->output_section, xof_abs_section_ptr);
  ASSERT_NE(common->output_section, nullptr);
  EXPECT_STREQ(common->output_section->name, ".bss");
}

TEST_F(Driver, ARelocatableLinkLeavesOrphanCommonsUnplaced) {
  link_info.relocatable = true;
  file();
  asection *common = in("COMMON", SECT_ALLOCATE | SECT_HOLDS_COMMONS);
  lang_place_orphans();
  EXPECT_EQ(common->output_section, nullptr);
  // The first pass left the section without an output, so a second pass can still place it once
  // common definitions are forced.
  command_line.force_common_definition = true;
  lang_place_orphans();
  EXPECT_NE(common->output_section, nullptr);
}

// Without the option, orphans of one name would share a section; here two inputs called .x must
// end up apart.
TEST_F(Driver, UniqueOrphansEachGetANewSection) {
  config.unique_orphan_sections = true;
  file();
  asection *first = in(".x", RW_DATA);
  asection *second = in(".x", RW_DATA);
  lang_place_orphans();
  ASSERT_NE(first->output_section, nullptr);
  ASSERT_NE(second->output_section, nullptr);
  EXPECT_NE(first->output_section, second->output_section);
}

TEST_F(Driver, StartofAndSizeofSymbolsTakeTheSection) {
  asection *data = xof_make_section_with_flags(link_info.output_xof, ".data", RW_DATA);
  data->vma = 0x4000;
  data->size = 0x30;
  // The section name follows the prefix together with its own dot, hence the two dots in a row.
  // There is no .bss in the output, so the third symbol has nothing to refer to and stays
  // undefined.
  for (const char *name : {".startof..data", ".sizeof..data", ".startof..bss"})
    insert_undefined(name);
  lang_define_startof_sizeof();

  auto look = [](const char *name) {
    return xof_link_hash_lookup(link_info.hash, name, false, false, true);
  };
  EXPECT_EQ(look(".startof..data")->type, xof_link_hash_defined);
  EXPECT_EQ(look(".startof..data")->u.def.value, 0x4000u);
  EXPECT_EQ(look(".sizeof..data")->u.def.value, 0x30u);
  // A size is a plain number that must not move with a section, so it is tied to the absolute
  // section.
  EXPECT_EQ(look(".sizeof..data")->u.def.section, xof_abs_section_ptr);
  EXPECT_EQ(look(".startof..bss")->type, xof_link_hash_undefined);
}

// The section exists this time, but its address is not final in a relocatable link, so the symbol
// is left for a later one.
TEST_F(Driver, StartofStaysUndefinedInARelocatableLink) {
  link_info.relocatable = true;
  xof_make_section_with_flags(link_info.output_xof, ".data", RW_DATA);
  insert_undefined(".startof..data");
  lang_define_startof_sizeof();
  EXPECT_EQ(xof_link_hash_lookup(link_info.hash, ".startof..data", false, false, true)->type,
            xof_link_hash_undefined);
}

struct EntryCase {
  const char *entry; // null: no -e or ENTRY
  bool from_cmdline;
  bool shared;
  xof_vma expected;
  const char *warning; // null: none
};

class Entry : public Driver, public testing::WithParamInterface<EntryCase> {};

// The .text section at 0x401000 is the fallback when no entry can be worked out. No symbol called
// main is ever defined here, so the rows that name it test a failed lookup.
TEST_P(Entry, FallsBackToTheTextAddress) {
  const EntryCase &c = GetParam();
  asection *text = xof_make_section_with_flags(link_info.output_xof, ".text", RO_DATA);
  text->vma = 0x401000;
  // The two flags are set as opposites, so a row describes either a shared object or an
  // executable.
  link_info.shared = c.shared;
  link_info.executable = !c.shared;
  // With no call at all the entry is truly unset, which differs from naming one that cannot be
  // found.
  if (c.entry != nullptr)
    lang_add_entry(c.entry, c.from_cmdline);
  testing::internal::CaptureStderr();
  lang_end();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(link_info.output_xof->start_address, c.expected);
  if (c.warning == nullptr)
    EXPECT_EQ(err, "");
  else
    EXPECT_EQ(err, c.warning);
}

// A name that is no symbol is tried as a number next, so 0x1234 becomes the address itself. An
// unknown main from the command line warns in an executable; given by the script of a shared
// object, it falls back without a word.
INSTANTIATE_TEST_SUITE_P(
    Cases, Entry,
    testing::Values(
        EntryCase{nullptr, false, false, 0x401000, nullptr},
        EntryCase{"0x1234", true, false, 0x1234, nullptr},
        EntryCase{"main", true, false, 0x401000,
                  "kn: warning: cannot find entry symbol main; defaulting to 0000000000401000\n"},
        EntryCase{nullptr, false, true, 0x401000, nullptr},
        EntryCase{"main", false, true, 0x401000, nullptr}));

// A symbol's value counts from its input section, so the address is the sum of three parts:
// 0x401000 for .text, 0x20 for the input's place in it and 4 for the symbol.
TEST_F(Driver, EntrySymbolGivesItsAddress) {
  asection *text = xof_make_section_with_flags(link_info.output_xof, ".text", RO_DATA);
  text->vma = 0x401000;
  asection *itext = in(".text", RO_DATA);
  itext->output_section = text;
  itext->output_offset = 0x20;
  xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, "_start", true, false, true);
  h->type = xof_link_hash_defined;
  h->u.def.section = itext;
  h->u.def.value = 4;
  lang_add_entry("_start", false);
  lang_end();
  EXPECT_EQ(link_info.output_xof->start_address, 0x401024u);
}

// No entry or undefined symbol is given, so collection would have nothing to start from and the
// link stops.
TEST_F(Driver, GcSectionsInARelocatableLinkNeedsARoot) {
  link_info.relocatable = true;
  link_info.gc_sections = true;
  EXPECT_EXIT(lang_end(), testing::ExitedWithCode(1),
              "kn: gc-sections requires either an entry or an undefined symbol");
}

struct NameCase {
  const char *first, *second;
  int expected;
};

// Names that are equal after cutting the byte-order word and ignoring case score ten per remaining
// character: elf32-mips has ten, giving 100, and elf64-x86-64 has twelve, giving 120. Otherwise
// the score is the length of the shared start, 3 for "elf". "big" and "little" both shrink to
// nothing and score 0.
TEST(NameCompare, IgnoresByteOrderWords) {
  const NameCase cases[] = {
      {"elf32-bigmips", "elf32-littlemips", 100}, // equal once "big"/"little" are cut
      {"elf64-x86-64", "elf64-x86-64", 120},
      {"ELF32-I386", "elf32-i386", 100},
      {"elf32-i386", "elf64-x86-64", 3},
      {"big", "little", 0},
      {"pe-i386", "elf32-i386", 0},
  };
  for (const NameCase &c : cases)
    EXPECT_EQ(name_compare(c.first, c.second), c.expected) << c.first << " " << c.second;
}

// Cutting until no match was left would give "end" for the first text. A text without the word
// comes back unchanged.
TEST(Strcut, RemovesTheFirstOccurrenceOnly) {
  char text[] = "bigbigend";
  EXPECT_STREQ(strcut(text, "big"), "bigend");
  char none[] = "little";
  EXPECT_STREQ(strcut(none, "big"), "little");
}

// A current target that differs from the default wins over it.
TEST_F(Driver, OutputTargetComesFromOutputFormatThenTarget) {
  output_target = nullptr;
  default_target = "binary";
  current_target = "srec";
  EXPECT_STREQ(lang_get_output_target(), "srec");
  current_target = default_target;
  EXPECT_STREQ(lang_get_output_target(), "binary");
  // An explicit output format comes before both of the others.
  output_target = "ihex";
  EXPECT_STREQ(lang_get_output_target(), "ihex");
}

// SetUp has already opened the output, so this only looks at what that left behind.
TEST_F(Driver, TheOutputIsOpenedWithItsFlags) {
  xof *out = link_info.output_xof;
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->xvec->name, "binary");
  EXPECT_TRUE(out->flags & OBJ_DEMAND_PAGED);
  EXPECT_TRUE(out->flags & OBJ_READONLY_TEXT);
  // Set from the moment the output is open, so that a link that fails later does not leave a
  // partial file.
  EXPECT_TRUE(delete_output_file_on_failure);
  EXPECT_NE(link_info.hash, nullptr);
  // A second output statement would open it again.
  EXPECT_EXIT(lang_for_each_statement(knlang_open_output), testing::ExitedWithCode(1),
              "internal error");
}

} // namespace

namespace {

// The sections are put straight into the output, with no statements or inputs, because the check
// reads only addresses, sizes and flags.
class Overlaps : public Driver {
protected:
  asection *out(const char *name, xof_vma lma, xof_size_type size, flagword flags = RW_DATA) {
    asection *s = xof_make_section_with_flags(link_info.output_xof, name, flags);
    // Both addresses start out equal; a test that needs them to differ changes one afterwards.
    s->lma = s->vma = lma;
    s->size = size;
    return s;
  }
  std::string check() {
    testing::internal::CaptureStderr();
    lang_check_section_addresses();
    return testing::internal::GetCapturedStderr();
  }
};

// Sections are compared in order of load address, not of creation: .b was made first but lies
// behind .a. The printed ranges include the last byte, so .b ends at 0x1080 + 0x100 - 1 = 0x117f.
TEST_F(Overlaps, TheLaterSectionIsNamedFirst) {
  out(".b", 0x1080, 0x100);
  out(".a", 0x1000, 0x100);
  out(".bss", 0x1000, 0x400, SECT_ALLOCATE | SECT_NOLOAD); // not loaded: not compared
  EXPECT_EQ(check(), "kn: section .b loaded at [0000000000001080,000000000000117f] overlaps "
                     "section .a loaded at [0000000000001000,00000000000010ff]\n");
  // An overlap is an error but not a fatal one: the check returns, and the output is no longer
  // marked executable.
  EXPECT_FALSE(config.make_executable);
}

// The first load range ends at 0x10ff and the second starts at 0x1100, so they touch without
// overlapping, although the run-time ranges are the same.
TEST_F(Overlaps, LoadAddressesDecideNotRunTimeAddresses) {
  asection *a = out(".ov1", 0x1000, 0x100);
  asection *b = out(".ov2", 0x1100, 0x100);
  a->vma = b->vma = 0x8000; // overlays share their run-time address
  EXPECT_EQ(check(), "");
}

// The same layout as in the first test, so the silence comes from the option alone.
TEST_F(Overlaps, NoCheckSectionsChecksNothing) {
  command_line.check_section_addresses = 0;
  out(".b", 0x1080, 0x100);
  out(".a", 0x1000, 0x100);
  EXPECT_EQ(check(), "");
  EXPECT_TRUE(config.make_executable);
}

// A section whose last byte would lie past the top of the address space.
struct wrap_case {
  xof_vma vma, lma;
  xof_size_type size;
  flagword flags;
  // The whole expected error text; an empty string means that no message is allowed.
  const char *report;
};

class Wraps : public Overlaps, public testing::WithParamInterface<wrap_case> {};

TEST_P(Wraps, AreReportedEvenForASectionAlone) {
  const wrap_case &c = GetParam();
  asection *w = out(".w", c.vma, c.size, c.flags);
  // out has set both addresses to c.vma, so the load address is replaced here before the check.
  w->lma = c.lma;
  EXPECT_EQ(check(), c.report);
}

constexpr xof_vma top = ~static_cast<xof_vma>(0);
// What counts is the last byte, address + size - 1. From top - 1, two bytes end exactly at top and
// fit, while a third would land at 0. The two addresses are judged separately, and the load
// address of a section that is not loaded is not looked at. With size 0 there is no last byte, so
// even top is fine.
INSTANTIATE_TEST_SUITE_P(
    Overlaps, Wraps,
    testing::Values(
        wrap_case{top - 1, top - 1, 2, RW_DATA, ""},
        wrap_case{top - 1, top - 1, 3, RW_DATA,
                  "kn: section .w VMA wraps around address space\n"
                  "kn: section .w LMA wraps around address space\n"},
        wrap_case{top - 1, 0x1000, 3, RW_DATA, "kn: section .w VMA wraps around address space\n"},
        wrap_case{0x1000, top, 2, RW_DATA, "kn: section .w LMA wraps around address space\n"},
        wrap_case{top, top, 2, SECT_ALLOCATE | SECT_NOLOAD,
                  "kn: section .w VMA wraps around address space\n"},
        // Not allocated: it has no address.
        wrap_case{top, top, 2, SECT_DEBUG_INFO | SECT_CONTENTS_PRESENT, ""}, wrap_case{top, top, 0, RW_DATA, ""}));

} // namespace
