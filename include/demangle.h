// Symbol demangling: the options word, the style table and the entry points of the
// demanglers (old-style C++, C++ ABI, Java, Ada).
#ifndef DEMANGLE_H
#define DEMANGLE_H

#include <cstddef>

// Bits of the options word passed to every demangling operation.
constexpr int DEMOPT_ARG_LISTS = 0x1;         // print function parameter lists
constexpr int DEMOPT_QUALIFIERS = 0x2;        // print const/volatile/__restrict; ANSI operators
constexpr int DEMOPT_JAVA = 0x4;              // Java output; also the Java style bit
constexpr int DEMOPT_VERBOSE_SUBST = 0x8;     // ABI: standard substitutions in full
constexpr int DEMOPT_ACCEPT_TYPES = 0x10;     // ABI: accept a bare type encoding
constexpr int DEMOPT_RETURN_TYPE_LAST = 0x20; // ABI: return type after the parameter list
constexpr int DEMOPT_STYLE_MASK = 0xff04;     // the style field

// Each real style is one bit of the options word's style field.
enum demangling_styles {
  no_demangling = -1,
  unknown_demangling = 0,
  java_demangling = DEMOPT_JAVA,
  auto_demangling = 0x100,
  mox_demangling = 0x200,
  lucid_demangling = 0x400,
  arm_demangling = 0x800,
  hp_demangling = 0x1000,
  edg_demangling = 0x2000,
  mox_v3_demangling = 0x4000,
  moxada_demangling = 0x8000,
};

struct demangler_engine {
  const char *demangling_style_name;
  demangling_styles demangling_style;
  const char *demangling_style_doc;
};

// Ten styles and a terminating row with a null name.
extern const demangler_engine libostra_demanglers[];

// The style used when a request names none.
extern demangling_styles current_demangling_style;

// Receives the demangled text in pieces.
typedef void (*demangle_callbackref)(const char *text, size_t length, void *opaque);

// Entry points live in namespace ostra so that ours, not a host library's, are the ones that
// run.
namespace ostra {

// Newly allocated text (free with the host free) or null when `mangled` is not demangled.
char *cplus_demangle(const char *mangled, int options);

// Makes `style` current when it is one of the table's styles and returns it; otherwise
// returns unknown_demangling and keeps the current style.
demangling_styles cplus_demangle_set_style(demangling_styles style);

// The style of the table row named exactly `name`, or unknown_demangling.
demangling_styles cplus_demangle_name_to_style(const char *name);

// Decodes an Ada name; never null (what cannot be decoded comes back in angle brackets).
char *ada_demangle(const char *mangled, int option);

// Replaces the first of the old-style demangler's joiner characters.
void set_cplus_marker_for_demangling(int ch);

// Old-style operator names: readable form of a mangled operator name (1, or 0 and an empty
// `result`), and the code for a readable operator text (null when none).
int cplus_demangle_opname(const char *opname, char *result, int options);
const char *cplus_mangle_opname(const char *opname, int options);

// The C++ ABI demangler.
char *cplus_demangle_v3(const char *mangled, int options);
char *java_demangle_v3(const char *mangled);
int cplus_demangle_v3_callback(const char *mangled, int options, demangle_callbackref callback,
                               void *opaque);
int java_demangle_v3_callback(const char *mangled, demangle_callbackref callback, void *opaque);

} // namespace ostra

#endif // DEMANGLE_H
