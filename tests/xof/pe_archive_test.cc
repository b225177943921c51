// ar archives written through the PE vectors: the COFF form of member
// headers and the long-name table, read back by llvm-ar and by the library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pe_image_builder.h"
#include "xof/archive.h"
#include "xof/format.h"
#include "xof/libcoff.h"
#include "xof_test_support.h"

namespace {

// Runs a shell command and returns its standard output. A command that cannot be started gives an
// empty string and the exit status is dropped, so a failure shows up as a mismatch in the text.
std::string output_of(const std::string &cmd) {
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

class PeArchive : public xoftest::WithTestTarget {};

TEST_F(PeArchive, MembersAreWrittenWithTheirNamesAndReadBack) {
  pe_image::image im;
  im.sections.push_back({".data", 4, 0x2000, 4, 0, 0, 0, 0, 0xc0000040});
  // The offset is worked out after the section is added, because the headers' length depends on
  // the image they describe.
  im.sections[0].raw_pointer = static_cast<uint32_t>(pe_image::headers_end(im));
  im.tail = {1, 2, 3, 4};
  // An ar header has 16 bytes for a name. The first leaf fits, while the second, at 24 characters,
  // has to go through the long-name table.
  const std::vector<std::string> leaves = {"one.exe", "a_rather_long_member.exe"};
  for (const std::string &leaf : leaves)
    pe_image::write(path(leaf), pe_image::bytes(im));

  const std::string out = path("lib.a");
  xof *arch = xof_openw(out.c_str(), "pei-x86-64");
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(xof_set_format(arch, xof_archive));
  arch->has_armap = false;
  std::vector<std::string> names;
  std::vector<xof *> members;
  // The pointer moves to each member's archive_next in turn, which keeps the members in the order
  // of the leaves.
  xof **tail = &arch->archive_head;
  for (const std::string &leaf : leaves) {
    names.push_back(path(leaf));
    xof *m = xof_openr(names.back().c_str(), "pei-x86-64");
    ASSERT_NE(m, nullptr);
    members.push_back(m);
    *tail = m;
    tail = &m->archive_next;
  }
  // Closing writes the archive from the chained members, so they must stay open until it returns.
  EXPECT_TRUE(xof_close(arch));
  for (xof *m : members)
    xof_close(m);

  EXPECT_EQ(output_of("llvm-ar t " + out), "one.exe\na_rather_long_member.exe\n");

  xof *in = xof_openr(out.c_str(), "pei-x86-64");
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(xof_check_format(in, xof_archive));
  xof *member = xof_openr_next_archived_file(in, nullptr);
  ASSERT_NE(member, nullptr);
  ASSERT_TRUE(xof_check_format(member, xof_object));
  EXPECT_EQ(member->xvec, &x86_64pei_vec);
  asection *data = xof_get_section_by_name(member, ".data");
  ASSERT_NE(data, nullptr);
  unsigned char bytes[4];
  ASSERT_TRUE(xof_get_section_contents(member, data, bytes, 0, 4));
  EXPECT_EQ(bytes[3], 4);
  xof_close(member);
  xof_close(in);
}

// An import library begins with a short import member: the vectors that
// refuse it must leave the index that the x86-64 vector's match read.
TEST_F(PeArchive, AnIndexSurvivesTheVectorsTriedAfterTheMatch) {
  const char member[] = "\0\0\xff\xff\0\0\x64\x86\0\0\0\0\x0e\0\0\0\0\0\x04\0"
                        "foo\0mylib.dll";
  {
    std::ofstream out(path("foo.ilf"), std::ios::binary);
    // sizeof counts the literal's closing zero, which ends the library name. The two strings then
    // take 4 + 10 = 14 bytes, the 0x0e in the header. The enclosing block closes the stream before
    // llvm-ar reads the file.
    out.write(member, sizeof member);
  }
  const std::string lib = path("libmy.a");
  ASSERT_EQ(std::system(("llvm-ar rcs " + lib + " " + path("foo.ilf")).c_str()), 0);

  // With no target named, the check tries the vectors instead of one chosen by the caller.
  xof *in = xof_openr(lib.c_str(), nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(xof_check_format(in, xof_archive));
  EXPECT_EQ(in->xvec, &x86_64pei_vec);
  EXPECT_TRUE(in->has_armap);
  xof_close(in);
}

} // namespace
