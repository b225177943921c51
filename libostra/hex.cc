/*
 * Builds the digit table at compile time, filling in 99 before writing the digits and both letter
 * cases over it.
 */
#include "libostra/hex.h"

namespace {

constexpr std::array<unsigned char, 256> make_hex_table() {
  std::array<unsigned char, 256> table{};
  table.fill(99);
  for (int d = 0; d < 10; d++)
    table['0' + d] = d;
  for (int d = 0; d < 6; d++)
    table['a' + d] = table['A' + d] = 10 + d;
  return table;
}

} // namespace

constexpr std::array<unsigned char, 256> _hex_value = make_hex_table();

void hex_init(void) {}
