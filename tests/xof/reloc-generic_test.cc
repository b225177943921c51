// Generic relocation of a section from canonical relocations: a small object
// held in memory whose vector hands out a fixture's relocation list.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "xof/libxof.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"
#include "xof_test_support.h"
#include "xoflink.h"

namespace {

// The two vector hooks receive just an object and a section, so the fixture's list reaches them
// through this pointer. SetUp aims it at the relocs member and TearDown resets it to null. Both
// hooks dereference it without a check, so the library may ask for relocations only between those
// two points.
std::vector<arelent> *current_relocs = nullptr;

// The result is a byte count, not an entry count, and includes one slot for the closing null:
// three relocations need four pointers.
long fixture_upper_bound(xof *, asection *) {
  return static_cast<long>((current_relocs->size() + 1) * sizeof(arelent *));
}

// Stores pointers to the vector's own elements, not copies. Whatever the library changes through
// them, such as address, addend or howto, can therefore be read back from relocs. Growing the
// vector could move its elements, so a test adds its relocations before relocating.
long fixture_canonicalize(xof *, asection *, arelent **out, asymbol **) {
  size_t i = 0;
  for (; i < current_relocs->size(); i++)
    out[i] = &(*current_relocs)[i];
  // i equals the list's size here, so the null takes the extra slot counted by
  // fixture_upper_bound. The returned count leaves it out.
  out[i] = nullptr;
  return static_cast<long>(i);
}

xof_target make_reloc_vec() {
  xof_target vec = xoftest::test_vec;
  vec._get_reloc_upper_bound = fixture_upper_bound;
  vec._xof_canonicalize_reloc = fixture_canonicalize;
  return vec;
}
const xof_target reloc_vec = make_reloc_vec();

// In-place howtos get a source mask equal to the destination mask, so the field's old content
// counts as an addend. The others get a zero source mask, and the addend comes from the relocation
// alone.
constexpr reloc_howto_type howto(const char *name, int size, unsigned int bitsize,
                                 complain_overflow how, bool pcrel, bool inplace) {
  // Shifting a 64-bit value by 64 is undefined, so the full mask is written out. For 8 bits the
  // shift gives 0x100 - 1 = 0xff.
  xof_vma mask = bitsize == 64 ? ~xof_vma{0} : (xof_vma{1} << bitsize) - 1;
  return reloc_howto_type{.type = 1,
                          .rightshift = 0,
                          .size = size,
                          .bitsize = bitsize,
                          .pc_relative = pcrel,
                          .bitpos = 0,
                          .complain_on_overflow = how,
                          .special_function = nullptr,
                          .name = name,
                          .partial_inplace = inplace,
                          .src_mask = inplace ? mask : 0,
                          .dst_mask = mask,
                          .pcrel_offset = pcrel};
}
constexpr reloc_howto_type abs32 =
    howto("R_TEST_32", RSIZE_4_BYTES, 32, complain_overflow_bitfield, false, false);
constexpr reloc_howto_type rel32 =
    howto("R_TEST_32_REL", RSIZE_4_BYTES, 32, complain_overflow_bitfield, false, true);
constexpr reloc_howto_type pc32 =
    howto("R_TEST_PC32", RSIZE_4_BYTES, 32, complain_overflow_signed, true, false);
constexpr reloc_howto_type abs8 =
    howto("R_TEST_8", RSIZE_1_BYTE, 8, complain_overflow_signed, false, false);

// What the library reported through the callbacks.
struct reports {
  // Texts composed by on_undefined and on_overflow, in the order of the calls. Both callbacks also
  // append to addresses.
  std::vector<std::string> undefined, overflow;
  std::vector<xof_vma> addresses;
  // Returned by both callbacks. False asks the library to give up, which relocate() then shows as
  // a null result.
  bool answer = true;
  std::vector<std::string> messages;
} seen;

xof_boolean on_undefined(xof_link_info *, const char *name, xof *, asection *, xof_vma address,
                         xof_boolean error) {
  seen.undefined.push_back(std::string(name) + (error ? " error" : " warning"));
  seen.addresses.push_back(address);
  return seen.answer;
}

xof_boolean on_overflow(xof_link_info *, xof_link_hash_entry *, const char *name,
                        const char *reloc_name, xof_vma, xof *, asection *, xof_vma address) {
  seen.overflow.push_back(std::string(reloc_name) + " against " + name);
  seen.addresses.push_back(address);
  return seen.answer;
}

// Keeps the raw format string and ignores the arguments, so expected messages contain the
// unexpanded % directives.
void on_einfo(const char *fmt, ...) { seen.messages.push_back(fmt); }
void on_error(const char *fmt, ...) { seen.messages.push_back(fmt); }

const xof_link_callbacks callbacks = {
    .undefined_symbol = on_undefined,
    .reloc_overflow = on_overflow,
    .einfo = on_einfo,
};

class GenericRelocation : public testing::Test {
protected:
  // Places .text at 0x1000 + 0x40 = 0x1040 and .data at 0x2000 + 0x10 = 0x2010 in the output.
  // Symbol def, 4 bytes into .data, thus ends up at 0x2014, the number behind most expectations
  // below.
  void SetUp() override {
    seen = reports{};
    saved_handler = xof_set_error_handler(on_error);
    abfd = _xof_new_xof();
    abfd->xvec = &reloc_vec;
    abfd->format = xof_object;
    ASSERT_TRUE(xof_default_set_arch_mach(abfd, xof_arch_i386, MACH_X86_64));

    out_text = xof_make_section(abfd, ".out.text");
    out_data = xof_make_section(abfd, ".out.data");
    out_text->vma = 0x1000;
    out_data->vma = 0x2000;
    text = make_input(".text", out_text, 0x40);
    data = make_input(".data", out_data, 0x10);
    // An input section whose output is the absolute section counts as discarded; the dropped
    // symbol lives here to exercise that case.
    gone = make_input(".gone", xof_abs_section_ptr, 0);
    text->flags |= SECT_CONTENTS_PRESENT | SECT_BUFFERED_CONTENTS;
    text->contents = static_cast<xof_byte *>(xof_zalloc(abfd, 16));

    def = symbol("def", 4, SYM_GLOBAL, data);
    weak = symbol("weak", 0, SYM_WEAK, xof_und_section_ptr);
    strong = symbol("strong", 0, SYM_GLOBAL, xof_und_section_ptr);
    dropped = symbol("dropped", 0, SYM_GLOBAL, gone);
    absolute = symbol("absolute", 0x30, SYM_GLOBAL, xof_abs_section_ptr);

    info.callbacks = &callbacks;
    order.type = xof_indirect_link_order;
    order.u.indirect.section = text;
    order.size = 16;
    current_relocs = &relocs;
    // The section's contents start as zeros, so 0xee marks bytes that the library has not written.
    memset(buffer, 0xee, sizeof buffer);
  }
  void TearDown() override {
    current_relocs = nullptr;
    _xof_delete_xof(abfd);
    xof_set_error_handler(saved_handler);
  }

  asection *make_input(const char *name, asection *output, xof_vma offset) {
    asection *sec = xof_make_section(abfd, name);
    sec->size = 16;
    sec->output_section = output;
    sec->output_offset = offset;
    return sec;
  }
  asymbol *symbol(const char *name, xof_vma value, flagword flags, asection *sec) {
    auto *sym = static_cast<asymbol *>(xof_zalloc(abfd, sizeof(asymbol)));
    *sym = asymbol{.the_xof = abfd, .name = name, .value = value, .flags = flags, .section = sec};
    return sym;
  }
  // The relocation keeps the address of the howto, which must outlive the call; the howtos passed
  // in are namespace-scope constants. A null sym makes a relocation without a symbol.
  void add(asymbol **sym, xof_size_type address, xof_vma addend, const reloc_howto_type &how) {
    relocs.push_back(
        arelent{.sym_ptr_ptr = sym, .address = address, .addend = addend, .howto = &how});
  }
  // Returns buffer on success and null on failure. The symbol table argument can be null because
  // fixture_canonicalize ignores it.
  xof_byte *relocate(bool relocatable = false) {
    return xof_generic_get_relocated_section_contents(abfd, &info, &order, buffer, relocatable,
                                                      nullptr);
  }

  xof *abfd = nullptr;
  xof_error_handler_type saved_handler = nullptr;
  asection *out_text = nullptr, *out_data = nullptr, *text = nullptr, *data = nullptr,
           *gone = nullptr;
  asymbol *def = nullptr, *weak = nullptr, *strong = nullptr, *dropped = nullptr,
          *absolute = nullptr;
  std::vector<arelent> relocs;
  xof_link_info info = {};
  xof_link_order order = {};
  // Room past the 16-byte section shows writes that stray outside it.
  xof_byte buffer[24];
};

TEST_F(GenericRelocation, FinalLinkFillsEveryField) {
  add(&def, 0, 2, abs32);
  // 0x2014 - 4 - 0x1040 - 4 = 0xfcc. The last 4 is the field's own offset, subtracted because pc32
  // sets pcrel_offset.
  add(&def, 4, xof_vma(-4), pc32);
  add(nullptr, 8, 0x55, abs32); // an ELF relocation without a symbol
  // A weak undefined symbol counts as zero, so just the addend 7 is stored and no callback runs.
  add(&weak, 12, 7, abs32);
  ASSERT_EQ(relocate(), buffer);
  EXPECT_EQ(xof_getl32(buffer + 0), 0x2000u + 0x10 + 4 + 2);
  EXPECT_EQ(xof_getl32(buffer + 4), 0x2000u + 0x10 + 4 - 4 - (0x1000 + 0x40) - 4);
  EXPECT_EQ(xof_getl32(buffer + 8), 0x55u);
  EXPECT_EQ(xof_getl32(buffer + 12), 7u);
  EXPECT_TRUE(seen.undefined.empty());
  EXPECT_TRUE(seen.overflow.empty());
  EXPECT_EQ(buffer[16], 0xee);
}

TEST_F(GenericRelocation, StrongUndefinedIsReportedAndStillWritten) {
  add(&strong, 4, 9, abs32);
  ASSERT_EQ(relocate(), buffer);
  EXPECT_EQ(seen.undefined, std::vector<std::string>{"strong error"});
  // The address reported is the offset inside the input section, not an output address.
  EXPECT_EQ(seen.addresses, std::vector<xof_vma>{4});
  EXPECT_EQ(xof_getl32(buffer + 4), 9u);

  seen = reports{.answer = false};
  EXPECT_EQ(relocate(), nullptr);
}

TEST_F(GenericRelocation, OverflowIsReportedAsTruncated) {
  add(&def, 2, 0, abs8); // 0x2014 does not fit 8 signed bits
  add(&def, 3, 0, abs8);
  ASSERT_EQ(relocate(), buffer);
  EXPECT_EQ(seen.overflow,
            (std::vector<std::string>{"R_TEST_8 against def", "R_TEST_8 against def"}));
  // The low byte of 0x2014 is stored even though the overflow was reported.
  EXPECT_EQ(buffer[2], 0x14);

  // A refusal stops at the first report.
  seen = reports{.answer = false};
  EXPECT_EQ(relocate(), nullptr);
  EXPECT_EQ(seen.overflow.size(), 1u);
}

TEST_F(GenericRelocation, DiscardedSectionClearsTheFieldAndDropsTheSymbol) {
  // Filling with 0xff makes the four cleared bytes stand out from their neighbours at 3 and 8.
  memset(text->contents, 0xff, 16);
  add(&dropped, 4, 3, abs32);
  ASSERT_EQ(relocate(), buffer);
  EXPECT_EQ(xof_getl32(buffer + 4), 0u);
  EXPECT_EQ(buffer[3], 0xff);
  EXPECT_EQ(buffer[8], 0xff);
  // The relocation itself is rewritten: it now refers to the absolute section's symbol, with a
  // zero addend and a placeholder howto.
  EXPECT_EQ(relocs[0].sym_ptr_ptr, &xof_abs_section.extra->symbol);
  EXPECT_EQ(relocs[0].addend, 0u);
  EXPECT_STREQ(relocs[0].howto->name, "unused");
}

TEST_F(GenericRelocation, FieldOutsideTheSectionFailsWithoutWriting) {
  // A 4-byte field at 13 would end at 17, one past the section; 16 starts right at the end; the
  // last address is far beyond it.
  for (xof_size_type address : {xof_size_type{13}, xof_size_type{16}, ~xof_size_type{0} / 2}) {
    SCOPED_TRACE(address);
    relocs.clear();
    seen.messages.clear();
    add(&def, address, 0, abs32);
    // Clears the error left by the previous round, so each address has to set bad_value anew.
    xof_set_error(xof_error_no_error);
    EXPECT_EQ(relocate(), nullptr);
    EXPECT_EQ(xof_get_error(), xof_error_bad_value);
    EXPECT_EQ(seen.messages,
              std::vector<std::string>{"%B(%A+0x%lx): reloc against `%s': error %d"});
    for (size_t i = 16; i < sizeof buffer; i++)
      EXPECT_EQ(buffer[i], 0xee);
  }
}

TEST_F(GenericRelocation, DiscardedFieldOutsideTheSectionIsNotCleared) {
  // Bytes 14 to 17 would be cleared, and the last two lie past the section, where the 0xee filling
  // must survive.
  add(&dropped, 14, 0, abs32);
  EXPECT_EQ(relocate(), nullptr);
  EXPECT_EQ(buffer[16], 0xee);
  EXPECT_EQ(buffer[17], 0xee);
}

TEST_F(GenericRelocation, RelocatableKeepsAdjustedRelocationsInOrder) {
  arelent *slots[3] = {};
  // The library stores the kept relocations in this array, so it needs a slot for each one added
  // below.
  xof_section_extra_of(out_text)->orelocation = slots;
  memset(text->contents, 0, 16);
  add(&absolute, 0, 1, abs32);
  add(&def, 4, 2, abs32);
  add(&def, 8, 0, rel32);
  ASSERT_EQ(relocate(true), buffer);

  ASSERT_EQ(out_text->reloc_count, 3u);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(slots[i], &relocs[i]);
  // Absolute: only the address moves.
  EXPECT_EQ(relocs[0].address, 0x40u);
  EXPECT_EQ(relocs[0].addend, 1u);
  // RELA style: the addend takes the section-relative value; contents untouched.
  EXPECT_EQ(relocs[1].address, 0x44u);
  // 0x10 + 4 + 2 = 0x16: offset of .data in its output section, symbol value and old addend. The
  // output section's vma of 0x2000 is left out, unlike in the in-place case below.
  EXPECT_EQ(relocs[1].addend, 0x10u + 4 + 2);
  EXPECT_EQ(xof_getl32(buffer + 4), 0u);
  // REL style: the value goes into the field as well.
  EXPECT_EQ(relocs[2].address, 0x48u);
  EXPECT_EQ(relocs[2].addend, 0x2000u + 0x10 + 4);
  EXPECT_EQ(xof_getl32(buffer + 8), 0x2000u + 0x10 + 4);
}

TEST_F(GenericRelocation, NoRelocationsCopiesTheContents) {
  memcpy(text->contents, "0123456789abcdef", 16);
  ASSERT_EQ(relocate(), buffer);
  EXPECT_EQ(memcmp(buffer, "0123456789abcdef", 16), 0);
}

TEST_F(GenericRelocation, RelaxRefusesRelocatableOutput) {
  xof_boolean again = true;
  EXPECT_TRUE(xof_generic_relax_section(abfd, text, &info, &again));
  // The flag comes in as true and must be reset, telling the caller that no further pass is
  // needed.
  EXPECT_FALSE(again);
  EXPECT_TRUE(seen.messages.empty());
  info.relocatable = true;
  xof_generic_relax_section(abfd, text, &info, &again);
  EXPECT_EQ(seen.messages,
            std::vector<std::string>{"%P%F: --relax and -r may not be used together\n"});
}

TEST_F(GenericRelocation, InstallWritesRelativeToTheGivenStart) {
  add(&absolute, 0, 1, abs32);
  add(&def, 12, 0, rel32);
  add(&def, 4, 2, abs32);
  add(&def, 2, 0, rel32); // before the window
  // Stands for section bytes 8 to 15, so the field at offset 12 lands at window + 4.
  xof_byte window[8] = {};
  char *message = nullptr;
  // The window starts 8 bytes into the section.
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(xof_install_relocation(abfd, &relocs[i], window, 8, text, &message), xof_reloc_ok);
  // An in-place relocation at offset 2 would have to write ahead of the window. Offsets 0 and 4
  // also lie ahead of it but succeed above, because those howtos leave the field alone.
  EXPECT_EQ(xof_install_relocation(abfd, &relocs[3], window, 8, text, &message),
            xof_reloc_outofrange);
  EXPECT_EQ(relocs[0].address, 0x40u);
  EXPECT_EQ(relocs[1].address, 12u + 0x40);
  EXPECT_EQ(relocs[1].addend, 0x2000u + 0x10 + 4);
  EXPECT_EQ(xof_getl32(window + 4), 0x2000u + 0x10 + 4);
  // Not in place: the section-relative value goes to the addend only.
  EXPECT_EQ(relocs[2].addend, 0x10u + 4 + 2);
  EXPECT_EQ(xof_getl32(window), 0u);
}

} // namespace
