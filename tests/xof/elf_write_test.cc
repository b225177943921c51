// Writing ELF output: section headers, numbering, the written file.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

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
    asymbol *sym = std_secs[i]->symbol;
    unsigned int rela = std_secs[i]->use_rela_p;
    EXPECT_EQ(xof_make_section_old_way(abfd, names[i]), std_secs[i]);
    EXPECT_EQ(std_secs[i]->used_by_xof, data) << names[i];
    EXPECT_EQ(std_secs[i]->symbol, sym) << names[i];
    EXPECT_EQ(std_secs[i]->use_rela_p, rela) << names[i];
  }
  _xof_delete_xof(abfd);
}

} // namespace
