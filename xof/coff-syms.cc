// The raw COFF symbol table of an input: the string table, the raw symbol
// bytes, the names of raw entries and the normalised table in which every
// symbol and aux entry has its internal form and references between entries
// are pointers.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xof/libcoff.h"
#include "xof/libxof.h"

namespace {

// The size word in front of the strings counts itself.
constexpr xof_size_type string_table_header = 4;

// Whether SIZE bytes from POS lie inside the file; unknown sizes pass.
bool fits_file(xof *abfd, file_ptr pos, xof_size_type size) {
  file_ptr filesize = xof_get_size(abfd);
  if (filesize <= 0 || size == 0)
    return true;
  return pos >= 0 && pos <= filesize && size <= static_cast<xof_size_type>(filesize - pos);
}

// The text at OFFSET of the string table, or null with an error when the
// table cannot be read or the offset lies outside it.
const char *string_at(xof *abfd, xof_size_type offset) {
  const char *strings = _xof_coff_read_string_table(abfd);
  if (strings == nullptr)
    return nullptr;
  if (offset >= coff_data(abfd)->strings_len) {
    _xof_error_handler("%B: symbol name offset %lu lies outside the string table", abfd,
                       static_cast<unsigned long>(offset));
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  return strings + offset;
}

char *pool_copy(xof *abfd, const char *text, size_t maxlen) {
  size_t len = strnlen(text, maxlen);
  auto copy = static_cast<char *>(xof_alloc(abfd, len + 1));
  if (copy == nullptr)
    return nullptr;
  memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

bool is_function(xof *abfd, const internal_syment &sym) {
  return coff_is_function_type(abfd, sym.n_type);
}

// Turns the indices of an aux entry into references to the entries they name.
void coff_pointerize_aux(xof *abfd, combined_entry_type *table_base, combined_entry_type *symbol,
                         unsigned int indaux, combined_entry_type *auxent) {
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  if (bed->_xof_coff_pointerize_aux_hook != nullptr &&
      bed->_xof_coff_pointerize_aux_hook(abfd, table_base, symbol, indaux, auxent))
    return;
  const internal_syment &sym = symbol->u.syment;
  if ((sym.n_sclass == C_STAT && sym.n_type == 0) || sym.n_sclass == C_FILE)
    return;
  int64_t count = coff_data(abfd)->raw_syment_count;
  internal_auxent &aux = auxent->u.auxent;
  int cls = sym.n_sclass;
  if (is_function(abfd, sym) || cls == C_STRTAG || cls == C_UNTAG || cls == C_ENTAG ||
      cls == C_BLOCK || cls == C_FCN) {
    int64_t end = aux.x_sym.x_fcnary.x_fcn.x_endndx.l;
    if (end > 0 && end < count) {
      aux.x_sym.x_fcnary.x_fcn.x_endndx.p = table_base + end;
      auxent->fix_end = 1;
    }
  }
  int64_t tag = aux.x_sym.x_tagndx.l;
  if (tag > 0 && tag < count) {
    aux.x_sym.x_tagndx.p = table_base + tag;
    auxent->fix_tag = 1;
  }
}

// Swaps the raw entries in; aux entries past the end of the table are left.
void swap_in_entries(xof *abfd, combined_entry_type *table, uint32_t count) {
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  auto raw = static_cast<xof_byte *>(coff_data(abfd)->external_syms);
  unsigned int symesz = bed->_xof_symesz;
  for (uint32_t i = 0; i < count; i++) {
    combined_entry_type *sym = &table[i];
    bed->_xof_coff_swap_sym_in(abfd, raw + static_cast<size_t>(i) * symesz, &sym->u.syment);
    unsigned int numaux = sym->u.syment.n_numaux;
    for (unsigned int k = 0; k < numaux && i + 1 < count; k++) {
      i++;
      bed->_xof_coff_swap_aux_in(abfd, raw + static_cast<size_t>(i) * symesz, sym->u.syment.n_type,
                                 sym->u.syment.n_sclass, static_cast<int>(k),
                                 static_cast<int>(numaux), &table[i].u.auxent);
      coff_pointerize_aux(abfd, table, sym, k, &table[i]);
    }
  }
}

// The ".debug" section of an object, read whole once for the names that live there.
struct debug_names {
  std::vector<char> text;
  bool read = false;
};

const char *debug_section_name(xof *abfd, debug_names &debug, uint64_t offset) {
  if (!debug.read) {
    asection *sect = xof_get_section_by_name(abfd, ".debug");
    if (sect == nullptr) {
      xof_set_error(xof_error_no_debug_section);
      return nullptr;
    }
    if (!fits_file(abfd, sect->filepos, sect->size)) {
      xof_set_error(xof_error_file_truncated);
      return nullptr;
    }
    file_ptr saved = xof_tell(abfd);
    debug.text.assign(sect->size + 1, '\0');
    bool ok = xof_seek(abfd, sect->filepos, SEEK_SET) == 0 &&
              xof_bread(debug.text.data(), sect->size, abfd) == sect->size;
    if (xof_seek(abfd, saved, SEEK_SET) != 0 || !ok)
      return nullptr;
    debug.read = true;
  }
  if (offset + 1 >= debug.text.size()) {
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  return debug.text.data() + offset;
}

// The name of a symbol entry, from its aux entry for a file symbol. HAS_AUX
// tells whether an aux entry follows inside the table.
const char *entry_name(xof *abfd, combined_entry_type *entry, bool has_aux, debug_names &debug) {
  internal_syment &sym = entry->u.syment;
  if (sym.n_sclass == C_FILE && sym.n_numaux > 0 && has_aux) {
    internal_auxent &aux = entry[1].u.auxent;
    if (aux.x_file.x_n.x_zeroes == 0 && aux.x_file.x_n.x_offset != 0)
      return string_at(abfd, aux.x_file.x_n.x_offset);
    if (aux.x_file.x_n.x_zeroes == 0)
      return "";
    return pool_copy(abfd, aux.x_file.x_fname, FILNMLEN);
  }
  if (sym._n._n_n._n_zeroes != 0) {
    char *copy = pool_copy(abfd, sym._n._n_name, SYMNMLEN);
    sym._n._n_n._n_zeroes = 0;
    return copy;
  }
  if (sym._n._n_n._n_offset == 0)
    return "";
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  if (bed->_xof_coff_symname_in_debug(abfd, &sym))
    return debug_section_name(abfd, debug, sym._n._n_n._n_offset);
  return string_at(abfd, sym._n._n_n._n_offset);
}

// Gives every symbol entry its name; the offset word then holds the text.
bool name_entries(xof *abfd, combined_entry_type *table, uint32_t count) {
  debug_names debug;
  uint32_t i = 0;
  for (; i < count; i += 1 + table[i].u.syment.n_numaux) {
    combined_entry_type *entry = &table[i];
    const char *name = entry_name(abfd, entry, i + 1 < count, debug);
    if (name == nullptr)
      return false;
    entry->u.syment._n._n_n._n_zeroes = 0;
    entry->u.syment._n._n_n._n_offset = reinterpret_cast<uintptr_t>(name);
  }
  XOF_ASSERT(i == count);
  return true;
}

} // namespace

const char *_xof_coff_read_string_table(xof *abfd) {
  coff_tdata *cd = coff_data(abfd);
  if (cd->strings != nullptr)
    return cd->strings;
  if (cd->sym_filepos == 0) {
    xof_set_error(xof_error_no_symbols);
    return nullptr;
  }
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  file_ptr pos = cd->sym_filepos + static_cast<file_ptr>(cd->raw_syment_count) * bed->_xof_symesz;
  if (xof_seek(abfd, pos, SEEK_SET) != 0)
    return nullptr;
  xof_byte extstrsize[string_table_header];
  xof_size_type strsize;
  if (xof_bread(extstrsize, sizeof extstrsize, abfd) != sizeof extstrsize) {
    if (xof_get_error() != xof_error_file_truncated)
      return nullptr;
    strsize = string_table_header;
  } else {
    strsize = abfd->xvec->xof_h_getx32(extstrsize);
  }
  if (strsize < string_table_header) {
    _xof_error_handler("%B: bad string table size %lu", abfd, static_cast<unsigned long>(strsize));
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  if (!fits_file(abfd, pos + string_table_header, strsize - string_table_header)) {
    xof_set_error(xof_error_file_truncated);
    return nullptr;
  }
  // One byte more, so that a last string without its NUL still ends.
  auto strings = static_cast<char *>(xof_malloc(strsize + 1));
  if (strings == nullptr)
    return nullptr;
  memset(strings, 0, string_table_header);
  xof_size_type rest = strsize - string_table_header;
  if (xof_bread(strings + string_table_header, rest, abfd) != rest) {
    free(strings);
    return nullptr;
  }
  strings[strsize] = '\0';
  cd->strings = strings;
  cd->strings_len = strsize;
  return strings;
}

xof_boolean _xof_coff_get_external_symbols(xof *abfd) {
  coff_tdata *cd = coff_data(abfd);
  if (cd->external_syms != nullptr)
    return true;
  xof_size_type size =
      static_cast<xof_size_type>(cd->raw_syment_count) * coff_backend_info(abfd)->_xof_symesz;
  if (size == 0)
    return true;
  if (!fits_file(abfd, cd->sym_filepos, size)) {
    xof_set_error(xof_error_file_truncated);
    return false;
  }
  void *syms = xof_malloc(size);
  if (syms == nullptr)
    return false;
  if (xof_seek(abfd, cd->sym_filepos, SEEK_SET) != 0 || xof_bread(syms, size, abfd) != size) {
    free(syms);
    return false;
  }
  cd->external_syms = syms;
  return true;
}

bool _xof_coff_aux_entries_fit(xof *abfd) {
  const coff_tdata *cd = coff_data(abfd);
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  auto syms = static_cast<xof_byte *>(cd->external_syms);
  xof_size_type count = cd->raw_syment_count;
  internal_syment sym;
  for (xof_size_type i = 0; i < count; i += 1 + sym.n_numaux) {
    bed->_xof_coff_swap_sym_in(abfd, syms + i * bed->_xof_symesz, &sym);
    if (sym.n_numaux >= count - i) {
      _xof_error_handler("%B: aux entries of symbol %lu run past the end of the symbol table",
                         abfd, static_cast<unsigned long>(i));
      xof_set_error(xof_error_bad_value);
      return false;
    }
  }
  return true;
}

xof_boolean _xof_coff_free_symbols(xof *abfd) {
  coff_tdata *cd = coff_data(abfd);
  if (cd->external_syms != nullptr && !cd->keep_syms) {
    free(cd->external_syms);
    cd->external_syms = nullptr;
  }
  if (cd->strings != nullptr && !cd->keep_strings) {
    free(cd->strings);
    cd->strings = nullptr;
    cd->strings_len = 0;
  }
  return true;
}

const char *_xof_coff_internal_syment_name(xof *abfd, const internal_syment *sym, char *buf) {
  if (sym->_n._n_n._n_zeroes == 0 && sym->_n._n_n._n_offset != 0) {
    XOF_ASSERT(sym->_n._n_n._n_offset >= string_table_header);
    return string_at(abfd, sym->_n._n_n._n_offset);
  }
  memcpy(buf, sym->_n._n_name, SYMNMLEN);
  buf[SYMNMLEN] = '\0';
  return buf;
}

combined_entry_type *coff_get_normalized_symtab(xof *abfd) {
  coff_tdata *cd = coff_data(abfd);
  if (cd->raw_syments != nullptr)
    return cd->raw_syments;
  uint32_t count = cd->raw_syment_count;
  // The raw records first: they show the file holds the count it claims.
  if (!_xof_coff_get_external_symbols(abfd))
    return nullptr;
  auto table =
      static_cast<combined_entry_type *>(xof_zalloc2(abfd, count, sizeof(combined_entry_type)));
  if (table == nullptr && count != 0)
    return nullptr;
  swap_in_entries(abfd, table, count);
  cd->keep_strings = true;
  _xof_coff_free_symbols(abfd);
  // On failure the table stays in the file's pool: a section symbol may have
  // made a section since, whose records a release would free with it.
  if (!name_entries(abfd, table, count))
    return nullptr;
  cd->raw_syments = table;
  return table;
}

xof_boolean _xof_coff_is_local_label_name(xof *, const char *name) {
  return name[0] == '.' && name[1] == 'L';
}

coff_comdat_info *xof_coff_get_comdat_section(xof *abfd, asection *section) {
  if (abfd->xvec->flavour != xof_target_coff_flavour || coff_section_data(section) == nullptr)
    return nullptr;
  return coff_section_data(section)->comdat;
}
