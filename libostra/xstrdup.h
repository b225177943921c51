#ifndef LIBOSTRA_XSTRDUP_H
#define LIBOSTRA_XSTRDUP_H

// A heap copy of the text, from xmalloc.
char *xstrdup(const char *s);

#endif
