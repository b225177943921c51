// The x86-64 relocation of input sections and the PLT/GOT finishing, on
// assembled objects whose sections are placed by hand and whose GOT and PLT
// entries are set as the sizing would leave them.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "elf/x86-64.h"
#include "elf_files.h"
#include "xof/elf64-x86-64.h"
#include "xof/elfcode.h"

namespace {

// Collects the reports of one test; SetUp empties it. It is global because the error handler gets
// no context pointer.
std::string messages;
// Keeps the format itself and drops the arguments, so expectations are written with %B and %s
// unexpanded and do not depend on file names or addresses.
void record(const char *fmt, ...) { messages += std::string(fmt) + "\n"; }

std::vector<std::string> undefined;
xof_boolean note_undefined(xof_link_info *, const char *name, xof *, asection *, xof_vma,
                           xof_boolean) {
  // Returning true lets the relocation carry on, so a test can check both the reported name and
  // the resulting field.
  undefined.push_back(name);
  return true;
}
const xof_link_callbacks callbacks = {.undefined_symbol = note_undefined};

uint32_t get32(const xof_byte *p) { return xof_getl32(p); }
uint64_t get64(const xof_byte *p) { return xof_getl64(p); }

// Runs the relocation without a full link. A test loads its objects, places the sections it refers
// to, creates the GOT or PLT sections it needs and sets the symbols' offsets in them, and then
// calls relocate(). Placing must come first, because addresses are computed from each section's
// output section and offset.
class X86Relocate : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    // Symbols are added without the relocation scan: the tests set the
    // GOT and PLT offsets the sizing would give.
    bed = *static_cast<const elf_backend_data *>(xof_elf64_x86_64_vec.backend_data);
    // Changed in the fixture's copy, so the library's own vector keeps its scan. vec points at
    // bed, and the loaded objects point at vec; being members, both last until after TearDown.
    bed.check_relocs = nullptr;
    vec = xof_elf64_x86_64_vec;
    vec.backend_data = &bed;
    messages.clear();
    undefined.clear();
    saved_handler = xof_set_error_handler(record);
    obfd = xof_openw(path("out").c_str(), "elf64-x86-64");
    ASSERT_NE(obfd, nullptr);
    ASSERT_TRUE(xof_set_format(obfd, xof_object));
    info.executable = 1;
    info.output_xof = obfd;
    info.callbacks = &callbacks;
    // The table must exist before load(), which enters each object's symbols into it.
    info.hash = elf64_x86_64_link_hash_table_create(obfd);
    ASSERT_NE(info.hash, nullptr);
    htab = elf64_x86_64_hash_table(&info);
  }
  void TearDown() override {
    elf64_x86_64_link_hash_table_free(info.hash);
    xof_close_all_done(obfd);
    xof_set_error_handler(saved_handler);
    ElfFiles::TearDown();
  }

  xof *load(const std::string &text) {
    // The number of objects opened so far names the file, so a test that loads two does not write
    // the second over the first.
    std::string obj = assemble(std::to_string(opened.size()) + ".s", text);
    xof *abfd = open(obj, "elf64-x86-64");
    EXPECT_NE(abfd, nullptr);
    if (abfd == nullptr)
      return nullptr;
    // The vector is swapped after opening and before the symbols are added, since adding them is
    // what would otherwise run the relocation scan.
    abfd->xvec = &vec;
    EXPECT_TRUE(xof_elf_link_add_symbols(abfd, &info)) << messages;
    return abfd;
  }

  // An output section at VMA holding input section SEC at offset 0.
  asection *place(asection *sec, xof_vma vma) {
    // Makes a new output section even if the name is taken, so two inputs with a .text each get
    // their own address. With offset 0, a symbol's address is VMA plus its offset in the input
    // section.
    asection *os = xof_make_section_anyway_with_flags(obfd, sec->name, sec->flags);
    os->vma = vma;
    os->size = sec->size;
    sec->output_section = os;
    sec->output_offset = 0;
    return os;
  }
  asection *place(xof *abfd, const char *name, xof_vma vma) {
    asection *sec = xof_get_section_by_name(abfd, name);
    EXPECT_NE(sec, nullptr) << name;
    place(sec, vma);
    return sec;
  }

  // A section the linker makes, with zeroed contents, placed at VMA.
  asection *linker_section(xof *dynobj, const char *name, xof_size_type size, xof_vma vma) {
    asection *s = xof_make_section_anyway_with_flags(
        dynobj, name, SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_MADE_BY_LINKER);
    s->size = size;
    // An empty section still gets one byte, so contents is a real pointer while size says there is
    // no room. The tests for missing room rely on that difference.
    s->contents = static_cast<xof_byte *>(xof_zalloc(dynobj, size == 0 ? 1 : size));
    place(s, vma);
    return s;
  }

  elf_link_hash_entry *sym(const char *name) {
    // The lookup does not create, so a name that no loaded object mentions gives null; most
    // callers use the result unchecked.
    return elf_link_hash_lookup(htab, name, false, false, false);
  }

  // Relocates section NAME of ABFD as the final link would; its contents
  // afterwards are in `contents`.
  int relocate(xof *abfd, const char *name) {
    asection *sec = xof_get_section_by_name(abfd, name);
    EXPECT_NE(sec, nullptr);
    contents.assign(sec->size, 0);
    EXPECT_TRUE(xof_get_section_contents(abfd, sec, contents.data(), 0, sec->size));
    Elf_Internal_Rela *relocs = _xof_elf_link_read_relocs(abfd, sec, nullptr, nullptr, true);
    EXPECT_NE(relocs, nullptr);
    Elf_Internal_Shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
    // sh_info of a symbol table is the index of its first global symbol, and so the number of
    // local ones, counting the null symbol at index 0.
    size_t nlocals = symtab_hdr->sh_info;
    // No buffer is passed in, so the reader allocates one, and it is released with free() when the
    // function ends.
    std::unique_ptr<Elf_Internal_Sym, decltype(&free)> isyms(
        xof_elf_get_elf_syms(abfd, symtab_hdr, nlocals, 0, nullptr, nullptr, nullptr), free);
    std::vector<asection *> sections(nlocals);
    // The relocation takes the section of each local symbol from an array indexed by symbol
    // number. Undefined and absolute indexes name no section of the file and need their special
    // sections.
    for (size_t i = 0; i < nlocals; i++) {
      unsigned int shndx = isyms.get()[i].st_shndx;
      sections[i] = shndx == SHN_UNDEF ? xof_und_section_ptr
                    : shndx == SHN_ABS ? xof_abs_section_ptr
                                       : xof_section_from_elf_index(abfd, shndx);
    }
    // The tests read 1 as success and 0 as failure. Fields are patched in `contents`; the file is
    // left alone.
    return elf64_x86_64_relocate_section(obfd, &info, abfd, sec, contents.data(), relocs,
                                         isyms.get(), sections.data());
  }

  // The file offset of the first relocation record of section NAME's table.
  long first_rela(const std::string &obj, const char *name) {
    return place_of(obj, std::string(".rela") + name).offset;
  }

  elf_backend_data bed;
  xof_target vec;
  xof *obfd = nullptr;
  xof_link_info info = {};
  elf64_x86_64_link_hash_table *htab = nullptr;
  std::vector<xof_byte> contents;
  xof_error_handler_type saved_handler = nullptr;
};

// Fields relocated directly in a static executable: .text at 0x401000,
// .data at 0x402000.
struct direct_case {
  const char *what;
  const char *code; // at the start of .text; `g` is a global at .text+0x40
  // Offset of the relocated field from the start of .text, past the opcode bytes: 3 for the leaq,
  // 1 for the call.
  unsigned int field;
  unsigned int width;
  uint64_t expected;
};

// Pc-relative values count from the end of the instruction. The leaq is 7 bytes long, so its base
// is 0x401007 and the field holds 0xff9; the call is 5 bytes, so 0x401040 - 0x401005 gives 0x3b.
const direct_case direct_cases[] = {
    {"pc-relative to a local", "leaq d(%rip), %rax", 3, 4, 0x402000 - 0x401007},
    {"call to a global of the file", "call g", 1, 4, 0x401040 - 0x401005},
    {"32-bit absolute", "movl $d+4, %eax", 1, 4, 0x402004},
    {"sign-extended 32-bit", "movq $d, %rax", 3, 4, 0x402000},
    {"64-bit absolute", "movabsq $g, %rax", 2, 8, 0x401040},
};

class X86Direct : public X86Relocate, public testing::WithParamInterface<direct_case> {};

TEST_P(X86Direct, FieldHoldsTheValue) {
  const direct_case &c = GetParam();
  xof *in =
      load(std::string(".text\n") + c.code + "\n.org 0x40\n.globl g\ng: ret\n.data\nd: .quad 0\n");
  place(in, ".text", 0x401000);
  place(in, ".data", 0x402000);
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  uint64_t v = c.width == 8 ? get64(&contents[c.field]) : get32(&contents[c.field]);
  // Expected values are worked out in 64 bits, so for a 4-byte field they are cut to the width
  // that get32 returns.
  EXPECT_EQ(v, c.width == 8 ? c.expected : c.expected & 0xffffffff) << c.what;
  EXPECT_EQ(messages, "");
}

INSTANTIATE_TEST_SUITE_P(Static, X86Direct, testing::ValuesIn(direct_cases));

TEST_F(X86Relocate, StaticGotEntryIsWrittenOnceAndMarked) {
  xof *in = load(".text\nmovq d@GOTPCREL(%rip), %rax\nmovq d@GOTPCREL(%rip), %rbx\n"
                 "movabsq $d@GOT, %rcx\n.data\n.globl d\nd: .quad 0\n");
  place(in, ".text", 0x401000);
  place(in, ".data", 0x402000);
  htab->sgot = linker_section(in, ".got", 8, 0x403000);
  htab->sgotplt = linker_section(in, ".got.plt", 24, 0x403010);
  // Offset 0 with bit 0 clear means that the entry is allotted but not yet filled.
  sym("d")->got.offset = 0;
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  EXPECT_EQ(get64(htab->sgot->contents), 0x402000u);
  // Bit 0 now marks the entry as written. Later references must skip the write and drop the bit
  // before using the offset, which the second displacement below shows: it still points to
  // 0x403000, not 0x403001.
  EXPECT_EQ(sym("d")->got.offset, 1u);
  // The two instructions are 7 bytes each and end at 0x401007 and 0x40100e, so the same entry is
  // reached by 0x1ff9 and 0x1ff2.
  EXPECT_EQ(get32(&contents[3]), 0x403000u - 0x401007u);
  EXPECT_EQ(get32(&contents[10]), 0x403000u - 0x40100eu);
  // GOT64 measures from .got.plt, where _GLOBAL_OFFSET_TABLE_ is.
  EXPECT_EQ(get64(&contents[16]), static_cast<uint64_t>(0x403000 - 0x403010));
}

TEST_F(X86Relocate, CallGoesToThePltEntry) {
  xof *in = load(".text\ncall ext@PLT\ncall loc@PLT\nloc: ret\n");
  place(in, ".text", 0x401000);
  htab->splt = linker_section(in, ".plt", 32, 0x400400);
  // Offset 16 leaves the first 16 bytes to the reserved entry, so ext's entry is at 0x400410. That
  // is below the call, and the displacement wraps to 0xfffff40b.
  sym("ext")->plt.offset = 16;
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  EXPECT_EQ(get32(&contents[1]), 0x400410u - 0x401005u);
  // A local function is called directly.
  EXPECT_EQ(get32(&contents[6]), 0u);
  // ext is reported as undefined even though its call resolves to a PLT entry; the callback's true
  // is what keeps the result at 1.
  EXPECT_EQ(undefined, std::vector<std::string>{"ext"});
}

TEST_F(X86Relocate, ThreadPointerOffsets) {
  xof *in = load(".text\nmovl %fs:v@TPOFF, %eax\n.data\n.long v@DTPOFF\n"
                 ".section .tdata,\"awT\",@progbits\n.long 1\nv: .long 2\n.long 3\n.long 4\n");
  place(in, ".text", 0x401000);
  place(in, ".data", 0x402000);
  asection *tdata = place(in, ".tdata", 0x404000);
  // Thread-pointer offsets need the output TLS section and its size, which a full link would have
  // set by now.
  elf_hash_table(&info)->tls_sec = tdata->output_section;
  elf_hash_table(&info)->tls_size = 16;
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  // v is 4 bytes into a 16-byte block that ends at the thread pointer, so TPOFF is 4 - 16 = -12.
  // DTPOFF counts from the start of the block and stays 4.
  EXPECT_EQ(get32(&contents[4]), static_cast<uint32_t>(4 - 16));
  ASSERT_EQ(relocate(in, ".data"), 1) << messages;
  EXPECT_EQ(get32(&contents[0]), 4u);
}

TEST_F(X86Relocate, RelocationAgainstDiscardedSectionIsCleared) {
  xof *in = load(".text\nmovl $gone, %eax\n.section .gone,\"a\"\ngone: .long 0\n");
  place(in, ".text", 0x401000);
  // An absolute output section is how a discarded input section is marked. The reference is then
  // zeroed and the section still succeeds.
  xof_get_section_by_name(in, ".gone")->output_section = xof_abs_section_ptr;
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  EXPECT_EQ(get32(&contents[1]), 0u);
}

TEST_F(X86Relocate, FieldBeyondTheSectionIsRefusedBeforeAnyEdit) {
  std::string obj =
      assemble("r.s", ".text\nmovl $gone, %eax\n.section .gone,\"a\"\ngone: .long 0\n");
  // The 4-byte field moved to 3 bytes before the end of the 5-byte .text.
  patch(obj, first_rela(obj, ".text"), 2, 8);
  xof *in = open(obj, "elf64-x86-64");
  ASSERT_NE(in, nullptr);
  in->xvec = &vec;
  ASSERT_TRUE(xof_elf_link_add_symbols(in, &info));
  place(in, ".text", 0x401000);
  // Discarding .gone would have the field cleared, a write past the section's end unless the bound
  // is checked first.
  xof_get_section_by_name(in, ".gone")->output_section = xof_abs_section_ptr;
  EXPECT_EQ(relocate(in, ".text"), 0);
  EXPECT_EQ(messages, "%B(%A+0x%lx): reloc against `%s': error %d\n");
  // The immediate keeps what the assembler wrote.
  EXPECT_EQ(contents[0], 0xb8);
}

// Types 41 and 42 of newer assemblers end here: the message names the file and type.
TEST_F(X86Relocate, TypeWithoutARowIsNamedAndFails) {
  std::string obj = assemble("t.s", ".text\nmovl $d, %eax\n.data\nd: .long 0\n");
  long at = first_rela(obj, ".text");
  // r_info follows r_offset at 8. Its low 32 bits are the type, and the upper half, the symbol
  // index, is kept so that only the type changes.
  patch(obj, at + 8, (read64(obj, at + 8) & ~0xffffffffull) | 40, 8);
  xof *in = open(obj, "elf64-x86-64");
  ASSERT_NE(in, nullptr);
  in->xvec = &vec;
  ASSERT_TRUE(xof_elf_link_add_symbols(in, &info));
  place(in, ".text", 0x401000);
  place(in, ".data", 0x402000);
  // Drops anything reported while the symbols were added, so the comparison below covers
  // relocate() alone.
  messages.clear();
  EXPECT_EQ(relocate(in, ".text"), 0);
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_EQ(messages, "%B: unrecognized relocation (0x%x) in section `%A'\n");
}

TEST_F(X86Relocate, UnresolvableRelocationFailsTheSection) {
  xof *lib = load(".data\n.globl shared_var\nshared_var: .quad 0\n");
  ASSERT_NE(lib, nullptr);
  xof *in = load(".text\nmovl $shared_var, %eax\n");
  place(in, ".text", 0x401000);
  // shared_var's section has no place in the output, as for a shared library's.
  EXPECT_EQ(relocate(in, ".text"), 0);
  EXPECT_EQ(messages, "%B(%A+0x%lx): unresolvable %s relocation against symbol `%s'\n");
}

TEST_F(X86Relocate, SignExtendedFieldInWritableDataOfSharedLinkIsRefused) {
  // .reloc puts a 32S relocation on a data word, which no ordinary directive would ask for. A
  // shared object may be loaded at any address, and a sign-extended 32-bit field cannot hold one
  // in general.
  xof *in = load(".data\n.reloc ., R_X86_64_32S, d\n.long 0\nd: .long 0\n");
  place(in, ".data", 0x2000);
  info.executable = 0;
  info.shared = 1;
  EXPECT_EQ(relocate(in, ".data"), 0);
  EXPECT_EQ(messages, "%B: relocation %s against `%s' can not be used when making a shared "
                      "object; recompile with -fPIC\n");
}

// Thread-local sequences of a static executable; .tdata (16 bytes) at
// 0x404000 holds v at offset 4, so v's thread-pointer offset is -12.
class X86Tls : public X86Relocate {
protected:
  xof *load_tls(const std::string &code) {
    // global_v has to be set before this call. While it is false, v is a local symbol with no
    // entry in the hash table, and sym("v") would be null.
    xof *in = load(".text\n" + code + "\n.section .tdata,\"awT\",@progbits\n.long 1\n" +
                   (global_v ? ".globl v\n" : "") + "v: .long 2\n.long 3\n.long 4\n");
    place(in, ".text", 0x401000);
    asection *tdata = place(in, ".tdata", 0x404000);
    elf_hash_table(&info)->tls_sec = tdata->output_section;
    elf_hash_table(&info)->tls_size = 16;
    return in;
  }
  bool global_v = false;
};

TEST_F(X86Tls, GeneralDynamicBecomesLocalExec) {
  xof *in = load_tls(".byte 0x66\nleaq v@tlsgd(%rip), %rdi\n.word 0x6666\nrex64\n"
                     "call __tls_get_addr@PLT\n");
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  // The prefixes pad the leaq and the call to 8 bytes each, so the replacement fits exactly: a
  // 9-byte load of %fs:0 into %rax and a 7-byte leaq -12(%rax), %rax. The last four bytes, f4 ff
  // ff ff, are -12.
  const xof_byte le[] = {0x64, 0x48, 0x8b, 0x04, 0x25, 0,    0,    0,
                         0,    0x48, 0x8d, 0x80, 0xf4, 0xff, 0xff, 0xff};
  EXPECT_EQ(memcmp(contents.data(), le, 16), 0);
  // The call's relocation is passed over with the call.
  EXPECT_TRUE(undefined.empty());
}

TEST_F(X86Tls, LocalDynamicBecomesLocalExec) {
  xof *in = load_tls("leaq v@tlsld(%rip), %rdi\ncall __tls_get_addr@PLT\n"
                     "movl v@dtpoff(%rax), %eax\n");
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  // The leaq and call take 7 + 5 = 12 bytes; three 0x66 prefixes stretch the 9-byte load of %fs:0
  // to the same length.
  const xof_byte le[] = {0x66, 0x66, 0x66, 0x64, 0x48, 0x8b, 0x04, 0x25, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(contents.data(), le, 12), 0);
  // %rax now holds the thread pointer instead of the start of the block, so the field must become
  // -12 rather than the DTPOFF value 4.
  EXPECT_EQ(get32(&contents[14]), static_cast<uint32_t>(-12));
}

struct ie_case {
  const char *code;
  xof_byte before[3], after[3]; // the assembler's bytes, and the rewrite's
};

// A movq becomes a move of an immediate (c7) and an addq a leaq (8d). %rsp keeps a true add (81),
// because a leaq based on %rsp needs one more byte than there is. The register moves to another
// ModRM field, so its REX bit moves too: 4c becomes 49 for %r12, and 4d for %r9, which the leaq
// names twice.
const ie_case ie_cases[] = {
    {"movq v@gottpoff(%rip), %r12", {0x4c, 0x8b, 0x25}, {0x49, 0xc7, 0xc4}},
    {"addq v@gottpoff(%rip), %rsp", {0x48, 0x03, 0x25}, {0x48, 0x81, 0xc4}},
    {"addq v@gottpoff(%rip), %rax", {0x48, 0x03, 0x05}, {0x48, 0x8d, 0x80}},
    {"movq v@gottpoff(%rip), %rdx", {0x48, 0x8b, 0x15}, {0x48, 0xc7, 0xc2}},
    {"addq v@gottpoff(%rip), %r9", {0x4c, 0x03, 0x0d}, {0x4d, 0x8d, 0x89}},
};

class X86InitialExec : public X86Tls, public testing::WithParamInterface<ie_case> {};

TEST_P(X86InitialExec, BecomesAnImmediate) {
  const ie_case &c = GetParam();
  global_v = true;
  xof *in = load_tls(c.code);
  // What the scan leaves for a symbol only reached through initial exec.
  static_cast<elf64_x86_64_link_hash_entry *>(sym("v"))->tls_type = GOT_KIND_TLS_IE;
  // All ones means that no GOT entry was allotted, so the rewrite cannot fall back on one.
  sym("v")->got.offset = ~static_cast<xof_vma>(0);
  xof_byte orig[3];
  ASSERT_TRUE(xof_get_section_contents(in, xof_get_section_by_name(in, ".text"), orig, 0, 3));
  // Checked first, so that an assembler choosing another encoding shows up here and not as a
  // failed rewrite.
  ASSERT_EQ(memcmp(orig, c.before, 3), 0) << c.code;
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  EXPECT_EQ(memcmp(contents.data(), c.after, 3), 0) << c.code;
  EXPECT_EQ(get32(&contents[3]), static_cast<uint32_t>(-12)) << c.code;
}

INSTANTIATE_TEST_SUITE_P(Static, X86InitialExec, testing::ValuesIn(ie_cases));

TEST_F(X86Tls, GeneralDynamicOfALibraryVariableBecomesInitialExec) {
  xof *in = load(".text\n.byte 0x66\nleaq w@tlsgd(%rip), %rdi\n.word 0x6666\nrex64\n"
                 "call __tls_get_addr@PLT\n");
  place(in, ".text", 0x401000);
  htab->sgot = linker_section(in, ".got", 8, 0x403000);
  // 24 bytes, room for exactly one relocation record.
  htab->srelgot = linker_section(in, ".rela.got", 24, 0x400200);
  elf_link_hash_entry *w = sym("w");
  // A dynamic index makes w a symbol that the loader resolves. Its offset is unknown at link time,
  // so the sequence can go no further than initial exec, with the offset read from the GOT.
  w->dynindx = 3;
  w->got.offset = 0;
  static_cast<elf64_x86_64_link_hash_entry *>(w)->tls_type = GOT_KIND_TLS_IE;
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  const xof_byte ie[] = {0x64, 0x48, 0x8b, 0x04, 0x25, 0, 0, 0, 0, 0x48, 0x03, 0x05};
  EXPECT_EQ(memcmp(contents.data(), ie, 12), 0);
  // addq reads the GOT word: 0x403000 from the end of the 16 bytes at 0x401000.
  EXPECT_EQ(get32(&contents[12]), 0x403000u - 0x401010u);
  Elf_Internal_Rela rela;
  xof_elf64_swap_reloca_in(obfd, htab->srelgot->contents, &rela);
  // The GOT word is left to the loader through a TPOFF64 record that names symbol 3, and bit 0 of
  // the offset marks the entry as done.
  EXPECT_EQ(rela.r_offset, 0x403000u);
  EXPECT_EQ(rela.r_info, ELF64_R_INFO(3, R_X86_64_TPOFF64));
  EXPECT_EQ(w->got.offset, 1u);
}

// A shared library: .text at 0x1000, .data at 0x2000.
class X86Shared : public X86Relocate {
protected:
  xof *load_shared(const std::string &text) {
    // Set before the symbols are added, so that they already enter the table as part of a shared
    // link.
    info.executable = 0;
    info.shared = 1;
    xof *in = load(text);
    place(in, ".text", 0x1000);
    if (xof_get_section_by_name(in, ".data") != nullptr)
      place(in, ".data", 0x2000);
    return in;
  }
};

struct pc_text_case {
  const char *target;
  bool call; // after a call opcode, else at offset 0 of .text
  bool ok;
};

const pc_text_case pc_text_cases[] = {
    {"hf", true, true}, // a hidden function of the library
    {"hf", false, true},
    {"g", true, false}, // a preemptible function
    {"g", false, false},
};

class X86SharedText : public X86Shared, public testing::WithParamInterface<pc_text_case> {};

TEST_P(X86SharedText, PcRelativeReferences) {
  const pc_text_case &c = GetParam();
  // The - 4 stands for the distance from the field to the next instruction. With the opcode the
  // field is at 0x1001 and holds 0x1100 - 0x1005 = 0xfb; without it the field is at 0x1000 and
  // holds 0xfc.
  std::string ref = std::string(c.call ? ".byte 0xe8\n" : "") + ".long " + c.target + " - . - 4\n";
  xof *in = load_shared(".text\n" + ref + ".section .text.f,\"ax\"\n.globl hf\n.hidden hf\n" +
                        "hf: ret\n.globl g\ng: ret\n");
  place(in, ".text.f", 0x1100);
  // With a dynamic index g can be overridden by another module, so its distance from .text is not
  // fixed at link time. The hidden hf cannot be, and its distance is.
  sym("g")->dynindx = 1;
  int result = relocate(in, ".text");
  EXPECT_EQ(result, c.ok ? 1 : 0) << messages;
  if (c.ok)
    EXPECT_EQ(get32(&contents[c.call ? 1 : 0]), c.call ? 0x1100u - 0x1005u : 0x1100u - 0x1004u);
  else
    EXPECT_EQ(messages, "%B: relocation %s against %s `%s' can not be used when making a shared "
                        "object%s\n");
}

INSTANTIATE_TEST_SUITE_P(Shared, X86SharedText, testing::ValuesIn(pc_text_cases));

TEST_F(X86Shared, AbsoluteWordsGetDynamicRelocations) {
  xof *in = load_shared(".data\n.quad local + 8\n.quad g\nlocal: .quad 0\n.globl g\ng: .quad 0\n");
  asection *data = xof_get_section_by_name(in, ".data");
  asection *rela = linker_section(in, ".rela.data", 48, 0x800);
  // The relocation writes its dynamic records to the section named here, which the scan would have
  // set. 48 bytes hold the two records.
  elf_section_data(data)->sreloc = rela;
  sym("g")->dynindx = 2;
  ASSERT_EQ(relocate(in, ".data"), 1) << messages;
  // The local word is written and also made relative; the global one is the loader's.
  EXPECT_EQ(get64(&contents[0]), 0x2018u);
  // g's word stays 0 in the file, because its record names symbol 2 and carries the addend itself.
  // The local word is at 0x2010 + 8 = 0x2018, a value repeated as the relative record's addend.
  EXPECT_EQ(get64(&contents[8]), 0u);
  Elf_Internal_Rela r0, r1;
  xof_elf64_swap_reloca_in(obfd, rela->contents, &r0);
  xof_elf64_swap_reloca_in(obfd, rela->contents + 24, &r1);
  EXPECT_EQ(r0.r_offset, 0x2000u);
  EXPECT_EQ(r0.r_info, ELF64_R_INFO(0, R_X86_64_RELATIVE));
  EXPECT_EQ(r0.r_addend, 0x2018);
  EXPECT_EQ(r1.r_offset, 0x2008u);
  EXPECT_EQ(r1.r_info, ELF64_R_INFO(2, R_X86_64_64));
  EXPECT_EQ(r1.r_addend, 0);
}

TEST_F(X86Shared, DynamicRelocationWithoutRoomFailsTheSection) {
  xof *in = load_shared(".data\n.quad local\nlocal: .quad 0\n");
  // The record section has size 0, so the one record needed does not fit and the section must
  // fail.
  elf_section_data(xof_get_section_by_name(in, ".data"))->sreloc =
      linker_section(in, ".rela.data", 0, 0x800);
  EXPECT_EQ(relocate(in, ".data"), 0);
}

// References to an indirect function of a static executable, whose .iplt
// entry is at 0x400800.
struct ifunc_case {
  const char *data; // in .data at 0x402000
  int result;
  const char *message;
  // 0 for the refused cases, where the field's contents are not checked.
  unsigned int width;
  uint64_t expected; // the field at the start of .data
};

// The symbol's value is taken to be the address of its PLT entry. An addend of 4 would point into
// the middle of that entry, so it is refused, and a 16-bit field is a type the indirect case does
// not handle.
const ifunc_case ifunc_cases[] = {
    {".quad sel", 1, "", 8, 0x400800},
    {".long sel - .", 1, "", 4, 0xffffe800}, // 0x400800 - 0x402000
    {".quad sel + 4", 0,
     "%B: relocation %s against STT_GNU_IFUNC symbol `%s' has non-zero addend: %d\n", 0, 0},
    {".word sel", 0, "%B: relocation %s against STT_GNU_IFUNC symbol `%s' isn't handled by %s\n", 0,
     0},
};

class X86Ifunc : public X86Relocate, public testing::WithParamInterface<ifunc_case> {};

TEST_P(X86Ifunc, GoesThroughThePltEntry) {
  const ifunc_case &c = GetParam();
  xof *in = load(std::string(".text\n.type sel, @gnu_indirect_function\n.globl sel\nsel: ret\n") +
                 ".data\n" + c.data + "\n");
  place(in, ".text", 0x401000);
  place(in, ".data", 0x402000);
  // A static executable has no .plt here, so the entry is in .iplt. That table has no reserved
  // first entry, and sel's offset can be 0.
  htab->iplt = linker_section(in, ".iplt", 16, 0x400800);
  sym("sel")->plt.offset = 0;
  EXPECT_EQ(relocate(in, ".data"), c.result) << messages;
  EXPECT_EQ(messages, c.message);
  if (c.width != 0)
    EXPECT_EQ(c.width == 8 ? get64(contents.data()) : get32(contents.data()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Static, X86Ifunc, testing::ValuesIn(ifunc_cases));

TEST_F(X86Shared, LocalGotEntryIsMadeRelative) {
  xof *in = load_shared(".text\nmovq d@GOTPCREL(%rip), %rax\nmovq d@GOTPCREL(%rip), %rax\n"
                        ".data\nd: .quad 0\n");
  htab->sgot = linker_section(in, ".got", 8, 0x3000);
  htab->srelgot = linker_section(in, ".rela.got", 24, 0x800);
  // What the scan and the sizing leave for one local GOT entry at 0.
  elf_tdata(in)->local_got.offsets =
      static_cast<xof_vma *>(xof_zalloc(in, 17 * elf_tdata(in)->symtab_hdr.sh_info));
  // The zeroed array gives each local symbol the offset 0 with bit 0 clear, so the first reference
  // fills the entry and the second finds it marked.
  ASSERT_EQ(relocate(in, ".text"), 1) << messages;
  EXPECT_EQ(get64(htab->sgot->contents), 0x2000u);
  // One record for both references.
  EXPECT_EQ(htab->srelgot->reloc_count, 1u);
  Elf_Internal_Rela r;
  xof_elf64_swap_reloca_in(obfd, htab->srelgot->contents, &r);
  EXPECT_EQ(r.r_offset, 0x3000u);
  EXPECT_EQ(r.r_info, ELF64_R_INFO(0, R_X86_64_RELATIVE));
  EXPECT_EQ(r.r_addend, 0x2000);
  // The second instruction ends at 0x100e and still reaches the entry at 0x3000, so the mark was
  // removed from the offset before use.
  EXPECT_EQ(get32(&contents[10]), 0x3000u - 0x100eu);
}

// The lazy PLT of an executable: .plt at 0x400400, .got.plt at 0x600800.
class X86Plt : public X86Relocate {
protected:
  void SetUp() override {
    X86Relocate::SetUp();
    // Loaded to bring ext into the table and to own the linker's sections. Its .text is neither
    // placed nor relocated.
    dynobj = load(".text\ncall ext@PLT\n");
    ASSERT_NE(dynobj, nullptr);
    htab->dynobj = dynobj;
    htab->dynamic_sections_created = true;
    htab->splt = linker_section(dynobj, ".plt", 32, 0x400400);
    // Three reserved 8-byte words and then ext's slot at 24, address 0x600818. .plt likewise holds
    // the reserved entry and ext's at 16, and .rela.plt one record.
    htab->sgotplt = linker_section(dynobj, ".got.plt", 32, 0x600800);
    htab->srelplt = linker_section(dynobj, ".rela.plt", 24, 0x400300);
    htab->sgot = linker_section(dynobj, ".got", 0, 0x6007f8);
    htab->srelgot = linker_section(dynobj, ".rela.got", 0, 0x400200);
    dynamic = linker_section(dynobj, ".dynamic", 48, 0x600700);
    ext = sym("ext");
    ext->plt.offset = 16;
    ext->got.offset = ~static_cast<xof_vma>(0);
    ext->dynindx = 1;
  }
  xof *dynobj = nullptr;
  asection *dynamic = nullptr;
  elf_link_hash_entry *ext = nullptr;
};

TEST_F(X86Plt, EntriesAndSlotsByteForByte) {
  Elf_Internal_Sym out = {};
  // Preset to the PLT entry's address, so that the zero expected at the end shows it was cleared.
  out.st_value = 0x400410;
  ASSERT_TRUE(elf64_x86_64_finish_dynamic_symbol(obfd, &info, ext, &out)) << messages;
  ASSERT_TRUE(elf64_x86_64_finish_dynamic_sections(obfd, &info)) << messages;
  const xof_byte *plt = htab->splt->contents;
  // The push reads 0x600808 from 0x400406 and the jump 0x600810 from 0x40040c, giving the
  // displacements 0x200402 and 0x200404.
  const xof_byte plt0[] = {0xff, 0x35, 0x02, 0x04, 0x20, 0x00, 0xff, 0x25,
                           0x04, 0x04, 0x20, 0x00, 0x0f, 0x1f, 0x40, 0x00};
  EXPECT_EQ(memcmp(plt, plt0, 16), 0);
  // jmpq *0x600818(%rip); pushq $0; jmp entry 0.
  const xof_byte plt1[] = {0xff, 0x25, 0x02, 0x04, 0x20, 0x00, 0x68, 0x00,
                           0x00, 0x00, 0x00, 0xe9, 0xe0, 0xff, 0xff, 0xff};
  EXPECT_EQ(memcmp(plt + 16, plt1, 16), 0);
  // The slot first points at the pushq of its own entry, 6 bytes in. The first call so falls
  // through to entry 0 and on to the resolver, until the loader stores the real address.
  EXPECT_EQ(get64(htab->sgotplt->contents + 24), 0x400416u);
  EXPECT_EQ(get64(htab->sgotplt->contents), 0x600700u);
  Elf_Internal_Rela rela;
  xof_elf64_swap_reloca_in(obfd, htab->srelplt->contents, &rela);
  EXPECT_EQ(rela.r_offset, 0x600818u);
  EXPECT_EQ(rela.r_info, ELF64_R_INFO(1, R_X86_64_JUMP_SLOT));
  // Undefined and never compared: the dynamic symbol's value is 0.
  EXPECT_EQ(out.st_shndx, SHN_UNDEF);
  EXPECT_EQ(out.st_value, 0u);
}

TEST_F(X86Plt, ComparedFunctionKeepsItsPltAddress) {
  Elf_Internal_Sym out = {};
  out.st_value = 0x400410;
  // Code that compares the function's address uses the PLT entry as that address. The dynamic
  // symbol has to carry it, or other modules would see a different one.
  ext->pointer_equality_needed = 1;
  ASSERT_TRUE(elf64_x86_64_finish_dynamic_symbol(obfd, &info, ext, &out));
  EXPECT_EQ(out.st_value, 0x400410u);
}

TEST_F(X86Plt, DynamicTagsGetTheirValues) {
  // Tag and value pairs of 8 bytes each, ended by DT_NULL. DT_RELASZ starts as the size of all
  // records, and the 24 bytes of .rela.plt are taken off it: 72 - 24 = 48.
  const uint64_t tags[][2] = {{DT_PLTGOT, 0}, {DT_RELASZ, 72}, {DT_NULL, 0}};
  for (int i = 0; i < 3; i++) {
    xof_putl64(tags[i][0], dynamic->contents + 16 * i);
    xof_putl64(tags[i][1], dynamic->contents + 16 * i + 8);
  }
  htab->srelplt->output_section->size = 24;
  ASSERT_TRUE(elf64_x86_64_finish_dynamic_sections(obfd, &info));
  EXPECT_EQ(get64(dynamic->contents + 8), 0x600800u);
  EXPECT_EQ(get64(dynamic->contents + 24), 48u);
}

TEST_F(X86Plt, CopyRelocationWithoutRoomIsRefused) {
  // No room for the copy record that needs_copy asks for. The symbol is otherwise complete,
  // defined in .dynbss and without a PLT entry, so the missing room is what stops it.
  htab->srelbss = linker_section(dynobj, ".rela.bss", 0, 0x400100);
  asection *bss = linker_section(dynobj, ".dynbss", 8, 0x601000);
  elf_link_kind(ext) = xof_link_hash_defined;
  elf_root(ext)->u.def.section = bss;
  elf_root(ext)->u.def.value = 0;
  ext->plt.offset = ~static_cast<xof_vma>(0);
  ext->needs_copy = 1;
  EXPECT_FALSE(elf64_x86_64_finish_dynamic_symbol(obfd, &info, ext, nullptr));
  // A refused record must not be counted either.
  EXPECT_EQ(htab->srelbss->reloc_count, 0u);
}

TEST(X86RelocClass, DynamicRelocationsSortByClass) {
  const std::pair<unsigned int, elf_reloc_type_class> cases[] = {
      {R_X86_64_JUMP_SLOT, reloc_class_plt},
      {R_X86_64_RELATIVE, reloc_class_relative},
      {R_X86_64_COPY, reloc_class_copy},
      {R_X86_64_GLOB_DAT, reloc_class_normal},
      {R_X86_64_IRELATIVE, reloc_class_normal}};
  for (const auto &[type, cls] : cases) {
    Elf_Internal_Rela rela = {};
    // The symbol index is 3 throughout, so the class depends on the type alone. GLOB_DAT and
    // IRELATIVE have no class of their own and come out as normal.
    rela.r_info = ELF64_R_INFO(3, type);
    EXPECT_EQ(elf64_x86_64_reloc_type_class(&rela), cls) << type;
  }
  asection plt = {};
  plt.vma = 0x1000;
  // Entry numbers leave out the reserved first entry: number i is at vma + (i + 1) * 16, so 2
  // gives 0x1030.
  EXPECT_EQ(elf64_x86_64_plt_sym_val(0, &plt, nullptr), 0x1010u);
  EXPECT_EQ(elf64_x86_64_plt_sym_val(2, &plt, nullptr), 0x1030u);
}

} // namespace
