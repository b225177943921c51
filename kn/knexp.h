// The expression language of scripts: trees, their evaluation in the layout
// phases, assignments and the getters that turn a tree into a number or a fill.
#ifndef KN_KNEXP_H
#define KN_KNEXP_H

#include <cstddef>

#include "kn/kntokens.h"
#include "xof/xof.h"
#include "xoflink.h"

struct lang_statement_union;
struct segment_type;

enum node_tree_enum {
  etree_binary,
  etree_trinary,
  etree_unary,
  etree_name,
  etree_assign,
  etree_provide,
  etree_provided,
  etree_value,
  etree_assert,
  etree_rel,
};

struct node_type {
  int node_code; // a token code, or the operator's own character
  unsigned int lineno;
  node_tree_enum node_class;
};

union etree_type;

struct etree_binary_type {
  node_type type;
  etree_type *lhs;
  etree_type *rhs;
};

struct etree_trinary_type {
  node_type type;
  etree_type *cond;
  etree_type *lhs;
  etree_type *rhs;
};

struct etree_unary_type {
  node_type type;
  etree_type *child;
};

struct etree_name_type {
  node_type type;
  const char *name;
};

// Also the record of PROVIDE nodes.
struct etree_assign_type {
  node_type type;
  const char *dst;
  etree_type *src;
  xof_boolean hidden;
};

struct etree_value_node_type {
  node_type type;
  xof_vma value;
  char *str; // the digits of a hexadecimal literal, for fill patterns
};

struct etree_assert_type {
  node_type type;
  etree_type *child;
  const char *message;
};

struct etree_rel_type {
  node_type type;
  asection *section;
  xof_vma value;
};

// Every record begins with node_type, so `type` reads any of them.
union etree_type {
  node_type type;
  etree_binary_type binary;
  etree_trinary_type trinary;
  etree_unary_type unary;
  etree_name_type name;
  etree_assign_type assign;
  etree_value_node_type value;
  etree_assert_type assert_s;
  etree_rel_type rel;
};

struct etree_value_type {
  xof_vma value; // relative to section
  char *str;
  asection *section;
  xof_boolean valid_p;
};

enum lang_phase_type {
  lang_first_phase_enum,
  lang_mark_phase_enum,
  lang_allocating_phase_enum,
  lang_final_phase_enum,
};

enum phase_enum {
  exp_dataseg_none,
  exp_dataseg_align_seen,
  exp_dataseg_relro_seen,
  exp_dataseg_end_seen,
  exp_dataseg_relro_adjust,
  exp_dataseg_adjust,
};

enum relro_enum {
  exp_dataseg_relro_none,
  exp_dataseg_relro_start,
  exp_dataseg_relro_end,
};

struct knexp_dataseg {
  phase_enum phase;
  xof_vma base;
  xof_vma min_base;
  xof_vma relro_end;
  xof_vma end;
  xof_vma pagesize;
  xof_vma maxpagesize;
  relro_enum relro;
  lang_statement_union *relro_start_stat;
  lang_statement_union *relro_end_stat;
};

struct knexp_control {
  lang_phase_type phase;
  xof_boolean assigning_to_dot;
  etree_value_type result;
  xof_vma dot;
  xof_vma *dotp; // null outside output sections
  asection *section;
  knexp_dataseg dataseg;
  // Folding for the map an assignment the link never made: a symbol or
  // section it reads that cannot be found leaves the value unknown, no error.
  bool quiet;
};

extern knexp_control expld;

// One heap block: size bytes of pattern.
struct fill_type {
  size_t size;
  unsigned char data[1];
};

struct lang_definedness_hash_entry {
  xof_hash_entry root;
  int iteration;
};

extern xof_hash_table lang_definedness_table;
extern int lang_statement_iteration;

// Constructors. The folding ones return a plain INT node when the value is
// already known.
etree_type *exp_intop(xof_vma value);
etree_type *exp_bigintop(xof_vma value, char *str);
etree_type *exp_relop(asection *section, xof_vma value);
etree_type *exp_binop(int code, etree_type *lhs, etree_type *rhs);
etree_type *exp_unop(int code, etree_type *child);
etree_type *exp_trinop(int code, etree_type *cond, etree_type *lhs, etree_type *rhs);
etree_type *exp_nameop(int code, const char *name);
etree_type *exp_assop(int code, const char *dst, etree_type *src);
etree_type *exp_provide(const char *dst, etree_type *src, xof_boolean hidden);
etree_type *exp_assert(etree_type *exp, const char *message);

// Evaluation into expld.result.
void exp_fold_tree(etree_type *tree, asection *current_section, xof_vma *dotp);
void exp_fold_tree_no_dot(etree_type *tree);

// Getters; a null name keeps an invalid result silent.
xof_vma exp_get_vma(etree_type *tree, xof_vma def, const char *name);
int exp_get_value_int(etree_type *tree, int def, const char *name);
xof_vma exp_get_abs_int(etree_type *tree, int def, const char *name);
fill_type *exp_get_fill(etree_type *tree, fill_type *def, const char *name);

void exp_print_tree(etree_type *tree);
void exp_print_token(int code, int infix);

// DEFINED bookkeeping.
void lang_track_definedness(const char *name);
void lang_update_definedness(const char *name, xof_link_hash_entry *h);
int lang_symbol_definition_iteration(const char *name);
xof_hash_entry *lang_definedness_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                         const char *name);

// ---- Shared between the evaluator and the builtin functions

void new_abs(xof_vma value);
void new_rel(xof_vma value, char *str, asection *section);
void new_rel_from_abs(xof_vma value);
void make_abs(void);
xof_vma align_n(xof_vma value, xof_vma n);
void exp_fold_tree_1(etree_type *tree);

// The builtins: a name node, the function codes of unary nodes, and the
// function codes of binary nodes once both operands are known.
void fold_name(etree_type *tree);
void fold_unary_function(etree_type *tree);
void fold_binary_function(etree_type *tree, const etree_value_type &lhs);
void fold_segment_start(etree_type *tree);

#endif
