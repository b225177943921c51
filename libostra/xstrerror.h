#ifndef LIBOSTRA_XSTRERROR_H
#define LIBOSTRA_XSTRERROR_H

// The host's text for an errno value, or "undocumented error #N" when it has none.
char *xstrerror(int errnum);

#endif
