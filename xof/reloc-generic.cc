// Generic relocation of section contents from canonical relocations, for the
// formats without a relocation routine of their own, and the generic fillers
// of the relaxation, collection and merging slots.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xof/libxof.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"
#include "xof/xof-queries.h"
#include "xoflink.h"

namespace {

// What a relocation against a discarded section becomes.
constexpr reloc_howto_type none_howto = {
    .type = 0,
    .rightshift = 0,
    .size = 0,
    .bitsize = 0,
    .pc_relative = false,
    .bitpos = 0,
    .complain_on_overflow = complain_overflow_dont,
    .special_function = nullptr,
    .name = "unused",
    .partial_inplace = false,
    .src_mask = 0,
    .dst_mask = 0,
    .pcrel_offset = false,
};

// ELF relocations may have no symbol (symbol index 0); they are relative to
// nothing, which is what the absolute section's symbol says.
asymbol *reloc_symbol(const arelent *reloc_entry) {
  // Either the slot or the symbol in it may be null, so both are tested before the second
  // dereference. Callers get a symbol in each case and need no case of their own for index 0.
  if (reloc_entry->sym_ptr_ptr == nullptr || *reloc_entry->sym_ptr_ptr == nullptr)
    return xof_section_made_symbol(xof_abs_section_ptr);
  return *reloc_entry->sym_ptr_ptr;
}

// An ELF NONE relocation (type 0): it has no field, whatever its row's size.
// The stand-in row of a type the reader did not know is not one.
bool elf_none_row(const xof *input, const reloc_howto_type *howto) {
  return howto != nullptr && howto->type == 0 && howto->dst_mask == 0 &&
         input->xvec->flavour == xof_target_elf_flavour && !_xof_is_unknown_type_stand_in(howto);
}

// An ELF row without a name (x86-64 32 and 33, i386 38: symbol sizes) writes
// nothing, and the field would keep the assembler's value. Only loaded
// sections, all a memory image holds, are asked: the reader of debugging
// information relocates the others through here too.
bool unappliable_elf_row(const xof *input, const asection *sec, const reloc_howto_type *howto) {
  return howto != nullptr && howto->name == nullptr &&
         input->xvec->flavour == xof_target_elf_flavour && (sec->flags & SECT_ALLOCATE) != 0;
}

// Field size in bytes of a size code the generic routines apply, or -1.
int field_bytes(int size_code) {
  // The plain -1 is a two-byte field whose value is subtracted. Sixteen-byte fields fall to the
  // default here, although xof_get_reloc_size knows them, and callers must test for a negative
  // result before using it as a width.
  switch (size_code) {
  case RSIZE_1_BYTE:
    return 1;
  case RSIZE_2_BYTES:
  case -1:
    return 2;
  case RSIZE_4_BYTES:
  case RSIZE_4_BYTES_NEGATED:
    return 4;
  case RSIZE_8_BYTES:
    return 8;
  case RSIZE_NO_FIELD:
    return 0;
  default:
    return -1;
  }
}

// Whether a field of `bytes` at `address` lies within the section's contents.
bool field_in_section(xof *abfd, const asection *sec, xof_size_type address, int bytes) {
  // The test subtracts instead of adding address and field, because a huge address from a bad
  // object could wrap the sum. With 16 one-octet bytes, a 4-byte field fits at 12 (4 <= 4) but not
  // at 13, and a field of no width still fits at 16.
  xof_size_type sz = xof_section_input_size(sec);
  xof_size_type limit = sz / xof_octets_per_byte(abfd);
  xof_size_type field = static_cast<xof_size_type>(bytes);
  return address <= limit && field <= limit - address;
}

xof_vma output_vma(const asection *sec) {
  // A section not yet given an output section counts as based at 0.
  return sec->output_section != nullptr ? sec->output_section->vma : 0;
}

// x = (x & ~dst_mask) | (((x & src_mask) +/- relocation) & dst_mask) on one field.
xof_reloc_status_type apply_field(xof *abfd, const reloc_howto_type *howto, xof_byte *location,
                                  xof_vma relocation, bool allow_negated_short) {
  const xof_target *xvec = abfd->xvec;
  // The bits under src_mask are the addend stored in the field, and a carry past dst_mask is
  // dropped. With both masks 0xffff, x = 0x12345678 and value = 0x10 give 0x12345688. A src_mask
  // of 0 ignores the old contents.
  auto merge = [howto](xof_vma x, xof_vma value) {
    return (x & ~howto->dst_mask) | (((x & howto->src_mask) + value) & howto->dst_mask);
  };
  switch (howto->size) {
  case RSIZE_1_BYTE:
    *location = static_cast<xof_byte>(merge(*location, relocation));
    return xof_reloc_ok;
  case RSIZE_2_BYTES:
    xvec->xof_putx16(merge(xvec->xof_getx16(location), relocation), location);
    return xof_reloc_ok;
  case RSIZE_4_BYTES:
    xvec->xof_putx32(merge(xvec->xof_getx32(location), relocation), location);
    return xof_reloc_ok;
  case RSIZE_8_BYTES:
    xvec->xof_putx64(merge(xvec->xof_getx64(location), relocation), location);
    return xof_reloc_ok;
  // Adding the two's complement negation subtracts the value from the stored addend, modulo the
  // field.
  case RSIZE_4_BYTES_NEGATED:
    xvec->xof_putx32(merge(xvec->xof_getx32(location), -relocation), location);
    return xof_reloc_ok;
  case -1:
    // Only xof_perform_relocation allows the negated short; xof_install_relocation has already
    // turned this size away before it gets here.
    if (!allow_negated_short)
      return xof_reloc_other;
    xvec->xof_putx16(merge(xvec->xof_getx16(location), -relocation), location);
    return xof_reloc_ok;
  case RSIZE_NO_FIELD:
    return xof_reloc_ok;
  default:
    return xof_reloc_other;
  }
}

bool is_intel_coff(const xof *abfd) {
  const char *name = abfd->xvec->name;
  return strcmp(name, "coff-Intel-little") == 0 || strcmp(name, "coff-Intel-big") == 0;
}

// Not the absolute section, placed in the absolute section, and not a section
// whose contents were merged or that only carries symbols.
bool discarded_section(const asection *sec) {
  // A section without any output section is not counted as discarded, only one that was explicitly
  // placed in the absolute section.
  return !xof_is_abs_section(sec) && sec->output_section != nullptr &&
         xof_is_abs_section(sec->output_section) && sec->sec_info_type != SECINFO_MERGED &&
         sec->sec_info_type != SECINFO_SYMBOLS_ONLY;
}

// Memory from xof_malloc goes back through free, not delete, so the unique_ptr below needs its own
// deleter.
struct free_deleter {
  void operator()(void *p) const { free(p); }
};

} // namespace

// With a null output_xof this is a final link: the value goes into data, which must point at the
// start of the section's contents. Otherwise the relocation is kept, reloc_entry is rewritten to
// suit the output section, and data changes only for partial_inplace rows or through a special
// function. The entry is modified either way, so it must not be passed through twice.
xof_reloc_status_type xof_perform_relocation(xof *abfd, arelent *reloc_entry, void *data,
                                             asection *input_section, xof *output_xof,
                                             char **error_message) {
  asymbol *symbol = reloc_symbol(reloc_entry);
  const reloc_howto_type *howto = reloc_entry->howto;
  if (howto == nullptr)
    return xof_reloc_notsupported;

  // An absolute value does not move with the layout, so a kept relocation needs only its address
  // shifted to the output section. This comes before the special function, which is not called for
  // such entries.
  if (xof_is_abs_section(symbol->section) && output_xof != nullptr) {
    reloc_entry->address += input_section->output_offset;
    return xof_reloc_ok;
  }

  xof_reloc_status_type flag = xof_reloc_ok;
  // The verdict is only remembered here: the field is still filled and the flag returned at the
  // end. Weak undefined symbols raise no complaint.
  if (xof_is_und_section(symbol->section) && (symbol->flags & SYM_WEAK) == 0 &&
      output_xof == nullptr)
    flag = xof_reloc_undefined;

  // The hook runs before the size and range checks, so it sees entries that have passed neither.
  // Any answer but xof_reloc_continue is final and also replaces a remembered undefined verdict.
  if (howto->special_function != nullptr) {
    xof_reloc_status_type cont = howto->special_function(abfd, reloc_entry, symbol, data,
                                                         input_section, output_xof, error_message);
    if (cont != xof_reloc_continue)
      return cont;
  }

  int bytes = field_bytes(howto->size);
  if (bytes < 0)
    return xof_reloc_other;
  // Taken now because the address is later moved to the output section, while data still follows
  // the input section's layout.
  xof_size_type octets = reloc_entry->address * xof_octets_per_byte(abfd);
  if (!field_in_section(abfd, input_section, reloc_entry->address, bytes))
    return xof_reloc_outofrange;

  asection *sym_section = symbol->section;
  // For a symbol in a commons section the value is not used as an offset; the section's place
  // alone counts.
  xof_vma relocation = (sym_section->flags & SECT_HOLDS_COMMONS) != 0 ? 0 : symbol->value;
  xof_vma output_base = 0;
  // When the relocation is kept outside the contents, the base is left out and the result stays
  // relative to the output section. Value 0x10, output offset 0x100 and addend 4 give 0x114, or
  // 0x1114 once a base of 0x1000 is included.
  if (sym_section->output_section != nullptr && (output_xof == nullptr || howto->partial_inplace))
    output_base = sym_section->output_section->vma;
  relocation += output_base + sym_section->output_offset;
  relocation += reloc_entry->addend;

  // The distance is counted from the input section's place in the output, and from the field
  // itself if pcrel_offset is set. A target at 0x2000 with addend -4, for a field at 0x10 of a
  // section at 0x1000, gives 0xfec.
  if (howto->pc_relative) {
    relocation -= output_vma(input_section) + input_section->output_offset;
    if (howto->pcrel_offset)
      relocation -= reloc_entry->address;
  }

  if (output_xof != nullptr) {
    if (!howto->partial_inplace) {
      // The output keeps the relocation; the contents stay as they are.
      reloc_entry->addend = relocation;
      reloc_entry->address += input_section->output_offset;
      return flag;
    }
    reloc_entry->address += input_section->output_offset;
    // In this COFF case the addend is taken out of the value again, so the field gains only the
    // symbol and section part. Other formats put the whole value both in the entry and in the
    // field.
    if (abfd->xvec->flavour == xof_target_coff_flavour && !is_intel_coff(abfd)) {
      relocation -= reloc_entry->addend;
      reloc_entry->addend = 0;
    } else {
      reloc_entry->addend = relocation;
    }
  } else {
    // The addend is already part of the value by now.
    reloc_entry->addend = 0;
  }

  // An undefined verdict is not overwritten by an overflow. The test sees the new value alone,
  // without the addend in the field, unlike the one in _xof_relocate_contents.
  if (howto->complain_on_overflow != complain_overflow_dont && flag == xof_reloc_ok)
    flag = xof_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                              xof_arch_bits_per_address(abfd), relocation);

  // Shifting a 64-bit value by 64 or more is undefined in C++, hence the guards. With rightshift 2
  // and bitpos 5, 0x1234 becomes 0x48d and then 0x91a0.
  relocation = howto->rightshift >= 64 ? 0 : relocation >> howto->rightshift;
  relocation = howto->bitpos >= 64 ? 0 : relocation << howto->bitpos;
  xof_reloc_status_type applied =
      apply_field(abfd, howto, static_cast<xof_byte *>(data) + octets, relocation, true);
  // The field has been written even when the flag reports overflow or an undefined symbol; a
  // failure to apply takes precedence over both.
  return applied == xof_reloc_ok ? flag : applied;
}

// The relocation is always kept here, so the entry is rewritten for the output and the contents
// change only for partial_inplace rows or through a special function. The buffer at data_start
// begins data_start_offset octets into the section.
xof_reloc_status_type xof_install_relocation(xof *abfd, arelent *reloc_entry, void *data_start,
                                             xof_vma data_start_offset, asection *input_section,
                                             char **error_message) {
  asymbol *symbol = reloc_symbol(reloc_entry);
  const reloc_howto_type *howto = reloc_entry->howto;
  if (howto == nullptr)
    return xof_reloc_notsupported;

  if (xof_is_abs_section(symbol->section)) {
    reloc_entry->address += input_section->output_offset;
    return xof_reloc_ok;
  }

  xof_reloc_status_type flag = xof_reloc_ok;
  if (howto->special_function != nullptr) {
    // The hook receives abfd as the output too, so it sees a non-null output as in a relocatable
    // link.
    xof_reloc_status_type cont = howto->special_function(
        abfd, reloc_entry, symbol, static_cast<xof_byte *>(data_start) - data_start_offset,
        input_section, abfd, error_message);
    if (cont != xof_reloc_continue)
      return cont;
  }

  int bytes = field_bytes(howto->size);
  if (bytes < 0 || howto->size == -1)
    return xof_reloc_other;
  // The field's place is taken before the address is moved to the output.
  xof_size_type octets = reloc_entry->address * xof_octets_per_byte(abfd);
  if (!field_in_section(abfd, input_section, reloc_entry->address, bytes))
    return xof_reloc_outofrange;

  asection *sym_section = symbol->section;
  xof_vma relocation = (sym_section->flags & SECT_HOLDS_COMMONS) != 0 ? 0 : symbol->value;
  xof_vma output_base = 0;
  if (sym_section->output_section != nullptr && howto->partial_inplace)
    output_base = sym_section->output_section->vma;
  relocation += output_base + sym_section->output_offset;
  relocation += reloc_entry->addend;

  if (howto->pc_relative) {
    relocation -= output_vma(input_section) + input_section->output_offset;
    // Unlike xof_perform_relocation, the field's address is subtracted only when the value goes
    // into the contents; otherwise the stored addend leaves it out.
    if (howto->pcrel_offset && howto->partial_inplace)
      relocation -= reloc_entry->address;
  }

  if (!howto->partial_inplace) {
    reloc_entry->addend = relocation;
    reloc_entry->address += input_section->output_offset;
    return flag;
  }
  reloc_entry->address += input_section->output_offset;
  if (abfd->xvec->flavour == xof_target_coff_flavour && !is_intel_coff(abfd)) {
    relocation -= reloc_entry->addend;
    // For this one target the entry keeps its addend although it has been taken out of the field's
    // value.
    if (strcmp(abfd->xvec->name, "coff-z8k") != 0)
      reloc_entry->addend = 0;
  } else {
    reloc_entry->addend = relocation;
  }

  if (howto->complain_on_overflow != complain_overflow_dont)
    flag = xof_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                              xof_arch_bits_per_address(abfd), relocation);

  relocation = howto->rightshift >= 64 ? 0 : relocation >> howto->rightshift;
  relocation = howto->bitpos >= 64 ? 0 : relocation << howto->bitpos;
  if (octets < data_start_offset)
    return xof_reloc_outofrange;
  // An octet offset of 0x40 with a buffer starting at 0x30 lands 0x10 into the buffer.
  xof_byte *location = static_cast<xof_byte *>(data_start) + (octets - data_start_offset);
  xof_reloc_status_type applied = apply_field(abfd, howto, location, relocation, false);
  return applied == xof_reloc_ok ? flag : applied;
}

// The caller supplies data with room for the section's whole input size. The result is data
// itself, or null on failure.
xof_byte *xof_generic_get_relocated_section_contents(xof *abfd, xof_link_info *link_info,
                                                     xof_link_order *link_order, xof_byte *data,
                                                     xof_boolean relocatable, asymbol **symbols) {
  asection *input_section = link_order->u.indirect.section;
  xof *input_xof = input_section->owner;
  xof_size_type sz = xof_section_input_size(input_section);

  // Asked before the read, so that a section whose relocations cannot be sized fails with data
  // untouched.
  if (xof_get_reloc_upper_bound(input_xof, input_section) < 0)
    return nullptr;
  if (!xof_get_section_contents(input_xof, input_section, data, 0, sz))
    return nullptr;
  return _xof_generic_relocate_contents(abfd, link_info, link_order, data, relocatable, symbols);
}

// Expects the section's raw contents in data already and relocates them in place. On a null return
// some fields may already have been changed.
xof_byte *_xof_generic_relocate_contents(xof *abfd, xof_link_info *link_info,
                                         xof_link_order *link_order, xof_byte *data,
                                         xof_boolean relocatable, asymbol **symbols) {
  asection *input_section = link_order->u.indirect.section;
  xof *input_xof = input_section->owner;
  long reloc_size = xof_get_reloc_upper_bound(input_xof, input_section);
  if (reloc_size < 0)
    return nullptr;
  if (reloc_size == 0)
    return data;

  // This owns just the array of pointers. The entries outlive it, as a relocatable link stores
  // pointers to them in the output section.
  std::unique_ptr<arelent *, free_deleter> reloc_vector(
      static_cast<arelent **>(xof_malloc(static_cast<xof_size_type>(reloc_size))));
  if (reloc_vector == nullptr)
    return nullptr;
  long reloc_count = xof_canonicalize_reloc(input_xof, input_section, reloc_vector.get(), symbols);
  if (reloc_count < 0)
    return nullptr;

  const xof_link_callbacks *callbacks = link_info->callbacks;
  unsigned int opb = xof_octets_per_byte(input_xof);
  for (long i = 0; i < reloc_count && reloc_vector.get()[i] != nullptr; i++) {
    arelent *reloc = reloc_vector.get()[i];
    asymbol *symbol = reloc_symbol(reloc);
    char *error_message = nullptr;
    xof_reloc_status_type r;

    // Tested first, since the later branches would check the range of the field. In a relocatable
    // link the entry goes on instead, so that it is recorded.
    if (!relocatable && elf_none_row(input_xof, reloc->howto)) {
      // Nothing to check or fill, also at the section's end or against any address.
      r = xof_reloc_ok;
    } else if (symbol->section != nullptr && discarded_section(symbol->section)) {
      // The field must be inside the section before it is cleared.
      int bytes = reloc->howto != nullptr ? field_bytes(reloc->howto->size) : 0;
      // An unknown size is reported the same way as a field outside the section. An entry without
      // a howto counts as having no width.
      if (bytes < 0 || !field_in_section(input_xof, input_section, reloc->address, bytes)) {
        r = xof_reloc_outofrange;
      } else {
        if (reloc->howto != nullptr)
          _xof_clear_contents(reloc->howto, input_xof, data + reloc->address * opb);
        // The entry itself is neutralized, so what a relocatable link records below no longer
        // refers to the discarded section.
        reloc->sym_ptr_ptr = &xof_abs_section.extra->symbol;
        reloc->addend = 0;
        reloc->howto = &none_howto;
        r = xof_reloc_ok;
      }
    } else if (!relocatable && (input_section->flags & SECT_ALLOCATE) != 0 &&
               _xof_is_unknown_type_stand_in(reloc->howto)) {
      // The reader has named the type.
      xof_set_error(xof_error_bad_value);
      return nullptr;
    } else if (!relocatable && unappliable_elf_row(input_xof, input_section, reloc->howto)) {
      _xof_error_handler("%B: unrecognized relocation (0x%x) in section `%A'", input_xof,
                         input_section, reloc->howto->type);
      xof_set_error(xof_error_bad_value);
      return nullptr;
    } else {
      r = xof_perform_relocation(input_xof, reloc, data, input_section,
                                 relocatable ? abfd : nullptr, &error_message);
    }

    // Entries are recorded whatever the verdict, except when out of range, and before any callback
    // can stop the link. The output's reloc_count is the next free slot, so input sections sharing
    // an output append one after another.
    if (relocatable && r != xof_reloc_outofrange) {
      asection *os = input_section->output_section;
      if (os == nullptr || xof_section_orelocation(os) == nullptr) {
        xof_set_error(xof_error_invalid_operation);
        return nullptr;
      }
      os->extra->orelocation[os->reloc_count++] = reloc;
    }

    // Looked up again because a discarded entry now points at the absolute symbol, not at the one
    // fetched above.
    const char *name = reloc_symbol(reloc)->name;
    xof_boolean go_on = true;
    switch (r) {
    case xof_reloc_ok:
      break;
    case xof_reloc_undefined:
      go_on = callbacks->undefined_symbol(link_info, name, input_xof, input_section, reloc->address,
                                          true);
      break;
    case xof_reloc_dangerous:
      // Only a special function can give this verdict, and it must have set the message, as the
      // generic code never does.
      XOF_ASSERT(error_message != nullptr);
      go_on = callbacks->reloc_dangerous(link_info, error_message, input_xof, input_section,
                                         reloc->address);
      break;
    case xof_reloc_overflow:
      go_on = callbacks->reloc_overflow(link_info, nullptr, name, reloc->howto->name, reloc->addend,
                                        input_xof, input_section, reloc->address);
      break;
    default:
      // A relocation outside its section, or one the howto cannot apply, is bad input.
      _xof_error_handler("%B(%A+0x%lx): reloc against `%s': error %d", input_xof, input_section,
                         static_cast<unsigned long>(reloc->address), name, static_cast<int>(r));
      xof_set_error(xof_error_bad_value);
      return nullptr;
    }
    // The callbacks decide whether an undefined, dangerous or overflowing relocation ends the
    // link; a false answer abandons the section.
    if (!go_on)
      return nullptr;
  }
  return data;
}

// Nothing is shrunk, and clearing again tells the caller that no further pass is wanted. In a
// relocatable link it fails and leaves again unset.
xof_boolean xof_generic_relax_section(xof *, asection *, xof_link_info *link_info,
                                      xof_boolean *again) {
  if (link_info->relocatable) {
    link_info->callbacks->einfo("%P%F: --relax and -r may not be used together\n");
    return false;
  }
  *again = false;
  return true;
}

// Succeeds without removing anything, so formats without collection keep all their sections.
xof_boolean xof_generic_gc_sections(xof *, xof_link_info *) { return true; }

// Likewise reports success with nothing merged.
xof_boolean xof_generic_merge_sections(xof *, xof_link_info *) { return true; }
