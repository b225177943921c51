/*
 * Drives the version-script and dynamic-list code through its C interface, with no script parser
 * in between. Expressions are built into lists, a pair of lists (globals, locals) becomes a node,
 * and only a registered node is queried through its match pointer. Dynamic lists take a second
 * path: they are appended to link_info.dynamic_list and matched through that list's own pointer.
 * All of it hangs off globals (lang_elf_version_info, version_index, link_info), so the fixture
 * resets them before a test and frees what the test hung there afterwards.
 */
#include "kn/knlang-vers.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "kn/knemul.h"
#include "kn/knmain.h"
#include "xoflink.h"

namespace {

// Each test starts with no registered version and no dynamic list.
class Versions : public testing::Test {
protected:
  void SetUp() override {
    // The expected messages start with "kn: ", so the program name has to be set before any error
    // can be printed.
    program_name = const_cast<char *>("kn");
    kn_emulation = &kn_elf_x86_64_emulation;
    lang_elf_version_info = nullptr;
    // Numbering runs on from this counter. Left over from an earlier test, it would break the
    // check that the first two named nodes get 1 and 2.
    version_index = 0;
    link_info.dynamic_list = nullptr;
  }
  void TearDown() override {
    // The next pointer is read before the node is freed, and the same is done for the dependencies
    // below.
    for (xof_elf_version_tree *t = lang_elf_version_info, *next; t != nullptr; t = next) {
      next = t->next;
      free_set(&t->globals);
      free_set(&t->locals);
      for (xof_elf_version_deps *d = t->deps, *dn; d != nullptr; d = dn) {
        dn = d->next;
        free(d);
      }
      free(t);
    }
    lang_elf_version_info = nullptr;
    // Entries and list are freed here, but not a hash table in the head: the test that finalizes a
    // dynamic list deletes that table itself.
    if (link_info.dynamic_list != nullptr) {
      free_list(link_info.dynamic_list->head.list);
      free(link_info.dynamic_list);
      link_info.dynamic_list = nullptr;
    }
  }
  // Frees the entries but not their pattern strings, since a pattern can be the very literal the
  // caller passed in. A test that makes lang_new_vers_pattern copy a string has to free the copy
  // itself.
  static void free_list(xof_elf_version_expr *e) {
    for (xof_elf_version_expr *n; e != nullptr; e = n) {
      n = e->next;
      free(e);
    }
  }
  static void free_set(xof_elf_version_expr_head *h) {
    free_list(h->list);
    // htab_delete reads the table it is given, so a head without one has to be skipped.
    if (h->htab != nullptr)
      htab_delete(h->htab);
  }
  // Threads the list through the calls: what one call returns is the first argument of the next.
  // The last argument is false, so glob characters in a text count as globs. It is static so that
  // the captureless lambdas given to errors_of can call it.
  static xof_elf_version_expr *pats(std::initializer_list<const char *> texts,
                                    const char *lang = nullptr) {
    xof_elf_version_expr *list = nullptr;
    for (const char *t : texts)
      list = lang_new_vers_pattern(list, t, lang, false);
    return list;
  }
  // Takes a plain function pointer, so only lambdas without captures fit; their effects stay
  // visible through the globals.
  static std::string errors_of(void (*f)()) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }
};

// An unescaped glob character makes the pattern a glob and leaves the text as it is, backslashes
// included; otherwise the backslashes are removed and the result is a literal. So `foo\*` becomes
// the literal `foo*`, while `a\?b[` stays whole because of its open bracket.
TEST_F(Versions, PatternsAreLiteralsOrGlobs) {
  struct {
    const char *text;
    const char *pattern;
    unsigned literal;
  } cases[] = {
      {"foo", "foo", 1},       {"foo*", "foo*", 0}, {"foo\\*", "foo*", 1},
      {"a\\?b[", "a\\?b[", 0}, {"x?", "x?", 0},     {"\\a", "a", 1},
  };
  for (const auto &c : cases) {
    xof_elf_version_expr *e = lang_new_vers_pattern(nullptr, c.text, nullptr, false);
    EXPECT_STREQ(e->pattern, c.pattern) << c.text;
    EXPECT_EQ(e->literal, c.literal) << c.text;
    EXPECT_EQ(e->mask, VERS_LANG_C);
    // The pattern points at the input when nothing had to be removed; only a rewritten one is a
    // separate allocation to free.
    if (e->pattern != c.text)
      free(const_cast<char *>(e->pattern));
    free(e);
  }
  // The first row passes literal as true, which makes even "f*" a literal; the other rows leave
  // the decision to the star. A null language means C.
  struct {
    const char *lang;
    bool literal;
    unsigned int literal_bit, mask;
  } langs[] = {{nullptr, true, 1, VERS_LANG_C},
               {"C++", false, 0, VERS_LANG_CXX},
               {"Java", false, 0, VERS_LANG_JAVA},
               {"c", false, 0, VERS_LANG_C}};
  for (const auto &l : langs) {
    xof_elf_version_expr *e = lang_new_vers_pattern(nullptr, "f*", l.lang, l.literal);
    EXPECT_EQ(e->literal, l.literal_bit);
    EXPECT_EQ(e->mask, l.mask);
    free(e);
  }
}

// The error does not end the run: an expression still comes back, with the C mask.
TEST_F(Versions, UnknownLanguageIsAnErrorAndMeansC) {
  testing::internal::CaptureStderr();
  xof_elf_version_expr *e = lang_new_vers_pattern(nullptr, "f", "Fortran", false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kn: unknown language `Fortran' in version information\n");
  EXPECT_EQ(e->mask, VERS_LANG_C);
  free(e);
}

TEST_F(Versions, RegistrationNumbersNodesAndMatches) {
  // VERS_1 { global: foo; bar*; local: *; };
  xof_elf_version_tree *v1 = lang_new_vers_node(pats({"foo", "bar*"}), pats({"*"}));
  lang_register_vers_node("VERS_1", v1, nullptr);
  xof_elf_version_tree *v2 = lang_new_vers_node(pats({"baz"}), nullptr);
  // The dependency is looked up by name, so VERS_1 must be registered before this call for
  // version_needed to point at v1.
  lang_register_vers_node("VERS_2", v2, lang_add_vers_depend(nullptr, "VERS_1"));
  EXPECT_EQ(v1->vernum, 1u);
  EXPECT_EQ(v2->vernum, 2u);
  ASSERT_NE(v2->deps, nullptr);
  EXPECT_EQ(v2->deps->version_needed, v1);
  EXPECT_EQ(lang_elf_version_info, v1);
  EXPECT_EQ(v1->next, v2);

  xof_elf_version_expr *foo = v1->match(&v1->globals, nullptr, "foo");
  ASSERT_NE(foo, nullptr);
  EXPECT_STREQ(foo->pattern, "foo");
  EXPECT_EQ(foo->literal, 1u);
  xof_elf_version_expr *bar = v1->match(&v1->globals, nullptr, "bar2");
  ASSERT_NE(bar, nullptr);
  EXPECT_STREQ(bar->pattern, "bar*");
  // "baz" would match the "*" of the locals, but match looks only at the head it is given.
  EXPECT_EQ(v1->match(&v1->globals, nullptr, "baz"), nullptr);
  xof_elf_version_expr *star = v1->match(&v1->locals, nullptr, "baz");
  ASSERT_NE(star, nullptr);
  EXPECT_STREQ(star->pattern, "*");
}

TEST_F(Versions, AnonymousVersionStandsAlone) {
  // The first anonymous node is accepted. The named node and the second anonymous one are then
  // refused with the same message, so the list still holds one node, numbered 0 with an empty
  // name.
  EXPECT_EQ(errors_of([] {
              lang_register_vers_node(nullptr, lang_new_vers_node(pats({"a"}), nullptr), nullptr);
              lang_register_vers_node("V", lang_new_vers_node(pats({"b"}), nullptr), nullptr);
              lang_register_vers_node(nullptr, lang_new_vers_node(nullptr, nullptr), nullptr);
            }),
            "kn: anonymous version tag cannot be combined with other version tags\n"
            "kn: anonymous version tag cannot be combined with other version tags\n");
  ASSERT_NE(lang_elf_version_info, nullptr);
  EXPECT_STREQ(lang_elf_version_info->name, "");
  EXPECT_EQ(lang_elf_version_info->vernum, 0u);
  EXPECT_EQ(lang_elf_version_info->next, nullptr);
}

TEST_F(Versions, DuplicatesAreReported) {
  EXPECT_EQ(errors_of([] {
              // Node B clashes once, on g*, which is global in A and local in B. The third node
              // reuses the tag A and is still checked for its expressions: its local x clashes
              // with the global x of A and again with that of B, hence two lines for x.
              lang_register_vers_node("A", lang_new_vers_node(pats({"x", "g*"}), nullptr), nullptr);
              // global in two nodes is fine; global in one and local in another is not
              lang_register_vers_node("B", lang_new_vers_node(pats({"x"}), pats({"g*"})), nullptr);
              lang_register_vers_node("A", lang_new_vers_node(nullptr, pats({"x"})), nullptr);
              // free accepts null, so the result can be passed on whether or not an entry was made
              // for the unknown name.
              free(lang_add_vers_depend(nullptr, "NOPE"));
            }),
            "kn: duplicate expression `g*' in version information\n"
            "kn: duplicate version tag `A'\n"
            "kn: duplicate expression `x' in version information\n"
            "kn: duplicate expression `x' in version information\n"
            "kn: unable to find version dependency `NOPE'\n");
}

TEST_F(Versions, LiteralsPerLanguage) {
  // the same literal twice in one language is kept once, in C and C++ twice
  xof_elf_version_expr *list = lang_new_vers_pattern(nullptr, "f", nullptr, true);
  list = lang_new_vers_pattern(list, "f", nullptr, true);
  list = lang_new_vers_pattern(list, "f", "C++", true);
  xof_elf_version_tree *v = lang_new_vers_node(list, nullptr);
  lang_register_vers_node("V", v, nullptr);
  int count = 0;
  for (xof_elf_version_expr *e = v->globals.list; e != nullptr; e = e->next)
    count++;
  // Three expressions went in; the second C "f" is dropped, the C++ one stays.
  EXPECT_EQ(count, 2);
  xof_elf_version_expr *c = v->match(&v->globals, nullptr, "f");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mask, VERS_LANG_C);
  // The second argument is the previous match, and the search goes on after it: first the C entry,
  // then the C++ one, then null.
  xof_elf_version_expr *cxx = v->match(&v->globals, c, "f");
  ASSERT_NE(cxx, nullptr);
  EXPECT_EQ(cxx->mask, VERS_LANG_CXX);
  EXPECT_EQ(v->match(&v->globals, cxx, "f"), nullptr);
}

// The names asked for are mangled and the patterns are not: _ZN2ns1fEi reads ns::f(int) and hits
// the literal, _ZN2ns5gammaEv reads ns::gamma() and hits the glob ns::g*.
TEST_F(Versions, CxxPatternsMatchDemangledNames) {
  xof_elf_version_expr *list = lang_new_vers_pattern(nullptr, "ns::f(int)", "C++", true);
  list = lang_new_vers_pattern(list, "ns::g*", "C++", false);
  xof_elf_version_tree *v = lang_new_vers_node(list, nullptr);
  lang_register_vers_node("V", v, nullptr);
  xof_elf_version_expr *e = v->match(&v->globals, nullptr, "_ZN2ns1fEi");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->pattern, "ns::f(int)");
  e = v->match(&v->globals, nullptr, "_ZN2ns5gammaEv");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->pattern, "ns::g*");
}

TEST_F(Versions, DynamicListGrowsAtTheFront) {
  lang_append_dynamic_list(pats({"a"}));
  lang_append_dynamic_list(pats({"b"}));
  ASSERT_NE(link_info.dynamic_list, nullptr);
  xof_elf_version_expr *first = link_info.dynamic_list->head.list;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->pattern, "b");
  ASSERT_NE(first->next, nullptr);
  EXPECT_STREQ(first->next->pattern, "a");
  EXPECT_EQ(link_info.dynamic_list->match, lang_vers_match);
}

TEST_F(Versions, CxxDynamicListsMatchDemangledNames) {
  lang_append_dynamic_list_cpp_new();
  lang_append_dynamic_list_cpp_typeinfo();
  xof_elf_dynamic_list *d = link_info.dynamic_list;
  ASSERT_NE(d, nullptr);
  // Appending leaves the head unprepared for matching, so it is finalized by hand before match is
  // called.
  lang_finalize_version_expr_head(&d->head);
  std::string patterns;
  for (xof_elf_version_expr *e = d->head.list; e != nullptr; e = e->next)
    patterns += std::string(e->pattern) + "/" + std::to_string(e->literal) + "/" +
                std::to_string(e->mask) + " ";
  // Printed as pattern/literal/mask. The typeinfo patterns were appended last and so come first.
  EXPECT_EQ(patterns, "typeinfo for*/0/2 typeinfo name for*/0/2 operator delete*/0/2 "
                      "operator new*/0/2 ");
  // _Znwm demangles to operator new(unsigned long), which the glob covers; _Z1fv is a plain f()
  // and matches none of the four.
  xof_elf_version_expr *e = d->match(&d->head, nullptr, "_Znwm");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->pattern, "operator new*");
  EXPECT_EQ(d->match(&d->head, nullptr, "_Z1fv"), nullptr);
  if (d->head.htab != nullptr)
    htab_delete(d->head.htab);
}

} // namespace
