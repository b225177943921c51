#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "tests/xof/xof_test_support.h"
#include "xof/elf-xof.h"

namespace {

TEST(ErrorTexts, Table) {
  const std::pair<int, const char *> cases[] = {
      {xof_error_no_error, "No error"},
      {xof_error_invalid_target, "Invalid xof target"},
      {xof_error_wrong_format, "File in wrong format"},
      {xof_error_wrong_object_format, "Archive object file in wrong format"},
      {xof_error_invalid_operation, "Invalid operation"},
      {xof_error_no_memory, "Memory exhausted"},
      {xof_error_no_symbols, "No symbols"},
      {xof_error_no_armap, "Archive has no index; run ranlib to add one"},
      {xof_error_no_more_archived_files, "No more archived files"},
      {xof_error_malformed_archive, "Malformed archive"},
      {xof_error_file_not_recognized, "File format not recognized"},
      {xof_error_file_ambiguously_recognized, "File format is ambiguous"},
      {xof_error_no_contents, "Section has no contents"},
      {xof_error_nonrepresentable_section, "Nonrepresentable section on output"},
      {xof_error_no_debug_section, "Symbol needs debug section which does not exist"},
      {xof_error_bad_value, "Bad value"},
      {xof_error_file_truncated, "File truncated"},
      {xof_error_file_too_big, "File too big"},
      {xof_error_invalid_error_code, "#<Invalid error code>"},
      {25, "#<Invalid error code>"},
  };
  for (auto [code, text] : cases)
    EXPECT_STREQ(xof_errmsg(static_cast<xof_error_type>(code)), text) << code;
}

TEST(ErrorTexts, SystemCallUsesTheHostText) {
  errno = ENOENT;
  EXPECT_STREQ(xof_errmsg(xof_error_system_call), strerror(ENOENT));
}

TEST(ErrorTexts, OnInputNamesTheFile) {
  xof member{};
  member.filename = "a.o";
  xof_set_error(xof_error_on_input, &member, xof_error_file_truncated);
  EXPECT_EQ(xof_get_error(), xof_error_on_input);
  EXPECT_STREQ(xof_errmsg(xof_error_on_input), "Error reading a.o: File truncated");
}

// Prints one message through the default handler and returns what it wrote.
template <class... Args> std::string report(const char *fmt, Args... args) {
  testing::internal::CaptureStderr();
  _xof_default_error_handler(fmt, args...);
  return testing::internal::GetCapturedStderr();
}

class Handler : public testing::Test {
protected:
  void SetUp() override {
    xof_set_error_program_name("kn");
    archive.filename = "lib.a";
    member.filename = "a.o";
    member.my_archive = &archive;
    plain.filename = "main.o";
    sec.name = ".text";
    sec.owner = &plain;
  }
  void TearDown() override { xof_set_error_program_name(nullptr); }
  xof archive{}, member{}, plain{};
  asection sec{};
};

TEST_F(Handler, Substitutions) {
  EXPECT_EQ(report("%B:%d", &member, 7), "kn: lib.a(a.o):7\n");
  EXPECT_EQ(report("%B: %A at %d", &plain, &sec, 12), "kn: main.o: .text at 12\n");
  EXPECT_EQ(report("%s and %d", "plain", 3), "kn: plain and 3\n");
  EXPECT_EQ(report("100%% of %B", &plain), "kn: 100% of main.o\n");
}

TEST_F(Handler, PercentInANameIsLiteral) {
  asection odd{};
  odd.name = "sec%d";
  odd.owner = &plain;
  EXPECT_EQ(report("%A %s", &odd, "x"), "kn: sec%d x\n");
}

TEST_F(Handler, ElfGroupMembersShowTheirGroup) {
  xof_target elf = xoftest::test_vec;
  elf.flavour = xof_target_elf_flavour;
  xof obj{};
  obj.filename = "g.o";
  obj.xvec = &elf;
  asection member{}, group{};
  xof_elf_section_data member_data{}, group_data{};
  xof_elf_section_extra member_extra{}, group_extra{};
  member_data.extra = &member_extra;
  group_data.extra = &group_extra;
  member.name = ".text.f";
  member.owner = &obj;
  member.used_by_xof = &member_data;
  member_extra.group.name = "f";
  member_data.next_in_group = &group;
  group.name = ".group";
  group.owner = &obj;
  group.flags = SECT_GROUP_TABLE;
  group.used_by_xof = &group_data;
  group_extra.group.name = "f";
  group_data.next_in_group = &member;
  EXPECT_EQ(report("%A %A", &member, &group), "kn: .text.f[f] .group\n");
  // Outside a group, or in a file of another format, the plain name.
  member_data.next_in_group = nullptr;
  EXPECT_EQ(report("%A", &member), "kn: .text.f\n");
  member_data.next_in_group = &group;
  obj.xvec = &xoftest::test_vec;
  EXPECT_EQ(report("%A", &member), "kn: .text.f\n");
  // A COFF section without a COMDAT record has no group either.
  xof_target coff = xoftest::test_vec;
  coff.flavour = xof_target_coff_flavour;
  obj.xvec = &coff;
  member.used_by_xof = nullptr;
  EXPECT_EQ(report("%A", &member), "kn: .text.f\n");
}

TEST_F(Handler, PrefixWithoutAProgramName) {
  xof_set_error_program_name(nullptr);
  EXPECT_EQ(report("%B", &plain), "XOF: main.o\n");
}

TEST_F(Handler, LongNamesAreCutToTheRoomLeft) {
  std::string longname(600, 'x');
  xof big{};
  big.filename = longname.c_str();
  // 988 bytes of room: the first name fits, the second is cut to 389 bytes, which
  // leaves 3 bytes of room (2 characters) for every later name.
  EXPECT_EQ(report("%B %B %B %d", &big, &big, &plain, 42),
            "kn: " + longname + " " + std::string(389, 'x') + " ma 42\n");
}

TEST_F(Handler, AFormatThatFillsTheBufferEndsTheProcess) {
  std::string fmt(1000, '.');
  // The prefix, already made, is still written.
  EXPECT_EXIT(_xof_default_error_handler(fmt.c_str()), testing::ExitedWithCode(1), "^kn: $");
}

TEST_F(Handler, AMissingFileOrSectionIsAnInternalErrorAfterThePrefix) {
  EXPECT_EXIT(_xof_default_error_handler("%B", static_cast<xof *>(nullptr)),
              testing::ExitedWithCode(1), "^kn: kn: XOF .* internal error, aborting at ");
  EXPECT_EXIT(_xof_default_error_handler("%A", static_cast<asection *>(nullptr)),
              testing::ExitedWithCode(1), "^kn: kn: XOF .* internal error, aborting at ");
}

TEST_F(Handler, NoRoomGivesStars) {
  std::string dots(997, '.');
  EXPECT_EQ(report(("%B" + dots).c_str(), &plain), "kn: **" + dots + "\n");
}

TEST_F(Handler, PercentSignsInCutNames) {
  struct Case {
    const char *name;
    size_t dots; // 995 - dots bytes of room for the first name
    const char *shown;
  };
  // Each percent sign costs one more byte when it is doubled.
  const Case cases[] = {
      {"%%%%%%", 991, "%%%**"}, // room 4: three fit exactly, the next name finds none
      {"%%%%%%", 990, "%%%**"}, // room 5: the fourth one is dropped
      {"a%%%%", 991, "a%%"},    // room 4: one byte left, too little for any of .text
  };
  for (const Case &c : cases) {
    asection pct{};
    pct.name = c.name;
    pct.owner = &plain;
    std::string dots(c.dots, '.');
    EXPECT_EQ(report(("%A%A" + dots).c_str(), &pct, &sec),
              std::string("kn: ") + c.shown + dots + "\n")
        << c.name << " " << c.dots;
  }
}

TEST_F(Handler, CutNameKeepsItsPercentSigns) {
  // 990 format characters leave 9 bytes of room.
  std::string fmt = "%A" + std::string(988, '.');
  asection pct{};
  pct.name = "ab%%cdefgh";
  pct.owner = &plain;
  EXPECT_EQ(report(fmt.c_str(), &pct), "kn: ab%%cdef" + std::string(988, '.') + "\n");
}

std::string seen;
void quiet(const char *fmt, ...) { seen = fmt; }

TEST(Handler2, ReplaceAndRestore) {
  xof_error_handler_type old = xof_set_error_handler(quiet);
  EXPECT_EQ(old, _xof_default_error_handler);
  EXPECT_EQ(xof_get_error_handler(), quiet);
  xof_assert("file.cc", 12);
  EXPECT_EQ(seen, "XOF %s assertion fail %s:%d");
  xof_set_error_handler(old);
}

} // namespace
