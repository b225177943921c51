// The PE record converters of both builds: the image file header, the
// optional header, section headers, symbol and aux entries and line numbers,
// plus the private-data copies of the vectors.
#include <cstring>
#include <ctime>
#include <type_traits>

#include "coff/external.h"
#include "coff/pe.h"
#include "xof/pe-target.h"
#include "xof/peicode.h"

using namespace pe_fields;

namespace {

// The DOS program of every image: it prints a line and ends.
constexpr unsigned char dos_stub[64] = {
    0x0e, 0x1f, 0xba, 0x0e, 0x00, 0xb4, 0x09, 0xcd, 0x21, 0xb8, 0x01, 0x4c, 0xcd, 0x21,
    'T',  'h',  'i',  's',  ' ',  'p',  'r',  'o',  'g',  'r',  'a',  'm',  ' ',  'c',
    'a',  'n',  'n',  'o',  't',  ' ',  'b',  'e',  ' ',  'r',  'u',  'n',  ' ',  'i',
    'n',  ' ',  'D',  'O',  'S',  ' ',  'm',  'o',  'd',  'e',  '.',  0x0d, 0x0d, 0x0a,
    0x24, 0,    0,    0,    0,    0,    0,    0};

void fill_dos_header(internal_extra_pe_filehdr *pe) {
  *pe = internal_extra_pe_filehdr{};
  pe->e_magic = IMAGE_DOS_SIGNATURE;
  pe->e_cblp = 0x90;
  pe->e_cp = 3;
  pe->e_cparhdr = 4;
  pe->e_maxalloc = 0xffff;
  pe->e_sp = 0xb8;
  pe->e_lfarlc = 0x40;
  pe->e_lfanew = 0x80;
  for (int i = 0; i < 16; i++)
    pe->dos_message[i] = static_cast<uint32_t>(xof_getl32(dos_stub + 4 * i));
  pe->nt_signature = IMAGE_NT_SIGNATURE;
}

void put_dos_header(xof *abfd, const internal_extra_pe_filehdr *pe, external_PEI_DOS_hdr *x) {
  const uint16_t words[14] = {pe->e_magic,    pe->e_cblp, pe->e_cp,  pe->e_crlc, pe->e_cparhdr,
                              pe->e_minalloc, pe->e_maxalloc, pe->e_ss, pe->e_sp, pe->e_csum,
                              pe->e_ip,       pe->e_cs,   pe->e_lfarlc, pe->e_ovno};
  auto *p = reinterpret_cast<unsigned char *>(x);
  for (int i = 0; i < 14; i++)
    put16(abfd, words[i], p + 2 * i);
  for (int i = 0; i < 4; i++)
    put16(abfd, pe->e_res[i], x->e_res[i]);
  put16(abfd, pe->e_oemid, x->e_oemid);
  put16(abfd, pe->e_oeminfo, x->e_oeminfo);
  for (int i = 0; i < 10; i++)
    put16(abfd, pe->e_res2[i], x->e_res2[i]);
  put32(abfd, pe->e_lfanew, x->e_lfanew);
  for (int i = 0; i < 16; i++)
    put32(abfd, pe->dos_message[i], x->dos_message[i]);
}

// Rounds up to a multiple of a power-of-two alignment; an alignment of 0 (an
// output whose link set none) leaves the value as it is.
xof_vma align_up(xof_vma value, xof_vma alignment) {
  if (alignment == 0)
    return value;
  return (value + alignment - 1) & -alignment;
}

bool is_function_type(unsigned int type) {
  return (type & N_TMASK) == (static_cast<unsigned int>(DT_FCN) << N_BTSHFT);
}

// The storage classes whose static type-0 entries carry a section record.
bool has_section_aux(int in_class, int type) {
  return type == 0 && (in_class == C_STAT || in_class == 106 || in_class == 113);
}

bool has_function_aux(int in_class, int type) {
  return in_class == C_BLOCK || in_class == C_FCN || is_function_type(type) ||
         in_class == C_STRTAG || in_class == C_UNTAG || in_class == C_ENTAG;
}

struct known_section {
  const char *name;
  uint32_t flags;
};

constexpr known_section known_sections[] = {
    {".arch", 0x42400040},  {".bss", 0xc0000080},   {".data", 0xc0000040}, {".edata", 0x40000040},
    {".idata", 0xc0000040}, {".pdata", 0x40000040}, {".rdata", 0x40000040}, {".reloc", 0x42000040},
    {".rsrc", 0xc0000040},  {".text", 0x60000020},  {".tls", 0xc0000040},  {".xdata", 0x40000040},
    {nullptr, 0}};

// The section name of a header, NUL-terminated.
void scnhdr_name(const internal_scnhdr *scn, char (&name)[SCNNMLEN + 1]) {
  memcpy(name, scn->s_name, SCNNMLEN);
  name[SCNNMLEN] = '\0';
}

// The characteristics of a known section replace the caller's permissions,
// except that .text stays writable when the caller made it so and text is
// not read-only.
int32_t known_section_flags(const xof *abfd, const char *name, int32_t flags) {
  for (const known_section *k = known_sections; k->name != nullptr; k++) {
    if (strcmp(name, k->name) != 0)
      continue;
    if (strcmp(name, ".text") != 0 || (abfd->flags & OBJ_READONLY_TEXT) != 0)
      flags &= ~static_cast<int32_t>(IMAGE_SCN_MEM_WRITE);
    return flags | static_cast<int32_t>(k->flags);
  }
  return flags;
}

bool in_executable_link(const xof *abfd) {
  const xof_link_info *info = coff_data(abfd)->link_info;
  return info != nullptr && !info->relocatable && !info->shared;
}

// A section symbol whose section number is 0 names a section by its name:
// the section of that name, or a new empty data section after the others.
// A name that cannot be read, or that no section may have, leaves the
// symbol without a section (0): a damaged input is no internal error.
template <class B> int section_for_section_symbol(xof *abfd, const internal_syment *in) {
  char buf[SYMNMLEN + 1];
  const char *name = buf;
  if (in->_n._n_n._n_zeroes != 0) {
    memcpy(buf, in->_n._n_name, SYMNMLEN);
    buf[SYMNMLEN] = '\0';
  } else {
    name = _xof_coff_internal_syment_name(abfd, in, buf);
    if (name == nullptr) {
      _xof_error_handler("%B: a section symbol without a readable name", abfd);
      return 0;
    }
  }
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next)
    if (strcmp(sec->name, name) == 0)
      return xof_section_target_index(sec);

  int target_index = 0;
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next)
    if (xof_section_target_index(sec) > target_index)
      target_index = xof_section_target_index(sec);
  target_index++;

  if (name == buf) {
    auto *copy = static_cast<char *>(xof_alloc(abfd, strlen(buf) + 1));
    if (copy == nullptr)
      _xof_abort(B::peigen, __LINE__, "_xof_pei_swap_sym_in");
    strcpy(copy, buf);
    name = copy;
  }
  flagword flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_DATA | SECT_CONTENTS_PRESENT;
  asection *sec = xof_make_section_with_flags(abfd, name, flags);
  if (sec == nullptr) {
    _xof_error_handler("%B: cannot make section %s named by a section symbol", abfd, name);
    return 0;
  }
  sec->vma = sec->lma = 0;
  sec->size = 0;
  sec->filepos = 0;
  sec->reloc_count = 0;
  sec->alignment_power = 2;
  if (!xof_section_set_target_index(sec, target_index)) {
    _xof_error_handler("%B: cannot make section %s named by a section symbol", abfd, name);
    return 0;
  }
  return target_index;
}

} // namespace

// ---------------------------------------------------------------------------
// File header

template <class B> unsigned int peigen<B>::only_swap_filehdr_out(xof *abfd, void *in, void *out) {
  auto *f = static_cast<internal_filehdr *>(in);
  auto *x = static_cast<external_PEI_filehdr *>(out);
  const pe_tdata *pe = pe_data(abfd);

  if (pe->has_reloc_section || pe->dont_strip_reloc)
    f->f_flags &= ~F_RELFLG;
  if (pe->dll)
    f->f_flags |= F_DLL;
  fill_dos_header(&f->pe);

  put_dos_header(abfd, &f->pe, &x->dos);
  put32(abfd, f->pe.nt_signature, x->image.nt_signature);
  put16(abfd, f->f_magic, x->image.f_magic);
  put16(abfd, f->f_nscns, x->image.f_nscns);
  put32(abfd, static_cast<uint32_t>(time(nullptr)), x->image.f_timdat);
  put32(abfd, f->f_symptr, x->image.f_symptr);
  put32(abfd, static_cast<uint32_t>(f->f_nsyms), x->image.f_nsyms);
  put16(abfd, f->f_opthdr, x->image.f_opthdr);
  put16(abfd, f->f_flags, x->image.f_flags);
  return PEI_FILHSZ;
}

template <class B>
unsigned int peigen<B>::only_swap_coff_filehdr_out(xof *abfd, void *in, void *out) {
  auto *f = static_cast<internal_filehdr *>(in);
  auto *x = static_cast<external_filehdr *>(out);
  put16(abfd, f->f_magic, x->f_magic);
  put16(abfd, f->f_nscns, x->f_nscns);
  put32(abfd, static_cast<uint32_t>(f->f_timdat), x->f_timdat);
  put32(abfd, f->f_symptr, x->f_symptr);
  put32(abfd, static_cast<uint32_t>(f->f_nsyms), x->f_nsyms);
  put16(abfd, f->f_opthdr, x->f_opthdr);
  put16(abfd, f->f_flags, x->f_flags);
  return FILHSZ;
}

// ---------------------------------------------------------------------------
// Optional header

namespace {

template <class B> using pe_aouthdr_ext = std::conditional_t<B::pe32plus, PEPAOUTHDR, PEAOUTHDR>;

// An image-relative address made absolute (or back); PE32 keeps 32 bits.
template <class B> xof_vma rebase(xof_vma address, xof_vma delta) {
  xof_vma sum = address + delta;
  return B::pe32plus ? sum : (sum & 0xffffffff);
}

} // namespace

template <class B> void peigen<B>::swap_aouthdr_in(xof *abfd, void *aouthdr_ext, void *aouthdr_int) {
  auto *src = static_cast<pe_aouthdr_ext<B> *>(aouthdr_ext);
  auto *a = static_cast<internal_aouthdr *>(aouthdr_int);
  internal_extra_pe_aouthdr *x = &a->pe;

  a->magic = static_cast<int16_t>(get(abfd, src->standard.magic));
  a->vstamp = static_cast<int16_t>(get(abfd, src->standard.vstamp));
  a->tsize = get(abfd, src->standard.tsize);
  a->dsize = get(abfd, src->standard.dsize);
  a->bsize = get(abfd, src->standard.bsize);
  a->entry = get(abfd, src->standard.entry);
  a->text_start = get(abfd, src->standard.text_start);
  if constexpr (!B::pe32plus) {
    a->data_start = get(abfd, src->standard.data_start);
    x->BaseOfData = a->data_start;
  }

  x->Magic = a->magic;
  x->MajorLinkerVersion = static_cast<char>(src->standard.vstamp[0]);
  x->MinorLinkerVersion = static_cast<char>(src->standard.vstamp[1]);
  x->SizeOfCode = static_cast<int32_t>(a->tsize);
  x->SizeOfInitializedData = static_cast<int32_t>(a->dsize);
  x->SizeOfUninitializedData = static_cast<int32_t>(a->bsize);
  x->AddressOfEntryPoint = a->entry;
  x->BaseOfCode = a->text_start;

  x->ImageBase = get(abfd, src->ImageBase);
  x->SectionAlignment = get(abfd, src->SectionAlignment);
  x->FileAlignment = get(abfd, src->FileAlignment);
  x->MajorOperatingSystemVersion = static_cast<int16_t>(get(abfd, src->MajorOperatingSystemVersion));
  x->MinorOperatingSystemVersion = static_cast<int16_t>(get(abfd, src->MinorOperatingSystemVersion));
  x->MajorImageVersion = static_cast<int16_t>(get(abfd, src->MajorImageVersion));
  x->MinorImageVersion = static_cast<int16_t>(get(abfd, src->MinorImageVersion));
  x->MajorSubsystemVersion = static_cast<int16_t>(get(abfd, src->MajorSubsystemVersion));
  x->MinorSubsystemVersion = static_cast<int16_t>(get(abfd, src->MinorSubsystemVersion));
  x->Reserved1 = static_cast<int32_t>(get(abfd, src->Reserved1));
  x->SizeOfImage = static_cast<int32_t>(get(abfd, src->SizeOfImage));
  x->SizeOfHeaders = static_cast<int32_t>(get(abfd, src->SizeOfHeaders));
  x->CheckSum = static_cast<int32_t>(get(abfd, src->CheckSum));
  x->Subsystem = static_cast<int16_t>(get(abfd, src->Subsystem));
  x->DllCharacteristics = static_cast<uint16_t>(get(abfd, src->DllCharacteristics));
  x->SizeOfStackReserve = get(abfd, src->SizeOfStackReserve);
  x->SizeOfStackCommit = get(abfd, src->SizeOfStackCommit);
  x->SizeOfHeapReserve = get(abfd, src->SizeOfHeapReserve);
  x->SizeOfHeapCommit = get(abfd, src->SizeOfHeapCommit);
  x->LoaderFlags = static_cast<int32_t>(get(abfd, src->LoaderFlags));
  x->NumberOfRvaAndSizes = static_cast<int32_t>(get(abfd, src->NumberOfRvaAndSizes));

  // All sixteen entries are read, whatever NumberOfRvaAndSizes claims; an
  // entry without a size has no address either.
  for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; i++) {
    IMAGE_DATA_DIRECTORY &d = x->DataDirectory[i];
    d.Size = static_cast<int32_t>(get(abfd, src->DataDirectory[i].Size));
    d.VirtualAddress = d.Size != 0 ? get(abfd, src->DataDirectory[i].VirtualAddress) : 0;
  }

  if (a->entry != 0)
    a->entry = rebase<B>(a->entry, x->ImageBase);
  if (a->tsize != 0)
    a->text_start = rebase<B>(a->text_start, x->ImageBase);
  if constexpr (!B::pe32plus)
    if (a->dsize != 0)
      a->data_start = rebase<B>(a->data_start, x->ImageBase);
}

template <class B> unsigned int peigen<B>::swap_aouthdr_out(xof *abfd, void *in, void *out) {
  auto *a = static_cast<internal_aouthdr *>(in);
  auto *dst = static_cast<pe_aouthdr_ext<B> *>(out);
  internal_extra_pe_aouthdr *x = &pe_data(abfd)->pe_opthdr;
  const xof_vma ib = x->ImageBase;
  const xof_vma fa = x->FileAlignment;

  if (a->tsize != 0)
    a->text_start = rebase<B>(a->text_start, -ib);
  if (a->dsize != 0)
    a->data_start = rebase<B>(a->data_start, -ib);
  if (a->entry != 0)
    a->entry = rebase<B>(a->entry, -ib);
  a->bsize = align_up(a->bsize, fa);

  x->NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
  _xof_pe_rebuild_data_directories(abfd, x);

  xof_vma tsize = 0, dsize = 0;
  int32_t size_of_headers = 0, size_of_image = 0;
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    if (size_of_headers == 0 && sec->filepos != 0)
      size_of_headers = static_cast<int32_t>(sec->filepos);
    // Rounded in 32 bits, then counted sign-extended.
    const auto rounded = static_cast<int32_t>(static_cast<uint32_t>(align_up(sec->size, fa)));
    if (sec->flags & SECT_HOLDS_DATA)
      dsize += static_cast<xof_vma>(static_cast<int64_t>(rounded));
    if (sec->flags & SECT_HOLDS_CODE)
      tsize += static_cast<xof_vma>(static_cast<int64_t>(rounded));
    if (const pei_section_tdata *pei = pei_section_data(sec))
      size_of_image = static_cast<int32_t>(
          sec->vma - ib + align_up(align_up(pei->virt_size, fa), x->SectionAlignment));
  }
  a->tsize = tsize;
  a->dsize = dsize;
  x->SizeOfHeaders = size_of_headers;
  x->SizeOfImage = size_of_image;

  memset(dst, 0, sizeof *dst);
  put(abfd, static_cast<uint16_t>(a->magic), dst->standard.magic);
  dst->standard.vstamp[0] = pe_linker_major_version;
  dst->standard.vstamp[1] = pe_linker_minor_version;
  put(abfd, a->tsize, dst->standard.tsize);
  put(abfd, a->dsize, dst->standard.dsize);
  put(abfd, a->bsize, dst->standard.bsize);
  put(abfd, a->entry, dst->standard.entry);
  put(abfd, a->text_start, dst->standard.text_start);
  if constexpr (!B::pe32plus)
    put(abfd, a->data_start, dst->standard.data_start);

  put(abfd, ib, dst->ImageBase);
  put(abfd, x->SectionAlignment, dst->SectionAlignment);
  put(abfd, x->FileAlignment, dst->FileAlignment);
  put(abfd, static_cast<uint16_t>(x->MajorOperatingSystemVersion), dst->MajorOperatingSystemVersion);
  put(abfd, static_cast<uint16_t>(x->MinorOperatingSystemVersion), dst->MinorOperatingSystemVersion);
  put(abfd, static_cast<uint16_t>(x->MajorImageVersion), dst->MajorImageVersion);
  put(abfd, static_cast<uint16_t>(x->MinorImageVersion), dst->MinorImageVersion);
  put(abfd, static_cast<uint16_t>(x->MajorSubsystemVersion), dst->MajorSubsystemVersion);
  put(abfd, static_cast<uint16_t>(x->MinorSubsystemVersion), dst->MinorSubsystemVersion);
  put(abfd, static_cast<uint32_t>(x->Reserved1), dst->Reserved1);
  put(abfd, static_cast<uint32_t>(x->SizeOfImage), dst->SizeOfImage);
  put(abfd, static_cast<uint32_t>(x->SizeOfHeaders), dst->SizeOfHeaders);
  put(abfd, static_cast<uint32_t>(x->CheckSum), dst->CheckSum);
  put(abfd, static_cast<uint16_t>(x->Subsystem), dst->Subsystem);
  put(abfd, x->DllCharacteristics, dst->DllCharacteristics);
  put(abfd, x->SizeOfStackReserve, dst->SizeOfStackReserve);
  put(abfd, x->SizeOfStackCommit, dst->SizeOfStackCommit);
  put(abfd, x->SizeOfHeapReserve, dst->SizeOfHeapReserve);
  put(abfd, x->SizeOfHeapCommit, dst->SizeOfHeapCommit);
  put(abfd, static_cast<uint32_t>(x->LoaderFlags), dst->LoaderFlags);
  put(abfd, static_cast<uint32_t>(x->NumberOfRvaAndSizes), dst->NumberOfRvaAndSizes);
  for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; i++) {
    put(abfd, x->DataDirectory[i].VirtualAddress, dst->DataDirectory[i].VirtualAddress);
    put(abfd, static_cast<uint32_t>(x->DataDirectory[i].Size), dst->DataDirectory[i].Size);
  }
  return B::aoutsz;
}

// ---------------------------------------------------------------------------
// Section header

template <class B> unsigned int peigen<B>::swap_scnhdr_out(xof *abfd, void *in, void *out) {
  auto *scn = static_cast<internal_scnhdr *>(in);
  auto *x = static_cast<external_scnhdr *>(out);
  unsigned int result = SCNHSZ;
  char name[SCNNMLEN + 1];
  scnhdr_name(scn, name);

  memcpy(x->s_name, scn->s_name, SCNNMLEN);
  put32(abfd, scn->s_vaddr - pe_data(abfd)->pe_opthdr.ImageBase, x->s_vaddr);

  xof_vma virtual_size = 0, raw_size = scn->s_size;
  if (strncmp(abfd->xvec->name, "pei-", 4) == 0) {
    if (scn->s_flags & IMAGE_SCN_CNT_UNINITIALIZED_DATA) {
      virtual_size = scn->s_size;
      raw_size = 0;
    } else {
      virtual_size = scn->s_paddr;
    }
  }
  put32(abfd, virtual_size, x->s_paddr);
  put32(abfd, raw_size, x->s_size);
  put32(abfd, scn->s_scnptr, x->s_scnptr);
  put32(abfd, scn->s_relptr, x->s_relptr);
  put32(abfd, scn->s_lnnoptr, x->s_lnnoptr);

  scn->s_flags = known_section_flags(abfd, name, scn->s_flags);
  put32(abfd, static_cast<uint32_t>(scn->s_flags), x->s_flags);

  // An executable's .text keeps a line count beyond 16 bits in the two count
  // fields together; the reader joins them again.
  if (in_executable_link(abfd) && strcmp(name, ".text") == 0) {
    put16(abfd, scn->s_nlnno & 0xffff, x->s_nlnno);
    put16(abfd, scn->s_nlnno >> 16, x->s_nreloc);
    return result;
  }

  if (scn->s_nlnno <= 0xffff) {
    put16(abfd, scn->s_nlnno, x->s_nlnno);
  } else {
    _xof_error_handler("%s: line number overflow: 0x%lx > 0xffff", abfd->filename,
                       static_cast<unsigned long>(scn->s_nlnno));
    xof_set_error(xof_error_file_truncated);
    put16(abfd, 0xffff, x->s_nlnno);
    result = 0;
  }
  // A count that does not fit is stored in the first relocation record.
  if (scn->s_nreloc <= 0xfffe) {
    put16(abfd, scn->s_nreloc, x->s_nreloc);
  } else {
    put16(abfd, 0xffff, x->s_nreloc);
    scn->s_flags |= IMAGE_SCN_LNK_NRELOC_OVFL;
    put32(abfd, static_cast<uint32_t>(scn->s_flags), x->s_flags);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Symbols, aux entries and line numbers

template <class B> void peigen<B>::swap_sym_in(xof *abfd, void *ext, void *in) {
  auto *x = static_cast<external_syment *>(ext);
  auto *sym = static_cast<internal_syment *>(in);

  if (x->e.e_name[0] != 0) {
    memcpy(sym->_n._n_name, x->e.e_name, SYMNMLEN);
  } else {
    sym->_n._n_n._n_zeroes = 0;
    sym->_n._n_n._n_offset = get32(abfd, x->e.e.e_offset);
  }
  sym->n_value = get32(abfd, x->e_value);
  sym->n_scnum = get_signed16(abfd, x->e_scnum);
  sym->n_type = static_cast<uint16_t>(get16(abfd, x->e_type));
  sym->n_sclass = x->e_sclass[0];
  sym->n_numaux = x->e_numaux[0];

  if (sym->n_sclass == C_SECTION) {
    sym->n_value = 0;
    if (sym->n_scnum == 0)
      sym->n_scnum = static_cast<int16_t>(section_for_section_symbol<B>(abfd, sym));
    sym->n_sclass = C_STAT;
  }
}

template <class B> unsigned int peigen<B>::swap_sym_out(xof *abfd, void *in, void *ext) {
  auto *sym = static_cast<internal_syment *>(in);
  auto *x = static_cast<external_syment *>(ext);

  if (sym->_n._n_name[0] != 0) {
    memcpy(x->e.e_name, sym->_n._n_name, SYMNMLEN);
  } else {
    put32(abfd, 0, x->e.e.e_zeroes);
    put32(abfd, sym->_n._n_n._n_offset, x->e.e.e_offset);
  }
  put32(abfd, sym->n_value, x->e_value);
  put16(abfd, static_cast<uint16_t>(sym->n_scnum), x->e_scnum);
  put16(abfd, sym->n_type, x->e_type);
  x->e_sclass[0] = sym->n_sclass;
  x->e_numaux[0] = sym->n_numaux;
  return SYMESZ;
}

template <class B>
void peigen<B>::swap_aux_in(xof *abfd, void *ext, int type, int in_class, int, int, void *in) {
  auto *x = static_cast<external_auxent *>(ext);
  auto *aux = static_cast<internal_auxent *>(in);

  if (in_class == C_FILE) {
    if (x->x_file.x_fname[0] == 0) {
      aux->x_file.x_n.x_zeroes = 0;
      aux->x_file.x_n.x_offset = get32(abfd, x->x_file.x_n.x_offset);
    } else {
      memcpy(aux->x_file.x_fname, x->x_file.x_fname, FILNMLEN);
    }
    return;
  }
  if (has_section_aux(in_class, type)) {
    aux->x_scn.x_scnlen = static_cast<uint32_t>(get32(abfd, x->x_scn.x_scnlen));
    aux->x_scn.x_nreloc = static_cast<uint16_t>(get16(abfd, x->x_scn.x_nreloc));
    aux->x_scn.x_nlinno = static_cast<uint16_t>(get16(abfd, x->x_scn.x_nlinno));
    aux->x_scn.x_checksum = static_cast<uint32_t>(get32(abfd, x->x_scn.x_checksum));
    aux->x_scn.x_associated = static_cast<uint16_t>(get16(abfd, x->x_scn.x_associated));
    aux->x_scn.x_comdat = x->x_scn.x_comdat[0];
    return;
  }

  aux->x_sym.x_tagndx.l = static_cast<int64_t>(get32(abfd, x->x_sym.x_tagndx));
  aux->x_sym.x_tvndx = static_cast<uint16_t>(get16(abfd, x->x_sym.x_tvndx));
  if (has_function_aux(in_class, type)) {
    aux->x_sym.x_fcnary.x_fcn.x_lnnoptr =
        static_cast<int64_t>(get32(abfd, x->x_sym.x_fcnary.x_fcn.x_lnnoptr));
    aux->x_sym.x_fcnary.x_fcn.x_endndx.l =
        static_cast<int64_t>(get32(abfd, x->x_sym.x_fcnary.x_fcn.x_endndx));
  } else {
    for (int i = 0; i < DIMNUM; i++)
      aux->x_sym.x_fcnary.x_ary.x_dimen[i] =
          static_cast<uint16_t>(get16(abfd, x->x_sym.x_fcnary.x_ary.x_dimen[i]));
  }
  if (is_function_type(static_cast<unsigned int>(type))) {
    aux->x_sym.x_misc.x_fsize = static_cast<uint32_t>(get32(abfd, x->x_sym.x_misc.x_fsize));
  } else {
    aux->x_sym.x_misc.x_lnsz.x_lnno = static_cast<uint16_t>(get16(abfd, x->x_sym.x_misc.x_lnsz.x_lnno));
    aux->x_sym.x_misc.x_lnsz.x_size = static_cast<uint16_t>(get16(abfd, x->x_sym.x_misc.x_lnsz.x_size));
  }
}

template <class B>
unsigned int peigen<B>::swap_aux_out(xof *abfd, void *in, int type, int in_class, int, int,
                                     void *ext) {
  auto *aux = static_cast<internal_auxent *>(in);
  auto *x = static_cast<external_auxent *>(ext);
  memset(x, 0, AUXESZ);

  if (in_class == C_FILE) {
    if (aux->x_file.x_fname[0] == 0) {
      put32(abfd, 0, x->x_file.x_n.x_zeroes);
      put32(abfd, aux->x_file.x_n.x_offset, x->x_file.x_n.x_offset);
    } else {
      memcpy(x->x_file.x_fname, aux->x_file.x_fname, FILNMLEN);
    }
    return AUXESZ;
  }
  if (has_section_aux(in_class, type)) {
    put32(abfd, aux->x_scn.x_scnlen, x->x_scn.x_scnlen);
    put16(abfd, aux->x_scn.x_nreloc, x->x_scn.x_nreloc);
    put16(abfd, aux->x_scn.x_nlinno, x->x_scn.x_nlinno);
    put32(abfd, aux->x_scn.x_checksum, x->x_scn.x_checksum);
    put16(abfd, aux->x_scn.x_associated, x->x_scn.x_associated);
    x->x_scn.x_comdat[0] = aux->x_scn.x_comdat;
    return AUXESZ;
  }

  put32(abfd, static_cast<xof_vma>(aux->x_sym.x_tagndx.l), x->x_sym.x_tagndx);
  put16(abfd, aux->x_sym.x_tvndx, x->x_sym.x_tvndx);
  if (has_function_aux(in_class, type)) {
    put32(abfd, static_cast<xof_vma>(aux->x_sym.x_fcnary.x_fcn.x_lnnoptr),
          x->x_sym.x_fcnary.x_fcn.x_lnnoptr);
    put32(abfd, static_cast<xof_vma>(aux->x_sym.x_fcnary.x_fcn.x_endndx.l),
          x->x_sym.x_fcnary.x_fcn.x_endndx);
  } else {
    for (int i = 0; i < DIMNUM; i++)
      put16(abfd, aux->x_sym.x_fcnary.x_ary.x_dimen[i], x->x_sym.x_fcnary.x_ary.x_dimen[i]);
  }
  if (is_function_type(static_cast<unsigned int>(type))) {
    put32(abfd, aux->x_sym.x_misc.x_fsize, x->x_sym.x_misc.x_fsize);
  } else {
    put16(abfd, aux->x_sym.x_misc.x_lnsz.x_lnno, x->x_sym.x_misc.x_lnsz.x_lnno);
    put16(abfd, aux->x_sym.x_misc.x_lnsz.x_size, x->x_sym.x_misc.x_lnsz.x_size);
  }
  return AUXESZ;
}

template <class B> void peigen<B>::swap_lineno_in(xof *abfd, void *ext, void *in) {
  auto *x = static_cast<external_lineno *>(ext);
  auto *line = static_cast<internal_lineno *>(in);
  line->l_addr.l_paddr = get32(abfd, x->l_addr);
  line->l_lnno = static_cast<uint32_t>(get16(abfd, x->l_lnno));
}

template <class B> unsigned int peigen<B>::swap_lineno_out(xof *abfd, void *in, void *ext) {
  auto *line = static_cast<internal_lineno *>(in);
  auto *x = static_cast<external_lineno *>(ext);
  put32(abfd, line->l_addr.l_paddr, x->l_addr);
  put16(abfd, line->l_lnno, x->l_lnno);
  return LINESZ;
}

template <class B> void peigen<B>::get_symbol_info(xof *abfd, asymbol *symbol, symbol_info *ret) {
  coff_get_symbol_info(abfd, symbol, ret);
}

// ---------------------------------------------------------------------------
// Private data

namespace {

bool both_coff(const xof *ibfd, const xof *obfd) {
  return ibfd->xvec->flavour == xof_target_coff_flavour &&
         obfd->xvec->flavour == xof_target_coff_flavour && ibfd->tdata != nullptr &&
         obfd->tdata != nullptr;
}

} // namespace

template <class B> xof_boolean peigen<B>::copy_private_xof_data_common(xof *ibfd, xof *obfd) {
  if (!both_coff(ibfd, obfd))
    return true;
  pe_tdata *in = pe_data(ibfd);
  pe_tdata *out = pe_data(obfd);
  out->dll = in->dll;
  if (ibfd->xvec != obfd->xvec)
    out->pe_opthdr.Subsystem = 0;
  if (!out->has_reloc_section)
    out->pe_opthdr.DataDirectory[PE_BASE_RELOCATION_TABLE] = IMAGE_DATA_DIRECTORY{};
  if (!in->has_reloc_section && (in->real_flags & F_RELFLG) == 0)
    out->dont_strip_reloc = 1;
  return true;
}

template <class B>
xof_boolean peigen<B>::copy_private_section_data(xof *ibfd, asection *isec, xof *obfd,
                                                 asection *osec) {
  if (!both_coff(ibfd, obfd))
    return true;
  const pei_section_tdata *in = pei_section_data(isec);
  if (in == nullptr)
    return true;
  pei_section_tdata *out = pei_section_data_make(obfd, osec);
  if (out == nullptr)
    return false;
  out->virt_size = in->virt_size;
  out->pe_flags = in->pe_flags;
  return true;
}

#define INSTANTIATE(B)                                                                             \
  template unsigned int peigen<B>::only_swap_filehdr_out(xof *, void *, void *);                   \
  template unsigned int peigen<B>::only_swap_coff_filehdr_out(xof *, void *, void *);              \
  template void peigen<B>::swap_aouthdr_in(xof *, void *, void *);                                 \
  template unsigned int peigen<B>::swap_aouthdr_out(xof *, void *, void *);                        \
  template unsigned int peigen<B>::swap_scnhdr_out(xof *, void *, void *);                         \
  template void peigen<B>::swap_sym_in(xof *, void *, void *);                                     \
  template unsigned int peigen<B>::swap_sym_out(xof *, void *, void *);                            \
  template void peigen<B>::swap_aux_in(xof *, void *, int, int, int, int, void *);                 \
  template unsigned int peigen<B>::swap_aux_out(xof *, void *, int, int, int, int, void *);        \
  template void peigen<B>::swap_lineno_in(xof *, void *, void *);                                  \
  template unsigned int peigen<B>::swap_lineno_out(xof *, void *, void *);                         \
  template void peigen<B>::get_symbol_info(xof *, asymbol *, symbol_info *);                       \
  template xof_boolean peigen<B>::copy_private_xof_data_common(xof *, xof *);                      \
  template xof_boolean peigen<B>::copy_private_section_data(xof *, asection *, xof *, asection *);
INSTANTIATE(pe_i386_build)
INSTANTIATE(pe_x86_64_build)
