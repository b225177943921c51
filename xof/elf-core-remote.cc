// An ELF image read from another process's memory through a caller's read
// function: the loaded segments laid out as in the file, as an in-memory
// object of the template's vector.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "xof/elf-core.h"
#include "xof/elfcode.h"

namespace {

xof_vma round_down(xof_vma v, xof_vma align) { return align <= 1 ? v : v / align * align; }
xof_vma round_up(xof_vma v, xof_vma align) {
  return align <= 1 ? v : (v + align - 1) / align * align;
}

bool read_remote(xof_remote_read_fn read, xof_vma vma, void *buf, xof_size_type len) {
  if (len > static_cast<xof_size_type>(INT_MAX)) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  int err = read(vma, static_cast<xof_byte *>(buf), static_cast<int>(len));
  if (err != 0) {
    xof_set_error(xof_error_system_call);
    errno = err;
    return false;
  }
  return true;
}

// A read-only object over IMAGE of SIZE bytes (IMAGE is taken over).
xof *memory_object(xof *templ, xof_byte *image, xof_size_type size) {
  auto *bim = static_cast<xof_in_memory *>(malloc(sizeof(xof_in_memory)));
  xof *nbfd = bim != nullptr ? _xof_new_xof() : nullptr;
  if (nbfd == nullptr) {
    free(bim);
    free(image);
    xof_set_error(xof_error_no_memory);
    return nullptr;
  }
  bim->size = size;
  bim->buffer = image;
  nbfd->filename = "<in-memory>";
  nbfd->xvec = templ->xvec;
  nbfd->iostream = bim;
  nbfd->flags |= OBJ_MEMORY_BACKED;
  nbfd->direction = read_direction;
  nbfd->mtime = static_cast<int32_t>(time(nullptr));
  nbfd->mtime_set = true;
  return nbfd;
}

template <class ELFT> struct remote_image {
  using code = elfcode<ELFT>;
  using External_Ehdr = typename ELFT::External_Ehdr;
  using External_Phdr = typename ELFT::External_Phdr;

  static bool header_fits(const xof *templ, const External_Ehdr &x) {
    const unsigned char *id = x.e_ident;
    unsigned char data = templ->xvec->header_byteorder == XOF_ENDIAN_BIG ? ELFDATA2MSB : ELFDATA2LSB;
    return id[EI_MAG0] == ELFMAG0 && id[EI_MAG1] == ELFMAG1 && id[EI_MAG2] == ELFMAG2 &&
           id[EI_MAG3] == ELFMAG3 && id[EI_VERSION] == EV_CURRENT &&
           id[EI_CLASS] == ELFT::elfclass && id[EI_DATA] == data;
  }

  static xof *read(xof *templ, xof_vma ehdr_vma, xof_vma *loadbasep, xof_remote_read_fn rd) {
    External_Ehdr x_ehdr;
    if (!read_remote(rd, ehdr_vma, &x_ehdr, sizeof x_ehdr))
      return nullptr;
    Elf_Internal_Ehdr i_ehdr;
    code::swap_ehdr_in(templ, &x_ehdr, &i_ehdr);
    if (!header_fits(templ, x_ehdr) || i_ehdr.e_phentsize != sizeof(External_Phdr) ||
        i_ehdr.e_phnum == 0) {
      xof_set_error(xof_error_wrong_format);
      return nullptr;
    }

    std::vector<External_Phdr> x_phdrs(i_ehdr.e_phnum);
    if (!read_remote(rd, ehdr_vma + i_ehdr.e_phoff, x_phdrs.data(),
                     x_phdrs.size() * sizeof(External_Phdr)))
      return nullptr;
    std::vector<Elf_Internal_Phdr> phdrs(i_ehdr.e_phnum);
    for (size_t i = 0; i < phdrs.size(); i++)
      code::swap_phdr_in(templ, &x_phdrs[i], &phdrs[i]);

    xof_size_type contents_size = 0, last_end = 0;
    xof_vma loadbase = ehdr_vma;
    bool based = false, any_load = false;
    for (const Elf_Internal_Phdr &p : phdrs) {
      if (p.p_type != PT_LOAD)
        continue;
      any_load = true;
      xof_size_type end = p.p_offset + p.p_filesz;
      if (end > contents_size)
        contents_size = end;
      if (!based && round_down(p.p_offset, p.p_align) == 0) {
        loadbase = ehdr_vma - round_down(p.p_vaddr, p.p_align);
        based = true;
      }
      last_end = end;
    }
    if (!any_load) {
      xof_set_error(xof_error_wrong_format);
      return nullptr;
    }

    // The section headers count only when the loaded image reaches them.
    xof_size_type shdr_end =
        i_ehdr.e_shoff + static_cast<xof_size_type>(i_ehdr.e_shnum) * i_ehdr.e_shentsize;
    if (contents_size > last_end && contents_size >= shdr_end)
      contents_size = last_end < shdr_end ? shdr_end : last_end;
    else
      contents_size = last_end;
    if (contents_size < sizeof x_ehdr)
      contents_size = sizeof x_ehdr;

    // Capacity as the memory stream keeps it: a multiple of 128.
    auto *image = static_cast<xof_byte *>(calloc((contents_size + 127) & ~xof_size_type{127}, 1));
    if (image == nullptr) {
      xof_set_error(xof_error_no_memory);
      return nullptr;
    }
    for (const Elf_Internal_Phdr &p : phdrs) {
      if (p.p_type != PT_LOAD)
        continue;
      xof_vma start = round_down(p.p_offset, p.p_align);
      xof_vma end = round_up(p.p_offset + p.p_filesz, p.p_align);
      if (end > contents_size)
        end = contents_size;
      if (start >= end)
        continue;
      if (!read_remote(rd, round_down(loadbase + p.p_vaddr, p.p_align), image + start,
                       end - start)) {
        free(image);
        return nullptr;
      }
    }

    if (contents_size < shdr_end) {
      i_ehdr.e_shoff = 0;
      i_ehdr.e_shnum = 0;
      i_ehdr.e_shstrndx = 0;
    }
    code::swap_ehdr_out(templ, &i_ehdr, &x_ehdr);
    memcpy(image, &x_ehdr, sizeof x_ehdr);

    xof *nbfd = memory_object(templ, image, contents_size);
    if (nbfd != nullptr && loadbasep != nullptr)
      *loadbasep = loadbase;
    return nbfd;
  }
};

} // namespace

xof *_xof_elf64_xof_from_remote_memory(xof *templ, xof_vma ehdr_vma, xof_vma *loadbasep,
                                       xof_remote_read_fn target_read_memory) {
  return remote_image<elf64_traits>::read(templ, ehdr_vma, loadbasep, target_read_memory);
}

xof *_xof_elf32_xof_from_remote_memory(xof *templ, xof_vma ehdr_vma, xof_vma *loadbasep,
                                       xof_remote_read_fn target_read_memory) {
  return remote_image<elf32_traits>::read(templ, ehdr_vma, loadbasep, target_read_memory);
}

xof *xof_elf_xof_from_remote_memory(xof *templ, xof_vma ehdr_vma, xof_vma *loadbasep,
                                    xof_remote_read_fn target_read_memory) {
  const elf_backend_data *bed = get_elf_backend_data(templ);
  xof_remote_read_fn read = target_read_memory;
  if (bed->elf_backend_xof_from_remote_memory != nullptr)
    return bed->elf_backend_xof_from_remote_memory(templ, ehdr_vma, loadbasep, read);
  // The tables leave the hook to the class reader.
  if (bed->s->arch_size == 64)
    return _xof_elf64_xof_from_remote_memory(templ, ehdr_vma, loadbasep, read);
  return _xof_elf32_xof_from_remote_memory(templ, ehdr_vma, loadbasep, read);
}
