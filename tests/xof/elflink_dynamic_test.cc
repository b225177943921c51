// Sizing the dynamic sections of a dynamic output: the .dynamic entries in
// their fixed order, the flags entries, and what a shared library may not hold.
#include <cstring>
#include <string>
#include <vector>

#include "elf_files.h"
#include "elf_out_support.h"
#include "xof/elflink.h"

namespace {

std::vector<std::string> messages;
void record(const char *fmt, ...) { messages.emplace_back(fmt); }

class DynamicSizing : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    messages.clear();
    saved_handler = xof_set_error_handler(record);
  }
  void TearDown() override {
    xof_set_error_handler(saved_handler);
    if (info.hash != nullptr)
      _xof_elf_link_hash_table_free(info.hash);
    if (out != nullptr)
      elfout::discard_output(out);
    ElfFiles::TearDown();
  }

  // A dynamic output whose dynamic object is an assembled input holding TEXT.
  void start(bool shared, const std::string &text = ".text\nnop\n") {
    out = elfout::new_output(&elfout::paged64_vec, "", 0);
    ASSERT_NE(out, nullptr);
    info.output_xof = out;
    info.shared = shared;
    info.executable = !shared;
    info.emit_hash = 1;
    info.emit_gnu_hash = 1;
    info.allow_undefined_version = 1;
    info.hash = _xof_elf_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    htab = elf_hash_table(&info);
    dynobj = open(assemble("in.s", text));
    ASSERT_NE(dynobj, nullptr);
    info.input_xofs = dynobj;
    // The dynamic object is of the output's vector, whose table this is.
    dynobj->xvec = &elfout::paged64_vec;
    ASSERT_TRUE(_xof_elf_link_create_dynamic_sections(dynobj, &info));
    asection *dynstr_out = elfout::add_section(out, ".dynstr", elfout::rodata_flags, 0x400, 0);
    xof_get_section_by_name(dynobj, ".dynstr")->output_section = dynstr_out;
  }

  // An output section that received input.
  void with_input(const char *name) {
    asection *s = elfout::add_section(out, name, elfout::data_flags, 0x2000, 8);
    s->linker_has_input = 1;
  }

  bool size(const char *soname = nullptr, const char *rpath = nullptr, const char *filter = nullptr,
            const char *audit = nullptr, const char *depaudit = nullptr,
            const char *const *aux = nullptr) {
    asection *sinterp = nullptr;
    return xof_elf_size_dynamic_sections(out, soname, rpath, filter, audit, depaudit, aux, &info,
                                         &sinterp, nullptr);
  }

  std::vector<Elf_Internal_Dyn> entries() {
    std::vector<Elf_Internal_Dyn> all;
    asection *s = xof_get_section_by_name(dynobj, ".dynamic");
    const elf_backend_data *bed = get_elf_backend_data(dynobj);
    for (xof_size_type off = 0; off + bed->s->sizeof_dyn <= s->size; off += bed->s->sizeof_dyn) {
      Elf_Internal_Dyn d;
      bed->s->swap_dyn_in(dynobj, s->contents + off, &d);
      all.push_back(d);
    }
    return all;
  }
  std::vector<xof_vma> tags() {
    std::vector<xof_vma> t;
    for (const Elf_Internal_Dyn &d : entries())
      t.push_back(d.d_tag);
    return t;
  }
  xof_vma value(xof_vma tag) {
    for (const Elf_Internal_Dyn &d : entries())
      if (d.d_tag == tag)
        return d.d_un.d_val;
    ADD_FAILURE() << "no tag " << tag;
    return 0;
  }
  void referenced(const char *name) {
    elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, true, true, false);
    elf_link_kind(h) = xof_link_hash_defined;
    elf_root(h)->u.def.section = dynobj->sections;
    h->def_regular = 1;
    h->non_elf = 0;
  }

  xof *out = nullptr;
  xof *dynobj = nullptr;
  xof_link_info info = {};
  elf_link_hash_table *htab = nullptr;
  xof_error_handler_type saved_handler = nullptr;
};

TEST_F(DynamicSizing, EntriesComeInTheirFixedOrder) {
  start(true);
  info.symbolic = 1;
  info.new_dtags = 1;
  info.flags_1 = DF_1_NODELETE;
  info.init_function = "_init";
  info.fini_function = "_fini";
  info.spare_dynamic_tags = 0;
  referenced("_init");
  referenced("_fini");
  with_input(".init_array");
  with_input(".fini_array");
  elfout::add_section(out, ".preinit_array", elfout::data_flags, 0x3000, 0);
  const char *aux[] = {"libaux1.so", "libaux2.so", nullptr};
  ASSERT_TRUE(size("libt.so", "/opt/lib", "libfilter.so", "libaudit.so", "libdepaudit.so", aux))
      << (messages.empty() ? "" : messages[0]);
  std::vector<xof_vma> expected = {
      DT_SONAME,       DT_SYMBOLIC,   DT_RPATH,        DT_RUNPATH, DT_FILTER,   DT_AUXILIARY,
      DT_AUXILIARY,    DT_AUDIT,      DT_DEPAUDIT,     DT_INIT,    DT_FINI,     DT_INIT_ARRAY,
      DT_INIT_ARRAYSZ, DT_FINI_ARRAY, DT_FINI_ARRAYSZ, DT_HASH,    DT_GNU_HASH, DT_STRTAB,
      DT_SYMTAB,       DT_STRSZ,      DT_SYMENT,       DT_FLAGS,   DT_FLAGS_1,
  };
  EXPECT_EQ(tags(), expected);
  EXPECT_EQ(value(DT_FLAGS), DF_SYMBOLIC);
  EXPECT_EQ(value(DT_FLAGS_1), DF_1_NODELETE);
  EXPECT_EQ(value(DT_SYMENT), 24u);
  EXPECT_EQ(info.flags & DF_SYMBOLIC, DF_SYMBOLIC);

  // Once the string table is final, DT_RPATH and DT_RUNPATH name one string.
  ASSERT_TRUE(xof_elf_size_dynsym_hash_dynstr(out, &info));
  EXPECT_EQ(value(DT_RPATH), value(DT_RUNPATH));
  EXPECT_NE(value(DT_SONAME), value(DT_RPATH));
  EXPECT_EQ(value(DT_STRSZ), xof_get_section_by_name(dynobj, ".dynstr")->size);
  EXPECT_EQ(tags().back(), DT_NULL);
}

struct flags_case {
  const char *name;
  bool new_dtags;
  xof_vma flags, flags_1;
  std::vector<xof_vma> tags; // after DT_SYMENT
  xof_vma flags_1_value;
};

TEST_F(DynamicSizing, FlagsEntriesOfAnExecutable) {
  const flags_case cases[] = {
      {"bind now, old tags", false, DF_BIND_NOW, 0, {DT_BIND_NOW}, 0},
      {"static TLS, old tags", false, DF_STATIC_TLS | DF_BIND_NOW, 0, {DT_FLAGS}, 0},
      {"bind now, new tags", true, DF_BIND_NOW, 0, {DT_FLAGS}, 0},
      {"nothing", true, 0, 0, {}, 0},
      {"nodelete only", false, 0, DF_1_NODELETE, {DT_FLAGS_1}, 0},
      {"now and noopen", false, 0, DF_1_NOW | DF_1_NOOPEN, {DT_FLAGS_1}, DF_1_NOW},
  };
  for (const flags_case &c : cases) {
    SCOPED_TRACE(c.name);
    start(false);
    info.new_dtags = c.new_dtags;
    info.flags = c.flags;
    info.flags_1 = c.flags_1;
    ASSERT_TRUE(size());
    std::vector<xof_vma> all = tags();
    std::vector<xof_vma> expected = {DT_HASH,   DT_GNU_HASH, DT_STRTAB,
                                     DT_SYMTAB, DT_STRSZ,    DT_SYMENT};
    expected.insert(expected.end(), c.tags.begin(), c.tags.end());
    EXPECT_EQ(all, expected);
    if (c.flags_1 != 0)
      EXPECT_EQ(value(DT_FLAGS_1), c.flags_1_value);
    EXPECT_NE(xof_get_section_by_name(dynobj, ".interp"), nullptr);
    _xof_elf_link_hash_table_free(info.hash);
    info.hash = nullptr;
    elfout::discard_output(out);
    out = nullptr;
  }
}

TEST_F(DynamicSizing, PreinitArrayIsRefusedInASharedLibrary) {
  start(true, ".section .preinit_array,\"aw\",@preinit_array\n.quad 0\n");
  xof *second = open(assemble("second.s", ".section .preinit_array,\"aw\",@preinit_array\n"
                                          ".quad 0\n"));
  ASSERT_NE(second, nullptr);
  dynobj->link_next = second;
  with_input(".preinit_array");
  EXPECT_FALSE(size());
  EXPECT_EQ(xof_get_error(), xof_error_nonrepresentable_section);
  std::vector<std::string> expected(2, "%B: .preinit_array section is not allowed in DSO");
  EXPECT_EQ(messages, expected);
}

TEST_F(DynamicSizing, PreinitArrayEntriesInAnExecutable) {
  start(false);
  with_input(".preinit_array");
  ASSERT_TRUE(size());
  std::vector<xof_vma> all = tags();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], DT_PREINIT_ARRAY);
  EXPECT_EQ(all[1], DT_PREINIT_ARRAYSZ);
}

TEST_F(DynamicSizing, NoTableEntriesWhenDynstrIsDiscarded) {
  start(true);
  xof_get_section_by_name(dynobj, ".dynstr")->output_section = xof_abs_section_ptr;
  ASSERT_TRUE(size("libt.so"));
  std::vector<xof_vma> expected = {DT_SONAME};
  EXPECT_EQ(tags(), expected);
}

} // namespace
