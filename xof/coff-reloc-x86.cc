// The relocation tables of the two PE builds (i386 and x86-64), indexed by the
// COFF relocation type, with their lookups, the adjustment a final link asks
// for each relocation, the special function of the named rows, and the test
// for relocations that need base relocations.
#include <strings.h>

#include "xof/libcoff.h"
#include "xof/libxof.h"

namespace {

constexpr unsigned int howto_count = 21;
constexpr unsigned int secrel32_type = 11;

xof_reloc_status_type coff_i386_reloc(xof *, arelent *, asymbol *, void *, asection *, xof *,
                                      char **);
xof_reloc_status_type coff_amd64_reloc(xof *, arelent *, asymbol *, void *, asection *, xof *,
                                       char **);

constexpr xof_vma field_mask(int bytes) {
  return bytes == 8 ? ~static_cast<xof_vma>(0) : (static_cast<xof_vma>(1) << (8 * bytes)) - 1;
}

template <auto Fn>
constexpr reloc_howto_type row(unsigned int type, const char *name, int bytes, bool pcrel,
                               bool pcrel_offset = true) {
  return xof_howto_row(type, bytes, 8 * static_cast<unsigned int>(bytes), pcrel,
                       pcrel ? complain_overflow_signed : complain_overflow_bitfield, Fn, name,
                       true, field_mask(bytes), pcrel_offset);
}

constexpr reloc_howto_type empty(unsigned int type) {
  return xof_howto_row(type, 1, 0, false, complain_overflow_dont, nullptr, nullptr, false, 0,
                       false);
}

constexpr auto i386 = coff_i386_reloc;
constexpr auto amd64 = coff_amd64_reloc;

reloc_howto_type i386_howto_table[howto_count] = {
    empty(0),
    empty(1),
    empty(2),
    empty(3),
    empty(4),
    empty(5),
    row<i386>(6, "dir32", 4, false),
    row<i386>(7, "rva32", 4, false, false),
    empty(8),
    empty(9),
    empty(10),
    row<i386>(11, "secrel32", 4, false),
    empty(12),
    empty(13),
    empty(14),
    row<i386>(15, "8", 1, false),
    row<i386>(16, "16", 2, false),
    row<i386>(17, "32", 4, false),
    row<i386>(18, "DISP8", 1, true),
    row<i386>(19, "DISP16", 2, true),
    row<i386>(20, "DISP32", 4, true),
};

reloc_howto_type amd64_howto_table[howto_count] = {
    empty(0),
    row<amd64>(1, "R_X86_64_64", 8, false),
    row<amd64>(2, "R_X86_64_32", 4, false),
    row<amd64>(3, "rva32", 4, false, false),
    row<amd64>(4, "R_X86_64_PC32", 4, true),
    row<amd64>(5, "DISP32+1", 4, true),
    row<amd64>(6, "DISP32+2", 4, true),
    row<amd64>(7, "DISP32+3", 4, true),
    row<amd64>(8, "DISP32+4", 4, true),
    row<amd64>(9, "DISP32+5", 4, true),
    empty(10),
    row<amd64>(11, "secrel32", 4, false),
    empty(12),
    empty(13),
    row<amd64>(14, "R_X86_64_PC64", 8, true),
    row<amd64>(15, "R_X86_64_8", 1, false),
    row<amd64>(16, "R_X86_64_16", 2, false),
    row<amd64>(17, "R_X86_64_32S", 4, false),
    row<amd64>(18, "R_X86_64_PC8", 1, true),
    row<amd64>(19, "R_X86_64_PC16", 2, true),
    row<amd64>(20, "R_X86_64_PC32", 4, true),
};

// What the two builds differ in.
struct i386_machine {
  static constexpr bool amd64 = false;
  static constexpr unsigned int rva_type = 7;
  static reloc_howto_type *table() { return i386_howto_table; }
};

struct amd64_machine {
  static constexpr bool amd64 = true;
  static constexpr unsigned int rva_type = 3;
  static reloc_howto_type *table() { return amd64_howto_table; }
};

bool is_coff(const xof *abfd) { return abfd->xvec->flavour == xof_target_coff_flavour; }

template <class M> reloc_howto_type *howto_at(unsigned int type) {
  return type < howto_count ? &M::table()[type] : nullptr;
}

// Reverses what the generic relocation code will add, so that the field ends
// up as a COFF linker leaves it.
template <class M>
xof_reloc_status_type x86_reloc(xof *abfd, arelent *reloc_entry, asymbol *symbol, void *data,
                                asection *input_section, xof *output_xof, char **) {
  const reloc_howto_type *howto = reloc_entry->howto;
  xof_vma diff;
  if ((symbol->section->flags & SECT_HOLDS_COMMONS) != 0 || output_xof != nullptr) {
    diff = reloc_entry->addend;
    if (howto->type == M::rva_type && output_xof != nullptr && is_coff(output_xof))
      diff -= pe_data(output_xof)->pe_opthdr.ImageBase;
  } else if (howto->pc_relative && howto->pcrel_offset) {
    diff = -(static_cast<xof_vma>(1) << howto->size);
  } else if ((symbol->flags & SYM_WEAK) != 0) {
    diff = reloc_entry->addend - symbol->value;
  } else {
    diff = -reloc_entry->addend;
  }
  if (diff == 0)
    return xof_reloc_continue;

  int bytes = howto->size == RSIZE_1_BYTE                ? 1
              : howto->size == RSIZE_2_BYTES             ? 2
              : howto->size == RSIZE_4_BYTES             ? 4
              : howto->size == RSIZE_8_BYTES && M::amd64 ? 8
                                                         : 0;
  if (bytes == 0)
    xof_abort();
  xof_size_type limit = xof_section_input_size(input_section);
  if (reloc_entry->address > limit || limit - reloc_entry->address < static_cast<unsigned>(bytes))
    return xof_reloc_outofrange;
  xof_byte *addr = static_cast<xof_byte *>(data) + reloc_entry->address;
  xof_vma mask = howto->src_mask;
  xof_vma x;
  switch (bytes) {
  case 1:
    x = *addr;
    break;
  case 2:
    x = abfd->xvec->xof_getx16(addr);
    break;
  case 4:
    x = abfd->xvec->xof_getx32(addr);
    break;
  default:
    x = abfd->xvec->xof_getx64(addr);
    break;
  }
  x = (x & ~mask) | (((x & mask) + diff) & mask);
  switch (bytes) {
  case 1:
    *addr = static_cast<xof_byte>(x);
    break;
  case 2:
    abfd->xvec->xof_putx16(x, addr);
    break;
  case 4:
    abfd->xvec->xof_putx32(x, addr);
    break;
  default:
    abfd->xvec->xof_putx64(x, addr);
    break;
  }
  return xof_reloc_continue;
}

xof_reloc_status_type coff_i386_reloc(xof *abfd, arelent *reloc_entry, asymbol *symbol, void *data,
                                      asection *input_section, xof *output_xof,
                                      char **error_message) {
  return x86_reloc<i386_machine>(abfd, reloc_entry, symbol, data, input_section, output_xof,
                                 error_message);
}

xof_reloc_status_type coff_amd64_reloc(xof *abfd, arelent *reloc_entry, asymbol *symbol, void *data,
                                       asection *input_section, xof *output_xof,
                                       char **error_message) {
  return x86_reloc<amd64_machine>(abfd, reloc_entry, symbol, data, input_section, output_xof,
                                  error_message);
}

// The output-section address that a section-relative relocation is measured from.
bool secrel_base(xof *abfd, coff_link_hash_entry *h, const internal_syment *sym, xof_vma *base) {
  asection *sec = nullptr;
  if (h != nullptr &&
      (coff_link_type(h) == xof_link_hash_defined || coff_link_type(h) == xof_link_hash_defweak)) {
    sec = h->u.def.section;
  } else {
    int i = 0;
    for (sec = abfd->sections; sec != nullptr; sec = sec->next)
      if (++i == sym->n_scnum)
        break;
  }
  if (sec == nullptr || sec->output_section == nullptr)
    return false;
  *base = sec->output_section->vma;
  return true;
}

template <class M>
reloc_howto_type *rtype_to_howto(xof *abfd, asection *sec, internal_reloc *rel,
                                 coff_link_hash_entry *h, internal_syment *sym, xof_vma *addendp) {
  if (rel->r_type >= howto_count) {
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  reloc_howto_type *howto = &M::table()[rel->r_type];
  *addendp = 0;
  // A displacement that ends 1 to 5 bytes before the next instruction.
  if (M::amd64 && rel->r_type >= 5 && rel->r_type <= 9) {
    *addendp -= rel->r_type - 4;
    rel->r_type = 4;
  }
  if (howto->pc_relative)
    *addendp += sec->vma;
  if (sym != nullptr && sym->n_scnum == 0 && sym->n_value != 0)
    XOF_ASSERT(h != nullptr);
  if (howto->pc_relative) {
    *addendp -= 4;
    if (sym != nullptr && sym->n_scnum != 0)
      *addendp -= sym->n_value;
  }
  if (rel->r_type == M::rva_type && sec->output_section != nullptr &&
      is_coff(sec->output_section->owner))
    *addendp -= pe_data(sec->output_section->owner)->pe_opthdr.ImageBase;
  if (!M::amd64)
    XOF_ASSERT(sym != nullptr);
  xof_vma base;
  if (rel->r_type == secrel32_type && sym != nullptr && secrel_base(abfd, h, sym, &base))
    *addendp -= base;
  return howto;
}

template <class M>
xof_boolean relocate_section(xof *output_xof, xof_link_info *info, xof *input_xof,
                             asection *input_section, xof_byte *contents, internal_reloc *relocs,
                             internal_syment *syms, asection **sections) {
  if (info->relocatable)
    return true;
  return _xof_coff_generic_relocate_section(output_xof, info, input_xof, input_section, contents,
                                            relocs, syms, sections);
}

template <class M> xof_boolean in_reloc_p(const reloc_howto_type *howto) {
  return !howto->pc_relative && howto->type != M::rva_type && howto->type != secrel32_type;
}

template <class M> reloc_howto_type *name_lookup(const char *name) {
  for (unsigned int i = 0; i < howto_count; i++) {
    reloc_howto_type *h = &M::table()[i];
    if (h->name != nullptr && strcasecmp(h->name, name) == 0)
      return h;
  }
  return nullptr;
}

} // namespace

reloc_howto_type *coff_i386_howto(unsigned int type) { return howto_at<i386_machine>(type); }
reloc_howto_type *coff_amd64_howto(unsigned int type) { return howto_at<amd64_machine>(type); }

reloc_howto_type *coff_i386_reloc_type_lookup(xof *, xof_reloc_code_real_type code) {
  switch (code) {
  case XOF_RELOC_RVA:
    return &i386_howto_table[7];
  case XOF_RELOC_32:
    return &i386_howto_table[6];
  case XOF_RELOC_32_PCREL:
    return &i386_howto_table[20];
  case XOF_RELOC_16:
    return &i386_howto_table[16];
  case XOF_RELOC_16_PCREL:
    return &i386_howto_table[19];
  case XOF_RELOC_8:
    return &i386_howto_table[15];
  case XOF_RELOC_8_PCREL:
    return &i386_howto_table[18];
  case XOF_RELOC_32_SECREL:
    return &i386_howto_table[11];
  default:
    XOF_FAIL();
    return nullptr;
  }
}

reloc_howto_type *coff_amd64_reloc_type_lookup(xof *, xof_reloc_code_real_type code) {
  switch (code) {
  case XOF_RELOC_RVA:
    return &amd64_howto_table[3];
  case XOF_RELOC_32:
    return &amd64_howto_table[2];
  case XOF_RELOC_32_PCREL:
    return &amd64_howto_table[4];
  case XOF_RELOC_16:
    return &amd64_howto_table[16];
  case XOF_RELOC_16_PCREL:
    return &amd64_howto_table[19];
  case XOF_RELOC_8:
    return &amd64_howto_table[15];
  case XOF_RELOC_8_PCREL:
    return &amd64_howto_table[18];
  case XOF_RELOC_32_SECREL:
    return &amd64_howto_table[11];
  case XOF_RELOC_64:
    return &amd64_howto_table[1];
  case XOF_RELOC_64_PCREL:
    return &amd64_howto_table[14];
  case XOF_RELOC_X86_64_32S:
    return &amd64_howto_table[17];
  default:
    XOF_FAIL();
    return nullptr;
  }
}

reloc_howto_type *coff_i386_reloc_name_lookup(xof *, const char *name) {
  return name_lookup<i386_machine>(name);
}
reloc_howto_type *coff_amd64_reloc_name_lookup(xof *, const char *name) {
  return name_lookup<amd64_machine>(name);
}

reloc_howto_type *coff_i386_rtype_to_howto(xof *abfd, asection *sec, internal_reloc *rel,
                                           coff_link_hash_entry *h, internal_syment *sym,
                                           xof_vma *addendp) {
  return rtype_to_howto<i386_machine>(abfd, sec, rel, h, sym, addendp);
}
reloc_howto_type *coff_amd64_rtype_to_howto(xof *abfd, asection *sec, internal_reloc *rel,
                                            coff_link_hash_entry *h, internal_syment *sym,
                                            xof_vma *addendp) {
  return rtype_to_howto<amd64_machine>(abfd, sec, rel, h, sym, addendp);
}

xof_boolean coff_pe_i386_relocate_section(xof *output_xof, xof_link_info *info, xof *input_xof,
                                          asection *input_section, xof_byte *contents,
                                          internal_reloc *relocs, internal_syment *syms,
                                          asection **sections) {
  return relocate_section<i386_machine>(output_xof, info, input_xof, input_section, contents,
                                        relocs, syms, sections);
}
xof_boolean coff_pe_amd64_relocate_section(xof *output_xof, xof_link_info *info, xof *input_xof,
                                           asection *input_section, xof_byte *contents,
                                           internal_reloc *relocs, internal_syment *syms,
                                           asection **sections) {
  return relocate_section<amd64_machine>(output_xof, info, input_xof, input_section, contents,
                                         relocs, syms, sections);
}

xof_boolean coff_i386_in_reloc_p(xof *, const reloc_howto_type *howto) {
  return in_reloc_p<i386_machine>(howto);
}
xof_boolean coff_amd64_in_reloc_p(xof *, const reloc_howto_type *howto) {
  return in_reloc_p<amd64_machine>(howto);
}
