// Object-level queries above the formats: demangling for messages, the page
// sizes of an emulation's target, printing and scanning addresses, program
// headers requested by scripts, the small-data size and relocation dispatch.
#pragma once

#include "xof/xof.h"

// The name of the group or COMDAT set a section belongs to, as messages show it after the
// section's name; null for none, and for an ELF group's own section.
const char *xof_section_group_name(asection *sec);

// Whether SEC's contents are stored compressed (an ELF section with SHF_COMPRESSED, or a
// ".zdebug" section of the older zlib form); such bytes cannot be relocated or copied into
// an output that does not say so.
bool xof_section_is_compressed(const asection *sec);

// Whether SEC is named as a ".zdebug" section, whose contents hold a "ZLIB" header and
// zlib streams while its relocations count in the expanded contents.
bool xof_section_is_zdebug(const asection *sec);

// Reports that SEC, compressed, cannot be linked, sets bad_value and returns false.
xof_boolean _xof_refuse_compressed_section(asection *sec);

// A new heap string (the caller frees it) or null when nothing was demangled.
char *xof_demangle(xof *abfd, const char *name, int options);

xof_vma xof_emul_get_maxpagesize(const char *emul);
void xof_emul_set_maxpagesize(const char *emul, xof_vma size);
xof_vma xof_emul_get_commonpagesize(const char *emul);
void xof_emul_set_commonpagesize(const char *emul, xof_vma size);

void xof_fprintf_vma(xof *abfd, void *stream, xof_vma value);
void xof_sprintf_vma(xof *abfd, char *buf, xof_vma value);
xof_vma xof_scan_vma(const char *string, const char **end, int base);
int xof_get_arch_size(xof *abfd);
int xof_get_sign_extend_vma(xof *abfd);

xof_boolean xof_record_phdr(xof *abfd, unsigned long type, xof_boolean flags_valid, flagword flags,
                            xof_boolean at_valid, xof_vma at, xof_boolean includes_filehdr,
                            xof_boolean includes_phdrs, unsigned int count, asection **secs);

void xof_set_gp_size(xof *abfd, unsigned int i);
unsigned int xof_get_gp_size(xof *abfd);
xof_vma _xof_get_gp_value(xof *abfd);
void _xof_set_gp_value(xof *abfd, xof_vma v);

long xof_get_reloc_upper_bound(xof *abfd, asection *asect);
long xof_canonicalize_reloc(xof *abfd, asection *asect, arelent **location, asymbol **symbols);
void xof_set_reloc(xof *abfd, asection *asect, arelent **location, unsigned int count);
xof_boolean xof_alt_mach_code(xof *abfd, int alternative);

// Relocated contents of a link order's input section, through the vector of
// the section's owner (the output's own for other orders).
xof_byte *xof_get_relocated_section_contents(xof *abfd, xof_link_info *link_info,
                                             xof_link_order *link_order, xof_byte *data,
                                             xof_boolean relocatable, asymbol **symbols);
