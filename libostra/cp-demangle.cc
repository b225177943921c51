// The C++ ABI demangler: the parser that reads an Itanium-mangled name (also Java names in
// that mangling, keyed "_GLOBAL_" names and bare types) into a tree of components, and the
// request entries that parse and print one name.
#include "libostra/cp-demangle.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ostra {

namespace {

// Deeper nesting than this is treated as malformed input rather than risking the stack.
constexpr int D_MAX_PARSE_DEPTH = 512;

// These tests compare plain ASCII ranges, so the result does not depend on the locale and a
// negative char simply fails them.
bool d_is_digit(char c) { return c >= '0' && c <= '9'; }
bool d_is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool d_is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The end of input reads as '\0', so callers can peek without a bounds check and treat '\0' as
// "nothing left". The loops that scan ahead rely on this to stop.
char d_peek_char(const d_info *di) { return di->n < di->send ? *di->n : '\0'; }
char d_peek_next_char(const d_info *di) { return di->n + 1 < di->send ? di->n[1] : '\0'; }
const char *d_str(const d_info *di) { return di->n; }
size_t d_left_len(const d_info *di) { return size_t(di->send - di->n); }

// Comparing the count with what is left, rather than adding first, keeps the pointer from being
// formed beyond send. An oversized count stops at send without an error, so callers for whom a
// short input is a failure test d_left_len first, as d_identifier does.
void d_advance(d_info *di, size_t count) {
  di->n = count < d_left_len(di) ? di->n + count : di->send;
}

// At the end of input this returns '\0' and stays in place, so reading two characters in a row, as
// d_operator_name does, cannot run past send.
char d_next_char(d_info *di) {
  char c = d_peek_char(di);
  if (c != '\0')
    ++di->n;
  return c;
}

// Consumes the character only when it matches, which makes it usable both for required marks and
// for optional ones. The argument must be a real character: '\0' would match at the end of input
// and move n past send.
bool d_check_char(d_info *di, char c) {
  if (d_peek_char(di) != c)
    return false;
  ++di->n;
  return true;
}

// Counts one level of recursion for as long as it lives.
class d_depth_guard {
public:
  // Because the destructor takes the level back, each early return of a parsing function leaves
  // depth as it found it. Copying is deleted since a second object would decrement the same level
  // twice.
  explicit d_depth_guard(d_info *di) : di_(di) { ++di_->depth; }
  ~d_depth_guard() { --di_->depth; }
  d_depth_guard(const d_depth_guard &) = delete;
  d_depth_guard &operator=(const d_depth_guard &) = delete;
  // The guard has already counted itself, so level 512 still passes and level 513 is refused. One
  // counter is shared by names, encodings, types, template argument lists and expressions, which
  // call each other, so a single nested construct may use several levels.
  bool too_deep() const { return di_->depth > D_MAX_PARSE_DEPTH; }

private:
  d_info *di_;
};

} // namespace

// The rows are the code, the printed text, its length and the number of operands. They must stay
// sorted by code in ASCII order, capitals before small letters ("aN", "aS", "aa"), because
// d_operator_name finds a code by bisection; a row out of order could make itself or its
// neighbours unreachable. The null row at the end is not part of the search.
const demangle_operator_info cplus_demangle_operators[] = {
    {"aN", "&=", 2, 2},       {"aS", "=", 1, 2},        {"aa", "&&", 2, 2},
    {"ad", "&", 1, 1},        {"an", "&", 1, 2},        {"at", "alignof ", 8, 1},
    {"az", "alignof ", 8, 1}, {"cl", "()", 2, 2},       {"cm", ",", 1, 2},
    {"co", "~", 1, 1},        {"dV", "/=", 2, 2},       {"da", "delete[]", 8, 1},
    {"de", "*", 1, 1},        {"dl", "delete", 6, 1},   {"dt", ".", 1, 2},
    {"dv", "/", 1, 2},        {"eO", "^=", 2, 2},       {"eo", "^", 1, 2},
    {"eq", "==", 2, 2},       {"ge", ">=", 2, 2},       {"gt", ">", 1, 2},
    {"ix", "[]", 2, 2},       {"lS", "<<=", 3, 2},      {"le", "<=", 2, 2},
    {"ls", "<<", 2, 2},       {"lt", "<", 1, 2},        {"mI", "-=", 2, 2},
    {"mL", "*=", 2, 2},       {"mi", "-", 1, 2},        {"ml", "*", 1, 2},
    {"mm", "--", 2, 1},       {"na", "new[]", 5, 1},    {"ne", "!=", 2, 2},
    {"ng", "-", 1, 1},        {"nt", "!", 1, 1},        {"nw", "new", 3, 1},
    {"oR", "|=", 2, 2},       {"oo", "||", 2, 2},       {"or", "|", 1, 2},
    {"pL", "+=", 2, 2},       {"pl", "+", 1, 2},        {"pm", "->*", 3, 2},
    {"pp", "++", 2, 1},       {"ps", "+", 1, 1},        {"pt", "->", 2, 2},
    {"qu", "?", 1, 3},        {"rM", "%=", 2, 2},       {"rS", ">>=", 3, 2},
    {"rm", "%", 1, 2},        {"rs", ">>", 2, 2},       {"st", "sizeof ", 7, 1},
    {"sz", "sizeof ", 7, 1},  {nullptr, nullptr, 0, 0},
};

namespace {
// The count leaves out the closing null row. The assertion stops the build when a row is added or
// removed without changing this number, which would otherwise cut off the last codes or let the
// search reach the null row.
constexpr int D_OPERATOR_COUNT = 52;
static_assert(sizeof cplus_demangle_operators / sizeof cplus_demangle_operators[0] ==
              D_OPERATOR_COUNT + 1);
} // namespace

// Expands to each text with its length, taking 1 from sizeof for the terminating NUL. It works
// only on string literals, since sizeof of a pointer would give the pointer's size.
#define D_NAMES(n, j) n, int(sizeof n - 1), j, int(sizeof j - 1)
#define D_EMPTY_ROW nullptr, 0, nullptr, 0, D_PRINT_DEFAULT

// Position is meaning here. Rows 0 to 25 belong to the letters 'a' to 'z' and are reached as peek
// - 'a', so 'i' is row 8, "int". Letters that are no builtin type, such as 'k' or 'p', keep an
// empty row to hold the places of those after them. Rows 26 to 35 are reached by fixed numbers
// from the 'D' codes in d_type_inner, so new rows can only go at the end. The second name of each
// row is the Java one.
const demangle_builtin_type_info cplus_demangle_builtin_types[D_BUILTIN_TYPE_COUNT] = {
    {D_NAMES("signed char", "signed char"), D_PRINT_DEFAULT},
    {D_NAMES("bool", "boolean"), D_PRINT_BOOL},
    {D_NAMES("char", "byte"), D_PRINT_DEFAULT},
    {D_NAMES("double", "double"), D_PRINT_FLOAT},
    {D_NAMES("long double", "long double"), D_PRINT_FLOAT},
    {D_NAMES("float", "float"), D_PRINT_FLOAT},
    {D_NAMES("__float128", "__float128"), D_PRINT_FLOAT},
    {D_NAMES("unsigned char", "unsigned char"), D_PRINT_DEFAULT},
    {D_NAMES("int", "int"), D_PRINT_INT},
    {D_NAMES("unsigned int", "unsigned"), D_PRINT_UNSIGNED},
    {D_EMPTY_ROW},
    {D_NAMES("long", "long"), D_PRINT_LONG},
    {D_NAMES("unsigned long", "unsigned long"), D_PRINT_UNSIGNED_LONG},
    {D_NAMES("__int128", "__int128"), D_PRINT_DEFAULT},
    {D_NAMES("unsigned __int128", "unsigned __int128"), D_PRINT_DEFAULT},
    {D_EMPTY_ROW},
    {D_EMPTY_ROW},
    {D_EMPTY_ROW},
    {D_NAMES("short", "short"), D_PRINT_DEFAULT},
    {D_NAMES("unsigned short", "unsigned short"), D_PRINT_DEFAULT},
    {D_EMPTY_ROW},
    {D_NAMES("void", "void"), D_PRINT_VOID},
    {D_NAMES("wchar_t", "char"), D_PRINT_DEFAULT},
    {D_NAMES("long long", "long"), D_PRINT_LONG_LONG},
    {D_NAMES("unsigned long long", "unsigned long long"), D_PRINT_UNSIGNED_LONG_LONG},
    {D_NAMES("...", "..."), D_PRINT_DEFAULT},
    {D_NAMES("decimal32", "decimal32"), D_PRINT_DEFAULT},
    {D_NAMES("decimal64", "decimal64"), D_PRINT_DEFAULT},
    {D_NAMES("decimal128", "decimal128"), D_PRINT_DEFAULT},
    {D_NAMES("half", "half"), D_PRINT_FLOAT},
    {D_NAMES("char16_t", "char16_t"), D_PRINT_DEFAULT},
    {D_NAMES("char32_t", "char32_t"), D_PRINT_DEFAULT},
    {D_NAMES("decltype(nullptr)", "decltype(nullptr)"), D_PRINT_DEFAULT},
    {D_NAMES("auto", "auto"), D_PRINT_DEFAULT},
    {D_NAMES("decltype(auto)", "decltype(auto)"), D_PRINT_DEFAULT},
    {D_NAMES("char8_t", "char8_t"), D_PRINT_DEFAULT},
};

#undef D_NAMES
#undef D_EMPTY_ROW

namespace {

// One standard abbreviation, the letter after "S". The simple text is used normally and the full
// one when verbose substitutions are asked for or a constructor or destructor follows; see
// d_substitution.
struct d_standard_sub_info {
  char code;
  const char *simple_expansion;
  int simple_len;
  const char *full_expansion;
  int full_len;
  // The bare class name that a following constructor or destructor repeats. It is null for 't',
  // which is a namespace and so leaves the last name alone.
  const char *set_last_name;
  int set_last_name_len;
};

#define D_TEXT(s) s, int(sizeof s - 1)

// The 't' row serves "St" inside a nested name, which comes here through d_prefix. Outside one,
// d_name_inner reads "St" itself, because an unqualified name has to follow.
const d_standard_sub_info standard_subs[] = {
    {'t', D_TEXT("std"), D_TEXT("std"), nullptr, 0},
    {'a', D_TEXT("std::allocator"), D_TEXT("std::allocator"), D_TEXT("allocator")},
    {'b', D_TEXT("std::basic_string"), D_TEXT("std::basic_string"), D_TEXT("basic_string")},
    {'s', D_TEXT("std::string"),
     D_TEXT("std::basic_string<char, std::char_traits<char>, std::allocator<char> >"),
     D_TEXT("basic_string")},
    {'i', D_TEXT("std::istream"), D_TEXT("std::basic_istream<char, std::char_traits<char> >"),
     D_TEXT("basic_istream")},
    {'o', D_TEXT("std::ostream"), D_TEXT("std::basic_ostream<char, std::char_traits<char> >"),
     D_TEXT("basic_ostream")},
    {'d', D_TEXT("std::iostream"), D_TEXT("std::basic_iostream<char, std::char_traits<char> >"),
     D_TEXT("basic_iostream")},
};

#undef D_TEXT

// ---- Making components ----

demangle_component *d_make_empty(d_info *di) {
  // Components come from one array allocated before parsing, and a slot is never given back on its
  // own. When the array is used up this returns null, which the callers pass upwards as a parse
  // failure. The memory arrives uninitialized from malloc, so clearing the slot is what makes
  // unset operands null.
  if (di->next_comp >= di->num_comps)
    return nullptr;
  demangle_component *p = &di->comps[di->next_comp++];
  std::memset(p, 0, sizeof *p);
  return p;
}

// Makes a component with component operands, refusing missing required operands.
demangle_component *d_make_comp(d_info *di, demangle_component_type type, demangle_component *left,
                                demangle_component *right) {
  // The cases are grouped by the operands a kind cannot do without: both, the left, the right, or
  // none. Callers lean on this by passing the result of a parsing function straight in as an
  // operand. For "P" and an unreadable type, the pointer gets a null left operand, and null comes
  // back without a separate test. A new kind must be put in the right group or failures will slip
  // into the tree.
  switch (type) {
  case DEMANGLE_COMPONENT_QUAL_NAME:
  case DEMANGLE_COMPONENT_LOCAL_NAME:
  case DEMANGLE_COMPONENT_TYPED_NAME:
  case DEMANGLE_COMPONENT_TEMPLATE:
  case DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE:
  case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
  case DEMANGLE_COMPONENT_PTRMEM_TYPE:
  case DEMANGLE_COMPONENT_VECTOR_TYPE:
  case DEMANGLE_COMPONENT_UNARY:
  case DEMANGLE_COMPONENT_BINARY:
  case DEMANGLE_COMPONENT_BINARY_ARGS:
  case DEMANGLE_COMPONENT_TRINARY:
  case DEMANGLE_COMPONENT_TRINARY_ARG1:
  case DEMANGLE_COMPONENT_TRINARY_ARG2:
  case DEMANGLE_COMPONENT_LITERAL:
  case DEMANGLE_COMPONENT_LITERAL_NEG:
  case DEMANGLE_COMPONENT_COMPOUND_NAME:
  case DEMANGLE_COMPONENT_TAGGED_NAME:
    if (left == nullptr || right == nullptr)
      return nullptr;
    break;
  case DEMANGLE_COMPONENT_VTABLE:
  case DEMANGLE_COMPONENT_VTT:
  case DEMANGLE_COMPONENT_TYPEINFO:
  case DEMANGLE_COMPONENT_TYPEINFO_NAME:
  case DEMANGLE_COMPONENT_TYPEINFO_FN:
  case DEMANGLE_COMPONENT_THUNK:
  case DEMANGLE_COMPONENT_VIRTUAL_THUNK:
  case DEMANGLE_COMPONENT_COVARIANT_THUNK:
  case DEMANGLE_COMPONENT_JAVA_CLASS:
  case DEMANGLE_COMPONENT_GUARD:
  case DEMANGLE_COMPONENT_REFTEMP:
  case DEMANGLE_COMPONENT_TLS_INIT:
  case DEMANGLE_COMPONENT_TLS_WRAPPER:
  case DEMANGLE_COMPONENT_HIDDEN_ALIAS:
  case DEMANGLE_COMPONENT_POINTER:
  case DEMANGLE_COMPONENT_REFERENCE:
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
  case DEMANGLE_COMPONENT_COMPLEX:
  case DEMANGLE_COMPONENT_IMAGINARY:
  case DEMANGLE_COMPONENT_VENDOR_TYPE:
  case DEMANGLE_COMPONENT_CAST:
  case DEMANGLE_COMPONENT_JAVA_RESOURCE:
  case DEMANGLE_COMPONENT_DECLTYPE:
  case DEMANGLE_COMPONENT_PACK_EXPANSION:
  case DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS:
  case DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS:
    if (left == nullptr)
      return nullptr;
    break;
  // The left operand is the dimension, which is missing for an array of unknown bound ("A_i"); the
  // element type on the right is not optional.
  case DEMANGLE_COMPONENT_ARRAY_TYPE:
    if (right == nullptr)
      return nullptr;
    break;
  // These kinds may lack operands for good or for a while: a function type without a return type,
  // an empty argument list, or a qualifier that d_cv_qualifiers creates first and its caller fills
  // later.
  case DEMANGLE_COMPONENT_FUNCTION_TYPE:
  case DEMANGLE_COMPONENT_RESTRICT:
  case DEMANGLE_COMPONENT_VOLATILE:
  case DEMANGLE_COMPONENT_CONST:
  case DEMANGLE_COMPONENT_RESTRICT_THIS:
  case DEMANGLE_COMPONENT_VOLATILE_THIS:
  case DEMANGLE_COMPONENT_CONST_THIS:
  case DEMANGLE_COMPONENT_REFERENCE_THIS:
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
  case DEMANGLE_COMPONENT_ARGLIST:
  case DEMANGLE_COMPONENT_TEMPLATE_ARGLIST:
    break;
  default:
    // Kinds with other operands have their own constructors.
    return nullptr;
  }
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = type;
    p->u.s_binary.left = left;
    p->u.s_binary.right = right;
  }
  return p;
}

// The component points at the text and does not copy it, so the mangled input, or a static string,
// must live as long as the tree. A null slot and a length of 0 are both refused by the fill
// function.
demangle_component *d_make_name(d_info *di, const char *s, int len) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_name(p, s, len))
    return nullptr;
  return p;
}

demangle_component *d_make_number(d_info *di, long number, demangle_component_type type) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = type;
    p->u.s_number.number = number;
  }
  return p;
}

// The component refers to the table row itself. The name's length goes into di->expansion, the
// running count of printed text, and d_parmlist and d_expr_primary subtract it again when the name
// will not be shown.
demangle_component *d_make_builtin_type(d_info *di, const demangle_builtin_type_info *t) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_BUILTIN_TYPE;
    p->u.s_builtin.type = t;
    di->expansion += t->len;
  }
  return p;
}

demangle_component *d_make_operator(d_info *di, const demangle_operator_info *op) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_OPERATOR;
    p->u.s_operator.op = op;
  }
  return p;
}

// A null name is refused by the fill function, so a failed d_source_name can be passed in
// directly.
demangle_component *d_make_extended_operator(d_info *di, int args, demangle_component *name) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_extended_operator(p, args, name))
    return nullptr;
  return p;
}

demangle_component *d_make_sub(d_info *di, const char *name, int len) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_SUB_STD;
    p->u.s_string.string = name;
    p->u.s_string.len = len;
  }
  return p;
}

demangle_component *d_make_character(d_info *di, int c) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_CHARACTER;
    p->u.s_character.character = c;
  }
  return p;
}

// The missing operand is tested before a slot is taken, as this kind does not pass through the
// operand checks of d_make_comp.
demangle_component *d_make_unary_num(d_info *di, demangle_component_type type,
                                     demangle_component *sub, int num) {
  if (sub == nullptr)
    return nullptr;
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = type;
    p->u.s_unary_num.sub = sub;
    p->u.s_unary_num.num = num;
  }
  return p;
}

// The position in this table is the number a later reference uses: the first entry is "S_", the
// second "S0_". Entering one candidate too many or too few, or in another order, therefore shifts
// the meaning of the references that follow. Null is refused, so callers can test a freshly made
// component and its entry in one step.
bool d_add_substitution(d_info *di, demangle_component *dc) {
  if (dc == nullptr || di->next_sub >= di->num_subs)
    return false;
  di->subs[di->next_sub++] = dc;
  return true;
}

bool is_ref_qualifier(const demangle_component *dc) {
  return dc->type == DEMANGLE_COMPONENT_REFERENCE_THIS ||
         dc->type == DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS;
}

bool is_member_qualifier(const demangle_component *dc) {
  return dc->type == DEMANGLE_COMPONENT_RESTRICT_THIS ||
         dc->type == DEMANGLE_COMPONENT_VOLATILE_THIS ||
         dc->type == DEMANGLE_COMPONENT_CONST_THIS || is_ref_qualifier(dc);
}

// An optional ref-qualifier ("R" or "O") around `sub`; `sub` may still be missing.
demangle_component *d_ref_qualifier(d_info *di, demangle_component *sub) {
  // With a null `sub` the qualifier is still made, since its operand is optional in d_make_comp;
  // d_nested_name uses that and fills the operand in later. A null result is then a failure, but
  // only because 'R' or 'O' was seen: without one, `sub` itself comes back.
  char peek = d_peek_char(di);
  if (peek != 'R' && peek != 'O')
    return sub;
  d_advance(di, 1);
  // sizeof counts the terminating NUL, so this adds 2 for "&" and 3 for "&&", one more than the
  // text itself.
  di->expansion += peek == 'R' ? int(sizeof "&") : int(sizeof "&&");
  return d_make_comp(di,
                     peek == 'R' ? DEMANGLE_COMPONENT_REFERENCE_THIS
                                 : DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS,
                     sub, nullptr);
}

// The ref-qualifier of a function type goes outside the cv-qualifiers read before it
// (chained from `*phead` down to `*pinner`), so that it prints after them: "() const &".
void d_ref_outside(demangle_component **phead, demangle_component **pinner) {
  // For "KFvvRE" the chain arrives as const, ref-qualifier, function and leaves as ref-qualifier,
  // const, function. When no cv-qualifier was read, both arguments name the same slot and there is
  // nothing to reorder. A null here is a failed inner parse and is left for the caller to notice.
  demangle_component *ref = *pinner;
  if (pinner == phead || ref == nullptr || !is_ref_qualifier(ref))
    return;
  *pinner = d_left(ref);
  // The ref-qualifier's own operand has to be moved into *pinner before this store overwrites it,
  // and *phead has to be read before it is replaced; in another order part of the chain would be
  // lost or would point at itself.
  d_left(ref) = *phead;
  *phead = ref;
}

// ---- Numbers ----

// An optional "n" and decimal digits (none meaning 0); false when the value leaves the range
// of a signed 32-bit number.
bool d_number(d_info *di, int *value) {
  // "12" gives 12, "n12" gives -12, and no digits at all give 0 without an error, so a caller that
  // needs a digit must check for one. The limit applies to the digits before the sign, which makes
  // -2147483647 the lowest result. On failure *value is not written.
  bool negative = false;
  if (d_peek_char(di) == 'n') {
    negative = true;
    d_advance(di, 1);
  }
  long ret = 0;
  for (char c = d_peek_char(di); d_is_digit(c); c = d_peek_char(di)) {
    ret = ret * 10 + (c - '0');
    // Testing after each digit stops at the first one that leaves the range, so a long run of
    // digits cannot keep multiplying the value.
    if (ret > INT_MAX)
      return false;
    d_advance(di, 1);
  }
  *value = int(negative ? -ret : ret);
  return true;
}

// "_" is 0, digits then "_" the value plus 1; -1 on failure.
int d_compact_number(d_info *di) {
  // "_" gives 0, "0_" gives 1 and "4_" gives 5. A leading "n" is refused up front, so a negative
  // result can only mean failure. INT_MAX is refused because adding 1 would overflow. When neither
  // a digit nor "_" is present, d_number yields 0 and the check for the closing "_" rejects it.
  int num;
  if (d_peek_char(di) == '_')
    num = 0;
  else if (d_peek_char(di) == 'n')
    return -1;
  else {
    if (!d_number(di, &num) || num == INT_MAX)
      return -1;
    ++num;
  }
  if (!d_check_char(di, '_'))
    return -1;
  return num;
}

demangle_component *d_encoding(d_info *di, bool top_level);
demangle_component *d_name(d_info *di);
demangle_component *d_unqualified_name(d_info *di);
demangle_component *d_template_args(d_info *di);
demangle_component *d_expression(d_info *di);
demangle_component *d_parmlist(d_info *di);

// ---- Names ----

demangle_component *d_identifier(d_info *di, int len) {
  const char *name = d_str(di);
  // The count in the input may promise more characters than there are. It has to be tested here,
  // because d_advance would quietly stop at the end and the name would then reach past the input.
  if (size_t(len) > d_left_len(di))
    return nullptr;
  d_advance(di, size_t(len));
  // Java names may carry a '$' after the counted characters.
  if ((di->options & DEMOPT_JAVA) != 0 && d_peek_char(di) == '$')
    d_advance(di, 1);
  static const char anon_prefix[] = "_GLOBAL_";
  constexpr int anon_prefix_len = sizeof anon_prefix - 1;
  // The two extra characters guarantee that s[0] and s[1] below still lie within the counted name.
  // "12_GLOBAL__N_1" is such a name: after the eight characters of the prefix come "_" and "N", so
  // it becomes "(anonymous namespace)".
  if (len >= anon_prefix_len + 2 && std::memcmp(name, anon_prefix, anon_prefix_len) == 0) {
    const char *s = name + anon_prefix_len;
    if ((*s == '.' || *s == '_' || *s == '$') && s[1] == 'N') {
      // Static, because the component keeps the pointer after this function has returned.
      static const char anon[] = "(anonymous namespace)";
      di->expansion -= len - int(sizeof anon);
      return d_make_name(di, anon, int(sizeof anon - 1));
    }
  }
  return d_make_name(di, name, len);
}

// Reads a length and that many characters, as in "3foo". Zero and negative lengths are refused.
// The result is also remembered as last_name, which is what a following "C1" or "D1" repeats as
// the class name, so code that reads a name of another sort has to save and restore it.
demangle_component *d_source_name(d_info *di) {
  int len;
  if (!d_number(di, &len) || len <= 0)
    return nullptr;
  demangle_component *ret = d_identifier(di, len);
  di->last_name = ret;
  return ret;
}

demangle_component *d_operator_name(d_info *di) {
  char c1 = d_next_char(di);
  char c2 = d_next_char(di);
  // The digit is the number of operands and the name follows, so "v23foo" is a vendor operator foo
  // with two. This form and the conversion "cv" are tested before the table, which has no rows for
  // them.
  if (c1 == 'v' && d_is_digit(c2))
    return d_make_extended_operator(di, c2 - '0', d_source_name(di));
  if (c1 == 'c' && c2 == 'v')
    return d_make_comp(di, DEMANGLE_COMPONENT_CAST, cplus_demangle_type(di), nullptr);
  int low = 0;
  int high = D_OPERATOR_COUNT;
  // The range is half open, so the null row at D_OPERATOR_COUNT is never read. For "pl" the probes
  // are rows 26, 39, 46, 43, 41 and 40, the last being the match. At the end of input the
  // characters are '\0', which sorts before the codes and finds nothing.
  while (low < high) {
    int i = low + (high - low) / 2;
    const demangle_operator_info *p = &cplus_demangle_operators[i];
    if (c1 == p->code[0] && c2 == p->code[1])
      return d_make_operator(di, p);
    if (c1 < p->code[0] || (c1 == p->code[0] && c2 < p->code[1]))
      high = i;
    else
      low = i + 1;
  }
  return nullptr;
}

demangle_component *d_ctor_dtor_name(d_info *di) {
  // The constructor or destructor prints the class name once more, so its length is counted again.
  // Only plain names and standard abbreviations have a length at hand. With no last name the fill
  // functions below refuse the component, so "C1" with no class before it fails.
  if (di->last_name != nullptr) {
    if (di->last_name->type == DEMANGLE_COMPONENT_NAME)
      di->expansion += di->last_name->u.s_name.len;
    else if (di->last_name->type == DEMANGLE_COMPONENT_SUB_STD)
      di->expansion += di->last_name->u.s_string.len;
  }
  char c = d_peek_char(di);
  char kind = d_peek_next_char(di);
  if (c == 'C') {
    // The digits 1 to 3 are used directly as the constructor kind, so the cast below depends on
    // the numbering of the enumeration.
    if (kind < '1' || kind > '3')
      return nullptr;
    d_advance(di, 2);
    demangle_component *p = d_make_empty(di);
    if (!cplus_demangle_fill_ctor(p, mox_v3_ctor_kinds(kind - '0'), di->last_name))
      return nullptr;
    return p;
  }
  if (c == 'D') {
    // Destructor digits start at 0 while the kinds start at 1, hence the shift by one: "D0"
    // becomes kind 1 and "D2" kind 3. That leaves 0 free to mean "no destructor" in
    // d_ctor_or_dtor.
    if (kind < '0' || kind > '2')
      return nullptr;
    d_advance(di, 2);
    demangle_component *p = d_make_empty(di);
    if (!cplus_demangle_fill_dtor(p, mox_v3_dtor_kinds(kind - '0' + 1), di->last_name))
      return nullptr;
    return p;
  }
  return nullptr;
}

// An optional "_" and number after a local entity; only a negative one is refused.
bool d_discriminator(d_info *di) {
  // The number is checked and then dropped, so local entities that differ only by it give equal
  // trees. A missing discriminator is a success, not a failure.
  if (d_peek_char(di) != '_')
    return true;
  d_advance(di, 1);
  int discrim;
  return d_number(di, &discrim) && discrim >= 0;
}

// A closure or unnamed type name is no substitution candidate of its own: the prefix or type
// it ends is one, as for any other unqualified name.
demangle_component *d_lambda(d_info *di) {
  // The parameter types come first, then "E", then the number: "UlvE_" has number 0 and "UlvE0_"
  // number 1. d_parmlist stops at the "E" without reading it and refuses an empty list, so a
  // lambda without parameters must say "v".
  d_advance(di, 2); // "Ul"
  demangle_component *tl = d_parmlist(di);
  if (tl == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  int num = d_compact_number(di);
  if (num < 0)
    return nullptr;
  return d_make_unary_num(di, DEMANGLE_COMPONENT_LAMBDA, tl, num);
}

demangle_component *d_unnamed_type(d_info *di) {
  d_advance(di, 2); // "Ut"
  int num = d_compact_number(di);
  if (num < 0)
    return nullptr;
  return d_make_number(di, num, DEMANGLE_COMPONENT_UNNAMED_TYPE);
}

// ABI tags ("B" and a source name, any number of them) after an unqualified name. The tags
// are no class names: the name seen last stays what it was.
demangle_component *d_abi_tags(d_info *di, demangle_component *dc) {
  // The name being tagged was read before this call, so last_name already refers to it, and each
  // d_source_name below would replace it with a tag. Several tags nest to the left: the first tag
  // wraps the name, the second wraps that result. A null name skips the loop and is returned as it
  // is.
  demangle_component *hold_last_name = di->last_name;
  while (dc != nullptr && d_peek_char(di) == 'B') {
    d_advance(di, 1);
    dc = d_make_comp(di, DEMANGLE_COMPONENT_TAGGED_NAME, dc, d_source_name(di));
  }
  di->last_name = hold_last_name;
  return dc;
}

demangle_component *d_unqualified_name_untagged(d_info *di);

demangle_component *d_unqualified_name(d_info *di) {
  return d_abi_tags(di, d_unqualified_name_untagged(di));
}

// The first character decides the form: a digit for a plain name, a small letter for an operator,
// "C" or "D" for a constructor or destructor, "L" for a name with an optional discriminator, and
// "Ul" or "Ut" for closures and unnamed types.
demangle_component *d_unqualified_name_untagged(d_info *di) {
  char peek = d_peek_char(di);
  if (d_is_digit(peek))
    return d_source_name(di);
  if (d_is_lower(peek)) {
    demangle_component *ret = d_operator_name(di);
    // Counts the word "operator" and the operator text less its two-letter code, so "pl" adds 9 +
    // 1 - 2 = 8. Vendor operators and conversions have no table row and are skipped.
    if (ret != nullptr && ret->type == DEMANGLE_COMPONENT_OPERATOR)
      di->expansion += int(sizeof "operator") + ret->u.s_operator.op->len - 2;
    return ret;
  }
  if (peek == 'C' || peek == 'D')
    return d_ctor_dtor_name(di);
  if (peek == 'L') {
    d_advance(di, 1);
    demangle_component *ret = d_source_name(di);
    if (ret == nullptr || !d_discriminator(di))
      return nullptr;
    return ret;
  }
  if (peek == 'U') {
    switch (d_peek_next_char(di)) {
    case 'l':
      return d_lambda(di);
    case 't':
      return d_unnamed_type(di);
    default:
      return nullptr;
    }
  }
  return nullptr;
}

// Handles both back references ("S_", "S0_") and standard abbreviations ("Sa", "Ss"). `prefix` is
// true only for calls from d_prefix, where a constructor or destructor may come next.
demangle_component *d_substitution(d_info *di, bool prefix) {
  if (!d_check_char(di, 'S'))
    return nullptr;
  char c = d_next_char(di);
  if (c == '_' || d_is_digit(c) || d_is_upper(c)) {
    // The number is in base 36 and offset by one, because "S_" is entry 0: "S0_" is entry 1, "SA_"
    // is 10 + 1 = 11 and "S10_" is 36 + 1 = 37.
    uint64_t id = 0;
    if (c != '_') {
      do {
        uint64_t new_id;
        if (d_is_digit(c))
          new_id = id * 36 + uint64_t(c - '0');
        else if (d_is_upper(c))
          new_id = id * 36 + uint64_t(c - 'A' + 10);
        else
          return nullptr;
        // No table holds this many entries; stopping here also keeps the value from wrapping.
        if (new_id < id || new_id > uint64_t(INT_MAX))
          return nullptr;
        id = new_id;
        c = d_next_char(di);
      } while (c != '_');
      ++id;
    }
    // Only candidates entered so far can be named, which also rules out a type that refers to
    // itself while it is being read. The stored component is returned and not a copy, so one
    // component can hang under several parents.
    if (id >= uint64_t(di->next_sub))
      return nullptr;
    ++di->did_subs;
    return di->subs[id];
  }
  bool verbose = (di->options & DEMOPT_VERBOSE_SUBST) != 0;
  // A constructor repeats the class name, so "Ss" followed by "C1" is shown as the full
  // basic_string template and then basic_string; the short "std::string" would not match the name
  // after it.
  if (!verbose && prefix) {
    char peek = d_peek_char(di);
    if (peek == 'C' || peek == 'D')
      verbose = true;
  }
  for (const d_standard_sub_info &p : standard_subs) {
    if (c != p.code)
      continue;
    // Set before the expansion itself is made, this gives a following "C1" or "D1" the bare class
    // name without "std::" or template arguments. It costs a second component slot.
    if (p.set_last_name != nullptr)
      di->last_name = d_make_sub(di, p.set_last_name, p.set_last_name_len);
    const char *s = verbose ? p.full_expansion : p.simple_expansion;
    int len = verbose ? p.full_len : p.simple_len;
    di->expansion += len;
    return d_make_sub(di, s, len);
  }
  return nullptr;
}

// The qualifiers "r", "V" and "K" chained outward in the order read; returns where the
// qualified component goes (the innermost left operand), or null on failure.
demangle_component **d_cv_qualifiers(d_info *di, demangle_component **pret, bool member_fn) {
  // `pret` is the slot the next component goes into. Each qualifier is stored there with no
  // operand, and then its own left operand becomes the slot. "VK" thus gives volatile around
  // const, and the caller completes the chain by writing the type through the returned pointer.
  // With no qualifiers the argument comes back unchanged, which d_pointer_to_member_type and
  // d_ref_outside use to tell that none were read.
  char peek = d_peek_char(di);
  while (peek == 'r' || peek == 'V' || peek == 'K') {
    demangle_component_type t;
    d_advance(di, 1);
    if (peek == 'r') {
      t = member_fn ? DEMANGLE_COMPONENT_RESTRICT_THIS : DEMANGLE_COMPONENT_RESTRICT;
      di->expansion += int(sizeof "restrict");
    } else if (peek == 'V') {
      t = member_fn ? DEMANGLE_COMPONENT_VOLATILE_THIS : DEMANGLE_COMPONENT_VOLATILE;
      di->expansion += int(sizeof "volatile");
    } else {
      t = member_fn ? DEMANGLE_COMPONENT_CONST_THIS : DEMANGLE_COMPONENT_CONST;
      di->expansion += int(sizeof "const");
    }
    *pret = d_make_comp(di, t, nullptr, nullptr);
    if (*pret == nullptr)
      return nullptr;
    pret = &d_left(*pret);
    peek = d_peek_char(di);
  }
  return pret;
}

// "T_" is parameter 0 and "T0_" parameter 1. Only the number is kept here; it is not matched with
// an argument during parsing.
demangle_component *d_template_param(d_info *di) {
  if (!d_check_char(di, 'T'))
    return nullptr;
  int param = d_compact_number(di);
  if (param < 0)
    return nullptr;
  ++di->did_subs;
  return d_make_number(di, param, DEMANGLE_COMPONENT_TEMPLATE_PARAM);
}

// Each round reads one part and joins it to what came before, so "3foo3bar3baz" becomes ((foo,
// bar), baz). Template arguments apply to the whole name so far rather than adding a level. The
// closing "E" ends the loop but is left for the caller, and an "E" right at the start returns null
// as no name was read.
demangle_component *d_prefix(d_info *di) {
  demangle_component *ret = nullptr;
  while (true) {
    char peek = d_peek_char(di);
    if (peek == '\0')
      return nullptr;
    demangle_component_type comb_type = DEMANGLE_COMPONENT_QUAL_NAME;
    demangle_component *dc;
    if (d_is_digit(peek) || d_is_lower(peek) || peek == 'C' || peek == 'D' || peek == 'U' ||
        peek == 'L')
      dc = d_unqualified_name(di);
    else if (peek == 'S')
      dc = d_substitution(di, true);
    else if (peek == 'I') {
      // Template arguments need a name in front of them, so they cannot open a prefix.
      if (ret == nullptr)
        return nullptr;
      comb_type = DEMANGLE_COMPONENT_TEMPLATE;
      dc = d_template_args(di);
    } else if (peek == 'T')
      dc = d_template_param(di);
    else if (peek == 'E')
      return ret;
    else if (peek == 'M') {
      // The initializer scope of a lambda needs no component of its own.
      if (ret == nullptr)
        return nullptr;
      d_advance(di, 1);
      continue;
    } else
      return nullptr;
    if (dc == nullptr)
      return nullptr;
    ret = ret == nullptr ? dc : d_make_comp(di, comb_type, ret, dc);
    if (ret == nullptr)
      return nullptr;
    // Every prefix is a candidate except two: a bare substitution, which is in the table already,
    // and the complete name before "E", which d_type_inner enters when the name is used as a type.
    // In "N3foo3barE" only foo is entered here. `peek` still holds the character the part began
    // with, so arguments after a substitution ("S_I...") do make a new candidate.
    if (peek != 'S' && d_peek_char(di) != 'E' && !d_add_substitution(di, ret))
      return nullptr;
  }
}

demangle_component *d_nested_name(d_info *di) {
  if (!d_check_char(di, 'N'))
    return nullptr;
  demangle_component *ret = nullptr;
  // The qualifiers of a nested name belong to the member function it names, so the kinds for the
  // implicit object are asked for, not those of a qualified type.
  demangle_component **pret = d_cv_qualifiers(di, &ret, true);
  if (pret == nullptr)
    return nullptr;
  // A ref-qualifier follows the cv-qualifiers and goes outside them.
  demangle_component *rqual = nullptr;
  if (d_peek_char(di) == 'R' || d_peek_char(di) == 'O') {
    rqual = d_ref_qualifier(di, nullptr);
    if (rqual == nullptr)
      return nullptr;
  }
  *pret = d_prefix(di);
  if (*pret == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  // The ref-qualifier was made with an empty operand and now takes the whole cv chain, so
  // "NKR3foo3barE" becomes ref-qualifier, const, foo::bar. This matches the order d_ref_outside
  // makes for function types.
  if (rqual != nullptr) {
    d_left(rqual) = ret;
    ret = rqual;
  }
  return ret;
}

demangle_component *d_local_name(d_info *di) {
  if (!d_check_char(di, 'Z'))
    return nullptr;
  // Passing false keeps the parameters of the enclosing function whatever the options are, because
  // they lie between the name and the "E" and have to be read to reach it.
  demangle_component *function = d_encoding(di, false);
  if (function == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  if (d_peek_char(di) == 's') {
    d_advance(di, 1);
    if (!d_discriminator(di))
      return nullptr;
    static const char literal[] = "string literal";
    return d_make_comp(di, DEMANGLE_COMPONENT_LOCAL_NAME, function,
                       d_make_name(di, literal, int(sizeof literal - 1)));
  }
  // -1 means that no default argument is involved. After "d" the number is compact, so "d_" gives
  // 0 and "d0_" gives 1, and both are told apart from -1 further down.
  int num = -1;
  if (d_peek_char(di) == 'd') {
    d_advance(di, 1);
    num = d_compact_number(di);
    if (num < 0)
      return nullptr;
  }
  demangle_component *name = d_name(di);
  if (name == nullptr)
    return nullptr;
  // Lambdas and unnamed types carry their own numbers.
  if (name->type != DEMANGLE_COMPONENT_LAMBDA && name->type != DEMANGLE_COMPONENT_UNNAMED_TYPE &&
      !d_discriminator(di))
    return nullptr;
  if (num >= 0)
    name = d_make_unary_num(di, DEMANGLE_COMPONENT_DEFAULT_ARG, name, num);
  return d_make_comp(di, DEMANGLE_COMPONENT_LOCAL_NAME, function, name);
}

demangle_component *d_name_inner(d_info *di) {
  switch (d_peek_char(di)) {
  case 'N':
    return d_nested_name(di);
  case 'Z':
    return d_local_name(di);
  case 'L':
  case 'U':
    return d_unqualified_name(di);
  case 'S': {
    demangle_component *dc;
    bool subst;
    // "St" is followed by an unqualified name, so "St4move" is read here as std joined with move.
    // The other abbreviations are complete names and go to d_substitution.
    if (d_peek_next_char(di) != 't') {
      dc = d_substitution(di, false);
      subst = true;
    } else {
      d_advance(di, 2);
      demangle_component *std_name = d_make_name(di, "std", 3);
      dc = d_make_comp(di, DEMANGLE_COMPONENT_QUAL_NAME, std_name, d_unqualified_name(di));
      di->expansion += 3;
      subst = false;
    }
    if (dc == nullptr)
      return nullptr;
    // The template name must be entered before its arguments are read, because the arguments enter
    // candidates of their own and the numbers follow that order. For the type "St4pairIiiE",
    // std::pair is "S_" and the whole type, entered later by d_type_inner, is "S0_".
    if (d_peek_char(di) == 'I') {
      // An unscoped template name is a candidate unless it came from a substitution.
      if (!subst && !d_add_substitution(di, dc))
        return nullptr;
      dc = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, dc, d_template_args(di));
    }
    return dc;
  }
  default: {
    demangle_component *dc = d_unqualified_name(di);
    if (dc != nullptr && d_peek_char(di) == 'I') {
      // Entering the name ahead of d_template_args keeps the numbering right here as well; a name
      // without arguments is left for the caller to enter or not.
      if (!d_add_substitution(di, dc))
        return nullptr;
      dc = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, dc, d_template_args(di));
    }
    return dc;
  }
  }
}

demangle_component *d_name(d_info *di) {
  d_depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  return d_name_inner(di);
}

// ---- Special names ----

bool d_call_offset(d_info *di, char c) {
  // '\0' says that the kind letter is still unread, as for the two offsets of a covariant thunk.
  // For "Th" and "Tv" the caller has consumed the letter and passes it in. The "h" form has one
  // number ("n8_" is -8) and the "v" form two ("0_n24_"). The values are checked for form and then
  // dropped.
  if (c == '\0')
    c = d_next_char(di);
  int offset;
  if (c == 'h') {
    if (!d_number(di, &offset))
      return false;
  } else if (c == 'v') {
    if (!d_number(di, &offset) || !d_check_char(di, '_') || !d_number(di, &offset))
      return false;
  } else
    return false;
  return d_check_char(di, '_');
}

// The count includes the "_" after it, which is why 1 or less is refused and 1 is taken off.
// "5_a$Sb" leaves four characters, read as "a", "/" and "b" and chained to the left. The length is
// compared with the remaining input first, so the loop can index the text directly.
demangle_component *d_java_resource(d_info *di) {
  int len;
  if (!d_number(di, &len) || len <= 1 || !d_check_char(di, '_'))
    return nullptr;
  --len;
  if (size_t(len) > d_left_len(di))
    return nullptr;
  demangle_component *p = nullptr;
  while (len > 0) {
    const char *str = d_str(di);
    demangle_component *next;
    if (str[0] == '$') {
      // The escape needs two characters inside the counted text; without this test "$" as the last
      // one would take its partner from beyond the resource name.
      if (len < 2)
        return nullptr;
      char c;
      switch (str[1]) {
      case 'S':
        c = '/';
        break;
      case '_':
        c = '.';
        break;
      case '$':
        c = '$';
        break;
      default:
        return nullptr;
      }
      next = d_make_character(di, c);
      d_advance(di, 2);
      len -= 2;
    } else {
      // The text does not start with "$" here, so the run has at least one character. That keeps
      // the name non-empty and makes each round shorten `len`.
      int i = 0;
      while (i < len && str[i] != '$')
        ++i;
      next = d_make_name(di, str, i);
      d_advance(di, size_t(i));
      len -= i;
    }
    if (next == nullptr)
      return nullptr;
    p = p == nullptr ? next : d_make_comp(di, DEMANGLE_COMPONENT_COMPOUND_NAME, p, next);
    if (p == nullptr)
      return nullptr;
  }
  return d_make_comp(di, DEMANGLE_COMPONENT_JAVA_RESOURCE, p, nullptr);
}

demangle_component *d_special_name(d_info *di) {
  // A rough allowance for the descriptive words printed with a special name. Kinds with shorter or
  // longer wording correct it below.
  di->expansion += 20;
  if (d_check_char(di, 'T')) {
    switch (d_next_char(di)) {
    case 'V':
      di->expansion -= 5;
      return d_make_comp(di, DEMANGLE_COMPONENT_VTABLE, cplus_demangle_type(di), nullptr);
    case 'T':
      di->expansion -= 10;
      return d_make_comp(di, DEMANGLE_COMPONENT_VTT, cplus_demangle_type(di), nullptr);
    case 'I':
      return d_make_comp(di, DEMANGLE_COMPONENT_TYPEINFO, cplus_demangle_type(di), nullptr);
    case 'S':
      return d_make_comp(di, DEMANGLE_COMPONENT_TYPEINFO_NAME, cplus_demangle_type(di), nullptr);
    case 'F':
      return d_make_comp(di, DEMANGLE_COMPONENT_TYPEINFO_FN, cplus_demangle_type(di), nullptr);
    case 'J':
      return d_make_comp(di, DEMANGLE_COMPONENT_JAVA_CLASS, cplus_demangle_type(di), nullptr);
    case 'H':
      return d_make_comp(di, DEMANGLE_COMPONENT_TLS_INIT, d_name(di), nullptr);
    case 'W':
      return d_make_comp(di, DEMANGLE_COMPONENT_TLS_WRAPPER, d_name(di), nullptr);
    case 'h':
      if (!d_call_offset(di, 'h'))
        return nullptr;
      return d_make_comp(di, DEMANGLE_COMPONENT_THUNK, d_encoding(di, false), nullptr);
    case 'v':
      if (!d_call_offset(di, 'v'))
        return nullptr;
      return d_make_comp(di, DEMANGLE_COMPONENT_VIRTUAL_THUNK, d_encoding(di, false), nullptr);
    case 'c':
      // A covariant thunk has two adjustments, each with its own kind letter, so both calls ask
      // for the letter to be read.
      if (!d_call_offset(di, '\0') || !d_call_offset(di, '\0'))
        return nullptr;
      return d_make_comp(di, DEMANGLE_COMPONENT_COVARIANT_THUNK, d_encoding(di, false), nullptr);
    // The derived type comes first in the input, then an offset that is checked and dropped, then
    // the base type. The operands are stored the other way round, base on the left and derived on
    // the right.
    case 'C': {
      demangle_component *derived_type = cplus_demangle_type(di);
      int offset;
      if (derived_type == nullptr || !d_number(di, &offset) || offset < 0 || !d_check_char(di, '_'))
        return nullptr;
      demangle_component *base_type = cplus_demangle_type(di);
      di->expansion += 5;
      return d_make_comp(di, DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE, base_type, derived_type);
    }
    default:
      return nullptr;
    }
  }
  if (d_check_char(di, 'G')) {
    switch (d_next_char(di)) {
    case 'V':
      return d_make_comp(di, DEMANGLE_COMPONENT_GUARD, d_name(di), nullptr);
    case 'R': {
      // A failed name is not tested at once: the scan below works on the unread text either way,
      // and d_make_comp refuses the null operand.
      demangle_component *name = d_name(di);
      // Compilers number the temporaries of one name: a base-36 number and "_", or "_" alone.
      const char *p = d_str(di);
      while (p < di->send && (d_is_digit(*p) || (*p >= 'A' && *p <= 'Z')))
        ++p;
      // The number is consumed only if "_" closes it. Otherwise the position stays put and
      // whatever follows the name is judged by the caller.
      if (p < di->send && *p == '_')
        d_advance(di, int(p - d_str(di)) + 1);
      return d_make_comp(di, DEMANGLE_COMPONENT_REFTEMP, name, nullptr);
    }
    case 'A':
      return d_make_comp(di, DEMANGLE_COMPONENT_HIDDEN_ALIAS, d_encoding(di, false), nullptr);
    case 'r':
      return d_java_resource(di);
    default:
      return nullptr;
    }
  }
  return nullptr;
}

// ---- Encodings and function types ----

bool is_ctor_dtor_or_conversion(const demangle_component *dc) {
  // Walks to the innermost name: the right side of a qualified or local name, the left side of a
  // tagged one. For foo::foo it ends at the constructor.
  while (dc != nullptr) {
    switch (dc->type) {
    case DEMANGLE_COMPONENT_QUAL_NAME:
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      dc = d_right(dc);
      break;
    case DEMANGLE_COMPONENT_TAGGED_NAME:
      dc = d_left(dc);
      break;
    case DEMANGLE_COMPONENT_CTOR:
    case DEMANGLE_COMPONENT_DTOR:
    case DEMANGLE_COMPONENT_CAST:
      return true;
    default:
      return false;
    }
  }
  return false;
}

// Only template functions other than constructors, destructors and conversions encode
// their return type.
bool has_return_type(const demangle_component *dc) {
  // A wrong answer would shift the whole signature, since the first type would be taken for a
  // parameter or for the return type. "3fooIiEvT_" is a template, so "v" is its return type and
  // "T_" its parameter; "3fooi" is not, so "i" is a parameter. A plain member of a class template
  // ends in a qualified name and not a template, and therefore has none.
  while (dc != nullptr) {
    switch (dc->type) {
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      dc = d_right(dc);
      break;
    case DEMANGLE_COMPONENT_TEMPLATE:
      return !is_ctor_dtor_or_conversion(d_left(dc));
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
    case DEMANGLE_COMPONENT_CONST_THIS:
    case DEMANGLE_COMPONENT_REFERENCE_THIS:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
      dc = d_left(dc);
      break;
    default:
      return false;
    }
  }
  return false;
}

demangle_component *d_bare_function_type(d_info *di, bool has_return) {
  // "J" states in the mangling itself that a return type follows, so it overrides what the caller
  // worked out from the name.
  if (d_peek_char(di) == 'J') {
    d_advance(di, 1);
    has_return = true;
  }
  demangle_component *return_type = nullptr;
  if (has_return) {
    return_type = cplus_demangle_type(di);
    if (return_type == nullptr)
      return nullptr;
  }
  demangle_component *tl = d_parmlist(di);
  if (tl == nullptr)
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_FUNCTION_TYPE, return_type, tl);
}

demangle_component *d_encoding_inner(d_info *di, bool top_level) {
  char peek = d_peek_char(di);
  if (peek == 'G' || peek == 'T')
    return d_special_name(di);
  demangle_component *dc = d_name(di);
  if (dc == nullptr)
    return nullptr;
  // The parameters are left unread in this case, which is why d_parse_request insists on reaching
  // the end of the input only when DEMOPT_ARG_LISTS is set.
  if (top_level && (di->options & DEMOPT_ARG_LISTS) == 0) {
    // Without parameter lists the member qualifiers of the function are not shown either.
    while (is_member_qualifier(dc)) {
      dc = d_left(dc);
      if (dc == nullptr)
        return nullptr;
    }
    if (dc->type == DEMANGLE_COMPONENT_LOCAL_NAME) {
      demangle_component *dcr = d_right(dc);
      while (dcr != nullptr && is_member_qualifier(dcr))
        dcr = d_left(dcr);
      if (dcr == nullptr)
        return nullptr;
      // The qualifiers of a local name's entity sit under its right operand, so they are cut out
      // by rewriting that operand rather than by moving `dc`.
      d_right(dc) = dcr;
    }
    return dc;
  }
  peek = d_peek_char(di);
  // Nothing after the name means a variable or other data. "E" means the same within a local name
  // or a literal, and stays unread for the function that opened it.
  if (peek == '\0' || peek == 'E')
    return dc;
  return d_make_comp(di, DEMANGLE_COMPONENT_TYPED_NAME, dc,
                     d_bare_function_type(di, has_return_type(dc)));
}

demangle_component *d_encoding(d_info *di, bool top_level) {
  d_depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  return d_encoding_inner(di, top_level);
}

// Builds a list linked through the right operands, with `ptl` always at the empty slot at its end,
// so the parameters stay in order. The character that ends the list is not consumed. An empty list
// is malformed.
demangle_component *d_parmlist(d_info *di) {
  demangle_component *tl = nullptr;
  demangle_component **ptl = &tl;
  while (true) {
    char peek = d_peek_char(di);
    if (peek == '\0' || peek == 'E')
      break;
    // "RE" and "OE" end a function type with a ref-qualifier, not with a parameter.
    if ((peek == 'R' || peek == 'O') && d_peek_next_char(di) == 'E')
      break;
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr)
      return nullptr;
    *ptl = d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, type, nullptr);
    if (*ptl == nullptr)
      return nullptr;
    ptl = &d_right(*ptl);
  }
  // A function without parameters has the single parameter type void.
  if (tl == nullptr)
    return nullptr;
  // A lone "v" becomes one list node without a type, meaning "no parameters", and the length
  // counted for "void" is taken back. The node itself stays, so callers can still tell this from a
  // failure, which is null. The test reads the print style and not the name.
  demangle_component *first = d_left(tl);
  if (d_right(tl) == nullptr && first->type == DEMANGLE_COMPONENT_BUILTIN_TYPE &&
      first->u.s_builtin.type->print == D_PRINT_VOID) {
    di->expansion -= first->u.s_builtin.type->len;
    d_left(tl) = nullptr;
  }
  return tl;
}

demangle_component *d_function_type(d_info *di) {
  if (!d_check_char(di, 'F'))
    return nullptr;
  // "Y" marks C linkage, which is not shown.
  if (d_peek_char(di) == 'Y')
    d_advance(di, 1);
  // The type of a function always states its return type, unlike the encoding of a named function,
  // so true is passed: "FviE" returns void and takes an int.
  demangle_component *ret = d_bare_function_type(di, true);
  if (ret == nullptr)
    return nullptr;
  // d_parmlist stopped before "RE" or "OE" for this call, which wraps the ref-qualifier around the
  // function type. Callers that read cv-qualifiers in front then move it outward with
  // d_ref_outside.
  ret = d_ref_qualifier(di, ret);
  if (ret == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  return ret;
}

// ---- Types ----

demangle_component *d_array_type(d_info *di) {
  if (!d_check_char(di, 'A'))
    return nullptr;
  // The dimension has three forms: none ("A_i"), digits ("A10_i") or an expression. Digits are
  // kept as text, so the range limit of d_number does not apply to them.
  demangle_component *dim;
  char peek = d_peek_char(di);
  if (peek == '_')
    dim = nullptr;
  else if (d_is_digit(peek)) {
    const char *s = d_str(di);
    do {
      d_advance(di, 1);
    } while (d_is_digit(d_peek_char(di)));
    dim = d_make_name(di, s, int(d_str(di) - s));
    if (dim == nullptr)
      return nullptr;
  } else {
    dim = d_expression(di);
    if (dim == nullptr)
      return nullptr;
  }
  if (!d_check_char(di, '_'))
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_ARRAY_TYPE, dim, cplus_demangle_type(di));
}

// After "Dv" come a number and "_" ("4_f" is four floats), or "_", an expression and "_". The
// element type is read last in both forms.
demangle_component *d_vector_type(d_info *di) {
  demangle_component *dim;
  if (d_peek_char(di) == '_') {
    d_advance(di, 1);
    dim = d_expression(di);
  } else {
    int number;
    if (!d_number(di, &number))
      return nullptr;
    dim = d_make_number(di, number, DEMANGLE_COMPONENT_NUMBER);
  }
  if (dim == nullptr || !d_check_char(di, '_'))
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_VECTOR_TYPE, dim, cplus_demangle_type(di));
}

demangle_component *d_pointer_to_member_type(d_info *di) {
  if (!d_check_char(di, 'M'))
    return nullptr;
  // The class comes first and the member type second, and both may enter candidates, so they are
  // read in separate statements in that order.
  demangle_component *cl = cplus_demangle_type(di);
  if (cl == nullptr)
    return nullptr;
  // The member's qualifiers are read here so that only the qualified member type, and only
  // for a data member, becomes a substitution candidate.
  demangle_component *mem = nullptr;
  demangle_component **pmem = d_cv_qualifiers(di, &mem, true);
  if (pmem == nullptr)
    return nullptr;
  *pmem = cplus_demangle_type(di);
  if (*pmem == nullptr)
    return nullptr;
  // This has to come before the test below: until the ref-qualifier is moved outward, *pmem is
  // that qualifier and not the function type beneath it. The slot comparison after it is true when
  // qualifiers were read. In "M1AKi" the const int is entered here, after A and before the pointer
  // to member.
  d_ref_outside(&mem, pmem);
  if (pmem != &mem && (*pmem)->type != DEMANGLE_COMPONENT_FUNCTION_TYPE &&
      !d_add_substitution(di, mem))
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_PTRMEM_TYPE, cl, mem);
}

demangle_component *d_fixed_type(d_info *di) {
  demangle_component *ret = d_make_empty(di);
  if (ret == nullptr)
    return nullptr;
  ret->type = DEMANGLE_COMPONENT_FIXED_TYPE;
  int bits;
  // A digit at this point tells that the optional first number is present. Both numbers are read
  // for their form and not stored.
  ret->u.s_fixed.accum = d_is_digit(d_peek_char(di));
  if (ret->u.s_fixed.accum && !d_number(di, &bits))
    return nullptr;
  ret->u.s_fixed.length = cplus_demangle_type(di);
  if (ret->u.s_fixed.length == nullptr || !d_number(di, &bits))
    return nullptr;
  ret->u.s_fixed.sat = d_next_char(di) == 's';
  return ret;
}

demangle_component *d_type_inner(d_info *di) {
  char peek = d_peek_char(di);
  // All the qualifiers come off at once: the fully qualified type is a candidate, a type
  // with only some of them is not.
  // Qualifiers of a function type are those of its implicit object parameter, printed after
  // the parameters, and only the qualified function type is a candidate.
  if (peek == 'r' || peek == 'V' || peek == 'K') {
    demangle_component *ret = nullptr;
    // The kind of qualifier to create depends on what follows the last one, so the text is scanned
    // ahead without consuming it. Only an "F" after the qualifiers selects the implicit-object
    // kinds.
    const char *after = di->n;
    while (after < di->send && (*after == 'r' || *after == 'V' || *after == 'K'))
      ++after;
    bool function = after < di->send && *after == 'F';
    demangle_component **pret = d_cv_qualifiers(di, &ret, function);
    if (pret == nullptr)
      return nullptr;
    *pret = function ? d_function_type(di) : cplus_demangle_type(di);
    if (function)
      d_ref_outside(&ret, pret);
    // The type beneath has entered its own candidates by now, so the qualified type comes after
    // them. In "PKc" const char is "S_" and the pointer to it "S0_".
    if (*pret == nullptr || !d_add_substitution(di, ret))
      return nullptr;
    return ret;
  }

  // Cleared for types that have no number of their own. Getting this wrong for one case shifts the
  // later references, as described at d_add_substitution.
  bool can_subst = true;
  demangle_component *ret;
  switch (peek) {
  case 'a':
  case 'b':
  case 'c':
  case 'd':
  case 'e':
  case 'f':
  case 'g':
  case 'h':
  case 'i':
  case 'j':
  case 'l':
  case 'm':
  case 'n':
  case 'o':
  case 's':
  case 't':
  case 'v':
  case 'w':
  case 'x':
  case 'y':
  case 'z':
    // The case labels list only letters with a filled row, so the empty rows of the table cannot
    // be picked here.
    ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[peek - 'a']);
    can_subst = false;
    d_advance(di, 1);
    break;
  case 'u':
    d_advance(di, 1);
    ret = d_make_comp(di, DEMANGLE_COMPONENT_VENDOR_TYPE, d_source_name(di), nullptr);
    break;
  case 'F':
    ret = d_function_type(di);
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
  case 'N':
  case 'Z':
    ret = d_name(di);
    break;
  case 'A':
    ret = d_array_type(di);
    break;
  case 'M':
    ret = d_pointer_to_member_type(di);
    break;
  case 'T':
    ret = d_template_param(di);
    if (ret != nullptr && d_peek_char(di) == 'I') {
      // A template template parameter is a candidate of its own.
      if (!d_add_substitution(di, ret))
        return nullptr;
      ret = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, ret, d_template_args(di));
    }
    break;
  case 'S': {
    char peek_next = d_peek_next_char(di);
    // A back reference on its own is in the table already. With template arguments it forms a new
    // type and is entered, while the template it names is not entered again.
    if (d_is_digit(peek_next) || peek_next == '_' || d_is_upper(peek_next)) {
      ret = d_substitution(di, false);
      if (ret != nullptr && d_peek_char(di) == 'I')
        ret = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, ret, d_template_args(di));
      else
        can_subst = false;
    } else {
      ret = d_name(di);
      // A bare standard substitution is a complete type, not a new candidate.
      if (ret != nullptr && ret->type == DEMANGLE_COMPONENT_SUB_STD)
        can_subst = false;
    }
    break;
  }
  case 'O':
  case 'P':
  case 'R':
  case 'C':
  case 'G': {
    d_advance(di, 1);
    demangle_component_type t = peek == 'O'   ? DEMANGLE_COMPONENT_RVALUE_REFERENCE
                                : peek == 'P' ? DEMANGLE_COMPONENT_POINTER
                                : peek == 'R' ? DEMANGLE_COMPONENT_REFERENCE
                                : peek == 'C' ? DEMANGLE_COMPONENT_COMPLEX
                                              : DEMANGLE_COMPONENT_IMAGINARY;
    ret = d_make_comp(di, t, cplus_demangle_type(di), nullptr);
    break;
  }
  case 'U': {
    d_advance(di, 1);
    // The qualifier's name precedes the type in the input but is the right operand. It is read in
    // its own statement because C++ does not fix the order in which arguments of one call are
    // evaluated.
    demangle_component *qual = d_source_name(di);
    if (qual == nullptr)
      return nullptr;
    ret = d_make_comp(di, DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL, cplus_demangle_type(di), qual);
    break;
  }
  case 'D':
    // A decltype, a pack expansion and a vector type are candidates like any other type
    // that is not a builtin; the builtins and the fixed-point types are not.
    can_subst = false;
    d_advance(di, 1);
    switch (d_next_char(di)) {
    case 'T':
    case 't':
      ret = d_make_comp(di, DEMANGLE_COMPONENT_DECLTYPE, d_expression(di), nullptr);
      // The closing "E" is consumed by the test itself; another character turns the result into a
      // failure.
      if (ret != nullptr && d_next_char(di) != 'E')
        ret = nullptr;
      can_subst = true;
      break;
    case 'p':
      ret = d_make_comp(di, DEMANGLE_COMPONENT_PACK_EXPANSION, cplus_demangle_type(di), nullptr);
      can_subst = true;
      break;
    case 'f':
      // Rows from 26 on lie behind the 26 letters, so these numbers must follow any change in the
      // table.
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[26]);
      break;
    case 'd':
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[27]);
      break;
    case 'e':
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[28]);
      break;
    case 'h':
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[29]);
      break;
    case 's':
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[30]);
      break;
    case 'i':
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[31]);
      break;
    case 'n':
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[32]);
      break;
    case 'a':
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[33]);
      break;
    case 'c':
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[34]);
      break;
    case 'u':
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[35]);
      break;
    case 'F':
      ret = d_fixed_type(di);
      break;
    case 'v':
      ret = d_vector_type(di);
      can_subst = true;
      break;
    default:
      return nullptr;
    }
    break;
  default:
    return nullptr;
  }
  if (ret == nullptr)
    return nullptr;
  // Entered only after the whole type has been read, so inner types get the lower numbers: in
  // "PPi" the pointer to int is "S_" and the pointer to that "S0_".
  if (can_subst && !d_add_substitution(di, ret))
    return nullptr;
  return ret;
}

// ---- Template arguments and expressions ----

demangle_component *d_template_arg(d_info *di);

// Template arguments open with "I"; an argument pack among them with "I" or "J".
demangle_component *d_template_args_inner(d_info *di, char open) {
  // A constructor or destructor after the arguments names the template, not an argument.
  demangle_component *hold_last_name = di->last_name;
  if (!d_check_char(di, open))
    return nullptr;
  if (d_peek_char(di) == 'E') {
    // An empty argument pack.
    d_advance(di, 1);
    // A node without operands stands for the empty list, as null would be taken for a failure.
    return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE_ARGLIST, nullptr, nullptr);
  }
  demangle_component *al = nullptr;
  demangle_component **pal = &al;
  while (true) {
    demangle_component *a = d_template_arg(di);
    if (a == nullptr)
      return nullptr;
    *pal = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE_ARGLIST, a, nullptr);
    if (*pal == nullptr)
      return nullptr;
    pal = &d_right(*pal);
    if (d_peek_char(di) == 'E') {
      d_advance(di, 1);
      break;
    }
    if (d_peek_char(di) == '\0')
      return nullptr;
  }
  di->last_name = hold_last_name;
  return al;
}

// An argument pack is read by the same code as the outer list, so it appears in the tree as a list
// nested in place of one argument. The depth guard sits here to cover both.
demangle_component *d_template_args_opened_by(d_info *di, char open) {
  d_depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  return d_template_args_inner(di, open);
}

demangle_component *d_template_args(d_info *di) { return d_template_args_opened_by(di, 'I'); }

demangle_component *d_expr_primary(d_info *di) {
  if (!d_check_char(di, 'L'))
    return nullptr;
  demangle_component *ret;
  // A literal may name a function or object by its own mangled name; the 0 lets it begin with "Z"
  // as well as with "_Z". Other literals have a type and text: "Li5E" is int with "5", and "Lin5E"
  // the same with the negative kind.
  if (d_peek_char(di) == '_' || d_peek_char(di) == 'Z')
    ret = cplus_demangle_mangled_name(di, 0);
  else {
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr)
      return nullptr;
    // Builtin types printed by value do not show their name.
    if (type->type == DEMANGLE_COMPONENT_BUILTIN_TYPE &&
        type->u.s_builtin.type->print != D_PRINT_DEFAULT)
      di->expansion -= type->u.s_builtin.type->len;
    demangle_component_type t = DEMANGLE_COMPONENT_LITERAL;
    if (d_peek_char(di) == 'n') {
      t = DEMANGLE_COMPONENT_LITERAL_NEG;
      d_advance(di, 1);
    }
    // The literal is kept as text: its forms vary too much to interpret.
    const char *s = d_str(di);
    // The end of input has to be tested in the loop: d_advance stays in place there, so waiting
    // for an "E" alone would never finish.
    while (d_peek_char(di) != 'E') {
      if (d_peek_char(di) == '\0')
        return nullptr;
      d_advance(di, 1);
    }
    ret = d_make_comp(di, t, type, d_make_name(di, s, int(d_str(di) - s)));
  }
  if (ret == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  return ret;
}

// "X" wraps an expression up to "E", "L" is a literal with its own "E", and "I" or "J" opens a
// pack. Whatever is left is read as a type, whose parser rejects unknown characters.
demangle_component *d_template_arg(d_info *di) {
  switch (d_peek_char(di)) {
  case 'X': {
    d_advance(di, 1);
    demangle_component *ret = d_expression(di);
    if (ret == nullptr || !d_check_char(di, 'E'))
      return nullptr;
    return ret;
  }
  case 'L':
    return d_expr_primary(di);
  case 'I':
  case 'J':
    // An argument pack: "J" is the current mangling, "I" the one before it.
    return d_template_args_opened_by(di, d_peek_char(di));
  default:
    return cplus_demangle_type(di);
  }
}

// The list ends with an "E" that is consumed here, unlike the one after d_parmlist. An empty list
// is a node without operands. The loop needs no test for the end of input, because d_expression
// fails there.
demangle_component *d_exprlist(d_info *di) {
  if (d_peek_char(di) == 'E') {
    d_advance(di, 1);
    return d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, nullptr, nullptr);
  }
  demangle_component *list = nullptr;
  demangle_component **p = &list;
  while (true) {
    demangle_component *arg = d_expression(di);
    if (arg == nullptr)
      return nullptr;
    *p = d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, arg, nullptr);
    if (*p == nullptr)
      return nullptr;
    p = &d_right(*p);
    if (d_peek_char(di) == 'E') {
      d_advance(di, 1);
      return list;
    }
  }
}

// An unqualified name with optional template arguments.
demangle_component *d_name_with_args(d_info *di) {
  // Unlike d_name_inner this enters no substitution candidate for the name or for its use as a
  // template.
  demangle_component *name = d_unqualified_name(di);
  if (name == nullptr)
    return nullptr;
  if (d_peek_char(di) == 'I')
    return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, name, d_template_args(di));
  return name;
}

// The kind is tested first because only an operator component carries a table row to compare.
bool d_is_table_operator(const demangle_component *op, const char *code) {
  return op->type == DEMANGLE_COMPONENT_OPERATOR &&
         std::strcmp(op->u.s_operator.op->code, code) == 0;
}

// Names with optional template arguments joined to `scope` up to an "E", which is read.
demangle_component *d_qualifier_levels(d_info *di, demangle_component *scope) {
  // Each level is added on the right, so a scope T with levels a and b becomes ((T, a), b). A
  // level that fails makes the joined scope null, which ends the loop.
  while (scope != nullptr && d_peek_char(di) != 'E') {
    demangle_component *level = d_name_with_args(di);
    scope = scope == nullptr ? level
                             : d_make_comp(di, DEMANGLE_COMPONENT_QUAL_NAME, scope, level);
  }
  if (scope == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  return scope;
}

// A qualified name in an expression ("sr"). Compilers write a scope made of plain names as
// the names and an "E" before the last one, a scope that is a type as "srN", the type, further
// names and an "E", or the type alone; the mangling before them wrote a plain class name as
// that type as well, so a scope of names that does not read falls back to it.
demangle_component *d_unresolved_name(d_info *di) {
  d_advance(di, 2);
  // The first attempt takes the digits as a list of names: "sr3fooE3bar" is foo::bar. It is
  // skipped in the second reading, where names_scope_off asks for types throughout.
  if (d_is_digit(d_peek_char(di)) && !di->names_scope_off) {
    // Inside another attempt, a failure is not retried here but handed to the outermost one, which
    // falls back for all of it. If each level tried both readings, the work could double with
    // every level of nesting.
    bool nested = di->names_scope_trial;
    // The copy holds the position, the fill counts of both tables, last_name and the flags, so
    // restoring it undoes the attempt completely and frees its components and candidates for
    // reuse. It is taken before the trial flag is set, so the flag is undone too. The depth
    // matches, as the guards of the attempt are gone by then.
    d_info saved = *di;
    di->names_scope_trial = true;
    demangle_component *scope = d_qualifier_levels(di, d_name_with_args(di));
    demangle_component *name = scope != nullptr ? d_name_with_args(di) : nullptr;
    di->names_scope_trial = nested;
    if (name != nullptr) {
      // Tells d_demangle_callback that a names reading was accepted somewhere, so a failure later
      // on may be worth a second reading.
      di->names_scope_read = true;
      return d_make_comp(di, DEMANGLE_COMPONENT_QUAL_NAME, scope, name);
    }
    if (nested)
      return nullptr;
    *di = saved;
  }
  // With "N" the type is followed by further names up to "E", so "srNT_3fooE3bar" is foo and bar
  // below the parameter. Without it the type is the entire scope, as in "srT_3bar".
  bool levels = d_peek_char(di) == 'N';
  if (levels)
    d_advance(di, 1);
  demangle_component *scope = cplus_demangle_type(di);
  if (levels)
    scope = d_qualifier_levels(di, scope);
  if (scope == nullptr)
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_QUAL_NAME, scope, d_name_with_args(di));
}

// Two-letter forms that are no table operators are tested first; the rest, including "st" and
// "sz", goes to d_operator_name. The operator then decides how many operands to read and of what
// sort.
demangle_component *d_expression_inner(d_info *di) {
  char peek = d_peek_char(di);
  char next = d_peek_next_char(di);
  if (peek == 'L')
    return d_expr_primary(di);
  if (peek == 'T')
    return d_template_param(di);
  if (peek == 's' && next == 'r')
    return d_unresolved_name(di);
  if (peek == 's' && next == 'p') {
    d_advance(di, 2);
    return d_make_comp(di, DEMANGLE_COMPONENT_PACK_EXPANSION, d_expression(di), nullptr);
  }
  if (peek == 'f' && next == 'p') {
    // A function parameter, as in a late-specified return type.
    d_advance(di, 2);
    int index = d_compact_number(di);
    if (index < 0)
      return nullptr;
    return d_make_number(di, index, DEMANGLE_COMPONENT_FUNCTION_PARAM);
  }
  if (d_is_digit(peek) || (peek == 'o' && next == 'n')) {
    // A dependent call's name, or "on" and an operator function id.
    if (peek == 'o')
      d_advance(di, 2);
    return d_name_with_args(di);
  }

  demangle_component *op = d_operator_name(di);
  if (op == nullptr)
    return nullptr;
  if (op->type == DEMANGLE_COMPONENT_OPERATOR)
    di->expansion += op->u.s_operator.op->len - 2;
  // The operand of "st" is a type, so it must be taken out before the general code below, which
  // reads expressions.
  if (d_is_table_operator(op, "st"))
    return d_make_comp(di, DEMANGLE_COMPONENT_UNARY, op, cplus_demangle_type(di));

  int args;
  // The operand count comes from the table, from the digit of a vendor operator, or is 1 for a
  // conversion. A count outside 1 to 3, such as vendor "v0", is refused by the second switch.
  switch (op->type) {
  case DEMANGLE_COMPONENT_OPERATOR:
    args = op->u.s_operator.op->args;
    break;
  case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
    args = op->u.s_extended_operator.args;
    break;
  case DEMANGLE_COMPONENT_CAST:
    args = 1;
    break;
  default:
    return nullptr;
  }

  switch (args) {
  case 1: {
    demangle_component *operand;
    // A conversion followed by "_" takes a list of expressions closed by "E" in place of a single
    // one, so "cvi_Li1ELi2EE" has two.
    if (op->type == DEMANGLE_COMPONENT_CAST && d_check_char(di, '_'))
      operand = d_exprlist(di);
    else
      operand = d_expression(di);
    return d_make_comp(di, DEMANGLE_COMPONENT_UNARY, op, operand);
  }
  case 2: {
    demangle_component *left = d_expression(di);
    if (left == nullptr)
      return nullptr;
    demangle_component *right;
    // The right side depends on the operator: a call has an argument list ending in "E", the
    // member accesses "dt" and "pt" have a member name, and the others a second expression. The
    // left side is read in an earlier statement, since it comes first in the input.
    if (d_is_table_operator(op, "cl"))
      right = d_exprlist(di);
    else if (d_is_table_operator(op, "dt") || d_is_table_operator(op, "pt"))
      right = d_name_with_args(di);
    else
      right = d_expression(di);
    // The operator is the left operand and the pair of arguments the right. A null on the right
    // side makes the inner call return null, and the outer one then does as well.
    return d_make_comp(di, DEMANGLE_COMPONENT_BINARY, op,
                       d_make_comp(di, DEMANGLE_COMPONENT_BINARY_ARGS, left, right));
  }
  case 3: {
    demangle_component *first = d_expression(di);
    if (first == nullptr)
      return nullptr;
    demangle_component *second = d_expression(di);
    if (second == nullptr)
      return nullptr;
    demangle_component *third = d_expression(di);
    // Three operands are nested as (first, (second, third)) below the operator. `third` needs no
    // test of its own, because a null there is passed up through these calls.
    demangle_component *arg2 = d_make_comp(di, DEMANGLE_COMPONENT_TRINARY_ARG2, second, third);
    demangle_component *arg1 = d_make_comp(di, DEMANGLE_COMPONENT_TRINARY_ARG1, first, arg2);
    return d_make_comp(di, DEMANGLE_COMPONENT_TRINARY, op, arg1);
  }
  default:
    return nullptr;
  }
}

demangle_component *d_expression(d_info *di) {
  d_depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  return d_expression_inner(di);
}

// ---- Requests ----

enum d_request_kind { DCT_TYPE, DCT_MANGLED, DCT_GLOBAL_CTORS, DCT_GLOBAL_DTORS };

// The storage of one request, sized from the input and released when the request ends.
struct d_request_storage {
  // The memory comes from malloc, so std::free is the deleter. The parse state only borrows these
  // arrays, and the tree lives in them: this object must outlast parsing, walking and printing.
  std::unique_ptr<demangle_component[], decltype(&std::free)> comps{nullptr, &std::free};
  std::unique_ptr<demangle_component *[], decltype(&std::free)> subs { nullptr, &std::free };

  bool allocate(d_info *di) {
    size_t ncomps = size_t(di->num_comps);
    size_t nsubs = size_t(di->num_subs);
    // An empty input gives a size of 0, for which malloc may return null; asking for one byte
    // keeps that apart from running out of memory.
    comps.reset(static_cast<demangle_component *>(
        std::malloc(ncomps == 0 ? 1 : ncomps * sizeof(demangle_component))));
    subs.reset(static_cast<demangle_component **>(
        std::malloc(nsubs == 0 ? 1 : nsubs * sizeof(demangle_component *))));
    if (!comps || !subs)
      return false;
    di->comps = comps.get();
    di->subs = subs.get();
    return true;
  }
};

// Characters are tested from left to right and a mismatch stops the test, so a short string is
// never read past its terminator. The "_GLOBAL_" form has 8 + 3 = 11 fixed characters, the number
// d_parse_request skips. Only names of neither form depend on DEMOPT_ACCEPT_TYPES.
bool d_classify(const char *mangled, int options, d_request_kind *kind) {
  if (mangled[0] == '_' && mangled[1] == 'Z') {
    *kind = DCT_MANGLED;
    return true;
  }
  if (std::strncmp(mangled, "_GLOBAL_", 8) == 0 &&
      (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$') &&
      (mangled[9] == 'I' || mangled[9] == 'D') && mangled[10] == '_') {
    *kind = mangled[9] == 'I' ? DCT_GLOBAL_CTORS : DCT_GLOBAL_DTORS;
    return true;
  }
  if ((options & DEMOPT_ACCEPT_TYPES) == 0)
    return false;
  *kind = DCT_TYPE;
  return true;
}

demangle_component *d_parse_request(d_info *di, d_request_kind kind) {
  demangle_component *dc = nullptr;
  switch (kind) {
  case DCT_TYPE:
    dc = cplus_demangle_type(di);
    break;
  case DCT_MANGLED:
    dc = cplus_demangle_mangled_name(di, 1);
    break;
  case DCT_GLOBAL_CTORS:
  case DCT_GLOBAL_DTORS: {
    d_advance(di, 11);
    // The rest is taken as plain text and not demangled here. If nothing is left, d_make_name
    // refuses the empty name and the request fails.
    const char *rest = d_str(di);
    int rest_len = int(d_left_len(di));
    dc = d_make_comp(di,
                     kind == DCT_GLOBAL_CTORS ? DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS
                                              : DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS,
                     d_make_name(di, rest, rest_len), nullptr);
    d_advance(di, size_t(rest_len));
    break;
  }
  }
  // With parameter lists the whole input must be one name.
  if ((di->options & DEMOPT_ARG_LISTS) != 0 && d_peek_char(di) != '\0')
    dc = nullptr;
  return dc;
}

int d_demangle_callback(const char *mangled, int options, demangle_callbackref callback,
                        void *opaque) {
  // The input is classified before its length is taken or memory allocated, so ordinary names are
  // turned away cheaply. Each failure up to the printing returns 0 without having called the
  // callback.
  if (mangled == nullptr)
    return 0;
  d_request_kind kind;
  if (!d_classify(mangled, options, &kind))
    return 0;
  size_t len = std::strlen(mangled);
  // Both tables are indexed by int.
  if (len > size_t(INT_MAX / 2))
    return 0;
  d_info di;
  cplus_demangle_init_info(mangled, options, len, &di);
  d_request_storage storage;
  if (!storage.allocate(&di))
    return 0;

  demangle_component *dc = d_parse_request(&di, kind);
  // A scope read as plain names, "sr" and names up to an "E", may have taken the "E" that
  // closes the expression around a qualified name of the mangling before ("sr", a class
  // name, a name): read the request once more with every scope a type.
  if (dc == nullptr && di.names_scope_read) {
    // Resetting the state clears the table pointers and the flags, so the tables are attached
    // again and names_scope_off is set only afterwards. The same storage fits because its size
    // depends on the length alone. The components of the first reading are overwritten, which is
    // fine as its tree was rejected.
    cplus_demangle_init_info(mangled, options, len, &di);
    di.comps = storage.comps.get();
    di.subs = storage.subs.get();
    di.names_scope_off = true;
    dc = d_parse_request(&di, kind);
  }
  if (dc == nullptr)
    return 0;
  return cplus_demangle_print_callback(options, dc, callback, opaque);
}

} // namespace

namespace {

char *d_demangle(const char *mangled, int options) {
  d_growable_string dgs = {nullptr, 0, 0, 0};
  // The adapter gathers the printed text in `dgs`. A failed request may have left part of it
  // there, so the buffer is freed before returning null; on success it passes to the caller, who
  // releases it with free.
  if (!d_demangle_callback(mangled, options, d_growable_string_callback_adapter, &dgs)) {
    std::free(dgs.buf);
    return nullptr;
  }
  return dgs.buf; // null after an allocation failure
}

} // namespace

// ---- Public entries ----

void cplus_demangle_init_info(const char *mangled, int options, size_t length, d_info *di) {
  // Nothing is copied or allocated: the input must outlive `di`, and the caller has to attach both
  // tables before parsing. Their sizes are computed here, so a 10-character name asks for 20
  // components and 10 candidates. Lengths whose double would not fit an int are capped.
  di->s = mangled;
  di->send = mangled + length;
  di->options = options;
  di->n = mangled;
  // Enough for any valid name: no mangling makes more than two components per character
  // nor more than one substitution candidate per character.
  di->comps = nullptr;
  di->next_comp = 0;
  di->num_comps = length > size_t(INT_MAX / 2) ? INT_MAX : int(2 * length);
  di->subs = nullptr;
  di->next_sub = 0;
  di->num_subs = length > size_t(INT_MAX) ? INT_MAX : int(length);
  di->did_subs = 0;
  di->last_name = nullptr;
  di->expansion = 0;
  di->depth = 0;
  di->names_scope_trial = false;
  di->names_scope_read = false;
  di->names_scope_off = false;
}

demangle_component *cplus_demangle_mangled_name(d_info *di, int top_level) {
  // Below the top level the "_" may be missing (an old compiler left it out).
  if (!d_check_char(di, '_') && top_level)
    return nullptr;
  if (!d_check_char(di, 'Z'))
    return nullptr;
  return d_encoding(di, top_level != 0);
}

// The shared entry for types, used by most of the parsers above and by type requests. It reads one
// type and enters it and its parts as substitution candidates where they count as such.
demangle_component *cplus_demangle_type(d_info *di) {
  d_depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  return d_type_inner(di);
}

int cplus_demangle_fill_name(demangle_component *p, const char *s, int len) {
  // Each fill function checks its arguments before writing, so on a 0 result the component is
  // unchanged. The null test on `p` also lets the parser hand over a failed allocation unchecked.
  if (p == nullptr || s == nullptr || len <= 0)
    return 0;
  p->type = DEMANGLE_COMPONENT_NAME;
  p->u.s_name.s = s;
  p->u.s_name.len = len;
  return 1;
}

int cplus_demangle_fill_extended_operator(demangle_component *p, int args,
                                          demangle_component *name) {
  if (p == nullptr || args < 0 || name == nullptr)
    return 0;
  p->type = DEMANGLE_COMPONENT_EXTENDED_OPERATOR;
  p->u.s_extended_operator.args = args;
  p->u.s_extended_operator.name = name;
  return 1;
}

int cplus_demangle_fill_ctor(demangle_component *p, mox_v3_ctor_kinds kind,
                             demangle_component *name) {
  // The parser makes the kind by a cast from a digit, so the range is checked as an int here and
  // not assumed from the type.
  if (p == nullptr || name == nullptr || int(kind) < mox_v3_complete_object_ctor ||
      int(kind) > mox_v3_complete_object_allocating_ctor)
    return 0;
  p->type = DEMANGLE_COMPONENT_CTOR;
  p->u.s_ctor.kind = kind;
  p->u.s_ctor.name = name;
  return 1;
}

int cplus_demangle_fill_dtor(demangle_component *p, mox_v3_dtor_kinds kind,
                             demangle_component *name) {
  if (p == nullptr || name == nullptr || int(kind) < mox_v3_deleting_dtor ||
      int(kind) > mox_v3_base_object_dtor)
    return 0;
  p->type = DEMANGLE_COMPONENT_DTOR;
  p->u.s_dtor.kind = kind;
  p->u.s_dtor.name = name;
  return 1;
}

char *cplus_demangle_v3(const char *mangled, int options) { return d_demangle(mangled, options); }

char *java_demangle_v3(const char *mangled) {
  // Java requests have fixed options. As these include DEMOPT_ARG_LISTS, the whole input must be
  // one name and trailing text makes the request fail.
  return d_demangle(mangled, DEMOPT_JAVA | DEMOPT_ARG_LISTS | DEMOPT_RETURN_TYPE_LAST);
}

int cplus_demangle_v3_callback(const char *mangled, int options, demangle_callbackref callback,
                               void *opaque) {
  return d_demangle_callback(mangled, options, callback, opaque);
}

int java_demangle_v3_callback(const char *mangled, demangle_callbackref callback, void *opaque) {
  return d_demangle_callback(mangled, DEMOPT_JAVA | DEMOPT_ARG_LISTS | DEMOPT_RETURN_TYPE_LAST,
                             callback, opaque);
}

namespace {

// Finds the constructor or destructor at the innermost name of a mangled name.
void d_ctor_or_dtor(const char *mangled, int *ctor_kind, int *dtor_kind) {
  *ctor_kind = 0;
  *dtor_kind = 0;
  // Both results are 0 before the first exit, so null input, an overlong name, lack of memory and
  // a failed parse all read as "neither".
  if (mangled == nullptr)
    return;
  size_t len = std::strlen(mangled);
  if (len > size_t(INT_MAX / 2))
    return;
  d_info di;
  // With options 0 the parser returns the name alone, without its parameters, and does not require
  // the rest of the input to be read.
  cplus_demangle_init_info(mangled, 0, len, &di);
  d_request_storage storage;
  if (!storage.allocate(&di))
    return;
  const demangle_component *dc = cplus_demangle_mangled_name(&di, 1);
  // Qualifiers and template arguments wrap the name on their left; qualified and local names hold
  // the innermost part on their right. "_ZN3fooC1Ev" gives foo joined with a constructor, so one
  // step to the right finds kind 1. Kinds not listed end the search with nothing found.
  while (dc != nullptr) {
    switch (dc->type) {
    case DEMANGLE_COMPONENT_TYPED_NAME:
    case DEMANGLE_COMPONENT_TEMPLATE:
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
    case DEMANGLE_COMPONENT_CONST_THIS:
    case DEMANGLE_COMPONENT_REFERENCE_THIS:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
      dc = d_left(dc);
      break;
    case DEMANGLE_COMPONENT_QUAL_NAME:
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      dc = d_right(dc);
      break;
    case DEMANGLE_COMPONENT_CTOR:
      *ctor_kind = dc->u.s_ctor.kind;
      return;
    case DEMANGLE_COMPONENT_DTOR:
      *dtor_kind = dc->u.s_dtor.kind;
      return;
    default:
      return;
    }
  }
}

} // namespace

// The result is 0 when the name is no constructor, and the destructor result is ignored, so the
// value can be used as a yes or no answer as well as for the kind.
mox_v3_ctor_kinds is_mox_v3_mangled_ctor(const char *name) {
  int ctor_kind, dtor_kind;
  d_ctor_or_dtor(name, &ctor_kind, &dtor_kind);
  return mox_v3_ctor_kinds(ctor_kind);
}

mox_v3_dtor_kinds is_mox_v3_mangled_dtor(const char *name) {
  int ctor_kind, dtor_kind;
  d_ctor_or_dtor(name, &ctor_kind, &dtor_kind);
  return mox_v3_dtor_kinds(dtor_kind);
}

} // namespace ostra
