// x86-64 TLS access-model transitions: which model an access may be turned
// into, and the check that the code around it is a sequence the rewrite
// understands.
#include <cstring>

#include "elf/x86-64.h"
#include "xof/elf64-x86-64.h"
#include "xof/libxof.h"

namespace {

// The models that can still fall back to initial exec when the symbol's GOT slot turns out to be
// of that kind.
bool tls_gd_or_desc(unsigned int r_type) {
  return r_type == R_X86_64_TLSGD || r_type == R_X86_64_GOTPC32_TLSDESC ||
         r_type == R_X86_64_TLSDESC_CALL;
}

// The section's contents for the check: those already held, else read once
// into the file's pool and kept for the later passes.
const xof_byte *section_contents(xof *abfd, asection *sec) {
  xof_elf_section_data *esd = elf_section_data(sec);
  if (esd->this_hdr.contents != nullptr)
    return esd->this_hdr.contents;
  // A section without contents gives null, which the check below treats as a failed transition.
  if ((sec->flags & SECT_CONTENTS_PRESENT) == 0)
    return nullptr;
  xof_size_type size = xof_section_input_size(sec);
  // An empty section still asks for one byte, so a null pointer can only mean that the allocation
  // failed.
  auto *buf = static_cast<xof_byte *>(xof_alloc(abfd, size != 0 ? size : 1));
  if (buf == nullptr || !xof_get_section_contents(abfd, sec, buf, 0, size))
    return nullptr;
  // Stored only after a complete read; a failed one leaves the field null, so later calls do not
  // take a half-filled buffer for the contents.
  esd->this_hdr.contents = buf;
  return buf;
}

xof_size_type section_size(const asection *sec) { return xof_section_input_size(sec); }

// Does not know the section's size: the callers establish that OFFSET and N lie inside it, and the
// order of their tests matters for that.
bool bytes_at(const xof_byte *contents, xof_vma offset, const char *bytes, size_t n) {
  return memcmp(contents + offset, bytes, n) == 0;
}

// Whether the relocation after a GD or LD access is the call of __tls_get_addr.
bool calls_tls_get_addr(xof *abfd, Elf_Internal_Shdr *symtab_hdr, elf_link_hash_entry **sym_hashes,
                        const Elf_Internal_Rela *next) {
  xof_vma r_symndx = ELF64_R_SYM(next->r_info);
  // An entry size of zero counts as no symbols, which refuses the transition instead of dividing
  // by zero.
  xof_size_type nsyms =
      symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
  // Symbols below sh_info are local and have no hash entry. With sh_info 5, symbol 7 is
  // sym_hashes[2].
  if (r_symndx < symtab_hdr->sh_info || r_symndx >= nsyms || sym_hashes == nullptr)
    return false;
  elf_link_hash_entry *h = sym_hashes[r_symndx - symtab_hdr->sh_info];
  if (h == nullptr || elf_root(h)->root.string == nullptr)
    return false;
  unsigned int type = static_cast<unsigned int>(ELF64_R_TYPE(next->r_info));
  if (type != R_X86_64_PC32 && type != R_X86_64_PLT32)
    return false;
  (void)abfd;
  // Compares the 14 characters of the name and no more, so a name with a version suffix after them
  // matches as well.
  return strncmp(elf_root(h)->root.string, "__tls_get_addr", 14) == 0;
}

// Looks at the bytes around the relocation and accepts just the sequences the rewrite can replace
// in place. CONTENTS may be null, in which case the section is read. A false result reports
// nothing; the caller words the error.
bool check_tls_transition(xof *abfd, asection *sec, const xof_byte *contents,
                          Elf_Internal_Shdr *symtab_hdr, elf_link_hash_entry **sym_hashes,
                          unsigned int r_type, const Elf_Internal_Rela *rel,
                          const Elf_Internal_Rela *relend) {
  if (contents == nullptr) {
    contents = section_contents(abfd, sec);
    if (contents == nullptr)
      return false;
  }
  xof_size_type size = section_size(sec);
  xof_vma offset = rel->r_offset;
  switch (r_type) {
  case R_X86_64_TLSGD:
  case R_X86_64_TLSLD:
    // The call after the leaq has a relocation of its own, which must exist before rel + 1 is
    // looked at.
    if (rel + 1 >= relend)
      return false;
    if (r_type == R_X86_64_TLSGD) {
      // leaq x@tlsgd(%rip),%rdi (with a data16 prefix) and data16 data16 rex64 call.
      if (offset < 4 || offset + 12 > size ||
          !bytes_at(contents, offset - 4, "\x66\x48\x8d\x3d", 4) ||
          !bytes_at(contents, offset + 4, "\x66\x66\x48\xe8", 4))
        return false;
    } else {
      // leaq x@tlsld(%rip),%rdi and call.
      if (offset < 3 || offset + 9 > size || !bytes_at(contents, offset - 3, "\x48\x8d\x3d", 3) ||
          contents[offset + 4] != 0xe8)
        return false;
    }
    return calls_tls_get_addr(abfd, symtab_hdr, sym_hashes, rel + 1);

  case R_X86_64_GOTTPOFF:
    // movq or addq foo@gottpoff(%rip), %reg.
    if (offset < 3 || offset + 4 > size)
      return false;
    // The first byte is REX.W with or without REX.R, the second the opcode of movq or addq. The
    // mask 0xc7 keeps mod and rm, and 0x05 there means %rip-relative with any register: 0x1d &
    // 0xc7 is 0x05.
    return (contents[offset - 3] == 0x48 || contents[offset - 3] == 0x4c) &&
           (contents[offset - 2] == 0x8b || contents[offset - 2] == 0x03) &&
           (contents[offset - 1] & 0xc7) == 0x05;

  case R_X86_64_GOTPC32_TLSDESC:
    // leaq x@tlsdesc(%rip), %rax.
    if (offset < 3 || offset + 4 > size)
      return false;
    // The mask 0xfb ignores REX.R, so the leaq may load any of the sixteen registers.
    return (contents[offset - 3] & 0xfb) == 0x48 && contents[offset - 2] == 0x8d &&
           (contents[offset - 1] & 0xc7) == 0x05;

  // The relocation marks the call instruction itself and not a field inside it, so the bytes are
  // compared at OFFSET.
  case R_X86_64_TLSDESC_CALL:
    // call *x@tlsdesc(%rax).
    return offset + 2 <= size && contents[offset] == 0xff && contents[offset + 1] == 0x10;

  default:
    xof_abort();
  }
}

// Serves the error message: a global symbol's name comes from its hash entry, a local one's from
// the file's symbol table through the cache.
const char *tls_symbol_name(xof_link_info *info, xof *abfd, Elf_Internal_Shdr *symtab_hdr,
                            elf_link_hash_entry *h, unsigned long r_symndx) {
  if (h != nullptr)
    return elf_root(h)->root.string;
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return "*unknown*";
  Elf_Internal_Sym *isym = xof_sym_from_r_symndx(&htab->sym_cache, abfd, r_symndx);
  if (isym == nullptr)
    return "*unknown*";
  return xof_elf_sym_name(abfd, symtab_hdr, isym, nullptr);
}

} // namespace

// R_TYPE goes in as the type found and comes out as the type to use. It is written only on
// success, so after a failure the caller still holds the original. A relocation outside the TLS
// access types is accepted unchanged.
xof_boolean elf64_x86_64_tls_transition(xof_link_info *info, xof *abfd, asection *sec,
                                        const xof_byte *contents, Elf_Internal_Shdr *symtab_hdr,
                                        elf_link_hash_entry **sym_hashes, unsigned int *r_type,
                                        int tls_type, const Elf_Internal_Rela *rel,
                                        const Elf_Internal_Rela *relend, elf_link_hash_entry *h,
                                        unsigned long r_symndx) {
  unsigned int from_type = *r_type;
  unsigned int to_type = from_type;
  bool check = true;

  switch (from_type) {
  case R_X86_64_TLSGD:
  case R_X86_64_GOTPC32_TLSDESC:
  case R_X86_64_TLSDESC_CALL:
  case R_X86_64_GOTTPOFF:
    // In an executable a local symbol lies at a fixed offset from the thread pointer. A global one
    // may still come from a shared library, so it is first moved only as far as initial exec.
    if (info->executable)
      to_type = h == nullptr ? R_X86_64_TPOFF32 : R_X86_64_GOTTPOFF;
    if (contents != nullptr) {
      // During relocation the GOT kind is known: an IE slot may allow more.
      unsigned int new_to_type = to_type;
      // The symbol did not become dynamic, so its offset is fixed after all and the GOT load can
      // go too.
      if (info->executable && h != nullptr && h->dynindx == -1 && tls_type == GOT_KIND_TLS_IE)
        new_to_type = R_X86_64_TPOFF32;
      // Another reference has made the symbol's slot an initial-exec word, so the GD and
      // descriptor sequences must read that word as well.
      if (tls_gd_or_desc(to_type) && tls_type == GOT_KIND_TLS_IE)
        new_to_type = R_X86_64_GOTTPOFF;
      // Only a transition first made now needs its sequence checked again.
      check = new_to_type != to_type && from_type == to_type;
      to_type = new_to_type;
    }
    break;
  case R_X86_64_TLSLD:
    // The executable's own TLS block needs no module lookup, whichever symbol is named.
    if (info->executable)
      to_type = R_X86_64_TPOFF32;
    break;
  default:
    return true;
  }
  XOF_ASSERT(elf64_x86_64_tls_may_transition(from_type));

  if (from_type == to_type)
    return true;

  // CHECK is false for a transition that follows from the link type alone when contents were
  // passed, and for a TLSLD access it stays true.
  if (check &&
      !check_tls_transition(abfd, sec, contents, symtab_hdr, sym_hashes, from_type, rel, relend)) {
    const char *name = tls_symbol_name(info, abfd, symtab_hdr, h, r_symndx);
    // The file and section arguments come first, ahead of the strings, although %A is last in the
    // text.
    _xof_error_handler("%B: TLS transition from %s to %s against `%s' at 0x%lx in section `%A' "
                       "failed",
                       abfd, sec, elf64_x86_64_rtype_to_howto(abfd, from_type)->name,
                       elf64_x86_64_rtype_to_howto(abfd, to_type)->name, name,
                       static_cast<unsigned long>(rel->r_offset & 0xffffffff));
    xof_set_error(xof_error_bad_value);
    return false;
  }

  *r_type = to_type;
  return true;
}
