#include "xof/elf-hash.h"

// Names are hashed as unsigned bytes so that non-ASCII names hash the same
// whatever the signedness of char.

std::uint32_t xof_elf_hash(const char *namearg) {
  const unsigned char *name = reinterpret_cast<const unsigned char *>(namearg);
  std::uint32_t h = 0;
  for (unsigned char c; (c = *name) != '\0'; name++) {
    h = (h << 4) + c;
    std::uint32_t g = h & 0xf0000000;
    if (g != 0) {
      h ^= g >> 24;
      // Clearing the top nibble keeps the result within 28 bits.
      h &= ~g;
    }
  }
  return h;
}

std::uint32_t xof_elf_gnu_hash(const char *namearg) {
  const unsigned char *name = reinterpret_cast<const unsigned char *>(namearg);
  std::uint32_t h = 5381;
  for (unsigned char c; (c = *name) != '\0'; name++)
    h = h * 33 + c;
  return h;
}
