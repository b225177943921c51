// MRI scripts (-c): most commands only record facts about sections; once the
// script has been read, mri_draw_tree turns them into ordinary output-section
// statements, so the layout engine sees nothing MRI-specific.
#ifndef KN_MRI_H
#define KN_MRI_H

#include "xof/xof.h"

union etree_type;

// Names handed to these operations must live as long as the statements do.
void mri_order(const char *name);
void mri_only_load(const char *name);
void mri_output_section(const char *name, etree_type *vma);
void mri_align(const char *name, etree_type *exp);
void mri_alignmod(const char *name, etree_type *exp);
// ALIAS want, is; with `is` null the section name is the number `isn`.
void mri_alias(const char *want, const char *is, int isn);
void mri_base(etree_type *exp);
void mri_truncate(unsigned int n);
void mri_public(const char *name, etree_type *exp);
void mri_format(const char *name);
void mri_name(const char *name);
void mri_load(const char *name);
// Makes the output-section statements; only the first call does anything.
void mri_draw_tree(void);

#endif
