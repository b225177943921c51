// Dynamic symbols of an ELF link: script assignments entered into the table,
// local symbols that need .dynsym entries, the flag fix-up and the adjust pass
// that hands every candidate to the back end before the sections are sized,
// the .dynbss placement of copied symbols, and the two binding predicates the
// back ends ask.
#include <cstring>

#include "elf/common.h"
#include "elf/external.h"
#include "xof/elf-link.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"
#include "xof/libxof.h"

namespace {

bool is_defined(const elf_link_hash_entry *h) {
  xof_link_hash_type k = elf_root(h)->type;
  return k == xof_link_hash_defined || k == xof_link_hash_defweak;
}

bool is_elf_owner(const xof *abfd) {
  return abfd != nullptr && abfd->xvec->flavour == xof_target_elf_flavour;
}

bool binds_symbolically(const elf_link_hash_entry *h, const xof_link_info *info) {
  return !h->unique_global && (info->symbolic || (info->dynamic && !h->dynamic));
}

bool hidden_or_internal(const elf_link_hash_entry *h) {
  unsigned int vis = ELF_ST_VISIBILITY(h->other);
  return vis == STV_HIDDEN || vis == STV_INTERNAL;
}

// Whether the linker gave common symbol H its space in the output. A shared
// library brings no sections of its own, so a section of one that the output
// holds is a common section made in it: a regular common that met a larger
// definition (or a common) of the library grows there.
bool common_allocated_in_output(const elf_link_hash_entry *h) {
  const asection *sec = elf_root(h)->u.def.section;
  const xof *owner = sec->owner;
  if (owner == nullptr || (owner->flags & OBJ_DYNAMIC_OBJECT) == 0)
    return true;
  return sec->output_section != nullptr && !xof_is_abs_section(sec->output_section);
}

// The back end that decides for the dynamic symbols: the dynamic object's
// when there is one, else the output's.
const elf_backend_data *dynamic_bed(xof_link_info *info) {
  xof *dynobj = elf_hash_table(info)->dynobj;
  return get_elf_backend_data(dynobj != nullptr ? dynobj : info->output_xof);
}

} // namespace

// ---------------------------------------------------------------------------
// Script assignments

xof_boolean xof_elf_record_link_assignment(xof *output, xof_link_info *info, const char *name,
                                           xof_boolean provide, xof_boolean hidden) {
  if (!is_elf_hash_table(info->hash))
    return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, !provide, true, false);
  if (h == nullptr)
    return provide;
  // The assignment defines the symbol a warning wraps; the warning stays.
  while (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);

  const elf_backend_data *bed = get_elf_backend_data(output);
  switch (elf_link_kind(h)) {
  case xof_link_hash_defined:
  case xof_link_hash_defweak:
  case xof_link_hash_common:
    break;
  case xof_link_hash_undefined:
  case xof_link_hash_undefweak:
    elf_link_kind(h) = xof_link_hash_new;
    if (elf_root(h)->u.undef.next != nullptr || htab->undefs_tail == h)
      xof_link_repair_undef_list(htab);
    [[fallthrough]];
  case xof_link_hash_new:
    xof_elf_link_mark_dynamic_symbol(info, h, nullptr);
    h->non_elf = 0;
    break;
  case xof_link_hash_indirect: {
    // A shared library's versioned symbol made this name an alias; the
    // script's definition takes the name back and the versioned entry points here.
    elf_link_hash_entry *hv = h;
    while (elf_link_kind(hv) == xof_link_hash_indirect ||
           elf_link_kind(hv) == xof_link_hash_warning)
      hv = elf_link_next(hv);
    elf_link_kind(h) = xof_link_hash_undefined;
    elf_root(h)->u.undef.axof = nullptr;
    elf_root(h)->u.undef.weak = nullptr;
    elf_link_kind(hv) = xof_link_hash_indirect;
    elf_root(hv)->u.i.link = h;
    bed->elf_backend_copy_indirect_symbol(info, h, hv);
    break;
  }
  case xof_link_hash_warning:
    break;
  }

  if (h->def_dynamic && !h->def_regular) {
    if (provide) {
      // The script's definition replaces the library's.
      xof *lib =
          elf_root(h)->u.def.section != nullptr ? elf_root(h)->u.def.section->owner : nullptr;
      elf_link_kind(h) = xof_link_hash_undefined;
      elf_root(h)->u.undef.axof = lib;
      elf_root(h)->u.undef.weak = nullptr;
    } else {
      h->verinfo.verdef = nullptr;
    }
  }

  h->def_regular = 1;
  if (provide && hidden) {
    h->other = static_cast<unsigned char>((h->other & ~3u) | STV_HIDDEN);
    bed->elf_backend_hide_symbol(info, h, true);
  }

  if (!info->relocatable && h->dynindx != -1 && hidden_or_internal(h))
    h->forced_local = 1;

  if ((h->def_dynamic || h->ref_dynamic || info->shared ||
       (info->executable && htab->is_relocatable_executable)) &&
      h->dynindx == -1) {
    if (!xof_elf_link_record_dynamic_symbol(info, h))
      return false;
    elf_link_hash_entry *weakdef = h->u.weakdef;
    if (weakdef != nullptr && weakdef->dynindx == -1 &&
        !xof_elf_link_record_dynamic_symbol(info, weakdef))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Local symbols with dynamic entries

int xof_elf_link_record_local_dynamic_symbol(xof_link_info *info, xof *input, long index) {
  if (!is_elf_hash_table(info->hash))
    return 0;
  elf_link_hash_table *htab = elf_hash_table(info);
  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e != nullptr; e = e->next)
    if (e->input_xof == input && e->input_indx == index)
      return 1;
  if (index < 0)
    return 0;

  auto *entry = static_cast<elf_link_local_dynamic_entry *>(
      xof_zalloc(input, sizeof(elf_link_local_dynamic_entry)));
  if (entry == nullptr)
    return 0;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  if ((input->flags & OBJ_DYNAMIC_OBJECT) != 0)
    symtab_hdr = &elf_tdata(input)->dynsymtab_hdr;
  Elf64_External_Sym esym;
  Elf_External_Sym_Shndx eshndx;
  if (xof_elf_get_elf_syms(input, symtab_hdr, 1, static_cast<size_t>(index), &entry->isym, &esym,
                           &eshndx) == nullptr) {
    xof_release(input, entry);
    return 0;
  }
  unsigned int shndx = entry->isym.st_shndx;
  if (shndx != SHN_UNDEF && shndx < SHN_LORESERVE) {
    asection *s = xof_section_from_elf_index(input, shndx);
    if (s == nullptr || s->output_section == nullptr || xof_is_abs_section(s->output_section)) {
      // No output section to hold it: the entry is not needed.
      xof_release(input, entry);
      return 2;
    }
  }

  if (htab->dynstr == nullptr) {
    htab->dynstr = _xof_elf_strtab_init();
    if (htab->dynstr == nullptr)
      return 0;
  }
  const char *name =
      xof_elf_string_from_elf_section(input, symtab_hdr->sh_link, entry->isym.st_name);
  if (name == nullptr)
    return 0;
  xof_size_type dynstr_index = _xof_elf_strtab_add(htab->dynstr, name, true);
  if (dynstr_index == ~xof_size_type(0))
    return 0;
  entry->isym.st_name = static_cast<unsigned long>(dynstr_index);
  entry->isym.st_info = ELF_ST_INFO(STB_LOCAL, ELF_ST_TYPE(entry->isym.st_info));
  entry->input_xof = input;
  entry->input_indx = index;
  entry->dynindx = static_cast<long>(htab->dynsymcount);
  ++htab->dynsymcount;
  entry->next = htab->dynlocal;
  htab->dynlocal = entry;
  return 1;
}

long _xof_elf_link_lookup_local_dynindx(xof_link_info *info, xof *input, long index) {
  if (!is_elf_hash_table(info->hash))
    return -1;
  for (elf_link_local_dynamic_entry *e = elf_hash_table(info)->dynlocal; e != nullptr; e = e->next)
    if (e->input_xof == input && e->input_indx == index)
      return e->dynindx;
  return -1;
}

// ---------------------------------------------------------------------------
// Flag fix-up and the adjust pass

xof_boolean _xof_elf_fix_symbol_flags(elf_link_hash_entry *h, elf_info_failed *eif) {
  xof_link_info *info = eif->info;
  const elf_backend_data *bed = dynamic_bed(info);

  if (h->non_elf) {
    // First seen by a reader of another format: take the flags from its kind.
    while (elf_link_kind(h) == xof_link_hash_indirect)
      h = elf_link_next(h);
    if (!is_defined(h) || is_elf_owner(elf_root(h)->u.def.section->owner)) {
      h->ref_regular = 1;
      h->ref_regular_nonweak = 1;
    } else {
      h->def_regular = 1;
    }
    if (h->dynindx == -1 && (h->def_dynamic || h->ref_dynamic) &&
        !xof_elf_link_record_dynamic_symbol(info, h)) {
      eif->failed = true;
      return false;
    }
  } else if (is_defined(h) && !h->def_regular) {
    asection *sec = elf_root(h)->u.def.section;
    if (sec->owner != nullptr ? !is_elf_owner(sec->owner)
                              : xof_is_abs_section(sec) && !h->def_dynamic)
      h->def_regular = 1;
  }

  if (bed->elf_backend_fixup_symbol != nullptr && !bed->elf_backend_fixup_symbol(info, h)) {
    // A refusal stops the sizing instead of passing for success.
    eif->failed = true;
    return false;
  }

  // A common symbol the linker allocated.
  if (elf_link_kind(h) == xof_link_hash_defined && !h->def_regular && h->ref_regular &&
      !h->def_dynamic && common_allocated_in_output(h))
    h->def_regular = 1;

  const elf_backend_data *obed = get_elf_backend_data(info->output_xof);
  if (h->needs_plt && info->shared && is_elf_hash_table(info->hash) && h->def_regular &&
      (binds_symbolically(h, info) || ELF_ST_VISIBILITY(h->other) != STV_DEFAULT))
    obed->elf_backend_hide_symbol(info, h, hidden_or_internal(h));

  if (elf_link_kind(h) == xof_link_hash_undefweak && ELF_ST_VISIBILITY(h->other) != STV_DEFAULT)
    obed->elf_backend_hide_symbol(info, h, true);

  if (h->u.weakdef != nullptr) {
    while (elf_link_kind(h) == xof_link_hash_indirect)
      h = elf_link_next(h);
    elf_link_hash_entry *weakdef = h->u.weakdef;
    if (weakdef != nullptr) {
      XOF_ASSERT(is_defined(h));
      XOF_ASSERT(weakdef->def_dynamic);
      if (weakdef->def_regular) {
        h->u.weakdef = nullptr;
      } else {
        XOF_ASSERT(is_defined(weakdef));
        // The strong definition carries the weak alias's references.
        obed->elf_backend_copy_indirect_symbol(info, weakdef, h);
      }
    }
  }
  return true;
}

xof_boolean _xof_elf_adjust_dynamic_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  xof_link_info *info = eif->info;
  if (!is_elf_hash_table(info->hash))
    return false;
  elf_link_hash_table *htab = elf_hash_table(info);

  if (elf_link_kind(h) == xof_link_hash_warning) {
    h->got = htab->init_got_offset;
    h->plt = htab->init_plt_offset;
    h = elf_link_next(h);
  }
  if (elf_link_kind(h) == xof_link_hash_indirect)
    return true;
  if (!_xof_elf_fix_symbol_flags(h, eif))
    return false;

  // Nothing a shared library defines is referenced here: no PLT entry or copy.
  if (!h->needs_plt && h->type != STT_GNU_IFUNC &&
      (h->def_regular || !h->def_dynamic ||
       (!h->ref_regular && (h->u.weakdef == nullptr || h->u.weakdef->dynindx == -1)))) {
    h->plt = htab->init_plt_offset;
    return true;
  }

  if (h->dynamic_adjusted)
    return true;
  h->dynamic_adjusted = 1;

  if (h->u.weakdef != nullptr) {
    h->u.weakdef->ref_regular = 1;
    if (!_xof_elf_adjust_dynamic_symbol(h->u.weakdef, eif))
      return false;
  }

  if (h->size == 0 && h->type == STT_NOTYPE && !h->needs_plt)
    _xof_error_handler("warning: type and size of dynamic symbol `%s' are not defined",
                       h->root.string);

  const elf_backend_data *bed = dynamic_bed(info);
  if (bed->elf_backend_adjust_dynamic_symbol != nullptr &&
      !bed->elf_backend_adjust_dynamic_symbol(info, h)) {
    eif->failed = true;
    return false;
  }
  return true;
}

xof_boolean _xof_elf_adjust_dynamic_copy(elf_link_hash_entry *h, asection *dynbss) {
  asection *sec = elf_root(h)->u.def.section;
  xof_vma value = elf_root(h)->u.def.value;
  unsigned int power = sec->alignment_power;
  // The copy keeps the alignment its address in the library shows.
  if (value != 0)
    while (power > 0 && (value & ((xof_vma(1) << power) - 1)) != 0)
      --power;
  if (power > dynbss->alignment_power)
    dynbss->alignment_power = power;

  xof_vma mask = (xof_vma(1) << power) - 1;
  xof_vma offset = (dynbss->size + mask) & ~mask;
  if (offset < dynbss->size)
    offset = ~xof_vma(0);
  elf_root(h)->u.def.section = dynbss;
  elf_root(h)->u.def.value = offset;
  dynbss->size = offset + h->size < offset ? ~xof_vma(0) : offset + h->size;
  return true;
}

// ---------------------------------------------------------------------------
// Binding predicates

xof_boolean _xof_elf_dynamic_symbol_p(elf_link_hash_entry *h, xof_link_info *info,
                                      xof_boolean ignore_protected) {
  if (h == nullptr)
    return false;
  h = elf_follow_links(h);
  if (h->dynindx == -1 || h->forced_local)
    return false;
  bool binding_stays_local = info->executable || binds_symbolically(h, info);
  switch (ELF_ST_VISIBILITY(h->other)) {
  case STV_INTERNAL:
  case STV_HIDDEN:
    return false;
  case STV_PROTECTED:
    if (!is_elf_hash_table(info->hash))
      return false;
    // A protected function's address may still be taken through the PLT.
    if (!ignore_protected || !dynamic_bed(info)->is_function_type(h->type))
      binding_stays_local = true;
    break;
  default:
    break;
  }
  if (!h->def_regular)
    return true;
  return !binding_stays_local;
}

xof_boolean _xof_elf_symbol_refs_local_p(elf_link_hash_entry *h, xof_link_info *info,
                                         xof_boolean local_protected) {
  if (h == nullptr)
    return true;
  if (hidden_or_internal(h))
    return true;
  bool allocated_common =
      elf_link_kind(h) == xof_link_hash_defined && !h->def_regular && !h->def_dynamic;
  if (!allocated_common && !h->def_regular)
    return false;
  if (h->forced_local || h->dynindx == -1)
    return true;
  if (info->executable || binds_symbolically(h, info))
    return true;
  if (ELF_ST_VISIBILITY(h->other) == STV_DEFAULT)
    return false;
  if (!is_elf_hash_table(info->hash))
    return true;
  if (!dynamic_bed(info)->is_function_type(h->type))
    return true;
  return local_protected;
}
