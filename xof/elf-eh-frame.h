// .eh_frame editing: the parsed form of an input .eh_frame (its CIEs and
// FDEs), the offset map the relocation code goes through, pruning with CIE
// merging across the link, the writer, and the .eh_frame_hdr search table.
#ifndef KN_XOF_ELF_EH_FRAME_H
#define KN_XOF_ELF_EH_FRAME_H

#include "hashtab.h"
#include "xof/elflink.h"

struct cie;

// An offset or a size within one input .eh_frame. The parser refuses sections
// of 4 GiB and more, so 32 bits hold it; read, it is an xof_size_type, so
// sums and differences are taken as wide as ever.
class eh_frame_extent {
public:
  eh_frame_extent() = default;
  eh_frame_extent(xof_size_type value) : value_(static_cast<uint32_t>(value)) {}
  operator xof_size_type() const { return value_; }
  eh_frame_extent &operator-=(xof_size_type by) {
    value_ -= static_cast<uint32_t>(by);
    return *this;
  }

private:
  uint32_t value_;
};

// One CIE or FDE of an input .eh_frame. There is one for every FDE of the
// link, so the members are ordered to leave no padding, and what only CIEs
// need lives in their records.
struct eh_cie_fde {
  union {
    // An FDE's CIE in its own section, and the next FDE describing the same code section
    // (0 for none), counted in entries from this one: a section's FDEs and CIEs lie in
    // one array. Read them through eh_fde_cie and eh_next_fde.
    struct {
      int32_t cie;
      int32_t next;
    } fde;
    cie *record; // a CIE's parsed record, which also holds what pruning decides for it
  } u;
  union {
    // Until pruning: the first relocation at or after the entry (a section's
    // relocations are counted in 32 bits). Only marking and pruning read it.
    uint32_t reloc_index;
    // From pruning on: where the entry goes in the edited section. The parser
    // refuses a section whose edited form could pass 4 GiB.
    eh_frame_extent new_offset;
  };
  eh_frame_extent size; // with the length field, without trailing padding
  eh_frame_extent offset;
  unsigned int fde_encoding : 8;
  unsigned int lsda_encoding : 8;
  unsigned int lsda_offset : 8; // from the initial-location field
  unsigned int cie : 1;
  unsigned int removed : 1;
  unsigned int add_augmentation_size : 1;
  unsigned int make_relative : 1;
  // The section's list of DW_CFA_set_loc operands has an entry for it.
  unsigned int has_set_loc : 1;
  unsigned int pad1 : 3;
};
static_assert(sizeof(void *) != 8 || sizeof(eh_cie_fde) == 24);

// The DW_CFA_set_loc operands of one FDE whose addresses the writer adjusts:
// [count, offsets from the initial location...]. Few FDEs have any.
struct eh_set_loc {
  xof_size_type entry; // the FDE's index in its section's entries
  const unsigned int *operands;
};

// The sec_info of a parsed .eh_frame.
struct eh_frame_sec_info {
  xof_size_type count;
  cie *cies; // the section's CIE records, from parsing to pruning when merging
  eh_cie_fde *entry;
  // The set_loc lists of the entries that have one, in entry order.
  const eh_set_loc *set_locs;
  xof_size_type set_loc_count;
  // Set by pruning; a section parsed but never pruned (a relocatable link
  // collecting garbage, say) is written and mapped unchanged.
  xof_boolean pruned;
};

// What makes two CIEs the same; parsing fills it, merging hashes it.
struct cie {
  xof_size_type length;
  hashval_t hash;
  unsigned char version;
  unsigned char local_personality;
  char augmentation[20];
  xof_vma code_align;
  xof_signed_vma data_align;
  xof_vma ra_column;
  xof_vma augmentation_size;
  // Parsing: the index of its relocation; merging: the hash entry of the
  // personality, or a local personality's output address.
  union {
    xof_size_type reloc_index;
    xof_link_hash_entry *h;
    xof_vma val;
  } personality;
  asection *output_sec;
  eh_cie_fde *cie_inf;
  unsigned char per_encoding;
  unsigned char lsda_encoding;
  unsigned char fde_encoding;
  unsigned char initial_insn_length;
  unsigned char can_make_lsda_relative;
  unsigned char initial_instructions[50];
  // Offset of the personality pointer from the byte after the CIE id.
  unsigned char personality_offset;
  // Identical CIEs of the link may be kept once (its instructions could be compared).
  bool mergeable : 1;
  bool gc_mark : 1;
  bool make_lsda_relative : 1;
  bool make_per_encoding_relative : 1;
  bool per_encoding_relative : 1;
  bool add_fde_encoding : 1;
  bool merged : 1;
  union {
    eh_cie_fde *merged_with; // merged: the CIE it was merged with
    asection *sec;           // kept: the .eh_frame that holds it
  } place;
};

// The CIE an FDE uses: its own section's, or after pruning the identical one kept in
// another section.
inline eh_cie_fde *eh_fde_cie(eh_cie_fde *fde) {
  eh_cie_fde *own = fde + fde->u.fde.cie;
  return own->u.record->merged ? own->u.record->place.merged_with : own;
}
inline const eh_cie_fde *eh_fde_cie(const eh_cie_fde *fde) {
  return eh_fde_cie(const_cast<eh_cie_fde *>(fde));
}
// The next FDE describing the same code section as FDE, or null.
inline eh_cie_fde *eh_next_fde(eh_cie_fde *fde) {
  return fde->u.fde.next != 0 ? fde + fde->u.fde.next : nullptr;
}

// Pointer encodings of DWARF exception-handling frames.
enum : unsigned char {
  DW_EH_PE_absptr = 0x00,
  DW_EH_PE_udata2 = 0x02,
  DW_EH_PE_udata4 = 0x03,
  DW_EH_PE_udata8 = 0x04,
  DW_EH_PE_signed = 0x08,
  DW_EH_PE_sdata2 = 0x0a,
  DW_EH_PE_sdata4 = 0x0b,
  DW_EH_PE_sdata8 = 0x0c,
  DW_EH_PE_pcrel = 0x10,
  DW_EH_PE_textrel = 0x20,
  DW_EH_PE_datarel = 0x30,
  DW_EH_PE_aligned = 0x50,
  DW_EH_PE_omit = 0xff,
};

// ---- Parsing and the offset map

void _xof_elf_begin_eh_frame_parsing(xof_link_info *info);
void _xof_elf_end_eh_frame_parsing(xof_link_info *info);
// On success SEC gets its sec_info and SECINFO_EH_FRAME; a refused section
// is reported and left as plain data.
void _xof_elf_parse_eh_frame(xof *abfd, xof_link_info *info, asection *sec,
                             elf_reloc_cookie *cookie);
// [count, operand offsets...] of ENT, an entry of SEC_INFO flagged has_set_loc.
const unsigned int *_xof_elf_eh_frame_set_loc(const eh_frame_sec_info *sec_info,
                                              const eh_cie_fde *ent);
// The output offset of OFFSET in SEC, or SECOFF_REMOVED / SECOFF_RELOC_DROPPED.
xof_vma _xof_elf_eh_frame_section_offset(xof *output, xof_link_info *info, asection *sec,
                                         xof_vma offset);

// ---- Pruning and writing

// True when the section's size changed.
xof_boolean _xof_elf_discard_section_eh_frame(xof *abfd, xof_link_info *info, asection *sec,
                                              xof_boolean (*reloc_symbol_deleted_p)(xof_vma,
                                                                                    void *),
                                              elf_reloc_cookie *cookie);
// CONTENTS holds the relocated input section, with room for its output size.
xof_boolean _xof_elf_write_section_eh_frame(xof *output, xof_link_info *info, asection *sec,
                                            xof_byte *contents);

// ---- .eh_frame_hdr

xof_boolean _xof_elf_maybe_strip_eh_frame_hdr(xof_link_info *info);
// True when the section exists (so its size may have changed).
xof_boolean _xof_elf_discard_section_eh_frame_hdr(xof *output, xof_link_info *info);
xof_boolean _xof_elf_write_section_eh_frame_hdr(xof *output, xof_link_info *info);
// Frees what the link's .eh_frame state holds on the heap (the merged CIEs
// and the search table); the link hash table calls it when it is freed.
void _xof_elf_free_eh_frame_info(eh_frame_hdr_info *hdr_info);

// ---- Shared by the parser and the writer

namespace eh_frame_detail {

// An unsigned LEB128 of up to 64 bits; false when END comes first (the
// cursor then stands at END).
bool read_uleb128(const xof_byte **cursor, const xof_byte *end, xof_vma *value);
bool read_sleb128(const xof_byte **cursor, const xof_byte *end, xof_signed_vma *value);
// Skips one call-frame instruction; false for an unknown opcode or an
// operand past END.
bool skip_cfa_op(const xof_byte **cursor, const xof_byte *end, unsigned int encoded_ptr_width);
// 2-, 4- or 8-byte values in ABFD's byte order.
xof_vma read_value(const xof *abfd, const xof_byte *buf, int width, bool is_signed);
void write_value(const xof *abfd, xof_byte *buf, xof_vma value, int width);
// The bytes ENT takes in the edited section when it is kept, padded to ALIGNMENT.
xof_size_type kept_entry_size(const eh_cie_fde *ent, unsigned int alignment);
// The width of a pointer of ENCODING, 0 when it has none known.
unsigned int get_DW_EH_PE_width(unsigned int encoding, unsigned int ptr_size);
// The pc-relative form of ENCODING.
unsigned char make_pc_relative(unsigned char encoding, unsigned int ptr_size);
// Whether the difference of two addresses, VALUE, fits a signed 4-byte field; with
// addresses of PTR_SIZE 4 bytes any does, as they wrap at 32 bits.
inline bool fits_sdata4(xof_vma value, unsigned int ptr_size) {
  auto v = static_cast<int64_t>(value);
  return ptr_size <= 4 || (v >= INT32_MIN && v <= INT32_MAX);
}

} // namespace eh_frame_detail

#endif
