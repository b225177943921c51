// Fuzzes ar archive reading: recognition with the index and the long-name table, the walk
// over the members, fetching each index entry's member, and recognising and reading the
// symbols of every member found, in ordinary and thin archives.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// A thin archive names the files of its members. It is read in a scratch folder holding
// "a" (the archive itself) and "b" (what follows kFileMark in the input, or nothing); a
// '/' that could start a path to a file of the host stops the input from being run. A '/'
// followed by a digit, a '/', a blank or nothing ends a member name or starts a reference
// into the long-name table.
constexpr char kFileMark[] = "\n--b--\n";
std::string scratch;

bool names_only_scratch_files(const uint8_t *data, size_t size) {
  for (size_t i = 0; i < size; i++) {
    if (data[i] != '/' || i + 1 == size)
      continue;
    uint8_t next = data[i + 1];
    if (!isdigit(next) && next != '/' && next != ' ' && next != '\n')
      return false;
  }
  return true;
}

void write_file(const std::string &name, const uint8_t *data, size_t size) {
  FILE *f = fopen((scratch + "/" + name).c_str(), "wb");
  if (f == nullptr)
    abort();
  if (size != 0 && fwrite(data, 1, size, f) != size)
    abort();
  fclose(f);
}

int read_archive(const uint8_t *data, size_t size);

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char templ[] = "/tmp/ar-fuzzXXXXXX";
  if (mkdtemp(templ) == nullptr)
    abort();
  scratch = templ;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || memcmp(data, "!<thin>\n", 8) != 0)
    return read_archive(data, size);
  const uint8_t *mark =
      static_cast<const uint8_t *>(memmem(data, size, kFileMark, sizeof kFileMark - 1));
  size_t archive_size = mark != nullptr ? static_cast<size_t>(mark - data) : size;
  if (!names_only_scratch_files(data, archive_size))
    return 0;
  write_file("a", data, archive_size);
  size_t rest = archive_size + (mark != nullptr ? sizeof kFileMark - 1 : 0);
  write_file("b", data + rest, size - rest);
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || chdir(scratch.c_str()) != 0)
    abort();
  read_archive(data, archive_size);
  if (chdir(here) != 0)
    abort();
  return 0;
}

namespace {

int read_archive(const uint8_t *data, size_t size) {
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

} // namespace
