// The 64-bit symbol index ("/SYM64/") of large archives.
#include <cstring>

#include "xof/archive.h"

xof_boolean xof_elf64_archive_slurp_armap(xof *axof) {
  char nextname[17];
  xof_size_type got = xof_bread(nextname, 16, axof);
  if (got == 0)
    return true;
  if (got != 16)
    return false;
  if (xof_seek(axof, -16, SEEK_CUR) != 0)
    return false;
  // An archive small enough for the SysV index is read by the common reader.
  if (memcmp(nextname, ARMAP_SYM64_NAME, 16) != 0)
    return xof_slurp_armap(axof);
  return _xof_slurp_sysv_armap(axof, 8);
}
