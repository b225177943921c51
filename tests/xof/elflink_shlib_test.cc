// Shared libraries in an ELF link: the .dynamic scan, the soname, the
// --as-needed roll-back, the needed-library queries and damaged .dynamic
// sections. Libraries are made with ld.lld from llvm-mc objects.
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "elf_files.h"
#include "xof/elflink.h"

namespace {

std::string messages;
void record(const char *fmt, ...) { messages += std::string(fmt) + "\n"; }

std::vector<xof_vma> notices;
xof_boolean notice(xof_link_info *, const char *name, xof *, asection *, xof_vma value) {
  if (name == nullptr)
    notices.push_back(value);
  return true;
}
xof_boolean scan_ok(xof *, xof_link_info *, asection *, const Elf_Internal_Rela *) { return true; }

const xof_link_callbacks callbacks = {
    .notice = notice,
};

class ElfShlib : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    bed = *static_cast<const elf_backend_data *>(xof_elf64_little_generic_vec.backend_data);
    bed.check_relocs = scan_ok;
    vec = xof_elf64_little_generic_vec;
    vec.backend_data = &bed;
    vec._xof_link_add_symbols = xof_elf_link_add_symbols;
    out = new_object();
    out->xvec = &vec;
    info.output_xof = out;
    info.callbacks = &callbacks;
    info.executable = 1;
    info.keep_memory = 1;
    info.hash = _xof_elf_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    htab = elf_hash_table(&info);
    messages.clear();
    notices.clear();
    saved_handler = xof_set_error_handler(record);
  }
  void TearDown() override {
    xof_set_error_handler(saved_handler);
    _xof_elf_link_hash_table_free(info.hash);
    out->xvec = &xoftest::test_vec;
    xof_close(out);
    ElfFiles::TearDown();
  }
  // Links the assembly TEXT into the shared library LEAF with ld.lld FLAGS.
  std::string shlib(const std::string &leaf, const std::string &text,
                    const std::string &flags = "") {
    std::string obj = assemble(leaf + ".s", text);
    std::string so = path(leaf);
    std::string cmd = "ld.lld -shared " + flags + " " + obj + " -o " + so;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return so;
  }
  xof *open_input(const std::string &file, int lib_class = DYN_NORMAL) {
    names.push_back(file);
    xof *abfd = open(names.back());
    EXPECT_NE(abfd, nullptr);
    if (abfd == nullptr)
      return nullptr;
    abfd->xvec = &vec;
    xof_elf_set_dyn_lib_class(abfd, static_cast<dynamic_lib_link_class>(lib_class));
    return abfd;
  }
  bool add(const std::string &file, int lib_class = DYN_NORMAL) {
    xof *abfd = open_input(file, lib_class);
    return abfd != nullptr && xof_elf_link_add_symbols(abfd, &info);
  }
  bool add_object(const std::string &leaf, const std::string &text) {
    return add(assemble(leaf, text));
  }
  // Each entry's name, kind and flags, for comparing whole tables.
  std::map<std::string, std::string> table_state() {
    std::map<std::string, std::string> state;
    elf_link_hash_traverse(
        htab,
        [](elf_link_hash_entry *h, void *data) -> xof_boolean {
          auto *m = static_cast<std::map<std::string, std::string> *>(data);
          std::string state;
          // A warning entry stands for the entry it wraps: show both.
          for (elf_link_hash_entry *e = h;; e = elf_link_next(e)) {
            state += std::to_string(elf_link_kind(e)) + " " + std::to_string(e->ref_regular) +
                     std::to_string(e->def_dynamic) + std::to_string(e->ref_dynamic) + " " +
                     std::to_string(e->dynindx) + ";";
            if (elf_link_kind(e) != xof_link_hash_warning)
              break;
          }
          (*m)[h->root.string] = state;
          return true;
        },
        &state);
    return state;
  }
  std::vector<std::string> undefined_list() {
    std::vector<std::string> names;
    for (xof_link_hash_entry *h = htab->undefs; h != nullptr; h = h->u.undef.next)
      names.push_back(h->root.string);
    return names;
  }
  static std::vector<std::string> list_names(const xof_link_needed_list *l) {
    std::vector<std::string> v;
    for (; l != nullptr; l = l->next)
      v.push_back(l->name);
    return v;
  }
  // The file offset of the Nth entry of .dynamic with tag TAG, or -1.
  long dynamic_entry(const std::string &file, uint64_t tag, int nth = 0) {
    section_place d = place_of(file, ".dynamic");
    for (long at = d.offset; at + 16 <= d.offset + d.size; at += 16)
      if (read64(file, at) == tag && nth-- == 0)
        return at;
    return -1;
  }
  bool loaded(const xof *abfd) {
    for (elf_link_loaded_list *l = htab->loaded; l != nullptr; l = l->next)
      if (l->axof == abfd)
        return true;
    return false;
  }

  std::list<std::string> names;
  elf_backend_data bed;
  xof_target vec;
  xof *out = nullptr;
  xof_link_info info = {};
  elf_link_hash_table *htab = nullptr;
  xof_error_handler_type saved_handler = nullptr;
};

TEST_F(ElfShlib, UnusedAsNeededLibraryLeavesTheTableAsItWas) {
  std::string other = shlib("libother.so", ".globl o\no: ret\n", "-soname libother.so");
  // Enough symbols that the table grows while the library is tried.
  std::string many;
  for (int i = 0; i < 3100; i++)
    many += ".globl s" + std::to_string(i) + "\ns" + std::to_string(i) + ": .quad 0\n";
  std::string lib = shlib("libu.so",
                          ".data\n.globl bar, baz\nbar: .quad qux\nbaz: .quad exported\n"
                          ".weak wk\nwk: .quad 2\n" +
                              many,
                          "-soname libu.so " + other);
  // The warning on baz wraps its entry; the library's definition goes into the wrapped one.
  ASSERT_TRUE(add_object("main.s", ".text\ncall foo\ncall bar2\n.data\n.quad baz2\n"
                                   ".globl exported\nexported: .quad 0\n"
                                   ".section .gnu.warning.baz\n.ascii \"baz is old\"\n"));
  ASSERT_EQ(elf_link_kind(elf_link_hash_lookup(htab, "baz", false, false, false)),
            xof_link_hash_warning);
  unsigned int buckets = htab->table.size;
  auto before = table_state();
  auto undefs = undefined_list();

  xof *abfd = open_input(lib, DYN_AS_NEEDED);
  ASSERT_TRUE(xof_elf_link_add_symbols(abfd, &info)) << messages;
  EXPECT_EQ(table_state(), before);
  EXPECT_EQ(htab->table.size, buckets);
  // The library's reference made `exported` dynamic for a moment; its name is
  // no longer held in .dynstr.
  ASSERT_NE(htab->dynstr, nullptr);
  auto *str = reinterpret_cast<elf_strtab_hash_entry *>(
      xof_hash_lookup(&htab->dynstr->table, "exported", false, false));
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(str->refcount, 0u);
  EXPECT_EQ(undefined_list(), undefs);
  EXPECT_EQ(notices, (std::vector<xof_vma>{0, 1}));
  EXPECT_FALSE(loaded(abfd));
  EXPECT_EQ(xof_elf_get_dyn_lib_class(abfd), DYN_AS_NEEDED);
  // Its own needs are still searched for.
  EXPECT_EQ(list_names(xof_elf_get_needed_list(out, &info)),
            (std::vector<std::string>{"libother.so"}));
  EXPECT_EQ(std::string(xof_elf_get_dt_soname(abfd)), "libu.so");
  EXPECT_EQ(abfd->sections, nullptr);
  // The table still works: a later object adds to it.
  ASSERT_TRUE(add_object("late.s", ".data\n.globl bar\nbar: .quad 3\n"));
  EXPECT_EQ(elf_link_kind(elf_link_hash_lookup(htab, "bar", false, false, false)),
            xof_link_hash_defined);
}

// The DT_NEEDED entries of the output's .dynamic, by name.
std::vector<std::string> needed_entries(elf_link_hash_table *htab) {
  std::vector<std::string> v;
  if (htab->dynobj == nullptr)
    return v;
  asection *sdyn = xof_get_section_by_name(htab->dynobj, ".dynamic");
  if (sdyn == nullptr)
    return v;
  const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
  for (xof_size_type off = 0; off + 16 <= sdyn->size; off += 16) {
    Elf_Internal_Dyn dyn;
    bed->s->swap_dyn_in(htab->dynobj, sdyn->contents + off, &dyn);
    if (dyn.d_tag == DT_NEEDED)
      v.push_back(htab->dynstr->array[dyn.d_un.d_val]->root.string);
  }
  return v;
}

TEST_F(ElfShlib, DtNeededOnlyForLibrariesThatAreUsed) {
  std::string liba = shlib("liba.so", ".globl fa\nfa: ret\n", "-soname liba.so");
  // libb refers to fa; libba also names liba.so as needed.
  std::string libb = shlib("libb.so", ".globl fb\nfb: jmp fa\n", "-soname libb.so");
  std::string libb_a = shlib("libba.so", ".globl fb\nfb: jmp fa\n", "-soname libba.so " + liba);
  struct step {
    std::string file;
    int lib_class;
    bool loaded; // whether its symbols stay in the link
  };
  struct {
    const char *what;
    const char *object; // added first
    std::vector<step> steps;
    std::vector<std::string> needed;
  } cases[] = {
      // The second copy returns at once on finding DT_NEEDED liba.so.
      {"a library named twice",
       ".text\nret\n",
       {{liba, DYN_NORMAL, true}, {liba, DYN_NORMAL, false}},
       {"liba.so"}},
      {"as-needed used by an object",
       ".text\ncall fa\n",
       {{liba, DYN_AS_NEEDED, true}},
       {"liba.so"}},
      {"as-needed unused", ".text\ncall other\n", {{liba, DYN_AS_NEEDED, false}}, {}},
      {"needed by a library, used by an object",
       ".text\ncall fa\n",
       {{liba, DYN_DT_NEEDED, true}},
       {"liba.so"}},
      {"needed by a library, unused", ".text\nret\n", {{liba, DYN_DT_NEEDED, false}}, {}},
      {"as-needed used by a library",
       ".text\ncall fb\n",
       {{libb, DYN_NORMAL, true}, {liba, DYN_AS_NEEDED, true}},
       {"libb.so", "liba.so"}},
      {"as-needed used by a library that needs it anyway",
       ".text\ncall fb\n",
       {{libb_a, DYN_NORMAL, true}, {liba, DYN_AS_NEEDED, false}},
       {"libba.so"}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    _xof_elf_link_hash_table_free(info.hash);
    info.hash = _xof_elf_link_hash_table_create(out);
    htab = elf_hash_table(&info);
    ASSERT_TRUE(add_object("m" + std::to_string(n++) + ".s", c.object)) << messages;
    for (const step &st : c.steps) {
      xof *abfd = open_input(st.file, st.lib_class);
      ASSERT_TRUE(xof_elf_link_add_symbols(abfd, &info)) << messages;
      EXPECT_EQ(loaded(abfd), st.loaded);
    }
    EXPECT_EQ(needed_entries(htab), c.needed);
  }
}

TEST_F(ElfShlib, SonameFromDynamicElseTheSetNameElseTheFileName) {
  struct {
    const char *flags;
    const char *set_name; // what the emulation passes, or null
    const char *expect;   // null: the file's own name
  } cases[] = {
      {"-soname libs.so.1", "libs.so", "libs.so.1"},
      {"", "libs.so", "libs.so"},
      {"", nullptr, nullptr},
      {"", "", nullptr},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(n);
    std::string lib =
        shlib("libs" + std::to_string(n++) + ".so", ".data\n.globl d\nd: .quad 1\n", c.flags);
    xof *abfd = open_input(lib, DYN_AS_NEEDED);
    ASSERT_NE(abfd, nullptr);
    if (c.set_name != nullptr)
      xof_elf_set_dt_needed_name(abfd, c.set_name);
    ASSERT_TRUE(xof_elf_link_add_symbols(abfd, &info)) << messages;
    EXPECT_EQ(std::string(xof_elf_get_dt_soname(abfd)), c.expect ? c.expect : lib);
  }
}

TEST_F(ElfShlib, RunpathReplacesRpathAndAuditIsKept) {
  std::string n1 = shlib("libn1.so", ".globl a\na: ret\n", "-soname libn1.so");
  std::string n2 = shlib("libn2.so", ".globl b\nb: ret\n", "-soname libn2.so");
  std::string n3 = shlib("libn3.so", ".globl c\nc: ret\n", "-soname libn3.so");
  struct retag {
    uint64_t tag;
    int nth;
    uint64_t now;
  };
  struct {
    const char *flags;
    std::vector<retag> retags; // applied in order to the library ld.lld made
    std::vector<std::string> needed, runpath;
    const char *audit;
  } cases[] = {
      {"--disable-new-dtags -rpath /r", {}, {"libn1.so", "libn2.so", "libn3.so"}, {"/r"}, nullptr},
      {"--enable-new-dtags -rpath /u", {}, {"libn1.so", "libn2.so", "libn3.so"}, {"/u"}, nullptr},
      {"--disable-new-dtags -rpath /r",
       {{DT_NEEDED, 0, DT_RPATH}},
       {"libn2.so", "libn3.so"},
       {"/r", "libn1.so"},
       nullptr},
      // A DT_RPATH read before the first DT_RUNPATH is dropped too.
      {"--enable-new-dtags -rpath /u",
       {{DT_RUNPATH, 0, DT_RPATH}, {DT_NEEDED, 0, DT_RUNPATH}, {DT_NEEDED, 0, DT_AUDIT}},
       {"libn3.so"},
       {"libn1.so"},
       "libn2.so"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(n);
    htab->needed = nullptr;
    htab->runpath = nullptr;
    std::string lib = shlib("librp" + std::to_string(n++) + ".so", ".globl f\nf: ret\n",
                            std::string(c.flags) + " " + n1 + " " + n2 + " " + n3);
    for (const retag &r : c.retags) {
      long at = dynamic_entry(lib, r.tag, r.nth);
      ASSERT_GE(at, 0);
      patch(lib, at, r.now, 8);
    }
    xof *abfd = open_input(lib, DYN_AS_NEEDED);
    ASSERT_TRUE(xof_elf_link_add_symbols(abfd, &info)) << messages;
    EXPECT_EQ(list_names(xof_elf_get_needed_list(out, &info)), c.needed);
    EXPECT_EQ(list_names(xof_elf_get_runpath_list(out, &info)), c.runpath);
    const char *audit = elf_tdata(abfd)->dt_audit;
    EXPECT_EQ(std::string(audit ? audit : "(none)"), c.audit ? c.audit : "(none)");
  }
}

TEST_F(ElfShlib, NeededListOfAFileIsInReverseOrder) {
  std::string n1 = shlib("libn1.so", ".globl a\na: ret\n", "-soname libn1.so");
  std::string n2 = shlib("libn2.so", ".globl b\nb: ret\n", "-soname libn2.so");
  std::string lib = shlib("libq.so", ".globl f\nf: ret\n", n1 + " " + n2);
  xof *abfd = open_input(lib);
  xof_link_needed_list *list = reinterpret_cast<xof_link_needed_list *>(1);
  ASSERT_TRUE(xof_elf_get_xof_needed_list(abfd, &list)) << messages;
  EXPECT_EQ(list_names(list), (std::vector<std::string>{"libn2.so", "libn1.so"}));
  for (xof_link_needed_list *l = list; l != nullptr; l = l->next)
    EXPECT_EQ(l->by, abfd);
  // An object has no .dynamic: an empty list.
  xof *obj = open_input(assemble("o.s", ".text\nret\n"));
  ASSERT_TRUE(xof_elf_get_xof_needed_list(obj, &list));
  EXPECT_EQ(list, nullptr);
}

// A damaged .dynamic is refused by whole entries, never read past.
TEST_F(ElfShlib, DamagedDynamicSectionsAreBadValues) {
  std::string n1 = shlib("libn1.so", ".globl a\na: ret\n", "-soname libn1.so");
  struct {
    const char *what;
    int damage; // 0 size not a multiple of the entry, 1 string past .dynstr, 2 beyond 32 bits
    const char *message;
  } cases[] = {
      {"partial entry", 0, "does not hold whole dynamic entries"},
      {"string past the table", 1, "invalid string offset"},
      {"string beyond 32 bits", 2, "outside its string table"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string lib = shlib("libbad" + std::to_string(n++) + ".so", ".globl f\nf: ret\n", n1);
    if (c.damage == 0) {
      // sh_size of .dynamic in its section header.
      section_place d = place_of(lib, ".dynamic");
      long shoff = static_cast<long>(read64(lib, 0x28));
      patch(lib, shoff + d.index * 64 + 32, static_cast<uint64_t>(d.size - 4), 8);
    } else {
      long e = dynamic_entry(lib, DT_NEEDED);
      ASSERT_GE(e, 0);
      patch(lib, e + 8, c.damage == 1 ? 0x7fff0000u : 0x100000001ull, 8);
    }
    for (int query = 0; query < 2; query++) {
      messages.clear();
      xof_set_error(xof_error_no_error);
      xof *abfd = open_input(lib, DYN_AS_NEEDED);
      ASSERT_NE(abfd, nullptr);
      if (query == 0) {
        EXPECT_FALSE(xof_elf_link_add_symbols(abfd, &info));
      } else {
        xof_link_needed_list *list = nullptr;
        EXPECT_FALSE(xof_elf_get_xof_needed_list(abfd, &list));
      }
      EXPECT_EQ(xof_get_error(), xof_error_bad_value);
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
  }
}

TEST_F(ElfShlib, NoNeededLibraryUsedByAnObjectFailsWithTwoMessages) {
  std::string lib = shlib("libdep.so", ".globl foo\nfoo: ret\n", "-soname libdep.so");
  ASSERT_TRUE(add_object("main.s", ".text\ncall foo\n"));
  xof *abfd = open_input(lib, DYN_DT_NEEDED | DYN_NO_ADD_NEEDED | DYN_NO_NEEDED);
  xof_set_error(xof_error_no_error);
  EXPECT_FALSE(xof_elf_link_add_symbols(abfd, &info));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_NE(messages.find("%B: undefined reference to symbol '%s'"), std::string::npos) << messages;
  EXPECT_NE(messages.find("note: '%s' is defined in DSO %B so try adding it"), std::string::npos);
}

TEST_F(ElfShlib, SectionsMatchByElfType) {
  xof *a = open_input(assemble("a.s", ".text\nret\n.data\n.long 1\n.bss\n.long 0\n"));
  xof *g = new_object();
  ASSERT_NE(a, nullptr);
  asection *text = xof_get_section_by_name(a, ".text");
  asection *data = xof_get_section_by_name(a, ".data");
  asection *bss = xof_get_section_by_name(a, ".bss");
  EXPECT_TRUE(_xof_elf_match_sections_by_type(a, text, a, data));
  EXPECT_FALSE(_xof_elf_match_sections_by_type(a, text, a, bss));
  EXPECT_TRUE(_xof_elf_match_sections_by_type(a, bss, a, nullptr));
  EXPECT_TRUE(_xof_elf_match_sections_by_type(a, bss, g, text));
  xof_close(g);
}

} // namespace
