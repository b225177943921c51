// What memory regions and program headers do to the layout: the region chosen
// by a section's flags, the overflow checks, the program headers handed to
// the output, and the segment split between regions. The records themselves
// and their builders are in knlang-region.cc.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kn/knlang-layout2.h"
#include "kn/knlang-region.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/xmalloc.h"
#include "xof/xof-queries.h"

namespace {
constexpr const char DEFAULT_MEMORY_REGION[] = "*default*";
constexpr unsigned long PT_INTERP_TYPE = 3;
} // namespace

lang_memory_region_type *lang_memory_default(asection *section) {
  flagword sec_flags = section->flags;
  // An allocated section that is neither read-only nor code counts as data.
  if ((sec_flags & (SECT_ALLOCATE | SECT_NOT_WRITABLE | SECT_HOLDS_CODE)) == SECT_ALLOCATE)
    sec_flags |= SECT_HOLDS_DATA;
  for (lang_memory_region_type *p = lang_memory_region_list; p != nullptr; p = p->next)
    if ((p->flags & sec_flags) != 0 && (p->not_flags & sec_flags) == 0)
      return p;
  return lang_memory_region_lookup(DEFAULT_MEMORY_REGION, false);
}

void os_region_check(lang_output_section_statement_type *os, lang_memory_region_type *region,
                     etree_type *tree, xof_vma base) {
  bool in_order =
      region->origin <= region->current && region->current - region->origin <= region->length;
  // A section that ends exactly at the end of the region fits.
  bool ends_at_end = region->current == region->origin + region->length && base != 0;
  if (in_order || ends_at_end)
    return;
  if (tree != nullptr) {
    einfo("%X%P: address 0x%v of %B section `%s' is not within region `%s'\n", region->current,
          os->xof_section->owner, os->xof_section->name, region->name_list.name);
  } else if (!region->had_full_message) {
    region->had_full_message = true;
    einfo("%X%P: %B section `%s' will not fit in region `%s'\n", os->xof_section->owner,
          os->xof_section->name, region->name_list.name);
  }
}

void lang_report_region_overflows(void) {
  for (lang_memory_region_type *m = lang_memory_region_list; m != nullptr; m = m->next)
    if (m->had_full_message) {
      // All 64 bits of the excess, whatever the host's long is.
      char buf[32];
      snprintf(buf, sizeof buf, "%" PRId64,
               static_cast<int64_t>(m->current - (m->origin + m->length)));
      einfo("%X%P: region `%s' overflowed by %s bytes\n", m->name_list.name, buf);
    }
}

// ---- Program headers

namespace {
lang_output_section_statement_type *next_os(lang_output_section_statement_type *os) {
  return os->next != nullptr ? &os->next->output_section_statement : nullptr;
}

// The headers take their flags and load address once, before sizing: a value
// not known by then, such as an undefined symbol's, would silently become 0.
xof_vma phdr_value(etree_type *tree, const char *what) {
  exp_fold_tree_no_dot(tree);
  if (!expld.result.valid_p) {
    lineno = tree->type.lineno;
    einfo("%F%S: nonconstant expression for %s\n", what);
  }
  return expld.result.value;
}
} // namespace

void lang_record_phdrs(void) {
  if (lang_phdr_list == nullptr)
    return;
  size_t alc = 10;
  auto *secs = static_cast<asection **>(xmalloc(alc * sizeof(asection *)));
  lang_output_section_phdr_list *last = nullptr;
  lang_output_section_statement_type *first =
      &lang_output_section_statement.head->output_section_statement;

  for (lang_phdr *l = lang_phdr_list; l != nullptr; l = l->next) {
    unsigned int c = 0;
    for (lang_output_section_statement_type *os = first; os != nullptr; os = next_os(os)) {
      if (os->constraint < 0)
        continue;
      lang_output_section_phdr_list *pl = os->phdrs;
      if (pl != nullptr) {
        last = pl;
      } else {
        if (os->sectype == noload_section || os->xof_section == nullptr ||
            (os->xof_section->flags & SECT_ALLOCATE) == 0)
          continue;
        // Sections without a list never join the interpreter's header.
        if (l->type == PT_INTERP_TYPE)
          continue;
        if (last == nullptr) {
          // Sections before the first list take the first list that follows.
          for (lang_output_section_statement_type *t = os; t != nullptr; t = next_os(t))
            if (t->phdrs != nullptr) {
              last = t->phdrs;
              break;
            }
          if (last == nullptr)
            einfo("%F%P: no sections assigned to phdrs\n");
        }
        pl = last;
      }
      if (os->xof_section == nullptr)
        continue;
      for (; pl != nullptr; pl = pl->next)
        if (strcmp(pl->name, l->name) == 0) {
          if (c >= alc) {
            alc *= 2;
            secs = static_cast<asection **>(xrealloc(secs, alc * sizeof(asection *)));
          }
          secs[c++] = os->xof_section;
          pl->used = true;
        }
    }

    flagword flags = l->flags != nullptr ? phdr_value(l->flags, "phdr flags") : 0;
    xof_vma at = l->at != nullptr ? phdr_value(l->at, "phdr load address") : 0;
    if (!xof_record_phdr(link_info.output_xof, l->type, l->flags != nullptr, flags,
                         l->at != nullptr, at, l->filehdr, l->phdrs, c, secs))
      einfo("%F%P: xof_record_phdr failed: %E\n");
  }
  free(secs);

  for (lang_output_section_statement_type *os = first; os != nullptr; os = next_os(os)) {
    if (os->constraint < 0 || os->xof_section == nullptr)
      continue;
    for (lang_output_section_phdr_list *pl = os->phdrs; pl != nullptr; pl = pl->next)
      if (!pl->used && strcmp(pl->name, "NONE") != 0)
        einfo("%X%P: section `%s' assigned to non-existent phdr `%s'\n", os->name, pl->name);
  }
}

xof_boolean knlang_override_segment_assignment(xof_link_info *, xof *, asection *current,
                                               asection *previous, xof_boolean new_segment) {
  if (new_segment)
    return true;
  if (current == nullptr || previous == nullptr)
    return new_segment;
  lang_output_section_statement_type *cur =
      lang_output_section_statement_lookup(current->name, 0, false);
  lang_output_section_statement_type *prev =
      lang_output_section_statement_lookup(previous->name, 0, false);
  if (cur == nullptr || prev == nullptr)
    return new_segment;
  // Sections of different memory regions never share a segment.
  return cur->region != prev->region;
}
