// Whole a.out files: the private data and the three sections, the common part
// of recognition, the layout of an output for each magic number, writing
// contents, symbols and relocations, the stabs line lookup and minisymbols.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xof/libaout.h"

namespace {

// Rounds X up to a multiple of N; all ones when that passes the top.
xof_vma round_up(xof_vma x, xof_vma n) {
  // A size of zero means no rounding, and returning early keeps the modulo below from dividing by
  // zero.
  if (n == 0)
    return x;
  xof_vma r = x % n;
  if (r == 0)
    return x;
  // With x 0x1234 and n 0x1000, r is 0x234, add is 0xdcc and the result is 0x2000. Nothing here
  // needs n to be a power of two.
  xof_vma add = n - r;
  // The room left above x is tested instead of the sum, because the sum could wrap round to a
  // small address and look valid.
  if (x > ~xof_vma(0) - add)
    return ~xof_vma(0);
  return x + add;
}

// Rounds up to a multiple of two to the given power: 0x1001 with power 2 becomes 0x1004. Shifting
// a 64-bit value by 64 or more is undefined, so such a power leaves x unchanged.
xof_vma align_to_power(xof_vma x, unsigned int power) {
  return power >= 64 ? x : round_up(x, xof_vma(1) << power);
}

// The magic number is the low half of a_info. The upper half carries other header information,
// such as the machine type, and has to survive the change.
void set_magic(internal_exec *e, unsigned int magic) {
  e->a_info = (e->a_info & 0xffff0000u) | (magic & 0xffff);
}

// Tells whether the exec header occupies the start of the text segment. adjust_z_magic takes the
// text's file position, its padding and a_text from this answer. Without backend data the answer
// is false, even for the q_magic subformat.
bool header_in_text(const xof *abfd) {
  const aout_backend_data *abe = aout_backend_info(abfd);
  return abe != nullptr &&
         (abe->text_includes_header || aout_data(abfd)->subformat == q_magic_format);
}

} // namespace

xof_boolean aout_32_mkobject(xof *abfd) {
  xof_set_error(xof_error_system_call);
  auto *rawptr = static_cast<aout_data_struct *>(xof_zalloc(abfd, sizeof(aout_data_struct)));
  if (rawptr == nullptr)
    return false;
  abfd->tdata = rawptr;
  // The header lives in the same block as the private data, so both share one lifetime and later
  // code reaches the header through d->hdr.
  rawptr->a.hdr = &rawptr->e;
  rawptr->a.textsec = rawptr->a.datasec = rawptr->a.bsssec = nullptr;
  return true;
}

// Remembers the first section of each standard name and gives it its symbol type as target index,
// which the relocation writers later store as the index of a section-relative entry. A second
// .text, or a section with another name, gets just the alignment and the generic hook.
xof_boolean aout_32_new_section_hook(xof *abfd, asection *newsect) {
  newsect->alignment_power = abfd->arch_info->section_align_power;
  aoutdata *d = aout_data(abfd);
  // The private data can be read as a.out data only once the file is known to be an object and
  // tdata has been set.
  if (abfd->format == xof_object && d != nullptr) {
    if (d->textsec == nullptr && strcmp(newsect->name, ".text") == 0) {
      d->textsec = newsect;
      if (!xof_section_set_target_index(newsect, N_TEXT))
        return false;
    } else if (d->datasec == nullptr && strcmp(newsect->name, ".data") == 0) {
      d->datasec = newsect;
      if (!xof_section_set_target_index(newsect, N_DATA))
        return false;
    } else if (d->bsssec == nullptr && strcmp(newsect->name, ".bss") == 0) {
      d->bsssec = newsect;
      if (!xof_section_set_target_index(newsect, N_BSS))
        return false;
    }
  }
  return _xof_generic_new_section_hook(abfd, newsect);
}

// Creates whichever of the three sections is still missing, so it can be called repeatedly. The
// pointers are filled in by the new-section hook while xof_make_section runs, not here, and
// callers dereference them right after a true result.
xof_boolean aout_32_make_sections(xof *abfd) {
  aoutdata *d = aout_data(abfd);
  if (d->textsec == nullptr && xof_make_section(abfd, ".text") == nullptr)
    return false;
  if (d->datasec == nullptr && xof_make_section(abfd, ".data") == nullptr)
    return false;
  if (d->bsssec == nullptr && xof_make_section(abfd, ".bss") == nullptr)
    return false;
  return true;
}

const xof_target *aout_32_some_aout_object_p(xof *abfd, internal_exec *execp,
                                             const xof_target *(*callback)(xof *)) {
  // Kept so that a failed probe can put it back. Its contents are read below as a plain aoutdata,
  // which relies on that member standing at the very start of the block tdata points to.
  void *oldrawptr = abfd->tdata;
  auto *rawptr = static_cast<aout_data_struct *>(xof_zalloc(abfd, sizeof(aout_data_struct)));
  if (rawptr == nullptr)
    return nullptr;
  // A subformat chosen before recognition survives it.
  if (oldrawptr != nullptr)
    rawptr->a = *static_cast<aoutdata *>(oldrawptr);
  abfd->tdata = rawptr;
  rawptr->e = *execp;
  // A copy of earlier private data brings along an hdr that points into the old block, so it is
  // redirected before anything reads the header through d.
  rawptr->a.hdr = &rawptr->e;
  execp = &rawptr->e;
  aoutdata *d = &rawptr->a;

  abfd->flags = OBJ_NO_FLAGS;
  if (execp->a_trsize != 0 || execp->a_drsize != 0)
    abfd->flags |= OBJ_HAS_RELOCS;
  if (execp->a_syms != 0)
    abfd->flags |=
        OBJ_HAS_LINE_NUMBERS | OBJ_HAS_DEBUG_INFO | OBJ_HAS_SYMBOLS | OBJ_HAS_LOCAL_SYMBOLS;
  if ((execp->a_info & EX_DYNAMIC) != 0)
    abfd->flags |= OBJ_DYNAMIC_OBJECT;

  switch (N_MAGIC(*execp)) {
  // QMAGIC ends up with the same z_magic as ZMAGIC, so the subformat is what remembers the
  // difference. header_in_text and the final magic number of an output depend on it.
  case QMAGIC:
    d->subformat = q_magic_format;
    [[fallthrough]];
  case ZMAGIC:
    abfd->flags |= OBJ_DEMAND_PAGED | OBJ_READONLY_TEXT;
    d->magic = z_magic;
    break;
  case NMAGIC:
    abfd->flags |= OBJ_READONLY_TEXT;
    d->magic = n_magic;
    break;
  // OMAGIC and whatever other number the caller lets through are treated as plain files with
  // writable text. Rejecting foreign magic numbers is therefore the caller's job.
  default:
    d->magic = o_magic;
    break;
  }

  abfd->start_address = execp->a_entry;
  // Cache pointers copied from earlier private data must go: a non-null symbols would make
  // aout_32_slurp_symbol_table return at once without reading this file's table.
  d->symbols = nullptr;
  // An incomplete entry at the end is not counted: with 12-byte entries, 125 bytes of symbols make
  // 10.
  abfd->symcount = static_cast<unsigned int>(execp->a_syms / EXTERNAL_NLIST_SIZE);
  // Standard entries are assumed at first; aout_32_set_arch_mach switches to extended ones for
  // sparc and mips.
  d->reloc_entry_size = RELOC_STD_SIZE;
  d->symbol_entry_size = EXTERNAL_NLIST_SIZE;
  d->external_syms = nullptr;
  d->external_strings = nullptr;
  d->sym_hashes = nullptr;
  // aout_32_make_sections creates a section just where its pointer is null, so stale pointers here
  // would leave the file without sections of its own.
  d->textsec = d->datasec = d->bsssec = nullptr;

  const xof_target *result = nullptr;
  if (aout_32_make_sections(abfd)) {
    // The text size, the addresses and the file positions are not set at this point, which leaves
    // them to the callback.
    d->datasec->size = execp->a_data;
    d->bsssec->size = execp->a_bss;
    d->textsec->flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_CODE | SECT_CONTENTS_PRESENT |
                        (execp->a_trsize != 0 ? SECT_HAS_RELOCS : 0);
    d->datasec->flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_DATA | SECT_CONTENTS_PRESENT |
                        (execp->a_drsize != 0 ? SECT_HAS_RELOCS : 0);
    d->bsssec->flags = SECT_ALLOCATE;
    result = callback(abfd);
  }
  // Tested after the callback, since it looks at the address and size of the text. A file whose
  // entry point is 0 still counts as executable when it has text at address 0.
  if (execp->a_entry != 0 ||
      (d->textsec != nullptr && d->textsec->vma == 0 && d->textsec->size != 0))
    abfd->flags |= OBJ_EXECUTABLE;

  if (result == nullptr) {
    // The probe's memory, sections included, goes back with the format check's restore.
    abfd->tdata = oldrawptr;
    return nullptr;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Layout

namespace {

// Packs text, data and bss back to back. With a 32-byte header, 0x100 bytes of text and 0x40 of
// data, data gets address 0x100 and file position 0x120, and bss gets address 0x140.
void adjust_o_magic(xof *abfd, internal_exec *execp) {
  aoutdata *d = aout_data(abfd);
  asection *T = d->textsec, *D = d->datasec, *B = d->bsssec;
  file_ptr pos = d->exec_bytes_size;
  xof_vma vma = 0;

  T->filepos = pos;
  // An address set by the user is kept, and the running address goes on from there. The file
  // position advances by section sizes alone, so a gap between text and data in memory takes no
  // room in the file.
  if (!T->user_set_vma)
    T->vma = vma;
  else
    vma = T->vma;
  pos += T->size;
  vma += T->size;

  if (!D->user_set_vma)
    D->vma = vma;
  else
    vma = D->vma;
  D->filepos = pos;
  pos += D->size;
  vma += D->size;

  if (!B->user_set_vma) {
    B->vma = vma;
  } else {
    // The gap up to a placed bss is written as data.
    auto pad = static_cast<int32_t>(static_cast<uint32_t>(B->vma - vma));
    // If data ends at 0x140 and bss was placed at 0x150, data grows by 0x10 bytes. A bss placed
    // below the end of data gives a negative pad, and the size stays as it is.
    if (pad > 0) {
      D->size += pad;
      pos += pad;
    }
  }
  B->filepos = pos;

  execp->a_text = T->size;
  execp->a_data = D->size;
  execp->a_bss = B->size;
  set_magic(execp, OMAGIC);
}

// Data starts on a segment boundary in memory but follows the text directly in the file. Text of
// 0x1234 bytes at address 0, with segments of 0x1000, puts data at address 0x2000 and at file
// position 0x1234 plus the header size.
void adjust_n_magic(xof *abfd, internal_exec *execp) {
  aoutdata *d = aout_data(abfd);
  asection *T = d->textsec, *D = d->datasec, *B = d->bsssec;

  T->filepos = d->exec_bytes_size;
  if (!T->user_set_vma)
    T->vma = 0;

  D->filepos = T->filepos + static_cast<file_ptr>(T->size);
  if (!D->user_set_vma)
    D->vma = round_up(T->vma + T->size, d->segment_size);

  xof_vma vma = D->vma + D->size;
  auto pad =
      static_cast<int32_t>(static_cast<uint32_t>(align_to_power(vma, B->alignment_power) - vma));
  // The padding comes from the end address, not from the size: data ending at 0x2006 with a bss
  // alignment power of 2 grows by 2 bytes.
  D->size += pad;

  if (!B->user_set_vma)
    B->vma = vma;

  execp->a_text = T->size;
  execp->a_data = D->size;
  execp->a_bss = B->size;
  set_magic(execp, NMAGIC);
}

// Lays out a demand-paged file by padding text and data towards page boundaries. The order
// matters: the address and file position of data follow from the padded text size, and a_bss is
// worked out last from the page padding that data received.
void adjust_z_magic(xof *abfd, internal_exec *execp) {
  aoutdata *d = aout_data(abfd);
  const aout_backend_data *abe = aout_backend_info(abfd);
  asection *T = d->textsec, *D = d->datasec, *B = d->bsssec;
  bool ztih = header_in_text(abfd);

  T->filepos = ztih ? d->exec_bytes_size : d->zmagic_disk_block_size;

  xof_vma text_pad;
  if (!T->user_set_vma) {
    xof_vma base = abe != nullptr ? abe->default_text_vma : 0;
    // Output that keeps relocations starts at 0. Otherwise, when the header is part of the text,
    // the first byte of code lies behind it in the same page, so its address moves up by the
    // header size.
    T->vma = (abfd->flags & OBJ_HAS_RELOCS) != 0 ? 0 : ztih ? base + d->exec_bytes_size : base;
    text_pad = 0;
  } else {
    // This is how far the file position and the placed address disagree within a page: position
    // 0x20 and address 0x1000 with pages of 0x1000 give 0x20. The mask requires a page size that
    // is a power of two.
    text_pad = ztih ? (static_cast<xof_vma>(T->filepos) - T->vma) & (d->page_size - 1)
                    : (0 - T->vma) & (d->page_size - 1);
  }

  xof_vma text_end = ztih ? static_cast<xof_vma>(T->filepos) + T->size : T->size;
  // With the header in the text, a file position of 0x20 and 0x1234 bytes of text, text_end is
  // 0x1254 and the pad 0xdac. The text becomes 0x1fe0 bytes long, and data starts at file position
  // 0x2000, on a page boundary.
  text_pad += round_up(text_end, d->page_size) - text_end;
  T->size += text_pad;

  if (!D->user_set_vma)
    D->vma = round_up(T->vma + T->size, d->segment_size);
  // Where the backend maps text and data as one run, the gap before data is given to the text, so
  // that addresses and file positions advance together. This has to come before the file position
  // of data is computed.
  if (abe != nullptr && abe->zmagic_mapped_contiguous && D->vma > T->vma + T->size)
    T->size += D->vma - (T->vma + T->size);

  D->filepos = T->filepos + static_cast<file_ptr>(T->size);

  execp->a_text = T->size;
  // T->size leaves the header out, so it is added to a_text here unless the backend says that the
  // header is not counted.
  if (ztih && (abe == nullptr || !abe->exec_header_not_counted))
    execp->a_text += d->exec_bytes_size;

  D->size = align_to_power(D->size, B->alignment_power);
  execp->a_data = round_up(D->size, d->page_size);
  // D->size stays without the page padding while a_data includes it. With 0x1230 bytes of data and
  // pages of 0x1000, a_data is 0x2000 and data_pad 0xdd0. A bss of 0x1000 directly behind the data
  // then leaves an a_bss of 0x230, and one of 0x500 leaves 0.
  xof_vma data_pad = execp->a_data - D->size;

  if (!B->user_set_vma)
    B->vma = D->vma + D->size;
  // The page padding of the data already holds the start of the bss.
  if (align_to_power(B->vma, B->alignment_power) == D->vma + D->size)
    execp->a_bss = data_pad > B->size ? 0 : B->size - data_pad;
  else
    execp->a_bss = B->size;

  set_magic(execp, d->subformat == q_magic_format ? QMAGIC : ZMAGIC);
}

} // namespace

// Lays the output out once. A magic that is already decided returns true straight away, and
// text_size is then not written. A second pass would start from sizes that already contain
// padding.
xof_boolean aout_32_adjust_sizes_and_vmas(xof *abfd, xof_size_type *text_size) {
  if (!aout_32_make_sections(abfd))
    return false;
  aoutdata *d = aout_data(abfd);
  if (d->magic != undecided_magic)
    return true;

  d->textsec->size = align_to_power(d->textsec->size, d->textsec->alignment_power);
  *text_size = d->textsec->size;

  // Demand paging is tested first because a paged file can carry the read-only text flag as well,
  // as files recognised by aout_32_some_aout_object_p do.
  if ((abfd->flags & OBJ_DEMAND_PAGED) != 0)
    d->magic = z_magic;
  else if ((abfd->flags & OBJ_READONLY_TEXT) != 0)
    d->magic = n_magic;
  else
    d->magic = o_magic;

  switch (d->magic) {
  case o_magic:
    adjust_o_magic(abfd, d->hdr);
    break;
  case z_magic:
    adjust_z_magic(abfd, d->hdr);
    break;
  case n_magic:
    adjust_n_magic(abfd, d->hdr);
    break;
  default:
    xof_abort();
  }
  return true;
}

namespace {

// A read-only section between text and data, which a demand-paged file keeps
// in its text pages.
bool between_text_and_data(xof *abfd, const asection *s) {
  aoutdata *d = aout_data(abfd);
  const asection *T = d->textsec, *D = d->datasec;
  // The whole section has to fit into the gap: it starts at or after the end of the text and ends
  // at or before the start of data. An end exactly at the data address still counts.
  return (s->flags & SECT_CONTENTS_PRESENT) != 0 && (s->flags & SECT_NOT_WRITABLE) != 0 &&
         T != nullptr && D != nullptr && s->vma >= T->vma + T->size && s->vma + s->size <= D->vma &&
         (abfd->flags & OBJ_DEMAND_PAGED) != 0;
}

} // namespace

xof_boolean aout_32_set_section_contents(xof *abfd, asection *section, const void *location,
                                         file_ptr offset, xof_size_type count) {
  // File positions come from the layout, so it must be done before the first byte is written.
  // output_has_begun is not set here; further calls are stopped by the magic already chosen.
  if (!abfd->output_has_begun) {
    xof_size_type text_size;
    if (!aout_32_adjust_sizes_and_vmas(abfd, &text_size))
      return false;
  }
  aoutdata *d = aout_data(abfd);
  if (section == d->bsssec) {
    xof_set_error(xof_error_no_contents);
    return false;
  }
  if (section != d->textsec && section != d->datasec) {
    if (between_text_and_data(abfd, section)) {
      // Keeps the same distance from the text in the file as in memory: with text at address
      // 0x1000 and file position 0x20, a section at 0x1800 goes to 0x820.
      section->filepos =
          d->textsec->filepos + static_cast<file_ptr>(section->vma - d->textsec->vma);
    } else {
      _xof_error_handler("%s: can not represent section `%s' in a.out object file format",
                         abfd->filename, section->name);
      xof_set_error(xof_error_nonrepresentable_section);
      return false;
    }
  }
  // Tested after the section checks, so an empty write to a section that a.out cannot hold still
  // fails.
  if (count == 0)
    return true;
  if (xof_seek(abfd, section->filepos + offset, SEEK_SET) != 0)
    return false;
  return xof_bwrite(location, count, abfd) == count;
}

// ---------------------------------------------------------------------------
// Writing symbols and relocations

namespace {

// The type byte of an output symbol from its section and flags; false when
// the section cannot be represented.
bool translate_to_native_sym_flags(xof *abfd, asymbol *cache_ptr, external_nlist *sym_pointer) {
  // The caller has already stored the symbol's own type byte, or 0 for a symbol of another format.
  // Just its stab and external bits are kept below; the rest is worked out again from the section.
  unsigned int type = sym_pointer->e_type[0];
  asection *sec = cache_ptr->section;
  if (sec == nullptr) {
    _xof_error_handler(
        "%s: can not represent section for symbol `%s' in a.out object file format", abfd->filename,
        cache_ptr->name != nullptr && *cache_ptr->name != '\0' ? cache_ptr->name : "*unknown*");
    xof_set_error(xof_error_nonrepresentable_section);
    return false;
  }
  xof_vma off = 0;
  // During a link the symbol still names its input section, so both the type and the value are
  // taken from the output section it was placed in.
  if (sec->output_section != nullptr) {
    off = sec->output_offset;
    sec = sec->output_section;
  }

  aoutdata *d = aout_data(abfd);
  type &= N_STAB | N_EXT;
  if (xof_is_abs_section(sec))
    type |= N_ABS;
  else if (sec == d->textsec)
    type |= N_TEXT;
  else if (sec == d->datasec)
    type |= N_DATA;
  else if (sec == d->bsssec)
    type |= N_BSS;
  else if (xof_is_und_section(sec))
    type = N_UNDF | N_EXT;
  else if (xof_is_ind_section(sec))
    type = N_INDR;
  else if ((sec->flags & SECT_HOLDS_COMMONS) != 0)
    type = N_UNDF | N_EXT;
  else if (between_text_and_data(abfd, sec))
    type |= N_TEXT;
  else {
    _xof_error_handler("%s: can not represent section `%s' in a.out object file format",
                       abfd->filename, sec->name);
    xof_set_error(xof_error_nonrepresentable_section);
    return false;
  }

  // A symbol at 0x10 in an input section placed 0x200 into an output section at 0x1000 is written
  // as 0x1210. Reading subtracts the section address again.
  xof_vma value = cache_ptr->value + sec->vma + off;
  if ((cache_ptr->flags & SYM_LINK_WARNING) != 0)
    type = N_WARNING;
  // A debugging entry passes its original type byte through and overrides what was derived from
  // the section, including N_WARNING set just above. The global and local flags are then not
  // consulted.
  if ((cache_ptr->flags & SYM_DEBUG_ENTRY) != 0)
    type = aout_symbol_of(cache_ptr)->type;
  else if ((cache_ptr->flags & SYM_GLOBAL) != 0)
    type |= N_EXT;
  else if ((cache_ptr->flags & SYM_LOCAL) != 0)
    type &= ~N_EXT;

  if ((cache_ptr->flags & SYM_SET_ELEMENT) != 0) {
    switch (type) {
    case N_ABS:
      type = N_SETA;
      break;
    case N_TEXT:
      type = N_SETT;
      break;
    case N_DATA:
      type = N_SETD;
      break;
    case N_BSS:
      type = N_SETB;
      break;
    default:
      break;
    }
  }
  if ((cache_ptr->flags & SYM_WEAK) != 0) {
    // The weak types replace the whole byte, so the external bit is masked off before the kind is
    // compared: a global weak text symbol arrives as N_TEXT | N_EXT and leaves as N_WEAKT. Kinds
    // without a weak form of their own become N_WEAKA.
    switch (type & N_TYPE) {
    case N_UNDF:
      type = N_WEAKU;
      break;
    case N_TEXT:
      type = N_WEAKT;
      break;
    case N_DATA:
      type = N_WEAKD;
      break;
    case N_BSS:
      type = N_WEAKB;
      break;
    default:
      type = N_WEAKA;
      break;
    }
  }
  sym_pointer->e_type[0] = static_cast<unsigned char>(type);
  abfd->xvec->xof_h_putx32(value, sym_pointer->e_value);
  return true;
}

} // namespace

// Writes the entries at the current file position and the string table right behind them. It has
// to run before the relocations are written, since they take symbol numbers from the udata.i set
// here.
xof_boolean aout_32_write_syms(xof *abfd) {
  std::unique_ptr<xof_strtab_hash, decltype(&_xof_stringtab_free)> strtab(_xof_stringtab_init(),
                                                                          _xof_stringtab_free);
  if (strtab == nullptr)
    return false;
  const xof_target *t = abfd->xvec;
  for (unsigned int count = 0; abfd->outsymbols != nullptr && count < abfd->symcount; count++) {
    asymbol *g = abfd->outsymbols[count];
    external_nlist nsp;
    xof_size_type indx = 0;
    if (g->name != nullptr && *g->name != '\0') {
      xof_boolean hash = (abfd->flags & OBJ_TRADITIONAL_OUTPUT) == 0;
      indx = _xof_stringtab_add(strtab.get(), g->name, hash, false);
      if (indx == static_cast<xof_size_type>(-1))
        return false;
      // Offsets in the file count from the length word that emit_stringtab writes ahead of the
      // names, so the first name has index 4. Index 0 is left to mean an empty name.
      indx += 4;
    }
    t->xof_h_putx32(indx, nsp.e_strx);

    // Symbols of another format, and synthesized ones, have no a.out fields to read, so desc,
    // other and type start from 0.
    bool aout_flavour = g->the_xof != nullptr &&
                        g->the_xof->xvec->flavour == xof_target_aout_flavour &&
                        (g->flags & SYM_SYNTHESIZED) == 0;
    if (aout_flavour) {
      aout_symbol *a = aout_symbol_of(g);
      t->xof_h_putx16(static_cast<uint16_t>(a->desc), nsp.e_desc);
      nsp.e_other[0] = static_cast<unsigned char>(a->other);
      nsp.e_type[0] = a->type;
    } else {
      t->xof_h_putx16(0, nsp.e_desc);
      nsp.e_other[0] = 0;
      nsp.e_type[0] = 0;
    }
    if (!translate_to_native_sym_flags(abfd, g, &nsp))
      return false;
    if (xof_bwrite(&nsp, EXTERNAL_NLIST_SIZE, abfd) != EXTERNAL_NLIST_SIZE)
      return false;
    // Relocations refer to the symbol by this index.
    g->udata.i = count;
  }
  return emit_stringtab(abfd, strtab.get());
}

// Converts the relocations into one temporary block and writes it in a single call at the current
// file position. Having nothing to write counts as success.
xof_boolean aout_32_squirt_out_relocs(xof *abfd, asection *section) {
  if (section == nullptr || section->reloc_count == 0 || xof_section_orelocation(section) == nullptr)
    return true;
  aoutdata *d = aout_data(abfd);
  unsigned int each_size = d->reloc_entry_size;
  xof_size_type natsize = xof_size_type(each_size) * section->reloc_count;
  auto *native = static_cast<xof_byte *>(xof_zalloc(abfd, natsize));
  if (native == nullptr)
    return false;
  for (unsigned int i = 0; i < section->reloc_count; i++) {
    const arelent *g = section->extra->orelocation[i];
    if (each_size == RELOC_EXT_SIZE)
      aout_32_swap_ext_reloc_out(abfd, g, reinterpret_cast<reloc_ext_external *>(native) + i);
    else
      aout_32_swap_std_reloc_out(abfd, g, reinterpret_cast<reloc_std_external *>(native) + i);
  }
  bool ok = xof_bwrite(native, natsize, abfd) == natsize;
  xof_release(abfd, native);
  return ok;
}

xof_boolean aout_32_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long machine) {
  if (!xof_default_set_arch_mach(abfd, arch, machine))
    return false;
  // An unknown architecture skips the machine test. For a known one the unknown flag decides, not
  // the returned code, since some accepted machines have no code of their own.
  if (arch != xof_arch_unknown) {
    xof_boolean unknown;
    aout_32_machine_type(arch, machine, &unknown);
    if (unknown) {
      xof_set_error(xof_error_bad_value);
      return false;
    }
  }
  aoutdata *d = aout_data(abfd);
  if (d == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  // This choice decides the table used by the howto lookups and the entry form used when
  // relocations are read and written.
  d->reloc_entry_size =
      arch == xof_arch_sparc || arch == xof_arch_mips ? RELOC_EXT_SIZE : RELOC_STD_SIZE;
  return aout_backend_info(abfd)->set_sizes(abfd);
}

// ---------------------------------------------------------------------------
// Line lookup through the stabs of the symbol table

xof_boolean aout_32_find_nearest_line(xof *abfd, asection *section, asymbol **symbols,
                                      xof_vma offset, const char **filename_ptr,
                                      const char **functionname_ptr, unsigned int *line_ptr) {
  const char *directory_name = nullptr;
  const char *main_file_name = nullptr;
  const char *current_file_name = nullptr;
  const char *line_file_name = nullptr;
  const char *line_directory_name = nullptr;
  xof_vma low_line_vma = 0;
  xof_vma low_func_vma = 0;
  asymbol *func = nullptr;

  *filename_ptr = abfd->filename;
  *functionname_ptr = nullptr;
  *line_ptr = 0;

  if (symbols != nullptr) {
    for (asymbol **p = symbols; *p != nullptr; p++) {
      aout_symbol *q = aout_symbol_of(*p);
    // Entered again from the N_SO case with a symbol that was fetched but turned out to be of
    // another kind, so that it is handled and not skipped.
    next:
      switch (q->type) {
      case N_TEXT:
        // A file's own text symbol ends what the stabs of the previous file said.
        if (q->value <= offset &&
            ((q->value > low_line_vma && (line_file_name != nullptr || *line_ptr != 0)) ||
             (q->value > low_func_vma && func != nullptr))) {
          const char *symname = q->name;
          size_t len = strlen(symname);
          // Only a name ending in ".o" with something before it marks the start of an object file;
          // other text symbols leave the result alone.
          if (len > 2 && strcmp(symname + len - 2, ".o") == 0) {
            if (q->value > low_line_vma) {
              *line_ptr = 0;
              line_file_name = nullptr;
            }
            if (q->value > low_func_vma)
              func = nullptr;
          }
        }
        break;
      case N_SO:
        // A source file starting at or below offset makes a line or function found at a lower
        // address obsolete, because that belonged to the file before it.
        if (q->value <= offset) {
          if (q->value > low_line_vma) {
            *line_ptr = 0;
            line_file_name = nullptr;
          }
          if (q->value > low_func_vma)
            func = nullptr;
        }
        main_file_name = current_file_name = q->name;
        // Two N_SO entries in a row give the directory and then the file name. A single one is the
        // file name, and the symbol after it goes back through the switch.
        p++;
        if (*p == nullptr)
          goto done;
        q = aout_symbol_of(*p);
        if (q->type != N_SO)
          goto next;
        directory_name = current_file_name;
        main_file_name = current_file_name = q->name;
        // For sections other than .text the first such pair settles the file name, and no line or
        // function is looked for.
        if (strcmp(section->name, ".text") != 0)
          goto done;
        break;
      case N_SOL:
        current_file_name = q->name;
        break;
      case N_SLINE:
      case N_DSLINE:
      case N_BSLINE:
        // The comparison with low_line_vma admits equality, so of several entries at the same
        // address the last one wins. The file and directory are saved with the line because the
        // walk may go on into other files.
        if (q->value >= low_line_vma && q->value <= offset) {
          *line_ptr = static_cast<unsigned int>(static_cast<int>(q->desc));
          low_line_vma = q->value;
          line_file_name = current_file_name;
          line_directory_name = directory_name;
        }
        break;
      case N_FUN:
        if (q->value >= low_func_vma && q->value <= offset) {
          low_func_vma = q->value;
          func = q;
        } else if (q->value > offset) {
          // Stopping here relies on functions appearing in ascending address order; whatever
          // follows the first function beyond offset is not examined.
          goto done;
        }
        break;
      default:
        break;
      }
    }
  }

done:
  // With a line found, the names saved next to it replace those of the last N_SO seen. Without
  // one, the last file name met by the walk is reported.
  if (*line_ptr != 0) {
    main_file_name = line_file_name;
    directory_name = line_directory_name;
  }

  // Accepts both kinds of slash and a drive letter such as "c:". The test for an empty name keeps
  // name[1] from being read past the terminator.
  auto absolute = [](const char *name) {
    return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
  };
  bool join = main_file_name != nullptr && directory_name != nullptr && !absolute(main_file_name);
  size_t filelen = join ? strlen(directory_name) + strlen(main_file_name) : 0;
  size_t funclen = func != nullptr ? strlen(func->name) : 0;

  aoutdata *d = aout_data(abfd);
  // The joined path and the function name handed out by the previous call lived in this buffer, so
  // they are valid until the next lookup or until the cached information is freed.
  free(d->line_buf);
  d->line_buf = nullptr;
  char *buf = nullptr;
  // Empty names still need their terminators (and the function its leading character).
  if (join || func != nullptr) {
    // The 3 extra bytes are the two terminators and the optional leading character. "/src/" with
    // "a.c" is 8 and "main:F1" is 7, so 18 bytes are taken: 9 for the path and 9 for the function.
    buf = static_cast<char *>(xof_malloc(filelen + funclen + 3));
    if (buf == nullptr)
      return false;
    d->line_buf = buf;
  }

  if (main_file_name != nullptr) {
    if (absolute(main_file_name) || directory_name == nullptr) {
      *filename_ptr = main_file_name;
    } else {
      snprintf(buf, filelen + 1, "%s%s", directory_name, main_file_name);
      *filename_ptr = buf;
      buf += filelen + 1;
    }
  }

  // The name is copied because it gets cut at the colon that starts the type part of a stab,
  // turning "main:F1" into "main". The symbol's own string must stay whole.
  if (func != nullptr) {
    const char *function = func->name;
    char *out = buf;
    if (abfd->xvec->symbol_leading_char != '\0')
      *out++ = abfd->xvec->symbol_leading_char;
    strcpy(out, function);
    if (char *colon = strchr(out, ':'); colon != nullptr)
      *colon = '\0';
    *functionname_ptr = buf;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Minisymbols: large symbol tables hand out their raw entries.

namespace {

// Below this many symbols the translated symbols are small enough to keep.
constexpr xof_size_type MINISYM_THRESHOLD = 31250;

} // namespace

// Large tables are returned as raw file entries of sizep bytes each, to be translated one at a
// time by aout_32_minisymbol_to_symbol. Small or dynamic tables take the generic route. The result
// is the number of entries, or -1 on failure.
long aout_32_read_minisymbols(xof *abfd, xof_boolean dynamic, void **minisymsp,
                              unsigned int *sizep) {
  if (dynamic || abfd->symcount < MINISYM_THRESHOLD)
    return _xof_generic_read_minisymbols(abfd, dynamic, minisymsp, sizep);
  if (!aout_get_external_symbols(abfd))
    return -1;
  aoutdata *d = aout_data(abfd);
  *minisymsp = d->external_syms;
  *sizep = EXTERNAL_NLIST_SIZE;
  long count = static_cast<long>(d->external_sym_count);
  // The caller owns the entries now.
  d->external_syms = nullptr;
  return count;
}

// Makes the same choice as aout_32_read_minisymbols, so dynamic and the symbol count must not
// change between the two calls. sym is overwritten as a full aout_symbol and returned, so it
// should come from aout_32_make_empty_symbol.
asymbol *aout_32_minisymbol_to_symbol(xof *abfd, xof_boolean dynamic, const void *minisym,
                                      asymbol *sym) {
  if (dynamic || abfd->symcount < MINISYM_THRESHOLD)
    return _xof_generic_minisymbol_to_symbol(abfd, dynamic, minisym, sym);
  auto *a = aout_symbol_of(sym);
  memset(static_cast<void *>(a), 0, sizeof(aout_symbol));
  aoutdata *d = aout_data(abfd);
  // The name will point into the file's string table, which stayed with the file when the raw
  // entries were handed over. It must remain loaded for as long as the symbol is in use.
  if (!aout_32_translate_symbol_table(abfd, a, static_cast<const external_nlist *>(minisym), 1,
                                      d->external_strings, d->external_string_size, false))
    return nullptr;
  return sym;
}
