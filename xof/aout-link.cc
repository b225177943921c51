// How a.out files enter a link: the a.out link hash table, an object's
// external symbols, the archive member test with its rules for commons, and
// the table of include-file groups that the final link consults.
#include <cstdlib>
#include <cstring>

#include "xof/libaout.h"

// Objects go straight through symbol reading and entry, while archives hand each member to a check
// that first compares its symbols with the names the link still lacks. That check either leaves a
// member out, perhaps after turning an undefined name into a common, or enters the member's
// symbols through the same routine as objects. Both paths need the raw symbols and strings loaded
// first, and both may release them afterwards, depending on keep_memory. Each object gets an array
// of hash entry pointers parallel to its raw symbols, so later steps can go from a symbol index to
// its global entry.
xof_hash_entry *aout_32_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                          const char *string) {
  // Storage is taken only when the caller passes none, so a constructor for a larger entry type
  // can allocate its own and still chain to this one.
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(aout_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  // The base part is set up first; the a.out fields are filled in only once that has succeeded.
  entry = _xof_link_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto *ret = static_cast<aout_link_hash_entry *>(xof_link_hash_entry_of(entry));
    ret->written = false;
    // Zero is a usable symbol index, so -1 marks an entry that has none yet.
    ret->indx = -1;
  }
  return entry;
}

// The entry size comes from the caller, so a table with larger entries can reuse this with its own
// newfunc; the two must agree.
xof_boolean aout_32_link_hash_table_init(aout_link_hash_table *table, xof *abfd,
                                         xof_hash_newfunc_type newfunc, unsigned int entsize) {
  return _xof_link_hash_table_init(table, abfd, newfunc, entsize);
}

xof_link_hash_table *aout_32_link_hash_table_create(xof *abfd) {
  auto *ret = static_cast<aout_link_hash_table *>(xof_malloc(sizeof(aout_link_hash_table)));
  if (ret == nullptr)
    return nullptr;
  if (!aout_32_link_hash_table_init(ret, abfd, aout_32_link_hash_newfunc,
                                    sizeof(aout_link_hash_entry))) {
    // The table is still owned here when its setup fails, so it is released before null is
    // returned.
    free(ret);
    return nullptr;
  }
  return ret;
}

// Follows the same allocate-if-null pattern as the link hash constructor, but over the plain
// string hash. A null totals means that no group has been recorded under the name yet.
xof_hash_entry *aout_link_includes_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                           const char *string) {
  if (entry == nullptr) {
    entry =
        static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(aout_link_includes_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = xof_hash_newfunc(entry, table, string);
  if (entry != nullptr)
    reinterpret_cast<aout_link_includes_entry *>(entry)->totals = nullptr;
  return entry;
}

namespace {

// The name at a symbol entry's string index, or null with the bad-value
// error and a report naming the file.
const char *entry_name(xof *abfd, const external_nlist *p) {
  aoutdata *d = aout_data(abfd);
  xof_vma strx = abfd->xvec->xof_h_getx32(p->e_strx);
  const char *name = aout_string_at(d, strx);
  if (name == nullptr) {
    // The pointer difference gives the symbol's index in the raw table, so p must point into
    // external_syms and not at a copy.
    _xof_error_handler("%B: symbol %lu has string offset %lu beyond the string table", abfd,
                       static_cast<unsigned long>(p - d->external_syms),
                       static_cast<unsigned long>(strx));
    xof_set_error(xof_error_bad_value);
  }
  return name;
}

// Enters the external symbols of an object whose raw symbols are read.
xof_boolean aout_link_add_symbols(xof *abfd, xof_link_info *info) {
  const aout_backend_data *abe = aout_backend_info(abfd);
  aoutdata *d = aout_data(abfd);
  if (abe != nullptr && abe->add_dynamic_symbols != nullptr &&
      !abe->add_dynamic_symbols(abfd, info, &d->external_syms, &d->external_sym_count,
                                &d->external_strings, &d->external_string_size))
    return false;

  // Read only after the backend hook has run, because the hook receives the addresses of the table
  // and its count and may replace both.
  xof_size_type sym_count = d->external_sym_count;
  if (sym_count == 0)
    return true;
  // One zeroed slot per raw symbol, so slot i belongs to symbol i. Slots for skipped symbols, and
  // those not reached after an early return, stay null.
  auto **sym_hash = static_cast<aout_link_hash_entry **>(
      xof_zalloc2(abfd, sym_count, sizeof(aout_link_hash_entry *)));
  if (sym_hash == nullptr)
    return false;
  d->sym_hashes = sym_hash;

  auto *add_one_symbol = abe != nullptr && abe->add_one_symbol != nullptr
                             ? abe->add_one_symbol
                             : _xof_generic_link_add_one_symbol;
  // Names point into the object's string table. When keep_memory is off the callers release the
  // symbols after this pass, so the hash table is asked to copy the names.
  xof_boolean copy = !info->keep_memory;

  const external_nlist *p = d->external_syms;
  const external_nlist *pend = p + sym_count;
  // The symbol and slot pointers must advance together; every case that consumes a second entry
  // has to move both, or later slots would belong to the wrong symbols.
  for (; p < pend; p++, sym_hash++) {
    *sym_hash = nullptr;
    unsigned int type = p->e_type[0];
    if ((type & N_STAB) != 0)
      continue;
    const char *name = entry_name(abfd, p);
    if (name == nullptr)
      return false;
    xof_vma value = abfd->xvec->xof_h_getx32(p->e_value);
    flagword flags = SYM_GLOBAL;
    const char *string = nullptr;
    asection *section;
    // The whole type byte is matched, external bit included: N_TEXT | N_EXT is entered, while a
    // plain N_TEXT falls to the default and is skipped.
    switch (type) {
    case N_INDR:
      // A local alias and its target stay out.
      p++;
      sym_hash++;
      continue;
    case N_UNDF | N_EXT:
      // The value decides between a reference and a common: 0 is a plain undefined symbol, while
      // 16 is a common of 16 bytes. A reference drops SYM_GLOBAL because it defines nothing.
      if (value == 0) {
        section = xof_und_section_ptr;
        flags = 0;
      } else {
        section = xof_com_section_ptr;
      }
      break;
    case N_ABS | N_EXT:
      section = xof_abs_section_ptr;
      break;
    case N_TEXT | N_EXT:
      section = d->textsec;
      // Raw values are addresses, but the hash table takes section offsets: with the section at
      // 0x1000, a value of 0x1010 is entered as 0x10.
      value -= section->vma;
      break;
    case N_DATA | N_EXT:
    case N_SETV | N_EXT:
      section = d->datasec;
      value -= section->vma;
      break;
    case N_BSS | N_EXT:
      section = d->bsssec;
      value -= section->vma;
      break;
    case N_INDR | N_EXT:
      if (p + 1 >= pend) {
        XOF_FAIL();
        return true;
      }
      section = xof_ind_section_ptr;
      flags |= SYM_ALIAS_LINK;
      // The alias is this entry's name and its target is the next entry's name. Only p moves on
      // here; the slot pointer waits until the result for the alias has been stored.
      string = entry_name(abfd, p + 1);
      if (string == nullptr)
        return false;
      p++;
      break;
    case N_COMM | N_EXT:
      section = xof_com_section_ptr;
      break;
    case N_SETA:
    case N_SETA | N_EXT:
      section = xof_abs_section_ptr;
      flags |= SYM_SET_ELEMENT;
      break;
    case N_SETT:
    case N_SETT | N_EXT:
      section = d->textsec;
      flags |= SYM_SET_ELEMENT;
      value -= section->vma;
      break;
    case N_SETD:
    case N_SETD | N_EXT:
      section = d->datasec;
      flags |= SYM_SET_ELEMENT;
      value -= section->vma;
      break;
    case N_SETB:
    case N_SETB | N_EXT:
      section = d->bsssec;
      flags |= SYM_SET_ELEMENT;
      value -= section->vma;
      break;
    case N_WARNING:
      // The warning text is this entry's name; the symbol is the next entry.
      if (p + 1 >= pend)
        return true;
      // The text must be saved before name is overwritten with the name of the symbol it warns
      // about.
      string = name;
      p++;
      name = entry_name(abfd, p);
      if (name == nullptr)
        return false;
      section = xof_und_section_ptr;
      flags |= SYM_LINK_WARNING;
      break;
    case N_WEAKU:
      section = xof_und_section_ptr;
      // Assigned, not or-ed, so that SYM_GLOBAL is dropped and the symbol is entered as weak
      // alone.
      flags = SYM_WEAK;
      break;
    case N_WEAKA:
      section = xof_abs_section_ptr;
      flags = SYM_WEAK;
      break;
    case N_WEAKT:
      section = d->textsec;
      value -= section->vma;
      flags = SYM_WEAK;
      break;
    case N_WEAKD:
      section = d->datasec;
      value -= section->vma;
      flags = SYM_WEAK;
      break;
    case N_WEAKB:
      section = d->bsssec;
      value -= section->vma;
      flags = SYM_WEAK;
      break;
    default:
      // Local symbols, local commons and function names stay out.
      continue;
    }

    xof_link_hash_entry *h = nullptr;
    if (!add_one_symbol(info, abfd, name, flags, section, value, string, copy, false, &h))
      return false;
    *sym_hash = static_cast<aout_link_hash_entry *>(h);

    // Limits a common's alignment to what the architecture supports for sections: a power of 5
    // under a limit of 3 becomes 3.
    if (h != nullptr && h->type == xof_link_hash_common &&
        h->u.c.p->alignment_power > abfd->arch_info->section_align_power)
      h->u.c.p->alignment_power = abfd->arch_info->section_align_power;

    // A set element while no sets are built leaves its entry new.
    if (h != nullptr && h->type == xof_link_hash_new) {
      if ((flags & SYM_SET_ELEMENT) == 0)
        XOF_FAIL();
      *sym_hash = nullptr;
    }

    // The slot of the consumed next entry stays empty.
    if (type == (N_INDR | N_EXT) || type == N_WARNING)
      sym_hash++;
  }
  return true;
}

// Expects a non-null entry. Names that are already defined give no reason to pull in a member, and
// a common counts because a real definition may still replace it.
bool still_needed(const xof_link_hash_entry *h) {
  return h->type == xof_link_hash_undefined || h->type == xof_link_hash_common;
}

// Whether the member defines what the link still needs; needed members are
// announced and their symbols entered at once.
xof_boolean aout_link_check_ar_symbols(xof *abfd, xof_link_info *info, xof_boolean *pneeded) {
  aoutdata *d = aout_data(abfd);
  const external_nlist *p = d->external_syms;
  const external_nlist *pend = p + d->external_sym_count;
  for (; p < pend; p++) {
    unsigned int type = p->e_type[0];
    bool weak_def = type == N_WEAKA || type == N_WEAKT || type == N_WEAKD || type == N_WEAKB;
    bool considered = ((type & N_EXT) != 0 && (type & N_STAB) == 0 && type != N_FN) || weak_def;
    if (!considered) {
      // These types occupy two entries. The second is stepped over so that it isn't judged as a
      // symbol in its own right.
      if (type == N_WARNING || type == N_INDR)
        p++;
      continue;
    }
    const char *name = entry_name(abfd, p);
    if (name == nullptr)
      return false;
    // A null result means that nothing in the link has mentioned the name, so this member's symbol
    // can't make it needed.
    xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, name, false, false, true);
    if (h == nullptr || !still_needed(h)) {
      if (type == (N_INDR | N_EXT))
        p++;
      continue;
    }

    bool needed = false;
    if (type == (N_TEXT | N_EXT) || type == (N_DATA | N_EXT) || type == (N_BSS | N_EXT) ||
        type == (N_ABS | N_EXT) || type == (N_INDR | N_EXT)) {
      if (h->type == xof_link_hash_undefined)
        needed = true;
      else if (info->common_skip_ar_symbols == xof_link_common_skip_text)
        needed = type != (N_TEXT | N_EXT);
      else if (info->common_skip_ar_symbols == xof_link_common_skip_data)
        needed = type != (N_DATA | N_EXT);
    } else if (type == (N_UNDF | N_EXT)) {
      xof_vma value = abfd->xvec->xof_h_getx32(p->e_value);
      // The member merely refers to the name too, so it can't satisfy the reference.
      if (value == 0)
        continue;
      if (h->type == xof_link_hash_undefined) {
        // Fetched before the entry becomes a common, since writing the u.c fields may overwrite
        // the u.undef ones.
        xof *symxof = h->u.undef.axof;
        if (symxof == nullptr) {
          // A -u name has no file to hold a common: the member must come in.
          needed = true;
        } else {
          // Only a common is offered: the referring file gets it.
          h->type = xof_link_hash_common;
          info->hash->commons_seen = true;
          h->u.c.p = static_cast<xof_link_hash_common_entry *>(
              xof_hash_allocate(&info->hash->table, sizeof(xof_link_hash_common_entry)));
          if (h->u.c.p == nullptr)
            return false;
          h->u.c.size = value;
          // The alignment follows from the size, up to the architecture's limit: 64 bytes give a
          // power of 6, which a limit of 3 cuts to 3.
          unsigned int power = xof_log2(value);
          if (power > abfd->arch_info->section_align_power)
            power = abfd->arch_info->section_align_power;
          h->u.c.p->alignment_power = power;
          // The section is made in the referring file, not in the member, because the member may
          // well stay out of the link.
          asection *sec = xof_make_section_old_way(symxof, "COMMON");
          if (sec == nullptr)
            return false;
          h->u.c.p->section = sec;
        }
      } else if (value > h->u.c.size) {
        // Merging commons keeps the largest size: 32 offered against 8 raises it to 32, while 4
        // would change nothing. The member isn't pulled in for this.
        h->u.c.size = value;
      }
    } else if (weak_def) {
      // A weak definition brings the member in for an undefined name, but not to replace a common.
      needed = h->type == xof_link_hash_undefined;
    }

    if (needed) {
      if (!info->callbacks->add_archive_element(info, abfd, name))
        return false;
      *pneeded = true;
      // One needed symbol settles the matter, so the scan ends here and the whole table is entered
      // from its start, including symbols already passed over.
      return aout_link_add_symbols(abfd, info);
    }
  }
  return true;
}

xof_boolean aout_link_check_archive_element(xof *abfd, xof_link_info *info, xof_boolean *pneeded) {
  // A member of another format (an ELF object) has no a.out symbols to read.
  if (abfd->xvec->flavour != xof_target_aout_flavour)
    return generic_link_check_other_format_element(abfd, info, pneeded);
  *pneeded = false;
  if (!aout_get_external_symbols(abfd))
    return false;
  if (!aout_link_check_ar_symbols(abfd, info, pneeded))
    return false;
  // The symbols stay loaded only if the member was taken and keep_memory is set. Rejected members
  // are released in either case, so scanning a large archive doesn't accumulate their tables.
  if (!info->keep_memory || !*pneeded)
    aout_link_free_symbols(abfd);
  return true;
}

} // namespace

xof_boolean aout_32_link_add_symbols(xof *abfd, xof_link_info *info) {
  switch (abfd->format) {
  case xof_object:
    if (!aout_get_external_symbols(abfd))
      return false;
    if (!aout_link_add_symbols(abfd, info))
      return false;
    // Released only after the symbols have been entered, since that step reads both the raw
    // entries and their names.
    if (!info->keep_memory)
      aout_link_free_symbols(abfd);
    return true;
  case xof_archive:
    // The generic archive code chooses which members to offer, and the callback decides on each
    // one and enters its symbols if it is needed.
    return _xof_generic_link_add_archive_symbols(abfd, info, aout_link_check_archive_element);
  default:
    xof_set_error(xof_error_wrong_format);
    return false;
  }
}
