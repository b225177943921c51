// Rewriting a copied object's segment plan: the input's program headers
// give the segments' kinds and extents, the output sections' load addresses
// decide which sections each holds, and a segment whose sections no longer
// fit is split into as many records as they need.
#include <cstring>
#include <vector>

#include "xof/elf-copy-plan.h"

namespace {

xof_size_type extent(const Elf_Internal_Phdr &seg) {
  return seg.p_memsz > seg.p_filesz ? seg.p_memsz : seg.p_filesz;
}

bool within(xof_vma addr, xof_size_type size, xof_vma start, xof_size_type length) {
  return addr >= start && addr - start <= length && size <= length - (addr - start);
}

bool overlap(xof_vma a, xof_size_type alen, xof_vma b, xof_size_type blen) {
  return a <= b ? b - a < alen : a - b < blen;
}

xof_vma round_up(xof_vma v, xof_vma align) { return align <= 1 ? v : (v + align - 1) / align * align; }

bool thread_local_section(const asection *s) { return (s->flags & SECT_TLS_DATA) != 0; }

// The size that counts for containment: none for a TLS section without
// contents outside the TLS segment.
xof_size_type counted_size(const asection *s, const Elf_Internal_Phdr &seg) {
  if (thread_local_section(s) && (s->flags & SECT_CONTENTS_PRESENT) == 0 && seg.p_type != PT_TLS)
    return 0;
  return s->size;
}

struct rewriter {
  xof *ixof, *oxof;
  const Elf_Internal_Ehdr *ehdr;
  std::vector<Elf_Internal_Phdr> segs;
  bool paddr_valid;
  bool want_zero;
  xof_vma maxpagesize;
  bool phdrs_included = false;
  elf_segment_map *phdr_adjust_seg = nullptr;
  unsigned int phdr_adjust_num = 0;
  elf_segment_map **tail;
  unsigned int records = 0;

  void append(elf_segment_map *map) {
    *tail = map;
    tail = &map->next;
    records++;
  }

  xof_size_type header_bytes(const elf_segment_map *map) const {
    xof_size_type n = 0;
    if (map->includes_filehdr)
      n += ehdr->e_ehsize;
    if (map->includes_phdrs)
      n += static_cast<xof_size_type>(ehdr->e_phnum) * ehdr->e_phentsize;
    return n;
  }

  // A PT_INTERP without addresses takes that of the first section in it.
  void place_interp(Elf_Internal_Phdr &seg) {
    for (asection *s = ixof->sections; s != nullptr; s = s->next)
      if ((s->flags & SECT_CONTENTS_PRESENT) != 0 && s->size != 0 && s->filepos >= 0 &&
          within(static_cast<xof_vma>(s->filepos), s->size, seg.p_offset, seg.p_filesz)) {
        seg.p_vaddr = s->vma;
        return;
      }
  }

  // Folds PT_LOADs that overlap in both address ranges into the lower one,
  // and drops PT_GNU_RELRO.
  void merge_segments() {
  restart:
    for (size_t i = 0; i < segs.size(); i++) {
      Elf_Internal_Phdr &seg = segs[i];
      if (seg.p_type == PT_INTERP && seg.p_vaddr == 0 && seg.p_paddr == 0 && seg.p_memsz == 0 &&
          seg.p_filesz != 0)
        place_interp(seg);
      if (seg.p_type == PT_GNU_RELRO) {
        seg.p_type = PT_NULL;
        continue;
      }
      if (seg.p_type != PT_LOAD)
        continue;
      for (size_t j = 0; j < i; j++) {
        Elf_Internal_Phdr &other = segs[j];
        if (other.p_type != PT_LOAD ||
            !overlap(seg.p_vaddr, extent(seg), other.p_vaddr, extent(other)) ||
            !overlap(seg.p_paddr, extent(seg), other.p_paddr, extent(other)))
          continue;
        Elf_Internal_Phdr &lower = other.p_vaddr < seg.p_vaddr ? other : seg;
        Elf_Internal_Phdr &upper = &lower == &seg ? other : seg;
        xof_vma lower_end = lower.p_vaddr + extent(lower);
        xof_vma upper_end = upper.p_vaddr + extent(upper);
        if (upper_end > lower_end) {
          lower.p_memsz += upper_end - lower_end;
          lower.p_filesz += upper_end - lower_end;
        }
        upper.p_type = PT_NULL;
        if (&upper == &seg)
          goto restart;
      }
    }
  }

  bool belongs(const asection *s, const Elf_Internal_Phdr &seg) const {
    if (seg.p_type == PT_GNU_STACK || s->segment_mark)
      return false;
    bool tls = thread_local_section(s);
    if ((seg.p_type == PT_TLS && !tls) || (tls && seg.p_type != PT_LOAD && seg.p_type != PT_TLS))
      return false;
    if ((s->flags & SECT_ALLOCATE) != 0) {
      bool by_lma = seg.p_paddr != 0;
      xof_vma addr = by_lma ? s->lma : s->vma;
      xof_vma start = by_lma ? seg.p_paddr : seg.p_vaddr;
      if (seg.p_type == PT_DYNAMIC && s->size == 0 && addr == start &&
          strcmp(s->name, ".dynamic") != 0)
        return false;
      if (within(addr, counted_size(s, seg), start, extent(seg)))
        return true;
    }
    const xof_elf_section_data *d = elf_section_data(s);
    return d != nullptr && d->this_hdr.sh_type == SHT_NOTE && seg.p_type == PT_NOTE &&
           s->filepos >= 0 &&
           within(static_cast<xof_vma>(s->filepos), s->size, seg.p_offset, seg.p_filesz);
  }

  bool core_note(const asection *os, const Elf_Internal_Phdr &seg) const {
    return ixof->format == xof_core && seg.p_type == PT_NOTE && os->vma == 0 && os->lma == 0;
  }

  bool fits(const asection *os, const Elf_Internal_Phdr &seg, xof_vma paddr) const {
    xof_size_type size = counted_size(os, seg);
    return within(os->lma, size, paddr, extent(seg)) || core_note(os, seg) ||
           (want_zero && within(os->vma, size, seg.p_vaddr, extent(seg)));
  }

  elf_segment_map *new_record(const Elf_Internal_Phdr &seg, unsigned int count) {
    elf_segment_map *map = elf_new_segment_map(oxof, count);
    if (map != nullptr) {
      map->p_type = seg.p_type;
      map->p_flags = seg.p_flags;
      map->p_flags_valid = 1;
    }
    return map;
  }

  // Fills records from MAP on with the sections of SEG, starting a new
  // record at the first section that does not follow on.
  bool distribute(elf_segment_map *map, const Elf_Internal_Phdr &seg,
                  std::vector<asection *> &members) {
    std::vector<bool> placed(members.size(), false);
    size_t left = members.size();
    for (;;) {
      unsigned int count = 0;
      const asection *prev = nullptr;
      bool have_next = false;
      xof_vma next_paddr = 0;
      for (size_t k = 0; k < members.size(); k++) {
        if (placed[k])
          continue;
        asection *os = members[k]->output_section;
        bool ok = fits(os, seg, map->p_paddr);
        if (ok && count == 0) {
          if (!core_note(os, seg) && os->lma != map->p_paddr + header_bytes(map))
            xof_abort();
        } else if (ok) {
          xof_vma prev_end = prev->lma + prev->size;
          ok = round_up(prev_end, maxpagesize) >= round_up(os->lma, maxpagesize) &&
               prev_end <= os->lma;
        }
        if (!ok) {
          if (!have_next) {
            have_next = true;
            next_paddr = os->lma;
          }
          continue;
        }
        map->sections[count++] = os;
        members[k]->segment_mark = 1;
        placed[k] = true;
        prev = os;
        left--;
      }
      if (count == 0) {
        // No section fits even a record of its own: give it one anyway, so
        // that every section is placed once.
        XOF_FAIL();
        for (size_t k = 0; k < members.size(); k++)
          if (!placed[k]) {
            map->sections[count++] = members[k]->output_section;
            members[k]->segment_mark = 1;
            placed[k] = true;
            left--;
            break;
          }
      }
      map->count = count;
      append(map);
      if (left == 0)
        return true;
      map = new_record(seg, static_cast<unsigned int>(left));
      if (map == nullptr)
        return false;
      map->p_paddr = next_paddr;
      map->p_paddr_valid = paddr_valid;
    }
  }

  bool rewrite_segment(const Elf_Internal_Phdr &seg) {
    asection *first = nullptr;
    std::vector<asection *> members; // input sections that have an output section
    for (asection *s = ixof->sections; s != nullptr; s = s->next) {
      if (!belongs(s, seg))
        continue;
      if (first == nullptr)
        first = s;
      if (s->output_section != nullptr)
        members.push_back(s);
    }

    elf_segment_map *map = new_record(seg, static_cast<unsigned int>(members.size()));
    if (map == nullptr)
      return false;
    if (first == nullptr || first->output_section != nullptr) {
      map->p_paddr = seg.p_paddr;
      map->p_paddr_valid = paddr_valid;
    }
    elf_set_header_inclusion(ehdr, &seg, map, &phdrs_included);

    if (members.empty()) {
      // Nothing else tells the layout where a segment without sections lies.
      map->p_vaddr_offset = 0 - seg.p_vaddr;
      if (seg.p_type == PT_LOAD)
        _xof_error_handler("%B: warning: Empty loadable segment detected, is this intentional ?\n",
                           ixof);
      append(map);
      return true;
    }

    asection *first_out = members[0]->output_section;
    if (!paddr_valid && seg.p_vaddr != 0 && !want_zero && first_out->lma != 0 &&
        first_out->vma == seg.p_vaddr + header_bytes(map))
      map->p_paddr = seg.p_vaddr;

    bool all_fit = true, any_fit = false;
    xof_vma lowest_fit = 0, first_misfit = 0;
    for (asection *s : members) {
      asection *os = s->output_section;
      if (fits(os, seg, map->p_paddr)) {
        if (!any_fit || os->lma < lowest_fit)
          lowest_fit = os->lma;
        any_fit = true;
      } else if (all_fit) {
        all_fit = false;
        first_misfit = os->lma;
      }
    }

    if (all_fit) {
      for (size_t k = 0; k < members.size(); k++)
        map->sections[k] = members[k]->output_section;
      map->count = static_cast<unsigned int>(members.size());
      if (map->p_paddr_valid && !want_zero && !map->includes_filehdr && !map->includes_phdrs &&
          lowest_fit != map->p_paddr)
        map->p_vaddr_offset = lowest_fit - map->p_paddr;
      append(map);
      return true;
    }

    map->p_paddr = any_fit ? lowest_fit : first_misfit;
    if (map->includes_filehdr) {
      if (map->p_paddr < ehdr->e_ehsize)
        map->includes_filehdr = map->includes_phdrs = 0;
      else
        map->p_paddr -= ehdr->e_ehsize;
    }
    if (map->includes_phdrs) {
      xof_size_type table = static_cast<xof_size_type>(ehdr->e_phnum) * ehdr->e_phentsize;
      if (map->p_paddr < table) {
        map->includes_phdrs = 0;
      } else {
        map->p_paddr -= table;
        phdr_adjust_seg = map;
        phdr_adjust_num = ehdr->e_phnum;
      }
    }
    return distribute(map, seg, members);
  }
};

} // namespace

bool rewrite_elf_program_header(xof *ixof, xof *oxof) {
  const Elf_Internal_Ehdr *ehdr = elf_elfheader(ixof);
  const Elf_Internal_Phdr *phdrs = elf_tdata(ixof)->phdr;
  for (asection *s = ixof->sections; s != nullptr; s = s->next)
    s->segment_mark = 0;

  rewriter r{
      .ixof = ixof,
      .oxof = oxof,
      .ehdr = ehdr,
      .segs = std::vector<Elf_Internal_Phdr>(phdrs, phdrs + ehdr->e_phnum),
      .paddr_valid = elf_any_paddr(phdrs, ehdr->e_phnum),
      .want_zero = get_elf_backend_data(ixof)->want_p_paddr_set_to_zero != 0,
      .maxpagesize = get_elf_backend_data(oxof)->maxpagesize,
      .tail = &elf_tdata(oxof)->segment_map,
  };
  r.merge_segments();
  for (const Elf_Internal_Phdr &seg : r.segs)
    if (seg.p_type != PT_NULL && !r.rewrite_segment(seg))
      return false;

  if (r.phdr_adjust_seg != nullptr && r.records > r.phdr_adjust_num)
    r.phdr_adjust_seg->p_paddr -=
        static_cast<xof_vma>(r.records - r.phdr_adjust_num) * ehdr->e_phentsize;
  return true;
}
