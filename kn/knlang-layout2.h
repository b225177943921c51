// The layout phases after the inputs are loaded: section patterns and the
// mapping of input sections to output sections, commons and garbage-collection
// roots, sizing and assignments, memory-region checks and program headers, the
// data segment and RELRO, and the link map.
#ifndef KN_KNLANG_LAYOUT2_H
#define KN_KNLANG_LAYOUT2_H

#include <vector>

#include "kn/knlang.h"

// ---- Wildcard matching and section mapping (knlang-wild.cc)

struct lang_section_bst {
  asection *section;
  lang_section_bst *left;
  lang_section_bst *right;
};

extern lang_output_section_statement_type *default_common_section;

// 0 when the name matches the pattern.
int name_match(const char *pattern, const char *name);
xof_boolean wildcardp(const char *pattern);
// Chooses the statement's matcher; walk_wild does it when none is chosen yet.
void analyze_walk_wild_section_handler(lang_wild_statement_type *ptr);
void walk_wild(lang_wild_statement_type *s, callback_t callback, void *data);
// Between these calls (they nest) walk_wild looks sections up by name, kept
// per file until the file's section count changes: no input section may be
// renamed meanwhile.
void lang_section_index_begin();
void lang_section_index_end();
// The sections of ABFD as the index last listed them, or null: a guess at what
// the file's list holds, to fetch ahead by while the list is followed.
const std::vector<asection *> *lang_section_index_listing(const xof *abfd);
// The matchers, visible so that tests can compare them with the general one.
void walk_wild_section_general(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                               callback_t callback, void *data);
void walk_wild_section_specs1_wild0(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data);
void walk_wild_section_specs1_wild1(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data);
void walk_wild_section_specs2_wild1(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data);
void walk_wild_section_specs3_wild2(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data);
void walk_wild_section_specs4_wild2(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data);

void update_wild_statements(lang_statement_union *s);
int compare_section(sort_type sort, asection *asec, asection *bsec);
xof_boolean unique_section_p(const asection *sec, const lang_output_section_statement_type *os);
void map_input_to_output_sections(lang_statement_union *s, const char *target,
                                  lang_output_section_statement_type *os);
void check_input_sections(lang_statement_union *s, lang_output_section_statement_type *os);

// ---- Common symbols and garbage-collection roots (knlang-common.cc)

xof_boolean lang_one_common(xof_link_hash_entry *h, void *info);
// The allocation passes by alignment.
void lang_common(void);
void lang_gc_sections_1(lang_statement_union *s);
// KEEP marks, the -r adjustment and --gc-sections.
void lang_gc_sections(void);

// ---- Sizing, relaxation and assignments (knlang-size.cc)

extern int opb_shift;
extern xof_boolean stripped_excluded_sections;

inline xof_vma TO_ADDR(xof_vma n) { return n >> opb_shift; }
inline xof_vma TO_SIZE(xof_vma n) { return n << opb_shift; }

void init_opb(void);
void one_lang_size_sections_pass(xof_boolean *relax, xof_boolean check_regions);
void lang_size_sections(xof_boolean *relax, xof_boolean check_regions);
void lang_relax_sections(xof_boolean need_layout);
void lang_do_assignments(void);
void lang_reset_memory_regions(void);
void strip_excluded_output_sections(void);
int sort_sections_by_lma(const void *arg1, const void *arg2);
xof_vma lang_size_sections_1(lang_statement_union **prev, lang_output_section_statement_type *os,
                             fill_type *fill, xof_vma dot, xof_boolean *relax,
                             xof_boolean check_regions);

// ---- Memory regions and program headers (knlang-phdrs.cc)

// The region for a section without an address or region of its own.
lang_memory_region_type *lang_memory_default(asection *section);
void os_region_check(lang_output_section_statement_type *os, lang_memory_region_type *region,
                     etree_type *tree, xof_vma base);
// The end-of-link report of every region that overflowed.
void lang_report_region_overflows(void);
void lang_record_phdrs(void);
xof_boolean knlang_override_segment_assignment(xof_link_info *info, xof *abfd, asection *current,
                                               asection *previous, xof_boolean new_segment);

// ---- Data segment and RELRO (knlang-relro.cc)

// Records the DATA_SEGMENT_ALIGN / RELRO_END statement after it was evaluated.
void lang_record_relro_marker(lang_statement_union *s);
void lang_find_relro_sections_1(lang_statement_union *s, xof_boolean *has_relro_section);
void lang_find_relro_sections(void);

// ---- Link map (knlang-map.cc)

// The symbols defined in a section, filed just before the map is printed.
struct map_symbol_def {
  xof_link_hash_entry *entry;
  map_symbol_def *next;
};

struct fat_user_section_struct {
  map_symbol_def *map_symbol_def_head;
  map_symbol_def **map_symbol_def_tail;
  unsigned long map_symbol_def_count;
};

// The location counter while the map is printed.
extern xof_vma print_dot;

void lang_map(void);
void init_map_userdata(xof *abfd, asection *sec, void *data);
int hash_entry_addr_cmp(const void *a, const void *b);
void print_one_symbol(xof_link_hash_entry *h, asection *sec);
// A debugging aid: the first n statements (all for n < 0) on standard error.
void dprint_statement(lang_statement_union *s, int n);
void print_statement(lang_statement_union *s, lang_output_section_statement_type *os);
void print_input_section(asection *i, xof_boolean is_discarded);
xof_boolean scan_for_self_assignment(const char *dst, etree_type *rhs);

// ---- Provided by the output-section and input-file modules

void init_os(lang_output_section_statement_type *s, flagword flags);
void exp_init_os(etree_type *exp);
void lang_add_section(lang_statement_list_type *ptr, asection *section,
                      lang_output_section_statement_type *output);
lang_input_statement_type *lookup_name(const char *name);

#endif
