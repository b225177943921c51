// The COFF layer under the two PE vectors: per-object and per-section COFF and
// PE data, the normalised symbol table, the COFF back-end record, and the
// operations the readers, the writer, the COFF linker, the core and the
// message printer share.
#ifndef KN_XOF_LIBCOFF_H
#define KN_XOF_LIBCOFF_H

#include <cstdio>

#include "coff/internal.h"
#include "xof/reloc.h"
#include "xof/xof.h"

struct xof_link_info;
struct xof_link_hash_entry;
struct coff_final_link_info;
struct coff_link_hash_entry;

extern const xof_target i386pei_vec;
extern const xof_target x86_64pei_vec;

// ---------------------------------------------------------------------------
// Symbols

// One entry of the normalised symbol table: a symbol entry or an aux entry.
struct combined_entry_type {
  // On output, the entry's index in the output symbol table.
  unsigned int offset;
  // The field holds a reference to another entry (fix_line: a line-table
  // position) that output turns back into an index.
  unsigned int fix_value : 1;
  unsigned int fix_tag : 1;
  unsigned int fix_end : 1;
  unsigned int fix_scnlen : 1;
  unsigned int fix_line : 1;
  union {
    internal_syment syment;
    internal_auxent auxent;
  } u;
};

struct coff_symbol_type;

// One entry of a line list: line 0 marks a function entry.
struct alent {
  unsigned int line_number;
  union {
    asymbol *sym;
    xof_vma offset;
  } u;
};
using lineno_cache_entry = alent;

struct coff_symbol_type : xof_symbol {
  combined_entry_type *native; // null for a symbol made elsewhere
  alent *lineno;
  xof_boolean done_lineno;
};

// The COMDAT record the COFF reader attaches to a section.
struct coff_comdat_info {
  const char *name; // the COMDAT symbol's name
  long symbol;      // its raw symbol index
};

// ---------------------------------------------------------------------------
// Per-object and per-section data

struct coff_tdata {
  coff_symbol_type *symbols; // one per symbol entry, null until read
  int32_t *conversion_table; // raw entry index -> canonical symbol index
  int32_t conv_table_size;
  file_ptr sym_filepos;
  combined_entry_type *raw_syments;
  uint32_t raw_syment_count;
  int32_t relocbase;
  unsigned int local_n_btmask;
  unsigned int local_n_btshft;
  unsigned int local_n_tmask;
  unsigned int local_n_tshift;
  unsigned int local_symesz;
  unsigned int local_auxesz;
  unsigned int local_linesz;
  void *external_syms; // heap block
  xof_boolean keep_syms;
  char *strings; // heap block; the first 4 bytes are the size word
  xof_size_type strings_len;
  xof_boolean keep_strings;
  xof_boolean strings_written;
  int pe;
  coff_link_hash_entry **sym_hashes;
  int *local_toc_sym_map;
  xof_link_info *link_info;
  void *line_info;
  void *dwarf2_find_line_info;
  int32_t timestamp;
  flagword flags;
  char *go32stub;
};

// The in-reloc test of a build: does a relocated address need a base relocation?
typedef xof_boolean (*pe_in_reloc_p_type)(xof *, const reloc_howto_type *);

struct pe_tdata : coff_tdata {
  internal_extra_pe_aouthdr pe_opthdr;
  int dll;
  int has_reloc_section;
  int dont_strip_reloc;
  pe_in_reloc_p_type in_reloc_p;
  flagword real_flags;
};

struct coff_section_tdata {
  internal_reloc *relocs;
  xof_boolean keep_relocs;
  xof_byte *contents;
  xof_boolean keep_contents;
  // The line-lookup cache.
  xof_vma offset;
  long i;
  const char *function;
  int line_base;
  coff_comdat_info *comdat;
  void *stab_info;
  void *tdata; // pei_section_tdata
};

struct pei_section_tdata {
  xof_size_type virt_size;
  int32_t pe_flags;
};

inline coff_tdata *coff_data(const xof *abfd) { return static_cast<coff_tdata *>(abfd->tdata); }
inline pe_tdata *pe_data(const xof *abfd) { return static_cast<pe_tdata *>(abfd->tdata); }
inline coff_section_tdata *coff_section_data(const asection *sec) {
  return static_cast<coff_section_tdata *>(sec->used_by_xof);
}
inline pei_section_tdata *pei_section_data(const asection *sec) {
  coff_section_tdata *d = coff_section_data(sec);
  return d != nullptr ? static_cast<pei_section_tdata *>(d->tdata) : nullptr;
}
// Makes sure a section has zeroed COFF and PE section data from its owner's pool.
pei_section_tdata *pei_section_data_make(xof *abfd, asection *sec);

// ---------------------------------------------------------------------------
// The COFF back-end record

enum coff_symbol_classification {
  COFF_SYMBOL_GLOBAL,
  COFF_SYMBOL_COMMON,
  COFF_SYMBOL_UNDEFINED,
  COFF_SYMBOL_LOCAL,
  COFF_SYMBOL_PE_SECTION
};

struct xof_coff_backend_data {
  void (*_xof_coff_swap_aux_in)(xof *, void *ext, int type, int klass, int indx, int numaux,
                                void *in);
  void (*_xof_coff_swap_sym_in)(xof *, void *ext, void *in);
  void (*_xof_coff_swap_lineno_in)(xof *, void *ext, void *in);
  unsigned int (*_xof_coff_swap_aux_out)(xof *, void *in, int type, int klass, int indx, int numaux,
                                         void *ext);
  unsigned int (*_xof_coff_swap_sym_out)(xof *, void *in, void *ext);
  unsigned int (*_xof_coff_swap_lineno_out)(xof *, void *in, void *ext);
  unsigned int (*_xof_coff_swap_reloc_out)(xof *, void *in, void *ext);
  unsigned int (*_xof_coff_swap_filehdr_out)(xof *, void *in, void *ext);
  unsigned int (*_xof_coff_swap_aouthdr_out)(xof *, void *in, void *ext);
  unsigned int (*_xof_coff_swap_scnhdr_out)(xof *, void *in, void *ext);
  unsigned int _xof_filhsz;
  unsigned int _xof_aoutsz;
  unsigned int _xof_scnhsz;
  unsigned int _xof_symesz;
  unsigned int _xof_auxesz;
  unsigned int _xof_relsz;
  unsigned int _xof_linesz;
  unsigned int _xof_filnmlen;
  xof_boolean _xof_coff_long_filenames;
  // Switched on for the rest of the run once a long section name is read.
  xof_boolean _xof_coff_long_section_names;
  xof_boolean (*_xof_coff_set_long_section_names)(xof *, int enable);
  unsigned int _xof_coff_default_section_alignment_power;
  xof_boolean _xof_coff_force_symnames_in_strings;
  unsigned int _xof_coff_debug_string_prefix_length;
  void (*_xof_coff_swap_filehdr_in)(xof *, void *ext, void *in);
  void (*_xof_coff_swap_aouthdr_in)(xof *, void *ext, void *in);
  void (*_xof_coff_swap_scnhdr_in)(xof *, void *ext, void *in);
  void (*_xof_coff_swap_reloc_in)(xof *, void *ext, void *in);
  xof_boolean (*_xof_coff_bad_format_hook)(xof *, void *internal_filehdr);
  xof_boolean (*_xof_coff_set_arch_mach_hook)(xof *, void *internal_filehdr);
  void *(*_xof_coff_mkobject_hook)(xof *, void *internal_filehdr, void *internal_aouthdr);
  xof_boolean (*_xof_styp_to_sec_flags_hook)(xof *, void *internal_scnhdr, const char *name,
                                             asection *, flagword *);
  void (*_xof_set_alignment_hook)(xof *, asection *, void *internal_scnhdr);
  xof_boolean (*_xof_coff_slurp_symbol_table)(xof *);
  xof_boolean (*_xof_coff_symname_in_debug)(xof *, internal_syment *);
  xof_boolean (*_xof_coff_pointerize_aux_hook)(xof *, combined_entry_type *table_base,
                                               combined_entry_type *symbol, unsigned int indaux,
                                               combined_entry_type *aux);
  xof_boolean (*_xof_coff_print_aux)(xof *, FILE *, combined_entry_type *table_base,
                                     combined_entry_type *symbol, combined_entry_type *aux,
                                     unsigned int indaux);
  void (*_xof_coff_reloc16_extra_cases)(xof *, xof_link_info *, xof_link_order *, arelent *,
                                        xof_byte *data, unsigned int *src_ptr,
                                        unsigned int *dst_ptr);
  int (*_xof_coff_reloc16_estimate)(xof *, asection *, arelent *, unsigned int shrink,
                                    xof_link_info *);
  coff_symbol_classification (*_xof_coff_classify_symbol)(xof *, internal_syment *);
  xof_boolean (*_xof_coff_compute_section_file_positions)(xof *);
  xof_boolean (*_xof_coff_start_final_link)(xof *, xof_link_info *);
  xof_boolean (*_xof_coff_relocate_section)(xof *output, xof_link_info *, xof *input, asection *,
                                            xof_byte *contents, internal_reloc *,
                                            internal_syment *syms, asection **sections);
  reloc_howto_type *(*_xof_coff_rtype_to_howto)(xof *, asection *, internal_reloc *,
                                                coff_link_hash_entry *, internal_syment *,
                                                xof_vma *addend);
  xof_boolean (*_xof_coff_adjust_symndx)(xof *output, xof_link_info *, xof *input, asection *,
                                         internal_reloc *, xof_boolean *adjusted);
  xof_boolean (*_xof_coff_link_add_one_symbol)(xof_link_info *, xof *, const char *name, flagword,
                                               asection *, xof_vma, const char *string,
                                               xof_boolean copy, xof_boolean collect,
                                               xof_link_hash_entry **);
  xof_boolean (*_xof_coff_link_output_has_begun)(xof *, coff_final_link_info *);
  xof_boolean (*_xof_coff_final_link_postscript)(xof *, coff_final_link_info *);
  xof_boolean (*_xof_coff_print_pdata)(xof *, void *);
};

inline xof_coff_backend_data *coff_backend_info(const xof *abfd) {
  // The records are mutable: the long-section-names switch changes at run time.
  return const_cast<xof_coff_backend_data *>(
      static_cast<const xof_coff_backend_data *>(abfd->xvec->backend_data));
}

// ---------------------------------------------------------------------------
// The symbol layer (coffgen.cc)

long coff_get_symtab_upper_bound(xof *abfd);
long coff_canonicalize_symtab(xof *abfd, asymbol **alocation);
asymbol *coff_make_empty_symbol(xof *abfd);
alent *coff_get_lineno(xof *abfd, asymbol *symbol);
xof_boolean coff_find_nearest_line(xof *abfd, asection *section, asymbol **symbols, xof_vma offset,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr);
xof_boolean coff_find_inliner_info(xof *abfd, const char **filename_ptr,
                                   const char **functionname_ptr, unsigned int *line_ptr);
int coff_sizeof_headers(xof *abfd, xof_link_info *info);
long coff_get_reloc_upper_bound(xof *abfd, asection *section);
void coff_print_symbol(xof *abfd, void *filep, asymbol *symbol, xof_print_symbol_type how);
asymbol *coff_xof_make_debug_symbol(xof *abfd, void *ptr, unsigned long sz);
void coff_get_symbol_info(xof *abfd, asymbol *symbol, symbol_info *ret);

// Null when the object is not COFF or the section carries no record.
coff_comdat_info *xof_coff_get_comdat_section(xof *abfd, asection *section);
asection *coff_section_from_xof_index(xof *abfd, int section_index);
coff_symbol_type *coff_symbol_from(xof *abfd, asymbol *symbol);
xof_boolean _xof_coff_is_local_label_name(xof *abfd, const char *name);
const char *_xof_coff_read_string_table(xof *abfd);
xof_boolean _xof_coff_get_external_symbols(xof *abfd);
// Whether the aux entries of every loaded raw symbol lie inside the table; the
// first symbol whose entries run past its end is reported.
bool _xof_coff_aux_entries_fit(xof *abfd);
xof_boolean _xof_coff_free_symbols(xof *abfd);
// Null when the name cannot be read (a bad string-table offset included).
const char *_xof_coff_internal_syment_name(xof *abfd, const internal_syment *sym, char *buf);
combined_entry_type *coff_get_normalized_symtab(xof *abfd);
internal_reloc *_xof_coff_read_internal_relocs(xof *abfd, asection *sec, xof_boolean cache,
                                               xof_byte *external_relocs,
                                               xof_boolean require_internal,
                                               internal_reloc *internal_relocs);

xof_boolean xof_coff_get_syment(xof *abfd, asymbol *symbol, internal_syment *psyment);
xof_boolean xof_coff_get_auxent(xof *abfd, asymbol *symbol, int indx,
                                union internal_auxent *pauxent);
xof_boolean xof_coff_set_symbol_class(xof *abfd, asymbol *symbol, unsigned int symbol_class);

// A symbol of function type: derived type 2 in the first derived-type field.
inline bool coff_is_function_type(const xof *abfd, unsigned int type) {
  const coff_tdata *t = coff_data(abfd);
  return (type & t->local_n_tmask) == (static_cast<unsigned int>(DT_FCN) << t->local_n_btshft);
}

// ---------------------------------------------------------------------------
// The generic COFF reader and the PE reader (coffcode.cc, peicode.cc)

const xof_target *coff_object_p(xof *abfd);
const xof_target *pe_xof_object_p(xof *abfd);
xof_boolean pe_mkobject(xof *abfd);
void *pe_mkobject_hook(xof *abfd, void *filehdr, void *aouthdr);
void coff_swap_filehdr_in(xof *abfd, void *src, void *dst);
xof_boolean coff_new_section_hook(xof *abfd, asection *section);
xof_boolean styp_to_sec_flags(xof *abfd, void *hdr, const char *name, asection *section,
                              flagword *flags_ptr);
void coff_set_alignment_hook(xof *abfd, asection *section, void *scnhdr);
xof_boolean coff_slurp_symbol_table(xof *abfd);
coff_symbol_classification coff_classify_symbol(xof *abfd, internal_syment *syment);
xof_boolean xof_coff_set_long_section_names_allowed(xof *abfd, int enable);
xof_boolean coff_print_aux(xof *abfd, FILE *file, combined_entry_type *table_base,
                           combined_entry_type *symbol, combined_entry_type *aux,
                           unsigned int indaux);
long coff_canonicalize_reloc(xof *abfd, asection *section, arelent **relptr, asymbol **symbols);
xof_boolean pe_xof_copy_private_xof_data(xof *ibfd, xof *obfd);
xof_boolean pe_print_private_xof_data(xof *abfd, void *vfile);
void *buy_and_read(xof *abfd, file_ptr where, xof_size_type size);

// Import-library members (peicode.cc).
const xof_target *pe_ILF_object_p(xof *abfd);

// ---------------------------------------------------------------------------
// Relocations (coff-i386.cc, coff-x86_64.cc)

void coff_swap_reloc_in(xof *abfd, void *src, void *dst);
unsigned int coff_swap_reloc_out(xof *abfd, void *src, void *dst);

// The howto row of a COFF relocation type of the object's vector; null
// for a type above 20.
reloc_howto_type *coff_i386_howto(unsigned int type);
reloc_howto_type *coff_amd64_howto(unsigned int type);
reloc_howto_type *coff_i386_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code);
reloc_howto_type *coff_amd64_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code);
reloc_howto_type *coff_i386_reloc_name_lookup(xof *abfd, const char *name);
reloc_howto_type *coff_amd64_reloc_name_lookup(xof *abfd, const char *name);
reloc_howto_type *coff_i386_rtype_to_howto(xof *abfd, asection *sec, internal_reloc *rel,
                                           coff_link_hash_entry *h, internal_syment *sym,
                                           xof_vma *addendp);
reloc_howto_type *coff_amd64_rtype_to_howto(xof *abfd, asection *sec, internal_reloc *rel,
                                            coff_link_hash_entry *h, internal_syment *sym,
                                            xof_vma *addendp);
xof_boolean coff_pe_i386_relocate_section(xof *output, xof_link_info *info, xof *input,
                                          asection *section, xof_byte *contents,
                                          internal_reloc *relocs, internal_syment *syms,
                                          asection **sections);
xof_boolean coff_pe_amd64_relocate_section(xof *output, xof_link_info *info, xof *input,
                                           asection *section, xof_byte *contents,
                                           internal_reloc *relocs, internal_syment *syms,
                                           asection **sections);
xof_boolean coff_i386_in_reloc_p(xof *abfd, const reloc_howto_type *howto);
xof_boolean coff_amd64_in_reloc_p(xof *abfd, const reloc_howto_type *howto);

// ---------------------------------------------------------------------------
// PE writing, the COFF linker and the final-link postscript: the operations
// the vectors and back-end records name.

xof_boolean coff_write_object_contents(xof *abfd);
xof_boolean coff_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long machine);
xof_boolean coff_set_section_contents(xof *abfd, asection *section, const void *location,
                                      file_ptr offset, xof_size_type count);
xof_boolean coff_compute_section_file_positions(xof *abfd);
xof_boolean coff_link_output_has_begun(xof *abfd, coff_final_link_info *info);
xof_boolean _xof_pei_final_link_postscript(xof *abfd, coff_final_link_info *info);
xof_boolean _xof_coff_generic_relocate_section(xof *output, xof_link_info *info, xof *input,
                                               asection *section, xof_byte *contents,
                                               internal_reloc *relocs, internal_syment *syms,
                                               asection **sections);
xof_link_hash_table *_xof_coff_link_hash_table_create(xof *abfd);
xof_boolean _xof_coff_link_add_symbols(xof *abfd, xof_link_info *info);
xof_boolean _xof_coff_final_link(xof *abfd, xof_link_info *info);
xof_boolean _xof_coff_link_input_xof(coff_final_link_info *finfo, xof *input_xof);

// ---------------------------------------------------------------------------
// Writing PE images and the COFF linker

#include "xof/elflink.h"
#include "xoflink.h"

struct xof_strtab_hash;

// A debugging symbol whose section-relative value is relocated on output.
#ifndef SYM_DEBUG_RELOCATED
#define SYM_DEBUG_RELOCATED 0x20000
#endif

xof_boolean coff_link_add_symbols(xof *abfd, xof_link_info *info);

// The global symbol table of a link with a COFF output.
struct coff_link_hash_table : xof_link_hash_table {
  stab_info stab_info_;
};

struct coff_link_hash_entry : xof_link_hash_entry {
  // Output symbol index; -1 not written yet, -2 must be written (a relocation
  // of the output names it).
  int32_t indx;
  uint16_t type;
  uint8_t symbol_class;
  int8_t numaux;
  xof *auxxof;
  internal_auxent *aux;
  uint16_t coff_link_hash_flags;
};

// The entry's kind in the link; its `type` member is the COFF symbol type.
inline xof_link_hash_type coff_link_type(const coff_link_hash_entry *h) {
  return static_cast<const xof_link_hash_entry *>(h)->type;
}

// The entry was seen as a PE section symbol.
#define COFF_LINK_HASH_PE_SECTION_SYMBOL 0x1

inline coff_link_hash_table *coff_hash_table(const xof_link_info *info) {
  return static_cast<coff_link_hash_table *>(info->hash);
}

struct coff_debug_merge_element {
  coff_debug_merge_element *next;
  const char *name;
  unsigned int type;
  long tagndx;
};

struct coff_debug_merge_type {
  coff_debug_merge_type *next;
  int type_class;
  long indx;
  coff_debug_merge_element *elements;
};

struct coff_debug_merge_hash_entry {
  xof_hash_entry root;
  coff_debug_merge_type *types;
};

struct coff_debug_merge_hash_table {
  xof_hash_table root;
};

struct coff_link_section_info {
  internal_reloc *relocs;
  coff_link_hash_entry **rel_hashes;
};

// The state of one COFF final link.
struct coff_final_link_info {
  xof_link_info *info;
  xof *output_xof;
  xof_boolean failed;
  xof_boolean global_to_static;
  xof_strtab_hash *strtab;
  coff_link_section_info *section_info;
  long last_file_index;
  internal_syment last_file;
  long last_bf_index;
  internal_auxent last_bf;
  coff_debug_merge_hash_table debug_merge;
  internal_syment *internal_syms;
  asection **sec_ptrs;
  long *sym_indices;
  xof_byte *outsyms;
  xof_byte *linenos;
  xof_byte *contents;
  xof_byte *external_relocs;
  internal_reloc *internal_relocs;
};

xof_boolean _xof_coff_link_hash_table_init(coff_link_hash_table *table, xof *abfd,
                                           xof_hash_newfunc_type newfunc, unsigned int entsize);
xof_hash_entry *_xof_coff_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                            const char *string);
xof_hash_entry *_xof_coff_debug_merge_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                                   const char *string);
xof_boolean _xof_coff_write_global_sym(xof_link_hash_entry *h, void *data);
xof_boolean _xof_coff_write_task_globals(xof_link_hash_entry *h, void *data);
xof_boolean _xof_coff_reloc_link_order(xof *output_xof, coff_final_link_info *finfo,
                                       asection *output_section, xof_link_order *link_order);

// PE output: layout, contents and the final write of an image.
// Stamps the image checksum into the optional header of a written image.
xof_boolean coff_apply_checksum(xof *abfd);

// The COFF symbol table of an output that has a symbol list of its own.
unsigned int coff_count_linenumbers(xof *abfd);
xof_boolean coff_renumber_symbols(xof *abfd, int *first_undef);
void coff_mangle_symbols(xof *abfd);
xof_boolean coff_write_symbols(xof *abfd);
xof_boolean coff_write_linenumbers(xof *abfd);

// The data directories that need symbols, after a final link.
xof_boolean _xof_pex64i_final_link_postscript(xof *abfd, coff_final_link_info *finfo);
// Rebuilds the section-described data directories before the optional header is written.
void _xof_pe_rebuild_data_directories(xof *abfd, internal_extra_pe_aouthdr *extra);

#endif
