// Finishing the shape of the output after mapping: INSERT commands move the
// sections of an augmenting script into the default script, and orphan
// sections get output sections of their own at places their flags suggest.
#ifndef KN_KNLANG_INSERT_H
#define KN_KNLANG_INSERT_H

#include "kn/knlang.h"

// Where the orphans of one class go; the links are kept up to date as orphans
// arrive, so that the next orphan of the class follows the last one.
struct orphan_save {
  const char *name; // the output section to place after, or none
  flagword flags;   // the section flags the class stands for
  lang_output_section_statement_type *os;
  asection **section;             // link after which the next output section goes
  lang_statement_union **stmt;    // statement link after which the next statements go
  lang_statement_union **os_tail; // output-section list link after which the next goes
};

// Whether an output section suits an input section beyond their flags.
typedef xof_boolean (*lang_match_sec_type_func)(xof *output, const asection *osec, xof *input,
                                                const asection *isec);

// The last output-section statement after which an orphan like SEC may go, or
// none; an exact match is also stored in *EXACT when EXACT is given.
lang_output_section_statement_type *
lang_output_section_find_by_flags(const asection *sec, lang_output_section_statement_type **exact,
                                  lang_match_sec_type_func match_type);
// The statement link after which statements following AFTER should go.
lang_statement_union **insert_os_after(lang_output_section_statement_type *after);
// Makes the output-section statement for an orphan, after AFTER when given.
lang_output_section_statement_type *lang_insert_orphan(asection *s, const char *secname,
                                                       int constraint,
                                                       lang_output_section_statement_type *after,
                                                       orphan_save *place, etree_type *address,
                                                       lang_statement_list_type *add_child);

// Ends the statements of the orphans placed so far: an end symbol that
// counts from its section is made after the last input joining it.
void lang_end_orphan_statements(void);

// The INSERT commands of the statement tree, carried out once after mapping.
void process_insert_statements(void);

#endif
