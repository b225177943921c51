// The bodies of the ELF emulation's hooks, shared by the three instances of
// the template: the instances differ only in data, so the hooks take what
// they need of it as arguments.
#ifndef KN_EMULTEMPL_ELF32_H
#define KN_EMULTEMPL_ELF32_H

#include "kn/knfile.h"
#include "kn/knlang.h"
#include "xoflink.h"

xof_boolean elf_load_symbols(lang_input_statement_type *entry);
xof_boolean elf_open_dynamic_archive(const char *arch, search_dirs_type *search,
                                     lang_input_statement_type *entry);
void elf_after_open();
// AUDIT and DEPAUDIT are the instance's audit lists; DEPAUDIT grows by the
// DT_AUDIT texts of the inputs.
void elf_before_allocation(char **audit, char **depaudit);
void elf_after_allocation();

// The descriptor size of a --build-id style; 0 for a style not recognised.
xof_size_type elf_build_id_size(const char *style);

// The re-planning of segments after relaxation, apart from the output so that
// its rounds can be driven directly.
struct elf_segment_planner {
  // Relaxes once; false when there are no segments to plan (not ELF, -r).
  bool (*relax)(void *data, xof_boolean need_layout);
  // The program-header size as it stands.
  xof_size_type (*header_size)(void *data);
  // Re-plans the segments (the size changes with them).
  void (*plan)(void *data);
  void (*set_header_size)(void *data, xof_size_type size);
};
// Relaxes and re-plans until the program-header size settles: the first four
// changes are followed either way, after that only growth, and a shrink puts
// the larger size back. Ten rounds without settling are fatal.
void elf_replan_segments(const elf_segment_planner &planner, void *data, xof_boolean need_layout);

#endif
