// Putting a relocated value into a field that is a whole word of 4 or 8 bytes,
// neither shifted nor masked, of a little-endian object with 64-bit addresses on
// a little-endian host. The field and the overflow verdict are those of
// _xof_relocate_contents; its shifts and masks are settled at compile time. Nearly
// every relocation of an x86-64 final link has such a field.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "xof/libxof.h"
#include "xof/reloc.h"

// Whether the fields of HOWTO are whole words of 4 or 8 bytes.
inline bool xof_whole_word_howto(const reloc_howto_type *howto) {
  if (howto->rightshift != 0 || howto->bitpos != 0)
    return false;
  if (howto->size == RSIZE_4_BYTES)
    return howto->bitsize == 32 && howto->src_mask == 0xffffffff && howto->dst_mask == 0xffffffff;
  if (howto->size == RSIZE_8_BYTES)
    return howto->bitsize == 64 && howto->src_mask == ~xof_vma{0} && howto->dst_mask == ~xof_vma{0};
  return false;
}

// Whether the whole-word fields of ABFD may be put by xof_relocate_whole_word.
inline bool xof_whole_words_apply(const xof *abfd) {
  return std::endian::native == std::endian::little && abfd->xvec->xof_getx32 == xof_getl32 &&
         abfd->xvec->xof_putx32 == xof_putl32 && abfd->xvec->xof_getx64 == xof_getl64 &&
         abfd->xvec->xof_putx64 == xof_putl64 && xof_arch_bits_per_address(abfd) == 64;
}

// Adds RELOCATION to the word of type T at LOCATION, judging the sum by HOW.
template <typename T>
xof_reloc_status_type xof_relocate_whole_word(complain_overflow how, xof_vma relocation,
                                              xof_byte *location) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  constexpr xof_vma fieldmask = sizeof(T) == 8 ? ~xof_vma{0} : xof_vma{0xffffffff};
  // The top bit of the field: an addend already in it is signed when it is set.
  constexpr xof_vma field_sign = (~fieldmask >> 1) & fieldmask;
  T word;
  memcpy(&word, location, sizeof word);
  xof_vma x = word;

  xof_reloc_status_type flag = xof_reloc_ok;
  switch (how) {
  case complain_overflow_dont:
    break;
  case complain_overflow_signed:
  case complain_overflow_bitfield: {
    xof_vma signmask = how == complain_overflow_signed ? ~(fieldmask >> 1) : ~fieldmask;
    xof_vma ss = relocation & signmask;
    if (ss != 0 && ss != signmask)
      flag = xof_reloc_overflow;
    xof_vma b = (x ^ field_sign) - field_sign;
    xof_vma sum = relocation + b;
    // Both inputs had one sign and the sum has the other.
    if ((~(relocation ^ b) & (relocation ^ sum) & signmask) != 0)
      flag = xof_reloc_overflow;
    break;
  }
  case complain_overflow_unsigned:
    if (((relocation | x | (relocation + x)) & ~fieldmask) != 0)
      flag = xof_reloc_overflow;
    break;
  default:
    xof_abort();
  }

  word = static_cast<T>(x + relocation);
  memcpy(location, &word, sizeof word);
  return flag;
}

// Puts RELOCATION into the whole-word field of HOWTO at LOCATION.
inline xof_reloc_status_type xof_relocate_whole_field(const reloc_howto_type *howto,
                                                      xof_vma relocation, xof_byte *location) {
  if (howto->size == RSIZE_8_BYTES)
    return xof_relocate_whole_word<uint64_t>(howto->complain_on_overflow, relocation, location);
  return xof_relocate_whole_word<uint32_t>(howto->complain_on_overflow, relocation, location);
}
