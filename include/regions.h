// Regions: fixed-size blocks cut in turn from large anonymous mappings the kernel may back with
// huge pages. Records read in no useful order (pool chunks, object records) live there so that
// reading them seldom misses the TLB. Blocks are never unmapped; their users keep freed blocks
// for reuse themselves.
#ifndef KN_REGIONS_H
#define KN_REGIONS_H

#include <cstddef>

// Under the address sanitizer such records are plain heap blocks instead, so that a use after
// release is reported.
#if defined(__SANITIZE_ADDRESS__)
#define OSTRA_HEAP_RECORDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRA_HEAP_RECORDS 1
#endif
#endif

struct region_supply {
  size_t region_size; // bytes mapped at a time
  char *next = nullptr;
  char *end = nullptr;
};

// SIZE bytes from SUPPLY's current region, or from a new one when it has too little room left;
// null when no region could be mapped.
void *region_take(region_supply *supply, size_t size);

// Blocks this big are mostly the bucket arrays of big hash tables, read at random: the huge
// pages that fit inside BLOCK (SIZE bytes) are advised as such when it is at least this big.
inline constexpr size_t REGION_HUGE_BLOCK = size_t(4) << 20;
// Only advice: the contents stay as they are.
void region_advise_huge_pages(void *block, size_t size);

#endif
