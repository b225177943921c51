// The ELF link records: the link hash table of every ELF output, its entries,
// and the small operations every ELF linking module uses on them. The x86
// back ends extend both records again.
#ifndef KN_XOF_ELFLINK_H
#define KN_XOF_ELFLINK_H

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "hashtab.h"
#include "xof/elf-link.h"
#include "xof/elf-strtab.h"
#include "xof/elf-xof.h"
#include "xof/xof.h"
#include "xoflink.h"

struct got_entry;
struct plt_entry;
struct elf_link_hash_entry;

// One 64-bit cell: a reference count while inputs are scanned, an offset
// after sizing (all ones: no slot), or a back end's list of entries.
union gotplt_union {
  xof_signed_vma refcount;
  xof_vma offset;
  got_entry *glist;
  plt_entry *plist;
};

// Virtual-table bookkeeping for garbage collection.
struct elf_link_virtual_table_entry {
  xof_size_type size;
  xof_boolean *used;
  elf_link_hash_entry *parent;
};

struct elf_link_hash_entry : xof_link_hash_entry {
  int indx;    // index in the output symbol table; -1 none (-2 is a mark of the final link)
  int dynindx; // index in .dynsym; -1 not dynamic
  gotplt_union got;
  gotplt_union plt;
  xof_size_type size;
  // STT_*. It and `u` hide the generic entry's members of those names, which
  // code reaches through elf_root().
  unsigned char type;
  unsigned char other; // st_other: the low two bits are the visibility
  unsigned int ref_regular : 1;
  unsigned int def_regular : 1;
  unsigned int ref_dynamic : 1;
  unsigned int def_dynamic : 1;
  unsigned int ref_regular_nonweak : 1;
  unsigned int dynamic_adjusted : 1;
  unsigned int needs_copy : 1;
  unsigned int needs_plt : 1;
  unsigned int non_elf : 1;
  unsigned int hidden : 1;
  unsigned int forced_local : 1;
  unsigned int dynamic : 1;
  unsigned int mark : 1;
  unsigned int non_got_ref : 1;
  unsigned int dynamic_def : 1;
  unsigned int dynamic_weak : 1;
  unsigned int pointer_equality_needed : 1;
  unsigned int unique_global : 1;
  // The name holds an '@' (it carries a version): set when the entry is made,
  // so that walks over the table need not read every name to find out.
  unsigned int name_has_version : 1;
  // For a back end with TLS GOT slots, the kinds of slot the symbol needs.
  // Kept here, in the room the flags leave, instead of in the back end's
  // extension where it would take a word of its own.
  unsigned char tls_type;
  unsigned int dynstr_index;
  union {
    // A shared library's weak data definition: the strong one at its address.
    elf_link_hash_entry *weakdef;
    uint32_t elf_hash_value;
  } u;
  union {
    Elf_Internal_Verdef *verdef;
    xof_elf_version_tree *vertree;
  } verinfo;
};

// Objects whose symbols stayed in the link, newest first.
struct elf_link_loaded_list {
  elf_link_loaded_list *next;
  xof *axof;
};

// A local symbol of an input that needs a .dynsym entry.
struct elf_link_local_dynamic_entry {
  elf_link_local_dynamic_entry *next;
  xof *input_xof;
  long input_indx;
  long dynindx;
  Elf_Internal_Sym isym;
};

// The shared stabs state of a link: one string table, the header files seen,
// and the linker-made .stabstr (null until the first .stab is accepted).
struct stab_info {
  xof_strtab_hash *strings;
  xof_hash_table includes;
  asection *stabstr;
};

// One row of the .eh_frame_hdr search table as FDEs are written: the code address it is
// sorted by, and the FDE's address less that of the table's section, as the row holds it.
// Packed: one is kept for every FDE of the output.
struct [[gnu::packed]] eh_frame_array_ent {
  xof_vma initial_loc;
  uint32_t fde;
};

// .eh_frame editing and the .eh_frame_hdr search table of one link.
struct eh_frame_hdr_info {
  htab_t cies;
  asection *hdr_sec;
  unsigned int fde_count, array_count;
  eh_frame_array_ent *array;
  xof_boolean merge_cies;
  xof_boolean parsed_eh_frames;
  xof_boolean table;
  // An input .eh_frame was refused, maybe before the table was planned: there is none.
  xof_boolean refused;
};

struct elf_kept_dynamic_entries;
struct elf_vtable_records;
struct elf_dynamic_copies;

struct elf_link_hash_table : xof_link_hash_table {
  elf_target_id hash_table_id;
  xof_boolean dynamic_sections_created;
  xof_boolean is_relocatable_executable;
  xof *dynobj;
  gotplt_union init_got_refcount;
  gotplt_union init_plt_refcount;
  gotplt_union init_got_offset;
  gotplt_union init_plt_offset;
  xof_size_type dynsymcount;
  elf_strtab_hash *dynstr;
  xof_size_type bucketcount;
  xof_link_needed_list *needed;
  asection *text_index_section;
  asection *data_index_section;
  elf_link_hash_entry *hgot;
  elf_link_hash_entry *hplt;
  void *merge_info;
  stab_info stab_info;
  eh_frame_hdr_info eh_info;
  elf_link_local_dynamic_entry *dynlocal;
  xof_link_needed_list *runpath;
  asection *tls_sec;
  xof_size_type tls_size;
  elf_link_loaded_list *loaded;
  asection *sgot;
  asection *sgotplt;
  asection *srelgot;
  asection *splt;
  asection *srelplt;
  asection *igotplt;
  asection *iplt;
  asection *irelplt;
  asection *irelifunc;
  // The dynamic entries the last walk for them found (garbage collection's
  // sweep, the sizing of the dynamic sections), kept for the next one, with
  // the entries made dynamic since (null: none kept).
  elf_kept_dynamic_entries *kept_dynamic_entries;
  // The virtual tables the relocation scans recorded, by entry (null: none). Few entries
  // have one, so they are kept beside the entries instead of in each of them.
  elf_vtable_records *vtables;
  // The library objects copied into .dynbss so far, where aliases of them
  // find their copy (null: none yet).
  elf_dynamic_copies *dynamic_copies;
};

// Whether a table is an ELF table is decided by its kind alone.
inline bool is_elf_hash_table(const xof_link_hash_table *htab) {
  return htab->type == xof_link_elf_hash_table;
}
inline elf_link_hash_table *elf_hash_table(const xof_link_info *info) {
  return static_cast<elf_link_hash_table *>(info->hash);
}
inline elf_link_hash_entry *elf_link_hash_lookup(elf_link_hash_table *table, const char *string,
                                                 xof_boolean create, xof_boolean copy,
                                                 xof_boolean follow) {
  return static_cast<elf_link_hash_entry *>(
      xof_link_hash_lookup(table, string, create, copy, follow));
}
void elf_link_hash_traverse(elf_link_hash_table *table,
                            xof_boolean (*func)(elf_link_hash_entry *, void *), void *info);
// The generic entry, whose `type` (the link kind) and `u` the ELF members hide.
inline xof_link_hash_entry *elf_root(elf_link_hash_entry *h) { return h; }
inline const xof_link_hash_entry *elf_root(const elf_link_hash_entry *h) { return h; }
inline xof_link_hash_type &elf_link_kind(elf_link_hash_entry *h) { return elf_root(h)->type; }
inline elf_link_hash_entry *elf_link_next(elf_link_hash_entry *h) {
  return static_cast<elf_link_hash_entry *>(elf_root(h)->u.i.link);
}
// Steps over indirect and warning links (no loop check: tables built by the
// linker cannot hold one).
inline elf_link_hash_entry *elf_follow_links(elf_link_hash_entry *h) {
  while (elf_link_kind(h) == xof_link_hash_indirect || elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  return h;
}
inline elf_link_hash_entry **elf_sym_hashes(const xof *abfd) { return elf_tdata(abfd)->sym_hashes; }

// ---- The table and its entries

xof_boolean _xof_elf_link_hash_table_init(elf_link_hash_table *table, xof *axof,
                                          xof_hash_newfunc_type newfunc, unsigned int entsize,
                                          elf_target_id target_id);
xof_link_hash_table *_xof_elf_link_hash_table_create(xof *axof);
// Frees the table with what it owns beyond its pool (the .dynstr builder).
void _xof_elf_link_hash_table_free(xof_link_hash_table *hash);
xof_hash_entry *_xof_elf_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                           const char *string);
void elf_merge_st_other(xof *axof, elf_link_hash_entry *h, Elf_Internal_Sym *isym,
                        xof_boolean definition, xof_boolean dynamic);
int elf_sort_symbol(const void *a, const void *b);
xof_boolean _xof_elf_relocs_compatible(const xof_target *input, const xof_target *output);
xof_boolean _xof_elf_link_hash_fixup_symbol(xof_link_info *info, elf_link_hash_entry *h);

// ---- Symbol merging and dynamic symbols

xof_boolean _xof_elf_merge_symbol(xof *axof, xof_link_info *info, const char *name,
                                  Elf_Internal_Sym *sym, asection **psec, xof_vma *pvalue,
                                  unsigned int *pold_alignment, elf_link_hash_entry **sym_hash,
                                  xof_boolean *skip, xof_boolean *override,
                                  xof_boolean *type_change_ok, xof_boolean *size_change_ok);
xof_boolean xof_elf_link_record_dynamic_symbol(xof_link_info *info, elf_link_hash_entry *h);
void xof_elf_link_mark_dynamic_symbol(xof_link_info *info, elf_link_hash_entry *h,
                                      Elf_Internal_Sym *sym);

// The record handed to the dynamic-symbol and version visitors.
struct elf_info_failed {
  xof_link_info *info;
  xof_elf_version_tree *verdefs;
  xof_boolean failed;
};

// Local dynamic symbols: 0 failure (or not an ELF table), 1 recorded, 2 not needed.
int xof_elf_link_record_local_dynamic_symbol(xof_link_info *info, xof *input, long index);
long _xof_elf_link_lookup_local_dynindx(xof_link_info *info, xof *input, long index);
// Settles the reference and definition flags of an entry before it is sized.
xof_boolean _xof_elf_fix_symbol_flags(elf_link_hash_entry *h, elf_info_failed *eif);
// Traversal visitor (DATA: elf_info_failed) handing each candidate to the back end.
xof_boolean _xof_elf_adjust_dynamic_symbol(elf_link_hash_entry *h, void *data);
// Places a copy-relocated symbol at the end of DYNBSS.
xof_boolean _xof_elf_adjust_dynamic_copy(elf_link_hash_entry *h, asection *dynbss);
// Places a symbol the output copies from a shared library at the end of
// DYNBSS, with its copy record counted in SRELBSS; another name of the same
// library bytes reads the copy an earlier one made, and the largest name holds
// the copy and its record.
xof_boolean _xof_elf_place_dynamic_copy(xof_link_info *info, elf_link_hash_entry *h,
                                        asection *dynbss, asection *srelbss,
                                        xof_size_type rel_size);
// After the adjust pass: every name of copied library bytes in .dynsym,
// also one the program reads only through the GOT, is defined at the copy,
// which the largest of them holds.
xof_boolean _xof_elf_join_dynamic_copies(xof_link_info *info);
void _xof_elf_free_dynamic_copies(elf_link_hash_table *htab);
xof_boolean _xof_elf_dynamic_symbol_p(elf_link_hash_entry *h, xof_link_info *info,
                                      xof_boolean ignore_protected);
xof_boolean _xof_elf_symbol_refs_local_p(elf_link_hash_entry *h, xof_link_info *info,
                                         xof_boolean local_protected);

// ---- Dynamic symbol numbering and the hash sections

// The entries of the table whose symbol (past a warning) is dynamic, in the
// order a walk over the table meets them. It holds as long as no symbol is
// added to or dropped from the dynamic symbols.
std::vector<elf_link_hash_entry *> _xof_elf_dynamic_entries(elf_link_hash_table *htab);
// Keeps ENTRIES, just found by a walk as _xof_elf_dynamic_entries makes it,
// for the next call of _xof_elf_take_dynamic_entries, which returns what a
// walk would find then without walking when nothing but entries made dynamic
// since (as xof_elf_link_record_dynamic_symbol notes them) changed them.
void _xof_elf_keep_dynamic_entries(elf_link_hash_table *htab,
                                   std::vector<elf_link_hash_entry *> entries);
// Notes H, just made dynamic, for the kept dynamic entries.
void _xof_elf_note_dynamic_entry(elf_link_hash_table *htab, elf_link_hash_entry *h);
// The table's dynamic entries, from those kept while they still tell, else
// from a walk; what was kept is dropped either way.
std::vector<elf_link_hash_entry *> _xof_elf_take_dynamic_entries(elf_link_hash_table *htab);
void _xof_elf_free_kept_dynamic_entries(elf_link_hash_table *htab);
// The number of dynamic symbols (with the null symbol; 0 when there are none).
xof_size_type _xof_elf_link_renumber_dynsyms(xof *output, xof_link_info *info,
                                             unsigned long *section_sym_count);
// The same over ENTRIES, the table's dynamic entries.
xof_size_type _xof_elf_link_renumber_dynsyms(xof *output, xof_link_info *info,
                                             unsigned long *section_sym_count,
                                             const std::vector<elf_link_hash_entry *> &entries);
// The bucket count of .hash (GNU_HASH false) or .gnu.hash; 0 on failure.
unsigned long compute_bucket_count(xof_link_info *info, const std::uint32_t *hashcodes,
                                   unsigned long nsyms, xof_boolean gnu_hash);
void _xof_elf_init_1_index_section(xof *output, xof_link_info *info);
void _xof_elf_init_2_index_sections(xof *output, xof_link_info *info);

// ---- Symbol versions and .eh_frame_hdr, as the sizing of the dynamic sections
// calls them

// Keeps .eh_frame_hdr (with its search table) only when some .eh_frame is kept.
xof_boolean _xof_elf_maybe_strip_eh_frame_hdr(xof_link_info *info);

// The record of the needed-version visitor.
struct elf_find_verdep_info {
  xof_link_info *info;
  unsigned int vers;
  xof_boolean failed;
};

// Traversal visitors; DATA is an elf_info_failed, or an elf_find_verdep_info
// for the dependency visitor.
xof_boolean _xof_elf_export_symbol(elf_link_hash_entry *h, void *data);
xof_boolean _xof_elf_link_assign_sym_version(elf_link_hash_entry *h, void *data);
xof_boolean _xof_elf_link_find_version_dependencies(elf_link_hash_entry *h, void *data);
// Sets `symver` on every literal global pattern that has a versioned definition.
void _xof_elf_mark_script_versions(xof_link_info *info, xof_elf_version_tree *verdefs);
// Reports every literal global pattern that nothing defined or matched; false when any was.
xof_boolean _xof_elf_check_undefined_versions(xof_link_info *info, xof_elf_version_tree *verdefs);
// Fill .gnu.version_d (named after SONAME, whose .dynstr index is SONAME_INDX,
// or after the output) and .gnu.version_r, appending their .dynamic entries,
// or drop the sections when there is nothing to write.
xof_boolean _xof_elf_size_version_definitions(xof *output, xof_link_info *info, const char *soname,
                                              xof_size_type soname_indx,
                                              xof_elf_version_tree *verdefs);
xof_boolean _xof_elf_size_version_needs(xof *output, xof_link_info *info);
// The same over ENTRIES, the table's dynamic entries.
xof_boolean _xof_elf_size_version_needs(xof *output, xof_link_info *info,
                                        const std::vector<elf_link_hash_entry *> &entries);

// ---- Adding inputs

Elf_Internal_Rela *_xof_elf_link_read_relocs(xof *axof, asection *o, void *external_relocs,
                                             Elf_Internal_Rela *internal_relocs,
                                             xof_boolean keep_memory);

// A shared library's .gnu.version contents (a heap block), checked to hold an
// entry for each of its SYMCOUNT dynamic symbols; null on failure.
xof_byte *_xof_elf_link_read_versym(xof *abfd, xof_size_type symcount);

// ---- Shared libraries

// The whole entries of a .dynamic section S (a heap array of *COUNT) and the
// index of its string table; null on failure.
Elf_Internal_Dyn *_xof_elf_read_dynamic(xof *abfd, asection *s, xof_size_type *count,
                                        unsigned int *strtab);
// The string a dynamic entry names, or null (bad value) when it lies outside the table.
const char *_xof_elf_dynamic_string(xof *abfd, unsigned int strtab, const Elf_Internal_Dyn &dyn);
// -1 failure, 0 added (or only checked when DO_IT is false), 1 already needed.
int elf_add_dt_needed_tag(xof *abfd, xof_link_info *info, const char *soname, xof_boolean do_it);
// The shared-library steps before the symbols go in: the scan of .dynamic, the
// soname and the DT_NEEDED entry. -1 failure, 0 go on, 1 the library is already in.
int _xof_elf_link_add_shlib_dynamic(xof *abfd, xof_link_info *info, bool add_needed);
// A definition of ABFD proved the library needed; REFERRER is the file that referred to H.
xof_boolean _xof_elf_link_shlib_needed(xof *abfd, xof_link_info *info, elf_link_hash_entry *h,
                                       xof *referrer);
xof_boolean _xof_elf_link_soname_on_needed_list(xof_link_info *info, const char *soname);

// The link hash table as it stood before an --as-needed library's symbols went in.
struct elf_link_snapshot {
  xof_byte *block = nullptr; // buckets, sym_hashes, then each entry's address and bytes
  void *mark = nullptr;      // the first block of the table's pool allocated after it
  unsigned int size = 0, count = 0, frozen = 0;
  xof_link_hash_entry *undefs = nullptr, *undefs_tail = nullptr;
  xof_size_type dynsymcount = 0;
  xof_size_type nsym_hashes = 0;
  size_t copies = 0;
};
xof_boolean _xof_elf_link_take_snapshot(xof *abfd, xof_link_info *info, elf_link_snapshot *snap,
                                        xof_size_type nsym_hashes);
// Puts the table back as it was and frees what was allocated from its pool since.
xof_boolean _xof_elf_link_rollback(xof *abfd, xof_link_info *info, elf_link_snapshot *snap);
// The library stays: tells the linker and frees the snapshot.
xof_boolean _xof_elf_link_keep_snapshot(xof *abfd, xof_link_info *info, elf_link_snapshot *snap);
void _xof_elf_link_free_snapshot(elf_link_snapshot *snap);

// ---- Comdat groups and link-once sections

xof_boolean xof_elf_match_symbols_in_sections(asection *sec1, asection *sec2, xof_link_info *info);
asection *_xof_elf_check_kept_section(asection *sec, xof_link_info *info);
// Drops what the kept-section checks remembered of the inputs' symbols.
void _xof_elf_forget_kept_section_symbols();
xof_boolean _xof_elf_size_group_sections(xof_link_info *info);

// ---- Dynamic sections and linker-made symbols

// Makes the dynamic sections on the link's dynamic object (AXOF when there
// is none yet), once per link.
xof_boolean _xof_elf_link_create_dynamic_sections(xof *axof, xof_link_info *info);
// The PLT, GOT and copy-relocation sections the back ends share.
xof_boolean _xof_elf_create_dynamic_sections(xof *axof, xof_link_info *info);
xof_boolean _xof_elf_create_got_section(xof *axof, xof_link_info *info);
// Defines NAME at the start of SECTION, hidden and forced local.
elf_link_hash_entry *_xof_elf_define_linkage_sym(xof *axof, xof_link_info *info, asection *section,
                                                 const char *name);
xof_boolean _xof_elf_add_dynamic_entry(xof_link_info *info, xof_vma tag, xof_vma val);
// The flags of the dynamic relocation section for an input SECTION.
flagword _xof_elf_dynamic_reloc_section_flags(const asection *section);
// The dynamic relocation section for an input SECTION of AXOF, made in DYNOBJ
// on first need and cached in the section's data; null on failure.
asection *_xof_elf_make_dynamic_reloc_section(asection *section, xof *dynobj,
                                              unsigned int alignment, xof *axof,
                                              xof_boolean is_rela);
// Starts fetching, with CURSOR, what making the dynamic relocation section for
// SECTION will look at in DYNOBJ's table; the cursor is left idle when there
// is nothing to make.
void _xof_elf_fetch_dynamic_reloc_section(asection *section, xof *dynobj, xof *axof,
                                          xof_boolean is_rela, xof_hash_prefetch_cursor *cursor);
asection *_xof_elf_get_dynamic_reloc_section(xof *axof, asection *section, xof_boolean is_rela);
// Puts off making the dynamic relocation section for SECTION: *SRELOC is the
// section when DYNOBJ has one of its name already, else null, with the request
// kept for _xof_elf_make_deferred_dynamic_reloc_sections. False on failure.
xof_boolean _xof_elf_defer_dynamic_reloc_section(asection *section, xof *dynobj,
                                                 unsigned int alignment, xof *axof,
                                                 xof_boolean is_rela, asection **sreloc);
// The put-off section named NAME, made now on the first request's terms; null
// when none is put off under that name.
asection *_xof_elf_make_requested_dynamic_reloc_section(xof *dynobj, const char *name);
// Starts fetching what a request for the section NAME will look at, when the
// requests of DYNOBJ are put off; false when they are not.
xof_boolean _xof_elf_fetch_requested_dynamic_reloc_section(xof *dynobj, const char *name);
// Makes the put-off sections of the input sections in FILLED, whose dynamic
// relocations may still be written (null: of every input section that asked),
// and gives every input section that asked for a section made so its section.
// The others stay without one.
xof_boolean
_xof_elf_make_deferred_dynamic_reloc_sections(xof *dynobj,
                                              const std::unordered_set<const asection *> *filled);
const char *get_dynamic_reloc_section_name(xof *axof, asection *section, xof_boolean is_rela);

// ---- Relocation cookies: one input section's relocations with its file's
// symbols, walked by garbage collection and by the .stab and .eh_frame pruners

struct elf_reloc_cookie {
  Elf_Internal_Rela *rels; // null when the section has none
  Elf_Internal_Rela *rel;
  Elf_Internal_Rela *relend;
  Elf_Internal_Sym *locsyms;
  xof *axof;
  size_t locsymcount;
  size_t symcount; // of the whole symbol table
  size_t extsymoff;
  elf_link_hash_entry **sym_hashes;
  int r_sym_shift;
  xof_boolean bad_symtab;
};

// Set up from FILE's symbols; false (after "can not read symbols") when they cannot be read.
xof_boolean init_reloc_cookie(elf_reloc_cookie *cookie, xof_link_info *info, xof *file);
xof_boolean init_reloc_cookie_rels(elf_reloc_cookie *cookie, xof_link_info *info, xof *file,
                                   asection *sec);
// Releases the symbols the cookie read (not the file's cached ones).
void fini_reloc_cookie(elf_reloc_cookie *cookie, xof *file);
// Releases the relocations the cookie read (not the section's cached ones).
void fini_reloc_cookie_rels(elf_reloc_cookie *cookie, asection *sec);
xof_boolean init_reloc_cookie_for_section(elf_reloc_cookie *cookie, xof_link_info *info,
                                          asection *sec);
void fini_reloc_cookie_for_section(elf_reloc_cookie *cookie, asection *sec);
// The hash entry of global symbol R_SYMNDX (links followed), or null.
elf_link_hash_entry *elf_reloc_cookie_global(const elf_reloc_cookie *cookie,
                                             unsigned long r_symndx);
bool elf_reloc_cookie_is_global(const elf_reloc_cookie *cookie, unsigned long r_symndx);

// ---- Section garbage collection

xof_boolean _xof_elf_gc_mark(xof_link_info *info, asection *sec, elf_gc_mark_hook_fn gc_mark_hook);
xof_boolean _xof_elf_gc_mark_reloc(xof_link_info *info, asection *sec,
                                   elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie);
asection *_xof_elf_gc_mark_rsec(xof_link_info *info, asection *sec,
                                elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie);
// Marks what the FDEs of SEC in EH_FRAME refer to (and their CIEs' personalities).
xof_boolean _xof_elf_gc_mark_fdes(xof_link_info *info, asection *sec, asection *eh_frame,
                                  elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie);
// Called by the back ends' relocation scans for the two virtual-table relocations.
xof_boolean xof_elf_gc_record_vtinherit(xof_link_info *info, xof *abfd, asection *sec,
                                        elf_link_hash_entry *h, xof_vma offset);
xof_boolean xof_elf_gc_record_vtentry(xof_link_info *info, xof *abfd, asection *sec,
                                      elf_link_hash_entry *h, xof_vma addend);
// The virtual table recorded for H, or null.
elf_link_virtual_table_entry *xof_elf_gc_vtable(const elf_link_hash_table *htab,
                                                const elf_link_hash_entry *h);
void _xof_elf_free_vtable_records(elf_link_hash_table *htab);
// GOT offsets from the reference counts, for back ends that count GOT
// references (locals first, then the hash entries), and that before the final link.
xof_boolean xof_elf_gc_common_finalize_got_offsets(xof *abfd, xof_link_info *info);
xof_boolean xof_elf_gc_common_final_link(xof *abfd, xof_link_info *info);

// ---- Mergeable sections

// Traversal function: moves a global symbol of a merged section with its bytes.
xof_boolean _xof_elf_link_sec_merge_syms(elf_link_hash_entry *h, void *output);

// ---- Indirect functions, as the back ends' scans and sizing call them

// Relocations against a symbol in one input section that may need dynamic
// relocations, and how many of them are pc-relative.
// Neither count can pass the section's own relocation count, so 32 bits hold
// them: a big link makes hundreds of thousands of these records.
struct elf_dyn_relocs {
  elf_dyn_relocs *next;
  asection *sec;
  unsigned int count;
  unsigned int pc_count;
};
static_assert(sizeof(elf_dyn_relocs) == 24);
xof_boolean _xof_elf_create_ifunc_sections(xof *axof, xof_link_info *info);
asection *_xof_elf_create_ifunc_dyn_reloc(xof *axof, xof_link_info *info, asection *section,
                                          asection *sreloc, elf_dyn_relocs **head);
xof_boolean _xof_elf_allocate_ifunc_dyn_relocs(xof_link_info *info, elf_link_hash_entry *h,
                                               elf_dyn_relocs **head, unsigned int plt_entry_size,
                                               unsigned int got_entry_size);

#endif
