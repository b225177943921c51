// The texts and cut-offs of link errors and warnings, the -y trace and the
// map file's archive-member lines.
#include "kn/kncallbacks.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "kn/kn.h"
#include "kn/knmain.h"
#include "tests/xof/xof_test_support.h"

namespace {

// Calls the linker's callbacks directly and compares the exact text they write to stderr or to the
// map file. SetUp resets the global configuration and builds two objects, main.o with .text and
// other.o with .data, plus a hash table for symbol lookups. Each stderr test starts a capture,
// makes its calls and compares the captured text, so the order of calls is part of the
// expectation. Several tests also check config.make_executable, which errors clear and warnings
// leave set.
class Callbacks : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    program_name = const_cast<char *>("kn");
    config = kn_config_type{};
    config.make_executable = true;
    config.build_constructors = true;
    command_line = args_type{};
    // With this at -1 no relaxation message appears; the multiple definition test sets it to 0 to
    // get one.
    command_line.disable_target_specific_optimizations = -1;
    demangling = false;
    overflow_cutoff_limit = 10;
    main_o = object("main.o");
    other_o = object("other.o");
    text = xof_make_section(main_o, ".text");
    data = xof_make_section(other_o, ".data");
    link_info = xof_link_info{};
    link_info.callbacks = &link_callbacks;
    // The output is other.o, so a symbol whose section belongs to no object is reported as being
    // in that file.
    link_info.output_xof = other_o;
    link_info.hash = _xof_generic_link_hash_table_create(main_o);
  }
  void TearDown() override {
    // The table was created from main_o, so it is freed while that object still exists.
    _xof_generic_link_hash_table_free(link_info.hash);
    link_info = xof_link_info{};
    _xof_delete_xof(main_o);
    _xof_delete_xof(other_o);
    WithTestTarget::TearDown();
  }

  // An object whose symbols count as read, so locations need no symbol table.
  xof *object(const char *name) {
    xof *abfd = new_object();
    abfd->filename = name;
    // A non-null symbol array marks the symbols as already read. The array holds a single null
    // pointer, so there are none to look at.
    abfd->outsymbols = &no_symbols;
    return abfd;
  }

  const xof_link_callbacks &cb = link_callbacks;
  asymbol *no_symbols = nullptr;
  xof *main_o = nullptr, *other_o = nullptr;
  asection *text = nullptr, *data = nullptr;
};

// The offset is printed in hexadecimal, so 0x10 + 4 appears as .text+0x14.
std::string undefined_line(int offset, const char *name) {
  char buf[128];
  snprintf(buf, sizeof buf, "main.o:(.text+0x%x): undefined reference to `%s'\n", offset, name);
  return buf;
}

TEST_F(Callbacks, FiveUndefinedReferencesInARowThenOneLine) {
  testing::internal::CaptureStderr();
  // Calls 0 to 4 get a full line each at 0x10 to 0x14, call 5 at 0x15 gets the "more" line, and
  // call 6 prints nothing.
  for (int i = 0; i < 7; i++)
    cb.undefined_symbol(&link_info, "seven", main_o, text, 0x10 + i, true);
  std::string want;
  for (int i = 0; i < 5; i++)
    want += undefined_line(0x10 + i, "seven");
  want += "main.o:(.text+0x15): more undefined references to `seven' follow\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
  EXPECT_FALSE(config.make_executable);
}

TEST_F(Callbacks, AlternatingNamesAreAllReported) {
  testing::internal::CaptureStderr();
  // Each name comes up four times, but never twice in a row. The run of equal names starts again
  // at every call, so no cut-off line appears.
  for (int i = 0; i < 8; i++)
    cb.undefined_symbol(&link_info, i % 2 ? "odd" : "even", main_o, text, i, true);
  std::string want;
  for (int i = 0; i < 8; i++)
    want += undefined_line(i, i % 2 ? "odd" : "even");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
}

TEST_F(Callbacks, WarnOnceReportsEachNameOnce) {
  config.warn_once = true;
  testing::internal::CaptureStderr();
  // The repeats are not adjacent, so remembering only the last name would not be enough to silence
  // them.
  for (const char *name : {"once1", "once2", "once1", "once2", "once1"})
    cb.undefined_symbol(&link_info, name, main_o, text, 0, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            undefined_line(0, "once1") + undefined_line(0, "once2"));
}

TEST_F(Callbacks, UndefinedWarningsAndReferencesWithoutSection) {
  testing::internal::CaptureStderr();
  // The last argument selects error or warning. The flag is checked before the next call, because
  // that one is an error and clears it.
  cb.undefined_symbol(&link_info, "warned", main_o, text, 4, false);
  EXPECT_TRUE(config.make_executable);
  // Without a section there is no offset to show, so the location is just the file name.
  cb.undefined_symbol(&link_info, "nosec", main_o, nullptr, 0, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "main.o:(.text+0x4): warning: undefined reference to `warned'\n"
            "main.o: undefined reference to `nosec'\n");
  EXPECT_FALSE(config.make_executable);
}

TEST_F(Callbacks, RelocationOverflowsAreCutOffAfterTen) {
  // A limit of 10 prints offsets 0 to 9, then the "omitted" line at 0xa, and nothing for the last
  // four calls. A negative limit prints all fifteen and no closing line.
  for (int limit : {10, -2}) {
    // Set again on every pass, so that nothing the previous pass did to this global carries over.
    overflow_cutoff_limit = limit;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 15; i++)
      cb.reloc_overflow(&link_info, nullptr, "sym", "R_X86_64_32", 0, main_o, text, i);
    std::string got = testing::internal::GetCapturedStderr();
    std::string want;
    // The index stays below 15, so one hexadecimal digit is enough for the offset.
    for (int i = 0; i < (limit < 0 ? 15 : 10); i++)
      want += "main.o:(.text+0x" + std::string(1, "0123456789abcdef"[i]) +
              "): relocation truncated to fit: R_X86_64_32 against `sym'\n";
    if (limit >= 0)
      want += "main.o:(.text+0xa): additional relocation overflows omitted from the output\n";
    EXPECT_EQ(got, want);
  }
}

TEST_F(Callbacks, RelocationOverflowNamesTheSymbol) {
  xof_link_hash_entry *def = xof_link_hash_lookup(link_info.hash, "def", true, false, false);
  def->type = xof_link_hash_defined;
  def->u.def.section = data;
  xof_link_hash_entry *abs = xof_link_hash_lookup(link_info.hash, "abs", true, false, false);
  abs->type = xof_link_hash_defined;
  abs->u.def.section = xof_abs_section_ptr;
  xof_link_hash_entry *und = xof_link_hash_lookup(link_info.hash, "und", true, false, false);
  und->type = xof_link_hash_undefweak;
  xof_link_hash_entry *ind = xof_link_hash_lookup(link_info.hash, "ind", true, false, false);
  ind->type = xof_link_hash_indirect;
  // The indirect entry is followed to its target, so the message names def although the call
  // passes "ind".
  ind->u.i.link = def;
  testing::internal::CaptureStderr();
  // The addend 0x10 is printed as +10, in hexadecimal without a prefix. The other two calls pass 0
  // and get no suffix.
  cb.reloc_overflow(&link_info, ind, "ind", "R_X86_64_PC32", 0x10, main_o, text, 0);
  cb.reloc_overflow(&link_info, abs, "abs", "R_X86_64_8", 0, main_o, text, 1);
  cb.reloc_overflow(&link_info, und, "und", "R_X86_64_16", 0, main_o, text, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "main.o:(.text+0x0): relocation truncated to fit: R_X86_64_PC32 against symbol "
            "`def' defined in .data section in other.o+10\n"
            "main.o:(.text+0x1): relocation truncated to fit: R_X86_64_8 against symbol `abs' "
            "defined in *ABS* section in other.o\n"
            "main.o:(.text+0x2): relocation truncated to fit: R_X86_64_16 against undefined "
            "symbol `und'\n");
}

TEST_F(Callbacks, MultipleDefinitions) {
  // Any value other than -1 would do to show the change; the callback prints its note once and
  // leaves -1 behind.
  command_line.disable_target_specific_optimizations = 0;
  testing::internal::CaptureStderr();
  cb.multiple_definition(&link_info, "dup", other_o, data, 8, main_o, text, 0x20);
  asection *discarded = xof_make_section(main_o, ".discarded");
  // A section mapped to the absolute section counts as discarded, so its duplicate definition
  // prints nothing.
  discarded->output_section = xof_abs_section_ptr;
  cb.multiple_definition(&link_info, "gone", other_o, data, 8, main_o, discarded, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "main.o:(.text+0x20): multiple definition of `dup'\n"
            "other.o:(.data+0x8): first defined here\n"
            "kn: Disabling relaxation: it will not work with multiple definitions\n");
  EXPECT_EQ(command_line.disable_target_specific_optimizations, -1);
  EXPECT_FALSE(config.make_executable);
}

TEST_F(Callbacks, WarnCommonTexts) {
  constexpr xof_link_hash_type C = xof_link_hash_common, D = xof_link_hash_defined,
                               I = xof_link_hash_indirect;
  // The o fields describe the earlier symbol in other.o and the n fields the new one in main.o.
  // Sizes matter only when both are common: old 16 against new 8 is "overridden by larger", 8
  // against 16 is "overriding smaller", and equal sizes are "multiple common".
  struct {
    xof_link_hash_type otype;
    xof_vma osize;
    xof_link_hash_type ntype;
    xof_vma nsize;
    const char *text;
  } cases[] = {
      {C, 8, D, 0,
       "main.o: warning: definition of `c' overriding common\nother.o: warning: common is here\n"},
      {I, 0, C, 8,
       "main.o: warning: common of `c' overridden by definition\nother.o: warning: defined "
       "here\n"},
      {C, 16, C, 8,
       "main.o: warning: common of `c' overridden by larger common\nother.o: warning: larger "
       "common is here\n"},
      {C, 8, C, 16,
       "main.o: warning: common of `c' overriding smaller common\nother.o: warning: smaller "
       "common is here\n"},
      {C, 8, C, 8,
       "main.o: warning: multiple common of `c'\nother.o: warning: previous common is here\n"},
  };
  for (auto &c : cases) {
    // Each case runs twice, first with the option off to show that the callback stays silent, then
    // with it on.
    config.warn_common = false;
    testing::internal::CaptureStderr();
    cb.multiple_common(&link_info, "c", other_o, c.otype, c.osize, main_o, c.ntype, c.nsize);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    config.warn_common = true;
    testing::internal::CaptureStderr();
    cb.multiple_common(&link_info, "c", other_o, c.otype, c.osize, main_o, c.ntype, c.nsize);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
  }
  // Without the old file only the first line is printed.
  testing::internal::CaptureStderr();
  // This call relies on warn_common still being true from the last pass of the loop.
  cb.multiple_common(&link_info, "c", nullptr, D, 0, main_o, C, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "main.o: warning: common of `c' overridden by definition\n");
  EXPECT_TRUE(config.make_executable);
}

TEST_F(Callbacks, WarningTexts) {
  testing::internal::CaptureStderr();
  cb.warning(&link_info, "gets is dangerous", "gets", main_o, text, 0x8);
  cb.warning(&link_info, "from a file", nullptr, main_o, nullptr, 0);
  cb.warning(&link_info, "from nowhere", nullptr, nullptr, nullptr, 0);
  // Four calls give three lines: this particular message text is swallowed by the callback.
  cb.warning(&link_info, "using multiple gp values", nullptr, main_o, text, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "main.o:(.text+0x8): warning: gets is dangerous\n"
            "main.o: warning: from a file\n"
            "kn: warning: from nowhere\n");
}

// One relocation against "gets" at .text+0x24 in every section that has contents.
asymbol gets_symbol = {nullptr, "gets", 0, 0, xof_und_section_ptr, {}};
// A relocation refers to its symbol through a pointer to a pointer, so the symbol's address needs
// a variable of its own.
asymbol *gets_symbol_ptr = &gets_symbol;
arelent gets_reloc = {&gets_symbol_ptr, 0x24, 0, nullptr};

// The bound is in bytes and leaves room for two pointers, the relocation and the null that ends
// the list. An empty section reports 0, meaning there is nothing to read.
long one_reloc_bound(xof *, asection *sec) {
  return sec->size == 0 ? 0 : 2 * static_cast<long>(sizeof(arelent *));
}
long one_reloc(xof *, asection *, arelent **relocs, asymbol **) {
  relocs[0] = &gets_reloc;
  relocs[1] = nullptr;
  // The count leaves out the terminating null.
  return 1;
}

TEST_F(Callbacks, WarningSymbolIsPlacedAtItsFirstRelocation) {
  // A copy is changed, so the shared test target keeps its own functions for other tests.
  xof_target vec = xoftest::test_vec;
  vec._get_reloc_upper_bound = one_reloc_bound;
  vec._xof_canonicalize_reloc = one_reloc;
  main_o->xvec = &vec;
  main_o->format = xof_object;
  xof_make_section(main_o, ".empty");
  // A non-zero size makes one_reloc_bound report a relocation for .text, and 0x40 keeps the
  // address 0x24 inside the section. The .empty section keeps size 0.
  text->size = 0x40;
  testing::internal::CaptureStderr();
  cb.warning(&link_info, "gets is dangerous", "gets", main_o, nullptr, 0);
  // No relocation refers to puts, so the search finds no place and the message falls back to the
  // file name.
  cb.warning(&link_info, "puts is fine", "puts", main_o, nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "main.o:(.text+0x24): warning: gets is dangerous\n"
            "main.o: warning: puts is fine\n");
  // The changed target is a local variable, so the object must stop pointing to it before the test
  // returns; TearDown still uses the object.
  main_o->xvec = &xoftest::test_vec;
}

TEST_F(Callbacks, SymbolTraceAndRelocationTexts) {
  testing::internal::CaptureStderr();
  // The undefined section makes this a reference; a real section such as .data makes it a
  // definition. The offset 4 of the second call is not printed.
  cb.notice(&link_info, "traced", main_o, xof_und_section_ptr, 0);
  cb.notice(&link_info, "traced", other_o, data, 4);
  cb.reloc_dangerous(&link_info, "odd addend", main_o, text, 2);
  cb.unattached_reloc(&link_info, "lost", main_o, text, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "main.o: reference to traced\n"
            "other.o: definition of traced\n"
            "main.o:(.text+0x2): dangerous relocation: odd addend\n"
            "main.o:(.text+0x3): reloc refers to symbol `lost' which is not being output\n");
}

TEST_F(Callbacks, MapLinesOfArchiveMembers) {
  char *buf = nullptr;
  size_t len = 0;
  // The map goes to a memory stream. buf and len are only dependable after a flush or close, so
  // the stream is closed before they are compared, and the buffer is freed by the test.
  config.map_file = open_memstream(&buf, &len);
  xof archive{}, member{}, long_member{};
  archive.filename = "libc.a";
  member.filename = "printf.o";
  member.my_archive = &archive;
  long_member.filename = "a_rather_long_member_name.o";
  long_member.my_archive = &archive;
  xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, "printf", true, false, false);
  h->type = xof_link_hash_undefined;
  // The file recorded in the undefined entry is the one the map names as the reason for including
  // the member.
  h->u.undef.axof = main_o;
  minfo_archive_member(&member, "printf");
  // This name has no hash entry, so only the symbol is printed, with no file in front.
  minfo_archive_member(&long_member, "unknown");
  fclose(config.map_file);
  config.map_file = nullptr;
  // The heading comes once for both members. The reason starts at column 30: libc.a(printf.o) has
  // 16 characters and gets 14 spaces, while the other member has 35, so its reason moves to a new
  // line after 30 spaces.
  EXPECT_EQ(std::string(buf, len), "Archive member included because of file (symbol)\n\n"
                                   "libc.a(printf.o)              main.o (printf)\n"
                                   "libc.a(a_rather_long_member_name.o)\n"
                                   "                              (unknown)\n");
  free(buf);
}

} // namespace
