// Helpers shared by the PE record converters, the PE/COFF reader and the
// import-library reader: little-endian header fields read and written through
// the object's vector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xof/libcoff.h"

namespace pe_fields {

inline xof_vma get16(const xof *abfd, const void *p) { return abfd->xvec->xof_h_getx16(p); }
inline xof_vma get32(const xof *abfd, const void *p) { return abfd->xvec->xof_h_getx32(p); }
inline xof_vma get64(const xof *abfd, const void *p) { return abfd->xvec->xof_h_getx64(p); }
inline int16_t get_signed16(const xof *abfd, const void *p) {
  return static_cast<int16_t>(abfd->xvec->xof_h_getx_signed_16(p));
}
inline void put16(const xof *abfd, xof_vma v, void *p) { abfd->xvec->xof_h_putx16(v, p); }
inline void put32(const xof *abfd, xof_vma v, void *p) { abfd->xvec->xof_h_putx32(v, p); }
inline void put64(const xof *abfd, xof_vma v, void *p) { abfd->xvec->xof_h_putx64(v, p); }

// A field whose width (2, 4 or 8 bytes) is the width of its array.
template <size_t N> xof_vma get(const xof *abfd, const unsigned char (&field)[N]) {
  static_assert(N == 2 || N == 4 || N == 8);
  if constexpr (N == 2)
    return get16(abfd, field);
  else if constexpr (N == 4)
    return get32(abfd, field);
  else
    return get64(abfd, field);
}
template <size_t N> void put(const xof *abfd, xof_vma v, unsigned char (&field)[N]) {
  static_assert(N == 2 || N == 4 || N == 8);
  if constexpr (N == 2)
    put16(abfd, v, field);
  else if constexpr (N == 4)
    put32(abfd, v, field);
  else
    put64(abfd, v, field);
}

} // namespace pe_fields

// The generic COFF reader after the file-header record (of the back end's
// file-header size) has been read; the optional header follows in the file.
const xof_target *coff_object_p_from_header(xof *abfd, const void *filehdr_ext);

// The linker version this system stamps into the optional header of an image.
inline constexpr unsigned char pe_linker_major_version = 1;
inline constexpr unsigned char pe_linker_minor_version = 0;
