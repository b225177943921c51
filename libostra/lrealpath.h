#ifndef LIBOSTRA_LREALPATH_H
#define LIBOSTRA_LREALPATH_H

// The canonical absolute path as a new heap string, or a heap copy of NAME when
// it has none; null only when the copy cannot be allocated.
char *lrealpath(const char *name);

#endif
