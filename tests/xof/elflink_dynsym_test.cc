// Dynamic symbols and the sizing steps of the ELF linker that need no
// dynamic sections: script assignments, stack permissions, the flag fix-up
// and adjust pass, .dynbss placement, the binding predicates, numbering and
// the hash-table bucket counts.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "elf_files.h"
#include "elf_out_support.h"
#include "xof/elflink.h"

namespace {

// Holds the format strings as the handler gets them, unexpanded: a test compares against the raw
// text with `%s' still in it, and can tell how many messages came but not which symbol they named.
std::vector<std::string> messages;
void record(const char *fmt, ...) { messages.emplace_back(fmt); }

// Kept at file scope because the hook is a plain function that gets no pointer to the fixture.
// SetUp sets it back to 0, so a count covers one test.
int adjust_calls;
xof_boolean adjust_ok(xof_link_info *, elf_link_hash_entry *) {
  ++adjust_calls;
  return true;
}
xof_boolean adjust_refuses(xof_link_info *, elf_link_hash_entry *) { return false; }

class DynSym : public elffiles::ElfFiles {
protected:
  // The order matters: vec holds the address of bed, out is made from vec, and the hash table from
  // out. Since bed is reached through that pointer, a test can still change a hook in it later, as
  // the adjust test does halfway through. The error handler goes in last, after messages is
  // emptied.
  void SetUp() override {
    ElfFiles::SetUp();
    bed = elfout::paged64_bed;
    bed.can_refcount = 1;
    bed.elf_backend_adjust_dynamic_symbol = adjust_ok;
    vec = elf_target<64>(
        {.name = "test-elf64-dynsym", .byteorder = XOF_ENDIAN_LITTLE, .backend_data = &bed});
    out = elfout::new_output(&vec, "", 0);
    ASSERT_NE(out, nullptr);
    info.output_xof = out;
    info.executable = 1;
    info.hash = _xof_elf_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    htab = elf_hash_table(&info);
    messages.clear();
    adjust_calls = 0;
    saved_handler = xof_set_error_handler(record);
  }
  // Undoes SetUp from the end: first the handler, then the hash table, then the output the table
  // was created for.
  void TearDown() override {
    xof_set_error_handler(saved_handler);
    _xof_elf_link_hash_table_free(info.hash);
    elfout::discard_output(out);
    ElfFiles::TearDown();
  }
  // Finds the entry or creates it. The second true asks for a copy of the name, which matters to
  // the tests that pass c_str() of a temporary string.
  elf_link_hash_entry *entry(const char *name) {
    return elf_link_hash_lookup(htab, name, true, true, false);
  }
  // With creation turned off a missing name gives null, so a test can see that a call made no
  // entry.
  elf_link_hash_entry *find(const char *name) {
    return elf_link_hash_lookup(htab, name, false, false, false);
  }
  // Sets neither def_regular nor def_dynamic, so the caller says where the definition comes from.
  // A test that adds neither gets the state of a common symbol that has just been allocated.
  void define(elf_link_hash_entry *h, asection *sec, xof_vma value) {
    elf_link_kind(h) = xof_link_hash_defined;
    elf_root(h)->u.def.section = sec;
    elf_root(h)->u.def.value = value;
    h->non_elf = 0;
  }
  // A shared library's definition of H in a section of LIB.
  void define_in_library(elf_link_hash_entry *h, xof *lib) {
    define(h, lib->sections, 0x10);
    h->def_dynamic = 1;
  }
  xof *library() {
    xof *lib = open(assemble("lib.s", ".data\n.quad 0\n"));
    EXPECT_NE(lib, nullptr);
    // The file is an ordinary relocatable object; this flag is what makes it count as a shared
    // library.
    lib->flags |= OBJ_DYNAMIC_OBJECT;
    return lib;
  }
  // The outcome comes back through eif.failed, which starts out false and is set during the walk
  // when a symbol can't be adjusted. The result of the walk itself is not looked at.
  bool adjust_all() {
    elf_info_failed eif = {&info, nullptr, false};
    elf_link_hash_traverse(htab, _xof_elf_adjust_dynamic_symbol, &eif);
    return !eif.failed;
  }

  // bed and vec are members and not locals of SetUp because the output points to vec, and vec to
  // bed, until TearDown discards it.
  elf_backend_data bed;
  xof_target vec;
  xof *out = nullptr;
  xof_link_info info = {};
  elf_link_hash_table *htab = nullptr;
  xof_error_handler_type saved_handler = nullptr;
};

// ---------------------------------------------------------------------------
// Bucket counts

struct bucket_case {
  unsigned long nsyms;
  // The counts expected from compute_bucket_count with its last argument false (sysv) and true
  // (gnu).
  unsigned long sysv, gnu;
};

TEST_F(DynSym, BucketCountsWithoutOptimizing) {
  // The rows sit on both sides of the steps in a fixed list of sizes. The result is the largest
  // listed size that is not above nsyms: 16 symbols give 3 and 17 give 17, 520 give 263 and 521
  // give 521. Below 3 symbols the sysv table falls to 1 bucket, while the gnu table stops at 2.
  const bucket_case cases[] = {
      {0, 1, 2},
      {1, 1, 2},
      {2, 1, 2},
      {3, 3, 3},
      {16, 3, 3},
      {17, 17, 17},
      {36, 17, 17},
      {37, 37, 37},
      {520, 263, 263},
      {521, 521, 521},
      {32770, 16411, 16411},
      {40000, 32771, 32771},
  };
  // As long as the largest nsyms in the table. The codes are all equal, yet the counts differ from
  // row to row: without optimizing, the number of symbols decides and not their hashes.
  std::vector<std::uint32_t> codes(40000, 7);
  for (const bucket_case &c : cases) {
    EXPECT_EQ(compute_bucket_count(&info, codes.data(), c.nsyms, false), c.sysv) << c.nsyms;
    EXPECT_EQ(compute_bucket_count(&info, codes.data(), c.nsyms, true), c.gnu) << c.nsyms;
  }
}

TEST_F(DynSym, OptimizedBucketCountTakesTheSmallestCheapestSize) {
  info.optimize = 1;
  // Four symbols and the null symbol at index 0.
  htab->dynsymcount = 5;
  // Four distinct small hashes: sizes 4 to 7 each give one symbol per bucket.
  const std::uint32_t codes[] = {0, 1, 2, 3};
  // With 3 buckets the hashes 0 and 3 would share one, since 3 % 3 is 0. So 4 is the first size
  // that keeps the four apart, and a larger table gains nothing.
  EXPECT_EQ(compute_bucket_count(&info, codes, 4, false), 4u);
  EXPECT_EQ(compute_bucket_count(&info, codes, 4, true), 4u);
  // All alike: one bucket is as good as any, and the gnu table needs two.
  const std::uint32_t same[] = {9, 9, 9, 9};
  EXPECT_EQ(compute_bucket_count(&info, same, 4, false), 1u);
  EXPECT_EQ(compute_bucket_count(&info, same, 4, true), 2u);
  // Nothing to hash still gives a usable table.
  EXPECT_EQ(compute_bucket_count(&info, codes, 0, false), 1u);
  EXPECT_EQ(compute_bucket_count(&info, codes, 0, true), 2u);
}

// ---------------------------------------------------------------------------
// A link without dynamic sections

struct stack_case {
  const char *name;
  std::vector<const char *> notes; // per input: a .note.GNU-stack flags string, or null
  // Goes into the back end's data, whereas the next two fields stand for options and go into the
  // link info.
  bool default_execstack;
  bool execstack, noexecstack;
  // Program header bits: 4 read, 2 write, 1 execute. So 7 is an executable stack, 6 one that is
  // not, and 0 means that nothing was decided.
  unsigned int flags;
};

TEST_F(DynSym, StackPermissionsFollowTheNotesAndTheOptions) {
  // An input without a note stands for the back end's default, but this counts when another input
  // has a note: the third row gets 7 that way, while the fourth, with no note anywhere, stays at
  // 0. One "x" note is enough for 7, as the first row shows. The options win over both, as the
  // last two rows show.
  const stack_case cases[] = {
      {"code note and no note", {"x", nullptr}, false, false, false, 7},
      {"plain notes, one input without", {"", nullptr}, false, false, false, 6},
      {"plain note, no note, default exec", {"", nullptr}, true, false, false, 7},
      {"no notes", {nullptr}, true, false, false, 0},
      {"-z execstack", {"", ""}, false, true, false, 7},
      {"-z noexecstack", {"x"}, true, false, true, 6},
  };
  // Runs on through the cases instead of starting again, so that no two inputs get the same file
  // name.
  int n = 0;
  for (const stack_case &c : cases) {
    info.input_xofs = nullptr;
    // Points at the link field to fill next, so the inputs end up in the order of the notes.
    xof **tail = &info.input_xofs;
    for (const char *note : c.notes) {
      std::string text = ".text\nnop\n";
      if (note != nullptr)
        text += std::string(".section .note.GNU-stack,\"") + note + "\",@progbits\n";
      xof *in = open(assemble("in" + std::to_string(n++) + ".s", text));
      ASSERT_NE(in, nullptr);
      *tail = in;
      tail = &in->link_next;
    }
    bed.default_execstack = c.default_execstack;
    info.execstack = c.execstack;
    info.noexecstack = c.noexecstack;
    // All cases share one output. Without this reset the "no notes" row, which expects 0, would
    // still see the 7 of the row before it.
    elf_tdata(out)->stack_flags = 0;
    // A pointer that is not null and must not be followed. It is there so that the null found
    // after the call is known to have been written by the call.
    asection *sinterp = reinterpret_cast<asection *>(1);
    EXPECT_TRUE(xof_elf_size_dynamic_sections(out, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, &info, &sinterp, nullptr))
        << c.name;
    EXPECT_EQ(sinterp, nullptr) << c.name;
    EXPECT_EQ(elf_tdata(out)->stack_flags, c.flags) << c.name;
  }
  // Entries made from now on start without GOT and PLT slots.
  EXPECT_EQ(entry("late")->got.offset, ~xof_vma(0));
  EXPECT_EQ(entry("late2")->plt.offset, ~xof_vma(0));
}

// One input asks for an executable stack and the other does not, and the one is enough. A
// relocatable output passes the request on as a flag of its note section, so that is checked
// besides stack_flags.
TEST_F(DynSym, RelocatableLinkAskingForAnExecutableStackMarksTheNoteSection) {
  info.relocatable = 1;
  info.executable = 0;
  xof *plain = open(assemble("plain.s", ".section .note.GNU-stack,\"\",@progbits\n"));
  xof *exec = open(assemble("exec.s", ".section .note.GNU-stack,\"x\",@progbits\n"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(exec, nullptr);
  // Starts without flags, so the code flag seen at the end can come from nowhere but the sizing
  // call.
  asection *note = elfout::add_section(out, ".note.GNU-stack", SECT_NO_FLAGS, 0, 0);
  for (xof *in : {plain, exec})
    xof_get_section_by_name(in, ".note.GNU-stack")->output_section = note;
  info.input_xofs = plain;
  plain->link_next = exec;
  asection *sinterp;
  EXPECT_TRUE(xof_elf_size_dynamic_sections(out, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, &info, &sinterp, nullptr));
  EXPECT_EQ(elf_tdata(out)->stack_flags, 7u);
  EXPECT_NE(note->flags & SECT_HOLDS_CODE, 0u);
}

TEST_F(DynSym, StaticLinkSizesNoDynamicTables) {
  // bed can be changed here, after the output was made, because the target vector holds its
  // address and not a copy.
  bed.elf_backend_init_index_section = _xof_elf_init_1_index_section;
  asection *note = elfout::add_section(out, ".note", SECT_NO_FLAGS, 0, 4);
  asection *dropped = elfout::add_section(out, ".dropped", elfout::text_flags, 0x1000, 4);
  dropped->flags |= SECT_DROP_FROM_OUTPUT;
  asection *text = elfout::add_section(out, ".text", elfout::text_flags, 0x1000, 4);
  elfout::add_section(out, ".data", elfout::data_flags, 0x2000, 4);
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(xof_elf_size_dynsym_hash_dynstr(out, &info));
  // The two sections before .text are passed over: .note is not allocated, and .dropped is
  // allocated but left out of the output. Position alone would have chosen one of them.
  EXPECT_EQ(htab->text_index_section, text);
  // The 1 is the null symbol. With no dynamic sections no hash table is sized, so bucketcount
  // keeps its 0.
  EXPECT_EQ(htab->dynsymcount, 1u);
  EXPECT_EQ(htab->bucketcount, 0u);
}

TEST_F(DynSym, TwoIndexSectionsTakeTheFirstWritableAndReadOnly) {
  // Writable and first in the list, but dropped from the output, so .data has to be chosen
  // instead. Since .data also comes before .text, the choice must go by the flags and not by the
  // order.
  elfout::add_section(out, ".bss0", elfout::bss_flags | SECT_DROP_FROM_OUTPUT, 0, 4);
  asection *data = elfout::add_section(out, ".data", elfout::data_flags, 0x2000, 4);
  asection *text = elfout::add_section(out, ".text", elfout::text_flags, 0x1000, 4);
  _xof_elf_init_2_index_sections(out, &info);
  EXPECT_EQ(htab->data_index_section, data);
  EXPECT_EQ(htab->text_index_section, text);
}

// ---------------------------------------------------------------------------
// Script assignments

TEST_F(DynSym, ProvideOfAnUnreferencedSymbolCreatesNothing) {
  // The last two arguments are provide and hidden. A PROVIDE nobody needs is a success that leaves
  // no trace, whereas the plain assignment to _end below creates its entry.
  EXPECT_TRUE(xof_elf_record_link_assignment(out, &info, "etext", true, false));
  EXPECT_EQ(find("etext"), nullptr);
  EXPECT_TRUE(xof_elf_record_link_assignment(out, &info, "_end", false, false));
  elf_link_hash_entry *h = find("_end");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->def_regular);
  EXPECT_FALSE(h->non_elf);
  // In an executable, with no shared library that mentions the symbol, the assignment does not put
  // it into .dynsym.
  EXPECT_EQ(h->dynindx, -1);
}

TEST_F(DynSym, AssignedUndefinedSymbolLeavesTheUndefinedList) {
  elf_link_hash_entry *a = entry("a");
  elf_link_hash_entry *b = entry("b");
  // Each entry is appended, so the list is a, then b, with b as its tail. Taking out b is the case
  // in which undefs_tail must move back as well; if it still pointed to b, later additions would
  // hang on an entry outside the list.
  for (elf_link_hash_entry *h : {a, b}) {
    elf_link_kind(h) = xof_link_hash_undefined;
    elf_root(h)->u.undef.axof = out;
    xof_link_add_undef(htab, h);
  }
  EXPECT_TRUE(xof_elf_record_link_assignment(out, &info, "b", false, false));
  EXPECT_EQ(elf_link_kind(b), xof_link_hash_new);
  EXPECT_EQ(htab->undefs, a);
  EXPECT_EQ(htab->undefs_tail, a);
  EXPECT_EQ(elf_root(a)->u.undef.next, nullptr);
}

TEST_F(DynSym, ProvideReplacesALibraryDefinitionAndIsExported) {
  info.shared = 1;
  info.executable = 0;
  xof *lib = library();
  elf_link_hash_entry *h = entry("shared_data");
  define_in_library(h, lib);
  EXPECT_TRUE(xof_elf_record_link_assignment(out, &info, "shared_data", true, false));
  // The library's definition is taken back to undefined, which leaves the name free for the value
  // of the script, while def_regular already tells that this link defines it.
  EXPECT_EQ(elf_link_kind(h), xof_link_hash_undefined);
  EXPECT_EQ(elf_root(h)->u.undef.axof, lib);
  EXPECT_TRUE(h->def_regular);
  // Index 0 belongs to the null symbol, so the first symbol exported gets 1.
  EXPECT_EQ(h->dynindx, 1);

  // PROVIDE_HIDDEN: hidden and forced local.
  elf_link_hash_entry *hid = entry("hid");
  define_in_library(hid, lib);
  EXPECT_TRUE(xof_elf_record_link_assignment(out, &info, "hid", true, true));
  EXPECT_EQ(ELF_ST_VISIBILITY(hid->other), STV_HIDDEN);
  EXPECT_TRUE(hid->forced_local);
}

TEST_F(DynSym, AssignmentToAnAliasTakesTheNameBack) {
  elf_link_hash_entry *real = entry("foo@@V1");
  // The state after a default version was read: plain foo is an alias that leads to foo@@V1.
  elf_link_hash_entry *alias = entry("foo");
  define(real, xof_abs_section_ptr, 1);
  alias->ref_regular = 1;
  elf_link_kind(alias) = xof_link_hash_indirect;
  elf_root(alias)->u.i.link = real;
  EXPECT_TRUE(xof_elf_record_link_assignment(out, &info, "foo", false, false));
  // The link is turned around. The plain name becomes the real entry that the script can define,
  // and the versioned name now leads to it, so references through either name reach the same
  // symbol.
  EXPECT_EQ(elf_link_kind(alias), xof_link_hash_undefined);
  EXPECT_EQ(elf_link_kind(real), xof_link_hash_indirect);
  EXPECT_EQ(elf_link_next(real), alias);
  EXPECT_TRUE(alias->def_regular);
}

// The warning entry is a wrapper and has to stay one, or the warning would be lost. The assignment
// therefore goes through its link and changes the entry behind it.
TEST_F(DynSym, AssignmentToAWarningSymbolDefinesTheWrappedEntry) {
  elf_link_hash_entry *w = entry("warned");
  elf_link_hash_entry *inner = entry("inner");
  elf_link_kind(inner) = xof_link_hash_undefined;
  elf_link_kind(w) = xof_link_hash_warning;
  elf_root(w)->u.i.link = inner;
  EXPECT_TRUE(xof_elf_record_link_assignment(out, &info, "warned", false, false));
  EXPECT_EQ(elf_link_kind(w), xof_link_hash_warning);
  EXPECT_EQ(elf_link_kind(inner), xof_link_hash_new);
  EXPECT_TRUE(inner->def_regular);
}

// ---------------------------------------------------------------------------
// Flag fix-up and adjust pass

TEST_F(DynSym, AdjustHandsOnlyLibrarySymbolsReferencedHereToTheBackEnd) {
  // Four symbols cover the choice: mine is defined here, theirs and untyped come from the library
  // and are referenced here, and unused comes from the library without a reference.
  xof *lib = library();
  asection *text = elfout::add_section(out, ".text", elfout::text_flags, 0x1000, 16);
  elf_link_hash_entry *mine = entry("mine");
  define(mine, text, 0);
  mine->def_regular = 1;
  mine->plt.refcount = 2;
  elf_link_hash_entry *theirs = entry("theirs");
  define_in_library(theirs, lib);
  theirs->ref_regular = 1;
  theirs->type = STT_OBJECT;
  theirs->size = 8;
  elf_link_hash_entry *untyped = entry("untyped");
  define_in_library(untyped, lib);
  untyped->ref_regular = 1;
  elf_link_hash_entry *unused = entry("unused");
  define_in_library(unused, lib);

  EXPECT_TRUE(adjust_all());
  // The two calls are for theirs and untyped. mine is not handed over and its PLT entry is set to
  // "none", although a count of 2 was put there before.
  EXPECT_EQ(adjust_calls, 2);
  EXPECT_EQ(mine->plt.offset, ~xof_vma(0));
  EXPECT_TRUE(theirs->dynamic_adjusted);
  EXPECT_FALSE(unused->dynamic_adjusted);
  // The one message is for untyped, which has neither type nor size; theirs was given both.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "warning: type and size of dynamic symbol `%s' are not defined");
  // A second pass adjusts nothing again.
  EXPECT_TRUE(adjust_all());
  EXPECT_EQ(adjust_calls, 2);

  // The entries adjusted above are not offered again, so it takes the new symbol late to reach the
  // refusing hook and make the pass fail.
  bed.elf_backend_adjust_dynamic_symbol = adjust_refuses;
  elf_link_hash_entry *late = entry("late");
  define_in_library(late, lib);
  late->ref_regular = 1;
  late->needs_plt = 1;
  EXPECT_FALSE(adjust_all());
}

TEST_F(DynSym, WeakAliasIsAdjustedAfterItsStrongDefinition) {
  xof *lib = library();
  // strong gets no reference of its own from a regular object. By itself it would be passed over,
  // like the unused symbol of the test before; it is adjusted because the weak name leads to it.
  elf_link_hash_entry *strong = entry("environ_strong");
  define_in_library(strong, lib);
  strong->type = STT_OBJECT;
  strong->size = 8;
  elf_link_hash_entry *weak = entry("environ");
  define_in_library(weak, lib);
  elf_link_kind(weak) = xof_link_hash_defweak;
  weak->type = STT_OBJECT;
  weak->size = 8;
  weak->ref_regular = 1;
  weak->u.weakdef = strong;
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, strong));
  EXPECT_TRUE(adjust_all());
  EXPECT_TRUE(strong->dynamic_adjusted);
  EXPECT_TRUE(strong->ref_regular); // the weak alias's reference moved to it
  // One call for each of the two names. The walk also comes to strong by itself, but
  // dynamic_adjusted keeps it from a second call.
  EXPECT_EQ(adjust_calls, 2);

  // A strong definition in a regular object ends the alias relation.
  elf_link_hash_entry *w2 = entry("w2");
  define_in_library(w2, lib);
  elf_link_hash_entry *s2 = entry("s2");
  define_in_library(s2, lib);
  // Makes s2 defined both in the library and in this link. The library's weak name and the strong
  // symbol may then no longer lie at the same place, so the fix-up cuts the link between them.
  s2->def_regular = 1;
  w2->u.weakdef = s2;
  elf_info_failed eif = {&info, nullptr, false};
  EXPECT_TRUE(_xof_elf_fix_symbol_flags(w2, &eif));
  EXPECT_EQ(w2->u.weakdef, nullptr);
}

TEST_F(DynSym, LocalDynamicSymbolsAreRecordedOnceAndNumberedAmongTheLocals) {
  xof *in = open(assemble("loc.s", ".text\nlocal_fn:\nret\n.data\nlocal_data:\n.quad 0\n"));
  ASSERT_NE(in, nullptr);
  asection *text = elfout::add_section(out, ".text", elfout::text_flags, 0x1000, 16);
  // .data is left without an output section, which is what sets local_data apart from local_fn
  // below.
  xof_get_section_by_name(in, ".text")->output_section = text;
  // Symbol 0 is the null symbol; llvm-mc puts the locals in section order.
  long fn = -1, data = -1;
  Elf_Internal_Shdr *hdr = &elf_tdata(in)->symtab_hdr;
  // 24 is the size of an ELF64 symbol table entry, so the quotient is the number of symbols.
  for (long i = 1; i < static_cast<long>(hdr->sh_size / 24); i++) {
    Elf_Internal_Sym sym;
    ASSERT_NE(xof_elf_get_elf_syms(in, hdr, 1, static_cast<size_t>(i), &sym, nullptr, nullptr),
              nullptr);
    const char *name = xof_elf_string_from_elf_section(in, hdr->sh_link, sym.st_name);
    if (strcmp(name, "local_fn") == 0)
      fn = i;
    if (strcmp(name, "local_data") == 0)
      data = i;
  }
  ASSERT_GT(fn, 0);
  ASSERT_GT(data, 0);
  // A result of 1 means that the symbol is on record, also when it was there before; 2 means that
  // it needs no entry. The second call for fn must not add another, hence the count of 2 (null
  // symbol and local_fn) and the list of one.
  EXPECT_EQ(xof_elf_link_record_local_dynamic_symbol(&info, in, fn), 1);
  EXPECT_EQ(xof_elf_link_record_local_dynamic_symbol(&info, in, fn), 1);
  // .data goes to no output section: no entry is needed.
  EXPECT_EQ(xof_elf_link_record_local_dynamic_symbol(&info, in, data), 2);
  EXPECT_EQ(htab->dynsymcount, 2u);
  ASSERT_NE(htab->dynlocal, nullptr);
  EXPECT_EQ(htab->dynlocal->next, nullptr);
  EXPECT_EQ(ELF_ST_BIND(htab->dynlocal->isym.st_info), STB_LOCAL);
  EXPECT_EQ(_xof_elf_link_lookup_local_dynindx(&info, in, data), -1);

  elf_link_hash_entry *g = entry("g");
  define(g, text, 0);
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, g));
  unsigned long section_syms;
  // Index 0 is the null symbol, local_fn takes 1 and g takes 2, so the total is 3. An executable
  // adds no section symbols here.
  EXPECT_EQ(_xof_elf_link_renumber_dynsyms(out, &info, &section_syms), 3u);
  EXPECT_EQ(_xof_elf_link_lookup_local_dynindx(&info, in, fn), 1);
  EXPECT_EQ(g->dynindx, 2);
}

TEST_F(DynSym, FixUpHidesUndefinedWeakAndCompletesAllocatedCommons) {
  // An undefined weak symbol with hidden visibility can't be supplied by another module. Although
  // it was recorded as dynamic, the fix-up makes it local and takes its index away.
  elf_link_hash_entry *weak = entry("weak");
  elf_link_kind(weak) = xof_link_hash_undefweak;
  weak->non_elf = 0;
  weak->other = STV_HIDDEN;
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, weak));
  xof *in = open(assemble("c.s", ".bss\n.zero 8\n"));
  ASSERT_NE(in, nullptr);
  elf_link_hash_entry *common = entry("common");
  define(common, in->sections, 0);
  common->ref_regular = 1;
  elf_info_failed eif = {&info, nullptr, false};
  EXPECT_TRUE(_xof_elf_fix_symbol_flags(weak, &eif));
  EXPECT_TRUE(_xof_elf_fix_symbol_flags(common, &eif));
  EXPECT_TRUE(weak->forced_local);
  EXPECT_EQ(weak->dynindx, -1);
  EXPECT_TRUE(common->def_regular);
}

// The address is the sole hint to the alignment a copied variable needs. 0x1004 is divisible by 4
// but not by 8, which gives power 2. The .dynbss size of 1 is rounded up to 4, the symbol is
// placed there, and its 12 bytes bring the size to 16.
TEST_F(DynSym, CopiedSymbolKeepsTheAlignmentItsAddressShows) {
  asection *data = elfout::add_section(out, ".data", elfout::data_flags, 0, 0x2000, 4);
  asection *dynbss = elfout::add_section(out, ".dynbss", SECT_ALLOCATE, 0, 1, 0);
  elf_link_hash_entry *h = entry("copied");
  define(h, data, 0x1004);
  h->size = 12;
  EXPECT_TRUE(_xof_elf_adjust_dynamic_copy(h, dynbss));
  EXPECT_EQ(dynbss->alignment_power, 2u);
  EXPECT_EQ(elf_root(h)->u.def.section, dynbss);
  EXPECT_EQ(elf_root(h)->u.def.value, 4u);
  EXPECT_EQ(dynbss->size, 16u);

  // An address of 0 is divisible by everything and sets no limit, so the alignment of .data, power
  // 4, is used. The size of 16 already fits it, and the symbol goes to offset 16.
  elf_link_hash_entry *z = entry("at_zero");
  define(z, data, 0);
  z->size = 4;
  EXPECT_TRUE(_xof_elf_adjust_dynamic_copy(z, dynbss));
  EXPECT_EQ(dynbss->alignment_power, 4u);
  EXPECT_EQ(elf_root(z)->u.def.value, 16u);
}

// ---------------------------------------------------------------------------
// Binding predicates

struct binding_case {
  const char *name;
  bool shared, symbolic;
  unsigned char visibility;
  bool def_regular, dynamic;
  unsigned char type;
  // dynamic_p tells whether the symbol may be resolved outside this output at run time. The other
  // two tell whether references bind inside it, asked with the last argument false and then true.
  bool dynamic_p, refs_local, refs_local_protected;
};

TEST_F(DynSym, BindingPredicates) {
  // The protected function is the row where the predicates part: it can't be replaced from
  // outside, yet its references count as local only if the caller passes true. For protected data
  // the argument makes no difference.
  const binding_case cases[] = {
      // name, shared, symbolic, vis, def_regular, dynamic, type, dynamic_p, local, local(prot)
      {"undefined in an executable", false, false, STV_DEFAULT, false, true, STT_FUNC, true, false,
       false},
      {"defined in an executable", false, false, STV_DEFAULT, true, true, STT_FUNC, false, true,
       true},
      {"defined in a library", true, false, STV_DEFAULT, true, true, STT_FUNC, true, false, false},
      {"-Bsymbolic library", true, true, STV_DEFAULT, true, true, STT_FUNC, false, true, true},
      {"protected function", true, false, STV_PROTECTED, true, true, STT_FUNC, false, false, true},
      {"protected data", true, false, STV_PROTECTED, true, true, STT_OBJECT, false, true, true},
      {"hidden", true, false, STV_HIDDEN, true, true, STT_OBJECT, false, true, true},
      {"not dynamic", true, false, STV_DEFAULT, true, false, STT_OBJECT, false, true, true},
  };
  asection *text = elfout::add_section(out, ".text", elfout::text_flags, 0x1000, 16);
  int n = 0;
  for (const binding_case &c : cases) {
    info.shared = c.shared;
    info.executable = !c.shared;
    info.symbolic = c.symbolic;
    elf_link_hash_entry *h = entry(("s" + std::to_string(n++)).c_str());
    if (c.def_regular) {
      define(h, text, 0);
      h->def_regular = 1;
    } else {
      elf_link_kind(h) = xof_link_hash_undefined;
    }
    h->other = c.visibility;
    h->type = c.type;
    // A value other than -1 makes the symbol a dynamic one. The "not dynamic" row keeps the -1 of
    // a new entry, and that alone makes it local in a shared library.
    if (c.dynamic)
      h->dynindx = 5;
    EXPECT_EQ(_xof_elf_dynamic_symbol_p(h, &info, false), c.dynamic_p) << c.name;
    EXPECT_EQ(_xof_elf_symbol_refs_local_p(h, &info, false), c.refs_local) << c.name;
    EXPECT_EQ(_xof_elf_symbol_refs_local_p(h, &info, true), c.refs_local_protected) << c.name;
  }
  // A null entry stands for a symbol local to its object, which has no place in the global table.
  EXPECT_TRUE(_xof_elf_symbol_refs_local_p(nullptr, &info, false));
  EXPECT_FALSE(_xof_elf_dynamic_symbol_p(nullptr, &info, false));
}

// ---------------------------------------------------------------------------
// Numbering

TEST_F(DynSym, RenumberingPutsLocalsFirstAndSectionSymbolsBeforeThem) {
  info.shared = 1;
  info.executable = 0;
  asection *text = elfout::add_section(out, ".text", elfout::text_flags, 0x1000, 16);
  asection *note = elfout::add_section(out, ".comment", SECT_NO_FLAGS, 0, 16);
  asection *data = elfout::add_section(out, ".data", elfout::data_flags, 0x2000, 16);
  elf_link_hash_entry *g = entry("global");
  define(g, text, 0);
  elf_link_hash_entry *l = entry("local");
  define(l, text, 4);
  // The global is recorded first and so has the lower number at this point. Renumbering has to
  // reverse the two, because ELF wants local symbols ahead of global ones.
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, g));
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, l));
  l->forced_local = 1;
  unsigned long section_syms = 0;
  // The null symbol, section symbols for .text and .data, then local and global make 5. The
  // .comment section is not allocated and gets no symbol, which its index of 0 shows.
  EXPECT_EQ(_xof_elf_link_renumber_dynsyms(out, &info, &section_syms), 5u);
  EXPECT_EQ(section_syms, 2u);
  EXPECT_EQ(elf_section_data(text)->dynindx, 1);
  EXPECT_EQ(elf_section_data(note)->dynindx, 0);
  EXPECT_EQ(elf_section_data(data)->dynindx, 2);
  EXPECT_EQ(l->dynindx, 3);
  EXPECT_EQ(g->dynindx, 4);
  EXPECT_EQ(htab->dynsymcount, 5u);

  // With a text index section only it and the TLS section keep section symbols.
  htab->text_index_section = text;
  // .data loses its symbol, and the total falls from 5 to 4. Its old index 2 must be wiped as
  // well, since that number now belongs to another symbol.
  EXPECT_EQ(_xof_elf_link_renumber_dynsyms(out, &info, &section_syms), 4u);
  EXPECT_EQ(section_syms, 1u);
  EXPECT_EQ(elf_section_data(data)->dynindx, 0);
}

TEST_F(DynSym, RenumberingFollowsTheTableWalkOverDynamicEntriesOnly) {
  asection *text = elfout::add_section(out, ".text", elfout::text_flags, 0x1000, 16);
  std::vector<elf_link_hash_entry *> made;
  for (int i = 0; i < 40; i++) {
    elf_link_hash_entry *h = entry(("s" + std::to_string(i)).c_str());
    define(h, text, 0);
    // Every third symbol stays out of .dynsym; every fifth is forced local.
    if (i % 3 != 0)
      ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, h));
    h->forced_local = i % 5 == 0;
    made.push_back(h);
  }
  // A warning in front of a dynamic symbol brings it up once more.
  elf_link_hash_entry *warned = made[1];
  elf_link_hash_entry *warning = entry("warn");
  elf_link_kind(warning) = xof_link_hash_warning;
  elf_root(warning)->u.i.link = warned;

  std::vector<elf_link_hash_entry *> walk;
  elf_link_hash_traverse(
      htab,
      [](elf_link_hash_entry *h, void *data) -> xof_boolean {
        static_cast<std::vector<elf_link_hash_entry *> *>(data)->push_back(h);
        return true;
      },
      &walk);
  std::vector<elf_link_hash_entry *> expected;
  for (elf_link_hash_entry *h : walk) {
    // Whether an entry counts is decided by the symbol behind a warning, but the list keeps the
    // warning itself, just as the walk delivered it.
    elf_link_hash_entry *real = elf_link_kind(h) == xof_link_hash_warning ? elf_link_next(h) : h;
    if (real->dynindx != -1)
      expected.push_back(h);
  }
  std::vector<elf_link_hash_entry *> entries = _xof_elf_dynamic_entries(htab);
  EXPECT_EQ(entries, expected);

  // Forced locals first, then the others, each in walk order; the warned
  // symbol takes the number of its later visit.
  std::map<elf_link_hash_entry *, int> number;
  int next = 0;
  // The first round numbers the forced locals and the second the rest.
  for (bool locals : {true, false})
    for (elf_link_hash_entry *h : expected) {
      elf_link_hash_entry *real = elf_link_kind(h) == xof_link_hash_warning ? elf_link_next(h) : h;
      if (real->forced_local == locals)
        number[real] = ++next;
    }
  unsigned long section_syms = 0;
  // The total follows the visits and not the symbols: 26 of the 40 are dynamic and one comes up
  // twice, so 27 numbers are given out. With the null symbol that makes 28, and one number stays
  // without a symbol.
  EXPECT_EQ(_xof_elf_link_renumber_dynsyms(out, &info, &section_syms, entries),
            static_cast<xof_size_type>(next + 1));
  for (size_t i = 0; i < made.size(); i++)
    EXPECT_EQ(made[i]->dynindx, i % 3 == 0 ? -1 : number[made[i]]) << i;
  EXPECT_EQ(htab->dynsymcount, static_cast<xof_size_type>(next + 1));
}

TEST_F(DynSym, HashSymbolsAreDefinedNonLocalOnes) {
  asection *text = elfout::add_section(out, ".text", elfout::text_flags, 0x1000, 16);
  xof *in = open(assemble("d.s", ".data\n.quad 0\n"));
  ASSERT_NE(in, nullptr);
  elf_link_hash_entry *def = entry("def");
  define(def, in->sections, 0);
  // Gives the section of def, and of loc further down, a place in the output. So loc can be turned
  // down for being forced local and nothing else, while dropped fails because .gone has no output
  // section.
  in->sections->output_section = text;
  elf_link_hash_entry *dropped = entry("dropped");
  define(dropped, xof_make_section_anyway(in, ".gone"), 0);
  elf_link_hash_entry *und = entry("und");
  elf_link_kind(und) = xof_link_hash_undefined;
  elf_link_hash_entry *local = entry("loc");
  define(local, in->sections, 0);
  local->forced_local = 1;
  EXPECT_TRUE(_xof_elf_hash_symbol(def));
  EXPECT_FALSE(_xof_elf_hash_symbol(dropped));
  EXPECT_FALSE(_xof_elf_hash_symbol(und));
  EXPECT_FALSE(_xof_elf_hash_symbol(local));
}

} // namespace
