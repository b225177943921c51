// .gnu_debuglink sections: their checksum, making and filling them, and the
// search for the separate debugging file they name.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "elf_files.h"
#include "xof/libxof.h"

namespace {

namespace fs = std::filesystem;

std::string bytes_of(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned long zlib_crc(const std::string &data) {
  return crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()));
}

TEST(DebuglinkCrc, KnownValuesAndPieces) {
  const unsigned char *digits = reinterpret_cast<const unsigned char *>("123456789");
  EXPECT_EQ(xof_calc_gnu_debuglink_crc32(0, digits, 9), 0xCBF43926u);
  EXPECT_EQ(xof_calc_gnu_debuglink_crc32(0, digits, 0), 0u);
  // Continuing from a running value gives what one call over all bytes gives.
  unsigned long running = xof_calc_gnu_debuglink_crc32(0, digits, 4);
  EXPECT_EQ(xof_calc_gnu_debuglink_crc32(running, digits + 4, 5), 0xCBF43926u);

  std::string data(8192 * 3 + 1000, '\0');
  for (size_t i = 0; i < data.size(); i++)
    data[i] = static_cast<char>((i * 7919) >> 3);
  const auto *p = reinterpret_cast<const unsigned char *>(data.data());
  unsigned long whole = xof_calc_gnu_debuglink_crc32(0, p, data.size());
  unsigned long pieces = 0;
  for (size_t at = 0; at < data.size(); at += 8192)
    pieces = xof_calc_gnu_debuglink_crc32(pieces, p + at, std::min<size_t>(8192, data.size() - at));
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(whole, zlib_crc(data));
}

class Debuglink : public elffiles::ElfFiles {
protected:
  // Opens FILE under a name that lives as long as the test: objects borrow their names.
  xof *open_named(const std::string &file) { return open(names.emplace_back(file)); }
  std::list<std::string> names;

  // A writable ELF object; closing it writes the file.
  xof *new_output(const std::string &leaf) {
    xof *abfd = xof_openw(path(leaf).c_str(), "elf64-x86-64");
    if (abfd != nullptr && !xof_set_format(abfd, xof_object)) {
      xof_close_all_done(abfd);
      return nullptr;
    }
    return abfd;
  }

  static void write_file(const std::string &file, const std::string &data) {
    if (fs::path(file).has_parent_path())
      fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << data;
  }

  // An object whose .gnu_debuglink section holds exactly CONTENTS.
  std::string object_with_link(const std::string &leaf, const std::string &contents) {
    std::string obj = assemble(leaf + ".s", ".text\nret\n");
    std::string raw = path(leaf + ".link");
    write_file(raw, contents);
    std::string out = path(leaf);
    std::string cmd = "llvm-objcopy --add-section .gnu_debuglink=" + raw + " " + obj + " " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }

  // The section contents for NAME and CRC: the name, zeros to a multiple of 4, the CRC.
  static std::string link_contents(const std::string &name, unsigned long crc) {
    std::string s = name;
    s.resize((name.size() + 4) & ~size_t{3}, '\0');
    for (int i = 0; i < 4; i++)
      s += static_cast<char>(crc >> (8 * i));
    return s;
  }

  std::string follow(xof *abfd, const char *dir) {
    char *found = xof_follow_gnu_debuglink(abfd, dir);
    std::string result = found != nullptr ? found : "";
    free(found);
    return result;
  }

  std::string canonical_dir() {
    char real[PATH_MAX];
    EXPECT_NE(realpath(dir.c_str(), real), nullptr);
    return std::string(real) + "/";
  }
};

TEST_F(Debuglink, SectionSizeFollowsTheBaseName) {
  struct {
    const char *file;
    xof_size_type size;
  } cases[] = {
      {"abc", 8}, {"abcd", 12}, {"dir/abcd", 12}, {"a/b/ab", 8}, {"abcdefg", 12}, {"abcdefgh", 16},
  };
  for (const auto &c : cases) {
    xof *abfd = new_output("size.o");
    ASSERT_NE(abfd, nullptr);
    asection *sect = xof_create_gnu_debuglink_section(abfd, c.file);
    ASSERT_NE(sect, nullptr) << c.file;
    EXPECT_STREQ(sect->name, ".gnu_debuglink");
    EXPECT_EQ(sect->size, c.size) << c.file;
    EXPECT_EQ(sect->flags & (SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE | SECT_DEBUG_INFO),
              flagword{SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE | SECT_DEBUG_INFO});
    // An object has one link at most.
    xof_set_error(xof_error_no_error);
    EXPECT_EQ(xof_create_gnu_debuglink_section(abfd, "other"), nullptr);
    EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
    xof_close_all_done(abfd);
  }
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(xof_create_gnu_debuglink_section(nullptr, "abc"), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
}

// What the library writes is what llvm-objcopy writes for the same file, the
// checksum in the object's byte order, and the search finds that file again.
TEST_F(Debuglink, FilledSectionMatchesObjcopyAndIsFollowed) {
  std::string dbg = path("sep/prog.debug");
  write_file(dbg, std::string(20000, 'x') + "separate");
  fs::copy_file(dbg, path("prog.debug"));
  struct {
    const char *target, *triple, *leaf;
    bool big_endian;
  } cases[] = {
      {"elf64-x86-64", "x86_64-pc-linux-gnu", "le", false},
      {"elf64-big", "powerpc64-unknown-linux-gnu", "be", true},
  };
  for (const auto &c : cases) {
    std::string leaf = c.leaf;
    xof *abfd = xof_openw(path(leaf + ".made.o").c_str(), c.target);
    ASSERT_NE(abfd, nullptr) << c.target;
    ASSERT_TRUE(xof_set_format(abfd, xof_object)) << c.target;
    asection *sect = xof_create_gnu_debuglink_section(abfd, dbg.c_str());
    ASSERT_NE(sect, nullptr);
    ASSERT_TRUE(xof_fill_in_gnu_debuglink_section(abfd, sect, dbg.c_str()));
    ASSERT_TRUE(xof_close(abfd)) << xof_errmsg(xof_get_error());

    std::string ours = path(leaf + ".ours"), theirs = path(leaf + ".theirs");
    std::string obj = assemble(leaf + ".s", ".text\nnop\n", c.triple);
    std::string linked = path(leaf + ".objcopy.o"), scratch = path(leaf + ".scratch.o");
    std::string cmd = "llvm-objcopy --add-gnu-debuglink=" + dbg + " " + obj + " " + linked +
                      " && llvm-objcopy --dump-section .gnu_debuglink=" + theirs + " " + linked +
                      " " + scratch + " && llvm-objcopy --dump-section .gnu_debuglink=" + ours +
                      " " + path(leaf + ".made.o") + " " + scratch;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string expected = link_contents("prog.debug", zlib_crc(bytes_of(dbg)));
    if (c.big_endian)
      std::reverse(expected.end() - 4, expected.end());
    EXPECT_EQ(bytes_of(ours), expected) << c.target;
    EXPECT_EQ(bytes_of(ours), bytes_of(theirs)) << c.target;

    for (const std::string &made : {path(leaf + ".made.o"), linked}) {
      xof *back = open_named(made);
      ASSERT_NE(back, nullptr) << made;
      EXPECT_EQ(follow(back, nullptr), path("prog.debug")) << made;
    }
  }
}

TEST_F(Debuglink, FillFailures) {
  xof *abfd = new_output("fill.o");
  ASSERT_NE(abfd, nullptr);
  asection *sect = xof_create_gnu_debuglink_section(abfd, "gone.dbg");
  ASSERT_NE(sect, nullptr);
  xof_set_error(xof_error_no_error);
  EXPECT_FALSE(xof_fill_in_gnu_debuglink_section(abfd, sect, path("gone.dbg").c_str()));
  EXPECT_EQ(xof_get_error(), xof_error_system_call);
  EXPECT_FALSE(xof_fill_in_gnu_debuglink_section(abfd, nullptr, path("gone.dbg").c_str()));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_FALSE(xof_fill_in_gnu_debuglink_section(abfd, sect, nullptr));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  // A folder opens but cannot be read.
  fs::create_directories(path("folder.dbg"));
  xof_set_error(xof_error_no_error);
  EXPECT_FALSE(xof_fill_in_gnu_debuglink_section(abfd, sect, path("folder.dbg").c_str()));
  EXPECT_EQ(xof_get_error(), xof_error_system_call);
  xof_close_all_done(abfd);
}

// The places tried, in order: beside the object, its ".debug" folder, then the
// global folder followed by the object's canonical folder. A candidate with
// another checksum is passed over.
TEST_F(Debuglink, SearchOrder) {
  const std::string good = "the debugging file", bad = "another file";
  std::string obj = object_with_link("o.o", link_contents("d.dbg", zlib_crc(good)));
  std::string global = path("global");
  std::string beside = path("d.dbg"), sub = path(".debug/d.dbg");
  std::string under_global = global + canonical_dir() + "d.dbg";
  struct {
    const char *beside, *sub, *global;
    std::string expected;
  } cases[] = {
      {"good", "good", "good", beside},         {nullptr, "good", "good", sub},
      {nullptr, nullptr, "good", under_global}, {"bad", "good", "good", sub},
      {"bad", "bad", "good", under_global},     {"bad", "bad", "bad", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    const char *wanted[] = {c.beside, c.sub, c.global};
    const std::string places[] = {beside, sub, under_global};
    for (int i = 0; i < 3; i++) {
      fs::remove(places[i]);
      if (wanted[i] != nullptr)
        write_file(places[i], std::string(wanted[i]) == "good" ? good : bad);
    }
    xof *abfd = open_named(obj);
    ASSERT_NE(abfd, nullptr);
    EXPECT_EQ(follow(abfd, global.c_str()), c.expected)
        << (c.beside ? c.beside : "-") << " " << (c.sub ? c.sub : "-") << " "
        << (c.global ? c.global : "-");
  }
}

// A folder of the name opens but cannot be read: it is passed over, even when
// the stored checksum is the one of no bytes at all.
TEST_F(Debuglink, FoldersAreNotCandidates) {
  std::string obj = object_with_link("e.o", link_contents("e.dbg", zlib_crc("")));
  std::string beside = path("e.dbg"), sub = path(".debug/e.dbg");
  struct {
    bool sub_is_file;
    std::string expected;
  } cases[] = {{true, sub}, {false, ""}};
  for (const auto &c : cases) {
    fs::remove_all(beside);
    fs::remove_all(sub);
    fs::create_directories(beside);
    if (c.sub_is_file)
      write_file(sub, "");
    else
      fs::create_directories(sub);
    xof *abfd = open_named(obj);
    ASSERT_NE(abfd, nullptr);
    EXPECT_EQ(follow(abfd, path("global").c_str()), c.expected);
  }
}

// An object named without a folder looks in the current folder first.
TEST_F(Debuglink, ObjectWithoutFolderSearchesTheCurrentOne) {
  const std::string good = "contents";
  object_with_link("rel.o", link_contents("r.dbg", zlib_crc(good)));
  std::string global = path("g");
  struct in_folder {
    fs::path saved = fs::current_path();
    explicit in_folder(const std::string &d) { fs::current_path(d); }
    ~in_folder() { fs::current_path(saved); }
  } here(dir);
  struct {
    const char *place;
    std::string expected;
  } cases[] = {
      {"r.dbg", "r.dbg"},
      {".debug/r.dbg", ".debug/r.dbg"},
      {nullptr, global + canonical_dir() + "r.dbg"},
  };
  for (const auto &c : cases) {
    fs::remove("r.dbg");
    fs::remove(".debug/r.dbg");
    std::string place = c.place != nullptr ? c.place : c.expected;
    write_file(place, good);
    xof *abfd = open_named("rel.o");
    ASSERT_NE(abfd, nullptr);
    EXPECT_EQ(follow(abfd, global.c_str()), c.expected) << place;
    // Closed while its relative name still means the same file.
    xof_close(abfd);
    opened.pop_back();
    fs::remove(place);
  }
}

// A name that is not a plain file name, or a section that does not hold a
// terminated name and a checksum, leads nowhere, whatever lies there.
TEST_F(Debuglink, NamesAndSectionsThatLeadNowhere) {
  const std::string good = "payload";
  unsigned long crc = zlib_crc(good);
  write_file(path("d.dbg"), good);
  write_file(path("sub/d.dbg"), good);
  write_file(path("up/d.dbg"), good);
  fs::create_directories(path("x"));
  struct {
    const char *leaf;
    std::string contents;
    std::string expected;
  } cases[] = {
      {"plain.o", link_contents("d.dbg", crc), path("d.dbg")},
      {"sub.o", link_contents("sub/d.dbg", crc), ""},
      {"x/up.o", link_contents("../up/d.dbg", crc), ""},
      {"unterminated.o", "d.dbg", ""},
      {"short.o", std::string("d.dbg\0\0\0", 8) + "ab", ""},
  };
  for (const auto &c : cases) {
    xof *abfd = open_named(object_with_link(c.leaf, c.contents));
    ASSERT_NE(abfd, nullptr) << c.leaf;
    EXPECT_EQ(follow(abfd, path("global").c_str()), c.expected) << c.leaf;
  }
  // An empty name is reported as such, also where no checksum follows it.
  for (const std::string &contents : {link_contents("", crc), std::string(4, '\0')}) {
    xof *empty =
        open_named(object_with_link("empty" + std::to_string(contents.size()) + ".o", contents));
    ASSERT_NE(empty, nullptr);
    xof_set_error(xof_error_no_error);
    EXPECT_EQ(follow(empty, nullptr), "");
    EXPECT_EQ(xof_get_error(), xof_error_no_debug_section) << contents.size();
  }
  xof *none = open_named(assemble("none.s", ".text\nret\n"));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(follow(none, nullptr), "");
}

} // namespace
