// The x86-64 relocation scan: what it counts for GOT, PLT and dynamic
// relocations, the GOT kinds it records, the relocations it refuses in
// shared objects, and the sweep that undoes the counts of a discarded section.
#include <string>

#include <gtest/gtest.h>

#include "x86_64_link.h"

namespace {

using x86link::messages;

// Tests pass assembly text to add(), then read what the scan left behind: counts in the global
// symbols' hash entries, local counts in elf_tdata, and shared sections in htab. A null from add()
// means the input was refused, with the reason in messages. Tests that never call mode() rely on
// the link starting out as an executable.
class X86_64Scan : public x86link::X86_64Link {
protected:
  void SetUp() override {
    X86_64Link::SetUp();
    // The generic dynamic sections suffice here.
    bed.elf_backend_create_dynamic_sections = nullptr;
  }
  // Sets exactly one of the two flags. Call it before add(), because the scan runs inside add()
  // and decides by these flags. The relocatable test sets info by hand, since it wants executable
  // off without shared on.
  void mode(bool shared) {
    info.shared = shared;
    info.executable = !shared;
  }
  asection *sec(xof *abfd, const char *name) { return xof_get_section_by_name(abfd, name); }
  elf_dyn_relocs *local_dynrel(xof *abfd, const char *name) {
    return static_cast<elf_dyn_relocs *>(elf_local_dynrel(elf_section_data(sec(abfd, name))));
  }
  // The index is a symbol table index of a local symbol. The arrays behind it exist only once some
  // local symbol has used the GOT, so check local_got.refcounts for null first, as the callers do.
  unsigned char local_kind(xof *abfd, unsigned long index) {
    return static_cast<unsigned char>(
        static_cast<elf64_x86_64_obj_tdata *>(elf_tdata(abfd))->local_got_tls_type[index]);
  }
};

struct refusal_case {
  // Name shown by SCOPED_TRACE when a case fails.
  const char *what;
  std::string text;
  bool shared;
  const char *message; // null: accepted
};

// All cases feed one link, with no new set-up between them, so later inputs meet the entry for foo
// that earlier ones made, and mode() switches the output kind as it goes. The pairs differ in one
// thing at a time: the same movl of foo's address is refused for a shared object and accepted for
// an executable, where the address is fixed at link time.
TEST_F(X86_64Scan, RelocationsASharedObjectCannotHold) {
  const char *fpic = "can not be used when making a shared object; recompile with -fPIC";
  const refusal_case cases[] = {
      {"R_X86_64_32 in .text", ".text\nmovl $foo, %eax\n", true,
       "relocation R_X86_64_32 against `foo' can not be used when making a shared object; "
       "recompile with -fPIC"},
      {"R_X86_64_32S in .text", ".text\nmovq $foo, %rax\n", true,
       "relocation R_X86_64_32S against `foo'"},
      {"R_X86_64_8 in .text", ".text\n.byte foo\n", true, "relocation R_X86_64_8 against `foo'"},
      {"R_X86_64_32 in .data", ".data\n.long foo\n", true, nullptr},
      // No dynamic relocation can hold it, wherever it is.
      {"R_X86_64_32S in .data", ".data\nmovq $foo, %rax\n", true,
       "relocation R_X86_64_32S against `foo'"},
      {"R_X86_64_32 in an executable", ".text\nmovl $foo, %eax\n", false, nullptr},
      {"R_X86_64_TPOFF32 in a shared object",
       ".section .tbss,\"awT\",@nobits\nx: .zero 4\n.text\nmovl %fs:x@tpoff, %eax\n", true,
       "relocation R_X86_64_TPOFF32 against `x'"},
      {"R_X86_64_TPOFF32 in an executable",
       ".section .tbss,\"awT\",@nobits\nx: .zero 4\n.text\nmovl %fs:x@tpoff, %eax\n", false,
       nullptr},
  };
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.what);
    // messages gathers text across inputs. Without the clear, the accepted .data case would still
    // see the three refusals before it and fail its comparison with the empty string.
    messages.clear();
    mode(c.shared);
    xof *abfd = add(c.text);
    if (c.message == nullptr) {
      EXPECT_NE(abfd, nullptr) << messages;
      EXPECT_EQ(messages, "");
    } else {
      EXPECT_EQ(abfd, nullptr);
      EXPECT_EQ(xof_get_error(), xof_error_bad_value);
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
      // Most table rows give only the start of the message, so the advice about -fPIC is looked
      // for separately. The TPOFF32 row is left out of this and matched only as far as its symbol
      // name.
      if (c.message[0] == 'r' && std::string(c.message).find("TPOFF32") == std::string::npos)
        EXPECT_NE(messages.find(fpic), std::string::npos);
    }
  }
}

// Two references to foo from .data share one record, so its count is 2 and the list has no second
// element. Both store an absolute address, which leaves pc_count at 0.
TEST_F(X86_64Scan, DynamicRelocationsAreCountedPerSymbolAndSection) {
  mode(true);
  ASSERT_NE(add(".data\n.long foo\n.quad foo\n.quad loc\nloc: .quad 0\n"), nullptr) << messages;
  elf64_x86_64_link_hash_entry *foo = entry("foo");
  ASSERT_NE(foo->dyn_relocs, nullptr);
  EXPECT_EQ(foo->dyn_relocs->count, 2u);
  EXPECT_EQ(foo->dyn_relocs->pc_count, 0u);
  EXPECT_EQ(foo->dyn_relocs->next, nullptr);
  // The record names the input section holding the references, and that section's own data points
  // to the output relocation section, named by putting .rela before the input name.
  asection *srel = elf_section_data(foo->dyn_relocs->sec)->sreloc;
  ASSERT_NE(srel, nullptr);
  EXPECT_STREQ(srel->name, ".rela.data");

  // A local symbol's relocations are counted in the section that defines it.
  xof *abfd = htab->dynobj;
  // The only input also serves as dynobj, so its sections are the ones to look in. Of the three
  // relocated words, just the one against loc lands in this list; the two against foo went to
  // foo's hash entry.
  ASSERT_NE(local_dynrel(abfd, ".data"), nullptr);
  EXPECT_EQ(local_dynrel(abfd, ".data")->count, 1u);
}

struct pcrel_case {
  const char *what;
  bool symbolic;
  bool counted;
};

// Another module may override a default-visibility global of a shared object, so even a
// PC-relative distance to it isn't known until run time and needs a record. With -Bsymbolic the
// reference binds to the definition in the same object, the distance is fixed at link time, and no
// record is made.
TEST_F(X86_64Scan, PcRelativeToADefinedGlobalInASharedObject) {
  for (const pcrel_case &c :
       {pcrel_case{"preemptible", false, true}, {"-Bsymbolic", true, false}}) {
    SCOPED_TRACE(c.what);
    // The second case expects no record on foo at all, so it needs a new hash table; the record
    // from the first case would otherwise still hang there.
    TearDown();
    SetUp();
    mode(true);
    info.symbolic = c.symbolic;
    ASSERT_NE(add(".data\n.globl foo\nfoo: .long 0\n.text\nmovl foo(%rip), %eax\n"), nullptr)
        << messages;
    elf64_x86_64_link_hash_entry *foo = entry("foo");
    if (!c.counted) {
      EXPECT_EQ(foo->dyn_relocs, nullptr);
      continue;
    }
    ASSERT_NE(foo->dyn_relocs, nullptr);
    EXPECT_EQ(foo->dyn_relocs->count, 1u);
    // pc_count is the part of count that is PC-relative, not an extra amount: here it is 1 out of
    // 1. Sizing can later subtract it for symbols that turn out to bind locally.
    EXPECT_EQ(foo->dyn_relocs->pc_count, 1u);
  }
}

// Three kinds of use are told apart: a call through the PLT, a PC-relative load and a stored
// address. The call to loc@PLT is there to show that a local target is accepted without any PLT
// set-up of its own.
TEST_F(X86_64Scan, ExecutablesCountPltAndPointerUses) {
  ASSERT_NE(add(".text\ncall fn@PLT\ncall loc@PLT\nloc: ret\nmovl dat(%rip), %eax\n"
                ".data\n.quad ptr\n"),
            nullptr)
      << messages;
  elf64_x86_64_link_hash_entry *fn = entry("fn"), *dat = entry("dat"), *ptr = entry("ptr");
  EXPECT_TRUE(fn->needs_plt);
  EXPECT_EQ(fn->plt.refcount, 1);
  EXPECT_FALSE(fn->non_got_ref);

  // Data referenced directly may need a copy, or a PLT entry as its address.
  EXPECT_TRUE(dat->non_got_ref);
  // While scanning, an undefined dat could still prove to be a function, so a possible PLT use is
  // counted as well. needs_plt stays false because nothing has asked for an entry outright.
  EXPECT_EQ(dat->plt.refcount, 1);
  EXPECT_FALSE(dat->pointer_equality_needed);
  EXPECT_FALSE(dat->needs_plt);
  ASSERT_NE(dat->dyn_relocs, nullptr);
  EXPECT_EQ(dat->dyn_relocs->pc_count, 1u);
  // A stored address can be compared with one taken in another module, so if ptr is a function
  // both must see the same value. The PC-relative load of dat above makes no such demand.
  EXPECT_TRUE(ptr->pointer_equality_needed);
  ASSERT_NE(ptr->dyn_relocs, nullptr);
  EXPECT_EQ(ptr->dyn_relocs->count, 1u);
}

// Global GOT uses are counted in the hash entry, one per relocation, so the two loads of bar give
// 2 although they will share one slot. The use of loc has no hash entry and goes to the per-file
// array instead.
TEST_F(X86_64Scan, GotUsesMakeTheGot) {
  ASSERT_NE(add(".text\nmovq foo@GOTPCREL(%rip), %rax\nmovq bar@GOTPCREL(%rip), %rax\n"
                "movq bar@GOTPCREL(%rip), %rax\nmovq loc@GOTPCREL(%rip), %rax\nloc: ret\n"),
            nullptr)
      << messages;
  EXPECT_EQ(entry("foo")->got.refcount, 1);
  EXPECT_EQ(entry("bar")->got.refcount, 2);
  EXPECT_EQ(entry("bar")->tls_type, GOT_KIND_NORMAL);
  ASSERT_NE(htab->sgot, nullptr);
  // Just the header of three 8-byte words; no PLT slot has been added yet.
  EXPECT_EQ(htab->sgotplt->size, 24u);
  xof *abfd = htab->dynobj;
  ASSERT_NE(elf_tdata(abfd)->local_got.refcounts, nullptr);
  unsigned long loc = 0;
  // The local symbols of an ELF symbol table come first and sh_info is the index of the first
  // global, so this covers them all. Index 0 is the reserved null symbol, which lets 0 mean not
  // found.
  for (unsigned long i = 1; i < symtab(abfd)->sh_info; i++)
    if (elf_tdata(abfd)->local_got.refcounts[i] != 0)
      loc = i;
  ASSERT_NE(loc, 0u);
  EXPECT_EQ(elf_tdata(abfd)->local_got.refcounts[loc], 1);
  EXPECT_EQ(local_kind(abfd, loc), GOT_KIND_NORMAL);
}

struct kind_case {
  const char *what;
  std::string code;
  unsigned char kind; // 0: refused
};

// Several access models for one symbol have to agree on one GOT kind. General dynamic and
// descriptor uses are kept side by side, initial exec wins over both in whichever order they come,
// and mixing an ordinary GOT use with a thread-local one is an error.
TEST_F(X86_64Scan, GotKindsMerge) {
  // The prefix bytes pad the pair to the fixed 16-byte form of the x86-64 TLS ABI: 1 + 7 bytes for
  // the leaq and 3 + 5 for the call. A linker can rewrite the sequence in place only if it has
  // this shape.
  const std::string gd = ".byte 0x66\nleaq x@tlsgd(%rip), %rdi\n.byte 0x66,0x66,0x48\n"
                         "call __tls_get_addr@PLT\n";
  const std::string desc = "leaq x@tlsdesc(%rip), %rax\ncall *x@tlscall(%rax)\n";
  const std::string ie = "movq x@gottpoff(%rip), %rax\n";
  const kind_case cases[] = {
      {"general dynamic", gd, GOT_KIND_TLS_GD},
      {"general dynamic, then a descriptor", gd + desc, GOT_KIND_TLS_GD_AND_GDESC},
      {"general dynamic, then initial exec", gd + ie, GOT_KIND_TLS_IE},
      {"initial exec, then general dynamic", ie + gd, GOT_KIND_TLS_IE},
      {"descriptor, then initial exec", desc + ie, GOT_KIND_TLS_IE},
      {"ordinary and thread local", gd + "movq x@GOTPCREL(%rip), %rax\n", 0},
  };
  for (const kind_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The kind is remembered in x's hash entry, so each case needs an empty table; a leftover
    // initial exec kind would win over whatever the next case asks for.
    TearDown();
    SetUp();
    // A shared object keeps the access models as written. In an executable they may be turned into
    // cheaper ones during the scan, and there would be less left to merge.
    mode(true);
    xof *abfd = add(".section .tbss,\"awT\",@nobits\n.globl x\nx: .zero 4\n.text\n" + c.code);
    if (c.kind == 0) {
      EXPECT_EQ(abfd, nullptr);
      EXPECT_NE(messages.find("'x' accessed both as normal and thread local symbol"),
                std::string::npos)
          << messages;
      continue;
    }
    ASSERT_NE(abfd, nullptr) << messages;
    EXPECT_EQ(entry("x")->tls_type, c.kind);
    // Only the sign is checked, because the cases use the GOT a different number of times.
    EXPECT_GT(entry("x")->got.refcount, 0);
  }
}

TEST_F(X86_64Scan, TlsInExecutablesAndSharedObjects) {
  const std::string text = ".section .tbss,\"awT\",@nobits\nl: .zero 4\n.text\n"
                           ".byte 0x66\nleaq l@tlsgd(%rip), %rdi\n.byte 0x66,0x66,0x48\n"
                           "call __tls_get_addr@PLT\n"
                           "leaq l@tlsld(%rip), %rdi\ncall __tls_get_addr@PLT\n";
  // In an executable both become local exec: no GOT entry, no GOT pair.
  xof *abfd = add(text);
  ASSERT_NE(abfd, nullptr) << messages;
  // The array is made on the first GOT use by a local symbol, so null proves that there was none.
  EXPECT_EQ(elf_tdata(abfd)->local_got.refcounts, nullptr);
  EXPECT_EQ(htab->tls_ld_got.refcount, 0);
  EXPECT_EQ(info.flags & DF_STATIC_TLS, 0u);

  TearDown();
  SetUp();
  mode(true);
  abfd = add(text + "movq l@gottpoff(%rip), %rax\n");
  ASSERT_NE(abfd, nullptr) << messages;
  // Local dynamic accesses are counted once for the whole link in tls_ld_got, not per symbol,
  // because one module ID pair serves them all.
  EXPECT_EQ(htab->tls_ld_got.refcount, 1);
  EXPECT_NE(htab->sgot, nullptr);
  // Initial exec in a shared object ties it to the program's static TLS block.
  EXPECT_NE(info.flags & DF_STATIC_TLS, 0u);
  unsigned long l = 0;
  for (unsigned long i = 1; i < symtab(abfd)->sh_info; i++)
    if (elf_tdata(abfd)->local_got.refcounts[i] != 0)
      l = i;
  ASSERT_NE(l, 0u);
  // The general dynamic and the initial exec use both count on l, 1 + 1, while the local dynamic
  // one does not. The merged kind is initial exec, as in GotKindsMerge.
  EXPECT_EQ(elf_tdata(abfd)->local_got.refcounts[l], 2);
  EXPECT_EQ(local_kind(abfd, l), GOT_KIND_TLS_IE);
}

TEST_F(X86_64Scan, BadSymbolIndex) {
  // The relocation reader refuses such files; the scan checks on its own.
  xof *abfd = add(".text\ncall foo@PLT\n");
  ASSERT_NE(abfd, nullptr);
  asection *text = sec(abfd, ".text");
  // An Elf64_Sym takes 24 bytes, so this is the number of symbols, and nsyms - 1 is the last valid
  // index. Globals follow locals, which makes that last symbol foo, a fit target for the PLT32
  // relocation.
  auto nsyms = static_cast<unsigned long>(symtab(abfd)->sh_size / 24);
  Elf_Internal_Rela rel = {};
  for (unsigned long index : {nsyms - 1, nsyms}) {
    SCOPED_TRACE(index);
    messages.clear();
    rel.r_info = ELF64_R_INFO(index, R_X86_64_PLT32);
    // No relocation count is passed, so it has to come from the section. One struct is enough
    // because .text was assembled with exactly one relocation.
    xof_boolean ok = elf64_x86_64_check_relocs(abfd, &info, text, &rel);
    EXPECT_EQ(ok, index < nsyms);
    EXPECT_EQ(messages.find("bad symbol index: " + std::to_string(index)) != std::string::npos,
              index == nsyms)
        << messages;
  }
}

TEST_F(X86_64Scan, IfuncSymbols) {
  xof *abfd = add(".text\n.globl f\n.type f, @gnu_indirect_function\nf: ret\n"
                  ".type lf, @gnu_indirect_function\nlf: ret\n"
                  "call f@PLT\nmovq f@GOTPCREL(%rip), %rax\ncall lf@PLT\n");
  ASSERT_NE(abfd, nullptr) << messages;
  elf64_x86_64_link_hash_entry *f = entry("f");
  EXPECT_TRUE(f->needs_plt && f->ref_regular);
  // The GOT load also counts as a PLT use, since the address of an IFUNC is that of its PLT entry:
  // 1 for the call and 1 for the load.
  EXPECT_EQ(f->plt.refcount, 2);
  EXPECT_EQ(f->got.refcount, 1);
  // A static executable keeps IFUNC entries in sections of their own.
  EXPECT_NE(htab->iplt, nullptr);
  EXPECT_NE(htab->irelplt, nullptr);
  EXPECT_NE(htab->igotplt, nullptr);

  // The local IFUNC has an entry of its own.
  Elf_Internal_Rela *rels = relocs(abfd, sec(abfd, ".text"));
  // A local symbol can't be found by name, so the lookup goes by file and relocation. rels + 2 is
  // the third relocation of .text, the call to lf; inserting code before it in the assembly would
  // shift this.
  elf_link_hash_entry *lf = elf64_x86_64_get_local_sym_hash(htab, abfd, rels + 2, false);
  ASSERT_NE(lf, nullptr);
  EXPECT_EQ(lf->type, STT_GNU_IFUNC);
  EXPECT_TRUE(lf->def_regular && lf->forced_local && lf->needs_plt && lf->ref_regular);

  messages.clear();
  // This second input joins the same link, where f is already known to be an IFUNC from the first
  // one. On its own it would see f as a plain undefined symbol.
  EXPECT_EQ(add(".text\nmovabsq $f@GOTOFF, %rax\n"), nullptr);
  EXPECT_NE(messages.find("relocation R_X86_64_GOTOFF64 against STT_GNU_IFUNC symbol `f' isn't "
                          "handled by elf64_x86_64_check_relocs"),
            std::string::npos)
      << messages;
}

TEST_F(X86_64Scan, SweepUndoesTheCountsOfASection) {
  xof *abfd = add(".text\ncall fn@PLT\nmovq g@GOTPCREL(%rip), %rax\nmovq loc@GOTPCREL(%rip), %rax\n"
                  "loc: ret\n.data\n.quad ptr\n.quad loc\n");
  ASSERT_NE(abfd, nullptr) << messages;
  asection *text = sec(abfd, ".text"), *data = sec(abfd, ".data");
  // Sweeping .text takes back one count per relocation: 1 to 0 for fn, g and the local loc. The
  // GOT kind recorded for g is not undone.
  ASSERT_TRUE(elf64_x86_64_gc_sweep_hook(abfd, &info, text, relocs(abfd, text)));
  EXPECT_EQ(entry("fn")->plt.refcount, 0);
  EXPECT_EQ(entry("g")->got.refcount, 0);
  EXPECT_EQ(entry("g")->tls_type, GOT_KIND_NORMAL);
  for (unsigned long i = 0; i < symtab(abfd)->sh_info; i++)
    EXPECT_EQ(elf_tdata(abfd)->local_got.refcounts[i], 0);
  // Counts never go below zero.
  ASSERT_TRUE(elf64_x86_64_gc_sweep_hook(abfd, &info, text, relocs(abfd, text)));
  EXPECT_EQ(entry("fn")->plt.refcount, 0);

  ASSERT_NE(entry("ptr")->dyn_relocs, nullptr);
  ASSERT_TRUE(elf64_x86_64_gc_sweep_hook(abfd, &info, data, relocs(abfd, data)));
  // Storing ptr's address had counted a possible PLT use too, and the sweep of .data takes that
  // back as well.
  EXPECT_EQ(entry("ptr")->plt.refcount, 0);
  // The records of dynamic relocations go when the sweep ends.
  ASSERT_TRUE(elf64_x86_64_gc_sweep_end(&info));
  EXPECT_EQ(entry("ptr")->dyn_relocs, nullptr);
}

// Checks the unlinking at the head, at the tail and for neighbours in one list. Records are added
// at the front, so the newest section comes first: q's list loses its first two and its last
// element and keeps .data.b in the middle.
TEST_F(X86_64Scan, SweepTakesOnlyTheRecordsOfDroppedSections) {
  // Each section gives both globals a record; c's call to p makes none.
  xof *abfd = add(".section .data.a,\"aw\"\n.quad p\n.quad q\n.quad p\n"
                  ".section .data.b,\"aw\"\n.quad q\n.quad p\n"
                  ".section .data.c,\"aw\"\n.quad p\n.quad q\n"
                  ".section .text.c,\"ax\"\ncall p@PLT\n.quad q\n");
  ASSERT_NE(abfd, nullptr) << messages;
  auto sections_of = [](const elf_dyn_relocs *p) {
    std::string names;
    for (; p != nullptr; p = p->next)
      names += std::string(p->sec->name) + " ";
    return names;
  };
  ASSERT_EQ(sections_of(entry("p")->dyn_relocs), ".data.c .data.b .data.a ");
  ASSERT_EQ(sections_of(entry("q")->dyn_relocs), ".text.c .data.c .data.b .data.a ");
  for (const char *name : {".data.a", ".data.c", ".text.c"})
    ASSERT_TRUE(elf64_x86_64_gc_sweep_hook(abfd, &info, sec(abfd, name),
                                           relocs(abfd, sec(abfd, name))));
  ASSERT_TRUE(elf64_x86_64_gc_sweep_end(&info));
  EXPECT_EQ(sections_of(entry("p")->dyn_relocs), ".data.b ");
  EXPECT_EQ(sections_of(entry("q")->dyn_relocs), ".data.b ");
  // The survivor keeps its own count, one word in .data.b; the two words of .data.a went with
  // their record.
  EXPECT_EQ(entry("p")->dyn_relocs->count, 1u);
  // A sweep with nothing to take is harmless.
  EXPECT_TRUE(elf64_x86_64_gc_sweep_end(&info));
  EXPECT_EQ(sections_of(entry("p")->dyn_relocs), ".data.b ");
}

// These relocations describe class inheritance and used table slots rather than a reference to
// code or data, so they must not keep a section alive. A null result means there is no section to
// mark.
TEST_F(X86_64Scan, MarkHookIgnoresVirtualTableRelocations) {
  elf64_x86_64_link_hash_entry *h = static_cast<elf64_x86_64_link_hash_entry *>(
      elf_link_hash_lookup(htab, "vt", true, false, false));
  for (unsigned int type : {R_X86_64_GNU_VTINHERIT, R_X86_64_GNU_VTENTRY}) {
    Elf_Internal_Rela rel = {};
    rel.r_info = ELF64_R_INFO(5, type);
    EXPECT_EQ(elf64_x86_64_gc_mark_hook(nullptr, &info, &rel, h, nullptr), nullptr);
  }
}

// A relocatable link passes its relocations on to a later link, which does the counting. The
// symbols are still entered, but their counts stay at 0 and no GOT is made.
TEST_F(X86_64Scan, RelocatableLinksAreNotScanned) {
  info.relocatable = 1;
  info.executable = 0;
  ASSERT_NE(add(".text\nmovq foo@GOTPCREL(%rip), %rax\ncall bar@PLT\n"), nullptr);
  EXPECT_EQ(entry("foo")->got.refcount, 0);
  EXPECT_EQ(entry("bar")->plt.refcount, 0);
  EXPECT_EQ(htab->sgot, nullptr);
}

} // namespace

namespace {

TEST_F(X86_64Scan, SweepChecksTlsTransitionsToo) {
  // Scanned for a shared object, where no transition is checked; swept as
  // for an executable, where the sequence cannot be rewritten.
  mode(true);
  // The leading 0x66 byte of the usual general dynamic sequence is left out on purpose, so the
  // 16-byte pattern doesn't match.
  xof *abfd = add(".section .tbss,\"awT\",@nobits\nl: .zero 4\n.text\n"
                  "leaq l@tlsgd(%rip), %rdi\n.byte 0x66,0x66,0x48\ncall __tls_get_addr@PLT\n");
  ASSERT_NE(abfd, nullptr) << messages;
  // The switch must come after add(), or the scan itself would refuse the input. As l is local,
  // the executable form would be local exec, hence TPOFF32 in the message.
  mode(false);
  asection *text = sec(abfd, ".text");
  EXPECT_FALSE(elf64_x86_64_gc_sweep_hook(abfd, &info, text, relocs(abfd, text)));
  EXPECT_NE(messages.find("TLS transition from R_X86_64_TLSGD to R_X86_64_TPOFF32"),
            std::string::npos)
      << messages;
}

} // namespace
