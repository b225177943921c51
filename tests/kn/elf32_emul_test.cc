/*
 * Drives single steps of the ELF emulation without a full link: re-planning segments until the
 * header size settles, sizing and writing build-id notes, page-size options, placing
 * .eh_frame_hdr, and opening inputs. Re-planning runs against a scripted planner whose state is
 * one struct. Other tests fill the global link_info or config and afterwards clear or restore what
 * they set, freeing the hash table before the output it was created for is closed. Fatal exits are
 * checked in a child process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf/common.h"
#include "getopt.h"
#include "kn/emultempl/elf32.h"
#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knmain.h"
#include "libostra/xmalloc.h"
#include "sha1.h"
#include "xof/elflink.h"
#include "xof/format.h"
#include "xof/libxof.h"
#include "xof/xof.h"

namespace {

// A scripted re-planning: each plan gives the next header size of the list.
struct scripted_plan {
  // size is what the planner reports now, and next is the index in sizes that the following plan
  // takes. need_layouts gets one entry per relaxation, so its length is the number of rounds.
  xof_size_type size;
  std::vector<xof_size_type> sizes;
  size_t next = 0;
  bool segments = true;
  std::vector<bool> need_layouts;
};

bool fake_relax(void *data, xof_boolean need_layout) {
  auto *p = static_cast<scripted_plan *>(data);
  p->need_layouts.push_back(need_layout);
  return p->segments;
}
xof_size_type fake_size(void *data) { return static_cast<scripted_plan *>(data)->size; }
// Once the list is used up the size stays as it is, which looks to the caller like a settled plan.
void fake_plan(void *data) {
  auto *p = static_cast<scripted_plan *>(data);
  if (p->next < p->sizes.size())
    p->size = p->sizes[p->next++];
}
void fake_set(void *data, xof_size_type size) { static_cast<scripted_plan *>(data)->size = size; }

constexpr elf_segment_planner fake_planner = {
    .relax = fake_relax, .header_size = fake_size, .plan = fake_plan, .set_header_size = fake_set};

struct replan_case {
  const char *what;
  xof_size_type start;
  std::vector<xof_size_type> sizes;
  size_t rounds;
  xof_size_type final_size;
};

// A round is one relaxation and the plan after it; a plan that leaves the size unchanged ends the
// loop. In the second case 168 becomes 224, then 280, and the third plan gives 280 again: three
// rounds. The last case goes 56, 112, 56, 112, 56, 112, 168, 168 and settles in the seventh.
TEST(ElfReplanSegments, SettlesAsPlanned) {
  const replan_case cases[] = {
      {"unchanged at once", 168, {168}, 1, 168},
      {"grows twice, then settles", 168, {224, 280, 280}, 3, 280},
      // The fifth change is a shrink: the larger size is put back.
      {"alternating sizes settle on the larger", 168, {224, 168, 224, 168, 224, 168}, 6, 224},
      // Within the first four changes a shrink is followed.
      {"early shrink is followed", 280, {224, 224}, 2, 224},
      {"growth after four changes goes on", 56, {112, 56, 112, 56, 112, 168, 168}, 7, 168},
  };
  for (const replan_case &c : cases) {
    scripted_plan p{.size = c.start, .sizes = c.sizes};
    elf_replan_segments(fake_planner, &p, false);
    EXPECT_EQ(p.need_layouts.size(), c.rounds) << c.what;
    EXPECT_EQ(p.size, c.final_size) << c.what;
    ASSERT_FALSE(p.need_layouts.empty()) << c.what;
    // The first round passes on the caller's false. Later rounds follow a changed header size, so
    // they must ask for a new layout.
    EXPECT_FALSE(p.need_layouts[0]) << c.what;
    for (size_t i = 1; i < p.need_layouts.size(); i++)
      EXPECT_TRUE(p.need_layouts[i]) << c.what << " round " << i;
  }
}

TEST(ElfReplanSegments, FirstRoundKeepsTheCallersNeedLayout) {
  scripted_plan p{.size = 56, .sizes = {56}};
  elf_replan_segments(fake_planner, &p, true);
  ASSERT_EQ(p.need_layouts.size(), 1u);
  EXPECT_TRUE(p.need_layouts[0]);
}

TEST(ElfReplanSegments, NothingToPlanEndsAfterOneRelaxation) {
  scripted_plan p{.size = 56, .sizes = {112}, .segments = false};
  elf_replan_segments(fake_planner, &p, false);
  EXPECT_EQ(p.need_layouts.size(), 1u);
  EXPECT_EQ(p.size, 56u); // never re-planned
}

TEST(ElfReplanSegmentsDeathTest, GrowingForeverIsFatal) {
  program_name = const_cast<char *>("kn");
  std::vector<xof_size_type> growing;
  // Twenty growing sizes, 112 to 1176, outlast the ten rounds allowed, so the list cannot run out
  // and look settled.
  for (xof_size_type s = 112; s < 112 + 56 * 20; s += 56)
    growing.push_back(s);
  scripted_plan p{.size = 56, .sizes = growing};
  EXPECT_EXIT(elf_replan_segments(fake_planner, &p, false), testing::ExitedWithCode(1),
              "looping in map_segments");
}

TEST(ElfReplanSegments, TenthRoundIsTheLast) {
  // Nine growths then the same size: settles in the tenth round.
  std::vector<xof_size_type> sizes;
  // 112 to 560 in steps of 56 is nine sizes; the repeated 560 below is the tenth plan, which finds
  // nothing changed.
  for (xof_size_type s = 112; s <= 56 * 10; s += 56)
    sizes.push_back(s);
  sizes.push_back(sizes.back());
  scripted_plan p{.size = 56, .sizes = sizes};
  elf_replan_segments(fake_planner, &p, false);
  EXPECT_EQ(p.need_layouts.size(), 10u);
  EXPECT_EQ(p.size, 560u);
}

// Zero means the style is refused. Hex digits count in pairs, with - and : skipped: 0x01-23:45 is
// the three bytes 01, 23 and 45. A half pair (0x123), a bad digit (0x12g4) or no digits at all
// (0x-:) refuses the whole style, and names must match exactly, case included.
TEST(ElfBuildIdSize, ByStyle) {
  const struct {
    const char *style;
    xof_size_type size;
  } cases[] = {
      {"md5", 16}, {"sha1", 20}, {"uuid", 16},  {"0x01-23:45", 3}, {"0xABcd", 2},
      {"0x1", 0},  {"0x", 0},    {"0x12g4", 0}, {"0x123", 0},      {"foo", 0},
      {"md5 ", 0}, {"SHA1", 0},  {"0x-:", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(elf_build_id_size(c.style), c.size) << c.style;
}

// The handler takes its keyword from the global optarg, as it would after option parsing has met
// -z.
bool z_option(const char *keyword) {
  ostra::optarg = const_cast<char *>(keyword);
  return kn_elf_x86_64_emulation.handle_option('z');
}

TEST(ElfPageSizeOptions, PowersOfTwoAreTaken) {
  xof_vma max_saved = config.maxpagesize, common_saved = config.commonpagesize;
  EXPECT_TRUE(z_option("max-page-size=0x200000"));
  EXPECT_EQ(config.maxpagesize, 0x200000u);
  EXPECT_TRUE(z_option("common-page-size=4096"));
  EXPECT_EQ(config.commonpagesize, 4096u);
  config.maxpagesize = max_saved;
  config.commonpagesize = common_saved;
}

// Each call runs in a child process, so config needs no restoring here. 3000 is no power of two,
// and 4k has a letter after the number.
TEST(ElfPageSizeOptionsDeathTest, ZeroAndOtherNumbersAreFatal) {
  program_name = const_cast<char *>("kn");
  const struct {
    const char *keyword;
    const char *message;
  } cases[] = {
      {"max-page-size=0", "invalid maxium page size `0'"},
      {"common-page-size=0", "invalid common page size `0'"},
      {"max-page-size=3000", "invalid maxium page size `3000'"},
      {"common-page-size=4k", "invalid common page size `4k'"},
  };
  for (const auto &c : cases)
    EXPECT_EXIT(z_option(c.keyword), testing::ExitedWithCode(1), c.message) << c.keyword;
}

// An ELF output of 64 zero bytes and one input, through after_open's
// reservation and the write hook, read back from the file.
struct build_id_link {
  // Named after the test: ctest runs the cases side by side.
  std::string path = std::string(KN_TEST_TMPDIR) + "/build-id-" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".out";
  xof *out = nullptr;
  xof *in = nullptr;
  // Belongs to in. Stays null when the set-up fails or the style is refused.
  asection *note = nullptr;

  // A constructor has no return value to report failure with, so an early return leaves note null;
  // the tests check note before they use it.
  build_id_link(const char *style) {
    mkdir(KN_TEST_TMPDIR, 0755);
    program_name = const_cast<char *>("kn");
    out = xof_openw(path.c_str(), "elf64-little");
    in = xof_openw((path + ".in").c_str(), "elf64-little");
    if (out == nullptr || in == nullptr || !xof_set_format(out, xof_object) ||
        !xof_set_format(in, xof_object))
      return;
    link_info.output_xof = out;
    link_info.hash = _xof_elf_link_hash_table_create(out);
    link_info.input_xofs = in;
    link_info.relocatable = true; // after_open ends after the note
    // A heap copy, because the destructor frees this field. After a refused style it is null by
    // then, which free accepts.
    link_info.emit_note_gnu_build_id = xstrdup(style);
    elf_after_open();
    note = xof_get_section_by_name(in, ".note.gnu.build-id");
  }
  // The hash table was created for out, so it is freed before out is closed. The link_info fields
  // are cleared so that no later test in the process sees pointers to closed objects.
  ~build_id_link() {
    if (link_info.hash != nullptr)
      _xof_elf_link_hash_table_free(link_info.hash);
    link_info.hash = nullptr;
    link_info.input_xofs = nullptr;
    link_info.output_xof = nullptr;
    link_info.relocatable = false;
    std::free(const_cast<char *>(link_info.emit_note_gnu_build_id));
    link_info.emit_note_gnu_build_id = nullptr;
    if (in != nullptr)
      xof_close(in);
    if (out != nullptr) {
      if (elf_tdata(out) != nullptr)
        elf_tdata(out)->after_write_object_contents = nullptr; // written by hand above
      xof_close(out);
    }
  }
  // Places the note at offset 8 of an output section at file offset 16 and runs the hook.
  bool write() {
    asection *os = xof_make_section_with_flags(out, ".note", SECT_ALLOCATE);
    // 16 for the section plus 8 for the note puts the note at byte 24 of the file, where the tests
    // read it.
    os->filepos = 16;
    note->output_section = os;
    note->output_offset = 8;
    std::string zeros(64, '\0');
    if (xof_seek(out, 0, SEEK_SET) != 0 || xof_bwrite(zeros.data(), 64, out) != 64)
      return false;
    return elf_tdata(out)->after_write_object_contents(out);
  }
  std::string file() {
    // Closes the stream so that the written bytes are in the file before it is read through
    // another one.
    xof_cache_close(out);
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

// Builds a little-endian ELF note: name size 4 at offset 0, descriptor size at 4, type at 8, the
// name GNU with its terminator at 12, then the descriptor. One byte is stored per number, so
// descsz must stay below 256.
std::string note_bytes(uint32_t descsz, const std::string &desc) {
  std::string n(16, '\0');
  n[0] = 4;
  n[4] = static_cast<char>(descsz);
  n[8] = static_cast<char>(NT_GNU_BUILD_ID);
  std::memcpy(&n[12], "GNU", 4);
  return n + desc;
}

TEST(ElfBuildId, HexStyleIsPaddedToFourBytes) {
  build_id_link l("0x01-23:45");
  ASSERT_NE(l.note, nullptr);
  // 16 bytes of header and name, plus the three-byte id padded to four.
  EXPECT_EQ(l.note->size, 20u);
  EXPECT_EQ(elf_section_data(l.note)->this_hdr.sh_type, SHT_NOTE);
  EXPECT_EQ(l.note->alignment_power, 2u);
  ASSERT_TRUE(l.write());
  std::string f = l.file();
  ASSERT_EQ(f.size(), 64u);
  // The size field says 3, without the padding. The explicit length 4 keeps the final zero byte in
  // the string.
  EXPECT_EQ(f.substr(24, 20), note_bytes(3, std::string("\x01\x23\x45\0", 4)));
  EXPECT_EQ(f.substr(0, 24), std::string(24, '\0'));
}

TEST(ElfBuildId, Sha1DigestsTheFileWithTheDescriptorZeroed) {
  build_id_link l("sha1");
  ASSERT_NE(l.note, nullptr);
  EXPECT_EQ(l.note->size, 36u);
  ASSERT_TRUE(l.write());
  std::string f = l.file();
  ASSERT_EQ(f.size(), 64u);
  std::string zeroed = f;
  // The id cannot be part of its own digest, so the file is hashed with the 20 descriptor bytes
  // zero. They start at 24 + 16 = 40; the note's header is hashed as written.
  std::memset(&zeroed[24 + 16], 0, 20);
  unsigned char digest[20];
  sha1_buffer(zeroed.data(), zeroed.size(), digest);
  EXPECT_EQ(f.substr(24, 36), note_bytes(20, std::string(reinterpret_cast<char *>(digest), 20)));
}

TEST(ElfBuildId, DiscardedNoteLeavesTheFileAlone) {
  build_id_link l("md5");
  ASSERT_NE(l.note, nullptr);
  EXPECT_EQ(l.note->size, 32u);
  // This output section marks the note as discarded. The hook then warns but still returns true,
  // so a lost note does not fail the link.
  l.note->output_section = xof_abs_section_ptr;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(elf_tdata(l.out)->after_write_object_contents(l.out));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "warning: .note.gnu.build-id section discarded, --build-id ignored."),
            std::string::npos);
}

// --eh-frame-hdr: the first input whose kept .eh_frame holds more than 8 bytes.
TEST(ElfAfterOpen, EhFrameHdrGoesToTheFirstRealEhFrame) {
  const struct {
    const char *what;
    xof_size_type first_size;
    bool first_discarded;
    int expect_in; // 0 none, 1 first input, 2 second input
  } cases[] = {
      {"only terminators", 8, false, 0},
      {"first input", 24, false, 1},
      {"first discarded", 24, true, 2},
  };
  for (const auto &c : cases) {
    mkdir(KN_TEST_TMPDIR, 0755);
    xof *out = xof_openw(KN_TEST_TMPDIR "/ehhdr.out", "elf64-little");
    xof *in1 = xof_openw(KN_TEST_TMPDIR "/ehhdr1", "elf64-little");
    xof *in2 = xof_openw(KN_TEST_TMPDIR "/ehhdr2", "elf64-little");
    ASSERT_TRUE(xof_set_format(out, xof_object) && xof_set_format(in1, xof_object) &&
                xof_set_format(in2, xof_object));
    asection *e1 = xof_make_section_with_flags(in1, ".eh_frame", SECT_ALLOCATE);
    asection *e2 = xof_make_section_with_flags(in2, ".eh_frame", SECT_ALLOCATE);
    e1->size = c.first_size;
    e1->output_section = c.first_discarded ? xof_abs_section_ptr : nullptr;
    // In the first-input case the second section is big enough too, so the first has to win by its
    // place in the list. With 8 bytes in both, neither qualifies.
    e2->size = c.expect_in == 0 ? 8 : 16;
    in1->link_next = in2;
    link_info.output_xof = out;
    link_info.hash = _xof_elf_link_hash_table_create(out);
    link_info.input_xofs = in1;
    link_info.eh_frame_hdr = true;
    link_info.executable = false; // no needed-library search
    testing::internal::CaptureStderr();
    elf_after_open();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    asection *hdr = elf_hash_table(&link_info)->eh_info.hdr_sec;
    xof *want = c.expect_in == 1 ? in1 : c.expect_in == 2 ? in2 : nullptr;
    if (want == nullptr) {
      EXPECT_EQ(hdr, nullptr) << c.what;
    } else {
      ASSERT_NE(hdr, nullptr) << c.what;
      EXPECT_EQ(hdr, xof_get_section_by_name(want, ".eh_frame_hdr")) << c.what;
      EXPECT_EQ(hdr->alignment_power, 2u) << c.what;
      EXPECT_NE(hdr->flags & SECT_NOT_WRITABLE, 0u) << c.what;
    }
    _xof_elf_link_hash_table_free(link_info.hash);
    link_info.hash = nullptr;
    link_info.input_xofs = nullptr;
    link_info.output_xof = nullptr;
    link_info.eh_frame_hdr = false;
    xof_close(in2);
    xof_close(in1);
    xof_close(out);
  }
}

TEST(ElfBuildId, BadStylesMakeNoNote) {
  for (const char *style : {"foo", "0x1", "0x"}) {
    testing::internal::CaptureStderr();
    // Built inside the capture, because the warning comes from the elf_after_open call in the
    // constructor. The destructor runs at the end of each pass, so the next style starts with
    // cleared link state.
    build_id_link l(style);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(l.note, nullptr) << style;
    EXPECT_EQ(link_info.emit_note_gnu_build_id, nullptr) << style;
    EXPECT_NE(err.find("warning: unrecognized --build-id style ignored."), std::string::npos)
        << style;
  }
}

lang_input_statement_type entry_for(xof *file) {
  lang_input_statement_type e{};
  e.filename = "x";
  e.the_xof = file;
  e.add_DT_NEEDED_for_dynamic = 1;
  return e;
}

TEST(ElfLoadSymbolsDeathTest, JustSymbolsOnSharedLibraryIsFatal) {
  program_name = const_cast<char *>("kn");
  xof *dso = _xof_new_xof();
  ASSERT_NE(dso, nullptr);
  dso->filename = "libz.so";
  dso->flags |= OBJ_DYNAMIC_OBJECT;
  lang_input_statement_type e = entry_for(dso);
  e.just_syms_flag = 1;
  EXPECT_EXIT(elf_load_symbols(&e), testing::ExitedWithCode(1),
              "--just-symbols may not be used on DSO: libz.so");
  _xof_delete_xof(dso);
}

TEST(ElfLoadSymbols, ObjectsGoOnToTheGenericLoading) {
  xof *obj = _xof_new_xof();
  ASSERT_NE(obj, nullptr);
  obj->filename = "t.o";
  // As-needed and no-add-needed on a plain object: no class is stored, and
  // --just-symbols is allowed.
  lang_input_statement_type e = entry_for(obj);
  e.just_syms_flag = 1;
  e.add_DT_NEEDED_for_regular = 1;
  e.add_DT_NEEDED_for_dynamic = 0;
  // False means the file was not loaded here, and the caller goes on with the generic loading.
  EXPECT_FALSE(elf_load_symbols(&e));
  _xof_delete_xof(obj);
}

TEST(ElfOpenDynamicArchive, OnlyLibrariesAreTried) {
  lang_input_statement_type e = entry_for(nullptr);
  e.filename = "/nonexistent/t.o";
  search_dirs_type dir{};
  dir.name = "/nonexistent";
  EXPECT_FALSE(elf_open_dynamic_archive("", &dir, &e));
  EXPECT_STREQ(e.filename, "/nonexistent/t.o");
  e.is_archive = 1;
  e.search_dirs_flag = 1;
  // A failed try must leave filename as it was: c, not the libc.so path built from it.
  e.filename = "c";
  EXPECT_FALSE(elf_open_dynamic_archive("", &dir, &e)); // no /nonexistent/libc.so
  EXPECT_STREQ(e.filename, "c");
}

} // namespace
