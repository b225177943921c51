/*
 * Runs the cleanup hook, if one is set, before calling exit.
 */
#include "libostra/xexit.h"

#include <cstdlib>

void (*_xexit_cleanup)(void) = nullptr;

void xexit(int status) {
  if (_xexit_cleanup != nullptr)
    _xexit_cleanup();
  exit(status);
}
