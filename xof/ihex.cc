// Intel hex: checksummed text records carrying memory contents at addresses
// below 4 GB. Read, each run of contiguous data records is a section; written,
// the loadable contents become 16-byte data records behind segment or linear
// base records, then the start address and the end record.
#include <cstdio>
#include <cstring>
#include <vector>

#include "libostra/hex.h"
#include "libostra/safe-ctype.h"
#include "xof/archive-write.h"
#include "xof/image-target.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"
#include "xof/syms.h"
#include "xof/targets.h"
#include "xoflink.h"

namespace {

// One block of output contents, kept in address order.
struct ihex_data_list {
  // Blocks are linked by ascending where; ihex_write_object_contents walks this link and relies on
  // that order to keep base records few.
  ihex_data_list *next;
  // A copy allocated on the abfd, so the caller's buffer may be reused as soon as
  // ihex_set_section_contents returns.
  xof_byte *data;
  // The load address of data[0]: the section's lma plus the offset of the write, not its vma.
  xof_vma where;
  // Not zero, because empty writes are dropped before a block is made.
  xof_size_type size;
};

// Hung on the abfd by ihex_mkobject with both pointers null. A null head means an empty list, and
// tail may be read only when head is set.
struct ihex_data_struct {
  ihex_data_list *head;
  ihex_data_list *tail;
};

ihex_data_struct *ihex_tdata(xof *abfd) { return static_cast<ihex_data_struct *>(abfd->tdata); }

// Data bytes per written record.
constexpr xof_size_type CHUNK = 16;

// These are the values found in the type field of a record. ihex_object_p relies on
// IHEX_START_LINEAR being the highest when it rejects larger types.
enum ihex_type : unsigned int {
  IHEX_DATA = 0,
  IHEX_END = 1,
  IHEX_EXT_SEGMENT = 2,
  IHEX_START_SEGMENT = 3,
  IHEX_EXT_LINEAR = 4,
  IHEX_START_LINEAR = 5,
};

// Has to run before hex2 or hex4 is used, since both look digits up in _hex_value. The writer
// needs no such step, as ihex_write_record has its own digit table.
void ihex_init() {
  static bool inited = false;
  if (!inited) {
    inited = true;
    hex_init();
  }
}

bool ishex(int c) { return ISXDIGIT(c); }
// No check is made here, so the characters must already have passed ishex. "3A" gives 3 << 4 | 10
// = 0x3A; hex4 takes the high byte first, so "0100" gives 256.
unsigned int hex2(const xof_byte *p) { return _hex_value[p[0]] << 4 | _hex_value[p[1]]; }
unsigned int hex4(const xof_byte *p) { return hex2(p) << 8 | hex2(p + 2); }

// One byte, or EOF; a failure other than the end of the file is a read error.
int ihex_get_byte(xof *abfd, bool *errorptr) {
  xof_byte c;
  if (xof_bread(&c, 1, abfd) != 1) {
    if (xof_get_error() != xof_error_file_truncated)
      *errorptr = true;
    return EOF;
  }
  return c;
}

void ihex_bad_byte(xof *abfd, unsigned int lineno, int c, bool error) {
  if (c == EOF) {
    if (!error)
      xof_set_error(xof_error_file_truncated);
    return;
  }
  char buf[10];
  if (!ISPRINT(c))
    snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned int>(c) & 0xff);
  else {
    buf[0] = static_cast<char>(c);
    buf[1] = '\0';
  }
  _xof_error_handler("%B:%d: unexpected character `%s' in Intel Hex file", abfd, lineno, buf);
  xof_set_error(xof_error_bad_value);
}

// Reads COUNT characters that must all be hex digits; false (error reported) otherwise.
bool ihex_read_digits(xof *abfd, xof_byte *buf, xof_size_type count, unsigned int lineno,
                      bool error) {
  if (xof_bread(buf, count, abfd) != count)
    return false;
  for (xof_size_type i = 0; i < count; ++i)
    if (!ishex(buf[i])) {
      ihex_bad_byte(abfd, lineno, buf[i], error);
      return false;
    }
  return true;
}

bool ihex_bad_record(xof *abfd, const char *fmt, unsigned int lineno) {
  _xof_error_handler(fmt, abfd, lineno);
  xof_set_error(xof_error_bad_value);
  return false;
}

// Reads the whole file: makes the sections and finds the start address.
bool ihex_scan(xof *abfd) {
  if (xof_seek(abfd, 0, SEEK_SET) != 0)
    return false;

  // Zero stands for "no start address seen": the start records add to this value and the end
  // record tests it.
  abfd->start_address = 0;
  // The two bases are added together, and each lasts until the next record of its own kind. A
  // segment record does not clear an earlier linear base.
  xof_vma segbase = 0;
  xof_vma extbase = 0;
  asection *sec = nullptr;
  unsigned int lineno = 1;
  bool error = false;
  // Two digits per data byte plus the checksum: at most 255 * 2 + 2.
  xof_byte buf[512];

  int c;
  while ((c = ihex_get_byte(abfd, &error)) != EOF) {
    if (c == '\r')
      continue;
    if (c == '\n') {
      ++lineno;
      continue;
    }
    if (c != ':') {
      ihex_bad_byte(abfd, lineno, c, error);
      return false;
    }

    // The colon has been consumed already, so one is taken off to make pos the start of the
    // record, where ihex_read_section begins again.
    file_ptr pos = xof_tell(abfd) - 1;
    xof_byte hdr[8];
    if (!ihex_read_digits(abfd, hdr, 8, lineno, error))
      return false;
    unsigned int len = hex2(hdr);
    unsigned int addr = hex4(hdr + 2);
    unsigned int type = hex2(hdr + 6);

    if (!ihex_read_digits(abfd, buf, len * 2 + 2, lineno, error))
      return false;

    // Only the low 8 bits matter in the end, so addr can be added whole for its low byte and
    // shifted for its high byte. For ":0300300002337A1E" the sum is 03 + 30 + 02 + 33 + 7A = 0xE2,
    // and -0xE2 & 0xff is 0x1E, the final pair.
    unsigned int chksum = len + addr + (addr >> 8) + type;
    for (unsigned int i = 0; i < len; ++i)
      chksum += hex2(buf + 2 * i);
    unsigned int expected = -chksum & 0xff;
    unsigned int found = hex2(buf + 2 * len);
    if (expected != found) {
      _xof_error_handler("%B:%u: bad checksum in Intel Hex file (expected %u, found %u)", abfd,
                         lineno, expected, found);
      xof_set_error(xof_error_bad_value);
      return false;
    }

    switch (type) {
    case IHEX_DATA: {
      xof_vma where = extbase + segbase + addr;
      // A record that starts just where the current section ends extends it: after 16 bytes at
      // 0x100, one at 0x110 joins and one at 0x120 opens a new section. An empty record that does
      // not join is ignored.
      if (sec != nullptr && sec->vma + sec->size == where) {
        sec->size += len;
      } else if (len > 0) {
        char secbuf[20];
        snprintf(secbuf, sizeof secbuf, ".sec%u", abfd->section_count + 1);
        // secbuf dies with this block, so the section's name is placed in memory that belongs to
        // the abfd.
        auto name = static_cast<char *>(xof_alloc(abfd, strlen(secbuf) + 1));
        if (name == nullptr)
          return false;
        strcpy(name, secbuf);
        sec = xof_make_section_with_flags(abfd, name,
                                          SECT_CONTENTS_PRESENT | SECT_LOADABLE | SECT_ALLOCATE);
        if (sec == nullptr)
          return false;
        // The format carries a single address for each byte, so both addresses get it; on output
        // only the lma is used.
        sec->vma = where;
        sec->lma = where;
        sec->size = len;
        sec->filepos = pos;
      }
      break;
    }

    case IHEX_END:
      // The address field of the end record is a fallback, taken when the start address is still
      // zero.
      if (abfd->start_address == 0)
        abfd->start_address = addr;
      // Whatever follows the end record is not looked at.
      return true;

    case IHEX_EXT_SEGMENT:
      if (len != 2)
        return ihex_bad_record(abfd, "%B:%u: bad extended address record length in Intel Hex file",
                               lineno);
      // The field counts 16-byte paragraphs: 0x1000 gives a base of 0x10000, and a data record at
      // 0x0010 then lands at 0x10010.
      segbase = static_cast<xof_vma>(hex4(buf)) << 4;
      // Forgetting the section makes the next data record open a new one even if the addresses
      // would join. Every section is thus an unbroken run of data records, which ihex_read_section
      // depends on.
      sec = nullptr;
      break;

    case IHEX_START_SEGMENT:
      if (len != 4)
        return ihex_bad_record(abfd, "%B:%u: bad extended start address length in Intel Hex file",
                               lineno);
      // A segment and an offset: 0x1234 and 0x0005 make 0x12340 + 5 = 0x12345.
      abfd->start_address += (static_cast<xof_vma>(hex4(buf)) << 4) + hex4(buf + 4);
      sec = nullptr;
      break;

    case IHEX_EXT_LINEAR:
      if (len != 2)
        return ihex_bad_record(
            abfd, "%B:%u: bad extended linear address record length in Intel Hex file", lineno);
      extbase = static_cast<xof_vma>(hex4(buf)) << 16;
      sec = nullptr;
      break;

    case IHEX_START_LINEAR:
      // The two-byte form holds just the upper half and is added to what is already there; the
      // four-byte form is a full address and replaces it.
      if (len == 2)
        abfd->start_address += static_cast<xof_vma>(hex4(buf)) << 16;
      else if (len == 4)
        abfd->start_address = static_cast<xof_vma>(hex4(buf)) << 16 | hex4(buf + 4);
      else
        return ihex_bad_record(
            abfd, "%B:%u: bad extended linear start address length in Intel Hex file", lineno);
      sec = nullptr;
      break;

    default:
      _xof_error_handler("%B:%u: unrecognized ihex type %u in Intel Hex file", abfd, lineno, type);
      xof_set_error(xof_error_bad_value);
      return false;
    }
  }

  // Running out of input without an end record is accepted; a read error is not.
  return !error;
}

// Used both for a new output file and by ihex_object_p before its scan. The zeroed allocation is
// what makes the block list start out empty.
xof_boolean ihex_mkobject(xof *abfd) {
  auto tdata = static_cast<ihex_data_struct *>(xof_zalloc(abfd, sizeof(ihex_data_struct)));
  if (tdata == nullptr)
    return false;
  abfd->tdata = tdata;
  return true;
}

const xof_target *ihex_object_p(xof *abfd) {
  ihex_init();

  // The colon, two digits of length, four of address and two of type. This cheap look settles most
  // foreign files before the full scan.
  xof_byte b[9];
  if (xof_seek(abfd, 0, SEEK_SET) != 0)
    return nullptr;
  // A file too short for one header is simply another format, so the error is changed to say so;
  // other read errors are passed on as they are.
  if (xof_bread(b, 9, abfd) != 9) {
    if (xof_get_error() == xof_error_file_truncated)
      xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  if (b[0] != ':') {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  for (int i = 1; i < 9; ++i)
    if (!ishex(b[i])) {
      xof_set_error(xof_error_wrong_format);
      return nullptr;
    }
  if (hex2(b + 7) > IHEX_START_LINEAR) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }

  // A failed scan leaves the object as it was: no private data, no sections.
  xof_preserve preserve;
  if (!xof_preserve_save(abfd, &preserve))
    return nullptr;
  if (!ihex_mkobject(abfd) || !ihex_scan(abfd)) {
    xof_preserve_restore(abfd, &preserve);
    return nullptr;
  }
  xof_preserve_finish(abfd, &preserve);
  return &ihex_vec;
}

// Reads the data records of SECTION, which the scan found contiguous.
bool ihex_read_section(xof *abfd, asection *section, xof_byte *contents) {
  // filepos is the colon of the section's first record, as ihex_scan stored it.
  if (xof_seek(abfd, section->filepos, SEEK_SET) != 0)
    return false;

  xof_byte *p = contents;
  xof_size_type sofar = 0;
  bool error = false;
  xof_byte buf[512];
  int c;
  while ((c = ihex_get_byte(abfd, &error)) != EOF) {
    if (c == '\r' || c == '\n')
      continue;
    // The scan saw only records from the section's first one on.
    XOF_ASSERT(c == ':');

    // The digits are not checked again, because ihex_scan accepted this same text before the
    // section came to exist.
    xof_byte hdr[8];
    if (xof_bread(hdr, 8, abfd) != 8)
      return false;
    unsigned int len = hex2(hdr);
    unsigned int type = hex2(hdr + 6);
    // Cannot happen while the file is unchanged, since the scan ends a section at every record of
    // another type.
    if (type != IHEX_DATA) {
      _xof_error_handler("%B: internal error in ihex_read_section", abfd);
      xof_set_error(xof_error_bad_value);
      return false;
    }
    if (xof_bread(buf, len * 2, abfd) != len * 2)
      return false;
    // Keeps the copy within contents, which holds exactly section->size bytes.
    xof_size_type take = len;
    if (take > section->size - sofar)
      take = section->size - sofar;
    for (xof_size_type i = 0; i < take; ++i)
      *p++ = static_cast<xof_byte>(hex2(buf + 2 * i));
    sofar += take;
    // Returns with the last checksum unread, which does no harm because each read of a section
    // starts with its own seek.
    if (sofar == section->size)
      return true;
    // The checksum was checked by the scan.
    if (xof_bread(buf, 2, abfd) != 2)
      return false;
  }

  if (error)
    return false;
  _xof_error_handler("%B: bad section length in ihex_read_section", abfd);
  xof_set_error(xof_error_bad_value);
  return false;
}

xof_boolean ihex_get_section_contents(xof *abfd, asection *section, void *location, file_ptr offset,
                                      xof_size_type count) {
  // The count is compared with what is left after offset, as offset + count could wrap. With size
  // 16 and offset 10, a count of 6 passes and 7 fails.
  if (offset < 0 || static_cast<xof_size_type>(offset) > section->size ||
      count > section->size - offset) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  // The first request decodes the whole section and keeps it in used_by_xof; later ones are plain
  // copies. The pointer is set only after a full read, so a failed one is tried again next time.
  if (section->used_by_xof == nullptr) {
    auto contents = static_cast<xof_byte *>(xof_alloc(abfd, section->size));
    if (contents == nullptr && section->size != 0)
      return false;
    if (!ihex_read_section(abfd, section, contents))
      return false;
    section->used_by_xof = contents;
  }
  if (count != 0)
    memcpy(location, static_cast<xof_byte *>(section->used_by_xof) + offset, count);
  return true;
}

xof_boolean ihex_set_section_contents(xof *abfd, asection *section, const void *location,
                                      file_ptr offset, xof_size_type count) {
  // Sections that are not both allocated and loadable have no bytes in a memory image. They are
  // dropped with success, so that a caller copying every section can go on.
  if (count == 0 ||
      (section->flags & (SECT_ALLOCATE | SECT_LOADABLE)) != (SECT_ALLOCATE | SECT_LOADABLE))
    return true;

  auto n = static_cast<ihex_data_list *>(xof_alloc(abfd, sizeof(ihex_data_list)));
  if (n == nullptr)
    return false;
  auto data = static_cast<xof_byte *>(xof_alloc(abfd, count));
  if (data == nullptr)
    return false;
  // Nothing reaches the file yet; ihex_write_object_contents writes the list later.
  memcpy(data, location, count);
  n->data = data;
  n->where = section->lma + offset;
  n->size = count;

  // Contents mostly come in ascending order: appending is the common case.
  ihex_data_struct *tdata = ihex_tdata(abfd);
  if (tdata->head == nullptr || n->where >= tdata->tail->where) {
    n->next = nullptr;
    if (tdata->head == nullptr)
      tdata->head = n;
    else
      tdata->tail->next = n;
    tdata->tail = n;
    return true;
  }
  // pp points at the link to change, so inserting at the head needs no special case. With blocks
  // at 0x00 and 0x20, a new one at 0x10 stops at the link to 0x20 and goes in before it.
  ihex_data_list **pp = &tdata->head;
  while (*pp != nullptr && (*pp)->where < n->where)
    pp = &(*pp)->next;
  n->next = *pp;
  *pp = n;
  if (n->next == nullptr)
    tdata->tail = n;
  return true;
}

bool ihex_write_record(xof *abfd, xof_size_type count, unsigned int addr, unsigned int type,
                       const xof_byte *data) {
  static const char digs[] = "0123456789ABCDEF";
  // The 13 are the colon, 2 count, 4 address, 2 type and 2 checksum digits, and the line end of 2.
  // The count must not exceed 255; callers here pass at most CHUNK.
  char buf[13 + 2 * 255];
  char *p = buf;
  unsigned int chksum = 0;
  auto put = [&](unsigned int byte) {
    // Masking lets callers pass addr or -chksum whole and have just the low byte written and
    // summed.
    byte &= 0xff;
    *p++ = digs[byte >> 4];
    *p++ = digs[byte & 0xf];
    chksum += byte;
  };

  *p++ = ':';
  put(static_cast<unsigned int>(count));
  put(addr >> 8);
  put(addr);
  put(type);
  for (xof_size_type i = 0; i < count; ++i)
    put(data[i]);
  // The argument is worked out before put adds to the sum. For the end record the sum is 1, so the
  // last pair is FF: ":00000001FF".
  put(-chksum);
  *p++ = '\r';
  *p++ = '\n';

  xof_size_type total = static_cast<xof_size_type>(p - buf);
  return xof_bwrite(buf, total, abfd) == total;
}

xof_boolean ihex_write_object_contents(xof *abfd) {
  // Both start at zero, as in ihex_scan, so contents below 64 KB need no base record. At most one
  // of them is nonzero at a time.
  xof_vma segbase = 0;
  xof_vma extbase = 0;

  for (ihex_data_list *l = ihex_tdata(abfd)->head; l != nullptr; l = l->next) {
    xof_vma where = l->where;
    const xof_byte *p = l->data;
    xof_size_type count = l->size;

    while (count > 0) {
      xof_size_type now = count < CHUNK ? count : CHUNK;

      // Overlapping contents can start below the current base as well as above it.
      if (where < segbase + extbase || where > segbase + extbase + 0xffff) {
        xof_byte addr[2];
        // Up to 1 MB a segment base is enough; above that a linear one is used.
        if (where <= 0xfffff) {
          // A reader adds both bases, so the old linear base must be cancelled with a zero record
          // before the segment base takes over.
          if (extbase != 0) {
            addr[0] = addr[1] = 0;
            if (!ihex_write_record(abfd, 2, 0, IHEX_EXT_LINEAR, addr))
              return false;
            extbase = 0;
          }
          segbase = where & 0xf0000;
          // The record holds segbase >> 4, whose high byte is segbase >> 12. For 0x12345 the base
          // is 0x10000, the bytes are 10 00 and the data record's address is 0x2345.
          addr[0] = static_cast<xof_byte>(segbase >> 12);
          addr[1] = 0;
          if (!ihex_write_record(abfd, 2, 0, IHEX_EXT_SEGMENT, addr))
            return false;
        } else {
          if (segbase != 0) {
            addr[0] = addr[1] = 0;
            if (!ihex_write_record(abfd, 2, 0, IHEX_EXT_SEGMENT, addr))
              return false;
            segbase = 0;
          }
          // The mask also drops bits above 32, which is how the next test finds addresses past 4
          // GB: 0x100000010 gives base 0 and lies beyond 0xffff. For 0x12345678 the base is
          // 0x12340000 and the bytes are 12 34.
          extbase = where & 0xffff0000;
          if (where > extbase + 0xffff) {
            char hexbuf[17];
            snprintf(hexbuf, sizeof hexbuf, "%016llx", static_cast<unsigned long long>(where));
            _xof_error_handler("%s: address 0x%s out of range for Intel Hex file", abfd->filename,
                               hexbuf);
            xof_set_error(xof_error_bad_value);
            return false;
          }
          addr[0] = static_cast<xof_byte>(extbase >> 24);
          addr[1] = static_cast<xof_byte>(extbase >> 16);
          if (!ihex_write_record(abfd, 2, 0, IHEX_EXT_LINEAR, addr))
            return false;
        }
      }

      // No record crosses a 64 KB boundary.
      xof_vma rec_addr = where - (extbase + segbase);
      // At 0xfff8 a 16-byte chunk is cut to 8; the next turn starts at 0x10000, outside the old
      // base, and writes a new one.
      if (rec_addr + now > 0x10000)
        now = 0x10000 - rec_addr;

      if (!ihex_write_record(abfd, now, static_cast<unsigned int>(rec_addr), IHEX_DATA, p))
        return false;

      where += now;
      p += now;
      count -= now;
    }
  }

  // A zero start address gets no record, and reading the file back gives zero again.
  if (abfd->start_address != 0) {
    xof_vma start = abfd->start_address;
    // A start record holds 32 bits: cut, the program would start elsewhere.
    if (start > 0xffffffff) {
      char hexbuf[17];
      snprintf(hexbuf, sizeof hexbuf, "%016llx", static_cast<unsigned long long>(start));
      _xof_error_handler("%s: start address 0x%s out of range for Intel Hex file",
                         abfd->filename, hexbuf);
      xof_set_error(xof_error_bad_value);
      return false;
    }
    xof_byte startbuf[4];
    if (start <= 0xfffff) {
      // The top four bits go into the segment and the rest into the offset: 0x12345 is written as
      // 10 00 23 45, which ihex_scan adds up as 0x10000 + 0x2345.
      startbuf[0] = static_cast<xof_byte>((start & 0xf0000) >> 12);
      startbuf[1] = 0;
      startbuf[2] = static_cast<xof_byte>(start >> 8);
      startbuf[3] = static_cast<xof_byte>(start);
      if (!ihex_write_record(abfd, 4, 0, IHEX_START_SEGMENT, startbuf))
        return false;
    } else {
      startbuf[0] = static_cast<xof_byte>(start >> 24);
      startbuf[1] = static_cast<xof_byte>(start >> 16);
      startbuf[2] = static_cast<xof_byte>(start >> 8);
      startbuf[3] = static_cast<xof_byte>(start);
      if (!ihex_write_record(abfd, 4, 0, IHEX_START_LINEAR, startbuf))
        return false;
    }
  }

  // The address is zero, so it leaves the start address from the record above unchanged on
  // reading.
  return ihex_write_record(abfd, 0, 0, IHEX_END, nullptr);
}

// An image for an unknown machine is still an image.
xof_boolean ihex_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long mach) {
  // The default is tried first so that a known machine is recorded; its refusal is overridden for
  // xof_arch_unknown alone.
  return xof_default_set_arch_mach(abfd, arch, mach) || arch == xof_arch_unknown;
}

} // namespace

// Slots not set here keep the defaults of image_target. Archives can thus be created and written
// with the generic routines, while recognition of an archive stays with the dummy entry.
constexpr xof_target ihex_target() {
  xof_target t = image_target("ihex", xof_target_ihex_flavour, 0, 0x103);
  t._xof_check_format[xof_object] = ihex_object_p;
  t._xof_set_format[xof_object] = ihex_mkobject;
  t._xof_set_format[xof_archive] = _xof_generic_mkarchive;
  t._xof_write_contents[xof_object] = ihex_write_object_contents;
  t._xof_write_contents[xof_archive] = _xof_write_archive_contents;
  t._xof_get_section_contents = ihex_get_section_contents;
  t._xof_set_arch_mach = ihex_set_arch_mach;
  t._xof_set_section_contents = ihex_set_section_contents;
  return t;
}

// constinit makes the compiler reject a table that would need code at startup, so the vector is
// usable from other static initialisers.
constinit const xof_target ihex_vec = ihex_target();
