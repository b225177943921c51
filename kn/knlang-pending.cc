// Stand-in for INSERT, which is not built yet: it ends the run with "... is
// not built yet", and only when the tree holds an INSERT command.
#include "kn/knlang-pending.h"

#include "kn/placeholders.h"

void process_insert_statements(void) {
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next)
    if (s->header.type == lang_insert_statement_enum)
      kn_not_built("INSERT (process_insert_statements)");
}
