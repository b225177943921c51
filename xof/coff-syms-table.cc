// The canonical symbols of a COFF input: one COFF symbol per symbol entry of
// the normalised table, classified by storage class, with the line lists of
// the sections; and the target-vector queries on them.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xof/libcoff.h"
#include "xof/libxof.h"
#include "xof/syms.h"

namespace {

// Builds the canonical symbols of a COFF input on first demand and answers queries on them.
// coff_slurp_symbol_table walks the normalised table, gives each symbol entry a coff_symbol_type
// classified by storage class, and publishes the symbols and the conversion table in the file's
// coff_tdata. Then it reads the line tables of the sections, which look symbols up through both.
// Symbols and raw entries are linked in both directions, so queries can go from a symbol to its
// native entry, where references held as pointers are handed out as entry indices.
coff_symbol_type *coffsymbol(asymbol *symbol) { return static_cast<coff_symbol_type *>(symbol); }

// Flags and value of an external-like symbol by its classification.
void classify_external(xof *abfd, const internal_syment &src, coff_symbol_type *dst) {
  // The classifier may change the entry it is given: coff_classify_symbol zeroes the value of a
  // C_SECTION symbol. The copy keeps such a change out of the native table.
  internal_syment copy = src;
  bool function = coff_is_function_type(abfd, src.n_type);
  switch (coff_backend_info(abfd)->_xof_coff_classify_symbol(abfd, &copy)) {
  case COFF_SYMBOL_GLOBAL:
    dst->flags = SYM_GLOBAL;
    dst->value = src.n_value;
    if (function)
      dst->flags |= SYM_EMIT_IN_PLACE | SYM_FUNC_TYPE;
    break;
  case COFF_SYMBOL_COMMON:
    dst->section = xof_com_section_ptr;
    dst->value = src.n_value;
    break;
  case COFF_SYMBOL_UNDEFINED:
    dst->section = xof_und_section_ptr;
    dst->value = 0;
    break;
  case COFF_SYMBOL_PE_SECTION:
    dst->flags |= SYM_GLOBAL | SYM_NAMES_SECTION;
    dst->value = 0;
    break;
  case COFF_SYMBOL_LOCAL:
    dst->flags = SYM_LOCAL;
    dst->value = src.n_value;
    if (function)
      dst->flags |= SYM_EMIT_IN_PLACE | SYM_FUNC_TYPE;
    break;
  }
  if (src.n_sclass == C_NT_WEAK || src.n_sclass == C_WEAKEXT)
    dst->flags |= SYM_WEAK;
  // This assigns rather than adds: a section symbol in a real section loses the SYM_GLOBAL and
  // SYM_NAMES_SECTION given above and ends as plain SYM_LOCAL.
  if (src.n_sclass == C_SECTION && src.n_scnum > 0)
    dst->flags = SYM_LOCAL;
}

// Flags and value of one symbol by its storage class.
void set_symbol_kind(xof *abfd, const internal_syment &src, coff_symbol_type *dst) {
  // The name and section of DST must be set before this point, because cases below compare or
  // report them.
  dst->value = src.n_value;
  switch (src.n_sclass) {
  case C_EXT:
  case C_SYSTEM:
  case C_SECTION:
  case C_NT_WEAK:
  case C_WEAKEXT:
    classify_external(abfd, src, dst);
    return;
  case C_STAT:
  case C_LABEL:
    dst->flags = src.n_scnum == N_DEBUG ? SYM_DEBUG_ENTRY : SYM_LOCAL;
    return;
  case C_AUTO:
  case C_REG:
  case C_MOS:
  case C_ARG:
  case C_MOU:
  case C_UNTAG:
  case C_TPDEF:
  case C_ENTAG:
  case C_MOE:
  case C_REGPARM:
  case C_FIELD:
  case C_AUTOARG:
  case C_EOS:
  case C_STRTAG:
  case C_FILE:
    dst->flags = SYM_DEBUG_ENTRY;
    return;
  case C_LASTENT:
    dst->flags = SYM_GLOBAL;
    return;
  case C_BLOCK:
  case C_FCN:
  case C_EFCN:
    dst->flags = SYM_DEBUG_ENTRY;
    // SYM_DEBUG_RELOCATED makes fixup_symbol_value treat the value of a ".bf" entry as an address
    // on output; without it a debugging entry keeps its value unchanged.
    if (strcmp(dst->name, ".bf") == 0)
      dst->flags |= SYM_DEBUG_RELOCATED;
    return;
  case C_NULL:
    if (src.n_type == 0 && src.n_value == 0 && src.n_scnum == 0) {
      dst->value = 0;
      return;
    }
    break;
  default:
    break;
  }
  _xof_error_handler("%B: Unrecognized storage class %d for %s symbol `%s'", abfd, src.n_sclass,
                     dst->section->name, dst->name);
  dst->flags = SYM_DEBUG_ENTRY;
}

// The canonical symbol of raw entry INDX, or null when it is an aux entry.
coff_symbol_type *symbol_of_entry(xof *abfd, int64_t indx) {
  coff_tdata *cd = coff_data(abfd);
  if (indx < 0 || indx >= cd->raw_syment_count)
    return nullptr;
  // Aux entries keep the zero of the fresh conversion table, so looking one up lands on symbol 0.
  // If entry 0 has an aux entry, index 1 finds symbol 0, whose native is entry 0 and not entry 1,
  // and the result is null.
  coff_symbol_type *sym = cd->symbols + cd->conversion_table[indx];
  return sym->native == cd->raw_syments + indx ? sym : nullptr;
}

// Compares instead of subtracting, as the difference of two addresses need not fit an int. qsort
// leaves the order of functions with equal values open.
int coff_sort_func_alent(const void *a, const void *b) {
  auto al = *static_cast<alent *const *>(a);
  auto bl = *static_cast<alent *const *>(b);
  xof_vma av = al->u.sym->value;
  xof_vma bv = bl->u.sym->value;
  return av < bv ? -1 : av > bv ? 1 : 0;
}

// Rebuilds a line list function by function in the order of the functions'
// values; lines before the first function entry are dropped.
void sort_line_list(xof *abfd, asection *asect, alent *lines, unsigned int n) {
  // Line number 0 marks a function entry, and the lines up to the next 0 belong to it. With f at
  // 0x40 and g at 0x10, the list f 1 2 g 1 becomes g 1 f 1 2.
  std::vector<alent *> funcs;
  for (unsigned int i = 0; i < n; i++)
    if (lines[i].line_number == 0)
      funcs.push_back(&lines[i]);
  qsort(funcs.data(), funcs.size(), sizeof(alent *), coff_sort_func_alent);
  // The extra zeroed entry ends the lines of the last function. If the allocation fails, the
  // unsorted list that the caller has installed stays in use.
  auto sorted = static_cast<alent *>(xof_zalloc2(abfd, n + 1, sizeof(alent)));
  if (sorted == nullptr)
    return;
  alent *out = sorted;
  for (alent *f : funcs) {
    // The symbol must follow its entry into the new list, or coff_get_lineno would hand out the
    // old one.
    coffsymbol(f->u.sym)->lineno = out;
    *out++ = *f;
    for (alent *l = f + 1; l < lines + n && l->line_number != 0; l++)
      *out++ = *l;
  }
  asect->extra->lineno = sorted;
}

// Reads one section's line table and points each function symbol at its entry. The symbols and the
// conversion table must be published first, because function entries name their symbol by raw
// entry index. On failure the section is left without a list.
xof_boolean coff_slurp_line_table(xof *abfd, asection *asect) {
  XOF_ASSERT(xof_section_lineno(asect) == nullptr);
  unsigned int n = xof_section_lineno_count(asect);
  if (n == 0)
    return true;
  const file_ptr line_filepos = asect->extra->line_filepos;
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  xof_size_type linesz = bed->_xof_linesz;
  xof_size_type rawsize = static_cast<xof_size_type>(n) * linesz;
  file_ptr filesize = xof_get_size(abfd);
  // The count is checked against the file before anything is allocated for it.
  if (filesize > 0 && (line_filepos < 0 || line_filepos > filesize ||
                       rawsize > static_cast<xof_size_type>(filesize - line_filepos))) {
    _xof_error_handler("%B: warning: line number table read failed", abfd);
    return false;
  }
  auto lines =
      static_cast<alent *>(xof_zalloc2(abfd, static_cast<xof_size_type>(n) + 1, sizeof(alent)));
  if (lines == nullptr)
    return false;
  std::vector<xof_byte> raw(rawsize);
  if (xof_seek(abfd, line_filepos, SEEK_SET) != 0 ||
      xof_bread(raw.data(), raw.size(), abfd) != raw.size()) {
    _xof_error_handler("%B: warning: line number table read failed", abfd);
    xof_release(abfd, lines);
    return false;
  }
  bool ordered = true;
  xof_vma prev_offset = 0;
  for (unsigned int i = 0; i < n; i++) {
    internal_lineno dst;
    bed->_xof_coff_swap_lineno_in(abfd, raw.data() + i * linesz, &dst);
    alent *cache = &lines[i];
    cache->line_number = dst.l_lnno;
    if (cache->line_number != 0) {
      // Line addresses are kept relative to the section: 0x1024 in a section at 0x1000 becomes
      // 0x24. coff_write_native_symbol adds the output address back.
      cache->u.offset = dst.l_addr.l_paddr - asect->vma;
      continue;
    }
    bool warned = false;
    coff_symbol_type *sym = symbol_of_entry(abfd, dst.l_addr.l_symndx);
    if (sym == nullptr) {
      _xof_error_handler("%B: warning: illegal symbol index %ld in line numbers", abfd,
                         static_cast<long>(dst.l_addr.l_symndx));
      // A bad index falls back to the symbol of entry 0. The flag mutes the duplicate warning,
      // since several bad indices would all land on that symbol.
      sym = symbol_of_entry(abfd, 0);
      warned = true;
    }
    if (sym == nullptr) {
      // Without any symbol the function entries name nothing.
      xof_release(abfd, lines);
      return false;
    }
    cache->u.sym = sym;
    if (sym->lineno != nullptr && !warned)
      _xof_error_handler("%B: warning: duplicate line number information for `%s'", abfd,
                         sym->name);
    sym->lineno = cache;
    if (sym->value < prev_offset)
      ordered = false;
    prev_offset = sym->value;
  }
  asect->extra->lineno = lines;
  if (!ordered)
    sort_line_list(abfd, asect, lines, n);
  return true;
}

} // namespace

// May change the entry as well as classify it: a C_SECTION entry has its value set to 0. A class
// without a case counts as local, with a warning if it has no section.
coff_symbol_classification coff_classify_symbol(xof *abfd, internal_syment *syment) {
  switch (syment->n_sclass) {
  case C_EXT:
  case C_SYSTEM:
  case C_NT_WEAK:
  case C_WEAKEXT:
    // Any non-zero section number counts as defined, negative ones included. In section 0 the
    // value decides: 16 means a common symbol of 16 bytes, 0 an undefined one.
    if (syment->n_scnum != 0)
      return COFF_SYMBOL_GLOBAL;
    return syment->n_value != 0 ? COFF_SYMBOL_COMMON : COFF_SYMBOL_UNDEFINED;
  case C_SECTION:
    syment->n_value = 0;
    return syment->n_scnum != 0 ? COFF_SYMBOL_PE_SECTION : COFF_SYMBOL_UNDEFINED;
  case C_STAT:
    return COFF_SYMBOL_LOCAL;
  default:
    break;
  }
  if (syment->n_scnum == 0) {
    char buf[SYMNMLEN + 1];
    const char *name = _xof_coff_internal_syment_name(abfd, syment, buf);
    _xof_error_handler("warning: %B: local symbol `%s' has no section", abfd,
                       name != nullptr ? name : "");
  }
  return COFF_SYMBOL_LOCAL;
}

// A later call returns at once when the symbols exist. Symbols and conversion table are published
// after both allocations have succeeded, so a failed call leaves neither half built.
xof_boolean coff_slurp_symbol_table(xof *abfd) {
  coff_tdata *cd = coff_data(abfd);
  if (cd->symbols != nullptr)
    return true;
  if (cd->raw_syment_count == 0) {
    // An image without a symbol table has no symbols, which is no failure.
    abfd->symcount = 0;
    return true;
  }
  combined_entry_type *native = coff_get_normalized_symtab(abfd);
  if (native == nullptr)
    return false;
  uint32_t count = cd->raw_syment_count;
  auto symbols =
      static_cast<coff_symbol_type *>(xof_zalloc2(abfd, count, sizeof(coff_symbol_type)));
  auto table = static_cast<int32_t *>(xof_zalloc2(abfd, count, sizeof(int32_t)));
  if (symbols == nullptr || table == nullptr)
    return false;
  unsigned int made = 0;
  // The step skips aux entries. With one aux entry behind each of entries 0 and 2 and none behind
  // 4, the conversion table reads 0, 0, 1, 0, 2 and symcount becomes 3.
  for (uint32_t i = 0; i < count; i += 1 + native[i].u.syment.n_numaux) {
    combined_entry_type *src = &native[i];
    coff_symbol_type *dst = &symbols[made];
    table[i] = static_cast<int32_t>(made);
    dst->the_xof = abfd;
    dst->name = reinterpret_cast<const char *>(src->u.syment._n._n_n._n_offset);
    // The text is now reached through the offset word, so the zeroes word is free to lead back
    // from the raw entry to its symbol.
    src->u.syment._n._n_n._n_zeroes = reinterpret_cast<uintptr_t>(dst);
    dst->section = coff_section_from_xof_index(abfd, src->u.syment.n_scnum);
    dst->flags = 0;
    dst->lineno = nullptr;
    dst->done_lineno = false;
    set_symbol_kind(abfd, src->u.syment, dst);
    dst->native = src;
    dst->udata.i = 0;
    made++;
  }
  cd->symbols = symbols;
  cd->conversion_table = table;
  abfd->symcount = made;
  // A line table that cannot be read costs its section the line numbers, but the symbols still
  // stand.
  for (asection *p = abfd->sections; p != nullptr; p = p->next)
    coff_slurp_line_table(abfd, p);
  return true;
}

// Counts bytes, with room for the closing null: 3 symbols and 8-byte pointers give 32.
long coff_get_symtab_upper_bound(xof *abfd) {
  if (!coff_backend_info(abfd)->_xof_coff_slurp_symbol_table(abfd))
    return -1;
  return static_cast<long>((abfd->symcount + 1) * sizeof(coff_symbol_type *));
}

// The array must have the size given by coff_get_symtab_upper_bound. It receives pointers into the
// file's own symbol block, not copies; without symbols it holds just the closing null.
long coff_canonicalize_symtab(xof *abfd, asymbol **alocation) {
  if (!coff_backend_info(abfd)->_xof_coff_slurp_symbol_table(abfd))
    return -1;
  coff_symbol_type *symbase = coff_data(abfd)->symbols;
  for (unsigned int i = 0; i < abfd->symcount; i++)
    *alocation++ = &symbase[i];
  *alocation = nullptr;
  return abfd->symcount;
}

// The cast is unchecked, so SYMBOL must be a coff_symbol_type. The result starts with the function
// entry itself, and its lines run up to the next line number 0.
alent *coff_get_lineno(xof *, asymbol *symbol) { return coffsymbol(symbol)->lineno; }

asymbol *coff_xof_make_debug_symbol(xof *abfd, void *, unsigned long) {
  auto sym = static_cast<coff_symbol_type *>(xof_zalloc(abfd, sizeof(coff_symbol_type)));
  if (sym == nullptr)
    return nullptr;
  // Ten zeroed entries hold the symbol and up to nine aux entries directly behind it. They lie
  // outside the file's table, which xof_coff_get_auxent allows for.
  sym->native =
      static_cast<combined_entry_type *>(xof_zalloc2(abfd, 10, sizeof(combined_entry_type)));
  if (sym->native == nullptr)
    return nullptr;
  sym->the_xof = abfd;
  sym->section = xof_abs_section_ptr;
  sym->flags = SYM_DEBUG_ENTRY;
  sym->lineno = nullptr;
  sym->done_lineno = false;
  return sym;
}

namespace {

// The entry index of a reference into the normalised table.
int64_t entry_index(xof *abfd, const combined_entry_type *entry) {
  return entry - coff_data(abfd)->raw_syments;
}

coff_symbol_type *native_coff_symbol(xof *abfd, asymbol *symbol) {
  coff_symbol_type *csym = coff_symbol_from(abfd, symbol);
  if (csym == nullptr || csym->native == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  return csym;
}

} // namespace

xof_boolean xof_coff_get_syment(xof *abfd, asymbol *symbol, internal_syment *psyment) {
  coff_symbol_type *csym = native_coff_symbol(abfd, symbol);
  if (csym == nullptr)
    return false;
  *psyment = csym->native->u.syment;
  // With fix_value set the value word is a pointer to another entry. The caller's copy gets that
  // entry's index, while the native entry keeps the pointer.
  if (csym->native->fix_value)
    psyment->n_value = static_cast<uint64_t>(
        entry_index(abfd, reinterpret_cast<const combined_entry_type *>(psyment->n_value)));
  return true;
}

xof_boolean xof_coff_get_auxent(xof *abfd, asymbol *symbol, int indx, internal_auxent *pauxent) {
  coff_symbol_type *csym = native_coff_symbol(abfd, symbol);
  if (csym == nullptr)
    return false;
  // A damaged aux count of a read symbol must not reach past the table.
  const coff_tdata *cd = coff_data(abfd);
  // Entries outside the table are bounded by their own aux count alone. Inside it the remaining
  // room counts too: behind entry 8 of 10 one entry is left, so index 1 is refused whatever
  // n_numaux says.
  int64_t at = entry_index(abfd, csym->native);
  bool in_table = cd->raw_syments != nullptr && at >= 0 && at < cd->raw_syment_count;
  if (indx < 0 || indx >= csym->native->u.syment.n_numaux ||
      (in_table && indx >= cd->raw_syment_count - at - 1)) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  combined_entry_type *ent = csym->native + indx + 1;
  *pauxent = ent->u.auxent;
  // Each flag tells that its word is a pointer. Without it the word is still a plain number, such
  // as a tag index that was out of range, and is passed on unchanged.
  if (ent->fix_tag)
    pauxent->x_sym.x_tagndx.l = entry_index(abfd, ent->u.auxent.x_sym.x_tagndx.p);
  if (ent->fix_end)
    pauxent->x_sym.x_fcnary.x_fcn.x_endndx.l =
        entry_index(abfd, ent->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.p);
  if (ent->fix_scnlen)
    pauxent->x_csect.x_scnlen.l = entry_index(abfd, ent->u.auxent.x_csect.x_scnlen.p);
  return true;
}

xof_boolean xof_coff_set_symbol_class(xof *abfd, asymbol *symbol, unsigned int symbol_class) {
  coff_symbol_type *csym = coff_symbol_from(abfd, symbol);
  if (csym == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  if (csym->native == nullptr) {
    auto native = static_cast<combined_entry_type *>(xof_zalloc(abfd, sizeof(combined_entry_type)));
    if (native == nullptr)
      return false;
    native->u.syment.n_type = 0;
    native->u.syment.n_sclass = static_cast<unsigned char>(symbol_class);
    if (xof_is_und_section(symbol->section)) {
      native->u.syment.n_scnum = N_UNDEF;
      native->u.syment.n_value = 0;
    } else if (xof_is_com_section(symbol->section)) {
      native->u.syment.n_scnum = N_UNDEF;
      native->u.syment.n_value = symbol->value;
    } else {
      asection *os = symbol->section->output_section;
      native->u.syment.n_scnum =
          static_cast<int16_t>(os != nullptr ? xof_section_target_index(os) : 0);
      native->u.syment.n_value = symbol->value + symbol->section->output_offset;
      // PE values stay relative to the output section. Value 0x10 at output offset 0x200 in a
      // section at 0x400000 gives 0x210 for PE and 0x400210 otherwise.
      if (!coff_data(abfd)->pe && os != nullptr)
        native->u.syment.n_value += os->vma;
    }
    csym->native = native;
  } else {
    csym->native->u.syment.n_sclass = static_cast<unsigned char>(symbol_class);
  }
  return true;
}

void coff_get_symbol_info(xof *abfd, asymbol *symbol, symbol_info *ret) {
  // The generic answer comes first; its value is then replaced if the native value word holds a
  // pointer.
  xof_symbol_info(symbol, ret);
  coff_symbol_type *csym = coff_symbol_from(abfd, symbol);
  if (csym != nullptr && csym->native != nullptr && csym->native->fix_value)
    ret->value = static_cast<xof_vma>(entry_index(
        abfd, reinterpret_cast<const combined_entry_type *>(csym->native->u.syment.n_value)));
}
