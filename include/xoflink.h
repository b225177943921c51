// The link interface between the linker and the object-file library: the
// parameter block of a link and the callbacks through which the library reports.
#ifndef KN_XOFLINK_H
#define KN_XOFLINK_H

#include <cstdio>

#include "hashtab.h"
#include "xof/reloc.h"
#include "xof/xof.h"

// A symbol the generic linker recorded for a common entry.
#ifndef SYM_OLD_COMMON
#define SYM_OLD_COMMON 0x200
#endif

// ---------------------------------------------------------------------------
// Version scripts and dynamic lists, as the library sees them

// One pattern: a literal name or a glob, in one language.
struct xof_elf_version_expr {
  xof_elf_version_expr *next;
  const char *pattern;
  unsigned int literal : 1;
  unsigned int symver : 1;
  unsigned int script : 1;
  unsigned int mask : 3;
};

// A set of patterns prepared for lookup: literals in `htab`, globs in `remaining`.
struct xof_elf_version_expr_head {
  xof_elf_version_expr *list;
  htab_t htab;
  xof_elf_version_expr *remaining;
  unsigned int mask;
};

struct xof_elf_version_tree;

struct xof_elf_version_deps {
  xof_elf_version_deps *next;
  xof_elf_version_tree *version_needed;
};

struct xof_elf_version_tree {
  xof_elf_version_tree *next;
  const char *name; // "" for the anonymous version
  unsigned int vernum;
  xof_elf_version_expr_head globals;
  xof_elf_version_expr_head locals;
  xof_elf_version_deps *deps;
  unsigned int name_indx;
  int used;
  xof_elf_version_expr *(*match)(xof_elf_version_expr_head *head, xof_elf_version_expr *prev,
                                 const char *sym);
};

struct xof_elf_dynamic_list {
  xof_elf_version_expr_head head;
  xof_elf_version_expr *(*match)(xof_elf_version_expr_head *head, xof_elf_version_expr *prev,
                                 const char *sym);
};

// The version node of a symbol name, or null; *hide tells whether the
// symbol is hidden in that node.
xof_elf_version_tree *xof_find_version_for_sym(xof_elf_version_tree *verdefs, const char *sym_name,
                                               xof_boolean *hide);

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
  // Nothing shows the empty dynamic relocation sections of the inputs (no
  // map lists them): those that would stay empty need not be made.
  unsigned int lazy_dynamic_reloc_sections : 1;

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
  xof_elf_version_tree *version_info; // the version script's nodes, null without one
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

// ---------------------------------------------------------------------------
// The global symbol table of a link

enum xof_link_hash_table_type { xof_link_generic_hash_table = 0, xof_link_elf_hash_table };

struct xof_link_hash_common_entry {
  unsigned int alignment_power;
  asection *section;
};

// Every shape of `u` starts with `next`, so the undefined-list link survives a change of type.
struct xof_link_hash_entry {
  xof_hash_entry root;
  xof_link_hash_type type;
  union {
    struct {
      xof_link_hash_entry *next;
      xof *axof;
      xof *weak;
    } undef;
    struct {
      xof_link_hash_entry *next;
      asection *section;
      xof_vma value;
    } def;
    struct {
      xof_link_hash_entry *next;
      xof_link_hash_entry *link;
      const char *warning;
    } i;
    struct {
      xof_link_hash_entry *next;
      xof_link_hash_common_entry *p;
      xof_size_type size;
    } c;
  } u;
};

struct xof_link_hash_table {
  xof_hash_table table;
  xof_link_hash_entry *undefs;
  xof_link_hash_entry *undefs_tail;
  xof_link_hash_table_type type;
  // Set once any entry has been made a common symbol; stays set.
  bool commons_seen;
};

// The generic linker's entry: which input symbol describes it best.
struct generic_link_hash_entry : xof_link_hash_entry {
  xof_boolean written;
  asymbol *sym;
};

struct generic_link_hash_table : xof_link_hash_table {};

inline xof_link_hash_entry *xof_link_hash_entry_of(xof_hash_entry *entry) {
  return reinterpret_cast<xof_link_hash_entry *>(entry);
}

xof_hash_entry *_xof_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                       const char *string);
xof_boolean _xof_link_hash_table_init(xof_link_hash_table *table, xof *axof,
                                      xof_hash_newfunc_type newfunc, unsigned int entsize);
xof_hash_entry *_xof_generic_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                               const char *string);
xof_link_hash_table *_xof_generic_link_hash_table_create(xof *axof);
void _xof_generic_link_hash_table_free(xof_link_hash_table *hash);

xof_link_hash_entry *xof_link_hash_lookup(xof_link_hash_table *table, const char *string,
                                          xof_boolean create, xof_boolean copy, xof_boolean follow);
xof_link_hash_entry *xof_wrapped_link_hash_lookup(xof *axof, xof_link_info *info,
                                                  const char *string, xof_boolean create,
                                                  xof_boolean copy, xof_boolean follow);
void xof_link_hash_traverse(xof_link_hash_table *table,
                            xof_boolean (*func)(xof_link_hash_entry *, void *), void *info);
void xof_link_add_undef(xof_link_hash_table *table, xof_link_hash_entry *h);
void xof_link_repair_undef_list(xof_link_hash_table *table);

// The end of a chain of indirect and warning entries starting at `h`, or null
// (error invalid_operation) when the chain runs in a loop.
xof_link_hash_entry *xof_link_follow_aliases(xof_link_hash_table *table, xof_link_hash_entry *h);
// More steps along aliases than this mean a loop.
xof_size_type xof_link_alias_chain_limit(const xof_link_hash_table *table);

// ---------------------------------------------------------------------------
// Adding symbols

xof_boolean _xof_generic_link_add_one_symbol(xof_link_info *info, xof *axof, const char *name,
                                             flagword flags, asection *section, xof_vma value,
                                             const char *string, xof_boolean copy,
                                             xof_boolean collect, xof_link_hash_entry **hashp);
xof_boolean generic_link_add_symbol_list(xof *axof, xof_link_info *info, xof_size_type symbol_count,
                                         asymbol **symbols, xof_boolean collect);
xof_boolean generic_link_add_symbols(xof *axof, xof_link_info *info, xof_boolean collect);
xof_boolean _xof_generic_link_add_symbols(xof *axof, xof_link_info *info);
xof_boolean _xof_generic_link_add_symbols_collect(xof *axof, xof_link_info *info);
xof_boolean xof_generic_link_read_symbols(xof *axof);

// ---------------------------------------------------------------------------
// Archive search, link-once sections and common symbols

xof_boolean _xof_generic_link_add_archive_symbols(xof *axof, xof_link_info *info,
                                                  xof_boolean (*checkfn)(xof *member,
                                                                         xof_link_info *info,
                                                                         xof_boolean *pneeded));
xof_boolean generic_link_check_archive_element(xof *axof, xof_link_info *info, xof_boolean *pneeded,
                                               xof_boolean collect);
xof_boolean generic_link_check_archive_element_no_collect(xof *axof, xof_link_info *info,
                                                          xof_boolean *pneeded);
// The same check, but a needed member is added through its own vector's
// add-symbols slot: for an ELF member of an import library in an ELF link.
xof_boolean generic_link_check_archive_element_own_vector(xof *axof, xof_link_info *info,
                                                          xof_boolean *pneeded);
// The check for a member whose format is not the archive's (an ELF object
// in a COFF or a.out archive): an ELF member of an ELF link, or a member of
// the output's own vector, goes through the check above, any other the
// generic way without collecting.
xof_boolean generic_link_check_other_format_element(xof *axof, xof_link_info *info,
                                                    xof_boolean *pneeded);
xof_boolean generic_link_check_archive_element_collect(xof *axof, xof_link_info *info,
                                                       xof_boolean *pneeded);

struct xof_section_already_linked {
  xof_section_already_linked *next;
  asection *sec;
};

struct xof_section_already_linked_hash_entry {
  xof_hash_entry root;
  xof_section_already_linked *entry;
};

xof_boolean xof_section_already_linked_table_init();
void xof_section_already_linked_table_free();
xof_section_already_linked_hash_entry *xof_section_already_linked_table_lookup(const char *name);
xof_boolean xof_section_already_linked_table_insert(xof_section_already_linked_hash_entry *entry,
                                                    asection *sec);
void xof_section_already_linked_table_traverse(
    xof_boolean (*func)(xof_section_already_linked_hash_entry *, void *), void *info);
void _xof_generic_section_already_linked(xof *axof, asection *sec, xof_link_info *info);

xof_boolean xof_generic_define_common_symbol(xof *output_xof, xof_link_info *info,
                                             xof_link_hash_entry *h);
void _xof_generic_link_just_syms(asection *sec, xof_link_info *info);
// Moves symbols of output sections removed from the output to a kept neighbour.
void _xof_fix_excluded_sec_syms(xof *output_xof, xof_link_info *info);
void _xof_generic_copy_link_hash_symbol_type(xof *axof, xof_link_hash_entry *hdest,
                                             xof_link_hash_entry *hsrc);
xof_boolean _xof_generic_link_split_section(xof *axof, asection *sec);

#endif
