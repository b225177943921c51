// Sizing: one walk over the statement tree with a running location counter
// gives every output section its address, load address and size, every input
// section its offset, and inserts the padding that alignment and moves of "."
// leave; the drivers around it repeat it, relax, strip empty output sections
// and do the final assignments.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlang-layout2.h"
#include "kn/knlang-prune.h"
#include "kn/knlang-tbss.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "xof/reloc.h"

int opb_shift = 0;
xof_boolean stripped_excluded_sections = false;

namespace {

constexpr const char DEFAULT_MEMORY_REGION[] = "*default*";

xof_vma align_power(xof_vma addr, unsigned int align) {
  if (align >= 64)
    return addr;
  xof_vma mask = (static_cast<xof_vma>(1) << align) - 1;
  return (addr + mask) & ~mask;
}

// Not allocated, NOLOAD, or thread-local without file contents (.tbss).
bool ignore_section(const asection *s) {
  return (s->flags & SECT_NOLOAD) != 0 || (s->flags & SECT_ALLOCATE) == 0 ||
         (s->flags & (SECT_LOADABLE | SECT_TLS_DATA)) == SECT_TLS_DATA;
}

// .tbss takes no address space in a final link.
bool takes_address_space(const asection *s) {
  return (s->flags & SECT_CONTENTS_PRESENT) != 0 || (s->flags & SECT_TLS_DATA) == 0 ||
         link_info.relocatable;
}

unsigned int data_size(unsigned int type) {
  unsigned int size;
  switch (type) {
  case QUAD:
  case SQUAD:
    size = 8;
    break;
  case LONG:
    size = 4;
    break;
  case SHORT:
    size = 2;
    break;
  case BYTE:
    size = 1;
    break;
  default:
    kn_abort("knlang", __LINE__, "data_size");
  }
  if (size < TO_SIZE(1))
    size = TO_SIZE(1);
  return size;
}

bool is_just_syms(const asection *i) {
  // Without such inputs the owner need not be looked at.
  if (!lang_just_syms_input_seen)
    return false;
  auto *f =
      i->owner != nullptr ? static_cast<lang_input_statement_type *>(i->owner->usrdata) : nullptr;
  return f != nullptr && f->just_syms_flag;
}

fill_type zero_fill = {1, {0}};

// The walks over the statement tree wait on memory at each input section: the
// sections of the statements some places ahead are fetched while one is seen.
class section_fetcher {
public:
  explicit section_fetcher(lang_statement_union *s) : ahead(s) {
    for (int i = 0; i < distance && ahead != nullptr; i++)
      advance();
  }
  void step() {
    if (ahead != nullptr)
      advance();
  }

private:
  static constexpr int distance = 16;
  void advance() {
    if (ahead->header.type == lang_input_section_enum) {
      const asection *i = ahead->input_section.section;
      __builtin_prefetch(&i->flags);
      __builtin_prefetch(&i->output_offset);
      __builtin_prefetch(&i->alignment_power);
    }
    ahead = ahead->header.next;
  }
  lang_statement_union *ahead;
};

// A pad belongs at the link `ptr`; `holder` is the statement whose link it is
// (none at the head of a list). A pad of the same output section on either
// side of the link from an earlier pass is reused instead of adding another.
void insert_pad(lang_statement_union *holder, lang_statement_union **ptr, fill_type *fill,
                xof_size_type size, asection *output_section, xof_vma dot) {
  lang_statement_union *pad = holder;
  if (pad != nullptr && pad->header.type == lang_padding_statement_enum &&
      pad->padding_statement.output_section == output_section) {
    // reuse the pad before the link
  } else if ((pad = *ptr) != nullptr && pad->header.type == lang_padding_statement_enum &&
             pad->padding_statement.output_section == output_section) {
    // reuse the pad after the link
  } else {
    pad = static_cast<lang_statement_union *>(stat_alloc(sizeof(lang_padding_statement_type)));
    pad->header.next = *ptr;
    *ptr = pad;
    pad->header.type = lang_padding_statement_enum;
    pad->padding_statement.output_section = output_section;
    xof_link_order &order = pad->padding_statement.order;
    order = xof_link_order{};
    fill_type *pattern = fill != nullptr ? fill : &zero_fill;
    order.u.data.contents = pattern->data;
    order.data_size = static_cast<unsigned int>(pattern->size);
  }
  pad->padding_statement.order.offset = dot - output_section->vma;
  pad->padding_statement.order.size = size;
  output_section->size += size;
}

xof_vma size_input_section(lang_statement_union *holder, lang_statement_union **this_ptr,
                           lang_output_section_statement_type *os, fill_type *fill, xof_vma dot) {
  asection *i = (*this_ptr)->input_section.section;
  asection *o = os->xof_section;
  if (is_just_syms(i) || (i->flags & SECT_DROP_FROM_OUTPUT) != 0) {
    i->output_offset = i->vma - o->vma;
    return dot;
  }
  if (os->subsection_alignment != -1)
    i->alignment_power = os->subsection_alignment;
  if (o->alignment_power < i->alignment_power)
    o->alignment_power = i->alignment_power;

  xof_vma alignment_needed = align_power(dot, i->alignment_power) - dot;
  if (alignment_needed != 0) {
    insert_pad(holder, this_ptr, fill, TO_SIZE(alignment_needed), o, dot);
    dot += alignment_needed;
  }
  i->output_offset = dot - o->vma;
  dot += TO_ADDR(i->size);
  o->size = TO_SIZE(dot - o->vma);
  return dot;
}

// Messages print 64-bit counts whatever the host's long is.
void warn_changed_start(const char *name, xof_vma delta) {
  char buf[32];
  snprintf(buf, sizeof buf, "%" PRIu64, static_cast<uint64_t>(delta));
  einfo("%P: warning: changing start of section %s by %s bytes\n", name, buf);
}

bool other_regions_declared() {
  return lang_memory_region_list != nullptr &&
         (strcmp(lang_memory_region_list->name_list.name, DEFAULT_MEMORY_REGION) != 0 ||
          lang_memory_region_list->next != nullptr);
}

xof_vma size_output_section(lang_output_section_statement_type *os, lang_statement_union *s,
                            xof_vma dot, xof_boolean *relax, xof_boolean check_regions) {
  if (os->addr_tree == nullptr && link_info.relocatable && link_info.output_xof != nullptr &&
      (link_info.output_xof->xvec->flavour == xof_target_coff_flavour ||
       link_info.output_xof->xvec->flavour == xof_target_ecoff_flavour))
    os->addr_tree = exp_intop(0);

  if (os->addr_tree != nullptr) {
    os->processed_vma = false;
    exp_fold_tree(os->addr_tree, xof_abs_section_ptr, &dot);
    if (expld.result.valid_p) {
      dot = expld.result.value;
      if (expld.result.section != nullptr)
        dot += expld.result.section->vma;
    } else if (expld.phase != lang_mark_phase_enum) {
      einfo("%F%S: non constant or forward reference address expression for section %s\n",
            os->name);
    }
  }

  asection *osec = os->xof_section;
  if (osec == nullptr)
    return dot; // removed or never created

  if ((osec->flags & SECT_COFF_SHLIB_IMAGE) != 0 && link_info.output_xof != nullptr &&
      (link_info.output_xof->xvec->flavour == xof_target_coff_flavour ||
       link_info.output_xof->xvec->flavour == xof_target_ecoff_flavour)) {
    lang_statement_union *only = os->children.head;
    if (only == nullptr || only->header.next != nullptr ||
        only->header.type != lang_input_section_enum) {
      einfo("%P%X: Internal error on COFF shared library section %s\n", os->name);
      return dot;
    }
    asection *input = only->input_section.section;
    osec->vma = input->vma;
    osec->lma = input->vma;
    osec->user_set_vma = 1;
    osec->size = input->size;
    return dot;
  }

  xof_vma newdot = dot;
  if (xof_is_abs_section(osec)) {
    if (osec->vma != 0)
      info_assert("knlang", __LINE__);
  } else {
    int align;
    if (os->addr_tree == nullptr) {
      if (os->region == nullptr || ((osec->flags & (SECT_ALLOCATE | SECT_LOADABLE)) != 0 &&
                                    strcmp(os->region->name_list.name, DEFAULT_MEMORY_REGION) == 0))
        os->region = lang_memory_default(osec);

      // A loadable section left to "*default*" beside declared regions could
      // make an enormous file.
      if (!os->ignored && !ignore_section(osec) && !link_info.relocatable && check_regions &&
          expld.phase != lang_mark_phase_enum &&
          strcmp(os->region->name_list.name, DEFAULT_MEMORY_REGION) == 0 &&
          other_regions_declared()) {
        if (command_line.check_section_addresses)
          einfo("%P%F: error: no memory region specified for loadable section `%s'\n", osec->name);
        else
          einfo("%P: warning: no memory region specified for loadable section `%s'\n", osec->name);
      }
      newdot = tbss_run_start(osec, os->region->current);
      align = osec->alignment_power;
    } else {
      align = os->section_alignment;
    }

    if (align > 0) {
      xof_vma savedot = newdot;
      newdot = align_power(newdot, align);
      if (newdot != savedot && (config.warn_section_align || os->addr_tree != nullptr) &&
          expld.phase != lang_mark_phase_enum)
        warn_changed_start(os->name, newdot - savedot);
    }
    osec->vma = newdot;
    osec->lma = newdot;
    osec->user_set_vma = 1;
    osec->output_offset = 0;
  }

  lang_size_sections_1(&os->children.head, os, os->fill, newdot, relax, check_regions);
  os->processed_vma = true;

  if (xof_is_abs_section(osec) || os->ignored) {
    // Nothing may grow here once empty sections have been stripped.
    if (osec->size != 0)
      info_assert("knlang", __LINE__);
  } else {
    dot = osec->vma;
    xof_vma block = os->block_value != 0 ? os->block_value : 1;
    xof_vma after = (dot + TO_ADDR(osec->size) + block - 1) & -block;
    osec->size = TO_SIZE(after - osec->vma);
  }

  lang_memory_region_type *r = os->region;
  if (r == nullptr)
    r = lang_memory_region_lookup(DEFAULT_MEMORY_REGION, false);

  if (os->load_base != nullptr) {
    osec->lma = exp_get_abs_int(os->load_base, 0, "load base");
  } else if (os->lma_region != nullptr) {
    xof_vma lma = os->lma_region->current;
    if (os->section_alignment != -1)
      lma = align_power(lma, os->section_alignment);
    osec->lma = lma;
  } else if (r->last_os != nullptr && (osec->flags & SECT_ALLOCATE) != 0) {
    asection *last = r->last_os->xof_section;
    if (dot < last->vma && osec->size != 0 && dot + osec->size <= last->vma) {
      // Dot moved backwards without overlap: keep the load address at the address.
      if (last->vma != last->lma)
        einfo("%P: warning: dot moved backwards before `%s'\n", os->name);
    } else {
      xof_vma lma =
          os->sectype == overlay_section ? last->lma + last->size : dot + (last->lma - last->vma);
      if (os->section_alignment != -1)
        lma = align_power(lma, os->section_alignment);
      osec->lma = lma;
    }
  }
  os->processed_lma = true;

  if (xof_is_abs_section(osec) || os->ignored)
    return dot;

  // Tracking starts at a non-empty section or one with its own load address,
  // so that a moved text start does not make later sections warn.
  if (((osec->flags & SECT_CONTENTS_PRESENT) != 0 || (osec->flags & SECT_TLS_DATA) == 0) &&
      (osec->flags & SECT_ALLOCATE) != 0 &&
      (osec->size != 0 || (r->last_os == nullptr && osec->vma != osec->lma) ||
       (r->last_os != nullptr && dot >= r->last_os->xof_section->vma)) &&
      os->lma_region == nullptr && !link_info.relocatable)
    r->last_os = &s->output_section_statement;

  if (takes_address_space(osec))
    dot += TO_ADDR(osec->size);
  dot = tbss_run_dot_after(osec, dot);

  if (os->update_dot_tree != nullptr)
    exp_fold_tree(os->update_dot_tree, xof_abs_section_ptr, &dot);

  if (os->region != nullptr &&
      ((osec->flags & SECT_NOLOAD) == 0 || (osec->flags & (SECT_ALLOCATE | SECT_LOADABLE)) != 0)) {
    os->region->current = dot;
    if (check_regions)
      os_region_check(os, os->region, os->addr_tree, osec->vma);
    if (os->lma_region != nullptr && os->lma_region != os->region &&
        (osec->flags & SECT_LOADABLE) != 0) {
      os->lma_region->current = osec->lma + TO_ADDR(osec->size);
      if (check_regions)
        os_region_check(os, os->lma_region, nullptr, osec->lma);
    }
  }
  return dot;
}

} // namespace

void init_opb(void) {
  unsigned int x = xof_arch_mach_octets_per_byte(knfile_output_architecture, knfile_output_machine);
  opb_shift = 0;
  if (x > 1)
    while ((x & 1) == 0) {
      x >>= 1;
      ++opb_shift;
    }
  if (x != 1)
    info_assert("knlang", __LINE__);
}

xof_vma lang_size_sections_1(lang_statement_union **prev, lang_output_section_statement_type *os,
                             fill_type *fill, xof_vma dot, xof_boolean *relax,
                             xof_boolean check_regions) {
  lang_statement_union *holder = nullptr;
  section_fetcher fetcher(*prev);
  for (lang_statement_union *s = *prev; s != nullptr; s = s->header.next) {
    fetcher.step();
    switch (s->header.type) {
    case lang_output_section_statement_enum:
      dot = size_output_section(&s->output_section_statement, s, dot, relax, check_regions);
      break;
    case lang_constructors_statement_enum:
      dot = lang_size_sections_1(&constructor_list.head, os, fill, dot, relax, check_regions);
      break;
    case lang_data_statement_enum: {
      asection *o = os->xof_section;
      s->data_statement.output_offset = dot - o->vma;
      s->data_statement.output_section = o;
      // Marks the provided symbols the expression names; the value comes later.
      exp_fold_tree(s->data_statement.exp, xof_abs_section_ptr, &dot);
      unsigned int size = data_size(s->data_statement.type);
      dot += TO_ADDR(size);
      o->size += size;
      break;
    }
    case lang_reloc_statement_enum: {
      asection *o = os->xof_section;
      s->reloc_statement.output_offset = dot - o->vma;
      s->reloc_statement.output_section = o;
      unsigned int size = xof_get_reloc_size(s->reloc_statement.howto);
      dot += TO_ADDR(size);
      o->size += size;
      break;
    }
    case lang_wild_statement_enum:
      dot = lang_size_sections_1(&s->wild_statement.children.head, os, fill, dot, relax,
                                 check_regions);
      break;
    case lang_object_symbols_statement_enum:
      link_info.create_object_symbols_section = os->xof_section;
      break;
    case lang_input_section_enum: {
      asection *i = s->input_section.section;
      if (relax != nullptr) {
        xof_boolean again = false;
        if (!i->owner->xvec->_xof_relax_section(i->owner, i, &link_info, &again))
          einfo("%P%F: can't relax section: %E\n");
        if (again)
          *relax = true;
      }
      dot = size_input_section(holder, prev, os, os->fill, dot);
      // A pad inserted before the section now holds the link to it.
      while (*prev != s) {
        holder = *prev;
        prev = &holder->header.next;
      }
      break;
    }
    case lang_fill_statement_enum:
      s->fill_statement.output_section = os->xof_section;
      fill = s->fill_statement.fill;
      break;
    case lang_assignment_statement_enum: {
      xof_vma newdot = dot;
      etree_type *tree = s->assignment_statement.exp;
      expld.dataseg.relro = exp_dataseg_relro_none;
      exp_fold_tree(tree, os->xof_section, &newdot);
      lang_record_relro_marker(s);

      if ((tree->type.node_class == etree_provided || tree->type.node_class == etree_assign) &&
          strcmp(tree->assign.dst, ".") != 0)
        os->section_relative_symbol = 1;

      if (!os->ignored) {
        if (os == abs_output_section) {
          lang_memory_region_lookup(DEFAULT_MEMORY_REGION, false)->current = newdot;
        } else if (newdot != dot) {
          // After the statement: the assignment may read dot when relaxing.
          insert_pad(s, &s->header.next, fill, TO_SIZE(newdot - dot), os->xof_section, dot);
          holder = s;
          prev = &s->header.next;
          s = s->header.next; // a pad made now is not zeroed below
          if ((os->flags & SECT_NOLOAD) == 0)
            os->xof_section->flags |= SECT_ALLOCATE;
        }
        dot = newdot;
      }
      break;
    }
    case lang_padding_statement_enum:
      // Pads of an earlier pass shrink to nothing and grow again where needed.
      s->padding_statement.order.size = 0;
      s->padding_statement.order.offset = dot - os->xof_section->vma;
      break;
    case lang_group_statement_enum:
      dot = lang_size_sections_1(&s->group_statement.children.head, os, fill, dot, relax,
                                 check_regions);
      break;
    case lang_input_statement_enum:
    case lang_output_statement_enum:
    case lang_target_statement_enum:
    case lang_insert_statement_enum:
    case lang_address_statement_enum:
      break;
    default:
      kn_abort("knlang", __LINE__, "lang_size_sections_1");
    }
    holder = s;
    prev = &s->header.next;
  }
  return dot;
}

void one_lang_size_sections_pass(xof_boolean *relax, xof_boolean check_regions) {
  lang_statement_iteration++;
  tbss_run_reset();
  lang_size_sections_1(&statement_list.head, abs_output_section, nullptr, 0, relax, check_regions);
}

void lang_relax_sections(xof_boolean need_layout) {
  if (command_line.disable_target_specific_optimizations == 0) {
    int n = link_info.relax_pass;
    link_info.relax_pass = 0;
    while (n-- > 0) {
      xof_boolean relax_again;
      link_info.relax_trip = -1;
      do {
        link_info.relax_trip++;
        lang_do_assignments();
        lang_reset_memory_regions();
        relax_again = false;
        lang_size_sections(&relax_again, false);
      } while (relax_again);
      link_info.relax_pass++;
    }
    need_layout = true;
  }
  if (need_layout) {
    // The last sizing, with the region checks.
    lang_do_assignments();
    lang_reset_memory_regions();
    lang_size_sections(nullptr, true);
  }
}

// ---- Final assignments

namespace {

xof_vma lang_do_assignments_1(lang_statement_union *s, lang_output_section_statement_type *os,
                              fill_type *fill, xof_vma dot);
void assign_in_output_section(lang_output_section_statement_type *tos, xof_vma dot);

xof_vma assign_statement(lang_statement_union *s, lang_output_section_statement_type *os,
                         fill_type *&fill, xof_vma dot) {
  switch (s->header.type) {
  case lang_constructors_statement_enum:
    dot = lang_do_assignments_1(constructor_list.head, os, fill, dot);
    break;
  case lang_output_section_statement_enum: {
    lang_output_section_statement_type *tos = &s->output_section_statement;
    asection *osec = tos->xof_section;
    if (osec != nullptr && !tos->ignored) {
      dot = osec->vma;
      assign_in_output_section(tos, dot);
      if (takes_address_space(osec))
        dot += TO_ADDR(osec->size);
      dot = tbss_run_dot_after(osec, dot);
      if (tos->update_dot_tree != nullptr)
        exp_fold_tree(tos->update_dot_tree, xof_abs_section_ptr, &dot);
    }
    break;
  }
  case lang_wild_statement_enum:
    dot = lang_do_assignments_1(s->wild_statement.children.head, os, fill, dot);
    break;
  case lang_data_statement_enum:
    exp_fold_tree(s->data_statement.exp, xof_abs_section_ptr, &dot);
    if (!expld.result.valid_p)
      einfo("%F%P: invalid data statement\n");
    s->data_statement.value = expld.result.value;
    if (expld.result.section != nullptr)
      s->data_statement.value += expld.result.section->vma;
    dot += TO_ADDR(data_size(s->data_statement.type));
    break;
  case lang_reloc_statement_enum:
    exp_fold_tree(s->reloc_statement.addend_exp, xof_abs_section_ptr, &dot);
    if (!expld.result.valid_p)
      einfo("%F%P: invalid reloc statement\n");
    s->reloc_statement.addend_value = expld.result.value;
    dot += TO_ADDR(xof_get_reloc_size(s->reloc_statement.howto));
    break;
  case lang_input_section_enum: {
    asection *in = s->input_section.section;
    if ((in->flags & SECT_DROP_FROM_OUTPUT) == 0)
      dot += TO_ADDR(in->size);
    break;
  }
  case lang_fill_statement_enum:
    fill = s->fill_statement.fill;
    break;
  case lang_assignment_statement_enum:
    exp_fold_tree(s->assignment_statement.exp, os->xof_section, &dot);
    break;
  case lang_padding_statement_enum:
    dot += TO_ADDR(s->padding_statement.order.size);
    break;
  case lang_group_statement_enum:
    dot = lang_do_assignments_1(s->group_statement.children.head, os, fill, dot);
    break;
  case lang_object_symbols_statement_enum:
  case lang_output_statement_enum:
  case lang_target_statement_enum:
  case lang_input_statement_enum:
  case lang_insert_statement_enum:
  case lang_address_statement_enum:
    break;
  default:
    kn_abort("knlang", __LINE__, "lang_do_assignments_1");
  }
  return dot;
}

xof_vma lang_do_assignments_1(lang_statement_union *s, lang_output_section_statement_type *os,
                              fill_type *fill, xof_vma dot) {
  section_fetcher fetcher(s);
  for (; s != nullptr; s = s->header.next) {
    fetcher.step();
    dot = assign_statement(s, os, fill, dot);
  }
  return dot;
}

// Whether the statement does nothing but move the location counter (or nothing at
// all), reading neither it nor anything else a later statement could see: input
// sections, padding and fill, and wild statements that hold only those.
bool only_moves_dot(const lang_statement_union *s) {
  switch (s->header.type) {
  case lang_input_section_enum:
  case lang_padding_statement_enum:
  case lang_fill_statement_enum:
  case lang_object_symbols_statement_enum:
  case lang_output_statement_enum:
  case lang_target_statement_enum:
  case lang_input_statement_enum:
  case lang_insert_statement_enum:
  case lang_address_statement_enum:
    return true;
  case lang_wild_statement_enum:
    for (const lang_statement_union *c = s->wild_statement.children.head; c != nullptr;
         c = c->header.next)
      if (c->header.type != lang_input_section_enum &&
          c->header.type != lang_padding_statement_enum &&
          c->header.type != lang_fill_statement_enum)
        return false;
    return true;
  default:
    return false;
  }
}

// An output section's statements, as lang_do_assignments_1 does them, save that those
// which only move the location counter and come after the last statement that may
// read it are passed over: what they would leave in the counter is never read, as
// the section's size, not the counter, moves the outer one on. The input sections of
// such statements, most of a section's, are then never fetched.
void assign_in_output_section(lang_output_section_statement_type *tos, xof_vma dot) {
  // Looked for from the end, so that only the statements after it are looked into.
  std::vector<lang_statement_union *> statements;
  for (lang_statement_union *s = tos->children.head; s != nullptr; s = s->header.next)
    statements.push_back(s);
  size_t end = statements.size();
  while (end > 0 && only_moves_dot(statements[end - 1]))
    end--;
  fill_type *fill = tos->fill;
  for (size_t i = 0; i < end; i++)
    dot = assign_statement(statements[i], tos, fill, dot);
}

lang_output_section_statement_type *first_output_section_statement() {
  return &lang_output_section_statement.head->output_section_statement;
}

lang_output_section_statement_type *next_os(lang_output_section_statement_type *os) {
  return os->next != nullptr ? &os->next->output_section_statement : nullptr;
}

bool section_removed_from_list(const xof *abfd, const asection *s) {
  return s->next == nullptr ? abfd->section_last != s : s->next->prev != s;
}

void section_list_remove(xof *abfd, asection *s) {
  asection *next = s->next;
  asection *prev = s->prev;
  if (prev != nullptr)
    prev->next = next;
  else
    abfd->sections = next;
  if (next != nullptr)
    next->prev = prev;
  else
    abfd->section_last = prev;
}

} // namespace

void lang_do_assignments(void) {
  lang_statement_iteration++;
  tbss_run_reset();
  lang_do_assignments_1(statement_list.head, abs_output_section, nullptr, 0);
}

void lang_reset_memory_regions(void) {
  for (lang_memory_region_type *p = lang_memory_region_list; p != nullptr; p = p->next) {
    p->current = p->origin;
    p->last_os = nullptr;
  }
  for (lang_output_section_statement_type *os = first_output_section_statement(); os != nullptr;
       os = next_os(os)) {
    os->processed_vma = false;
    os->processed_lma = false;
  }
  for (asection *o = link_info.output_xof->sections; o != nullptr; o = o->next) {
    // The size of this pass is what relaxation compares against.
    if (!xof_section_set_rawsize(o, o->size))
      einfo("%P%F: cannot size section %s: %E\n", o->name);
    o->size = 0;
  }
}

void strip_excluded_output_sections(void) {
  // Only the map and relaxation read the statements of left-out sections from here on;
  // the walk of output sections' inputs below still finds them where they lie.
  if (lang_left_out_relocations_unread())
    lang_prune_left_out_relocation_inputs();
  if (expld.phase != lang_mark_phase_enum) {
    expld.phase = lang_mark_phase_enum;
    expld.dataseg.phase = exp_dataseg_none;
    one_lang_size_sections_pass(nullptr, false);
    lang_reset_memory_regions();
  }

  xof *output = link_info.output_xof;
  for (lang_output_section_statement_type *os = first_output_section_statement(); os != nullptr;
       os = next_os(os)) {
    if (os->constraint < 0)
      continue;
    asection *osec = os->xof_section;
    if (osec == nullptr)
      continue;

    bool exclude = xof_section_rawsize(osec) == 0 && (osec->flags & SECT_GC_ROOT) == 0 &&
                   !section_removed_from_list(output, osec);
    // Linker-made inputs such as the dynamic symbol table are sized later.
    if (exclude)
      for (lang_statement_union *p = osec->map_head.s; p != nullptr;
           p = p->input_section.section->map_head.s) {
        asection *in = p->input_section.section;
        if ((in->flags & SECT_MADE_BY_LINKER) != 0 && (in->flags & SECT_DROP_FROM_OUTPUT) == 0) {
          exclude = false;
          break;
        }
      }
    osec->map_head.s = nullptr;
    xof_section_set_map_tail(osec, xof_section_chain{});

    if (exclude) {
      // The statement keeps its section: expressions may still name it.
      if (!os->section_relative_symbol && os->update_dot_tree == nullptr)
        os->ignored = true;
      osec->flags |= SECT_DROP_FROM_OUTPUT;
      section_list_remove(output, osec);
      output->section_count--;
    }
  }
  stripped_excluded_sections = true;
}

int sort_sections_by_lma(const void *arg1, const void *arg2) {
  const asection *sec1 = *static_cast<const asection *const *>(arg1);
  const asection *sec2 = *static_cast<const asection *const *>(arg2);
  if (sec1->lma != sec2->lma)
    return sec1->lma < sec2->lma ? -1 : 1;
  if (sec1->id != sec2->id)
    return sec1->id < sec2->id ? -1 : 1;
  return 0;
}
