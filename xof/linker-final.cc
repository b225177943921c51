// Link orders and the generic final link: the output symbol table under the
// strip and discard rules, output relocations for relocatable output, and the
// default handlers for data and input-section orders that every format uses.
#include "xof/linker-final.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xof/libxof.h"
#include "xof/reloc.h"
#include "xof/syms.h"
#include "xof/xof-queries.h"
#include "xoflink.h"

namespace {

struct free_deleter {
  void operator()(void *p) const { free(p); }
};
template <class T> using heap_ptr = std::unique_ptr<T, free_deleter>;

// The symbols that the generic linker enters in the global table.
bool global_ish(const asymbol *sym) {
  return (sym->flags &
          (SYM_ALIAS_LINK | SYM_LINK_WARNING | SYM_GLOBAL | SYM_SET_ELEMENT | SYM_WEAK)) != 0 ||
         xof_is_und_section(sym->section) || (sym->section->flags & SECT_HOLDS_COMMONS) != 0 ||
         xof_is_ind_section(sym->section);
}

// The entry of an input's global-ish symbol: its back pointer, else a lookup
// (wrapped for references) that follows aliases.
// A set element without a back pointer was never entered (as under -r).
generic_link_hash_entry *entry_of(xof *input_xof, xof_link_info *info, asymbol *sym,
                                  bool set_without_entry) {
  if (sym->udata.p != nullptr)
    return static_cast<generic_link_hash_entry *>(static_cast<xof_link_hash_entry *>(sym->udata.p));
  if (set_without_entry && (sym->flags & SYM_SET_ELEMENT) != 0)
    return nullptr;
  xof_link_hash_entry *h =
      xof_is_und_section(sym->section)
          ? xof_wrapped_link_hash_lookup(input_xof, info, sym->name, false, false, true)
          : xof_link_hash_lookup(info->hash, sym->name, false, false, true);
  return static_cast<generic_link_hash_entry *>(h);
}

bool stripped(const xof_link_info *info, const char *name) {
  if (info->strip == strip_all)
    return true;
  return info->strip == strip_some &&
         (info->keep_hash == nullptr ||
          xof_hash_lookup(info->keep_hash, name, false, false) == nullptr);
}

// Whether a section has been unlinked from its object's section list.
bool removed_from_list(const xof *abfd, const asection *s) {
  return s->next == nullptr ? abfd->section_last != s : s->next->prev != s;
}

void set_symbol_from_hash(asymbol *sym, xof_link_hash_entry *h) {
  switch (h->type) {
  case xof_link_hash_new:
    // A set element that no constructor set was built for.
    if (sym->section != nullptr) {
      XOF_ASSERT((sym->flags & SYM_SET_ELEMENT) != 0);
    } else {
      sym->flags |= SYM_SET_ELEMENT;
      sym->section = xof_abs_section_ptr;
      sym->value = 0;
    }
    break;
  case xof_link_hash_undefined:
    sym->section = xof_und_section_ptr;
    sym->value = 0;
    break;
  case xof_link_hash_undefweak:
    sym->section = xof_und_section_ptr;
    sym->value = 0;
    sym->flags |= SYM_WEAK;
    break;
  case xof_link_hash_defined:
    sym->section = h->u.def.section;
    sym->value = h->u.def.value;
    break;
  case xof_link_hash_defweak:
    sym->flags |= SYM_WEAK;
    sym->section = h->u.def.section;
    sym->value = h->u.def.value;
    break;
  case xof_link_hash_common:
    sym->value = h->u.c.size;
    if (sym->section == nullptr) {
      sym->section = xof_com_section_ptr;
    } else if ((sym->section->flags & SECT_HOLDS_COMMONS) == 0) {
      XOF_ASSERT(xof_is_und_section(sym->section));
      sym->section = xof_com_section_ptr;
    }
    break;
  case xof_link_hash_indirect:
  case xof_link_hash_warning:
    break;
  }
}

// Appends to the output symbol array, growing it 124, 248, 496 ...; a null
// symbol ends the array without being counted. The array lives in the
// output's pool, so closing the output frees it.
bool generic_add_output_symbol(xof *output_xof, xof_size_type *psymalloc, asymbol *sym) {
  if (output_xof->symcount >= *psymalloc) {
    xof_size_type newalloc = *psymalloc == 0 ? 124 : *psymalloc * 2;
    auto newsyms = static_cast<asymbol **>(xof_alloc2(output_xof, newalloc, sizeof(asymbol *)));
    if (newsyms == nullptr)
      return false;
    if (output_xof->symcount != 0)
      memcpy(newsyms, output_xof->outsymbols, output_xof->symcount * sizeof(asymbol *));
    output_xof->outsymbols = newsyms;
    *psymalloc = newalloc;
  }
  output_xof->outsymbols[output_xof->symcount] = sym;
  if (sym != nullptr)
    ++output_xof->symcount;
  return true;
}

// Takes the definition of an input's global-ish symbol from its entry; the
// entry it ends with (an indirect entry resolved to its target) is returned.
generic_link_hash_entry *update_from_entry(asymbol *sym, generic_link_hash_entry *h,
                                           xof_link_hash_table *table) {
  if (h->type == xof_link_hash_indirect) {
    // The target of an alias may itself be anything but an alias.
    xof_link_hash_entry *target = xof_link_follow_aliases(table, h);
    if (target == nullptr)
      return h;
    h = static_cast<generic_link_hash_entry *>(target);
  }
  switch (h->type) {
  case xof_link_hash_undefined:
    break;
  case xof_link_hash_undefweak:
    sym->flags |= SYM_WEAK;
    break;
  case xof_link_hash_defined:
    sym->flags |= SYM_GLOBAL;
    sym->flags &= ~SYM_SET_ELEMENT;
    sym->value = h->u.def.value;
    sym->section = h->u.def.section;
    break;
  case xof_link_hash_defweak:
    sym->flags |= SYM_WEAK;
    sym->flags &= ~SYM_SET_ELEMENT;
    sym->value = h->u.def.value;
    sym->section = h->u.def.section;
    break;
  case xof_link_hash_common:
    sym->flags |= SYM_GLOBAL;
    sym->value = h->u.c.size;
    if ((sym->section->flags & SECT_HOLDS_COMMONS) == 0) {
      XOF_ASSERT(xof_is_und_section(sym->section));
      sym->section = xof_com_section_ptr;
    }
    break;
  case xof_link_hash_indirect:
    // Only a loop of aliases ends here; the symbol keeps what it had.
    break;
  case xof_link_hash_new:
  case xof_link_hash_warning:
    xof_abort();
  }
  return h;
}

bool local_kept(xof *input_xof, const xof_link_info *info, asymbol *sym) {
  if ((sym->flags & SYM_LINK_WARNING) != 0)
    return false;
  switch (info->discard) {
  case discard_none:
    return true;
  case discard_all:
    return false;
  case discard_sec_merge:
    if (info->relocatable || (sym->section->flags & SECT_MERGEABLE) == 0)
      return true;
    [[fallthrough]];
  case discard_l:
    return !xof_is_local_label(input_xof, sym);
  }
  return true;
}

bool symbol_is_output(xof *input_xof, const xof_link_info *info, asymbol *sym) {
  if (stripped(info, sym->name))
    return false;
  if ((sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0)
    // Other globals are written from the global table.
    return sym->the_xof == input_xof && (sym->flags & SYM_EMIT_IN_PLACE) != 0;
  if (xof_is_ind_section(sym->section))
    return false;
  if ((sym->flags & SYM_DEBUG_ENTRY) != 0)
    return info->strip == strip_none;
  if (xof_is_und_section(sym->section) || (sym->section->flags & SECT_HOLDS_COMMONS) != 0)
    return false;
  if ((sym->flags & SYM_LOCAL) != 0)
    return local_kept(input_xof, info, sym);
  if ((sym->flags & SYM_SET_ELEMENT) != 0)
    return true;
  // No binding the table knows (a unique-binding symbol, say): it is not in
  // the global table, so it is kept here like a local.
  return local_kept(input_xof, info, sym);
}

xof_boolean default_data_link_order(xof *axof, asection *sec, xof_link_order *link_order) {
  XOF_ASSERT((sec->flags & SECT_CONTENTS_PRESENT) != 0);
  xof_size_type size = link_order->size;
  if (size == 0)
    return true;

  const xof_byte *fill = link_order->u.data.contents;
  xof_size_type fill_size = link_order->data_size;
  heap_ptr<xof_byte> buffer;
  const xof_byte *source = fill;
  if (fill_size == 0 || fill == nullptr) {
    // No pattern to repeat: the order stands for zeros.
    buffer.reset(static_cast<xof_byte *>(xof_zmalloc(size)));
    if (buffer == nullptr)
      return false;
    source = buffer.get();
  } else if (fill_size < size) {
    buffer.reset(static_cast<xof_byte *>(xof_malloc(size)));
    if (buffer == nullptr)
      return false;
    xof_byte *p = buffer.get();
    if (fill_size == 1) {
      memset(p, fill[0], size);
    } else {
      xof_size_type left = size;
      for (; left >= fill_size; left -= fill_size, p += fill_size)
        memcpy(p, fill, fill_size);
      memcpy(p, fill, left);
    }
    source = buffer.get();
  }

  file_ptr loc = static_cast<file_ptr>(link_order->offset * xof_octets_per_byte(axof));
  return xof_set_section_contents(axof, sec, source, loc, size);
}

// Whether an indirect order into OUTPUT_SECTION copies its input's bytes: a group
// section the ELF writer fills itself reads nothing from its inputs.
bool copies_input_contents(const asection *output_section) {
  return (output_section->flags & (SECT_GROUP_TABLE | SECT_MADE_BY_LINKER)) != SECT_GROUP_TABLE;
}

// Whether the bytes an input section's header claims can lie in its file. Only
// readers that take a section's bytes straight from its file position are asked:
// the hex formats decode their records and may declare more than they hold, and
// contents kept in memory are not read. A damaged size must not size the copy.
bool contents_can_lie_in_file(asection *sec) {
  if (sec->size == 0 ||
      (sec->flags & (SECT_CONTENTS_PRESENT | SECT_BUFFERED_CONTENTS | SECT_READS_AS_ZERO |
                     SECT_MADE_BY_LINKER)) != SECT_CONTENTS_PRESENT ||
      sec->owner->xvec->_xof_get_section_contents != _xof_generic_get_section_contents)
    return true;
  return _xof_section_contents_fit_file(sec->owner, sec, xof_section_input_size(sec));
}

bool refuse_contents_outside_file(asection *sec) {
  _xof_error_handler("%B: section %A: contents lie outside the file", sec->owner, sec);
  xof_set_error(xof_error_file_truncated);
  return false;
}

// Before anything is written: an output that grows to the size of a damaged
// section (the chunks of Tektronix hex) must not be built first, and compressed
// bytes must not be relocated as if they were the section's contents (copied
// unrelocated, they stay out of the memory images these outputs are).
bool inputs_can_be_copied(xof *axof) {
  for (asection *o = axof->sections; o != nullptr; o = o->next) {
    if (!copies_input_contents(o))
      continue;
    for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      if (p->type != xof_indirect_link_order)
        continue;
      asection *input = p->u.indirect.section;
      if (!contents_can_lie_in_file(input))
        return refuse_contents_outside_file(input);
      if ((input->flags & SECT_HAS_RELOCS) != 0 && xof_section_is_compressed(input))
        return _xof_refuse_compressed_section(input);
    }
  }
  return true;
}

} // namespace

xof_link_order *xof_new_link_order(xof *axof, asection *section) {
  auto *order = static_cast<xof_link_order *>(xof_alloc(axof, sizeof(xof_link_order)));
  if (order == nullptr)
    return nullptr;
  return xof_append_link_order(section, order);
}

xof_link_order *xof_append_link_order(asection *section, xof_link_order *order) {
  *order = xof_link_order{};
  order->type = xof_undefined_link_order;
  xof_link_order *last = xof_section_map_tail(section).link_order;
  if (!xof_section_set_map_tail(section, xof_section_chain{.link_order = order}))
    return nullptr;
  if (last != nullptr)
    last->next = order;
  else
    section->map_head.link_order = order;
  return order;
}

unsigned int _xof_count_link_order_relocs(xof_link_order *link_order) {
  unsigned int c = 0;
  for (xof_link_order *l = link_order; l != nullptr; l = l->next)
    if (l->type == xof_section_reloc_link_order || l->type == xof_symbol_reloc_link_order)
      ++c;
  return c;
}

xof_boolean _xof_default_link_order(xof *axof, xof_link_info *info, asection *sec,
                                    xof_link_order *link_order) {
  switch (link_order->type) {
  case xof_indirect_link_order:
    return default_indirect_link_order(axof, info, sec, link_order, false);
  case xof_data_link_order:
    return default_data_link_order(axof, sec, link_order);
  default:
    xof_abort();
  }
}

xof_boolean default_indirect_link_order(xof *output_xof, xof_link_info *info,
                                        asection *output_section, xof_link_order *link_order,
                                        xof_boolean generic_linker) {
  XOF_ASSERT((output_section->flags & SECT_CONTENTS_PRESENT) != 0);
  asection *input_section = link_order->u.indirect.section;
  xof *input_xof = input_section->owner;
  if (input_section->size == 0)
    return true;
  XOF_ASSERT(input_section->output_section == output_section);
  XOF_ASSERT(input_section->output_offset == link_order->offset);
  XOF_ASSERT(input_section->size == link_order->size);

  if (info->relocatable && input_section->reloc_count > 0 &&
      xof_section_orelocation(output_section) == nullptr) {
    // The input's format did not make room for its relocations in the output.
    _xof_error_handler("Attempt to do relocatable link with %s input and %s output",
                       input_xof->xvec->name, output_xof->xvec->name);
    xof_set_error(xof_error_wrong_format);
    return false;
  }

  if (!generic_linker) {
    // A format's own linker left these symbols as the input said; bring the
    // global ones up to date so the relocations see the link's answers.
    if (!xof_generic_link_read_symbols(input_xof))
      return false;
    asymbol **syms = input_xof->outsymbols;
    for (unsigned int i = 0; i < input_xof->symcount; i++) {
      asymbol *sym = syms[i];
      if (!global_ish(sym))
        continue;
      generic_link_hash_entry *h = entry_of(input_xof, info, sym, false);
      if (h != nullptr)
        set_symbol_from_hash(sym, h);
    }
  }

  heap_ptr<xof_byte> contents;
  xof_byte *new_contents;
  if (!copies_input_contents(output_section)) {
    // The ELF writer fills a group section when it lays the output out.
    if (!output_xof->output_has_begun) {
      xof_byte zero = 0;
      if (!xof_set_section_contents(output_xof, output_section, &zero, 0, 1))
        return false;
    }
    new_contents = output_section->contents;
    XOF_ASSERT(new_contents != nullptr);
    XOF_ASSERT(input_section->output_offset == 0);
    if (new_contents == nullptr) {
      xof_set_error(xof_error_invalid_operation);
      return false;
    }
  } else {
    if (!contents_can_lie_in_file(input_section))
      return refuse_contents_outside_file(input_section);
    xof_size_type sec_size = std::max(xof_section_rawsize(input_section), input_section->size);
    contents.reset(static_cast<xof_byte *>(xof_malloc(sec_size)));
    if (contents == nullptr)
      return false;
    new_contents = xof_get_relocated_section_contents(output_xof, info, link_order, contents.get(),
                                                      info->relocatable, input_xof->outsymbols);
    if (new_contents == nullptr)
      return false;
  }

  file_ptr loc =
      static_cast<file_ptr>(input_section->output_offset * xof_octets_per_byte(output_xof));
  return xof_set_section_contents(output_xof, output_section, new_contents, loc,
                                  input_section->size);
}

xof_boolean _xof_generic_reloc_link_order(xof *axof, xof_link_info *info, asection *sec,
                                          xof_link_order *link_order) {
  if (!info->relocatable || xof_section_orelocation(sec) == nullptr)
    xof_abort();

  auto *r = static_cast<arelent *>(xof_alloc(axof, sizeof(arelent)));
  if (r == nullptr)
    return false;
  xof_link_order_reloc *p = link_order->u.reloc.p;
  r->address = link_order->offset;
  r->howto = xof_reloc_type_lookup(axof, p->reloc);
  if (r->howto == nullptr) {
    xof_set_error(xof_error_bad_value);
    return false;
  }

  if (link_order->type == xof_section_reloc_link_order) {
    r->sym_ptr_ptr = xof_section_symbol_ptr_ptr(p->u.section);
    if (r->sym_ptr_ptr == nullptr)
      return false;
  } else {
    auto *h = static_cast<generic_link_hash_entry *>(
        xof_wrapped_link_hash_lookup(axof, info, p->u.name, false, false, true));
    if (h == nullptr || !h->written) {
      if (info->callbacks->unattached_reloc(info, p->u.name, nullptr, nullptr, 0))
        xof_set_error(xof_error_bad_value);
      return false;
    }
    r->sym_ptr_ptr = &h->sym;
  }

  if (!r->howto->partial_inplace) {
    r->addend = p->addend;
  } else {
    // REL style: the addend goes into the section contents.
    xof_size_type size = xof_get_reloc_size(r->howto);
    if (size != 0) {
      heap_ptr<xof_byte> buf(static_cast<xof_byte *>(xof_zmalloc(size)));
      if (buf == nullptr)
        return false;
      xof_reloc_status_type rstat = _xof_relocate_contents(r->howto, axof, p->addend, buf.get());
      switch (rstat) {
      case xof_reloc_ok:
        break;
      case xof_reloc_overflow: {
        const char *name =
            link_order->type == xof_section_reloc_link_order ? p->u.section->name : p->u.name;
        if (!info->callbacks->reloc_overflow(info, nullptr, name, r->howto->name, p->addend,
                                             nullptr, nullptr, 0))
          return false;
        break;
      }
      default:
        xof_abort();
      }
      file_ptr loc = static_cast<file_ptr>(link_order->offset * xof_octets_per_byte(axof));
      if (!xof_set_section_contents(axof, sec, buf.get(), loc, size))
        return false;
    }
    r->addend = 0;
  }

  sec->extra->orelocation[sec->reloc_count] = r;
  ++sec->reloc_count;
  return true;
}

xof_boolean _xof_generic_link_output_symbols(xof *output_xof, xof *input_xof, xof_link_info *info,
                                             xof_size_type *psymalloc) {
  if (!xof_generic_link_read_symbols(input_xof))
    return false;

  if (info->create_object_symbols_section != nullptr) {
    for (asection *sec = input_xof->sections; sec != nullptr; sec = sec->next) {
      if (sec->output_section != info->create_object_symbols_section)
        continue;
      asymbol *newsym = input_xof->xvec->_xof_make_empty_symbol(input_xof);
      if (newsym == nullptr)
        return false;
      newsym->name = input_xof->filename;
      newsym->value = 0;
      newsym->flags = SYM_LOCAL | SYM_FILE_NAME;
      newsym->section = sec;
      if (!generic_add_output_symbol(output_xof, psymalloc, newsym))
        return false;
      break;
    }
  }

  asymbol **sym_ptr = input_xof->outsymbols;
  for (unsigned int i = 0; i < input_xof->symcount; i++, sym_ptr++) {
    asymbol *sym = *sym_ptr;
    generic_link_hash_entry *h = nullptr;

    if (global_ish(sym)) {
      h = entry_of(input_xof, info, sym, true);
      if (h != nullptr) {
        // Only a table of this very vector records input symbols of its own kind.
        if (output_xof->xvec == input_xof->xvec && h->sym != nullptr) {
          *sym_ptr = sym = h->sym;
        }
        h = update_from_entry(sym, h, info->hash);
      }
    }

    bool output = symbol_is_output(input_xof, info, sym);
    if (output && !xof_is_abs_section(sym->section)) {
      asection *os = sym->section->output_section;
      if (os == nullptr || removed_from_list(output_xof, os))
        output = false;
    }
    if (output) {
      if (!generic_add_output_symbol(output_xof, psymalloc, sym))
        return false;
      if (h != nullptr)
        h->written = true;
    }
  }
  return true;
}

xof_boolean _xof_generic_link_write_global_symbol(xof_link_hash_entry *entry, void *data) {
  auto *wginfo = static_cast<generic_write_global_symbol_info *>(data);
  if (entry->type == xof_link_hash_warning)
    entry = entry->u.i.link;
  auto *h = static_cast<generic_link_hash_entry *>(entry);
  if (h->written)
    return true;
  h->written = true;

  if (stripped(wginfo->info, h->root.string))
    return true;

  asymbol *sym = h->sym;
  if (sym == nullptr) {
    sym = wginfo->output_xof->xvec->_xof_make_empty_symbol(wginfo->output_xof);
    if (sym == nullptr)
      return false;
    sym->name = h->root.string;
    sym->flags = 0;
    // Relocations that the script asks for point at this slot.
    h->sym = sym;
  }
  set_symbol_from_hash(sym, h);
  sym->flags |= SYM_GLOBAL;
  if (!generic_add_output_symbol(wginfo->output_xof, wginfo->psymalloc, sym))
    xof_abort();
  return true;
}

xof_boolean _xof_generic_final_link(xof *axof, xof_link_info *info) {
  axof->outsymbols = nullptr;
  axof->symcount = 0;
  xof_size_type outsymalloc = 0;

  for (asection *o = axof->sections; o != nullptr; o = o->next)
    for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
      if (p->type == xof_indirect_link_order)
        p->u.indirect.section->linker_mark = true;
  if (!inputs_can_be_copied(axof))
    return false;

  for (xof *sub = info->input_xofs; sub != nullptr; sub = sub->link_next)
    if (!_xof_generic_link_output_symbols(axof, sub, info, &outsymalloc))
      return false;

  generic_write_global_symbol_info wginfo = {
      .info = info, .output_xof = axof, .psymalloc = &outsymalloc};
  xof_link_hash_traverse(info->hash, _xof_generic_link_write_global_symbol, &wginfo);

  if (!generic_add_output_symbol(axof, &outsymalloc, nullptr))
    return false;

  if (info->relocatable) {
    for (asection *o = axof->sections; o != nullptr; o = o->next) {
      xof_size_type count = 0;
      for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
        if (p->type == xof_section_reloc_link_order || p->type == xof_symbol_reloc_link_order) {
          ++count;
        } else if (p->type == xof_indirect_link_order) {
          asection *input_section = p->u.indirect.section;
          xof *input_xof = input_section->owner;
          long relsize = xof_get_reloc_upper_bound(input_xof, input_section);
          if (relsize < 0)
            return false;
          heap_ptr<arelent *> relocs(
              static_cast<arelent **>(xof_malloc(static_cast<xof_size_type>(relsize))));
          if (relocs == nullptr && relsize != 0)
            return false;
          long reloc_count =
              xof_canonicalize_reloc(input_xof, input_section, relocs.get(), input_xof->outsymbols);
          if (reloc_count < 0)
            return false;
          XOF_ASSERT(static_cast<unsigned long>(reloc_count) == input_section->reloc_count);
          // Room for what the relocation pass will store, whatever the section says.
          count += static_cast<xof_size_type>(reloc_count);
        }
      }
      o->reloc_count = 0;
      if (count > 0) {
        auto *slots = static_cast<arelent **>(xof_alloc2(axof, count, sizeof(arelent *)));
        if (slots == nullptr || xof_section_extra_of(o) == nullptr)
          return false;
        o->extra->orelocation = slots;
        o->flags |= SECT_HAS_RELOCS;
      } else {
        o->flags &= ~SECT_HAS_RELOCS;
      }
    }
  } else {
    // The flag came with the inputs' sections; a final link writes no relocations, and
    // an ELF output would get empty relocation sections placed past the end of the file.
    for (asection *o = axof->sections; o != nullptr; o = o->next)
      o->flags &= ~SECT_HAS_RELOCS;
  }

  for (asection *o = axof->sections; o != nullptr; o = o->next) {
    for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      xof_boolean ok;
      switch (p->type) {
      case xof_section_reloc_link_order:
      case xof_symbol_reloc_link_order:
        ok = _xof_generic_reloc_link_order(axof, info, o, p);
        break;
      case xof_indirect_link_order:
        ok = default_indirect_link_order(axof, info, o, p, true);
        break;
      default:
        ok = _xof_default_link_order(axof, info, o, p);
        break;
      }
      if (!ok)
        return false;
    }
  }
  return true;
}
