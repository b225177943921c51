// Symbol-name hashes of the ELF .hash and .gnu.hash formats, also used for
// the vd_hash and vna_hash fields of version records.
#pragma once

#include <cstdint>

// The System V hash: at most 28 bits.
std::uint32_t xof_elf_hash(const char *namearg);
// The hash of the .gnu.hash format (h * 33 + c from 5381).
std::uint32_t xof_elf_gnu_hash(const char *namearg);
