// The VxWorks support routines: the weak GOT-table symbols and the TLS tags.
#include <string>

#include <gtest/gtest.h>

#include "elf/common.h"
#include "elf_files.h"
#include "xof/elf-vxworks.h"
#include "xof/elf32-i386.h"

namespace {

// Builds its input by running the assembler for a 32-bit x86 target, so the hooks get a real
// opened file rather than a hand-made one.
class VxWorks : public elffiles::ElfFiles {
protected:
  xof *object(const std::string &text = ".text\nret\n") {
    return open(assemble("v.s", text, "i386-pc-linux-gnu"));
  }
};

TEST_F(VxWorks, GotTableSymbolsByNameAndLeadingCharacter) {
  xof *abfd = object();
  ASSERT_NE(abfd, nullptr);
  struct {
    const char *name;
    bool plain, underscored;
  } cases[] = {{"__GOTT_BASE__", true, false},  {"__GOTT_INDEX__", true, false},
               {"___GOTT_BASE__", false, true}, {"__GOTT_BASE", false, false},
               {"GOTT_BASE__", false, false},   {"", false, false}};
  // The file's vector is reached through a pointer to const, so the leading character is changed
  // in a local copy.
  xof_target underscored = *abfd->xvec;
  underscored.symbol_leading_char = '_';
  // With '_' as leading character one underscore belongs to the object format: "___GOTT_BASE__"
  // then names __GOTT_BASE__, while "__GOTT_BASE__" is left one underscore short and no longer
  // matches.
  for (const auto &c : cases) {
    EXPECT_EQ(elf_vxworks_gott_symbol_p(abfd, c.name), c.plain) << c.name;
    const xof_target *saved = abfd->xvec;
    abfd->xvec = &underscored;
    EXPECT_EQ(elf_vxworks_gott_symbol_p(abfd, c.name), c.underscored) << c.name;
    // Restored before the next name, whose first check needs the file's own vector.
    abfd->xvec = saved;
  }
}

TEST_F(VxWorks, SharedLinksTakeGotTableSymbolsWeakly) {
  xof *abfd = object();
  ASSERT_NE(abfd, nullptr);
  for (bool shared : {false, true}) {
    xof_link_info info{};
    info.shared = shared;
    Elf_Internal_Sym sym{};
    sym.st_info = ELF_ST_INFO(STB_GLOBAL, STT_OBJECT);
    const char *name = "__GOTT_BASE__";
    flagword flags = SYM_GLOBAL;
    EXPECT_TRUE(elf_vxworks_add_symbol_hook(abfd, &info, &sym, &name, &flags, nullptr, nullptr));
    // st_info packs the binding in the high four bits and the type in the low four: 0x11 (global
    // object) has to become 0x21 in a shared link, with the type half untouched.
    EXPECT_EQ(ELF_ST_BIND(sym.st_info), shared ? STB_WEAK : STB_GLOBAL);
    EXPECT_EQ(ELF_ST_TYPE(sym.st_info), STT_OBJECT);
    EXPECT_EQ((flags & SYM_WEAK) != 0, shared);
  }

  // An undefined weak GOT-table symbol is written as a global one.
  elf_link_hash_entry h{};
  elf_root(&h)->type = xof_link_hash_undefweak;
  elf_root(&h)->u.undef.axof = abfd;
  elf_root(&h)->root.string = "__GOTT_INDEX__";
  Elf_Internal_Sym out{};
  out.st_info = ELF_ST_INFO(STB_WEAK, STT_NOTYPE);
  EXPECT_EQ(elf_vxworks_link_output_symbol_hook(nullptr, "", &out, nullptr, &h), 1);
  EXPECT_EQ(ELF_ST_BIND(out.st_info), STB_GLOBAL);
  out.st_info = ELF_ST_INFO(STB_WEAK, STT_NOTYPE);
  // Without a hash entry the hook can't tell which symbol it has, so the weak binding stays and
  // the result is still 1.
  EXPECT_EQ(elf_vxworks_link_output_symbol_hook(nullptr, "", &out, nullptr, nullptr), 1);
  EXPECT_EQ(ELF_ST_BIND(out.st_info), STB_WEAK);
}

TEST_F(VxWorks, TlsTagsFilledFromTheirSections) {
  // Two longs make .tls_data 8 bytes, aligned to 16, and one long makes .tls_vars 4 bytes.
  // Sections of a relocatable object have address 0, hence the two zero starts.
  xof *abfd = object(".section .tls_data,\"aw\"\n.balign 16\n.long 1, 2\n"
                     ".section .tls_vars,\"aw\"\n.long 3\n");
  ASSERT_NE(abfd, nullptr);
  struct {
    xof_vma tag;
    bool known;
    xof_vma value;
  } cases[] = {{DT_VX_WRS_TLS_DATA_SIZE, true, 8},     {DT_VX_WRS_TLS_DATA_ALIGN, true, 16},
               {DT_VX_WRS_TLS_VARS_SIZE, true, 4},     {DT_VX_WRS_TLS_DATA_START, true, 0},
               {DT_VX_WRS_TLS_VARS_START, true, 0},    {0x60000014, false, 99},
               {(1ull << 32) | 0x60000011, false, 99}, {DT_NEEDED, false, 99}};
  for (const auto &c : cases) {
    Elf_Internal_Dyn dyn{};
    dyn.d_tag = c.tag;
    // 99 marks the value as untouched: a tag reported as unknown must leave it in place.
    dyn.d_un.d_val = 99;
    EXPECT_EQ(elf_vxworks_finish_dynamic_entry(abfd, &dyn), c.known) << std::hex << c.tag;
    EXPECT_EQ(dyn.d_un.d_val, c.value) << std::hex << c.tag;
  }
}

} // namespace

namespace {

TEST(VxWorksVector, ItsOwnTableAndHooks) {
  auto *bed = static_cast<const elf_backend_data *>(xof_elf32_i386_vxworks_vec.backend_data);
  EXPECT_EQ(bed->elf_add_symbol_hook, elf_vxworks_add_symbol_hook);
  EXPECT_EQ(bed->elf_backend_emit_relocs, elf_vxworks_emit_relocs);
  EXPECT_EQ(bed->relocs_compatible, _xof_elf_default_relocs_compatible);
  EXPECT_EQ(bed->want_plt_sym, 1u);
  EXPECT_EQ(xof_elf32_i386_vxworks_vec._xof_link_hash_table_create,
            elf_i386_vxworks_link_hash_table_create);
  // The vector is usable through its symbol, but looking up its name yields null.
  EXPECT_EQ(xof_find_target("elf32-i386-vxworks", nullptr), nullptr);
}

} // namespace
