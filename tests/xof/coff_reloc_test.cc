// Reading the relocations of PE inputs into canonical form: rows, symbols and
// addends, damaged records, and the cached internal relocations.
#include <gtest/gtest.h>

#include <cstdlib>

#include "coff_files.h"

namespace {

using namespace cofffiles;

// Assembles small objects, opens them as PE inputs and reads their relocations in canonical and
// internal form. Tests of the canonical form read the symbols first, since each relocation refers
// to its symbol through them, and then call relocs. The tests with damaged input patch the file
// between assembling and opening it; their header offsets start at pe_prefix, where a 20-byte file
// header is followed by the first section header.
class CoffRelocs : public CoffFiles {
protected:
  std::vector<arelent *> relocs(xof *abfd, asection *sec,
                                std::vector<asymbol *> &syms) {
    // The bound is in bytes, hence the division below. A negative bound or count gives an empty
    // vector, so a caller that must tell failure from no relocations looks at xof_get_error.
    long size = abfd->xvec->_get_reloc_upper_bound(abfd, sec);
    if (size < 0)
      return {};
    std::vector<arelent *> out(static_cast<size_t>(size) / sizeof(arelent *));
    long n =
        abfd->xvec->_xof_canonicalize_reloc(abfd, sec, out.data(), syms.data());
    if (n < 0)
      return {};
    out.resize(static_cast<size_t>(n));
    return out;
  }
};

struct reloc_row {
  xof_size_type address;
  unsigned int type;
  const char *symbol;
  xof_vma addend;
};

// llvm-readobj --relocs: 0x1 REL32 ext, 0x8 REL32 loc, 0xF ADDR32 ext,
// 0x13 ADDR64 loc, 0x1B ADDR32NB loc, 0x1F SECREL loc, 0x23 REL32_4 loc,
// 0x2A ADDR64 cbuf.
TEST_F(CoffRelocs, X86_64RowsSymbolsAndAddends) {
  const std::string &file = coff("r.s", R"(
        .text
f:      call ext
        lea loc(%rip), %rax
        movq $ext, %rax
        .quad loc
        .long loc@IMGREL
        .secrel32 loc
        cmpl $1, loc(%rip)
        .quad cbuf
        .data
        .long 0, 0
loc:    .long 1
        .comm cbuf, 16, 3
)");
  xof *abfd = open_object(file, "pei-x86-64");
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  std::vector<asymbol *> syms = symbols(abfd);
  std::vector<arelent *> rel =
      relocs(abfd, xof_get_section_by_name(abfd, ".text"), syms);
  // Section-defined symbols carry minus their value, commons minus their size.
  const reloc_row expected[] = {
      {0x1, 4, "ext", 0},
      {0x8, 4, "loc", static_cast<xof_vma>(-8)},
      {0xf, 2, "ext", 0},
      {0x13, 1, "loc", static_cast<xof_vma>(-8)},
      {0x1b, 3, "loc", static_cast<xof_vma>(-8)},
      {0x1f, 11, "loc", static_cast<xof_vma>(-8)},
      {0x25, 4, "loc", static_cast<xof_vma>(-8)},
      {0x2a, 1, "cbuf", static_cast<xof_vma>(-16)},
  };
  // loc stands after two four-byte words in .data, so its value is 8 and its addend -8; the 16
  // bytes of cbuf give -16 and the undefined ext gives 0. The cmpl field sits at 0x25, two bytes
  // into its instruction, and the immediate byte behind it puts the next quad at 0x25 + 4 + 1 =
  // 0x2a.
  ASSERT_EQ(rel.size(), std::size(expected));
  for (size_t i = 0; i < rel.size(); i++) {
    EXPECT_EQ(rel[i]->address, expected[i].address) << i;
    EXPECT_EQ(rel[i]->howto->type, expected[i].type) << i;
    EXPECT_STREQ((*rel[i]->sym_ptr_ptr)->name, expected[i].symbol) << i;
    EXPECT_EQ(rel[i]->addend, expected[i].addend) << i;
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(CoffRelocs, I386Rows) {
  const std::string &file = coff("r32.s", R"(
        .text
        call _ext
        movl $_loc, %eax
        .long _loc@IMGREL
        .secrel32 _loc
        .data
_loc:   .long 1
)",
                                 "i686-pc-win32");
  xof *abfd = open_object(file, "pei-i386");
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  std::vector<asymbol *> syms = symbols(abfd);
  std::vector<arelent *> rel =
      relocs(abfd, xof_get_section_by_name(abfd, ".text"), syms);
  // In source order: the call, the movl immediate, the IMGREL word and the secrel32.
  const unsigned int types[] = {20, 6, 7, 11};
  ASSERT_EQ(rel.size(), std::size(types));
  for (size_t i = 0; i < rel.size(); i++)
    EXPECT_EQ(rel[i]->howto->type, types[i]) << i;
  EXPECT_STREQ(rel[0]->howto->name, "DISP32");
}

// The first relocation record of .text, patched.
struct damage_case {
  const char *what;
  size_t field; // offset in the record
  uint32_t value;
  // Whether relocs still returns rows: a bad symbol index is survivable, an illegal type is not.
  bool readable;
  const char *message;
};

class CoffRelocDamage : public CoffRelocs,
                        public testing::WithParamInterface<damage_case> {};

TEST_P(CoffRelocDamage, IsReported) {
  const damage_case &c = GetParam();
  const std::string &file = coff("d.s", "  .text\n  call ext\n");
  bytes pe = read_file(file);
  // The value read counts from the start of the file, so pe_prefix is not added to it below.
  size_t relptr =
      get32(pe, pe_prefix + 20 + 24); // the first section header's s_relptr
  // The type is the last two bytes of a 10-byte record; writing four would run into what follows.
  if (c.field == 8)
    put16(pe, relptr + 8, static_cast<uint16_t>(c.value));
  else
    put32(pe, relptr + c.field, c.value);
  write_file(file, pe);
  xof *abfd = open_object(file, "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  std::vector<arelent *> rel =
      relocs(abfd, xof_get_section_by_name(abfd, ".text"), syms);
  ASSERT_EQ(!rel.empty(), c.readable) << c.what;
  if (c.readable) {
    // The relocation is kept but tied to the absolute section's symbol with addend 0.
    EXPECT_EQ(*rel[0]->sym_ptr_ptr, xof_section_made_symbol(xof_abs_section_ptr)) << c.what;
    EXPECT_EQ(rel[0]->addend, 0u) << c.what;
  } else {
    EXPECT_EQ(xof_get_error(), xof_error_bad_value) << c.what;
  }
  EXPECT_EQ(messages(), file + c.message) << c.what;
}

// The index is signed: 0xfffffffe is reported as -2. Address 0x1 is the operand of the call, one
// byte past its opcode.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoffRelocDamage,
    testing::Values(
        damage_case{"symbol index", 4, 9999, true,
                    ": warning: illegal symbol index 9999 in relocs\n"},
        damage_case{"negative index", 4, 0xfffffffe, true,
                    ": warning: illegal symbol index -2 in relocs\n"},
        damage_case{"type", 8, 21, false,
                    ": illegal relocation type 21 at address 0x1\n"}));

TEST_F(CoffRelocs, InternalRelocsAreCachedWhenAsked) {
  xof *abfd = open_object(coff("c.s", "  .text\n  call ext\n  call ext2\n"),
                          "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  asection *text = xof_get_section_by_name(abfd, ".text");
  ASSERT_EQ(text->reloc_count, 2u);
  // With the third argument true the array is kept, so the repeated call below must give the same
  // pointer.
  internal_reloc *first =
      _xof_coff_read_internal_relocs(abfd, text, true, nullptr, false, nullptr);
  ASSERT_NE(first, nullptr);
  // A call is five bytes with its operand at 1, so the second one's is at 5 + 1 = 6.
  EXPECT_EQ(first[1].r_vaddr, 6u);
  EXPECT_EQ(first[1].r_type, 4u);
  EXPECT_EQ(
      _xof_coff_read_internal_relocs(abfd, text, true, nullptr, false, nullptr),
      first);
  // With a caller's buffer the result has to land there, even though a cached array exists. The
  // buffer needs room for reloc_count entries, here 2.
  internal_reloc own[2];
  EXPECT_EQ(
      _xof_coff_read_internal_relocs(abfd, text, false, nullptr, true, own),
      own);
  EXPECT_EQ(own[0].r_symndx, first[0].r_symndx);
}

// A relocation count in the section header that the file cannot hold is
// refused as truncated by the upper bound and by both readers, before
// anything is allocated for it.
TEST_F(CoffRelocs, CountBeyondTheFileIsTruncated) {
  const std::string &file = coff("t.s", "  .text\n  call ext\n");
  bytes pe = read_file(file);
  // 0xffff records of 10 bytes would need 655350 bytes, far more than this file has.
  put16(pe, pe_prefix + 20 + 32, 0xffff); // the first section's s_nreloc
  write_file(file, pe);
  xof *abfd = open_object(file, "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  asection *text = xof_get_section_by_name(abfd, ".text");
  ASSERT_EQ(text->reloc_count, 0xffffu);
  EXPECT_EQ(abfd->xvec->_get_reloc_upper_bound(abfd, text), -1);
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
  std::vector<asymbol *> syms = symbols(abfd);
  // Four slots are enough because the reader must refuse before it stores a row.
  std::vector<arelent *> out(4);
  EXPECT_EQ(abfd->xvec->_xof_canonicalize_reloc(abfd, text, out.data(), syms.data()), -1);
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
  EXPECT_EQ(_xof_coff_read_internal_relocs(abfd, text, true, nullptr, false, nullptr), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
}

} // namespace
