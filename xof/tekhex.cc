// Tektronix extended hex: text records of data, sections and symbols. The
// contents of a file, read or written, live in 8 KB chunks keyed by address;
// a byte never stored reads as zero, and only lines holding a non-zero byte
// are written.
#include <cstdio>
#include <cstring>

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

constexpr xof_vma CHUNK_SIZE = 8192;
constexpr xof_vma CHUNK_MASK = CHUNK_SIZE - 1;
// Bytes of one written data record.
constexpr unsigned int LINE_BYTES = 32;
// A record body, with room for its terminating NUL.
constexpr unsigned int MAX_BODY = 256;

struct data_struct {
  char chunk_data[CHUNK_SIZE];
  char chunk_init[CHUNK_SIZE];
  xof_vma vma;
  data_struct *next;
};

struct tekhex_symbol_struct : asymbol {
  tekhex_symbol_struct *prev;
};

struct tekhex_data_struct {
  tekhex_symbol_struct *symbols;
  data_struct *data;
};

tekhex_data_struct *tekhex_tdata(xof *abfd) {
  return static_cast<tekhex_data_struct *>(abfd->tdata);
}

const char digs[] = "0123456789ABCDEF";

// The value each character adds to a record's checksum.
unsigned char sum_block[256];

void tekhex_init() {
  static bool inited = false;
  if (inited)
    return;
  inited = true;
  hex_init();
  int val = 0;
  for (int c = '0'; c <= '9'; ++c)
    sum_block[c] = val++;
  for (int c = 'A'; c <= 'Z'; ++c)
    sum_block[c] = val++;
  for (unsigned char c : {'$', '%', '.', '_'})
    sum_block[c] = val++;
  for (int c = 'a'; c <= 'z'; ++c)
    sum_block[c] = val++;
}

bool ishex(int c) { return ISXDIGIT(c); }
unsigned int hexval(char c) { return _hex_value[static_cast<unsigned char>(c)]; }

// ---------------------------------------------------------------------------
// Chunks

// The chunk holding VMA; made when CREATE is set and there is none.
data_struct *find_chunk(xof *abfd, xof_vma vma, bool create) {
  tekhex_data_struct *tdata = tekhex_tdata(abfd);
  vma &= ~CHUNK_MASK;
  for (data_struct *d = tdata->data; d != nullptr; d = d->next)
    if (d->vma == vma)
      return d;
  if (!create)
    return nullptr;
  auto d = static_cast<data_struct *>(xof_zalloc(abfd, sizeof(data_struct)));
  if (d == nullptr)
    return nullptr;
  d->vma = vma;
  d->next = tdata->data;
  tdata->data = d;
  return d;
}

// Stores COUNT bytes at VMA, marking them present, zeros included.
bool store_bytes(xof *abfd, xof_vma vma, const char *bytes, xof_size_type count) {
  data_struct *d = nullptr;
  for (xof_size_type i = 0; i < count; ++i, ++vma) {
    if (d == nullptr || (vma & CHUNK_MASK) == 0)
      d = find_chunk(abfd, vma, true);
    if (d == nullptr)
      return false;
    d->chunk_data[vma & CHUNK_MASK] = bytes[i];
    d->chunk_init[vma & CHUNK_MASK] = 1;
  }
  return true;
}

// Copies COUNT bytes of SECTION at OFFSET into or out of BUFFER. Stored bytes
// count as present only when they are not zero; absent bytes read as zero.
bool move_section_contents(xof *abfd, asection *section, char *buffer, file_ptr offset,
                           xof_size_type count, bool get) {
  xof_vma vma = section->vma + offset;
  data_struct *d = nullptr;
  for (xof_size_type i = 0; i < count; ++i, ++vma) {
    xof_vma low = vma & CHUNK_MASK;
    if (i == 0 || low == 0)
      d = find_chunk(abfd, vma, !get);
    if (get) {
      buffer[i] = d != nullptr && d->chunk_init[low] ? d->chunk_data[low] : 0;
    } else {
      if (d == nullptr)
        return false;
      d->chunk_data[low] = buffer[i];
      d->chunk_init[low] = buffer[i] != 0;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading

// A number: a digit giving the count of the digits that follow (0 means 16),
// then those digits.
bool getvalue(const char **srcp, const char *end, xof_vma *valuep) {
  const char *src = *srcp;
  if (src >= end || !ishex(*src))
    return false;
  unsigned int len = hexval(*src++);
  if (len == 0)
    len = 16;
  xof_vma value = 0;
  for (; len > 0; --len, ++src) {
    if (src >= end || !ishex(*src))
      return false;
    value = value << 4 | hexval(*src);
  }
  *valuep = value;
  *srcp = src;
  return true;
}

// A name, copied into the pool: a length digit (0 means 16), then the characters.
const char *getsym(xof *abfd, const char **srcp, const char *end) {
  const char *src = *srcp;
  if (src >= end || !ishex(*src))
    return nullptr;
  xof_size_type len = hexval(*src++);
  if (len == 0)
    len = 16;
  if (static_cast<xof_size_type>(end - src) < len)
    return nullptr;
  auto name = static_cast<char *>(xof_alloc(abfd, len + 1));
  if (name == nullptr)
    return nullptr;
  memcpy(name, src, len);
  name[len] = '\0';
  *srcp = src + len;
  return name;
}

// A malformed record: the file is not Tektronix hex after all.
bool bad_record() {
  xof_set_error(xof_error_wrong_format);
  return false;
}

// A data record: an address, then two hex digits per byte.
bool read_data_record(xof *abfd, const char *src, const char *end) {
  xof_vma addr;
  if (!getvalue(&src, end, &addr))
    return bad_record();
  char bytes[MAX_BODY / 2];
  xof_size_type count = 0;
  for (; src < end; src += 2) {
    if (end - src < 2 || !ishex(src[0]) || !ishex(src[1]))
      return bad_record();
    bytes[count++] = static_cast<char>(hexval(src[0]) << 4 | hexval(src[1]));
  }
  return store_bytes(abfd, addr, bytes, count);
}

bool add_symbol(xof *abfd, asection *section, char type, const char **srcp, const char *end) {
  auto sym = static_cast<tekhex_symbol_struct *>(xof_zalloc(abfd, sizeof(tekhex_symbol_struct)));
  if (sym == nullptr)
    return false;
  sym->the_xof = abfd;
  sym->name = getsym(abfd, srcp, end);
  xof_vma val;
  if (sym->name == nullptr || !getvalue(srcp, end, &val))
    return xof_get_error() == xof_error_no_memory ? false : bad_record();
  sym->section = section;
  sym->flags = type < '5' ? SYM_GLOBAL : SYM_LOCAL;
  sym->value = val - section->vma;

  tekhex_data_struct *tdata = tekhex_tdata(abfd);
  sym->prev = tdata->symbols;
  tdata->symbols = sym;
  ++abfd->symcount;
  abfd->flags |= OBJ_HAS_SYMBOLS;
  return true;
}

// A section record: the section's name, then its range and its symbols.
bool read_section_record(xof *abfd, const char *src, const char *end) {
  const char *name = getsym(abfd, &src, end);
  if (name == nullptr)
    return xof_get_error() == xof_error_no_memory ? false : bad_record();
  asection *section = xof_get_section_by_name(abfd, name);
  if (section == nullptr)
    section = xof_make_section_old_way(abfd, name);
  if (section == nullptr)
    return false;

  while (src < end) {
    char c = *src++;
    switch (c) {
    case '1': {
      xof_vma low, high;
      // The shared standard sections take no range, and no range runs backwards.
      if (!getvalue(&src, end, &low) || !getvalue(&src, end, &high) || high < low ||
          xof_is_const_section(section))
        return bad_record();
      section->vma = section->lma = low;
      section->size = high - low;
      section->flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT;
      break;
    }
    case '0':
    case '2':
    case '3':
    case '4':
    case '6':
    case '7':
    case '8':
      if (!add_symbol(abfd, section, c, &src, end))
        return false;
      break;
    default:
      return bad_record();
    }
  }
  return true;
}

bool first_phase(xof *abfd, char type, const char *src, const char *end) {
  switch (type) {
  case '6':
    return read_data_record(abfd, src, end);
  case '3':
    return read_section_record(abfd, src, end);
  default:
    // The end record and any other type carry nothing to keep.
    return true;
  }
}

// Hands every record of the file to FUNC. The walk ends at the end of the
// file or at a record whose length is not written in hex digits.
bool pass_over(xof *abfd, bool (*func)(xof *, char, const char *, const char *)) {
  if (xof_seek(abfd, 0, SEEK_SET) != 0)
    return false;
  for (;;) {
    char c;
    do {
      if (xof_bread(&c, 1, abfd) != 1)
        return xof_get_error() == xof_error_file_truncated;
    } while (c != '%');

    char hdr[5];
    if (xof_bread(hdr, 5, abfd) != 5)
      return false;
    if (!ishex(hdr[0]) || !ishex(hdr[1]))
      return true;
    unsigned int len = hexval(hdr[0]) << 4 | hexval(hdr[1]);
    if (len < 5)
      return bad_record();
    len -= 5;
    char body[MAX_BODY];
    if (xof_bread(body, len, abfd) != len)
      return false;
    body[len] = '\0';
    if (!func(abfd, hdr[2], body, body + len))
      return false;
  }
}

xof_boolean tekhex_mkobject(xof *abfd) {
  auto tdata = static_cast<tekhex_data_struct *>(xof_zalloc(abfd, sizeof(tekhex_data_struct)));
  if (tdata == nullptr)
    return false;
  abfd->tdata = tdata;
  return true;
}

const xof_target *tekhex_object_p(xof *abfd) {
  tekhex_init();
  if (xof_seek(abfd, 0, SEEK_SET) != 0)
    return nullptr;
  char b[4];
  if (xof_bread(b, 4, abfd) != 4) {
    if (xof_get_error() == xof_error_file_truncated)
      xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  if (b[0] != '%' || !ishex(b[1]) || !ishex(b[2]) || !ishex(b[3])) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }

  // A failed read leaves the object as it was.
  xof_preserve preserve;
  if (!xof_preserve_save(abfd, &preserve))
    return nullptr;
  unsigned int symcount = abfd->symcount;
  abfd->symcount = 0;
  if (!tekhex_mkobject(abfd) || !pass_over(abfd, first_phase)) {
    abfd->symcount = symcount;
    xof_preserve_restore(abfd, &preserve);
    return nullptr;
  }
  xof_preserve_finish(abfd, &preserve);
  return &tekhex_vec;
}

// ---------------------------------------------------------------------------
// Section contents

bool refuse_unloaded(xof *abfd, asection *section) {
  _xof_error_handler("%B: section `%s' is neither loaded nor allocated", abfd, section->name);
  xof_set_error(xof_error_invalid_operation);
  return false;
}

// Every 8 KB block of every loaded section gets its chunk, in section order.
bool make_section_chunks(xof *abfd) {
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if ((s->flags & SECT_LOADABLE) == 0 || s->size == 0)
      continue;
    xof_vma last = (s->vma + s->size - 1) & ~CHUNK_MASK;
    for (xof_vma vma = s->vma & ~CHUNK_MASK;; vma += CHUNK_SIZE) {
      if (find_chunk(abfd, vma, true) == nullptr)
        return false;
      if (vma == last)
        break;
    }
  }
  return true;
}

xof_boolean tekhex_set_section_contents(xof *abfd, asection *section, const void *location,
                                        file_ptr offset, xof_size_type count) {
  if (!abfd->output_has_begun && !make_section_chunks(abfd))
    return false;
  if ((section->flags & (SECT_LOADABLE | SECT_ALLOCATE)) == 0)
    return refuse_unloaded(abfd, section);
  return move_section_contents(abfd, section, static_cast<char *>(const_cast<void *>(location)),
                               offset, count, false);
}

xof_boolean tekhex_get_section_contents(xof *abfd, asection *section, void *location,
                                        file_ptr offset, xof_size_type count) {
  if ((section->flags & (SECT_LOADABLE | SECT_ALLOCATE)) == 0)
    return refuse_unloaded(abfd, section);
  return move_section_contents(abfd, section, static_cast<char *>(location), offset, count, true);
}

xof_boolean tekhex_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long mach) {
  return xof_default_set_arch_mach(abfd, arch, mach);
}

// ---------------------------------------------------------------------------
// Writing

// The low 32 bits of VALUE: a count digit, then the digits without leading zeros.
void writevalue(char **dst, xof_vma value) {
  value &= 0xffffffff;
  unsigned int len = 1;
  while (len < 8 && (value >> (4 * len)) != 0)
    ++len;
  char *p = *dst;
  *p++ = digs[len];
  for (unsigned int shift = 4 * len; shift > 0; shift -= 4)
    *p++ = digs[(value >> (shift - 4)) & 0xf];
  *dst = p;
}

// A name cut to 16 characters; an empty one is written as "$".
void writesym(char **dst, const char *sym) {
  size_t len = sym != nullptr ? strlen(sym) : 0;
  char *p = *dst;
  if (len == 0) {
    *p++ = '1';
    *p++ = '$';
  } else {
    if (len > 16)
      len = 16;
    *p++ = digs[len & 0xf];
    memcpy(p, sym, len);
    p += len;
  }
  *dst = p;
}

// One record: '%', length, type, checksum, the body and a newline.
bool out(xof *abfd, char type, const char *start, const char *end) {
  char buf[MAX_BODY + 7];
  size_t len = static_cast<size_t>(end - start);
  unsigned int reclen = static_cast<unsigned int>(len) + 5;
  buf[0] = '%';
  buf[1] = digs[(reclen >> 4) & 0xf];
  buf[2] = digs[reclen & 0xf];
  buf[3] = type;
  unsigned int sum = sum_block[static_cast<unsigned char>(buf[1])] +
                     sum_block[static_cast<unsigned char>(buf[2])] +
                     sum_block[static_cast<unsigned char>(type)];
  for (const char *s = start; s < end; ++s)
    sum += sum_block[static_cast<unsigned char>(*s)];
  buf[4] = digs[(sum >> 4) & 0xf];
  buf[5] = digs[sum & 0xf];
  memcpy(buf + 6, start, len);
  buf[6 + len] = '\n';
  return xof_bwrite(buf, len + 7, abfd) == len + 7;
}

bool write_data(xof *abfd) {
  for (data_struct *d = tekhex_tdata(abfd)->data; d != nullptr; d = d->next)
    for (xof_vma addr = 0; addr < CHUNK_SIZE; addr += LINE_BYTES) {
      const char *init = d->chunk_init + addr;
      if (memchr(init, 1, LINE_BYTES) == nullptr)
        continue;
      char buffer[MAX_BODY];
      char *dst = buffer;
      writevalue(&dst, d->vma + addr);
      for (unsigned int i = 0; i < LINE_BYTES; ++i) {
        unsigned int byte = init[i] ? static_cast<unsigned char>(d->chunk_data[addr + i]) : 0;
        *dst++ = digs[byte >> 4];
        *dst++ = digs[byte & 0xf];
      }
      if (!out(abfd, '6', buffer, dst))
        return false;
    }
  return true;
}

bool write_sections(xof *abfd) {
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    char buffer[MAX_BODY];
    char *dst = buffer;
    writesym(&dst, s->name);
    *dst++ = '1';
    writevalue(&dst, s->vma);
    writevalue(&dst, s->vma + s->size);
    if (!out(abfd, '3', buffer, dst))
      return false;
  }
  return true;
}

// The type digit of a symbol of class SYMCLASS: 0 leaves it out, -1 means it
// cannot be written.
int symbol_type_digit(const asymbol *sym, int symclass) {
  switch (symclass) {
  case '?':
    return 0;
  case 'U':
  case 'C':
    return -1;
  case 'A':
    return '2';
  case 'T':
    return '3';
  case 'D':
  case 'B':
  case 'O':
    return '4';
  case 'a':
    return '6';
  case 't':
    return '7';
  case 'd':
  case 'b':
  case 'o':
    return '8';
  case 'w':
  case 'v':
  case 'I':
    // A weak undefined or an indirect symbol has no address to write.
    return 0;
  default:
    break;
  }
  // Read-only data, weak definitions and the like: by section and binding.
  bool global = (sym->flags & SYM_LOCAL) == 0;
  if (xof_is_abs_section(sym->section))
    return global ? '2' : '6';
  if (sym->section->flags & SECT_HOLDS_CODE)
    return global ? '3' : '7';
  return global ? '4' : '8';
}

bool write_symbols(xof *abfd) {
  if (abfd->outsymbols == nullptr)
    return true;
  for (unsigned int i = 0; i < abfd->symcount; ++i) {
    asymbol *sym = abfd->outsymbols[i];
    int type = symbol_type_digit(sym, xof_decode_symclass(sym));
    if (type == 0)
      continue;
    if (type < 0) {
      xof_set_error(xof_error_wrong_format);
      return false;
    }
    // In a link the symbol's section is an input section: the file knows
    // only the output section and its address.
    const asection *sec = sym->section;
    const asection *os = sec->output_section != nullptr ? sec->output_section : sec;
    xof_vma offset = os != sec ? sec->output_offset : 0;

    char buffer[MAX_BODY];
    char *dst = buffer;
    writesym(&dst, os->name);
    *dst++ = static_cast<char>(type);
    writesym(&dst, sym->name);
    writevalue(&dst, sym->value + os->vma + offset);
    if (!out(abfd, '3', buffer, dst))
      return false;
  }
  return true;
}

// Addresses are written with 32 bits: a section whose bytes start or end
// beyond them cannot be written, rather than come out at addresses cut to 32
// bits; nor can an allocated one without contents, such as .bss, whose record
// and symbols would. The records of sections of size 0 keep their low 32 bits.
bool sections_fit(xof *abfd) {
  constexpr xof_vma highest = 0xffffffff;
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if ((s->flags & (SECT_LOADABLE | SECT_ALLOCATE)) == 0 || s->size == 0 ||
        (s->vma <= highest && s->size <= highest - s->vma))
      continue;
    xof_vma bad = s->vma > highest ? s->vma : highest + 1;
    char hexbuf[17];
    snprintf(hexbuf, sizeof hexbuf, "%016llx", static_cast<unsigned long long>(bad));
    _xof_error_handler("%s: address 0x%s out of range for Tektronix extended hex file",
                       abfd->filename, hexbuf);
    xof_set_error(xof_error_bad_value);
    return false;
  }
  return true;
}

xof_boolean tekhex_write_object_contents(xof *abfd) {
  tekhex_init();
  static const char end_record[] = "%0781010\n";
  return sections_fit(abfd) && write_data(abfd) && write_sections(abfd) && write_symbols(abfd) &&
         xof_bwrite(end_record, sizeof end_record - 1, abfd) == sizeof end_record - 1;
}

// ---------------------------------------------------------------------------
// Symbols

long tekhex_get_symtab_upper_bound(xof *abfd) {
  return (static_cast<long>(abfd->symcount) + 1) * sizeof(asymbol *);
}

// The list is newest first; the table is in file order.
long tekhex_canonicalize_symtab(xof *abfd, asymbol **table) {
  unsigned int c = abfd->symcount;
  table[c] = nullptr;
  for (tekhex_symbol_struct *p = tekhex_tdata(abfd)->symbols; p != nullptr && c > 0; p = p->prev)
    table[--c] = p;
  return abfd->symcount;
}

asymbol *tekhex_make_empty_symbol(xof *abfd) {
  auto sym = static_cast<tekhex_symbol_struct *>(xof_zalloc(abfd, sizeof(tekhex_symbol_struct)));
  if (sym == nullptr)
    return nullptr;
  sym->the_xof = abfd;
  return sym;
}

void tekhex_get_symbol_info(xof *, asymbol *symbol, symbol_info *ret) {
  xof_symbol_info(symbol, ret);
}

void tekhex_print_symbol(xof *abfd, void *afile, asymbol *symbol, xof_print_symbol_type how) {
  FILE *file = static_cast<FILE *>(afile);
  switch (how) {
  case xof_print_symbol_name:
    fprintf(file, "%s", symbol->name);
    break;
  case xof_print_symbol_all:
    xof_print_symbol_vandf(abfd, file, symbol);
    fprintf(file, " %-5s %s", symbol->section->name, symbol->name);
    break;
  default:
    break;
  }
}

} // namespace

constexpr xof_target tekhex_target() {
  xof_target t = image_target("tekhex", xof_target_tekhex_flavour, 0x1bf, 0x177);
  t._xof_check_format[xof_object] = tekhex_object_p;
  t._xof_set_format[xof_object] = tekhex_mkobject;
  t._xof_set_format[xof_archive] = _xof_generic_mkarchive;
  t._xof_write_contents[xof_object] = tekhex_write_object_contents;
  t._xof_write_contents[xof_archive] = _xof_write_archive_contents;
  t._xof_free_cached_info = xof_true;
  t._xof_get_section_contents = tekhex_get_section_contents;
  t._xof_get_symtab_upper_bound = tekhex_get_symtab_upper_bound;
  t._xof_canonicalize_symtab = tekhex_canonicalize_symtab;
  t._xof_make_empty_symbol = tekhex_make_empty_symbol;
  t._xof_print_symbol = tekhex_print_symbol;
  t._xof_get_symbol_info = tekhex_get_symbol_info;
  t._xof_set_arch_mach = tekhex_set_arch_mach;
  t._xof_set_section_contents = tekhex_set_section_contents;
  return t;
}

constinit const xof_target tekhex_vec = tekhex_target();
