// The version tables of a shared library: record counts bounded by the size
// of their sections, so a damaged count is refused at once.
#include <gtest/gtest.h>
#include <string>

#include "elf_files.h"

namespace {

class ElfVersionTables : public elffiles::ElfFiles {
protected:
  // A library defining f@V1 and needing g@V2 of another library.
  std::string library() {
    std::string dep = assemble("d.s", "  .globl g\ng: ret\n");
    std::string map = path("d.map");
    std::ofstream(map) << "V2 { global: g; local: *; };\n";
    std::string libd = path("libd.so");
    std::string cmd = "ld.lld -shared --version-script=" + map + " " + dep + " -o " + libd;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string obj = assemble("v.s", "  .globl f\nf: call g\n");
    std::string vmap = path("v.map");
    std::ofstream(vmap) << "V1 { global: f; local: *; };\n";
    std::string lib = path("libv.so");
    cmd = "ld.lld -shared --version-script=" + vmap + " " + obj + " " + libd + " -o " + lib;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return lib;
  }
};

struct bound_case {
  const char *section;
  long next_field; // offset of vd_next / vn_next in the first record
};

TEST_F(ElfVersionTables, RecordCountBeyondTheSectionIsABadValue) {
  const bound_case cases[] = {{".gnu.version_d", 16}, {".gnu.version_r", 12}};
  for (const bound_case &c : cases) {
    SCOPED_TRACE(c.section);
    std::string lib = library();
    xof *good = open(lib);
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(_xof_elf_slurp_version_tables(good, false));

    section_place sec = place_of(lib, c.section);
    ASSERT_GE(sec.index, 0);
    long shoff = static_cast<long>(read64(lib, 40));
    // sh_info 2^31, and a first record that points at itself.
    patch(lib, shoff + 64 * sec.index + 44, 0x80000000u, 4);
    patch(lib, sec.offset + c.next_field, 0, 4);
    xof *abfd = open(lib);
    ASSERT_NE(abfd, nullptr);
    EXPECT_FALSE(_xof_elf_slurp_version_tables(abfd, false));
    EXPECT_EQ(xof_get_error(), xof_error_bad_value);
    EXPECT_EQ(elf_tdata(abfd)->verdef, nullptr);
  }
}

struct aux_case {
  const char *section;
  long count_field; // offset of vd_cnt / vn_cnt in the first record
};

// A first record claiming more auxiliary records than its section has room for is refused
// before anything is allocated for them.
TEST_F(ElfVersionTables, AuxiliaryCountBeyondTheSectionIsABadValue) {
  const aux_case cases[] = {{".gnu.version_d", 6}, {".gnu.version_r", 2}};
  for (const aux_case &c : cases) {
    SCOPED_TRACE(c.section);
    std::string lib = library();
    section_place sec = place_of(lib, c.section);
    ASSERT_GE(sec.index, 0);
    patch(lib, sec.offset + c.count_field, 0xffff, 2);
    xof *abfd = open(lib);
    ASSERT_NE(abfd, nullptr);
    EXPECT_FALSE(_xof_elf_slurp_version_tables(abfd, false));
    EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  }
}

} // namespace
