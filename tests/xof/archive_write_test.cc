// Writing ar archives through the ELF vector: member headers, the long-name
// table, the SysV symbol index, reproducible and thin archives. The results
// are read back by llvm-ar and llvm-nm and by the library's own reader.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elf_files.h"
#include "xof/archive-write.h"
#include "xof/archive.h"

namespace {

std::string slurp(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Collects what the command prints on standard output. The exit status is not kept, so a failing
// command shows through missing or unexpected text; a command that cannot be started gives an
// empty string. Callers that also want the error stream add 2>&1 themselves.
std::string run(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr)
    return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr)
    out += buf;
  pclose(p);
  return out;
}

// Reads a big-endian word, the byte order of the SysV index. Each byte goes through unsigned char
// first, because a plain char of 0x80 or more could be negative and its sign bits would spill into
// the higher bytes. The caller must make sure that at + 3 lies inside the string.
uint32_t be32(const std::string &s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

class ArchiveWrite : public elffiles::ElfFiles {
protected:
  // An object defining the global symbols NAMES, at LEAF.
  std::string object(const std::string &leaf, const std::vector<std::string> &names) {
    std::string text = "  .text\n";
    for (const std::string &n : names)
      text += "  .globl " + n + "\n" + n + ":\n  ret\n";
    // An undefined reference goes into each object, so that a test can check that the index lists
    // definitions and leaves out mere uses.
    text += "  .globl undefined_use\n  call undefined_use\n";
    std::string obj = assemble(leaf + ".s", text);
    std::string wanted = path(leaf);
    // The assembler helper picks its own output name. The rename gives the file exactly the leaf
    // asked for, which matters because the tests count the characters of member names.
    std::rename(obj.c_str(), wanted.c_str());
    return wanted;
  }

  // Writes an archive of FILES at OUT; false when any step fails.
  bool write(const std::string &out, const std::vector<std::string> &files, flagword flags,
             bool thin = false, bool armap = true) {
    xof *arch = xof_openw(out.c_str(), "elf64-x86-64");
    if (arch == nullptr || !xof_set_format(arch, xof_archive))
      return false;
    arch->flags |= flags;
    arch->has_armap = armap;
    arch->is_thin_archive = thin;
    std::vector<xof *> members;
    // The tail pointer addresses the link to fill next: first archive_head, then the archive_next
    // of the last member. The chain therefore keeps the order of the files without a special case
    // for the first.
    xof **tail = &arch->archive_head;
    for (const std::string &f : files) {
      xof *m = xof_openr(f.c_str(), "elf64-x86-64");
      if (m == nullptr)
        return false;
      members.push_back(m);
      *tail = m;
      tail = &m->archive_next;
    }
    // Closing the archive is the step that writes it out, from members that must still be open;
    // they are closed afterwards.
    bool ok = xof_close(arch);
    for (xof *m : members)
      xof_close(m);
    return ok;
  }
};

TEST_F(ArchiveWrite, NamesHeadersAndIndexReadByLlvmTools) {
  std::vector<std::string> files = {
      object("a.o", {"alpha", "beta"}), object("fifteen_chars.o", {"gamma"}),
      object("sixteen_chars_.o", {"delta"}), object("longname_module.o", {"epsilon"})};
  std::string out = path("lib.a");
  ASSERT_TRUE(write(out, files, OBJ_REPRODUCIBLE_ARCHIVE));

  EXPECT_EQ(run("llvm-ar t " + out), "a.o\nfifteen_chars.o\nsixteen_chars_.o\nlongname_module.o\n");
  // The sed filter keeps the block from "Archive map" to the next empty line. Without it the
  // per-member symbol listing would follow, where undefined_use does appear, and the check for its
  // absence would fail.
  std::string armap = run("llvm-nm --print-armap " + out + " 2>&1 | sed -n '/^Archive map/,/^$/p'");
  for (const char *line : {"alpha in a.o", "beta in a.o", "gamma in fifteen_chars.o",
                           "delta in sixteen_chars_.o", "epsilon in longname_module.o"})
    EXPECT_NE(armap.find(line), std::string::npos) << line << "\n" << armap;
  EXPECT_EQ(armap.find("undefined_use"), std::string::npos) << armap;

  std::string bytes = slurp(out);
  // 68 is the 8-byte magic plus one 60-byte member header, so the data of the index begins there.
  ASSERT_GT(bytes.size(), 68u);
  EXPECT_EQ(bytes.substr(0, 8), "!<arch>\n");
  // The index: "/", date 0 when reproducible, mode 0.
  EXPECT_EQ(bytes.substr(8, 48), std::string("/               0           0     0     0       "));
  // The index opens with its symbol count: alpha, beta, gamma, delta and epsilon make 5.
  EXPECT_EQ(be32(bytes, 68), 5u);
  // The size field is 48 bytes into the header, at 8 + 48 = 56, and 10 wide; stoul stops at the
  // padding spaces. The next header is expected right after that many bytes, so the size has to
  // include any padding of the index.
  size_t mapsize = std::stoul(bytes.substr(56, 10));
  size_t table = 68 + mapsize;
  EXPECT_EQ(bytes.substr(table, 16), "//              ");
  size_t table_size = std::stoul(bytes.substr(table + 48, 10));
  std::string names = bytes.substr(table + 60, table_size);
  // 37 bytes of names, padded to an even size with a newline.
  EXPECT_EQ(names, "sixteen_chars_.o/\nlongname_module.o/\n\n");
  // Every index position is the header of the member defining the symbol.
  size_t first = table + 60 + table_size;
  // The file positions follow the count, one 4-byte word per symbol, from 72 on. The first belongs
  // to alpha, which a.o defines.
  EXPECT_EQ(be32(bytes, 72), first);
  EXPECT_EQ(bytes.substr(first, 16), "a.o/            ");
  // Date, owner, group and mode in fields of 12, 6, 6 and 8 bytes. The reproducible flag gives
  // zeros and a fixed 644 in place of the values of the file on disk.
  EXPECT_EQ(bytes.substr(first + 16, 32), "0           0     0     644     ");
  for (unsigned i = 0; i < 5; i++) {
    uint32_t pos = be32(bytes, 72 + 4 * i);
    // Stops the test before substr could be asked for a place beyond the end, which would throw.
    ASSERT_LT(pos + 60, bytes.size());
    EXPECT_EQ(bytes.substr(pos + 58, 2), "`\n") << i;
  }
  // Positions are per symbol, not per member: alpha and beta fill the words at 72 and 76 with the
  // same header, so gamma's word is at 80, delta's at 84 and epsilon's at 88.
  size_t second = be32(bytes, 80);
  // Fifteen characters and the closing slash fill the 16-byte name field exactly, so this name
  // needs no entry in the table.
  EXPECT_EQ(bytes.substr(second, 16), "fifteen_chars.o/");
  size_t third = be32(bytes, 84);
  EXPECT_EQ(bytes.substr(third, 16), "/0              ");
  size_t fourth = be32(bytes, 88);
  // A long name is given as its offset in the name table. The first entry takes 16 characters plus
  // "/\n", 18 bytes, so the second starts at 18.
  EXPECT_EQ(bytes.substr(fourth, 16), "/18             ");
}

TEST_F(ArchiveWrite, ReadBackByTheLibrary) {
  std::vector<std::string> files = {object("one.o", {"one"}),
                                    object("a_rather_long_member_name.o", {"two"})};
  std::string out = path("back.a");
  ASSERT_TRUE(write(out, files, 0));
  xof *arch = xof_openr(out.c_str(), "elf64-x86-64");
  ASSERT_NE(arch, nullptr);
  opened.push_back(arch);
  ASSERT_TRUE(xof_check_format(arch, xof_archive));
  EXPECT_TRUE(arch->has_armap);
  std::vector<std::string> seen;
  // A null member asks for the first one; passing each member back gives the one after it.
  for (xof *m = xof_openr_next_archived_file(arch, nullptr); m != nullptr;
       m = xof_openr_next_archived_file(arch, m))
    seen.push_back(m->filename);
  EXPECT_EQ(seen, (std::vector<std::string>{"one.o", "a_rather_long_member_name.o"}));
  std::vector<std::string> symbols;
  carsym *entry = nullptr;
  // XOF_NO_MORE_SYMBOLS has two roles here: as the argument it starts the walk, as the result it
  // ends it.
  for (symindex i = xof_get_next_mapent(arch, XOF_NO_MORE_SYMBOLS, &entry);
       i != XOF_NO_MORE_SYMBOLS; i = xof_get_next_mapent(arch, i, &entry))
    symbols.push_back(entry->name);
  EXPECT_EQ(symbols, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ArchiveWrite, MembersThatAreNotObjectsGetNoIndex) {
  std::string text = path("notes.txt");
  std::ofstream(text) << "plain text, odd length";
  std::string out = path("text.a");
  ASSERT_TRUE(write(out, {text}, OBJ_REPRODUCIBLE_ARCHIVE));
  std::string bytes = slurp(out);
  // write() asks for an index by default, yet the first header after the magic is the member's
  // own, since no member supplies a symbol.
  EXPECT_EQ(bytes.substr(8, 16), "notes.txt/      ");
  EXPECT_EQ(bytes.size(), 8 + 60 + 22u); // an even member needs no padding
  EXPECT_EQ(bytes.substr(68), "plain text, odd length");
}

TEST_F(ArchiveWrite, ThinArchiveHoldsRelativePathsAndHeadersOnly) {
  std::string sub = path("objs");
  std::filesystem::create_directories(sub);
  std::string obj = object("objs/m.o", {"thin_symbol"});
  std::string out = path("thin.a");
  ASSERT_TRUE(write(out, {obj}, OBJ_REPRODUCIBLE_ARCHIVE, true));
  std::string bytes = slurp(out);
  EXPECT_EQ(bytes.substr(0, 8), "!<thin>\n");
  // The path is stored relative to the archive's folder and ends in "/\n", the form of a name
  // table entry, although its 9 characters with the slash would fit in the header field.
  EXPECT_NE(bytes.find("objs/m.o/\n"), std::string::npos);
  // No ELF magic anywhere means that the member's contents were not copied in.
  EXPECT_EQ(bytes.find("\177ELF"), std::string::npos);
  EXPECT_EQ(run("llvm-ar t " + out), obj + "\n");
  EXPECT_NE(run("llvm-nm --print-armap " + out).find("thin_symbol"), std::string::npos);
}

TEST_F(ArchiveWrite, MemberOpenForWritingIsRefused) {
  xof *arch = xof_openw(path("bad.a").c_str(), "elf64-x86-64");
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(xof_set_format(arch, xof_archive));
  xof *member = xof_openw(path("w.o").c_str(), "elf64-x86-64");
  ASSERT_NE(member, nullptr);
  arch->archive_head = member;
  EXPECT_FALSE(xof_close(arch));
  EXPECT_EQ(xof_get_error(), xof_error_on_input);
  EXPECT_TRUE(xof_close_all_done(arch)); // the failed close keeps it open
  member->direction = read_direction;    // nothing to write for it
  xof_close(member);
}

// The field is filled without a terminating null, so the strings are built with an explicit
// length. Text that is too long loses its end: 1234567 in 4 bytes leaves 1234.
TEST(ArchiveSpacepad, FitsOrCuts) {
  char field[10];
  _xof_ar_spacepad(field, sizeof field, "%-10ld", 1234);
  EXPECT_EQ(std::string(field, 10), "1234      ");
  _xof_ar_spacepad(field, 4, "%ld", 1234567);
  EXPECT_EQ(std::string(field, 4), "1234");
}

struct truncate_case {
  void (*fn)(xof *, const char *, char *);
  const char *path;
  const char *header; // the 16 bytes of ar_name after the call
};

class ArchiveTruncate : public testing::TestWithParam<truncate_case> {};

TEST_P(ArchiveTruncate, NameInHeader) {
  // The target is copied so that the pad character and name limit can be set here without changing
  // the shared vector.
  xof_target vec = xof_elf64_x86_64_vec;
  vec.ar_pad_char = ' ';
  vec.ar_max_namelen = 14;
  xof abfd{};
  abfd.xvec = &vec;
  char name[16];
  // The dots mark bytes the function leaves alone, which shows where it stopped writing and
  // whether it added a pad character.
  memset(name, '.', sizeof name);
  GetParam().fn(&abfd, GetParam().path, name);
  EXPECT_EQ(std::string(name, 16), GetParam().header) << GetParam().path;
}

// With a limit of 14, the folder part is dropped in each form. For a name that is too long, the
// first function cuts it at 14 characters, the second leaves the field untouched, and the third
// shortens the stem to keep the ".o" ending.
INSTANTIATE_TEST_SUITE_P(
    Forms, ArchiveTruncate,
    testing::Values(
        truncate_case{xof_bsd_truncate_arname, "dir/short.o", "short.o ........"},
        truncate_case{xof_bsd_truncate_arname, "a_long_name_here.o", "a_long_name_he.."},
        truncate_case{xof_dont_truncate_arname, "dir/short.o", "short.o ........"},
        truncate_case{xof_dont_truncate_arname, "fourteen_char_", "fourteen_char_ ."},
        truncate_case{xof_dont_truncate_arname, "a_long_name_here.o", "................"},
        truncate_case{xof_mox_truncate_arname, "a_long_name_here.o", "a_long_name_.o ."}));

} // namespace
