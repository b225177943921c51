// The ELF string-table builder: sharing, reference counts, tail merging.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/xof/xof_test_support.h"
#include "xof/elf-strtab.h"

namespace {

class ElfStrtab : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    tab = _xof_elf_strtab_init();
    ASSERT_NE(tab, nullptr);
  }
  void TearDown() override {
    _xof_elf_strtab_free(tab);
    WithTestTarget::TearDown();
  }
  // The bytes emit writes.
  std::string emitted() {
    xof *abfd = new_object();
    EXPECT_TRUE(xof_make_writable(abfd));
    EXPECT_TRUE(_xof_elf_strtab_emit(abfd, tab));
    auto *bim = static_cast<xof_in_memory *>(abfd->iostream);
    std::string out(reinterpret_cast<char *>(bim->buffer), bim->size);
    abfd->format = xof_object;
    EXPECT_TRUE(xof_close(abfd));
    return out;
  }
  elf_strtab_hash *tab = nullptr;
};

struct layout_case {
  std::vector<const char *> strings; // added in this order, all live
  std::string bytes;
  std::vector<xof_size_type> offsets;
};

class ElfStrtabLayout : public ElfStrtab, public testing::WithParamInterface<layout_case> {};

TEST_P(ElfStrtabLayout, SharesTails) {
  const layout_case &c = GetParam();
  std::vector<xof_size_type> idx;
  for (const char *s : c.strings)
    idx.push_back(_xof_elf_strtab_add(tab, s, false));
  _xof_elf_strtab_finalize(tab);
  EXPECT_EQ(_xof_elf_strtab_size(tab), c.bytes.size());
  for (size_t i = 0; i < idx.size(); i++)
    EXPECT_EQ(_xof_elf_strtab_offset(tab, idx[i]), c.offsets[i]) << c.strings[i];
  EXPECT_EQ(emitted(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElfStrtabLayout,
    testing::Values(layout_case{{}, std::string("\0", 1), {}},
                    layout_case{{"abc", "bc", "c"}, std::string("\0abc\0", 5), {1, 2, 3}},
                    layout_case{{"xbc", "abc", "bc"}, std::string("\0xbc\0abc\0", 9), {1, 5, 6}},
                    // ".strtab" is no tail of ".shstrtab": the dot differs.
                    layout_case{{".text.f", ".rela.text.f", ".strtab", ".shstrtab", "strtab"},
                                std::string("\0.rela.text.f\0.strtab\0.shstrtab\0", 32),
                                {6, 1, 14, 22, 15}}));

TEST_F(ElfStrtab, EmptyStringIsIndexZero) {
  EXPECT_EQ(_xof_elf_strtab_add(tab, "", false), 0u);
  EXPECT_EQ(_xof_elf_strtab_size(tab), 1u);
  _xof_elf_strtab_finalize(tab);
  EXPECT_EQ(_xof_elf_strtab_offset(tab, 0), 0u);
}

TEST_F(ElfStrtab, SameStringTwiceNeedsTwoOffsets) {
  xof_size_type a = _xof_elf_strtab_add(tab, "same", false);
  EXPECT_EQ(_xof_elf_strtab_add(tab, "same", true), a);
  EXPECT_EQ(_xof_elf_strtab_size(tab), 2u);
  EXPECT_EQ(tab->array[a]->refcount, 2u);
  _xof_elf_strtab_finalize(tab);
  EXPECT_EQ(_xof_elf_strtab_offset(tab, a), 1u);
  EXPECT_EQ(tab->array[a]->refcount, 1u);
  EXPECT_EQ(_xof_elf_strtab_offset(tab, a), 1u);
  EXPECT_EQ(emitted(), std::string("\0same\0", 6));
}

// A dead string takes no bytes, and a live tail of it keeps its own copy.
TEST_F(ElfStrtab, DeadStringsAreDropped) {
  xof_size_type dead = _xof_elf_strtab_add(tab, ".rela.text", false);
  _xof_elf_strtab_clear_all_refs(tab);
  xof_size_type live = _xof_elf_strtab_add(tab, ".text", false);
  _xof_elf_strtab_addref(tab, live);
  _xof_elf_strtab_delref(tab, live);
  _xof_elf_strtab_finalize(tab);
  EXPECT_EQ(tab->array[dead]->len, 0);
  EXPECT_EQ(_xof_elf_strtab_offset(tab, live), 1u);
  EXPECT_EQ(emitted(), std::string("\0.text\0", 7));
}

// Without memory to sort, tails are not merged but dead strings must still
// be dropped, or emit would write bytes that no offset accounts for.
TEST_F(ElfStrtab, UnmergedLayoutStillDropsDeadStrings) {
  xof_size_type abc = _xof_elf_strtab_add(tab, "abc", false);
  _xof_elf_strtab_add(tab, "dead", false);
  _xof_elf_strtab_clear_all_refs(tab);
  _xof_elf_strtab_addref(tab, abc);
  xof_size_type bc = _xof_elf_strtab_add(tab, "bc", false);
  elf_strtab_layout(tab, false);
  EXPECT_EQ(_xof_elf_strtab_size(tab), 8u);
  EXPECT_EQ(_xof_elf_strtab_offset(tab, abc), 1u);
  EXPECT_EQ(_xof_elf_strtab_offset(tab, bc), 5u);
  EXPECT_EQ(emitted(), std::string("\0abc\0bc\0", 8));
}

TEST_F(ElfStrtab, ArrayDoublesAtSlot64) {
  std::vector<std::string> names;
  for (int i = 1; i <= 64; i++)
    names.push_back("s" + std::to_string(i));
  for (int i = 0; i < 63; i++)
    ASSERT_EQ(_xof_elf_strtab_add(tab, names[i].c_str(), false), static_cast<xof_size_type>(i + 1));
  EXPECT_EQ(tab->alloced, 64u);
  EXPECT_EQ(_xof_elf_strtab_add(tab, names[63].c_str(), false), 64u);
  EXPECT_EQ(tab->alloced, 128u);
  EXPECT_EQ(_xof_elf_strtab_size(tab), 65u);
}

// Offsets asked for a string whose references were all cleared are an
// assertion report, not a crash.
TEST_F(ElfStrtab, OffsetOfDeadStringIsReported) {
  xof_size_type s = _xof_elf_strtab_add(tab, "gone", false);
  _xof_elf_strtab_clear_all_refs(tab);
  _xof_elf_strtab_finalize(tab);
  testing::internal::CaptureStderr();
  _xof_elf_strtab_offset(tab, s);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("assertion fail elf-strtab"),
            std::string::npos);
}

} // namespace
