#ifndef LIBOSTRA_UNLINK_IF_ORDINARY_H
#define LIBOSTRA_UNLINK_IF_ORDINARY_H

// Deletes NAME only when it is a regular file or a symbolic link, so that an
// output named after a device or a pipe is never removed. Returns unlink's
// result, or 1 when the file is missing or of another kind.
int unlink_if_ordinary(const char *name);

#endif
