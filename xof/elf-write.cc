// ELF output: the ELF header, a header for every output section and its
// relocations, their numbering and links, and the writing of the file once
// it is laid out.
#include "xof/elf-write.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "elf/external.h"
#include "xof/elf-strtab.h"
#include "xof/elfcode.h"
#include "xof/elflink.h"
#include "xof/libxof.h"
#include "xof/linker-final.h"
#include "xoflink.h"

namespace {

// Turns laid-out sections into an ELF file. The header and string-table builder are prepared
// first, then each section gets its header, then all headers are numbered, linked and entered in
// one index-ordered array. Until that numbering ends, sh_name holds a string-table handle;
// afterwards it holds the real offset. Writing starts a layout if none has begun, emits
// relocations, buffered contents and names, and leaves the header table until back ends have made
// their last changes. A template over the two ELF classes does the class-specific encoding.
constexpr xof_size_type no_index = static_cast<xof_size_type>(-1);

// Index of the output section NAME, or 0 when there is none.
unsigned int elf_index_of(xof *abfd, const char *name) {
  asection *s = xof_get_section_by_name(abfd, name);
  // Zero is the reserved null section's index, so callers can use it to mean that a link field
  // should be left alone.
  if (s == nullptr || elf_section_data(s) == nullptr)
    return 0;
  return static_cast<unsigned int>(elf_section_data(s)->this_idx);
}

} // namespace

// ---------------------------------------------------------------------------
// The ELF header and section headers

xof_boolean prep_headers(xof *abfd) {
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(abfd);
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *tdata = elf_tdata(abfd);

  // A layout that failed before may have left its builder.
  if (tdata->strtab_ptr != nullptr)
    _xof_elf_strtab_free(tdata->strtab_ptr);
  // The builder must exist before any header is made, because elf_fake_sections and
  // _xof_elf_init_reloc_shdr add their names to it.
  tdata->strtab_ptr = _xof_elf_strtab_init();
  if (tdata->strtab_ptr == nullptr)
    return false;

  i_ehdrp->e_ident[EI_MAG0] = ELFMAG0;
  i_ehdrp->e_ident[EI_MAG1] = ELFMAG1;
  i_ehdrp->e_ident[EI_MAG2] = ELFMAG2;
  i_ehdrp->e_ident[EI_MAG3] = ELFMAG3;
  i_ehdrp->e_ident[EI_CLASS] = bed->s->elfclass;
  i_ehdrp->e_ident[EI_DATA] = abfd->xvec->byteorder == XOF_ENDIAN_BIG ? ELFDATA2MSB : ELFDATA2LSB;
  i_ehdrp->e_ident[EI_VERSION] = bed->s->ev_current;

  // The order matters: an output flagged both dynamic and executable becomes ET_DYN. The core
  // format is considered only when neither flag is set, and whatever remains is relocatable.
  if ((abfd->flags & OBJ_DYNAMIC_OBJECT) != 0)
    i_ehdrp->e_type = ET_DYN;
  else if ((abfd->flags & OBJ_EXECUTABLE) != 0)
    i_ehdrp->e_type = ET_EXEC;
  else if (abfd->format == xof_core)
    i_ehdrp->e_type = ET_CORE;
  else
    i_ehdrp->e_type = ET_REL;

  i_ehdrp->e_machine = xof_get_arch(abfd) == xof_arch_unknown
                           ? EM_NONE
                           : static_cast<std::uint16_t>(bed->elf_machine_code);
  i_ehdrp->e_version = bed->s->ev_current;
  i_ehdrp->e_ehsize = bed->s->sizeof_ehdr;
  i_ehdrp->e_entry = abfd->start_address;
  // No program headers are assumed at this stage. The section count and the name-table index are
  // filled in by assign_section_numbers.
  i_ehdrp->e_phoff = 0;
  i_ehdrp->e_phentsize = 0;
  i_ehdrp->e_phnum = 0;
  i_ehdrp->e_shentsize = bed->s->sizeof_shdr;

  xof_size_type symtab = _xof_elf_strtab_add(tdata->strtab_ptr, ".symtab", false);
  xof_size_type strtab = _xof_elf_strtab_add(tdata->strtab_ptr, ".strtab", false);
  xof_size_type shstrtab = _xof_elf_strtab_add(tdata->strtab_ptr, ".shstrtab", false);
  // The handles are checked at full width before they are narrowed to 32 bits, since the failure
  // value would not be recognisable afterwards.
  if (symtab == no_index || strtab == no_index || shstrtab == no_index)
    return false;
  tdata->symtab_hdr.sh_name = static_cast<std::uint32_t>(symtab);
  tdata->strtab_hdr.sh_name = static_cast<std::uint32_t>(strtab);
  tdata->shstrtab_hdr.sh_name = static_cast<std::uint32_t>(shstrtab);
  return true;
}

// NOBITS needs an allocated section that is either neither loaded nor given contents, or marked
// not to be loaded. The latter wins even when contents are present. A section that is not
// allocated is PROGBITS whatever its other flags.
int xof_elf_get_default_section_type(flagword flags) {
  if ((flags & SECT_ALLOCATE) != 0 &&
      ((flags & (SECT_LOADABLE | SECT_CONTENTS_PRESENT)) == 0 || (flags & SECT_NOLOAD) != 0))
    return SHT_NOBITS;
  return SHT_PROGBITS;
}

xof_boolean _xof_elf_init_reloc_shdr(xof *abfd, Elf_Internal_Shdr *rel_hdr, asection *asect,
                                     xof_boolean use_rela_p) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // Six bytes cover the longer prefix, ".rela", and the terminator: ".text" needs 5 + 6 = 11 for
  // ".rela.text". The ".rel" form leaves one byte spare.
  size_t len = strlen(asect->name) + 6;
  char *name = static_cast<char *>(xof_alloc(abfd, len));
  if (name == nullptr)
    return false;
  snprintf(name, len, "%s%s", use_rela_p ? ".rela" : ".rel", asect->name);
  xof_size_type idx = _xof_elf_strtab_add(elf_tdata(abfd)->strtab_ptr, name, false);
  if (idx == no_index)
    return false;
  // A handle, not yet an offset; assign_section_numbers converts it, and also fills sh_link and
  // sh_info once the indices are known.
  rel_hdr->sh_name = static_cast<std::uint32_t>(idx);
  rel_hdr->sh_type = use_rela_p ? SHT_RELA : SHT_REL;
  rel_hdr->sh_entsize = use_rela_p ? bed->s->sizeof_rela : bed->s->sizeof_rel;
  rel_hdr->sh_flags = 0;
  rel_hdr->sh_addr = 0;
  rel_hdr->sh_size = 0;
  rel_hdr->sh_offset = 0;
  // The alignment follows the file class rather than the section: a log_file_align of 3 gives 8
  // bytes.
  rel_hdr->sh_addralign = static_cast<xof_vma>(1) << bed->s->log_file_align;
  return true;
}

void elf_fake_sections(xof *abfd, asection *asect, void *failedptrarg) {
  // Runs once per section with a shared failure flag. The flag is never cleared here, so after one
  // failure the remaining calls return at once and the caller needs to test it only at the end.
  auto *failedptr = static_cast<xof_boolean *>(failedptrarg);
  if (*failedptr)
    return;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  xof_elf_section_data *esd = elf_section_data(asect);
  Elf_Internal_Shdr *this_hdr = &esd->this_hdr;

  xof_size_type name = _xof_elf_strtab_add(elf_tdata(abfd)->strtab_ptr, asect->name, false);
  if (name == no_index) {
    *failedptr = true;
    return;
  }
  this_hdr->sh_name = static_cast<std::uint32_t>(name);

  // An unallocated section has no run-time address, so its vma is dropped unless it was set
  // explicitly.
  if ((asect->flags & SECT_ALLOCATE) != 0 || asect->user_set_vma)
    this_hdr->sh_addr = asect->vma;
  else
    this_hdr->sh_addr = 0;
  this_hdr->sh_offset = 0;
  this_hdr->sh_size = asect->size;
  this_hdr->sh_link = 0;
  this_hdr->sh_addralign = static_cast<xof_vma>(1) << asect->alignment_power;
  this_hdr->xof_section = asect;
  this_hdr->contents = nullptr;

  unsigned int sh_type;
  if ((asect->flags & SECT_GROUP_TABLE) != 0)
    sh_type = SHT_GROUP;
  else
    sh_type = static_cast<unsigned int>(xof_elf_get_default_section_type(asect->flags));

  bool set_entsize = true;
  // A type chosen earlier is kept, and the type derived from the flags serves only as the default
  // for a header that has none.
  if (this_hdr->sh_type == SHT_NULL) {
    this_hdr->sh_type = sh_type;
  } else if (this_hdr->sh_type == SHT_NOBITS && sh_type == SHT_PROGBITS) {
    // A NOBITS section that was given contents.
    if ((asect->flags & SECT_ALLOCATE) != 0) {
      _xof_error_handler("warning: section `%A' type changed to PROGBITS", asect);
      this_hdr->sh_type = sh_type;
    }
    // Reached whether or not the type changed: an unallocated section stays NOBITS without a
    // warning. Either way its existing entry size is kept.
    set_entsize = false;
  }

  if (set_entsize) {
    switch (this_hdr->sh_type) {
    case SHT_HASH:
      this_hdr->sh_entsize = bed->s->sizeof_hash_entry;
      break;
    case SHT_DYNSYM:
      this_hdr->sh_entsize = bed->s->sizeof_sym;
      break;
    case SHT_DYNAMIC:
      this_hdr->sh_entsize = bed->s->sizeof_dyn;
      break;
    case SHT_RELA:
      // A back end that does not use this relocation form leaves the entry size as it was.
      if (bed->may_use_rela_p)
        this_hdr->sh_entsize = bed->s->sizeof_rela;
      break;
    case SHT_REL:
      if (bed->may_use_rel_p)
        this_hdr->sh_entsize = bed->s->sizeof_rel;
      break;
    case SHT_GNU_versym:
      this_hdr->sh_entsize = 2;
      break;
    case SHT_GNU_verdef:
      // Version records vary in length, so there is no fixed entry size. sh_info carries their
      // count instead; a count set earlier is kept and must agree with the recorded one when that
      // is nonzero.
      this_hdr->sh_entsize = 0;
      if (this_hdr->sh_info == 0)
        this_hdr->sh_info = elf_tdata(abfd)->cverdefs;
      else
        XOF_ASSERT(elf_tdata(abfd)->cverdefs == 0 ||
                   this_hdr->sh_info == elf_tdata(abfd)->cverdefs);
      break;
    case SHT_GNU_verneed:
      this_hdr->sh_entsize = 0;
      if (this_hdr->sh_info == 0)
        this_hdr->sh_info = elf_tdata(abfd)->cverrefs;
      else
        XOF_ASSERT(elf_tdata(abfd)->cverrefs == 0 ||
                   this_hdr->sh_info == elf_tdata(abfd)->cverrefs);
      break;
    case SHT_GROUP:
      // A group table is an array of 32-bit words: a flag word followed by member section indices.
      this_hdr->sh_entsize = 4;
      break;
    case SHT_GNU_HASH:
      // The 64-bit table mixes 8-byte filter words with 4-byte buckets and chains, so no single
      // entry size describes it. In the 32-bit table every word has 4 bytes.
      this_hdr->sh_entsize = bed->s->arch_size == 64 ? 0 : 4;
      break;
    default:
      break;
    }
  }

  // Flags are added to those already in the header, so bits set earlier, such as SHF_LINK_ORDER,
  // survive.
  if ((asect->flags & SECT_ALLOCATE) != 0)
    this_hdr->sh_flags |= SHF_ALLOC;
  if ((asect->flags & SECT_NOT_WRITABLE) == 0)
    this_hdr->sh_flags |= SHF_WRITE;
  if ((asect->flags & SECT_HOLDS_CODE) != 0)
    this_hdr->sh_flags |= SHF_EXECINSTR;
  if ((asect->flags & SECT_MERGEABLE) != 0) {
    this_hdr->sh_flags |= SHF_MERGE;
    // This comes after the switch on purpose: for a mergeable section the size of its merge unit
    // replaces any entry size chosen by type.
    this_hdr->sh_entsize = xof_section_entsize(asect);
    if ((asect->flags & SECT_STRING_ENTRIES) != 0)
      this_hdr->sh_flags |= SHF_STRINGS;
  }
  // Marks the members of a group; the table that lists them is not a member itself.
  if ((asect->flags & SECT_GROUP_TABLE) == 0 && elf_group_name(esd) != nullptr)
    this_hdr->sh_flags |= SHF_GROUP;
  if ((asect->flags & SECT_TLS_DATA) != 0) {
    this_hdr->sh_flags |= SHF_TLS;
    // A .tbss gets its size from what the link put into it.
    if (asect->size == 0 && (asect->flags & SECT_CONTENTS_PRESENT) == 0) {
      xof_link_order *o = xof_section_map_tail(asect).link_order;
      this_hdr->sh_size = 0;
      if (o != nullptr) {
        // The last link order marks the end of the section: offset 0x10 and size 8 give 0x18. With
        // no link orders the size stays zero and the type is left alone.
        this_hdr->sh_size = o->offset + o->size;
        if (this_hdr->sh_size != 0)
          this_hdr->sh_type = SHT_NOBITS;
      }
    }
  }

  // The type is remembered before the back end's hook runs, as the check after the hook needs to
  // know whether the section was NOBITS beforehand.
  sh_type = this_hdr->sh_type;
  if (bed->elf_backend_fake_sections != nullptr &&
      !bed->elf_backend_fake_sections(abfd, this_hdr, asect))
    *failedptr = true;
  // A back end may not turn a NOBITS section with a size into one with bytes.
  if (sh_type == SHT_NOBITS && asect->size != 0)
    this_hdr->sh_type = SHT_NOBITS;

  if ((asect->flags & SECT_HAS_RELOCS) != 0) {
    // A relocation header that already exists is reused and its fields are set again. A new one is
    // zeroed and allocated from ABFD.
    if (esd->rel_hdr == nullptr)
      esd->rel_hdr = static_cast<Elf_Internal_Shdr *>(xof_zalloc(abfd, sizeof(Elf_Internal_Shdr)));
    if (esd->rel_hdr == nullptr ||
        !_xof_elf_init_reloc_shdr(abfd, esd->rel_hdr, asect, asect->use_rela_p))
      *failedptr = true;
  }
}

// ---------------------------------------------------------------------------
// Numbering

xof_boolean assign_section_numbers(xof *abfd, xof_link_info *link_info) {
  // Works in two passes. The first hands out indices and marks which names are used; the second,
  // once every index is known, fills the header array and the links between headers. A null
  // LINK_INFO means the output does not come from a link.
  elf_obj_tdata *t = elf_tdata(abfd);
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(abfd);
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_strtab_hash *shstr = t->strtab_ptr;
  unsigned int section_number = 1;

  // Start with no name in use, then add a reference for each header that gets an index, so that
  // names of headers that are not written do not count.
  _xof_elf_strtab_clear_all_refs(shstr);

  // Group tables come first, so that their members' indices are known when
  // the tables are filled.
  if (link_info == nullptr || link_info->relocatable) {
    for (asection *sec = abfd->sections, *next; sec != nullptr; sec = next) {
      // The successor is read first because the section may be unlinked from the list below.
      next = sec->next;
      xof_elf_section_data *d = elf_section_data(sec);
      if (d->this_hdr.sh_type != SHT_GROUP)
        continue;
      if ((sec->flags & SECT_MADE_BY_LINKER) != 0) {
        xof_section_list_remove(abfd, sec);
      } else {
        d->this_idx = static_cast<int>(section_number++);
        // The table's header is written, so its name is too.
        _xof_elf_strtab_addref(shstr, d->this_hdr.sh_name);
      }
    }
  }

  // Each section's relocation headers directly follow it. With .text (relocated) and .data, the
  // indices are .text 1, .rela.text 2, .data 3, .shstrtab 4, .symtab 5 and .strtab 6, for a count
  // of 7.
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    xof_elf_section_data *d = elf_section_data(sec);
    if (d->this_hdr.sh_type != SHT_GROUP) {
      d->this_idx = static_cast<int>(section_number++);
      _xof_elf_strtab_addref(shstr, d->this_hdr.sh_name);
    }
    if ((sec->flags & SECT_HAS_RELOCS) == 0 && elf_rel_hdr2(d) == nullptr) {
      // Indices from an earlier numbering are cleared, because the second pass takes any nonzero
      // value as a header to enter.
      if (d->extra != nullptr)
        d->extra->rel_idx = d->extra->rel_idx2 = 0;
      continue;
    }
    xof_elf_section_extra *x = xof_elf_section_extra_of(sec);
    if (x == nullptr)
      return false;
    if ((sec->flags & SECT_HAS_RELOCS) != 0) {
      x->rel_idx = static_cast<int>(section_number++);
      _xof_elf_strtab_addref(shstr, d->rel_hdr->sh_name);
    } else {
      x->rel_idx = 0;
    }
    if (x->rel_hdr2 != nullptr) {
      x->rel_idx2 = static_cast<int>(section_number++);
      _xof_elf_strtab_addref(shstr, x->rel_hdr2->sh_name);
    } else {
      x->rel_idx2 = 0;
    }
  }

  t->shstrtab_section = section_number++;
  _xof_elf_strtab_addref(shstr, t->shstrtab_hdr.sh_name);
  i_ehdrp->e_shstrndx = t->shstrtab_section;

  // Symbols call for a table, and so do the relocations of a plain object made outside a link,
  // even with no symbols, since their headers link to it.
  bool need_symtab =
      abfd->symcount > 0 ||
      (link_info == nullptr &&
       (abfd->flags & (OBJ_HAS_RELOCS | OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == OBJ_HAS_RELOCS);
  if (need_symtab) {
    t->symtab_section = section_number++;
    _xof_elf_strtab_addref(shstr, t->symtab_hdr.sh_name);
    // Symbols hold 16-bit section indices, so a large file needs a table of extended ones. The
    // test allows for .strtab, still to be numbered: at 0xfeff the table is added and the final
    // count becomes 0xff01. At 0xfefe it is not, and the count ends at 0xfeff.
    if (section_number > ((SHN_LORESERVE - 2) & 0xffff)) {
      t->symtab_shndx_section = section_number++;
      xof_size_type name = _xof_elf_strtab_add(shstr, ".symtab_shndx", false);
      if (name == no_index)
        return false;
      t->symtab_shndx_hdr.sh_name = static_cast<std::uint32_t>(name);
    }
    t->strtab_section = section_number++;
    _xof_elf_strtab_addref(shstr, t->strtab_hdr.sh_name);
  }

  // No names may be added after this point. Finalizing comes before the size is taken and before
  // handles are turned into offsets at the end.
  _xof_elf_strtab_finalize(shstr);
  t->shstrtab_hdr.sh_size = _xof_elf_strtab_size(shstr);

  t->num_elf_sections = section_number;
  // The count includes the null header at index 0, so the highest index in use is one less.
  i_ehdrp->e_shnum = section_number;

  // The array has to start zeroed: the last loop recognises unfilled slots by their null pointers.
  auto **i_shdrp = static_cast<Elf_Internal_Shdr **>(
      xof_zalloc2(abfd, section_number, sizeof(Elf_Internal_Shdr *)));
  if (i_shdrp == nullptr)
    return false;
  i_shdrp[0] = static_cast<Elf_Internal_Shdr *>(xof_zalloc(abfd, sizeof(Elf_Internal_Shdr)));
  if (i_shdrp[0] == nullptr) {
    xof_release(abfd, i_shdrp);
    return false;
  }
  t->elf_sect_ptr = i_shdrp;

  i_shdrp[t->shstrtab_section] = &t->shstrtab_hdr;
  if (need_symtab) {
    i_shdrp[t->symtab_section] = &t->symtab_hdr;
    // Must agree with the earlier test, which looked at the number before .strtab was counted.
    // With the extra table the count is at least 0xff01, without it at most 0xfeff, so this limit
    // separates the two cases.
    if (section_number > (SHN_LORESERVE & 0xffff)) {
      i_shdrp[t->symtab_shndx_section] = &t->symtab_shndx_hdr;
      t->symtab_shndx_hdr.sh_link = t->symtab_section;
    }
    i_shdrp[t->strtab_section] = &t->strtab_hdr;
    t->symtab_hdr.sh_link = t->strtab_section;
  }

  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    xof_elf_section_data *d = elf_section_data(sec);
    // A group table of a final link gets no number; it has no header.
    if (d->this_idx == 0)
      continue;
    i_shdrp[d->this_idx] = &d->this_hdr;
    if (elf_rel_idx(d) != 0) {
      i_shdrp[elf_rel_idx(d)] = d->rel_hdr;
      // For relocations, sh_link names the symbol table and sh_info the section they apply to.
      d->rel_hdr->sh_link = t->symtab_section;
      d->rel_hdr->sh_info = static_cast<std::uint32_t>(d->this_idx);
    }
    if (elf_rel_idx2(d) != 0) {
      i_shdrp[elf_rel_idx2(d)] = d->extra->rel_hdr2;
      d->extra->rel_hdr2->sh_link = t->symtab_section;
      d->extra->rel_hdr2->sh_info = static_cast<std::uint32_t>(d->this_idx);
    }

    if ((d->this_hdr.sh_flags & SHF_LINK_ORDER) != 0) {
      asection *s = elf_linked_to(d);
      if (s == nullptr) {
        if (bed->link_order_error_handler != nullptr)
          bed->link_order_error_handler("%B: warning: sh_link not set for section `%A'", abfd, sec);
      } else {
        if (link_info != nullptr) {
          // In a link the target is an input section, and an output section that is absolute marks
          // it as discarded. Merged and symbols-only sections are exempt, as they may be absolute
          // for other reasons. A kept duplicate is used in place of a discarded target; without
          // one the numbering fails.
          if (!xof_is_abs_section(s) && s->output_section != nullptr &&
              xof_is_abs_section(s->output_section) && s->sec_info_type != SECINFO_MERGED &&
              s->sec_info_type != SECINFO_SYMBOLS_ONLY) {
            _xof_error_handler("%B: sh_link of section `%A' points to discarded section `%A' of "
                               "`%B'",
                               abfd, sec, s, s->owner);
            s = _xof_elf_check_kept_section(s, link_info);
            if (s == nullptr) {
              xof_set_error(xof_error_bad_value);
              return false;
            }
          }
          XOF_ASSERT(s->output_section != nullptr);
        } else if (s->output_section == nullptr) {
          _xof_error_handler("%B: sh_link of section `%A' points to removed section `%A' of `%B'",
                             abfd, sec, s, s->owner);
          xof_set_error(xof_error_bad_value);
          return false;
        }
        // A merged section's output is the absolute section, which has no
        // header to link to.
        asection *os = s->output_section;
        if (os != nullptr && !xof_is_const_section(os) && elf_section_data(os) != nullptr)
          d->this_hdr.sh_link = static_cast<std::uint32_t>(elf_section_data(os)->this_idx);
      }
    }

    switch (d->this_hdr.sh_type) {
    case SHT_REL:
    case SHT_RELA: {
      unsigned int dynsym = elf_index_of(abfd, ".dynsym");
      if (dynsym != 0)
        d->this_hdr.sh_link = dynsym;
      // Skipping the prefix gives the name of the target: ".rel.plt" and ".rela.plt" both lead to
      // ".plt". If no such section exists, as is usual for ".rela.dyn", sh_info keeps its value.
      size_t skip = d->this_hdr.sh_type == SHT_REL ? 4 : 5;
      if (strlen(sec->name) >= skip) {
        unsigned int target = elf_index_of(abfd, sec->name + skip);
        if (target != 0)
          d->this_hdr.sh_info = target;
      }
      break;
    }
    case SHT_STRTAB: {
      // A .stab...str string table belongs to the .stab... section before it.
      size_t len = strlen(sec->name);
      if (strncmp(sec->name, ".stab", 5) == 0 && len >= 3 &&
          strcmp(sec->name + len - 3, "str") == 0) {
        // The buffer holds the name without "str", plus a terminator. For ".stabstr" (8
        // characters) it has 6 bytes and receives ".stab".
        std::unique_ptr<char, decltype(&free)> alc(static_cast<char *>(xof_malloc(len - 2)), free);
        if (alc == nullptr)
          return false;
        memcpy(alc.get(), sec->name, len - 3);
        alc.get()[len - 3] = '\0';
        asection *s = xof_get_section_by_name(abfd, alc.get());
        if (s != nullptr && elf_section_data(s) != nullptr) {
          elf_section_data(s)->this_hdr.sh_link = static_cast<std::uint32_t>(d->this_idx);
          // One stab entry is 4 bytes plus two address-sized fields: 12 for a 32-bit file and 20
          // for a 64-bit one. A size already set is kept.
          if (elf_section_data(s)->this_hdr.sh_entsize == 0)
            elf_section_data(s)->this_hdr.sh_entsize = 4 + 2 * (bed->s->arch_size / 8);
        }
      }
      break;
    }
    case SHT_DYNAMIC:
    case SHT_DYNSYM:
    case SHT_GNU_verneed:
    case SHT_GNU_verdef: {
      unsigned int dynstr = elf_index_of(abfd, ".dynstr");
      if (dynstr != 0)
        d->this_hdr.sh_link = dynstr;
      break;
    }
    case SHT_GNU_LIBLIST: {
      // An allocated list is read at run time and so uses the dynamic strings; an unallocated one
      // has its own string section.
      unsigned int str =
          elf_index_of(abfd, (sec->flags & SECT_ALLOCATE) != 0 ? ".dynstr" : ".gnu.libstr");
      if (str != 0)
        d->this_hdr.sh_link = str;
      break;
    }
    case SHT_HASH:
    case SHT_GNU_HASH:
    case SHT_GNU_versym: {
      unsigned int dynsym = elf_index_of(abfd, ".dynsym");
      if (dynsym != 0)
        d->this_hdr.sh_link = dynsym;
      break;
    }
    case SHT_GROUP:
      d->this_hdr.sh_link = t->symtab_section;
      break;
    default:
      break;
    }
  }

  for (unsigned int secn = 1; secn < section_number; ++secn) {
    // Unfilled slots share the null header, which keeps the array free of null pointers for the
    // writers. Every other sh_name changes here from a handle to an offset, so another run needs
    // the handles to be set afresh first.
    if (i_shdrp[secn] == nullptr)
      i_shdrp[secn] = i_shdrp[0];
    else
      i_shdrp[secn]->sh_name =
          static_cast<std::uint32_t>(_xof_elf_strtab_offset(shstr, i_shdrp[secn]->sh_name));
  }
  return true;
}

void _xof_elf_set_osabi(xof *abfd, xof_link_info *) {
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(abfd);
  i_ehdrp->e_ident[EI_OSABI] = static_cast<unsigned char>(get_elf_backend_data(abfd)->elf_osabi);
  // Indirect-function symbols are an extension of the GNU/Linux ABI, so a file that has them may
  // not claim the generic one. An ABI named by the back end is not overridden.
  if (i_ehdrp->e_ident[EI_OSABI] == ELFOSABI_NONE && elf_tdata(abfd)->has_ifunc_symbols)
    i_ehdrp->e_ident[EI_OSABI] = ELFOSABI_LINUX;
}

// ---------------------------------------------------------------------------
// Writing

xof_boolean _xof_elf_set_section_contents(xof *abfd, asection *section, const void *location,
                                          file_ptr offset, xof_size_type count) {
  // The first write fixes the layout, because the section's file offset is needed to place the
  // bytes. OFFSET is relative to the start of the section.
  if (!abfd->output_has_begun && !_xof_elf_compute_section_file_positions(abfd, nullptr))
    return false;
  Elf_Internal_Shdr *hdr = &elf_section_data(section)->this_hdr;
  file_ptr pos = hdr->sh_offset + offset;
  if (xof_seek(abfd, pos, SEEK_SET) != 0)
    return false;
  return xof_bwrite(location, count, abfd) == count;
}

xof_boolean _xof_elf_write_object_contents(xof *abfd) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *t = elf_tdata(abfd);

  if (!abfd->output_has_begun && !_xof_elf_compute_section_file_positions(abfd, nullptr))
    return false;

  xof_boolean failed = false;
  // Relocations are converted before their file positions are assigned, and both must be done
  // before the loop below writes the header buffers.
  xof_map_over_sections(abfd, bed->s->write_relocs, &failed);
  if (failed)
    return false;

  _xof_elf_assign_file_positions_for_relocs(abfd);

  Elf_Internal_Shdr **i_shdrp = elf_elfsections(abfd);
  for (unsigned int count = 1; count < elf_numsections(abfd); count++) {
    Elf_Internal_Shdr *hdr = i_shdrp[count];
    // The hook runs before the contents are tested and written, so a back end can still change the
    // header or its buffer.
    if (bed->elf_backend_section_processing != nullptr)
      bed->elf_backend_section_processing(abfd, hdr);
    // Only headers that hold a buffer are written here; contents passed to
    // _xof_elf_set_section_contents are already in the file.
    if (hdr->contents != nullptr) {
      if (xof_seek(abfd, hdr->sh_offset, SEEK_SET) != 0 ||
          xof_bwrite(hdr->contents, hdr->sh_size, abfd) != hdr->sh_size)
        return false;
    }
  }

  if (t->strtab_ptr != nullptr) {
    if (xof_seek(abfd, t->shstrtab_hdr.sh_offset, SEEK_SET) != 0 ||
        !_xof_elf_strtab_emit(abfd, t->strtab_ptr))
      return false;
  }

  // This is the back end's last chance to adjust header fields before they are encoded; VxWorks
  // sets the links of its unloaded PLT relocations here.
  if (bed->elf_backend_final_write_processing != nullptr)
    bed->elf_backend_final_write_processing(abfd, t->linker);

  if (!bed->s->write_shdrs_and_ehdr(abfd))
    return false;

  // Last: writing the headers may have changed section header 0.
  if (t->after_write_object_contents != nullptr)
    return t->after_write_object_contents(abfd);
  return true;
}

xof_boolean _xof_elf_write_corefile_contents(xof *abfd) {
  return _xof_elf_write_object_contents(abfd);
}

// ---------------------------------------------------------------------------
// The class routines that write and digest headers

namespace {

// The name of section header I of an output, for messages: its section's, or
// that of the table the header holds, or that of the section its
// relocations apply to.
std::string output_header_name(xof *abfd, unsigned int i) {
  const elf_obj_tdata *t = elf_tdata(abfd);
  const Elf_Internal_Shdr *hdr = elf_elfsections(abfd)[i];
  // Headers made from a section point back to it. The tables and relocation headers do not, so
  // they are recognised by index.
  if (hdr->xof_section != nullptr)
    return hdr->xof_section->name;
  if (i == t->symtab_section)
    return ".symtab";
  if (i == t->strtab_section)
    return ".strtab";
  if (i == t->symtab_shndx_section)
    return ".symtab_shndx";
  if (i == t->shstrtab_section)
    return ".shstrtab";
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    const xof_elf_section_data *d = elf_section_data(s);
    const xof_elf_section_extra *x = d != nullptr ? d->extra : nullptr;
    if (x != nullptr && (x->rel_idx == static_cast<int>(i) || x->rel_idx2 == static_cast<int>(i)))
      return std::string("the relocations of ") + s->name;
  }
  return "number " + std::to_string(i);
}

// A 32-bit ELF header holds an entry address of 32 bits.
xof_boolean entry_fits_32bits(xof *abfd) {
  xof_vma entry = elf_elfheader(abfd)->e_entry;
  // 0xffffffff is the last address accepted; 0x100000000 is rejected.
  if (entry <= 0xffffffff)
    return true;
  _xof_error_handler("%B: entry point 0x%lx does not fit in a 32-bit ELF file", abfd,
                     static_cast<unsigned long>(entry));
  xof_set_error(xof_error_bad_value);
  return false;
}

// A 32-bit ELF file holds file offsets of 32 bits: every section's bytes and
// the section header table must end within the first 4 GB of the file.
xof_boolean fits_32bit_offsets(xof *abfd) {
  constexpr xof_vma limit = static_cast<xof_vma>(1) << 32;
  const Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(abfd);
  Elf_Internal_Shdr **i_shdrp = elf_elfsections(abfd);
  for (unsigned int i = 1; i < i_ehdrp->e_shnum; i++) {
    const Elf_Internal_Shdr *hdr = i_shdrp[i];
    auto offset = static_cast<xof_vma>(hdr->sh_offset);
    // A NOBITS section occupies no file space, so its size is ignored, although its offset must
    // still be representable.
    xof_vma size = hdr->sh_type == SHT_NOBITS ? 0 : hdr->sh_size;
    // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids an
    // overflowing sum. At offset 0xfffffff0 a size of 0x10 fits exactly and 0x11 does not.
    if (offset < limit && size <= limit - offset)
      continue;
    _xof_error_handler("%B: section %s does not fit in the 4 GB of a 32-bit ELF file", abfd,
                       output_header_name(abfd, i).c_str());
    xof_set_error(xof_error_file_too_big);
    return false;
  }
  // The multiplication is done in the wide type, so a large section count cannot overflow it.
  xof_vma table = static_cast<xof_vma>(i_ehdrp->e_shnum) * i_ehdrp->e_shentsize;
  if (i_ehdrp->e_shoff < limit && table <= limit - i_ehdrp->e_shoff)
    return true;
  _xof_error_handler("%B: the section headers do not fit in the 4 GB of a 32-bit ELF file", abfd);
  xof_set_error(xof_error_file_too_big);
  return false;
}

// Holds the routines whose output depends on the ELF class. ELFT supplies the external structure
// types and the word size, so one body serves both 32-bit and 64-bit files.
template <class ELFT> struct elf_write {
  using code = elfcode<ELFT>;
  using External_Ehdr = typename ELFT::External_Ehdr;
  using External_Phdr = typename ELFT::External_Phdr;
  using External_Shdr = typename ELFT::External_Shdr;

  // Writes at the current file position, so the caller must seek first. It returns 0 on success
  // and -1 on a short write, which may leave earlier headers in the file; a count of zero writes
  // nothing.
  static int write_out_phdrs(xof *abfd, const Elf_Internal_Phdr *phdr, unsigned int count) {
    for (unsigned int i = 0; i < count; i++) {
      External_Phdr extphdr;
      code::swap_phdr_out(abfd, &phdr[i], &extphdr);
      if (xof_bwrite(&extphdr, sizeof extphdr, abfd) != sizeof extphdr)
        return -1;
    }
    return 0;
  }

  static xof_boolean write_shdrs_and_ehdr(xof *abfd) {
    Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(abfd);
    Elf_Internal_Shdr **i_shdrp = elf_elfsections(abfd);
    // Checked before anything is written here, so an oversized 32-bit output fails without its
    // header being encoded. The size test short-circuits for 64-bit files.
    if (ELFT::arch_size == 32 && (!entry_fits_32bits(abfd) || !fits_32bit_offsets(abfd)))
      return false;

    External_Ehdr x_ehdr;
    code::swap_ehdr_out(abfd, i_ehdrp, &x_ehdr);
    if (xof_seek(abfd, 0, SEEK_SET) != 0 ||
        xof_bwrite(&x_ehdr, sizeof x_ehdr, abfd) != sizeof x_ehdr)
      return false;

    // Counts that do not fit the ELF header live in section header 0.
    if (i_ehdrp->e_phnum >= PN_XNUM)
      i_shdrp[0]->sh_info = i_ehdrp->e_phnum;
    // The internal count keeps its full value: 0xff05 sections put 0xff05 in sh_size of header 0.
    // This has to happen before the loop below encodes that header.
    if (i_ehdrp->e_shnum >= (SHN_LORESERVE & 0xffff))
      i_shdrp[0]->sh_size = i_ehdrp->e_shnum;
    if (i_ehdrp->e_shstrndx >= (SHN_LORESERVE & 0xffff))
      i_shdrp[0]->sh_link = i_ehdrp->e_shstrndx;

    auto *x_shdrp =
        static_cast<External_Shdr *>(xof_alloc2(abfd, i_ehdrp->e_shnum, sizeof(External_Shdr)));
    if (x_shdrp == nullptr)
      return false;
    for (unsigned int i = 0; i < i_ehdrp->e_shnum; i++)
      code::swap_shdr_out(abfd, i_shdrp[i], &x_shdrp[i]);
    xof_size_type amt = static_cast<xof_size_type>(i_ehdrp->e_shnum) * sizeof(External_Shdr);
    return xof_seek(abfd, static_cast<file_ptr>(i_ehdrp->e_shoff), SEEK_SET) == 0 &&
           xof_bwrite(x_shdrp, amt, abfd) == amt;
  }

  static xof_boolean checksum_contents(xof *abfd, void (*process)(const void *, size_t, void *),
                                       void *arg) {
    // Feeds PROCESS the encoded headers and buffered contents in a fixed order. It works on copies
    // with the file offsets zeroed, so the digest does not depend on where things lie in the file
    // and the real headers stay unchanged.
    Elf_Internal_Ehdr i_ehdr = *elf_elfheader(abfd);
    i_ehdr.e_phoff = 0;
    i_ehdr.e_shoff = 0;
    External_Ehdr x_ehdr;
    code::swap_ehdr_out(abfd, &i_ehdr, &x_ehdr);
    process(&x_ehdr, sizeof x_ehdr, arg);

    Elf_Internal_Phdr *i_phdr = elf_tdata(abfd)->phdr;
    // An output without program headers may have a null array, which is tested before the count.
    for (unsigned int i = 0; i_phdr != nullptr && i < i_ehdr.e_phnum; i++) {
      External_Phdr x_phdr;
      code::swap_phdr_out(abfd, &i_phdr[i], &x_phdr);
      process(&x_phdr, sizeof x_phdr, arg);
    }

    for (unsigned int count = 0; count < elf_numsections(abfd); count++) {
      Elf_Internal_Shdr i_shdr = *elf_elfsections(abfd)[count];
      i_shdr.sh_offset = 0;
      External_Shdr x_shdr;
      code::swap_shdr_out(abfd, &i_shdr, &x_shdr);
      process(&x_shdr, sizeof x_shdr, arg);
      // A section whose header holds no buffer contributes its header alone. The header is always
      // passed before the contents.
      if (i_shdr.contents != nullptr)
        process(i_shdr.contents, i_shdr.sh_size, arg);
    }
    return true;
  }
};

} // namespace

// These plain functions give each class a fixed, non-template name, so code outside this file can
// call the routines or store pointers to them without seeing the template.
int xof_elf64_write_out_phdrs(xof *abfd, const Elf_Internal_Phdr *phdr, unsigned int count) {
  return elf_write<elf64_traits>::write_out_phdrs(abfd, phdr, count);
}
int xof_elf32_write_out_phdrs(xof *abfd, const Elf_Internal_Phdr *phdr, unsigned int count) {
  return elf_write<elf32_traits>::write_out_phdrs(abfd, phdr, count);
}
xof_boolean xof_elf64_write_shdrs_and_ehdr(xof *abfd) {
  return elf_write<elf64_traits>::write_shdrs_and_ehdr(abfd);
}
xof_boolean xof_elf32_write_shdrs_and_ehdr(xof *abfd) {
  return elf_write<elf32_traits>::write_shdrs_and_ehdr(abfd);
}
xof_boolean xof_elf64_checksum_contents(xof *abfd, void (*process)(const void *, size_t, void *),
                                        void *arg) {
  return elf_write<elf64_traits>::checksum_contents(abfd, process, arg);
}
xof_boolean xof_elf32_checksum_contents(xof *abfd, void (*process)(const void *, size_t, void *),
                                        void *arg) {
  return elf_write<elf32_traits>::checksum_contents(abfd, process, arg);
}
