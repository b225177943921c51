// Layout phases that the driver calls but that are not built yet: INSERT.
// Its stand-in in knlang-pending.cc ends the run loudly; the declaration
// moves to its module's header when the module lands.
#ifndef KN_KNLANG_PENDING_H
#define KN_KNLANG_PENDING_H

#include "kn/knlang-layout2.h"

void process_insert_statements(void);

#endif
