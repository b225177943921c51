// Layout phases that the driver calls but that are not built yet: constructor
// sets and INSERT. Their stand-ins in knlang-pending.cc end the run loudly;
// each declaration moves to its module's header when the module lands.
#ifndef KN_KNLANG_PENDING_H
#define KN_KNLANG_PENDING_H

#include "kn/knlang-layout2.h"

void knctor_build_sets(void);
void process_insert_statements(void);

#endif
