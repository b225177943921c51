/*
 * Checks the character class table, the case conversions and the hex digit table against fixed
 * expectations and against the host's C library. Border bytes are compared bit by bit with a
 * hand-written list, then the ASCII range is compared with the ctype functions in the C locale.
 * Bytes above ASCII must belong to no class and keep their value in case conversion.
 */
#include "libostra/safe-ctype.h"

#include <cctype>
#include <clocale>
#include <gtest/gtest.h>

#include "libostra/hex.h"

namespace {

// Expected class bits of a few bytes that sit at the borders of the classes.
struct ctype_case {
  int c;
  unsigned short bits;
};

// Only newline and carriage return count as vertical space; tab, vertical tab, form feed, space
// and even the zero byte carry the non-vertical bit. The underscore is punctuation and can also
// start an identifier.
const ctype_case ctype_cases[] = {
    {'\0', _sch_iscntrl | _sch_isnvsp},
    {'\t', _sch_iscntrl | _sch_isblank | _sch_isspace | _sch_isnvsp},
    {'\n', _sch_iscntrl | _sch_isspace | _sch_isvsp},
    {'\v', _sch_iscntrl | _sch_isspace | _sch_isnvsp},
    {'\f', _sch_iscntrl | _sch_isspace | _sch_isnvsp},
    {'\r', _sch_iscntrl | _sch_isspace | _sch_isvsp},
    {' ', _sch_isprint | _sch_isblank | _sch_isspace | _sch_isnvsp},
    {'!', _sch_isprint | _sch_ispunct},
    {'0', _sch_isprint | _sch_isdigit | _sch_isxdigit},
    {'9', _sch_isprint | _sch_isdigit | _sch_isxdigit},
    {'A', _sch_isprint | _sch_isupper | _sch_isxdigit | _sch_isidst},
    {'G', _sch_isprint | _sch_isupper | _sch_isidst},
    {'_', _sch_isprint | _sch_ispunct | _sch_isidst},
    {'f', _sch_isprint | _sch_islower | _sch_isxdigit | _sch_isidst},
    {'z', _sch_isprint | _sch_islower | _sch_isidst},
    {'~', _sch_isprint | _sch_ispunct},
    {0x7f, _sch_iscntrl},
    {0x80, 0},
    {0xe9, 0},
    {0xff, 0},
};

TEST(SafeCtype, ClassBitsOfBorderBytes) {
  // Whole entries are compared, so a surplus bit fails as well as a missing one.
  for (const ctype_case &k : ctype_cases)
    EXPECT_EQ(_sch_istable[k.c], k.bits) << "byte " << k.c;
}

// In the C locale the host's classes of the ASCII bytes must agree with ours.
TEST(SafeCtype, AsciiAgreesWithTheCLocale) {
  // The host functions follow the current locale, so it has to be set before the loop.
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  for (int c = 0; c < 0x80; c++) {
    // The host functions may return any nonzero value for true, so they are reduced to 0 or 1
    // before comparing.
    EXPECT_EQ(ISALPHA(c), isalpha(c) != 0) << c;
    EXPECT_EQ(ISALNUM(c), isalnum(c) != 0) << c;
    EXPECT_EQ(ISBLANK(c), isblank(c) != 0) << c;
    EXPECT_EQ(ISCNTRL(c), iscntrl(c) != 0) << c;
    EXPECT_EQ(ISDIGIT(c), isdigit(c) != 0) << c;
    EXPECT_EQ(ISGRAPH(c), isgraph(c) != 0) << c;
    EXPECT_EQ(ISLOWER(c), islower(c) != 0) << c;
    EXPECT_EQ(ISPRINT(c), isprint(c) != 0) << c;
    EXPECT_EQ(ISPUNCT(c), ispunct(c) != 0) << c;
    EXPECT_EQ(ISSPACE(c), isspace(c) != 0) << c;
    EXPECT_EQ(ISUPPER(c), isupper(c) != 0) << c;
    EXPECT_EQ(ISXDIGIT(c), isxdigit(c) != 0) << c;
    EXPECT_EQ(TOLOWER(c), tolower(c)) << c;
    EXPECT_EQ(TOUPPER(c), toupper(c)) << c;
  }
}

TEST(SafeCtype, AccessorsTakeSignedCharsAndCaseChangesOnlyAsciiLetters) {
  // Negative where char is signed, so the accessors must reduce it to a byte before using it as an
  // index. TOLOWER gives back 0xc4, not the negative value.
  char high = static_cast<char>(0xc4);
  EXPECT_FALSE(ISALPHA(high));
  EXPECT_TRUE(ISIDNUM('7'));
  EXPECT_TRUE(ISGRAPH('#'));
  EXPECT_FALSE(ISGRAPH(' '));
  EXPECT_EQ(TOLOWER('Q'), 'q');
  EXPECT_EQ(TOUPPER('q'), 'Q');
  // '[' comes right after 'Z' and '`' right before 'a', so a range that is off by one would change
  // them.
  EXPECT_EQ(TOLOWER('['), '[');
  EXPECT_EQ(TOUPPER('`'), '`');
  EXPECT_EQ(TOLOWER(high), 0xc4);
  EXPECT_EQ(TOUPPER(0xe4), 0xe4);
}

TEST(HexValue, DigitsInBothCasesAndNoDigit) {
  EXPECT_EQ(_hex_value['0'], 0);
  EXPECT_EQ(_hex_value['9'], 9);
  EXPECT_EQ(_hex_value['a'], 10);
  EXPECT_EQ(_hex_value['F'], 15);
  // 99 marks a byte that is no hex digit. 'g' and '/' are direct neighbours of the digits 'f' and
  // '0'.
  EXPECT_EQ(_hex_value['g'], 99);
  EXPECT_EQ(_hex_value['/'], 99);
  EXPECT_EQ(_hex_value[0xff], 99);
}

} // namespace
