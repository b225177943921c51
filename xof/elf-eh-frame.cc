// Parsing an input .eh_frame into its CIEs and FDEs, and the map from input
// offsets to the offsets of the edited section. Anything the parser does not
// understand leaves the section as plain data and turns the search table off.
#include "xof/elf-eh-frame.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "elf/common.h"
#include "xof/elf-reloc-prefetch.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"

namespace eh_frame_detail {

// The value is built seven bits at a time, lowest group first: e5 8e 26 gives 0x65 + (0x0e << 7) +
// (0x26 << 14) = 624485. On failure *VALUE is not written.
bool read_uleb128(const xof_byte **cursor, const xof_byte *end, xof_vma *value) {
  xof_vma result = 0;
  unsigned int shift = 0;
  for (const xof_byte *p = *cursor; p < end;) {
    xof_byte b = *p++;
    // Shifting a 64-bit value by 64 or more is undefined, so groups past that point are read but
    // dropped. An overlong number padded with extra bytes is thus still consumed to its end.
    if (shift < 64)
      result |= static_cast<xof_vma>(b & 0x7f) << shift;
    shift += 7;
    if ((b & 0x80) == 0) {
      *cursor = p;
      *value = result;
      return true;
    }
  }
  *cursor = end;
  return false;
}

bool read_sleb128(const xof_byte **cursor, const xof_byte *end, xof_signed_vma *value) {
  xof_vma result = 0;
  unsigned int shift = 0;
  for (const xof_byte *p = *cursor; p < end;) {
    xof_byte b = *p++;
    if (shift < 64)
      result |= static_cast<xof_vma>(b & 0x7f) << shift;
    shift += 7;
    if ((b & 0x80) == 0) {
      // Bit 6 of the last byte is the sign. The single byte 0x78 leaves shift at 7 and result at
      // 0x78; filling the bits from 7 up gives -8. A ten-byte number has shift 70 and has filled
      // all 64 bits, so there is nothing to extend.
      if (shift < 64 && (b & 0x40) != 0)
        result |= ~static_cast<xof_vma>(0) << shift;
      *cursor = p;
      *value = static_cast<xof_signed_vma>(result);
      return true;
    }
  }
  *cursor = end;
  return false;
}

namespace {

bool skip_leb128(const xof_byte **cursor, const xof_byte *end) {
  xof_vma ignored;
  return read_uleb128(cursor, end, &ignored);
}

bool skip_bytes(const xof_byte **cursor, const xof_byte *end, xof_vma count) {
  // COUNT may be any 64-bit number read from the input, so it is compared with the bytes left
  // instead of being added to the pointer, which could overflow. The cursor must not be past END.
  if (static_cast<xof_vma>(end - *cursor) < count) {
    *cursor = end;
    return false;
  }
  *cursor += count;
  return true;
}

} // namespace

// The top two bits of the opcode select the three forms that keep an operand in the low six bits;
// the others are matched as a whole byte. For 86 02, 0x86 & 0xc0 is 0x80, so one LEB128 follows
// and two bytes are skipped. On failure the cursor may have moved, so callers give up on the
// entry.
bool skip_cfa_op(const xof_byte **cursor, const xof_byte *end, unsigned int encoded_ptr_width) {
  if (!skip_bytes(cursor, end, 1))
    return false;
  xof_byte op = (*cursor)[-1];
  switch (op & 0xc0) {
  case 0x40: // DW_CFA_advance_loc
  case 0xc0: // DW_CFA_restore
    return true;
  case 0x80: // DW_CFA_offset
    return skip_leb128(cursor, end);
  default:
    break;
  }
  xof_vma length;
  switch (op) {
  case 0x00: // DW_CFA_nop
  case 0x0a: // DW_CFA_remember_state
  case 0x0b: // DW_CFA_restore_state
  case 0x2d: // DW_CFA_GNU_window_save
    return true;
  case 0x0e: // DW_CFA_def_cfa_offset
  case 0x06: // DW_CFA_restore_extended
  case 0x07: // DW_CFA_undefined
  case 0x08: // DW_CFA_same_value
  case 0x0d: // DW_CFA_def_cfa_register
  case 0x13: // DW_CFA_def_cfa_offset_sf
  case 0x2e: // DW_CFA_GNU_args_size
    return skip_leb128(cursor, end);
  case 0x05: // DW_CFA_offset_extended
  case 0x09: // DW_CFA_register
  case 0x0c: // DW_CFA_def_cfa
  case 0x11: // DW_CFA_offset_extended_sf
  case 0x12: // DW_CFA_def_cfa_sf
  case 0x14: // DW_CFA_val_offset
  case 0x15: // DW_CFA_val_offset_sf
  case 0x2f: // DW_CFA_GNU_negative_offset_extended
    return skip_leb128(cursor, end) && skip_leb128(cursor, end);
  case 0x0f: // DW_CFA_def_cfa_expression
    return read_uleb128(cursor, end, &length) && skip_bytes(cursor, end, length);
  case 0x10: // DW_CFA_expression
  case 0x16: // DW_CFA_val_expression
    return skip_leb128(cursor, end) && read_uleb128(cursor, end, &length) &&
           skip_bytes(cursor, end, length);
  // The operand is a pointer in the FDE's encoding, so its size is not known from the opcode. This
  // is the one case that uses ENCODED_PTR_WIDTH.
  case 0x01: // DW_CFA_set_loc
    return skip_bytes(cursor, end, encoded_ptr_width);
  case 0x02: // DW_CFA_advance_loc1
    return skip_bytes(cursor, end, 1);
  case 0x03: // DW_CFA_advance_loc2
    return skip_bytes(cursor, end, 2);
  case 0x04: // DW_CFA_advance_loc4
    return skip_bytes(cursor, end, 4);
  case 0x1d: // DW_CFA_MIPS_advance_loc8
    return skip_bytes(cursor, end, 8);
  default:
    return false;
  }
}

// WIDTH is meant to come from get_DW_EH_PE_width, but its 0 for "no known width" must be ruled out
// first, as it ends in the assertion here.
xof_vma read_value(const xof *abfd, const xof_byte *buf, int width, bool is_signed) {
  switch (width) {
  case 2:
    return is_signed ? static_cast<xof_vma>(abfd->xvec->xof_getx_signed_16(buf))
                     : abfd->xvec->xof_getx16(buf);
  case 4:
    return is_signed ? static_cast<xof_vma>(abfd->xvec->xof_getx_signed_32(buf))
                     : abfd->xvec->xof_getx32(buf);
  case 8:
    return is_signed ? static_cast<xof_vma>(abfd->xvec->xof_getx_signed_64(buf))
                     : abfd->xvec->xof_getx64(buf);
  default:
    XOF_ASSERT(0);
    return 0;
  }
}

// There is no check that VALUE fits WIDTH; a caller storing an address difference in a signed
// 4-byte field has fits_sdata4 for that.
void write_value(const xof *abfd, xof_byte *buf, xof_vma value, int width) {
  switch (width) {
  case 2:
    abfd->xvec->xof_putx16(value, buf);
    break;
  case 4:
    abfd->xvec->xof_putx32(value, buf);
    break;
  case 8:
    abfd->xvec->xof_putx64(value, buf);
    break;
  default:
    XOF_ASSERT(0);
  }
}

unsigned int get_DW_EH_PE_width(unsigned int encoding, unsigned int ptr_size) {
  // Text- and data-relative forms past the known ones (and "omitted") have no width.
  if ((encoding & 0x60) == 0x60)
    return 0;
  // Masking with 7 drops the signed bit, so signed and unsigned forms share a case: 0x1b
  // (pc-relative sdata4) gives 3, hence 4 bytes. DW_EH_PE_aligned has 0 in these bits and takes
  // the pointer size. LEB128 forms give 0, which the parser refuses.
  switch (encoding & 7) {
  case DW_EH_PE_udata2:
    return 2;
  case DW_EH_PE_udata4:
    return 4;
  case DW_EH_PE_udata8:
    return 8;
  case DW_EH_PE_absptr:
    return ptr_size;
  default:
    return 0;
  }
}

// A pc-relative value is a signed difference, so a plain pointer first gets an explicit signed
// size: with 8-byte pointers 0x00 becomes 0x0c and then 0x1c. Other formats keep their size, 0x0b
// becoming 0x1b. The mask 0x7f leaves out the top bit, which is carried over unchanged.
unsigned char make_pc_relative(unsigned char encoding, unsigned int ptr_size) {
  if ((encoding & 0x7f) == DW_EH_PE_absptr) {
    switch (ptr_size) {
    case 2:
      encoding |= DW_EH_PE_sdata2;
      break;
    case 4:
      encoding |= DW_EH_PE_sdata4;
      break;
    case 8:
      encoding |= DW_EH_PE_sdata8;
      break;
    default:
      break;
    }
  }
  return encoding | DW_EH_PE_pcrel;
}

} // namespace eh_frame_detail

using namespace eh_frame_detail;

// Must run before the sections are parsed: the parser reads merge_cies both to mark a CIE
// mergeable and to decide whether the section keeps its array of CIE records.
void _xof_elf_begin_eh_frame_parsing(xof_link_info *info) {
  elf_hash_table(info)->eh_info.merge_cies = !info->relocatable;
}

// From here on _xof_elf_parse_eh_frame returns at once, leaving the section it is given as it is.
void _xof_elf_end_eh_frame_parsing(xof_link_info *info) {
  elf_hash_table(info)->eh_info.parsed_eh_frames = true;
}

namespace {

// One pass over a section's entries with its relocations; every read is
// bounded by the entry that holds it.
struct eh_parser {
  xof *abfd;
  xof_link_info *info;
  asection *sec;
  // Its rel member is the parser's place in the relocations. It moves forward only, and is shared
  // by the entry loop and the CIE and FDE parsers.
  elf_reloc_cookie *cookie;
  const xof_byte *ehbuf;
  unsigned int ptr_size;
  // The bounds of the section's entry array, used to tell whether the head of a code section's FDE
  // list belongs to this parse.
  const eh_cie_fde *entries;
  const eh_cie_fde *entries_end;
  // Filled in entry order, because entries are parsed in order; the later binary search depends on
  // it.
  std::vector<eh_set_loc> set_locs;

  xof_vma pos(const xof_byte *p) const { return static_cast<xof_vma>(p - ehbuf); }
  // The next relocation is exactly at P.
  bool reloc_here(const xof_byte *p) const {
    return cookie->rel < cookie->relend && cookie->rel->r_offset == pos(p);
  }
  // Unlike no_relocs, this passes over relocations whatever they are, for places where one is
  // allowed but not needed here.
  void skip_relocs(const xof_byte *p) const {
    while (cookie->rel < cookie->relend && cookie->rel->r_offset < pos(p))
      cookie->rel++;
  }
  // No relocation with a nonzero r_info lies before P.
  bool no_relocs(const xof_byte *p) const {
    // The check also consumes: relocations before P with a zero r_info are passed over, while one
    // exactly at P stays current for reloc_here.
    for (; cookie->rel < cookie->relend && cookie->rel->r_offset < pos(p); cookie->rel++)
      if (cookie->rel->r_info != 0)
        return false;
    return true;
  }
  xof_size_type reloc_index() const {
    return static_cast<xof_size_type>(cookie->rel - cookie->rels);
  }
};

// Counts the entries and CIEs by their lengths; false for a malformed walk.
bool count_entries(const xof *abfd, const xof_byte *buf, const xof_byte *end, xof_size_type *count,
                   xof_size_type *num_cies) {
  *count = 0;
  *num_cies = 0;
  while (buf < end) {
    if (end - buf < 4)
      return false;
    xof_vma length = abfd->xvec->xof_getx32(buf);
    buf += 4;
    ++*count;
    // A terminator is counted as an entry and ends the count, even with bytes after it;
    // parse_sections_entries then refuses the section if it is not at the very end.
    if (length == 0)
      return true;
    // The 64-bit form is refused; an entry must hold its id.
    if (length == 0xffffffff || length < 4 || length > static_cast<xof_vma>(end - buf))
      return false;
    // The word after the length is 0 in a CIE; in an FDE it is the distance back to its CIE.
    if (abfd->xvec->xof_getx32(buf) == 0)
      ++*num_cies;
    buf += length;
  }
  return true;
}

// The length of the instruction at P, before END, when it is one of the few
// that make up nearly all of a compiler's frames: DW_CFA_nop, an operand in
// the opcode, a one- or two-byte advance, or one or two operands of one byte.
// 0 for any other.
unsigned int common_cfa_op_length(const xof_byte *p, const xof_byte *end) {
  // P must be before END, since the opcode is read without a check.
  xof_byte op = *p;
  unsigned int advance = 0; // bytes of a fixed-size operand
  unsigned int lebs = 0;    // operands that must be LEB128 numbers of one byte
  switch (op & 0xc0) {
  case 0x40: // DW_CFA_advance_loc
  case 0xc0: // DW_CFA_restore
    return 1;
  case 0x80: // DW_CFA_offset
    lebs = 1;
    break;
  default:
    switch (op) {
    case 0x00: // DW_CFA_nop
      return 1;
    case 0x02: // DW_CFA_advance_loc1
      advance = 1;
      break;
    case 0x03: // DW_CFA_advance_loc2
      advance = 2;
      break;
    case 0x0c: // DW_CFA_def_cfa
      lebs = 2;
      break;
    case 0x0d: // DW_CFA_def_cfa_register
    case 0x0e: // DW_CFA_def_cfa_offset
      lebs = 1;
      break;
    default:
      return 0;
    }
  }
  unsigned int length = 1 + advance + lebs;
  // A cut-off instruction also returns 0, which leaves it to skip_cfa_op to report the failure.
  if (end - p < static_cast<ptrdiff_t>(length))
    return 0;
  // A set top bit means the number goes on. 0e 10 has length 2, but 0e 90 01 returns 0 here and
  // skip_cfa_op then skips its three bytes.
  for (unsigned int i = 1 + advance; i < length; i++)
    if ((p[i] & 0x80) != 0)
      return 0;
  return length;
}

// The end of the last instruction in [BUF, END) that is not DW_CFA_nop, or
// null when an instruction cannot be skipped; counts DW_CFA_set_loc.
const xof_byte *skip_non_nops(const xof_byte *buf, const xof_byte *end, unsigned int width,
                              unsigned int *set_loc_count) {
  // An empty range, or one holding nothing but nops, returns BUF itself, so all of it counts as
  // padding.
  const xof_byte *last = buf;
  while (buf < end) {
    xof_byte op = *buf;
    if (unsigned int length = common_cfa_op_length(buf, end)) {
      buf += length;
    } else {
      // common_cfa_op_length returns 0 for DW_CFA_set_loc, so counting on this path alone misses
      // none.
      if (op == 0x01) // DW_CFA_set_loc
        ++*set_loc_count;
      if (!skip_cfa_op(&buf, end, width))
        return nullptr;
    }
    // Nops between real instructions stay, as the next real one moves LAST beyond them. In 0c 07
    // 08 90 01 00 00 LAST ends after five bytes and the two nops are padding.
    if (op != 0x00)
      last = buf;
  }
  return last;
}


// Drops the FDEs in [FIRST, LAST) from the code sections' lists again.
void unchain_fdes(xof *abfd, const eh_cie_fde *first, const eh_cie_fde *last) {
  // A refused parse must not leave its FDEs on these lists. parse_fde adds at the head, so the
  // ones to drop are at the front and popping until another is met is enough.
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    xof_elf_section_data *esd = elf_section_data(s);
    if (esd == nullptr)
      continue;
    // The list may hold an entry of some other array, and ordering pointers into different arrays
    // has no specified result, so the addresses are compared as integers.
    auto inside = [&](const eh_cie_fde *e) {
      auto at = reinterpret_cast<uintptr_t>(e);
      return at >= reinterpret_cast<uintptr_t>(first) && at < reinterpret_cast<uintptr_t>(last);
    };
    while (esd->fde_list != nullptr && inside(esd->fde_list))
      esd->fde_list = eh_next_fde(esd->fde_list);
  }
}

// Parses one CIE whose body (after the id) starts at BUF; false refuses.
bool parse_cie(eh_parser &p, eh_cie_fde *this_inf, cie *rec, const xof_byte *start,
               const xof_byte *buf, const xof_byte *end) {
  const elf_backend_data *bed = get_elf_backend_data(p.abfd);
  eh_frame_hdr_info *hdr_info = &elf_hash_table(p.info)->eh_info;
  this_inf->cie = 1;
  this_inf->u.record = rec;
  rec->cie_inf = this_inf;
  // The value of the length field, which does not count its own four bytes.
  rec->length = this_inf->size - 4;
  rec->output_sec = p.sec->output_section;

  if (buf >= end)
    return false;
  rec->version = *buf++;
  if (rec->version != 1 && rec->version != 3 && rec->version != 4)
    return false;
  const void *nul = memchr(buf, 0, static_cast<size_t>(end - buf));
  if (nul == nullptr)
    return false;
  size_t aug_len = static_cast<const xof_byte *>(nul) - buf;
  // The buffer has 20 bytes with the terminating null, so a string of up to 19 characters is
  // accepted.
  if (aug_len >= sizeof rec->augmentation)
    return false;
  memcpy(rec->augmentation, buf, aug_len + 1);
  buf += aug_len + 1;
  if (!p.no_relocs(buf))
    return false;
  bool eh_aug = strcmp(rec->augmentation, "eh") == 0;
  // The old "eh" augmentation puts one pointer-sized word before the alignment factors. It may
  // carry a relocation, hence skip_relocs and not no_relocs.
  if (eh_aug) {
    if (static_cast<xof_vma>(end - buf) < p.ptr_size)
      return false;
    buf += p.ptr_size;
    p.skip_relocs(buf);
  }
  if (rec->version == 4) {
    // Version 4 adds an address size and a segment selector size. The rest of the parser assumes
    // the target's pointer size and no selector, so other values are refused.
    if (end - buf < 2 || buf[0] != p.ptr_size || buf[1] != 0)
      return false;
    buf += 2;
  }
  if (!read_uleb128(&buf, end, &rec->code_align) || !read_sleb128(&buf, end, &rec->data_align))
    return false;
  // The return address column is a single plain byte in version 1 and a ULEB128 later; reading it
  // the wrong way would shift all that follows.
  if (rec->version == 1) {
    if (buf >= end)
      return false;
    rec->ra_column = *buf++;
  } else if (!read_uleb128(&buf, end, &rec->ra_column)) {
    return false;
  }
  if (!p.no_relocs(buf))
    return false;

  rec->lsda_encoding = DW_EH_PE_omit;
  rec->fde_encoding = DW_EH_PE_omit;
  rec->per_encoding = DW_EH_PE_omit;
  // The writer grows a one-byte augmentation size in place.
  bool size_fits_one_byte = true;
  if (!eh_aug) {
    const char *aug = rec->augmentation;
    if (*aug == 'z') {
      aug++;
      const xof_byte *size_start = buf;
      if (!read_uleb128(&buf, end, &rec->augmentation_size) || !p.no_relocs(buf))
        return false;
      // Up to two bytes may be added to the size, and the sum must still be one LEB128 byte: 125
      // becomes 127 and fits, 126 would become 128 and does not.
      size_fits_one_byte = buf - size_start == 1 && rec->augmentation_size + 2 < 0x80;
    }
    // The letters give the order of the data bytes, so each case must consume exactly what its
    // letter stands for. An unknown letter refuses the CIE, since the fields after it could not be
    // placed.
    for (; *aug != '\0'; aug++) {
      switch (*aug) {
      case 'L':
        if (buf >= end)
          return false;
        rec->lsda_encoding = *buf++;
        if (!p.no_relocs(buf) || get_DW_EH_PE_width(rec->lsda_encoding, p.ptr_size) == 0)
          return false;
        break;
      case 'R':
        if (buf >= end)
          return false;
        rec->fde_encoding = *buf++;
        if (!p.no_relocs(buf) || get_DW_EH_PE_width(rec->fde_encoding, p.ptr_size) == 0)
          return false;
        break;
      case 'S':
        break;
      case 'P': {
        if (buf >= end)
          return false;
        rec->per_encoding = *buf++;
        unsigned int per_width = get_DW_EH_PE_width(rec->per_encoding, p.ptr_size);
        if (per_width == 0)
          return false;
        if ((rec->per_encoding & 0x70) == DW_EH_PE_aligned) {
          // Rounds up to a multiple of the width, counted from the start of the section: position
          // 0x13 with width 8 becomes 0x18.
          xof_vma at = (p.pos(buf) + per_width - 1) & ~static_cast<xof_vma>(per_width - 1);
          if (at > p.pos(end))
            return false;
          buf = p.ehbuf + at;
        }
        // Eight bytes are the length and the id. The offset is kept in an unsigned char, hence the
        // limit of 0xff.
        xof_vma per_offset = static_cast<xof_vma>(buf - (start + 8));
        if (per_offset > 0xff)
          return false;
        rec->personality_offset = static_cast<unsigned char>(per_offset);
        if (!p.no_relocs(buf) || !p.reloc_here(buf))
          return false;
        rec->personality.reloc_index = p.reloc_index();
        // There may be several relocations at this one offset. All are consumed, or the next
        // no_relocs would find the leftovers and refuse the CIE.
        while (p.reloc_here(buf))
          p.cookie->rel++;
        if (static_cast<xof_vma>(end - buf) < per_width)
          return false;
        buf += per_width;
        break;
      }
      default:
        return false;
      }
    }
  }

  if (p.info->shared && bed->elf_backend_can_make_relative_eh_frame(p.abfd, p.info, p.sec)) {
    // Bits 4 to 6 say what a pointer is relative to, so this takes absolute pointers of any size.
    // DW_EH_PE_omit has all three set and falls to the next test.
    if ((rec->fde_encoding & 0x70) == DW_EH_PE_absptr) {
      this_inf->make_relative = 1;
    } else if (rec->fde_encoding == DW_EH_PE_omit &&
               (rec->per_encoding & 0x70) != DW_EH_PE_aligned &&
               (rec->augmentation[0] == '\0' ||
                (rec->augmentation[0] == 'z' && size_fits_one_byte))) {
      // An "R" (and a "z" for an empty string) is added in front of the others.
      rec->add_fde_encoding = 1;
      this_inf->make_relative = 1;
      // With an empty string both "z" and "R" have to be added, and then the FDEs need an
      // augmentation size byte too; parse_fde copies the flag to them.
      if (rec->augmentation[0] == '\0')
        this_inf->add_augmentation_size = 1;
    }
    if ((rec->lsda_encoding & 0x70) == DW_EH_PE_absptr)
      rec->can_make_lsda_relative = 1;
  }
  // Only now may the missing encoding become its default: the test above needs to tell "no R" from
  // an explicit absolute pointer.
  if (rec->fde_encoding == DW_EH_PE_omit)
    rec->fde_encoding = DW_EH_PE_absptr;

  if (!p.no_relocs(end))
    return false;
  unsigned int set_loc_count = 0;
  const xof_byte *insns_end =
      skip_non_nops(buf, end, get_DW_EH_PE_width(rec->fde_encoding, p.ptr_size), &set_loc_count);
  // A CIE with DW_CFA_set_loc is refused, since operand lists are recorded for FDEs alone.
  if (insns_end == nullptr || set_loc_count != 0)
    return false;
  xof_size_type trailing = static_cast<xof_size_type>(end - insns_end);
  // Without the padding, CIEs that differ only in their trailing nops get the same length and
  // instructions. An offset inside the dropped padding no longer belongs to an entry in the offset
  // map.
  this_inf->size -= trailing;
  rec->length -= trailing;
  xof_size_type insn_length = static_cast<xof_size_type>(insns_end - buf);
  // Instructions too long to compare keep the CIE out of merging.
  bool comparable = insn_length <= sizeof rec->initial_instructions;
  if (comparable) {
    rec->initial_insn_length = static_cast<unsigned char>(insn_length);
    memcpy(rec->initial_instructions, buf, insn_length);
  }
  if (hdr_info->merge_cies && comparable)
    rec->mergeable = 1;
  rec->per_encoding_relative = (rec->per_encoding & 0x70) == DW_EH_PE_pcrel;
  return true;
}

// Parses one FDE whose initial location starts at BUF; false refuses.
bool parse_fde(eh_parser &p, eh_cie_fde *this_inf, cie *rec, const xof_byte *start,
               const xof_byte *buf, const xof_byte *end) {
  const elf_backend_data *bed = get_elf_backend_data(p.abfd);
  eh_cie_fde *cie_inf = rec->cie_inf;
  // The CIE was parsed earlier, so the distance is negative: -3 for an FDE at index 3 whose CIE is
  // at index 0.
  this_inf->u.fde.cie = static_cast<int32_t>(cie_inf - this_inf);
  this_inf->make_relative = cie_inf->make_relative;
  this_inf->add_augmentation_size = cie_inf->add_augmentation_size;

  // The relocation on the initial location is the way to the code section this FDE describes;
  // without it the FDE cannot be put on a list.
  if (!p.no_relocs(buf) || !p.reloc_here(buf))
    return false;
  asection *rsec = _xof_elf_gc_mark_rsec(p.info, p.sec, bed->gc_mark_hook, p.cookie);
  if (rsec != nullptr) {
    // The code must be in the same input file. unchain_fdes, which undoes the additions after a
    // refusal, walks just that file's sections.
    if (rsec->owner != p.abfd)
      return false;
    xof_elf_section_data *esd = elf_section_data(rsec);
    // The list's FDEs are counted from one another: they must lie in this array.
    if (eh_cie_fde *head = esd->fde_list) {
      if (head < p.entries || head >= p.entries_end)
        return false;
      // FDEs are added in front, so a list runs from the last parsed to the first. The distance
      // cannot be 0, the mark for the end, because an FDE is added once.
      this_inf->u.fde.next = static_cast<int32_t>(head - this_inf);
    }
    esd->fde_list = this_inf;
  }

  unsigned int width = get_DW_EH_PE_width(rec->fde_encoding, p.ptr_size);
  // The initial location and the address range both have this width, the range using just the size
  // part of the encoding.
  if (static_cast<xof_vma>(end - buf) < 2 * static_cast<xof_vma>(width))
    return false;
  buf += 2 * width;
  xof_vma aug_len = 0;
  bool has_z = rec->augmentation[0] == 'z';
  if (has_z && !read_uleb128(&buf, end, &aug_len))
    return false;
  if (rec->lsda_encoding != DW_EH_PE_omit) {
    p.skip_relocs(buf);
    // One FDE with a relocated LSDA pointer sets this on the CIE, and the offset map then applies
    // it to all FDEs using that CIE.
    if (rec->can_make_lsda_relative && p.reloc_here(buf))
      rec->make_lsda_relative = 1;
    xof_vma lsda_offset = static_cast<xof_vma>(buf - (start + 8));
    if (lsda_offset > 0xff)
      return false;
    this_inf->lsda_offset = static_cast<unsigned int>(lsda_offset);
    // With no "z" there is no size to tell where the augmentation data ends, so the rest of the
    // entry is taken as such. No instructions are then scanned and no padding is trimmed.
    if (!has_z)
      aug_len = static_cast<xof_vma>(end - buf);
  }
  if (aug_len > static_cast<xof_vma>(end - buf))
    return false;
  buf += aug_len;
  // Passes the LSDA's relocation and those on DW_CFA_set_loc operands, so that the next entry
  // starts at its own.
  p.skip_relocs(end);

  unsigned int set_loc_count = 0;
  const xof_byte *insns_end = skip_non_nops(buf, end, width, &set_loc_count);
  if (insns_end == nullptr)
    return false;
  this_inf->size -= static_cast<xof_size_type>(end - insns_end);
  // Operands need adjusting when they are pc-relative already or are about to become so; otherwise
  // their relocations do the work and no list is kept.
  if (set_loc_count != 0 &&
      ((rec->fde_encoding & 0x70) == DW_EH_PE_pcrel || this_inf->make_relative)) {
    auto *set_loc =
        static_cast<unsigned int *>(xof_alloc2(p.abfd, set_loc_count + 1, sizeof(unsigned int)));
    if (set_loc == nullptr)
      return false;
    set_loc[0] = set_loc_count;
    unsigned int n = 0;
    for (const xof_byte *insn = buf; insn < insns_end;) {
      // The operand follows the one-byte opcode, and its offset is counted from the initial
      // location: an opcode at byte 24 of the entry is recorded as 25 - 8 = 17.
      if (*insn == 0x01)
        set_loc[++n] = static_cast<unsigned int>(insn + 1 - (start + 8));
      if (!skip_cfa_op(&insn, insns_end, width))
        return false;
    }
    p.set_locs.push_back({static_cast<xof_size_type>(this_inf - p.entries), set_loc});
    this_inf->has_set_loc = 1;
  }
  return true;
}

// The local CIE at input offset OFFSET, by binary search over those parsed so far.
cie *find_local_cie(cie *cies, xof_size_type n, xof_vma offset) {
  // Works because CIEs are recorded in section order, so their offsets ascend. An FDE whose CIE
  // comes later in the section finds nothing and is refused.
  xof_size_type lo = 0, hi = n;
  while (lo < hi) {
    xof_size_type mid = (lo + hi) / 2;
    xof_vma at = cies[mid].cie_inf->offset;
    if (at == offset)
      return &cies[mid];
    if (at < offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// Parses the section; false when it must be refused.
// An FDE's first relocation leads to the section it describes, whose FDE
// list the parse extends; the waits for that section and its data are
// overlapped by fetching them for the relocations some places ahead (an FDE
// has one or two).
void fetch_fde_targets(const elf_reloc_cookie *c) {
  // Four stages at falling distances, each relying on what the one before has fetched: the slot,
  // the entry, the target section, then that section's FDE list. These are hints and change
  // nothing in the parse; the tests on LEFT keep each access before relend.
  const Elf_Internal_Rela *rel = c->rel;
  ptrdiff_t left = c->relend - rel;
  if (left > 24)
    elf_reloc_prefetch::fetch_slot(c, rel + 24);
  if (left > 16)
    elf_reloc_prefetch::fetch_entry(c, rel + 16);
  if (left > 10)
    if (asection *sec = elf_reloc_prefetch::target(c, rel + 10))
      __builtin_prefetch(&sec->used_by_xof);
  if (left > 4)
    if (asection *sec = elf_reloc_prefetch::target(c, rel + 4);
        sec != nullptr && !xof_is_const_section(sec) && sec->used_by_xof != nullptr)
      __builtin_prefetch(&elf_section_data(sec)->fde_list);
}

bool parse_sections_entries(eh_parser &p, const xof_byte *end, xof_size_type count,
                            xof_size_type num_cies, eh_frame_sec_info *sec_info, cie *cies) {
  xof_size_type cie_count = 0;
  const xof_byte *buf = p.ehbuf;
  while (buf < end) {
    // The count is also the index of the entry being parsed, and rises only once the entry is
    // accepted.
    if (sec_info->count >= count || end - buf < 4)
      return false;
    fetch_fde_targets(p.cookie);
    eh_cie_fde *this_inf = &sec_info->entry[sec_info->count];
    const xof_byte *start = buf;
    this_inf->offset = p.pos(start);
    this_inf->reloc_index = static_cast<uint32_t>(p.reloc_index());
    xof_vma length = p.abfd->xvec->xof_getx32(buf);
    buf += 4;
    this_inf->size = 4 + length;
    // Entries start out as removed, so one is kept only if pruning clears this.
    this_inf->removed = 1;
    if (length == 0) {
      // A terminator ends the section.
      if (buf != end || !p.no_relocs(end))
        return false;
      sec_info->count++;
      break;
    }
    if (length == 0xffffffff || length < 4 || length > static_cast<xof_vma>(end - buf))
      return false;
    const xof_byte *entry_end = buf + length;
    xof_vma id = p.abfd->xvec->xof_getx32(buf);
    buf += 4;
    cie *rec;
    if (id == 0) {
      if (cie_count >= num_cies)
        return false;
      rec = &cies[cie_count++];
      if (!parse_cie(p, this_inf, rec, start, buf, entry_end))
        return false;
    } else {
      xof_vma here = this_inf->offset + 4;
      // The id counts back from its own position. An FDE at 0x18 has its id at 0x1c, so an id of
      // 0x1c means the CIE at 0. An id greater than HERE would wrap below the section start and is
      // refused.
      rec = id <= here ? find_local_cie(cies, cie_count, here - id) : nullptr;
      if (rec == nullptr || !parse_fde(p, this_inf, rec, start, buf, entry_end))
        return false;
    }
    this_inf->fde_encoding = rec->fde_encoding;
    this_inf->lsda_encoding = rec->lsda_encoding;
    sec_info->count++;
    // Continues from the length field, not from where the entry's parser stopped, which also steps
    // over the padding.
    buf = entry_end;
  }
  XOF_ASSERT(sec_info->count == count);
  XOF_ASSERT(cie_count == num_cies);
  return true;
}

// The parse takes the relocations in one forward walk; ones out of offset
// order (a damaged table) would go unseen and later match no entry.
bool relocs_in_order(const elf_reloc_cookie *c) {
  // Equal offsets count as ordered, as one place may have several relocations.
  return c->rel == nullptr ||
         std::is_sorted(c->rel, c->relend,
                        [](const Elf_Internal_Rela &a, const Elf_Internal_Rela &b) {
                          return a.r_offset < b.r_offset;
                        });
}

// Whether every offset in the edited section fits the 32 bits of new_offset,
// however many of the N entries at ENTRIES are kept.
bool edited_size_fits(const eh_cie_fde *entries, xof_size_type n, unsigned int ptr_size) {
  xof_size_type most = 0;
  for (xof_size_type i = 0; i < n; i++)
    most += kept_entry_size(&entries[i], ptr_size);
  return most <= 0xffffffff;
}

// Gives SEC_INFO the set_loc lists the parse found, in ABFD's pool.
bool keep_set_locs(xof *abfd, eh_frame_sec_info *sec_info, const std::vector<eh_set_loc> &found) {
  // The section info was zeroed when allocated, so no lists means a null pointer and a count of 0.
  if (found.empty())
    return true;
  auto *kept = static_cast<eh_set_loc *>(xof_alloc2(abfd, found.size(), sizeof(eh_set_loc)));
  if (kept == nullptr)
    return false;
  std::copy(found.begin(), found.end(), kept);
  sec_info->set_locs = kept;
  sec_info->set_loc_count = found.size();
  return true;
}

} // namespace

const unsigned int *_xof_elf_eh_frame_set_loc(const eh_frame_sec_info *sec_info,
                                              const eh_cie_fde *ent) {
  auto index = static_cast<xof_size_type>(ent - sec_info->entry);
  const eh_set_loc *end = sec_info->set_locs + sec_info->set_loc_count;
  const eh_set_loc *found = std::lower_bound(
      sec_info->set_locs, end, index,
      [](const eh_set_loc &s, xof_size_type i) { return s.entry < i; });
  // Holds only for entries flagged has_set_loc; for any other there is no list to find.
  XOF_ASSERT(found != end && found->entry == index);
  return found->operands;
}

void _xof_elf_parse_eh_frame(xof *abfd, xof_link_info *info, asection *sec,
                             elf_reloc_cookie *cookie) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  if (hdr_info->parsed_eh_frames || sec->size == 0 || sec->sec_info_type != SECINFO_PLAIN ||
      (sec->output_section != nullptr && xof_is_abs_section(sec->output_section)))
    return;

  // Refusing does not touch the section itself: sec_info_type is set as the last step of a
  // successful parse, so until then it is still plain data.
  auto refuse = [&]() {
    info->callbacks->einfo("%P: error in %B(%A); no .eh_frame_hdr table will be created.\n", abfd,
                           sec);
    hdr_info->table = false;
    hdr_info->refused = true;
  };

  xof_byte *raw = nullptr;
  if (xof_section_read_limit limit(abfd, sec); !xof_malloc_and_get_section(abfd, sec, &raw)) {
    refuse();
    return;
  }
  // The buffer is freed on every return. That is fine for the results, which keep offsets and
  // copies of the bytes but no pointers into it.
  std::unique_ptr<xof_byte, decltype(&free)> ehbuf(raw, free);
  xof_size_type size = xof_section_input_size(sec);
  if (size >= 4 && abfd->xvec->xof_getx32(raw) == 0 && sec->reloc_count == 0)
    return; // only a terminator

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned int ptr_size = bed->elf_backend_eh_frame_address_size(abfd, sec);
  xof_size_type count, num_cies;
  // The order matters: the size limit comes first because entry offsets are stored in 32 bits, and
  // the relocations must be sorted before anything walks them.
  if (size > 0xffffffff || ptr_size == 0 || !relocs_in_order(cookie) ||
      !count_entries(abfd, raw, raw + size, &count, &num_cies)) {
    refuse();
    return;
  }

  // Counting first lets each array be allocated once at its full size. Entries must not move
  // afterwards, since they refer to one another by distance and the code sections' lists point at
  // them. A count of 0 still asks for one element.
  auto *sec_info = static_cast<eh_frame_sec_info *>(xof_zalloc(abfd, sizeof(eh_frame_sec_info)));
  auto *entries =
      static_cast<eh_cie_fde *>(xof_zalloc2(abfd, count != 0 ? count : 1, sizeof(eh_cie_fde)));
  auto *cies = static_cast<cie *>(xof_zalloc2(abfd, num_cies != 0 ? num_cies : 1, sizeof(cie)));
  xof_elf_section_extra *extra = xof_elf_section_extra_of(sec);
  if (sec_info == nullptr || entries == nullptr || cies == nullptr || extra == nullptr) {
    refuse();
    return;
  }
  sec_info->entry = entries;

  eh_parser p = {abfd, info, sec, cookie, raw, ptr_size, entries, entries + count, {}};
  if (!parse_sections_entries(p, raw + size, count, num_cies, sec_info, cies) ||
      !edited_size_fits(entries, count, ptr_size) || !keep_set_locs(abfd, sec_info, p.set_locs)) {
    // Code sections may already point at entries of this parse, whichever of the three steps
    // failed.
    unchain_fdes(abfd, entries, entries + count);
    refuse();
    return;
  }
  if (hdr_info->merge_cies)
    sec_info->cies = cies;
  extra->sec_info = sec_info;
  sec->sec_info_type = SECINFO_EH_FRAME;
}

xof_vma _xof_elf_eh_frame_section_offset(xof *, xof_link_info *, asection *sec, xof_vma offset) {
  if (sec->sec_info_type != SECINFO_EH_FRAME)
    return offset;
  auto *sec_info = static_cast<eh_frame_sec_info *>(elf_sec_info(elf_section_data(sec)));
  // A section parsed but never pruned (a relocatable link) keeps its layout.
  if (!sec_info->pruned)
    return offset;
  // Past the input contents, offsets move with the change in size: with 0x100 bytes before and
  // 0xe0 after, 0x104 becomes 0xe4.
  if (offset >= xof_section_rawsize(sec))
    return offset - xof_section_rawsize(sec) + sec->size;

  // Each entry covers its offset up to, but not including, offset plus size, and the entries are
  // in ascending order.
  xof_size_type lo = 0, hi = sec_info->count;
  eh_cie_fde *ent = nullptr;
  while (lo < hi) {
    xof_size_type mid = (lo + hi) / 2;
    eh_cie_fde *e = &sec_info->entry[mid];
    if (offset < e->offset)
      hi = mid;
    else if (offset >= e->offset + e->size)
      lo = mid + 1;
    else {
      ent = e;
      break;
    }
  }
  if (ent == nullptr) {
    XOF_ASSERT(0);
    return SECOFF_REMOVED;
  }
  if (ent->removed)
    return SECOFF_REMOVED;

  xof_vma in_entry = offset - ent->offset;
  if (ent->cie) {
    const cie *rec = ent->u.record;
    // The personality pointer becomes pc-relative, so the writer's value needs no relocation in
    // the output. The 8 again stands for the length and the id.
    if (rec->make_per_encoding_relative && in_entry == 8 + rec->personality_offset)
      return SECOFF_RELOC_DROPPED;
  } else {
    if (ent->make_relative && in_entry == 8)
      return SECOFF_RELOC_DROPPED;
    // The CIE is looked up through eh_fde_cie because pruning may have replaced the FDE's own CIE
    // with an identical one, and that one's flag decides.
    if (eh_fde_cie(ent)->u.record->make_lsda_relative && in_entry == 8 + ent->lsda_offset)
      return SECOFF_RELOC_DROPPED;
    if (ent->has_set_loc && ent->make_relative) {
      const unsigned int *set_loc = _xof_elf_eh_frame_set_loc(sec_info, ent);
      for (unsigned int i = 1; i <= set_loc[0]; i++)
        if (in_entry == 8 + set_loc[i])
          return SECOFF_RELOC_DROPPED;
    }
  }
  // Bytes the edit inserts ahead of the relocated fields. An FDE gains at most its augmentation
  // size byte. A CIE gains "z" and a size byte, and "R" with its encoding byte: 4 for an empty
  // string, 2 if "z" was there. Offset 18 of such a "z" CIE moved to 0x40 becomes 64 + 18 + 2 =
  // 84.
  unsigned int extra = ent->add_augmentation_size;
  if (ent->cie)
    extra += ent->add_augmentation_size + 2 * ent->u.record->add_fde_encoding;
  return in_entry + ent->new_offset + extra;
}
