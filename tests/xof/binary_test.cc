/*
 * Exercises the binary target, which treats a file as raw bytes without headers. On input the
 * whole file becomes one .data section with start, end and size symbols made from the file name.
 * On output the sections are placed by address, counted from the lowest loaded section with
 * contents, and the first write of contents fixes that layout. The fixture moves into a scratch
 * folder for each test and back afterwards; the tests open inputs with one helper, build output
 * sections with another, and compare the resulting files byte for byte.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "xof/format.h"
#include "xof/syms.h"
#include "xof/targets.h"

namespace {

std::string tmpdir() {
  // The result is ignored because the folder usually exists already from an earlier test.
  mkdir(KN_TEST_TMPDIR, 0755);
  return KN_TEST_TMPDIR;
}

void write_file(const std::string &path, const std::string &contents) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a test opens it.
  std::ofstream(path, std::ios::binary) << contents;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Yields an object already recognised as binary, or null. When recognition fails the object is
// closed here, so the caller has nothing to release.
xof *open_binary(const char *path) {
  xof *abfd = xof_openr(path, "binary");
  if (abfd != nullptr && !xof_check_format(abfd, xof_object)) {
    xof_close(abfd);
    return nullptr;
  }
  return abfd;
}

// Runs in the scratch folder so that inputs can be named by relative paths.
class BinaryInput : public ::testing::Test {
protected:
  void SetUp() override {
    // The old folder is saved before the change so that TearDown can return to it. Relative paths
    // matter because the symbol names repeat the path as it was given to the open call.
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    ASSERT_EQ(chdir(tmpdir().c_str()), 0);
    mkdir("dir", 0755);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_cwd_), 0); }
  char saved_cwd_[4096];
};

TEST_F(BinaryInput, TheFileIsOneDataSectionWithStartEndAndSize) {
  write_file("dir/a-b.bin", "0123456789");
  xof *abfd = open_binary("dir/a-b.bin");
  ASSERT_NE(abfd, nullptr);

  ASSERT_EQ(abfd->section_count, 1u);
  asection *sec = abfd->sections;
  EXPECT_STREQ(sec->name, ".data");
  EXPECT_EQ(sec->flags, SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_DATA | SECT_CONTENTS_PRESENT);
  EXPECT_EQ(sec->vma, 0u);
  EXPECT_EQ(sec->size, 10u);
  EXPECT_EQ(abfd->symcount, 3u);

  long storage = abfd->xvec->_xof_get_symtab_upper_bound(abfd);
  // Room for the three symbols and a closing null pointer.
  ASSERT_EQ(storage, static_cast<long>(4 * sizeof(asymbol *)));
  // The slots start as a non-null value, so the null found in the last one must have been written
  // by the call.
  std::vector<asymbol *> syms(4, reinterpret_cast<asymbol *>(1));
  ASSERT_EQ(abfd->xvec->_xof_canonicalize_symtab(abfd, syms.data()), 3);
  EXPECT_EQ(syms[3], nullptr);

  // Slash, dash and dot in "dir/a-b.bin" all become underscores. Start and end are places in the
  // section, while the size is a plain number and so belongs to the absolute section.
  struct {
    const char *name;
    asection *section;
    xof_vma value;
  } const want[] = {
      {"_binary_dir_a_b_bin_start", sec, 0},
      {"_binary_dir_a_b_bin_end", sec, 10},
      {"_binary_dir_a_b_bin_size", xof_abs_section_ptr, 10},
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(syms[i]->name, want[i].name);
    EXPECT_EQ(syms[i]->section, want[i].section);
    EXPECT_EQ(syms[i]->value, want[i].value);
    EXPECT_EQ(syms[i]->flags, static_cast<flagword>(SYM_GLOBAL));
    EXPECT_EQ(syms[i]->the_xof, abfd);
  }

  char buf[4] = {};
  ASSERT_TRUE(xof_get_section_contents(abfd, sec, buf, 3, 4));
  EXPECT_EQ(std::string(buf, 4), "3456");
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(BinaryInput, OnlyANamedTargetReadsAsBinary) {
  write_file("plain.bin", "abc");
  xof *abfd = xof_openr("plain.bin", "binary");
  ASSERT_NE(abfd, nullptr);
  // Pretends that the target was a default and not asked for by name. The probe is then called
  // directly and must refuse without leaving a section behind, since raw bytes would otherwise
  // match any file.
  abfd->target_defaulted = true;
  EXPECT_EQ(binary_vec._xof_check_format[xof_object](abfd), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
  EXPECT_EQ(abfd->sections, nullptr);
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(BinaryInput, AnEmptyFileGivesAnEmptySection) {
  write_file("empty.bin", "");
  xof *abfd = open_binary("empty.bin");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->sections->size, 0u);
  asymbol *syms[4];
  ASSERT_EQ(abfd->xvec->_xof_canonicalize_symtab(abfd, syms), 3);
  EXPECT_EQ(syms[1]->value, 0u);
  EXPECT_EQ(syms[2]->value, 0u);
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(BinaryInput, SymbolsReadAsGlobalDataAndAbsolute) {
  write_file("sym.bin", "xy");
  xof *abfd = open_binary("sym.bin");
  ASSERT_NE(abfd, nullptr);
  void *minisyms = nullptr;
  unsigned int size = 0;
  // The call allocates the array and the test frees it. The entries are ordinary symbol pointers,
  // as the size check confirms, which is what makes the cast below valid.
  ASSERT_EQ(abfd->xvec->_read_minisymbols(abfd, false, &minisyms, &size), 3);
  EXPECT_EQ(size, sizeof(asymbol *));
  auto syms = static_cast<asymbol **>(minisyms);
  symbol_info info;
  abfd->xvec->_xof_get_symbol_info(abfd, syms[1], &info);
  // The end symbol lies in .data and so reads as D, with value 2 for the two bytes "xy"; the size
  // symbol reads as A for absolute.
  EXPECT_EQ(info.type, 'D');
  EXPECT_EQ(info.value, 2u);
  abfd->xvec->_xof_get_symbol_info(abfd, syms[2], &info);
  EXPECT_EQ(info.type, 'A');
  free(minisyms);
  EXPECT_TRUE(xof_close(abfd));
}

// An output section with contents at a load address.
asection *add_section(xof *abfd, const char *name, xof_vma lma, xof_size_type size,
                      flagword flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT |
                                       SECT_HOLDS_DATA) {
  asection *sec = xof_make_section_with_flags(abfd, name, flags);
  if (sec != nullptr) {
    sec->vma = sec->lma = lma;
    // The size has to be set before any contents are written, because the first write settles the
    // layout of all sections.
    xof_set_section_size(abfd, sec, size);
  }
  return sec;
}

TEST_F(BinaryInput, ReadingAndWritingBackGivesTheSameBytes) {
  std::string bytes;
  // Multiples of 7 cut to one byte run through all 256 values before repeating, so nulls and line
  // ends are among the bytes copied.
  for (int i = 0; i < 3000; ++i)
    bytes.push_back(static_cast<char>(i * 7));
  write_file("image.bin", bytes);

  xof *in = open_binary("image.bin");
  ASSERT_NE(in, nullptr);
  std::vector<char> contents(in->sections->size);
  ASSERT_TRUE(xof_get_section_contents(in, in->sections, contents.data(), 0, contents.size()));

  xof *out = xof_openw("copy.bin", "binary");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(xof_set_format(out, xof_object));
  // The address 0x8000 does not show in the file: this is the lowest section, so it starts at
  // offset 0.
  asection *sec = add_section(out, ".data", 0x8000, contents.size());
  ASSERT_NE(sec, nullptr);
  // Written in two pieces, the second first: the layout is fixed by the first write.
  ASSERT_TRUE(xof_set_section_contents(out, sec, contents.data() + 1000, 1000, 2000));
  ASSERT_TRUE(xof_set_section_contents(out, sec, contents.data(), 0, 1000));
  EXPECT_EQ(sec->filepos, 0);
  EXPECT_TRUE(xof_close(out));
  EXPECT_TRUE(xof_close(in));

  EXPECT_EQ(read_file("copy.bin"), bytes);
}

TEST_F(BinaryInput, SectionsLandAtTheirLoadAddressesFromTheLowestOne) {
  xof *out = xof_openw("two.bin", "binary");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(xof_set_format(out, xof_object));
  // The higher section is created first and also written first, so neither order can be what
  // decides the offsets.
  asection *high = add_section(out, ".high", 0x2000, 0x10);
  asection *low = add_section(out, ".low", 0x1000, 0x10);
  // Neither an empty section nor one without contents may lower the base.
  add_section(out, ".empty", 0x10, 0);
  add_section(out, ".bss", 0x20, 0x10, SECT_ALLOCATE | SECT_LOADABLE);
  ASSERT_TRUE(high && low);

  const std::string a(0x10, 'a'), b(0x10, 'b');
  ASSERT_TRUE(xof_set_section_contents(out, high, b.data(), 0, b.size()));
  ASSERT_TRUE(xof_set_section_contents(out, low, a.data(), 0, a.size()));
  EXPECT_EQ(low->filepos, 0);
  // 0x2000 less the base 0x1000. Had .empty at 0x10 counted, the base would be lower and .low
  // would not start at 0.
  EXPECT_EQ(high->filepos, 0x1000);
  EXPECT_TRUE(xof_close(out));

  std::string file = read_file("two.bin");
  ASSERT_EQ(file.size(), 0x1010u);
  EXPECT_EQ(file.substr(0, 0x10), a);
  EXPECT_EQ(file.substr(0x1000), b);
}

// Kept outside the tests because the error handler receives a format and its arguments, with no
// place for a pointer to the test.
std::vector<std::string> reports;

void record_report(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  reports.push_back(buf);
}

TEST_F(BinaryInput, AnAllocatedSectionBelowTheLoadedOnesIsWarnedAbout) {
  xof *out = xof_openw("negative.bin", "binary");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(xof_set_format(out, xof_object));
  asection *loaded = add_section(out, ".text", 0x1000, 4);
  // Allocated but not loaded: it does not choose the base, and lies below it.
  asection *below =
      add_section(out, ".rom", 0x800, 4, SECT_ALLOCATE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA);
  ASSERT_TRUE(loaded && below);

  reports.clear();
  // The handler is swapped just around the first write, which lays out the sections and so gives
  // the warning, and is put back before any check can end the test.
  xof_error_handler_type saved = xof_set_error_handler(record_report);
  EXPECT_TRUE(xof_set_section_contents(out, loaded, "abcd", 0, 4));
  xof_set_error_handler(saved);

  // 0x800 less the base 0x1000 is -0x800, which the message shows as the 32-bit value 0xfffff800.
  EXPECT_EQ(below->filepos, -0x800);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "Warning: Writing section `.rom' to huge (ie negative) file offset 0xfffff800.");
  EXPECT_TRUE(xof_close(out));
  EXPECT_EQ(read_file("negative.bin"), "abcd");
}

TEST_F(BinaryInput, UnloadedSectionsAreNotWritten) {
  xof *out = xof_openw("noload.bin", "binary");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(xof_set_format(out, xof_object));
  asection *text = add_section(out, ".text", 0, 2);
  asection *note = add_section(out, ".note", 0x10, 2, SECT_CONTENTS_PRESENT);
  ASSERT_TRUE(text && note);
  EXPECT_TRUE(xof_set_section_contents(out, text, "ok", 0, 2));
  // Writing to a section that is not loaded reports success but puts nothing in the file. Stored
  // at its address 0x10, the note would have made the file 18 bytes long instead of 2.
  EXPECT_TRUE(xof_set_section_contents(out, note, "no", 0, 2));
  EXPECT_TRUE(xof_close(out));
  EXPECT_EQ(read_file("noload.bin"), "ok");
}

} // namespace
