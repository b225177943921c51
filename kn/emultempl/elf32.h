// The bodies of the ELF emulation's hooks, shared by the three instances of
// the template: the instances differ only in data, so the hooks take what
// they need of it as arguments.
#ifndef KN_EMULTEMPL_ELF32_H
#define KN_EMULTEMPL_ELF32_H

#include "kn/knfile.h"
#include "kn/knlang-insert.h"
#include "kn/knlang.h"
#include "xoflink.h"

xof_boolean elf_load_symbols(lang_input_statement_type *entry);
xof_boolean elf_open_dynamic_archive(const char *arch, search_dirs_type *search,
                                     lang_input_statement_type *entry);
void elf_after_open();
// Adds the libraries that the shared libraries of the link need and that the
// link does not have yet (executables only).
void elf_load_needed_libraries();
// AUDIT and DEPAUDIT are the instance's audit lists; DEPAUDIT grows by the
// DT_AUDIT texts of the inputs.
void elf_before_allocation(char **audit, char **depaudit);
void elf_after_allocation();

// The orphan classes of an instance: where each class's orphans go, found
// when the first orphan arrives and kept up to date as orphans are placed.
constexpr int ELF_ORPHAN_CLASSES = 8;
struct elf_orphan_table {
  orphan_save hold[ELF_ORPHAN_CLASSES];
  bool init_done;
};
elf_orphan_table elf_new_orphan_table();
lang_output_section_statement_type *elf_place_orphan(elf_orphan_table *table, asection *s,
                                                     const char *secname, int constraint);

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
