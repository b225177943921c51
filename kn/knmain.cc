#include "kn/knmain.h"

#include <cstdio>

// Start-up is being built; until then the linker only knows it has nothing to link.
int kn_main(int argc, char **argv) {
  (void)argv;
  if (argc < 2) {
    std::fputs("kn: no input files\n", stderr);
    return 1;
  }
  std::fputs("kn: start-up is not built yet\n", stderr);
  return 1;
}
