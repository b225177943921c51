#ifndef LIBOSTRA_XATEXIT_H
#define LIBOSTRA_XATEXIT_H

// Registers a function for xexit to call; newest registrations run first.
// Returns 0, or -1 when no room could be allocated (nothing registered).
int xatexit(void (*fn)(void));

// Calls every registered function, newest first.
void xatexit_cleanup(void);

#endif
