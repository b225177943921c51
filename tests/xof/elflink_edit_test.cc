// Mergeable sections and stabs through the ELF linker: assembled objects
// mapped by name, merged, pruned, laid out and written by the final link,
// read back with llvm-readelf and llvm-objcopy.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <string>

#include "elf_files.h"
#include "xof/elf-link.h"
#include "xof/elflink-final.h"

namespace {

std::string messages;
// Messages of the library, with %B and %A filled in as the linker would.
void record(const char *fmt, ...) {
  // %B and %A are replaced in a first pass that takes their arguments from ap, and vsnprintf then
  // goes on with whatever is left. This works as long as they come before the ordinary conversions
  // in the format.
  va_list ap;
  va_start(ap, fmt);
  std::string f;
  for (const char *p = fmt; *p != '\0'; p++) {
    if (p[0] == '%' && (p[1] == 'B' || p[1] == 'A')) {
      f += p[1] == 'B' ? va_arg(ap, xof *)->filename : va_arg(ap, asection *)->name;
      p++;
    } else {
      f += *p;
    }
  }
  char buf[1024];
  vsnprintf(buf, sizeof buf, f.c_str(), ap);
  va_end(ap);
  messages += std::string(buf) + "\n";
}

// Accepts the relocations of an input without looking at them, so reading a file needs no
// machine-specific code.
xof_boolean scan_ok(xof *, xof_link_info *, asection *, const Elf_Internal_Rela *) { return true; }
int relocate_nothing(xof *, xof_link_info *, xof *, asection *, xof_byte *, Elf_Internal_Rela *,
                     Elf_Internal_Sym *, asection **) {
  // Reports success and leaves the contents as assembled. A field that refers to a symbol thus
  // keeps the 0 written by the assembler, and the expected stabs below count on that.
  return 1;
}
std::string failures;
// Keeps the bare format. An empty string at the end of a test means that the linker reported
// nothing this way.
void note_failure(const char *fmt, ...) { failures += fmt; }
const xof_link_callbacks callbacks = {.einfo = note_failure};

class ElfSecMerge : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    bed = *static_cast<const elf_backend_data *>(xof_elf64_little_generic_vec.backend_data);
    bed.check_relocs = scan_ok;
    bed.elf_backend_relocate_section = relocate_nothing;
    bed.elf_machine_code = EM_X86_64;
    vec = xof_elf64_little_generic_vec;
    // Has to follow the copy of the vector above, which would otherwise put the generic back-end
    // data in place of bed and its hooks.
    vec.backend_data = &bed;
    messages.clear();
    failures.clear();
    saved_handler = xof_set_error_handler(record);
    // Needed before the first input is read; TearDown frees it, so no test sees the sections of
    // another.
    ASSERT_TRUE(xof_section_already_linked_table_init());
  }
  void TearDown() override {
    xof_section_already_linked_table_free();
    xof_set_error_handler(saved_handler);
    ElfFiles::TearDown();
  }

  // Links the assembled TEXTS into the executable OUT, merging on the way.
  bool link(const std::vector<std::string> &texts, const std::string &out) {
    xof *obfd = xof_openw(out.c_str(), "elf64-little");
    EXPECT_NE(obfd, nullptr);
    if (obfd == nullptr || !xof_set_format(obfd, xof_object))
      return false;
    // The output is opened under the name of a registered target, and the fixture's vector is put
    // in afterwards. Both ways out below put the registered one back before closing.
    obfd->xvec = &vec;
    EXPECT_TRUE(xof_default_set_arch_mach(obfd, xof_arch_i386, 0));
    xof_link_info info = {};
    info.executable = 1;
    info.keep_memory = 1;
    info.output_xof = obfd;
    info.callbacks = &callbacks;
    info.hash = _xof_elf_link_hash_table_create(obfd);
    xof **tail = &info.input_xofs;
    for (const std::string &text : texts) {
      names.push_back(assemble(std::to_string(names.size()) + ".s", text));
      xof *abfd = open(names.back());
      EXPECT_NE(abfd, nullptr);
      if (abfd == nullptr)
        return false;
      abfd->xvec = &vec;
      // An input that is refused ends the link early, but the table is still freed and the output
      // closed, so a test may simply expect false.
      if (!xof_elf_link_add_symbols(abfd, &info)) {
        _xof_elf_link_hash_table_free(info.hash);
        obfd->xvec = &xof_elf64_little_generic_vec;
        xof_close(obfd);
        return false;
      }
      *tail = abfd;
      tail = &abfd->link_next;
    }
    // Each input section goes to the output section of its name; merging
    // comes after mapping and before sizing, as in the linker.
    std::map<std::string, asection *> outputs;
    for (xof *abfd = info.input_xofs; abfd != nullptr; abfd = abfd->link_next)
      for (asection *isec = abfd->sections; isec != nullptr; isec = isec->next) {
        // Stabs are not allocated, but they have to be mapped as well. The prefix also takes in
        // .stabstr.
        bool stabs = strncmp(isec->name, ".stab", 5) == 0;
        if (((isec->flags & SECT_ALLOCATE) == 0 && !stabs) ||
            isec->output_section == xof_abs_section_ptr)
          continue;
        // A reference into the map: the first section of a name finds null here, and the output
        // section made for it is stored for the inputs that follow.
        asection *&osec = outputs[isec->name];
        if (osec == nullptr) {
          osec = xof_make_section_anyway_with_flags(
              obfd, isec->name, isec->flags & ~(SECT_HAS_RELOCS | SECT_DROP_FROM_OUTPUT));
          _xof_elf_init_private_section_data(abfd, isec, obfd, osec, &info);
          if (!stabs) {
            // The new name is already in the map and counts: the first output section goes to
            // 0x1000, the second to 0x2000. The tests rely on these addresses, with .text first in
            // an assembled object.
            osec->vma = 0x1000 * outputs.size();
            osec->user_set_vma = true;
          }
        }
        isec->output_section = osec;
        // What the layout does with sections named to be discarded.
        if (discard.count(isec->name) != 0)
          isec->output_section = xof_abs_section_ptr;
      }
    EXPECT_TRUE(_xof_elf_merge_sections(obfd, &info));
    // Needs the mapping to know which code was discarded, and comes before sizing because it can
    // shrink sections. It tells whether stabs of discarded code were removed; leaving out a
    // repeated header doesn't count.
    pruned = xof_elf_discard_info(obfd, &info);
    for (xof *abfd = info.input_xofs; abfd != nullptr; abfd = abfd->link_next)
      for (asection *isec = abfd->sections; isec != nullptr; isec = isec->next) {
        asection *osec = isec->output_section;
        if (osec == nullptr || osec == xof_abs_section_ptr ||
            (isec->flags & SECT_DROP_FROM_OUTPUT) != 0)
          continue;
        if (isec->alignment_power > osec->alignment_power)
          osec->alignment_power = isec->alignment_power;
        xof_vma align = static_cast<xof_vma>(1) << isec->alignment_power;
        // Rounds the end of the output section up to the alignment of the input: a size of 10 and
        // a power of 2 give (10 + 3) & ~3 = 12.
        isec->output_offset = (osec->size + align - 1) & ~(align - 1);
        // Tells the final link to copy this input section to its offset. The size is read here,
        // after merging and pruning, so that the smaller size is used.
        xof_link_order *lo = xof_new_link_order(obfd, osec);
        lo->type = xof_indirect_link_order;
        lo->offset = isec->output_offset;
        lo->size = isec->size;
        lo->u.indirect.section = isec;
        osec->size = isec->output_offset + isec->size;
      }
    // A problem reported through the callbacks can leave this result true, so tests for such
    // problems look at failures too.
    bool ok = xof_elf_final_link(obfd, &info);
    _xof_elf_link_hash_table_free(info.hash);
    obfd->xvec = &xof_elf64_little_generic_vec;
    EXPECT_TRUE(xof_close(obfd));
    return ok;
  }

  std::string readelf(const std::string &args, const std::string &file) {
    std::string out = path("readelf.txt");
    // The expected strings are pieces of whole lines, which -W keeps from being wrapped. Error
    // output goes into the same file and so shows up in the failure text.
    std::string cmd = "llvm-readelf -W " + args + " " + file + " > " + out + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The raw contents of section NAME of FILE.
  std::string dump(const std::string &file, const std::string &name) {
    // The second output, dump.o, is there to be ignored: without it llvm-objcopy would write its
    // result over FILE.
    std::string bin = path("dump.bin");
    std::string cmd =
        "llvm-objcopy --dump-section " + name + "=" + bin + " " + file + " " + path("dump.o");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(bin, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A list and not a vector, because its strings stay where they are as it grows. A pointer to an
  // earlier file name is still good when a message is made from it.
  std::list<std::string> names;
  std::set<std::string> discard; // input sections the layout discards
  bool pruned = false;
  elf_backend_data bed;
  xof_target vec;
  xof_error_handler_type saved_handler = nullptr;
};

TEST_F(ElfSecMerge, StringsAreKeptOnceAndSymbolsFollowThem) {
  std::string out = path("m");
  // In the second input tail lies at offset 6 and local_one at 9. After merging they are at 7 and
  // 6, so the symbols must follow their strings one by one and not by a shift of the whole
  // section.
  ASSERT_TRUE(link({".section .rodata.str1.1,\"aMS\",@progbits,1\n"
                    ".globl hello\nhello: .asciz \"hello\"\n.asciz \"abc\"\n"
                    ".text\n.globl _start\n_start: ret\n",
                    ".section .rodata.str1.1,\"aMS\",@progbits,1\n"
                    ".globl tail\n.asciz \"hello\"\ntail: .asciz \"bc\"\n"
                    "local_one: .asciz \"abc\"\n.globl ref_local\n.text\nref_local: ret\n"},
                   out))
      << messages;
  std::string strings = readelf("-p .rodata.str1.1", out);
  // "bc" folds into "abc" and the second copies go: 10 bytes in all.
  EXPECT_NE(strings.find("[     0] hello"), std::string::npos) << strings;
  EXPECT_NE(strings.find("[     6] abc"), std::string::npos) << strings;
  EXPECT_EQ(strings.find("[     a]"), std::string::npos) << strings;
  std::string sections = readelf("-S", out);
  EXPECT_NE(sections.find(".rodata.str1.1    PROGBITS        0000000000002000 000045 00000a"),
            std::string::npos)
      << sections;
  std::string syms = readelf("-s", out);
  EXPECT_NE(syms.find("0000000000002000     0 NOTYPE  GLOBAL DEFAULT     2 hello"),
            std::string::npos)
      << syms;
  // "bc" is the end of the "abc" at offset 6, so tail points one byte into it.
  EXPECT_NE(syms.find("0000000000002007     0 NOTYPE  GLOBAL DEFAULT     2 tail"),
            std::string::npos)
      << syms;
  EXPECT_NE(syms.find("0000000000002006     0 NOTYPE  LOCAL  DEFAULT     2 local_one"),
            std::string::npos)
      << syms;
  EXPECT_EQ(failures, "");
}

// The value 1 occurs with four bytes and with eight. The two sections must not share entries, and
// in each a value found in both inputs is written once.
TEST_F(ElfSecMerge, ConstantsOfTwoSizesMergeApart) {
  std::string out = path("c");
  ASSERT_TRUE(link({".section .rodata.cst4,\"aM\",@progbits,4\n.long 1\n.long 2\n"
                    ".section .rodata.cst8,\"aM\",@progbits,8\n.quad 1\n"
                    ".text\n.globl _start\n_start: ret\n",
                    ".section .rodata.cst4,\"aM\",@progbits,4\n.long 2\n.long 3\n"
                    ".section .rodata.cst8,\"aM\",@progbits,8\n.quad 1\n.quad 2\n"},
                   out))
      << messages;
  std::string sections = readelf("-S", out);
  // 1, 2, 3 of four bytes; 1, 2 of eight.
  EXPECT_NE(sections.find(".rodata.cst4      PROGBITS        0000000000002000 "), std::string::npos)
      << sections;
  std::string cst4 = readelf("-x .rodata.cst4", out);
  EXPECT_NE(cst4.find("0x00002000 01000000 02000000 03000000"), std::string::npos) << cst4;
  std::string cst8 = readelf("-x .rodata.cst8", out);
  EXPECT_NE(cst8.find("0x00003000 01000000 00000000 02000000 00000000"), std::string::npos) << cst8;
}

TEST_F(ElfSecMerge, ASymbolBeyondAMergedSectionFailsTheLink) {
  std::string out = path("o");
  EXPECT_TRUE(link({".section .rodata.str1.1,\"aMS\",@progbits,1\n.asciz \"x\"\n"
                    ".globl past\npast = . + 5\n.text\n.globl _start\n_start: ret\n"},
                   out));
  // The string takes 2 bytes, so "past" lies at 2 + 5 = 7, the offset in the message.
  EXPECT_EQ(messages, names.front() + ": access beyond end of merged section (7)\n");
  // The final link goes on, but the link counts as failed.
  EXPECT_EQ(failures, "%X");
}

// One stab entry in assembler form.
std::string stab(const std::string &strx, int type, int desc, const std::string &value) {
  // One entry has 12 bytes: string index (4), type (1), a zero byte, desc (2) and value (4). The
  // index and value are passed as text, so a symbol name such as "keep" can stand for the value.
  return ".long " + strx + "\n.byte " + std::to_string(type) + ", 0\n.short " +
         std::to_string(desc) + "\n.long " + value + "\n";
}

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; i++)
    s += static_cast<char>(v >> (8 * i));
  return s;
}
// The same 12 bytes as they should appear in the output, little-endian. Characters are appended
// one at a time, so zero bytes are kept.
std::string entry(uint32_t strx, int type, int desc, uint32_t value) {
  return le32(strx) + static_cast<char>(type) + '\0' + static_cast<char>(desc) +
         static_cast<char>(desc >> 8) + le32(value);
}

// A unit that includes h.h, whose one type stab names file number N.
std::string unit(const char *main_file, int n) {
  std::string type = "int:t(" + std::to_string(n) + ",1)=r(" + std::to_string(n) + ",1);0;1;";
  // The strings start at 0 (empty), 1 (file name), 5 (h.h) and 9 (type). The type has 22
  // characters and its end byte, so the table is 32 bytes long. The first stab is the unit's
  // header: it states the 4 entries after it and those 32 bytes. This holds for main file names of
  // three characters.
  return std::string(".section .stabstr,\"\",@progbits\n.asciz \"\"\n.asciz \"") + main_file +
         "\"\n.asciz \"h.h\"\n.asciz \"" + type + "\"\n" + ".section .stab,\"\",@progbits\n" +
         stab("1", 0, 4, "32") + stab("5", 0x82, 0, "0") + stab("9", 0x80, 0, "0") +
         stab("0", 0xa2, 0, "0") + stab("1", 0x64, 0, "0") + ".text\n";
}

TEST_F(ElfSecMerge, AHeaderSeenBeforeIsLeftOutAndStringsAreShared) {
  std::string out = path("s");
  ASSERT_TRUE(link({unit("a.c", 0) + ".globl _start\n_start: ret\n", unit("b.c", 1)}, out))
      << messages;
  // The header's type stab differs only in its file number: the second copy
  // is a duplicate, its N_BINCL becomes N_EXCL with the same sum.
  const uint32_t sum = 1302; // the characters of "int:t(,1)=r(,1);0;1;"
  // One header is left for both units, with 6 entries after it and 36 bytes of strings: the first
  // unit's 32 and "b.c" with its end byte. The sum leaves out the number after each "(", which is
  // why file numbers 0 and 1 give the same one.
  std::string expected = entry(1, 0, 6, 36) + entry(5, 0x82, 0, sum) + entry(9, 0x80, 0, 0) +
                         entry(0, 0xa2, 0, 0) + entry(1, 0x64, 0, 0) + entry(5, 0xc2, 0, sum) +
                         entry(32, 0x64, 0, 0);
  EXPECT_EQ(dump(out, ".stab"), expected);
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; a plain literal would end at the first of them.
  EXPECT_EQ(dump(out, ".stabstr"), "\0a.c\0h.h\0int:t(0,1)=r(0,1);0;1;\0b.c\0"s);
  EXPECT_FALSE(pruned);
}

TEST_F(ElfSecMerge, TheStabsOfDiscardedCodeGo) {
  discard = {".text.dead"};
  std::string out = path("d");
  // Type 0x24 begins a function if it has a name and ends it if the string is empty, with 0x44
  // line entries between them. Type 0x26 is a static variable, here one placed in the dead
  // section.
  ASSERT_TRUE(link({".section .text.keep,\"ax\",@progbits\nkeep: ret\n"
                    ".section .text.dead,\"ax\",@progbits\ndead: ret\n"
                    ".text\n.globl _start\n_start: ret\n"
                    ".section .stabstr,\"\",@progbits\n.asciz \"\"\n.asciz \"k\"\n.asciz "
                    "\"d\"\n.asciz \"v\"\n"
                    ".section .stab,\"\",@progbits\n" +
                    stab("0", 0, 8, "7") + stab("1", 0x24, 0, "keep") + stab("0", 0x44, 0, "0") +
                    stab("0", 0x24, 0, "1") + stab("3", 0x24, 0, "dead") + stab("0", 0x44, 0, "0") +
                    stab("0", 0x24, 0, "1") + stab("5", 0x26, 0, "dead") + stab("1", 0x64, 0, "0")},
                   out))
      << messages;
  EXPECT_TRUE(pruned);
  // The three entries of the dead function and its static variable are gone, so the count in the
  // header drops from 8 to 4. The string size stays 7: strings are not removed with their stabs.
  std::string expected = entry(0, 0, 4, 7) + entry(1, 0x24, 0, 0) + entry(0, 0x44, 0, 0) +
                         entry(0, 0x24, 0, 1) + entry(1, 0x64, 0, 0);
  EXPECT_EQ(dump(out, ".stab"), expected);
}

TEST_F(ElfSecMerge, AStringIndexAtTheEndOfTheStringsIsAnError) {
  // The string table holds 3 bytes, so 2 is the last valid index and 3 is the first one past the
  // end. The bad entry is the second, at offset 12, which the message gives as 0xc.
  EXPECT_FALSE(link({".section .stabstr,\"\",@progbits\n.asciz \"ab\"\n"
                     ".section .stab,\"\",@progbits\n" +
                     stab("0", 0, 1, "3") + stab("3", 0x64, 0, "0")},
                    path("e")));
  EXPECT_EQ(messages, names.front() + "(.stab+0xc): Stabs entry has invalid string index.\n");
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
}

TEST_F(ElfSecMerge, ADuplicateHeaderWithoutItsEndStopsAtTheNextUnit) {
  // Three units in one section; the second repeats h.h without its N_EINCL.
  std::string out = path("u");
  // Each header stab gives the size of its unit's strings: 7, 7 and 5. String indexes count from
  // the start of the unit's own strings, so the bases are 0, 7 and 14, and index 1 in the third
  // unit is byte 15, where x.c starts.
  ASSERT_TRUE(link({".text\n.globl _start\n_start: ret\n"
                    ".section .stabstr,\"\",@progbits\n"
                    ".asciz \"\"\n.asciz \"h.h\"\n.asciz \"t\"\n"
                    ".asciz \"\"\n.asciz \"h.h\"\n.asciz \"t\"\n"
                    ".asciz \"\"\n.asciz \"x.c\"\n"
                    ".section .stab,\"\",@progbits\n" +
                    stab("0", 0, 0, "7") + stab("1", 0x82, 0, "0") + stab("5", 0x80, 0, "0") +
                    stab("0", 0xa2, 0, "0") + stab("0", 0, 0, "7") + stab("1", 0x82, 0, "0") +
                    stab("5", 0x80, 0, "0") + stab("0", 0, 0, "5") + stab("1", 0x64, 0, "0")},
                   out))
      << messages;
  // The third unit's header still moves the string base: its N_SO names x.c.
  const uint32_t sum = 't';
  // Of nine stabs six remain: the second unit's type and the two later headers go. The strings are
  // the empty one, h.h, t and x.c at 0, 1, 5 and 7, which makes 11 bytes. The input headers state
  // 0 entries, yet the output states 5, so the count is worked out anew.
  std::string expected = entry(0, 0, 5, 11) + entry(1, 0x82, 0, sum) + entry(5, 0x80, 0, 0) +
                         entry(0, 0xa2, 0, 0) + entry(1, 0xc2, 0, sum) + entry(7, 0x64, 0, 0);
  EXPECT_EQ(dump(out, ".stab"), expected);
}

} // namespace
