// x86-64 dynamic symbol adjustment and section sizing: the reference counts
// of the relocation scan become offsets in .plt, .got, .got.plt and the
// relocation sections; copy relocations, the lazy TLS descriptor trampoline,
// the program interpreter and the dynamic tags are decided here.
#include <algorithm>
#include <cstring>
#include <vector>

#include "elf/x86-64.h"
#include "xof/elf64-x86-64.h"
#include "xof/libxof.h"

namespace {

// All bits set cannot be a real offset, so it marks a symbol with no PLT or GOT entry. One less,
// `none - 1`, goes into a GOT offset when the symbol has only a TLS descriptor pair in .got.plt.
constexpr xof_vma none = ~static_cast<xof_vma>(0);
constexpr xof_vma plt_entry_size = 16;
constexpr xof_vma got_entry_size = 8;
constexpr xof_vma rela_size = 24;
constexpr char interpreter[] = "/lib/ld64.so.1";

// Such a symbol cannot be supplied by another module, so it resolves to zero at link time and
// needs no PLT entry and no run-time relocation.
bool undefweak_not_default(elf_link_hash_entry *h) {
  return ELF_ST_VISIBILITY(h->other) != STV_DEFAULT && elf_link_kind(h) == xof_link_hash_undefweak;
}

bool calls_local(elf_link_hash_entry *h, xof_link_info *info) {
  return _xof_elf_symbol_refs_local_p(h, info, true);
}

bool is_defined(elf_link_hash_entry *h) {
  return elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak;
}

// Whether a local dynamic-relocation record's section stays in the output.
bool kept(const asection *sec) {
  // An input section that is itself absolute counts as kept. Any other section counts as dropped
  // when it has no output section or was mapped to the absolute one.
  if (xof_is_abs_section(sec))
    return true;
  return sec->output_section != nullptr && !xof_is_abs_section(sec->output_section);
}

// A section without an output section counts as writable here, so a dropped section never forces a
// copy relocation or DF_TEXTREL.
bool read_only_output(const asection *sec) {
  return sec->output_section != nullptr && (sec->output_section->flags & SECT_NOT_WRITABLE) != 0;
}

// For sections that must exist once the caller has found a need for them; a null one is an
// internal inconsistency and ends in xof_abort.
asection *required(asection *s) {
  if (s == nullptr)
    xof_abort();
  return s;
}

} // namespace

xof_boolean elf64_x86_64_create_dynamic_sections(xof *dynobj, xof_link_info *info) {
  if (!_xof_elf_create_dynamic_sections(dynobj, info))
    return false;
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return false;
  htab->sdynbss = xof_get_section_by_name(dynobj, ".dynbss");
  // Copy relocations are made only for executables, so .rela.bss is looked up, and insisted on,
  // only when the output is not shared.
  if (!info->shared)
    htab->srelbss = xof_get_section_by_name(dynobj, ".rela.bss");
  if (htab->sdynbss == nullptr || (!info->shared && htab->srelbss == nullptr))
    xof_abort();
  return true;
}

// Decides how references to H are met before anything is sized. A PLT count left standing here is
// turned into an entry by allocate_dynrelocs_of, and non_got_ref tells that function whether to
// keep the symbol's dynamic relocations (clear) or drop them (set).
xof_boolean elf64_x86_64_adjust_dynamic_symbol(xof_link_info *info, elf_link_hash_entry *h) {
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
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
    // No entry is needed when nothing calls through the PLT any more, when the call binds inside
    // the output, or when the target is a weak undefined symbol that resolves to zero.
    if (h->plt.refcount <= 0 || calls_local(h, info) || undefweak_not_default(h)) {
      h->plt.offset = none;
      h->needs_plt = 0;
    }
    return true;
  }
  // A PLT count made by a pc-relative reference to data is no use.
  h->plt.offset = none;

  // H is a weak alias of a symbol in the same library. Both must name one address, or a copy made
  // for one would not be seen through the other. The definition is taken over as it stands, so the
  // other symbol has to be adjusted first.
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

  // What remains is data of a shared library referenced by an executable.
  if (info->shared || !h->non_got_ref)
    return true;
  // Clearing non_got_ref is what makes allocate_dynrelocs_of keep the dynamic relocations in place
  // of a copy.
  if (info->nocopyreloc) {
    h->non_got_ref = 0;
    return true;
  }

  // Dynamic relocations in writable sections can stay; a copy is needed only
  // for references from read-only ones.
  auto *eh = static_cast<elf64_x86_64_link_hash_entry *>(h);
  // One record from a read-only output section is enough to require the copy. With records from
  // .data only, the walk reaches the end and the loader patches those places directly.
  elf_dyn_relocs *p = eh->dyn_relocs;
  while (p != nullptr && !read_only_output(p->sec))
    p = p->next;
  if (p == nullptr) {
    h->non_got_ref = 0;
    return true;
  }

  if (h->size == 0) {
    // A copy of unknown size would leave the references pointing at nothing.
    _xof_error_handler("dynamic variable `%s' is zero size", elf_root(h)->root.string);
    xof_set_error(xof_error_bad_value);
    return false;
  }

  // non_got_ref stays set on this path, so allocate_dynrelocs_of later discards the symbol's
  // records: the references go to the copy in the executable and need nothing at run time.
  return _xof_elf_place_dynamic_copy(info, h, required(htab->sdynbss), required(htab->srelbss),
                                     rela_size);
}

// Defines _TLS_MODULE_BASE_ at offset 0 of the TLS section, but only if an input already refers to
// it as a TLS symbol; the lookup does not create it. The symbol is then hidden and forced local,
// so it stays out of the dynamic symbol table.
xof_boolean elf64_x86_64_always_size_sections(xof *output, xof_link_info *info) {
  asection *tls_sec = elf_hash_table(info)->tls_sec;
  if (tls_sec == nullptr)
    return true;
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return false;
  elf_link_hash_entry *tlsbase =
      elf_link_hash_lookup(htab, "_TLS_MODULE_BASE_", false, false, false);
  if (tlsbase == nullptr || tlsbase->type != STT_TLS)
    return true;

  const elf_backend_data *bed = get_elf_backend_data(output);
  // Passing the existing entry in makes the call define that entry, so tlsbase remains the right
  // pointer afterwards.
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

namespace {

// Adds the run-time relocations of record P to its section's dynamic
// relocation section.
void count_into_sreloc(const elf_dyn_relocs *p) {
  asection *sreloc = elf_section_data(p->sec)->sreloc;
  if (sreloc == nullptr) {
    XOF_FAIL();
    return;
  }
  sreloc->size += p->count * rela_size;
}

// Takes the pc-relative counts off the records of globals that bind locally,
// drops the records left without relocations and counts the others into
// their dynamic relocation sections. The records lie scattered over the pool:
// some lists are walked at once, a record of each at a time, so that their
// waits overlap.
void trim_local_binders(const std::vector<elf64_x86_64_link_hash_entry *> &owners) {
  // Each owner must appear once in the vector: a record met twice would be added to its relocation
  // section twice. The order of the visits does not matter, since they only add to sizes.
  constexpr size_t at_once = 8;
  for (size_t first = 0; first < owners.size(); first += at_once) {
    size_t n = std::min(at_once, owners.size() - first);
    // Fetches the first records of the next batch while this one is being worked on.
    for (size_t i = first + at_once; i < std::min(first + 2 * at_once, owners.size()); i++)
      __builtin_prefetch(owners[i]->dyn_relocs);
    elf_dyn_relocs **pp[at_once];
    for (size_t k = 0; k < n; k++)
      pp[k] = &owners[first + k]->dyn_relocs;
    // Each round takes one step in every list that still has records; the loop ends after a round
    // in which all n cursors are at the end of their lists.
    for (bool busy = true; busy;) {
      busy = false;
      for (size_t k = 0; k < n; k++) {
        elf_dyn_relocs *p = *pp[k];
        if (p == nullptr)
          continue;
        busy = true;
        // With a count of 5, of which 3 are pc-relative, 2 remain and add 48 bytes. Clearing
        // pc_count keeps a later pass from subtracting them again.
        p->count -= p->pc_count;
        p->pc_count = 0;
        // Unlinking leaves the cursor where it is, because it now refers to the following record;
        // only a kept record moves it on.
        if (p->count == 0) {
          *pp[k] = p->next;
        } else {
          count_into_sreloc(p);
          pp[k] = &p->next;
        }
        if (*pp[k] != nullptr)
          __builtin_prefetch(*pp[k]);
      }
    }
  }
}

// Sizes everything one symbol needs, in order: PLT entry with its jump slot, GOT entries, then the
// dynamic relocations left in its records. A failure is also stored in rec->failed, which is what
// the caller of the traversal tests.
bool allocate_dynrelocs_of(elf_link_hash_entry *h, elf64_x86_64_allocate_info *rec) {
  xof_link_info *info = rec->info;
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  auto fail = [rec]() {
    rec->failed = true;
    return false;
  };
  if (htab == nullptr)
    return fail();
  auto *eh = static_cast<elf64_x86_64_link_hash_entry *>(h);

  // An indirect function defined here has its address chosen by a resolver at run time, so the
  // helper sizes its entries and records and the ordinary path below is skipped.
  if (h->type == STT_GNU_IFUNC && h->def_regular) {
    bool got_referenced = h->got.refcount > 0;
    if (!_xof_elf_allocate_ifunc_dyn_relocs(info, h, &eh->dyn_relocs, plt_entry_size,
                                            got_entry_size))
      return fail();
    _xof_x86_reserve_pie_ifunc_got_slot(h, info, htab, got_referenced, got_entry_size, rela_size);
    return true;
  }

  if (htab->dynamic_sections_created && h->plt.refcount > 0) {
    // The dynamic symbol index must be settled before the test below, which gives an executable's
    // symbol a PLT entry only if it has one.
    if (h->dynindx == -1 && !h->forced_local && !xof_elf_link_record_dynamic_symbol(info, h))
      return fail();
    if (info->shared || (!h->forced_local && h->dynindx != -1)) {
      asection *plt = required(htab->splt);
      // Entry 0 is the lazy-binding stub.
      if (plt->size == 0)
        plt->size += plt_entry_size;
      // The first function finds an empty .plt: 16 bytes go to entry 0, its own offset is 16, and
      // the section ends at 32.
      h->plt.offset = plt->size;
      // An executable calls a shared library's function through its PLT
      // entry, which is then its address everywhere.
      if (!info->shared && !h->def_regular && is_defined(h)) {
        elf_root(h)->u.def.section = plt;
        elf_root(h)->u.def.value = h->plt.offset;
      }
      plt->size += plt_entry_size;
      required(htab->sgotplt)->size += got_entry_size;
      asection *srelplt = required(htab->srelplt);
      srelplt->size += rela_size;
      // reloc_count counts jump slots only. TLS descriptors add to the size of .rela.plt but not
      // to this count, because the size of the jump table is computed from it.
      srelplt->reloc_count += 1;
    } else {
      h->plt.offset = none;
      h->needs_plt = 0;
    }
  } else {
    h->plt.offset = none;
    h->needs_plt = 0;
  }

  // Starts from "no descriptor"; the GOT part below replaces this if the symbol needs one.
  x86_set_tlsdesc_got(&htab->tlsdesc_slots, h, none);

  if (h->got.refcount > 0) {
    unsigned char kind = eh->tls_type;
    if (info->executable && h->dynindx == -1 && kind == GOT_KIND_TLS_IE) {
      // Initial exec of a symbol of the executable itself becomes local exec.
      h->got.offset = none;
    } else {
      if (h->dynindx == -1 && !h->forced_local && !xof_elf_link_record_dynamic_symbol(info, h))
        return fail();
      if (got_kind_gdesc_p(kind)) {
        asection *sgotplt = required(htab->sgotplt);
        // The offset is kept with the jump slots so far taken out, because more of them may still
        // be added. With .got.plt at 64 bytes and 5 jump slots, 64 - 40 gives 24, and that stays
        // right however many slots follow.
        x86_set_tlsdesc_got(&htab->tlsdesc_slots, h,
                            sgotplt->size - got_entry_size * required(htab->srelplt)->reloc_count);
        sgotplt->size += 2 * got_entry_size;
        h->got.offset = none - 1;
      }
      // A symbol reached both by descriptor and by general dynamic gets both kinds of entry, and
      // this real offset then replaces the `none - 1` set above.
      if (kind != GOT_KIND_TLS_GDESC) {
        asection *sgot = required(htab->sgot);
        h->got.offset = sgot->size;
        sgot->size += got_entry_size;
        if (got_kind_gd_p(kind))
          sgot->size += got_entry_size;
      }
      bool dyn = htab->dynamic_sections_created;
      // A general dynamic pair holds a module ID and an offset. For a symbol without a dynamic
      // index the offset is known at link time, so one relocation does; otherwise both words need
      // one. Initial exec has a single word and a single relocation.
      if ((got_kind_gd_p(kind) && h->dynindx == -1) || kind == GOT_KIND_TLS_IE)
        required(htab->srelgot)->size += rela_size;
      else if (got_kind_gd_p(kind))
        required(htab->srelgot)->size += 2 * rela_size;
      else if (kind != GOT_KIND_TLS_GDESC && !undefweak_not_default(h) &&
               (info->shared || (dyn && !h->forced_local && h->dynindx != -1)))
        required(htab->srelgot)->size += rela_size;
      if (got_kind_gdesc_p(kind)) {
        required(htab->srelplt)->size += rela_size;
        // Requests the lazy trampoline without placing it. elf64_x86_64_size_dynamic_sections
        // picks the offset, or drops the request, once all PLT entries are counted.
        htab->tlsdesc_plt = none;
      }
    }
  } else {
    h->got.offset = none;
  }

  if (eh->dyn_relocs == nullptr)
    return true;

  if (info->shared) {
    // Pc-relative references to a symbol that binds locally need nothing at run time.
    if (calls_local(h, info)) {
      // Trimming and counting are left to trim_local_binders. Weak undefined symbols are not
      // deferred, because the test after this block must know whether any record survives the
      // trimming.
      if (rec->local_binders != nullptr && elf_link_kind(h) != xof_link_hash_undefweak) {
        rec->local_binders->push_back(eh);
        return true;
      }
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
    if (eh->dyn_relocs != nullptr && elf_link_kind(h) == xof_link_hash_undefweak) {
      // With default visibility another module may still define the symbol, so it has to be in the
      // dynamic symbol table for its relocations to name it.
      if (ELF_ST_VISIBILITY(h->other) != STV_DEFAULT)
        eh->dyn_relocs = nullptr;
      else if (h->dynindx == -1 && !h->forced_local && !xof_elf_link_record_dynamic_symbol(info, h))
        return fail();
    }
  } else {
    // An executable keeps dynamic relocations only against symbols that the
    // loader defines, and that were not copied.
    bool keep = !h->non_got_ref &&
                ((h->def_dynamic && !h->def_regular) ||
                 (htab->dynamic_sections_created && (elf_link_kind(h) == xof_link_hash_undefweak ||
                                                     elf_link_kind(h) == xof_link_hash_undefined)));
    if (keep && h->dynindx == -1 && !h->forced_local &&
        !xof_elf_link_record_dynamic_symbol(info, h))
      return fail();
    // A symbol forced local still has no dynamic index here, and a relocation could not refer to
    // it.
    if (!keep || h->dynindx == -1)
      eh->dyn_relocs = nullptr;
  }

  for (elf_dyn_relocs *p = eh->dyn_relocs; p != nullptr; p = p->next)
    count_into_sreloc(p);
  return true;
}

} // namespace

// Traversal callback: indirect entries are not sized, and a warning entry stands for the symbol it
// wraps. Returning false stops the walk.
xof_boolean elf64_x86_64_allocate_dynrelocs(elf_link_hash_entry *h, void *data) {
  auto *rec = static_cast<elf64_x86_64_allocate_info *>(data);
  if (elf_link_kind(h) != xof_link_hash_indirect) {
    if (elf_link_kind(h) == xof_link_hash_warning)
      h = elf_link_next(h);
    if (!allocate_dynrelocs_of(h, rec))
      return false;
  }
  // Symbols whose trimming was deferred are listed too, so a list noted here may be empty by the
  // time the read-only check walks it.
  if (rec->with_records != nullptr &&
      static_cast<elf64_x86_64_link_hash_entry *>(h)->dyn_relocs != nullptr)
    rec->with_records->push_back(h);
  return true;
}

// Callback for the table of local indirect functions. Anything else in that table is an internal
// error. The result follows the hash table's convention: 1 continues, 0 stops.
int elf64_x86_64_allocate_local_dynrelocs(void **slot, void *data) {
  auto *h = static_cast<elf_link_hash_entry *>(*slot);
  if (h->type != STT_GNU_IFUNC || !h->def_regular || !h->ref_regular || !h->forced_local ||
      elf_link_kind(h) != xof_link_hash_defined)
    xof_abort();
  return elf64_x86_64_allocate_dynrelocs(h, data) ? 1 : 0;
}

// Sets DF_TEXTREL if a record of H lies in a read-only output section. False means "found", not
// "failed": one hit settles the flag, so the caller can stop there.
xof_boolean elf64_x86_64_readonly_dynrelocs(elf_link_hash_entry *h, void *data) {
  auto *info = static_cast<xof_link_info *>(data);
  if (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  for (elf_dyn_relocs *p = static_cast<elf64_x86_64_link_hash_entry *>(h)->dyn_relocs; p != nullptr;
       p = p->next)
    if (read_only_output(p->sec)) {
      info->flags |= DF_TEXTREL;
      return false;
    }
  return true;
}

namespace {

// The GOT entries of one input's local symbols.
void allocate_local_got(elf64_x86_64_link_hash_table *htab, xof_link_info *info, xof *ibfd) {
  elf_obj_tdata *tdata = elf_tdata(ibfd);
  if (tdata->local_got.refcounts == nullptr)
    return;
  auto *x = static_cast<elf64_x86_64_obj_tdata *>(tdata);
  // In an ELF symbol table header sh_info is one past the last local symbol, which makes it the
  // length of these per-symbol arrays.
  unsigned int count = tdata->symtab_hdr.sh_info;
  for (unsigned int i = 0; i < count; i++) {
    xof_vma &tlsdesc = x->local_tlsdesc_gotent[i];
    tlsdesc = none;
    if (tdata->local_got.refcounts[i] <= 0) {
      tdata->local_got.offsets[i] = none;
      continue;
    }
    auto kind = static_cast<unsigned char>(x->local_got_tls_type[i]);
    if (got_kind_gdesc_p(kind)) {
      asection *sgotplt = required(htab->sgotplt);
      // The jump slots are taken out of the offset as for global symbols. Inputs are sized before
      // the global symbols, so slots are still to come.
      tlsdesc = sgotplt->size - got_entry_size * required(htab->srelplt)->reloc_count;
      sgotplt->size += 2 * got_entry_size;
      tdata->local_got.offsets[i] = none - 1;
    }
    if (kind != GOT_KIND_TLS_GDESC) {
      asection *sgot = required(htab->sgot);
      tdata->local_got.offsets[i] = sgot->size;
      sgot->size += got_kind_gd_p(kind) ? 2 * got_entry_size : got_entry_size;
    }
    // A plain entry needs a relocation only in shared output, where the load address is unknown. A
    // local general dynamic pair takes 16 bytes of .got but one 24-byte relocation, for the module
    // ID, as its offset is already known.
    if (info->shared || got_kind_gd_p(kind) || got_kind_gdesc_p(kind) || kind == GOT_KIND_TLS_IE) {
      if (got_kind_gdesc_p(kind)) {
        required(htab->srelplt)->size += rela_size;
        htab->tlsdesc_plt = none;
      }
      if (kind != GOT_KIND_TLS_GDESC)
        required(htab->srelgot)->size += rela_size;
    }
  }
}

// The sections of IBFD that were given local records, in the file's order,
// each once.
std::vector<asection *> local_dynrel_sections(xof *ibfd) {
  std::vector<asection *> sections;
  auto *x = static_cast<elf64_x86_64_obj_tdata *>(elf_tdata(ibfd));
  for (auto *n = x->local_dynrel_sections; n != nullptr; n = n->next)
    sections.push_back(n->sec);
  // The list may name a section more than once, and sizing its records twice would leave unused
  // relocations in the output. Sorting by index brings the repeats together for std::unique.
  std::sort(sections.begin(), sections.end(),
            [](const asection *a, const asection *b) { return a->index < b->index; });
  sections.erase(std::unique(sections.begin(), sections.end()), sections.end());
  return sections;
}

void allocate_local_dynrel(xof_link_info *info, xof *ibfd) {
  for (asection *s : local_dynrel_sections(ibfd))
    for (auto *p = static_cast<elf_dyn_relocs *>(elf_local_dynrel(elf_section_data(s)));
         p != nullptr; p = p->next) {
      // A section dropped from the output takes its relocations with it, so its records must not
      // add to any size.
      if (p->count == 0 || !kept(p->sec))
        continue;
      asection *srel = elf_section_data(p->sec)->sreloc;
      if (srel == nullptr) {
        XOF_FAIL();
        continue;
      }
      srel->size += p->count * rela_size;
      // Local records hang off sections, not symbols, so the later walk over with_records cannot
      // find them and the flag has to be set here.
      if (read_only_output(p->sec))
        info->flags |= DF_TEXTREL;
    }
}

bool is_x86_64_object(const xof *ibfd) {
  // The flavour is tested first because the private data may be read as ELF data only for an ELF
  // file; the object ID then tells x86-64 data from that of other ELF targets.
  return ibfd->xvec->flavour == xof_target_elf_flavour && ibfd->format == xof_object &&
         ibfd->tdata != nullptr && elf_tdata(ibfd)->object_id == X86_64_ELF_DATA;
}

} // namespace

// Runs after the relocation scan and symbol adjustment. It sizes local entries, then global
// symbols, then local indirect functions; only then can the trampoline be placed, memory be
// allocated and the dynamic tags be chosen. Each step relies on the sizes left by those before it.
xof_boolean elf64_x86_64_size_dynamic_sections(xof *, xof_link_info *info) {
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return false;
  xof *dynobj = htab->dynobj;
  if (dynobj == nullptr)
    xof_abort();

  if (htab->dynamic_sections_created && info->executable) {
    asection *s = required(xof_get_section_by_name(dynobj, ".interp"));
    // sizeof counts the terminating null, which the program interpreter string must include.
    s->contents = static_cast<xof_byte *>(xof_alloc(dynobj, sizeof interpreter));
    if (s->contents == nullptr)
      return false;
    memcpy(s->contents, interpreter, sizeof interpreter);
    s->size = sizeof interpreter;
  }

  for (xof *ibfd = info->input_xofs; ibfd != nullptr; ibfd = ibfd->link_next) {
    if (!is_x86_64_object(ibfd))
      continue;
    allocate_local_dynrel(info, ibfd);
    allocate_local_got(htab, info, ibfd);
  }

  // All local dynamic accesses share one pair of words. Only the module ID needs a relocation,
  // since the offset word is zero.
  if (htab->tls_ld_got.refcount > 0) {
    asection *sgot = required(htab->sgot);
    htab->tls_ld_got.offset = sgot->size;
    sgot->size += 2 * got_entry_size;
    required(htab->srelgot)->size += rela_size;
  } else {
    htab->tls_ld_got.offset = none;
  }

  std::vector<elf_link_hash_entry *> with_records;
  std::vector<elf64_x86_64_link_hash_entry *> local_binders;
  elf64_x86_64_allocate_info rec = {info, false, &with_records, &local_binders};
  elf_link_hash_traverse(htab, elf64_x86_64_allocate_dynrelocs, &rec);
  // Must come before the walk over sections, which drops empty ones and allocates the rest, and
  // before the read-only check, which would otherwise set DF_TEXTREL for records holding only
  // pc-relative relocations that are not needed.
  trim_local_binders(local_binders);
  // The local entries are not in the table, so not for the read-only check.
  rec.with_records = nullptr;
  // With no list to defer to, allocate_dynrelocs_of trims and counts at once; nothing would
  // process a list filled after this point.
  rec.local_binders = nullptr;
  if (!rec.failed)
    htab_traverse(htab->loc_hash_table, elf64_x86_64_allocate_local_dynrelocs, &rec);
  if (rec.failed)
    return false;

  // The count is final only now that global symbols and local indirect functions have had their
  // jump slots.
  if (htab->srelplt != nullptr)
    htab->sgotplt_jump_table_size = got_entry_size * htab->srelplt->reloc_count;

  if (htab->tlsdesc_plt != 0) {
    // With immediate binding the loader resolves descriptors at startup, so there is no lazy call
    // for a trampoline to serve.
    if ((info->flags & DF_BIND_NOW) != 0) {
      htab->tlsdesc_plt = 0;
    } else {
      asection *sgot = required(htab->sgot), *splt = required(htab->splt);
      htab->tlsdesc_got = sgot->size;
      sgot->size += got_entry_size;
      // Entry 0 is reserved even if no function uses the PLT. The trampoline is then at 16 or
      // above, so a tlsdesc_plt of 0 can keep meaning that there is none.
      if (splt->size == 0)
        splt->size += plt_entry_size;
      htab->tlsdesc_plt = splt->size;
      splt->size += plt_entry_size;
    }
  }

  bool relocs = false;
  for (asection *s = dynobj->sections; s != nullptr; s = s->next) {
    if ((s->flags & SECT_MADE_BY_LINKER) == 0)
      continue;
    if (s == htab->splt || s == htab->sgot || s == htab->sgotplt || s == htab->iplt ||
        s == htab->igotplt || s == htab->sdynbss) {
      // Sized above.
    } else if (strncmp(s->name, ".rela", 5) == 0) {
      // .rela.plt is described by its own tags (DT_JMPREL, DT_PLTRELSZ), so it does not by itself
      // call for DT_RELA. Its reloc_count is left alone as the number of jump slots.
      if (s->size != 0 && s != htab->srelplt)
        relocs = true;
      // The count becomes the write index of the relocation pass.
      if (s != htab->srelplt)
        s->reloc_count = 0;
    } else {
      continue;
    }
    if (s->size == 0) {
      // An empty section is left out of the output and gets no memory.
      s->flags |= SECT_DROP_FROM_OUTPUT;
      continue;
    }
    // A section such as .dynbss takes up address space but has no bytes in the file, so there is
    // nothing to allocate.
    if ((s->flags & SECT_CONTENTS_PRESENT) == 0)
      continue;
    // Zeroed, so that records never written read as R_X86_64_NONE.
    s->contents = static_cast<xof_byte *>(xof_zalloc(dynobj, s->size));
    if (s->contents == nullptr)
      return false;
  }

  if (!htab->dynamic_sections_created)
    return true;

  // Tags are added during sizing because each one takes room in .dynamic. Addresses and final
  // sizes are not settled yet, so those values are entered as 0.
  auto add = [info](xof_vma tag, xof_vma val) {
    return _xof_elf_add_dynamic_entry(info, tag, val);
  };
  if (info->executable && !add(DT_DEBUG, 0))
    return false;
  if (htab->splt != nullptr && htab->splt->size != 0) {
    if (!add(DT_PLTGOT, 0) || !add(DT_PLTRELSZ, 0) || !add(DT_PLTREL, DT_RELA) ||
        !add(DT_JMPREL, 0))
      return false;
    if (htab->tlsdesc_plt != 0 && (!add(DT_TLSDESC_PLT, 0) || !add(DT_TLSDESC_GOT, 0)))
      return false;
  } else if (htab->srelplt != nullptr && htab->srelplt->size != 0) {
    // TLS descriptors bound at load time need no PLT, but the loader still
    // has to find their records.
    if (!add(DT_PLTRELSZ, 0) || !add(DT_PLTREL, DT_RELA) || !add(DT_JMPREL, 0))
      return false;
  }
  if (relocs) {
    if (!add(DT_RELA, 0) || !add(DT_RELASZ, 0) || !add(DT_RELAENT, rela_size))
      return false;
    // No record is made after the relocation scan, and the walk above is the
    // last to drop any: the entries it kept are all that can hold one.
    if ((info->flags & DF_TEXTREL) == 0)
      for (elf_link_hash_entry *h : with_records)
        if (!elf64_x86_64_readonly_dynrelocs(h, info))
          break;
    // Tells the loader that relocations will write to segments that are otherwise read-only, so it
    // must make them writable while it applies them.
    if ((info->flags & DF_TEXTREL) != 0 && !add(DT_TEXTREL, 0))
      return false;
  }
  return true;
}
