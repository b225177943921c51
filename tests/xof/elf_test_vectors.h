// Test-only ELF target vectors: enough of an x86-64, an i386 and the four
// generic vectors to recognise ELF files and read their section headers,
// for the unit tests and the xofdump tool. The library's own ELF vectors
// come from the ELF target template.
#pragma once

#include "xof/elf-xof.h"
#include "xof/elfcode.h"
#include "xof/libxof.h"
#include "xof/targets.h"

namespace elftest {

// Record sizes only: the readers and writers of the class come later.
inline constexpr elf_size_info size_info_64 = {
    .sizeof_ehdr = 64,
    .sizeof_phdr = 56,
    .sizeof_shdr = 64,
    .sizeof_rel = 16,
    .sizeof_rela = 24,
    .sizeof_sym = 24,
    .sizeof_dyn = 16,
    .sizeof_note = 13,
    .sizeof_hash_entry = 4,
    .int_rels_per_ext_rel = 1,
    .arch_size = 64,
    .log_file_align = 3,
    .elfclass = ELFCLASS64,
    .ev_current = EV_CURRENT,
};
// Beside the record sizes, the 32-bit class differs in log_file_align, a power of two: 2 means
// 4-byte alignment where the 64-bit class uses 3 for 8 bytes.
inline constexpr elf_size_info size_info_32 = {
    .sizeof_ehdr = 52,
    .sizeof_phdr = 32,
    .sizeof_shdr = 40,
    .sizeof_rel = 8,
    .sizeof_rela = 12,
    .sizeof_sym = 16,
    .sizeof_dyn = 8,
    .sizeof_note = 13,
    .sizeof_hash_entry = 4,
    .int_rels_per_ext_rel = 1,
    .arch_size = 32,
    .log_file_align = 2,
    .elfclass = ELFCLASS32,
    .ev_current = EV_CURRENT,
};

// Both x86 tables name xof_arch_i386; the machine code and the size information tell them apart.
inline const elf_backend_data x86_64_bed = {
    .arch = xof_arch_i386,
    .elf_machine_code = EM_X86_64,
    .maxpagesize = 0x200000,
    .minpagesize = 0x1000,
    .commonpagesize = 0x1000,
    .s = &size_info_64,
};
// Objects marked EM_486 are accepted through the alternative code. default_use_rela_p is switched
// off explicitly because the structure's default is 1.
inline const elf_backend_data i386_bed = {
    .arch = xof_arch_i386,
    .elf_machine_code = EM_386,
    .elf_machine_alt1 = EM_486,
    .maxpagesize = 0x1000,
    .minpagesize = 0x1000,
    .commonpagesize = 0x1000,
    .s = &size_info_32,
    .default_use_rela_p = 0,
};
// No machine code is named, so it stays 0. One table serves both byte orders, since the order is
// kept in the vector and not in the back end data.
inline const elf_backend_data generic64_bed = {
    .maxpagesize = 1, .commonpagesize = 1, .s = &size_info_64};
inline const elf_backend_data generic32_bed = {
    .maxpagesize = 1, .commonpagesize = 1, .s = &size_info_32};

// The class is given twice, by elf64, which selects the recogniser, and by the size information in
// bed, so the two must agree. Only the object slots of the format tables are filled: other formats
// are not recognised, and the write functions are xof_false throughout. The back end data is kept
// by pointer and must outlive the vector.
constexpr xof_target vector(const char *name, bool little, bool elf64, const void *bed) {
  xof_target t = {
      .name = name,
      .flavour = xof_target_elf_flavour,
      .byteorder = little ? XOF_ENDIAN_LITTLE : XOF_ENDIAN_BIG,
      .header_byteorder = little ? XOF_ENDIAN_LITTLE : XOF_ENDIAN_BIG,
      .object_flags = 0x1ff,
      .section_flags = 0x3c1a13f,
      .symbol_leading_char = 0,
      .ar_pad_char = '/',
      .ar_max_namelen = 15,
      ._xof_check_format = {_xof_dummy_target, elf64 ? xof_elf64_object_p : xof_elf32_object_p,
                            _xof_dummy_target, _xof_dummy_target},
      ._xof_set_format = {xof_false, xof_elf_make_generic_object, xof_false, xof_false},
      ._xof_write_contents = {xof_false, xof_false, xof_false, xof_false},
      ._close_and_cleanup = _xof_elf_close_and_cleanup,
      ._xof_free_cached_info = _xof_free_cached_info,
      ._new_section_hook = _xof_elf_new_section_hook,
      ._xof_get_section_contents = _xof_generic_get_section_contents,
      ._xof_make_empty_symbol = _xof_elf_make_empty_symbol,
      ._xof_set_arch_mach = _xof_elf_set_arch_mach,
      .backend_data = bed,
  };
  // The accessors for section data and for headers are set together, so both use the same order.
  // For a big-endian vector these members keep the defaults of xof_target.
  if (little) {
    t.xof_getx64 = t.xof_h_getx64 = xof_getl64;
    t.xof_getx_signed_64 = t.xof_h_getx_signed_64 = xof_getl_signed_64;
    t.xof_putx64 = t.xof_h_putx64 = xof_putl64;
    t.xof_getx32 = t.xof_h_getx32 = xof_getl32;
    t.xof_getx_signed_32 = t.xof_h_getx_signed_32 = xof_getl_signed_32;
    t.xof_putx32 = t.xof_h_putx32 = xof_putl32;
    t.xof_getx16 = t.xof_h_getx16 = xof_getl16;
    t.xof_getx_signed_16 = t.xof_h_getx_signed_16 = xof_getl_signed_16;
    t.xof_putx16 = t.xof_h_putx16 = xof_putl16;
  }
  return t;
}

inline const xof_target x86_64_vec = vector("test-elf64-x86-64", true, true, &x86_64_bed);
inline const xof_target i386_vec = vector("test-elf32-i386", true, false, &i386_bed);
inline const xof_target little64_vec = vector("test-elf64-little", true, true, &generic64_bed);
inline const xof_target big64_vec = vector("test-elf64-big", false, true, &generic64_bed);
inline const xof_target little32_vec = vector("test-elf32-little", true, false, &generic32_bed);
inline const xof_target big32_vec = vector("test-elf32-big", false, false, &generic32_bed);

// The machine vectors stand before the generic ones, and the null pointer ends the list.
inline const xof_target *const target_list[] = {
    &x86_64_vec, &i386_vec, &little64_vec, &big64_vec, &little32_vec, &big32_vec, nullptr,
};

// Makes recognition walk the test vectors, with the x86-64 one as default.
struct use_test_vectors {
  // The member initialisers run before the constructor body, so the old list and default are saved
  // before they are overwritten.
  const xof_target *const *saved_list = xof_target_vector;
  const xof_target *saved_default = xof_default_vector[0];
  // This changes globals of the library for as long as the object lives. Objects that overlap must
  // be destroyed in reverse order, as scopes do, or an outer one's values would be restored too
  // early.
  use_test_vectors() {
    xof_target_vector = target_list;
    xof_default_vector[0] = &x86_64_vec;
  }
  ~use_test_vectors() {
    xof_target_vector = saved_list;
    xof_default_vector[0] = saved_default;
  }
  // Copying is ruled out because a copy's destructor would put the saved values back while the
  // original is still in use.
  use_test_vectors(const use_test_vectors &) = delete;
  use_test_vectors &operator=(const use_test_vectors &) = delete;
};

} // namespace elftest
