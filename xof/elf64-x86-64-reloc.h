// What the x86-64 relocation, its TLS rewrites and the PLT finishing share.
#ifndef KN_XOF_ELF64_X86_64_RELOC_H
#define KN_XOF_ELF64_X86_64_RELOC_H

#include "xof/elf64-x86-64.h"

// Output address of a section's start, and of a defined symbol.
xof_vma x86_64_section_address(const asection *sec);
xof_vma x86_64_definition_address(const elf_link_hash_entry *h);
// The address of .got.plt, where _GLOBAL_OFFSET_TABLE_ points.
xof_vma x86_64_got_base(const elf64_x86_64_link_hash_table *htab);
// Stores a 64-bit word at OFFSET of S's contents; false with an assertion
// report, writing nothing, when the word does not fit or S has no contents.
bool x86_64_put_word(xof *output, asection *s, xof_vma offset, xof_vma value);

// One thread-local relocation as the relocation loop hands it over; the
// rewrite may change `relocation` and `unresolved_reloc` for a field that is
// then applied normally.
struct x86_64_tls_request {
  xof *output;
  xof_link_info *info;
  xof *input;
  asection *isec;
  xof_byte *contents;
  xof_size_type size;
  Elf_Internal_Shdr *symtab_hdr;
  elf_link_hash_entry **sym_hashes;
  Elf_Internal_Rela *rel;
  Elf_Internal_Rela *relend;
  elf_link_hash_entry *h;
  unsigned long r_symndx;
  xof_vma relocation;
  bool unresolved_reloc;
};

enum class x86_64_tls_result {
  failed,         // reported; the section fails
  out_of_range,   // the rewritten bytes do not lie in the section
  overflow,       // the rewritten 32-bit field cannot hold its value
  done,           // the field was rewritten in place
  done_skip_next, // and the following relocation (the call) is passed over
  apply,          // apply the field with the new value
};

x86_64_tls_result elf64_x86_64_relocate_tls(x86_64_tls_request &req);

#endif
