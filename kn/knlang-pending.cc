// Stand-ins for the layout phases that are not built yet. Each ends the run
// with "... is not built yet" when it has work to do; INSERT, which most
// links do not use, only when the tree holds an INSERT command. opb_shift and
// init_opb are real: the output is opened through them before any of these
// phases runs; they move to the sizing module when it lands.
#include "kn/knlang-pending.h"

#include "kn/knfile.h"
#include "kn/knmisc.h"
#include "kn/placeholders.h"

int opb_shift = 0;
xof_boolean stripped_excluded_sections = false;

void init_opb(void) {
  unsigned int x = xof_arch_mach_octets_per_byte(knfile_output_architecture, knfile_output_machine);
  opb_shift = 0;
  if (x > 1)
    while ((x & 1) == 0) {
      x >>= 1;
      ++opb_shift;
    }
  if (x != 1)
    info_assert("knlang", __LINE__);
}

void knctor_build_sets(void) { kn_not_built("constructor sets (knctor_build_sets)"); }

void process_insert_statements(void) {
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next)
    if (s->header.type == lang_insert_statement_enum)
      kn_not_built("INSERT (process_insert_statements)");
}

void lang_record_phdrs(void) { kn_not_built("program headers (lang_record_phdrs)"); }
void lang_find_relro_sections(void) { kn_not_built("RELRO (lang_find_relro_sections)"); }
void lang_size_sections(xof_boolean *, xof_boolean) {
  kn_not_built("section sizing (lang_size_sections)");
}
void lang_do_assignments(void) { kn_not_built("assignments (lang_do_assignments)"); }
int sort_sections_by_lma(const void *, const void *) {
  kn_not_built("sorting sections by load address (sort_sections_by_lma)");
}
