// Howto application: the overflow rules at their edges, fields of every width
// in both byte orders, shifts and masks, pc-relative values and the code names.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "xof/libxof.h"
#include "xof/reloc-whole-field.h"
#include "xof/reloc.h"
#include "xof_test_support.h"

namespace {

// Only the data accessors matter to the field routines; they default to big-endian.
const xof_target big_vec = {
    .name = "test-big",
    .flavour = xof_target_unknown_flavour,
    .byteorder = XOF_ENDIAN_BIG,
    .header_byteorder = XOF_ENDIAN_BIG,
};

// Lets unique_ptr release an object through the library's own function instead of delete, also
// when a failed assertion leaves a test early.
struct xof_deleter {
  void operator()(xof *abfd) const { _xof_delete_xof(abfd); }
};
using object_ptr = std::unique_ptr<xof, xof_deleter>;

// The machine decides the address width the overflow rules work with: MACH_I386 gives 32 bits and
// MACH_X86_64 gives 64. The check is an EXPECT because the fatal ASSERT form can't be used in a
// function that returns a value.
object_ptr make_object(bool big, unsigned long mach) {
  object_ptr abfd(_xof_new_xof());
  abfd->xvec = big ? &big_vec : &xoftest::test_vec;
  abfd->format = xof_object;
  EXPECT_TRUE(xof_default_set_arch_mach(abfd.get(), xof_arch_i386, mach));
  return abfd;
}

// Two's complement negation kept in the unsigned type: neg(1) has all bits set and neg(128) is
// 0xffffffffffffff80. The tables use it to write negative relocation values.
constexpr xof_vma neg(xof_vma v) { return ~v + 1; }

// One call of xof_check_overflow and its verdict. The value is given before the right shift, and
// addrsize is the number of address bits, beyond which a value may wrap.
struct overflow_case {
  complain_overflow how;
  unsigned int bitsize, rightshift, addrsize;
  xof_vma value;
  xof_reloc_status_type expected;
};

class CheckOverflow : public testing::TestWithParam<overflow_case> {};

TEST_P(CheckOverflow, JudgesTheValue) {
  const overflow_case &c = GetParam();
  EXPECT_EQ(xof_check_overflow(c.how, c.bitsize, c.rightshift, c.addrsize, c.value), c.expected);
}

constexpr xof_reloc_status_type ok = xof_reloc_ok;
constexpr xof_reloc_status_type ovf = xof_reloc_overflow;

// Each limit is tested from both sides. For 8 bits, signed accepts -128 to 127, unsigned 0 to 255,
// and bitfield the wider range -256 to 255, so that a field may be read as signed or unsigned.
// With a right shift of 2 the unsigned limit moves to 1023, since 1023 >> 2 = 255 while 1024 >> 2
// = 256.
INSTANTIATE_TEST_SUITE_P(
    Edges, CheckOverflow,
    testing::Values(overflow_case{complain_overflow_dont, 8, 0, 64, ~xof_vma{0}, ok},
                    overflow_case{complain_overflow_unsigned, 8, 0, 64, 255, ok},
                    overflow_case{complain_overflow_unsigned, 8, 0, 64, 256, ovf},
                    overflow_case{complain_overflow_unsigned, 8, 0, 64, neg(1), ovf},
                    overflow_case{complain_overflow_signed, 8, 0, 64, 127, ok},
                    overflow_case{complain_overflow_signed, 8, 0, 64, 128, ovf},
                    overflow_case{complain_overflow_signed, 8, 0, 64, neg(128), ok},
                    overflow_case{complain_overflow_signed, 8, 0, 64, neg(129), ovf},
                    overflow_case{complain_overflow_bitfield, 8, 0, 64, 255, ok},
                    overflow_case{complain_overflow_bitfield, 8, 0, 64, 256, ovf},
                    overflow_case{complain_overflow_bitfield, 8, 0, 64, neg(256), ok},
                    overflow_case{complain_overflow_bitfield, 8, 0, 64, neg(257), ovf},
                    overflow_case{complain_overflow_signed, 32, 0, 64, 0x7fffffff, ok},
                    overflow_case{complain_overflow_signed, 32, 0, 64, 0x80000000, ovf},
                    overflow_case{complain_overflow_signed, 32, 0, 64, neg(0x80000000), ok},
                    overflow_case{complain_overflow_unsigned, 32, 0, 64, 0xffffffff, ok},
                    overflow_case{complain_overflow_unsigned, 32, 0, 64, 0x100000000, ovf},
                    // With 32-bit addresses a 32-bit bitfield wraps and never overflows.
                    overflow_case{complain_overflow_bitfield, 32, 0, 32, 0x100000000, ok},
                    overflow_case{complain_overflow_bitfield, 32, 0, 32, ~xof_vma{0}, ok},
                    overflow_case{complain_overflow_bitfield, 32, 0, 64, 0x100000000, ovf},
                    overflow_case{complain_overflow_signed, 64, 0, 64, ~xof_vma{0}, ok},
                    overflow_case{complain_overflow_unsigned, 64, 0, 64, ~xof_vma{0}, ok},
                    // The value is judged after the right shift.
                    overflow_case{complain_overflow_signed, 8, 2, 64, 127 << 2, ok},
                    overflow_case{complain_overflow_signed, 8, 2, 64, 128 << 2, ovf},
                    overflow_case{complain_overflow_unsigned, 8, 2, 64, 1023, ok},
                    overflow_case{complain_overflow_unsigned, 8, 2, 64, 1024, ovf}));

// A field before and after one relocation. The byte vectors are in memory order, so the same
// number is spelled differently for big and little endian, and before must be at least as wide as
// the howto's field because the library writes straight into a copy of it.
struct contents_case {
  const char *what;
  bool big;
  unsigned long mach;
  reloc_howto_type howto;
  std::vector<xof_byte> before;
  xof_vma relocation;
  std::vector<xof_byte> after;
  xof_reloc_status_type expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// contents_case. Failures then show the description instead of a byte dump of the struct.
void PrintTo(const contents_case &c, std::ostream *os) { *os << c.what; }

class RelocateContents : public testing::TestWithParam<contents_case> {};

TEST_P(RelocateContents, WritesTheField) {
  const contents_case &c = GetParam();
  object_ptr abfd = make_object(c.big, c.mach);
  // The parameter is const and shared, so the library works on a copy. Comparing whole vectors
  // afterwards also catches changes to bits outside dst_mask.
  std::vector<xof_byte> field = c.before;
  EXPECT_EQ(_xof_relocate_contents(&c.howto, abfd.get(), c.relocation, field.data()), c.expected);
  EXPECT_EQ(field, c.after);
}

// A nonzero src_mask is what makes the howto in place: the bits it selects are read from the field
// and added to the value. rightshift is applied to the value first, then bitpos moves the result
// to its position in the field.
constexpr reloc_howto_type field_howto(int size, unsigned int bitsize, complain_overflow how,
                                       xof_vma src_mask, xof_vma dst_mask,
                                       unsigned int rightshift = 0, unsigned int bitpos = 0) {
  return reloc_howto_type{.type = 1,
                          .rightshift = rightshift,
                          .size = size,
                          .bitsize = bitsize,
                          .pc_relative = false,
                          .bitpos = bitpos,
                          .complain_on_overflow = how,
                          .special_function = nullptr,
                          .name = "TEST",
                          .partial_inplace = src_mask != 0,
                          .src_mask = src_mask,
                          .dst_mask = dst_mask,
                          .pcrel_offset = false};
}

// In the shift case 0x40 >> 2 = 0x10 moves up by 8 to 0x1000. The old field is 0x55aa, mask 0xff00
// replaces its high byte, and 0x10aa is stored as aa 10. For in-place fields the verdict covers
// the sum as well: signed 0x7f + 0x7f = 0xfe turns negative, and unsigned 0xf0 + 0x10 = 0x100
// loses its carry, although each operand fits alone. The field is written in the overflow cases
// too.
INSTANTIATE_TEST_SUITE_P(
    Fields, RelocateContents,
    testing::Values(
        contents_case{"rela 32 little replaces the field",
                      false,
                      MACH_I386,
                      field_howto(RSIZE_4_BYTES, 32, complain_overflow_bitfield, 0, 0xffffffff),
                      {0x10, 0, 0, 0},
                      0x12345678,
                      {0x78, 0x56, 0x34, 0x12},
                      ok},
        contents_case{
            "rel 32 big adds the addend in place",
            true,
            MACH_I386,
            field_howto(RSIZE_4_BYTES, 32, complain_overflow_bitfield, 0xffffffff, 0xffffffff),
            {0, 0, 0, 0x10},
            0x100,
            {0, 0, 0x01, 0x10},
            ok},
        contents_case{"rel 16 little adds the addend in place",
                      false,
                      MACH_I386,
                      field_howto(RSIZE_2_BYTES, 16, complain_overflow_bitfield, 0xffff, 0xffff),
                      {0x01, 0x02},
                      0x0101,
                      {0x02, 0x03},
                      ok},
        contents_case{"negated size writes minus the value",
                      false,
                      MACH_I386,
                      field_howto(RSIZE_4_BYTES_NEGATED, 32, complain_overflow_dont, 0, 0xffffffff),
                      {0, 0, 0, 0},
                      5,
                      {0xfb, 0xff, 0xff, 0xff},
                      ok},
        contents_case{"64-bit field big endian",
                      true,
                      MACH_X86_64,
                      field_howto(RSIZE_8_BYTES, 64, complain_overflow_bitfield, 0, ~xof_vma{0}),
                      {0, 0, 0, 0, 0, 0, 0, 0},
                      0x0102030405060708,
                      {1, 2, 3, 4, 5, 6, 7, 8},
                      ok},
        contents_case{"shift and position keep bits outside dst_mask",
                      false,
                      MACH_I386,
                      field_howto(RSIZE_2_BYTES, 8, complain_overflow_dont, 0, 0xff00, 2, 8),
                      {0xaa, 0x55},
                      0x40,
                      {0xaa, 0x10},
                      ok},
        contents_case{"signed 8 overflow still writes the truncated field",
                      false,
                      MACH_X86_64,
                      field_howto(RSIZE_1_BYTE, 8, complain_overflow_signed, 0, 0xff),
                      {0},
                      128,
                      {0x80},
                      ovf},
        contents_case{"signed 8 in place: -128 + 127 fits",
                      false,
                      MACH_X86_64,
                      field_howto(RSIZE_1_BYTE, 8, complain_overflow_signed, 0xff, 0xff),
                      {0x80},
                      127,
                      {0xff},
                      ok},
        contents_case{"signed 8 in place: 127 + 127 changes sign",
                      false,
                      MACH_X86_64,
                      field_howto(RSIZE_1_BYTE, 8, complain_overflow_signed, 0xff, 0xff),
                      {0x7f},
                      127,
                      {0xfe},
                      ovf},
        contents_case{"unsigned 8 in place: 0xf0 + 0x0f fits",
                      false,
                      MACH_X86_64,
                      field_howto(RSIZE_1_BYTE, 8, complain_overflow_unsigned, 0xff, 0xff),
                      {0xf0},
                      0x0f,
                      {0xff},
                      ok},
        contents_case{"unsigned 8 in place: 0xf0 + 0x10 carries out",
                      false,
                      MACH_X86_64,
                      field_howto(RSIZE_1_BYTE, 8, complain_overflow_unsigned, 0xff, 0xff),
                      {0xf0},
                      0x10,
                      {0x00},
                      ovf},
        contents_case{"bitfield 32 wraps on 32-bit addresses",
                      false,
                      MACH_I386,
                      field_howto(RSIZE_4_BYTES, 32, complain_overflow_bitfield, 0, 0xffffffff),
                      {0, 0, 0, 0},
                      0x100000004,
                      {4, 0, 0, 0},
                      ok},
        contents_case{"bitfield 32 overflows on 64-bit addresses",
                      false,
                      MACH_X86_64,
                      field_howto(RSIZE_4_BYTES, 32, complain_overflow_bitfield, 0, 0xffffffff),
                      {0, 0, 0, 0},
                      0x100000004,
                      {4, 0, 0, 0},
                      ovf},
        contents_case{"bitfield 8 accepts -256",
                      false,
                      MACH_X86_64,
                      field_howto(RSIZE_1_BYTE, 8, complain_overflow_bitfield, 0, 0xff),
                      {0x11},
                      neg(256),
                      {0x00},
                      ok}));

// Whole-word fields put straight must match the generic routine, field and verdict, for
// every overflow rule at the edges of the field's range, with and without an addend in place.
TEST(WholeWordField, MatchesTheGenericRoutine) {
  // The shortcut applies to little-endian objects with 64-bit addresses. The two objects after
  // this one each change one of those conditions and must be refused.
  object_ptr abfd = make_object(false, MACH_X86_64);
  ASSERT_TRUE(xof_whole_words_apply(abfd.get()));
  object_ptr abfd32 = make_object(false, MACH_I386);
  EXPECT_FALSE(xof_whole_words_apply(abfd32.get()));
  object_ptr big = make_object(true, MACH_X86_64);
  EXPECT_FALSE(xof_whole_words_apply(big.get()));

  // Each number serves both as the addend already in the field and as the value to add, so every
  // pair is tried: 15 * 15 pairs for four rules and two widths. They cluster around the signed and
  // unsigned limits of 32 and 64 bits, where the rules change their verdict.
  const xof_vma values[] = {0,
                            1,
                            0x7f,
                            0x7fffffff,
                            0x80000000,
                            0xffffffff,
                            0x100000000,
                            0x123456789abcdef0,
                            0x7fffffffffffffff,
                            0x8000000000000000,
                            neg(1),
                            neg(0x7fffffff),
                            neg(0x80000000),
                            neg(0x80000001),
                            neg(0x100000000)};
  const complain_overflow rules[] = {complain_overflow_dont, complain_overflow_bitfield,
                                     complain_overflow_signed, complain_overflow_unsigned};
  for (int bytes : {4, 8}) {
    for (complain_overflow how : rules) {
      // Used as source and destination mask alike, because the shortcut takes just those fields
      // that are read and written in full. A zero in_place value covers the case without an
      // addend.
      xof_vma mask = bytes == 8 ? ~xof_vma{0} : 0xffffffff;
      reloc_howto_type howto = field_howto(bytes == 8 ? RSIZE_8_BYTES : RSIZE_4_BYTES,
                                           8 * static_cast<unsigned int>(bytes), how, mask, mask);
      // Checked before the comparison, since xof_relocate_whole_field is meant for howtos that
      // pass this test.
      ASSERT_TRUE(xof_whole_word_howto(&howto));
      for (xof_vma in_place : values) {
        for (xof_vma value : values) {
          // Both buffers are 8 bytes even for a 4-byte field. The field is then the low half of
          // the little-endian number, and comparing all 8 bytes shows a write that spills into the
          // upper half.
          xof_byte generic[8], whole[8];
          xof_putl64(in_place, generic);
          xof_putl64(in_place, whole);
          // The generic routine supplies the expected status, so this test compares two
          // implementations; the generic one is held to fixed numbers by the Fields cases.
          xof_reloc_status_type expected =
              _xof_relocate_contents(&howto, abfd.get(), value, generic);
          EXPECT_EQ(xof_relocate_whole_field(&howto, value, whole), expected)
              << bytes << " bytes, rule " << how << std::hex << ", field " << in_place << ", value "
              << value;
          EXPECT_EQ(memcmp(generic, whole, sizeof whole), 0)
              << bytes << " bytes, rule " << how << std::hex << ", field " << in_place << ", value "
              << value;
        }
      }
    }
  }

  // Fields that are not whole words keep the generic routine.
  const reloc_howto_type others[] = {
      field_howto(RSIZE_2_BYTES, 16, complain_overflow_bitfield, 0xffff, 0xffff),
      field_howto(RSIZE_4_BYTES_NEGATED, 32, complain_overflow_dont, 0xffffffff, 0xffffffff),
      field_howto(RSIZE_4_BYTES, 32, complain_overflow_dont, 0, 0xffffffff),
      field_howto(RSIZE_4_BYTES, 24, complain_overflow_dont, 0xffffff, 0xffffff),
      field_howto(RSIZE_4_BYTES, 32, complain_overflow_dont, 0xffffffff, 0xffffffff, 2),
      field_howto(RSIZE_8_BYTES, 64, complain_overflow_dont, 0xffffffff, 0xffffffff)};
  // Each entry breaks one condition: a 2-byte field, a negated size, no addend in place, 24 bits
  // in a 4-byte field, a right shift, and masks that cover half of an 8-byte field.
  for (const reloc_howto_type &howto : others)
    EXPECT_FALSE(xof_whole_word_howto(&howto)) << howto.size << " " << howto.bitsize;
}

// The size member is a code, not a byte count. The negated 4-byte code still means 4 bytes, and
// the code for no field gives 0.
TEST(FieldSize, FromTheSizeCode) {
  const struct {
    int code;
    unsigned int bytes;
  } cases[] = {{RSIZE_1_BYTE, 1},          {RSIZE_2_BYTES, 2},  {RSIZE_4_BYTES, 4},
               {RSIZE_4_BYTES_NEGATED, 4}, {RSIZE_NO_FIELD, 0}, {RSIZE_8_BYTES, 8},
               {RSIZE_16_BYTES, 16}};
  for (const auto &c : cases) {
    // Bit size and masks are the same in every round, so the answer can come from the size code
    // alone.
    reloc_howto_type howto = field_howto(c.code, 8, complain_overflow_dont, 0, 0);
    EXPECT_EQ(xof_get_reloc_size(&howto), c.bytes) << "size code " << c.code;
  }
}

// Input section .in lies 0x20 into an output section at 0x1000, so pc-relative values are measured
// against 0x1020. Its size matches the 8 bytes of contents, which makes 4 the last offset where a
// 4-byte field fits.
class FinalLinkRelocate : public testing::Test {
protected:
  void SetUp() override {
    abfd = make_object(false, MACH_X86_64);
    out = xof_make_section(abfd.get(), ".out");
    in = xof_make_section(abfd.get(), ".in");
    out->vma = 0x1000;
    in->output_section = out;
    in->output_offset = 0x20;
    in->size = 8;
  }
  object_ptr abfd;
  // Plain pointers into the object held by abfd; they are valid no longer than it is.
  asection *out = nullptr, *in = nullptr;
  xof_byte contents[8] = {};
};

TEST_F(FinalLinkRelocate, PcRelativeSubtractsThePlace) {
  reloc_howto_type howto = field_howto(RSIZE_4_BYTES, 32, complain_overflow_signed, 0, 0xffffffff);
  // The helper builds absolute howtos, so the test switches its local copy to pc-relative.
  howto.pc_relative = true;
  // Measured from the section start: 0x2000 - 4 - 0x1020.
  EXPECT_EQ(_xof_final_link_relocate(&howto, abfd.get(), in, contents, 4, 0x2000, neg(4)),
            xof_reloc_ok);
  // 0x2000 - 4 - 0x1020 = 0xfdc. The field's offset plays no part while pcrel_offset is false.
  EXPECT_EQ(xof_getl32(contents + 4), 0x2000u - 4 - 0x1020);
  // Measured from the field itself.
  howto.pcrel_offset = true;
  // The field still holds the first result, but src_mask is zero, so the old content is replaced
  // rather than added.
  EXPECT_EQ(_xof_final_link_relocate(&howto, abfd.get(), in, contents, 4, 0x2000, neg(4)),
            xof_reloc_ok);
  // The field sits at offset 4, so the result drops by 4 to 0xfd8.
  EXPECT_EQ(xof_getl32(contents + 4), 0x2000u - 4 - 0x1020 - 4);
}

TEST_F(FinalLinkRelocate, FieldPastTheSectionIsOutOfRange) {
  reloc_howto_type howto = field_howto(RSIZE_4_BYTES, 32, complain_overflow_dont, 0, 0xffffffff);
  // 5 + 4 = 9 is one past the 8-byte section.
  EXPECT_EQ(_xof_final_link_relocate(&howto, abfd.get(), in, contents, 5, 1, 0),
            xof_reloc_outofrange);
  // Adding the field size to this address wraps around to 3, which looks like a valid end. The
  // range check has to reject the address regardless of that wrap.
  EXPECT_EQ(_xof_final_link_relocate(&howto, abfd.get(), in, contents, ~xof_vma{0}, 1, 0),
            xof_reloc_outofrange);
  // A field that is out of range must leave the contents as they were.
  for (xof_byte b : contents)
    EXPECT_EQ(b, 0);
  // The last whole field fits; rawsize wins over size when set.
  EXPECT_EQ(_xof_final_link_relocate(&howto, abfd.get(), in, contents, 4, 1, 0), xof_reloc_ok);
  // With a raw size of 4, the call that just succeeded at offset 4 must fail, although size is
  // still 8.
  ASSERT_TRUE(xof_section_set_rawsize(in, 4));
  EXPECT_EQ(_xof_final_link_relocate(&howto, abfd.get(), in, contents, 4, 1, 0),
            xof_reloc_outofrange);
}

TEST_F(FinalLinkRelocate, ClearContentsKeepsBitsOutsideTheMask) {
  reloc_howto_type howto = field_howto(RSIZE_2_BYTES, 8, complain_overflow_dont, 0, 0x0ff0);
  xof_byte field[2] = {0xff, 0xff};
  // Read as little endian the field is 0xffff. Clearing the bits of 0x0ff0 leaves 0xf00f, stored
  // as 0f f0.
  _xof_clear_contents(&howto, abfd.get(), field);
  EXPECT_EQ(field[0], 0x0f);
  EXPECT_EQ(field[1], 0xf0);
}

// The values other formats and the linker rely on.
static_assert(XOF_RELOC_64 == 1 && XOF_RELOC_32 == 2 && XOF_RELOC_8_PLTOFF == 35);
// These checks run at compile time. An enumerator inserted or removed in the middle shifts all
// implicit values after it, so points spread over the enumeration catch such a move and narrow
// down where it happened.
static_assert(XOF_RELOC_68K_GLOB_DAT == 36 && XOF_RELOC_32_BASEREL == 54 &&
              XOF_RELOC_GPREL32 == 68);
static_assert(XOF_RELOC_NONE == 70 && XOF_RELOC_SPARC_WDISP22 == 71);
static_assert(XOF_RELOC_MOXIE_10_PCREL == 238);
static_assert(XOF_RELOC_386_GOT32 == 288 && XOF_RELOC_386_IRELATIVE == 311);
static_assert(XOF_RELOC_X86_64_GOT32 == 312 && XOF_RELOC_X86_64_IRELATIVE == 338);
static_assert(XOF_RELOC_I370_D12 == 454 && XOF_RELOC_CTOR == 455);
// The first and last of this run are also the bounds that NameEveryCodeByItsEnumerator uses to
// expect a different prefix.
static_assert(XOF_ARELOC_BFIN_PUSH == 671 && XOF_ARELOC_BFIN_ADDR == 690);
static_assert(XOF_RELOC_VTABLE_INHERIT == 974 && XOF_RELOC_VTABLE_ENTRY == 975);
// XOF_RELOC_UNUSED closes the enumeration, and the name test loops up to it.
static_assert(XOF_RELOC_MICROBLAZE_KIND_12 == 1342 && XOF_RELOC_UNUSED == 1343);

// First compares chosen names, including the marker strings at both ends of the table, then walks
// the whole table for gaps, wrong prefixes and duplicates. A name table that slipped against the
// enumeration would fail the first part.
TEST(RelocCodeNames, NameEveryCodeByItsEnumerator) {
  const struct {
    xof_reloc_code_real_type code;
    const char *name;
  } cases[] = {
      {static_cast<xof_reloc_code_real_type>(0), "@@uninitialized@@"},
      {XOF_RELOC_64, "XOF_RELOC_64"},
      {XOF_RELOC_NONE, "XOF_RELOC_NONE"},
      {XOF_RELOC_386_TLS_DESC_CALL, "XOF_RELOC_386_TLS_DESC_CALL"},
      {XOF_RELOC_X86_64_GOTPC32_TLSDESC, "XOF_RELOC_X86_64_GOTPC32_TLSDESC"},
      {XOF_RELOC_CTOR, "XOF_RELOC_CTOR"},
      {XOF_ARELOC_BFIN_HWPAGE, "XOF_ARELOC_BFIN_HWPAGE"},
      {XOF_RELOC_VTABLE_ENTRY, "XOF_RELOC_VTABLE_ENTRY"},
      {XOF_RELOC_SPU_KIND_1, "XOF_RELOC_SPU_KIND_1"},
      {XOF_RELOC_UNUSED, "@@overflow: XOF_RELOC_UNUSED@@"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(xof_get_reloc_code_name(c.code), c.name);
  // 1344 is one past XOF_RELOC_UNUSED, so the lookup has to notice the end of the table and return
  // null.
  EXPECT_EQ(xof_get_reloc_code_name(static_cast<xof_reloc_code_real_type>(1344)), nullptr);

  std::set<std::string> seen;
  // Starts at 1 and stops before XOF_RELOC_UNUSED, because the entries at both ends are markers
  // without the usual prefix.
  for (unsigned int code = 1; code < XOF_RELOC_UNUSED; code++) {
    const char *name = xof_reloc_code_real_names[code];
    ASSERT_NE(name, nullptr) << code;
    // Same bounds as the static_assert on XOF_ARELOC_BFIN_PUSH and XOF_ARELOC_BFIN_ADDR; the two
    // places have to change together.
    bool bfin_op = code >= 671 && code <= 690;
    // rfind with position 0 can match just at the start, so a result of 0 means the name begins
    // with the prefix.
    EXPECT_EQ(std::string(name).rfind(bfin_op ? "XOF_ARELOC_BFIN_" : "XOF_RELOC_", 0), 0u) << name;
    // insert reports false in second when the name is already present, which exposes two codes
    // sharing one name.
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

// Counts calls of the error handler, which is how the library's assertion reports become visible
// here. It is a global because the handler receives no user pointer.
int assertion_reports = 0;
void count_reports(const char *, ...) { ++assertion_reports; }

TEST(DefaultRelocTypeLookup, KnowsOnlyTheConstructorCode) {
  // Setting the handler takes no object, so the change would reach later tests too; the previous
  // handler is kept and put back at the end.
  xof_error_handler_type saved = xof_set_error_handler(count_reports);
  object_ptr abfd32 = make_object(false, MACH_I386);
  object_ptr abfd64 = make_object(false, MACH_X86_64);

  // Zeroed after the objects are built, so that the count covers the lookups alone.
  assertion_reports = 0;
  const reloc_howto_type *howto = xof_default_reloc_type_lookup(abfd32.get(), XOF_RELOC_CTOR);
  ASSERT_NE(howto, nullptr);
  EXPECT_STREQ(howto->name, "VRT32");
  EXPECT_EQ(howto->bitsize, 32u);
  EXPECT_EQ(assertion_reports, 0);

  // 64-bit addresses get the 32-bit howto with an assertion report.
  EXPECT_EQ(xof_default_reloc_type_lookup(abfd64.get(), XOF_RELOC_CTOR), howto);
  EXPECT_EQ(assertion_reports, 1);
  // Any code but the constructor one yields null plus a report. The counter is not reset in
  // between, so it goes from 1 to 2.
  EXPECT_EQ(xof_default_reloc_type_lookup(abfd32.get(), XOF_RELOC_32), nullptr);
  EXPECT_EQ(assertion_reports, 2);
  xof_set_error_handler(saved);
}

} // namespace
