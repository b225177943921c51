// Link-wide settings read by every phase of the linker.
#ifndef KN_KN_H
#define KN_KN_H

#include <cstdint>
#include <cstdio>

#include "xof/xof.h"

// Keeps the link's settings in two plain global structs, config and command_line, which any phase
// reads or changes directly. Zero in each enum means that nothing was chosen, while some number
// fields use -1 for not given and so must be set before they are read. The settings are not fixed
// once a link is under way: an emulation's before_parse hook sets some, and a duplicate definition
// found in the middle of the link switches relaxation off.
enum sort_order { sort_none = 0, sort_ascending, sort_descending };

enum endian_enum { ENDIAN_UNSET = 0, ENDIAN_BIG, ENDIAN_LITTLE };

enum symbolic_enum { symbolic_unset = 0, symbolic, symbolic_functions };

enum dynamic_list_enum { dynamic_list_unset = 0, dynamic_list_data, dynamic_list };

// Options kept for later phases.
struct args_type {
  xof_boolean force_common_definition;
  xof_boolean inhibit_common_definition;
  int disable_target_specific_optimizations; // -1 not given, 0 --relax, 1 --no-relax
  xof_boolean embedded_relocs;
  xof_boolean force_exe_suffix;
  xof_boolean cref;
  xof_boolean warn_mismatch;
  xof_boolean warn_search_mismatch;
  signed char check_section_addresses; // -1 not given
  xof_boolean accept_unknown_input_arch;
  endian_enum endian;
  symbolic_enum symbolic;
  dynamic_list_enum dynamic_list;
  const char *interpreter;
  const char *soname;
  const char *rpath;
  const char *rpath_link;
  const char *filter_shlib;
  const char **auxiliary_filters; // null-terminated
  const char *version_exports_section;
  const char *default_script;
};

struct kn_config_type {
  xof_boolean magic_demand_paged;
  xof_boolean make_executable; // the link has not failed
  xof_boolean dynamic_link;
  xof_boolean has_shared;
  xof_boolean build_constructors;
  xof_boolean warn_constructors;
  xof_boolean warn_common;
  xof_boolean warn_once;
  xof_boolean warn_multiple_gp;
  xof_boolean warn_section_align;
  xof_boolean fatal_warnings;
  sort_order sort_common;
  // Tested before magic_demand_paged when the i386 Linux emulation picks its script, so false
  // there makes the paging setting irrelevant.
  xof_boolean text_read_only;
  xof_boolean stats;
  xof_boolean unique_orphan_sections;
  xof_boolean only_cmd_line_lib_dirs;
  char rpath_separator;
  const char *map_filename;
  // Null when no map is wanted; archive members are then not listed.
  FILE *map_file;
  uint32_t split_by_reloc;
  uint64_t split_by_file;
  uint64_t specified_data_size;
  uint64_t hash_table_size;
  xof_vma maxpagesize;
  xof_vma commonpagesize;
};

extern kn_config_type config;
extern args_type command_line;

#endif
