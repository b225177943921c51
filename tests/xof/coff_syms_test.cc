// Reading the COFF symbol table of PE inputs: names from the inline field,
// the string table and file aux entries; storage classes; the string table's
// edge cases; the symbol printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "coff_files.h"

namespace {

using namespace cofffiles;

// llvm-readobj --symbols of this object lists 14 symbol entries.
const char *const classes_source = R"(
        .file "a_rather_long_file_name.c"
        .text
        .globl main
        .def main; .scl 2; .type 32; .endef
main:   call ext
        movq $abcdefgh, %rax
        .quad abcdefghi
        .weak wk
        .quad wk
        ret
        .data
        .long 0
loc:    .long 1
        .comm cbuf, 24, 3
        .section .text.dup,"xr",discard,dup
        .globl dup
dup:    ret
)";

// Adds nothing to CoffFiles; it gives the symbol tests their own suite and CoffStringTable a base.
class CoffSyms : public CoffFiles {};

struct symbol_case {
  const char *name;
  const char *section;
  // An offset in the section, or the size for a common symbol, such as 24 for cbuf.
  xof_vma value;
  flagword flags;
};

TEST_F(CoffSyms, SymbolsTakeFlagsSectionAndValueFromTheirClass) {
  xof *abfd = open_object(coff("classes.s", classes_source), "pei-x86-64");
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  std::vector<asymbol *> syms = symbols(abfd);
  EXPECT_EQ(abfd->symcount, 14u);
  const symbol_case cases[] = {
      {".text", ".text", 0, SYM_LOCAL},
      {"main", ".text", 0, SYM_GLOBAL | SYM_EMIT_IN_PLACE | SYM_FUNC_TYPE},
      {"ext", "*UND*", 0, 0},
      {"loc", ".data", 4, SYM_LOCAL},
      // Eight characters fill the inline field with no terminator.
      {"abcdefgh", "*UND*", 0, 0},
      {"abcdefghi", "*UND*", 0, 0},
      {"cbuf", "*COM*", 24, 0},
      {"wk", "*UND*", 0, SYM_WEAK},
      {"dup", ".text.dup", 0, SYM_GLOBAL},
      // The name of a file symbol is its first aux entry's text.
      {"a_rather_long_file", "*ABS*", 0, SYM_DEBUG_ENTRY},
  };
  for (const symbol_case &c : cases) {
    // The name in .file has 25 characters and so takes two 18-byte aux entries; the symbol is
    // looked up by the first 18, a_rather_long_file.
    asymbol *s = find(syms, c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_STREQ(s->section->name, c.section) << c.name;
    EXPECT_EQ(s->value, c.value) << c.name;
    // main carries the function flag because its .def block gives type 32; dup is global as well
    // but has no such type.
    EXPECT_EQ(s->flags, c.flags) << c.name;
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(CoffSyms, I386SymbolsReadTheSameWay) {
  xof *abfd = open_object(
      coff("i386.s", "  .globl _f\n_f: ret\n  .data\nx: .long _f\n", "i686-pc-win32"), "pei-i386");
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  std::vector<asymbol *> syms = symbols(abfd);
  asymbol *f = find(syms, "_f");
  ASSERT_NE(f, nullptr);
  // Global and nothing more: the source gives _f no function type.
  EXPECT_EQ(f->flags, static_cast<flagword>(SYM_GLOBAL));
  EXPECT_STREQ(f->section->name, ".text");
}

// The string table's size word, patched in a wrapped object with a long name.
struct strtab_case {
  const char *what;
  int size_word;    // -1: the file ends after the symbols
  const char *name; // the long name as read; null when the symbols cannot be read
  // The text after the file name; null when nothing may be reported.
  const char *message;
};

class CoffStringTable : public CoffSyms, public testing::WithParamInterface<strtab_case> {};

TEST_P(CoffStringTable, SizeWordDecides) {
  const strtab_case &c = GetParam();
  const std::string &file = coff("strtab.s", "  .globl a_long_name\na_long_name: ret\n");
  bytes pe = read_file(file);
  // The string table starts right after the 18-byte symbol entries, and its size word comes first.
  size_t at = symptr(pe) + 18 * nsyms(pe);
  if (c.size_word < 0)
    pe.resize(at);
  else
    put32(pe, at, static_cast<uint32_t>(c.size_word));
  write_file(file, pe);
  xof *abfd = open_object(file, "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  // One unreadable name fails the whole read, so no symbols come back at all.
  if (c.name == nullptr) {
    EXPECT_TRUE(syms.empty()) << c.what;
    EXPECT_EQ(xof_get_error(), xof_error_bad_value) << c.what;
  } else {
    EXPECT_NE(find(syms, c.name), nullptr) << c.what;
  }
  EXPECT_EQ(messages(), c.message == nullptr ? "" : file + c.message) << c.what;
}

// a_long_name starts at offset 4, after the size word, which the size includes. Its 11 characters
// and a zero make 4 + 12 = 16 bytes; a size of 8 leaves 8 - 4 = 4 characters, a_lo. Sizes 3 and 0
// are less than the size word itself.
INSTANTIATE_TEST_SUITE_P(Cases, CoffStringTable,
                         testing::Values(
                             // Without a table the long name's offset lies outside the empty one.
                             strtab_case{"missing", -1, nullptr,
                                         ": symbol name offset 4 lies outside the string table\n"},
                             strtab_case{"size 3", 3, nullptr, ": bad string table size 3\n"},
                             strtab_case{"size 0", 0, nullptr, ": bad string table size 0\n"},
                             // A name cut by the end of the table ends there.
                             strtab_case{"cut", 8, "a_lo", nullptr},
                             strtab_case{"whole", 16, "a_long_name", nullptr}));

TEST_F(CoffSyms, AFileEndingAfterItsSymbolsHasAnEmptyStringTable) {
  const std::string &file = coff("short.s", "  .globl f\nf: ret\n");
  bytes pe = read_file(file);
  // The same cut as in the "missing" case, but f fits the inline field, so no name needs the
  // table.
  pe.resize(symptr(pe) + 18 * nsyms(pe));
  write_file(file, pe);
  xof *abfd = open_object(file, "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  EXPECT_NE(find(syms, "f"), nullptr);
  EXPECT_EQ(messages(), "");
}

TEST_F(CoffSyms, AuxEntriesClaimedPastTheTableAreNotPrinted) {
  // The last symbol entry is the file symbol with its two aux entries.
  const std::string &file = coff("aux.s", "  .file \"a_rather_long_file_name.c\"\n  ret\n");
  bytes pe = read_file(file);
  // The file symbol is third from the end, ahead of its two aux entries, and byte 17 of an entry
  // is its aux count. A count of 4 claims two entries past the table.
  pe[symptr(pe) + 18 * (nsyms(pe) - 3) + 17] = 4;
  write_file(file, pe);
  xof *abfd = open_object(file, "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  asymbol *f = find(syms, "a_rather_long_file");
  ASSERT_NE(f, nullptr);
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  abfd->xvec->_xof_print_symbol(abfd, out, f, xof_print_symbol_all);
  fclose(out);
  std::string text(buf, len);
  free(buf);
  // After the symbol's own line there is one File line for each of the two aux entries that exist.
  EXPECT_EQ(text.substr(text.find('\n')), "\nFile \nFile ");
}

TEST_F(CoffSyms, AFileWithoutASymbolTableHasNoSymbols) {
  const std::string &file = coff("none.s", "  ret\n");
  bytes pe = read_file(file);
  // The two header fields cleared here are the symbol table's offset and its entry count.
  put32(pe, pe_prefix + 8, 0);
  put32(pe, pe_prefix + 12, 0);
  write_file(file, pe);
  xof *abfd = open_object(file, "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  // Room for the null pointer that ends the list, even with no symbols.
  EXPECT_EQ(abfd->xvec->_xof_get_symtab_upper_bound(abfd), static_cast<long>(sizeof(asymbol *)));
  // The slot starts non-null so the test can tell that the terminator was written; the pointer is
  // not followed.
  std::vector<asymbol *> syms(1, reinterpret_cast<asymbol *>(1));
  EXPECT_EQ(abfd->xvec->_xof_canonicalize_symtab(abfd, syms.data()), 0);
  EXPECT_EQ(syms[0], nullptr);
}

TEST_F(CoffSyms, TheComdatRecordNamesTheSectionsSymbol) {
  xof *abfd = open_object(coff("comdat.s", classes_source), "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  asection *dup = xof_get_section_by_name(abfd, ".text.dup");
  ASSERT_NE(dup, nullptr);
  // The record gives the name of the symbol dup, not that of the section .text.dup. A section that
  // is not a comdat, such as .text, gives null.
  coff_comdat_info *info = xof_coff_get_comdat_section(abfd, dup);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "dup");
  EXPECT_EQ(xof_coff_get_comdat_section(abfd, xof_get_section_by_name(abfd, ".text")), nullptr);
}

TEST_F(CoffSyms, PrintsANativeSymbolWithItsAuxEntries) {
  xof *abfd = open_object(coff("print.s", "  .globl main\nmain: ret\n"), "pei-x86-64");
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  asymbol *text = find(syms, ".text");
  asymbol *main_sym = find(syms, "main");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(main_sym, nullptr);
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  // Both print styles go into one stream with a bar between them: the first gives the full entry,
  // the second a short form.
  abfd->xvec->_xof_print_symbol(abfd, out, text, xof_print_symbol_all);
  fprintf(out, "|");
  abfd->xvec->_xof_print_symbol(abfd, out, main_sym, xof_print_symbol_more);
  fclose(out);
  std::string text_out(buf, len);
  free(buf);
  // scnlen 0x1 is the one byte of ret. The checksum is taken over the section's contents, so a
  // change to the source can change both.
  EXPECT_EQ(text_out, "[  0](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) "
                      "0x0000000000000000 .text\n"
                      "AUX scnlen 0x1 nreloc 0 nlnno 0 checksum 0x26d930a "
                      "assoc 1 comdat 0|coff n  ");
}

} // namespace
