// The C++ ABI demangler: the component tree that the parser builds from an Itanium-mangled
// name and the printer turns into text, its tables, and its entry points.
#ifndef LIBOSTRA_CP_DEMANGLE_H
#define LIBOSTRA_CP_DEMANGLE_H

#include <cstddef>

// The options word, the callback type and the four request entries come from here.
#include "demangle.h"

namespace ostra {

enum demangle_component_type {
  DEMANGLE_COMPONENT_NAME,
  DEMANGLE_COMPONENT_QUAL_NAME,
  DEMANGLE_COMPONENT_LOCAL_NAME,
  DEMANGLE_COMPONENT_TYPED_NAME,
  DEMANGLE_COMPONENT_TEMPLATE,
  DEMANGLE_COMPONENT_TEMPLATE_PARAM,
  DEMANGLE_COMPONENT_FUNCTION_PARAM,
  DEMANGLE_COMPONENT_CTOR,
  DEMANGLE_COMPONENT_DTOR,
  DEMANGLE_COMPONENT_VTABLE,
  DEMANGLE_COMPONENT_VTT,
  DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE,
  DEMANGLE_COMPONENT_TYPEINFO,
  DEMANGLE_COMPONENT_TYPEINFO_NAME,
  DEMANGLE_COMPONENT_TYPEINFO_FN,
  DEMANGLE_COMPONENT_THUNK,
  DEMANGLE_COMPONENT_VIRTUAL_THUNK,
  DEMANGLE_COMPONENT_COVARIANT_THUNK,
  DEMANGLE_COMPONENT_JAVA_CLASS,
  DEMANGLE_COMPONENT_GUARD,
  DEMANGLE_COMPONENT_REFTEMP,
  DEMANGLE_COMPONENT_HIDDEN_ALIAS,
  DEMANGLE_COMPONENT_SUB_STD,
  DEMANGLE_COMPONENT_RESTRICT,
  DEMANGLE_COMPONENT_VOLATILE,
  DEMANGLE_COMPONENT_CONST,
  DEMANGLE_COMPONENT_RESTRICT_THIS,
  DEMANGLE_COMPONENT_VOLATILE_THIS,
  DEMANGLE_COMPONENT_CONST_THIS,
  DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL,
  DEMANGLE_COMPONENT_POINTER,
  DEMANGLE_COMPONENT_REFERENCE,
  DEMANGLE_COMPONENT_RVALUE_REFERENCE,
  DEMANGLE_COMPONENT_COMPLEX,
  DEMANGLE_COMPONENT_IMAGINARY,
  DEMANGLE_COMPONENT_BUILTIN_TYPE,
  DEMANGLE_COMPONENT_VENDOR_TYPE,
  DEMANGLE_COMPONENT_FUNCTION_TYPE,
  DEMANGLE_COMPONENT_ARRAY_TYPE,
  DEMANGLE_COMPONENT_PTRMEM_TYPE,
  DEMANGLE_COMPONENT_FIXED_TYPE,
  DEMANGLE_COMPONENT_VECTOR_TYPE,
  DEMANGLE_COMPONENT_ARGLIST,
  DEMANGLE_COMPONENT_TEMPLATE_ARGLIST,
  DEMANGLE_COMPONENT_OPERATOR,
  DEMANGLE_COMPONENT_EXTENDED_OPERATOR,
  DEMANGLE_COMPONENT_CAST,
  DEMANGLE_COMPONENT_UNARY,
  DEMANGLE_COMPONENT_BINARY,
  DEMANGLE_COMPONENT_BINARY_ARGS,
  DEMANGLE_COMPONENT_TRINARY,
  DEMANGLE_COMPONENT_TRINARY_ARG1,
  DEMANGLE_COMPONENT_TRINARY_ARG2,
  DEMANGLE_COMPONENT_LITERAL,
  DEMANGLE_COMPONENT_LITERAL_NEG,
  DEMANGLE_COMPONENT_JAVA_RESOURCE,
  DEMANGLE_COMPONENT_COMPOUND_NAME,
  DEMANGLE_COMPONENT_CHARACTER,
  DEMANGLE_COMPONENT_NUMBER,
  DEMANGLE_COMPONENT_DECLTYPE,
  DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS,
  DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS,
  DEMANGLE_COMPONENT_LAMBDA,
  DEMANGLE_COMPONENT_DEFAULT_ARG,
  DEMANGLE_COMPONENT_UNNAMED_TYPE,
  DEMANGLE_COMPONENT_PACK_EXPANSION,
  DEMANGLE_COMPONENT_TAGGED_NAME, // L name, R tag name (both required): name[abi:tag]
  // The ref-qualifiers "&" and "&&" of a member function, member qualifiers like the three
  // above (L qualified name or function type, filled after creation).
  DEMANGLE_COMPONENT_REFERENCE_THIS,
  DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS,
  // The initialization and wrapper functions of a thread-local variable: L name (required).
  DEMANGLE_COMPONENT_TLS_INIT,
  DEMANGLE_COMPONENT_TLS_WRAPPER,
};

enum mox_v3_ctor_kinds : int {
  mox_v3_complete_object_ctor = 1,
  mox_v3_base_object_ctor,
  mox_v3_complete_object_allocating_ctor,
};

enum mox_v3_dtor_kinds : int {
  mox_v3_deleting_dtor = 1,
  mox_v3_complete_object_dtor,
  mox_v3_base_object_dtor,
};

struct demangle_operator_info {
  const char *code;
  const char *name;
  int len;
  int args;
};

enum d_builtin_type_print {
  D_PRINT_DEFAULT,
  D_PRINT_INT,
  D_PRINT_UNSIGNED,
  D_PRINT_LONG,
  D_PRINT_UNSIGNED_LONG,
  D_PRINT_LONG_LONG,
  D_PRINT_UNSIGNED_LONG_LONG,
  D_PRINT_BOOL,
  D_PRINT_FLOAT,
  D_PRINT_VOID,
};

struct demangle_builtin_type_info {
  const char *name;
  int len;
  const char *java_name;
  int java_len;
  d_builtin_type_print print;
};

struct demangle_component {
  demangle_component_type type;
  union {
    struct {
      const char *s;
      int len;
    } s_name;
    struct {
      const demangle_operator_info *op;
    } s_operator;
    struct {
      int args;
      demangle_component *name;
    } s_extended_operator;
    struct {
      demangle_component *length;
      short accum;
      short sat;
    } s_fixed;
    struct {
      mox_v3_ctor_kinds kind;
      demangle_component *name;
    } s_ctor;
    struct {
      mox_v3_dtor_kinds kind;
      demangle_component *name;
    } s_dtor;
    struct {
      const demangle_builtin_type_info *type;
    } s_builtin;
    struct {
      const char *string;
      int len;
    } s_string;
    struct {
      long number;
    } s_number;
    struct {
      int character;
    } s_character;
    struct {
      demangle_component *left;
      demangle_component *right;
    } s_binary;
    struct {
      demangle_component *sub;
      int num;
    } s_unary_num;
  } u;
};

// The parse state of one request; the caller supplies `comps` and `subs`.
struct d_info {
  const char *s;
  const char *send;
  int options;
  const char *n;
  demangle_component *comps;
  int next_comp;
  int num_comps;
  demangle_component **subs;
  int next_sub;
  int num_subs;
  int did_subs;
  demangle_component *last_name;
  int expansion;
  int depth; // current recursion depth of the parse, bounded
  // Reading an expression's scope as plain names on trial; a trial inside it does not fall
  // back, so that nested scopes cost no more than the square of their depth.
  bool names_scope_trial;
  bool names_scope_read; // some scope was read as plain names
  bool names_scope_off;  // every scope is read as a type, as in the mangling before
};

// 52 operators sorted by code, then a null row.
extern const demangle_operator_info cplus_demangle_operators[];
// 36 rows: 0-25 by code letter, 26-35 for the two-letter "D" codes.
extern const demangle_builtin_type_info cplus_demangle_builtin_types[];
constexpr int D_BUILTIN_TYPE_COUNT = 36;

void cplus_demangle_init_info(const char *mangled, int options, size_t length, d_info *di);
demangle_component *cplus_demangle_mangled_name(d_info *di, int top_level);
demangle_component *cplus_demangle_type(d_info *di);

int cplus_demangle_fill_name(demangle_component *p, const char *s, int len);
int cplus_demangle_fill_extended_operator(demangle_component *p, int args,
                                          demangle_component *name);
int cplus_demangle_fill_ctor(demangle_component *p, mox_v3_ctor_kinds kind,
                             demangle_component *name);
int cplus_demangle_fill_dtor(demangle_component *p, mox_v3_dtor_kinds kind,
                             demangle_component *name);

// The constructor or destructor kind of a mangled name, 0 when it is neither.
mox_v3_ctor_kinds is_mox_v3_mangled_ctor(const char *name);
mox_v3_dtor_kinds is_mox_v3_mangled_dtor(const char *name);

// The printer: 1 on success, 0 when printing failed.
int cplus_demangle_print_callback(int options, const demangle_component *tree,
                                  demangle_callbackref callback, void *opaque);
// Prints into new text; `*allocated` gets its capacity, 1 after an allocation failure, 0
// after a print failure (then the result is null).
char *cplus_demangle_print(int options, const demangle_component *tree, int estimate,
                           size_t *allocated);

// Collects printed pieces for the allocating entries; after a failed reallocation the text is
// gone, `allocation_failure` is set and later pieces are ignored.
struct d_growable_string {
  char *buf;
  size_t len;
  size_t alc;
  int allocation_failure;
};
void d_growable_string_callback_adapter(const char *text, size_t length, void *opaque);

inline demangle_component *&d_left(demangle_component *dc) { return dc->u.s_binary.left; }
inline demangle_component *&d_right(demangle_component *dc) { return dc->u.s_binary.right; }
inline const demangle_component *d_left(const demangle_component *dc) {
  return dc->u.s_binary.left;
}
inline const demangle_component *d_right(const demangle_component *dc) {
  return dc->u.s_binary.right;
}

} // namespace ostra

#endif // LIBOSTRA_CP_DEMANGLE_H
