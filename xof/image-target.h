// The vector slots that the memory-image formats (raw binary, S-records,
// symbolsrec, Intel hex, Tektronix hex, Verilog hex) have in common: no
// archives of their own, no relocations, no private data, no core files and no
// dynamic symbols, with the generic linker on top. Each format starts from
// this table and sets its own recognition, writing and contents operations.
#pragma once

#include "xof/archive-write.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"
#include "xof/syms.h"
#include "xof/targets.h"
#include "xoflink.h"

// An image has no headers before its contents.
inline int _xof_image_sizeof_headers(xof *, xof_link_info *) { return 0; }

// Returns the table by value so that a format can change slots in its own copy, as ihex_target
// does, before storing it as a constant. Everything put in must be a constant expression for that
// to work at compile time, so name should be a string literal. The two flag words are passed
// through unchecked. A format has to replace at least the object entries of _xof_check_format,
// _xof_set_format and _xof_write_contents to be recognised, created and written, because the
// defaults there refuse.
constexpr xof_target image_target(const char *name, xof_flavour flavour, flagword object_flags,
                                  flagword section_flags) {
  // Designated initialisers must follow the member order of xof_target, and a slot left out would
  // be zeroed without an error, so a new member needs its line here. Section reading defaults to
  // the generic routine, which suits contents stored as plain bytes; a text format such as Intel
  // hex must replace it. Section writing fails until replaced. The hooks for copying private data
  // succeed, so having none does not stop a copy. backend_data is null, so aout_backend_info
  // yields nothing usable for these targets.
  return {
      .name = name,
      .flavour = flavour,
      .byteorder = XOF_ENDIAN_UNKNOWN,
      .header_byteorder = XOF_ENDIAN_UNKNOWN,
      .object_flags = object_flags,
      .section_flags = section_flags,
      .symbol_leading_char = 0,
      .ar_pad_char = ' ',
      .ar_max_namelen = 16,

      ._xof_check_format = {_xof_dummy_target, _xof_dummy_target, _xof_dummy_target,
                            _xof_dummy_target},
      ._xof_set_format = {xof_false, xof_false, xof_false, xof_false},
      ._xof_write_contents = {xof_false, xof_false, xof_false, xof_false},

      ._close_and_cleanup = xof_true,
      ._xof_free_cached_info = _xof_free_cached_info,
      ._new_section_hook = _xof_generic_new_section_hook,
      ._xof_get_section_contents = _xof_generic_get_section_contents,
      ._xof_get_section_contents_in_window = _xof_generic_get_section_contents_in_window,

      ._xof_copy_private_xof_data = xof_stub<xof_true>,
      ._xof_merge_private_xof_data = xof_stub<xof_true>,
      ._xof_init_private_section_data = _xof_generic_init_private_section_data,
      ._xof_copy_private_section_data = xof_stub<xof_true>,
      ._xof_copy_private_symbol_data = xof_stub<xof_true>,
      ._xof_copy_private_header_data = xof_stub<xof_true>,
      ._xof_set_private_flags = xof_stub<xof_true>,
      ._xof_print_private_xof_data = xof_stub<xof_true>,

      ._core_file_failing_command = _xof_nocore_core_file_failing_command,
      ._core_file_failing_signal = _xof_nocore_core_file_failing_signal,
      ._core_file_matches_executable_p = _xof_nocore_core_file_matches_executable_p,

      ._xof_slurp_armap = xof_false,
      ._xof_slurp_extended_name_table = xof_false,
      ._xof_construct_extended_name_table = xof_stub<xof_false>,
      ._xof_truncate_arname = xof_stub<xof_void>,
      .write_armap = xof_stub<xof_false>,
      ._xof_read_ar_hdr_fn = xof_nullvoidptr,
      ._xof_write_ar_hdr_fn = xof_stub<xof_false>,
      .openr_next_archived_file = xof_stub<xof_nullvoidptr>,
      ._xof_get_elt_at_index = xof_stub<xof_nullvoidptr>,
      ._xof_stat_arch_elt = xof_stub<_xof_n1>,
      ._xof_update_armap_timestamp = xof_false,

      ._xof_get_symtab_upper_bound = xof_0l,
      ._xof_canonicalize_symtab = xof_stub<xof_0l>,
      ._xof_make_empty_symbol = _xof_generic_make_empty_symbol,
      ._xof_print_symbol = xof_stub<xof_void>,
      ._xof_get_symbol_info = xof_stub<xof_void>,
      ._xof_is_local_label_name = xof_generic_is_local_label_name,
      ._xof_is_target_special_symbol = xof_stub<xof_false>,
      ._get_lineno = xof_stub<xof_nullvoidptr>,
      ._xof_find_nearest_line = xof_stub<xof_false>,
      ._xof_find_line = _xof_generic_find_line,
      ._xof_find_inliner_info = xof_stub<xof_false>,
      ._xof_make_debug_symbol = xof_stub<xof_nullvoidptr>,
      ._read_minisymbols = _xof_generic_read_minisymbols,
      ._minisymbol_to_symbol = _xof_generic_minisymbol_to_symbol,

      ._get_reloc_upper_bound = _xof_norelocs_get_reloc_upper_bound,
      ._xof_canonicalize_reloc = _xof_norelocs_canonicalize_reloc,
      .reloc_type_lookup = xof_stub<xof_nullvoidptr>,
      .reloc_name_lookup = xof_stub<xof_nullvoidptr>,

      ._xof_set_arch_mach = xof_default_set_arch_mach,
      ._xof_set_section_contents = xof_stub<xof_false>,

      ._xof_sizeof_headers = _xof_image_sizeof_headers,
      ._xof_get_relocated_section_contents = xof_generic_get_relocated_section_contents,
      ._xof_relax_section = xof_generic_relax_section,
      ._xof_link_hash_table_create = _xof_generic_link_hash_table_create,
      ._xof_link_hash_table_free = _xof_generic_link_hash_table_free,
      ._xof_link_add_symbols = _xof_generic_link_add_symbols,
      ._xof_link_just_syms = _xof_generic_link_just_syms,
      ._xof_copy_link_hash_symbol_type = _xof_generic_copy_link_hash_symbol_type,
      ._xof_final_link = _xof_generic_final_link,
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
      .backend_data = nullptr,
  };
}
