// The ELF link hash table: creation, the entry constructor, and the small
// operations on entries (hiding, moving state from an alias, visibility
// merging, dynamic symbols) that the rest of the ELF linker shares.
#include "xof/elflink.h"

#include <cstdlib>
#include <cstring>

#include "xof/elf-eh-frame.h"
#include "xof/libxof.h"

xof_boolean _xof_elf_link_hash_table_init(elf_link_hash_table *table, xof *axof,
                                          xof_hash_newfunc_type newfunc, unsigned int entsize,
                                          elf_target_id target_id) {
  memset(static_cast<void *>(table), 0, sizeof(elf_link_hash_table));
  xof_signed_vma can_refcount = get_elf_backend_data(axof)->can_refcount;
  table->init_got_refcount.refcount = can_refcount - 1;
  table->init_plt_refcount.refcount = can_refcount - 1;
  table->init_got_offset.offset = ~xof_vma(0);
  table->init_plt_offset.offset = ~xof_vma(0);
  table->dynsymcount = 1;
  xof_boolean ret = _xof_link_hash_table_init(table, axof, newfunc, entsize);
  table->type = xof_link_elf_hash_table;
  table->hash_table_id = target_id;
  return ret;
}

xof_link_hash_table *_xof_elf_link_hash_table_create(xof *axof) {
  auto *ret = static_cast<elf_link_hash_table *>(xof_malloc(sizeof(elf_link_hash_table)));
  if (ret == nullptr)
    return nullptr;
  if (!_xof_elf_link_hash_table_init(ret, axof, _xof_elf_link_hash_newfunc,
                                     sizeof(elf_link_hash_entry), GENERIC_ELF_DATA)) {
    free(ret);
    return nullptr;
  }
  return ret;
}

void _xof_elf_link_hash_table_free(xof_link_hash_table *hash) {
  auto *htab = static_cast<elf_link_hash_table *>(hash);
  if (htab->dynstr != nullptr)
    _xof_elf_strtab_free(htab->dynstr);
  _xof_merge_sections_free(htab->merge_info);
  _xof_elf_free_eh_frame_info(&htab->eh_info);
  _xof_stab_info_free(&htab->stab_info);
  _xof_elf_free_kept_dynamic_entries(htab);
  _xof_elf_free_vtable_records(htab);
  _xof_elf_free_dynamic_copies(htab);
  _xof_generic_link_hash_table_free(hash);
}

xof_hash_entry *_xof_elf_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                           const char *string) {
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(elf_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = _xof_link_hash_newfunc(entry, table, string);
  if (entry == nullptr)
    return nullptr;
  auto *ret = static_cast<elf_link_hash_entry *>(xof_link_hash_entry_of(entry));
  // The link hash table is the first member of the ELF table.
  auto *htab = reinterpret_cast<elf_link_hash_table *>(table);
  char *first = reinterpret_cast<char *>(&ret->indx);
  memset(first, 0, reinterpret_cast<char *>(ret + 1) - first);
  ret->indx = -1;
  ret->dynindx = -1;
  ret->got = htab->init_got_refcount;
  ret->plt = htab->init_plt_refcount;
  ret->non_elf = 1;
  ret->name_has_version = strchr(string, '@') != nullptr;
  return entry;
}

namespace {

struct elf_traverse_data {
  xof_boolean (*func)(elf_link_hash_entry *, void *);
  void *info;
};

xof_boolean elf_traverse_one(xof_link_hash_entry *h, void *data) {
  auto *d = static_cast<elf_traverse_data *>(data);
  return d->func(static_cast<elf_link_hash_entry *>(h), d->info);
}

} // namespace

void elf_link_hash_traverse(elf_link_hash_table *table,
                            xof_boolean (*func)(elf_link_hash_entry *, void *), void *info) {
  elf_traverse_data data = {func, info};
  xof_link_hash_traverse(table, elf_traverse_one, &data);
}

void _xof_elf_link_hash_hide_symbol(xof_link_info *info, elf_link_hash_entry *h,
                                    xof_boolean force_local) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (h->type != STT_GNU_IFUNC) {
    h->needs_plt = 0;
    h->plt = htab->init_plt_offset;
  }
  if (force_local) {
    h->forced_local = 1;
    if (h->dynindx != -1) {
      h->dynindx = -1;
      _xof_elf_strtab_delref(htab->dynstr, h->dynstr_index);
    }
  }
}

void _xof_elf_link_hash_copy_indirect(xof_link_info *info, elf_link_hash_entry *dir,
                                      elf_link_hash_entry *ind) {
  elf_link_hash_table *htab = elf_hash_table(info);
  dir->ref_dynamic |= ind->ref_dynamic;
  dir->ref_regular |= ind->ref_regular;
  dir->ref_regular_nonweak |= ind->ref_regular_nonweak;
  dir->non_got_ref |= ind->non_got_ref;
  dir->needs_plt |= ind->needs_plt;
  dir->pointer_equality_needed |= ind->pointer_equality_needed;
  if (elf_link_kind(ind) != xof_link_hash_indirect)
    return;

  // Reference counts move only from a real alias, never from a weak definition.
  auto move_count = [](gotplt_union &to, gotplt_union &from, const gotplt_union &init) {
    if (from.refcount > init.refcount) {
      if (to.refcount < 0)
        to.refcount = 0;
      to.refcount += from.refcount;
      from.refcount = init.refcount;
    }
  };
  move_count(dir->got, ind->got, htab->init_got_refcount);
  move_count(dir->plt, ind->plt, htab->init_plt_refcount);

  if (ind->dynindx != -1) {
    if (dir->dynindx != -1)
      _xof_elf_strtab_delref(htab->dynstr, dir->dynstr_index);
    dir->dynindx = ind->dynindx;
    dir->dynstr_index = ind->dynstr_index;
    ind->dynindx = -1;
    ind->dynstr_index = 0;
  }
}

void elf_merge_st_other(xof *axof, elf_link_hash_entry *h, Elf_Internal_Sym *isym,
                        xof_boolean definition, xof_boolean dynamic) {
  const elf_backend_data *bed = get_elf_backend_data(axof);
  if (bed->elf_backend_merge_symbol_attribute != nullptr)
    bed->elf_backend_merge_symbol_attribute(h, isym, definition, dynamic);
  if (dynamic)
    return;
  bool no_export = axof->no_export || (axof->my_archive != nullptr && axof->my_archive->no_export);
  if (definition && no_export && ELF_ST_VISIBILITY(isym->st_other) != STV_INTERNAL)
    isym->st_other = (isym->st_other & ~3u) | STV_HIDDEN;
  unsigned int symvis = ELF_ST_VISIBILITY(isym->st_other);
  if (symvis != STV_DEFAULT) {
    unsigned int hvis = ELF_ST_VISIBILITY(h->other);
    // Internal (1) is the most restrictive, then hidden, then protected.
    if (hvis == STV_DEFAULT || symvis < hvis)
      h->other = static_cast<unsigned char>((h->other & ~3u) | symvis);
  }
}

int elf_sort_symbol(const void *arg1, const void *arg2) {
  auto *h1 = *static_cast<elf_link_hash_entry *const *>(arg1);
  auto *h2 = *static_cast<elf_link_hash_entry *const *>(arg2);
  xof_signed_vma vdiff =
      static_cast<xof_signed_vma>(elf_root(h1)->u.def.value - elf_root(h2)->u.def.value);
  if (vdiff != 0)
    return vdiff > 0 ? 1 : -1;
  unsigned int id1 = elf_root(h1)->u.def.section->id, id2 = elf_root(h2)->u.def.section->id;
  if (id1 != id2)
    return id1 > id2 ? 1 : -1;
  return 0;
}

xof_boolean _xof_elf_relocs_compatible(const xof_target *input, const xof_target *output) {
  if (input == output)
    return true;
  if (input->flavour != xof_target_elf_flavour || output->flavour != xof_target_elf_flavour)
    return false;
  auto *ibed = static_cast<const elf_backend_data *>(input->backend_data);
  auto *obed = static_cast<const elf_backend_data *>(output->backend_data);
  return ibed->arch == obed->arch && ibed->relocs_compatible == obed->relocs_compatible;
}

void _xof_elf_copy_link_hash_symbol_type(xof *abfd, xof_link_hash_entry *hdest,
                                         xof_link_hash_entry *hsrc) {
  // The generic ELF vectors link through the generic table, whose entries have no ELF type.
  if (abfd->xvec->_xof_link_hash_table_create == _xof_generic_link_hash_table_create)
    return;
  static_cast<elf_link_hash_entry *>(hdest)->type = static_cast<elf_link_hash_entry *>(hsrc)->type;
}

xof_boolean _xof_elf_link_hash_fixup_symbol(xof_link_info *info, elf_link_hash_entry *h) {
  if (info->pie && elf_link_kind(h) == xof_link_hash_undefweak && h->dynindx == -1)
    return xof_elf_link_record_dynamic_symbol(info, h);
  return true;
}

// ---------------------------------------------------------------------------
// Dynamic symbols

xof_boolean xof_elf_link_record_dynamic_symbol(xof_link_info *info, elf_link_hash_entry *h) {
  if (h->dynindx != -1)
    return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  switch (ELF_ST_VISIBILITY(h->other)) {
  case STV_INTERNAL:
  case STV_HIDDEN:
    if (elf_link_kind(h) != xof_link_hash_undefined &&
        elf_link_kind(h) != xof_link_hash_undefweak) {
      h->forced_local = 1;
      if (!htab->is_relocatable_executable)
        return true;
    }
    break;
  default:
    break;
  }

  h->dynindx = static_cast<int>(htab->dynsymcount);
  ++htab->dynsymcount;
  _xof_elf_note_dynamic_entry(htab, h);
  if (htab->dynstr == nullptr) {
    htab->dynstr = _xof_elf_strtab_init();
    if (htab->dynstr == nullptr)
      return false;
  }
  // .dynstr holds the name without its version; the builder copies a cut name.
  const char *name = h->root.string;
  const char *at = strchr(name, '@');
  xof_size_type indx;
  if (at == nullptr) {
    indx = _xof_elf_strtab_add(htab->dynstr, name, false);
  } else {
    size_t len = static_cast<size_t>(at - name);
    char *cut = static_cast<char *>(xof_malloc(len + 1));
    if (cut == nullptr)
      return false;
    memcpy(cut, name, len);
    cut[len] = '\0';
    indx = _xof_elf_strtab_add(htab->dynstr, cut, true);
    free(cut);
  }
  if (indx == ~xof_size_type(0))
    return false;
  h->dynstr_index = static_cast<unsigned int>(indx);
  return true;
}

void xof_elf_link_mark_dynamic_symbol(xof_link_info *info, elf_link_hash_entry *h,
                                      Elf_Internal_Sym *sym) {
  if (h->dynamic || info->relocatable)
    return;
  unsigned int type = sym != nullptr ? ELF_ST_TYPE(sym->st_info) : h->type;
  xof_elf_dynamic_list *d = info->dynamic_list;
  if ((info->dynamic_data && type == STT_OBJECT) ||
      (d != nullptr && elf_link_kind(h) == xof_link_hash_new &&
       d->match(&d->head, nullptr, h->root.string) != nullptr))
    h->dynamic = 1;
}

// ---------------------------------------------------------------------------
// Archive maps name default versions as name@@VER; the table may hold the
// symbol as name@VER or as the bare name.

xof_link_hash_entry *_xof_elf_archive_symbol_lookup(xof *abfd, xof_link_info *info,
                                                    const char *name) {
  xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, name, false, false, false);
  if (h != nullptr)
    return h;
  const char *p = strchr(name, '@');
  if (p == nullptr || p[1] != '@')
    return nullptr;
  size_t len = strlen(name);
  char *copy = static_cast<char *>(xof_alloc(abfd, len));
  if (copy == nullptr)
    return reinterpret_cast<xof_link_hash_entry *>(-1);
  size_t first = static_cast<size_t>(p - name) + 1;
  memcpy(copy, name, first);
  memcpy(copy + first, p + 2, len - first - 1);
  copy[len - 1] = '\0';
  h = xof_link_hash_lookup(info->hash, copy, false, false, false);
  if (h == nullptr) {
    copy[first - 1] = '\0';
    h = xof_link_hash_lookup(info->hash, copy, false, false, false);
  }
  xof_release(abfd, copy);
  return h;
}

// ---------------------------------------------------------------------------
// Symbol merge rules: how a global symbol of an ELF input combines with what
// the table holds under its name, before the generic action table enters it.

namespace {

bool is_common_section(const asection *sec) { return (sec->flags & SECT_HOLDS_COMMONS) != 0; }

bool is_function(const elf_backend_data *bed, unsigned int type) {
  return type != STT_NOTYPE && bed->is_function_type(type);
}

// A shared library's uninitialised data: allocated but not loaded.
bool is_bss_like(const asection *sec) {
  return (sec->flags & (SECT_ALLOCATE | SECT_LOADABLE)) == SECT_ALLOCATE;
}

// The section of ABFD that a thread-local common is allocated in, made as
// the symbol reader makes it for a regular object's thread-local commons.
asection *tls_common_section(xof *abfd) {
  asection *tcomm = xof_get_section_by_name(abfd, ".tcommon");
  if (tcomm != nullptr)
    return tcomm;
  return xof_make_section_with_flags(abfd, ".tcommon",
                                     SECT_ALLOCATE | SECT_TLS_DATA | SECT_HOLDS_COMMONS |
                                         SECT_MADE_BY_LINKER);
}

void make_undefined(elf_link_hash_entry *h, xof *referrer) {
  elf_link_kind(h) = xof_link_hash_undefined;
  elf_root(h)->u.undef.axof = referrer;
  elf_root(h)->u.undef.weak = nullptr;
}

// True when H is linked into the undefined list; a link to itself only
// marks a symbol referenced that never was on it.
bool on_undefined_list(const xof_link_hash_table *table, elf_link_hash_entry *h) {
  xof_link_hash_entry *next = elf_root(h)->u.undef.next;
  return (next != nullptr && next != elf_root(h)) || table->undefs_tail == elf_root(h);
}

// A regular symbol of non-default visibility arriving in SEC takes H back
// from the shared library that defined it. A reference or a common that
// the generic add appends to the undefined list finds H undefined when it
// is on the list already, and new with no link when it is not, so the list
// holds H once; a definition leaves the referenced mark as it is. A mark a
// regular object's strong reference left makes H undefined on the list, so
// that a weak reference arriving now does not take the strong one for weak.
void forget_shared_definition(xof_link_hash_table *table, elf_link_hash_entry *h, xof *axof,
                              const asection *sec) {
  bool joins_list = xof_is_und_section(sec) || is_common_section(sec);
  if (joins_list && on_undefined_list(table, h)) {
    make_undefined(h, axof);
    return;
  }
  bool marked = elf_root(h)->u.undef.next == elf_root(h);
  if (joins_list)
    elf_root(h)->u.undef.next = nullptr;
  if (marked && xof_is_und_section(sec) && h->ref_regular_nonweak) {
    xof_link_add_undef(table, elf_root(h));
    make_undefined(h, axof);
    return;
  }
  elf_link_kind(h) = xof_link_hash_new;
  elf_root(h)->u.undef.axof = nullptr;
  elf_root(h)->u.undef.weak = nullptr;
}

void report_tls_mismatch(const char *name, xof *tfile, asection *tsec, bool tdef, xof *nfile,
                         asection *nsec, bool ndef) {
  if (tdef && ndef)
    _xof_error_handler("%s: TLS definition in %B section %A mismatches non-TLS definition in %B "
                       "section %A",
                       tfile, tsec, nfile, nsec, name);
  else if (!tdef && !ndef)
    _xof_error_handler("%s: TLS reference in %B mismatches non-TLS reference in %B", tfile, nfile,
                       name);
  else if (tdef)
    _xof_error_handler("%s: TLS definition in %B section %A mismatches non-TLS reference in %B",
                       tfile, tsec, nfile, name);
  else
    _xof_error_handler("%s: TLS reference in %B mismatches non-TLS definition in %B section %A",
                       tfile, nfile, nsec, name);
}

} // namespace

xof_boolean _xof_elf_merge_symbol(xof *axof, xof_link_info *info, const char *name,
                                  Elf_Internal_Sym *sym, asection **psec, xof_vma *pvalue,
                                  unsigned int *pold_alignment, elf_link_hash_entry **sym_hash,
                                  xof_boolean *skip, xof_boolean *override,
                                  xof_boolean *type_change_ok, xof_boolean *size_change_ok) {
  *skip = false;
  *override = false;
  asection *sec = *psec;
  unsigned int bind = ELF_ST_BIND(sym->st_info);
  unsigned int symtype = ELF_ST_TYPE(sym->st_info);

  if (symtype == STT_TLS && sec->sec_info_type == SECINFO_SYMBOLS_ONLY) {
    *skip = true;
    return true;
  }

  // A new entry takes a copy of its name from the table's pool, next to the
  // entry: later lookups of the name then compare it there, instead of in the
  // string table of the first file that named it, in memory cold by then.
  // A shared library's entries keep the library's names: an --as-needed
  // library nothing needs gives its pool memory back, while .dynstr may still
  // point at a name it was given.
  bool copy = (axof->flags & OBJ_DYNAMIC_OBJECT) == 0;
  xof_link_hash_entry *found =
      xof_is_und_section(sec) ? xof_wrapped_link_hash_lookup(axof, info, name, true, copy, false)
                              : xof_link_hash_lookup(info->hash, name, true, copy, false);
  if (found == nullptr)
    return false;
  *sym_hash = static_cast<elf_link_hash_entry *>(found);

  const elf_backend_data *bed = get_elf_backend_data(axof);
  if (!bed->relocs_compatible(axof->xvec, info->output_xof->xvec))
    return true;

  elf_link_hash_entry *h = elf_follow_links(*sym_hash);
  xof_elf_link_mark_dynamic_symbol(info, h, sym);

  if (elf_link_kind(h) == xof_link_hash_new) {
    h->non_elf = 0;
    return true;
  }

  xof *oldxof = nullptr;
  asection *oldsec = nullptr;
  switch (elf_link_kind(h)) {
  case xof_link_hash_undefined:
  case xof_link_hash_undefweak:
    oldxof = elf_root(h)->u.undef.axof;
    break;
  case xof_link_hash_defined:
  case xof_link_hash_defweak:
    oldsec = elf_root(h)->u.def.section;
    oldxof = oldsec->owner;
    break;
  case xof_link_hash_common:
    oldsec = elf_root(h)->u.c.p->section;
    oldxof = oldsec->owner;
    break;
  default:
    break;
  }

  bool newdyn = (axof->flags & OBJ_DYNAMIC_OBJECT) != 0;
  if (oldxof == axof && (!newdyn || !h->def_regular))
    return true;

  bool olddyn = false;
  if (oldxof != nullptr)
    olddyn = (oldxof->flags & OBJ_DYNAMIC_OBJECT) != 0;
  else if (oldsec != nullptr && xof_section_made_symbol(oldsec) != nullptr)
    olddyn = (xof_section_made_symbol(oldsec)->flags & SYM_FROM_DYNSYM) != 0;

  bool newdef = !xof_is_und_section(sec) && !is_common_section(sec);
  xof_link_hash_type kind = elf_link_kind(h);
  bool olddef = kind != xof_link_hash_undefined && kind != xof_link_hash_undefweak &&
                kind != xof_link_hash_common;
  bool newfunc = is_function(bed, symtype);
  bool oldfunc = is_function(bed, h->type);

  // A default-version alias of a shared library's symbol that would change
  // the type of a regular definition is left out.
  if (pold_alignment == nullptr && !info->shared && !info->export_dynamic && !h->ref_dynamic &&
      newdyn && newdef && !olddyn &&
      (kind == xof_link_hash_defined || kind == xof_link_hash_defweak ||
       kind == xof_link_hash_common) &&
      symtype != h->type && symtype != STT_NOTYPE && h->type != STT_NOTYPE &&
      !(newfunc && oldfunc)) {
    *skip = true;
    return true;
  }

  if ((symtype == STT_TLS) != (h->type == STT_TLS) && oldxof != nullptr) {
    if (h->type == STT_TLS)
      report_tls_mismatch(name, oldxof, oldsec, olddef, axof, sec, newdef);
    else
      report_tls_mismatch(name, axof, sec, newdef, oldxof, oldsec, olddef);
    xof_set_error(xof_error_bad_value);
    return false;
  }

  if (newdyn && !h->dynamic_def) {
    if (!xof_is_und_section(sec))
      h->dynamic_def = 1;
    else if (!h->ref_dynamic) {
      if (bind == STB_WEAK)
        h->dynamic_weak = 1;
    } else if (bind != STB_WEAK) {
      h->dynamic_weak = 0;
    }
  }

  // A symbol with non-default visibility cannot be defined by a shared library.
  if (newdyn && ELF_ST_VISIBILITY(h->other) != STV_DEFAULT && !xof_is_und_section(sec)) {
    *skip = true;
    h->ref_dynamic = 1;
    if (ELF_ST_VISIBILITY(h->other) == STV_PROTECTED)
      return xof_elf_link_record_dynamic_symbol(info, h);
    return true;
  }

  // A regular symbol with non-default visibility removes a shared definition.
  if (!newdyn && ELF_ST_VISIBILITY(sym->st_other) != STV_DEFAULT && h->def_dynamic) {
    elf_link_hash_entry *vh = *sym_hash;
    if (elf_link_kind(vh) == xof_link_hash_indirect) {
      if (h->ref_regular) {
        elf_link_kind(vh) = elf_link_kind(h);
        elf_link_kind(h) = xof_link_hash_indirect;
        bed->elf_backend_copy_indirect_symbol(info, vh, h);
        // The references already made to the versioned name follow it to
        // the program's definition.
        elf_root(h)->u.i.link = vh;
        if (ELF_ST_VISIBILITY(sym->st_other) == STV_PROTECTED) {
          vh->dynamic_def = 1;
          vh->ref_dynamic = 1;
        } else {
          vh->ref_dynamic = 0;
          bed->elf_backend_hide_symbol(info, vh, true);
        }
      } else if (ELF_ST_VISIBILITY(sym->st_other) == STV_PROTECTED) {
        // The library's own references still reach the plain name, which
        // the program now defines: it must be exported.
        vh->dynamic_def = 1;
        vh->ref_dynamic = 1;
      }
      h = vh;
    }
    forget_shared_definition(info->hash, h, axof, sec);
    if (h->def_dynamic) {
      h->def_dynamic = 0;
      h->ref_dynamic = 1;
      h->dynamic_def = 1;
    }
    h->size = 0;
    h->type = 0;
    return true;
  }

  bool newweak = bind == STB_WEAK;
  bool oldweak = kind == xof_link_hash_undefweak || kind == xof_link_hash_defweak;
  if (bind == STB_GNU_UNIQUE)
    h->unique_global = 1;
  // Regular definitions beat shared ones whatever their binding.
  if (newdef && !newdyn && olddyn)
    newweak = false;
  if (olddef && newdyn)
    oldweak = false;

  if (newfunc && oldfunc)
    *type_change_ok = true;
  if (oldweak || newweak || (newdef && kind == xof_link_hash_undefined)) {
    *type_change_ok = true;
    *size_change_ok = true;
  } else if (*type_change_ok || kind == xof_link_hash_undefined) {
    *size_change_ok = true;
  }

  bool newdyncommon =
      newdyn && newdef && !newweak && is_bss_like(sec) && sym->st_size != 0 && !newfunc;
  bool olddyncommon = olddyn && olddef && kind == xof_link_hash_defined && h->def_dynamic &&
                      is_bss_like(elf_root(h)->u.def.section) && h->size != 0 && !oldfunc;

  if (bed->merge_symbol != nullptr) {
    if (!bed->merge_symbol(info, sym_hash, h, sym, psec, pvalue, pold_alignment, skip, override,
                           type_change_ok, size_change_ok, newdyn, newdef, newdyncommon, newweak,
                           axof, sec, olddyn, olddef, olddyncommon, oldweak, oldxof, oldsec))
      return false;
  }

  // Two shared libraries define common-like data of different sizes.
  if (olddyncommon && newdyncommon && sym->st_size != h->size) {
    if (!info->callbacks->multiple_common(info, h->root.string, oldxof, xof_link_hash_common,
                                          h->size, axof, xof_link_hash_common, sym->st_size))
      return false;
    if (sym->st_size > h->size)
      h->size = sym->st_size;
    *size_change_ok = true;
  }

  // A shared definition never replaces a definition: it is entered as a reference.
  if (newdyn && newdef &&
      (olddef || (elf_link_kind(h) == xof_link_hash_common && (newweak || newfunc)))) {
    *override = true;
    newdef = false;
    newdyncommon = false;
    *psec = sec = xof_und_section_ptr;
    *size_change_ok = true;
    if (elf_link_kind(h) == xof_link_hash_common)
      *type_change_ok = true;
  }

  // An old common meets a common-like shared definition: they become one common.
  if (newdyncommon && elf_link_kind(h) == xof_link_hash_common) {
    *override = true;
    newdef = false;
    newdyncommon = false;
    *pvalue = sym->st_size;
    // A thread-local common stays thread-local: the standard common section
    // would give it space among the ordinary uninitialised data.
    if ((oldsec->flags & SECT_TLS_DATA) != 0)
      sec = tls_common_section(axof);
    else
      sec = bed->common_section(oldsec);
    if (sec == nullptr)
      return false;
    *psec = sec;
    *size_change_ok = true;
  }

  if (newdef && olddef && newweak) {
    *skip = true;
    elf_merge_st_other(axof, h, sym, newdef, newdyn);
    unsigned int vis = ELF_ST_VISIBILITY(h->other);
    if (h->dynindx != -1 && (vis == STV_INTERNAL || vis == STV_HIDDEN))
      bed->elf_backend_hide_symbol(info, h, true);
  }

  elf_link_hash_entry *flip = nullptr;
  auto remember_flip = [&] {
    if (elf_link_kind(*sym_hash) == xof_link_hash_indirect)
      flip = *sym_hash;
    else
      h->verinfo.vertree = nullptr;
  };

  // A regular definition beats an old shared definition.
  if (!newdyn && (newdef || (is_common_section(sec) && (oldweak || oldfunc))) && olddyn && olddef &&
      h->def_dynamic) {
    make_undefined(h, elf_root(h)->u.def.section->owner);
    *size_change_ok = true;
    olddef = false;
    olddyncommon = false;
    if (is_common_section(sec)) {
      if (oldfunc) {
        h->def_dynamic = 0;
        h->type = STT_NOTYPE;
      }
      *type_change_ok = true;
    }
    remember_flip();
  }

  // A new regular common meets an old common-like shared definition.
  if (!newdyn && is_common_section(sec) && olddyncommon) {
    if (!info->callbacks->multiple_common(info, h->root.string, oldxof, xof_link_hash_common,
                                          h->size, axof, xof_link_hash_common, sym->st_size))
      return false;
    if (h->size > *pvalue)
      *pvalue = h->size;
    asection *dynsec = elf_root(h)->u.def.section;
    if (pold_alignment != nullptr)
      *pold_alignment = dynsec->alignment_power;
    olddef = false;
    olddyncommon = false;
    make_undefined(h, dynsec->owner);
    *size_change_ok = true;
    *type_change_ok = true;
    remember_flip();
  }

  // The default-versioned alias takes over from the replaced entry.
  if (flip != nullptr) {
    elf_link_kind(flip) = elf_link_kind(h);
    elf_root(flip)->u.undef.axof = elf_root(h)->u.undef.axof;
    elf_root(flip)->u.undef.weak = nullptr;
    elf_link_kind(h) = xof_link_hash_indirect;
    elf_root(h)->u.i.link = flip;
    bed->elf_backend_copy_indirect_symbol(info, flip, h);
    if (h->def_dynamic) {
      h->def_dynamic = 0;
      flip->ref_dynamic = 1;
    }
  }
  return true;
}
