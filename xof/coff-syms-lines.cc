// Source places of COFF inputs for messages: the stabs and DWARF 2 readers
// first, then the file symbols and the line lists of the COFF symbol table.
#include <cstring>

#include "xof/libcoff.h"
#include "xof/libxof.h"

namespace {

const char *entry_name(const combined_entry_type *entry) {
  return reinterpret_cast<const char *>(entry->u.syment._n._n_n._n_offset);
}

const combined_entry_type *next_entry(const combined_entry_type *entry) {
  return entry + 1 + entry->u.syment.n_numaux;
}

// The name of the file symbol whose symbols of SECTION lie closest below the target.
const char *find_file_name(xof *abfd, asection *section, xof_vma offset) {
  coff_tdata *cof = coff_data(abfd);
  const combined_entry_type *base = cof->raw_syments;
  const combined_entry_type *pend = base + cof->raw_syment_count;
  const combined_entry_type *p = base;
  while (p < pend && p->u.syment.n_sclass != C_FILE)
    p = next_entry(p);
  if (p >= pend)
    return nullptr;
  const char *filename = entry_name(p);
  xof_vma target = offset + section->vma;
  xof_vma maxdiff = ~static_cast<xof_vma>(0);
  for (;;) {
    const combined_entry_type *p2 = next_entry(p);
    for (; p2 < pend; p2 = next_entry(p2)) {
      if (p2->u.syment.n_sclass == C_FILE) {
        p2 = pend;
        break;
      }
      if (p2->u.syment.n_scnum > 0 &&
          coff_section_from_xof_index(abfd, p2->u.syment.n_scnum) == section)
        break;
    }
    if (p2 < pend && target >= p2->u.syment.n_value && target - p2->u.syment.n_value <= maxdiff) {
      filename = entry_name(p);
      maxdiff = target - p2->u.syment.n_value;
    }
    // The value of a file symbol is the index of the next one.
    uint64_t next = p->u.syment.n_value;
    if (next >= cof->raw_syment_count || base + next <= p)
      break;
    p = base + next;
    if (p->u.syment.n_sclass != C_FILE)
      break;
  }
  return filename;
}

// The line base of a function: the line of the ".bf" entry after its symbol.
bool function_line_base(xof *abfd, const coff_symbol_type *func, int *line_base) {
  if (func->native == nullptr)
    return false;
  coff_tdata *cof = coff_data(abfd);
  const combined_entry_type *pend = cof->raw_syments + cof->raw_syment_count;
  const combined_entry_type *s = next_entry(func->native);
  if (s < pend && s->u.syment.n_scnum == N_DEBUG)
    s = next_entry(s);
  if (s + 1 >= pend || s->u.syment.n_numaux == 0 || strcmp(entry_name(s), ".bf") != 0)
    return false;
  *line_base = s[1].u.auxent.x_sym.x_misc.x_lnsz.x_lnno;
  return true;
}

} // namespace

xof_boolean coff_find_nearest_line(xof *abfd, asection *section, asymbol **symbols, xof_vma offset,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr) {
  xof_boolean found = false;
  if (!_xof_stab_section_find_nearest_line(abfd, symbols, section, offset, &found, filename_ptr,
                                           functionname_ptr, line_ptr, &coff_data(abfd)->line_info))
    return false;
  if (found)
    return true;
  if (_xof_dwarf2_find_nearest_line(abfd, section, symbols, offset, filename_ptr, functionname_ptr,
                                    line_ptr, 0, &coff_data(abfd)->dwarf2_find_line_info))
    return true;

  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *line_ptr = 0;
  if (abfd->xvec->flavour != xof_target_coff_flavour || coff_data(abfd) == nullptr ||
      coff_data(abfd)->raw_syments == nullptr)
    return false;
  *filename_ptr = find_file_name(abfd, section, offset);

  coff_section_tdata *sec_data = coff_section_data(section);
  long i = 0;
  int line_base = 0;
  if (sec_data != nullptr && sec_data->i > 0 && offset >= sec_data->offset) {
    i = sec_data->i;
    *functionname_ptr = sec_data->function;
    line_base = sec_data->line_base;
  }
  if (const alent *lineno = xof_section_lineno(section); lineno != nullptr) {
    const long count = static_cast<long>(section->extra->lineno_count);
    bool have_function = false;
    xof_vma last_value = 0;
    for (; i < count; i++) {
      const alent *l = &lineno[i];
      if (l->line_number == 0) {
        auto func = static_cast<const coff_symbol_type *>(l->u.sym);
        if (func == nullptr || func->value > offset)
          break;
        *functionname_ptr = func->name;
        last_value = func->value;
        have_function = true;
        if (function_line_base(abfd, func, &line_base))
          *line_ptr = static_cast<unsigned int>(line_base);
      } else {
        if (l->u.offset > offset)
          break;
        *line_ptr = l->line_number + line_base - 1;
      }
    }
    if (i >= count && have_function &&
        offset - last_value > 0x100) {
      *functionname_ptr = nullptr;
      *line_ptr = 0;
    }
  }

  if (sec_data == nullptr && section->owner == abfd) {
    sec_data = static_cast<coff_section_tdata *>(xof_zalloc(abfd, sizeof(coff_section_tdata)));
    section->used_by_xof = sec_data;
  }
  if (sec_data != nullptr) {
    sec_data->offset = offset;
    sec_data->i = i - 1;
    sec_data->function = *functionname_ptr;
    sec_data->line_base = line_base;
  }
  return true;
}

xof_boolean coff_find_inliner_info(xof *abfd, const char **filename_ptr,
                                   const char **functionname_ptr, unsigned int *line_ptr) {
  return _xof_dwarf2_find_inliner_info(abfd, filename_ptr, functionname_ptr, line_ptr,
                                       &coff_data(abfd)->dwarf2_find_line_info);
}
