// What the core, the linker and the message printer use of the ELF formats:
// the generic and x86 ELF vectors, the per-file, per-section and back-end
// records they read or write, and the ELF operations they reach directly.
#ifndef KN_XOF_ELF_XOF_H
#define KN_XOF_ELF_XOF_H

#include <cstddef>

#include "elf/internal.h"
#include "xof/xof.h"

struct xof_link_info;

extern const xof_target xof_elf64_little_generic_vec;
extern const xof_target xof_elf64_big_generic_vec;
extern const xof_target xof_elf32_little_generic_vec;
extern const xof_target xof_elf32_big_generic_vec;

extern const xof_target xof_elf64_x86_64_vec;
extern const xof_target xof_elf32_i386_vec;
extern const xof_target xof_elf64_l1om_vec;

// Check-format slots: the vector on success, null with the error code on failure.
const xof_target *xof_elf64_object_p(xof *abfd);
const xof_target *xof_elf32_object_p(xof *abfd);
const xof_target *xof_elf64_core_file_p(xof *abfd);
const xof_target *xof_elf32_core_file_p(xof *abfd);

// One per ELF class: its record sizes and its record readers, writers and
// converters. Class-independent code reaches the class routines only
// through it (the `s` of every back-end table of that class).
struct elf_size_info {
  unsigned char sizeof_ehdr, sizeof_phdr, sizeof_shdr;
  unsigned char sizeof_rel, sizeof_rela, sizeof_sym, sizeof_dyn, sizeof_note;
  unsigned char sizeof_hash_entry; // bytes of one .hash word
  unsigned char int_rels_per_ext_rel;
  unsigned char arch_size; // 32 or 64
  unsigned char log_file_align;
  unsigned char elfclass; // 1 for 32-bit
  unsigned char ev_current;

  int (*write_out_phdrs)(xof *abfd, const Elf_Internal_Phdr *phdr, unsigned int count);
  xof_boolean (*write_shdrs_and_ehdr)(xof *abfd);
  // Feeds the file to PROCESS with its offsets cleared, for build-ID digests.
  xof_boolean (*checksum_contents)(xof *abfd, void (*process)(const void *, size_t, void *),
                                   void *arg);
  void (*write_relocs)(xof *abfd, asection *sec, void *failedp);
  xof_boolean (*swap_symbol_in)(xof *abfd, const void *psrc, const void *pshn,
                                Elf_Internal_Sym *dst);
  void (*swap_symbol_out)(xof *abfd, const Elf_Internal_Sym *src, void *cdst, void *shndx);
  xof_boolean (*slurp_reloc_table)(xof *abfd, asection *sec, asymbol **symbols,
                                   xof_boolean dynamic);
  long (*slurp_symbol_table)(xof *abfd, asymbol **symptrs, xof_boolean dynamic);
  void (*swap_dyn_in)(xof *abfd, const void *src, Elf_Internal_Dyn *dst);
  void (*swap_dyn_out)(xof *abfd, const Elf_Internal_Dyn *src, void *dst);
  void (*swap_reloc_in)(xof *abfd, const xof_byte *src, Elf_Internal_Rela *dst);
  void (*swap_reloc_out)(xof *abfd, const Elf_Internal_Rela *src, xof_byte *dst);
  void (*swap_reloca_in)(xof *abfd, const xof_byte *src, Elf_Internal_Rela *dst);
  void (*swap_reloca_out)(xof *abfd, const Elf_Internal_Rela *src, xof_byte *dst);
};

struct elf_backend_data {
  xof_architecture arch;
  int elf_machine_code;
  int elf_machine_alt1;
  int elf_machine_alt2;
  // The linker's page-size settings are stored into the table of its target
  // (xof_emul_set_maxpagesize), so these two stay writable in a const table.
  mutable xof_vma maxpagesize;
  mutable xof_vma commonpagesize;
  flagword dynamic_sec_flags;
  void (*link_order_error_handler)(const char *, ...);
  const elf_size_info *s;
  unsigned int sign_extend_vma : 1;
  unsigned int want_p_paddr_set_to_zero : 1;
};

// One planned program header; `sections` holds `count` entries.
struct elf_segment_map {
  elf_segment_map *next;
  unsigned long p_type;
  unsigned long p_flags;
  xof_vma p_paddr;
  unsigned int p_flags_valid : 1;
  unsigned int p_paddr_valid : 1;
  unsigned int includes_filehdr : 1;
  unsigned int includes_phdrs : 1;
  unsigned int count;
  asection *sections[1];
};

struct elf_obj_tdata {
  Elf_Internal_Ehdr elf_header[1];
  xof_vma gp;
  unsigned int gp_size;
  elf_segment_map *segment_map;
  xof_size_type program_header_size;
  const char *dt_audit;
  // Run after the output's contents and headers are written; its answer is the write's.
  xof_boolean (*after_write_object_contents)(xof *abfd);
  void *after_write_object_contents_info;
  void *line_info;
  void *dwarf1_find_line_info;
  void *dwarf2_find_line_info;
};

struct xof_elf_section_data {
  Elf_Internal_Shdr this_hdr;
  union {
    const char *name;
    asymbol *id;
  } group;
  asection *next_in_group; // non-null for a member of a section group
  void *sec_info;
};

inline xof_elf_section_data *elf_section_data(const asection *sec) {
  return static_cast<xof_elf_section_data *>(sec->used_by_xof);
}
inline elf_obj_tdata *elf_tdata(const xof *abfd) {
  return static_cast<elf_obj_tdata *>(abfd->tdata);
}
inline const elf_backend_data *get_elf_backend_data(const xof *abfd) {
  return static_cast<const elf_backend_data *>(abfd->xvec->backend_data);
}

xof_boolean _xof_elf_find_nearest_line(xof *abfd, asection *section, asymbol **symbols,
                                       xof_vma offset, const char **filename_ptr,
                                       const char **functionname_ptr, unsigned int *line_ptr);
xof_boolean _xof_elf_write_object_contents(xof *abfd);
xof_boolean _xof_elf_close_and_cleanup(xof *abfd);
xof_vma _xof_elf_section_offset(xof *abfd, xof_link_info *info, asection *sec, xof_vma offset);
xof_vma _xof_elf_rel_local_sym(xof *abfd, Elf_Internal_Sym *sym, asection **psec, xof_vma addend);
xof_vma _xof_elf_rela_local_sym(xof *abfd, Elf_Internal_Sym *sym, asection **psec, asection *sec);
xof_boolean _xof_elf_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long machine);
long _xof_elf_canonicalize_reloc(xof *abfd, asection *section, arelent **relptr, asymbol **symbols);
long _xof_elf_get_reloc_upper_bound(xof *abfd, asection *section);
xof_boolean _xof_elf_init_private_section_data(xof *ixof, asection *isec, xof *oxof, asection *osec,
                                               xof_link_info *info);
xof_boolean _xof_elf_map_sections_to_segments(xof *abfd, xof_link_info *info);
int _xof_elf_sizeof_headers(xof *abfd, xof_link_info *info);
xof_boolean _xof_elf_set_section_contents(xof *abfd, asection *section, const void *location,
                                          file_ptr offset, xof_size_type count);

// The x86-64 vectors' relocation lookup.
reloc_howto_type *elf64_x86_64_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code);

#endif
