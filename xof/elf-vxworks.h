// Support shared by VxWorks back ends: the weak GOT-table symbols, the
// executable-only .rel(a).plt.unloaded section the kernel loader reads,
// section-relative output relocations against shared-library symbols, and
// the VxWorks TLS dynamic tags.
#ifndef KN_XOF_ELF_VXWORKS_H
#define KN_XOF_ELF_VXWORKS_H

#include "xof/elf-xof.h"
#include "xof/elflink.h"
#include "xoflink.h"

// The VxWorks TLS tags, filled from the output sections ".tls_data" and ".tls_vars".
inline constexpr xof_vma DT_VX_WRS_TLS_DATA_START = 0x60000010;
inline constexpr xof_vma DT_VX_WRS_TLS_DATA_SIZE = 0x60000011;
inline constexpr xof_vma DT_VX_WRS_TLS_VARS_START = 0x60000012;
inline constexpr xof_vma DT_VX_WRS_TLS_VARS_SIZE = 0x60000013;
inline constexpr xof_vma DT_VX_WRS_TLS_DATA_ALIGN = 0x60000015;

xof_boolean elf_vxworks_gott_symbol_p(xof *abfd, const char *name);
xof_boolean elf_vxworks_add_symbol_hook(xof *abfd, xof_link_info *info, Elf_Internal_Sym *sym,
                                        const char **namep, flagword *flagsp, asection **secp,
                                        xof_vma *valp);
int elf_vxworks_link_output_symbol_hook(xof_link_info *info, const char *name,
                                        Elf_Internal_Sym *sym, asection *input_sec,
                                        elf_link_hash_entry *h);
xof_boolean elf_vxworks_create_dynamic_sections(xof *dynobj, xof_link_info *info,
                                                asection **srelplt2_out);
xof_boolean elf_vxworks_emit_relocs(xof *output_xof, asection *input_section,
                                    Elf_Internal_Shdr *input_rel_hdr,
                                    Elf_Internal_Rela *internal_relocs,
                                    elf_link_hash_entry **rel_hash);
void elf_vxworks_final_write_processing(xof *abfd, xof_boolean linker);
xof_boolean elf_vxworks_add_dynamic_entries(xof *output_xof, xof_link_info *info);
xof_boolean elf_vxworks_finish_dynamic_entry(xof *output_xof, Elf_Internal_Dyn *dyn);

#endif
