// Copying an ELF executable through the private-data operations the way an
// object copier would: kept segments one for one when nothing moves, split
// when a section's load address moves, and the symbol, section and file
// data copied along.
#include <cstdarg>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf_files.h"
#include "xof/elf-copy.h"
#include "xof/syms.h"

namespace {

// Links a small program, copies it section by section and checks the planned segments, the file
// written and its exit status. begin_copy creates the output and leaves it open with its segments
// planned; finish_copy writes the contents and closes it. Tests look at the plan between the two
// calls, and some never finish the copy because the plan is all they need. Messages from the
// library collect in reports, which SetUp empties.
std::vector<std::string> reports;
void record(const char *fmt, ...) { reports.push_back(fmt); }

// Exits with 42 after touching both data sections.
const char *program = ".text\n.globl _start\n_start:\n"
                      "  mov d1(%rip), %edi\n  add d2(%rip), %edi\n"
                      "  mov $60, %eax\n  syscall\n"
                      ".data\nd1: .long 40\n"
                      ".section .data2,\"aw\"\nd2: .long 2\n";

class ElfCopy : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    reports.clear();
    saved = xof_set_error_handler(record);
  }
  void TearDown() override {
    // Puts back the handler that SetUp replaced, so that later tests do not report into this
    // vector.
    xof_set_error_handler(saved);
    ElfFiles::TearDown();
  }

  std::string executable() {
    std::string obj = assemble("p.s", program);
    std::string exe = path("p");
    std::string cmd = "ld.lld -static -o " + exe + " " + obj;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return exe;
  }

  // Makes OUT's sections from IN's (MOVE shifts the load address of the
  // named section) and plans OUT's segments.
  xof *begin_copy(xof *in, const std::string &out_path, const char *move = nullptr,
                  xof_vma by = 0, const char *drop = nullptr, const char *drop2 = nullptr) {
    xof *out = xof_openw(out_path.c_str(), in->xvec->name);
    EXPECT_NE(out, nullptr);
    EXPECT_TRUE(xof_set_format(out, xof_object));
    EXPECT_TRUE(out->xvec->_xof_set_arch_mach(out, xof_get_arch(in), xof_get_mach(in)));
    xof_set_start_address(out, in->start_address);
    xof_set_file_flags(out, in->flags & out->xvec->object_flags);
    for (asection *s = in->sections; s != nullptr; s = s->next) {
      if ((drop != nullptr && strcmp(s->name, drop) == 0) ||
          (drop2 != nullptr && strcmp(s->name, drop2) == 0)) {
        // A null output_section marks the section as dropped, and finish_copy relies on it to skip
        // the contents.
        s->output_section = nullptr;
        continue;
      }
      asection *o = xof_make_section_anyway_with_flags(out, s->name, s->flags);
      EXPECT_NE(o, nullptr);
      xof_set_section_size(out, o, s->size);
      o->vma = s->vma;
      // Only the load address moves; the vma set above stays the same, which is why a moved copy
      // can still run.
      o->lma = s->lma + (move != nullptr && strcmp(s->name, move) == 0 ? by : 0);
      o->alignment_power = s->alignment_power;
      s->output_section = o;
      s->output_offset = 0;
      EXPECT_TRUE(in->xvec->_xof_copy_private_section_data(in, s, out, o));
    }
    // These two calls must follow the loop: the segment plan depends on the output section and
    // load address of each input section.
    EXPECT_TRUE(in->xvec->_xof_copy_private_header_data(in, out));
    EXPECT_TRUE(in->xvec->_xof_copy_private_xof_data(in, out));
    opened.push_back(out);
    return out;
  }

  // Writes the contents and closes OUT.
  void finish_copy(xof *in, xof *out) {
    for (asection *s = in->sections; s != nullptr; s = s->next) {
      // Skips dropped sections and those without file contents, such as .bss, which have nothing
      // to copy.
      if (s->output_section == nullptr || (s->flags & SECT_CONTENTS_PRESENT) == 0)
        continue;
      std::vector<char> buf(s->size);
      ASSERT_TRUE(xof_get_section_contents(in, s, buf.data(), 0, s->size));
      ASSERT_TRUE(xof_set_section_contents(out, s->output_section, buf.data(), 0, s->size));
    }
    // begin_copy put OUT at the end of opened, so it must still be the last entry here. Taking it
    // off first keeps it from being closed a second time.
    opened.pop_back();
    ASSERT_TRUE(xof_close(out));
  }

  // The program headers as llvm-readelf lists them.
  std::string segments(const std::string &file) {
    std::string out = path("segments.txt");
    // The pipeline returns grep's status, so a listing without a matching line fails the check
    // below.
    std::string cmd = "llvm-readelf -l -W " + file + " | grep -E '^  [A-Z]' > " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Call this before finish_copy: the maps are reached through OUT's data, which does not outlast
  // the close.
  static std::vector<elf_segment_map *> plan(xof *out) {
    std::vector<elf_segment_map *> maps;
    for (elf_segment_map *m = elf_tdata(out)->segment_map; m != nullptr; m = m->next)
      maps.push_back(m);
    return maps;
  }

  xof_error_handler_type saved;
};

TEST_F(ElfCopy, UnchangedExecutableKeepsItsSegmentsAndRuns) {
  std::string exe = executable();
  xof *in = open(exe);
  ASSERT_NE(in, nullptr);
  std::string copy = path("copy");
  xof *out = begin_copy(in, copy);
  ASSERT_EQ(plan(out).size(), elf_elfheader(in)->e_phnum);
  finish_copy(in, out);
  EXPECT_EQ(segments(copy), segments(exe));
  // The status is 40 from .data plus 2 from .data2, so 42 needs both sections mapped where the
  // code expects them.
  EXPECT_EQ(WEXITSTATUS(std::system(copy.c_str())), 42);
  EXPECT_TRUE(reports.empty());
}

TEST_F(ElfCopy, MovedLoadAddressSplitsTheSegment) {
  xof *in = open(executable());
  ASSERT_NE(in, nullptr);
  asection *data = xof_get_section_by_name(in, ".data");
  asection *data2 = xof_get_section_by_name(in, ".data2");
  ASSERT_NE(data2, nullptr);
  ASSERT_EQ(data2->lma, data->lma + 4); // one segment holds both
  std::string copy = path("copy");
  xof *out = begin_copy(in, copy, ".data2", 0x10000);

  std::vector<elf_segment_map *> maps = plan(out);
  // One loadable segment became two and the others were kept, hence one more than the input has.
  ASSERT_EQ(maps.size(), elf_elfheader(in)->e_phnum + 1u);
  std::vector<elf_segment_map *> holding_data;
  for (elf_segment_map *m : maps)
    if (m->p_type == PT_LOAD && m->count == 1 &&
        (m->sections[0] == data->output_section || m->sections[0] == data2->output_section))
      holding_data.push_back(m);
  ASSERT_EQ(holding_data.size(), 2u);
  EXPECT_EQ(holding_data[0]->sections[0], data->output_section);
  EXPECT_EQ(holding_data[0]->p_paddr, data->lma);
  EXPECT_EQ(holding_data[1]->p_paddr, data2->lma + 0x10000);
  EXPECT_EQ(holding_data[1]->p_flags, holding_data[0]->p_flags);
  // The part split off must not claim the file header or the program headers; the sum is 0 only if
  // both fields are.
  EXPECT_EQ(holding_data[1]->includes_filehdr + holding_data[1]->includes_phdrs, 0u);

  // The loader maps by virtual address: the copy still runs.
  finish_copy(in, out);
  EXPECT_EQ(WEXITSTATUS(std::system(copy.c_str())), 42);
  char moved[64];
  // Virtual address, physical address, file size, memory size and flags as the listing prints
  // them. Both sizes are 4, the single .long in .data2.
  snprintf(moved, sizeof moved, "0x%016lx 0x%016lx 0x000004 0x000004 RW",
           static_cast<unsigned long>(data2->vma), static_cast<unsigned long>(data2->lma + 0x10000));
  EXPECT_NE(segments(copy).find(moved), std::string::npos) << segments(copy);
}

TEST_F(ElfCopy, DroppedSectionsLeaveAnEmptyLoadableSegment) {
  xof *in = open(executable());
  ASSERT_NE(in, nullptr);
  xof *out = begin_copy(in, path("copy"), nullptr, 0, ".data");
  asection *data2 = xof_get_section_by_name(in, ".data2");
  bool data2_kept = false;
  for (elf_segment_map *m : plan(out))
    data2_kept |= m->p_type == PT_LOAD && m->count == 1 && m->sections[0] == data2->output_section;
  EXPECT_TRUE(data2_kept);

  // Without both data sections the writable segment is planned empty.
  xof *in3 = open(executable());
  ASSERT_NE(in3, nullptr);
  // The input is opened afresh because begin_copy changed the output_section pointers of the first
  // one. Clearing here limits the check below to messages from the second copy.
  reports.clear();
  xof *out3 = begin_copy(in3, path("copy3"), nullptr, 0, ".data", ".data2");
  unsigned int empty_writable = 0;
  for (elf_segment_map *m : plan(out3))
    empty_writable += m->p_type == PT_LOAD && m->count == 0 && (m->p_flags & PF_W) != 0;
  EXPECT_EQ(empty_writable, 1u);
  ASSERT_FALSE(reports.empty());
  for (const std::string &r : reports)
    EXPECT_NE(r.find("Empty loadable segment detected"), std::string::npos) << r;
}

TEST_F(ElfCopy, SectionSymbolAndFileData) {
  xof *in = open(executable());
  ASSERT_NE(in, nullptr);
  // Set before begin_copy, since the copying of file data happens inside it.
  elf_elfheader(in)->e_flags = 0x55;
  elf_tdata(in)->gp = 0x1234;
  xof *out = begin_copy(in, path("copy"));
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x55u);
  EXPECT_EQ(elf_tdata(out)->gp, 0x1234u);
  EXPECT_TRUE(elf_tdata(out)->flags_init);

  // Entry size always; sh_info only for the symbol and version tables.
  asection *text = xof_get_section_by_name(in, ".text");
  for (unsigned int type : {SHT_PROGBITS, SHT_SYMTAB}) {
    Elf_Internal_Shdr *ih = &elf_section_data(text)->this_hdr;
    ih->sh_type = type;
    ih->sh_entsize = 24;
    ih->sh_info = 7;
    // Both rounds make a section named "o"; this call allows the duplicate, so each type starts
    // from a new header.
    asection *o = xof_make_section_anyway_with_flags(out, "o", text->flags);
    ASSERT_TRUE(in->xvec->_xof_copy_private_section_data(in, text, out, o));
    EXPECT_EQ(elf_section_data(o)->this_hdr.sh_entsize, 24u);
    EXPECT_EQ(elf_section_data(o)->this_hdr.sh_info, type == SHT_SYMTAB ? 7u : 0u);
  }

  elf_obj_tdata *t = elf_tdata(in);
  // Invented, distinct indices, so each marker expected below can come from one field only.
  t->symtab_section = 10;
  t->strtab_section = 11;
  t->shstrtab_section = 12;
  t->dynsymtab_section = 13;
  t->symtab_shndx_section = 14;
  struct {
    unsigned int shndx;
    asection *section;
    unsigned int expected;
  } cases[] = {
      {10, xof_abs_section_ptr, SHN_MARK_SYMTAB},
      {13, xof_abs_section_ptr, SHN_MARK_DYNSYM},
      {11, xof_abs_section_ptr, SHN_MARK_STRTAB},
      {12, xof_abs_section_ptr, SHN_MARK_SHSTRTAB},
      {14, xof_abs_section_ptr, SHN_MARK_SYMTAB_SHNDX},
      {5, xof_abs_section_ptr, 5},
      {11, text, 99},               // a symbol of a real section keeps its index
      {SHN_UNDEF, xof_abs_section_ptr, 99},
  };
  for (const auto &c : cases) {
    auto *isym = static_cast<elf_symbol_type *>(in->xvec->_xof_make_empty_symbol(in));
    auto *osym = static_cast<elf_symbol_type *>(out->xvec->_xof_make_empty_symbol(out));
    isym->internal_elf_sym.st_shndx = c.shndx;
    isym->section = c.section;
    // 99 is a sentinel: finding it afterwards means that the index was left alone. An absolute
    // symbol whose index matches no table, such as 5, has it copied unchanged.
    osym->internal_elf_sym.st_shndx = 99;
    ASSERT_TRUE(in->xvec->_xof_copy_private_symbol_data(in, isym, out, osym));
    EXPECT_EQ(osym->internal_elf_sym.st_shndx, c.expected) << c.shndx;
  }

  // Nothing is done unless both files are ELF.
  xof *other = new_object();
  EXPECT_TRUE(_xof_elf_copy_private_xof_data(other, out));
  EXPECT_TRUE(_xof_elf_copy_private_header_data(in, other));
  // Unlike the files above, this object was not added to opened here, so it is deleted by hand.
  _xof_delete_xof(other);
}

} // namespace
