// The x86-64 back end's relocation of input sections in a final link: the
// value of each relocation, the GOT, PLT and IFUNC routing, the dynamic
// relocations the run-time loader applies, and the patching of the field.
// The thread-local relocations are handed to elf64-x86-64-tls-rewrite.cc.
#include <cstring>

#include "elf/x86-64.h"
#include "xof/elf64-x86-64-reloc.h"
#include "xof/elf64-x86-64.h"
#include "xof/elflink-final.h"
#include "xof/elfxx-target.h"
#include "xof/libxof.h"
#include "xof/reloc-whole-field.h"

namespace {

// Patches one input section at a time: elf64_x86_64_relocate_section checks its input, fills the
// local IFUNC slots once per link and hands the section to a relocator, whose loop resolves the
// symbol, picks a value by type and stores it with put_field. GOT offsets carry state between
// sections and into the PLT finishing: bit 0 set means the slot is already written. Dynamic
// relocations are appended to sections sized beforehand, with reloc_count as the write position.
// The helpers at the end supply addresses and bounds-checked writes to this code, the TLS rewrites
// and the finishing code.
constexpr xof_vma ones = ~static_cast<xof_vma>(0);

// Decides whether a dynamic relocation can be spared for a locally bound symbol: the distance
// between two places in one output does not change with the load address, an absolute address
// does.
bool pcrel_type(unsigned int r_type) {
  return r_type == R_X86_64_PC8 || r_type == R_X86_64_PC16 || r_type == R_X86_64_PC32 ||
         r_type == R_X86_64_PC64;
}

// Bound to its own definition inside the output (-Bsymbolic, or a dynamic
// list that does not name it).
bool symbolic_bind(const elf_link_hash_entry *h, const xof_link_info *info) {
  // A unique global is excluded first, so neither -Bsymbolic nor a dynamic list can bind it
  // locally.
  return !h->unique_global && (info->symbolic || (info->dynamic && !h->dynamic));
}

// The relocated value of a local symbol; for a section symbol of a merged
// section the addend is moved to the merged copy.
xof_vma rela_local_sym(xof *output, Elf_Internal_Sym *sym, asection **psec,
                       Elf_Internal_Rela *rel) {
  // May change both *PSEC and the addend of REL, so the caller must use its section pointer and
  // the record as they stand after the call.
  asection *sec = *psec;
  xof_vma relocation = x86_64_section_address(sec) + sym->st_value;
  if ((sec->flags & SECT_MERGEABLE) != 0 && ELF_ST_TYPE(sym->st_info) == STT_SECTION &&
      sec->sec_info_type == SECINFO_MERGED) {
    // The lookup takes the symbol value plus addend as one offset, because the addend selects
    // which merged item is meant.
    rel->r_addend = static_cast<xof_signed_vma>(_xof_merged_section_offset(
        output, psec, elf_sec_info(elf_section_data(sec)), sym->st_value + rel->r_addend));
    if (sec != *psec) {
      // The whole section went into another one; -r output still needs it.
      if ((sec->flags & SECT_DROP_FROM_OUTPUT) != 0)
        sec->kept_section = *psec;
      sec = *psec;
    }
    // The returned value still uses the old section address, so the addend absorbs the difference.
    // With the old section at 0x1000, the new one at 0x3000, st_value 0 and a merged offset of 8,
    // the addend becomes 8 - 0x1000 + 0x3000 = 0x2008, and 0x1000 + 0x2008 gives 0x3008.
    rel->r_addend -= static_cast<xof_signed_vma>(relocation);
    rel->r_addend += static_cast<xof_signed_vma>(x86_64_section_address(sec));
  }
  return relocation;
}

// Supplies the noun for the shared-object message; default visibility falls to the plain "symbol".
const char *visibility_kind(unsigned int other) {
  switch (ELF_ST_VISIBILITY(other)) {
  case STV_HIDDEN:
    return "hidden symbol";
  case STV_INTERNAL:
    return "internal symbol";
  case STV_PROTECTED:
    return "protected symbol";
  default:
    return "symbol";
  }
}

// A pc-relative field that is the operand of a call, a jump or a
// conditional jump; the opcode bytes must lie inside the section.
bool branch_p(const xof_byte *contents, xof_vma offset) {
  // 0xe8 is call and 0xe9 is jmp, each one byte before the 32-bit field. The offset test comes
  // first so that a field at the start of the section does not read before the contents.
  if (offset >= 1 && (contents[offset - 1] == 0xe8 || contents[offset - 1] == 0xe9))
    return true;
  // The two-byte conditional jumps are 0x0f followed by 0x80 to 0x8f; for je, 0x0f 0x84, the mask
  // leaves 0x80.
  return offset >= 2 && contents[offset - 2] == 0x0f && (contents[offset - 1] & 0xf0) == 0x80;
}

// The state of one section's relocation. It owns none of what it points to, and relocate() writes
// through several of the pointers: the contents, the records, the GOT offsets and the hash
// entries. The int methods return 0 for failure, so an error path can return a reporting method's
// result directly.
struct relocator {
  xof *output;
  xof_link_info *info;
  xof *input;
  asection *isec;
  xof_byte *contents;
  Elf_Internal_Sym *local_syms;
  asection **local_sections;
  elf64_x86_64_link_hash_table *htab;
  Elf_Internal_Shdr *symtab_hdr;
  elf_link_hash_entry **sym_hashes;
  // Indexed by local symbol number. An entry gets bit 0 set once its GOT word is written, and that
  // mark must outlive this object, since other sections of the same input may refer to the same
  // slot.
  xof_vma *local_got_offsets;
  xof_size_type size; // of the section's contents
  bool whole_words;   // whole-word fields are put without the generic routine

  // The name of the symbol of REL for messages; null when it cannot be read.
  const char *sym_name(const elf_link_hash_entry *h, const Elf_Internal_Sym *sym,
                       const asection *sec) const {
    // A local IFUNC arrives with both H and SYM set; its name is then read from the input's string
    // table, not from the hash entry.
    if (h != nullptr && sym == nullptr)
      return elf_root(h)->root.string;
    if (sym == nullptr)
      return "";
    const char *name = xof_elf_string_from_elf_section(input, symtab_hdr->sh_link, sym->st_name);
    if (name == nullptr)
      return nullptr;
    // Section symbols normally have an empty name, so the section's own name is shown instead.
    if (*name == '\0' && sec != nullptr)
      name = sec->name;
    return name;
  }

  const char *shown_name(const elf_link_hash_entry *h, const Elf_Internal_Sym *sym,
                         const asection *sec) const {
    // For messages that must go out even when the string table is damaged: an unreadable name is
    // shown as empty.
    const char *name = sym_name(h, sym, sec);
    return name != nullptr ? name : "";
  }

  int ifunc_not_handled(const reloc_howto_type *howto, const elf_link_hash_entry *h,
                        const Elf_Internal_Sym *sym, const asection *sec) const {
    _xof_error_handler("%B: relocation %s against STT_GNU_IFUNC symbol `%s' isn't handled by %s",
                       input, howto->name, shown_name(h, sym, sec),
                       "elf64_x86_64_relocate_section");
    xof_set_error(xof_error_bad_value);
    return 0;
  }

  // A type the table cannot apply: the file and the type are named, since
  // "final link failed: Bad value" alone leaves the user guessing.
  int unrecognized(unsigned int r_type) const {
    _xof_error_handler("%B: unrecognized relocation (0x%x) in section `%A'", input, isec, r_type);
    xof_set_error(xof_error_bad_value);
    return 0;
  }

  // A field too small for its value goes to the link's callback; false when
  // the section fails.
  bool report_overflow(const reloc_howto_type *howto, const Elf_Internal_Rela *rel,
                       elf_link_hash_entry *h, const Elf_Internal_Sym *sym,
                       const asection *sec) const {
    // The name is needed before the callback can run, so an unreadable one fails the section here.
    // Otherwise the callback's answer decides whether relocation goes on.
    const char *name = sym_name(h, sym, sec);
    if (name == nullptr) {
      // The string reader reported the damaged name; the failed link still needs its reason.
      xof_set_error(xof_error_bad_value);
      return false;
    }
    return info->callbacks->reloc_overflow(info, h, name, howto->name, 0, input, isec,
                                           rel->r_offset);
  }

  // A field that does not fit in the section: reported like any other
  // failed field, and nothing is written.
  int out_of_range(const Elf_Internal_Rela *rel, elf_link_hash_entry *h,
                   const Elf_Internal_Sym *sym, asection *sec) const {
    _xof_error_handler("%B(%A+0x%lx): reloc against `%s': error %d", input, isec,
                       static_cast<long>(rel->r_offset), shown_name(h, sym, sec),
                       static_cast<int>(xof_reloc_outofrange));
    xof_set_error(xof_error_bad_value);
    return 0;
  }

  bool field_fits(xof_vma offset, xof_size_type width) const {
    // Comparing the width with the room left avoids the wrap that offset + width could suffer for
    // a huge offset. With size 10, offset 8 and width 4, 4 <= 2 is false; a zero width at offset
    // 10 fits.
    return offset <= size && width <= size - offset;
  }

  // Puts RELOCATION plus the addend of REL into its field: a whole word straight, any
  // other field through the generic routine.
  xof_reloc_status_type put_field(const reloc_howto_type *howto, const Elf_Internal_Rela *rel,
                                  xof_vma relocation) const {
    if (!whole_words || !xof_whole_word_howto(howto) ||
        !field_fits(rel->r_offset, howto->size == RSIZE_8_BYTES ? 8 : 4))
      return _xof_final_link_relocate(howto, input, isec, contents, rel->r_offset, relocation,
                                      static_cast<xof_vma>(rel->r_addend));
    relocation += static_cast<xof_vma>(rel->r_addend);
    // A pc-relative field holds target plus addend minus its own address. For target 0x2000,
    // addend -4, section address 0x1000 and offset 0x10, the stored value is 0x2000 - 4 - 0x1000 -
    // 0x10 = 0xfec, and the next instruction at 0x1014 plus 0xfec reaches 0x2000.
    if (howto->pc_relative) {
      relocation -= x86_64_section_address(isec);
      if (howto->pcrel_offset)
        relocation -= rel->r_offset;
    }
    return xof_relocate_whole_field(howto, relocation, contents + rel->r_offset);
  }

  int relocate(Elf_Internal_Rela *relocs);
  bool dynamic_reloc(Elf_Internal_Rela *rel, unsigned int r_type, elf_link_hash_entry *h,
                     asection *sec, xof_vma relocation, bool *relocate_field);
};

// Returns 1 when the section may be used and 0 when the link must fail. Most errors stop at once;
// an unresolvable reference only sets `failed`, so that later ones are reported as well. The
// records are edited in place for merged and discarded sections.
int relocator::relocate(Elf_Internal_Rela *relocs) {
  Elf_Internal_Rela *relend = relocs + isec->reloc_count;
  bool failed = false;
  // A zero entry size would divide by zero; it yields a count of 0 instead, which makes a
  // reference to a global symbol fail as a bad index.
  xof_size_type symcount =
      symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;

  for (Elf_Internal_Rela *rel = relocs; rel < relend; rel++) {
    auto r_type = static_cast<unsigned int>(ELF64_R_TYPE(rel->r_info));
    if (r_type == R_X86_64_GNU_VTINHERIT || r_type == R_X86_64_GNU_VTENTRY)
      continue;
    // Types 41 and 42 of newer assemblers land here.
    if (r_type >= x86_64_elf_howto_count - 2)
      return unrecognized(r_type);
    // The type number is the row index, which holds because the check above stops short of the
    // table's last two rows.
    const reloc_howto_type *howto = &x86_64_elf_howto_table[r_type];
    auto r_symndx = static_cast<unsigned long>(ELF64_R_SYM(rel->r_info));
    // A NONE relocation has no field (its row's byte is nominal), so it may
    // stand at the end of its section, or in an empty one.
    bool no_field = r_type == R_X86_64_NONE;
    // Computed here but acted on later, because the answer matters differently: a discarded
    // section needs the field to clear it, while -r output leaves fields alone and skips the
    // check.
    bool in_range = no_field || field_fits(rel->r_offset, xof_get_reloc_size(howto));

    elf_link_hash_entry *h = nullptr;
    Elf_Internal_Sym *sym = nullptr;
    asection *sec = nullptr;
    xof_vma relocation = 0;
    bool unresolved_reloc = false;

    // In an ELF symbol table sh_info is the index of the first non-local symbol, so lower indexes
    // are local and the rest map into sym_hashes.
    if (r_symndx < symtab_hdr->sh_info) {
      sym = local_syms + r_symndx;
      sec = local_sections[r_symndx];
      // A local symbol without a section contributes its plain value. The call may also redirect
      // `sec` and rewrite the addend.
      relocation = sec != nullptr ? rela_local_sym(output, sym, &sec, rel) : sym->st_value;
      // The scan gave a local IFUNC no entry for a relocation that writes nothing.
      if (!info->relocatable && ELF_ST_TYPE(sym->st_info) == STT_GNU_IFUNC && !no_field) {
        // From here on a local IFUNC is handled through a hash entry like a global one. The entry
        // must already exist: the last argument asks for a lookup without creation, and a miss
        // aborts.
        h = elf64_x86_64_get_local_sym_hash(htab, input, rel, false);
        if (h == nullptr)
          xof_abort();
        // The entry's definition is set from this symbol, because x86_64_definition_address reads
        // it later as the resolver's address.
        elf_root(h)->u.def.value = sym->st_value;
        elf_root(h)->u.def.section = sec;
      }
    } else {
      if (sym_hashes == nullptr || r_symndx >= symcount) {
        _xof_error_handler("%B: bad symbol index: %d", input, static_cast<int>(r_symndx));
        xof_set_error(xof_error_bad_value);
        return 0;
      }
      // The hash array starts at the first non-local symbol: with sh_info 5, symbol 7 is entry 2.
      h = sym_hashes[r_symndx - symtab_hdr->sh_info];
      if (h == nullptr) {
        xof_set_error(xof_error_bad_value);
        return 0;
      }
      // The flags, offsets and definition used below must be those of the final symbol, not of an
      // entry that merely refers to it.
      h = elf_follow_links(h);
      // Kinds that match neither a definition nor a report below keep the value 0. That covers
      // undefined weak symbols and, under RM_IGNORE, undefined ones of default visibility.
      xof_link_hash_type kind = elf_link_kind(h);
      if (kind == xof_link_hash_defined || kind == xof_link_hash_defweak) {
        // A definition whose section has no output section has no address in this link. It is only
        // marked unresolved, since a GOT slot, a PLT entry or a dynamic relocation may still
        // satisfy the reference.
        sec = elf_root(h)->u.def.section;
        if (sec == nullptr || sec->output_section == nullptr)
          unresolved_reloc = true; // defined by a shared library
        else
          relocation = elf_root(h)->u.def.value + x86_64_section_address(sec);
      } else if (kind == xof_link_hash_undefweak) {
      } else if (info->unresolved_syms_in_objects == RM_IGNORE &&
                 ELF_ST_VISIBILITY(h->other) == STV_DEFAULT) {
      } else if (!info->relocatable) {
        // A symbol of non-default visibility cannot be supplied by another module, so leaving it
        // undefined counts as an error whatever the option says.
        bool error = info->unresolved_syms_in_objects == RM_GENERATE_ERROR ||
                     ELF_ST_VISIBILITY(h->other) != STV_DEFAULT;
        if (!info->callbacks->undefined_symbol(info, elf_root(h)->root.string, input, isec,
                                               rel->r_offset, error))
          return 0;
      }
    }

    if (sec != nullptr && elf_discarded_section(sec)) {
      // The field is cleared in place, so it must lie in the section.
      if (!in_range)
        return out_of_range(rel, h, sym, sec);
      if (!no_field)
        _xof_clear_discarded_field(howto, input, isec, contents + rel->r_offset);
      // Zero means symbol 0 and type R_X86_64_NONE, so a record kept in -r output no longer refers
      // to the discarded section. This is why the step precedes the test for relocatable output.
      rel->r_info = 0;
      rel->r_addend = 0;
      continue;
    }
    if (info->relocatable)
      continue;
    if (!in_range)
      return out_of_range(rel, h, sym, sec);
    // An empty row (the symbol-size types of newer assemblers) writes
    // nothing, and the field would keep a wrong value.
    if (howto->name == nullptr)
      return unrecognized(r_type);
    if (no_field)
      continue;

    // Indirect functions go through their PLT entry.
    if (h != nullptr && h->type == STT_GNU_IFUNC && h->def_regular) {
      // A section that is not loaded (debugging information) has no use for a PLT entry.
      if ((isec->flags & SECT_ALLOCATE) == 0)
        return ifunc_not_handled(howto, h, sym, sec);
      // The entry must have been allocated before relocation starts; this code only uses its
      // offset.
      if (h->plt.offset == ones)
        xof_abort();
      // The regular PLT is preferred, with the IFUNC-only one used when it does not exist.
      // finish_plt_entry makes the same choice, and the two must agree or references would point
      // at the wrong table.
      asection *plt = htab->splt != nullptr ? htab->splt : htab->iplt;
      if (plt == nullptr)
        xof_abort();
      // The cases below therefore start from the PLT entry's address, not the resolver's.
      relocation = x86_64_section_address(plt) + h->plt.offset;

      switch (r_type) {
      case R_X86_64_32S:
      case R_X86_64_32:
        // A 32-bit field cannot hold the run-time address of a shared object's
        // IFUNC or of its PLT entry, and no dynamic relocation gives it one.
        if (info->shared) {
          _xof_error_handler("%B: relocation %s against `%s' can not be used when making a "
                             "shared object; recompile with -fPIC",
                             input, howto->name, shown_name(h, sym, sec));
          xof_set_error(xof_error_bad_value);
          return 0;
        }
        break;
      case R_X86_64_64:
        if (rel->r_addend != 0) {
          _xof_error_handler("%B: relocation %s against STT_GNU_IFUNC symbol `%s' has non-zero "
                             "addend: %d",
                             input, howto->name, shown_name(h, sym, sec),
                             static_cast<int>(rel->r_addend));
          xof_set_error(xof_error_bad_value);
          return 0;
        }
        if (info->shared && h->non_got_ref) {
          Elf_Internal_Rela outrel = {};
          // The offset can be one of two markers for a place that is gone. An IFUNC address there
          // is not expected, so both abort, whereas dynamic_reloc handles them.
          xof_vma off = _xof_elf_section_offset(output, info, isec, rel->r_offset);
          if (off == SECOFF_REMOVED || off == SECOFF_RELOC_DROPPED)
            xof_abort();
          outrel.r_offset = off + x86_64_section_address(isec);
          if (info->executable) {
            // A program's code takes the address of its own IFUNC as that of
            // the PLT entry, and its data must hold the same address.
            outrel.r_info = ELF64_R_INFO(0, R_X86_64_RELATIVE);
            outrel.r_addend = static_cast<xof_signed_vma>(relocation);
          } else if (h->dynindx == -1 || h->forced_local) {
            // The loader calls the function at the addend and stores what it returns, so the
            // addend is the resolver itself and not the PLT entry.
            outrel.r_info = ELF64_R_INFO(0, R_X86_64_IRELATIVE);
            outrel.r_addend = static_cast<xof_signed_vma>(x86_64_definition_address(h));
          } else {
            outrel.r_info = ELF64_R_INFO(static_cast<xof_vma>(h->dynindx), R_X86_64_64);
            outrel.r_addend = 0;
          }
          if (!elf64_x86_64_append_rela(output, htab->irelifunc, &outrel))
            return 0;
          // The field is left as it was: the record carries its own addend, and the loader writes
          // the whole word.
          continue;
        }
        break;
      case R_X86_64_PC32:
      case R_X86_64_PC64:
      case R_X86_64_PLT32:
        break;
      case R_X86_64_GOTPCREL:
      case R_X86_64_GOTPCREL64: {
        if (htab->sgot == nullptr)
          xof_abort();
        asection *base_got = htab->sgot;
        xof_vma off = h->got.offset;
        if (off == ones) {
          // No GOT entry of its own: the PLT entry's slot serves.
          if (htab->splt != nullptr) {
            // Skips the reserved first PLT entry and three reserved words of .got.plt. With
            // 16-byte entries, PLT offset 16 gives (1 + 2) * 8 = 24, the same slot
            // finish_plt_entry computes.
            off = (h->plt.offset / PLT_ENTRY_SIZE + 2) * 8;
            base_got = htab->sgotplt;
          } else {
            // The IFUNC-only tables have no reserved entry or words, so PLT offset 16 maps to slot
            // 8.
            off = h->plt.offset / PLT_ENTRY_SIZE * 8;
            base_got = htab->igotplt;
          }
          if (base_got == nullptr)
            xof_abort();
          if (h->dynindx == -1 || h->forced_local || info->symbolic) {
            if (!x86_64_put_word(output, base_got, off, relocation))
              return 0;
          }
        } else if (info->executable && info->shared && (off & 1) == 0) {
          // Filled here, before the dynamic relocations are sorted: a local
          // IFUNC's entry is finished only after that.
          Elf_Internal_Rela outrel = {};
          outrel.r_offset = x86_64_section_address(base_got) + off;
          outrel.r_info = ELF64_R_INFO(0, R_X86_64_RELATIVE);
          outrel.r_addend = static_cast<xof_signed_vma>(relocation);
          if (!x86_64_put_word(output, base_got, off, relocation) ||
              !elf64_x86_64_append_rela(output, htab->srelgot, &outrel))
            return 0;
          // Marks the slot as filled, so that neither a later reference nor finish_got_entry
          // writes it again and adds a second RELATIVE record.
          h->got.offset |= 1;
        }
        // The copy in `off` may carry the mark from an earlier reference, so bit 0 is cleared
        // before it is used as an address.
        relocation = x86_64_section_address(base_got) + (off & ~static_cast<xof_vma>(1));
        break;
      }
      default:
        return ifunc_not_handled(howto, h, sym, sec);
      }
    } else {
      // Stays true unless dynamic_reloc decides that the field is the loader's to fill.
      bool relocate_field = true;
      switch (r_type) {
      case R_X86_64_GOT32:
      case R_X86_64_GOTPCREL:
      case R_X86_64_GOT64:
      case R_X86_64_GOTPCREL64:
      case R_X86_64_GOTPLT64: {
        asection *base_got = htab->sgot;
        if (base_got == nullptr)
          xof_abort();
        xof_vma off;
        if (h != nullptr) {
          // A copy, since the slot may move to .got.plt below while the mark is kept in the entry
          // itself.
          off = h->got.offset;
          if (h->needs_plt && h->plt.offset != ones && off == ones) {
            off = (h->plt.offset / PLT_ENTRY_SIZE + 2) * 8;
            base_got = htab->sgotplt;
            if (base_got == nullptr)
              xof_abort();
          }
          // Setting bit 0 before comparing also catches an offset of all ones with that bit clear,
          // so an unallocated entry is not mistaken for a marked slot.
          if ((off | 1) == ones)
            xof_abort();
          bool dyn = htab->dynamic_sections_created;
          // True when elf64_x86_64_finish_dynamic_symbol is expected to deal with this symbol's
          // slot after relocation.
          bool finished_later =
              dyn && (info->shared || !h->forced_local) && (h->dynindx != -1 || h->forced_local);
          // A locally bound symbol in shared output is handled in both places: the word is written
          // here, and finish_got_entry adds its RELATIVE record and asserts that bit 0 is set.
          if (!finished_later || (info->shared && _xof_elf_symbol_refs_local_p(h, info, false)) ||
              (ELF_ST_VISIBILITY(h->other) != STV_DEFAULT &&
               elf_link_kind(h) == xof_link_hash_undefweak)) {
            // Written here: nothing else will (bit 0 marks it done).
            if ((off & 1) != 0) {
              off &= ~static_cast<xof_vma>(1);
            } else {
              if (!x86_64_put_word(output, base_got, off, relocation))
                return 0;
              // For a slot at 0x18 the first reference writes the word and leaves 0x19; the next
              // one sees the mark, masks it back to 0x18 and writes nothing.
              h->got.offset |= 1;
            }
          } else {
            // The field needs only the slot's address, which is known now; the symbol's own
            // address is left to the loader, so a shared library definition is no problem here.
            unresolved_reloc = false;
          }
        } else {
          if (local_got_offsets == nullptr)
            xof_abort();
          off = local_got_offsets[r_symndx];
          if ((off | 1) == ones)
            xof_abort();
          if ((off & 1) != 0) {
            off &= ~static_cast<xof_vma>(1);
          } else {
            if (!x86_64_put_word(output, base_got, off, relocation))
              return 0;
            // Local symbols get no later finishing pass over their ordinary GOT entries, so the
            // RELATIVE record is made together with the word. The mark below keeps it to one
            // record per slot.
            if (info->shared) {
              if (htab->srelgot == nullptr)
                xof_abort();
              Elf_Internal_Rela outrel = {};
              outrel.r_offset = x86_64_section_address(base_got) + off;
              outrel.r_info = ELF64_R_INFO(0, R_X86_64_RELATIVE);
              outrel.r_addend = static_cast<xof_signed_vma>(relocation);
              if (!elf64_x86_64_append_rela(output, htab->srelgot, &outrel))
                return 0;
            }
            local_got_offsets[r_symndx] |= 1;
          }
        }
        // The value is now the slot's address, no longer the symbol's.
        relocation = x86_64_section_address(base_got) + off;
        // The other three types want the distance from .got.plt, which is negative when .got lies
        // below it: a slot at 0x3018 with a base of 0x4000 gives -0xfe8. The GOTPCREL types keep
        // the address, and put_field subtracts the field's place.
        if (r_type != R_X86_64_GOTPCREL && r_type != R_X86_64_GOTPCREL64)
          relocation -= x86_64_got_base(htab);
        break;
      }

      case R_X86_64_GOTOFF64:
        if (info->shared && h != nullptr && h->def_regular && h->type == STT_FUNC &&
            ELF_ST_VISIBILITY(h->other) == STV_PROTECTED) {
          _xof_error_handler("%B: relocation R_X86_64_GOTOFF64 against protected function `%s' "
                             "can not be used when making a shared object",
                             input, elf_root(h)->root.string);
          xof_set_error(xof_error_bad_value);
          return 0;
        }
        // The base is the start of .got.plt, the address the GOTPC types load, so code can add the
        // two to get back the symbol's address.
        relocation -= x86_64_got_base(htab);
        break;

      case R_X86_64_GOTPC32:
      case R_X86_64_GOTPC64:
        // The symbol named by the record plays no part in the value, so its being unresolved does
        // not matter.
        relocation = x86_64_got_base(htab);
        unresolved_reloc = false;
        break;

      case R_X86_64_PLTOFF64:
        // Without a PLT entry the symbol's own address is used, and an unresolved one stays
        // unresolved.
        if (h != nullptr && h->plt.offset != ones && htab->splt != nullptr) {
          relocation = x86_64_section_address(htab->splt) + h->plt.offset;
          unresolved_reloc = false;
        }
        relocation -= x86_64_got_base(htab);
        break;

      case R_X86_64_PLT32:
        // A symbol without a PLT entry is reached directly, which makes this behave like a plain
        // PC32.
        if (h != nullptr && h->plt.offset != ones && htab->splt != nullptr) {
          relocation = x86_64_section_address(htab->splt) + h->plt.offset;
          unresolved_reloc = false;
        }
        break;

      case R_X86_64_PC8:
      case R_X86_64_PC16:
      case R_X86_64_PC32:
        // Read-only loaded sections of a shared object should not need patching at load time, so
        // the references that would require it are rejected here, before a dynamic relocation is
        // made.
        if (info->shared && (isec->flags & SECT_ALLOCATE) != 0 &&
            (isec->flags & SECT_NOT_WRITABLE) != 0 && h != nullptr) {
          // Branches are told apart from data references by opcode, because a function may be
          // called in cases where taking its address is refused.
          bool branch = r_type == R_X86_64_PC32 && branch_p(contents, rel->r_offset);
          bool local = _xof_elf_symbol_refs_local_p(h, info, false);
          // Two cases fail: a locally bound symbol with no regular definition used by something
          // other than a branch, and a symbol not bound locally, unless it is a branch to one of
          // non-default visibility.
          if ((local && !h->def_regular && !branch) ||
              (!local && (!branch || ELF_ST_VISIBILITY(h->other) == STV_DEFAULT))) {
            // Recompiling is suggested only for default visibility.
            bool fpic = ELF_ST_VISIBILITY(h->other) == STV_DEFAULT;
            const char *fmt = h->def_regular
                                  ? "%B: relocation %s against %s `%s' can not be used when "
                                    "making a shared object%s"
                                  : "%B: relocation %s against undefined %s `%s' can not be "
                                    "used when making a shared object%s";
            _xof_error_handler(fmt, input, howto->name, visibility_kind(h->other),
                               elf_root(h)->root.string, fpic ? "; recompile with -fPIC" : "");
            xof_set_error(xof_error_bad_value);
            return 0;
          }
        }
        // The pc-relative types that pass may still need a dynamic relocation, so they join the
        // absolute ones.
        [[fallthrough]];
      case R_X86_64_8:
      case R_X86_64_16:
      case R_X86_64_32:
      case R_X86_64_32S:
      case R_X86_64_PC64:
      case R_X86_64_64: {
        // The loader does not map such a section, so its fields take their link-time values and
        // get no dynamic relocation.
        if ((isec->flags & SECT_ALLOCATE) == 0)
          break;
        // Shared output needs one for an absolute field, even against a local symbol, and for a
        // pc-relative field whose target may lie in another module. An undefined weak symbol of
        // non-default visibility is left out, as its value is fixed at 0.
        bool shared_needs = info->shared &&
                            (h == nullptr || ELF_ST_VISIBILITY(h->other) == STV_DEFAULT ||
                             elf_link_kind(h) != xof_link_hash_undefweak) &&
                            (!pcrel_type(r_type) || !_xof_elf_symbol_refs_local_p(h, info, true));
        // A fixed-address program needs one only for a dynamic symbol it does not define itself,
        // and not when non_got_ref is set.
        bool exec_needs =
            !info->shared && h != nullptr && h->dynindx != -1 && !h->non_got_ref &&
            ((h->def_dynamic && !h->def_regular) || elf_link_kind(h) == xof_link_hash_undefweak ||
             elf_link_kind(h) == xof_link_hash_undefined);
        if (!shared_needs && !exec_needs)
          break;
        if (r_type == R_X86_64_32S && shared_needs) {
          // No dynamic relocation can carry a sign-extended 32-bit field.
          _xof_error_handler("%B: relocation %s against `%s' can not be used when making a "
                             "shared object; recompile with -fPIC",
                             input, howto->name, shown_name(h, sym, sec));
          xof_set_error(xof_error_bad_value);
          return 0;
        }
        if (!dynamic_reloc(rel, r_type, h, sec, relocation, &relocate_field))
          return 0;
        break;
      }

      case R_X86_64_TLSGD:
      case R_X86_64_GOTPC32_TLSDESC:
      case R_X86_64_TLSDESC_CALL:
      case R_X86_64_GOTTPOFF:
      case R_X86_64_TLSLD:
      case R_X86_64_DTPOFF32:
      case R_X86_64_DTPOFF64:
      case R_X86_64_TPOFF32:
      case R_X86_64_TPOFF64: {
        // The request holds copies of `relocation` and `unresolved_reloc`. What the rewrite does
        // to them reaches this loop only through the two assignments after the result is checked.
        x86_64_tls_request req = {
            .output = output,
            .info = info,
            .input = input,
            .isec = isec,
            .contents = contents,
            .size = size,
            .symtab_hdr = symtab_hdr,
            .sym_hashes = sym_hashes,
            .rel = rel,
            .relend = relend,
            .h = h,
            .r_symndx = r_symndx,
            .relocation = relocation,
            .unresolved_reloc = unresolved_reloc,
        };
        // The results that ask for nothing more continue the loop; only `apply` falls out of this
        // chain to the normal patching below.
        x86_64_tls_result res = elf64_x86_64_relocate_tls(req);
        if (res == x86_64_tls_result::failed)
          return 0;
        if (res == x86_64_tls_result::out_of_range)
          return out_of_range(rel, h, sym, sec);
        if (res == x86_64_tls_result::overflow) {
          if (!report_overflow(howto, rel, h, sym, sec))
            return 0;
          // The call of a general-dynamic sequence belongs to it.
          if (r_type == R_X86_64_TLSGD && rel + 1 < relend)
            rel++;
          continue;
        }
        if (res == x86_64_tls_result::done)
          continue;
        // The rewritten sequence has swallowed the call. With this record at index 4, the extra
        // step and the loop's own step move on to index 6, so the call's relocation does not
        // overwrite the new instructions.
        if (res == x86_64_tls_result::done_skip_next) {
          if (rel + 1 < relend)
            rel++;
          continue;
        }
        relocation = req.relocation;
        unresolved_reloc = req.unresolved_reloc;
        break;
      }

      default:
        break;
      }
      // Leaving here also skips the unresolved check, so a symbol defined by a shared library is
      // not reported when a dynamic relocation takes care of it.
      if (!relocate_field)
        continue;
    }

    // References from debugging sections to symbols that a shared library defines are let through
    // and keep the value 0 plus addend.
    if (unresolved_reloc &&
        !((isec->flags & SECT_DEBUG_INFO) != 0 && h != nullptr && h->def_dynamic)) {
      // The field would keep a wrong value: the link fails once the
      // section's other relocations were reported too.
      _xof_error_handler("%B(%A+0x%lx): unresolvable %s relocation against symbol `%s'", input,
                         isec, static_cast<long>(rel->r_offset), howto->name,
                         h != nullptr ? elf_root(h)->root.string : "");
      xof_set_error(xof_error_bad_value);
      failed = true;
    }

    xof_reloc_status_type r = put_field(howto, rel, relocation);
    if (r == xof_reloc_ok)
      continue;
    // When the callback accepts the overflow, the loop goes on to the next record.
    if (r == xof_reloc_overflow) {
      if (!report_overflow(howto, rel, h, sym, sec))
        return 0;
      continue;
    }
    const char *name = sym_name(h, sym, sec);
    if (name == nullptr) {
      // The string reader reported the damaged name; the failed link still needs its reason.
      xof_set_error(xof_error_bad_value);
      return 0;
    }
    _xof_error_handler("%B(%A+0x%lx): reloc against `%s': error %d", input, isec,
                       static_cast<long>(rel->r_offset), name, static_cast<int>(r));
    xof_set_error(xof_error_bad_value);
    return 0;
  }
  return failed ? 0 : 1;
}

// Makes the dynamic relocation of an absolute or pc-relative field; clears
// *RELOCATE_FIELD when the run-time loader alone fills the field.
bool relocator::dynamic_reloc(Elf_Internal_Rela *rel, unsigned int r_type, elf_link_hash_entry *h,
                              asection *sec, xof_vma relocation, bool *relocate_field) {
  // Starts as all zeros, which is an R_X86_64_NONE record. That is what gets appended when the
  // field's place was removed, so the count of records stays in step with the fields seen here.
  Elf_Internal_Rela outrel = {};
  bool skip = false;
  bool relocate = false;
  // Input offsets can shift when a section's contents are edited during the link, so the record
  // must use the mapped offset.
  xof_vma off = _xof_elf_section_offset(output, info, isec, rel->r_offset);
  if (off == SECOFF_REMOVED) {
    skip = true;
  } else if (off == SECOFF_RELOC_DROPPED) {
    skip = true;
    // Only the record is dropped in this case; the field still exists and takes its link-time
    // value.
    relocate = true;
  }
  if (!skip) {
    outrel.r_offset = off + x86_64_section_address(isec);
    // The symbol is kept in the record when the loader must look it up. An absolute reference to a
    // regular definition bound by -Bsymbolic or a dynamic list goes on to the forms below instead.
    if (h != nullptr && h->dynindx != -1 &&
        (pcrel_type(r_type) || !info->shared || symbolic_bind(h, info) == false ||
         !h->def_regular)) {
      outrel.r_info = ELF64_R_INFO(static_cast<xof_vma>(h->dynindx), r_type);
      outrel.r_addend = rel->r_addend;
    } else if (r_type == R_X86_64_64) {
      // The loader adds the load base to the addend, so that holds the full link-time address:
      // 0x2000 with addend 8 gives 0x2008. The field itself is patched with the same value.
      relocate = true;
      outrel.r_info = ELF64_R_INFO(0, R_X86_64_RELATIVE);
      outrel.r_addend = static_cast<xof_signed_vma>(relocation) + rel->r_addend;
    } else {
      long sindx;
      if (sec != nullptr && xof_is_abs_section(sec)) {
        // An absolute value does not move with any section, so the record names no symbol.
        sindx = 0;
      } else if (sec == nullptr || sec->owner == nullptr) {
        // Without an owned section there is no section symbol to relocate against, and the whole
        // section fails.
        xof_set_error(xof_error_bad_value);
        return false;
      } else {
        asection *osec = sec->output_section;
        sindx = osec != nullptr && elf_section_data(osec) != nullptr
                    ? elf_section_data(osec)->dynindx
                    : 0;
        // An output section without a dynamic symbol of its own borrows that of the text index
        // section.
        if (sindx == 0) {
          asection *oi = htab->text_index_section;
          sindx = oi != nullptr ? elf_section_data(oi)->dynindx : 0;
        }
        XOF_ASSERT(sindx != 0);
      }
      outrel.r_info = ELF64_R_INFO(static_cast<xof_vma>(sindx), r_type);
      outrel.r_addend = static_cast<xof_signed_vma>(relocation) + rel->r_addend;
    }
  }
  // The record goes to the relocation section tied to this input section, and is appended even
  // when `skip` is set.
  if (!elf64_x86_64_append_rela(output, elf_section_data(isec)->sreloc, &outrel))
    return false;
  *relocate_field = relocate;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers shared with the TLS rewrites and the PLT finishing.

xof_vma x86_64_section_address(const asection *sec) {
  // A section not placed in the output counts as starting at 0, so only its output offset remains.
  const asection *os = sec->output_section;
  return (os != nullptr ? os->vma : 0) + sec->output_offset;
}

xof_vma x86_64_definition_address(const elf_link_hash_entry *h) {
  // Reads the definition without checking the symbol's kind, so callers must know that it is
  // defined. An absent section leaves the bare value.
  const xof_link_hash_entry *root = elf_root(h);
  return root->u.def.value +
         (root->u.def.section != nullptr ? x86_64_section_address(root->u.def.section) : 0);
}

xof_vma x86_64_got_base(const elf64_x86_64_link_hash_table *htab) {
  // Asking for the base without a .got.plt is an internal error, so callers need no failure path.
  if (htab->sgotplt == nullptr)
    xof_abort();
  return x86_64_section_address(htab->sgotplt);
}

bool x86_64_put_word(xof *output, asection *s, xof_vma offset, xof_vma value) {
  // The offset is compared first, so the subtraction cannot wrap. In a 16-byte section offset 8
  // fits exactly, while offset 12 leaves 4 bytes and fails.
  if (s == nullptr || s->contents == nullptr || offset > s->size || s->size - offset < 8) {
    XOF_FAIL();
    xof_set_error(xof_error_bad_value);
    return false;
  }
  output->xvec->xof_putx64(value, s->contents + offset);
  return true;
}

xof_boolean elf64_x86_64_append_rela(xof *output_xof, asection *s, const Elf_Internal_Rela *rel) {
  // reloc_count is the number of records already written, so it must start at 0 for each output
  // relocation section. With 24-byte records the third one lands at offset 48. Running out of room
  // means that fewer were reserved than are now needed, and nothing is written then.
  const elf_size_info *es = get_elf_backend_data(output_xof)->s;
  xof_size_type at =
      static_cast<xof_size_type>(s != nullptr ? s->reloc_count : 0) * es->sizeof_rela;
  if (s == nullptr || s->contents == nullptr || at > s->size || s->size - at < es->sizeof_rela) {
    XOF_FAIL();
    xof_set_error(xof_error_bad_value);
    return false;
  }
  es->swap_reloca_out(output_xof, rel, s->contents + at);
  s->reloc_count++;
  return true;
}

xof_vma elf64_x86_64_dtpoff_base(xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  // Offsets within a module's TLS block are measured from the start of the TLS section, or from 0
  // when there is none.
  return htab->tls_sec != nullptr ? htab->tls_sec->vma : 0;
}

xof_vma elf64_x86_64_tpoff(xof_link_info *info, xof_vma address) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->tls_sec == nullptr)
    return 0;
  // On x86-64 the thread pointer sits at the end of the program's TLS block, so offsets into it
  // are negative. With the section at 0x5000 and size 0x40, address 0x5010 gives -0x30.
  return address - htab->tls_size - htab->tls_sec->vma;
}

// Returns 0 on failure, with the error set by the step that failed, except when the hash table is
// not an x86-64 one, where nothing is set here.
int elf64_x86_64_relocate_section(xof *output_xof, xof_link_info *info, xof *input_xof,
                                  asection *input_section, xof_byte *contents,
                                  Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                  asection **local_sections) {
  XOF_ASSERT(input_xof->xvec->flavour == xof_target_elf_flavour &&
             elf_tdata(input_xof)->object_id == X86_64_ELF_DATA);
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return 0;
  // A section with no contents is accepted as long as it has no relocations, since the loop then
  // does not run.
  if (contents == nullptr && input_section->reloc_count != 0) {
    XOF_FAIL();
    xof_set_error(xof_error_no_contents);
    return 0;
  }

  // If the symbol belongs to the TLS section, its address becomes section start plus TLS size, for
  // which elf64_x86_64_tpoff gives 0, the thread pointer itself.
  if (info->executable && htab->tls_module_base != nullptr)
    elf_root(htab->tls_module_base)->u.def.value = htab->tls_size;
  // Called for each section but effective once, guarded by a flag in the hash table. It has to
  // come before the loop, whose own IFUNC case tests the marks it leaves.
  if (!elf64_x86_64_fill_local_ifunc_slots(output_xof, info, htab))
    return 0;

  // The size is that of the input section, because record offsets refer to the contents as they
  // were read in.
  relocator r = {
      .output = output_xof,
      .info = info,
      .input = input_xof,
      .isec = input_section,
      .contents = contents,
      .local_syms = local_syms,
      .local_sections = local_sections,
      .htab = htab,
      .symtab_hdr = &elf_tdata(input_xof)->symtab_hdr,
      .sym_hashes = elf_sym_hashes(input_xof),
      .local_got_offsets = elf_tdata(input_xof)->local_got.offsets,
      .size = xof_section_input_size(input_section),
      .whole_words = xof_whole_words_apply(input_xof),
  };
  return r.relocate(relocs);
}
