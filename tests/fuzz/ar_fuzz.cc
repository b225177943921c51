// Fuzzes ar archive reading: recognition with the index and the long-name table, the walk
// over the members, fetching each index entry's member, and recognising and reading the
// symbols of every member found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_memory.h"
#include "xof/archive.h"
#include "xof/format.h"

namespace {

void read_member(xof *member) {
  if (!xof_check_format(member, xof_object))
    return;
  long size = member->xvec->_xof_get_symtab_upper_bound(member);
  if (size <= 0)
    return;
  std::vector<asymbol *> syms(static_cast<size_t>(size) / sizeof(asymbol *) + 1);
  member->xvec->_xof_canonicalize_symtab(member, syms.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A thin archive names files of the host to read; those are no part of the input.
  if (size >= 8 && memcmp(data, "!<thin>\n", 8) == 0)
    return 0;
  fuzzmem::buffer bytes{data, size};
  xof *ar = fuzzmem::open("fuzz.a", &bytes);
  if (ar == nullptr)
    return 0;
  if (!xof_check_format(ar, xof_archive)) {
    xof_close(ar);
    return 0;
  }
  // Every member has a header of 60 bytes: a walk with more members than that goes round.
  size_t limit = size / sizeof(ar_hdr) + 1, count = 0;
  for (xof *m = xof_openr_next_archived_file(ar, nullptr); m != nullptr;
       m = xof_openr_next_archived_file(ar, m)) {
    if (++count > limit)
      abort();
    read_member(m);
  }
  if (ar->has_armap && xof_ardata(ar) != nullptr) {
    artdata *ard = xof_ardata(ar);
    for (symindex i = 0; i < ard->symdef_count; i++) {
      xof *m = _xof_generic_get_elt_at_index(ar, i);
      if (m != nullptr)
        read_member(m);
    }
    carsym *entry = nullptr;
    count = 0;
    for (symindex i = xof_get_next_mapent(ar, XOF_NO_MORE_SYMBOLS, &entry);
         i != XOF_NO_MORE_SYMBOLS; i = xof_get_next_mapent(ar, i, &entry))
      if (++count > ard->symdef_count)
        abort();
  }
  xof_close(ar);
  return 0;
}
