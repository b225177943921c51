// What the layout engine, the writer and the ELF emulations use of the ELF
// linker: the operations behind the ELF vectors' link slots and the functions
// the emulations call directly.
#ifndef KN_ELF_LINK_H
#define KN_ELF_LINK_H

#include "xof/elf-xof.h"
#include "xof/xof.h"
#include "xoflink.h"

struct elf_link_hash_table;
struct xof_elf_version_tree;

// One DT_NEEDED name met while shared libraries were added, with the input that needs it.
struct xof_link_needed_list {
  xof_link_needed_list *next;
  xof *by;
  const char *name;
};

// ---- Slots of the ELF vectors

// Adds an object's (or a shared library's dynamic) symbols, or searches an archive.
xof_boolean xof_elf_link_add_symbols(xof *abfd, xof_link_info *info);
// Discards a later copy of a link-once section or section group.
void _xof_elf_section_already_linked(xof *abfd, asection *sec, xof_link_info *info);
void _xof_elf_link_just_syms(asection *sec, xof_link_info *info);
xof_boolean xof_elf_gc_sections(xof *abfd, xof_link_info *info);
xof_boolean _xof_elf_merge_sections(xof *abfd, xof_link_info *info);
// False with the library error set when the failure was not reported through the callbacks.
xof_boolean xof_elf_final_link(xof *abfd, xof_link_info *info);
void _xof_elf_copy_link_hash_symbol_type(xof *abfd, xof_link_hash_entry *dst,
                                         xof_link_hash_entry *src);

// ---- Called by the ELF emulations

// True when sections changed size.
xof_boolean xof_elf_discard_info(xof *output, xof_link_info *info);
// Once every input is in: makes the dynamic relocation sections the relocation
// scans put off and that may still be filled, or, with EVERY_ONE, all of them,
// as a link that made them at once has them.
xof_boolean xof_elf_make_deferred_dynamic_reloc_sections(xof_link_info *info,
                                                        xof_boolean every_one);
// True when either section is missing, either object is not ELF, or the ELF types agree.
xof_boolean _xof_elf_match_sections_by_type(xof *abfd, const asection *asec, xof *bfd,
                                            const asection *bsec);
// The first TLS output section, or null.
asection *_xof_elf_tls_setup(xof *output, xof_link_info *info);
xof_boolean xof_elf_record_link_assignment(xof *output, xof_link_info *info, const char *name,
                                           xof_boolean provide, xof_boolean hidden);
xof_boolean xof_elf_size_dynamic_sections(xof *output, const char *soname, const char *rpath,
                                          const char *filter_shlib, const char *audit,
                                          const char *depaudit,
                                          const char *const *auxiliary_filters, xof_link_info *info,
                                          asection **sinterpptr, xof_elf_version_tree *verdefs);
xof_boolean xof_elf_size_dynsym_hash_dynstr(xof *output, xof_link_info *info);
// Null when the link hash table is not an ELF table.
xof_link_needed_list *xof_elf_get_needed_list(xof *output, xof_link_info *info);
// The run paths of the libraries added; null when the table is not an ELF table.
xof_link_needed_list *xof_elf_get_runpath_list(xof *output, xof_link_info *info);
xof_boolean xof_elf_get_xof_needed_list(xof *abfd, xof_link_needed_list **pneeded);
void xof_elf_set_dt_needed_name(xof *abfd, const char *name);
const char *xof_elf_get_dt_soname(xof *abfd);
int xof_elf_get_dyn_lib_class(xof *abfd);
void xof_elf_set_dyn_lib_class(xof *abfd, dynamic_lib_link_class lib_class);
// Advances the relocation cookie; true when the relocation at offset refers to a discarded symbol.
xof_boolean xof_elf_reloc_symbol_deleted_p(xof_vma offset, void *cookie);

#endif
