// The ELF class template: converters between the file forms of ELF records
// (include/elf/external.h) and the one internal form (include/elf/internal.h).
//
// `elfcode<ELFT>` is instantiated once per class, with `elf32_traits` and
// `elf64_traits`; the two differ only in the external layouts, the width of
// word fields and the split of r_info. Every field goes through the header
// accessors of the file's target vector, so one instance serves both byte
// orders.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "elf/common.h"
#include "elf/external.h"
#include "elf/internal.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"
#include "xof/xof.h"

// Header-order accessors of a file.
inline xof_vma elf_h_get_16(const xof *abfd, const void *p) { return abfd->xvec->xof_h_getx16(p); }
inline xof_vma elf_h_get_32(const xof *abfd, const void *p) { return abfd->xvec->xof_h_getx32(p); }
inline xof_vma elf_h_get_64(const xof *abfd, const void *p) { return abfd->xvec->xof_h_getx64(p); }
inline xof_vma elf_h_get_signed_32(const xof *abfd, const void *p) {
  return static_cast<xof_vma>(abfd->xvec->xof_h_getx_signed_32(p));
}
inline xof_vma elf_h_get_signed_64(const xof *abfd, const void *p) {
  return static_cast<xof_vma>(abfd->xvec->xof_h_getx_signed_64(p));
}
inline void elf_h_put_16(const xof *abfd, xof_vma v, void *p) { abfd->xvec->xof_h_putx16(v, p); }
inline void elf_h_put_32(const xof *abfd, xof_vma v, void *p) { abfd->xvec->xof_h_putx32(v, p); }
inline void elf_h_put_64(const xof *abfd, xof_vma v, void *p) { abfd->xvec->xof_h_putx64(v, p); }

struct elf64_traits {
  using External_Ehdr = Elf64_External_Ehdr;
  using External_Phdr = Elf64_External_Phdr;
  using External_Shdr = Elf64_External_Shdr;
  using External_Sym = Elf64_External_Sym;
  using External_Rel = Elf64_External_Rel;
  using External_Rela = Elf64_External_Rela;
  using External_Dyn = Elf64_External_Dyn;

  static constexpr unsigned arch_size = 64;
  static constexpr unsigned char elfclass = ELFCLASS64;
  static constexpr const char *swap_symbol_out_name = "xof_elf64_swap_symbol_out";

  static xof_vma get_word(const xof *abfd, const void *p) { return elf_h_get_64(abfd, p); }
  static xof_vma get_signed_word(const xof *abfd, const void *p) {
    return elf_h_get_signed_64(abfd, p);
  }
  static void put_word(const xof *abfd, xof_vma v, void *p) { elf_h_put_64(abfd, v, p); }

  static constexpr std::uint64_t r_sym(std::uint64_t info) { return ELF64_R_SYM(info); }
  static constexpr std::uint64_t r_type(std::uint64_t info) { return ELF64_R_TYPE(info); }
  static constexpr std::uint64_t r_info(std::uint64_t sym, std::uint64_t type) {
    return ELF64_R_INFO(sym, type);
  }
};

struct elf32_traits {
  using External_Ehdr = Elf32_External_Ehdr;
  using External_Phdr = Elf32_External_Phdr;
  using External_Shdr = Elf32_External_Shdr;
  using External_Sym = Elf32_External_Sym;
  using External_Rel = Elf32_External_Rel;
  using External_Rela = Elf32_External_Rela;
  using External_Dyn = Elf32_External_Dyn;

  static constexpr unsigned arch_size = 32;
  static constexpr unsigned char elfclass = ELFCLASS32;
  static constexpr const char *swap_symbol_out_name = "xof_elf32_swap_symbol_out";

  // Words are zero-extended unless read signed; writing keeps the low half.
  static xof_vma get_word(const xof *abfd, const void *p) { return elf_h_get_32(abfd, p); }
  static xof_vma get_signed_word(const xof *abfd, const void *p) {
    return elf_h_get_signed_32(abfd, p);
  }
  static void put_word(const xof *abfd, xof_vma v, void *p) { elf_h_put_32(abfd, v, p); }

  static constexpr std::uint64_t r_sym(std::uint64_t info) { return ELF32_R_SYM(info); }
  static constexpr std::uint64_t r_type(std::uint64_t info) { return ELF32_R_TYPE(info); }
  static constexpr std::uint64_t r_info(std::uint64_t sym, std::uint64_t type) {
    return ELF32_R_INFO(sym, type);
  }
};

// A 64-bit header in the host's own byte order, loaded as it lies.
inline void swap_native_shdr_in(const Elf64_External_Shdr *src, Elf_Internal_Shdr *dst) {
  memcpy(&dst->sh_name, src->sh_name, 4);
  memcpy(&dst->sh_type, src->sh_type, 4);
  memcpy(&dst->sh_flags, src->sh_flags, 8);
  memcpy(&dst->sh_addr, src->sh_addr, 8);
  memcpy(&dst->sh_offset, src->sh_offset, 8);
  memcpy(&dst->sh_size, src->sh_size, 8);
  memcpy(&dst->sh_link, src->sh_link, 4);
  memcpy(&dst->sh_info, src->sh_info, 4);
  memcpy(&dst->sh_addralign, src->sh_addralign, 8);
  memcpy(&dst->sh_entsize, src->sh_entsize, 8);
  dst->xof_section = nullptr;
  dst->contents = nullptr;
}

// Of the back-end table only `sign_extend_vma` and `want_p_paddr_set_to_zero`
// are read here.
template <class ELFT> struct elfcode {
  using External_Ehdr = typename ELFT::External_Ehdr;
  using External_Phdr = typename ELFT::External_Phdr;
  using External_Shdr = typename ELFT::External_Shdr;
  using External_Sym = typename ELFT::External_Sym;
  using External_Rel = typename ELFT::External_Rel;
  using External_Rela = typename ELFT::External_Rela;
  using External_Dyn = typename ELFT::External_Dyn;

  // An address field: sign-extended when the back end asks for it.
  static xof_vma get_address(xof *abfd, const void *p) {
    return get_elf_backend_data(abfd)->sign_extend_vma ? ELFT::get_signed_word(abfd, p)
                                                       : ELFT::get_word(abfd, p);
  }

  static xof_boolean swap_symbol_in(xof *abfd, const void *psrc, const void *pshn,
                                    Elf_Internal_Sym *dst) {
    const auto *src = static_cast<const External_Sym *>(psrc);
    const auto *shndx = static_cast<const Elf_External_Sym_Shndx *>(pshn);

    dst->st_name = elf_h_get_32(abfd, src->st_name);
    dst->st_value = get_address(abfd, src->st_value);
    dst->st_size = ELFT::get_word(abfd, src->st_size);
    dst->st_info = src->st_info[0];
    dst->st_other = src->st_other[0];
    std::uint32_t index = elf_h_get_16(abfd, src->st_shndx);
    if (index == (SHN_XINDEX & 0xffff)) {
      if (shndx == nullptr)
        return false;
      index = elf_h_get_32(abfd, shndx->est_shndx);
    } else if (index >= (SHN_LORESERVE & 0xffff)) {
      index += SHN_LORESERVE - (SHN_LORESERVE & 0xffff);
    }
    dst->st_shndx = index;
    return true;
  }

  static void swap_symbol_out(xof *abfd, const Elf_Internal_Sym *src, void *cdst, void *shndx) {
    auto *dst = static_cast<External_Sym *>(cdst);
    elf_h_put_32(abfd, src->st_name, dst->st_name);
    ELFT::put_word(abfd, src->st_value, dst->st_value);
    ELFT::put_word(abfd, src->st_size, dst->st_size);
    dst->st_info[0] = src->st_info;
    dst->st_other[0] = src->st_other;
    std::uint32_t index = src->st_shndx;
    // A real index too large for 16 bits goes to .symtab_shndx; the
    // reserved values keep their 16-bit file form.
    if (index >= (SHN_LORESERVE & 0xffff) && index < SHN_LORESERVE) {
      if (shndx == nullptr)
        _xof_abort("elfcode.h", __LINE__, ELFT::swap_symbol_out_name);
      elf_h_put_32(abfd, index, static_cast<Elf_External_Sym_Shndx *>(shndx)->est_shndx);
      index = SHN_XINDEX & 0xffff;
    }
    elf_h_put_16(abfd, index, dst->st_shndx);
  }

  // The escapes of section header 0 are applied by the file reader.
  static void swap_ehdr_in(xof *abfd, const External_Ehdr *src, Elf_Internal_Ehdr *dst) {
    for (unsigned i = 0; i < EI_NIDENT; i++)
      dst->e_ident[i] = src->e_ident[i];
    dst->e_type = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->e_type));
    dst->e_machine = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->e_machine));
    dst->e_version = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->e_version));
    dst->e_entry = get_address(abfd, src->e_entry);
    dst->e_phoff = ELFT::get_word(abfd, src->e_phoff);
    dst->e_shoff = ELFT::get_word(abfd, src->e_shoff);
    dst->e_flags = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->e_flags));
    dst->e_ehsize = static_cast<std::uint32_t>(elf_h_get_16(abfd, src->e_ehsize));
    dst->e_phentsize = static_cast<std::uint32_t>(elf_h_get_16(abfd, src->e_phentsize));
    dst->e_phnum = static_cast<std::uint32_t>(elf_h_get_16(abfd, src->e_phnum));
    dst->e_shentsize = static_cast<std::uint32_t>(elf_h_get_16(abfd, src->e_shentsize));
    dst->e_shnum = static_cast<std::uint32_t>(elf_h_get_16(abfd, src->e_shnum));
    dst->e_shstrndx = static_cast<std::uint32_t>(elf_h_get_16(abfd, src->e_shstrndx));
  }

  // Counts too large for 16 bits are written as their escapes; the file
  // writer puts the true values into section header 0.
  static void swap_ehdr_out(xof *abfd, const Elf_Internal_Ehdr *src, External_Ehdr *dst) {
    for (unsigned i = 0; i < EI_NIDENT; i++)
      dst->e_ident[i] = src->e_ident[i];
    elf_h_put_16(abfd, src->e_type, dst->e_type);
    elf_h_put_16(abfd, src->e_machine, dst->e_machine);
    elf_h_put_32(abfd, src->e_version, dst->e_version);
    ELFT::put_word(abfd, src->e_entry, dst->e_entry);
    ELFT::put_word(abfd, src->e_phoff, dst->e_phoff);
    ELFT::put_word(abfd, src->e_shoff, dst->e_shoff);
    elf_h_put_32(abfd, src->e_flags, dst->e_flags);
    elf_h_put_16(abfd, src->e_ehsize, dst->e_ehsize);
    elf_h_put_16(abfd, src->e_phentsize, dst->e_phentsize);
    std::uint32_t phnum = src->e_phnum > PN_XNUM ? PN_XNUM : src->e_phnum;
    elf_h_put_16(abfd, phnum, dst->e_phnum);
    elf_h_put_16(abfd, src->e_shentsize, dst->e_shentsize);
    std::uint32_t shnum = src->e_shnum >= (SHN_LORESERVE & 0xffff) ? 0 : src->e_shnum;
    elf_h_put_16(abfd, shnum, dst->e_shnum);
    std::uint32_t shstrndx =
        src->e_shstrndx >= (SHN_LORESERVE & 0xffff) ? (SHN_XINDEX & 0xffff) : src->e_shstrndx;
    elf_h_put_16(abfd, shstrndx, dst->e_shstrndx);
  }

  static void swap_shdr_in(xof *abfd, const External_Shdr *src, Elf_Internal_Shdr *dst) {
    dst->sh_name = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->sh_name));
    dst->sh_type = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->sh_type));
    dst->sh_flags = ELFT::get_word(abfd, src->sh_flags);
    dst->sh_addr = get_address(abfd, src->sh_addr);
    dst->sh_offset = static_cast<std::int64_t>(ELFT::get_word(abfd, src->sh_offset));
    dst->sh_size = ELFT::get_word(abfd, src->sh_size);
    dst->sh_link = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->sh_link));
    dst->sh_info = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->sh_info));
    dst->sh_addralign = ELFT::get_word(abfd, src->sh_addralign);
    dst->sh_entsize = ELFT::get_word(abfd, src->sh_entsize);
    dst->xof_section = nullptr;
    dst->contents = nullptr;
  }

  // Whether the file's headers can be loaded as they lie: 64-bit words in the host's own
  // (little-endian) order, read by the plain little-endian loaders. A 64-bit address
  // reads the same signed or not.
  static bool native_headers(const xof *abfd) {
    return ELFT::arch_size == 64 && std::endian::native == std::endian::little &&
           abfd->xvec->xof_h_getx32 == xof_getl32 && abfd->xvec->xof_h_getx64 == xof_getl64;
  }

  // swap_shdr_in, or the plain loads when NATIVE (native_headers) says they do the same.
  static void convert_shdr(xof *abfd, bool native, const External_Shdr *src,
                           Elf_Internal_Shdr *dst) {
    if constexpr (ELFT::arch_size == 64)
      if (native) {
        swap_native_shdr_in(src, dst);
        return;
      }
    swap_shdr_in(abfd, src, dst);
  }

  static void swap_shdr_out(xof *abfd, const Elf_Internal_Shdr *src, External_Shdr *dst) {
    elf_h_put_32(abfd, src->sh_name, dst->sh_name);
    elf_h_put_32(abfd, src->sh_type, dst->sh_type);
    ELFT::put_word(abfd, src->sh_flags, dst->sh_flags);
    ELFT::put_word(abfd, src->sh_addr, dst->sh_addr);
    ELFT::put_word(abfd, static_cast<xof_vma>(src->sh_offset), dst->sh_offset);
    ELFT::put_word(abfd, src->sh_size, dst->sh_size);
    elf_h_put_32(abfd, src->sh_link, dst->sh_link);
    elf_h_put_32(abfd, src->sh_info, dst->sh_info);
    ELFT::put_word(abfd, src->sh_addralign, dst->sh_addralign);
    ELFT::put_word(abfd, src->sh_entsize, dst->sh_entsize);
  }

  static void swap_phdr_in(xof *abfd, const External_Phdr *src, Elf_Internal_Phdr *dst) {
    dst->p_type = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->p_type));
    dst->p_flags = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->p_flags));
    dst->p_offset = ELFT::get_word(abfd, src->p_offset);
    dst->p_vaddr = get_address(abfd, src->p_vaddr);
    dst->p_paddr = get_address(abfd, src->p_paddr);
    dst->p_filesz = ELFT::get_word(abfd, src->p_filesz);
    dst->p_memsz = ELFT::get_word(abfd, src->p_memsz);
    dst->p_align = ELFT::get_word(abfd, src->p_align);
  }

  static void swap_phdr_out(xof *abfd, const Elf_Internal_Phdr *src, External_Phdr *dst) {
    elf_h_put_32(abfd, src->p_type, dst->p_type);
    ELFT::put_word(abfd, src->p_offset, dst->p_offset);
    ELFT::put_word(abfd, src->p_vaddr, dst->p_vaddr);
    xof_vma paddr = get_elf_backend_data(abfd)->want_p_paddr_set_to_zero ? 0 : src->p_paddr;
    ELFT::put_word(abfd, paddr, dst->p_paddr);
    ELFT::put_word(abfd, src->p_filesz, dst->p_filesz);
    ELFT::put_word(abfd, src->p_memsz, dst->p_memsz);
    elf_h_put_32(abfd, src->p_flags, dst->p_flags);
    ELFT::put_word(abfd, src->p_align, dst->p_align);
  }

  static void swap_reloc_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst) {
    const auto *src = reinterpret_cast<const External_Rel *>(s);
    dst->r_offset = ELFT::get_word(abfd, src->r_offset);
    dst->r_info = ELFT::get_word(abfd, src->r_info);
    dst->r_addend = 0;
  }

  static void swap_reloca_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst) {
    const auto *src = reinterpret_cast<const External_Rela *>(s);
    dst->r_offset = ELFT::get_word(abfd, src->r_offset);
    dst->r_info = ELFT::get_word(abfd, src->r_info);
    dst->r_addend = ELFT::get_signed_word(abfd, src->r_addend);
  }

  static void swap_reloc_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d) {
    auto *dst = reinterpret_cast<External_Rel *>(d);
    ELFT::put_word(abfd, src->r_offset, dst->r_offset);
    ELFT::put_word(abfd, src->r_info, dst->r_info);
  }

  static void swap_reloca_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d) {
    auto *dst = reinterpret_cast<External_Rela *>(d);
    ELFT::put_word(abfd, src->r_offset, dst->r_offset);
    ELFT::put_word(abfd, src->r_info, dst->r_info);
    ELFT::put_word(abfd, src->r_addend, dst->r_addend);
  }

  static void swap_dyn_in(xof *abfd, const void *p, Elf_Internal_Dyn *dst) {
    const auto *src = static_cast<const External_Dyn *>(p);
    dst->d_tag = ELFT::get_word(abfd, src->d_tag);
    dst->d_un.d_val = ELFT::get_word(abfd, src->d_un);
  }

  static void swap_dyn_out(xof *abfd, const Elf_Internal_Dyn *src, void *p) {
    auto *dst = static_cast<External_Dyn *>(p);
    ELFT::put_word(abfd, src->d_tag, dst->d_tag);
    ELFT::put_word(abfd, src->d_un.d_val, dst->d_un);
  }

  // Recognition: the file's vector when the file is an ELF object,
  // executable or shared library of this class for it; else null with the
  // error code, and the file's earlier private state restored.
  static const xof_target *object_p(xof *abfd);
};

// Starts fetching the name of section header INDEX once the section-name table is read.
inline void fetch_section_name(xof *abfd, unsigned int index) {
  const Elf_Internal_Shdr *names = elf_elfsections(abfd)[elf_elfheader(abfd)->e_shstrndx];
  unsigned int name = elf_elfsections(abfd)[index]->sh_name;
  if (names->contents != nullptr && name < names->sh_size)
    __builtin_prefetch(names->contents + name);
}

// Whether the back end claims machine MACHINE by its code or an alternative.
inline bool elf_backend_claims_machine(const elf_backend_data *ebd, unsigned int machine) {
  return static_cast<unsigned int>(ebd->elf_machine_code) == machine ||
         (ebd->elf_machine_alt1 != 0 &&
          static_cast<unsigned int>(ebd->elf_machine_alt1) == machine) ||
         (ebd->elf_machine_alt2 != 0 &&
          static_cast<unsigned int>(ebd->elf_machine_alt2) == machine);
}

// The back-end table of an ELF vector of the target list, or null.
inline const elf_backend_data *elf_listed_backend(const xof_target *target) {
  if (target->flavour != xof_target_elf_flavour || target->backend_data == nullptr)
    return nullptr;
  auto *back = static_cast<const elf_backend_data *>(target->backend_data);
  return back->s != nullptr ? back : nullptr;
}

// The buffers a file's section headers are read and converted in while its
// sections are made. One set serves every file in turn, so that each format
// check does not fault in fresh pages for its headers.
struct section_header_scratch {
  std::vector<xof_byte> raw;
  std::vector<Elf_Internal_Shdr> hdrs;
  std::vector<Elf_Internal_Shdr *> homes;
};

// Lends the shared buffers, or buffers of its own while they are lent out.
class section_header_lease {
public:
  section_header_lease() {
    if (!shared_busy()) {
      shared_busy() = true;
      scratch_ = &shared();
    } else {
      own_ = std::make_unique<section_header_scratch>();
      scratch_ = own_.get();
    }
  }
  ~section_header_lease() {
    if (own_ != nullptr)
      return;
    // A file with a huge table leaves no huge buffers behind.
    constexpr size_t keep_bytes = size_t(1) << 20;
    if (scratch_->hdrs.capacity() * sizeof(Elf_Internal_Shdr) > keep_bytes)
      *scratch_ = section_header_scratch{};
    shared_busy() = false;
  }
  section_header_lease(const section_header_lease &) = delete;
  section_header_lease &operator=(const section_header_lease &) = delete;

  // Room for COUNT converted headers; the old contents are not kept.
  Elf_Internal_Shdr *headers(unsigned int count) {
    if (scratch_->hdrs.size() < count)
      scratch_->hdrs.resize(count);
    return scratch_->hdrs.data();
  }
  xof_byte *raw(size_t bytes) {
    if (scratch_->raw.size() < bytes)
      scratch_->raw.resize(bytes);
    return scratch_->raw.data();
  }
  Elf_Internal_Shdr **homes(unsigned int count) {
    if (scratch_->homes.size() < count)
      scratch_->homes.resize(count);
    return scratch_->homes.data();
  }

private:
  static section_header_scratch &shared() {
    static section_header_scratch buffers;
    return buffers;
  }
  static bool &shared_busy() {
    static bool busy = false;
    return busy;
  }
  section_header_scratch *scratch_;
  std::unique_ptr<section_header_scratch> own_;
};

inline bool same_section_header(const Elf_Internal_Shdr &a, const Elf_Internal_Shdr &b) {
  return a.sh_name == b.sh_name && a.sh_type == b.sh_type && a.sh_flags == b.sh_flags &&
         a.sh_addr == b.sh_addr && a.sh_offset == b.sh_offset && a.sh_size == b.sh_size &&
         a.sh_link == b.sh_link && a.sh_info == b.sh_info && a.sh_addralign == b.sh_addralign &&
         a.sh_entsize == b.sh_entsize && a.xof_section == b.xof_section &&
         a.contents == b.contents;
}

// Every pointer into the scratch table of headers SCRATCH (COUNT of them) is
// pointed at the header's lasting home instead, so that the table can be
// reused: the header kept by the section made from it while the two still
// agree (as most do), else one copy in the pool.
inline bool keep_section_headers(xof *abfd, Elf_Internal_Shdr *scratch, unsigned int count,
                                 Elf_Internal_Shdr **moved) {
  memset(moved, 0, count * sizeof(Elf_Internal_Shdr *));
  auto keep = [&](Elf_Internal_Shdr *&hdr) {
    if (hdr == nullptr || hdr < scratch || hdr >= scratch + count)
      return true;
    Elf_Internal_Shdr *&home = moved[hdr - scratch];
    if (home == nullptr) {
      asection *sec = hdr->xof_section;
      if (sec != nullptr && sec->owner == abfd && elf_section_data(sec) != nullptr &&
          same_section_header(elf_section_data(sec)->this_hdr, *hdr)) {
        home = &elf_section_data(sec)->this_hdr;
      } else {
        home = static_cast<Elf_Internal_Shdr *>(xof_alloc(abfd, sizeof(Elf_Internal_Shdr)));
        if (home == nullptr)
          return false;
        *home = *hdr;
      }
    }
    hdr = home;
    return true;
  };
  elf_obj_tdata *tdata = elf_tdata(abfd);
  for (unsigned int i = 0; i < elf_numsections(abfd); i++)
    if (!keep(tdata->elf_sect_ptr[i]))
      return false;
  // A group's table lists its members by header.
  for (int i = 0; i < tdata->num_group; i++) {
    if (!keep(tdata->group_sect_ptr[i]))
      return false;
    const Elf_Internal_Shdr *group = tdata->group_sect_ptr[i];
    auto *table = reinterpret_cast<Elf_Internal_Group *>(group->contents);
    for (xof_size_type j = 1; table != nullptr && j < group->sh_size / 4; j++)
      if (!keep(table[j].shdr))
        return false;
  }
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    if (xof_elf_section_data *esd = elf_section_data(s);
        esd != nullptr &&
        (!keep(esd->rel_hdr) || (esd->extra != nullptr && !keep(esd->extra->rel_hdr2))))
      return false;
  return true;
}

template <class ELFT> const xof_target *elfcode<ELFT>::object_p(xof *abfd) {
  External_Ehdr x_ehdr;
  if (xof_bread(&x_ehdr, sizeof x_ehdr, abfd) != sizeof x_ehdr) {
    if (xof_get_error() != xof_error_system_call)
      xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  const xof_target *target = abfd->xvec;
  const unsigned char *ident = x_ehdr.e_ident;
  unsigned char want_data = target->header_byteorder == XOF_ENDIAN_BIG      ? ELFDATA2MSB
                            : target->header_byteorder == XOF_ENDIAN_LITTLE ? ELFDATA2LSB
                                                                            : ELFDATANONE;
  if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
      ident[EI_MAG3] != ELFMAG3 || ident[EI_VERSION] != EV_CURRENT ||
      ident[EI_CLASS] != ELFT::elfclass || ident[EI_DATA] != want_data) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }

  xof_preserve preserve;
  if (!xof_preserve_save(abfd, &preserve))
    return nullptr;

  const elf_backend_data *ebd = get_elf_backend_data(abfd);
  Elf_Internal_Ehdr *i_ehdrp;
  Elf_Internal_Shdr i_shdr{};
  // The headers are read into scratch memory; those still referred to once the
  // sections are made move to their lasting homes (keep_section_headers).
  section_header_lease scratch;
  Elf_Internal_Shdr *i_shdrp = nullptr;
  unsigned int num_sec = 0;
  elf_obj_tdata *tdata;

  if (!target->_xof_set_format[xof_object](abfd))
    goto got_no_match;
  tdata = elf_tdata(abfd);
  i_ehdrp = tdata->elf_header;
  swap_ehdr_in(abfd, &x_ehdr, i_ehdrp);

  if (i_ehdrp->e_type == ET_CORE || (i_ehdrp->e_shoff == 0 && i_ehdrp->e_type == ET_REL) ||
      (i_ehdrp->e_shentsize != sizeof(External_Shdr) && i_ehdrp->e_shnum != 0) ||
      (i_ehdrp->e_shoff == 0 && i_ehdrp->e_shnum != 0) || ebd->s->arch_size != ELFT::arch_size)
    goto got_wrong_format_error;

  if (!elf_backend_claims_machine(ebd, i_ehdrp->e_machine)) {
    if (ebd->elf_machine_code != EM_NONE)
      goto got_wrong_format_error;
    // The generic vector yields to any listed vector that names the machine.
    for (const xof_target *const *t = xof_target_vector; *t != nullptr; ++t) {
      const elf_backend_data *back = elf_listed_backend(*t);
      if (back != nullptr && back->s->arch_size == ELFT::arch_size &&
          back->elf_machine_code != EM_NONE && elf_backend_claims_machine(back, i_ehdrp->e_machine))
        goto got_wrong_format_error;
    }
  }

  if (i_ehdrp->e_type == ET_EXEC)
    abfd->flags |= OBJ_EXECUTABLE;
  else if (i_ehdrp->e_type == ET_DYN)
    abfd->flags |= OBJ_DYNAMIC_OBJECT;
  if (i_ehdrp->e_phnum > 0)
    abfd->flags |= OBJ_DEMAND_PAGED;

  if (!xof_default_set_arch_mach(abfd, ebd->arch, 0)) {
    if (ebd->elf_machine_code != EM_NONE)
      goto got_no_match;
  } else if (ebd->elf_machine_code != EM_NONE &&
             ident[EI_OSABI] != static_cast<unsigned int>(ebd->elf_osabi)) {
    if (ebd->elf_osabi != ELFOSABI_NONE)
      goto got_wrong_format_error;
    // The OS/ABI-neutral vector yields to one made for the file's OS/ABI.
    for (const xof_target *const *t = xof_target_vector; *t != nullptr; ++t) {
      const elf_backend_data *back = elf_listed_backend(*t);
      if (back != nullptr && *t != target && (*t)->byteorder == target->byteorder &&
          (*t)->header_byteorder == target->header_byteorder &&
          static_cast<unsigned int>(back->elf_osabi) == ident[EI_OSABI] &&
          elf_backend_claims_machine(back, i_ehdrp->e_machine))
        goto got_wrong_format_error;
    }
  }

  if (i_ehdrp->e_shoff != 0) {
    External_Shdr x_shdr;
    if (xof_seek(abfd, static_cast<file_ptr>(i_ehdrp->e_shoff), SEEK_SET) != 0 ||
        xof_bread(&x_shdr, sizeof x_shdr, abfd) != sizeof x_shdr)
      goto got_no_match;
    swap_shdr_in(abfd, &x_shdr, &i_shdr);

    // Counts too large for the 16-bit fields are kept in section header 0.
    if (i_ehdrp->e_shnum == 0) {
      if (i_shdr.sh_size == 0 || i_shdr.sh_size > 0xffffffffu)
        goto got_wrong_format_error;
      i_ehdrp->e_shnum = static_cast<std::uint32_t>(i_shdr.sh_size);
    }
    if (i_ehdrp->e_shstrndx == (SHN_XINDEX & 0xffff))
      i_ehdrp->e_shstrndx = i_shdr.sh_link;
    if (i_ehdrp->e_phnum == PN_XNUM && i_shdr.sh_info != 0)
      i_ehdrp->e_phnum = i_shdr.sh_info;

    // The last header must be there before the table is allocated.
    if (i_ehdrp->e_shnum != 1) {
      if (i_ehdrp->e_shnum > 59652323u)
        goto got_wrong_format_error;
      xof_vma where =
          i_ehdrp->e_shoff + static_cast<xof_vma>(i_ehdrp->e_shnum - 1) * sizeof(External_Shdr);
      if (where <= i_ehdrp->e_shoff || where > static_cast<xof_vma>(INT64_MAX))
        goto got_wrong_format_error;
      if (xof_seek(abfd, static_cast<file_ptr>(where), SEEK_SET) != 0 ||
          xof_bread(&x_shdr, sizeof x_shdr, abfd) != sizeof x_shdr)
        goto got_no_match;
      if (xof_seek(abfd, static_cast<file_ptr>(i_ehdrp->e_shoff + sizeof x_shdr), SEEK_SET) != 0)
        goto got_no_match;
    }
  }

  if (i_ehdrp->e_shnum != 0) {
    num_sec = i_ehdrp->e_shnum;
    i_shdrp = scratch.headers(num_sec);
    tdata->elf_sect_ptr =
        static_cast<Elf_Internal_Shdr **>(xof_alloc2(abfd, num_sec, sizeof(Elf_Internal_Shdr *)));
    if (tdata->elf_sect_ptr == nullptr)
      goto got_no_match;
    tdata->num_elf_sections = num_sec;
    i_shdrp[0] = i_shdr;
    for (unsigned int i = 0; i < num_sec; i++)
      tdata->elf_sect_ptr[i] = i_shdrp + i;

    // The rest of the table, known to be in the file, comes in one read.
    size_t rest = static_cast<size_t>(num_sec - 1) * sizeof(External_Shdr);
    xof_byte *x_rest = scratch.raw(rest);
    if (rest != 0 && xof_bread(x_rest, rest, abfd) != rest)
      goto got_no_match;
    bool native = native_headers(abfd);
    for (unsigned int i = 1; i < num_sec; i++) {
      Elf_Internal_Shdr *shdr = i_shdrp + i;
      const External_Shdr *x = reinterpret_cast<const External_Shdr *>(x_rest) + (i - 1);
      convert_shdr(abfd, native, x, shdr);

      if (shdr->sh_link >= num_sec) {
        // SPARC, i386 and x86-64 files may hold the Solaris ordering marks.
        switch (ebd->elf_machine_code) {
        case EM_386:
        case EM_486:
        case EM_X86_64:
        case EM_OLD_SPARCV9:
        case EM_SPARC32PLUS:
        case EM_SPARCV9:
        case EM_SPARC:
          if (shdr->sh_link == (SHN_BEFORE & 0xffff) || shdr->sh_link == (SHN_AFTER & 0xffff))
            break;
          goto got_wrong_format_error;
        default:
          goto got_wrong_format_error;
        }
      }
      if (((shdr->sh_flags & SHF_INFO_LINK) != 0 || shdr->sh_type == SHT_RELA ||
           shdr->sh_type == SHT_REL) &&
          shdr->sh_info >= num_sec)
        goto got_wrong_format_error;

      // A file whose sections are not page-aligned in both the file and
      // memory cannot be demand paged.
      if (shdr->sh_size != 0 && (shdr->sh_flags & SHF_ALLOC) != 0 && shdr->sh_type != SHT_NOBITS &&
          ebd->minpagesize != 0 &&
          (shdr->sh_addr - static_cast<xof_vma>(shdr->sh_offset)) % ebd->minpagesize != 0)
        abfd->flags &= ~OBJ_DEMAND_PAGED;
    }
  }

  if (num_sec == 0) {
    if (i_ehdrp->e_shstrndx != 0)
      goto got_wrong_format_error;
  } else if (i_ehdrp->e_shstrndx >= num_sec) {
    _xof_error_handler("warning: %s has a corrupt string table index - ignoring", abfd->filename);
    i_ehdrp->e_shstrndx = SHN_UNDEF;
  }

  if (i_ehdrp->e_phnum == 0) {
    tdata->phdr = nullptr;
  } else {
    unsigned int phnum = i_ehdrp->e_phnum;
    // Refuse a count the file cannot hold before allocating for it.
    file_ptr filesize = xof_get_size(abfd);
    if (filesize > 0 &&
        (i_ehdrp->e_phoff > static_cast<xof_vma>(filesize) ||
         phnum > (static_cast<xof_vma>(filesize) - i_ehdrp->e_phoff) / sizeof(External_Phdr))) {
      xof_set_error(xof_error_file_truncated);
      goto got_no_match;
    }
    tdata->phdr =
        static_cast<Elf_Internal_Phdr *>(xof_alloc2(abfd, phnum, sizeof(Elf_Internal_Phdr)));
    if (tdata->phdr == nullptr ||
        xof_seek(abfd, static_cast<file_ptr>(i_ehdrp->e_phoff), SEEK_SET) != 0)
      goto got_no_match;
    for (unsigned int i = 0; i < phnum; i++) {
      External_Phdr x_phdr;
      if (xof_bread(&x_phdr, sizeof x_phdr, abfd) != sizeof x_phdr)
        goto got_no_match;
      swap_phdr_in(abfd, &x_phdr, tdata->phdr + i);
    }
  }

  if (i_ehdrp->e_shstrndx != 0 && i_ehdrp->e_shoff != 0) {
    // The names lie scattered over the string table, in pages of the file that the cache
    // has not seen: the name of a section some headers on is fetched ahead.
    constexpr unsigned int names_ahead = 8;
    for (unsigned int i = 1; i < num_sec; i++) {
      if (i + names_ahead < num_sec)
        fetch_section_name(abfd, i + names_ahead);
      if (!xof_section_from_shdr(abfd, i))
        goto got_no_match;
    }
    if (!_xof_elf_setup_sections(abfd))
      goto got_wrong_format_error;
  }

  if (ebd->elf_backend_object_p != nullptr && !ebd->elf_backend_object_p(abfd))
    goto got_wrong_format_error;

  xof_set_start_address(abfd, i_ehdrp->e_entry);

  // A relocation section of its own that applies to debugging information
  // is debugging information too.
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    const Elf_Internal_Shdr *hdr = &elf_section_data(s)->this_hdr;
    if ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && hdr->sh_info > 0) {
      asection *target_sect = xof_section_from_elf_index(abfd, hdr->sh_info);
      if (target_sect != nullptr && (target_sect->flags & SECT_DEBUG_INFO) != 0)
        s->flags |= SECT_DEBUG_INFO;
    }
  }

  if (i_shdrp != nullptr && !keep_section_headers(abfd, i_shdrp, num_sec, scratch.homes(num_sec)))
    goto got_no_match;
  xof_preserve_finish(abfd, &preserve);
  return target;

got_wrong_format_error:
  xof_set_error(xof_error_wrong_format);
got_no_match:
  xof_preserve_restore(abfd, &preserve);
  return nullptr;
}

// The ELFCLASS64 instances, also called by name from the final link and the
// machine back ends.
xof_boolean xof_elf64_swap_symbol_in(xof *abfd, const void *psrc, const void *pshn,
                                     Elf_Internal_Sym *dst);
void xof_elf64_swap_symbol_out(xof *abfd, const Elf_Internal_Sym *src, void *cdst, void *shndx);
void xof_elf64_swap_phdr_in(xof *abfd, const Elf64_External_Phdr *src, Elf_Internal_Phdr *dst);
void xof_elf64_swap_phdr_out(xof *abfd, const Elf_Internal_Phdr *src, Elf64_External_Phdr *dst);
void xof_elf64_swap_reloc_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst);
void xof_elf64_swap_reloc_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d);
void xof_elf64_swap_reloca_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst);
void xof_elf64_swap_reloca_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d);
void xof_elf64_swap_dyn_in(xof *abfd, const void *p, Elf_Internal_Dyn *dst);
void xof_elf64_swap_dyn_out(xof *abfd, const Elf_Internal_Dyn *src, void *p);

// The ELFCLASS32 instances, also called by name from the final link and the
// machine back ends.
xof_boolean xof_elf32_swap_symbol_in(xof *abfd, const void *psrc, const void *pshn,
                                     Elf_Internal_Sym *dst);
void xof_elf32_swap_symbol_out(xof *abfd, const Elf_Internal_Sym *src, void *cdst, void *shndx);
void xof_elf32_swap_phdr_in(xof *abfd, const Elf32_External_Phdr *src, Elf_Internal_Phdr *dst);
void xof_elf32_swap_phdr_out(xof *abfd, const Elf_Internal_Phdr *src, Elf32_External_Phdr *dst);
void xof_elf32_swap_reloc_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst);
void xof_elf32_swap_reloc_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d);
void xof_elf32_swap_reloca_in(xof *abfd, const xof_byte *s, Elf_Internal_Rela *dst);
void xof_elf32_swap_reloca_out(xof *abfd, const Elf_Internal_Rela *src, xof_byte *d);
void xof_elf32_swap_dyn_in(xof *abfd, const void *p, Elf_Internal_Dyn *dst);
void xof_elf32_swap_dyn_out(xof *abfd, const Elf_Internal_Dyn *src, void *p);

// Symbol-version records: one file layout for both classes.
void _xof_elf_swap_verdef_in(xof *abfd, const Elf_External_Verdef *src, Elf_Internal_Verdef *dst);
void _xof_elf_swap_verdef_out(xof *abfd, const Elf_Internal_Verdef *src, Elf_External_Verdef *dst);
void _xof_elf_swap_verdaux_in(xof *abfd, const Elf_External_Verdaux *src,
                              Elf_Internal_Verdaux *dst);
void _xof_elf_swap_verdaux_out(xof *abfd, const Elf_Internal_Verdaux *src,
                               Elf_External_Verdaux *dst);
void _xof_elf_swap_verneed_in(xof *abfd, const Elf_External_Verneed *src,
                              Elf_Internal_Verneed *dst);
void _xof_elf_swap_verneed_out(xof *abfd, const Elf_Internal_Verneed *src,
                               Elf_External_Verneed *dst);
void _xof_elf_swap_vernaux_in(xof *abfd, const Elf_External_Vernaux *src,
                              Elf_Internal_Vernaux *dst);
void _xof_elf_swap_vernaux_out(xof *abfd, const Elf_Internal_Vernaux *src,
                               Elf_External_Vernaux *dst);
void _xof_elf_swap_versym_in(xof *abfd, const Elf_External_Versym *src, Elf_Internal_Versym *dst);
void _xof_elf_swap_versym_out(xof *abfd, const Elf_Internal_Versym *src, Elf_External_Versym *dst);
