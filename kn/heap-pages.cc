// The heap on huge pages. Much of a big link's memory comes from malloc, whose
// heap grows through brk in small pages: each 4 KiB page faults on its own, and
// records read in no useful order miss the TLB. This program's malloc is the C
// library's with one addition: the heap is grown in big steps, and each growth
// is advised for huge pages before most of it is first written, as the C
// library does itself when its huge-page tunable is on. Blocks big enough to
// get a mapping of their own are advised too. The advice is only advice: where
// the kernel declines it, small pages work as before.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
}

namespace {

constexpr uintptr_t huge_page = uintptr_t(2) << 20;
// Each growth of the heap goes this far beyond the request that caused it, so
// that all but its first page is still untouched when it is advised.
constexpr int top_pad = 64 << 20;
// Blocks from this size on are mapped on their own by the C library.
constexpr size_t own_mapping = huge_page;

uintptr_t advised_end; // the heap below this address needs no more advice

uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

void advise(uintptr_t start, uintptr_t end) {
  start = (start + huge_page - 1) & ~(huge_page - 1);
  end &= ~(huge_page - 1);
  if (end > start)
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

void note_heap_growth() {
  uintptr_t top = addr(sbrk(0));
  if (top == UINTPTR_MAX)
    return;
  if (advised_end == 0) {
    // The heap as it stands at the first allocation stays as it is.
    mallopt(M_TOP_PAD, top_pad);
    advised_end = top;
  } else if (top < advised_end) {
    // The heap shrank: what grows back is a new stretch to advise.
    advised_end = top;
  } else if (top > advised_end) {
    advise(advised_end, top);
    advised_end = top;
  }
}

void *advised(void *block, size_t size) {
  note_heap_growth();
  if (block != nullptr && size >= own_mapping)
    advise(addr(block), addr(block) + size);
  return block;
}

} // namespace

extern "C" void *malloc(size_t size) { return advised(__libc_malloc(size), size); }

extern "C" void *calloc(size_t count, size_t size) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total))
    total = 0;
  return advised(__libc_calloc(count, size), total);
}

extern "C" void *realloc(void *block, size_t size) {
  return advised(__libc_realloc(block, size), size);
}
