// An ELF input section with SHF_LINK_ORDER goes where the section it is linked to
// goes, relative to the others of its output section. The order is fixed here,
// in the statements, while there is still sizing to come: sizing then gives the
// sorted inputs their offsets, inserts the pads their alignments need and moves
// the output section's size and the symbols after them to match.
#include "kn/knlang-link-order.h"

#include <algorithm>
#include <vector>

#include "elf/common.h"
#include "kn/kn.h"
#include "kn/knlang.h"
#include "kn/knmain.h"
#include "xof/elf-xof.h"
#include "xof/elflink-final.h"

namespace {

// Whether the input section has bytes of its own in the output.
bool shows_in_output(const asection *i) {
  if ((i->flags & SECT_DROP_FROM_OUTPUT) != 0)
    return false;
  if (!lang_just_syms_input_seen || i->owner == nullptr)
    return true;
  const auto *file = static_cast<const lang_input_statement_type *>(i->owner->usrdata);
  return file == nullptr || !file->just_syms_flag;
}

// Gathers the input statements from S on, inside wild statements and groups too.
// False when something that has bytes in the output is not an ordered input:
// an unordered section or a data statement, which the final link reports.
bool gather_ordered(lang_statement_union *s, const asection *o,
                    std::vector<lang_input_section_type *> &inputs) {
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.type) {
    case lang_wild_statement_enum:
      if (!gather_ordered(s->wild_statement.children.head, o, inputs))
        return false;
      break;
    case lang_group_statement_enum:
      if (!gather_ordered(s->group_statement.children.head, o, inputs))
        return false;
      break;
    case lang_input_section_enum: {
      asection *i = s->input_section.section;
      if (i->output_section != o || !shows_in_output(i))
        break;
      if ((i->flags & SECT_NOLOAD) != 0 || !xof_elf_link_ordered_input(link_info.output_xof, i))
        return false;
      inputs.push_back(&s->input_section);
      break;
    }
    case lang_constructors_statement_enum:
      // Empty unless constructor tables were built: then they are data statements.
      if (!gather_ordered(constructor_list.head, o, inputs))
        return false;
      break;
    case lang_data_statement_enum:
    case lang_reloc_statement_enum:
      return false;
    default:
      break;
    }
  }
  return true;
}

struct ordered_input {
  xof_vma linked_vma;
  asection *section;
};

// True when the inputs of OS moved.
bool sort_output_section(lang_output_section_statement_type *os) {
  std::vector<lang_input_section_type *> statements;
  if (!gather_ordered(os->children.head, os->xof_section, statements) || statements.size() < 2)
    return false;
  std::vector<ordered_input> inputs;
  inputs.reserve(statements.size());
  for (lang_input_section_type *is : statements)
    // The final link warns of an unset link when it places the section.
    inputs.push_back({xof_elf_linked_section_vma(is->section, false), is->section});
  auto by_linked_vma = [](const ordered_input &a, const ordered_input &b) {
    return a.linked_vma < b.linked_vma;
  };
  if (std::is_sorted(inputs.begin(), inputs.end(), by_linked_vma))
    return false;
  std::stable_sort(inputs.begin(), inputs.end(), by_linked_vma);
  for (size_t n = 0; n < statements.size(); n++)
    statements[n]->section = inputs[n].section;
  return true;
}

// An output section that may hold ordered inputs: its first input had SHF_LINK_ORDER.
bool may_hold_ordered_inputs(const lang_output_section_statement_type *os) {
  const asection *o = os->xof_section;
  return o != nullptr && os->constraint >= 0 && !os->ignored && !xof_is_abs_section(o) &&
         (o->flags & SECT_CONTENTS_PRESENT) != 0 &&
         (elf_section_data(o)->this_hdr.sh_flags & SHF_LINK_ORDER) != 0;
}

} // namespace

bool lang_sort_link_order_inputs(void) {
  if (link_info.output_xof->xvec->flavour != xof_target_elf_flavour)
    return false;
  bool moved = false;
  for (lang_statement_union *u = lang_output_section_statement.head; u != nullptr;
       u = u->output_section_statement.next) {
    lang_output_section_statement_type *os = &u->output_section_statement;
    if (may_hold_ordered_inputs(os) && sort_output_section(os))
      moved = true;
  }
  return moved;
}
