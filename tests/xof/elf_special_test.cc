// The ELF type and flags a section gets from its name, the debugging-name
// rule, and sections made from program headers.
#include <gtest/gtest.h>
#include <string>

#include "tests/xof/elf_test_vectors.h"

namespace {

struct special_case {
  const char *name;
  bool rela;
  unsigned int type; // 0: no rule
  xof_vma flags;
};

class SpecialSection : public testing::TestWithParam<special_case> {};

TEST_P(SpecialSection, TypeAndFlagsByName) {
  const special_case &c = GetParam();
  xof *abfd = _xof_new_xof();
  ASSERT_NE(abfd, nullptr);
  abfd->xvec = &elftest::x86_64_vec;
  asection sec{};
  sec.name = c.name;
  sec.use_rela_p = c.rela;
  const xof_elf_special_section *rule = _xof_elf_get_sec_type_attr(abfd, &sec);
  if (c.type == 0) {
    EXPECT_EQ(rule, nullptr) << c.name << " took " << rule->prefix;
  } else {
    ASSERT_NE(rule, nullptr) << c.name;
    EXPECT_EQ(rule->type, c.type) << c.name;
    EXPECT_EQ(rule->attr, c.flags) << c.name;
  }
  _xof_delete_xof(abfd);
}

constexpr xof_vma WA = SHF_WRITE | SHF_ALLOC, AX = SHF_ALLOC | SHF_EXECINSTR;

INSTANTIATE_TEST_SUITE_P(
    Names, SpecialSection,
    testing::Values(
        special_case{".tbss", false, SHT_NOBITS, WA | SHF_TLS},
        special_case{".text.hot", false, SHT_PROGBITS, AX}, special_case{".textual", false, 0, 0},
        special_case{".text", false, SHT_PROGBITS, AX},
        special_case{".rela.dyn", false, SHT_RELA, 0}, special_case{".rel.dyn", true, SHT_REL, 0},
        special_case{".relx", false, SHT_REL, 0}, special_case{".relx", true, 0, 0},
        special_case{".stab.indexstr", false, SHT_STRTAB, 0}, special_case{".stab", false, 0, 0},
        special_case{".note.GNU-stack", false, SHT_PROGBITS, 0},
        special_case{".note.ABI-tag", false, SHT_NOTE, 0}, special_case{".comment.x", false, 0, 0},
        special_case{".gnu.version_d", false, SHT_GNU_verdef, 0},
        special_case{".gnu.linkonce.b.x", false, SHT_NOBITS, WA}, special_case{".Abc", false, 0, 0},
        special_case{"..x", false, 0, 0}, special_case{"text", false, 0, 0},
        special_case{".rela.text.f_1", true, SHT_RELA, 0},
        special_case{".rodata1", false, SHT_PROGBITS, SHF_ALLOC},
        special_case{".tdata.x", false, SHT_PROGBITS, WA | SHF_TLS},
        special_case{".pltx", false, 0, 0}, special_case{".r", false, 0, 0}));

TEST(DebugSectionName, ByTheTextAfterTheDot) {
  for (const char *name : {".debug_str", ".debug", ".gnu.linkonce.wi.x", ".line", ".stab",
                           ".stabstr", ".stab.excl", ".zdebug_info"})
    EXPECT_TRUE(_xof_elf_is_debug_section_name(name)) << name;
  for (const char *name : {".comment", ".note", ".gnu.linkonce.t.x", "debug", ".lin", ".d", "."})
    EXPECT_FALSE(_xof_elf_is_debug_section_name(name)) << name;
}

// A file being written, for the section maker and the program-header reader.
class ElfOutput : public testing::Test {
protected:
  void SetUp() override {
    abfd = _xof_new_xof();
    ASSERT_NE(abfd, nullptr);
    abfd->xvec = &elftest::x86_64_vec;
    abfd->direction = write_direction;
    abfd->format = xof_object;
    ASSERT_TRUE(xof_elf_make_generic_object(abfd));
  }
  void TearDown() override { _xof_delete_xof(abfd); }
  xof *abfd = nullptr;
};

TEST_F(ElfOutput, NewSectionsStartWithTheirRule) {
  EXPECT_EQ(elf_tdata(abfd)->object_id, GENERIC_ELF_DATA);
  EXPECT_EQ(elf_tdata(abfd)->program_header_size, static_cast<xof_size_type>(-1));

  asection *tbss = xof_make_section_with_flags(abfd, ".tbss", SECT_MADE_BY_LINKER);
  ASSERT_NE(tbss, nullptr);
  EXPECT_EQ(elf_section_data(tbss)->this_hdr.sh_type, SHT_NOBITS);
  EXPECT_EQ(elf_section_data(tbss)->this_hdr.sh_flags, WA | SHF_TLS);
  EXPECT_TRUE(tbss->use_rela_p);
  // Its symbol is made when first asked for, once.
  asymbol *sym = xof_section_symbol(tbss);
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(xof_section_symbol(tbss), sym);
  EXPECT_EQ(*xof_section_symbol_ptr_ptr(tbss), sym);
  EXPECT_EQ(sym->section, tbss);
  EXPECT_EQ(sym->the_xof, abfd);
  EXPECT_STREQ(sym->name, ".tbss");
  EXPECT_EQ(sym->value, 0u);
  EXPECT_EQ(sym->flags, static_cast<flagword>(SYM_NAMES_SECTION));

  // A section with user-given flags is typed from its flags later.
  asection *data = xof_make_section_with_flags(abfd, ".data", SECT_ALLOCATE);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(elf_section_data(data)->this_hdr.sh_type, 0u);
  asection *text = xof_make_section(abfd, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(elf_section_data(text)->this_hdr.sh_type, SHT_PROGBITS);
}

TEST_F(ElfOutput, SectionsMadeAlikeShareTheirData) {
  const flagword made = SECT_MADE_BY_LINKER | SECT_ALLOCATE;
  asection *a = _xof_elf_make_section_sharing_data(abfd, ".rela.text.a", made, 3);
  asection *b = _xof_elf_make_section_sharing_data(abfd, ".rela.text.b", made, 2);
  asection *rel = _xof_elf_make_section_sharing_data(abfd, ".rel.text.c", made, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(elf_section_data(a), elf_section_data(b));
  EXPECT_EQ(elf_section_data(a)->this_hdr.sh_type, SHT_RELA);
  // Data the hook fills differently are not shared.
  EXPECT_NE(elf_section_data(rel), elf_section_data(a));
  EXPECT_EQ(elf_section_data(rel)->this_hdr.sh_type, SHT_REL);
  EXPECT_EQ(a->alignment_power, 3u);
  EXPECT_EQ(b->alignment_power, 2u);
  EXPECT_EQ(b->flags, made);
  EXPECT_EQ(xof_get_section_by_name(abfd, ".rela.text.b"), b);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, rel);
  // A name already taken makes nothing, and the next section still finds its
  // shared record.
  EXPECT_EQ(_xof_elf_make_section_sharing_data(abfd, ".rela.text.a", made, 0), nullptr);
  asection *d = _xof_elf_make_section_sharing_data(abfd, ".rela.text.d", made, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(elf_section_data(d), elf_section_data(a));
  EXPECT_EQ(abfd->section_count, 4u);
  // Sections made the ordinary way keep data of their own.
  asection *own = xof_make_section_with_flags(abfd, ".rela.text.e", made);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(elf_section_data(own), elf_section_data(a));
  EXPECT_EQ(elf_section_data(own)->this_hdr.sh_type, SHT_RELA);
}

TEST_F(ElfOutput, ArchitectureMustBeTheBackEndsOrUnknown) {
  EXPECT_TRUE(_xof_elf_set_arch_mach(abfd, xof_arch_i386, MACH_X86_64));
  EXPECT_EQ(xof_get_mach(abfd), static_cast<unsigned long>(MACH_X86_64));
  const xof_arch_info *before = abfd->arch_info;
  EXPECT_FALSE(_xof_elf_set_arch_mach(abfd, xof_arch_l1om, 0));
  EXPECT_EQ(abfd->arch_info, before);
}

TEST_F(ElfOutput, SegmentSplitIntoFileAndZeroFilledParts) {
  Elf_Internal_Phdr load = {.p_type = PT_LOAD,
                            .p_flags = PF_R | PF_X,
                            .p_offset = 0x1000,
                            .p_vaddr = 0x401000,
                            .p_paddr = 0x401000,
                            .p_filesz = 0x100,
                            .p_memsz = 0x300,
                            .p_align = 0x1000};
  ASSERT_TRUE(xof_section_from_phdr(abfd, &load, 2));
  asection *a = xof_get_section_by_name(abfd, "load2a");
  asection *b = xof_get_section_by_name(abfd, "load2b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->size, 0x100u);
  EXPECT_EQ(a->filepos, 0x1000);
  EXPECT_EQ(a->flags, static_cast<flagword>(SECT_CONTENTS_PRESENT | SECT_ALLOCATE | SECT_LOADABLE |
                                            SECT_HOLDS_CODE | SECT_NOT_WRITABLE));
  EXPECT_EQ(b->size, 0x200u);
  EXPECT_EQ(b->vma, 0x401100u);
  EXPECT_EQ(b->filepos, 0x1100);
  EXPECT_EQ(b->alignment_power, 8u); // the lowest set bit of 0x401100
  EXPECT_EQ(b->flags, static_cast<flagword>(SECT_ALLOCATE | SECT_HOLDS_CODE | SECT_NOT_WRITABLE));

  // Only a zero-filled part, and an empty segment.
  Elf_Internal_Phdr bss = {.p_type = PT_LOAD,
                           .p_flags = PF_R | PF_W,
                           .p_vaddr = 0x600000,
                           .p_memsz = 0x40,
                           .p_align = 0x10};
  ASSERT_TRUE(xof_section_from_phdr(abfd, &bss, 3));
  ASSERT_NE(xof_get_section_by_name(abfd, "load3"), nullptr);
  EXPECT_EQ(xof_get_section_by_name(abfd, "load3")->alignment_power, 4u);
  Elf_Internal_Phdr empty = {.p_type = PT_GNU_STACK};
  unsigned int count = abfd->section_count;
  ASSERT_TRUE(xof_section_from_phdr(abfd, &empty, 4));
  EXPECT_EQ(abfd->section_count, count);
}

} // namespace
