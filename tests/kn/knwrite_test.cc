// The output writer on hand-built statement trees: the link orders of input
// sections, data, relocation and padding statements, split output sections,
// and the final link's reports through the callbacks.
#include "kn/knwrite.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "kn/kn.h"
#include "kn/kncallbacks.h"
#include "kn/knmain.h"
#include "kn/kntokens.h"
#include "tests/kn/knlang_reset.h"
#include "xof/format.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"
#include "xof/targets.h"

namespace {

// With partial_inplace false and src_mask 0 the addend comes from the relocation record alone,
// never from the section bytes; mask selects the bits of the field that get replaced.
constexpr reloc_howto_type make_howto(const char *name, int size, unsigned int bitsize,
                                      complain_overflow how, xof_vma mask) {
  return reloc_howto_type{.type = 1,
                          .rightshift = 0,
                          .size = size,
                          .bitsize = bitsize,
                          .pc_relative = false,
                          .bitpos = 0,
                          .complain_on_overflow = how,
                          .special_function = nullptr,
                          .name = name,
                          .partial_inplace = false,
                          .src_mask = 0,
                          .dst_mask = mask,
                          .pcrel_offset = false};
}
// Unsigned checking on eight bits means a value above 0xff overflows, which the cut-off test
// relies on.
constexpr reloc_howto_type r_test_8 =
    make_howto("R_TEST_8", RSIZE_1_BYTE, 8, complain_overflow_unsigned, 0xff);
constexpr reloc_howto_type r_test_32 =
    make_howto("R_TEST_32", RSIZE_4_BYTES, 32, complain_overflow_bitfield, 0xffffffff);

// An input object held in memory: one local symbol "here" at the start of its
// first section, and relocations (all against "here") for every section.
struct reloc_spec {
  const reloc_howto_type *howto;
  xof_size_type address;
  xof_vma addend;
};
struct input_fixture {
  asection *sym_section = nullptr;
  std::vector<std::pair<asection *, reloc_spec>> relocs;
};
// tdata only borrows the fixture. The tests declare it as a local, so the symbol and relocation
// callbacks may run only while the test body is active.
input_fixture *fixture_of(xof *abfd) { return static_cast<input_fixture *>(abfd->tdata); }

// Room for the one symbol and the null pointer that ends the table.
long symtab_upper_bound(xof *) { return 2 * sizeof(asymbol *); }
// Allocates the symbol from the object, so it lives as long as abfd. Without a sym_section the
// symbol is absolute with value 0. The returned count leaves out the terminating null.
long canonicalize_symtab(xof *abfd, asymbol **out) {
  auto *sym = static_cast<asymbol *>(xof_zalloc(abfd, sizeof(asymbol)));
  asection *sec = fixture_of(abfd)->sym_section;
  *sym = asymbol{.the_xof = abfd,
                 .name = "here",
                 .value = 0,
                 .flags = SYM_LOCAL,
                 .section = sec != nullptr ? sec : xof_abs_section_ptr};
  out[0] = sym;
  out[1] = nullptr;
  return 1;
}
long reloc_upper_bound(xof *abfd, asection *sec) {
  // Starts at one for the terminating null, so a section with twelve relocations asks for thirteen
  // pointers.
  long n = 1;
  for (auto &[s, r] : fixture_of(abfd)->relocs)
    n += s == sec;
  return n * static_cast<long>(sizeof(arelent *));
}
// Fills out with the relocations of sec in fixture order and returns their count without the null.
// The size must agree with reloc_upper_bound, which applies the same match on the section. Each
// record holds the address of the symbol slot, not the symbol, so the symbols array has to stay in
// place while the records are used.
long canonicalize_reloc(xof *abfd, asection *sec, arelent **out, asymbol **symbols) {
  long n = 0;
  for (auto &[s, spec] : fixture_of(abfd)->relocs) {
    if (s != sec)
      continue;
    auto *r = static_cast<arelent *>(xof_zalloc(abfd, sizeof(arelent)));
    *r = arelent{.sym_ptr_ptr = &symbols[0],
                 .address = spec.address,
                 .addend = spec.addend,
                 .howto = spec.howto};
    out[n++] = r;
  }
  out[n] = nullptr;
  return n;
}

// Copies the raw binary target and replaces the byte-order accessors and the symbol and relocation
// readers. byteorder and the get and put functions have to change together, since code may consult
// either one.
xof_target make_input_vec() {
  xof_target vec = binary_vec;
  vec.name = "test-input-little";
  vec.byteorder = XOF_ENDIAN_LITTLE;
  vec.xof_getx32 = xof_getl32;
  vec.xof_putx32 = xof_putl32;
  vec.xof_getx16 = xof_getl16;
  vec.xof_putx16 = xof_putl16;
  vec.xof_getx64 = xof_getl64;
  vec.xof_putx64 = xof_putl64;
  vec._xof_get_symtab_upper_bound = symtab_upper_bound;
  vec._xof_canonicalize_symtab = canonicalize_symtab;
  vec._get_reloc_upper_bound = reloc_upper_bound;
  vec._xof_canonicalize_reloc = canonicalize_reloc;
  return vec;
}
const xof_target input_vec = make_input_vec();

class Writer : public testing::Test {
protected:
  void SetUp() override {
    // The linker keeps its state in globals, so whatever an earlier test left behind is reset
    // before the fixture sets its own values.
    knlang_reset_for_test();
    program_name = const_cast<char *>("kn");
    config = kn_config_type{};
    config.make_executable = true;
    // Both split limits start at their maximum, so output sections stay whole unless a test lowers
    // one of them.
    config.split_by_reloc = UINT32_MAX;
    config.split_by_file = UINT64_MAX;
    command_line = args_type{};
    // Ten overflow reports are printed in full before the message about omitted ones.
    overflow_cutoff_limit = 10;
    link_info = xof_link_info{};
    link_info.callbacks = &link_callbacks;
    // input() appends through this pointer, so it must point at the list head before the first
    // input is added, and it must be set after link_info is cleared.
    link_info.input_xofs_tail = &link_info.input_xofs;
    std::filesystem::create_directories(KN_TEST_TMPDIR);
    std::string templ = std::string(KN_TEST_TMPDIR) + "/knwriteXXXXXX";
    // mkdtemp replaces the trailing X characters in place, which is why the path sits in a
    // writable string and is copied to dir only afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  void TearDown() override {
    // The table is freed through the output's target, so this has to happen before the output is
    // closed. A test that called written() has set both pointers to null and skips both steps.
    if (link_info.hash != nullptr)
      output->xvec->_xof_link_hash_table_free(link_info.hash);
    if (output != nullptr)
      xof_close(output);
    for (xof *abfd : inputs)
      _xof_delete_xof(abfd);
    link_info = xof_link_info{};
    std::filesystem::remove_all(dir);
  }

  // Opens the file, fixes its format and creates the hash table through the output's own target,
  // so it has to run before output_section or knwrite. The ASSERT macros return only from this
  // helper; the test body would carry on after a failure here.
  void open_output(const char *target) {
    output = xof_openw((dir + "/out").c_str(), target);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(xof_set_format(output, xof_object));
    link_info.output_xof = output;
    link_info.hash = output->xvec->_xof_link_hash_table_create(output);
    ASSERT_NE(link_info.hash, nullptr);
  }
  // Closes the output and returns the file's bytes.
  std::string written() {
    output->xvec->_xof_link_hash_table_free(link_info.hash);
    // Cleared so that TearDown does not free the table a second time; output is cleared below for
    // the same reason. The file is read only after the close, once pending data has been flushed.
    link_info.hash = nullptr;
    EXPECT_TRUE(xof_close(output));
    output = nullptr;
    std::ifstream in(dir + "/out", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Stands in for the layout step: address and size are given by hand, and the load address starts
  // equal to vma. The section is its own output section, so code that follows output_section from
  // an input or an output section ends at the same place. Size must cover the offsets later passed
  // to place and data.
  asection *output_section(const char *name, xof_vma vma, xof_size_type size,
                           flagword flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT) {
    asection *sec = xof_make_section_anyway_with_flags(output, name, flags);
    sec->vma = sec->lma = vma;
    sec->size = size;
    sec->output_section = sec;
    return sec;
  }
  // An input object in memory, with its input statement (on file_chain).
  xof *input(const char *name, input_fixture *f,
             lang_input_file_enum_type kind = lang_input_file_is_file_enum) {
    xof *abfd = _xof_new_xof();
    abfd->xvec = &input_vec;
    abfd->format = xof_object;
    abfd->filename = name;
    abfd->tdata = f;
    EXPECT_TRUE(xof_default_set_arch_mach(abfd, xof_arch_i386, MACH_X86_64));
    // The object is reachable in two ways, through its statement on file_chain and through
    // link_info.input_xofs, and usrdata leads from the object back to the statement. Call order
    // decides which input comes first, which matters for the byte order of data statements.
    lang_input_statement_type *is = lang_add_input_file(name, kind, nullptr);
    is->the_xof = abfd;
    abfd->usrdata = is;
    lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(is), &is->next);
    *link_info.input_xofs_tail = abfd;
    link_info.input_xofs_tail = &abfd->link_next;
    inputs.push_back(abfd);
    return abfd;
  }
  // A section of BYTES in ABFD, placed at OFFSET of OUT by a statement of OS.
  asection *place(lang_output_section_statement_type *os, xof *abfd, const char *name,
                  const std::string &bytes, asection *out, xof_vma offset,
                  flagword flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT) {
    // SECT_BUFFERED_CONTENTS says the bytes are already in sec->contents, so they are taken from
    // memory; there is no file behind the object.
    asection *sec = xof_make_section_anyway_with_flags(abfd, name, flags | SECT_BUFFERED_CONTENTS);
    sec->size = bytes.size();
    // The extra byte keeps the allocation from being zero-sized when bytes is empty.
    sec->contents = static_cast<xof_byte *>(xof_alloc(abfd, bytes.size() + 1));
    memcpy(sec->contents, bytes.data(), bytes.size());
    sec->output_section = out;
    sec->output_offset = offset;
    // The new statement goes to the end of os->children, so the order of place and data calls is
    // the order of the resulting link orders.
    auto *is = reinterpret_cast<lang_input_section_type *>(
        new_statement(lang_input_section_enum, sizeof(lang_input_section_type), &os->children));
    is->section = sec;
    return sec;
  }
  // Creates the statement by name, ties it to the hand-built section and leaves it at once.
  // Nothing stays open, so later statements must name os->children explicitly.
  lang_output_section_statement_type *statement_for(asection *out) {
    lang_output_section_statement_type *os = lang_enter_output_section_statement(
        out->name, nullptr, normal_section, nullptr, nullptr, nullptr, 0);
    os->xof_section = out;
    lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
    return os;
  }
  void data(lang_output_section_statement_type *os, int type, xof_vma value, asection *out,
            xof_vma offset) {
    // Directs lang_add_data to the children of os for one call; the pop restores the previous
    // list. The value expression is null because the evaluated value is stored directly below.
    push_stat_ptr(&os->children);
    lang_add_data(type, nullptr);
    pop_stat_ptr();
    // Finds the statement just added by walking to the end of the list, then sets the fields that
    // layout would otherwise provide.
    lang_data_statement_type *s = &last_statement(os)->data_statement;
    s->value = value;
    s->output_section = out;
    s->output_offset = offset;
  }
  static lang_statement_union *last_statement(lang_output_section_statement_type *os) {
    lang_statement_union *last = nullptr;
    for (lang_statement_union *s = os->children.head; s != nullptr; s = s->header.next)
      last = s;
    return last;
  }

  std::string dir;
  xof *output = nullptr;
  std::vector<xof *> inputs;
};

using WriterDeath = Writer;

// Builds the string byte by byte, so zeros count toward its length and values such as 0xff are
// narrowed to char.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list)
    s += static_cast<char>(b);
  return s;
}

TEST_F(Writer, InputSectionsAndDataStatementsBecomeTheOutputBytes) {
  open_output("binary");
  input_fixture f;
  xof *in = input("blob", &f);
  // The 19 bytes are 4 of section contents followed by 1, 2, 4 and 8 bytes of data, at offsets 0,
  // 4, 5, 7 and 11.
  asection *out = output_section(".data", 0x100, 19);
  lang_output_section_statement_type *os = statement_for(out);
  place(os, in, ".data", "ABCD", out, 0);
  // Only the low byte of 0x1ff is kept, so 0xff appears in the output.
  data(os, BYTE, 0x1ff, out, 4);
  data(os, SHORT, 0x1234, out, 5);
  data(os, LONG, 0x89abcdef, out, 7);
  data(os, QUAD, 0x0102030405060708, out, 11);
  knwrite();
  // The output has no byte order of its own; the first input is little-endian.
  EXPECT_EQ(written(),
            "ABCD" + bytes({0xff, 0x34, 0x12, 0xef, 0xcd, 0xab, 0x89, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_TRUE(config.make_executable);
}

// Raw images with a byte order of their own.
xof_target ordered_vec(bool little) {
  xof_target vec = binary_vec;
  vec.byteorder = little ? XOF_ENDIAN_LITTLE : XOF_ENDIAN_BIG;
  if (little) {
    vec.xof_putx64 = xof_putl64;
    vec.xof_putx32 = xof_putl32;
    vec.xof_putx16 = xof_putl16;
  }
  return vec;
}
const xof_target big_vec = ordered_vec(false);
const xof_target little_vec = ordered_vec(true);

struct byte_order_case {
  const xof_target *target;
  endian_enum endian;
  bool little_input;
  bool little; // the expected order of the stored values
};

class DataByteOrder : public Writer, public testing::WithParamInterface<byte_order_case> {};

// The output's own order wins, then the endian option, then the first input that has an object;
// with none of these, values are stored big-endian.
TEST_P(DataByteOrder, FollowsTheOutputThenTheOptionsThenTheFirstInput) {
  const byte_order_case &c = GetParam();
  command_line.endian = c.endian;
  open_output("binary");
  // Swapped in after opening, so the file is created as plain binary and only the byte order
  // differs.
  output->xvec = c.target;
  input_fixture f;
  lang_add_input_file("marker.o", lang_input_file_is_file_enum, nullptr); // no object: skipped
  if (c.little_input)
    input("in.o", &f);
  asection *out = output_section(".data", 0, 14);
  lang_output_section_statement_type *os = statement_for(out);
  data(os, QUAD, 0x0102030405060708, out, 0);
  data(os, LONG, 0x89abcdef, out, 8);
  data(os, SHORT, 0x1234, out, 12);
  // Builds the link orders without running the final link, so the stored bytes are read straight
  // from the orders.
  lang_for_each_statement(build_link_order);

  std::string got;
  for (xof_link_order *l = out->map_head.link_order; l != nullptr; l = l->next) {
    EXPECT_EQ(l->type, xof_data_link_order);
    EXPECT_EQ(l->data_size, l->size);
    got += std::string(reinterpret_cast<char *>(l->u.data.contents), l->size);
  }
  EXPECT_EQ(got, c.little ? bytes({8, 7, 6, 5, 4, 3, 2, 1, 0xef, 0xcd, 0xab, 0x89, 0x34, 0x12})
                          : bytes({1, 2, 3, 4, 5, 6, 7, 8, 0x89, 0xab, 0xcd, 0xef, 0x12, 0x34}));
  // Puts back the target the file was opened with before TearDown frees the hash table through it
  // and closes the output.
  output->xvec = &binary_vec;
}

// The first two rows leave the choice to the input or the default. The next two set the option,
// once against a little-endian input and once with no input. In the last two the target's own
// order overrides an opposite option.
INSTANTIATE_TEST_SUITE_P(Cases, DataByteOrder,
                         testing::Values(byte_order_case{&binary_vec, ENDIAN_UNSET, false, false},
                                         byte_order_case{&binary_vec, ENDIAN_UNSET, true, true},
                                         byte_order_case{&binary_vec, ENDIAN_BIG, true, false},
                                         byte_order_case{&binary_vec, ENDIAN_LITTLE, false, true},
                                         byte_order_case{&big_vec, ENDIAN_LITTLE, true, false},
                                         byte_order_case{&little_vec, ENDIAN_BIG, false, true}));

TEST_F(Writer, NoloadExcludedAndSymbolsOnlyInputsWriteNoBytes) {
  open_output("binary");
  input_fixture f, g;
  xof *in = input("in.o", &f);
  xof *just_syms = input("syms.o", &g, lang_input_file_is_symbols_only_enum);
  asection *out = output_section(".data", 0x100, 20);
  asection *bss = output_section(".bss", 0x200, 4, SECT_ALLOCATE);
  lang_output_section_statement_type *os = statement_for(out);
  place(os, in, ".data", "head", out, 0);
  // This section, the excluded one and the symbols-only one cover offsets 4 to 16, which must read
  // back as twelve zero bytes between head and tail.
  place(os, in, ".noload", "NNNN", out, 4,
        SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_NOLOAD);
  place(os, in, ".excluded", "EEEE", out, 8,
        SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_DROP_FROM_OUTPUT);
  place(os, just_syms, ".data", "RRRR", out, 12);
  place(os, in, ".tail", "tail", out, 16);
  place(statement_for(bss), in, ".bss", "BBBB", bss, 0);
  knwrite();
  // An output section that is allocated but has neither load nor contents flags gets no link
  // order, although its input section holds bytes.
  EXPECT_EQ(bss->map_head.link_order, nullptr);
  EXPECT_EQ(written(), "head" + std::string(12, '\0') + "tail");
}

TEST_F(Writer, LoadedThreadLocalSectionsGetOrdersWithoutContents) {
  open_output("binary");
  input_fixture f;
  xof *in = input("in.o", &f);
  // Loadable and thread-local is enough for an order even without SECT_CONTENTS_PRESENT; .tbss
  // below lacks the load flag and gets none.
  asection *tdata = output_section(".tdata", 0, 4, SECT_ALLOCATE | SECT_LOADABLE | SECT_TLS_DATA);
  asection *tbss = output_section(".tbss", 0, 4, SECT_ALLOCATE | SECT_TLS_DATA);
  asection *in_tdata = place(statement_for(tdata), in, ".tdata", "tttt", tdata, 0);
  place(statement_for(tbss), in, ".tbss", "bbbb", tbss, 0);
  lang_for_each_statement(build_link_order);
  ASSERT_NE(tdata->map_head.link_order, nullptr);
  EXPECT_EQ(tdata->map_head.link_order->type, xof_indirect_link_order);
  EXPECT_EQ(tdata->map_head.link_order->u.indirect.section, in_tdata);
  EXPECT_EQ(tbss->map_head.link_order, nullptr);
}

TEST_F(Writer, PaddingRepeatsItsFillOnlyInLoadedSections) {
  open_output("binary");
  input_fixture f;
  xof *in = input("in.o", &f);
  asection *out = output_section(".text", 0, 14);
  asection *noload =
      output_section(".noload", 0x100, 8, SECT_ALLOCATE | SECT_CONTENTS_PRESENT | SECT_NOLOAD);
  // The two bytes beyond the struct make room for the three-byte pattern.
  auto *fill = static_cast<fill_type *>(stat_alloc(sizeof(fill_type) + 2));
  fill->size = 3;
  memcpy(fill->data, "\1\2\3", 3);
  auto pad = [&](lang_output_section_statement_type *os, asection *sec, xof_vma at, int size) {
    auto *p = reinterpret_cast<lang_padding_statement_type *>(new_statement(
        lang_padding_statement_enum, sizeof(lang_padding_statement_type), &os->children));
    p->output_section = sec;
    p->order = xof_link_order{};
    p->order.offset = at;
    p->order.size = static_cast<xof_size_type>(size);
    p->order.u.data.contents = fill->data;
    // data_size is the length of the pattern and size the length to fill. Ten bytes from a
    // three-byte pattern give three full repeats and one more byte.
    p->order.data_size = static_cast<unsigned int>(fill->size);
  };
  lang_output_section_statement_type *os = statement_for(out);
  place(os, in, ".text", "ab", out, 0);
  pad(os, out, 2, 10);
  place(os, in, ".text2", "cd", out, 12);
  // The section has the contents flag, but SECT_NOLOAD still keeps the padding from becoming an
  // order.
  pad(statement_for(noload), noload, 0, 8);
  knwrite();
  EXPECT_EQ(noload->map_head.link_order, nullptr);
  EXPECT_EQ(written(), "ab" + bytes({1, 2, 3, 1, 2, 3, 1, 2, 3, 1}) + "cd");
}

TEST_F(Writer, RelocStatementsNameTheirTargetInTheOutput) {
  open_output("binary");
  input_fixture f;
  xof *in = input("in.o", &f);
  asection *text = output_section(".text", 0x1000, 0x40);
  asection *data = output_section(".data", 0x2000, 16);
  lang_output_section_statement_type *os = statement_for(data);
  asection *in_text = place(statement_for(text), in, ".text", "code", text, 0x20);
  auto *howto = const_cast<reloc_howto_type *>(&r_test_32);
  push_stat_ptr(&os->children);
  lang_add_reloc(XOF_RELOC_32, howto, in_text, nullptr, nullptr);
  lang_add_reloc(XOF_RELOC_32, howto, text, nullptr, nullptr);
  lang_add_reloc(XOF_RELOC_32, howto, nullptr, "ext", nullptr);
  pop_stat_ptr();
  xof_vma at = 0;
  // Sets what layout would have supplied: a shared addend of 5 and consecutive four-byte slots at
  // 0, 4 and 8.
  for (lang_statement_union *s = os->children.head; s != nullptr; s = s->header.next) {
    s->reloc_statement.addend_value = 5;
    s->reloc_statement.output_section = data;
    s->reloc_statement.output_offset = at;
    at += 4;
  }
  lang_for_each_statement(build_link_order);

  struct want {
    xof_link_order_type type;
    asection *section;
    xof_vma addend;
  } wants[] = {{xof_section_reloc_link_order, text, 0x25},
               {xof_section_reloc_link_order, text, 5},
               {xof_symbol_reloc_link_order, nullptr, 5}};
  xof_link_order *l = data->map_head.link_order;
  for (unsigned int i = 0; i < 3; i++, l = l->next) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->type, wants[i].type) << i;
    EXPECT_EQ(l->offset, 4u * i);
    EXPECT_EQ(l->size, 4u);
    EXPECT_EQ(l->u.reloc.p->reloc, XOF_RELOC_32);
    EXPECT_EQ(l->u.reloc.p->addend, wants[i].addend) << i;
    if (wants[i].section != nullptr)
      EXPECT_EQ(l->u.reloc.p->u.section, wants[i].section) << i;
    else
      EXPECT_STREQ(l->u.reloc.p->u.name, "ext");
  }
  // Three statements give exactly three orders.
  EXPECT_EQ(l, nullptr);
}

// Follows the section list of the object, where the split pieces appear behind the sections that
// existed before.
std::vector<std::string> section_names(xof *abfd) {
  std::vector<std::string> names;
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    names.push_back(s->name);
  return names;
}

TEST_F(Writer, SplitByFileStartsASectionAtEachInputSectionAfterTheFirst) {
  // Any four-byte section already reaches a limit of one byte, so a cut falls before each input
  // section except the first of the piece.
  config.split_by_file = 1;
  open_output("binary");
  input_fixture f;
  xof *in = input("in.o", &f);
  asection *out = output_section(".data", 0x100, 12);
  lang_output_section_statement_type *os = statement_for(out);
  place(os, in, ".a", "aaaa", out, 0);
  asection *b = place(os, in, ".b", "bbbb", out, 4);
  asection *c = place(os, in, ".c", "cccc", out, 8);
  knwrite();

  EXPECT_EQ(section_names(output), (std::vector<std::string>{".data", ".data.1", ".data.2"}));
  asection *piece[3] = {out, out->next, out->next->next};
  for (unsigned int i = 0; i < 3; i++) {
    EXPECT_EQ(piece[i]->size, 4u) << i;
    // A piece starts where its first input section lay: 0x100, 0x104 and 0x108, with the load
    // address moving by the same amounts.
    EXPECT_EQ(piece[i]->vma, 0x100u + 4 * i) << i;
    EXPECT_EQ(piece[i]->lma, 0x100u + 4 * i) << i;
    EXPECT_EQ(piece[i]->output_section, piece[i]) << i;
  }
  EXPECT_EQ(b->output_section, piece[1]);
  EXPECT_EQ(c->output_section, piece[2]);
  // The offset is counted from the new piece, so the original 8 becomes 0.
  EXPECT_EQ(c->output_offset, 0u);
  // A symbol with the name of the piece is defined at its start.
  xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, ".data.2", false, false, false);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, xof_link_hash_defined);
  EXPECT_EQ(h->u.def.section, piece[2]);
  EXPECT_EQ(h->u.def.value, 0u);
  EXPECT_EQ(written(), "aaaabbbbcccc");
}

TEST_F(Writer, SplitPiecesKeepTheirLoadAddresses) {
  config.split_by_file = 6;
  open_output("binary");
  input_fixture f;
  xof *in = input("in.o", &f);
  asection *out = output_section(".data", 0x100, 12);
  // The load address is moved away from vma 0x100, so the test can tell whether a piece derives
  // its load address from lma or from vma.
  out->lma = 0x8000;
  asection *low = output_section(".low", 0x7ff0, 2);
  lang_output_section_statement_type *os = statement_for(out);
  place(os, in, ".a", "aaaa", out, 0);
  place(os, in, ".b", "bbbb", out, 4); // 4 + 4 reaches 6: a new piece
  place(os, in, ".c", "cc", out, 8);   // 4 + 2 reaches 6: another
  place(statement_for(low), in, ".low", "LL", low, 0);
  knwrite();
  ASSERT_EQ(section_names(output),
            (std::vector<std::string>{".data", ".low", ".data.1", ".data.2"}));
  // The third section is .data.1, whose first input lay at offset 4, giving 0x8000 + 4.
  EXPECT_EQ(output->sections->next->next->lma, 0x8004u);
  // The image starts at the lowest load address, 0x7ff0. Two bytes of .low and fourteen zeros lead
  // up to 0x8000, sixteen bytes in.
  EXPECT_EQ(written(), "LL" + std::string(14, '\0') + "aaaabbbbcc");
}

struct split_name_case {
  const char *name;
  std::vector<std::string> pieces;
};

class SplitNames : public Writer, public testing::WithParamInterface<split_name_case> {};

// The input is the same in each row, two sections of four bytes with a limit that forces a cut, so
// only the output name decides whether and how it is split. The bytes written must not depend on
// it.
TEST_P(SplitNames, DropAnEarlierNumberAndSpareStringTables) {
  config.split_by_file = 1;
  open_output("binary");
  input_fixture f;
  xof *in = input("in.o", &f);
  asection *out = output_section(GetParam().name, 0, 8);
  lang_output_section_statement_type *os = statement_for(out);
  place(os, in, ".a", "aaaa", out, 0);
  place(os, in, ".b", "bbbb", out, 4);
  knwrite();
  EXPECT_EQ(section_names(output), GetParam().pieces);
  EXPECT_EQ(written(), "aaaabbbb");
}

// A numeric suffix is dropped before the new number is added, but only if something precedes its
// dot and it is all digits; .12 and x.y2 therefore keep their full names. The last three are
// string tables, which stay in one piece.
INSTANTIATE_TEST_SUITE_P(Cases, SplitNames,
                         testing::Values(split_name_case{".data.7", {".data.7", ".data.1"}},
                                         split_name_case{".12", {".12", ".12.1"}},
                                         split_name_case{"x.y2", {"x.y2", "x.y2.1"}},
                                         split_name_case{".stab", {".stab", ".stab.1"}},
                                         split_name_case{".stabstr", {".stabstr"}},
                                         split_name_case{".stab.indexstr", {".stab.indexstr"}},
                                         split_name_case{"$VOR_STRINGS$", {"$VOR_STRINGS$"}}));

// A raw image that names its sections as COFF does, in at most eight characters.
xof_target coff_named_vec() {
  xof_target vec = binary_vec;
  vec.flavour = xof_target_coff_flavour;
  return vec;
}
const xof_target coff_vec = coff_named_vec();

TEST_F(Writer, CoffPiecesKeepFiveCharactersOfTheName) {
  config.split_by_file = 1;
  open_output("binary");
  output->xvec = &coff_vec;
  input_fixture f;
  xof *in = input("in.o", &f);
  // Five characters of .datalong leave .data, and with .1 added the piece name fits into eight.
  asection *out = output_section(".datalong", 0, 8);
  lang_output_section_statement_type *os = statement_for(out);
  place(os, in, ".a", "aaaa", out, 0);
  place(os, in, ".b", "bbbb", out, 4);
  knwrite();
  output->xvec = &binary_vec;
  EXPECT_EQ(section_names(output), (std::vector<std::string>{".datalong", ".data.1"}));
}

TEST_F(WriterDeath, CoffStabPiecesCannotBeNamed) {
  config.split_by_file = 1;
  open_output("binary");
  output->xvec = &coff_vec;
  input_fixture f;
  xof *in = input("in.o", &f);
  asection *out = output_section(".stab.index", 0, 8);
  lang_output_section_statement_type *os = statement_for(out);
  place(os, in, ".a", "aaaa", out, 0);
  place(os, in, ".b", "bbbb", out, 4);
  // knwrite runs in a child process, so its exit and its changes to the globals do not reach this
  // test, which still has to restore the target afterwards.
  EXPECT_EXIT(knwrite(), testing::ExitedWithCode(1),
              "^kn: cannot create split section name for .stab.index\n$");
  output->xvec = &binary_vec;
}

TEST_F(Writer, SplitByRelocCutsWhereTheCountReachesTheLimit) {
  // With a limit of one, .a and .b carry no relocations and stay together. Adding .c brings the
  // count to one and cuts at offset 8; .d is cut off too, since the piece before it already holds
  // one. The sizes become 8, 4 and 4.
  config.split_by_reloc = 1;
  link_info.relocatable = true;
  open_output("binary");
  input_fixture f;
  xof *in = input("in.o", &f);
  asection *out = output_section(".text", 0, 16);
  lang_output_section_statement_type *os = statement_for(out);
  place(os, in, ".a", "aaaa", out, 0);
  place(os, in, ".b", "bbbb", out, 4);
  asection *c = place(os, in, ".c", "cccc", out, 8);
  place(os, in, ".d", "dddd", out, 12);
  // Filled in only now because the entry needs the section that place returned.
  f.relocs = {{c, {&r_test_32, 0, 1}}};
  // Kept in step with the fixture by hand, since the splitter goes by this count.
  c->reloc_count = 1;
  knwrite();
  ASSERT_EQ(section_names(output), (std::vector<std::string>{".text", ".text.1", ".text.2"}));
  asection *piece1 = out->next;
  EXPECT_EQ(out->size, 8u);
  EXPECT_EQ(c->output_section, piece1);
  EXPECT_EQ(piece1->size, 4u);
  EXPECT_EQ(piece1->vma, 8u);
  ASSERT_EQ(piece1->reloc_count, 1u);
  EXPECT_EQ(out->reloc_count, 0u);
}

TEST_F(Writer, OverflowsAreReportedUpToTheCutOff) {
  open_output("binary");
  input_fixture f;
  xof *in = input("in.o", &f);
  asection *out = output_section(".text", 0x1000, 12);
  asection *text = place(statement_for(out), in, ".text", std::string(12, 'x'), out, 0);
  // Puts "here" at 0x1000, so the values run from 0x1000 to 0x100b and none fits into eight bits.
  f.sym_section = text;
  for (unsigned int i = 0; i < 12; i++)
    f.relocs.push_back({text, {&r_test_8, i, i}});
  testing::internal::CaptureStderr();
  knwrite();
  std::string want;
  for (int i = 0; i < 10; i++)
    want += "in.o:(.text+0x" + std::string(1, "0123456789"[i]) +
            "): relocation truncated to fit: R_TEST_8 against `here'\n";
  // The eleventh overflow, at offset 0xa, prints this line in place of its details, and the
  // twelfth prints nothing.
  want += "in.o:(.text+0xa): additional relocation overflows omitted from the output\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
  // The link is marked as failed, yet knwrite returns and the file is completed.
  EXPECT_FALSE(config.make_executable);
  // The truncated fields are written all the same.
  EXPECT_EQ(written(), bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(WriterDeath, RelocationOutsideItsSectionFailsTheLink) {
  open_output("binary");
  input_fixture f;
  xof *in = input("in.o", &f);
  asection *out = output_section(".text", 0x1000, 16);
  asection *text = place(statement_for(out), in, ".text", std::string(16, 'x'), out, 0);
  f.sym_section = text;
  // The first relocation ends at offset 12 and fits. The second needs bytes 14 to 17 of a 16-byte
  // section, so it is reported and ends the link.
  f.relocs = {{text, {&r_test_32, 8, 0}}, {text, {&r_test_32, 14, 0}}};
  EXPECT_EXIT(knwrite(), testing::ExitedWithCode(1),
              "in.o\\(\\.text\\+0xe\\): reloc against `here': error 2\n"
              "kn: final link failed: Bad value\n$");
}

// Fails in two ways: with a library error set if the environment variable exists, otherwise with
// no error recorded.
xof_boolean failing_final_link(xof *, xof_link_info *) {
  if (getenv("KNWRITE_TEST_SET_ERROR") != nullptr)
    xof_set_error(xof_error_no_memory);
  return false;
}

TEST_F(WriterDeath, AFailedFinalLinkEndsWithStatusOne) {
  open_output("binary");
  // Static because output->xvec keeps a pointer to it.
  static xof_target failing = binary_vec;
  failing._xof_final_link = failing_final_link;
  output->xvec = &failing;
  // A stale error from before the writer does not count as the link's.
  xof_set_error(xof_error_bad_value);
  // The empty stderr shows that the stale error was dropped before the final link ran: the status
  // is one, but there is no error to name.
  EXPECT_EXIT(knwrite(), testing::ExitedWithCode(1), "^$");
  // Set before the second child starts, so that the child inherits it, and removed afterwards to
  // keep it from affecting later tests.
  setenv("KNWRITE_TEST_SET_ERROR", "1", 1);
  EXPECT_EXIT(knwrite(), testing::ExitedWithCode(1), "^kn: final link failed: Memory exhausted\n$");
  unsetenv("KNWRITE_TEST_SET_ERROR");
  output->xvec = &binary_vec;
}

} // namespace
