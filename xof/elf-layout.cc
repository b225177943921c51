// File layout of ELF output: program headers from the segment plan, the
// file offset of every section, and the place of the section header table.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xof/elf-strtab.h"
#include "xof/elf-write.h"
#include "xof/libxof.h"
#include "xoflink.h"

namespace {

// Stands both for an offset still to be given (relocations and symbol tables, placed after the
// rest) and for one that ran out of range. As it is negative, offset_after hands it on unchanged,
// so a chain of placements can run to its end and be tested once. Layout runs from the load
// segments to the remaining sections, then the section header table, then whatever still carries
// this mark, with next_file_pos passing the running offset from one step to the next.
constexpr file_ptr unplaced = -1;

// A relocation header that has a section of its own is laid out like other sections; one without
// is a by-product of writing another section and waits until the rest is placed.
bool is_reloc_without_section(const Elf_Internal_Shdr *hdr) {
  return (hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && hdr->xof_section == nullptr;
}

// Headers placed after everything else: relocations, and the symbol table
// that the final link writes.
bool placed_later(const elf_obj_tdata *t, unsigned int i, const Elf_Internal_Shdr *hdr) {
  // Callers loop from index 1, so a table index of 0 in one of these fields matches no header.
  return is_reloc_without_section(hdr) || i == t->symtab_section || i == t->symtab_shndx_section ||
         i == t->strtab_section;
}

// The offset LEN bytes after OFF, or the all-ones mark when that leaves the
// range of file offsets (a damaged input can give a section such a size).
file_ptr offset_after(file_ptr off, xof_vma len) {
  // The sign is tested first, which keeps INT64_MAX - off from overflowing. With off at INT64_MAX
  // - 10, a len of 10 still fits and a len of 11 gives the mark.
  if (off < 0 || len > static_cast<xof_vma>(INT64_MAX - off))
    return unplaced;
  return off + static_cast<file_ptr>(len);
}

// The result is false in every case, so that callers can set the error and fail in one return
// statement.
xof_boolean file_offset_overflow() {
  xof_set_error(xof_error_file_too_big);
  return false;
}

// Moves the file position of abfd and needs memory for the whole range at once. A length of zero
// succeeds without touching the file.
xof_boolean write_zeros(xof *abfd, file_ptr pos, xof_size_type len) {
  if (len == 0)
    return true;
  std::unique_ptr<void, decltype(&free)> buf(xof_zmalloc(len), free);
  if (buf == nullptr)
    return false;
  return xof_seek(abfd, pos, SEEK_SET) == 0 && xof_bwrite(buf.get(), len, abfd) == len;
}

// The result is either a string literal or BUF itself, so BUF must live as long as the name is
// used.
const char *segment_type_name(unsigned long type, char *buf, size_t len) {
  switch (type) {
  case PT_NULL:
    return "NULL";
  case PT_LOAD:
    return "LOAD";
  case PT_DYNAMIC:
    return "DYNAMIC";
  case PT_INTERP:
    return "INTERP";
  case PT_NOTE:
    return "NOTE";
  case PT_SHLIB:
    return "SHLIB";
  case PT_PHDR:
    return "PHDR";
  case PT_TLS:
    return "TLS";
  case PT_GNU_EH_FRAME:
    return "EH_FRAME";
  case PT_GNU_STACK:
    return "STACK";
  case PT_GNU_RELRO:
    return "RELRO";
  default:
    break;
  }
  // The named GNU types lie inside the OS range and were matched above; what is left prints as a
  // distance from the start of its range, so PT_LOPROC + 1 gives "LOPROC+0000001". The longest
  // such text is well within the 32 bytes that print_segment_map supplies.
  if (type >= PT_LOPROC && type <= PT_HIPROC)
    snprintf(buf, len, "LOPROC+%7.7lx", type - PT_LOPROC);
  else if (type >= PT_LOOS && type <= PT_HIOS)
    snprintf(buf, len, "LOOS+%7.7lx", type - PT_LOOS);
  else
    snprintf(buf, len, "%8.8lx", type);
  return buf;
}

// Where the file bytes of segment M end: after its last section with
// contents, or at its start when it has none. A zero-filled section takes no
// bytes, wherever the load segments put its file position.
xof_vma file_bytes_end(const elf_segment_map *m) {
  // Reads the first section unconditionally, so the segment must hold at least one; the caller
  // tests count before calling.
  xof_vma end = static_cast<xof_vma>(m->sections[0]->filepos);
  // Goes from the last section back, so trailing zero-filled ones are passed over: a .tdata at
  // 0x1000 of size 0x20 followed by a .tbss ends the bytes at 0x1020.
  for (unsigned int i = m->count; i-- > 0;) {
    const Elf_Internal_Shdr *hdr = &elf_section_data(m->sections[i])->this_hdr;
    if (hdr->sh_type != SHT_NOBITS)
      return static_cast<xof_vma>(m->sections[i]->filepos) + hdr->sh_size;
  }
  return end;
}

} // namespace

void print_segment_map(const elf_segment_map *m) {
  char buf[32];
  fprintf(stderr, "%s:", segment_type_name(m->p_type, buf, sizeof buf));
  for (unsigned int j = 0; j < m->count; j++)
    fprintf(stderr, " %s", m->sections[j]->name);
  putc('\n', stderr);
}

// Places one header at OFFSET, rounded up first when ALIGN is set, copies the place to its section
// and returns the next free offset. A zero-filled section gets an offset but takes no bytes, so
// the next header may share it. An OFFSET that is already the overflow mark comes back as the
// mark.
file_ptr _xof_elf_assign_file_position_for_section(Elf_Internal_Shdr *hdr, file_ptr offset,
                                                   xof_boolean align) {
  if (align && hdr->sh_addralign > 1) {
    auto off = static_cast<xof_vma>(offset);
    xof_vma al = hdr->sh_addralign;
    // Rounding up near the top of the range would wrap to a small offset and put the section over
    // earlier data.
    if (off + al - 1 < off) {
      hdr->sh_offset = unplaced;
      return unplaced;
    }
    // Division rather than a mask also serves alignments that are not powers of two. Offset 0x1235
    // with alignment 16 becomes 0x1244 / 16 * 16 = 0x1240.
    offset = static_cast<file_ptr>((off + al - 1) / al * al);
  }
  hdr->sh_offset = offset;
  if (hdr->xof_section != nullptr)
    hdr->xof_section->filepos = offset;
  if (hdr->sh_type != SHT_NOBITS)
    offset = offset_after(offset, hdr->sh_size);
  return offset;
}

// Walks the segment plan and the program header array in step, with off as the running file
// offset. For each segment it sets address and alignment, brings off into line with the address,
// accounts for the headers the segment covers, then adds its sections one by one to the file and
// memory sizes. Sections get their file position through their PT_LOAD segment; the other segments
// take their offsets from those positions in the non-load pass.
xof_boolean assign_file_positions_for_load_sections(xof *abfd, xof_link_info *link_info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *t = elf_tdata(abfd);
  Elf_Internal_Ehdr *ehdr = elf_elfheader(abfd);

  // A link whose emulation plans no segments (a.out emulations writing ELF)
  // gets its plan here, as a copy does.
  if ((link_info == nullptr || t->segment_map == nullptr) &&
      !_xof_elf_map_sections_to_segments(abfd, link_info))
    return false;
  if (asection *first = t->phdrs_unmapped_below; first != nullptr) {
    _xof_error_handler("%B: warning: no room for the program headers below section `%A' at "
                       "0x%lx: a program with an interpreter cannot start without them",
                       abfd, first, static_cast<unsigned long>(first->lma));
    // Cleared so that another layout of the same file does not repeat the warning.
    t->phdrs_unmapped_below = nullptr;
  }

  unsigned int alloc = 0;
  xof_vma header_pad = 0;
  for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next) {
    alloc++;
    // At this point the value is the full header size the plan asks for; further down it is cut to
    // the padding beyond the headers themselves. If several segments give a size, the last one
    // counts.
    if (m->header_size != 0)
      header_pad = m->header_size;
  }

  ehdr->e_phoff = bed->s->sizeof_ehdr;
  ehdr->e_phentsize = bed->s->sizeof_phdr;
  ehdr->e_phnum = alloc;
  xof_size_type needed = static_cast<xof_size_type>(alloc) * bed->s->sizeof_phdr;
  // All ones means that no size was reserved earlier. A size that was reserved must hold every
  // segment of the plan, since addresses may already depend on it.
  if (t->program_header_size == static_cast<xof_size_type>(-1))
    t->program_header_size = needed;
  else
    XOF_ASSERT(t->program_header_size >= needed);

  if (alloc == 0) {
    // Sections start right after the file header: no room is left for
    // program headers, so none may be written there.
    t->program_header_size = 0;
    t->next_file_pos = bed->s->sizeof_ehdr;
    return true;
  }

  // Room for every header that will be written, the surplus ones zero.
  XOF_ASSERT(t->program_header_size % bed->s->sizeof_phdr == 0);
  xof_size_type nphdrs = t->program_header_size / bed->s->sizeof_phdr;
  if (nphdrs < alloc)
    nphdrs = alloc;
  auto *phdrs =
      static_cast<Elf_Internal_Phdr *>(xof_zalloc2(abfd, nphdrs, sizeof(Elf_Internal_Phdr)));
  if (phdrs == nullptr)
    return false;
  t->phdr = phdrs;

  // With 1 here, a file that is not demand paged has its load segments aligned by their sections
  // alone, unless the segment brings its own alignment.
  xof_vma maxpagesize = 1;
  if ((abfd->flags & OBJ_DEMAND_PAGED) != 0)
    maxpagesize = bed->maxpagesize;

  file_ptr off = bed->s->sizeof_ehdr + static_cast<file_ptr>(needed);
  // A 64-byte file header and two 56-byte program headers end at 176. A requested header size of
  // 512 then leaves 336 bytes of padding and the first section starts looking for its place at
  // 512; a request below 176 adds nothing.
  if (header_pad < static_cast<xof_vma>(off))
    header_pad = 0;
  else
    header_pad -= static_cast<xof_vma>(off);
  off += static_cast<file_ptr>(header_pad);

  bool core = ehdr->e_type == ET_CORE;
  unsigned int j = 0;
  Elf_Internal_Phdr *p = phdrs;
  for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next, p++, j++) {
    // The note segment of a core file must keep its order, because the section loop below takes
    // entry 0 as the real note and empties the others.
    if (m->count > 1 && !(core && m->p_type == PT_NOTE))
      qsort(m->sections, m->count, sizeof(asection *), elf_sort_sections);

    p->p_type = static_cast<std::uint32_t>(m->p_type);
    p->p_flags = static_cast<std::uint32_t>(m->p_flags);
    // A copied segment without sections keeps its address through the offset.
    p->p_vaddr = (m->count == 0 ? 0 : m->sections[0]->vma) - m->p_vaddr_offset;
    if (m->p_paddr_valid)
      p->p_paddr = m->p_paddr;
    else
      p->p_paddr = (m->count == 0 ? 0 : m->sections[0]->lma) - m->p_vaddr_offset;

    bool demand_load = p->p_type == PT_LOAD && (abfd->flags & OBJ_DEMAND_PAGED) != 0;
    if (demand_load) {
      // An explicit alignment also replaces maxpagesize for the load segments that follow, until
      // another one gives its own.
      if (m->p_align_valid)
        maxpagesize = m->p_align;
      p->p_align = maxpagesize;
    } else if (m->p_align_valid) {
      p->p_align = m->p_align;
    } else if (m->count == 0) {
      p->p_align = static_cast<xof_vma>(1) << bed->s->log_file_align;
    } else {
      // Starts at zero and is raised by the section loop to the largest section alignment: a
      // .tdata aligned to 16 and a .tbss aligned to 32 give a TLS segment 32.
      p->p_align = 0;
    }

    bool no_contents = false;
    file_ptr off_adjust = 0;
    if (p->p_type == PT_LOAD && m->count > 0) {
      xof_vma align;
      if (m->p_align_valid) {
        align = p->p_align;
      } else {
        unsigned int align_power = 0;
        for (unsigned int i = 0; i < m->count; i++)
          if (m->sections[i]->alignment_power > align_power)
            align_power = m->sections[i]->alignment_power;
        align = static_cast<xof_vma>(1) << align_power;
        if (align < maxpagesize)
          align = maxpagesize;
      }
      // A copied segment may carry a valid alignment of 0, which would divide by zero below.
      if (align == 0)
        align = 1;

      // Sections with neither loadable nor present contents become NOBITS before the scan below,
      // which reads sh_type to decide whether the segment has file bytes.
      for (unsigned int i = 0; i < m->count; i++)
        if ((m->sections[i]->flags & (SECT_LOADABLE | SECT_CONTENTS_PRESENT)) == 0)
          elf_section_data(m->sections[i])->this_hdr.sh_type = SHT_NOBITS;

      // Offset and address agree modulo the alignment from the segment's
      // first section, even one without file bytes (a .tbss before the
      // data): the sections after it are placed from its address.
      no_contents = true;
      for (unsigned int i = 0; i < m->count; i++)
        if (elf_section_data(m->sections[i])->this_hdr.sh_type != SHT_NOBITS) {
          no_contents = false;
          break;
        }
      // For an address of 0x401e10, off 0x1234 and alignment 0x1000, the adjustment is 0xbdc. The
      // segment then starts at 0x1e10, which agrees with the address in its low twelve bits, as
      // mapping by pages requires.
      off_adjust = static_cast<file_ptr>((m->sections[0]->vma - static_cast<xof_vma>(off)) % align);
      off = offset_after(off, static_cast<xof_vma>(off_adjust));
      if (off == unplaced)
        return file_offset_overflow();
      // A segment without file bytes has its offset aligned but uses no
      // file space: the adjustment is taken back after it.
      if (!no_contents)
        off_adjust = 0;
    }

    // The segment's address and offset are taken from its first section, and the dynamic linker
    // reads the dynamic array from there, so another section in front would be read as dynamic
    // entries.
    if (p->p_type == PT_DYNAMIC && m->count > 1 && strcmp(m->sections[0]->name, ".dynamic") != 0) {
      _xof_error_handler("%B: The first section in the PT_DYNAMIC segment is not the .dynamic "
                         "section",
                         abfd);
      xof_set_error(xof_error_bad_value);
      return false;
    }

    if (p->p_type == PT_NOTE)
      for (unsigned int i = 0; i < m->count; i++)
        elf_section_data(m->sections[i])->this_hdr.sh_type = SHT_NOTE;

    // The three values grow from zero below. A segment that includes the file header keeps offset
    // 0.
    p->p_offset = 0;
    p->p_filesz = 0;
    p->p_memsz = 0;

    if (m->includes_filehdr) {
      if (!m->p_flags_valid)
        p->p_flags |= PF_R;
      p->p_filesz = bed->s->sizeof_ehdr;
      p->p_memsz = bed->s->sizeof_ehdr;
      if (m->count > 0) {
        XOF_ASSERT(p->p_type == PT_LOAD);
        // Moving the address back over the headers would wrap below zero.
        if (p->p_vaddr < static_cast<xof_vma>(off)) {
          _xof_error_handler("%B: Not enough room for program headers, try linking with -N", abfd);
          xof_set_error(xof_error_bad_value);
          return false;
        }
        // Offset 0 of the file must be mapped so that the first section still lands on its own
        // address: with that section at 0x400200 and off at 0x200, the segment starts at 0x400000.
        p->p_vaddr -= static_cast<xof_vma>(off);
        if (!m->p_paddr_valid)
          p->p_paddr -= static_cast<xof_vma>(off);
      }
    }

    if (m->includes_phdrs) {
      if (!m->p_flags_valid)
        p->p_flags |= PF_R;
      if (!m->includes_filehdr) {
        p->p_offset = bed->s->sizeof_ehdr;
        if (m->count > 0) {
          XOF_ASSERT(p->p_type == PT_LOAD);
          // Here the segment starts at the program headers, not at byte 0. With a 64-byte file
          // header, off 0x200 and a first section at 0x400200, the address becomes 0x400040.
          p->p_vaddr -= static_cast<xof_vma>(off) - p->p_offset;
          if (!m->p_paddr_valid)
            p->p_paddr -= static_cast<xof_vma>(off) - p->p_offset;
        }
      }
      p->p_filesz += needed;
      p->p_memsz += needed;
      if (m->count > 0) {
        p->p_filesz += header_pad;
        p->p_memsz += header_pad;
      }
    }

    if (p->p_type == PT_LOAD || (p->p_type == PT_NOTE && core)) {
      if (!m->includes_filehdr && !m->includes_phdrs) {
        p->p_offset = static_cast<xof_vma>(off);
      } else {
        // The gap between the end of the headers and the first section, made by aligning off,
        // belongs to the segment. Headers ending at 0xb0 with off at 0x200 add 0x150. Without
        // section contents the gap counts in memory alone, as those file bytes are given back.
        xof_vma adjust = static_cast<xof_vma>(off) - (p->p_offset + p->p_filesz);
        if (!no_contents)
          p->p_filesz += adjust;
        p->p_memsz += adjust;
      }
    }

    for (unsigned int i = 0; i < m->count; i++) {
      asection *sec = m->sections[i];
      Elf_Internal_Shdr *this_hdr = &elf_section_data(sec)->this_hdr;
      xof_vma align = static_cast<xof_vma>(1) << sec->alignment_power;

      // Picks the sections that take room in this segment: those with file bytes, and allocated
      // zero-filled ones, except that a .tbss counts in PT_TLS and not in PT_LOAD.
      if ((p->p_type == PT_LOAD || p->p_type == PT_TLS) &&
          (this_hdr->sh_type != SHT_NOBITS ||
           ((this_hdr->sh_flags & SHF_ALLOC) != 0 &&
            ((this_hdr->sh_flags & SHF_TLS) == 0 || p->p_type == PT_TLS)))) {
        xof_vma s_start = sec->vma;
        xof_vma adjust = s_start - (p->p_vaddr + p->p_memsz);
        // The unsigned difference has wrapped in this case, so it is dropped. The overlap is
        // reported but does not stop the layout here.
        if (s_start < p->p_vaddr + p->p_memsz) {
          _xof_error_handler("%B: section %A vma 0x%lx overlaps previous sections", abfd, sec,
                             static_cast<unsigned long>(s_start));
          adjust = 0;
        }
        p->p_memsz += adjust;
        // The load address follows from the section's distance to the segment start, so that the
        // section and p_paddr agree; a differing value is overwritten.
        if (p->p_paddr + p->p_memsz != sec->lma)
          sec->lma = p->p_paddr + p->p_memsz;
        if (this_hdr->sh_type != SHT_NOBITS) {
          // Contents after NOBITS sections: the NOBITS range gets file bytes.
          if (p->p_filesz + adjust < p->p_memsz) {
            // Memory size already includes the gap before this section. If .data ends with both
            // sizes at 0x100 and a .bss of 0x40 follows, the next section with contents finds
            // 0x100 against 0x140, and 0x40 zero bytes are written so that its file offset keeps
            // step with its address.
            adjust = p->p_memsz - p->p_filesz;
            if (offset_after(off, adjust) == unplaced)
              return file_offset_overflow();
            if (!write_zeros(abfd, off, adjust))
              return false;
          }
          off = offset_after(off, adjust);
          if (off == unplaced)
            return file_offset_overflow();
          p->p_filesz += adjust;
        }
      }

      if (p->p_type == PT_NOTE && core) {
        // The later sections are pseudo-sections inside the first note.
        if (i == 0) {
          this_hdr->sh_offset = sec->filepos = off;
          off = offset_after(off, this_hdr->sh_size);
          if (off == unplaced)
            return file_offset_overflow();
          p->p_filesz = this_hdr->sh_size;
          p->p_memsz = 0;
          p->p_align = 1;
        } else {
          sec->filepos = 0;
          sec->size = 0;
          sec->flags = 0;
          continue;
        }
      } else {
        // Segments such as PT_TLS or PT_DYNAMIC describe sections that a load segment places, so
        // they must not move off by the section sizes a second time.
        if (p->p_type == PT_LOAD) {
          this_hdr->sh_offset = sec->filepos = off;
          if (this_hdr->sh_type != SHT_NOBITS)
            off = offset_after(off, this_hdr->sh_size);
          if (off == unplaced)
            return file_offset_overflow();
        }
        // Contents without SHF_ALLOC lengthen the file part and not the memory part; zero-filled
        // sections do the reverse.
        if (this_hdr->sh_type != SHT_NOBITS) {
          p->p_filesz += this_hdr->sh_size;
          if ((this_hdr->sh_flags & SHF_ALLOC) != 0)
            p->p_memsz += this_hdr->sh_size;
        } else if ((this_hdr->sh_flags & SHF_ALLOC) != 0) {
          // A .tbss takes memory only in the TLS segment.
          if (p->p_type == PT_TLS || (this_hdr->sh_flags & SHF_TLS) == 0)
            p->p_memsz += this_hdr->sh_size;
        }
        if (align > p->p_align && !m->p_align_valid && !demand_load)
          p->p_align = align;
      }

      // Permissions are the union of what the sections need, so one writable section makes the
      // whole segment writable. Flags given explicitly by the plan are left alone.
      if (!m->p_flags_valid) {
        p->p_flags |= PF_R;
        if ((this_hdr->sh_flags & SHF_EXECINSTR) != 0)
          p->p_flags |= PF_X;
        if ((this_hdr->sh_flags & SHF_WRITE) != 0)
          p->p_flags |= PF_W;
      }
    }

    off -= off_adjust;

    // Checks the finished segment against its sections, in file offsets and in addresses. A
    // segment with offset 0x1000 and file size 0x200 cannot hold a section at 0x1180 of size
    // 0x100, which ends at 0x1280. Empty sections are passed over, as they occupy nothing.
    if (p->p_type == PT_LOAD && !core) {
      for (unsigned int i = 0; i < m->count; i++) {
        asection *sec = m->sections[i];
        Elf_Internal_Shdr *hdr = &elf_section_data(sec)->this_hdr;
        if (hdr->sh_size == 0)
          continue;
        bool bad = false;
        if (hdr->sh_type != SHT_NOBITS &&
            !(static_cast<xof_vma>(hdr->sh_offset) >= p->p_offset &&
              static_cast<xof_vma>(hdr->sh_offset) + hdr->sh_size <= p->p_offset + p->p_filesz))
          bad = true;
        // A .tbss takes no room in a load segment: its addresses are those of
        // the thread-local block, where a .tbss after another starts past it.
        bool tbss = hdr->sh_type == SHT_NOBITS && (hdr->sh_flags & SHF_TLS) != 0;
        if ((hdr->sh_flags & SHF_ALLOC) != 0 && !tbss &&
            !(hdr->sh_addr >= p->p_vaddr && hdr->sh_addr + hdr->sh_size <= p->p_vaddr + p->p_memsz))
          bad = true;
        if (bad) {
          _xof_error_handler("%B: section `%A' can't be allocated in segment %d", abfd, sec, j);
          print_segment_map(m);
          xof_set_error(xof_error_bad_value);
          return false;
        }
      }
    }
  }

  t->next_file_pos = off;
  return true;
}

// Needs the load pass to have run: it continues from next_file_pos and reads the file positions
// and segment addresses set there. It places the sections outside load segments, then completes
// the program headers that depend on other segments or on section positions.
xof_boolean assign_file_positions_for_non_load_sections(xof *abfd, xof_link_info *link_info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *t = elf_tdata(abfd);
  Elf_Internal_Shdr **i_shdrpp = elf_elfsections(abfd);
  unsigned int num_sec = elf_numsections(abfd);
  file_ptr off = t->next_file_pos;

  for (unsigned int i = 1; i < num_sec; i++) {
    Elf_Internal_Shdr *hdr = i_shdrpp[i];
    if (hdr == i_shdrpp[0])
      continue;
    // A file position of 0 can stand for "not placed", because the load pass starts behind the
    // file header.
    if (hdr->xof_section != nullptr && (hdr->xof_section->filepos != 0 ||
                                        (hdr->sh_type == SHT_NOBITS && hdr->contents == nullptr))) {
      XOF_ASSERT(hdr->sh_offset == hdr->xof_section->filepos);
    } else if ((hdr->sh_flags & SHF_ALLOC) != 0) {
      if (hdr->sh_size != 0)
        _xof_error_handler("%B: warning: allocated section `%s' not in segment", abfd,
                           hdr->xof_section == nullptr ? "*unknown*" : hdr->xof_section->name);
      xof_vma modulus;
      if ((abfd->flags & OBJ_DEMAND_PAGED) != 0 && hdr->sh_size != 0)
        modulus = bed->maxpagesize;
      else
        modulus = hdr->sh_addralign;
      if (modulus == 0)
        modulus = 1;
      // Keeps offset and address equal modulo the page size or alignment: address 0x2010 with off
      // 0x1503 and modulus 0x1000 moves off by 0xb0d to 0x2010. The next call therefore must not
      // align again.
      off = offset_after(off, (hdr->sh_addr - static_cast<xof_vma>(off)) % modulus);
      off = _xof_elf_assign_file_position_for_section(hdr, off, false);
    } else if (placed_later(t, i, hdr)) {
      hdr->sh_offset = unplaced;
    } else {
      off = _xof_elf_assign_file_position_for_section(hdr, off, true);
    }
  }

  // Where the headers are in memory, for the segments that hold only them.
  xof_vma filehdr_vaddr = 0, filehdr_paddr = 0;
  // This address remains when no load segment includes the program headers.
  xof_vma phdrs_vaddr = bed->maxpagesize + bed->s->sizeof_ehdr, phdrs_paddr = 0;
  Elf_Internal_Phdr *phdrs = t->phdr;
  unsigned int count = 0;
  Elf_Internal_Phdr *p = phdrs;
  // Count ends up as the number of planned segments, which bounds the search below and keeps it
  // out of the surplus zero headers.
  for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next, p++, count++) {
    if (p->p_type != PT_LOAD)
      continue;
    if (m->includes_filehdr) {
      filehdr_vaddr = p->p_vaddr;
      filehdr_paddr = p->p_paddr;
    }
    if (m->includes_phdrs) {
      phdrs_vaddr = p->p_vaddr;
      phdrs_paddr = p->p_paddr;
      if (m->includes_filehdr) {
        // The program headers lie directly behind the file header, so their address is the segment
        // start plus that header's size.
        phdrs_vaddr += bed->s->sizeof_ehdr;
        phdrs_paddr += bed->s->sizeof_ehdr;
      }
    }
  }

  bool core = elf_elfheader(abfd)->e_type == ET_CORE;
  p = phdrs;
  for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next, p++) {
    if (m->p_type == PT_GNU_RELRO) {
      XOF_ASSERT(!m->includes_filehdr && !m->includes_phdrs);
      Elf_Internal_Phdr *lp = phdrs;
      for (; lp < phdrs + count; lp++) {
        if (lp->p_type != PT_LOAD)
          continue;
        // A link finds the load segment through the relro range. A copy has no such range and
        // matches the physical address instead, with the size carried over in the plan.
        if (link_info != nullptr) {
          if (elf_load_holds_relro(abfd, link_info, lp->p_vaddr, lp->p_vaddr + lp->p_filesz,
                                   lp->p_vaddr + lp->p_memsz))
            break;
        } else if (lp->p_paddr == p->p_paddr) {
          break;
        }
      }
      if (lp < phdrs + count) {
        p->p_vaddr = lp->p_vaddr;
        p->p_paddr = lp->p_paddr;
        p->p_offset = lp->p_offset;
        if (link_info != nullptr) {
          // The range may end past the segment's file image, in its .bss or
          // in the rest of its last page: the file part ends with the image.
          p->p_memsz = link_info->relro_end - lp->p_vaddr;
          p->p_filesz = std::min(p->p_memsz, lp->p_filesz);
        } else {
          if (!m->p_size_valid)
            xof_abort();
          p->p_filesz = m->p_size;
          p->p_memsz = p->p_filesz;
        }
        p->p_align = 1;
        p->p_flags = lp->p_flags & ~PF_W;
      } else {
        // The entry cannot be removed, since e_phnum and the room for the table are already fixed;
        // it is turned into one that loaders ignore.
        memset(p, 0, sizeof *p);
        p->p_type = PT_NULL;
      }
    } else if (m->count != 0) {
      if (p->p_type != PT_LOAD && (p->p_type != PT_NOTE || !core)) {
        XOF_ASSERT(!m->includes_filehdr && !m->includes_phdrs);
        // This waits for the section loop above, as a segment may hold sections that were placed
        // only there.
        p->p_offset = static_cast<xof_vma>(m->sections[0]->filepos);
        p->p_filesz = file_bytes_end(m) - p->p_offset;
      }
    } else if (m->includes_filehdr) {
      p->p_vaddr = filehdr_vaddr;
      if (!m->p_paddr_valid)
        p->p_paddr = filehdr_paddr;
    } else if (m->includes_phdrs) {
      p->p_vaddr = phdrs_vaddr;
      if (!m->p_paddr_valid)
        p->p_paddr = phdrs_paddr;
    }
  }

  t->next_file_pos = off;
  return true;
}

// Gives every section except the deferred ones its offset, writes the program headers where there
// are any, and puts the section header table behind it all. Relocations and symbol tables
// therefore end up after that table.
xof_boolean assign_file_positions_except_relocs(xof *abfd, xof_link_info *link_info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *t = elf_tdata(abfd);
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(abfd);
  Elf_Internal_Shdr **i_shdrpp = elf_elfsections(abfd);
  unsigned int num_sec = elf_numsections(abfd);
  file_ptr off;

  if ((abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == 0 && abfd->format != xof_core) {
    // A relocatable object: sections follow the ELF header in index order.
    off = i_ehdrp->e_ehsize;
    for (unsigned int i = 1; i < num_sec; i++) {
      Elf_Internal_Shdr *hdr = i_shdrpp[i];
      if (hdr == i_shdrpp[0])
        continue;
      if (placed_later(t, i, hdr))
        hdr->sh_offset = unplaced;
      else
        off = _xof_elf_assign_file_position_for_section(hdr, off, true);
    }
  } else {
    if (!assign_file_positions_for_load_sections(abfd, link_info) ||
        !assign_file_positions_for_non_load_sections(abfd, link_info))
      return false;
    if (bed->elf_backend_modify_program_headers != nullptr &&
        !bed->elf_backend_modify_program_headers(abfd, link_info))
      return false;
    // Written after the backend hook, so that its changes reach the file, and after the non-load
    // pass, which fills in offsets and the RELRO entry. The count comes from the reserved size and
    // so takes in the surplus zero headers.
    unsigned int nphdrs = static_cast<unsigned int>(t->program_header_size / bed->s->sizeof_phdr);
    if (xof_seek(abfd, bed->s->sizeof_ehdr, SEEK_SET) != 0 ||
        bed->s->write_out_phdrs(abfd, t->phdr, nphdrs) != 0)
      return false;
    off = t->next_file_pos;
  }

  // Every placing step above leaves the all-ones mark once an offset has
  // overflowed, so one check here covers them.
  xof_vma align = static_cast<xof_vma>(1) << bed->s->log_file_align;
  // The outer modulo turns a full step into none when off is already aligned. With alignment 8,
  // 0x1235 moves by 3 to 0x1238 and 0x1238 stays.
  off = offset_after(off, (align - static_cast<xof_vma>(off) % align) % align);
  if (off == unplaced)
    return file_offset_overflow();
  i_ehdrp->e_shoff = static_cast<xof_vma>(off);
  off = offset_after(off, static_cast<xof_vma>(i_ehdrp->e_shnum) * i_ehdrp->e_shentsize);
  if (off == unplaced)
    return file_offset_overflow();
  t->next_file_pos = off;
  return true;
}

// Must follow assign_file_positions_except_relocs, which leaves the mark this loop looks for and
// sets next_file_pos past the section header table. The relocation sizes must be final by then, as
// each one decides where the next starts.
void _xof_elf_assign_file_positions_for_relocs(xof *abfd) {
  file_ptr off = elf_tdata(abfd)->next_file_pos;
  Elf_Internal_Shdr **shdrpp = elf_elfsections(abfd);
  for (unsigned int i = 1; i < elf_numsections(abfd); i++) {
    Elf_Internal_Shdr *hdr = shdrpp[i];
    if ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && hdr->sh_offset == unplaced)
      off = _xof_elf_assign_file_position_for_section(hdr, off, true);
  }
  elf_tdata(abfd)->next_file_pos = off;
}

// Runs the whole layout in the order its steps depend on: headers, section types, section numbers,
// symbols, group tables, then offsets. Every size that takes part must be settled before its
// header is placed.
xof_boolean _xof_elf_compute_section_file_positions(xof *abfd, xof_link_info *link_info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *t = elf_tdata(abfd);

  // Makes repeated calls harmless: positions already in use for written contents must not move.
  if (abfd->output_has_begun)
    return true;

  if (bed->elf_backend_begin_write_processing != nullptr)
    bed->elf_backend_begin_write_processing(abfd, link_info);
  if (!prep_headers(abfd))
    return false;
  if (bed->elf_backend_post_process_headers != nullptr)
    bed->elf_backend_post_process_headers(abfd, link_info);

  // The callback returns nothing, so it reports a failure through this flag.
  xof_boolean failed = false;
  xof_map_over_sections(abfd, elf_fake_sections, &failed);
  if (failed)
    return false;
  if (!assign_section_numbers(abfd, link_info))
    return false;

  // A link writes its own symbol table. Otherwise one is made when there are symbols, and also for
  // a relocatable object with relocations but no symbols, since relocations refer to a symbol
  // table; an executable without symbols gets none.
  bool need_symtab =
      link_info == nullptr &&
      (abfd->symcount > 0 ||
       (abfd->flags & (OBJ_HAS_RELOCS | OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == OBJ_HAS_RELOCS);
  xof_strtab_hash *strtab = nullptr;
  if (need_symtab) {
    int relocatable_p = (abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == 0;
    if (!swap_out_syms(abfd, &strtab, relocatable_p))
      return false;
  }
  // Frees the table on each return below. When no symbol table is made the pointer is null and the
  // deleter is not called.
  std::unique_ptr<xof_strtab_hash, decltype(&_xof_stringtab_free)> strtab_owner(
      strtab, _xof_stringtab_free);

  if (link_info == nullptr) {
    // Group tables store section numbers and take the signature's symbol index from udata.i, so
    // this comes after the numbering of sections and the writing out of symbols.
    xof_map_over_sections(abfd, xof_elf_set_group_contents, &failed);
    if (failed)
      return false;
  }

  Elf_Internal_Shdr *shstrtab_hdr = &t->shstrtab_hdr;
  shstrtab_hdr->sh_type = SHT_STRTAB;
  shstrtab_hdr->sh_flags = 0;
  shstrtab_hdr->sh_addr = 0;
  // The size is taken here because the next step places this table like any other section; names
  // added afterwards would not fit in its room.
  shstrtab_hdr->sh_size = _xof_elf_strtab_size(t->strtab_ptr);
  shstrtab_hdr->sh_entsize = 0;
  shstrtab_hdr->sh_link = 0;
  shstrtab_hdr->sh_info = 0;
  shstrtab_hdr->sh_addralign = 1;

  if (!assign_file_positions_except_relocs(abfd, link_info))
    return false;

  // The symbol tables go behind the section header table, where the previous step left
  // next_file_pos. The extended index table takes a place only if it has contents.
  if (need_symtab) {
    file_ptr off = t->next_file_pos;
    off = _xof_elf_assign_file_position_for_section(&t->symtab_hdr, off, true);
    if (t->symtab_shndx_hdr.sh_size != 0)
      off = _xof_elf_assign_file_position_for_section(&t->symtab_shndx_hdr, off, true);
    off = _xof_elf_assign_file_position_for_section(&t->strtab_hdr, off, true);
    t->next_file_pos = off;
    if (xof_seek(abfd, t->strtab_hdr.sh_offset, SEEK_SET) != 0 ||
        !_xof_stringtab_emit(abfd, strtab))
      return false;
  }

  // Set last, so that a call that failed on the way is not taken for a finished layout.
  abfd->output_has_begun = true;
  return true;
}
