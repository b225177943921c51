// Version scripts and dynamic lists: patterns, version nodes, their checks at
// registration and the matcher the ELF linker calls through `match`.
#ifndef KN_KNLANG_VERS_H
#define KN_KNLANG_VERS_H

#include "hashtab.h"
#include "xof/xof.h"

constexpr unsigned int VERS_LANG_C = 1;
constexpr unsigned int VERS_LANG_CXX = 2;
constexpr unsigned int VERS_LANG_JAVA = 4;

// One pattern: a literal name or a glob, in one language.
struct xof_elf_version_expr {
  xof_elf_version_expr *next;
  const char *pattern;
  unsigned int literal : 1;
  unsigned int symver : 1;
  unsigned int script : 1;
  unsigned int mask : 3;
};

// A set of patterns prepared for lookup: literals in `htab`, globs in `remaining`.
struct xof_elf_version_expr_head {
  xof_elf_version_expr *list;
  htab_t htab;
  xof_elf_version_expr *remaining;
  unsigned int mask;
};

struct xof_elf_version_tree;

struct xof_elf_version_deps {
  xof_elf_version_deps *next;
  xof_elf_version_tree *version_needed;
};

struct xof_elf_version_tree {
  xof_elf_version_tree *next;
  const char *name; // "" for the anonymous version
  unsigned int vernum;
  xof_elf_version_expr_head globals;
  xof_elf_version_expr_head locals;
  xof_elf_version_deps *deps;
  unsigned int name_indx;
  int used;
  xof_elf_version_expr *(*match)(xof_elf_version_expr_head *head, xof_elf_version_expr *prev,
                                 const char *sym);
};

struct xof_elf_dynamic_list {
  xof_elf_version_expr_head head;
  xof_elf_version_expr *(*match)(xof_elf_version_expr_head *head, xof_elf_version_expr *prev,
                                 const char *sym);
};

// The registered nodes in order, and the last version number given.
extern xof_elf_version_tree *lang_elf_version_info;
extern unsigned int version_index;

xof_elf_version_expr *lang_new_vers_pattern(xof_elf_version_expr *orig, const char *new_name,
                                            const char *lang, xof_boolean literal_p);
xof_elf_version_tree *lang_new_vers_node(xof_elf_version_expr *globals,
                                         xof_elf_version_expr *locals);
void lang_register_vers_node(const char *name, xof_elf_version_tree *version,
                             xof_elf_version_deps *deps);
xof_elf_version_deps *lang_add_vers_depend(xof_elf_version_deps *list, const char *name);
void lang_finalize_version_expr_head(xof_elf_version_expr_head *head);
void lang_append_dynamic_list(xof_elf_version_expr *dynamic);
xof_elf_version_expr *lang_vers_match(xof_elf_version_expr_head *head, xof_elf_version_expr *prev,
                                      const char *sym);

hashval_t version_expr_head_hash(const void *p);
int version_expr_head_eq(const void *p1, const void *p2);

#endif
