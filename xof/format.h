// Format recognition: which target vector describes an object opened for
// reading, and setting the format of an object opened for writing.
#pragma once

#include "xof/xof.h"

xof_boolean xof_check_format(xof *abfd, xof_format format);
// On an ambiguous match `*matching` receives a heap vector of the candidate names
// ending in null (the caller frees the vector only); otherwise it is set to null.
xof_boolean xof_check_format_matches(xof *abfd, xof_format format, const char ***matching);
xof_boolean xof_set_format(xof *abfd, xof_format format);
const char *xof_format_string(xof_format format);
