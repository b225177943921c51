// The statement tree: the layout engine's program, built by the option parser
// and the grammar through the builders below and walked by every later phase.
#ifndef KN_KNLANG_H
#define KN_KNLANG_H

#include "kn/knexp.h"
#include "obstack.h"
#include "xof/linker-final.h"
#include "xof/xof.h"
#include "xoflink.h"

struct lang_statement_union;
struct lang_input_statement_type;
struct lang_wild_statement_type;
struct lang_output_section_statement_type;
struct lang_section_bst;

enum statement_enum : int {
  lang_output_section_statement_enum,
  lang_assignment_statement_enum,
  lang_input_statement_enum,
  lang_address_statement_enum,
  lang_wild_statement_enum,
  lang_input_section_enum,
  lang_object_symbols_statement_enum,
  lang_fill_statement_enum,
  lang_data_statement_enum,
  lang_reloc_statement_enum,
  lang_target_statement_enum,
  lang_output_statement_enum,
  lang_padding_statement_enum,
  lang_group_statement_enum,
  lang_insert_statement_enum,
  lang_constructors_statement_enum,
};

struct lang_statement_header_type {
  lang_statement_union *next;
  statement_enum type;
};

// `tail` is the address of the link field of the last element, or of `head`.
struct lang_statement_list_type {
  lang_statement_union *head;
  lang_statement_union **tail;
};

// ---- Memory regions and program headers

struct lang_memory_region_name {
  const char *name;
  lang_memory_region_name *next;
};

struct lang_memory_region_type {
  lang_memory_region_name name_list; // the name first, then its aliases
  lang_memory_region_type *next;
  xof_vma origin;
  xof_size_type length;
  xof_vma current;
  lang_output_section_statement_type *last_os;
  flagword flags;
  flagword not_flags;
  xof_boolean had_full_message;
};

struct lang_phdr {
  lang_phdr *next;
  const char *name;
  unsigned long type;
  xof_boolean filehdr;
  xof_boolean phdrs;
  etree_type *at;
  etree_type *flags;
};

struct lang_output_section_phdr_list {
  lang_output_section_phdr_list *next;
  const char *name;
  xof_boolean used;
};

// ---- Section patterns

enum sort_type { none, by_name, by_alignment, by_name_alignment, by_alignment_name };
// --sort-section: the order imposed on wild statements without their own.
extern sort_type sort_section;

struct name_list {
  const char *name;
  name_list *next;
};

struct wildcard_spec {
  const char *name; // null: any section
  name_list *exclude_name_list;
  sort_type sorted;
};

struct wildcard_list {
  wildcard_list *next;
  wildcard_spec spec;
};

typedef void (*callback_t)(lang_wild_statement_type *, wildcard_list *, asection *,
                           lang_input_statement_type *, void *);
typedef void (*walk_wild_section_handler_t)(lang_wild_statement_type *, lang_input_statement_type *,
                                            callback_t, void *);

// ---- The sixteen statement kinds

enum section_type { normal_section, overlay_section, noload_section, noalloc_section };

struct lang_output_section_statement_type {
  lang_statement_header_type header;
  lang_statement_list_type children;
  lang_statement_union *next; // link on lang_output_section_statement
  lang_output_section_statement_type *prev;
  const char *name;
  asection *xof_section; // the output section once made
  lang_memory_region_type *region;
  lang_memory_region_type *lma_region;
  fill_type *fill;
  etree_type *addr_tree;
  etree_type *load_base;
  etree_type *update_dot_tree; // an assignment to "." after the section (overlays)
  lang_output_section_phdr_list *phdrs;
  unsigned int block_value;
  int subsection_alignment; // powers of two, -1 for none
  int section_alignment;
  int constraint;
  flagword flags;
  section_type sectype;
  unsigned int processed_vma : 1;
  unsigned int processed_lma : 1;
  unsigned int all_input_readonly : 1;
  unsigned int ignored : 1;
  unsigned int section_relative_symbol : 1;
};

struct lang_assignment_statement_type {
  lang_statement_header_type header;
  etree_type *exp;
};

struct lang_input_statement_type {
  lang_statement_header_type header;
  const char *filename;
  const char *local_sym_name; // as the user wrote it
  xof *the_xof;
  lang_statement_union *next;           // link on file_chain
  lang_statement_union *next_real_file; // link on input_file_chain
  const char *target;
  unsigned int is_archive : 1;
  unsigned int search_dirs_flag : 1;
  unsigned int sysrooted : 1;
  unsigned int just_syms_flag : 1;
  unsigned int dynamic : 1;
  unsigned int add_DT_NEEDED_for_dynamic : 1;
  unsigned int add_DT_NEEDED_for_regular : 1;
  unsigned int whole_archive : 1;
  unsigned int loaded : 1;
  unsigned int real : 1;
  unsigned int missing_file : 1;
  unsigned int full_name_provided : 1; // -l:NAME: the exact file name to search for
};

struct lang_address_statement_type {
  lang_statement_header_type header;
  const char *section_name;
  etree_type *address;
  const segment_type *segment;
};

struct lang_wild_statement_type {
  lang_statement_header_type header;
  const char *filename; // null: every file
  xof_boolean filenames_sorted;
  wildcard_list *section_list;
  xof_boolean keep_sections;
  lang_statement_list_type children;
  walk_wild_section_handler_t walk_wild_section_handler;
  wildcard_list *handler_data[4];
  lang_section_bst *tree;
};

struct lang_input_section_type {
  lang_statement_header_type header;
  asection *section;
};

struct lang_fill_statement_type {
  lang_statement_header_type header;
  fill_type *fill;
  int size;
  asection *output_section;
};

struct lang_data_statement_type {
  lang_statement_header_type header;
  unsigned int type; // BYTE, SHORT, LONG, QUAD or SQUAD
  etree_type *exp;
  xof_vma value;
  asection *output_section;
  xof_vma output_offset;
};

struct lang_reloc_statement_type {
  lang_statement_header_type header;
  xof_reloc_code_real_type reloc;
  reloc_howto_type *howto;
  asection *section; // none when `name` is used
  const char *name;
  etree_type *addend_exp;
  xof_vma addend_value;
  asection *output_section;
  xof_vma output_offset;
};

struct lang_target_statement_type {
  lang_statement_header_type header;
  const char *target;
};

struct lang_output_statement_type {
  lang_statement_header_type header;
  const char *name;
};

struct lang_padding_statement_type {
  lang_statement_header_type header;
  asection *output_section;
  // Where the pad lies (order.offset, from the start of output_section), its size
  // (order.size) and its fill (order.u.data.contents, order.data_size bytes), held
  // as the data link order that writes it, so that a big link's many pads need no
  // second record each.
  xof_link_order order;
};

struct lang_group_statement_type {
  lang_statement_header_type header;
  lang_statement_list_type children;
};

struct lang_insert_statement_type {
  lang_statement_header_type header;
  const char *where;
  xof_boolean is_before;
};

// A struct around the union, as the object-file library declares the name.
struct lang_statement_union {
  union {
    lang_statement_header_type header;
    lang_output_section_statement_type output_section_statement;
    lang_assignment_statement_type assignment_statement;
    lang_input_statement_type input_statement;
    lang_address_statement_type address_statement;
    lang_wild_statement_type wild_statement;
    lang_input_section_type input_section;
    lang_fill_statement_type fill_statement;
    lang_data_statement_type data_statement;
    lang_reloc_statement_type reloc_statement;
    lang_target_statement_type target_statement;
    lang_output_statement_type output_statement;
    lang_padding_statement_type padding_statement;
    lang_group_statement_type group_statement;
    lang_insert_statement_type insert_statement;
  };
};

// ---- Other lists

struct lang_nocrossref {
  lang_nocrossref *next;
  const char *name;
};

struct lang_nocrossrefs {
  lang_nocrossrefs *next;
  lang_nocrossref *list;
};

struct unique_sections {
  unique_sections *next;
  const char *name;
};

struct overlay_list {
  overlay_list *next;
  lang_output_section_statement_type *os;
};

// The table entry and its statement are one allocation.
struct out_section_hash_entry {
  xof_hash_entry root;
  lang_statement_union s;
};

enum lang_input_file_enum_type {
  lang_input_file_is_l_enum,
  lang_input_file_is_symbols_only_enum,
  lang_input_file_is_marker_enum,
  lang_input_file_is_fake_enum,
  lang_input_file_is_search_file_enum,
  lang_input_file_is_file_enum,
};

// ---- Lists and globals of the layout engine

extern ostra::obstack stat_obstack;
extern lang_statement_list_type statement_list;
extern lang_statement_list_type *stat_ptr;
extern lang_statement_list_type input_file_chain;
extern lang_statement_list_type file_chain;
extern lang_statement_list_type lang_output_section_statement;
extern lang_statement_list_type constructor_list;
extern lang_input_statement_type *first_file;
extern lang_output_section_statement_type *abs_output_section;
extern xof_sym_chain entry_symbol;
extern xof_boolean entry_from_cmdline;
extern const char *entry_symbol_default;
extern xof_boolean had_output_filename;
extern const char *output_target;
extern xof_boolean map_option_f;
extern xof_boolean lang_float_flag;
extern const char *startup_file;
extern lang_nocrossrefs *nocrossref_list;
extern unique_sections *unique_section_list;
// Set while the emulation's built-in script is read.
extern bool lang_reading_builtin_script;
// Whether an output section statement came from elsewhere than the built-in
// script: a script of the user's may then place sections the linker makes
// empty where they change the output.
extern bool lang_output_sections_outside_builtin_script;
extern xof_boolean lang_has_input_file;
// Some input was given for its symbols only (--just-symbols).
extern xof_boolean lang_just_syms_input_seen;
extern xof_boolean placed_commons;
extern lang_output_section_statement_type *current_section;
extern xof_hash_table output_section_statement_table;
extern lang_memory_region_type *lang_memory_region_list;
extern lang_memory_region_type **lang_memory_region_list_tail;
extern xof_boolean knlang_sysrooted_script;

// ---- List and stack primitives

void lang_list_init(lang_statement_list_type *list);
void lang_statement_append(lang_statement_list_type *list, lang_statement_union *element,
                           lang_statement_union **field);
void *stat_alloc(size_t size);
lang_statement_union *new_statement(statement_enum kind, size_t size,
                                    lang_statement_list_type *list);
void push_stat_ptr(lang_statement_list_type *list);
void pop_stat_ptr(void);

// ---- Life cycle

void lang_init(void);
void lang_final(void);
// The end of the link: frees the output-section statement table.
void lang_finish(void);

// ---- Builders

lang_assignment_statement_type *lang_add_assignment(etree_type *exp);
void lang_add_data(int type, etree_type *exp);
void lang_add_reloc(xof_reloc_code_real_type reloc, reloc_howto_type *howto, asection *section,
                    const char *name, etree_type *addend);
void lang_add_fill(fill_type *fill);
void lang_add_target(const char *name);
void lang_section_start(const char *name, etree_type *address, const segment_type *segment);
void lang_add_attribute(statement_enum attribute);
void lang_add_wild(wildcard_spec *filespec, wildcard_list *section_list, xof_boolean keep_sections);
lang_input_statement_type *
lang_add_input_file(const char *name, lang_input_file_enum_type file_type, const char *target);
lang_input_statement_type *new_afile(const char *name, lang_input_file_enum_type file_type,
                                     const char *target, xof_boolean add_to_list);
void lang_enter_group(void);
void lang_leave_group(void);
void lang_add_insert(const char *where, int is_before);
lang_output_section_statement_type *lang_enter_output_section_statement(
    const char *output_section_statement_name, etree_type *address_exp, section_type sectype,
    etree_type *align, etree_type *subalign, etree_type *ebase, int constraint);
void lang_leave_output_section_statement(fill_type *fill, const char *memspec,
                                         lang_output_section_phdr_list *phdrs,
                                         const char *lma_memspec);
void lang_enter_overlay(etree_type *vma_expr, etree_type *subalign);
// Drops an overlay a script began and never ended, so that a fresh tree starts outside one.
void lang_forget_overlay(void);
void lang_enter_overlay_section(const char *name);
void lang_leave_overlay_section(fill_type *fill, lang_output_section_phdr_list *phdrs);
void lang_leave_overlay(etree_type *lma_expr, int nocrossrefs, fill_type *fill, const char *memspec,
                        lang_output_section_phdr_list *phdrs, const char *lma_memspec);
void lang_add_output(const char *name, int from_script);
void lang_add_output_format(const char *format, const char *big, const char *little,
                            int from_script);
void lang_add_entry(const char *name, xof_boolean cmdline);
void lang_default_entry(const char *name);
void lang_add_map(const char *name);
void lang_float(xof_boolean maybe);
void lang_startup(const char *name);
void lang_add_nocrossref(lang_nocrossref *l);
void lang_add_unique(const char *name);
// -u and EXTERN: the name joins the chain behind entry_symbol, and the link hash
// table at once when the output is already open.
void knlang_add_undef(const char *name);
void insert_undefined(const char *name);
// Define a new or undefined symbol at the start or the end of an output section
// (0 when the output has no such section).
void lang_abs_symbol_at_beginning_of(const char *secname, const char *name);
void lang_abs_symbol_at_end_of(const char *secname, const char *name);

// ---- Walkers

void lang_for_each_statement(void (*func)(lang_statement_union *));
void lang_for_each_statement_worker(void (*func)(lang_statement_union *), lang_statement_union *s);
// As lang_for_each_statement, without the contents of output section
// statements that their constraint dropped.
void lang_for_each_kept_statement(void (*func)(lang_statement_union *));
void lang_for_each_input_file(void (*func)(lang_input_statement_type *));
void lang_for_each_file(void (*func)(lang_input_statement_type *));

// ---- Output-section statements by name

lang_output_section_statement_type *
lang_output_section_statement_lookup(const char *name, int constraint, xof_boolean create);
lang_output_section_statement_type *
next_matching_output_section_statement(lang_output_section_statement_type *os, int constraint);

// ---- Memory regions

lang_memory_region_type *lang_memory_region_lookup(const char *name, xof_boolean create);
void lang_get_regions(lang_memory_region_type **region, lang_memory_region_type **lma_region,
                      const char *memspec, const char *lma_memspec, xof_boolean have_lma,
                      xof_boolean have_vma);

// The smallest p with 2^p >= value, up to 63; -1 above 2^63 (a negative number).
int topower(xof_vma value);

#endif
