// Mapping input sections to output sections: the sort orders of the placing
// callbacks, ONLY_IF_RO/ONLY_IF_RW, the default COMMON statement, and the
// output sections that data, assignment and address statements need.
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kn/knlang-layout2.h"
#include "kn/knmain.h"
#include "kn/lexsup.h"
#include "tests/kn/knlang_reset.h"
#include "tests/xof/xof_test_support.h"

namespace {

// Builds small statement trees by hand, maps them, and checks which input sections ended up in
// which output-section statement. The fixture's helpers follow the order a linker script would be
// read in: file() adds inputs, section() opens a statement, wild() adds patterns to it and leave()
// closes it. After that map() runs the two mapping steps over the global statement_list, and
// placed() reads the result back as text. The tree, file_chain and options such as sort_section
// are globals, so SetUp starts a fresh tree for each test.
xof_boolean no_private_data(xof *, asection *, xof *, asection *, xof_link_info *) { return true; }

// A changed copy, so that the shared test_vec keeps its own hook. Only the output object uses it;
// the input objects stay on the vector new_object() gave them.
xof_target out_vec = [] {
  xof_target t = xoftest::test_vec;
  t._xof_init_private_section_data = no_private_data;
  return t;
}();

struct In {
  const char *name;
  unsigned int align = 0;
  // SECT_NOT_WRITABLE is absent, so an input listed without flags counts as writable. The
  // ONLY_IF_RW case depends on that.
  flagword flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT;
};

class Mapping : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    program_name = const_cast<char *>("kn");
    link_info = xof_link_info{};
    link_info.path_separator = ':';
    out = new_object();
    out->xvec = &out_vec;
    link_info.output_xof = out;
    knlang_reset_for_test();
    default_common_section = nullptr;
    segments = nullptr;
    lib = new_object();
    lib->filename = "libz.a";
  }
  // The links to lib are cut before the members are deleted, and lib itself goes after them. The
  // statement tree is not freed here: it stays until the next knlang_reset_for_test().
  void TearDown() override {
    for (xof *o : objects) {
      o->my_archive = nullptr;
      _xof_delete_xof(o);
    }
    _xof_delete_xof(lib);
    _xof_delete_xof(out);
    // One test sets this global to by_alignment; left set, it would reorder the sections of later
    // tests.
    sort_section = none;
    WithTestTarget::TearDown();
  }

  // Call order is arrival order, which the unsorted cases and the ties rely on. The object is
  // deleted in TearDown, while the file statement lives in the tree's obstack and goes with the
  // next reset.
  void file(const char *name, std::vector<In> sections, xof *archive = nullptr) {
    xof *abfd = new_object();
    abfd->filename = name;
    abfd->my_archive = archive;
    for (const In &s : sections) {
      asection *sec = xof_make_section_anyway_with_flags(abfd, s.name, s.flags);
      sec->alignment_power = s.align;
    }
    objects.push_back(abfd);
    auto *f =
        static_cast<lang_input_statement_type *>(stat_alloc(sizeof(lang_input_statement_type)));
    *f = {};
    f->header.type = lang_input_statement_enum;
    f->filename = name;
    f->the_xof = abfd;
    // Chained through f->next and not header.next: the statement joins file_chain alone and never
    // appears in the statement tree.
    lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(f), &f->next);
  }

  // Whatever is added after this call goes into the new statement until leave(). Two statements
  // may share a name if their constraints differ, as the two .data ones do below.
  lang_output_section_statement_type *section(const char *name, int constraint = 0) {
    return lang_enter_output_section_statement(name, nullptr, normal_section, nullptr, nullptr,
                                               nullptr, constraint);
  }
  void leave() { lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr); }
  // Each spec is put in front of the ones before it, so {".text", ".text.*"} is handed over as
  // .text.* followed by .text. The file pattern is "*" throughout; sorted_files changes only how
  // the matching files are ordered.
  void wild(std::vector<std::pair<const char *, sort_type>> specs, bool sorted_files = false) {
    wildcard_list *list = nullptr; // newest first
    for (auto &[name, sort] : specs) {
      auto *w = static_cast<wildcard_list *>(stat_alloc(sizeof(wildcard_list)));
      w->spec = {name, nullptr, sort};
      w->next = list;
      list = w;
    }
    wildcard_spec fs = {"*", nullptr, sorted_files ? by_name : none};
    lang_add_wild(&fs, list, false);
  }

  // "file:section" of the input sections of an output-section statement, in order.
  std::string placed(lang_output_section_statement_type *os) {
    std::string text;
    // Held in a std::function because it calls itself for the children of a wild statement.
    // Statements of other kinds, such as assignments, are passed over.
    std::function<void(lang_statement_union *)> walk = [&](lang_statement_union *s) {
      for (; s != nullptr; s = s->header.next)
        if (s->header.type == lang_wild_statement_enum)
          walk(s->wild_statement.children.head);
        else if (s->header.type == lang_input_section_enum) {
          asection *sec = s->input_section.section;
          text += (text.empty() ? "" : " ") + std::string(sec->owner->filename) + ":" + sec->name;
        }
    };
    walk(os->children.head);
    return text;
  }

  // sort_section takes effect in here and not when a wildcard is added, so a test may set it as
  // late as just before this call.
  void map() {
    update_wild_statements(statement_list.head);
    map_input_to_output_sections(statement_list.head, nullptr, nullptr);
  }

  std::vector<xof *> objects;
  xof *out = nullptr, *lib = nullptr;
};

TEST_F(Mapping, ArrivalOrderWithoutSorting) {
  file("a.o", {{".text.b"}, {".text"}, {".text.a"}});
  file("b.o", {{".text.a"}});
  lang_output_section_statement_type *os = section(".text");
  wild({{".text", none}, {".text.*", none}});
  leave();
  map();
  EXPECT_EQ(placed(os), "a.o:.text.b a.o:.text a.o:.text.a b.o:.text.a");
}

TEST_F(Mapping, SortByNameKeepsArrivalOrderAmongEquals) {
  // One simple wildcard: the tree sort; with an overlapping second spec: insertion.
  for (bool tree : {true, false}) {
    knlang_reset_for_test();
    // The reset frees the statements but not the output object's sections, so the first round's
    // .text has to be cleared by hand. The first round's files remain in objects, yet match
    // nothing because file_chain is new.
    xof_section_list_clear(out);
    file("a.o", {{".text.b"}, {".text.a", 2}});
    file("b.o", {{".text.a", 4}, {".text.c"}});
    lang_output_section_statement_type *os = section(".text");
    if (tree)
      wild({{".text.*", by_name}});
    else
      wild({{".text.*", by_name}, {".text*", none}});
    leave();
    map();
    // The two .text.a sections have alignments 2 and 4, which must not matter: a.o's stays first
    // because it arrived first.
    EXPECT_EQ(placed(os), "a.o:.text.a b.o:.text.a a.o:.text.b b.o:.text.c") << tree;
  }
}

// Name decides first and alignment only breaks ties, larger first: for .text.a, b.o (5) precedes
// a.o (0), and for .text.x, b.o (3) precedes a.o (1).
TEST_F(Mapping, SortSectionAlignmentUnderSortByName) {
  file("a.o", {{".text.x", 1}, {".text.a", 0}});
  file("b.o", {{".text.x", 3}, {".text.a", 5}});
  lang_output_section_statement_type *os = section(".text");
  wild({{".text.*", by_name}});
  leave();
  sort_section = by_alignment;
  map();
  EXPECT_EQ(placed(os), "b.o:.text.a a.o:.text.a b.o:.text.x a.o:.text.x");
}

TEST_F(Mapping, SortByAlignment) {
  file("a.o", {{".data.1", 0}, {".data.2", 3}});
  file("b.o", {{".data.3", 3}, {".data.4", 4}});
  lang_output_section_statement_type *os = section(".data");
  wild({{".data.*", by_alignment}});
  leave();
  map();
  // Powers run 4, 3, 3, 0. The two sections of power 3 keep their arrival order, a.o before b.o.
  EXPECT_EQ(placed(os), "b.o:.data.4 a.o:.data.2 b.o:.data.3 a.o:.data.1");
}

// Files arrive as z.o, m2.o, a.o, m1.o. The archive name libz.a falls between a.o and z.o, and
// within the archive m1.o precedes m2.o although it was added later.
TEST_F(Mapping, SortedFileNamesPutArchiveMembersByTheirArchive) {
  file("z.o", {{".text"}});
  file("m2.o", {{".text"}}, lib);
  file("a.o", {{".text"}});
  file("m1.o", {{".text"}}, lib);
  lang_output_section_statement_type *os = section(".text");
  wild({{".text", none}}, true);
  leave();
  map();
  EXPECT_EQ(placed(os), "a.o:.text m1.o:.text m2.o:.text z.o:.text");
}

TEST_F(Mapping, OnlyIfReadOnlyDropsAStatementWithAWritableInput) {
  constexpr flagword RO = SECT_ALLOCATE | SECT_LOADABLE | SECT_NOT_WRITABLE;
  file("a.o", {{".rodata", 0, RO}, {".data", 0}});
  lang_output_section_statement_type *ro_rodata = section(".rodata", ONLY_IF_RO);
  wild({{".rodata", none}});
  leave();
  lang_output_section_statement_type *ro_data = section(".data", ONLY_IF_RO);
  wild({{".data", none}});
  leave();
  lang_output_section_statement_type *rw_data = section(".data", ONLY_IF_RW);
  wild({{".data", none}});
  leave();
  map();
  EXPECT_EQ(ro_rodata->constraint, ONLY_IF_RO);
  EXPECT_EQ(placed(ro_rodata), "a.o:.rodata");
  // A constraint of -1 marks the statement as dropped. Its wildcard must not have claimed a.o's
  // .data, or the ONLY_IF_RW statement after it would find nothing to place.
  EXPECT_EQ(ro_data->constraint, -1);
  EXPECT_EQ(placed(ro_data), "");
  EXPECT_EQ(placed(rw_data), "a.o:.data");
}

TEST_F(Mapping, FirstCommonStatementBecomesTheDefault) {
  file("a.o", {{"COMMON"}});
  section(".sbss");
  wild({{".sbss", none}});
  leave();
  lang_output_section_statement_type *bss = section(".bss");
  wild({{".bss", none}, {"COMMON", none}});
  leave();
  lang_output_section_statement_type *later = section(".lbss");
  wild({{"COMMON", none}});
  leave();
  map();
  // .sbss comes earlier but names no COMMON; .bss names it, if only as its second spec; .lbss
  // comes too late to replace it.
  EXPECT_EQ(default_common_section, bss);
  (void)later;
}

// There are no input files here, so each output section owes its existence to a data statement, an
// assignment or an address statement alone.
TEST_F(Mapping, StatementsThatNeedAnOutputSection) {
  lang_output_section_statement_type *data = section(".data");
  lang_add_data(LONG, exp_intop(1));
  leave();
  lang_output_section_statement_type *noload = lang_enter_output_section_statement(
      ".noinit", nullptr, noload_section, nullptr, nullptr, nullptr, 0);
  lang_add_data(BYTE, exp_intop(1));
  leave();
  lang_output_section_statement_type *sym = section(".sym");
  lang_add_assignment(exp_assop('=', "x", exp_intop(1)));
  leave();
  lang_section_start(".moved", exp_intop(0x5000), nullptr);
  map();
  ASSERT_NE(data->xof_section, nullptr);
  EXPECT_EQ(data->xof_section->flags & (SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT),
            SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
  ASSERT_NE(noload->xof_section, nullptr);
  // Both bits are masked and only SECT_NOLOAD is expected, so the BYTE in the section must not
  // have made it loadable.
  EXPECT_EQ(noload->xof_section->flags & (SECT_NOLOAD | SECT_LOADABLE), SECT_NOLOAD);
  EXPECT_NE(sym->xof_section, nullptr);
  // The final false asks for an existing statement only. Finding one shows that the address
  // statement led to .moved, which no section() call opened.
  lang_output_section_statement_type *moved =
      lang_output_section_statement_lookup(".moved", 0, false);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved->xof_section, nullptr);
  EXPECT_NE(moved->addr_tree, nullptr);
}

TEST_F(Mapping, UniqueSectionsAreLeftForOrphans) {
  file("a.o", {{".text"}, {".text.once"}});
  // .text.once also matches ".text.*", so only this entry keeps it out of .text. The entry stays
  // in unique_section_list until the next reset frees it.
  lang_add_unique(".text.once");
  lang_output_section_statement_type *os = section(".text");
  wild({{".text", none}, {".text.*", none}});
  leave();
  map();
  EXPECT_EQ(placed(os), "a.o:.text");
}

} // namespace
