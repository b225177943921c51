// Dynamic relocations sorted for -z combreloc: relative ones first, then by
// symbol, each symbol's group keyed by its lowest offset; and the checks on
// dynamic symbols' section indices.
#include <cstring>
#include <string>
#include <vector>

#include "elf_files.h"
#include "xof/elflink-final.h"

namespace {

std::string messages;
void record(const char *fmt, ...) { messages += std::string(fmt) + "\n"; }

// Types as the test back end classes them.
constexpr unsigned R_COPY = 5, R_JUMP_SLOT = 7, R_RELATIVE = 8, R_NORMAL = 1;

elf_reloc_type_class classify(const Elf_Internal_Rela *rela) {
  switch (rela->r_info & 0xffffffff) {
  case R_RELATIVE:
    return reloc_class_relative;
  case R_JUMP_SLOT:
    return reloc_class_plt;
  case R_COPY:
    return reloc_class_copy;
  default:
    return reloc_class_normal;
  }
}

struct rel {
  xof_vma sym, type, offset;
};

class ElfRelocSort : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    bed = *static_cast<const elf_backend_data *>(xof_elf64_little_generic_vec.backend_data);
    bed.elf_backend_reloc_type_class = classify;
    vec = xof_elf64_little_generic_vec;
    vec.backend_data = &bed;
    out = object();
    in = object();
    messages.clear();
    saved_handler = xof_set_error_handler(record);
  }
  void TearDown() override {
    xof_set_error_handler(saved_handler);
    for (xof *abfd : {out, in}) {
      abfd->xvec = &xoftest::test_vec;
      xof_close(abfd);
    }
    ElfFiles::TearDown();
  }
  xof *object() {
    xof *abfd = new_object();
    abfd->xvec = &vec;
    EXPECT_TRUE(xof_elf_make_generic_object(abfd));
    return abfd;
  }
  // An output section NAME holding one input section per entry of PIECES.
  asection *output(const char *name, const std::vector<std::vector<rel>> &pieces,
                   xof_size_type entsize) {
    asection *osec = xof_make_section(out, name);
    for (const std::vector<rel> &piece : pieces) {
      asection *isec = xof_make_section_anyway(in, name);
      buffers.emplace_back(piece.size() * entsize);
      xof_byte *p = buffers.back().data();
      for (const rel &r : piece) {
        Elf_Internal_Rela rela = {};
        rela.r_offset = r.offset;
        rela.r_info = (r.sym << 32) | r.type;
        if (entsize == bed.s->sizeof_rela)
          bed.s->swap_reloca_out(out, &rela, p);
        else
          bed.s->swap_reloc_out(out, &rela, p);
        p += entsize;
      }
      isec->contents = buffers.back().data();
      isec->size = buffers.back().size();
      isec->output_section = osec;
      isec->output_offset = osec->size;
      xof_link_order *lo = xof_new_link_order(out, osec);
      lo->type = xof_indirect_link_order;
      lo->offset = osec->size;
      lo->size = isec->size;
      lo->u.indirect.section = isec;
      osec->size += isec->size;
    }
    return osec;
  }
  std::vector<xof_vma> offsets(asection *osec) {
    std::vector<xof_vma> v;
    for (xof_link_order *lo = osec->map_head.link_order; lo != nullptr; lo = lo->next) {
      asection *isec = lo->u.indirect.section;
      for (xof_size_type i = 0; i < isec->size; i += bed.s->sizeof_rela) {
        Elf_Internal_Rela rela;
        bed.s->swap_reloca_in(out, isec->contents + i, &rela);
        v.push_back(rela.r_offset);
      }
    }
    return v;
  }
  elf_backend_data bed;
  xof_target vec;
  xof *out = nullptr, *in = nullptr;
  std::vector<std::vector<xof_byte>> buffers;
  xof_link_info info = {};
  xof_error_handler_type saved_handler = nullptr;
};

TEST_F(ElfRelocSort, RelativeFirstThenBySymbolGroupAndClass) {
  asection *osec = output(".rela.dyn",
                          {{{2, R_NORMAL, 0x30}, {0, R_RELATIVE, 0x20}, {1, R_COPY, 0x10}},
                           {{1, R_JUMP_SLOT, 0x40}, {0, R_RELATIVE, 0x8}, {1, R_NORMAL, 0x50}}},
                          bed.s->sizeof_rela);
  asection *sorted = nullptr;
  EXPECT_EQ(elf_link_sort_relocs(out, &info, &sorted), 2u);
  EXPECT_EQ(sorted, osec);
  // Symbol 1's group (lowest offset 0x10) before symbol 2's (0x30); within
  // it normal, then PLT, then copy.
  std::vector<xof_vma> want = {0x8, 0x20, 0x50, 0x40, 0x10, 0x30};
  EXPECT_EQ(offsets(osec), want);
}

TEST_F(ElfRelocSort, AllRelativeCountsEveryRecord) {
  asection *osec =
      output(".rela.dyn", {{{0, R_RELATIVE, 0x18}, {0, R_RELATIVE, 0x8}}}, bed.s->sizeof_rela);
  asection *sorted = nullptr;
  EXPECT_EQ(elf_link_sort_relocs(out, &info, &sorted), 2u);
  std::vector<xof_vma> want = {0x8, 0x18};
  EXPECT_EQ(offsets(osec), want);
}

TEST_F(ElfRelocSort, InputsOfTwoSizesAreLeftUnsorted) {
  // 24 bytes decide RELA, 48 tell nothing, 16 decide REL.
  output(".rela.dyn", {{{0, R_NORMAL, 0x8}}, {{0, R_NORMAL, 0x8}, {0, R_NORMAL, 0x0}}},
         bed.s->sizeof_rela);
  output(".rel.dyn", {{{0, R_NORMAL, 0x0}}}, bed.s->sizeof_rel);
  asection *sorted = nullptr;
  EXPECT_EQ(elf_link_sort_relocs(out, &info, &sorted), 0u);
  EXPECT_EQ(sorted, nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_EQ(messages, "%B: Unable to sort relocs - they are in more than one size\n");
}

TEST_F(ElfRelocSort, DynamicSymbolsInHighSectionNumbersAreRefused) {
  struct {
    unsigned int shndx;
    bool ok;
  } cases[] = {{1, true}, {0xfeff, true}, {0xff00, false}, {SHN_ABS, true}, {SHN_COMMON, true}};
  for (const auto &c : cases) {
    Elf_Internal_Sym sym = {};
    sym.st_shndx = c.shndx;
    messages.clear();
    EXPECT_EQ(static_cast<bool>(check_dynsym(out, &sym)), c.ok) << c.shndx;
    if (!c.ok) {
      EXPECT_EQ(xof_get_error(), xof_error_nonrepresentable_section);
      EXPECT_EQ(messages, "%B: Too many sections: %d (>= %d)\n");
    }
  }
}

} // namespace
