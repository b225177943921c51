// Layout phases that the driver calls but that are not built yet: program
// headers, constructor sets and INSERT (sizing, assignments and RELRO are
// declared with the phases they belong to). Their stand-ins in
// knlang-pending.cc end the run loudly; each declaration moves to its module's
// header when the module lands.
#ifndef KN_KNLANG_PENDING_H
#define KN_KNLANG_PENDING_H

#include "kn/knlang-layout2.h"

void knctor_build_sets(void);
void process_insert_statements(void);
void lang_record_phdrs(void);

#endif
