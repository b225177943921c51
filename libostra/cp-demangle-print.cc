// The C++ ABI demangler's printer: turns a component tree into C++ (or Java) text, placing
// each declarator part around the name, resolving template parameters and expanding packs.
// Output leaves through a fixed buffer handed to a callback, so printing allocates nothing.
#include "libostra/cp-demangle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostra {

namespace {

// One byte is kept for the terminator d_print_flush adds, so a flush carries at most 255
// characters. The flush bound below works out at 4194304 / 255 = 16448.
constexpr size_t D_PRINT_BUFFER_LENGTH = 256;
// Deeper nesting than this fails the print rather than risking the stack.
constexpr int D_MAX_PRINT_DEPTH = 1024;
// Substitutions let a short name stand for a tree whose text doubles with every few input
// characters; past these bounds on output and on work the print fails instead.
constexpr unsigned long D_MAX_PRINT_FLUSHES = (4ul << 20) / (D_PRINT_BUFFER_LENGTH - 1);
// About 4.2 million visits, shared by d_print_comp and d_find_pack, so a search that prints
// nothing is bounded as well.
constexpr unsigned long D_MAX_PRINT_STEPS = 1ul << 22;
// A typed name or an array keeps at most this many entries of its own.
constexpr unsigned D_OWN_MODS = 4;

// A stack of the templates whose arguments are in scope, innermost first. The entries are locals
// of the printing functions, so each must be popped before its function returns.
struct d_print_template {
  d_print_template *next;
  const demangle_component *template_decl;
};

// A pending declarator part, such as a pointer, a qualifier, a function type or a name, waiting
// for the type below it to be printed. The list head is the part pushed last, the one nearest to
// the type being printed. Like template entries, these live in stack frames.
struct d_print_mod {
  struct d_print_mod *next;
  const demangle_component *mod;
  // Set by whoever prints the entry, often a deeper call, so that the function that pushed it
  // knows not to print it again.
  int printed;
  // The template scope at the time of the push. The entry may be printed much deeper, where other
  // templates are in scope, so d_print_mod_list switches back to this one.
  d_print_template *templates;
};

struct d_print_info {
  int options;
  char buf[D_PRINT_BUFFER_LENGTH];
  size_t len;
  // Kept apart from buf because a flush empties the buffer, while the spacing rules still need the
  // character before it.
  char last_char;
  demangle_callbackref callback;
  void *opaque;
  d_print_template *templates;
  struct d_print_mod *modifiers;
  int demangle_failure;
  // Which element of an argument pack a template parameter stands for at the moment;
  // d_print_pack_expansion steps it.
  int pack_index;
  unsigned long flush_count; // how often the buffer went out, to take back ", " safely
  int depth;
  unsigned long steps; // components visited by printing and pack searches
};

void d_print_init(d_print_info *dpi, int options, demangle_callbackref callback, void *opaque) {
  dpi->options = options;
  dpi->len = 0;
  dpi->last_char = '\0';
  dpi->templates = nullptr;
  dpi->modifiers = nullptr;
  dpi->demangle_failure = 0;
  dpi->pack_index = 0;
  dpi->flush_count = 0;
  dpi->depth = 0;
  dpi->steps = 0;
  dpi->callback = callback;
  dpi->opaque = opaque;
}

// The flag is never cleared during a print. Every later d_print_comp returns at once, but text
// already handed to the callback cannot be recalled.
void d_print_error(d_print_info *dpi) { dpi->demangle_failure = 1; }
bool d_print_saw_error(const d_print_info *dpi) { return dpi->demangle_failure != 0; }

// The terminator is not counted in the length passed on. Every call adds to flush_count, even with
// an empty buffer; d_print_arglist relies on this count to tell whether its text is still in the
// buffer.
void d_print_flush(d_print_info *dpi) {
  dpi->buf[dpi->len] = '\0';
  dpi->callback(dpi->buf, dpi->len, dpi->opaque);
  dpi->len = 0;
  if (++dpi->flush_count > D_MAX_PRINT_FLUSHES)
    dpi->demangle_failure = 1;
}

// Flushes before storing, when 255 characters are waiting, so a slot for the terminator is left at
// all times.
void d_append_char(d_print_info *dpi, char c) {
  if (dpi->len == D_PRINT_BUFFER_LENGTH - 1)
    d_print_flush(dpi);
  dpi->buf[dpi->len++] = c;
  dpi->last_char = c;
}

void d_append_buffer(d_print_info *dpi, const char *s, size_t l) {
  for (size_t i = 0; i < l; ++i)
    d_append_char(dpi, s[i]);
}

void d_append_string(d_print_info *dpi, const char *s) { d_append_buffer(dpi, s, strlen(s)); }

void d_append_num(d_print_info *dpi, long l) {
  // A 64-bit long needs at most 20 characters with its sign, plus the terminator.
  char buf[25];
  snprintf(buf, sizeof buf, "%ld", l);
  d_append_string(dpi, buf);
}

char d_last_char(const d_print_info *dpi) { return dpi->last_char; }

bool d_java(const d_print_info *dpi) { return (dpi->options & DEMOPT_JAVA) != 0; }

bool is_plain_qualifier(const demangle_component *dc) {
  return dc->type == DEMANGLE_COMPONENT_RESTRICT || dc->type == DEMANGLE_COMPONENT_VOLATILE ||
         dc->type == DEMANGLE_COMPONENT_CONST;
}

bool is_member_qualifier(const demangle_component *dc) {
  return dc->type == DEMANGLE_COMPONENT_RESTRICT_THIS ||
         dc->type == DEMANGLE_COMPONENT_VOLATILE_THIS ||
         dc->type == DEMANGLE_COMPONENT_CONST_THIS ||
         dc->type == DEMANGLE_COMPONENT_REFERENCE_THIS ||
         dc->type == DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS;
}

void d_print_comp(d_print_info *dpi, const demangle_component *dc);
void d_print_mod_list(d_print_info *dpi, struct d_print_mod *mods, bool suffix);
void d_print_mod(d_print_info *dpi, const demangle_component *mod);
void d_print_function_type(d_print_info *dpi, const demangle_component *dc,
                           struct d_print_mod *mods);
void d_print_array_type(d_print_info *dpi, const demangle_component *dc, struct d_print_mod *mods);

// Java names escape characters as "__U", hexadecimal digits and "_".
void d_print_java_identifier(d_print_info *dpi, const char *name, int len) {
  const char *end = name + len;
  for (const char *p = name; p < end; ++p) {
    // For example "__U41_" reads as hexadecimal 41, which is 65, and prints "A".
    if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      unsigned long c = 0;
      const char *q;
      for (q = p + 3; q < end; ++q) {
        int dig;
        if (*q >= '0' && *q <= '9')
          dig = *q - '0';
        else if (*q >= 'A' && *q <= 'F')
          dig = *q - 'A' + 10;
        else if (*q >= 'a' && *q <= 'f')
          dig = *q - 'a' + 10;
        else
          break;
        // Saturate: only values below 256 are printed, and a long run must not wrap.
        if (c < 256)
          c = c * 16 + unsigned(dig);
      }
      // Without the closing "_", or with a value of 256 or more, this is no escape: the first "_"
      // prints as itself and the scan goes on with the next character.
      if (q < end && *q == '_' && c < 256) {
        d_append_char(dpi, char(c));
        p = q;
        continue;
      }
    }
    d_append_char(dpi, *p);
  }
}

// Element `i` of a template argument list, or null.
const demangle_component *d_index_template_argument(const demangle_component *args, long i) {
  const demangle_component *a;
  for (a = args; a != nullptr; a = d_right(a)) {
    if (a->type != DEMANGLE_COMPONENT_TEMPLATE_ARGLIST)
      return nullptr;
    if (i <= 0)
      break;
    --i;
  }
  // Reached with i not 0 for a negative index, and with a null for an index past the end. For the
  // list {A, B} and index 1, the first node brings i down to 0 and the second one is returned.
  if (i != 0 || a == nullptr)
    return nullptr;
  return d_left(a);
}

// Looks only at the innermost template in scope. A parameter with no template around it fails the
// print, whereas an index out of range just gives null.
const demangle_component *d_lookup_template_argument(d_print_info *dpi,
                                                     const demangle_component *dc) {
  if (dpi->templates == nullptr) {
    d_print_error(dpi);
    return nullptr;
  }
  return d_index_template_argument(d_right(dpi->templates->template_decl), dc->u.s_number.number);
}

// The argument pack a pack expansion's pattern refers to, or null.
const demangle_component *d_find_pack(d_print_info *dpi, const demangle_component *dc) {
  if (dc == nullptr || d_print_saw_error(dpi))
    return nullptr;
  // Shares the depth and step counts with printing. The depth is taken back on this path because
  // the normal decrement at the end is skipped.
  if (++dpi->depth > D_MAX_PRINT_DEPTH || ++dpi->steps > D_MAX_PRINT_STEPS) {
    --dpi->depth;
    d_print_error(dpi);
    return nullptr;
  }
  const demangle_component *a = nullptr;
  switch (dc->type) {
  case DEMANGLE_COMPONENT_TEMPLATE_PARAM:
    a = d_lookup_template_argument(dpi, dc);
    // A parameter bound to a single argument is not a pack, so the search goes on elsewhere.
    if (a != nullptr && a->type != DEMANGLE_COMPONENT_TEMPLATE_ARGLIST)
      a = nullptr;
    break;
  // A nested expansion handles its own pack, so the search does not look inside it; the other
  // kinds here are leaves.
  case DEMANGLE_COMPONENT_PACK_EXPANSION:
  case DEMANGLE_COMPONENT_NAME:
  case DEMANGLE_COMPONENT_FUNCTION_PARAM:
  case DEMANGLE_COMPONENT_SUB_STD:
  case DEMANGLE_COMPONENT_BUILTIN_TYPE:
  case DEMANGLE_COMPONENT_OPERATOR:
  case DEMANGLE_COMPONENT_CHARACTER:
  case DEMANGLE_COMPONENT_NUMBER:
  case DEMANGLE_COMPONENT_UNNAMED_TYPE:
    break;
  // The kinds from here on keep their child in a member of their own, so d_left and d_right must
  // not be used on them.
  case DEMANGLE_COMPONENT_CTOR:
    a = d_find_pack(dpi, dc->u.s_ctor.name);
    break;
  case DEMANGLE_COMPONENT_DTOR:
    a = d_find_pack(dpi, dc->u.s_dtor.name);
    break;
  case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
    a = d_find_pack(dpi, dc->u.s_extended_operator.name);
    break;
  case DEMANGLE_COMPONENT_FIXED_TYPE:
    a = d_find_pack(dpi, dc->u.s_fixed.length);
    break;
  case DEMANGLE_COMPONENT_LAMBDA:
  case DEMANGLE_COMPONENT_DEFAULT_ARG:
    a = d_find_pack(dpi, dc->u.s_unary_num.sub);
    break;
  default:
    // The first pack found, left before right, decides how often the pattern is repeated.
    a = d_find_pack(dpi, d_left(dc));
    if (a == nullptr)
      a = d_find_pack(dpi, d_right(dc));
    break;
  }
  --dpi->depth;
  return a;
}

// An empty pack is a list node without a left child, and it counts as 0.
int d_pack_length(const demangle_component *dc) {
  int count = 0;
  while (dc != nullptr && dc->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST &&
         d_left(dc) != nullptr) {
    ++count;
    dc = d_right(dc);
  }
  return count;
}

// Names and function parameters need no parentheses inside an expression.
void d_print_subexpr(d_print_info *dpi, const demangle_component *dc) {
  bool simple = dc != nullptr && (dc->type == DEMANGLE_COMPONENT_NAME ||
                                  dc->type == DEMANGLE_COMPONENT_FUNCTION_PARAM);
  if (!simple)
    d_append_char(dpi, '(');
  d_print_comp(dpi, dc);
  if (!simple)
    d_append_char(dpi, ')');
}

// In an expression an operator prints as its bare symbol; going through d_print_comp would give
// "operator+" in place of "+".
void d_print_expr_op(d_print_info *dpi, const demangle_component *dc) {
  if (dc->type == DEMANGLE_COMPONENT_OPERATOR)
    d_append_buffer(dpi, dc->u.s_operator.op->name, size_t(dc->u.s_operator.op->len));
  else
    d_print_comp(dpi, dc);
}

// Template arguments with a blank before a "<" following "<" and between two ">".
void d_print_template_args(d_print_info *dpi, const demangle_component *args) {
  if (d_last_char(dpi) == '<')
    d_append_char(dpi, ' ');
  d_append_char(dpi, '<');
  d_print_comp(dpi, args);
  // Gives "A<B<int> >". The test still works when the last ">" has already been flushed.
  if (d_last_char(dpi) == '>')
    d_append_char(dpi, ' ');
  d_append_char(dpi, '>');
}

// A templated conversion's arguments are in scope for its name only.
void d_print_cast(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *type = d_left(dc);
  if (type->type != DEMANGLE_COMPONENT_TEMPLATE) {
    d_print_comp(dpi, type);
    return;
  }
  struct d_print_mod *hold_dpm = dpi->modifiers;
  // Pending parts belong to the declaration around the conversion, and must not be printed inside
  // its type.
  dpi->modifiers = nullptr;
  d_print_template dpt;
  dpt.next = dpi->templates;
  dpi->templates = &dpt;
  dpt.template_decl = type;
  d_print_comp(dpi, d_left(type));
  // Popped before the arguments print, because they are written in the outer scope and their own
  // parameters refer to it.
  dpi->templates = dpt.next;
  d_print_template_args(dpi, d_right(type));
  dpi->modifiers = hold_dpm;
}

// Compares the operator's code from the table, not its printed name.
bool d_is_table_operator(const demangle_component *op, const char *code) {
  return op->type == DEMANGLE_COMPONENT_OPERATOR && strcmp(op->u.s_operator.op->code, code) == 0;
}

// The left child is the name, perhaps wrapped in member qualifiers, and the right child is its
// type. For "A::f(int) const" the qualifier is pushed first and the name second. The function type
// then prints "A::f" in its prefix pass, "(int)" itself, and " const" in its suffix pass.
void d_print_typed_name(d_print_info *dpi, const demangle_component *dc) {
  struct d_print_mod *hold_modifiers = dpi->modifiers;
  dpi->modifiers = nullptr;
  struct d_print_mod adpm[D_OWN_MODS];
  unsigned i = 0;
  // The name goes down to the function type, which prints it in its place; member
  // qualifiers around it print after the parameter list.
  const demangle_component *typed_name = d_left(dc);
  while (typed_name != nullptr) {
    // Room for the name and three qualifiers. Each early return must put the old list back first,
    // or dpi->modifiers would point into this dead frame.
    if (i >= D_OWN_MODS) {
      dpi->modifiers = hold_modifiers;
      d_print_error(dpi);
      return;
    }
    adpm[i].next = dpi->modifiers;
    dpi->modifiers = &adpm[i];
    adpm[i].mod = typed_name;
    adpm[i].printed = 0;
    adpm[i].templates = dpi->templates;
    ++i;
    // Anything but a member qualifier is the name itself and ends the descent.
    if (!is_member_qualifier(typed_name))
      break;
    typed_name = d_left(typed_name);
  }
  // A qualifier had nothing under it, so there is no name to print.
  if (typed_name == nullptr) {
    dpi->modifiers = hold_modifiers;
    d_print_error(dpi);
    return;
  }

  d_print_template dpt;
  // The parameter and return types may refer to the template's own arguments, so it is in scope
  // while the type prints. The name entry recorded the scope before this push, so the arguments in
  // the name still resolve one level further out.
  if (typed_name->type == DEMANGLE_COMPONENT_TEMPLATE) {
    dpt.next = dpi->templates;
    dpi->templates = &dpt;
    dpt.template_decl = typed_name;
  }

  // The qualifiers of a local entity belong to the function as a whole.
  if (typed_name->type == DEMANGLE_COMPONENT_LOCAL_NAME) {
    const demangle_component *local_name = d_right(typed_name);
    if (local_name != nullptr && local_name->type == DEMANGLE_COMPONENT_DEFAULT_ARG)
      local_name = local_name->u.s_unary_num.sub;
    while (local_name != nullptr && is_member_qualifier(local_name)) {
      if (i >= D_OWN_MODS) {
        dpi->modifiers = hold_modifiers;
        d_print_error(dpi);
        return;
      }
      // The name moves up one entry and the qualifier takes its old place. The name thus stays at
      // the head of the list and prints first, while the qualifier below it waits for the suffix
      // pass.
      adpm[i] = adpm[i - 1];
      adpm[i].next = &adpm[i - 1];
      dpi->modifiers = &adpm[i];
      adpm[i - 1].mod = local_name;
      adpm[i - 1].printed = 0;
      adpm[i - 1].templates = dpi->templates;
      ++i;
      local_name = d_left(local_name);
    }
  }

  d_print_comp(dpi, d_right(dc));

  if (typed_name->type == DEMANGLE_COMPONENT_TEMPLATE)
    dpi->templates = dpt.next;

  // Parts remain here when the type had no place for them, such as when it is not a function. They
  // follow the type after a blank, from the name down to the outermost qualifier.
  while (i > 0) {
    --i;
    if (!adpm[i].printed) {
      d_append_char(dpi, ' ');
      d_print_mod(dpi, adpm[i].mod);
    }
  }
  dpi->modifiers = hold_modifiers;
}

void d_print_template_comp(d_print_info *dpi, const demangle_component *dc) {
  // Modifiers must not reach into the template: an argument would take them.
  struct d_print_mod *hold_dpm = dpi->modifiers;
  dpi->modifiers = nullptr;
  const demangle_component *dcl = d_left(dc);
  // The Java array template prints as its argument followed by "[]", so JArray<int> becomes
  // "int[]".
  if (d_java(dpi) && dcl->type == DEMANGLE_COMPONENT_NAME && dcl->u.s_name.len == 6 &&
      strncmp(dcl->u.s_name.s, "JArray", 6) == 0) {
    d_print_comp(dpi, d_right(dc));
    d_append_string(dpi, "[]");
  } else {
    d_print_comp(dpi, dcl);
    d_print_template_args(dpi, d_right(dc));
  }
  dpi->modifiers = hold_dpm;
}

void d_print_template_param(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *a = d_lookup_template_argument(dpi, dc);
  // When the parameter is bound to a pack, the element for the current step of the expansion is
  // used. An index past its end gives null and fails the print.
  if (a != nullptr && a->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST)
    a = d_index_template_argument(a, dpi->pack_index);
  if (a == nullptr) {
    d_print_error(dpi);
    return;
  }
  // The argument may itself name a parameter of the enclosing template.
  d_print_template *hold_dpt = dpi->templates;
  // Steps out one scope while the argument prints. Left in place, an argument that is itself a
  // parameter would be looked up in its own list and could resolve to itself without end.
  dpi->templates = hold_dpt->next;
  d_print_comp(dpi, a);
  dpi->templates = hold_dpt;
}

// Prints `dc` as a modifier around `inner`.
void d_print_modifier_around(d_print_info *dpi, const demangle_component *dc,
                             const demangle_component *inner) {
  struct d_print_mod dpm;
  dpm.next = dpi->modifiers;
  dpi->modifiers = &dpm;
  dpm.mod = dc;
  dpm.printed = 0;
  dpm.templates = dpi->templates;
  // A function or array type inside prints the entry in its proper place and marks it. A plain
  // type ignores it, and it follows the text: "int" then "*" gives "int*", while a pointer to
  // function comes out as "int (*)(char)" with the entry already marked.
  d_print_comp(dpi, inner);
  if (!dpm.printed)
    d_print_mod(dpi, dc);
  dpi->modifiers = dpm.next;
}

void d_print_modifier_comp(d_print_info *dpi, const demangle_component *dc) {
  // A pointer to member and a vector type print their member or element type inside.
  if (dc->type == DEMANGLE_COMPONENT_PTRMEM_TYPE || dc->type == DEMANGLE_COMPONENT_VECTOR_TYPE)
    d_print_modifier_around(dpi, dc, d_right(dc));
  else
    d_print_modifier_around(dpi, dc, d_left(dc));
}

bool is_reference(const demangle_component *dc) {
  return dc->type == DEMANGLE_COMPONENT_REFERENCE ||
         dc->type == DEMANGLE_COMPONENT_RVALUE_REFERENCE;
}

// A reference to a template parameter that stands for a reference collapses as C++ has it:
// "&" with "&" or "&&" is "&", "&&" with "&&" is "&&". The argument prints in the scope it was
// written in, as the parameter would.
void d_print_reference(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *arg = d_left(dc);
  d_print_template *scope = dpi->templates;
  // Each round replaces a parameter by its argument and moves one scope outwards, so the loop ends
  // at the outermost template at the latest.
  while (arg != nullptr && arg->type == DEMANGLE_COMPONENT_TEMPLATE_PARAM && scope != nullptr) {
    const demangle_component *a =
        d_index_template_argument(d_right(scope->template_decl), arg->u.s_number.number);
    if (a != nullptr && a->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST)
      a = d_index_template_argument(a, dpi->pack_index);
    if (a == nullptr)
      break;
    arg = a;
    scope = scope->next;
  }
  // No reference was found behind the parameter, so this prints as an ordinary modifier, starting
  // again from the parameter itself.
  if (arg == nullptr || arg == d_left(dc) || !is_reference(arg)) {
    d_print_modifier_comp(dpi, dc);
    return;
  }
  d_print_template *hold_dpt = dpi->templates;
  dpi->templates = scope;
  // With T bound to int&, "T&&" prints the argument alone as "int&". The one case left for the
  // other branch is "&" over "&&": with T bound to int&&, "T&" puts "&" around int and gives
  // "int&".
  if (arg->type == DEMANGLE_COMPONENT_REFERENCE || arg->type == dc->type)
    d_print_comp(dpi, arg);
  else
    d_print_modifier_around(dpi, dc, d_left(arg));
  dpi->templates = hold_dpt;
}

// The left child is the return type, null when there is none, and the right child holds the
// parameters.
void d_print_function_comp(d_print_info *dpi, const demangle_component *dc) {
  bool postfix = (dpi->options & DEMOPT_RETURN_TYPE_LAST) != 0;
  // In this mode the name and parameters come first and the return type follows them with no blank
  // between.
  if (postfix)
    d_print_function_type(dpi, dc, dpi->modifiers);
  if (d_left(dc) != nullptr) {
    // The function type rides down as a modifier, so that a declarator in the return type
    // (a pointer to function) can print it in its place.
    struct d_print_mod dpm;
    dpm.next = dpi->modifiers;
    dpi->modifiers = &dpm;
    dpm.mod = dc;
    dpm.printed = 0;
    dpm.templates = dpi->templates;
    d_print_comp(dpi, d_left(dc));
    dpi->modifiers = dpm.next;
    // A declarator in the return type has already printed the name and parameters, as in "int
    // (*f(char))(long)", where "f(char)" sits inside the parentheses of the pointer. Printing them
    // here again would repeat them.
    if (dpm.printed)
      return;
    if (!postfix)
      d_append_char(dpi, ' ');
  }
  if (!postfix)
    d_print_function_type(dpi, dc, dpi->modifiers);
}

// The left child is the bound and the right child the element type. For a const array of three
// int, the copied qualifier prints after the element type and the bound comes last: "int const
// [3]".
void d_print_array_comp(d_print_info *dpi, const demangle_component *dc) {
  // Qualifiers of the array apply to its elements; they are copied into entries of our own
  // so that no entry further up the stack points into this frame after we return.
  struct d_print_mod *hold_modifiers = dpi->modifiers;
  struct d_print_mod adpm[D_OWN_MODS];
  adpm[0].next = hold_modifiers;
  dpi->modifiers = &adpm[0];
  adpm[0].mod = dc;
  adpm[0].printed = 0;
  adpm[0].templates = dpi->templates;
  unsigned i = 1;
  for (struct d_print_mod *pdpm = hold_modifiers; pdpm != nullptr && is_plain_qualifier(pdpm->mod);
       pdpm = pdpm->next) {
    if (pdpm->printed)
      continue;
    // Entry 0 is the array itself, which leaves room for three qualifiers.
    if (i >= D_OWN_MODS) {
      dpi->modifiers = hold_modifiers;
      d_print_error(dpi);
      return;
    }
    adpm[i] = *pdpm;
    adpm[i].next = dpi->modifiers;
    dpi->modifiers = &adpm[i];
    // Marks the original, so that the function that pushed it does not print it a second time
    // after the array.
    pdpm->printed = 1;
    ++i;
  }
  d_print_comp(dpi, d_right(dc));
  dpi->modifiers = hold_modifiers;
  // An inner array or a declarator has printed this one in its place. In "int [2][3]" the array of
  // 3 prints the "[2]" before its own bound.
  if (adpm[0].printed)
    return;
  // Stops before entry 0, the array, which needs its brackets and is printed by the call after the
  // loop.
  while (i > 1) {
    --i;
    d_print_mod(dpi, adpm[i].mod);
  }
  d_print_array_type(dpi, dc, dpi->modifiers);
}

// A list node holds one element on the left and the rest of the list on the right, so the function
// recurses once for each element.
void d_print_arglist(d_print_info *dpi, const demangle_component *dc) {
  // One frame per element of a long list: keep its locals few.
  size_t len = dpi->len;
  // The length alone cannot show that nothing was printed, since after a flush it could come back
  // to the same value; it counts only together with an unchanged flush_count.
  unsigned long flush_count = dpi->flush_count;
  if (d_left(dc) != nullptr)
    d_print_comp(dpi, d_left(dc));
  if (d_right(dc) == nullptr)
    return;
  // An empty pack in front of the rest takes no separator of its own.
  if (d_left(dc) != nullptr && dpi->len == len && dpi->flush_count == flush_count) {
    d_print_comp(dpi, d_right(dc));
    return;
  }
  // The ", " must stay in the buffer so that it can be taken back after an empty pack.
  if (dpi->len >= D_PRINT_BUFFER_LENGTH - 2)
    d_print_flush(dpi);
  char hold_last_char = dpi->last_char;
  // At 253 characters the two new ones just fill the 255 available; from 254 on they would cause a
  // flush, so the buffer was emptied above.
  d_append_string(dpi, ", ");
  len = dpi->len;
  flush_count = dpi->flush_count;
  d_print_comp(dpi, d_right(dc));
  // Nothing followed the separator, so it is taken back. last_char goes back as well, or the "<"
  // and ">" spacing rules would look at the removed blank.
  if (dpi->flush_count == flush_count && dpi->len == len) {
    dpi->len -= 2;
    dpi->last_char = hold_last_char;
  }
}

// The left child is the operator and the right child a node that pairs the two operands.
void d_print_binary(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *op = d_left(dc);
  const demangle_component *args = d_right(dc);
  if (args->type != DEMANGLE_COMPONENT_BINARY_ARGS) {
    d_print_error(dpi);
    return;
  }
  // An expression with ">" gets one more pair of parentheses so that its ">" cannot close
  // a template argument list.
  bool wrap = op->type == DEMANGLE_COMPONENT_OPERATOR && op->u.s_operator.op->len == 1 &&
              op->u.s_operator.op->name[0] == '>';
  // For example 1 > 2 prints as "((1)>(2))".
  if (wrap)
    d_append_char(dpi, '(');
  d_print_subexpr(dpi, d_left(args));
  // "ix" is the subscript, written as operand, "[", index, "]".
  if (d_is_table_operator(op, "ix")) {
    d_append_char(dpi, '[');
    d_print_comp(dpi, d_right(args));
    d_append_char(dpi, ']');
  } else {
    // "cl" is a call. Its operator text is left out, because the parentheses d_print_subexpr puts
    // around the second operand already serve as the argument list, as in "f(x)".
    if (!d_is_table_operator(op, "cl"))
      d_print_expr_op(dpi, op);
    d_print_subexpr(dpi, d_right(args));
  }
  if (wrap)
    d_append_char(dpi, ')');
}

// The three operands hang in a chain: the first argument node holds the condition and the second
// node, which holds the two alternatives. Both kinds are checked before their children are used.
void d_print_trinary(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *arg1 = d_right(dc);
  if (arg1->type != DEMANGLE_COMPONENT_TRINARY_ARG1 ||
      d_right(arg1)->type != DEMANGLE_COMPONENT_TRINARY_ARG2) {
    d_print_error(dpi);
    return;
  }
  const demangle_component *arg2 = d_right(arg1);
  d_print_subexpr(dpi, d_left(arg1));
  d_print_expr_op(dpi, d_left(dc));
  d_print_subexpr(dpi, d_left(arg2));
  d_append_string(dpi, " : ");
  d_print_subexpr(dpi, d_right(arg2));
}

void d_print_literal(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *type = d_left(dc);
  const demangle_component *text = d_right(dc);
  bool negative = dc->type == DEMANGLE_COMPONENT_LITERAL_NEG;
  // Stays at the default for a type that is not built in, which leads to the general "(type)value"
  // form below.
  d_builtin_type_print tp = D_PRINT_DEFAULT;
  if (type->type == DEMANGLE_COMPONENT_BUILTIN_TYPE) {
    tp = type->u.s_builtin.type->print;
    switch (tp) {
    case D_PRINT_INT:
    case D_PRINT_UNSIGNED:
    case D_PRINT_LONG:
    case D_PRINT_UNSIGNED_LONG:
    case D_PRINT_LONG_LONG:
    case D_PRINT_UNSIGNED_LONG_LONG:
      if (text->type == DEMANGLE_COMPONENT_NAME) {
        // Indexed by the distance from D_PRINT_INT, so the six enumerators must stay consecutive
        // and in this order. An unsigned long 5 prints as "5ul", and a negative int 3 as "-3".
        static const char *const suffixes[] = {"", "u", "l", "ul", "ll", "ull"};
        if (negative)
          d_append_char(dpi, '-');
        d_print_comp(dpi, text);
        d_append_string(dpi, suffixes[tp - D_PRINT_INT]);
        return;
      }
      break;
    case D_PRINT_BOOL:
      // Only the exact texts "0" and "1" become words; other bool values fall through to the
      // general form, such as "(bool)2".
      if (text->type == DEMANGLE_COMPONENT_NAME && text->u.s_name.len == 1 && !negative) {
        if (text->u.s_name.s[0] == '0') {
          d_append_string(dpi, "false");
          return;
        }
        if (text->u.s_name.s[0] == '1') {
          d_append_string(dpi, "true");
          return;
        }
      }
      break;
    default:
      break;
    }
  }
  d_append_char(dpi, '(');
  d_print_comp(dpi, type);
  d_append_char(dpi, ')');
  if (negative)
    d_append_char(dpi, '-');
  // The value of a floating type is printed as the tree spells it, in brackets that set it off
  // from an ordinary number.
  if (tp == D_PRINT_FLOAT)
    d_append_char(dpi, '[');
  d_print_comp(dpi, text);
  if (tp == D_PRINT_FLOAT)
    d_append_char(dpi, ']');
}

void d_print_pack_expansion(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *a = d_find_pack(dpi, d_left(dc));
  // A null result can also mean that the search failed, so the error is tested before null is
  // taken to mean that there is no pack.
  if (d_print_saw_error(dpi))
    return;
  if (a == nullptr) {
    // Only function parameter packs are involved: show the pattern as it is.
    d_print_subexpr(dpi, d_left(dc));
    d_append_string(dpi, "...");
    return;
  }
  // With the pack {int, char} the pattern T* prints as "int*, char*". An empty pack prints nothing
  // at all, which d_print_arglist notices in order to drop its separator.
  int len = d_pack_length(a);
  const demangle_component *pattern = d_left(dc);
  // An expansion inside an element of an enclosing one must not change which element the
  // enclosing one's parameters mean afterwards.
  int hold_pack_index = dpi->pack_index;
  for (int i = 0; i < len; ++i) {
    dpi->pack_index = i;
    d_print_comp(dpi, pattern);
    if (i < len - 1)
      d_append_string(dpi, ", ");
  }
  // Only this normal exit needs to restore the index, since the two returns above come before it
  // changes.
  dpi->pack_index = hold_pack_index;
}

// Prints `prefix` and then the left operand.
void d_print_prefixed(d_print_info *dpi, const char *prefix, const demangle_component *dc) {
  d_append_string(dpi, prefix);
  d_print_comp(dpi, d_left(dc));
}

// Reached through d_print_comp alone, which has ruled out a null node and counted the depth. Cases
// recurse through d_print_comp again, so the limits hold at every level.
void d_print_comp_inner(d_print_info *dpi, const demangle_component *dc) {
  switch (dc->type) {
  case DEMANGLE_COMPONENT_NAME:
    if (d_java(dpi))
      d_print_java_identifier(dpi, dc->u.s_name.s, dc->u.s_name.len);
    else
      d_append_buffer(dpi, dc->u.s_name.s, size_t(dc->u.s_name.len));
    return;

  case DEMANGLE_COMPONENT_QUAL_NAME:
  case DEMANGLE_COMPONENT_LOCAL_NAME:
    d_print_comp(dpi, d_left(dc));
    // Java joins the parts of a name with a dot.
    d_append_string(dpi, d_java(dpi) ? "." : "::");
    d_print_comp(dpi, d_right(dc));
    return;

  case DEMANGLE_COMPONENT_TAGGED_NAME:
    d_print_comp(dpi, d_left(dc));
    d_append_string(dpi, "[abi:");
    d_print_comp(dpi, d_right(dc));
    d_append_char(dpi, ']');
    return;

  case DEMANGLE_COMPONENT_TYPED_NAME:
    d_print_typed_name(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_TEMPLATE:
    d_print_template_comp(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_TEMPLATE_PARAM:
    d_print_template_param(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_FUNCTION_PARAM:
    d_append_string(dpi, "{parm#");
    // Stored numbers start at 0 and printed ones at 1, so parameter 0 shows as "{parm#1}".
    d_append_num(dpi, dc->u.s_number.number + 1);
    d_append_char(dpi, '}');
    return;

  case DEMANGLE_COMPONENT_CTOR:
    d_print_comp(dpi, dc->u.s_ctor.name);
    return;

  case DEMANGLE_COMPONENT_DTOR:
    d_append_char(dpi, '~');
    d_print_comp(dpi, dc->u.s_dtor.name);
    return;

  case DEMANGLE_COMPONENT_VTABLE:
    d_print_prefixed(dpi, "vtable for ", dc);
    return;
  case DEMANGLE_COMPONENT_VTT:
    d_print_prefixed(dpi, "VTT for ", dc);
    return;
  case DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE:
    d_print_prefixed(dpi, "construction vtable for ", dc);
    d_append_string(dpi, "-in-");
    d_print_comp(dpi, d_right(dc));
    return;
  case DEMANGLE_COMPONENT_TYPEINFO:
    d_print_prefixed(dpi, "typeinfo for ", dc);
    return;
  case DEMANGLE_COMPONENT_TYPEINFO_NAME:
    d_print_prefixed(dpi, "typeinfo name for ", dc);
    return;
  case DEMANGLE_COMPONENT_TYPEINFO_FN:
    d_print_prefixed(dpi, "typeinfo fn for ", dc);
    return;
  case DEMANGLE_COMPONENT_THUNK:
    d_print_prefixed(dpi, "non-virtual thunk to ", dc);
    return;
  case DEMANGLE_COMPONENT_VIRTUAL_THUNK:
    d_print_prefixed(dpi, "virtual thunk to ", dc);
    return;
  case DEMANGLE_COMPONENT_COVARIANT_THUNK:
    d_print_prefixed(dpi, "covariant return thunk to ", dc);
    return;
  case DEMANGLE_COMPONENT_JAVA_CLASS:
    d_print_prefixed(dpi, "java Class for ", dc);
    return;
  case DEMANGLE_COMPONENT_GUARD:
    d_print_prefixed(dpi, "guard variable for ", dc);
    return;
  case DEMANGLE_COMPONENT_REFTEMP:
    d_print_prefixed(dpi, "reference temporary for ", dc);
    return;
  case DEMANGLE_COMPONENT_TLS_INIT:
    d_print_prefixed(dpi, "TLS init function for ", dc);
    return;
  case DEMANGLE_COMPONENT_TLS_WRAPPER:
    d_print_prefixed(dpi, "TLS wrapper function for ", dc);
    return;
  case DEMANGLE_COMPONENT_HIDDEN_ALIAS:
    d_print_prefixed(dpi, "hidden alias for ", dc);
    return;
  case DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS:
    d_print_prefixed(dpi, "global constructors keyed to ", dc);
    return;
  case DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS:
    d_print_prefixed(dpi, "global destructors keyed to ", dc);
    return;
  case DEMANGLE_COMPONENT_JAVA_RESOURCE:
    d_print_prefixed(dpi, "java resource ", dc);
    return;

  case DEMANGLE_COMPONENT_SUB_STD:
    d_append_buffer(dpi, dc->u.s_string.string, size_t(dc->u.s_string.len));
    return;

  case DEMANGLE_COMPONENT_RESTRICT:
  case DEMANGLE_COMPONENT_VOLATILE:
  case DEMANGLE_COMPONENT_CONST:
    // An array can push the same qualifier twice; it prints once.
    for (const struct d_print_mod *pdpm = dpi->modifiers; pdpm != nullptr; pdpm = pdpm->next) {
      // Printed entries are passed over, and the search ends at the first pending part that is not
      // a plain qualifier, since a qualifier beyond a pointer applies to something else.
      if (pdpm->printed)
        continue;
      if (!is_plain_qualifier(pdpm->mod))
        break;
      // The same qualifier is still waiting further out and will be printed there, so this one is
      // skipped and only its operand printed.
      if (pdpm->mod->type == dc->type) {
        d_print_comp(dpi, d_left(dc));
        return;
      }
    }
    d_print_modifier_comp(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_RESTRICT_THIS:
  case DEMANGLE_COMPONENT_VOLATILE_THIS:
  case DEMANGLE_COMPONENT_CONST_THIS:
  case DEMANGLE_COMPONENT_REFERENCE_THIS:
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
  case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
  case DEMANGLE_COMPONENT_POINTER:
  case DEMANGLE_COMPONENT_COMPLEX:
  case DEMANGLE_COMPONENT_IMAGINARY:
  case DEMANGLE_COMPONENT_PTRMEM_TYPE:
  case DEMANGLE_COMPONENT_VECTOR_TYPE:
    d_print_modifier_comp(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_REFERENCE:
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
    d_print_reference(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_BUILTIN_TYPE:
    if (d_java(dpi))
      d_append_buffer(dpi, dc->u.s_builtin.type->java_name, size_t(dc->u.s_builtin.type->java_len));
    else
      d_append_buffer(dpi, dc->u.s_builtin.type->name, size_t(dc->u.s_builtin.type->len));
    return;

  case DEMANGLE_COMPONENT_VENDOR_TYPE:
    d_print_comp(dpi, d_left(dc));
    return;

  case DEMANGLE_COMPONENT_FUNCTION_TYPE:
    d_print_function_comp(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_ARRAY_TYPE:
    d_print_array_comp(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_FIXED_TYPE: {
    if (dc->u.s_fixed.sat)
      d_append_string(dpi, "_Sat ");
    // A built-in type is recognised by the address of its table row; 'i' - 'a' is 8, the row for
    // int.
    const demangle_component *length = dc->u.s_fixed.length;
    // "int" is the default length and is left out.
    if (length->type != DEMANGLE_COMPONENT_BUILTIN_TYPE ||
        length->u.s_builtin.type != &cplus_demangle_builtin_types['i' - 'a']) {
      d_print_comp(dpi, length);
      d_append_char(dpi, ' ');
    }
    d_append_string(dpi, dc->u.s_fixed.accum ? "_Accum" : "_Fract");
    return;
  }

  case DEMANGLE_COMPONENT_ARGLIST:
  case DEMANGLE_COMPONENT_TEMPLATE_ARGLIST:
    d_print_arglist(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_OPERATOR: {
    d_append_string(dpi, "operator");
    // Separates words from symbols: "operator new" gets a blank, "operator+" does not.
    char c = dc->u.s_operator.op->name[0];
    if (c >= 'a' && c <= 'z')
      d_append_char(dpi, ' ');
    d_append_buffer(dpi, dc->u.s_operator.op->name, size_t(dc->u.s_operator.op->len));
    return;
  }

  case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
    d_append_string(dpi, "operator ");
    d_print_comp(dpi, dc->u.s_extended_operator.name);
    return;

  case DEMANGLE_COMPONENT_CAST:
    d_append_string(dpi, "operator ");
    d_print_cast(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_UNARY:
    // A conversion used as an expression prints as a cast, "(int)", not as the name "operator
    // int".
    if (d_left(dc)->type == DEMANGLE_COMPONENT_CAST) {
      d_append_char(dpi, '(');
      d_print_cast(dpi, d_left(dc));
      d_append_char(dpi, ')');
    } else
      d_print_expr_op(dpi, d_left(dc));
    d_print_subexpr(dpi, d_right(dc));
    return;

  case DEMANGLE_COMPONENT_BINARY:
    d_print_binary(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_TRINARY:
    d_print_trinary(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_LITERAL:
  case DEMANGLE_COMPONENT_LITERAL_NEG:
    d_print_literal(dpi, dc);
    return;

  case DEMANGLE_COMPONENT_COMPOUND_NAME:
    d_print_comp(dpi, d_left(dc));
    d_print_comp(dpi, d_right(dc));
    return;

  case DEMANGLE_COMPONENT_CHARACTER:
    d_append_char(dpi, char(dc->u.s_character.character));
    return;

  case DEMANGLE_COMPONENT_NUMBER:
    d_append_num(dpi, dc->u.s_number.number);
    return;

  case DEMANGLE_COMPONENT_DECLTYPE:
    d_print_prefixed(dpi, "decltype (", dc);
    d_append_char(dpi, ')');
    return;

  case DEMANGLE_COMPONENT_LAMBDA:
    d_append_string(dpi, "{lambda(");
    d_print_comp(dpi, dc->u.s_unary_num.sub);
    d_append_string(dpi, ")#");
    // Counted from 1 in print, like function parameters: a stored 0 gives "#1".
    d_append_num(dpi, long(dc->u.s_unary_num.num) + 1);
    d_append_char(dpi, '}');
    return;

  case DEMANGLE_COMPONENT_UNNAMED_TYPE:
    d_append_string(dpi, "{unnamed type#");
    d_append_num(dpi, dc->u.s_number.number + 1);
    d_append_char(dpi, '}');
    return;

  case DEMANGLE_COMPONENT_PACK_EXPANSION:
    d_print_pack_expansion(dpi, dc);
    return;

  default:
    // Argument nodes of expressions and default arguments print only through their parents.
    d_print_error(dpi);
    return;
  }
}

// The gate to all component printing. A null child, too much nesting or too many steps sets the
// error flag, so callers may pass a child without testing it when its absence is an error.
void d_print_comp(d_print_info *dpi, const demangle_component *dc) {
  if (d_print_saw_error(dpi))
    return;
  if (dc == nullptr || dpi->depth >= D_MAX_PRINT_DEPTH || ++dpi->steps > D_MAX_PRINT_STEPS) {
    d_print_error(dpi);
    return;
  }
  // Raised only after the checks, so each increment has its matching decrement even when printing
  // fails inside.
  ++dpi->depth;
  d_print_comp_inner(dpi, dc);
  --dpi->depth;
}

// A local name on the modifier stack: its entity's member qualifiers were taken over by the
// typed name.
void d_print_local_name_mod(d_print_info *dpi, const demangle_component *mod) {
  struct d_print_mod *hold_modifiers = dpi->modifiers;
  // The enclosing function must print whole, without taking the parts that wait for the local
  // entity. They are back in place before the entity itself prints.
  dpi->modifiers = nullptr;
  d_print_comp(dpi, d_left(mod));
  dpi->modifiers = hold_modifiers;
  d_append_string(dpi, d_java(dpi) ? "." : "::");
  const demangle_component *dc = d_right(mod);
  if (dc->type == DEMANGLE_COMPONENT_DEFAULT_ARG) {
    d_append_string(dpi, "{default arg#");
    // A stored 0 prints as "{default arg#1}::".
    d_append_num(dpi, long(dc->u.s_unary_num.num) + 1);
    d_append_string(dpi, "}::");
    dc = dc->u.s_unary_num.sub;
  }
  // The qualifiers are entries of their own on the modifier list by now; printed here as well,
  // they would appear twice and before the parameters.
  while (dc != nullptr && is_member_qualifier(dc))
    dc = d_left(dc);
  d_print_comp(dpi, dc);
}

// Prints pending parts from the head outwards. A function calls it twice: the prefix pass leaves
// member qualifiers out, and the suffix pass, after the parameter list, prints what is still
// unmarked.
void d_print_mod_list(d_print_info *dpi, struct d_print_mod *mods, bool suffix) {
  for (; mods != nullptr && !d_print_saw_error(dpi); mods = mods->next) {
    // Member qualifiers wait for the suffix pass.
    if (mods->printed || (!suffix && is_member_qualifier(mods->mod)))
      continue;
    // Marked before printing, so a nested call that walks the same list cannot print the entry
    // again.
    mods->printed = 1;
    d_print_template *hold_dpt = dpi->templates;
    dpi->templates = mods->templates;
    switch (mods->mod->type) {
    case DEMANGLE_COMPONENT_FUNCTION_TYPE:
      // A function or array type prints the rest of the list itself, around its own text, so this
      // walk ends here.
      d_print_function_type(dpi, mods->mod, mods->next);
      dpi->templates = hold_dpt;
      return;
    case DEMANGLE_COMPONENT_ARRAY_TYPE:
      d_print_array_type(dpi, mods->mod, mods->next);
      dpi->templates = hold_dpt;
      return;
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      d_print_local_name_mod(dpi, mods->mod);
      dpi->templates = hold_dpt;
      return;
    default:
      d_print_mod(dpi, mods->mod);
      dpi->templates = hold_dpt;
      break;
    }
  }
}

// Prints only the symbol or word of a modifier, not the type it applies to, which has been or will
// be printed elsewhere.
void d_print_mod(d_print_info *dpi, const demangle_component *mod) {
  switch (mod->type) {
  case DEMANGLE_COMPONENT_RESTRICT:
  case DEMANGLE_COMPONENT_RESTRICT_THIS:
    d_append_string(dpi, " restrict");
    return;
  case DEMANGLE_COMPONENT_VOLATILE:
  case DEMANGLE_COMPONENT_VOLATILE_THIS:
    d_append_string(dpi, " volatile");
    return;
  case DEMANGLE_COMPONENT_CONST:
  case DEMANGLE_COMPONENT_CONST_THIS:
    d_append_string(dpi, " const");
    return;
  case DEMANGLE_COMPONENT_REFERENCE_THIS:
    d_append_string(dpi, " &");
    return;
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
    d_append_string(dpi, " &&");
    return;
  case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
    d_append_char(dpi, ' ');
    d_print_comp(dpi, d_right(mod));
    return;
  case DEMANGLE_COMPONENT_POINTER:
    // Java has no pointer symbol.
    if (!d_java(dpi))
      d_append_char(dpi, '*');
    return;
  case DEMANGLE_COMPONENT_REFERENCE:
    d_append_char(dpi, '&');
    return;
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
    d_append_string(dpi, "&&");
    return;
  case DEMANGLE_COMPONENT_COMPLEX:
    d_append_string(dpi, " complex");
    return;
  case DEMANGLE_COMPONENT_IMAGINARY:
    d_append_string(dpi, " imaginary");
    return;
  case DEMANGLE_COMPONENT_PTRMEM_TYPE:
    // Gives "int A::*" for a data member, but "int (A::*)(char)" without a blank after the
    // parenthesis.
    if (d_last_char(dpi) != '(')
      d_append_char(dpi, ' ');
    d_print_comp(dpi, d_left(mod));
    d_append_string(dpi, "::*");
    return;
  case DEMANGLE_COMPONENT_TYPED_NAME:
    d_print_comp(dpi, d_left(mod));
    return;
  case DEMANGLE_COMPONENT_VECTOR_TYPE:
    d_append_string(dpi, " __vector(");
    d_print_comp(dpi, d_left(mod));
    d_append_char(dpi, ')');
    return;
  default:
    // Anything else does not go back on the stack and prints as it is.
    d_print_comp(dpi, mod);
    return;
  }
}

// Prints the waiting declarator parts and then the parameter list; the return type is the business
// of d_print_function_comp. mods is the list outside this function type.
void d_print_function_type(d_print_info *dpi, const demangle_component *dc,
                           struct d_print_mod *mods) {
  bool need_paren = false;
  bool need_space = false;
  // Looks outwards for a pending pointer, reference or qualifier, which needs parentheses to bind
  // before the parameter list. Names do not, so the search passes over them. A printed entry ends
  // the search.
  for (const struct d_print_mod *p = mods; p != nullptr; p = p->next) {
    if (p->printed)
      break;
    switch (p->mod->type) {
    case DEMANGLE_COMPONENT_POINTER:
    case DEMANGLE_COMPONENT_REFERENCE:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
      need_paren = true;
      break;
    case DEMANGLE_COMPONENT_RESTRICT:
    case DEMANGLE_COMPONENT_VOLATILE:
    case DEMANGLE_COMPONENT_CONST:
    case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
    case DEMANGLE_COMPONENT_COMPLEX:
    case DEMANGLE_COMPONENT_IMAGINARY:
    case DEMANGLE_COMPONENT_PTRMEM_TYPE:
      need_space = true;
      need_paren = true;
      break;
    default:
      break;
    }
    if (need_paren)
      break;
  }

  if (need_paren) {
    // A pointer or reference gets a blank before its parenthesis except directly after "(" or "*".
    // The next test avoids a second blank where the return type has already left one.
    if (!need_space && d_last_char(dpi) != '(' && d_last_char(dpi) != '*')
      need_space = true;
    if (need_space && d_last_char(dpi) != ' ')
      d_append_char(dpi, ' ');
    d_append_char(dpi, '(');
  }

  struct d_print_mod *hold_modifiers = dpi->modifiers;
  // Hides the pending parts from the parameter types, which would otherwise print them as their
  // own.
  dpi->modifiers = nullptr;
  d_print_mod_list(dpi, mods, false);
  if (need_paren)
    d_append_char(dpi, ')');
  d_append_char(dpi, '(');
  if (d_right(dc) != nullptr)
    d_print_comp(dpi, d_right(dc));
  d_append_char(dpi, ')');
  // Here " const" and the like are added, behind the closing parenthesis of the parameters.
  d_print_mod_list(dpi, mods, true);
  dpi->modifiers = hold_modifiers;
}

void d_print_array_type(d_print_info *dpi, const demangle_component *dc, struct d_print_mod *mods) {
  bool need_space = true;
  if (mods != nullptr) {
    bool need_paren = false;
    // The first unprinted part alone decides. Another array joins on directly, as in "[2][3]";
    // anything else is put in parentheses, so a pointer to an array of three int prints as "int
    // (*) [3]".
    for (const struct d_print_mod *p = mods; p != nullptr; p = p->next) {
      if (p->printed)
        continue;
      if (p->mod->type == DEMANGLE_COMPONENT_ARRAY_TYPE)
        need_space = false;
      else {
        need_paren = true;
        need_space = true;
      }
      break;
    }
    if (need_paren)
      d_append_string(dpi, " (");
    d_print_mod_list(dpi, mods, false);
    if (need_paren)
      d_append_char(dpi, ')');
  }
  if (need_space)
    d_append_char(dpi, ' ');
  d_append_char(dpi, '[');
  // An array without a bound prints as "[]".
  if (d_left(dc) != nullptr)
    d_print_comp(dpi, d_left(dc));
  d_append_char(dpi, ']');
}

// Doubles the size until it fits, starting from 2 for a new buffer: a need of 20 gives 32, and a
// need of 300 with 256 in hand gives 512.
void d_growable_string_resize(d_growable_string *dgs, size_t need) {
  if (dgs->allocation_failure)
    return;
  size_t newalc = dgs->alc > 0 ? dgs->alc : 2;
  // A size that can no longer be doubled becomes 0, which ends the loop and is handled as a failed
  // allocation.
  while (newalc < need && newalc != 0)
    newalc = newalc > SIZE_MAX / 2 ? 0 : newalc << 1;
  char *newbuf = newalc == 0 ? nullptr : static_cast<char *>(realloc(dgs->buf, newalc));
  // The text so far is given up and the flag stays set, so later pieces are ignored and no text
  // with a gap can result.
  if (newbuf == nullptr) {
    free(dgs->buf);
    dgs->buf = nullptr;
    dgs->len = 0;
    dgs->alc = 0;
    dgs->allocation_failure = 1;
    return;
  }
  dgs->buf = newbuf;
  dgs->alc = newalc;
}

} // namespace

void d_growable_string_callback_adapter(const char *s, size_t l, void *opaque) {
  auto *dgs = static_cast<d_growable_string *>(opaque);
  // The extra byte is for the terminator, which is rewritten after every piece; the buffer is thus
  // a complete string between calls.
  size_t need = dgs->len + l + 1;
  if (need > dgs->alc)
    d_growable_string_resize(dgs, need);
  if (dgs->allocation_failure)
    return;
  memcpy(dgs->buf + dgs->len, s, l);
  dgs->buf[dgs->len + l] = '\0';
  dgs->len += l;
}

// Returns 1 on success and 0 on failure. The callback may already have received part of the text
// when printing fails, so its user has to discard that text on 0.
int cplus_demangle_print_callback(int options, const demangle_component *tree,
                                  demangle_callbackref callback, void *opaque) {
  d_print_info dpi;
  d_print_init(&dpi, options, callback, opaque);
  d_print_comp(&dpi, tree);
  // Sends what is left in the buffer. It runs after errors and for empty text too, so the callback
  // is called at least once.
  d_print_flush(&dpi);
  return !d_print_saw_error(&dpi);
}

// The caller owns the result and releases it with free. On a null result *allocated tells the
// causes apart: 0 when the tree could not be printed, 1 when memory ran out.
char *cplus_demangle_print(int options, const demangle_component *tree, int estimate,
                           size_t *allocated) {
  d_growable_string dgs = {nullptr, 0, 0, 0};
  // The estimate only sets the first size and saves reallocations; the buffer still grows as
  // needed, and with no estimate the first piece of text allocates it.
  if (estimate > 0)
    d_growable_string_resize(&dgs, size_t(estimate));
  if (!cplus_demangle_print_callback(options, tree, d_growable_string_callback_adapter, &dgs)) {
    free(dgs.buf);
    *allocated = 0;
    return nullptr;
  }
  *allocated = dgs.allocation_failure ? 1 : dgs.alc;
  return dgs.buf;
}

} // namespace ostra
