// Writing ar archives: member headers, name truncation, the long-name table,
// the symbol index in its SysV/COFF, BSD and 64-bit forms, and the whole file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "libostra/lbasename.h"
#include "xof/archive-write.h"
#include "xof/archive.h"
#include "xof/format.h"

namespace {

// Writes a whole ar archive from the member list at archive_head. _xof_write_archive_contents runs
// the job: it gives members their headers, has the vector settle long names, then writes the magic
// string, the symbol index, the long-name table and the members. The index stores file positions,
// so the table's length and the members' sizes must be known before it goes out. The index writers
// expect orl entries grouped by member in list order, with the total length of the names. New
// headers, the table and copied symbol names live in the archive's pool.
constexpr size_t header_size = sizeof(ar_hdr);
static_assert(header_size == 60);

ar_hdr *header_of(const xof *member) {
  return reinterpret_cast<ar_hdr *>(arch_eltdata(member)->arch_header);
}

// Archive positions are even: a length of 101 becomes 102, while 102 stays.
file_ptr even(file_ptr n) { return n + (n & 1); }

// Big-endian on any host: with width 4 the shifts are 24, 16, 8 and 0, so 258 is stored as 0, 0,
// 1, 2.
void put_be(xof_byte *p, uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; i++)
    p[i] = static_cast<xof_byte>(v >> (8 * (width - 1 - i)));
}

bool write_all(const void *p, xof_size_type n, xof *arch) { return xof_bwrite(p, n, arch) == n; }

// A member problem: the archive fails with the member and the inner code.
bool member_error(xof *member, xof_error_type inner) {
  xof_set_error(xof_error_on_input, member, inner);
  return false;
}

// A header of spaces with ar_fmag, the given name and size.
ar_hdr blank_header(const char *name, long size) {
  ar_hdr h;
  memset(&h, ' ', sizeof h);
  memcpy(h.ar_name, name, strnlen(name, sizeof h.ar_name));
  _xof_ar_spacepad(h.ar_size, sizeof h.ar_size, "%-10ld", size);
  memcpy(h.ar_fmag, ARFMAG, 2);
  return h;
}

// TEXT in the N bytes at P, padded with spaces, cut at 19 characters as
// numbers are.
void spacepad_text(char *p, size_t n, const char *text) {
  size_t len = strnlen(text, 19);
  if (len < n) {
    memcpy(p, text, len);
    memset(p + len, ' ', n - len);
  } else {
    memcpy(p, text, n);
  }
}

bool is_absolute(const char *path) {
  return path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// PATH relative to the directory of REF_PATH. The result lives in a buffer
// the next call reuses.
const char *adjust_relative_path(const char *path, const char *ref_path) {
  static std::string buffer;
  const char *e1 = path, *e2 = ref_path;
  // Drop leading elements the two share; the last element of either stays.
  for (;;) {
    const char *s1 = e1, *s2 = e2;
    while (*s1 != '\0' && !is_separator(*s1))
      s1++;
    while (*s2 != '\0' && !is_separator(*s2))
      s2++;
    // With lib/x/a.o against lib/out/t.a, lib matches and is dropped, then x and out differ and
    // end the loop. Comparing lengths first keeps lib from matching library.
    if (*s1 == '\0' || *s2 == '\0' || s1 - e1 != s2 - e2 || strncmp(e1, e2, s1 - e1) != 0)
      break;
    e1 = s1 + 1;
    e2 = s2 + 1;
  }
  buffer.clear();
  // One step up for each directory left in the reference: out/t.a has one, which turns x/a.o into
  // ../x/a.o.
  for (; *e2 != '\0'; e2++)
    if (is_separator(*e2))
      buffer += "../";
  buffer += e1;
  return buffer.c_str();
}

// The path a thin archive records for MEMBER.
const char *thin_member_path(const xof *member) {
  // A member of a normal archive has no file of its own, so the containing archive is named and
  // put_table_reference adds the position inside it. Neighbours from the same archive therefore
  // share one path.
  if (member->my_archive != nullptr && !member->my_archive->is_thin_archive)
    return member->my_archive->filename;
  return member->filename;
}

// Whether the header already holds NAME as the truncation would write it.
bool header_holds(const ar_hdr *h, const char *name, size_t len, char pad) {
  if (strncmp(h->ar_name, name, len) != 0)
    return false;
  // A 16-character name fills the field and leaves no room for a pad. A shorter one needs the pad
  // right behind it, or a header holding foobar would pass for foo.
  return len >= 16 || h->ar_name[len] == pad;
}

// Writes NAME into ar_name followed by the pad character where it belongs.
void put_short_name(xof *arch, ar_hdr *h, const char *name, size_t len) {
  unsigned maxlen = arch->xvec->ar_max_namelen;
  memcpy(h->ar_name, name, len);
  // At 16 characters the pad would land in the date field, so it is left out. With a maximum of
  // 15, a full-length name still gets its pad at index 15.
  if (len < maxlen || (len == maxlen && len < 16))
    h->ar_name[len] = arch->xvec->ar_pad_char;
}

// The pad character and the table offset (and for a nested thin member the
// header position inside its archive), space padded.
void put_table_reference(xof *arch, xof *member, ar_hdr *h, xof_size_type offset) {
  char buf[64];
  int n = snprintf(buf, sizeof buf, "%c%-ld", arch->xvec->ar_pad_char, static_cast<long>(offset));
  // origin is where the contents start, and stepping back 60 bytes gives the header position the
  // reader seeks to. Contents at 68 and table offset 19 give /19:8 if the pad is a slash.
  if (arch->is_thin_archive && member->origin > 0)
    snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ":%ld",
             static_cast<long>(member->origin - header_size));
  spacepad_text(h->ar_name, arch->xvec->ar_max_namelen, buf);
}

// A member whose name goes to the long-name table: every member of a thin
// archive, and names longer than the vector's maximum otherwise.
struct table_name {
  std::string name;
  bool repeats_previous; // thin archives: the same path as the member before
};

// True means the name goes to the table and *out describes it. False means the name stays in the
// header, which is rewritten here if it holds something else.
bool table_name_for(xof *arch, xof *member, const char *prev_path, table_name *out) {
  if (arch->is_thin_archive) {
    const char *path = thin_member_path(member);
    out->repeats_previous = prev_path != nullptr && strcmp(path, prev_path) == 0;
    // The assignment copies the text out of adjust_relative_path's static buffer before the next
    // member overwrites it.
    out->name = is_absolute(path) || is_absolute(arch->filename)
                    ? path
                    : adjust_relative_path(path, arch->filename);
    return true;
  }
  out->repeats_previous = false;
  const char *base = lbasename(member->filename);
  size_t len = strlen(base);
  unsigned maxlen = arch->xvec->ar_max_namelen;
  ar_hdr *h = header_of(member);
  if (len > maxlen) {
    if ((arch->flags & OBJ_TRADITIONAL_OUTPUT) == 0) {
      out->name = base;
      return true;
    }
    len = maxlen;
  }
  if (!header_holds(h, base, len, arch->xvec->ar_pad_char))
    put_short_name(arch, h, base, len);
  return false;
}

// Reads MEMBER's symbols and appends the ones the index lists.
bool collect_member_symbols(xof *arch, xof *member, std::vector<asymbol *> &syms,
                            std::vector<orl> &map, xof_size_type *stridx) {
  long storage = member->xvec->_xof_get_symtab_upper_bound(member);
  if (storage < 0)
    return false;
  if (static_cast<size_t>(storage) / sizeof(asymbol *) + 1 > syms.size())
    syms.resize(static_cast<size_t>(storage) / sizeof(asymbol *) + 1);
  long count = member->xvec->_xof_canonicalize_symtab(member, syms.data());
  if (count < 0)
    return false;
  for (long i = 0; i < count; i++) {
    asymbol *sym = syms[static_cast<size_t>(i)];
    flagword flags = sym->flags;
    asection *sec = sym->section;
    // A symbol in a common section counts even without a binding flag. Undefined ones are dropped
    // next, since the index lists where a symbol is defined.
    bool wanted = (flags & (SYM_GLOBAL | SYM_WEAK | SYM_ALIAS_LINK | SYM_UNIQUE_BINDING)) != 0 ||
                  (sec != nullptr && (sec->flags & SECT_HOLDS_COMMONS) != 0);
    if (!wanted || sec == nullptr || xof_is_und_section(sec))
      continue;
    size_t len = strlen(sym->name);
    // The caller frees the member's cached symbols before the index is written, so the name has to
    // be copied to the archive's pool.
    auto *copy = static_cast<char *>(xof_alloc(arch, len + 1 + sizeof(char *)));
    if (copy == nullptr)
      return false;
    // The name pointer lives in the pool next to the name it points at.
    char **slot = reinterpret_cast<char **>(copy);
    char *name = copy + sizeof(char *);
    memcpy(name, sym->name, len + 1);
    *slot = name;
    orl entry{};
    entry.name = slot;
    entry.u.axof = member;
    // Offset of the name in the string area, terminators counted: main and foo get 0 and 5, and
    // the total ends at 9. The caller checks the range of that total before a writer uses these
    // offsets.
    entry.namidx = static_cast<int>(*stridx);
    map.push_back(entry);
    *stridx += len + 1;
  }
  return true;
}

// The header of an index member: date, uid and gid as given, mode blank or 0.
ar_hdr index_header(const char *name, long date, long uid, long gid, const char *mode_fmt,
                    long size) {
  ar_hdr h = blank_header(name, size);
  _xof_ar_spacepad(h.ar_date, sizeof h.ar_date, "%ld", date);
  _xof_ar_spacepad(h.ar_uid, sizeof h.ar_uid, "%ld", uid);
  _xof_ar_spacepad(h.ar_gid, sizeof h.ar_gid, "%ld", gid);
  if (mode_fmt != nullptr)
    _xof_ar_spacepad(h.ar_mode, sizeof h.ar_mode, mode_fmt, 0);
  return h;
}

long index_date(const xof *arch) {
  return (arch->flags & OBJ_REPRODUCIBLE_ARCHIVE) != 0 ? 0 : static_cast<long>(time(nullptr));
}

// Size and position of the members in a normal or thin archive.
file_ptr member_span(const xof *arch, const xof *member) {
  // A thin archive holds just headers, so a member advances the position by 60. In a normal one,
  // 101 bytes of contents take even(161), which is 162.
  file_ptr span = header_size;
  if (!arch->is_thin_archive)
    span += static_cast<file_ptr>(arch_eltdata(member)->parsed_size);
  return even(span);
}

bool copy_member(xof *arch, xof *member) {
  if (xof_seek(member, 0, SEEK_SET) != 0)
    return member_error(member, xof_get_error());
  xof_size_type remaining = arch_eltdata(member)->parsed_size;
  std::vector<char> buffer(8192);
  while (remaining > 0) {
    xof_size_type n = remaining < buffer.size() ? remaining : buffer.size();
    // The header with the promised size is already out, so a short read has to fail the archive:
    // carrying on would put the following members at other positions than the index says.
    if (xof_bread(buffer.data(), n, member) != n) {
      xof_error_type inner = xof_get_error();
      return member_error(member,
                          inner == xof_error_system_call ? inner : xof_error_file_truncated);
    }
    if (!write_all(buffer.data(), n, arch))
      return false;
    remaining -= n;
  }
  // The padding byte is not part of the size in the header.
  if ((arch_eltdata(member)->parsed_size & 1) != 0 && !write_all("\n", 1, arch))
    return false;
  return true;
}

bool give_member_a_header(xof *arch, xof *member) {
  // A member read from an archive brings its header along, and the date, owner and mode recorded
  // there are kept.
  if (member->arelt_data != nullptr)
    return true;
  areltdata *d = xof_ar_hdr_from_filesystem(arch, member->filename, member);
  if (d == nullptr)
    return member_error(member, xof_get_error());
  member->arelt_data = d;
  return true;
}

} // namespace

void _xof_ar_spacepad(char *p, size_t n, const char *fmt, long val) {
  // Formatted aside because snprintf ends its text with a NUL, which must not spill into the next
  // field. In a 6-byte field 1000 becomes four digits and two spaces; text as long as the field is
  // stored without a terminator.
  char buf[20];
  snprintf(buf, sizeof buf, fmt, val);
  size_t len = strlen(buf);
  if (len < n) {
    memcpy(p, buf, len);
    memset(p + len, ' ', n - len);
  } else {
    memcpy(p, buf, n);
  }
}

areltdata *xof_ar_hdr_from_filesystem(xof *arch, const char *filename, xof *member) {
  struct stat status {};
  if ((member->flags & OBJ_MEMORY_BACKED) != 0) {
    status.st_mtime = time(nullptr);
    status.st_uid = getuid();
    status.st_gid = getgid();
    status.st_mode = 0644;
    status.st_size = static_cast<off_t>(static_cast<xof_in_memory *>(member->iostream)->size);
  } else if (stat(filename, &status) != 0) {
    xof_set_error(xof_error_system_call);
    return nullptr;
  }
  if ((arch->flags & OBJ_REPRODUCIBLE_ARCHIVE) != 0) {
    status.st_mtime = 0;
    status.st_uid = 0;
    status.st_gid = 0;
    status.st_mode = 0644;
  }
  auto *d = static_cast<areltdata *>(xof_zalloc(arch, sizeof(areltdata) + sizeof(ar_hdr)));
  if (d == nullptr)
    return nullptr;
  auto *h = reinterpret_cast<ar_hdr *>(d + 1);
  memset(h, ' ', sizeof *h);
  _xof_ar_spacepad(h->ar_date, sizeof h->ar_date, "%-12ld", static_cast<long>(status.st_mtime));
  _xof_ar_spacepad(h->ar_uid, sizeof h->ar_uid, "%ld", static_cast<long>(status.st_uid));
  _xof_ar_spacepad(h->ar_gid, sizeof h->ar_gid, "%ld", static_cast<long>(status.st_gid));
  _xof_ar_spacepad(h->ar_mode, sizeof h->ar_mode, "%-8lo", static_cast<long>(status.st_mode));
  _xof_ar_spacepad(h->ar_size, sizeof h->ar_size, "%-10ld", static_cast<long>(status.st_size));
  memcpy(h->ar_fmag, ARFMAG, 2);
  d->arch_header = reinterpret_cast<char *>(h);
  d->parsed_size = static_cast<xof_size_type>(status.st_size);
  // Done after the field was filled with spaces. A routine that skips long names leaves it blank
  // until the long-name pass puts a reference there.
  arch->xvec->_xof_truncate_arname(arch, filename, h->ar_name);
  return d;
}

xof_boolean _xof_generic_mkarchive(xof *axof) {
  auto *ardata = static_cast<artdata *>(xof_zalloc(axof, sizeof(artdata)));
  if (ardata == nullptr)
    return false;
  axof->tdata = ardata;
  return true;
}

xof_boolean xof_set_archive_head(xof *output, xof *new_head) {
  output->archive_head = new_head;
  return true;
}

void xof_bsd_truncate_arname(xof *axof, const char *pathname, char *arhdr) {
  const char *base = lbasename(pathname);
  size_t len = strlen(base);
  unsigned maxlen = axof->xvec->ar_max_namelen;
  if (len > maxlen)
    len = maxlen;
  memcpy(arhdr, base, len);
  if (len < maxlen)
    arhdr[len] = axof->xvec->ar_pad_char;
}

void xof_dont_truncate_arname(xof *axof, const char *pathname, char *arhdr) {
  if ((axof->flags & OBJ_TRADITIONAL_OUTPUT) != 0) {
    xof_bsd_truncate_arname(axof, pathname, arhdr);
    return;
  }
  const char *base = lbasename(pathname);
  size_t len = strlen(base);
  unsigned maxlen = axof->xvec->ar_max_namelen;
  if (len > maxlen)
    return;
  memcpy(arhdr, base, len);
  if (len < maxlen || len < 16)
    if (len < 16)
      arhdr[len] = axof->xvec->ar_pad_char;
}

void xof_mox_truncate_arname(xof *axof, const char *pathname, char *arhdr) {
  const char *base = lbasename(pathname);
  size_t len = strlen(base);
  unsigned maxlen = axof->xvec->ar_max_namelen;
  bool dot_o = len >= 2 && strcmp(base + len - 2, ".o") == 0;
  if (len > maxlen) {
    len = maxlen;
    memcpy(arhdr, base, len);
    // Keeps an object recognisable after the cut: with a maximum of 15, averylongfilename.o is
    // first averylongfilena, then averylongfile.o.
    if (dot_o && len >= 2) {
      arhdr[len - 2] = '.';
      arhdr[len - 1] = 'o';
    }
  } else {
    memcpy(arhdr, base, len);
  }
  if (len < 16)
    arhdr[len] = axof->xvec->ar_pad_char;
}

xof_boolean _xof_construct_extended_name_table(xof *axof, xof_boolean trailing_slash, char **tabloc,
                                               xof_size_type *tablen) {
  *tabloc = nullptr;
  *tablen = 0;
  // Two passes: the first adds up the lengths so the table can be allocated at its exact size, the
  // second fills it and puts the offsets into the headers. Names that fit their header are dealt
  // with in table_name_for and not collected.
  std::vector<table_name> names;
  std::vector<xof *> members;
  xof_size_type total = 0;
  const char *prev_path = nullptr;
  for (xof *m = axof->archive_head; m != nullptr; m = m->archive_next) {
    table_name tn;
    if (!table_name_for(axof, m, prev_path, &tn))
      continue;
    if (axof->is_thin_archive)
      prev_path = thin_member_path(m);
    if (!tn.repeats_previous)
      total += tn.name.size() + 1 + (trailing_slash ? 1 : 0);
    names.push_back(std::move(tn));
    members.push_back(m);
  }
  if (total == 0)
    return true;
  auto *table = static_cast<char *>(xof_zalloc(axof, total));
  if (table == nullptr)
    return false;
  xof_size_type offset = 0, prev_offset = 0;
  for (size_t i = 0; i < names.size(); i++) {
    // Names of 17 and 20 characters with the trailing slash take 19 and 22 bytes, so they sit at 0
    // and 19 and the total is 41. A repeated path takes no bytes and reuses the offset before it.
    xof_size_type at = offset;
    if (names[i].repeats_previous) {
      at = prev_offset;
    } else {
      memcpy(table + offset, names[i].name.data(), names[i].name.size());
      offset += names[i].name.size();
      if (trailing_slash)
        table[offset++] = '/';
      table[offset++] = '\n';
    }
    prev_offset = at;
    put_table_reference(axof, members[i], header_of(members[i]), at);
  }
  *tabloc = table;
  *tablen = total;
  return true;
}

xof_boolean _xof_archive_coff_construct_extended_name_table(xof *axof, char **tabloc,
                                                            xof_size_type *tablen,
                                                            const char **name) {
  *name = "//";
  return _xof_construct_extended_name_table(axof, true, tabloc, tablen);
}

xof_boolean _xof_archive_bsd_construct_extended_name_table(xof *axof, char **tabloc,
                                                           xof_size_type *tablen,
                                                           const char **name) {
  *name = "ARFILENAMES/";
  return _xof_construct_extended_name_table(axof, false, tabloc, tablen);
}

xof_boolean _xof_archive_bsd44_construct_extended_name_table(xof *axof, char **tabloc,
                                                             xof_size_type *tablen,
                                                             const char **name) {
  *name = nullptr;
  *tabloc = nullptr;
  *tablen = 0;
  unsigned maxlen = axof->xvec->ar_max_namelen;
  for (xof *m = axof->archive_head; m != nullptr; m = m->archive_next) {
    const char *base = lbasename(m->filename);
    size_t len = strlen(base);
    // A space in a short name also moves it out of the header, where spaces are padding. A name of
    // 18 characters is rounded up to 20 and the field reads #1/20.
    if (len <= maxlen && strchr(base, ' ') == nullptr)
      continue;
    unsigned rounded = static_cast<unsigned>((len + 3) & ~size_t{3});
    char buf[20];
    snprintf(buf, sizeof buf, "#1/%u", rounded);
    spacepad_text(header_of(m)->ar_name, sizeof header_of(m)->ar_name, buf);
    arch_eltdata(m)->extra_size = rounded;
  }
  return true;
}

xof_boolean _xof_generic_write_ar_hdr(xof *archive, xof *axof) {
  return write_all(arch_eltdata(axof)->arch_header, header_size, archive);
}

xof_boolean _xof_bsd44_write_ar_hdr(xof *archive, xof *axof) {
  ar_hdr *h = header_of(axof);
  if (strncmp(h->ar_name, "#1/", 3) != 0)
    return _xof_generic_write_ar_hdr(archive, axof);
  const char *base = lbasename(axof->filename);
  size_t len = strlen(base);
  size_t rounded = (len + 3) & ~size_t{3};
  areltdata *d = arch_eltdata(axof);
  XOF_ASSERT(rounded == d->extra_size);
  // The size field covers name and contents together, 20 and 100 giving 120; parsed_size itself
  // stays at 100 because copy_member reads that much.
  _xof_ar_spacepad(h->ar_size, sizeof h->ar_size, "%-10ld",
                   static_cast<long>(rounded + d->parsed_size));
  if (!write_all(h, header_size, archive) || !write_all(base, len, archive))
    return false;
  static const char zeros[4] = {};
  return write_all(zeros, rounded - len, archive);
}

xof_boolean coff_write_armap(xof *arch, unsigned int elength, orl *map, unsigned int symbol_count,
                             int stridx) {
  // Count word, one position word per symbol, then the names. Two symbols with 11 bytes of names
  // need 4 + 8 + 11 = 23, and the odd length is padded to 24.
  file_ptr mapsize = stridx + 4 * static_cast<file_ptr>(symbol_count) + 4;
  bool padit = (stridx & 1) != 0;
  if (padit)
    mapsize++;
  ar_hdr h = index_header("/", index_date(arch), 0, 0, "%-7lo", static_cast<long>(mapsize));
  xof_byte word[4];
  put_be(word, symbol_count, 4);
  if (!write_all(&h, header_size, arch) || !write_all(word, 4, arch))
    return false;

  // The first member follows the magic string, the index with its header, and the long-name table,
  // whose header and padding elength already includes. For a 24-byte index and no table that is 8
  // + 60 + 24 = 92.
  file_ptr archive_member_file_ptr = mapsize + elength + header_size + SARMAG;
  unsigned count = 0;
  // Positions go out in map order, so entries must be grouped by member in list order. A member
  // without entries still moves the position on.
  for (xof *m = arch->archive_head; m != nullptr && count < symbol_count; m = m->archive_next) {
    while (count < symbol_count && map[count].u.axof == m) {
      put_be(word, static_cast<uint64_t>(archive_member_file_ptr), 4);
      if (!write_all(word, 4, arch))
        return false;
      count++;
    }
    archive_member_file_ptr += member_span(arch, m);
  }
  for (unsigned i = 0; i < symbol_count; i++) {
    const char *name = *map[i].name;
    if (!write_all(name, strlen(name) + 1, arch))
      return false;
  }
  return !padit || write_all("", 1, arch);
}

xof_boolean xof_elf64_archive_write_armap(xof *arch, unsigned int elength, orl *map,
                                          unsigned int symbol_count, int stridx) {
  file_ptr mapsize = stridx + 8 * static_cast<file_ptr>(symbol_count) + 8;
  // The 64-bit index is padded to a multiple of 8: two symbols with 11 bytes of names need 8 + 16
  // + 11 = 35, so 5 zeros follow and the size becomes 40.
  file_ptr padding = ((mapsize + 7) & ~file_ptr{7}) - mapsize;
  mapsize += padding;
  ar_hdr h = index_header("/SYM64/", index_date(arch), 0, 0, "%-7lo", static_cast<long>(mapsize));
  xof_byte word[8];
  put_be(word, symbol_count, 8);
  if (!write_all(&h, header_size, arch) || !write_all(word, 8, arch))
    return false;
  file_ptr archive_member_file_ptr = mapsize + elength + header_size + SARMAG;
  unsigned count = 0;
  for (xof *m = arch->archive_head; m != nullptr && count < symbol_count; m = m->archive_next) {
    while (count < symbol_count && map[count].u.axof == m) {
      put_be(word, static_cast<uint64_t>(archive_member_file_ptr), 8);
      if (!write_all(word, 8, arch))
        return false;
      count++;
    }
    archive_member_file_ptr += even(static_cast<file_ptr>(arch_eltdata(m)->parsed_size) +
                                    static_cast<file_ptr>(header_size));
  }
  for (unsigned i = 0; i < symbol_count; i++) {
    const char *name = *map[i].name;
    if (!write_all(name, strlen(name) + 1, arch))
      return false;
  }
  static const char zeros[8] = {};
  return write_all(zeros, static_cast<xof_size_type>(padding), arch);
}

xof_boolean bsd_write_armap(xof *arch, unsigned int elength, orl *map, unsigned int orl_count,
                            int stridx) {
  // Each entry is a name offset and a position of 4 bytes each. The 8 added below are the two
  // length words, so two symbols with 11 bytes of names make 16 + 12 + 8 = 36.
  file_ptr ranlibsize = 8 * static_cast<file_ptr>(orl_count);
  bool padit = (stridx & 1) != 0;
  file_ptr stringsize = stridx + (padit ? 1 : 0);
  file_ptr mapsize = ranlibsize + stringsize + 8;
  file_ptr firstreal = mapsize + elength + header_size + SARMAG;

  long date = 0, uid = 0, gid = 0;
  if ((arch->flags & OBJ_REPRODUCIBLE_ARCHIVE) == 0) {
    struct stat status {};
    // Dated a minute ahead so that the index does not look older than the archive once the rest
    // has been written.
    if (stat(arch->filename, &status) == 0)
      date = static_cast<long>(status.st_mtime) + 60;
    uid = static_cast<long>(getuid());
    gid = static_cast<long>(getgid());
  }
  artdata *ardata = xof_ardata(arch);
  ardata->armap_timestamp = date;
  ardata->armap_datepos = SARMAG + offsetof(ar_hdr, ar_date);

  ar_hdr h = index_header("__.SYMDEF", date, uid, gid, nullptr, static_cast<long>(mapsize));
  xof_byte word[4];
  arch->xvec->xof_h_putx32(static_cast<xof_vma>(ranlibsize), word);
  if (!write_all(&h, header_size, arch) || !write_all(word, 4, arch))
    return false;

  xof *last_elt = arch->archive_head;
  for (unsigned count = 0; count < orl_count; count++) {
    if (map[count].u.axof != last_elt) {
      // Consecutive entries of one member reuse its position; otherwise the walk skips members up
      // to the next one named. It cannot go back, so an entry out of list order runs off the end
      // and fails.
      do {
        areltdata *d = arch_eltdata(last_elt);
        firstreal += even(static_cast<file_ptr>(d->parsed_size + d->extra_size) +
                          static_cast<file_ptr>(header_size));
        last_elt = last_elt->archive_next;
      } while (last_elt != nullptr && last_elt != map[count].u.axof);
      if (last_elt == nullptr)
        return false;
    }
    xof_byte entry[8];
    arch->xvec->xof_h_putx32(static_cast<xof_vma>(map[count].namidx), entry);
    arch->xvec->xof_h_putx32(static_cast<xof_vma>(firstreal), entry + 4);
    if (!write_all(entry, 8, arch))
      return false;
  }
  arch->xvec->xof_h_putx32(static_cast<xof_vma>(stringsize), word);
  if (!write_all(word, 4, arch))
    return false;
  for (unsigned i = 0; i < orl_count; i++) {
    const char *name = *map[i].name;
    if (!write_all(name, strlen(name) + 1, arch))
      return false;
  }
  return !padit || write_all("", 1, arch);
}

xof_boolean _xof_archive_bsd_update_armap_timestamp(xof *arch) {
  if ((arch->flags & OBJ_REPRODUCIBLE_ARCHIVE) != 0)
    return true;
  struct stat status {};
  if (xof_stat(arch, &status) == -1) {
    xof_perror("Reading archive file mod timestamp");
    return true;
  }
  // True means there is nothing more to do, false that the date was rewritten and needs another
  // look, because that write changes the file's time as well. A failure also returns true, so the
  // caller does not retry.
  if (static_cast<long>(status.st_mtime) <= xof_ardata(arch)->armap_timestamp)
    return true;
  artdata *ardata = xof_ardata(arch);
  ardata->armap_timestamp = static_cast<long>(status.st_mtime) + 60;
  char date[12];
  _xof_ar_spacepad(date, sizeof date, "%ld", ardata->armap_timestamp);
  ardata->armap_datepos = SARMAG + offsetof(ar_hdr, ar_date);
  if (xof_seek(arch, ardata->armap_datepos, SEEK_SET) != 0 || !write_all(date, sizeof date, arch)) {
    xof_perror("Writing updated armap timestamp");
    return true;
  }
  return false;
}

xof_boolean _xof_compute_and_write_armap(xof *arch, unsigned int elength) {
  // Turns the bare table length into the room it takes in the file: 41 becomes even(101), which is
  // 102. Zero stays zero, as no table is written then.
  if (elength != 0)
    elength = static_cast<unsigned>(even(static_cast<file_ptr>(elength) + header_size));
  std::vector<orl> map;
  map.reserve(1024);
  std::vector<asymbol *> syms;
  xof_size_type stridx = 0;

  // Old BSD indexes at the front of the list are unlinked, or they would be written again as
  // ordinary members beside the new one.
  xof **head = &arch->archive_head;
  while (*head != nullptr && (*head)->filename != nullptr &&
         strcmp((*head)->filename, "__.SYMDEF") == 0)
    *head = (*head)->archive_next;

  for (xof *m = arch->archive_head; m != nullptr; m = m->archive_next) {
    if (!xof_check_format(m, xof_object) || (m->flags & OBJ_HAS_SYMBOLS) == 0)
      continue;
    if (!collect_member_symbols(arch, m, syms, map, &stridx))
      return false;
    if (!m->xvec->_xof_free_cached_info(m))
      return false;
  }
  // The writers take the name length as an int and the symbol count as an unsigned, so larger
  // values must stop here.
  if (stridx > 0x7fffffff || map.size() > 0xffffffffu) {
    xof_set_error(xof_error_file_too_big);
    return false;
  }
  return arch->xvec->write_armap(arch, elength, map.data(), static_cast<unsigned>(map.size()),
                                 static_cast<int>(stridx));
}

xof_boolean _xof_write_archive_contents(xof *arch) {
  bool makemap = arch->has_armap;
  bool hasobjects = false;
  for (xof *m = arch->archive_head; m != nullptr; m = m->archive_next) {
    if (xof_write_p(m))
      return member_error(m, xof_error_invalid_operation);
    if (!give_member_a_header(arch, m))
      return false;
    if (makemap && !hasobjects && xof_check_format(m, xof_object))
      hasobjects = true;
  }

  char *etable = nullptr;
  xof_size_type elength = 0;
  const char *ename = nullptr;
  // This must come before the index, which needs elength to work out member positions, and after
  // the headers exist, since names are patched in them.
  if (!arch->xvec->_xof_construct_extended_name_table(arch, &etable, &elength, &ename))
    return false;

  if (xof_seek(arch, 0, SEEK_SET) != 0)
    return false;
  if (!write_all(arch->is_thin_archive ? ARMAGT : ARMAG, SARMAG, arch))
    return false;
  if (makemap && hasobjects && !_xof_compute_and_write_armap(arch, static_cast<unsigned>(elength)))
    return false;

  if (elength != 0) {
    // Unlike a member's size, the recorded one includes the padding newline: a table of 41 bytes
    // is entered as 42.
    ar_hdr h = blank_header(ename, static_cast<long>(even(static_cast<file_ptr>(elength))));
    if (!write_all(&h, header_size, arch) || !write_all(etable, elength, arch))
      return false;
    if ((elength & 1) != 0 && !write_all("\n", 1, arch))
      return false;
  }

  for (xof *m = arch->archive_head; m != nullptr; m = m->archive_next) {
    if (!m->xvec->_xof_write_ar_hdr_fn(arch, m))
      return false;
    if (!arch->is_thin_archive && !copy_member(arch, m))
      return false;
  }

  if (makemap && hasobjects) {
    // Each rewrite touches the file again, so the check is repeated, up to five times; after that
    // the archive still counts as written.
    for (int tries = 0; tries < 5; tries++) {
      if (arch->xvec->_xof_update_armap_timestamp(arch))
        break;
      _xof_error_handler("Warning: writing archive was slow: rewriting timestamp\n");
    }
  }
  return true;
}
