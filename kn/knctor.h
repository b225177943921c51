// Constructor and symbol sets: the elements the object-file library reports,
// collected per set symbol and emitted once per link as tables of addresses
// into the statement list that CONSTRUCTORS places.
#ifndef KN_KNCTOR_H
#define KN_KNCTOR_H

#include "xof/xof.h"
#include "xoflink.h"

struct set_element {
  set_element *next;
  // The element's symbol name; null for elements known only by location.
  const char *name;
  asection *section;
  xof_vma value;
};

// One per set symbol.
struct set_info {
  set_info *next;
  xof_link_hash_entry *h;
  xof_reloc_code_real_type reloc;
  size_t count;
  set_element *elements;
};

// Every set, newest first.
extern set_info *sets;

// SORT(CONSTRUCTORS) was written; set elements are ordered by init priority.
extern xof_boolean constructors_sorted;

// Adds an element to the set of H; mixed relocation codes or object formats
// in one set are errors and leave the element out.
void knctor_add_set_entry(xof_link_hash_entry *h, xof_reloc_code_real_type reloc, const char *name,
                          asection *section, xof_vma value);

// Emits every set not defined by an input as a table into constructor_list.
// Runs once per link; later calls do nothing.
void knctor_build_sets(void);

// The init priority encoded in a GLOBAL_.I.<n> / GLOBAL_.D.<n> name, or -1.
int ctor_prio(const char *name);

// qsort order of set_element pointers: higher priority first; equal priorities
// compare equal, so a stable sort keeps their link order.
int ctor_cmp(const void *a, const void *b);

#endif
