#ifndef LIBOSTRA_LBASENAME_H
#define LIBOSTRA_LBASENAME_H

// The last component of a path; '/' and '\' both separate, and a leading drive
// letter with ':' is skipped.
const char *lbasename(const char *name);

#endif
