// COFF relocation records of the PE vectors: the 10-byte record, the cached
// internal relocations of an input section, and the canonical relocations
// read through the target vector.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coff/external.h"
#include "xof/libcoff.h"
#include "xof/libxof.h"

namespace {

// Whether SIZE bytes from POS lie inside the file; unknown sizes pass.
bool fits_file(xof *abfd, file_ptr pos, xof_size_type size) {
  file_ptr filesize = xof_get_size(abfd);
  if (filesize <= 0 || size == 0)
    return true;
  return pos >= 0 && pos <= filesize && size <= static_cast<xof_size_type>(filesize - pos);
}

// Whether the file holds the COUNT relocation records of SEC it claims; names
// the file and section and sets the truncation error when not.
bool relocs_fit_file(xof *abfd, const asection *sec, xof_size_type count) {
  if (fits_file(abfd, xof_section_rel_filepos(sec), count * coff_backend_info(abfd)->_xof_relsz))
    return true;
  _xof_error_handler("%B: section %A: relocations lie outside the file", abfd, sec);
  xof_set_error(xof_error_file_truncated);
  return false;
}

bool read_at(xof *abfd, file_ptr pos, void *buf, xof_size_type size) {
  if (!fits_file(abfd, pos, size)) {
    xof_set_error(xof_error_file_truncated);
    return false;
  }
  return xof_seek(abfd, pos, SEEK_SET) == 0 && xof_bread(buf, size, abfd) == size;
}

// The howto row of a type in the table of the object's back end.
reloc_howto_type *howto_of(xof *abfd, unsigned int type) {
  bool amd64 = coff_backend_info(abfd)->_xof_coff_rtype_to_howto == coff_amd64_rtype_to_howto;
  return amd64 ? coff_amd64_howto(type) : coff_i386_howto(type);
}

// The addend of a canonical relocation against PTR (null for none).
xof_vma reloc_addend(xof *abfd, asymbol **symbols, const arelent *cache, asymbol *ptr,
                     const reloc_howto_type *howto, asection *asect) {
  if (ptr == nullptr)
    return 0;
  coff_symbol_type *coffsym = nullptr;
  if (ptr->the_xof != abfd)
    coffsym = coff_data(abfd)->symbols + (cache->sym_ptr_ptr - symbols);
  else
    coffsym = coff_symbol_from(abfd, ptr);
  xof_vma addend = 0;
  if (coffsym != nullptr && coffsym->native != nullptr && coffsym->native->u.syment.n_scnum == 0)
    addend = -coffsym->native->u.syment.n_value;
  else if (ptr->the_xof == abfd && ptr->section != nullptr)
    addend = -(ptr->section->vma + ptr->value);
  if (howto->pc_relative)
    addend += asect->vma;
  return addend;
}

// Whether raw entry INDEX is a symbol's own rather than one of its aux
// entries, whose slots map to a symbol with another native entry.
bool starts_a_symbol(const coff_tdata *cd, int32_t index) {
  return cd->symbols[cd->conversion_table[index]].native == cd->raw_syments + index;
}

// Reads the canonical relocations of a section once.
xof_boolean coff_slurp_reloc_table(xof *abfd, asection *asect, asymbol **symbols) {
  if (xof_section_relocation(asect) != nullptr || asect->reloc_count == 0)
    return true;
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  if (!bed->_xof_coff_slurp_symbol_table(abfd))
    return false;
  if (symbols == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  unsigned int count = asect->reloc_count;
  xof_size_type relsz = bed->_xof_relsz;
  if (!relocs_fit_file(abfd, asect, count))
    return false;
  std::vector<xof_byte> raw(count * relsz);
  if (!read_at(abfd, xof_section_rel_filepos(asect), raw.data(), raw.size()))
    return false;
  auto cache = static_cast<arelent *>(xof_zalloc2(abfd, count, sizeof(arelent)));
  if (cache == nullptr)
    return false;
  coff_tdata *cd = coff_data(abfd);
  for (unsigned int idx = 0; idx < count; idx++) {
    internal_reloc dst;
    memset(&dst, 0, sizeof dst);
    bed->_xof_coff_swap_reloc_in(abfd, raw.data() + idx * relsz, &dst);
    arelent *c = &cache[idx];
    c->address = dst.r_vaddr;
    asymbol *ptr = nullptr;
    c->sym_ptr_ptr = &xof_abs_section_ptr->extra->symbol;
    if (dst.r_symndx != -1) {
      if (dst.r_symndx < 0 || dst.r_symndx >= cd->conv_table_size ||
          !starts_a_symbol(cd, dst.r_symndx)) {
        _xof_error_handler("%B: warning: illegal symbol index %ld in relocs", abfd,
                           static_cast<long>(dst.r_symndx));
      } else {
        c->sym_ptr_ptr = symbols + cd->conversion_table[dst.r_symndx];
        ptr = *c->sym_ptr_ptr;
      }
    }
    reloc_howto_type *howto = howto_of(abfd, dst.r_type);
    if (howto == nullptr) {
      _xof_error_handler("%B: illegal relocation type %d at address 0x%lx", abfd, dst.r_type,
                         static_cast<unsigned long>(dst.r_vaddr));
      xof_set_error(xof_error_bad_value);
      xof_release(abfd, cache);
      return false;
    }
    c->addend = reloc_addend(abfd, symbols, c, ptr, howto, asect);
    c->address -= asect->vma;
    c->howto = howto;
  }
  if (!xof_section_set_relocation(asect, cache)) {
    xof_release(abfd, cache);
    return false;
  }
  return true;
}

} // namespace

void coff_swap_reloc_in(xof *abfd, void *src, void *dst) {
  auto *ext = static_cast<external_reloc *>(src);
  auto *in = static_cast<internal_reloc *>(dst);
  in->r_vaddr = abfd->xvec->xof_h_getx32(ext->r_vaddr);
  in->r_symndx = static_cast<int32_t>(abfd->xvec->xof_h_getx_signed_32(ext->r_symndx));
  in->r_type = static_cast<uint16_t>(abfd->xvec->xof_h_getx16(ext->r_type));
}

unsigned int coff_swap_reloc_out(xof *abfd, void *src, void *dst) {
  auto *in = static_cast<internal_reloc *>(src);
  auto *ext = static_cast<external_reloc *>(dst);
  abfd->xvec->xof_h_putx32(in->r_vaddr, ext->r_vaddr);
  abfd->xvec->xof_h_putx32(static_cast<uint32_t>(in->r_symndx), ext->r_symndx);
  abfd->xvec->xof_h_putx16(in->r_type, ext->r_type);
  return RELSZ;
}

long coff_get_reloc_upper_bound(xof *abfd, asection *section) {
  if (abfd->format != xof_object) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  // Relocations read from the file can be no more than it holds; those of the
  // constructor chain are in memory.
  if ((section->flags & SECT_READS_AS_ZERO) == 0 &&
      !relocs_fit_file(abfd, section, section->reloc_count))
    return -1;
  return static_cast<long>((section->reloc_count + 1) * sizeof(arelent *));
}

long coff_canonicalize_reloc(xof *abfd, asection *section, arelent **relptr, asymbol **symbols) {
  unsigned int count = 0;
  if ((section->flags & SECT_READS_AS_ZERO) != 0) {
    // Relocations of this kind stay in their chain; none is read from the file.
    struct chain {
      arelent relent;
      chain *next;
    };
    for (auto *c = reinterpret_cast<chain *>(xof_section_constructor_chain(section));
         c != nullptr && count < section->reloc_count; c = c->next, count++)
      *relptr++ = &c->relent;
  } else {
    if (!coff_slurp_reloc_table(abfd, section, symbols))
      return -1;
    arelent *tblptr = xof_section_relocation(section);
    for (; tblptr != nullptr && count < section->reloc_count; count++)
      *relptr++ = tblptr++;
  }
  *relptr = nullptr;
  return count;
}

internal_reloc *_xof_coff_read_internal_relocs(xof *abfd, asection *sec, xof_boolean cache,
                                               xof_byte *external_relocs,
                                               xof_boolean require_internal,
                                               internal_reloc *internal_relocs) {
  unsigned int count = sec->reloc_count;
  if (count == 0)
    return internal_relocs;
  coff_section_tdata *sd = coff_section_data(sec);
  if (sd != nullptr && sd->relocs != nullptr) {
    if (!require_internal)
      return sd->relocs;
    if (internal_relocs == nullptr) {
      internal_relocs = static_cast<internal_reloc *>(xof_malloc2(count, sizeof(internal_reloc)));
      if (internal_relocs == nullptr)
        return nullptr;
    }
    memcpy(internal_relocs, sd->relocs, count * sizeof(internal_reloc));
    return internal_relocs;
  }

  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  xof_size_type relsz = bed->_xof_relsz;
  xof_size_type amt = static_cast<xof_size_type>(count) * relsz;
  if (!relocs_fit_file(abfd, sec, count))
    return nullptr;
  xof_byte *free_external = nullptr;
  if (external_relocs == nullptr) {
    free_external = static_cast<xof_byte *>(xof_malloc(amt));
    if (free_external == nullptr)
      return nullptr;
    external_relocs = free_external;
  }
  if (!read_at(abfd, xof_section_rel_filepos(sec), external_relocs, amt)) {
    free(free_external);
    return nullptr;
  }
  internal_reloc *free_internal = nullptr;
  if (internal_relocs == nullptr) {
    free_internal = static_cast<internal_reloc *>(xof_malloc2(count, sizeof(internal_reloc)));
    if (free_internal == nullptr) {
      free(free_external);
      return nullptr;
    }
    internal_relocs = free_internal;
  }
  for (unsigned int i = 0; i < count; i++) {
    memset(&internal_relocs[i], 0, sizeof(internal_reloc));
    bed->_xof_coff_swap_reloc_in(abfd, external_relocs + i * relsz, &internal_relocs[i]);
  }
  free(free_external);

  if (cache && free_internal != nullptr) {
    // The cache lives as long as the object, so it moves into the object's pool.
    auto kept = static_cast<internal_reloc *>(xof_alloc2(abfd, count, sizeof(internal_reloc)));
    if (sd == nullptr && kept != nullptr) {
      sd = static_cast<coff_section_tdata *>(xof_zalloc(abfd, sizeof(coff_section_tdata)));
      sec->used_by_xof = sd;
    }
    if (kept == nullptr || sd == nullptr) {
      free(free_internal);
      return nullptr;
    }
    memcpy(kept, free_internal, count * sizeof(internal_reloc));
    free(free_internal);
    sd->relocs = kept;
    return kept;
  }
  return internal_relocs;
}

// No PE link relaxes or estimates 16-bit relocations.
void dummy_reloc16_extra_cases(xof *, xof_link_info *, xof_link_order *, arelent *, xof_byte *,
                               unsigned int *, unsigned int *) {
  xof_abort();
}

int dummy_reloc16_estimate(xof *, asection *, arelent *, unsigned int, xof_link_info *) {
  xof_abort();
}
