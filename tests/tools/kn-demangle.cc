// kn-demangle: prints each name given on the command line, or each line of the standard input,
// as the library demangles it for messages (parameter lists and qualifiers), or unchanged when
// it is not demangled. A test tool for comparing with other demanglers, not part of kn.
//
//   kn-demangle [-s STYLE] [NAME...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demangle.h"

namespace {

void print_one(const char *name) {
  char *text = ostra::cplus_demangle(name, DEMOPT_ARG_LISTS | DEMOPT_QUALIFIERS);
  puts(text != nullptr ? text : name);
  free(text);
}

} // namespace

int main(int argc, char **argv) {
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-s") == 0) {
    demangling_styles style = ostra::cplus_demangle_name_to_style(argv[2]);
    if (style == unknown_demangling) {
      fprintf(stderr, "kn-demangle: unknown demangling style `%s'\n", argv[2]);
      return 1;
    }
    ostra::cplus_demangle_set_style(style);
    first = 3;
  }
  if (first < argc) {
    for (int i = first; i < argc; i++)
      print_one(argv[i]);
    return 0;
  }
  std::string line;
  for (int c; (c = getchar()) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    print_one(line.c_str());
    line.clear();
  }
  if (!line.empty())
    print_one(line.c_str());
  return 0;
}
