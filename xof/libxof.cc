// Support routines: slot stubs, generic section contents, byte order, LEB128,
// bit fields and guarded heap blocks.
#include <cstdlib>
#include <cstring>

#include "xof/libxof.h"

// ---------------------------------------------------------------------------
// Slot stubs

xof_boolean xof_true(xof *) { return true; }

// The error code goes with the false result, so a caller can tell an operation the target lacks
// from a plain negative answer. The zero-returning stubs below set no error.
xof_boolean xof_false(xof *) {
  xof_set_error(xof_error_invalid_operation);
  return false;
}

int xof_0(xof *) { return 0; }
unsigned int xof_0u(xof *) { return 0; }
long xof_0l(xof *) { return 0; }
void xof_void(xof *) {}

void *xof_nullvoidptr(xof *) {
  xof_set_error(xof_error_invalid_operation);
  return nullptr;
}

long _xof_n1(xof *) {
  xof_set_error(xof_error_invalid_operation);
  return -1;
}

// Reports a wrong format rather than an invalid operation, so a format probe that lands here reads
// as "not this kind of file".
const xof_target *_xof_dummy_target(xof *) {
  xof_set_error(xof_error_wrong_format);
  return nullptr;
}

char *_xof_nocore_core_file_failing_command(xof *) {
  xof_set_error(xof_error_invalid_operation);
  return nullptr;
}

// A result of 0 carries no failure mark of its own; the error code is what tells the caller that
// nothing was found.
int _xof_nocore_core_file_failing_signal(xof *) {
  xof_set_error(xof_error_invalid_operation);
  return 0;
}

xof_boolean _xof_nocore_core_file_matches_executable_p(xof *, xof *) {
  xof_set_error(xof_error_invalid_operation);
  return false;
}

// Room for one pointer: the null terminator that the canonicalize stub below stores even when
// there are no relocations.
long _xof_norelocs_get_reloc_upper_bound(xof *, asection *) { return sizeof(arelent *); }

long _xof_norelocs_canonicalize_reloc(xof *, asection *, arelent **relptr, asymbol **) {
  *relptr = nullptr;
  return 0;
}

// A miss is not an error here: no error code is set and the output pointers are left untouched.
xof_boolean _xof_generic_find_line(xof *, asymbol **, asymbol *, const char **, unsigned int *) {
  return false;
}

xof_boolean _xof_generic_init_private_section_data(xof *, asection *, xof *, asection *,
                                                   xof_link_info *) {
  return true;
}

// Where the target prefixes C symbols with an underscore, local labels start with 'L'; elsewhere
// they start with '.'. An empty name compares its terminator and gives false.
xof_boolean xof_generic_is_local_label_name(xof *abfd, const char *name) {
  char locals_prefix = abfd->xvec->symbol_leading_char == '_' ? 'L' : '.';
  return name[0] == locals_prefix;
}

xof_boolean _xof_generic_get_section_contents_in_window(xof *, asection *, void *, file_ptr,
                                                        xof_size_type) {
  xof_abort();
}

// ---------------------------------------------------------------------------
// Generic section contents

xof_boolean _xof_generic_get_section_contents(xof *abfd, asection *section, void *location,
                                              file_ptr offset, xof_size_type count) {
  // An empty request succeeds before the offset is looked at, so even an out-of-range offset
  // passes with a count of 0.
  if (count == 0)
    return true;
  xof_size_type sz = xof_section_input_size(section);
  xof_size_type off = static_cast<xof_size_type>(offset);
  // The sum is tested for wraparound first, since a huge count could otherwise wrap to a small end
  // and pass the size test. With a section of 16 bytes, offset 12 and count 4 end at 16 and pass,
  // while count 8 ends at 20 and fails.
  if (offset < 0 || off + count < count || off + count > sz) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  // The offset is relative to the section, so the section's file position is added. A short read
  // counts as failure, and the buffer may then be partly filled.
  if (xof_seek(abfd, section->filepos + offset, SEEK_SET) != 0 ||
      xof_bread(location, count, abfd) != count)
    return false;
  return true;
}

// The section's file position must be settled before this is called, because it is the base of the
// seek. The caller also keeps the range inside the section.
xof_boolean _xof_generic_set_section_contents(xof *abfd, asection *section, const void *location,
                                              file_ptr offset, xof_size_type count) {
  if (count == 0)
    return true;
  if (xof_seek(abfd, section->filepos + offset, SEEK_SET) != 0 ||
      xof_bwrite(location, count, abfd) != count)
    return false;
  return true;
}

xof_boolean xof_write_bigendian_4byte_int(xof *abfd, unsigned int i) {
  xof_byte buffer[4];
  xof_putb32(i, buffer);
  return xof_bwrite(buffer, 4, abfd) == 4;
}

xof_boolean _xof_generic_verify_endian_match(xof *ibfd, xof *obfd) {
  xof_endian in = ibfd->xvec->byteorder;
  xof_endian out = obfd->xvec->byteorder;
  // An unknown byte order on either side matches anything; only two known and different orders are
  // rejected.
  if (in != XOF_ENDIAN_UNKNOWN && out != XOF_ENDIAN_UNKNOWN && in != out) {
    if (in == XOF_ENDIAN_LITTLE)
      _xof_error_handler("%B: compiled for a little endian system and target is big endian", ibfd);
    else
      _xof_error_handler("%B: compiled for a big endian system and target is little endian", ibfd);
    xof_set_error(xof_error_wrong_format);
    return false;
  }
  return true;
}

void warn_deprecated(const char *what, const char *file, int line, const char *func) {
  // One warning per calling function: each adds the complement of its address.
  static uintptr_t mask = 0;
  uintptr_t key = ~reinterpret_cast<uintptr_t>(func);
  // A key whose bits are all in the mask already gives 0 here, as it does on a repeated call from
  // the same function.
  if ((key & ~mask) == 0)
    return;
  // Flushing stdout first keeps earlier normal output ahead of the warning when both streams go to
  // the same place.
  fflush(stdout);
  if (func != nullptr)
    fprintf(stderr, "Deprecated %s called at %s line %d in %s\n", what, file, line, func);
  else
    fprintf(stderr, "Deprecated %s called\n", what);
  mask |= key;
}

// ---------------------------------------------------------------------------
// Byte order

namespace {

// N bytes at P, most or least significant first.
template <int N> uint64_t get_big(const void *p) {
  const xof_byte *a = static_cast<const xof_byte *>(p);
  uint64_t v = 0;
  for (int i = 0; i < N; i++)
    v = (v << 8) | a[i];
  return v;
}

// Walks from the last byte down so that the first byte ends up lowest: bytes 34 12 give 0x1234.
template <int N> uint64_t get_little(const void *p) {
  const xof_byte *a = static_cast<const xof_byte *>(p);
  uint64_t v = 0;
  for (int i = N - 1; i >= 0; i--)
    v = (v << 8) | a[i];
  return v;
}

// Fills from the last byte back, taking the low byte each time; bits of data above N bytes are
// dropped.
template <int N> void put_big(uint64_t data, void *p) {
  xof_byte *a = static_cast<xof_byte *>(p);
  for (int i = N - 1; i >= 0; i--, data >>= 8)
    a[i] = static_cast<xof_byte>(data);
}

template <int N> void put_little(uint64_t data, void *p) {
  xof_byte *a = static_cast<xof_byte *>(p);
  for (int i = 0; i < N; i++, data >>= 8)
    a[i] = static_cast<xof_byte>(data);
}

} // namespace

xof_vma xof_getb16(const void *p) { return get_big<2>(p); }
xof_vma xof_getl16(const void *p) { return get_little<2>(p); }
// The cast to the exact-width signed type is what extends the sign: bytes FF FE read as 0xFFFE and
// become -2.
xof_signed_vma xof_getb_signed_16(const void *p) { return static_cast<int16_t>(get_big<2>(p)); }
xof_signed_vma xof_getl_signed_16(const void *p) { return static_cast<int16_t>(get_little<2>(p)); }
void xof_putb16(xof_vma data, void *p) { put_big<2>(data, p); }
void xof_putl16(xof_vma data, void *p) { put_little<2>(data, p); }

xof_vma xof_getb32(const void *p) { return get_big<4>(p); }
xof_vma xof_getl32(const void *p) { return get_little<4>(p); }
xof_signed_vma xof_getb_signed_32(const void *p) { return static_cast<int32_t>(get_big<4>(p)); }
xof_signed_vma xof_getl_signed_32(const void *p) { return static_cast<int32_t>(get_little<4>(p)); }
void xof_putb32(xof_vma data, void *p) { put_big<4>(data, p); }
void xof_putl32(xof_vma data, void *p) { put_little<4>(data, p); }

uint64_t xof_getb64(const void *p) { return get_big<8>(p); }
uint64_t xof_getl64(const void *p) { return get_little<8>(p); }
int64_t xof_getb_signed_64(const void *p) { return static_cast<int64_t>(get_big<8>(p)); }
int64_t xof_getl_signed_64(const void *p) { return static_cast<int64_t>(get_little<8>(p)); }
void xof_putb64(uint64_t data, void *p) { put_big<8>(data, p); }
void xof_putl64(uint64_t data, void *p) { put_little<8>(data, p); }

uint64_t xof_get_bits(const void *p, int bits, xof_boolean big_p) {
  // The sign needs its own test, as -8 % 8 is also 0. A width of 0 is accepted and reads as 0.
  if (bits % 8 != 0 || bits < 0 || bits > 64)
    xof_abort();
  const xof_byte *addr = static_cast<const xof_byte *>(p);
  int nbytes = bits / 8;
  uint64_t data = 0;
  for (int i = 0; i < nbytes; i++) {
    // Bytes are visited from most to least significant. For 24 little-endian bits, 01 02 03 are
    // taken in the order 2, 1, 0 and give 0x030201.
    int index = big_p ? i : nbytes - i - 1;
    data = (data << 8) | addr[index];
  }
  return data;
}

void xof_put_bits(uint64_t data, void *p, int bits, xof_boolean big_p) {
  if (bits % 8 != 0 || bits < 0 || bits > 64)
    xof_abort();
  xof_byte *addr = static_cast<xof_byte *>(p);
  int nbytes = bits / 8;
  for (int i = 0; i < nbytes; i++) {
    // The reverse of the reading order: the least significant byte is stored first, at the end of
    // the field when big-endian.
    int index = big_p ? nbytes - i - 1 : i;
    addr[index] = static_cast<xof_byte>(data);
    data >>= 8;
  }
}

// ---------------------------------------------------------------------------
// Numbers

unsigned int xof_log2(xof_vma x) {
  unsigned int result = 0;
  // Counts shifts until nothing is left, which rounds down: 9 goes 4, 2, 1, 0 and gives 3. Both 0
  // and 1 give 0.
  while ((x >>= 1) != 0)
    ++result;
  return result;
}

// Groups beyond the 64th bit are dropped.
xof_vma read_unsigned_leb128(xof *, const xof_byte *buf, const xof_byte *end,
                             unsigned int *bytes_read_ptr) {
  xof_vma result = 0;
  unsigned int num_read = 0;
  unsigned int shift = 0;
  while (buf < end) {
    xof_byte byte = *buf++;
    num_read++;
    // Shifting by 64 or more is undefined, so later groups are skipped but still counted as read.
    // Bytes 80 01 give 0 + (1 << 7) = 128.
    if (shift < 64)
      result |= static_cast<xof_vma>(byte & 0x7f) << shift;
    shift += 7;
    if ((byte & 0x80) == 0)
      break;
  }
  *bytes_read_ptr = num_read;
  return result;
}

xof_signed_vma read_signed_leb128(xof *, const xof_byte *buf, const xof_byte *end,
                                  unsigned int *bytes_read_ptr) {
  xof_vma result = 0;
  unsigned int num_read = 0;
  unsigned int shift = 0;
  xof_byte byte = 0;
  while (buf < end) {
    byte = *buf++;
    num_read++;
    if (shift < 64)
      result |= static_cast<xof_vma>(byte & 0x7f) << shift;
    shift += 7;
    if ((byte & 0x80) == 0)
      break;
  }
  // Bit 0x40 of the last byte read is the sign, copied into all higher bits. The single byte 7F
  // gives 0x7F with shift 7, then -1. Once 64 bits are filled there is nothing to extend. Empty
  // input leaves byte at 0 and yields 0.
  if (shift < 64 && (byte & 0x40) != 0)
    result |= ~static_cast<xof_vma>(0) << shift;
  *bytes_read_ptr = num_read;
  return static_cast<xof_signed_vma>(result);
}

// ---------------------------------------------------------------------------
// Guarded heap blocks

void *xof_malloc(xof_size_type size) {
  if (size > XOF_MAX_ALLOC) {
    xof_set_error(xof_error_no_memory);
    return nullptr;
  }
  void *ptr = malloc(size);
  // malloc(0) may return null legitimately, so a null result for size 0 sets no error.
  if (ptr == nullptr && size != 0)
    xof_set_error(xof_error_no_memory);
  return ptr;
}

void *xof_zmalloc(xof_size_type size) {
  void *ptr = xof_malloc(size);
  if (ptr != nullptr && size != 0)
    memset(ptr, 0, size);
  return ptr;
}

xof_boolean xof_checked_product(xof_size_type nmemb, xof_size_type size, xof_size_type *total) {
  // The division catches a product that would wrap before it is compared with the limit: 2^33
  // items of 2^31 bytes would wrap to 0. A zero count skips the division. On failure the total is
  // not written.
  if ((nmemb != 0 && size > UINT64_MAX / nmemb) || nmemb * size > XOF_MAX_ALLOC) {
    xof_set_error(xof_error_no_memory);
    return false;
  }
  *total = nmemb * size;
  return true;
}

void *xof_malloc2(xof_size_type nmemb, xof_size_type size) {
  xof_size_type total;
  return xof_checked_product(nmemb, size, &total) ? xof_malloc(total) : nullptr;
}

void *xof_zmalloc2(xof_size_type nmemb, xof_size_type size) {
  xof_size_type total;
  return xof_checked_product(nmemb, size, &total) ? xof_zmalloc(total) : nullptr;
}

// On failure the old block stays valid and still belongs to the caller, so the result should not
// overwrite the only pointer to it.
void *xof_realloc(void *ptr, xof_size_type size) {
  if (size > XOF_MAX_ALLOC) {
    xof_set_error(xof_error_no_memory);
    return nullptr;
  }
  if (ptr == nullptr)
    return xof_malloc(size);
  // realloc to 0 may free the block; keep it valid as the failure rule promises.
  void *ret = realloc(ptr, size != 0 ? size : 1);
  if (ret == nullptr)
    xof_set_error(xof_error_no_memory);
  return ret;
}

void *xof_realloc2(void *ptr, xof_size_type nmemb, xof_size_type size) {
  xof_size_type total;
  return xof_checked_product(nmemb, size, &total) ? xof_realloc(ptr, total) : nullptr;
}

void *xof_realloc_or_free(void *ptr, xof_size_type size) {
  // Size 0 is a request to release the block; null comes back without an error being set.
  if (size == 0) {
    free(ptr);
    return nullptr;
  }
  void *ret = xof_realloc(ptr, size);
  // Freeing the old block on failure lets a caller assign the result straight over its pointer
  // without leaking.
  if (ret == nullptr)
    free(ptr);
  return ret;
}
