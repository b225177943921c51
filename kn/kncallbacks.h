// The linker's answers to the object-file library's link events: the texts of
// link errors and warnings with their cut-offs, the -y trace and the map
// file's archive-member lines.
#ifndef KN_KNCALLBACKS_H
#define KN_KNCALLBACKS_H

#include "xoflink.h"

// Installed in link_info.callbacks by main.
extern const xof_link_callbacks link_callbacks;

// The map file's line for an archive member pulled in because of NAME.
void minfo_archive_member(xof *member, const char *name);

#endif
