/*
 * Checks what the PE vectors do to sections of an output object before any contents are written.
 * One group makes single sections and compares the alignment they get from their name. The other
 * makes three sections out of address order, computes file positions and checks the resulting
 * order, numbers, offsets and padded sizes. Both start from new_output(), and the objects are
 * dropped with xof_close_all_done.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <string>

#include "xof/format.h"
#include "xof/libcoff.h"
#include "xof/targets.h"

namespace {

// The object keeps the name it is opened with, so the names live as long as the test program.
const char *scratch(const char *name) {
  // Adding to the end of a deque leaves the existing strings where they are, so pointers returned
  // earlier stay valid. In a vector a short string's characters would move when it grows.
  static std::deque<std::string> names;
  mkdir(KN_TEST_TMPDIR, 0755);
  return names.emplace_back(std::string(KN_TEST_TMPDIR) + "/" + name).c_str();
}

// Returns null if opening or setting the format fails; in the second case the object is closed
// first, so the caller has nothing to release.
xof *new_output(const char *name, const char *target) {
  xof *abfd = xof_openw(scratch(name), target);
  if (abfd != nullptr && !xof_set_format(abfd, xof_object)) {
    xof_close_all_done(abfd);
    return nullptr;
  }
  return abfd;
}

// power is the base-2 logarithm of the alignment: 4 means 16 bytes.
struct alignment_case {
  const char *target;
  const char *name;
  unsigned int power;
};

class PeSectionAlignment : public ::testing::TestWithParam<alignment_case> {};

TEST_P(PeSectionAlignment, NewSectionsTakeThePowerOfTheirNameRow) {
  const alignment_case &c = GetParam();
  xof *abfd = new_output("align.exe", c.target);
  ASSERT_NE(abfd, nullptr);
  asection *s = xof_make_section(abfd, c.name);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->alignment_power, c.power) << c.target << " " << c.name;
  // The section symbol is a static COFF symbol of type 0.
  auto *sym = static_cast<coff_symbol_type *>(xof_section_made_symbol(s));
  ASSERT_NE(sym->native, nullptr);
  EXPECT_EQ(sym->native->u.syment.n_sclass, C_STAT);
  xof_close_all_done(abfd);
}

// Rows whose limits exclude the default power 2 (.stab, .ctors) leave it.
INSTANTIATE_TEST_SUITE_P(
    Rows, PeSectionAlignment,
    ::testing::Values(alignment_case{"pei-x86-64", ".text", 4},
                      alignment_case{"pei-x86-64", ".rdata", 4},
                      alignment_case{"pei-i386", ".text", 2},
                      alignment_case{"pei-i386", ".idata$4", 2},
                      alignment_case{"pei-x86-64", ".debug_info", 0},
                      alignment_case{"pei-i386", ".stabstr", 0},
                      alignment_case{"pei-i386", ".stab", 2},
                      alignment_case{"pei-x86-64", ".ctors", 2},
                      alignment_case{"pei-x86-64", ".texts", 2}));

TEST(PeLayout, SectionsGoInAddressOrderAndEmptyOnesShareNumberOne) {
  xof *abfd = new_output("layout.exe", "pei-i386");
  ASSERT_NE(abfd, nullptr);
  flagword data = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA;
  // Made in an order that differs from the addresses set below, so the layout has to relink the
  // section list. .empty keeps size 0.
  asection *late = xof_make_section_with_flags(abfd, ".late", data);
  asection *empty = xof_make_section_with_flags(abfd, ".empty", data);
  asection *early = xof_make_section_with_flags(abfd, ".early", data);
  ASSERT_TRUE(late && empty && early);
  late->vma = 0x3000;
  late->size = 0x10;
  empty->vma = 0x2000;
  early->vma = 0x1000;
  // One byte more than 512, so the padding goes to the next multiple, 0x400.
  early->size = 0x201;
  abfd->start_address = 0x1000;

  ASSERT_TRUE(coff_compute_section_file_positions(abfd));
  EXPECT_EQ(abfd->sections, early);
  EXPECT_EQ(early->next, empty);
  EXPECT_EQ(empty->next, late);
  // .early takes number 1, .empty is given 1 without using up a number, and so .late gets 2 and
  // not 3.
  EXPECT_EQ(xof_section_target_index(early), 1);
  EXPECT_EQ(xof_section_target_index(empty), 1);
  EXPECT_EQ(xof_section_target_index(late), 2);
  // Outside a link raw data is padded to 512 bytes; the headers come first:
  // 152 + 224 + 3 * 40 = 496, rounded to the alignment of .early.
  EXPECT_EQ(early->filepos, 496);
  EXPECT_EQ(early->size, 0x400u);
  // .empty takes no file space, so .late follows directly after the padded .early.
  EXPECT_EQ(late->filepos, 496 + 0x400);
  EXPECT_EQ(late->size, 0x200u);
  EXPECT_TRUE(abfd->flags & OBJ_EXECUTABLE);
  // The size before padding survives as the virtual size.
  EXPECT_EQ(pei_section_data(early)->virt_size, 0x201u);
  EXPECT_TRUE(abfd->output_has_begun);
  xof_close_all_done(abfd);
}

} // namespace
