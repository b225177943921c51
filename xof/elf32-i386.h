// The i386 ELF back end: its relocation table and lookups, the link hash
// table, and the hooks its back-end tables name. Entries and per-file data
// keep the x86-64 layout, so the rules that only move those records are the
// x86-64 ones.
#ifndef KN_XOF_ELF32_I386_H
#define KN_XOF_ELF32_I386_H

#include <unordered_map>
#include <vector>

#include "hashtab.h"
#include "objalloc.h"
#include "xof/elf-xof.h"
#include "xof/elf64-x86-64.h"
#include "xof/elflink.h"
#include "xof/reloc.h"
#include "xof/xof.h"

// Rows 0-10 describe types 0-10, rows 11-20 types 14-23, rows 21-31 types
// 32-42 and rows 32-33 types 250-251.
inline constexpr unsigned int elf_i386_howto_count = 34;
extern const reloc_howto_type elf_howto_table[elf_i386_howto_count];

// The row of an ELF type; an unknown type is reported and gives row 0.
reloc_howto_type *elf_i386_rtype_to_howto(xof *abfd, unsigned int r_type);
void elf_i386_info_to_howto_rel(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst);
reloc_howto_type *elf_i386_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code);
reloc_howto_type *elf_i386_reloc_name_lookup(xof *abfd, const char *r_name);

// What a GOT entry of an i386 symbol holds. The initial-exec kinds share bit 4.
namespace elf_i386_got {
enum : unsigned char {
  GOT_KIND_UNKNOWN = 0,
  GOT_KIND_NORMAL = 1,
  GOT_KIND_TLS_GD = 2,
  GOT_KIND_TLS_IE = 4,
  GOT_KIND_TLS_IE_POS = 5,
  GOT_KIND_TLS_IE_NEG = 6,
  GOT_KIND_TLS_IE_BOTH = 7,
  GOT_KIND_TLS_GDESC = 8,
  GOT_KIND_TLS_GD_AND_GDESC = 10,
};
inline bool gd_p(unsigned char kind) {
  return kind == GOT_KIND_TLS_GD || kind == GOT_KIND_TLS_GD_AND_GDESC;
}
inline bool gdesc_p(unsigned char kind) { return (kind & GOT_KIND_TLS_GDESC) != 0; }
inline bool gd_any_p(unsigned char kind) { return gd_p(kind) || gdesc_p(kind); }
inline bool ie_p(unsigned char kind) { return (kind & GOT_KIND_TLS_IE) != 0; }
} // namespace elf_i386_got

struct elf_i386_obj_tdata : elf64_x86_64_obj_tdata {};
struct elf_i386_link_hash_entry : elf64_x86_64_link_hash_entry {};

// The sections whose code calls a symbol without the GOT address in %ebx, and
// whether sizing gave the symbol an absolute PLT entry for them.
struct elf_i386_calls_without_got_register {
  std::vector<const asection *> sections;
  bool absolute = false;
};

struct elf_i386_link_hash_table : elf_link_hash_table {
  asection *sdynbss;
  asection *srelbss;
  // The GOT pair shared by local-dynamic accesses.
  gotplt_union tls_ldm_got;
  xof_vma sgotplt_jump_table_size;
  struct sym_cache sym_cache;
  elf_link_hash_entry *tls_module_base;
  htab_t loc_hash_table;
  objalloc *loc_hash_memory;
  // VxWorks: .rel.plt.unloaded of an executable.
  asection *srelplt2;
  int is_vxworks;
  // PLT relocations counted while sizing, then the running index of the
  // TLS descriptor records placed after the jump slots.
  xof_vma next_tls_desc_index;
  x86_tlsdesc_slots *tlsdesc_slots; // of the globals; null: none has one yet
  xof_byte plt0_pad_byte;
  // IFUNCs called from code that never loads the GOT address into %ebx, which
  // a shared output's %ebx-relative PLT entry would fail (null: none).
  std::unordered_map<const elf_link_hash_entry *, elf_i386_calls_without_got_register>
      *called_without_got_register;
  // The absolute entries' operands have their run-time relocations.
  bool absolute_plt_operands_relocated;
  // The GOT slots of a position-independent program's local IFUNCs are filled.
  bool local_ifunc_slots_filled;
};

// The i386 table of a link; null when the link's table is another back end's.
inline elf_i386_link_hash_table *elf_i386_hash_table(const xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (!is_elf_hash_table(htab) || htab->hash_table_id != I386_ELF_DATA)
    return nullptr;
  return static_cast<elf_i386_link_hash_table *>(htab);
}

xof_boolean elf_i386_mkobject(xof *abfd);
xof_link_hash_table *elf_i386_link_hash_table_create(xof *abfd);
xof_link_hash_table *elf_i386_vxworks_link_hash_table_create(xof *abfd);
void elf_i386_link_hash_table_free(xof_link_hash_table *hash);
xof_hash_entry *elf_i386_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                           const char *string);
elf_link_hash_entry *elf_i386_get_local_sym_hash(elf_i386_link_hash_table *htab, xof *abfd,
                                                 const Elf_Internal_Rela *rel, xof_boolean create);
inline constexpr auto elf_i386_local_htab_hash = elf64_x86_64_local_htab_hash;
inline constexpr auto elf_i386_local_htab_eq = elf64_x86_64_local_htab_eq;
void elf_i386_copy_indirect_symbol(xof_link_info *info, elf_link_hash_entry *dir,
                                   elf_link_hash_entry *ind);
xof_boolean elf_i386_hash_symbol(elf_link_hash_entry *h);
xof_boolean elf_i386_is_local_label_name(xof *abfd, const char *name);
xof_boolean elf_i386_fake_sections(xof *abfd, Elf_Internal_Shdr *hdr, asection *sec);
xof_boolean elf_i386_add_symbol_hook(xof *abfd, xof_link_info *info, Elf_Internal_Sym *sym,
                                     const char **namep, flagword *flagsp, asection **secp,
                                     xof_vma *valp);
void elf_i386_fbsd_post_process_headers(xof *abfd, xof_link_info *info);
// Core-file notes; false for a note of another size or layout.
xof_boolean elf_i386_grok_prstatus(xof *abfd, Elf_Internal_Note *note);
xof_boolean elf_i386_grok_psinfo(xof *abfd, Elf_Internal_Note *note);

// Variants built with their own tables but in no list.
extern const xof_target xof_elf32_i386_freebsd_vec;
extern const xof_target xof_elf32_i386_sol2_vec;
extern const xof_target xof_elf32_i386_vxworks_vec;

// ---------------------------------------------------------------------------
// TLS transitions, the relocation scan and GC hooks, sizing, relocation and
// finishing.

// Decides the type the TLS relocation REL (type *R_TYPE) becomes; checks the
// code sequence when the transition needs it (CONTENTS null: read from SEC)
// and reports a failed check. TLS_TYPE is the symbol's GOT kind, or
// GOT_KIND_UNKNOWN while scanning.
xof_boolean elf_i386_tls_transition(xof_link_info *info, xof *abfd, asection *sec,
                                    const xof_byte *contents, Elf_Internal_Shdr *symtab_hdr,
                                    elf_link_hash_entry **sym_hashes, unsigned int *r_type,
                                    int tls_type, const Elf_Internal_Rela *rel,
                                    const Elf_Internal_Rela *relend, elf_link_hash_entry *h,
                                    unsigned long r_symndx);
xof_boolean elf_i386_check_relocs(xof *abfd, xof_link_info *info, asection *sec,
                                  const Elf_Internal_Rela *relocs);
asection *elf_i386_gc_mark_hook(asection *sec, xof_link_info *info, Elf_Internal_Rela *rel,
                                elf_link_hash_entry *h, Elf_Internal_Sym *sym);
xof_boolean elf_i386_gc_sweep_hook(xof *abfd, xof_link_info *info, asection *sec,
                                   const Elf_Internal_Rela *relocs);
xof_boolean elf_i386_create_dynamic_sections(xof *dynobj, xof_link_info *info);
xof_boolean elf_i386_adjust_dynamic_symbol(xof_link_info *info, elf_link_hash_entry *h);
xof_boolean elf_i386_always_size_sections(xof *output, xof_link_info *info);
xof_boolean elf_i386_size_dynamic_sections(xof *output, xof_link_info *info);
// DATA is an elf64_x86_64_allocate_info record, shared with the x86-64 back end.
xof_boolean elf_i386_allocate_dynrelocs(elf_link_hash_entry *h, void *data);
int elf_i386_allocate_local_dynrelocs(void **slot, void *data);
xof_boolean elf_i386_readonly_dynrelocs(elf_link_hash_entry *h, void *data);

int elf_i386_relocate_section(xof *output_xof, xof_link_info *info, xof *input_xof,
                              asection *input_section, xof_byte *contents,
                              Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                              asection **local_sections);
xof_boolean elf_i386_finish_dynamic_symbol(xof *output_xof, xof_link_info *info,
                                           elf_link_hash_entry *h, Elf_Internal_Sym *sym);
int elf_i386_finish_local_dynamic_symbol(void **slot, void *inf);
xof_boolean elf_i386_finish_dynamic_sections(xof *output_xof, xof_link_info *info);
elf_reloc_type_class elf_i386_reloc_type_class(const Elf_Internal_Rela *rela);
xof_vma elf_i386_plt_sym_val(xof_vma i, const asection *plt, const arelent *rel);

inline constexpr unsigned int ELF_I386_PLT_ENTRY_SIZE = 16;
extern const xof_byte elf_i386_plt0_entry[12];
extern const xof_byte elf_i386_pic_plt0_entry[12];
extern const xof_byte elf_i386_plt_entry[ELF_I386_PLT_ENTRY_SIZE];
extern const xof_byte elf_i386_pic_plt_entry[ELF_I386_PLT_ENTRY_SIZE];

// Notes that code of SEC, which never loads the GOT address into %ebx, calls H.
void elf_i386_note_call_without_got_register(elf_i386_link_hash_table *htab,
                                             const elf_link_hash_entry *h, const asection *sec);
// Notes the calls noted of IND as calls of DIR.
void elf_i386_move_calls_without_got_register(elf_i386_link_hash_table *htab,
                                              const elf_link_hash_entry *dir,
                                              const elf_link_hash_entry *ind);
// Whether H's .got.plt slot is given its value by an R_386_IRELATIVE record
// (else by an R_386_JUMP_SLOT one).
bool elf_i386_irelative_plt_slot(const xof_link_info *info, const elf_link_hash_entry *h);
// While sizing: whether H's PLT entry in a shared output is to take the
// absolute form, whose operand a run-time R_386_RELATIVE record in read-only
// code relocates. H is called without the GOT address in %ebx, and its slot
// is bound as the output is loaded, so the lazy path through the %ebx-relative
// first entry is never taken. Callers in sections left out of the output
// (swept or discarded) do not count. A true answer gives H the absolute entry.
bool elf_i386_take_absolute_plt(elf_i386_link_hash_table *htab, const xof_link_info *info,
                                const elf_link_hash_entry *h);
// Whether sizing gave H an absolute PLT entry in a shared output.
bool elf_i386_absolute_plt_in_shared(const elf_i386_link_hash_table *htab,
                                     const elf_link_hash_entry *h);
// Appends the R_386_RELATIVE records of the absolute entries' operands, once.
// It runs with the first input section relocated: the dynamic relocations are
// sorted before the entries of local IFUNCs are finished.
bool elf_i386_relocate_absolute_plt_operands(xof *output, elf_i386_link_hash_table *htab);
// Fills the GOT slot of a position-independent program's own IFUNC H with its
// PLT entry, the address its code and data take, and appends the record that
// relocates the slot as the output is loaded.
bool elf_i386_fill_pie_ifunc_slot(xof *output, elf_i386_link_hash_table *htab,
                                  elf_link_hash_entry *h);
// Fills, once, the GOT slots of a position-independent program's local IFUNCs.
// It runs with the first input section relocated: the dynamic relocations are
// sorted before local IFUNCs are finished, and a slot record appended after the
// sort would take the place of another.
bool elf_i386_fill_local_ifunc_slots(xof *output, xof_link_info *info,
                                     elf_i386_link_hash_table *htab);

#endif
