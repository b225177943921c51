// Old-style C++ demangler, name structure: the per-request state, the outer shape of a name
// (prefix, special names, function name with its operator encodings, and the tail with its
// class, qualifiers and arguments) and the operator table.
#include "libostra/cplus-dem-old.h"

#include "libostra/safe-ctype.h"
#include "libostra/xmalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostra {

// ---------------------------------------------------------------------------------------------
// Growable text.

namespace {
// Declared ahead of the string functions because the counters they change are defined with the
// other request limits further down.
void over_budget_text();
void charge_text_work(long bytes);

// Makes room for n more bytes after the used text. The first allocation is at least 32 bytes.
// Later growth doubles the used length plus the need: with 30 of 32 bytes used and 5 wanted, the 2
// free bytes are too few and the buffer becomes 2 * (30 + 5) = 70. Pointers into the old buffer
// are invalid afterwards, since xrealloc may move it.
void string_need(string *s, int n) {
  // The text still grows (callers rely on the room), but the request will fail.
  if (string_length(s) + static_cast<long>(n) > max_text)
    over_budget_text();
  charge_text_work(n);
  if (s->b == nullptr) {
    if (n < 32)
      n = 32;
    s->p = s->b = static_cast<char *>(xmalloc(n));
    s->e = s->b + n;
  } else if (s->e - s->p < n) {
    // The used length is taken before the reallocation because p must be rebuilt from the new
    // start of the buffer.
    int used = s->p - s->b;
    n = 2 * (used + n);
    s->b = static_cast<char *>(xrealloc(s->b, n));
    s->p = s->b + used;
    s->e = s->b + n;
  }
}

} // namespace

// An initialised string owns no memory: all three pointers are null, so it counts as empty and
// string_delete on it is harmless.
void string_init(string *s) { s->b = s->p = s->e = nullptr; }

// Resets the pointers after freeing, so the same string can be deleted again or filled anew.
void string_delete(string *s) {
  free(s->b);
  string_init(s);
}

// Drops the text but keeps the buffer, which lets a retry write into it without a new allocation.
void string_clear(string *s) { s->p = s->b; }

bool string_empty(const string *s) { return s->b == s->p; }

int string_length(const string *s) { return s->p - s->b; }

// The text is counted, not NUL-terminated. Whoever needs a C string must append the terminator, as
// internal_cplus_demangle does.
void string_appendn(string *s, const char *text, int n) {
  if (n <= 0)
    return;
  string_need(s, n);
  memcpy(s->p, text, n);
  s->p += n;
}

void string_append(string *s, const char *text) {
  if (text != nullptr)
    string_appendn(s, text, strlen(text));
}

void string_appends(string *s, const string *text) {
  if (!string_empty(text))
    string_appendn(s, text->b, string_length(text));
}

void string_prependn(string *s, const char *text, int n) {
  if (n <= 0)
    return;
  string_need(s, n);
  // The shift of the existing text is charged as well as the n new bytes that string_need has
  // already counted, so many small prepends to a long text use up the work limit.
  charge_text_work(string_length(s));
  memmove(s->b + n, s->b, string_length(s));
  memcpy(s->b, text, n);
  s->p += n;
}

void string_prepend(string *s, const char *text) {
  if (text != nullptr)
    string_prependn(s, text, strlen(text));
}

void string_prepends(string *s, const string *text) {
  if (!string_empty(text))
    string_prependn(s, text->b, string_length(text));
}

// Adds a separating blank only when something precedes it, so a text never starts with one.
void string_append_blank(string *s) {
  if (!string_empty(s))
    string_append(s, " ");
}

// ---------------------------------------------------------------------------------------------
// Tables, qualifiers and joiners.

char cplus_markers[4] = {'$', '.', '$', '\0'};

// The terminator is excluded first, because strchr would find the NUL that ends cplus_markers and
// report the end of a name as a joiner.
bool is_joiner(char c) { return c != '\0' && strchr(cplus_markers, c) != nullptr; }

// Each row pairs a code with its printed text. The leading blank in " new" and its like separates
// the word from "operator" in front of it. Decoding compares the whole code, so order does not
// matter there. cplus_mangle_opname takes the first row that fits, so order decides between rows
// sharing text and flags: "amu" wins over "aml" for "*=", and "pt" over "rf" for "->".
const optable_entry optable[] = {
    {"nw", " new", DEMOPT_QUALIFIERS},
    {"dl", " delete", DEMOPT_QUALIFIERS},
    {"new", " new", 0},
    {"delete", " delete", 0},
    {"vn", " new []", DEMOPT_QUALIFIERS},
    {"vd", " delete []", DEMOPT_QUALIFIERS},
    {"as", "=", DEMOPT_QUALIFIERS},
    {"ne", "!=", DEMOPT_QUALIFIERS},
    {"eq", "==", DEMOPT_QUALIFIERS},
    {"ge", ">=", DEMOPT_QUALIFIERS},
    {"gt", ">", DEMOPT_QUALIFIERS},
    {"le", "<=", DEMOPT_QUALIFIERS},
    {"lt", "<", DEMOPT_QUALIFIERS},
    {"plus", "+", 0},
    {"pl", "+", DEMOPT_QUALIFIERS},
    {"apl", "+=", DEMOPT_QUALIFIERS},
    {"minus", "-", 0},
    {"mi", "-", DEMOPT_QUALIFIERS},
    {"ami", "-=", DEMOPT_QUALIFIERS},
    {"mult", "*", 0},
    {"ml", "*", DEMOPT_QUALIFIERS},
    {"amu", "*=", DEMOPT_QUALIFIERS},
    {"aml", "*=", DEMOPT_QUALIFIERS},
    {"convert", "+", 0},
    {"negate", "-", 0},
    {"trunc_mod", "%", 0},
    {"md", "%", DEMOPT_QUALIFIERS},
    {"amd", "%=", DEMOPT_QUALIFIERS},
    {"trunc_div", "/", 0},
    {"dv", "/", DEMOPT_QUALIFIERS},
    {"adv", "/=", DEMOPT_QUALIFIERS},
    {"truth_andif", "&&", 0},
    {"aa", "&&", DEMOPT_QUALIFIERS},
    {"truth_orif", "||", 0},
    {"oo", "||", DEMOPT_QUALIFIERS},
    {"truth_not", "!", 0},
    {"nt", "!", DEMOPT_QUALIFIERS},
    {"postincrement", "++", 0},
    {"pp", "++", DEMOPT_QUALIFIERS},
    {"postdecrement", "--", 0},
    {"mm", "--", DEMOPT_QUALIFIERS},
    {"bit_ior", "|", 0},
    {"or", "|", DEMOPT_QUALIFIERS},
    {"aor", "|=", DEMOPT_QUALIFIERS},
    {"bit_xor", "^", 0},
    {"er", "^", DEMOPT_QUALIFIERS},
    {"aer", "^=", DEMOPT_QUALIFIERS},
    {"bit_and", "&", 0},
    {"ad", "&", DEMOPT_QUALIFIERS},
    {"aad", "&=", DEMOPT_QUALIFIERS},
    {"bit_not", "~", 0},
    {"co", "~", DEMOPT_QUALIFIERS},
    {"call", "()", 0},
    {"cl", "()", DEMOPT_QUALIFIERS},
    {"alshift", "<<", 0},
    {"ls", "<<", DEMOPT_QUALIFIERS},
    {"als", "<<=", DEMOPT_QUALIFIERS},
    {"arshift", ">>", 0},
    {"rs", ">>", DEMOPT_QUALIFIERS},
    {"ars", ">>=", DEMOPT_QUALIFIERS},
    {"component", "->", 0},
    {"pt", "->", DEMOPT_QUALIFIERS},
    {"rf", "->", DEMOPT_QUALIFIERS},
    {"indirect", "*", 0},
    {"method_call", "->()", 0},
    {"addr", "&", 0},
    {"array", "[]", 0},
    {"vc", "[]", DEMOPT_QUALIFIERS},
    {"compound", ", ", 0},
    {"cm", ", ", DEMOPT_QUALIFIERS},
    {"cond", "?:", 0},
    {"cn", "?:", DEMOPT_QUALIFIERS},
    {"max", ">?", 0},
    {"mx", ">?", DEMOPT_QUALIFIERS},
    {"min", "<?", 0},
    {"mn", "<?", DEMOPT_QUALIFIERS},
    {"nop", "", 0},
    {"rm", "->*", DEMOPT_QUALIFIERS},
    {"sz", "sizeof ", DEMOPT_QUALIFIERS},
};
const size_t optable_size = sizeof optable / sizeof optable[0];
// Stops the build when a row is added or lost without this count being changed too.
static_assert(sizeof optable / sizeof optable[0] == 79);

// The argument is a bit set used directly as the index: 1 is const, 2 volatile and 4 __restrict,
// so 5 gives "const __restrict". The order of the texts must follow these bits. A value outside 0
// to 7 aborts.
const char *qualifier_string(int type_quals) {
  static const char *const texts[8] = {
      "",
      "const",
      "volatile",
      "const volatile",
      "__restrict",
      "const __restrict",
      "volatile __restrict",
      "const volatile __restrict",
  };
  if (type_quals < 0 || type_quals > 7)
    abort();
  return texts[type_quals];
}

// Returns the single bits that qualifier_string combines. Callers must check the letter first,
// because another one ends the process.
int code_for_qualifier(char c) {
  switch (c) {
  case 'C':
    return 1;
  case 'V':
    return 2;
  case 'u':
    return 4;
  default:
    abort(); // the parsing rules pass only C, V and u
  }
}

// ---------------------------------------------------------------------------------------------
// Limits of a request. One set for the whole process: nested requests of the dispatcher
// count towards the limits of the request that made them.

namespace {
// Counts the live nesting_guard objects. The three values below start afresh only when it leaves
// zero.
int nesting_depth = 0;
long steps = 0;
long text_work = 0;
// Once set, this stays set until the next outermost guard, so every level of the current request
// sees the failure and unwinds.
bool over_budget = false;
} // namespace

// The outermost guard starts a new request by clearing the counters. An inner guard keeps them and
// adds a step, so the limits cover the whole tree of calls and not each call alone.
nesting_guard::nesting_guard() {
  if (nesting_depth++ == 0) {
    steps = 0;
    text_work = 0;
    over_budget = false;
  }
  // Two limits are tested: the total number of guards made in the request, which bounds repeated
  // work, and the number alive at once, which bounds stack depth.
  if (++steps > max_steps || nesting_depth > max_nesting)
    over_budget = true;
}
// Only the depth is undone. over_budget keeps its value, so the outcome can still be read after
// the guard is gone.
nesting_guard::~nesting_guard() { nesting_depth--; }
bool nesting_guard::exhausted() const { return over_budget; }
bool demangle_budget_exhausted() { return over_budget; }

namespace {
void over_budget_text() { over_budget = true; }
// Bytes copied or moved while building texts: retries and prepends that each copy a long
// text would otherwise make the work quadratic in the name's length.
void charge_text_work(long bytes) {
  // The charge only raises the flag and never stops the copy. Loops and recursive calls notice it
  // at their next check of the budget.
  text_work += bytes;
  if (text_work > max_text_work)
    over_budget = true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Remembered texts.

namespace {

// Copies exactly len bytes and adds a terminator, so pieces cut out of a longer mangled name
// become C strings. A length of zero gives an empty string, not null. The result is owned by the
// caller.
char *copy_text(const char *start, int len) {
  char *tem = static_cast<char *>(xmalloc(len + 1));
  if (len > 0)
    memcpy(tem, start, len);
  tem[len] = '\0';
  return tem;
}

// Ensures room for one more entry. The capacity begins at first and doubles, for example 3, 6, 12.
// The new slots are not initialised, so callers must write a slot before they count it as used.
void grow_vec(char ***vec, int *size, int used, int first) {
  if (used < *size)
    return;
  *size = *size == 0 ? first : *size * 2;
  *vec = static_cast<char **>(xrealloc(*vec, sizeof(char *) * *size));
}

} // namespace

// Keeps the mangled source text of a type, not its readable form. An entry's index is its position
// in the order of remembering, so skipping or adding a call shifts the number of all later types.
void remember_type(work_stuff *work, const char *start, int len) {
  if (work->forgetting_types)
    return;
  grow_vec(&work->typevec, &work->typevec_size, work->ntypes, 3);
  work->typevec[work->ntypes++] = copy_text(start, len);
}

// Unlike remember_type, this stores readable text. demangle_qualified appends an entry to its
// output as it stands when a K reference names its index.
void remember_Ktype(work_stuff *work, const char *start, int len) {
  grow_vec(&work->ktypevec, &work->ksize, work->numk, 5);
  work->ktypevec[work->numk++] = copy_text(start, len);
}

// Reserves an index before the name is read, so an enclosing name gets a lower number than the
// names nested in it. The slot stays null until remember_Btype fills it, and remains null if
// reading fails.
int register_Btype(work_stuff *work) {
  grow_vec(&work->btypevec, &work->bsize, work->numb, 5);
  int ret = work->numb++;
  work->btypevec[ret] = nullptr;
  return ret;
}

void remember_Btype(work_stuff *work, const char *start, int len, int index) {
  // Releases an earlier text for the same slot. On the first fill the slot holds the null from
  // register_Btype, which free ignores.
  free(work->btypevec[index]);
  work->btypevec[index] = copy_text(start, len);
}

// Empties the list but keeps the vector and its capacity for reuse. Numbering starts again at 0,
// so types remembered later take the indexes of the dropped ones.
void forget_types(work_stuff *work) {
  while (work->ntypes > 0) {
    int i = --work->ntypes;
    free(work->typevec[i]);
    work->typevec[i] = nullptr;
  }
}

// Frees the K and B texts and their vectors and returns counts and capacities to zero, so that
// grow_vec would begin again from nothing.
void squangle_mop_up(work_stuff *work) {
  while (work->numk > 0)
    free(work->ktypevec[--work->numk]);
  while (work->numb > 0)
    free(work->btypevec[--work->numb]);
  free(work->ktypevec);
  free(work->btypevec);
  work->ktypevec = work->btypevec = nullptr;
  work->ksize = work->bsize = 0;
}

namespace {

// The vector may contain null entries, which free accepts. The count is cleared even when there is
// no vector.
void forget_template_args(work_stuff *work) {
  if (work->tmpl_argvec != nullptr) {
    for (int i = 0; i < work->ntmpl_args; i++)
      free(work->tmpl_argvec[i]);
    free(work->tmpl_argvec);
    work->tmpl_argvec = nullptr;
  }
  work->ntmpl_args = 0;
}

void forget_previous_argument(work_stuff *work) {
  if (work->previous_argument != nullptr) {
    // Two allocations are involved: the text buffer and the string object itself, which
    // work_stuff_copy_to_from also obtains from xmalloc.
    string_delete(work->previous_argument);
    free(work->previous_argument);
    work->previous_argument = nullptr;
  }
  work->nrepeats = 0;
}

// Releases the per-name state: argument types, template arguments and the previous argument.
void release_name_state(work_stuff *work) {
  // The K and B tables are deliberately left alone here. They outlive a single name, and only
  // delete_work_stuff or a copy over the state releases them.
  forget_types(work);
  free(work->typevec);
  work->typevec = nullptr;
  work->typevec_size = 0;
  forget_template_args(work);
  forget_previous_argument(work);
}

// Allocates the full capacity rather than just the used part, because the copied size field must
// stay true for grow_vec. Slots past the used ones are left unset. Null entries, such as an
// unfilled B slot, stay null.
char **copy_vec(char *const *from, int used, int size) {
  if (size == 0)
    return nullptr;
  char **to = static_cast<char **>(xmalloc(sizeof(char *) * size));
  for (int i = 0; i < used; i++)
    to[i] = from[i] ? xstrdup(from[i]) : nullptr;
  return to;
}

} // namespace

void delete_work_stuff(work_stuff *work) {
  release_name_state(work);
  squangle_mop_up(work);
}

// Makes a deep copy. The target must already be a valid state, at least a zeroed one, because its
// contents are freed first. Source and target must be different objects.
void work_stuff_copy_to_from(work_stuff *to, const work_stuff *from) {
  delete_work_stuff(to);
  *to = *from;
  // After the member-wise copy both states point to the same vectors. Each owning pointer is
  // therefore replaced by a copy of its own; without this, deleting one state would free the
  // memory of the other.
  to->typevec = copy_vec(from->typevec, from->ntypes, from->typevec_size);
  to->ktypevec = copy_vec(from->ktypevec, from->numk, from->ksize);
  to->btypevec = copy_vec(from->btypevec, from->numb, from->bsize);
  // Template arguments have no separate capacity field, so the count serves as both used length
  // and size.
  to->tmpl_argvec = copy_vec(from->tmpl_argvec, from->ntmpl_args, from->ntmpl_args);
  // When the source has no previous argument, the null taken over by the member-wise copy is
  // already right.
  if (from->previous_argument != nullptr) {
    to->previous_argument = static_cast<string *>(xmalloc(sizeof(string)));
    string_init(to->previous_argument);
    string_appends(to->previous_argument, from->previous_argument);
  }
}

// ---------------------------------------------------------------------------------------------
// Names.

namespace {

// Declared early because iterate_demangle_function must try the whole tail to judge a split of the
// name.
bool demangle_signature(work_stuff *work, const char **mangled, string *declp);

// A counted class name in the tail: a waiting constructor or destructor takes the class name
// (without template arguments) as its own.
bool demangle_class(work_stuff *work, const char **mangled, string *declp) {
  string class_name;
  string_init(&class_name);
  // The B index is taken before the class name is read, so that names nested inside it receive
  // higher numbers.
  int btype = register_Btype(work);
  bool success = false;
  if (demangle_class_name(work, mangled, &class_name)) {
    // The end of the text is saved because the next step may shorten it for a moment. With
    // "Foo<int>" and temp_start 3, a waiting destructor first takes "Foo", which becomes "~Foo".
    // After the end is restored, the full "Foo<int>" goes in front with the scope separator
    // between them.
    char *save_class_name_end = class_name.p;
    // Bit 1 means a constructor or destructor still waits for its class name. Value 2 marks global
    // constructors or destructors and must survive, hence the test of one bit and the subtraction
    // of 1.
    if ((work->constructor & 1) || (work->destructor & 1)) {
      if (work->temp_start > 0 && work->temp_start <= string_length(&class_name))
        class_name.p = class_name.b + work->temp_start;
      string_prepends(declp, &class_name);
      if (work->destructor & 1) {
        string_prepend(declp, "~");
        work->destructor -= 1;
      } else {
        work->constructor -= 1;
      }
    }
    class_name.p = save_class_name_end;
    // Both tables receive the full class name with its template arguments, not the shortened form
    // used for the constructor.
    remember_Ktype(work, class_name.b, string_length(&class_name));
    remember_Btype(work, class_name.b, string_length(&class_name), btype);
    string_prepend(declp, scope_string(work));
    string_prepends(declp, &class_name);
    success = true;
  }
  string_delete(&class_name);
  return success;
}

// "op" joiner code, "op" joiner "assign_" code, "type" joiner type, "__op" type, "__" code.
// Returns true and the readable name in `result` when `name` is one of these forms.
bool operator_name(work_stuff *work, const char *name, int len, string *result) {
  // The assign form reuses the plain operator's row and adds "=": in "op$assign_plus" the code
  // starts at offset 10, "plus" gives "+", and the result is "operator+=". Without the prefix,
  // "op$plus" starts its code at offset 3 and gives "operator+".
  if (len >= 3 && name[0] == 'o' && name[1] == 'p' && is_joiner(name[2])) {
    bool assign = len >= 10 && memcmp(name + 3, "assign_", 7) == 0;
    const char *code = name + (assign ? 10 : 3);
    int code_len = len - (assign ? 10 : 3);
    for (size_t i = 0; i < optable_size; i++) {
      if (static_cast<int>(strlen(optable[i].in)) == code_len &&
          memcmp(optable[i].in, code, code_len) == 0) {
        string_append(result, "operator");
        string_append(result, optable[i].out);
        if (assign)
          string_append(result, "=");
        return true;
      }
    }
    return false;
  }
  if ((len >= 5 && memcmp(name, "type", 4) == 0 && is_joiner(name[4])) ||
      (len >= 4 && memcmp(name, "__op", 4) == 0)) {
    // The type text must be NUL-terminated where the name ends.
    char *text = copy_text(name + (name[0] == 't' ? 5 : 4), len - (name[0] == 't' ? 5 : 4));
    // do_type advances its pointer, so a second one is used and text keeps the address that must
    // be freed.
    const char *tem = text;
    string type;
    bool ok = do_type(work, &tem, &type) != 0;
    if (ok) {
      string_append(result, "operator ");
      string_appends(result, &type);
      string_delete(&type);
    }
    free(text);
    return ok;
  }
  // Reads "__" codes by total length. Four characters hold a two-letter code, so "__pl" is
  // "operator+". Five hold a three-letter code that must start with 'a', so "__apl" is
  // "operator+=". Longer names are ordinary ones.
  if (len >= 4 && name[0] == '_' && name[1] == '_' && ISLOWER(name[2]) && ISLOWER(name[3])) {
    size_t code_len;
    if (len == 4)
      code_len = 2;
    else if (len == 5 && name[2] == 'a' && ISLOWER(name[4]))
      code_len = 3;
    else
      return false;
    for (size_t i = 0; i < optable_size; i++) {
      if (strlen(optable[i].in) == code_len && memcmp(optable[i].in, name + 2, code_len) == 0) {
        string_append(result, "operator");
        string_append(result, optable[i].out);
        return true;
      }
    }
  }
  return false;
}

// The function name is the text before the pair at `scan`; reading continues after the pair.
bool demangle_function_name(work_stuff *work, const char **mangled, string *declp,
                            const char *scan) {
  string name;
  string_init(&name);
  string_appendn(&name, *mangled, scan - *mangled);
  *mangled = scan + 2;

  if (style_hp(work) && **mangled == 'X')
    demangle_arm_hp_template(work, mangled, 0, &name);

  // "__ct" and "__dt" name no text of their own in these styles. They only set the waiting bit,
  // and the class part of the tail supplies the name later, so declp stays unchanged.
  int len = string_length(&name);
  if (cfront_like(work) && len == 4 && name.b[0] == '_' && name.b[1] == '_' &&
      ((name.b[2] == 'c' && name.b[3] == 't') || (name.b[2] == 'd' && name.b[3] == 't'))) {
    if (name.b[2] == 'c')
      work->constructor += 1;
    else
      work->destructor += 1;
    string_delete(&name);
    return true;
  }

  string op;
  string_init(&op);
  if (len > 0 && operator_name(work, name.b, len, &op)) {
    string_delete(&name);
    // This hands over the buffer of op to name, so op must not be deleted on this path. The old
    // buffer of name was freed just before.
    name = op;
  } else {
    string_delete(&op);
  }
  // A name consisting of a single dot is refused, though it is still added to declp. A caller that
  // goes on trying must restore declp itself.
  bool ok = !(string_length(&name) == 1 && name.b[0] == '.');
  string_appends(declp, &name);
  string_delete(&name);
  return ok;
}

// Tries each pair of underscores as the end of the function name until one gives a name whose
// tail also reads.
bool iterate_demangle_function(work_stuff *work, const char **mangled, string *declp,
                               const char *scan) {
  // A pair at the very end of the input has no tail to read.
  if (scan[2] == '\0')
    return false;

  // With nothing to choose between, the tail is left unread and internal_cplus_demangle reads it
  // afterwards. The loop below reads the tail itself and on success leaves the input at its end,
  // so that later call is skipped.
  if (cfront_like(work) || strstr(scan + 2, "__") == nullptr)
    return demangle_function_name(work, mangled, declp, scan);

  // A failed attempt may have moved the input, written output and changed the remembered types.
  // All three are saved here so each attempt starts from the same state.
  const char *mangle_init = *mangled;
  string decl_init;
  string_init(&decl_init);
  string_appends(&decl_init, declp);
  // The braces zero the state, which work_stuff_copy_to_from needs because it first releases what
  // the target holds.
  work_stuff work_init{};
  work_stuff_copy_to_from(&work_init, work);

  bool success = false;
  while (scan[2] != '\0' && !demangle_budget_exhausted()) {
    if (demangle_function_name(work, mangled, declp, scan) &&
        demangle_signature(work, mangled, declp)) {
      success = true;
      break;
    }
    *mangled = mangle_init;
    string_clear(declp);
    string_appends(declp, &decl_init);
    work_stuff_copy_to_from(work, &work_init);

    // Moves to the next run of underscores and settles on its last two. In "foo__bar___3Foo" the
    // scan goes from offset 3 to 5, finds the run at 8, passes it to 11 and steps back to 9, so
    // the next name tried is "foo__bar_". With no further run it stops two before the terminator,
    // which ends the loop.
    scan += 2;
    while (*scan != '\0' && (scan[0] != '_' || scan[1] != '_'))
      scan++;
    while (*scan == '_')
      scan++;
    scan -= 2;
  }
  delete_work_stuff(&work_init);
  string_delete(&decl_init);
  return success;
}

// "__vtbl__" and a sequence of counted names, each optionally followed by "__".
bool arm_special(const char **mangled, string *declp) {
  static const char vtbl[] = "__vtbl__";
  if (strncmp(*mangled, vtbl, 8) != 0)
    return false;
  // The first pass only checks that each count fits the remaining input. Nothing is moved or
  // written until the whole sequence is known to be good, so a refusal leaves both arguments as
  // they were.
  const char *scan = *mangled + 8;
  while (*scan != '\0') {
    int n = consume_count(&scan);
    if (n == -1 || n > static_cast<int>(strlen(scan)))
      return false;
    scan += n;
    if (scan[0] == '_' && scan[1] == '_')
      scan += 2;
  }
  *mangled += 8;
  // Each later name goes in front of the earlier ones: "__vtbl__3Foo3Bar" becomes "Bar::Foo
  // virtual table".
  bool first = true;
  while (**mangled != '\0') {
    int n = consume_count(mangled);
    if (!first)
      string_prepend(declp, "::");
    string_prependn(declp, *mangled, n);
    *mangled += n;
    if ((*mangled)[0] == '_' && (*mangled)[1] == '_')
      *mangled += 2;
    first = false;
  }
  string_append(declp, " virtual table");
  return true;
}

// Matches names such as "_GLOBAL_$N$x", where the same joiner stands on both sides of the N.
// Requiring more than 10 characters keeps the reads of positions 8 to 10 inside the counted name.
bool is_anonymous_namespace(const char *name, int n) {
  return n > 10 && strncmp(name, "_GLOBAL_", 8) == 0 && name[9] == 'N' && name[8] == name[10] &&
         is_joiner(name[8]);
}

// Names of the mox-like styles with their own shapes: destructors, virtual tables, static
// data members, thunks and type_info objects.
bool gnu_special(work_stuff *work, const char **mangled, string *declp) {
  // m stays at the start of the name while *mangled advances, so the tests on the prefix remain
  // valid after a move.
  const char *m = *mangled;
  bool success = true;

  if (m[0] == '_' && is_joiner(m[1]) && m[2] == '_') {
    *mangled += 3;
    // Nothing is printed yet. For "_$_3Foo" the input now stands at "3Foo", and demangle_signature
    // builds both the class and the "~" name from it.
    work->destructor += 1;
    return true;
  }

  // Accepts "__vt_" and "_vt" followed by a joiner. The third character tells them apart: 'v'
  // belongs to the five-character prefix, otherwise the prefix has four.
  if (m[0] == '_' && ((m[1] == '_' && m[2] == 'v' && m[3] == 't' && m[4] == '_') ||
                      (m[1] == 'v' && m[2] == 't' && is_joiner(m[3])))) {
    *mangled += m[2] == 'v' ? 5 : 4;
    while (**mangled != '\0') {
      switch (**mangled) {
      case 'Q':
      case 'K':
        success = demangle_qualified(work, mangled, declp, false, true);
        break;
      case 't':
        success = demangle_template(work, mangled, declp, nullptr, true, true);
        break;
      default: {
        int n;
        if (ISDIGIT(**mangled)) {
          n = consume_count(mangled);
          if (n == -1) {
            success = false;
            break;
          }
          // A count beyond the input (such as ".<digits>" of a static local) adds nothing.
          if (n > static_cast<int>(strlen(*mangled)))
            n = 0;
        } else {
          // A part without a count runs up to the next joiner, or to the end of the input if there
          // is none.
          n = strcspn(*mangled, cplus_markers);
        }
        string_appendn(declp, *mangled, n);
        *mangled += n;
      }
      }
      // The breaks inside the switch leave only the switch, so the loop needs its own exit on
      // failure.
      if (!success)
        break;
      // If a joiner remains, it must stand exactly where the part ended, and it turns into a scope
      // separator. Text before it means the part was read wrongly. With no joiner left, the loop
      // just goes on to any remaining text.
      const char *p = strpbrk(*mangled, cplus_markers);
      if (p == nullptr)
        continue;
      if (p != *mangled) {
        success = false;
        break;
      }
      string_append(declp, scope_string(work));
      (*mangled)++;
    }
    if (success)
      string_append(declp, " virtual table");
    return success;
  }

  const char *p;
  // A static data member, as in "_3Foo$bar": class, joiner, member name. The check for a
  // terminator is needed because strchr also matches the NUL of its list. p remembers the first
  // joiner, which must turn out to follow the class directly.
  if (m[0] == '_' && m[1] != '\0' && strchr("0123456789Qt", m[1]) != nullptr &&
      (p = strpbrk(m, cplus_markers)) != nullptr) {
    (*mangled)++;
    switch (**mangled) {
    case 'Q':
    case 'K':
      success = demangle_qualified(work, mangled, declp, false, true);
      break;
    case 't':
      success = demangle_template(work, mangled, declp, nullptr, true, true);
      break;
    default: {
      int n = consume_count(mangled);
      if (n < 0 || n > static_cast<int>(strlen(*mangled))) {
        success = false;
        break;
      }
      bool anonymous = is_anonymous_namespace(*mangled, n);
      if (anonymous)
        string_append(declp, "{anonymous}");
      else
        string_appendn(declp, *mangled, n);
      *mangled += n;
      // The joiners inside the anonymous namespace's name do not end the class.
      if (anonymous)
        p = strpbrk(*mangled, cplus_markers);
    }
    }
    if (!success || p != *mangled)
      return false;
    (*mangled)++;
    string_append(declp, scope_string(work));
    // The member name is copied as it stands, because no mangled parts follow it.
    string_append(declp, *mangled);
    *mangled += strlen(*mangled);
    return true;
  }

  if (strncmp(m, "__thunk_", 8) == 0) {
    *mangled += 8;
    int delta = consume_count(mangled);
    if (delta == -1 || **mangled == '\0')
      return false;
    (*mangled)++; // the separator
    // The target method is a complete mangled name, read with the same state so that K and B
    // entries carry over. The returned text belongs to this function and is freed after use.
    char *method = internal_cplus_demangle(work, *mangled);
    if (method == nullptr)
      return false;
    // The fixed text takes 36 characters and an int at most 11, so 64 bytes are enough. The delta
    // is printed negated: a count of 4 appears as "delta:-4".
    char buf[64];
    snprintf(buf, sizeof buf, "virtual function thunk (delta:%d) for ", -delta);
    string_append(declp, buf);
    string_append(declp, method);
    free(method);
    *mangled += strlen(*mangled);
    return true;
  }

  if (strncmp(m, "__t", 3) == 0 && (m[3] == 'i' || m[3] == 'f')) {
    const char *what = m[3] == 'i' ? " type_info node" : " type_info function";
    *mangled += 4;
    switch (**mangled) {
    case 'Q':
    case 'K':
      success = demangle_qualified(work, mangled, declp, false, true);
      break;
    case 't':
      success = demangle_template(work, mangled, declp, nullptr, true, true);
      break;
    default: {
      string type;
      success = do_type(work, mangled, &type) != 0;
      if (success) {
        string_appends(declp, &type);
        string_delete(&type);
      }
      break;
    }
    }
    // These names have no tail, so leftover input means the type was not the whole of it.
    if (success && **mangled != '\0')
      success = false;
    if (success)
      string_append(declp, what);
    return success;
  }

  return false;
}

// The prefix of a name: import stubs, global constructors and destructors, and the pair of
// underscores that ends the function name.
bool demangle_prefix(work_stuff *work, const char **mangled, string *declp) {
  size_t len = strlen(*mangled);
  if (len > 6 && (strncmp(*mangled, "_imp__", 6) == 0 || strncmp(*mangled, "__imp_", 6) == 0)) {
    *mangled += 6;
    work->dllimported = 1;
  } else if (len >= 11 && strncmp(*mangled, "_GLOBAL_", 8) == 0 && is_joiner((*mangled)[8]) &&
             (*mangled)[8] == (*mangled)[10] && ((*mangled)[9] == 'D' || (*mangled)[9] == 'I')) {
    // Assigning 2 marks global constructors or destructors. internal_cplus_demangle tests for this
    // value to add the "keyed to" text, and it does not collide with the waiting bit 1.
    if ((*mangled)[9] == 'D')
      work->destructor = 2;
    else
      work->constructor = 2;
    *mangled += 11;
    // The key may itself be a special name, such as a virtual table. If not, any output of the
    // failed attempt is cleared before the normal reading.
    if (gnu_special(work, mangled, declp))
      return true;
    string_clear(declp);
  } else if ((style_arm(work) || style_hp(work) || style_edg(work)) &&
             (strncmp(*mangled, "__std__", 7) == 0 || strncmp(*mangled, "__sti__", 7) == 0)) {
    if ((*mangled)[4] == 'd')
      work->destructor = 2;
    else
      work->constructor = 2;
    *mangled += 7;
  }

  const char *scan = strstr(*mangled, "__");
  if (scan != nullptr) {
    // In a run of more than two underscores, the last two form the separator and the others belong
    // to the name: in "foo___3Bar" the name is "foo_".
    size_t run = strspn(scan, "_");
    if (run > 2)
      scan += run - 2;
  }

  bool success = true;
  if (scan == nullptr) {
    success = false;
  } else if (scan == *mangled && (ISDIGIT(scan[2]) || scan[2] == 'Q' || scan[2] == 't' ||
                                  scan[2] == 'K' || scan[2] == 'H')) {
    if ((style_lucid(work) || style_arm(work) || style_hp(work)) && ISDIGIT(scan[2])) {
      // A local variable: the count is dropped, the rest is the name.
      *mangled = scan + 2;
      consume_count(mangled);
      string_append(declp, *mangled);
      *mangled += strlen(*mangled);
    } else {
      // An empty function name before a class means a constructor, so "__3Foo" only sets the
      // waiting bit. The cfront-like styles spell constructors "__ct" instead and are left out.
      if (!cfront_like(work))
        work->constructor += 1;
      *mangled = scan + 2;
    }
  } else if ((style_arm(work) && scan[2] == 'p' && scan[3] == 't') ||
             (style_edg(work) &&
              ((scan[2] == 't' && scan[3] == 'm') || (scan[2] == 'p' && scan[3] == 's') ||
               (scan[2] == 'p' && scan[3] == 't')))) {
    // The whole rest is a template class name.
    demangle_arm_hp_template(work, mangled, strlen(*mangled), declp);
  } else if (scan == *mangled && !ISDIGIT(scan[2]) && scan[2] != 't') {
    // The name itself starts with underscores, as an operator like "__pl__3Foo" does. The leading
    // run is skipped so that the search finds the pair after the name and not the one it begins
    // with.
    if (!cfront_like(work) || !arm_special(mangled, declp)) {
      while (*scan == '_')
        scan++;
      scan = strstr(scan, "__");
      if (scan == nullptr || scan[2] == '\0')
        success = false;
      else
        return iterate_demangle_function(work, mangled, declp, scan);
    }
  } else if (scan[2] != '\0') {
    return iterate_demangle_function(work, mangled, declp, scan);
  } else {
    success = false;
  }

  // A global constructor or destructor key need not be a mangled name. "foo" after "_GLOBAL_$I$"
  // has no pair of underscores, so it is printed unchanged and the request still succeeds.
  if (!success && (work->constructor == 2 || work->destructor == 2)) {
    string_clear(declp);
    string_append(declp, *mangled);
    *mangled += strlen(*mangled);
    success = true;
  }
  return success;
}

// The tail after the function name: class, qualifiers, template arguments and arguments.
bool demangle_signature(work_stuff *work, const char **mangled, string *declp) {
  // The loop below picks a reader by the next character until the input ends or a part fails.
  // expect_func asks for the arguments in the same round, func_done records that they were read,
  // and expect_return_type admits a return type after them. oldmangled marks where the current
  // type began, so qualifiers read in earlier rounds are included when a counted class or a
  // template is remembered.
  bool success = true;
  bool func_done = false;
  bool expect_func = false;
  bool expect_return_type = false;
  const char *oldmangled = nullptr;

  while (success && **mangled != '\0') {
    switch (**mangled) {
    case 'Q':
      oldmangled = *mangled;
      success = demangle_qualified(work, mangled, declp, true, false);
      if (success)
        remember_type(work, oldmangled, *mangled - oldmangled);
      if (mox_like(work))
        expect_func = true;
      oldmangled = nullptr;
      break;

    case 'K':
      success = demangle_qualified(work, mangled, declp, true, false);
      if (mox_like(work))
        expect_func = true;
      oldmangled = nullptr;
      break;

    case 'S':
      if (oldmangled == nullptr)
        oldmangled = *mangled;
      (*mangled)++;
      work->static_type = 1;
      break;

    case 'C':
    case 'V':
    case 'u':
      // Qualifiers of the member function are collected as bits and printed only at the end, after
      // the arguments.
      work->type_quals |= code_for_qualifier(**mangled);
      if (oldmangled == nullptr)
        oldmangled = *mangled;
      (*mangled)++;
      break;

    case 'L':
      if (style_hp(work)) {
        const char *end = strchr(*mangled, '_');
        if (end == nullptr)
          success = false;
        else
          *mangled = end + 1;
      } else {
        success = false;
      }
      break;

    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      if (oldmangled == nullptr)
        oldmangled = *mangled;
      // Clears the mark left by an earlier class. demangle_class shortens the constructor's name
      // only when this value is positive.
      work->temp_start = -1;
      success = demangle_class(work, mangled, declp);
      if (success)
        remember_type(work, oldmangled, *mangled - oldmangled);
      // These styles may put the arguments right after the class with no 'F'. When an 'F' does
      // follow, its own case reads them, so asking here too would read them twice.
      if ((mox_like(work) || style_edg(work)) && **mangled != 'F')
        expect_func = true;
      oldmangled = nullptr;
      break;

    case 'B': {
      string s;
      success = do_type(work, mangled, &s) != 0;
      // The text of s is used and released only if do_type succeeded, and the scope separator is
      // added before it goes in front of the function name.
      if (success) {
        string_append(&s, scope_string(work));
        string_prepends(declp, &s);
        string_delete(&s);
      }
      oldmangled = nullptr;
      expect_func = true;
      break;
    }

    case 'F':
      oldmangled = nullptr;
      func_done = true;
      (*mangled)++;
      // Class names seen so far must not take up numbers in these styles, where type numbering
      // starts with the arguments.
      if (cfront_like(work))
        forget_types(work);
      success = demangle_args(work, mangled, declp);
      // These styles can give a return type after the arguments. It is read to move past it and
      // check it, then dropped without being printed.
      if (success && (style_auto(work) || style_edg(work)) && **mangled == '_') {
        string return_type;
        (*mangled)++;
        success = do_type(work, mangled, &return_type) != 0;
        if (success)
          string_delete(&return_type);
      }
      break;

    case 't': {
      string trawname, tname;
      string_init(&trawname);
      string_init(&tname);
      if (oldmangled == nullptr)
        oldmangled = *mangled;
      // tname receives the full template class and trawname its bare name. For a waiting
      // constructor, declp is empty at first, gets the full class with a separator in front, and
      // then the bare name behind it, as in "Foo<int>::Foo".
      success = demangle_template(work, mangled, &tname, &trawname, true, true);
      if (success) {
        remember_type(work, oldmangled, *mangled - oldmangled);
        string_append(&tname, scope_string(work));
        string_prepends(declp, &tname);
        if (work->destructor & 1) {
          string_prepend(&trawname, "~");
          string_appends(declp, &trawname);
          work->destructor -= 1;
        } else if (work->constructor & 1) {
          string_appends(declp, &trawname);
          work->constructor -= 1;
        }
      }
      string_delete(&trawname);
      string_delete(&tname);
      oldmangled = nullptr;
      expect_func = true;
      break;
    }

    case '_':
      // Accepted only after an 'H' template list has announced a return type. The type is put
      // before everything printed so far, with a blank between.
      if (mox_like(work) && expect_return_type) {
        string return_type;
        (*mangled)++;
        success = do_type(work, mangled, &return_type) != 0;
        if (success) {
          string_append_blank(&return_type);
          string_prepends(declp, &return_type);
          string_delete(&return_type);
        }
      } else if (style_hp(work)) {
        // An alternate entry point.
        (*mangled)++;
        while (ISDIGIT(**mangled))
          (*mangled)++;
      } else {
        success = false;
      }
      break;

    case 'H':
      if (mox_like(work)) {
        success = demangle_template(work, mangled, declp, nullptr, false, false);
        // Constructors have no return type in the name, so none is expected after them.
        if (!(work->constructor & 1))
          expect_return_type = true;
        // One separator character must follow the template list. Skipping it without this check
        // would step over the terminator and read past the input.
        if (**mangled == '\0')
          success = false;
        else
          (*mangled)++;
        break;
      }
      [[fallthrough]];

    default:
      if (mox_like(work)) {
        func_done = true;
        success = demangle_args(work, mangled, declp);
      } else {
        success = false;
      }
      break;
    }

    // Runs in the same round that read the class. This matters when the input is already at its
    // end, because the loop would stop before another round could read the arguments.
    if (success && expect_func) {
      func_done = true;
      if (style_lucid(work) || style_arm(work) || style_edg(work))
        forget_types(work);
      success = demangle_args(work, mangled, declp);
      expect_func = false;
    }
  }

  // A tail that never reached the arguments still goes through demangle_args once, with the input
  // at its end.
  if (success && !func_done && mox_like(work))
    success = demangle_args(work, mangled, declp);

  if (success && print_arg_types(work)) {
    // "static" and the qualifiers describe the member function, so they come after its argument
    // list, and only when argument types are printed.
    if (work->static_type)
      string_append(declp, " static");
    if (work->type_quals != 0) {
      string_append_blank(declp);
      string_append(declp, qualifier_string(work->type_quals));
    }
  }
  return success;
}

} // namespace

bool demangle_qualified(work_stuff *work, const char **mangled, string *result, bool isfuncname,
                        bool append) {
  // Qualified names can contain templates whose arguments are qualified names again. The guard
  // limits both the depth and the total amount of this recursion.
  nesting_guard guard;
  if (guard.exhausted())
    return false;

  int bindex = register_Btype(work);
  // The function-name role matters only for a waiting constructor or destructor.
  isfuncname = isfuncname && ((work->constructor & 1) || (work->destructor & 1));

  string temp, last_name;
  string_init(&temp);
  string_init(&last_name);

  int qualifiers = 0;
  bool success = true;
  // A K reference replaces the whole name with a remembered text. The qualifier count stays 0, so
  // the loop below is passed over.
  if ((*mangled)[0] == 'K') {
    (*mangled)++;
    int idx = consume_count_with_underscores(mangled);
    if (idx == -1 || idx >= work->numk)
      success = false;
    else
      string_append(&temp, work->ktypevec[idx]);
  } else {
    // The count has two forms: a single digit from 1 to 9, optionally followed by "_", or a longer
    // number introduced by "_". In "Q23Foo3Bar" the count is 2, reading goes on at "3Foo", and the
    // result joins Foo and Bar.
    char c = (*mangled)[1];
    if (c == '_') {
      (*mangled)++;
      qualifiers = consume_count_with_underscores(mangled);
      if (qualifiers == -1)
        success = false;
    } else if (c >= '1' && c <= '9') {
      qualifiers = c - '0';
      if ((*mangled)[2] == '_')
        (*mangled)++;
      *mangled += 2;
    } else {
      success = false;
    }
  }
  // The failing paths above have put no text in temp or last_name, so there is nothing to release.
  if (!success)
    return false;

  while (qualifiers-- > 0) {
    // Every newly read prefix becomes a K entry, so Foo and then Foo with Bar get successive
    // numbers. A prefix that ends in a K reference is not entered again, since that would shift
    // the numbers after it.
    bool remember_K = true;
    // Only the innermost name may remain after the loop, because a constructor or destructor is
    // named after it.
    string_delete(&last_name);
    if (**mangled == '_')
      (*mangled)++;
    // Every qualifier reads something, so a huge count cannot spin at the end of the input.
    const char *before = *mangled;
    if (**mangled == '\0') {
      success = false;
      break;
    }
    if (**mangled == 't') {
      success = demangle_template(work, mangled, &temp, &last_name, true, false);
    } else if (**mangled == 'K') {
      (*mangled)++;
      int idx = consume_count_with_underscores(mangled);
      if (idx == -1 || idx >= work->numk)
        success = false;
      else
        string_append(&temp, work->ktypevec[idx]);
      remember_K = false;
    } else if (style_edg(work)) {
      int namelength = consume_count(mangled);
      if (namelength == -1 || namelength > static_cast<int>(strlen(*mangled)))
        success = false;
      else
        recursively_demangle(work, mangled, &temp, namelength);
    } else {
      success = do_type(work, mangled, &last_name) != 0;
      if (success)
        string_appends(&temp, &last_name);
    }
    if (success && *mangled == before)
      success = false;
    if (!success)
      break;
    // Remembered before the separator is added, so that an entry can be used as a complete name.
    if (remember_K)
      remember_Ktype(work, temp.b, string_length(&temp));
    if (qualifiers > 0)
      string_append(&temp, scope_string(work));
  }

  if (success) {
    // Stored before the constructor or destructor name is added, so the B entry names the class
    // only.
    remember_Btype(work, temp.b, string_length(&temp), bindex);
    if (isfuncname) {
      string_append(&temp, scope_string(work));
      if (work->destructor & 1)
        string_append(&temp, "~");
      // Repeats the innermost name as the function name. For a destructor of Bar inside Foo, temp
      // ends in "Bar", the separator and "~Bar".
      string_appends(&temp, &last_name);
    }
    // Appending suits callers that build a text from left to right. Otherwise result already holds
    // a function name, and the class goes in front with a separator.
    if (append) {
      string_appends(result, &temp);
    } else {
      if (!string_empty(result))
        string_append(&temp, scope_string(work));
      string_prepends(result, &temp);
    }
  }
  string_delete(&last_name);
  string_delete(&temp);
  return success;
}

// Demangles one complete name and returns an allocated C string that the caller must free, or null
// on failure. It can be entered again with the same work, as the thunk case does, so the flags of
// the outer name are saved here and put back at the end.
char *internal_cplus_demangle(work_stuff *work, const char *mangled) {
  nesting_guard guard;
  if (guard.exhausted() || mangled == nullptr || *mangled == '\0')
    return nullptr;

  int s1 = work->constructor;
  int s2 = work->destructor;
  int s3 = work->static_type;
  int s4 = work->type_quals;
  work->constructor = work->destructor = 0;
  work->type_quals = 0;
  work->dllimported = 0;

  string decl;
  string_init(&decl);
  bool success = false;
  // Special shapes are tried first because demangle_prefix would read them as ordinary names. On
  // failure the partial output is cleared.
  if (mox_like(work)) {
    success = gnu_special(work, &mangled, &decl);
    if (!success)
      string_clear(&decl);
  }
  if (!success)
    success = demangle_prefix(work, &mangled, &decl);
  // Input may remain because demangle_prefix often reads only the function name, and a destructor
  // from gnu_special leaves its class unread.
  if (success && *mangled != '\0')
    success = demangle_signature(work, &mangled, &decl);

  if (work->constructor == 2) {
    string_prepend(&decl, "global constructors keyed to ");
    work->constructor = 0;
  } else if (work->destructor == 2) {
    string_prepend(&decl, "global destructors keyed to ");
    work->destructor = 0;
  }
  // Added last, so the import text stands in front of a "keyed to" text.
  if (work->dllimported == 1) {
    string_prepend(&decl, "import stub for ");
    work->dllimported = 0;
  }

  // Done on success and failure alike. The K and B tables stay, so whoever owns work must still
  // call delete_work_stuff.
  release_name_state(work);
  char *demangled = nullptr;
  // An accepted name that printed nothing is no demangling at all.
  if (success && !string_empty(&decl) && !guard.exhausted()) {
    // Appends one byte, the NUL of the empty literal, which turns the counted text into a C
    // string. The buffer then passes to the caller, so decl is not deleted on this path.
    string_appendn(&decl, "", 1);
    demangled = decl.b;
  } else {
    string_delete(&decl);
  }

  work->constructor = s1;
  work->destructor = s2;
  work->static_type = s3;
  work->type_quals = s4;
  return demangled;
}

// ---------------------------------------------------------------------------------------------
// Operator names on their own.

int cplus_demangle_opname(const char *opname, char *result, int options) {
  // The result is a valid empty string even when the name is not an operator. The buffer must have
  // room for the readable name and its terminator, because no size is passed.
  result[0] = '\0';
  // Type conversion names run through do_type, which needs a state. A zeroed one with only the
  // options set is enough, and it is released below.
  work_stuff work{};
  work.options = options;
  string text;
  string_init(&text);
  int ret = 0;
  if (operator_name(&work, opname, strlen(opname), &text)) {
    memcpy(result, text.b, string_length(&text));
    result[string_length(&text)] = '\0';
    ret = 1;
  }
  string_delete(&text);
  delete_work_stuff(&work);
  return ret;
}

// The reverse lookup wants the text exactly as the table prints it, without "operator" but with
// any leading blank, as in " new". The options choose the set of codes: "+" gives "pl" with
// DEMOPT_QUALIFIERS and "plus" without it. The result points into the table and must not be freed;
// null means no row fits.
const char *cplus_mangle_opname(const char *opname, int options) {
  size_t len = strlen(opname);
  for (size_t i = 0; i < optable_size; i++) {
    if (strlen(optable[i].out) == len &&
        (options & DEMOPT_QUALIFIERS) == (optable[i].flags & DEMOPT_QUALIFIERS) &&
        memcmp(optable[i].out, opname, len) == 0)
      return optable[i].in;
  }
  return nullptr;
}

} // namespace ostra
