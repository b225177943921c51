/*
 * Hands out blocks by advancing a pointer through large anonymous mappings, and advises the kernel
 * to use huge pages for big blocks.
 */
#include "regions.h"

#include <cstdint>

#include <sys/mman.h>

void *region_take(region_supply *supply, size_t size) {
  if (static_cast<size_t>(supply->end - supply->next) < size) {
    void *region = mmap(nullptr, supply->region_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
      return nullptr;
    madvise(region, supply->region_size, MADV_HUGEPAGE); // only advice: small pages work too
    supply->next = static_cast<char *>(region);
    supply->end = supply->next + supply->region_size;
  }
  void *block = supply->next;
  supply->next += size;
  return block;
}

void region_advise_huge_pages(void *block, size_t size) {
  constexpr uintptr_t huge_page = uintptr_t(2) << 20;
  if (size < REGION_HUGE_BLOCK)
    return;
  auto addr = reinterpret_cast<uintptr_t>(block);
  // Rounding start up and end down keeps the advice to whole 2 MiB pages inside the block: 3 MiB
  // to 9 MiB becomes 4 MiB to 8 MiB.
  uintptr_t start = (addr + huge_page - 1) & ~(huge_page - 1);
  uintptr_t end = (addr + size) & ~(huge_page - 1);
  if (end > start)
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}
