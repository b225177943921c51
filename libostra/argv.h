#ifndef LIBOSTRA_ARGV_H
#define LIBOSTRA_ARGV_H

#include <cstdio>

// Argument vectors: null-terminated arrays of separately allocated texts that
// the vector owns.

// The words of INPUT, split with shell-like quoting; null for a null input or
// when memory runs out.
char **buildargv(const char *input);
// A copy of the vector and of every text; null for null or exhausted memory.
char **dupargv(char *const *argv);
void freeargv(char **argv);
// Each text on its own line, quoting blanks, quotes and backslashes; 0 or 1.
int writeargv(char *const *argv, FILE *f);
// Replaces every "@FILE" argument in place by the words of FILE, recursively.
void expandargv(int *argcp, char ***argvp);

#endif
