// ELF section groups: reading group tables into member rings, shrinking
// group tables by members that are not output, and filling the group table
// of an output section.
#include <cstring>

#include "elf/common.h"
#include "elf/external.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"
#include "xof/elfxx-target.h"
#include "xof/libxof.h"

namespace {

bool is_valid_group(const Elf_Internal_Shdr *shdr) {
  return shdr != nullptr && shdr->sh_type == SHT_GROUP && shdr->sh_size >= 8 &&
         shdr->sh_entsize == 4 && shdr->sh_size % 4 == 0;
}

// Every member of a group, its relocation sections too, is marked as one.
bool may_be_group_member(const Elf_Internal_Shdr *shdr) {
  return (shdr->sh_flags & SHF_GROUP) != 0;
}

// Loads the table of a group header as internal entries: the flag word, then
// pointers to the members' headers (header 0 for an index out of range, for a
// header that cannot be a member and for one listed before).
// GROUP_OF, by section index, gets the number of the first group listing it.
// FILESIZE is the file's size, 0 or less when unknown.
xof_boolean load_group_table(xof *abfd, Elf_Internal_Shdr *shdr, int group, int *group_of,
                             file_ptr filesize) {
  unsigned int shnum = elf_numsections(abfd);
  xof_size_type n_elt = shdr->sh_size / 4;
  bool fits = filesize <= 0 ||
              (shdr->sh_offset >= 0 && shdr->sh_size <= static_cast<xof_size_type>(filesize) &&
               static_cast<xof_size_type>(shdr->sh_offset) <=
                   static_cast<xof_size_type>(filesize) - shdr->sh_size);
  auto *table =
      fits ? static_cast<Elf_Internal_Group *>(xof_zalloc2(abfd, n_elt, sizeof(Elf_Internal_Group)))
           : nullptr;
  if (table == nullptr) {
    _xof_error_handler("%B: Corrupt size field in group section header: 0x%lx", abfd,
                       static_cast<unsigned long>(shdr->sh_size));
    xof_set_error(xof_error_bad_value);
    return false;
  }
  shdr->contents = reinterpret_cast<xof_byte *>(table);
  // The file's 4-byte entries are read into the front of the larger internal
  // entries and converted from the last one back, so none is overwritten
  // before it is read.
  if (xof_seek(abfd, shdr->sh_offset, SEEK_SET) != 0 ||
      xof_bread(shdr->contents, shdr->sh_size, abfd) != shdr->sh_size)
    return false;
  for (xof_size_type i = n_elt; i-- > 1;) {
    unsigned int idx = static_cast<unsigned int>(abfd->xvec->xof_h_getx32(shdr->contents + 4 * i));
    // A section belongs to one group, listed once.
    if (idx >= shnum || !may_be_group_member(elf_elfsections(abfd)[idx]) || group_of[idx] >= 0) {
      _xof_error_handler("%B: invalid SHT_GROUP entry", abfd);
      idx = 0;
    }
    table[i].shdr = elf_elfsections(abfd)[idx];
    if (group_of[idx] < 0)
      group_of[idx] = group;
  }
  table[0].flags = static_cast<unsigned int>(abfd->xvec->xof_h_getx32(shdr->contents));
  if (shdr->xof_section != nullptr && (table[0].flags & GRP_COMDAT) != 0)
    shdr->xof_section->flags |= SECT_COMDAT | SECT_DUP_ANY;
  return true;
}

xof_boolean scan_groups(xof *abfd) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  unsigned int shnum = elf_numsections(abfd);
  // Header 0 is no section, whatever its type says: a group there has no section to
  // report its members under.
  int count = 0;
  for (unsigned int i = 1; i < shnum; i++)
    if (is_valid_group(elf_elfsections(abfd)[i]))
      count++;
  if (count == 0) {
    tdata->num_group = -1;
    return true;
  }
  Elf_Internal_Shdr **groups =
      static_cast<Elf_Internal_Shdr **>(xof_alloc2(abfd, count, sizeof(Elf_Internal_Shdr *)));
  // Members find their group through this index: objects with thousands of
  // groups are common, and searching every table for each member is slow.
  int *group_of = static_cast<int *>(xof_alloc2(abfd, shnum, sizeof(int)));
  if (groups == nullptr || group_of == nullptr)
    return false;
  for (unsigned int i = 0; i < shnum; i++)
    group_of[i] = -1;
  int n = 0;
  file_ptr filesize = xof_get_size(abfd);
  for (unsigned int i = 1; i < shnum; i++) {
    Elf_Internal_Shdr *shdr = elf_elfsections(abfd)[i];
    if (!is_valid_group(shdr))
      continue;
    // A table that cannot be read leaves no groups behind: later sections must not walk
    // half-filled lists or tables without contents.
    if (!load_group_table(abfd, shdr, n, group_of, filesize))
      return false;
    groups[n++] = shdr;
  }
  tdata->num_group = count;
  tdata->group_sect_ptr = groups;
  tdata->group_of_section = group_of;
  return true;
}

// The name of the symbol that signs a group: entry `sh_info` of the symbol
// table named by the group header's `sh_link`.
const char *group_signature(xof *abfd, Elf_Internal_Shdr *ghdr) {
  if (ghdr->sh_link >= elf_numsections(abfd) ||
      elf_elfsections(abfd)[ghdr->sh_link]->sh_type != SHT_SYMTAB) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  // The file's symbol table, once read, needs no second reading for each group.
  if (ghdr->sh_link != elf_tdata(abfd)->symtab_section &&
      !xof_section_from_shdr(abfd, ghdr->sh_link))
    return nullptr;
  Elf_Internal_Shdr *hdr = elf_elfsections(abfd)[ghdr->sh_link];
  // An index past the table names no symbol: the file is not a valid object.
  if (ghdr->sh_info >= hdr->sh_size / get_elf_backend_data(abfd)->s->sizeof_sym) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  // Converted from the file's mapping where it holds the table, without a read.
  Elf_Internal_Sym isym;
  if (xof_elf_get_elf_syms(abfd, hdr, 1, ghdr->sh_info, &isym, nullptr, nullptr) == nullptr)
    return nullptr;
  return xof_elf_sym_name(abfd, hdr, &isym, nullptr);
}

} // namespace

xof_boolean _xof_elf_setup_group(xof *abfd, Elf_Internal_Shdr *hdr, asection *newsect) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if (tdata->num_group == 0 && !scan_groups(abfd))
    return false;

  // A header that is not the file's own entry at the section's index (a copy
  // kept elsewhere) is searched for in every table.
  int first = 0;
  unsigned int idx = static_cast<unsigned int>(elf_section_data(newsect)->this_idx);
  if (tdata->num_group > 0 && idx < elf_numsections(abfd) && elf_elfsections(abfd)[idx] == hdr) {
    first = tdata->group_of_section[idx];
    if (first < 0)
      return true;
  }
  for (int i = first; i < tdata->num_group; i++) {
    Elf_Internal_Shdr *shdr = tdata->group_sect_ptr[i];
    auto *table = reinterpret_cast<Elf_Internal_Group *>(shdr->contents);
    xof_size_type n_elt = shdr->sh_size / 4;
    bool listed = false;
    for (xof_size_type j = 1; j < n_elt && !listed; j++)
      listed = table[j].shdr == hdr;
    if (!listed)
      continue;

    // Join the ring of a member already read, or start one.
    asection *member = nullptr;
    for (xof_size_type j = 1; j < n_elt && member == nullptr; j++) {
      asection *s = table[j].shdr->xof_section;
      if (s != nullptr && s != newsect && elf_section_data(s)->next_in_group != nullptr)
        member = s;
    }
    xof_elf_section_data *esd = elf_section_data(newsect);
    xof_elf_section_extra *extra = xof_elf_section_extra_of(newsect);
    if (extra == nullptr)
      return false;
    if (member != nullptr) {
      extra->group.name = elf_group_name(elf_section_data(member));
      esd->next_in_group = elf_section_data(member)->next_in_group;
      elf_section_data(member)->next_in_group = newsect;
    } else {
      const char *gname = group_signature(abfd, shdr);
      if (gname == nullptr)
        return false;
      extra->group.name = gname;
      esd->next_in_group = newsect;
    }
    if (shdr->xof_section != nullptr)
      elf_section_data(shdr->xof_section)->next_in_group = newsect;
    break;
  }
  return true;
}

xof_boolean xof_elf_is_group_section(xof *, const asection *sec) {
  return elf_section_data(sec)->next_in_group != nullptr;
}

xof_boolean _xof_elf_fixup_group_sections(xof *ixof, asection *discarded) {
  for (asection *isec = ixof->sections; isec != nullptr; isec = isec->next) {
    if (elf_section_data(isec)->this_hdr.sh_type != SHT_GROUP)
      continue;
    asection *first = elf_section_data(isec)->next_in_group;
    xof_size_type removed = 0;
    for (asection *s = first; s != nullptr;) {
      if (s->output_section != discarded && isec->output_section == discarded) {
        // The member is kept while its group is dropped: it is no longer in a group.
        xof_elf_section_data *out = elf_section_data(s->output_section);
        out->this_hdr.sh_flags &= ~SHF_GROUP;
        if (out->extra != nullptr)
          out->extra->group.name = nullptr;
      } else if (s->output_section == discarded && isec->output_section != discarded) {
        removed += 4;
      }
      s = elf_section_data(s)->next_in_group;
      if (s == first)
        break;
    }
    if (removed == 0)
      continue;
    if (discarded != nullptr) {
      // Measured from the first size, so that repeated calls shrink once.
      if (xof_section_rawsize(isec) == 0 && !xof_section_set_rawsize(isec, isec->size))
        return false;
      isec->size = xof_section_rawsize(isec) - removed;
    } else {
      isec->output_section->size -= removed;
    }
  }
  return true;
}

void xof_elf_set_group_contents(xof *abfd, asection *sec, void *failedptrarg) {
  auto *failedptr = static_cast<xof_boolean *>(failedptrarg);
  if ((sec->flags & (SECT_GROUP_TABLE | SECT_MADE_BY_LINKER)) != SECT_GROUP_TABLE || *failedptr)
    return;

  xof_elf_section_data *esd = elf_section_data(sec);
  if (esd->this_hdr.sh_info == 0) {
    xof_vma symindx = elf_group_id(esd) != nullptr ? elf_group_id(esd)->udata.i : 0;
    if (symindx == 0) {
      elf_obj_tdata *tdata = elf_tdata(abfd);
      XOF_ASSERT(tdata->section_syms != nullptr);
      if (tdata->section_syms != nullptr && sec->index < tdata->num_section_syms &&
          tdata->section_syms[sec->index] != nullptr)
        symindx = tdata->section_syms[sec->index]->udata.i;
    }
    esd->this_hdr.sh_info = static_cast<unsigned int>(symindx);
  } else if (esd->this_hdr.sh_info == static_cast<unsigned int>(-2)) {
    // The final link marks a global signature: its entry is found through
    // the input group of the first member.
    asection *igroup = esd->next_in_group != nullptr
                           ? elf_sec_group(elf_section_data(esd->next_in_group))
                           : nullptr;
    if (igroup == nullptr || elf_sym_hashes(igroup->owner) == nullptr)
      _xof_abort("elf.c", __LINE__, __func__);
    xof *ixof = igroup->owner;
    unsigned long symndx = elf_section_data(igroup)->this_hdr.sh_info;
    unsigned long extsymoff = elf_tdata(ixof)->bad_symtab ? 0 : elf_tdata(ixof)->symtab_hdr.sh_info;
    if (symndx < extsymoff)
      _xof_abort("elf.c", __LINE__, __func__);
    elf_link_hash_entry *h = elf_follow_links(elf_sym_hashes(ixof)[symndx - extsymoff]);
    esd->this_hdr.sh_info = static_cast<unsigned int>(h->indx);
  }

  // A table already filled by its producer holds output sections directly.
  bool gas = true;
  if (sec->contents == nullptr) {
    gas = false;
    sec->contents = static_cast<xof_byte *>(xof_alloc(abfd, sec->size));
    esd->this_hdr.contents = sec->contents;
    if (sec->contents == nullptr) {
      *failedptr = true;
      return;
    }
  }

  xof_byte *loc = sec->contents + sec->size;
  asection *first = esd->next_in_group;
  for (asection *elt = first; elt != nullptr;) {
    asection *s = gas ? elt : elt->output_section;
    if (s != nullptr && !xof_is_abs_section(s)) {
      // Slot 0 is the flag word; more members than slots is an internal error.
      if (loc - sec->contents <= 4)
        _xof_abort("elf.c", __LINE__, __func__);
      loc -= 4;
      abfd->xvec->xof_h_putx32(static_cast<unsigned int>(elf_section_data(s)->this_idx), loc);
    }
    elt = elf_section_data(elt)->next_in_group;
    if (elt == first)
      break;
  }
  if (loc - 4 != sec->contents)
    _xof_abort("elf.c", __LINE__, __func__);
  abfd->xvec->xof_h_putx32((sec->flags & SECT_COMDAT) != 0 ? GRP_COMDAT : 0, sec->contents);
}
