// The i386 ELF back end: the relocation table at the top, then the link hash
// table and the hooks, then the back-end tables and target vectors.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "elf/i386.h"
#include "xof/elf-link.h"
#include "xof/elf-vxworks.h"
#include "xof/elf32-i386.h"
#include "xof/elflink.h"
#include "xof/elfxx-target.h"

// ---------------------------------------------------------------------------
// Relocation types. i386 relocations are REL: the addend lives in the field,
// so every sized row reads it back from the contents.

namespace {

using special_fn = decltype(reloc_howto_type::special_function);

// SIZE is the field's width in bytes.
constexpr reloc_howto_type row(unsigned int type, int size, unsigned int bitsize, bool pcrel,
                               complain_overflow overflow, special_fn fn, const char *name,
                               bool partial_inplace, xof_vma mask) {
  // PCREL is passed on twice, as the relative flag and again as the last argument, so the two
  // settings cannot disagree in a row built here.
  return xof_howto_row(type, size, bitsize, pcrel, overflow, fn, name, partial_inplace, mask,
                       pcrel);
}

constexpr auto dont = complain_overflow_dont;
constexpr auto bitfield = complain_overflow_bitfield;
constexpr auto sgn = complain_overflow_signed;
constexpr special_fn gen = xof_elf_generic_reloc;

// An ordinary in-place row.
constexpr reloc_howto_type field(unsigned int type, int size, bool pcrel, const char *name) {
  // SIZE must be 1, 2 or 4, since anything other than 1 or 2 gets the 32-bit mask. A size of 2
  // gives mask 0xffff and a bitsize of 16.
  xof_vma mask = size == 1 ? 0xff : size == 2 ? 0xffff : 0xffffffff;
  return row(type, size, static_cast<unsigned int>(size * 8), pcrel, bitfield, gen, name, true,
             mask);
}

} // namespace

// Row order is a contract: elf_i386_rtype_to_howto computes an index from the type number, so a
// row added, dropped or moved here needs the same change in i386_ranges and elf_i386_howto_count.
// The row for type 38 holds a place, which puts R_386_TLS_GOTDESC (39) at row 28 = 21 + (39 - 32).
// R_386_PC8 is spelled out with row() because it checks overflow as signed, where field() would
// use the bitfield check.
const reloc_howto_type elf_howto_table[elf_i386_howto_count] = {
    row(R_386_NONE, 1, 0, false, bitfield, gen, "R_386_NONE", true, 0),
    field(R_386_32, 4, false, "R_386_32"),
    field(R_386_PC32, 4, true, "R_386_PC32"),
    field(R_386_GOT32, 4, false, "R_386_GOT32"),
    field(R_386_PLT32, 4, true, "R_386_PLT32"),
    field(R_386_COPY, 4, false, "R_386_COPY"),
    field(R_386_GLOB_DAT, 4, false, "R_386_GLOB_DAT"),
    field(R_386_JUMP_SLOT, 4, false, "R_386_JUMP_SLOT"),
    field(R_386_RELATIVE, 4, false, "R_386_RELATIVE"),
    field(R_386_GOTOFF, 4, false, "R_386_GOTOFF"),
    field(R_386_GOTPC, 4, true, "R_386_GOTPC"),
    field(R_386_TLS_TPOFF, 4, false, "R_386_TLS_TPOFF"),
    field(R_386_TLS_IE, 4, false, "R_386_TLS_IE"),
    field(R_386_TLS_GOTIE, 4, false, "R_386_TLS_GOTIE"),
    field(R_386_TLS_LE, 4, false, "R_386_TLS_LE"),
    field(R_386_TLS_GD, 4, false, "R_386_TLS_GD"),
    field(R_386_TLS_LDM, 4, false, "R_386_TLS_LDM"),
    field(R_386_16, 2, false, "R_386_16"),
    field(R_386_PC16, 2, true, "R_386_PC16"),
    field(R_386_8, 1, false, "R_386_8"),
    row(R_386_PC8, 1, 8, true, sgn, gen, "R_386_PC8", true, 0xff),
    field(R_386_TLS_LDO_32, 4, false, "R_386_TLS_LDO_32"),
    field(R_386_TLS_IE_32, 4, false, "R_386_TLS_IE_32"),
    field(R_386_TLS_LE_32, 4, false, "R_386_TLS_LE_32"),
    field(R_386_TLS_DTPMOD32, 4, false, "R_386_TLS_DTPMOD32"),
    field(R_386_TLS_DTPOFF32, 4, false, "R_386_TLS_DTPOFF32"),
    field(R_386_TLS_TPOFF32, 4, false, "R_386_TLS_TPOFF32"),
    // Type 38 is unassigned.
    row(38, 1, 0, false, dont, nullptr, nullptr, false, 0),
    field(R_386_TLS_GOTDESC, 4, false, "R_386_TLS_GOTDESC"),
    row(R_386_TLS_DESC_CALL, 1, 0, false, dont, gen, "R_386_TLS_DESC_CALL", false, 0),
    field(R_386_TLS_DESC, 4, false, "R_386_TLS_DESC"),
    field(R_386_IRELATIVE, 4, false, "R_386_IRELATIVE"),
    row(R_386_GNU_VTINHERIT, 4, 0, false, dont, nullptr, "R_386_GNU_VTINHERIT", false, 0),
    row(R_386_GNU_VTENTRY, 4, 0, false, dont, _xof_elf_rel_vtable_reloc_fn, "R_386_GNU_VTENTRY",
        false, 0),
};

namespace {

// The first type of each numbered range and the row that describes it.
struct type_range {
  // Both ends are inclusive, and the types from first to last must occupy consecutive table rows
  // starting at first_row.
  unsigned int first, last, first_row;
};
// The ranges must not overlap and must together cover the 34 rows. Types in the gaps, such as 11
// to 13 or 24 to 31, match no range and count as invalid.
constexpr type_range i386_ranges[] = {
    {R_386_NONE, R_386_GOTPC, 0},
    {R_386_TLS_TPOFF, R_386_PC8, 11},
    {R_386_TLS_LDO_32, R_386_IRELATIVE, 21},
    {R_386_GNU_VTINHERIT, R_386_GNU_VTENTRY, 32},
};

// Pairs a generic relocation code with an ELF type number, not with a table row, so the map
// survives a change in row order.
struct elf_reloc_map {
  xof_reloc_code_real_type xof_reloc_val;
  // A byte is wide enough because the largest type used is 251.
  unsigned char elf_reloc_val;
};

// The lookup scans from the top and stops at the first match, so a code should appear once.
// Several codes may share a type, as XOF_RELOC_32 and XOF_RELOC_CTOR both give R_386_32.
constexpr elf_reloc_map i386_reloc_map[] = {
    {XOF_RELOC_NONE, R_386_NONE},
    {XOF_RELOC_32, R_386_32},
    {XOF_RELOC_CTOR, R_386_32},
    {XOF_RELOC_32_PCREL, R_386_PC32},
    {XOF_RELOC_16, R_386_16},
    {XOF_RELOC_16_PCREL, R_386_PC16},
    {XOF_RELOC_8, R_386_8},
    {XOF_RELOC_8_PCREL, R_386_PC8},
    {XOF_RELOC_386_GOT32, R_386_GOT32},
    {XOF_RELOC_386_PLT32, R_386_PLT32},
    {XOF_RELOC_386_COPY, R_386_COPY},
    {XOF_RELOC_386_GLOB_DAT, R_386_GLOB_DAT},
    {XOF_RELOC_386_JUMP_SLOT, R_386_JUMP_SLOT},
    {XOF_RELOC_386_RELATIVE, R_386_RELATIVE},
    {XOF_RELOC_386_GOTOFF, R_386_GOTOFF},
    {XOF_RELOC_386_GOTPC, R_386_GOTPC},
    {XOF_RELOC_386_TLS_TPOFF, R_386_TLS_TPOFF},
    {XOF_RELOC_386_TLS_IE, R_386_TLS_IE},
    {XOF_RELOC_386_TLS_GOTIE, R_386_TLS_GOTIE},
    {XOF_RELOC_386_TLS_LE, R_386_TLS_LE},
    {XOF_RELOC_386_TLS_GD, R_386_TLS_GD},
    {XOF_RELOC_386_TLS_LDM, R_386_TLS_LDM},
    {XOF_RELOC_386_TLS_LDO_32, R_386_TLS_LDO_32},
    {XOF_RELOC_386_TLS_IE_32, R_386_TLS_IE_32},
    {XOF_RELOC_386_TLS_LE_32, R_386_TLS_LE_32},
    {XOF_RELOC_386_TLS_DTPMOD32, R_386_TLS_DTPMOD32},
    {XOF_RELOC_386_TLS_DTPOFF32, R_386_TLS_DTPOFF32},
    {XOF_RELOC_386_TLS_TPOFF32, R_386_TLS_TPOFF32},
    {XOF_RELOC_386_TLS_GOTDESC, R_386_TLS_GOTDESC},
    {XOF_RELOC_386_TLS_DESC_CALL, R_386_TLS_DESC_CALL},
    {XOF_RELOC_386_TLS_DESC, R_386_TLS_DESC},
    {XOF_RELOC_386_IRELATIVE, R_386_IRELATIVE},
    {XOF_RELOC_VTABLE_INHERIT, R_386_GNU_VTINHERIT},
    {XOF_RELOC_VTABLE_ENTRY, R_386_GNU_VTENTRY},
};

// The lookup slots hand out mutable pointers; nothing writes through them.
reloc_howto_type *slot_row(unsigned int i) {
  // The table is a const object, so writing through the returned pointer would be undefined
  // behaviour. The index is not checked here; callers pass one below elf_i386_howto_count.
  return const_cast<reloc_howto_type *>(&elf_howto_table[i]);
}

} // namespace

// Never returns null. A caller that must tell an unknown type from a real R_386_NONE has to
// compare the row's type with the one it asked for.
reloc_howto_type *elf_i386_rtype_to_howto(xof *abfd, unsigned int r_type) {
  for (const type_range &r : i386_ranges)
    if (r_type >= r.first && r_type <= r.last) {
      // For R_386_PC8, type 23, the second range gives 11 + (23 - 14) = 20. For R_386_GNU_VTENTRY,
      // type 251, the last gives 32 + (251 - 250) = 33.
      unsigned int i = r.first_row + (r_type - r.first);
      // Catches a table and a range list that have drifted apart, which would otherwise apply the
      // wrong field width or mask.
      XOF_ASSERT(elf_howto_table[i].type == r_type);
      return slot_row(i);
    }
  _xof_error_handler("%B: invalid relocation type %d", abfd, static_cast<int>(r_type));
  // Row 0 has a zero mask and no bits, so callers that store the result still hold a usable row
  // after the error is reported.
  return slot_row(0);
}

// Serves as both the REL and the RELA hook in i386_bed, which works because it reads only r_info
// and leaves the addend alone.
void elf_i386_info_to_howto_rel(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst) {
  // A 32-bit r_info keeps the type in its low byte and the symbol index above it: 0x50a is type
  // 10, R_386_GOTPC, against symbol 5.
  cache_ptr->howto = elf_i386_rtype_to_howto(abfd, static_cast<unsigned int>(dst->r_info & 0xff));
}

// The types in the map all fall inside i386_ranges, so the invalid-type path of
// elf_i386_rtype_to_howto is not reached from here.
reloc_howto_type *elf_i386_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code) {
  for (const elf_reloc_map &m : i386_reloc_map)
    if (m.xof_reloc_val == code)
      return elf_i386_rtype_to_howto(abfd, m.elf_reloc_val);
  // An unmapped code gives null with no message, unlike an unknown ELF type, so the caller must
  // test the result.
  return nullptr;
}

reloc_howto_type *elf_i386_reloc_name_lookup(xof *, const char *r_name) {
  // Names are compared without regard to case. The null test has to come first, because the
  // placeholder row for type 38 has no name and strcasecmp needs two valid strings.
  for (unsigned int i = 0; i < elf_i386_howto_count; i++)
    if (elf_howto_table[i].name != nullptr && strcasecmp(elf_howto_table[i].name, r_name) == 0)
      return slot_row(i);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Files, sections and symbols

xof_boolean elf_i386_mkobject(xof *abfd) {
  // The size covers the i386 record, not just the generic ELF part, and the I386_ELF_DATA tag
  // marks whose record it is.
  return xof_elf_allocate_object(abfd, sizeof(elf_i386_obj_tdata), I386_ELF_DATA);
}

xof_boolean elf_i386_is_local_label_name(xof *abfd, const char *name) {
  // Names starting with ".X" are local here in addition to the generic ELF ones. An empty name
  // fails the first test, so the second character is not read past the terminator.
  if (name[0] == '.' && name[1] == 'X')
    return true;
  return _xof_elf_is_local_label_name(abfd, name);
}

xof_boolean elf_i386_fake_sections(xof *, Elf_Internal_Shdr *hdr, asection *sec) {
  // Only the exact name ".reloc" is forced to SHT_PROGBITS; other sections keep the type already
  // in the header. The hook cannot fail.
  if (strcmp(sec->name, ".reloc") == 0)
    hdr->sh_type = SHT_PROGBITS;
  return true;
}

xof_boolean elf_i386_add_symbol_hook(xof *abfd, xof_link_info *info, Elf_Internal_Sym *sym,
                                     const char **, flagword *, asection **, xof_vma *) {
  // Only an IFUNC from an input that is not a shared library counts. The null and flavour tests
  // must precede elf_tdata, since the output may be missing or of a non-ELF format that has no ELF
  // data to mark.
  if (ELF_ST_TYPE(sym->st_info) == STT_GNU_IFUNC && (abfd->flags & OBJ_DYNAMIC_OBJECT) == 0 &&
      info->output_xof != nullptr && info->output_xof->xvec->flavour == xof_target_elf_flavour)
    elf_tdata(info->output_xof)->has_ifunc_symbols = true;
  return true;
}

void elf_i386_fbsd_post_process_headers(xof *abfd, xof_link_info *info) {
  _xof_elf_set_osabi(abfd, info);
}

// ---------------------------------------------------------------------------
// The link hash table

xof_hash_entry *elf_i386_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                           const char *string) {
  // ENTRY is non-null when the caller has already allocated the storage, possibly for a larger
  // derived entry. Otherwise the full i386 size is allocated here, so the base initialiser does
  // not settle for a smaller one.
  if (entry == nullptr) {
    entry =
        static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(elf_i386_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  // The base part is set up first, and a null result is passed back untouched. The i386 fields are
  // then given their empty state: no dynamic relocations and a GOT kind not yet known.
  entry = _xof_elf_link_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto *eh = static_cast<elf_i386_link_hash_entry *>(xof_link_hash_entry_of(entry));
    eh->dyn_relocs = nullptr;
    eh->tls_type = elf_i386_got::GOT_KIND_UNKNOWN;
  }
  return entry;
}

xof_link_hash_table *elf_i386_link_hash_table_create(xof *abfd) {
  auto *ret = static_cast<elf_i386_link_hash_table *>(xof_malloc(sizeof(elf_i386_link_hash_table)));
  if (ret == nullptr)
    return nullptr;
  // Zeroing leaves every pointer null and every flag off. elf_i386_link_hash_table_free depends on
  // that when creation stops halfway, and so do fields whose null means "none".
  memset(static_cast<void *>(ret), 0, sizeof *ret);
  if (!_xof_elf_link_hash_table_init(ret, abfd, elf_i386_link_hash_newfunc,
                                     sizeof(elf_i386_link_hash_entry), I386_ELF_DATA)) {
    // The base table failed to initialise and nothing else has been created, so releasing the raw
    // block is enough; the full free routine expects an initialised base.
    free(ret);
    return nullptr;
  }
  // Local symbols that need an entry are kept in this separate table. It has no per-element delete
  // function because the entries live in loc_hash_memory and go when that is freed.
  ret->loc_hash_table =
      htab_try_create(1024, elf_i386_local_htab_hash, elf_i386_local_htab_eq, nullptr);
  ret->loc_hash_memory = objalloc_create();
  // Both results are tested together, so one may exist without the other. The free routine checks
  // each for null and also releases the base.
  if (ret->loc_hash_table == nullptr || ret->loc_hash_memory == nullptr) {
    elf_i386_link_hash_table_free(ret);
    return nullptr;
  }
  return ret;
}

xof_link_hash_table *elf_i386_vxworks_link_hash_table_create(xof *abfd) {
  auto *ret = static_cast<elf_i386_link_hash_table *>(elf_i386_link_hash_table_create(abfd));
  // The common table already has zero in both fields, so only a successful creation needs
  // adjusting, and a null result passes straight through.
  if (ret != nullptr) {
    ret->is_vxworks = 1;
    ret->plt0_pad_byte = 0x90;
  }
  return ret;
}

// The i386 parts go first, because the base routine takes the table itself and its fields must not
// be read afterwards. The last two members need no null test, as delete accepts null.
void elf_i386_link_hash_table_free(xof_link_hash_table *hash) {
  auto *htab = static_cast<elf_i386_link_hash_table *>(hash);
  if (htab->loc_hash_table != nullptr)
    htab_delete(htab->loc_hash_table);
  if (htab->loc_hash_memory != nullptr)
    objalloc_free(htab->loc_hash_memory);
  delete htab->tlsdesc_slots;
  delete htab->called_without_got_register;
  _xof_elf_link_hash_table_free(hash);
}

elf_link_hash_entry *elf_i386_get_local_sym_hash(elf_i386_link_hash_table *htab, xof *abfd,
                                                 const Elf_Internal_Rela *rel, xof_boolean create) {
  // The symbol index is the part of r_info above the type byte, so 0x50a looks up symbol 5 of
  // ABFD. CREATE is handed on to the shared x86 lookup.
  return _xof_x86_get_local_sym_hash(htab->loc_hash_table, htab->loc_hash_memory, abfd,
                                     static_cast<unsigned int>(rel->r_info >> 8), create);
}

void elf_i386_copy_indirect_symbol(xof_link_info *info, elf_link_hash_entry *dir,
                                   elf_link_hash_entry *ind) {
  // The x86-64 routine can handle these entries because the i386 entry adds no fields to the
  // x86-64 one. It knows nothing of the noted calls without the GOT register, which are moved
  // separately below.
  elf64_x86_64_copy_indirect_symbol(info, dir, ind);
  // Null when the link's table belongs to another back end, in which case there are no notes to
  // move.
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab != nullptr)
    elf_i386_move_calls_without_got_register(htab, dir, ind);
}

xof_boolean elf_i386_hash_symbol(elf_link_hash_entry *h) { return elf64_x86_64_hash_symbol(h); }

// ---------------------------------------------------------------------------
// Back-end tables and target vectors.

namespace {

// Returned by value so that each variant can edit its own copy. The flags select REL records
// throughout, in keeping with the in-place addends of the howto rows. The GOT header of 12 bytes
// is three 4-byte words. C++ requires designated initialisers in the order of the members'
// declaration, so a new hook must go in its proper place.
constexpr elf_backend_data i386_bed() {
  return {
      .arch = xof_arch_i386,
      .elf_machine_code = EM_386,
      .maxpagesize = 0x1000,
      .minpagesize = 0x1000,
      .commonpagesize = 0x1000,
      .elf_info_to_howto = elf_i386_info_to_howto_rel,
      .elf_info_to_howto_rel = elf_i386_info_to_howto_rel,
      .elf_backend_fake_sections = elf_i386_fake_sections,
      .elf_add_symbol_hook = elf_i386_add_symbol_hook,
      .elf_backend_create_dynamic_sections = elf_i386_create_dynamic_sections,
      .elf_backend_omit_section_dynsym = xof_stub<xof_true>,
      .relocs_compatible = _xof_elf_relocs_compatible,
      .check_relocs = elf_i386_check_relocs,
      .elf_backend_adjust_dynamic_symbol = elf_i386_adjust_dynamic_symbol,
      .elf_backend_always_size_sections = elf_i386_always_size_sections,
      .elf_backend_size_dynamic_sections = elf_i386_size_dynamic_sections,
      .elf_backend_relocate_section = elf_i386_relocate_section,
      .elf_backend_finish_dynamic_symbol = elf_i386_finish_dynamic_symbol,
      .elf_backend_finish_dynamic_sections = elf_i386_finish_dynamic_sections,
      .gc_mark_hook = elf_i386_gc_mark_hook,
      .gc_sweep_hook = elf_i386_gc_sweep_hook,
      .elf_backend_post_process_headers = _xof_elf_set_osabi,
      .elf_backend_copy_indirect_symbol = elf_i386_copy_indirect_symbol,
      .elf_backend_grok_prstatus = elf_i386_grok_prstatus,
      .elf_backend_grok_psinfo = elf_i386_grok_psinfo,
      .elf_backend_reloc_type_class = elf_i386_reloc_type_class,
      .plt_sym_val = elf_i386_plt_sym_val,
      .elf_hash_symbol = elf_i386_hash_symbol,
      .s = &_xof_elf32_size_info,
      .got_header_size = 12,
      .may_use_rel_p = 1,
      .may_use_rela_p = 0,
      .default_use_rela_p = 0,
      .rela_plts_and_copies_p = 0,
      .rela_normal = 0,
      .want_got_plt = 1,
      .plt_readonly = 1,
      .want_plt_sym = 0,
      .can_gc_sections = 1,
      .can_refcount = 1,
  };
}

// FreeBSD and Solaris: the OS/ABI of the header, no IFUNC note-taking.
constexpr elf_backend_data os_variant(int osabi, unsigned int want_plt_sym) {
  elf_backend_data bed = i386_bed();
  bed.elf_osabi = osabi;
  // Without this hook, inputs read through these variants do not set has_ifunc_symbols on the
  // output.
  bed.elf_add_symbol_hook = nullptr;
  bed.elf_backend_post_process_headers = elf_i386_fbsd_post_process_headers;
  bed.want_plt_sym = want_plt_sym;
  return bed;
}

// VxWorks: its GOT-table symbols, the unloaded PLT relocations, its own
// relocation compatibility and the pad byte of the first PLT entry.
constexpr elf_backend_data vxworks_variant() {
  // Starts from the common table, so a hook added to i386_bed reaches VxWorks too unless it is
  // overridden below.
  elf_backend_data bed = i386_bed();
  bed.elf_add_symbol_hook = elf_vxworks_add_symbol_hook;
  bed.elf_backend_post_process_headers = nullptr;
  bed.want_plt_sym = 1;
  bed.elf_backend_link_output_symbol_hook = elf_vxworks_link_output_symbol_hook;
  bed.elf_backend_emit_relocs = elf_vxworks_emit_relocs;
  bed.elf_backend_final_write_processing = elf_vxworks_final_write_processing;
  bed.relocs_compatible = _xof_elf_default_relocs_compatible;
  return bed;
}

// These tables are built at compile time, so the target vectors can point at them without
// depending on the order of static initialisation.
constinit const elf_backend_data elf32_bed = i386_bed();
constinit const elf_backend_data elf32_i386_fbsd_bed = os_variant(ELFOSABI_FREEBSD, 0);
constinit const elf_backend_data elf32_i386_sol2_bed = os_variant(0, 1);
constinit const elf_backend_data elf32_i386_vxworks_bed = vxworks_variant();

// Only the pointers NAME and BED are stored, so both must outlive the target vector; the callers
// pass string literals and namespace-scope tables.
constexpr elf_target_choices i386_choices(const char *name, const elf_backend_data *bed) {
  return {
      .name = name,
      .byteorder = XOF_ENDIAN_LITTLE,
      .backend_data = bed,
      .mkobject = elf_i386_mkobject,
      .is_local_label_name = elf_i386_is_local_label_name,
      .reloc_type_lookup = elf_i386_reloc_type_lookup,
      .reloc_name_lookup = elf_i386_reloc_name_lookup,
      .link_hash_table_create = elf_i386_link_hash_table_create,
      .link_hash_table_free = elf_i386_link_hash_table_free,
      .link_add_symbols = xof_elf_link_add_symbols,
      .final_link = xof_elf_final_link,
  };
}

} // namespace

// The four vectors share these file-level hooks and differ in name and back-end table; VxWorks
// also has its own hash table constructor.
constinit const xof_target xof_elf32_i386_vec =
    elf_target<32>(i386_choices("elf32-i386", &elf32_bed));
constinit const xof_target xof_elf32_i386_freebsd_vec =
    elf_target<32>(i386_choices("elf32-i386-freebsd", &elf32_i386_fbsd_bed));
constinit const xof_target xof_elf32_i386_sol2_vec =
    elf_target<32>(i386_choices("elf32-i386-sol2", &elf32_i386_sol2_bed));
// The constructor hook is part of the choices, not of the back-end table, so it is replaced before
// elf_target builds the vector. The lambda runs at compile time, as constinit demands.
constinit const xof_target xof_elf32_i386_vxworks_vec = [] {
  elf_target_choices c = i386_choices("elf32-i386-vxworks", &elf32_i386_vxworks_bed);
  c.link_hash_table_create = elf_i386_vxworks_link_hash_table_create;
  return elf_target<32>(c);
}();
