// The 32-bit a.out template: the exec header, symbols, relocations and string
// table in their file and canonical forms, and the per-file private data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "xof/libaout.h"

namespace {

// Fills the gaps in the standard table. Reading recognises a gap by the type ~0u, and the search
// by name passes over it because the name is null.
constexpr reloc_howto_type NO_HOWTO = {
    .type = ~0u,
    .rightshift = 0,
    .size = 0,
    .bitsize = 0,
    .pc_relative = false,
    .bitpos = 0,
    .complain_on_overflow = complain_overflow_dont,
    .special_function = nullptr,
    .name = nullptr,
    .partial_inplace = false,
    .src_mask = 0,
    .dst_mask = 0,
    .pcrel_offset = false,
};

// Builds a row whose addend lives in the section contents: the same mask serves for extracting the
// old value and for storing the new one. There is no shift, since standard entries describe whole
// fields.
constexpr reloc_howto_type std_row(unsigned int type, int size, unsigned int bits, bool pcrel,
                                   complain_overflow ov, const char *name, bool inplace,
                                   xof_vma mask) {
  return {type, 0, size, bits, pcrel, 0, ov, nullptr, name, inplace, mask, mask, false};
}

// Builds a row for entries that carry their own addend. The source mask is 0 because nothing is
// taken from the section contents, and just the bits in mask are replaced there.
constexpr reloc_howto_type ext_row(unsigned int type, unsigned int shift, int size,
                                   unsigned int bits, bool pcrel, complain_overflow ov,
                                   const char *name, xof_vma mask, bool pcrel_offset = false) {
  return {type, shift, size, bits, pcrel, 0, ov, nullptr, name, false, 0, mask, pcrel_offset};
}

constexpr auto bf = complain_overflow_bitfield;
constexpr auto sg = complain_overflow_signed;
constexpr auto no = complain_overflow_dont;

// Whether SIZE bytes at POS can lie in the file; sizes read from headers are
// checked before anything is allocated for them.
bool fits_file(xof *abfd, file_ptr pos, xof_size_type size) {
  file_ptr file_size = xof_get_size(abfd);
  if (file_size <= 0)
    return true; // a stream whose size is unknown: the read will tell
  // Subtracting pos from the file size avoids the overflow that pos plus size could have. In a
  // file of 1000 bytes, 100 bytes at position 900 pass and 101 are refused.
  if (pos < 0 || pos > file_size || size > static_cast<xof_size_type>(file_size - pos)) {
    xof_set_error(xof_error_file_truncated);
    return false;
  }
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Relocation description tables

constinit const reloc_howto_type aout_32_std_howto_table[41] = {
    std_row(0, RSIZE_1_BYTE, 8, false, bf, "8", true, 0xff),
    std_row(1, RSIZE_2_BYTES, 16, false, bf, "16", true, 0xffff),
    std_row(2, RSIZE_4_BYTES, 32, false, bf, "32", true, 0xffffffff),
    std_row(3, RSIZE_8_BYTES, 64, false, bf, "64", true, 0xdeaddead),
    std_row(4, RSIZE_1_BYTE, 8, true, sg, "DISP8", true, 0xff),
    std_row(5, RSIZE_2_BYTES, 16, true, sg, "DISP16", true, 0xffff),
    std_row(6, RSIZE_4_BYTES, 32, true, sg, "DISP32", true, 0xffffffff),
    std_row(7, RSIZE_8_BYTES, 64, true, sg, "DISP64", true, 0xfeedface),
    std_row(8, RSIZE_4_BYTES, 0, false, bf, "GOT_REL", false, 0),
    std_row(9, RSIZE_2_BYTES, 16, false, bf, "BASE16", false, 0xffffffff),
    std_row(10, RSIZE_4_BYTES, 32, false, bf, "BASE32", false, 0xffffffff),
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    std_row(16, RSIZE_4_BYTES, 0, false, bf, "JMP_TABLE", false, 0),
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    std_row(32, RSIZE_4_BYTES, 0, false, bf, "RELATIVE", false, 0),
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    NO_HOWTO,
    std_row(40, RSIZE_4_BYTES, 0, false, bf, "BASEREL", false, 0),
};

// Reading picks a row by its position while writing stores the row's type field, so the two have
// to agree for an entry to survive a round trip. Rows 24 and 25 are placeholders with type 0 that
// keep row 26 in its place.
constinit const reloc_howto_type aout_32_ext_howto_table[27] = {
    ext_row(0, 0, RSIZE_1_BYTE, 8, false, bf, "8", 0xff),
    ext_row(1, 0, RSIZE_2_BYTES, 16, false, bf, "16", 0xffff),
    ext_row(2, 0, RSIZE_4_BYTES, 32, false, bf, "32", 0xffffffff),
    ext_row(3, 0, RSIZE_1_BYTE, 8, true, sg, "DISP8", 0xff),
    ext_row(4, 0, RSIZE_2_BYTES, 16, true, sg, "DISP16", 0xffff),
    ext_row(5, 0, RSIZE_4_BYTES, 32, true, sg, "DISP32", 0xffffffff),
    ext_row(6, 2, RSIZE_4_BYTES, 30, true, sg, "WDISP30", 0x3fffffff),
    ext_row(7, 2, RSIZE_4_BYTES, 22, true, sg, "WDISP22", 0x3fffff),
    ext_row(8, 10, RSIZE_4_BYTES, 22, false, bf, "HI22", 0x3fffff),
    ext_row(9, 0, RSIZE_4_BYTES, 22, false, bf, "22", 0x3fffff),
    ext_row(10, 0, RSIZE_4_BYTES, 13, false, bf, "13", 0x1fff),
    ext_row(11, 0, RSIZE_4_BYTES, 10, false, no, "LO10", 0x3ff),
    ext_row(12, 0, RSIZE_4_BYTES, 32, false, bf, "SFA_BASE", 0xffffffff),
    ext_row(13, 0, RSIZE_4_BYTES, 32, false, bf, "SFA_OFF13", 0xffffffff),
    ext_row(14, 0, RSIZE_4_BYTES, 10, false, no, "BASE10", 0x3ff),
    ext_row(15, 0, RSIZE_4_BYTES, 13, false, sg, "BASE13", 0x1fff),
    ext_row(16, 10, RSIZE_4_BYTES, 22, false, bf, "BASE22", 0x3fffff),
    ext_row(17, 0, RSIZE_4_BYTES, 10, true, no, "PC10", 0x3ff, true),
    ext_row(18, 10, RSIZE_4_BYTES, 22, true, sg, "PC22", 0x3fffff, true),
    ext_row(19, 2, RSIZE_4_BYTES, 30, true, sg, "JMP_TBL", 0x3fffffff),
    ext_row(20, 0, RSIZE_4_BYTES, 0, false, bf, "SEGOFF16", 0),
    ext_row(21, 0, RSIZE_4_BYTES, 0, false, bf, "GLOB_DAT", 0),
    ext_row(22, 0, RSIZE_4_BYTES, 0, false, bf, "JMP_SLOT", 0),
    ext_row(23, 0, RSIZE_4_BYTES, 0, false, bf, "RELATIVE", 0),
    ext_row(0, 0, RSIZE_1_BYTE, 0, false, no, "R_SPARC_NONE", 0, true),
    ext_row(0, 0, RSIZE_1_BYTE, 0, false, no, "R_SPARC_NONE", 0, true),
    ext_row(26, 0, RSIZE_4_BYTES, 32, false, no, "R_SPARC_REV32", 0xffffffff),
};

// ---------------------------------------------------------------------------
// The exec header

void aout_32_swap_exec_header_in(xof *abfd, const external_exec *bytes, internal_exec *execp) {
  // The target's header accessors take care of the byte order, so the internal header is in host
  // order. The structure is cleared first, which leaves members without a counterpart in the file
  // at zero.
  const xof_target *t = abfd->xvec;
  *execp = internal_exec{};
  execp->a_info = static_cast<uint32_t>(t->xof_h_getx32(bytes->e_info));
  execp->a_text = t->xof_h_getx32(bytes->e_text);
  execp->a_data = t->xof_h_getx32(bytes->e_data);
  execp->a_bss = t->xof_h_getx32(bytes->e_bss);
  execp->a_syms = t->xof_h_getx32(bytes->e_syms);
  execp->a_entry = t->xof_h_getx32(bytes->e_entry);
  execp->a_trsize = t->xof_h_getx32(bytes->e_trsize);
  execp->a_drsize = t->xof_h_getx32(bytes->e_drsize);
}

// The counterpart of reading the header: the same eight fields go out in the target's byte order.
// The caller is left to write the resulting bytes to the file.
void aout_32_swap_exec_header_out(xof *abfd, const internal_exec *execp, external_exec *bytes) {
  const xof_target *t = abfd->xvec;
  t->xof_h_putx32(execp->a_info, bytes->e_info);
  t->xof_h_putx32(execp->a_text, bytes->e_text);
  t->xof_h_putx32(execp->a_data, bytes->e_data);
  t->xof_h_putx32(execp->a_bss, bytes->e_bss);
  t->xof_h_putx32(execp->a_syms, bytes->e_syms);
  t->xof_h_putx32(execp->a_entry, bytes->e_entry);
  t->xof_h_putx32(execp->a_trsize, bytes->e_trsize);
  t->xof_h_putx32(execp->a_drsize, bytes->e_drsize);
}

// The answer has two parts: the code for the header, and unknown, which tells whether the machine
// is acceptable at all. M_UNKNOWN with unknown false is a valid result, so callers have to test
// the flag and not the code.
machine_type aout_32_machine_type(xof_architecture arch, unsigned long machine,
                                  xof_boolean *unknown) {
  *unknown = true;
  machine_type arch_flags = M_UNKNOWN;
  switch (arch) {
  case xof_arch_sparc:
    if (machine == 0 || machine == 1 || (machine >= 3 && machine <= 10))
      arch_flags = M_SPARC;
    else if (machine == 2)
      arch_flags = M_SPARCLET;
    break;
  case xof_arch_m68k:
    switch (machine) {
    case 0:
    case 3:
      arch_flags = M_68010;
      break;
    // This machine is accepted although it has no code of its own, so the flag is cleared by hand
    // and M_UNKNOWN is returned.
    case 1:
      *unknown = false;
      break;
    case 4:
      arch_flags = M_68020;
      break;
    default:
      break;
    }
    break;
  case xof_arch_i386:
    if (machine == 0 || machine == MACH_I386 || machine == MACH_I386_INTEL)
      arch_flags = M_386;
    break;
  case xof_arch_mips:
    switch (machine) {
    case 0:
    case 3000:
    case 3900:
      arch_flags = M_MIPS1;
      break;
    case 5:
    case 16:
    case 32:
    case 33:
    case 64:
    case 65:
    case 4000:
    case 4010:
    case 4100:
    case 4300:
    case 4400:
    case 4600:
    case 4650:
    case 6000:
    case 8000:
    case 9000:
    case 10000:
    case 12000:
    case 14000:
    case 16000:
    case 887682:
    case 12310201:
      arch_flags = M_MIPS2;
      break;
    default:
      break;
    }
    break;
  // As with m68k machine 1, the architecture is accepted without a machine code, whatever the
  // machine number is.
  case xof_arch_vax:
    *unknown = false;
    break;
  default:
    // arm, ns32k, cris and m88k have no architecture record in this system.
    break;
  }
  // Finding a code implies that the machine is known, so the cases above do not have to clear the
  // flag themselves when they set one.
  if (arch_flags != M_UNKNOWN)
    *unknown = false;
  return arch_flags;
}

// ---------------------------------------------------------------------------
// Symbols

namespace {

flagword visibility(unsigned int type) { return (type & N_EXT) != 0 ? SYM_GLOBAL : SYM_LOCAL; }

// Maps the kind bits of a type byte to a section of this file. Kinds other than text, data and
// bss, undefined ones included, fall back to the absolute section.
asection *section_of_kind(aoutdata *d, unsigned int kind) {
  switch (kind) {
  case N_TEXT:
    return d->textsec;
  case N_DATA:
    return d->datasec;
  case N_BSS:
    return d->bsssec;
  default:
    return xof_abs_section_ptr;
  }
}

// Section, flags and value of one entry by its type byte.
void translate_from_native_sym_flags(xof *abfd, aout_symbol *cache_ptr) {
  aoutdata *d = aout_data(abfd);
  unsigned int type = cache_ptr->type;
  // File values are absolute addresses while symbols in memory are relative to their section:
  // 0x1234 in text at 0x1000 becomes 0x234. translate_to_native_sym_flags adds the address back
  // when writing.
  auto minus_vma = [&](asection *sec) {
    cache_ptr->section = sec;
    cache_ptr->value -= sec->vma;
  };

  // Stabs are sorted out first because their type bytes match no case below and would end up in
  // the absolute section. The kind bits still name a section: N_SLINE is 0x44, which masked with
  // N_TYPE gives N_TEXT, so line entries become offsets into the text.
  if ((type & N_STAB) != 0 || type == N_FN) {
    cache_ptr->flags = SYM_DEBUG_ENTRY;
    minus_vma(section_of_kind(d, type & N_TYPE));
    return;
  }
  switch (type) {
  case N_UNDF | N_EXT:
    // An undefined external symbol with a value is a common symbol, and the value is its size.
    // With value 0 it is a plain reference.
    if (cache_ptr->value != 0) {
      cache_ptr->section = xof_com_section_ptr;
      cache_ptr->flags = SYM_GLOBAL;
    } else {
      cache_ptr->section = xof_und_section_ptr;
      cache_ptr->flags = 0;
    }
    return;
  case N_TEXT:
  case N_TEXT | N_EXT:
  case N_DATA:
  case N_DATA | N_EXT:
  case N_BSS:
  case N_BSS | N_EXT:
    cache_ptr->flags = visibility(type);
    minus_vma(section_of_kind(d, type & N_TYPE));
    return;
  case N_SETV:
  case N_SETV | N_EXT:
    cache_ptr->flags = visibility(type);
    minus_vma(d->datasec);
    return;
  // The section alone marks the symbol as indirect. The debugging flag makes the writer copy the
  // original type byte back out.
  case N_INDR:
  case N_INDR | N_EXT:
    cache_ptr->section = xof_ind_section_ptr;
    cache_ptr->flags = visibility(type) | SYM_DEBUG_ENTRY | SYM_ALIAS_LINK;
    return;
  case N_WEAKU:
    cache_ptr->section = xof_und_section_ptr;
    cache_ptr->flags = SYM_WEAK;
    return;
  case N_WEAKA:
    cache_ptr->section = xof_abs_section_ptr;
    cache_ptr->flags = SYM_WEAK;
    return;
  // Weak types have no separate external form, so each appears once and the result carries neither
  // the global nor the local flag.
  case N_WEAKT:
  case N_WEAKD:
  case N_WEAKB:
    cache_ptr->flags = SYM_WEAK;
    minus_vma(type == N_WEAKT ? d->textsec : type == N_WEAKD ? d->datasec : d->bsssec);
    return;
  case N_SETA:
  case N_SETA | N_EXT:
  case N_SETT:
  case N_SETT | N_EXT:
  case N_SETD:
  case N_SETD | N_EXT:
  case N_SETB:
  case N_SETB | N_EXT:
    // Set elements keep the value as read; the linker places them.
    cache_ptr->flags |= SYM_SET_ELEMENT;
    // The set types run parallel to the plain ones, so subtracting a fixed distance yields the
    // plain kind: N_SETT 0x16 less 0x12 is 4, which is N_TEXT. Masking with N_TYPE drops the
    // external bit first.
    cache_ptr->section = section_of_kind(d, (type & N_TYPE) - (N_SETA - N_ABS));
    return;
  case N_WARNING:
    cache_ptr->section = xof_abs_section_ptr;
    cache_ptr->flags = SYM_LINK_WARNING | SYM_DEBUG_ENTRY;
    return;
  // Absolute symbols arrive here, as do type bytes not listed above, including an undefined one
  // without the external bit. The value is kept as read.
  default:
    cache_ptr->section = xof_abs_section_ptr;
    cache_ptr->flags = visibility(type);
    return;
  }
}

} // namespace

// Converts count raw entries into the array at in. Names point straight into str, so the string
// table must outlive the symbols. On false the array is filled only in part, and the caller should
// discard it.
xof_boolean aout_32_translate_symbol_table(xof *abfd, aout_symbol *in, const external_nlist *ext,
                                           xof_size_type count, const char *str,
                                           xof_size_type strsize, xof_boolean dynamic) {
  const xof_target *t = abfd->xvec;
  for (const external_nlist *end = ext + count; ext < end; ext++, in++) {
    in->the_xof = abfd;
    xof_vma x = t->xof_h_getx32(ext->e_strx);
    // In an ordinary table index 0 stands for no name. In a dynamic one it is an offset like the
    // others, so it is checked and used as such.
    if (dynamic || x != 0) {
      // The index comes from the file, so it is checked against the table size before a pointer is
      // formed. With no string table strsize is 0, and an entry with a nonzero index fails.
      if (x >= strsize)
        return false;
      in->name = str + x;
    } else {
      in->name = "";
    }
    // Values are sign-extended from 32 bits: 0xfffffff0 becomes minus 16 in the wider address
    // type.
    in->value = static_cast<xof_vma>(t->xof_h_getx_signed_32(ext->e_value));
    in->desc = static_cast<short>(t->xof_h_getx16(ext->e_desc));
    in->other = static_cast<char>(ext->e_other[0]);
    in->type = ext->e_type[0];
    // Cleared before the type is translated, because the case for set elements adds its flag to
    // what is already there.
    in->flags = 0;
    in->udata.p = nullptr;
    translate_from_native_sym_flags(abfd, in);
    if (dynamic)
      in->flags |= SYM_FROM_DYNSYM;
  }
  return true;
}

// Loads the raw entries and the string table, each only if it is not in memory yet. After the
// minisymbol reader has taken the entries away, another call therefore reads them again and keeps
// the strings. A file without symbols succeeds with both pointers null.
xof_boolean aout_get_external_symbols(xof *abfd) {
  aoutdata *d = aout_data(abfd);
  internal_exec *h = d->hdr;
  if (d->external_syms == nullptr) {
    xof_size_type count = h->a_syms / EXTERNAL_NLIST_SIZE;
    if (count == 0)
      return true;
    xof_size_type amt = count * EXTERNAL_NLIST_SIZE;
    if (!fits_file(abfd, d->sym_filepos, amt))
      return false;
    auto *syms = static_cast<external_nlist *>(xof_malloc(amt));
    if (syms == nullptr)
      return false;
    if (xof_seek(abfd, d->sym_filepos, SEEK_SET) != 0 || xof_bread(syms, amt, abfd) != amt) {
      free(syms);
      return false;
    }
    // Stored only after the whole table has been read, so a failed read leaves no half-filled
    // cache behind.
    d->external_syms = syms;
    d->external_sym_count = count;
  }

  if (d->external_strings == nullptr && h->a_syms != 0) {
    unsigned char string_chars[4];
    if (xof_seek(abfd, d->str_filepos, SEEK_SET) != 0 || xof_bread(string_chars, 4, abfd) != 4)
      return false;
    xof_size_type stringsize = abfd->xvec->xof_h_getx32(string_chars);
    // The length word counts its own four bytes, so 4 is an empty table and a smaller number is
    // malformed. The check also keeps the subtraction below from wrapping.
    if (stringsize < 4) {
      xof_set_error(xof_error_bad_value);
      return false;
    }
    if (!fits_file(abfd, d->str_filepos, stringsize))
      return false;
    // Leaves a place at the front for the length word, so that offsets from the file index the
    // buffer directly, and one more byte for a terminator.
    auto *strings = static_cast<char *>(xof_malloc(stringsize + 1));
    if (strings == nullptr)
      return false;
    // Goes on reading right behind the four length bytes; seeking elsewhere in between would fill
    // the buffer with the wrong data.
    if (xof_bread(strings + 4, stringsize - 4, abfd) != stringsize - 4) {
      free(strings);
      return false;
    }
    // Index 0 is the empty name, and the last name always ends.
    strings[0] = '\0';
    strings[stringsize - 1] = '\0';
    strings[stringsize] = '\0';
    d->external_strings = strings;
    d->external_string_size = stringsize;
  }
  return true;
}

// Gives back the raw tables. The entries can go at any time because translated symbols hold copies
// of their fields, but the strings stay while translated symbols exist.
void aout_link_free_symbols(xof *abfd) {
  aoutdata *d = aout_data(abfd);
  free(d->external_syms);
  d->external_syms = nullptr;
  d->external_sym_count = 0;
  // The names of translated symbols point into the strings.
  if (d->symbols == nullptr) {
    free(d->external_strings);
    d->external_strings = nullptr;
    d->external_string_size = 0;
  }
}

// Translates the whole table once and keeps it for later calls. An empty table also succeeds and
// leaves d->symbols null, so callers have to go by symcount and not by the pointer.
xof_boolean aout_32_slurp_symbol_table(xof *abfd) {
  aoutdata *d = aout_data(abfd);
  if (d->symbols != nullptr)
    return true;
  // Raw entries that were loaded before this call belong to someone else's work and are left in
  // place. Those loaded here are dropped again at the end to save memory, while the strings are
  // kept for the names.
  bool old_external = d->external_syms != nullptr;
  if (!aout_get_external_symbols(abfd))
    return false;
  xof_size_type count = d->external_sym_count;
  if (count == 0)
    return true;
  auto *cached = static_cast<aout_symbol *>(xof_zmalloc2(count, sizeof(aout_symbol)));
  if (cached == nullptr)
    return false;
  if (!aout_32_translate_symbol_table(abfd, cached, d->external_syms, count, d->external_strings,
                                      d->external_string_size, false)) {
    free(cached);
    return false;
  }
  abfd->symcount = static_cast<unsigned int>(count);
  d->symbols = cached;
  if (!old_external) {
    free(d->external_syms);
    d->external_syms = nullptr;
  }
  return true;
}

// Returns the bytes needed for the pointer array, with one extra for the closing null: 10 symbols
// and 8-byte pointers make 88. The table is read first so that symcount is the real number.
long aout_32_get_symtab_upper_bound(xof *abfd) {
  if (!aout_32_slurp_symbol_table(abfd))
    return -1;
  return (static_cast<long>(abfd->symcount) + 1) * static_cast<long>(sizeof(asymbol *));
}

// location must have the room reported by aout_32_get_symtab_upper_bound. The pointers lead into
// the cached table, so they become invalid when the cached information is freed.
long aout_32_canonicalize_symtab(xof *abfd, asymbol **location) {
  if (!aout_32_slurp_symbol_table(abfd))
    return -1;
  aout_symbol *symbase = aout_data(abfd)->symbols;
  for (unsigned int i = 0; i < abfd->symcount; i++)
    *location++ = &symbase[i];
  *location = nullptr;
  return abfd->symcount;
}

// Allocates a complete aout_symbol even though the result has the generic type, because other
// functions here convert the pointer back to reach desc, other and type.
asymbol *aout_32_make_empty_symbol(xof *abfd) {
  auto *s = static_cast<aout_symbol *>(xof_zalloc(abfd, sizeof(aout_symbol)));
  if (s == nullptr)
    return nullptr;
  s->the_xof = abfd;
  return s;
}

// ---------------------------------------------------------------------------
// Relocations

namespace {

bool header_big_endian(const xof *abfd) { return abfd->xvec->header_byteorder == XOF_ENDIAN_BIG; }

// The index is 24 bits wide and has no accessor of its own, so it is put together from bytes: 01
// 02 03 is 0x010203 in a big-endian file and 0x030201 in a little-endian one.
unsigned long get_index(const xof *abfd, const unsigned char *r_index) {
  if (header_big_endian(abfd))
    return (static_cast<unsigned long>(r_index[0]) << 16) | (r_index[1] << 8) | r_index[2];
  return (static_cast<unsigned long>(r_index[2]) << 16) | (r_index[1] << 8) | r_index[0];
}

// The reverse of get_index. Bits above the lowest 24 are dropped without notice, so larger symbol
// numbers cannot be expressed.
void put_index(const xof *abfd, unsigned long index, unsigned char *r_index) {
  if (header_big_endian(abfd)) {
    r_index[0] = static_cast<unsigned char>(index >> 16);
    r_index[1] = static_cast<unsigned char>(index >> 8);
    r_index[2] = static_cast<unsigned char>(index);
  } else {
    r_index[2] = static_cast<unsigned char>(index >> 16);
    r_index[1] = static_cast<unsigned char>(index >> 8);
    r_index[0] = static_cast<unsigned char>(index);
  }
}

// The symbol and addend of an entry: a symbol of the array, or a section
// kind whose addend is taken relative to the section's address.
void move_address(xof *abfd, arelent *cache_ptr, bool r_extern, unsigned long r_index,
                  asymbol **symbols, xof_vma ad) {
  aoutdata *su = aout_data(abfd);
  if (r_extern) {
    // Points into the caller's symbol array and not at the symbol itself, so the array has to live
    // as long as the relocation. The callers have checked r_index against the symbol count.
    cache_ptr->sym_ptr_ptr = symbols + r_index;
    cache_ptr->addend = ad;
    return;
  }
  asection *sec;
  switch (r_index) {
  case N_TEXT:
  case N_TEXT | N_EXT:
    sec = su->textsec;
    break;
  case N_DATA:
  case N_DATA | N_EXT:
    sec = su->datasec;
    break;
  case N_BSS:
  case N_BSS | N_EXT:
    sec = su->bsssec;
    break;
  default:
    // Kinds without a section of their own, N_ABS among them, refer to the symbol of the absolute
    // section and keep the addend as given.
    cache_ptr->sym_ptr_ptr = &xof_abs_section.extra->symbol;
    cache_ptr->addend = ad;
    return;
  }
  cache_ptr->sym_ptr_ptr = xof_section_symbol_ptr_ptr(sec);
  // The section symbol brings the section address back in, so it is taken out here. For a standard
  // entry ad is 0, and text at 0x1000 gives an addend of minus 0x1000, which offsets the full
  // address held in the contents.
  cache_ptr->addend = ad - sec->vma;
}

} // namespace

void aout_32_swap_std_reloc_in(xof *abfd, const reloc_std_external *bytes, arelent *cache_ptr,
                               asymbol **symbols, xof_size_type symcount) {
  cache_ptr->address = abfd->xvec->xof_h_getx32(bytes->r_address);
  unsigned long r_index = get_index(abfd, bytes->r_index);
  unsigned int t = bytes->r_type[0];
  bool r_extern, r_pcrel, r_baserel, r_jmptable, r_relative;
  unsigned int r_length;
  // The flag bits of the type byte are arranged differently for the two byte orders, so each has
  // its own set of masks.
  if (header_big_endian(abfd)) {
    r_extern = (t & RELOC_STD_BITS_EXTERN_BIG) != 0;
    r_pcrel = (t & RELOC_STD_BITS_PCREL_BIG) != 0;
    r_baserel = (t & RELOC_STD_BITS_BASEREL_BIG) != 0;
    r_jmptable = (t & RELOC_STD_BITS_JMPTABLE_BIG) != 0;
    r_relative = (t & RELOC_STD_BITS_RELATIVE_BIG) != 0;
    r_length = (t & RELOC_STD_BITS_LENGTH_BIG) >> RELOC_STD_BITS_LENGTH_SH_BIG;
  } else {
    r_extern = (t & RELOC_STD_BITS_EXTERN_LITTLE) != 0;
    r_pcrel = (t & RELOC_STD_BITS_PCREL_LITTLE) != 0;
    r_baserel = (t & RELOC_STD_BITS_BASEREL_LITTLE) != 0;
    r_jmptable = (t & RELOC_STD_BITS_JMPTABLE_LITTLE) != 0;
    r_relative = (t & RELOC_STD_BITS_RELATIVE_LITTLE) != 0;
    r_length = (t & RELOC_STD_BITS_LENGTH_LITTLE) >> RELOC_STD_BITS_LENGTH_SH_LITTLE;
  }
  // The table position is assembled from the flags: length 2 with the pc-relative bit is 6,
  // DISP32, and length 2 with the base-relative bit is 10, BASE32. aout_32_swap_std_reloc_out
  // relies on the same weights when it takes a type apart.
  unsigned int howto_idx =
      r_length + 4 * r_pcrel + 8 * r_baserel + 16 * r_jmptable + 32 * r_relative;
  // Combinations that land beyond the table or in a gap get a null howto, as 18 does for a jump
  // table entry with length 2. Users of the relocation have to expect that.
  if (howto_idx < 41 && aout_32_std_howto_table[howto_idx].type != ~0u)
    cache_ptr->howto = &aout_32_std_howto_table[howto_idx];
  else
    cache_ptr->howto = nullptr;

  // Base-relative entries always name a symbol.
  if (r_baserel)
    r_extern = true;
  // An index beyond the symbol table would make a pointer past the end of the array, so the entry
  // is turned into an absolute one. This comes after base-relative entries were made external, so
  // that they are checked as well.
  if (r_extern && r_index >= symcount) {
    r_extern = false;
    r_index = N_ABS;
  }
  // The standard form has no addend field; the addend sits in the section contents, hence the 0.
  move_address(abfd, cache_ptr, r_extern, r_index, symbols, 0);
}

void aout_32_swap_ext_reloc_in(xof *abfd, const reloc_ext_external *bytes, arelent *cache_ptr,
                               asymbol **symbols, xof_size_type symcount) {
  cache_ptr->address = abfd->xvec->xof_h_getx32(bytes->r_address);
  unsigned long r_index = get_index(abfd, bytes->r_index);
  unsigned int t = bytes->r_type[0];
  bool r_extern;
  unsigned int r_type;
  if (header_big_endian(abfd)) {
    r_extern = (t & RELOC_EXT_BITS_EXTERN_BIG) != 0;
    r_type = (t & RELOC_EXT_BITS_TYPE_BIG) >> RELOC_EXT_BITS_TYPE_SH_BIG;
  } else {
    r_extern = (t & RELOC_EXT_BITS_EXTERN_LITTLE) != 0;
    r_type = (t & RELOC_EXT_BITS_TYPE_LITTLE) >> RELOC_EXT_BITS_TYPE_SH_LITTLE;
  }
  // The type is used as the table position directly; numbers from 27 up have no row and give a
  // null howto.
  cache_ptr->howto = r_type < 27 ? &aout_32_ext_howto_table[r_type] : nullptr;

  // The base-relative kinds always name a symbol.
  if (r_type == 14 || r_type == 15 || r_type == 16)
    r_extern = true;
  // The same fallback as for standard entries: an index outside the symbol table becomes absolute,
  // and the entry keeps its addend.
  if (r_extern && r_index >= symcount) {
    r_extern = false;
    r_index = N_ABS;
  }
  move_address(abfd, cache_ptr, r_extern, r_index, symbols,
               static_cast<xof_vma>(abfd->xvec->xof_h_getx_signed_32(bytes->r_addend)));
}

namespace {

// A section that was not assigned to an output section stands for itself, which is the case when a
// file is written without a link.
asection *output_of(asection *sec) {
  return sec->output_section != nullptr ? sec->output_section : sec;
}

} // namespace

void aout_32_swap_std_reloc_out(xof *abfd, const arelent *g, reloc_std_external *natptr) {
  asymbol *sym = *g->sym_ptr_ptr;
  asection *output_section = output_of(sym->section);
  abfd->xvec->xof_h_putx32(g->address, natptr->r_address);

  // The howto's size code goes into the length field as it is, except for eight bytes, whose code
  // differs from the length 3 used in the file.
  int r_length = g->howto->size;
  if (r_length == RSIZE_8_BYTES)
    r_length = 3;
  bool r_pcrel = g->howto->pc_relative;
  // The type of a standard howto is its table position, so its bits give the flags back: BASE32 is
  // 10, which is 8 for base-relative plus length 2.
  bool r_baserel = (g->howto->type & 8) != 0;
  bool r_jmptable = (g->howto->type & 16) != 0;
  bool r_relative = (g->howto->type & 32) != 0;

  bool r_extern;
  unsigned long r_index;
  // These symbols have no address that a section could stand for, or may still be replaced by
  // another definition, so the entry names the symbol. Other symbols are expressed through their
  // output section.
  if (xof_is_com_section(output_section) || xof_is_abs_section(output_section) ||
      xof_is_und_section(output_section) || (sym->flags & SYM_WEAK) != 0) {
    if (sym == xof_section_made_symbol(xof_abs_section_ptr)) {
      // The absolute section's own symbol is no symbol of the output.
      r_index = N_ABS;
      r_extern = false;
    } else {
      // The number assigned when the symbol was written, so the symbol table has to go out first.
      r_index = static_cast<unsigned long>(sym->udata.i);
      r_extern = true;
    }
  } else {
    r_extern = false;
    // The target index was set to N_TEXT, N_DATA or N_BSS when the section was created, and
    // move_address turns it back into a section on reading.
    r_index = static_cast<unsigned long>(xof_section_target_index(output_section));
  }

  put_index(abfd, r_index, natptr->r_index);
  unsigned char t;
  if (header_big_endian(abfd))
    t = (r_extern ? RELOC_STD_BITS_EXTERN_BIG : 0) | (r_pcrel ? RELOC_STD_BITS_PCREL_BIG : 0) |
        (r_baserel ? RELOC_STD_BITS_BASEREL_BIG : 0) |
        (r_jmptable ? RELOC_STD_BITS_JMPTABLE_BIG : 0) |
        (r_relative ? RELOC_STD_BITS_RELATIVE_BIG : 0) | (r_length << RELOC_STD_BITS_LENGTH_SH_BIG);
  else
    t = (r_extern ? RELOC_STD_BITS_EXTERN_LITTLE : 0) |
        (r_pcrel ? RELOC_STD_BITS_PCREL_LITTLE : 0) |
        (r_baserel ? RELOC_STD_BITS_BASEREL_LITTLE : 0) |
        (r_jmptable ? RELOC_STD_BITS_JMPTABLE_LITTLE : 0) |
        (r_relative ? RELOC_STD_BITS_RELATIVE_LITTLE : 0) |
        (r_length << RELOC_STD_BITS_LENGTH_SH_LITTLE);
  natptr->r_type[0] = t;
}

void aout_32_swap_ext_reloc_out(xof *abfd, const arelent *g, reloc_ext_external *natptr) {
  asymbol *sym = *g->sym_ptr_ptr;
  asection *output_section = output_of(sym->section);
  abfd->xvec->xof_h_putx32(g->address, natptr->r_address);

  unsigned int r_type = g->howto->type;
  xof_vma r_addend = g->addend;
  // The file holds an address for section symbols, so the section's address is added: addend 0x10
  // in a section at 0x2000 is written as 0x2010. move_address subtracts it when the entry is read.
  if ((sym->flags & SYM_NAMES_SECTION) != 0)
    r_addend += output_section->vma;

  bool r_extern;
  unsigned long r_index;
  if (xof_is_abs_section(sym->section)) {
    r_extern = false;
    r_index = N_ABS;
  } else if ((sym->flags & SYM_NAMES_SECTION) != 0) {
    r_extern = false;
    r_index = static_cast<unsigned long>(xof_section_target_index(output_section));
  } else {
    r_extern = xof_is_und_section(sym->section) || (sym->flags & SYM_GLOBAL) != 0;
    r_index = static_cast<unsigned long>(sym->udata.i);
  }

  put_index(abfd, r_index, natptr->r_index);
  if (header_big_endian(abfd))
    natptr->r_type[0] = static_cast<unsigned char>((r_extern ? RELOC_EXT_BITS_EXTERN_BIG : 0) |
                                                   (r_type << RELOC_EXT_BITS_TYPE_SH_BIG));
  else
    natptr->r_type[0] = static_cast<unsigned char>((r_extern ? RELOC_EXT_BITS_EXTERN_LITTLE : 0) |
                                                   (r_type << RELOC_EXT_BITS_TYPE_SH_LITTLE));
  abfd->xvec->xof_h_putx32(r_addend, natptr->r_addend);
}

// Reads a section's relocations once and attaches them to the section. They point into the symbols
// array of the first call; a later call with another array changes nothing, so that first array
// must stay alive.
xof_boolean aout_32_slurp_reloc_table(xof *abfd, asection *asect, asymbol **symbols) {
  aoutdata *d = aout_data(abfd);
  if (xof_section_relocation(asect) != nullptr)
    return true;
  // Relocations of such a section hang in a chain instead of a table, and
  // aout_32_canonicalize_reloc walks it.
  if ((asect->flags & SECT_READS_AS_ZERO) != 0)
    return true;

  xof_size_type reloc_size;
  if (asect == d->datasec)
    reloc_size = d->hdr->a_drsize;
  else if (asect == d->textsec)
    reloc_size = d->hdr->a_trsize;
  else if (asect == d->bsssec)
    return true;
  else {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  if (reloc_size == 0)
    return true;
  xof_size_type each_size = d->reloc_entry_size;
  // Bytes that do not make up a full entry are ignored: with 8-byte entries, 20 bytes give 2
  // relocations.
  xof_size_type count = reloc_size / each_size;
  if (count == 0)
    return true;
  if (!fits_file(abfd, xof_section_rel_filepos(asect), reloc_size))
    return false;
  if (xof_seek(abfd, xof_section_rel_filepos(asect), SEEK_SET) != 0)
    return false;

  auto *reloc_cache = static_cast<arelent *>(xof_zmalloc2(count, sizeof(arelent)));
  if (reloc_cache == nullptr)
    return false;
  auto *relocs = static_cast<xof_byte *>(xof_malloc(reloc_size));
  if (relocs == nullptr) {
    free(reloc_cache);
    return false;
  }
  if (xof_bread(relocs, reloc_size, abfd) != reloc_size) {
    free(relocs);
    free(reloc_cache);
    return false;
  }
  // Without a symbol array no index can name a symbol.
  xof_size_type symcount = symbols != nullptr ? abfd->symcount : 0;
  for (xof_size_type i = 0; i < count; i++) {
    if (each_size == RELOC_EXT_SIZE)
      aout_32_swap_ext_reloc_in(abfd, reinterpret_cast<reloc_ext_external *>(relocs) + i,
                                &reloc_cache[i], symbols, symcount);
    else
      aout_32_swap_std_reloc_in(abfd, reinterpret_cast<reloc_std_external *>(relocs) + i,
                                &reloc_cache[i], symbols, symcount);
  }
  // The raw entries are no longer needed, since the swap functions copied what they use. The
  // translated table passes to the section and is released by aout_32_xof_free_cached_info.
  free(relocs);
  if (!xof_section_set_relocation(asect, reloc_cache))
    return false;
  asect->reloc_count = static_cast<unsigned int>(count);
  return true;
}

// Returns the bytes for the pointer array, including the closing null, or -1. It goes by the sizes
// in the header and reads no entries, so it can be called before the relocations are loaded.
long aout_32_get_reloc_upper_bound(xof *abfd, asection *asect) {
  if (abfd->format != xof_object) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  if ((asect->flags & SECT_READS_AS_ZERO) != 0)
    return static_cast<long>(sizeof(arelent *) * (asect->reloc_count + 1));
  aoutdata *d = aout_data(abfd);
  xof_size_type size;
  if (asect == d->datasec)
    size = d->hdr->a_drsize;
  else if (asect == d->textsec)
    size = d->hdr->a_trsize;
  else if (asect == d->bsssec)
    return sizeof(arelent *);
  else {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  // Callers allocate what this answers: a table the file cannot hold is refused.
  if (size != 0 && !fits_file(abfd, xof_section_rel_filepos(asect), size))
    return -1;
  // 24 bytes of standard 8-byte entries are 3 relocations, so room for 4 pointers is reported.
  return static_cast<long>((size / d->reloc_entry_size + 1) * sizeof(arelent *));
}

// Fills relptr with pointers to the relocations and a closing null, and returns their number. The
// array needs the size given by aout_32_get_reloc_upper_bound, and the pointers last as long as
// the section's table or chain.
long aout_32_canonicalize_reloc(xof *abfd, asection *section, arelent **relptr, asymbol **symbols) {
  aoutdata *d = aout_data(abfd);
  if (section == d->bsssec) {
    *relptr = nullptr;
    return 0;
  }
  if (!aout_32_slurp_reloc_table(abfd, section, symbols))
    return -1;
  unsigned int count;
  if ((section->flags & SECT_READS_AS_ZERO) != 0) {
    // Relocations of this kind stay in their chain; none is read from the file.
    struct chain {
      // The nodes are reached through a cast, so this layout has to match the one used where the
      // chain is built.
      arelent relent;
      chain *next;
    };
    count = 0;
    for (auto *c = reinterpret_cast<chain *>(xof_section_constructor_chain(section));
         c != nullptr && count < section->reloc_count; c = c->next, count++)
      *relptr++ = &c->relent;
  } else {
    arelent *tblptr = xof_section_relocation(section);
    // The count is raised in the condition itself, so the loop copies exactly reloc_count
    // pointers, and none when there is no table.
    for (count = 0; tblptr != nullptr && count++ < section->reloc_count;)
      *relptr++ = tblptr++;
  }
  *relptr = nullptr;
  return section->reloc_count;
}

// Translates a generic relocation code into a row of the table that fits the file's entry size, or
// null when a.out has no equivalent. The tables are constant and only the return type hides that,
// so callers must not write through the result.
reloc_howto_type *aout_32_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code) {
  auto std_row = [](int i) { return const_cast<reloc_howto_type *>(&aout_32_std_howto_table[i]); };
  auto ext_row = [](int i) { return const_cast<reloc_howto_type *>(&aout_32_ext_howto_table[i]); };
  if (code == XOF_RELOC_CTOR)
    code = xof_arch_bits_per_address(abfd) == 64 ? XOF_RELOC_64 : XOF_RELOC_32;

  // Which table applies depends on the entry size chosen by aout_32_set_arch_mach. A file without
  // private data yet is served from the standard table.
  if (aout_data(abfd) != nullptr && aout_data(abfd)->reloc_entry_size == RELOC_EXT_SIZE) {
    switch (code) {
    case XOF_RELOC_8:
      return ext_row(0);
    case XOF_RELOC_16:
      return ext_row(1);
    case XOF_RELOC_32:
      return ext_row(2);
    case XOF_RELOC_32_PCREL_S2:
      return ext_row(6);
    case XOF_RELOC_HI22:
      return ext_row(8);
    case XOF_RELOC_LO10:
      return ext_row(11);
    case XOF_RELOC_SPARC_WDISP22:
      return ext_row(7);
    case XOF_RELOC_SPARC13:
      return ext_row(10);
    case XOF_RELOC_SPARC_GOT10:
      return ext_row(14);
    // Two generic codes share one row, since the file format has a single type for both.
    case XOF_RELOC_SPARC_GOT13:
    case XOF_RELOC_SPARC_BASE13:
      return ext_row(15);
    case XOF_RELOC_SPARC_GOT22:
      return ext_row(16);
    case XOF_RELOC_SPARC_PC10:
      return ext_row(17);
    case XOF_RELOC_SPARC_PC22:
      return ext_row(18);
    case XOF_RELOC_SPARC_WPLT30:
      return ext_row(19);
    case XOF_RELOC_SPARC_REV32:
      return ext_row(26);
    default:
      return nullptr;
    }
  }
  switch (code) {
  case XOF_RELOC_8:
    return std_row(0);
  case XOF_RELOC_16:
    return std_row(1);
  case XOF_RELOC_32:
    return std_row(2);
  case XOF_RELOC_8_PCREL:
    return std_row(4);
  case XOF_RELOC_16_PCREL:
    return std_row(5);
  case XOF_RELOC_32_PCREL:
    return std_row(6);
  case XOF_RELOC_16_BASEREL:
    return std_row(9);
  case XOF_RELOC_32_BASEREL:
    return std_row(10);
  default:
    return nullptr;
  }
}

// Looks for a name without regard to case and returns the first match. Both tables use names such
// as "8" and "DISP32", so the entry size has to select the table first.
reloc_howto_type *aout_32_reloc_name_lookup(xof *abfd, const char *r_name) {
  bool ext = aout_data(abfd) != nullptr && aout_data(abfd)->reloc_entry_size == RELOC_EXT_SIZE;
  const reloc_howto_type *table = ext ? aout_32_ext_howto_table : aout_32_std_howto_table;
  // These numbers have to follow the lengths of the two tables, as do the limits tested when
  // entries are read.
  size_t n = ext ? 27 : 41;
  for (size_t i = 0; i < n; i++)
    if (table[i].name != nullptr && strcasecmp(table[i].name, r_name) == 0)
      return const_cast<reloc_howto_type *>(&table[i]);
  return nullptr;
}

// Writes the length word and then the names. The length includes its own four bytes, so 10 bytes
// of names are announced as 14, which is the form aout_get_external_symbols expects.
xof_boolean emit_stringtab(xof *abfd, xof_strtab_hash *tab) {
  xof_byte buffer[4];
  abfd->xvec->xof_h_putx32(_xof_stringtab_size(tab) + 4, buffer);
  if (xof_bwrite(buffer, 4, abfd) != 4)
    return false;
  return _xof_stringtab_emit(abfd, tab);
}

alent *aout_32_get_lineno(xof *, asymbol *) { return nullptr; }

int aout_32_sizeof_headers(xof *abfd, xof_link_info *) {
  return static_cast<int>(aout_data(abfd)->exec_bytes_size);
}

// Drops everything that can be read from the file again. Symbols, names, relocations and lookup
// results handed out earlier become invalid. The pointers are cleared as well, so later calls load
// afresh and a second call frees nothing twice.
xof_boolean aout_32_xof_free_cached_info(xof *abfd) {
  if (abfd->format != xof_object || abfd->tdata == nullptr)
    return true;
  aoutdata *d = aout_data(abfd);
  free(d->symbols);
  d->symbols = nullptr;
  free(d->external_syms);
  d->external_syms = nullptr;
  free(d->external_strings);
  d->external_strings = nullptr;
  free(d->line_buf);
  d->line_buf = nullptr;
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    // Sections that read as zero keep their relocations in a chain and not in a table allocated
    // here, so nothing is freed for them.
    if ((o->flags & SECT_READS_AS_ZERO) == 0)
      free(xof_section_relocation(o));
    if (o->extra != nullptr)
      o->extra->relocation = nullptr;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Symbol information and printing

void aout_32_get_symbol_info(xof *, asymbol *symbol, symbol_info *ret) {
  xof_symbol_info(symbol, ret);
  // The generic code answers '?' when it cannot classify a symbol; only then is the type byte
  // explained as a stab.
  if (ret->type != '?')
    return;
  aout_symbol *a = aout_symbol_of(symbol);
  int type_code = a->type & 0xff;
  const char *stab_name = xof_get_stab_name(type_code);
  // The buffer is shared by all calls, so a name made here lasts until the next stab without a
  // name. The longest text, "(255)", fits easily.
  static char buf[10];
  if (stab_name == nullptr) {
    snprintf(buf, sizeof buf, "(%d)", type_code);
    stab_name = buf;
  }
  ret->type = '-';
  ret->stab_type = static_cast<unsigned char>(type_code);
  ret->stab_other = a->other;
  ret->stab_desc = a->desc;
  ret->stab_name = stab_name;
}

// Prints one symbol with a growing amount of detail: just the name, the three raw a.out fields, or
// a full line with value, flags, section and name. A missing name is left out in the forms that
// show it.
void aout_32_print_symbol(xof *abfd, void *afile, asymbol *symbol, xof_print_symbol_type how) {
  FILE *file = static_cast<FILE *>(afile);
  aout_symbol *a = aout_symbol_of(symbol);
  switch (how) {
  case xof_print_symbol_name:
    if (symbol->name != nullptr)
      fprintf(file, "%s", symbol->name);
    break;
  case xof_print_symbol_more:
    // The fields are signed and would be widened with copies of the sign bit, so they are masked
    // first: a desc of -1 prints as ffff and not as ffffffff.
    fprintf(file, "%4x %2x %2x", static_cast<unsigned>(a->desc & 0xffff),
            static_cast<unsigned>(a->other & 0xff), static_cast<unsigned>(a->type));
    break;
  case xof_print_symbol_all: {
    const char *section_name = symbol->section->name;
    xof_print_symbol_vandf(abfd, file, symbol);
    fprintf(file, " %-5s %04x %02x %02x", section_name, static_cast<unsigned>(a->desc & 0xffff),
            static_cast<unsigned>(a->other & 0xff), static_cast<unsigned>(a->type & 0xff));
    if (symbol->name != nullptr)
      fprintf(file, " %s", symbol->name);
    break;
  }
  }
}
