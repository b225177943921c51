// Symbol versions of a dynamic output: the records of .gnu.version_d and
// .gnu.version_r, the script versions that have definitions, undefined
// versions, and --export-dynamic.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf/external.h"
#include "x86_64_link.h"
#include "xof/elf-hash.h"
#include "xof/elfcode.h"

namespace {

using x86link::messages;

// Literal patterns only.
xof_elf_version_expr *match_literal(xof_elf_version_expr_head *head, xof_elf_version_expr *prev,
                                    const char *sym) {
  // A non-null prev resumes the search just past the earlier hit, so repeated calls walk through
  // every entry with the same pattern; a null prev starts at the head of the list.
  for (xof_elf_version_expr *e = prev != nullptr ? prev->next : head->list; e != nullptr;
       e = e->next)
    if (std::string(e->pattern) == sym)
      return e;
  return nullptr;
}

// One decoded definition record. aux and next are kept as raw byte offsets, so the defaulted
// equality checks the layout of the section as well as its meaning.
struct verdef_rec {
  unsigned flags, ndx, cnt, aux, next;
  std::vector<std::string> names; // the auxiliary records' strings
  bool operator==(const verdef_rec &) const = default;
};

// The ordering looks at the name alone while equality also compares the version number, so sorting
// is by name whatever numbers were given out.
struct vernaux_rec {
  std::string name;
  unsigned other;
  bool operator<(const vernaux_rec &o) const { return name < o.name; }
  bool operator==(const vernaux_rec &) const = default;
};

// Adds readers for the version and dynamic sections to the x86-64 link fixture. They decode the
// section contents in memory after a sizing call, so make_dynamic or a shared library must have
// set up the dynamic object first.
class ElfVersion : public x86link::X86_64Link {
protected:
  void SetUp() override {
    X86_64Link::SetUp();
    // Without the backend hook, make_dynamic runs only the generic section creation. The override
    // follows the base SetUp so that it holds whatever that leaves there.
    bed.elf_backend_create_dynamic_sections = nullptr;
    out->filename = "out";
  }
  // A failed ASSERT here returns from this helper only; the calling test records the failure but
  // carries on.
  void make_dynamic(xof *abfd) { ASSERT_TRUE(_xof_elf_link_create_dynamic_sections(abfd, &info)); }
  // At this stage the name fields hold entry indexes into the dynamic string table, not byte
  // offsets, so the string is taken from the entry array.
  const char *str(xof_size_type indx) { return htab->dynstr->array[indx]->root.string; }
  asection *dynsec(const char *name) { return xof_get_section_by_name(htab->dynobj, name); }

  // Follows the chain of definition records by their vd_next offsets and returns them in section
  // order. A section without contents gives an empty list.
  std::vector<verdef_rec> verdefs() {
    std::vector<verdef_rec> v;
    asection *s = dynsec(".gnu.version_d");
    // An external definition record takes 20 bytes and each auxiliary record 8; the bounds keep a
    // bad offset or count from reading past the section.
    for (xof_size_type off = 0; s->contents != nullptr && off + 20 <= s->size;) {
      Elf_Internal_Verdef d;
      _xof_elf_swap_verdef_in(out, reinterpret_cast<Elf_External_Verdef *>(s->contents + off), &d);
      verdef_rec r = {d.vd_flags, d.vd_ndx, d.vd_cnt, d.vd_aux, d.vd_next, {}};
      EXPECT_EQ(d.vd_version, 1u);
      // vd_aux counts from the start of its own definition record, whereas vda_next below counts
      // from the current auxiliary record.
      xof_size_type a = off + d.vd_aux;
      for (unsigned i = 0; i < d.vd_cnt && a + 8 <= s->size; i++) {
        Elf_Internal_Verdaux x;
        _xof_elf_swap_verdaux_in(out, reinterpret_cast<Elf_External_Verdaux *>(s->contents + a),
                                 &x);
        r.names.push_back(str(x.vda_name));
        // The record's hash covers its first name, the version itself; later names are the
        // versions it depends on and have no hash here.
        if (i == 0)
          EXPECT_EQ(d.vd_hash, xof_elf_hash(str(x.vda_name)));
        a += x.vda_next;
      }
      v.push_back(r);
      // A zero offset marks the last record. Without this break off would stay put and the loop
      // would never end.
      if (d.vd_next == 0)
        break;
      off += d.vd_next;
    }
    return v;
  }
  // Each needed file's name and its versions, sorted by version name.
  std::vector<std::pair<std::string, std::vector<vernaux_rec>>> verneeds() {
    std::vector<std::pair<std::string, std::vector<vernaux_rec>>> v;
    asection *s = dynsec(".gnu.version_r");
    // Needed-file records and their auxiliary records both take 16 bytes, hence the same bound in
    // both loops.
    for (xof_size_type off = 0; s->contents != nullptr && off + 16 <= s->size;) {
      Elf_Internal_Verneed n;
      _xof_elf_swap_verneed_in(out, reinterpret_cast<Elf_External_Verneed *>(s->contents + off),
                               &n);
      std::vector<vernaux_rec> auxes;
      xof_size_type a = off + n.vn_aux;
      for (unsigned i = 0; i < n.vn_cnt && a + 16 <= s->size; i++) {
        Elf_Internal_Vernaux x;
        _xof_elf_swap_vernaux_in(out, reinterpret_cast<Elf_External_Vernaux *>(s->contents + a),
                                 &x);
        // Unlike a definition, each needed version carries its own hash, so every auxiliary record
        // is checked.
        EXPECT_EQ(x.vna_hash, xof_elf_hash(str(x.vna_name)));
        auxes.push_back({str(x.vna_name), x.vna_other});
        a += x.vna_next;
      }
      // Sorting frees the tests from the order in which the versions were met during the link.
      std::sort(auxes.begin(), auxes.end());
      v.emplace_back(str(n.vn_file), auxes);
      if (n.vn_next == 0)
        break;
      off += n.vn_next;
    }
    return v;
  }
  // Reads the section as 16-byte tag and value pairs, in the order they were added, so the newest
  // tags are the last elements.
  std::vector<std::pair<xof_vma, xof_vma>> dynamic_entries() {
    std::vector<std::pair<xof_vma, xof_vma>> v;
    asection *s = dynsec(".dynamic");
    for (xof_size_type off = 0; off + 16 <= s->size; off += 16) {
      Elf_Internal_Dyn d;
      get_elf_backend_data(out)->s->swap_dyn_in(out, s->contents + off, &d);
      v.emplace_back(d.d_tag, d.d_un.d_val);
    }
    return v;
  }
  // Builds a real shared library with its leaf name as soname and the given version script. It
  // needs ld.lld on the search path; a failed link is reported with the command, and the path is
  // returned all the same.
  std::string shlib(const std::string &leaf, const std::string &text, const std::string &script) {
    names.push_back(assemble(leaf + ".s", text));
    std::string map = path(leaf + ".map");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // map before the linker reads it.
    std::ofstream(map) << script;
    std::string so = path(leaf);
    std::string cmd = "ld.lld -shared -soname " + leaf + " --version-script=" + map + " " +
                      names.back() + " -o " + so;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return so;
  }
};

TEST_F(ElfVersion, DefinitionsFromTheScript) {
  // V1 { global: foo; }; V2 { } V1;
  xof_elf_version_expr foo = {nullptr, "foo", 1, 0, 0, 1};
  // The nodes are declared empty first because they refer to each other: v1 links to v2, and v2
  // reaches v1 again through dep.
  xof_elf_version_tree v2{}, v1{}, anon{};
  xof_elf_version_deps dep = {nullptr, &v1};
  v1 = {.next = &v2,
        .name = "V1",
        .vernum = 1,
        .globals = {&foo, nullptr, nullptr, 1},
        .match = match_literal};
  // V2 lists no symbols of its own, and the expected records give it the weak flag and two names,
  // its own and that of V1.
  v2 = {.name = "V2", .vernum = 2, .deps = &dep, .match = match_literal};
  // Passing &anon puts a node numbered 0 in front of V1. The expected records are the same as
  // without it, so it yields no definition and shifts no number.
  anon = {.next = &v1, .name = "", .vernum = 0, .match = match_literal};
  const unsigned base = VER_FLG_BASE, weak = VER_FLG_WEAK;
  // A record with one name spans 20 + 8 = 28 bytes, which is its next offset. The V2 record spans
  // 20 + 2 * 8 = 36, but being last it has next 0.
  struct {
    const char *what;
    xof_elf_version_tree *script;
    // With the default version the base record and the soname version share one name record: the
    // base is at 0 with aux 40, the second record is at 20 with aux 20, and both point to byte 40.
    // The second record's next of 28 then leads to byte 48.
    bool default_symver;
    std::vector<verdef_rec> expect; // empty: the section is dropped
  } cases[] = {
      {"script nodes",
       &v1,
       false,
       {{base, 1, 1, 20, 28, {"libt.so"}},
        {0, 2, 1, 20, 28, {"V1"}},
        {weak, 3, 2, 20, 0, {"V2", "V1"}}}},
      {"an anonymous node first",
       &anon,
       false,
       {{base, 1, 1, 20, 28, {"libt.so"}},
        {0, 2, 1, 20, 28, {"V1"}},
        {weak, 3, 2, 20, 0, {"V2", "V1"}}}},
      {"with --default-symver",
       &v1,
       true,
       {{base, 1, 1, 40, 20, {"libt.so"}},
        {0, 2, 1, 20, 28, {"libt.so"}},
        {0, 3, 1, 20, 28, {"V1"}},
        {weak, 4, 2, 20, 0, {"V2", "V1"}}}},
      {"--default-symver alone",
       nullptr,
       true,
       {{base, 1, 1, 40, 20, {"libt.so"}}, {0, 2, 1, 20, 0, {"libt.so"}}}},
      {"no script", nullptr, false, {}},
      {"only an anonymous node", &v2, false, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh link. The framework has already run SetUp once, so tearing down
    // first keeps the calls paired.
    TearDown();
    SetUp();
    // The script nodes outlive the fixture, so string indexes from the previous case's table must
    // not carry over.
    v1.name_indx = v2.name_indx = ~0u;
    // For the last case v2 itself plays the anonymous node. It keeps its name, so the number 0 and
    // not an empty name is what counts.
    v2.vernum = c.script == &v2 ? 0 : 2;
    v2.deps = c.script == &v2 ? nullptr : &dep;
    info.shared = 1;
    info.executable = 0;
    info.create_default_symver = c.default_symver;
    make_dynamic(add(".data\n.globl foo\nfoo: .quad 0\n"));
    xof_size_type soname = _xof_elf_strtab_add(htab->dynstr, "libt.so", false);
    // Taken before sizing, so that a dropped section can be shown to add no dynamic tags.
    xof_size_type entries = dynsec(".dynamic")->size;
    ASSERT_TRUE(_xof_elf_size_version_definitions(out, &info, "libt.so", soname, c.script));
    if (c.expect.empty()) {
      EXPECT_NE(dynsec(".gnu.version_d")->flags & SECT_DROP_FROM_OUTPUT, 0u);
      EXPECT_EQ(dynsec(".dynamic")->size, entries);
      continue;
    }
    EXPECT_EQ(verdefs(), c.expect);
    auto dyn = dynamic_entries();
    // Guards the size() - 2 index below, which would wrap around on a shorter list.
    ASSERT_GE(dyn.size(), 2u);
    // The address is still 0 at this point; sizing only reserves the tag, while the count beside
    // it is already final.
    EXPECT_EQ(dyn[dyn.size() - 2], std::make_pair(xof_vma(DT_VERDEF), xof_vma(0)));
    EXPECT_EQ(dyn.back(), std::make_pair(xof_vma(DT_VERDEFNUM), xof_vma(c.expect.size())));
    EXPECT_EQ(elf_tdata(out)->cverdefs, c.expect.size());
    // The version names are dynamic absolute symbols.
    for (const char *name : {"V1", "libt.so"}) {
      elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, false, false, false);
      // This case has no script and so no V1 symbol to look for.
      if (c.script == nullptr && std::string(name) == "V1")
        continue;
      // The soname is expected as a symbol only when it is also a version of its own, not when it
      // merely names the base record.
      if (!c.default_symver && std::string(name) == "libt.so")
        continue;
      ASSERT_NE(h, nullptr) << name;
      EXPECT_TRUE(xof_is_abs_section(elf_root(h)->u.def.section));
      EXPECT_NE(h->dynindx, -1);
    }
  }
}

// Links calls to four functions against two libraries. Three versions are referenced: V1 by foo
// and baz, V2 by bar and W1 by w.
TEST_F(ElfVersion, NeedsFromSharedLibraries) {
  std::string libv =
      shlib("libv.so", ".globl foo, baz, bar, unused\nfoo: ret\nbaz: ret\nbar: ret\nunused: ret\n",
            "V1 { global: foo; baz; unused; local: *; };\nV2 { global: bar; } V1;\n");
  std::string libw = shlib("libw.so", ".globl w\nw: ret\n", "W1 { global: w; local: *; };\n");
  info.executable = 1;
  ASSERT_NE(add(".text\ncall foo\ncall baz\ncall bar\ncall w\n"), nullptr) << messages;
  for (const std::string &lib : {libv, libw}) {
    names.push_back(lib);
    xof *so = open(names.back());
    ASSERT_NE(so, nullptr);
    // Points the library at the fixture's target vector, so that reading its symbols uses the same
    // backend as the rest of the link.
    so->xvec = &vec;
    ASSERT_TRUE(xof_elf_link_add_symbols(so, &info)) << messages;
  }
  // Needed versions are numbered after the defined ones. With no definitions the first number is
  // 2, as 0 and 1 are reserved for local and global symbols.
  elf_tdata(out)->cverdefs = 0;
  ASSERT_TRUE(_xof_elf_size_version_needs(out, &info)) << messages;
  auto needs = verneeds();
  ASSERT_EQ(needs.size(), 2u);
  // Descending order by file name puts libw.so at index 0 and libv.so at index 1, whatever order
  // the section has.
  std::sort(needs.begin(), needs.end(), [](auto &a, auto &b) { return a.first > b.first; });
  EXPECT_EQ(needs[0].first, "libw.so");
  EXPECT_EQ(needs[1].first, "libv.so");
  ASSERT_EQ(needs[0].second.size(), 1u);
  ASSERT_EQ(needs[1].second.size(), 2u) << "foo and baz share one record";
  EXPECT_EQ(needs[0].second[0].name, "W1");
  EXPECT_EQ(needs[1].second[0].name, "V1");
  EXPECT_EQ(needs[1].second[1].name, "V2");
  std::set<unsigned> others = {needs[0].second[0].other, needs[1].second[0].other,
                               needs[1].second[1].other};
  // The set ignores which version got which number but still demands three distinct ones; a
  // duplicate would shrink it.
  EXPECT_EQ(others, (std::set<unsigned>{2, 3, 4}));
  auto dyn = dynamic_entries();
  EXPECT_EQ(dyn[dyn.size() - 2], std::make_pair(xof_vma(DT_VERNEED), xof_vma(0)));
  // The tag counts needed files, here 2, not the three versions spread over them.
  EXPECT_EQ(dyn.back(), std::make_pair(xof_vma(DT_VERNEEDNUM), xof_vma(2)));
  EXPECT_EQ(elf_tdata(out)->cverrefs, 2u);
}

// An object with no shared library beside it needs no versions. Sizing must still succeed, with
// the section marked for dropping and a count of 0.
TEST_F(ElfVersion, NoNeededVersionsDropTheSection) {
  make_dynamic(add(".text\nret\n"));
  ASSERT_TRUE(_xof_elf_size_version_needs(out, &info));
  EXPECT_NE(dynsec(".gnu.version_r")->flags & SECT_DROP_FROM_OUTPUT, 0u);
  EXPECT_EQ(elf_tdata(out)->cverrefs, 0u);
}

TEST_F(ElfVersion, UndefinedVersionsAreReportedOnlyWhenAsked) {
  // V1 { global: foo; bar; baz; }; foo has a versioned definition, baz matched a symbol.
  xof_elf_version_expr baz = {nullptr, "baz", 1, 0, 1, 1};
  // The list is built from the back, so foo leads to bar and bar to baz.
  xof_elf_version_expr bar = {&baz, "bar", 1, 0, 0, 1};
  xof_elf_version_expr foo = {&bar, "foo", 1, 0, 0, 1};
  xof_elf_version_tree v1 = {
      .name = "V1", .vernum = 1, .globals = {&foo, nullptr, nullptr, 1}, .match = match_literal};
  // The .symver directive gives foo a definition in V1 although no plain foo exists, which is what
  // the marking step must notice.
  ASSERT_NE(add(".text\n.globl foo_impl\n.symver foo_impl, foo@@V1\nfoo_impl: ret\n"), nullptr)
      << messages;
  _xof_elf_mark_script_versions(&info, &v1);
  EXPECT_TRUE(foo.symver);
  EXPECT_FALSE(bar.symver);

  // When undefined versions are allowed, the check passes and stays silent even though bar has no
  // definition.
  info.allow_undefined_version = 1;
  EXPECT_TRUE(_xof_elf_check_undefined_versions(&info, &v1));
  EXPECT_EQ(messages, "");
  info.allow_undefined_version = 0;
  // Clears the error state so that the value read below can only come from the next call.
  xof_set_error(xof_error_no_error);
  EXPECT_FALSE(_xof_elf_check_undefined_versions(&info, &v1));
  // The exact text shows that bar alone is reported: foo was marked by its versioned definition
  // and baz was already matched.
  EXPECT_EQ(messages, "bar: undefined version: V1\n");
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
}

// Runs version assignment on one defined symbol per case. An executable may make a missing node,
// while a shared library must find it in the script.
TEST_F(ElfVersion, AssignmentFindsMakesOrRefusesNodes) {
  xof_elf_version_expr foo_local = {nullptr, "foo", 1, 0, 0, 1};
  xof_elf_version_tree v1 = {.name = "V1",
                             .vernum = 1,
                             .locals = {&foo_local, nullptr, nullptr, 1},
                             .match = match_literal};
  xof_elf_version_tree anon = {.next = &v1, .name = "", .vernum = 0, .match = match_literal};
  const char *versioned = ".text\n.globl impl\n.symver impl, %s\nimpl: ret\n";
  struct {
    const char *what;
    const char *name; // the defined symbol
    // make_dynamic records the symbol as dynamic before assignment; an executable's symbol that is
    // not dynamic gets no node.
    bool shared, make_dynamic, export_dynamic;
    xof_elf_version_tree *script;
    bool ok;
    const char *node; // the entry's node, or null
    // A made node takes the next number: 1 without a script, and 2 when the script holds the
    // anonymous node 0 and V1.
    unsigned vernum;  // of that node
    bool hidden, forced_local;
  } cases[] = {
      {"executable, foo@@V1, no script", "foo@@V1", false, true, false, nullptr, true, "V1", 1,
       false, false},
      {"executable, foo@V1, no script", "foo@V1", false, true, false, nullptr, true, "V1", 1, true,
       false},
      {"executable, foo@@V1 not dynamic", "foo@@V1", false, false, false, nullptr, true, nullptr, 0,
       false, false},
      {"executable, a node after the script's", "foo@@V2", false, true, false, &anon, true, "V2", 2,
       false, false},
      {"shared, no node", "foo@@V1", true, true, false, nullptr, false, nullptr, 0, false, false},
      {"shared, local in its node", "foo@@V1", true, true, false, &v1, true, "V1", 1, false, true},
      {"shared, local but exported", "foo@@V1", true, true, true, &v1, true, "V1", 1, false, false},
      {"shared, unversioned and local", "foo", true, true, false, &v1, true, "V1", 1, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // The case that makes V2 appends it to v1, which is shared by all cases. Left linked, it would
    // show up in the later scripts.
    v1.next = nullptr;
    v1.used = 0;
    info.shared = c.shared;
    info.executable = !c.shared;
    info.export_dynamic = c.export_dynamic;
    char text[200];
    // A versioned name can't be a plain label here, so it is attached to impl by .symver; a name
    // without '@' is defined directly.
    if (strchr(c.name, '@') != nullptr)
      snprintf(text, sizeof text, versioned, c.name);
    else
      snprintf(text, sizeof text, ".text\n.globl %s\n%s: ret\n", c.name, c.name);
    xof *obj = add(text);
    ASSERT_NE(obj, nullptr) << messages;
    make_dynamic(obj);
    elf_link_hash_entry *h = elf_link_hash_lookup(htab, c.name, false, false, false);
    ASSERT_NE(h, nullptr);
    if (c.make_dynamic)
      ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, h));
    elf_info_failed eif = {&info, c.script, false};
    elf_link_hash_traverse(htab, _xof_elf_link_assign_sym_version, &eif);
    // The traversal reports failure through eif, so the flag is read only after the whole table
    // has been walked.
    EXPECT_EQ(!eif.failed, c.ok);
    if (!c.ok) {
      EXPECT_NE(messages.find("version node not found for symbol foo@@V1"), std::string::npos)
          << messages;
      // A refused symbol has no node or flags worth comparing.
      continue;
    }
    xof_elf_version_tree *t = h->verinfo.vertree;
    ASSERT_EQ(t != nullptr, c.node != nullptr);
    if (t != nullptr) {
      EXPECT_STREQ(t->name, c.node);
      EXPECT_EQ(t->vernum, c.vernum);
      // The unversioned foo gets its node from a pattern match rather than from its name, and the
      // used mark is not required for it.
      EXPECT_TRUE(t->used || c.name == std::string("foo"));
      // A made node is at the end of the tree the sizing goes on with.
      xof_elf_version_tree *last = eif.verdefs;
      while (last->next != nullptr)
        last = last->next;
      // With &v1 nothing is made and the list still ends at v1; in the other cases with a node,
      // the made one must be last.
      EXPECT_EQ(last, c.script == &v1 ? &v1 : t);
    }
    // A single '@' names a version that is not the default, so foo@V1 is hidden and foo@@V1 is
    // not.
    EXPECT_EQ(bool(h->hidden), c.hidden);
    EXPECT_EQ(bool(h->forced_local), c.forced_local);
    // Being forced local takes back the dynamic index that was recorded earlier, so -1 is expected
    // there as well as for symbols never recorded.
    EXPECT_EQ(h->dynindx == -1, c.forced_local || !c.make_dynamic);
  }
}

// Version assignment reads a name only when its entry says it holds an '@'.
TEST_F(ElfVersion, EntriesKnowWhetherTheirNameCarriesAVersion) {
  struct {
    const char *name;
    bool versioned;
  } cases[] = {{"plain", false}, {"foo@V1", true}, {"foo@@V1", true}, {"odd@", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The entry is created by this lookup, so the flag must be set at creation. "odd@" counts as
    // versioned even though nothing follows the '@'.
    elf_link_hash_entry *h = elf_link_hash_lookup(htab, c.name, true, false, false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(bool(h->name_has_version), c.versioned);
  }
}

// Without a script every defined global is exported. With one, hidden is kept out by its local
// pattern and other because no pattern matches it.
TEST_F(ElfVersion, ExportDynamicRecordsWhatTheScriptDoesNotHide) {
  // V1 { global: kept; local: hidden; };
  xof_elf_version_expr hidden = {nullptr, "hidden", 1, 0, 0, 1};
  xof_elf_version_expr kept = {nullptr, "kept", 1, 0, 0, 1};
  xof_elf_version_tree v1 = {.name = "V1",
                             .vernum = 1,
                             .globals = {&kept, nullptr, nullptr, 1},
                             .locals = {&hidden, nullptr, nullptr, 1},
                             .match = match_literal};
  struct {
    bool export_dynamic;
    xof_elf_version_tree *script;
    // The names expected to hold a dynamic index after the traversal.
    std::set<std::string> dynamic;
  } cases[] = {
      {false, nullptr, {}},
      {true, nullptr, {"kept", "hidden", "other"}},
      {true, &v1, {"kept"}},
  };
  for (const auto &c : cases) {
    TearDown();
    SetUp();
    info.export_dynamic = c.export_dynamic;
    make_dynamic(add(".text\n.globl kept, hidden, other\nkept: ret\nhidden: ret\nother: ret\n"));
    elf_info_failed eif = {&info, c.script, false};
    elf_link_hash_traverse(htab, _xof_elf_export_symbol, &eif);
    EXPECT_FALSE(eif.failed);
    std::set<std::string> dynamic;
    for (const char *name : {"kept", "hidden", "other"})
      if (elf_link_hash_lookup(htab, name, false, false, false)->dynindx != -1)
        dynamic.insert(name);
    // On failure the two flags are printed together, so "11" means exporting with a script.
    EXPECT_EQ(dynamic, c.dynamic) << c.export_dynamic << (c.script != nullptr);
  }
}

} // namespace
