// Stand-ins for what the option parser and the emulations call in modules that
// are not built yet. Loud ones end the run with "... is not built yet". Two
// sit on the path that every run takes before the layout driver and give the
// answer the real operation gives with nothing to work on: the output
// architecture set before parsing, and the input files named on the command
// line (counted, so that the run goes on to the loud layout driver).
#include "kn/lexsup-placeholders.h"

#include <cstdlib>

#include "xof/libaout.h"

// ---- Layout

lang_input_statement_type *lang_add_input_file(const char *, lang_input_file_enum_type,
                                               const char *) {
  lang_has_input_file = true;
  return nullptr;
}

void lang_add_target(const char *) { kn_not_built("input targets (lang_add_target)"); }
void lang_add_output(const char *, int) { kn_not_built("the output file name (lang_add_output)"); }
void lang_add_output_format(const char *, const char *, const char *, int) {
  kn_not_built("the output target (lang_add_output_format)");
}
void lang_enter_group() { kn_not_built("archive groups (lang_enter_group)"); }
void lang_leave_group() { kn_not_built("archive groups (lang_leave_group)"); }
void lang_add_entry(const char *, xof_boolean) {
  kn_not_built("the entry symbol (lang_add_entry)");
}
void knlang_add_undef(const char *) {
  kn_not_built("undefined symbols from the command line (knlang_add_undef)");
}
void lang_add_unique(const char *) { kn_not_built("unique sections (lang_add_unique)"); }
void lang_section_start(const char *, etree_type *, const segment_type *) {
  kn_not_built("section addresses (lang_section_start)");
}
void lang_append_dynamic_list_cpp_new() {
  kn_not_built("dynamic lists (lang_append_dynamic_list_cpp_new)");
}
void lang_append_dynamic_list_cpp_typeinfo() {
  kn_not_built("dynamic lists (lang_append_dynamic_list_cpp_typeinfo)");
}
void add_excluded_libs(const char *) { kn_not_built("excluded libraries (add_excluded_libs)"); }
void strip_excluded_output_sections() { kn_not_built("strip_excluded_output_sections"); }
void lang_relax_sections(xof_boolean) { kn_not_built("section relaxation (lang_relax_sections)"); }

const char *output_target = nullptr;
xof_sym_chain entry_symbol = {nullptr, nullptr};
xof_boolean entry_from_cmdline = false;
sort_type sort_section = none;

// ---- Expressions

etree_type *exp_intop(xof_vma) { kn_not_built("script expressions (exp_intop)"); }

// ---- File search

void knfile_add_library_path(const char *, xof_boolean) {
  kn_not_built("library directories (knfile_add_library_path)");
}

xof_architecture knfile_output_architecture = xof_arch_unknown;
unsigned long knfile_output_machine = 0;
FILE *previous_script_handle = nullptr;

// Pass-through: every emulation calls it before parsing; the name is checked
// against the architecture list once the file search is built.
void knfile_set_output_arch(const char *, xof_architecture defarch) {
  knfile_output_architecture = defarch;
}

// ---- Object-file library

xof_boolean xof_i386linux_size_dynamic_sections(xof *, xof_link_info *) {
  kn_not_built("the a.out dynamic sections (xof_i386linux_size_dynamic_sections)");
}
