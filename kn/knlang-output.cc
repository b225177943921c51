// Output sections: made from their statements when something first needs them,
// and fed with input sections whose flags they take on.
#include <cstring>

#include "kn/kn.h"
#include "kn/knlang-layout.h"
#include "kn/knlang-layout2.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "xof/xof.h"

// Input sections reach output sections here: lang_add_section filters an input, settles its flags,
// has init_os make the output section if none exists, then records the input as a statement.
// init_os also walks the statement's address expressions through exp_init_os, which calls back
// into init_os for sections named there, so one request can make several. Both paths test
// xof_section for null before calling init_os. The output section's linker_has_input separates the
// first input, which sets format data and entity size, from later ones, which are merged in.
lang_output_section_statement_type *lang_output_section_find(const char *name) {
  return lang_output_section_statement_lookup(name, 0, false);
}

// xof_section is set before the expressions are walked, and that ends the recursion: if .a uses
// SIZEOF(.b) and .b uses ADDR(.a), the walk from .b finds .a already made and stops.
void init_os(lang_output_section_statement_type *s, flagword flags) {
  if (strcmp(s->name, "/DISCARD/") == 0)
    einfo("%P%F: Illegal use of `%s' section\n", "/DISCARD/");

  // A SPECIAL statement skips the lookup, so it gets a section of its own even when another has
  // the same name.
  if (s->constraint != SPECIAL)
    s->xof_section = xof_get_section_by_name(link_info.output_xof, s->name);
  if (s->xof_section == nullptr)
    s->xof_section = xof_make_section_anyway_with_flags(link_info.output_xof, s->name, flags);
  if (s->xof_section == nullptr)
    einfo("%P%F: output format %s cannot represent section called %s\n",
          link_info.output_xof->xvec->name, s->name);

  s->xof_section->output_section = s->xof_section;
  s->xof_section->output_offset = 0;

  if (!link_info.reduce_memory_overheads) {
    auto *data =
        static_cast<fat_section_userdata_type *>(stat_alloc(sizeof(fat_section_userdata_type)));
    memset(data, 0, sizeof *data);
    s->xof_section->userdata = data;
  }

  // ADDR, LOADADDR and SIZEOF in these expressions need their sections now.
  exp_init_os(s->addr_tree);
  exp_init_os(s->load_base);

  // -1 means no alignment was given. The value is a power of two, and lang_add_section can only
  // raise it afterwards.
  if (s->section_alignment != -1)
    s->xof_section->alignment_power = static_cast<unsigned int>(s->section_alignment);
}

void exp_init_os(etree_type *exp) {
  if (exp == nullptr)
    return;
  switch (exp->type.node_class) {
  case etree_assign:
  case etree_provide:
    exp_init_os(exp->assign.src);
    break;
  case etree_binary:
    exp_init_os(exp->binary.lhs);
    exp_init_os(exp->binary.rhs);
    break;
  case etree_trinary:
    exp_init_os(exp->trinary.cond);
    exp_init_os(exp->trinary.lhs);
    exp_init_os(exp->trinary.rhs);
    break;
  case etree_assert:
    exp_init_os(exp->assert_s.child);
    break;
  case etree_unary:
    exp_init_os(exp->unary.child);
    break;
  case etree_name:
    switch (exp->type.node_code) {
    case ADDR:
    case LOADADDR:
    case SIZEOF: {
      lang_output_section_statement_type *os = lang_output_section_find(exp->name.name);
      // Made with no flags, since no input is known yet; lang_add_section adds them when the first
      // input arrives.
      if (os != nullptr && os->xof_section == nullptr)
        init_os(os, 0);
      break;
    }
    default:
      break;
    }
    break;
  default:
    break;
  }
}

namespace {

bool is_discarded(asection *section, lang_output_section_statement_type *output) {
  if ((section->flags & SECT_DROP_FROM_OUTPUT) != 0)
    return true;
  if (output->name[0] == '/' && strcmp(output->name, "/DISCARD/") == 0)
    return true;
  return (link_info.strip == strip_debugger || link_info.strip == strip_all) &&
         (section->flags & SECT_DEBUG_INFO) != 0;
}

constexpr flagword MERGE_FLAGS = SECT_MERGEABLE | SECT_STRING_ENTRIES;

} // namespace

void lang_add_section(lang_statement_list_type *ptr, asection *section,
                      lang_output_section_statement_type *output) {
  if (is_discarded(section, output)) {
    // Parked in the absolute section so that no later statement takes it.
    if (section->output_section == nullptr)
      section->output_section = xof_abs_section_ptr;
    return;
  }
  // The first statement to take a section keeps it; later matches, and sections parked as
  // discarded, end here.
  if (section->output_section != nullptr)
    return;

  // An input's own SECT_NOLOAD is dropped; only the output statement's type can put it back.
  flagword flags = section->flags & ~SECT_NOLOAD;
  if (!link_info.relocatable)
    flags &= ~(SECT_COMDAT | SECT_DUP_MASK);

  switch (output->sectype) {
  case normal_section:
  case overlay_section:
    break;
  case noload_section:
    flags &= ~SECT_LOADABLE;
    flags |= SECT_NOLOAD;
    break;
  case noalloc_section:
    flags &= ~SECT_ALLOCATE;
    break;
  }

  if (output->xof_section == nullptr)
    init_os(output, flags);
  asection *osec = output->xof_section;

  // Writable as soon as one input is.
  if ((flags & SECT_NOT_WRITABLE) == 0)
    osec->flags &= ~SECT_NOT_WRITABLE;

  if (osec->linker_has_input) {
    // Only the first input may make the output read-only.
    flags &= ~SECT_NOT_WRITABLE;
    // Merging survives only while flags and entity size agree. With entity size 1 in the output
    // and 4 in the input, both lose MERGE_FLAGS; a later mergeable input then differs from the
    // cleared output, so merging stays off.
    if ((osec->flags & MERGE_FLAGS) != (flags & MERGE_FLAGS) ||
        ((osec->flags & flags & SECT_MERGEABLE) != 0 &&
         xof_section_entsize(osec) != xof_section_entsize(section))) {
      osec->flags &= ~MERGE_FLAGS;
      flags &= ~MERGE_FLAGS;
    }
  }
  // Flags only accumulate here. For inputs read-only, writable, read-only, the first sets
  // SECT_NOT_WRITABLE, the second clears it, and the third has it masked out above, so the output
  // stays writable.
  osec->flags |= flags;

  if (!osec->linker_has_input) {
    osec->linker_has_input = 1;
    // The first input gives the output section its format data.
    link_info.output_xof->xvec->_xof_init_private_section_data(
        section->owner, section, link_info.output_xof, osec, &link_info);
    if ((section->flags & SECT_MERGEABLE) != 0)
      if (!xof_section_set_entsize(osec, xof_section_entsize(section)))
        einfo("%P%F: cannot merge section %s: %E\n", osec->name);
  }

  // The strictest input wins: powers 2, 4 and 3 leave 4, which is 16-byte alignment.
  if (section->alignment_power > osec->alignment_power)
    osec->alignment_power = section->alignment_power;

  section->output_section = osec;

  auto *is = reinterpret_cast<lang_input_section_type *>(
      new_statement(lang_input_section_enum, sizeof(lang_input_section_type), ptr));
  is->section = section;

  // The output section's chain of inputs runs through their statements: from the
  // output section's map_head, then from each input section's own map_head.
  if (!link_info.relocatable && !stripped_excluded_sections) {
    auto *stmt = reinterpret_cast<lang_statement_union *>(is);
    // The old tail must be read before it is replaced, or the previous input could not be linked
    // to this one.
    lang_statement_union *last = xof_section_map_tail(osec).s;
    if (!xof_section_set_map_tail(osec, xof_section_chain{.s = stmt}))
      einfo("%P%F: cannot chain section %s: %E\n", section->name);
    section->map_head.s = nullptr;
    if (last != nullptr)
      last->input_section.section->map_head.s = stmt;
    else
      osec->map_head.s = stmt;
  }
}
