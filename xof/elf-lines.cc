// Source places of ELF files for messages: the debugging-data readers in
// turn, completed or replaced by the nearest function symbol.
#include "elf/common.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"

namespace {

// The function symbol of SECTION nearest below OFFSET, and its source file
// when the file symbols tell it.
bool elf_find_function(xof *abfd, asection *section, asymbol **symbols, xof_vma offset,
                       const char **filename_ptr, const char **functionname_ptr) {
  enum { nothing_seen, symbol_seen, file_after_symbol_seen } state = nothing_seen;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  const char *filename = nullptr;
  asymbol *func = nullptr;
  asymbol *file = nullptr;
  xof_vma low_func = 0;

  for (asymbol **p = symbols; *p != nullptr; p++) {
    auto *q = static_cast<elf_symbol_type *>(*p);
    unsigned int type = ELF_ST_TYPE(q->internal_elf_sym.st_info);
    if (type == STT_FILE) {
      file = q;
      if (state == symbol_seen)
        state = file_after_symbol_seen;
      continue;
    }
    if ((type == STT_NOTYPE || bed->is_function_type(type)) && q->section == section &&
        q->value >= low_func && q->value <= offset) {
      func = q;
      low_func = q->value;
      // A global after a second file symbol may come from any file.
      bool local = ELF_ST_BIND(q->internal_elf_sym.st_info) == STB_LOCAL;
      filename =
          file != nullptr && (local || state != file_after_symbol_seen) ? file->name : nullptr;
    }
    if (state == nothing_seen)
      state = symbol_seen;
  }
  if (func == nullptr)
    return false;
  if (filename_ptr != nullptr)
    *filename_ptr = filename;
  if (functionname_ptr != nullptr)
    *functionname_ptr = func->name;
  return true;
}

// A reader that found the place may not know the function.
void complete_from_symbols(xof *abfd, asection *section, asymbol **symbols, xof_vma offset,
                           const char **filename_ptr, const char **functionname_ptr) {
  if (*functionname_ptr == nullptr && symbols != nullptr)
    elf_find_function(abfd, section, symbols, offset,
                      *filename_ptr != nullptr ? nullptr : filename_ptr, functionname_ptr);
}

} // namespace

xof_boolean _xof_elf_find_nearest_line(xof *abfd, asection *section, asymbol **symbols,
                                       xof_vma offset, const char **filename_ptr,
                                       const char **functionname_ptr, unsigned int *line_ptr) {
  if (_xof_dwarf1_find_nearest_line(abfd, section, symbols, offset, filename_ptr, functionname_ptr,
                                    line_ptr) ||
      _xof_dwarf2_find_nearest_line(abfd, section, symbols, offset, filename_ptr, functionname_ptr,
                                    line_ptr, 0, &elf_tdata(abfd)->dwarf2_find_line_info)) {
    complete_from_symbols(abfd, section, symbols, offset, filename_ptr, functionname_ptr);
    return true;
  }

  xof_boolean found = false;
  if (!_xof_stab_section_find_nearest_line(abfd, symbols, section, offset, &found, filename_ptr,
                                           functionname_ptr, line_ptr, &elf_tdata(abfd)->line_info))
    return false;
  if (found && (*functionname_ptr != nullptr || *line_ptr != 0))
    return true;
  if (symbols == nullptr)
    return false;
  if (!elf_find_function(abfd, section, symbols, offset, filename_ptr, functionname_ptr))
    return false;
  *line_ptr = 0;
  return true;
}

xof_boolean _xof_elf_find_line(xof *abfd, asymbol **symbols, asymbol *symbol,
                               const char **filename_ptr, unsigned int *line_ptr) {
  return _xof_dwarf2_find_line(abfd, symbols, symbol, filename_ptr, line_ptr, 0,
                               &elf_tdata(abfd)->dwarf2_find_line_info);
}

xof_boolean _xof_elf_find_inliner_info(xof *abfd, const char **filename_ptr,
                                       const char **functionname_ptr, unsigned int *line_ptr) {
  return _xof_dwarf2_find_inliner_info(abfd, filename_ptr, functionname_ptr, line_ptr,
                                       &elf_tdata(abfd)->dwarf2_find_line_info);
}
