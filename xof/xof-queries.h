// Object-level queries above the formats: demangling for messages, the page
// sizes of an emulation's target, printing and scanning addresses, program
// headers requested by scripts, the small-data size and relocation dispatch.
#pragma once

#include "xof/xof.h"

void xof_fprintf_vma(xof *abfd, void *stream, xof_vma value);
void xof_sprintf_vma(xof *abfd, char *buf, xof_vma value);
xof_vma xof_scan_vma(const char *string, const char **end, int base);
int xof_get_sign_extend_vma(xof *abfd);

long xof_get_reloc_upper_bound(xof *abfd, asection *asect);
long xof_canonicalize_reloc(xof *abfd, asection *asect, arelent **location, asymbol **symbols);
void xof_set_reloc(xof *abfd, asection *asect, arelent **location, unsigned int count);
