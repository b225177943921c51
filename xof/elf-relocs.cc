// ELF relocation tables: the core's relocation queries, the dynamic
// relocations of linked images, and the relocation services ELF back ends
// share.
#include "elf/common.h"
#include "xof/elf-eh-frame.h"
#include "xof/elf-xof.h"
#include "xof/elfcode-syms.h"
#include "xof/reloc.h"

long _xof_elf_get_reloc_upper_bound(xof *abfd, asection *asect) {
  // Callers allocate what this answers: relocations the file cannot hold are refused.
  if ((asect->flags & SECT_HAS_RELOCS) != 0) {
    const xof_elf_section_data *esd = elf_section_data(asect);
    // A section may have a second relocation table, so that header is checked only when present.
    if (!_xof_elf_table_in_file(abfd, elf_rel_hdr(esd)) ||
        (elf_rel_hdr2(esd) != nullptr && !_xof_elf_table_in_file(abfd, elf_rel_hdr2(esd))))
      return -1;
  }
  // The extra pointer is for the null that _xof_elf_canonicalize_reloc writes at the end: 3
  // relocations need room for 4 pointers.
  return static_cast<long>((asect->reloc_count + 1) * sizeof(arelent *));
}

long _xof_elf_canonicalize_reloc(xof *abfd, asection *section, arelent **relptr,
                                 asymbol **symbols) {
  if (!get_elf_backend_data(abfd)->s->slurp_reloc_table(abfd, section, symbols, false))
    return -1;
  // The array exists only once the table has been read, so it is fetched after the call above.
  // RELPTR receives pointers into this array, not copies, and the caller must provide reloc_count
  // + 1 slots.
  arelent *tblptr = xof_section_relocation(section);
  for (unsigned int i = 0; i < section->reloc_count; i++)
    *relptr++ = tblptr++;
  *relptr = nullptr;
  return section->reloc_count;
}

namespace {

// The relocation sections of a linked image that refer to its .dynsym.
bool is_dynamic_reloc_section(xof *abfd, asection *s) {
  const Elf_Internal_Shdr &hdr = elf_section_data(s)->this_hdr;
  return hdr.sh_link == elf_tdata(abfd)->dynsymtab_section &&
         (hdr.sh_type == SHT_REL || hdr.sh_type == SHT_RELA);
}

xof_size_type entries(const Elf_Internal_Shdr &hdr) {
  // An entry size of 0 counts as no entries instead of dividing by zero. A partial entry at the
  // end is dropped: 50 bytes of 24-byte entries give 2.
  return hdr.sh_entsize != 0 ? hdr.sh_size / hdr.sh_entsize : 0;
}

} // namespace

long _xof_elf_get_dynamic_reloc_upper_bound(xof *abfd) {
  if (elf_tdata(abfd)->dynsymtab_section == 0) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  // Starts at 1 for the closing null. Two sections with 10 and 3 entries give 14 pointers.
  xof_size_type count = 1;
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if (!is_dynamic_reloc_section(abfd, s))
      continue;
    if (!_xof_elf_table_in_file(abfd, &elf_section_data(s)->this_hdr))
      return -1;
    count += entries(elf_section_data(s)->this_hdr);
  }
  return static_cast<long>(count * sizeof(arelent *));
}

long _xof_elf_canonicalize_dynamic_reloc(xof *abfd, arelent **storage, asymbol **syms) {
  if (elf_tdata(abfd)->dynsymtab_section == 0) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  auto slurp = get_elf_backend_data(abfd)->s->slurp_reloc_table;
  long ret = 0;
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if (!is_dynamic_reloc_section(abfd, s))
      continue;
    // The last argument asks for the dynamic relocations, unlike the false in
    // _xof_elf_canonicalize_reloc. On failure STORAGE may be partly filled and has no closing
    // null.
    if (!slurp(abfd, s, syms, true))
      return -1;
    // A section of size 0 reads nothing and has no relocation array.
    xof_size_type count =
        xof_section_relocation(s) != nullptr ? entries(elf_section_data(s)->this_hdr) : 0;
    // The sections are chosen and counted with the same helpers as in
    // _xof_elf_get_dynamic_reloc_upper_bound, so storage of that size suffices. Change both
    // together.
    for (xof_size_type i = 0; i < count; i++)
      *storage++ = xof_section_relocation(s) + i;
    ret += static_cast<long>(count);
  }
  *storage = nullptr;
  // The closing null is not part of the count.
  return ret;
}

xof_boolean _xof_elf_validate_reloc(xof *abfd, arelent *areloc) {
  // A relocation from a file of the output's own vector needs nothing.
  if ((*areloc->sym_ptr_ptr)->the_xof != nullptr &&
      (*areloc->sym_ptr_ptr)->the_xof->xvec == abfd->xvec)
    return true;

  const reloc_howto_type *howto = areloc->howto;
  xof_reloc_code_real_type code = XOF_RELOC_NONE;
  bool known = true;
  // The old howto is reduced to its width and whether it is pc-relative, which together pick a
  // generic code the output's back end can look up. The two lists differ: 12 and 24 bits are known
  // only as pc-relative, 14 and 26 only as absolute.
  if (howto->pc_relative) {
    switch (howto->bitsize) {
    case 8:
      code = XOF_RELOC_8_PCREL;
      break;
    case 12:
      code = XOF_RELOC_12_PCREL;
      break;
    case 16:
      code = XOF_RELOC_16_PCREL;
      break;
    case 24:
      code = XOF_RELOC_24_PCREL;
      break;
    case 32:
      code = XOF_RELOC_32_PCREL;
      break;
    case 64:
      code = XOF_RELOC_64_PCREL;
      break;
    default:
      known = false;
      break;
    }
  } else {
    switch (howto->bitsize) {
    case 8:
      code = XOF_RELOC_8;
      break;
    case 14:
      code = XOF_RELOC_14;
      break;
    case 16:
      code = XOF_RELOC_16;
      break;
    case 26:
      code = XOF_RELOC_26;
      break;
    case 32:
      code = XOF_RELOC_32;
      break;
    case 64:
      code = XOF_RELOC_64;
      break;
    default:
      known = false;
      break;
    }
  }
  // A width without a code and a code the back end lacks end in the same error, with the
  // relocation left unchanged.
  reloc_howto_type *newhowto = known ? xof_reloc_type_lookup(abfd, code) : nullptr;
  if (newhowto == nullptr) {
    _xof_error_handler("%B: unsupported relocation type %s", abfd, howto->name);
    xof_set_error(xof_error_bad_value);
    return false;
  }
  // Keep the value the same when the new howto measures from elsewhere.
  if (howto->pc_relative && howto->pcrel_offset != newhowto->pcrel_offset) {
    // For a relocation at address 0x10 with addend 0x20, the addend becomes 0x30 if the new howto
    // has pcrel_offset set, and 0x10 if only the old one had it.
    if (newhowto->pcrel_offset)
      areloc->addend += areloc->address;
    else
      areloc->addend -= areloc->address;
  }
  // Replaced last, because the adjustment above compares the old howto with the new one.
  areloc->howto = newhowto;
  return true;
}

xof_reloc_status_type xof_elf_generic_reloc(xof *, arelent *reloc_entry, asymbol *symbol, void *,
                                            asection *input_section, xof *output_xof, char **) {
  // In relocatable output, a relocation against an ordinary symbol with no addend to store in the
  // section only moves with its section: address 8 in an input placed at 0x100 becomes 0x108.
  // Section symbols, in-place addends and final links go on to the generic code.
  if (output_xof != nullptr && (symbol->flags & SYM_NAMES_SECTION) == 0 &&
      (!reloc_entry->howto->partial_inplace || reloc_entry->addend == 0)) {
    reloc_entry->address += input_section->output_offset;
    return xof_reloc_ok;
  }
  return xof_reloc_continue;
}

xof_reloc_status_type _xof_elf_rel_vtable_reloc_fn(xof *, arelent *, asymbol *, void *, asection *,
                                                   xof *, char **) {
  // Reports success without touching the relocation or the section contents.
  return xof_reloc_ok;
}

elf_reloc_type_class _xof_elf_reloc_type_class(const Elf_Internal_Rela *) {
  return reloc_class_normal;
}

void _xof_elf_no_info_to_howto(xof *, arelent *, Elf_Internal_Rela *) {
  _xof_abort("elf.c", __LINE__, __func__);
}

xof_vma _xof_elf_section_offset(xof *abfd, xof_link_info *info, asection *sec, xof_vma offset) {
  // Stabs and .eh_frame sections may have their contents edited by the linker, so an input offset
  // there has to be translated by the code that did the editing. In other sections offsets stay as
  // they are.
  switch (sec->sec_info_type) {
  case SECINFO_STAB_TABLE:
    return _xof_stab_section_offset(sec, elf_sec_info(elf_section_data(sec)), offset);
  case SECINFO_EH_FRAME:
    return _xof_elf_eh_frame_section_offset(abfd, info, sec, offset);
  default:
    return offset;
  }
}
