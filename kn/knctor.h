// Constructor and symbol sets: the elements the object-file library reports,
// collected per set symbol and emitted once per link as tables of addresses
// into the statement list that CONSTRUCTORS places.
#ifndef KN_KNCTOR_H
#define KN_KNCTOR_H

#include "xof/xof.h"

// SORT(CONSTRUCTORS) was written; set elements are ordered by init priority.
extern xof_boolean constructors_sorted;

#endif
