#ifndef LIBOSTRA_FILENAME_CMP_H
#define LIBOSTRA_FILENAME_CMP_H

// Compares file names without regard to case, '/' and '\' counting as the same
// separator; the result orders the names as strcmp does.
int filename_cmp(const char *a, const char *b);

#endif
