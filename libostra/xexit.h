#ifndef LIBOSTRA_XEXIT_H
#define LIBOSTRA_XEXIT_H

// The hook xexit runs before the process ends; xatexit installs it.
extern void (*_xexit_cleanup)(void);

[[noreturn]] void xexit(int status);

#endif
