// Indirect functions (STT_GNU_IFUNC) for the machine back ends: the sections
// that hold their PLT entries and relocations, the count of dynamic
// relocations against them in input sections, and their PLT, GOT and
// relocation space when the dynamic sections are sized.
#include "xof/elflink.h"
#include "xof/libxof.h"

namespace {

xof_size_type reloc_size(const elf_backend_data *bed) {
  return bed->rela_plts_and_copies_p ? bed->s->sizeof_rela : bed->s->sizeof_rel;
}

asection *make_section(xof *abfd, const char *name, flagword flags, unsigned int align) {
  asection *s = xof_make_section_with_flags(abfd, name, flags);
  if (s != nullptr)
    s->alignment_power = align;
  return s;
}

} // namespace

xof_boolean _xof_elf_create_ifunc_sections(xof *axof, xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->irelifunc != nullptr || htab->iplt != nullptr)
    return true;
  const elf_backend_data *bed = get_elf_backend_data(axof);
  flagword flags = bed->dynamic_sec_flags;
  unsigned int align = bed->s->log_file_align;

  // A shared output calls IFUNCs through its normal PLT; only relocations
  // in its input sections need a section of their own.
  if (info->shared) {
    htab->irelifunc = make_section(axof, bed->rela_plts_and_copies_p ? ".rela.ifunc" : ".rel.ifunc",
                                   flags | SECT_NOT_WRITABLE, align);
    return htab->irelifunc != nullptr;
  }

  flagword pltflags = flags | SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_CODE;
  if (bed->plt_not_loaded)
    pltflags &= ~(SECT_HOLDS_CODE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
  if (bed->plt_readonly)
    pltflags |= SECT_NOT_WRITABLE;
  htab->iplt = make_section(axof, ".iplt", pltflags, bed->plt_alignment);
  if (htab->iplt == nullptr)
    return false;
  htab->irelplt = make_section(axof, bed->rela_plts_and_copies_p ? ".rela.iplt" : ".rel.iplt",
                               flags | SECT_NOT_WRITABLE, align);
  if (htab->irelplt == nullptr)
    return false;
  htab->igotplt = make_section(axof, bed->want_got_plt ? ".igot.plt" : ".igot", flags, align);
  return htab->igotplt != nullptr;
}

asection *_xof_elf_create_ifunc_dyn_reloc(xof *axof, xof_link_info *info, asection *section,
                                          asection *sreloc, elf_dyn_relocs **head) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (sreloc == nullptr) {
    const elf_backend_data *bed = get_elf_backend_data(axof);
    if (htab->dynobj == nullptr)
      htab->dynobj = axof;
    sreloc = _xof_elf_make_dynamic_reloc_section(section, htab->dynobj, bed->s->log_file_align,
                                                 axof, bed->rela_plts_and_copies_p);
    if (sreloc == nullptr)
      return nullptr;
  }
  elf_dyn_relocs *p = *head;
  if (p == nullptr || p->sec != section) {
    xof *owner = htab->dynobj != nullptr ? htab->dynobj : axof;
    p = static_cast<elf_dyn_relocs *>(xof_alloc(owner, sizeof(elf_dyn_relocs)));
    if (p == nullptr)
      return nullptr;
    p->next = *head;
    p->sec = section;
    p->count = 0;
    p->pc_count = 0;
    *head = p;
  }
  p->count += 1;
  return sreloc;
}

xof_boolean _xof_elf_allocate_ifunc_dyn_relocs(xof_link_info *info, elf_link_hash_entry *h,
                                               elf_dyn_relocs **head, unsigned int plt_entry_size,
                                               unsigned int got_entry_size) {
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(info->output_xof);

  // Garbage collection swept the function away, with all code that referred
  // to it: a slot would have the loader call its resolver at address 0.
  const asection *def = elf_root(h)->u.def.section;
  if (info->gc_sections && def != nullptr && !def->gc_mark &&
      (def->flags & SECT_DROP_FROM_OUTPUT) != 0) {
    h->got = htab->init_got_offset;
    h->plt = htab->init_plt_offset;
    *head = nullptr;
    return true;
  }

  // An executable's loader resolves the PLT slot, so the address the
  // program compares against would differ from the one libraries see.
  if (!info->shared && (h->dynindx != -1 || info->export_dynamic) && h->pointer_equality_needed) {
    info->callbacks->einfo("%F%P: dynamic STT_GNU_IFUNC symbol `%s' with pointer equality in "
                           "`%B' can not be used when making an executable; recompile with "
                           "-fPIE and relink with -pie\n",
                           h->root.string, elf_root(h)->u.def.section->owner);
    xof_set_error(xof_error_bad_value);
    return false;
  }

  // A regular object that defined the symbol before a later input's IFUNC
  // took its place has counted its references without marking it referenced.
  if (!h->ref_regular && h->got.refcount <= 0 && h->plt.refcount <= 0 && *head == nullptr) {
    h->got = htab->init_got_offset;
    h->plt = htab->init_plt_offset;
    *head = nullptr;
    return true;
  }

  asection *plt, *gotplt, *relplt;
  if (htab->splt != nullptr) {
    plt = htab->splt;
    gotplt = htab->sgotplt;
    relplt = htab->srelplt;
    if (plt->size == 0)
      plt->size += plt_entry_size; // the PLT header
  } else {
    plt = htab->iplt;
    gotplt = htab->igotplt;
    relplt = htab->irelplt;
  }
  if (plt == nullptr || gotplt == nullptr || relplt == nullptr) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  h->plt.offset = plt->size;
  plt->size += plt_entry_size;
  gotplt->size += got_entry_size;
  relplt->size += reloc_size(bed);
  relplt->reloc_count++;

  if (info->shared && h->non_got_ref && htab->irelifunc != nullptr) {
    // References scanned before an input defined the symbol as an IFUNC were
    // counted as those of any symbol: the PC-relative ones reach the PLT
    // entry and take no record.
    for (elf_dyn_relocs *p = *head; p != nullptr; p = p->next)
      htab->irelifunc->size += (p->count - p->pc_count) * reloc_size(bed);
  } else {
    *head = nullptr;
  }

  // The slot that holds the function's address for GOT references; without
  // one, the .got.plt slot serves. A library makes one only for code that
  // loads the address from the GOT: its record has the loader run the
  // resolver while it works through the other GOT records, before the
  // slots the resolver itself may read or call through are filled.
  bool slot = info->shared ? h->dynindx != -1 && !h->forced_local && h->got.refcount > 0
                           : h->pointer_equality_needed;
  if (slot && !(info->executable && info->shared) && htab->sgot != nullptr) {
    h->got.offset = htab->sgot->size;
    htab->sgot->size += got_entry_size;
    if (info->shared && htab->srelgot != nullptr)
      htab->srelgot->size += reloc_size(bed);
  } else {
    h->got.offset = ~xof_vma(0);
  }
  return true;
}
