// Writing i386 Linux a.out objects through the library: the layout of each
// magic number, the symbol entries made from canonical symbols, relocation
// entries, and the sections a.out cannot hold.
#include <cstdint>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xof/format.h"
#include "xof/libaout.h"
#include "xof/syms.h"
#include "xof/xof-queries.h"
#include "xof_test_support.h"

namespace {

// A file that cannot be opened gives an empty string rather than an error, so callers check the
// size before they read fields.
std::string slurp(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds the value from the highest byte down: 07 01 64 00 gives 0x640107. The cast to unsigned
// char stops bytes above 0x7f from being sign-extended into the upper bits, and at() throws if a
// field runs past the end.
uint32_t le32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--)
    v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
  return v;
}

class AoutWrite : public xoftest::WithTestTarget {
protected:
  // The file's name must outlive the file.
  std::deque<std::string> names;

  // Returns null as soon as one step fails; the short-circuit order sets the format before the
  // architecture and the flags. A deque keeps its strings in place as more are added, so name
  // pointers handed out earlier stay valid.
  xof *create(const std::string &leaf, flagword flags) {
    names.push_back(path(leaf));
    xof *out = xof_openw(names.back().c_str(), "a.out-i386-linux");
    if (out == nullptr || !xof_set_format(out, xof_object) ||
        !out->xvec->_xof_set_arch_mach(out, xof_arch_i386, 0) || !xof_set_file_flags(out, flags))
      return nullptr;
    return out;
  }

  // Null stands for a failed creation or a failed size. The size is set here, before contents are
  // written, because the layout derives addresses and file positions from the section sizes.
  static asection *section(xof *out, const char *name, xof_size_type size, flagword flags) {
    asection *s = xof_make_section_with_flags(out, name, flags);
    if (s != nullptr && !xof_set_section_size(out, s, size))
      return nullptr;
    return s;
  }

  static constexpr flagword code = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT |
                                   SECT_HOLDS_CODE | SECT_NOT_WRITABLE;
  static constexpr flagword data = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT |
                                   SECT_HOLDS_DATA;
};

// The fields up to bss are inputs to the layout; those from magic on are what the header and the
// sections must hold afterwards.
struct layout_case {
  const char *what;
  flagword flags;
  bool qmagic;
  xof_vma text_vma; // all ones: left to the layout
  xof_size_type text, data, bss;
  uint32_t magic, a_text, a_data, a_bss;
  xof_vma data_vma, bss_vma;
  file_ptr text_pos, data_pos;
};

// googletest prints a failing parameter through this operator, so a failure shows the case's name
// instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const layout_case &c) { return os << c.what; }

constexpr xof_vma unset = ~xof_vma(0);

class AoutLayout : public AoutWrite, public testing::WithParamInterface<layout_case> {};

TEST_P(AoutLayout, SizesAddressesAndMagic) {
  const layout_case &c = GetParam();
  xof *out = create("layout.out", c.flags);
  ASSERT_NE(out, nullptr);
  // The subformat has to be chosen before the first contents are written, since the layout checked
  // below is in place by then.
  if (c.qmagic)
    aout_data(out)->subformat = q_magic_format;
  asection *t = section(out, ".text", c.text, code);
  asection *d = section(out, ".data", c.data, data);
  asection *b = section(out, ".bss", c.bss, SECT_ALLOCATE);
  ASSERT_TRUE(t != nullptr && d != nullptr && b != nullptr);
  // An address counts as chosen by the user when user_set_vma is set along with it; otherwise
  // .text is left for the layout to place.
  if (c.text_vma != unset) {
    t->vma = c.text_vma;
    t->user_set_vma = 1;
  }
  std::string bytes(c.text, '\x90');
  // This one write is enough to settle the layout: the .data and .bss addresses are checked right
  // after it, although nothing is written to .data. The checks must come before xof_close, which
  // ends the life of the sections.
  ASSERT_TRUE(xof_set_section_contents(out, t, bytes.data(), 0, bytes.size()));
  EXPECT_EQ(d->vma, c.data_vma);
  EXPECT_EQ(b->vma, c.bss_vma);
  EXPECT_EQ(t->filepos, c.text_pos);
  EXPECT_EQ(d->filepos, c.data_pos);
  ASSERT_TRUE(xof_close(out));

  std::string file = slurp(path("layout.out"));
  ASSERT_GE(file.size(), 32u);
  EXPECT_EQ(le32(file, 0), 0x640000 | c.magic);
  // The header sizes may differ from the section sizes because padding counts. In the first ZMAGIC
  // case, 0x1020 + 8160 is 0x3000, the data address. For QMAGIC, 0x1fe0 bytes plus the 32-byte
  // header make 0x2000.
  EXPECT_EQ(le32(file, 4), c.a_text);
  EXPECT_EQ(le32(file, 8), c.a_data);
  // A bss that fits in the padding of the data page leaves a_bss at 0: 5 data bytes are aligned to
  // 8, and 10 more end at 18, well inside the 0x1000 bytes of a_data.
  EXPECT_EQ(le32(file, 12), c.a_bss);
}

INSTANTIATE_TEST_SUITE_P(
    Magics, AoutLayout,
    testing::Values(
        // Neither flag: data right after the text.
        layout_case{"OMAGIC", 0, false, unset, 8, 4, 16, 0x107, 8, 4, 16, 8, 12, 32, 40},
        // Read-only text: data on the next segment, grown to the bss alignment
        // (8 bytes on i386); the bss starts where the data ended.
        layout_case{"NMAGIC", OBJ_READONLY_TEXT, false, unset, 8, 3, 16, 0x108, 8, 8, 16, 0x1000,
                    0x1003, 32, 40},
        // 100 bytes at 0x1020: padded from page start and to the page end.
        layout_case{"ZMAGIC", OBJ_DEMAND_PAGED | OBJ_READONLY_TEXT, false, 0x1020, 100, 0, 0, 0x10b,
                    8160, 0, 0, 0x3000, 0x3000, 1024, 1024 + 8160},
        // The header counted in the text, which ends on the page.
        layout_case{"QMAGIC", OBJ_DEMAND_PAGED | OBJ_READONLY_TEXT, true, 0x1020, 0x1fe0, 4, 0,
                    0xcc, 0x2000, 0x1000, 0, 0x3000, 0x3008, 32, 0x2000},
        // The bss fits in the data page's padding.
        layout_case{"ZMAGIC, bss in the data page", OBJ_DEMAND_PAGED | OBJ_READONLY_TEXT, false,
                    unset, 8, 5, 10, 0x10b, 0x1000, 0x1000, 0, 0x1000, 0x1008, 1024,
                    1024 + 0x1000}));

// Canonical symbols become entries of the kind their section and flags say,
// and relocations refer to them or to their section.
TEST_F(AoutWrite, SymbolsAndRelocations) {
  xof *out = create("syms.o", OBJ_HAS_RELOCS);
  ASSERT_NE(out, nullptr);
  asection *t = section(out, ".text", 8, code | SECT_HAS_RELOCS);
  asection *d = section(out, ".data", 4, data);
  ASSERT_TRUE(t != nullptr && d != nullptr);
  // The order matters: the relocations refer to entries 0 and 4 by index, and the read-back checks
  // look at entries 0 and 6.
  const struct {
    const char *name;
    asection *section;
    xof_vma value;
    flagword flags;
  } made[] = {
      {"_g", t, 4, SYM_GLOBAL},
      {"_l", d, 0, SYM_LOCAL},
      {"_wa", xof_abs_section_ptr, 0x50, SYM_WEAK},
      {"_wu", xof_und_section_ptr, 0, SYM_WEAK},
      {"_u", xof_und_section_ptr, 0, 0},
      {"_c", xof_com_section_ptr, 16, SYM_GLOBAL},
      {"_wd", d, 2, SYM_WEAK},
  };
  constexpr unsigned n = sizeof made / sizeof made[0];
  // The extra slot stays null and ends the list.
  std::vector<asymbol *> syms(n + 1);
  for (unsigned i = 0; i < n; i++) {
    syms[i] = out->xvec->_xof_make_empty_symbol(out);
    ASSERT_NE(syms[i], nullptr);
    syms[i]->name = made[i].name;
    syms[i]->section = made[i].section;
    syms[i]->value = made[i].value;
    syms[i]->flags = made[i].flags;
  }
  ASSERT_TRUE(xof_set_symtab(out, syms.data(), n));

  // call _u at 1 (pc-relative), and the address of _g at 4.
  reloc_howto_type *pc32 = out->xvec->reloc_type_lookup(out, XOF_RELOC_32_PCREL);
  reloc_howto_type *abs32 = out->xvec->reloc_type_lookup(out, XOF_RELOC_32);
  ASSERT_TRUE(pc32 != nullptr && abs32 != nullptr);
  arelent rel[2] = {};
  rel[0].address = 1;
  // Relocations point at slots of the syms vector, not at the symbols, so the vector must not be
  // resized before the file is closed.
  rel[0].sym_ptr_ptr = &syms[4];
  rel[0].howto = pc32;
  rel[1].address = 4;
  rel[1].sym_ptr_ptr = &syms[0];
  rel[1].howto = abs32;
  arelent *relp[3] = {&rel[0], &rel[1], nullptr};
  xof_set_reloc(out, t, relp, 2);
  ASSERT_TRUE(xof_set_section_contents(out, t, "\xe8\0\0\0\0\0\0\0", 0, 8));
  ASSERT_TRUE(xof_set_section_contents(out, d, "\1\2\3\4", 0, 4));
  ASSERT_TRUE(xof_close(out));

  std::string file = slurp(path("syms.o"));
  // The parts are the header, 8 text and 4 data bytes, two 8-byte relocations, n 12-byte symbols
  // and the length word of the string table.
  ASSERT_GE(file.size(), 32u + 12 + 16 + 12 * n + 4);
  EXPECT_EQ(le32(file, 0), 0x640107u);
  EXPECT_EQ(le32(file, 16), 12 * n);
  EXPECT_EQ(le32(file, 24), 16u); // a_trsize
  EXPECT_EQ(le32(file, 28), 0u);
  // Values are addresses, not section offsets: .data follows 8 bytes of text, so _l at offset 0
  // becomes 8 and _wd at offset 2 becomes 10. A common symbol is written as an undefined external
  // whose value is its size, here 16.
  const struct {
    uint8_t type;
    uint32_t value;
    const char *name;
  } want[n] = {{0x05, 4, "_g"},   {0x06, 8, "_l"},  {0x0e, 0x50, "_wa"}, {0x0d, 0, "_wu"},
               {0x01, 0, "_u"},   {0x01, 16, "_c"}, {0x10, 10, "_wd"}};
  size_t symoff = 32 + 12 + 16, stroff = symoff + 12 * n;
  for (unsigned i = 0; i < n; i++) {
    size_t e = symoff + 12 * i;
    EXPECT_EQ(static_cast<uint8_t>(file[e + 4]), want[i].type) << want[i].name;
    EXPECT_EQ(le32(file, e + 8), want[i].value) << want[i].name;
    // String offsets count from the start of the table, including its length word.
    EXPECT_STREQ(file.c_str() + stroff + le32(file, e), want[i].name);
  }
  // The call: extern, symbol 4, pc-relative, 4 bytes. The address: the text
  // section's kind 4, not extern.
  size_t reloff = 32 + 12;
  EXPECT_EQ(le32(file, reloff), 1u);
  // The low 24 bits hold the index and the top byte the flags: pc-relative 1, length code 2
  // shifted to 4, and extern 8 add up to 0x0d. The second entry keeps just the length, 4.
  EXPECT_EQ(le32(file, reloff + 4), 0x0d000004u);
  EXPECT_EQ(le32(file, reloff + 8), 4u);
  EXPECT_EQ(le32(file, reloff + 12), 0x04000004u);

  // Read back by the library.
  xof *in = xof_openr(path("syms.o").c_str(), "a.out-i386-linux");
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(xof_check_format(in, xof_object));
  std::vector<asymbol *> back(n + 1);
  // The returned count leaves out the terminating null, which is why the buffer has n + 1 slots.
  ASSERT_EQ(in->xvec->_xof_canonicalize_symtab(in, back.data()), static_cast<long>(n));
  for (unsigned i = 0; i < n; i++)
    EXPECT_STREQ(back[i]->name, made[i].name);
  EXPECT_EQ(back[0]->section, xof_get_section_by_name(in, ".text"));
  EXPECT_NE(back[6]->flags & SYM_WEAK, 0u);
  xof_close(in);
}

// A section that is neither text, data nor bss must fail with an error when its contents are
// written, not be dropped silently.
TEST_F(AoutWrite, SectionsOutsideTextDataAndBssAreRefused) {
  struct {
    const char *what;
    flagword file_flags;
    flagword flags;
    xof_vma vma;
  } cases[] = {
      // Demand paged, the text grows to reach the data: nothing lies between.
      {"read-only, demand paged", OBJ_DEMAND_PAGED, code, 0x1800},
      {"writable, demand paged", OBJ_DEMAND_PAGED, data, 0x1800},
      {"read-only, OMAGIC", 0, code, 0x1800},
  };
  for (const auto &c : cases) {
    xof *out = create("other.out", c.file_flags);
    ASSERT_NE(out, nullptr) << c.what;
    asection *t = section(out, ".text", 0x800, code);
    asection *d = section(out, ".data", 4, data);
    asection *r = section(out, ".rodata", 4, c.flags);
    ASSERT_TRUE(t != nullptr && d != nullptr && r != nullptr) << c.what;
    // The text covers 0x1000 to 0x1800, so .rodata at 0x1800 starts exactly at its end, well below
    // the data at 0x4000.
    t->vma = 0x1000;
    t->user_set_vma = 1;
    d->vma = 0x4000;
    d->user_set_vma = 1;
    r->vma = c.vma;
    // Clearing the error first makes sure the code checked below comes from this write.
    xof_set_error(xof_error_no_error);
    EXPECT_FALSE(xof_set_section_contents(out, r, "abcd", 0, 4)) << c.what;
    EXPECT_EQ(xof_get_error(), xof_error_nonrepresentable_section) << c.what;
    xof_close(out);
  }
  xof *out = create("bss.out", 0);
  ASSERT_NE(out, nullptr);
  // Without SECT_CONTENTS_PRESENT the write is refused with a different error, even though .bss is
  // a section a.out can hold.
  asection *b = section(out, ".bss", 4, SECT_ALLOCATE);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(xof_set_section_contents(out, b, "abcd", 0, 4));
  EXPECT_EQ(xof_get_error(), xof_error_no_contents);
  xof_close(out);
}

} // namespace
