// Vectors of the formats whose readers and writers are not built yet. Each has
// its final constants and its place in the target list, so names, triplets and
// the default resolve; every format operation is a failing stub: they recognise
// nothing, cannot be written and cannot link. Each format's own module replaces
// its vector here when it is built.
#include "xof/syms.h"
#include "xof/targets.h"

namespace {

struct vector_constants {
  const char *name;
  xof_flavour flavour;
  xof_endian byteorder;
  flagword object_flags;
  flagword section_flags;
  char symbol_leading_char;
  char ar_pad_char;
  unsigned short ar_max_namelen;
  const xof_target *alternative_target;
};

constexpr xof_target pending_vector(const vector_constants &c) {
  xof_target t = {
      .name = c.name,
      .flavour = c.flavour,
      .byteorder = c.byteorder,
      .header_byteorder = c.byteorder,
      .object_flags = c.object_flags,
      .section_flags = c.section_flags,
      .symbol_leading_char = c.symbol_leading_char,
      .ar_pad_char = c.ar_pad_char,
      .ar_max_namelen = c.ar_max_namelen,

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

      ._xof_get_symtab_upper_bound = _xof_n1,
      ._xof_canonicalize_symtab = xof_stub<_xof_n1>,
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

      ._get_reloc_upper_bound = xof_stub<_xof_n1>,
      ._xof_canonicalize_reloc = xof_stub<_xof_n1>,
      .reloc_type_lookup = xof_stub<xof_nullvoidptr>,
      .reloc_name_lookup = xof_stub<xof_nullvoidptr>,

      ._xof_set_arch_mach = xof_default_set_arch_mach,
      ._xof_set_section_contents = xof_stub<xof_false>,

      ._xof_sizeof_headers = xof_stub<xof_0>,
      ._xof_get_relocated_section_contents = xof_stub<xof_nullvoidptr>,
      ._xof_relax_section = xof_stub<xof_false>,
      ._xof_link_hash_table_create = xof_stub<xof_nullvoidptr>,
      ._xof_link_hash_table_free = xof_stub<xof_void>,
      ._xof_link_add_symbols = xof_stub<xof_false>,
      ._xof_link_just_syms = xof_stub<xof_void>,
      ._xof_copy_link_hash_symbol_type = xof_stub<xof_void>,
      ._xof_final_link = xof_stub<xof_false>,
      ._xof_link_split_section = xof_stub<xof_false>,
      ._xof_gc_sections = xof_stub<xof_false>,
      ._xof_merge_sections = xof_stub<xof_false>,
      ._xof_is_group_section = xof_generic_is_group_section,
      ._xof_discard_group = xof_generic_discard_group,
      ._section_already_linked = xof_stub<xof_void>,
      ._xof_define_common_symbol = xof_stub<xof_false>,

      ._xof_get_dynamic_symtab_upper_bound = _xof_n1,
      ._xof_canonicalize_dynamic_symtab = xof_stub<_xof_n1>,
      ._xof_get_synthetic_symtab = xof_stub<_xof_n1>,
      ._xof_get_dynamic_reloc_upper_bound = _xof_n1,
      ._xof_canonicalize_dynamic_reloc = xof_stub<_xof_n1>,

      .alternative_target = c.alternative_target,
      .backend_data = nullptr,
  };
  if (c.byteorder == XOF_ENDIAN_LITTLE) {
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

constexpr flagword srec_object_flags = 0x1bf;
constexpr flagword srec_section_flags = 0x177;

} // namespace

constinit const xof_target verilog_vec =
    pending_vector({"verilog", xof_target_verilog_flavour, XOF_ENDIAN_UNKNOWN, srec_object_flags,
                    srec_section_flags, 0, ' ', 16, nullptr});
