// The ELF target template: every ELF target vector is made here from its
// class, byte order, name and back-end table, plus the few slots in which a
// target differs from the others.
#pragma once

#include <cstddef>

#include "xof/archive-write.h"
#include "xof/archive.h"
#include "xof/elf-copy.h"
#include "xof/elf-core.h"
#include "xof/elf-link.h"
#include "xof/elf-xof.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"
#include "xof/syms.h"
#include "xof/targets.h"
#include "xoflink.h"

// ---------------------------------------------------------------------------
// The routines of one ELF class that the vector names.

template <unsigned ArchSize> struct elf_class_slots;

// The primary template is only declared, so elf_target with an ArchSize other than 32 or 64 fails
// to compile instead of producing a vector with empty slots.
template <> struct elf_class_slots<64> {
  // A probe called by xof_check_format_matches with the file at offset 0 and the error preset to
  // xof_error_wrong_format. It returns the matching vector, or null. In the walk over the listed
  // vectors, a null with that preset error lets the search go on, while an error such as out of
  // memory ends it.
  static constexpr auto object_p = xof_elf64_object_p;
  static constexpr auto core_file_p = xof_elf64_core_file_p;
  static constexpr auto core_file_failing_command = xof_elf64_core_file_failing_command;
  static constexpr auto core_file_failing_signal = xof_elf64_core_file_failing_signal;
  static constexpr auto core_file_matches_executable_p = xof_elf64_core_file_matches_executable_p;
};

// The member names must stay the same as in the 64-bit specialization, because elf_target reads
// them through one alias and never tests the class itself.
template <> struct elf_class_slots<32> {
  static constexpr auto object_p = xof_elf32_object_p;
  static constexpr auto core_file_p = xof_elf32_core_file_p;
  static constexpr auto core_file_failing_command = xof_elf32_core_file_failing_command;
  static constexpr auto core_file_failing_signal = xof_elf32_core_file_failing_signal;
  static constexpr auto core_file_matches_executable_p = xof_elf32_core_file_matches_executable_p;
};

// ---------------------------------------------------------------------------
// What one ELF target chooses. The link family defaults are those of a back
// end without a relocate-section hook (the generic linker).

struct elf_target_choices {
  // The name, byte order and back-end table have no default, so each target has to give them. The
  // pointers are copied into the vector as they are, so what they point to must live as long as
  // the vector.
  const char *name;
  // Sets the order of both section data and file headers; a target in which the two differ cannot
  // be described with this struct.
  xof_endian byteorder;
  const elf_backend_data *backend_data;
  const xof_target *alternative_target = nullptr;
  // Goes into the object entry of _xof_set_format. When it returns false, xof_set_format puts the
  // format back to unknown and fails.
  xof_boolean (*mkobject)(xof *) = xof_elf_make_generic_object;
  xof_boolean (*is_local_label_name)(xof *, const char *) = _xof_elf_is_local_label_name;
  reloc_howto_type *(*reloc_type_lookup)(xof *,
                                         xof_reloc_code_real_type) = xof_default_reloc_type_lookup;
  // The default gives null for every name, so relocations cannot be looked up by name unless the
  // target supplies its own routine.
  reloc_howto_type *(*reloc_name_lookup)(xof *, const char *) = xof_stub<xof_nullvoidptr>;
  // Replace this together with link_hash_table_free, which has to release exactly what this one
  // built. The add-symbols and final-link routines work on the same table, so all four have to
  // agree on its type.
  xof_link_hash_table *(*link_hash_table_create)(xof *) = _xof_generic_link_hash_table_create;
  void (*link_hash_table_free)(xof_link_hash_table *) = _xof_generic_link_hash_table_free;
  // elf_generic::link_add_symbols fits here for a target that must refuse input with relocations.
  xof_boolean (*link_add_symbols)(xof *, xof_link_info *) = _xof_generic_link_add_symbols;
  xof_boolean (*final_link)(xof *, xof_link_info *) = _xof_generic_final_link;
};

// Slots come from three places: fixed routines shared by all ELF targets, the class routines
// through cls, and the target's choices through c. For example, elf_target<64> with a
// little-endian choice probes with xof_elf64_object_p and reads words with xof_getl64. Being
// constexpr, it can build a vector at compile time.
template <unsigned ArchSize> constexpr xof_target elf_target(const elf_target_choices &c) {
  using cls = elf_class_slots<ArchSize>;
  // The check, set and write tables are indexed by xof_format, so their entries must stay in the
  // order unknown, object, archive, core. The byte accessors are not named here and keep the
  // defaults of xof_target unless the branch below replaces them.
  xof_target t = {
      .name = c.name,
      .flavour = xof_target_elf_flavour,
      .byteorder = c.byteorder,
      .header_byteorder = c.byteorder,
      .object_flags = 0x1ff,
      .section_flags = 0x3c1a13f,
      .symbol_leading_char = 0,
      .ar_pad_char = '/',
      .ar_max_namelen = 15,

      ._xof_check_format = {_xof_dummy_target, cls::object_p, xof_generic_archive_p,
                            cls::core_file_p},
      ._xof_set_format = {xof_false, c.mkobject, _xof_generic_mkarchive, xof_elf_mkcorefile},
      ._xof_write_contents = {xof_false, _xof_elf_write_object_contents,
                              _xof_write_archive_contents, _xof_elf_write_corefile_contents},

      ._close_and_cleanup = _xof_elf_close_and_cleanup,
      ._xof_free_cached_info = _xof_free_cached_info,
      ._new_section_hook = _xof_elf_new_section_hook,
      ._xof_get_section_contents = _xof_generic_get_section_contents,
      ._xof_get_section_contents_in_window = _xof_generic_get_section_contents_in_window,

      ._xof_copy_private_xof_data = _xof_elf_copy_private_xof_data,
      ._xof_merge_private_xof_data = xof_stub<xof_true>,
      ._xof_init_private_section_data = _xof_elf_init_private_section_data,
      ._xof_copy_private_section_data = _xof_elf_copy_private_section_data,
      ._xof_copy_private_symbol_data = _xof_elf_copy_private_symbol_data,
      ._xof_copy_private_header_data = _xof_elf_copy_private_header_data,
      ._xof_set_private_flags = xof_stub<xof_true>,
      ._xof_print_private_xof_data = _xof_elf_print_private_xof_data,

      ._core_file_failing_command = cls::core_file_failing_command,
      ._core_file_failing_signal = cls::core_file_failing_signal,
      ._core_file_matches_executable_p = cls::core_file_matches_executable_p,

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

      ._xof_get_symtab_upper_bound = _xof_elf_get_symtab_upper_bound,
      ._xof_canonicalize_symtab = _xof_elf_canonicalize_symtab,
      ._xof_make_empty_symbol = _xof_elf_make_empty_symbol,
      ._xof_print_symbol = xof_elf_print_symbol,
      ._xof_get_symbol_info = _xof_elf_get_symbol_info,
      ._xof_is_local_label_name = c.is_local_label_name,
      ._xof_is_target_special_symbol = xof_stub<xof_false>,
      ._get_lineno = _xof_elf_get_lineno,
      ._xof_find_nearest_line = _xof_elf_find_nearest_line,
      ._xof_find_line = _xof_elf_find_line,
      ._xof_find_inliner_info = _xof_elf_find_inliner_info,
      ._xof_make_debug_symbol = xof_stub<xof_nullvoidptr>,
      ._read_minisymbols = _xof_generic_read_minisymbols,
      ._minisymbol_to_symbol = _xof_generic_minisymbol_to_symbol,

      ._get_reloc_upper_bound = _xof_elf_get_reloc_upper_bound,
      ._xof_canonicalize_reloc = _xof_elf_canonicalize_reloc,
      .reloc_type_lookup = c.reloc_type_lookup,
      .reloc_name_lookup = c.reloc_name_lookup,

      ._xof_set_arch_mach = _xof_elf_set_arch_mach,
      ._xof_set_section_contents = _xof_elf_set_section_contents,

      ._xof_sizeof_headers = _xof_elf_sizeof_headers,
      ._xof_get_relocated_section_contents = xof_generic_get_relocated_section_contents,
      ._xof_relax_section = xof_generic_relax_section,
      ._xof_link_hash_table_create = c.link_hash_table_create,
      ._xof_link_hash_table_free = c.link_hash_table_free,
      ._xof_link_add_symbols = c.link_add_symbols,
      ._xof_link_just_syms = _xof_elf_link_just_syms,
      ._xof_copy_link_hash_symbol_type = _xof_elf_copy_link_hash_symbol_type,
      ._xof_final_link = c.final_link,
      ._xof_link_split_section = _xof_generic_link_split_section,
      ._xof_gc_sections = xof_elf_gc_sections,
      ._xof_merge_sections = _xof_elf_merge_sections,
      ._xof_is_group_section = xof_elf_is_group_section,
      ._xof_discard_group = xof_generic_discard_group,
      ._section_already_linked = _xof_elf_section_already_linked,
      ._xof_define_common_symbol = xof_generic_define_common_symbol,

      ._xof_get_dynamic_symtab_upper_bound = _xof_elf_get_dynamic_symtab_upper_bound,
      ._xof_canonicalize_dynamic_symtab = _xof_elf_canonicalize_dynamic_symtab,
      ._xof_get_synthetic_symtab = _xof_elf_get_synthetic_symtab,
      ._xof_get_dynamic_reloc_upper_bound = _xof_elf_get_dynamic_reloc_upper_bound,
      ._xof_canonicalize_dynamic_reloc = _xof_elf_canonicalize_dynamic_reloc,

      .alternative_target = c.alternative_target,
      .backend_data = c.backend_data,
  };
  // Any byte order other than little, an unknown one included, leaves the default accessors in
  // place.
  if (c.byteorder == XOF_ENDIAN_LITTLE) {
    // Each line sets the data accessor and its header twin (the _h_ one) together, matching the
    // single byte order given to both. Changing only one would make headers and contents disagree.
    t.xof_getx64 = t.xof_h_getx64 = xof_getl64;
    t.xof_getx_signed_64 = t.xof_h_getx_signed_64 = xof_getl_signed_64;
    t.xof_putx64 = t.xof_h_putx64 = xof_putl64;
    t.xof_getx32 = t.xof_h_getx32 = xof_getl32;
    t.xof_getx_signed_32 = t.xof_h_getx_signed_32 = xof_getl_signed_32;
    t.xof_putx32 = t.xof_h_putx32 = xof_putl32;
    t.xof_getx16 = t.xof_h_getx16 = xof_getl16;
    // The signed readers extend the sign: bytes FE FF give -2 here, but 65534 through xof_getx16.
    t.xof_getx_signed_16 = t.xof_h_getx_signed_16 = xof_getl_signed_16;
    // _xof_stringtab_emit writes its length prefixes through this slot: for "abcd" the length with
    // its null is 5, stored as 05 00.
    t.xof_putx16 = t.xof_h_putx16 = xof_putl16;
  }
  return t;
}

// ---------------------------------------------------------------------------
// The generic vectors of one class: ELF files of machines no other vector
// claims, linked through the generic linker when they have no relocations.

template <unsigned ArchSize> struct elf_generic {
  // One shared entry stands for every relocation type of an unknown machine. Its zero masks select
  // no bits, so it describes a relocation without saying how to apply it. Static storage matters,
  // since relocations keep its address.
  static constexpr reloc_howto_type howto = {
      .type = 0,
      .rightshift = 0,
      .size = 0,
      .bitsize = 0,
      .pc_relative = false,
      .bitpos = 0,
      .complain_on_overflow = complain_overflow_dont,
      .special_function = nullptr,
      .name = "UNKNOWN",
      .partial_inplace = false,
      .src_mask = 0,
      .dst_mask = 0,
      .pcrel_offset = false,
  };

  // The raw relocation is ignored, so its type number does not reach the howto. Readers still get
  // a non-null howto, named "UNKNOWN".
  static void info_to_howto(xof *, arelent *cache_ptr, Elf_Internal_Rela *) {
    cache_ptr->howto = &howto;
  }

  // A section callback cannot return a result, so the outcome travels through failed, which must
  // point to a bool. The flag is set but never cleared here, so one bad section is enough, and
  // each section with relocations gets its own message.
  static void check_for_relocs(xof *abfd, asection *o, void *failed) {
    if ((o->flags & SECT_HAS_RELOCS) == 0)
      return;
    _xof_error_handler("%B: Relocations in generic ELF (EM: %d)", abfd,
                       elf_elfheader(abfd)->e_machine);
    // Leaves the reason for the caller of link_add_symbols, which itself only returns false.
    xof_set_error(xof_error_wrong_format);
    *static_cast<bool *>(failed) = true;
  }

  // All sections are checked before any symbol is added, so a refused file leaves nothing behind
  // in the link hash table. The check is needed because the shared howto cannot apply a
  // relocation, and linking on would leave the fields unrelocated.
  static xof_boolean link_add_symbols(xof *abfd, xof_link_info *info) {
    bool failed = false;
    xof_map_over_sections(abfd, check_for_relocs, &failed);
    if (failed)
      return false;
    return xof_elf_link_add_symbols(abfd, info);
  }
};
