// Old-style C++ demangler, types: counts, types with their declarators, argument lists with
// back references and repeats, templates with their type and value arguments, template
// expressions, and the cfront schemes' template forms inside class names.
#include "libostra/cplus-dem-old.h"

#include "libostra/safe-ctype.h"
#include "libostra/xmalloc.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostra {

namespace {

// A single repeat code asks for at most this many copies of an argument, so that a corrupt
// count cannot exhaust memory.
constexpr int max_repeats = 1024;

// Each hop of a back reference ("T") continues in an older remembered text; bound the chain.
constexpr int max_back_references = 64;

// The buffer is ample: "T", a sign, ten digits and the terminator need 13 bytes. An index of 2
// gives "T2".
void string_append_template_idx(string *s, int idx) {
  char buf[32];
  snprintf(buf, sizeof buf, "T%d", idx);
  string_append(s, buf);
}

void string_append_int(string *s, int value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%d", value);
  string_append(s, buf);
}

// A reference to template argument `idx` of the current function template ("T%d" when no
// arguments are known); fails for an argument not (yet) known.
bool append_template_arg(work_stuff *work, string *s, int idx) {
  // A null table means that no function template's arguments have been read, which differs from a
  // table of no entries. So "X01" prints "T0" in the first case and fails in the second.
  if (work->tmpl_argvec == nullptr) {
    string_append_template_idx(s, idx);
    return true;
  }
  // demangle_template fills the slots one by one from a zeroed table, so a null slot belongs to an
  // argument that is still being read or comes later. Refusing it keeps an argument from referring
  // to itself.
  if (idx >= work->ntmpl_args || work->tmpl_argvec[idx] == nullptr)
    return false;
  string_append(s, work->tmpl_argvec[idx]);
  return true;
}

// "X" or "Y", an index and a level (not used).
bool template_parm_ref(work_stuff *work, const char **mangled, string *s) {
  (*mangled)++;
  // Both numbers use the form of one bare digit or digits between underscores. "X_12_1" gives
  // index 12 and level 1; the level must be present even though its value is dropped.
  int idx = consume_count_with_underscores(mangled);
  if (idx == -1 || consume_count_with_underscores(mangled) == -1)
    return false;
  return append_template_arg(work, s, idx);
}

// Returns a terminated copy that the caller must free. With a length of 0 the source is not
// touched, so it may be null then, as when an argument printed as nothing.
char *copy_text(const char *start, int len) {
  char *tem = static_cast<char *>(xmalloc(len + 1));
  if (len > 0)
    memcpy(tem, start, len);
  tem[len] = '\0';
  return tem;
}

// Declared ahead because the two functions are mutually recursive: an expression's operands are
// value arguments, and an integral or real value may itself be an expression.
bool demangle_template_value_parm(work_stuff *work, const char **mangled, string *s,
                                  type_kind_t tk);

// Enters with the cursor on "E" and reads operands and operators in turn up to "W". Given a table
// entry that turns "pl" into "+", "E1pl2W" prints "(1 + 2)". Every operand is read with the kind
// passed in. On failure the partial text stays in s, so the caller has to discard it.
bool demangle_expression(work_stuff *work, const char **mangled, string *s, type_kind_t tk) {
  nesting_guard guard;
  if (guard.exhausted())
    return false;
  bool need_operator = false;
  bool success = true;
  string_append(s, "(");
  (*mangled)++;
  while (success && **mangled != 'W' && **mangled != '\0') {
    if (need_operator) {
      success = false;
      size_t len = strlen(*mangled);
      for (size_t i = 0; i < optable_size; i++) {
        size_t l = strlen(optable[i].in);
        // The length test keeps the comparison inside the remaining text. The first matching entry
        // wins, so where one code is the beginning of another, the order of the table decides
        // which is taken.
        if (l <= len && memcmp(optable[i].in, *mangled, l) == 0) {
          string_append(s, " ");
          string_append(s, optable[i].out);
          string_append(s, " ");
          *mangled += l;
          success = true;
          break;
        }
      }
      if (!success)
        break;
    } else {
      need_operator = true;
    }
    success = demangle_template_value_parm(work, mangled, s, tk);
  }
  if (!success || **mangled != 'W')
    return false;
  string_append(s, ")");
  (*mangled)++;
  return true;
}

// Reads an expression, a qualified name (such as an enumerator) or a number. The number forms are
// "12", "m12" for -12, "_12_" for 12 and "_m12_" for -12.
bool demangle_integral_value(work_stuff *work, const char **mangled, string *s) {
  if (**mangled == 'E')
    return demangle_expression(work, mangled, s, tk_integral);
  if (**mangled == 'Q' || **mangled == 'K')
    return demangle_qualified(work, mangled, s, false, true);

  bool plain = false;
  bool take_underscore = false;
  // Without an "m" the underscore is left in place, because consume_count_with_underscores needs
  // to see it. With "_m" both characters are skipped here, so the digits are read as a plain count
  // and the closing underscore is dealt with afterwards.
  if (**mangled == '_') {
    if ((*mangled)[1] == 'm') {
      // "_m" count: the underscore after the number matches the leading one.
      string_append(s, "-");
      *mangled += 2;
      plain = true;
      take_underscore = true;
    }
  } else {
    if (**mangled == 'm') {
      string_append(s, "-");
      (*mangled)++;
    }
    plain = true;
  }
  // The sign has already been written as text, so -1 can only mean a missing or overflowing
  // number. Magnitudes above INT_MAX therefore fail.
  int value = plain ? consume_count(mangled) : consume_count_with_underscores(mangled);
  if (value == -1)
    return false;
  string_append_int(s, value);
  if (take_underscore && **mangled == '_')
    (*mangled)++;
  return true;
}

// Copies a run of digits as text, with no limit on its value, and copies nothing when there is
// none. Callers that need at least one digit test for it first.
void append_digits(const char **mangled, string *s) {
  const char *start = *mangled;
  while (ISDIGIT(**mangled))
    (*mangled)++;
  string_appendn(s, start, *mangled - start);
}

// The number is copied piece by piece and not converted, so no precision is lost: "m1.5e3" prints
// "-1.5e3". Sign, fraction and exponent are each optional.
bool demangle_real_value(work_stuff *work, const char **mangled, string *s) {
  if (**mangled == 'E')
    return demangle_expression(work, mangled, s, tk_real);
  if (**mangled == 'm') {
    string_append(s, "-");
    (*mangled)++;
  }
  append_digits(mangled, s);
  if (**mangled == '.') {
    string_append(s, ".");
    (*mangled)++;
    append_digits(mangled, s);
  }
  if (**mangled == 'e') {
    string_append(s, "e");
    (*mangled)++;
    append_digits(mangled, s);
  }
  return true;
}

// The text of a value does not say what it is, so the kind returned by do_type for its type picks
// the reading: "1" is 1 for an integral type, true for bool and a character code for char.
bool demangle_template_value_parm(work_stuff *work, const char **mangled, string *s,
                                  type_kind_t tk) {
  // A reference to a template parameter can stand for a value of any kind, so it is tested before
  // the kind is looked at.
  if (**mangled == 'Y')
    return template_parm_ref(work, mangled, s);

  switch (tk) {
  case tk_integral:
    return demangle_integral_value(work, mangled, s);
  case tk_char: {
    if (**mangled == 'm') {
      string_append(s, "-");
      (*mangled)++;
    }
    // The count is the character's code, so "97" prints 'a'. Zero is refused along with a missing
    // count, which keeps a terminator out of the text. A sign lands before the opening quote.
    int val = consume_count(mangled);
    if (val <= 0)
      return false;
    char c = static_cast<char>(val);
    string_append(s, "'");
    string_appendn(s, &c, 1);
    string_append(s, "'");
    return true;
  }
  case tk_bool: {
    int val = consume_count(mangled);
    if (val == 0)
      string_append(s, "false");
    else if (val == 1)
      string_append(s, "true");
    else
      return false;
    return true;
  }
  case tk_real:
    return demangle_real_value(work, mangled, s);
  case tk_pointer:
  case tk_reference: {
    if (**mangled == 'Q')
      return demangle_qualified(work, mangled, s, false, true);
    // The count is the length of the symbol that follows. It is checked against the remaining text
    // before anything is copied, and a length of 0 stands for the null pointer and prints "0".
    int symbol_len = consume_count(mangled);
    if (symbol_len == -1 || symbol_len > static_cast<int>(strlen(*mangled)))
      return false;
    if (symbol_len == 0) {
      string_append(s, "0");
      return true;
    }
    // A pointer argument holds the address of the entity and gets "&"; a reference argument names
    // the entity itself.
    if (tk == tk_pointer)
      string_append(s, "&");
    // The entity is mangled on its own, independently of this name's remembered types.
    recursively_demangle(work, mangled, s, symbol_len);
    return true;
  }
  case tk_none:
    return true;
  }
  return false;
}

// Reads the argument list of a function type that sits inside another type. The repeat state
// belongs to one list, so the outer list's is put aside; otherwise an inner "n" could repeat an
// outer argument, and do_arg would release the outer text. forgetting_types is a counter, not a
// flag, because function types can nest.
bool demangle_nested_args(work_stuff *work, const char **mangled, string *declp) {
  work->forgetting_types++;
  string *saved_previous_argument = work->previous_argument;
  int saved_nrepeats = work->nrepeats;
  work->previous_argument = nullptr;
  work->nrepeats = 0;

  bool result = demangle_args(work, mangled, declp);

  // Whatever the inner list left behind is owned here and must go before the outer pointer is put
  // back. This part runs on failure too, so the record stays consistent.
  if (work->previous_argument != nullptr) {
    string_delete(work->previous_argument);
    free(work->previous_argument);
  }
  work->previous_argument = saved_previous_argument;
  work->nrepeats = saved_nrepeats;
  work->forgetting_types--;
  return result;
}

// Reads one argument, or hands out one pending repeat without reading any text. result is
// initialised here, so callers pass a raw string and release it after success.
bool do_arg(work_stuff *work, const char **mangled, string *result) {
  const char *start = *mangled;
  string_init(result);

  if (work->nrepeats > 0) {
    work->nrepeats--;
    if (work->previous_argument == nullptr)
      return false;
    string_appends(result, work->previous_argument);
    return true;
  }

  if (**mangled == 'n') {
    (*mangled)++;
    int count = consume_count(mangled);
    if (count <= 0 || count > max_repeats)
      return false;
    // A count of two or more digits must be closed by an underscore, as in "n12_", to separate it
    // from a digit that starts the next argument.
    if (count > 9) {
      if (**mangled != '_')
        return false;
      (*mangled)++;
    }
    // The recursion takes the repeat branch above and uses up one copy at once; the others are
    // handed out by later calls. In "in3" the first argument is int, and "n3" adds three more,
    // four in all. With no argument before it, the repeat fails.
    work->nrepeats = count;
    return do_arg(work, mangled, result);
  }

  // do_type initialises the string it is given, so the old text has to be released first. The
  // record itself is kept and reused.
  if (work->previous_argument != nullptr) {
    string_delete(work->previous_argument);
  } else {
    work->previous_argument = static_cast<string *>(xmalloc(sizeof(string)));
    string_init(work->previous_argument);
  }
  if (!do_type(work, mangled, work->previous_argument))
    return false;
  string_appends(result, work->previous_argument);
  // The mangled text is stored, not the printed one, because a later "T" reads it again. A "T"
  // inside it is stored as it stands, which is how chains of references arise. Repeats return
  // earlier and take no new type number.
  remember_type(work, start, *mangled - start);
  return true;
}

bool demangle_fund_type_name(const char **mangled, string *result, type_kind_t *tk);

// Fundamental types, counted class names and template classes.
int demangle_fund_type(work_stuff *work, const char **mangled, string *result) {
  bool done = false;
  while (!done) {
    switch (**mangled) {
    case 'C':
    case 'V':
    case 'u':
      // do_type takes leading qualifiers itself, so one seen here follows another modifier. It
      // goes in front of the words gathered so far: "UCi" gives "const unsigned int".
      if (print_qualifiers(work)) {
        if (!string_empty(result))
          string_prepend(result, " ");
        string_prepend(result, qualifier_string(code_for_qualifier(**mangled)));
      }
      (*mangled)++;
      break;
    case 'U':
      (*mangled)++;
      string_append_blank(result);
      string_append(result, "unsigned");
      break;
    case 'S':
      (*mangled)++;
      string_append_blank(result);
      string_append(result, "signed");
      break;
    case 'J':
      (*mangled)++;
      string_append_blank(result);
      string_append(result, "__complex");
      break;
    default:
      done = true;
      break;
    }
  }

  type_kind_t tk = tk_integral;
  switch (**mangled) {
  // A modifier may stand alone: a "U" at the end of the text is simply "unsigned". This also lets
  // an empty type succeed without reading a character, which is why loops elsewhere check that the
  // cursor has moved.
  case '\0':
  case '_':
    break;
  case 'G':
  case 'I': {
    if (**mangled == 'G' && !ISDIGIT((*mangled)[1]))
      return 0;
    (*mangled)++;
    char buf[40];
    int i = 0;
    // The width is two characters or any number up to 36 between underscores: "I20" is hexadecimal
    // 20, so int32_t, and "I_80_" is int128_t. The cap leaves room for the terminator; a longer
    // width does not end on an underscore and fails.
    if (**mangled == '_') {
      (*mangled)++;
      while (i < 36 && **mangled != '\0' && **mangled != '_')
        buf[i++] = *(*mangled)++;
      if (**mangled != '_')
        return 0;
      (*mangled)++;
    } else {
      while (i < 2 && **mangled != '\0')
        buf[i++] = *(*mangled)++;
    }
    buf[i] = '\0';
    // The width is hexadecimal; the text ends at its first non-hex character.
    unsigned int dec = 0;
    for (const char *h = buf; ISXDIGIT(*h); h++)
      dec = dec * 16 + (ISDIGIT(*h) ? *h - '0' : TOLOWER(*h) - 'a' + 10);
    snprintf(buf, sizeof buf, "int%u_t", dec);
    string_append_blank(result);
    string_append(result, buf);
    break;
  }
  case '0':
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7':
  case '8':
  case '9': {
    // The slot is reserved before the name is read, so class names inside its template arguments
    // get higher numbers than the name itself. Moving this below the read would shift what later
    // "B" codes refer to.
    int bindex = register_Btype(work);
    string btype;
    string_init(&btype);
    bool ok = demangle_class_name(work, mangled, &btype);
    if (ok) {
      remember_Btype(work, btype.b, string_length(&btype), bindex);
      string_append_blank(result);
      string_appends(result, &btype);
    }
    string_delete(&btype);
    if (!ok)
      return 0;
    break;
  }
  case 't': {
    string btype;
    string_init(&btype);
    // No slot is reserved here: demangle_template registers its own text once it is complete, so
    // templates nested in its arguments are numbered before it.
    bool ok = demangle_template(work, mangled, &btype, nullptr, true, true);
    string_appends(result, &btype);
    string_delete(&btype);
    if (!ok)
      return 0;
    break;
  }
  default:
    if (!demangle_fund_type_name(mangled, result, &tk))
      return 0;
    break;
  }
  return tk;
}

// Matches a single letter. The kind matters beyond printing, as it decides how a template value of
// this type is read: wchar_t values read as characters, and long double ones as reals. void has a
// nonzero kind too, since 0 would mean failure.
bool demangle_fund_type_name(const char **mangled, string *result, type_kind_t *tk) {
  static const struct {
    char code;
    const char *name;
    type_kind_t kind;
  } names[] = {
      {'v', "void", tk_integral}, {'x', "long long", tk_integral}, {'l', "long", tk_integral},
      {'i', "int", tk_integral},  {'s', "short", tk_integral},     {'b', "bool", tk_bool},
      {'c', "char", tk_char},     {'w', "wchar_t", tk_char},       {'r', "long double", tk_real},
      {'d', "double", tk_real},   {'f', "float", tk_real},
  };
  for (const auto &n : names) {
    if (n.code == **mangled) {
      (*mangled)++;
      string_append_blank(result);
      string_append(result, n.name);
      *tk = n.kind;
      return true;
    }
  }
  return false;
}

// "template <" parameters "> class" of a template-template parameter.
bool demangle_template_template_parm(work_stuff *work, const char **mangled, string *tname) {
  // Enters after the "z". "2ZZ" prints "template <class, class> class". Each nested "z" opens
  // another level, so the guard is what bounds the depth. With no count the parameter list stays
  // empty.
  nesting_guard guard;
  if (guard.exhausted())
    return false;
  bool success = true;
  string_append(tname, "template <");
  int r;
  if (get_count(mangled, &r)) {
    if (r > static_cast<int>(strlen(*mangled)))
      return false;
    for (int i = 0; i < r; i++) {
      if (i > 0)
        string_append(tname, ", ");
      const char *before = *mangled;
      if (**mangled == 'Z') {
        (*mangled)++;
        string_append(tname, "class");
      } else if (**mangled == 'z') {
        (*mangled)++;
        success = demangle_template_template_parm(work, mangled, tname);
      } else {
        string temp;
        success = do_type(work, mangled, &temp) != 0;
        if (success)
          string_appends(tname, &temp);
        string_delete(&temp);
      }
      // do_type can succeed on an underscore without reading it, so a parameter that leaves the
      // cursor in place is counted as a failure.
      if (success && *mangled == before)
        success = false;
      if (!success)
        return false;
    }
  }
  // The blank keeps two closing brackets from printing as ">>". Looking one character back is
  // valid because "template <" has been written by now.
  if (tname->p[-1] == '>')
    string_append(tname, " ");
  string_append(tname, "> class");
  return success;
}

// Looks for the cfront schemes' template marker in the n characters at `mangled`; sets
// *anchor to the marker and *args to the first argument.
bool arm_pt(work_stuff *work, const char *mangled, int n, const char **anchor, const char **args) {
  // Succeeds only when marker, count and arguments fill the name exactly. In the 12 characters
  // "Foo__pt__2_i" the count 2 covers "_i", so *anchor is at offset 3 and *args at the "i". The
  // two outputs are meaningful only on success.
  const char *end = mangled + n;
  auto find = [&](const char *marker) -> const char * {
    size_t len = strlen(marker);
    for (const char *p = mangled; p + len <= end; p++)
      if (memcmp(p, marker, len) == 0)
        return p;
    return nullptr;
  };
  auto check = [&](const char *marker, int len) -> int {
    *anchor = marker;
    *args = marker + len;
    int count = consume_count(args);
    // The digits may run on past the name into the text after it, so the end is checked before the
    // remaining length is compared.
    if (count == -1 || *args > end)
      return -1;
    if (count > 0 && count == end - *args && **args == '_') {
      ++*args;
      return 1;
    }
    return 0;
  };

  if (style_arm(work) || style_hp(work)) {
    if (const char *p = find("__pt__")) {
      // A count that is missing or runs past the name settles the matter as not a template. One
      // that is well formed but does not fit lets the search go on, if the options also hold a
      // style handled below.
      int r = check(p, 6);
      if (r != 0)
        return r == 1;
    }
  }
  if (style_auto(work) || style_edg(work)) {
    // The first marker found in this order decides alone. If its count does not fit, the others,
    // "__S" included, are not tried.
    const char *p = find("__tm__");
    if (p == nullptr)
      p = find("__ps__");
    if (p == nullptr)
      p = find("__pt__");
    if (p != nullptr)
      return check(p, 6) == 1;
    if ((p = find("__S")) != nullptr)
      return check(p, 3) == 1;
  }
  return false;
}

// An optional sign and at least one digit, copied ("+" is dropped).
bool snarf_numeric_literal(const char **args, string *arg) {
  // On failure a sign may already have been copied; the caller drops arg in that case, so it never
  // reaches the name.
  if (**args == '-') {
    string_append(arg, "-");
    (*args)++;
  } else if (**args == '+') {
    (*args)++;
  }
  if (!ISDIGIT(**args))
    return false;
  append_digits(args, arg);
  return true;
}

// HP: "S" or "U", then "N" (negative) or "P" and digits, or "M" for -2147483648.
bool do_hpacc_template_const_value(const char **mangled, string *result) {
  // "SN5" prints "-5" and "UP7" prints "7U". The "M" form is complete in itself and returns before
  // digits or a suffix are looked for.
  bool unsigned_const = **mangled == 'U';
  (*mangled)++;
  switch (**mangled) {
  case 'N':
    string_append(result, "-");
    [[fallthrough]];
  case 'P':
    (*mangled)++;
    break;
  case 'M':
    string_append(result, "-2147483648");
    (*mangled)++;
    return true;
  default:
    return false;
  }
  if (!ISDIGIT(**mangled))
    return false;
  append_digits(mangled, result);
  if (unsigned_const)
    string_append(result, "U");
  return true;
}

// HP: "A", a count and a mangled name whose address is the argument.
bool do_hpacc_template_literal(work_stuff *work, const char **mangled, string *result) {
  (*mangled)++;
  int literal_len = consume_count(mangled);
  if (literal_len <= 0 || literal_len > static_cast<int>(strlen(*mangled)))
    return false;
  string_append(result, "&");
  recursively_demangle(work, mangled, result, literal_len);
  return true;
}

// Works on the main text, since these arguments follow the counted name, and ends at an underscore
// or the end of the text. "TiSP3" prints "<int,3>". An argument that cannot be read ends the list
// as well: the bracket is still closed, and the cursor stays where reading stopped.
void hp_template_args(work_stuff *work, const char **mangled, string *declp) {
  string_append(declp, "<");
  string arg;
  string_init(&arg);
  while (true) {
    string_delete(&arg);
    bool ok;
    switch (**mangled) {
    case 'T':
      (*mangled)++;
      ok = do_type(work, mangled, &arg) != 0;
      break;
    case 'U':
    case 'S':
      ok = do_hpacc_template_const_value(mangled, &arg);
      break;
    case 'A':
      ok = do_hpacc_template_literal(work, mangled, &arg);
      break;
    default:
      ok = false;
      break;
    }
    if (!ok)
      break;
    string_appends(declp, &arg);
    if (**mangled == '\0' || **mangled == '_')
      break;
    string_append(declp, ",");
  }
  string_delete(&arg);
  string_append(declp, ">");
  if (**mangled == '_')
    (*mangled)++;
}

// ARM, HP cfront and EDG template arguments, read from their own copy of the argument text
// so that no argument reads past the class name.
void cfront_template_args(work_stuff *work, const char *args, const char *e, string *declp) {
  // The copy ends in a terminator exactly where the class name ends, so the length checks made
  // further down, which use strlen, count only the argument text.
  char *text = copy_text(args, e - args);
  const char *a = text;
  string_append(declp, "<");
  string arg, type_str;
  string_init(&arg);
  string_init(&type_str);
  bool all_read = true;
  while (*a != '\0') {
    string_delete(&arg);
    const char *before = a;
    bool ok = true;
    switch (*a) {
    case 'X':
      // "X" is a value with its type, printed as a cast: "XiL5" becomes "(int)5". The "L" between
      // type and number is required.
      a++;
      ok = do_type(work, &a, &type_str) != 0;
      if (ok) {
        string_append(&arg, "(");
        string_appends(&arg, &type_str);
        string_delete(&type_str);
        string_append(&arg, ")");
        ok = *a == 'L';
      }
      if (ok) {
        a++;
        ok = snarf_numeric_literal(&a, &arg);
      }
      break;
    case 'L':
      a++;
      ok = snarf_numeric_literal(&a, &arg);
      break;
    default:
      ok = do_type(work, &a, &arg) != 0;
      break;
    }
    // The test on the cursor is needed for the loop to end, as do_type may succeed on an
    // underscore without moving.
    if (!ok || a == before) {
      all_read = false;
      break;
    }
    string_appends(declp, &arg);
    string_append(declp, ",");
  }
  string_delete(&arg);
  string_delete(&type_str);
  // Each argument was followed by a comma, so the last one is taken back. For an empty list the
  // last character is "<" and stays. When reading stopped early the comma is kept, so a cut list
  // ends in ",>".
  if (all_read && declp->p[-1] == ',')
    declp->p--;
  string_append(declp, ">");
  free(text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Counts.

int consume_count(const char **mangled) {
  // Takes all the digits it finds: "12a" gives 12 and leaves the cursor on "a". With no digit the
  // cursor does not move, but after an overflow it is past the whole number, so a caller cannot
  // tell the two failures apart by the result.
  if (!ISDIGIT(**mangled))
    return -1;
  long long count = 0;
  bool overflow = false;
  while (ISDIGIT(**mangled)) {
    // Adding stops at the first value above INT_MAX, so the wider type never overflows; the
    // remaining digits are only skipped.
    if (!overflow) {
      count = count * 10 + (**mangled - '0');
      if (count > INT_MAX)
        overflow = true;
    }
    (*mangled)++;
  }
  return overflow ? -1 : static_cast<int>(count);
}

// "5" gives 5 and "_12_" gives 12, but "12" gives 1 and leaves "2" to be read next. After a
// failure the cursor may already be past the underscore, so callers give up on the name.
int consume_count_with_underscores(const char **mangled) {
  if (**mangled == '_') {
    (*mangled)++;
    if (!ISDIGIT(**mangled))
      return -1;
    int idx = consume_count(mangled);
    if (idx == -1 || **mangled != '_')
      return -1;
    (*mangled)++;
    return idx;
  }
  if (!ISDIGIT(**mangled))
    return -1;
  return *(*mangled)++ - '0';
}

// One digit is the count unless more digits and an underscore follow: "12_" gives 12, while "12"
// gives 1 and leaves the cursor on "2". The look-ahead uses its own pointer, so nothing is
// consumed until the underscore is seen.
bool get_count(const char **mangled, int *count) {
  if (!ISDIGIT(**mangled))
    return false;
  *count = **mangled - '0';
  (*mangled)++;
  if (ISDIGIT(**mangled)) {
    const char *p = *mangled;
    long long n = *count;
    bool overflow = false;
    while (ISDIGIT(*p)) {
      n = n * 10 + (*p - '0');
      // Clamping keeps later steps within range. The overflow counts as a failure only if the
      // underscore turns up; otherwise the first digit stands alone.
      if (n > INT_MAX)
        overflow = true, n = INT_MAX;
      p++;
    }
    if (*p == '_') {
      if (overflow)
        return false;
      *mangled = p + 1;
      *count = static_cast<int>(n);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Types.

int do_type(work_stuff *work, const char **mangled, string *result) {
  // Builds the declarator in decl while reading codes from the outside in, then reads the base
  // type into result and joins them. "PCc" gives decl "*", then "const *", then the base "char":
  // "char const *". result is initialised before the guard can fail, so callers may release it
  // either way.
  string_init(result);
  nesting_guard guard;
  if (guard.exhausted())
    return 0;

  string decl;
  string_init(&decl);
  type_kind_t tk = tk_none;
  bool success = true;
  bool done = false;
  int hops = 0;
  // Declared outside the loop because mangled may point at it for the rest of the function, base
  // type included.
  const char *remembered_type;

  while (success && !done) {
    // Codes such as a long row of "P" loop here without opening a new guard, so the budget is
    // tested on every pass.
    if (demangle_budget_exhausted()) {
      success = false;
      break;
    }
    switch (**mangled) {
    case 'P':
    case 'p':
      (*mangled)++;
      if (!(work->options & DEMOPT_JAVA))
        string_prepend(&decl, "*");
      // Only the outermost pointer or reference sets the kind, and the base type does not override
      // it: "Pi" stays tk_pointer, so a template value of that type is read as a symbol and not as
      // a number.
      if (tk == tk_none)
        tk = tk_pointer;
      break;

    case 'R':
      (*mangled)++;
      string_prepend(&decl, "&");
      if (tk == tk_none)
        tk = tk_reference;
      break;

    case 'A':
      (*mangled)++;
      // A pointer to an array needs brackets to bind correctly: "PA3_i" goes from "*" to "(*)" to
      // "(*)[3]" and ends as "int (*)[3]". A missing bound, as in "A_i", prints "[]".
      if (!string_empty(&decl) && (decl.b[0] == '*' || decl.b[0] == '&')) {
        string_prepend(&decl, "(");
        string_append(&decl, ")");
      }
      string_append(&decl, "[");
      if (**mangled != '_')
        success = demangle_template_value_parm(work, mangled, &decl, tk_integral);
      if (**mangled == '_')
        (*mangled)++;
      string_append(&decl, "]");
      break;

    case 'T': {
      (*mangled)++;
      int n;
      if (!get_count(mangled, &n) || n >= work->ntypes || ++hops > max_back_references) {
        success = false;
      } else {
        // The rest of this type comes from the remembered text; the caller's position stays
        // just after the reference.
        remembered_type = work->typevec[n];
        mangled = &remembered_type;
      }
      break;
    }

    case 'F':
      (*mangled)++;
      // The same bracketing as for arrays: "PFi_v" ends as "void (*)(int)" when argument types are
      // printed. The return type is whatever is read after the underscore.
      if (!string_empty(&decl) && (decl.b[0] == '*' || decl.b[0] == '&')) {
        string_prepend(&decl, "(");
        string_append(&decl, ")");
      }
      if (!demangle_nested_args(work, mangled, &decl) || (**mangled != '_' && **mangled != '\0')) {
        success = false;
        break;
      }
      if (**mangled == '_')
        (*mangled)++;
      break;

    case 'M':
    case 'O': {
      int type_quals = 0;
      bool member = **mangled == 'M';
      (*mangled)++;
      // The text grows outwards from the "*" already in decl. For "PM3FooFi_v" it goes "*)",
      // "::*)", "Foo::*)", "(Foo::*)", "(Foo::*)(int)", and the return type completes "void
      // (Foo::*)(int)".
      string_append(&decl, ")");
      // A qualified name brings its own scope string.
      if (**mangled != 'Q')
        string_prepend(&decl, scope_string(work));
      if (ISDIGIT(**mangled)) {
        int n = consume_count(mangled);
        if (n == -1 || static_cast<int>(strlen(*mangled)) < n) {
          success = false;
          break;
        }
        string_prependn(&decl, *mangled, n);
        *mangled += n;
      } else if (**mangled == 'X' || **mangled == 'Y') {
        string temp;
        // temp needs no release on the failing path, as do_type has already emptied its result.
        success = do_type(work, mangled, &temp) != 0;
        if (!success)
          break;
        string_prepends(&decl, &temp);
        string_delete(&temp);
      } else if (**mangled == 't') {
        string temp;
        string_init(&temp);
        success = demangle_template(work, mangled, &temp, nullptr, true, true);
        if (success)
          string_prepends(&decl, &temp);
        string_delete(&temp);
        if (!success)
          break;
      } else if (**mangled == 'Q') {
        success = demangle_qualified(work, mangled, &decl, false, false);
        if (!success)
          break;
      } else {
        success = false;
        break;
      }

      string_prepend(&decl, "(");
      if (member) {
        // A qualifier here belongs to the member function, not to the pointer. It is held back and
        // written after the argument list, as in "void (Foo::*)(int) const".
        if (**mangled == 'C' || **mangled == 'V' || **mangled == 'u') {
          type_quals |= code_for_qualifier(**mangled);
          (*mangled)++;
        }
        if (**mangled != 'F') {
          success = false;
          break;
        }
        (*mangled)++;
        if (!demangle_nested_args(work, mangled, &decl)) {
          success = false;
          break;
        }
      }
      if (**mangled != '_') {
        success = false;
        break;
      }
      (*mangled)++;
      if (print_qualifiers(work) && type_quals != 0) {
        string_append_blank(&decl);
        string_append(&decl, qualifier_string(type_quals));
      }
      break;
    }

    case 'G':
      (*mangled)++;
      break;

    case 'C':
    case 'V':
    case 'u':
      if (print_qualifiers(work)) {
        if (!string_empty(&decl))
          string_prepend(&decl, " ");
        string_prepend(&decl, qualifier_string(code_for_qualifier(**mangled)));
      }
      (*mangled)++;
      break;

    default:
      done = true;
      break;
    }
  }

  if (success) {
    switch (**mangled) {
    case 'Q':
    case 'K':
      success = demangle_qualified(work, mangled, result, false, true);
      break;

    case 'B': {
      (*mangled)++;
      int n;
      // A null slot is a name that was reserved but has not been completed, as when a class name
      // refers to itself from within its own arguments. The stored text is already printed, so it
      // is copied and not read again.
      if (!get_count(mangled, &n) || n >= work->numb || work->btypevec[n] == nullptr)
        success = false;
      else
        string_append(result, work->btypevec[n]);
      break;
    }

    case 'X':
    case 'Y':
      success = template_parm_ref(work, mangled, result);
      break;

    default: {
      int kind = demangle_fund_type(work, mangled, result);
      success = kind != 0;
      if (tk == tk_none)
        tk = static_cast<type_kind_t>(kind);
      break;
    }
    }
  }

  if (success && !string_empty(&decl)) {
    string_append(result, " ");
    string_appends(result, &decl);
  }
  string_delete(&decl);
  if (!success) {
    string_delete(result);
    return 0;
  }
  // Types read from a qualified name, a "B" code or a template parameter have no kind of their
  // own. They count as integral, so a template value of enumeration type reads as a number, and
  // the result differs from 0, which means failure.
  return tk == tk_none ? tk_integral : tk;
}

// ---------------------------------------------------------------------------------------------
// Argument lists.

bool demangle_args(work_stuff *work, const char **mangled, string *declp) {
  nesting_guard guard;
  if (guard.exhausted())
    return false;

  // Even when nothing is printed the whole list is read, because the cursor must move on and later
  // references need the types to be remembered.
  bool print = print_arg_types(work);
  if (print) {
    string_append(declp, "(");
    if (**mangled == '\0')
      string_append(declp, "void");
  }

  bool need_comma = false;
  string arg;
  // Pending repeats consume no text, so the loop has to go on for them even when the cursor is
  // already at the end.
  while ((**mangled != '_' && **mangled != '\0' && **mangled != 'e') || work->nrepeats > 0) {
    if (**mangled == 'N' || **mangled == 'T') {
      char temptype = *(*mangled)++;
      int r = 1;
      if (temptype == 'N' && (!get_count(mangled, &r) || r > max_repeats))
        return false;
      int t;
      // These styles write an index above 9 without a closing underscore, so all digits are taken
      // once ten types exist. Below that, "N21" must split into two copies of type 1. Indexes are
      // counted from 1 in the cfront schemes, hence the decrement below.
      if ((style_hp(work) || style_arm(work) || style_edg(work)) && work->ntypes >= 10) {
        // With ten or more types the index may have several digits.
        if ((t = consume_count(mangled)) <= 0)
          return false;
      } else if (!get_count(mangled, &t)) {
        return false;
      }
      if (cfront_like(work))
        t--;
      if (t < 0 || t >= work->ntypes)
        return false;
      // Repeats left over from an earlier "n" come out first and do not use up r, since the left
      // test short-circuits. Every copy read from the vector passes through do_arg and is
      // remembered again, so it takes a type number of its own.
      while (work->nrepeats > 0 || --r >= 0) {
        // Copy: remembering the argument below may grow the vector.
        char *tem_copy = xstrdup(work->typevec[t]);
        const char *tem = tem_copy;
        if (need_comma && print)
          string_append(declp, ", ");
        bool ok = do_arg(work, &tem, &arg);
        free(tem_copy);
        if (!ok)
          return false;
        if (print)
          string_appends(declp, &arg);
        string_delete(&arg);
        need_comma = true;
      }
    } else {
      if (need_comma && print)
        string_append(declp, ", ");
      if (!do_arg(work, mangled, &arg))
        return false;
      if (print)
        string_appends(declp, &arg);
      string_delete(&arg);
      need_comma = true;
    }
  }

  if (**mangled == 'e') {
    (*mangled)++;
    if (print) {
      if (need_comma)
        string_append(declp, ",");
      string_append(declp, "...");
    }
  }
  if (print)
    string_append(declp, ")");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Templates.

bool demangle_template(work_stuff *work, const char **mangled, string *tname, string *trawname,
                       bool is_type, bool remember) {
  // With is_type the template's name is read from the text; without it only the arguments are, and
  // they become the current function template's. "t3Foo2Zii5" prints "Foo<int, 5>". On failure
  // tname may hold partial text.
  nesting_guard guard;
  if (guard.exhausted())
    return false;

  bool is_java_array = false;
  (*mangled)++;
  if (is_type) {
    if (**mangled == 'z') {
      // A template-template parameter stands for the template.
      *mangled += 1;
      if (**mangled == '\0')
        return false;
      (*mangled)++;
      int idx = consume_count_with_underscores(mangled);
      if (idx == -1 || consume_count_with_underscores(mangled) == -1)
        return false;
      if (!append_template_arg(work, tname, idx))
        return false;
      if (trawname != nullptr)
        append_template_arg(work, trawname, idx);
    } else {
      int r = consume_count(mangled);
      if (r <= 0 || static_cast<int>(strlen(*mangled)) < r)
        return false;
      // A Java array is printed as its element type and brackets: "t6JArray1Zi" gives "int[]". The
      // name and the angle brackets are left out of tname, while trawname still receives the raw
      // name.
      is_java_array = (work->options & DEMOPT_JAVA) && strncmp(*mangled, "JArray1Z", 8) == 0;
      if (!is_java_array)
        string_appendn(tname, *mangled, r);
      if (trawname != nullptr)
        string_appendn(trawname, *mangled, r);
      *mangled += r;
    }
  }
  if (!is_java_array)
    string_append(tname, "<");

  int r;
  // Every argument reads at least one character.
  if (!get_count(mangled, &r) || r > static_cast<int>(strlen(*mangled)))
    return false;
  if (!is_type) {
    for (int i = 0; i < work->ntmpl_args; i++)
      free(work->tmpl_argvec[i]);
    free(work->tmpl_argvec);
    // Zeroed slots mark arguments not yet read. At least one is allocated, so that the table is
    // not null even for an empty list; null would make later references print as "T0" and the like
    // instead of failing.
    work->tmpl_argvec = static_cast<char **>(xcalloc(r > 0 ? r : 1, sizeof(char *)));
    work->ntmpl_args = r;
  }

  bool success = true;
  for (int i = 0; i < r && success; i++) {
    if (i > 0)
      string_append(tname, ", ");
    const char *before = *mangled;
    string temp;
    string_init(&temp);
    if (**mangled == 'Z') {
      (*mangled)++;
      success = do_type(work, mangled, &temp) != 0;
    } else if (**mangled == 'z') {
      (*mangled)++;
      success = demangle_template_template_parm(work, mangled, tname);
      // The name of the template passed follows its parameter list: "z1Z3Vec" prints "template
      // <class> class Vec". Only the name goes into temp, so a later reference to this argument
      // prints "Vec".
      int r2 = success ? consume_count(mangled) : -1;
      if (r2 > 0 && static_cast<int>(strlen(*mangled)) >= r2) {
        string_append(tname, " ");
        string_appendn(&temp, *mangled, r2);
        *mangled += r2;
      } else {
        success = false;
      }
    } else {
      // A value: its type decides how it reads; the type's own text is not printed.
      int kind = do_type(work, mangled, &temp);
      string_delete(&temp);
      success = kind != 0 &&
                demangle_template_value_parm(work, mangled, &temp, static_cast<type_kind_t>(kind));
    }
    if (success && *mangled == before)
      success = false;
    if (success) {
      // For function templates the printed argument is stored as soon as it is read, so the
      // arguments after it can already refer to it.
      string_appends(tname, &temp);
      if (!is_type)
        work->tmpl_argvec[i] = copy_text(temp.b, string_length(&temp));
    }
    string_delete(&temp);
  }
  if (!success)
    return false;

  if (is_java_array) {
    string_append(tname, "[]");
  } else {
    if (tname->p[-1] == '>')
      string_append(tname, " ");
    string_append(tname, ">");
  }

  if (is_type && remember) {
    // Records everything in tname, so a caller that asks for this must pass it in empty.
    // Registering after the arguments gives the templates nested in them the lower numbers.
    int bindex = register_Btype(work);
    remember_Btype(work, tname->b, string_length(tname), bindex);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Class names.

bool demangle_class_name(work_stuff *work, const char **mangled, string *declp) {
  // The count is checked against the text, so the callee can look at the character just after the
  // name; at worst that is the terminator.
  int n = consume_count(mangled);
  if (n == -1 || static_cast<int>(strlen(*mangled)) < n)
    return false;
  demangle_arm_hp_template(work, mangled, n, declp);
  return true;
}

void demangle_arm_hp_template(work_stuff *work, const char **mangled, int n, string *declp) {
  const char *p;
  const char *args;

  if (style_hp(work) && (*mangled)[n] == 'X') {
    // HP aCC: the name (up to a "<" of specialisation pseudo-arguments), then X and the
    // arguments.
    const char *spec = static_cast<const char *>(memchr(*mangled, '<', n));
    string_appendn(declp, *mangled, spec ? spec - *mangled : n);
    *mangled += n + 1;
    // Notes where the template arguments begin in the printed name, once per name: -1 means not
    // yet set, so inner or later templates leave the first position alone.
    if (work->temp_start == -1)
      work->temp_start = string_length(declp);
    int hold_options = work->options;
    // Function types among the arguments need their parameter lists to be told apart, so these are
    // printed whatever the caller asked for. The options must be put back before returning.
    work->options |= DEMOPT_ARG_LISTS;
    hp_template_args(work, mangled, declp);
    work->options = hold_options;
    return;
  }

  // Here the arguments lie inside the n characters, so only the part before the marker is copied
  // as the name, and the cursor moves over all n at the end, however far the arguments were read.
  if (arm_pt(work, *mangled, n, &p, &args)) {
    string_appendn(declp, *mangled, p - *mangled);
    if (work->temp_start == -1)
      work->temp_start = string_length(declp);
    int hold_options = work->options;
    work->options |= DEMOPT_ARG_LISTS;
    cfront_template_args(work, args, *mangled + n, declp);
    work->options = hold_options;
  } else if (n > 10 && strncmp(*mangled, "_GLOBAL_", 8) == 0 && (*mangled)[9] == 'N' &&
             (*mangled)[8] == (*mangled)[10] && is_joiner((*mangled)[8])) {
    string_append(declp, "{anonymous}");
  } else {
    if (work->temp_start == -1)
      work->temp_start = 0; // no template arguments to leave out
    string_appendn(declp, *mangled, n);
  }
  *mangled += n;
}

// Always produces some text, so callers have no failure to handle. The copy is needed to end the
// name after n characters. The cursor moves only at the end because the fallback still reads from
// it.
void recursively_demangle(work_stuff *work, const char **mangled, string *result, int n) {
  char *recurse = copy_text(*mangled, n);
  char *recurse_dem = cplus_demangle(recurse, work->options);
  if (recurse_dem != nullptr) {
    string_append(result, recurse_dem);
    free(recurse_dem);
  } else {
    string_appendn(result, *mangled, n);
  }
  free(recurse);
  *mangled += n;
}

} // namespace ostra
