// Dumps of ELF files: a symbol in each style, and the private headers of a
// shared library (program headers, dynamic section, version definitions).
#include <gtest/gtest.h>
#include <string>

#include "elf_files.h"

namespace {

// The expected texts come from real files made by the assembler and by ld.lld, which must be on
// the path. Tests patch such a file on disk before opening it, or alter the symbol in memory.
class ElfPrint : public elffiles::ElfFiles {
protected:
  // A library named libp.so defining f in version VER_2.
  std::string library() {
    std::string obj = assemble("p.s", "  .globl f\n  .type f,@function\nf: ret\n");
    std::string map = path("p.map");
    // The temporary stream is closed at the end of the statement, so the map is complete when the
    // linker reads it.
    std::ofstream(map) << "VER_2 { global: f; local: *; };\n";
    std::string lib = path("libp.so");
    std::string cmd = "ld.lld -shared -soname libp.so --version-script=" + map + " " + obj +
                      " -o " + lib;
    // A failed link is recorded, but the path is still returned; the caller's check on open() then
    // stops the test.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return lib;
  }

  // Runs PRINT with a scratch stream and answers what it wrote.
  template <typename F> static std::string captured(F print) {
    // The stream has no name and is deleted when closed. If it can't be made, print is not called,
    // and the text returned matches no expected output.
    FILE *f = tmpfile();
    if (f == nullptr)
      return "<no stream>";
    print(f);
    std::string text;
    // C requires a repositioning call between writing a stream and reading it back.
    rewind(f);
    // c is an int, so that byte 0xff is not taken for EOF.
    for (int c; (c = fgetc(f)) != EOF;)
      text += static_cast<char>(c);
    fclose(f);
    return text;
  }

  // Null entries are skipped; the first symbol with the name wins, and null means there is none.
  static asymbol *find(const std::vector<asymbol *> &syms, const std::string &name) {
    for (asymbol *s : syms)
      if (s != nullptr && name == s->name)
        return s;
    return nullptr;
  }

  static std::string print_symbol(xof *abfd, asymbol *sym, xof_print_symbol_type how) {
    return captured([&](FILE *f) { xof_elf_print_symbol(abfd, f, sym, how); });
  }

  // The file offset of the first dynamic entry of FILE with tag TAG.
  long dynamic_entry(const std::string &file, uint64_t tag) {
    section_place dyn = place_of(file, ".dynamic");
    // A 64-bit dynamic entry has an 8-byte tag and an 8-byte value, so the value is at the
    // returned offset + 8. A partial entry at the end is not read, and -1 means the tag was not
    // found.
    for (long off = dyn.offset; off + 16 <= dyn.offset + dyn.size; off += 16)
      if (read64(file, off) == tag)
        return off;
    return -1;
  }
};

TEST_F(ElfPrint, SymbolStyles) {
  std::string obj = assemble("s.s", "  .data\n  .globl d\nd: .quad 1\n  .size d, 8\n");
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  asymbol *d = find(syms, "d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(print_symbol(abfd, d, xof_print_symbol_name), "d");
  char flags[24];
  // The expected digits come from the symbol itself, so the test does not depend on the numbers
  // behind the flag names.
  snprintf(flags, sizeof flags, "%lx", static_cast<unsigned long>(d->flags));
  EXPECT_EQ(print_symbol(abfd, d, xof_print_symbol_more), "elf 0000000000000000 " + std::string(flags));
  std::string all = print_symbol(abfd, d, xof_print_symbol_all);
  // In this style the 16 digits after the section name are the size, 8, and not the value, which
  // is 0.
  EXPECT_NE(all.find(" .data\t0000000000000008 d"), std::string::npos) << all;

  // An st_other value that is no visibility prints as a number.
  reinterpret_cast<elf_symbol_type *>(d)->internal_elf_sym.st_other = 0x10;
  all = print_symbol(abfd, d, xof_print_symbol_all);
  EXPECT_NE(all.find("0000000000000008 0x10 d"), std::string::npos) << all;
  reinterpret_cast<elf_symbol_type *>(d)->internal_elf_sym.st_other = STV_HIDDEN;
  all = print_symbol(abfd, d, xof_print_symbol_all);
  EXPECT_NE(all.find("0000000000000008 .hidden d"), std::string::npos) << all;
}

TEST_F(ElfPrint, SymbolVersions) {
  std::string lib = library();
  xof *abfd = open(lib);
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd, true);
  asymbol *f = find(syms, "f");
  ASSERT_NE(f, nullptr);
  auto *esym = reinterpret_cast<elf_symbol_type *>(f);
  // Number 1 is the library's own base definition, so the first version in the map is 2.
  ASSERT_EQ(esym->version, 2);
  std::string all = print_symbol(abfd, f, xof_print_symbol_all);
  EXPECT_NE(all.find("  VER_2       f"), std::string::npos) << all;
  // The top bit marks the version as hidden, and the low bits still select number 2. Parentheses
  // take the place of two spaces, so the name starts at column 14 in both forms.
  esym->version = 0x8002;
  all = print_symbol(abfd, f, xof_print_symbol_all);
  EXPECT_NE(all.find(" (VER_2)      f"), std::string::npos) << all;
}

TEST_F(ElfPrint, PrivateHeaders) {
  std::string lib = library();
  // The stack segment gets an extra flag bit, and the STRSZ entry a tag that
  // no table names.
  long phoff = static_cast<long>(read64(lib, 32));
  long stack = -1;
  // Looks at no more than 16 headers and stops at the first match. The 8 bytes read hold p_type in
  // the low half and p_flags in the high half, hence the mask.
  for (long i = 0; i < 16 && stack < 0; i++)
    if ((read64(lib, phoff + 56 * i) & 0xffffffff) == PT_GNU_STACK)
      stack = phoff + 56 * i;
  ASSERT_GE(stack, 0);
  // The low bits, 6, print as rw-, and the bit that has no letter follows as the number 80000000.
  patch(lib, stack + 4, 0x80000006u, 4);
  long strsz = dynamic_entry(lib, DT_STRSZ);
  ASSERT_GE(strsz, 0);
  // Only the tag changes. The soname must still print, so finding strings may not depend on this
  // entry.
  patch(lib, strsz, 0x6000000d, 8);

  xof *abfd = open(lib);
  ASSERT_NE(abfd, nullptr);
  std::string text;
  text = captured([&](FILE *f) { EXPECT_TRUE(_xof_elf_print_private_xof_data(abfd, f)); });
  EXPECT_EQ(text.find("\nProgram Header:\n"), 0u) << text;
  EXPECT_NE(text.find("    LOAD off    0x0000000000000000 vaddr 0x0000000000000000"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" flags r-x\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   STACK off"), std::string::npos) << text;
  EXPECT_NE(text.find(" flags rw- 80000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nDynamic Section:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  SONAME               libp.so\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  0x6000000d           0x"), std::string::npos) << text;
  // The base definition has number 1 and flag 0x01; VER_2 follows with number 2 and no flags.
  EXPECT_NE(text.find("\nVersion definitions:\n1 0x01 0x"), std::string::npos) << text;
  EXPECT_NE(text.find(" libp.so\n2 0x00 0x"), std::string::npos) << text;
  EXPECT_NE(text.find(" VER_2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Version References"), std::string::npos) << text;
}

TEST_F(ElfPrint, UnreadableDynamicStringIsAFailure) {
  std::string lib = library();
  long soname = dynamic_entry(lib, DT_SONAME);
  ASSERT_GE(soname, 0);
  // The value of DT_SONAME is an offset into the dynamic strings, and this one is far past their
  // end.
  patch(lib, soname + 8, 0x7fffffff, 8);
  xof *abfd = open(lib);
  ASSERT_NE(abfd, nullptr);
  // Starts as true, so the test also fails if the print never runs.
  xof_boolean ok = true;
  captured([&](FILE *f) { ok = _xof_elf_print_private_xof_data(abfd, f); });
  EXPECT_FALSE(ok);
}

} // namespace
