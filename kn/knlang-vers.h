// Version scripts and dynamic lists: patterns, version nodes, their checks at
// registration and the matcher the ELF linker calls through `match`.
#ifndef KN_KNLANG_VERS_H
#define KN_KNLANG_VERS_H

#include "hashtab.h"
#include "xof/xof.h"
#include "xoflink.h"

constexpr unsigned int VERS_LANG_C = 1;
constexpr unsigned int VERS_LANG_CXX = 2;
constexpr unsigned int VERS_LANG_JAVA = 4;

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
// --dynamic-list-cpp-new and --dynamic-list-cpp-typeinfo.
void lang_append_dynamic_list_cpp_new(void);
void lang_append_dynamic_list_cpp_typeinfo(void);
xof_elf_version_expr *lang_vers_match(xof_elf_version_expr_head *head, xof_elf_version_expr *prev,
                                      const char *sym);

hashval_t version_expr_head_hash(const void *p);
int version_expr_head_eq(const void *p1, const void *p2);

#endif
