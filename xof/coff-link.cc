// The COFF linker's global symbol table: its entries with the COFF type, class
// and aux entries of a symbol, adding the symbols of COFF inputs and of the
// archive members they need, and the table of debugging type tags.
#include <cstdlib>
#include <cstring>

#include "coff/external.h"
#include "xof/libcoff.h"
#include "xof/libxof.h"

namespace {

bool is_pe(const xof *abfd) { return coff_data(abfd)->pe != 0; }

xof_boolean coff_link_check_archive_element(xof *abfd, xof_link_info *info, xof_boolean *pneeded);

} // namespace

// A null entry means allocate here; a non-null one was already allocated by a derived table with a
// larger entry. The generic constructor fills the base part before the COFF fields are set.
xof_hash_entry *_xof_coff_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                            const char *string) {
  auto *ret = static_cast<coff_link_hash_entry *>(reinterpret_cast<xof_link_hash_entry *>(entry));
  if (ret == nullptr) {
    ret =
        static_cast<coff_link_hash_entry *>(xof_hash_allocate(table, sizeof(coff_link_hash_entry)));
    if (ret == nullptr)
      return nullptr;
  }
  xof_hash_entry *base = _xof_link_hash_newfunc(&ret->root, table, string);
  if (base == nullptr)
    return nullptr;
  // -1 marks a symbol with no place in the output table yet; _xof_coff_reloc_link_order turns it
  // into -2 to have the symbol written.
  ret->indx = -1;
  ret->type = 0;
  ret->symbol_class = 0;
  ret->numaux = 0;
  ret->auxxof = nullptr;
  ret->aux = nullptr;
  ret->coff_link_hash_flags = 0;
  return base;
}

xof_boolean _xof_coff_link_hash_table_init(coff_link_hash_table *table, xof *abfd,
                                           xof_hash_newfunc_type newfunc, unsigned int entsize) {
  // The table comes from xof_malloc, which does not clear memory, so this must be zeroed before
  // the first stab section is merged into it.
  memset(&table->stab_info_, 0, sizeof table->stab_info_);
  return _xof_link_hash_table_init(table, abfd, newfunc, entsize);
}

xof_link_hash_table *_xof_coff_link_hash_table_create(xof *abfd) {
  auto *ret = static_cast<coff_link_hash_table *>(xof_malloc(sizeof(coff_link_hash_table)));
  if (ret == nullptr)
    return nullptr;
  // Until this succeeds the table is owned here and freed on failure; afterwards the caller owns
  // it.
  if (!_xof_coff_link_hash_table_init(ret, abfd, _xof_coff_link_hash_newfunc,
                                      sizeof(coff_link_hash_entry))) {
    free(ret);
    return nullptr;
  }
  return ret;
}

xof_hash_entry *_xof_coff_debug_merge_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                                   const char *string) {
  // Same allocate-or-reuse scheme as _xof_coff_link_hash_newfunc; types is cleared only once the
  // base constructor has succeeded.
  auto *ret = reinterpret_cast<coff_debug_merge_hash_entry *>(entry);
  if (ret == nullptr) {
    ret = static_cast<coff_debug_merge_hash_entry *>(
        xof_hash_allocate(table, sizeof(coff_debug_merge_hash_entry)));
    if (ret == nullptr)
      return nullptr;
  }
  xof_hash_entry *base = xof_hash_newfunc(&ret->root, table, string);
  if (base != nullptr)
    ret->types = nullptr;
  return base;
}

xof_boolean _xof_coff_link_add_symbols(xof *abfd, xof_link_info *info) {
  switch (abfd->format) {
  case xof_object: {
    // The raw symbols are loaded first because coff_link_add_symbols walks external_syms directly.
    // Without keep_memory they are released even when adding failed, and a failed release turns
    // success into failure.
    if (!_xof_coff_get_external_symbols(abfd))
      return false;
    xof_boolean ok = coff_link_add_symbols(abfd, info);
    if (!info->keep_memory && !_xof_coff_free_symbols(abfd))
      ok = false;
    return ok;
  }
  case xof_archive:
    return _xof_generic_link_add_archive_symbols(abfd, info, coff_link_check_archive_element);
  default:
    xof_set_error(xof_error_wrong_format);
    return false;
  }
}

namespace {

// Scans the member's definitions and commons for one that an undefined reference needs. A hit adds
// all the member's symbols at once and ends the scan, and *pneeded reports it to the archive walk.
xof_boolean coff_link_check_archive_element(xof *abfd, xof_link_info *info, xof_boolean *pneeded) {
  // A member of another format (an ELF object beside import members) has no
  // COFF symbols to look at.
  if (abfd->xvec->flavour != xof_target_coff_flavour)
    return generic_link_check_other_format_element(abfd, info, pneeded);
  if (!_xof_coff_get_external_symbols(abfd))
    return false;
  *pneeded = false;

  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  xof_size_type symesz = bed->_xof_symesz;
  auto esym = static_cast<xof_byte *>(coff_data(abfd)->external_syms);
  xof_byte *esym_end = esym + coff_data(abfd)->raw_syment_count * symesz;
  while (esym < esym_end) {
    internal_syment sym;
    bed->_xof_coff_swap_sym_in(abfd, esym, &sym);
    coff_symbol_classification sym_class = bed->_xof_coff_classify_symbol(abfd, &sym);
    if (sym_class == COFF_SYMBOL_GLOBAL || sym_class == COFF_SYMBOL_COMMON) {
      char buf[SYMNMLEN + 1];
      const char *name = _xof_coff_internal_syment_name(abfd, &sym, buf);
      if (name == nullptr)
        return false;
      xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, name, false, false, true);
      // Auto-import lets a reference to foo pull the member that defines __imp_foo.
      if (h == nullptr && info->pei386_auto_import != 0 && strncmp(name, "__imp_", 6) == 0)
        h = xof_link_hash_lookup(info->hash, name + 6, false, false, true);
      // Only a strong undefined reference pulls a member in. A weak one, or a symbol already
      // common or defined, does not.
      if (h != nullptr && h->type == xof_link_hash_undefined) {
        if (!info->callbacks->add_archive_element(info, abfd, name))
          return false;
        *pneeded = true;
        if (!coff_link_add_symbols(abfd, info))
          return false;
        break;
      }
    }
    // Aux entries follow their symbol and have the same size, so with 18-byte entries and n_numaux
    // 2 the next symbol lies 54 bytes on.
    esym += (sym.n_numaux + 1) * symesz;
  }

  // Raw symbols stay loaded only for a member that was pulled in, and only when the link keeps
  // memory.
  if (!(info->keep_memory && *pneeded) && !_xof_coff_free_symbols(abfd))
    return false;
  return true;
}

// Accepts .stab and numbered sections such as .stab.3, but not .stabstr, which holds the strings.
bool is_stab_name(const char *name) {
  return strcmp(name, ".stab") == 0 ||
         (strncmp(name, ".stab.", 6) == 0 && name[6] >= '0' && name[6] <= '9');
}

} // namespace

// The caller must have loaded external_syms. Fills sym_hashes with one slot per raw symbol; the
// slots of local symbols and aux entries stay null, which is how the relocator tells them from
// globals.
xof_boolean coff_link_add_symbols(xof *abfd, xof_link_info *info) {
  unsigned int symcount = coff_data(abfd)->raw_syment_count;
  // An object without symbols gets no sym_hashes here; the relocator's bound check rejects any
  // index other than -1 before reading that array.
  if (symcount == 0)
    return true;
  // The walks below and the final link step over every symbol's aux entries.
  if (!_xof_coff_aux_entries_fit(abfd))
    return false;

  // The raw symbols must survive the link-once and archive work done below.
  coff_tdata *cdata = coff_data(abfd);
  xof_boolean keep_syms = cdata->keep_syms;
  cdata->keep_syms = true;
  // The destructor puts the old keep_syms back on every return below, so the callers can release
  // the symbols afterwards.
  struct restore_keep {
    coff_tdata *c;
    xof_boolean old;
    ~restore_keep() { c->keep_syms = old; }
  } restore{cdata, keep_syms};

  xof_boolean default_copy = !info->keep_memory;
  const xof_coff_backend_data *bed = coff_backend_info(abfd);

  auto sym_hash = static_cast<coff_link_hash_entry **>(
      xof_zalloc2(abfd, symcount, sizeof(coff_link_hash_entry *)));
  if (sym_hash == nullptr)
    return false;
  cdata->sym_hashes = sym_hash;

  xof_size_type symesz = bed->_xof_symesz;
  XOF_ASSERT(symesz == bed->_xof_auxesz);
  auto esym = static_cast<xof_byte *>(cdata->external_syms);
  xof_byte *esym_end = esym + symcount * symesz;
  while (esym < esym_end) {
    internal_syment sym;
    bed->_xof_coff_swap_sym_in(abfd, esym, &sym);
    coff_symbol_classification classification = bed->_xof_coff_classify_symbol(abfd, &sym);
    if (classification != COFF_SYMBOL_LOCAL) {
      char buf[SYMNMLEN + 1];
      const char *name = _xof_coff_internal_syment_name(abfd, &sym, buf);
      if (name == nullptr)
        return false;
      xof_boolean copy = default_copy;
      // A short name sits in the symbol itself and is returned in buf, which dies with this
      // iteration, so the table must copy it. A longer one lies in the string table and can be
      // shared when memory is kept.
      if (sym._n._n_n._n_zeroes != 0 || sym._n._n_n._n_offset == 0)
        copy = true;

      flagword flags = 0;
      asection *section = nullptr;
      xof_vma value = sym.n_value;
      switch (classification) {
      case COFF_SYMBOL_GLOBAL:
        flags = SYM_GLOBAL;
        section = coff_section_from_xof_index(abfd, sym.n_scnum);
        // The table takes offsets into the section: a non-PE value of 0x1010 in a section at
        // 0x1000 becomes 0x10. A PE value is an offset already.
        if (!is_pe(abfd))
          value -= section->vma;
        break;
      case COFF_SYMBOL_UNDEFINED:
        flags = 0;
        section = xof_und_section_ptr;
        break;
      case COFF_SYMBOL_COMMON:
        flags = SYM_GLOBAL;
        section = xof_com_section_ptr;
        break;
      case COFF_SYMBOL_PE_SECTION:
        flags = SYM_GLOBAL | SYM_NAMES_SECTION;
        section = coff_section_from_xof_index(abfd, sym.n_scnum);
        break;
      default:
        xof_abort();
      }

      // Replaces the flags instead of adding to them, so a weak definition is not also entered as
      // global. With the undefined section it makes a weak reference.
      if (sym.n_sclass == C_WEAKEXT || (is_pe(abfd) && sym.n_sclass == C_NT_WEAK))
        flags = SYM_WEAK;

      bool addit = true;
      if (classification == COFF_SYMBOL_PE_SECTION && is_pe(abfd)) {
        // A section symbol that the table already knows is not entered again.
        xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, name, false, copy, false);
        *sym_hash = static_cast<coff_link_hash_entry *>(h);
        if (h != nullptr) {
          auto *ch = static_cast<coff_link_hash_entry *>(h);
          // No warning for an entry known only from references or from earlier section symbols.
          if ((ch->coff_link_hash_flags & COFF_LINK_HASH_PE_SECTION_SYMBOL) == 0 &&
              h->type != xof_link_hash_undefined && h->type != xof_link_hash_undefweak)
            _xof_error_handler("Warning: symbol `%s' is both section and non-section", name);
          addit = false;
        }
      }

      // A string pooled into a COMDAT section of its own name is kept once.
      if (is_pe(abfd) && addit &&
          (classification == COFF_SYMBOL_GLOBAL || classification == COFF_SYMBOL_PE_SECTION)) {
        coff_section_tdata *sdata = section != nullptr && !xof_is_const_section(section)
                                        ? coff_section_data(section)
                                        : nullptr;
        // Several objects can carry the same pooled string, and entering its symbol again would
        // count as a multiple definition. It is skipped only when the existing definition also
        // sits in a COMDAT section of that name; otherwise it takes the normal path.
        if (sdata != nullptr && sdata->comdat != nullptr && strncmp(name, "??_", 3) == 0 &&
            strcmp(name, sdata->comdat->name) == 0) {
          if (*sym_hash == nullptr)
            *sym_hash = static_cast<coff_link_hash_entry *>(
                xof_link_hash_lookup(info->hash, name, false, copy, false));
          coff_link_hash_entry *h = *sym_hash;
          if (h != nullptr && coff_link_type(h) == xof_link_hash_defined &&
              coff_section_data(h->u.def.section) != nullptr &&
              !xof_is_const_section(h->u.def.section)) {
            coff_section_tdata *hdata = coff_section_data(h->u.def.section);
            if (hdata->comdat != nullptr && strcmp(hdata->comdat->name, name) == 0)
              addit = false;
          }
        }
      }

      if (addit) {
        xof_link_hash_entry *added = nullptr;
        // Conflicts with earlier definitions, references and commons are settled in this call, so
        // the code below tests the type h ends up with.
        if (!bed->_xof_coff_link_add_one_symbol(info, abfd, name, flags, section, value, nullptr,
                                                copy, false, &added))
          return false;
        *sym_hash = static_cast<coff_link_hash_entry *>(added);
      }

      coff_link_hash_entry *h = *sym_hash;
      if (h != nullptr) {
        if (classification == COFF_SYMBOL_PE_SECTION && is_pe(abfd))
          h->coff_link_hash_flags |= COFF_LINK_HASH_PE_SECTION_SYMBOL;

        // Common symbols of PE objects are aligned no more than a section is by default.
        if (section == xof_com_section_ptr && coff_link_type(h) == xof_link_hash_common &&
            h->u.c.p->alignment_power > bed->_xof_coff_default_section_alignment_power)
          h->u.c.p->alignment_power = bed->_xof_coff_default_section_alignment_power;

        // Class, type and aux entries are taken from this symbol if nothing is known yet, if it
        // has a section number, or if it is a common (section 0, nonzero value) and no definition
        // is in place. A plain reference thus never overwrites what a definition supplied.
        if (info->output_xof->xvec->flavour == abfd->xvec->flavour &&
            ((h->symbol_class == C_NULL && h->type == 0) || sym.n_scnum != 0 ||
             (sym.n_value != 0 && coff_link_type(h) != xof_link_hash_defined &&
              coff_link_type(h) != xof_link_hash_defweak))) {
          h->symbol_class = sym.n_sclass;
          if (sym.n_type != 0) {
            const unsigned int btmask = cdata->local_n_btmask;
            const unsigned int tmask = cdata->local_n_tmask;
            const unsigned int shift = cdata->local_n_btshft;
            auto derived = [&](unsigned int t) { return (t & tmask) >> shift; };
            // Gaining or lacking a base type is no conflict while the derived parts agree. With
            // btmask 0xf, tmask 0x30 and shift 4, 0x20 followed by 0x24 gives derived part 2 twice
            // and one empty base, so there is no warning and 0x24 is stored. A later 0x20 is also
            // silent and leaves 0x24 in place.
            if (h->type != 0 && h->type != sym.n_type &&
                !(derived(h->type) == derived(sym.n_type) &&
                  ((h->type & btmask) == 0 || (sym.n_type & btmask) == 0)))
              _xof_error_handler("Warning: type of symbol `%s' changed from %d to %d in %B", abfd,
                                 name, h->type, sym.n_type);
            if ((sym.n_type & btmask) != 0 || h->type == 0)
              h->type = sym.n_type;
          }
          h->auxxof = abfd;
          if (sym.n_numaux != 0) {
            h->numaux = static_cast<int8_t>(sym.n_numaux);
            // Allocated from the hash table's memory, since h->aux is still read during
            // relocation, when this object's raw symbols may be gone.
            auto *alloc = static_cast<internal_auxent *>(
                xof_hash_allocate(&info->hash->table, sym.n_numaux * sizeof(internal_auxent)));
            if (alloc == nullptr)
              return false;
            xof_byte *eaux = esym + symesz;
            for (unsigned int i = 0; i < sym.n_numaux; ++i, eaux += symesz)
              bed->_xof_coff_swap_aux_in(abfd, eaux, sym.n_type, sym.n_sclass, static_cast<int>(i),
                                         sym.n_numaux, &alloc[i]);
            h->aux = alloc;
          }
        }

        if (classification == COFF_SYMBOL_PE_SECTION && h->numaux != 0) {
          XOF_ASSERT(h->numaux == 1);
          // A section header may give size 0 while the aux entry of the section symbol holds the
          // real length; a nonzero header size is left alone.
          if (section != nullptr && section->size == 0)
            section->size = h->aux[0].x_scn.x_scnlen;
        }
      }
    }

    // Both cursors move by the same count, which keeps sym_hashes indexed by raw symbol number: a
    // symbol at 4 with two aux entries leaves slots 5 and 6 null, and the next symbol uses 7.
    esym += (sym.n_numaux + 1) * symesz;
    sym_hash += sym.n_numaux + 1;
  }

  // Optimise the stabs of this object into the link-wide table.
  if (!info->relocatable && !info->traditional_format &&
      info->output_xof->xvec->flavour == abfd->xvec->flavour && info->strip != strip_all &&
      info->strip != strip_debugger) {
    // Without a string section there is nothing for the stabs to refer to, and they are left as
    // they are.
    asection *stabstr = xof_get_section_by_name(abfd, ".stabstr");
    if (stabstr != nullptr) {
      coff_link_hash_table *table = coff_hash_table(info);
      // Carried from one stab section of this object to the next, because they all share the one
      // .stabstr section.
      xof_size_type string_offset = 0;
      for (asection *stab = abfd->sections; stab != nullptr; stab = stab->next) {
        if (!is_stab_name(stab->name))
          continue;
        // The merge state hangs on the section's COFF data, which is created here if missing;
        // zero-filled, so stab_info starts out null.
        if (stab->used_by_xof == nullptr) {
          stab->used_by_xof = xof_zalloc(abfd, sizeof(coff_section_tdata));
          if (stab->used_by_xof == nullptr)
            return false;
        }
        coff_section_tdata *secdata = coff_section_data(stab);
        if (!_xof_link_section_stabs(abfd, &table->stab_info_, stab, stabstr, &secdata->stab_info,
                                     &string_offset))
          return false;
      }
    }
  }
  return true;
}
