// The target list, the default vector, and finding a vector by name or triplet.
#include "xof/targets.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "fnmatch.h"

// Answers lookups over a null-terminated list of format vectors, by exact vector name first and by
// configuration-triplet pattern second. find_target does that matching for xof_find_target, which
// may also store the result in an object, and for xof_set_default_target. Those two share slot 0
// of xof_default_vector: one reads it, the other replaces it. Listing and searching walk
// xof_target_vector in order up to the null, so the terminator must stay last. xof_get_target_info
// builds on xof_find_target and derives an architecture name from the vector's name.
const xof_target *const _xof_target_vector[] = {
    &xof_elf64_x86_64_vec,
    &xof_elf32_i386_vec,
    &i386linux_vec,
    &i386pei_vec,
    &x86_64pei_vec,
    &xof_elf64_l1om_vec,
    &xof_elf64_little_generic_vec,
    &xof_elf64_big_generic_vec,
    &xof_elf32_little_generic_vec,
    &xof_elf32_big_generic_vec,
    &srec_vec,
    &symbolsrec_vec,
    &verilog_vec,
    &tekhex_vec,
    &binary_vec,
    &ihex_vec,
    nullptr,
};
const xof_target *const *xof_target_vector = _xof_target_vector;
// Counts the terminating null too: sixteen vectors give 17.
const size_t _xof_target_vector_entries = sizeof(_xof_target_vector) / sizeof(*_xof_target_vector);

// Slot 0 is writable because xof_set_default_target stores the new default there.
const xof_target *xof_default_vector[] = {&xof_elf64_x86_64_vec, nullptr};

static const xof_target *const _xof_associated_vector[] = {nullptr};
const xof_target *const *xof_associated_vector = _xof_associated_vector;

// Row order matters, since the first matching pattern decides. The linux*aout* row has to precede
// linux-*, which would also match a name such as i386-pc-linux-gnuaout. A row with a null vector
// depends on the rows directly below it, so inserting or moving rows can change what it resolves
// to.
const xof_targmatch xof_target_match[] = {
    {"i[3-7]86-*-sysv4*", nullptr},
    {"i[3-7]86-*-unixware*", nullptr},
    {"i[3-7]86-*-elf", nullptr},
    {"i[3-7]86-*-sco3.2v5*", nullptr},
    {"i[3-7]86-*-dgux*", nullptr},
    {"i[3-7]86-*-sysv5*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-kaos*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-nto*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-aros*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-chorus*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-dicos*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-rtems*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-netbsdelf*", nullptr},
    {"i[3-7]86-*-netbsd*-gnu*", nullptr},
    {"i[3-7]86-*-knetbsd*-gnu", &xof_elf32_i386_vec},
    {"i[3-7]86-*-openbsd*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-netware*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-linux*aout*", &i386linux_vec},
    {"i[3-7]86-*-linux-*", &xof_elf32_i386_vec},
    {"x86_64-*-dicos*", &xof_elf64_x86_64_vec},
    {"x86_64-*-elf*", &xof_elf64_x86_64_vec},
    {"x86_64-*-netbsd*", nullptr},
    {"x86_64-*-openbsd*", &xof_elf64_x86_64_vec},
    {"x86_64-*-linux-*", &xof_elf64_x86_64_vec},
    {"i[3-7]86-*-lynxos*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-gnu*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-moss*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-beoself*", nullptr},
    {"i[3-7]86-*-beos*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-interix*", &i386pei_vec},
    {"i[3-7]86-*-rdos*", &xof_elf32_i386_vec},
    {"i[3-7]86-*-chaos", &xof_elf32_i386_vec},
    {nullptr, nullptr},
};

static const xof_target *find_target(const char *name) {
  for (const xof_target *const *target = xof_target_vector; *target != nullptr; ++target)
    if (strcmp(name, (*target)->name) == 0)
      return *target;

  for (const xof_targmatch *match = xof_target_match; match->triplet != nullptr; ++match) {
    // fnmatch returns 0 on a match. With no flags a * also spans hyphens, so i686-pc-linux-gnu
    // fits i[3-7]86-*-linux-* and yields xof_elf32_i386_vec.
    if (ostra::fnmatch(match->triplet, name, 0) != 0)
      continue;
    // Slides down to the vector that a run of null rows shares: i586-pc-sysv4.2 matches the first
    // row and ends at the sysv5 row. Testing match[1] keeps the walk off the terminator.
    while (match->vector == nullptr && match[1].triplet != nullptr)
      ++match;
    if (match->vector != nullptr)
      return match->vector;
    // The first matching row is final; if its run holds no vector, the lookup fails without trying
    // later patterns.
    break;
  }

  xof_set_error(xof_error_invalid_target);
  return nullptr;
}

const xof_target *xof_find_target(const char *target_name, xof *abfd) {
  // An explicit name wins over the environment; with neither, the default vector is used.
  const char *name = target_name != nullptr ? target_name : getenv("MOXTARGET");

  if (name == nullptr || strcmp(name, "default") == 0) {
    const xof_target *target =
        xof_default_vector[0] != nullptr ? xof_default_vector[0] : xof_target_vector[0];
    if (abfd != nullptr) {
      abfd->xvec = target;
      abfd->target_defaulted = true;
    }
    return target;
  }

  // Cleared before the lookup, so an unknown name leaves the flag false and xvec as it was.
  if (abfd != nullptr)
    abfd->target_defaulted = false;
  const xof_target *target = find_target(name);
  if (target != nullptr && abfd != nullptr)
    abfd->xvec = target;
  return target;
}

xof_boolean xof_set_default_target(const char *name) {
  // The name goes straight to strcmp and must not be null. Naming the current default again
  // succeeds without a search.
  if (xof_default_vector[0] != nullptr && strcmp(name, xof_default_vector[0]->name) == 0)
    return true;
  // Uses find_target directly, so triplets work, but "default" has no special meaning here and
  // MOXTARGET is not consulted.
  const xof_target *target = find_target(name);
  if (target == nullptr)
    return false;
  xof_default_vector[0] = target;
  return true;
}

const char **xof_target_list() {
  size_t count = 0;
  for (const xof_target *const *target = xof_target_vector; *target != nullptr; ++target)
    ++count;

  // The count is an upper bound, as the second pass may skip entries; the extra slot holds the
  // null.
  auto names = static_cast<const char **>(xof_malloc((count + 1) * sizeof(const char *)));
  if (names == nullptr)
    return nullptr;

  const char **name = names;
  const xof_target *first = xof_target_vector[0];
  // Comparing slot addresses keeps the head entry, while any later repeat of the same vector is
  // dropped.
  for (const xof_target *const *target = xof_target_vector; *target != nullptr; ++target)
    if (target == xof_target_vector || *target != first)
      *name++ = (*target)->name;
  *name = nullptr;
  return names;
}

const xof_target *xof_search_for_target(int (*search_func)(const xof_target *, void *),
                                        void *data) {
  // A nonzero answer from the callback ends the walk; finding nothing returns null without setting
  // an error.
  for (const xof_target *const *target = xof_target_vector; *target != nullptr; ++target)
    if (search_func(*target, data))
      return *target;
  return nullptr;
}

// An architecture name that ends with `text`, where `text` starts the name or follows a ':'.
static const char *find_arch_match(const std::string &text, const char *const *arches) {
  for (; *arches != nullptr; ++arches) {
    size_t length = strlen(*arches);
    // A longer text would put tail before the start of the name.
    if (text.size() > length)
      continue;
    const char *tail = *arches + length - text.size();
    if (text != tail)
      continue;
    // For "i386:x86-64" and the text "x86-64", tail is at index 5, just after the colon, so it
    // matches; "386" against "i386" is refused because an 'i' precedes it. The first test also
    // keeps tail[-1] inside the string.
    if (tail == *arches || tail[-1] == ':')
      return *arches;
  }
  return nullptr;
}

const xof_target *xof_get_target_info(const char *target_name, xof *abfd, xof_boolean *is_bigendian,
                                      int *underscoring, const char **def_target_arch) {
  // Outputs get their fallback values first, so a failed lookup still leaves them defined.
  if (is_bigendian != nullptr)
    *is_bigendian = false;
  if (underscoring != nullptr)
    *underscoring = -1;
  if (def_target_arch != nullptr)
    *def_target_arch = nullptr;

  const xof_target *target = xof_find_target(target_name, abfd);
  if (target == nullptr)
    return nullptr;

  if (is_bigendian != nullptr)
    *is_bigendian = target->byteorder == XOF_ENDIAN_BIG;
  // The cast keeps the result within 0 to 255, so no leading character can be confused with the -1
  // of a failed lookup.
  if (underscoring != nullptr)
    *underscoring = static_cast<unsigned char>(target->symbol_leading_char);

  if (def_target_arch != nullptr) {
    const char **arches = xof_arch_list();
    if (arches != nullptr) {
      // Only the part after the first hyphen is compared; a name without one, such as "tekhex", is
      // used whole.
      const char *hyphen = strchr(target->name, '-');
      std::string text = hyphen != nullptr ? hyphen + 1 : target->name;
      const char *found = find_arch_match(text, arches);
      // Drop trailing "-word" parts until a match: "pe-arm-wince-little" finds "arm".
      for (size_t cut; found == nullptr && (cut = text.rfind('-')) != std::string::npos;) {
        text.erase(cut);
        found = find_arch_match(text, arches);
      }
      *def_target_arch = found;
      // Only the array is released; the string handed to the caller must outlive it.
      free(arches);
    }
  }
  return target;
}
