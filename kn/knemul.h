/*
 * Puts what differs between target systems behind one record of function pointers.
 * knemul_choose_mode points kn_emulation at the record with the wanted name, and each knemul_
 * dispatcher then passes its arguments to that record's hook. The dispatchers do not test the
 * pointer itself, so the choice has to come before any of them is called. The records are const;
 * the pointer alone changes with the choice. The shared default hooks have the signatures of the
 * required slots, so a record can use them directly.
 */
#ifndef KN_KNEMUL_H
#define KN_KNEMUL_H

#include <cstdio>

#include "getopt.h"
#include "xof/xof.h"

// Only pointers to these types occur below, so declarations are enough and the header need not
// include theirs.
struct lang_input_statement_type;
struct lang_output_section_statement_type;
struct search_dirs_type;
struct xof_elf_version_expr;

// What depends on the target system: default script and target, the hooks
// around parsing, loading and allocation, orphans, library search, options.
// Slots marked optional may be null; their dispatchers give a neutral answer.
struct kn_emulation_xfer_struct {
  // Slots from here to finish have no default value and are called untested; a record that left
  // one out would crash at the dispatcher.
  void (*before_parse)();
  void (*syslib)(const char *name);
  void (*hll)(const char *name);
  void (*after_parse)();
  void (*after_open)();
  void (*after_allocation)();
  void (*set_output_arch)();
  // knemul_default_target has this signature and can fill the slot.
  const char *(*choose_target)(int argc, char **argv);
  void (*before_allocation)();
  const char *(*get_script)(int *isfile);
  // Compared with the requested name once its "mkn" prefix is gone, so it must be stored without
  // that prefix and be unique in the table.
  const char *emulation_name;
  // What knemul_default_target returns when the environment names no target.
  const char *target_name;
  void (*finish)();
  // Optional from here on.
  void (*create_output_section_statements)() = nullptr;
  xof_boolean (*open_dynamic_archive)(const char *arch, search_dirs_type *search,
                                      lang_input_statement_type *entry) = nullptr;
  lang_output_section_statement_type *(*place_orphan)(asection *section, const char *name,
                                                      int constraint) = nullptr;
  void (*set_symbols)() = nullptr;
  xof_boolean (*parse_args)(int argc, char **argv) = nullptr;
  void (*add_options)(int ns, char **shortopts, int nl, ostra::option **longopts, int nrl,
                      ostra::option **really_longopts) = nullptr;
  xof_boolean (*handle_option)(int optc) = nullptr;
  xof_boolean (*unrecognized_file)(lang_input_statement_type *entry) = nullptr;
  // Has no dispatcher: knemul_list_emulation_options calls it on every record that has one, so it
  // must not assume that its own emulation was chosen.
  void (*list_options)(FILE *f) = nullptr;
  xof_boolean (*recognized_file)(lang_input_statement_type *entry) = nullptr;
  int (*find_potential_libraries)(const char *name, lang_input_statement_type *entry) = nullptr;
  // Returns the entry to use, which may be the one passed in; that is also the result when the
  // slot is null.
  xof_elf_version_expr *(*new_vers_pattern)(xof_elf_version_expr *entry) = nullptr;
};

// Each record must also be entered in kn_emulations, or it can be neither chosen nor listed.
extern const kn_emulation_xfer_struct kn_elf_x86_64_emulation;
extern const kn_emulation_xfer_struct kn_elf_i386_emulation;
extern const kn_emulation_xfer_struct kn_i386linux_emulation;
extern const kn_emulation_xfer_struct kn_elf_l1om_emulation;

// The emulations in table order, null-terminated.
extern const kn_emulation_xfer_struct *const kn_emulations[];
// The record chosen at start-up.
extern const kn_emulation_xfer_struct *kn_emulation;

// Dispatchers: each forwards to the chosen record's hook.
void knemul_before_parse();
void knemul_syslib(const char *name);
void knemul_hll(const char *name);
void knemul_after_parse();
void knemul_after_open();
void knemul_after_allocation();
void knemul_set_output_arch();
const char *knemul_choose_target(int argc, char **argv);
void knemul_before_allocation();
const char *knemul_get_script(int *isfile);
void knemul_finish();
// From here to knemul_new_vers_pattern the hooks are optional, and a null slot yields no action,
// false, null, 0 or the entry passed in.
void knemul_create_output_section_statements();
xof_boolean knemul_open_dynamic_archive(const char *arch, search_dirs_type *search,
                                        lang_input_statement_type *entry);
lang_output_section_statement_type *knemul_place_orphan(asection *section, const char *name,
                                                        int constraint);
void knemul_set_symbols();
xof_boolean knemul_parse_args(int argc, char **argv);
void knemul_add_options(int ns, char **shortopts, int nl, ostra::option **longopts, int nrl,
                        ostra::option **really_longopts);
xof_boolean knemul_handle_option(int optc);
xof_boolean knemul_unrecognized_file(lang_input_statement_type *entry);
xof_boolean knemul_recognized_file(lang_input_statement_type *entry);
int knemul_find_potential_libraries(const char *name, lang_input_statement_type *entry);
xof_elf_version_expr *knemul_new_vers_pattern(xof_elf_version_expr *entry);

// Returns only after a match; an unknown name is a fatal error.
void knemul_choose_mode(const char *target);
void knemul_list_emulations(FILE *f);
void knemul_list_emulation_options(FILE *f);
const char *knemul_default_target(int argc, char **argv);

// Hooks the emulations share.
void syslib_default(const char *name);
void hll_default(const char *name);
void after_parse_default();
void after_open_default();
void after_allocation_default();
void set_output_arch_default();
void before_allocation_default();
void finish_default();

#endif
