// The i386 back end at the end of the final link: PLT entries from their
// templates (absolute in executables, %ebx-relative in shared objects unless
// code without the GOT address calls them), the .got.plt slots and GOT
// entries with their REL records, copy relocations, and the dynamic
// sections' last values.
#include <algorithm>
#include <cstring>
#include <vector>

#include "elf/i386.h"
#include "xof/elf-plt-relocs.h"
#include "xof/elf-vxworks.h"
#include "xof/elf32-i386.h"
#include "xof/elf64-x86-64-reloc.h"
#include "xof/elflink-final.h"

using namespace elf_i386_got;

// pushl GOT+4; jmp *GOT+8
const xof_byte elf_i386_plt0_entry[12] = {0xff, 0x35, 0x00, 0x00, 0x00, 0x00,
                                          0xff, 0x25, 0x00, 0x00, 0x00, 0x00};
// pushl 4(%ebx); jmp *8(%ebx)
const xof_byte elf_i386_pic_plt0_entry[12] = {0xff, 0xb3, 0x04, 0x00, 0x00, 0x00,
                                              0xff, 0xa3, 0x08, 0x00, 0x00, 0x00};
// jmp *slot; pushl relocation offset; jmp entry 0
const xof_byte elf_i386_plt_entry[ELF_I386_PLT_ENTRY_SIZE] = {
    0xff, 0x25, 0x00, 0x00, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0xe9, 0x00, 0x00, 0x00, 0x00};
// jmp *slot(%ebx); pushl relocation offset; jmp entry 0
const xof_byte elf_i386_pic_plt_entry[ELF_I386_PLT_ENTRY_SIZE] = {
    0xff, 0xa3, 0x00, 0x00, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0xe9, 0x00, 0x00, 0x00, 0x00};

namespace {

constexpr xof_vma ones = ~static_cast<xof_vma>(0);
constexpr xof_vma plt_size = ELF_I386_PLT_ENTRY_SIZE;

// Checks that WIDTH bytes at OFFSET lie in the contents of S. OFFSET is compared first and then
// subtracted, so a huge offset cannot wrap: with a size of 16, offset 12 passes for width 4 and
// offset 13 fails. A failure is reported and the error is set here, so callers just return false.
bool room(asection *s, xof_vma offset, xof_vma width) {
  if (s != nullptr && s->contents != nullptr && offset <= s->size && width <= s->size - offset)
    return true;
  XOF_FAIL();
  xof_set_error(xof_error_bad_value);
  return false;
}

void put32(xof *output, xof_vma v, xof_byte *p) { output->xvec->xof_putx32(v, p); }

// The entry size belongs to the output section's header. An input section with no output section,
// or one placed in the absolute section, is left alone.
void set_entsize(asection *sec, unsigned int entsize) {
  asection *os = sec->output_section;
  if (os != nullptr && !xof_is_abs_section(os) && elf_section_data(os) != nullptr)
    elf_section_data(os)->this_hdr.sh_entsize = entsize;
}

// An IFUNC counts here when a regular input file defines it. One that just a shared library
// defines is handled like an ordinary function.
bool ifunc_defined(const elf_link_hash_entry *h) {
  return h->type == STT_GNU_IFUNC && h->def_regular;
}

xof_vma addr(const asection *s) { return x86_64_section_address(s); }

// The address that %ebx holds in position-independent code: the start of .got.plt, not of .got.
xof_vma got_base(const elf_i386_link_hash_table *htab) {
  if (htab->sgotplt == nullptr)
    xof_abort();
  return addr(htab->sgotplt);
}

// ELF32 keeps the type in the low eight bits and the symbol index above them: symbol 5 with
// R_386_JUMP_SLOT, which is 7, gives 0x507.
xof_vma r_info(xof_vma sym, unsigned int type) { return (sym << 8) | type; }

// A REL record at byte AT of S.
bool put_rel(xof *output, asection *s, xof_vma at, xof_vma offset, xof_vma info) {
  const elf_size_info *es = get_elf_backend_data(output)->s;
  if (!room(s, at, es->sizeof_rel))
    return false;
  // A REL record has no addend of its own. The word at OFFSET in the output is the implicit
  // addend, so it has to be written separately and with the right value for the record's type.
  Elf_Internal_Rela rel = {};
  rel.r_offset = offset;
  rel.r_info = info;
  es->swap_reloc_out(output, &rel, s->contents + at);
  return true;
}

// Adds a record after those already in S. reloc_count is both the number of records and the place
// of the next one, so it moves on after a successful write and not before. The null test comes
// first because the count is read before put_rel checks the section.
bool append_rel(xof *output, asection *s, xof_vma offset, xof_vma info) {
  const elf_size_info *es = get_elf_backend_data(output)->s;
  if (s == nullptr) {
    XOF_FAIL();
    xof_set_error(xof_error_bad_value);
    return false;
  }
  if (!put_rel(output, s, static_cast<xof_vma>(s->reloc_count) * es->sizeof_rel, offset, info))
    return false;
  s->reloc_count++;
  return true;
}

// The symbol's index in the output's symbol table (indx), not its dynamic index. A null symbol
// gives 0, the index of the undefined symbol.
long output_index(const elf_link_hash_entry *h) { return h != nullptr ? h->indx : 0; }

bool finish_plt_entry(xof *output, xof_link_info *info, elf_i386_link_hash_table *htab,
                      elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  asection *plt, *gotplt, *relplt;
  // With no .plt, as in a static program, the entry of an IFUNC lies in the separate iplt group,
  // which has no entry 0 and no reserved GOT words.
  if (htab->splt != nullptr) {
    plt = htab->splt;
    gotplt = htab->sgotplt;
    relplt = htab->srelplt;
  } else {
    plt = htab->iplt;
    gotplt = htab->igotplt;
    relplt = htab->irelplt;
  }
  // Without a dynamic index there is no symbol for a JUMP_SLOT record to name. That is acceptable
  // just for an IFUNC defined here that is forced local or belongs to an executable, since an
  // IRELATIVE record names none.
  if (plt == nullptr || gotplt == nullptr || relplt == nullptr ||
      (h->dynindx == -1 && !((h->forced_local || info->executable) && ifunc_defined(h))))
    xof_abort();

  xof_vma p = h->plt.offset;
  xof_vma plt_index, got_offset;
  // In .plt, entry 0 is skipped and three GOT words are reserved: p = 32 gives index 1, GOT offset
  // 16 and the second relocation record. In .iplt the same p gives index 2 and GOT offset 8.
  if (plt == htab->splt) {
    plt_index = p / plt_size - 1;
    got_offset = (plt_index + 3) * 4;
  } else {
    plt_index = p / plt_size;
    got_offset = plt_index * 4;
  }
  const elf_size_info *es = get_elf_backend_data(output)->s;
  xof_vma rel_at = plt_index * es->sizeof_rel;
  // The three places are checked before the first byte is written to them.
  if (!room(plt, p, plt_size) || !room(gotplt, got_offset, 4) ||
      !room(relplt, rel_at, es->sizeof_rel))
    return false;

  xof_vma plt_addr = addr(plt);
  xof_vma slot = addr(gotplt) + got_offset;
  xof_byte *entry = plt->contents + p;
  // The absolute form works without %ebx but contains the slot's address. In shared output that
  // operand needs the RELATIVE record that elf_i386_relocate_absolute_plt_operands writes. The
  // other form holds the slot's distance from the start of .got.plt.
  if (!info->shared || elf_i386_absolute_plt_in_shared(htab, h)) {
    memcpy(entry, elf_i386_plt_entry, plt_size);
    put32(output, slot, entry + 2);
  } else {
    memcpy(entry, elf_i386_pic_plt_entry, plt_size);
    put32(output, got_offset, entry + 2);
  }
  // The push gives the byte offset of the entry's record in .rel.plt. The jump counts from the end
  // of the entry back to entry 0: at p = 32 the displacement is -48. Entries in .iplt have no
  // entry 0 to jump to, so both operands stay zero.
  if (plt == htab->splt) {
    put32(output, rel_at, entry + 7);
    put32(output, -(p + plt_size), entry + 12);
  }
  // Lazy binding starts at the entry's push.
  put32(output, plt_addr + p + 6, gotplt->contents + got_offset);

  if (htab->is_vxworks && !info->shared && plt == htab->splt) {
    // The kernel loader relocates the entry's operand and its slot itself.
    xof_vma s = (p - plt_size) / plt_size;
    // The first two records belong to entry 0, and each later entry has two: p = 32 gives s = 1,
    // whose pair starts at record 4. elf_i386_finish_dynamic_sections depends on this layout when
    // it sets the symbol indexes again.
    xof_vma at = (2 + 2 * s) * es->sizeof_rel;
    if (!put_rel(output, htab->srelplt2, at, plt_addr + p + 2,
                 r_info(static_cast<xof_vma>(output_index(htab->hgot)), R_386_32)) ||
        !put_rel(output, htab->srelplt2, at + es->sizeof_rel, slot,
                 r_info(static_cast<xof_vma>(output_index(htab->hplt)), R_386_32)))
      return false;
  }

  xof_vma rinfo;
  // This has to follow the store of the lazy-binding address above, which it replaces: an
  // IRELATIVE slot must hold the resolver's address when the dynamic linker reads it.
  if (elf_i386_irelative_plt_slot(info, h)) {
    // The resolver's address is the implicit addend of the IRELATIVE record.
    put32(output, x86_64_definition_address(h), gotplt->contents + got_offset);
    rinfo = r_info(0, R_386_IRELATIVE);
  } else {
    rinfo = r_info(static_cast<xof_vma>(h->dynindx), R_386_JUMP_SLOT);
  }
  if (!put_rel(output, relplt, rel_at, slot, rinfo))
    return false;

  if (ifunc_defined(h) && info->executable && info->shared && sym != nullptr) {
    // Libraries see the program's IFUNC at the address the program uses.
    sym->st_info = ELF_ST_INFO(ELF_ST_BIND(sym->st_info), STT_FUNC);
    sym->st_value = plt_addr + p;
    sym->st_shndx = _xof_elf_section_from_xof_section(output, plt->output_section);
  }
  // The function is defined elsewhere, so the symbol must be undefined for the dynamic linker even
  // though it has an entry here. If pointers to it are compared, the value stays, so that other
  // modules can take the same address for the function.
  if (!h->def_regular && sym != nullptr) {
    sym->st_shndx = SHN_UNDEF;
    if (!h->pointer_equality_needed)
      sym->st_value = 0;
  }
  return true;
}

// Completes the symbol's ordinary GOT slot and its record. *DONE tells
// elf_i386_finish_dynamic_symbol that the slot is settled here and that it should return without
// its remaining steps.
bool finish_got_entry(xof *output, xof_link_info *info, elf_i386_link_hash_table *htab,
                      elf_link_hash_entry *h, bool *done) {
  asection *sgot = htab->sgot;
  if (sgot == nullptr || htab->srelgot == nullptr)
    xof_abort();
  // Bit 0 of the offset is a flag meaning that the slot is already written, so it is masked off:
  // 0x11 stands for the slot at 0x10.
  xof_vma off = h->got.offset & ~static_cast<xof_vma>(1);
  xof_vma where = addr(sgot) + off;

  bool glob_dat = false;
  xof_vma rinfo = 0;
  if (ifunc_defined(h)) {
    if (info->shared && info->executable) {
      // Usually filled while relocating.
      *done = true;
      return (h->got.offset & 1) != 0 || elf_i386_fill_pie_ifunc_slot(output, htab, h);
    } else if (info->shared) {
      // Another module may define the symbol first, so in a library the slot is bound by name.
      glob_dat = true;
    } else {
      // In a non-shared program the slot holds the address of the PLT entry, which serves as the
      // function's address, and needs no record. A slot is expected here just where pointer
      // equality matters.
      if (!h->pointer_equality_needed)
        xof_abort();
      asection *plt = htab->splt != nullptr ? htab->splt : htab->iplt;
      if (plt == nullptr)
        xof_abort();
      *done = true;
      if (!room(sgot, off, 4))
        return false;
      put32(output, addr(plt) + h->plt.offset, sgot->contents + off);
      return true;
    }
  } else if (info->shared && _xof_elf_symbol_refs_local_p(h, info, false)) {
    // Relocating fills the slot, save where the definition was discarded:
    // its references are reported, or lie in sections that pretend.
    XOF_ASSERT((h->got.offset & 1) != 0 || elf_definition_discarded(h));
    // The slot already holds the link-time address, which is the record's implicit addend, so the
    // dynamic linker just adds the load address.
    rinfo = r_info(0, R_386_RELATIVE);
  } else {
    // The slot must not have been filled while relocating, since it is cleared below and left to
    // the dynamic linker.
    XOF_ASSERT((h->got.offset & 1) == 0);
    glob_dat = true;
  }
  if (glob_dat) {
    if (!room(sgot, off, 4))
      return false;
    put32(output, 0, sgot->contents + off);
    rinfo = r_info(static_cast<xof_vma>(h->dynindx), R_386_GLOB_DAT);
  }
  return append_rel(output, htab->srelgot, where, rinfo);
}

// Garbage collection sweeps sections; a script or a section group discards them.
bool in_output(const asection *sec) {
  return (sec->flags & SECT_DROP_FROM_OUTPUT) == 0 && !elf_discarded_section(sec);
}

// Carries the link's data through the hash table traversal, which passes one pointer to its
// callback and returns no result. FAILED brings the outcome back.
struct local_finish {
  xof_link_info *info;
  bool failed;
};

} // namespace

// Notes that code in SEC calls H without the GOT address in %ebx, so that H's entry can be made
// absolute later. The map is made at the first note, and the functions that read it take a null
// map as no such calls.
void elf_i386_note_call_without_got_register(elf_i386_link_hash_table *htab,
                                             const elf_link_hash_entry *h, const asection *sec) {
  if (htab->called_without_got_register == nullptr)
    htab->called_without_got_register =
        new std::unordered_map<const elf_link_hash_entry *, elf_i386_calls_without_got_register>;
  // A section's relocations are scanned together: it is noted once.
  std::vector<const asection *> &sections = (*htab->called_without_got_register)[h].sections;
  if (sections.empty() || sections.back() != sec)
    sections.push_back(sec);
}

// Gives DIR the calls noted for IND. An absolute mark on IND is not carried over, so this has to
// run before elf_i386_take_absolute_plt sets the marks.
void elf_i386_move_calls_without_got_register(elf_i386_link_hash_table *htab,
                                              const elf_link_hash_entry *dir,
                                              const elf_link_hash_entry *ind) {
  if (htab->called_without_got_register == nullptr)
    return;
  auto it = htab->called_without_got_register->find(ind);
  if (it == htab->called_without_got_register->end())
    return;
  // The list is copied because noting DIR inserts into the same map, which may rehash and
  // invalidate the iterator.
  std::vector<const asection *> sections = it->second.sections;
  for (const asection *sec : sections)
    elf_i386_note_call_without_got_register(htab, dir, sec);
}

// Tells whether the slot is filled by running the resolver through IRELATIVE instead of by a
// symbol lookup: there is no dynamic index, or the IFUNC is defined here and another module cannot
// replace it.
bool elf_i386_irelative_plt_slot(const xof_link_info *info, const elf_link_hash_entry *h) {
  return h->dynindx == -1 ||
         (ifunc_defined(h) && (info->executable || ELF_ST_VISIBILITY(h->other) != STV_DEFAULT));
}

// Decides whether H's entry in shared output is absolute, and marks it if so. Each mark later
// takes one RELATIVE record in irelifunc, so the marks must be settled before that section gets
// its size.
bool elf_i386_take_absolute_plt(elf_i386_link_hash_table *htab, const xof_link_info *info,
                                const elf_link_hash_entry *h) {
  if (!info->shared || !ifunc_defined(h) || !elf_i386_irelative_plt_slot(info, h))
    return false;
  if (info->executable && h->dynindx != -1 && !h->forced_local) {
    // A program exports its IFUNC at the entry, which libraries call with
    // their own GOT address in %ebx.
    if (htab->called_without_got_register == nullptr)
      htab->called_without_got_register =
          new std::unordered_map<const elf_link_hash_entry *, elf_i386_calls_without_got_register>;
    (*htab->called_without_got_register)[h].absolute = true;
    return true;
  }
  if (htab->called_without_got_register == nullptr)
    return false;
  auto it = htab->called_without_got_register->find(h);
  if (it == htab->called_without_got_register->end())
    return false;
  // Calls from sections that were dropped do not count: one caller left in the output is enough
  // for the mark, and an empty list gives none.
  const std::vector<const asection *> &sections = it->second.sections;
  if (std::none_of(sections.begin(), sections.end(), in_output))
    return false;
  it->second.absolute = true;
  return true;
}

bool elf_i386_absolute_plt_in_shared(const elf_i386_link_hash_table *htab,
                                     const elf_link_hash_entry *h) {
  if (htab->called_without_got_register == nullptr)
    return false;
  auto it = htab->called_without_got_register->find(h);
  return it != htab->called_without_got_register->end() && it->second.absolute;
}

// Writes the RELATIVE records for the marked entries. It is called for each input section, so a
// flag makes it run once; a second run would append the same records again.
bool elf_i386_relocate_absolute_plt_operands(xof *output, elf_i386_link_hash_table *htab) {
  if (htab->absolute_plt_operands_relocated || htab->called_without_got_register == nullptr)
    return true;
  htab->absolute_plt_operands_relocated = true;
  std::vector<xof_vma> entries;
  for (const auto &[h, calls] : *htab->called_without_got_register)
    if (calls.absolute)
      entries.push_back(h->plt.offset);
  // In PLT order, so that the output does not depend on the map's.
  std::sort(entries.begin(), entries.end());
  // The operand of the jump starts two bytes into the entry: p = 32 gives a record for byte 34 of
  // .plt. The slot's address, which finish_plt_entry stores there, is the implicit addend.
  for (xof_vma p : entries)
    if (htab->splt == nullptr ||
        !append_rel(output, htab->irelifunc, addr(htab->splt) + p + 2, r_info(0, R_386_RELATIVE)))
      return false;
  return true;
}

// Puts the PLT entry's address in the symbol's GOT slot with a RELATIVE record, so that a pointer
// loaded from the GOT equals one computed by the program's code.
bool elf_i386_fill_pie_ifunc_slot(xof *output, elf_i386_link_hash_table *htab,
                                  elf_link_hash_entry *h) {
  asection *plt = htab->splt != nullptr ? htab->splt : htab->iplt;
  if (plt == nullptr || htab->sgot == nullptr || htab->srelgot == nullptr)
    xof_abort();
  xof_vma off = h->got.offset & ~static_cast<xof_vma>(1);
  if (!room(htab->sgot, off, 4))
    return false;
  put32(output, addr(plt) + h->plt.offset, htab->sgot->contents + off);
  if (!append_rel(output, htab->srelgot, addr(htab->sgot) + off, r_info(0, R_386_RELATIVE)))
    return false;
  // The flag keeps finish_got_entry and later relocations from adding a second record, which would
  // add the load address twice.
  h->got.offset |= 1;
  return true;
}

// Does work for position-independent executables alone, and once per link.
bool elf_i386_fill_local_ifunc_slots(xof *output, xof_link_info *info,
                                     elf_i386_link_hash_table *htab) {
  if (htab->local_ifunc_slots_filled || !info->shared || !info->executable)
    return true;
  htab->local_ifunc_slots_filled = true;
  // A lambda without captures converts to a plain function pointer, so what it needs travels
  // through the void pointer.
  struct filling {
    xof *output;
    elf_i386_link_hash_table *htab;
  } f = {output, htab};
  return _xof_x86_fill_local_ifunc_slots(
      htab->loc_hash_table,
      [](elf_link_hash_entry *h, void *data) {
        auto *fill = static_cast<filling *>(data);
        return elf_i386_fill_pie_ifunc_slot(fill->output, fill->htab, h);
      },
      &f);
}

// Writes what the dynamic linker needs for one symbol: PLT entry, GOT slot, copy record. SYM is
// null for local IFUNC symbols, and then the steps that change an output symbol are skipped.
xof_boolean elf_i386_finish_dynamic_symbol(xof *output_xof, xof_link_info *info,
                                           elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return false;
  auto *eh = static_cast<elf_i386_link_hash_entry *>(h);

  if (h->plt.offset != ones && !finish_plt_entry(output_xof, info, htab, h, sym))
    return false;

  // TLS entries were written while relocating.
  if (h->got.offset != ones && !gd_any_p(eh->tls_type) && !ie_p(eh->tls_type)) {
    bool done = false;
    if (!finish_got_entry(output_xof, info, htab, h, &done))
      return false;
    if (done)
      return true;
  }

  if (h->needs_copy) {
    // A COPY record names the symbol whose data is fetched and the place reserved for it here, so
    // the symbol needs both a dynamic index and a definition.
    xof_link_hash_type kind = elf_link_kind(h);
    if (h->dynindx == -1 || (kind != xof_link_hash_defined && kind != xof_link_hash_defweak) ||
        htab->srelbss == nullptr)
      xof_abort();
    if (!append_rel(output_xof, htab->srelbss, x86_64_definition_address(h),
                    r_info(static_cast<xof_vma>(h->dynindx), R_386_COPY)))
      return false;
  }

  if (sym != nullptr &&
      (strcmp(elf_root(h)->root.string, "_DYNAMIC") == 0 || (h == htab->hgot && !htab->is_vxworks)))
    sym->st_shndx = SHN_ABS;
  return true;
}

// Returning 0 stops the traversal, and the failure is passed on through local_finish.
int elf_i386_finish_local_dynamic_symbol(void **slot, void *inf) {
  auto *lf = static_cast<local_finish *>(inf);
  auto *h = static_cast<elf_link_hash_entry *>(*slot);
  if (!elf_i386_finish_dynamic_symbol(lf->info->output_xof, lf->info, h, nullptr)) {
    lf->failed = true;
    return 0;
  }
  return 1;
}

// Runs the last steps: the values in .dynamic, PLT entry 0, the reserved words of .got.plt and
// then the entries of local IFUNC symbols.
xof_boolean elf_i386_finish_dynamic_sections(xof *output_xof, xof_link_info *info) {
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return false;
  asection *sdyn =
      htab->dynobj != nullptr ? xof_get_section_by_name(htab->dynobj, ".dynamic") : nullptr;

  if (htab->dynamic_sections_created) {
    if (sdyn == nullptr || htab->sgot == nullptr)
      xof_abort();
    const elf_size_info *es = get_elf_backend_data(output_xof)->s;
    if (sdyn->size != 0 && sdyn->contents == nullptr) {
      XOF_FAIL();
      xof_set_error(xof_error_no_contents);
      return false;
    }
    asection *srelplt = htab->srelplt;
    // DT_REL and DT_RELSZ can leave out .rel.plt's records only when the
    // other dynamic relocations of its output section lie on one side.
    if (srelplt != nullptr && srelplt->output_section != nullptr && srelplt->size != 0 &&
        elf_plt_relocs_place(srelplt, htab->irelplt) == plt_relocs_place::between)
      return elf_plt_relocs_surrounded(output_xof, srelplt);
    // An entry is read, changed and written back in place; bytes at the end that do not make a
    // whole entry are left as they are.
    for (xof_size_type at = 0; at + es->sizeof_dyn <= sdyn->size; at += es->sizeof_dyn) {
      Elf_Internal_Dyn dyn;
      es->swap_dyn_in(output_xof, sdyn->contents + at, &dyn);
      switch (dyn.d_tag) {
      case DT_PLTGOT:
        dyn.d_un.d_ptr = got_base(htab);
        break;
      case DT_JMPREL:
        if (srelplt == nullptr || srelplt->output_section == nullptr)
          xof_abort();
        dyn.d_un.d_ptr = addr(srelplt);
        break;
      case DT_PLTRELSZ:
        if (srelplt == nullptr)
          xof_abort();
        dyn.d_un.d_val = srelplt->size;
        break;
      // The records of .rel.plt are counted by DT_PLTRELSZ, so they are taken out here: 0x60 bytes
      // in all with 0x20 of them in .rel.plt leave 0x40.
      case DT_RELSZ:
        if (srelplt != nullptr)
          dyn.d_un.d_val -= srelplt->size;
        break;
      case DT_REL:
        // .rel.plt first among the relocation sections: DT_REL starts after it.
        if (srelplt != nullptr && srelplt->output_section != nullptr &&
            dyn.d_un.d_ptr == addr(srelplt))
          dyn.d_un.d_ptr =
              elf_relocs_start_past_plt(output_xof, SHT_REL, srelplt, addr(srelplt), srelplt->size);
        break;
      default:
        // This continue belongs to the loop, not the switch: an entry that is not changed is not
        // written back.
        if (!htab->is_vxworks || !elf_vxworks_finish_dynamic_entry(output_xof, &dyn))
          continue;
        break;
      }
      es->swap_dyn_out(output_xof, &dyn, sdyn->contents + at);
    }

    asection *splt = htab->splt;
    if (splt != nullptr && splt->size > 0) {
      if (!room(splt, 0, plt_size))
        return false;
      xof_vma gb = got_base(htab);
      // Entry 0 pushes the second word of .got.plt and jumps through the third. The shared form
      // reaches them through %ebx and is complete as copied; the other needs their addresses in
      // its operands at bytes 2 and 8.
      if (info->shared) {
        memcpy(splt->contents, elf_i386_pic_plt0_entry, sizeof elf_i386_pic_plt0_entry);
      } else {
        memcpy(splt->contents, elf_i386_plt0_entry, sizeof elf_i386_plt0_entry);
        put32(output_xof, gb + 4, splt->contents + 2);
        put32(output_xof, gb + 8, splt->contents + 8);
      }
      memset(splt->contents + 12, htab->plt0_pad_byte, 4);

      if (htab->is_vxworks && !info->shared && htab->srelplt2 != nullptr) {
        xof_vma plt = addr(splt);
        auto got_sym = static_cast<xof_vma>(output_index(htab->hgot));
        auto plt_sym = static_cast<xof_vma>(output_index(htab->hplt));
        xof_vma rs = es->sizeof_rel;
        if (!put_rel(output_xof, htab->srelplt2, 0, plt + 2, r_info(got_sym, R_386_32)) ||
            !put_rel(output_xof, htab->srelplt2, rs, plt + 8, r_info(got_sym, R_386_32)))
          return false;
        // Entry 0 is not counted: a .plt of 64 bytes has 3 further entries. finish_plt_entry wrote
        // their record pairs with the symbol indexes of that time; here the index is replaced and
        // the type in the low byte is kept.
        xof_vma count = splt->size / plt_size - 1;
        for (xof_vma i = 0; i < count; i++) {
          xof_vma at = (2 + 2 * i) * rs;
          if (!room(htab->srelplt2, at, 2 * rs))
            return false;
          for (int k = 0; k < 2; k++) {
            Elf_Internal_Rela rel;
            es->swap_reloc_in(output_xof, htab->srelplt2->contents + at + k * rs, &rel);
            rel.r_info = r_info(k == 0 ? got_sym : plt_sym, rel.r_info & 0xff);
            es->swap_reloc_out(output_xof, &rel, htab->srelplt2->contents + at + k * rs);
          }
        }
      }
      set_entsize(splt, 4);
    }
  }

  if (asection *sgotplt = htab->sgotplt; sgotplt != nullptr) {
    if (sgotplt->size > 0) {
      if (!room(sgotplt, 0, 12))
        return false;
      // The first word gives the address of .dynamic, or 0 if there is none. The next two are left
      // at zero for the dynamic linker to fill.
      put32(output_xof, sdyn != nullptr ? addr(sdyn) : 0, sgotplt->contents);
      put32(output_xof, 0, sgotplt->contents + 4);
      put32(output_xof, 0, sgotplt->contents + 8);
    }
    set_entsize(sgotplt, 4);
  }
  if (htab->sgot != nullptr && htab->sgot->size > 0)
    set_entsize(htab->sgot, 4);

  local_finish lf = {info, false};
  // Local IFUNC symbols are kept in their own table, so their entries are finished in this
  // separate pass.
  htab_traverse(htab->loc_hash_table, elf_i386_finish_local_dynamic_symbol, &lf);
  return !lf.failed;
}

// Sorts dynamic records into classes by the type in the low byte. Types without a case of their
// own, such as GLOB_DAT and IRELATIVE, are normal.
elf_reloc_type_class elf_i386_reloc_type_class(const Elf_Internal_Rela *rela) {
  switch (rela->r_info & 0xff) {
  case R_386_RELATIVE:
    return reloc_class_relative;
  case R_386_JUMP_SLOT:
    return reloc_class_plt;
  case R_386_COPY:
    return reloc_class_copy;
  default:
    return reloc_class_normal;
  }
}

xof_vma elf_i386_plt_sym_val(xof_vma i, const asection *plt, const arelent *) {
  return plt->vma + (i + 1) * plt_size;
}
