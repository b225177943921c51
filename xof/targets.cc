// Target lookup. The list of vectors is empty until the format vectors are
// built; lookup by name, by MOXTARGET and through the default already works.
#include <cstdlib>
#include <cstring>

#include "xof/libxof.h"

static const xof_target *const _xof_target_vector[] = {nullptr};
const xof_target *const *xof_target_vector = _xof_target_vector;

// The default vector followed by a null.
const xof_target *xof_default_vector[] = {nullptr, nullptr};

static const xof_target *find_target(const char *name) {
  for (const xof_target *const *target = xof_target_vector; *target != nullptr; target++)
    if (strcmp(name, (*target)->name) == 0)
      return *target;
  xof_set_error(xof_error_invalid_target);
  return nullptr;
}

const xof_target *xof_find_target(const char *target_name, xof *abfd) {
  const char *targname = target_name != nullptr ? target_name : getenv("MOXTARGET");
  if (targname == nullptr || strcmp(targname, "default") == 0) {
    const xof_target *target =
        xof_default_vector[0] != nullptr ? xof_default_vector[0] : xof_target_vector[0];
    if (target == nullptr) {
      xof_set_error(xof_error_invalid_target);
      return nullptr;
    }
    if (abfd != nullptr) {
      abfd->xvec = target;
      abfd->target_defaulted = true;
    }
    return target;
  }
  if (abfd != nullptr)
    abfd->target_defaulted = false;
  const xof_target *target = find_target(targname);
  if (target == nullptr)
    return nullptr;
  if (abfd != nullptr)
    abfd->xvec = target;
  return target;
}
