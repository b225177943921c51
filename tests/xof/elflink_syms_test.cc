// The check for hidden versioned definitions in loaded shared libraries,
// which must read a library's .gnu.version without running past it.
#include <cstring>
#include <string>

#include "elf_files.h"
#include "xof/elflink-final.h"

namespace {

std::string messages;
void record(const char *fmt, ...) { messages += std::string(fmt) + "\n"; }

class ElfVersionedCheck : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    out = new_object();
    out->xvec = &xof_elf64_little_generic_vec;
    info.output_xof = out;
    info.hash = _xof_elf_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    messages.clear();
    saved_handler = xof_set_error_handler(record);
  }
  void TearDown() override {
    xof_set_error_handler(saved_handler);
    _xof_elf_link_hash_table_free(info.hash);
    out->xvec = &xoftest::test_vec;
    xof_close(out);
    ElfFiles::TearDown();
  }
  // A library whose only f is the hidden f@V1 (version index 2).
  std::string library() {
    std::string obj = assemble("v.s", "  .globl f1\nf1: ret\n  .symver f1, f@V1\n");
    std::string map = path("v.map");
    std::ofstream(map) << "V1 { };\n";
    std::string lib = path("libv.so");
    std::string cmd = "ld.lld -shared --version-script=" + map + " " + obj + " -o " + lib;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return lib;
  }
  xof *out = nullptr;
  xof_link_info info = {};
  xof_error_handler_type saved_handler = nullptr;
};

TEST_F(ElfVersionedCheck, HiddenDefinitionCountsAndAShortTableIsABadValue) {
  for (bool shorten : {false, true}) {
    SCOPED_TRACE(shorten ? "short .gnu.version" : "whole table");
    std::string lib = library();
    if (shorten) {
      section_place ver = place_of(lib, ".gnu.version");
      ASSERT_GE(ver.index, 0);
      long shoff = static_cast<long>(read64(lib, 40));
      patch(lib, shoff + 64 * ver.index + 32, static_cast<uint64_t>(ver.size - 2), 8);
    }
    xof *shared = open(lib);
    ASSERT_NE(shared, nullptr);
    xof *regular = open(assemble("r.s", ".globl f\nf: ret\n"));
    ASSERT_NE(regular, nullptr);
    elf_link_loaded_list loaded = {nullptr, shared};
    elf_hash_table(&info)->loaded = &loaded;

    elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(&info), "f", true, false, false);
    ASSERT_NE(h, nullptr);
    elf_link_kind(h) = xof_link_hash_defined;
    elf_root(h)->u.def.section = xof_get_section_by_name(regular, ".text");
    elf_root(h)->u.def.value = 0;

    xof_boolean failed = false;
    messages.clear();
    xof_boolean found = elf_link_check_versioned_symbol(
        &info, static_cast<const elf_backend_data *>(out->xvec->backend_data), h, &failed);
    EXPECT_EQ(static_cast<bool>(found), !shorten);
    EXPECT_EQ(static_cast<bool>(failed), shorten);
    if (shorten) {
      EXPECT_EQ(xof_get_error(), xof_error_bad_value);
      EXPECT_EQ(messages, "%B: .gnu.version has fewer entries than .dynsym\n");
    }
    elf_hash_table(&info)->loaded = nullptr;
  }
}

} // namespace
