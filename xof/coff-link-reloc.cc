// Relocations in a COFF final link: the generic relocator of one input
// section, used by both PE back ends, and the relocations that the linker
// script asks for (relocation link orders).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "xof/libcoff.h"
#include "xof/libxof.h"
#include "xof/linker-final.h"

namespace {

// PE symbol values are offsets into their section, while other COFF values include the section's
// vma, so this test decides whether a vma has to be taken off.
bool is_pe(const xof *abfd) { return coff_data(abfd)->pe != 0; }

// A PE weak external resolves to the symbol its aux entry names, when that is defined.
xof_vma weak_external_value(coff_link_hash_entry *h) {
  xof *axof = h->auxxof;
  if (axof == nullptr || coff_data(axof)->sym_hashes == nullptr)
    return 0;
  // The tag index counts raw symbols of the object that supplied the aux entry, so it is looked up
  // in that object's sym_hashes, not in those of the section being relocated.
  int64_t target = h->aux->x_sym.x_tagndx.l;
  if (target < 0 || static_cast<uint64_t>(target) >= coff_data(axof)->raw_syment_count)
    return 0;
  coff_link_hash_entry *h2 = coff_data(axof)->sym_hashes[target];
  if (h2 == nullptr || (coff_link_type(h2) != xof_link_hash_defined && coff_link_type(h2) != xof_link_hash_defweak))
    return 0;
  asection *sec = h2->u.def.section;
  return h2->u.def.value + sec->output_section->vma + sec->output_offset;
}

} // namespace

// Patches contents in place, one relocation at a time. syms and sections are indexed by raw symbol
// number, aux entries included, just as sym_hashes is. The first hard error ends the walk with
// false; relocations already applied stay applied.
xof_boolean _xof_coff_generic_relocate_section(xof *output_xof, xof_link_info *info, xof *input_xof,
                                               asection *input_section, xof_byte *contents,
                                               internal_reloc *relocs, internal_syment *syms,
                                               asection **sections) {
  const xof_coff_backend_data *bed = coff_backend_info(input_xof);
  internal_reloc *relend = relocs + input_section->reloc_count;
  for (internal_reloc *rel = relocs; rel < relend; ++rel) {
    long symndx = rel->r_symndx;
    coff_link_hash_entry *h = nullptr;
    internal_syment *sym = nullptr;
    // An index of -1 means no symbol: h and sym stay null, the value is 0 and an overflow is
    // reported against *ABS*.
    if (symndx != -1) {
      if (symndx < 0 ||
          static_cast<unsigned long>(symndx) >= coff_data(input_xof)->raw_syment_count) {
        _xof_error_handler("%B: illegal symbol index %ld in relocs", input_xof, symndx);
        return false;
      }
      h = coff_data(input_xof)->sym_hashes[symndx];
      sym = syms + symndx;
      // An index naming an aux entry names no symbol: its slot has no section.
      if (h == nullptr && sections[symndx] == nullptr) {
        _xof_error_handler("%B: illegal symbol index %ld in relocs", input_xof, symndx);
        return false;
      }
    }

    // Common symbols are not in the contents; the back end corrects for them.
    xof_vma addend = 0;
    // The contents already hold n_value for a symbol with a section, so it is taken off before the
    // final value goes in. With 0x120 in the contents, n_value 0x120 and a final address of
    // 0x8060, 0x120 + 0x8060 - 0x120 leaves 0x8060.
    if (sym != nullptr && sym->n_scnum != 0)
      addend = -sym->n_value;

    reloc_howto_type *howto =
        bed->_xof_coff_rtype_to_howto(input_xof, input_section, rel, h, sym, &addend);
    if (howto == nullptr)
      return false;

    // Fields of this kind do not carry the symbol value. A relocatable link leaves them untouched,
    // and a final link cancels the subtraction made above.
    if (howto->pc_relative && howto->pcrel_offset) {
      if (info->relocatable)
        continue;
      if (sym != nullptr && sym->n_scnum != 0)
        addend += sym->n_value;
    }

    xof_vma val;
    if (h == nullptr) {
      if (symndx == -1) {
        val = 0;
      } else {
        asection *sec = sections[symndx];
        // For non-PE input n_value includes sec->vma, which must not be counted twice: output vma
        // 0x8000, output offset 0x40, n_value 0x120 and sec->vma 0x100 give 0x8060.
        val = sec->output_section->vma + sec->output_offset + sym->n_value;
        if (!is_pe(input_xof))
          val -= sec->vma;
      }
    } else if (coff_link_type(h) == xof_link_hash_defined || coff_link_type(h) == xof_link_hash_defweak) {
      asection *sec = h->u.def.section;
      val = h->u.def.value + sec->output_section->vma + sec->output_offset;
    } else if (coff_link_type(h) == xof_link_hash_undefweak) {
      val = h->symbol_class == C_NT_WEAK && h->numaux == 1 ? weak_external_value(h) : 0;
    } else {
      // An unresolved symbol is no error in a relocatable link. In a final link the callback
      // decides: if it returns true, the relocation is still applied, with value 0.
      val = 0;
      if (!info->relocatable &&
          !info->callbacks->undefined_symbol(info, h->root.string, input_xof, input_section,
                                             rel->r_vaddr - input_section->vma, true))
        return false;
    }

    if (info->base_file != nullptr && sym != nullptr &&
        pe_data(output_xof)->in_reloc_p != nullptr &&
        pe_data(output_xof)->in_reloc_p(output_xof, howto)) {
      // The address of the patched field in the output, relative to the image base for PE. r_vaddr
      // 0x1010, section vma 0x1000, output offset 0x200, output vma 0x401000 and base 0x400000
      // give 0x1210.
      xof_vma addr = rel->r_vaddr - input_section->vma + input_section->output_offset +
                     input_section->output_section->vma;
      if (is_pe(output_xof))
        addr -= pe_data(output_xof)->pe_opthdr.ImageBase;
      // Written raw, in the host's byte order and the width of xof_vma, so a reader of the base
      // file has to agree on both.
      if (fwrite(&addr, 1, sizeof addr, info->base_file) != sizeof addr) {
        xof_set_error(xof_error_system_call);
        return false;
      }
    }

    xof_reloc_status_type rstat = _xof_final_link_relocate(
        howto, input_xof, input_section, contents, rel->r_vaddr - input_section->vma, val, addend);
    switch (rstat) {
    case xof_reloc_ok:
      break;
    case xof_reloc_outofrange:
      _xof_error_handler("%B: bad reloc address 0x%lx in section `%A'", input_xof, input_section,
                         static_cast<unsigned long>(rel->r_vaddr));
      return false;
    case xof_reloc_overflow: {
      // For a global symbol the name stays null, because the callback receives h itself.
      const char *name = nullptr;
      char buf[SYMNMLEN + 1];
      if (symndx == -1) {
        name = "*ABS*";
      } else if (h == nullptr) {
        name = _xof_coff_internal_syment_name(input_xof, sym, buf);
        if (name == nullptr)
          return false;
      }
      if (!info->callbacks->reloc_overflow(info, h, name, howto->name, 0, input_xof, input_section,
                                           rel->r_vaddr - input_section->vma))
        return false;
      break;
    }
    default:
      xof_abort();
    }
  }
  return true;
}

// A nonzero addend is first written into the section contents, then a relocation is queued in the
// section's arrays. The queued record is given only an address, a symbol and a type, so the
// contents are where the addend lives.
xof_boolean _xof_coff_reloc_link_order(xof *output_xof, coff_final_link_info *finfo,
                                       asection *output_section, xof_link_order *link_order) {
  xof_link_order_reloc *p = link_order->u.reloc.p;
  reloc_howto_type *howto = xof_reloc_type_lookup(output_xof, p->reloc);
  if (howto == nullptr) {
    xof_set_error(xof_error_bad_value);
    return false;
  }

  if (p->addend != 0) {
    xof_size_type size = xof_get_reloc_size(howto);
    // The vector starts zero-filled, so the field ends up holding the addend alone.
    std::vector<xof_byte> buf(size);
    xof_reloc_status_type rstat = _xof_relocate_contents(howto, output_xof, p->addend, buf.data());
    switch (rstat) {
    case xof_reloc_ok:
      break;
    case xof_reloc_overflow: {
      const char *name =
          link_order->type == xof_section_reloc_link_order ? p->u.section->name : p->u.name;
      if (!finfo->info->callbacks->reloc_overflow(finfo->info, nullptr, name, howto->name,
                                                  p->addend, nullptr, nullptr, 0))
        return false;
      break;
    }
    default:
      xof_abort();
    }
    // File positions count octets while link order offsets count target bytes: offset 0x10 with
    // two octets per byte lands at 0x20.
    file_ptr loc = static_cast<file_ptr>(link_order->offset * xof_octets_per_byte(output_xof));
    if (!xof_set_section_contents(output_xof, output_section, buf.data(), loc, size))
      return false;
  }

  if (link_order->type == xof_section_reloc_link_order) {
    // An output relocation needs a symbol, and no symbol stands for a section.
    _xof_error_handler("%B: cannot emit a relocation against section `%A'", output_xof,
                       p->u.section);
    xof_set_error(xof_error_bad_value);
    return false;
  }

  // Output relocations exist only in a relocatable link.
  if (finfo->section_info == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  // relocs and rel_hashes run in parallel, and reloc_count is the next free slot in both. With a
  // count of 3, slot 3 is filled and the count becomes 4 only at the end, so a failed call claims
  // no slot.
  coff_link_section_info &si = finfo->section_info[xof_section_target_index(output_section)];
  internal_reloc *irel = si.relocs + output_section->reloc_count;
  coff_link_hash_entry **rel_hash_ptr = si.rel_hashes + output_section->reloc_count;
  *irel = internal_reloc{};
  *rel_hash_ptr = nullptr;
  irel->r_vaddr = output_section->vma + link_order->offset;

  auto *h = static_cast<coff_link_hash_entry *>(
      xof_wrapped_link_hash_lookup(output_xof, finfo->info, p->u.name, false, false, true));
  if (h != nullptr) {
    if (h->indx >= 0) {
      irel->r_symndx = h->indx;
    } else {
      // Written with the globals; the index is filled in then.
      h->indx = -2;
      *rel_hash_ptr = h;
      irel->r_symndx = 0;
    }
  } else {
    // If the callback accepts the unknown name, the relocation is still emitted, against symbol
    // index 0.
    if (!finfo->info->callbacks->unattached_reloc(finfo->info, p->u.name, nullptr, nullptr, 0))
      return false;
    irel->r_symndx = 0;
  }
  irel->r_type = static_cast<uint16_t>(howto->type);
  ++output_section->reloc_count;
  return true;
}
