// The a.out support: the in-memory forms of the a.out records, the private
// data of an a.out file, the per-target back-end record, the a.out link hash
// table, and the operations of the 32-bit a.out template that the i386 Linux
// vector is built from. The memory-image vectors are declared here too, for
// the target list.
#ifndef KN_XOF_LIBAOUT_H
#define KN_XOF_LIBAOUT_H

#include "aout/aout.h"
#include "xof/libxof.h"
#include "xof/reloc.h"
#include "xof/syms.h"
#include "xof/xof.h"
#include "xoflink.h"

extern const xof_target i386linux_vec;

// The exec header in memory; the sizes are widened from the file's 32 bits.
struct internal_exec {
  uint32_t a_info;
  xof_vma a_text;
  xof_vma a_data;
  xof_vma a_bss;
  xof_vma a_syms;
  xof_vma a_entry;
  xof_vma a_trsize;
  xof_vma a_drsize;
};

inline unsigned int N_MAGIC(const internal_exec &e) { return e.a_info & 0xffff; }
inline unsigned int N_MACHTYPE(const internal_exec &e) { return (e.a_info >> 16) & 0xff; }

// The canonical symbol of an a.out file: the three raw fields kept beside it.
struct aout_symbol : xof_symbol {
  short desc;
  char other;
  unsigned char type;
};

enum aout_subformat { default_format = 0, mox_encap_format = 1, q_magic_format = 2 };
enum aout_magic { undecided_magic = 0, z_magic, o_magic, n_magic };

struct aout_link_hash_entry;

struct aoutdata {
  internal_exec *hdr;
  aout_symbol *symbols;
  asection *textsec;
  asection *datasec;
  asection *bsssec;
  file_ptr sym_filepos;
  file_ptr str_filepos;
  unsigned int reloc_entry_size;
  unsigned int symbol_entry_size;
  unsigned long page_size;
  unsigned long segment_size;
  unsigned long zmagic_disk_block_size;
  unsigned int exec_bytes_size;
  aout_subformat subformat;
  aout_magic magic;
  char *line_buf;
  external_nlist *external_syms;
  xof_size_type external_sym_count;
  char *external_strings;
  xof_size_type external_string_size;
  aout_link_hash_entry **sym_hashes;
};

// The private data and the header copy, allocated as one block.
struct aout_data_struct {
  aoutdata a;
  internal_exec e;
};

inline aoutdata *aout_data(const xof *abfd) { return static_cast<aoutdata *>(abfd->tdata); }
inline internal_exec *exec_hdr(const xof *abfd) { return aout_data(abfd)->hdr; }
inline aout_symbol *aout_symbol_of(asymbol *s) { return static_cast<aout_symbol *>(s); }

// The per-target constants and hooks of the a.out template.
struct aout_backend_data {
  unsigned char zmagic_mapped_contiguous;
  unsigned char text_includes_header;
  unsigned char entry_is_text_address;
  unsigned char exec_hdr_flags;
  xof_vma default_text_vma;
  xof_boolean (*set_sizes)(xof *);
  unsigned char exec_header_not_counted;
  xof_boolean (*add_dynamic_symbols)(xof *, xof_link_info *, external_nlist **, xof_size_type *,
                                     char **, xof_size_type *);
  xof_boolean (*add_one_symbol)(xof_link_info *, xof *, const char *, flagword, asection *, xof_vma,
                                const char *, xof_boolean, xof_boolean, xof_link_hash_entry **);
  xof_boolean (*link_dynamic_object)(xof_link_info *, xof *);
  xof_boolean (*write_dynamic_symbol)(xof *, xof_link_info *, aout_link_hash_entry *);
  xof_boolean (*check_dynamic_reloc)(xof_link_info *, xof *, asection *, aout_link_hash_entry *,
                                     void *, xof_byte *, xof_boolean *, xof_vma *);
  xof_boolean (*finish_dynamic_link)(xof *, xof_link_info *);
};

inline const aout_backend_data *aout_backend_info(const xof *abfd) {
  return static_cast<const aout_backend_data *>(abfd->xvec->backend_data);
}

// ---------------------------------------------------------------------------
// Records and symbols

extern const reloc_howto_type aout_32_std_howto_table[41];
extern const reloc_howto_type aout_32_ext_howto_table[27];

void aout_32_swap_exec_header_in(xof *abfd, const external_exec *bytes, internal_exec *execp);
void aout_32_swap_exec_header_out(xof *abfd, const internal_exec *execp, external_exec *bytes);
machine_type aout_32_machine_type(xof_architecture arch, unsigned long machine,
                                  xof_boolean *unknown);
xof_boolean aout_32_translate_symbol_table(xof *abfd, aout_symbol *in, const external_nlist *ext,
                                           xof_size_type count, const char *str,
                                           xof_size_type strsize, xof_boolean dynamic);
xof_boolean aout_get_external_symbols(xof *abfd);
void aout_link_free_symbols(xof *abfd);
xof_boolean aout_32_slurp_symbol_table(xof *abfd);
long aout_32_get_symtab_upper_bound(xof *abfd);
long aout_32_canonicalize_symtab(xof *abfd, asymbol **location);
asymbol *aout_32_make_empty_symbol(xof *abfd);
void aout_32_swap_std_reloc_in(xof *abfd, const reloc_std_external *bytes, arelent *cache_ptr,
                               asymbol **symbols, xof_size_type symcount);
void aout_32_swap_ext_reloc_in(xof *abfd, const reloc_ext_external *bytes, arelent *cache_ptr,
                               asymbol **symbols, xof_size_type symcount);
void aout_32_swap_std_reloc_out(xof *abfd, const arelent *g, reloc_std_external *natptr);
void aout_32_swap_ext_reloc_out(xof *abfd, const arelent *g, reloc_ext_external *natptr);
xof_boolean aout_32_slurp_reloc_table(xof *abfd, asection *asect, asymbol **symbols);
long aout_32_get_reloc_upper_bound(xof *abfd, asection *asect);
long aout_32_canonicalize_reloc(xof *abfd, asection *section, arelent **relptr, asymbol **symbols);
reloc_howto_type *aout_32_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code);
reloc_howto_type *aout_32_reloc_name_lookup(xof *abfd, const char *r_name);
xof_boolean emit_stringtab(xof *abfd, xof_strtab_hash *tab);
alent *aout_32_get_lineno(xof *abfd, asymbol *symbol);
int aout_32_sizeof_headers(xof *abfd, xof_link_info *info);
xof_boolean aout_32_xof_free_cached_info(xof *abfd);
void aout_32_get_symbol_info(xof *abfd, asymbol *symbol, symbol_info *ret);
void aout_32_print_symbol(xof *abfd, void *afile, asymbol *symbol, xof_print_symbol_type how);

// The string of a name index, or null when the index lies outside the table.
inline const char *aout_string_at(const aoutdata *d, xof_vma strx) {
  if (strx >= d->external_string_size)
    return nullptr;
  return d->external_strings + strx;
}

// ---------------------------------------------------------------------------
// Objects and layout

xof_boolean aout_32_mkobject(xof *abfd);
xof_boolean aout_32_new_section_hook(xof *abfd, asection *newsect);
xof_boolean aout_32_make_sections(xof *abfd);
const xof_target *aout_32_some_aout_object_p(xof *abfd, internal_exec *execp,
                                             const xof_target *(*callback)(xof *));
xof_boolean aout_32_adjust_sizes_and_vmas(xof *abfd, xof_size_type *text_size);
xof_boolean aout_32_set_section_contents(xof *abfd, asection *section, const void *location,
                                         file_ptr offset, xof_size_type count);
xof_boolean aout_32_write_syms(xof *abfd);
xof_boolean aout_32_squirt_out_relocs(xof *abfd, asection *section);
xof_boolean aout_32_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long machine);
xof_boolean aout_32_find_nearest_line(xof *abfd, asection *section, asymbol **symbols,
                                      xof_vma offset, const char **filename_ptr,
                                      const char **functionname_ptr, unsigned int *line_ptr);
long aout_32_read_minisymbols(xof *abfd, xof_boolean dynamic, void **minisymsp,
                              unsigned int *sizep);
asymbol *aout_32_minisymbol_to_symbol(xof *abfd, xof_boolean dynamic, const void *minisym,
                                      asymbol *sym);

// ---------------------------------------------------------------------------
// Linking

struct aout_link_hash_entry : xof_link_hash_entry {
  // Already in the output symbol table, or never to go there.
  xof_boolean written;
  // The output symbol index; -1 while not written, -2 to be written even when stripping.
  long indx;
};

struct aout_link_hash_table : xof_link_hash_table {};

xof_link_hash_table *aout_32_link_hash_table_create(xof *abfd);
xof_boolean aout_32_link_hash_table_init(aout_link_hash_table *table, xof *abfd,
                                         xof_hash_newfunc_type newfunc, unsigned int entsize);
xof_hash_entry *aout_32_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                          const char *string);
xof_boolean aout_32_link_add_symbols(xof *abfd, xof_link_info *info);

struct aout_link_includes_totals {
  aout_link_includes_totals *next;
  xof_vma total;
};

struct aout_link_includes_entry {
  xof_hash_entry root;
  aout_link_includes_totals *totals;
};

struct aout_link_includes_table {
  xof_hash_table root;
};

xof_hash_entry *aout_link_includes_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                           const char *string);

// Computes the text relocation, data relocation and symbol table offsets of
// a laid-out output from its header.
typedef void (*aout_final_link_callback)(xof *, file_ptr *, file_ptr *, file_ptr *);
xof_boolean aout_32_final_link(xof *abfd, xof_link_info *info, aout_final_link_callback callback);

// ---------------------------------------------------------------------------
// i386 Linux a.out

// TRUE at once for an output that is not i386 Linux a.out; FALSE only when
// allocating the ".linux-dynamic" contents fails.
xof_boolean xof_i386linux_size_dynamic_sections(xof *output_xof, xof_link_info *info);

// Memory-image formats.
extern const xof_target srec_vec;
extern const xof_target symbolsrec_vec;
extern const xof_target verilog_vec;
extern const xof_target tekhex_vec;
extern const xof_target binary_vec;
extern const xof_target ihex_vec;

#endif
