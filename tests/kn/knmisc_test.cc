/*
 * Checks the text the message printer writes for its format directives. The format helper runs
 * vfinfo into a memory stream and hands back a string to compare, while map output goes through
 * config.map_file and calls that end the process run as death tests matched against stderr. The
 * printer reads process-wide state such as config, lineno and demangling, so the Printer fixture
 * resets it before a test body runs. SourceLocation adds an object whose nearest-line lookup
 * returns a canned answer that the test sets first.
 */
#include "kn/knmisc.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "xof/elf-xof.h"
#include "xof/reloc.h"

namespace {

std::string vformat(bool is_warning, const char *fmt, va_list ap) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  vfinfo(fp, fmt, ap, is_warning);
  // buf and len are only settled once the stream is flushed or closed, so the close has to come
  // before the copy; the buffer belongs to the caller, hence the free.
  fclose(fp);
  std::string out(buf, len);
  free(buf);
  return out;
}

std::string format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = vformat(false, fmt, ap);
  va_end(ap);
  return out;
}

class Printer : public testing::Test {
protected:
  void SetUp() override {
    program_name = const_cast<char *>("kn");
    config = kn_config_type{};
    config.make_executable = true;
    // With demangling off, %T prints a name such as _Z1fv exactly as given.
    demangling = false;
    parsing_defsym = false;
    knfile_input_filename = nullptr;
    lex_string = nullptr;
    lineno = 1;
  }
};

TEST_F(Printer, NumbersAndTexts) {
  EXPECT_EQ(format("%% %d %u %s", -3, 4000000000u, "x"), "% -3 4000000000 x");
  EXPECT_EQ(format("%ld %lu", -5000000000L, 18000000000000000000UL),
            "-5000000000 18000000000000000000");
  EXPECT_EQ(format("%V", xof_vma{0xbeef}), "000000000000beef");
  EXPECT_EQ(format("%v|%v", xof_vma{0}, xof_vma{0xABCDEF}), "0|abcdef");
}

TEST_F(Printer, WideAddressPadsDigitsToEightColumns) {
  // The padding goes before the 0x and counts digits: 0 has one digit, so seven spaces bring the
  // text to ten columns. Beyond eight digits the text simply grows.
  EXPECT_EQ(format("%W", xof_vma{0}), "       0x0");
  EXPECT_EQ(format("%W", xof_vma{0x1234}), "    0x1234");
  EXPECT_EQ(format("%W", xof_vma{0x12345678}), "0x12345678");
  EXPECT_EQ(format("%W", xof_vma{0xffffffffffffffff}), "0xffffffffffffffff");
}

TEST_F(Printer, UnknownDirectivesPrintThemselvesAndConsumeNothing) {
  // The 5 reaches %d only because %Q takes no argument; had it consumed one, %d would read past
  // the list.
  EXPECT_EQ(format("%Q%d", 5), "%Q5");
  EXPECT_EQ(format("%lx%d", 6), "%lx6");
  EXPECT_EQ(format("end%"), "end%");
}

TEST_F(Printer, ProgramAndObjects) {
  xof archive{}, member{}, plain{};
  archive.filename = "libc.a";
  member.filename = "printf.o";
  member.my_archive = &archive;
  plain.filename = "main.o";
  // A nullptr passed through the ellipsis arrives as a null void pointer, which %B prints as "kn
  // generated".
  EXPECT_EQ(format("%P: %B %B %B", &plain, &member, nullptr),
            "kn: main.o libc.a(printf.o) kn generated");
}

TEST_F(Printer, SectionWithItsElfGroup) {
  xof_target elf_vec{.name = "elf-test", .flavour = xof_target_elf_flavour};
  xof owner{};
  owner.xvec = &elf_vec;
  asection group_sec{}, member_sec{}, lone_sec{};
  xof_elf_section_data member_data{}, group_data{};
  xof_elf_section_extra member_extra{}, group_extra{};
  member_data.extra = &member_extra;
  group_data.extra = &group_extra;
  member_extra.group.name = "comdat_fn";
  member_data.next_in_group = &group_sec;
  group_extra.group.name = "comdat_fn";
  group_data.next_in_group = &member_sec;
  // This assignment replaces the whole struct, used_by_xof included, so the ELF data is attached
  // afterwards. The address stored in group_data earlier stays valid.
  member_sec = {.name = ".text.fn", .owner = &owner};
  member_sec.used_by_xof = &member_data;
  // The group table section carries the same group name as its member, yet SECT_GROUP_TABLE keeps
  // the bracketed suffix off.
  group_sec = {.name = ".group", .flags = SECT_GROUP_TABLE, .owner = &owner};
  group_sec.used_by_xof = &group_data;
  lone_sec = {.name = ".data", .owner = &owner};
  EXPECT_EQ(format("%A %A %A", &member_sec, &group_sec, &lone_sec),
            ".text.fn[comdat_fn] .group .data");
}

TEST_F(Printer, RelocationRecords) {
  asymbol sym{};
  sym.name = "target";
  asymbol *symp = &sym;
  reloc_howto_type howto{};
  howto.name = "R_X86_64_PC32";
  arelent named{.sym_ptr_ptr = &symp, .address = 8, .addend = 0x1c, .howto = &howto};
  // A null symbol slot and a null howto are each replaced by their own placeholder, and the addend
  // is still printed.
  arelent bare{.sym_ptr_ptr = nullptr, .address = 0, .addend = 0, .howto = nullptr};
  EXPECT_EQ(format("%R|%R", &named, &bare),
            "target+0x1c (type R_X86_64_PC32)|*unknown*+0x0 (type *unknown*)");
}

TEST_F(Printer, SymbolNames) {
  EXPECT_EQ(format("%T|%T|%T", "", nullptr, "_Z1fv"), "no symbol|no symbol|_Z1fv");
}

TEST_F(Printer, ScriptPosition) {
  lineno = 7;
  EXPECT_EQ(format("%S"), "built in linker script:7");
  knfile_input_filename = "link.ld";
  EXPECT_EQ(format("%S"), "link.ld:7");
  parsing_defsym = true;
  lex_string = "sym=0x10";
  EXPECT_EQ(format("%S"), "--defsym sym=0x10");
}

TEST_F(Printer, ErrorTextOfTheLibrary) {
  xof_set_error(xof_error_no_memory);
  EXPECT_EQ(format("%E"), xof_errmsg(xof_error_no_memory));
}

TEST_F(Printer, ErrorsAndFatalWarningsMarkTheLinkFailed) {
  // format passes is_warning as false, so it is %X that clears the flag here, and it leaves no
  // text behind.
  EXPECT_EQ(format("%Xbad"), "bad");
  EXPECT_FALSE(config.make_executable);

  config.make_executable = true;
  config.fatal_warnings = true;
  info_msg("");
  lfinfo(stderr, "");
  EXPECT_TRUE(config.make_executable); // only einfo counts as a warning
  // Even an empty message counts, because the flag is cleared by the call being a warning, not by
  // its text.
  einfo("");
  EXPECT_FALSE(config.make_executable);
}

TEST_F(Printer, MapLinesGoToTheMapFileOnly) {
  minfo("dropped %s", "line"); // no map file open: nothing, and no crash
  char *buf = nullptr;
  size_t len = 0;
  config.map_file = open_memstream(&buf, &len);
  minfo("%s", ".text");
  print_space();
  minfo("%W", xof_vma{0x10});
  print_nl();
  fclose(config.map_file);
  config.map_file = nullptr;
  // Seven spaces: one from print_space and six from %W, which pads the two digits of 0x10 to eight
  // columns.
  EXPECT_EQ(std::string(buf, len), ".text       0x10\n");
  free(buf);
}

TEST_F(Printer, FatalEndsTheRunAfterTheWholeMessage) {
  // %F stands before the text and its %s argument, so the exit must wait until the whole format
  // has been processed.
  EXPECT_EXIT(einfo("%P%F: cannot go on: %s\n", "reason"), testing::ExitedWithCode(1),
              "^kn: cannot go on: reason\n$");
}

TEST_F(Printer, InternalErrors) {
  EXPECT_EXIT(kn_abort("knlang", 42, "lang_size_sections"), testing::ExitedWithCode(1),
              "^kn: internal error: aborting at knlang line 42 in lang_size_sections\n"
              "kn: please report this bug\n$");
  EXPECT_EXIT(kn_abort("knwrite", 9, nullptr), testing::ExitedWithCode(1),
              "^kn: internal error: aborting at knwrite line 9\nkn: please report this bug\n$");
  EXPECT_EXIT(info_assert("knexp", 300), testing::ExitedWithCode(1),
              "^kn: internal error knexp 300\n$");
}

// Source positions come from the object's nearest-line slot.
struct line_answer {
  bool found;
  const char *file, *function;
  unsigned int line;
};
// Shared by the tests and fake_nearest_line; a test fills it before formatting %C, %D or %G.
line_answer answer;

xof_boolean fake_nearest_line(xof *, asection *, asymbol **, xof_vma, const char **file,
                              const char **function, unsigned int *line) {
  *file = answer.file;
  *function = answer.function;
  *line = answer.line;
  return answer.found;
}

class SourceLocation : public Printer {
protected:
  void SetUp() override {
    Printer::SetUp();
    obj.filename = "a.o";
    obj.xvec = &vec;
    obj.outsymbols = &no_symbol; // symbols already read
    text = {.name = ".text", .owner = &obj};
  }
  // The header remembered by %C outlives a test, so a later one with the same function would lose
  // its "In function" line; %D clears that memory.
  void TearDown() override { format("%D", nullptr, &text, xof_vma{0}); } // forget the header
  xof_target vec{.name = "lines",
                 .flavour = xof_target_elf_flavour,
                 ._xof_find_nearest_line = fake_nearest_line};
  asymbol *no_symbol = nullptr;
  xof obj{};
  asection text{};
};

TEST_F(SourceLocation, OneHeaderPerFunctionUntilAnotherMessageIntervenes) {
  answer = {true, "a.c", "f", 12};
  // The header is printed when file or function differs from the last %C: e2 changes only the line
  // and gets none, e3 changes the function and gets one. The %D in between makes e4 repeat the
  // header for g.
  EXPECT_EQ(format("%C: e1", &obj, &text, xof_vma{4}), "a.o: In function `f':\na.c:12: e1");
  answer.line = 13;
  EXPECT_EQ(format("%C: e2", &obj, &text, xof_vma{8}), "a.c:13: e2");
  answer.function = "g";
  EXPECT_EQ(format("%C: e3", &obj, &text, xof_vma{9}), "a.o: In function `g':\na.c:13: e3");
  EXPECT_EQ(format("%D: d", &obj, &text, xof_vma{9}), "a.o:a.c:13: d");
  EXPECT_EQ(format("%C: e4", &obj, &text, xof_vma{9}), "a.o: In function `g':\na.c:13: e4");
  answer.file = "b.h"; // an inline function of the same name from another file
  EXPECT_EQ(format("%C: e5", &obj, &text, xof_vma{9}), "a.o: In function `g':\nb.h:13: e5");
}

TEST_F(SourceLocation, FallsBackToSectionAndOffset) {
  answer = {false, nullptr, nullptr, 0};
  // With no position found, the offset within the section is printed. A file without a line, as
  // below, keeps the file name and still adds section and offset.
  EXPECT_EQ(format("%C", &obj, &text, xof_vma{0x1f}), "a.o:(.text+0x1f)");
  EXPECT_EQ(format("%D", nullptr, &text, xof_vma{0x10}), "kn generated:(.text+0x10)");
  answer = {true, "a.c", nullptr, 0}; // a file but no line
  EXPECT_EQ(format("%D", &obj, &text, xof_vma{0x2}), "a.o:a.c:(.text+0x2)");
}

TEST_F(SourceLocation, GlobalDirectiveNamesTheFunction) {
  answer = {true, "a.c", "main", 3};
  EXPECT_EQ(format("%G", &obj, &text, xof_vma{1}), "a.o:a.c:main");
}

} // namespace
