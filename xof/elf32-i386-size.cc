// i386 dynamic symbol adjustment and section sizing: the reference counts
// of the relocation scan become offsets in .plt, .got, .got.plt and the
// .rel sections; copy relocations, the program interpreter and the dynamic
// tags are decided here.
#include <cstring>

#include "elf/i386.h"
#include "xof/elf-vxworks.h"
#include "xof/elf32-i386.h"
#include "xof/libxof.h"

using namespace elf_i386_got;

namespace {

constexpr xof_vma none = ~static_cast<xof_vma>(0);
constexpr xof_vma plt_entry_size = 16;
constexpr xof_vma got_entry_size = 4;
constexpr xof_vma rel_size = 8;
constexpr char interpreter[] = "/usr/lib/libc.so.1";

bool undefweak_not_default(elf_link_hash_entry *h) {
  return ELF_ST_VISIBILITY(h->other) != STV_DEFAULT && elf_link_kind(h) == xof_link_hash_undefweak;
}

bool calls_local(elf_link_hash_entry *h, xof_link_info *info) {
  return _xof_elf_symbol_refs_local_p(h, info, true);
}

bool is_defined(elf_link_hash_entry *h) {
  return elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak;
}

bool kept(const asection *sec) {
  if (xof_is_abs_section(sec))
    return true;
  return sec->output_section != nullptr && !xof_is_abs_section(sec->output_section);
}

bool read_only_output(const asection *sec) {
  return sec->output_section != nullptr && (sec->output_section->flags & SECT_NOT_WRITABLE) != 0;
}

// VxWorks shared objects keep their TLS variable table out of the run-time relocations.
bool in_tls_vars(const elf_i386_link_hash_table *htab, const xof_link_info *info,
                 const asection *sec) {
  return htab->is_vxworks && info->shared && sec->output_section != nullptr &&
         strcmp(sec->output_section->name, ".tls_vars") == 0;
}

asection *required(asection *s) {
  if (s == nullptr)
    xof_abort();
  return s;
}

} // namespace

xof_boolean elf_i386_create_dynamic_sections(xof *dynobj, xof_link_info *info) {
  if (!_xof_elf_create_dynamic_sections(dynobj, info))
    return false;
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return false;
  htab->sdynbss = xof_get_section_by_name(dynobj, ".dynbss");
  if (!info->shared)
    htab->srelbss = xof_get_section_by_name(dynobj, ".rel.bss");
  if (htab->sdynbss == nullptr || (!info->shared && htab->srelbss == nullptr))
    xof_abort();
  if (htab->is_vxworks && !elf_vxworks_create_dynamic_sections(dynobj, info, &htab->srelplt2))
    return false;
  return true;
}

xof_boolean elf_i386_adjust_dynamic_symbol(xof_link_info *info, elf_link_hash_entry *h) {
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return false;

  if (h->type == STT_GNU_IFUNC) {
    if (h->plt.refcount <= 0) {
      h->plt.offset = none;
      h->needs_plt = 0;
    }
    return true;
  }

  if (h->type == STT_FUNC || h->needs_plt) {
    if (h->plt.refcount <= 0 || calls_local(h, info) || undefweak_not_default(h)) {
      h->plt.offset = none;
      h->needs_plt = 0;
    }
    return true;
  }
  h->plt.offset = none;

  if (h->u.weakdef != nullptr) {
    elf_link_hash_entry *def = h->u.weakdef;
    if (!is_defined(def)) {
      XOF_FAIL();
      return true;
    }
    elf_root(h)->u.def.section = elf_root(def)->u.def.section;
    elf_root(h)->u.def.value = elf_root(def)->u.def.value;
    h->non_got_ref = def->non_got_ref;
    return true;
  }

  if (info->shared || !h->non_got_ref)
    return true;
  if (info->nocopyreloc) {
    h->non_got_ref = 0;
    return true;
  }

  // Dynamic relocations in writable sections can stay; VxWorks always copies.
  if (!htab->is_vxworks) {
    auto *eh = static_cast<elf_i386_link_hash_entry *>(h);
    elf_dyn_relocs *p = eh->dyn_relocs;
    while (p != nullptr && !read_only_output(p->sec))
      p = p->next;
    if (p == nullptr) {
      h->non_got_ref = 0;
      return true;
    }
  }

  if (h->size == 0) {
    _xof_error_handler("dynamic variable `%s' is zero size", elf_root(h)->root.string);
    xof_set_error(xof_error_bad_value);
    return false;
  }

  return _xof_elf_place_dynamic_copy(info, h, required(htab->sdynbss), required(htab->srelbss),
                                     rel_size);
}

xof_boolean elf_i386_always_size_sections(xof *output, xof_link_info *info) {
  asection *tls_sec = elf_hash_table(info)->tls_sec;
  if (tls_sec == nullptr)
    return true;
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return false;
  elf_link_hash_entry *tlsbase =
      elf_link_hash_lookup(htab, "_TLS_MODULE_BASE_", false, false, false);
  if (tlsbase == nullptr || tlsbase->type != STT_TLS)
    return true;

  const elf_backend_data *bed = get_elf_backend_data(output);
  xof_link_hash_entry *bh = tlsbase;
  if (!_xof_generic_link_add_one_symbol(info, output, "_TLS_MODULE_BASE_", SYM_LOCAL, tls_sec, 0,
                                        nullptr, false, bed->collect, &bh))
    return false;
  htab->tls_module_base = tlsbase;
  tlsbase->def_regular = 1;
  tlsbase->other = STV_HIDDEN;
  bed->elf_backend_hide_symbol(info, tlsbase, true);
  return true;
}

xof_boolean elf_i386_allocate_dynrelocs(elf_link_hash_entry *h, void *data) {
  auto *rec = static_cast<elf64_x86_64_allocate_info *>(data);
  xof_link_info *info = rec->info;
  if (elf_link_kind(h) == xof_link_hash_indirect)
    return true;
  if (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  auto fail = [rec]() {
    rec->failed = true;
    return false;
  };
  if (htab == nullptr)
    return fail();
  auto *eh = static_cast<elf_i386_link_hash_entry *>(h);

  if (h->type == STT_GNU_IFUNC && h->def_regular) {
    bool got_loaded = eh->tls_type == elf_i386_got::GOT_KIND_NORMAL && h->got.refcount > 0;
    if (!_xof_elf_allocate_ifunc_dyn_relocs(info, h, &eh->dyn_relocs, plt_entry_size,
                                            got_entry_size))
      return fail();
    _xof_x86_reserve_pie_ifunc_got_slot(h, info, htab, got_loaded, got_entry_size, rel_size);
    if (h->plt.offset != none && elf_i386_take_absolute_plt(htab, info, h)) {
      // The entry's operand, in read-only code, is relocated as it is loaded.
      required(htab->irelifunc)->size += rel_size;
      info->flags |= DF_TEXTREL;
    }
    return true;
  }

  if (htab->dynamic_sections_created && h->plt.refcount > 0) {
    if (h->dynindx == -1 && !h->forced_local && !xof_elf_link_record_dynamic_symbol(info, h))
      return fail();
    if (info->shared || (!h->forced_local && h->dynindx != -1)) {
      asection *plt = required(htab->splt);
      if (plt->size == 0)
        plt->size += plt_entry_size;
      h->plt.offset = plt->size;
      if (!info->shared && !h->def_regular && is_defined(h)) {
        elf_root(h)->u.def.section = plt;
        elf_root(h)->u.def.value = h->plt.offset;
      }
      plt->size += plt_entry_size;
      required(htab->sgotplt)->size += got_entry_size;
      required(htab->srelplt)->size += rel_size;
      htab->next_tls_desc_index += 1;
      if (htab->is_vxworks && !info->shared && htab->srelplt2 != nullptr) {
        // Two relocations per entry, and two more for the first one.
        if (h->plt.offset == plt_entry_size)
          htab->srelplt2->size += 2 * rel_size;
        htab->srelplt2->size += 2 * rel_size;
      }
    } else {
      h->plt.offset = none;
      h->needs_plt = 0;
    }
  } else {
    h->plt.offset = none;
    h->needs_plt = 0;
  }

  x86_set_tlsdesc_got(&htab->tlsdesc_slots, h, none);

  if (h->got.refcount > 0) {
    unsigned char kind = eh->tls_type;
    if (info->executable && h->dynindx == -1 && ie_p(kind)) {
      h->got.offset = none;
    } else {
      if (h->dynindx == -1 && !h->forced_local && !xof_elf_link_record_dynamic_symbol(info, h))
        return fail();
      if (gdesc_p(kind)) {
        asection *sgotplt = required(htab->sgotplt);
        x86_set_tlsdesc_got(&htab->tlsdesc_slots, h,
                            sgotplt->size - got_entry_size * htab->next_tls_desc_index);
        sgotplt->size += 2 * got_entry_size;
        h->got.offset = none - 1;
      }
      if (kind != elf_i386_got::GOT_KIND_TLS_GDESC) {
        asection *sgot = required(htab->sgot);
        h->got.offset = sgot->size;
        sgot->size += got_entry_size;
        if (gd_p(kind) || kind == elf_i386_got::GOT_KIND_TLS_IE_BOTH)
          sgot->size += got_entry_size;
      }
      bool dyn = htab->dynamic_sections_created;
      if (kind == elf_i386_got::GOT_KIND_TLS_IE_BOTH)
        required(htab->srelgot)->size += 2 * rel_size;
      else if ((gd_p(kind) && h->dynindx == -1) || ie_p(kind))
        required(htab->srelgot)->size += rel_size;
      else if (gd_p(kind))
        required(htab->srelgot)->size += 2 * rel_size;
      else if (kind != elf_i386_got::GOT_KIND_TLS_GDESC && !undefweak_not_default(h) &&
               (info->shared || (dyn && !h->forced_local && h->dynindx != -1)))
        required(htab->srelgot)->size += rel_size;
      if (gdesc_p(kind))
        required(htab->srelplt)->size += rel_size;
    }
  } else {
    h->got.offset = none;
  }

  if (eh->dyn_relocs == nullptr)
    return true;

  if (info->shared) {
    // A PIE reaches its own thread-local symbols by local exec, whose fields
    // need no relocation.
    if (info->executable && h->type == STT_TLS && h->dynindx == -1)
      eh->dyn_relocs = nullptr;
    if (calls_local(h, info)) {
      for (elf_dyn_relocs **pp = &eh->dyn_relocs; *pp != nullptr;) {
        elf_dyn_relocs *p = *pp;
        p->count -= p->pc_count;
        p->pc_count = 0;
        if (p->count == 0)
          *pp = p->next;
        else
          pp = &p->next;
      }
    }
    if (htab->is_vxworks) {
      for (elf_dyn_relocs **pp = &eh->dyn_relocs; *pp != nullptr;) {
        if (in_tls_vars(htab, info, (*pp)->sec))
          *pp = (*pp)->next;
        else
          pp = &(*pp)->next;
      }
    }
    if (eh->dyn_relocs != nullptr && elf_link_kind(h) == xof_link_hash_undefweak) {
      if (ELF_ST_VISIBILITY(h->other) != STV_DEFAULT)
        eh->dyn_relocs = nullptr;
      else if (h->dynindx == -1 && !h->forced_local && !xof_elf_link_record_dynamic_symbol(info, h))
        return fail();
    }
  } else {
    bool keep = !h->non_got_ref &&
                ((h->def_dynamic && !h->def_regular) ||
                 (htab->dynamic_sections_created && (elf_link_kind(h) == xof_link_hash_undefweak ||
                                                     elf_link_kind(h) == xof_link_hash_undefined)));
    if (keep && h->dynindx == -1 && !h->forced_local &&
        !xof_elf_link_record_dynamic_symbol(info, h))
      return fail();
    if (!keep || h->dynindx == -1)
      eh->dyn_relocs = nullptr;
  }

  for (elf_dyn_relocs *p = eh->dyn_relocs; p != nullptr; p = p->next) {
    asection *sreloc = elf_section_data(p->sec)->sreloc;
    if (sreloc == nullptr) {
      XOF_FAIL();
      continue;
    }
    sreloc->size += p->count * rel_size;
  }
  return true;
}

int elf_i386_allocate_local_dynrelocs(void **slot, void *data) {
  auto *h = static_cast<elf_link_hash_entry *>(*slot);
  if (h->type != STT_GNU_IFUNC || !h->def_regular || !h->ref_regular || !h->forced_local ||
      elf_link_kind(h) != xof_link_hash_defined)
    xof_abort();
  return elf_i386_allocate_dynrelocs(h, data) ? 1 : 0;
}

xof_boolean elf_i386_readonly_dynrelocs(elf_link_hash_entry *h, void *data) {
  return elf64_x86_64_readonly_dynrelocs(h, data);
}

namespace {

void allocate_local_got(elf_i386_link_hash_table *htab, xof_link_info *info, xof *ibfd) {
  elf_obj_tdata *tdata = elf_tdata(ibfd);
  if (tdata->local_got.refcounts == nullptr)
    return;
  auto *x = static_cast<elf_i386_obj_tdata *>(tdata);
  unsigned int count = tdata->symtab_hdr.sh_info;
  for (unsigned int i = 0; i < count; i++) {
    xof_vma &tlsdesc = x->local_tlsdesc_gotent[i];
    tlsdesc = none;
    if (tdata->local_got.refcounts[i] <= 0) {
      tdata->local_got.offsets[i] = none;
      continue;
    }
    auto kind = static_cast<unsigned char>(x->local_got_tls_type[i]);
    if (gdesc_p(kind)) {
      asection *sgotplt = required(htab->sgotplt);
      tlsdesc = sgotplt->size - got_entry_size * htab->next_tls_desc_index;
      sgotplt->size += 2 * got_entry_size;
      tdata->local_got.offsets[i] = none - 1;
    }
    if (kind != elf_i386_got::GOT_KIND_TLS_GDESC) {
      asection *sgot = required(htab->sgot);
      tdata->local_got.offsets[i] = sgot->size;
      sgot->size += (gd_p(kind) || kind == elf_i386_got::GOT_KIND_TLS_IE_BOTH) ? 2 * got_entry_size
                                                                               : got_entry_size;
    }
    if (info->shared || gd_any_p(kind) || ie_p(kind)) {
      if (kind == elf_i386_got::GOT_KIND_TLS_IE_BOTH)
        required(htab->srelgot)->size += 2 * rel_size;
      else if (gd_p(kind) || kind != elf_i386_got::GOT_KIND_TLS_GDESC)
        required(htab->srelgot)->size += rel_size;
      if (gdesc_p(kind))
        required(htab->srelplt)->size += rel_size;
    }
  }
}

void allocate_local_dynrel(elf_i386_link_hash_table *htab, xof_link_info *info, xof *ibfd) {
  for (asection *s = ibfd->sections; s != nullptr; s = s->next)
    for (auto *p = static_cast<elf_dyn_relocs *>(elf_local_dynrel(elf_section_data(s)));
         p != nullptr; p = p->next) {
      if (p->count == 0 || !kept(p->sec) || in_tls_vars(htab, info, p->sec))
        continue;
      asection *srel = elf_section_data(p->sec)->sreloc;
      if (srel == nullptr) {
        XOF_FAIL();
        continue;
      }
      srel->size += p->count * rel_size;
      if (read_only_output(p->sec))
        info->flags |= DF_TEXTREL;
    }
}

bool is_i386_object(const xof *ibfd) {
  return ibfd->xvec->flavour == xof_target_elf_flavour && ibfd->format == xof_object &&
         ibfd->tdata != nullptr && elf_tdata(ibfd)->object_id == I386_ELF_DATA;
}

} // namespace

xof_boolean elf_i386_size_dynamic_sections(xof *output, xof_link_info *info) {
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return false;
  xof *dynobj = htab->dynobj;
  if (dynobj == nullptr)
    xof_abort();

  if (htab->dynamic_sections_created && info->executable) {
    asection *s = required(xof_get_section_by_name(dynobj, ".interp"));
    s->contents = static_cast<xof_byte *>(xof_alloc(dynobj, sizeof interpreter));
    if (s->contents == nullptr)
      return false;
    memcpy(s->contents, interpreter, sizeof interpreter);
    s->size = sizeof interpreter;
  }

  for (xof *ibfd = info->input_xofs; ibfd != nullptr; ibfd = ibfd->link_next) {
    if (!is_i386_object(ibfd))
      continue;
    allocate_local_dynrel(htab, info, ibfd);
    allocate_local_got(htab, info, ibfd);
  }

  if (htab->tls_ldm_got.refcount > 0) {
    asection *sgot = required(htab->sgot);
    htab->tls_ldm_got.offset = sgot->size;
    sgot->size += 2 * got_entry_size;
    required(htab->srelgot)->size += rel_size;
  } else {
    htab->tls_ldm_got.offset = none;
  }

  elf64_x86_64_allocate_info rec = {info, false};
  elf_link_hash_traverse(htab, elf_i386_allocate_dynrelocs, &rec);
  if (!rec.failed)
    htab_traverse(htab->loc_hash_table, elf_i386_allocate_local_dynrelocs, &rec);
  if (rec.failed)
    return false;

  if (htab->srelplt != nullptr)
    htab->sgotplt_jump_table_size = got_entry_size * htab->next_tls_desc_index;

  bool relocs = false;
  for (asection *s = dynobj->sections; s != nullptr; s = s->next) {
    if ((s->flags & SECT_MADE_BY_LINKER) == 0)
      continue;
    if (s == htab->splt || s == htab->sgot || s == htab->sgotplt || s == htab->iplt ||
        s == htab->igotplt || s == htab->sdynbss) {
      // Sized above; a _PROCEDURE_LINKAGE_TABLE_ symbol keeps them.
      if (htab->hplt != nullptr)
        goto allocate;
    } else if (strncmp(s->name, ".rel", 4) == 0) {
      if (s->size != 0 && s != htab->srelplt && s != htab->srelplt2)
        relocs = true;
      // The count becomes the write index of the relocation pass.
      s->reloc_count = 0;
    } else {
      continue;
    }
    if (s->size == 0) {
      s->flags |= SECT_DROP_FROM_OUTPUT;
      continue;
    }
  allocate:
    if ((s->flags & SECT_CONTENTS_PRESENT) == 0 || s->size == 0)
      continue;
    // Zeroed, so that records never written read as R_386_NONE.
    s->contents = static_cast<xof_byte *>(xof_zalloc(dynobj, s->size));
    if (s->contents == nullptr)
      return false;
  }

  if (!htab->dynamic_sections_created)
    return true;

  auto add = [info](xof_vma tag, xof_vma val) {
    return _xof_elf_add_dynamic_entry(info, tag, val);
  };
  if (info->executable && !add(DT_DEBUG, 0))
    return false;
  // TLS descriptor records live in .rel.plt too, and i386 has no PLT
  // trampoline that would make .plt non-empty for them.
  if ((htab->splt != nullptr && htab->splt->size != 0) ||
      (htab->srelplt != nullptr && htab->srelplt->size != 0)) {
    if (!add(DT_PLTGOT, 0) || !add(DT_PLTRELSZ, 0) || !add(DT_PLTREL, DT_REL) || !add(DT_JMPREL, 0))
      return false;
  }
  if (relocs) {
    if (!add(DT_REL, 0) || !add(DT_RELSZ, 0) || !add(DT_RELENT, rel_size))
      return false;
    if ((info->flags & DF_TEXTREL) == 0)
      elf_link_hash_traverse(htab, elf_i386_readonly_dynrelocs, info);
    if ((info->flags & DF_TEXTREL) != 0 && !add(DT_TEXTREL, 0))
      return false;
  }
  if (htab->is_vxworks && !elf_vxworks_add_dynamic_entries(output, info))
    return false;
  return true;
}
