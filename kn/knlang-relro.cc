// The data segment: the sizing driver re-runs sizing so that the RELRO part of
// the data segment ends on a page, or so that the segment saves a page; and the
// search that tells whether anything lies between the RELRO markers at all.
#include "kn/kn.h"
#include "kn/knlang-layout2.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"

namespace {
// Each marker belongs to one statement of the script; a second one is the
// script's mistake, reported at its line.
void record_marker(lang_statement_union *&marker, lang_statement_union *s, const char *function) {
  if (marker == nullptr) {
    marker = s;
  } else if (marker != s) {
    lineno = s->assignment_statement.exp->type.lineno;
    einfo("%F%S: %s used more than once\n", function);
  }
}
} // namespace

void lang_record_relro_marker(lang_statement_union *s) {
  knexp_dataseg &ds = expld.dataseg;
  if (ds.relro == exp_dataseg_relro_start)
    record_marker(ds.relro_start_stat, s, "DATA_SEGMENT_ALIGN");
  else if (ds.relro == exp_dataseg_relro_end)
    record_marker(ds.relro_end_stat, s, "DATA_SEGMENT_RELRO_END");
  ds.relro = exp_dataseg_relro_none;
}

namespace {

xof_vma round_up(xof_vma v, xof_vma p) { return (v + p - 1) & ~(p - 1); }

void resize(xof_boolean *relax, xof_boolean check_regions) {
  lang_reset_memory_regions();
  one_lang_size_sections_pass(relax, check_regions);
}

// Moves the data segment so that the RELRO end falls on a common page.
void adjust_relro(xof_boolean *relax, xof_boolean check_regions) {
  knexp_dataseg &ds = expld.dataseg;
  ds.phase = exp_dataseg_relro_adjust;
  xof_vma maxpage = ds.maxpagesize;
  // Below min_base the page is still mapped read-only.
  xof_vma min_base = round_up(ds.min_base, maxpage);
  xof_vma old_base = ds.base;
  ds.base += (0 - ds.relro_end) & (ds.pagesize - 1);
  xof_vma relro_end = round_up(ds.relro_end, ds.pagesize);
  if (min_base + maxpage < ds.base) {
    ds.base -= maxpage;
    relro_end -= maxpage;
  }
  resize(relax, check_regions);

  if (ds.relro_end > relro_end) {
    // Alignment between the markers padded the RELRO end past the page:
    // start lower by the largest alignment in between.
    unsigned int max_alignment_power = 0;
    for (asection *sec = link_info.output_xof->sections; sec != nullptr; sec = sec->next)
      if (sec->vma >= ds.base && sec->vma < ds.relro_end &&
          sec->alignment_power > max_alignment_power)
        max_alignment_power = sec->alignment_power;
    xof_vma step = max_alignment_power < 64 ? static_cast<xof_vma>(1) << max_alignment_power : 0;
    if (step != 0 && step < ds.pagesize) {
      if (ds.base - step < old_base)
        ds.base += ds.pagesize;
      ds.base -= step;
      resize(relax, check_regions);
    }
  }
  link_info.relro_start = ds.base;
  link_info.relro_end = ds.relro_end;
}

bool power_of_two(xof_vma v) { return v != 0 && (v & (v - 1)) == 0; }

} // namespace

void lang_size_sections(xof_boolean *relax, xof_boolean check_regions) {
  knexp_dataseg &ds = expld.dataseg;
  expld.phase = lang_allocating_phase_enum;
  ds.phase = exp_dataseg_none;
  one_lang_size_sections_pass(relax, check_regions);

  // Page arithmetic needs page sizes that are powers of two.
  bool pages_ok = power_of_two(ds.pagesize) && power_of_two(ds.maxpagesize);
  if (ds.phase == exp_dataseg_end_seen && link_info.relro && ds.relro_end != 0 && pages_ok) {
    adjust_relro(relax, check_regions);
  } else if (ds.phase == exp_dataseg_end_seen && pages_ok) {
    // A page is saved when the segment's head and tail fit in one common page.
    xof_vma first = (0 - ds.base) & (ds.pagesize - 1);
    xof_vma last = ds.end & (ds.pagesize - 1);
    if (first != 0 && last != 0 &&
        (ds.base & ~(ds.pagesize - 1)) != (ds.end & ~(ds.pagesize - 1)) &&
        first + last <= ds.pagesize) {
      ds.phase = exp_dataseg_adjust;
      resize(relax, check_regions);
    }
  }
  expld.phase = lang_final_phase_enum;
}

// ---- Is there anything to protect?

namespace {
void find_relro_section_callback(lang_wild_statement_type *, wildcard_list *, asection *section,
                                 lang_input_statement_type *, void *data) {
  asection *o = section->output_section;
  if (o != nullptr && o->owner == link_info.output_xof && (o->flags & SECT_DROP_FROM_OUTPUT) == 0 &&
      (section->flags & SECT_ALLOCATE) != 0 && (section->flags & SECT_NOLOAD) == 0 &&
      (section->flags & (SECT_TLS_DATA | SECT_LOADABLE)) != SECT_TLS_DATA && section->size != 0)
    *static_cast<xof_boolean *>(data) = true;
}
} // namespace

void lang_find_relro_sections_1(lang_statement_union *s, xof_boolean *has_relro_section) {
  for (; s != nullptr && !*has_relro_section; s = s->header.next) {
    if (s == expld.dataseg.relro_end_stat)
      break;
    switch (s->header.type) {
    case lang_wild_statement_enum:
      walk_wild(&s->wild_statement, find_relro_section_callback, has_relro_section);
      break;
    case lang_constructors_statement_enum:
      lang_find_relro_sections_1(constructor_list.head, has_relro_section);
      break;
    case lang_output_section_statement_enum:
      lang_find_relro_sections_1(s->output_section_statement.children.head, has_relro_section);
      break;
    case lang_group_statement_enum:
      lang_find_relro_sections_1(s->group_statement.children.head, has_relro_section);
      break;
    default:
      break;
    }
  }
}

void lang_find_relro_sections(void) {
  xof_boolean has_relro_section = false;
  lang_find_relro_sections_1(expld.dataseg.relro_start_stat, &has_relro_section);
  if (!has_relro_section)
    link_info.relro = false;
}
