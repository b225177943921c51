// Motorola S-records: text records of data with addresses of 2, 3 or 4 bytes.
// Read, each run of address-contiguous data records is a section, and the
// symbol lines of a symbolsrec file become absolute symbols; written, the
// loadable contents become records of the narrowest type that reaches them.
#include "xof/srec.h"

#include <cstdio>
#include <cstdlib>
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

// Reads and writes S-record text through two target vectors that differ in the opening bytes they
// accept and in whether they write symbols. Reading scans the file once, noting each section's
// address, size and file position; the data bytes are decoded at the first request for contents
// and then kept in used_by_xof. For output, srec_set_section_contents gathers blocks in an
// address-ordered list and raises the record type as addresses grow. Writing the object then emits
// symbols if wanted, header, data records and end record, all with the type settled beforehand.
unsigned int Chunk = 16;
// Consulted each time a block of contents is stored, so it has to be set before then. It makes the
// data records type 3 even at low addresses, and with them the end record type 7.
xof_boolean S3Forced = false;

namespace {

// One block of output contents, kept in address order.
struct srec_data_list_struct {
  srec_data_list_struct *next;
  xof_byte *data;
  // Counts target addresses, while size counts octets: with two octets to an address, 32 octets of
  // data cover 16 addresses.
  xof_vma where;
  xof_size_type size;
};

struct srec_symbol {
  srec_symbol *next;
  const char *name;
  xof_vma val;
};

struct srec_data_struct {
  srec_data_list_struct *head;
  srec_data_list_struct *tail;
  // The digit of the data records, 1 to 3. It starts at 1 and only rises, so one type serves the
  // whole file and reaches its highest address.
  unsigned int type;
  srec_symbol *symbols;
  srec_symbol *symtail;
  // Built from the symbols list by the first srec_canonicalize_symtab that finds symbols, then
  // reused, so repeated calls return the same asymbol addresses.
  asymbol *csymbols;
};

srec_data_struct *srec_tdata(xof *abfd) { return static_cast<srec_data_struct *>(abfd->tdata); }

// The largest count a record can hold.
constexpr unsigned int MAXCHUNK = 0xff;

void srec_init() {
  static bool inited = false;
  if (!inited) {
    inited = true;
    hex_init();
  }
}

bool ishex(int c) { return c != EOF && ISXDIGIT(c); }
unsigned int hexval(int c) { return _hex_value[c & 0xff]; }
// The characters '4' and 'F' give 4 << 4 | 15, or 79. Nothing is checked here; the scan tests its
// digits with ishex first.
unsigned int hex2(const xof_byte *p) { return hexval(p[0]) << 4 | hexval(p[1]); }

// Address bytes of each record type.
unsigned int srec_address_length(int type) {
  switch (type) {
  case '3':
  case '7':
    return 4;
  case '2':
  case '8':
    return 3;
  // Covers S1 and S9, and also S0, whose two address bytes srec_write_record takes from here.
  default:
    return 2;
  }
}

// Record types the scan reads past, keeping the section it is building.
bool srec_passed_over(int type) {
  // Must agree with the switch in srec_scan: a type that ends or extends a section there has to
  // give false here, or srec_read_section would split the file differently from the scan.
  switch (type) {
  case '0':
  case '1':
  case '2':
  case '3':
  case '5':
  case '7':
  case '8':
  case '9':
    return false;
  default:
    return true;
  }
}

int srec_get_byte(xof *abfd, bool *errorptr) {
  xof_byte c;
  if (xof_bread(&c, 1, abfd) != 1) {
    // Plain end of file and a read error both return EOF; only the error sets the flag. The flag
    // is never cleared here, so a caller can test it once after its loop.
    if (xof_get_error() != xof_error_file_truncated)
      *errorptr = true;
    return EOF;
  }
  return c;
}

void srec_bad_byte(xof *abfd, unsigned int lineno, int c, bool error) {
  if (c == EOF) {
    // End of file in the middle of a line becomes a truncation error, but after a real read error
    // the code already set is kept.
    if (!error)
      xof_set_error(xof_error_file_truncated);
    return;
  }
  char buf[10];
  // An unprintable character is shown in octal, so a byte of 7 appears as \007.
  if (!ISPRINT(c))
    snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned int>(c) & 0xff);
  else {
    buf[0] = static_cast<char>(c);
    buf[1] = '\0';
  }
  _xof_error_handler("%B:%d: Unexpected character `%s' in S-record file\n", abfd, lineno, buf);
  xof_set_error(xof_error_bad_value);
}

bool srec_new_symbol(xof *abfd, const char *name, xof_vma val) {
  auto n = static_cast<srec_symbol *>(xof_alloc(abfd, sizeof(srec_symbol)));
  if (n == nullptr)
    return false;
  n->name = name;
  n->val = val;
  n->next = nullptr;
  srec_data_struct *tdata = srec_tdata(abfd);
  if (tdata->symbols == nullptr)
    tdata->symbols = n;
  else
    tdata->symtail->next = n;
  tdata->symtail = n;
  // Has to match the length of the list, because srec_canonicalize_symtab sizes its array by
  // symcount and fills it by walking the list.
  ++abfd->symcount;
  return true;
}

// A line of symbol definitions, after its leading blank: "name $value" pairs
// separated by blanks. *PC gets the character that ended the line.
bool srec_scan_symbols(xof *abfd, unsigned int *lineno, bool *error, int *pc) {
  int c;
  do {
    while ((c = srec_get_byte(abfd, error)) == ' ' || c == '\t')
      ;
    // An empty rest of line, or trailing blanks after the last pair, ends the line without making
    // a symbol.
    if (c == '\n' || c == '\r')
      break;
    if (c == EOF) {
      srec_bad_byte(abfd, *lineno, c, *error);
      return false;
    }

    std::vector<char> name;
    name.reserve(10);
    while (c != EOF && !ISSPACE(c)) {
      name.push_back(static_cast<char>(c));
      c = srec_get_byte(abfd, error);
    }
    if (c == EOF) {
      srec_bad_byte(abfd, *lineno, c, *error);
      return false;
    }
    auto symname = static_cast<char *>(xof_alloc(abfd, name.size() + 1));
    if (symname == nullptr)
      return false;
    memcpy(symname, name.data(), name.size());
    symname[name.size()] = '\0';

    while (c == ' ' || c == '\t')
      c = srec_get_byte(abfd, error);
    // The dollar sign is optional, and a name with no digits after it gets the value 0. For "foo
    // $1F" the loop below goes from 0 to 1 to 0x1F.
    if (c == '$')
      c = srec_get_byte(abfd, error);
    xof_vma symval = 0;
    while (ishex(c)) {
      symval = symval << 4 | hexval(c);
      c = srec_get_byte(abfd, error);
    }
    if (!srec_new_symbol(abfd, symname, symval))
      return false;
  } while (c == ' ' || c == '\t');

  // Only a newline counts as a line. After a carriage return, the newline that follows is left for
  // srec_scan, so a CR LF pair is counted once.
  if (c == '\n')
    ++*lineno;
  else if (c != '\r') {
    srec_bad_byte(abfd, *lineno, c, *error);
    return false;
  }
  *pc = c;
  return true;
}

bool srec_bad_record(xof *abfd, const char *fmt, unsigned int lineno) {
  _xof_error_handler(fmt, abfd, lineno);
  xof_set_error(xof_error_bad_value);
  return false;
}

// Reads the whole file: sections, symbols and the start address.
bool srec_scan(xof *abfd) {
  if (xof_seek(abfd, 0, SEEK_SET) != 0)
    return false;

  unsigned int lineno = 1;
  bool error = false;
  asection *sec = nullptr;
  // Two characters per counted byte: at most 255 * 2.
  xof_byte buf[2 * MAXCHUNK];

  int c;
  while ((c = srec_get_byte(abfd, &error)) != EOF) {
    // Anything but a record or a line end closes the current section, even if the next record
    // continues its addresses. srec_read_section stops at the same places.
    if (c != 'S' && c != '\r' && c != '\n')
      sec = nullptr;

    switch (c) {
    default:
      srec_bad_byte(abfd, lineno, c, error);
      return false;

    case '\n':
      ++lineno;
      break;

    case '\r':
      break;

    case '$':
      // The module name line.
      while ((c = srec_get_byte(abfd, &error)) != '\n' && c != EOF)
        ;
      if (c == EOF) {
        srec_bad_byte(abfd, lineno, c, error);
        return false;
      }
      ++lineno;
      break;

    case ' ':
      if (!srec_scan_symbols(abfd, &lineno, &error, &c))
        return false;
      break;

    case 'S': {
      // The 'S' has been consumed already, so one is subtracted. The section's file position then
      // points at the 'S' itself, where srec_read_section expects to start.
      file_ptr pos = xof_tell(abfd) - 1;
      xof_byte hdr[3];
      if (xof_bread(hdr, 3, abfd) != 3)
        return false;
      if (!ishex(hdr[1]) || !ishex(hdr[2])) {
        srec_bad_byte(abfd, lineno, ishex(hdr[1]) ? hdr[2] : hdr[1], error);
        return false;
      }
      unsigned int bytes = hex2(hdr + 1);
      if (xof_bread(buf, bytes * 2, abfd) != bytes * 2)
        return false;

      int type = hdr[0];
      switch (type) {
      case '0':
      case '5':
        // Header and count records end the run, so data after them opens a new section even at the
        // next address in sequence.
        sec = nullptr;
        break;

      case '1':
      case '2':
      case '3':
      case '7':
      case '8':
      case '9': {
        unsigned int alen = srec_address_length(type);
        // Room for the address and the checksum, or the record means nothing.
        if (bytes < alen + 1)
          return srec_bad_record(abfd, "%B:%d: Bad record length in S-record file\n", lineno);
        for (unsigned int i = 0; i < 2 * bytes; ++i)
          if (!ishex(buf[i])) {
            srec_bad_byte(abfd, lineno, buf[i], error);
            return false;
          }

        // The last byte must be the complement of the low byte of the sum of count, address and
        // data. For S9030000FC the sum is 3, and its complement is FC.
        unsigned int check = bytes;
        for (unsigned int i = 0; i + 1 < bytes; ++i)
          check += hex2(buf + 2 * i);
        if (hex2(buf + 2 * (bytes - 1)) != (~check & 0xff))
          return srec_bad_record(abfd, "%B:%d: Bad checksum in S-record file\n", lineno);

        xof_vma address = 0;
        for (unsigned int i = 0; i < alen; ++i)
          address = address << 8 | hex2(buf + 2 * i);

        // An end record stops the scan at once; whatever follows in the file is not looked at.
        if (type >= '7') {
          abfd->start_address = address;
          return true;
        }

        // The count includes address and checksum: an S1 record with count 0x13, or 19, holds 19 -
        // 1 - 2 = 16 data bytes.
        xof_size_type len = bytes - 1 - alen;
        // With a section at 0x1000 of 16 bytes, a record at 0x1010 extends it and one at 0x1020
        // starts another. The record type plays no part, so S1 and S2 records can share a section.
        if (sec != nullptr && sec->vma + sec->size == address) {
          sec->size += len;
        } else {
          char secbuf[20];
          snprintf(secbuf, sizeof secbuf, ".sec%u", abfd->section_count + 1);
          // The section keeps the pointer it is given, so the name has to move from the local
          // buffer to the object's pool.
          auto name = static_cast<char *>(xof_alloc(abfd, strlen(secbuf) + 1));
          if (name == nullptr)
            return false;
          strcpy(name, secbuf);
          sec = xof_make_section_with_flags(abfd, name,
                                            SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
          if (sec == nullptr)
            return false;
          sec->vma = address;
          sec->lma = address;
          sec->size = len;
          sec->filepos = pos;
        }
        break;
      }

      default:
        // S4, S6 and anything else carry nothing we keep.
        break;
      }
      break;
    }
    }
  }

  // Reaching the end without an end record is accepted, and the start address is then left as it
  // was. Only a read error fails here.
  return !error;
}

xof_boolean srec_mkobject(xof *abfd) {
  srec_init();
  auto tdata = static_cast<srec_data_struct *>(xof_zalloc(abfd, sizeof(srec_data_struct)));
  if (tdata == nullptr)
    return false;
  // The lowest type, raised later as contents or the start address need it. The zeroed allocation
  // leaves both lists empty.
  tdata->type = 1;
  abfd->tdata = tdata;
  return true;
}

// Makes the private data and scans; a failed scan leaves the object as it was.
const xof_target *srec_recognised(xof *abfd, const xof_target *target) {
  xof_preserve preserve;
  if (!xof_preserve_save(abfd, &preserve))
    return nullptr;
  // srec_new_symbol counts up from symcount, so it must start at zero for the scan. The old value
  // is kept aside and put back by hand when the scan fails.
  unsigned int symcount = abfd->symcount;
  abfd->symcount = 0;
  if (!srec_mkobject(abfd) || !srec_scan(abfd)) {
    abfd->symcount = symcount;
    xof_preserve_restore(abfd, &preserve);
    return nullptr;
  }
  xof_preserve_finish(abfd, &preserve);
  if (abfd->symcount > 0)
    abfd->flags |= OBJ_HAS_SYMBOLS;
  return target;
}

// The first four bytes, or false with the wrong-format error: a file too
// short to hold a record header is of some other format.
bool srec_read_start(xof *abfd, xof_byte b[4]) {
  srec_init();
  if (xof_seek(abfd, 0, SEEK_SET) != 0)
    return false;
  if (xof_bread(b, 4, abfd) != 4) {
    if (xof_get_error() == xof_error_file_truncated)
      xof_set_error(xof_error_wrong_format);
    return false;
  }
  return true;
}

const xof_target *srec_object_p(xof *abfd) {
  xof_byte b[4];
  if (!srec_read_start(abfd, b))
    return nullptr;
  // An 'S' followed by the type digit and the two digits of the count. The type may be any hex
  // digit at this point; the scan sorts out the rest.
  if (b[0] != 'S' || !ishex(b[1]) || !ishex(b[2]) || !ishex(b[3])) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  return srec_recognised(abfd, &srec_vec);
}

const xof_target *symbolsrec_object_p(xof *abfd) {
  xof_byte b[4];
  if (!srec_read_start(abfd, b))
    return nullptr;
  if (b[0] != '$' || b[1] != '$') {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  return srec_recognised(abfd, &symbolsrec_vec);
}

// Fills CONTENTS from the records of SECTION, which start at its file position.
bool srec_read_section(xof *abfd, asection *section, xof_byte *contents) {
  if (xof_seek(abfd, section->filepos, SEEK_SET) != 0)
    return false;

  xof_size_type sofar = 0;
  bool error = false;
  xof_byte buf[2 * MAXCHUNK];
  int c;
  while ((c = srec_get_byte(abfd, &error)) != EOF) {
    if (c == '\r' || c == '\n')
      continue;
    // Any other line ended the section when the file was scanned.
    if (c != 'S')
      break;

    xof_byte hdr[3];
    if (xof_bread(hdr, 3, abfd) != 3)
      return false;
    unsigned int bytes = hex2(hdr + 1);
    if (xof_bread(buf, bytes * 2, abfd) != bytes * 2)
      return false;

    int type = hdr[0];
    // The scan passed over S4, S6 and the records it does not know without
    // ending the section, so the section's data goes on behind them.
    if (srec_passed_over(type))
      continue;
    unsigned int alen = srec_address_length(type);
    // Header, count and end records finish the section, just as they did in the scan.
    if ((type != '1' && type != '2' && type != '3') || bytes < alen + 1)
      break;
    xof_vma address = 0;
    for (unsigned int i = 0; i < alen; ++i)
      address = address << 8 | hex2(buf + 2 * i);
    // A record elsewhere belongs to the next section. The expected address grows with the bytes
    // decoded so far.
    if (address != section->vma + sofar)
      break;

    xof_size_type len = bytes - 1 - alen;
    // Limits the record to the space left, so decoding cannot run past the buffer, which has
    // exactly the section's size.
    if (len > section->size - sofar)
      len = section->size - sofar;
    for (xof_size_type i = 0; i < len; ++i)
      contents[sofar + i] = static_cast<xof_byte>(hex2(buf + 2 * (alen + i)));
    sofar += len;
  }

  if (error)
    return false;
  XOF_ASSERT(sofar == section->size);
  return true;
}

xof_boolean srec_get_section_contents(xof *abfd, asection *section, void *location, file_ptr offset,
                                      xof_size_type count) {
  // The offset is checked against the size first, so the subtraction cannot wrap. Unlike the
  // general reader in section.cc, the error here is an invalid operation.
  if (offset < 0 || static_cast<xof_size_type>(offset) > section->size ||
      count > section->size - offset) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  if (count == 0)
    return true;
  if (section->used_by_xof == nullptr) {
    // Zeroed, so that a file changed since the scan cannot leak pool bytes.
    auto contents = static_cast<xof_byte *>(xof_zalloc(abfd, section->size));
    if (contents == nullptr)
      return false;
    if (!srec_read_section(abfd, section, contents))
      return false;
    // The first request decodes the whole section into the object's pool and later ones only copy
    // from it. The pointer is stored after success alone, so a failed read is tried again.
    section->used_by_xof = contents;
  }
  memcpy(location, static_cast<xof_byte *>(section->used_by_xof) + offset, count);
  return true;
}

xof_boolean srec_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long mach) {
  // Records carry no architecture, so an unknown one is accepted as it is; any other goes through
  // the default check.
  if (arch != xof_arch_unknown)
    return xof_default_set_arch_mach(abfd, arch, mach);
  return true;
}

// The widest record holds a 4-byte address: a piece that reaches 4 GB or more
// cannot be written, rather than come out at its address cut to 32 bits.
bool srec_piece_fits(xof *abfd, xof_vma where, xof_vma last_offset) {
  constexpr xof_vma highest = 0xffffffff;
  // Comparing with the distance to the top avoids a sum that could wrap. At 0xfffffff0 a last
  // offset of 0xf still fits and 0x10 does not; the message then names 0x100000000, the first
  // address out of reach.
  if (where <= highest && last_offset <= highest - where)
    return true;
  xof_vma bad = where > highest ? where : highest + 1;
  char hexbuf[17];
  snprintf(hexbuf, sizeof hexbuf, "%016llx", static_cast<unsigned long long>(bad));
  _xof_error_handler("%s: address 0x%s out of range for S-record file", abfd->filename, hexbuf);
  xof_set_error(xof_error_bad_value);
  return false;
}

xof_boolean srec_set_section_contents(xof *abfd, asection *section, const void *location,
                                      file_ptr offset, xof_size_type count) {
  // Contents that are not both allocated and loadable are accepted but leave no trace in the
  // output. Handling a zero count here also keeps count - 1 below from wrapping.
  if (count == 0 ||
      (section->flags & (SECT_ALLOCATE | SECT_LOADABLE)) != (SECT_ALLOCATE | SECT_LOADABLE))
    return true;

  unsigned int opb = xof_octets_per_byte(abfd);
  if (!srec_piece_fits(abfd, section->lma + offset / opb, (count - 1) / opb))
    return false;

  srec_data_struct *tdata = srec_tdata(abfd);
  auto entry = static_cast<srec_data_list_struct *>(xof_alloc(abfd, sizeof(srec_data_list_struct)));
  if (entry == nullptr)
    return false;
  auto data = static_cast<xof_byte *>(xof_alloc(abfd, count));
  if (data == nullptr)
    return false;
  // Records are written only when the whole object is, so the block needs its own copy and the
  // caller may reuse its buffer at once.
  memcpy(data, location, count);

  if (S3Forced) {
    tdata->type = 3;
  } else {
    // The last address used, not one past it. Eight bytes at 0xFFF8 end at 0xFFFF and leave the
    // type alone, while nine end at 0x10000 and need type 2. The empty branch below keeps a type
    // that an earlier block has raised.
    xof_vma end = section->lma + (offset + count) / opb - 1;
    if (end <= 0xffff)
      ;
    else if (end <= 0xffffff && tdata->type <= 2)
      tdata->type = 2;
    else
      tdata->type = 3;
  }

  entry->data = data;
  entry->where = section->lma + offset / opb;
  entry->size = count;

  // Blocks that arrive in rising order are appended without a walk. Any other goes before the
  // first block whose address is not lower: 0x200 lands between 0x100 and 0x300.
  if (tdata->head == nullptr || entry->where >= tdata->tail->where) {
    entry->next = nullptr;
    if (tdata->head == nullptr)
      tdata->head = entry;
    else
      tdata->tail->next = entry;
    tdata->tail = entry;
    return true;
  }
  srec_data_list_struct **pp = &tdata->head;
  while (*pp != nullptr && (*pp)->where < entry->where)
    pp = &(*pp)->next;
  entry->next = *pp;
  *pp = entry;
  if (entry->next == nullptr)
    tdata->tail = entry;
  return true;
}

bool srec_write_record(xof *abfd, unsigned int type, xof_vma address, const xof_byte *data,
                       const xof_byte *end) {
  static const char digs[] = "0123456789ABCDEF";
  // Exactly the longest record: two characters for 'S' and type, two for the count, 2 * 255 for
  // the counted bytes, and two for the line end.
  char buffer[2 * MAXCHUNK + 6];
  unsigned int check_sum = 0;
  char *dst = buffer;
  // Writes a byte as two digits and adds it to the checksum. The checksum itself is written
  // without it, because it must not enter the sum.
  auto put = [&](unsigned int byte) {
    byte &= 0xff;
    *dst++ = digs[byte >> 4];
    *dst++ = digs[byte & 0xf];
    check_sum += byte;
  };

  *dst++ = 'S';
  *dst++ = static_cast<char>('0' + type);
  unsigned int alen = srec_address_length('0' + type);
  // The count covers address, data and checksum: 16 data bytes in an S1 record give 16 + 2 + 1 =
  // 19, written as 13.
  put(static_cast<unsigned int>(end - data) + alen + 1);
  for (unsigned int i = alen; i > 0; --i)
    put(static_cast<unsigned int>(address >> (8 * (i - 1))));
  for (const xof_byte *src = data; src < end; ++src)
    put(*src);
  unsigned int sum = ~check_sum & 0xff;
  *dst++ = digs[sum >> 4];
  *dst++ = digs[sum & 0xf];
  *dst++ = '\r';
  *dst++ = '\n';

  xof_size_type wrlen = static_cast<xof_size_type>(dst - buffer);
  return xof_bwrite(buffer, wrlen, abfd) == wrlen;
}

bool srec_write_string(xof *abfd, const char *s) {
  xof_size_type len = strlen(s);
  return xof_bwrite(s, len, abfd) == len;
}

bool srec_write_symbols(xof *abfd) {
  if (abfd->symcount == 0)
    return true;

  if (!srec_write_string(abfd, "$$ ") || !srec_write_string(abfd, abfd->filename) ||
      !srec_write_string(abfd, "\r\n"))
    return false;

  for (unsigned int i = 0; i < abfd->symcount; ++i) {
    asymbol *s = abfd->outsymbols[i];
    // Local labels and debugging symbols are left out, so a file read back can have fewer symbols
    // than the object that wrote it.
    if (xof_is_local_label(abfd, s) || (s->flags & SYM_DEBUG_ENTRY) != 0)
      continue;
    // Outside a link a section is its own output section.
    const asection *os = s->section->output_section;
    // The load address, not the virtual one: a symbol at 4 in a section placed 0x20 into an output
    // section loaded at 0x8000 is written as 8024.
    xof_vma value =
        os != nullptr ? s->value + os->lma + s->section->output_offset : s->value + s->section->lma;
    char hexbuf[17];
    snprintf(hexbuf, sizeof hexbuf, "%llx", static_cast<unsigned long long>(value));
    // The leading blanks are what make srec_scan take the line for symbol definitions when the
    // file is read back.
    if (!srec_write_string(abfd, "  ") || !srec_write_string(abfd, s->name) ||
        !srec_write_string(abfd, " $") || !srec_write_string(abfd, hexbuf) ||
        !srec_write_string(abfd, "\r\n"))
      return false;
  }
  return srec_write_string(abfd, "$$ \r\n");
}

// The end record carries the start address in as many bytes as the data
// records' addresses: their type is raised until it holds the start address
// too, and a start address of 4 GB or more cannot be written, rather than come
// out cut so that a loader starts the program elsewhere.
bool srec_fit_start_address(xof *abfd) {
  srec_data_struct *tdata = srec_tdata(abfd);
  xof_vma start = abfd->start_address;
  if (start > 0xffffffff) {
    char hexbuf[17];
    snprintf(hexbuf, sizeof hexbuf, "%016llx", static_cast<unsigned long long>(start));
    _xof_error_handler("%s: start address 0x%s out of range for S-record file", abfd->filename,
                       hexbuf);
    xof_set_error(xof_error_bad_value);
    return false;
  }
  if (start > 0xffffff)
    tdata->type = 3;
  else if (start > 0xffff && tdata->type < 2)
    tdata->type = 2;
  return true;
}

bool internal_srec_write_object_contents(xof *abfd, bool symbols) {
  srec_data_struct *tdata = srec_tdata(abfd);
  // Comes before any output: it may still raise the record type, and a start address that does not
  // fit fails before anything is written.
  if (!srec_fit_start_address(abfd))
    return false;

  // Symbols go ahead of the header record because symbolsrec_object_p recognises a file by the two
  // dollar signs at its start.
  if (symbols && !srec_write_symbols(abfd))
    return false;

  // The header carries the file name, cut to 40 characters.
  const char *name = abfd->filename;
  size_t namelen = strlen(name);
  if (namelen > 40)
    namelen = 40;
  auto header = reinterpret_cast<const xof_byte *>(name);
  if (!srec_write_record(abfd, 0, 0, header, header + namelen))
    return false;

  unsigned int opb = xof_octets_per_byte(abfd);
  for (srec_data_list_struct *list = tdata->head; list != nullptr; list = list->next) {
    unsigned int chunk = Chunk;
    // A chunk of zero would never advance the loop below. The upper limit leaves room for type + 1
    // address bytes and the checksum: type 1 allows 252 data bytes, type 3 allows 250, and both
    // fill the count of 255.
    if (chunk == 0)
      chunk = 1;
    else if (chunk > MAXCHUNK - tdata->type - 2)
      chunk = MAXCHUNK - tdata->type - 2;

    xof_size_type written = 0;
    while (written < list->size) {
      xof_size_type n = list->size - written;
      if (n > chunk)
        n = chunk;
      // The bytes written are converted to addresses: with two octets to an address, the record
      // after the first 16 bytes starts 8 addresses further on.
      xof_vma address = list->where + written / opb;
      if (!srec_write_record(abfd, tdata->type, address, list->data + written,
                             list->data + written + n))
        return false;
      written += n;
    }
  }

  // Pairs the end record with the data records: type 1 ends with S9, 2 with S8 and 3 with S7, each
  // with the same address length. Two null pointers give it no data.
  return srec_write_record(abfd, 10 - tdata->type, abfd->start_address, nullptr, nullptr);
}

xof_boolean srec_write_object_contents(xof *abfd) {
  return internal_srec_write_object_contents(abfd, false);
}

xof_boolean symbolsrec_write_object_contents(xof *abfd) {
  return internal_srec_write_object_contents(abfd, true);
}

long srec_get_symtab_upper_bound(xof *abfd) {
  // One pointer more than there are symbols, for the null that ends the table; five symbols need
  // room for six pointers.
  return (static_cast<long>(abfd->symcount) + 1) * sizeof(asymbol *);
}

long srec_canonicalize_symtab(xof *abfd, asymbol **alocation) {
  srec_data_struct *tdata = srec_tdata(abfd);
  unsigned int symcount = abfd->symcount;
  if (symcount == 0) {
    alocation[0] = nullptr;
    return 0;
  }
  if (tdata->csymbols == nullptr) {
    auto csymbols = static_cast<asymbol *>(xof_alloc2(abfd, symcount, sizeof(asymbol)));
    if (csymbols == nullptr)
      return -1;
    asymbol *c = csymbols;
    for (srec_symbol *s = tdata->symbols; s != nullptr; s = s->next, ++c) {
      c->the_xof = abfd;
      c->name = s->name;
      c->value = s->val;
      c->flags = SYM_GLOBAL;
      // The file gives plain addresses with no section, so the symbols belong to the absolute
      // section and their values need no adjustment.
      c->section = xof_abs_section_ptr;
      c->udata.p = nullptr;
    }
    tdata->csymbols = csymbols;
  }
  for (unsigned int i = 0; i < symcount; ++i)
    alocation[i] = &tdata->csymbols[i];
  alocation[symcount] = nullptr;
  return symcount;
}

void srec_get_symbol_info(xof *, asymbol *symbol, symbol_info *ret) {
  xof_symbol_info(symbol, ret);
}

void srec_print_symbol(xof *abfd, void *afile, asymbol *symbol, xof_print_symbol_type how) {
  FILE *file = static_cast<FILE *>(afile);
  if (how == xof_print_symbol_name) {
    fprintf(file, "%s", symbol->name);
    return;
  }
  xof_print_symbol_vandf(abfd, file, symbol);
  fprintf(file, " %-5s %s", symbol->section->name, symbol->name);
}

constexpr xof_target srec_target(const char *name, const xof_target *(*object_p)(xof *),
                                 xof_boolean (*write)(xof *)) {
  // Starts from the common image target and replaces the entries that S-records handle themselves.
  // The two vectors differ only in name, recogniser and object writer.
  xof_target t = image_target(name, xof_target_srec_flavour, 0x1bf, 0x177);
  t._xof_check_format[xof_object] = object_p;
  t._xof_set_format[xof_object] = srec_mkobject;
  t._xof_set_format[xof_archive] = _xof_generic_mkarchive;
  t._xof_write_contents[xof_object] = write;
  t._xof_write_contents[xof_archive] = _xof_write_archive_contents;
  t._xof_get_section_contents = srec_get_section_contents;
  t._xof_get_symtab_upper_bound = srec_get_symtab_upper_bound;
  t._xof_canonicalize_symtab = srec_canonicalize_symtab;
  t._xof_print_symbol = srec_print_symbol;
  t._xof_get_symbol_info = srec_get_symbol_info;
  t._xof_set_arch_mach = srec_set_arch_mach;
  t._xof_set_section_contents = srec_set_section_contents;
  return t;
}

} // namespace

// constinit makes the compiler build the vectors at compile time, so they are complete before any
// code runs, whatever the order of static initialisation.
constinit const xof_target srec_vec =
    srec_target("srec", srec_object_p, srec_write_object_contents);
constinit const xof_target symbolsrec_vec =
    srec_target("symbolsrec", symbolsrec_object_p, symbolsrec_write_object_contents);
