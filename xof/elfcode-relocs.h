// The relocation part of the ELF class template: REL and RELA sections into
// canonical relocations and back. Instantiated in elf32.cc and elf64.cc.
#pragma once

#include <cstdlib>

#include "xof/elfcode-syms.h"
#include "xof/reloc.h"

// Converts relocations between their file records and canonical arelent entries, for either ELF
// class. Reading starts in slurp_reloc_table, which finds the section's one or two relocation
// headers, allocates a single array, has slurp_reloc_table_from_section fill it and then stores it
// on the section. Writing goes the other way in write_relocs, which encodes the section's output
// relocations into a buffer hung on the relocation header. The template holds no state of its own;
// results live on the section and its headers.
template <class ELFT> struct elfcode_relocs {
  using External_Rel = typename ELFT::External_Rel;
  using External_Rela = typename ELFT::External_Rela;

  // A zero entry size yields no entries instead of a division by zero, and a partial entry at the
  // end is not counted: 50 bytes of 24-byte entries give 2.
  static xof_size_type entries(const Elf_Internal_Shdr *hdr) {
    return hdr->sh_entsize != 0 ? hdr->sh_size / hdr->sh_entsize : 0;
  }

  // A machine's lookup gives its first row, with a message, for a type it does
  // not know; every other row carries the type it was asked for.
  static bool stands_in_for_unknown_type(const elf_backend_data *ebd, const arelent *relent,
                                         std::uint64_t r_info) {
    // A vector for EM_NONE is exempt, as its howto is not expected to match the file's type
    // number. For a real machine, a howto whose type differs from the one in r_info reveals the
    // fallback row.
    return ebd->elf_machine_code != EM_NONE && relent->howto != nullptr &&
           relent->howto->type != ELFT::r_type(r_info);
  }

  // Reads COUNT relocations of REL_HDR into RELENTS.
  static xof_boolean slurp_reloc_table_from_section(xof *abfd, asection *asect,
                                                    Elf_Internal_Shdr *rel_hdr, xof_size_type count,
                                                    arelent *relents, asymbol **symbols,
                                                    xof_boolean dynamic) {
    const elf_backend_data *ebd = get_elf_backend_data(abfd);
    // The entry size, not sh_type, decides between REL and RELA here: 16 or 24 bytes in ELF64, 8
    // or 12 in ELF32.
    xof_size_type entsize = rel_hdr->sh_entsize;
    // Entries of another size would be read past their own bytes.
    if (entsize != sizeof(External_Rel) && entsize != sizeof(External_Rela)) {
      XOF_FAIL();
      xof_set_error(xof_error_bad_value);
      return false;
    }
    // Loads the whole table at once. The loop stays within it because the callers derive count
    // from this same header with entries().
    xof_byte *allocated = _xof_elf_read_block(abfd, rel_hdr->sh_offset, rel_hdr->sh_size);
    if (allocated == nullptr)
      return false;

    xof_size_type symcount = dynamic ? abfd->dynsymcount : abfd->symcount;
    // Linked files store virtual addresses, while canonical ones are relative to the section: with
    // vma 0x401000, r_offset 0x401010 becomes 0x10. Dynamic relocations keep the address as
    // stored.
    xof_vma address_offset =
        (abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) != 0 && !dynamic ? asect->vma : 0;
    const xof_byte *native = allocated;
    for (xof_size_type i = 0; i < count; i++, native += entsize) {
      arelent *relent = relents + i;
      Elf_Internal_Rela rela;
      if (entsize == sizeof(External_Rela))
        elfcode<ELFT>::swap_reloca_in(abfd, native, &rela);
      else
        elfcode<ELFT>::swap_reloc_in(abfd, native, &rela);

      relent->address = rela.r_offset - address_offset;
      xof_vma symndx = ELFT::r_sym(rela.r_info);
      // Index 0 means no symbol, which is expressed as the absolute section's symbol so that
      // sym_ptr_ptr can be followed.
      if (symndx == 0) {
        relent->sym_ptr_ptr = &xof_abs_section_ptr->extra->symbol;
      } else if (symndx > symcount || symbols == nullptr) {
        // A bad index is reported but does not fail the read. An index equal to symcount is valid,
        // since the vector starts at ELF symbol 1: with 5 symbols, indices 1 to 5 map to slots 0
        // to 4.
        _xof_error_handler("%s(%s): relocation %d has invalid symbol index %ld", abfd->filename,
                           asect->name, static_cast<int>(i), static_cast<long>(symndx));
        relent->sym_ptr_ptr = &xof_abs_section_ptr->extra->symbol;
      } else {
        // The canonical vector leaves out the ELF null symbol.
        relent->sym_ptr_ptr = symbols + symndx - 1;
      }
      relent->addend = rela.r_addend;

      // A back end may supply just one of the two hooks, so each entry kind falls back to the
      // other's. Address, symbol and addend are already set when the hook runs.
      if (entsize == sizeof(External_Rela) && ebd->elf_info_to_howto != nullptr)
        ebd->elf_info_to_howto(abfd, relent, &rela);
      else if (ebd->elf_info_to_howto_rel != nullptr)
        ebd->elf_info_to_howto_rel(abfd, relent, &rela);
      else
        ebd->elf_info_to_howto(abfd, relent, &rela);
      // Has to follow the hooks, which choose the howto being checked.
      if (stands_in_for_unknown_type(ebd, relent, rela.r_info))
        relent->howto = _xof_unknown_type_stand_in(relent->howto);
    }
    free(allocated);
    return true;
  }

  static xof_boolean slurp_reloc_table(xof *abfd, asection *asect, asymbol **symbols,
                                       xof_boolean dynamic) {
    // Relocations are read once per section; later calls return at once, and the entries stay
    // bound to the symbols vector of the first call.
    if (xof_section_relocation(asect) != nullptr)
      return true;
    xof_elf_section_data *d = elf_section_data(asect);
    Elf_Internal_Shdr *rel_hdr;
    Elf_Internal_Shdr *rel_hdr2 = nullptr;
    xof_size_type reloc_count, reloc_count2 = 0;
    if (!dynamic) {
      if ((asect->flags & SECT_HAS_RELOCS) == 0 || asect->reloc_count == 0)
        return true;
      rel_hdr = d->rel_hdr;
      reloc_count = rel_hdr != nullptr ? entries(rel_hdr) : 0;
      rel_hdr2 = elf_rel_hdr2(d);
      if (rel_hdr2 != nullptr)
        reloc_count2 = entries(rel_hdr2);
      // The array is sized by the section's count: never read more entries into it.
      if (asect->reloc_count != reloc_count + reloc_count2) {
        _xof_error_handler("%B: relocation count of section `%A' does not match its relocation "
                           "sections",
                           abfd, asect);
        xof_set_error(xof_error_bad_value);
        return false;
      }
    } else {
      // A dynamic relocation section reads its own entries.
      if (asect->size == 0)
        return true;
      // Here asect is itself the relocation section, so its own header describes the table.
      rel_hdr = &d->this_hdr;
      reloc_count = entries(rel_hdr);
    }

    // One array holds both tables, the second right after the first: with 3 and 2 entries, the
    // second starts at relents + 3.
    auto *relents =
        static_cast<arelent *>(xof_alloc2(abfd, reloc_count + reloc_count2, sizeof(arelent)));
    if (relents == nullptr)
      return false;
    if (!slurp_reloc_table_from_section(abfd, asect, rel_hdr, reloc_count, relents, symbols,
                                        dynamic))
      return false;
    if (rel_hdr2 != nullptr &&
        !slurp_reloc_table_from_section(abfd, asect, rel_hdr2, reloc_count2, relents + reloc_count,
                                        symbols, dynamic))
      return false;
    // Stored only after every table was read, so a failed read leaves nothing cached on the
    // section.
    return xof_section_set_relocation(asect, relents);
  }

  static void write_relocs(xof *abfd, asection *sec, void *data) {
    auto *failedp = static_cast<xof_boolean *>(data);
    // An earlier failure recorded in the flag makes this call a no-op, so one flag can serve a run
    // over many sections.
    if (*failedp || (sec->flags & SECT_HAS_RELOCS) == 0 || sec->reloc_count == 0 ||
        xof_section_orelocation(sec) == nullptr)
      return;

    Elf_Internal_Shdr *rela_hdr = elf_section_data(sec)->rel_hdr;
    // sh_entsize must already match the record size chosen below, because the buffer is sized by
    // one and walked by the other.
    rela_hdr->sh_size = rela_hdr->sh_entsize * sec->reloc_count;
    rela_hdr->contents = static_cast<xof_byte *>(xof_alloc(abfd, rela_hdr->sh_size));
    if (rela_hdr->contents == nullptr) {
      *failedp = true;
      return;
    }
    void (*swap_out)(xof *, const Elf_Internal_Rela *, xof_byte *);
    xof_size_type extsize;
    if (rela_hdr->sh_type == SHT_RELA) {
      swap_out = elfcode<ELFT>::swap_reloca_out;
      extsize = sizeof(External_Rela);
    } else if (rela_hdr->sh_type == SHT_REL) {
      swap_out = elfcode<ELFT>::swap_reloc_out;
      extsize = sizeof(External_Rel);
    } else {
      _xof_abort("elfcode.h", __LINE__, __func__);
    }

    // Undoes the subtraction made on reading: section offset 0x10 with vma 0x401000 is written as
    // 0x401010.
    xof_vma addr_offset = (abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) != 0 ? sec->vma : 0;
    // Remembers the last symbol looked up, so a run of relocations against one symbol searches for
    // its index once.
    asymbol *last_sym = nullptr;
    int last_sym_idx = 0;
    xof_byte *dst = rela_hdr->contents;
    for (unsigned int idx = 0; idx < sec->reloc_count; idx++, dst += extsize) {
      arelent *ptr = sec->extra->orelocation[idx];
      asymbol *sym = *ptr->sym_ptr_ptr;
      int n;
      if (sym == last_sym) {
        n = last_sym_idx;
      } else if (xof_is_abs_section(sym->section) && sym->value == 0) {
        // An absolute symbol of value 0 is written as index 0, mirroring how the reader treats
        // index 0.
        n = 0;
      } else {
        // Saved before the lookup, which receives the address of sym and could change it; the next
        // comparison needs the original pointer.
        last_sym = sym;
        n = _xof_elf_symbol_from_xof_symbol(abfd, &sym);
        if (n < 0) {
          *failedp = true;
          return;
        }
        last_sym_idx = n;
      }
      // A symbol from a file of another target vector may come with a foreign howto, so the
      // relocation is validated before its type number is used below.
      if ((*ptr->sym_ptr_ptr)->the_xof != nullptr &&
          (*ptr->sym_ptr_ptr)->the_xof->xvec != abfd->xvec && !_xof_elf_validate_reloc(abfd, ptr)) {
        *failedp = true;
        return;
      }
      Elf_Internal_Rela src = {};
      src.r_offset = ptr->address + addr_offset;
      // Packs index and type by class: symbol 3 with type 2 gives 0x300000002 in ELF64 and 0x302
      // in ELF32.
      src.r_info = ELFT::r_info(static_cast<xof_vma>(n), ptr->howto->type);
      src.r_addend = ptr->addend;
      swap_out(abfd, &src, dst);
    }
  }
};
