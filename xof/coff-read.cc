// The generic COFF reader under the PE vectors: the file header, the
// optional header and one section per section header, with the back-end
// hooks that turn a header into a section.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coff/external.h"
#include "coff/pe.h"
#include "xof/pe-target.h"
#include "xof/peicode.h"

using namespace pe_fields;

namespace {

// A short read is a file of another format unless the system failed.
void short_read_is_wrong_format() {
  if (xof_get_error() != xof_error_system_call)
    xof_set_error(xof_error_wrong_format);
}

// The name of a section header: a pool copy of its 8 bytes, or, for "/N",
// the string-table text at offset N. Null on failure.
const char *section_name_from_header(xof *abfd, const internal_scnhdr *hdr) {
  xof_coff_backend_data *bed = coff_backend_info(abfd);
  bed->_xof_coff_set_long_section_names(abfd, bed->_xof_coff_long_section_names);

  if (hdr->s_name[0] == '/') {
    bed->_xof_coff_set_long_section_names(abfd, true);
    char buf[SCNNMLEN];
    memcpy(buf, hdr->s_name + 1, SCNNMLEN - 1);
    buf[SCNNMLEN - 1] = '\0';
    char *end;
    long offset = strtol(buf, &end, 10);
    if (end != buf && *end == '\0' && offset >= 0) {
      const char *strings = _xof_coff_read_string_table(abfd);
      if (strings == nullptr)
        return nullptr;
      // The name must lie inside the table, after its size word, and end there.
      xof_size_type len = coff_data(abfd)->strings_len;
      if (static_cast<xof_size_type>(offset) < 4 || static_cast<xof_size_type>(offset) >= len ||
          memchr(strings + offset, '\0', len - offset) == nullptr) {
        _xof_error_handler("%B: bad string table offset %ld in a section header", abfd, offset);
        xof_set_error(xof_error_bad_value);
        return nullptr;
      }
      const char *text = strings + offset;
      auto *name = static_cast<char *>(xof_alloc(abfd, strlen(text) + 1));
      if (name != nullptr)
        strcpy(name, text);
      return name;
    }
  }

  auto *name = static_cast<char *>(xof_alloc(abfd, SCNNMLEN + 1));
  if (name == nullptr)
    return nullptr;
  memcpy(name, hdr->s_name, SCNNMLEN);
  name[SCNNMLEN] = '\0';
  return name;
}

xof_boolean make_a_section_from_file(xof *abfd, internal_scnhdr *hdr, unsigned int target_index) {
  const char *name = section_name_from_header(abfd, hdr);
  if (name == nullptr)
    return false;
  asection *sec = xof_make_section_anyway(abfd, name);
  if (sec == nullptr)
    return false;

  sec->vma = hdr->s_vaddr;
  sec->lma = hdr->s_paddr;
  sec->size = hdr->s_size;
  sec->filepos = static_cast<file_ptr>(hdr->s_scnptr);
  if (!xof_section_set_rel_filepos(sec, static_cast<file_ptr>(hdr->s_relptr)))
    return false;
  sec->reloc_count = hdr->s_nreloc;

  xof_coff_backend_data *bed = coff_backend_info(abfd);
  bed->_xof_set_alignment_hook(abfd, sec, hdr);

  if (hdr->s_lnnoptr != 0 || hdr->s_nlnno != 0) {
    xof_section_extra *lines = xof_section_extra_of(sec);
    if (lines == nullptr)
      return false;
    lines->line_filepos = static_cast<file_ptr>(hdr->s_lnnoptr);
    lines->lineno_count = hdr->s_nlnno;
  }
  if (!xof_section_set_target_index(sec, static_cast<int>(target_index)))
    return false;

  flagword flags;
  xof_boolean ok = bed->_xof_styp_to_sec_flags_hook(abfd, hdr, name, sec, &flags);
  sec->flags = flags;
  if ((flags & SECT_COFF_SHLIB_IMAGE) != 0 && sec->extra != nullptr)
    sec->extra->lineno_count = 0;
  if (sec->reloc_count != 0)
    sec->flags |= SECT_HAS_RELOCS;
  if (hdr->s_scnptr != 0)
    sec->flags |= SECT_CONTENTS_PRESENT;
  return ok;
}

// Releases what a failed recognition loaded of the symbol table.
void drop_loaded_symbols(xof *abfd) {
  coff_tdata *coff = coff_data(abfd);
  if (coff == nullptr || (coff->external_syms == nullptr && coff->strings == nullptr))
    return;
  coff_data(abfd)->keep_syms = false;
  coff_data(abfd)->keep_strings = false;
  _xof_coff_free_symbols(abfd);
}

const xof_target *coff_real_object_p(xof *abfd, unsigned int nscns, internal_filehdr *filehdr,
                                     internal_aouthdr *aouthdr) {
  xof_coff_backend_data *bed = coff_backend_info(abfd);
  const xof_vma saved_start = abfd->start_address;
  xof_preserve preserve;
  if (!xof_preserve_save(abfd, &preserve))
    return nullptr;
  preserve.marker = xof_alloc(abfd, 1);
  if (preserve.marker == nullptr) {
    xof_preserve_restore(abfd, &preserve);
    return nullptr;
  }

  if ((filehdr->f_flags & F_RELFLG) == 0)
    abfd->flags |= OBJ_HAS_RELOCS;
  if (filehdr->f_flags & F_EXEC)
    abfd->flags |= OBJ_EXECUTABLE | OBJ_DEMAND_PAGED;
  if ((filehdr->f_flags & F_LNNO) == 0)
    abfd->flags |= OBJ_HAS_LINE_NUMBERS;
  if ((filehdr->f_flags & F_LSYMS) == 0)
    abfd->flags |= OBJ_HAS_LOCAL_SYMBOLS;
  abfd->symcount = static_cast<unsigned int>(filehdr->f_nsyms);
  if (filehdr->f_nsyms != 0)
    abfd->flags |= OBJ_HAS_SYMBOLS;
  abfd->start_address = aouthdr != nullptr ? aouthdr->entry : 0;

  if (bed->_xof_coff_mkobject_hook(abfd, filehdr, aouthdr) != nullptr) {
    const xof_size_type scnhsz = bed->_xof_scnhsz;
    const xof_size_type readsize = static_cast<xof_size_type>(nscns) * scnhsz;
    auto *external = static_cast<xof_byte *>(xof_alloc(abfd, readsize));
    bool ok = external != nullptr && xof_bread(external, readsize, abfd) == readsize &&
              bed->_xof_coff_set_arch_mach_hook(abfd, filehdr);
    for (unsigned int i = 0; ok && i < nscns; i++) {
      internal_scnhdr hdr{};
      bed->_xof_coff_swap_scnhdr_in(abfd, external + i * scnhsz, &hdr);
      ok = make_a_section_from_file(abfd, &hdr, i + 1);
    }
    if (ok) {
      xof_preserve_finish(abfd, &preserve);
      return abfd->xvec;
    }
    drop_loaded_symbols(abfd);
  }

  xof_preserve_restore(abfd, &preserve);
  abfd->start_address = saved_start;
  return nullptr;
}

} // namespace

const xof_target *coff_object_p(xof *abfd) {
  const xof_size_type filhsz = coff_backend_info(abfd)->_xof_filhsz;
  std::vector<xof_byte> filehdr_ext(filhsz);
  if (xof_bread(filehdr_ext.data(), filhsz, abfd) != filhsz) {
    short_read_is_wrong_format();
    return nullptr;
  }
  return coff_object_p_from_header(abfd, filehdr_ext.data());
}

const xof_target *coff_object_p_from_header(xof *abfd, const void *filehdr_ext) {
  xof_coff_backend_data *bed = coff_backend_info(abfd);
  const xof_size_type aoutsz = bed->_xof_aoutsz;

  internal_filehdr filehdr{};
  bed->_xof_coff_swap_filehdr_in(abfd, const_cast<void *>(filehdr_ext), &filehdr);

  if (!bed->_xof_coff_bad_format_hook(abfd, &filehdr) || filehdr.f_opthdr > aoutsz) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }

  internal_aouthdr aouthdr{};
  internal_aouthdr *opthdr = nullptr;
  if (filehdr.f_opthdr != 0) {
    // The buffer has the full size; a shorter header leaves the rest zero.
    std::vector<xof_byte> opthdr_ext(aoutsz);
    if (xof_bread(opthdr_ext.data(), filehdr.f_opthdr, abfd) != filehdr.f_opthdr)
      return nullptr;
    bed->_xof_coff_swap_aouthdr_in(abfd, opthdr_ext.data(), &aouthdr);
    opthdr = &aouthdr;
  }
  return coff_real_object_p(abfd, filehdr.f_nscns, &filehdr, opthdr);
}

// ---------------------------------------------------------------------------
// Headers

void coff_swap_filehdr_in(xof *abfd, void *src, void *dst) {
  auto *x = static_cast<external_PEI_filehdr *>(src);
  auto *f = static_cast<internal_filehdr *>(dst);
  f->f_magic = static_cast<uint16_t>(get16(abfd, x->image.f_magic));
  f->f_nscns = static_cast<uint16_t>(get16(abfd, x->image.f_nscns));
  f->f_timdat = static_cast<int32_t>(get32(abfd, x->image.f_timdat));
  f->f_symptr = get32(abfd, x->image.f_symptr);
  f->f_nsyms = static_cast<int32_t>(get32(abfd, x->image.f_nsyms));
  f->f_opthdr = static_cast<uint16_t>(get16(abfd, x->image.f_opthdr));
  f->f_flags = static_cast<uint16_t>(get16(abfd, x->image.f_flags));
  // Symbols without a table are no symbols.
  if (f->f_nsyms != 0 && f->f_symptr == 0) {
    f->f_nsyms = 0;
    f->f_flags |= F_LSYMS;
  }
}

template <class B> xof_boolean coff_bad_format_hook(xof *, void *filehdr) {
  const auto *f = static_cast<const internal_filehdr *>(filehdr);
  for (uint16_t machine : B::machines)
    if (f->f_magic == machine)
      return true;
  return false;
}

template <class B> xof_boolean coff_set_arch_mach_hook(xof *abfd, void *filehdr) {
  if (coff_bad_format_hook<B>(abfd, filehdr))
    xof_default_set_arch_mach(abfd, xof_arch_i386, B::mach);
  else
    xof_default_set_arch_mach(abfd, xof_arch_obscure, 0);
  return true;
}

template <class B> void coff_swap_scnhdr_in(xof *abfd, void *ext, void *in) {
  auto *x = static_cast<external_scnhdr *>(ext);
  auto *scn = static_cast<internal_scnhdr *>(in);
  memcpy(scn->s_name, x->s_name, SCNNMLEN);
  scn->s_paddr = get32(abfd, x->s_paddr);
  scn->s_vaddr = get32(abfd, x->s_vaddr);
  scn->s_size = get32(abfd, x->s_size);
  scn->s_scnptr = get32(abfd, x->s_scnptr);
  scn->s_relptr = get32(abfd, x->s_relptr);
  scn->s_lnnoptr = get32(abfd, x->s_lnnoptr);
  scn->s_flags = static_cast<int32_t>(get32(abfd, x->s_flags));
  // An executable's .text may keep the high half of its line count in the
  // relocation-count field.
  scn->s_nlnno = static_cast<uint32_t>(get16(abfd, x->s_nlnno) + (get16(abfd, x->s_nreloc) << 16));
  scn->s_nreloc = 0;

  if (scn->s_vaddr != 0) {
    scn->s_vaddr += pe_data(abfd)->pe_opthdr.ImageBase;
    if constexpr (!B::pe32plus)
      scn->s_vaddr &= 0xffffffff;
  }
  if (scn->s_paddr != 0 &&
      (((scn->s_flags & IMAGE_SCN_CNT_UNINITIALIZED_DATA) && scn->s_size == 0) ||
       scn->s_size > scn->s_paddr))
    scn->s_size = scn->s_paddr;
}

// ---------------------------------------------------------------------------
// Section data, alignment and relocation-count overflow

pei_section_tdata *pei_section_data_make(xof *abfd, asection *sec) {
  if (sec->used_by_xof == nullptr) {
    sec->used_by_xof = xof_zalloc(abfd, sizeof(coff_section_tdata));
    if (sec->used_by_xof == nullptr)
      return nullptr;
  }
  coff_section_tdata *coff = coff_section_data(sec);
  if (coff->tdata == nullptr)
    coff->tdata = xof_zalloc(abfd, sizeof(pei_section_tdata));
  return static_cast<pei_section_tdata *>(coff->tdata);
}

void coff_set_alignment_hook(xof *abfd, asection *section, void *scnhdr) {
  auto *hdr = static_cast<internal_scnhdr *>(scnhdr);
  unsigned int align = (static_cast<uint32_t>(hdr->s_flags) & IMAGE_SCN_ALIGN_POWER_BIT_MASK) >>
                       IMAGE_SCN_ALIGN_POWER_BIT_POS;
  if (align >= 1 && align <= 14)
    section->alignment_power = align - 1;

  pei_section_tdata *pei = pei_section_data_make(abfd, section);
  if (pei == nullptr)
    _xof_abort("coffcode", __LINE__, "coff_set_alignment_hook");
  pei->virt_size = hdr->s_paddr;
  pei->pe_flags = hdr->s_flags;
  section->lma = hdr->s_vaddr;

  if (hdr->s_flags & IMAGE_SCN_LNK_NRELOC_OVFL) {
    // The real count is the address field of the first relocation record,
    // which counts itself.
    const file_ptr oldpos = xof_tell(abfd);
    external_reloc dst;
    xof_section_extra *extra = xof_section_extra_of(section);
    if (extra == nullptr || xof_seek(abfd, extra->rel_filepos, SEEK_SET) != 0 ||
        xof_bread(&dst, RELSZ, abfd) != RELSZ)
      return;
    const auto count = static_cast<uint32_t>(get32(abfd, dst.r_vaddr));
    if (xof_seek(abfd, oldpos, SEEK_SET) != 0)
      return;
    section->reloc_count = hdr->s_nreloc = count - 1;
    extra->rel_filepos += RELSZ;
  } else if (hdr->s_nreloc == 0xffff) {
    _xof_error_handler("%s: warning: claims to have 0xffff relocs, without overflow",
                       abfd->filename);
  }
}

xof_boolean xof_coff_set_long_section_names_allowed(xof *abfd, int enable) {
  coff_backend_info(abfd)->_xof_coff_long_section_names = enable != 0;
  return true;
}

void *buy_and_read(xof *abfd, file_ptr where, xof_size_type size) {
  // A block larger than the file cannot be filled from it.
  file_ptr filesize = xof_get_size(abfd);
  if (filesize > 0 && size > static_cast<xof_size_type>(filesize)) {
    xof_set_error(xof_error_file_truncated);
    return nullptr;
  }
  void *area = xof_alloc(abfd, size);
  if (area == nullptr)
    return nullptr;
  if (xof_seek(abfd, where, SEEK_SET) != 0 || xof_bread(area, size, abfd) != size) {
    xof_release(abfd, area);
    return nullptr;
  }
  return area;
}

#define INSTANTIATE(B)                                                                             \
  template xof_boolean coff_bad_format_hook<B>(xof *, void *);                                     \
  template xof_boolean coff_set_arch_mach_hook<B>(xof *, void *);                                  \
  template void coff_swap_scnhdr_in<B>(xof *, void *, void *);
INSTANTIATE(pe_i386_build)
INSTANTIATE(pe_x86_64_build)
