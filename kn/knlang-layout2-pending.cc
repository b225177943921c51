// Stand-ins for the operations of the output-section module (knlang-output.cc)
// and the input-file module (knlang-input.cc) that the mapping walk calls.
// They are weak so that the real ones replace them as those modules land;
// delete this file then.
#include "kn/knlang-layout2.h"
#include "kn/placeholders.h"

[[gnu::weak]] void init_os(lang_output_section_statement_type *, flagword) {
  kn_not_built("output sections (init_os)");
}
[[gnu::weak]] void exp_init_os(etree_type *) { kn_not_built("output sections (exp_init_os)"); }
[[gnu::weak]] void lang_add_section(lang_statement_list_type *, asection *,
                                    lang_output_section_statement_type *) {
  kn_not_built("output sections (lang_add_section)");
}
[[gnu::weak]] lang_input_statement_type *lookup_name(const char *) {
  kn_not_built("input files (lookup_name)");
}
