// Raw binary: a memory image without a header. Read, the whole file is one
// ".data" section with start, end and size symbols; written, each loadable
// section lands at its load address minus the lowest one.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "libostra/safe-ctype.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"
#include "xof/syms.h"
#include "xof/targets.h"
#include "xoflink.h"

namespace {

// The start, end and size symbols.
constexpr unsigned int BIN_SYMS = 3;

const xof_target *binary_object_p(xof *abfd) {
  // Any file would do, so only a user who names the format gets it.
  if (abfd->target_defaulted) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }

  struct stat statbuf;
  if (xof_stat(abfd, &statbuf) < 0) {
    xof_set_error(xof_error_system_call);
    return nullptr;
  }

  flagword flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_DATA | SECT_CONTENTS_PRESENT;
  asection *sec = xof_make_section_with_flags(abfd, ".data", flags);
  if (sec == nullptr)
    return nullptr;
  sec->vma = 0;
  sec->lma = 0;
  sec->size = statbuf.st_size;
  sec->filepos = 0;

  abfd->symcount = BIN_SYMS;
  abfd->tdata = sec;
  return &binary_vec;
}

xof_boolean binary_mkobject(xof *) { return true; }

xof_boolean binary_get_section_contents(xof *abfd, asection *section, void *location,
                                        file_ptr offset, xof_size_type count) {
  if (xof_seek(abfd, section->filepos + offset, SEEK_SET) != 0)
    return false;
  return xof_bread(location, count, abfd) == count;
}

long binary_get_symtab_upper_bound(xof *) { return (BIN_SYMS + 1) * sizeof(asymbol *); }

// "_binary_" + the file name as given + "_" + suffix, with every character that
// is not an ASCII letter or digit turned into '_'.
const char *mangle_name(xof *abfd, const char *suffix) {
  xof_size_type size = strlen(abfd->filename) + strlen(suffix) + sizeof "_binary__";
  auto buf = static_cast<char *>(xof_alloc(abfd, size));
  if (buf == nullptr)
    return "";
  snprintf(buf, size, "_binary_%s_%s", abfd->filename, suffix);
  for (char *p = buf; *p != '\0'; ++p)
    if (!ISALNUM(*p))
      *p = '_';
  return buf;
}

long binary_canonicalize_symtab(xof *abfd, asymbol **alocation) {
  auto sec = static_cast<asection *>(abfd->tdata);
  auto syms = static_cast<asymbol *>(xof_zalloc2(abfd, BIN_SYMS, sizeof(asymbol)));
  if (syms == nullptr)
    return -1;

  const struct {
    const char *suffix;
    asection *section;
    xof_vma value;
  } made[BIN_SYMS] = {
      {"start", sec, 0},
      {"end", sec, sec->size},
      {"size", xof_abs_section_ptr, sec->size},
  };
  for (unsigned int i = 0; i < BIN_SYMS; ++i) {
    syms[i].the_xof = abfd;
    syms[i].name = mangle_name(abfd, made[i].suffix);
    syms[i].value = made[i].value;
    syms[i].flags = SYM_GLOBAL;
    syms[i].section = made[i].section;
    syms[i].udata.p = nullptr;
    alocation[i] = &syms[i];
  }
  alocation[BIN_SYMS] = nullptr;
  return BIN_SYMS;
}

void binary_get_symbol_info(xof *, asymbol *symbol, symbol_info *ret) {
  xof_symbol_info(symbol, ret);
}

xof_boolean binary_set_section_contents(xof *abfd, asection *sec, const void *data, file_ptr offset,
                                        xof_size_type size) {
  if (size == 0)
    return true;

  if (!abfd->output_has_begun) {
    // Lay the file out by load address, relative to the lowest loaded section.
    const flagword loaded = SECT_CONTENTS_PRESENT | SECT_LOADABLE | SECT_ALLOCATE;
    bool found_low = false;
    xof_vma low = 0;
    for (asection *s = abfd->sections; s != nullptr; s = s->next)
      if ((s->flags & (loaded | SECT_NOLOAD)) == loaded && s->size > 0 &&
          (!found_low || s->lma < low)) {
        low = s->lma;
        found_low = true;
      }

    const flagword placed = SECT_CONTENTS_PRESENT | SECT_ALLOCATE;
    for (asection *s = abfd->sections; s != nullptr; s = s->next) {
      s->filepos = static_cast<file_ptr>(s->lma - low);
      if ((s->flags & (placed | SECT_NOLOAD)) == placed && s->size > 0 && s->filepos < 0)
        _xof_error_handler("Warning: Writing section `%s' to huge (ie negative) file offset 0x%lx.",
                           s->name, static_cast<unsigned long>(s->filepos & 0xffffffff));
    }
    abfd->output_has_begun = true;
  }

  if ((sec->flags & (SECT_LOADABLE | SECT_ALLOCATE)) == 0 || (sec->flags & SECT_NOLOAD) != 0)
    return true;

  if (xof_seek(abfd, sec->filepos + offset, SEEK_SET) != 0)
    return false;
  return xof_bwrite(data, size, abfd) == size;
}

int binary_sizeof_headers(xof *, xof_link_info *) { return 0; }

} // namespace

constinit const xof_target binary_vec = {
    .name = "binary",
    .flavour = xof_target_unknown_flavour,
    .byteorder = XOF_ENDIAN_UNKNOWN,
    .header_byteorder = XOF_ENDIAN_UNKNOWN,
    .object_flags = OBJ_EXECUTABLE,
    .section_flags = 0x17b,
    .symbol_leading_char = 0,
    .ar_pad_char = ' ',
    .ar_max_namelen = 16,

    ._xof_check_format = {_xof_dummy_target, binary_object_p, _xof_dummy_target, _xof_dummy_target},
    ._xof_set_format = {xof_false, binary_mkobject, xof_false, xof_false},
    // Contents go to the file as they are set; nothing is left for the close.
    ._xof_write_contents = {xof_false, xof_true, xof_false, xof_false},

    ._close_and_cleanup = xof_true,
    ._xof_free_cached_info = xof_true,
    ._new_section_hook = _xof_generic_new_section_hook,
    ._xof_get_section_contents = binary_get_section_contents,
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

    ._xof_get_symtab_upper_bound = binary_get_symtab_upper_bound,
    ._xof_canonicalize_symtab = binary_canonicalize_symtab,
    ._xof_make_empty_symbol = _xof_generic_make_empty_symbol,
    ._xof_print_symbol = xof_stub<xof_void>,
    ._xof_get_symbol_info = binary_get_symbol_info,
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
    ._xof_set_section_contents = binary_set_section_contents,

    ._xof_sizeof_headers = binary_sizeof_headers,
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
