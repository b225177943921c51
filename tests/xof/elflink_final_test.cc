// The ELF final link through a vector with the ELF linker and a back end
// that leaves contents alone: relocatable links of assembled objects, read
// back with llvm-readelf.
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <string>

#include "elf_files.h"
#include "xof/elflink-final.h"

namespace {

// Collects what the library reports, one line per report. SetUp clears it, and a test that links
// several times clears it again before each link.
std::string messages;
// Keeps only the format string and ignores the arguments, so tests look for the text with its
// placeholders in it, such as "%B: %s symbol `%s' isn't defined".
void record(const char *fmt, ...) { messages += std::string(fmt) + "\n"; }

// Accepts every relocation section without recording anything about it, so loading an input does
// not depend on a real back end's scan.
xof_boolean scan_ok(xof *, xof_link_info *, asection *, const Elf_Internal_Rela *) { return true; }
// Reports success without touching the contents or the relocations. Section bytes therefore reach
// the output just as they were assembled, and the tests can compare them directly.
int relocate_nothing(xof *, xof_link_info *, xof *, asection *, xof_byte *, Elf_Internal_Rela *,
                     Elf_Internal_Sym *, asection **) {
  return 1;
}
// Leaves out every symbol named "hidden_by_hook".
int omit_hook(xof_link_info *, const char *name, Elf_Internal_Sym *, asection *,
              elf_link_hash_entry *) {
  // The null test has to come first because strcmp may not be given a null name. The answer 2
  // leaves the symbol out, and 1 lets it be written.
  return name != nullptr && strcmp(name, "hidden_by_hook") == 0 ? 2 : 1;
}

// Lets a repeated definition pass, so that it does not end the link by itself.
xof_boolean ok_multiple_definition(xof_link_info *, const char *, xof *, asection *, xof_vma, xof *,
                                   asection *, xof_vma) {
  return true;
}
xof_boolean ok_multiple_common(xof_link_info *, const char *, xof *, xof_link_hash_type, xof_vma,
                               xof *, xof_link_hash_type, xof_vma) {
  return true;
}
// Callbacks not named here are null, since the remaining members of an aggregate are
// zero-initialized.
const xof_link_callbacks callbacks = {
    .multiple_definition = ok_multiple_definition,
    .multiple_common = ok_multiple_common,
};

// Fixture that does the linker's own part of a link: loading inputs, laying out sections and
// queuing link orders for the final link. A test sets bed, vmas, pad_before, strip_all or
// final_link first, then calls link_r for assembly text or link_objects for ready objects, and
// reads the result with readelf.
class ElfFinal : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    // A copy for each test, so a hook that one test installs in it cannot reach another test or
    // the library's own table.
    bed = *static_cast<const elf_backend_data *>(xof_elf64_little_generic_vec.backend_data);
    bed.check_relocs = scan_ok;
    bed.elf_backend_relocate_section = relocate_nothing;
    // The output is an x86-64 object that ld.lld takes.
    bed.elf_machine_code = EM_X86_64;
    // The whole vector is copied before its pointers are replaced; the other way round, the copy
    // would overwrite backend_data and the two link functions.
    vec = xof_elf64_little_generic_vec;
    vec.backend_data = &bed;
    vec._xof_link_add_symbols = xof_elf_link_add_symbols;
    vec._xof_final_link = xof_elf_final_link;
    messages.clear();
    // The old handler is kept so that TearDown can put it back; the handler is global to the
    // library and outlives the fixture.
    saved_handler = xof_set_error_handler(record);
    ASSERT_TRUE(xof_section_already_linked_table_init());
  }
  // Undoes SetUp in reverse: the already-linked table, the error handler, then the base fixture.
  void TearDown() override {
    xof_section_already_linked_table_free();
    xof_set_error_handler(saved_handler);
    ElfFiles::TearDown();
  }

  // Links the assembled TEXTS with -r into OUT; the final link's answer.
  bool link_r(const std::vector<std::string> &texts, const std::string &out) {
    // The count of objects so far names the next source file, giving 0.s, 1.s and so on, so the
    // texts do not overwrite each other.
    std::vector<std::string> objs;
    for (const std::string &text : texts)
      objs.push_back(assemble(std::to_string(objs.size()) + ".s", text));
    return link_objects(objs, out);
  }

  // Runs one whole link. The order matters: the hash table exists before symbols are added, all
  // inputs are loaded before the layout, and each section has its output section and offset before
  // the final link starts. The result is the final link's answer; other steps that go wrong fail
  // the test on their own.
  bool link_objects(const std::vector<std::string> &objs, const std::string &out) {
    std::map<std::string, asection *> outputs;
    xof *obfd = xof_openw(out.c_str(), "elf64-little");
    EXPECT_NE(obfd, nullptr);
    if (obfd == nullptr || !xof_set_format(obfd, xof_object))
      return false;
    // The file is opened under a registered target name, and only then is the fixture's vector put
    // in place, so that the link goes through bed.
    obfd->xvec = &vec;
    EXPECT_TRUE(xof_default_set_arch_mach(obfd, xof_arch_i386, 0));
    xof_link_info info = {};
    // Exactly one of relocatable and executable is set: -r is the default, and either strip_all or
    // final_link turns the link into a final one.
    info.relocatable = !strip_all && !final_link;
    info.executable = strip_all || final_link;
    info.strip = strip_all ? strip_all_mode() : strip_none;
    info.keep_memory = 1;
    info.output_xof = obfd;
    info.callbacks = &callbacks;
    info.hash = _xof_elf_link_hash_table_create(obfd);
    // Points at the link to fill next, so inputs are appended in the order given and the first
    // needs no special case.
    xof **tail = &info.input_xofs;
    for (const std::string &obj : objs) {
      // The name goes into a list, whose elements stay where they are as more are added, so the
      // string passed to open keeps its address.
      names.push_back(obj);
      xof *abfd = open(names.back());
      EXPECT_NE(abfd, nullptr);
      if (abfd == nullptr)
        return false;
      abfd->xvec = &vec;
      // Later copies of comdat groups are dropped while loading, as the linker does.
      for (asection *s = abfd->sections; s != nullptr; s = s->next)
        _xof_elf_section_already_linked(abfd, s, &info);
      EXPECT_TRUE(xof_elf_link_add_symbols(abfd, &info)) << messages;
      *tail = abfd;
      tail = &abfd->link_next;
    }
    // A layout by name: each input section goes to the output section of its name.
    for (xof *abfd = info.input_xofs; abfd != nullptr; abfd = abfd->link_next) {
      for (asection *isec = abfd->sections; isec != nullptr; isec = isec->next) {
        // A section already sent to the absolute section gets no place and no link order, which
        // keeps dropped comdat copies out of the output.
        if (isec->output_section == xof_abs_section_ptr)
          continue;
        // A group table per signature; other sections by name.
        std::string key = isec->name;
        // Group tables can share one section name, so the name of the section that next_in_group
        // points to is added to the key. Without it, tables of different groups would be joined
        // into one output section.
        if ((isec->flags & SECT_GROUP_TABLE) != 0)
          key += std::string("/") + elf_section_data(isec)->next_in_group->name;
        // Asks count first because operator[] would insert a null entry for a missing key.
        asection *osec = outputs.count(key) != 0 ? outputs[key] : nullptr;
        if (osec == nullptr) {
          // The "anyway" form makes a new section even if the name is already there, which
          // separate group tables need. The relocation flag of the input is not carried over to
          // the output section.
          osec =
              xof_make_section_anyway_with_flags(obfd, isec->name, isec->flags & ~SECT_HAS_RELOCS);
          outputs[key] = osec;
          _xof_elf_init_private_section_data(abfd, isec, obfd, osec, &info);
          // Addresses are looked up by plain section name, not by key. Sections without an entry
          // keep the address they were made with.
          if (vmas.count(isec->name) != 0) {
            osec->vma = vmas[isec->name];
            osec->user_set_vma = true;
          }
        }
        if (isec->alignment_power > osec->alignment_power)
          osec->alignment_power = isec->alignment_power;
        // The pad has to go in before the offset is computed, because it makes the output section
        // one byte longer and so moves this input.
        if (pad_before == isec->name)
          add_pad(obfd, osec);
        xof_vma align = static_cast<xof_vma>(1) << isec->alignment_power;
        isec->output_section = osec;
        // Rounds the current size up to the input's alignment. With 6 bytes already there and an
        // alignment of 4, (6 + 3) & ~3 gives 8, so the input starts at 8.
        isec->output_offset = (osec->size + align - 1) & ~(align - 1);
        // The link order is what makes the final link copy this input to its offset; the size and
        // offset fields alone would write nothing.
        xof_link_order *lo = xof_new_link_order(obfd, osec);
        lo->type = xof_indirect_link_order;
        lo->offset = isec->output_offset;
        lo->size = isec->size;
        lo->u.indirect.section = isec;
        osec->size = isec->output_offset + isec->size;
      }
    }
    // Group tables are sized only under -r, and after the layout, since their members' output
    // sections must be known by then.
    if (info.relocatable)
      EXPECT_TRUE(_xof_elf_size_group_sections(&info));
    bool ok = xof_elf_final_link(obfd, &info);
    _xof_elf_link_hash_table_free(info.hash);
    // The library's own vector is restored before closing, so the output is closed through that
    // vector and not through the fixture's copy.
    obfd->xvec = &xof_elf64_little_generic_vec;
    EXPECT_TRUE(xof_close(obfd));
    return ok;
  }

  // A one-byte pad of 0xee, as the linker puts in a gap, at the end of OSEC.
  static void add_pad(xof *obfd, asection *osec) {
    // Static because the link order stores only its address, and the final link reads the byte
    // after this function has returned.
    static xof_byte fill = 0xee;
    xof_link_order *lo = xof_new_link_order(obfd, osec);
    lo->type = xof_data_link_order;
    // Marks the data as padding, which lets the final link tell it from data that has to be
    // ordered or kept.
    lo->linker_pad = 1;
    lo->offset = osec->size;
    lo->size = 1;
    lo->u.data.contents = &fill;
    lo->data_size = 1;
    osec->size += 1;
  }

  // Error output goes to the same file, so it shows up in the returned text. A failing command
  // fails the test but the text is still returned. Every call overwrites the file, so the answer
  // is a copy.
  std::string readelf(const std::string &args, const std::string &file) {
    std::string out = path("readelf.txt");
    std::string cmd = "llvm-readelf -W " + args + " " + file + " > " + out + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::list<std::string> names;
  std::map<std::string, xof_vma> vmas; // output addresses the layout gives
  std::string pad_before;              // the layout pads before each input of this name
  bool strip_all = false;              // a final link with -s instead of -r
  bool final_link = false;             // a final link instead of -r
  // Inside the class the plain name means the bool member, so the enumerator of the same name is
  // reached through the global scope here.
  static xof_link_strip strip_all_mode() { return ::strip_all; }
  elf_backend_data bed;
  xof_target vec;
  xof_error_handler_type saved_handler = nullptr;
};

TEST_F(ElfFinal, RelocatableLinkKeepsSymbolsAndRelocations) {
  std::string out = path("ab.o");
  // In the first file the call takes five bytes, so local1 is at 5 and .text ends at 6. The two
  // .data words make 16 bytes.
  ASSERT_TRUE(link_r({".text\n.globl f\nf: call g\nlocal1: ret\n.data\n.quad f\n.quad local1\n"
                      ".comm c,16,8\n",
                      ".text\n.globl g\ng: ret\n.data\n.quad f\n"},
                     out))
      << messages;
  std::string syms = readelf("-s", out);
  // Locals before globals; sh_info is the first global.
  EXPECT_NE(syms.find("LOCAL  DEFAULT     1 local1"), std::string::npos) << syms;
  EXPECT_NE(syms.find("GLOBAL DEFAULT     1 f"), std::string::npos) << syms;
  EXPECT_NE(syms.find("GLOBAL DEFAULT     1 g"), std::string::npos) << syms;
  // A common under -r keeps its alignment as its value.
  EXPECT_NE(syms.find("0000000000000008    16 OBJECT  GLOBAL DEFAULT   COM c"), std::string::npos)
      << syms;
  std::string relocs = readelf("-r", out);
  // g sits at 8 of the joined .text.
  EXPECT_NE(relocs.find("0000000600000004 R_X86_64_PLT32         0000000000000008 g - 4"),
            std::string::npos)
      << relocs;
  // g's .data word lands at offset 16, after the 16 bytes of the first file.
  EXPECT_NE(relocs.find("0000000000000010  0000000"), std::string::npos) << relocs;
  // The reference to local1 is written against the section symbol, index 1, with the symbol's
  // offset 5 as the addend.
  EXPECT_NE(
      relocs.find("0000000000000008  0000000100000001 R_X86_64_64            0000000000000000 "
                  ".text + 5"),
      std::string::npos)
      << relocs;
}

// The second file's locals are read after the first file's global a, so this fails if symbols are
// simply written in input order.
TEST_F(ElfFinal, LocalsComeBeforeTheFirstGlobal) {
  std::string out = path("l.o");
  ASSERT_TRUE(
      link_r({".text\n.globl a\na: call b\nx: ret\n", ".text\n.globl b\nb: ret\ny: ret\n"}, out))
      << messages;
  std::string syms = readelf("-s", out);
  size_t first_global = syms.find("GLOBAL");
  size_t last_local = syms.rfind("LOCAL");
  ASSERT_NE(first_global, std::string::npos);
  EXPECT_LT(last_local, first_global) << syms;
  size_t locals = 0;
  // The null symbol at index 0 is also printed as LOCAL, so the count equals the index of the
  // first global.
  for (size_t p = syms.find(" LOCAL "); p != std::string::npos; p = syms.find(" LOCAL ", p + 1))
    locals++;
  // sh_info of .symtab is the index of the first global.
  std::string sections = readelf("-S", out);
  size_t line = sections.find(" .symtab ");
  ASSERT_NE(line, std::string::npos);
  char type[32];
  unsigned long addr, off, size, es, lk, inf, al;
  // The flags column is blank for .symtab, so the link, info and alignment numbers directly follow
  // the hexadecimal entry size. All eight conversions must succeed before inf is used.
  ASSERT_EQ(sscanf(sections.c_str() + line, " .symtab %31s %lx %lx %lx %lx %lu %lu %lu", type,
                   &addr, &off, &size, &es, &lk, &inf, &al),
            8);
  EXPECT_EQ(inf, locals) << syms;
  EXPECT_NE(syms.find("LOCAL  DEFAULT     1 x"), std::string::npos) << syms;
  EXPECT_NE(syms.find("LOCAL  DEFAULT     1 y"), std::string::npos) << syms;
}

TEST_F(ElfFinal, BadRelocSymbolIndexFailsTheLink) {
  std::string obj = assemble("bad.s", ".text\ncall g\n");
  // In a 64-bit relocation r_info starts at byte 8, and in little-endian order its upper half, the
  // symbol index, starts 4 bytes later.
  section_place rela = place_of(obj, ".rela.text");
  ASSERT_GE(rela.index, 0);
  // r_info of the first relocation: symbol 0x7fff.
  patch(obj, rela.offset + 8 + 4, 0x7fff, 4);
  // The link is set up by hand because the failure is expected while symbols are added, a step
  // that link_objects requires to succeed.
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  abfd->xvec = &vec;
  xof_link_info info = {};
  info.relocatable = 1;
  info.keep_memory = 1;
  info.callbacks = &callbacks;
  xof *out = new_object();
  out->xvec = &vec;
  info.output_xof = out;
  info.hash = _xof_elf_link_hash_table_create(out);
  EXPECT_FALSE(xof_elf_link_add_symbols(abfd, &info));
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_NE(messages.find("bad reloc symbol index"), std::string::npos) << messages;
  _xof_elf_link_hash_table_free(info.hash);
  out->xvec = &xoftest::test_vec;
  xof_close(out);
}

// One relocation from .rela.text and three from .rela.data end up in a single output section of
// four entries.
TEST_F(ElfFinal, TwoRelocationSectionsOfOneSectionShareTheBuffer) {
  std::string obj = assemble("two.s", ".text\ncall g\n.data\n.quad g\n.quad g\n.quad g\n");
  section_place text = place_of(obj, ".text");
  section_place rela_data = place_of(obj, ".rela.data");
  ASSERT_GE(rela_data.index, 0);
  // .rela.data now also applies to .text: .text gets a second header.
  long shoff = static_cast<long>(read64(obj, 40));
  // A section header is 64 bytes long and sh_info, the section that the relocations apply to, is
  // at byte 44. For index 4 the patch lands at shoff + 256 + 44.
  patch(obj, shoff + 64 * rela_data.index + 44, static_cast<uint64_t>(text.index), 4);
  std::string out = path("two-out.o");
  ASSERT_TRUE(link_objects({obj}, out)) << messages;
  std::string relocs = readelf("-r", out);
  EXPECT_NE(relocs.find("'.rela.text' at offset"), std::string::npos) << relocs;
  EXPECT_NE(relocs.find("contains 4 entries"), std::string::npos) << relocs;
}

// One link of two files. In each case exactly one of meta and error is set, and error decides
// whether the link has to fail.
struct link_order_case {
  const char *what;
  const char *first, *second;
  const char *meta;  // hex of the output .meta, or null
  const char *error; // expected message, or null
};

TEST_F(ElfFinal, LinkOrderSectionsFollowTheirLinkedSections) {
  const link_order_case cases[] = {
      {"sorted by the linked sections' addresses",
       ".section .text.a,\"ax\"\nret\n.section .meta,\"ao\",@progbits,.text.a\n.byte 1\n",
       ".section .text.b,\"ax\"\nret\n.section .meta,\"ao\",@progbits,.text.b\n.byte 2\n", "0201",
       nullptr},
      {"ordered and unordered inputs",
       ".section .text.a,\"ax\"\nret\n.section .meta,\"ao\",@progbits,.text.a\n.byte 1\n",
       ".section .meta,\"a\",@progbits\n.byte 2\n", nullptr,
       "%A has both ordered [`%A' in %B] and unordered [`%A' in %B] sections"},
  };
  // The second input's linked section lies lower, at 0 against 0x100, so its byte 2 must precede
  // byte 1 although it was laid out later. The case without .text.b does not use that address.
  vmas = {{".text.a", 0x100}, {".text.b", 0x0}};
  int n = 0;
  for (const link_order_case &c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    std::string out = path("lo" + std::to_string(n++) + ".o");
    bool ok = link_r({c.first, c.second}, out);
    if (c.error != nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(xof_get_error(), xof_error_bad_value);
      EXPECT_NE(messages.find(c.error), std::string::npos) << messages;
      // A failed link has no contents worth reading, and meta is null here.
      continue;
    }
    ASSERT_TRUE(ok) << messages;
    std::string dump = readelf("-x .meta", out);
    EXPECT_NE(dump.find(c.meta), std::string::npos) << dump;
  }
}

// Each pad and each input is one byte, so the layout puts pads at 0 and 2 and inputs at 1 and 3.
// When sorting moves the inputs they take offsets 0 and 1, and the remaining two bytes stay zero.
TEST_F(ElfFinal, PadsAmongLinkOrderSectionsAreNeitherOrderedNorUnordered) {
  struct pad_case {
    const char *what;
    xof_vma a, b;     // addresses of the linked sections
    const char *meta; // the output .meta: pad, input, pad, input as laid out
  };
  const pad_case cases[] = {
      {"in order: the layout's offsets and pads stay", 0x0, 0x100, " ee01ee02 "},
      {"out of order: sorted, and the moved pads write nothing", 0x100, 0x0, " 02010000 "},
  };
  pad_before = ".meta";
  int n = 0;
  for (const pad_case &c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    vmas = {{".text.a", c.a}, {".text.b", c.b}};
    std::string out = path("pad" + std::to_string(n++) + ".o");
    ASSERT_TRUE(
        link_r({".section .text.a,\"ax\"\nret\n.section .meta,\"ao\",@progbits,.text.a\n.byte 1\n",
                ".section .text.b,\"ax\"\nret\n.section .meta,\"ao\",@progbits,.text.b\n.byte 2\n"},
               out))
        << messages;
    std::string dump = readelf("-x .meta", out);
    EXPECT_NE(dump.find(c.meta), std::string::npos) << dump;
  }
}

TEST_F(ElfFinal, StripAllWritesNoSymbols) {
  // -s without -r is exercised through strip_all with emit-relocs off.
  std::string out = path("s.o");
  strip_all = true;
  ASSERT_TRUE(link_r({".text\n.globl a\na: ret\nb: ret\n"}, out)) << messages;
  std::string syms = readelf("-s", out);
  // readelf prints the name last on its line, so the newline keeps a longer name that starts with
  // the same letter from matching.
  EXPECT_EQ(syms.find(" a\n"), std::string::npos) << syms;
  EXPECT_EQ(syms.find(" b\n"), std::string::npos) << syms;
}

TEST_F(ElfFinal, ComdatGroupsKeepOneCopyUnderR) {
  // The flags leave out the address-significance table and the relaxable GOT relocation types.
  const char *cmd = "clang++ -c -O0 -fno-addrsig -Wa,-mrelax-relocations=no %s -o %o";
  std::string a =
      make("a.cc", "inline int f(int x) { return x + 1; }\nint a() { return f(1); }\n", cmd);
  std::string b =
      make("b.cc", "inline int f(int x) { return x + 1; }\nint b() { return f(2); }\n", cmd);
  std::string out = path("ab.o");
  ASSERT_TRUE(link_objects({a, b}, out)) << messages;
  std::string groups = readelf("-g", out);
  size_t first = groups.find("[_Z1fi]");
  ASSERT_NE(first, std::string::npos) << groups;
  // Searching again from just past the first match shows that the second file's copy of the group
  // is gone.
  EXPECT_EQ(groups.find("[_Z1fi]", first + 1), std::string::npos) << groups;
  EXPECT_NE(groups.find(".text._Z1fi"), std::string::npos) << groups;
  std::string syms = readelf("-s", out);
  EXPECT_NE(syms.find("WEAK   DEFAULT"), std::string::npos) << syms;
  std::string sections = readelf("-S", out);
  // Each .rela.X follows its X, and the discarded copy left no second section.
  for (const char *name : {".text", ".eh_frame"}) {
    // The spaces on both sides make the match exact; otherwise .text would also be found in
    // .text._Z1fi.
    size_t sec = sections.find(std::string(" ") + name + " ");
    size_t rela = sections.find(std::string(" .rela") + name + " ");
    ASSERT_NE(sec, std::string::npos) << name << sections;
    ASSERT_NE(rela, std::string::npos) << name << sections;
    EXPECT_LT(sec, rela) << name;
  }
  size_t member = sections.find(" .text._Z1fi ");
  ASSERT_NE(member, std::string::npos) << sections;
  EXPECT_EQ(sections.find(" .text._Z1fi ", member + 1), std::string::npos) << sections;

  // The joined object links and runs like the two originals.
  std::string main_o =
      make("m.cc", "int a(); int b();\nint main() { return a() + b() == 5 ? 0 : 1; }\n",
           "clang++ -c -Wa,-mrelax-relocations=no %s -o %o");
  std::string prog = path("prog");
  std::string log = path("link.txt");
  std::string link =
      "clang++ -fuse-ld=lld " + main_o + " " + out + " -o " + prog + " > " + log + " 2>&1";
  ASSERT_EQ(std::system(link.c_str()), 0)
      << link << "\n"
      << std::string(std::istreambuf_iterator<char>(std::ifstream(log).rdbuf()), {});
  // a() gives f(1) = 2 and b() gives f(2) = 3. Their sum 5 makes the program exit with 0, so both
  // files must have reached the one kept copy of f.
  EXPECT_EQ(std::system(prog.c_str()), 0);
}

TEST_F(ElfFinal, SymbolsTheBackEndOmitsGetNoEntryAndNoName) {
  // Setting the hook after SetUp still works because vec points at bed itself.
  bed.elf_backend_link_output_symbol_hook = omit_hook;
  std::string out = path("h.o");
  ASSERT_TRUE(
      link_r({".text\n.globl hidden_by_hook\nhidden_by_hook: ret\n.globl kept\nkept: ret\n"}, out))
      << messages;
  EXPECT_EQ(readelf("-s", out).find("hidden_by_hook"), std::string::npos);
  EXPECT_NE(readelf("-s", out).find("kept"), std::string::npos);
  // The string table is checked separately, since a symbol can be missing from the table while its
  // name is still stored.
  EXPECT_EQ(readelf("-p .strtab", out).find("hidden_by_hook"), std::string::npos);
}

TEST_F(ElfFinal, HiddenReferenceWithoutDefinitionFailsAFinalLink) {
  final_link = true;
  std::string out = path("u");
  // The reference to u is hidden, so no other module may supply it, and a final link has to report
  // it.
  EXPECT_FALSE(link_r({".text\n.globl _start\n_start: call u\n.hidden u\n"}, out));
  EXPECT_NE(messages.find("%B: %s symbol `%s' isn't defined"), std::string::npos) << messages;
}

} // namespace
