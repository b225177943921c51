// Adding ELF objects to an ELF link hash table: the merge rules between two
// objects, commons, TLS mismatches, visibility and damaged relocations.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <string>

#include "elf_files.h"
#include "xof/elflink.h"

namespace {

// Holds both the format strings kept by record() and the lines of ok_multiple_definition().
// SetUp() empties it, and the merge table empties it again for each row, so a search sees only its
// own additions.
std::string messages;
// Keeps the bare format and drops the arguments, so tests search for texts with %s, %B or %A still
// in them.
void record(const char *fmt, ...) { messages += std::string(fmt) + "\n"; }

// Returns true so the clash is only noted: the "strong twice" row expects the second addition to
// succeed and then looks for this line.
xof_boolean ok_multiple_definition(xof_link_info *, const char *name, xof *, asection *, xof_vma,
                                   xof *, asection *, xof_vma) {
  messages += std::string("multiple definition of ") + name + "\n";
  return true;
}
xof_boolean ok_multiple_common(xof_link_info *, const char *, xof *, xof_link_hash_type, xof_vma,
                               xof *, xof_link_hash_type, xof_vma) {
  return true;
}
xof_boolean scan_ok(xof *, xof_link_info *, asection *, const Elf_Internal_Rela *) { return true; }

// Callbacks not named here are null. A new test that leads the linker to another one must set it
// first.
const xof_link_callbacks callbacks = {
    .multiple_definition = ok_multiple_definition,
    .multiple_common = ok_multiple_common,
};

class ElfAdd : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    // The backend data and the vector are copied, so the changes below stay in this fixture and
    // the shared generic vector is untouched.
    bed = *static_cast<const elf_backend_data *>(xof_elf64_little_generic_vec.backend_data);
    bed.check_relocs = scan_ok;
    vec = xof_elf64_little_generic_vec;
    // The copied vector still points at the shared backend data; without this line scan_ok would
    // not be reached through it.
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
    saved_handler = xof_set_error_handler(record);
  }
  // The hash table is freed while its output object is still open, and out gets test_vec back
  // before it is closed, so the close does not go through the fixture's ELF copy.
  void TearDown() override {
    xof_set_error_handler(saved_handler);
    _xof_elf_link_hash_table_free(info.hash);
    out->xvec = &xoftest::test_vec;
    xof_close(out);
    ElfFiles::TearDown();
  }
  // Assembles TEXT and adds it to the link; the result of the addition.
  bool add(const std::string &leaf, const std::string &text) {
    // The object keeps a pointer to its file name.
    names.push_back(assemble(leaf, text));
    xof *abfd = open(names.back());
    // A gtest ASSERT cannot be used in a function that returns a value, hence the EXPECT followed
    // by an explicit return.
    EXPECT_NE(abfd, nullptr);
    if (abfd == nullptr)
      return false;
    // Switched after opening, so that relocations are checked by the fixture's backend copy.
    abfd->xvec = &vec;
    return xof_elf_link_add_symbols(abfd, &info);
  }
  // Neither creates a missing entry nor follows an indirect one, so a null result means the name
  // was never entered and an alias shows up as itself.
  elf_link_hash_entry *lookup(const char *name) {
    return elf_link_hash_lookup(htab, name, false, false, false);
  }
  // A list never moves its strings when it grows, so the file names held by earlier objects stay
  // valid.
  std::list<std::string> names;
  elf_backend_data bed;
  xof_target vec;
  xof *out = nullptr;
  xof_link_info info = {};
  elf_link_hash_table *htab = nullptr;
  xof_error_handler_type saved_handler = nullptr;
};

struct merge_case {
  const char *what;
  const char *first, *second;
  xof_link_hash_type kind;
  // Searched for as a substring of the owner's file name, so "b.s.o" also fits a tagged name such
  // as 0b.s.o.
  const char *owner; // leaf of the defining object, or "" for none
  // Offset in the defining section: 4 where a .long 0 precedes foo, otherwise 0. It shows which of
  // two definitions was kept.
  xof_vma value;
  bool multiple;
};

TEST_F(ElfAdd, ObjectAgainstObject) {
  const merge_case cases[] = {
      {"strong after weak", ".data\n.weak foo\nfoo: .long 1\n",
       ".data\n.long 0\n.globl foo\nfoo: .long 2\n", xof_link_hash_defined, "b.s.o", 4, false},
      {"weak after strong", ".data\n.globl foo\nfoo: .long 1\n",
       ".data\n.long 0\n.weak foo\nfoo: .long 2\n", xof_link_hash_defined, "a.s.o", 0, false},
      {"strong twice", ".data\n.globl foo\nfoo: .long 1\n", ".data\n.globl foo\nfoo: .long 2\n",
       xof_link_hash_defined, "a.s.o", 0, true},
      {"reference then definition", ".text\ncall foo\n", ".data\n.globl foo\nfoo: .long 2\n",
       xof_link_hash_defined, "b.s.o", 0, false},
      {"definition beats common", ".comm foo,8,8\n", ".data\n.globl foo\nfoo: .quad 2\n",
       xof_link_hash_defined, "b.s.o", 0, false},
  };
  int n = 0;
  for (const merge_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every row uses foo, so each needs an empty table. htab must be renewed along with info.hash
    // because lookup() reads it, and TearDown() frees whichever table is current.
    _xof_elf_link_hash_table_free(info.hash);
    info.hash = _xof_elf_link_hash_table_create(out);
    htab = elf_hash_table(&info);
    messages.clear();
    // Gives each row its own files: 0a.s and 0b.s, then 1a.s and 1b.s.
    std::string tag = std::to_string(n++);
    ASSERT_TRUE(add(tag + "a.s", c.first));
    ASSERT_TRUE(add(tag + "b.s", c.second));
    elf_link_hash_entry *h = lookup("foo");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(elf_link_kind(h), c.kind);
    // Reads u.def, which holds only for a defined symbol; the kind check above does not stop the
    // test, so each row must end in a definition.
    EXPECT_NE(std::string(elf_root(h)->u.def.section->owner->filename).find(c.owner),
              std::string::npos);
    EXPECT_EQ(elf_root(h)->u.def.value, c.value);
    EXPECT_EQ(messages.find("multiple definition") != std::string::npos, c.multiple) << messages;
    EXPECT_TRUE(h->def_regular);
    EXPECT_FALSE(h->non_elf);
  }
}

// Size and alignment are merged separately. The first common gives size 8 and alignment 1 (power
// 0), the second size 4 and alignment 8 (power 3); the entry ends with size 8 from one and power 3
// from the other.
TEST_F(ElfAdd, CommonsKeepTheLargestAlignmentAndSize) {
  ASSERT_TRUE(add("a.s", ".comm c,8,1\n"));
  elf_link_hash_entry *h = lookup("c");
  ASSERT_EQ(elf_link_kind(h), xof_link_hash_common);
  EXPECT_EQ(elf_root(h)->u.c.p->alignment_power, 0u);
  ASSERT_TRUE(add("b.s", ".comm c,4,8\n"));
  EXPECT_EQ(elf_root(h)->u.c.p->alignment_power, 3u);
  EXPECT_EQ(elf_root(h)->u.c.size, 8u);
  EXPECT_EQ(h->size, 8u);
  // A definition at an address aligned only to 4 after an 8-aligned common.
  ASSERT_TRUE(add("d.s", ".data\n.long 0\n.globl c\nc: .quad 1\n"));
  // From here the entry is a definition, so u.c must no longer be read. c lies at offset 4, short
  // of the common's 8-byte alignment, which gives a message but does not fail the addition.
  EXPECT_EQ(elf_link_kind(h), xof_link_hash_defined);
  EXPECT_NE(messages.find("is smaller than"), std::string::npos) << messages;
}

TEST_F(ElfAdd, TlsDefinitionAgainstPlainReference) {
  ASSERT_TRUE(
      add("a.s", ".section .tdata,\"awT\",@progbits\n.globl t\n.type t,@object\nt: .long 1\n"));
  // The .type directive gives the undefined t an explicit object type, which contradicts the
  // thread-local definition from a.s.
  EXPECT_FALSE(add("b.s", ".text\n.type t,@object\nmovl t(%rip), %eax\n"));
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_NE(messages.find("%s: TLS definition in %B section %A mismatches non-TLS reference in %B"),
            std::string::npos)
      << messages;
}

TEST_F(ElfAdd, VisibilityTightensAndReferencesAreCounted) {
  ASSERT_TRUE(add("a.s", ".data\n.globl v\n.protected v\nv: .long 1\n"));
  ASSERT_TRUE(add("b.s", ".text\n.hidden v\ncall v\n.weak w\ncall w\n"));
  elf_link_hash_entry *v = lookup("v");
  // Hidden is stricter than protected, so it wins although it comes from the object that only
  // refers to v.
  EXPECT_EQ(ELF_ST_VISIBILITY(v->other), STV_HIDDEN);
  EXPECT_TRUE(v->ref_regular && v->ref_regular_nonweak && v->def_regular);
  elf_link_hash_entry *w = lookup("w");
  EXPECT_EQ(elf_link_kind(w), xof_link_hash_undefweak);
  EXPECT_TRUE(w->ref_regular);
  // The only reference to w is weak, so it counts as a reference but not as a strong one.
  EXPECT_FALSE(w->ref_regular_nonweak);
  ASSERT_NE(htab->loaded, nullptr);
  ASSERT_NE(htab->loaded->next, nullptr);
}

TEST_F(ElfAdd, BadRelocationSymbolIndexIsRefused) {
  std::string obj = assemble("r.s", ".text\ncall ext\n");
  elffiles::ElfFiles::section_place rela = place_of(obj, ".rela.text");
  // The ELF header occupies offset 0, so a section really found lies beyond it.
  ASSERT_GT(rela.offset, 0);
  // r_info of the first relocation: symbol index 0x77.
  uint64_t info_word = read64(obj, rela.offset + 8);
  // In a 64-bit r_info the upper half is the symbol index and the lower half the type. The mask
  // keeps the type, so only the index is wrong: 0x77 is 119, far beyond this object's few symbols.
  patch(obj, rela.offset + 8, (info_word & 0xffffffffu) | (uint64_t(0x77) << 32), 8);
  names.push_back(obj);
  xof *abfd = open(names.back());
  ASSERT_NE(abfd, nullptr);
  abfd->xvec = &vec;
  EXPECT_FALSE(xof_elf_link_add_symbols(abfd, &info));
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_NE(messages.find("bad reloc symbol index"), std::string::npos) << messages;
}

TEST_F(ElfAdd, ShortVersionTableIsRefused) {
  std::string obj = assemble("v.s", ".text\n.globl f\n.type f,@function\nf: ret\n"
                                    ".globl g\n.type g,@function\ng: ret\n");
  std::string script = path("v.map"), lib = path("libv.so");
  std::ofstream(script) << "V1 { global: f; g; local: *; };\n";
  ASSERT_EQ(
      std::system(("ld.lld -shared --version-script=" + script + " " + obj + " -o " + lib).c_str()),
      0);
  names.push_back(lib);
  xof *so = open(names.back());
  ASSERT_NE(so, nullptr);
  elf_obj_tdata *tdata = elf_tdata(so);
  ASSERT_NE(tdata->dynversym_section, 0u);
  // A 64-bit ELF symbol takes 24 bytes, and its version entry 2. With three dynamic symbols, for
  // example, the tables hold 72 and 6 bytes.
  xof_size_type symcount = tdata->dynsymtab_hdr.sh_size / 24;
  xof_byte *block = _xof_elf_link_read_versym(so, symcount);
  // The intact table is read first, so the later failure can come only from the changed size. The
  // caller owns the returned block.
  EXPECT_NE(block, nullptr);
  free(block);
  // Drops exactly one entry from the recorded size; the file itself is unchanged.
  tdata->dynversym_hdr.sh_size -= 2;
  EXPECT_EQ(_xof_elf_link_read_versym(so, symcount), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_NE(messages.find(".gnu.version holds %lu entries for %lu dynamic symbols"),
            std::string::npos)
      << messages;
}

TEST_F(ElfAdd, PlainNameAtAVersionedDefinitionBecomesItsAlias) {
  ASSERT_TRUE(add("a.s", ".text\n.globl foo\nfoo: ret\n.symver foo, foo@V1\n"));
  elf_link_hash_entry *plain = lookup("foo"), *versioned = lookup("foo@V1");
  ASSERT_TRUE(plain && versioned);
  EXPECT_EQ(elf_link_kind(versioned), xof_link_hash_defined);
  // Visible only because lookup() does not follow indirect entries; otherwise both names would
  // give the versioned one.
  EXPECT_EQ(elf_link_kind(plain), xof_link_hash_indirect);
  EXPECT_EQ(elf_link_next(plain), versioned);
  EXPECT_TRUE(plain->forced_local);
}

TEST_F(ElfAdd, SymbolsOfADiscardedComdatCopyBecomeReferences) {
  ASSERT_TRUE(xof_section_already_linked_table_init());
  // Without optimisation the call is not inlined, so both objects carry a comdat copy of f.
  const char *cmd = "clang++ -c -O0 -Wa,-mrelax-relocations=no %s -o %o";
  xof *objs[2];
  for (int i = 0; i < 2; i++) {
    std::string leaf = std::string(1, char('a' + i)) + ".cc";
    names.push_back(make(leaf,
                         "inline int f(int x) { return x + 1; }\nint g" + std::to_string(i) +
                             "() { return f(1); }\n",
                         cmd));
    objs[i] = open(names.back());
    ASSERT_NE(objs[i], nullptr);
    objs[i]->xvec = &vec;
    // Both objects' sections are offered before any symbols are added: the second copy of f must
    // already be discarded when its symbol is read, or it would count as another weak definition.
    for (asection *s = objs[i]->sections; s != nullptr; s = s->next)
      _xof_elf_section_already_linked(objs[i], s, &info);
  }
  for (xof *abfd : objs)
    EXPECT_TRUE(xof_elf_link_add_symbols(abfd, &info)) << messages;
  xof_section_already_linked_table_free();
  elf_link_hash_entry *h = lookup("_Z1fi");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(elf_link_kind(h), xof_link_hash_defweak);
  EXPECT_EQ(elf_root(h)->u.def.section->owner, objs[0]);
  EXPECT_TRUE(h->ref_regular);
}

} // namespace
