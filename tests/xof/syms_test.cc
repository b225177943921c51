/*
 * Checks what is worked out from a symbol: its class letter, its reported value, its printed form
 * and whether it counts as a local label. The first tests need no object and build sections and
 * symbols on the stack. The rest use a fixture that opens a small raw-binary file, because
 * printing and label rules depend on the object's architecture or target. They also cover making
 * empty symbols, setting the symbol table and reading minisymbols.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "xof/format.h"
#include "xof/syms.h"
#include "xof/targets.h"

namespace {

// Fields not given here are zero, the address included. The name is kept as a pointer, so it has
// to outlive the section; the callers pass literals or null.
asection make_section(const char *name, flagword flags) {
  asection sec{};
  sec.name = name;
  sec.flags = flags;
  return sec;
}

struct symclass_case {
  const char *what;
  const char *section; // null: the symbol has no section
  flagword section_flags;
  flagword symbol_flags;
  char expected;
};

constexpr flagword DATA = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA;
constexpr flagword CODE = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_CODE;

// A common section gives C even for a weak symbol. Otherwise weak, indirect-function and unique
// symbols have letters of their own, whatever the section: W and not T for a weak function in
// .text. After that the section's name is tried before its flags, so .bss.x gives b although it is
// flagged as loaded data. Letters taken from code, data and bss sections are upper case for global
// symbols and lower case for local ones.
const symclass_case symclass_cases[] = {
    {"global in .text.startup", ".text.startup", CODE, SYM_GLOBAL, 'T'},
    {"local in .rodata.str1.1", ".rodata.str1.1", DATA, SYM_LOCAL, 'r'},
    {"global read-only data, unknown name", ".mydata", DATA | SECT_NOT_WRITABLE, SYM_GLOBAL, 'R'},
    {"global small data, unknown name", ".mysdata", DATA | SECT_SHORT_DATA, SYM_GLOBAL, 'G'},
    {"local writable data, unknown name", ".mydata", DATA, SYM_LOCAL, 'd'},
    {"global without contents", ".mybss", SECT_ALLOCATE, SYM_GLOBAL, 'B'},
    {"local small without contents", ".mysbss", SECT_ALLOCATE | SECT_SHORT_DATA, SYM_LOCAL, 's'},
    {"debugging section by flags", ".mydebug", SECT_CONTENTS_PRESENT | SECT_DEBUG_INFO, SYM_LOCAL,
     'N'},
    {"debugging section by name", ".debug_info", SECT_CONTENTS_PRESENT, SYM_LOCAL, 'N'},
    {"read-only, neither code nor data", ".mynote", SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE,
     SYM_LOCAL, 'n'},
    {"no rule applies", ".other", SECT_CONTENTS_PRESENT, SYM_GLOBAL, '?'},
    {"name beats flags", ".bss.x", DATA, SYM_LOCAL, 'b'},
    {"PE import data", ".idata$4", DATA, SYM_GLOBAL, 'I'},
    {"weak defined function", ".text", CODE, SYM_WEAK | SYM_FUNC_TYPE, 'W'},
    {"weak defined object", ".data", DATA, SYM_WEAK | SYM_DATA_OBJECT, 'V'},
    {"indirect function", ".text", CODE, SYM_GLOBAL | SYM_IFUNC_TYPE, 'i'},
    {"unique global", ".data", DATA, SYM_GLOBAL | SYM_UNIQUE_BINDING, 'u'},
    {"unbound", ".text", CODE, 0, '?'},
    {"local without a section", nullptr, 0, SYM_LOCAL, '?'},
    {"common, also weak", "COMMON", SECT_HOLDS_COMMONS, SYM_GLOBAL | SYM_WEAK, 'C'},
};

class SymbolClass : public ::testing::TestWithParam<symclass_case> {};

TEST_P(SymbolClass, DecodesTheLetter) {
  const symclass_case &c = GetParam();
  asection sec = make_section(c.section, c.section_flags);
  asymbol sym{};
  sym.name = "s";
  sym.flags = c.symbol_flags;
  // A null name in the table stands for a symbol without a section, which must give ? and not be
  // followed.
  sym.section = c.section != nullptr ? &sec : nullptr;
  EXPECT_EQ(xof_decode_symclass(&sym), c.expected) << c.what;
}

// Tests are named by index, because the descriptions contain spaces and punctuation that
// googletest does not allow in a name.
INSTANTIATE_TEST_SUITE_P(Table, SymbolClass, ::testing::ValuesIn(symclass_cases),
                         [](const auto &info) { return std::to_string(info.index); });

struct standard_case {
  asection *section;
  flagword symbol_flags;
  char expected;
};

TEST(SymbolClassStandard, StandardSectionsHaveTheirOwnLetters) {
  // For undefined symbols the case of the letter does not show the binding: plain ones give U,
  // weak ones w, or v for a data object. Absolute symbols do follow it, with A for global and a
  // for local.
  const standard_case cases[] = {
      {xof_und_section_ptr, SYM_NO_FLAGS, 'U'},
      {xof_und_section_ptr, SYM_WEAK, 'w'},
      {xof_und_section_ptr, SYM_WEAK | SYM_DATA_OBJECT, 'v'},
      {xof_ind_section_ptr, SYM_GLOBAL, 'I'},
      {xof_abs_section_ptr, SYM_GLOBAL, 'A'},
      {xof_abs_section_ptr, SYM_LOCAL, 'a'},
      {xof_com_section_ptr, SYM_GLOBAL, 'C'},
  };
  for (const standard_case &c : cases) {
    asymbol sym{};
    sym.flags = c.symbol_flags;
    sym.section = c.section;
    EXPECT_EQ(xof_decode_symclass(&sym), c.expected) << c.section->name;
  }
}

TEST(SymbolInfo, UndefinedSymbolsReportValueZero) {
  asymbol sym{};
  sym.name = "u";
  // Not zero, so the 0 reported below shows that the value of an undefined symbol is ignored. In
  // .data the same 5 is added to the section's address and gives 0x1005.
  sym.value = 5;
  sym.section = xof_und_section_ptr;
  symbol_info info;
  xof_symbol_info(&sym, &info);
  EXPECT_EQ(info.type, 'U');
  EXPECT_EQ(info.value, 0u);
  EXPECT_STREQ(info.name, "u");

  asection data = make_section(".data", DATA);
  data.vma = 0x1000;
  sym.section = &data;
  sym.flags = SYM_GLOBAL;
  xof_symbol_info(&sym, &info);
  EXPECT_EQ(info.type, 'D');
  EXPECT_EQ(info.value, 0x1005u);
}

TEST(IndexEntries, SortByUnsignedAddress) {
  indexentry low{}, high{};
  low.val = 1;
  // The largest address. Compared as a signed number it would be -1 and sort before 1.
  high.val = ~static_cast<xof_vma>(0);
  EXPECT_EQ(cmpindexentry(&low, &high), -1);
  EXPECT_EQ(cmpindexentry(&high, &low), 1);
  EXPECT_EQ(cmpindexentry(&low, &low), 0);
}

// Symbol operations that need an object: a raw-binary input.
class SymbolsOfAnObject : public ::testing::Test {
protected:
  void SetUp() override {
    // The result is not checked, since the directory may be there from an earlier test.
    mkdir(KN_TEST_TMPDIR, 0755);
    path_ = std::string(KN_TEST_TMPDIR) + "/syms.bin";
    FILE *f = fopen(path_.c_str(), "wb");
    fputs("data", f);
    fclose(f);
    // The target is named because four bytes of plain text have no mark to recognise a format by.
    abfd_ = xof_openr(path_.c_str(), "binary");
    ASSERT_NE(abfd_, nullptr);
  }
  void TearDown() override { xof_close(abfd_); }

  std::string printed(asymbol *sym) {
    char *text = nullptr;
    size_t size = 0;
    // The text and size are settled once the stream is closed, so they are read after fclose. The
    // buffer then belongs to the caller, who frees it.
    FILE *stream = open_memstream(&text, &size);
    xof_print_symbol_vandf(abfd_, stream, sym);
    fclose(stream);
    std::string result(text, size);
    free(text);
    return result;
  }

  std::string path_;
  xof *abfd_ = nullptr;
};

TEST_F(SymbolsOfAnObject, PrintingShowsTheValueAndSevenColumns) {
  // The architecture sets the width of the address: 16 digits here, 8 after the change to
  // MACH_I386 below.
  ASSERT_TRUE(xof_default_set_arch_mach(abfd_, xof_arch_i386, MACH_X86_64));
  asection text = make_section(".text", CODE);
  text.vma = 0x400000;
  asymbol sym{};
  sym.value = 0x10;
  sym.flags = SYM_GLOBAL | SYM_FUNC_TYPE;
  sym.section = &text;
  EXPECT_EQ(printed(&sym), "0000000000400010 g     F");

  // Fills the seven columns at once. Local and global together show as an exclamation mark, which
  // is how a contradictory binding becomes visible.
  sym.flags = SYM_LOCAL | SYM_GLOBAL | SYM_WEAK | SYM_SET_ELEMENT | SYM_LINK_WARNING |
              SYM_ALIAS_LINK | SYM_DEBUG_ENTRY | SYM_FILE_NAME;
  EXPECT_EQ(printed(&sym), "0000000000400010 !wCWIdf");
  // Some columns are shared: i takes the place of I, D that of d, and O that of F or f. Columns
  // without a flag stay blank, so the width does not change.
  sym.flags = SYM_UNIQUE_BINDING | SYM_IFUNC_TYPE | SYM_FROM_DYNSYM | SYM_DATA_OBJECT;
  EXPECT_EQ(printed(&sym), "0000000000400010 u   iDO");

  ASSERT_TRUE(xof_default_set_arch_mach(abfd_, xof_arch_i386, MACH_I386));
  sym.section = nullptr;
  sym.flags = SYM_LOCAL;
  // Needs more than 32 bits. With 8 digits the leading 1 is dropped, and without a section the
  // value is printed as it is.
  sym.value = 0x123456789;
  EXPECT_EQ(printed(&sym), "23456789 l      ");
}

TEST_F(SymbolsOfAnObject, LocalLabelsFollowTheTargetsRule) {
  asymbol sym{};
  sym.name = ".L12";
  EXPECT_TRUE(xof_is_local_label(abfd_, &sym));
  sym.name = "L12";
  EXPECT_FALSE(xof_is_local_label(abfd_, &sym));
  // A local name again, so that the flag alone is the reason for the refusals that follow.
  sym.name = ".L12";
  for (flagword flags : {SYM_GLOBAL, SYM_WEAK, SYM_NAMES_SECTION, SYM_FILE_NAME}) {
    sym.flags = flags;
    EXPECT_FALSE(xof_is_local_label(abfd_, &sym)) << flags;
  }
  sym.flags = 0;
  // A symbol without a name is not a local label; the name must be checked before its first
  // characters are read.
  sym.name = nullptr;
  EXPECT_FALSE(xof_is_local_label(abfd_, &sym));
}

TEST_F(SymbolsOfAnObject, EmptySymbolsBelongToTheObject) {
  // The symbol comes with its owner filled in and the rest empty, so the caller has to set name,
  // section and flags before using it.
  asymbol *sym = _xof_generic_make_empty_symbol(abfd_);
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(sym->the_xof, abfd_);
  EXPECT_EQ(sym->name, nullptr);
  EXPECT_EQ(sym->flags, 0u);
}

TEST_F(SymbolsOfAnObject, TheSymbolTableIsSetOnlyOnObjectsBeingWritten) {
  asymbol *table[1] = {nullptr};
  EXPECT_FALSE(xof_set_symtab(abfd_, table, 0));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);

  std::string out = std::string(KN_TEST_TMPDIR) + "/syms-out.bin";
  xof *obfd = xof_openw(out.c_str(), "binary");
  ASSERT_NE(obfd, nullptr);
  // Being open for writing is not enough: the format has to be set first, and then the same object
  // accepts a table.
  EXPECT_FALSE(xof_set_symtab(obfd, table, 0));
  ASSERT_TRUE(xof_set_format(obfd, xof_object));
  EXPECT_TRUE(xof_set_symtab(obfd, table, 1));
  // The object stores the caller's pointer and makes no copy, so the array has to stay in place
  // until the object is closed.
  EXPECT_EQ(obfd->outsymbols, table);
  EXPECT_EQ(obfd->symcount, 1u);
  EXPECT_TRUE(xof_close(obfd));
}

TEST_F(SymbolsOfAnObject, MinisymbolsFailWhenTheTargetHasNoSymbols) {
  // Starts as null and must still be null after the failure, so the caller has nothing to free.
  void *minisyms = nullptr;
  unsigned int size = 0;
  // Raw binary has no dynamic symbols.
  EXPECT_EQ(_xof_generic_read_minisymbols(abfd_, true, &minisyms, &size), -1);
  EXPECT_EQ(xof_get_error(), xof_error_no_symbols);
  EXPECT_EQ(minisyms, nullptr);
}

} // namespace
