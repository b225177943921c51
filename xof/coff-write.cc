// The output side of a COFF symbol table: ordering and numbering the output
// symbols, fixing their native entries, turning references back into indices,
// and writing the entries, the string table and the line numbers.
#include <cstdio>
#include <cstring>
#include <vector>

#include "coff/external.h"
#include "xof/libcoff.h"
#include "xof/libxof.h"

namespace {

// Turns the symbols in outsymbols into the symbol table, string table and line tables of a COFF
// output. coff_renumber_symbols must come first: it orders the symbols and stores in their native
// entries the indices that coff_mangle_symbols then puts in place of pointers. coff_write_symbols
// writes the entries while counting string bytes, then writes the strings in a second walk in the
// same order. It also brings the line lists into output form, so coff_write_linenumbers has to
// follow it, relying on the section counts that coff_count_linenumbers builds.
bool is_undefined(const asymbol *sym) { return xof_is_und_section(sym->section); }

// Tests the section's flag instead of comparing with one common section, so every section that
// holds commons qualifies. A symbol without a section does not.
bool in_commons(const asymbol *sym) {
  return sym->section != nullptr && (sym->section->flags & SECT_HOLDS_COMMONS) != 0;
}

void null_error_handler(const char *, ...) {}

// Section number and value of a native entry from its canonical symbol.
void fixup_symbol_value(xof *abfd, coff_symbol_type *coff_symbol_ptr, internal_syment *syment) {
  // The order of the tests matters: a common symbol keeps its size as the value, and a debugging
  // entry without SYM_DEBUG_RELOCATED keeps its value and section number, before any section
  // arithmetic can touch them.
  if (coff_symbol_ptr->section != nullptr && in_commons(coff_symbol_ptr)) {
    syment->n_scnum = N_UNDEF;
    syment->n_value = coff_symbol_ptr->value;
  } else if ((coff_symbol_ptr->flags & SYM_DEBUG_ENTRY) != 0 &&
             (coff_symbol_ptr->flags & SYM_DEBUG_RELOCATED) == 0) {
    syment->n_value = coff_symbol_ptr->value;
  } else if (coff_symbol_ptr->section != nullptr && is_undefined(coff_symbol_ptr)) {
    syment->n_scnum = N_UNDEF;
    syment->n_value = 0;
  } else if (coff_symbol_ptr->section != nullptr) {
    asection *os = coff_symbol_ptr->section->output_section;
    syment->n_scnum = static_cast<int16_t>(xof_section_target_index(os));
    syment->n_value = coff_symbol_ptr->value + coff_symbol_ptr->section->output_offset;
    // Outside PE the value becomes a full address, based on the section's lma for class 20 and on
    // its vma for other classes.
    if (!coff_data(abfd)->pe)
      syment->n_value += syment->n_sclass == 20 ? os->lma : os->vma;
  } else {
    XOF_FAIL();
    syment->n_scnum = N_ABS;
    syment->n_value = coff_symbol_ptr->value;
  }
}

// State of one coff_write_symbols run. string_size leaves out the 4-byte size word in front of the
// strings, which is why offsets are string_size + 4. written counts aux entries too, so it is also
// the index of the next entry.
struct symbol_writer {
  xof *abfd;
  const xof_coff_backend_data *bed;
  xof_size_type string_size = 0;
  xof_size_type written = 0; // entries written
};

// The name of an entry: inline when short, else an offset into the string
// table whose size grows by the name.
void coff_fix_symbol_name(symbol_writer &w, asymbol *symbol, combined_entry_type *native) {
  // Strings are counted here and written later by coff_write_symbols, so the length tests in both
  // places must agree or the offsets point at the wrong text.
  const char *name = symbol->name;
  if (name == nullptr) {
    // Stored back into the symbol because the later string pass measures symbol->name again.
    name = "strange";
    symbol->name = name;
  }
  size_t name_length = strlen(name);
  const xof_coff_backend_data *bed = w.bed;
  // With an aux entry the real file name goes there and the entry itself is called ".file". In the
  // string table that takes 6 bytes, the NUL included.
  if (native->u.syment.n_sclass == C_FILE && native->u.syment.n_numaux > 0) {
    if (bed->_xof_coff_force_symnames_in_strings) {
      native->u.syment._n._n_n._n_zeroes = 0;
      native->u.syment._n._n_n._n_offset = w.string_size + 4;
      w.string_size += 6;
    } else {
      memset(native->u.syment._n._n_name, 0, SYMNMLEN);
      memcpy(native->u.syment._n._n_name, ".file", 5);
    }
    internal_auxent *auxent = &native[1].u.auxent;
    unsigned int filnmlen = bed->_xof_filnmlen;
    if (bed->_xof_coff_long_filenames) {
      if (name_length <= filnmlen) {
        memset(auxent->x_file.x_fname, 0, FILNMLEN);
        memcpy(auxent->x_file.x_fname, name, name_length);
      } else {
        auxent->x_file.x_n.x_offset = w.string_size + 4;
        auxent->x_file.x_n.x_zeroes = 0;
        w.string_size += name_length + 1;
      }
    } else {
      size_t n = name_length > filnmlen ? filnmlen : name_length;
      memset(auxent->x_file.x_fname, 0, FILNMLEN);
      memcpy(auxent->x_file.x_fname, name, n);
      // The cut copy replaces the symbol's name because the string pass writes any file name
      // longer than filnmlen, and no room was counted for this one.
      if (name_length > filnmlen) {
        auto cut = static_cast<char *>(xof_alloc(w.abfd, n + 1));
        if (cut != nullptr) {
          memcpy(cut, name, n);
          cut[n] = '\0';
          symbol->name = cut;
        }
      }
    }
    return;
  }
  // A name of exactly SYMNMLEN bytes stays inline, without a NUL. If the first strings are names
  // of 9 and 12 characters, they get offsets 4 and 14, and string_size ends at 23.
  if (name_length <= SYMNMLEN && !bed->_xof_coff_force_symnames_in_strings) {
    memset(native->u.syment._n._n_name, 0, SYMNMLEN);
    memcpy(native->u.syment._n._n_name, name, name_length);
    return;
  }
  // Names in a debugging section are never used by these vectors.
  native->u.syment._n._n_n._n_offset = w.string_size + 4;
  native->u.syment._n._n_n._n_zeroes = 0;
  w.string_size += name_length + 1;
}

bool coff_write_symbol(symbol_writer &w, asymbol *symbol, combined_entry_type *native) {
  xof *abfd = w.abfd;
  unsigned int numaux = native->u.syment.n_numaux;
  int type = native->u.syment.n_type;
  int n_sclass = native->u.syment.n_sclass;

  if (native->u.syment.n_sclass == C_FILE)
    symbol->flags |= SYM_DEBUG_ENTRY;

  // The section decides the number here, replacing what fixup_symbol_value or the alien record had
  // put there. A file symbol in the absolute section gets N_DEBUG through the flag set above.
  if ((symbol->flags & SYM_DEBUG_ENTRY) != 0 && xof_is_abs_section(symbol->section))
    native->u.syment.n_scnum = N_DEBUG;
  else if (xof_is_abs_section(symbol->section))
    native->u.syment.n_scnum = N_ABS;
  else if (xof_is_und_section(symbol->section))
    native->u.syment.n_scnum = N_UNDEF;
  else
    native->u.syment.n_scnum =
        static_cast<int16_t>(xof_section_target_index(symbol->section->output_section));

  // Must come before the swap, which writes out the name words set here.
  coff_fix_symbol_name(w, symbol, native);

  external_syment buf;
  unsigned int symesz = w.bed->_xof_symesz;
  w.bed->_xof_coff_swap_sym_out(abfd, &native->u.syment, &buf);
  if (xof_bwrite(&buf, symesz, abfd) != symesz)
    return false;

  if (numaux > 0) {
    unsigned int auxesz = w.bed->_xof_auxesz;
    for (unsigned int j = 0; j < numaux; ++j) {
      union external_auxent abuf;
      // Bytes that the swap routine does not fill go out as zeros instead of stack contents.
      memset(&abuf, 0, sizeof abuf);
      w.bed->_xof_coff_swap_aux_out(abfd, &native[j + 1].u.auxent, type, n_sclass,
                                    static_cast<int>(j), static_cast<int>(numaux), &abuf);
      if (xof_bwrite(&abuf, auxesz, abfd) != auxesz)
        return false;
    }
  }

  // Replaces the running number from coff_renumber_symbols with the index of the written entry. If
  // each symbol has one aux entry, the first three get 0, 2 and 4.
  symbol->udata.i = w.written;
  w.written += numaux + 1;
  return true;
}

// A symbol of another format gets a one-entry native record.
bool coff_write_alien_symbol(symbol_writer &w, asymbol *symbol) {
  xof *abfd = w.abfd;
  // The zeroed record lives for this one write; the symbol itself gets no native entry.
  combined_entry_type dummy[2] = {};
  combined_entry_type *native = dummy;
  if (xof_is_und_section(symbol->section) || in_commons(symbol)) {
    native->u.syment.n_scnum = N_UNDEF;
    native->u.syment.n_value = symbol->value;
  } else if ((symbol->flags & SYM_DEBUG_ENTRY) != 0) {
    // Not written, and its name takes no room in the string table.
    symbol->name = "";
    return true;
  } else {
    asection *os = symbol->section->output_section;
    native->u.syment.n_scnum = static_cast<int16_t>(xof_section_target_index(os));
    native->u.syment.n_value = symbol->value + symbol->section->output_offset;
    if (!coff_data(abfd)->pe)
      native->u.syment.n_value += os->vma;
    if (coff_symbol_from(abfd, symbol) != nullptr)
      native->u.syment.n_flags = static_cast<uint16_t>(symbol->the_xof->flags & 0xffff);
  }
  native->u.syment.n_type = 0;
  // SYM_LOCAL is tested first, so a symbol that is both local and weak is written as C_STAT.
  if ((symbol->flags & SYM_LOCAL) != 0)
    native->u.syment.n_sclass = C_STAT;
  else if ((symbol->flags & SYM_WEAK) != 0)
    native->u.syment.n_sclass = coff_data(abfd)->pe ? C_NT_WEAK : C_WEAKEXT;
  else
    native->u.syment.n_sclass = C_EXT;
  native->u.syment.n_numaux = 0;
  return coff_write_symbol(w, symbol, native);
}

bool coff_write_native_symbol(symbol_writer &w, coff_symbol_type *symbol) {
  combined_entry_type *native = symbol->native;
  alent *lineno = symbol->lineno;
  asection *output_section = symbol->section->output_section;
  if (lineno != nullptr && !symbol->done_lineno && symbol->section->owner != nullptr) {
    unsigned int count = 0;
    // The list head gives up its symbol pointer for the index the symbol is about to get, which
    // coff_write_linenumbers writes out. This has to happen before coff_write_symbol advances
    // written.
    lineno[count].u.offset = w.written;
    if (native->u.syment.n_numaux != 0)
      native[1].u.auxent.x_sym.x_fcnary.x_fcn.x_lnnoptr =
          xof_section_moving_line_filepos(output_section);
    ++count;
    while (lineno[count].line_number != 0) {
      // Offsets become output addresses in place. done_lineno keeps a repeated call from adding
      // the base again.
      lineno[count].u.offset += output_section->vma + symbol->section->output_offset;
      ++count;
    }
    symbol->done_lineno = true;
    if (!xof_is_const_section(output_section)) {
      if (xof_section_extra_of(output_section) == nullptr)
        return false;
      // Moves the position on for the section's next function: an entry with 3 lines counts 4
      // records, which at 6 bytes each is 24 bytes.
      output_section->extra->moving_line_filepos += count * w.bed->_xof_linesz;
    }
  }
  return coff_write_symbol(w, symbol, native);
}

} // namespace

// Without output symbols the sections' own counts are summed. Otherwise the counts are built up
// from the symbols' line lists, so they must be zero at the start, and a second run after lines
// were counted would trip the assertion.
unsigned int coff_count_linenumbers(xof *abfd) {
  unsigned int total = 0;
  if (abfd->symcount == 0 || abfd->outsymbols == nullptr) {
    for (asection *s = abfd->sections; s != nullptr; s = s->next)
      total += xof_section_lineno_count(s);
    return total;
  }
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    XOF_ASSERT(xof_section_lineno_count(s) == 0);

  for (unsigned int i = 0; i < abfd->symcount; ++i) {
    asymbol *q_maybe = abfd->outsymbols[i];
    const xof_flavour fl =
        q_maybe->the_xof != nullptr ? q_maybe->the_xof->xvec->flavour : xof_target_unknown_flavour;
    // The cast below needs a coff_symbol_type, so symbols of other flavours add no lines.
    if (fl != xof_target_coff_flavour && fl != xof_target_xcoff_flavour)
      continue;
    auto *q = static_cast<coff_symbol_type *>(q_maybe);
    if (q->lineno == nullptr || q->section->owner == nullptr)
      continue;
    alent *l = q->lineno;
    asection *os = q->section->output_section;
    // The first entry is the function itself, with line number 0, so the end test has to come
    // after it has been counted.
    do {
      if (!xof_is_const_section(os) && xof_section_extra_of(os) != nullptr)
        ++os->extra->lineno_count;
      ++total;
      ++l;
    } while (l->line_number != 0);
  }
  return total;
}

// Replaces outsymbols with a reordered array: in-place symbols, defined locals and functions, then
// other defined globals and commons, then undefined ones. Order within a group is kept. Undefined
// printf, global counter, function main and static tmp become main, tmp, counter, printf, with
// first_undef 3.
xof_boolean coff_renumber_symbols(xof *xof_ptr, int *first_undef) {
  unsigned int symbol_count = xof_ptr->symcount;
  asymbol **symbol_ptr_ptr = xof_ptr->outsymbols;
  auto newsyms = static_cast<asymbol **>(xof_alloc2(xof_ptr, symbol_count + 1, sizeof(asymbol *)));
  if (newsyms == nullptr)
    return false;
  xof_ptr->outsymbols = newsyms;

  // The two tests and the undefined test in the last loop exclude each other and together cover
  // every symbol, so none is lost or doubled and the new array is filled exactly.
  auto first_pass = [](const asymbol *s) {
    return (s->flags & SYM_EMIT_IN_PLACE) != 0 ||
           (!is_undefined(s) && !in_commons(s) &&
            ((s->flags & SYM_FUNC_TYPE) != 0 || (s->flags & (SYM_GLOBAL | SYM_WEAK)) == 0));
  };
  auto second_pass = [](const asymbol *s) {
    return (s->flags & SYM_EMIT_IN_PLACE) == 0 && !is_undefined(s) &&
           (in_commons(s) ||
            ((s->flags & SYM_FUNC_TYPE) == 0 && (s->flags & (SYM_GLOBAL | SYM_WEAK)) != 0));
  };
  for (unsigned int i = 0; i < symbol_count; ++i)
    if (first_pass(symbol_ptr_ptr[i]))
      *newsyms++ = symbol_ptr_ptr[i];
  for (unsigned int i = 0; i < symbol_count; ++i)
    if (second_pass(symbol_ptr_ptr[i]))
      *newsyms++ = symbol_ptr_ptr[i];
  *first_undef = static_cast<int>(newsyms - xof_ptr->outsymbols);
  for (unsigned int i = 0; i < symbol_count; ++i)
    if ((symbol_ptr_ptr[i]->flags & SYM_EMIT_IN_PLACE) == 0 && is_undefined(symbol_ptr_ptr[i]))
      *newsyms++ = symbol_ptr_ptr[i];
  *newsyms = nullptr;
  symbol_ptr_ptr = xof_ptr->outsymbols;

  unsigned int native_index = 0;
  combined_entry_type *last_file = nullptr;
  for (unsigned int symbol_index = 0; symbol_index < symbol_count; ++symbol_index) {
    coff_symbol_type *coff_symbol_ptr = coff_symbol_from(xof_ptr, symbol_ptr_ptr[symbol_index]);
    symbol_ptr_ptr[symbol_index]->udata.i = symbol_index;
    if (coff_symbol_ptr != nullptr && coff_symbol_ptr->native != nullptr) {
      combined_entry_type *s = coff_symbol_ptr->native;
      if (s->u.syment.n_sclass == C_FILE) {
        // The value of a file symbol is the index of the next file symbol. With file symbols at
        // entries 0 and 7, the first gets 7; the last one is not changed here.
        if (last_file != nullptr)
          last_file->u.syment.n_value = native_index;
        last_file = s;
      } else {
        fixup_symbol_value(xof_ptr, coff_symbol_ptr, &s->u.syment);
      }
      // Aux entries are numbered as well, since indices in COFF records count them.
      for (unsigned int i = 0; i < s->u.syment.n_numaux + 1u; ++i)
        s[i].offset = native_index++;
    } else {
      ++native_index;
    }
  }
  coff_data(xof_ptr)->conv_table_size = static_cast<int32_t>(native_index);
  return true;
}

// Needs the offsets from coff_renumber_symbols. Each flag is cleared once its pointer has become a
// number, so a repeated call does not follow that number as a pointer.
void coff_mangle_symbols(xof *xof_ptr) {
  unsigned int symbol_count = xof_ptr->symcount;
  asymbol **symbol_ptr_ptr = xof_ptr->outsymbols;
  for (unsigned int symbol_index = 0; symbol_index < symbol_count; ++symbol_index) {
    coff_symbol_type *coff_symbol_ptr = coff_symbol_from(xof_ptr, symbol_ptr_ptr[symbol_index]);
    if (coff_symbol_ptr == nullptr || coff_symbol_ptr->native == nullptr)
      continue;
    combined_entry_type *s = coff_symbol_ptr->native;
    if (s->fix_value) {
      auto *ref = reinterpret_cast<combined_entry_type *>(s->u.syment.n_value);
      s->u.syment.n_value = ref->offset;
      s->fix_value = 0;
    }
    // The section's line_filepos must be assigned by now. Value 5 with 6-byte records and a table
    // at 0x400 becomes 0x41e. The absolute section then makes coff_write_symbol use N_DEBUG.
    if (s->fix_line) {
      // The value holds a line-table position of the section.
      s->u.syment.n_value =
          static_cast<xof_vma>(xof_section_line_filepos(coff_symbol_ptr->section->output_section)) +
          s->u.syment.n_value * coff_backend_info(xof_ptr)->_xof_linesz;
      coff_symbol_ptr->section = xof_abs_section_ptr;
      XOF_ASSERT((coff_symbol_ptr->flags & SYM_DEBUG_ENTRY) != 0);
      s->fix_line = 0;
    }
    for (unsigned int i = 0; i < s->u.syment.n_numaux; ++i) {
      combined_entry_type *a = s + i + 1;
      if (a->fix_tag) {
        a->u.auxent.x_sym.x_tagndx.l = a->u.auxent.x_sym.x_tagndx.p->offset;
        a->fix_tag = 0;
      }
      if (a->fix_end) {
        a->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.l =
            a->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.p->offset;
        a->fix_end = 0;
      }
      if (a->fix_scnlen) {
        a->u.auxent.x_csect.x_scnlen.l = a->u.auxent.x_csect.x_scnlen.p->offset;
        a->fix_scnlen = 0;
      }
    }
  }
}

xof_boolean coff_write_symbols(xof *abfd) {
  symbol_writer w{abfd, coff_backend_info(abfd)};
  const xof_coff_backend_data *bed = w.bed;

  // Long section names come first in the string table, so they are counted before any symbol name
  // is given an offset.
  if (bed->_xof_coff_long_section_names)
    for (asection *o = abfd->sections; o != nullptr; o = o->next) {
      size_t len = strlen(o->name);
      if (len > SCNNMLEN)
        w.string_size += len + 1;
    }

  if (xof_seek(abfd, coff_data(abfd)->sym_filepos, SEEK_SET) != 0)
    return false;

  for (unsigned int i = 0; i < abfd->symcount; ++i) {
    asymbol *symbol = abfd->outsymbols[i];
    coff_symbol_type *c_symbol = coff_symbol_from(abfd, symbol);
    if (c_symbol == nullptr || c_symbol->native == nullptr) {
      if (!coff_write_alien_symbol(w, symbol))
        return false;
      continue;
    }
    if (bed->_xof_coff_classify_symbol != nullptr) {
      // Only the answer matters here; the classifier's warnings were given on input.
      xof_error_handler_type current_error_handler = xof_set_error_handler(null_error_handler);
      // The native entry itself is passed, so a change made by the classifier reaches the file,
      // such as the zero value coff_classify_symbol gives a C_SECTION entry.
      coff_symbol_classification sym_class =
          bed->_xof_coff_classify_symbol(abfd, &c_symbol->native->u.syment);
      xof_set_error_handler(current_error_handler);
      unsigned char *n_sclass = &c_symbol->native->u.syment.n_sclass;
      // Flags changed since reading override the stored class, weak before local before global. A
      // class that already agrees with the flag is left alone.
      if ((symbol->flags & SYM_WEAK) != 0)
        *n_sclass = coff_data(abfd)->pe ? C_NT_WEAK : C_WEAKEXT;
      else if ((symbol->flags & SYM_LOCAL) != 0 && sym_class != COFF_SYMBOL_LOCAL)
        *n_sclass = C_STAT;
      else if ((symbol->flags & SYM_GLOBAL) != 0 &&
               (sym_class != COFF_SYMBOL_GLOBAL || *n_sclass == C_WEAKEXT))
        *n_sclass = C_EXT;
    }
    if (!coff_write_native_symbol(w, c_symbol))
      return false;
  }

  coff_data(abfd)->raw_syment_count = static_cast<unsigned int>(w.written);

  // No seek is needed, as the string table starts where the last entry ended. Its size word counts
  // itself: 23 bytes of strings are stored as 27.
  if (w.string_size != 0) {
    unsigned char buffer[4];
    xof_putl32(w.string_size + 4, buffer);
    if (xof_bwrite(buffer, 4, abfd) != 4)
      return false;
    if (bed->_xof_coff_long_section_names)
      for (asection *o = abfd->sections; o != nullptr; o = o->next) {
        size_t len = strlen(o->name);
        if (len > SCNNMLEN && xof_bwrite(o->name, len + 1, abfd) != len + 1)
          return false;
      }
    // Repeats the choices of coff_fix_symbol_name in the same order. A limit of 0 sends every
    // non-empty name to the table when names are forced there, and ".file" goes before the file
    // name because it was counted first.
    for (unsigned int i = 0; i < abfd->symcount; ++i) {
      asymbol *q = abfd->outsymbols[i];
      const char *p = q->name;
      size_t name_length = strlen(p);
      coff_symbol_type *c_symbol = coff_symbol_from(abfd, q);
      size_t maxlen;
      if (c_symbol != nullptr && c_symbol->native != nullptr &&
          c_symbol->native->u.syment.n_sclass == C_FILE &&
          c_symbol->native->u.syment.n_numaux > 0) {
        maxlen = bed->_xof_filnmlen;
        if (bed->_xof_coff_force_symnames_in_strings && xof_bwrite(".file", 6, abfd) != 6)
          return false;
      } else {
        maxlen = bed->_xof_coff_force_symnames_in_strings ? 0 : SYMNMLEN;
      }
      if (name_length > maxlen && xof_bwrite(p, name_length + 1, abfd) != name_length + 1)
        return false;
    }
  } else {
    // Without strings the table is still written, as a size word of 4 that counts just itself.
    unsigned char buffer[4];
    xof_putl32(4, buffer);
    if (xof_bwrite(buffer, 4, abfd) != 4)
      return false;
  }
  coff_data(abfd)->strings_written = true;
  return true;
}

// Symbols are visited in outsymbols order, the order in which coff_write_native_symbol handed out
// line positions, so each function's records land where its aux entry points.
xof_boolean coff_write_linenumbers(xof *abfd) {
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  unsigned int linesz = bed->_xof_linesz;
  std::vector<xof_byte> buff(linesz);
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if (xof_section_lineno_count(s) == 0)
      continue;
    if (xof_seek(abfd, s->extra->line_filepos, SEEK_SET) != 0)
      return false;
    for (unsigned int i = 0; i < abfd->symcount; ++i) {
      asymbol *q = abfd->outsymbols[i];
      if (q->section->output_section != s)
        continue;
      // The symbol's own file is asked for the list, so symbols from inputs of different formats
      // can be mixed.
      alent *l = q->the_xof->xvec->_get_lineno(q->the_xof, q);
      if (l == nullptr)
        continue;
      internal_lineno out = {};
      out.l_lnno = 0;
      // By now this offset is the symbol's entry index, stored by coff_write_native_symbol.
      out.l_addr.l_symndx = static_cast<int64_t>(l->u.offset);
      bed->_xof_coff_swap_lineno_out(abfd, &out, buff.data());
      if (xof_bwrite(buff.data(), linesz, abfd) != linesz)
        return false;
      ++l;
      while (l->line_number != 0) {
        out.l_lnno = l->line_number;
        // For a line this is an output address, passed through the same member; the non-zero line
        // number tells it from a symbol index.
        out.l_addr.l_symndx = static_cast<int64_t>(l->u.offset);
        bed->_xof_coff_swap_lineno_out(abfd, &out, buff.data());
        if (xof_bwrite(buff.data(), linesz, abfd) != linesz)
          return false;
        ++l;
      }
    }
  }
  return true;
}
