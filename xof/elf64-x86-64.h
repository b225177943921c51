// The x86-64 ELF back end (shared by the L1OM vectors): its relocation
// table and lookups, and the hooks its back-end tables name.
#ifndef KN_XOF_ELF64_X86_64_H
#define KN_XOF_ELF64_X86_64_H

#include "xof/elf-xof.h"
#include "xof/reloc.h"
#include "xof/xof.h"

// Rows 0-37 describe types 0-37, rows 38 and 39 types 250 and 251.
inline constexpr unsigned int x86_64_elf_howto_count = 40;
extern const reloc_howto_type x86_64_elf_howto_table[x86_64_elf_howto_count];

// The row of an ELF type; an unknown type is reported and gives row 0.
reloc_howto_type *elf64_x86_64_rtype_to_howto(xof *abfd, unsigned int r_type);
void elf64_x86_64_info_to_howto(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst);
reloc_howto_type *elf64_x86_64_reloc_name_lookup(xof *abfd, const char *r_name);

// Per input file: the ELF data, then per local symbol its GOT kind and the
// offset of its TLS descriptor slot (both made when a GOT-using relocation
// against a local symbol is first scanned).
struct elf64_x86_64_obj_tdata : elf_obj_tdata {
  char *local_got_tls_type;
  xof_vma *local_tlsdesc_gotent;
};

xof_boolean elf64_x86_64_mkobject(xof *abfd);
xof_boolean elf64_x86_64_elf_object_p(xof *abfd);
xof_boolean elf64_l1om_elf_object_p(xof *abfd);
xof_boolean elf64_x86_64_section_from_shdr(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                           int shindex);

#endif
