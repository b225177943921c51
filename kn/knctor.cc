// Constructor and symbol sets.
#include "kn/knctor.h"

xof_boolean constructors_sorted = false;
