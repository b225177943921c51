// The i386 core-file notes: Linux and FreeBSD process status and
// information notes, and the FreeBSD notes too short for what they claim.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf_files.h"
#include "xof/elf32-i386.h"

namespace {

class I386Core : public elffiles::ElfFiles {
protected:
  xof *object() { return open(assemble("c.s", ".text\nret\n", "i386-pc-linux-gnu")); }

  // Stores the low byte first, so 4321 (0x10e1) at 24 becomes e1 10 00 00. Nothing checks the
  // bound: the caller must have at + 4 bytes in the vector.
  static void put32(std::vector<char> &d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
      d[at + i] = static_cast<char>(v >> (8 * i));
  }

  // The note borrows both pointers, so the vector must outlive it and must not be resized after
  // this call. descpos stands for the descriptor's place in the file; the tests expect .reg's
  // filepos to be 0x100 plus the offset of the registers.
  Elf_Internal_Note note(const char *name, uint32_t namesz, std::vector<char> &desc) {
    Elf_Internal_Note n = {};
    n.namesz = namesz;
    n.descsz = static_cast<uint32_t>(desc.size());
    n.namedata = const_cast<char *>(name);
    n.descdata = desc.data();
    n.descpos = 0x100;
    return n;
  }
};

TEST_F(I386Core, LinuxProcessStatus) {
  xof *abfd = object();
  // The registers start at 72 and take 68 bytes, so they end at 140, inside the 144-byte
  // descriptor.
  std::vector<char> d(144);
  d[12] = 11; // signal, 16 bits
  put32(d, 24, 4321);
  Elf_Internal_Note n = note("CORE", 5, d);
  ASSERT_TRUE(elf_i386_grok_prstatus(abfd, &n));
  EXPECT_EQ(elf_tdata(abfd)->core_signal, 11);
  EXPECT_EQ(elf_tdata(abfd)->core_pid, 4321);
  asection *reg = xof_get_section_by_name(abfd, ".reg");
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->size, 68u);
  EXPECT_EQ(reg->filepos, 0x100 + 72);

  // 140 bytes would still hold the registers (72 + 68), yet the note is refused: fitting the
  // fields is not enough here.
  std::vector<char> wrong(140);
  Elf_Internal_Note w = note("CORE", 5, wrong);
  EXPECT_FALSE(elf_i386_grok_prstatus(abfd, &w));
}

TEST_F(I386Core, FreeBsdProcessStatusMustHoldWhatItReads) {
  struct {
    size_t descsz;
    uint32_t version, reg_size;
    bool ok;
  } cases[] = {
      {28 + 64, 1, 64, true},  // registers fill the rest
      {28 + 64, 1, 65, false}, // one byte past the descriptor
      {27, 1, 0, false},       // the process id would be read past the end
      {28 + 64, 2, 64, false}, // unknown version
  };
  for (const auto &c : cases) {
    // Each case needs a fresh object, or the .reg made by the accepted first case would still be
    // found when a later case expects none.
    xof *abfd = object();
    std::vector<char> d(c.descsz);
    // These guards keep put32 inside the vector. The 27-byte case gets its version and register
    // size but no signal or process id.
    if (c.descsz >= 12) {
      put32(d, 0, c.version);
      put32(d, 8, c.reg_size);
    }
    if (c.descsz >= 28) {
      put32(d, 20, 6);
      put32(d, 24, 99);
    }
    Elf_Internal_Note n = note("FreeBSD", 8, d);
    EXPECT_EQ(elf_i386_grok_prstatus(abfd, &n), c.ok) << c.descsz << " " << c.reg_size;
    if (c.ok) {
      EXPECT_EQ(elf_tdata(abfd)->core_signal, 6);
      EXPECT_EQ(elf_tdata(abfd)->core_pid, 99);
      asection *reg = xof_get_section_by_name(abfd, ".reg");
      ASSERT_NE(reg, nullptr);
      EXPECT_EQ(reg->size, c.reg_size);
      EXPECT_EQ(reg->filepos, 0x100 + 28);
    } else {
      EXPECT_EQ(xof_get_section_by_name(abfd, ".reg"), nullptr);
    }
  }
}

TEST_F(I386Core, ProcessInformation) {
  xof *abfd = object();
  std::vector<char> d(124);
  memcpy(d.data() + 28, "prog", 4);
  // The trailing space is deliberate input: the command is expected back as "prog -x" without it.
  memcpy(d.data() + 44, "prog -x ", 8);
  Elf_Internal_Note n = note("CORE", 5, d);
  ASSERT_TRUE(elf_i386_grok_psinfo(abfd, &n));
  EXPECT_STREQ(elf_tdata(abfd)->core_program, "prog");
  EXPECT_STREQ(elf_tdata(abfd)->core_command, "prog -x");

  // FreeBSD: the command line's 81 bytes at 25 must lie in the descriptor.
  std::vector<char> f(25 + 81);
  put32(f, 0, 1);
  memcpy(f.data() + 8, "daemon", 6);
  memcpy(f.data() + 25, "daemon -d", 9);
  Elf_Internal_Note fn = note("FreeBSD", 8, f);
  ASSERT_TRUE(elf_i386_grok_psinfo(abfd, &fn));
  EXPECT_STREQ(elf_tdata(abfd)->core_program, "daemon");
  EXPECT_STREQ(elf_tdata(abfd)->core_command, "daemon -d");
  // 105 bytes, one fewer than the 106 that the accepted descriptor above has.
  std::vector<char> short_desc(25 + 80);
  put32(short_desc, 0, 1);
  Elf_Internal_Note sn = note("FreeBSD", 8, short_desc);
  EXPECT_FALSE(elf_i386_grok_psinfo(abfd, &sn));
}

} // namespace
