// Recognition of PE images and import-library members by the two PE vectors,
// their private data, and the small symbol and section queries of the COFF
// layer.
#include <cstdlib>
#include <cstring>

#include "coff/external.h"
#include "coff/pe.h"
#include "xof/pe-target.h"
#include "xof/peicode.h"

using namespace pe_fields;

namespace {

// Failed reads while looking for a signature mean another format, unless
// the system failed.
const xof_target *not_this_format() {
  if (xof_get_error() != xof_error_system_call)
    xof_set_error(xof_error_wrong_format);
  return nullptr;
}

bool read_at(xof *abfd, file_ptr where, void *buf, xof_size_type size) {
  return xof_seek(abfd, where, SEEK_SET) == 0 && xof_bread(buf, size, abfd) == size;
}

constexpr uint32_t ilf_signature = 0xffff0000;
static_assert(sizeof(external_PEI_filehdr) == PEI_FILHSZ);

} // namespace

template <class B> const xof_target *pe_xof_object_p(xof *abfd) {
  unsigned char word[4];
  if (!read_at(abfd, 0, word, sizeof word))
    return not_this_format();
  if (get32(abfd, word) == ilf_signature)
    return pe_ILF_object_p<B>(abfd);

  external_PEI_DOS_hdr dos;
  if (!read_at(abfd, 0, &dos, sizeof dos))
    return not_this_format();
  if (get16(abfd, dos.e_magic) != IMAGE_DOS_SIGNATURE) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }

  const auto lfanew = static_cast<file_ptr>(get32(abfd, dos.e_lfanew));
  // The generic reader takes a 152-byte record whose last 24 bytes are the
  // signature and the COFF file header; the optional header follows them in
  // the file. Building the record here also serves images whose signature
  // lies within the first 128 bytes.
  external_PEI_filehdr record{};
  record.dos = dos;
  if (!read_at(abfd, lfanew, &record.image, sizeof record.image))
    return not_this_format();
  if (get32(abfd, record.image.nt_signature) != IMAGE_NT_SIGNATURE) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  return coff_object_p_from_header(abfd, &record);
}

template <class B> xof_boolean pe_mkobject(xof *abfd) {
  auto *pe = static_cast<pe_tdata *>(xof_zalloc(abfd, sizeof(pe_tdata)));
  if (pe == nullptr)
    return false;
  abfd->tdata = pe;
  pe->pe = 1;
  pe->in_reloc_p = B::in_reloc_p;
  return true;
}

template <class B> void *pe_mkobject_hook(xof *abfd, void *filehdr, void *aouthdr) {
  if (!pe_mkobject<B>(abfd))
    return nullptr;
  const auto *f = static_cast<const internal_filehdr *>(filehdr);
  pe_tdata *pe = pe_data(abfd);
  pe->sym_filepos = static_cast<file_ptr>(f->f_symptr);
  pe->local_n_btmask = N_BTMASK;
  pe->local_n_btshft = N_BTSHFT;
  pe->local_n_tmask = N_TMASK;
  pe->local_n_tshift = N_TSHIFT;
  pe->local_symesz = SYMESZ;
  pe->local_auxesz = AUXESZ;
  pe->local_linesz = LINESZ;
  pe->timestamp = f->f_timdat;
  pe->raw_syment_count = static_cast<uint32_t>(f->f_nsyms);
  pe->conv_table_size = f->f_nsyms;
  pe->real_flags = f->f_flags;
  pe->dll = (f->f_flags & F_DLL) != 0;
  if ((f->f_flags & F_DEBUG_STRIP) == 0)
    abfd->flags |= OBJ_HAS_DEBUG_INFO;
  if (aouthdr != nullptr)
    pe->pe_opthdr = static_cast<const internal_aouthdr *>(aouthdr)->pe;
  return pe;
}

template <class B> xof_boolean pe_xof_copy_private_xof_data(xof *ibfd, xof *obfd) {
  // Only a PE input has PE data to give.
  if (ibfd->xvec->flavour == xof_target_coff_flavour &&
      obfd->xvec->flavour == xof_target_coff_flavour && ibfd->tdata != nullptr &&
      obfd->tdata != nullptr && (pe_data(ibfd)->real_flags & F_LARGE_ADDR) != 0)
    pe_data(obfd)->real_flags |= F_LARGE_ADDR;
  return peigen<B>::copy_private_xof_data_common(ibfd, obfd);
}

// ---------------------------------------------------------------------------
// Small queries

namespace {

bool is_local_label(const char *name) {
  return name[0] == 'L' || (name[0] == '.' && name[1] == 'L');
}

// Whether a heap block of the symbol layer lies in the object's own memory
// stream (an import-library member keeps its tables there).
bool inside_memory_stream(const xof *abfd, const void *p) {
  if ((abfd->flags & OBJ_MEMORY_BACKED) == 0 || abfd->iostream == nullptr || p == nullptr)
    return false;
  const auto *bim = static_cast<const xof_in_memory *>(abfd->iostream);
  const auto *byte = static_cast<const xof_byte *>(p);
  return byte >= bim->buffer && byte < bim->buffer + bim->size;
}

} // namespace

xof_boolean coff_i386_is_local_label_name(xof *, const char *name) { return is_local_label(name); }
xof_boolean coff_amd64_is_local_label_name(xof *, const char *name) { return is_local_label(name); }

int coff_sizeof_headers(xof *abfd, xof_link_info *info) {
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  int size = static_cast<int>(bed->_xof_filhsz);
  if (info == nullptr || !info->relocatable)
    size += static_cast<int>(bed->_xof_aoutsz);
  return size + static_cast<int>(abfd->section_count * bed->_xof_scnhsz);
}

asymbol *coff_make_empty_symbol(xof *abfd) {
  auto *symbol = static_cast<coff_symbol_type *>(xof_zalloc(abfd, sizeof(coff_symbol_type)));
  if (symbol == nullptr)
    return nullptr;
  symbol->the_xof = abfd;
  return symbol;
}

coff_symbol_type *coff_symbol_from(xof *, asymbol *symbol) {
  const xof *owner = symbol->the_xof;
  if (owner == nullptr || owner->tdata == nullptr ||
      (owner->xvec->flavour != xof_target_coff_flavour &&
       owner->xvec->flavour != xof_target_xcoff_flavour))
    return nullptr;
  return static_cast<coff_symbol_type *>(symbol);
}

asection *coff_section_from_xof_index(xof *abfd, int section_index) {
  if (section_index == N_UNDEF)
    return xof_und_section_ptr;
  if (section_index == N_ABS || section_index == N_DEBUG)
    return xof_abs_section_ptr;
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next)
    if (xof_section_target_index(sec) == section_index)
      return sec;
  return xof_und_section_ptr;
}

// The raw symbols and the string table are heap blocks: whatever keeps them
// while the object is open, closing it frees them. An archive read through
// these vectors owns its cache of open members.
xof_boolean coff_close_and_cleanup(xof *abfd) {
  if (abfd->format != xof_archive && abfd->xvec->flavour == xof_target_coff_flavour &&
      abfd->tdata != nullptr) {
    coff_tdata *coff = coff_data(abfd);
    if (!inside_memory_stream(abfd, coff->external_syms))
      free(coff->external_syms);
    if (!inside_memory_stream(abfd, coff->strings))
      free(coff->strings);
    coff->external_syms = nullptr;
    coff->strings = nullptr;
  }
  return _xof_archive_close_and_cleanup(abfd);
}

#define INSTANTIATE(B)                                                                             \
  template const xof_target *pe_xof_object_p<B>(xof *);                                            \
  template xof_boolean pe_mkobject<B>(xof *);                                                      \
  template void *pe_mkobject_hook<B>(xof *, void *, void *);                                       \
  template xof_boolean pe_xof_copy_private_xof_data<B>(xof *, xof *);
INSTANTIATE(pe_i386_build)
INSTANTIATE(pe_x86_64_build)
