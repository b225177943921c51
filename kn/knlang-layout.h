// The layout driver and the phases that open the link: output-section
// statements and their output sections, the output file and its target, and
// the input files with the loading of their symbols.
#ifndef KN_KNLANG_LAYOUT_H
#define KN_KNLANG_LAYOUT_H

#include "kn/knlang.h"
#include "xof/xof.h"
#include "xoflink.h"

// ---- The layout driver (knlang-driver.cc)

// Runs the layout of the link, from opening the output to the entry address.
void lang_process(void);

// The output section whose address is the entry when no symbol gives one.
extern const char *entry_section;

// Steps of the driver that no other phase has.
void lang_place_orphans(void);
void lang_define_startof_sizeof(void);
// Overlapping load addresses and overflowed memory regions.
void lang_check_section_addresses(void);
// The entry address.
void lang_end(void);

// ---- Output-section statements and output sections (knlang-output.cc)

struct map_symbol_def;

// The map file's record of an output section, hung on its userdata.
struct fat_section_userdata_type {
  map_symbol_def *map_symbol_def_head;
  map_symbol_def **map_symbol_def_tail;
  unsigned long map_symbol_def_count;
};

// The statement of that name with constraint 0, none when there is none.
lang_output_section_statement_type *lang_output_section_find(const char *name);
void init_os(lang_output_section_statement_type *s, flagword flags);
void exp_init_os(etree_type *exp);
void lang_add_section(lang_statement_list_type *ptr, asection *section,
                      lang_output_section_statement_type *output);

// ---- The output file and its target (knlang-outfile.cc)

extern const char *current_target;
extern xof_boolean delete_output_file_on_failure;

const char *lang_get_output_target(void);
// Run over every statement before the inputs are opened; opens the output at
// the output statement.
void knlang_open_output(lang_statement_union *s);
int get_target(const xof_target *target, void *data);
int closest_target_match(const xof_target *target, void *data);
int name_compare(const char *first, const char *second);
// Removes the first occurrence of NEEDLE from HAYSTACK; returns HAYSTACK.
char *strcut(char *haystack, const char *needle);

// A file the link writes (WHAT: "output file", "map file") must not be one of
// its inputs: checked against every input named so far before it is created,
// and against every input as it is opened. A match is fatal.
void knlang_check_not_input(const char *name, const char *what);
void knlang_check_opened_input(const char *path);
// Nor may the map be the output file.
void knlang_check_map_not_output(const char *map_name);

// ---- Input files and symbol loading (knlang-input.cc)

struct excluded_lib {
  char *name;
  excluded_lib *next;
};

extern excluded_lib *excluded_libs;
// True once any input could not be found.
extern xof_boolean missing_file;

lang_input_statement_type *lookup_name(const char *name);
void open_input_xofs(lang_statement_union *s, xof_boolean force);
xof_boolean load_symbols(lang_input_statement_type *entry, lang_statement_list_type *place);
void knlang_add_file(lang_input_statement_type *entry);
// A section of an input joining the link; DATA is its input statement.
void section_already_linked(xof *abfd, asection *sec, void *data);
void add_excluded_libs(const char *list);
// An error handler that prints nothing.
void ignore_xof_errors(const char *fmt, ...);
// The input statement of an archive member pulled into the link.
lang_input_statement_type *new_archive_member_statement(xof *member);

#endif
