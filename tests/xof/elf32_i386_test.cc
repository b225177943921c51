// The i386 relocation table and its three lookups; the i386 vectors and
// link hash table.
#include <cstdarg>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "elf/i386.h"
#include "elf_files.h"
#include "xof/elf32-i386.h"
#include "xof/libxof.h"
#include "xof/xof-queries.h"

namespace {

constexpr auto D = complain_overflow_dont, B = complain_overflow_bitfield,
               S = complain_overflow_signed;

// One expected row, compared field by field with the row at the same index of elf_howto_table.
// Types have gaps, so index and type part ways after 10: type 14 is row 11, type 32 is row 21 and
// type 250 is row 32. A row added to one table must be added at the same place in the other.
struct row_case {
  unsigned int type;
  const char *name; // null: an empty row
  unsigned int bytes, bitsize;
  // Stands for both pc_relative and pcrel_offset, which must agree in each row.
  bool pcrel;
  complain_overflow overflow;
  bool in_place;
  // Expected in src_mask and dst_mask alike.
  xof_vma mask;
};

// The i386 psABI's types: REL, so sized fields carry their addend.
constexpr row_case rows[elf_i386_howto_count] = {
    {0, "R_386_NONE", 1, 0, false, B, true, 0},
    {1, "R_386_32", 4, 32, false, B, true, 0xffffffff},
    {2, "R_386_PC32", 4, 32, true, B, true, 0xffffffff},
    {3, "R_386_GOT32", 4, 32, false, B, true, 0xffffffff},
    {4, "R_386_PLT32", 4, 32, true, B, true, 0xffffffff},
    {5, "R_386_COPY", 4, 32, false, B, true, 0xffffffff},
    {6, "R_386_GLOB_DAT", 4, 32, false, B, true, 0xffffffff},
    {7, "R_386_JUMP_SLOT", 4, 32, false, B, true, 0xffffffff},
    {8, "R_386_RELATIVE", 4, 32, false, B, true, 0xffffffff},
    {9, "R_386_GOTOFF", 4, 32, false, B, true, 0xffffffff},
    {10, "R_386_GOTPC", 4, 32, true, B, true, 0xffffffff},
    {14, "R_386_TLS_TPOFF", 4, 32, false, B, true, 0xffffffff},
    {15, "R_386_TLS_IE", 4, 32, false, B, true, 0xffffffff},
    {16, "R_386_TLS_GOTIE", 4, 32, false, B, true, 0xffffffff},
    {17, "R_386_TLS_LE", 4, 32, false, B, true, 0xffffffff},
    {18, "R_386_TLS_GD", 4, 32, false, B, true, 0xffffffff},
    {19, "R_386_TLS_LDM", 4, 32, false, B, true, 0xffffffff},
    {20, "R_386_16", 2, 16, false, B, true, 0xffff},
    {21, "R_386_PC16", 2, 16, true, B, true, 0xffff},
    {22, "R_386_8", 1, 8, false, B, true, 0xff},
    {23, "R_386_PC8", 1, 8, true, S, true, 0xff},
    {32, "R_386_TLS_LDO_32", 4, 32, false, B, true, 0xffffffff},
    {33, "R_386_TLS_IE_32", 4, 32, false, B, true, 0xffffffff},
    {34, "R_386_TLS_LE_32", 4, 32, false, B, true, 0xffffffff},
    {35, "R_386_TLS_DTPMOD32", 4, 32, false, B, true, 0xffffffff},
    {36, "R_386_TLS_DTPOFF32", 4, 32, false, B, true, 0xffffffff},
    {37, "R_386_TLS_TPOFF32", 4, 32, false, B, true, 0xffffffff},
    {38, nullptr, 1, 0, false, D, false, 0},
    {39, "R_386_TLS_GOTDESC", 4, 32, false, B, true, 0xffffffff},
    {40, "R_386_TLS_DESC_CALL", 1, 0, false, D, false, 0},
    {41, "R_386_TLS_DESC", 4, 32, false, B, true, 0xffffffff},
    {42, "R_386_IRELATIVE", 4, 32, false, B, true, 0xffffffff},
    {250, "R_386_GNU_VTINHERIT", 4, 0, false, D, false, 0},
    {251, "R_386_GNU_VTENTRY", 4, 0, false, D, false, 0},
};

// Records the invalid-type reports and assertion failures of one call.
struct reports {
  // Static because the handler is a plain function with no argument to carry an object. All
  // instances share it, so two live at once would mix their reports.
  static inline std::string seen;
  static void handler(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The whole format is compared before any va_arg, since it alone tells the argument types: a
    // xof pointer for %B, then an int for %d. Other messages are recorded by their format, with
    // their arguments left unread.
    if (strcmp(fmt, "%B: invalid relocation type %d") == 0) {
      va_arg(ap, xof *);
      seen += "invalid " + std::to_string(va_arg(ap, int)) + ";";
    } else if (strstr(fmt, "assertion fail") != nullptr) {
      seen += "assert;";
    } else {
      seen += std::string("other: ") + fmt + ";";
    }
    va_end(ap);
  }
  // This initialiser installs the handler before the constructor body clears the text. The
  // destructor puts the previous handler back, so a report after the scope ends goes there again.
  xof_error_handler_type old = xof_set_error_handler(handler);
  reports() { seen.clear(); }
  ~reports() { xof_set_error_handler(old); }
};

TEST(I386Howto, EveryRowByItsType) {
  for (unsigned int i = 0; i < elf_i386_howto_count; i++) {
    const row_case &c = rows[i];
    SCOPED_TRACE(c.type);
    reports r;
    const reloc_howto_type *h = elf_i386_rtype_to_howto(nullptr, c.type);
    EXPECT_EQ(reports::seen, "");
    // Comparing addresses shows that the lookup hands out the table's own row, at the index the
    // type gaps lead to.
    EXPECT_EQ(h, &elf_howto_table[i]);
    EXPECT_EQ(h->type, c.type);
    // The row for type 38 has no name, and EXPECT_STREQ against a null expectation would not state
    // that as plainly as a pointer check.
    if (c.name == nullptr)
      EXPECT_EQ(h->name, nullptr);
    else
      EXPECT_STREQ(h->name, c.name);
    EXPECT_EQ(xof_get_reloc_size(h), c.bytes);
    EXPECT_EQ(h->bitsize, c.bitsize);
    EXPECT_EQ(h->pc_relative, c.pcrel);
    EXPECT_EQ(h->pcrel_offset, c.pcrel);
    EXPECT_EQ(h->complain_on_overflow, c.overflow);
    EXPECT_EQ(h->partial_inplace, c.in_place);
    EXPECT_EQ(h->src_mask, c.mask);
    EXPECT_EQ(h->dst_mask, c.mask);
  }
  // The subscripts are row numbers, not types: 27 is type 38, 32 and 33 are the vtable types 250
  // and 251, and 29 is type 40.
  EXPECT_EQ(elf_howto_table[27].special_function, nullptr);
  EXPECT_EQ(elf_howto_table[32].special_function, nullptr);
  EXPECT_EQ(elf_howto_table[33].special_function, _xof_elf_rel_vtable_reloc_fn);
  EXPECT_EQ(elf_howto_table[29].special_function, xof_elf_generic_reloc);
}

// Outside the ranges: one message and row 0, no assertion report besides.
TEST(I386Howto, InvalidTypes) {
  // The values sit in and at the edges of the gaps: 11 to 13 between rows 10 and 14, then 24 and
  // 31, 43 and 249, and 252 above the last. 0x100 shows that this function does not cut its
  // argument to a byte, which would turn it into type 0 and give no message.
  for (unsigned int type : {11u, 12u, 13u, 24u, 31u, 43u, 249u, 252u, 0x100u}) {
    reports r;
    EXPECT_EQ(elf_i386_rtype_to_howto(nullptr, type), &elf_howto_table[0]);
    EXPECT_EQ(reports::seen, "invalid " + std::to_string(type) + ";");
  }
  // Only the low byte of r_info is the type.
  arelent rel{};
  // r_info is 0x502: symbol 5 above type 2. Passed on whole it would be no valid type, so the
  // caller has to mask it before the type lookup.
  Elf_Internal_Rela dst{.r_offset = 0, .r_info = (5u << 8) | R_386_PC32, .r_addend = 0};
  elf_i386_info_to_howto_rel(nullptr, &rel, &dst);
  EXPECT_STREQ(rel.howto->name, "R_386_PC32");
}

TEST(I386Howto, Lookups) {
  // Generic codes map to types many to one: both XOF_RELOC_CTOR and XOF_RELOC_32 give type 1.
  struct {
    xof_reloc_code_real_type code;
    unsigned int type;
  } codes[] = {{XOF_RELOC_CTOR, 1},
               {XOF_RELOC_32, 1},
               {XOF_RELOC_8_PCREL, 23},
               {XOF_RELOC_386_TLS_TPOFF, 14},
               {XOF_RELOC_386_TLS_LDO_32, 32},
               {XOF_RELOC_386_IRELATIVE, 42},
               {XOF_RELOC_VTABLE_ENTRY, 251}};
  for (auto [code, type] : codes)
    EXPECT_EQ(elf_i386_reloc_type_lookup(nullptr, code)->type, type) << code;
  // A code with no i386 type gives null, unlike the lookup by type, which falls back to row 0.
  // Callers must check for it.
  for (xof_reloc_code_real_type code : {XOF_RELOC_64, XOF_RELOC_X86_64_GOTPCREL, XOF_RELOC_UNUSED})
    EXPECT_EQ(elf_i386_reloc_type_lookup(nullptr, code), nullptr) << code;
  // The name is matched without regard to case. A search that finds nothing must also get past row
  // 27, whose name is null.
  EXPECT_EQ(elf_i386_reloc_name_lookup(nullptr, "r_386_gotoff"), &elf_howto_table[9]);
  EXPECT_EQ(elf_i386_reloc_name_lookup(nullptr, "R_386_GOT32X"), nullptr);
  EXPECT_EQ(elf_i386_reloc_name_lookup(nullptr, ""), nullptr);
}

// A signed 8-bit field holds -128 to 127, so 0x80 overflows and ~0x7f, which is -128, fits. The
// bitfield check of R_386_8 also takes the unsigned range: 0xff passes and 0x100 does not. The 32
// passed below is the address size in bits.
TEST(I386Howto, OnlyPc8ChecksSigned) {
  struct {
    unsigned int type;
    xof_vma value;
    bool overflows;
  } cases[] = {
      {R_386_PC8, 0x80, true},   {R_386_PC8, ~static_cast<xof_vma>(0x7f), false},
      {R_386_8, 0xff, false},    {R_386_8, 0x100, true},
      {R_386_16, 0xffff, false}, {R_386_16, 0x10000, true},
  };
  for (const auto &c : cases) {
    const reloc_howto_type *h = elf_i386_rtype_to_howto(nullptr, c.type);
    EXPECT_EQ(xof_check_overflow(h->complain_on_overflow, h->bitsize, h->rightshift, 32, c.value),
              c.overflows ? xof_reloc_overflow : xof_reloc_ok)
        << h->name << " " << std::hex << c.value;
  }
}

// ---------------------------------------------------------------------------
// The vectors and the link hash table

class I386Vector : public elffiles::ElfFiles {};

TEST_F(I386Vector, RecognisesI386ObjectsAndTheirRelocations) {
  // The call's field is at offset 1 and the immediate's at 6, which gives the order of the two
  // relocations checked at the end.
  xof *abfd = open(assemble("a.s", ".text\ncall f\nmovl $g+5, %eax\n", "i386-pc-linux-gnu"));
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  EXPECT_EQ(abfd->xvec, &xof_elf32_i386_vec);
  EXPECT_EQ(xof_get_arch(abfd), xof_arch_i386);
  EXPECT_EQ(elf_tdata(abfd)->object_id, I386_ELF_DATA);
  std::vector<asymbol *> syms = symbols(abfd);
  asection *text = xof_get_section_by_name(abfd, ".text");
  ASSERT_NE(text, nullptr);
  std::vector<arelent *> relocs(16);
  ASSERT_EQ(abfd->xvec->_xof_canonicalize_reloc(abfd, text, relocs.data(), syms.data()), 2);
  EXPECT_STREQ(relocs[0]->howto->name, "R_386_PC32");
  EXPECT_STREQ(relocs[1]->howto->name, "R_386_32");
}

TEST_F(I386Vector, TablesAndHiddenVariants) {
  EXPECT_EQ(xof_find_target("elf32-i386", nullptr), &xof_elf32_i386_vec);
  // These vectors exist, as the direct use of the FreeBSD one below shows, but a search by name
  // must not return them.
  for (const char *name : {"elf32-i386-freebsd", "elf32-i386-sol2", "elf32-i386-vxworks"})
    EXPECT_EQ(xof_find_target(name, nullptr), nullptr) << name;
  EXPECT_EQ(xof_emul_get_maxpagesize("elf32-i386"), 0x1000u);
  auto *bed = static_cast<const elf_backend_data *>(xof_elf32_i386_vec.backend_data);
  EXPECT_TRUE(bed->may_use_rel_p && !bed->may_use_rela_p && !bed->default_use_rela_p);
  EXPECT_EQ(bed->got_header_size, 12u);
  EXPECT_TRUE(bed->elf_backend_omit_section_dynsym(nullptr, nullptr, nullptr));
  auto *fbsd = static_cast<const elf_backend_data *>(xof_elf32_i386_freebsd_vec.backend_data);
  EXPECT_EQ(fbsd->elf_osabi, 9);
  EXPECT_EQ(fbsd->elf_add_symbol_hook, nullptr);

  // Both .X and .L mark a local label. The dot is required, and so is the capital X.
  EXPECT_TRUE(xof_elf32_i386_vec._xof_is_local_label_name(nullptr, ".X1"));
  EXPECT_TRUE(xof_elf32_i386_vec._xof_is_local_label_name(nullptr, ".L1"));
  EXPECT_FALSE(xof_elf32_i386_vec._xof_is_local_label_name(nullptr, ".x1"));
  EXPECT_FALSE(xof_elf32_i386_vec._xof_is_local_label_name(nullptr, "X1"));

  Elf_Internal_Shdr hdr{};
  // The header starts as SHT_NOBITS so that the change to SHT_PROGBITS is visible. The section is
  // given nothing but its name, so the choice rests on that.
  hdr.sh_type = SHT_NOBITS;
  asection reloc{};
  reloc.name = ".reloc";
  EXPECT_TRUE(elf_i386_fake_sections(nullptr, &hdr, &reloc));
  EXPECT_EQ(hdr.sh_type, SHT_PROGBITS);
}

TEST_F(I386Vector, LinkTablesAndLocalIfuncEntries) {
  xof *abfd = open(assemble("l.s", ".text\nret\n", "i386-pc-linux-gnu"));
  ASSERT_NE(abfd, nullptr);
  // Both kinds of table go through the same steps; they differ in the pad byte, which is checked
  // against the table's own is_vxworks flag.
  for (auto create : {elf_i386_link_hash_table_create, elf_i386_vxworks_link_hash_table_create}) {
    xof_link_info info{};
    info.hash = create(abfd);
    ASSERT_NE(info.hash, nullptr);
    elf_i386_link_hash_table *htab = elf_i386_hash_table(&info);
    ASSERT_NE(htab, nullptr);
    EXPECT_EQ(htab->plt0_pad_byte, htab->is_vxworks ? 0x90 : 0);
    // The symbol index is r_info shifted by 8, not 32.
    Elf_Internal_Rela rel{.r_offset = 0, .r_info = (3u << 8) | R_386_32, .r_addend = 0};
    // The last argument asks for the entry to be created. The new entry keeps the symbol index 3
    // in dynstr_index and starts with dynindx -1, that is, with no dynamic symbol.
    elf_link_hash_entry *h = elf_i386_get_local_sym_hash(htab, abfd, &rel, true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->dynstr_index, 3u);
    EXPECT_EQ(h->dynindx, -1);
    // Looking up without creating must return the same entry, so that what is recorded for a
    // symbol at one relocation is found at the next.
    EXPECT_EQ(elf_i386_get_local_sym_hash(htab, abfd, &rel, false), h);
    // Symbol 4 was not entered, so a plain lookup gives null and adds nothing.
    rel.r_info = (4u << 8) | R_386_32;
    EXPECT_EQ(elf_i386_get_local_sym_hash(htab, abfd, &rel, false), nullptr);
    // Each pass owns its table and frees it here, while the input object serves both passes.
    elf_i386_link_hash_table_free(info.hash);
  }
}

} // namespace
