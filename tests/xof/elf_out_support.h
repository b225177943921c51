// ELF output tests: demand-paged vectors of both classes made from the
// ELF target template, and helpers to make output sections and read files
// back with llvm-readelf.
#pragma once

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "xof/elf-write.h"
#include "xof/elfxx-target.h"
#include "xof/format.h"

namespace elfout {

inline constexpr elf_backend_data paged64_bed = {
    .arch = xof_arch_i386,
    .elf_machine_code = EM_X86_64,
    .maxpagesize = 0x1000,
    .minpagesize = 0x1000,
    .commonpagesize = 0x1000,
    .s = &_xof_elf64_size_info,
};
inline constexpr elf_backend_data paged32_bed = {
    .arch = xof_arch_i386,
    .elf_machine_code = EM_386,
    .maxpagesize = 0x1000,
    .minpagesize = 0x1000,
    .commonpagesize = 0x1000,
    .s = &_xof_elf32_size_info,
    .may_use_rel_p = 1,
    .may_use_rela_p = 0,
    .default_use_rela_p = 0,
};
inline const xof_target paged64_vec = elf_target<64>(
    {.name = "test-elf64-paged", .byteorder = XOF_ENDIAN_LITTLE, .backend_data = &paged64_bed});
inline const xof_target paged32_vec = elf_target<32>(
    {.name = "test-elf32-paged-big", .byteorder = XOF_ENDIAN_BIG, .backend_data = &paged32_bed});

inline constexpr flagword text_flags =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE | SECT_HOLDS_CODE;
inline constexpr flagword rodata_flags =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE;
inline constexpr flagword data_flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT;
inline constexpr flagword bss_flags = SECT_ALLOCATE;

// An output object of VEC: in memory when PATH is empty, else the file PATH
// (which must outlive the object).
inline xof *new_output(const xof_target *vec, const std::string &path, flagword file_flags) {
  xof *abfd;
  if (path.empty()) {
    abfd = _xof_new_xof();
    if (abfd == nullptr || !xof_make_writable(abfd))
      return nullptr;
    abfd->xvec = vec;
  } else {
    abfd = xof_openw(path.c_str(), "elf64-little");
    if (abfd == nullptr)
      return nullptr;
    abfd->xvec = vec;
  }
  if (!xof_set_format(abfd, xof_object))
    return nullptr;
  xof_default_set_arch_mach(abfd, xof_arch_i386, 0);
  abfd->flags |= file_flags;
  return abfd;
}

// Frees an in-memory output without writing it.
inline void discard_output(xof *abfd) {
  auto *bim = static_cast<xof_in_memory *>(abfd->iostream);
  if (bim != nullptr) {
    free(bim->buffer);
    free(bim);
  }
  abfd->xvec->_close_and_cleanup(abfd);
  _xof_delete_xof(abfd);
}

// The bytes written so far to an in-memory output.
inline const xof_byte *output_bytes(xof *abfd, xof_size_type *size) {
  auto *bim = static_cast<xof_in_memory *>(abfd->iostream);
  *size = bim->size;
  return bim->buffer;
}

inline asection *add_section(xof *abfd, const char *name, flagword flags, xof_vma vma,
                             xof_size_type size, unsigned int align_power = 0) {
  asection *s = xof_make_section_with_flags(abfd, name, flags);
  if (s == nullptr)
    return nullptr;
  s->vma = s->lma = vma;
  s->size = size;
  s->alignment_power = align_power;
  return s;
}

// Standard output and error of a command.
inline std::string run(const std::string &cmd) {
  std::string out;
  FILE *f = popen((cmd + " 2>&1").c_str(), "r");
  if (f == nullptr)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  pclose(f);
  return out;
}

} // namespace elfout
