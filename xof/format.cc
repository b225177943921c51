// Format recognition: the named target first, then every listed vector in
// order; the default vector wins at once, full matches beat partial ones
// (archives without a symbol index), and several matches are ambiguous.
#include "xof/format.h"

#include <cstdio>
#include <cstdlib>

#include "xof/targets.h"

namespace {

// Room for the list's vectors and its terminator; full matches are collected
// from the start, partial matches from this many slots on.
size_t candidate_entries() {
  size_t count = 1;
  for (const xof_target *const *target = xof_target_vector; *target != nullptr; ++target)
    ++count;
  return count;
}

// The candidates' names in a new heap vector ending in null, or null when out of memory.
const char **candidate_names(const xof_target *const *candidates, int count) {
  auto names = static_cast<const char **>(xof_malloc((count + 1) * sizeof(const char *)));
  if (names == nullptr)
    return nullptr;
  for (int i = 0; i < count; ++i)
    names[i] = candidates[i]->name;
  names[count] = nullptr;
  return names;
}

// An archive that matched but is not taken (several vectors took it, or a later step
// failed) has members open in its cache: close them before the data is dropped.
void drop_archive_match(xof *abfd, const xof_target *matched, void *save_tdata) {
  if (abfd->format != xof_archive || matched == nullptr || abfd->tdata == save_tdata)
    return;
  abfd->xvec = matched;
  matched->_close_and_cleanup(abfd);
  abfd->tdata = save_tdata;
}

} // namespace

xof_boolean xof_check_format(xof *abfd, xof_format format) {
  return xof_check_format_matches(abfd, format, nullptr);
}

xof_boolean xof_check_format_matches(xof *abfd, xof_format format, const char ***matching) {
  if (matching != nullptr)
    *matching = nullptr;

  if (!xof_read_p(abfd) || static_cast<unsigned>(abfd->format) >= xof_type_end ||
      static_cast<unsigned>(format) >= xof_type_end) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  if (abfd->format != xof_unknown)
    return abfd->format == format;

  const xof_target *const save_targ = abfd->xvec;
  void *const save_tdata = abfd->tdata;
  const size_t entries = candidate_entries();
  const xof_target **matching_vector = nullptr;
  if (matching != nullptr || *xof_associated_vector != nullptr) {
    matching_vector =
        static_cast<const xof_target **>(xof_malloc(2 * entries * sizeof(*matching_vector)));
    if (matching_vector == nullptr)
      return false;
  }

  abfd->format = format;
  const xof_target *right_targ = nullptr;
  const xof_target *ar_right_targ = nullptr;
  // The error of ar_right_targ's reader when it returned no vector: it then kept no data
  // of the archive, and cannot be the choice.
  xof_error_type ar_right_error = xof_error_no_error;
  int match_count = 0;
  size_t ar_match_index = entries;

  if (!abfd->target_defaulted) {
    if (xof_seek(abfd, 0, SEEK_SET) != 0)
      goto fail;
    xof_set_error(xof_error_wrong_format);
    right_targ = abfd->xvec->_xof_check_format[format](abfd);
    if (right_targ != nullptr)
      goto found;
    if (format == xof_archive && save_targ == &binary_vec) {
      xof_set_error(xof_error_file_not_recognized);
      goto fail;
    }
  }

  for (const xof_target *const *target = xof_target_vector; *target != nullptr; ++target) {
    if (*target == &binary_vec || (!abfd->target_defaulted && *target == save_targ))
      continue;

    abfd->xvec = *target;
    if (xof_seek(abfd, 0, SEEK_SET) != 0)
      goto fail;
    xof_set_error(xof_error_wrong_format);
    const xof_target *temp = (*target)->_xof_check_format[format](abfd);

    if (temp != nullptr && (format != xof_archive || abfd->has_armap)) {
      if (temp == xof_default_vector[0]) {
        right_targ = temp;
        goto found;
      }
      if (matching_vector != nullptr)
        matching_vector[match_count] = temp;
      match_count++;
      right_targ = temp;
      continue;
    }

    xof_error_type error = temp != nullptr ? xof_error_no_error : xof_get_error();
    if (temp != nullptr || error == xof_error_wrong_object_format ||
        error == xof_error_file_ambiguously_recognized) {
      if (ar_right_targ == nullptr || ar_right_targ != xof_default_vector[0]) {
        ar_right_targ = *target;
        ar_right_error = error;
      }
      if (matching_vector != nullptr)
        matching_vector[ar_match_index] = *target;
      ar_match_index++;
    } else if (error != xof_error_wrong_format) {
      goto fail;
    }
  }

  if (match_count == 0) {
    bool single = ar_match_index - entries == 1;
    if (ar_right_targ != nullptr && (single || ar_right_targ == xof_default_vector[0]) &&
        ar_right_error != xof_error_no_error) {
      // Its reader failed on the archive's members and dropped the archive's data: taking
      // it would leave an archive nothing can be read from.
      xof_set_error(ar_right_error);
      goto fail;
    }
    if (ar_right_targ != nullptr && ar_right_targ == xof_default_vector[0]) {
      right_targ = ar_right_targ;
      goto found;
    }
    match_count = static_cast<int>(ar_match_index - entries);
    if (matching_vector != nullptr && match_count > 1)
      for (int i = 0; i < match_count; ++i)
        matching_vector[i] = matching_vector[entries + i];
    if (match_count == 1)
      right_targ = ar_right_targ;
  }

  if (match_count == 1)
    goto found;
  if (match_count == 0) {
    xof_set_error(xof_error_file_not_recognized);
    goto fail;
  }

  for (const xof_target *const *assoc = xof_associated_vector; *assoc != nullptr; ++assoc)
    for (int i = match_count - 1; i >= 0; --i)
      if (matching_vector[i] == *assoc) {
        right_targ = *assoc;
        goto found;
      }

  drop_archive_match(abfd, right_targ, save_tdata);
  abfd->xvec = save_targ;
  abfd->format = xof_unknown;
  if (matching != nullptr) {
    *matching = candidate_names(matching_vector, match_count);
    if (*matching == nullptr) {
      free(matching_vector);
      return false;
    }
  }
  xof_set_error(xof_error_file_ambiguously_recognized);
  free(matching_vector);
  return false;

found:
  abfd->xvec = right_targ;
  // An object read and written at once takes no new sections once recognised.
  if (abfd->direction == both_direction)
    abfd->output_has_begun = true;
  free(matching_vector);
  return true;

fail:
  drop_archive_match(abfd, right_targ != nullptr ? right_targ : ar_right_targ, save_tdata);
  abfd->xvec = save_targ;
  abfd->format = xof_unknown;
  free(matching_vector);
  return false;
}

xof_boolean xof_set_format(xof *abfd, xof_format format) {
  if (xof_read_p(abfd) || static_cast<unsigned>(abfd->format) >= xof_type_end ||
      static_cast<unsigned>(format) >= xof_type_end) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  if (abfd->format != xof_unknown)
    return abfd->format == format;

  abfd->format = format;
  if (!abfd->xvec->_xof_set_format[format](abfd)) {
    abfd->format = xof_unknown;
    return false;
  }
  return true;
}

const char *xof_format_string(xof_format format) {
  switch (format) {
  case xof_unknown:
    return "unknown";
  case xof_object:
    return "object";
  case xof_archive:
    return "archive";
  case xof_core:
    return "core";
  default:
    return "invalid";
  }
}
