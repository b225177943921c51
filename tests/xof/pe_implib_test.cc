// Short import-library members read by the two PE vectors: the object each
// becomes (sections, contents, symbols, relocations) and the members they
// refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "xof/libcoff.h"
#include "xof_test_support.h"

namespace {

// A member: the 20-byte header, the symbol name and the DLL name.
std::vector<uint8_t> member(uint16_t machine, const std::string &symbol, const std::string &dll,
                            uint16_t ordinal, uint16_t type_word) {
  // The leading zero word together with the 0xffff at offset 2 marks an import member. Header
  // fields not set below stay zero.
  std::vector<uint8_t> b(20, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
  };
  put16(2, 0xffff);
  put16(6, machine);
  // Both terminators count: "_foo@8" with "mylib.dll" gives 6 + 1 + 9 + 1 = 17. The builders of
  // damaged members further down patch byte 12, the low byte of this size.
  const size_t size = symbol.size() + 1 + dll.size() + 1;
  put16(12, static_cast<uint32_t>(size));
  put16(16, ordinal);
  put16(18, type_word);
  b.insert(b.end(), symbol.begin(), symbol.end());
  b.push_back(0);
  b.insert(b.end(), dll.begin(), dll.end());
  b.push_back(0);
  return b;
}

// The type word: import type in bits 0-1, name type in bits 2-4.
constexpr uint16_t type_word(unsigned import_type, unsigned name_type) {
  // Nothing is masked, so tests can also pass values the reader must refuse. A code import with
  // undecorate gives 0 | 3 << 2 = 12.
  return static_cast<uint16_t>(import_type | name_type << 2);
}
// The first two are import types, the rest name types; both series start at 0, so the order of the
// arguments to type_word() matters.
constexpr unsigned code = 0, data = 1, by_ordinal = 0, by_name = 1, noprefix = 2, undecorate = 3;

// Global because the error handler is a plain function without a context argument. Only the format
// string is kept, so tests look for text as it stands before any argument is filled in.
std::vector<std::string> messages;
void record_message(const char *fmt, ...) { messages.emplace_back(fmt); }

// Gives each test the recording error handler and keeps every object that was opened, refused ones
// included, until TearDown.
class PeImplib : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    // The vector outlives a single test, so messages of the previous one must go.
    messages.clear();
    saved_handler = xof_set_error_handler(record_message);
  }
  void TearDown() override {
    // Objects are closed while the recording handler is still installed and before the base
    // fixture is torn down.
    for (xof *abfd : opened)
      xof_close(abfd);
    xof_set_error_handler(saved_handler);
    WithTestTarget::TearDown();
  }

  // Reads the member through VEC's object check alone; null when refused,
  // with the error code in `error`.
  xof *read(const std::vector<uint8_t> &bytes, const xof_target &vec) {
    // Each member gets a file of its own, m0, m1 and so on, so a second read in a test does not
    // overwrite the file of an object that is still open.
    names.push_back(path("m" + std::to_string(names.size())));
    std::ofstream(names.back(), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    xof *abfd = xof_openr(names.back().c_str(), vec.name);
    EXPECT_NE(abfd, nullptr);
    if (abfd == nullptr)
      return nullptr;
    opened.push_back(abfd);
    // Set beforehand, so a check that returns null without setting a code leaves wrong_format in
    // `error` and not a value from an earlier call.
    xof_set_error(xof_error_wrong_format);
    const xof_target *t = vec._xof_check_format[xof_object](abfd);
    error = xof_get_error();
    // A match with some other vector counts as a refusal as well.
    return t == &vec ? abfd : nullptr;
  }

  // Returns the first symbol of that name, or null when there is none; tests also use the null to
  // show that a symbol is absent.
  static asymbol *symbol(xof *abfd, const char *name) {
    for (unsigned i = 0; i < abfd->symcount; i++)
      if (strcmp(coff_data(abfd)->symbols[i].name, name) == 0)
        return &coff_data(abfd)->symbols[i];
    return nullptr;
  }

  // Joins the names in table order, each followed by a space, so one comparison checks the set,
  // the order and the absence of extra symbols.
  static std::string names_of(xof *abfd) {
    std::string all;
    for (unsigned i = 0; i < abfd->symcount; i++)
      all += std::string(coff_data(abfd)->symbols[i].name) + " ";
    return all;
  }

  bool has_message(const std::string &text) const {
    for (const std::string &m : messages)
      if (m.find(text) != std::string::npos)
        return true;
    return false;
  }

  std::vector<std::string> names;
  std::vector<xof *> opened;
  xof_error_type error = xof_error_no_error;
  xof_error_handler_type saved_handler = nullptr;
};

// Follows one decorated i386 function through the whole object: section order, hint and name, jump
// thunk, relocations and symbol table.
TEST_F(PeImplib, CodeImportByUndecoratedName) {
  xof *abfd = read(member(0x14c, "_foo@8", "mylib.dll", 7, type_word(code, undecorate)),
                   i386pei_vec);
  ASSERT_NE(abfd, nullptr);
  EXPECT_TRUE(abfd->flags & OBJ_MEMORY_BACKED);
  EXPECT_TRUE(abfd->flags & OBJ_HAS_SYMBOLS);

  const char *order[] = {".idata$4", ".idata$5", ".idata$6", ".text"};
  asection *sec = abfd->sections;
  for (int i = 0; i < 4; i++, sec = sec->next) {
    ASSERT_NE(sec, nullptr);
    EXPECT_STREQ(sec->name, order[i]);
    // Target indices count from 0 here, in step with the section list.
    EXPECT_EQ(xof_section_target_index(sec), i);
  }
  asection *id6 = xof_get_section_by_name(abfd, ".idata$6");
  // The size follows the full symbol name, 6 + 4 = 10 bytes, although only the shorter "foo" is
  // stored. The first two bytes are the hint, taken from ordinal 7.
  ASSERT_EQ(id6->size, strlen("_foo@8") + 4);
  // The literal is split because f is a hex digit: in one piece, \x00 would swallow the f of foo.
  EXPECT_EQ(memcmp(id6->contents, "\x07\x00" "foo\0", 6), 0);

  asection *text = xof_get_section_by_name(abfd, ".text");
  ASSERT_EQ(text->size, 8u);
  unsigned char thunk[8];
  ASSERT_TRUE(xof_get_section_contents(abfd, text, thunk, 0, 8));
  // An indirect jump whose 4-byte address is still zero, padded with two nops. The relocation at
  // offset 2 fills in the address of the __imp_ entry.
  EXPECT_EQ(memcmp(thunk, "\xff\x25\0\0\0\0\x90\x90", 8), 0);
  ASSERT_EQ(text->reloc_count, 1u);
  EXPECT_EQ(xof_section_relocation(text)[0].address, 2u);
  EXPECT_STREQ((*xof_section_relocation(text)[0].sym_ptr_ptr)->name, "__imp__foo@8");

  for (const char *id : {".idata$4", ".idata$5"}) {
    asection *s = xof_get_section_by_name(abfd, id);
    ASSERT_EQ(s->reloc_count, 1u) << id;
    // Symbol 2 is the section symbol of .idata$6, so both table entries will point at the hint and
    // name. The raw relocation must carry the same index as the symbol pointer.
    EXPECT_EQ(*xof_section_relocation(s)[0].sym_ptr_ptr, &coff_data(abfd)->symbols[2]) << id;
    EXPECT_EQ(coff_section_data(s)->relocs[0].r_symndx, 2) << id;
  }

  // Section symbols come first, in section order, which is what makes index 2 above hold. The
  // descriptor's name is the DLL name without its extension.
  EXPECT_EQ(names_of(abfd),
            ".idata$4 .idata$5 .idata$6 .text __imp__foo@8 _foo@8 __IMPORT_DESCRIPTOR_mylib ");
  asymbol *imp = symbol(abfd, "__imp__foo@8");
  // The __imp_ name stands for the address table slot, the plain name for the thunk that jumps
  // through it.
  EXPECT_EQ(imp->section, xof_get_section_by_name(abfd, ".idata$5"));
  asymbol *fn = symbol(abfd, "_foo@8");
  EXPECT_EQ(fn->section, text);
  EXPECT_EQ(fn->flags, SYM_GLOBAL | SYM_EMIT_IN_PLACE | SYM_FUNC_TYPE);
  asymbol *desc = symbol(abfd, "__IMPORT_DESCRIPTOR_mylib");
  EXPECT_TRUE(xof_is_und_section(desc->section));
  // One raw entry for each of the seven names above, with no room for aux entries.
  EXPECT_EQ(coff_data(abfd)->conv_table_size, 7);
}

// A name type and the string that "_foo@8" must turn into under it.
struct name_case {
  unsigned name_type;
  const char *imported;
};

class PeImplibNames : public PeImplib, public ::testing::WithParamInterface<name_case> {};

TEST_P(PeImplibNames, TheNameTypeShapesTheImportedName) {
  const name_case &c = GetParam();
  xof *abfd =
      read(member(0x8664, "_foo@8", "mylib.dll", 1, type_word(code, c.name_type)), x86_64pei_vec);
  ASSERT_NE(abfd, nullptr);
  asection *id6 = xof_get_section_by_name(abfd, ".idata$6");
  ASSERT_NE(id6, nullptr);
  // The name starts after the 2-byte hint.
  EXPECT_STREQ(reinterpret_cast<const char *>(id6->contents + 2), c.imported);
  // The thunk is pc-relative on x86-64.
  asection *text = xof_get_section_by_name(abfd, ".text");
  EXPECT_TRUE(xof_section_relocation(text)[0].howto->pc_relative);
}

// by_name keeps the symbol as it is, noprefix drops the leading underscore, and undecorate also
// cuts the name at the @.
INSTANTIATE_TEST_SUITE_P(Types, PeImplibNames,
                         ::testing::Values(name_case{by_name, "_foo@8"},
                                           name_case{noprefix, "foo@8"},
                                           name_case{undecorate, "foo"}));

// An import by ordinal needs no name, so there is no .idata$6 and nothing to relocate: both
// entries hold the final value. The marker is the top bit of the entry's own width, 0x80000000 | 5
// in 4 bytes and bit 63 in 8 bytes.
TEST_F(PeImplib, ImportsByOrdinalSetTheTopBit) {
  xof *abfd = read(member(0x14c, "_bar", "mylib.dll", 5, type_word(code, by_ordinal)), i386pei_vec);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(xof_get_section_by_name(abfd, ".idata$6"), nullptr);
  for (const char *id : {".idata$4", ".idata$5"}) {
    asection *s = xof_get_section_by_name(abfd, id);
    ASSERT_EQ(s->size, 4u);
    EXPECT_EQ(xof_getl32(s->contents), 0x80000005u) << id;
    EXPECT_EQ(s->reloc_count, 0u);
  }

  abfd = read(member(0x8664, "bar", "mylib.dll", 5, type_word(code, by_ordinal)), x86_64pei_vec);
  ASSERT_NE(abfd, nullptr);
  asection *id5 = xof_get_section_by_name(abfd, ".idata$5");
  ASSERT_EQ(id5->size, 8u);
  EXPECT_EQ(xof_getl64(id5->contents), 0x8000000000000005u);
}

TEST_F(PeImplib, DataImportsDefineOnlyTheAddressEntry) {
  // A DLL name without a dot has no extension to cut and goes into the descriptor's name whole.
  xof *abfd = read(member(0x8664, "baz", "nodot", 0, type_word(data, by_name)), x86_64pei_vec);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(xof_get_section_by_name(abfd, ".text"), nullptr);
  // A program reads the item through its address entry, so that is named.
  asymbol *imp = symbol(abfd, "__imp_baz");
  ASSERT_NE(imp, nullptr);
  EXPECT_EQ(imp->section, xof_get_section_by_name(abfd, ".idata$5"));
  EXPECT_EQ(imp->flags, SYM_GLOBAL);
  // The DLL's descriptor is needed as for a code import, to bring the DLL
  // into the import table.
  EXPECT_EQ(names_of(abfd), ".idata$4 .idata$5 .idata$6 __imp_baz __IMPORT_DESCRIPTOR_nodot ");
  asymbol *desc = symbol(abfd, "__IMPORT_DESCRIPTOR_nodot");
  ASSERT_NE(desc, nullptr);
  EXPECT_TRUE(xof_is_und_section(desc->section));

  // Data needs no thunk and an ordinal no name, so both .text and .idata$6 drop out and two
  // section symbols remain.
  abfd = read(member(0x14c, "_qux", "mylib.dll", 3, type_word(data, by_ordinal)), i386pei_vec);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(names_of(abfd), ".idata$4 .idata$5 __imp__qux __IMPORT_DESCRIPTOR_mylib ");

  abfd = read(member(0x8664, "f", "nodot", 0, type_word(code, by_name)), x86_64pei_vec);
  ASSERT_NE(abfd, nullptr);
  EXPECT_NE(symbol(abfd, "__IMPORT_DESCRIPTOR_nodot"), nullptr);
}

// A member of the other build's machine is the other vector's to read: each
// vector refuses the other's without a word, since recognition tries both.
TEST_F(PeImplib, TheOtherBuildsMembersAreRefusedSilently) {
  EXPECT_EQ(read(member(0x8664, "f", "d.dll", 0, type_word(code, by_name)), i386pei_vec), nullptr);
  EXPECT_EQ(error, xof_error_wrong_format);
  EXPECT_EQ(read(member(0x14c, "f", "d.dll", 0, type_word(code, by_name)), x86_64pei_vec), nullptr);
  EXPECT_EQ(error, xof_error_wrong_format);
  EXPECT_TRUE(messages.empty()) << messages.front();
  // The same member is accepted by its own vector, so the machine alone caused the first refusal.
  EXPECT_NE(read(member(0x8664, "f", "d.dll", 0, type_word(code, by_name)), x86_64pei_vec),
            nullptr);
}

// A damaged or unsupported member with the error code and part of the message its refusal must
// give.
struct refusal_case {
  const char *what;
  std::vector<uint8_t> bytes;
  xof_error_type error;
  const char *message;
};

class PeImplibRefused : public PeImplib, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(PeImplibRefused, WithItsMessage) {
  const refusal_case &c = GetParam();
  EXPECT_EQ(read(c.bytes, i386pei_vec), nullptr) << c.what;
  EXPECT_EQ(error, c.error) << c.what;
  EXPECT_TRUE(has_message(c.message)) << c.what;
  // read() returned null, so the object is reached through `opened`. A refusal must not leave
  // half-built sections on it.
  EXPECT_EQ(opened.back()->sections, nullptr) << c.what;
}

// Overwrites the last terminator without changing the size, so the DLL name runs up to the end of
// the member.
std::vector<uint8_t> unterminated() {
  std::vector<uint8_t> b = member(0x14c, "f", "d.dll", 0, type_word(code, by_name));
  b.back() = 'x';
  return b;
}

std::vector<uint8_t> names_only_symbol() {
  std::vector<uint8_t> b = member(0x14c, "f", "", 0, type_word(code, by_name));
  // member() stated 3 bytes, "f" and two terminators. Size and data shrink together, so the data
  // ends right after the symbol name.
  b[12] = 2; // "f\0": no room for a DLL name
  b.pop_back();
  return b;
}

std::vector<uint8_t> zero_size() {
  std::vector<uint8_t> b = member(0x14c, "f", "d.dll", 0, type_word(code, by_name));
  // Clearing the low byte is enough, as the size is only 1 + 1 + 5 + 1 = 8. The names themselves
  // stay in the file.
  b[12] = 0;
  return b;
}

// Every case goes to the i386 vector. A known but unsupported machine or an unsupported type value
// gives wrong_format, while an unknown machine or damaged contents give malformed_archive. Ordinal
// 0 is refused only for an import by ordinal; with by_name it is just a hint, as in the accepted
// member of the silent-refusal test.
INSTANTIATE_TEST_SUITE_P(
    Members, PeImplibRefused,
    ::testing::Values(
        refusal_case{"a machine no build handles",
                     member(0x1c0, "f", "d.dll", 0, type_word(code, by_name)),
                     xof_error_wrong_format, "Recognised but unhandled machine type"},
        refusal_case{"an unknown machine", member(0x1234, "f", "d.dll", 0, type_word(code, by_name)),
                     xof_error_malformed_archive, "Unrecognised machine type"},
        refusal_case{"no names", zero_size(), xof_error_malformed_archive,
                     "size field is zero"},
        refusal_case{"unterminated names", unterminated(), xof_error_malformed_archive,
                     "string not null terminated"},
        refusal_case{"no DLL name", names_only_symbol(), xof_error_malformed_archive,
                     "string not null terminated"},
        refusal_case{"constant import", member(0x14c, "f", "d.dll", 0, type_word(2, by_name)),
                     xof_error_wrong_format, "Unhandled import type"},
        refusal_case{"undefined import type", member(0x14c, "f", "d.dll", 0, type_word(3, by_name)),
                     xof_error_wrong_format, "Unrecognised import type"},
        refusal_case{"undefined name type", member(0x14c, "f", "d.dll", 0, type_word(code, 4)),
                     xof_error_wrong_format, "Unrecognised import name type"},
        refusal_case{"ordinal 0", member(0x14c, "f", "d.dll", 0, type_word(code, by_ordinal)),
                     xof_error_malformed_archive, "ordinal 0"}));

} // namespace
