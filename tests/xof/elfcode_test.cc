/*
 * Checks the conversion of ELF records between their file bytes and their in-memory form, for
 * 32-bit and 64-bit files in both byte orders. A small fake file carries just the target vector
 * and back-end data that supply the byte order and the two back-end switches, so no real file is
 * opened. Headers and version definitions are compared with hand-written bytes, because a round
 * trip alone would miss a mistake made the same way in both directions. Round trips then cover the
 * remaining records with values whose bytes all differ. The other tests pin down the edges:
 * escaped counts, sign extension, field order and reserved section indices.
 */
#include "xof/elfcode.h"

#include <cstring>
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

namespace {

using code64 = elfcode<elf64_traits>;
using code32 = elfcode<elf32_traits>;

// The named instances fit the slots of the class record.
template <class F, class Slot> constexpr bool fits(F, Slot) { return std::is_same_v<F, Slot>; }
// The value-initialized record serves for the types of its members; no slot is called. A signature
// that drifts from its slot stops the build here instead of at the table that uses it.
static_assert(fits(&xof_elf64_swap_symbol_in, elf_size_info{}.swap_symbol_in) &&
              fits(&xof_elf64_swap_symbol_out, elf_size_info{}.swap_symbol_out) &&
              fits(&xof_elf64_swap_dyn_in, elf_size_info{}.swap_dyn_in) &&
              fits(&xof_elf64_swap_dyn_out, elf_size_info{}.swap_dyn_out) &&
              fits(&xof_elf64_swap_reloc_in, elf_size_info{}.swap_reloc_in) &&
              fits(&xof_elf64_swap_reloc_out, elf_size_info{}.swap_reloc_out) &&
              fits(&xof_elf64_swap_reloca_in, elf_size_info{}.swap_reloca_in) &&
              fits(&xof_elf64_swap_reloca_out, elf_size_info{}.swap_reloca_out));
// The 32-bit functions have to match the same slots as the 64-bit ones, since one record type
// serves both classes.
static_assert(fits(&xof_elf32_swap_symbol_in, elf_size_info{}.swap_symbol_in) &&
              fits(&xof_elf32_swap_symbol_out, elf_size_info{}.swap_symbol_out) &&
              fits(&xof_elf32_swap_dyn_in, elf_size_info{}.swap_dyn_in) &&
              fits(&xof_elf32_swap_dyn_out, elf_size_info{}.swap_dyn_out) &&
              fits(&xof_elf32_swap_reloc_in, elf_size_info{}.swap_reloc_in) &&
              fits(&xof_elf32_swap_reloc_out, elf_size_info{}.swap_reloc_out) &&
              fits(&xof_elf32_swap_reloca_in, elf_size_info{}.swap_reloca_in) &&
              fits(&xof_elf32_swap_reloca_out, elf_size_info{}.swap_reloca_out));

// A file whose target vector has the given header byte order.
struct elf_file {
  // The three parts are chained by pointers: file to target, target to bed. A conversion given the
  // address of file finds its accessors and switches through that chain.
  xof_target target{};
  elf_backend_data bed{};
  xof file{};

  // When little is false no accessor is assigned and the defaults of xof_target stay in place; the
  // big-endian tests depend on those defaults reading and writing big-endian. Both switches are
  // off unless a test asks for them.
  explicit elf_file(bool little, bool sign_extend = false, bool zero_paddr = false) {
    if (little) {
      target.xof_h_getx64 = xof_getl64;
      target.xof_h_getx_signed_64 = xof_getl_signed_64;
      target.xof_h_putx64 = xof_putl64;
      target.xof_h_getx32 = xof_getl32;
      target.xof_h_getx_signed_32 = xof_getl_signed_32;
      target.xof_h_putx32 = xof_putl32;
      target.xof_h_getx16 = xof_getl16;
      target.xof_h_getx_signed_16 = xof_getl_signed_16;
      target.xof_h_putx16 = xof_putl16;
    }
    bed.sign_extend_vma = sign_extend;
    bed.want_p_paddr_set_to_zero = zero_paddr;
    target.backend_data = &bed;
    file.xvec = &target;
  }
  // file and target point at members of this same object, so a copy would still refer to the
  // members of the one it was copied from.
  elf_file(const elf_file &) = delete;
  elf_file &operator=(const elf_file &) = delete;
};

// Takes the whole object representation, so a field that a conversion forgets shows up even if no
// test names it. Padding and in-memory pointers count too, which is why the compared records start
// from a known state.
template <class T> std::vector<unsigned char> bytes_of(const T &t) {
  const auto *p = reinterpret_cast<const unsigned char *>(&t);
  return std::vector<unsigned char>(p, p + sizeof t);
}

// The vector must hold exactly sizeof(T) bytes, as the memcpy takes that many. The size check is
// an EXPECT because an ASSERT can't be used in a function that returns a value.
template <class T> T from_bytes(const std::vector<unsigned char> &v) {
  T t;
  EXPECT_EQ(v.size(), sizeof t);
  std::memcpy(&t, v.data(), sizeof t);
  return t;
}

// ---------------------------------------------------------------------------
// ELF headers from hand-written bytes.

const std::vector<unsigned char> kEhdr64Little = {
    0x7f, 'E',  'L',  'F',  2,    1,    1,    0,    0, 0, 0, 0, 0, 0, 0, 0, // e_ident
    0x01, 0x00,                                                             // e_type ET_REL
    0x3e, 0x00,                                                             // e_machine 62
    0x01, 0x00, 0x00, 0x00,                                                 // e_version
    0x00, 0x10, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00,                         // e_entry 0x401000
    0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         // e_phoff 64
    0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,                         // e_shoff
    0xef, 0xbe, 0xad, 0xde,                                                 // e_flags
    0x40, 0x00, 0x38, 0x00, 0x02, 0x00, // ehsize, phentsize, phnum
    0x40, 0x00, 0x07, 0x00, 0x06, 0x00, // shentsize, shnum, shstrndx
};

// e_shoff has eight different bytes, so a reversed or shifted read can't give the right number by
// chance.
TEST(ElfHeader, Reads64LittleFromBytes) {
  elf_file f(true);
  auto x = from_bytes<Elf64_External_Ehdr>(kEhdr64Little);
  Elf_Internal_Ehdr h;
  code64::swap_ehdr_in(&f.file, &x, &h);
  EXPECT_EQ(0, std::memcmp(h.e_ident, kEhdr64Little.data(), 16));
  EXPECT_EQ(h.e_type, ET_REL);
  EXPECT_EQ(h.e_machine, EM_X86_64);
  EXPECT_EQ(h.e_version, 1u);
  EXPECT_EQ(h.e_entry, 0x401000u);
  EXPECT_EQ(h.e_phoff, 64u);
  EXPECT_EQ(h.e_shoff, 0x1122334455667788u);
  EXPECT_EQ(h.e_flags, 0xdeadbeefu);
  EXPECT_EQ(h.e_ehsize, 64u);
  EXPECT_EQ(h.e_phentsize, 56u);
  EXPECT_EQ(h.e_phnum, 2u);
  EXPECT_EQ(h.e_shentsize, 64u);
  EXPECT_EQ(h.e_shnum, 7u);
  EXPECT_EQ(h.e_shstrndx, 6u);

  // Left uninitialized: the comparison of all 64 bytes holds only if the writer fills in the
  // complete header, e_ident included.
  Elf64_External_Ehdr out;
  code64::swap_ehdr_out(&f.file, &h, &out);
  EXPECT_EQ(bytes_of(out), kEhdr64Little);
}

// The entry address has bit 31 set, so that sign extension makes a visible difference; the two
// file offsets have it clear. The fields add up to the 52 bytes that e_ehsize states.
const std::vector<unsigned char> kEhdr32Big = {
    0x7f, 'E',  'L',  'F',  1,    2,    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, // e_ident
    0x00, 0x03,                                                       // e_type ET_DYN
    0x00, 0x14,                                                       // e_machine 20
    0x00, 0x00, 0x00, 0x01,                                           // e_version
    0x80, 0x00, 0x12, 0x34,                                           // e_entry
    0x00, 0x00, 0x00, 0x34,                                           // e_phoff 52
    0x00, 0x01, 0x23, 0x45,                                           // e_shoff
    0x01, 0x02, 0x03, 0x04,                                           // e_flags
    0x00, 0x34, 0x00, 0x20, 0x00, 0x03,                               // ehsize, phentsize, phnum
    0x00, 0x28, 0x00, 0x09, 0x00, 0x08,                               // shentsize, shnum, shstrndx
};

TEST(ElfHeader, Reads32BigFromBytes) {
  for (bool sign_extend : {false, true}) {
    elf_file f(false, sign_extend);
    auto x = from_bytes<Elf32_External_Ehdr>(kEhdr32Big);
    Elf_Internal_Ehdr h;
    code32::swap_ehdr_in(&f.file, &x, &h);
    EXPECT_EQ(h.e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(h.e_ident[EI_DATA], ELFDATA2MSB);
    EXPECT_EQ(h.e_type, ET_DYN);
    EXPECT_EQ(h.e_machine, 20u);
    EXPECT_EQ(h.e_version, 1u);
    // An address is widened by copying bit 31 upwards when the back end asks for it, so 0x80001234
    // becomes 0xffffffff80001234. Otherwise the upper half is zero.
    EXPECT_EQ(h.e_entry, sign_extend ? 0xffffffff80001234u : 0x80001234u);
    EXPECT_EQ(h.e_phoff, 52u);
    EXPECT_EQ(h.e_shoff, 0x12345u);
    EXPECT_EQ(h.e_flags, 0x01020304u);
    EXPECT_EQ(h.e_ehsize, 52u);
    EXPECT_EQ(h.e_phentsize, 32u);
    EXPECT_EQ(h.e_phnum, 3u);
    EXPECT_EQ(h.e_shentsize, 40u);
    EXPECT_EQ(h.e_shnum, 9u);
    EXPECT_EQ(h.e_shstrndx, 8u);

    // Writing keeps the low half of the sign-extended entry.
    Elf32_External_Ehdr out;
    code32::swap_ehdr_out(&f.file, &h, &out);
    EXPECT_EQ(bytes_of(out), kEhdr32Big);
  }
}

// Counts beyond the 16-bit fields are written as their escapes.
struct CountCase {
  // The first row holds the full 32-bit counts in memory, the second what must appear in the
  // 16-bit fields of the file.
  std::uint32_t phnum, shnum, shstrndx;
  std::uint16_t file_phnum, file_shnum, file_shstrndx;
};

class ElfHeaderCounts : public ::testing::TestWithParam<CountCase> {};

// The count fields are 16 bits wide in both classes, so one set of expectations serves the 64-bit
// and the 32-bit header.
TEST_P(ElfHeaderCounts, EscapesLargeCounts) {
  const CountCase &c = GetParam();
  elf_file f(true);
  Elf_Internal_Ehdr h{};
  h.e_phnum = c.phnum;
  h.e_shnum = c.shnum;
  h.e_shstrndx = c.shstrndx;
  Elf64_External_Ehdr x64;
  code64::swap_ehdr_out(&f.file, &h, &x64);
  EXPECT_EQ(xof_getl16(x64.e_phnum), c.file_phnum);
  EXPECT_EQ(xof_getl16(x64.e_shnum), c.file_shnum);
  EXPECT_EQ(xof_getl16(x64.e_shstrndx), c.file_shstrndx);
  Elf32_External_Ehdr x32;
  code32::swap_ehdr_out(&f.file, &h, &x32);
  EXPECT_EQ(xof_getl16(x32.e_phnum), c.file_phnum);
  EXPECT_EQ(xof_getl16(x32.e_shnum), c.file_shnum);
  EXPECT_EQ(xof_getl16(x32.e_shstrndx), c.file_shstrndx);
}

// The limits differ by field. Section count and string table index escape from 0xff00 on, to 0 and
// 0xffff, so 0xfeff is the last value written as it is. The program header count escapes to
// 0xffff, which 0xffff itself already equals. The last case shows that the fields are judged
// separately: 70000 sections are written as 0 while 5 and 3 stay.
INSTANTIATE_TEST_SUITE_P(Counts, ElfHeaderCounts,
                         ::testing::Values(CountCase{3, 10, 9, 3, 10, 9},
                                           CountCase{0xffff, 0xfeff, 0xfeff, 0xffff, 0xfeff,
                                                     0xfeff},
                                           CountCase{0x10000, 0xff00, 0xff00, 0xffff, 0, 0xffff},
                                           CountCase{70000, 70000, 69999, 0xffff, 0, 0xffff},
                                           CountCase{5, 70000, 3, 5, 0, 3}));

// ---------------------------------------------------------------------------
// Round trips through both byte orders of each class.

template <class Code> struct class_case;
// The primary template has no definition, so adding a class to the type list without a
// specialization here fails to compile.
template <> struct class_case<code64> { static constexpr bool is64 = true; };
template <> struct class_case<code32> { static constexpr bool is64 = false; };

// The test bodies are written once for both classes. A 64-bit pattern would lose its upper half in
// a 32-bit file and never compare equal, so word() picks a value that fits the class.
template <class Code> class ElfRoundTrip : public ::testing::Test {
protected:
  // A word value that uses every byte the class has.
  static xof_vma word(xof_vma v64, xof_vma v32) { return class_case<Code>::is64 ? v64 : v32; }
};

using Classes = ::testing::Types<code64, code32>;
// Each TYPED_TEST below runs once with code64 and once with code32 as TypeParam. The fixture is
// then a dependent base, which is why word() is called through this->.
TYPED_TEST_SUITE(ElfRoundTrip, Classes);

// No two bytes of a multi-byte field are equal and the fields differ from one another, so swapped
// bytes or exchanged fields break the comparison.
TYPED_TEST(ElfRoundTrip, Ehdr) {
  for (bool little : {true, false}) {
    elf_file f(little);
    Elf_Internal_Ehdr in{};
    // These bytes are no valid identification; the conversion has to carry them over without
    // checking the magic number.
    for (unsigned i = 0; i < EI_NIDENT; i++)
      in.e_ident[i] = static_cast<unsigned char>(0xa0 + i);
    in.e_entry = this->word(0x0102030405060708, 0x01020304);
    in.e_phoff = this->word(0x1112131415161718, 0x11121314);
    in.e_shoff = this->word(0x2122232425262728, 0x21222324);
    in.e_version = 0x31323334;
    in.e_flags = 0x41424344;
    in.e_type = 0x5152;
    in.e_machine = 0x6162;
    in.e_ehsize = 0x7172;
    in.e_phentsize = 0x8182;
    in.e_phnum = 0x9192;
    in.e_shentsize = 0xa1a2;
    // The masks give 0x31b2 here and 0x41c2 below. Both lie under 0xff00, since an escaped count
    // would not read back as itself.
    in.e_shnum = 0xb1b2 & 0x7fff;
    in.e_shstrndx = 0xc1c2 & 0x7fff;
    typename TypeParam::External_Ehdr x;
    TypeParam::swap_ehdr_out(&f.file, &in, &x);
    Elf_Internal_Ehdr back{};
    TypeParam::swap_ehdr_in(&f.file, &x, &back);
    EXPECT_EQ(bytes_of(back), bytes_of(in)) << "little=" << little;
  }
}

TYPED_TEST(ElfRoundTrip, Shdr) {
  for (bool little : {true, false}) {
    elf_file f(little);
    Elf_Internal_Shdr in{};
    in.sh_name = 0x01020304;
    in.sh_type = 0x11121314;
    in.sh_flags = this->word(0x2122232425262728, 0x21222324);
    in.sh_addr = this->word(0x3132333435363738, 0x31323334);
    in.sh_offset = static_cast<std::int64_t>(this->word(0x4142434445464748, 0x41424344));
    in.sh_size = this->word(0x5152535455565758, 0x51525354);
    in.sh_link = 0x61626364;
    in.sh_info = 0x71727374;
    in.sh_addralign = this->word(0x0818283848586878, 0x08182838);
    in.sh_entsize = this->word(0x0919293949596979, 0x09192939);
    typename TypeParam::External_Shdr x;
    TypeParam::swap_shdr_out(&f.file, &in, &x);
    Elf_Internal_Shdr back;
    // Filling with 0xee proves that the reader sets the complete record, pointers included: a
    // member it skipped would keep 0xee and differ from the zeroed original.
    std::memset(&back, 0xee, sizeof back);
    TypeParam::swap_shdr_in(&f.file, &x, &back);
    // The in-memory links start out empty.
    EXPECT_EQ(back.xof_section, nullptr);
    EXPECT_EQ(back.contents, nullptr);
    EXPECT_EQ(bytes_of(back), bytes_of(in)) << "little=" << little;
  }
}

// p_flags sits at a different place in the two classes. The round trip shows that reader and
// writer agree on it, while FlagsFollowMemszIn32BitFiles checks the actual offsets.
TYPED_TEST(ElfRoundTrip, Phdr) {
  for (bool little : {true, false}) {
    elf_file f(little);
    Elf_Internal_Phdr in{};
    in.p_type = 0x01020304;
    in.p_flags = 0x11121314;
    in.p_offset = this->word(0x2122232425262728, 0x21222324);
    in.p_vaddr = this->word(0x3132333435363738, 0x31323334);
    in.p_paddr = this->word(0x4142434445464748, 0x41424344);
    in.p_filesz = this->word(0x5152535455565758, 0x51525354);
    in.p_memsz = this->word(0x6162636465666768, 0x61626364);
    in.p_align = this->word(0x7172737475767778, 0x71727374);
    typename TypeParam::External_Phdr x;
    TypeParam::swap_phdr_out(&f.file, &in, &x);
    Elf_Internal_Phdr back{};
    TypeParam::swap_phdr_in(&f.file, &x, &back);
    EXPECT_EQ(bytes_of(back), bytes_of(in)) << "little=" << little;
  }
}

TYPED_TEST(ElfRoundTrip, Sym) {
  for (bool little : {true, false}) {
    elf_file f(little);
    Elf_Internal_Sym in{};
    in.st_value = this->word(0x0102030405060708, 0x01020304);
    in.st_size = this->word(0x1112131415161718, 0x11121314);
    in.st_name = 0x21222324;
    in.st_info = 0x31;
    in.st_other = 0x41;
    // Just below the reserved range that starts at 0xff00, so the index fits the 16-bit field and
    // both calls can do without an extended index table.
    in.st_shndx = 0xfe51;
    typename TypeParam::External_Sym x;
    TypeParam::swap_symbol_out(&f.file, &in, &x, nullptr);
    Elf_Internal_Sym back{};
    ASSERT_TRUE(TypeParam::swap_symbol_in(&f.file, &x, nullptr, &back));
    EXPECT_EQ(bytes_of(back), bytes_of(in)) << "little=" << little;
  }
}

TYPED_TEST(ElfRoundTrip, RelRelaDyn) {
  for (bool little : {true, false}) {
    elf_file f(little);
    Elf_Internal_Rela in{};
    in.r_offset = this->word(0x0102030405060708, 0x01020304);
    in.r_info = this->word(0x1112131415161718, 0x11121314);
    // The 32-bit addend has bit 31 clear, so reading it as a signed number gives the same value
    // back.
    in.r_addend = this->word(0x2122232425262728, 0x21222324);

    typename TypeParam::External_Rela xa;
    // The relocation functions take plain byte pointers instead of the record type, hence the
    // casts here and below.
    TypeParam::swap_reloca_out(&f.file, &in, reinterpret_cast<xof_byte *>(&xa));
    Elf_Internal_Rela back{};
    TypeParam::swap_reloca_in(&f.file, reinterpret_cast<const xof_byte *>(&xa), &back);
    EXPECT_EQ(bytes_of(back), bytes_of(in)) << "little=" << little;

    // REL has no addend field: it reads back as 0.
    typename TypeParam::External_Rel xr;
    TypeParam::swap_reloc_out(&f.file, &in, reinterpret_cast<xof_byte *>(&xr));
    // A stale addend that must be overwritten: leaving it alone would show as 99 instead of 0.
    back.r_addend = 99;
    TypeParam::swap_reloc_in(&f.file, reinterpret_cast<const xof_byte *>(&xr), &back);
    EXPECT_EQ(back.r_offset, in.r_offset);
    EXPECT_EQ(back.r_info, in.r_info);
    EXPECT_EQ(back.r_addend, 0u);

    Elf_Internal_Dyn dyn{};
    dyn.d_tag = this->word(0x3132333435363738, 0x31323334);
    dyn.d_un.d_val = this->word(0x4142434445464748, 0x41424344);
    typename TypeParam::External_Dyn xd;
    TypeParam::swap_dyn_out(&f.file, &dyn, &xd);
    Elf_Internal_Dyn dback{};
    TypeParam::swap_dyn_in(&f.file, &xd, &dback);
    EXPECT_EQ(dback.d_tag, dyn.d_tag);
    EXPECT_EQ(dback.d_un.d_val, dyn.d_un.d_val);
  }
}

// ---------------------------------------------------------------------------
// Layout details that differ between the classes.

TEST(ElfPhdr, FlagsFollowMemszIn32BitFiles) {
  // The offsets are counted from the start of the record. In 32-bit files six 4-byte words come
  // before p_flags, which puts it at 24. In 64-bit files it follows p_type at 4, which keeps the
  // 8-byte fields aligned and puts p_memsz at 40. The flags are 4 | 1 = 5.
  elf_file f(true);
  Elf_Internal_Phdr in{};
  in.p_type = PT_LOAD;
  in.p_flags = PF_R | PF_X;
  in.p_memsz = 0x1000;
  Elf32_External_Phdr x32;
  code32::swap_phdr_out(&f.file, &in, &x32);
  const auto *b32 = reinterpret_cast<const unsigned char *>(&x32);
  EXPECT_EQ(xof_getl32(b32 + 20), 0x1000u); // p_memsz
  EXPECT_EQ(xof_getl32(b32 + 24), 5u);      // p_flags
  Elf64_External_Phdr x64;
  code64::swap_phdr_out(&f.file, &in, &x64);
  const auto *b64 = reinterpret_cast<const unsigned char *>(&x64);
  EXPECT_EQ(xof_getl32(b64 + 4), 5u);
  EXPECT_EQ(xof_getl64(b64 + 40), 0x1000u);
}

TEST(ElfPhdr, PaddrWrittenAsZeroWhenTheBackEndAsks) {
  // The third argument turns on want_p_paddr_set_to_zero. The in-memory p_paddr is nonzero, so a
  // zero in the file can only come from that switch, and p_vaddr must not be affected by it.
  elf_file f(false, false, true);
  Elf_Internal_Phdr in{};
  in.p_vaddr = 0x8048000;
  in.p_paddr = 0x8048000;
  Elf32_External_Phdr x;
  code32::swap_phdr_out(&f.file, &in, &x);
  EXPECT_EQ(xof_getb32(x.p_vaddr), 0x8048000u);
  EXPECT_EQ(xof_getb32(x.p_paddr), 0u);
}

// 0x80000000 is the smallest 32-bit value that sign extension changes. Sizes and file offsets are
// quantities, not addresses: extended, a 2 GiB size would turn into one close to 2^64.
TEST(ElfSignExtension, OnlyAddressFieldsOf32BitFiles) {
  for (bool sign_extend : {false, true}) {
    elf_file f(true, sign_extend);
    const xof_vma expect = sign_extend ? 0xffffffff80000000u : 0x80000000u;

    Elf32_External_Sym sym{};
    xof_putl32(0x80000000, sym.st_value);
    xof_putl32(0x80000000, sym.st_size);
    Elf_Internal_Sym isym;
    ASSERT_TRUE(code32::swap_symbol_in(&f.file, &sym, nullptr, &isym));
    EXPECT_EQ(isym.st_value, expect);
    EXPECT_EQ(isym.st_size, 0x80000000u);

    Elf32_External_Shdr shdr{};
    xof_putl32(0x80000000, shdr.sh_addr);
    xof_putl32(0x80000000, shdr.sh_size);
    Elf_Internal_Shdr ishdr;
    code32::swap_shdr_in(&f.file, &shdr, &ishdr);
    EXPECT_EQ(ishdr.sh_addr, expect);
    EXPECT_EQ(ishdr.sh_size, 0x80000000u);

    Elf32_External_Phdr phdr{};
    xof_putl32(0x80000000, phdr.p_vaddr);
    xof_putl32(0x80000000, phdr.p_paddr);
    xof_putl32(0x80000000, phdr.p_offset);
    Elf_Internal_Phdr iphdr;
    code32::swap_phdr_in(&f.file, &phdr, &iphdr);
    EXPECT_EQ(iphdr.p_vaddr, expect);
    EXPECT_EQ(iphdr.p_paddr, expect);
    EXPECT_EQ(iphdr.p_offset, 0x80000000u);

    // Dynamic entries are never sign-extended.
    Elf32_External_Dyn dyn{};
    xof_putl32(0x80000000, dyn.d_un);
    Elf_Internal_Dyn idyn;
    code32::swap_dyn_in(&f.file, &dyn, &idyn);
    EXPECT_EQ(idyn.d_un.d_ptr, 0x80000000u);
  }
}

// The file is made with sign_extend off, so the sign of the addend can't come from that switch.
// The bytes 0xfffffffc have to become -4 over the full width of xof_vma, or adding the addend
// would move a 64-bit address forward by almost 4 GiB.
TEST(ElfRela, AddendIsAlwaysSigned) {
  elf_file f(true);
  Elf32_External_Rela x32{};
  xof_putl32(0xfffffffc, x32.r_addend);
  Elf_Internal_Rela r;
  xof_elf32_swap_reloca_in(&f.file, reinterpret_cast<const xof_byte *>(&x32), &r);
  EXPECT_EQ(r.r_addend, static_cast<xof_vma>(-4));

  Elf32_External_Rela out;
  xof_elf32_swap_reloca_out(&f.file, &r, reinterpret_cast<xof_byte *>(&out));
  // Writing drops the upper half again and gives back the original four bytes.
  EXPECT_EQ(xof_getl32(out.r_addend), 0xfffffffcu);
}

TEST(ElfRelocInfo, SplitPerClass) {
  // The 32-bit form keeps the type in the low 8 bits and the symbol above: type 0x1ff is cut to
  // 0xff and 5 << 8 is added, giving 0x5ff. Without the cut the ninth bit would run into the
  // symbol number.
  EXPECT_EQ(elf32_traits::r_info(5, 0x1ff), 0x5ffu);
  EXPECT_EQ(elf32_traits::r_sym(0x12345602), 0x123456u);
  EXPECT_EQ(elf32_traits::r_type(0x12345602), 2u);
  // The 64-bit form has 32 bits for the type, so 0x1ff survives whole and the symbol starts at bit
  // 32.
  EXPECT_EQ(elf64_traits::r_info(5, 0x1ff), 0x5000001ffu);
  EXPECT_EQ(elf64_traits::r_sym(0x0000000700000018), 7u);
  EXPECT_EQ(elf64_traits::r_type(0x0000000700000018), 0x18u);
}

// ---------------------------------------------------------------------------
// Section indices of symbols.

struct ShndxInCase {
  // field is the 16-bit value in the file, expect the 32-bit index in memory.
  std::uint16_t field;
  std::uint32_t expect;
};

class ElfSymbolIndexIn : public ::testing::TestWithParam<ShndxInCase> {};

// Indices from 0xff00 up are special in the file, but in memory a file with many sections uses
// those numbers for real sections. The reader therefore moves the special ones to the top of the
// 32-bit range: 0xff02 + 0xffff0000 = 0xffffff02.
TEST_P(ElfSymbolIndexIn, MovesReservedIndicesUp) {
  elf_file f(false);
  Elf64_External_Sym x{};
  xof_putb16(GetParam().field, x.st_shndx);
  Elf_Internal_Sym s;
  ASSERT_TRUE(code64::swap_symbol_in(&f.file, &x, nullptr, &s));
  EXPECT_EQ(s.st_shndx, GetParam().expect);
}

// 0xfeff and 0xff00 are the two sides of the limit. 0xffff is not in the list, as it is the escape
// to the extended table and can't be read without one.
INSTANTIATE_TEST_SUITE_P(
    Indices, ElfSymbolIndexIn,
    ::testing::Values(ShndxInCase{0, SHN_UNDEF}, ShndxInCase{5, 5}, ShndxInCase{0xfeff, 0xfeff},
                      ShndxInCase{0xff00, SHN_LORESERVE}, ShndxInCase{0xff02, 0xffffff02},
                      ShndxInCase{0xfff1, SHN_ABS}, ShndxInCase{0xfff2, SHN_COMMON},
                      ShndxInCase{0xfffe, 0xfffffffe}));

TEST(ElfSymbolIndex, ExtendedIndexComesFromShndxTable) {
  elf_file f(true);
  Elf32_External_Sym x{};
  // 0xffff in the symbol says that the real index stands in the matching entry of the extended
  // table.
  xof_putl16(0xffff, x.st_shndx);
  Elf_External_Sym_Shndx ext;
  xof_putl32(70000, ext.est_shndx);
  Elf_Internal_Sym s{};
  ASSERT_TRUE(code32::swap_symbol_in(&f.file, &x, &ext, &s));
  EXPECT_EQ(s.st_shndx, 70000u);
  // With the same escape but no table the index can't be known, so the reader has to report
  // failure and callers must check its result.
  EXPECT_FALSE(code32::swap_symbol_in(&f.file, &x, nullptr, &s));
}

TEST(ElfSymbolIndex, LargeIndexGoesToShndxTable) {
  elf_file f(true);
  Elf_Internal_Sym s{};
  Elf_External_Sym_Shndx ext;
  Elf64_External_Sym x;

  s.st_shndx = 70000;
  // A recognizable filler, so that a written entry can be told from an untouched one.
  xof_putl32(0x5a5a5a5a, ext.est_shndx);
  code64::swap_symbol_out(&f.file, &s, &x, &ext);
  EXPECT_EQ(xof_getl16(x.st_shndx), 0xffffu);
  EXPECT_EQ(xof_getl32(ext.est_shndx), 70000u);

  // Reserved indices keep their 16-bit form and leave the table alone.
  s.st_shndx = SHN_COMMON;
  xof_putl32(0x5a5a5a5a, ext.est_shndx);
  code64::swap_symbol_out(&f.file, &s, &x, &ext);
  EXPECT_EQ(xof_getl16(x.st_shndx), 0xfff2u);
  EXPECT_EQ(xof_getl32(ext.est_shndx), 0x5a5a5a5au);

  // The largest index that fits the symbol itself, so a null table is accepted.
  s.st_shndx = 0xfeff;
  code64::swap_symbol_out(&f.file, &s, &x, nullptr);
  EXPECT_EQ(xof_getl16(x.st_shndx), 0xfeffu);
}

// There is nowhere to put such an index, so the writer ends the process instead of storing a wrong
// one. The call runs in a child process, which must exit with status 1 and name the source file
// and the function on stderr.
TEST(ElfSymbolIndexDeathTest, LargeIndexWithoutShndxTableAborts) {
  elf_file f(true);
  Elf_Internal_Sym s{};
  // In memory this is the number of an ordinary section, the first that no longer fits; the
  // reserved indices lie at the top of the 32-bit range.
  s.st_shndx = 0xff00;
  Elf32_External_Sym x;
  EXPECT_EXIT(code32::swap_symbol_out(&f.file, &s, &x, nullptr), ::testing::ExitedWithCode(1),
              "elfcode.h.*xof_elf32_swap_symbol_out");
}

// ---------------------------------------------------------------------------
// Version records.

TEST(ElfVersionRecords, VerdefFromBytesBothOrders) {
  // Four 2-byte fields, then three 4-byte ones: version, flags, index, count, hash, aux, next. The
  // auxiliary record begins right after these 20 bytes and is 8 bytes long, so the next definition
  // is at 28.
  const unsigned char little[] = {1,    0,    1,  0, 2, 0, 1,  0, 0x44, 0x33,
                                  0x22, 0x11, 20, 0, 0, 0, 28, 0, 0,    0};
  const unsigned char big[] = {0,    1,    0, 1, 0, 2,  0, 1, 0x11, 0x22,
                               0x33, 0x44, 0, 0, 0, 20, 0, 0, 0,    28};
  for (bool is_little : {true, false}) {
    elf_file f(is_little);
    Elf_External_Verdef x;
    std::memcpy(&x, is_little ? little : big, sizeof x);
    Elf_Internal_Verdef d{};
    // The version records have the same layout in both classes, so these functions are not members
    // of the class templates and are tested once per byte order.
    _xof_elf_swap_verdef_in(&f.file, &x, &d);
    EXPECT_EQ(d.vd_version, VER_DEF_CURRENT);
    EXPECT_EQ(d.vd_flags, VER_FLG_BASE);
    EXPECT_EQ(d.vd_ndx, 2u);
    EXPECT_EQ(d.vd_cnt, 1u);
    EXPECT_EQ(d.vd_hash, 0x11223344u);
    EXPECT_EQ(d.vd_aux, 20u);
    EXPECT_EQ(d.vd_next, 28u);
    Elf_External_Verdef out;
    _xof_elf_swap_verdef_out(&f.file, &d, &out);
    EXPECT_EQ(0, std::memcmp(&out, is_little ? little : big, sizeof out));
  }
}

TEST(ElfVersionRecords, RoundTrips) {
  for (bool little : {true, false}) {
    elf_file f(little);

    Elf_Internal_Verdaux da{0x01020304, 0x11121314, nullptr, nullptr};
    Elf_External_Verdaux xda;
    _xof_elf_swap_verdaux_out(&f.file, &da, &xda);
    Elf_Internal_Verdaux da2{};
    _xof_elf_swap_verdaux_in(&f.file, &xda, &da2);
    EXPECT_EQ(da2.vda_name, da.vda_name);
    EXPECT_EQ(da2.vda_next, da.vda_next);

    Elf_Internal_Verneed n{};
    n.vn_version = 0x0102;
    n.vn_cnt = 0x1112;
    n.vn_file = 0x21222324;
    n.vn_aux = 0x31323334;
    n.vn_next = 0x41424344;
    Elf_External_Verneed xn;
    _xof_elf_swap_verneed_out(&f.file, &n, &xn);
    Elf_Internal_Verneed n2{};
    _xof_elf_swap_verneed_in(&f.file, &xn, &n2);
    // The comparison also covers the members that exist only in memory. They are zero on both
    // sides, so the reader may not put anything into them.
    EXPECT_EQ(bytes_of(n2), bytes_of(n));

    Elf_Internal_Vernaux a{};
    a.vna_hash = 0x01020304;
    a.vna_flags = VER_FLG_WEAK;
    a.vna_other = 0x8003;
    a.vna_name = 0x21222324;
    a.vna_next = 0x31323334;
    Elf_External_Vernaux xa;
    _xof_elf_swap_vernaux_out(&f.file, &a, &xa);
    // Looks at the file bytes directly, as a wrong byte order used by both writer and reader would
    // cancel out in the round trip. Bit 15 is set to show that the value is handled as unsigned.
    EXPECT_EQ(little ? xof_getl16(xa.vna_other) : xof_getb16(xa.vna_other), 0x8003u);
    Elf_Internal_Vernaux a2{};
    _xof_elf_swap_vernaux_in(&f.file, &xa, &a2);
    EXPECT_EQ(bytes_of(a2), bytes_of(a));

    Elf_Internal_Versym v{0x8002};
    Elf_External_Versym xv;
    _xof_elf_swap_versym_out(&f.file, &v, &xv);
    // The first byte alone tells the order: 0x8002 starts with its low byte 0x02 in a
    // little-endian file and with 0x80 in a big-endian one.
    EXPECT_EQ(xv.vs_vers[0], little ? 0x02 : 0x80);
    Elf_Internal_Versym v2{};
    _xof_elf_swap_versym_in(&f.file, &xv, &v2);
    EXPECT_EQ(v2.vs_vers, 0x8002u);
  }
}

} // namespace
