#ifndef KN_KNMAIN_H
#define KN_KNMAIN_H

// Runs the linker on its command line and returns (or exits with) its status.
int kn_main(int argc, char **argv);

#endif
