// The symbol-table part of the ELF class template: `.symtab` and `.dynsym`
// into canonical symbols with their versions. Instantiated in elf32.cc and
// elf64.cc.
#pragma once

#include <cstdlib>
#include <cstring>

#include "elf/common.h"
#include "xof/elfcode.h"
#include "xof/libxof.h"

// SIZE bytes at OFFSET of the file in a heap block (free it), or null with
// the error set; a range that does not lie inside the file is refused before
// anything is allocated.
xof_byte *_xof_elf_read_block(xof *abfd, file_ptr offset, xof_size_type size);

// Whether the bytes of a header's table lie inside the file (truncated error if not).
bool _xof_elf_table_in_file(xof *abfd, const Elf_Internal_Shdr *hdr);

// The canonical flags of an ELF symbol, from its binding and type.
flagword _xof_elf_symbol_flags(const Elf_Internal_Sym *isym);

template <class ELFT> struct elfcode_syms {
  using External_Sym = typename ELFT::External_Sym;

  static long slurp_symbol_table(xof *abfd, asymbol **symptrs, xof_boolean dynamic) {
    elf_obj_tdata *tdata = elf_tdata(abfd);
    Elf_Internal_Shdr *hdr = &tdata->symtab_hdr;
    Elf_Internal_Shdr *verhdr = nullptr;
    if (dynamic) {
      hdr = &tdata->dynsymtab_hdr;
      if (tdata->dynversym_section != 0)
        verhdr = &tdata->dynversym_hdr;
      if (((tdata->dynverdef_section != 0 && tdata->verdef == nullptr) ||
           (tdata->dynverref_section != 0 && tdata->verref == nullptr)) &&
          !_xof_elf_slurp_version_tables(abfd, false))
        return -1;
    }

    const elf_backend_data *ebd = get_elf_backend_data(abfd);
    xof_size_type symcount = hdr->sh_size / sizeof(External_Sym);
    elf_symbol_type *symbase = nullptr;
    Elf_Internal_Sym *isymbuf = nullptr;
    xof_byte *xverbuf = nullptr;
    long result = -1;

    if (symcount != 0) {
      isymbuf = xof_elf_get_elf_syms(abfd, hdr, symcount, 0, nullptr, nullptr, nullptr);
      if (isymbuf == nullptr)
        return -1;
      symbase = static_cast<elf_symbol_type *>(xof_zalloc2(abfd, symcount, sizeof(*symbase)));
      if (symbase == nullptr)
        goto done;

      if (verhdr != nullptr && verhdr->sh_size / sizeof(Elf_External_Versym) != symcount) {
        _xof_error_handler("%s: version count (%ld) does not match symbol count (%ld)",
                           abfd->filename,
                           static_cast<long>(verhdr->sh_size / sizeof(Elf_External_Versym)),
                           static_cast<long>(symcount));
        verhdr = nullptr;
      }
      const Elf_External_Versym *xver = nullptr;
      if (verhdr != nullptr) {
        xverbuf = _xof_elf_read_block(abfd, verhdr->sh_offset, verhdr->sh_size);
        if (xverbuf == nullptr)
          goto done;
        // Entry 0 belongs to the null symbol, which is not read.
        xver = reinterpret_cast<const Elf_External_Versym *>(xverbuf) + 1;
      }

      elf_symbol_type *sym = symbase;
      for (Elf_Internal_Sym *isym = isymbuf + 1; isym < isymbuf + symcount; isym++, sym++) {
        sym->internal_elf_sym = *isym;
        sym->the_xof = abfd;
        sym->name = xof_elf_sym_name(abfd, hdr, isym, nullptr);
        sym->value = isym->st_value;
        if (isym->st_shndx == SHN_UNDEF) {
          sym->section = xof_und_section_ptr;
        } else if (isym->st_shndx == SHN_ABS) {
          sym->section = xof_abs_section_ptr;
        } else if (isym->st_shndx == SHN_COMMON) {
          sym->section = xof_com_section_ptr;
          sym->value = isym->st_size;
        } else {
          sym->section = xof_section_from_elf_index(abfd, isym->st_shndx);
          if (sym->section == nullptr)
            sym->section = xof_abs_section_ptr;
        }
        // Linked images hold absolute addresses; canonical values are section-relative.
        if ((abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) != 0)
          sym->value -= sym->section->vma;
        sym->flags = _xof_elf_symbol_flags(isym);
        if (dynamic)
          sym->flags |= SYM_FROM_DYNSYM;
        if (xver != nullptr) {
          Elf_Internal_Versym iversym;
          _xof_elf_swap_versym_in(abfd, xver++, &iversym);
          sym->version = iversym.vs_vers;
        }
        if (ebd->elf_backend_symbol_processing != nullptr)
          ebd->elf_backend_symbol_processing(abfd, sym);
      }
    }

    if (ebd->elf_backend_symbol_table_processing != nullptr &&
        !ebd->elf_backend_symbol_table_processing(abfd, symbase,
                                                  static_cast<unsigned int>(symcount)))
      goto done;

    result = symcount != 0 ? static_cast<long>(symcount - 1) : 0;
    if (symptrs != nullptr) {
      for (long i = 0; i < result; i++)
        *symptrs++ = &symbase[i];
      *symptrs = nullptr;
    }

  done:
    free(xverbuf);
    free(isymbuf);
    return result;
  }
};
