/*
 * Passes the command line straight to kn_main; returning from it gives exit status 0.
 */
#include "kn/knmain.h"

int main(int argc, char **argv) { kn_main(argc, argv); }
