// Object-level queries that sit above the formats.
#include "xof/xof-queries.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xof/libxof.h"

namespace {

// Whether addresses of the object need 64 bits when printed.
bool prints_64_bits(xof *abfd) { return xof_arch_bits_per_address(abfd) > 32; }

} // namespace

void xof_fprintf_vma(xof *abfd, void *stream, xof_vma value) {
  FILE *file = static_cast<FILE *>(stream);
  if (prints_64_bits(abfd))
    fprintf(file, "%016" PRIx64, value);
  else
    fprintf(file, "%08lx", static_cast<unsigned long>(value & 0xffffffff));
}

void xof_sprintf_vma(xof *abfd, char *buf, xof_vma value) {
  if (prints_64_bits(abfd))
    sprintf(buf, "%016" PRIx64, value);
  else
    sprintf(buf, "%08lx", static_cast<unsigned long>(value & 0xffffffff));
}

xof_vma xof_scan_vma(const char *string, const char **end, int base) {
  char *stop;
  xof_vma value = strtoull(string, &stop, base);
  if (end != nullptr)
    *end = stop;
  return value;
}

int xof_get_sign_extend_vma(xof *abfd) {
  const char *name = abfd->xvec->name;
  static const char *const sign_extended[] = {
      "pe-i386",
      "pei-i386",
      "pe-x86-64",
      "pei-x86-64",
      "pe-arm-wince-little",
      "pei-arm-wince-little",
  };
  for (const char *candidate : sign_extended)
    if (strcmp(name, candidate) == 0)
      return 1;
  if (strncmp(name, "coff-go32", sizeof "coff-go32" - 1) == 0)
    return 1;
  if (strncmp(name, "mach-o", sizeof "mach-o" - 1) == 0)
    return 0;
  xof_set_error(xof_error_wrong_format);
  return -1;
}

long xof_get_reloc_upper_bound(xof *abfd, asection *asect) {
  if (abfd->format != xof_object) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  return abfd->xvec->_get_reloc_upper_bound(abfd, asect);
}

long xof_canonicalize_reloc(xof *abfd, asection *asect, arelent **location, asymbol **symbols) {
  if (abfd->format != xof_object) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  return abfd->xvec->_xof_canonicalize_reloc(abfd, asect, location, symbols);
}

void xof_set_reloc(xof *, asection *asect, arelent **location, unsigned int count) {
  asect->orelocation = location;
  asect->reloc_count = count;
}
