// The PE vector template: the i386 (PE32) and x86-64 (PE32+) builds share
// every routine except the few a build's traits name, and both vectors and
// back-end records are made here from those traits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xof/archive-write.h"
#include "xof/archive.h"
#include "xof/libcoff.h"
#include "xof/reloc.h"
#include "xof/syms.h"
#include "xof/targets.h"
#include "xoflink.h"

// ---------------------------------------------------------------------------
// The two builds.

struct pe_i386_build {
  static constexpr bool pe32plus = false;
  static constexpr unsigned int aoutsz = 224;
  // The module the symbol reader names when it stops.
  static constexpr const char *peigen = "peigen";
  static constexpr uint16_t machines[] = {0x14c, 0x154, 0x175, 0x10d};
  static constexpr uint16_t ilf_machine = 0x14c;
  static constexpr uint16_t ilf_other_machine = 0x8664;
  static constexpr unsigned int ilf_entry_size = 4;
  static constexpr xof_reloc_code_real_type ilf_thunk_reloc = XOF_RELOC_32;
  static constexpr unsigned long mach = 0; // the default machine
  static constexpr auto howto = coff_i386_howto;
  static constexpr auto in_reloc_p = coff_i386_in_reloc_p;
  static const xof_target &vec() { return i386pei_vec; }
};

struct pe_x86_64_build {
  static constexpr bool pe32plus = true;
  static constexpr unsigned int aoutsz = 240;
  static constexpr const char *peigen = "pex64igen";
  static constexpr uint16_t machines[] = {0x8664};
  static constexpr uint16_t ilf_machine = 0x8664;
  static constexpr uint16_t ilf_other_machine = 0x14c;
  static constexpr unsigned int ilf_entry_size = 8;
  static constexpr xof_reloc_code_real_type ilf_thunk_reloc = XOF_RELOC_32_PCREL;
  static constexpr unsigned long mach = MACH_X86_64;
  static constexpr auto howto = coff_amd64_howto;
  static constexpr auto in_reloc_p = coff_amd64_in_reloc_p;
  static const xof_target &vec() { return x86_64pei_vec; }
};

// ---------------------------------------------------------------------------
// Routines that differ between the builds (instantiated for both).

// PE headers (peigen.cc).
template <class B> struct peigen {
  static unsigned int only_swap_filehdr_out(xof *abfd, void *in, void *out);
  static void swap_aouthdr_in(xof *abfd, void *aouthdr_ext, void *aouthdr_int);
  static unsigned int swap_aouthdr_out(xof *abfd, void *in, void *out);
  static unsigned int swap_scnhdr_out(xof *abfd, void *in, void *out);
  static void swap_sym_in(xof *abfd, void *ext, void *in);
  static unsigned int swap_sym_out(xof *abfd, void *in, void *ext);
  static void swap_aux_in(xof *abfd, void *ext, int type, int in_class, int indx, int numaux,
                          void *in);
  static unsigned int swap_aux_out(xof *abfd, void *in, int type, int in_class, int indx,
                                   int numaux, void *ext);
  static void swap_lineno_in(xof *abfd, void *ext, void *in);
  static unsigned int swap_lineno_out(xof *abfd, void *in, void *ext);
  static void get_symbol_info(xof *abfd, asymbol *symbol, symbol_info *ret);
  static xof_boolean copy_private_xof_data_common(xof *ibfd, xof *obfd);
  static xof_boolean copy_private_section_data(xof *ibfd, asection *isec, xof *obfd,
                                               asection *osec);
  static unsigned int only_swap_coff_filehdr_out(xof *abfd, void *in, void *out);
  // The private-data printer (pe-print.cc).
  static xof_boolean print_private_xof_data_common(xof *abfd, void *vfile);
};

// The reader's build-specific hooks (coffcode.cc, peicode.cc).
template <class B> xof_boolean coff_bad_format_hook(xof *abfd, void *filehdr);
template <class B> xof_boolean coff_set_arch_mach_hook(xof *abfd, void *filehdr);
template <class B> void coff_swap_scnhdr_in(xof *abfd, void *ext, void *in);
template <class B> const xof_target *pe_xof_object_p(xof *abfd);
template <class B> xof_boolean pe_mkobject(xof *abfd);
template <class B> void *pe_mkobject_hook(xof *abfd, void *filehdr, void *aouthdr);
template <class B> const xof_target *pe_ILF_object_p(xof *abfd);
template <class B> xof_boolean pe_print_private_xof_data(xof *abfd, void *vfile);
template <class B> xof_boolean pe_xof_copy_private_xof_data(xof *ibfd, xof *obfd);

// The x64 function-table printer (pe-print.cc).
xof_boolean pex64_xof_print_pdata(xof *abfd, void *vfile);

// Frees the heap blocks of the symbol layer when an object is closed.
xof_boolean coff_close_and_cleanup(xof *abfd);

// Local labels of both builds: 'L' or ".L".
xof_boolean coff_i386_is_local_label_name(xof *abfd, const char *name);
xof_boolean coff_amd64_is_local_label_name(xof *abfd, const char *name);

// Back ends' slots that no PE link may reach.
void dummy_reloc16_extra_cases(xof *, xof_link_info *, xof_link_order *, arelent *, xof_byte *,
                               unsigned int *, unsigned int *);
int dummy_reloc16_estimate(xof *, asection *, arelent *, unsigned int, xof_link_info *);

// ---------------------------------------------------------------------------
// The back-end record and the vector of a build.

struct pe_build_slots {
  xof_boolean (*relocate_section)(xof *, xof_link_info *, xof *, asection *, xof_byte *,
                                  internal_reloc *, internal_syment *, asection **);
  reloc_howto_type *(*rtype_to_howto)(xof *, asection *, internal_reloc *, coff_link_hash_entry *,
                                      internal_syment *, xof_vma *);
  xof_boolean (*print_pdata)(xof *, void *);
  reloc_howto_type *(*reloc_type_lookup)(xof *, xof_reloc_code_real_type);
  reloc_howto_type *(*reloc_name_lookup)(xof *, const char *);
  xof_boolean (*is_local_label_name)(xof *, const char *);
  const char *name;
};

template <class B> constexpr xof_coff_backend_data pe_backend_data(const pe_build_slots &s) {
  using H = peigen<B>;
  return {
      ._xof_coff_swap_aux_in = H::swap_aux_in,
      ._xof_coff_swap_sym_in = H::swap_sym_in,
      ._xof_coff_swap_lineno_in = H::swap_lineno_in,
      ._xof_coff_swap_aux_out = H::swap_aux_out,
      ._xof_coff_swap_sym_out = H::swap_sym_out,
      ._xof_coff_swap_lineno_out = H::swap_lineno_out,
      ._xof_coff_swap_reloc_out = coff_swap_reloc_out,
      ._xof_coff_swap_filehdr_out = H::only_swap_filehdr_out,
      ._xof_coff_swap_aouthdr_out = H::swap_aouthdr_out,
      ._xof_coff_swap_scnhdr_out = H::swap_scnhdr_out,
      ._xof_filhsz = 152,
      ._xof_aoutsz = B::aoutsz,
      ._xof_scnhsz = 40,
      ._xof_symesz = 18,
      ._xof_auxesz = 18,
      ._xof_relsz = 10,
      ._xof_linesz = 6,
      ._xof_filnmlen = 18,
      ._xof_coff_long_filenames = true,
      ._xof_coff_long_section_names = false,
      ._xof_coff_set_long_section_names = xof_coff_set_long_section_names_allowed,
      ._xof_coff_default_section_alignment_power = 2,
      ._xof_coff_force_symnames_in_strings = false,
      ._xof_coff_debug_string_prefix_length = 2,
      ._xof_coff_swap_filehdr_in = coff_swap_filehdr_in,
      ._xof_coff_swap_aouthdr_in = H::swap_aouthdr_in,
      ._xof_coff_swap_scnhdr_in = coff_swap_scnhdr_in<B>,
      ._xof_coff_swap_reloc_in = coff_swap_reloc_in,
      ._xof_coff_bad_format_hook = coff_bad_format_hook<B>,
      ._xof_coff_set_arch_mach_hook = coff_set_arch_mach_hook<B>,
      ._xof_coff_mkobject_hook = pe_mkobject_hook<B>,
      ._xof_styp_to_sec_flags_hook = styp_to_sec_flags,
      ._xof_set_alignment_hook = coff_set_alignment_hook,
      ._xof_coff_slurp_symbol_table = coff_slurp_symbol_table,
      ._xof_coff_symname_in_debug = xof_stub<xof_false>,
      ._xof_coff_pointerize_aux_hook = nullptr,
      ._xof_coff_print_aux = coff_print_aux,
      ._xof_coff_reloc16_extra_cases = dummy_reloc16_extra_cases,
      ._xof_coff_reloc16_estimate = dummy_reloc16_estimate,
      ._xof_coff_classify_symbol = coff_classify_symbol,
      ._xof_coff_compute_section_file_positions = coff_compute_section_file_positions,
      ._xof_coff_start_final_link = nullptr,
      ._xof_coff_relocate_section = s.relocate_section,
      ._xof_coff_rtype_to_howto = s.rtype_to_howto,
      ._xof_coff_adjust_symndx = nullptr,
      ._xof_coff_link_add_one_symbol = _xof_generic_link_add_one_symbol,
      ._xof_coff_link_output_has_begun = coff_link_output_has_begun,
      ._xof_coff_final_link_postscript = _xof_pei_final_link_postscript,
      ._xof_coff_print_pdata = s.print_pdata,
  };
}

template <class B>
constexpr xof_target pe_target_vector(const pe_build_slots &s, const xof_coff_backend_data *be) {
  using H = peigen<B>;
  return {
      .name = s.name,
      .flavour = xof_target_coff_flavour,
      .byteorder = XOF_ENDIAN_LITTLE,
      .header_byteorder = XOF_ENDIAN_LITTLE,
      .object_flags = 0x1bf,
      .section_flags = 0xe013f,
      .symbol_leading_char = '_',
      .ar_pad_char = '/',
      .ar_max_namelen = 15,

      .xof_getx64 = xof_getl64,
      .xof_getx_signed_64 = xof_getl_signed_64,
      .xof_putx64 = xof_putl64,
      .xof_getx32 = xof_getl32,
      .xof_getx_signed_32 = xof_getl_signed_32,
      .xof_putx32 = xof_putl32,
      .xof_getx16 = xof_getl16,
      .xof_getx_signed_16 = xof_getl_signed_16,
      .xof_putx16 = xof_putl16,
      .xof_h_getx64 = xof_getl64,
      .xof_h_getx_signed_64 = xof_getl_signed_64,
      .xof_h_putx64 = xof_putl64,
      .xof_h_getx32 = xof_getl32,
      .xof_h_getx_signed_32 = xof_getl_signed_32,
      .xof_h_putx32 = xof_putl32,
      .xof_h_getx16 = xof_getl16,
      .xof_h_getx_signed_16 = xof_getl_signed_16,
      .xof_h_putx16 = xof_putl16,

      ._xof_check_format = {_xof_dummy_target, pe_xof_object_p<B>, xof_generic_archive_p,
                            pe_xof_object_p<B>},
      ._xof_set_format = {xof_false, pe_mkobject<B>, _xof_generic_mkarchive, xof_false},
      ._xof_write_contents = {xof_false, coff_write_object_contents, _xof_write_archive_contents,
                              xof_false},

      ._close_and_cleanup = coff_close_and_cleanup,
      ._xof_free_cached_info = _xof_free_cached_info,
      ._new_section_hook = coff_new_section_hook,
      ._xof_get_section_contents = _xof_generic_get_section_contents,
      ._xof_get_section_contents_in_window = _xof_generic_get_section_contents_in_window,

      ._xof_copy_private_xof_data = pe_xof_copy_private_xof_data<B>,
      ._xof_merge_private_xof_data = xof_stub<xof_true>,
      ._xof_init_private_section_data = _xof_generic_init_private_section_data,
      ._xof_copy_private_section_data = H::copy_private_section_data,
      ._xof_copy_private_symbol_data = xof_stub<xof_true>,
      ._xof_copy_private_header_data = xof_stub<xof_true>,
      ._xof_set_private_flags = xof_stub<xof_true>,
      ._xof_print_private_xof_data = pe_print_private_xof_data<B>,

      ._core_file_failing_command = _xof_nocore_core_file_failing_command,
      ._core_file_failing_signal = _xof_nocore_core_file_failing_signal,
      ._core_file_matches_executable_p = _xof_nocore_core_file_matches_executable_p,

      ._xof_slurp_armap = xof_slurp_armap,
      ._xof_slurp_extended_name_table = _xof_slurp_extended_name_table,
      ._xof_construct_extended_name_table = _xof_archive_coff_construct_extended_name_table,
      ._xof_truncate_arname = xof_dont_truncate_arname,
      .write_armap = coff_write_armap,
      ._xof_read_ar_hdr_fn = _xof_generic_read_ar_hdr,
      ._xof_write_ar_hdr_fn = _xof_generic_write_ar_hdr,
      .openr_next_archived_file = xof_generic_openr_next_archived_file,
      ._xof_get_elt_at_index = _xof_generic_get_elt_at_index,
      ._xof_stat_arch_elt = xof_generic_stat_arch_elt,
      ._xof_update_armap_timestamp = xof_true,

      ._xof_get_symtab_upper_bound = coff_get_symtab_upper_bound,
      ._xof_canonicalize_symtab = coff_canonicalize_symtab,
      ._xof_make_empty_symbol = coff_make_empty_symbol,
      ._xof_print_symbol = coff_print_symbol,
      ._xof_get_symbol_info = H::get_symbol_info,
      ._xof_is_local_label_name = s.is_local_label_name,
      ._xof_is_target_special_symbol = xof_stub<xof_false>,
      ._get_lineno = coff_get_lineno,
      ._xof_find_nearest_line = coff_find_nearest_line,
      ._xof_find_line = _xof_generic_find_line,
      ._xof_find_inliner_info = coff_find_inliner_info,
      ._xof_make_debug_symbol = coff_xof_make_debug_symbol,
      ._read_minisymbols = _xof_generic_read_minisymbols,
      ._minisymbol_to_symbol = _xof_generic_minisymbol_to_symbol,

      ._get_reloc_upper_bound = coff_get_reloc_upper_bound,
      ._xof_canonicalize_reloc = coff_canonicalize_reloc,
      .reloc_type_lookup = s.reloc_type_lookup,
      .reloc_name_lookup = s.reloc_name_lookup,

      ._xof_set_arch_mach = coff_set_arch_mach,
      ._xof_set_section_contents = coff_set_section_contents,

      ._xof_sizeof_headers = coff_sizeof_headers,
      ._xof_get_relocated_section_contents = xof_generic_get_relocated_section_contents,
      ._xof_relax_section = xof_generic_relax_section,
      ._xof_link_hash_table_create = _xof_coff_link_hash_table_create,
      ._xof_link_hash_table_free = _xof_generic_link_hash_table_free,
      ._xof_link_add_symbols = _xof_coff_link_add_symbols,
      ._xof_link_just_syms = _xof_generic_link_just_syms,
      ._xof_copy_link_hash_symbol_type = _xof_generic_copy_link_hash_symbol_type,
      ._xof_final_link = _xof_coff_final_link,
      ._xof_link_split_section = _xof_generic_link_split_section,
      ._xof_gc_sections = xof_generic_gc_sections,
      ._xof_merge_sections = xof_generic_merge_sections,
      ._xof_is_group_section = xof_generic_is_group_section,
      ._xof_discard_group = xof_generic_discard_group,
      ._section_already_linked = _xof_generic_section_already_linked,
      ._xof_define_common_symbol = xof_generic_define_common_symbol,

      ._xof_get_dynamic_symtab_upper_bound = _xof_n1,
      ._xof_canonicalize_dynamic_symtab = xof_stub<_xof_n1>,
      ._xof_get_synthetic_symtab = xof_stub<_xof_n1>,
      ._xof_get_dynamic_reloc_upper_bound = _xof_n1,
      ._xof_canonicalize_dynamic_reloc = xof_stub<_xof_n1>,

      .alternative_target = nullptr,
      .backend_data = be,
  };
}
