// Adding ELF archives: members are pulled by the symbol map while they define
// symbols the link still needs.
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "elf_files.h"
#include "xof/archive.h"
#include "xof/elflink.h"

namespace {

// A plain callback cannot reach the fixture, so SetUp() publishes its vector here before any
// archive is added. It is valid only during that test.
const xof_target *link_vec = nullptr;
// Records pulls in order, each as symbol<member> and a space, so one comparison checks which
// members came in, why, and in what sequence.
std::string pulled;

// Returning true accepts the member. A pull of /tmp/m1.s.o for one adds "one<m1.s.o> ".
xof_boolean record_member(xof_link_info *, xof *member, const char *name) {
  const char *slash = strrchr(member->filename, '/');
  pulled += std::string(name) + "<" + (slash != nullptr ? slash + 1 : member->filename) + "> ";
  member->xvec = link_vec; // the member is added through the link's ELF vector
  return true;
}
xof_boolean ok_multiple_common(xof_link_info *, const char *, xof *, xof_link_hash_type, xof_vma,
                               xof *, xof_link_hash_type, xof_vma) {
  return true;
}
const xof_link_callbacks callbacks = {
    .add_archive_element = record_member,
    .multiple_common = ok_multiple_common,
};

class ElfArchive : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    vec = xof_elf64_little_generic_vec;
    // Only this slot is replaced; the backend data remains that of the generic vector.
    vec._xof_link_add_symbols = xof_elf_link_add_symbols;
    link_vec = &vec;
    out = new_object();
    out->xvec = &vec;
    info.output_xof = out;
    info.callbacks = &callbacks;
    info.executable = 1;
    info.hash = _xof_elf_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    pulled.clear();
  }
  void TearDown() override {
    _xof_elf_link_hash_table_free(info.hash);
    out->xvec = &xoftest::test_vec;
    xof_close(out);
    // The ELF vectors' close slot leaves an archive's members open.
    for (xof *ar : archives)
      _xof_archive_close_and_cleanup(ar);
    ElfFiles::TearDown();
  }
  bool add_object(const std::string &leaf, const std::string &text) {
    names.push_back(assemble(leaf, text));
    xof *abfd = open(names.back());
    if (abfd == nullptr)
      return false;
    abfd->xvec = &vec;
    return xof_elf_link_add_symbols(abfd, &info);
  }
  // An archive of the given members (leaf, assembly) in order.
  xof *archive(const std::string &leaf, const std::vector<std::pair<std::string, std::string>> &m,
               bool with_map = true) {
    // With "s" llvm-ar writes the symbol map, with "S" it leaves it out.
    std::string cmd = std::string("llvm-ar ") + (with_map ? "rcs " : "rcS ") + path(leaf);
    for (const auto &[name, text] : m)
      cmd += " " + assemble(name, text);
    // An archive without members is just the 8-byte magic, written directly.
    if (m.empty())
      cmd = "printf '!<arch>\\n' > " + path(leaf);
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    names.push_back(path(leaf));
    // Members are x86-64 objects, which only their own vector claims.
    xof *abfd = xof_openr(names.back().c_str(), "elf64-x86-64");
    if (abfd == nullptr)
      return nullptr;
    // Registered in opened before the format check, so a file that fails it is still recorded;
    // archives receives only files recognised as archives, which TearDown() then cleans up as
    // such.
    opened.push_back(abfd);
    if (!xof_check_format(abfd, xof_archive))
      return nullptr;
    archives.push_back(abfd);
    return abfd;
  }
  elf_link_hash_entry *lookup(const char *name) {
    return elf_link_hash_lookup(elf_hash_table(&info), name, false, false, false);
  }
  // List nodes do not move, so the name pointers passed to xof_openr() stay valid as more files
  // are added.
  std::list<std::string> names;
  std::vector<xof *> archives;
  xof_target vec;
  xof *out = nullptr;
  xof_link_info info = {};
};

TEST_F(ElfArchive, MembersArePulledOnceAndPassesRepeat) {
  ASSERT_TRUE(add_object("main.s", ".text\ncall one\ncall two\n.weak w\ncall w\n"));
  // m1 defines one and two; m2 defines w (only weakly referenced) and
  // needs three, which m0, earlier in the archive, defines.
  xof *ar = archive("lib.a", {{"m0.s", ".text\n.globl three\nthree: ret\n"},
                              {"m1.s", ".text\n.globl one\none: ret\n.globl two\ntwo: call four\n"},
                              {"m2.s", ".text\n.globl w\nw: ret\n"},
                              {"m3.s", ".text\n.globl four\nfour: call three\n"}});
  ASSERT_NE(ar, nullptr);
  ASSERT_TRUE(xof_elf_link_add_symbols(ar, &info)) << xof_errmsg(xof_get_error());
  // On the first pass three is not yet wanted, so m0 is skipped. one pulls m1, which also settles
  // two and asks for four; the weak w pulls nothing; four pulls m3, which asks for three. Only a
  // second pass over the map can then fetch m0.
  EXPECT_EQ(pulled, "one<m1.s.o> four<m3.s.o> three<m0.s.o> ");
  EXPECT_EQ(elf_link_kind(lookup("w")), xof_link_hash_undefweak);
  EXPECT_EQ(elf_link_kind(lookup("three")), xof_link_hash_defined);
}

// Both symbols start as commons. fc.s offers just another common and ff.s a function, so neither
// is pulled; fd.s has a data definition of c, which replaces the common, while d stays common.
TEST_F(ElfArchive, CommonsPullOnlyRealDataDefinitions) {
  ASSERT_TRUE(add_object("main.s", ".comm c,4,4\n.comm d,4,4\n"));
  xof *ar =
      archive("lib.a", {{"fc.s", ".comm c,8,8\n"},
                        {"ff.s", ".text\n.globl d\n.type d,@function\nd: ret\n"},
                        {"fd.s", ".data\n.p2align 3\n.globl c\n.type c,@object\nc: .long 7\n"}});
  ASSERT_NE(ar, nullptr);
  ASSERT_TRUE(xof_elf_link_add_symbols(ar, &info));
  EXPECT_EQ(pulled, "c<fd.s.o> ");
  EXPECT_EQ(elf_link_kind(lookup("c")), xof_link_hash_defined);
  EXPECT_EQ(elf_link_kind(lookup("d")), xof_link_hash_common);
}

TEST_F(ElfArchive, ArchivesWithoutAMap) {
  xof *empty = archive("empty.a", {});
  ASSERT_NE(empty, nullptr);
  // With no members there is nothing a map could have listed, so its absence is accepted; the
  // archive below has a member and is refused.
  EXPECT_TRUE(xof_elf_link_add_symbols(empty, &info));
  xof *nomap = archive("nomap.a", {{"x.s", ".text\n.globl x\nx: ret\n"}}, false);
  ASSERT_NE(nomap, nullptr);
  EXPECT_FALSE(xof_elf_link_add_symbols(nomap, &info));
  EXPECT_EQ(xof_get_error(), xof_error_no_armap);
}

} // namespace
