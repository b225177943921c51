// Expressions of STT_RELC/STT_SRELC symbols and the self-describing bit
// field applier; names resolved through a link are checked end to end.
#include <cstdarg>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "xof/elf64-x86-64.h"
#include "xof/elflink-complex.h"

namespace {

std::string messages;
void record(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  messages += std::string(buf) + "\n";
}

struct eval_case {
  const char *text;
  bool is_signed;
  xof_vma value;
  size_t consumed; // characters the cursor passes
};

class ComplexEval : public testing::TestWithParam<eval_case> {};

TEST_P(ComplexEval, ValueAndCursor) {
  const eval_case &c = GetParam();
  const char *cursor = c.text;
  xof_vma value = 0;
  ASSERT_TRUE(eval_symbol(&value, &cursor, nullptr, nullptr, 0x1000, nullptr, 0, c.is_signed))
      << c.text;
  EXPECT_EQ(value, c.value) << c.text;
  EXPECT_EQ(static_cast<size_t>(cursor - c.text), c.consumed) << c.text;
}

constexpr xof_vma ones = ~xof_vma{0};

INSTANTIATE_TEST_SUITE_P(
    Expressions, ComplexEval,
    testing::Values(eval_case{".", false, 0x1000, 1}, eval_case{"#1fZ", false, 0x1f, 3},
                    eval_case{"#", false, 0, 1}, eval_case{"0-#1", false, ones, 4},
                    eval_case{">>0-#1,#4", false, ones >> 4, 9},
                    eval_case{">>0-#1,#4", true, ones, 9}, eval_case{"<#1,#2", false, 1, 6},
                    eval_case{"<0-#1,#2", true, 1, 8}, eval_case{"<0-#1,#2", false, 0, 8},
                    eval_case{"+:#10;#6", false, 0x16, 8}, eval_case{"*#3,.", false, 0x3000, 5},
                    eval_case{"&&#0,#5", false, 0, 7}, eval_case{"||#0,#5", false, 1, 7},
                    eval_case{"!#0", false, 1, 3}, eval_case{"~#0", false, ones, 3},
                    eval_case{"/0-#6,#2", true, ones - 2, 8},
                    eval_case{"/0-#6,#2", false, (ones - 5) / 2, 8},
                    eval_case{"%#7,#3", false, 1, 6}, eval_case{"<<#1,#40", false, 0, 8},
                    eval_case{"==#2,#2", false, 1, 7}, eval_case{"!=#2,#2", false, 0, 7},
                    eval_case{"<=#2,#2", false, 1, 7}, eval_case{">=#1,#2", false, 0, 7},
                    eval_case{"^#6,#3", false, 5, 6}, eval_case{"|#6,#3", false, 7, 6},
                    eval_case{"-#6,#3", false, 3, 6}, eval_case{">#6,#3", false, 1, 6}));

class ComplexErrors : public testing::Test {
protected:
  void SetUp() override {
    messages.clear();
    saved = xof_set_error_handler(record);
  }
  void TearDown() override { xof_set_error_handler(saved); }
  bool eval(const char *text) {
    const char *cursor = text;
    xof_vma value = 0;
    xof_set_error(xof_error_no_error);
    return eval_symbol(&value, &cursor, nullptr, nullptr, 0, nullptr, 0, false);
  }
  xof_error_handler_type saved = nullptr;
};

TEST_F(ComplexErrors, RefusedTexts) {
  EXPECT_FALSE(eval(""));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_FALSE(eval(std::string(4097, '#').c_str()));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_TRUE(eval(("#" + std::string(4095, '0')).c_str()));

  EXPECT_FALSE(eval("?#1"));
  EXPECT_EQ(messages, "unknown operator '?' in complex symbol\n");
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);

  // A two-operand operator at the end of the text, a name longer than the text.
  EXPECT_FALSE(eval("+#1"));
  EXPECT_FALSE(eval("s9:foo"));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_FALSE(eval("s3"));

  messages.clear();
  EXPECT_FALSE(eval("/#4,#0"));
  EXPECT_EQ(messages, "division by zero in complex symbol\n");
  EXPECT_FALSE(eval("%#4,#0"));
}

TEST_F(ComplexErrors, UnresolvedNamesSayWhichKind) {
  EXPECT_FALSE(eval("s3:foo"));
  EXPECT_FALSE(eval("S5:.text"));
  EXPECT_EQ(messages, "undefined symbol reference in complex symbol: foo\n"
                      "undefined section reference in complex symbol: .text\n");
  messages.clear();
  // Both operands of && are evaluated, so an unknown name in the second fails.
  EXPECT_FALSE(eval("&&#0,s3:bar"));
  EXPECT_EQ(messages, "undefined symbol reference in complex symbol: bar\n");
}

TEST(ComplexSections, ExactNameThenEndSuffix) {
  asection data{}, text{};
  text.name = ".text";
  text.vma = 0x401000;
  text.size = 0x20;
  text.next = &data;
  data.name = ".data";
  data.vma = 0x402000;
  xof_vma v = 0;
  ASSERT_TRUE(resolve_section(".text", &text, &v));
  EXPECT_EQ(v, 0x401000u);
  ASSERT_TRUE(resolve_section(".text.end", &text, &v));
  EXPECT_EQ(v, 0x401020u);
  ASSERT_TRUE(resolve_section(".data.endx", &text, &v));
  EXPECT_EQ(v, 0x402000u);
  EXPECT_FALSE(resolve_section(".bss", &text, &v));
  EXPECT_FALSE(resolve_section(".text.start", &text, &v));
}

struct field_case {
  uint32_t addend; // start | len << 6 | wordsz << 18 | chunksz << 22 | lsb0 << 27 | ...
  xof_vma relocation;
  const char *before;
  const char *after;
  xof_reloc_status_type status;
};

class ComplexField : public testing::TestWithParam<field_case> {};

constexpr uint32_t field(unsigned start, unsigned len, unsigned wordsz, unsigned chunksz, bool lsb0,
                         bool is_signed, bool trunc) {
  return start | len << 6 | wordsz << 18 | chunksz << 22 | unsigned{lsb0} << 27 |
         unsigned{is_signed} << 28 | unsigned{trunc} << 29;
}

TEST_P(ComplexField, WritesTheField) {
  const field_case &c = GetParam();
  xof input{};
  input.xvec = &xof_elf64_x86_64_vec;
  asection sec{};
  sec.size = 4;
  xof_byte bytes[4];
  memcpy(bytes, c.before, 4);
  Elf_Internal_Rela rel{};
  rel.r_addend = c.addend;
  EXPECT_EQ(xof_elf_perform_complex_relocation(&input, &sec, bytes, &rel, c.relocation), c.status);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 4), std::string(c.after, 4));
}

INSTANTIATE_TEST_SUITE_P(Fields, ComplexField,
                         testing::Values(
                             // Bits 11..4 of a little-endian 32-bit word, numbered from bit 0 up.
                             field_case{field(11, 8, 4, 4, true, false, false), 0xab,
                                        "\xff\xff\xff\xff", "\xbf\xfa\xff\xff", xof_reloc_ok},
                             // Bits counted from the top: the word's top byte, which is the high
                             // byte of the first (more significant) 16-bit chunk, at offset 1.
                             field_case{field(0, 8, 4, 2, false, false, false), 0x5a,
                                        "\x00\x00\x00\x00", "\x00\x5a\x00\x00", xof_reloc_ok},
                             // A value that does not fit: reported unless truncation is asked for.
                             field_case{field(7, 8, 4, 4, true, false, false), 0x1ff,
                                        "\x00\x00\x00\x00", "\xff\x00\x00\x00", xof_reloc_overflow},
                             field_case{field(7, 8, 4, 4, true, false, true), 0x1ff,
                                        "\x00\x00\x00\x00", "\xff\x00\x00\x00", xof_reloc_ok},
                             field_case{field(7, 8, 4, 4, true, true, false), 0xff,
                                        "\x00\x00\x00\x00", "\xff\x00\x00\x00", xof_reloc_overflow},
                             field_case{field(7, 8, 4, 4, true, true, false), ~xof_vma{0},
                                        "\x00\x00\x00\x00", "\xff\x00\x00\x00", xof_reloc_ok}));

TEST(ComplexFieldBounds, FieldOutsideTheSectionIsLeftAlone) {
  xof input{};
  input.xvec = &xof_elf64_x86_64_vec;
  asection sec{};
  sec.size = 4;
  xof_byte bytes[8] = {};
  Elf_Internal_Rela rel{};
  rel.r_offset = 2;
  rel.r_addend = field(7, 8, 4, 4, true, false, false);
  EXPECT_EQ(xof_elf_perform_complex_relocation(&input, &sec, bytes, &rel, 1), xof_reloc_outofrange);
  for (xof_byte b : bytes)
    EXPECT_EQ(b, 0);
}

} // namespace
