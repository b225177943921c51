// What the core, the linker and the message printer use of the ELF formats:
// the generic and x86 ELF vectors, the per-file, per-section and back-end
// records they read or write, and the ELF operations they reach directly.
#ifndef KN_XOF_ELF_XOF_H
#define KN_XOF_ELF_XOF_H

#include <cstddef>

#include "elf/common.h"
#include "elf/internal.h"
#include "xof/reloc.h"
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

struct xof_elf_special_section;
struct elf_strtab_hash;
struct eh_cie_fde;
struct elf_link_hash_entry;

// Which extension of elf_obj_tdata a file carries.
enum elf_target_id { I386_ELF_DATA = 9, X86_64_ELF_DATA = 24, GENERIC_ELF_DATA = 26 };

// How a shared object entered a link (bits).
enum dynamic_lib_link_class {
  DYN_NORMAL = 0,
  DYN_AS_NEEDED = 1,
  DYN_DT_NEEDED = 2,
  DYN_NO_ADD_NEEDED = 4,
  DYN_NO_NEEDED = 8
};

// Defaults of the back-end hooks that the section reader supplies.
const xof_elf_special_section *_xof_elf_get_sec_type_attr(xof *abfd, asection *sec);
xof_boolean _xof_elf_make_section_from_shdr(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                            int shindex);
xof_boolean _xof_elf_make_section_from_phdr(xof *abfd, Elf_Internal_Phdr *hdr, int hdr_index,
                                            const char *type_name);

// Classes of dynamic relocations, in the order they are sorted.
enum elf_reloc_type_class {
  reloc_class_normal,
  reloc_class_relative,
  reloc_class_plt,
  reloc_class_copy
};

struct elf_symbol_type;
// Defaults of the back-end hooks of the symbol and relocation readers.
elf_reloc_type_class _xof_elf_reloc_type_class(const Elf_Internal_Rela *rela);
xof_boolean _xof_elf_is_function_type(unsigned int type);

struct elf_link_hash_entry;
struct elf_reloc_cookie;
struct xof_link_hash_entry;

// What the final link does with relocations against discarded sections (bits).
enum { COMPLAIN = 1, PRETEND = 2 };

// The section a relocation keeps alive in garbage collection: the section
// defining its symbol, or null when it keeps none. The collector does not ask
// about relocations whose symbol's section it knows to be marked already.
typedef asection *(*elf_gc_mark_hook_fn)(asection *sec, xof_link_info *info, Elf_Internal_Rela *rel,
                                         elf_link_hash_entry *h, Elf_Internal_Sym *sym);

// Defaults of the back-end hooks of the link, the garbage collector and the
// .eh_frame editor.
xof_link_hash_entry *_xof_elf_archive_symbol_lookup(xof *abfd, xof_link_info *info,
                                                    const char *name);
xof_boolean _xof_elf_link_omit_section_dynsym(xof *output_xof, xof_link_info *info, asection *osec);
xof_boolean _xof_elf_default_relocs_compatible(const xof_target *input, const xof_target *output);
void _xof_elf_gc_keep(xof_link_info *info);
xof_boolean xof_elf_gc_mark_dynamic_ref_symbol(elf_link_hash_entry *h, void *info);
asection *_xof_elf_gc_mark_hook(asection *sec, xof_link_info *info, Elf_Internal_Rela *rel,
                                elf_link_hash_entry *h, Elf_Internal_Sym *sym);
void _xof_elf_link_hash_copy_indirect(xof_link_info *info, elf_link_hash_entry *dir,
                                      elf_link_hash_entry *ind);
void _xof_elf_link_hash_hide_symbol(xof_link_info *info, elf_link_hash_entry *h,
                                    xof_boolean force_local);
xof_boolean _xof_elf_link_output_relocs(xof *output_xof, asection *input_section,
                                        Elf_Internal_Shdr *input_rel_hdr,
                                        Elf_Internal_Rela *internal_relocs,
                                        elf_link_hash_entry **rel_hash);
unsigned int _xof_elf_default_action_discarded(asection *sec);
unsigned int _xof_elf_eh_frame_address_size(xof *abfd, asection *sec);
xof_boolean _xof_elf_can_make_relative(xof *input_xof, xof_link_info *info, asection *eh_frame);
xof_byte _xof_elf_encode_eh_address(xof *abfd, xof_link_info *info, asection *osec, xof_vma offset,
                                    asection *loc_sec, xof_vma loc_offset, xof_vma *encoded);
xof_boolean _xof_elf_common_definition(Elf_Internal_Sym *sym);
unsigned int _xof_elf_common_section_index(asection *sec);
asection *_xof_elf_common_section(asection *sec);
xof_boolean _xof_elf_hash_symbol(elf_link_hash_entry *h);
xof_vma _xof_elf_default_got_elt_size(xof *output_xof, xof_link_info *info, elf_link_hash_entry *h,
                                      xof *ixof, unsigned long symndx);

// The ELF back-end table of a target: one constant per target, made with the
// target template. Every member has its default, so a table names only what
// differs; an empty hook is optional and its caller skips it.
struct elf_backend_data {
  xof_architecture arch;
  int elf_machine_code;
  // Further e_machine values the target claims.
  int elf_machine_alt1;
  int elf_machine_alt2;
  int elf_osabi; // EI_OSABI required; 0 accepts any
  // The linker's page-size settings are stored into the table of its target
  // (xof_emul_set_maxpagesize), so these two stay writable in a const table.
  mutable xof_vma maxpagesize = 1;
  xof_vma minpagesize = 1;
  mutable xof_vma commonpagesize = 1;
  flagword dynamic_sec_flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT |
                               SECT_BUFFERED_CONTENTS | SECT_MADE_BY_LINKER;
  // Set the howto of a canonical relocation from an internal RELA, and from
  // a REL (null: the RELA hook serves both).
  void (*elf_info_to_howto)(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst) = nullptr;
  void (*elf_info_to_howto_rel)(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst) = nullptr;
  // Whether an output symbol goes among the globals (null: the generic rule).
  xof_boolean (*elf_backend_sym_is_global)(xof *abfd, asymbol *sym) = nullptr;
  // Extra recognition check after the headers are read; false rejects the file.
  xof_boolean (*elf_backend_object_p)(xof *abfd) = nullptr;
  // See each canonical symbol read, and the whole table with its ELF entry count.
  void (*elf_backend_symbol_processing)(xof *abfd, asymbol *sym) = nullptr;
  xof_boolean (*elf_backend_symbol_table_processing)(xof *abfd, elf_symbol_type *symbols,
                                                     unsigned int count) = nullptr;
  // May replace the ELF type of an output symbol born in an ELF file.
  int (*elf_backend_get_symbol_type)(Elf_Internal_Sym *sym, int type) = nullptr;
  xof_link_hash_entry *(*elf_backend_archive_symbol_lookup)(
      xof *abfd, xof_link_info *info, const char *name) = _xof_elf_archive_symbol_lookup;
  // Whether local section symbols of an output get names (null: they do not).
  xof_boolean (*elf_backend_name_local_section_symbols)(xof *abfd) = nullptr;
  xof_boolean (*elf_backend_section_processing)(xof *abfd, Elf_Internal_Shdr *hdr) = nullptr;
  // Makes a section of a header type the reader does not know; false refuses.
  xof_boolean (*elf_backend_section_from_shdr)(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                               int shindex) = _xof_elf_make_section_from_shdr;
  xof_boolean (*elf_backend_section_flags)(flagword *flags, const Elf_Internal_Shdr *hdr) = nullptr;
  const xof_elf_special_section *(*get_sec_type_attr)(xof *abfd,
                                                      asection *sec) = _xof_elf_get_sec_type_attr;
  xof_boolean (*elf_backend_section_from_phdr)(xof *abfd, Elf_Internal_Phdr *phdr, int hdr_index,
                                               const char *type_name) =
      _xof_elf_make_section_from_phdr;
  xof_boolean (*elf_backend_fake_sections)(xof *abfd, Elf_Internal_Shdr *hdr,
                                           asection *sec) = nullptr;
  // May give the ELF index of a special section; true when *RETVAL is to be used.
  xof_boolean (*elf_backend_section_from_xof_section)(xof *abfd, asection *sec,
                                                      int *retval) = nullptr;
  xof_boolean (*elf_add_symbol_hook)(xof *abfd, xof_link_info *info, Elf_Internal_Sym *sym,
                                     const char **namep, flagword *flagsp, asection **secp,
                                     xof_vma *valp) = nullptr;
  // 0 failure, 1 written, 2 left out.
  int (*elf_backend_link_output_symbol_hook)(xof_link_info *info, const char *name,
                                             Elf_Internal_Sym *sym, asection *input_sec,
                                             elf_link_hash_entry *h) = nullptr;
  xof_boolean (*elf_backend_create_dynamic_sections)(xof *abfd, xof_link_info *info) = nullptr;
  xof_boolean (*elf_backend_omit_section_dynsym)(
      xof *output_xof, xof_link_info *info, asection *osec) = _xof_elf_link_omit_section_dynsym;
  xof_boolean (*relocs_compatible)(const xof_target *input,
                                   const xof_target *output) = _xof_elf_default_relocs_compatible;
  xof_boolean (*check_relocs)(xof *abfd, xof_link_info *info, asection *sec,
                              const Elf_Internal_Rela *relocs) = nullptr;
  xof_boolean (*check_directives)(xof *abfd, xof_link_info *info) = nullptr;
  xof_boolean (*as_needed_cleanup)(xof *abfd, xof_link_info *info) = nullptr;
  xof_boolean (*elf_backend_adjust_dynamic_symbol)(xof_link_info *info,
                                                   elf_link_hash_entry *h) = nullptr;
  xof_boolean (*elf_backend_always_size_sections)(xof *output_xof, xof_link_info *info) = nullptr;
  xof_boolean (*elf_backend_size_dynamic_sections)(xof *output_xof, xof_link_info *info) = nullptr;
  void (*elf_backend_init_index_section)(xof *output_xof,
                                         xof_link_info *info) = [](xof *, xof_link_info *) {};
  // 0 failure, 1 done, 2 done and the relocations are to be written too.
  int (*elf_backend_relocate_section)(xof *output_xof, xof_link_info *info, xof *input_xof,
                                      asection *input_section, xof_byte *contents,
                                      Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                      asection **local_sections) = nullptr;
  xof_boolean (*elf_backend_finish_dynamic_symbol)(xof *output_xof, xof_link_info *info,
                                                   elf_link_hash_entry *h,
                                                   Elf_Internal_Sym *sym) = nullptr;
  xof_boolean (*elf_backend_finish_dynamic_sections)(xof *output_xof,
                                                     xof_link_info *info) = nullptr;
  void (*elf_backend_begin_write_processing)(xof *abfd, xof_link_info *info) = nullptr;
  void (*elf_backend_final_write_processing)(xof *abfd, xof_boolean linker) = nullptr;
  int (*elf_backend_additional_program_headers)(xof *abfd, xof_link_info *info) = nullptr;
  xof_boolean (*elf_backend_modify_segment_map)(xof *abfd, xof_link_info *info) = nullptr;
  xof_boolean (*elf_backend_modify_program_headers)(xof *abfd, xof_link_info *info) = nullptr;
  void (*gc_keep)(xof_link_info *info) = _xof_elf_gc_keep;
  xof_boolean (*gc_mark_dynamic_ref)(elf_link_hash_entry *h,
                                     void *info) = xof_elf_gc_mark_dynamic_ref_symbol;
  elf_gc_mark_hook_fn gc_mark_hook = _xof_elf_gc_mark_hook;
  xof_boolean (*gc_mark_extra_sections)(xof_link_info *info,
                                        elf_gc_mark_hook_fn gc_mark_hook) = nullptr;
  xof_boolean (*gc_sweep_hook)(xof *abfd, xof_link_info *info, asection *sec,
                               const Elf_Internal_Rela *relocs) = nullptr;
  // Called once the sweep has passed every dropped section to gc_sweep_hook.
  xof_boolean (*gc_sweep_end)(xof_link_info *info) = nullptr;
  // Called once every input is in: makes the dynamic relocation sections
  // that check_relocs put off and that may still be filled (all of them with
  // EVERY_ONE).
  xof_boolean (*make_deferred_dynamic_reloc_sections)(xof_link_info *info,
                                                      xof_boolean every_one) = nullptr;
  void (*elf_backend_post_process_headers)(xof *abfd, xof_link_info *info) = nullptr;
  // The symbol's name as printed (null: the generic printer).
  const char *(*elf_backend_print_symbol_all)(xof *abfd, void *filep, asymbol *sym) = nullptr;
  // FUNC writes one symbol: (data, name, symbol, section, hash entry), 0/1/2 as above.
  xof_boolean (*elf_backend_output_arch_local_syms)(xof *output_xof, xof_link_info *info,
                                                    void *data,
                                                    int (*func)(void *, const char *,
                                                                Elf_Internal_Sym *, asection *,
                                                                elf_link_hash_entry *)) = nullptr;
  xof_boolean (*elf_backend_output_arch_syms)(xof *output_xof, xof_link_info *info, void *data,
                                              int (*func)(void *, const char *, Elf_Internal_Sym *,
                                                          asection *,
                                                          elf_link_hash_entry *)) = nullptr;
  void (*elf_backend_copy_indirect_symbol)(xof_link_info *info, elf_link_hash_entry *dir,
                                           elf_link_hash_entry *ind) =
      _xof_elf_link_hash_copy_indirect;
  void (*elf_backend_hide_symbol)(xof_link_info *info, elf_link_hash_entry *h,
                                  xof_boolean force_local) = _xof_elf_link_hash_hide_symbol;
  xof_boolean (*elf_backend_fixup_symbol)(xof_link_info *info, elf_link_hash_entry *h) = nullptr;
  void (*elf_backend_merge_symbol_attribute)(elf_link_hash_entry *h, const Elf_Internal_Sym *isym,
                                             xof_boolean definition, xof_boolean dynamic) = nullptr;
  const char *(*elf_backend_get_target_dtag)(xof_vma tag) = nullptr;
  xof_boolean (*elf_backend_ignore_undef_symbol)(elf_link_hash_entry *h) = nullptr;
  xof_boolean (*elf_backend_emit_relocs)(
      xof *output_xof, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
      Elf_Internal_Rela *internal_relocs,
      elf_link_hash_entry **rel_hash) = _xof_elf_link_output_relocs;
  unsigned int (*elf_backend_count_relocs)(xof_link_info *info, asection *sec) = nullptr;
  xof_boolean (*elf_backend_grok_prstatus)(xof *abfd, Elf_Internal_Note *note) = nullptr;
  xof_boolean (*elf_backend_grok_psinfo)(xof *abfd, Elf_Internal_Note *note) = nullptr;
  char *(*elf_backend_write_core_note)(xof *abfd, char *buf, int *bufsiz, int note_type,
                                       ...) = nullptr;
  // Class of a dynamic relocation for sorting.
  elf_reloc_type_class (*elf_backend_reloc_type_class)(const Elf_Internal_Rela *rela) =
      _xof_elf_reloc_type_class;
  xof_boolean (*elf_backend_discard_info)(xof *abfd, elf_reloc_cookie *cookie,
                                          xof_link_info *info) = nullptr;
  xof_boolean (*elf_backend_ignore_discarded_relocs)(asection *sec) = nullptr;
  unsigned int (*action_discarded)(asection *sec) = _xof_elf_default_action_discarded;
  unsigned int (*elf_backend_eh_frame_address_size)(xof *abfd,
                                                    asection *sec) = _xof_elf_eh_frame_address_size;
  xof_boolean (*elf_backend_can_make_relative_eh_frame)(
      xof *input_xof, xof_link_info *info, asection *eh_frame) = _xof_elf_can_make_relative;
  xof_boolean (*elf_backend_can_make_lsda_relative_eh_frame)(
      xof *input_xof, xof_link_info *info, asection *eh_frame) = _xof_elf_can_make_relative;
  xof_byte (*elf_backend_encode_eh_address)(xof *abfd, xof_link_info *info, asection *osec,
                                            xof_vma offset, asection *loc_sec, xof_vma loc_offset,
                                            xof_vma *encoded) = _xof_elf_encode_eh_address;
  xof_boolean (*elf_backend_write_section)(xof *output_xof, xof_link_info *info, asection *sec,
                                           xof_byte *contents) = nullptr;
  // Hooks and data of another machine family.
  int (*elf_backend_mips_irix_compat)(xof *abfd) = nullptr;
  reloc_howto_type *(*elf_backend_mips_rtype_to_howto)(unsigned int r_type,
                                                       xof_boolean rela_p) = nullptr;
  const void *elf_backend_ecoff_debug_swap = nullptr;
  // Reads an image from process memory; each table names its class's reader.
  xof *(*elf_backend_xof_from_remote_memory)(xof *templ, xof_vma ehdr_vma, xof_vma *loadbasep,
                                             int (*target_read_memory)(xof_vma vma,
                                                                       xof_byte *myaddr,
                                                                       int len)) = nullptr;
  // Address of the PLT entry of the I-th PLT relocation REL (null: no synthetic symbols).
  xof_vma (*plt_sym_val)(xof_vma i, const asection *plt, const arelent *rel) = nullptr;
  xof_boolean (*common_definition)(Elf_Internal_Sym *sym) = _xof_elf_common_definition;
  unsigned int (*common_section_index)(asection *sec) = _xof_elf_common_section_index;
  asection *(*common_section)(asection *sec) = _xof_elf_common_section;
  xof_boolean (*merge_symbol)(xof_link_info *info, elf_link_hash_entry **sym_hash,
                              elf_link_hash_entry *h, Elf_Internal_Sym *sym, asection **psec,
                              xof_vma *pvalue, unsigned int *pold_alignment, xof_boolean *skip,
                              xof_boolean *override, xof_boolean *type_change_ok,
                              xof_boolean *size_change_ok, xof_boolean newdyn, xof_boolean newdef,
                              xof_boolean newdyncommon, xof_boolean newweak, xof *abfd,
                              asection *newsec, xof_boolean olddyn, xof_boolean olddef,
                              xof_boolean olddyncommon, xof_boolean oldweak, xof *oldxof,
                              asection *oldsec) = nullptr;
  xof_boolean (*elf_hash_symbol)(elf_link_hash_entry *h) = _xof_elf_hash_symbol;
  xof_boolean (*is_function_type)(unsigned int type) = _xof_elf_is_function_type;
  void (*link_order_error_handler)(const char *, ...) = _xof_default_error_handler;
  // The PLT relocation section (null: ".rela.plt" or ".rel.plt").
  const char *relplt_name = nullptr;
  const elf_size_info *s;
  // The back end's own special-section rules, searched before the generic ones.
  const xof_elf_special_section *special_sections = nullptr;
  xof_vma got_header_size = 0;
  xof_vma (*got_elt_size)(xof *output_xof, xof_link_info *info, elf_link_hash_entry *h, xof *ixof,
                          unsigned long symndx) = _xof_elf_default_got_elt_size;
  // Object attributes: the processor vendor's name (null: none), the name of
  // the attribute section, the argument type of a processor tag, and the tag
  // written at each output position 4..70 (null: the position itself).
  const char *obj_attrs_vendor = nullptr;
  const char *obj_attrs_section = nullptr;
  int (*obj_attrs_arg_type)(int tag) = nullptr;
  int obj_attrs_section_type = SHT_GNU_ATTRIBUTES;
  int (*obj_attrs_order)(int position) = nullptr;
  unsigned int collect : 1 = 0;
  unsigned int type_change_ok : 1 = 0;
  unsigned int may_use_rel_p : 1 = 0;
  unsigned int may_use_rela_p : 1 = 1;
  unsigned int default_use_rela_p : 1 = 1;
  unsigned int rela_plts_and_copies_p : 1 = 1;
  unsigned int rela_normal : 1 = 0;
  unsigned int sign_extend_vma : 1 = 0;
  unsigned int want_got_plt : 1 = 0;
  unsigned int plt_readonly : 1 = 0;
  unsigned int want_plt_sym : 1 = 0;
  unsigned int plt_not_loaded : 1 = 0;
  unsigned int plt_alignment : 4 = 2;
  unsigned int can_gc_sections : 1 = 0;
  unsigned int can_refcount : 1 = 0;
  unsigned int want_got_sym : 1 = 1;
  unsigned int want_dynbss : 1 = 1;
  unsigned int want_p_paddr_set_to_zero : 1 = 0;
  unsigned int default_execstack : 1 = 1;
};

// One planned program header; `sections` holds `count` entries. The
// addresses, alignment and size are used only when their valid bit is set.
struct elf_segment_map {
  elf_segment_map *next;
  unsigned long p_type;
  unsigned long p_flags;
  xof_vma p_paddr;
  xof_vma p_vaddr_offset; // taken off the first section's addresses (copied objects)
  xof_vma p_align;
  xof_vma p_size;
  xof_vma header_size; // bytes reserved for the headers (copied objects; 0: what they need)
  unsigned int p_flags_valid : 1;
  unsigned int p_paddr_valid : 1;
  unsigned int p_align_valid : 1;
  unsigned int p_size_valid : 1;
  unsigned int includes_filehdr : 1;
  unsigned int includes_phdrs : 1;
  unsigned int count;
  asection *sections[1];
};

// An object attribute: `type` bit 1 has an integer, 2 a string, 4 never omitted.
struct obj_attribute {
  int type;
  unsigned int i;
  char *s;
};

// Attributes with tags beyond the known range, sorted by tag.
struct obj_attribute_list {
  obj_attribute_list *next;
  int tag;
  obj_attribute attr;
};

inline constexpr int OBJ_ATTR_PROC = 0;
inline constexpr int OBJ_ATTR_GNU = 1;
inline constexpr int NUM_KNOWN_OBJ_ATTRIBUTES = 71;

// The object attributes of a file, in its pool, made when the first is set.
struct elf_obj_attributes {
  obj_attribute known[2][NUM_KNOWN_OBJ_ATTRIBUTES];
  obj_attribute_list *other[2];
};

// The ELF data of a file, in its pool; back ends extend it.
struct elf_obj_tdata {
  Elf_Internal_Ehdr elf_header[1];
  Elf_Internal_Shdr **elf_sect_ptr;
  Elf_Internal_Phdr *phdr;
  elf_segment_map *segment_map;
  elf_strtab_hash *strtab_ptr;
  int num_locals;
  int num_globals;
  unsigned int num_elf_sections;
  int num_section_syms;
  asymbol **section_syms;
  Elf_Internal_Shdr symtab_hdr;
  Elf_Internal_Shdr shstrtab_hdr;
  Elf_Internal_Shdr strtab_hdr;
  Elf_Internal_Shdr dynsymtab_hdr;
  Elf_Internal_Shdr dynstrtab_hdr;
  Elf_Internal_Shdr dynversym_hdr;
  Elf_Internal_Shdr dynverref_hdr;
  Elf_Internal_Shdr dynverdef_hdr;
  Elf_Internal_Shdr symtab_shndx_hdr;
  unsigned int symtab_section, shstrtab_section;
  unsigned int strtab_section, dynsymtab_section;
  unsigned int symtab_shndx_section;
  unsigned int dynversym_section, dynverdef_section, dynverref_section;
  file_ptr next_file_pos;
  xof_vma gp;
  unsigned int gp_size;
  int core_signal;
  int core_pid;
  int core_lwpid;
  char *core_program;
  char *core_command;
  elf_link_hash_entry **sym_hashes;
  // Per local symbol: reference counts or GOT offsets, as the back end reads it.
  union {
    xof_signed_vma *refcounts;
    xof_vma *offsets;
  } local_got;
  const char *dt_name;
  const char *dt_audit;
  xof_size_type program_header_size; // all ones until known
  void *line_info;
  void *find_line_info;
  void *dwarf1_find_line_info;
  void *dwarf2_find_line_info;
  asection **local_stubs;
  asection **local_call_stubs;
  asection *eh_frame_hdr;
  Elf_Internal_Shdr **group_sect_ptr;
  int num_group;         // 0 not scanned yet, -1 none
  int *group_of_section; // by section index: the first group listing it, or -1
  unsigned int cverdefs;
  unsigned int cverrefs;
  unsigned int stack_flags;
  Elf_Internal_Verdef *verdef;
  Elf_Internal_Verneed *verref;
  asymbol *elf_data_symbol;
  asymbol *elf_text_symbol;
  asection *elf_data_section;
  asection *elf_text_section;
  asection *eh_frame_section;
  dynamic_lib_link_class dyn_lib_class;
  xof_boolean linker;
  xof_boolean bad_symtab;
  xof_boolean flags_init;
  elf_obj_attributes *obj_attributes; // null while every attribute has its default
  // Run after the output's contents and headers are written; its answer is the write's.
  xof_boolean (*after_write_object_contents)(xof *abfd);
  void *after_write_object_contents_info;
  xof_size_type build_id_size;
  xof_byte *build_id;
  xof_boolean has_ifunc_symbols;
  // A section header has SHF_GNU_RETAIN, so garbage collection looks for it.
  xof_boolean has_retained_sections;
  // The first section of a planned program with a PT_PHDR segment, when the
  // address space below it has no room to map the program headers.
  asection *phdrs_unmapped_below;
  elf_target_id object_id;
  // One mark per section index while its header is being processed, so that
  // headers that name each other in a loop are refused instead of recursing.
  unsigned char *being_created;
  // The sections made from SHF_MERGE headers, in the order they were made (that of the
  // section list), so that merging need not look at every section.
  struct elf_mergeable_section *mergeable_first, *mergeable_last;
  // The ELF data shared by sections made with _xof_elf_make_section_sharing_data,
  // and a zeroed record ready for the next such section.
  struct elf_shared_section_data *shared_section_data, *spare_section_data;
  // The dynamic object's dynamic relocation sections put off until every
  // input is in (null: none).
  struct elf_deferred_dynamic_relocs *deferred_dynamic_relocs;
};

// Drops what ABFD keeps of the dynamic relocation sections put off.
void _xof_elf_forget_deferred_dynamic_reloc_sections(xof *abfd);

// One section of a file's list of sections made from SHF_MERGE headers.
struct elf_mergeable_section {
  asection *sec;
  elf_mergeable_section *next;
};

// What few sections have: the members only output sections use (their
// relocation counts, indexes and symbols), a second relocation header, the
// section an SHF_LINK_ORDER section follows, the data of special contents
// (merged, stabs, .eh_frame), the dynamic relocations against local symbols
// of the section, and a group member's signature and group section. Made
// zeroed in the owner's pool on first store.
struct xof_elf_section_extra {
  union {
    const char *name;
    asymbol *id;
  } group;
  asection *sec_group;
  Elf_Internal_Shdr *rel_hdr2;
  elf_link_hash_entry **rel_hashes;
  asection *linked_to; // the sh_link of an SHF_LINK_ORDER section
  void *sec_info;
  void *local_dynrel;
  unsigned int rel_count, rel_count2;
  int rel_idx, rel_idx2;
};

// The ELF data of a section, in its file's pool; back ends extend it.
struct xof_elf_section_data {
  Elf_Internal_Shdr this_hdr;
  // The first relocation header, null while there is none; an input
  // section's is its file's own header of the relocation section.
  Elf_Internal_Shdr *rel_hdr;
  int this_idx;
  int dynindx;
  xof_elf_section_extra *extra; // null while the section has none of its members
  Elf_Internal_Rela *relocs;
  asection *sreloc;
  asection *next_in_group; // non-null for a member of a section group
  eh_cie_fde *fde_list;
};

// A canonical symbol made by the ELF code.
struct elf_symbol_type : xof_symbol {
  Elf_Internal_Sym internal_elf_sym;
  void *tc_data;
  unsigned short version; // from .gnu.version
};

// One rule of a special-sections table; a table ends with a null prefix.
// `suffix_length`: 0 exact name, -1 any tail, -2 exact name or a tail
// starting with a dot, above 0 the length of a required suffix that follows
// the prefix in `prefix`.
struct xof_elf_special_section {
  const char *prefix;
  int prefix_length;
  int suffix_length;
  unsigned int type;
  xof_vma attr;
};

inline xof_elf_section_data *elf_section_data(const asection *sec) {
  return static_cast<xof_elf_section_data *>(sec->used_by_xof);
}
// The section's first relocation header, or an empty one when it has none.
inline const Elf_Internal_Shdr *elf_rel_hdr(const xof_elf_section_data *esd) {
  static const Elf_Internal_Shdr none{};
  return esd->rel_hdr != nullptr ? esd->rel_hdr : &none;
}
// The members of the side record, neutral (null or zero) while it is absent.
inline const char *elf_group_name(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->group.name : nullptr;
}
inline asymbol *elf_group_id(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->group.id : nullptr;
}
inline asection *elf_sec_group(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->sec_group : nullptr;
}
inline Elf_Internal_Shdr *elf_rel_hdr2(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->rel_hdr2 : nullptr;
}
inline elf_link_hash_entry **elf_rel_hashes(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->rel_hashes : nullptr;
}
inline asection *elf_linked_to(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->linked_to : nullptr;
}
inline unsigned int elf_rel_count(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->rel_count : 0;
}
inline unsigned int elf_rel_count2(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->rel_count2 : 0;
}
inline int elf_rel_idx(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->rel_idx : 0;
}
inline int elf_rel_idx2(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->rel_idx2 : 0;
}
inline void *elf_sec_info(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->sec_info : nullptr;
}
inline void *elf_local_dynrel(const xof_elf_section_data *esd) {
  return esd->extra != nullptr ? esd->extra->local_dynrel : nullptr;
}
// The side record of SEC (a section with ELF data), made zeroed in its owner's
// pool when it has none; null when it cannot be made (the error is set).
xof_elf_section_extra *xof_elf_section_extra_of(asection *sec);
inline elf_obj_tdata *elf_tdata(const xof *abfd) {
  return static_cast<elf_obj_tdata *>(abfd->tdata);
}
inline const elf_backend_data *get_elf_backend_data(const xof *abfd) {
  return static_cast<const elf_backend_data *>(abfd->xvec->backend_data);
}
inline Elf_Internal_Ehdr *elf_elfheader(const xof *abfd) { return elf_tdata(abfd)->elf_header; }
inline Elf_Internal_Shdr **elf_elfsections(const xof *abfd) {
  return elf_tdata(abfd)->elf_sect_ptr;
}
inline unsigned int elf_numsections(const xof *abfd) { return elf_tdata(abfd)->num_elf_sections; }

// Per-file and per-section data, special sections.
xof_boolean xof_elf_allocate_object(xof *abfd, size_t object_size, elf_target_id object_id);
xof_boolean xof_elf_make_generic_object(xof *abfd);
xof_boolean xof_elf_mkcorefile(xof *abfd);
xof_boolean _xof_elf_new_section_hook(xof *abfd, asection *sec);
// Makes a section of ABFD named NAME with FLAGS and alignment ALIGNMENT_POWER,
// as xof_make_section_with_flags would, for a linker-made section whose ELF
// data is never changed once the new-section hook has filled it: sections whose
// data come out alike share one record. Null when the name is taken or memory
// runs out.
asection *_xof_elf_make_section_sharing_data(xof *abfd, const char *name, flagword flags,
                                             unsigned int alignment_power);
const xof_elf_special_section *_xof_elf_get_special_section(const char *name,
                                                            const xof_elf_special_section *spec,
                                                            unsigned int rela);
// Whether a section of this name holds debugging information.
xof_boolean _xof_elf_is_debug_section_name(const char *name);
asection *xof_section_from_elf_index(xof *abfd, unsigned int index);
asymbol *_xof_elf_make_empty_symbol(xof *abfd);

// Input sections.
xof_boolean xof_section_from_shdr(xof *abfd, unsigned int shindex);
char *xof_elf_string_from_elf_section(xof *abfd, unsigned int shindex, unsigned int strindex);
xof_boolean xof_section_from_phdr(xof *abfd, Elf_Internal_Phdr *hdr, int hdr_index);
long xof_get_elf_phdr_upper_bound(xof *abfd);
int xof_get_elf_phdrs(xof *abfd, void *phdrs);
xof_boolean _xof_elf_setup_sections(xof *abfd);

// Notes: FILEPOS is the file offset of BUF, or all ones when unknown.
xof_boolean elf_parse_notes(xof *abfd, char *buf, xof_size_type size, file_ptr filepos);

// Symbol versions of a shared object or executable.
xof_boolean _xof_elf_slurp_version_tables(xof *abfd, xof_boolean add_base);
// Dumps: one symbol in the style asked for, and the private headers.
void xof_elf_print_symbol(xof *abfd, void *filep, asymbol *symbol, xof_print_symbol_type how);
xof_boolean _xof_elf_print_private_xof_data(xof *abfd, void *farg);

xof_boolean _xof_elf_find_nearest_line(xof *abfd, asection *section, asymbol **symbols,
                                       xof_vma offset, const char **filename_ptr,
                                       const char **functionname_ptr, unsigned int *line_ptr);
xof_boolean _xof_elf_find_line(xof *abfd, asymbol **symbols, asymbol *symbol,
                               const char **filename_ptr, unsigned int *line_ptr);
xof_boolean _xof_elf_find_inliner_info(xof *abfd, const char **filename_ptr,
                                       const char **functionname_ptr, unsigned int *line_ptr);
xof_boolean _xof_elf_write_object_contents(xof *abfd);
xof_boolean _xof_elf_close_and_cleanup(xof *abfd);
// Offsets in edited .eh_frame and .stab sections: the entry was removed, or
// the field was rewritten and its relocation dropped.
inline constexpr xof_vma SECOFF_REMOVED = ~static_cast<xof_vma>(0);
inline constexpr xof_vma SECOFF_RELOC_DROPPED = ~static_cast<xof_vma>(0) - 1;
xof_vma _xof_elf_section_offset(xof *abfd, xof_link_info *info, asection *sec, xof_vma offset);
xof_vma _xof_elf_rel_local_sym(xof *abfd, Elf_Internal_Sym *sym, asection **psec, xof_vma addend);
xof_vma _xof_elf_rela_local_sym(xof *abfd, Elf_Internal_Sym *sym, asection **psec,
                                Elf_Internal_Rela *rel);
xof_boolean _xof_elf_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long machine);
long _xof_elf_canonicalize_reloc(xof *abfd, asection *section, arelent **relptr, asymbol **symbols);
long _xof_elf_get_reloc_upper_bound(xof *abfd, asection *section);
xof_boolean _xof_elf_init_private_section_data(xof *ixof, asection *isec, xof *oxof, asection *osec,
                                               xof_link_info *info);
xof_boolean _xof_elf_map_sections_to_segments(xof *abfd, xof_link_info *info);
int _xof_elf_sizeof_headers(xof *abfd, xof_link_info *info);
xof_boolean _xof_elf_set_section_contents(xof *abfd, asection *section, const void *location,
                                          file_ptr offset, xof_size_type count);

// ---------------------------------------------------------------------------
// Output: section headers, segments, file layout and writing.

// Lays the whole output out once; INFO is null when an object is copied.
xof_boolean _xof_elf_compute_section_file_positions(xof *abfd, xof_link_info *info);
// The offset after the section placed at OFFSET (rounded up to its alignment
// with ALIGN); all ones when the rounding overflows.
file_ptr _xof_elf_assign_file_position_for_section(Elf_Internal_Shdr *hdr, file_ptr offset,
                                                   xof_boolean align);
// Places the relocation sections left for later after everything else.
void _xof_elf_assign_file_positions_for_relocs(xof *abfd);
xof_boolean _xof_elf_init_reloc_shdr(xof *abfd, Elf_Internal_Shdr *rel_hdr, asection *asect,
                                     xof_boolean use_rela_p);
void _xof_elf_set_osabi(xof *abfd, xof_link_info *info);
int xof_elf_get_default_section_type(flagword flags);
elf_segment_map *_xof_elf_make_dynamic_segment(xof *abfd, asection *dynsec);
Elf_Internal_Phdr *_xof_elf_find_segment_containing_section(xof *abfd, asection *section);
// Puts SEC into every planned segment of ABFD that holds AFTER, right behind
// it; false when memory runs out.
xof_boolean _xof_elf_add_section_to_segments(xof *abfd, asection *after, asection *sec);
xof_boolean _xof_elf_write_corefile_contents(xof *abfd);
int xof_elf64_write_out_phdrs(xof *abfd, const Elf_Internal_Phdr *phdr, unsigned int count);
int xof_elf32_write_out_phdrs(xof *abfd, const Elf_Internal_Phdr *phdr, unsigned int count);
xof_boolean xof_elf64_write_shdrs_and_ehdr(xof *abfd);
xof_boolean xof_elf32_write_shdrs_and_ehdr(xof *abfd);
xof_boolean xof_elf64_checksum_contents(xof *abfd, void (*process)(const void *, size_t, void *),
                                        void *arg);
xof_boolean xof_elf32_checksum_contents(xof *abfd, void (*process)(const void *, size_t, void *),
                                        void *arg);

// The x86-64 vectors' relocation lookup.
reloc_howto_type *elf64_x86_64_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code);

// ---------------------------------------------------------------------------
// Symbol tables, relocation tables and section groups.

struct symbol_info;
struct xof_strtab_hash;
struct Elf_External_Sym_Shndx;

// The class records.
extern const elf_size_info _xof_elf64_size_info;
extern const elf_size_info _xof_elf32_size_info;

// Internal symbols read one at a time for relocations against locals (a file
// whose local symbols cannot be read in one piece): 32 direct-mapped slots
// keyed by index & 31, all empty (all ones) when another file takes the cache
// over.
struct sym_cache {
  xof *axof;
  unsigned int indx[32];
  Elf_Internal_Sym sym[32];
};

// COUNT internal symbols from FIRST on; a null INTSYM_BUF gets a heap block
// that the caller frees. Null on failure.
Elf_Internal_Sym *xof_elf_get_elf_syms(xof *ixof, Elf_Internal_Shdr *symtab_hdr, size_t count,
                                       size_t first, Elf_Internal_Sym *intsym_buf, void *extsym_buf,
                                       Elf_External_Sym_Shndx *extshndx_buf);
const char *xof_elf_sym_name(xof *abfd, Elf_Internal_Shdr *symtab_hdr, Elf_Internal_Sym *isym,
                             asection *sym_sec);
// Where the name of ISYM lies: its offset, returned, in the string table whose index is
// stored in SHINDEX. A nameless section symbol is named by its section's header.
unsigned int xof_elf_sym_name_place(const xof *abfd, const Elf_Internal_Shdr *symtab_hdr,
                                    const Elf_Internal_Sym *isym, unsigned int *shindex);
Elf_Internal_Sym *xof_sym_from_r_symndx(sym_cache *cache, xof *abfd, unsigned long r_symndx);
// SIZE bytes of ABFD at OFFSET in place (see xof_image), from the span of its file that
// holds its relocation sections and string tables, mapped on the first call; null when they
// are not in that span or it could not be mapped.
xof_byte *_xof_elf_image(xof *abfd, file_ptr offset, xof_size_type size);
// Adds SEC, just made from an SHF_MERGE header of ABFD, to the end of ABFD's list of such
// sections.
xof_boolean _xof_elf_note_mergeable_section(xof *abfd, asection *sec);

long xof_elf64_slurp_symbol_table(xof *abfd, asymbol **symptrs, xof_boolean dynamic);
long xof_elf32_slurp_symbol_table(xof *abfd, asymbol **symptrs, xof_boolean dynamic);
long _xof_elf_get_symtab_upper_bound(xof *abfd);
long _xof_elf_get_dynamic_symtab_upper_bound(xof *abfd);
long _xof_elf_canonicalize_symtab(xof *abfd, asymbol **alocation);
long _xof_elf_canonicalize_dynamic_symtab(xof *abfd, asymbol **alocation);
void _xof_elf_get_symbol_info(xof *abfd, asymbol *symbol, symbol_info *ret);
xof_boolean _xof_elf_is_local_label_name(xof *abfd, const char *name);
alent *_xof_elf_get_lineno(xof *abfd, asymbol *symbol);
xof_strtab_hash *_xof_elf_stringtab_init(xof_size_type expected = 0);
int _xof_elf_symbol_from_xof_symbol(xof *abfd, asymbol **asym_ptr_ptr);
unsigned int _xof_elf_section_from_xof_section(xof *abfd, asection *asect);
// Orders and writes the output symbol table into `.symtab` (and
// `.symtab_shndx`); the names go into a new table returned through STTP.
xof_boolean swap_out_syms(xof *abfd, xof_strtab_hash **sttp, int relocatable_p);
long _xof_elf_get_synthetic_symtab(xof *abfd, long symcount, asymbol **syms, long dynsymcount,
                                   asymbol **dynsyms, asymbol **ret);

xof_boolean xof_elf64_slurp_reloc_table(xof *abfd, asection *asect, asymbol **symbols,
                                        xof_boolean dynamic);
xof_boolean xof_elf32_slurp_reloc_table(xof *abfd, asection *asect, asymbol **symbols,
                                        xof_boolean dynamic);
void xof_elf64_write_relocs(xof *abfd, asection *sec, void *failedp);
void xof_elf32_write_relocs(xof *abfd, asection *sec, void *failedp);
long _xof_elf_get_dynamic_reloc_upper_bound(xof *abfd);
long _xof_elf_canonicalize_dynamic_reloc(xof *abfd, arelent **storage, asymbol **syms);
// Replaces the howto of a relocation from a file of another format by the
// output back end's generic one.
xof_boolean _xof_elf_validate_reloc(xof *abfd, arelent *areloc);
xof_reloc_status_type xof_elf_generic_reloc(xof *abfd, arelent *reloc_entry, asymbol *symbol,
                                            void *data, asection *input_section, xof *output_xof,
                                            char **error_message);
xof_reloc_status_type _xof_elf_rel_vtable_reloc_fn(xof *abfd, arelent *reloc_entry, asymbol *symbol,
                                                   void *data, asection *input_section,
                                                   xof *output_xof, char **error_message);
void _xof_elf_no_info_to_howto(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst);

// Group membership of a section with SHF_GROUP, while it is made from HDR.
xof_boolean _xof_elf_setup_group(xof *abfd, Elf_Internal_Shdr *hdr, asection *newsect);
xof_boolean xof_elf_is_group_section(xof *abfd, const asection *sec);
xof_boolean _xof_elf_fixup_group_sections(xof *abfd, asection *discarded);
void xof_elf_set_group_contents(xof *abfd, asection *sec, void *failedptr);

#endif
