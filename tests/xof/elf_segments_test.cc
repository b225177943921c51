// Segment planning: which output sections share a program header.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/xof/elf_out_support.h"
#include "xof/xof-queries.h"
#include "xoflink.h"

namespace {

using namespace elfout;

struct sec_spec {
  const char *name;
  flagword flags;
  xof_vma vma;
  xof_size_type size;
  unsigned int align_power = 0;
  xof_vma lma_offset = 0; // LMA - VMA
};

// The plan as text: "LOAD(.text .data) NOTE(.note.a)", with a "+H" after
// LOAD for a segment that holds the headers.
std::string describe(xof *abfd) {
  std::string out;
  for (elf_segment_map *m = elf_tdata(abfd)->segment_map; m != nullptr; m = m->next) {
    if (!out.empty())
      out += ' ';
    char buf[32];
    switch (m->p_type) {
    case PT_LOAD:
      out += "LOAD";
      break;
    case PT_PHDR:
      out += "PHDR";
      break;
    case PT_INTERP:
      out += "INTERP";
      break;
    case PT_DYNAMIC:
      out += "DYNAMIC";
      break;
    case PT_NOTE:
      out += "NOTE";
      break;
    case PT_TLS:
      out += "TLS";
      break;
    case PT_GNU_EH_FRAME:
      out += "EH_FRAME";
      break;
    case PT_GNU_STACK:
      out += "STACK";
      break;
    case PT_GNU_RELRO:
      out += "RELRO";
      break;
    default:
      snprintf(buf, sizeof buf, "%#lx", m->p_type);
      out += buf;
    }
    if (m->p_type == PT_LOAD && m->includes_filehdr)
      out += "+H";
    out += '(';
    for (unsigned int i = 0; i < m->count; i++)
      out += (i != 0 ? " " : "") + std::string(m->sections[i]->name);
    out += ')';
  }
  return out;
}

struct plan_case {
  const char *what;
  flagword file_flags;
  std::vector<sec_spec> sections;
  const char *plan;
};

class SegmentPlan : public testing::TestWithParam<plan_case> {};

constexpr flagword exec = OBJ_EXECUTABLE | OBJ_DEMAND_PAGED;
constexpr flagword tls_data = data_flags | SECT_TLS_DATA;
constexpr flagword tls_bss = bss_flags | SECT_TLS_DATA;
constexpr flagword note_flags = rodata_flags;

TEST_P(SegmentPlan, Rules) {
  const plan_case &c = GetParam();
  xof *abfd = new_output(&paged64_vec, "", c.file_flags);
  ASSERT_NE(abfd, nullptr);
  for (const sec_spec &s : c.sections) {
    asection *sec = add_section(abfd, s.name, s.flags, s.vma, s.size, s.align_power);
    ASSERT_NE(sec, nullptr);
    sec->lma += s.lma_offset;
  }
  xof_link_info info = {};
  ASSERT_TRUE(_xof_elf_map_sections_to_segments(abfd, &info));
  EXPECT_EQ(describe(abfd), c.plan) << c.what;
  unsigned int n = 0;
  for (elf_segment_map *m = elf_tdata(abfd)->segment_map; m != nullptr; m = m->next)
    n++;
  EXPECT_EQ(elf_tdata(abfd)->program_header_size, n * 56u);
  discard_output(abfd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentPlan,
    testing::Values(
        plan_case{"a section on the last page of .text stays with it",
                  exec,
                  {{".text", text_flags, 0x400200, 0x1000}, {".data", data_flags, 0x401300, 0x10}},
                  "LOAD+H(.text .data)"},
        plan_case{"six pages further: a PT_LOAD of its own (rule 2)",
                  exec,
                  {{".text", text_flags, 0x400200, 0x100}, {".rodata", rodata_flags, 0x406000, 8}},
                  "LOAD+H(.text) LOAD(.rodata)"},
        plan_case{"writable data on a page of its own (rule 5)",
                  exec,
                  {{".text", text_flags, 0x400200, 0x100}, {".data", data_flags, 0x401010, 8}},
                  "LOAD+H(.text) LOAD(.data)"},
        plan_case{"read-only data on the next page stays (rule 5 is for writable data)",
                  exec,
                  {{".text", text_flags, 0x400200, 0x100}, {".rodata", rodata_flags, 0x401010, 8}},
                  "LOAD+H(.text .rodata)"},
        plan_case{"a loaded section after .bss starts a segment (rule 3)",
                  exec,
                  {{".data", data_flags, 0x600000, 0x10},
                   {".bss", bss_flags, 0x600010, 0x10},
                   {".data2", data_flags, 0x600020, 0x10}},
                  "LOAD(.data .bss) LOAD(.data2)"},
        plan_case{".tbss counts as loaded and takes no room",
                  exec,
                  {{".tdata", tls_data, 0x600000, 0x10},
                   {".tbss", tls_bss, 0x600010, 0x2000},
                   {".data", data_flags, 0x600010, 0x10}},
                  "LOAD(.tdata .tbss .data) TLS(.tdata .tbss)"},
        plan_case{"different load offsets (rule 1)",
                  exec,
                  {{".text", text_flags, 0x400200, 0x100},
                   {".data", data_flags, 0x400300, 8, 0, 0x10000}},
                  "LOAD+H(.text) LOAD(.data)"},
        plan_case{"not demand paged: no headers in a segment, rule 5 does not apply",
                  OBJ_EXECUTABLE,
                  {{".text", text_flags, 0x400200, 0x100}, {".data", data_flags, 0x401010, 8}},
                  "LOAD(.text .data)"},
        plan_case{"first section too low for the headers",
                  exec,
                  {{".text", text_flags, 0x400010, 0x100}},
                  "LOAD(.text)"},
        plan_case{"adjacent 4-aligned notes share a PT_NOTE, a gap splits them",
                  exec,
                  {{".text", text_flags, 0x400200, 0x100},
                   {".note.a", note_flags, 0x400300, 0x14, 2},
                   {".note.b", note_flags, 0x400314, 0x10, 2},
                   {".note.c", note_flags, 0x400330, 0x10, 2}},
                  "LOAD+H(.text .note.a .note.b .note.c) NOTE(.note.a .note.b) NOTE(.note.c)"},
        plan_case{"the order of the plan",
                  exec,
                  {{".interp", rodata_flags, 0x400200, 0x1c},
                   {".text", text_flags, 0x400220, 0x100},
                   {".note.x", note_flags, 0x400320, 0x20, 2},
                   {".dynamic", data_flags, 0x601000, 0x100},
                   {".tdata", tls_data, 0x601100, 8}},
                  "PHDR() INTERP(.interp) LOAD+H(.interp .text .note.x) LOAD(.dynamic .tdata) "
                  "DYNAMIC(.dynamic) NOTE(.note.x) TLS(.tdata)"}));

// A section the layout dropped leaves the plan; a planner-made PT_LOAD that
// is left empty goes, an empty PT_LOAD of a script's plan stays.
TEST(SegmentPlanPrune, EmptyLoads) {
  xof *abfd = new_output(&paged64_vec, "", exec);
  ASSERT_NE(abfd, nullptr);
  add_section(abfd, ".text", text_flags, 0x400200, 0x100);
  asection *gone = add_section(abfd, ".gone", data_flags, 0x600000, 8);
  gone->flags |= SECT_DROP_FROM_OUTPUT;
  xof_link_info info = {};
  ASSERT_TRUE(_xof_elf_map_sections_to_segments(abfd, &info));
  EXPECT_EQ(describe(abfd), "LOAD+H(.text)");

  elf_tdata(abfd)->segment_map = nullptr;
  asection *secs[] = {gone};
  ASSERT_TRUE(xof_record_phdr(abfd, PT_LOAD, false, 0, false, 0, false, false, 1, secs));
  ASSERT_TRUE(_xof_elf_map_sections_to_segments(abfd, &info));
  EXPECT_EQ(describe(abfd), "LOAD()");
  discard_output(abfd);
}

// The stack and RELRO records, the latter only when one PT_LOAD covers the range
// or, in a dynamic output, ends less than a page short of it.
TEST(SegmentPlanExtras, StackAndRelro) {
  struct relro_case {
    xof_vma relro_end;
    const char *first_data; // the section the range starts with
    bool relro;
  };
  for (const relro_case &c :
       {relro_case{0x601010, ".got", true}, relro_case{0x602000, ".got", false},
        relro_case{0x602000, ".dynamic", true}, relro_case{0x603000, ".dynamic", false}}) {
    xof *abfd = new_output(&paged64_vec, "", exec);
    ASSERT_NE(abfd, nullptr);
    add_section(abfd, ".text", text_flags, 0x400200, 0x100);
    add_section(abfd, c.first_data, data_flags, 0x601000, 0x10);
    add_section(abfd, ".data", data_flags, 0x601010, 0x10);
    elf_tdata(abfd)->stack_flags = PF_R | PF_W;
    xof_link_info info = {};
    info.relro = 1;
    info.relro_start = 0x601000;
    info.relro_end = c.relro_end;
    ASSERT_TRUE(_xof_elf_map_sections_to_segments(abfd, &info));
    std::string plan = std::string("LOAD+H(.text) LOAD(") + c.first_data + " .data)" +
                       (std::string(c.first_data) == ".dynamic" ? " DYNAMIC(.dynamic)" : "") +
                       " STACK()" + (c.relro ? " RELRO()" : "");
    EXPECT_EQ(describe(abfd), plan) << std::hex << c.relro_end << " " << c.first_data;
    discard_output(abfd);
  }
}

// Before a plan exists the header size is an estimate from the sections.
TEST(SegmentPlanSize, SizeofHeaders) {
  xof *abfd = new_output(&paged64_vec, "", exec);
  ASSERT_NE(abfd, nullptr);
  add_section(abfd, ".interp", rodata_flags, 0x400200, 0x1c);
  add_section(abfd, ".dynamic", data_flags, 0x601000, 0x100);
  add_section(abfd, ".tdata", tls_data, 0x601100, 8);
  xof_link_info info = {};
  // Text, data, interp, phdr, dynamic and TLS.
  EXPECT_EQ(_xof_elf_sizeof_headers(abfd, &info), 64 + 6 * 56);
  info.relocatable = 1;
  EXPECT_EQ(_xof_elf_sizeof_headers(abfd, &info), 64);
  discard_output(abfd);
}

TEST(SegmentPlanSort, EmptyAndUnloadedSections) {
  xof *abfd = new_output(&paged64_vec, "", exec);
  ASSERT_NE(abfd, nullptr);
  asection *full = add_section(abfd, ".a", data_flags, 0x1000, 8);
  asection *empty = add_section(abfd, ".b", data_flags, 0x1000, 0);
  asection *bss = add_section(abfd, ".c", bss_flags, 0x1000, 8);
  EXPECT_LT(elf_sort_sections(&empty, &full), 0);
  EXPECT_LT(elf_sort_sections(&full, &bss), 0);
  EXPECT_GT(elf_sort_sections(&bss, &empty), 0);
  discard_output(abfd);
}

} // namespace
