// The first i386 PLT entry as the dynamic-section finishing writes it: the
// absolute form of executables, the %ebx-relative form of shared objects,
// and the pad byte of the VxWorks table.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "elf_files.h"
#include "xof/elf32-i386.h"

namespace {

struct plt0_case {
  bool vxworks, shared;
  std::vector<xof_byte> expected;
};

class I386Plt0 : public elffiles::ElfFiles, public ::testing::WithParamInterface<plt0_case> {};

asection *made(xof *abfd, const char *name, xof_size_type size, xof_vma vma) {
  asection *s = xof_make_section_with_flags(abfd, name, SECT_CONTENTS_PRESENT | SECT_ALLOCATE);
  s->size = size;
  s->contents = static_cast<xof_byte *>(xof_zalloc(abfd, size));
  s->output_section = s;
  s->vma = vma;
  return s;
}

TEST_P(I386Plt0, FirstEntry) {
  const plt0_case &c = GetParam();
  xof *obfd = xof_openw(path("out").c_str(), "elf32-i386");
  ASSERT_NE(obfd, nullptr);
  ASSERT_TRUE(xof_set_format(obfd, xof_object));
  xof_link_info info = {};
  info.shared = c.shared;
  info.executable = !c.shared;
  info.output_xof = obfd;
  info.hash = c.vxworks ? elf_i386_vxworks_link_hash_table_create(obfd)
                        : elf_i386_link_hash_table_create(obfd);
  ASSERT_NE(info.hash, nullptr);
  elf_i386_link_hash_table *htab = elf_i386_hash_table(&info);
  htab->dynobj = obfd;
  htab->dynamic_sections_created = true;
  made(obfd, ".dynamic", 0, 0x9000);
  htab->sgot = made(obfd, ".got", 0, 0x8ff0);
  htab->sgotplt = made(obfd, ".got.plt", 12, 0x9100);
  htab->splt = made(obfd, ".plt", 16, 0x1000);

  ASSERT_TRUE(elf_i386_finish_dynamic_sections(obfd, &info));
  EXPECT_EQ(std::vector<xof_byte>(htab->splt->contents, htab->splt->contents + 16), c.expected);
  // The header's first word is the address of .dynamic.
  EXPECT_EQ(xof_getl32(htab->sgotplt->contents), 0x9000u);
  elf_i386_link_hash_table_free(info.hash);
  xof_close_all_done(obfd);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, I386Plt0,
    ::testing::Values(
        // pushl GOT+4; jmp *GOT+8, with .got.plt at 0x9100.
        plt0_case{
            false, false, {0xff, 0x35, 0x04, 0x91, 0, 0, 0xff, 0x25, 0x08, 0x91, 0, 0, 0, 0, 0, 0}},
        plt0_case{false, true, {0xff, 0xb3, 4, 0, 0, 0, 0xff, 0xa3, 8, 0, 0, 0, 0, 0, 0, 0}},
        plt0_case{
            true, true, {0xff, 0xb3, 4, 0, 0, 0, 0xff, 0xa3, 8, 0, 0, 0, 0x90, 0x90, 0x90, 0x90}}));

} // namespace
