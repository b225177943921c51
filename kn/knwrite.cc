// The output writer: the finished statement tree becomes link orders, output
// sections are split on request, and the output target's final link writes
// every section.
#include "kn/knwrite.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knlang-prune.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/kntokens.h"
#include "libostra/safe-ctype.h"
#include "libostra/xexit.h"
#include "libostra/xmalloc.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"

namespace {

constexpr unsigned int QUAD_SIZE = 8;

// A section with bytes in the output: it has contents, or it is loaded
// thread-local data (whose initial image is written even when empty).
bool holds_output_bytes(const asection *s) {
  return (s->flags & SECT_CONTENTS_PRESENT) != 0 ||
         ((s->flags & SECT_LOADABLE) != 0 && (s->flags & SECT_TLS_DATA) != 0);
}

static_assert(sizeof(xof_link_order) <= ROOM_BLOCK_SIZE);

xof_link_order *new_link_order(asection *output_section) {
  // The pruned statements' room lies in the statement obstack, which outlives the output.
  void *room = lang_take_pruned_room();
  xof_link_order *link_order =
      room != nullptr
          ? xof_append_link_order(output_section, static_cast<xof_link_order *>(room))
          : xof_new_link_order(link_info.output_xof, output_section);
  if (link_order == nullptr)
    einfo("%P%F: xof_new_link_order failed\n");
  return link_order;
}

// The output section of a statement; statements of a discarded output section
// have none and contribute nothing.
bool in_output(const asection *output_section) {
  if (output_section == nullptr)
    return false;
  if (output_section->owner != link_info.output_xof)
    info_assert("knwrite", __LINE__);
  return true;
}

// Whether data statements of an output of unknown byte order are written
// little-endian: by -EB/-EL, else by the first input that has an object.
bool data_little_endian_by_inputs(void) {
  if (command_line.endian == ENDIAN_BIG)
    return false;
  if (command_line.endian == ENDIAN_LITTLE)
    return true;
  for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next)
    if (f->input_statement.the_xof != nullptr)
      return f->input_statement.the_xof->xvec->byteorder == XOF_ENDIAN_LITTLE;
  return false;
}

void build_data_order(lang_data_statement_type *data) {
  asection *output_section = data->output_section;
  if (!in_output(output_section))
    return;
  xof *output = link_info.output_xof;
  xof_link_order *link_order = new_link_order(output_section);
  link_order->type = xof_data_link_order;
  link_order->offset = data->output_offset;
  // From the statement obstack, which outlives the final link.
  link_order->u.data.contents = static_cast<xof_byte *>(stat_alloc(QUAD_SIZE));

  xof_vma value = data->value;
  if (output->xvec->byteorder == XOF_ENDIAN_UNKNOWN && data_little_endian_by_inputs()) {
    // The target's writer stores big-endian; pre-swap so the bytes come out little-endian.
    xof_byte buffer[QUAD_SIZE];
    switch (data->type) {
    case QUAD:
    case SQUAD:
      xof_putl64(value, buffer);
      value = xof_getb64(buffer);
      break;
    case LONG:
      xof_putl32(value, buffer);
      value = xof_getb32(buffer);
      break;
    case SHORT:
      xof_putl16(value, buffer);
      value = xof_getb16(buffer);
      break;
    case BYTE:
      break;
    default:
      kn_abort("knwrite", __LINE__, __func__);
    }
  }

  xof_byte *contents = link_order->u.data.contents;
  switch (data->type) {
  case QUAD:
  case SQUAD:
    output->xvec->xof_putx64(value, contents);
    link_order->size = QUAD_SIZE;
    break;
  case LONG:
    output->xvec->xof_putx32(value, contents);
    link_order->size = 4;
    break;
  case SHORT:
    output->xvec->xof_putx16(value, contents);
    link_order->size = 2;
    break;
  case BYTE:
    contents[0] = static_cast<xof_byte>(value);
    link_order->size = 1;
    break;
  default:
    kn_abort("knwrite", __LINE__, __func__);
  }
  // A pattern as long as the order is copied once, exactly.
  link_order->data_size = static_cast<unsigned int>(link_order->size);
}

void build_reloc_order(lang_reloc_statement_type *rs) {
  asection *output_section = rs->output_section;
  if (!in_output(output_section))
    return;
  xof_link_order *link_order = new_link_order(output_section);
  link_order->offset = rs->output_offset;
  link_order->size = rs->howto != nullptr ? xof_get_reloc_size(rs->howto) : 0;

  auto *reloc = static_cast<xof_link_order_reloc *>(stat_alloc(sizeof(xof_link_order_reloc)));
  reloc->reloc = rs->reloc;
  reloc->addend = rs->addend_value;
  if (rs->name != nullptr) {
    link_order->type = xof_symbol_reloc_link_order;
    reloc->u.name = rs->name;
  } else {
    link_order->type = xof_section_reloc_link_order;
    if (rs->section->owner == link_info.output_xof) {
      reloc->u.section = rs->section;
    } else {
      // An input section: the relocation is against its place in the output.
      reloc->u.section = rs->section->output_section;
      reloc->addend += rs->section->output_offset;
    }
  }
  link_order->u.reloc.p = reloc;
}

void build_input_section_order(asection *i) {
  // Without inputs given for their symbols only the owner need not be looked at.
  auto *is = lang_just_syms_input_seen && i->owner != nullptr
                 ? static_cast<lang_input_statement_type *>(i->owner->usrdata)
                 : nullptr;
  if ((is != nullptr && is->just_syms_flag) || (i->flags & SECT_DROP_FROM_OUTPUT) != 0)
    return;
  asection *output_section = i->output_section;
  if (!in_output(output_section) || !holds_output_bytes(output_section))
    return;
  xof_link_order *link_order = new_link_order(output_section);
  if ((i->flags & SECT_NOLOAD) != 0) {
    // The range reads as zeros: a one-byte pattern of zero fills it.
    static xof_byte zero = 0;
    link_order->type = xof_data_link_order;
    link_order->u.data.contents = &zero;
    link_order->data_size = 1;
  } else {
    link_order->type = xof_indirect_link_order;
    link_order->u.indirect.section = i;
  }
  link_order->size = i->size;
  link_order->offset = i->output_offset;
}

// Splitting moves orders to the pieces and their offsets with them, which the
// map, printed afterwards, must not see.
bool splitting_sections(void) {
  return config.split_by_reloc != UINT32_MAX || config.split_by_file != UINT64_MAX;
}

void build_padding_order(lang_padding_statement_type *pad) {
  asection *output_section = pad->output_section;
  if (!in_output(output_section) || !holds_output_bytes(output_section) ||
      (output_section->flags & SECT_NOLOAD) != 0)
    return;
  const xof_link_order pad_order = pad->order;
  xof_link_order *link_order = splitting_sections()
                                   ? new_link_order(output_section)
                                   : xof_append_link_order(output_section, &pad->order);
  if (link_order == nullptr)
    einfo("%P%F: xof_new_link_order failed\n");
  link_order->type = xof_data_link_order;
  link_order->linker_pad = 1;
  link_order->size = pad_order.size;
  link_order->offset = pad_order.offset;
  link_order->u.data.contents = pad_order.u.data.contents;
  link_order->data_size = pad_order.data_size;
}

// ---- Splitting output sections

// Names that other sections find their partner by; a piece of them would break that.
bool unsplittable_name(const char *name) {
  size_t len = strlen(name);
  if (strncmp(name, ".stab", 5) == 0 && len >= 3 && strcmp(name + len - 3, "str") == 0)
    return true;
  return strcmp(name, "$VOR_STRINGS$") == 0;
}

// Whether the final link reads or writes section S as one whole, so that a
// piece cut from it would be lost: the linker's own sections are sized and
// named by the dynamic tags, .eh_frame entries point at each other's common
// parts across inputs, merged constants and stabs keep one copy for all their
// inputs, and the loader runs only the constructors the .init_array,
// .fini_array and .preinit_array of a library hold. The names also hold in a
// relocatable link: a later link knows unwinding tables and constructor lists
// by them, and takes a numbered .ctors piece for one of another priority.
// .init and .fini each hold one function whose parts from the inputs run into
// each other: a later link would place a piece of them elsewhere. Debuggers
// read the debugging sections by name, so they would not see a piece.
bool kept_whole(const asection *s) {
  if (strncmp(s->name, ".debug", 6) == 0 || strncmp(s->name, ".zdebug", 7) == 0)
    return true;
  static const char *const by_name[] = {".init_array", ".fini_array", ".preinit_array", ".eh_frame",
                                        ".ctors",      ".dtors",      ".init",          ".fini"};
  for (const char *name : by_name)
    if (strcmp(s->name, name) == 0)
      return true;
  for (const xof_link_order *p = s->map_head.link_order; p != nullptr; p = p->next) {
    if (p->type != xof_indirect_link_order)
      continue;
    const asection *in = p->u.indirect.section;
    if ((in->flags & SECT_MADE_BY_LINKER) != 0 || in->sec_info_type != SECINFO_PLAIN)
      return true;
  }
  return false;
}

// A new output section continuing S, named after NAME (the first piece) with
// a number counted by COUNT, with a defined symbol of its name at its start.
asection *clone_section(xof *abfd, asection *s, const char *name, int *count) {
  size_t len = strlen(name);
  char *tname = xstrdup(name);
  // Drop the dotted number of an earlier split link.
  size_t digits_end = len;
  while (len > 0 && ISDIGIT(tname[len - 1]))
    len--;
  if (len < digits_end && len > 1 && tname[len - 1] == '.')
    tname[len - 1] = '\0';

  // COFF section names may be short; the number needs room.
  xof_flavour flavour = abfd->xvec->flavour;
  if ((flavour == xof_target_coff_flavour || flavour == xof_target_xcoff_flavour) &&
      strlen(tname) > 5) {
    if (strncmp(name, ".stab", 5) == 0 || strcmp(name, "$VOR_SYMBOLS$") == 0) {
      free(tname);
      einfo("%F%P: cannot create split section name for %s\n", name);
    }
    tname[5] = '\0';
  }

  char *heap_name = xof_get_unique_section_name(abfd, tname, count);
  free(tname);
  char *sname = nullptr;
  asection *n = nullptr;
  xof_link_hash_entry *h = nullptr;
  if (heap_name != nullptr) {
    // The section keeps its name for the output's life: copy it into the output's pool.
    size_t size = strlen(heap_name) + 1;
    sname = static_cast<char *>(xof_alloc(abfd, size));
    if (sname != nullptr)
      memcpy(sname, heap_name, size);
    free(heap_name);
  }
  if (sname == nullptr || (n = xof_make_section_anyway(abfd, sname)) == nullptr ||
      (h = xof_link_hash_lookup(link_info.hash, sname, true, true, false)) == nullptr)
    einfo("%F%P: clone section failed: %E\n");

  h->type = xof_link_hash_defined;
  h->u.def.value = 0;
  h->u.def.section = n;
  // The name marks the piece in this output only: an ELF section has its own
  // section symbol, and a global of the name would clash with the pieces of
  // another object split alike when both are linked.
  if (is_elf_hash_table(link_info.hash))
    reinterpret_cast<elf_link_hash_entry *>(h)->forced_local = 1;

  n->flags = s->flags;
  n->vma = s->vma;
  n->user_set_vma = s->user_set_vma;
  n->lma = s->lma;
  n->size = 0;
  n->output_offset = s->output_offset;
  n->output_section = n;
  if (n->extra != nullptr)
    n->extra->orelocation = nullptr;
  n->reloc_count = 0;
  n->alignment_power = s->alignment_power;
  return n;
}

// Relocation, line and size amounts of one link order.
struct order_amounts {
  uint64_t relocs = 0;
  uint64_t lines = 0;
  uint64_t size = 0;
};

order_amounts amounts_of(const xof_link_order *p, const xof_link_info *info) {
  order_amounts a;
  if (p->type == xof_indirect_link_order) {
    const asection *sec = p->u.indirect.section;
    if (info->strip == strip_none || info->strip == strip_some)
      a.lines = xof_section_lineno_count(sec);
    if (info->relocatable)
      a.relocs = sec->reloc_count;
    a.size = sec->size;
  } else if (info->relocatable &&
             (p->type == xof_section_reloc_link_order || p->type == xof_symbol_reloc_link_order)) {
    a.relocs = 1;
  }
  return a;
}

// Whether a piece may start with order P. The pieces of a relocatable link
// are placed anew by the final link, each at a multiple of the section's
// alignment: a piece that starts elsewhere in the section would move what it
// holds off the alignment the inputs asked for, so the cut waits for an order
// that starts at such a multiple. The pieces of a final link stay where they
// are.
bool keeps_alignment(const asection *original, const xof_link_order *p,
                     const xof_link_info *info) {
  xof_vma align = static_cast<xof_vma>(1) << original->alignment_power;
  return !info->relocatable || p->offset % align == 0;
}

void split_one_section(xof *abfd, asection *original, const xof_link_info *info) {
  if (kept_whole(original))
    return;
  int count = 1; // the clones are piece 1, 2, ... after the original
  order_amounts total;
  // Each piece lies where its bytes lay in the unsplit section, by address
  // and by load address alike.
  xof_vma vma = original->vma;
  xof_vma lma = original->lma;
  asection *cursor = original;
  xof_link_order *last = nullptr; // the previous order of the current piece

  for (xof_link_order *p = cursor->map_head.link_order; p != nullptr; p = last->next) {
    order_amounts a = amounts_of(p, info);
    bool cut = last != nullptr &&
               (a.relocs + total.relocs >= config.split_by_reloc ||
                a.lines + total.lines >= config.split_by_reloc ||
                a.size + total.size >= config.split_by_file) &&
               !unsplittable_name(cursor->name) && keeps_alignment(original, p, info);
    if (!cut) {
      total.relocs += a.relocs;
      total.lines += a.lines;
      total.size += a.size;
      last = p;
      continue;
    }

    asection *n = clone_section(abfd, cursor, original->name, &count);
    // The segments are planned already: the piece goes where the section was.
    if (abfd->xvec->flavour == xof_target_elf_flavour &&
        !_xof_elf_add_section_to_segments(abfd, cursor, n))
      einfo("%F%P: clone section failed: %E\n");
    // P and the orders after it move to the clone.
    n->map_head.link_order = p;
    if (!xof_section_set_map_tail(n, xof_section_map_tail(cursor)) ||
        !xof_section_set_map_tail(cursor, xof_section_chain{.link_order = last}))
      einfo("%F%P: clone section failed: %E\n");
    last->next = nullptr;

    xof_vma shift_offset = p->offset;
    n->size = cursor->size - shift_offset;
    cursor->size = shift_offset;
    vma += shift_offset;
    lma += shift_offset;
    n->vma = vma;
    n->lma = lma;
    for (xof_link_order *q = p; q != nullptr; q = q->next) {
      q->offset -= shift_offset;
      if (q->type == xof_indirect_link_order) {
        q->u.indirect.section->output_section = n;
        q->u.indirect.section->output_offset = q->offset;
      }
    }

    cursor = n;
    total = a;
    last = p;
  }
}

void split_sections(xof *abfd, const xof_link_info *info) {
  // Only the sections there before splitting; clones are appended behind them.
  unsigned int original_count = abfd->section_count;
  for (asection *s = abfd->sections; s != nullptr && original_count > 0;
       s = s->next, original_count--)
    split_one_section(abfd, s, info);
}

} // namespace

void build_link_order(lang_statement_union *statement) {
  switch (statement->header.type) {
  case lang_data_statement_enum:
    build_data_order(&statement->data_statement);
    break;
  case lang_reloc_statement_enum:
    build_reloc_order(&statement->reloc_statement);
    break;
  case lang_input_section_enum:
    build_input_section_order(statement->input_section.section);
    break;
  case lang_padding_statement_enum:
    build_padding_order(&statement->padding_statement);
    break;
  default:
    break;
  }
}

void knwrite(void) {
  xof_set_error(xof_error_no_error);
  lang_for_each_statement(build_link_order);

  if (splitting_sections())
    split_sections(link_info.output_xof, &link_info);

  xof *output = link_info.output_xof;
  if (!output->xvec->_xof_final_link(output, &link_info)) {
    // Without a library error the target has reported the problem itself.
    if (xof_get_error() != xof_error_no_error)
      einfo("%F%P: final link failed: %E\n");
    else
      xexit(1);
  }
}
