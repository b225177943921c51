#ifndef KN_LEXSUP_PLACEHOLDERS_H
#define KN_LEXSUP_PLACEHOLDERS_H

// Interfaces that the option parser and the emulations call but that later
// modules build (the layout engine, expressions, the file search, parts of the
// object-file library), in addition to those of kn/placeholders.h. Their
// stand-ins are in kn/lexsup-placeholders.cc. When a module lands, its
// declarations here and its stand-ins there are deleted in favour of the
// module's own header.

#include <cstdio>

#include "kn/placeholders.h"
#include "xof/xof.h"
#include "xoflink.h"

struct lang_input_statement_type;
struct segment_type;
struct etree_type;

// Layout: input statements and builders.
enum lang_input_file_enum_type {
  lang_input_file_is_l_enum = 0,
  lang_input_file_is_symbols_only_enum,
  lang_input_file_is_marker_enum,
  lang_input_file_is_fake_enum,
  lang_input_file_is_search_file_enum,
  lang_input_file_is_file_enum,
};

lang_input_statement_type *
lang_add_input_file(const char *name, lang_input_file_enum_type file_type, const char *target);
void lang_add_target(const char *name);
void lang_add_output(const char *name, int from_script);
void lang_add_output_format(const char *format, const char *big, const char *little,
                            int from_script);
void lang_enter_group();
void lang_leave_group();
void lang_add_entry(const char *name, xof_boolean cmdline);
void knlang_add_undef(const char *name);
void lang_add_unique(const char *name);
void lang_section_start(const char *name, etree_type *address, const segment_type *segment);
void lang_append_dynamic_list_cpp_new();
void lang_append_dynamic_list_cpp_typeinfo();
void add_excluded_libs(const char *list);
void strip_excluded_output_sections();
void lang_relax_sections(xof_boolean need_layout);
// The output target named by OUTPUT_FORMAT or --oformat, null at first.
extern const char *output_target;

// The entry symbol and the undefined-symbol chain behind it.
extern xof_sym_chain entry_symbol;
extern xof_boolean entry_from_cmdline;

// --sort-section.
enum sort_type { none, by_name, by_alignment, by_name_alignment, by_alignment_name };
extern sort_type sort_section;

// Expressions.
etree_type *exp_intop(xof_vma value);

// File search and script files.
void knfile_add_library_path(const char *name, xof_boolean cmdline);
void knfile_set_output_arch(const char *name, xof_architecture defarch);
extern xof_architecture knfile_output_architecture;
extern unsigned long knfile_output_machine;
extern FILE *previous_script_handle;

#endif
