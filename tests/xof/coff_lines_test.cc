// Line numbers of COFF inputs: the line lists read with the symbols and the
// source places they give messages.
#include <gtest/gtest.h>

#include "coff_files.h"

namespace {

using namespace cofffiles;

const char *const source = R"(
        .file "lines.c"
        .text
        .globl f
f:      .fill 0x300, 1, 0x90
)";

class CoffLines : public CoffFiles {
protected:
  // Appends line records for .text (the first section) to a wrapped object:
  // a function entry naming raw entry FUNC, then lines 2 and 3 at 4 and 8.
  const std::string &with_lines(uint32_t func) {
    const std::string &file = coff("lines.s", source);
    bytes pe = read_file(file);
    size_t at = pe.size();
    const uint32_t records[][2] = {{func, 0}, {4, 2}, {8, 3}};
    for (const auto &r : records) {
      pe.resize(pe.size() + 6);
      put32(pe, pe.size() - 6, r[0]);
      put16(pe, pe.size() - 2, static_cast<uint16_t>(r[1]));
    }
    size_t sh = pe_prefix + 20;
    put32(pe, sh + 28, static_cast<uint32_t>(at));
    put16(pe, sh + 34, 3);
    write_file(file, pe);
    return file;
  }

  // Raw entry index of the symbol NAME.
  static uint32_t entry_of(xof *abfd, const char *name) {
    for (unsigned int i = 0; i < abfd->symcount; i++) {
      coff_symbol_type *s = &coff_data(abfd)->symbols[i];
      if (strcmp(s->name, name) == 0)
        return static_cast<uint32_t>(s->native - coff_data(abfd)->raw_syments);
    }
    return 0;
  }

  struct place {
    bool found;
    std::string file, function;
    unsigned int line;
  };
  static place lookup(xof *abfd, std::vector<asymbol *> &syms, xof_vma offset) {
    const char *file = "x", *function = "x";
    unsigned int line = 99;
    bool found = abfd->xvec->_xof_find_nearest_line(
        abfd, xof_get_section_by_name(abfd, ".text"), syms.data(), offset,
        &file, &function, &line);
    return {found, file ? file : "", function ? function : "", line};
  }
};

TEST_F(CoffLines, LinesFollowTheirFunction) {
  // The symbol order of the object: find f's raw index first.
  xof *probe = open_object(coff("probe.s", source), "pei-x86-64");
  ASSERT_NE(probe, nullptr);
  std::vector<asymbol *> probe_syms = symbols(probe);
  uint32_t f_index = entry_of(probe, "f");

  xof *abfd = open_object(with_lines(f_index), "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  asymbol *f = find(syms, "f");
  ASSERT_NE(f, nullptr);
  alent *l = abfd->xvec->_get_lineno(abfd, f);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l[0].u.sym, f);
  EXPECT_EQ(l[1].line_number, 2u);
  EXPECT_EQ(l[2].u.offset, 8u);

  const struct {
    xof_vma offset;
    const char *function;
    unsigned int line;
  } cases[] = {// More than 256 bytes beyond the last function: no place.
               {0x200, "", 0}, {0x101, "", 0}, {0x100, "f", 2},
               {0x10, "f", 2}, {6, "f", 1},    {0, "f", 0}};
  // Offsets fall, so that no lookup starts from where the one before stopped.
  for (const auto &c : cases) {
    place p = lookup(abfd, syms, c.offset);
    EXPECT_TRUE(p.found) << c.offset;
    EXPECT_EQ(p.file, "lines.c") << c.offset;
    EXPECT_EQ(p.function, c.function) << c.offset;
    EXPECT_EQ(p.line, c.line) << c.offset;
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(CoffLines, AFunctionIndexNamingAnAuxEntryIsRefused) {
  // Entry 1 is the aux entry of the .text section symbol.
  const std::string &file = with_lines(1);
  xof *abfd = open_object(file, "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  ASSERT_FALSE(syms.empty());
  EXPECT_EQ(messages(),
            file + ": warning: illegal symbol index 1 in line numbers\n");
}

} // namespace
