// Fuzzes cplus_demangle in every style: the first byte picks the style and the options word,
// the rest is the name.
#include "demangle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int kStyles = 10; // the rows of libostra_demanglers
constexpr int kOptionSets[] = {
    DEMOPT_ARG_LISTS | DEMOPT_QUALIFIERS,
    0,
    DEMOPT_JAVA,
    DEMOPT_ARG_LISTS | DEMOPT_QUALIFIERS | DEMOPT_VERBOSE_SUBST | DEMOPT_ACCEPT_TYPES,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const demangler_engine &engine = libostra_demanglers[data[0] % kStyles];
  int options = kOptionSets[(data[0] / kStyles) % std::size(kOptionSets)];
  std::string name(reinterpret_cast<const char *>(data + 1), size - 1);

  demangling_styles saved = current_demangling_style;
  ostra::cplus_demangle_set_style(engine.demangling_style);
  free(ostra::cplus_demangle(name.c_str(), options));
  ostra::cplus_demangle_set_style(saved);
  return 0;
}
