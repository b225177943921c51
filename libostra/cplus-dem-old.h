// Internals of the old-style C++ demangler, shared by its name-structure half
// (cplus-dem-old.cc), its types-and-templates half (cplus-dem-type.cc) and the dispatcher.
#ifndef LIBOSTRA_CPLUS_DEM_OLD_H
#define LIBOSTRA_CPLUS_DEM_OLD_H

#include "demangle.h"

#include <cstddef>

namespace ostra {

// Growable text: b is the allocation, p the end of the text, e the end of the allocation.
struct string {
  char *b;
  char *p;
  char *e;
};

void string_init(string *s);
void string_delete(string *s);
void string_clear(string *s);
bool string_empty(const string *s);
int string_length(const string *s);
void string_append(string *s, const char *text);
void string_appendn(string *s, const char *text, int n);
void string_appends(string *s, const string *text);
void string_prepend(string *s, const char *text);
void string_prependn(string *s, const char *text, int n);
void string_prepends(string *s, const string *text);
// Appends a blank when the text is not empty.
void string_append_blank(string *s);

// The state of one request.
struct work_stuff {
  int options;
  char **typevec; // remembered argument types (mangled text)
  int ntypes;
  int typevec_size;
  char **ktypevec; // remembered qualified-name prefixes (printed)
  int numk;
  int ksize;
  char **btypevec; // remembered class and template names (printed); slots reserved early
  int numb;
  int bsize;
  int constructor;
  int destructor;
  int static_type;
  int temp_start;
  int type_quals;
  int dllimported;
  char **tmpl_argvec; // printed arguments of the current function template
  int ntmpl_args;
  int forgetting_types;
  string *previous_argument;
  int nrepeats;
};

// Type kinds returned by the type reader; 0 is failure.
enum type_kind_t {
  tk_none,
  tk_pointer,
  tk_reference,
  tk_integral,
  tk_bool,
  tk_char,
  tk_real,
};

struct optable_entry {
  const char *in;
  const char *out;
  int flags;
};
extern const optable_entry optable[];
extern const size_t optable_size;

extern char cplus_markers[4];
bool is_joiner(char c);

// Style groups of the options word.
inline bool style_auto(const work_stuff *w) { return w->options & auto_demangling; }
inline bool style_mox(const work_stuff *w) { return w->options & mox_demangling; }
inline bool style_lucid(const work_stuff *w) { return w->options & lucid_demangling; }
inline bool style_arm(const work_stuff *w) { return w->options & arm_demangling; }
inline bool style_hp(const work_stuff *w) { return w->options & hp_demangling; }
inline bool style_edg(const work_stuff *w) { return w->options & edg_demangling; }
inline bool mox_like(const work_stuff *w) { return style_auto(w) || style_mox(w); }
inline bool cfront_like(const work_stuff *w) {
  return style_lucid(w) || style_arm(w) || style_hp(w) || style_edg(w);
}
inline bool print_arg_types(const work_stuff *w) { return w->options & DEMOPT_ARG_LISTS; }
inline bool print_qualifiers(const work_stuff *w) { return w->options & DEMOPT_QUALIFIERS; }
inline const char *scope_string(const work_stuff *w) {
  return (w->options & DEMOPT_JAVA) ? "." : "::";
}

const char *qualifier_string(int type_quals);
int code_for_qualifier(char c);

// Bounds one request (including the nested requests it makes): its nesting depth, the number
// of reading steps, the length of any text it builds and the bytes it copies building texts. A
// request over a limit fails, so a corrupt name can exhaust neither the stack nor memory nor time
// (repeats of back references can otherwise grow the work exponentially).
constexpr int max_nesting = 128;
constexpr long max_steps = 1L << 16;
constexpr long max_text = 1L << 20;
constexpr long max_text_work = 1L << 26;
// Every reading step that can nest or repeat opens a guard; the outermost one starts the
// request's budget afresh.
struct nesting_guard {
  nesting_guard();
  ~nesting_guard();
  nesting_guard(const nesting_guard &) = delete;
  nesting_guard &operator=(const nesting_guard &) = delete;
  // True when the request is over one of its limits.
  bool exhausted() const;
};
// True when the current request went over one of its limits.
bool demangle_budget_exhausted();

// Counts (see the mangling's three count forms); -1 or false when there is none.
int consume_count(const char **mangled);
int consume_count_with_underscores(const char **mangled);
bool get_count(const char **mangled, int *count);

// Remembered texts.
void remember_type(work_stuff *work, const char *start, int len);
void remember_Ktype(work_stuff *work, const char *start, int len);
int register_Btype(work_stuff *work);
void remember_Btype(work_stuff *work, const char *start, int len, int index);
void forget_types(work_stuff *work);
// Releases the K and B tables (after a request).
void squangle_mop_up(work_stuff *work);
// Releases everything the record owns.
void delete_work_stuff(work_stuff *work);
// Makes `to` a deep copy of `from` (releasing what `to` held).
void work_stuff_copy_to_from(work_stuff *to, const work_stuff *from);

// Name structure.
char *internal_cplus_demangle(work_stuff *work, const char *mangled);
bool demangle_qualified(work_stuff *work, const char **mangled, string *result, bool isfuncname,
                        bool append);

// Types, arguments and templates.
int do_type(work_stuff *work, const char **mangled, string *result);
bool demangle_args(work_stuff *work, const char **mangled, string *declp);
bool demangle_template(work_stuff *work, const char **mangled, string *tname, string *trawname,
                       bool is_type, bool remember);
bool demangle_class_name(work_stuff *work, const char **mangled, string *declp);
// The `n` characters at *mangled as a class name, with the template forms of the cfront
// schemes (for HP, arguments after an "X" that follows the name).
void demangle_arm_hp_template(work_stuff *work, const char **mangled, int n, string *declp);
// Demangles `n` characters at *mangled as a whole name by a nested request (the raw text
// when that fails) and appends the result.
void recursively_demangle(work_stuff *work, const char **mangled, string *result, int n);

} // namespace ostra

#endif
