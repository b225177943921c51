// Writing ar archives through the i386 Linux a.out vector: the BSD symbol
// index "__.SYMDEF" in little-endian words, the "ARFILENAMES/" long-name
// table, space-padded member names, and the index date kept newer than the
// file. The archives are read back by the library's own reader.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "xof/archive.h"
#include "xof/format.h"
#include "xof/libaout.h"
#include "xof_test_support.h"

namespace {

constexpr const char *target = "a.out-i386-linux";

std::string slurp(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

uint32_t le32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--)
    v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
  return v;
}

void put32(std::string &s, uint32_t v) {
  for (int i = 0; i < 4; i++)
    s += static_cast<char>(v >> (8 * i) & 0xff);
}

class AoutArchive : public xoftest::WithTestTarget {
protected:
  // An OMAGIC object at LEAF whose text defines NAMES and which refers to one
  // undefined symbol; answers its path.
  std::string object(const std::string &leaf, const std::vector<std::string> &names) {
    std::vector<std::pair<std::string, uint8_t>> syms;
    for (const std::string &n : names)
      syms.emplace_back(n, 0x05); // N_TEXT | N_EXT
    syms.emplace_back("_undefined_use", 0x01);
    std::string strings;
    std::string symtab;
    for (const auto &[name, type] : syms) {
      put32(symtab, static_cast<uint32_t>(4 + strings.size()));
      symtab += static_cast<char>(type);
      symtab += std::string(3, '\0'); // other, desc
      put32(symtab, 0);
      strings += name + '\0';
    }
    std::string file;
    put32(file, 0x640107); // OMAGIC, i386
    put32(file, 4);        // a_text
    for (int i = 0; i < 2; i++)
      put32(file, 0); // a_data, a_bss
    put32(file, static_cast<uint32_t>(symtab.size()));
    for (int i = 0; i < 3; i++)
      put32(file, 0); // a_entry, a_trsize, a_drsize
    file += "\xc3\x90\x90\x90";
    file += symtab;
    put32(file, static_cast<uint32_t>(4 + strings.size()));
    file += strings;
    std::string out = path(leaf);
    std::ofstream(out, std::ios::binary) << file;
    return out;
  }

  // Writes an archive of FILES with a symbol index at OUT; false when any step fails.
  bool write(const std::string &out, const std::vector<std::string> &files, flagword flags) {
    xof *arch = xof_openw(out.c_str(), target);
    if (arch == nullptr || !xof_set_format(arch, xof_archive))
      return false;
    arch->flags |= flags;
    arch->has_armap = true;
    std::vector<xof *> members;
    xof **tail = &arch->archive_head;
    for (const std::string &f : files) {
      xof *m = xof_openr(f.c_str(), target);
      if (m == nullptr)
        return false;
      members.push_back(m);
      *tail = m;
      tail = &m->archive_next;
    }
    bool ok = xof_close(arch);
    for (xof *m : members)
      xof_close(m);
    return ok;
  }
};

TEST_F(AoutArchive, BsdIndexAndLongNameTable) {
  std::vector<std::string> files = {object("a.o", {"_alpha", "_beta"}),
                                    object("fifteen_chars.o", {"_gamma"}),
                                    object("longname_module.o", {"_delta"})};
  std::string out = path("lib.a");
  ASSERT_TRUE(write(out, files, OBJ_REPRODUCIBLE_ARCHIVE));
  std::string bytes = slurp(out);
  ASSERT_GT(bytes.size(), 214u);
  EXPECT_EQ(bytes.substr(0, 8), "!<arch>\n");
  // The index: "__.SYMDEF", date, uid and gid 0, the mode left blank.
  EXPECT_EQ(bytes.substr(8, 48), "__.SYMDEF       0           0     0             ");
  // Four entries of two words; 27 bytes of names padded to 28.
  EXPECT_EQ(le32(bytes, 68), 32u);
  EXPECT_EQ(le32(bytes, 104), 28u);
  EXPECT_EQ(bytes.substr(108, 28), std::string("_alpha\0_beta\0_gamma\0_delta\0\0", 28));
  EXPECT_EQ(std::stoul(bytes.substr(56, 10)), 68u);
  // The long-name table: the name and a newline only.
  EXPECT_EQ(bytes.substr(136, 16), "ARFILENAMES/    ");
  EXPECT_EQ(std::stoul(bytes.substr(136 + 48, 10)), 18u);
  EXPECT_EQ(bytes.substr(196, 18), "longname_module.o\n");

  // Each entry names its string and the header of the member defining it.
  const unsigned namidx[] = {0, 7, 13, 20};
  const char *member[] = {"a.o             ", "a.o             ", "fifteen_chars.o ",
                          " 0              "};
  for (unsigned i = 0; i < 4; i++) {
    EXPECT_EQ(le32(bytes, 72 + 8 * i), namidx[i]) << i;
    uint32_t pos = le32(bytes, 76 + 8 * i);
    ASSERT_LT(pos + 60, bytes.size()) << i;
    EXPECT_EQ(bytes.substr(pos, 16), member[i]) << i;
    EXPECT_EQ(bytes.substr(pos + 16, 32), "0           0     0     644     ") << i;
    EXPECT_EQ(bytes.substr(pos + 58, 2), "`\n") << i;
  }
  EXPECT_EQ(le32(bytes, 76), 214u);
}

TEST_F(AoutArchive, ReadBackByTheLibrary) {
  std::vector<std::string> files = {object("one.o", {"_one"}),
                                    object("a_rather_long_member_name.o", {"_two"})};
  std::string out = path("back.a");
  ASSERT_TRUE(write(out, files, 0));
  xof *arch = xof_openr(out.c_str(), target);
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(xof_check_format(arch, xof_archive));
  EXPECT_TRUE(arch->has_armap);
  std::vector<std::string> seen;
  for (xof *m = xof_openr_next_archived_file(arch, nullptr); m != nullptr;
       m = xof_openr_next_archived_file(arch, m)) {
    seen.push_back(m->filename);
    EXPECT_TRUE(xof_check_format(m, xof_object)) << m->filename;
    EXPECT_EQ(m->xvec, &i386linux_vec) << m->filename;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"one.o", "a_rather_long_member_name.o"}));
  std::vector<std::string> symbols;
  carsym *entry = nullptr;
  for (symindex i = xof_get_next_mapent(arch, XOF_NO_MORE_SYMBOLS, &entry);
       i != XOF_NO_MORE_SYMBOLS; i = xof_get_next_mapent(arch, i, &entry))
    symbols.push_back(entry->name);
  EXPECT_EQ(symbols, (std::vector<std::string>{"_one", "_two"}));
  xof_close(arch);
}

// A reader trusts the index only while it is dated after the archive file
// was last written.
TEST_F(AoutArchive, IndexDateIsLaterThanTheFile) {
  std::string out = path("dated.a");
  ASSERT_TRUE(write(out, {object("m.o", {"_m"})}, 0));
  std::string bytes = slurp(out);
  ASSERT_GT(bytes.size(), 68u);
  ASSERT_EQ(bytes.substr(8, 16), "__.SYMDEF       ");
  struct stat status {};
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  EXPECT_GT(std::stol(bytes.substr(24, 12)), static_cast<long>(status.st_mtime));
  EXPECT_EQ(std::stol(bytes.substr(36, 6)), static_cast<long>(getuid()));
  EXPECT_EQ(std::stol(bytes.substr(42, 6)), static_cast<long>(getgid()));
}

// Traditional output cuts long names to 15 characters and makes no table.
TEST_F(AoutArchive, TraditionalOutputCutsLongNames) {
  std::string out = path("cut.a");
  ASSERT_TRUE(write(out, {object("longname_module.o", {"_x"})},
                    OBJ_REPRODUCIBLE_ARCHIVE | OBJ_TRADITIONAL_OUTPUT));
  std::string bytes = slurp(out);
  EXPECT_EQ(bytes.find("ARFILENAMES/"), std::string::npos);
  uint32_t pos = le32(bytes, 76);
  ASSERT_LT(pos + 16, bytes.size());
  EXPECT_EQ(bytes.substr(pos, 16), "longname_module ");
}

} // namespace
