#ifndef LIBOSTRA_MAKE_RELATIVE_PREFIX_H
#define LIBOSTRA_MAKE_RELATIVE_PREFIX_H

// Where PREFIX lies relative to the running program, when the program no longer
// runs from BIN_PREFIX: a new heap string, or null when no relative prefix applies.
char *make_relative_prefix(const char *progname, const char *bin_prefix, const char *prefix);
// The same without resolving symbolic links in the program's name.
char *make_relative_prefix_ignore_links(const char *progname, const char *bin_prefix,
                                        const char *prefix);

// NAME cut after every run of '/', each component keeping its slashes; a heap
// array of heap strings ending with a null entry, or null when NAME has no
// component or memory runs out. *COUNT receives the number of components.
char **split_directories(const char *name, int *count);
void free_split_directories(char **dirs);

#endif
