// Source places from DWARF 2-4 line programs and entries of objects made by
// clang, also when the debugging sections are damaged.
#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "elf_files.h"
#include "xof/libxof.h"

namespace {

// Small C sources are compiled with clang, and the DWARF reader's answers are compared with the
// known layout of the code, for whole, damaged and separately stored debugging sections. While a
// Dwarf2 test runs, record is the library's error handler and gathers messages here, so tests can
// demand a certain message or none. The reader keeps its state in a slot of the opened object,
// which is why many tests look up twice. The last tests leave lookups aside and unpack compressed
// sections built in memory.
std::string reports;
// Each message ends up on a line of its own, cut to 511 characters by the buffer. Tests search for
// a part of the text, so the order and number of messages do not matter to them.
void record(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  reports += buf;
  reports += "\n";
}

// f calls g, then the inlined twice (line 3) calls g again; h reads counter.
const char *source = "int g(int);\n"
                     "static inline __attribute__((always_inline)) int twice(int x) {\n"
                     "  return g(x) * 3;\n"
                     "}\n"
                     "int f(int a) {\n"
                     "  int b = g(a);\n"
                     "  return twice(b) + 1;\n"
                     "}\n"
                     "int counter = 3;\n"
                     "int h(void) {\n"
                     "  return counter;\n"
                     "}\n";

class Dwarf2 : public elffiles::ElfFiles {
protected:
  // The string is global and would otherwise carry messages from one test into the next.
  void SetUp() override {
    ElfFiles::SetUp();
    reports.clear();
    saved = xof_set_error_handler(record);
  }
  // The former handler is global to the library as well and must be back before other tests run.
  void TearDown() override {
    xof_set_error_handler(saved);
    ElfFiles::TearDown();
  }
  // The assembler option keeps relaxable GOT relocations out of the object, so only the plain
  // types occur.
  std::string compile(int version) {
    return make("l.c", source,
                "clang -c -O1 -g -gdwarf-" + std::to_string(version) +
                    " -Wa,-mrelax-relocations=no %s -o %o");
  }
  struct place {
    bool found;
    std::string file, function;
    unsigned int line;
  };
  // As the names start as x and the line as 99, a miss that leaves them alone fails the comparison
  // with empty strings and 0.
  place lookup(xof *abfd, const char *section, xof_vma offset) {
    const char *file = "x", *function = "x";
    unsigned int line = 99;
    std::vector<asymbol *> syms = symbols(abfd);
    bool found = _xof_dwarf2_find_nearest_line(abfd, xof_get_section_by_name(abfd, section),
                                               syms.data(), offset, &file, &function, &line, 0,
                                               &elf_tdata(abfd)->dwarf2_find_line_info);
    return {found, file ? file : "", function ? function : "", line};
  }
  xof_error_handler_type saved = nullptr;
};

class Dwarf2Versions : public Dwarf2, public testing::WithParamInterface<int> {};

// llvm-dwarfdump --debug-line of l.c -O1 (the same for versions 2 to 4):
//   0x00 line 5, 0x01 line 6, 0x06 line 3, 0x0d line 7, 0x13 line 7,
//   0x20 line 10, 0x20 line 11, 0x26 line 11, 0x27 end_sequence.
// f covers [0, 0x15), twice is inlined at [0x06, 0x0d), h covers [0x20, 0x27).
TEST_P(Dwarf2Versions, NearestLineTable) {
  xof *abfd = open(compile(GetParam()));
  ASSERT_NE(abfd, nullptr);
  std::string file = path("l.c");
  struct {
    xof_vma offset;
    bool found;
    const char *function;
    unsigned int line;
  } cases[] = {
      {0x00, true, "f", 5},     {0x03, true, "f", 6},  {0x06, true, "twice", 3},
      {0x0c, true, "twice", 3}, {0x0d, true, "f", 7},  {0x18, true, "", 7},
      {0x20, true, "h", 11},    {0x26, true, "h", 11}, {0x27, false, "", 0},
  };
  for (const auto &c : cases) {
    place p = lookup(abfd, ".text", c.offset);
    EXPECT_EQ(p.found, c.found) << c.offset;
    EXPECT_EQ(p.function, c.function) << c.offset;
    EXPECT_EQ(p.line, c.line) << c.offset;
    EXPECT_EQ(p.file, c.found ? file : "") << c.offset;
  }
  // The miss at 0x27 is an ordinary answer and must not be reported as an error.
  EXPECT_EQ(reports, "");
  // Lookups leave the sections of the relocatable object where they were.
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    EXPECT_EQ(s->vma, 0u) << s->name;
}

INSTANTIATE_TEST_SUITE_P(Versions, Dwarf2Versions, testing::Values(2, 3, 4));

TEST_F(Dwarf2, InlinerAndDeclarations) {
  xof *abfd = open(compile(4));
  ASSERT_NE(abfd, nullptr);
  void **slot = &elf_tdata(abfd)->dwarf2_find_line_info;
  const char *file, *function;
  unsigned int line;
  // Before a lookup there is no inlined place to start from, so the answer is false.
  EXPECT_FALSE(_xof_dwarf2_find_inliner_info(abfd, &file, &function, &line, slot));
  ASSERT_TRUE(lookup(abfd, ".text", 0x08).found);
  ASSERT_TRUE(_xof_dwarf2_find_inliner_info(abfd, &file, &function, &line, slot));
  EXPECT_EQ(std::string(file), path("l.c"));
  EXPECT_STREQ(function, "f");
  EXPECT_EQ(line, 7u);
  EXPECT_FALSE(_xof_dwarf2_find_inliner_info(abfd, &file, &function, &line, slot));

  std::vector<asymbol *> syms = symbols(abfd);
  // These are lines of declaration, not of code: h gives 10 here, while its address 0x20 gives 11.
  // counter shows that variables are found too.
  struct {
    const char *name;
    unsigned int line;
  } decls[] = {{"f", 5}, {"h", 10}, {"counter", 9}};
  for (const auto &d : decls) {
    asymbol *sym = nullptr;
    for (asymbol *s : syms)
      if (s != nullptr && std::string(s->name) == d.name)
        sym = s;
    ASSERT_NE(sym, nullptr) << d.name;
    // Cleared for each symbol, so that a result left by the previous one cannot pass.
    file = nullptr;
    line = 0;
    ASSERT_TRUE(_xof_dwarf2_find_line(abfd, syms.data(), sym, &file, &line, 0, slot)) << d.name;
    EXPECT_EQ(line, d.line) << d.name;
    EXPECT_EQ(std::string(file), path("l.c")) << d.name;
  }
}

// Damaged sections: the lookup fails with a message and never reads past
// its section.
TEST_F(Dwarf2, DamagedSections) {
  // Offsets count from the start of the section. In .debug_info the length is at 0, the version at
  // 4, the address size at 10 and the first abbreviation number at 11. 0x7f is the largest number
  // that fits one LEB128 byte, so the patch does not disturb the bytes after it. Offset 4 in
  // .debug_abbrev is the form of the first attribute, after one byte each for number, tag,
  // children flag and attribute. In a version 4 line header, byte 15 is opcode_base, which cannot
  // be 0.
  struct {
    const char *section;
    long offset;
    uint64_t value;
    int size;
    const char *message;
  } cases[] = {
      {".debug_info", 0, 0x00fffff0, 4,
       "Dwarf Error: compilation unit length runs past the end of .debug_info."},
      {".debug_info", 4, 5, 2,
       "Dwarf Error: found dwarf version '5', this reader only handles version 2, 3 and 4 "
       "information."},
      {".debug_info", 10, 3, 1,
       "Dwarf Error: found address size '3', this reader can only handle address sizes '2', '4' "
       "and '8'."},
      {".debug_info", 11, 0x7f, 1, "Dwarf Error: Could not find abbrev number 127."},
      {".debug_info", 11, 0, 1, "Dwarf Error: Bad abbrev number: 0."},
      {".debug_abbrev", 4, 0x7e, 1, "Dwarf Error: Invalid or unhandled FORM value: 126."},
      {".debug_line", 0, 0x00fffff0, 4, "Dwarf Error: mangled line number section."},
      {".debug_line", 4, 9, 2, "Dwarf Error: Unhandled .debug_line version 9."},
      {".debug_line", 15, 0, 1, "Dwarf Error: mangled line number section."},
  };
  int n = 0;
  for (const auto &c : cases) {
    // Patching changes the file itself, so every case compiles a fresh object under its own name.
    std::string obj = make("d" + std::to_string(n++) + ".c", source,
                           "clang -c -O1 -g -gdwarf-4 -Wa,-mrelax-relocations=no %s -o %o");
    section_place sp = place_of(obj, c.section);
    ASSERT_GE(sp.offset, 0);
    patch(obj, sp.offset + c.offset, c.value, c.size);
    xof *abfd = open(obj);
    ASSERT_NE(abfd, nullptr);
    reports.clear();
    EXPECT_FALSE(lookup(abfd, ".text", 0x3).found) << c.message;
    EXPECT_NE(reports.find(c.message), std::string::npos) << reports;
    // A later lookup fails again without reading anything new.
    EXPECT_FALSE(lookup(abfd, ".text", 0x20).found) << c.message;
  }
}

// The line program whose last bytes are cut off its length never ends its
// sequence; the unit is then given up for good.
TEST_F(Dwarf2, LineProgramRunsPastItsEnd) {
  std::string obj = compile(4);
  section_place sp = place_of(obj, ".debug_line");
  // read64 fetches eight bytes, but the length field has only four; the mask drops the version and
  // what follows it.
  uint64_t length = read64(obj, sp.offset) & 0xffffffff;
  // The end_sequence opcode takes exactly three bytes (0, 1, 1), so the shorter length leaves the
  // rows whole and removes only their end.
  patch(obj, sp.offset, length - 3, 4);
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  EXPECT_FALSE(lookup(abfd, ".text", 0x3).found);
  EXPECT_NE(reports.find("Dwarf Error: mangled line number section."), std::string::npos);
  // With the messages cleared, silence in the second lookup shows that the failure was remembered
  // and the program not decoded again.
  reports.clear();
  EXPECT_FALSE(lookup(abfd, ".text", 0x3).found);
  EXPECT_EQ(reports, "");
}

// Debugging information moved to a separate file (llvm-objcopy --only-keep-debug)
// is read from it, its relocations resolved with its own symbols. An object whose
// file is missing when first asked keeps no information for later lookups.
TEST_F(Dwarf2, SeparateDebuggingFile) {
  std::string obj = compile(4);
  // The commands run inside dir so that the link holds the bare name l.dbg. The copy in other has
  // the same link but no such file beside it.
  std::string cmd = "cd " + dir + " && llvm-objcopy --only-keep-debug " + obj +
                    " l.dbg && llvm-objcopy --strip-debug --add-gnu-debuglink=l.dbg " + obj +
                    " s.o && mkdir other && cp s.o other/s.o";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // Objects borrow their names.
  const std::string stripped = path("s.o"), moved = path("other/s.o");
  xof *abfd = open(stripped);
  ASSERT_NE(abfd, nullptr);
  // Without this check the places below could come from the object itself instead of l.dbg.
  ASSERT_EQ(xof_get_section_by_name(abfd, ".debug_info"), nullptr);
  struct {
    xof_vma offset;
    const char *function;
    unsigned int line;
  } cases[] = {{0x00, "f", 5}, {0x06, "twice", 3}, {0x0d, "f", 7}, {0x20, "h", 11}};
  for (const auto &c : cases) {
    place p = lookup(abfd, ".text", c.offset);
    EXPECT_TRUE(p.found) << c.offset;
    EXPECT_EQ(p.file, path("l.c")) << c.offset;
    EXPECT_EQ(p.function, c.function) << c.offset;
    EXPECT_EQ(p.line, c.line) << c.offset;
  }
  EXPECT_EQ(reports, "");
  // The separate file is read through an object of its own, which goes with the
  // object it serves.
  auto debug_file_open = [&] {
    xof *p = xof_last_cache;
    for (int i = 0; p != nullptr && i < xof_cache_open_files; i++, p = p->lru_next)
      if (p->filename != nullptr && std::string(p->filename) == path("l.dbg"))
        return true;
    return false;
  };
  EXPECT_TRUE(debug_file_open());
  // The object is closed here by hand, so its pointer must leave the fixture's list first.
  opened.erase(std::find(opened.begin(), opened.end(), abfd));
  EXPECT_TRUE(xof_close(abfd));
  EXPECT_FALSE(debug_file_open());

  xof *alone = open(moved);
  ASSERT_NE(alone, nullptr);
  EXPECT_FALSE(lookup(alone, ".text", 0x06).found);
  // The file now lies where the link would find it; only the remembered first failure keeps the
  // second lookup from succeeding.
  std::filesystem::copy_file(path("l.dbg"), path("other/l.dbg"));
  EXPECT_FALSE(lookup(alone, ".text", 0x06).found);
  EXPECT_EQ(reports, "");
}

// A separate file that is an object but holds no debugging information gives
// no place, and is not kept open.
TEST_F(Dwarf2, SeparateFileWithoutDebuggingInformation) {
  std::string obj = compile(4);
  // nd.dbg is stripped as well, so the link leads to a valid object that has nothing to offer.
  std::string cmd = "cd " + dir + " && llvm-objcopy --strip-debug " + obj +
                    " nd.dbg && llvm-objcopy --strip-debug --add-gnu-debuglink=nd.dbg " + obj +
                    " nd.o";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string stripped = path("nd.o"), debug = path("nd.dbg");
  xof *abfd = open(stripped);
  ASSERT_NE(abfd, nullptr);
  EXPECT_FALSE(lookup(abfd, ".text", 0x06).found);
  EXPECT_FALSE(lookup(abfd, ".text", 0x06).found);
  EXPECT_EQ(reports, "");
  xof *p = xof_last_cache;
  for (int i = 0; p != nullptr && i < xof_cache_open_files; i++, p = p->lru_next)
    EXPECT_FALSE(p->filename != nullptr && debug == p->filename);
}

// With each function in a section of its own, all at 0 in the object, the separate
// file's addresses count where the lookup placed those sections, as the object's
// own information does.
TEST_F(Dwarf2, SeparateDebuggingFileOfFunctionSections) {
  std::string obj = make("fs.c", source,
                         "clang -c -O1 -g -gdwarf-4 -ffunction-sections -fdata-sections "
                         "-Wa,-mrelax-relocations=no %s -o %o");
  std::string cmd = "cd " + dir + " && llvm-objcopy --only-keep-debug " + obj +
                    " fs.dbg && llvm-objcopy --strip-debug --add-gnu-debuglink=fs.dbg " + obj +
                    " fs.s.o";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string stripped = path("fs.s.o");
  xof *whole = open(obj);
  xof *split = open(stripped);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(split, nullptr);
  // Offset 0x00 is f in one section and h in the other, so the section must decide and not the
  // bare address. The expected lines come from the unsplit object.
  struct {
    const char *section;
    xof_vma offset;
    const char *function;
  } cases[] = {{".text.f", 0x00, "f"},
               {".text.f", 0x06, "twice"},
               {".text.h", 0x00, "h"},
               {".text.h", 0x06, "h"}};
  // The second round repeats the lookups on state that is already built, again switching between
  // the two sections.
  for (int round = 0; round < 2; round++)
    for (const auto &c : cases) {
      place expected = lookup(whole, c.section, c.offset);
      place p = lookup(split, c.section, c.offset);
      EXPECT_TRUE(expected.found) << c.section << "+" << c.offset;
      EXPECT_EQ(expected.function, c.function) << c.section << "+" << c.offset;
      EXPECT_EQ(p.found, expected.found) << c.section << "+" << c.offset;
      EXPECT_EQ(p.function, expected.function) << c.section << "+" << c.offset;
      EXPECT_EQ(p.line, expected.line) << c.section << "+" << c.offset;
      EXPECT_EQ(p.file, expected.file) << c.section << "+" << c.offset;
    }
  EXPECT_EQ(reports, "");
  for (asection *s = split->sections; s != nullptr; s = s->next)
    EXPECT_EQ(s->vma, 0u) << s->name;
}

std::vector<xof_byte> zlib_section(uint64_t size, const std::vector<std::string> &streams) {
  // The old header is 12 bytes: the letters ZLIB and the unpacked size with its highest byte
  // first. The streams follow without gaps.
  std::vector<xof_byte> out = {'Z', 'L', 'I', 'B'};
  for (int i = 7; i >= 0; i--)
    out.push_back(static_cast<xof_byte>(size >> (8 * i)));
  for (const std::string &s : streams) {
    // len goes in as the room available and comes back as the bytes written, so only that part of
    // z is copied.
    uLongf len = compressBound(s.size());
    std::vector<xof_byte> z(len);
    compress(z.data(), &len, reinterpret_cast<const Bytef *>(s.data()), s.size());
    out.insert(out.end(), z.begin(), z.begin() + static_cast<long>(len));
  }
  return out;
}

TEST(Uncompress, Table) {
  // The two streams unpack to 5 + 6 = 11 bytes. The stated size must match exactly: 10 and 12 both
  // fail, and so does a size of 2^60. The last input has 7 bytes, less than a header.
  struct {
    std::vector<xof_byte> in;
    bool ok;
    std::string out;
  } cases[] = {
      {zlib_section(0, {}), true, ""},
      {zlib_section(1, {}), false, ""},
      {zlib_section(11, {"hello", " world"}), true, "hello world"},
      {zlib_section(10, {"hello", " world"}), false, ""},
      {zlib_section(12, {"hello", " world"}), false, ""},
      {zlib_section(uint64_t(1) << 60, {"x"}), false, ""},
      {{'Z', 'L', 'I', 'X', 0, 0, 0, 0, 0, 0, 0, 0}, false, ""},
      {{'Z', 'L', 'I', 'B', 0, 0, 0}, false, ""},
  };
  for (auto &c : cases) {
    // The block comes from malloc because the call may put another one into buf, and free releases
    // whichever is there at the end. After a failure, pointer and size must both be unchanged.
    auto *buf = static_cast<xof_byte *>(malloc(c.in.size() + 1));
    std::copy(c.in.begin(), c.in.end(), buf);
    xof_byte *original = buf;
    xof_size_type size = c.in.size();
    ASSERT_EQ(xof_uncompress_section_contents(&buf, &size), c.ok) << c.out;
    if (c.ok)
      EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), c.out);
    else
      EXPECT_TRUE(buf == original && size == c.in.size());
    free(buf);
  }
}

// An ELF compression header in the object's class: type, (reserved,) size, alignment.
std::vector<xof_byte> elf_compressed(bool is64, uint32_t type, uint64_t size,
                                     const std::string &text) {
  std::vector<xof_byte> out;
  // Writes the lowest byte first, as both targets of the test do. The header is 4 + 4 + 8 + 8 = 24
  // bytes for 64 bits and 4 + 4 + 4 = 12 for 32; the reserved word exists only in the larger one.
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
      out.push_back(static_cast<xof_byte>(v >> (8 * i)));
  };
  put(type, 4);
  if (is64)
    put(0, 4);
  put(size, is64 ? 8 : 4);
  put(1, is64 ? 8 : 4);
  uLongf len = compressBound(text.size());
  std::vector<xof_byte> z(len);
  compress(z.data(), &len, reinterpret_cast<const Bytef *>(text.data()), text.size());
  out.insert(out.end(), z.begin(), z.begin() + static_cast<long>(len));
  return out;
}

TEST_F(Dwarf2, ElfCompressionHeaders) {
  for (const char *triple : {"x86_64-pc-linux-gnu", "i386-pc-linux-gnu"}) {
    bool is64 = std::string(triple).starts_with("x86_64");
    xof *abfd = open(assemble(std::string(triple) + ".s", ".text\nnop\n", triple));
    ASSERT_NE(abfd, nullptr) << triple;
    // Type 1 is zlib. The second case holds the same zlib data under type 2 and must be refused
    // for its type alone. Sizes 10 and 12 miss the true 11 by one, and the last input is one byte
    // shorter than the header of its class, 23 or 11.
    struct {
      std::vector<xof_byte> in;
      bool ok;
    } cases[] = {
        {elf_compressed(is64, 1, 11, "hello world"), true},
        {elf_compressed(is64, 2, 11, "hello world"), false},
        {elf_compressed(is64, 1, 10, "hello world"), false},
        {elf_compressed(is64, 1, 12, "hello world"), false},
        {std::vector<xof_byte>(is64 ? 23 : 11, 0), false},
    };
    for (auto &c : cases) {
      auto *buf = static_cast<xof_byte *>(malloc(c.in.size() + 1));
      std::copy(c.in.begin(), c.in.end(), buf);
      xof_byte *original = buf;
      xof_size_type size = c.in.size();
      ASSERT_EQ(_xof_uncompress_elf_section_contents(abfd, &buf, &size), c.ok) << triple;
      if (c.ok)
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), "hello world") << triple;
      else
        EXPECT_TRUE(buf == original && size == c.in.size()) << triple;
      free(buf);
    }
  }
}

} // namespace
