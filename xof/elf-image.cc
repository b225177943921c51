// The mapped image of an ELF input: the span of its file that holds its relocations, string
// tables and symbol table, which records kept for the whole link take in place and symbols
// are converted from.
#include <algorithm>
#include <cstdint>

#include "elf/common.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"

namespace {

// Maps, once, the span of ABFD's file from the first to the last byte of its relocation
// sections, string tables and symbol table.
void map_span(xof *abfd) {
  if (xof_image_made(abfd))
    return;
  xof_size_type lo = UINT64_MAX, hi = 0;
  bool fits = true;
  // Relocations are taken in place only where they are aligned in memory as they are kept: a
  // member of an archive placed off eight bytes has its relocations copied, and its span
  // holds only its string and symbol tables.
  bool relocs = abfd->my_archive == nullptr || abfd->origin % 8 == 0;
  Elf_Internal_Shdr **headers = elf_elfsections(abfd);
  for (unsigned int i = 1; headers != nullptr && i < elf_numsections(abfd); i++) {
    const Elf_Internal_Shdr *h = headers[i];
    if (h == nullptr || h->sh_size == 0 ||
        (h->sh_type != SHT_STRTAB && h->sh_type != SHT_SYMTAB &&
         (!relocs || (h->sh_type != SHT_RELA && h->sh_type != SHT_REL))))
      continue;
    xof_size_type end = h->sh_offset + h->sh_size;
    fits &= end >= h->sh_size && end <= static_cast<xof_size_type>(INT64_MAX);
    lo = std::min<xof_size_type>(lo, h->sh_offset);
    hi = std::max(hi, end);
  }
  bool spans = fits && lo < hi;
  xof_make_image(abfd, spans ? static_cast<file_ptr>(lo) : 0, spans ? hi - lo : 0);
}

} // namespace

xof_byte *_xof_elf_image(xof *abfd, file_ptr offset, xof_size_type size) {
  map_span(abfd);
  return xof_image(abfd, offset, size);
}
