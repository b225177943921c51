// File layout of ELF output, checked on written files with llvm-readelf and
// on the laid-out program headers.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/xof/elf_out_support.h"
#include "tests/xof/elf_test_vectors.h"
#include "xof/xof-queries.h"
#include "xoflink.h"

namespace {

using namespace elfout;

class ElfLayout : public testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(KN_TEST_TMPDIR);
    std::string templ = std::string(KN_TEST_TMPDIR) + "/layoutXXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

struct load_segment {
  uint64_t offset, vaddr, filesz, memsz, align;
};

// The PT_LOAD lines of llvm-readelf -l.
std::vector<load_segment> loads(const std::string &readelf) {
  std::vector<load_segment> out;
  std::istringstream in(readelf);
  std::string line;
  while (std::getline(in, line)) {
    load_segment s;
    uint64_t paddr;
    if (sscanf(line.c_str(),
               " LOAD 0x%" SCNx64 " 0x%" SCNx64 " 0x%" SCNx64 " 0x%" SCNx64 " 0x%" SCNx64,
               &s.offset, &s.vaddr, &paddr, &s.filesz, &s.memsz) == 5 &&
        sscanf(line.c_str() + line.rfind(" 0x"), " 0x%" SCNx64, &s.align) == 1)
      out.push_back(s);
  }
  return out;
}

void fill(xof *abfd, asection *s) {
  std::string bytes(s->size, '\x90');
  ASSERT_TRUE(xof_set_section_contents(abfd, s, bytes.data(), 0, s->size)) << s->name;
}

struct class_case {
  const xof_target *vec;
  const char *ehdr_line; // what llvm-readelf -h shows for the class
};

class ElfLayoutClasses : public ElfLayout, public testing::WithParamInterface<class_case> {};

// An executable of text, read-only data, data and bss: every PT_LOAD's file
// offset agrees with its address modulo its alignment, and llvm-readelf
// reads it without a warning.
TEST_P(ElfLayoutClasses, ExecutableReadsBack) {
  std::string path = dir + "/exec";
  xof *abfd = new_output(GetParam().vec, path, OBJ_EXECUTABLE | OBJ_DEMAND_PAGED);
  ASSERT_NE(abfd, nullptr);
  asection *text = add_section(abfd, ".text", text_flags, 0x400200, 0x123, 4);
  asection *rodata = add_section(abfd, ".rodata", rodata_flags, 0x400330, 0x40, 3);
  asection *data = add_section(abfd, ".data", data_flags, 0x401370, 0x30, 3);
  add_section(abfd, ".bss", bss_flags, 0x4013a0, 0x200, 5);
  asection *comment =
      add_section(abfd, ".comment", SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE, 0, 5);
  xof_set_start_address(abfd, 0x400200);
  fill(abfd, text);
  fill(abfd, rodata);
  fill(abfd, data);
  fill(abfd, comment);
  ASSERT_TRUE(xof_close(abfd));

  std::string out = run("llvm-readelf -h -S -l -W " + path);
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  EXPECT_NE(out.find(GetParam().ehdr_line), std::string::npos) << out;
  EXPECT_NE(out.find("Entry point address:               0x400200"), std::string::npos) << out;
  std::vector<load_segment> l = loads(out);
  ASSERT_EQ(l.size(), 2u) << out;
  for (const load_segment &s : l)
    EXPECT_EQ(s.offset % s.align, s.vaddr % s.align) << out;
  // The first segment starts with the headers; .bss only takes memory.
  EXPECT_EQ(l[0].offset, 0u);
  EXPECT_EQ(l[0].vaddr, 0x400000u);
  EXPECT_EQ(l[1].filesz, 0x30u);
  EXPECT_EQ(l[1].memsz, 0x230u);
  EXPECT_NE(out.find(".data .bss"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Classes, ElfLayoutClasses,
                         testing::Values(class_case{&paged64_vec, "ELF64"},
                                         class_case{&paged32_vec, "big endian"}));

// A relocatable object: no program headers; the first section follows the
// ELF header, rounded up to its alignment.
TEST_F(ElfLayout, RelocatableHasNoProgramHeaders) {
  for (const xof_target *vec : {&paged64_vec, &paged32_vec}) {
    std::string path = dir + "/rel";
    xof *abfd = new_output(vec, path, 0);
    ASSERT_NE(abfd, nullptr);
    asection *text = add_section(abfd, ".text", text_flags, 0, 0x10, 4);
    fill(abfd, text);
    ASSERT_TRUE(xof_close(abfd));
    std::string out = run("llvm-readelf -h -S -W " + path);
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    EXPECT_NE(out.find("Start of program headers:          0 "), std::string::npos) << out;
    EXPECT_NE(out.find("Type:                              REL"), std::string::npos) << out;
    // 64 or 52 bytes of ELF header, rounded to 16.
    EXPECT_NE(out.find(vec == &paged64_vec ? "PROGBITS        0000000000000000 000040"
                                           : "PROGBITS        00000000 000040"),
              std::string::npos)
        << out;
  }
}

// Laid out in memory: a segment with contents after its NOBITS part gets
// that part as zero bytes in the file.
TEST_F(ElfLayout, ContentsAfterNobitsAreZeroFilled) {
  xof *abfd = new_output(&paged64_vec, "", OBJ_EXECUTABLE | OBJ_DEMAND_PAGED);
  ASSERT_NE(abfd, nullptr);
  add_section(abfd, ".data", data_flags, 0x600000, 0x10);
  add_section(abfd, ".bss", bss_flags, 0x600010, 0x10);
  add_section(abfd, ".data2", data_flags, 0x600020, 0x10);
  // One segment by a script's plan, so that rule 3 does not split it.
  asection *secs[3];
  int n = 0;
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    secs[n++] = s;
  ASSERT_TRUE(xof_record_phdr(abfd, PT_LOAD, false, 0, false, 0, false, false, 3, secs));
  ASSERT_TRUE(_xof_elf_compute_section_file_positions(abfd, nullptr));
  Elf_Internal_Phdr *p = elf_tdata(abfd)->phdr;
  EXPECT_EQ(p->p_filesz, 0x30u);
  EXPECT_EQ(p->p_memsz, 0x30u);
  EXPECT_EQ(p->p_offset % 0x1000, 0u);
  EXPECT_EQ(elf_section_data(secs[2])->this_hdr.sh_offset,
            static_cast<file_ptr>(p->p_offset + 0x20));
  discard_output(abfd);
}

// A PT_LOAD of .bss alone has an offset congruent to its address but takes
// no file space: the next segment's contents start where the earlier ones end.
TEST_F(ElfLayout, BssOnlySegmentUsesNoFileSpace) {
  xof *abfd = new_output(&paged64_vec, "", OBJ_EXECUTABLE | OBJ_DEMAND_PAGED);
  ASSERT_NE(abfd, nullptr);
  add_section(abfd, ".text", text_flags, 0x400200, 0x100);
  add_section(abfd, ".bss", bss_flags, 0x600800, 0x100);
  add_section(abfd, ".data", data_flags, 0x800400, 0x10);
  ASSERT_TRUE(_xof_elf_compute_section_file_positions(abfd, nullptr));
  ASSERT_EQ(elf_elfheader(abfd)->e_phnum, 3u);
  Elf_Internal_Phdr *p = elf_tdata(abfd)->phdr;
  EXPECT_EQ(p[1].p_offset % 0x1000, 0x800u);
  EXPECT_EQ(p[1].p_filesz, 0u);
  EXPECT_EQ(p[2].p_offset, 0x400u);
  discard_output(abfd);
}

// .tbss adds nothing to its PT_LOAD but its size to PT_TLS.
TEST_F(ElfLayout, TbssCountsOnlyInTls) {
  xof *abfd = new_output(&paged64_vec, "", OBJ_EXECUTABLE | OBJ_DEMAND_PAGED);
  ASSERT_NE(abfd, nullptr);
  add_section(abfd, ".tdata", data_flags | SECT_TLS_DATA, 0x600000, 0x10, 3);
  add_section(abfd, ".tbss", bss_flags | SECT_TLS_DATA, 0x600010, 0x100, 3);
  add_section(abfd, ".data", data_flags, 0x600010, 0x8, 3);
  ASSERT_TRUE(_xof_elf_compute_section_file_positions(abfd, nullptr));
  Elf_Internal_Phdr *p = elf_tdata(abfd)->phdr;
  ASSERT_EQ(elf_elfheader(abfd)->e_phnum, 2u);
  EXPECT_EQ(p[0].p_type, PT_LOAD);
  EXPECT_EQ(p[0].p_memsz, 0x18u);
  EXPECT_EQ(p[1].p_type, PT_TLS);
  EXPECT_EQ(p[1].p_memsz, 0x110u);
  EXPECT_EQ(p[1].p_filesz, 0x10u);
  discard_output(abfd);
}

// A plan whose first PT_LOAD includes the headers while its first section
// lies below the end of the headers within its page: no room, and nothing
// is laid out.
TEST_F(ElfLayout, NoRoomForHeaders) {
  xof *abfd = new_output(&paged64_vec, "", OBJ_EXECUTABLE | OBJ_DEMAND_PAGED);
  ASSERT_NE(abfd, nullptr);
  asection *text = add_section(abfd, ".text", text_flags, 0x10, 0x10);
  ASSERT_TRUE(xof_record_phdr(abfd, PT_LOAD, false, 0, false, 0, true, true, 1, &text));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_xof_elf_compute_section_file_positions(abfd, nullptr));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Not enough room for program headers, try linking with -N"),
            std::string::npos);
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_FALSE(abfd->output_has_begun);
  discard_output(abfd);
}

// With a link's range, PT_GNU_RELRO copies the PT_LOAD that covers its
// start, without PF_W; PT_GNU_STACK gets the file alignment and no offset.
TEST_F(ElfLayout, RelroAndStack) {
  xof *abfd = new_output(&paged64_vec, "", OBJ_EXECUTABLE | OBJ_DEMAND_PAGED);
  ASSERT_NE(abfd, nullptr);
  add_section(abfd, ".text", text_flags, 0x400200, 0x100);
  add_section(abfd, ".got", data_flags, 0x601000, 0x10, 3);
  add_section(abfd, ".data", data_flags, 0x601010, 0x10, 3);
  elf_tdata(abfd)->stack_flags = PF_R | PF_W;
  xof_link_info info = {};
  info.relro = 1;
  info.relro_start = 0x601000;
  info.relro_end = 0x601010;
  ASSERT_TRUE(_xof_elf_map_sections_to_segments(abfd, &info));
  ASSERT_TRUE(_xof_elf_compute_section_file_positions(abfd, &info));
  ASSERT_EQ(elf_elfheader(abfd)->e_phnum, 4u);
  Elf_Internal_Phdr *p = elf_tdata(abfd)->phdr;
  EXPECT_EQ(p[2].p_type, PT_GNU_STACK);
  EXPECT_EQ(p[2].p_align, 8u);
  EXPECT_EQ(p[2].p_offset, 0u);
  EXPECT_EQ(p[3].p_type, PT_GNU_RELRO);
  EXPECT_EQ(p[3].p_vaddr, 0x601000u);
  EXPECT_EQ(p[3].p_offset, p[1].p_offset);
  EXPECT_EQ(p[3].p_filesz, 0x10u);
  EXPECT_EQ(p[3].p_align, 1u);
  EXPECT_EQ(p[3].p_flags, PF_R);
  discard_output(abfd);
}

// PT_PHDR sits right after the ELF header, at its address in the first
// segment; a larger kept program-header size leaves zero headers behind
// the real ones.
TEST_F(ElfLayout, PhdrSegmentAndSurplusHeaders) {
  std::string path = dir + "/interp";
  xof *abfd = new_output(&paged64_vec, path, OBJ_EXECUTABLE | OBJ_DEMAND_PAGED);
  ASSERT_NE(abfd, nullptr);
  asection *interp = add_section(abfd, ".interp", rodata_flags, 0x400200, 0x10);
  asection *text = add_section(abfd, ".text", text_flags, 0x400210, 0x10);
  asection *data = add_section(abfd, ".data", data_flags, 0x601000, 0x10);
  xof_link_info info = {};
  ASSERT_TRUE(_xof_elf_map_sections_to_segments(abfd, &info));
  elf_tdata(abfd)->program_header_size = 6 * 56;
  ASSERT_TRUE(_xof_elf_compute_section_file_positions(abfd, &info));
  fill(abfd, interp);
  fill(abfd, text);
  fill(abfd, data);
  ASSERT_TRUE(xof_close(abfd));
  std::string out = run("llvm-readelf -h -l -W " + path);
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  EXPECT_NE(out.find("Number of program headers:         4"), std::string::npos) << out;
  EXPECT_NE(out.find("PHDR           0x000040 0x0000000000400040 0x0000000000400040 0x0000e0 "
                     "0x0000e0"),
            std::string::npos)
      << out;
}

} // namespace

namespace {

using namespace elfout;

// The library's own reader takes a written executable back: the same
// sections at the same addresses, and its program headers.
TEST_F(ElfLayout, ReaderTakesTheFileBack) {
  std::string path = dir + "/back";
  xof *abfd = new_output(&paged64_vec, path, OBJ_EXECUTABLE | OBJ_DEMAND_PAGED);
  ASSERT_NE(abfd, nullptr);
  asection *text = add_section(abfd, ".text", text_flags, 0x400200, 0x10, 4);
  add_section(abfd, ".bss", bss_flags, 0x401000, 0x40, 3);
  fill(abfd, text);
  ASSERT_TRUE(xof_close(abfd));

  elftest::use_test_vectors vectors;
  xof *in = xof_openr(path.c_str(), nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(xof_check_format(in, xof_object));
  EXPECT_EQ(in->xvec, &elftest::x86_64_vec);
  EXPECT_EQ(elf_elfheader(in)->e_phnum, 2u);
  asection *t = xof_get_section_by_name(in, ".text");
  asection *b = xof_get_section_by_name(in, ".bss");
  ASSERT_TRUE(t != nullptr && b != nullptr);
  EXPECT_EQ(t->vma, 0x400200u);
  EXPECT_EQ(t->size, 0x10u);
  EXPECT_EQ(b->vma, 0x401000u);
  EXPECT_EQ(b->flags & SECT_LOADABLE, 0u);
  char buf[16];
  ASSERT_TRUE(xof_get_section_contents(in, t, buf, 0, 16));
  EXPECT_EQ(buf[0], '\x90');
  EXPECT_TRUE(xof_close(in));
}

} // namespace
