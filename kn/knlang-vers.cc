// Version scripts and dynamic lists: the records the grammar builds, the checks
// made when a version node is registered, and the pattern matcher.
#include "kn/knlang-vers.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "demangle.h"
#include "fnmatch.h"
#include "kn/knemul.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/xmalloc.h"
#include "libostra/xstrdup.h"
#include "xoflink.h"

// Turns the version nodes and symbol patterns of a linker script into lists that can be searched
// by symbol name. Patterns are built one at a time, each in front of those before it, and then
// wrapped in a node. Registering the node sorts its patterns into hashed literals and a tail of
// globs, checks them against the nodes registered earlier, and appends the node to the list that
// starts here. The matcher relies on that sorting: it reads the hash table, the glob tail and the
// language mask, not the raw list. Dynamic lists use the same patterns and the same matcher.
xof_elf_version_tree *lang_elf_version_info = nullptr;
unsigned int version_index = 0;

namespace {

template <class T> T *new_zeroed() {
  T *p = static_cast<T *>(xmalloc(sizeof(T)));
  std::memset(static_cast<void *>(p), 0, sizeof(T));
  return p;
}

// The name a pattern stands for with its escapes removed, or null when an
// unescaped '*', '?' or '[' makes it a glob. The text itself when nothing changed.
const char *realsymbol(const char *pattern) {
  // Traced: foo\* gives a new string "foo*", foo* gives null, and foo gives back the caller's own
  // pointer. The result may therefore be either the argument or a fresh allocation.
  bool changed = false;
  bool backslash = false;
  char *symbol = static_cast<char *>(xmalloc(std::strlen(pattern) + 1));
  char *s = symbol;
  for (const char *p = pattern; *p != '\0'; ++p) {
    if (backslash) {
      *s++ = *p;
      backslash = false;
      changed = true;
    } else if (*p == '?' || *p == '*' || *p == '[') {
      std::free(symbol);
      return nullptr;
    } else if (*p == '\\') {
      backslash = true;
    } else {
      *s++ = *p;
    }
  }
  *s = '\0';
  // A lone backslash at the end leaves backslash set, so the copy without it is returned rather
  // than the original text.
  if (!changed && !backslash) {
    std::free(symbol);
    return pattern;
  }
  return symbol;
}

void free_patterns(xof_elf_version_expr *e) {
  while (e != nullptr) {
    xof_elf_version_expr *next = e->next;
    std::free(e);
    e = next;
  }
}

// The entries of a prepared set with exactly this pattern text: the table's
// entry and those chained after it.
xof_elf_version_expr *first_with_pattern(xof_elf_version_expr_head *head, const char *pattern) {
  if (head->htab == nullptr)
    return nullptr;
  // Hash and equality read only the pattern, so a key with nothing else filled in is enough.
  xof_elf_version_expr key = {};
  key.pattern = pattern;
  return static_cast<xof_elf_version_expr *>(htab_find(head->htab, &key));
}

// Whether a pattern of `set` has the same text and language as `e`.
bool same_in_set(xof_elf_version_expr_head *set, xof_elf_version_expr *e) {
  // The literal test in the loop matters because literals run on into the globs in one list: an
  // escaped a\* is stored as the text "a*", the same text as the glob a*, yet the two are
  // different patterns.
  if (e->literal) {
    for (xof_elf_version_expr *t = first_with_pattern(set, e->pattern);
         t != nullptr && t->literal && std::strcmp(t->pattern, e->pattern) == 0; t = t->next)
      if (t->mask == e->mask)
        return true;
    return false;
  }
  for (xof_elf_version_expr *t = set->remaining; t != nullptr; t = t->next)
    if (std::strcmp(t->pattern, e->pattern) == 0 && t->mask == e->mask)
      return true;
  return false;
}

// Compares with the opposite side of each earlier node: foo global in one node and local in a
// later one is reported, while foo global in both is not.
void check_against_registered(xof_elf_version_expr_head *mine, bool mine_global) {
  for (xof_elf_version_expr *e = mine->list; e != nullptr; e = e->next)
    for (xof_elf_version_tree *t = lang_elf_version_info; t != nullptr; t = t->next)
      if (same_in_set(mine_global ? &t->locals : &t->globals, e))
        einfo("%X%P: duplicate expression `%s' in version information\n", e->pattern);
}

} // namespace

// Language is left out of the hash and the comparison, so one text has one slot, and its variants
// in other languages are reached through next.
hashval_t version_expr_head_hash(const void *p) {
  return htab_hash_string(static_cast<const xof_elf_version_expr *>(p)->pattern);
}

int version_expr_head_eq(const void *p1, const void *p2) {
  return std::strcmp(static_cast<const xof_elf_version_expr *>(p1)->pattern,
                     static_cast<const xof_elf_version_expr *>(p2)->pattern) == 0;
}

xof_elf_version_expr *lang_new_vers_pattern(xof_elf_version_expr *orig, const char *new_name,
                                            const char *lang, xof_boolean literal_p) {
  xof_elf_version_expr *ret = new_zeroed<xof_elf_version_expr>();
  // Prepending means a list built by repeated calls holds the patterns in reverse order of the
  // calls.
  ret->next = orig;
  ret->literal = 1;
  // With literal_p set the text is taken as it stands, so '*' and backslash are ordinary
  // characters.
  ret->pattern = literal_p ? new_name : realsymbol(new_name);
  if (ret->pattern == nullptr) {
    ret->pattern = new_name;
    ret->literal = 0;
  }
  if (lang == nullptr || strcasecmp(lang, "C") == 0) {
    ret->mask = VERS_LANG_C;
  } else if (strcasecmp(lang, "C++") == 0) {
    ret->mask = VERS_LANG_CXX;
  } else if (strcasecmp(lang, "Java") == 0) {
    ret->mask = VERS_LANG_JAVA;
  } else {
    einfo("%X%P: unknown language `%s' in version information\n", lang);
    // After the error the pattern is treated as C, so the record still has a valid mask.
    ret->mask = VERS_LANG_C;
  }
  return knemul_new_vers_pattern(ret);
}

xof_elf_version_tree *lang_new_vers_node(xof_elf_version_expr *globals,
                                         xof_elf_version_expr *locals) {
  xof_elf_version_tree *ret = new_zeroed<xof_elf_version_tree>();
  ret->globals.list = globals;
  ret->locals.list = locals;
  ret->match = lang_vers_match;
  ret->name_indx = static_cast<unsigned int>(-1);
  return ret;
}

void lang_finalize_version_expr_head(xof_elf_version_expr_head *head) {
  size_t count = 0;
  for (xof_elf_version_expr *e = head->list; e != nullptr; e = e->next) {
    if (e->literal)
      count++;
    // Gathers the languages in use, so the matcher demangles only when some pattern needs it: C
    // and C++ together give 1 | 2 = 3.
    head->mask |= e->mask;
  }
  // With globs alone the table stays null and the list is left in its order.
  if (count == 0) {
    head->remaining = head->list;
    return;
  }
  head->htab = htab_create(count * 2, version_expr_head_hash, version_expr_head_eq, nullptr);
  // Relinks the list as literals first and globs last. remaining points into that same list, at
  // the first glob.
  xof_elf_version_expr **list_loc = &head->list;
  xof_elf_version_expr **remaining_loc = &head->remaining;
  for (xof_elf_version_expr *e = head->list, *next; e != nullptr; e = next) {
    next = e->next;
    e->next = nullptr; // the walk below sees only entries already placed
    if (!e->literal) {
      *remaining_loc = e;
      remaining_loc = &e->next;
      continue;
    }
    void **slot = htab_find_slot(head->htab, e, INSERT);
    if (*slot == nullptr) {
      *slot = e;
      *list_loc = e;
      list_loc = &e->next;
      continue;
    }
    // Same text seen before: a duplicate in the same language is dropped,
    // another language is chained after the last entry of that text.
    xof_elf_version_expr *e1 = static_cast<xof_elf_version_expr *>(*slot);
    xof_elf_version_expr *last;
    bool duplicate = false;
    do {
      if (e1->mask == e->mask) {
        duplicate = true;
        break;
      }
      last = e1;
      e1 = e1->next;
    } while (e1 != nullptr && std::strcmp(e1->pattern, e->pattern) == 0);
    if (duplicate) {
      // The dropped record is freed, so pointers to single patterns must not be kept across this
      // call.
      std::free(e);
      continue;
    }
    // Keeps equal texts adjacent, which the lookups rely on to stop at the first different text:
    // foo (C), bar (C), foo (C++) becomes foo (C), foo (C++), bar (C).
    e->next = last->next;
    last->next = e;
    // When last was the tail, the tail moves on to the new entry; otherwise the next literal would
    // overwrite the link to it.
    if (list_loc == &last->next)
      list_loc = &e->next;
  }
  *remaining_loc = nullptr;
  *list_loc = head->remaining;
}

void lang_register_vers_node(const char *name, xof_elf_version_tree *version,
                             xof_elf_version_deps *deps) {
  if (name == nullptr)
    name = "";
  // An anonymous node must be the sole node, whichever comes first. A rejected node is freed here,
  // so the caller must not use it afterwards.
  if ((name[0] == '\0' && lang_elf_version_info != nullptr) ||
      (lang_elf_version_info != nullptr && lang_elf_version_info->name[0] == '\0')) {
    einfo("%X%P: anonymous version tag cannot be combined with other version tags\n");
    free_patterns(version->globals.list);
    free_patterns(version->locals.list);
    std::free(version);
    return;
  }
  for (xof_elf_version_tree *t = lang_elf_version_info; t != nullptr; t = t->next)
    if (std::strcmp(t->name, name) == 0)
      einfo("%X%P: duplicate version tag `%s'\n", name);

  // Both heads are prepared before the checks, which look up literals in the table and globs in
  // remaining.
  lang_finalize_version_expr_head(&version->globals);
  lang_finalize_version_expr_head(&version->locals);
  check_against_registered(&version->globals, true);
  check_against_registered(&version->locals, false);

  version->deps = deps;
  version->name = name;
  if (name[0] != '\0')
    version->vernum = ++version_index;
  else
    version->vernum = 0;

  // Appending keeps script order. Named nodes get 1, 2, 3 and so on, and the anonymous one gets 0.
  xof_elf_version_tree **pp = &lang_elf_version_info;
  while (*pp != nullptr)
    pp = &(*pp)->next;
  *pp = version;
  link_info.version_info = lang_elf_version_info;
}

xof_elf_version_deps *lang_add_vers_depend(xof_elf_version_deps *list, const char *name) {
  xof_elf_version_deps *ret = new_zeroed<xof_elf_version_deps>();
  ret->next = list;
  // Finds only nodes registered already, so a dependency has to be defined earlier. If none is
  // found, the record is still returned, with version_needed null.
  for (xof_elf_version_tree *t = lang_elf_version_info; t != nullptr; t = t->next)
    if (std::strcmp(t->name, name) == 0) {
      ret->version_needed = t;
      return ret;
    }
  einfo("%X%P: unable to find version dependency `%s'\n", name);
  return ret;
}

void lang_append_dynamic_list(xof_elf_version_expr *dynamic) {
  if (link_info.dynamic_list != nullptr) {
    // The new patterns go in front of the existing ones, so their last entry must be found first;
    // dynamic must not be null here.
    xof_elf_version_expr *tail = dynamic;
    while (tail->next != nullptr)
      tail = tail->next;
    tail->next = link_info.dynamic_list->head.list;
    link_info.dynamic_list->head.list = dynamic;
    return;
  }
  xof_elf_dynamic_list *d = new_zeroed<xof_elf_dynamic_list>();
  d->head.list = dynamic;
  d->match = lang_vers_match;
  link_info.dynamic_list = d;
}

namespace {
void append_cxx_globs(const char *first, const char *second) {
  // The names are patterns for demangled symbols, hence C++: "operator new*" is compared with text
  // such as "operator new(unsigned long)".
  xof_elf_version_expr *dynamic = lang_new_vers_pattern(nullptr, first, "C++", false);
  lang_append_dynamic_list(lang_new_vers_pattern(dynamic, second, "C++", false));
}
} // namespace

void lang_append_dynamic_list_cpp_new(void) {
  append_cxx_globs("operator new*", "operator delete*");
}

void lang_append_dynamic_list_cpp_typeinfo(void) {
  append_cxx_globs("typeinfo name for*", "typeinfo for*");
}

// Call first with prev null, then with the previous result to get the next match; null ends the
// search. Exact matches come before globs.
xof_elf_version_expr *lang_vers_match(xof_elf_version_expr_head *head, xof_elf_version_expr *prev,
                                      const char *sym) {
  char *cxx_sym_owned = nullptr;
  char *java_sym_owned = nullptr;
  const char *cxx_sym = sym;
  const char *java_sym = sym;
  xof_elf_version_expr *expr = nullptr;

  if (head->mask & VERS_LANG_CXX) {
    cxx_sym_owned = ostra::cplus_demangle(sym, DEMOPT_ARG_LISTS | DEMOPT_QUALIFIERS);
    if (cxx_sym_owned != nullptr)
      cxx_sym = cxx_sym_owned;
  }
  if (head->mask & VERS_LANG_JAVA) {
    java_sym_owned = ostra::cplus_demangle(sym, DEMOPT_JAVA);
    if (java_sym_owned != nullptr)
      java_sym = java_sym_owned;
  }

  // Once prev is a glob the literals are used up, and the search goes on from that glob.
  if (head->htab != nullptr && (prev == nullptr || prev->literal)) {
    const unsigned int langs[] = {VERS_LANG_C, VERS_LANG_CXX, VERS_LANG_JAVA};
    const char *forms[] = {sym, cxx_sym, java_sym};
    int start = 0;
    // Resumes after the language of the last literal: a C match sets start to 1, so C++ and Java
    // are still tried.
    if (prev != nullptr)
      for (int i = 0; i < 3; ++i)
        if (langs[i] == prev->mask)
          start = i + 1;
    for (int i = start; i < 3 && expr == nullptr; ++i) {
      if (!(head->mask & langs[i]))
        continue;
      for (xof_elf_version_expr *e = first_with_pattern(head, forms[i]);
           e != nullptr && e->literal && std::strcmp(e->pattern, forms[i]) == 0; e = e->next)
        if (e->mask == langs[i]) {
          expr = e;
          break;
        }
    }
    if (expr != nullptr)
      goto out;
  }

  // Globs: after the literals, or after the previous glob.
  expr = (prev == nullptr || prev->literal) ? head->remaining : prev->next;
  for (; expr != nullptr; expr = expr->next) {
    if (expr->pattern == nullptr || expr->pattern[0] == '\0')
      continue;
    // A bare '*' matches every symbol, whatever its language, without calling fnmatch.
    if (expr->pattern[0] == '*' && expr->pattern[1] == '\0')
      break;
    const char *s = expr->mask == VERS_LANG_JAVA  ? java_sym
                    : expr->mask == VERS_LANG_CXX ? cxx_sym
                                                  : sym;
    if (ostra::fnmatch(expr->pattern, s, 0) == 0)
      break;
  }

out:
  // The result points into head's own list, so freeing the demangled names does not affect it.
  std::free(cxx_sym_owned);
  std::free(java_sym_owned);
  return expr;
}
