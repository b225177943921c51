// Link orders and the generic final link over objects held in memory: a test
// vector reads its symbols and relocations from a per-object fixture.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>

#include "xof/format.h"
#include "xof/libxof.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"
#include "xof/targets.h"
#include "xof/xof-queries.h"
#include "xof_test_support.h"
#include "xoflink.h"

namespace {

constexpr reloc_howto_type make_howto(const char *name, bool inplace) {
  return reloc_howto_type{.type = 1,
                          .rightshift = 0,
                          .size = RSIZE_4_BYTES,
                          .bitsize = 32,
                          .pc_relative = false,
                          .bitpos = 0,
                          .complain_on_overflow = complain_overflow_bitfield,
                          .special_function = nullptr,
                          .name = name,
                          .partial_inplace = inplace,
                          .src_mask = inplace ? 0xffffffff : 0,
                          .dst_mask = 0xffffffff,
                          .pcrel_offset = false};
}
constexpr reloc_howto_type rela32 = make_howto("R_TEST_32", false);
constexpr reloc_howto_type rel32 = make_howto("R_TEST_32_REL", true);

// A relocation of an object's ".text" by symbol index (-1: no symbol).
struct reloc_spec {
  int sym;
  xof_size_type address;
  xof_vma addend;
};

struct object_fixture {
  std::vector<asymbol *> syms;
  std::vector<reloc_spec> text_relocs;
};

object_fixture *fixture_of(xof *abfd) { return static_cast<object_fixture *>(abfd->usrdata); }

long symtab_upper_bound(xof *abfd) {
  return static_cast<long>((fixture_of(abfd)->syms.size() + 1) * sizeof(asymbol *));
}

long canonicalize_symtab(xof *abfd, asymbol **out) {
  object_fixture *f = fixture_of(abfd);
  std::copy(f->syms.begin(), f->syms.end(), out);
  out[f->syms.size()] = nullptr;
  return static_cast<long>(f->syms.size());
}

std::vector<reloc_spec> *relocs_of(xof *abfd, asection *sec) {
  if (abfd->usrdata == nullptr || strcmp(sec->name, ".text") != 0)
    return nullptr;
  return &fixture_of(abfd)->text_relocs;
}

long reloc_upper_bound(xof *abfd, asection *sec) {
  std::vector<reloc_spec> *relocs = relocs_of(abfd, sec);
  return static_cast<long>(((relocs != nullptr ? relocs->size() : 0) + 1) * sizeof(arelent *));
}

long canonicalize_reloc(xof *abfd, asection *sec, arelent **out, asymbol **symbols) {
  std::vector<reloc_spec> *relocs = relocs_of(abfd, sec);
  size_t n = relocs != nullptr ? relocs->size() : 0;
  for (size_t i = 0; i < n; i++) {
    const reloc_spec &spec = (*relocs)[i];
    auto *r = static_cast<arelent *>(xof_zalloc(abfd, sizeof(arelent)));
    *r = arelent{.sym_ptr_ptr = spec.sym < 0 ? nullptr : &symbols[spec.sym],
                 .address = spec.address,
                 .addend = spec.addend,
                 .howto = &rela32};
    out[i] = r;
  }
  out[n] = nullptr;
  return static_cast<long>(n);
}

reloc_howto_type *type_lookup(xof *, xof_reloc_code_real_type code) {
  if (code == XOF_RELOC_32)
    return const_cast<reloc_howto_type *>(&rela32);
  if (code == XOF_RELOC_RVA)
    return const_cast<reloc_howto_type *>(&rel32);
  return nullptr;
}

// The core copies into the section's buffer; there is no file behind it.
xof_boolean keep_in_memory(xof *, asection *, const void *, file_ptr, xof_size_type) {
  return true;
}

xof_target make_generic_vec() {
  xof_target vec = xoftest::test_vec;
  vec.name = "test-generic";
  vec._xof_get_symtab_upper_bound = symtab_upper_bound;
  vec._xof_canonicalize_symtab = canonicalize_symtab;
  vec._xof_is_local_label_name = xof_generic_is_local_label_name;
  vec._get_reloc_upper_bound = reloc_upper_bound;
  vec._xof_canonicalize_reloc = canonicalize_reloc;
  vec.reloc_type_lookup = type_lookup;
  vec._xof_set_section_contents = keep_in_memory;
  vec._xof_get_relocated_section_contents = xof_generic_get_relocated_section_contents;
  return vec;
}
const xof_target generic_vec = make_generic_vec();

std::vector<std::string> unattached;
xof_boolean on_unattached(xof_link_info *, const char *name, xof *, asection *, xof_vma) {
  unattached.push_back(name);
  return true;
}
std::vector<std::string> messages;
void on_message(const char *fmt, ...) { messages.push_back(fmt); }

const xof_link_callbacks callbacks = {
    .unattached_reloc = on_unattached,
    .einfo = on_message,
};

class GenericFinalLink : public testing::Test {
protected:
  void SetUp() override {
    unattached.clear();
    messages.clear();
    saved_handler = xof_set_error_handler(on_message);
    output = new_object(nullptr, write_direction);
    out_text = output_section(".text", 0x1000, 16);
    out_data = output_section(".data", 0x2000, 8);
    info.output_xof = output;
    info.callbacks = &callbacks;
    info.discard = discard_l;
    info.input_xofs_tail = &info.input_xofs;
    info.hash = _xof_generic_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
  }
  void TearDown() override {
    _xof_generic_link_hash_table_free(info.hash);
    for (xof *abfd : objects)
      _xof_delete_xof(abfd);
    xof_set_error_handler(saved_handler);
  }

  xof *new_object(object_fixture *f, xof_direction direction) {
    xof *abfd = _xof_new_xof();
    abfd->xvec = &generic_vec;
    abfd->format = xof_object;
    abfd->direction = direction;
    abfd->usrdata = f;
    abfd->filename = "in.o";
    EXPECT_TRUE(xof_default_set_arch_mach(abfd, xof_arch_i386, MACH_X86_64));
    objects.push_back(abfd);
    return abfd;
  }
  asection *output_section(const char *name, xof_vma vma, xof_size_type size) {
    asection *sec = xof_make_section(output, name);
    sec->flags = SECT_CONTENTS_PRESENT | SECT_ALLOCATE;
    sec->vma = vma;
    sec->size = size;
    sec->contents = static_cast<xof_byte *>(xof_zalloc(output, size));
    return sec;
  }
  xof *input(object_fixture &f) {
    xof *abfd = new_object(&f, read_direction);
    *info.input_xofs_tail = abfd;
    info.input_xofs_tail = &abfd->link_next;
    return abfd;
  }
  // An input section placed at `offset` of `out`, with an order for it.
  asection *place(xof *abfd, const char *name, asection *out, xof_vma offset,
                  const char *bytes = "\0\0\0\0\0\0\0\0") {
    asection *sec = xof_make_section(abfd, name);
    sec->flags = SECT_CONTENTS_PRESENT | SECT_BUFFERED_CONTENTS | SECT_ALLOCATE;
    sec->size = 8;
    sec->contents = static_cast<xof_byte *>(xof_alloc(abfd, 8));
    memcpy(sec->contents, bytes, 8);
    sec->output_section = out;
    sec->output_offset = offset;
    xof_link_order *order = xof_new_link_order(output, out);
    order->type = xof_indirect_link_order;
    order->offset = offset;
    order->size = 8;
    order->u.indirect.section = sec;
    return sec;
  }
  asymbol *symbol(xof *abfd, const char *name, xof_vma value, flagword flags, asection *sec) {
    auto *sym = static_cast<asymbol *>(xof_zalloc(abfd, sizeof(asymbol)));
    *sym = asymbol{.the_xof = abfd, .name = name, .value = value, .flags = flags, .section = sec};
    fixture_of(abfd)->syms.push_back(sym);
    return sym;
  }
  xof_link_order *reloc_order(asection *out, xof_link_order_type type, xof_vma offset,
                              xof_reloc_code_real_type code, xof_vma addend) {
    auto *p = static_cast<xof_link_order_reloc *>(xof_zalloc(output, sizeof(xof_link_order_reloc)));
    p->reloc = code;
    p->addend = addend;
    xof_link_order *order = xof_new_link_order(output, out);
    order->type = type;
    order->offset = offset;
    order->size = 4;
    order->u.reloc.p = p;
    return order;
  }
  bool add_symbols() {
    for (xof *abfd = info.input_xofs; abfd != nullptr; abfd = abfd->link_next)
      if (!_xof_generic_link_add_symbols(abfd, &info))
        return false;
    return true;
  }
  std::vector<std::string> output_names() const {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < output->symcount; i++)
      names.push_back(output->outsymbols[i]->name);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<xof *> objects;
  xof *output = nullptr;
  asection *out_text = nullptr, *out_data = nullptr;
  xof_link_info info = {};
  xof_error_handler_type saved_handler = nullptr;
};

TEST_F(GenericFinalLink, RelocatesContentsAndWritesEachSymbolOnce) {
  object_fixture f1, f2;
  xof *in1 = input(f1);
  xof *in2 = input(f2);
  asection *text = place(in1, ".text", out_text, 4);
  asection *data = place(in2, ".data", out_data, 0);
  symbol(in1, "main", 0, SYM_GLOBAL, text);
  symbol(in1, "local1", 4, SYM_LOCAL, text);
  symbol(in1, ".L0", 6, SYM_LOCAL, text);
  symbol(in1, "shared", 0, 0, xof_und_section_ptr);
  symbol(in2, "shared", 2, SYM_GLOBAL, data);
  f1.text_relocs = {{3, 0, 1}, {-1, 4, 0x77}};
  ASSERT_TRUE(add_symbols());

  ASSERT_TRUE(_xof_generic_final_link(output, &info));
  EXPECT_EQ(xof_getl32(out_text->contents + 4), 0x2000u + 2 + 1);
  EXPECT_EQ(xof_getl32(out_text->contents + 8), 0x77u);
  EXPECT_EQ(output_names(), (std::vector<std::string>{"local1", "main", "shared"}));
  EXPECT_EQ(output->outsymbols[output->symcount], nullptr);
  EXPECT_TRUE(text->linker_mark);
  EXPECT_EQ(out_text->reloc_count, 0u);
}

TEST_F(GenericFinalLink, RelocatableOutputKeepsInputAndScriptRelocations) {
  info.relocatable = true;
  object_fixture f1;
  xof *in1 = input(f1);
  asection *text = place(in1, ".text", out_text, 4);
  symbol(in1, "ext", 0, 0, xof_und_section_ptr);
  f1.text_relocs = {{0, 2, 5}};
  reloc_order(out_text, xof_section_reloc_link_order, 12, XOF_RELOC_32, 0x10)
      ->u.reloc.p->u.section = out_data;
  xof_link_order *rel = reloc_order(out_data, xof_symbol_reloc_link_order, 4, XOF_RELOC_RVA, 0x33);
  rel->u.reloc.p->u.name = "ext";
  text->reloc_count = 1;
  ASSERT_TRUE(add_symbols());

  ASSERT_TRUE(_xof_generic_final_link(output, &info));
  ASSERT_EQ(out_text->reloc_count, 2u);
  EXPECT_TRUE(out_text->flags & SECT_HAS_RELOCS);
  EXPECT_EQ(xof_section_orelocation(out_text)[0]->address, 4u + 2);
  EXPECT_EQ(xof_section_orelocation(out_text)[0]->addend, 5u);
  EXPECT_EQ(xof_section_orelocation(out_text)[1]->address, 12u);
  EXPECT_EQ(xof_section_orelocation(out_text)[1]->addend, 0x10u);
  EXPECT_EQ(*xof_section_orelocation(out_text)[1]->sym_ptr_ptr, xof_section_made_symbol(out_data));
  // A REL-style script relocation stores its addend in the contents.
  ASSERT_EQ(out_data->reloc_count, 1u);
  EXPECT_EQ(xof_section_orelocation(out_data)[0]->addend, 0u);
  EXPECT_EQ(xof_getl32(out_data->contents + 4), 0x33u);
  EXPECT_STREQ((*xof_section_orelocation(out_data)[0]->sym_ptr_ptr)->name, "ext");
}

TEST_F(GenericFinalLink, RelocationAgainstAnUnwrittenSymbolFails) {
  info.relocatable = true;
  reloc_order(out_text, xof_symbol_reloc_link_order, 0, XOF_RELOC_32, 0)->u.reloc.p->u.name =
      "nosuch";
  EXPECT_FALSE(_xof_generic_final_link(output, &info));
  EXPECT_EQ(unattached, std::vector<std::string>{"nosuch"});
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
}

TEST_F(GenericFinalLink, ForeignInputWithoutRelocationRoomIsRefused) {
  info.relocatable = true;
  object_fixture f1;
  xof *in1 = input(f1);
  asection *text = place(in1, ".text", out_text, 0);
  text->reloc_count = 1;
  EXPECT_FALSE(
      default_indirect_link_order(output, &info, out_text, out_text->map_head.link_order, true));
  EXPECT_EQ(messages,
            std::vector<std::string>{"Attempt to do relocatable link with %s input and %s output"});
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
}

struct symbol_rule_case {
  xof_link_strip strip;
  xof_link_discard discard;
  std::vector<std::string> kept;
};

class SymbolRules : public GenericFinalLink,
                    public testing::WithParamInterface<symbol_rule_case> {};

TEST_P(SymbolRules, DecideWhichSymbolsAreWritten) {
  const symbol_rule_case &c = GetParam();
  xof_hash_table keep;
  ASSERT_TRUE(xof_hash_table_init(&keep, xof_hash_newfunc, sizeof(xof_hash_entry)));
  xof_hash_lookup(&keep, "keep", true, true);
  info.keep_hash = &keep;
  info.strip = c.strip;
  info.discard = c.discard;

  object_fixture f;
  xof *in = input(f);
  asection *text = place(in, ".text", out_text, 0);
  asection *merged = place(in, ".rodata.str", out_data, 0);
  merged->flags |= SECT_MERGEABLE;
  symbol(in, "keep", 0, SYM_LOCAL, text);
  symbol(in, ".L1", 0, SYM_LOCAL, text);
  symbol(in, ".LC0", 0, SYM_LOCAL, merged);
  symbol(in, "dbg", 0, SYM_DEBUG_ENTRY, text);
  symbol(in, "uniq", 0, SYM_UNIQUE_BINDING, text);
  symbol(in, "ref", 0, 0, xof_und_section_ptr);

  xof_size_type alloc = 0;
  ASSERT_TRUE(_xof_generic_link_output_symbols(output, in, &info, &alloc));
  std::vector<std::string> kept = c.kept;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(output_names(), kept);
  xof_hash_table_free(&keep);
}

INSTANTIATE_TEST_SUITE_P(
    StripAndDiscard, SymbolRules,
    testing::Values(
        symbol_rule_case{strip_none, discard_none, {"keep", ".L1", ".LC0", "dbg", "uniq"}},
        symbol_rule_case{strip_none, discard_l, {"keep", "dbg", "uniq"}},
        symbol_rule_case{strip_none, discard_sec_merge, {"keep", ".L1", "dbg", "uniq"}},
        symbol_rule_case{strip_none, discard_all, {"dbg"}},
        symbol_rule_case{strip_debugger, discard_none, {"keep", ".L1", ".LC0", "uniq"}},
        symbol_rule_case{strip_some, discard_none, {"keep"}},
        symbol_rule_case{strip_all, discard_none, {}}));

TEST_F(GenericFinalLink, OutputSymbolArrayGrowsByDoubling) {
  object_fixture f;
  xof *in = input(f);
  asection *text = place(in, ".text", out_text, 0);
  std::vector<std::string> names;
  for (int i = 0; i < 130; i++)
    names.push_back("s" + std::to_string(i));
  for (const std::string &name : names)
    symbol(in, name.c_str(), 0, SYM_LOCAL, text);

  xof_size_type alloc = 0;
  ASSERT_TRUE(_xof_generic_link_output_symbols(output, in, &info, &alloc));
  EXPECT_EQ(output->symcount, 130u);
  EXPECT_EQ(alloc, 248u);
  EXPECT_STREQ(output->outsymbols[129]->name, "s129");
}

TEST_F(GenericFinalLink, FileNameSymbolAndSymbolsOfRemovedSections) {
  info.discard = discard_none;
  info.create_object_symbols_section = out_text;
  object_fixture f;
  xof *in = input(f);
  asection *text = place(in, ".text", out_text, 0);
  asection *data = place(in, ".data", out_data, 0);
  symbol(in, "in_text", 0, SYM_LOCAL, text);
  symbol(in, "in_data", 0, SYM_LOCAL, data);
  symbol(in, "absolute", 0, SYM_LOCAL, xof_abs_section_ptr);
  // The layout dropped .data from the output.
  out_text->next = nullptr;
  output->section_last = out_text;

  xof_size_type alloc = 0;
  ASSERT_TRUE(_xof_generic_link_output_symbols(output, in, &info, &alloc));
  EXPECT_EQ(output_names(), (std::vector<std::string>{"absolute", "in.o", "in_text"}));
  asymbol *file_sym = output->outsymbols[0];
  EXPECT_EQ(file_sym->flags, unsigned{SYM_LOCAL | SYM_FILE_NAME});
  EXPECT_EQ(file_sym->section, text);
}

struct data_case {
  std::string pattern;
  xof_size_type size;
  std::string written;
};

class DataOrder : public GenericFinalLink, public testing::WithParamInterface<data_case> {};

TEST_P(DataOrder, RepeatsThePattern) {
  const data_case &c = GetParam();
  memset(out_text->contents, '.', 16);
  xof_link_order *order = xof_new_link_order(output, out_text);
  order->type = xof_data_link_order;
  order->offset = 2;
  order->size = c.size;
  order->data_size = static_cast<unsigned int>(c.pattern.size());
  order->u.data.contents = reinterpret_cast<xof_byte *>(const_cast<char *>(c.pattern.data()));
  ASSERT_TRUE(_xof_default_link_order(output, &info, out_text, order));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out_text->contents), 14), ".." + c.written);
}

INSTANTIATE_TEST_SUITE_P(Patterns, DataOrder,
                         testing::Values(data_case{"ABC", 10, "ABCABCABCA.."},
                                         data_case{"ABCD", 4, "ABCD........"},
                                         data_case{"Z", 5, "ZZZZZ......."},
                                         data_case{"ABC", 0, "............"},
                                         data_case{"", 3, std::string("\0\0\0.........", 12)}));

TEST_F(GenericFinalLink, NewOrdersAppendAndRelocationOrdersCount) {
  xof_link_order *a = xof_new_link_order(output, out_data);
  xof_link_order *b = reloc_order(out_data, xof_section_reloc_link_order, 0, XOF_RELOC_32, 0);
  xof_link_order *c = reloc_order(out_data, xof_symbol_reloc_link_order, 4, XOF_RELOC_32, 0);
  EXPECT_EQ(a->type, xof_undefined_link_order);
  EXPECT_EQ(out_data->map_head.link_order, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(xof_section_map_tail(out_data).link_order, c);
  EXPECT_EQ(_xof_count_link_order_relocs(a), 2u);
  EXPECT_EQ(_xof_count_link_order_relocs(c), 1u);
}

// Raw binary links through the generic linker's slots: the file comes out as
// it went in, and the three symbols of the input are in the output table.
class BinaryLink : public xoftest::WithTestTarget {};

TEST_F(BinaryLink, CopiesTheInputThroughTheGenericLinker) {
  const std::string in_path = path("in.bin"), out_path = path("out.bin");
  std::ofstream(in_path, std::ios::binary) << "hello world";
  xof *in = xof_openr(in_path.c_str(), "binary");
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(xof_check_format(in, xof_object));
  xof *out = xof_openw(out_path.c_str(), "binary");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(xof_set_format(out, xof_object));

  asection *isec = xof_get_section_by_name(in, ".data");
  asection *osec = xof_make_section_with_flags(
      out, ".data", SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
  osec->size = isec->size;
  isec->output_section = osec;
  xof_link_order *order = xof_new_link_order(out, osec);
  order->type = xof_indirect_link_order;
  order->size = isec->size;
  order->u.indirect.section = isec;

  xof_link_info info = {};
  info.callbacks = &callbacks;
  info.output_xof = out;
  info.input_xofs = in;
  info.hash = out->xvec->_xof_link_hash_table_create(out);
  ASSERT_NE(info.hash, nullptr);
  ASSERT_TRUE(in->xvec->_xof_link_add_symbols(in, &info));
  EXPECT_TRUE(out->xvec->_xof_final_link(out, &info));
  EXPECT_EQ(out->symcount, 3u);
  out->xvec->_xof_link_hash_table_free(info.hash);
  EXPECT_TRUE(xof_close(out));
  EXPECT_TRUE(xof_close(in));

  std::ifstream result(out_path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(result), {}), "hello world");
}

} // namespace
