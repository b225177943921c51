// The functions and special names of scripts, and what each yields in each
// phase; the data-segment functions keep their state in expld.dataseg.
#include <cstring>

#include "kn/kn.h"
#include "kn/knexp.h"
#include "kn/knlang.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/lexsup.h"

namespace {

// Aborts instead of returning null, so callers can use the result untested.
xof_link_hash_table *link_hash(void) {
  // Symbols exist only once the output file (and with it the table) is open.
  if (link_info.hash == nullptr)
    kn_abort("knexp", __LINE__, "link_hash");
  return link_info.hash;
}

// Common symbols count as defined for DEFINED, although fold_symbol yields no value for them.
bool is_defined(const xof_link_hash_entry *h) {
  return h->type == xof_link_hash_defined || h->type == xof_link_hash_defweak ||
         h->type == xof_link_hash_common;
}

// Leaves the symbol's value in expld.result, or leaves the result invalid, as fold_name cleared
// it, when there is no value yet.
void fold_symbol(const char *name) {
  xof_link_hash_entry *h =
      xof_wrapped_link_hash_lookup(link_info.output_xof, &link_info, name, true, false, true);
  // The lookup creates missing entries, so null means that it failed and not that the symbol is
  // unknown.
  if (h == nullptr)
    einfo("%P%F: xof_link_hash_lookup failed: %E\n");

  // An input section's symbol is rebased on its output section: value 0x10 in a section placed at
  // output offset 0x200 becomes 0x210 relative to that output section.
  if (h->type == xof_link_hash_defined || h->type == xof_link_hash_defweak) {
    asection *section = h->u.def.section;
    if (xof_is_abs_section(section))
      new_abs(h->u.def.value);
    else if (section->output_section != nullptr)
      new_rel(h->u.def.value + section->output_offset, nullptr, section->output_section);
    else if (expld.phase != lang_mark_phase_enum && !expld.quiet)
      einfo("%X%S: unresolvable symbol `%s' referenced in expression\n", name);
    return;
  }
  // A quiet evaluation also stops before the code below, so it never turns a symbol into an
  // undefined reference.
  if (expld.quiet)
    return;

  // An assignment to dot needs its value at once, so there an undefined symbol is fatal in any
  // phase; elsewhere a later pass may still find it.
  if (expld.phase == lang_final_phase_enum || expld.assigning_to_dot)
    einfo("%F%S: undefined symbol `%s' referenced in expression\n", name);
  if (h->type == xof_link_hash_new) {
    // A symbol that a script only reads becomes a reference archives may resolve.
    h->type = xof_link_hash_undefined;
    h->u.undef.axof = nullptr;
    xof_link_hash_table *table = link_hash();
    // The last entry on the undefs list also has a null next, so only the comparison with the tail
    // shows that the symbol is not on the list yet.
    if (h->u.undef.next == nullptr && h != table->undefs_tail)
      xof_link_add_undef(table, h);
  }
}

// The output-section statement an ADDR-like function names; null when it does
// not exist, which is fatal only once sizing is over.
lang_output_section_statement_type *named_section(const char *name) {
  lang_output_section_statement_type *os = lang_output_section_statement_lookup(name, 0, false);
  if (os == nullptr && expld.phase == lang_final_phase_enum && !expld.quiet)
    einfo("%F%S: undefined section `%s' referenced in expression\n", name);
  return os;
}

// An AT expression, evaluated as sizing evaluates it for the load address:
// outside any output section and without dot, so that a number in it is an
// address wherever LOADADDR is read, not an offset into the current section.
void fold_load_base(etree_type *load_base) {
  xof_vma saved_dot = expld.dot;
  xof_vma *saved_dotp = expld.dotp;
  asection *saved_section = expld.section;
  expld.dot = 0;
  expld.dotp = nullptr;
  expld.section = xof_abs_section_ptr;
  exp_fold_tree_1(load_base);
  // An invalid result is left alone, so LOADADDR stays unknown until the AT expression can be
  // evaluated.
  if (expld.result.valid_p)
    make_abs();
  // The call sits inside a larger expression, whose remaining operands still need the caller's dot
  // and section.
  expld.dot = saved_dot;
  expld.dotp = saved_dotp;
  expld.section = saved_section;
}

} // namespace

// The result starts out invalid, and a case that breaks without setting it thereby reports "not
// known yet". That is how most names behave in the first phase, before any layout exists.
void fold_name(etree_type *tree) {
  memset(&expld.result, 0, sizeof expld.result);
  const char *name = tree->name.name;
  bool first = expld.phase == lang_first_phase_enum;

  switch (tree->type.node_code) {
  case SIZEOF_HEADERS:
    if (!first) {
      int size = 0;
      xof *output = link_info.output_xof;
      // The mark phase does not ask the target and uses 0 as a placeholder size.
      if (expld.phase != lang_mark_phase_enum && output != nullptr &&
          output->xvec->_xof_sizeof_headers != nullptr)
        size = output->xvec->_xof_sizeof_headers(output, &link_info);
      new_abs(static_cast<xof_vma>(static_cast<int64_t>(size)));
    }
    break;

  case DEFINED:
    // The first phase only registers the name, so that the iteration of its definition can be
    // looked up in later phases.
    if (first) {
      lang_track_definedness(name);
    } else {
      xof_link_hash_entry *h =
          xof_wrapped_link_hash_lookup(link_info.output_xof, &link_info, name, false, false, true);
      int def_iteration = lang_symbol_definition_iteration(name);
      // A definition recorded in a different iteration does not count, so an assignment left over
      // from an earlier pass does not make DEFINED true before this pass reaches it. An iteration
      // of -1 is accepted in any pass.
      bool defined = h != nullptr && is_defined(h) &&
                     (def_iteration == lang_statement_iteration || def_iteration == -1);
      new_rel(defined ? 1 : 0, nullptr, expld.section);
    }
    break;

  case NAME:
    if (first)
      break;
    // Dot is kept as an absolute address and has to be converted to the current section's terms.
    if (strcmp(name, ".") == 0)
      new_rel_from_abs(expld.dot);
    else
      fold_symbol(name);
    break;

  case ADDR:
    if (!first) {
      lang_output_section_statement_type *os = named_section(name);
      // The address is given as offset 0 in the section, so it follows the section if that moves;
      // until the section has been processed the result stays invalid.
      if (os != nullptr && os->processed_vma)
        new_rel(0, nullptr, os->xof_section);
    }
    break;

  case LOADADDR:
    if (!first) {
      lang_output_section_statement_type *os = named_section(name);
      if (os != nullptr && os->processed_lma) {
        // With no AT expression the load address already stored in the section is used; otherwise
        // the expression is evaluated again here.
        if (os->load_base == nullptr)
          new_abs(os->xof_section->lma);
        else
          fold_load_base(os->load_base);
      }
    }
    break;

  case SIZEOF:
  case ALIGNOF:
    if (!first) {
      lang_output_section_statement_type *os = named_section(name);
      // A section that does not exist has size and alignment 0, except in a final, non-quiet
      // evaluation, where named_section has already raised a fatal error.
      if (os == nullptr) {
        new_abs(0);
      } else if (os->processed_vma) {
        asection *s = os->xof_section;
        if (tree->type.node_code == SIZEOF) {
          unsigned int opb = xof_octets_per_byte(link_info.output_xof);
          // Sizes are kept in octets but scripts count in address units: 64 octets at 2 per unit
          // give 32. A unit of 0 is treated as 1 to avoid dividing by zero.
          new_abs(s->size / (opb != 0 ? opb : 1));
        } else {
          // Power 4 gives 16. Shifting a 64-bit value by 64 or more is undefined, so such powers
          // yield 0.
          new_abs(s->alignment_power < 64 ? static_cast<xof_vma>(1) << s->alignment_power : 0);
        }
      }
    }
    break;

  case LENGTH:
    // There is no phase test here or for ORIGIN, so both give a value even in the first phase.
    new_abs(lang_memory_region_lookup(name, false)->length);
    break;

  case ORIGIN:
    new_abs(lang_memory_region_lookup(name, false)->origin);
    break;

  case CONSTANT:
    if (strcmp(name, "MAXPAGESIZE") == 0)
      new_abs(config.maxpagesize);
    else if (strcmp(name, "COMMONPAGESIZE") == 0)
      new_abs(config.commonpagesize);
    else
      einfo("%F%S: unknown constant `%s' referenced in expression\n", name);
    break;

  default:
    info_assert("knexp", __LINE__);
    break;
  }
}

// The operand has already been folded into expld.result, and each case rewrites that in place.
void fold_unary_function(etree_type *tree) {
  bool first = expld.phase == lang_first_phase_enum;
  knexp_dataseg &ds = expld.dataseg;

  switch (tree->type.node_code) {
  case ALIGN_K:
    // With dot at 0x1234, ALIGN(0x100) gives 0x1300, expressed relative to the current section;
    // NEXT does the same rounding but leaves an absolute number.
    if (!first)
      new_rel_from_abs(align_n(expld.dot, expld.result.value));
    else
      expld.result.valid_p = false;
    break;

  case NEXT:
    if (!first) {
      make_abs();
      expld.result.value = align_n(expld.dot, expld.result.value);
    } else {
      expld.result.valid_p = false;
    }
    break;

  case ABSOLUTE:
    make_abs();
    break;

  case DATA_SEGMENT_END:
    // Has a value only outside output sections and after DATA_SEGMENT_ALIGN. The end is recorded
    // once, on leaving a seen phase; the adjusting and final passes just hand the operand through.
    if (!first && expld.section == xof_abs_section_ptr &&
        (ds.phase == exp_dataseg_align_seen || ds.phase == exp_dataseg_relro_seen ||
         ds.phase == exp_dataseg_adjust || ds.phase == exp_dataseg_relro_adjust ||
         expld.phase == lang_final_phase_enum)) {
      if (ds.phase == exp_dataseg_align_seen || ds.phase == exp_dataseg_relro_seen) {
        ds.phase = exp_dataseg_end_seen;
        ds.end = expld.result.value;
      }
    } else {
      expld.result.valid_p = false;
    }
    break;

  default:
    info_assert("knexp", __LINE__);
    break;
  }
}

// The right operand arrives in expld.result and the left in lhs. As r refers to the result itself,
// assigning to it destroys the right operand.
void fold_binary_function(etree_type *tree, const etree_value_type &lhs) {
  xof_vma &r = expld.result.value;
  bool first = expld.phase == lang_first_phase_enum;
  knexp_dataseg &ds = expld.dataseg;

  switch (tree->type.node_code) {
  case MAX_K:
    r = lhs.value > r ? lhs.value : r;
    break;

  case MIN_K:
    r = lhs.value < r ? lhs.value : r;
    break;

  case ALIGN_K:
    r = align_n(lhs.value, r);
    break;

  case DATA_SEGMENT_ALIGN: {
    // Stored ahead of the phase test, so it is set even by a pass that cannot evaluate the call.
    ds.relro = exp_dataseg_relro_start;
    if (first || expld.section != xof_abs_section_ptr ||
        !(ds.phase == exp_dataseg_none || ds.phase == exp_dataseg_adjust ||
          ds.phase == exp_dataseg_relro_adjust || expld.phase == lang_final_phase_enum)) {
      expld.result.valid_p = false;
      break;
    }
    xof_vma maxpage = lhs.value;
    // Copied before r is overwritten with the new address below.
    xof_vma commonpage = r;
    xof_vma dot = expld.dot;
    r = align_n(dot, maxpage);
    // The base was settled before this pass and is reused as it is, so that the relro end can land
    // on a page boundary.
    if (ds.phase == exp_dataseg_relro_adjust) {
      r = ds.base;
    } else if (ds.phase == exp_dataseg_adjust) {
      // With dot 0x12345, maximum page 0x10000 and common page 0x1000, r is 0x20000 and the term
      // adds 0x3000, giving 0x23000; the other branch would give 0x22345. The masks need page
      // sizes that are powers of two.
      if (commonpage < maxpage)
        r += (dot + commonpage - 1) & (maxpage - commonpage);
    } else {
      // One maximum page above the text, at the same offset within the page.
      r += dot & (maxpage - 1);
      // Only allocation records the segment. The move to align_seen is what lets
      // DATA_SEGMENT_RELRO_END and DATA_SEGMENT_END take effect later in the same pass.
      if (expld.phase == lang_allocating_phase_enum) {
        ds.phase = exp_dataseg_align_seen;
        ds.min_base = dot;
        ds.base = r;
        ds.pagesize = commonpage;
        ds.maxpagesize = maxpage;
        ds.relro_end = 0;
      }
    }
    break;
  }

  case DATA_SEGMENT_RELRO_END: {
    // The grammar stores the expression on the left and the pad on the right.
    ds.relro = exp_dataseg_relro_end;
    if (first || !(ds.phase == exp_dataseg_align_seen || ds.phase == exp_dataseg_adjust ||
                   ds.phase == exp_dataseg_relro_adjust || expld.phase == lang_final_phase_enum)) {
      expld.result.valid_p = false;
      break;
    }
    xof_vma exp = lhs.value;
    xof_vma pad = r;
    // Later passes leave relro_end as it was, so the final pass cannot disturb it.
    if (ds.phase == exp_dataseg_align_seen || ds.phase == exp_dataseg_relro_adjust)
      ds.relro_end = exp + pad;
    // Makes the result plus the pad end on a page: expression 0x3450, pad 0x10 and page 0x1000
    // give 0x3460, rounded up to 0x4000, and a result of 0x3ff0.
    if (ds.phase == exp_dataseg_relro_adjust && ds.pagesize != 0 &&
        (ds.relro_end & (ds.pagesize - 1)) != 0) {
      ds.relro_end = (ds.relro_end + ds.pagesize - 1) & ~(ds.pagesize - 1);
      r = ds.relro_end - pad;
    } else {
      r = exp;
    }
    // Keeps a second call in the same pass from being evaluated, while DATA_SEGMENT_END still
    // accepts this phase.
    if (ds.phase == exp_dataseg_align_seen)
      ds.phase = exp_dataseg_relro_seen;
    break;
  }

  default:
    info_assert("knexp", __LINE__);
    break;
  }
}

// If no segment has the given name, expld.result is left untouched and whatever value it held on
// entry stands. The first match in the list wins.
void fold_segment_start(etree_type *tree) {
  const etree_type *rhs = tree->binary.rhs;
  if (rhs == nullptr || rhs->type.node_class != etree_name)
    return;
  const char *segment_name = rhs->name.name;
  for (segment_type *seg = segments; seg != nullptr; seg = seg->next)
    if (strcmp(seg->name, segment_name) == 0) {
      // Records that the script consulted this segment's value.
      seg->used = true;
      new_rel(seg->value, nullptr, expld.section);
      return;
    }
}
