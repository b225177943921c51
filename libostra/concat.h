#ifndef LIBOSTRA_CONCAT_H
#define LIBOSTRA_CONCAT_H

#include <cstddef>

// Every routine takes texts up to a null pointer.

// Joins the texts into one new xmalloc block.
char *concat(const char *first, ...);
// As concat, then frees OLD (which may be one of the texts).
char *reconcat(char *old, const char *first, ...);
size_t concat_length(const char *first, ...);
// Copies the texts one after the other into DST and terminates it.
char *concat_copy(char *dst, const char *first, ...);

// The destination of concat_copy2, set by its users.
extern char *libostra_concat_ptr;
char *concat_copy2(const char *first, ...);

#endif
