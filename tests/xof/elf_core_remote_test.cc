// An executable's image read back from "process memory": the program's
// segments placed at a shifted load base, read through a function.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf_files.h"
#include "xof/elf-core.h"

namespace {

// The memory of the pretended process: BYTES at LOW.
xof_vma low;
std::vector<xof_byte> memory;
int read_memory(xof_vma vma, xof_byte *myaddr, int len) {
  if (vma < low || vma - low > memory.size() || static_cast<size_t>(len) > memory.size() - (vma - low))
    return EIO;
  memcpy(myaddr, memory.data() + (vma - low), static_cast<size_t>(len));
  return 0;
}

class ElfRemote : public elffiles::ElfFiles {
protected:
  // A static executable loaded at SHIFT above its link addresses.
  xof *load(xof_vma shift) {
    std::string obj = assemble("p.s", ".text\n.globl _start\n_start: ret\n.data\n.long 7\n");
    exe = path("p");
    EXPECT_EQ(std::system(("ld.lld -static -o " + exe + " " + obj).c_str()), 0);
    std::ifstream in(exe, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    xof *templ = open(exe);
    EXPECT_NE(templ, nullptr);
    const Elf_Internal_Phdr *ph = elf_tdata(templ)->phdr;
    low = ~xof_vma{0};
    xof_vma high = 0;
    for (unsigned i = 0; i < elf_elfheader(templ)->e_phnum; i++)
      if (ph[i].p_type == PT_LOAD) {
        low = std::min(low, (shift + ph[i].p_vaddr) & ~xof_vma{0xfff});
        high = std::max(high, shift + ph[i].p_vaddr + ph[i].p_memsz + 0x2000);
      }
    memory.assign(high - low, 0);
    // Mapped as the loader maps: whole pages of the file.
    for (unsigned i = 0; i < elf_elfheader(templ)->e_phnum; i++) {
      if (ph[i].p_type != PT_LOAD)
        continue;
      xof_vma from = ph[i].p_offset & ~xof_vma{0xfff};
      xof_vma to = std::min<xof_vma>(file.size(), ph[i].p_offset + ph[i].p_filesz + 0xfff);
      memcpy(memory.data() + ((shift + ph[i].p_vaddr) & ~xof_vma{0xfff}) - low,
             file.data() + from, to - from);
    }
    return templ;
  }
  std::string exe;
  std::vector<char> file;
};

TEST_F(ElfRemote, ImageOfALoadedExecutable) {
  xof *templ = load(0x10000000);
  xof_vma ehdr = 0x10000000 + elf_tdata(templ)->phdr[1].p_vaddr; // the first PT_LOAD holds it
  ASSERT_EQ(elf_tdata(templ)->phdr[1].p_type, PT_LOAD);
  xof_vma loadbase = 0;
  xof *image = xof_elf_xof_from_remote_memory(templ, ehdr, &loadbase, read_memory);
  ASSERT_NE(image, nullptr);
  opened.push_back(image);
  EXPECT_EQ(loadbase, 0x10000000u);
  EXPECT_STREQ(image->filename, "<in-memory>");
  EXPECT_NE(image->flags & OBJ_MEMORY_BACKED, 0u);
  ASSERT_TRUE(xof_check_format(image, xof_object));
  EXPECT_EQ(image->xvec, templ->xvec);
  EXPECT_EQ(elf_elfheader(image)->e_phnum, elf_elfheader(templ)->e_phnum);
  // The section headers lie past the loaded bytes: they are not claimed.
  EXPECT_EQ(elf_elfheader(image)->e_shnum, 0u);

  // Every loaded byte is where the file has it.
  const Elf_Internal_Phdr *ph = elf_tdata(templ)->phdr;
  for (unsigned i = 0; i < elf_elfheader(templ)->e_phnum; i++) {
    if (ph[i].p_type != PT_LOAD || ph[i].p_offset < 64)
      continue;
    std::vector<char> got(ph[i].p_filesz);
    ASSERT_EQ(xof_seek(image, static_cast<file_ptr>(ph[i].p_offset), SEEK_SET), 0);
    ASSERT_EQ(xof_bread(got.data(), got.size(), image), got.size());
    EXPECT_EQ(memcmp(got.data(), file.data() + ph[i].p_offset, got.size()), 0) << i;
  }
}

TEST_F(ElfRemote, UnreadableMemoryAndWrongClass) {
  xof *templ = load(0);
  xof_vma ehdr = elf_tdata(templ)->phdr[1].p_vaddr;
  errno = 0;
  EXPECT_EQ(xof_elf_xof_from_remote_memory(templ, ehdr + 0x100000, nullptr, read_memory), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_system_call);
  EXPECT_EQ(errno, EIO);

  // The 32-bit reader does not take a 64-bit image.
  EXPECT_EQ(_xof_elf32_xof_from_remote_memory(templ, ehdr, nullptr, read_memory), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
}

} // namespace
