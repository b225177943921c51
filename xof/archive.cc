// Reading ar archives: recognition, the BSD and SysV symbol indexes, the
// long-name table, member headers, thin and nested archives and the element cache.
#include "xof/archive.h"

#include <cstdlib>
#include <cstring>

#include "hashtab.h"
#include "objalloc.h"
#include "xof/format.h"

namespace {

// Recognises ar archives and hands out their members as xof objects. xof_generic_archive_p checks
// the magic string, attaches a fresh artdata, and has the vector read the symbol index and then
// the long-name table; both move first_file_filepos past what they consumed. Walking, index lookup
// and direct positions meet in _xof_get_elt_at_filepos, which reads a header, opens the member and
// caches it by header position. Index names and long member names are pointed at inside pool
// blocks, so those blocks must outlast their users. Closing an archive closes the members in its
// cache.
constexpr size_t AR_HDR_SIZE = sizeof(ar_hdr);
static_assert(AR_HDR_SIZE == 60);

// Nesting of thin archives currently being followed.
int nesting_depth = 0;

// A failed system call keeps its own error; a format error would hide the real cause.
void set_error_unless_system_call(xof_error_type error) {
  if (xof_get_error() != xof_error_system_call)
    xof_set_error(error);
}

// A space-padded ASCII number of a header field; false when it holds no digits
// or anything but trailing blanks after them.
bool parse_field(const char *field, size_t len, unsigned base, uint64_t *result) {
  // Digits stop at the first other character, and from there blanks or NULs may follow. In base 8
  // the text 644 gives 6*64 + 4*8 + 4 = 420, while 689 is refused at the 8.
  size_t i = 0;
  while (i < len && field[i] == ' ')
    i++;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < len; i++) {
    unsigned d;
    if (field[i] >= '0' && field[i] <= '9')
      d = field[i] - '0';
    else
      break;
    if (d >= base)
      return false;
    value = value * base + d;
    digits++;
  }
  if (digits == 0)
    return false;
  for (; i < len; i++)
    if (field[i] != ' ' && field[i] != '\0')
      return false;
  *result = value;
  return true;
}

// A decimal number at *P inside the name field, moving P past it.
bool parse_name_number(const char **p, const char *end, uint64_t *result) {
  uint64_t value = 0;
  const char *s = *p;
  while (s < end && *s >= '0' && *s <= '9') {
    // The bound leaves room for ten times the value plus a digit up to 9, so the next step cannot
    // wrap.
    if (value > (UINT64_MAX - 9) / 10)
      return false;
    value = value * 10 + (*s - '0');
    s++;
  }
  if (s == *p)
    return false;
  *p = s;
  *result = value;
  return true;
}

// Whether SIZE bytes cannot lie in the file behind AXOF.
bool exceeds_file(xof *axof, xof_size_type size) {
  file_ptr file_size = xof_get_size(axof);
  // With a file size of zero or less there is nothing to compare with, so no claim is refused.
  return file_size > 0 && size > static_cast<xof_size_type>(file_size);
}

bool is_bsd_armap_name(const char *name) {
  return memcmp(name, ARMAP_BSD_NAME, 16) == 0 || memcmp(name, ARMAP_BSD_SLASH_NAME, 16) == 0;
}

// ---------------------------------------------------------------------------
// The element cache

hashval_t hash_file_ptr(const void *p) {
  return static_cast<hashval_t>(static_cast<const ar_cache *>(p)->ptr);
}

int eq_file_ptr(const void *p1, const void *p2) {
  return static_cast<const ar_cache *>(p1)->ptr == static_cast<const ar_cache *>(p2)->ptr;
}

int close_cached_member(void **slot, void *) {
  xof *member = static_cast<ar_cache *>(*slot)->arxof;
  // The member must not try to leave the cache being walked.
  member->my_archive = nullptr;
  member->arelt_data = nullptr;
  xof_close(member);
  return 1;
}

// ---------------------------------------------------------------------------
// Symbol indexes

bool slurp_bsd_armap(xof *axof) {
  artdata *ardata = xof_ardata(axof);
  auto *mapdata = static_cast<areltdata *>(_xof_generic_read_ar_hdr(axof));
  if (mapdata == nullptr)
    return false;
  xof_size_type parsed_size = mapdata->parsed_size;
  xof_release(axof, mapdata);

  if (parsed_size < 8 || exceeds_file(axof, parsed_size)) {
    xof_set_error(xof_error_malformed_archive);
    return false;
  }
  auto *raw_armap = static_cast<xof_byte *>(xof_alloc(axof, parsed_size));
  if (raw_armap == nullptr)
    return false;
  if (xof_bread(raw_armap, parsed_size, axof) != parsed_size) {
    set_error_unless_system_call(xof_error_malformed_archive);
    xof_release(axof, raw_armap);
    return false;
  }

  // The data is a length word, the 8-byte entries, a second length word and the names. A member of
  // 36 bytes with 16 bytes of entries leaves 36 - 8 - 16 = 12 for the names.
  xof_size_type ranlib_bytes = axof->xvec->xof_h_getx32(raw_armap);
  if (ranlib_bytes > parsed_size - 8 || ranlib_bytes % 8 != 0) {
    // The words do not fit: a different byte order.
    xof_set_error(xof_error_wrong_format);
    xof_release(axof, raw_armap);
    return false;
  }
  ardata->symdef_count = ranlib_bytes / 8;
  const xof_byte *rbase = raw_armap + 4;
  const xof_byte *stringbase = rbase + ranlib_bytes + 4;
  xof_size_type stringsize = axof->xvec->xof_h_getx32(rbase + ranlib_bytes);
  // The area cannot reach past the member; names must end inside it.
  xof_size_type avail = parsed_size - 8 - ranlib_bytes;
  if (stringsize > avail)
    stringsize = avail;

  // At least one element is requested, so that null can be read as failure for an empty index too.
  ardata->symdefs = static_cast<carsym *>(
      xof_alloc2(axof, ardata->symdef_count ? ardata->symdef_count : 1, sizeof(carsym)));
  if (ardata->symdefs == nullptr)
    return false;
  for (symindex i = 0; i < ardata->symdef_count; i++, rbase += 8) {
    xof_size_type off = axof->xvec->xof_h_getx32(rbase);
    // The name has to start inside the string area and end with a NUL before its limit, as callers
    // will read it as a C string.
    if (off >= stringsize || memchr(stringbase + off, '\0', stringsize - off) == nullptr) {
      xof_set_error(xof_error_malformed_archive);
      return false;
    }
    // The entries point into raw_armap, so that block stays allocated as long as the index.
    ardata->symdefs[i].name = reinterpret_cast<const char *>(stringbase + off);
    ardata->symdefs[i].file_offset = axof->xvec->xof_h_getx32(rbase + 4);
  }

  ardata->first_file_filepos = xof_tell(axof);
  ardata->first_file_filepos += ardata->first_file_filepos % 2;
  axof->has_armap = true;
  return true;
}

} // namespace

// The SysV reader and the 64-bit reader share this: WIDTH-byte big-endian
// count and positions, then the names one after another.
xof_boolean _xof_slurp_sysv_armap(xof *axof, unsigned width) {
  artdata *ardata = xof_ardata(axof);
  auto *mapdata = static_cast<areltdata *>(_xof_generic_read_ar_hdr(axof));
  if (mapdata == nullptr)
    return false;
  xof_size_type parsed_size = mapdata->parsed_size;
  xof_release(axof, mapdata);

  xof_byte int_buf[8];
  if (parsed_size < width || exceeds_file(axof, parsed_size) ||
      xof_bread(int_buf, width, axof) != width) {
    set_error_unless_system_call(xof_error_malformed_archive);
    return false;
  }
  uint64_t nsymz = width == 8 ? xof_getb64(int_buf) : xof_getb32(int_buf);
  // Dividing instead of multiplying avoids overflow with a huge count. For 24 bytes of width 4 at
  // most (24 - 4) / 4 = 5 entries fit; a count of 2 leaves 24 - 8 - 4 = 12 bytes of names.
  if (nsymz > (parsed_size - width) / width) {
    xof_set_error(xof_error_malformed_archive);
    return false;
  }
  xof_size_type stringsize = parsed_size - width * nsymz - width;

  // i960 COFF archives wrote the count and positions little-endian.
  bool swap = false;
  // The count passed the bound as big-endian, so an implausibly large string area is the hint for
  // the swapped order. What was derived from the count is then worked out again.
  if (width == 4 && stringsize > 0xfffff && axof->arch_info->arch == xof_arch_i960 &&
      axof->xvec->flavour == xof_target_coff_flavour) {
    swap = true;
    nsymz = xof_getl32(int_buf);
    if (nsymz > (parsed_size - width) / width) {
      xof_set_error(xof_error_malformed_archive);
      return false;
    }
    stringsize = parsed_size - width * nsymz - width;
  }

  // Entries, names and a final NUL share one block, so a single release drops the lot on failure.
  xof_size_type carsym_size = nsymz * sizeof(carsym);
  xof_size_type total = carsym_size + stringsize + 1;
  if (total < carsym_size || total > 0xffffffffu) {
    xof_set_error(xof_error_no_memory);
    return false;
  }
  auto *symdefs = static_cast<carsym *>(xof_zalloc(axof, total));
  if (symdefs == nullptr)
    return false;
  char *stringbase = reinterpret_cast<char *>(symdefs) + carsym_size;

  auto *raw = static_cast<xof_byte *>(xof_malloc(nsymz * width + 1));
  if (raw == nullptr) {
    xof_release(axof, symdefs);
    return false;
  }
  if (xof_bread(raw, nsymz * width, axof) != nsymz * width ||
      xof_bread(stringbase, stringsize, axof) != stringsize) {
    set_error_unless_system_call(xof_error_malformed_archive);
    free(raw);
    xof_release(axof, symdefs);
    return false;
  }
  // Ends the last name even if the file left its NUL out, so strlen below stays inside the block.
  stringbase[stringsize] = '\0';

  const char *p = stringbase;
  const char *end = stringbase + stringsize;
  for (uint64_t i = 0; i < nsymz; i++) {
    const xof_byte *q = raw + i * width;
    symdefs[i].file_offset = width == 8 ? xof_getb64(q) : swap ? xof_getl32(q) : xof_getb32(q);
    // An index with fewer names than entries is not one we can trust.
    if (p >= end) {
      xof_set_error(xof_error_malformed_archive);
      free(raw);
      xof_release(axof, symdefs);
      return false;
    }
    symdefs[i].name = p;
    p += strlen(p) + 1;
  }
  free(raw);
  ardata->symdefs = symdefs;
  ardata->symdef_count = nsymz;
  ardata->first_file_filepos = xof_tell(axof);
  ardata->first_file_filepos += ardata->first_file_filepos % 2;
  axof->has_armap = true;
  if (width == 8)
    return true;

  // PE import libraries carry a second index right after the first.
  if (xof_seek(axof, ardata->first_file_filepos, SEEK_SET) != 0)
    return true;
  // This is a mere look ahead: the long-name reader seeks to first_file_filepos itself, so the
  // position left here does not matter.
  ar_hdr hdr;
  if (xof_bread(&hdr, AR_HDR_SIZE, axof) == AR_HDR_SIZE && hdr.ar_name[0] == '/' &&
      hdr.ar_name[1] == ' ') {
    uint64_t size;
    // Steps over the second index, header included and rounded up to even: a size of 101 adds (101
    // + 61) & ~1 = 162. A size that does not parse leaves the position as it was.
    if (parse_field(hdr.ar_size, sizeof hdr.ar_size, 10, &size))
      ardata->first_file_filepos += (size + AR_HDR_SIZE + 1) & ~uint64_t(1);
  }
  return true;
}

xof_boolean xof_slurp_armap(xof *axof) {
  char nextname[17];
  xof_size_type got = xof_bread(nextname, 16, axof);
  // Nothing behind the magic string is an empty archive, which is valid; a partial name is not.
  if (got == 0)
    return true;
  if (got != 16)
    return false;
  if (xof_seek(axof, -16, SEEK_CUR) != 0)
    return false;

  if (is_bsd_armap_name(nextname))
    return slurp_bsd_armap(axof);
  if (memcmp(nextname, ARMAP_SYSV_NAME, 16) == 0)
    return _xof_slurp_sysv_armap(axof, 4);
  if (memcmp(nextname, ARMAP_SYM64_NAME, 16) == 0)
    return _xof_slurp_sysv_armap(axof, 8);
  // 4.4BSD keeps the index's name after the header: 20 bytes from most
  // writers, 12 ("__.SYMDEF" and padding) from llvm-ar.
  if (memcmp(nextname, ARMAP_BSD44_NAME, 16) == 0 ||
      memcmp(nextname, "#1/12           ", 16) == 0) {
    // The name field gives just a length here, so 60 header bytes and 9 of the name are read to
    // tell an index from an ordinary member with a long name, and then given back.
    char hdr_and_name[AR_HDR_SIZE + 9];
    if (xof_bread(hdr_and_name, sizeof hdr_and_name, axof) != sizeof hdr_and_name)
      return false;
    if (xof_seek(axof, -static_cast<file_ptr>(sizeof hdr_and_name), SEEK_CUR) != 0)
      return false;
    // "__.SYMDEF SORTED" begins with "__.SYMDEF" too.
    if (memcmp(hdr_and_name + AR_HDR_SIZE, "__.SYMDEF", 9) == 0)
      return slurp_bsd_armap(axof);
  }
  axof->has_armap = false;
  return true;
}

xof_boolean xof_slurp_bsd_armap_f2(xof *axof) {
  char nextname[17];
  xof_size_type got = xof_bread(nextname, 16, axof);
  if (got == 0)
    return true;
  if (got != 16)
    return false;
  if (xof_seek(axof, -16, SEEK_CUR) != 0)
    return false;
  if (is_bsd_armap_name(nextname))
    return slurp_bsd_armap(axof);
  if (memcmp(nextname, ARMAP_SYSV_NAME, 16) != 0) {
    axof->has_armap = false;
    return true;
  }

  artdata *ardata = xof_ardata(axof);
  auto *mapdata = static_cast<areltdata *>(_xof_generic_read_ar_hdr(axof));
  if (mapdata == nullptr)
    return false;
  xof_size_type parsed_size = mapdata->parsed_size;
  xof_release(axof, mapdata);
  if (parsed_size < 6 || exceeds_file(axof, parsed_size)) {
    xof_set_error(xof_error_malformed_archive);
    return false;
  }
  // The raw data stays: the names point into it.
  auto *raw = static_cast<xof_byte *>(xof_zalloc(axof, parsed_size + 1));
  if (raw == nullptr)
    return false;
  if (xof_bread(raw, parsed_size, axof) != parsed_size) {
    set_error_unless_system_call(xof_error_malformed_archive);
    xof_release(axof, raw);
    return false;
  }
  // Here the names come before the entries: a 2-byte count, a 4-byte string length, the names,
  // then 8 bytes per entry. Two entries and 12 bytes of names need 6 + 12 + 16 = 34.
  symindex count = axof->xvec->xof_h_getx16(raw);
  xof_size_type stringsize = axof->xvec->xof_h_getx32(raw + 2);
  // The subtractions are guarded by earlier tests, parsed_size against 6 above and stringsize in
  // the middle here, so none can wrap. The last test makes sure that the entries behind the names
  // fit.
  if (parsed_size - 2 < count * 8 || stringsize > parsed_size - 6 ||
      parsed_size - 6 - stringsize < count * 8) {
    xof_set_error(xof_error_wrong_format);
    xof_release(axof, raw);
    return false;
  }
  const char *stringbase = reinterpret_cast<const char *>(raw + 6);
  const xof_byte *entries = raw + 6 + stringsize;
  ardata->symdefs = static_cast<carsym *>(xof_alloc2(axof, count ? count : 1, sizeof(carsym)));
  if (ardata->symdefs == nullptr)
    return false;
  for (symindex i = 0; i < count; i++, entries += 8) {
    xof_size_type off = axof->xvec->xof_h_getx32(entries);
    if (off >= stringsize || memchr(stringbase + off, '\0', stringsize - off) == nullptr) {
      xof_set_error(xof_error_malformed_archive);
      return false;
    }
    ardata->symdefs[i].name = stringbase + off;
    ardata->symdefs[i].file_offset = axof->xvec->xof_h_getx32(entries + 4);
  }
  ardata->symdef_count = count;
  ardata->first_file_filepos = xof_tell(axof);
  ardata->first_file_filepos += ardata->first_file_filepos % 2;
  axof->has_armap = true;
  return true;
}

// ---------------------------------------------------------------------------
// The long-name table

xof_boolean _xof_slurp_extended_name_table(xof *axof) {
  artdata *ardata = xof_ardata(axof);
  // The index reader has set this position behind the index, or it is still SARMAG if there was
  // none.
  if (xof_seek(axof, ardata->first_file_filepos, SEEK_SET) != 0)
    return false;
  char nextname[17];
  if (xof_bread(nextname, 16, axof) != 16)
    return true;
  if (xof_seek(axof, -16, SEEK_CUR) != 0)
    return false;
  if (memcmp(nextname, AR_BSD_EXTENDED_NAMES, 16) != 0 &&
      memcmp(nextname, AR_SYSV_EXTENDED_NAMES, 16) != 0) {
    ardata->extended_names = nullptr;
    ardata->extended_names_size = 0;
    return true;
  }

  auto *namedata = static_cast<areltdata *>(_xof_generic_read_ar_hdr(axof));
  if (namedata == nullptr)
    return false;
  xof_size_type amt = namedata->parsed_size;
  xof_release(axof, namedata);
  // Checked here as well because the header reader skips the size check in a thin archive, whose
  // table does lie in this file.
  if (exceeds_file(axof, amt)) {
    xof_set_error(xof_error_malformed_archive);
    return false;
  }
  if (amt + 1 < amt) {
    xof_set_error(xof_error_no_memory);
    return false;
  }
  auto *names = static_cast<char *>(xof_zalloc(axof, amt + 1));
  if (names == nullptr)
    return false;
  if (xof_bread(names, amt, axof) != amt) {
    set_error_unless_system_call(xof_error_malformed_archive);
    xof_release(axof, names);
    return false;
  }

  // SysV names end in "/\n", BSD names in "\n"; either way they become NUL-ended.
  for (char *p = names; p < names + amt; p++) {
    // Ends are marked in place, so the offsets in member headers stay valid: foo.o, slash, newline
    // keeps its seven bytes and just the slash turns into NUL.
    if (*p == '\n') {
      if (p > names && p[-1] == '/')
        p[-1] = '\0';
      else
        *p = '\0';
    }
    if (*p == '\\')
      *p = '/';
  }
  names[amt] = '\0';
  ardata->extended_names = names;
  ardata->extended_names_size = amt;

  ardata->first_file_filepos = xof_tell(axof);
  ardata->first_file_filepos += ardata->first_file_filepos % 2;
  return true;
}

// ---------------------------------------------------------------------------
// Member headers

void *_xof_generic_read_ar_hdr(xof *axof) { return _xof_generic_read_ar_hdr_mag(axof, nullptr); }

void *_xof_generic_read_ar_hdr_mag(xof *axof, const char *mag) {
  ar_hdr hdr;
  if (xof_bread(&hdr, AR_HDR_SIZE, axof) != AR_HDR_SIZE) {
    set_error_unless_system_call(xof_error_no_more_archived_files);
    return nullptr;
  }
  if (memcmp(hdr.ar_fmag, ARFMAG, 2) != 0 && (mag == nullptr || memcmp(hdr.ar_fmag, mag, 2) != 0)) {
    xof_set_error(xof_error_malformed_archive);
    return nullptr;
  }
  uint64_t parsed_size;
  if (!parse_field(hdr.ar_size, sizeof hdr.ar_size, 10, &parsed_size)) {
    xof_set_error(xof_error_malformed_archive);
    return nullptr;
  }

  // No member is larger than its file; a bigger claim would drive allocations.
  // A thin archive's members are files of their own.
  if (!axof->is_thin_archive && exceeds_file(axof, parsed_size)) {
    xof_set_error(xof_error_malformed_archive);
    return nullptr;
  }

  artdata *ardata = xof_ardata(axof);
  size_t max_namelen = axof->xvec->ar_max_namelen;
  // A vector maximum above 16 must not let the searches below run past the name field.
  if (max_namelen > sizeof hdr.ar_name)
    max_namelen = sizeof hdr.ar_name;
  const char *name_end = hdr.ar_name + sizeof hdr.ar_name;

  const char *filename = nullptr;
  uint64_t origin = 0;
  xof_size_type namelen = 0;
  xof_size_type extra_size = 0;
  // References need the table, so until it is loaded the headers of the index and of the table
  // itself fall through to the plain case. Afterwards a slash in front must be followed by an
  // offset into the table. A leading blank is taken the same way if the field has no slash.
  bool long_name = (hdr.ar_name[0] == '/' ||
                    (hdr.ar_name[0] == ' ' && memchr(hdr.ar_name, '/', max_namelen) == nullptr)) &&
                   ardata != nullptr && ardata->extended_names != nullptr;

  if (long_name) {
    const char *p = hdr.ar_name + 1;
    uint64_t offset;
    if (!parse_name_number(&p, name_end, &offset) || offset >= ardata->extended_names_size) {
      xof_set_error(xof_error_malformed_archive);
      return nullptr;
    }
    // In a thin archive /19:8 means the path at offset 19 and, in that archive, the member whose
    // header is at 8.
    if (axof->is_thin_archive && p < name_end && *p == ':') {
      p++;
      if (!parse_name_number(&p, name_end, &origin)) {
        xof_set_error(xof_error_malformed_archive);
        return nullptr;
      }
    }
    filename = ardata->extended_names + offset;
  } else if (memcmp(hdr.ar_name, "#1/", 3) == 0 && hdr.ar_name[3] >= '0' && hdr.ar_name[3] <= '9') {
    const char *p = hdr.ar_name + 3;
    if (!parse_name_number(&p, name_end, &namelen)) {
      xof_set_error(xof_error_malformed_archive);
      return nullptr;
    }
    // The name is part of the member's data; it cannot be longer than that.
    if (namelen > parsed_size) {
      xof_set_error(xof_error_malformed_archive);
      return nullptr;
    }
    // The length is part of the size: #1/20 with a size of 120 means 20 bytes of name followed by
    // 100 of contents. The name is read further down, once there is a block for it.
    extra_size = namelen;
  } else {
    // The end marks are tried in this order so that a blank inside a name ended by a slash is
    // kept: my file/ gives 7 characters. Without a mark the name takes the full length.
    const char *e = static_cast<const char *>(memchr(hdr.ar_name, '\0', max_namelen));
    if (e == nullptr)
      e = static_cast<const char *>(memchr(hdr.ar_name, '/', max_namelen));
    if (e == nullptr)
      e = static_cast<const char *>(memchr(hdr.ar_name, ' ', max_namelen));
    if (e == nullptr)
      e = hdr.ar_name + max_namelen;
    namelen = e - hdr.ar_name;
  }

  // One block takes the areltdata, the header copy and the name. A name from the table is not
  // copied, just pointed at, so it needs no room.
  xof_size_type allocsize = sizeof(areltdata) + AR_HDR_SIZE;
  if (filename == nullptr)
    allocsize += namelen + 1;
  auto *ared = static_cast<areltdata *>(xof_zalloc(axof, allocsize));
  if (ared == nullptr)
    return nullptr;
  ared->arch_header = reinterpret_cast<char *>(ared) + sizeof(areltdata);
  memcpy(ared->arch_header, &hdr, AR_HDR_SIZE);
  ared->parsed_size = parsed_size;
  ared->origin = static_cast<file_ptr>(origin);

  if (filename != nullptr) {
    ared->filename = const_cast<char *>(filename);
  } else {
    ared->filename = ared->arch_header + AR_HDR_SIZE;
    if (extra_size != 0) {
      if (xof_bread(ared->filename, namelen, axof) != namelen) {
        set_error_unless_system_call(xof_error_no_more_archived_files);
        xof_release(axof, ared);
        return nullptr;
      }
      // With the name taken off, parsed_size counts contents alone, and the read position is at
      // their first byte.
      ared->parsed_size -= namelen;
      ared->extra_size = namelen;
    } else {
      memcpy(ared->filename, hdr.ar_name, namelen);
    }
    ared->filename[namelen] = '\0';
  }
  return ared;
}

// ---------------------------------------------------------------------------
// Members

xof *_xof_create_empty_archive_element_shell(xof *archive) {
  return _xof_new_xof_contained_in(archive);
}

char *_xof_append_relative_path(xof *archive, const char *elt_name) {
  const char *arch_name = archive->filename;
  const char *base = arch_name;
  for (const char *p = arch_name; *p != '\0'; p++)
    if (*p == '/' || *p == '\\')
      base = p + 1;
  size_t prefix_len = base - arch_name;
  // An archive without a directory part needs no joining, and the caller gets back the very string
  // it passed. Otherwise lib/t.a and x/a.o give lib/x/a.o in the archive's pool.
  if (prefix_len == 0)
    return const_cast<char *>(elt_name);
  size_t len = prefix_len + strlen(elt_name) + 1;
  auto *filename = static_cast<char *>(xof_alloc(archive, len));
  if (filename == nullptr)
    return nullptr;
  memcpy(filename, arch_name, prefix_len);
  strcpy(filename + prefix_len, elt_name);
  return filename;
}

xof *_xof_look_for_xof_in_cache(xof *archive, file_ptr filepos) {
  htab *hash_table = xof_ardata(archive)->cache;
  if (hash_table == nullptr)
    return nullptr;
  ar_cache m = {filepos, nullptr};
  auto *entry = static_cast<ar_cache *>(htab_find(hash_table, &m));
  return entry != nullptr ? entry->arxof : nullptr;
}

xof_boolean _xof_add_xof_to_archive_cache(xof *archive, file_ptr filepos, xof *member) {
  artdata *ardata = xof_ardata(archive);
  if (ardata->cache == nullptr) {
    // No delete function is set because the entries come from the archive's pool; the table itself
    // is on the heap and goes away with htab_delete.
    ardata->cache = htab_create_alloc(16, hash_file_ptr, eq_file_ptr, nullptr, calloc, free);
    if (ardata->cache == nullptr) {
      xof_set_error(xof_error_no_memory);
      return false;
    }
  }
  auto *cache = static_cast<ar_cache *>(xof_zalloc(archive, sizeof(ar_cache)));
  if (cache == nullptr)
    return false;
  cache->ptr = filepos;
  cache->arxof = member;
  void **slot = htab_find_slot(ardata->cache, cache, INSERT);
  if (slot == nullptr) {
    xof_set_error(xof_error_no_memory);
    return false;
  }
  *slot = cache;
  return true;
}

namespace {

bool is_absolute_path(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// The member FILEPOS of the nested archive named FILENAME inside thin ARCHIVE.
xof *get_nested_member(xof *archive, const char *filename, file_ptr origin) {
  // Nested archives stay open in this list and are found again by name, so several members of one
  // share a single open archive.
  xof *ext_arch = archive->nested_archives;
  for (; ext_arch != nullptr; ext_arch = ext_arch->archive_next)
    if (strcmp(filename, ext_arch->filename) == 0)
      break;
  if (ext_arch == nullptr) {
    ext_arch = xof_openr(filename, nullptr);
    if (ext_arch == nullptr)
      return nullptr;
    // Linked in before the format check, so a file that fails it stays on the list and the next
    // lookup ends in the branch for a wrong format instead of opening it again.
    ext_arch->archive_next = archive->nested_archives;
    archive->nested_archives = ext_arch;
    if (!xof_check_format(ext_arch, xof_archive)) {
      xof_set_error(xof_error_malformed_archive);
      return nullptr;
    }
  } else if (ext_arch->format != xof_archive) {
    xof_set_error(xof_error_malformed_archive);
    return nullptr;
  }
  return _xof_get_elt_at_filepos(ext_arch, origin);
}

} // namespace

xof *_xof_get_elt_at_filepos(xof *archive, file_ptr filepos) {
  // Positions in an archive that is itself a member count from its own start: 8 in one whose
  // contents begin at 1000 becomes 1008 in the outer archive, which also does the reading and
  // caching.
  if (archive->my_archive != nullptr) {
    filepos += archive->origin;
    archive = archive->my_archive;
  }
  if (xof_ardata(archive) == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  xof *n_xof = _xof_look_for_xof_in_cache(archive, filepos);
  if (n_xof != nullptr)
    return n_xof;

  if (xof_seek(archive, filepos, SEEK_SET) != 0)
    return nullptr;
  auto *read_hdr = archive->xvec->_xof_read_ar_hdr_fn != nullptr
                       ? archive->xvec->_xof_read_ar_hdr_fn
                       : _xof_generic_read_ar_hdr;
  auto *new_areldata = static_cast<areltdata *>(read_hdr(archive));
  if (new_areldata == nullptr)
    return nullptr;

  if (archive->is_thin_archive) {
    const char *filename = new_areldata->filename;
    if (!is_absolute_path(filename)) {
      filename = _xof_append_relative_path(archive, filename);
      if (filename == nullptr) {
        xof_release(archive, new_areldata);
        return nullptr;
      }
    }
    if (new_areldata->origin > 0) {
      // Thin archives naming thin archives could lead back to themselves.
      if (nesting_depth >= XOF_MAX_NESTED_ARCHIVES) {
        xof_set_error(xof_error_malformed_archive);
        return nullptr;
      }
      // Counts just the time spent inside the nested lookup, which may come back here for the
      // inner archive; the decrement comes before the null test so that a failure is counted down
      // too.
      nesting_depth++;
      n_xof = get_nested_member(archive, filename, new_areldata->origin);
      nesting_depth--;
      if (n_xof == nullptr)
        return nullptr;
      // The walk goes on from proxy_origin, so it must hold the position behind this header in the
      // thin archive, not the one in the nested archive.
      n_xof->proxy_origin = xof_tell(archive);
      return n_xof;
    }
    n_xof = xof_openr(filename, nullptr);
    if (n_xof == nullptr)
      return nullptr;
    n_xof->xvec = archive->xvec;
    n_xof->target_defaulted = archive->target_defaulted;
    n_xof->proxy_origin = xof_tell(archive);
    n_xof->origin = 0;
    // The joined path is the one the open-file cache can reopen.
    n_xof->filename = filename;
  } else {
    n_xof = _xof_create_empty_archive_element_shell(archive);
    if (n_xof == nullptr) {
      xof_release(archive, new_areldata);
      return nullptr;
    }
    n_xof->proxy_origin = xof_tell(archive);
    n_xof->origin = n_xof->proxy_origin;
    n_xof->filename = new_areldata->filename;
  }
  n_xof->arelt_data = new_areldata;

  if (_xof_add_xof_to_archive_cache(archive, filepos, n_xof))
    return n_xof;
  // The member is not in the cache, so its links are cut before closing, as close_cached_member
  // does.
  n_xof->arelt_data = nullptr;
  n_xof->my_archive = nullptr;
  xof_close(n_xof);
  return nullptr;
}

xof *xof_openr_next_archived_file(xof *archive, xof *previous) {
  if (archive->format != xof_archive || archive->direction == write_direction) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  return archive->xvec->openr_next_archived_file(archive, previous);
}

xof *xof_generic_openr_next_archived_file(xof *archive, xof *last_file) {
  file_ptr filestart;
  if (last_file == nullptr) {
    filestart = xof_ardata(archive)->first_file_filepos;
  } else {
    filestart = last_file->proxy_origin;
    if (!archive->is_thin_archive) {
      xof_size_type size = arch_eltdata(last_file)->parsed_size;
      // The cast and comparison catch a size so large that the sum wraps, which could send the
      // walk back to earlier members.
      if (static_cast<ufile_ptr>(filestart) + size < size) {
        xof_set_error(xof_error_malformed_archive);
        return nullptr;
      }
      // Contents at 68 with 101 bytes end at 169, and the next header is at 170. In a thin archive
      // nothing is added, because the headers follow one another.
      filestart += size;
    }
    // Undoes the shift that _xof_get_elt_at_filepos adds again for an archive inside an archive.
    if (archive->my_archive != nullptr)
      filestart -= archive->origin;
    filestart += filestart % 2;
  }
  return _xof_get_elt_at_filepos(archive, filestart);
}

xof *_xof_generic_get_elt_at_index(xof *axof, symindex index) {
  artdata *ardata = xof_ardata(axof);
  if (index >= ardata->symdef_count) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  return _xof_get_elt_at_filepos(axof, ardata->symdefs[index].file_offset);
}

symindex xof_get_next_mapent(xof *axof, symindex prev, carsym **entry) {
  if (!axof->has_armap) {
    xof_set_error(xof_error_invalid_operation);
    return XOF_NO_MORE_SYMBOLS;
  }
  // The sentinel also starts the walk: passing XOF_NO_MORE_SYMBOLS yields entry 0, and it comes
  // back after the last one.
  if (prev == XOF_NO_MORE_SYMBOLS)
    prev = 0;
  else
    ++prev;
  if (prev >= xof_ardata(axof)->symdef_count)
    return XOF_NO_MORE_SYMBOLS;
  *entry = xof_ardata(axof)->symdefs + prev;
  return prev;
}

int xof_generic_stat_arch_elt(xof *axof, struct stat *buf) {
  areltdata *eltdata = arch_eltdata(axof);
  if (eltdata == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  const auto *hdr = reinterpret_cast<const ar_hdr *>(eltdata->arch_header);
  uint64_t value;
  if (!parse_field(hdr->ar_date, sizeof hdr->ar_date, 10, &value))
    return -1;
  buf->st_mtime = static_cast<time_t>(value);
  if (!parse_field(hdr->ar_uid, sizeof hdr->ar_uid, 10, &value))
    return -1;
  buf->st_uid = static_cast<uid_t>(value);
  if (!parse_field(hdr->ar_gid, sizeof hdr->ar_gid, 10, &value))
    return -1;
  buf->st_gid = static_cast<gid_t>(value);
  if (!parse_field(hdr->ar_mode, sizeof hdr->ar_mode, 8, &value))
    return -1;
  buf->st_mode = static_cast<mode_t>(value);
  // Taken from parsed_size and not the header text, since that can include an embedded name.
  buf->st_size = static_cast<off_t>(eltdata->parsed_size);
  return 0;
}

// ---------------------------------------------------------------------------
// Recognition and closing

namespace {

void release_archive_data(xof *axof) {
  artdata *ardata = xof_ardata(axof);
  if (ardata != nullptr && ardata->cache != nullptr) {
    // Members are closed while the table still exists, the noresize walk leaving slots where they
    // are. Clearing the pointer makes a second call do nothing.
    htab_traverse_noresize(ardata->cache, close_cached_member, nullptr);
    htab_delete(ardata->cache);
    ardata->cache = nullptr;
  }
}

} // namespace

const xof_target *xof_generic_archive_p(xof *axof) {
  char armag[SARMAG + 1];
  if (xof_bread(armag, SARMAG, axof) != SARMAG) {
    set_error_unless_system_call(xof_error_wrong_format);
    return nullptr;
  }
  // Set before the readers run, as _xof_generic_read_ar_hdr_mag skips its size check for thin
  // archives.
  axof->is_thin_archive = memcmp(armag, ARMAGT, SARMAG) == 0;
  if (memcmp(armag, ARMAG, SARMAG) != 0 && memcmp(armag, ARMAGB, SARMAG) != 0 &&
      !axof->is_thin_archive)
    return nullptr;

  // A refusal leaves the archive as an earlier vector's match made it.
  void *tdata_hold = axof->tdata;
  const bool had_armap = axof->has_armap;
  auto *ardata = static_cast<artdata *>(xof_zalloc(axof, sizeof(artdata)));
  if (ardata == nullptr) {
    axof->tdata = tdata_hold;
    return nullptr;
  }
  axof->tdata = ardata;
  // Start value for the readers below, which push it past the index and the table. The index has
  // to be read first, because it comes first in the file.
  ardata->first_file_filepos = SARMAG;

  if (!axof->xvec->_xof_slurp_armap(axof) || !axof->xvec->_xof_slurp_extended_name_table(axof)) {
    set_error_unless_system_call(xof_error_wrong_format);
    xof_release(axof, ardata);
    axof->tdata = tdata_hold;
    axof->has_armap = had_armap;
    return nullptr;
  }

  if (axof->has_armap) {
    xof *first = xof_openr_next_archived_file(axof, nullptr);
    if (first != nullptr) {
      first->target_defaulted = false;
      // The index was read in this vector's terms, so a first member that is an object of another
      // vector makes the match void. No first member, or one that is no object, does not count
      // against it.
      if (xof_check_format(first, xof_object) && first->xvec != axof->xvec) {
        xof_set_error(xof_error_wrong_object_format);
        // The first member sits in the cache by now, so it is closed before the data that holds
        // the cache goes.
        release_archive_data(axof);
        xof_release(axof, ardata);
        axof->tdata = tdata_hold;
        axof->has_armap = had_armap;
        return nullptr;
      }
    }
  }
  // Recognition tries every vector in turn, and several may take the archive: the members
  // an earlier match opened are closed with its data, which this match replaces.
  if (tdata_hold != nullptr) {
    // release_archive_data works on the current tdata, so the older data is put back for that one
    // call.
    axof->tdata = tdata_hold;
    release_archive_data(axof);
    axof->tdata = ardata;
  }
  return axof->xvec;
}

xof_boolean _xof_archive_close_and_cleanup(xof *axof) {
  // An archive closes the members in its cache. What follows is for a member that has to leave its
  // parent's cache, or a later lookup would return a closed object.
  if (axof->format == xof_archive) {
    release_archive_data(axof);
    return true;
  }
  xof *parent = axof->my_archive;
  if (parent == nullptr || parent->format != xof_archive || xof_ardata(parent) == nullptr ||
      xof_ardata(parent)->cache == nullptr)
    return true;
  htab *cache = xof_ardata(parent)->cache;
  // Find the slot by member, since a member does not know its header position.
  struct finder {
    xof *member;
    void **slot;
  } f = {axof, nullptr};
  htab_traverse_noresize(
      cache,
      [](void **slot, void *data) {
        auto *fp = static_cast<finder *>(data);
        if (static_cast<ar_cache *>(*slot)->arxof == fp->member) {
          fp->slot = slot;
          return 0;
        }
        return 1;
      },
      &f);
  if (f.slot != nullptr)
    htab_clear_slot(cache, f.slot);
  return true;
}
