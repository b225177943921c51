// The x86-64 ELF back end (shared by the L1OM vectors): its relocation
// table and lookups, and the hooks its back-end tables name.
#ifndef KN_XOF_ELF64_X86_64_H
#define KN_XOF_ELF64_X86_64_H

#include <unordered_map>
#include <vector>

#include "elf/x86-64.h"
#include "hashtab.h"
#include "objalloc.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"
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
// One section of a file that was given records of dynamic relocations
// against the file's local symbols.
struct elf64_x86_64_local_dynrel_section {
  elf64_x86_64_local_dynrel_section *next;
  asection *sec;
};

struct elf64_x86_64_obj_tdata : elf_obj_tdata {
  char *local_got_tls_type;
  xof_vma *local_tlsdesc_gotent;
  // The sections holding such records, the latest first: sizing looks at
  // these instead of at every section of the file.
  elf64_x86_64_local_dynrel_section *local_dynrel_sections;
};

xof_boolean elf64_x86_64_mkobject(xof *abfd);
xof_boolean elf64_x86_64_elf_object_p(xof *abfd);
xof_boolean elf64_l1om_elf_object_p(xof *abfd);
// Core-file notes: process status and process information.
xof_boolean elf64_x86_64_grok_prstatus(xof *abfd, Elf_Internal_Note *note);
xof_boolean elf64_x86_64_grok_psinfo(xof *abfd, Elf_Internal_Note *note);
xof_boolean elf64_x86_64_section_from_shdr(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                           int shindex);

// ---------------------------------------------------------------------------
// The link hash table and its entries.

// What a GOT entry of a symbol holds (an entry's `tls_type`, a local's kind).
enum : unsigned char {
  GOT_KIND_UNKNOWN = 0,
  GOT_KIND_NORMAL = 1,
  GOT_KIND_TLS_GD = 2,
  GOT_KIND_TLS_IE = 3,
  GOT_KIND_TLS_GDESC = 4,
  GOT_KIND_TLS_GD_AND_GDESC = GOT_KIND_TLS_GD | GOT_KIND_TLS_GDESC,
};
inline bool got_kind_gd_p(unsigned char kind) {
  return kind == GOT_KIND_TLS_GD || kind == GOT_KIND_TLS_GD_AND_GDESC;
}
inline bool got_kind_gdesc_p(unsigned char kind) { return (kind & GOT_KIND_TLS_GDESC) != 0; }

// The GOT kind of the entry (GOT_KIND_*) is the ELF entry's `tls_type`; the
// offset of its TLS descriptor slot is kept in the table's `tlsdesc_slots`.
struct elf64_x86_64_link_hash_entry : elf_link_hash_entry {
  elf_dyn_relocs *dyn_relocs;
};

// The TLS descriptor slots of globals, by entry: each one's offset from the end
// of the jump slots of .got.plt. Few symbols have one, so the offsets are kept
// beside the entries instead of in each of them.
struct x86_tlsdesc_slots {
  std::unordered_map<const elf_link_hash_entry *, xof_vma> of_entry;
};
// H's offset in SLOTS; all ones when it has none.
xof_vma x86_tlsdesc_got(const x86_tlsdesc_slots *slots, const elf_link_hash_entry *h);
// Gives H the offset OFFSET (all ones: none), making the slots when they are needed.
void x86_set_tlsdesc_got(x86_tlsdesc_slots **slots, const elf_link_hash_entry *h, xof_vma offset);

struct elf64_x86_64_link_hash_table : elf_link_hash_table {
  asection *sdynbss;
  asection *srelbss;
  // The GOT pair shared by local-dynamic accesses.
  gotplt_union tls_ld_got;
  xof_vma sgotplt_jump_table_size;
  struct sym_cache sym_cache;
  elf_link_hash_entry *tls_module_base;
  // Entries for local IFUNC symbols, from their own pool.
  htab_t loc_hash_table;
  // Whether the GOT slots of a position-independent program's local IFUNCs
  // are filled (before the dynamic relocations are sorted).
  bool local_ifunc_slots_filled;
  objalloc *loc_hash_memory;
  // The lazy TLS descriptor trampoline in .plt (0 none; all ones: needed),
  // and the .got word it jumps through.
  xof_vma tlsdesc_plt;
  xof_vma tlsdesc_got;
  x86_tlsdesc_slots *tlsdesc_slots; // null: no global has a slot yet
  // The globals whose records of dynamic relocations name a section being
  // dropped, with that section: gathered while garbage collection sweeps and
  // taken off the globals' lists together at the end (null: none yet).
  std::vector<std::pair<elf_link_hash_entry *, asection *>> *swept_dyn_records;
  // The pc-relative references to globals whose dynamic-relocation records
  // wait until every input is in, with the sections their relocation
  // sections were put off for (null: none yet).
  struct elf64_x86_64_waiting_references *waiting_references;
  // The next sections the relocation scan will reach that may be given
  // dynamic relocation sections, in scan order from `sreloc_first`, with what
  // of the dynamic object's section table is being fetched for them.
  struct sreloc_fetch {
    asection *sec;
    xof_hash_prefetch_cursor cursor;
  } sreloc_ahead[4];
  unsigned int sreloc_first, sreloc_count;
};

// The x86-64 table of a link; null when the link's table is another back end's.
inline elf64_x86_64_link_hash_table *elf64_x86_64_hash_table(const xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (!is_elf_hash_table(htab) || htab->hash_table_id != X86_64_ELF_DATA)
    return nullptr;
  return static_cast<elf64_x86_64_link_hash_table *>(htab);
}

xof_link_hash_table *elf64_x86_64_link_hash_table_create(xof *abfd);
void elf64_x86_64_link_hash_table_free(xof_link_hash_table *hash);
xof_hash_entry *elf64_x86_64_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                               const char *string);
elf_link_hash_entry *elf64_x86_64_get_local_sym_hash(elf64_x86_64_link_hash_table *htab, xof *abfd,
                                                     const Elf_Internal_Rela *rel,
                                                     xof_boolean create);
// The local IFUNC tables of both x86 back ends: hash and equality, and the
// entry of symbol SYM_INDEX of ABFD, made when CREATE is set.
hashval_t elf64_x86_64_local_htab_hash(const void *ptr);
int elf64_x86_64_local_htab_eq(const void *ptr1, const void *ptr2);
elf_link_hash_entry *_xof_x86_get_local_sym_hash(htab_t table, objalloc *memory, xof *abfd,
                                                 unsigned int sym_index, xof_boolean create);
// Calls FILL(H, DATA) for each local IFUNC H of TABLE that has a GOT slot not
// yet filled; false as soon as one call fails.
bool _xof_x86_fill_local_ifunc_slots(htab_t table, bool (*fill)(elf_link_hash_entry *h, void *data),
                                     void *data);
// A position-independent program takes its IFUNC H's PLT entry as the
// function's address, so GOT loads need a slot that holds that address rather
// than the .got.plt slot the loader fills with the resolver's choice: reserved
// in HTAB's GOT, with its relocation, when GOT_LOADED and H has a PLT entry
// but no GOT slot yet.
void _xof_x86_reserve_pie_ifunc_got_slot(elf_link_hash_entry *h, const xof_link_info *info,
                                         elf_link_hash_table *htab, bool got_loaded,
                                         xof_vma got_entry_size, xof_vma reloc_size);
void elf64_x86_64_copy_indirect_symbol(xof_link_info *info, elf_link_hash_entry *dir,
                                       elf_link_hash_entry *ind);
xof_boolean elf64_x86_64_hash_symbol(elf_link_hash_entry *h);
int elf64_x86_64_additional_program_headers(xof *abfd, xof_link_info *info);
extern const xof_elf_special_section elf64_x86_64_special_sections[];

// Large common symbols (SHN_X86_64_LCOMMON).
extern asection _xof_elf_large_com_section;
xof_boolean elf64_x86_64_elf_section_from_xof_section(xof *abfd, asection *sec, int *index_return);
void elf64_x86_64_symbol_processing(xof *abfd, asymbol *asym);
xof_boolean elf64_x86_64_common_definition(Elf_Internal_Sym *sym);
unsigned int elf64_x86_64_common_section_index(asection *sec);
asection *elf64_x86_64_common_section(asection *sec);
xof_boolean elf64_x86_64_merge_symbol(
    xof_link_info *info, elf_link_hash_entry **sym_hash, elf_link_hash_entry *h,
    Elf_Internal_Sym *sym, asection **psec, xof_vma *pvalue, unsigned int *pold_alignment,
    xof_boolean *skip, xof_boolean *override, xof_boolean *type_change_ok,
    xof_boolean *size_change_ok, xof_boolean newdyn, xof_boolean newdef, xof_boolean newdyncommon,
    xof_boolean newweak, xof *abfd, asection *newsec, xof_boolean olddyn, xof_boolean olddef,
    xof_boolean olddyncommon, xof_boolean oldweak, xof *oldxof, asection *oldsec);
xof_boolean elf64_x86_64_add_symbol_hook(xof *abfd, xof_link_info *info, Elf_Internal_Sym *sym,
                                         const char **namep, flagword *flagsp, asection **secp,
                                         xof_vma *valp);

// ---------------------------------------------------------------------------
// TLS access-model transitions, the relocation scan and GC hooks, dynamic
// symbol adjustment and section sizing.

// Decides the type the TLS relocation REL (type *R_TYPE) becomes; checks the
// code sequence when the transition needs it (CONTENTS null: read from SEC)
// and reports a failed check. TLS_TYPE is the symbol's GOT kind, or
// GOT_KIND_UNKNOWN while scanning.
// The types elf64_x86_64_tls_transition may turn into others: for any other
// it returns true at once and leaves the type as it is, so callers that go
// over many relocations ask only for these.
inline bool elf64_x86_64_tls_may_transition(unsigned int r_type) {
  switch (r_type) {
  case R_X86_64_TLSGD:
  case R_X86_64_GOTPC32_TLSDESC:
  case R_X86_64_TLSDESC_CALL:
  case R_X86_64_GOTTPOFF:
  case R_X86_64_TLSLD:
    return true;
  default:
    return false;
  }
}
xof_boolean elf64_x86_64_tls_transition(xof_link_info *info, xof *abfd, asection *sec,
                                        const xof_byte *contents, Elf_Internal_Shdr *symtab_hdr,
                                        elf_link_hash_entry **sym_hashes, unsigned int *r_type,
                                        int tls_type, const Elf_Internal_Rela *rel,
                                        const Elf_Internal_Rela *relend, elf_link_hash_entry *h,
                                        unsigned long r_symndx);

xof_boolean elf64_x86_64_check_relocs(xof *abfd, xof_link_info *info, asection *sec,
                                      const Elf_Internal_Rela *relocs);
asection *elf64_x86_64_gc_mark_hook(asection *sec, xof_link_info *info, Elf_Internal_Rela *rel,
                                    elf_link_hash_entry *h, Elf_Internal_Sym *sym);
// An input section's six back-end flags count the dynamic-relocation records
// naming it that the scan gave globals, so that the sweep of a section without
// any leaves the globals' lists alone. The count is never below the records
// still listed; once it reaches its top it stays there.
constexpr unsigned int global_dyn_records_top = 63;
inline unsigned int global_dyn_records(const asection *sec) {
  return sec->sec_flg0 | sec->sec_flg1 << 1 | sec->sec_flg2 << 2 | sec->sec_flg3 << 3 |
         sec->sec_flg4 << 4 | sec->sec_flg5 << 5;
}
inline void set_global_dyn_records(asection *sec, unsigned int n) {
  sec->sec_flg0 = n & 1;
  sec->sec_flg1 = n >> 1 & 1;
  sec->sec_flg2 = n >> 2 & 1;
  sec->sec_flg3 = n >> 3 & 1;
  sec->sec_flg4 = n >> 4 & 1;
  sec->sec_flg5 = n >> 5 & 1;
}
inline void count_global_dyn_record(asection *sec) {
  unsigned int n = global_dyn_records(sec);
  if (n < global_dyn_records_top)
    set_global_dyn_records(sec, n + 1);
}

xof_boolean elf64_x86_64_gc_sweep_hook(xof *abfd, xof_link_info *info, asection *sec,
                                       const Elf_Internal_Rela *relocs);
// Takes off the globals' lists the records of the sections the sweep dropped.
xof_boolean elf64_x86_64_gc_sweep_end(xof_link_info *info);
// Drops the references that wait for every input, as a link that fails first does.
void elf64_x86_64_forget_waiting_references(elf64_x86_64_link_hash_table *htab);
xof_boolean elf64_x86_64_make_deferred_dynamic_reloc_sections(xof_link_info *info,
                                                             xof_boolean every_one);

xof_boolean elf64_x86_64_create_dynamic_sections(xof *dynobj, xof_link_info *info);
xof_boolean elf64_x86_64_adjust_dynamic_symbol(xof_link_info *info, elf_link_hash_entry *h);
xof_boolean elf64_x86_64_always_size_sections(xof *output, xof_link_info *info);
xof_boolean elf64_x86_64_size_dynamic_sections(xof *output, xof_link_info *info);
// The record of the allocation visitors: a failure stops the walk and sets `failed`.
struct elf64_x86_64_allocate_info {
  xof_link_info *info;
  bool failed;
  // When set, the entries visited that keep dynamic-relocation records
  // afterwards, for the read-only check that follows the walk.
  std::vector<elf_link_hash_entry *> *with_records = nullptr;
  // When set, the entries of a shared object's globals that bind locally and
  // keep records, not undefined weak: their records are trimmed and counted
  // after the walk instead of at their visit.
  std::vector<elf64_x86_64_link_hash_entry *> *local_binders = nullptr;
};
xof_boolean elf64_x86_64_allocate_dynrelocs(elf_link_hash_entry *h, void *data);
int elf64_x86_64_allocate_local_dynrelocs(void **slot, void *data);
// DATA is the link information; stops the walk once DF_TEXTREL is set.
xof_boolean elf64_x86_64_readonly_dynrelocs(elf_link_hash_entry *h, void *data);

// ---------------------------------------------------------------------------
// Relocation of input sections, TLS rewrites, PLT and GOT finishing.

int elf64_x86_64_relocate_section(xof *output_xof, xof_link_info *info, xof *input_xof,
                                  asection *input_section, xof_byte *contents,
                                  Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                  asection **local_sections);
xof_boolean elf64_x86_64_finish_dynamic_symbol(xof *output_xof, xof_link_info *info,
                                               elf_link_hash_entry *h, Elf_Internal_Sym *sym);
int elf64_x86_64_finish_local_dynamic_symbol(void **slot, void *inf);
// Fills, once, the GOT slots of a position-independent program's local IFUNCs
// with their PLT entries and the records that relocate them as it is loaded.
// It runs with the first input section relocated: the dynamic relocations are
// sorted before local IFUNCs are finished, and a slot record appended after the
// sort would take the place of another.
bool elf64_x86_64_fill_local_ifunc_slots(xof *output, xof_link_info *info,
                                         elf64_x86_64_link_hash_table *htab);
xof_boolean elf64_x86_64_finish_dynamic_sections(xof *output_xof, xof_link_info *info);
elf_reloc_type_class elf64_x86_64_reloc_type_class(const Elf_Internal_Rela *rela);
xof_vma elf64_x86_64_plt_sym_val(xof_vma i, const asection *plt, const arelent *rel);

// Appends a dynamic relocation to S at its `reloc_count`; false (with an
// assertion report) when S has no room or no contents, and nothing is written.
xof_boolean elf64_x86_64_append_rela(xof *output_xof, asection *s, const Elf_Internal_Rela *rel);

// Thread-pointer offset of a TLS address, and the module-relative base.
xof_vma elf64_x86_64_tpoff(xof_link_info *info, xof_vma address);
xof_vma elf64_x86_64_dtpoff_base(xof_link_info *info);

// The PLT templates.
inline constexpr unsigned int PLT_ENTRY_SIZE = 16;
extern const xof_byte elf64_x86_64_plt0_entry[PLT_ENTRY_SIZE];
extern const xof_byte elf64_x86_64_plt_entry[PLT_ENTRY_SIZE];

#endif
