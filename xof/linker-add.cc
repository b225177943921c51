// Adding symbols to the global symbol table: the 8 by 8 action table, the
// loop over an object's symbols and the generic vectors' entry point.
#include <cstring>

#include "xof/format.h"
#include "xof/libxof.h"
#include "xoflink.h"

namespace {

// Each symbol is sorted into a row by its flags and section, and that row with the current type of
// the name's hash entry picks an action, which may change the entry, call back into the link or
// move on to another entry. Control runs from generic_link_add_symbols, which reads an object's
// symbols or hands an archive on, through the symbol list to _xof_generic_link_add_one_symbol. The
// entries and the list of undefined names belong to info->hash and carry over from file to file,
// so the order of adding files can decide which definition stays. The enumerators index the
// table's rows, so both must keep one order.
enum link_row { UNDEF_ROW, UNDEFW_ROW, DEF_ROW, DEFW_ROW, COMMON_ROW, INDR_ROW, WARN_ROW, SET_ROW };

// What a table cell asks for. The actions that move on to the linked entry and choose again there
// are REFC, WARNC and CYCLE; IND and CIND choose again on the same entry when it was not new.
enum link_action {
  FAIL,
  UND,
  WEAK,
  DEF,
  DEFW,
  COM,
  REF,
  CREF,
  CDEF,
  NOACT,
  BIG,
  MDEF,
  MIND,
  IND,
  CIND,
  SET,
  MWARN,
  WARN,
  CWARN,
  CYCLE,
  REFC,
  WARNC
};

// Row: the kind of arriving symbol; column: the entry's current type.
constexpr link_action link_action_table[8][8] = {
    /* UNDEF_ROW  */ {UND, NOACT, UND, REF, REF, NOACT, REFC, WARNC},
    /* UNDEFW_ROW */ {WEAK, NOACT, NOACT, REF, REF, NOACT, REFC, WARNC},
    /* DEF_ROW    */ {DEF, DEF, DEF, MDEF, DEF, CDEF, MDEF, CYCLE},
    /* DEFW_ROW   */ {DEFW, DEFW, DEFW, NOACT, NOACT, NOACT, NOACT, CYCLE},
    /* COMMON_ROW */ {COM, COM, COM, CREF, COM, BIG, REFC, WARNC},
    /* INDR_ROW   */ {IND, IND, IND, MDEF, IND, CIND, MIND, CYCLE},
    /* WARN_ROW   */ {MWARN, WARN, WARN, CWARN, CWARN, WARN, CWARN, NOACT},
    /* SET_ROW    */ {SET, SET, SET, SET, SET, SET, CYCLE, CYCLE},
};

// The last entry of the undefined list has a null next, hence the second test against the tail.
// The link survives changes of type, so this also answers for entries that have since been
// defined.
bool is_referenced(const xof_link_hash_table *table, const xof_link_hash_entry *h) {
  return h->u.undef.next != nullptr || table->undefs_tail == h;
}

// An entry that is not on the list is marked by pointing its next at itself. An entry already on
// the list is left alone, since overwriting its link would cut off those after it.
void mark_referenced(xof_link_hash_table *table, xof_link_hash_entry *h) {
  if (!is_referenced(table, h))
    h->u.undef.next = h;
}

// The file an entry's symbol belongs to, for warnings.
xof *hash_entry_xof(xof_link_hash_entry *h) {
  // Steps through warning entries to the symbol they cover, but not through aliases: an indirect
  // entry yields null, as a new one does.
  while (h->type == xof_link_hash_warning && h->u.i.link != nullptr)
    h = h->u.i.link;
  switch (h->type) {
  case xof_link_hash_undefined:
  case xof_link_hash_undefweak:
    return h->u.undef.axof;
  case xof_link_hash_defined:
  case xof_link_hash_defweak:
    return h->u.def.section->owner;
  case xof_link_hash_common:
    return h->u.c.p->section->owner;
  default:
    return nullptr;
  }
}

// The power is capped at 4, an alignment of 16 bytes: a common of 8 bytes gets power 3, and one of
// 64 bytes gets 4 instead of 6.
unsigned int common_alignment_power(xof_vma size) {
  unsigned int power = xof_log2(size);
  return power > 4 ? 4 : power;
}

// The section a common symbol will be allocated in, in the file that brings it.
asection *common_section_for(xof *axof, asection *section) {
  asection *sec;
  // A section that already belongs to the file is used as it is, flags included. The shared common
  // section and sections of other files are replaced by one made in this file.
  if (section == xof_com_section_ptr)
    sec = xof_make_section_old_way(axof, "COMMON");
  else if (section->owner == axof)
    return section;
  else
    sec = xof_make_section_old_way(axof, section->name);
  if (sec != nullptr)
    sec->flags = SECT_ALLOCATE;
  return sec;
}

// Writes through h->u.c.p, so the caller must have allocated that record first. False means that
// the section could not be made.
xof_boolean set_common(xof *axof, xof_link_hash_entry *h, asection *section, xof_vma value) {
  h->u.c.size = value;
  h->u.c.p->alignment_power = common_alignment_power(value);
  h->u.c.p->section = common_section_for(axof, section);
  return h->u.c.p->section != nullptr;
}

// Calls the constructor callback for a collected _GLOBAL_$I$ or _GLOBAL_$D$ name.
xof_boolean check_constructor(xof_link_info *info, xof *axof, const char *name, asection *section,
                              xof_vma value, xof_link_hash_entry *h, xof_link_hash_type oldtype) {
  const char *s = name;
  if (*s == '_') {
    while (*++s == '_')
      ;
  }
  // Characters 7 to 9 must exist before they are compared.
  if (strncmp(s, "GLOBAL_", 7) != 0 || s[7] == '\0' || (s[8] != 'I' && s[8] != 'D') || s[7] != s[9])
    return true;
  // A constructor name that was weakly defined before has no rule.
  if (oldtype == xof_link_hash_defweak)
    xof_abort();
  return info->callbacks->constructor(info, s[8] == 'I', h->root.string, axof, section, value);
}

// The table leads here with a defined or an indirect entry; another type aborts. The entry itself
// is not changed, so the earlier definition stays whether the clash is allowed, harmless or
// reported.
xof_boolean report_multiple_definition(xof_link_info *info, xof *axof, asection *section,
                                       xof_vma value, xof_link_hash_entry *h) {
  if (info->allow_multiple_definition)
    return true;
  asection *msec;
  xof_vma mval;
  switch (h->type) {
  case xof_link_hash_defined:
    msec = h->u.def.section;
    mval = h->u.def.value;
    break;
  case xof_link_hash_indirect:
    msec = xof_ind_section_ptr;
    mval = 0;
    break;
  default:
    xof_abort();
  }
  // Two absolute definitions with one value say the same thing.
  if (xof_is_abs_section(msec) && xof_is_abs_section(section) && value == mval)
    return true;
  return info->callbacks->multiple_definition(info, h->root.string, msec->owner, msec, mval, axof,
                                              section, value);
}

} // namespace

xof_boolean _xof_generic_link_add_one_symbol(xof_link_info *info, xof *axof, const char *name,
                                             flagword flags, asection *section, xof_vma value,
                                             const char *string, xof_boolean copy,
                                             xof_boolean collect, xof_link_hash_entry **hashp) {
  // The order of the tests matters: a weak symbol in the undefined section is a weak reference,
  // not a weak definition, and a weak symbol in a common section counts as a weak definition, not
  // as a common.
  link_row row;
  if (xof_is_ind_section(section) || (flags & SYM_ALIAS_LINK))
    row = INDR_ROW;
  else if (flags & SYM_LINK_WARNING)
    row = WARN_ROW;
  else if (flags & SYM_SET_ELEMENT)
    row = SET_ROW;
  else if (xof_is_und_section(section))
    row = (flags & SYM_WEAK) ? UNDEFW_ROW : UNDEF_ROW;
  else if (flags & SYM_WEAK)
    row = DEFW_ROW;
  else if (section->flags & SECT_HOLDS_COMMONS)
    row = COMMON_ROW;
  else
    row = DEF_ROW;

  xof_link_hash_table *table = info->hash;
  xof_link_hash_entry *h;
  // An entry passed in by the caller saves the lookup.
  if (hashp != nullptr && *hashp != nullptr)
    h = *hashp;
  else {
    // References alone go through the wrapping lookup; definitions, commons, warnings and sets are
    // entered under the name they came with.
    if (row == UNDEF_ROW || row == UNDEFW_ROW)
      h = xof_wrapped_link_hash_lookup(axof, info, name, true, copy, false);
    else
      h = xof_link_hash_lookup(table, name, true, copy, false);
    if (h == nullptr) {
      if (hashp != nullptr)
        *hashp = nullptr;
      return false;
    }
  }

  // A link warning neither defines nor refers to the name it is about, so -y and
  // the cross references do not hear of it.
  if (row != WARN_ROW &&
      (info->notice_all || (info->notice_hash != nullptr &&
                            xof_hash_lookup(info->notice_hash, name, false, false) != nullptr))) {
    if (!info->callbacks->notice(info, h->root.string, axof, section, value))
      return false;
  }

  // Stored before the loop, so the caller gets the entry of the name itself even when the loop
  // moves on to an alias's target. Making a warning entry updates it again below.
  if (hashp != nullptr)
    *hashp = h;

  // Every cycling action moves to another entry; more moves than a chain can
  // have mean the aliases run in a loop.
  xof_size_type cycles = 0;
  for (;;) {
    // A strong reference to an alias of a defined symbol shows the rounds: the indirect column
    // gives REFC, which marks the alias and moves to its target, and there the defined column
    // gives REF, which ends the loop.
    link_action action = link_action_table[row][h->type];
    bool cycle = false;
    switch (action) {
    case FAIL:
      xof_abort();

    case NOACT:
      break;

    case UND:
      h->type = xof_link_hash_undefined;
      h->u.undef.axof = axof;
      xof_link_add_undef(table, h);
      break;

    // A weak reference is not put on the undefined list. If a strong one follows, the table gives
    // UND, which makes the entry undefined and lists it.
    case WEAK:
      h->type = xof_link_hash_undefweak;
      h->u.undef.axof = axof;
      h->u.undef.weak = axof;
      break;

    case CDEF:
    case DEF:
    case DEFW: {
      // Kept because the type is overwritten before check_constructor needs to know what the entry
      // was.
      xof_link_hash_type oldtype = h->type;
      if (action == CDEF) {
        // The callback must come before the entry becomes a definition, because u.def and u.c
        // share storage and the common's owner and size would be lost.
        XOF_ASSERT(h->type == xof_link_hash_common);
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.p->section->owner,
                                              xof_link_hash_common, h->u.c.size, axof,
                                              xof_link_hash_defined, 0))
          return false;
      }
      h->type = action == DEFW ? xof_link_hash_defweak : xof_link_hash_defined;
      h->u.def.section = section;
      h->u.def.value = value;
      if (collect && !check_constructor(info, axof, name, section, value, h, oldtype))
        return false;
      break;
    }

    case COM:
      // A common that is new to the table joins the undefined list as well; an entry that UND made
      // is there already.
      if (h->type == xof_link_hash_new)
        xof_link_add_undef(table, h);
      h->type = xof_link_hash_common;
      table->commons_seen = true;
      // The record must exist before set_common fills in its alignment and section.
      h->u.c.p = static_cast<xof_link_hash_common_entry *>(
          xof_hash_allocate(&table->table, sizeof(xof_link_hash_common_entry)));
      if (h->u.c.p == nullptr)
        return false;
      if (!set_common(axof, h, section, value))
        return false;
      break;

    // The definition stays as it is; the mark lets a link warning that arrives later see that the
    // name was already used.
    case REF:
      mark_referenced(table, h);
      break;

    // An existing strong definition wins over the arriving common, so the callback is told and the
    // entry stays unchanged. The definition's size is passed as 0.
    case CREF: {
      xof *obfd = (h->type == xof_link_hash_defined || h->type == xof_link_hash_defweak)
                      ? h->u.def.section->owner
                      : nullptr;
      return info->callbacks->multiple_common(info, h->root.string, obfd, h->type, 0, axof,
                                              xof_link_hash_common, value);
    }

    case BIG:
      XOF_ASSERT(h->type == xof_link_hash_common);
      if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.p->section->owner,
                                            xof_link_hash_common, h->u.c.size, axof,
                                            xof_link_hash_common, value))
        return false;
      // The larger common wins and brings its own alignment and section: 4 bytes followed by 8
      // gives size 8 and power 3. With equal sizes the first one stays.
      if (value > h->u.c.size && !set_common(axof, h, section, value))
        return false;
      break;

    case MIND:
      // The same alias given twice is no clash: a second "a stands for b" is accepted, while "a
      // stands for c" is reported as a multiple definition.
      if (h->u.i.link != nullptr && strcmp(h->u.i.link->root.string, string) == 0)
        break;
      [[fallthrough]];
    case MDEF:
      return report_multiple_definition(info, axof, section, value, h);

    case CIND:
    case IND: {
      if (action == CIND) {
        XOF_ASSERT(h->type == xof_link_hash_common);
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.p->section->owner,
                                              xof_link_hash_common, h->u.c.size, axof,
                                              xof_link_hash_indirect, 0))
          return false;
      }
      // The target is created if the table lacks it, since an alias may come before the file that
      // defines its target.
      xof_link_hash_entry *inh =
          xof_wrapped_link_hash_lookup(axof, info, string, true, copy, false);
      if (inh == nullptr)
        return false;
      // The new link must not close a loop: walk what the target already stands for.
      xof_link_hash_entry *walk = inh;
      // With "a" already an alias of "b", adding "b" as an alias of "a" starts the walk at a,
      // reaches b, which is h, and fails. An alias of itself fails at the first step. The check
      // comes before h is changed, so h does not become part of a loop.
      for (xof_size_type steps = 0;; steps++) {
        if (walk == h || steps > xof_link_alias_chain_limit(table)) {
          _xof_error_handler("%B: indirect symbol `%s' to `%s' is a loop", axof, name, string);
          xof_set_error(xof_error_invalid_operation);
          return false;
        }
        if ((walk->type != xof_link_hash_indirect && walk->type != xof_link_hash_warning) ||
            walk->u.i.link == nullptr)
          break;
        walk = walk->u.i.link;
      }
      // A target not seen before now counts as referenced, so it is listed as undefined until
      // something defines it.
      if (inh->type == xof_link_hash_new) {
        inh->type = xof_link_hash_undefined;
        inh->u.undef.axof = axof;
        xof_link_add_undef(table, inh);
      }
      bool was_new = h->type == xof_link_hash_new;
      // The undefined-list link stays; the rest of `u` becomes the alias.
      h->type = xof_link_hash_indirect;
      h->u.i.link = inh;
      // An entry that existed before may have been referred to, and that reference must reach the
      // target. The next round therefore treats it as an undefined symbol on the same entry, now
      // indirect: REFC marks it and moves to the target.
      if (!was_new) {
        row = UNDEF_ROW;
        cycle = true;
      }
      break;
    }

    // The callback handles the element and this case leaves the entry's type alone, so a name seen
    // only in sets can still be new afterwards.
    case SET:
      return info->callbacks->add_to_set(info, h, XOF_RELOC_CTOR, axof, section, value);

    case CWARN:
      // With no reference so far there is nothing to warn about yet, so the text is stored for the
      // first one. If the name was already used, the warning is given at once.
      if (!is_referenced(table, h))
        goto make_warning;
      [[fallthrough]];
    case WARN:
      return info->callbacks->warning(info, string, h->root.string, hash_entry_xof(h), nullptr, 0);

    case MWARN:
    make_warning : {
      // The table's own newfunc makes the entry, so it has the full size that the table's format
      // expects.
      xof_hash_entry *entry = table->table.newfunc(nullptr, &table->table, h->root.string);
      if (entry == nullptr)
        return false;
      xof_link_hash_entry *sub = xof_link_hash_entry_of(entry);
      // Copy only the shared part; a format's larger entry keeps the rest of its own.
      memcpy(sub, h, sizeof(xof_link_hash_entry));
      sub->type = xof_link_hash_warning;
      sub->u.i.link = h;
      // Without copying, the entry keeps the caller's pointer, so the text must live as long as
      // the table.
      if (!copy)
        sub->u.i.warning = string;
      else {
        size_t len = strlen(string) + 1;
        char *w = static_cast<char *>(xof_hash_allocate(&table->table, len));
        if (w == nullptr)
          return false;
        memcpy(w, string, len);
        sub->u.i.warning = w;
      }
      // The warning entry takes the name's place in the table, and the real entry is from now on
      // reached through its link. This comes last, so that a failed allocation leaves the table as
      // it was.
      xof_hash_replace(&table->table, &h->root, &sub->root);
      if (hashp != nullptr)
        *hashp = sub;
      break;
    }

    case WARNC:
      // Clearing the text makes the warning appear once: the first reference or common reports it,
      // and later ones pass straight through to the real entry.
      if (h->u.i.warning != nullptr) {
        if (!info->callbacks->warning(info, h->u.i.warning, h->root.string, axof, nullptr, 0))
          return false;
        h->u.i.warning = nullptr;
      }
      cycle = true;
      break;

    case REFC:
      mark_referenced(table, h);
      cycle = true;
      break;

    // Definitions, aliases and set elements pass through a warning entry silently, because they do
    // not use the name.
    case CYCLE:
      cycle = true;
      break;
    }

    if (!cycle)
      return true;
    // After IND or CIND the same entry has to be looked at again, so h moves only for the other
    // cycling actions.
    if (action != IND && action != CIND) {
      if (h->u.i.link == nullptr || ++cycles > xof_link_alias_chain_limit(table)) {
        _xof_error_handler("%B: symbol `%s' leads into a loop of indirect symbols", axof, name);
        xof_set_error(xof_error_invalid_operation);
        return false;
      }
      h = h->u.i.link;
    }
  }
}

// Stops at the first failure; symbols entered before it stay in the table.
xof_boolean generic_link_add_symbol_list(xof *axof, xof_link_info *info, xof_size_type symbol_count,
                                         asymbol **symbols, xof_boolean collect) {
  asymbol **sym_end = symbols + symbol_count;
  for (asymbol **pp = symbols; pp < sym_end; pp++) {
    asymbol *p = *pp;
    bool indirect = (p->flags & SYM_ALIAS_LINK) || xof_is_ind_section(p->section);
    // Skips local symbols. Undefined, common and indirect symbols are recognised by their section,
    // so they are entered even without a global flag.
    if (!(p->flags &
          (SYM_ALIAS_LINK | SYM_LINK_WARNING | SYM_GLOBAL | SYM_SET_ELEMENT | SYM_WEAK)) &&
        !xof_is_und_section(p->section) && !(p->section->flags & SECT_HOLDS_COMMONS) &&
        !xof_is_ind_section(p->section))
      continue;

    const char *name = p->name;
    const char *string = p->name;
    if (indirect) {
      // The target is named by the next symbol; without one the alias would name itself.
      if (pp + 1 >= sym_end) {
        _xof_error_handler("%B: indirect symbol `%s' has no target", axof, p->name);
        xof_set_error(xof_error_bad_value);
        return false;
      }
      // Stepping pp here consumes the next symbol, so it is not entered on its own: for a, b, c
      // with a an alias, the loop goes on with c.
      string = (*++pp)->name;
    } else if ((p->flags & SYM_LINK_WARNING) && pp + 1 < sym_end) {
      // The warning's own name is its text; the next symbol names what it warns about.
      name = (*++pp)->name;
    }

    xof_link_hash_entry *h = nullptr;
    if (!_xof_generic_link_add_one_symbol(info, axof, name, p->flags, p->section, p->value, string,
                                          false, collect, &h))
      return false;

    // The set callback left the entry new, so there is no symbol to tie this one to.
    if ((p->flags & SYM_SET_ELEMENT) && (h == nullptr || h->type == xof_link_hash_new)) {
      p->udata.p = nullptr;
      continue;
    }

    // Only when the output has the input's vector is the table known to be generic.
    if (info->output_xof != nullptr && info->output_xof->xvec == axof->xvec) {
      auto *gh = static_cast<generic_link_hash_entry *>(h);
      // Keeps the best symbol seen for the entry: a definition replaces whatever is there, a
      // common replaces only an undefined symbol, and an undefined one is taken only when there is
      // none. Undefined, then common, then defined ends with the defined one.
      if (gh->sym == nullptr ||
          (!xof_is_und_section(p->section) &&
           (!(p->section->flags & SECT_HOLDS_COMMONS) || xof_is_und_section(gh->sym->section)))) {
        gh->sym = p;
        if (p->section->flags & SECT_HOLDS_COMMONS)
          p->flags |= SYM_OLD_COMMON;
      }
    }
    // Ties the input symbol to its hash entry.
    p->udata.p = h;
  }
  return true;
}

// Reads the symbols once: a table that is already there is kept, so repeated calls are cheap and
// pointers into it stay valid.
xof_boolean xof_generic_link_read_symbols(xof *axof) {
  if (axof->outsymbols != nullptr)
    return true;
  // The bound is a size in bytes, used directly for the allocation; a negative one means an error.
  long symsize = axof->xvec->_xof_get_symtab_upper_bound(axof);
  if (symsize < 0)
    return false;
  axof->outsymbols = static_cast<asymbol **>(xof_alloc(axof, symsize));
  // A null result counts as a failure only when some space was asked for.
  if (axof->outsymbols == nullptr && symsize != 0)
    return false;
  long symcount = axof->xvec->_xof_canonicalize_symtab(axof, axof->outsymbols);
  if (symcount < 0)
    return false;
  axof->symcount = static_cast<unsigned int>(symcount);
  return true;
}

// COLLECT decides whether constructor and destructor names are reported. For an archive it is
// passed on through the choice of the element check.
xof_boolean generic_link_add_symbols(xof *axof, xof_link_info *info, xof_boolean collect) {
  switch (axof->format) {
  case xof_object:
    if (!xof_generic_link_read_symbols(axof))
      return false;
    return generic_link_add_symbol_list(axof, info, axof->symcount, axof->outsymbols, collect);
  case xof_archive:
    return _xof_generic_link_add_archive_symbols(
        axof, info,
        collect ? generic_link_check_archive_element_collect
                : generic_link_check_archive_element_no_collect);
  // A file not recognised as an object or an archive is refused with the wrong-format error.
  default:
    xof_set_error(xof_error_wrong_format);
    return false;
  }
}

xof_boolean _xof_generic_link_add_symbols(xof *axof, xof_link_info *info) {
  return generic_link_add_symbols(axof, info, false);
}

// For links in which constructors are to be gathered from the _GLOBAL_ names, through the callback
// in check_constructor.
xof_boolean _xof_generic_link_add_symbols_collect(xof *axof, xof_link_info *info) {
  return generic_link_add_symbols(axof, info, true);
}
