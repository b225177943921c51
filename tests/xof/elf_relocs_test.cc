// ELF relocation tables read into canonical relocations: RELA and REL,
// linked images, dynamic relocations, damaged tables, foreign howtos.
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

#include "elf_files.h"
#include "xof/elfcode.h"
#include "xof/reloc.h"

namespace {

using reloc_row = std::tuple<xof_size_type, std::string, int64_t>;

class ElfRelocs : public elffiles::ElfFiles {
protected:
  // Reads a section's relocations through the vector and copies them into rows that can be
  // compared. The symbols go into a member, so the array handed to the reader is still there after
  // the return. A failed read gives no rows.
  std::vector<reloc_row> read(xof *abfd, const char *section) {
    syms = symbols(abfd);
    asection *sec = xof_get_section_by_name(abfd, section);
    EXPECT_NE(sec, nullptr) << section;
    if (sec == nullptr)
      return {};
    // The bound is in bytes and includes the closing null pointer, so dividing by the pointer size
    // gives the number of slots.
    std::vector<arelent *> relocs(
        static_cast<size_t>(abfd->xvec->_get_reloc_upper_bound(abfd, sec)) / sizeof(arelent *));
    long n = abfd->xvec->_xof_canonicalize_reloc(abfd, sec, relocs.data(), syms.data());
    std::vector<reloc_row> rows;
    for (long i = 0; i < n; i++) {
      const arelent *r = relocs[static_cast<size_t>(i)];
      // The addend is made signed, so that a stored -4 compares as -4.
      rows.emplace_back(r->address, (*r->sym_ptr_ptr)->name, static_cast<int64_t>(r->addend));
    }
    // The list must end with null right after the last relocation. After a failure, slot 0 is
    // checked instead.
    EXPECT_EQ(relocs[static_cast<size_t>(n < 0 ? 0 : n)], nullptr);
    return rows;
  }

  std::string messages;
  // The error handler is a plain function with no argument for the fixture, so it finds the
  // running test through this pointer.
  static ElfRelocs *current;
  static void record(const char *fmt, ...) { current->messages += std::string(fmt) + "\n"; }
  xof_error_handler_type saved = nullptr;
  // Has to be paired with release(). A second capture() before that would save record itself as
  // the old handler.
  void capture() {
    current = this;
    messages.clear();
    saved = xof_set_error_handler(record);
  }
  void release() { xof_set_error_handler(saved); }

  std::vector<asymbol *> syms;
};
ElfRelocs *ElfRelocs::current = nullptr;

// The call starts at 0 with a one-byte opcode, so its field is at 1. The movl starts at 5 and its
// field comes after two bytes, at 7. Both fields are 4 bytes and end their instruction, which
// gives addends of -4.
const char source[] = "  call g\n  movl x@GOTPCREL(%rip), %eax\n  .data\n  .quad f + 8\n";

TEST_F(ElfRelocs, RelaEntriesKeepAddendsAndSymbols) {
  xof *abfd = open(assemble("r.s", source));
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(read(abfd, ".text"), (std::vector<reloc_row>{{1, "g", -4}, {7, "x", -4}}));
  EXPECT_EQ(read(abfd, ".data"), (std::vector<reloc_row>{{0, "f", 8}}));
}

// A REL entry has no addend field. The 8 of f + 8 lies in the section's contents, so the
// relocation itself reads as 0.
TEST_F(ElfRelocs, RelEntriesReadWithAddendZero) {
  xof *abfd = open(assemble("r.s", "  call g\n  .data\n  .long f + 8\n", "i386-pc-linux-gnu"));
  ASSERT_NE(abfd, nullptr);
  EXPECT_STREQ(abfd->xvec->name, "elf32-i386");
  EXPECT_EQ(read(abfd, ".text"), (std::vector<reloc_row>{{1, "g", 0}}));
  EXPECT_EQ(read(abfd, ".data"), (std::vector<reloc_row>{{0, "f", 0}}));
}

// The first entry of .rela.text, for patching its r_info.
class ElfRelocsDamaged : public ElfRelocs {
protected:
  void SetUp() override {
    ElfRelocs::SetUp();
    obj = assemble("r.s", source);
    rela = place_of(obj, ".rela.text");
    // Two entries of 24 bytes; the patches below rely on that layout. A failure here keeps the
    // test body from running.
    ASSERT_EQ(rela.size, 48);
  }
  std::string obj;
  section_place rela;
};

TEST_F(ElfRelocsDamaged, SymbolIndexZeroIsTheAbsoluteSymbol) {
  // r_info is at byte 8 of the entry, with the symbol index in the high 32 bits and the type in
  // the low. Offset, addend and the second entry are untouched and must read as before.
  patch(obj, rela.offset + 8, 4, 8); // index 0, type 4
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(read(abfd, ".text"), (std::vector<reloc_row>{{1, "*ABS*", -4}, {7, "x", -4}}));
}

TEST_F(ElfRelocsDamaged, SymbolIndexPastTheTableIsReportedAndMadeAbsolute) {
  // Index 1000 is far beyond the few symbols of this object. The entry is kept with the absolute
  // symbol, so a bad index costs a report and not the whole table.
  patch(obj, rela.offset + 8, (1000ull << 32) | 4, 8);
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  capture();
  std::vector<reloc_row> rows = read(abfd, ".text");
  release();
  EXPECT_EQ(rows, (std::vector<reloc_row>{{1, "*ABS*", -4}, {7, "x", -4}}));
  EXPECT_EQ(messages, "%s(%s): relocation %d has invalid symbol index %ld\n");
}

TEST_F(ElfRelocsDamaged, CountThatDisagreesWithTheSectionFailsTheRead) {
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  asection *text = xof_get_section_by_name(abfd, ".text");
  text->reloc_count = 1; // the array would hold one, the section has two
  syms = symbols(abfd);
  capture();
  // The table reader is called directly, so that its own result and what it leaves on the section
  // can be seen.
  EXPECT_FALSE(get_elf_backend_data(abfd)->s->slurp_reloc_table(abfd, text, syms.data(), false));
  release();
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  // After a failed read the section must not keep a partly filled array.
  EXPECT_EQ(xof_section_relocation(text), nullptr);
  EXPECT_NE(messages.find("does not match its relocation sections"), std::string::npos);
}

TEST_F(ElfRelocsDamaged, WrongEntrySizeFailsTheRead) {
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  asection *text = xof_get_section_by_name(abfd, ".text");
  ASSERT_NE(elf_section_data(text)->rel_hdr, nullptr);
  elf_section_data(text)->rel_hdr->sh_entsize = 8; // entries would overlap
  // 48 / 8 = 6, so the count agrees with the altered header and only the entry size can be the
  // reason for failing.
  text->reloc_count = 6;
  syms = symbols(abfd);
  capture();
  EXPECT_FALSE(get_elf_backend_data(abfd)->s->slurp_reloc_table(abfd, text, syms.data(), false));
  release();
  EXPECT_EQ(xof_section_relocation(text), nullptr);
}

TEST_F(ElfRelocs, AddressesInAnExecutableAreSectionRelative) {
  std::string obj = assemble("e.s", "  .globl _start\n_start: nop\n  call g\n  .globl g\ng: ret\n");
  std::string exe = path("e.exe");
  // --emit-relocs keeps the relocations of .text in the linked file, where their offsets are
  // virtual addresses.
  std::string cmd = "ld.lld --emit-relocs " + obj + " -o " + exe;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  xof *abfd = open(exe);
  ASSERT_NE(abfd, nullptr);
  // The nop is at 0 and the call at 1, so the field is 2 bytes into .text once the section's
  // address has been taken off.
  EXPECT_EQ(read(abfd, ".text"), (std::vector<reloc_row>{{2, "g", -4}}));
}

TEST_F(ElfRelocs, DynamicRelocationsKeepAbsoluteAddresses) {
  std::string obj = assemble("d.s", "  .data\n  .globl d\nd: .quad ext\n  .quad ext + 16\n");
  std::string lib = path("libd.so");
  std::string cmd = "ld.lld -shared " + obj + " -o " + lib;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  xof *abfd = open(lib);
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> dynsyms = symbols(abfd, true);
  long size = abfd->xvec->_xof_get_dynamic_reloc_upper_bound(abfd);
  // Two relocations and the closing null pointer.
  ASSERT_EQ(size, static_cast<long>(3 * sizeof(arelent *)));
  std::vector<arelent *> relocs(3);
  ASSERT_EQ(abfd->xvec->_xof_canonicalize_dynamic_reloc(abfd, relocs.data(), dynsyms.data()), 2);
  xof_vma data = xof_get_section_by_name(abfd, ".data")->vma;
  // Dynamic relocations belong to the whole image, so the section's address is not subtracted as
  // it is for the executable above.
  EXPECT_EQ(relocs[0]->address, data);
  EXPECT_EQ(relocs[1]->address, data + 8);
  EXPECT_STREQ((*relocs[0]->sym_ptr_ptr)->name, "ext");
  EXPECT_EQ(relocs[1]->addend, 16u);
  EXPECT_EQ(relocs[2], nullptr);
}

TEST_F(ElfRelocs, ObjectWithoutDynsymHasNoDynamicRelocations) {
  xof *abfd = open(assemble("r.s", source));
  ASSERT_NE(abfd, nullptr);
  // An object without dynamic symbols is an error for this call, which sets it apart from a
  // library that has no relocations.
  EXPECT_EQ(abfd->xvec->_xof_get_dynamic_reloc_upper_bound(abfd), -1);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
}

// An output vector whose generic 32-bit pc-relative howto measures from the field.
constexpr reloc_howto_type pcrel32 = {.type = 2,
                                      .size = RSIZE_4_BYTES,
                                      .bitsize = 32,
                                      .pc_relative = true,
                                      .name = "PC32",
                                      .pcrel_offset = true};
// Knows one code and answers null for the others. The cast is needed because the hook returns a
// pointer to non-const.
reloc_howto_type *lookup_pcrel32(xof *, xof_reloc_code_real_type code) {
  return code == XOF_RELOC_32_PCREL ? const_cast<reloc_howto_type *>(&pcrel32) : nullptr;
}
// A copy of the generic vector in which only the lookup differs.
xof_target with_lookup() {
  xof_target t = xof_elf64_little_generic_vec;
  t.reloc_type_lookup = lookup_pcrel32;
  return t;
}
const xof_target pcrel_vec = with_lookup();

TEST_F(ElfRelocs, ForeignHowtoIsReplacedByTheOutputsGenericOne) {
  xof *out = new_object();
  out->xvec = &pcrel_vec;
  opened.push_back(out);
  xof *foreign = new_object(); // the test vector's file
  opened.push_back(foreign);
  asymbol sym = {};
  // The symbol belongs to a file with another vector than the output, so the relocation's howto
  // can't be used as it is.
  sym.the_xof = foreign;
  asymbol *symp = &sym;
  const reloc_howto_type old = {.bitsize = 32, .pc_relative = true, .name = "OLD"};
  arelent r = {.sym_ptr_ptr = &symp, .address = 0x10, .addend = 5, .howto = &old};
  ASSERT_TRUE(_xof_elf_validate_reloc(out, &r));
  EXPECT_EQ(r.howto, &pcrel32);
  // The old howto leaves pcrel_offset false and the new one sets it, so the address moves into the
  // addend: 5 + 0x10 = 0x15.
  EXPECT_EQ(r.addend, 0x15u);

  // A 24-bit absolute field has no counterpart that the lookup knows, so the relocation is
  // refused.
  const reloc_howto_type odd = {.bitsize = 24, .pc_relative = false, .name = "ODD"};
  r.howto = &odd;
  capture();
  EXPECT_FALSE(_xof_elf_validate_reloc(out, &r));
  release();
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_EQ(messages, "%B: unsupported relocation type %s\n");
}

} // namespace

namespace {

// Writing an output section's relocations.
class ElfWriteRelocs : public elffiles::ElfFiles {
protected:
  // Sets up by hand what the writer reads: an output file, a section with a RELA header of 24-byte
  // entries, and an array of section symbols indexed by section.
  void SetUp() override {
    ElfFiles::SetUp();
    out = new_object();
    out->xvec = &xof_elf64_little_generic_vec;
    out->format = xof_object;
    opened.push_back(out);
    ASSERT_TRUE(xof_elf_make_generic_object(out));
    text = xof_make_section_with_flags(out, ".text", SECT_ALLOCATE | SECT_HAS_RELOCS);
    auto *rel = static_cast<Elf_Internal_Shdr *>(xof_zalloc(out, sizeof(Elf_Internal_Shdr)));
    ASSERT_NE(rel, nullptr);
    elf_section_data(text)->rel_hdr = rel;
    rel->sh_type = SHT_RELA;
    rel->sh_entsize = 24;
    // The array needs text->index + 1 slots for text->index to be valid. They start as null, and
    // the test fills in the one it uses.
    elf_tdata(out)->section_syms =
        static_cast<asymbol **>(xof_zalloc2(out, text->index + 1, sizeof(asymbol *)));
    elf_tdata(out)->num_section_syms = text->index + 1;
  }

  // The section keeps pointers into relocs and into ptrs, so the caller's vector must stay alive
  // and must not grow while they are in use.
  void write(std::vector<arelent> &relocs) {
    ptrs.clear();
    for (arelent &r : relocs)
      ptrs.push_back(&r);
    xof_section_extra_of(text)->orelocation = ptrs.data();
    text->reloc_count = static_cast<unsigned int>(ptrs.size());
    // Cleared before each write, so that a true value comes from this call.
    failed = false;
    xof_elf64_write_relocs(out, text, &failed);
  }

  // Decodes entry i from the contents the writer produced, so it can be used only after a write
  // that succeeded.
  Elf_Internal_Rela entry(int i) {
    Elf_Internal_Rela r;
    xof_elf64_swap_reloca_in(out, elf_section_data(text)->rel_hdr->contents + 24 * i, &r);
    return r;
  }

  xof *out = nullptr;
  asection *text = nullptr;
  std::vector<arelent *> ptrs;
  xof_boolean failed = false;
};

constexpr reloc_howto_type type5 = {.type = 5, .name = "FIVE"};

TEST_F(ElfWriteRelocs, EntriesTakeOutputIndicesAndSectionSymbols) {
  asymbol g = {};
  g.the_xof = out;
  g.name = "g";
  g.section = xof_und_section_ptr;
  // udata.i holds the symbol's index in the output table, and 0 means it is not written.
  g.udata.i = 7;
  // A section symbol not written itself stands for its section's own symbol.
  ASSERT_NE(xof_section_symbol(text), nullptr);
  xof_section_made_symbol(text)->udata.i = 2;
  elf_tdata(out)->section_syms[text->index] = xof_section_made_symbol(text);
  // The copy has the same section but index 0, so the writer must go through section_syms to
  // arrive at index 2.
  asymbol secsym = *xof_section_made_symbol(text);
  secsym.udata.i = 0;
  asymbol *gp = &g, *sp = &secsym;
  std::vector<arelent> relocs = {{&gp, 0x10, 4, &type5},
                                 {&gp, 0x18, 0, &type5},
                                 {&sp, 0x20, 0x30, &type5},
                                 {&xof_abs_section_ptr->extra->symbol, 0x28, 1, &type5}};
  write(relocs);
  ASSERT_FALSE(failed);
  // Four entries of 24 bytes.
  EXPECT_EQ(elf_section_data(text)->rel_hdr->sh_size, 96u);
  EXPECT_EQ(entry(0).r_offset, 0x10u);
  EXPECT_EQ(entry(0).r_info, (7ull << 32) | 5);
  EXPECT_EQ(entry(0).r_addend, 4u);
  EXPECT_EQ(entry(1).r_info, (7ull << 32) | 5);
  EXPECT_EQ(entry(2).r_info, (2ull << 32) | 5);
  EXPECT_EQ(entry(3).r_info, 5u); // the absolute symbol with value 0 is index 0
}

std::string message;
void record(const char *fmt, ...) { message = fmt; }

TEST_F(ElfWriteRelocs, SymbolThatIsNotWrittenFailsTheWrite) {
  // udata.i stays 0, and as this is no section symbol, nothing can stand in for it.
  asymbol gone = {};
  gone.the_xof = out;
  gone.name = "gone";
  gone.section = xof_und_section_ptr;
  asymbol *gp = &gone;
  std::vector<arelent> relocs = {{&gp, 0, 0, &type5}};
  xof_error_handler_type saved = xof_set_error_handler(record);
  // The write has no return value; it reports through failed, the error code and one message.
  write(relocs);
  xof_set_error_handler(saved);
  EXPECT_TRUE(failed);
  EXPECT_EQ(xof_get_error(), xof_error_no_symbols);
  EXPECT_EQ(message, "%B: symbol `%s' required but not present");
}

} // namespace
