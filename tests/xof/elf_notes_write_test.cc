// Note records written into a memory buffer, read back by the core-file
// note reader, and in both header byte orders.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xof/elf-core.h"
#include "xof/format.h"

namespace {

// Makes a handle with no file behind it, with just the target set; the target decides the byte
// order of the note headers. Release it with _xof_delete_xof, as the tests here do.
xof *bare(const xof_target *vec) {
  xof *abfd = _xof_new_xof();
  abfd->xvec = vec;
  return abfd;
}

TEST(ElfNotesWrite, RecordsInTheHeaderByteOrder) {
  xof *big = bare(&xof_elf32_big_generic_vec);
  int size = 0;
  const char desc[5] = {1, 2, 3, 4, 5};
  // Starting from a null buffer and size 0, each call appends one record, adds its length to size
  // and returns the buffer to use from then on, so buf is reassigned every time. The caller ends
  // by releasing it with free.
  char *buf = elfcore_write_note(big, nullptr, &size, "LINUX", 0x202, desc, 5);
  ASSERT_NE(buf, nullptr);
  buf = elfcore_write_note(big, buf, &size, nullptr, 7, nullptr, 0);
  ASSERT_NE(buf, nullptr);
  // Each record is three 4-byte words (name size, descriptor size, type), then name and
  // descriptor, each padded to 4 bytes. "LINUX" counts 6 with its NUL and takes 8, the 5
  // descriptor bytes take 8, so the first record is 12 + 8 + 8 = 28 bytes. A null name has size 0,
  // not 1, which leaves a bare 12-byte header and 40 bytes in all.
  const unsigned char expected[] = {
      0, 0, 0, 6, 0, 0, 0, 5, 0, 0, 2, 2, 'L', 'I', 'N', 'U', 'X', 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, // no name, no descriptor
  };
  // The size must match first, or the memcmp could read past the end of buf.
  ASSERT_EQ(size, static_cast<int>(sizeof expected));
  EXPECT_EQ(memcmp(buf, expected, sizeof expected), 0);
  free(buf);
  _xof_delete_xof(big);
}

TEST(ElfNotesWrite, RegisterNotesByPseudoSection) {
  xof *little = bare(&xof_elf64_x86_64_vec);
  struct {
    const char *section;
    const char *owner;
    uint32_t type;
  } cases[] = {
      {".reg2", "CORE", 2},
      {".reg-xfp", "LINUX", 0x46e62b7f},
      {".reg-xstate", "LINUX", 0x202},
      {".reg-ppc-vmx", "LINUX", 0x100},
      {".reg-s390-high-gprs", "LINUX", 0x300},
      {".reg-s390-prefix", "LINUX", 0x305},
  };
  for (const auto &c : cases) {
    int size = 0;
    char *buf = elfcore_write_register_note(little, nullptr, &size, c.section, "abcd", 4);
    ASSERT_NE(buf, nullptr) << c.section;
    size_t namesz = strlen(c.owner) + 1;
    // Both owners round up to 8 bytes (5 for "CORE", 6 for "LINUX"), so every case gives 12 + 8 +
    // 4 = 24.
    EXPECT_EQ(static_cast<size_t>(size), 12 + ((namesz + 3) & ~size_t{3}) + 4) << c.section;
    EXPECT_EQ(xof_getl32(buf), namesz) << c.section;
    EXPECT_EQ(xof_getl32(buf + 8), c.type) << c.section;
    EXPECT_STREQ(buf + 12, c.owner) << c.section;
    free(buf);
  }
  int size = 0;
  // A section name with no register note yields null and leaves size untouched.
  EXPECT_EQ(elfcore_write_register_note(little, nullptr, &size, ".reg", "abcd", 4), nullptr);
  EXPECT_EQ(size, 0);

  // The per-register writers give the same records.
  int a = 0, b = 0;
  char *one = elfcore_write_xstatereg(little, nullptr, &a, "wxyz", 4);
  char *two = elfcore_write_register_note(little, nullptr, &b, ".reg-xstate", "wxyz", 4);
  ASSERT_EQ(a, b);
  EXPECT_EQ(memcmp(one, two, static_cast<size_t>(a)), 0);
  free(one);
  free(two);
  _xof_delete_xof(little);
}

TEST(ElfNotesWrite, WrittenNotesReadBackAsPseudoSections) {
  xof *little = bare(&xof_elf64_x86_64_vec);
  int size = 0;
  char fpregs[512] = {}, xstate[64] = {};
  char *buf = elfcore_write_prfpreg(little, nullptr, &size, fpregs, sizeof fpregs);
  buf = elfcore_write_xstatereg(little, buf, &size, xstate, sizeof xstate);
  ASSERT_NE(buf, nullptr);
  // The notes do not depend on the handle that wrote them: buf is still read after this and freed
  // on its own.
  _xof_delete_xof(little);

  std::filesystem::create_directories(KN_TEST_TMPDIR);
  std::string path = std::string(KN_TEST_TMPDIR) + "/notes_write_core";
  // A core file holding only a PT_NOTE with the notes written above.
  std::vector<unsigned char> image(64 + 56);
  const unsigned char ident[] = {0x7f, 'E', 'L', 'F', ELFCLASS64, ELFDATA2LSB, EV_CURRENT};
  memcpy(image.data(), ident, sizeof ident);
  xof_putl16(ET_CORE, image.data() + 16);
  xof_putl16(EM_X86_64, image.data() + 18);
  xof_putl32(EV_CURRENT, image.data() + 20);
  // The program header table starts at 64, right behind the ELF header, with one entry of 56
  // bytes.
  xof_putl64(64, image.data() + 32);
  xof_putl16(64, image.data() + 52);
  xof_putl16(56, image.data() + 54);
  xof_putl16(1, image.data() + 56);
  xof_putl32(PT_NOTE, image.data() + 64);
  // The notes are appended at 64 + 56 = 120, so the segment's file offset must say the same.
  xof_putl64(120, image.data() + 64 + 8);
  xof_putl64(static_cast<xof_vma>(size), image.data() + 64 + 32);
  image.insert(image.end(), buf, buf + size);
  free(buf);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(image.data()), static_cast<long>(image.size()));

  xof *core = xof_openr(path.c_str(), nullptr);
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(xof_check_format(core, xof_core));
  asection *reg2 = xof_get_section_by_name(core, ".reg2");
  ASSERT_NE(reg2, nullptr);
  EXPECT_EQ(reg2->size, 512u);
  // The section starts at the descriptor, past the 12-byte note header and the padded 8-byte name.
  EXPECT_EQ(reg2->filepos, 120 + 20);
  asection *xs = xof_get_section_by_name(core, ".reg-xstate");
  ASSERT_NE(xs, nullptr);
  // 512 needs no padding, so the second note starts at 652 and its descriptor at 672.
  EXPECT_EQ(xs->filepos, 120 + 20 + 512 + 20);
  xof_close(core);
  std::filesystem::remove(path);
}

} // namespace
