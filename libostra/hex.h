#ifndef LIBOSTRA_HEX_H
#define LIBOSTRA_HEX_H

#include <array>

// The value of a hexadecimal digit by character code; 99 for every other byte.
extern const std::array<unsigned char, 256> _hex_value;

// The table is constant data: nothing to set up.
void hex_init(void);

#endif
