#include "kn/knver.h"

#include <cstdio>

#include "kn/placeholders.h"

namespace {
const char kn_version_string[] = "(MOX Marrowkit) 1.0.20261231";
const char kn_notice_holder[] = "Copyright 2026 the MOX Marrowkit authors\n";
const char kn_notice_terms[] =
    "This program is free software; you may redistribute it under the terms of\n"
    "the MOX Marrowkit licence.  This program has absolutely no warranty, to the\n"
    "extent permitted by law.\n";
} // namespace

void knversion(int noisy) {
  printf("MOX kn %s\n", kn_version_string);
  if (noisy & 2) {
    fputs(kn_notice_holder, stdout);
    fputs(kn_notice_terms, stdout);
  }
  if (noisy & 1) {
    puts("  Supported emulations:");
    for (const char *const *name = kn_emulation_names; *name != nullptr; name++)
      printf("   %s\n", *name);
  }
}
