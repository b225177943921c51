// The demo program: plain C that prints through the C library.
#include <stdio.h>

int main(int argc, char **argv) {
  printf("Hello from %s, linked by kn against the C library (%d argument%s).\n", argv[0],
         argc - 1, argc == 2 ? "" : "s");
  return 0;
}
