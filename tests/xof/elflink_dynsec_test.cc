// The linker-made dynamic sections: which exist for which output, in which
// order and with which flags; the linkage symbols at their starts; .dynamic
// entries; and the per-section dynamic relocation sections.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "x86_64_link.h"

namespace {

using x86link::messages;

constexpr flagword base = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT |
                          SECT_BUFFERED_CONTENTS | SECT_MADE_BY_LINKER;
constexpr flagword ro = base | SECT_NOT_WRITABLE;

class ElfDynsec : public x86link::X86_64Link {
protected:
  void SetUp() override {
    X86_64Link::SetUp();
    // The generic sections alone, on inputs added without the relocation scan.
    bed.elf_backend_create_dynamic_sections = nullptr;
    bed.check_relocs = nullptr;
  }
  std::vector<std::string> section_names(xof *abfd) {
    std::vector<std::string> v;
    for (asection *s = abfd->sections; s != nullptr; s = s->next)
      if ((s->flags & SECT_MADE_BY_LINKER) != 0)
        v.push_back(s->name);
    return v;
  }
  asection *sec(xof *abfd, const char *name) { return xof_get_section_by_name(abfd, name); }
};

struct output_case {
  const char *what;
  bool shared, executable, sysv, gnu;
  std::vector<std::string> sections;
};

TEST_F(ElfDynsec, SectionsByOutputKind) {
  const output_case cases[] = {
      {"executable, both hash styles",
       false,
       true,
       true,
       true,
       {".interp", ".gnu.version_d", ".gnu.version", ".gnu.version_r", ".dynsym", ".dynstr",
        ".dynamic", ".hash", ".gnu.hash"}},
      {"shared library, sysv hash",
       true,
       false,
       true,
       false,
       {".gnu.version_d", ".gnu.version", ".gnu.version_r", ".dynsym", ".dynstr", ".dynamic",
        ".hash"}},
      {"position-independent executable, gnu hash",
       true,
       true,
       false,
       true,
       {".interp", ".gnu.version_d", ".gnu.version", ".gnu.version_r", ".dynsym", ".dynstr",
        ".dynamic", ".gnu.hash"}},
  };
  for (const output_case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    xof *abfd = add(".data\n.long 0\n");
    ASSERT_NE(abfd, nullptr);
    info.shared = c.shared;
    info.executable = c.executable;
    info.emit_hash = c.sysv;
    info.emit_gnu_hash = c.gnu;
    ASSERT_TRUE(_xof_elf_link_create_dynamic_sections(abfd, &info)) << messages;
    EXPECT_EQ(htab->dynobj, abfd);
    EXPECT_TRUE(htab->dynamic_sections_created);
    EXPECT_EQ(section_names(abfd), c.sections);

    // Made once: a second call adds nothing.
    ASSERT_TRUE(_xof_elf_link_create_dynamic_sections(add(".text\nret\n"), &info));
    EXPECT_EQ(section_names(abfd), c.sections);
  }
}

TEST_F(ElfDynsec, FlagsAlignmentsAndDynamic) {
  xof *abfd = add(".data\n.long 0\n");
  ASSERT_NE(abfd, nullptr);
  info.emit_hash = info.emit_gnu_hash = 1;
  ASSERT_TRUE(_xof_elf_link_create_dynamic_sections(abfd, &info));
  struct expect {
    const char *name;
    flagword flags;
    unsigned int align;
  };
  for (const expect &e : {expect{".interp", ro, 0},
                          {".gnu.version_d", ro, 3},
                          {".gnu.version", ro, 1},
                          {".gnu.version_r", ro, 3},
                          {".dynsym", ro, 3},
                          {".dynstr", ro, 0},
                          {".dynamic", base, 3},
                          {".hash", ro, 3},
                          {".gnu.hash", ro, 3}}) {
    SCOPED_TRACE(e.name);
    asection *s = sec(abfd, e.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, e.flags);
    EXPECT_EQ(s->alignment_power, e.align);
  }
  EXPECT_EQ(elf_section_data(sec(abfd, ".hash"))->this_hdr.sh_entsize, 4u);
  EXPECT_EQ(elf_section_data(sec(abfd, ".gnu.hash"))->this_hdr.sh_entsize, 0u);

  elf_link_hash_entry *dyn = entry("_DYNAMIC");
  ASSERT_NE(dyn, nullptr);
  EXPECT_EQ(elf_link_kind(dyn), xof_link_hash_defined);
  EXPECT_EQ(elf_root(dyn)->u.def.section, sec(abfd, ".dynamic"));
  EXPECT_EQ(elf_root(dyn)->u.def.value, 0u);
  EXPECT_EQ(dyn->other & 3, static_cast<int>(STV_HIDDEN));
  EXPECT_EQ(dyn->type, STT_OBJECT);
  EXPECT_TRUE(dyn->def_regular && dyn->forced_local);
}

TEST_F(ElfDynsec, StaticLinksHaveNoDynamic) {
  ASSERT_NE(add(".data\n.globl _start\n_start: .quad _DYNAMIC\n"), nullptr);
  elf_link_hash_entry *dyn = entry("_DYNAMIC");
  ASSERT_NE(dyn, nullptr);
  EXPECT_EQ(elf_link_kind(dyn), xof_link_hash_undefined);
  EXPECT_FALSE(htab->dynamic_sections_created);
}

struct plt_case {
  const char *what;
  bool shared;
  std::vector<std::string> sections;
};

TEST_F(ElfDynsec, BackEndSections) {
  const plt_case cases[] = {
      {"executable",
       false,
       {".plt", ".rela.plt", ".rela.got", ".got", ".got.plt", ".dynbss", ".rela.bss"}},
      {"shared library", true, {".plt", ".rela.plt", ".rela.got", ".got", ".got.plt", ".dynbss"}},
  };
  for (const plt_case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    xof *abfd = add(".data\n.long 0\n");
    ASSERT_NE(abfd, nullptr);
    info.shared = c.shared;
    info.executable = !c.shared;
    ASSERT_TRUE(_xof_elf_create_dynamic_sections(abfd, &info));
    EXPECT_EQ(section_names(abfd), c.sections);
    EXPECT_EQ(sec(abfd, ".plt")->flags, ro | SECT_HOLDS_CODE);
    EXPECT_EQ(sec(abfd, ".plt")->alignment_power, 2u);
    EXPECT_EQ(sec(abfd, ".got")->flags, base);
    EXPECT_EQ(sec(abfd, ".got")->size, 0u);
    EXPECT_EQ(sec(abfd, ".rela.plt")->flags, ro);
    EXPECT_EQ(sec(abfd, ".dynbss")->flags,
              static_cast<flagword>(SECT_ALLOCATE | SECT_MADE_BY_LINKER));
    EXPECT_EQ(htab->splt, sec(abfd, ".plt"));
    EXPECT_EQ(htab->srelplt, sec(abfd, ".rela.plt"));
    EXPECT_EQ(htab->sgot, sec(abfd, ".got"));
    EXPECT_EQ(htab->srelgot, sec(abfd, ".rela.got"));

    // The GOT header is reserved in .got.plt, where _GLOBAL_OFFSET_TABLE_ points.
    asection *gotplt = sec(abfd, ".got.plt");
    EXPECT_EQ(htab->sgotplt, gotplt);
    EXPECT_EQ(gotplt->size, 24u);
    ASSERT_NE(htab->hgot, nullptr);
    EXPECT_EQ(elf_root(htab->hgot)->u.def.section, gotplt);
    EXPECT_EQ(elf_root(htab->hgot)->u.def.value, 0u);
    EXPECT_EQ(htab->hplt, nullptr);

    // The GOT is made once.
    ASSERT_TRUE(_xof_elf_create_got_section(abfd, &info));
    EXPECT_EQ(gotplt->size, 24u);
  }
}

TEST_F(ElfDynsec, PltSymbolWhenTheBackEndWantsIt) {
  bed.want_plt_sym = 1;
  xof *abfd = add(".data\n.long 0\n");
  ASSERT_TRUE(_xof_elf_create_dynamic_sections(abfd, &info));
  ASSERT_NE(htab->hplt, nullptr);
  EXPECT_STREQ(elf_root(htab->hplt)->root.string, "_PROCEDURE_LINKAGE_TABLE_");
  EXPECT_EQ(elf_root(htab->hplt)->u.def.section, sec(abfd, ".plt"));
}

TEST_F(ElfDynsec, DynamicEntriesAppend) {
  xof *abfd = add(".data\n.long 0\n");
  ASSERT_TRUE(_xof_elf_link_create_dynamic_sections(abfd, &info));
  ASSERT_TRUE(_xof_elf_add_dynamic_entry(&info, DT_DEBUG, 0));
  ASSERT_TRUE(_xof_elf_add_dynamic_entry(&info, DT_RELAENT, 24));
  asection *dynamic = sec(abfd, ".dynamic");
  ASSERT_EQ(dynamic->size, 32u);
  const uint64_t expect[] = {DT_DEBUG, 0, DT_RELAENT, 24};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(xof_getl64(dynamic->contents + 8 * i), expect[i]) << i;
}

TEST_F(ElfDynsec, DynamicEntryWithoutDynamicFails) {
  xof_link_info other = {};
  xof_link_hash_table generic = {};
  other.hash = &generic;
  EXPECT_FALSE(_xof_elf_add_dynamic_entry(&other, DT_DEBUG, 0));
  // An ELF table with no dynamic object: an assertion, no write.
  EXPECT_FALSE(_xof_elf_add_dynamic_entry(&info, DT_DEBUG, 0));
  EXPECT_NE(messages.find("assertion"), std::string::npos) << messages;
}

TEST_F(ElfDynsec, DynamicRelocSectionsPerInputSection) {
  xof *abfd = add(".data\n.quad foo\n.section .rodata,\"a\"\n.quad foo\n"
                  ".section .debug_x,\"\"\n.quad foo\n");
  ASSERT_NE(abfd, nullptr);
  asection *data = sec(abfd, ".data");
  asection *srel = _xof_elf_make_dynamic_reloc_section(data, abfd, 3, abfd, true);
  ASSERT_NE(srel, nullptr);
  EXPECT_STREQ(srel->name, ".rela.data");
  EXPECT_EQ(srel->flags, ro);
  EXPECT_EQ(srel->alignment_power, 3u);
  EXPECT_EQ(elf_section_data(data)->sreloc, srel);
  EXPECT_EQ(_xof_elf_make_dynamic_reloc_section(data, abfd, 3, abfd, true), srel);
  EXPECT_EQ(_xof_elf_get_dynamic_reloc_section(abfd, data, true), srel);

  // A second input's .data shares the section; a section that is not
  // allocated gets one that is not loaded.
  xof *second = add(".data\n.quad foo\n");
  EXPECT_EQ(_xof_elf_make_dynamic_reloc_section(sec(second, ".data"), abfd, 3, second, true), srel);
  asection *dbg = _xof_elf_make_dynamic_reloc_section(sec(abfd, ".debug_x"), abfd, 3, abfd, true);
  ASSERT_NE(dbg, nullptr);
  EXPECT_EQ(dbg->flags & (SECT_ALLOCATE | SECT_LOADABLE), 0u);
  EXPECT_EQ(messages, "");
}

TEST_F(ElfDynsec, BadRelocationSectionNameIsReportedOnce) {
  std::string text = ".text\n.quad foo\n.data\n.quad foo\n";
  names.push_back(assemble("bad.s", text));
  std::string obj = names.back();
  // Point the header of .rela.data at the name of .rela.text.
  long shoff = static_cast<long>(read64(obj, 0x28));
  long text_rel = place_of(obj, ".rela.text").index, data_rel = place_of(obj, ".rela.data").index;
  uint64_t name = read64(obj, shoff + text_rel * 64) & 0xffffffff;
  patch(obj, shoff + data_rel * 64, name, 4);

  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  abfd->xvec = &vec;
  ASSERT_TRUE(xof_elf_link_add_symbols(abfd, &info));
  messages.clear();
  EXPECT_EQ(_xof_elf_make_dynamic_reloc_section(sec(abfd, ".data"), abfd, 3, abfd, true), nullptr);
  EXPECT_NE(messages.find("bad relocation section name `.rela.text'"), std::string::npos)
      << messages;
  // The failure is cached for the section, and later failures are silent.
  messages.clear();
  EXPECT_EQ(_xof_elf_make_dynamic_reloc_section(sec(abfd, ".data"), abfd, 3, abfd, true), nullptr);
  EXPECT_EQ(get_dynamic_reloc_section_name(abfd, sec(abfd, ".data"), true), nullptr);
  EXPECT_EQ(messages, "");
  // .text itself is fine.
  EXPECT_STREQ(get_dynamic_reloc_section_name(abfd, sec(abfd, ".text"), true), ".rela.text");
}

} // namespace
