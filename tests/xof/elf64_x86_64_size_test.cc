// x86-64 sizing: PLT entries, copy relocations, GOT entries of every kind,
// the lazy TLS descriptor trampoline, the interpreter and the dynamic tags.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "x86_64_link.h"

namespace {

using x86link::messages;

// All bits set: the offset of a symbol that got no PLT or GOT entry. size_of() also returns it for
// a section that doesn't exist, to keep that apart from a size of 0.
constexpr xof_vma none = ~static_cast<xof_vma>(0);

// Tests go through the linker's steps in order: add() and library() bring in the inputs, place()
// gives their sections an output section, adjust() settles single symbols, and size() lays out the
// dynamic sections. The results are then read through dyn(), size_of(), dropped() and tags().
class X86_64Size : public x86link::X86_64Link {
protected:
  // A shared library made by ld.lld from TEXT, added to the link.
  xof *library(const std::string &text) {
    std::string obj = assemble("lib" + std::to_string(names.size()) + ".s", text);
    std::string so = obj + ".so";
    std::string cmd = "ld.lld -shared -o " + so + " " + obj;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    names.push_back(so);
    xof *abfd = open(so);
    EXPECT_NE(abfd, nullptr);
    if (abfd == nullptr)
      return nullptr;
    // Set before the symbols are added, so that the library is handled with the test's own target
    // vector instead of the one it was opened with.
    abfd->xvec = &vec;
    EXPECT_TRUE(xof_elf_link_add_symbols(abfd, &info)) << messages;
    return abfd;
  }
  // Puts every section of the inputs into an output section of its kind,
  // read-only unless it is writable in the input.
  void place(std::vector<xof *> inputs) {
    xof **tail = &info.input_xofs;
    for (xof *abfd : inputs) {
      *tail = abfd;
      tail = &abfd->link_next;
      for (asection *s = abfd->sections; s != nullptr; s = s->next) {
        bool ro = (s->flags & SECT_NOT_WRITABLE) != 0 || (s->flags & SECT_HOLDS_CODE) != 0;
        s->output_section = ro ? rodata() : data();
      }
    }
  }
  asection *rodata() {
    // Made on first use and then shared, so all read-only input sections end up in the one .text,
    // and likewise all writable ones in .data.
    if (ro_out == nullptr)
      ro_out = xof_make_section_with_flags(out, ".text", SECT_ALLOCATE | SECT_NOT_WRITABLE);
    return ro_out;
  }
  asection *data() {
    if (rw_out == nullptr)
      rw_out = xof_make_section_with_flags(out, ".data", SECT_ALLOCATE);
    return rw_out;
  }
  bool adjust(const char *name) { return elf64_x86_64_adjust_dynamic_symbol(&info, entry(name)); }
  bool size() { return elf64_x86_64_size_dynamic_sections(out, &info); }
  // The sections made by the linker belong to dynobj, one of the inputs, and not to the output
  // file.
  asection *dyn(const char *name) { return xof_get_section_by_name(htab->dynobj, name); }
  xof_vma size_of(const char *name) {
    asection *s = dyn(name);
    return s != nullptr ? s->size : none;
  }
  // A dropped section still exists and only carries a flag. The name must exist; for one that may
  // be missing, use size_of().
  bool dropped(const char *name) { return (dyn(name)->flags & SECT_DROP_FROM_OUTPUT) != 0; }
  // Reads .dynamic as 8-byte little-endian words, so tags are at even positions and their values
  // at odd ones. Without a .dynamic section the result is empty.
  std::vector<uint64_t> tags() {
    std::vector<uint64_t> v;
    asection *s = dyn(".dynamic");
    for (xof_vma at = 0; s != nullptr && at + 8 <= s->size; at += 8)
      v.push_back(xof_getl64(s->contents + at));
    return v;
  }
  asection *ro_out = nullptr, *rw_out = nullptr;
};

// foo carries a size of 4 and so can be copied. zero has no .size directive, which leaves its size
// at 0 for ZeroSizeDynamicVariableFailsTheLink.
const char *const lib_text = ".text\n.globl fn\n.type fn, @function\nfn: ret\n"
                             ".data\n.globl foo\n.type foo, @object\n.size foo, 4\nfoo: .long 1\n"
                             ".globl zero\n.type zero, @object\nzero: .long 2\n";
const char *const exe_text = ".text\n.globl _start\n_start: call fn@PLT\ncall own@PLT\n"
                             "movl foo(%rip), %eax\n.globl own\n.type own, @function\nown: ret\n";

TEST_F(X86_64Size, ExecutableCallsAndCopiesFromALibrary) {
  xof *exe = add(exe_text);
  ASSERT_NE(exe, nullptr) << messages;
  xof *lib = library(lib_text);
  ASSERT_NE(lib, nullptr);
  // Adding a shared library is what turns this into a dynamic link; StaticExecutableGot, without
  // one, expects false here.
  ASSERT_TRUE(htab->dynamic_sections_created);
  place({exe, lib});
  for (const char *name : {"fn", "own", "foo"})
    ASSERT_TRUE(adjust(name)) << name << messages;
  ASSERT_TRUE(size()) << messages;

  // The first PLT entry follows the reserved one; its slot follows the GOT header.
  EXPECT_EQ(entry("fn")->plt.offset, 16u);
  EXPECT_EQ(size_of(".plt"), 32u);
  // The header of 24 bytes plus one 8-byte slot for fn. The jump table size checked below leaves
  // out the header and is 8.
  EXPECT_EQ(size_of(".got.plt"), 32u);
  EXPECT_EQ(size_of(".rela.plt"), 24u);
  EXPECT_EQ(htab->sgotplt_jump_table_size, 8u);
  // A function of the executable itself is called directly.
  EXPECT_EQ(entry("own")->plt.offset, none);

  // Data read from .text is copied into .dynbss.
  elf64_x86_64_link_hash_entry *foo = entry("foo");
  EXPECT_TRUE(foo->needs_copy);
  // The copy now defines foo: its entry moves from the library to .dynbss, so the executable's
  // PC-relative load has a target at a fixed distance. One 24-byte relocation in .rela.bss has the
  // loader fill in the 4 bytes.
  EXPECT_EQ(elf_root(foo)->u.def.section, dyn(".dynbss"));
  EXPECT_EQ(size_of(".dynbss"), 4u);
  EXPECT_EQ(size_of(".rela.bss"), 24u);
  // Sizing only reserves the space; no relocation has been written yet.
  EXPECT_EQ(dyn(".rela.bss")->reloc_count, 0u);

  asection *interp = dyn(".interp");
  // The 14 characters of the path and the closing null.
  ASSERT_EQ(interp->size, 15u);
  EXPECT_STREQ(reinterpret_cast<const char *>(interp->contents), "/lib/ld64.so.1");
  // After the library's DT_NEEDED.
  std::vector<uint64_t> t = tags();
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0], DT_NEEDED);
  // Skips the DT_NEEDED pair. Addresses and sizes are still 0 at this stage, while the values that
  // don't depend on layout, DT_RELA and the entry size of 24, are already in place.
  EXPECT_EQ(std::vector<uint64_t>(t.begin() + 2, t.end()),
            (std::vector<uint64_t>{DT_DEBUG, 0, DT_PLTGOT, 0, DT_PLTRELSZ, 0, DT_PLTREL, DT_RELA,
                                   DT_JMPREL, 0, DT_RELA, 0, DT_RELASZ, 0, DT_RELAENT, 24}));
  EXPECT_EQ(info.flags & DF_TEXTREL, 0u);
  // Sections left empty are dropped; the rest get zeroed contents.
  EXPECT_TRUE(dropped(".rela.got"));
  EXPECT_FALSE(dropped(".plt"));
  ASSERT_NE(dyn(".plt")->contents, nullptr);
  EXPECT_EQ(dyn(".plt")->contents[31], 0);
}

// With copies forbidden, foo stays in the library and the load in .text must be patched at run
// time. That costs one 24-byte relocation against read-only code, so the text relocation flag is
// set and DT_TEXTREL is added.
TEST_F(X86_64Size, NoCopyRelocationsLeaveTextRelocations) {
  info.nocopyreloc = 1;
  xof *exe = add(exe_text);
  xof *lib = library(lib_text);
  ASSERT_TRUE(exe != nullptr && lib != nullptr);
  place({exe, lib});
  ASSERT_TRUE(adjust("foo"));
  ASSERT_TRUE(size()) << messages;
  EXPECT_FALSE(entry("foo")->needs_copy);
  EXPECT_TRUE(dropped(".rela.bss"));
  EXPECT_EQ(size_of(".rela.text"), 24u);
  EXPECT_NE(info.flags & DF_TEXTREL, 0u);
  std::vector<uint64_t> t = tags();
  // Tags come in pairs, so the last tag is two words from the end.
  EXPECT_EQ(t[t.size() - 2], DT_TEXTREL);
}

// A copy relocation has to reserve as many bytes as the variable has, and a size of 0 gives
// nothing to go by.
TEST_F(X86_64Size, ZeroSizeDynamicVariableFailsTheLink) {
  xof *exe = add(".text\n.globl _start\n_start: movl zero(%rip), %eax\n");
  xof *lib = library(lib_text);
  ASSERT_TRUE(exe != nullptr && lib != nullptr);
  place({exe, lib});
  // The text is compared as a whole below, so anything reported while adding the inputs must be
  // gone.
  messages.clear();
  EXPECT_FALSE(adjust("zero"));
  EXPECT_EQ(messages, "dynamic variable `zero' is zero size\n");
  EXPECT_FALSE(entry("zero")->needs_copy);
}

// The reference sits in writable data, where the loader can store the address directly. foo then
// stays in the library, and one ordinary relocation in .rela.data replaces the copy.
TEST_F(X86_64Size, WritableReferencesNeedNoCopy) {
  xof *exe = add(".data\n.quad foo\n");
  xof *lib = library(lib_text);
  ASSERT_TRUE(exe != nullptr && lib != nullptr);
  place({exe, lib});
  ASSERT_TRUE(adjust("foo"));
  EXPECT_FALSE(entry("foo")->non_got_ref);
  ASSERT_TRUE(size()) << messages;
  EXPECT_FALSE(entry("foo")->needs_copy);
  EXPECT_EQ(size_of(".rela.data"), 24u);
  EXPECT_EQ(info.flags & DF_TEXTREL, 0u);
}

struct tlsdesc_case {
  const char *what;
  bool bind_now;
};

TEST_F(X86_64Size, LazyTlsDescriptors) {
  for (const tlsdesc_case &c : {tlsdesc_case{"lazy", false}, {"-z now", true}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Set after SetUp(), which starts a new link for each case, and before add(), since the scan
    // depends on it.
    info.shared = 1;
    info.executable = 0;
    if (c.bind_now)
      info.flags |= DF_BIND_NOW;
    xof *abfd = add(".section .tbss,\"awT\",@nobits\n.globl x\nx: .zero 4\n.text\n"
                    "leaq x@tlsdesc(%rip), %rax\ncall *x@tlscall(%rax)\n");
    ASSERT_NE(abfd, nullptr) << messages;
    place({abfd});
    ASSERT_TRUE(size()) << messages;
    elf64_x86_64_link_hash_entry *x = entry("x");
    // none - 1 is a second special value: x has a descriptor but no entry in .got, which differs
    // from having no GOT use at all.
    EXPECT_EQ(x->got.offset, none - 1);
    EXPECT_EQ(x86_tlsdesc_got(htab->tlsdesc_slots, x), 24u);
    EXPECT_NE(x->dynindx, -1);
    // The header of 24 bytes and a descriptor of two words, 24 + 16. This is why the descriptor's
    // offset above is 24.
    EXPECT_EQ(size_of(".got.plt"), 40u);
    EXPECT_EQ(size_of(".rela.plt"), 24u);
    std::vector<uint64_t> t = tags();
    bool has_tlsdesc = false;
    // Steps by two to look at tags only; a value might happen to equal one of the tag numbers.
    for (size_t i = 0; i < t.size(); i += 2)
      has_tlsdesc |= t[i] == DT_TLSDESC_PLT || t[i] == DT_TLSDESC_GOT;
    if (c.bind_now) {
      // Without lazy binding, descriptors are resolved at load time and no trampoline is needed. 0
      // can stand for none because the reserved PLT entry occupies that offset whenever a
      // trampoline exists.
      EXPECT_EQ(htab->tlsdesc_plt, 0u);
      EXPECT_EQ(size_of(".got"), 0u);
      EXPECT_TRUE(dropped(".plt"));
      EXPECT_FALSE(has_tlsdesc);
    } else {
      // The reserved entry, then the trampoline, which jumps through one more .got word.
      EXPECT_EQ(htab->tlsdesc_plt, 16u);
      EXPECT_EQ(size_of(".plt"), 32u);
      EXPECT_EQ(htab->tlsdesc_got, 0u);
      EXPECT_EQ(size_of(".got"), 8u);
      EXPECT_TRUE(has_tlsdesc);
    }
  }
}

TEST_F(X86_64Size, SharedLibraryGotEntriesAndTextRelocations) {
  info.shared = 1;
  info.executable = 0;
  xof *abfd = add(".section .tbss,\"awT\",@nobits\nl: .zero 4\n.text\n"
                  ".byte 0x66\nleaq l@tlsgd(%rip), %rdi\n.byte 0x66,0x66,0x48\n"
                  "call __tls_get_addr@PLT\n"
                  "leaq l@tlsld(%rip), %rdi\ncall __tls_get_addr@PLT\n"
                  "movq g@GOTPCREL(%rip), %rax\n.quad g\n");
  ASSERT_NE(abfd, nullptr) << messages;
  place({abfd});
  ASSERT_TRUE(size()) << messages;
  // The local GD pair, the LD pair, then g's entry.
  unsigned long l = 0;
  // After sizing, the array holds offsets rather than counts, and none marks a symbol without an
  // entry. Only l uses the GOT, so the loop finds its index.
  for (unsigned long i = 1; i < symtab(abfd)->sh_info; i++)
    if (elf_tdata(abfd)->local_got.offsets[i] != none)
      l = i;
  ASSERT_NE(l, 0u);
  EXPECT_EQ(elf_tdata(abfd)->local_got.offsets[l], 0u);
  EXPECT_EQ(htab->tls_ld_got.offset, 16u);
  EXPECT_EQ(entry("g")->got.offset, 32u);
  // Two words for l at 0, two for the module at 16 and one for g at 32 make 40 bytes.
  EXPECT_EQ(size_of(".got"), 40u);
  // Three relocations of 24 bytes. The pair for l needs only one, for the module ID, because the
  // offset of a local symbol within its TLS block is known at link time.
  EXPECT_EQ(size_of(".rela.got"), 72u);
  // R_X86_64_64 in .text: a dynamic relocation against read-only code.
  EXPECT_EQ(size_of(".rela.text"), 24u);
  EXPECT_NE(info.flags & DF_TEXTREL, 0u);
  std::vector<uint64_t> t = tags();
  EXPECT_EQ(t[0], DT_PLTGOT);
  EXPECT_EQ(t[t.size() - 2], DT_TEXTREL);
}

TEST_F(X86_64Size, RecordsAgainstLocalSymbolsOfSeveralSections) {
  info.shared = 1;
  info.executable = 0;
  // The records are kept by the section defining the symbol: .text.b gets
  // its first one before .text does, and a second one later.
  xof *abfd = add(".text\nt: ret\n.section .text.b,\"ax\"\nb: ret\n"
                  ".data\n.quad b\n.quad t\n.quad b\n"
                  ".section .rodata,\"a\"\n.quad t\n");
  ASSERT_NE(abfd, nullptr) << messages;
  place({abfd});
  ASSERT_TRUE(size()) << messages;
  // Two words refer to b and one to t. They are recorded under different defining sections,
  // .text.b and .text, but all add to the relocation section of .data, where the words are.
  EXPECT_EQ(size_of(".rela.data"), 3 * 24u);
  EXPECT_EQ(size_of(".rela.rodata"), 24u);
  // No global has a record: only the local one in .rodata makes text relocations.
  EXPECT_NE(info.flags & DF_TEXTREL, 0u);
}

TEST_F(X86_64Size, PcRelativeRecordsOfGlobalsBindingLocallyAreDropped) {
  info.shared = 1;
  info.executable = 0;
  // More hidden globals than the records of one pass are trimmed together.
  std::string text;
  for (int i = 0; i < 10; i++) {
    // Each global gets a section of its own and hidden visibility, so it can't be overridden from
    // outside and PC-relative distances to it are fixed at link time.
    std::string g = "g" + std::to_string(i);
    text += ".section .data." + g + ",\"aw\"\n.globl " + g + "\n.hidden " + g + "\n" + g +
            ": .quad 0\n";
  }
  text += ".section .text.a,\"ax\"\n";
  for (int i = 0; i < 10; i++)
    text += "leaq g" + std::to_string(i) + "(%rip), %rax\n";
  text += ".section .data.x,\"aw\"\n.quad g0\n.quad g3\n.quad g9\n";
  text += ".section .data.y,\"aw\"\n";
  for (int i = 0; i < 10; i++)
    text += ".quad g" + std::to_string(i) + "\n.long g" + std::to_string(i) + " - .\n";
  text += ".section .rodata.z,\"a\"\n.long g1 - .\n.long g8 - .\n";
  xof *abfd = add(text);
  ASSERT_NE(abfd, nullptr) << messages;
  place({abfd});
  ASSERT_TRUE(size()) << messages;
  // Only the absolute words need run-time relocations.
  EXPECT_EQ(size_of(".rela.data.x"), 3 * 24u);
  EXPECT_EQ(size_of(".rela.data.y"), 10 * 24u);
  // Either outcome is fine for a section with PC-relative references only: no relocation section,
  // or an empty one.
  for (const char *pc_only : {".rela.text.a", ".rela.rodata.z"})
    if (asection *s = dyn(pc_only))
      EXPECT_EQ(s->size, 0u) << pc_only;
  for (int i = 0; i < 10; i++)
    for (elf_dyn_relocs *p = entry(("g" + std::to_string(i)).c_str())->dyn_relocs; p != nullptr;
         p = p->next) {
      // Trimming subtracts pc_count from count and unlinks records that reach 0. For g1, the
      // record of .data.y goes from 2 to 1 and stays, while those of .text.a and .rodata.z vanish.
      EXPECT_EQ(p->pc_count, 0u);
      EXPECT_NE(p->count, 0u);
    }
  EXPECT_EQ(info.flags & DF_TEXTREL, 0u);
}

// The address of val is known at link time, so its GOT word needs no relocation, and a static
// program needs no interpreter. .got.plt holds just its 24-byte header.
TEST_F(X86_64Size, StaticExecutableGot) {
  xof *abfd = add(".text\n.globl _start\n_start: movq val@GOTPCREL(%rip), %rax\n"
                  ".data\n.globl val\nval: .long 1\n");
  ASSERT_NE(abfd, nullptr) << messages;
  place({abfd});
  ASSERT_TRUE(size()) << messages;
  EXPECT_FALSE(htab->dynamic_sections_created);
  EXPECT_EQ(entry("val")->got.offset, 0u);
  EXPECT_EQ(size_of(".got"), 8u);
  EXPECT_EQ(size_of(".got.plt"), 24u);
  EXPECT_TRUE(dropped(".rela.got"));
  EXPECT_TRUE(dropped(".iplt"));
  EXPECT_EQ(size_of(".interp"), none);
}

TEST_F(X86_64Size, TlsModuleBase) {
  xof *abfd = add(".section .tbss,\"awT\",@nobits\nx: .zero 4\n.text\n"
                  "leaq _TLS_MODULE_BASE_@tlsdesc(%rip), %rax\n");
  ASSERT_NE(abfd, nullptr) << messages;
  asection *tbss = xof_get_section_by_name(abfd, ".tbss");
  // With no TLS section set yet, the call succeeds and leaves the symbol alone.
  ASSERT_TRUE(elf64_x86_64_always_size_sections(out, &info));
  EXPECT_EQ(htab->tls_module_base, nullptr);

  // In a link without these tests' shortcuts the TLS section has to be known before this step;
  // here it is set by hand. The symbol is then defined in that section, hidden and local to the
  // output.
  htab->tls_sec = tbss;
  ASSERT_TRUE(elf64_x86_64_always_size_sections(out, &info)) << messages;
  elf64_x86_64_link_hash_entry *base = entry("_TLS_MODULE_BASE_");
  EXPECT_EQ(htab->tls_module_base, base);
  EXPECT_EQ(elf_link_kind(base), xof_link_hash_defined);
  EXPECT_EQ(elf_root(base)->u.def.section, tbss);
  EXPECT_TRUE(base->def_regular && base->forced_local);
  EXPECT_EQ(base->other, STV_HIDDEN);
}

} // namespace
