#include "regions.h"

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
