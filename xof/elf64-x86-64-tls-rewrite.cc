// Thread-local relocations of the x86-64 back end while input sections are
// relocated: the code sequences rewritten into cheaper access models, the
// GOT entries of the models that stay and their dynamic relocations.
#include <cstdint>
#include <cstring>

#include "elf/x86-64.h"
#include "xof/elf64-x86-64-reloc.h"

// Handles one relocation per call: the entry point wraps the request in a rewriter, the transition
// check settles which access model the reference ends up with, and then either the instructions
// are overwritten or GOT words are filled and an address is handed back. Results travel through
// the request's relocation and unresolved_reloc fields, and the return code tells a value still to
// be applied from a field already written. Bit 0 of a stored GOT offset marks words already
// filled, so further references to a symbol reuse its GOT words and dynamic relocations.
const xof_byte elf64_x86_64_gd_to_le[16] = {0x64, 0x48, 0x8b, 0x04, 0x25, 0x00, 0x00, 0x00,
                                            0x00, 0x48, 0x8d, 0x80, 0x00, 0x00, 0x00, 0x00};
const xof_byte elf64_x86_64_gd_to_ie[16] = {0x64, 0x48, 0x8b, 0x04, 0x25, 0x00, 0x00, 0x00,
                                            0x00, 0x48, 0x03, 0x05, 0x00, 0x00, 0x00, 0x00};
// Copied from offset - 3 to offset + 9; unlike the two 16-byte templates, no field of it is
// patched afterwards.
const xof_byte elf64_x86_64_ld_to_le[12] = {0x66, 0x66, 0x66, 0x64, 0x48, 0x8b,
                                            0x04, 0x25, 0x00, 0x00, 0x00, 0x00};

namespace {

// GOT offsets of this value, or one less, name no ordinary slot; the offset checks below stop on
// both.
constexpr xof_vma ones = ~static_cast<xof_vma>(0);

// Lives for one call. REQ is a reference, so the new relocation value and the cleared
// unresolved_reloc flag reach the caller.
struct rewriter {
  x86_64_tls_request &req;
  elf64_x86_64_link_hash_table *htab;

  xof_vma offset() const { return req.rel->r_offset; }
  // Bytes [offset - BEFORE, offset + AFTER) lie in the section.
  bool fits(xof_vma before, xof_vma after) const {
    // Comparing o with the size first keeps size - o from wrapping, and offset + after is never
    // formed. With size 20 and offset 8, fits(4, 12) holds because 12 bytes remain; at offset 9
    // only 11 remain and it fails.
    xof_vma o = offset();
    return o >= before && o <= req.size && after <= req.size - o;
  }
  // Does no bounds check of its own: the callers test the same span with fits() first.
  xof_byte *at(long delta) const { return req.contents + offset() + delta; }
  void put32(xof_vma v, xof_byte *p) const { req.output->xvec->xof_putx32(v, p); }
  // The rewritten fields are sign-extended 32-bit displacements and immediates.
  static bool fits32(xof_vma v) {
    // 0xfffffffffffffff0 reads as -16 and fits, while 0x80000000 is one above INT32_MAX and does
    // not.
    auto s = static_cast<xof_signed_vma>(v);
    return s >= INT32_MIN && s <= INT32_MAX;
  }

  x86_64_tls_result general(unsigned int r_type);
  x86_64_tls_result local_exec(unsigned int r_type);
  x86_64_tls_result initial_exec(unsigned int r_type, xof_vma got_entry);
  bool write_got(unsigned char kind, xof_vma off, xof_vma offplt);
  x86_64_tls_result local_dynamic();
};

// The rewrite to local exec of a sequence of type R_TYPE.
x86_64_tls_result rewriter::local_exec(unsigned int r_type) {
  // The offset below is computed from req.relocation, which therefore has to be the symbol's final
  // address already.
  XOF_ASSERT(!req.unresolved_reloc);
  xof_vma tpoff = elf64_x86_64_tpoff(req.info, req.relocation);
  // The descriptor call is replaced by a no-op without a displacement, so the size of the offset
  // does not matter there.
  if (r_type != R_X86_64_TLSDESC_CALL && !fits32(tpoff))
    return x86_64_tls_result::overflow;
  switch (r_type) {
  case R_X86_64_TLSGD:
    if (!fits(4, 12))
      return x86_64_tls_result::out_of_range;
    // The template starts 4 bytes before the field, so its last four bytes land at offset + 8,
    // where the offset is stored. It also covers the call of __tls_get_addr; the call's own
    // relocation comes next and must not be applied to the new bytes, hence done_skip_next.
    memcpy(at(-4), elf64_x86_64_gd_to_le, sizeof elf64_x86_64_gd_to_le);
    put32(tpoff, at(8));
    return x86_64_tls_result::done_skip_next;
  case R_X86_64_GOTPC32_TLSDESC: {
    // leaq x@tlsdesc(%rip), %reg becomes movq $x@tpoff, %reg.
    if (!fits(3, 4))
      return x86_64_tls_result::out_of_range;
    // Both bytes are read before they are overwritten. The register moves from the reg field to
    // the rm field, so REX.R has to become REX.B: 4c 8d 05 (%r8) turns into 49 c7 c0.
    xof_byte rex = *at(-3);
    xof_byte modrm = *at(-1);
    *at(-3) = static_cast<xof_byte>(0x48 | ((rex >> 2) & 1));
    *at(-2) = 0xc7;
    *at(-1) = static_cast<xof_byte>(0xc0 | ((modrm >> 3) & 7));
    put32(tpoff, at(0));
    return x86_64_tls_result::done;
  }
  case R_X86_64_TLSDESC_CALL:
    if (!fits(0, 2))
      return x86_64_tls_result::out_of_range;
    // A two-byte no-op: the rewritten leaq has already put the offset in the register.
    at(0)[0] = 0x66;
    at(0)[1] = 0x90;
    return x86_64_tls_result::done;
  case R_X86_64_GOTTPOFF: {
    if (!fits(3, 4))
      return x86_64_tls_result::out_of_range;
    xof_byte rex = *at(-3);
    xof_byte opcode = *at(-2);
    // The mod bits of a %rip-relative operand are zero, so the shift alone isolates the register:
    // 0x1d gives 3.
    auto reg = static_cast<xof_byte>(*at(-1) >> 3);
    // Register 4 needs its own form because rm 4 in a memory operand announces a SIB byte, for
    // which leaq has no room here. For the last form, 48 03 1d becomes 48 8d 9b, as 0x80 | 3 |
    // 0x18 is 0x9b. In each form REX.R turns into, or is joined by, REX.B.
    if (opcode == 0x8b) {
      // movq becomes movq $imm.
      if (rex == 0x4c)
        *at(-3) = 0x49;
      *at(-2) = 0xc7;
      *at(-1) = static_cast<xof_byte>(0xc0 | reg);
    } else if (reg == 4) {
      // addq into %rsp or %r12 becomes addq $imm.
      if (rex == 0x4c)
        *at(-3) = 0x49;
      *at(-2) = 0x81;
      *at(-1) = static_cast<xof_byte>(0xc0 | reg);
    } else {
      // addq becomes leaq imm(%reg), %reg.
      if (rex == 0x4c)
        *at(-3) = 0x4d;
      *at(-2) = 0x8d;
      *at(-1) = static_cast<xof_byte>(0x80 | reg | (reg << 3));
    }
    put32(tpoff, at(0));
    return x86_64_tls_result::done;
  }
  default:
    XOF_FAIL();
    xof_set_error(xof_error_bad_value);
    return x86_64_tls_result::failed;
  }
}

// The rewrite to initial exec through the GOT word at GOT_ENTRY.
x86_64_tls_result rewriter::initial_exec(unsigned int r_type, xof_vma got_entry) {
  xof_vma place = offset() + x86_64_section_address(req.isec);
  switch (r_type) {
  case R_X86_64_TLSGD:
    if (!fits(4, 12))
      return x86_64_tls_result::out_of_range;
    // The new displacement sits at offset + 8 and counts from the end of its instruction at offset
    // + 12. For a place of 0x1000 and a GOT word at 0x3000 it is 0x1ff4. Both tests come before
    // the copy, so a refusal leaves the code as it was.
    if (!fits32(got_entry - place - 12))
      return x86_64_tls_result::overflow;
    memcpy(at(-4), elf64_x86_64_gd_to_ie, sizeof elf64_x86_64_gd_to_ie);
    put32(got_entry - place - 12, at(8));
    return x86_64_tls_result::done_skip_next;
  case R_X86_64_GOTPC32_TLSDESC:
    // leaq becomes movq from the GOT word.
    if (!fits(3, 4))
      return x86_64_tls_result::out_of_range;
    // leaq and movq encode their operands alike, so one opcode byte changes and the displacement
    // still counts from place + 4.
    if (!fits32(got_entry - place - 4))
      return x86_64_tls_result::overflow;
    *at(-2) = 0x8b;
    put32(got_entry - place - 4, at(0));
    return x86_64_tls_result::done;
  case R_X86_64_TLSDESC_CALL:
    if (!fits(0, 2))
      return x86_64_tls_result::out_of_range;
    at(0)[0] = 0x66;
    at(0)[1] = 0x90;
    return x86_64_tls_result::done;
  default:
    XOF_FAIL();
    xof_set_error(xof_error_bad_value);
    return x86_64_tls_result::failed;
  }
}

// Fills the GOT words of KIND at OFF (and the descriptor slot at OFFPLT)
// and their dynamic relocations.
bool rewriter::write_got(unsigned char kind, xof_vma off, xof_vma offplt) {
  xof *output = req.output;
  elf_link_hash_entry *h = req.h;
  // Index 0 means no dynamic symbol: the relocation then carries the offset into the TLS block
  // itself.
  long indx = h != nullptr && h->dynindx != -1 ? h->dynindx : 0;
  xof_vma dtp = req.relocation - elf64_x86_64_dtpoff_base(req.info);
  Elf_Internal_Rela outrel = {};

  // A kind can ask for a descriptor and a GD pair together, so control goes on to the GOT words
  // unless the kind is descriptors alone.
  if (got_kind_gdesc_p(kind)) {
    asection *sgotplt = htab->sgotplt;
    if (sgotplt == nullptr || htab->srelplt == nullptr)
      xof_abort();
    // OFFPLT does not count the jump slots at the front of .got.plt. The 16 bytes checked next are
    // the two words of a descriptor.
    xof_vma slot = offplt + htab->sgotplt_jump_table_size;
    if (slot > sgotplt->size || sgotplt->size - slot < 16) {
      XOF_FAIL();
      xof_set_error(xof_error_bad_value);
      return false;
    }
    outrel.r_offset = x86_64_section_address(sgotplt) + slot;
    outrel.r_info = ELF64_R_INFO(static_cast<xof_vma>(indx), R_X86_64_TLSDESC);
    outrel.r_addend = indx == 0 ? static_cast<xof_signed_vma>(dtp) : 0;
    if (!elf64_x86_64_append_rela(output, htab->srelplt, &outrel))
      return false;
  }

  if (kind == GOT_KIND_TLS_GDESC)
    return true;
  asection *sgot = htab->sgot;
  if (htab->srelgot == nullptr)
    xof_abort();
  outrel.r_offset = x86_64_section_address(sgot) + off;
  if (got_kind_gd_p(kind)) {
    if (!x86_64_put_word(output, sgot, off, 0) || !x86_64_put_word(output, sgot, off + 8, 0))
      return false;
    outrel.r_info = ELF64_R_INFO(static_cast<xof_vma>(indx), R_X86_64_DTPMOD64);
    outrel.r_addend = 0;
    if (!elf64_x86_64_append_rela(output, htab->srelgot, &outrel))
      return false;
    // The module ID is known only at load time, but the offset is known now, so it goes straight
    // into the second word and one dynamic relocation is enough.
    if (indx == 0) {
      XOF_ASSERT(!req.unresolved_reloc);
      return x86_64_put_word(output, sgot, off + 8, dtp);
    }
    outrel.r_info = ELF64_R_INFO(static_cast<xof_vma>(indx), R_X86_64_DTPOFF64);
    outrel.r_offset += 8;
    return elf64_x86_64_append_rela(output, htab->srelgot, &outrel);
  }
  // Initial exec needs a single word, which the dynamic linker fills with the offset from the
  // thread pointer.
  if (!x86_64_put_word(output, sgot, off, 0))
    return false;
  outrel.r_info = ELF64_R_INFO(static_cast<xof_vma>(indx), R_X86_64_TPOFF64);
  outrel.r_addend = indx == 0 ? static_cast<xof_signed_vma>(dtp) : 0;
  return elf64_x86_64_append_rela(output, htab->srelgot, &outrel);
}

// General dynamic, descriptors and initial exec.
x86_64_tls_result rewriter::general(unsigned int r_type) {
  elf_link_hash_entry *h = req.h;
  xof *input = req.input;
  auto *tdata = static_cast<elf64_x86_64_obj_tdata *>(elf_tdata(input));
  xof_vma *local_got_offsets = elf_tdata(input)->local_got.offsets;

  unsigned char kind = GOT_KIND_UNKNOWN;
  if (h != nullptr)
    kind = static_cast<elf64_x86_64_link_hash_entry *>(h)->tls_type;
  else if (local_got_offsets != nullptr)
    kind = static_cast<unsigned char>(tdata->local_got_tls_type[req.r_symndx]);

  unsigned int target = r_type;
  if (!elf64_x86_64_tls_transition(req.info, input, req.isec, req.contents, req.symtab_hdr,
                                   req.sym_hashes, &target, kind, req.rel, req.relend, h,
                                   req.r_symndx))
    return x86_64_tls_result::failed;

  // Local exec uses no GOT entry, so it leaves before the GOT is required to exist.
  if (target == R_X86_64_TPOFF32)
    return local_exec(r_type);

  if (htab->sgot == nullptr)
    xof_abort();
  xof_vma off, offplt;
  if (h != nullptr) {
    off = h->got.offset;
    offplt = x86_tlsdesc_got(htab->tlsdesc_slots, h);
  } else {
    if (local_got_offsets == nullptr)
      xof_abort();
    off = local_got_offsets[req.r_symndx];
    offplt = tdata->local_tlsdesc_gotent[req.r_symndx];
  }

  // GOT words are 8-byte aligned, which frees bit 0 for the mark: 0x28 is stored as 0x29 once
  // filled.
  bool written = (off & 1) != 0;
  off &= ~static_cast<xof_vma>(1);
  // Clearing bit 0 turns all ones into ones - 1, so one comparison catches both values. A kind
  // with a descriptor may have no GOT word and passes.
  if (off >= ones - 1 && !got_kind_gdesc_p(kind))
    xof_abort();
  // The mark is set only after write_got succeeds; without it a second reference would append the
  // same dynamic relocations again.
  if (!written) {
    if (!write_got(kind, off, offplt))
      return x86_64_tls_result::failed;
    if (h != nullptr)
      h->got.offset |= 1;
    else
      local_got_offsets[req.r_symndx] |= 1;
  }

  xof_vma got_entry = x86_64_section_address(htab->sgot) + off;
  if (target == r_type) {
    if (r_type == R_X86_64_GOTPC32_TLSDESC || r_type == R_X86_64_TLSDESC_CALL)
      req.relocation = x86_64_got_base(htab) + offplt + htab->sgotplt_jump_table_size;
    else
      req.relocation = got_entry;
    // The value is now the address of a GOT slot, which is known even when the symbol itself is
    // defined in another module.
    req.unresolved_reloc = false;
    return x86_64_tls_result::apply;
  }
  // What remains is a GD or descriptor access whose GOT word holds a thread-pointer offset.
  return initial_exec(r_type, got_entry);
}

// Local-dynamic accesses share the one GOT pair at tls_ld_got, whose bit 0 is the same filled
// mark, whatever symbol the relocation names.
x86_64_tls_result rewriter::local_dynamic() {
  unsigned int target = R_X86_64_TLSLD;
  if (!elf64_x86_64_tls_transition(req.info, req.input, req.isec, req.contents, req.symtab_hdr,
                                   req.sym_hashes, &target, GOT_KIND_UNKNOWN, req.rel, req.relend,
                                   req.h, req.r_symndx))
    return x86_64_tls_result::failed;
  if (target != R_X86_64_TLSLD) {
    XOF_ASSERT(target == R_X86_64_TPOFF32);
    if (!fits(3, 9))
      return x86_64_tls_result::out_of_range;
    // The variables' own offsets arrive through their DTPOFF relocations, which in an executable's
    // code count from the thread pointer to match.
    memcpy(at(-3), elf64_x86_64_ld_to_le, sizeof elf64_x86_64_ld_to_le);
    return x86_64_tls_result::done_skip_next;
  }

  asection *sgot = htab->sgot;
  if (sgot == nullptr)
    xof_abort();
  xof_vma off = htab->tls_ld_got.offset;
  if ((off | 1) == ones)
    xof_abort();
  if ((off & 1) != 0) {
    off &= ~static_cast<xof_vma>(1);
  } else {
    if (htab->srelgot == nullptr)
      xof_abort();
    // The second word stays zero, so __tls_get_addr returns the start of the module's TLS block
    // and the code adds each variable's offset.
    if (!x86_64_put_word(req.output, sgot, off, 0) ||
        !x86_64_put_word(req.output, sgot, off + 8, 0))
      return x86_64_tls_result::failed;
    Elf_Internal_Rela outrel = {};
    outrel.r_offset = x86_64_section_address(sgot) + off;
    outrel.r_info = ELF64_R_INFO(0, R_X86_64_DTPMOD64);
    if (!elf64_x86_64_append_rela(req.output, htab->srelgot, &outrel))
      return x86_64_tls_result::failed;
    htab->tls_ld_got.offset |= 1;
  }
  req.relocation = x86_64_section_address(sgot) + off;
  req.unresolved_reloc = false;
  return x86_64_tls_result::apply;
}

} // namespace

// Expects req.relocation to hold the symbol's address on entry. Types that are not thread-local
// come back unchanged with the result apply.
x86_64_tls_result elf64_x86_64_relocate_tls(x86_64_tls_request &req) {
  rewriter rw = {req, elf64_x86_64_hash_table(req.info)};
  auto r_type = static_cast<unsigned int>(ELF64_R_TYPE(req.rel->r_info));
  switch (r_type) {
  case R_X86_64_TLSGD:
  case R_X86_64_GOTPC32_TLSDESC:
  case R_X86_64_TLSDESC_CALL:
  case R_X86_64_GOTTPOFF:
    return rw.general(r_type);
  case R_X86_64_TLSLD:
    return rw.local_dynamic();
  case R_X86_64_DTPOFF32:
  case R_X86_64_DTPOFF64:
    // Beside an LD-to-LE rewrite in code the offset is from the thread pointer;
    // elsewhere (debugging information among others) it is into the TLS block.
    if (req.info->executable && (req.isec->flags & SECT_HOLDS_CODE) != 0)
      req.relocation = elf64_x86_64_tpoff(req.info, req.relocation);
    else
      req.relocation -= elf64_x86_64_dtpoff_base(req.info);
    return x86_64_tls_result::apply;
  case R_X86_64_TPOFF32:
  case R_X86_64_TPOFF64:
    // The offset from the thread pointer is a link-time constant only for the executable's own TLS
    // block.
    XOF_ASSERT(req.info->executable);
    req.relocation = elf64_x86_64_tpoff(req.info, req.relocation);
    return x86_64_tls_result::apply;
  default:
    return x86_64_tls_result::apply;
  }
}
