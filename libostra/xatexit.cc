/*
 * Stores exit handlers in a linked list of fixed-size blocks, newest block first, and installs
 * xatexit_cleanup as xexit's hook if none is set.
 */
#include "libostra/xatexit.h"

#include <cstdlib>

#include "libostra/xexit.h"

namespace {

constexpr int XATEXIT_BLOCK_SIZE = 32;

struct xatexit_block {
  xatexit_block *next;
  int ind;
  void (*fns[XATEXIT_BLOCK_SIZE])(void);
};

// Static and zero-initialised, so the first 32 registrations need no allocation.
xatexit_block xatexit_first;
xatexit_block *xatexit_head = &xatexit_first;

} // namespace

int xatexit(void (*fn)(void)) {
  if (_xexit_cleanup == nullptr)
    _xexit_cleanup = xatexit_cleanup;
  xatexit_block *p = xatexit_head;
  if (p->ind >= XATEXIT_BLOCK_SIZE) {
    // Plain malloc: xmalloc could fail into xexit while handlers are being registered.
    auto *block = static_cast<xatexit_block *>(malloc(sizeof(xatexit_block)));
    if (block == nullptr)
      return -1;
    block->ind = 0;
    block->next = p;
    xatexit_head = p = block;
  }
  p->fns[p->ind++] = fn;
  return 0;
}

void xatexit_cleanup(void) {
  // Newer blocks come first and each is read backwards, giving the reverse of registration order.
  for (xatexit_block *p = xatexit_head; p != nullptr; p = p->next)
    for (int n = p->ind; n-- > 0;)
      p->fns[n]();
}
