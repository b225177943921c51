// The i386 back end's relocation of input sections in a final link. The
// relocations are REL: addends live in the fields. GOT offsets are taken
// from .got.plt, where %ebx points in position-independent code; the
// thread-local sequences are rewritten here too.
#include <cstring>

#include "elf/i386.h"
#include "xof/elf32-i386.h"
#include "xof/elf64-x86-64-reloc.h"
#include "xof/elflink-final.h"
#include "xof/libxof.h"

using namespace elf_i386_got;

namespace {

// A GOT or PLT offset of all ones means that there is no entry. Bit 0 of a GOT offset is the flag
// for a slot already written, so tests on GOT offsets often set that bit first.
constexpr xof_vma ones = ~static_cast<xof_vma>(0);
constexpr xof_vma plt_entry_size = 16;

unsigned int rel_type(const Elf_Internal_Rela *rel) {
  return static_cast<unsigned int>(rel->r_info & 0xff);
}

// The row of a type that the table describes; null otherwise.
const reloc_howto_type *known_row(unsigned int r_type) {
  // The type numbers have gaps but the table has none, so each run of types is shifted down to its
  // rows: R_386_TLS_TPOFF is row 11, and R_386_TLS_IE, the next type, is row 12.
  if (r_type <= R_386_GOTPC)
    return &elf_howto_table[r_type];
  if (r_type >= R_386_TLS_TPOFF && r_type <= R_386_PC8)
    return &elf_howto_table[11 + r_type - R_386_TLS_TPOFF];
  if (r_type >= R_386_TLS_LDO_32 && r_type <= R_386_IRELATIVE)
    return &elf_howto_table[21 + r_type - R_386_TLS_LDO_32];
  return nullptr;
}

// Tells whether a library's references bind to its own definition: the whole link is symbolic, or
// a dynamic list is in use and the symbol is not on it. Unique global symbols are excepted.
bool symbolic_bind(const elf_link_hash_entry *h, const xof_link_info *info) {
  return !h->unique_global && (info->symbolic || (info->dynamic && !h->dynamic));
}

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

xof_vma addr(const asection *s) { return x86_64_section_address(s); }

xof_vma got_base(const elf_i386_link_hash_table *htab) {
  if (htab->sgotplt == nullptr)
    xof_abort();
  return addr(htab->sgotplt);
}

// Offsets within a module's thread-local block count from the start of its TLS segment; without
// one the base is 0.
xof_vma i386_dtpoff_base(xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  return htab->tls_sec != nullptr ? htab->tls_sec->vma : 0;
}

// The distance from a TLS address back to the thread pointer at the end of the block.
xof_vma i386_tpoff(xof_link_info *info, xof_vma address) {
  // The i386 block lies below the thread pointer, so the distance is positive: with a block of
  // 0x20 bytes at 0x1000, address 0x1008 gives 0x18. Code that adds to the thread pointer needs it
  // negated.
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->tls_sec == nullptr)
    return 0;
  return htab->tls_sec->vma + htab->tls_size - address;
}

xof_boolean append_rel(xof *output, asection *s, xof_vma offset, xof_vma info) {
  Elf_Internal_Rela rel = {};
  rel.r_offset = offset;
  rel.r_info = info;
  const elf_size_info *es = get_elf_backend_data(output)->s;
  xof_size_type at = static_cast<xof_size_type>(s != nullptr ? s->reloc_count : 0) * es->sizeof_rel;
  if (s == nullptr || s->contents == nullptr || at > s->size || s->size - at < es->sizeof_rel) {
    XOF_FAIL();
    xof_set_error(xof_error_bad_value);
    return false;
  }
  es->swap_reloc_out(output, &rel, s->contents + at);
  s->reloc_count++;
  return true;
}

xof_vma r_info(xof_vma sym, unsigned int type) { return (sym << 8) | type; }

// What is needed to relocate one input section. CONTENTS is the buffer being patched and SIZE its
// limit for the bounds checks. local_got_offsets belongs to the input file, and its flag bits last
// from one section of the file to the next.
struct relocator {
  xof *output;
  xof_link_info *info;
  xof *input;
  asection *isec;
  xof_byte *contents;
  Elf_Internal_Sym *local_syms;
  asection **local_sections;
  elf_i386_link_hash_table *htab;
  Elf_Internal_Shdr *symtab_hdr;
  elf_link_hash_entry **sym_hashes;
  xof_vma *local_got_offsets;
  xof_size_type size;

  // Finds the name for messages. A local IFUNC has both H and SYM and is named by SYM; an empty
  // name, usual for section symbols, becomes the section's name. Null means that the string table
  // could not be read.
  const char *sym_name(const elf_link_hash_entry *h, const Elf_Internal_Sym *sym,
                       const asection *sec) const {
    if (h != nullptr && sym == nullptr)
      return elf_root(h)->root.string;
    if (sym == nullptr)
      return "";
    const char *name = xof_elf_string_from_elf_section(input, symtab_hdr->sh_link, sym->st_name);
    if (name == nullptr)
      return nullptr;
    if (*name == '\0' && sec != nullptr)
      name = sec->name;
    return name;
  }

  // Gives an empty string in place of null, so that the result can be passed to a %s.
  const char *shown_name(const elf_link_hash_entry *h, const Elf_Internal_Sym *sym,
                         const asection *sec) const {
    const char *name = sym_name(h, sym, sec);
    return name != nullptr ? name : "";
  }

  // A type the table cannot apply: the file and the type are named, since
  // "final link failed: Bad value" alone leaves the user guessing.
  int unrecognized(unsigned int r_type) const {
    _xof_error_handler("%B: unrecognized relocation (0x%x) in section `%A'", input, isec, r_type);
    xof_set_error(xof_error_bad_value);
    return 0;
  }

  int out_of_range(const Elf_Internal_Rela *rel, elf_link_hash_entry *h,
                   const Elf_Internal_Sym *sym, asection *sec) const {
    _xof_error_handler("%B(%A+0x%lx): reloc against `%s': error %d", input, isec,
                       static_cast<long>(rel->r_offset), shown_name(h, sym, sec),
                       static_cast<int>(xof_reloc_outofrange));
    xof_set_error(xof_error_bad_value);
    return 0;
  }

  int ifunc_not_handled(const reloc_howto_type *howto, const elf_link_hash_entry *h,
                        const Elf_Internal_Sym *sym, const asection *sec) const {
    _xof_error_handler("%B: relocation %s against STT_GNU_IFUNC symbol `%s' isn't handled by %s",
                       input, howto->name, shown_name(h, sym, sec), "elf_i386_relocate_section");
    xof_set_error(xof_error_bad_value);
    return 0;
  }

  // Bytes [FROM, TO) of the contents exist (FROM may lie before the field).
  bool span_fits(xof_vma offset, xof_vma before, xof_vma after) const {
    // BEFORE bytes ahead of OFFSET and AFTER bytes from it on must exist. With a size of 20,
    // offset 12 has room for 8 bytes after it, so a request for 9 fails. Comparing with the
    // difference keeps large offsets from wrapping.
    return offset >= before && offset <= size && after <= size - offset;
  }

  bool field_fits(xof_vma offset, xof_size_type width) const { return span_fits(offset, 0, width); }

  xof_vma get32(xof_vma at) const { return input->xvec->xof_getx32(contents + at); }
  void put32(xof_vma at, xof_vma v) const { output->xvec->xof_putx32(v, contents + at); }

  bool rewrite_local_addend(const reloc_howto_type *howto, Elf_Internal_Rela *rel,
                            Elf_Internal_Sym *sym, asection **psec, xof_vma relocation);
  // A record for the field of REL; all zeros when the field left the output.
  bool append_field_rel(const Elf_Internal_Rela *rel, asection *s, xof_vma rinfo) const {
    // The field may have moved within its section, so its offset is mapped first. An all-zero
    // record has type R_386_NONE, which the dynamic linker ignores.
    xof_vma off = _xof_elf_section_offset(output, info, isec, rel->r_offset);
    if (off == SECOFF_REMOVED || off == SECOFF_RELOC_DROPPED)
      return append_rel(output, s, 0, 0);
    return append_rel(output, s, off + addr(isec), rinfo);
  }
  int relocate(Elf_Internal_Rela *relocs);
  bool dynamic_reloc(Elf_Internal_Rela *rel, unsigned int r_type, elf_link_hash_entry *h,
                     bool *relocate_field);
  int tls(Elf_Internal_Rela *&rel, Elf_Internal_Rela *relend, unsigned int r_type,
          elf_link_hash_entry *h, unsigned long r_symndx, xof_vma *relocation,
          bool *unresolved_reloc);
};

// Stores a GOT word; false with an assertion report when it does not fit.
bool put_got(xof *output, asection *s, xof_vma offset, xof_vma value) {
  if (s == nullptr || s->contents == nullptr || offset > s->size || s->size - offset < 4) {
    XOF_FAIL();
    xof_set_error(xof_error_bad_value);
    return false;
  }
  output->xvec->xof_putx32(value, s->contents + offset);
  return true;
}

// A section symbol of a merged section: the field's addend is moved to the
// merged copy (or, in -r output, past the section's new start).
bool relocator::rewrite_local_addend(const reloc_howto_type *howto, Elf_Internal_Rela *rel,
                                     Elf_Internal_Sym *sym, asection **psec, xof_vma relocation) {
  asection *sec = *psec;
  // Other symbols need no change here, because their own value already leads to the right place.
  // With a section symbol the addend selects the piece of the section, and that piece may have
  // moved by itself.
  bool merged = (sec->flags & SECT_MERGEABLE) != 0 && sec->sec_info_type == SECINFO_MERGED;
  if (ELF_ST_TYPE(sym->st_info) != STT_SECTION ||
      !(merged || (info->relocatable && sec->output_offset != 0)))
    return true;
  unsigned int width = xof_get_reloc_size(howto);
  if (!field_fits(rel->r_offset, width))
    return false;
  xof_byte *p = contents + rel->r_offset;
  xof_vma addend;
  switch (width) {
  case 1:
    addend = *p;
    // A pc-relative addend is signed: the byte 0xfc means -4 and would otherwise be looked up as
    // offset 252.
    if (howto->pc_relative)
      addend = static_cast<xof_vma>(static_cast<int8_t>(addend));
    break;
  case 2:
    addend = input->xvec->xof_getx16(p);
    if (howto->pc_relative)
      addend = static_cast<xof_vma>(static_cast<int16_t>(addend));
    break;
  case 4:
    addend = input->xvec->xof_getx32(p);
    if (howto->pc_relative)
      addend = static_cast<xof_vma>(static_cast<int32_t>(addend));
    break;
  default:
    xof_abort();
  }
  // An instruction's pc-relative operand counts from the instruction's end,
  // which the field ends: its addend falls short of the target by the width.
  // In data ("str - ." tables) the field itself is the place, and the addend
  // is the target's offset as it is; adding the width there looked up the
  // string after a short one, so the field pointed beside its string.
  bool from_field_end = howto->pc_relative && (isec->flags & SECT_HOLDS_CODE) != 0;
  // A four-byte field in code that holds 4 thus refers to offset 8. The width is taken off again
  // before the addend is stored, as the processor still counts from the end of the field.
  if (from_field_end)
    addend += width;
  if (info->relocatable) {
    // In -r output the section symbol will stand for the start of the output section, so the
    // addend grows by the input section's place in it.
    addend += sec->output_offset;
  } else {
    // The lookup may set *PSEC to another section that holds the merged copy, and the caller goes
    // on with that one.
    addend = _xof_merged_section_offset(output, psec, elf_sec_info(elf_section_data(sec)),
                                        sym->st_value + addend);
    if (sec != *psec && (sec->flags & SECT_DROP_FROM_OUTPUT) != 0)
      sec->kept_section = *psec;
    // The caller still applies RELOCATION, the old address, so the difference goes into the
    // addend. If the old address is 0x2000 and the copy lies at 0x3010, the field gets 0x1010, and
    // the sum is 0x3010.
    addend = addend - relocation + addr(*psec);
  }
  if (from_field_end)
    addend -= width;
  switch (width) {
  case 1:
    *p = static_cast<xof_byte>(addend);
    break;
  case 2:
    input->xvec->xof_putx16(addend, p);
    break;
  default:
    input->xvec->xof_putx32(addend, p);
    break;
  }
  return true;
}

// Applies the section's relocations in order and returns 1 on success, 0 on failure. Most errors
// end the loop at once; an unresolvable symbol just sets FAILED, so that further ones are reported
// in the same run.
int relocator::relocate(Elf_Internal_Rela *relocs) {
  Elf_Internal_Rela *relend = relocs + isec->reloc_count;
  bool failed = false;
  // A header with no entry size gives a count of 0 instead of a division by zero, and a global
  // symbol index is then rejected below.
  xof_size_type symcount =
      symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
  bool vx_tls_vars = htab->is_vxworks && info->shared && isec->output_section != nullptr &&
                     strcmp(isec->output_section->name, ".tls_vars") == 0;

  for (Elf_Internal_Rela *rel = relocs; rel < relend; rel++) {
    unsigned int r_type = rel_type(rel);
    // These two record how vtables are used, for garbage collection, and change no bytes.
    if (r_type == R_386_GNU_VTINHERIT || r_type == R_386_GNU_VTENTRY)
      continue;
    const reloc_howto_type *howto = known_row(r_type);
    if (howto == nullptr)
      return unrecognized(r_type);
    auto r_symndx = static_cast<unsigned long>(ELF32_R_SYM(rel->r_info));
    // A NONE relocation has no field (its row's byte is nominal), so it may
    // stand at the end of its section, or in an empty one.
    bool no_field = r_type == R_386_NONE;
    // The result is kept and not acted on yet, because a -r link may leave the field untouched and
    // then has no need of it.
    bool in_range = no_field || field_fits(rel->r_offset, xof_get_reloc_size(howto));

    elf_link_hash_entry *h = nullptr;
    Elf_Internal_Sym *sym = nullptr;
    asection *sec = nullptr;
    xof_vma relocation = 0;
    bool unresolved_reloc = false;

    // sh_info is the index of the first global symbol, so smaller indexes are local ones.
    if (r_symndx < symtab_hdr->sh_info) {
      sym = local_syms + r_symndx;
      sec = local_sections[r_symndx];
      relocation = sec != nullptr ? addr(sec) + sym->st_value : sym->st_value;
      // The bytes at a NONE relocation's offset hold no addend: they belong
      // to the instruction or data there.
      if (sec != nullptr && !no_field && !rewrite_local_addend(howto, rel, sym, &sec, relocation))
        return out_of_range(rel, h, sym, sec);
      // The scan gave a local IFUNC no entry for a relocation that writes nothing.
      if (!info->relocatable && ELF_ST_TYPE(sym->st_info) == STT_GNU_IFUNC && !no_field) {
        // A local IFUNC has a hash entry of its own for its PLT and GOT offsets. It is given the
        // symbol's value and section so that the code for global symbols can work out its address.
        h = elf_i386_get_local_sym_hash(htab, input, rel, false);
        if (h == nullptr)
          xof_abort();
        elf_root(h)->u.def.value = sym->st_value;
        elf_root(h)->u.def.section = sec;
      }
    } else {
      if (sym_hashes == nullptr || r_symndx >= symcount) {
        _xof_error_handler("%B: bad symbol index: %d", input, static_cast<int>(r_symndx));
        xof_set_error(xof_error_bad_value);
        return 0;
      }
      h = sym_hashes[r_symndx - symtab_hdr->sh_info];
      if (h == nullptr) {
        xof_set_error(xof_error_bad_value);
        return 0;
      }
      // An indirect or warning symbol only stands for another, and the definition, offsets and
      // flags used below are those of the real one.
      h = elf_follow_links(h);
      xof_link_hash_type kind = elf_link_kind(h);
      if (kind == xof_link_hash_defined || kind == xof_link_hash_defweak) {
        sec = elf_root(h)->u.def.section;
        // The definition has no place in this output. That becomes an error further down unless
        // the relocation turns out to use a GOT or PLT entry that the dynamic linker can fill.
        if (sec == nullptr || sec->output_section == nullptr)
          unresolved_reloc = true;
        else
          relocation = elf_root(h)->u.def.value + addr(sec);
      } else if (kind == xof_link_hash_undefweak) {
      } else if (info->unresolved_syms_in_objects == RM_IGNORE &&
                 ELF_ST_VISIBILITY(h->other) == STV_DEFAULT) {
      } else if (!info->relocatable) {
        bool error = info->unresolved_syms_in_objects == RM_GENERATE_ERROR ||
                     ELF_ST_VISIBILITY(h->other) != STV_DEFAULT;
        // A false result from the callback ends the link here; otherwise relocation goes on with
        // address 0 so that further undefined symbols can be reported.
        if (!info->callbacks->undefined_symbol(info, elf_root(h)->root.string, input, isec,
                                               rel->r_offset, error))
          return 0;
      }
    }

    // This comes before the test for -r output because there, too, no record may refer to a
    // section that is gone. The field is cleared and the record becomes a NONE relocation.
    if (sec != nullptr && elf_discarded_section(sec)) {
      if (!in_range)
        return out_of_range(rel, h, sym, sec);
      if (!no_field)
        _xof_clear_discarded_field(howto, input, isec, contents + rel->r_offset);
      rel->r_info = 0;
      rel->r_addend = 0;
      continue;
    }
    // In -r output the addend was adjusted above where needed; the rest is left to the final link.
    if (info->relocatable)
      continue;
    if (!in_range)
      return out_of_range(rel, h, sym, sec);
    // An empty row (the symbol-size types of newer assemblers) writes
    // nothing, and the field would keep a wrong value.
    if (howto->name == nullptr)
      return unrecognized(r_type);
    // A NONE relocation has no field: it only ties its section to the
    // symbol's for garbage collection. Its row's overflow test would find any
    // address but 0 too wide for the field of no bits.
    if (no_field)
      continue;

    // The real address of an IFUNC is known when its resolver has run, so references here go to
    // its PLT entry. The sections are chosen as in finish_plt_entry: .plt if it exists, the iplt
    // group if not.
    if (h != nullptr && h->type == STT_GNU_IFUNC && h->def_regular) {
      // A section that is not loaded (debugging information) has no use for a PLT entry.
      if ((isec->flags & SECT_ALLOCATE) == 0)
        return ifunc_not_handled(howto, h, sym, sec);
      if (h->plt.offset == ones)
        xof_abort();
      asection *plt = htab->splt != nullptr ? htab->splt : htab->iplt;
      asection *gotplt = htab->splt != nullptr ? htab->sgotplt : htab->igotplt;
      if (plt == nullptr)
        xof_abort();
      relocation = addr(plt) + h->plt.offset;

      switch (r_type) {
      case R_386_32:
        // An absolute reference in shared output needs a dynamic record. In a non-shared program
        // the address of the PLT entry is final and is applied below like any other.
        if (info->shared && h->non_got_ref) {
          xof_vma off = _xof_elf_section_offset(output, info, isec, rel->r_offset);
          if (off == SECOFF_REMOVED || off == SECOFF_RELOC_DROPPED)
            xof_abort();
          xof_vma where = off + addr(isec);
          bool ok;
          if (info->executable) {
            // A program's code takes the address of its own IFUNC as that of
            // the PLT entry, and its data must hold the same address.
            put32(rel->r_offset, get32(rel->r_offset) + relocation);
            ok = append_rel(output, htab->irelifunc, where, r_info(0, R_386_RELATIVE));
          } else if (h->dynindx == -1 || h->forced_local) {
            // The resolver's address is the implicit addend.
            put32(rel->r_offset, x86_64_definition_address(h));
            ok = append_rel(output, htab->irelifunc, where, r_info(0, R_386_IRELATIVE));
          } else {
            // Another module may define the symbol first, so the record names it and the field
            // keeps its addend.
            ok = append_rel(output, htab->irelifunc, where,
                            r_info(static_cast<xof_vma>(h->dynindx), R_386_32));
          }
          if (!ok)
            return 0;
          continue;
        }
        break;
      case R_386_PC32:
      case R_386_PLT32:
        break;
      case R_386_GOT32: {
        if (htab->sgot == nullptr || gotplt == nullptr)
          xof_abort();
        xof_vma off = h->got.offset;
        // With no GOT slot of its own, the symbol shares the slot of its PLT entry. A plt.offset
        // of 32 gives 16 in .got.plt, since entry 0 and the three reserved words cancel to +2, and
        // 8 in .igot.plt. This has to match the offset that finish_plt_entry computes.
        if (off == ones) {
          off = htab->splt != nullptr ? (h->plt.offset / plt_entry_size + 2) * 4
                                      : h->plt.offset / plt_entry_size * 4;
          if ((h->dynindx == -1 || h->forced_local || info->symbolic) &&
              !put_got(output, gotplt, off, relocation))
            return 0;
          relocation = off;
        } else {
          // A position-independent program fills the slot at the first reference; the flag in bit
          // 0 then prevents another record.
          if (info->executable && info->shared && (off & 1) == 0 &&
              !elf_i386_fill_pie_ifunc_slot(output, htab, h))
            return 0;
          relocation = addr(htab->sgot) + (off & ~static_cast<xof_vma>(1)) - addr(gotplt);
        }
        // Without a .plt the offset so far counts from .igot.plt, and it is moved to count from
        // the start of the output section.
        if (htab->splt == nullptr)
          relocation += gotplt->output_offset;
        break;
      }
      case R_386_GOTOFF:
        // Counted from the GOT's base, as code sets its register: in a
        // static program .igot.plt follows the reserved words of .got.plt.
        if (gotplt == nullptr)
          xof_abort();
        relocation -= htab->sgotplt != nullptr ? got_base(htab) : addr(gotplt);
        break;
      default:
        return ifunc_not_handled(howto, h, sym, sec);
      }
    } else {
      bool relocate_field = true;
      switch (r_type) {
      case R_386_GOT32: {
        asection *sgot = htab->sgot;
        if (sgot == nullptr)
          xof_abort();
        xof_vma off;
        if (h != nullptr) {
          off = h->got.offset;
          if ((off | 1) == ones)
            xof_abort();
          bool dyn = htab->dynamic_sections_created;
          // True if elf_i386_finish_dynamic_symbol will come to this symbol and complete its GOT
          // slot.
          bool finished_later =
              dyn && (info->shared || !h->forced_local) && (h->dynindx != -1 || h->forced_local);
          // The slot is written here if no later step does it, or if the symbol binds locally in
          // shared output. In the second case finish_got_entry adds the RELATIVE record and
          // expects to find the flag set. A weak undefined symbol that is not visible outside also
          // gets its final value, 0.
          if (!finished_later || (info->shared && _xof_elf_symbol_refs_local_p(h, info, false)) ||
              (ELF_ST_VISIBILITY(h->other) != STV_DEFAULT &&
               elf_link_kind(h) == xof_link_hash_undefweak)) {
            if ((off & 1) != 0) {
              off &= ~static_cast<xof_vma>(1);
            } else {
              if (!put_got(output, sgot, off, relocation))
                return 0;
              // Further references to the symbol find bit 0 set, as in 0x11 for the slot at 0x10,
              // and just use the slot.
              h->got.offset |= 1;
            }
          } else {
            // The dynamic linker will fill the slot, so a definition missing from this output does
            // no harm.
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
            if (!put_got(output, sgot, off, relocation))
              return 0;
            // An ordinary local symbol has no hash entry to be finished later, so its record is
            // written together with the slot, once for however many references there are.
            if (info->shared) {
              if (htab->srelgot == nullptr)
                xof_abort();
              if (!append_rel(output, htab->srelgot, addr(sgot) + off, r_info(0, R_386_RELATIVE)))
                return 0;
            }
            local_got_offsets[r_symndx] |= 1;
          }
        }
        // The field counts from .got.plt while the slot lies in .got, so the result may be
        // negative: a slot at 0x3fe8 with the base at 0x4000 gives -0x18.
        relocation = addr(sgot) + off - got_base(htab);
        break;
      }

      case R_386_GOTOFF:
        if (info->shared && h != nullptr) {
          // The distance from the GOT is fixed by this link, so the symbol must be defined in this
          // output.
          if (!h->def_regular) {
            _xof_error_handler("%B: relocation R_386_GOTOFF against undefined %s `%s' can not be "
                               "used when making a shared object",
                               input, visibility_kind(h->other), elf_root(h)->root.string);
            xof_set_error(xof_error_bad_value);
            return 0;
          }
          // A program may use its own PLT entry as the function's address. A library that computed
          // the address from its GOT would get a different one, and comparing the two pointers
          // would fail.
          if (h->type == STT_FUNC && ELF_ST_VISIBILITY(h->other) == STV_PROTECTED &&
              !info->executable) {
            _xof_error_handler("%B: relocation R_386_GOTOFF against protected function `%s' can "
                               "not be used when making a shared object",
                               input, elf_root(h)->root.string);
            xof_set_error(xof_error_bad_value);
            return 0;
          }
        }
        relocation -= got_base(htab);
        break;

      // The symbol named in the relocation does not matter: the GOT's base replaces its address,
      // and the pc-relative row makes it a distance.
      case R_386_GOTPC:
        relocation = got_base(htab);
        unresolved_reloc = false;
        break;

      case R_386_PLT32:
        // If there is no PLT entry, the call goes straight to the symbol's address.
        if (h != nullptr && h->plt.offset != ones && htab->splt != nullptr) {
          relocation = addr(htab->splt) + h->plt.offset;
          unresolved_reloc = false;
        }
        break;

      case R_386_32:
      case R_386_PC32: {
        // A section that is not loaded is not seen by the dynamic linker, so its fields get their
        // link-time values.
        if ((isec->flags & SECT_ALLOCATE) == 0 || vx_tls_vars)
          break;
        // Shared output needs a record unless the value cannot change at load time: a weak
        // undefined symbol that is not visible outside stays 0, and a pc-relative distance to a
        // symbol bound within the output moves with it.
        bool shared_needs = info->shared &&
                            (h == nullptr || ELF_ST_VISIBILITY(h->other) == STV_DEFAULT ||
                             elf_link_kind(h) != xof_link_hash_undefweak) &&
                            (r_type != R_386_PC32 || !_xof_elf_symbol_refs_local_p(h, info, true));
        // A non-shared program needs a record for a dynamic symbol that it does not define itself,
        // unless non_got_ref says otherwise.
        bool exec_needs =
            !info->shared && h != nullptr && h->dynindx != -1 && !h->non_got_ref &&
            ((h->def_dynamic && !h->def_regular) || elf_link_kind(h) == xof_link_hash_undefweak ||
             elf_link_kind(h) == xof_link_hash_undefined);
        if (!shared_needs && !exec_needs)
          break;
        if (!dynamic_reloc(rel, r_type, h, &relocate_field))
          return 0;
        break;
      }

      case R_386_TLS_IE:
      case R_386_TLS_GD:
      case R_386_TLS_GOTDESC:
      case R_386_TLS_DESC_CALL:
      case R_386_TLS_IE_32:
      case R_386_TLS_GOTIE:
      case R_386_TLS_LDM:
      case R_386_TLS_LDO_32:
      case R_386_TLS_LE_32:
      case R_386_TLS_LE: {
        // REL is passed by reference because rewriting a sequence can use up the following
        // relocation as well.
        int res = tls(rel, relend, r_type, h, r_symndx, &relocation, &unresolved_reloc);
        if (res == 0)
          return 0;
        if (res == -1)
          return out_of_range(rel, h, sym, sec);
        if (res == 2)
          continue;
        break;
      }

      default:
        break;
      }
      if (!relocate_field)
        continue;
    }

    // Debugging information may refer to a symbol that a shared library defines; such a field is
    // filled without complaint.
    if (unresolved_reloc &&
        !((isec->flags & SECT_DEBUG_INFO) != 0 && h != nullptr && h->def_dynamic)) {
      _xof_error_handler("%B(%A+0x%lx): unresolvable %s relocation against symbol `%s'", input,
                         isec, static_cast<long>(rel->r_offset), howto->name,
                         h != nullptr ? elf_root(h)->root.string : "");
      xof_set_error(xof_error_bad_value);
      failed = true;
    }

    // The addend argument is 0 because REL keeps the addend in the field, where the row's masks
    // pick it up.
    xof_reloc_status_type r =
        _xof_final_link_relocate(howto, input, isec, contents, rel->r_offset, relocation, 0);
    if (r == xof_reloc_ok)
      continue;
    const char *name = sym_name(h, sym, sec);
    if (name == nullptr) {
      // The string reader reported the damaged name; the failed link still needs its reason.
      xof_set_error(xof_error_bad_value);
      return 0;
    }
    // An overflow is left to the callback: if it returns true, the loop goes on with the next
    // relocation.
    if (r == xof_reloc_overflow) {
      if (!info->callbacks->reloc_overflow(info, h, name, howto->name, 0, input, isec,
                                           rel->r_offset))
        return 0;
    } else {
      _xof_error_handler("%B(%A+0x%lx): reloc against `%s': error %d", input, isec,
                         static_cast<long>(rel->r_offset), name, static_cast<int>(r));
      xof_set_error(xof_error_bad_value);
      return 0;
    }
  }
  return failed ? 0 : 1;
}

// Appends the dynamic record for an absolute or pc-relative field. *RELOCATE_FIELD tells the
// caller whether to store the link-time value in the field as well.
bool relocator::dynamic_reloc(Elf_Internal_Rela *rel, unsigned int r_type, elf_link_hash_entry *h,
                              bool *relocate_field) {
  xof_vma outinfo = 0, where = 0;
  bool relocate = false;
  xof_vma off = _xof_elf_section_offset(output, info, isec, rel->r_offset);
  // If the field itself is gone, an all-zero record is written and the field is left alone. If
  // only its record was dropped, the record is zero too, but the field still gets its value.
  if (off == SECOFF_REMOVED) {
  } else if (off == SECOFF_RELOC_DROPPED) {
    relocate = true;
  } else {
    where = off + addr(isec);
    // The record names the symbol if another definition may be used. An absolute reference in
    // shared output that binds symbolically to its own definition needs just the load address.
    // With a named symbol the field must keep its plain addend, or the link-time address would be
    // counted as well.
    if (h != nullptr && h->dynindx != -1 &&
        (r_type == R_386_PC32 || !info->shared || !symbolic_bind(h, info) || !h->def_regular)) {
      outinfo = r_info(static_cast<xof_vma>(h->dynindx), r_type);
    } else {
      // The field keeps its implicit addend and gets the link-time address.
      relocate = true;
      outinfo = r_info(0, R_386_RELATIVE);
    }
  }
  if (!append_rel(output, elf_section_data(isec)->sreloc, where, outinfo))
    return false;
  *relocate_field = relocate;
  return true;
}

// Rewrites GD-to-LE, LD-to-LE and the other thread-local forms. Returns 0
// on a reported failure, -1 when the bytes to rewrite leave the section, 1
// when the field is then applied with *RELOCATION, 2 when it was done here.
int relocator::tls(Elf_Internal_Rela *&rel, Elf_Internal_Rela *relend, unsigned int r_type,
                   elf_link_hash_entry *h, unsigned long r_symndx, xof_vma *relocation,
                   bool *unresolved_reloc) {
  xof_vma o = rel->r_offset;
  xof_vma value = *relocation;
  // The call that ends a GD or LD sequence has the next relocation. Its bytes have been
  // overwritten by then, so applying that relocation would damage the new instructions.
  auto skip_next = [&]() {
    if (rel + 1 < relend)
      rel++;
    return 2;
  };

  switch (r_type) {
  case R_386_TLS_LDO_32:
    // In code of an executable, PIE too, the LD sequence became LE, so the
    // offset is from the thread pointer.
    if (!info->executable || (isec->flags & SECT_HOLDS_CODE) == 0)
      *relocation = value - i386_dtpoff_base(info);
    else
      *relocation = -i386_tpoff(info, value);
    return 1;

  case R_386_TLS_LE_32:
  case R_386_TLS_LE:
    // A library cannot know its offset from the thread pointer at link time, so the dynamic linker
    // has to supply it.
    if (!info->executable) {
      asection *sreloc = elf_section_data(isec)->sreloc;
      if (sreloc == nullptr)
        xof_abort();
      unsigned int type = r_type == R_386_TLS_LE_32 ? R_386_TLS_TPOFF32 : R_386_TLS_TPOFF;
      xof_vma indx = h != nullptr && h->dynindx != -1 ? static_cast<xof_vma>(h->dynindx) : 0;
      if (!append_field_rel(rel, sreloc, r_info(indx, type)))
        return 0;
      // With a named symbol the field keeps its addend. Without one it must hold the symbol's
      // offset in the module's block as implicit addend, with the sign reversed for the _32 type,
      // which counts down from the thread pointer.
      if (indx != 0)
        return 2;
      *relocation = r_type == R_386_TLS_LE_32 ? i386_dtpoff_base(info) - value
                                              : value - i386_dtpoff_base(info);
      return 1;
    }
    *relocation = r_type == R_386_TLS_LE_32 ? i386_tpoff(info, value) : -i386_tpoff(info, value);
    return 1;

  case R_386_TLS_LDM: {
    unsigned int t = r_type;
    if (!elf_i386_tls_transition(info, input, isec, contents, symtab_hdr, sym_hashes, &t,
                                 elf_i386_got::GOT_KIND_UNKNOWN, rel, relend, h, r_symndx))
      return 0;
    if (t == R_386_TLS_LE_32) {
      // The load and the call together take 11 bytes, 2 ahead of the field and 9 from it on, and
      // the new code fills exactly that space so that nothing after it moves.
      if (!span_fits(o, 2, 9))
        return -1;
      memcpy(contents + o - 2, "\x65\xa1\x00\x00\x00\x00\x90\x8d\x74\x26\x00", 11);
      return skip_next();
    }
    asection *sgot = htab->sgot;
    if (sgot == nullptr)
      xof_abort();
    // The local-dynamic sequences of the whole output share one pair of GOT words: the module's
    // number, filled by the dynamic linker, and an offset of 0. The first use writes them and sets
    // bit 0.
    xof_vma off = htab->tls_ldm_got.offset;
    if ((off | 1) == ones)
      xof_abort();
    if ((off & 1) != 0) {
      off &= ~static_cast<xof_vma>(1);
    } else {
      if (htab->srelgot == nullptr)
        xof_abort();
      if (!put_got(output, sgot, off, 0) || !put_got(output, sgot, off + 4, 0) ||
          !append_rel(output, htab->srelgot, addr(sgot) + off, r_info(0, R_386_TLS_DTPMOD32)))
        return 0;
      htab->tls_ldm_got.offset |= 1;
    }
    *relocation = addr(sgot) + off - got_base(htab);
    *unresolved_reloc = false;
    return 1;
  }

  default:
    break;
  }

  // The GOT-using forms: GD, descriptors and initial exec.
  unsigned char kind = elf_i386_got::GOT_KIND_UNKNOWN;
  // The kinds of GOT entry were settled before relocation: in the hash entry for H, in a per-file
  // array by symbol index for other locals.
  auto *ltype = reinterpret_cast<unsigned char *>(
      static_cast<elf_i386_obj_tdata *>(elf_tdata(input))->local_got_tls_type);
  if (h != nullptr)
    kind = static_cast<elf_i386_link_hash_entry *>(h)->tls_type;
  else if (ltype != nullptr)
    kind = ltype[r_symndx];
  // A plain IE entry is treated as the NEG kind, whose slot holds the distance with a positive
  // sign, to be subtracted.
  if (kind == elf_i386_got::GOT_KIND_TLS_IE)
    kind = elf_i386_got::GOT_KIND_TLS_IE_NEG;

  unsigned int t = r_type;
  // T comes back as the form to produce. It may differ from r_type, which still tells what
  // instructions are in the section now; the code below needs both.
  if (!elf_i386_tls_transition(info, input, isec, contents, symtab_hdr, sym_hashes, &t, kind, rel,
                               relend, h, r_symndx))
    return 0;
  // A kept R_386_TLS_IE field holds the slot's absolute address, which a
  // library or a PIE relocates as it is loaded.
  if (r_type == R_386_TLS_IE && t == R_386_TLS_IE && info->shared) {
    asection *sreloc = elf_section_data(isec)->sreloc;
    if (sreloc == nullptr)
      xof_abort();
    if (!append_field_rel(rel, sreloc, r_info(0, R_386_RELATIVE)))
      return 0;
  }

  if (t == R_386_TLS_LE_32) {
    XOF_ASSERT(!*unresolved_reloc);
    xof_vma tp = i386_tpoff(info, value);
    switch (r_type) {
    case R_386_TLS_GD: {
      // The 12 bytes to replace start 2 or 3 bytes ahead of the field, depending on how the load
      // is encoded, which the byte two ahead shows. The new operand is at byte 8 in both cases, so
      // it lands at o + 6 or o + 5.
      if (!span_fits(o, 2, 10))
        return -1;
      static const char le[] = "\x65\xa1\x00\x00\x00\x00\x81\xe8\x00\x00\x00\x00";
      xof_vma field;
      if (contents[o - 2] == 0x04) {
        if (o < 3)
          return -1;
        memcpy(contents + o - 3, le, 12);
        field = o + 5;
      } else {
        memcpy(contents + o - 2, le, 12);
        field = o + 6;
      }
      put32(field, tp);
      return skip_next();
    }
    case R_386_TLS_GOTDESC:
      if (!span_fits(o, 1, 4))
        return -1;
      contents[o - 1] ^= 0x86;
      // The result is added to the thread pointer, and the block lies below it, so the distance is
      // negated.
      put32(o, -tp);
      return 2;
    case R_386_TLS_DESC_CALL:
      // The rewritten GOTDESC instruction already yields the offset. The two bytes of the call are
      // overwritten in place, and nothing is left to apply.
      if (!span_fits(o, 0, 2))
        return -1;
      contents[o] = 0x66;
      contents[o + 1] = 0x90;
      return 2;
    case R_386_TLS_IE: {
      if (!span_fits(o, 1, 4))
        return -1;
      // The short encoding has one byte ahead of the field and the others have two, so the second
      // byte is checked just before it is read.
      xof_byte v = contents[o - 1];
      if (v == 0xa1) {
        contents[o - 1] = 0xb8;
      } else {
        if (o < 2)
          return -1;
        xof_byte op = contents[o - 2];
        if (op == 0x8b)
          contents[o - 2] = 0xc7;
        else if (op == 0x03)
          contents[o - 2] = 0x81;
        else {
          XOF_FAIL();
          xof_set_error(xof_error_bad_value);
          return 0;
        }
        // The new instruction takes its operand from the field itself, so the register number
        // moves from the middle bits of the byte to the low ones: 0x1d names register 3 and
        // becomes 0xc3.
        contents[o - 1] = 0xc0 | ((v >> 3) & 7);
      }
      put32(o, -tp);
      return 2;
    }
    case R_386_TLS_IE_32:
    case R_386_TLS_GOTIE: {
      if (!span_fits(o, 2, 4))
        return -1;
      xof_byte v = contents[o - 1];
      xof_byte op = contents[o - 2];
      // The instruction's operation is kept and its memory operand becomes an immediate. An opcode
      // not listed here cannot be rewritten and fails the link.
      if (op == 0x8b) {
        contents[o - 2] = 0xc7;
        contents[o - 1] = 0xc0 | ((v >> 3) & 7);
      } else if (op == 0x2b) {
        contents[o - 2] = 0x81;
        contents[o - 1] = 0xe8 | ((v >> 3) & 7);
      } else if (op == 0x03) {
        contents[o - 2] = 0x81;
        contents[o - 1] = 0xc0 | ((v >> 3) & 7);
      } else {
        XOF_FAIL();
        xof_set_error(xof_error_bad_value);
        return 0;
      }
      // GOTIE code adds the value to the thread pointer and so gets the negative offset; IE_32
      // code works with the positive distance.
      put32(o, r_type == R_386_TLS_GOTIE ? -tp : tp);
      return 2;
    }
    default:
      XOF_FAIL();
      xof_set_error(xof_error_bad_value);
      return 0;
    }
  }

  asection *sgot = htab->sgot;
  if (sgot == nullptr)
    xof_abort();
  xof_vma off, desc;
  if (h != nullptr) {
    // A symbol can have a slot in .got and a descriptor in .got.plt at once, so the two offsets
    // are kept apart.
    off = h->got.offset;
    desc = x86_tlsdesc_got(htab->tlsdesc_slots, h);
  } else {
    if (local_got_offsets == nullptr)
      xof_abort();
    off = local_got_offsets[r_symndx];
    desc = static_cast<elf_i386_obj_tdata *>(elf_tdata(input))->local_tlsdesc_gotent[r_symndx];
  }
  // A symbol that has just a descriptor starts with ones - 1 as its offset. Bit 0 is clear, so the
  // first relocation writes the descriptor, and setting the bit then gives ones, which keeps later
  // ones from writing it again.
  if ((off == ones || off == ones - 1) && !gdesc_p(kind))
    xof_abort();

  // The first relocation to need the symbol writes all the entries of its kind, even those that
  // another form of access will use.
  if ((off & 1) == 0) {
    if (htab->srelgot == nullptr)
      xof_abort();
    // An index of 0 means that the symbol is not dynamic. Its offset in the module's block is then
    // known and goes into the GOT word in place of a symbol in the record.
    xof_vma indx = h != nullptr && h->dynindx != -1 ? static_cast<xof_vma>(h->dynindx) : 0;
    xof_vma dtp = value - i386_dtpoff_base(info);
    if (gdesc_p(kind)) {
      asection *sgotplt = htab->sgotplt, *srelplt = htab->srelplt;
      if (sgotplt == nullptr || srelplt == nullptr)
        xof_abort();
      // The descriptors follow the jump slots in .got.plt, so the size of that part is added.
      xof_vma at = desc + htab->sgotplt_jump_table_size;
      Elf_Internal_Rela outrel = {};
      outrel.r_offset = addr(sgotplt) + at;
      outrel.r_info = r_info(indx, R_386_TLS_DESC);
      const elf_size_info *es = get_elf_backend_data(output)->s;
      // These records share .rel.plt with those of the PLT, which finish_plt_entry places by entry
      // number. A separate index is therefore used here and not the section's reloc_count.
      xof_vma rat = htab->next_tls_desc_index * es->sizeof_rel;
      if (srelplt->contents == nullptr || rat > srelplt->size ||
          srelplt->size - rat < es->sizeof_rel) {
        XOF_FAIL();
        xof_set_error(xof_error_bad_value);
        return 0;
      }
      es->swap_reloc_out(output, &outrel, srelplt->contents + rat);
      htab->next_tls_desc_index++;
      // A descriptor has two words; for REL records the second holds the addend, here the symbol's
      // offset in the block if the record names no symbol.
      if (!put_got(output, sgotplt, at + 4, indx == 0 ? dtp : 0))
        return 0;
    }
    if (kind != elf_i386_got::GOT_KIND_TLS_GDESC) {
      unsigned int dr_type = gd_p(kind)                                  ? R_386_TLS_DTPMOD32
                             : kind == elf_i386_got::GOT_KIND_TLS_IE_POS ? R_386_TLS_TPOFF
                                                                         : R_386_TLS_TPOFF32;
      // With the block at 0x1000 and a symbol without dynamic index at 0x1008, a TPOFF slot starts
      // as 8 and a TPOFF32 slot as -8; the dynamic linker adds the module's part. A DTPMOD32 slot
      // starts as 0.
      xof_vma word = 0;
      if (indx == 0 && dr_type == R_386_TLS_TPOFF)
        word = dtp;
      else if (indx == 0 && dr_type == R_386_TLS_TPOFF32)
        word = i386_dtpoff_base(info) - value;
      xof_vma gaddr = addr(sgot) + off;
      if (!put_got(output, sgot, off, word) ||
          !append_rel(output, htab->srelgot, gaddr, r_info(indx, dr_type)))
        return 0;
      // A general-dynamic entry is a pair of words, module and offset. The offset needs a record
      // of its own just when the symbol is looked up at load time.
      if (gd_p(kind)) {
        if (indx == 0) {
          if (!put_got(output, sgot, off + 4, dtp))
            return 0;
        } else if (!put_got(output, sgot, off + 4, 0) ||
                   !append_rel(output, htab->srelgot, gaddr + 4,
                               r_info(indx, R_386_TLS_DTPOFF32))) {
          return 0;
        }
      } else if (kind == elf_i386_got::GOT_KIND_TLS_IE_BOTH) {
        // This kind has two slots: the first, written above, holds the distance to subtract, and
        // the second the offset to add. Code picks the one that fits its instruction.
        if (!put_got(output, sgot, off + 4, indx == 0 ? dtp : 0) ||
            !append_rel(output, htab->srelgot, gaddr + 4, r_info(indx, R_386_TLS_TPOFF)))
          return 0;
      }
    }
    if (h != nullptr)
      h->got.offset |= 1;
    else
      local_got_offsets[r_symndx] |= 1;
  }
  // On the first use OFF was read before the flag was set, on later uses it has the flag, so the
  // bit is cleared in both cases.
  off &= ~static_cast<xof_vma>(1);

  xof_vma gb = got_base(htab);
  xof_vma entry = addr(sgot) + off;
  // The descriptor lies in .got.plt, whose start is also the GOT's base, so its offset there is
  // the value and no address is needed.
  if (t == R_386_TLS_GOTDESC || t == R_386_TLS_DESC_CALL) {
    *relocation = htab->sgotplt_jump_table_size + desc;
    *unresolved_reloc = false;
    return 1;
  }
  if (t == r_type) {
    xof_vma v = entry - gb;
    // These two forms add the slot's value, so with both slots present they use the second one.
    if ((r_type == R_386_TLS_IE || r_type == R_386_TLS_GOTIE) &&
        kind == elf_i386_got::GOT_KIND_TLS_IE_BOTH)
      v += 4;
    // This form addresses the slot absolutely and not through the GOT register, so the base is
    // added back.
    if (r_type == R_386_TLS_IE)
      v += gb;
    *relocation = v;
    *unresolved_reloc = false;
    return 1;
  }
  // What remains is a change from general dynamic or a descriptor to initial exec, which loads the
  // offset from the symbol's GOT slot.
  switch (r_type) {
  case R_386_TLS_GD: {
    if (!span_fits(o, 2, 10))
      return -1;
    // The GOT register's number is in the byte just ahead of the field, three bits higher in the
    // longer encoding. The new code needs it to reach the slot.
    xof_byte v = contents[o - 1];
    xof_vma start;
    if (contents[o - 2] == 0x04) {
      if (o < 3)
        return -1;
      start = o - 3;
      v >>= 3;
    } else {
      start = o - 2;
    }
    memcpy(contents + start, "\x65\xa1\x00\x00\x00\x00\x2b\x80\x00\x00\x00\x00", 12);
    contents[start + 7] = 0x80 | (v & 7);
    // The code as copied suits a slot with the distance to subtract. A POS slot holds the offset
    // with the other sign, so the operation changes.
    if (kind == elf_i386_got::GOT_KIND_TLS_IE_POS)
      contents[start + 6] = 0x03;
    put32(start + 8, entry - gb);
    return skip_next();
  }
  case R_386_TLS_GOTDESC:
    if (!span_fits(o, 2, 4))
      return -1;
    contents[o - 2] = 0x8b;
    // The descriptor's code expects an offset to add, which is the second slot of this kind.
    if (kind == elf_i386_got::GOT_KIND_TLS_IE_BOTH)
      entry += 4;
    put32(o, entry - gb);
    return 2;
  case R_386_TLS_DESC_CALL:
    if (!span_fits(o, 0, 2))
      return -1;
    // A NEG slot holds the distance with the opposite sign. The two bytes of the call are used to
    // negate the loaded value; for the other kinds it is right as loaded.
    if (kind == elf_i386_got::GOT_KIND_TLS_IE_NEG) {
      contents[o] = 0xf7;
      contents[o + 1] = 0xd8;
    } else {
      contents[o] = 0x66;
      contents[o + 1] = 0x90;
    }
    return 2;
  default:
    XOF_FAIL();
    xof_set_error(xof_error_bad_value);
    return 0;
  }
}

} // namespace

// Relocates one input section in CONTENTS. The steps ahead of the section's own relocations
// concern the whole link, and those that append records guard themselves against running twice.
int elf_i386_relocate_section(xof *output_xof, xof_link_info *info, xof *input_xof,
                              asection *input_section, xof_byte *contents,
                              Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                              asection **local_sections) {
  XOF_ASSERT(input_xof->xvec->flavour == xof_target_elf_flavour &&
             elf_tdata(input_xof)->object_id == I386_ELF_DATA);
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return 0;
  // A section without contents is acceptable just when it has no relocations to apply.
  if (contents == nullptr && input_section->reloc_count != 0) {
    XOF_FAIL();
    xof_set_error(xof_error_no_contents);
    return 0;
  }
  // In an executable the thread pointer is at the end of the block, so the module base is given
  // the block's size as its value.
  if (info->executable && htab->tls_module_base != nullptr)
    elf_root(htab->tls_module_base)->u.def.value = htab->tls_size;
  if (!elf_i386_relocate_absolute_plt_operands(output_xof, htab) ||
      !elf_i386_fill_local_ifunc_slots(output_xof, info, htab))
    return 0;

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
  };
  return r.relocate(relocs);
}
