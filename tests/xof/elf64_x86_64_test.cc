// The x86-64 relocation table and its three lookups; the x86-64 and L1OM
// vectors.
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "elf/x86-64.h"
#include "elf_files.h"
#include "xof/elf64-x86-64.h"
#include "xof/libxof.h"
#include "xof/xof-queries.h"

namespace {

// All 64 bits set. It serves as the mask of a full 64-bit field, as the value -1 in the overflow
// cases, and as the "no offset yet" mark that new hash entries are expected to hold.
constexpr xof_vma ones64 = ~static_cast<xof_vma>(0);
// One-letter names keep a row on one line. In the table below D goes with exactly the rows whose
// bitsize and mask are 0, where there is no field to overflow.
constexpr auto D = complain_overflow_dont, B = complain_overflow_bitfield,
               S = complain_overflow_signed, U = complain_overflow_unsigned;

// The expectation for one row. bytes and bitsize are independent: type 250 covers 8 bytes but has
// a bitsize of 0. pcrel is checked against two flags of the row and mask against both of its
// masks, so the table can't describe a row where those differ.
struct row_case {
  unsigned int type;
  const char *name; // null: an empty row
  unsigned int bytes, bitsize;
  bool pcrel;
  complain_overflow overflow;
  xof_vma mask;
};

// The x86-64 psABI's types with their fields, as the relocation code must apply them.
constexpr row_case rows[x86_64_elf_howto_count] = {
    {0, "R_X86_64_NONE", 1, 0, false, D, 0},
    {1, "R_X86_64_64", 8, 64, false, B, ones64},
    {2, "R_X86_64_PC32", 4, 32, true, S, 0xffffffff},
    {3, "R_X86_64_GOT32", 4, 32, false, S, 0xffffffff},
    {4, "R_X86_64_PLT32", 4, 32, true, S, 0xffffffff},
    {5, "R_X86_64_COPY", 4, 32, false, B, 0xffffffff},
    {6, "R_X86_64_GLOB_DAT", 8, 64, false, B, ones64},
    {7, "R_X86_64_JUMP_SLOT", 8, 64, false, B, ones64},
    {8, "R_X86_64_RELATIVE", 8, 64, false, B, ones64},
    {9, "R_X86_64_GOTPCREL", 4, 32, true, S, 0xffffffff},
    {10, "R_X86_64_32", 4, 32, false, U, 0xffffffff},
    {11, "R_X86_64_32S", 4, 32, false, S, 0xffffffff},
    {12, "R_X86_64_16", 2, 16, false, B, 0xffff},
    {13, "R_X86_64_PC16", 2, 16, true, B, 0xffff},
    {14, "R_X86_64_8", 1, 8, false, B, 0xff},
    {15, "R_X86_64_PC8", 1, 8, true, S, 0xff},
    {16, "R_X86_64_DTPMOD64", 8, 64, false, B, ones64},
    {17, "R_X86_64_DTPOFF64", 8, 64, false, B, ones64},
    {18, "R_X86_64_TPOFF64", 8, 64, false, B, ones64},
    {19, "R_X86_64_TLSGD", 4, 32, true, S, 0xffffffff},
    {20, "R_X86_64_TLSLD", 4, 32, true, S, 0xffffffff},
    {21, "R_X86_64_DTPOFF32", 4, 32, false, S, 0xffffffff},
    {22, "R_X86_64_GOTTPOFF", 4, 32, true, S, 0xffffffff},
    {23, "R_X86_64_TPOFF32", 4, 32, false, S, 0xffffffff},
    {24, "R_X86_64_PC64", 8, 64, true, B, ones64},
    {25, "R_X86_64_GOTOFF64", 8, 64, false, B, ones64},
    {26, "R_X86_64_GOTPC32", 4, 32, true, S, 0xffffffff},
    {27, "R_X86_64_GOT64", 8, 64, false, S, ones64},
    {28, "R_X86_64_GOTPCREL64", 8, 64, true, S, ones64},
    {29, "R_X86_64_GOTPC64", 8, 64, true, S, ones64},
    {30, "R_X86_64_GOTPLT64", 8, 64, false, S, ones64},
    {31, "R_X86_64_PLTOFF64", 8, 64, false, S, ones64},
    {32, nullptr, 1, 0, false, D, 0},
    {33, nullptr, 1, 0, false, D, 0},
    {34, "R_X86_64_GOTPC32_TLSDESC", 4, 32, true, B, 0xffffffff},
    {35, "R_X86_64_TLSDESC_CALL", 1, 0, false, D, 0},
    {36, "R_X86_64_TLSDESC", 8, 64, false, B, ones64},
    {37, "R_X86_64_IRELATIVE", 8, 64, false, B, ones64},
    {250, "R_X86_64_GNU_VTINHERIT", 8, 0, false, D, 0},
    {251, "R_X86_64_GNU_VTENTRY", 8, 0, false, D, 0},
};

// Records the invalid-type reports and assertion failures of one call.
struct reports {
  // The handler is a bare function pointer with no argument for private data, so the text has to
  // be static. Constructing a reports clears it, so an instance nested inside another would wipe
  // what the outer one had collected.
  static inline std::string seen;
  // Sorts a message by its unexpanded format string, not by the finished text. A message in
  // another wording lands under "other: " with its %B and %s still in place, which is what the
  // section tests below search.
  static void handler(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (strcmp(fmt, "%B: invalid relocation type %d") == 0) {
      // The %B argument comes first and has to be taken off the list before the number can be
      // read. Type 42 is then recorded as "invalid 42;".
      va_arg(ap, xof *);
      seen += "invalid " + std::to_string(va_arg(ap, int)) + ";";
    } else if (strstr(fmt, "assertion fail") != nullptr) {
      seen += "assert;";
    } else {
      seen += std::string("other: ") + fmt + ";";
    }
    va_end(ap);
  }
  // The member initialiser installs the handler before the constructor's body runs and keeps the
  // previous one for the destructor.
  xof_error_handler_type old = xof_set_error_handler(handler);
  reports() { seen.clear(); }
  // A failed ASSERT returns early from a test, and the destructor still runs then, so one test's
  // handler does not stay in place for the next.
  ~reports() { xof_set_error_handler(old); }
};

// A row's position equals its type up to 37, but types 250 and 251 sit at positions 38 and 39.
// Looking each one up by type and comparing h->type catches a mistake in that mapping.
TEST(X86_64Howto, EveryRowByItsType) {
  for (const row_case &c : rows) {
    SCOPED_TRACE(c.type);
    reports r;
    const reloc_howto_type *h = elf64_x86_64_rtype_to_howto(nullptr, c.type);
    // The empty rows 32 and 33 have to be silent too: they return their own row, not row 0 with a
    // message.
    EXPECT_EQ(reports::seen, "");
    EXPECT_EQ(h->type, c.type);
    if (c.name == nullptr)
      EXPECT_EQ(h->name, nullptr);
    else
      EXPECT_STREQ(h->name, c.name);
    EXPECT_EQ(xof_get_reloc_size(h), c.bytes);
    EXPECT_EQ(h->bitsize, c.bitsize);
    EXPECT_EQ(h->pc_relative, c.pcrel);
    EXPECT_EQ(h->pcrel_offset, c.pcrel);
    EXPECT_EQ(h->complain_on_overflow, c.overflow);
    // Source and destination masks share one expectation, so a 32-bit row has 0xffffffff in both.
    EXPECT_EQ(h->src_mask, c.mask);
    EXPECT_EQ(h->dst_mask, c.mask);
    EXPECT_FALSE(h->partial_inplace);
    // With no shift and no bit position, the value goes unscaled into the low bits of the field.
    EXPECT_EQ(h->rightshift, 0u);
    EXPECT_EQ(h->bitpos, 0u);
  }
}

TEST(X86_64Howto, SpecialFunctions) {
  // Pass only types that have a row. For any other the lookup falls back to row 0, and the check
  // would test that row's function instead.
  auto fn = [](unsigned int type) {
    return elf64_x86_64_rtype_to_howto(nullptr, type)->special_function;
  };
  EXPECT_EQ(fn(R_X86_64_GNU_VTINHERIT), nullptr);
  EXPECT_EQ(fn(R_X86_64_GNU_VTENTRY), _xof_elf_rel_vtable_reloc_fn);
  EXPECT_EQ(fn(32), nullptr);
  EXPECT_EQ(fn(33), nullptr);
  for (unsigned int type : {0u, 1u, 2u, 31u, 34u, 35u, 37u})
    EXPECT_EQ(fn(type), xof_elf_generic_reloc) << type;
}

// Types outside the table (41 and 42 included: the table predates them).
TEST(X86_64Howto, InvalidTypesGiveRowZeroWithAMessage) {
  // The values sit at the edges of the table: 38 follows the dense part, and 249 and 252 enclose
  // the pair 250 and 251. Cut to eight bits, 0x100 would become the valid type 0; the row would
  // look right, but the message would be absent.
  for (unsigned int type : {38u, 41u, 42u, 249u, 252u, 0x100u}) {
    reports r;
    const reloc_howto_type *h = elf64_x86_64_rtype_to_howto(nullptr, type);
    // The address is compared, so an equal copy of row 0 would not pass.
    EXPECT_EQ(h, &x86_64_elf_howto_table[0]);
    EXPECT_EQ(reports::seen, "invalid " + std::to_string(type) + ";");
  }
}

TEST(X86_64Howto, InfoToHowto) {
  arelent rel{};
  // r_info holds the symbol index in its upper 32 bits and the type in the lower 32, here
  // 0x700000004. The symbol index 7 shows that the conversion strips the upper half before it
  // looks up type 4.
  Elf_Internal_Rela rela{.r_offset = 0, .r_info = (7ull << 32) | R_X86_64_PLT32, .r_addend = 0};
  {
    // The inner scope ends this recorder before the next one is made, so the handlers are put in
    // and taken out in turn.
    reports r;
    elf64_x86_64_info_to_howto(nullptr, &rel, &rela);
    EXPECT_EQ(reports::seen, "");
    EXPECT_STREQ(rel.howto->name, "R_X86_64_PLT32");
  }
  // A bad type keeps row 0, reported once as invalid.
  rela.r_info = (7ull << 32) | 42;
  reports r;
  elf64_x86_64_info_to_howto(nullptr, &rel, &rela);
  EXPECT_EQ(rel.howto, &x86_64_elf_howto_table[0]);
  EXPECT_EQ(reports::seen, "invalid 42;");
}

// Pairs a generic relocation code with the type number of the row it has to find.
struct code_case {
  xof_reloc_code_real_type code;
  unsigned int type;
};

// Each named row appears once, 38 in all. The empty rows 32 and 33 have no code, so this table
// can't reach them.
constexpr code_case codes[] = {
    {XOF_RELOC_NONE, 0},
    {XOF_RELOC_64, 1},
    {XOF_RELOC_32_PCREL, 2},
    {XOF_RELOC_X86_64_GOT32, 3},
    {XOF_RELOC_X86_64_PLT32, 4},
    {XOF_RELOC_X86_64_COPY, 5},
    {XOF_RELOC_X86_64_GLOB_DAT, 6},
    {XOF_RELOC_X86_64_JUMP_SLOT, 7},
    {XOF_RELOC_X86_64_RELATIVE, 8},
    {XOF_RELOC_X86_64_GOTPCREL, 9},
    {XOF_RELOC_32, 10},
    {XOF_RELOC_X86_64_32S, 11},
    {XOF_RELOC_16, 12},
    {XOF_RELOC_16_PCREL, 13},
    {XOF_RELOC_8, 14},
    {XOF_RELOC_8_PCREL, 15},
    {XOF_RELOC_X86_64_DTPMOD64, 16},
    {XOF_RELOC_X86_64_DTPOFF64, 17},
    {XOF_RELOC_X86_64_TPOFF64, 18},
    {XOF_RELOC_X86_64_TLSGD, 19},
    {XOF_RELOC_X86_64_TLSLD, 20},
    {XOF_RELOC_X86_64_DTPOFF32, 21},
    {XOF_RELOC_X86_64_GOTTPOFF, 22},
    {XOF_RELOC_X86_64_TPOFF32, 23},
    {XOF_RELOC_64_PCREL, 24},
    {XOF_RELOC_X86_64_GOTOFF64, 25},
    {XOF_RELOC_X86_64_GOTPC32, 26},
    {XOF_RELOC_X86_64_GOT64, 27},
    {XOF_RELOC_X86_64_GOTPCREL64, 28},
    {XOF_RELOC_X86_64_GOTPC64, 29},
    {XOF_RELOC_X86_64_GOTPLT64, 30},
    {XOF_RELOC_X86_64_PLTOFF64, 31},
    {XOF_RELOC_X86_64_GOTPC32_TLSDESC, 34},
    {XOF_RELOC_X86_64_TLSDESC_CALL, 35},
    {XOF_RELOC_X86_64_TLSDESC, 36},
    {XOF_RELOC_X86_64_IRELATIVE, 37},
    {XOF_RELOC_VTABLE_INHERIT, 250},
    {XOF_RELOC_VTABLE_ENTRY, 251},
};

TEST(X86_64Howto, GenericCodes) {
  for (const code_case &c : codes) {
    const reloc_howto_type *h = elf64_x86_64_reloc_type_lookup(nullptr, c.code);
    // The next check dereferences the row, so a null has to stop the test here.
    ASSERT_NE(h, nullptr) << xof_get_reloc_code_name(c.code);
    EXPECT_EQ(h->type, c.type) << xof_get_reloc_code_name(c.code);
  }
  // Codes of other machines and of no machine have no row; nothing is reported.
  reports r;
  // This lookup differs from the one by type: an unknown code gives null instead of row 0, so
  // callers have to test the result.
  for (xof_reloc_code_real_type code : {XOF_RELOC_386_GOT32, XOF_RELOC_386_IRELATIVE,
                                        XOF_RELOC_CTOR, XOF_RELOC_32_GOT_PCREL, XOF_RELOC_UNUSED})
    EXPECT_EQ(elf64_x86_64_reloc_type_lookup(nullptr, code), nullptr) << code;
  EXPECT_EQ(reports::seen, "");
}

TEST(X86_64Howto, NameLookup) {
  // Letter case is ignored, so the lower-case spelling finds row 2.
  EXPECT_EQ(elf64_x86_64_reloc_name_lookup(nullptr, "r_x86_64_pc32"), &x86_64_elf_howto_table[2]);
  // The row is found at position 39, not 251, because the table goes from type 37 straight to 250.
  EXPECT_EQ(elf64_x86_64_reloc_name_lookup(nullptr, "R_X86_64_GNU_VTENTRY"),
            &x86_64_elf_howto_table[39]);
  // Names have to match in full. This one is the beginning of several names, such as
  // R_X86_64_PC32, and the next adds a letter to R_X86_64_GOTPCREL.
  EXPECT_EQ(elf64_x86_64_reloc_name_lookup(nullptr, "R_X86_64_PC"), nullptr);
  EXPECT_EQ(elf64_x86_64_reloc_name_lookup(nullptr, "R_X86_64_GOTPCRELX"), nullptr);
  EXPECT_EQ(elf64_x86_64_reloc_name_lookup(nullptr, ""), nullptr);
}

// The rows' overflow rules through the library's overflow test.
TEST(X86_64Howto, OverflowRules) {
  // The values lie at the limits of the fields. The unsigned row takes 0xffffffff and refuses
  // 0x100000000. The signed one ends at 0x7fffffff, so 0x80000000 is too large. ~0x80000000 is
  // 0xffffffff7fffffff, or -2^31 - 1, one below the lowest value that fits, while
  // 0xffffffff80000000 is exactly -2^31 and passes.
  struct {
    unsigned int type;
    xof_vma value;
    bool overflows;
  } cases[] = {
      {R_X86_64_32, 0xffffffff, false},
      {R_X86_64_32, 0x100000000, true},
      {R_X86_64_32, ones64, true}, // -1
      {R_X86_64_32S, ones64, false},
      {R_X86_64_32S, 0x7fffffff, false},
      {R_X86_64_32S, 0x80000000, true},
      {R_X86_64_32S, ~static_cast<xof_vma>(0x80000000), true}, // below -2^31
      {R_X86_64_PC32, 0xffffffff80000000, false},
      {R_X86_64_64, ones64, false},
      {R_X86_64_64, 0x8000000000000000, false},
      {R_X86_64_RELATIVE, 0x123456789abcdef0, false},
      {R_X86_64_16, 0x10000, true},
      {R_X86_64_8, ones64, false}, // bitfield: -1 fits
  };
  for (const auto &c : cases) {
    const reloc_howto_type *h = elf64_x86_64_rtype_to_howto(nullptr, c.type);
    // Rule, width and shift are taken from the row itself, so a wrong bitsize shows up here as
    // well as a wrong rule.
    EXPECT_EQ(xof_check_overflow(h->complain_on_overflow, h->bitsize, h->rightshift, 64, c.value),
              c.overflows ? xof_reloc_overflow : xof_reloc_ok)
        << h->name << " " << std::hex << c.value;
  }
}

// ---------------------------------------------------------------------------
// The vectors

class X86_64Vector : public elffiles::ElfFiles {
protected:
  // Sets e_machine of FILE.
  static void set_machine(const std::string &file, unsigned char lo, unsigned char hi) {
    // Both in and out are needed: opening with out alone would truncate the object to nothing.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // e_machine is a two-byte field at offset 18 of the ELF header, behind the 16 identification
    // bytes and the two-byte e_type. These files store it low byte first.
    f.seekp(18);
    f.put(static_cast<char>(lo)).put(static_cast<char>(hi));
  }
  // Makes every common symbol of OBJ a large common.
  void make_large_commons(const std::string &obj) {
    section_place symtab = place_of(obj, ".symtab");
    // An Elf64_Sym record is 24 bytes long. Testing at + 24 against the end keeps the loop from
    // reading a last record that is cut short.
    for (long at = symtab.offset; at + 24 <= symtab.offset + symtab.size; at += 24) {
      std::ifstream f(obj, std::ios::binary);
      // st_shndx lies 6 bytes into the record, after the four-byte st_name, st_info and st_other.
      f.seekg(at + 6);
      int lo = f.get();
      // The low byte was read in a statement of its own, which fixes the order of the two reads.
      // The shift binds tighter than the or, so the bytes f2 ff give 0xfff2.
      if ((lo | f.get() << 8) == 0xfff2)
        patch(obj, at + 6, 0xff02, 2);
    }
  }
  // Reads back the field that set_machine writes: the bytes 3e 00 give 62.
  static int machine_of(const std::string &file) {
    std::ifstream f(file, std::ios::binary);
    f.seekg(18);
    int lo = f.get();
    return lo | f.get() << 8;
  }
};

TEST_F(X86_64Vector, RecognisesX86_64AndL1omObjects) {
  std::string obj = assemble("a.s", ".text\nret\n");
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  EXPECT_EQ(abfd->xvec, &xof_elf64_x86_64_vec);
  EXPECT_EQ(xof_get_arch(abfd), xof_arch_i386);
  EXPECT_EQ(xof_get_mach(abfd), static_cast<unsigned long>(MACH_X86_64));
  // The object id shows that the private data was set up by this back end and not by the generic
  // ELF code.
  EXPECT_EQ(elf_tdata(abfd)->object_id, X86_64_ELF_DATA);

  // Nothing but e_machine changes, so the switch to the other vector below can come from that
  // field alone. The machine number 180 fits in one byte, which leaves the high byte 0.
  set_machine(obj, EM_L1OM, 0);
  abfd = open(obj);
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  EXPECT_EQ(abfd->xvec, &xof_elf64_l1om_vec);
  EXPECT_EQ(xof_get_arch(abfd), xof_arch_l1om);
  EXPECT_EQ(xof_get_mach(abfd), static_cast<unsigned long>(MACH_L1OM));

  // A named vector that refuses the file leaves recognition to the list.
  abfd = open(obj, "elf64-x86-64");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->xvec, &xof_elf64_l1om_vec);
  xof *i386 = open(assemble("b.s", ".text\nret\n", "i386-pc-linux-gnu"));
  ASSERT_NE(i386, nullptr);
  // The 64-bit vector must not claim a 32-bit object. Which vector does take it is left open.
  EXPECT_NE(i386->xvec, &xof_elf64_x86_64_vec);
}

TEST_F(X86_64Vector, UnwindAndRelrSectionsAreReadUnknownTypesRefused) {
  struct {
    // The type as the assembler takes it after the section flags: a name or a plain number behind
    // the @ sign.
    const char *type;
    unsigned int sh_type; // 0: the file is refused
    // A piece of the raw format string, since the recorder does not expand it. It is null where
    // the file is expected to open, and is not read then.
    const char *message;
  } cases[] = {
      {"@unwind", SHT_X86_64_UNWIND, nullptr},
      {"@19", SHT_RELR, nullptr},
      {"@0x70000002", 0, "don't know how to handle processor specific section"},
      {"@20", 0, "%B: don't know how to handle section `%s'"},
  };
  // Numbers the source files t0.s, t1.s and so on, so that one case does not overwrite the file of
  // another.
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    reports r;
    std::string text = std::string(".section .odd,\"a\",") + c.type + "\n.quad 1\n";
    xof *abfd = open(assemble("t" + std::to_string(n++) + ".s", text));
    if (c.sh_type == 0) {
      EXPECT_EQ(abfd, nullptr);
      EXPECT_NE(reports::seen.find(c.message), std::string::npos) << reports::seen;
      continue;
    }
    ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
    asection *sec = xof_get_section_by_name(abfd, ".odd");
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(elf_section_data(sec)->this_hdr.sh_type, c.sh_type);
    // The single .quad makes the contents 8 bytes long, so the section is read with its size and
    // not just its header.
    EXPECT_EQ(sec->size, 8u);
  }
}

TEST_F(X86_64Vector, OutputsCarryTheirMachine) {
  struct {
    const char *name;
    xof_architecture arch;
    unsigned long mach;
    // The e_machine expected in the file, written as a plain number so that it does not depend on
    // the constants the library itself uses.
    int machine;
  } cases[] = {{"elf64-x86-64", xof_arch_i386, MACH_X86_64, 62},
               {"elf64-l1om", xof_arch_l1om, MACH_L1OM, 180}};
  for (auto [name, arch, mach, machine] : cases) {
    std::string out = path(std::string(name) + ".o");
    xof *abfd = xof_openw(out.c_str(), name);
    ASSERT_NE(abfd, nullptr) << name;
    ASSERT_TRUE(xof_set_format(abfd, xof_object)) << name;
    // Goes straight to the vector's own function, so the architecture is accepted or refused by
    // the back end under test.
    ASSERT_TRUE(abfd->xvec->_xof_set_arch_mach(abfd, arch, mach)) << name;
    // The output has to be closed before machine_of reads it, because closing completes the file
    // on disk.
    ASSERT_TRUE(xof_close(abfd)) << name << ": " << xof_errmsg(xof_get_error());
    EXPECT_EQ(machine_of(out), machine) << name;
    xof *back = open(out);
    ASSERT_NE(back, nullptr) << name;
    EXPECT_STREQ(back->xvec->name, name);
  }
}

TEST(X86_64Targets, PageSizesAndHiddenVariants) {
  for (const char *name : {"elf64-x86-64", "elf64-l1om"}) {
    // 0x200000 is 2 MiB and 0x1000 is 4 KiB; both vectors are expected to share these sizes.
    EXPECT_EQ(xof_emul_get_maxpagesize(name), 0x200000u) << name;
    EXPECT_EQ(xof_emul_get_commonpagesize(name), 0x1000u) << name;
  }
  EXPECT_EQ(xof_find_target("elf64-x86-64", nullptr), &xof_elf64_x86_64_vec);
  EXPECT_EQ(xof_find_target("elf64-l1om", nullptr), &xof_elf64_l1om_vec);
  for (const char *name : {"elf64-x86-64-freebsd", "elf64-x86-64-sol2", "elf64-l1om-freebsd"}) {
    // These names must not resolve to the plain vectors either, although each begins with the name
    // of one.
    EXPECT_EQ(xof_find_target(name, nullptr), nullptr) << name;
    EXPECT_EQ(xof_get_error(), xof_error_invalid_target) << name;
  }
  // Relocations go into .rela sections; the lookups are the back end's.
  auto *bed = static_cast<const elf_backend_data *>(xof_elf64_x86_64_vec.backend_data);
  EXPECT_TRUE(bed->default_use_rela_p && bed->may_use_rela_p && !bed->may_use_rel_p);
  // 24 bytes are three 8-byte GOT entries.
  EXPECT_EQ(bed->got_header_size, 24u);
  // The L1OM vector answers with an x86-64 relocation type, so the two vectors use the same
  // numbering.
  EXPECT_EQ(xof_elf64_l1om_vec.reloc_type_lookup(nullptr, XOF_RELOC_32)->type, R_X86_64_32);
  EXPECT_EQ(xof_elf64_x86_64_vec.reloc_name_lookup(nullptr, "R_X86_64_TPOFF32")->type,
            R_X86_64_TPOFF32);
}

// ---------------------------------------------------------------------------
// The link hash table

class X86_64Table : public X86_64Vector {
protected:
  // The order matters: the vector has to be in place before the format is set, and the table is
  // created from the finished output. A failed ASSERT here skips the test body, but TearDown still
  // runs.
  void SetUp() override {
    X86_64Vector::SetUp();
    out = new_object();
    out->xvec = &xof_elf64_x86_64_vec;
    ASSERT_TRUE(xof_make_writable(out));
    ASSERT_TRUE(xof_set_format(out, xof_object));
    info.output_xof = out;
    info.hash = xof_elf64_x86_64_vec._xof_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    htab = elf64_x86_64_hash_table(&info);
    ASSERT_NE(htab, nullptr);
  }
  // Undoes SetUp in reverse, the table before the output it was created from. Both null checks are
  // needed because SetUp may have stopped half way.
  void TearDown() override {
    if (info.hash != nullptr)
      xof_elf64_x86_64_vec._xof_link_hash_table_free(info.hash);
    // The output lives in memory, so its stream is a buffer descriptor. Buffer and descriptor are
    // two allocations and are freed here by hand, the buffer first because the descriptor holds
    // the pointer to it.
    auto *bim = static_cast<xof_in_memory *>(out->iostream);
    if (bim != nullptr) {
      free(bim->buffer);
      free(bim);
    }
    out->xvec->_close_and_cleanup(out);
    _xof_delete_xof(out);
    X86_64Vector::TearDown();
  }
  // Finds the symbol or creates it. The cast holds because the table came from the x86-64 vector,
  // whose entries extend the generic ones.
  elf64_x86_64_link_hash_entry *entry(const char *name) {
    return static_cast<elf64_x86_64_link_hash_entry *>(
        elf_link_hash_lookup(htab, name, true, false, false));
  }
  xof *out = nullptr;
  xof_link_info info = {};
  // The same table as info.hash, seen as its back-end type. It is not a second allocation and must
  // not be freed separately.
  elf64_x86_64_link_hash_table *htab = nullptr;
};

TEST_F(X86_64Table, TableAndEntriesStartEmpty) {
  EXPECT_EQ(htab->hash_table_id, X86_64_ELF_DATA);
  EXPECT_NE(htab->loc_hash_table, nullptr);
  EXPECT_NE(htab->loc_hash_memory, nullptr);
  EXPECT_EQ(htab->tlsdesc_plt, 0u);
  elf64_x86_64_link_hash_entry *h = entry("foo");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->dyn_relocs, nullptr);
  EXPECT_EQ(h->tls_type, GOT_KIND_UNKNOWN);
  // All ones means that no slot has been assigned; 0 could not serve, being an offset a slot can
  // have.
  EXPECT_EQ(x86_tlsdesc_got(htab->tlsdesc_slots, h), ones64);
  EXPECT_EQ(h->dynindx, -1);

  // Another back end's table is not taken for an x86-64 one.
  xof_link_info other = {.hash = _xof_elf_link_hash_table_create(out)};
  ASSERT_NE(other.hash, nullptr);
  // The cast checks the table's id. Without that, a generic table would be read as the x86-64
  // type, with fields it does not have.
  EXPECT_EQ(elf64_x86_64_hash_table(&other), nullptr);
  _xof_elf_link_hash_table_free(other.hash);
}

TEST_F(X86_64Table, LocalIfuncEntriesPerFileAndIndex) {
  xof *a = open(assemble("a.s", ".text\nret\n"));
  xof *b = open(assemble("b.s", ".text\nret\n"));
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // Local symbol 5, in the upper half of r_info. Local symbols have no name entry in the link hash
  // table, so the file and this index together identify one.
  Elf_Internal_Rela rel{.r_offset = 0, .r_info = 5ull << 32 | R_X86_64_PLT32, .r_addend = 0};
  // Without the create flag a lookup leaves no entry behind and returns null.
  EXPECT_EQ(elf64_x86_64_get_local_sym_hash(htab, a, &rel, false), nullptr);
  elf_link_hash_entry *ha = elf64_x86_64_get_local_sym_hash(htab, a, &rel, true);
  elf_link_hash_entry *hb = elf64_x86_64_get_local_sym_hash(htab, b, &rel, true);
  ASSERT_TRUE(ha != nullptr && hb != nullptr);
  EXPECT_NE(ha, hb);
  // The generic fields indx and dynstr_index are used here to hold the key: the id of the file's
  // first section and the symbol index.
  EXPECT_EQ(ha->indx, a->sections->id);
  EXPECT_EQ(ha->dynstr_index, 5u);
  EXPECT_EQ(ha->dynindx, -1);
  EXPECT_EQ(ha->got.offset, ones64);
  EXPECT_EQ(ha->plt.offset, ones64);
  // Once made, the entry is found with or without the create flag, and no second one is made.
  EXPECT_EQ(elf64_x86_64_get_local_sym_hash(htab, a, &rel, false), ha);
  EXPECT_EQ(elf64_x86_64_get_local_sym_hash(htab, a, &rel, true), ha);
  // Another symbol of the same file: the index alone tells it apart from symbol 5.
  rel.r_info = 6ull << 32;
  EXPECT_EQ(elf64_x86_64_get_local_sym_hash(htab, a, &rel, false), nullptr);
}

TEST_F(X86_64Table, IndirectSymbolsHandTheirDynamicRelocationsOver) {
  asection *s1 = xof_make_section(out, ".s1"), *s2 = xof_make_section(out, ".s2"),
           *s3 = xof_make_section(out, ".s3");
  // A record holds the next pointer, the section, the total count and the PC-relative count. They
  // live on the stack, and the checks below compare their addresses, so the merge has to relink
  // these records and not copy them.
  elf_dyn_relocs dir1{nullptr, s3, 1, 0}, dir0{&dir1, s1, 2, 1};
  elf_dyn_relocs ind1{nullptr, s2, 4, 4}, ind0{&ind1, s1, 3, 1};
  elf64_x86_64_link_hash_entry *dir = entry("dir"), *ind = entry("ind");
  dir->dyn_relocs = &dir0;
  ind->dyn_relocs = &ind0;
  ind->tls_type = GOT_KIND_TLS_IE;
  ind->ref_regular = 1;
  // Kind and link have to be set before the call, since the TLS kind is handed over only from an
  // indirect symbol.
  elf_link_kind(ind) = xof_link_hash_indirect;
  elf_root(ind)->u.i.link = dir;
  elf64_x86_64_copy_indirect_symbol(&info, dir, ind);

  EXPECT_EQ(ind->dyn_relocs, nullptr);
  // IND's own section first, then DIR's records with the shared one summed.
  ASSERT_EQ(dir->dyn_relocs, &ind1);
  EXPECT_EQ(ind1.next, &dir0);
  // Both lists had a record for s1: 2 + 3 gives 5 in total and 1 + 1 gives 2 PC-relative. IND's
  // record for s1 drops out, which leaves s2, s1, s3.
  EXPECT_EQ(dir0.count, 5u);
  EXPECT_EQ(dir0.pc_count, 2u);
  EXPECT_EQ(dir0.next, &dir1);
  EXPECT_EQ(dir->tls_type, GOT_KIND_TLS_IE);
  EXPECT_EQ(ind->tls_type, GOT_KIND_UNKNOWN);
  EXPECT_TRUE(dir->ref_regular);
}

TEST_F(X86_64Table, WeakAliasesKeepTheirOwnNonGotRef) {
  elf64_x86_64_link_hash_entry *dir = entry("dir"), *ind = entry("ind");
  // DIR has already been adjusted and IND is not made indirect, which together select the
  // weak-alias path. There needs_plt is passed on but non_got_ref is held back.
  dir->dynamic_adjusted = 1;
  ind->non_got_ref = 1;
  ind->needs_plt = 1;
  ind->tls_type = GOT_KIND_TLS_GD;
  elf64_x86_64_copy_indirect_symbol(&info, dir, ind);
  EXPECT_TRUE(dir->needs_plt);
  EXPECT_FALSE(dir->non_got_ref);
  EXPECT_EQ(dir->tls_type, GOT_KIND_UNKNOWN); // only an indirect symbol hands its kind over
}

TEST_F(X86_64Table, LargeSectionsAskForProgramHeaders) {
  const flagword loadable = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT;
  EXPECT_EQ(elf64_x86_64_additional_program_headers(out, &info), 0);
  ASSERT_NE(xof_make_section_with_flags(out, ".lrodata", loadable | SECT_NOT_WRITABLE), nullptr);
  // Allocated but not loadable, so it does not count yet and the result stays at the 1 that
  // .lrodata brings. With the flags below it rises to 2.
  asection *ldata = xof_make_section_with_flags(out, ".ldata", SECT_ALLOCATE);
  ASSERT_NE(ldata, nullptr);
  EXPECT_EQ(elf64_x86_64_additional_program_headers(out, &info), 1);
  ldata->flags = loadable;
  EXPECT_EQ(elf64_x86_64_additional_program_headers(out, &info), 2);
}

TEST_F(X86_64Table, LargeSectionsGetTheLargeFlag) {
  // The names cover an exact match, a base name with a dotted suffix, and a .gnu.linkonce prefix.
  for (const char *name : {".lbss", ".ldata.x", ".lrodata", ".gnu.linkonce.lt.f"}) {
    asection *sec = xof_make_section(out, name);
    ASSERT_NE(sec, nullptr) << name;
    EXPECT_NE(elf_section_data(sec)->this_hdr.sh_flags & SHF_X86_64_LARGE, 0u) << name;
  }
  // After the base name only a dot may follow, so .ldatax is an ordinary section.
  asection *sec = xof_make_section(out, ".ldatax");
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(elf_section_data(sec)->this_hdr.sh_flags & SHF_X86_64_LARGE, 0u);
  EXPECT_EQ(elf_section_data(xof_get_section_by_name(out, ".lbss"))->this_hdr.sh_type, SHT_NOBITS);
}

// ---------------------------------------------------------------------------
// Large commons

TEST_F(X86_64Table, LargeCommonsReadAndAdded) {
  std::string obj = assemble("lc.s", ".comm big,64,8\n");
  make_large_commons(obj);
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  asymbol *big = nullptr;
  for (asymbol *sym : symbols(abfd))
    if (sym != nullptr && strcmp(sym->name, "big") == 0)
      big = sym;
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->section, &_xof_elf_large_com_section);
  // For a common symbol the value is its size, 64, and not its alignment, 8.
  EXPECT_EQ(big->value, 64u);
  EXPECT_EQ(big->flags & SYM_GLOBAL, 0u);
  // The hook fills in the index and returns true only for a section it knows. The ordinary common
  // section below gives false, which leaves the index to the generic code.
  int index = 0;
  EXPECT_TRUE(elf64_x86_64_elf_section_from_xof_section(abfd, big->section, &index));
  EXPECT_EQ(static_cast<unsigned int>(index), SHN_X86_64_LCOMMON);
  EXPECT_FALSE(elf64_x86_64_elf_section_from_xof_section(abfd, xof_com_section_ptr, &index));

  // Added to a link, it lives in the file's own LARGE_COMMON section.
  Elf_Internal_Sym isym{};
  isym.st_shndx = SHN_X86_64_LCOMMON;
  isym.st_size = 64;
  EXPECT_TRUE(elf64_x86_64_common_definition(&isym));
  const char *name = "big";
  flagword flags = 0;
  asection *sec = xof_abs_section_ptr;
  // In a common symbol's ELF record the value is the alignment. The hook has to replace it with
  // st_size, so it is 64 afterwards, and has to replace the absolute section as well.
  xof_vma value = 8;
  ASSERT_TRUE(elf64_x86_64_add_symbol_hook(abfd, &info, &isym, &name, &flags, &sec, &value));
  ASSERT_NE(sec, nullptr);
  EXPECT_STREQ(sec->name, "LARGE_COMMON");
  EXPECT_EQ(sec->flags, SECT_ALLOCATE | SECT_HOLDS_COMMONS | SECT_MADE_BY_LINKER);
  EXPECT_EQ(value, 64u);
  EXPECT_EQ(elf64_x86_64_common_section_index(sec), SHN_X86_64_LCOMMON);
  EXPECT_EQ(elf64_x86_64_common_section(sec), &_xof_elf_large_com_section);
  asection *again = nullptr;
  // A second large common of the same file has to reuse the section; otherwise a file would
  // collect several named LARGE_COMMON.
  ASSERT_TRUE(elf64_x86_64_add_symbol_hook(abfd, &info, &isym, &name, &flags, &again, &value));
  EXPECT_EQ(again, sec);

  EXPECT_EQ(elf64_x86_64_common_section_index(xof_com_section_ptr), SHN_COMMON);
  EXPECT_EQ(elf64_x86_64_common_section(xof_com_section_ptr), xof_com_section_ptr);
  // Both kinds count as common definitions. An ordinary section index such as 1 does not.
  isym.st_shndx = SHN_COMMON;
  EXPECT_TRUE(elf64_x86_64_common_definition(&isym));
  isym.st_shndx = 1;
  EXPECT_FALSE(elf64_x86_64_common_definition(&isym));
}

TEST_F(X86_64Table, IfuncSymbolsMarkTheOutput) {
  xof *abfd = open(assemble("i.s", ".text\nret\n"));
  ASSERT_NE(abfd, nullptr);
  Elf_Internal_Sym isym{};
  isym.st_info = ELF_ST_INFO(STB_GLOBAL, STT_FUNC);
  isym.st_shndx = 1;
  const char *name = "f";
  flagword flags = 0;
  asection *sec = abfd->sections;
  xof_vma value = 0;
  ASSERT_TRUE(elf64_x86_64_add_symbol_hook(abfd, &info, &isym, &name, &flags, &sec, &value));
  // The mark belongs to the output, not to the file the symbol came from. The plain function is
  // tried first because nothing resets the mark between the two calls.
  EXPECT_FALSE(elf_tdata(out)->has_ifunc_symbols);
  // A symbol that is not a large common keeps the section it came with.
  EXPECT_EQ(sec, abfd->sections);
  isym.st_info = ELF_ST_INFO(STB_GLOBAL, STT_GNU_IFUNC);
  ASSERT_TRUE(elf64_x86_64_add_symbol_hook(abfd, &info, &isym, &name, &flags, &sec, &value));
  EXPECT_TRUE(elf_tdata(out)->has_ifunc_symbols);
}

// Accepts any meeting of common symbols and lets the link go on.
xof_boolean any_common(xof_link_info *, const char *, xof *, xof_link_hash_type, xof_vma, xof *,
                       xof_link_hash_type, xof_vma) {
  return true;
}
// No other callback is set, so a test that uses this table must not bring about any other event
// that calls one.
const xof_link_callbacks common_callbacks = {.multiple_common = any_common};

// A large common meeting an ordinary one, in either order, ends an ordinary common.
TEST_F(X86_64Table, LargeAndOrdinaryCommonsMerge) {
  info.callbacks = &common_callbacks;
  std::string large = assemble("large.s", ".comm big,64,8\n");
  make_large_commons(large);
  std::string small = assemble("small.s", ".comm big,8,8\n");
  xof *first = open(large), *second = open(small);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  ASSERT_TRUE(xof_elf_link_add_symbols(first, &info)) << xof_errmsg(xof_get_error());
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, "big", false, false, false);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(elf_link_kind(h), xof_link_hash_common);
  // On its own the large common sits in the first file's special section. The same entry h is
  // examined again after the second file is added.
  EXPECT_STREQ(elf_root(h)->u.c.p->section->name, "LARGE_COMMON");
  ASSERT_TRUE(xof_elf_link_add_symbols(second, &info)) << xof_errmsg(xof_get_error());
  ASSERT_EQ(elf_link_kind(h), xof_link_hash_common);
  asection *sec = elf_root(h)->u.c.p->section;
  EXPECT_STREQ(sec->name, "COMMON");
  // The replacement section is made in the first file, which held the symbol, and not in the file
  // that brought the ordinary common.
  EXPECT_EQ(sec->owner, first);
  EXPECT_EQ(sec->flags, SECT_ALLOCATE);
  // The larger of the two sizes, 64 and 8, is kept, although the section changed kind.
  EXPECT_EQ(elf_root(h)->u.c.size, 64u);
}

TEST_F(X86_64Table, LargeCommonAfterAnOrdinaryOneStaysOrdinary) {
  info.callbacks = &common_callbacks;
  std::string large = assemble("large.s", ".comm big,64,8\n");
  make_large_commons(large);
  xof *first = open(assemble("small.s", ".comm big,8,8\n")), *second = open(large);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  ASSERT_TRUE(xof_elf_link_add_symbols(first, &info)) << xof_errmsg(xof_get_error());
  ASSERT_TRUE(xof_elf_link_add_symbols(second, &info)) << xof_errmsg(xof_get_error());
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, "big", false, false, false);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(elf_link_kind(h), xof_link_hash_common);
  asection *sec = elf_root(h)->u.c.p->section;
  EXPECT_STREQ(sec->name, "COMMON");
  EXPECT_EQ(elf64_x86_64_common_section_index(sec), SHN_COMMON);
  // The size still grows from 8 to 64, so the second definition is merged and not dropped; just
  // its large kind is lost.
  EXPECT_EQ(elf_root(h)->u.c.size, 64u);
}

} // namespace
