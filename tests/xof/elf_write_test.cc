// Writing ELF output: section headers, numbering, the written file.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "tests/xof/elf_out_support.h"
#include "tests/xof/elf_test_vectors.h"
#include "xof/elf-xof.h"

namespace {

// Asking an ELF file for a standard section must leave the shared section
// as it was: pool memory of one file hung from it would dangle once the
// file is closed.
TEST(ElfNewSectionHook, LeavesStandardSectionsShared) {
  asection *std_secs[] = {xof_abs_section_ptr, xof_und_section_ptr, xof_com_section_ptr,
                          xof_ind_section_ptr};
  const char *names[] = {"*ABS*", "*UND*", "*COM*", "*IND*"};
  xof *abfd = _xof_new_xof();
  ASSERT_NE(abfd, nullptr);
  abfd->xvec = &elftest::x86_64_vec;
  abfd->direction = write_direction;
  ASSERT_TRUE(xof_elf_make_generic_object(abfd));
  for (int i = 0; i < 4; i++) {
    void *data = std_secs[i]->used_by_xof;
    asymbol *sym = xof_section_made_symbol(std_secs[i]);
    unsigned int rela = std_secs[i]->use_rela_p;
    EXPECT_EQ(xof_make_section_old_way(abfd, names[i]), std_secs[i]);
    EXPECT_EQ(std_secs[i]->used_by_xof, data) << names[i];
    EXPECT_EQ(xof_section_made_symbol(std_secs[i]), sym) << names[i];
    EXPECT_EQ(std_secs[i]->use_rela_p, rela) << names[i];
  }
  _xof_delete_xof(abfd);
}

} // namespace

namespace {

using namespace elfout;

class ElfWrite : public testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(KN_TEST_TMPDIR);
    std::string templ = std::string(KN_TEST_TMPDIR) + "/writeXXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

// A relocatable object copied without a link: each relocation section
// follows its section, then .shstrtab, .symtab and .strtab; names share
// tails in .shstrtab.
TEST_F(ElfWrite, NumberingOfACopiedObject) {
  std::string path = dir + "/copy.o";
  xof *abfd = new_output(&paged64_vec, path, OBJ_HAS_RELOCS);
  ASSERT_NE(abfd, nullptr);
  add_section(abfd, ".text", text_flags | SECT_HAS_RELOCS, 0, 0x10, 4);
  add_section(abfd, ".data", data_flags, 0, 0x8, 3);
  ASSERT_TRUE(xof_close(abfd));

  std::string out = run("llvm-readelf -h -S -W " + path);
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  EXPECT_NE(out.find("Section header string table index: 4"), std::string::npos) << out;
  const char *rows[] = {"[ 1] .text ",     "[ 2] .rela.text ", "[ 3] .data ",
                        "[ 4] .shstrtab ", "[ 5] .symtab ",    "[ 6] .strtab "};
  for (const char *row : rows)
    EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
  // .rela.text links to .symtab and applies to section 1.
  EXPECT_NE(out.find("RELA            0000000000000000 "), std::string::npos) << out;
  EXPECT_NE(out.find(" 18      5   1  8"), std::string::npos) << out;

  std::string strings = run("llvm-readelf -p .shstrtab " + path);
  EXPECT_NE(strings.find("[     1] .symtab\n"), std::string::npos) << strings;
  EXPECT_NE(strings.find(".rela.text"), std::string::npos) << strings;
  EXPECT_EQ(strings.find("] .text\n"), std::string::npos) << strings;
}

// More than 65279 sections: the ELF header carries the escapes, section
// header 0 the real count and .shstrtab index, and .symtab_shndx exists.
TEST_F(ElfWrite, SectionCountEscapes) {
  std::string path = dir + "/many.o";
  xof *abfd = new_output(&paged64_vec, path, OBJ_HAS_RELOCS);
  ASSERT_NE(abfd, nullptr);
  constexpr int n = 65300;
  for (int i = 0; i < n; i++) {
    char name[16];
    snprintf(name, sizeof name, ".s%d", i);
    size_t len = strlen(name) + 1;
    char *copy = static_cast<char *>(xof_alloc(abfd, len));
    memcpy(copy, name, len);
    ASSERT_NE(add_section(abfd, copy, SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE, 0, 0), nullptr);
  }
  ASSERT_TRUE(xof_close(abfd));

  std::string out = run("llvm-readelf -h " + path);
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  EXPECT_NE(out.find("Number of section headers:         0 (65305)"), std::string::npos) << out;
  EXPECT_NE(out.find("Section header string table index: 65535 (65301)"), std::string::npos) << out;
  EXPECT_EQ(run("llvm-readelf -S -W " + path + " | grep -c 'symtab_shndx *SYMTAB SECTION INDICES'"),
            "1\n");
}

// A section whose name makes it NOBITS but that holds contents is written as
// PROGBITS, with a warning when it is allocated and silently otherwise.
TEST_F(ElfWrite, NobitsWithContentsBecomesProgbits) {
  struct {
    flagword flags;
    unsigned int type;
    bool warned;
  } cases[] = {{data_flags, SHT_PROGBITS, true}, {SECT_CONTENTS_PRESENT, SHT_NOBITS, false}};
  for (const auto &c : cases) {
    xof *abfd = new_output(&paged64_vec, "", OBJ_EXECUTABLE);
    ASSERT_NE(abfd, nullptr);
    asection *bss = xof_make_section_with_flags(abfd, ".bss", 0);
    ASSERT_EQ(elf_section_data(bss)->this_hdr.sh_type, SHT_NOBITS);
    bss->flags = c.flags;
    bss->size = 8;
    ASSERT_TRUE(prep_headers(abfd));
    xof_boolean failed = false;
    testing::internal::CaptureStderr();
    elf_fake_sections(abfd, bss, &failed);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(failed);
    EXPECT_EQ(elf_section_data(bss)->this_hdr.sh_type, c.type);
    EXPECT_EQ(err.find("warning: section `.bss' type changed to PROGBITS") != std::string::npos,
              c.warned)
        << err;
    discard_output(abfd);
  }
}

// What the first input section passes to its output section depends on
// whether the link is final.
TEST_F(ElfWrite, InitPrivateSectionData) {
  for (bool relocatable : {false, true}) {
    xof *in = new_output(&paged64_vec, "", 0);
    xof *out = new_output(&paged64_vec, "", 0);
    ASSERT_TRUE(in != nullptr && out != nullptr);
    asection *isec = add_section(in, ".text.f", text_flags | SECT_COMDAT, 0, 4);
    asection *linked = add_section(in, ".text", text_flags, 0, 4);
    asection *osec = add_section(out, ".text", text_flags, 0, 4);
    xof_elf_section_data *id = elf_section_data(isec);
    id->this_hdr.sh_type = SHT_PROGBITS;
    id->this_hdr.sh_flags = SHF_ALLOC | SHF_EXECINSTR | SHF_GROUP | SHF_LINK_ORDER | 0x100000;
    ASSERT_NE(xof_elf_section_extra_of(isec), nullptr);
    id->extra->linked_to = linked;
    id->extra->group.name = "f";
    elf_section_data(osec)->this_hdr.sh_type = SHT_NULL;
    elf_section_data(osec)->this_hdr.sh_flags = 0;
    xof_link_info info = {};
    info.relocatable = relocatable;
    ASSERT_TRUE(_xof_elf_init_private_section_data(in, isec, out, osec, &info));
    Elf_Internal_Shdr *oh = &elf_section_data(osec)->this_hdr;
    // The flags differ in SECT_COMDAT only: a final link takes the type.
    EXPECT_EQ(oh->sh_type, relocatable ? SHT_NULL : SHT_PROGBITS);
    EXPECT_EQ((oh->sh_flags & SHF_GROUP) != 0, relocatable);
    EXPECT_EQ(elf_group_name(elf_section_data(osec)), relocatable ? "f" : nullptr);
    EXPECT_EQ(oh->sh_flags & 0x100000, 0x100000u);
    EXPECT_EQ(elf_linked_to(elf_section_data(osec)), linked);
    discard_output(in);
    discard_output(out);
  }
}

// The digest of the build ID does not depend on where the section header
// table lies, and a back end's last change to the ELF header is written.
unsigned long digest;
void fnv(const void *p, size_t n, void *) {
  for (size_t i = 0; i < n; i++)
    digest = (digest ^ static_cast<const unsigned char *>(p)[i]) * 0x100000001b3ul;
}
xof_boolean digest_output(xof *abfd) {
  digest = 0xcbf29ce484222325ul;
  return get_elf_backend_data(abfd)->s->checksum_contents(abfd, fnv, nullptr);
}
void set_flags(xof *abfd, xof_boolean) { elf_elfheader(abfd)->e_flags = 0x1234; }
constexpr elf_backend_data hooked_bed = {
    .maxpagesize = 0x1000,
    .elf_backend_final_write_processing = set_flags,
    .s = &_xof_elf64_size_info,
};
const xof_target hooked_vec = elf_target<64>(
    {.name = "test-elf64-hooked", .byteorder = XOF_ENDIAN_LITTLE, .backend_data = &hooked_bed});

TEST_F(ElfWrite, ChecksumIgnoresOffsetsAndHeaderIsWrittenLast) {
  unsigned long digests[3];
  for (int i = 0; i < 3; i++) {
    std::string path = dir + "/id" + std::to_string(i);
    xof *abfd = new_output(&hooked_vec, path, OBJ_EXECUTABLE | OBJ_DEMAND_PAGED);
    ASSERT_NE(abfd, nullptr);
    asection *text = add_section(abfd, ".text", text_flags, i == 2 ? 0x400300 : 0x400200, 0x10);
    ASSERT_TRUE(_xof_elf_compute_section_file_positions(abfd, nullptr));
    if (i == 1)
      elf_elfheader(abfd)->e_shoff += 0x100;
    ASSERT_TRUE(xof_set_section_contents(abfd, text, "0123456789abcdef", 0, 0x10));
    elf_tdata(abfd)->after_write_object_contents = digest_output;
    ASSERT_TRUE(xof_close(abfd));
    digests[i] = digest;
    if (i == 1) {
      std::string out = run("llvm-readelf -h " + path);
      EXPECT_NE(out.find("Flags:                             0x1234"), std::string::npos) << out;
    }
  }
  EXPECT_EQ(digests[0], digests[1]);
  EXPECT_NE(digests[0], digests[2]);
}

} // namespace

namespace {

using namespace elfout;

// Numbers the sections of an in-memory output the way the layout does.
xof_boolean number_sections(xof *abfd, xof_link_info *info) {
  xof_boolean failed = false;
  if (!prep_headers(abfd))
    return false;
  xof_map_over_sections(abfd, elf_fake_sections, &failed);
  return !failed && assign_section_numbers(abfd, info);
}

// SHF_LINK_ORDER: the link goes to the output section of the linked input
// section; a missing link warns, a removed one fails.
TEST(ElfLinkOrder, SectionLinks) {
  enum { linked, unset, removed } kinds[] = {linked, unset, removed};
  for (auto kind : kinds) {
    xof *in = new_output(&paged64_vec, "", 0);
    xof *out = new_output(&paged64_vec, "", 0);
    ASSERT_TRUE(in != nullptr && out != nullptr);
    asection *itext = add_section(in, ".text", text_flags, 0, 4);
    asection *otext = add_section(out, ".text", text_flags, 0, 4);
    asection *exidx = add_section(out, ".exidx", rodata_flags, 0, 4);
    if (kind == linked)
      itext->output_section = otext;
    elf_section_data(exidx)->this_hdr.sh_flags |= SHF_LINK_ORDER;
    ASSERT_NE(xof_elf_section_extra_of(exidx), nullptr);
    elf_section_data(exidx)->extra->linked_to = kind == unset ? nullptr : itext;
    testing::internal::CaptureStderr();
    xof_boolean ok = number_sections(out, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, kind != removed);
    if (kind == linked)
      EXPECT_EQ(elf_section_data(exidx)->this_hdr.sh_link, 1u);
    if (kind == unset)
      EXPECT_NE(err.find("warning: sh_link not set for section `.exidx'"), std::string::npos)
          << err;
    if (kind == removed) {
      EXPECT_NE(err.find("sh_link of section `.exidx' points to removed section `.text'"),
                std::string::npos)
          << err;
      EXPECT_EQ(xof_get_error(), xof_error_bad_value);
    }
    discard_output(in);
    discard_output(out);
  }
}

// Links by name: relocation sections to .dynsym and the section they apply
// to, the dynamic tables to .dynstr, a .stab string table to its .stab.
// Sections the linker makes get their types from their names.
TEST(ElfLinks, ByName) {
  xof *abfd = new_output(&paged64_vec, "", OBJ_EXECUTABLE);
  ASSERT_NE(abfd, nullptr);
  add_section(abfd, ".dynsym", rodata_flags | SECT_MADE_BY_LINKER, 0x1000, 0x30, 3);
  add_section(abfd, ".dynstr", rodata_flags | SECT_MADE_BY_LINKER, 0x1030, 0x10);
  add_section(abfd, ".hash", rodata_flags | SECT_MADE_BY_LINKER, 0x1040, 0x10, 2);
  asection *plt = add_section(abfd, ".plt", text_flags | SECT_MADE_BY_LINKER, 0x1100, 0x10);
  add_section(abfd, ".rela.plt", rodata_flags | SECT_MADE_BY_LINKER, 0x1050, 0x18, 3);
  add_section(abfd, ".dynamic", data_flags | SECT_MADE_BY_LINKER, 0x2000, 0x10, 3);
  add_section(abfd, ".stab", SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE | SECT_MADE_BY_LINKER, 0,
              12);
  add_section(abfd, ".stabstr", SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE | SECT_MADE_BY_LINKER, 0,
              4);
  ASSERT_TRUE(number_sections(abfd, nullptr));
  auto hdr = [&](const char *name) {
    return &elf_section_data(xof_get_section_by_name(abfd, name))->this_hdr;
  };
  EXPECT_EQ(hdr(".rela.plt")->sh_link, 1u);
  EXPECT_EQ(hdr(".rela.plt")->sh_info, static_cast<unsigned>(elf_section_data(plt)->this_idx));
  EXPECT_EQ(hdr(".rela.plt")->sh_entsize, 24u);
  EXPECT_EQ(hdr(".hash")->sh_link, 1u);
  EXPECT_EQ(hdr(".hash")->sh_entsize, 4u);
  EXPECT_EQ(hdr(".dynsym")->sh_link, 2u);
  EXPECT_EQ(hdr(".dynamic")->sh_link, 2u);
  EXPECT_EQ(hdr(".dynamic")->sh_entsize, 16u);
  EXPECT_EQ(
      hdr(".stab")->sh_link,
      static_cast<unsigned>(elf_section_data(xof_get_section_by_name(abfd, ".stabstr"))->this_idx));
  EXPECT_EQ(hdr(".stab")->sh_entsize, 20u);
  discard_output(abfd);
}

// A back end may not give bytes to a NOBITS section that has a size.
xof_boolean make_progbits(xof *, Elf_Internal_Shdr *hdr, asection *) {
  hdr->sh_type = SHT_PROGBITS;
  return true;
}
constexpr elf_backend_data faking_bed = {
    .maxpagesize = 0x1000,
    .elf_backend_fake_sections = make_progbits,
    .s = &_xof_elf64_size_info,
};
const xof_target faking_vec = elf_target<64>(
    {.name = "test-elf64-faking", .byteorder = XOF_ENDIAN_LITTLE, .backend_data = &faking_bed});

TEST(ElfFakeSections, BackEndCannotFillNobits) {
  xof *abfd = new_output(&faking_vec, "", OBJ_EXECUTABLE);
  ASSERT_NE(abfd, nullptr);
  asection *bss = add_section(abfd, ".bss", bss_flags, 0x1000, 8);
  asection *empty = add_section(abfd, ".sbss", bss_flags, 0x1008, 0);
  ASSERT_TRUE(number_sections(abfd, nullptr));
  EXPECT_EQ(elf_section_data(bss)->this_hdr.sh_type, SHT_NOBITS);
  EXPECT_EQ(elf_section_data(empty)->this_hdr.sh_type, SHT_PROGBITS);
  discard_output(abfd);
}

} // namespace

namespace {

using namespace elfout;

// In a link, a link to a discarded section is reported and goes to the
// output section of its kept copy; without a kept copy the numbering fails.
TEST(ElfLinkOrder, DiscardedTargetInALink) {
  for (bool kept : {true, false}) {
    xof *in = new_output(&paged64_vec, "", 0);
    xof *out = new_output(&paged64_vec, "", OBJ_EXECUTABLE);
    ASSERT_TRUE(in != nullptr && out != nullptr);
    asection *gone = add_section(in, ".text.f", text_flags, 0, 4);
    asection *copy = add_section(in, ".text.g", text_flags, 0, 4);
    asection *otext = add_section(out, ".text", text_flags, 0, 4);
    asection *exidx = add_section(out, ".exidx", rodata_flags, 0, 4);
    gone->output_section = xof_abs_section_ptr;
    gone->kept_section = kept ? copy : nullptr;
    copy->output_section = otext;
    elf_section_data(exidx)->this_hdr.sh_flags |= SHF_LINK_ORDER;
    ASSERT_NE(xof_elf_section_extra_of(exidx), nullptr);
    elf_section_data(exidx)->extra->linked_to = gone;
    xof_link_info info = {};
    testing::internal::CaptureStderr();
    xof_boolean ok = number_sections(out, &info);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("sh_link of section `.exidx' points to discarded section `.text.f'"),
              std::string::npos)
        << err;
    EXPECT_EQ(ok, kept);
    if (kept)
      EXPECT_EQ(elf_section_data(exidx)->this_hdr.sh_link, 1u);
    else
      EXPECT_EQ(xof_get_error(), xof_error_bad_value);
    discard_output(in);
    discard_output(out);
  }
}

} // namespace
