// Stand-ins for the layout phases that are not built yet. Each ends the run
// with "... is not built yet"; INSERT, which most links do not use, only when
// the tree holds an INSERT command.
#include "kn/knlang-pending.h"

#include "kn/placeholders.h"

void knctor_build_sets(void) { kn_not_built("constructor sets (knctor_build_sets)"); }

void process_insert_statements(void) {
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next)
    if (s->header.type == lang_insert_statement_enum)
      kn_not_built("INSERT (process_insert_statements)");
}
