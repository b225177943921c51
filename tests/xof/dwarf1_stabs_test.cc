// Source places from DWARF 1 and from stabs, on sections assembled by hand.
#include <string>

#include <gtest/gtest.h>

#include "elf_files.h"
#include "xof/libxof.h"

namespace {

// Hand-assembled objects are given to the DWARF 1 and stabs readers, and the file, function and
// line found for offsets in .text are compared with tables. The fixture's two helpers run a lookup
// and turn its out-parameters into a place. Most tests ask one object several times, because what
// a lookup leaves behind must not change the next answer. The stab name table at the end needs no
// object.
class OldLines : public elffiles::ElfFiles {
protected:
  struct place {
    bool found;
    std::string file, function;
    unsigned int line;
  };
  place dwarf1(xof *abfd, xof_vma offset) {
    const char *file = "x", *function = "x";
    unsigned int line = 99;
    std::vector<asymbol *> syms = symbols(abfd);
    bool found = _xof_dwarf1_find_nearest_line(abfd, xof_get_section_by_name(abfd, ".text"),
                                               syms.data(), offset, &file, &function, &line);
    return {found, file ? file : "", function ? function : "", line};
  }
  // The return value is checked apart from found: an object without stabs is still a successful
  // call. The line_info slot stays with the object, so later calls see what earlier ones stored.
  place stabs(xof *abfd, xof_vma offset) {
    const char *file = "x", *function = "x";
    unsigned int line = 99;
    xof_boolean found = false;
    std::vector<asymbol *> syms = symbols(abfd);
    EXPECT_TRUE(_xof_stab_section_find_nearest_line(
        abfd, syms.data(), xof_get_section_by_name(abfd, ".text"), offset, &found, &file, &function,
        &line, &elf_tdata(abfd)->line_info));
    return {static_cast<bool>(found), file ? file : "", function ? function : "", line};
  }
};

// f is [0, 4), g [4, 6), h [6, 8). Unit u.c holds f and g with the line
// table (1 @ 0, 2 @ 2, 7 @ 4, 8 @ 6); unit v.c holds h and has no table.
std::string dwarf1_source(const std::string &cu_length, const std::string &line_length) {
  // Both lengths are assembler text, so a test can pass a label difference or a damaged number.
  // The good line_length is 48: 8 bytes for the length and base address, then four rows of 4 + 2 +
  // 4. v.c comes first, so a lookup in f has to pass over it.
  return ".text\nf: nop\nnop\nnop\nnop\ng: nop\nnop\nh: nop\nnop\n"
         ".section .debug,\"\",@progbits\n.Ld:\n"
         ".Lv: .long .Lv_end - .Lv\n.short 0x11\n.short 0x12\n.long .Lu - .Ld\n"
         ".short 0x38\n.asciz \"v.c\"\n.short 0x111\n.long h\n.short 0x121\n.long h+2\n.Lv_end:\n"
         ".Lu: .long " +
         cu_length +
         "\n.short 0x11\n.short 0x12\n.long .Lend - .Ld\n"
         ".short 0x38\n.asciz \"u.c\"\n.short 0x111\n.long f\n.short 0x121\n.long g+2\n"
         ".short 0x106\n.long 0\n.short 0x215\n.short 7\n.Lu_end:\n"
         ".Lf: .long .Lg - .Lf\n.short 0x6\n.short 0x12\n.long .Lg - .Ld\n.short 0x38\n"
         ".asciz \"f\"\n.short 0x111\n.long f\n.short 0x121\n.long g\n"
         ".Lg: .long .Lpad - .Lg\n.short 0x14\n.short 0x12\n.long .Lpad - .Ld\n.short 0x38\n"
         ".asciz \"g\"\n.short 0x111\n.long g\n.short 0x121\n.long g+2\n"
         ".Lpad: .long 4\n.Lend:\n"
         ".section .line,\"\",@progbits\n.long " +
         line_length +
         "\n.long f\n"
         ".long 1\n.short 0\n.long 0\n.long 2\n.short 0\n.long 2\n"
         ".long 7\n.short 0\n.long 4\n.long 8\n.short 0\n.long 6\n";
}

TEST_F(OldLines, Dwarf1Table) {
  xof *abfd = open(assemble("d1.s", dwarf1_source(".Lu_end - .Lu", "48")));
  ASSERT_NE(abfd, nullptr);
  struct {
    xof_vma offset;
    bool found;
    const char *file, *function;
    unsigned int line;
  } cases[] = {
      {0, true, "u.c", "f", 1},
      {1, true, "u.c", "f", 1},
      {2, true, "u.c", "f", 2},
      {4, true, "u.c", "g", 7},
      {5, true, "u.c", "g", 7},
      // v.c has no line table: nothing, and no other unit is asked.
      {6, false, "", "", 0},
      {9, false, "", "", 0},
  };
  for (const auto &c : cases) {
    place p = dwarf1(abfd, c.offset);
    EXPECT_EQ(p.found, c.found) << c.offset;
    EXPECT_EQ(p.file, c.file) << c.offset;
    EXPECT_EQ(p.function, c.function) << c.offset;
    EXPECT_EQ(p.line, c.line) << c.offset;
  }
}

// Damaged entries and tables end the lookup with false, never past .debug.
TEST_F(OldLines, Dwarf1Damaged) {
  // A length of 0 is smaller than its own field, and the huge ones reach past their sections.
  // Taking 3 bytes off drops the last value and half of the number 0x215, so the entry ends inside
  // an attribute.
  const char *cases[][2] = {
      {"0", "48"},
      {"0x7fffff00", "48"},
      {"5000", "48"},
      {".Lu_end - .Lu", "0x7fffff00"},
      {".Lu_end - .Lu - 3", "48"},
  };
  int n = 0;
  for (const auto &c : cases) {
    xof *abfd = open(assemble("bad" + std::to_string(n++) + ".s", dwarf1_source(c[0], c[1])));
    ASSERT_NE(abfd, nullptr);
    EXPECT_FALSE(dwarf1(abfd, 1).found) << c[0] << " " << c[1];
    EXPECT_FALSE(dwarf1(abfd, 1).found) << c[0] << " " << c[1];
  }
}

std::string stab(const std::string &strx, int type, int desc, const std::string &value) {
  // One entry takes 4 + 1 + 1 + 2 + 4 = 12 bytes.
  return ".long " + strx + "\n.byte " + std::to_string(type) + ", 0\n.short " +
         std::to_string(desc) + "\n.long " + value + "\n";
}

// main [0, 4) in /src/m.c, lines 3 @ 0 and 4 @ 2, then /abs/inc.h line 10
// @ 3; back in m.c, g [4, 6) lines 20 @ 0 and 21 @ 1.
TEST_F(OldLines, StabsTable) {
  std::string s = ".text\n.globl main\nmain: nop\nnop\nnop\nnop\ng: nop\nnop\n"
                  ".section .stabstr,\"\",@progbits\n.Ls: .asciz \"\"\n"
                  ".Ldir: .asciz \"/src/\"\n.Lfile: .asciz \"m.c\"\n"
                  ".Lmain: .asciz \"main:F(0,1)\"\n.Linc: .asciz \"/abs/inc.h\"\n"
                  ".Lg: .asciz \"g:f(0,1)\"\n.Lsend:\n"
                  ".section .stab,\"\",@progbits\n" +
                  stab("1", 0, 12, ".Lsend - .Ls") + stab(".Ldir - .Ls", 0x64, 0, "main") +
                  stab(".Lfile - .Ls", 0x64, 0, "main") + stab(".Lmain - .Ls", 0x24, 0, "main") +
                  stab("0", 0x44, 3, "0") + stab("0", 0x44, 4, "2") +
                  stab(".Linc - .Ls", 0x84, 0, "main+3") + stab("0", 0x44, 10, "3") +
                  stab("0", 0x24, 0, "4") + stab(".Lfile - .Ls", 0x84, 0, "g") +
                  stab(".Lg - .Ls", 0x24, 0, "g") + stab("0", 0x44, 20, "0") +
                  stab("0", 0x44, 21, "1") + stab("0", 0x24, 0, "2") + stab("0", 0x64, 0, "g+2");
  xof *abfd = open(assemble("st.s", s));
  ASSERT_NE(abfd, nullptr);
  // The last case goes back to offset 1, so a remembered position must not hide lower addresses.
  struct {
    xof_vma offset;
    const char *file, *function;
    unsigned int line;
  } cases[] = {
      {0, "/src/m.c", "main", 3},    {1, "/src/m.c", "main", 3}, {2, "/src/m.c", "main", 4},
      {3, "/abs/inc.h", "main", 10}, {4, "/src/m.c", "g", 20},   {5, "/src/m.c", "g", 21},
      {1, "/src/m.c", "main", 3},
  };
  for (const auto &c : cases) {
    place p = stabs(abfd, c.offset);
    EXPECT_TRUE(p.found) << c.offset;
    EXPECT_EQ(p.file, c.file) << c.offset;
    EXPECT_EQ(p.function, c.function) << c.offset;
    EXPECT_EQ(p.line, c.line) << c.offset;
  }
}

TEST_F(OldLines, NoStabs) {
  // The object keeps the name it was opened with.
  std::string obj = assemble("ns.s", ".text\nf: nop\n");
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  for (int i = 0; i < 2; i++) {
    place p = stabs(abfd, 0);
    EXPECT_FALSE(p.found);
    EXPECT_EQ(p.file, obj);
  }
}

TEST(StabNames, Table) {
  EXPECT_STREQ(xof_get_stab_name(0x48), "BSLINE");
  EXPECT_STREQ(xof_get_stab_name(0x24), "FUN");
  EXPECT_STREQ(xof_get_stab_name(0xfe), "LENG");
  // 0x01 has none of the bits 0xe0 that mark a stab type, and 0x100 does not fit the one-byte type
  // field.
  EXPECT_EQ(xof_get_stab_name(0x01), nullptr);
  EXPECT_EQ(xof_get_stab_name(0x100), nullptr);
}

} // namespace
