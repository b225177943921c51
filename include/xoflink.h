// The link interface between the linker and the object-file library: the
// parameter block of a link and the callbacks through which the library reports.
#ifndef KN_XOFLINK_H
#define KN_XOFLINK_H

#include <cstdio>

#include "xof/xof.h"

struct xof_elf_dynamic_list;

enum report_method {
  RM_NOT_YET_SET = 0,
  RM_IGNORE,
  RM_GENERATE_WARNING,
  RM_GENERATE_ERROR,
};

enum xof_link_strip { strip_none = 0, strip_debugger, strip_some, strip_all };

enum xof_link_discard { discard_sec_merge = 0, discard_none, discard_l, discard_all };

enum xof_link_common_skip_ar_symbols {
  xof_link_common_skip_none = 0,
  xof_link_common_skip_text,
  xof_link_common_skip_data,
  xof_link_common_skip_all,
};

enum xof_link_hash_type {
  xof_link_hash_new = 0,
  xof_link_hash_undefined,
  xof_link_hash_undefweak,
  xof_link_hash_defined,
  xof_link_hash_defweak,
  xof_link_hash_common,
  xof_link_hash_indirect,
  xof_link_hash_warning,
};

struct xof_sym_chain {
  xof_sym_chain *next;
  const char *name;
};

struct xof_link_callbacks;

struct xof_link_info {
  unsigned int relocatable : 1;
  unsigned int emitrelocations : 1;
  unsigned int task_link : 1;
  unsigned int shared : 1;
  unsigned int symbolic : 1;
  unsigned int export_dynamic : 1;
  unsigned int static_link : 1;
  unsigned int traditional_format : 1;
  unsigned int optimize : 1;
  unsigned int allow_multiple_definition : 1;
  unsigned int allow_undefined_version : 1;
  unsigned int create_default_symver : 1;
  unsigned int default_imported_symver : 1;
  unsigned int keep_memory : 1;
  unsigned int notice_all : 1;
  unsigned int nocopyreloc : 1;
  unsigned int new_dtags : 1;
  unsigned int combreloc : 1;
  unsigned int eh_frame_hdr : 1;
  unsigned int strip_discarded : 1;
  unsigned int pie : 1;
  unsigned int executable : 1;
  unsigned int execstack : 1;
  unsigned int noexecstack : 1;
  unsigned int relro : 1;
  unsigned int warn_shared_textrel : 1;
  unsigned int warn_alternate_em : 1;
  unsigned int gc_sections : 1;
  unsigned int print_gc_sections : 1;
  unsigned int emit_hash : 1;
  unsigned int emit_gnu_hash : 1;
  unsigned int reduce_memory_overheads : 1;
  unsigned int dynamic_data : 1;
  unsigned int dynamic : 1;

  const char *emit_note_gnu_build_id;
  report_method unresolved_syms_in_objects;
  report_method unresolved_syms_in_shared_libs;
  xof_link_strip strip;
  xof_link_discard discard;
  xof_link_common_skip_ar_symbols common_skip_ar_symbols;
  char wrap_char;
  char path_separator;
  const xof_link_callbacks *callbacks;
  xof_link_hash_table *hash;
  xof_hash_table *keep_hash;
  xof_hash_table *notice_hash;
  xof_hash_table *wrap_hash;
  xof *output_xof;
  xof *input_xofs;
  xof **input_xofs_tail;
  asection *create_object_symbols_section;
  xof_sym_chain *gc_sym_list;
  FILE *base_file;
  const char *init_function;
  const char *fini_function;
  int relax_pass;
  int relax_trip;
  int pei386_auto_import;
  int pei386_runtime_pseudo_reloc;
  unsigned int spare_dynamic_tags;
  uint64_t flags;
  uint64_t flags_1;
  xof_vma relro_start, relro_end;
  xof_elf_dynamic_list *dynamic_list;
};

// Every operation but the three printers answers whether the library may go on.
struct xof_link_callbacks {
  xof_boolean (*add_archive_element)(xof_link_info *, xof *axof, const char *name);
  xof_boolean (*multiple_definition)(xof_link_info *, const char *name, xof *oxof, asection *osec,
                                     xof_vma oval, xof *nxof, asection *nsec, xof_vma nval);
  xof_boolean (*multiple_common)(xof_link_info *, const char *name, xof *oxof,
                                 xof_link_hash_type otype, xof_vma osize, xof *nxof,
                                 xof_link_hash_type ntype, xof_vma nsize);
  xof_boolean (*add_to_set)(xof_link_info *, xof_link_hash_entry *h, xof_reloc_code_real_type reloc,
                            xof *axof, asection *section, xof_vma value);
  xof_boolean (*constructor)(xof_link_info *, xof_boolean constructor, const char *name, xof *axof,
                             asection *section, xof_vma value);
  xof_boolean (*warning)(xof_link_info *, const char *warning, const char *symbol, xof *axof,
                         asection *section, xof_vma address);
  xof_boolean (*undefined_symbol)(xof_link_info *, const char *name, xof *axof, asection *section,
                                  xof_vma address, xof_boolean error);
  xof_boolean (*reloc_overflow)(xof_link_info *, xof_link_hash_entry *entry, const char *name,
                                const char *reloc_name, xof_vma addend, xof *axof,
                                asection *section, xof_vma address);
  xof_boolean (*reloc_dangerous)(xof_link_info *, const char *message, xof *axof, asection *section,
                                 xof_vma address);
  xof_boolean (*unattached_reloc)(xof_link_info *, const char *name, xof *axof, asection *section,
                                  xof_vma address);
  xof_boolean (*notice)(xof_link_info *, const char *name, xof *axof, asection *section,
                        xof_vma value);
  void (*einfo)(const char *fmt, ...);
  void (*info)(const char *fmt, ...);
  void (*minfo)(const char *fmt, ...);
  xof_boolean (*override_segment_assignment)(xof_link_info *, xof *axof, asection *current_section,
                                             asection *previous_section, xof_boolean new_segment);
};

#endif
