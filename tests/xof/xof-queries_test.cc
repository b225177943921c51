#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "xof/elf-xof.h"
#include "xof/targets.h"
#include "xof/xof-queries.h"

namespace {

struct scan_case {
  const char *text;
  int base;
  xof_vma value;
  int consumed;
};

const scan_case scan_cases[] = {
    {"1234", 10, 1234, 4},
    {"0x1f+", 0, 0x1f, 4},
    {"017", 0, 017, 3},
    {"42abc", 0, 42, 2},
    {"ff", 16, 0xff, 2},
    {"0x10", 16, 0x10, 4},
    {"ffffffffffffffff", 16, UINT64_MAX, 16},
    {"8000000000000000", 16, UINT64_C(0x8000000000000000), 16},
    {"zz", 16, 0, 0},
};

class ScanVma : public ::testing::TestWithParam<scan_case> {};

TEST_P(ScanVma, ReadsTheNumberAndStopsAfterIt) {
  const scan_case &c = GetParam();
  const char *end = nullptr;
  EXPECT_EQ(xof_scan_vma(c.text, &end, c.base), c.value) << c.text;
  EXPECT_EQ(end - c.text, c.consumed) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, ScanVma, ::testing::ValuesIn(scan_cases),
                         [](const auto &info) { return std::to_string(info.index); });

TEST(SignExtendVma, PeTargetsExtendOthersAreUnknown) {
  xof object{};
  object.xvec = &i386pei_vec;
  EXPECT_EQ(xof_get_sign_extend_vma(&object), 1);
  object.xvec = &x86_64pei_vec;
  EXPECT_EQ(xof_get_sign_extend_vma(&object), 1);
  object.xvec = &binary_vec;
  EXPECT_EQ(xof_get_sign_extend_vma(&object), -1);
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
}

TEST(RelocationQueries, OnlyObjectsHaveRelocations) {
  xof object{};
  object.xvec = &binary_vec;
  object.format = xof_archive;
  EXPECT_EQ(xof_get_reloc_upper_bound(&object, nullptr), -1);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_EQ(xof_canonicalize_reloc(&object, nullptr, nullptr, nullptr), -1);

  object.format = xof_object;
  EXPECT_EQ(xof_get_reloc_upper_bound(&object, nullptr), static_cast<long>(sizeof(arelent *)));
  arelent *relocs[1] = {reinterpret_cast<arelent *>(1)};
  EXPECT_EQ(xof_canonicalize_reloc(&object, nullptr, relocs, nullptr), 0);
  EXPECT_EQ(relocs[0], nullptr);
}

} // namespace

namespace {

struct demangle_case {
  const xof_target *target; // null: no object
  const char *name;
  const char *expected; // null: not demangled
};

TEST(Demangle, KeepsPrefixesAndVersionsAndDropsTheLeadingCharacter) {
  const demangle_case cases[] = {
      {&binary_vec, "_ZN1a1bEv@@VER_1", "a::b()@@VER_1"},
      {&binary_vec, "..._Z1fv", "...f()"},
      {&binary_vec, "$._Z1fv@V", "$.f()@V"},
      {&binary_vec, "_Z1fv", "f()"},
      {&binary_vec, "main", nullptr},
      {&binary_vec, "main@@V", nullptr},
      {nullptr, "__ZN1a1bEv", nullptr},
      {&i386pei_vec, "__ZN1a1bEv", "a::b()"},
      {&i386pei_vec, "_main", "main"},
      {&i386pei_vec, "main", nullptr},
  };
  for (const demangle_case &c : cases) {
    xof object{};
    object.xvec = c.target;
    char *got = xof_demangle(c.target != nullptr ? &object : nullptr, c.name, 3);
    if (c.expected == nullptr)
      EXPECT_EQ(got, nullptr) << c.name;
    else
      EXPECT_STREQ(got, c.expected) << c.name;
    free(got);
  }
}

// Two ELF test vectors, each other's other byte order, and a third on its own.
class ElfQueries : public ::testing::Test {
protected:
  void SetUp() override {
    sizes32_ = elf_size_info{};
    sizes32_.arch_size = 32;
    sizes32_.elfclass = ELFCLASS32;
    sizes64_ = elf_size_info{};
    sizes64_.arch_size = 64;
    sizes64_.elfclass = 2;
    bed_[0] = {.maxpagesize = 0x200000, .commonpagesize = 0x1000, .s = &sizes64_};
    bed_[1] = {.maxpagesize = 0x200000, .commonpagesize = 0x1000, .s = &sizes64_};
    bed_[2] = {.elf_machine_code = 3,
               .elf_machine_alt1 = 6,
               .maxpagesize = 0x1000,
               .commonpagesize = 0x1000,
               .s = &sizes32_,
               .sign_extend_vma = 1};
    const char *names[3] = {"t-little", "t-big", "t-32"};
    for (int i = 0; i < 3; ++i) {
      vecs_[i] = binary_vec;
      vecs_[i].name = names[i];
      vecs_[i].flavour = xof_target_elf_flavour;
      vecs_[i].backend_data = &bed_[i];
    }
    vecs_[0].alternative_target = &vecs_[1];
    vecs_[1].alternative_target = &vecs_[0];
    saved_list_ = xof_target_vector;
    xof_target_vector = list_;
  }
  void TearDown() override { xof_target_vector = saved_list_; }

  std::string printed(xof *abfd, xof_vma value) {
    char buf[32];
    xof_sprintf_vma(abfd, buf, value);
    return buf;
  }

  elf_size_info sizes32_, sizes64_;
  elf_backend_data bed_[3];
  xof_target vecs_[3];
  const xof_target *list_[5] = {&vecs_[0], &vecs_[1], &vecs_[2], &binary_vec, nullptr};
  const xof_target *const *saved_list_ = nullptr;
};

TEST_F(ElfQueries, PageSizesAreReadFromTheBackEnd) {
  EXPECT_EQ(xof_emul_get_maxpagesize("t-little"), 0x200000u);
  EXPECT_EQ(xof_emul_get_commonpagesize("t-32"), 0x1000u);
  EXPECT_EQ(xof_emul_get_maxpagesize("binary"), 0u);
  EXPECT_EQ(xof_emul_get_maxpagesize("nonesuch"), 0u);
}

TEST_F(ElfQueries, SettingAPageSizeReachesTheOtherByteOrder) {
  xof_emul_set_maxpagesize("t-little", 0x4000);
  EXPECT_EQ(bed_[0].maxpagesize, 0x4000u);
  EXPECT_EQ(bed_[1].maxpagesize, 0x4000u);
  EXPECT_EQ(bed_[2].maxpagesize, 0x1000u);

  xof_emul_set_commonpagesize("t-32", 0x800);
  EXPECT_EQ(bed_[2].commonpagesize, 0x800u);
  EXPECT_EQ(bed_[0].commonpagesize, 0x1000u);
}

TEST_F(ElfQueries, AddressWidthFollowsTheElfClass) {
  xof object{};
  object.arch_info = &xof_default_arch_struct;
  object.xvec = &vecs_[0];
  EXPECT_EQ(printed(&object, 0x123), "0000000000000123");
  EXPECT_EQ(xof_get_arch_size(&object), 64);
  object.xvec = &vecs_[2];
  EXPECT_EQ(printed(&object, 0x123), "00000123");
  EXPECT_EQ(xof_get_arch_size(&object), 32);
  EXPECT_EQ(xof_get_sign_extend_vma(&object), 1);
  object.xvec = &vecs_[0];
  EXPECT_EQ(xof_get_sign_extend_vma(&object), 0);
  // Not ELF: the architecture decides.
  object.xvec = &binary_vec;
  EXPECT_EQ(printed(&object, 0x100000123), "00000123");
  EXPECT_EQ(xof_get_arch_size(&object), -1);
}

TEST_F(ElfQueries, ProgramHeadersAreAppendedInOrder) {
  xof *abfd = _xof_new_xof();
  ASSERT_NE(abfd, nullptr);
  elf_obj_tdata tdata{};
  abfd->xvec = &vecs_[0];
  abfd->tdata = &tdata;
  asection a{}, b{};
  asection *secs[] = {&a, &b};

  ASSERT_TRUE(xof_record_phdr(abfd, 1, true, 5, true, 0x400000, true, true, 2, secs));
  ASSERT_TRUE(xof_record_phdr(abfd, 2, false, 0, false, 0, false, false, 0, nullptr));
  elf_segment_map *m = tdata.segment_map;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->p_type, 1u);
  EXPECT_EQ(m->p_flags, 5u);
  EXPECT_EQ(m->p_paddr, 0x400000u);
  EXPECT_TRUE(m->p_flags_valid && m->p_paddr_valid && m->includes_filehdr && m->includes_phdrs);
  ASSERT_EQ(m->count, 2u);
  EXPECT_EQ(m->sections[0], &a);
  EXPECT_EQ(m->sections[1], &b);
  ASSERT_NE(m->next, nullptr);
  EXPECT_EQ(m->next->p_type, 2u);
  EXPECT_EQ(m->next->count, 0u);
  EXPECT_FALSE(m->next->p_flags_valid || m->next->includes_phdrs);
  EXPECT_EQ(m->next->next, nullptr);

  // Other formats have no program headers to record.
  abfd->xvec = &binary_vec;
  EXPECT_TRUE(xof_record_phdr(abfd, 1, false, 0, false, 0, false, false, 0, nullptr));
  _xof_delete_xof(abfd);
}

TEST_F(ElfQueries, SmallDataAndMachineCodesLiveInTheElfData) {
  elf_obj_tdata tdata{};
  xof object{};
  object.xvec = &vecs_[2];
  object.tdata = &tdata;
  object.format = xof_object;

  xof_set_gp_size(&object, 8);
  EXPECT_EQ(tdata.gp_size, 8u);
  EXPECT_EQ(xof_get_gp_size(&object), 8u);
  _xof_set_gp_value(&object, 0x8000);
  EXPECT_EQ(_xof_get_gp_value(&object), 0x8000u);

  EXPECT_TRUE(xof_alt_mach_code(&object, 1));
  EXPECT_EQ(tdata.elf_header->e_machine, 6);
  EXPECT_FALSE(xof_alt_mach_code(&object, 2)); // no second alternative
  EXPECT_EQ(tdata.elf_header->e_machine, 6);
  EXPECT_TRUE(xof_alt_mach_code(&object, 0));
  EXPECT_EQ(tdata.elf_header->e_machine, 3);
  EXPECT_FALSE(xof_alt_mach_code(&object, 3));

  // Not an object yet, or not ELF: nothing is stored.
  object.format = xof_unknown;
  xof_set_gp_size(&object, 16);
  EXPECT_EQ(tdata.gp_size, 8u);
  object.format = xof_object;
  object.xvec = &binary_vec;
  xof_set_gp_size(&object, 16);
  EXPECT_EQ(tdata.gp_size, 8u);
  EXPECT_EQ(xof_get_gp_size(&object), 0u);
  EXPECT_FALSE(xof_alt_mach_code(&object, 0));
}

} // namespace
