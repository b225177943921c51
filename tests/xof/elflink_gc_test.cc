// Section garbage collection on objects made at test time, added to an ELF
// link hash table through a vector whose back end collects and scans nothing.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "elf_files.h"
#include "xof/elf-link.h"
#include "xof/elflink.h"

namespace {

// Messages of the library, with %B and %A filled in as the linker would.
std::string messages;
// Works in two passes: the first replaces %B and %A with names, the second leaves the standard
// conversions to vsnprintf. The arguments for %B and %A must therefore come before all the others
// in the call.
void record(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string f;
  for (const char *p = fmt; *p != '\0'; p++) {
    // Looking at p[1] stays inside the string, because p[0] is not the terminator and so p[1] is
    // at worst the terminator.
    if (p[0] == '%' && (p[1] == 'B' || p[1] == 'A')) {
      f += p[1] == 'B' ? va_arg(ap, xof *)->filename : va_arg(ap, asection *)->name;
      p++;
    } else {
      f += *p;
    }
  }
  char buf[1024];
  // The argument list continues where the first pass stopped. A message longer than 1023
  // characters is cut.
  vsnprintf(buf, sizeof buf, f.c_str(), ap);
  va_end(ap);
  messages += std::string(buf) + "\n";
}

// Accepts relocations without counting or recording them; a test that needs reference counts or
// virtual-table records enters them itself.
xof_boolean scan_ok(xof *, xof_link_info *, asection *, const Elf_Internal_Rela *) { return true; }

const xof_link_callbacks callbacks = {};

// Fixture that loads objects with load and collects with run_gc; collect does both. They are
// separate so that a test can change hash entries or record virtual tables in between. The output
// and the hash table stay open until TearDown, so section flags and entries can be examined after
// collection.
class ElfGc : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    bed = *static_cast<const elf_backend_data *>(xof_elf64_little_generic_vec.backend_data);
    bed.check_relocs = scan_ok;
    // Without this, collection stops with a warning and removes nothing.
    bed.can_gc_sections = 1;
    vec = xof_elf64_little_generic_vec;
    // The vector points at the fixture's copy, so hooks and flags that a test puts in bed after
    // SetUp take effect.
    vec.backend_data = &bed;
    messages.clear();
    saved_handler = xof_set_error_handler(record);
    ASSERT_TRUE(xof_section_already_linked_table_init());
  }
  void TearDown() override {
    // Both tests for null are needed because a test can end before load has created the table or
    // opened the output. The table is freed while the output it was created for is still open.
    if (info.hash != nullptr)
      _xof_elf_link_hash_table_free(info.hash);
    if (out != nullptr) {
      out->xvec = &xof_elf64_little_generic_vec;
      xof_close(out);
    }
    xof_section_already_linked_table_free();
    xof_set_error_handler(saved_handler);
    ElfFiles::TearDown();
  }

  // Giving each function and variable a section of its own lets the tests see them removed one by
  // one, under names such as .text.unused. Leaving out unwind tables means no frame entries refer
  // to the functions.
  std::string c(const std::string &leaf, const std::string &text) {
    return make(leaf, text,
                "clang -c -O0 -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables "
                "-fno-addrsig -Wa,-mrelax-relocations=no --target=x86_64-pc-linux-gnu %s -o %o");
  }

  // Loads OBJS into an ELF link hash table.
  bool load(const std::vector<std::string> &objs) {
    out = xof_openw(path("out").c_str(), "elf64-little");
    EXPECT_NE(out, nullptr);
    if (out == nullptr || !xof_set_format(out, xof_object))
      return false;
    out->xvec = &vec;
    info.executable = 1;
    info.keep_memory = 1;
    // Asks for a line for each removed section, which the tests compare with removal().
    info.print_gc_sections = 1;
    info.output_xof = out;
    info.callbacks = &callbacks;
    info.hash = _xof_elf_link_hash_table_create(out);
    xof **tail = &info.input_xofs;
    for (const std::string &obj : objs) {
      // A list keeps each name at a fixed address while later ones are added.
      names.push_back(obj);
      xof *abfd = open(names.back());
      EXPECT_NE(abfd, nullptr);
      if (abfd == nullptr)
        return false;
      // The vector is replaced before the sections and symbols are processed, so those steps
      // already use the fixture's back end.
      abfd->xvec = &vec;
      for (asection *s = abfd->sections; s != nullptr; s = s->next)
        _xof_elf_section_already_linked(abfd, s, &info);
      EXPECT_TRUE(xof_elf_link_add_symbols(abfd, &info)) << messages;
      *tail = abfd;
      tail = &abfd->link_next;
      // Inputs keep the order of OBJS, so index 1 in dropped() is the second object.
      inputs.push_back(abfd);
    }
    return true;
  }

  // Collects garbage from the symbols ROOTS; gc's answer.
  bool run_gc(const std::vector<const char *> &roots) {
    chain.clear();
    for (const char *root : roots)
      chain.push_back({nullptr, root});
    // The links are set only once the vector is complete, since growing it could move the elements
    // and leave earlier pointers stale. The last element keeps its null link, and writing i + 1 <
    // size also copes with an empty list.
    for (size_t i = 0; i + 1 < chain.size(); i++)
      chain[i].next = &chain[i + 1];
    info.gc_sym_list = chain.empty() ? nullptr : &chain[0];
    // Drops anything reported while loading, so that afterwards the text holds only what
    // collection reported.
    messages.clear();
    return xof_elf_gc_sections(out, &info);
  }

  bool collect(const std::vector<std::string> &objs,
               const std::vector<const char *> &roots = {"_start"}) {
    return load(objs) && run_gc(roots);
  }

  // Looks up without creating, so an unknown name gives null and the table does not change.
  elf_link_hash_entry *entry(const char *name) {
    return elf_link_hash_lookup(elf_hash_table(&info), name, false, false, false);
  }

  // Whether section NAME of input I went.
  bool dropped(size_t i, const char *name) {
    // A missing section fails the test and counts as not dropped, so a misspelled name cannot pass
    // unnoticed.
    asection *s = xof_get_section_by_name(inputs.at(i), name);
    EXPECT_NE(s, nullptr) << name;
    return s != nullptr && (s->flags & SECT_DROP_FROM_OUTPUT) != 0;
  }
  // The exact line for one removed section, with the newline that record adds, so several can be
  // joined and compared with the whole text.
  std::string removal(size_t i, const char *name) {
    return std::string("Removing unused section '") + name + "' in file '" + names_at(i) + "'\n";
  }
  std::string names_at(size_t i) { return inputs.at(i)->filename; }

  // The sweep walks the entries in the order the walk before marking found
  // them, or the table again when marking added an entry (ADD).
  void dynamic_numbering(bool add) {
    // Static because a lambda that becomes a plain function pointer cannot capture anything. It is
    // reset on every call, since it keeps its value between tests.
    static elf_link_hash_table *added_to;
    added_to = nullptr;
    if (add)
      bed.gc_mark_extra_sections = [](xof_link_info *link, elf_gc_mark_hook_fn) -> xof_boolean {
        added_to = elf_hash_table(link);
        return elf_link_hash_lookup(added_to, "late", true, true, false) != nullptr;
      };
    std::string a = c("a.c", "int ext(void);\nint used(void) { return ext(); }\n"
                             "int unused(void) { return 2; }\nint also_unused(void) { return 3; }\n"
                             "int _start(void) { return used(); }\n");
    ASSERT_TRUE(load({a}));
    elf_link_hash_table *htab = elf_hash_table(&info);
    // Set by hand, as no dynamic sections are created here; the numbering under test concerns
    // links that have them.
    htab->dynamic_sections_created = 1;
    // Gives all five names a dynamic index before collection. Removing two of them then leaves
    // gaps that the new numbering has to close.
    for (const char *name : {"ext", "unused", "used", "also_unused", "_start"})
      ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, entry(name))) << name;
    ASSERT_TRUE(run_gc({"_start"}));
    // Confirms that the marking hook ran exactly when it was installed, so the two variants really
    // take different paths.
    EXPECT_EQ(added_to != nullptr, add);
    // The index -1 means that the symbol is not in the dynamic table.
    EXPECT_EQ(entry("unused")->dynindx, -1);
    EXPECT_EQ(entry("also_unused")->dynindx, -1);
    EXPECT_TRUE(entry("unused")->forced_local);
    EXPECT_FALSE(entry("used")->forced_local);
    // The others are numbered from 1 in the order of a walk over the table.
    std::vector<elf_link_hash_entry *> walked = _xof_elf_dynamic_entries(htab);
    // ext, used and _start remain. The entry "late" was never recorded as dynamic, so it is not
    // among them.
    ASSERT_EQ(walked.size(), 3u);
    for (size_t i = 0; i < walked.size(); i++)
      EXPECT_EQ(walked[i]->dynindx, static_cast<long>(i + 1)) << walked[i]->root.string;
    // Three symbols plus the null symbol at index 0.
    EXPECT_EQ(htab->dynsymcount, 4u);
  }

  elf_backend_data bed;
  xof_target vec;
  xof_link_info info = {};
  xof *out = nullptr;
  std::list<std::string> names;
  std::vector<xof *> inputs;
  // Kept in the fixture because info.gc_sym_list points into it after run_gc has returned.
  std::vector<xof_sym_chain> chain;
  xof_error_handler_type saved_handler = nullptr;
};

TEST_F(ElfGc, UnusedFunctionsGoAndTheirSymbolsAreHidden) {
  std::string a = c("a.c", "int used(void) { return 1; }\n"
                           "int unused(void) { return 2; }\n"
                           "int _start(void) { return used(); }\n");
  ASSERT_TRUE(collect({a}));
  EXPECT_TRUE(dropped(0, ".text.unused"));
  EXPECT_FALSE(dropped(0, ".text.used"));
  EXPECT_FALSE(dropped(0, ".text._start"));
  // Comparing the whole text also shows that no other section was reported.
  EXPECT_EQ(messages, removal(0, ".text.unused"));
  auto *h = elf_link_hash_lookup(elf_hash_table(&info), "unused", false, false, false);
  ASSERT_NE(h, nullptr);
  // The symbol of a removed section stays in the hash table but is forced local, while that of a
  // kept section is left alone.
  EXPECT_TRUE(h->forced_local);
  h = elf_link_hash_lookup(elf_hash_table(&info), "used", false, false, false);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->forced_local);
}

// _start refers to table in the other file, and the relocation inside .data.table leads on to
// helper. Nothing refers to lonely, so it goes although it is in the same file.
TEST_F(ElfGc, ReachabilityCrossesFilesAndData) {
  std::string a = c("a.c", "extern int table[]; int _start(void) { return table[1]; }\n");
  std::string b = c("b.c", "int helper(void) { return 7; }\n"
                           "int (*table[])(void) = {0, helper};\n"
                           "int lonely = 3;\n");
  ASSERT_TRUE(collect({a, b}));
  EXPECT_FALSE(dropped(1, ".data.table"));
  EXPECT_FALSE(dropped(1, ".text.helper"));
  EXPECT_TRUE(dropped(1, ".data.lonely"));
}

// A reference to __start_myset or __stop_myset has to keep the sections called myset in every
// input, not just in the file that refers to them. The "used" attribute only makes the compiler
// emit a variable, so it does not save the section "other".
TEST_F(ElfGc, StartAndStopSymbolsKeepEverySectionOfTheName) {
  // The earlier file's section only becomes a root while the later file is marked.
  std::string a = c("a.c", "__attribute__((section(\"myset\"), used)) int first = 1;\n"
                           "__attribute__((section(\"other\"), used)) int nope = 1;\n");
  std::string b = c("b.c", "extern int __start_myset[], __stop_myset[];\n"
                           "__attribute__((section(\"myset\"), used)) int second = 2;\n"
                           "long _start(void) { return __stop_myset - __start_myset; }\n");
  ASSERT_TRUE(collect({a, b}));
  EXPECT_FALSE(dropped(0, "myset"));
  EXPECT_FALSE(dropped(1, "myset"));
  EXPECT_TRUE(dropped(0, "other"));
}

// A listed name that has no definition is passed over, and collection still succeeds.
TEST_F(ElfGc, TheGcSymbolListIsARoot) {
  std::string a = c("a.c", "int keepme(void) { return 1; }\n"
                           "int dropme(void) { return 2; }\n"
                           "int _start(void) { return 0; }\n");
  ASSERT_TRUE(collect({a}, {"_start", "keepme", "not_defined_anywhere"}));
  EXPECT_FALSE(dropped(0, ".text.keepme"));
  EXPECT_TRUE(dropped(0, ".text.dropme"));
}

// Only .data.g2 is referenced. Its partner .text.g1 stays because the members of a group are kept
// or removed together.
TEST_F(ElfGc, AReferencedGroupMemberKeepsTheGroup) {
  std::string a = assemble("a.s", R"(
    .section .text.g1,"axG",@progbits,grp,comdat
    g1: ret
    .section .data.g2,"awG",@progbits,grp,comdat
    .globl g2
    g2: .long 0
    .section .text.dead,"ax",@progbits
    dead: ret
    .section .text._start,"ax",@progbits
    .globl _start
    _start: movl g2(%rip), %eax
    ret
  )");
  ASSERT_TRUE(collect({a}));
  EXPECT_FALSE(dropped(0, ".text.g1"));
  EXPECT_FALSE(dropped(0, ".data.g2"));
  EXPECT_TRUE(dropped(0, ".text.dead"));
}

TEST_F(ElfGc, AnUnreferencedGroupGoesWhole) {
  std::string a = assemble("a.s", R"(
    .section .text.g1,"axG",@progbits,grp,comdat
    g1: ret
    .section .text._start,"ax",@progbits
    .globl _start
    _start: ret
  )");
  ASSERT_TRUE(collect({a}));
  EXPECT_TRUE(dropped(0, ".text.g1"));
}

// Notes, debugging sections and unallocated sections without relocations stay with nothing
// referring to them. An unallocated section that has relocations and is not debugging information
// goes like any other.
TEST_F(ElfGc, WhichUnreferencedSectionsAreNeverRemoved) {
  std::string a = assemble("a.s", R"(
    .section .text.dead,"ax",@progbits
    dead: ret
    .section .note.mine,"a",@note
    .long 0
    .section .plain_info,"",@progbits
    .long 1
    .section .debug_stuff,"",@progbits
    .quad dead
    .section .nonalloc_refs,"",@progbits
    .quad dead
    .section .text.empty,"ax",@progbits
    .section .text._start,"ax",@progbits
    .globl _start
    _start: ret
  )");
  ASSERT_TRUE(collect({a}));
  EXPECT_FALSE(dropped(0, ".note.mine"));
  EXPECT_FALSE(dropped(0, ".plain_info"));
  EXPECT_FALSE(dropped(0, ".debug_stuff"));
  // A kept debugging section does not keep what it refers to.
  EXPECT_TRUE(dropped(0, ".text.dead"));
  EXPECT_TRUE(dropped(0, ".nonalloc_refs"));
  // An empty section goes without a line.
  EXPECT_TRUE(dropped(0, ".text.empty"));
  // Lines appear in the order of the sections in the file, and the exact comparison proves that
  // .text.empty produced none.
  EXPECT_EQ(messages, removal(0, ".text.dead") + removal(0, ".nonalloc_refs"));
}

// The call still returns true, so a back end without support costs only a warning and all sections
// remain.
TEST_F(ElfGc, ABackEndThatCannotCollectOnlyWarns) {
  bed.can_gc_sections = 0;
  std::string a = c("a.c", "int unused(void) { return 2; }\nint _start(void) { return 0; }\n");
  ASSERT_TRUE(collect({a}));
  EXPECT_EQ(messages, "Warning: gc-sections option ignored\n");
  EXPECT_FALSE(dropped(0, ".text.unused"));
}

TEST_F(ElfGc, TheSweepHookSeesEveryRemovedSectionWithRelocations) {
  // Static so that the lambdas, which must convert to plain function pointers, can reach it;
  // cleared because it outlives the test.
  static std::vector<std::string> swept;
  swept.clear();
  bed.gc_sweep_hook = [](xof *, xof_link_info *, asection *sec, const Elf_Internal_Rela *relocs) {
    swept.push_back(sec->name);
    // Returns failure if the hook is ever called without relocations, which would then make the
    // collection fail.
    return relocs != nullptr;
  };
  bed.gc_sweep_end = [](xof_link_info *) {
    swept.push_back("end");
    return true;
  };
  std::string a = c("a.c", "int f(void);\nint calls_f(void) { return f() + 1; }\n"
                           "int f(void) { return 3; }\nint alone(void) { return 4; }\n"
                           "int _start(void) { return 0; }\n");
  ASSERT_TRUE(collect({a}));
  // calls_f has a relocation for its call to f. The functions f and alone have none, so they are
  // removed without a call to the hook. The "end" entry comes last, after the sweep.
  EXPECT_EQ(swept, (std::vector<std::string>{".text.calls_f", "end"}));
  EXPECT_TRUE(dropped(0, ".text.f"));
}

TEST_F(ElfGc, DynamicSymbolsAreNumberedAnewWithoutTheHiddenOnes) { dynamic_numbering(false); }

TEST_F(ElfGc, DynamicSymbolsAreNumberedAnewAfterMarkingAddedAnEntry) { dynamic_numbering(true); }

// Both functions have a frame entry that refers to their code and to their exception table. If the
// reference to code counted, unused could never be removed.
TEST_F(ElfGc, FdesKeepTheirLsdasAndPersonalityButNotTheirCode) {
  std::string a = make("a.cc",
                       "void may_throw();\n"
                       "extern \"C\" int _start() { try { may_throw(); } catch (...) { return 1; } "
                       "return 0; }\n"
                       "extern \"C\" int unused() { try { may_throw(); } catch (...) { return 2; } "
                       "return 0; }\n",
                       "clang++ -c -O1 -ffunction-sections -fno-addrsig -Wa,-mrelax-relocations=no "
                       "--target=x86_64-pc-linux-gnu %s -o %o");
  ASSERT_TRUE(collect({a}));
  EXPECT_TRUE(dropped(0, ".text.unused"));
  EXPECT_FALSE(dropped(0, ".text._start"));
  // Only an FDE refers to a function's exception table.
  asection *lsda_start = nullptr, *lsda_unused = nullptr;
  for (asection *s = inputs[0]->sections; s != nullptr; s = s->next) {
    // The 17 characters compared are the whole of ".gcc_except_table", so names with a function
    // suffix match too.
    if (strncmp(s->name, ".gcc_except_table", 17) != 0)
      continue;
    // The first table found is taken as that of _start, because _start comes first in the source.
    if (lsda_start == nullptr)
      lsda_start = s;
    else
      lsda_unused = s;
  }
  // A second table must exist, which also means that lsda_start is set when it is used below.
  ASSERT_NE(lsda_unused, nullptr);
  EXPECT_EQ(lsda_start->flags & SECT_DROP_FROM_OUTPUT, 0u);
  EXPECT_NE(lsda_unused->flags & SECT_DROP_FROM_OUTPUT, 0u);
  // The personality routine's pointer is kept through the CIE.
  EXPECT_FALSE(dropped(0, ".data.DW.ref.__gxx_personality_v0"));
}

// Entries used through a parent table keep their functions in a child,
// also when the child's table is the smaller one; unused ones lose their
// relocations and so their code.
TEST_F(ElfGc, UsedVirtualTableEntriesKeepTheirFunctions) {
  std::string a = assemble("a.s", R"(
    .section .data.parent,"aw",@progbits
    .globl parent
    .type parent,@object
    .size parent,64
    parent: .zero 64
    .section .data.child,"aw",@progbits
    .globl child
    .type child,@object
    .size child,24
    child: .quad f0
    .quad f1
    .quad f2
    .section .text.f0,"ax",@progbits
    f0: ret
    .section .text.f1,"ax",@progbits
    f1: ret
    .section .text.f2,"ax",@progbits
    f2: ret
    .section .text._start,"ax",@progbits
    .globl _start
    _start: leaq child(%rip), %rax
    ret
  )");
  // Loads without collecting, because the virtual-table records have to be in place before marking
  // begins.
  ASSERT_TRUE(load({a}));
  xof *abfd = inputs[0];
  asection *child_sec = xof_get_section_by_name(abfd, ".data.child");
  asection *parent_sec = xof_get_section_by_name(abfd, ".data.parent");
  // What a back end's scan records for the two virtual-table relocations.
  ASSERT_TRUE(xof_elf_gc_record_vtinherit(&info, abfd, child_sec, entry("parent"), 0));
  ASSERT_TRUE(xof_elf_gc_record_vtentry(&info, abfd, parent_sec, entry("parent"), 0));
  // Offset 48 is entry 6 at eight bytes an entry, beyond the child's three entries. Passing the
  // parent's uses on to the child must cope with that.
  ASSERT_TRUE(xof_elf_gc_record_vtentry(&info, abfd, parent_sec, entry("parent"), 48));
  // Offset 16 is entry 2, which holds f2. Together with entry 0 from the parent this leaves only
  // entry 1 unused.
  ASSERT_TRUE(xof_elf_gc_record_vtentry(&info, abfd, child_sec, entry("child"), 16));
  ASSERT_TRUE(run_gc({"_start"}));
  EXPECT_FALSE(dropped(0, ".text.f0")); // used through the parent
  EXPECT_TRUE(dropped(0, ".text.f1"));  // used by nobody
  EXPECT_FALSE(dropped(0, ".text.f2")); // used through the child
  // The child keeps its own size of 24 bytes although the parent's recorded uses reach further.
  EXPECT_EQ(xof_elf_gc_vtable(elf_hash_table(&info), entry("child"))->size, 24u);
}

// The symbol t is at offset 0 and nothing is defined at offset 8, so no child table can be found
// there and the record is refused.
TEST_F(ElfGc, InheritingWithoutASymbolAtTheOffsetFails) {
  std::string a = assemble("a.s", R"(
    .section .data.t,"aw",@progbits
    .globl t
    t: .quad 0
    .quad 0
  )");
  ASSERT_TRUE(load({a}));
  xof *abfd = inputs[0];
  EXPECT_FALSE(
      xof_elf_gc_record_vtinherit(&info, abfd, xof_get_section_by_name(abfd, ".data.t"), entry("t"), 8));
  EXPECT_EQ(messages, names_at(0) + ": .data.t+8: No symbol found for INHERIT\n");
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
}

TEST_F(ElfGc, GotOffsetsFollowTheReferenceCounts) {
  bed.got_header_size = 24;
  std::string a = assemble("a.s", ".text\nl0: ret\nl1: ret\n.globl g, h\ng: ret\nh: ret\n");
  ASSERT_TRUE(load({a}));
  xof *abfd = inputs[0];
  // The locals are the null symbol, l0 and l1, so at least three slots are needed for indexes 1
  // and 2 used below.
  xof_size_type locals = elf_tdata(abfd)->symtab_hdr.sh_info;
  ASSERT_GE(locals, 3u);
  // Zeroed, so l1 starts with no references, and allocated from the input file's own memory, so
  // the test does not free it.
  auto *counts = static_cast<xof_signed_vma *>(xof_zalloc2(abfd, locals, sizeof(xof_signed_vma)));
  elf_tdata(abfd)->local_got.refcounts = counts;
  // Two references still need only one entry, so l0 takes the eight bytes from 24 to 31 and the
  // next entry starts at 32.
  counts[1] = 2;
  entry("h")->got.refcount = 1;
  entry("g")->got.refcount = 0;
  ASSERT_TRUE(xof_elf_gc_common_finalize_got_offsets(out, &info));
  // After the GOT's header, eight bytes an entry.
  EXPECT_EQ(elf_tdata(abfd)->local_got.offsets[1], 24u);
  // With no references there is no entry, which is marked by an offset of all one bits.
  EXPECT_EQ(elf_tdata(abfd)->local_got.offsets[2], ~xof_vma(0));
  // Locals are placed before globals, so h follows l0, and g with its count of zero takes no
  // space.
  EXPECT_EQ(entry("h")->got.offset, 32u);
  EXPECT_EQ(entry("g")->got.offset, ~xof_vma(0));
}

} // namespace
