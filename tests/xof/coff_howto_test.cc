// The PE relocation tables and what a final link asks of them: lookups, the
// per-relocation adjustment, the special function and the base-relocation test.
#include <gtest/gtest.h>

#include <cstring>

#include "xof/libcoff.h"
#include "xof/pe-target.h"

namespace {

void silent(const char *, ...) {}

// A PE object with no file behind it; its pool holds its private data.
struct pe_object {
  xof *abfd = _xof_new_xof();
  explicit pe_object(const xof_target &vec, xof_vma image_base = 0) {
    abfd->xvec = &vec;
    auto *pe = static_cast<pe_tdata *>(xof_zalloc(abfd, sizeof(pe_tdata)));
    pe->pe = 1;
    pe->pe_opthdr.ImageBase = image_base;
    abfd->tdata = pe;
  }
  ~pe_object() { _xof_delete_xof(abfd); }
};

struct howto_case {
  bool amd64;
  unsigned int type;
  const char *name; // null for an empty row
  int size;
  bool pc_relative;
};

class CoffHowtoRows : public testing::TestWithParam<howto_case> {};

TEST_P(CoffHowtoRows, DescribeTheCoffType) {
  const howto_case &c = GetParam();
  reloc_howto_type *h = c.amd64 ? coff_amd64_howto(c.type) : coff_i386_howto(c.type);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, c.type);
  if (c.name == nullptr) {
    EXPECT_EQ(h->name, nullptr);
    EXPECT_EQ(h->special_function, nullptr);
    EXPECT_EQ(h->bitsize, 0u);
    return;
  }
  EXPECT_STREQ(h->name, c.name);
  EXPECT_EQ(h->size, c.size);
  EXPECT_EQ(h->pc_relative, c.pc_relative);
  EXPECT_NE(h->special_function, nullptr);
  EXPECT_TRUE(h->partial_inplace);
  EXPECT_EQ(h->src_mask, h->dst_mask);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CoffHowtoRows,
    testing::Values(howto_case{false, 0, nullptr, 0, false},
                    howto_case{false, 5, nullptr, 0, false},
                    howto_case{false, 6, "dir32", RSIZE_4_BYTES, false},
                    howto_case{false, 7, "rva32", RSIZE_4_BYTES, false},
                    howto_case{false, 11, "secrel32", RSIZE_4_BYTES, false},
                    howto_case{false, 15, "8", RSIZE_1_BYTE, false},
                    howto_case{false, 19, "DISP16", RSIZE_2_BYTES, true},
                    howto_case{false, 20, "DISP32", RSIZE_4_BYTES, true},
                    howto_case{true, 0, nullptr, 0, false}, howto_case{true, 10, nullptr, 0, false},
                    howto_case{true, 1, "R_X86_64_64", RSIZE_8_BYTES, false},
                    howto_case{true, 3, "rva32", RSIZE_4_BYTES, false},
                    howto_case{true, 7, "DISP32+3", RSIZE_4_BYTES, true},
                    howto_case{true, 14, "R_X86_64_PC64", RSIZE_8_BYTES, true},
                    howto_case{true, 17, "R_X86_64_32S", RSIZE_4_BYTES, false},
                    howto_case{true, 20, "R_X86_64_PC32", RSIZE_4_BYTES, true}));

TEST(CoffHowto, TypesAbove20AreRejectedInBothBuilds) {
  EXPECT_EQ(coff_i386_howto(21), nullptr);
  EXPECT_EQ(coff_amd64_howto(21), nullptr);
  EXPECT_EQ(coff_amd64_howto(0xffff), nullptr);
}

TEST(CoffHowto, NameLookupIgnoresCaseAndSkipsEmptyRows) {
  reloc_howto_type *h = coff_i386_reloc_name_lookup(nullptr, "disp32");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, 20u);
  EXPECT_EQ(coff_amd64_reloc_name_lookup(nullptr, "r_x86_64_pc8")->type, 18u);
  EXPECT_EQ(coff_i386_reloc_name_lookup(nullptr, "R_X86_64_64"), nullptr);
  EXPECT_EQ(coff_amd64_reloc_name_lookup(nullptr, ""), nullptr);
}

TEST(CoffHowto, GenericCodesMapToTheirRows) {
  struct {
    xof_reloc_code_real_type code;
    unsigned int i386, amd64;
  } rows[] = {{XOF_RELOC_RVA, 7, 3},        {XOF_RELOC_32, 6, 2},
              {XOF_RELOC_32_PCREL, 20, 4},  {XOF_RELOC_16, 16, 16},
              {XOF_RELOC_16_PCREL, 19, 19}, {XOF_RELOC_8, 15, 15},
              {XOF_RELOC_8_PCREL, 18, 18},  {XOF_RELOC_32_SECREL, 11, 11}};
  for (auto &r : rows) {
    EXPECT_EQ(coff_i386_reloc_type_lookup(nullptr, r.code)->type, r.i386) << r.code;
    EXPECT_EQ(coff_amd64_reloc_type_lookup(nullptr, r.code)->type, r.amd64) << r.code;
  }
  EXPECT_EQ(coff_amd64_reloc_type_lookup(nullptr, XOF_RELOC_64)->type, 1u);
  EXPECT_EQ(coff_amd64_reloc_type_lookup(nullptr, XOF_RELOC_64_PCREL)->type, 14u);
  EXPECT_EQ(coff_amd64_reloc_type_lookup(nullptr, XOF_RELOC_X86_64_32S)->type, 17u);
  auto quiet = xof_set_error_handler(silent);
  EXPECT_EQ(coff_i386_reloc_type_lookup(nullptr, XOF_RELOC_64), nullptr);
  xof_set_error_handler(quiet);
}

TEST(CoffHowto, BaseRelocationsAreForAbsoluteAddressesOnly) {
  EXPECT_TRUE(coff_i386_in_reloc_p(nullptr, coff_i386_howto(6)));
  EXPECT_FALSE(coff_i386_in_reloc_p(nullptr, coff_i386_howto(7)));
  EXPECT_FALSE(coff_i386_in_reloc_p(nullptr, coff_i386_howto(11)));
  EXPECT_FALSE(coff_i386_in_reloc_p(nullptr, coff_i386_howto(20)));
  EXPECT_TRUE(coff_amd64_in_reloc_p(nullptr, coff_amd64_howto(1)));
  EXPECT_FALSE(coff_amd64_in_reloc_p(nullptr, coff_amd64_howto(3)));
  EXPECT_FALSE(coff_amd64_in_reloc_p(nullptr, coff_amd64_howto(4)));
}

// An input section at 0x1000 whose output section belongs to a PE image.
struct link_sections {
  pe_object out{x86_64pei_vec, 0x140000000};
  pe_object in{x86_64pei_vec};
  asection osec{};
  asection isec{};
  link_sections() {
    osec.owner = out.abfd;
    osec.vma = 0x140002000;
    isec.owner = in.abfd;
    isec.vma = 0x1000;
    isec.output_section = &osec;
    in.abfd->sections = &isec;
  }
};

TEST(CoffRtypeToHowto, ShortDisplacementsBecomePc32WithTheirDistance) {
  link_sections s;
  internal_reloc rel{};
  rel.r_type = 7; // DISP32+3
  internal_syment sym{};
  sym.n_scnum = 1;
  sym.n_value = 0x20;
  xof_vma addend = 99;
  reloc_howto_type *h = coff_amd64_rtype_to_howto(s.in.abfd, &s.isec, &rel, nullptr, &sym, &addend);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "DISP32+3");
  EXPECT_EQ(rel.r_type, 4u);
  EXPECT_EQ(addend, static_cast<xof_vma>(-3 + 0x1000 - 4 - 0x20));
}

TEST(CoffRtypeToHowto, RvaLosesTheImageBaseOfThePeOutput) {
  link_sections s;
  internal_reloc rel{};
  rel.r_type = 3;
  internal_syment sym{};
  sym.n_scnum = 1;
  xof_vma addend = 0;
  ASSERT_NE(coff_amd64_rtype_to_howto(s.in.abfd, &s.isec, &rel, nullptr, &sym, &addend), nullptr);
  EXPECT_EQ(addend, static_cast<xof_vma>(-0x140000000));
}

TEST(CoffRtypeToHowto, SecrelIsMeasuredFromTheSymbolsOutputSection) {
  link_sections s;
  internal_reloc rel{};
  rel.r_type = 11;
  internal_syment sym{};
  sym.n_scnum = 1;
  xof_vma addend = 0;
  ASSERT_NE(coff_amd64_rtype_to_howto(s.in.abfd, &s.isec, &rel, nullptr, &sym, &addend), nullptr);
  EXPECT_EQ(addend, static_cast<xof_vma>(-0x140002000));
  // A section number the object does not have leaves the addend alone.
  sym.n_scnum = 7;
  addend = 0;
  ASSERT_NE(coff_amd64_rtype_to_howto(s.in.abfd, &s.isec, &rel, nullptr, &sym, &addend), nullptr);
  EXPECT_EQ(addend, 0u);
}

TEST(CoffRtypeToHowto, I386DisplacementIsMeasuredFromTheFieldsEnd) {
  link_sections s;
  internal_reloc rel{};
  rel.r_type = 20; // DISP32
  internal_syment sym{};
  sym.n_scnum = 1;
  sym.n_value = 0x30;
  xof_vma addend = 0;
  reloc_howto_type *h = coff_i386_rtype_to_howto(s.in.abfd, &s.isec, &rel, nullptr, &sym, &addend);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(rel.r_type, 20u);
  EXPECT_EQ(addend, static_cast<xof_vma>(0x1000 - 4 - 0x30));
}

TEST(CoffRtypeToHowto, UnknownTypeIsABadValue) {
  link_sections s;
  internal_reloc rel{};
  rel.r_type = 21;
  xof_vma addend = 0;
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(coff_i386_rtype_to_howto(s.in.abfd, &s.isec, &rel, nullptr, nullptr, &addend), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
}

struct special_case {
  unsigned int type;
  bool with_output;
  xof_vma addend;
  uint32_t field;
  uint32_t expected;
};

class CoffAmd64Special : public testing::TestWithParam<special_case> {};

TEST_P(CoffAmd64Special, CorrectsTheFieldBeforeTheGenericCode) {
  const special_case &c = GetParam();
  pe_object in(x86_64pei_vec);
  pe_object out(x86_64pei_vec, 0x400000);
  asection sec{};
  sec.size = 8;
  asection symsec{};
  asymbol sym{};
  sym.section = &symsec;
  asymbol *symp = &sym;
  arelent rel{&symp, 2, c.addend, coff_amd64_howto(c.type)};
  xof_byte data[8] = {};
  xof_putl32(c.field, data + 2);
  char *msg = nullptr;
  EXPECT_EQ(rel.howto->special_function(in.abfd, &rel, &sym, data, &sec,
                                        c.with_output ? out.abfd : nullptr, &msg),
            xof_reloc_continue);
  EXPECT_EQ(xof_getl32(data + 2), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Corrections, CoffAmd64Special,
                         testing::Values(
                             // A relocatable output keeps the addend in the field.
                             special_case{2, true, 0x10, 0x100, 0x110},
                             // The rva row also loses the output's image base.
                             special_case{3, true, 0x10, 0x400100, 0x110},
                             // A pc-relative field is measured from its end.
                             special_case{4, false, 0x30, 0x100, 0xfc},
                             // Otherwise the generic code's addend is taken back.
                             special_case{2, false, 0x30, 0x100, 0xd0}));

TEST(CoffAmd64Special, AFieldPastTheSectionIsOutOfRange) {
  pe_object in(x86_64pei_vec);
  asection sec{};
  sec.size = 4;
  asection symsec{};
  asymbol sym{};
  sym.section = &symsec;
  asymbol *symp = &sym;
  arelent rel{&symp, 2, 0x30, coff_amd64_howto(2)};
  xof_byte data[4] = {};
  char *msg = nullptr;
  EXPECT_EQ(rel.howto->special_function(in.abfd, &rel, &sym, data, &sec, nullptr, &msg),
            xof_reloc_outofrange);
}

} // namespace
