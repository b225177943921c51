// Relocations kept for the whole link: where the file holds them in the kept form they are
// taken in place from a private mapping of it, read the same as copies, stay private when
// changed, are checked like copies, and fail with a message when the file shrinks.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "elf_files.h"
#include "xof/elflink.h"

namespace {

class ElfKeptRelocs : public elffiles::ElfFiles {
protected:
  std::string object() {
    return assemble("r.s", R"(
  .text
  .globl f
f:
  call g
  movl v(%rip), %eax
  call g
  ret
  .data
v:
  .quad f
  .quad v + 8
)");
  }

  std::string messages;
  static ElfKeptRelocs *current;
  static void record(const char *fmt, ...) { current->messages += std::string(fmt) + "\n"; }

  // The relocations of section NAME of ABFD as the link keeps them.
  static Elf_Internal_Rela *kept(xof *abfd, const char *name) {
    asection *sec = xof_get_section_by_name(abfd, name);
    return sec != nullptr ? _xof_elf_link_read_relocs(abfd, sec, nullptr, nullptr, true) : nullptr;
  }

  static bool mapped(xof *abfd, const Elf_Internal_Rela *relocs, size_t count) {
    asection *sec = xof_get_section_by_name(abfd, ".text");
    const Elf_Internal_Shdr *hdr = elf_rel_hdr(elf_section_data(sec));
    return reinterpret_cast<const xof_byte *>(relocs) ==
           xof_image(abfd, static_cast<file_ptr>(hdr->sh_offset),
                     count * sizeof(Elf_Internal_Rela));
  }
};
ElfKeptRelocs *ElfKeptRelocs::current = nullptr;

TEST_F(ElfKeptRelocs, InPlaceRelocationsReadAsCopiesAndStayPrivate) {
  std::string obj = object();
  xof *in_place = open(obj);
  xof *copied = open(obj);
  ASSERT_NE(in_place, nullptr);
  ASSERT_NE(copied, nullptr);
  Elf_Internal_Rela *rels = kept(in_place, ".text");
  ASSERT_NE(rels, nullptr);
  EXPECT_TRUE(mapped(in_place, rels, 3));
  asection *text = xof_get_section_by_name(copied, ".text");
  ASSERT_EQ(text->reloc_count, 3u);
  std::vector<Elf_Internal_Rela> copy(3);
  ASSERT_EQ(_xof_elf_link_read_relocs(copied, text, nullptr, copy.data(), false), copy.data());
  EXPECT_EQ(memcmp(rels, copy.data(), 3 * sizeof(Elf_Internal_Rela)), 0);
  // Asked again, the link gets what it kept.
  EXPECT_EQ(kept(in_place, ".text"), rels);

  // A relocation rewritten by the link changes neither the file nor another reader's view.
  rels[1].r_addend = 0x1234;
  xof *later = open(obj);
  ASSERT_NE(later, nullptr);
  Elf_Internal_Rela *again = kept(later, ".text");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[1].r_addend, copy[1].r_addend);
  section_place rela = place_of(obj, ".rela.text");
  EXPECT_EQ(static_cast<int64_t>(read64(obj, rela.offset + 24 + 16)), copy[1].r_addend);
}

TEST_F(ElfKeptRelocs, RelocationNamingNoSymbolFailsInPlaceAsCopied) {
  std::string obj = object();
  section_place rela = place_of(obj, ".rela.text");
  patch(obj, rela.offset + 24 + 12, 999, 4); // the second relocation names symbol 999
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  current = this;
  xof_error_handler_type saved = xof_set_error_handler(record);
  EXPECT_EQ(kept(abfd, ".text"), nullptr);
  xof_set_error_handler(saved);
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_EQ(messages,
            "%B: bad reloc symbol index (0x%lx >= 0x%lx) for offset 0x%lx in section `%A'\n");
  EXPECT_EQ(elf_section_data(xof_get_section_by_name(abfd, ".text"))->relocs, nullptr);
}

// A file cut short under the mapping: pages wholly past its new end fault, and their readers
// get a message; bytes past the end in its last page read as zeros without a fault, and the
// check at the end of a link finds them by the file's size.
TEST_F(ElfKeptRelocs, FileCutShortUnderTheMappingIsFound) {
  const struct {
    const char *name;
    const char *padding; // ahead of the code, so that the relocations start past the first page
    bool faults;
  } cases[] = {{"in the last page", "", false},
               {"past the last page", "  .fill 8192, 1, 0x90\n", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string obj = assemble(std::string("cut") + (c.faults ? "1" : "0") + ".s",
                               std::string("  .text\n") + c.padding + "f:\n  call g\n  call g\n");
    xof *abfd = open(obj);
    ASSERT_NE(abfd, nullptr);
    // Names come from the mapped string table too: the section is found before the cut.
    asection *text = xof_get_section_by_name(abfd, ".text");
    ASSERT_NE(text, nullptr);
    Elf_Internal_Rela *rels = kept(abfd, ".text");
    ASSERT_NE(rels, nullptr);
    ASSERT_TRUE(mapped(abfd, rels, 2));
    EXPECT_EQ(xof_image_cut_short(), nullptr);
    ASSERT_EQ(truncate(obj.c_str(), 16), 0);
    volatile xof_vma info = rels[1].r_info;
    EXPECT_EQ(info, 0u);
    current = this;
    messages.clear();
    xof_error_handler_type saved = xof_set_error_handler(record);
    xof_set_error(xof_error_no_error);
    Elf_Internal_Rela *again = _xof_elf_link_read_relocs(abfd, text, nullptr, nullptr, true);
    xof_set_error_handler(saved);
    if (c.faults) {
      EXPECT_EQ(again, nullptr);
      EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
      EXPECT_EQ(messages, "%B: file truncated while it was being read\n");
    }
    EXPECT_EQ(xof_image_cut_short(), abfd);
    // Closed, the file is forgotten.
    xof_close(abfd);
    opened.pop_back();
    EXPECT_EQ(xof_image_cut_short(), nullptr);
  }
}

} // namespace

namespace {

// String tables that end with a NUL are used in place; one that does not is copied with a
// NUL after it, as before.
TEST_F(ElfKeptRelocs, StringTablesEndingWithANulAreUsedInPlace) {
  for (bool terminated : {true, false}) {
    SCOPED_TRACE(terminated ? "ends with a NUL" : "runs to its end");
    std::string obj =
        assemble(terminated ? "s1.s" : "s0.s", "  .globl alpha\nalpha:\n  call beta\n");
    section_place strtab = place_of(obj, ".strtab");
    ASSERT_GT(strtab.size, 0);
    if (!terminated)
      patch(obj, strtab.offset + strtab.size - 1, 'z', 1);
    xof *abfd = open(obj);
    ASSERT_NE(abfd, nullptr);
    Elf_Internal_Shdr *hdr = elf_elfsections(abfd)[strtab.index];
    ASSERT_NE(hdr->contents, nullptr);
    const xof_byte *image = xof_image(abfd, strtab.offset, static_cast<xof_size_type>(strtab.size));
    EXPECT_EQ(hdr->contents == image, terminated);
    EXPECT_EQ(hdr->contents[strtab.size - (terminated ? 1 : 0)], '\0');
    std::vector<asymbol *> syms = symbols(abfd);
    bool found = false;
    for (asymbol *s : syms)
      found |= s != nullptr && strcmp(s->name, "alpha") == 0;
    EXPECT_TRUE(found || !terminated);
  }
}

} // namespace
