// Writing PE images: the default alignment of new sections, the file layout
// (address order, numbering, file and section alignment), section contents,
// and the final write of headers, relocations, line numbers and symbols with
// the image checksum.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "coff/external.h"
#include "coff/pe.h"
#include "xof/libcoff.h"
#include "xof/libxof.h"
#include "xof/reloc.h"

namespace {

// What the two PE builds write differently.
struct pe_build {
  unsigned short machine;
  unsigned short file_flags; // always set in the file header
  // Separates the PE32 form of the optional header from the PE32+ form. It is copied into
  // internal_a.magic when the headers are written.
  short aout_magic;
};

constexpr pe_build pe_i386_build = {IMAGE_FILE_MACHINE_I386, F_AR32WR, PE32MAGIC};
constexpr pe_build pe_x86_64_build = {IMAGE_FILE_MACHINE_AMD64, 0, PE32PMAGIC};

// Every vector other than x86_64pei_vec gets the i386 values, so a further PE vector needs its own
// case here.
const pe_build &build_of(const xof *abfd) {
  return abfd->xvec == &x86_64pei_vec ? pe_x86_64_build : pe_i386_build;
}

// Means two things in the tables below: "compare the whole name" as a comparison length, and "no
// limit" as a minimum or maximum.
constexpr unsigned int COFF_ALIGNMENT_FIELD_EMPTY = ~0u;

// One alignment rule. Both limits are inclusive and are compared with the back end's default
// power, not with the power the section has at that moment. Powers are exponents of two, so 4
// stands for 16 bytes.
struct coff_section_alignment_entry {
  const char *name;
  unsigned int comparison_length; // all ones: the whole name
  unsigned int default_alignment_min;
  unsigned int default_alignment_max;
  unsigned int alignment_power;
};

// Both macros fill two fields at once, the name and its comparison length. The partial form drops
// the terminating zero from sizeof, so ".idata" compares 6 characters and also matches ".idata$5".
#define COFF_SECTION_NAME_EXACT_MATCH(name) (name), COFF_ALIGNMENT_FIELD_EMPTY
#define COFF_SECTION_NAME_PARTIAL_MATCH(name) (name), sizeof(name) - 1

constexpr coff_section_alignment_entry x86_64_alignment_rows[] = {
    {COFF_SECTION_NAME_EXACT_MATCH(".bss"), COFF_ALIGNMENT_FIELD_EMPTY, COFF_ALIGNMENT_FIELD_EMPTY,
     4},
    {COFF_SECTION_NAME_EXACT_MATCH(".data"), COFF_ALIGNMENT_FIELD_EMPTY, COFF_ALIGNMENT_FIELD_EMPTY,
     4},
    {COFF_SECTION_NAME_EXACT_MATCH(".rdata"), COFF_ALIGNMENT_FIELD_EMPTY,
     COFF_ALIGNMENT_FIELD_EMPTY, 4},
    {COFF_SECTION_NAME_EXACT_MATCH(".text"), COFF_ALIGNMENT_FIELD_EMPTY, COFF_ALIGNMENT_FIELD_EMPTY,
     4},
};

// Order matters because the first match ends the search: ".stabstr" must stay ahead of ".stab",
// whose prefix test would also accept it. The minimum of 3 means that these rows only lower an
// alignment. With a default power of 4, ".ctors" drops to 2; with a default of 2, the row matches
// but changes nothing.
constexpr coff_section_alignment_entry common_alignment_rows[] = {
    {COFF_SECTION_NAME_PARTIAL_MATCH(".idata"), COFF_ALIGNMENT_FIELD_EMPTY,
     COFF_ALIGNMENT_FIELD_EMPTY, 2},
    {COFF_SECTION_NAME_EXACT_MATCH(".pdata"), COFF_ALIGNMENT_FIELD_EMPTY,
     COFF_ALIGNMENT_FIELD_EMPTY, 2},
    {COFF_SECTION_NAME_PARTIAL_MATCH(".debug"), COFF_ALIGNMENT_FIELD_EMPTY,
     COFF_ALIGNMENT_FIELD_EMPTY, 0},
    {COFF_SECTION_NAME_PARTIAL_MATCH(".gnu.linkonce.wi."), COFF_ALIGNMENT_FIELD_EMPTY,
     COFF_ALIGNMENT_FIELD_EMPTY, 0},
    {COFF_SECTION_NAME_PARTIAL_MATCH(".stabstr"), 1, COFF_ALIGNMENT_FIELD_EMPTY, 0},
    {COFF_SECTION_NAME_PARTIAL_MATCH(".stab"), 3, COFF_ALIGNMENT_FIELD_EMPTY, 2},
    {COFF_SECTION_NAME_EXACT_MATCH(".ctors"), 3, COFF_ALIGNMENT_FIELD_EMPTY, 2},
    {COFF_SECTION_NAME_EXACT_MATCH(".dtors"), 3, COFF_ALIGNMENT_FIELD_EMPTY, 2},
};

bool alignment_row_matches(const coff_section_alignment_entry &row, const char *name) {
  if (row.comparison_length == COFF_ALIGNMENT_FIELD_EMPTY)
    return strcmp(row.name, name) == 0;
  return strncmp(row.name, name, row.comparison_length) == 0;
}

// The first row that names the section decides; its power applies only when
// the default alignment lies within the row's limits.
void coff_set_custom_section_alignment(xof *abfd, asection *section) {
  const unsigned int default_power =
      coff_backend_info(abfd)->_xof_coff_default_section_alignment_power;
  // Returns true as soon as a row names the section, even if the limits kept its power from being
  // applied. For an x86-64 section that result also keeps the common table from being tried.
  auto apply = [&](const coff_section_alignment_entry *begin,
                   const coff_section_alignment_entry *end) {
    for (const coff_section_alignment_entry *row = begin; row != end; ++row) {
      if (!alignment_row_matches(*row, section->name))
        continue;
      if ((row->default_alignment_min == COFF_ALIGNMENT_FIELD_EMPTY ||
           default_power >= row->default_alignment_min) &&
          (row->default_alignment_max == COFF_ALIGNMENT_FIELD_EMPTY ||
           default_power <= row->default_alignment_max))
        section->alignment_power = row->alignment_power;
      return true;
    }
    return false;
  };
  if (abfd->xvec == &x86_64pei_vec &&
      apply(std::begin(x86_64_alignment_rows), std::end(x86_64_alignment_rows)))
    return;
  apply(std::begin(common_alignment_rows), std::end(common_alignment_rows));
}

// Rounds up to a multiple of 2 to the given power: 0x1234 with power 4 becomes 0x1240, and power 0
// leaves the value as it is. The power must be below the width of xof_vma, or the shift is
// undefined; section_fits_file refuses 32 and more before the layout calls this.
xof_vma align_up(xof_vma value, unsigned int power) {
  xof_vma mask = (xof_vma(1) << power) - 1;
  return (value + mask) & ~mask;
}

// The characteristics of an output section.
long sec_to_styp_flags(const char *sec_name, flagword sec_flags) {
  // For these names the incoming flags are replaced, not added to. A ".debug_line" section
  // therefore comes out as discardable and readable, whatever flags the caller had set on it.
  if (strncmp(sec_name, ".debug", 6) == 0 || strncmp(sec_name, ".gnu.linkonce.wi.", 17) == 0)
    sec_flags = SECT_DEBUG_INFO | SECT_NOT_WRITABLE;

  unsigned long styp_flags = 0;
  if ((sec_flags & SECT_HOLDS_CODE) != 0)
    styp_flags |= IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE;
  if ((sec_flags & SECT_HOLDS_DATA) != 0)
    styp_flags |= IMAGE_SCN_CNT_INITIALIZED_DATA;
  // Memory that is reserved but not loaded from the file, as for ".bss", is what counts as
  // uninitialized data.
  if ((sec_flags & SECT_ALLOCATE) != 0 && (sec_flags & SECT_LOADABLE) == 0)
    styp_flags |= IMAGE_SCN_CNT_UNINITIALIZED_DATA;
  if ((sec_flags & (SECT_HOLDS_COMMONS | SECT_COMDAT)) != 0)
    styp_flags |= IMAGE_SCN_LNK_COMDAT;
  if ((sec_flags & SECT_DEBUG_INFO) != 0)
    styp_flags |= IMAGE_SCN_MEM_DISCARDABLE;
  if ((sec_flags & (SECT_DROP_FROM_OUTPUT | SECT_NOLOAD)) != 0)
    styp_flags |= IMAGE_SCN_LNK_REMOVE;
  // Read and write access work by exclusion: a section gets both unless a flag takes one away, so
  // flags of 0 give a readable and writable section.
  if ((sec_flags & SECT_NO_READ_ACCESS) == 0)
    styp_flags |= IMAGE_SCN_MEM_READ;
  if ((sec_flags & SECT_NOT_WRITABLE) == 0)
    styp_flags |= IMAGE_SCN_MEM_WRITE;
  if ((sec_flags & SECT_SHARED_MEMORY) != 0)
    styp_flags |= IMAGE_SCN_MEM_SHARED;
  return static_cast<long>(styp_flags);
}

// The output symbol of the same name as a relocation's foreign symbol.
void retarget_foreign_symbol(xof *abfd, arelent *q, int first_undef) {
  asymbol *sym = *q->sym_ptr_ptr;
  if (sym == nullptr || sym->the_xof == abfd || sym->name == nullptr)
    return;
  // The search starts at the first undefined symbol, or at 0 if that index is negative. If no name
  // matches, the relocation keeps the symbol it had.
  for (unsigned int i = first_undef < 0 ? 0 : first_undef; i < abfd->symcount; ++i) {
    asymbol *out = abfd->outsymbols[i];
    if (out->name != nullptr && strcmp(sym->name, out->name) == 0) {
      q->sym_ptr_ptr = &abfd->outsymbols[i];
      return;
    }
  }
}

// Needs the relocation file positions that coff_write_object_contents assigns and the symbol
// numbering done just before the call. Returns false on the first failed seek, failed write or bad
// symbol index, leaving the records written so far in the file.
bool coff_write_relocs(xof *abfd, int first_undef) {
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if (s->reloc_count == 0)
      continue;
    if (xof_seek(abfd, xof_section_rel_filepos(s), SEEK_SET) != 0)
      return false;
    external_reloc dst;
    // The extra record is part of its own count: 70000 relocations give 70001 records, and the
    // first holds 70001 in r_vaddr. The size sums in coff_write_object_contents use the same
    // 0xffff threshold and must change together with this one, or the areas that follow would
    // overlap.
    if (s->reloc_count >= 0xffff) {
      // The real count goes into the first record; the header holds 0xffff.
      internal_reloc n = {};
      n.r_vaddr = s->reloc_count + 1;
      bed->_xof_coff_swap_reloc_out(abfd, &n, &dst);
      if (xof_bwrite(&dst, RELSZ, abfd) != RELSZ)
        return false;
    }
    for (unsigned int i = 0; i < s->reloc_count; ++i) {
      arelent *q = xof_section_orelocation(s)[i];
      internal_reloc n = {};
      retarget_foreign_symbol(abfd, q, first_undef);
      // The relocation's address is relative to its section, while the record holds it with the
      // section's address added.
      n.r_vaddr = q->address + s->vma;
      if (q->sym_ptr_ptr != nullptr && *q->sym_ptr_ptr != nullptr) {
        asymbol *sym = *q->sym_ptr_ptr;
        // This compares the pointer slots, not the symbols: a relocation that refers to the
        // absolute section through its own symbol slot is written with index -1, meaning no
        // symbol.
        if (q->sym_ptr_ptr == &xof_abs_section_ptr->extra->symbol) {
          n.r_symndx = -1;
        } else {
          n.r_symndx = static_cast<int32_t>(sym->udata.i);
          // An index past the symbol table would give an unreadable file, so the whole write fails
          // here instead of dropping the one relocation.
          if (n.r_symndx >= coff_data(abfd)->conv_table_size) {
            xof_set_error(xof_error_bad_value);
            _xof_error_handler("%B: reloc against a non-existant symbol index: %ld", abfd,
                               static_cast<long>(n.r_symndx));
            return false;
          }
        }
      }
      n.r_type = static_cast<uint16_t>(q->howto->type);
      bed->_xof_coff_swap_reloc_out(abfd, &n, &dst);
      if (xof_bwrite(&dst, RELSZ, abfd) != RELSZ)
        return false;
    }
  }
  return true;
}

// Puts the section symbol of a COMDAT section first among its symbols and
// records the duplicate policy in its section record.
void mark_comdat_symbol(xof *abfd, asection *current) {
  // Remembers the slot of the section's first symbol, which is where the section symbol has to end
  // up.
  asymbol **psymsec = nullptr;
  for (unsigned int i = 0; i < abfd->symcount; ++i) {
    asymbol **psym = &abfd->outsymbols[i];
    if ((*psym)->section != current)
      continue;
    if (psymsec == nullptr)
      psymsec = psym;
    coff_symbol_type *csym = coff_symbol_from(abfd, *psym);
    // A section symbol is recognized by its form: it has the section's name, static class, type 0
    // and at least one aux entry. The aux test matters because the policy is stored in native[1],
    // the entry right behind the symbol.
    if (strcmp((*psym)->name, current->name) != 0 || csym == nullptr || csym->native == nullptr ||
        csym->native->u.syment.n_sclass != C_STAT || csym->native->u.syment.n_type != 0 ||
        csym->native->u.syment.n_numaux < 1)
      continue;
    internal_auxent *aux = &csym->native[1].u.auxent;
    switch (current->flags & SECT_DUP_MASK) {
    case SECT_DUP_ANY:
      aux->x_scn.x_comdat = IMAGE_COMDAT_SELECT_ANY;
      break;
    case SECT_DUP_WARN:
      aux->x_scn.x_comdat = IMAGE_COMDAT_SELECT_NODUPLICATES;
      break;
    case SECT_DUP_SAME_SIZE:
      aux->x_scn.x_comdat = IMAGE_COMDAT_SELECT_SAME_SIZE;
      break;
    case SECT_DUP_EXACT_MATCH:
      aux->x_scn.x_comdat = IMAGE_COMDAT_SELECT_EXACT_MATCH;
      break;
    }
    if (psym != psymsec) {
      asymbol *hold = *psym;
      // Shifts the slots between the two positions up by one and puts the section symbol in front,
      // so a, b, S becomes S, a, b. The other symbols keep their relative order. This has to
      // happen before coff_renumber_symbols hands out the indexes.
      for (asymbol **pcopy = psym; pcopy > psymsec; --pcopy)
        pcopy[0] = pcopy[-1];
      *psymsec = hold;
    }
    return;
  }
}

} // namespace

xof_boolean coff_new_section_hook(xof *abfd, asection *section) {
  // This is just the starting value; the custom alignment at the end of the function may replace
  // it, once the generic hook has succeeded.
  section->alignment_power = coff_backend_info(abfd)->_xof_coff_default_section_alignment_power;
  if (!_xof_generic_new_section_hook(abfd, section))
    return false;

  // The section symbol gets the native entry of a static section symbol;
  // room for aux entries is kept with it.
  auto *native =
      static_cast<combined_entry_type *>(xof_zalloc2(abfd, 10, sizeof(combined_entry_type)));
  if (native == nullptr)
    return false;
  // The block comes zeroed, so n_numaux starts at 0. The class and type set here are the ones
  // mark_comdat_symbol later looks for.
  native->u.syment.n_type = 0;
  native->u.syment.n_sclass = C_STAT;
  static_cast<coff_symbol_type *>(xof_section_made_symbol(section))->native = native;

  coff_set_custom_section_alignment(abfd, section);
  return true;
}

// x86-64 passes as xof_arch_i386 too: the two builds differ by vector, and build_of picks the
// machine number for the file header.
xof_boolean coff_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long machine) {
  if (!xof_default_set_arch_mach(abfd, arch, machine))
    return false;
  if (arch != xof_arch_unknown && arch != xof_arch_i386) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  return true;
}

namespace {

// Section file positions are 32-bit numbers: a section aligned to 4 GB or
// more, or one that would end beyond 4 GB of file, cannot be placed.
bool section_fits_file(xof *abfd, const asection *section, xof_vma position) {
  // The layout calls this twice for a section, with the position before it is placed and with its
  // end. The first call also bounds the alignment power before align_up shifts by it.
  constexpr xof_vma highest = 0xffffffff;
  if (section->alignment_power < 32 && position <= highest)
    return true;
  _xof_error_handler("%B: section %s does not fit in the 4 GB of a PE file", abfd, section->name);
  xof_set_error(xof_error_file_too_big);
  return false;
}

// The header keeps the entry point as a 32-bit offset from the image base.
bool entry_fits_header(xof *abfd) {
  // The subtraction is unsigned, so an entry point below the image base wraps to a huge offset and
  // is refused too. With a base of 0x140000000, an entry at 0x140001000 gives 0x1000 and fits. A
  // start address of 0 means that there is no entry point, and passes.
  xof_vma offset = abfd->start_address - pe_data(abfd)->pe_opthdr.ImageBase;
  if (abfd->start_address == 0 || offset <= 0xffffffff)
    return true;
  _xof_error_handler("%B: entry point 0x%lx does not fit in a PE file", abfd,
                     static_cast<unsigned long>(abfd->start_address));
  xof_set_error(xof_error_bad_value);
  return false;
}

} // namespace

// Fixes the place of each section that has contents, and must run before any contents are written.
// It rounds section sizes up and puts the section list in a new order, so callers check
// output_has_begun first to avoid a second run.
xof_boolean coff_compute_section_file_positions(xof *abfd) {
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  pe_tdata *pe = pe_data(abfd);
  xof_vma page_size = 512;
  if (coff_data(abfd)->link_info != nullptr) {
    page_size = pe->pe_opthdr.FileAlignment;
    // A file alignment of 0 would divide by zero below; 1 turns the rounding off.
    if (page_size == 0)
      page_size = 1;
  }

  // The executable flag decides whether room is kept for the optional header.
  // coff_write_object_contents tests the same flag to find the section headers, so it must not
  // change between the two.
  if (abfd->start_address != 0)
    abfd->flags |= OBJ_EXECUTABLE;

  file_ptr sofar = bed->_xof_filhsz;
  if ((abfd->flags & OBJ_EXECUTABLE) != 0)
    sofar += bed->_xof_aoutsz;
  // Empty sections are counted here although they get no header later, so the header area may have
  // unused room at its end but does not run short.
  sofar += static_cast<file_ptr>(abfd->section_count) * bed->_xof_scnhsz;

  if (pe->pe_opthdr.SectionAlignment < 4096)
    abfd->flags &= ~OBJ_DEMAND_PAGED;

  // Sections go out in address order, numbered from 1; empty ones get no
  // header and share number 1.
  std::vector<asection *> order;
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    order.push_back(s);
  // The sort is stable, so sections at the same address keep their list order. The linked list is
  // then rebuilt to match, since later passes walk it to write headers, relocations and line
  // numbers.
  std::stable_sort(order.begin(), order.end(),
                   [](const asection *a, const asection *b) { return a->vma < b->vma; });
  abfd->sections = nullptr;
  abfd->section_last = nullptr;
  asection *prev = nullptr;
  for (asection *s : order) {
    s->prev = prev;
    s->next = nullptr;
    if (prev == nullptr)
      abfd->sections = s;
    else
      prev->next = s;
    prev = s;
  }
  abfd->section_last = prev;

  int target_index = 1;
  for (asection *s : order) {
    if (s->size == 0) {
      if (!xof_section_set_target_index(s, 1))
        return false;
      continue;
    }
    if (!xof_section_set_target_index(s, target_index++))
      return false;
    // The counter is already one ahead at this point, so 32766 sections with contents or size pass
    // and the next one fails.
    if (target_index >= 32768) {
      xof_set_error(xof_error_file_too_big);
      _xof_error_handler("%B: too many sections (%d)", abfd, target_index);
      return false;
    }
  }

  bool align_adjust = false;
  asection *previous = nullptr;
  for (asection *current : order) {
    pei_section_tdata *pei = pei_section_data_make(abfd, current);
    if (pei == nullptr)
      return false;
    // Keeps the true size before the padding below changes it; the section header later carries it
    // in s_paddr. A virtual size set earlier is left alone.
    if (pei->virt_size == 0)
      pei->virt_size = current->size;

    // A section without contents takes no file space and is not given a file position here, which
    // coff_set_section_contents relies on to skip it.
    if ((current->flags & SECT_CONTENTS_PRESENT) == 0 || current->size == 0)
      continue;
    if (!section_fits_file(abfd, current, static_cast<xof_vma>(sofar)))
      return false;

    if ((abfd->flags & OBJ_EXECUTABLE) != 0) {
      file_ptr old_sofar = sofar;
      sofar = static_cast<file_ptr>(align_up(sofar, current->alignment_power));
      // The gap made by aligning the start is charged to the section placed before it, so that
      // section's size reaches up to this one.
      if (previous != nullptr)
        previous->size += sofar - old_sofar;
    }

    // Demand paging wants the low bits of file offsets to follow the addresses.
    if ((abfd->flags & OBJ_DEMAND_PAGED) != 0 && (current->flags & SECT_ALLOCATE) != 0)
      sofar += (current->vma - static_cast<xof_vma>(sofar)) % page_size;

    current->filepos = sofar;
    // Division is used instead of a mask, so the file alignment need not be a power of two. A size
    // of 0x1234 with 512 becomes 0x1400.
    current->size = (current->size + page_size - 1) / page_size * page_size;
    sofar += current->size;

    // Reset for each section placed, so after the loop it tells about the last one alone. Padding
    // between earlier sections needs no write, because later data lies beyond it.
    align_adjust = false;
    if ((abfd->flags & OBJ_EXECUTABLE) != 0) {
      file_ptr old_sofar = sofar;
      sofar = static_cast<file_ptr>(align_up(sofar, current->alignment_power));
      align_adjust = sofar != old_sofar;
      current->size += sofar - old_sofar;
    } else {
      xof_size_type old_size = current->size;
      current->size = align_up(current->size, current->alignment_power);
      align_adjust = current->size != old_size;
      sofar += current->size - old_size;
    }
    if (pei->virt_size < current->size)
      align_adjust = true;
    if (!section_fits_file(abfd, current, static_cast<xof_vma>(sofar)))
      return false;

    // The load address of ".lib" serves as a counter of libraries, so it must start from 0 before
    // coff_set_section_contents adds to it.
    if (strcmp(current->name, ".lib") == 0) {
      current->vma = 0;
      current->lma = 0;
      current->user_set_vma = 1;
    }
    previous = current;
  }

  // The file must really reach the end of the last section.
  if (align_adjust) {
    // One zero byte at the last position extends the file over the padding. It is written before
    // any section contents, so real data may still overwrite it.
    xof_byte b = 0;
    if (xof_seek(abfd, sofar - 1, SEEK_SET) != 0 || xof_bwrite(&b, 1, abfd) != 1)
      return false;
  }

  // Relocations, line numbers and symbols follow the sections, starting at a multiple of 4 bytes.
  coff_data(abfd)->relocbase = static_cast<int32_t>(align_up(sofar, 2));
  abfd->output_has_begun = true;
  return true;
}

xof_boolean coff_set_section_contents(xof *abfd, asection *section, const void *location,
                                      file_ptr offset, xof_size_type count) {
  // The first write fixes the layout, because the file position used below does not exist before
  // that.
  if (!abfd->output_has_begun && !coff_compute_section_file_positions(abfd))
    return false;

  // Each record of a shared-library section counts as one library.
  if (strcmp(section->name, ".lib") == 0) {
    auto rec = static_cast<const xof_byte *>(location);
    const xof_byte *recend = rec + count;
    // A record starts with its own length in 4-byte words. In 12 bytes, a record of 2 words
    // followed by one of 1 word adds 2 to lma and ends exactly at recend. A length of 0 stops the
    // walk, which could not advance otherwise.
    while (recend - rec >= 4) {
      xof_vma words = xof_getl32(rec);
      if (words == 0)
        break;
      ++section->lma;
      if (words > static_cast<xof_vma>(recend - rec) / 4) {
        rec = recend + 1;
        break;
      }
      rec += words * 4;
    }
    XOF_ASSERT(rec == recend);
  }

  // Position 0 belongs to the file header, so here it means that the section has no place in the
  // file; the call succeeds without writing.
  if (section->filepos == 0)
    return true;
  if (xof_seek(abfd, section->filepos + offset, SEEK_SET) != 0)
    return false;
  if (count == 0)
    return true;
  return xof_bwrite(location, count, abfd) == count;
}

xof_boolean coff_link_output_has_begun(xof *abfd, coff_final_link_info *) {
  return abfd->output_has_begun;
}

xof_boolean coff_write_object_contents(xof *abfd) {
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  const pe_build &build = build_of(abfd);
  // Many failures below just return false, so this sets the error they report unless the failing
  // call sets one of its own.
  xof_set_error(xof_error_system_call);

  unsigned int lineno_count = coff_count_linenumbers(abfd);
  (void)lineno_count;

  if (!abfd->output_has_begun && !coff_compute_section_file_positions(abfd))
    return false;

  // The sizes are summed first because line numbers start after all relocations, and symbols after
  // all line numbers. The loop after the sums then hands out the positions section by section.
  file_ptr reloc_base = coff_data(abfd)->relocbase;
  xof_size_type reloc_size = 0;
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    reloc_size += static_cast<xof_size_type>(s->reloc_count) * bed->_xof_relsz;
    if (s->reloc_count >= 0xffff)
      reloc_size += bed->_xof_relsz;
  }
  xof_size_type lnno_size = 0;
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    lnno_size += static_cast<xof_size_type>(xof_section_lineno_count(s)) * bed->_xof_linesz;
  file_ptr lineno_base = reloc_base + static_cast<file_ptr>(reloc_size);
  file_ptr sym_base = lineno_base + static_cast<file_ptr>(lnno_size);

  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if (xof_section_lineno_count(s) != 0) {
      s->extra->line_filepos = lineno_base;
      s->extra->moving_line_filepos = lineno_base;
      lineno_base += static_cast<file_ptr>(s->extra->lineno_count) * bed->_xof_linesz;
    } else if (s->extra != nullptr) {
      s->extra->line_filepos = 0;
    }
    if (!xof_section_set_rel_filepos(s, s->reloc_count != 0 ? reloc_base : 0))
      return false;
    if (s->reloc_count != 0) {
      reloc_base += static_cast<file_ptr>(s->reloc_count) * bed->_xof_relsz;
      if (s->reloc_count >= 0xffff)
        reloc_base += bed->_xof_relsz;
    }
  }

  // Section headers are written first, behind the space for the file header and optional header.
  // Those two go out last, since they need the section count, the flags and the symbol count
  // gathered on the way.
  file_ptr scn_base = bed->_xof_filhsz;
  if ((abfd->flags & OBJ_EXECUTABLE) != 0)
    scn_base += bed->_xof_aoutsz;
  if (xof_seek(abfd, scn_base, SEEK_SET) != 0)
    return false;

  asection *text_sec = nullptr, *data_sec = nullptr, *bss_sec = nullptr;
  bool hasrelocs = false, haslinno = false, hasdebug = false;
  bool long_section_names = false;
  // Offsets into the string table count from its start, and its first 4 bytes hold its length, so
  // the first name can lie at 4.
  unsigned int string_size = 4;
  unsigned int nscns = 0;
  pe_tdata *pe = pe_data(abfd);
  for (asection *current = abfd->sections; current != nullptr; current = current->next) {
    bool is_reloc_section = false;
    if (strcmp(current->name, ".reloc") == 0) {
      pe->has_reloc_section = 1;
      is_reloc_section = true;
      hasrelocs = true;
    }

    internal_scnhdr section = {};
    strncpy(section.s_name, current->name, SCNNMLEN);
    size_t len = strlen(current->name);
    if (bed->_xof_coff_long_section_names && len > SCNNMLEN) {
      // The 8-byte name field holds a slash and at most seven digits, hence this limit.
      if (string_size > 9999999) {
        xof_set_error(xof_error_file_too_big);
        _xof_error_handler("%B: section %s: string table overflow at offset %ld", abfd,
                           current->name, static_cast<long>(string_size));
        return false;
      }
      char buf[SCNNMLEN + 1];
      snprintf(buf, sizeof buf, "/%lu", static_cast<unsigned long>(string_size));
      memset(section.s_name, 0, SCNNMLEN);
      memcpy(section.s_name, buf, strlen(buf));
      // The next offset skips the name and its terminating zero. If ".debug_info" comes first it
      // is written as "/4", and the next long name as "/16". These offsets hold only if the string
      // table stores the names in the same order, directly behind its length.
      string_size += static_cast<unsigned int>(len) + 1;
      long_section_names = true;
    }

    section.s_vaddr = strcmp(current->name, ".lib") == 0 ? 0 : current->vma;
    section.s_paddr = 0;
    if (pei_section_tdata *pei = pei_section_data(current))
      section.s_paddr = pei->virt_size;
    section.s_size = current->size;
    if (current->size == 0 || (current->flags & (SECT_LOADABLE | SECT_CONTENTS_PRESENT)) == 0)
      section.s_scnptr = 0;
    else
      section.s_scnptr = static_cast<xof_vma>(current->filepos);
    section.s_relptr = static_cast<xof_vma>(xof_section_rel_filepos(current));
    section.s_lnnoptr = static_cast<xof_vma>(xof_section_line_filepos(current));
    section.s_nreloc = current->reloc_count;
    section.s_nlnno = xof_section_lineno_count(current);
    if (xof_section_lineno_count(current) != 0)
      haslinno = true;
    if ((current->flags & SECT_DEBUG_INFO) != 0 && !is_reloc_section)
      hasdebug = true;

    section.s_flags = static_cast<int32_t>(sec_to_styp_flags(current->name, current->flags));
    // The field stores the power plus one, because 0 means that no alignment is given: power 4, or
    // 16 bytes, is stored as 5.
    section.s_flags |= static_cast<int32_t>((current->alignment_power + 1) & 0xf)
                       << IMAGE_SCN_ALIGN_POWER_BIT_POS;

    if (strcmp(current->name, ".text") == 0)
      text_sec = current;
    else if (strcmp(current->name, ".data") == 0)
      data_sec = current;
    else if (strcmp(current->name, ".bss") == 0)
      bss_sec = current;

    // Skips the same sections that the layout left without a number of their own, so the headers
    // appear in the order of the section numbers.
    if (current->size != 0) {
      external_scnhdr buff;
      if (bed->_xof_coff_swap_scnhdr_out(abfd, &section, &buff) == 0 ||
          xof_bwrite(&buff, bed->_xof_scnhsz, abfd) != bed->_xof_scnhsz)
        return false;
      ++nscns;
    }

    if ((current->flags & SECT_COMDAT) != 0)
      mark_comdat_symbol(abfd, current);
  }

  internal_filehdr internal_f = {};
  internal_aouthdr internal_a = {};
  internal_f.f_nscns = static_cast<uint16_t>(nscns);
  internal_f.f_timdat = 0;
  internal_f.f_flags = 0;
  // This depends on a ".reloc" section being present, not on the relocation counts of the
  // sections: it tells the loader whether the image can be moved to another base.
  if (!hasrelocs)
    internal_f.f_flags |= F_RELFLG;
  if (!haslinno)
    internal_f.f_flags |= F_LNNO;
  if ((abfd->flags & OBJ_EXECUTABLE) != 0)
    internal_f.f_flags |= F_EXEC;
  if (!hasdebug)
    internal_f.f_flags |= F_DEBUG_STRIP;
  if ((pe->real_flags & F_LARGE_ADDR) != 0)
    internal_f.f_flags |= F_LARGE_ADDR;
  internal_f.f_flags |= build.file_flags;
  internal_f.f_opthdr = (abfd->flags & OBJ_EXECUTABLE) != 0 ? bed->_xof_aoutsz : 0;
  internal_f.f_magic = xof_get_arch(abfd) == xof_arch_i386 ? build.machine : 0;
  internal_a.magic = build.aout_magic;
  internal_a.vstamp = 0;

  coff_data(abfd)->sym_filepos = sym_base;

  // The order is fixed: renumbering may reorder the symbols and yields firstundef, where
  // coff_write_relocs starts its search by name. The symbols must have their final indexes before
  // any relocation is written.
  if (abfd->symcount != 0) {
    int firstundef;
    if (!coff_renumber_symbols(abfd, &firstundef))
      return false;
    coff_mangle_symbols(abfd);
    if (!coff_write_symbols(abfd) || !coff_write_linenumbers(abfd) ||
        !coff_write_relocs(abfd, firstundef))
      return false;
  } else if (long_section_names && !coff_data(abfd)->strings_written) {
    // The long section names still need their string table.
    if (!coff_write_symbols(abfd))
      return false;
  }

  // Read after the symbols are written, when the count is final. With no symbols but long section
  // names, the pointer must still be set, because readers find the string table directly behind
  // the symbol table.
  if (coff_data(abfd)->raw_syment_count != 0) {
    internal_f.f_symptr = static_cast<xof_vma>(sym_base);
  } else {
    internal_f.f_symptr = long_section_names ? static_cast<xof_vma>(sym_base) : 0;
    internal_f.f_flags |= F_LSYMS;
  }
  internal_f.f_nsyms = static_cast<int32_t>(coff_data(abfd)->raw_syment_count);

  if (text_sec != nullptr) {
    internal_a.tsize = text_sec->size;
    internal_a.text_start = internal_a.tsize != 0 ? text_sec->vma : 0;
  }
  if (data_sec != nullptr) {
    internal_a.dsize = data_sec->size;
    internal_a.data_start = internal_a.dsize != 0 ? data_sec->vma : 0;
  }
  if (bss_sec != nullptr) {
    internal_a.bsize = bss_sec->size;
    if (internal_a.bsize != 0 && bss_sec->vma < internal_a.data_start)
      internal_a.data_start = bss_sec->vma;
  }
  if (!entry_fits_header(abfd))
    return false;
  internal_a.entry = abfd->start_address;

  if (xof_seek(abfd, 0, SEEK_SET) != 0)
    return false;
  {
    std::vector<xof_byte> buff(bed->_xof_filhsz);
    bed->_xof_coff_swap_filehdr_out(abfd, &internal_f, buff.data());
    if (xof_bwrite(buff.data(), bed->_xof_filhsz, abfd) != bed->_xof_filhsz)
      return false;
  }
  if ((abfd->flags & OBJ_EXECUTABLE) != 0) {
    std::vector<xof_byte> buff(bed->_xof_aoutsz);
    bed->_xof_coff_swap_aouthdr_out(abfd, &internal_a, buff.data());
    if (xof_bwrite(buff.data(), bed->_xof_aoutsz, abfd) != bed->_xof_aoutsz)
      return false;
    // The checksum covers the whole file, so it must come after the last of the other writes.
    // Anything changed in the image later would make it wrong.
    if (!coff_apply_checksum(abfd))
      return false;
  }
  return true;
}
