// Pruning a parsed .eh_frame after allocation (FDEs of discarded code go,
// identical CIEs of the whole link are kept once) and writing the edited
// section: entries moved, lengths and CIE pointers rewritten, augmentations
// extended and absolute pointers made pc-relative in shared output, and the
// FDE addresses recorded for the .eh_frame_hdr search table.
#include <cstdlib>
#include <cstring>

#include "elf/common.h"
#include "xof/elf-eh-frame.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"

using namespace eh_frame_detail;

namespace {

unsigned int extra_augmentation_string_bytes(const eh_cie_fde *ent) {
  return ent->cie ? ent->add_augmentation_size + ent->u.record->add_fde_encoding : 0;
}

unsigned int extra_augmentation_data_bytes(const eh_cie_fde *ent) {
  return ent->add_augmentation_size + (ent->cie ? ent->u.record->add_fde_encoding : 0);
}

xof_size_type size_of_output_cie_fde(const eh_cie_fde *ent, unsigned int alignment) {
  return ent->removed ? 0 : kept_entry_size(ent, alignment);
}

} // namespace

xof_size_type eh_frame_detail::kept_entry_size(const eh_cie_fde *ent, unsigned int alignment) {
  if (ent->size == 4)
    return 4;
  xof_size_type size =
      ent->size + extra_augmentation_string_bytes(ent) + extra_augmentation_data_bytes(ent);
  return (size + alignment - 1) / alignment * alignment;
}

namespace {

hashval_t cie_compute_hash(const cie *c) {
  hashval_t h = 0;
  auto add = [&h](const void *p, size_t n) { h = iterative_hash(p, n, h); };
  uint32_t length = static_cast<uint32_t>(c->length);
  add(&length, sizeof length);
  add(&c->version, 1);
  add(c->augmentation, strlen(c->augmentation) + 1);
  add(&c->code_align, 8);
  add(&c->data_align, 8);
  add(&c->ra_column, 8);
  add(&c->augmentation_size, 8);
  add(&c->personality.val, 8);
  add(&c->output_sec, sizeof c->output_sec);
  add(&c->per_encoding, 1);
  add(&c->lsda_encoding, 1);
  add(&c->fde_encoding, 1);
  add(&c->initial_insn_length, 1);
  add(c->initial_instructions, c->initial_insn_length);
  return h;
}

hashval_t cie_hash(const void *e) { return static_cast<const cie *>(e)->hash; }

int cie_eq(const void *e1, const void *e2) {
  const cie *c1 = static_cast<const cie *>(e1);
  const cie *c2 = static_cast<const cie *>(e2);
  return c1->hash == c2->hash && c1->length == c2->length && c1->version == c2->version &&
         c1->local_personality == c2->local_personality &&
         strcmp(c1->augmentation, c2->augmentation) == 0 && strcmp(c1->augmentation, "eh") != 0 &&
         c1->code_align == c2->code_align && c1->data_align == c2->data_align &&
         c1->ra_column == c2->ra_column && c1->augmentation_size == c2->augmentation_size &&
         c1->personality.val == c2->personality.val && c1->output_sec == c2->output_sec &&
         c1->per_encoding == c2->per_encoding && c1->lsda_encoding == c2->lsda_encoding &&
         c1->fde_encoding == c2->fde_encoding &&
         c1->initial_insn_length == c2->initial_insn_length &&
         memcmp(c1->initial_instructions, c2->initial_instructions, c1->initial_insn_length) == 0;
}

// Whether the personality symbol behind R resolves inside the output; SYM
// or H gets the symbol; false with neither when the index is bad.
bool personality_symbol(const elf_reloc_cookie *cookie, const Elf_Internal_Rela *rel,
                        Elf_Internal_Sym **sym, elf_link_hash_entry **h) {
  *sym = nullptr;
  *h = nullptr;
  xof_size_type r_symndx = rel->r_info >> cookie->r_sym_shift;
  if (r_symndx < cookie->locsymcount && cookie->locsyms != nullptr &&
      ELF_ST_BIND(cookie->locsyms[r_symndx].st_info) == STB_LOCAL) {
    *sym = &cookie->locsyms[r_symndx];
    return true;
  }
  const Elf_Internal_Shdr &symtab_hdr = elf_tdata(cookie->axof)->symtab_hdr;
  const elf_backend_data *bed = get_elf_backend_data(cookie->axof);
  xof_size_type nsyms = symtab_hdr.sh_size / bed->s->sizeof_sym;
  if (r_symndx < cookie->extsymoff || r_symndx >= nsyms || cookie->sym_hashes == nullptr ||
      cookie->sym_hashes[r_symndx - cookie->extsymoff] == nullptr)
    return false;
  *h = elf_follow_links(cookie->sym_hashes[r_symndx - cookie->extsymoff]);
  return true;
}

// The CIE entry an FDE of SEC uses instead of C: C kept, or the first
// identical CIE of the link.
eh_cie_fde *find_merged_cie(xof *abfd, xof_link_info *info, asection *sec,
                            eh_frame_hdr_info *hdr_info, elf_reloc_cookie *cookie, eh_cie_fde *c) {
  if (!c->removed)
    return c;
  cie *rec = c->u.record;
  if (rec->merged)
    return rec->place.merged_with;

  c->removed = 0;
  rec->place.sec = sec;
  if (!rec->mergeable)
    return c;

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (rec->per_encoding != DW_EH_PE_omit) {
    if (rec->personality.reloc_index >= static_cast<xof_size_type>(cookie->relend - cookie->rels))
      return c;
    cookie->rel = cookie->rels + rec->personality.reloc_index;
    Elf_Internal_Sym *sym;
    elf_link_hash_entry *h;
    if (!personality_symbol(cookie, cookie->rel, &sym, &h))
      return c;
    rec->personality.val = 0;
    bool resolves_locally = true;
    if (h != nullptr) {
      rec->personality.h = h;
      // Only a shared output asks, to make the pointer pc-relative.
      resolves_locally = info->shared && _xof_elf_symbol_refs_local_p(h, info, false);
    } else {
      asection *sym_sec = xof_section_from_elf_index(abfd, sym->st_shndx);
      if (sym_sec == nullptr)
        return c;
      if (sym_sec->kept_section != nullptr)
        sym_sec = sym_sec->kept_section;
      if (sym_sec->output_section == nullptr)
        return c;
      rec->local_personality = 1;
      rec->personality.val = sym->st_value + sym_sec->output_offset + sym_sec->output_section->vma;
    }
    if (resolves_locally && info->shared && (rec->per_encoding & 0x70) == DW_EH_PE_absptr &&
        bed->elf_backend_can_make_relative_eh_frame(abfd, info, sec)) {
      rec->make_per_encoding_relative = 1;
      rec->per_encoding_relative = 1;
    }
  }

  rec->output_sec = sec->output_section;
  rec->hash = cie_compute_hash(rec);
  if (hdr_info->cies == nullptr) {
    hdr_info->cies = htab_try_create(1, cie_hash, cie_eq, free);
    if (hdr_info->cies == nullptr)
      return c;
  }
  void **slot = htab_find_slot_with_hash(hdr_info->cies, rec, rec->hash, INSERT);
  if (slot == nullptr)
    return c;
  auto *stored = static_cast<cie *>(*slot);
  if (stored == nullptr) {
    stored = static_cast<cie *>(malloc(sizeof(cie)));
    if (stored == nullptr)
      return c;
    memcpy(stored, rec, sizeof(cie));
    *slot = stored;
    return c;
  }
  c->removed = 1;
  rec->merged = 1;
  rec->place.merged_with = stored->cie_inf;
  if (rec->make_lsda_relative)
    stored->cie_inf->u.record->make_lsda_relative = 1;
  return stored->cie_inf;
}

// Whether the location of the kept FDE ENT keeps the search table from being built. A
// library's absolute locations move at run time. A text- or data-relative one gives the
// table no address in any link: it counts from a base the unwinder chooses (the i386 one
// takes the GOT that DT_PLTGOT names, the x86-64 one none), not from a section of the
// output. That is said only where a header is made, as without one no table is missed.
bool location_prevents_table(const xof_link_info *info, const eh_frame_hdr_info *hdr_info,
                             const eh_cie_fde *ent) {
  unsigned int application = ent->fde_encoding & 0x70;
  if (info->shared && ((application == DW_EH_PE_absptr && !ent->make_relative) ||
                       application == DW_EH_PE_aligned))
    return true;
  return hdr_info->hdr_sec != nullptr &&
         (application == DW_EH_PE_textrel || application == DW_EH_PE_datarel);
}

} // namespace

xof_boolean _xof_elf_discard_section_eh_frame(xof *abfd, xof_link_info *info, asection *sec,
                                              xof_boolean (*reloc_symbol_deleted_p)(xof_vma,
                                                                                    void *),
                                              elf_reloc_cookie *cookie) {
  if (sec->sec_info_type != SECINFO_EH_FRAME)
    return false;
  auto *sec_info = static_cast<eh_frame_sec_info *>(elf_sec_info(elf_section_data(sec)));
  if (sec_info == nullptr || sec_info->pruned)
    return false;
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  xof_size_type nrels = static_cast<xof_size_type>(cookie->relend - cookie->rels);

  bool reported_encoding = false;
  for (xof_size_type i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (ent->size == 4) {
      // Only the last .eh_frame of an output section keeps its terminator.
      ent->removed = sec->map_head.s != nullptr;
      continue;
    }
    if (ent->cie)
      continue;
    XOF_ASSERT(ent->reloc_index < nrels);
    if (ent->reloc_index >= nrels)
      continue;
    cookie->rel = cookie->rels + ent->reloc_index;
    XOF_ASSERT(cookie->rel->r_offset == ent->offset + 8);
    if (reloc_symbol_deleted_p(ent->offset + 8, cookie))
      continue;
    if (location_prevents_table(info, hdr_info, ent)) {
      hdr_info->table = false;
      // One line names the section, however many of its FDEs are like this.
      if (!reported_encoding)
        info->callbacks->einfo(
            "%P: fde encoding in %B(%A) prevents .eh_frame_hdr table being created.\n", abfd,
            sec);
      reported_encoding = true;
    }
    ent->removed = 0;
    hdr_info->fde_count++;
    // The FDE keeps its own section's CIE, which leads to the one kept (eh_fde_cie).
    find_merged_cie(abfd, info, sec, hdr_info, cookie, ent + ent->u.fde.cie);
  }
  sec_info->cies = nullptr;

  unsigned int alignment = get_elf_backend_data(abfd)->elf_backend_eh_frame_address_size(abfd, sec);
  xof_size_type offset = 0;
  for (xof_size_type i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (ent->removed)
      continue;
    ent->new_offset = offset;
    offset += size_of_output_cie_fde(ent, alignment);
  }
  if (xof_section_rawsize(sec) == 0 && !xof_section_set_rawsize(sec, sec->size))
    info->callbacks->einfo("%F%P: %B(%A): %E\n", abfd, sec);
  sec->size = offset;
  sec_info->pruned = true;
  return sec->size != xof_section_rawsize(sec);
}

namespace {

// The output address of byte OFFSET of the edited section SEC.
xof_vma output_address(const asection *sec, xof_vma offset) {
  return sec->output_section->vma + sec->output_offset + offset;
}

// Rewrites the augmentation of a kept CIE at BUF (its output bytes up to END).
void write_cie(xof *abfd, asection *sec, eh_cie_fde *ent, xof_byte *contents, xof_byte *buf,
               xof_byte *end, unsigned int ptr_size) {
  const cie *rec = ent->u.record;
  unsigned int action = (ent->make_relative ? 1 : 0) | (rec->make_lsda_relative ? 2 : 0) |
                        (rec->per_encoding_relative ? 4 : 0);
  if (action == 0)
    return;
  unsigned int extra_string = extra_augmentation_string_bytes(ent);
  unsigned int extra_data = extra_augmentation_data_bytes(ent);
  xof_byte *input_end = buf + ent->size;
  const xof_byte *cur = buf + 8;
  unsigned char version = *cur++;
  char *aug = reinterpret_cast<char *>(const_cast<xof_byte *>(cur));
  cur += strlen(aug) + 1;
  xof_vma ignored;
  xof_signed_vma ignored_signed;
  read_uleb128(&cur, input_end, &ignored);
  read_sleb128(&cur, input_end, &ignored_signed);
  if (version == 1)
    cur++;
  else
    read_uleb128(&cur, input_end, &ignored);
  xof_byte *p = const_cast<xof_byte *>(cur);
  if (*aug == 'z') {
    // The parser made sure the size is one byte that can grow.
    *p++ += static_cast<xof_byte>(extra_data);
    aug++;
  }
  if (extra_string + extra_data != 0) {
    memmove(p + extra_string + extra_data, p, static_cast<size_t>(input_end - p));
    memmove(aug + extra_string, aug, static_cast<size_t>(reinterpret_cast<char *>(p) - aug));
    p += extra_string;
    if (ent->add_augmentation_size) {
      *aug++ = 'z';
      *p++ = static_cast<xof_byte>(extra_data - 1);
    }
    if (rec->add_fde_encoding) {
      XOF_ASSERT((action & 1) != 0);
      *aug++ = 'R';
      *p++ = make_pc_relative(DW_EH_PE_absptr, ptr_size);
      action &= ~1u;
    }
  }
  while (action != 0 && p < end) {
    switch (*aug++) {
    case 'L':
      if ((action & 2) != 0) {
        XOF_ASSERT(*p == ent->lsda_encoding);
        *p = make_pc_relative(*p, ptr_size);
        action &= ~2u;
      }
      p++;
      break;
    case 'P': {
      if (rec->make_per_encoding_relative)
        *p = make_pc_relative(*p, ptr_size);
      unsigned char per_encoding = *p++;
      unsigned int width = get_DW_EH_PE_width(per_encoding, ptr_size);
      XOF_ASSERT(width != 0);
      if (width == 0)
        return;
      XOF_ASSERT(((per_encoding & 0x70) == DW_EH_PE_pcrel) == rec->per_encoding_relative);
      if ((per_encoding & 0x70) == DW_EH_PE_aligned) {
        xof_vma at = static_cast<xof_vma>(p - contents);
        p = contents + ((at + width - 1) & ~static_cast<xof_vma>(width - 1));
      }
      if (p + width > end)
        return;
      if ((action & 4) != 0) {
        xof_vma value =
            read_value(abfd, p, static_cast<int>(width), (per_encoding & DW_EH_PE_signed) != 0);
        if (rec->make_per_encoding_relative)
          value -= output_address(sec, static_cast<xof_vma>(p - contents));
        else
          value += ent->offset - ent->new_offset - extra_string - extra_data;
        write_value(abfd, p, value, static_cast<int>(width));
        action &= ~4u;
      }
      p += width;
      break;
    }
    case 'R':
      if ((action & 1) != 0) {
        XOF_ASSERT(*p == ent->fde_encoding);
        *p = make_pc_relative(*p, ptr_size);
        action &= ~1u;
      }
      p++;
      break;
    case 'S':
      break;
    default:
      XOF_ASSERT(0);
      return;
    }
  }
}

// The address the search table's rows are relative to.
xof_vma search_table_base(const eh_frame_hdr_info *hdr_info) {
  const asection *hdr_sec = hdr_info->hdr_sec;
  return hdr_sec != nullptr && hdr_sec->output_section != nullptr ? hdr_sec->output_section->vma
                                                                  : 0;
}

// Rewrites a kept FDE at BUF (its output bytes up to END).
void write_fde(xof *abfd, xof_link_info *info, asection *sec, const eh_frame_sec_info *sec_info,
               eh_cie_fde *ent, xof_byte *contents, xof_byte *buf, xof_byte *end,
               unsigned int ptr_size) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  eh_cie_fde *cie_ent = eh_fde_cie(ent);
  asection *cie_sec = cie_ent->u.record->place.sec;
  xof_vma cie_pointer =
      (ent->new_offset + sec->output_offset + 4) - (cie_ent->new_offset + cie_sec->output_offset);
  write_value(abfd, buf + 4, cie_pointer, 4);

  unsigned int width = get_DW_EH_PE_width(ent->fde_encoding, ptr_size);
  bool is_signed = (ent->fde_encoding & DW_EH_PE_signed) != 0;
  xof_vma value = read_value(abfd, buf + 8, static_cast<int>(width), is_signed);
  xof_vma address = value;
  if (value != 0) {
    switch (ent->fde_encoding & 0x70) {
    case DW_EH_PE_textrel:
    case DW_EH_PE_datarel:
      // Such locations left the table out when the section was pruned.
      XOF_ASSERT(hdr_info->array == nullptr);
      break;
    case DW_EH_PE_pcrel:
      value += ent->offset - ent->new_offset;
      address += output_address(sec, ent->offset + 8);
      break;
    default:
      break;
    }
    if (ent->make_relative)
      value -= output_address(sec, ent->new_offset + 8);
    write_value(abfd, buf + 8, value, static_cast<int>(width));
  }
  if (hdr_info->array != nullptr) {
    XOF_ASSERT(hdr_info->array_count < hdr_info->fde_count);
    xof_vma fde = output_address(sec, ent->new_offset) - search_table_base(hdr_info);
    // A row the table's 32 bits cannot hold is left out, and with it the table.
    if (hdr_info->array_count < hdr_info->fde_count && fits_sdata4(fde, ptr_size)) {
      hdr_info->array[hdr_info->array_count].initial_loc = address;
      hdr_info->array[hdr_info->array_count++].fde = static_cast<uint32_t>(fde);
    }
  }

  if ((ent->lsda_encoding & 0x70) == DW_EH_PE_pcrel || cie_ent->u.record->make_lsda_relative) {
    xof_byte *lsda = buf + 8 + ent->lsda_offset;
    unsigned int lsda_width = get_DW_EH_PE_width(ent->lsda_encoding, ptr_size);
    if (lsda_width != 0 && lsda + lsda_width <= end) {
      xof_vma lsda_value = read_value(abfd, lsda, static_cast<int>(lsda_width),
                                      (ent->lsda_encoding & DW_EH_PE_signed) != 0);
      if (lsda_value != 0) {
        if ((ent->lsda_encoding & 0x70) == DW_EH_PE_pcrel)
          lsda_value += ent->offset - ent->new_offset;
        else
          lsda_value -= output_address(sec, ent->new_offset + 8 + ent->lsda_offset);
        write_value(abfd, lsda, lsda_value, static_cast<int>(lsda_width));
      }
    }
  } else if (ent->add_augmentation_size) {
    // A zero augmentation size after the initial location and range.
    xof_byte *p = buf + 8 + 2 * width;
    memmove(p + 1, p, static_cast<size_t>(end - p - 1));
    *p = 0;
  }

  if (ent->has_set_loc) {
    const unsigned int *set_loc = _xof_elf_eh_frame_set_loc(sec_info, ent);
    xof_vma n = ent->new_offset + 8 + extra_augmentation_data_bytes(ent);
    for (unsigned int i = 1; i <= set_loc[0]; i++) {
      xof_byte *field = contents + n + set_loc[i];
      if (field + width > end)
        continue;
      xof_vma v = read_value(abfd, field, static_cast<int>(width), is_signed);
      if (v == 0)
        continue;
      if ((ent->fde_encoding & 0x70) == DW_EH_PE_pcrel)
        v += ent->offset + 8 - n;
      if (ent->make_relative)
        v -= output_address(sec, n + set_loc[i]);
      write_value(abfd, field, v, static_cast<int>(width));
    }
  }
}

} // namespace

xof_boolean _xof_elf_write_section_eh_frame(xof *output, xof_link_info *info, asection *sec,
                                            xof_byte *contents) {
  auto *sec_info = sec->sec_info_type == SECINFO_EH_FRAME
                       ? static_cast<eh_frame_sec_info *>(elf_sec_info(elf_section_data(sec)))
                       : nullptr;
  if (sec_info == nullptr || !sec_info->pruned)
    return xof_set_section_contents(output, sec->output_section, contents,
                                    static_cast<file_ptr>(sec->output_offset), sec->size);

  unsigned int ptr_size =
      get_elf_backend_data(output)->elf_backend_eh_frame_address_size(output, sec);
  XOF_ASSERT(ptr_size != 0);
  if (ptr_size == 0)
    return false;
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  if (hdr_info->table && hdr_info->array == nullptr)
    hdr_info->array = static_cast<eh_frame_array_ent *>(xof_malloc(
        (hdr_info->fde_count != 0 ? hdr_info->fde_count : 1) * sizeof(eh_frame_array_ent)));

  // Entries that move up go first, from the last; then those that move down.
  for (xof_size_type i = sec_info->count; i-- > 0;) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (!ent->removed && ent->new_offset > ent->offset)
      memmove(contents + ent->new_offset, contents + ent->offset, ent->size);
  }
  for (xof_size_type i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (!ent->removed && ent->new_offset < ent->offset)
      memmove(contents + ent->new_offset, contents + ent->offset, ent->size);
  }

  bool ends_in_terminator = false;
  for (xof_size_type i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (ent->removed)
      continue;
    if (ent->size == 4) {
      XOF_ASSERT(i == sec_info->count - 1);
      ends_in_terminator = true;
      continue;
    }
    ends_in_terminator = false;
    xof_byte *buf = contents + ent->new_offset;
    xof_size_type out_size = size_of_output_cie_fde(ent, ptr_size);
    xof_byte *end = buf + out_size;
    write_value(output, buf, out_size - 4, 4);
    memset(buf + ent->size, 0, out_size - ent->size);
    if (ent->cie)
      write_cie(output, sec, ent, contents, buf, end, ptr_size);
    else
      write_fde(output, info, sec, sec_info, ent, contents, buf, end, ptr_size);
  }

  // A kept terminator is the one entry not padded to the pointer size.
  xof_size_type padded = sec->size - (ends_in_terminator ? 4 : 0);
  if (padded % ptr_size != 0) {
    _xof_error_handler("%B: internal error: .eh_frame of %B is %lu bytes", output, sec->owner,
                       static_cast<unsigned long>(sec->size));
    xof_abort();
  }
  return xof_set_section_contents(output, sec->output_section, contents,
                                  static_cast<file_ptr>(sec->output_offset), sec->size);
}
