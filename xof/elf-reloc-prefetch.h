// Looking ahead along relocations. Following one to the section it refers to
// reads, one after the other, the symbol's slot in the file's tables, its
// hash entry or the header of its section, and the section. Loops over many
// relocations fetch these for relocations some places ahead, so that the
// waits overlap. A fetch changes nothing; only the file's own tables are read.
#ifndef XOF_ELF_RELOC_PREFETCH_H
#define XOF_ELF_RELOC_PREFETCH_H

#include "xof/elflink.h"

namespace elf_reloc_prefetch {

inline unsigned long symndx(const elf_reloc_cookie *c, const Elf_Internal_Rela *rel) {
  return static_cast<unsigned long>(rel->r_info >> c->r_sym_shift);
}

inline elf_link_hash_entry **global_slot(const elf_reloc_cookie *c, unsigned long r_symndx) {
  if (r_symndx < c->locsymcount || c->sym_hashes == nullptr || r_symndx < c->extsymoff ||
      r_symndx >= c->symcount)
    return nullptr;
  return &c->sym_hashes[r_symndx - c->extsymoff];
}

inline Elf_Internal_Shdr *local_header(const elf_reloc_cookie *c, unsigned long r_symndx) {
  if (r_symndx == 0 || r_symndx >= c->locsymcount || c->locsyms == nullptr)
    return nullptr;
  unsigned int shndx = c->locsyms[r_symndx].st_shndx;
  return shndx < elf_numsections(c->axof) ? elf_elfsections(c->axof)[shndx] : nullptr;
}

// The first stage: the symbol's slot.
inline void fetch_slot(const elf_reloc_cookie *c, const Elf_Internal_Rela *rel) {
  unsigned long r_symndx = symndx(c, rel);
  if (r_symndx < c->locsymcount) {
    if (c->locsyms != nullptr)
      __builtin_prefetch(&c->locsyms[r_symndx]);
  } else if (elf_link_hash_entry **slot = global_slot(c, r_symndx)) {
    __builtin_prefetch(slot);
  }
}

// The second: the hash entry, or the header of the local symbol's section.
inline void fetch_entry(const elf_reloc_cookie *c, const Elf_Internal_Rela *rel) {
  unsigned long r_symndx = symndx(c, rel);
  if (elf_link_hash_entry **slot = global_slot(c, r_symndx)) {
    if (*slot != nullptr)
      __builtin_prefetch(*slot);
  } else if (Elf_Internal_Shdr *hdr = local_header(c, r_symndx)) {
    __builtin_prefetch(&hdr->xof_section);
  }
}

// The section REL refers to, read through what the second stage fetched;
// null when there is none at hand (a symbol not defined, or one that is an
// indirection, which the real walk follows).
inline asection *target(const elf_reloc_cookie *c, const Elf_Internal_Rela *rel) {
  unsigned long r_symndx = symndx(c, rel);
  if (elf_link_hash_entry **slot = global_slot(c, r_symndx)) {
    elf_link_hash_entry *h = *slot;
    if (h != nullptr &&
        (elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak))
      return elf_root(h)->u.def.section;
    return nullptr;
  }
  Elf_Internal_Shdr *hdr = local_header(c, r_symndx);
  return hdr != nullptr ? hdr->xof_section : nullptr;
}

} // namespace elf_reloc_prefetch

#endif
