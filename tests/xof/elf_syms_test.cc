// ELF symbol tables read into canonical symbols: flags and sections from
// bindings and types, linked images, versions, and damaged tables.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

#include "elf_files.h"
#include "xof/elfcode.h"
#include "xof/syms.h"

namespace {

// The tests on this fixture share two helpers. by_name turns a file's symbol table into a map, so
// a test can ask for a symbol without knowing its position. capture and release bracket a library
// call and collect the error formats it reports in messages. Assertions that can end a test belong
// after release, or the handler would stay installed.
class ElfSyms : public elffiles::ElfFiles {
protected:
  // The vector from symbols is kept in the member syms and the map holds the same pointers. The
  // table ends in a null pointer, which the loop skips. When two symbols share a name the later
  // one replaces the earlier, so the map can be smaller than the table.
  std::map<std::string, asymbol *> by_name(xof *abfd, bool dynamic = false) {
    syms = symbols(abfd, dynamic);
    std::map<std::string, asymbol *> out;
    for (asymbol *s : syms)
      if (s != nullptr)
        out[s->name] = s;
    return out;
  }

  std::string messages;
  // The error handler is a plain function pointer without a context argument, so record finds the
  // fixture through this static pointer, which capture sets.
  static ElfSyms *current;
  // The format is stored unexpanded and the arguments are ignored. That is why expected messages
  // in the tests still contain %s, %B or %lu, with a newline added after each one.
  static void record(const char *fmt, ...) { current->messages += std::string(fmt) + "\n"; }
  xof_error_handler_type saved_handler = nullptr;
  // Call release before calling capture again: a second capture would save record itself as the
  // handler to restore. Clearing messages here lets one test check two calls separately.
  void capture() {
    current = this;
    messages.clear();
    saved_handler = xof_set_error_handler(record);
  }
  void release() { xof_set_error_handler(saved_handler); }

  std::vector<asymbol *> syms;
};
ElfSyms *ElfSyms::current = nullptr;

struct FlagCase {
  const char *name;
  flagword flags;
  const char *section;
};

TEST_F(ElfSyms, BindingAndTypeGiveFlagsAndSections) {
  // The labels without .globl or .weak, such as lobj, become local symbols. The name und is never
  // defined, so the .quad that refers to it is what puts it in the table as undefined.
  xof *abfd = open(assemble("k.s", R"(
  .file "k.c"
  .text
  .globl gfunc
  .type gfunc,@function
gfunc: ret
  .type ifn,@gnu_indirect_function
  .globl ifn
ifn: ret
  .data
  .type lobj,@object
lobj: .long 0
  .weak wdef
wdef: .long 1
  .weak wund
  .quad wund
  .quad und
  .globl uniq
  .type uniq,@gnu_unique_object
uniq: .long 2
  .comm com,24,8
  .section .tbss,"awT",@nobits
  .globl tv
  .type tv,@tls_object
tv: .zero 4
)"));
  ASSERT_NE(abfd, nullptr);
  auto syms = by_name(abfd);
  // Binding alone does not decide the flags. An undefined or common symbol gets no SYM_GLOBAL
  // although its ELF binding is global, as und and com show, while a weak one keeps SYM_WEAK
  // whether defined (wdef) or not (wund).
  const FlagCase cases[] = {
      {"k.c", SYM_LOCAL | SYM_FILE_NAME | SYM_DEBUG_ENTRY, "*ABS*"},
      {"gfunc", SYM_GLOBAL | SYM_FUNC_TYPE, ".text"},
      {"ifn", SYM_GLOBAL | SYM_IFUNC_TYPE, ".text"},
      {"lobj", SYM_LOCAL | SYM_DATA_OBJECT, ".data"},
      {"wdef", SYM_WEAK, ".data"},
      {"wund", SYM_WEAK, "*UND*"},
      {"und", 0, "*UND*"},
      {"uniq", SYM_UNIQUE_BINDING | SYM_DATA_OBJECT, ".data"},
      {"com", SYM_DATA_OBJECT, "*COM*"},
      {"tv", SYM_GLOBAL | SYM_TLS_TYPE, ".tbss"},
  };
  for (const FlagCase &c : cases) {
    // The count is checked first because operator[] on the map would insert a null pointer for an
    // absent name, and the next line would dereference it.
    ASSERT_EQ(syms.count(c.name), 1u) << c.name;
    EXPECT_EQ(syms[c.name]->flags, c.flags) << c.name;
    EXPECT_STREQ(syms[c.name]->section->name, c.section) << c.name;
    EXPECT_EQ(syms[c.name]->the_xof, abfd);
  }
  // A canonical common symbol carries its size as its value, here the 24 of .comm com,24,8. The
  // raw ELF st_value would be the alignment, 8.
  EXPECT_EQ(syms["com"]->value, 24u);
  // This holds because the symbols of the source have distinct names; two with the same name would
  // collapse into one map entry.
  EXPECT_EQ(abfd->symcount, syms.size());
}

TEST_F(ElfSyms, ValuesInAnExecutableAreSectionRelative) {
  // The nop is one byte long, so foo lies at offset 1 of .text.
  std::string obj = assemble("s.s", "  .globl _start\n_start: nop\n  .globl foo\nfoo: nop\n");
  std::string exe = path("s.exe");
  std::string cmd = "ld.lld " + obj + " -o " + exe;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  xof *abfd = open(exe);
  ASSERT_NE(abfd, nullptr);
  auto syms = by_name(abfd);
  ASSERT_EQ(syms.count("foo"), 1u);
  EXPECT_EQ(syms["foo"]->value, 1u);
  // In an executable st_value is an address. With a nonzero section address, a value of 1 for foo
  // can only mean that the address was subtracted.
  EXPECT_NE(syms["foo"]->section->vma, 0u);
}

class ElfDynSyms : public ElfSyms {
protected:
  // The version script puts f in V1 and g in V2, which inherits from V1, and local: * hides other
  // names. Failures are reported with EXPECT because an ASSERT needs a function returning void; a
  // failed link thus still returns the path, and the caller's check on open stops the test.
  std::string shared_library() {
    std::string obj = assemble("v.s", "  .globl f\nf: ret\n  .globl g\ng: ret\n");
    std::string script = path("v.map");
    std::ofstream(script) << "V1 { global: f; local: *; };\nV2 { global: g; } V1;\n";
    std::string lib = path("libv.so");
    std::string cmd = "ld.lld -shared --version-script=" + script + " " + obj + " -o " + lib;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return lib;
  }
};

TEST_F(ElfDynSyms, VersionsComeWithTheDynamicSymbols) {
  xof *abfd = open(shared_library());
  ASSERT_NE(abfd, nullptr);
  auto syms = by_name(abfd, true);
  ASSERT_EQ(syms.count("f"), 1u);
  ASSERT_EQ(syms.count("g"), 1u);
  EXPECT_NE(syms["f"]->flags & SYM_FROM_DYNSYM, 0u);
  // The cast relies on the symbol being embedded at the start of a larger elf_symbol_type, as ELF
  // vectors allocate it. Version index 1 belongs to the library's base definition, so V1 is 2 and
  // V2 is 3.
  EXPECT_EQ(reinterpret_cast<elf_symbol_type *>(syms["f"])->version, 2);
  EXPECT_EQ(reinterpret_cast<elf_symbol_type *>(syms["g"])->version, 3);
  // verdef is indexed from zero while version numbers start at 1, so version 2 is found in element
  // 1.
  EXPECT_STREQ(elf_tdata(abfd)->verdef[1].vd_nodename, "V1");
  EXPECT_EQ(abfd->dynsymcount, syms.size());
}

TEST_F(ElfDynSyms, VersionCountMismatchWarnsAndDropsVersions) {
  std::string lib = shared_library();
  section_place ver = place_of(lib, ".gnu.version");
  ASSERT_GE(ver.index, 0);
  // sh_size of the .gnu.version header, one entry short.
  long shoff = static_cast<long>(read64(lib, 40));
  // A 64-bit section header is 64 bytes long with sh_size at byte 32, and e_shoff was read from
  // byte 40 of the file header. One version entry takes 2 bytes, so taking 2 off the size leaves
  // one entry fewer than there are dynamic symbols.
  patch(lib, shoff + 64 * ver.index + 32, static_cast<uint64_t>(ver.size - 2), 8);
  xof *abfd = open(lib);
  ASSERT_NE(abfd, nullptr);
  // The handler is installed after open, so messages holds what reading the symbols reports and
  // nothing from recognising the file.
  capture();
  auto syms = by_name(abfd, true);
  release();
  ASSERT_EQ(syms.count("f"), 1u);
  // The mismatch is a warning: the symbols are still returned, with version 0 in place of the 2
  // that f has in the undamaged library.
  EXPECT_EQ(reinterpret_cast<elf_symbol_type *>(syms["f"])->version, 0);
  EXPECT_EQ(messages, "%s: version count (%ld) does not match symbol count (%ld)\n");
}

TEST_F(ElfDynSyms, ObjectWithoutDynsymHasNoDynamicTable) {
  xof *abfd = open(assemble("a.s", "nop\n"));
  ASSERT_NE(abfd, nullptr);
  // The vector is called directly because the failure value itself is under test. A missing
  // dynamic table gives -1 and an error, unlike an empty table, which would give a size.
  EXPECT_EQ(abfd->xvec->_xof_get_dynamic_symtab_upper_bound(abfd), -1);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
}

// One global symbol `a` at index 1 of .symtab, for patching.
class ElfSymsDamaged : public ElfSyms {
protected:
  // The base SetUp runs first, before assemble and place_of are used. The size check guards the
  // offsets in the tests below: with 24-byte entries, `a` starts at symtab.offset + 24. A failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    ElfSyms::SetUp();
    obj = assemble("a.s", "  .globl a\na: nop\n");
    symtab = place_of(obj, ".symtab");
    ASSERT_EQ(symtab.size, 48); // the null symbol and `a`
  }
  std::string obj;
  section_place symtab;
};

TEST_F(ElfSymsDamaged, NamePastTheStringTableIsReportedAndNamedNull) {
  // st_name is the first field of an entry and 4 bytes wide. 0xffff lies far beyond the small
  // string table of this object.
  patch(obj, symtab.offset + 24, 0xffff, 4);
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  capture();
  std::vector<asymbol *> syms = symbols(abfd);
  release();
  // The two elements are `a` and the null pointer that ends the table. The null ELF symbol at
  // index 0 is not converted, so `a` is syms[0].
  ASSERT_EQ(syms.size(), 2u);
  EXPECT_STREQ(syms[0]->name, "(null)");
  EXPECT_EQ(messages, "%B: invalid string offset %u >= %lu for section `%s'\n");
}

TEST_F(ElfSymsDamaged, SectionIndexWithoutASectionIsAbsolute) {
  // st_shndx is the 2-byte field at byte 6 of an entry. 0x7ff0 is below the reserved range, so it
  // reads as an ordinary section number, one this small object does not have.
  patch(obj, symtab.offset + 24 + 6, 0x7ff0, 2);
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  ASSERT_EQ(syms.size(), 2u);
  EXPECT_EQ(syms[0]->section, xof_abs_section_ptr);
}

TEST_F(ElfSymsDamaged, ExtendedIndexWithoutItsTableFailsTheRead) {
  // 0xffff is SHN_XINDEX, which says that the real section number is in a separate
  // SHT_SYMTAB_SHNDX table. This object has none, so the number cannot be found, and the whole
  // read fails instead of falling back to the absolute section.
  patch(obj, symtab.offset + 24 + 6, 0xffff, 2);
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  capture();
  // The bound is a size in bytes, so it is divided by the pointer size to get the number of
  // elements. The calls are made directly because the test needs the -1 that comes back.
  long size = abfd->xvec->_xof_get_symtab_upper_bound(abfd);
  std::vector<asymbol *> vec(static_cast<size_t>(size) / sizeof(asymbol *));
  EXPECT_EQ(abfd->xvec->_xof_canonicalize_symtab(abfd, vec.data()), -1);
  release();
  EXPECT_EQ(messages, "%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section\n");
}

// Symbols are converted straight from the mapped file: each field, and every kind of section
// index, reads as the target's own conversion reads it.
TEST_F(ElfSymsDamaged, SymbolsReadAsTheTargetConvertsThem) {
  // The reserved constants are masked to 16 bits, the width of st_shndx in the file. The list
  // covers an ordinary section, the absolute and common markers, the start of the reserved range
  // at 0xff00, the number just below it, and 0xff3f within it.
  const uint64_t indices[] = {1, SHN_ABS & 0xffff, SHN_COMMON & 0xffff, SHN_LORESERVE & 0xffff,
                              0xfeff, 0xff3f};
  for (uint64_t index : indices) {
    // A fresh copy under its own name for each index keeps the patches of one round out of the
    // next and leaves obj unchanged.
    std::string copy = path("idx" + std::to_string(index) + ".o");
    std::filesystem::copy_file(obj, copy, std::filesystem::copy_options::overwrite_existing);
    patch(copy, symtab.offset + 24 + 6, index, 2);
    // The value has its top bit set and the size has eight different bytes, so a sign error, a cut
    // to 32 bits or a wrong byte order would show in the comparison.
    patch(copy, symtab.offset + 24 + 8, 0x8000000000000123ull, 8); // st_value
    patch(copy, symtab.offset + 24 + 16, 0xfedcba9876543210ull, 8); // st_size
    xof *abfd = open(copy);
    ASSERT_NE(abfd, nullptr);
    std::ifstream in(copy, std::ios::binary);
    Elf64_External_Sym raw;
    in.seekg(symtab.offset + 24);
    in.read(reinterpret_cast<char *>(&raw), sizeof raw);
    Elf_Internal_Sym expected;
    // The reference result comes from running the swap function on the raw 24 bytes read
    // independently of the library. The null argument stands where extended section indexes would
    // be passed; none of the listed indexes is 0xffff, so none is needed.
    ASSERT_TRUE(xof_elf64_swap_symbol_in(abfd, &raw, nullptr, &expected));
    // One symbol is asked for, starting at index 1. No buffers are supplied, so the function
    // allocates the result, and the unique_ptr gives it back with free even when an assertion ends
    // the test.
    std::unique_ptr<Elf_Internal_Sym, decltype(&free)> read(
        xof_elf_get_elf_syms(abfd, &elf_tdata(abfd)->symtab_hdr, 1, 1, nullptr, nullptr, nullptr),
        free);
    ASSERT_NE(read, nullptr) << index;
    EXPECT_EQ(read->st_name, expected.st_name) << index;
    EXPECT_EQ(read->st_value, expected.st_value) << index;
    EXPECT_EQ(read->st_size, expected.st_size) << index;
    EXPECT_EQ(read->st_info, expected.st_info) << index;
    EXPECT_EQ(read->st_other, expected.st_other) << index;
    EXPECT_EQ(read->st_shndx, expected.st_shndx) << index;
  }
}

TEST_F(ElfSymsDamaged, TableLargerThanTheFileFailsWithoutAllocating) {
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  // The header is changed in memory after the file was opened, so this reaches the reader without
  // passing the checks made on opening. The size matches the request below: 2^40 symbols of 24
  // bytes each.
  elf_tdata(abfd)->symtab_hdr.sh_size = 24ull << 40;
  Elf_Internal_Sym *isyms = xof_elf_get_elf_syms(abfd, &elf_tdata(abfd)->symtab_hdr, 1ull << 40, 0,
                                                 nullptr, nullptr, nullptr);
  EXPECT_EQ(isyms, nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
}

TEST_F(ElfSymsDamaged, UpperBoundRefusesATableLargerThanTheFile) {
  long shoff = static_cast<long>(read64(obj, 40));
  // Here the size is changed in the file, in the section header that starts 64 * symtab.index
  // bytes into the table. Opening still succeeds, and the oversized table is refused when its
  // bound is asked for.
  patch(obj, shoff + 64 * symtab.index + 32, 24ull << 36, 8); // sh_size
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->xvec->_xof_get_symtab_upper_bound(abfd), -1);
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
}

// The cache remembers which file it serves in axof and which symbol each slot holds in indx.
// Asking for a symbol of a second file drops what was cached for the first, so a pointer obtained
// earlier should not be used after such a switch.
TEST_F(ElfSymsDamaged, LocalSymbolCacheKeepsOneFileAtATime) {
  xof *abfd = open(obj);
  xof *other = open(assemble("b.s", "  .globl b\nb: nop\n  .globl c\nc: nop\n"));
  ASSERT_NE(abfd, nullptr);
  ASSERT_NE(other, nullptr);
  sym_cache cache = {};
  Elf_Internal_Sym *a = xof_sym_from_r_symndx(&cache, abfd, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ELF_ST_BIND(a->st_info), STB_GLOBAL);
  // The same pointer comes back, so the second request is answered from the cache slot.
  EXPECT_EQ(xof_sym_from_r_symndx(&cache, abfd, 1), a);
  // Another file takes the cache over: the slots of the first are forgotten.
  Elf_Internal_Sym *c = xof_sym_from_r_symndx(&cache, other, 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cache.axof, other);
  // 0xffffffff in indx marks an empty slot. Slot 1 held `a` of the first file, and the request for
  // symbol 2 of the other file filled a different slot.
  EXPECT_EQ(cache.indx[1], 0xffffffffu);
  // The first file has two entries, so index 40 is past the end of its table and yields null.
  EXPECT_EQ(xof_sym_from_r_symndx(&cache, abfd, 40), nullptr);
}

// The local symbols are read in one piece for a relocation scan; a damaged one that no
// relocation names stays unreported, and the one asked for is read alone with its message.
TEST_F(ElfSyms, DamagedLocalSymbolIsReportedOnlyWhenAskedFor) {
  std::string obj = assemble("l.s", "b: nop\nc: nop\nd: nop\n");
  section_place symtab = place_of(obj, ".symtab");
  ASSERT_EQ(symtab.size, 4 * 24);                    // the null symbol and three locals
  // Entry 3 is `d`, and byte 6 of it is st_shndx. The entries before it stay intact, which lets
  // symbol 2 be read while symbol 3 fails.
  patch(obj, symtab.offset + 3 * 24 + 6, 0xffff, 2); // `d': an extended index without its table
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  sym_cache cache = {};
  capture();
  Elf_Internal_Sym *c = xof_sym_from_r_symndx(&cache, abfd, 2);
  release();
  ASSERT_NE(c, nullptr);
  // `b` is one nop long, so `c` lies at offset 1.
  EXPECT_EQ(c->st_value, 1u);
  EXPECT_EQ(messages, "");
  capture();
  EXPECT_EQ(xof_sym_from_r_symndx(&cache, abfd, 3), nullptr);
  release();
  EXPECT_EQ(messages, "%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section\n");
}

// A scan that turns from one file to another and back is answered from the local symbols
// of the file it asks about, not from those of the file read last.
TEST_F(ElfSyms, LocalSymbolsFollowTheFileAskedAbout) {
  // Index 2 names a symbol in both files, `b` at offset 1 and `y` at offset 3 after three one-byte
  // nops. An answer taken from the wrong file would therefore show up as the other value.
  xof *one = open(assemble("one.s", "a: nop\nb: nop\n"));
  xof *two = open(assemble("two.s", "x: nop\nnop\nnop\ny: nop\n"));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  sym_cache cache = {};
  // The second round asks for the first file again after the second one has been read, which is
  // the return trip a single pass would not cover.
  for (int round = 0; round < 2; round++) {
    Elf_Internal_Sym *b = xof_sym_from_r_symndx(&cache, one, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->st_value, 1u);
    Elf_Internal_Sym *y = xof_sym_from_r_symndx(&cache, two, 2);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->st_value, 3u);
  }
}

TEST(ElfLocalLabels, DotLDotDotAndUnderscoreDotLUnderscore) {
  // The name _.L1 is not local because the underscore prefix counts with an underscore after the
  // L, as in _.L_1.
  const std::pair<const char *, bool> cases[] = {
      {".L5", true}, {"..x", true}, {"_.L_1", true}, {"_.L1", false}, {"L5", false}, {".x", false},
  };
  for (const auto &[name, local] : cases)
    EXPECT_EQ(_xof_elf_is_local_label_name(nullptr, name), local) << name;
}

} // namespace

namespace {

std::string last_message;
// Like ElfSyms::record this keeps the unexpanded format, but a later message overwrites an earlier
// one.
void record_message(const char *fmt, ...) { last_message = fmt; }

// Output symbol tables of a file whose symbols its caller set.
class ElfOutputSyms : public elffiles::ElfFiles {
protected:
  // The vector has to be set before the rest: the ELF data and the symbols made later through
  // out->xvec depend on it. The sections are given header numbers 1 and 2 by hand, since no layout
  // pass runs in these tests.
  void SetUp() override {
    ElfFiles::SetUp();
    out = new_object();
    out->xvec = &xof_elf64_little_generic_vec;
    out->format = xof_object;
    opened.push_back(out);
    ASSERT_TRUE(xof_elf_make_generic_object(out));
    text = section(".text", 1, SECT_HOLDS_CODE);
    data = section(".data", 2, SECT_HOLDS_DATA);
  }

  // this_idx is the section header number that ends up in st_shndx of the section's symbols. A
  // section made without this helper has no such number, which SectionWithoutAnIndexFailsTheWrite
  // relies on.
  asection *section(const char *name, int idx, flagword flags) {
    asection *sec = xof_make_section_with_flags(out, name, flags | SECT_ALLOCATE);
    elf_section_data(sec)->this_idx = idx;
    return sec;
  }

  // The name pointer is stored as given, so the text must outlive the symbol; the tests pass
  // string literals. For a common symbol, value is the size.
  asymbol *symbol(const char *name, asection *sec, flagword flags, xof_vma value = 0) {
    asymbol *sym = out->xvec->_xof_make_empty_symbol(out);
    sym->name = name;
    sym->section = sec;
    sym->flags = flags;
    sym->value = value;
    return sym;
  }

  // The written entries: name offset dropped, the rest as read back.
  std::vector<Elf_Internal_Sym> written() {
    // The written table is held in memory in hdr.contents. Element 0 of the result is the null
    // symbol, so the output symbol at position i is element i + 1.
    const Elf_Internal_Shdr &hdr = elf_tdata(out)->symtab_hdr;
    std::vector<Elf_Internal_Sym> syms(hdr.sh_size / 24);
    for (size_t i = 0; i < syms.size(); i++)
      xof_elf64_swap_symbol_in(out, hdr.contents + 24 * i, nullptr, &syms[i]);
    return syms;
  }

  xof *out = nullptr;
  asection *text = nullptr;
  asection *data = nullptr;
};

TEST_F(ElfOutputSyms, LocalsComeFirstAndMissingSectionSymbolsAreAdded) {
  asection *com = xof_com_section_ptr;
  // Locals and globals are mixed on purpose, .text brings its section symbol, and .data has none,
  // so one must be added to the output.
  std::vector<asymbol *> in = {
      symbol("g1", text, SYM_GLOBAL | SYM_FUNC_TYPE, 4),
      symbol("l1", text, SYM_LOCAL),
      xof_section_symbol(text),
      symbol("g2", data, SYM_GLOBAL | SYM_DATA_OBJECT),
      symbol("u1", xof_und_section_ptr, 0),
      symbol("c1", com, 0, 24),
      symbol("c2", com, 0, 6),
  };
  ASSERT_TRUE(xof_set_symtab(out, in.data(), static_cast<unsigned int>(in.size())));
  xof_strtab_hash *names = nullptr;
  // swap_out_syms creates the string table and hands it back through names; the caller then owns
  // it and frees it.
  ASSERT_TRUE(swap_out_syms(out, &names, true));
  _xof_stringtab_free(names);

  std::vector<std::string> order;
  for (unsigned int i = 0; i < out->symcount; i++) {
    order.push_back(out->outsymbols[i]->name);
    // udata.i receives the symbol's index in the written table, one more than its position because
    // of the null symbol at index 0.
    EXPECT_EQ(out->outsymbols[i]->udata.i, i + 1u);
  }
  // Sorting is stable within the two groups: l1 and .text keep their order, the added .data symbol
  // follows them, and the globals come after in the order given.
  EXPECT_EQ(order,
            (std::vector<std::string>{"l1", ".text", ".data", "g1", "g2", "u1", "c1", "c2"}));
  const Elf_Internal_Shdr &hdr = elf_tdata(out)->symtab_hdr;
  // Seven symbols were given and one was added; with the null symbol that makes nine entries of 24
  // bytes.
  EXPECT_EQ(hdr.sh_size, 9u * 24);
  // sh_info is the index of the first non-local symbol. The null symbol, l1, .text and .data fill
  // 0 to 3, so g1 is at 4.
  EXPECT_EQ(hdr.sh_info, 4u);

  std::vector<Elf_Internal_Sym> syms = written();
  ASSERT_EQ(syms.size(), 9u);
  EXPECT_EQ(syms[2].st_name, 0u); // local section symbols stay nameless
  EXPECT_EQ(syms[2].st_info, ELF_ST_INFO(STB_LOCAL, STT_SECTION));
  EXPECT_EQ(syms[4].st_info, ELF_ST_INFO(STB_GLOBAL, STT_FUNC));
  EXPECT_EQ(syms[4].st_shndx, 1u);
  EXPECT_EQ(syms[4].st_value, 4u);
  EXPECT_EQ(syms[6].st_shndx, SHN_UNDEF);
  // Commons: size 24 aligns to 16, size 6 to 4.
  EXPECT_EQ(syms[7].st_shndx, SHN_COMMON);
  // The value of a canonical common symbol is its size and goes to st_size, while st_value takes
  // an alignment worked out from that size.
  EXPECT_EQ(syms[7].st_size, 24u);
  EXPECT_EQ(syms[7].st_value, 16u);
  EXPECT_EQ(syms[8].st_value, 4u);
}

TEST_F(ElfOutputSyms, SectionSymbolWithAValueGetsItsSectionOwnSymbol) {
  // The symbol names .text but points 8 bytes into it, so it cannot stand for the section's start.
  asymbol *offset_sym = symbol(".text", text, SYM_NAMES_SECTION | SYM_LOCAL, 8);
  std::vector<asymbol *> in = {offset_sym, xof_section_symbol(data)};
  ASSERT_TRUE(xof_set_symtab(out, in.data(), 2));
  xof_strtab_hash *names = nullptr;
  ASSERT_TRUE(swap_out_syms(out, &names, true));
  _xof_stringtab_free(names);
  // Two symbols were given and the one for .text was added behind them, at position 2.
  ASSERT_EQ(out->symcount, 3u);
  EXPECT_EQ(out->outsymbols[2], xof_section_made_symbol(text));
  // section_syms is indexed by the section's own index, not by the header number in this_idx.
  EXPECT_EQ(elf_tdata(out)->section_syms[text->index], xof_section_made_symbol(text));
}

// Written as is, SHN_BAD would need an extended index the file does not have.
TEST_F(ElfOutputSyms, SectionWithoutAnIndexFailsTheWrite) {
  // The section is made directly instead of through section(), so it is left without a header
  // number to write into st_shndx.
  asection *loose = xof_make_section_with_flags(out, ".loose", SECT_ALLOCATE);
  std::vector<asymbol *> in = {symbol("x", loose, SYM_GLOBAL)};
  ASSERT_TRUE(xof_set_symtab(out, in.data(), 1));
  xof_strtab_hash *names = nullptr;
  xof_error_handler_type saved = xof_set_error_handler(record_message);
  EXPECT_FALSE(swap_out_syms(out, &names, true));
  xof_set_error_handler(saved);
  EXPECT_EQ(xof_get_error(), xof_error_nonrepresentable_section);
}

TEST_F(ElfOutputSyms, SymbolOfASectionTheOutputLacksIsAnError) {
  xof *other = new_object();
  opened.push_back(other);
  // The section belongs to another file and has no output section, and `out` has none that matches
  // it, so the symbol cannot be placed.
  asection *elsewhere = xof_make_section_with_flags(other, ".elsewhere", SECT_ALLOCATE);
  std::vector<asymbol *> in = {symbol("x", elsewhere, SYM_GLOBAL)};
  ASSERT_TRUE(xof_set_symtab(out, in.data(), 1));
  xof_strtab_hash *names = nullptr;
  xof_error_handler_type saved = xof_set_error_handler(record_message);
  EXPECT_FALSE(swap_out_syms(out, &names, true));
  xof_set_error_handler(saved);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_EQ(last_message,
            "Unable to find equivalent output section for symbol '%s' from section '%s'");
}

} // namespace

namespace {

// A 32-bit vector whose back end places PLT entry I at .plt + 32 + 16 I.
xof_vma plt_entry(xof_vma i, const asection *plt, const arelent *) {
  return plt->vma + 32 + 16 * i;
}
// The back end data of the generic vector is copied and one hook replaced, so the library's own
// table stays unchanged.
elf_backend_data with_plt() {
  elf_backend_data bed =
      *static_cast<const elf_backend_data *>(xof_elf32_little_generic_vec.backend_data);
  bed.plt_sym_val = plt_entry;
  return bed;
}
// The copy lives at namespace scope because the target made below keeps a pointer to it.
const elf_backend_data plt_bed = with_plt();
xof_target plt_target() {
  xof_target t = xof_elf32_little_generic_vec;
  t.backend_data = &plt_bed;
  return t;
}
const xof_target plt_vec = plt_target();

class ElfSyntheticSyms : public elffiles::ElfFiles {};

struct PltCase {
  uint64_t addend; // written into the .rela.plt entry (32 bits)
  const char *name;
};

// Two bases are combined: the file helpers come from the fixture and the PltCase from the
// parameter interface.
class ElfSyntheticNames : public ElfSyntheticSyms, public testing::WithParamInterface<PltCase> {};

TEST_P(ElfSyntheticNames, NamedAfterTheTargetWithAddendAndAtPlt) {
  // Since foo is undefined in position-independent code, the shared library gets one PLT entry and
  // one .rela.plt entry for it.
  std::string obj = make("p.c", "extern int foo(void);\nint bar(void) { return foo(); }\n",
                         "clang --target=riscv32-linux-gnu -fintegrated-as -fPIC -c %s -o %o");
  std::string lib = path("libp.so");
  ASSERT_EQ(std::system(("ld.lld -shared " + obj + " -o " + lib).c_str()), 0);
  section_place relplt = place_of(lib, ".rela.plt");
  // 12 bytes is one 32-bit rela entry: offset, info and addend, 4 bytes each. The addend patched
  // below is therefore at byte 8.
  ASSERT_EQ(relplt.size, 12);
  patch(lib, relplt.offset + 8, GetParam().addend, 4);

  xof *abfd = xof_openr(lib.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  opened.push_back(abfd);
  // The vector is put in place by hand before the format check, because the synthetic symbols
  // depend on the plt_sym_val hook, which this test's own vector supplies.
  abfd->xvec = &plt_vec;
  abfd->target_defaulted = false;
  ASSERT_TRUE(xof_check_format(abfd, xof_object));
  std::vector<asymbol *> dyn = symbols(abfd, true);
  asymbol *synth = nullptr;
  // The count leaves out the null pointer at the end of the dynamic table. No static symbols are
  // passed; the name foo comes from the dynamic ones.
  long n = abfd->xvec->_xof_get_synthetic_symtab(
      abfd, 0, nullptr, static_cast<long>(dyn.size() - 1), dyn.data(), &synth);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(synth[0].name, GetParam().name);
  EXPECT_STREQ(synth[0].section->name, ".plt");
  // The hook returns an address, .plt + 32 + 16 * 0 for the first entry, and the symbol's value is
  // that address less the start of .plt.
  EXPECT_EQ(synth[0].value, 32u);
  EXPECT_NE(synth[0].flags & SYM_SYNTHESIZED, 0u);
  EXPECT_NE(synth[0].flags & SYM_GLOBAL, 0u);
  // The array belongs to the caller, who frees it once the names have been checked.
  free(synth);
}

// A negative 32-bit addend reads as a 64-bit value of 16 hex digits.
INSTANTIATE_TEST_SUITE_P(Cases, ElfSyntheticNames,
                         testing::Values(PltCase{0, "foo@plt"}, PltCase{0x10, "foo+0x10@plt"},
                                         PltCase{0xffffffff, "foo+0xffffffffffffffff@plt"}));

TEST_F(ElfSyntheticSyms, ObjectsHaveNone) {
  xof *abfd = open(assemble("a.s", "nop\n"));
  ASSERT_NE(abfd, nullptr);
  asymbol *synth = nullptr;
  // The result is 0, not an error, and synth is left null, so the caller has nothing to free.
  EXPECT_EQ(abfd->xvec->_xof_get_synthetic_symtab(abfd, 0, nullptr, 0, nullptr, &synth), 0);
  EXPECT_EQ(synth, nullptr);
}

} // namespace
