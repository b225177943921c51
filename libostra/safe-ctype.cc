/*
 * Builds the class and case tables behind the header's macros at compile time, so lookups need no
 * locale and no setup call.
 */
#include "libostra/safe-ctype.h"

namespace {

constexpr std::array<unsigned short, 256> make_istable() {
  std::array<unsigned short, 256> table{};
  // Entries from 0x80 up keep their initial zero and so fail every class test.
  for (int c = 0; c < 0x80; c++) {
    unsigned short bits = 0;
    bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    bool digit = c >= '0' && c <= '9';
    if (c < 0x20 || c == 0x7f)
      bits |= _sch_iscntrl;
    else
      bits |= _sch_isprint;
    if (upper)
      bits |= _sch_isupper | _sch_isidst;
    if (lower)
      bits |= _sch_islower | _sch_isidst;
    if (c == '_')
      bits |= _sch_isidst;
    if (digit)
      bits |= _sch_isdigit;
    if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
      bits |= _sch_isxdigit;
    if (c > ' ' && c < 0x7f && !upper && !lower && !digit)
      bits |= _sch_ispunct;
    if (c == ' ' || c == '\t')
      bits |= _sch_isblank;
    if (c == ' ' || (c >= '\t' && c <= '\r'))
      bits |= _sch_isspace;
    if (c == '\n' || c == '\r')
      bits |= _sch_isvsp;
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\0')
      bits |= _sch_isnvsp;
    table[c] = bits;
  }
  return table;
}

// Shifts the 26 codes from 'from' on: with 'A' and 32, 65 becomes 97, while '[' (91 = 65 + 26) is
// unchanged.
constexpr std::array<unsigned char, 256> make_case_table(char from, int shift) {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; c++)
    table[c] = c >= from && c < from + 26 ? c + shift : c;
  return table;
}

} // namespace

// The header's extern declarations give these tables external linkage; constexpr alone would make
// them local here.
constexpr std::array<unsigned short, 256> _sch_istable = make_istable();
constexpr std::array<unsigned char, 256> _sch_tolower = make_case_table('A', 'a' - 'A');
constexpr std::array<unsigned char, 256> _sch_toupper = make_case_table('a', 'A' - 'a');
