// Recognition and reading of PE images by the two PE vectors: images made
// by lld-link and byte-built images for the corner cases of the headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pe_image_builder.h"
#include "xof/libcoff.h"
#include "xof/targets.h"
#include "xof_test_support.h"

namespace {

// The formats of the messages reported (their %B needs the library's printer).
std::vector<std::string> messages;
// Ignores the arguments, so has_message() must be given the text with its % directives unexpanded.
void record_message(const char *fmt, ...) { messages.emplace_back(fmt); }

// Supplies two ways to read an image: check() for a file already on disk and read_image() for one
// described in memory. Both go through a single vector and leave their outcome in `last` and
// `error`.
class PeRead : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    messages.clear();
    saved_handler = xof_set_error_handler(record_message);
  }
  void TearDown() override {
    // Refused objects are in `opened` too, as check() adds them before it knows the answer.
    for (xof *abfd : opened)
      xof_close(abfd);
    xof_set_error_handler(saved_handler);
    WithTestTarget::TearDown();
  }

  // Runs in the test's scratch directory. A failed command is recorded, but ASSERT leaves only
  // this helper, so the test itself goes on.
  void run(const std::string &cmd) {
    std::string full = "cd " + dir + " && " + cmd;
    ASSERT_EQ(std::system(full.c_str()), 0) << full;
  }

  // Opens FILE for vector VEC and runs that vector's object check alone;
  // the answer is the vector or null, with the error code in `error`.
  const xof_target *check(const std::string &file, const xof_target &vec) {
    xof *abfd = xof_openr(path(file).c_str(), vec.name);
    EXPECT_NE(abfd, nullptr);
    if (abfd == nullptr)
      return nullptr;
    opened.push_back(abfd);
    last = abfd;
    // Presets the code, so `error` never shows a leftover from an earlier check.
    xof_set_error(xof_error_wrong_format);
    const xof_target *t = vec._xof_check_format[xof_object](abfd);
    error = xof_get_error();
    return t;
  }

  // A byte-built image read by the vector of its build.
  xof *read_image(const pe_image::image &im) {
    // Each call rewrites the same im.exe, so a test should be done with one object before it reads
    // the next.
    pe_image::write(path("im.exe"), pe_image::bytes(im));
    // The vector follows pe32plus, not machine; a test of the 32-bit form must set both to match.
    const xof_target &vec = im.pe32plus ? x86_64pei_vec : i386pei_vec;
    // After a refusal the result is null, but `last` still points at the refused object for tests
    // that inspect it.
    return check("im.exe", vec) == &vec ? last : nullptr;
  }

  bool has_message(const std::string &text) const {
    for (const std::string &m : messages)
      if (m.find(text) != std::string::npos)
        return true;
    return false;
  }

  std::vector<xof *> opened;
  xof *last = nullptr;
  xof_error_type error = xof_error_no_error;
  xof_error_handler_type saved_handler = nullptr;
};

// Defines the entry under both names because lld-link looks up /entry:start with a leading
// underscore on i386 and without one on x86-64.
const char image_source[] = R"(
  .text
  .globl start, _start
start:
_start:
  movl data, %eax
  ret
  .data
  .globl data
data:
  .long 5
)";

// The assembler triple and linker machine of one build, with the vector, machine number and image
// base expected from it.
struct lld_case {
  const char *triple;
  const char *machine;
  const xof_target *vec;
  unsigned long mach;
  xof_vma base;
};

class PeReadLld : public PeRead, public ::testing::WithParamInterface<lld_case> {};

TEST_P(PeReadLld, ImageSectionsCarryTheirAddressesSizesAndFlags) {
  const lld_case &c = GetParam();
  std::ofstream(path("t.s")) << image_source;
  run(std::string("llvm-mc -filetype=obj -relax-relocations=false -triple ") + c.triple +
      " t.s -o t.obj");
  char base[32];
  // The linker gets its base from the same value the expectations use, so the two cannot drift
  // apart.
  snprintf(base, sizeof base, "0x%llx", static_cast<unsigned long long>(c.base));
  run(std::string("lld-link /entry:start /subsystem:console /nodefaultlib /machine:") + c.machine +
      " /safeseh:no /base:" + base + " /out:t.exe t.obj > /dev/null");

  ASSERT_EQ(check("t.exe", *c.vec), c.vec);
  xof *abfd = last;
  EXPECT_EQ(abfd->arch_info->arch, xof_arch_i386);
  EXPECT_EQ(abfd->arch_info->mach, c.mach);
  // The entry is the first code in .text, the first section, which starts 0x1000 above the base.
  EXPECT_EQ(abfd->start_address, c.base + 0x1000);
  EXPECT_TRUE(abfd->flags & OBJ_EXECUTABLE);
  // lld leaves the relocations-stripped bit clear.
  EXPECT_TRUE(abfd->flags & OBJ_HAS_RELOCS);

  asection *text = xof_get_section_by_name(abfd, ".text");
  asection *data = xof_get_section_by_name(abfd, ".data");
  ASSERT_TRUE(text && data);
  EXPECT_EQ(xof_section_target_index(text), 1);
  EXPECT_EQ(xof_section_target_index(data), 2);
  EXPECT_EQ(text->vma, c.base + 0x1000);
  EXPECT_EQ(data->vma, c.base + 0x2000);
  // The raw data is padded to 512 bytes; the section is its virtual size.
  EXPECT_EQ(data->size, 4u);
  EXPECT_EQ(text->filepos, 0x200);
  // The characteristics are kept unchanged beside the flags derived from them. .text has no write
  // bit and so becomes SECT_NOT_WRITABLE, unlike .data below.
  EXPECT_EQ(pei_section_data(text)->pe_flags, 0x60000020);
  EXPECT_EQ(text->flags, SECT_HOLDS_CODE | SECT_ALLOCATE | SECT_LOADABLE | SECT_NOT_WRITABLE |
                             SECT_CONTENTS_PRESENT);
  EXPECT_EQ(data->flags, SECT_HOLDS_DATA | SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);

  // The long 5 of the source proves that the section's file position leads to the right bytes.
  unsigned char word[4];
  ASSERT_TRUE(xof_get_section_contents(abfd, data, word, 0, 4));
  EXPECT_EQ(xof_getl32(word), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, PeReadLld,
    ::testing::Values(lld_case{"x86_64-pc-win32", "x64", &x86_64pei_vec, MACH_X86_64, 0x140000000},
                      lld_case{"i686-pc-win32", "x86", &i386pei_vec, MACH_I386, 0x400000}));

TEST_F(PeRead, FilesOfOtherFormatsAreWrongFormat) {
  // Three bytes end long before offset 60, where the position of the PE header is stored.
  std::ofstream(path("short")) << "MZ\x90";
  EXPECT_EQ(check("short", x86_64pei_vec), nullptr);
  EXPECT_EQ(error, xof_error_wrong_format);

  std::ofstream(path("t.s")) << "  .text\n  ret\n";
  // A plain COFF object starts with its file header and has no DOS header or signature, so it is
  // not for the image vectors.
  run("llvm-mc -filetype=obj -relax-relocations=false -triple x86_64-pc-win32 t.s -o bare.obj");
  EXPECT_EQ(check("bare.obj", x86_64pei_vec), nullptr);
  EXPECT_EQ(error, xof_error_wrong_format);

  pe_image::image im;
  std::vector<uint8_t> b = pe_image::bytes(im);
  // Spoils only the P of the signature; the rest remains a valid x86-64 image.
  b[im.lfanew] = 'X';
  pe_image::write(path("nosig.exe"), b);
  EXPECT_EQ(check("nosig.exe", x86_64pei_vec), nullptr);
  EXPECT_EQ(error, xof_error_wrong_format);

  // An x86-64 image is not an i386 one.
  pe_image::write(path("x64.exe"), pe_image::bytes(im));
  EXPECT_EQ(check("x64.exe", i386pei_vec), nullptr);
  EXPECT_EQ(error, xof_error_wrong_format);
}

TEST_F(PeRead, OptionalHeaderLongerThanTheBuildsIsRejected) {
  for (bool plus : {false, true}) {
    pe_image::image im;
    im.pe32plus = plus;
    im.machine = plus ? 0x8664 : 0x14c;
    // One byte above the full size of each form, 240 and 224. The same image at its full size must
    // then be accepted, which shows that the length caused the refusal.
    im.opthdr_size = plus ? 241 : 225;
    EXPECT_EQ(read_image(im), nullptr) << plus;
    EXPECT_EQ(error, xof_error_wrong_format);
    im.opthdr_size = -1;
    EXPECT_NE(read_image(im), nullptr) << plus;
  }
}

TEST_F(PeRead, TheSignatureMayLieAtAnyOffsetOfTheDosHeader) {
  // 0x40 places the signature directly after the 64-byte DOS header, the smallest offset that does
  // not overlap it.
  for (uint32_t lfanew : {0x40u, 0x78u, 0x80u, 0x100u}) {
    pe_image::image im;
    im.lfanew = lfanew;
    xof *abfd = read_image(im);
    ASSERT_NE(abfd, nullptr) << lfanew;
    EXPECT_EQ(abfd->start_address, 0x140001000u);
  }
}

// The optional header keeps addresses relative to the base, while start_address is absolute:
// 0x400000 + 0x1000 = 0x401000. A data directory without a size reads back with address 0.
TEST_F(PeRead, OptionalHeaderAddressesGainTheImageBase) {
  pe_image::image im;
  im.pe32plus = false;
  im.machine = 0x14c;
  im.image_base = 0x400000;
  im.data_dir_rva[1] = 0x3000; // an address without a size
  im.data_dir_rva[2] = 0x4000;
  im.data_dir_size[2] = 0x20;
  xof *abfd = read_image(im);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->start_address, 0x401000u);
  const internal_extra_pe_aouthdr &opt = pe_data(abfd)->pe_opthdr;
  EXPECT_EQ(opt.AddressOfEntryPoint, 0x1000u);
  EXPECT_EQ(opt.ImageBase, 0x400000u);
  EXPECT_EQ(opt.DataDirectory[1].VirtualAddress, 0u);
  EXPECT_EQ(opt.DataDirectory[2].VirtualAddress, 0x4000u);
  EXPECT_EQ(opt.DataDirectory[2].Size, 0x20);

  // An entry of 0 means there is none, so the base is not added and the start address stays 0, not
  // 0x400000.
  im.entry = 0;
  abfd = read_image(im);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->start_address, 0u);
}

// The alignment without an alignment field is the one the name's row gives
// a new section (4 for .bss and .rdata on x86-64, 0 for debugging sections).
struct header_case {
  // Label for failure messages, since the cases share one test body.
  const char *what;
  pe_image::section sec;
  xof_size_type size;
  unsigned int alignment_power;
  flagword flags;
};

class PeSectionHeader : public PeRead, public ::testing::WithParamInterface<header_case> {};

// The image holds only this section's header, so the first section is the one under test. Whatever
// size the section gets, the header's virtual size must be kept unchanged beside it.
TEST_P(PeSectionHeader, BecomesTheSection) {
  const header_case &c = GetParam();
  pe_image::image im;
  im.sections.push_back(c.sec);
  xof *abfd = read_image(im);
  ASSERT_NE(abfd, nullptr) << c.what;
  asection *sec = abfd->sections;
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(sec->size, c.size) << c.what;
  EXPECT_EQ(sec->alignment_power, c.alignment_power) << c.what;
  EXPECT_EQ(sec->flags, c.flags) << c.what;
  EXPECT_EQ(pei_section_data(sec)->virt_size, c.sec.virtual_size) << c.what;
}

constexpr flagword data_flags = SECT_HOLDS_DATA | SECT_ALLOCATE | SECT_LOADABLE;

// With no raw data the size is the virtual one, 0x200 for .bss; raw data longer than a nonzero
// virtual size is cut to it, 0x400 to 0x100; a virtual size of 0 leaves the raw 0x10. In
// 0xc0500040 the alignment field is 5, meaning 2^(5-1) = 16 bytes, power 4. The raw pointers lie
// beyond the 432 bytes written, so recognition must work from the headers alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeSectionHeader,
    ::testing::Values(
        header_case{"bss of virtual size only", {".bss", 0x200, 0x2000, 0, 0, 0, 0, 0, 0xc0000080},
                    0x200, 4, SECT_ALLOCATE},
        header_case{"raw data beyond the virtual size",
                    {".rdata", 0x100, 0x2000, 0x400, 0x400, 0, 0, 0, 0x40000040},
                    0x100, 4, data_flags | SECT_NOT_WRITABLE | SECT_CONTENTS_PRESENT},
        header_case{"alignment 16", {".data", 0x10, 0x2000, 0x10, 0x400, 0, 0, 0, 0xc0500040},
                    0x10, 4, data_flags | SECT_CONTENTS_PRESENT},
        header_case{"not readable", {".x", 0, 0x2000, 0x10, 0x400, 0, 0, 0, 0x40},
                    0x10, 2, data_flags | SECT_NOT_WRITABLE | SECT_NO_READ_ACCESS |
                                 SECT_CONTENTS_PRESENT},
        header_case{"discardable debugging",
                    {".debug_x", 0, 0, 0x10, 0x400, 0, 0, 0, 0x42000040},
                    0x10, 0, data_flags | SECT_NOT_WRITABLE | SECT_DEBUG_INFO |
                                 SECT_CONTENTS_PRESENT},
        header_case{"shared and executable", {".sh", 0, 0x1000, 0x10, 0x400, 0, 0, 0, 0xf0000040},
                    0x10, 2, data_flags | SECT_SHARED_MEMORY | SECT_HOLDS_CODE |
                                 SECT_CONTENTS_PRESENT}));

TEST_F(PeRead, RelocationCountOverflowIsReadFromTheFirstRecord) {
  pe_image::image im;
  // A count of 0xffff together with the 0x01000000 flag says that the real count did not fit and
  // stands in the address field of the first relocation.
  pe_image::section sec{".text", 0x10, 0x1000, 0x10, 0, 0, 0xffff, 0, 0x61000020};
  // The section is not yet in the image, so headers_end() leaves out its header and 40 is added by
  // hand: 392 + 40 = 432, where the tail begins.
  sec.reloc_pointer = static_cast<uint32_t>(pe_image::headers_end(im) + 40);
  im.sections.push_back(sec);
  im.tail.assign(10, 0);
  pe_image::put32(im.tail, 0, 70000);
  xof *abfd = read_image(im);
  ASSERT_NE(abfd, nullptr);
  asection *text = abfd->sections;
  // The stored count includes the record that carries it, so 70000 gives 69999 real relocations,
  // which start one 10-byte record later.
  EXPECT_EQ(text->reloc_count, 69999u);
  EXPECT_EQ(xof_section_rel_filepos(text), static_cast<file_ptr>(sec.reloc_pointer + 10));
  EXPECT_TRUE(text->flags & SECT_HAS_RELOCS);
}

TEST_F(PeRead, UnhandledCharacteristicsRejectTheImage) {
  pe_image::image im;
  // The flag word 0x40000040 is accepted in the next test, so the additional bit 0x1 is what gets
  // this image refused.
  im.sections.push_back({".odd", 0, 0x1000, 0, 0, 0, 0, 0, 0x40000041});
  EXPECT_EQ(read_image(im), nullptr);
  EXPECT_TRUE(has_message("Section flag %s (0x%x) ignored")) << messages.size();
}

TEST_F(PeRead, ASlashNameThatIsNoNumberStaysAsWrittenAndTurnsLongNamesOn) {
  pe_image::image im;
  // A slash followed by digits alone would be a string table offset; the X makes it an ordinary
  // name. The slash still switches long section names on for the object.
  im.sections.push_back({"/4X", 0, 0x1000, 0, 0, 0, 0, 0, 0x40000040});
  xof *abfd = read_image(im);
  ASSERT_NE(abfd, nullptr);
  EXPECT_STREQ(abfd->sections->name, "/4X");
  EXPECT_TRUE(coff_backend_info(abfd)->_xof_coff_long_section_names);
}

TEST_F(PeRead, AFailedRecognitionLeavesNoSections) {
  pe_image::image im;
  im.sections.push_back({".text", 0, 0x1000, 0, 0, 0, 0, 0, 0x60000020});
  // The first section is valid and the bad flags are in the second, so the refusal comes when
  // there may already be a section to undo.
  im.sections.push_back({".odd", 0, 0x2000, 0, 0, 0, 0, 0, 0x40000011});
  EXPECT_EQ(read_image(im), nullptr);
  // read_image() returned null, so the state is examined through `last`.
  EXPECT_EQ(last->sections, nullptr);
  EXPECT_EQ(last->section_count, 0u);
  EXPECT_EQ(last->tdata, nullptr);
}

} // namespace

namespace {

// One raw symbol entry with an inline name, or an aux entry of a section.
std::vector<uint8_t> raw_symbol(const char *name, uint32_t value, int16_t scnum, uint8_t sclass,
                                uint8_t numaux) {
  // An 18-byte entry: name at 0, value at 8, section number at 12, class at 16 and aux count at
  // 17. The type at 14 stays 0. Names longer than 8 bytes are cut, as none go to the string table.
  std::vector<uint8_t> e(18, 0);
  memcpy(e.data(), name, std::min<size_t>(8, strlen(name)));
  pe_image::put32(e, 8, value);
  pe_image::put16(e, 12, static_cast<uint16_t>(scnum));
  e[16] = sclass;
  e[17] = numaux;
  return e;
}
std::vector<uint8_t> section_aux(uint8_t selection) {
  // As long as a symbol entry, because aux entries take up slots and indices in the same table.
  // Byte 14 is the COMDAT selection.
  std::vector<uint8_t> e(18, 0);
  e[14] = selection;
  return e;
}

// An image with one COMDAT section ".text$f" and the given symbol table.
pe_image::image comdat_image(const std::vector<std::vector<uint8_t>> &entries) {
  pe_image::image im;
  // The 0x1000 bit in the flags marks the section as COMDAT. It must be added before headers_end()
  // is called, or the symbol table pointer would fall on its header.
  im.sections.push_back({".text$f", 0, 0x1000, 0, 0, 0, 0, 0, 0x60001020});
  im.symptr = static_cast<uint32_t>(pe_image::headers_end(im));
  im.nsyms = static_cast<uint32_t>(entries.size());
  for (const auto &e : entries)
    im.tail.insert(im.tail.end(), e.begin(), e.end());
  // The string table follows the last symbol, and its length counts its own 4 bytes.
  im.tail.insert(im.tail.end(), {4, 0, 0, 0}); // an empty string table
  return im;
}

} // namespace

// The group's symbol is chosen by the part after the dollar, allowing for the underscore, not by
// position: _g comes first but _f is taken. Its index is 3 because the aux entry occupies slot 1.
TEST_F(PeRead, ACOMDATSectionNamesItsGroupAfterTheDollar) {
  xof *abfd = read_image(comdat_image({raw_symbol(".text$f", 0, 1, C_STAT, 1), section_aux(2),
                                       raw_symbol("_g", 0, 1, C_EXT, 0),
                                       raw_symbol("_f", 0, 1, C_EXT, 0)}));
  ASSERT_NE(abfd, nullptr);
  asection *sec = abfd->sections;
  EXPECT_EQ(sec->flags & (SECT_COMDAT | SECT_DUP_MASK), SECT_COMDAT | SECT_DUP_ANY);
  coff_comdat_info *info = xof_coff_get_comdat_section(abfd, sec);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "_f");
  EXPECT_EQ(info->symbol, 3);
}

TEST_F(PeRead, COMDATSelectionsSetTheDuplicatePolicy) {
  // Selection 2 is covered by the test above. 1 and 5 leave even SECT_COMDAT clear, so such a
  // section is treated as an ordinary one.
  const struct {
    uint8_t selection;
    flagword flags;
  } cases[] = {{1, 0}, {3, SECT_COMDAT | SECT_DUP_SAME_SIZE}, {4, SECT_COMDAT | SECT_DUP_EXACT_MATCH},
               {5, 0}};
  for (const auto &c : cases) {
    xof *abfd = read_image(comdat_image({raw_symbol(".text$f", 0, 1, C_STAT, 1),
                                         section_aux(c.selection), raw_symbol("_f", 0, 1, C_EXT, 0)}));
    ASSERT_NE(abfd, nullptr) << int(c.selection);
    EXPECT_EQ(abfd->sections->flags & (SECT_COMDAT | SECT_DUP_MASK), c.flags) << int(c.selection);
  }
}

TEST_F(PeRead, ACOMDATSectionWithoutItsSectionSymbolIsRejected) {
  // The table has a symbol in the section, but none that is the section's own, so there is no
  // selection to read.
  EXPECT_EQ(read_image(comdat_image({raw_symbol("_f", 4, 1, C_EXT, 0)})), nullptr);
  EXPECT_EQ(error, xof_error_bad_value);
  EXPECT_TRUE(has_message("COMDAT section %s: %s"));
  // A section symbol whose aux entry is missing from the table.
  EXPECT_EQ(read_image(comdat_image({raw_symbol(".text$f", 0, 1, C_STAT, 1)})), nullptr);
  EXPECT_EQ(error, xof_error_bad_value);
}

TEST_F(PeRead, ASlashAndANumberNameTheSectionFromTheStringTable) {
  pe_image::image im;
  im.sections.push_back({"/4", 0, 0x1000, 0, 0, 0, 0, 0, 0x40000040});
  im.symptr = static_cast<uint32_t>(pe_image::headers_end(im));
  // The length 0x15 is 21: 4 for itself, 16 for the name and 1 for the terminator, which sizeof
  // also counts. "/4" therefore names the first string. With no symbols, the table starts right at
  // symptr.
  const char strings[] = "\x15\0\0\0.rdata$long_name";
  im.tail.assign(strings, strings + sizeof strings);
  xof *abfd = read_image(im);
  ASSERT_NE(abfd, nullptr);
  EXPECT_STREQ(abfd->sections->name, ".rdata$long_name");
  EXPECT_TRUE(coff_backend_info(abfd)->_xof_coff_long_section_names);

  // An offset past the table's end is refused.
  im.sections[0].name = "/99";
  EXPECT_EQ(read_image(im), nullptr);
  EXPECT_TRUE(has_message("bad string table offset"));
}

// With an empty symbol table the image is accepted, in contrast to one whose symbols lack the
// section's own. SECT_COMDAT then comes from the characteristics alone, and the lookup of the
// group returns null.
TEST_F(PeRead, ACOMDATSectionOfAnImageWithoutSymbolsHasNoGroupName) {
  xof *abfd = read_image(comdat_image({}));
  ASSERT_NE(abfd, nullptr);
  EXPECT_TRUE(abfd->sections->flags & SECT_COMDAT);
  EXPECT_EQ(xof_coff_get_comdat_section(abfd, abfd->sections), nullptr);
}
