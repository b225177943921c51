// Source places of ELF files for messages, from the nearest function symbol.
#include <string>

#include <gtest/gtest.h>

#include "elf_files.h"

namespace {

class ElfLines : public elffiles::ElfFiles {};

// Locals come first in the table: a.c, f, b.c, then the globals g and h.
TEST_F(ElfLines, NearestFunctionAndItsFile) {
  xof *abfd = open(assemble("l.s", ".file \"a.c\"\n.text\n.type f,@function\nf: nop\nnop\n"
                                   ".file \"b.c\"\n.globl g\n.type g,@function\ng: nop\n"
                                   ".globl h\nh: nop\n.data\n.long 0\n"));
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  std::vector<asymbol *> syms = symbols(abfd);
  asection *text = xof_get_section_by_name(abfd, ".text");
  struct {
    xof_vma offset;
    const char *function, *file;
  } cases[] = {
      {0, "f", "a.c"}, {1, "f", "a.c"}, {2, "g", nullptr}, {3, "h", nullptr}, {99, "h", nullptr}};
  for (const auto &c : cases) {
    const char *file = "x", *function = "x";
    unsigned int line = 7;
    ASSERT_TRUE(abfd->xvec->_xof_find_nearest_line(abfd, text, syms.data(), c.offset, &file,
                                                   &function, &line))
        << c.offset;
    EXPECT_STREQ(function, c.function) << c.offset;
    if (c.file == nullptr)
      EXPECT_EQ(file, nullptr) << c.offset;
    else
      EXPECT_STREQ(file, c.file) << c.offset;
    EXPECT_EQ(line, 0u);
  }
  // No function symbol in .data, and no symbols at all: nothing found.
  const char *file, *function;
  unsigned int line;
  asection *data = xof_get_section_by_name(abfd, ".data");
  EXPECT_FALSE(
      abfd->xvec->_xof_find_nearest_line(abfd, data, syms.data(), 0, &file, &function, &line));
  EXPECT_FALSE(abfd->xvec->_xof_find_nearest_line(abfd, text, nullptr, 0, &file, &function, &line));
}

} // namespace
