// Segment planning of ELF output: which output sections go into which
// program header, decided from section addresses before file offsets exist.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xof/elf-write.h"
#include "xof/libxof.h"
#include "xoflink.h"

namespace {

constexpr xof_size_type all_ones = static_cast<xof_size_type>(-1);

elf_segment_map *new_segment_map(xof *abfd, unsigned int count) {
  xof_size_type amt =
      offsetof(elf_segment_map, sections) + (count != 0 ? count : 1) * sizeof(asection *);
  return static_cast<elf_segment_map *>(xof_zalloc(abfd, amt));
}

bool is_note_section(const asection *s) {
  return (s->flags & SECT_LOADABLE) != 0 && strncmp(s->name, ".note", 5) == 0;
}

// Whether NEXT continues a run of 4-aligned notes that ends with S.
bool continues_note_run(const asection *s, const asection *next, bool check_address) {
  if (next->alignment_power != 2 || !is_note_section(next))
    return false;
  return !check_address || ((s->vma + s->size + 3) & ~static_cast<xof_vma>(3)) == next->vma;
}

// A TLS section without contents (.tbss) takes no room in an ordinary segment.
xof_size_type planned_size(const asection *s) {
  return (s->flags & SECT_TLS_DATA) != 0 && (s->flags & SECT_LOADABLE) == 0 ? 0 : s->size;
}

// The section that breaks the run of COUNT thread-local sections starting
// at FIRST in the section list, or null when the run is whole. COUNT was
// taken from the list itself, so the run cannot end with the list.
asection *tls_run_break(asection *first, unsigned int count) {
  asection *s = first;
  for (unsigned int k = 0; k < count; k++, s = s->next)
    if ((s->flags & SECT_TLS_DATA) == 0)
      return s;
  return nullptr;
}

// The next thread-local section after S in the section list.
asection *next_tls_section(asection *s) {
  while (s != nullptr && (s->flags & SECT_TLS_DATA) == 0)
    s = s->next;
  return s;
}

// The PT_TLS record of the COUNT thread-local sections starting at FIRST.
// One segment describes the TLS image, so the sections must follow one
// another in the section list; anything placed between them would land in
// every thread's block and move the offsets of the variables after it.
elf_segment_map *make_tls_segment(xof *abfd, asection *first, unsigned int count) {
  asection *intruder = tls_run_break(first, count);
  if (intruder != nullptr) {
    asection *before = first;
    while (before->next != intruder)
      before = before->next;
    _xof_error_handler("%B: TLS sections `%A' and `%A' are not adjacent: `%A' lies between them",
                       abfd, before, next_tls_section(intruder), intruder);
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  elf_segment_map *m = new_segment_map(abfd, count);
  if (m == nullptr)
    return nullptr;
  m->p_type = PT_TLS;
  m->p_flags = PF_R;
  m->p_flags_valid = 1;
  m->count = count;
  asection *s = first;
  for (unsigned int k = 0; k < count; k++, s = s->next)
    m->sections[k] = s;
  return m;
}

unsigned int count_segment_maps(const elf_segment_map *m) {
  unsigned int n = 0;
  for (; m != nullptr; m = m->next)
    n++;
  return n;
}

} // namespace

int elf_sort_sections(const void *arg1, const void *arg2) {
  const asection *sec1 = *static_cast<const asection *const *>(arg1);
  const asection *sec2 = *static_cast<const asection *const *>(arg2);

  if (sec1->lma != sec2->lma)
    return sec1->lma < sec2->lma ? -1 : 1;
  if (sec1->vma != sec2->vma)
    return sec1->vma < sec2->vma ? -1 : 1;

  // Sections that are not loaded go to the end.
  auto to_end = [](const asection *s) { return (s->flags & (SECT_LOADABLE | SECT_TLS_DATA)) == 0; };
  if (to_end(sec1)) {
    if (!to_end(sec2))
      return 1;
    if (xof_section_target_index(sec1) != xof_section_target_index(sec2))
      return xof_section_target_index(sec1) < xof_section_target_index(sec2) ? -1 : 1;
  } else if (to_end(sec2)) {
    return -1;
  }

  // Empty sections before others at the same address.
  xof_size_type size1 = (sec1->flags & SECT_LOADABLE) != 0 ? sec1->size : 0;
  xof_size_type size2 = (sec2->flags & SECT_LOADABLE) != 0 ? sec2->size : 0;
  if (size1 != size2)
    return size1 < size2 ? -1 : 1;
  if (xof_section_target_index(sec1) != xof_section_target_index(sec2))
    return xof_section_target_index(sec1) < xof_section_target_index(sec2) ? -1 : 1;
  return 0;
}

elf_segment_map *make_mapping(xof *abfd, asection **sections, unsigned int from, unsigned int to,
                              xof_boolean phdr) {
  elf_segment_map *m = new_segment_map(abfd, to - from);
  if (m == nullptr)
    return nullptr;
  m->p_type = PT_LOAD;
  for (unsigned int i = from; i < to; i++)
    m->sections[i - from] = sections[i];
  m->count = to - from;
  if (from == 0 && phdr) {
    m->includes_filehdr = 1;
    m->includes_phdrs = 1;
  }
  return m;
}

elf_segment_map *_xof_elf_make_dynamic_segment(xof *abfd, asection *dynsec) {
  elf_segment_map *m = new_segment_map(abfd, 1);
  if (m == nullptr)
    return nullptr;
  m->p_type = PT_DYNAMIC;
  m->count = 1;
  m->sections[0] = dynsec;
  return m;
}

xof_size_type get_program_header_size(xof *abfd, xof_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *tdata = elf_tdata(abfd);

  // Text and data.
  xof_size_type segs = 2;

  asection *s = xof_get_section_by_name(abfd, ".interp");
  if (s != nullptr && (s->flags & SECT_LOADABLE) != 0)
    segs += 2; // PT_INTERP and PT_PHDR
  if (xof_get_section_by_name(abfd, ".dynamic") != nullptr)
    segs++;
  if (info != nullptr && info->relro)
    segs++;
  if (tdata->eh_frame_hdr != nullptr)
    segs++;
  if (tdata->stack_flags != 0)
    segs++;

  for (s = abfd->sections; s != nullptr; s = s->next) {
    if (!is_note_section(s))
      continue;
    segs++;
    if (s->alignment_power == 2)
      while (s->next != nullptr && continues_note_run(s, s->next, false))
        s = s->next;
  }

  for (s = abfd->sections; s != nullptr; s = s->next)
    if ((s->flags & SECT_TLS_DATA) != 0) {
      segs++;
      break;
    }

  if (bed->elf_backend_additional_program_headers != nullptr) {
    int a = bed->elf_backend_additional_program_headers(abfd, info);
    if (a == -1)
      xof_abort();
    segs += static_cast<xof_size_type>(a);
  }
  return segs * bed->s->sizeof_phdr;
}

xof_boolean elf_modify_segment_map(xof *abfd, xof_link_info *info, xof_boolean remove_empty_load) {
  for (elf_segment_map **m = &elf_tdata(abfd)->segment_map; *m != nullptr;) {
    elf_segment_map *map = *m;
    unsigned int new_count = 0;
    for (unsigned int i = 0; i < map->count; i++) {
      asection *s = map->sections[i];
      if ((s->flags & SECT_DROP_FROM_OUTPUT) == 0 &&
          (map->p_type != PT_LOAD || (s->flags & SECT_ALLOCATE) != 0))
        map->sections[new_count++] = s;
    }
    map->count = new_count;
    if (remove_empty_load && map->p_type == PT_LOAD && map->count == 0)
      *m = map->next;
    else
      m = &map->next;
  }

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->elf_backend_modify_segment_map != nullptr &&
      !bed->elf_backend_modify_segment_map(abfd, info))
    return false;
  return true;
}

// Whether a PT_LOAD from START, whose file image ends at FILE_END and whose
// memory at END, holds the RELRO range. The range ends on a common page; after
// the script's DATA_SEGMENT_RELRO_END dot stands there less the marker's pad,
// which the GOT's reserved head fills in a dynamic output. Elsewhere writable
// data may sit in the pad, so only a file image reaching the range's end holds
// it. A dynamic output's segment may also reach the end only in its .bss, or
// end short of it with nothing after its RELRO part when the alignment of the
// sections keeps their end off the page. The loader protects the range only
// where the segment is mapped, to the end of its last page: the segment must
// end less than the machine's smallest page short of the range's end, whatever
// common page size the link chose.
bool elf_load_holds_relro(xof *abfd, const xof_link_info *info, xof_vma start, xof_vma file_end,
                          xof_vma end) {
  if (start < info->relro_start || start >= info->relro_end)
    return false;
  if (file_end >= info->relro_end)
    return true;
  asection *dynamic = xof_get_section_by_name(abfd, ".dynamic");
  if (dynamic == nullptr || (dynamic->flags & SECT_LOADABLE) == 0)
    return false;
  return end >= info->relro_end || info->relro_end - end < get_elf_backend_data(abfd)->minpagesize;
}

// Whether the first PT_LOAD, which starts with FIRST, also maps the ELF header
// and the program headers. A program with a PT_PHDR segment (one that has an
// interpreter) needs them mapped: its loader finds itself through them, so
// they go in wherever the address space below FIRST has room for them. Where
// it has none, FIRST is kept for the layout, which tells the user that such a
// program cannot start: the planner runs again after each relaxation pass, and
// only the last plan counts.
static void headers_in_first_load(xof *abfd, xof_link_info *info, asection *first, bool has_pt_phdr,
                                  bool *in_segment) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  xof_vma maxpagesize = bed->maxpagesize;
  xof_size_type phdr_size = tdata->program_header_size;
  if (phdr_size == all_ones)
    phdr_size = get_program_header_size(abfd, info);
  *in_segment = (abfd->flags & OBJ_DEMAND_PAGED) != 0 && first->lma >= phdr_size &&
                first->lma % maxpagesize >= phdr_size % maxpagesize;
  tdata->phdrs_unmapped_below = nullptr;
  if (*in_segment || !has_pt_phdr)
    return;
  xof_size_type headers = bed->s->sizeof_ehdr + phdr_size;
  if (first->lma >= headers && first->vma >= headers)
    *in_segment = true;
  else
    tdata->phdrs_unmapped_below = first;
}

xof_boolean _xof_elf_map_sections_to_segments(xof *abfd, xof_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *tdata = elf_tdata(abfd);
  bool no_user_phdrs = tdata->segment_map == nullptr;

  if (no_user_phdrs && abfd->sections != nullptr) {
    std::unique_ptr<asection *, decltype(&free)> owned(
        static_cast<asection **>(xof_malloc2(abfd->section_count + 1, sizeof(asection *))), free);
    if (owned == nullptr)
      return false;
    asection **sections = owned.get();
    unsigned int count = 0;
    for (asection *s = abfd->sections; s != nullptr; s = s->next)
      if ((s->flags & SECT_ALLOCATE) != 0)
        sections[count++] = s;
    qsort(sections, count, sizeof(asection *), elf_sort_sections);

    elf_segment_map *mfirst = nullptr;
    elf_segment_map **pm = &mfirst;
    auto append = [&pm](elf_segment_map *m) {
      *pm = m;
      pm = &m->next;
    };

    asection *interp = xof_get_section_by_name(abfd, ".interp");
    if (interp != nullptr && (interp->flags & SECT_LOADABLE) != 0) {
      elf_segment_map *m = new_segment_map(abfd, 0);
      if (m == nullptr)
        return false;
      m->p_type = PT_PHDR;
      m->p_flags = PF_R | PF_X;
      m->p_flags_valid = 1;
      m->includes_phdrs = 1;
      append(m);

      m = new_segment_map(abfd, 1);
      if (m == nullptr)
        return false;
      m->p_type = PT_INTERP;
      m->count = 1;
      m->sections[0] = interp;
      append(m);
    }

    xof_vma maxpagesize = bed->maxpagesize;
    bool phdr_in_segment = false;
    if (count != 0)
      headers_in_first_load(abfd, info, sections[0], mfirst != nullptr, &phdr_in_segment);

    asection *last_hdr = nullptr;
    xof_size_type last_size = 0;
    unsigned int phdr_index = 0;
    bool writable = false;
    for (unsigned int i = 0; i < count; i++) {
      asection *hdr = sections[i];
      bool new_segment;
      if (last_hdr == nullptr) {
        // The first segment is made after the walk.
        new_segment = false;
      } else {
        xof_vma end = last_hdr->lma + last_size;
        xof_vma rounded = end + (maxpagesize - 1);
        rounded = rounded < end ? all_ones : rounded & ~(maxpagesize - 1);
        if (last_hdr->lma - last_hdr->vma != hdr->lma - hdr->vma) {
          // Different load offsets.
          new_segment = true;
        } else if (rounded + maxpagesize > last_hdr->lma && rounded + maxpagesize <= hdr->lma) {
          // At least one whole page would stay empty between them.
          new_segment = true;
        } else if ((last_hdr->flags & (SECT_LOADABLE | SECT_TLS_DATA)) == 0 &&
                   (hdr->flags & (SECT_LOADABLE | SECT_TLS_DATA)) != 0) {
          // Nothing loaded may follow what is not loaded.
          new_segment = true;
        } else if ((abfd->flags & OBJ_DEMAND_PAGED) == 0) {
          new_segment = false;
        } else if (!writable && (hdr->flags & SECT_NOT_WRITABLE) == 0 &&
                   ((last_hdr->lma + last_size - 1) & ~(maxpagesize - 1)) !=
                       (hdr->lma & ~(maxpagesize - 1))) {
          // Writable data shares a segment with read-only data only on a
          // shared page.
          new_segment = true;
        } else {
          new_segment = false;
        }
        if (info != nullptr && info->callbacks != nullptr &&
            info->callbacks->override_segment_assignment != nullptr)
          new_segment =
              info->callbacks->override_segment_assignment(info, abfd, hdr, last_hdr, new_segment);
      }

      if (!new_segment) {
        if ((hdr->flags & SECT_NOT_WRITABLE) == 0)
          writable = true;
      } else {
        elf_segment_map *m = make_mapping(abfd, sections, phdr_index, i, phdr_in_segment);
        if (m == nullptr)
          return false;
        append(m);
        writable = (hdr->flags & SECT_NOT_WRITABLE) == 0;
        phdr_index = i;
        phdr_in_segment = false;
      }
      last_hdr = hdr;
      last_size = planned_size(hdr);
    }

    if (count != 0) {
      elf_segment_map *m = make_mapping(abfd, sections, phdr_index, count, phdr_in_segment);
      if (m == nullptr)
        return false;
      append(m);
    }

    asection *dynsec = xof_get_section_by_name(abfd, ".dynamic");
    if (dynsec != nullptr && (dynsec->flags & SECT_LOADABLE) != 0) {
      elf_segment_map *m = _xof_elf_make_dynamic_segment(abfd, dynsec);
      if (m == nullptr)
        return false;
      append(m);
    }

    unsigned int tls_count = 0;
    asection *first_tls = nullptr;
    for (asection *s = abfd->sections; s != nullptr; s = s->next) {
      if ((s->flags & SECT_TLS_DATA) != 0) {
        if (first_tls == nullptr)
          first_tls = s;
        tls_count++;
      }
      if (!is_note_section(s))
        continue;
      unsigned int run = 1;
      if (s->alignment_power == 2)
        for (asection *s2 = s; s2->next != nullptr && continues_note_run(s2, s2->next, true);
             s2 = s2->next)
          run++;
      elf_segment_map *m = new_segment_map(abfd, run);
      if (m == nullptr)
        return false;
      m->p_type = PT_NOTE;
      m->count = run;
      for (unsigned int k = 0; k < run; k++) {
        XOF_ASSERT((s->flags & SECT_TLS_DATA) == 0);
        m->sections[k] = s;
        if (k + 1 < run)
          s = s->next;
      }
      append(m);
    }

    if (tls_count > 0) {
      elf_segment_map *m = make_tls_segment(abfd, first_tls, tls_count);
      if (m == nullptr)
        return false;
      append(m);
    }

    asection *eh_frame_hdr = tdata->eh_frame_hdr;
    if (eh_frame_hdr != nullptr && eh_frame_hdr->output_section != nullptr &&
        (eh_frame_hdr->output_section->flags & SECT_LOADABLE) != 0) {
      elf_segment_map *m = new_segment_map(abfd, 1);
      if (m == nullptr)
        return false;
      m->p_type = PT_GNU_EH_FRAME;
      m->count = 1;
      m->sections[0] = eh_frame_hdr->output_section;
      append(m);
    }

    if (tdata->stack_flags != 0) {
      elf_segment_map *m = new_segment_map(abfd, 0);
      if (m == nullptr)
        return false;
      m->p_type = PT_GNU_STACK;
      m->p_flags = tdata->stack_flags;
      m->p_flags_valid = 1;
      append(m);
    }

    if (info != nullptr && info->relro) {
      for (elf_segment_map *m = mfirst; m != nullptr; m = m->next) {
        if (m->p_type != PT_LOAD || m->count == 0)
          continue;
        asection *last = m->sections[m->count - 1];
        // The file image is not known yet: the layout decides on it.
        xof_vma end = last->vma + last->size;
        if (elf_load_holds_relro(abfd, info, m->sections[0]->vma, end, end)) {
          elf_segment_map *r = new_segment_map(abfd, 0);
          if (r == nullptr)
            return false;
          r->p_type = PT_GNU_RELRO;
          r->p_flags = PF_R;
          r->p_flags_valid = 1;
          append(r);
          break;
        }
      }
    }

    tdata->segment_map = mfirst;
  }

  if (!elf_modify_segment_map(abfd, info, no_user_phdrs))
    return false;

  tdata->program_header_size = count_segment_maps(tdata->segment_map) * bed->s->sizeof_phdr;
  return true;
}

int _xof_elf_sizeof_headers(xof *abfd, xof_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  int ret = bed->s->sizeof_ehdr;
  if (info != nullptr && info->relocatable)
    return ret;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  xof_size_type phdr_size = tdata->program_header_size;
  if (phdr_size == all_ones) {
    phdr_size = count_segment_maps(tdata->segment_map) * bed->s->sizeof_phdr;
    if (phdr_size == 0)
      phdr_size = get_program_header_size(abfd, info);
  }
  tdata->program_header_size = phdr_size;
  return ret + static_cast<int>(phdr_size);
}

Elf_Internal_Phdr *_xof_elf_find_segment_containing_section(xof *abfd, asection *section) {
  Elf_Internal_Phdr *p = elf_tdata(abfd)->phdr;
  if (p == nullptr)
    return nullptr;
  for (elf_segment_map *m = elf_tdata(abfd)->segment_map; m != nullptr; m = m->next, p++)
    for (unsigned int i = m->count; i-- > 0;)
      if (m->sections[i] == section)
        return p;
  return nullptr;
}

xof_boolean _xof_elf_add_section_to_segments(xof *abfd, asection *after, asection *sec) {
  for (elf_segment_map **pm = &elf_tdata(abfd)->segment_map; *pm != nullptr; pm = &(*pm)->next) {
    elf_segment_map *m = *pm;
    unsigned int i = 0;
    while (i < m->count && m->sections[i] != after)
      i++;
    if (i == m->count)
      continue;
    elf_segment_map *grown = new_segment_map(abfd, m->count + 1);
    if (grown == nullptr)
      return false;
    memcpy(grown, m, offsetof(elf_segment_map, sections) + (i + 1) * sizeof(asection *));
    grown->sections[i + 1] = sec;
    memcpy(&grown->sections[i + 2], &m->sections[i + 1], (m->count - i - 1) * sizeof(asection *));
    grown->count = m->count + 1;
    *pm = grown;
  }
  return true;
}
