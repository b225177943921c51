// Comdat groups and link-once sections: later copies are discarded, a group
// of one section and a link-once section replace each other when they define
// the same symbols, and symbols of discarded copies become references.
#include <cstring>
#include <list>
#include <string>

#include "elf_files.h"
#include "xof/elflink.h"

namespace {

// No test here expects this callback, so any call fails the running test and shows the unexpanded
// format.
void fatal_einfo(const char *fmt, ...) { ADD_FAILURE() << fmt; }
std::string seen;
// Stores the format without its arguments, so DuplicatePolicies can search for a text that still
// contains %A.
void record(const char *fmt, ...) { seen += std::string(fmt) + "\n"; }
const xof_link_callbacks callbacks = {.einfo = fatal_einfo};

class ElfComdat : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    // The table remembers sections across objects and must exist before the first offer(). No
    // output object or hash table is set up, as these tests stop short of adding symbols.
    ASSERT_TRUE(xof_section_already_linked_table_init());
    info.callbacks = &callbacks;
  }
  void TearDown() override {
    xof_section_already_linked_table_free();
    ElfFiles::TearDown();
  }
  xof *load(const std::string &file) {
    names.push_back(file); // the object keeps a pointer to its name
    xof *abfd = open(names.back());
    EXPECT_NE(abfd, nullptr);
    return abfd;
  }
  // Offers every comdat section of ABFD, as the linker does while loading.
  void offer(xof *abfd) {
    // Passes plain sections too, which must come through unmarked. The order of offer() calls
    // matters: the first object's copy is kept and later ones are measured against it.
    for (asection *s = abfd->sections; s != nullptr; s = s->next)
      _xof_elf_section_already_linked(abfd, s, &info);
  }
  static asection *section(xof *abfd, const char *name) {
    return xof_get_section_by_name(abfd, name);
  }
  // A discarded section is marked by having the absolute section as its output; kept_section then
  // tells what replaced it.
  static bool discarded(const asection *s) { return s->output_section == xof_abs_section_ptr; }
  std::list<std::string> names;
  xof_link_info info = {};
};

TEST_F(ElfComdat, TwoCxxObjectsShareAnInlineFunction) {
  const char *cmd = "clang++ -c -O0 -Wa,-mrelax-relocations=no %s -o %o";
  xof *a =
      load(make("a.cc", "inline int f(int x) { return x + 1; }\nint a() { return f(1); }\n", cmd));
  xof *b =
      load(make("b.cc", "inline int f(int x) { return x + 1; }\nint b() { return f(2); }\n", cmd));
  ASSERT_TRUE(a && b);
  offer(a);
  offer(b);
  asection *ga = section(a, ".group"), *gb = section(b, ".group");
  asection *ta = section(a, ".text._Z1fi"), *tb = section(b, ".text._Z1fi");
  ASSERT_TRUE(ga && gb && ta && tb);
  EXPECT_FALSE(discarded(ga));
  EXPECT_FALSE(discarded(ta));
  EXPECT_TRUE(discarded(gb));
  EXPECT_TRUE(discarded(tb));
  EXPECT_EQ(gb->kept_section, ga);
  // At first the member points at the kept group, not at a member of it. This must be checked
  // before _xof_elf_check_kept_section() runs, because that call replaces the pointer with the
  // matching member.
  EXPECT_EQ(tb->kept_section, ga);
  EXPECT_FALSE(discarded(section(b, ".text")));
  // The member resolves to the kept group's member with the same symbols.
  EXPECT_EQ(_xof_elf_check_kept_section(tb, &info), ta);
  EXPECT_EQ(tb->kept_section, ta);
}

struct linkonce_case {
  const char *what;
  const char *first, *second;
  // Must name a section that exists in the second object, since the test stops if it is not found.
  const char *probe; // section of the second object
  bool discarded;
  // True when the probe must point at an ordinary section of the first object. When false,
  // kept_section is not examined at all.
  bool kept_is_first_member;
};

TEST_F(ElfComdat, LinkOnceSectionsAndSingleMemberGroups) {
  const char *linkonce_t = ".section .gnu.linkonce.t.foo,\"ax\",@progbits\n.globl foo\nfoo: ret\n";
  const char *group_foo = ".section .text.foo,\"axG\",@progbits,foo,comdat\n.globl foo\nfoo: ret\n";
  // Same section name and group signature as group_foo, but it defines bar. Set against the
  // link-once foo, only the symbols differ, so this copy must stay.
  const char *group_bar = ".section .text.foo,\"axG\",@progbits,foo,comdat\n.globl bar\nbar: ret\n";
  // In the row on read-only data following discarded text, the first object has no
  // .gnu.linkonce.r.foo; the section goes only because its text partner was discarded. In the last
  // row that text is the first copy and stays, so the data stays as well.
  const linkonce_case cases[] = {
      {"same link-once section", linkonce_t, linkonce_t, ".gnu.linkonce.t.foo", true, true},
      {"group after link-once, same symbol", linkonce_t, group_foo, ".text.foo", true, true},
      {"group after link-once, other symbol", linkonce_t, group_bar, ".text.foo", false, false},
      {"link-once after group, same symbol", group_foo, linkonce_t, ".gnu.linkonce.t.foo", true,
       true},
      {"read-only data follows discarded text",
       ".section .gnu.linkonce.t.foo,\"ax\",@progbits\nret\n",
       ".section .gnu.linkonce.t.foo,\"ax\",@progbits\nret\n"
       ".section .gnu.linkonce.r.foo,\"a\",@progbits\n.byte 1\n",
       ".gnu.linkonce.r.foo", true, false},
      {"read-only data of the same object stays", ".text\nret\n",
       ".section .gnu.linkonce.t.foo,\"ax\",@progbits\nret\n"
       ".section .gnu.linkonce.r.foo,\"a\",@progbits\n.byte 1\n",
       ".gnu.linkonce.r.foo", false, false},
  };
  int n = 0;
  for (const linkonce_case &c : cases) {
    SCOPED_TRACE(c.what);
    // All rows reuse the name foo, so sections left in the table by one row would cause discards
    // in the next.
    xof_section_already_linked_table_free();
    ASSERT_TRUE(xof_section_already_linked_table_init());
    std::string tag = std::to_string(n++);
    xof *a = load(assemble(tag + "a.s", c.first));
    xof *b = load(assemble(tag + "b.s", c.second));
    ASSERT_TRUE(a && b);
    offer(a);
    offer(b);
    asection *probe = section(b, c.probe);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(discarded(probe), c.discarded);
    if (c.kept_is_first_member) {
      asection *kept = probe->kept_section;
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->owner, a);
      // The replacement must be a real section, even when the kept copy came in as a group: the
      // pointer has to lead to the group's member.
      EXPECT_EQ(kept->flags & SECT_GROUP_TABLE, 0u);
    }
  }
}

// The discarded copies of two groups in several objects are each checked against
// their kept copy, in turn: a copy with other symbols or another size has no kept
// section, whatever was checked before it, with the symbols' caches in use or not.
TEST_F(ElfComdat, DiscardedCopiesAreCheckedInTurnAgainstTheKeptCopy) {
  // Builds one section in a comdat group. The group name also forms the section name, so the test
  // can find it again as .text. plus the group.
  auto member = [](const char *group, const char *body) {
    return std::string(".section .text.") + group + ",\"axG\",@progbits," + group +
           ",comdat\n" + body;
  };
  // The kept foo is one byte (ret) and the kept baz two (nop, ret), so the groups differ in size
  // as well as in symbol.
  const std::string kept_text = member("foo", ".globl foo\nfoo: ret\n") +
                                member("baz", ".globl baz\nbaz: nop\nret\n");
  struct copy {
    const char *what;
    const char *group;
    const char *body;
    bool kept;
  };
  // Each mismatch isolates one difference. "one more symbol" puts foo and bar on the same single
  // byte, so only the count differs; "longer" has the right symbol but two bytes instead of one;
  // "the other group's symbol" has the right two bytes but the wrong name. The last row repeats a
  // match to show that the failures before it left nothing behind.
  const copy copies[] = {
      {"other symbol", "foo", ".globl bar\nbar: ret\n", false},
      {"same symbol", "foo", ".globl foo\nfoo: ret\n", true},
      {"the other group", "baz", ".globl baz\nbaz: nop\nret\n", true},
      {"one more symbol", "foo", ".globl foo, bar\nfoo:\nbar: ret\n", false},
      {"longer", "foo", ".globl foo\nfoo: ret\nret\n", false},
      {"the other group's symbol", "baz", ".globl foo\nfoo: nop\nret\n", false},
      {"same symbol again", "foo", ".globl foo\nfoo: ret\n", true},
  };
  for (bool reduce : {false, true}) {
    SCOPED_TRACE(reduce ? "saving memory" : "with caches");
    // Starts each pass with an empty table, so that pass's own kept object becomes the first copy.
    xof_section_already_linked_table_free();
    ASSERT_TRUE(xof_section_already_linked_table_init());
    info.reduce_memory_overheads = reduce;
    std::string tag = reduce ? "r" : "c";
    xof *kept = load(assemble(tag + "kept.s", kept_text));
    ASSERT_NE(kept, nullptr);
    offer(kept);
    int n = 0;
    for (const copy &c : copies) {
      SCOPED_TRACE(c.what);
      xof *abfd = load(assemble(tag + std::to_string(n++) + ".s", member(c.group, c.body)));
      ASSERT_NE(abfd, nullptr);
      offer(abfd);
      std::string name = std::string(".text.") + c.group;
      asection *copy_member = section(abfd, name.c_str());
      ASSERT_NE(copy_member, nullptr);
      // The group name alone decides the discard, so even copies with other symbols or sizes are
      // marked. Whether the kept copy can really stand in for them is decided by the call below.
      ASSERT_TRUE(discarded(copy_member));
      EXPECT_EQ(_xof_elf_check_kept_section(copy_member, &info),
                c.kept ? section(kept, name.c_str()) : nullptr);
    }
    // Drops the remembered symbols while the objects are still open, so the next pass does not
    // start from them.
    _xof_elf_forget_kept_section_symbols();
  }
  info.reduce_memory_overheads = false;
}

// Sections of three objects compared pairwise in an order that keeps changing which
// files' symbols were read last: each answer depends only on the two sections.
TEST_F(ElfComdat, SectionsOfManyObjectsAreComparedInAnyOrder) {
  // .text.x is always one byte and .text.y always two, so for a given section name only the symbol
  // can make two objects differ.
  auto object = [](const char *x_symbol, const char *y_symbol) {
    return std::string(".section .text.x,\"ax\",@progbits\n.globl ") + x_symbol + "\n" +
           x_symbol + ": ret\n.section .text.y,\"ax\",@progbits\n.globl " + y_symbol + "\n" +
           y_symbol + ": nop\nret\n";
  };
  // Objects 0 and 1 share foo in .text.x, and objects 0 and 2 share bar in .text.y. No other
  // pairing matches.
  xof *objects[] = {load(assemble("m0.s", object("foo", "bar"))),
                    load(assemble("m1.s", object("foo", "baz"))),
                    load(assemble("m2.s", object("qux", "bar")))};
  ASSERT_TRUE(objects[0] && objects[1] && objects[2]);
  struct pair {
    int first, second;
    const char *name;
    bool same;
  };
  // The expected answers follow from the objects above. Several pairs come back reversed, such as
  // 0 1 and 1 0 for .text.x, since swapping the sections must not change the result.
  const pair pairs[] = {
      {0, 1, ".text.x", true},  {0, 1, ".text.y", false}, {0, 2, ".text.y", true},
      {1, 2, ".text.x", false}, {2, 0, ".text.y", true},  {1, 0, ".text.x", true},
      {2, 1, ".text.x", false}, {1, 2, ".text.y", false}, {0, 2, ".text.x", false},
      {2, 0, ".text.x", false}, {0, 1, ".text.x", true},  {2, 1, ".text.y", false},
  };
  for (bool reduce : {false, true}) {
    info.reduce_memory_overheads = reduce;
    for (const pair &p : pairs) {
      SCOPED_TRACE(std::to_string(p.first) + " " + std::to_string(p.second) + " " + p.name +
                   (reduce ? " saving memory" : ""));
      // Compares the sections directly; nothing was offered, so no section here is discarded and
      // the already-linked table plays no part.
      EXPECT_EQ(xof_elf_match_symbols_in_sections(section(objects[p.first], p.name),
                                                  section(objects[p.second], p.name), &info),
                p.same);
    }
    _xof_elf_forget_kept_section_symbols();
  }
  info.reduce_memory_overheads = false;
}

TEST_F(ElfComdat, DuplicatePolicies) {
  xof *a = load(assemble("a.s", ".section .gnu.linkonce.d.x,\"aw\",@progbits\n.long 1\n"));
  xof *b = load(assemble("b.s", ".section .gnu.linkonce.d.x,\"aw\",@progbits\n.long 2\n"));
  ASSERT_TRUE(a && b);
  asection *sa = section(a, ".gnu.linkonce.d.x"), *sb = section(b, ".gnu.linkonce.d.x");
  // The policy is set by hand on the second copy, before it is offered, because that is the copy
  // being judged against the first. Both hold four bytes, 1 against 2, so the contents differ but
  // not the size.
  sb->flags = (sb->flags & ~SECT_DUP_MASK) | SECT_DUP_EXACT_MATCH;
  seen.clear();
  // The handler is replaced only around the two offers, and the old one is put back before any
  // check can end the test.
  xof_error_handler_type saved = xof_set_error_handler(record);
  offer(a);
  offer(b);
  xof_set_error_handler(saved);
  EXPECT_NE(seen.find("duplicate section `%A' has different contents"), std::string::npos) << seen;
  // The mismatch is only reported: the second copy is still discarded in favour of the first.
  EXPECT_TRUE(discarded(sb));
  EXPECT_EQ(sb->kept_section, sa);
}

} // namespace
