// What scripts say about memory regions and program headers: region
// attributes, REGION_ALIAS and the PHDRS entries.
#ifndef KN_KNLANG_REGION_H
#define KN_KNLANG_REGION_H

#include "kn/knlang.h"

// The PHDRS entries in script order.
extern lang_phdr *lang_phdr_list;

void lang_memory_region_alias(const char *alias, const char *region_name);
void lang_set_flags(lang_memory_region_type *region, const char *flags, int invert);
void lang_new_phdr(const char *name, etree_type *type, xof_boolean filehdr, xof_boolean phdrs,
                   etree_type *at, etree_type *flags);

#endif
