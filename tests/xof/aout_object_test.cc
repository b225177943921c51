// Recognising i386 Linux a.out files: where each magic number puts the text,
// data and bss in memory and in the file, and which headers are refused.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "xof/format.h"
#include "xof/libaout.h"
#include "xof_test_support.h"

namespace {

void put32(std::string &s, uint32_t v) {
  for (int i = 0; i < 4; i++)
    s += static_cast<char>(v >> (8 * i) & 0xff);
}

struct placement_case {
  const char *what;
  uint32_t info;  // magic and machine
  uint32_t entry;
  uint32_t a_text;
  uint64_t text_vma, text_size, text_filepos;
  uint64_t data_vma, data_filepos;
};

std::ostream &operator<<(std::ostream &os, const placement_case &c) { return os << c.what; }

class AoutPlacement : public xoftest::WithTestTarget,
                      public testing::WithParamInterface<placement_case> {
protected:
  // An a.out file with these header fields, 8 data bytes, 4 bss bytes and no
  // symbols, its sections filled with zeros at their offsets.
  std::string file(uint32_t info, uint32_t entry, uint32_t a_text, uint64_t text_filepos,
                   uint64_t text_size) {
    std::string f;
    for (uint32_t w : {info, a_text, 8u, 4u, 0u, entry, 0u, 0u})
      put32(f, w);
    f.resize(text_filepos + text_size + 8, '\0');
    put32(f, 4); // an empty string table
    std::string out = path("in.out");
    std::ofstream(out, std::ios::binary) << f;
    return out;
  }
};

TEST_P(AoutPlacement, SectionsWhereTheMagicPutsThem) {
  const placement_case &c = GetParam();
  std::string in = file(c.info, c.entry, c.a_text, c.text_filepos, c.text_size);
  xof *abfd = xof_openr(in.c_str(), "a.out-i386-linux");
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(xof_check_format(abfd, xof_object));
  asection *text = xof_get_section_by_name(abfd, ".text");
  asection *data = xof_get_section_by_name(abfd, ".data");
  asection *bss = xof_get_section_by_name(abfd, ".bss");
  ASSERT_TRUE(text != nullptr && data != nullptr && bss != nullptr);
  EXPECT_EQ(text->vma, c.text_vma);
  EXPECT_EQ(text->lma, c.text_vma);
  EXPECT_EQ(text->size, c.text_size);
  EXPECT_EQ(static_cast<uint64_t>(text->filepos), c.text_filepos);
  EXPECT_EQ(data->vma, c.data_vma);
  EXPECT_EQ(static_cast<uint64_t>(data->filepos), c.data_filepos);
  EXPECT_EQ(bss->vma, c.data_vma + 8);
  EXPECT_EQ(static_cast<uint64_t>(aout_data(abfd)->sym_filepos), c.data_filepos + 8);
  EXPECT_EQ(abfd->arch_info->arch, xof_arch_i386);
  xof_close(abfd);
}

INSTANTIATE_TEST_SUITE_P(
    Magics, AoutPlacement,
    testing::Values(
        placement_case{"OMAGIC", 0x640107, 0, 0x10, 0, 0x10, 32, 0x10, 48},
        placement_case{"NMAGIC", 0x640108, 0, 0x2000, 0, 0x2000, 32, 0x2000, 0x2020},
        placement_case{"QMAGIC", 0x6400cc, 0x1020, 0x1000, 0x1020, 0xfe0, 32, 0x2000, 0x1000},
        placement_case{"ZMAGIC, header apart", 0x64010b, 0x1010, 0x1000, 0, 0x1000, 1024, 0x1000,
                       0x1400},
        placement_case{"ZMAGIC, header in the text", 0x64010b, 0x1020, 0x1000, 0x20, 0xfe0, 32,
                       0x1000, 0x1000},
        placement_case{"machine 0", 0x000107, 0, 0x10, 0, 0x10, 32, 0x10, 48}));

// Headers this vector does not read are another format's, not read errors:
// BMAGIC, another machine, or a file shorter than a header.
TEST_F(AoutPlacement, OtherHeadersAreNotRecognised) {
  struct {
    const char *what;
    std::string bytes;
  } cases[] = {{"BMAGIC", ""}, {"machine 2", ""}, {"short", std::string(20, '\0')}};
  put32(cases[0].bytes, 0x640109);
  put32(cases[1].bytes, 0x020107);
  for (auto &c : cases) {
    if (c.bytes.size() == 4)
      c.bytes.resize(36, '\0');
    std::string in = path("other.out");
    std::ofstream(in, std::ios::binary | std::ios::trunc) << c.bytes;
    xof *abfd = xof_openr(in.c_str(), "a.out-i386-linux");
    ASSERT_NE(abfd, nullptr) << c.what;
    EXPECT_FALSE(xof_check_format(abfd, xof_object)) << c.what;
    EXPECT_EQ(xof_get_error(), xof_error_file_not_recognized) << c.what;
    xof_close(abfd);
  }
}

struct stab {
  const char *name; // null: string index 0
  uint8_t type;
  uint16_t desc;
  uint32_t value;
};

// An OMAGIC object of 16 text bytes whose symbols are STABS.
std::string object_with(const std::vector<stab> &stabs) {
  std::string syms, strings;
  for (const stab &s : stabs) {
    put32(syms, s.name != nullptr ? static_cast<uint32_t>(4 + strings.size()) : 0);
    syms += static_cast<char>(s.type);
    syms += '\0';
    syms += static_cast<char>(s.desc & 0xff);
    syms += static_cast<char>(s.desc >> 8);
    put32(syms, s.value);
    if (s.name != nullptr)
      strings += std::string(s.name) + '\0';
  }
  std::string f;
  for (uint32_t w : {0x640107u, 16u, 0u, 0u, static_cast<uint32_t>(syms.size()), 0u, 0u, 0u})
    put32(f, w);
  f += std::string(16, '\x90') + syms;
  put32(f, static_cast<uint32_t>(4 + strings.size()));
  return f + strings;
}

struct line_case {
  const char *what;
  std::vector<stab> stabs;
  xof_vma offset;
  const char *file; // null: the object's own name
  const char *function;
  unsigned line;
};

std::ostream &operator<<(std::ostream &os, const line_case &c) { return os << c.what; }

class AoutLines : public xoftest::WithTestTarget,
                  public testing::WithParamInterface<line_case> {};

TEST_P(AoutLines, PlaceOfAnOffset) {
  const line_case &c = GetParam();
  std::string in = path("lines.o");
  std::ofstream(in, std::ios::binary) << object_with(c.stabs);
  xof *abfd = xof_openr(in.c_str(), "a.out-i386-linux");
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(xof_check_format(abfd, xof_object));
  long size = abfd->xvec->_xof_get_symtab_upper_bound(abfd);
  ASSERT_GT(size, 0);
  std::vector<asymbol *> syms(static_cast<size_t>(size) / sizeof(asymbol *) + 1);
  ASSERT_GE(abfd->xvec->_xof_canonicalize_symtab(abfd, syms.data()), 0);
  const char *file = nullptr, *function = nullptr;
  unsigned line = 99;
  ASSERT_TRUE(abfd->xvec->_xof_find_nearest_line(abfd, xof_get_section_by_name(abfd, ".text"),
                                                 syms.data(), c.offset, &file, &function, &line));
  EXPECT_STREQ(file, c.file != nullptr ? c.file : abfd->filename);
  EXPECT_STREQ(function, c.function);
  EXPECT_EQ(line, c.line);
  xof_close(abfd);
}

INSTANTIATE_TEST_SUITE_P(
    Stabs, AoutLines,
    testing::Values(
        line_case{"directory, file, function and lines",
                  {{"/src/", 0x64, 0, 0}, {"x.c", 0x64, 0, 0}, {"main:F(0,1)", 0x24, 0, 0},
                   {nullptr, 0x44, 3, 0}, {nullptr, 0x44, 7, 6}, {"g:F(0,1)", 0x24, 0, 12}},
                  8, "/src/x.c", "_main", 7},
        line_case{"an absolute file is not joined",
                  {{"/src/", 0x64, 0, 0}, {"/abs/y.c", 0x64, 0, 0}},
                  4, "/abs/y.c", nullptr, 0},
        // Damaged stabs: empty names still give names, not a missing buffer.
        line_case{"empty function name", {{nullptr, 0x24, 0, 0}}, 4, nullptr, "_", 0},
        line_case{"empty directory and file",
                  {{nullptr, 0x64, 0, 0}, {nullptr, 0x64, 0, 0}, {nullptr, 0x24, 0, 0}},
                  4, "", "_", 0}));

} // namespace
