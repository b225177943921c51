#include "kn/knmain.h"

int main(int argc, char **argv) { return kn_main(argc, argv); }
