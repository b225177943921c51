// The x86-64 ELF back end, also used unchanged by the L1OM vectors: the
// relocation table at the top, then the hooks, then the back-end tables and
// target vectors.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "elf/x86-64.h"
#include "xof/elf64-x86-64.h"
#include "xof/elflink.h"
#include "xof/elfxx-target.h"

// ---------------------------------------------------------------------------
// Relocation types. Every x86-64 relocation is RELA: no row is partial in place.

namespace {

using special_fn = decltype(reloc_howto_type::special_function);

// The mask of the rows whose field is a full 64 bits wide.
constexpr xof_vma ones64 = ~static_cast<xof_vma>(0);

// SIZE is the field's width in bytes.
constexpr reloc_howto_type row(unsigned int type, int size, unsigned int bitsize, bool pcrel,
                               complain_overflow overflow, special_fn fn, const char *name,
                               xof_vma mask, bool pcrel_offset) {
  // The false is the partial-in-place flag: the addend comes from the RELA entry and never from
  // the section's contents.
  return xof_howto_row(type, size, bitsize, pcrel, overflow, fn, name, false, mask, pcrel_offset);
}

constexpr auto dont = complain_overflow_dont;
constexpr auto bitfield = complain_overflow_bitfield;
constexpr auto sgn = complain_overflow_signed;
constexpr auto uns = complain_overflow_unsigned;
constexpr special_fn gen = xof_elf_generic_reloc;

} // namespace

// The index is the relocation type for 0 to 37, and the last two rows hold the vtable types, so a
// row can be neither dropped nor moved. The overflow rule separates types of equal width:
// 0x80000000 passes R_X86_64_32, which is unsigned, but not R_X86_64_32S, which is sign-extended.
const reloc_howto_type x86_64_elf_howto_table[x86_64_elf_howto_count] = {
    row(R_X86_64_NONE, 1, 0, false, dont, gen, "R_X86_64_NONE", 0, false),
    row(R_X86_64_64, 8, 64, false, bitfield, gen, "R_X86_64_64", ones64, false),
    row(R_X86_64_PC32, 4, 32, true, sgn, gen, "R_X86_64_PC32", 0xffffffff, true),
    row(R_X86_64_GOT32, 4, 32, false, sgn, gen, "R_X86_64_GOT32", 0xffffffff, false),
    row(R_X86_64_PLT32, 4, 32, true, sgn, gen, "R_X86_64_PLT32", 0xffffffff, true),
    row(R_X86_64_COPY, 4, 32, false, bitfield, gen, "R_X86_64_COPY", 0xffffffff, false),
    row(R_X86_64_GLOB_DAT, 8, 64, false, bitfield, gen, "R_X86_64_GLOB_DAT", ones64, false),
    row(R_X86_64_JUMP_SLOT, 8, 64, false, bitfield, gen, "R_X86_64_JUMP_SLOT", ones64, false),
    row(R_X86_64_RELATIVE, 8, 64, false, bitfield, gen, "R_X86_64_RELATIVE", ones64, false),
    row(R_X86_64_GOTPCREL, 4, 32, true, sgn, gen, "R_X86_64_GOTPCREL", 0xffffffff, true),
    row(R_X86_64_32, 4, 32, false, uns, gen, "R_X86_64_32", 0xffffffff, false),
    row(R_X86_64_32S, 4, 32, false, sgn, gen, "R_X86_64_32S", 0xffffffff, false),
    row(R_X86_64_16, 2, 16, false, bitfield, gen, "R_X86_64_16", 0xffff, false),
    row(R_X86_64_PC16, 2, 16, true, bitfield, gen, "R_X86_64_PC16", 0xffff, true),
    row(R_X86_64_8, 1, 8, false, bitfield, gen, "R_X86_64_8", 0xff, false),
    row(R_X86_64_PC8, 1, 8, true, sgn, gen, "R_X86_64_PC8", 0xff, true),
    row(R_X86_64_DTPMOD64, 8, 64, false, bitfield, gen, "R_X86_64_DTPMOD64", ones64, false),
    row(R_X86_64_DTPOFF64, 8, 64, false, bitfield, gen, "R_X86_64_DTPOFF64", ones64, false),
    row(R_X86_64_TPOFF64, 8, 64, false, bitfield, gen, "R_X86_64_TPOFF64", ones64, false),
    row(R_X86_64_TLSGD, 4, 32, true, sgn, gen, "R_X86_64_TLSGD", 0xffffffff, true),
    row(R_X86_64_TLSLD, 4, 32, true, sgn, gen, "R_X86_64_TLSLD", 0xffffffff, true),
    row(R_X86_64_DTPOFF32, 4, 32, false, sgn, gen, "R_X86_64_DTPOFF32", 0xffffffff, false),
    row(R_X86_64_GOTTPOFF, 4, 32, true, sgn, gen, "R_X86_64_GOTTPOFF", 0xffffffff, true),
    row(R_X86_64_TPOFF32, 4, 32, false, sgn, gen, "R_X86_64_TPOFF32", 0xffffffff, false),
    row(R_X86_64_PC64, 8, 64, true, bitfield, gen, "R_X86_64_PC64", ones64, true),
    row(R_X86_64_GOTOFF64, 8, 64, false, bitfield, gen, "R_X86_64_GOTOFF64", ones64, false),
    row(R_X86_64_GOTPC32, 4, 32, true, sgn, gen, "R_X86_64_GOTPC32", 0xffffffff, true),
    row(R_X86_64_GOT64, 8, 64, false, sgn, gen, "R_X86_64_GOT64", ones64, false),
    row(R_X86_64_GOTPCREL64, 8, 64, true, sgn, gen, "R_X86_64_GOTPCREL64", ones64, true),
    row(R_X86_64_GOTPC64, 8, 64, true, sgn, gen, "R_X86_64_GOTPC64", ones64, true),
    row(R_X86_64_GOTPLT64, 8, 64, false, sgn, gen, "R_X86_64_GOTPLT64", ones64, false),
    row(R_X86_64_PLTOFF64, 8, 64, false, sgn, gen, "R_X86_64_PLTOFF64", ones64, false),
    // Types 32 and 33 are unassigned.
    row(32, 1, 0, false, dont, nullptr, nullptr, 0, false),
    row(33, 1, 0, false, dont, nullptr, nullptr, 0, false),
    row(R_X86_64_GOTPC32_TLSDESC, 4, 32, true, bitfield, gen, "R_X86_64_GOTPC32_TLSDESC",
        0xffffffff, true),
    row(R_X86_64_TLSDESC_CALL, 1, 0, false, dont, gen, "R_X86_64_TLSDESC_CALL", 0, false),
    row(R_X86_64_TLSDESC, 8, 64, false, bitfield, gen, "R_X86_64_TLSDESC", ones64, false),
    row(R_X86_64_IRELATIVE, 8, 64, false, bitfield, gen, "R_X86_64_IRELATIVE", ones64, false),
    row(R_X86_64_GNU_VTINHERIT, 8, 0, false, dont, nullptr, "R_X86_64_GNU_VTINHERIT", 0, false),
    row(R_X86_64_GNU_VTENTRY, 8, 0, false, dont, _xof_elf_rel_vtable_reloc_fn,
        "R_X86_64_GNU_VTENTRY", 0, false),
};

namespace {

// The first row after the types 0-37, and the ELF type it describes.
constexpr unsigned int vt_row = R_X86_64_IRELATIVE + 1;
// Fails the build when a row is added to the table's size without the lookup's arithmetic being
// changed with it.
static_assert(x86_64_elf_howto_count == vt_row + 2);

// One pair of generic code and ELF type. A type too large for the unsigned char would be a
// narrowing error in the constant table below.
struct elf_reloc_map {
  xof_reloc_code_real_type xof_reloc_val;
  unsigned char elf_reloc_val;
};

// Searched from the front by elf64_x86_64_reloc_type_lookup, so the order has no meaning beyond
// speed. The unassigned types 32 and 33 have no entry.
constexpr elf_reloc_map x86_64_reloc_map[] = {
    {XOF_RELOC_NONE, R_X86_64_NONE},
    {XOF_RELOC_64, R_X86_64_64},
    {XOF_RELOC_32_PCREL, R_X86_64_PC32},
    {XOF_RELOC_X86_64_GOT32, R_X86_64_GOT32},
    {XOF_RELOC_X86_64_PLT32, R_X86_64_PLT32},
    {XOF_RELOC_X86_64_COPY, R_X86_64_COPY},
    {XOF_RELOC_X86_64_GLOB_DAT, R_X86_64_GLOB_DAT},
    {XOF_RELOC_X86_64_JUMP_SLOT, R_X86_64_JUMP_SLOT},
    {XOF_RELOC_X86_64_RELATIVE, R_X86_64_RELATIVE},
    {XOF_RELOC_X86_64_GOTPCREL, R_X86_64_GOTPCREL},
    {XOF_RELOC_32, R_X86_64_32},
    {XOF_RELOC_X86_64_32S, R_X86_64_32S},
    {XOF_RELOC_16, R_X86_64_16},
    {XOF_RELOC_16_PCREL, R_X86_64_PC16},
    {XOF_RELOC_8, R_X86_64_8},
    {XOF_RELOC_8_PCREL, R_X86_64_PC8},
    {XOF_RELOC_X86_64_DTPMOD64, R_X86_64_DTPMOD64},
    {XOF_RELOC_X86_64_DTPOFF64, R_X86_64_DTPOFF64},
    {XOF_RELOC_X86_64_TPOFF64, R_X86_64_TPOFF64},
    {XOF_RELOC_X86_64_TLSGD, R_X86_64_TLSGD},
    {XOF_RELOC_X86_64_TLSLD, R_X86_64_TLSLD},
    {XOF_RELOC_X86_64_DTPOFF32, R_X86_64_DTPOFF32},
    {XOF_RELOC_X86_64_GOTTPOFF, R_X86_64_GOTTPOFF},
    {XOF_RELOC_X86_64_TPOFF32, R_X86_64_TPOFF32},
    {XOF_RELOC_64_PCREL, R_X86_64_PC64},
    {XOF_RELOC_X86_64_GOTOFF64, R_X86_64_GOTOFF64},
    {XOF_RELOC_X86_64_GOTPC32, R_X86_64_GOTPC32},
    {XOF_RELOC_X86_64_GOT64, R_X86_64_GOT64},
    {XOF_RELOC_X86_64_GOTPCREL64, R_X86_64_GOTPCREL64},
    {XOF_RELOC_X86_64_GOTPC64, R_X86_64_GOTPC64},
    {XOF_RELOC_X86_64_GOTPLT64, R_X86_64_GOTPLT64},
    {XOF_RELOC_X86_64_PLTOFF64, R_X86_64_PLTOFF64},
    {XOF_RELOC_X86_64_GOTPC32_TLSDESC, R_X86_64_GOTPC32_TLSDESC},
    {XOF_RELOC_X86_64_TLSDESC_CALL, R_X86_64_TLSDESC_CALL},
    {XOF_RELOC_X86_64_TLSDESC, R_X86_64_TLSDESC},
    {XOF_RELOC_X86_64_IRELATIVE, R_X86_64_IRELATIVE},
    {XOF_RELOC_VTABLE_INHERIT, R_X86_64_GNU_VTINHERIT},
    {XOF_RELOC_VTABLE_ENTRY, R_X86_64_GNU_VTENTRY},
};
// The 36 assigned types below 38 and the two vtable types.
static_assert(sizeof x86_64_reloc_map / sizeof x86_64_reloc_map[0] == 38);

// The lookup slots hand out mutable pointers; nothing writes through them.
reloc_howto_type *slot_row(unsigned int i) {
  return const_cast<reloc_howto_type *>(&x86_64_elf_howto_table[i]);
}

} // namespace

// Never returns null. Types 32 and 33 are below vt_row and so give their placeholder rows, whose
// name and function are null.
reloc_howto_type *elf64_x86_64_rtype_to_howto(xof *abfd, unsigned int r_type) {
  unsigned int i;
  if (r_type == R_X86_64_GNU_VTINHERIT || r_type == R_X86_64_GNU_VTENTRY) {
    // The vtable types are numbered far above the others, so they are folded down onto the rows
    // that follow them: VTINHERIT gives row 38 and VTENTRY row 39.
    i = vt_row + (r_type - R_X86_64_GNU_VTINHERIT);
  } else if (r_type < vt_row) {
    i = r_type;
  } else {
    _xof_error_handler("%B: invalid relocation type %d", abfd, static_cast<int>(r_type));
    // R_TYPE is replaced along with the index, as the assertion below compares it with the row's
    // type.
    r_type = R_X86_64_NONE;
    i = r_type;
  }
  // Catches a row that has slipped out of its place in the table.
  XOF_ASSERT(x86_64_elf_howto_table[i].type == r_type);
  return slot_row(i);
}

// An invalid type has been reported by the lookup, which stands row 0 in.
void elf64_x86_64_info_to_howto(xof *abfd, arelent *cache_ptr, Elf_Internal_Rela *dst) {
  auto r_type = static_cast<unsigned int>(ELF64_R_TYPE(dst->r_info));
  cache_ptr->howto = elf64_x86_64_rtype_to_howto(abfd, r_type);
}

// Turns a generic relocation code into its row by way of the ELF type. Null means that x86-64 has
// no relocation for the code.
reloc_howto_type *elf64_x86_64_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code) {
  for (const elf_reloc_map &m : x86_64_reloc_map)
    if (m.xof_reloc_val == code)
      return elf64_x86_64_rtype_to_howto(abfd, m.elf_reloc_val);
  return nullptr;
}

reloc_howto_type *elf64_x86_64_reloc_name_lookup(xof *, const char *r_name) {
  // Rows without a name are passed over, since strcasecmp cannot take a null pointer. The
  // comparison ignores case, so "r_x86_64_pc32" finds R_X86_64_PC32.
  for (unsigned int i = 0; i < x86_64_elf_howto_count; i++)
    if (x86_64_elf_howto_table[i].name != nullptr &&
        strcasecmp(x86_64_elf_howto_table[i].name, r_name) == 0)
      return slot_row(i);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Files and sections

xof_boolean elf64_x86_64_mkobject(xof *abfd) {
  // Asks for the x86-64 structure's size and not the generic one's: the relocation code casts
  // elf_tdata to this type and reads the local GOT kinds and descriptor offsets from it.
  return xof_elf_allocate_object(abfd, sizeof(elf64_x86_64_obj_tdata), X86_64_ELF_DATA);
}

xof_boolean elf64_x86_64_elf_object_p(xof *abfd) {
  xof_default_set_arch_mach(abfd, xof_arch_i386, MACH_X86_64);
  return true;
}

// Differs from the x86-64 hook only in the architecture and machine it records.
xof_boolean elf64_l1om_elf_object_p(xof *abfd) {
  xof_default_set_arch_mach(abfd, xof_arch_l1om, MACH_L1OM);
  return true;
}

xof_boolean elf64_x86_64_section_from_shdr(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                           int shindex) {
  // A shared library's packed relative relocations apply only to its own
  // load: the section is read as it is and never processed.
  if (hdr->sh_type != SHT_X86_64_UNWIND && hdr->sh_type != SHT_RELR)
    return false;
  // A false result above means the type is not one handled here; these two become ordinary
  // sections.
  return _xof_elf_make_section_from_shdr(abfd, hdr, name, shindex);
}

// ---------------------------------------------------------------------------
// The link hash table

namespace {

// Local IFUNC entries: `indx` holds the id of the file's first section and
// `dynstr_index` the symbol's index.
hashval_t local_sym_hash(unsigned int sec_id, unsigned int sym_index) {
  // Spreads the low bytes of the section id over the top of the word, away from the symbol index,
  // which is usually small. Section 0x1234 and symbol 5 give 0x34000000 ^ 0x00120000 ^ 5, that is
  // 0x34120005.
  return sym_index ^ (sec_id >> 16) ^ ((sec_id & 0xff00) << 8) ^ (sec_id << 24);
}

} // namespace

// The table calls this when it grows and rehashes. It must agree with the hash that
// _xof_x86_get_local_sym_hash passes in directly, or entries would be lost; both go through
// local_sym_hash.
hashval_t elf64_x86_64_local_htab_hash(const void *ptr) {
  auto *h = static_cast<const elf_link_hash_entry *>(ptr);
  return local_sym_hash(static_cast<unsigned int>(h->indx), h->dynstr_index);
}

// Compares both parts of the key because different pairs can share a hash: section 1 with symbol 0
// and section 0 with symbol 0x01000000 both give 0x01000000.
int elf64_x86_64_local_htab_eq(const void *ptr1, const void *ptr2) {
  auto *h1 = static_cast<const elf_link_hash_entry *>(ptr1);
  auto *h2 = static_cast<const elf_link_hash_entry *>(ptr2);
  return h1->indx == h2->indx && h1->dynstr_index == h2->dynstr_index;
}

namespace {

// Sets the fields that x86-64 adds to an entry; the generic constructor has to run first for the
// rest.
void init_x86_64_fields(elf64_x86_64_link_hash_entry *eh) {
  eh->dyn_relocs = nullptr;
  eh->tls_type = GOT_KIND_UNKNOWN;
}

} // namespace

// All ones means that the symbol has no descriptor slot. The map is created by the first
// assignment, so a missing map gives the same answer as a missing entry.
xof_vma x86_tlsdesc_got(const x86_tlsdesc_slots *slots, const elf_link_hash_entry *h) {
  if (slots == nullptr)
    return ~static_cast<xof_vma>(0);
  auto it = slots->of_entry.find(h);
  return it != slots->of_entry.end() ? it->second : ~static_cast<xof_vma>(0);
}

void x86_set_tlsdesc_got(x86_tlsdesc_slots **slots, const elf_link_hash_entry *h, xof_vma offset) {
  // Assigning the none value removes the entry, so a symbol never has a stored offset of all ones,
  // and clearing a slot does not create the map.
  if (offset == ~static_cast<xof_vma>(0)) {
    if (*slots != nullptr)
      (*slots)->of_entry.erase(h);
    return;
  }
  if (*slots == nullptr)
    *slots = new x86_tlsdesc_slots;
  (*slots)->of_entry[h] = offset;
}

// Follows the usual chain of hash constructors: a null ENTRY asks for memory of this back end's
// size, while a caller with a larger entry type passes in its own. The generic constructor then
// fills its part before the fields added here are set.
xof_hash_entry *elf64_x86_64_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                               const char *string) {
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(
        xof_hash_allocate(table, sizeof(elf64_x86_64_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = _xof_elf_link_hash_newfunc(entry, table, string);
  if (entry != nullptr)
    init_x86_64_fields(static_cast<elf64_x86_64_link_hash_entry *>(xof_link_hash_entry_of(entry)));
  return entry;
}

// Returns a complete table or null; nothing half built reaches the caller. Everything it allocates
// is released by elf64_x86_64_link_hash_table_free.
xof_link_hash_table *elf64_x86_64_link_hash_table_create(xof *abfd) {
  auto *ret =
      static_cast<elf64_x86_64_link_hash_table *>(xof_malloc(sizeof(elf64_x86_64_link_hash_table)));
  if (ret == nullptr)
    return nullptr;
  // xof_malloc does not clear memory. The free function tests several pointers for null, so they
  // need a defined value before any step can fail.
  memset(static_cast<void *>(ret), 0, sizeof *ret);
  if (!_xof_elf_link_hash_table_init(ret, abfd, elf64_x86_64_link_hash_newfunc,
                                     sizeof(elf64_x86_64_link_hash_entry), X86_64_ELF_DATA)) {
    // At this point none of the x86-64 parts exist yet, so releasing the block itself is enough.
    free(ret);
    return nullptr;
  }
  ret->sym_cache.axof = nullptr;
  // The table gets no delete callback because its entries are allocated from loc_hash_memory and
  // go away with that pool. The 1024 is a starting size; the table grows.
  ret->loc_hash_table =
      htab_try_create(1024, elf64_x86_64_local_htab_hash, elf64_x86_64_local_htab_eq, nullptr);
  ret->loc_hash_memory = objalloc_create();
  if (ret->loc_hash_table == nullptr || ret->loc_hash_memory == nullptr) {
    // The generic part may already own memory: free it through the table's own free.
    elf64_x86_64_link_hash_table_free(ret);
    return nullptr;
  }
  return ret;
}

// Also called by the create function on a half-built table, hence the null tests. The generic free
// comes last because the steps before it still read the table's fields.
void elf64_x86_64_link_hash_table_free(xof_link_hash_table *hash) {
  auto *htab = static_cast<elf64_x86_64_link_hash_table *>(hash);
  if (htab->loc_hash_table != nullptr)
    htab_delete(htab->loc_hash_table);
  if (htab->loc_hash_memory != nullptr)
    objalloc_free(htab->loc_hash_memory);
  delete htab->swept_dyn_records; // a sweep that failed midway leaves its records
  elf64_x86_64_forget_waiting_references(htab); // so does a link that failed loading
  delete htab->tlsdesc_slots;
  // The ELF free also releases the .dynstr builder, which the generic free would leak.
  _xof_elf_link_hash_table_free(hash);
}

void _xof_x86_reserve_pie_ifunc_got_slot(elf_link_hash_entry *h, const xof_link_info *info,
                                         elf_link_hash_table *htab, bool got_loaded,
                                         xof_vma got_entry_size, xof_vma reloc_size) {
  constexpr xof_vma none = ~static_cast<xof_vma>(0);
  // Acts only for a position-independent executable, where executable and shared are both set, and
  // only for a symbol that has a PLT entry but no GOT slot yet. The last test makes a second call
  // for the same symbol harmless.
  if (!info->executable || !info->shared || !got_loaded || h->plt.offset == none ||
      h->got.offset != none || htab->sgot == nullptr || htab->srelgot == nullptr)
    return;
  // The slot is the current end of the GOT, so the offset must be taken before the size grows:
  // with 24 bytes in use and 8-byte entries the symbol gets offset 24 and the size becomes 32.
  // Space for one dynamic relocation is set aside with it.
  h->got.offset = htab->sgot->size;
  htab->sgot->size += got_entry_size;
  htab->srelgot->size += reloc_size;
}

// Calls FILL for the local IFUNC symbols whose GOT slot is allocated but not yet written, and
// returns false as soon as one call fails.
bool _xof_x86_fill_local_ifunc_slots(htab_t table, bool (*fill)(elf_link_hash_entry *h, void *data),
                                     void *data) {
  // The traversal takes a plain function pointer, so the lambda cannot capture anything; the
  // callback, its argument and the result travel through this struct.
  struct walk {
    bool (*fill)(elf_link_hash_entry *, void *);
    void *data;
    bool failed;
  } w = {fill, data, false};
  htab_traverse(
      table,
      [](void **slot, void *arg) -> int {
        auto *w = static_cast<walk *>(arg);
        auto *h = static_cast<elf_link_hash_entry *>(*slot);
        // Bit 0 of the GOT offset means that the slot is already filled, as it does for the TLS
        // entries. Returning 1 continues the walk.
        if (h->type != STT_GNU_IFUNC || !h->def_regular || h->got.offset == ~static_cast<xof_vma>(0) ||
            (h->got.offset & 1) != 0)
          return 1;
        w->failed = !w->fill(h, w->data);
        // Zero stops the traversal, so no further slots are touched after a failure.
        return w->failed ? 0 : 1;
      },
      &w);
  return !w.failed;
}

// Gives a local symbol a hash entry, so that code written for global symbols can handle a local
// IFUNC too. Null means either that nothing was found with CREATE false or that memory ran out.
elf_link_hash_entry *_xof_x86_get_local_sym_hash(htab_t table, objalloc *memory, xof *abfd,
                                                 unsigned int sym_index, xof_boolean create) {
  elf64_x86_64_link_hash_entry e{};
  // The id of the file's first section stands for the file in the key, so the file must have at
  // least one section.
  auto sec_id = static_cast<unsigned int>(abfd->sections->id);
  e.indx = static_cast<int>(sec_id);
  e.dynstr_index = sym_index;
  // Only indx and dynstr_index of the temporary entry matter: they are what the equality function
  // compares.
  void **slot = htab_find_slot_with_hash(table, &e, local_sym_hash(sec_id, sym_index),
                                         create ? INSERT : NO_INSERT);
  if (slot == nullptr)
    return nullptr;
  if (*slot != nullptr)
    return static_cast<elf64_x86_64_link_hash_entry *>(*slot);

  auto *ret = static_cast<elf64_x86_64_link_hash_entry *>(
      objalloc_alloc(memory, sizeof(elf64_x86_64_link_hash_entry)));
  if (ret == nullptr)
    return nullptr;
  // Pool memory is not cleared. The zero fill covers the fields not named below, and the key must
  // then be stored again in the permanent entry.
  memset(static_cast<void *>(ret), 0, sizeof *ret);
  ret->indx = static_cast<int>(sec_id);
  ret->dynstr_index = sym_index;
  // Zero would be a valid value for the dynamic index and both offsets, so "none" has to be
  // written out as all ones.
  ret->dynindx = -1;
  ret->got.offset = ~static_cast<xof_vma>(0);
  ret->plt.offset = ~static_cast<xof_vma>(0);
  *slot = ret;
  return ret;
}

elf_link_hash_entry *elf64_x86_64_get_local_sym_hash(elf64_x86_64_link_hash_table *htab, xof *abfd,
                                                     const Elf_Internal_Rela *rel,
                                                     xof_boolean create) {
  return _xof_x86_get_local_sym_hash(htab->loc_hash_table, htab->loc_hash_memory, abfd,
                                     static_cast<unsigned int>(ELF64_R_SYM(rel->r_info)), create);
}

// Moves what was recorded for IND over to DIR when both turn out to be one symbol. The x86-64
// parts, the dynamic relocation lists and the GOT kind, are handled here before the flags or the
// generic copy.
void elf64_x86_64_copy_indirect_symbol(xof_link_info *info, elf_link_hash_entry *dir,
                                       elf_link_hash_entry *ind) {
  auto *edir = static_cast<elf64_x86_64_link_hash_entry *>(dir);
  auto *eind = static_cast<elf64_x86_64_link_hash_entry *>(ind);

  if (eind->dyn_relocs != nullptr) {
    if (edir->dyn_relocs != nullptr) {
      // Fold the records of sections both lists name into DIR's.
      for (elf_dyn_relocs **pp = &eind->dyn_relocs; *pp != nullptr;) {
        // PP points at the link that leads to P, so a record can be unhooked without keeping its
        // predecessor. It advances only when P stays in the list.
        elf_dyn_relocs *p = *pp;
        elf_dyn_relocs *q = edir->dyn_relocs;
        while (q != nullptr && q->sec != p->sec)
          q = q->next;
        if (q != nullptr) {
          // With {A:2, B:1} in IND and {A:3, C:1} in DIR, A becomes 5 in DIR's record and leaves
          // IND's list; the joined list is then B, A, C.
          q->pc_count += p->pc_count;
          q->count += p->count;
          *pp = p->next;
        } else {
          pp = &p->next;
        }
      }
      // Walks to the end of what is left of IND's list, which may be empty, and hangs DIR's list
      // there.
      elf_dyn_relocs **pp = &eind->dyn_relocs;
      while (*pp != nullptr)
        pp = &(*pp)->next;
      *pp = edir->dyn_relocs;
    }
    // IND's pointer is cleared because the records now belong to DIR; leaving it would count them
    // twice.
    edir->dyn_relocs = eind->dyn_relocs;
    eind->dyn_relocs = nullptr;
  }

  // DIR takes over the GOT kind only while it has no GOT references of its own, since otherwise
  // its kind already describes them.
  if (elf_link_kind(ind) == xof_link_hash_indirect && dir->got.refcount <= 0) {
    edir->tls_type = eind->tls_type;
    eind->tls_type = GOT_KIND_UNKNOWN;
  }

  // Merges the reference flags one by one and bypasses the generic copy, whose wider transfer
  // would come too late once DIR has been adjusted.
  if (elf_link_kind(ind) != xof_link_hash_indirect && dir->dynamic_adjusted) {
    // A weak alias resolved during adjustment: non_got_ref stays DIR's own.
    dir->ref_dynamic |= ind->ref_dynamic;
    dir->ref_regular |= ind->ref_regular;
    dir->ref_regular_nonweak |= ind->ref_regular_nonweak;
    dir->needs_plt |= ind->needs_plt;
    dir->pointer_equality_needed |= ind->pointer_equality_needed;
  } else {
    _xof_elf_link_hash_copy_indirect(info, dir, ind);
  }
}

xof_boolean elf64_x86_64_hash_symbol(elf_link_hash_entry *h) {
  // A PLT entry stands for a symbol no regular object defines, unless its address is compared.
  if (h->plt.offset != ~static_cast<xof_vma>(0) && !h->def_regular && !h->pointer_equality_needed)
    return false;
  // For the remaining symbols the generic rule decides.
  return _xof_elf_hash_symbol(h);
}

// ---------------------------------------------------------------------------
// Large sections

const xof_elf_special_section elf64_x86_64_special_sections[] = {
    {".gnu.linkonce.lb", 16, -2, SHT_NOBITS, SHF_X86_64_LARGE | SHF_WRITE | SHF_ALLOC},
    {".gnu.linkonce.lr", 16, -2, SHT_PROGBITS, SHF_X86_64_LARGE | SHF_ALLOC},
    {".gnu.linkonce.lt", 16, -2, SHT_PROGBITS, SHF_X86_64_LARGE | SHF_ALLOC | SHF_EXECINSTR},
    {".lbss", 5, -2, SHT_NOBITS, SHF_X86_64_LARGE | SHF_WRITE | SHF_ALLOC},
    {".ldata", 6, -2, SHT_PROGBITS, SHF_X86_64_LARGE | SHF_WRITE | SHF_ALLOC},
    {".lrodata", 8, -2, SHT_PROGBITS, SHF_X86_64_LARGE | SHF_ALLOC},
    {nullptr, 0, 0, 0, 0},
};

// Reserves one extra program header each for .lrodata and .ldata when they are loaded, so the
// result is 0, 1 or 2. A section that is missing or not loadable adds nothing.
int elf64_x86_64_additional_program_headers(xof *abfd, xof_link_info *) {
  int count = 0;
  for (const char *name : {".lrodata", ".ldata"}) {
    asection *s = xof_get_section_by_name(abfd, name);
    if (s != nullptr && (s->flags & SECT_LOADABLE) != 0)
      count++;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Large common symbols

namespace {
// Section ids 4 to 15 are free; the large common section takes 4.
asymbol large_com_symbol = {
    .the_xof = nullptr,
    .name = "LARGE_COMMON",
    .value = 0,
    .flags = SYM_NAMES_SECTION,
    .section = &_xof_elf_large_com_section,
};
// Section, symbol and extra data point at one another, so the symbol can name the section before
// its definition follows.
xof_section_extra large_com_extra = {.symbol = &large_com_symbol};
} // namespace

// A single static object that stands for large commons in any file. Other functions recognise it
// by its address, so it must not be copied. It is its own output section and has no owner.
asection _xof_elf_large_com_section = {
    .name = "LARGE_COMMON",
    .id = 4,
    .flags = SECT_HOLDS_COMMONS,
    .gc_mark = 1,
    .output_section = &_xof_elf_large_com_section,
    .extra = &large_com_extra,
};

// The counterpart of elf64_x86_64_symbol_processing for output: the large common section has no
// header of its own and is written as a reserved index. False leaves other sections to the generic
// code.
xof_boolean elf64_x86_64_elf_section_from_xof_section(xof *, asection *sec, int *index_return) {
  if (sec != &_xof_elf_large_com_section)
    return false;
  *index_return = static_cast<int>(SHN_X86_64_LCOMMON);
  return true;
}

// Gives a symbol read with the large common index the section object that the rest of the library
// can compare against.
void elf64_x86_64_symbol_processing(xof *, asymbol *asym) {
  auto *elfsym = static_cast<elf_symbol_type *>(asym);
  if (elfsym->internal_elf_sym.st_shndx == SHN_X86_64_LCOMMON) {
    asym->section = &_xof_elf_large_com_section;
    // The value of a common symbol is its size here; the ELF st_value holds the alignment instead.
    asym->value = elfsym->internal_elf_sym.st_size;
    asym->flags &= ~SYM_GLOBAL;
  }
}

// Both reserved indexes mark a common symbol, so the generic linker treats large ones as common
// too.
xof_boolean elf64_x86_64_common_definition(Elf_Internal_Sym *sym) {
  return sym->st_shndx == SHN_COMMON || sym->st_shndx == SHN_X86_64_LCOMMON;
}

unsigned int elf64_x86_64_common_section_index(asection *sec) {
  // Compared by address first because this section has no owner, and the test below would
  // therefore miss it.
  if (sec == &_xof_elf_large_com_section)
    return SHN_X86_64_LCOMMON;
  // Only sections of ELF files carry ELF flags.
  if (sec->owner != nullptr && sec->owner->xvec->flavour == xof_target_elf_flavour &&
      elf_section_data(sec) != nullptr &&
      (elf_section_data(sec)->this_hdr.sh_flags & SHF_X86_64_LARGE) != 0)
    return SHN_X86_64_LCOMMON;
  // Also the answer for sections without an owner and for those of files in other formats.
  return SHN_COMMON;
}

// Reduces a file's own common section to one of the two shared ones, by the same rule that picks
// the symbol index.
asection *elf64_x86_64_common_section(asection *sec) {
  return elf64_x86_64_common_section_index(sec) == SHN_X86_64_LCOMMON ? &_xof_elf_large_com_section
                                                                      : xof_com_section_ptr;
}

namespace {
// Takes a null section as not large, since the previous definition in elf64_x86_64_merge_symbol
// need not have a section.
bool large_section_p(const asection *sec) {
  return sec == &_xof_elf_large_com_section ||
         (sec != nullptr && sec->owner != nullptr &&
          sec->owner->xvec->flavour == xof_target_elf_flavour && elf_section_data(sec) != nullptr &&
          (elf_section_data(sec)->this_hdr.sh_flags & SHF_X86_64_LARGE) != 0);
}
} // namespace

// A large and an ordinary common of the same name become an ordinary common.
xof_boolean elf64_x86_64_merge_symbol(xof_link_info *, elf_link_hash_entry **,
                                      elf_link_hash_entry *h, Elf_Internal_Sym *sym,
                                      asection **psec, xof_vma *, unsigned int *, xof_boolean *,
                                      xof_boolean *, xof_boolean *, xof_boolean *,
                                      xof_boolean newdyn, xof_boolean, xof_boolean, xof_boolean,
                                      xof *, asection *, xof_boolean olddyn, xof_boolean,
                                      xof_boolean, xof_boolean, xof *oldxof, asection *oldsec) {
  // Applies only when two commons from regular objects meet. A shared library on either side, a
  // definition, or the same section twice needs no conversion.
  if (olddyn || newdyn || elf_link_kind(h) != xof_link_hash_common ||
      ((*psec)->flags & SECT_HOLDS_COMMONS) == 0 || oldsec == *psec)
    return true;
  // The older symbol is the large one, so it is moved: its common record is pointed at an ordinary
  // COMMON section in the file it came from. In the opposite case the new symbol's section is
  // exchanged and the old one stays.
  if (sym->st_shndx == SHN_COMMON && large_section_p(oldsec)) {
    asection *common = xof_make_section_old_way(oldxof, "COMMON");
    // The one way this hook fails; the hash entry has not been changed by then.
    if (common == nullptr)
      return false;
    common->flags = SECT_ALLOCATE;
    elf_root(h)->u.c.p->section = common;
  } else if (sym->st_shndx == SHN_X86_64_LCOMMON && !large_section_p(oldsec)) {
    *psec = xof_com_section_ptr;
  }
  return true;
}

// Runs for each symbol as it is loaded and may redirect its section and value through SECP and
// VALP. False means that the section could not be made.
xof_boolean elf64_x86_64_add_symbol_hook(xof *abfd, xof_link_info *info, Elf_Internal_Sym *sym,
                                         const char **, flagword *, asection **secp,
                                         xof_vma *valp) {
  if (sym->st_shndx == SHN_X86_64_LCOMMON) {
    // The section is made once per input file and found by name for the file's later large
    // commons.
    asection *lcomm = xof_get_section_by_name(abfd, "LARGE_COMMON");
    if (lcomm == nullptr) {
      lcomm = xof_make_section_with_flags(abfd, "LARGE_COMMON",
                                          SECT_ALLOCATE | SECT_HOLDS_COMMONS | SECT_MADE_BY_LINKER);
      if (lcomm == nullptr)
        return false;
      // This flag is what large_section_p and elf64_x86_64_common_section_index test later, so
      // without it the symbol would be treated as an ordinary common.
      elf_section_data(lcomm)->this_hdr.sh_flags |= SHF_X86_64_LARGE;
    }
    *secp = lcomm;
    *valp = sym->st_size;
  } else if (ELF_ST_TYPE(sym->st_info) == STT_GNU_IFUNC &&
             (abfd->flags & OBJ_DYNAMIC_OBJECT) == 0 && info->output_xof != nullptr &&
             info->output_xof->xvec->flavour == xof_target_elf_flavour) {
    // Recorded on the output file, and only for IFUNC symbols from regular objects; one in a
    // shared library does not make the output use the feature. The flavour test guards elf_tdata,
    // which is valid for ELF output only.
    elf_tdata(info->output_xof)->has_ifunc_symbols = true;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Back-end tables and target vectors.

namespace {

// Collects the hooks and constants that the generic ELF linker reads for this target. Fields not
// named here are zero or take their default initializer. The GOT header of 24 bytes is three
// 8-byte words, and the RELA settings match the relocation table, in which no row keeps its addend
// in place.
constexpr elf_backend_data x86_64_bed() {
  return {
      .arch = xof_arch_i386,
      .elf_machine_code = EM_X86_64,
      .maxpagesize = 0x200000,
      .minpagesize = 0x1000,
      .commonpagesize = 0x1000,
      .elf_info_to_howto = elf64_x86_64_info_to_howto,
      .elf_backend_object_p = elf64_x86_64_elf_object_p,
      .elf_backend_symbol_processing = elf64_x86_64_symbol_processing,
      .elf_backend_section_from_shdr = elf64_x86_64_section_from_shdr,
      .elf_backend_section_from_xof_section = elf64_x86_64_elf_section_from_xof_section,
      .elf_add_symbol_hook = elf64_x86_64_add_symbol_hook,
      .elf_backend_create_dynamic_sections = elf64_x86_64_create_dynamic_sections,
      .relocs_compatible = _xof_elf_relocs_compatible,
      .check_relocs = elf64_x86_64_check_relocs,
      .elf_backend_adjust_dynamic_symbol = elf64_x86_64_adjust_dynamic_symbol,
      .elf_backend_always_size_sections = elf64_x86_64_always_size_sections,
      .elf_backend_size_dynamic_sections = elf64_x86_64_size_dynamic_sections,
      .elf_backend_init_index_section = _xof_elf_init_1_index_section,
      .elf_backend_relocate_section = elf64_x86_64_relocate_section,
      .elf_backend_finish_dynamic_symbol = elf64_x86_64_finish_dynamic_symbol,
      .elf_backend_finish_dynamic_sections = elf64_x86_64_finish_dynamic_sections,
      .elf_backend_additional_program_headers = elf64_x86_64_additional_program_headers,
      .gc_mark_hook = elf64_x86_64_gc_mark_hook,
      .gc_sweep_hook = elf64_x86_64_gc_sweep_hook,
      .gc_sweep_end = elf64_x86_64_gc_sweep_end,
      .make_deferred_dynamic_reloc_sections = elf64_x86_64_make_deferred_dynamic_reloc_sections,
      .elf_backend_post_process_headers = _xof_elf_set_osabi,
      .elf_backend_copy_indirect_symbol = elf64_x86_64_copy_indirect_symbol,
      .elf_backend_grok_prstatus = elf64_x86_64_grok_prstatus,
      .elf_backend_grok_psinfo = elf64_x86_64_grok_psinfo,
      .elf_backend_reloc_type_class = elf64_x86_64_reloc_type_class,
      .plt_sym_val = elf64_x86_64_plt_sym_val,
      .common_definition = elf64_x86_64_common_definition,
      .common_section_index = elf64_x86_64_common_section_index,
      .common_section = elf64_x86_64_common_section,
      .merge_symbol = elf64_x86_64_merge_symbol,
      .elf_hash_symbol = elf64_x86_64_hash_symbol,
      .s = &_xof_elf64_size_info,
      .special_sections = elf64_x86_64_special_sections,
      .got_header_size = 24,
      .may_use_rel_p = 0,
      .may_use_rela_p = 1,
      .default_use_rela_p = 1,
      .rela_plts_and_copies_p = 1,
      .rela_normal = 1,
      .want_got_plt = 1,
      .plt_readonly = 1,
      .want_plt_sym = 0,
      .can_gc_sections = 1,
      .can_refcount = 1,
  };
}

// Starts from a copy of the x86-64 data, so a hook added there reaches L1OM as well; only the
// fields assigned below differ.
constexpr elf_backend_data l1om_bed() {
  elf_backend_data bed = x86_64_bed();
  bed.arch = xof_arch_l1om;
  bed.elf_machine_code = EM_L1OM;
  bed.elf_backend_object_p = elf64_l1om_elf_object_p;
  bed.elf_backend_post_process_headers = nullptr;
  bed.want_plt_sym = 1;
  return bed;
}

// Constant initialization puts the tables in place before any constructor runs, so code that runs
// during start-up can already use the target vectors.
constinit const elf_backend_data elf64_bed = x86_64_bed();
constinit const elf_backend_data elf64_l1om_bed = l1om_bed();

// The parts shared by both vectors; they differ in their name and in the back-end data BED points
// to, which must outlive the vector because only its address is kept.
constexpr elf_target_choices x86_64_choices(const char *name, const elf_backend_data *bed) {
  return {
      .name = name,
      .byteorder = XOF_ENDIAN_LITTLE,
      .backend_data = bed,
      .mkobject = elf64_x86_64_mkobject,
      .reloc_type_lookup = elf64_x86_64_reloc_type_lookup,
      .reloc_name_lookup = elf64_x86_64_reloc_name_lookup,
      .link_hash_table_create = elf64_x86_64_link_hash_table_create,
      .link_hash_table_free = elf64_x86_64_link_hash_table_free,
      .link_add_symbols = xof_elf_link_add_symbols,
      .final_link = xof_elf_final_link,
  };
}

} // namespace

// Hooks that the choices do not name are supplied by the elf_target<64> template.
constinit const xof_target xof_elf64_x86_64_vec =
    elf_target<64>(x86_64_choices("elf64-x86-64", &elf64_bed));
constinit const xof_target xof_elf64_l1om_vec =
    elf_target<64>(x86_64_choices("elf64-l1om", &elf64_l1om_bed));
