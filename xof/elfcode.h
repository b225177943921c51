// The ELF class template: converters between the file forms of ELF records
// (include/elf/external.h) and the one internal form (include/elf/internal.h).
//
// `elfcode<ELFT>` is instantiated once per class, with `elf32_traits` and
// `elf64_traits`; the two differ only in the external layouts, the width of
// word fields and the split of r_info. Every field goes through the header
// accessors of the file's target vector, so one instance serves both byte
// orders.
#pragma once

#include <cstdint>

#include "elf/common.h"
#include "elf/external.h"
#include "elf/internal.h"
#include "xof/elf-xof.h"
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
};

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
