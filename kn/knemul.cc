// The table of emulations, the choice of one at start-up, the dispatchers that
// forward every hook to it, and the hooks the emulations share.
#include "kn/knemul.h"

#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlang-layout2.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "xof/xof-queries.h"
#include "xoflink.h"

// The order is the one in which names are listed. Each loop over the table stops at the null
// entry, so that must stay last.
const kn_emulation_xfer_struct *const kn_emulations[] = {
    &kn_elf_x86_64_emulation,
    &kn_elf_i386_emulation,
    &kn_i386linux_emulation,
    &kn_elf_l1om_emulation,
    nullptr,
};

// Null until knemul_choose_mode finds a match. The dispatchers below read through it without a
// test, so none of them may run earlier.
const kn_emulation_xfer_struct *kn_emulation = nullptr;

// The hooks called without a null test are required ones: a record has to fill them, if only with
// one of the defaults at the end.
void knemul_before_parse() { kn_emulation->before_parse(); }
void knemul_syslib(const char *name) { kn_emulation->syslib(name); }
void knemul_hll(const char *name) { kn_emulation->hll(name); }
void knemul_after_parse() { kn_emulation->after_parse(); }
void knemul_after_open() { kn_emulation->after_open(); }
void knemul_after_allocation() { kn_emulation->after_allocation(); }
void knemul_set_output_arch() { kn_emulation->set_output_arch(); }

const char *knemul_choose_target(int argc, char **argv) {
  return kn_emulation->choose_target(argc, argv);
}

void knemul_before_allocation() { kn_emulation->before_allocation(); }
const char *knemul_get_script(int *isfile) { return kn_emulation->get_script(isfile); }
void knemul_finish() { kn_emulation->finish(); }

// From here on most hooks are optional, and the dispatcher supplies the answer when the slot is
// null; here it does nothing.
void knemul_create_output_section_statements() {
  if (kn_emulation->create_output_section_statements != nullptr)
    kn_emulation->create_output_section_statements();
}

// Without a hook the answer is false, the same as from a hook that opened nothing.
xof_boolean knemul_open_dynamic_archive(const char *arch, search_dirs_type *search,
                                        lang_input_statement_type *entry) {
  if (kn_emulation->open_dynamic_archive != nullptr)
    return kn_emulation->open_dynamic_archive(arch, search, entry);
  return false;
}

// A null result covers both a missing hook and a hook that returns null, so the caller cannot tell
// them apart.
lang_output_section_statement_type *knemul_place_orphan(asection *section, const char *name,
                                                        int constraint) {
  if (kn_emulation->place_orphan != nullptr)
    return kn_emulation->place_orphan(section, name, constraint);
  return nullptr;
}

void knemul_set_symbols() {
  if (kn_emulation->set_symbols != nullptr)
    kn_emulation->set_symbols();
}

xof_boolean knemul_parse_args(int argc, char **argv) {
  if (kn_emulation->parse_args != nullptr)
    return kn_emulation->parse_args(argc, argv);
  return false;
}

void knemul_add_options(int ns, char **shortopts, int nl, ostra::option **longopts, int nrl,
                        ostra::option **really_longopts) {
  if (kn_emulation->add_options != nullptr)
    kn_emulation->add_options(ns, shortopts, nl, longopts, nrl, really_longopts);
}

// False also stands for a missing hook, so an option code is not taken as handled unless a hook
// says so.
xof_boolean knemul_handle_option(int optc) {
  if (kn_emulation->handle_option != nullptr)
    return kn_emulation->handle_option(optc);
  return false;
}

xof_boolean knemul_unrecognized_file(lang_input_statement_type *entry) {
  if (kn_emulation->unrecognized_file != nullptr)
    return kn_emulation->unrecognized_file(entry);
  return false;
}

xof_boolean knemul_recognized_file(lang_input_statement_type *entry) {
  if (kn_emulation->recognized_file != nullptr)
    return kn_emulation->recognized_file(entry);
  return false;
}

int knemul_find_potential_libraries(const char *name, lang_input_statement_type *entry) {
  if (kn_emulation->find_potential_libraries != nullptr)
    return kn_emulation->find_potential_libraries(name, entry);
  return 0;
}

// Without a hook the entry itself comes back, not null, so the caller can go on with the result
// either way.
xof_elf_version_expr *knemul_new_vers_pattern(xof_elf_version_expr *entry) {
  if (kn_emulation->new_vers_pattern != nullptr)
    return kn_emulation->new_vers_pattern(entry);
  return entry;
}

// Names must match exactly, after one leading "mkn" is dropped: "mknelf_i386" and "elf_i386"
// choose the same record. With no match, kn_emulation stays unset and the closing %F makes the
// error fatal.
void knemul_choose_mode(const char *target) {
  if (std::strncmp(target, "mkn", 3) == 0)
    target += 3;
  for (const kn_emulation_xfer_struct *const *eptr = kn_emulations; *eptr != nullptr; eptr++)
    if (std::strcmp(target, (*eptr)->emulation_name) == 0) {
      kn_emulation = *eptr;
      return;
    }
  einfo("%P: unrecognised emulation mode: %s\n", target);
  einfo("Supported emulations: ");
  // The names are printed without a newline; the fatal message that follows ends the line.
  knemul_list_emulations(stderr);
  einfo("%F\n");
}

void knemul_list_emulations(FILE *f) {
  bool first = true;
  for (const kn_emulation_xfer_struct *const *eptr = kn_emulations; *eptr != nullptr; eptr++) {
    // The separator goes before every name but the first, which leaves no trailing space.
    std::fprintf(f, "%s%s", first ? "" : " ", (*eptr)->emulation_name);
    first = false;
  }
}

// Reads the whole table and not the chosen record, so it works before an emulation has been
// chosen.
void knemul_list_emulation_options(FILE *f) {
  bool options_found = false;
  for (const kn_emulation_xfer_struct *const *eptr = kn_emulations; *eptr != nullptr; eptr++) {
    if ((*eptr)->list_options == nullptr)
      continue;
    std::fprintf(f, "%s: \n", (*eptr)->emulation_name);
    (*eptr)->list_options(f);
    options_found = true;
  }
  if (!options_found)
    std::fprintf(f, "  no emulation specific options.\n");
}

// The environment variable wins over the record's own target. The arguments are unused and are
// there to fit the choose_target slot.
const char *knemul_default_target(int, char **) {
  const char *from_outside = std::getenv("MOXTARGET");
  if (from_outside != nullptr)
    return from_outside;
  return kn_emulation->target_name;
}

void syslib_default(const char *) { info_msg("%S SYSLIB ignored\n"); }

void hll_default(const char *) { info_msg("%S HLL ignored\n"); }

// Makes the entry symbol an undefined reference, so that an archive member defining it can be
// pulled in. A name from the script counts only when linking an executable; one from the command
// line counts for any output unless it is a number.
void after_parse_default() {
  if (entry_symbol.name == nullptr)
    return;
  bool is_vma = false;
  if (entry_from_cmdline) {
    const char *end;
    xof_scan_vma(entry_symbol.name, &end, 0);
    // The name is an address only if the scan consumed all of it: "0x1000" is one, while "start"
    // stops at its first letter and remains a symbol.
    is_vma = *end == '\0';
  }
  if (link_info.executable && !entry_from_cmdline)
    knlang_add_undef(entry_symbol.name);
  else if (entry_from_cmdline && !is_vma)
    knlang_add_undef(entry_symbol.name);
}

// The after_open slot is called without a null test, so an emulation with nothing to do there
// needs an empty function.
void after_open_default() {}

void after_allocation_default() { lang_relax_sections(false); }

// Needs the output file to be open already, since the architecture is set through its target
// vector.
void set_output_arch_default() {
  xof *output = link_info.output_xof;
  output->xvec->_xof_set_arch_mach(output, knfile_output_architecture, knfile_output_machine);
  xof_emul_set_maxpagesize(output_target, config.maxpagesize);
  xof_emul_set_commonpagesize(output_target, config.commonpagesize);
}

// A relocatable link keeps its excluded output sections, and finish_default tests the same
// condition; change both together.
void before_allocation_default() {
  if (!link_info.relocatable)
    strip_excluded_output_sections();
}

void finish_default() {
  // Deals with symbols left in sections that before_allocation_default stripped; under -r nothing
  // was stripped.
  if (!link_info.relocatable)
    _xof_fix_excluded_sec_syms(link_info.output_xof, &link_info);
}
