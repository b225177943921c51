// Demangling front: the style table, the current style, the choice of a demangler for each
// request, and the decoder for Ada names.
#include "demangle.h"

#include "libostra/cplus-dem-old.h"
#include "libostra/safe-ctype.h"
#include "libostra/xmalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The null name in the last row ends both table scans below, so new styles must go above it.
const demangler_engine libostra_demanglers[] = {
    {"none", no_demangling, "Demangling disabled"},
    {"auto", auto_demangling, "Automatic selection based on executable"},
    {"mox", mox_demangling, "MOX (m++) style demangling"},
    {"lucid", lucid_demangling, "Lucid (lcc) style demangling"},
    {"arm", arm_demangling, "ARM style demangling"},
    {"hp", hp_demangling, "HP (aCC) style demangling"},
    {"edg", edg_demangling, "EDG style demangling"},
    {"mox-v3", mox_v3_demangling, "MOX (m++) V3 ABI-style demangling"},
    {"java", java_demangling, "Java style demangling"},
    {"moxada", moxada_demangling, "MOXADA style demangling"},
    {nullptr, unknown_demangling, nullptr},
};

demangling_styles current_demangling_style = auto_demangling;

namespace ostra {

// Only a style listed in the table replaces the current one; for anything else the old style stays
// in force and unknown_demangling comes back.
demangling_styles cplus_demangle_set_style(demangling_styles style) {
  for (const demangler_engine *d = libostra_demanglers; d->demangling_style_name != nullptr; d++) {
    if (d->demangling_style == style) {
      current_demangling_style = style;
      return style;
    }
  }
  return unknown_demangling;
}

// The match is exact and case-sensitive. The current style stays untouched until the result is
// passed to cplus_demangle_set_style.
demangling_styles cplus_demangle_name_to_style(const char *name) {
  for (const demangler_engine *d = libostra_demanglers; d->demangling_style_name != nullptr; d++)
    if (strcmp(name, d->demangling_style_name) == 0)
      return d->demangling_style;
  return unknown_demangling;
}

void set_cplus_marker_for_demangling(int ch) { cplus_markers[0] = static_cast<char>(ch); }

char *cplus_demangle(const char *mangled, int options) {
  if (mangled == nullptr)
    return nullptr;
  // This test comes before options are read, so a disabled current style yields a plain copy even
  // when options name a style.
  if (current_demangling_style == no_demangling)
    return xstrdup(mangled);

  // Style bits in options win for this call; the current style fills in only when none are set.
  if ((options & DEMOPT_STYLE_MASK) == 0)
    options |= static_cast<int>(current_demangling_style) & DEMOPT_STYLE_MASK;

  // Under auto, a null from the V3 decoder lets the later ones try. When V3 was asked for by name,
  // its null is the final answer.
  if (options & (auto_demangling | mox_v3_demangling)) {
    char *ret = cplus_demangle_v3(mangled, options);
    if (ret != nullptr || (options & mox_v3_demangling))
      return ret;
  }
  if (options & DEMOPT_JAVA) {
    char *ret = java_demangle_v3(mangled);
    if (ret != nullptr)
      return ret;
  }
  // Ada requests end here: ada_demangle wraps a name it can't decode instead of returning null.
  if (options & moxada_demangling)
    return ada_demangle(mangled, options);

  work_stuff work{};
  work.options = options;
  char *ret = internal_cplus_demangle(&work, mangled);
  squangle_mop_up(&work);
  return ret;
}

// ---------------------------------------------------------------------------------------------
// Ada names.

namespace {

// Entries are compared as prefixes in table order, so none may be a prefix of a later one.
const char *const ada_operators[][2] = {
    {"Oabs", "abs"},  {"Oand", "and"},    {"Omod", "mod"},  {"Onot", "not"},  {"Oor", "or"},
    {"Orem", "rem"},  {"Oxor", "xor"},    {"Oeq", "="},     {"One", "/="},    {"Olt", "<"},
    {"Ole", "<="},    {"Ogt", ">"},       {"Oge", ">="},    {"Oadd", "+"},    {"Osubtract", "-"},
    {"Oconcat", "&"}, {"Omultiply", "*"}, {"Odivide", "/"}, {"Oexpon", "**"}, {nullptr, nullptr},
};

// Decodes `name` into `d` (room for strlen(name) + 3 bytes); false when it is no GNAT
// encoding.
bool ada_decode(const char *name, char *d) {
  const char *p = name;
  // A leading operator is refused too, so operators only follow a separator, whose shrinking pays
  // for the added quotes: __One and ."/=" both take five bytes.
  if (!ISLOWER(*p))
    return false;
  while (true) {
    // An entity: an identifier or an operator.
    if (ISLOWER(*p)) {
      // A single underscore stays in the identifier and a double one ends it: pkg__do_it yields
      // pkg, then do_it.
      do
        *d++ = *p++;
      while (ISLOWER(*p) || ISDIGIT(*p) || (p[0] == '_' && (ISLOWER(p[1]) || ISDIGIT(p[1]))));
    } else if (*p == 'O') {
      int k = 0;
      for (; ada_operators[k][0] != nullptr; k++) {
        size_t len = strlen(ada_operators[k][0]);
        if (strncmp(p, ada_operators[k][0], len) == 0) {
          p += len;
          *d++ = '"';
          size_t out = strlen(ada_operators[k][1]);
          memcpy(d, ada_operators[k][1], out);
          d += out;
          *d++ = '"';
          break;
        }
      }
      if (ada_operators[k][0] == nullptr)
        return false;
    } else {
      return false;
    }

    // A separator.
    if (p[0] == '_') {
      if (p[1] == '_') {
        p += 2;
        // The number is dropped, with any parts joined by single underscores: foo__2_1 becomes
        // foo.
        if (ISDIGIT(*p)) {
          // An overload number.
          while (ISDIGIT(*p) || (*p == '_' && ISDIGIT(p[1])))
            p++;
        } else if (strcmp(p, "_elabb") == 0) {
          // The largest growth: pkg___elabb has 11 characters and pkg'Elab_Body 13, which with the
          // terminator uses all three spare bytes.
          strcpy(d, "'Elab_Body");
          return true;
        } else if (strcmp(p, "_elabs") == 0) {
          strcpy(d, "'Elab_Spec");
          return true;
        } else {
          *d++ = '.';
          continue;
        }
      } else if (p[1] == 'B' || p[1] == 'E') {
        // The tail must be digits and a final s, and is dropped whole: foo_B12s becomes foo.
        p += 2;
        while (ISDIGIT(*p))
          p++;
        if (strcmp(p, "s") != 0)
          return false;
        *d = '\0';
        return true;
      } else {
        return false;
      }
    }

    // Suffixes.
    if (p[0] == 'T' && p[1] == 'K') {
      // A final TKB is dropped, while TK__ acts as a separator: aTK__b becomes a.b.
      if (p[2] == 'B' && p[3] == '\0')
        break;
      if (p[2] == '_' && p[3] == '_') {
        p += 4;
        *d++ = '.';
        continue;
      }
      return false;
    }
    // Must stay ahead of the N test below: a final N is dropped, but N with more text behind it is
    // refused.
    if ((p[0] == 'P' || p[0] == 'N') && p[1] == '\0')
      break;
    if (p[0] == 'E' && p[1] == '\0')
      return false;
    if (p[0] == 'N' || p[0] == 'S')
      return false;
    // Xn, Xb or a final X is skipped, then a dot with digits, and nothing may remain: fooXn.3
    // becomes foo.
    if (p[0] == 'X') {
      if (p[1] == 'n' || p[1] == 'b')
        p += 2;
      else if (p[1] == '\0')
        p++;
    }
    if (p[0] == '.' && ISDIGIT(p[1])) {
      p++;
      while (ISDIGIT(*p))
        p++;
    }
    if (*p != '\0')
      return false;
    break;
  }
  *d = '\0';
  return true;
}

} // namespace

char *ada_demangle(const char *mangled, int) {
  if (strncmp(mangled, "_ada_", 5) == 0)
    mangled += 5;
  // The three extra bytes also fit the fallback's two brackets and terminator: Foo becomes <Foo>.
  size_t size = strlen(mangled) + 3;
  char *demangled = static_cast<char *>(xmalloc(size));
  if (!ada_decode(mangled, demangled)) {
    // A name that already opens with '<' is copied unwrapped; size - 2 is its length plus the
    // terminator.
    if (mangled[0] == '<')
      memcpy(demangled, mangled, size - 2);
    else
      snprintf(demangled, size, "<%s>", mangled);
  }
  return demangled;
}

} // namespace ostra
