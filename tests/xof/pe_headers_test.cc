// The PE record converters of the back-end records: section headers as
// written, the image header, the optional header, symbols, aux entries and
// line numbers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <string>

#include "coff/external.h"
#include "coff/pe.h"
#include "xof/format.h"
#include "xof/libcoff.h"
#include "xoflink.h"

namespace {

// Opens an output under the test directory for the given target and makes it an object. Returns
// null if either step fails, after closing an object that opened but refused the format.
xof *new_output(const char *target) {
  // The result is ignored because the directory usually exists already; a real failure shows up
  // when the file is opened.
  mkdir(KN_TEST_TMPDIR, 0755);
  // The object keeps the name it is opened with.
  static const std::string name = std::string(KN_TEST_TMPDIR) + "/headers.exe";
  xof *abfd = xof_openw(name.c_str(), target);
  if (abfd != nullptr && !xof_set_format(abfd, xof_object)) {
    xof_close_all_done(abfd);
    return nullptr;
  }
  return abfd;
}

// Gives each test a fresh x86-64 PE output and its back-end table, through which the converters
// are called. The assertion comes before the table is fetched, so a failed open ends the set-up
// there. Tear-down closes the object without writing it, as the tests convert records in local
// buffers only.
class PeHeaders : public ::testing::Test {
protected:
  void SetUp() override {
    abfd = new_output("pei-x86-64");
    ASSERT_NE(abfd, nullptr);
    bed = coff_backend_info(abfd);
  }
  void TearDown() override { xof_close_all_done(abfd); }
  xof *abfd = nullptr;
  const xof_coff_backend_data *bed = nullptr;
};

// Builds a section header with fixed sizes that tell the fields apart: 0x180 in s_paddr is the
// virtual size and 0x200 in s_size the raw size. The rest is zero. A name that fills the field has
// no terminator.
internal_scnhdr header(const char *name, int32_t flags) {
  internal_scnhdr scn{};
  strncpy(scn.s_name, name, sizeof scn.s_name);
  scn.s_vaddr = 0x140002000;
  scn.s_paddr = 0x180;
  scn.s_size = 0x200;
  scn.s_flags = flags;
  return scn;
}

// One row gives the name and flags put in, the flags of the whole object, and the characteristics
// and two sizes expected in the written record.
struct scnhdr_case {
  const char *name;
  uint32_t flags_in;
  flagword object_flags;
  uint32_t flags_out;
  uint32_t virtual_size;
  uint32_t raw_size;
};

// The parameter comes from WithParamInterface because PeHeaders is already a gtest fixture;
// TestWithParam would bring in a second Test base.
class PeSectionHeaderOut : public PeHeaders, public ::testing::WithParamInterface<scnhdr_case> {};

TEST_P(PeSectionHeaderOut, WritesSizesAndCharacteristics) {
  const scnhdr_case &c = GetParam();
  // The written address is relative to the image base: 0x140002000 - 0x140000000 = 0x2000.
  pe_data(abfd)->pe_opthdr.ImageBase = 0x140000000;
  abfd->flags |= c.object_flags;
  internal_scnhdr scn = header(c.name, static_cast<int32_t>(c.flags_in));
  external_scnhdr out{};
  // The converter returns the record's size, 40 bytes, on success and 0 on failure.
  EXPECT_EQ(bed->_xof_coff_swap_scnhdr_out(abfd, &scn, &out), 40u);
  EXPECT_EQ(xof_getl32(out.s_vaddr), 0x2000u);
  EXPECT_EQ(xof_getl32(out.s_flags), c.flags_out) << c.name;
  // In the written record s_paddr holds the virtual size. For .bss it takes the 0x200 from s_size
  // and the raw size becomes 0; the other rows keep 0x180 and 0x200.
  EXPECT_EQ(xof_getl32(out.s_paddr), c.virtual_size) << c.name;
  EXPECT_EQ(xof_getl32(out.s_size), c.raw_size) << c.name;
}

// The table's effect shows in the top bits: .data comes in without the read bit 0x40000000 and
// gains it, .rdata loses the write bit 0x80000000, and an unknown name such as .mine passes
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Sections, PeSectionHeaderOut,
    ::testing::Values(
        // Uninitialised data has a virtual size only.
        scnhdr_case{".bss", 0xc0000080, 0, 0xc0000080, 0x200, 0},
        // A known section gets exactly the table's permissions, plus the
        // caller's other bits.
        scnhdr_case{".data", 0x80000040 | 0x00300000, 0, 0xc0300040, 0x180, 0x200},
        scnhdr_case{".rdata", 0xc0000040, 0, 0x40000040, 0x180, 0x200},
        // .text keeps the caller's write bit unless text is read-only.
        scnhdr_case{".text", 0xe0000020, 0, 0xe0000020, 0x180, 0x200},
        scnhdr_case{".text", 0xe0000020, OBJ_READONLY_TEXT, 0x60000020, 0x180, 0x200},
        scnhdr_case{".mine", 0x80000040, 0, 0x80000040, 0x180, 0x200}));

TEST_F(PeHeaders, CountsThatDoNotFitTheHeaderFields) {
  internal_scnhdr scn = header(".data", 0x40);
  // 0xffff would still fit in 16 bits, but it is also the value that marks an overflowed count, so
  // a count of exactly 0xffff already needs the flag.
  scn.s_nreloc = 0xffff;
  external_scnhdr out{};
  EXPECT_EQ(bed->_xof_coff_swap_scnhdr_out(abfd, &scn, &out), 40u);
  EXPECT_EQ(xof_getl16(out.s_nreloc), 0xffffu);
  EXPECT_EQ(xof_getl32(out.s_flags) & 0x1000000, 0x1000000u);

  // The header is built afresh so that the relocation count above does not carry over.
  scn = header(".data", 0x40);
  // 70000 is above 65535. Outside the special case below, the converter stores 0xffff, sets the
  // error and returns 0.
  scn.s_nlnno = 70000;
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(bed->_xof_coff_swap_scnhdr_out(abfd, &scn, &out), 0u);
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
  EXPECT_EQ(xof_getl16(out.s_nlnno), 0xffffu);

  // An executable's .text splits the count over the two fields.
  xof_link_info info{};
  // The zeroed link information stands for a final link to an executable, which is what allows the
  // split.
  coff_data(abfd)->link_info = &info;
  scn = header(".text", 0x60000020);
  scn.s_nlnno = 70000;
  EXPECT_EQ(bed->_xof_coff_swap_scnhdr_out(abfd, &scn, &out), 40u);
  // 70000 is 1 * 65536 + 4464, so the low half, 4464, goes to the line-number field and the high
  // half, 1, to the relocation field.
  EXPECT_EQ(xof_getl16(out.s_nlnno), 70000u & 0xffff);
  EXPECT_EQ(xof_getl16(out.s_nreloc), 1u);
  // The link information is a local variable, so the object must let go of it before tear-down
  // closes the object.
  coff_data(abfd)->link_info = nullptr;
}

TEST_F(PeHeaders, ImageHeaderCarriesTheFixedDosPartAndTheFlags) {
  pe_data(abfd)->dll = 1;
  pe_data(abfd)->has_reloc_section = 1;
  internal_filehdr f{};
  f.f_magic = 0x8664;
  f.f_nscns = 3;
  f.f_opthdr = 240;
  // Bit 0x1 says relocations were stripped and 0x2 that the file is executable. The first is
  // cleared because there is a reloc section, the second stays and the DLL bit 0x2000 is added,
  // which gives 0x2002.
  f.f_flags = 0x1 | 0x2;
  // 128 bytes of DOS part, 4 of signature and 20 of file header make 152.
  unsigned char out[152];
  bed->_xof_coff_swap_filehdr_out(abfd, &f, out);
  EXPECT_EQ(xof_getl16(out + 0), 0x5a4du);
  EXPECT_EQ(xof_getl16(out + 2), 0x90u);
  EXPECT_EQ(xof_getl16(out + 8), 4u);
  EXPECT_EQ(xof_getl16(out + 12), 0xffffu);
  EXPECT_EQ(xof_getl16(out + 16), 0xb8u);
  EXPECT_EQ(xof_getl16(out + 24), 0x40u);
  // The field at offset 60 points to the PE signature, 0x80 = 128, where the check further down
  // finds it.
  EXPECT_EQ(xof_getl32(out + 60), 0x80u);
  // The 14 bytes of code and 50 of message fill offsets 64 to 127 exactly. They contain zeros, so
  // they are compared as memory and not as strings.
  EXPECT_EQ(memcmp(out + 64, "\x0e\x1f\xba\x0e\x00\xb4\x09\xcd\x21\xb8\x01\x4c\xcd\x21", 14), 0);
  EXPECT_EQ(memcmp(out + 78, "This program cannot be run in DOS mode.\r\r\n$\0\0\0\0\0\0\0", 50), 0);
  EXPECT_EQ(memcmp(out + 128, "PE\0\0", 4), 0);
  EXPECT_EQ(xof_getl16(out + 132), 0x8664u);
  EXPECT_EQ(xof_getl16(out + 148), 240u);
  // A reloc section keeps the relocations; a DLL says so.
  EXPECT_EQ(xof_getl16(out + 150), 0x2002u);
}

TEST_F(PeHeaders, OptionalHeaderWrittenAndReadBack) {
  internal_extra_pe_aouthdr &opt = pe_data(abfd)->pe_opthdr;
  opt.ImageBase = 0x140000000;
  opt.FileAlignment = 0x200;
  opt.SectionAlignment = 0x1000;
  // A value wider than 32 bits shows that the stack size is written and read as a full 64-bit
  // field.
  opt.SizeOfStackReserve = 0x123456789;
  opt.Subsystem = 3;
  internal_aouthdr a{};
  a.magic = 0x20b;
  a.entry = 0x140001010;
  a.text_start = 0x140001000;
  a.tsize = 1;
  // One byte over a file alignment unit: 0x201 is rounded up to 0x400 in the written header.
  a.bsize = 0x201;
  unsigned char out[240];
  EXPECT_EQ(bed->_xof_coff_swap_aouthdr_out(abfd, &a, out), 240u);
  EXPECT_EQ(out[2], 1); // this system's linker version, 1.0
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(xof_getl32(out + 12), 0x400u);
  EXPECT_EQ(xof_getl32(out + 16), 0x1010u);
  EXPECT_EQ(xof_getl64(out + 24), 0x140000000u);
  EXPECT_EQ(xof_getl64(out + 72), 0x123456789u);
  // Sixteen directory entries of 8 bytes after the first 112 bytes account for the 240.
  EXPECT_EQ(xof_getl32(out + 108), 16u);

  internal_aouthdr back{};
  bed->_xof_coff_swap_aouthdr_in(abfd, out, &back);
  // Reading adds the image base back to the entry point, 0x1010 + 0x140000000, while the copy in
  // the PE part keeps the relative value as stored.
  EXPECT_EQ(back.entry, 0x140001010u);
  EXPECT_EQ(back.pe.AddressOfEntryPoint, 0x1010u);
  EXPECT_EQ(back.pe.ImageBase, 0x140000000u);
  EXPECT_EQ(back.pe.SizeOfStackReserve, 0x123456789u);
  EXPECT_EQ(back.pe.Subsystem, 3);
  EXPECT_EQ(back.pe.MajorLinkerVersion, 1);
}

// This test opens its own object because the fixture's output is always x86-64.
TEST(PeHeaders32, OptionalHeaderAddressesAreCutTo32Bits) {
  xof *abfd = new_output("pei-i386");
  ASSERT_NE(abfd, nullptr);
  pe_data(abfd)->pe_opthdr.ImageBase = 0x400000;
  internal_aouthdr a{};
  a.magic = 0x10b;
  a.entry = 0x401000;
  a.tsize = 1;
  a.text_start = 0x401000;
  a.dsize = 1;
  a.data_start = 0x402000;
  unsigned char out[224];
  // The 32-bit header has 96 bytes before its sixteen directories: 96 + 128 = 224.
  EXPECT_EQ(coff_backend_info(abfd)->_xof_coff_swap_aouthdr_out(abfd, &a, out), 224u);
  EXPECT_EQ(xof_getl32(out + 16), 0x1000u);
  EXPECT_EQ(xof_getl32(out + 24), 0x2000u);
  EXPECT_EQ(xof_getl32(out + 28), 0x400000u);

  // Read back with an image base that wraps: the sums keep 32 bits. (The
  // writer counted no code or data, as there are no sections.)
  xof_putl32(0xfffff000, out + 28);
  xof_putl32(0x200, out + 4);
  xof_putl32(0x200, out + 8);
  internal_aouthdr back{};
  coff_backend_info(abfd)->_xof_coff_swap_aouthdr_in(abfd, out, &back);
  EXPECT_EQ(back.entry, 0u);
  EXPECT_EQ(back.text_start, 0u);
  EXPECT_EQ(back.data_start, 0x1000u);
  EXPECT_EQ(back.pe.BaseOfData, 0x2000u);
  xof_close_all_done(abfd);
}

struct aux_case {
  int type;
  int in_class;
  const char *what;
};

class PeAuxRoundTrip : public PeHeaders, public ::testing::WithParamInterface<aux_case> {};

TEST_P(PeAuxRoundTrip, ComesBackAsWritten) {
  const aux_case &c = GetParam();
  unsigned char ext[18];
  // The bytes 1 to 18 are all different and none is zero, so a swapped, dropped or cleared byte
  // shows in the comparison.
  for (int i = 0; i < 18; i++)
    ext[i] = static_cast<unsigned char>(i + 1);
  internal_auxent in{};
  bed->_xof_coff_swap_aux_in(abfd, ext, c.type, c.in_class, 0, 1, &in);
  unsigned char back[18];
  EXPECT_EQ(bed->_xof_coff_swap_aux_out(abfd, &in, c.type, c.in_class, 0, 1, back), 18u);
  // Every form carries bytes 0-15; the symbol form also 16-17, the section
  // form only 0-14, the file form all 18.
  size_t kept = c.in_class == C_FILE ? 18 : (c.in_class == C_STAT && c.type == 0) ? 15 : 18;
  EXPECT_EQ(memcmp(ext, back, kept), 0) << c.what;
}

// The form depends on type and class together: the two C_EXT rows differ only in the type, 0x20
// against 0.
INSTANTIATE_TEST_SUITE_P(Forms, PeAuxRoundTrip,
                         ::testing::Values(aux_case{0, C_FILE, "file name"},
                                           aux_case{0, C_STAT, "section record"},
                                           aux_case{0x20, C_EXT, "function"},
                                           aux_case{0, C_FCN, "begin of function"},
                                           aux_case{0, C_STRTAG, "structure tag"},
                                           aux_case{0, C_EXT, "array dimensions"}));

TEST_F(PeHeaders, SymbolsAndLineNumbersRoundTrip) {
  // Four zero bytes at the start mean that the name is in the string table, at offset 0x24. The
  // other numbers are stored low byte first, so 0x10, 0x20 reads as the value 0x2010.
  const unsigned char long_name[18] = {0, 0, 0, 0, 0x24, 0, 0, 0, 0x10, 0x20, 0, 0, 2, 0, 0x20, 0, 2, 1};
  internal_syment sym{};
  bed->_xof_coff_swap_sym_in(abfd, const_cast<unsigned char *>(long_name), &sym);
  EXPECT_EQ(sym._n._n_n._n_zeroes, 0u);
  EXPECT_EQ(sym._n._n_n._n_offset, 0x24u);
  EXPECT_EQ(sym.n_value, 0x2010u);
  EXPECT_EQ(sym.n_scnum, 2);
  EXPECT_EQ(sym.n_type, 0x20);
  EXPECT_EQ(sym.n_sclass, C_EXT);
  EXPECT_EQ(sym.n_numaux, 1);
  unsigned char back[18];
  EXPECT_EQ(bed->_xof_coff_swap_sym_out(abfd, &sym, back), 18u);
  EXPECT_EQ(memcmp(back, long_name, 18), 0);

  // The name fills all eight bytes and has no terminator, which is why the check below gives a
  // length. The section number 0xffff reads as the signed -1, while the value stays at 0xffffffff
  // even in a wider field.
  const unsigned char short_name[18] = {'m', 'a', 'i', 'n', 'f', 'u', 'n', 'c', 0xff, 0xff,
                                        0xff, 0xff, 0xff, 0xff, 0, 0, 3, 0};
  bed->_xof_coff_swap_sym_in(abfd, const_cast<unsigned char *>(short_name), &sym);
  EXPECT_EQ(std::string(sym._n._n_name, 8), "mainfunc");
  EXPECT_EQ(sym.n_value, 0xffffffffu);
  EXPECT_EQ(sym.n_scnum, -1);
  bed->_xof_coff_swap_sym_out(abfd, &sym, back);
  EXPECT_EQ(memcmp(back, short_name, 18), 0);

  const unsigned char line[6] = {0x78, 0x56, 0x34, 0x12, 0x2a, 0};
  internal_lineno l{};
  bed->_xof_coff_swap_lineno_in(abfd, const_cast<unsigned char *>(line), &l);
  EXPECT_EQ(l.l_addr.l_paddr, 0x12345678u);
  EXPECT_EQ(l.l_lnno, 42u);
  // A line-number record is 6 bytes, so the rest of the 18-byte buffer still holds the last symbol
  // and is left out of the comparison.
  EXPECT_EQ(bed->_xof_coff_swap_lineno_out(abfd, &l, back), 6u);
  EXPECT_EQ(memcmp(back, line, 6), 0);
}

TEST_F(PeHeaders, ASectionSymbolOfNoSectionMakesOneAfterTheOthers) {
  asection *text = xof_make_section(abfd, ".text");
  ASSERT_NE(text, nullptr);
  // The highest index in use is 3, so the section made below must get 4.
  ASSERT_TRUE(xof_section_set_target_index(text, 3));
  // Class 104 marks a section symbol, here with value 5 and section number 0. Reading it turns the
  // class into C_STAT, clears the value and fills in the number of the section found or made for
  // the name.
  const unsigned char entry[18] = {'.', 'n', 'e', 'w', 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 104, 0};
  internal_syment sym{};
  bed->_xof_coff_swap_sym_in(abfd, const_cast<unsigned char *>(entry), &sym);
  EXPECT_EQ(sym.n_sclass, C_STAT);
  EXPECT_EQ(sym.n_value, 0u);
  EXPECT_EQ(sym.n_scnum, 4);
  asection *made = xof_get_section_by_name(abfd, ".new");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(xof_section_target_index(made), 4);
  EXPECT_EQ(made->flags, 0x123u);

  // The same name again finds the section.
  bed->_xof_coff_swap_sym_in(abfd, const_cast<unsigned char *>(entry), &sym);
  EXPECT_EQ(sym.n_scnum, 4);

  // A name that cannot be read (no string table) leaves it without one.
  const unsigned char unreadable[18] = {0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 104, 0};
  bed->_xof_coff_swap_sym_in(abfd, const_cast<unsigned char *>(unreadable), &sym);
  EXPECT_EQ(sym.n_scnum, 0);
  EXPECT_EQ(sym.n_sclass, C_STAT);
  // Nor may a section symbol make one of the standard sections.
  const unsigned char standard[18] = {'*', 'A', 'B', 'S', '*', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 104, 0};
  bed->_xof_coff_swap_sym_in(abfd, const_cast<unsigned char *>(standard), &sym);
  EXPECT_EQ(sym.n_scnum, 0);
}


// Two PE outputs, the first standing for an input whose PE data is copied.
class PeCopy : public ::testing::Test {
protected:
  void SetUp() override {
    in = open_named("copy-in.exe", "pei-x86-64");
    out = open_named("copy-out.exe", "pei-i386");
    ASSERT_TRUE(in && out);
  }
  void TearDown() override {
    xof_close_all_done(in);
    xof_close_all_done(out);
  }
  static xof *open_named(const char *leaf, const char *target) {
    // The objects hold on to the characters of their names. A deque does not move its elements
    // when it grows at the end, so the earlier pointers stay valid, and being static it outlives
    // the objects.
    static std::deque<std::string> names;
    mkdir(KN_TEST_TMPDIR, 0755);
    xof *abfd = xof_openw(names.emplace_back(std::string(KN_TEST_TMPDIR) + "/" + leaf).c_str(),
                          target);
    if (abfd != nullptr && !xof_set_format(abfd, xof_object)) {
      xof_close_all_done(abfd);
      return nullptr;
    }
    return abfd;
  }
  xof *in = nullptr;
  xof *out = nullptr;
};

TEST_F(PeCopy, ObjectDataFollowsTheInput) {
  pe_data(in)->dll = 1;
  pe_data(in)->real_flags = F_LARGE_ADDR;
  pe_data(out)->pe_opthdr.Subsystem = 3;
  // The subsystem and the directory are filled in first so that the copy has something to clear.
  pe_data(out)->pe_opthdr.DataDirectory[PE_BASE_RELOCATION_TABLE] = {0x5000, 0x10};
  ASSERT_TRUE(out->xvec->_xof_copy_private_xof_data(in, out));
  EXPECT_EQ(pe_data(out)->dll, 1);
  EXPECT_EQ(pe_data(out)->real_flags & F_LARGE_ADDR, F_LARGE_ADDR);
  // Another vector's subsystem means nothing here.
  EXPECT_EQ(pe_data(out)->pe_opthdr.Subsystem, 0);
  // No reloc section in the output: no base-relocation directory.
  EXPECT_EQ(pe_data(out)->pe_opthdr.DataDirectory[PE_BASE_RELOCATION_TABLE].VirtualAddress, 0u);
  // The input kept its relocations without a reloc section: so does the output.
  EXPECT_EQ(pe_data(out)->dont_strip_reloc, 1);
}

TEST_F(PeCopy, StrippedRelocationsAndARelocationSectionChangeNothing) {
  // The opposite of the test above on both counts: the input says its relocations were stripped,
  // and the output has a reloc section. The directory therefore survives and dont_strip_reloc
  // stays 0.
  pe_data(in)->real_flags = F_RELFLG;
  pe_data(out)->has_reloc_section = 1;
  pe_data(out)->pe_opthdr.DataDirectory[PE_BASE_RELOCATION_TABLE] = {0x5000, 0x10};
  ASSERT_TRUE(out->xvec->_xof_copy_private_xof_data(in, out));
  EXPECT_EQ(pe_data(out)->pe_opthdr.DataDirectory[PE_BASE_RELOCATION_TABLE].Size, 0x10);
  EXPECT_EQ(pe_data(out)->dont_strip_reloc, 0);
  EXPECT_EQ(pe_data(out)->real_flags & F_LARGE_ADDR, 0u);
}

TEST_F(PeCopy, SectionDataIsCopiedWhenTheInputHasSome) {
  asection *isec = xof_make_section(in, ".data");
  asection *osec = xof_make_section(out, ".data");
  asection *plain = xof_make_section(in, ".plain");
  ASSERT_TRUE(isec && osec && plain);
  // Gives the input section its PE data. The .plain section gets none, and the output section has
  // none of its own before the copy.
  pei_section_tdata *pei = pei_section_data_make(in, isec);
  ASSERT_NE(pei, nullptr);
  pei->virt_size = 0x123;
  pei->pe_flags = 0x40;
  ASSERT_TRUE(out->xvec->_xof_copy_private_section_data(in, isec, out, osec));
  ASSERT_NE(pei_section_data(osec), nullptr);
  EXPECT_EQ(pei_section_data(osec)->virt_size, 0x123u);
  EXPECT_EQ(pei_section_data(osec)->pe_flags, 0x40);

  asection *oplain = xof_make_section(out, ".plain");
  // With nothing to copy, the call still succeeds and leaves the output section without PE data
  // instead of making an empty record.
  ASSERT_TRUE(out->xvec->_xof_copy_private_section_data(in, plain, out, oplain));
  EXPECT_EQ(pei_section_data(oplain), nullptr);
}

} // namespace
