// Stand-ins for the DWARF 1 and stabs readers until they are built: each
// answers that the data tells nothing, so messages fall back to the nearest
// function symbol without a line number.
#include "xof/libxof.h"

namespace {
void clear(const char **filename_ptr, const char **functionname_ptr, unsigned int *line_ptr) {
  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *line_ptr = 0;
}
} // namespace

xof_boolean _xof_dwarf1_find_nearest_line(xof *, asection *, asymbol **, xof_vma,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *line_ptr) {
  clear(filename_ptr, functionname_ptr, line_ptr);
  return false;
}

xof_boolean _xof_stab_section_find_nearest_line(xof *, asymbol **, asection *, xof_vma,
                                                xof_boolean *pfound, const char **filename_ptr,
                                                const char **functionname_ptr,
                                                unsigned int *line_ptr, void **) {
  *pfound = false;
  clear(filename_ptr, functionname_ptr, line_ptr);
  return true;
}
