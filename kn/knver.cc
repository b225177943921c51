// The version banner.
#include "kn/knver.h"

#include <cstdio>

#include "kn/knemul.h"

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const is otherwise local to its file.
const char kn_version_string[] = "(MOX Marrowkit) 1.0.20261231";
const char kn_bug_report_address[] = "<kn-bugs@marrowkit.mox>";

namespace {

const char kn_notice_holder[] = "Copyright 2026 the MOX Marrowkit authors\n";
const char kn_notice_terms[] =
    "This program is free software; you may redistribute it under the terms of\n"
    "the MOX Marrowkit licence.  This program has absolutely no warranty, to the\n"
    "extent permitted by law.\n";

} // namespace

void knversion(int noisy) {
  std::printf("MOX kn %s\n", kn_version_string);
  // The bits combine: 0 prints the version line alone, 3 adds the notice and then the list.
  if (noisy & 2) {
    std::fputs(kn_notice_holder, stdout);
    std::fputs(kn_notice_terms, stdout);
  }
  if (noisy & 1) {
    std::printf("  Supported emulations:\n");
    // A null pointer ends the table, so no count is needed.
    for (const kn_emulation_xfer_struct *const *ptr = kn_emulations; *ptr != nullptr; ptr++)
      std::printf("   %s\n", (*ptr)->emulation_name);
  }
}
