// Indirect functions: the IFUNC sections of each output kind, the count of
// dynamic relocations against an IFUNC per input section, and the PLT, GOT
// and relocation space one IFUNC symbol takes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "x86_64_link.h"

namespace {

using x86link::messages;

// Sizes the PLT, GOT and relocation space of one assembled indirect function, f, with hand-set
// reference counts in place of a relocation scan. A test sets the output kind in info, creates the
// sections, may count dynamic relocations, and then calls allocate, which turns the counts into
// offsets and grows the sections. The kind has to be set first because it decides which sections
// are made. einfo collects reported messages in fatal, which SetUp clears.
std::string fatal;
// Keeps the bare format string without its arguments, and returns even for %F, so a failed
// allocation must also show in its result.
void einfo(const char *fmt, ...) { fatal += fmt; }
const xof_link_callbacks callbacks = {.einfo = einfo};

class ElfIfunc : public x86link::X86_64Link {
protected:
  void SetUp() override {
    X86_64Link::SetUp();
    info.callbacks = &callbacks;
    fatal.clear();
    obj = add(".text\n.globl f\n.type f, @gnu_indirect_function\nf: ret\n");
    ASSERT_NE(obj, nullptr);
    f = entry("f");
    ASSERT_NE(f, nullptr);
    // The counts must be in place before allocation; afterwards the tests read offsets from the
    // same plt and got members.
    f->ref_regular = 1;
    f->got.refcount = 1;
    f->plt.refcount = 1;
  }
  std::vector<std::string> made(xof *abfd) {
    std::vector<std::string> v;
    for (asection *s = abfd->sections; s != nullptr; s = s->next)
      if ((s->flags & SECT_MADE_BY_LINKER) != 0)
        v.push_back(s->name);
    return v;
  }
  // A missing section gives the highest value, not 0, so it cannot pass for an empty one.
  xof_size_type size(asection *s) { return s != nullptr ? s->size : ~xof_size_type(0); }
  bool allocate() {
    auto *eh = static_cast<elf64_x86_64_link_hash_entry *>(static_cast<elf_link_hash_entry *>(f));
    // A PLT entry takes 16 bytes and a GOT entry 8.
    return _xof_elf_allocate_ifunc_dyn_relocs(&info, f, &eh->dyn_relocs, 16, 8);
  }
  xof *obj = nullptr;
  elf_link_hash_entry *f = nullptr;
};

TEST_F(ElfIfunc, SectionsByOutputKind) {
  EXPECT_TRUE(_xof_elf_create_ifunc_sections(obj, &info));
  EXPECT_EQ(made(obj), (std::vector<std::string>{".iplt", ".rela.iplt", ".igot.plt"}));
  EXPECT_EQ(htab->iplt->flags & SECT_HOLDS_CODE, SECT_HOLDS_CODE);
  EXPECT_EQ(htab->irelplt->flags & SECT_NOT_WRITABLE, SECT_NOT_WRITABLE);
  EXPECT_EQ(htab->irelplt->alignment_power, 3u);
  // A second call makes nothing more.
  EXPECT_TRUE(_xof_elf_create_ifunc_sections(obj, &info));
  EXPECT_EQ(made(obj).size(), 3u);

  // The fixture is rebuilt because the sections made above would otherwise appear among those of
  // the shared output.
  TearDown();
  SetUp();
  info.shared = 1;
  EXPECT_TRUE(_xof_elf_create_ifunc_sections(obj, &info));
  // A shared output gets only the relocation section from this call; its PLT and GOT come with the
  // dynamic sections.
  EXPECT_EQ(made(obj), (std::vector<std::string>{".rela.ifunc"}));
  EXPECT_EQ(htab->iplt, nullptr);
}

TEST_F(ElfIfunc, DynamicRelocationsAreCountedPerSection) {
  info.shared = 1;
  asection *data = xof_get_section_by_name(obj, ".text");
  asection *other = xof_make_section_with_flags(obj, ".data.x", SECT_ALLOCATE | SECT_LOADABLE);
  ASSERT_NE(other, nullptr);
  elf_dyn_relocs *head = nullptr;
  // The input's own relocation-section name decides the dynamic one's; none exists here.
  EXPECT_EQ(_xof_elf_create_ifunc_dyn_reloc(obj, &info, data, nullptr, &head), nullptr);
  asection *sreloc = xof_make_section_with_flags(obj, ".rela.text", SECT_ALLOCATE);
  ASSERT_NE(sreloc, nullptr);
  for (asection *s : {data, data, other, other, other})
    EXPECT_EQ(_xof_elf_create_ifunc_dyn_reloc(obj, &info, s, sreloc, &head), sreloc);
  ASSERT_NE(head, nullptr);
  // A record for a new input section goes to the front of the list, so the later section, with 3,
  // comes before the first, with 2.
  EXPECT_EQ(head->sec, other);
  EXPECT_EQ(head->count, 3u);
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(head->next->sec, data);
  EXPECT_EQ(head->next->count, 2u);
  EXPECT_EQ(head->next->next, nullptr);
}

struct alloc_case {
  const char *what;
  bool shared, pie, dynamic_plt, dynamic_symbol, hidden, pointer_equality, non_got_ref;
  // sizes after allocation: plt, got.plt, PLT relocations, .got, .rela.got, .rela.ifunc
  xof_size_type plt, gotplt, relplt, got, relgot, relifunc;
  // Where the entry of f starts in its PLT: at 0 in .iplt, at 16 behind the header of .plt.
  xof_vma plt_offset;
  bool got_slot;
};

TEST_F(ElfIfunc, PltGotAndRelocationSpace) {
  // A dynamic PLT comes to 16 + 16 = 32 bytes, header and entry, and .got.plt to 24 + 8 = 32. Each
  // relocation takes 24 bytes, so the two counted below make 48 in .rela.ifunc where they are
  // kept.
  const alloc_case cases[] = {
      // No PLT header in .iplt; .got.plt starts with its 24-byte header.
      {"static executable", false, false, false, false, false, false, false, 16, 8, 24, 0, 0, 0, 0,
       false},
      {"dynamic executable", false, false, true, false, false, false, false, 32, 32, 24, 0, 0, 0,
       16, false},
      {"executable taking the address", false, false, true, false, false, true, false, 32, 32, 24,
       8, 0, 0, 16, true},
      {"shared, hidden", true, false, true, false, true, false, true, 32, 32, 24, 0, 0, 48, 16,
       false},
      {"shared, exported", true, false, true, true, false, false, true, 32, 32, 24, 8, 24, 48, 16,
       true},
      {"position-independent executable", true, true, true, true, false, false, false, 32, 32, 24,
       0, 0, 0, 16, false},
  };
  for (const alloc_case &c : cases) {
    SCOPED_TRACE(c.what);
    // gtest has already run SetUp once, so each row first undoes it and then starts afresh.
    TearDown();
    SetUp();
    info.shared = c.shared;
    // A position-independent executable counts as both shared and executable.
    info.executable = !c.shared || c.pie;
    info.pie = c.pie;
    // With these sections present, allocation uses .plt and .got.plt; otherwise it falls back to
    // .iplt and .igot.plt.
    if (c.dynamic_plt)
      ASSERT_TRUE(_xof_elf_create_dynamic_sections(obj, &info));
    ASSERT_TRUE(_xof_elf_create_ifunc_sections(obj, &info));
    if (c.dynamic_symbol)
      ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, f));
    f->forced_local = c.hidden;
    f->pointer_equality_needed = c.pointer_equality;
    f->non_got_ref = c.non_got_ref;
    auto *eh = static_cast<elf64_x86_64_link_hash_entry *>(f);
    asection *sreloc = xof_make_section_with_flags(obj, ".rela.text", SECT_ALLOCATE);
    asection *text = xof_get_section_by_name(obj, ".text");
    for (int i = 0; i < 2; i++)
      ASSERT_NE(_xof_elf_create_ifunc_dyn_reloc(obj, &info, text, sreloc, &eh->dyn_relocs),
                nullptr);
    ASSERT_TRUE(allocate()) << fatal;
    asection *plt = c.dynamic_plt ? htab->splt : htab->iplt;
    asection *gotplt = c.dynamic_plt ? htab->sgotplt : htab->igotplt;
    asection *relplt = c.dynamic_plt ? htab->srelplt : htab->irelplt;
    EXPECT_EQ(size(plt), c.plt);
    EXPECT_EQ(size(gotplt), c.gotplt);
    EXPECT_EQ(size(relplt), c.relplt);
    EXPECT_EQ(relplt->reloc_count, 1u);
    if (c.dynamic_plt) {
      EXPECT_EQ(size(htab->sgot), c.got);
      EXPECT_EQ(size(htab->srelgot), c.relgot);
    }
    if (c.shared)
      EXPECT_EQ(size(htab->irelifunc), c.relifunc);
    EXPECT_EQ(f->plt.offset, c.plt_offset);
    EXPECT_EQ(f->got.offset != ~xof_vma(0), c.got_slot);
    // The list survives only where .rela.ifunc got space for it; elsewhere allocation must empty
    // it.
    EXPECT_EQ(eh->dyn_relocs != nullptr, c.relifunc != 0);
  }
}

// An exported IFUNC a library only calls takes its PLT entry and no GOT
// slot: the slot's record would run the resolver too early at load time.
TEST_F(ElfIfunc, ExportedButOnlyCalledInALibraryGetsNoGotSlot) {
  info.shared = true;
  info.executable = false;
  ASSERT_TRUE(_xof_elf_create_dynamic_sections(obj, &info));
  ASSERT_TRUE(_xof_elf_create_ifunc_sections(obj, &info));
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, f));
  // With no GOT reference counted, the PLT entry and its .got.plt word are enough.
  f->got.refcount = 0;
  ASSERT_TRUE(allocate()) << fatal;
  EXPECT_EQ(f->got.offset, ~xof_vma(0));
  EXPECT_EQ(size(htab->sgot), 0u);
  EXPECT_EQ(size(htab->srelgot), 0u);
  EXPECT_EQ(f->plt.offset, 16u);
}

TEST_F(ElfIfunc, UnreferencedSymbolsGetNoSlots) {
  ASSERT_TRUE(_xof_elf_create_ifunc_sections(obj, &info));
  f->ref_regular = 0;
  f->got.refcount = 0;
  f->plt.refcount = 0;
  ASSERT_TRUE(allocate());
  // All ones stands for no slot, since 0 is a valid offset, as in .iplt.
  EXPECT_EQ(f->plt.offset, ~xof_vma(0));
  EXPECT_EQ(f->got.offset, ~xof_vma(0));
  EXPECT_EQ(htab->iplt->size, 0u);
}

TEST_F(ElfIfunc, PointerEqualityInAnExecutableStopsTheLink) {
  ASSERT_TRUE(_xof_elf_create_dynamic_sections(obj, &info));
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, f));
  // The address alone does not stop the link: the table row that takes it leaves f out of the
  // dynamic symbols and succeeds.
  f->pointer_equality_needed = 1;
  EXPECT_FALSE(allocate());
  EXPECT_EQ(fatal,
            "%F%P: dynamic STT_GNU_IFUNC symbol `%s' with pointer equality in `%B' can not "
            "be used when making an executable; recompile with -fPIE and relink with -pie\n");
}

} // namespace
