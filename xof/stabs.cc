// Stabs merging: the .stab sections of a link share one de-duplicated
// string table written as a single linker-made .stabstr; the stabs of a
// header file that an earlier input already brought with the same contents
// are left out, and after garbage collection the stabs of discarded code go.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xof/elflink.h"
#include "xof/libxof.h"

namespace {

// The fields of a 12-byte stab entry.
constexpr unsigned int STABSIZE = 12;
constexpr unsigned int STRDXOFF = 0;
constexpr unsigned int TYPEOFF = 4;
constexpr unsigned int DESCOFF = 6;
constexpr unsigned int VALOFF = 8;

// The stab types this module acts on.
constexpr unsigned char N_FUN = 0x24;
constexpr unsigned char N_STSYM = 0x26;
constexpr unsigned char N_LCSYM = 0x28;
constexpr unsigned char N_BINCL = 0x82;
constexpr unsigned char N_EINCL = 0xa2;
constexpr unsigned char N_EXCL = 0xc2;

constexpr xof_size_type REMOVED = static_cast<xof_size_type>(-1);

// One distinct contents of a header file.
struct stab_link_includes_totals {
  stab_link_includes_totals *next;
  xof_size_type sum_chars;
  xof_size_type num_chars;
  const char *symb;
};

struct stab_link_includes_entry {
  xof_hash_entry root;
  stab_link_includes_totals *totals;
};

// An N_BINCL of an input section: its header's character sum, and N_EXCL
// when the header is a duplicate.
struct stab_excl_list {
  stab_excl_list *next;
  xof_size_type offset;
  xof_size_type val;
  int type;
};

struct stab_section_info {
  stab_excl_list *excls;
  // Per input entry, the bytes removed before it; null until something is removed.
  xof_size_type *cumulative_skips;
  // Per input entry, its index in the shared string table, or REMOVED.
  xof_size_type stridxs[1];
};

xof_hash_entry *stab_link_includes_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                           const char *string) {
  if (entry == nullptr) {
    entry =
        static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(stab_link_includes_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = xof_hash_newfunc(entry, table, string);
  if (entry != nullptr)
    reinterpret_cast<stab_link_includes_entry *>(entry)->totals = nullptr;
  return entry;
}

using heap_bytes = std::unique_ptr<xof_byte, decltype(&free)>;

// A section's bytes in a heap block, with EXTRA zero bytes after them.
heap_bytes read_whole(xof *abfd, asection *sec, xof_size_type size, xof_size_type extra) {
  heap_bytes buf(static_cast<xof_byte *>(xof_malloc(size + extra)), free);
  if (buf == nullptr)
    return buf;
  memset(buf.get() + size, 0, extra);
  if (!xof_get_section_contents(abfd, sec, buf.get(), 0, size))
    buf.reset();
  return buf;
}

bool discarded(const asection *sec) {
  return sec->output_section != nullptr && xof_is_abs_section(sec->output_section);
}

// The bytes removed before each entry; false when it cannot be allocated.
bool build_cumulative_skips(xof *abfd, stab_section_info *secinfo, xof_size_type count) {
  if (secinfo->cumulative_skips == nullptr) {
    secinfo->cumulative_skips =
        static_cast<xof_size_type *>(xof_alloc2(abfd, count, sizeof(xof_size_type)));
    if (secinfo->cumulative_skips == nullptr)
      return false;
  }
  xof_size_type offset = 0;
  for (xof_size_type i = 0; i < count; i++) {
    secinfo->cumulative_skips[i] = offset;
    if (secinfo->stridxs[i] == REMOVED)
      offset += STABSIZE;
  }
  XOF_ASSERT(offset != 0);
  return true;
}

} // namespace

xof_boolean _xof_link_section_stabs(xof *abfd, stab_info *sinfo, asection *stabsec,
                                    asection *stabstrsec, void **psecinfo,
                                    xof_size_type *pstring_offset) {
  if (stabsec->size == 0 || stabstrsec->size == 0 || stabsec->size % STABSIZE != 0 ||
      (stabstrsec->flags & SECT_HAS_RELOCS) != 0 || discarded(stabsec) || discarded(stabstrsec))
    return true;

  bool first = false;
  if (sinfo->stabstr == nullptr) {
    sinfo->strings = _xof_stringtab_init();
    if (sinfo->strings == nullptr)
      return false;
    // Index 0 is the empty string.
    if (_xof_stringtab_add(sinfo->strings, "", true, true) == REMOVED)
      return false;
    if (!xof_hash_table_init(&sinfo->includes, stab_link_includes_newfunc,
                             sizeof(stab_link_includes_entry)))
      return false;
    sinfo->stabstr = xof_make_section_anyway_with_flags(abfd, ".stabstr",
                                                        SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE |
                                                            SECT_DEBUG_INFO | SECT_MADE_BY_LINKER);
    if (sinfo->stabstr == nullptr)
      return false;
    first = true;
  }

  xof_size_type count = stabsec->size / STABSIZE;
  auto *secinfo = static_cast<stab_section_info *>(
      xof_zalloc(abfd, sizeof(stab_section_info) + (count - 1) * sizeof(xof_size_type)));
  if (secinfo == nullptr)
    return false;
  *psecinfo = secinfo;
  if (!xof_section_set_rawsize(stabsec, stabsec->size))
    return false;

  heap_bytes stabbuf = read_whole(abfd, stabsec, stabsec->size, 0);
  // A zero after the strings, so that a last string without one still ends.
  heap_bytes stabstrbuf = read_whole(abfd, stabstrsec, stabstrsec->size, 1);
  if (stabbuf == nullptr || stabstrbuf == nullptr)
    return false;
  const char *strs = reinterpret_cast<const char *>(stabstrbuf.get());

  xof_size_type stroff = 0;
  xof_size_type next_stroff = pstring_offset != nullptr ? *pstring_offset : 0;
  xof_size_type skip = 0;
  xof_byte *symend = stabbuf.get() + stabsec->size;
  xof_size_type *pstridx = secinfo->stridxs;
  for (xof_byte *sym = stabbuf.get(); sym < symend; sym += STABSIZE, pstridx++) {
    if (*pstridx == REMOVED)
      continue;
    int type = sym[TYPEOFF];
    if (type == 0) {
      // A unit header: the string indices after it are relative to its part.
      stroff = next_stroff;
      next_stroff += abfd->xvec->xof_getx32(sym + VALOFF);
      if (pstring_offset != nullptr)
        *pstring_offset = next_stroff;
      if (!first) {
        *pstridx = REMOVED;
        skip++;
        continue;
      }
      first = false;
    }

    xof_size_type str_index = stroff + abfd->xvec->xof_getx32(sym + STRDXOFF);
    if (str_index >= stabstrsec->size) {
      _xof_error_handler("%B(%A+0x%lx): Stabs entry has invalid string index.", abfd, stabsec,
                         static_cast<long>(sym - stabbuf.get()));
      xof_set_error(xof_error_bad_value);
      return false;
    }
    const char *string = strs + str_index;
    *pstridx = _xof_stringtab_add(sinfo->strings, string, true, true);
    if (*pstridx == REMOVED)
      return false;

    if (type != N_BINCL)
      continue;

    // The header's fingerprint: the characters of its own stabs, without
    // the file numbers of type references.
    xof_size_type sum_chars = 0, num_chars = 0, buf_len = 0;
    heap_bytes symb(nullptr, free);
    int nest = 0;
    for (xof_byte *incl_sym = sym + STABSIZE; incl_sym < symend; incl_sym += STABSIZE) {
      int incl_type = incl_sym[TYPEOFF];
      if (incl_type == 0)
        break;
      if (incl_type == N_EXCL)
        continue;
      if (incl_type == N_EINCL) {
        if (nest == 0)
          break;
        nest--;
        continue;
      }
      if (incl_type == N_BINCL) {
        nest++;
        continue;
      }
      if (nest != 0)
        continue;
      xof_size_type incl_index = stroff + abfd->xvec->xof_getx32(incl_sym + STRDXOFF);
      if (incl_index >= stabstrsec->size) {
        _xof_error_handler("%B(%A+0x%lx): Stabs entry has invalid string index.", abfd, stabsec,
                           static_cast<long>(incl_sym - stabbuf.get()));
        xof_set_error(xof_error_bad_value);
        return false;
      }
      for (const char *str = strs + incl_index; *str != '\0'; str++) {
        if (num_chars >= buf_len) {
          buf_len += 32 * 1024;
          auto *n = static_cast<xof_byte *>(xof_realloc(symb.get(), buf_len));
          if (n == nullptr)
            return false;
          symb.release();
          symb.reset(n);
        }
        symb.get()[num_chars++] = static_cast<xof_byte>(*str);
        sum_chars += static_cast<xof_size_type>(static_cast<signed char>(*str));
        if (*str == '(') {
          // The file number of a type reference takes no part.
          str++;
          while (*str >= '0' && *str <= '9')
            str++;
          str--;
        }
      }
    }

    auto *incl_entry = reinterpret_cast<stab_link_includes_entry *>(
        xof_hash_lookup(&sinfo->includes, string, true, true));
    if (incl_entry == nullptr)
      return false;
    stab_link_includes_totals *t;
    for (t = incl_entry->totals; t != nullptr; t = t->next)
      if (t->sum_chars == sum_chars && t->num_chars == num_chars &&
          (num_chars == 0 || memcmp(t->symb, symb.get(), num_chars) == 0))
        break;

    auto *ne = static_cast<stab_excl_list *>(xof_alloc(abfd, sizeof(stab_excl_list)));
    if (ne == nullptr)
      return false;
    ne->offset = static_cast<xof_size_type>(sym - stabbuf.get());
    ne->val = sum_chars;
    ne->type = N_BINCL;
    ne->next = secinfo->excls;
    secinfo->excls = ne;

    if (t == nullptr) {
      // A new contents of this header: its characters live with the include table.
      t = static_cast<stab_link_includes_totals *>(
          xof_hash_allocate(&sinfo->includes, sizeof(stab_link_includes_totals)));
      char *copy = num_chars == 0 ? nullptr
                                  : static_cast<char *>(xof_hash_allocate(
                                        &sinfo->includes, static_cast<unsigned int>(num_chars)));
      if (t == nullptr || (num_chars != 0 && copy == nullptr))
        return false;
      if (num_chars != 0)
        memcpy(copy, symb.get(), num_chars);
      t->sum_chars = sum_chars;
      t->num_chars = num_chars;
      t->symb = copy;
      t->next = incl_entry->totals;
      incl_entry->totals = t;
      continue;
    }

    // A duplicate: its N_BINCL becomes N_EXCL and its own stabs go. A
    // nested header is judged at its own N_BINCL; a unit header ends the
    // header even without its N_EINCL.
    ne->type = N_EXCL;
    nest = 0;
    xof_size_type *incl_pstridx = pstridx + 1;
    for (xof_byte *incl_sym = sym + STABSIZE; incl_sym < symend;
         incl_sym += STABSIZE, incl_pstridx++) {
      int incl_type = incl_sym[TYPEOFF];
      if (incl_type == 0)
        break;
      if (incl_type == N_EINCL) {
        if (nest == 0) {
          *incl_pstridx = REMOVED;
          skip++;
          break;
        }
        nest--;
      } else if (incl_type == N_BINCL) {
        nest++;
      } else if (incl_type == N_EXCL) {
        continue;
      } else if (nest == 0) {
        *incl_pstridx = REMOVED;
        skip++;
      }
    }
  }

  stabsec->size = (count - skip) * STABSIZE;
  if (stabsec->size == 0)
    stabsec->flags |= SECT_DROP_FROM_OUTPUT | SECT_GC_ROOT;
  stabstrsec->flags |= SECT_DROP_FROM_OUTPUT | SECT_GC_ROOT;
  sinfo->stabstr->size = _xof_stringtab_size(sinfo->strings);

  if (skip != 0 && !build_cumulative_skips(abfd, secinfo, count))
    return false;
  return true;
}

xof_boolean _xof_discard_section_stabs(xof *abfd, asection *stabsec, void *psecinfo,
                                       xof_boolean (*reloc_symbol_deleted_p)(xof_vma, void *),
                                       void *cookie) {
  auto *secinfo = static_cast<stab_section_info *>(psecinfo);
  if (stabsec->size == 0 || stabsec->size % STABSIZE != 0 ||
      xof_section_rawsize(stabsec) % STABSIZE != 0 || discarded(stabsec) || secinfo == nullptr)
    return false;

  xof_size_type count = xof_section_rawsize(stabsec) / STABSIZE;
  heap_bytes stabbuf = read_whole(abfd, stabsec, xof_section_rawsize(stabsec), 0);
  if (stabbuf == nullptr)
    return false;

  xof_size_type skip = 0;
  int deleting = -1; // -1 outside any function, 1 inside a discarded one
  xof_byte *symend = stabbuf.get() + xof_section_rawsize(stabsec);
  xof_size_type *pstridx = secinfo->stridxs;
  for (xof_byte *sym = stabbuf.get(); sym < symend; sym += STABSIZE, pstridx++) {
    if (*pstridx == REMOVED)
      continue;
    int type = sym[TYPEOFF];
    xof_vma value_offset = static_cast<xof_vma>(sym - stabbuf.get()) + VALOFF;
    if (type == N_FUN) {
      if (abfd->xvec->xof_getx32(sym + STRDXOFF) == 0) {
        // The end of a function.
        if (deleting != 0) {
          skip++;
          *pstridx = REMOVED;
        }
        deleting = -1;
        continue;
      }
      deleting = reloc_symbol_deleted_p(value_offset, cookie) ? 1 : 0;
    }
    if (deleting == 1) {
      *pstridx = REMOVED;
      skip++;
    } else if (deleting == -1 && (type == N_STSYM || type == N_LCSYM) &&
               reloc_symbol_deleted_p(value_offset, cookie)) {
      *pstridx = REMOVED;
      skip++;
    }
  }

  stabsec->size -= skip * STABSIZE;
  if (stabsec->size == 0)
    stabsec->flags |= SECT_DROP_FROM_OUTPUT | SECT_GC_ROOT;
  if (skip != 0 && !build_cumulative_skips(abfd, secinfo, count))
    return false;
  return skip != 0;
}

xof_vma _xof_stab_section_offset(asection *stabsec, void *psecinfo, xof_vma offset) {
  auto *secinfo = static_cast<stab_section_info *>(psecinfo);
  if (secinfo == nullptr)
    return offset;
  if (offset >= xof_section_rawsize(stabsec))
    return offset - xof_section_rawsize(stabsec) + stabsec->size;
  if (secinfo->cumulative_skips == nullptr)
    return offset;
  xof_size_type i = offset / STABSIZE;
  if (secinfo->stridxs[i] == REMOVED)
    return static_cast<xof_vma>(-1);
  return offset - secinfo->cumulative_skips[i];
}

xof_boolean _xof_write_section_stabs(xof *output, stab_info *sinfo, asection *stabsec,
                                     void **psecinfo, xof_byte *contents) {
  auto *secinfo = static_cast<stab_section_info *>(*psecinfo);
  if (secinfo == nullptr)
    return xof_set_section_contents(output, stabsec->output_section, contents,
                                    static_cast<file_ptr>(stabsec->output_offset), stabsec->size);

  for (stab_excl_list *e = secinfo->excls; e != nullptr; e = e->next) {
    XOF_ASSERT(e->offset < xof_section_rawsize(stabsec));
    if (e->offset >= xof_section_rawsize(stabsec))
      continue;
    xof_byte *excl_sym = contents + e->offset;
    output->xvec->xof_putx32(e->val, excl_sym + VALOFF);
    excl_sym[TYPEOFF] = static_cast<xof_byte>(e->type);
  }

  xof_byte *tosym = contents;
  xof_byte *symend = contents + xof_section_rawsize(stabsec);
  xof_size_type *pstridx = secinfo->stridxs;
  for (xof_byte *sym = contents; sym < symend; sym += STABSIZE, pstridx++) {
    if (*pstridx == REMOVED)
      continue;
    if (tosym != sym)
      memmove(tosym, sym, STABSIZE);
    output->xvec->xof_putx32(*pstridx, tosym + STRDXOFF);
    if (sym[TYPEOFF] == 0) {
      // The one kept unit header describes the whole output section.
      XOF_ASSERT(sym == contents);
      output->xvec->xof_putx32(_xof_stringtab_size(sinfo->strings), tosym + VALOFF);
      output->xvec->xof_putx16(stabsec->output_section->size / STABSIZE - 1, tosym + DESCOFF);
    }
    tosym += STABSIZE;
  }
  XOF_ASSERT(static_cast<xof_size_type>(tosym - contents) == stabsec->size);
  return xof_set_section_contents(output, stabsec->output_section, contents,
                                  static_cast<file_ptr>(stabsec->output_offset), stabsec->size);
}

xof_boolean _xof_write_stab_strings(xof *output, stab_info *sinfo) {
  asection *stabstr = sinfo->stabstr;
  if (stabstr == nullptr || sinfo->strings == nullptr)
    return true;
  bool ok = true;
  if (!discarded(stabstr) && stabstr->output_section != nullptr) {
    XOF_ASSERT(stabstr->output_offset + _xof_stringtab_size(sinfo->strings) <=
               stabstr->output_section->size);
    file_ptr pos = stabstr->output_section->filepos + static_cast<file_ptr>(stabstr->output_offset);
    ok = xof_seek(output, pos, SEEK_SET) == 0 && _xof_stringtab_emit(output, sinfo->strings);
  }
  _xof_stab_info_free(sinfo);
  return ok;
}

void _xof_stab_info_free(stab_info *sinfo) {
  if (sinfo->strings != nullptr)
    _xof_stringtab_free(sinfo->strings);
  sinfo->strings = nullptr;
  xof_hash_table_free(&sinfo->includes);
}
