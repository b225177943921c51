// The ELF final link: counts the output relocations, lays the file out,
// writes the section and local symbols, relocates every input file through
// the back end, writes the global symbols, fills in the relocations' symbol
// indices and finishes the dynamic sections.
#include "xof/elflink-final.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "elf/external.h"
#include "xof/elf-attrs.h"
#include "xof/elf-eh-frame.h"
#include "xof/elf-strtab.h"
#include "xof/elfxx-target.h"

bool xof_elf_link_ordered_input(const xof *output, asection *s) {
  xof *sub = s->owner;
  if (sub == nullptr || sub->xvec->flavour != xof_target_elf_flavour ||
      elf_elfheader(sub)->e_ident[EI_CLASS] != get_elf_backend_data(output)->s->elfclass)
    return false;
  // A section the linker made has no header of its own: asking for its index
  // would leave a nonrepresentable-section error behind for a later failure.
  if (elf_section_data(s) == nullptr || elf_section_data(s)->this_idx == 0)
    return false;
  unsigned int elfsec = _xof_elf_section_from_xof_section(sub, s);
  return elfsec != 0 && elfsec < elf_numsections(sub) &&
         (elf_elfsections(sub)[elfsec]->sh_flags & SHF_LINK_ORDER) != 0 &&
         elf_elfsections(sub)[elfsec]->sh_link < elf_numsections(sub);
}

xof_vma xof_elf_linked_section_vma(asection *sec, bool warn) {
  Elf_Internal_Shdr **elf_shdrp = elf_elfsections(sec->owner);
  unsigned int elfsec = _xof_elf_section_from_xof_section(sec->owner, sec);
  unsigned int link = elf_shdrp[elfsec]->sh_link;
  if (link == 0) {
    const elf_backend_data *bed = get_elf_backend_data(sec->owner);
    if (warn && bed->link_order_error_handler != nullptr)
      bed->link_order_error_handler("%B: warning: sh_link not set for section `%A'", sec->owner,
                                    sec);
    return 0;
  }
  asection *s = elf_shdrp[link]->xof_section;
  if (s == nullptr || s->output_section == nullptr)
    return 0;
  return s->output_section->vma + s->output_offset;
}

namespace {

// Starts fetching what the global symbol writer reads through ENTRY when it gets there:
// the name, and the section that defines it. The pass over forced-local symbols
// stops at the others, and the pass over the rest at the forced-local ones.
template <bool LOCALSYMS> void fetch_for_output(const xof_hash_entry *entry) {
  const auto *h = reinterpret_cast<const elf_link_hash_entry *>(entry);
  const xof_link_hash_entry *root = h;
  if (root->type != xof_link_hash_warning && static_cast<bool>(h->forced_local) != LOCALSYMS)
    return;
  __builtin_prefetch(entry->string);
  if (root->type == xof_link_hash_defined || root->type == xof_link_hash_defweak) {
    // Its flags and its output section may lie in different lines of the record.
    __builtin_prefetch(root->u.def.section);
    __builtin_prefetch(&root->u.def.section->output_section);
  }
}

xof_boolean output_extsym_visitor(xof_hash_entry *entry, void *data) {
  auto *h = static_cast<elf_link_hash_entry *>(xof_link_hash_entry_of(entry));
  return elf_link_output_extsym(h, static_cast<elf_outext_info *>(data));
}

// The entries of the link table in the order of its walk. The first walk of the final
// link gathers them; the later ones go over them in that order, without the table's
// buckets and chains, fetching further ahead.
using table_order = std::vector<xof_hash_entry *>;
using table_visitor = xof_boolean (*)(xof_hash_entry *, void *);
using entry_fetch = void (*)(const xof_hash_entry *);

struct gathering_walk {
  table_visitor visitor;
  void *info;
  table_order *order;
};

xof_boolean gather_and_visit(xof_hash_entry *entry, void *data) {
  auto *walk = static_cast<gathering_walk *>(data);
  walk->order->push_back(entry);
  return walk->visitor(entry, walk->info);
}

// Visits the entries of ORDER as a walk of TABLE would, fetching each entry's lines some
// entries ahead and, through FETCH, what the visitor reads through them half as far.
void walk_in_order(xof_hash_table *table, const table_order &order, table_visitor visitor,
                   entry_fetch fetch, void *info) {
  constexpr size_t ahead = 16;
  constexpr size_t fetch_ahead = ahead / 2;
  unsigned int lines = (table->entsize + 63) / 64;
  if (lines > 4)
    lines = 4;
  // As in a walk of the table, visitors may not make it grow.
  table->frozen = 1;
  for (size_t i = 0; i < order.size(); i++) {
    if (i + ahead < order.size())
      for (unsigned int l = 0; l < lines; l++)
        __builtin_prefetch(reinterpret_cast<const char *>(order[i + ahead]) + 64 * l);
    if (i + fetch_ahead < order.size())
      fetch(order[i + fetch_ahead]);
    if (!visitor(order[i], info))
      break;
  }
  table->frozen = 0;
}

// Walks TABLE in its order: over ORDER when that holds the whole table, which it does while
// nothing was added since it was gathered, otherwise through the buckets, gathering ORDER.
void walk_table(xof_hash_table *table, table_order *order, table_visitor visitor, entry_fetch fetch,
                void *info) {
  if (!order->empty() && order->size() == table->count) {
    walk_in_order(table, *order, visitor, fetch, info);
    return;
  }
  order->clear();
  order->reserve(table->count);
  gathering_walk walk = {visitor, info, order};
  xof_hash_traverse_fetching(table, gather_and_visit, fetch, &walk);
}

// Writes the global symbols of one kind (EOINFO says which) in the order of the table.
void output_extsyms(elf_link_hash_table *htab, elf_outext_info *eoinfo, table_order *order) {
  walk_table(&htab->table, order, output_extsym_visitor,
             eoinfo->localsyms ? fetch_for_output<true> : fetch_for_output<false>, eoinfo);
}

xof_boolean sec_merge_syms_visitor(xof_hash_entry *entry, void *output) {
  auto *h = static_cast<elf_link_hash_entry *>(xof_link_hash_entry_of(entry));
  return _xof_elf_link_sec_merge_syms(h, output);
}

// Starts fetching the section that defines ENTRY, whose flags the walk that moves symbols
// into merged sections reads.
void fetch_defining_section(const xof_hash_entry *entry) {
  const auto *root = reinterpret_cast<const xof_link_hash_entry *>(entry);
  if (root->type == xof_link_hash_defined || root->type == xof_link_hash_defweak)
    __builtin_prefetch(&root->u.def.section->flags);
}

// Fetches, while an output section's link orders are walked, the input sections
// of those some places ahead, in three stages of what only the earlier stage points
// to: the section record, then its ELF data, then the header that data leads to (the
// relocation header, or for the ordering walk the section's own header). A walk that
// only asks whose section it is fetches just the owner.
class link_order_lookahead {
public:
  enum reach { OWNER, ORDER, WHOLE };
  link_order_lookahead(xof_link_order *first, reach r)
      : reach_(r), far_(first), mid_(r != OWNER ? first : nullptr),
        near_(r != OWNER ? first : nullptr) {
    for (int i = 0; i < FAR && far_ != nullptr; i++)
      step_far();
    for (int i = 0; i < MID && mid_ != nullptr; i++)
      step_mid();
    for (int i = 0; i < NEAR && near_ != nullptr; i++)
      step_near();
  }
  // Called once for each link order walked.
  void step() {
    if (far_ != nullptr)
      step_far();
    if (mid_ != nullptr)
      step_mid();
    if (near_ != nullptr)
      step_near();
  }

private:
  static constexpr int FAR = 24;
  static constexpr int MID = 16;
  static constexpr int NEAR = 8;

  // The ELF data of the section of P, or null.
  static const xof_elf_section_data *elf_data(const xof_link_order *p) {
    if (p->type != xof_indirect_link_order)
      return nullptr;
    const asection *sec = p->u.indirect.section;
    if (sec->owner == nullptr || sec->owner->xvec->flavour != xof_target_elf_flavour)
      return nullptr;
    return elf_section_data(sec);
  }

  void step_far() {
    if (far_->type == xof_indirect_link_order) {
      const asection *sec = far_->u.indirect.section;
      if (reach_ == WHOLE) {
        for (int line = 0; line < 4; line++)
          __builtin_prefetch(reinterpret_cast<const char *>(sec) + 64 * line);
      } else {
        __builtin_prefetch(&sec->owner);
        if (reach_ == ORDER)
          __builtin_prefetch(&sec->used_by_xof);
      }
    }
    far_ = far_->next;
  }
  void step_mid() {
    if (const xof_elf_section_data *esd = elf_data(mid_)) {
      if (reach_ == WHOLE) {
        __builtin_prefetch(esd);
        __builtin_prefetch(&esd->rel_hdr);
      } else {
        __builtin_prefetch(&esd->this_idx);
      }
    }
    mid_ = mid_->next;
  }
  void step_near() {
    if (const xof_elf_section_data *esd = elf_data(near_)) {
      if (reach_ == WHOLE) {
        if (esd->rel_hdr != nullptr)
          __builtin_prefetch(esd->rel_hdr);
      } else {
        const xof *sub = near_->u.indirect.section->owner;
        if (esd->this_idx > 0 && static_cast<unsigned int>(esd->this_idx) < elf_numsections(sub))
          __builtin_prefetch(&elf_elfsections(sub)[esd->this_idx]->sh_flags);
      }
    }
    near_ = near_->next;
  }
  reach reach_;
  xof_link_order *far_;
  xof_link_order *mid_;
  xof_link_order *near_;
};

// Whether an indirect link order's input is an ELF file of the output's class.
bool elf_input_of_class(xof *output, const xof_link_order *p) {
  xof *sub = p->u.indirect.section->owner;
  return sub->xvec->flavour == xof_target_elf_flavour &&
         elf_elfheader(sub)->e_ident[EI_CLASS] == get_elf_backend_data(output)->s->elfclass;
}

struct link_maxima {
  xof_size_type contents = 0;
  xof_size_type external_relocs = 0;
  xof_size_type internal_relocs = 0;
  xof_size_type locals = 0;
  xof_size_type shndx_locals = 0;
  bool merged = false;         // some input section was merged
  asection *outside = nullptr; // an input whose contents lie outside its file
};

// The size of the file an input section lies in, as _xof_own_size gives it. A list of
// link orders names one file many times in a row, so the last size found is kept.
class file_sizes {
public:
  file_ptr of(xof *owner) {
    if (owner != owner_ || size_ <= 0) {
      owner_ = owner;
      size_ = _xof_own_size(owner);
    }
    return size_;
  }

private:
  xof *owner_ = nullptr;
  file_ptr size_ = 0;
};

// Whether contents the final link reads from an input file lie inside the
// file; a damaged header must not size the contents buffer from a bogus number.
bool contents_within_file(asection *sec, file_sizes *sizes) {
  xof_size_type sz = xof_section_input_size(sec);
  if (sz == 0 ||
      (sec->flags & (SECT_CONTENTS_PRESENT | SECT_BUFFERED_CONTENTS | SECT_READS_AS_ZERO |
                     SECT_MADE_BY_LINKER)) != SECT_CONTENTS_PRESENT ||
      elf_section_data(sec) == nullptr || elf_section_data(sec)->this_hdr.contents != nullptr)
    return true;
  file_ptr filesize = sizes->of(sec->owner);
  if (filesize <= 0)
    return true;
  auto fs = static_cast<xof_size_type>(filesize);
  return sec->filepos >= 0 && sz <= fs && static_cast<xof_size_type>(sec->filepos) <= fs - sz;
}

xof_size_type elf_local_count(xof *sub, const elf_backend_data *bed) {
  elf_obj_tdata *t = elf_tdata(sub);
  if (t->bad_symtab)
    return t->symtab_hdr.sh_size / bed->s->sizeof_sym;
  return t->symtab_hdr.sh_info;
}

xof_size_type reloc_entries(const Elf_Internal_Shdr *hdr) {
  return hdr->sh_entsize != 0 ? hdr->sh_size / hdr->sh_entsize : 0;
}

// The relocations of SEC copied to the output. A section the linker made has none to
// copy: the back ends count in its reloc_count the dynamic relocations they write into it.
unsigned int emitted_reloc_count(const asection *sec) {
  return (sec->flags & SECT_MADE_BY_LINKER) != 0 ? 0 : sec->reloc_count;
}

// Counts the relocations an output section will hold and the largest input
// of each kind.
bool count_relocs(xof *abfd, xof_link_info *info, asection *o, bool emit_relocs, link_maxima *m,
                  file_sizes *sizes) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  o->reloc_count = 0;
  link_order_lookahead ahead(o->map_head.link_order, link_order_lookahead::WHOLE);
  for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next, ahead.step()) {
    unsigned int reloc_count = 0;
    if (p->type == xof_section_reloc_link_order || p->type == xof_symbol_reloc_link_order) {
      reloc_count = 1;
      // The linker's own relocation goes to the output's relocation section
      // of the output's kind, which must have room for it.
      xof_elf_section_extra *xo = xof_elf_section_extra_of(o);
      if (xo == nullptr)
        return false;
      ++xo->rel_count;
    } else if (p->type == xof_indirect_link_order) {
      asection *sec = p->u.indirect.section;
      sec->linker_mark = true;
      if ((sec->flags & SECT_MERGEABLE) != 0 && sec->sec_info_type == SECINFO_MERGED)
        m->merged = true;
      // An input of the other class is not relocated here: the input pass
      // hands it to the generic code, which refuses its relocations under -r.
      if (!elf_input_of_class(abfd, p))
        reloc_count = 0;
      else if (emit_relocs)
        reloc_count = emitted_reloc_count(sec);
      else if (bed->elf_backend_count_relocs != nullptr)
        reloc_count = bed->elf_backend_count_relocs(info, sec);
      xof_size_type size = std::max(xof_section_rawsize(sec), sec->size);
      xof *sub = sec->owner;
      if (sub->xvec->flavour == xof_target_elf_flavour && !contents_within_file(sec, sizes)) {
        if (m->outside == nullptr)
          m->outside = sec;
        size = 0;
      }
      if (size > m->contents)
        m->contents = size;
      if (sub->xvec->flavour == xof_target_elf_flavour && (sub->flags & OBJ_DYNAMIC_OBJECT) == 0 &&
          elf_section_data(sec) != nullptr) {
        xof_elf_section_data *esd = elf_section_data(sec);
        // The reader fills both relocation sections into one buffer.
        xof_size_type ext = elf_rel_hdr(esd)->sh_size +
                            (elf_rel_hdr2(esd) != nullptr ? elf_rel_hdr2(esd)->sh_size : 0);
        if (ext > m->external_relocs)
          m->external_relocs = ext;
        if (sec->reloc_count > m->internal_relocs)
          m->internal_relocs = sec->reloc_count;
        xof_size_type locals = elf_local_count(sub, bed);
        if (locals > m->locals)
          m->locals = locals;
        if (elf_tdata(sub)->symtab_shndx_hdr.sh_size != 0 && locals > m->shndx_locals)
          m->shndx_locals = locals;
      }
      if (reloc_count != 0 && elf_section_data(sec) != nullptr) {
        xof_elf_section_data *esdi = elf_section_data(sec);
        xof_size_type entsize = elf_rel_hdr(esdi)->sh_entsize;
        if (entsize == 0)
          entsize = o->use_rela_p ? bed->s->sizeof_rela : bed->s->sizeof_rel;
        XOF_ASSERT(entsize == bed->s->sizeof_rel || entsize == bed->s->sizeof_rela);
        xof_elf_section_extra *xo = xof_elf_section_extra_of(o);
        if (xo == nullptr)
          return false;
        unsigned int *same = &xo->rel_count, *other = &xo->rel_count2;
        if ((!o->use_rela_p) != (entsize == bed->s->sizeof_rel))
          std::swap(same, other);
        *same += reloc_count;
        if (const Elf_Internal_Shdr *hdr2 = elf_rel_hdr2(esdi); hdr2 != nullptr) {
          XOF_ASSERT(bed->elf_backend_count_relocs == nullptr);
          // The second header is counted by its own kind: two headers of
          // one kind are written through the same output header.
          unsigned int second = static_cast<unsigned int>(reloc_entries(hdr2));
          unsigned int *second_counter = hdr2->sh_entsize == entsize ? same : other;
          *same -= second;
          *second_counter += second;
        }
      }
    }
    o->reloc_count += reloc_count;
  }
  if (o->reloc_count > 0)
    o->flags |= SECT_HAS_RELOCS;
  else
    o->flags &= ~SECT_HAS_RELOCS;
  if ((o->flags & SECT_ALLOCATE) == 0 && !o->user_set_vma)
    o->vma = 0;
  return true;
}

xof_vma elf_get_linked_section_vma(xof_link_order *p) {
  return xof_elf_linked_section_vma(p->u.indirect.section, true);
}

// A fill the linker put in a gap is no content of its own: it is neither an
// ordered nor an unordered section.
bool is_linker_pad(const xof_link_order *p) {
  return p->type == xof_data_link_order && p->linker_pad != 0;
}

struct ordered_input {
  xof_vma linked_vma;
  xof_link_order *order;
};

// Lays the COUNT ordered inputs of O out by the addresses of their linked
// sections. Inputs that the layout already placed in that order keep its offsets,
// and the pads between them their gaps; otherwise they are sorted and packed
// from the start of the section, where the pads, whose gaps have moved, write
// nothing.
xof_boolean place_ordered_inputs(asection *o, size_t count) {
  if (count < 2)
    return true;
  std::unique_ptr<ordered_input, decltype(&free)> inputs(
      static_cast<ordered_input *>(xof_malloc2(count, sizeof(ordered_input))), free);
  if (inputs == nullptr)
    return false;
  ordered_input *first = inputs.get(), *last = first;
  for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
    if (!is_linker_pad(p))
      *last++ = {elf_get_linked_section_vma(p), p};
  auto by_linked_vma = [](const ordered_input &a, const ordered_input &b) {
    return a.linked_vma < b.linked_vma;
  };
  if (std::is_sorted(first, last, by_linked_vma))
    return true;
  std::stable_sort(first, last, by_linked_vma);

  for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
    if (is_linker_pad(p))
      p->size = 0;
  xof_vma offset = 0;
  for (ordered_input *in = first; in != last; in++) {
    xof_link_order *p = in->order;
    asection *s = p->u.indirect.section;
    xof_vma mask = ~static_cast<xof_vma>(0) << s->alignment_power;
    offset = (offset + ~mask) & mask;
    s->output_offset = offset;
    p->offset = offset;
    offset += p->size;
  }
  return true;
}

// Sorts the SHF_LINK_ORDER inputs of an output section by the addresses of
// the sections they are linked to.
xof_boolean elf_fixup_link_order(xof *abfd, asection *o) {
  asection *last_ordered = nullptr, *last_unordered = nullptr;
  bool seen_ordered = false, seen_unordered = false;
  size_t count = 0;
  link_order_lookahead ahead(o->map_head.link_order, link_order_lookahead::ORDER);
  for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next, ahead.step()) {
    if (is_linker_pad(p))
      continue;
    count++;
    bool ordered = false;
    if (p->type == xof_indirect_link_order) {
      asection *s = p->u.indirect.section;
      ordered = xof_elf_link_ordered_input(abfd, s);
      if (ordered)
        last_ordered = s;
      else
        last_unordered = s;
    }
    if (ordered)
      seen_ordered = true;
    else
      seen_unordered = true;
    if (seen_ordered && seen_unordered) {
      if (last_ordered != nullptr && last_unordered != nullptr)
        _xof_error_handler("%A has both ordered [`%A' in %B] and unordered [`%A' in %B] sections",
                           o, last_ordered, last_ordered->owner, last_unordered,
                           last_unordered->owner);
      else
        _xof_error_handler("%A has both ordered and unordered sections", o);
      xof_set_error(xof_error_bad_value);
      return false;
    }
  }
  if (!seen_ordered)
    return true;
  return place_ordered_inputs(o, count);
}

// The end of the TLS segment that starts at TLS_SEC.
void elf_tls_size(elf_link_hash_table *htab) {
  asection *sec = htab->tls_sec;
  xof_vma base = sec->vma, end = 0;
  for (; sec != nullptr && (sec->flags & SECT_TLS_DATA) != 0; sec = sec->next) {
    xof_size_type size = sec->size;
    if (size == 0 && (sec->flags & SECT_CONTENTS_PRESENT) == 0) {
      xof_link_order *o = xof_section_map_tail(sec).link_order;
      if (o != nullptr)
        size = o->offset + o->size;
    }
    end = sec->vma + size;
  }
  xof_vma align = static_cast<xof_vma>(1) << htab->tls_sec->alignment_power;
  end = (end + align - 1) & ~(align - 1);
  htab->tls_size = end - base;
}

// A relocation that the script or the constructor code asked for.
xof_boolean elf_reloc_link_order(xof *output, xof_link_info *info, asection *output_section,
                                 xof_link_order *link_order) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  reloc_howto_type *howto = xof_reloc_type_lookup(output, link_order->u.reloc.p->reloc);
  if (howto == nullptr) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  xof_signed_vma addend = static_cast<xof_signed_vma>(link_order->u.reloc.p->addend);
  xof_elf_section_data *esdo = elf_section_data(output_section);
  elf_link_hash_entry **rel_hash_ptr =
      elf_rel_hashes(esdo) != nullptr
          ? elf_rel_hashes(esdo) + elf_rel_count(esdo) + elf_rel_count2(esdo)
          : nullptr;
  long indx = 0;
  if (link_order->type == xof_section_reloc_link_order) {
    asection *section = link_order->u.reloc.p->u.section;
    // Against the absolute section no symbol is named: the addend is the value.
    if (!xof_is_abs_section(section)) {
      indx = xof_section_target_index(section);
      XOF_ASSERT(indx != 0);
    }
    if (rel_hash_ptr != nullptr)
      *rel_hash_ptr = nullptr;
  } else {
    const char *name = link_order->u.reloc.p->u.name;
    auto *h = static_cast<elf_link_hash_entry *>(
        xof_wrapped_link_hash_lookup(output, info, name, false, false, true));
    if (h != nullptr &&
        (elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak)) {
      asection *section = elf_root(h)->u.def.section;
      indx = xof_section_target_index(section->output_section);
      if (rel_hash_ptr != nullptr)
        *rel_hash_ptr = nullptr;
      addend += section->output_section->vma + section->output_offset;
    } else if (h != nullptr) {
      h->indx = -2;
      if (rel_hash_ptr != nullptr)
        *rel_hash_ptr = h;
      indx = 0;
    } else {
      if (!info->callbacks->unattached_reloc(info, name, nullptr, nullptr, 0))
        return false;
      indx = 0;
    }
  }

  if (howto->partial_inplace && addend != 0) {
    xof_size_type size = xof_get_reloc_size(howto);
    std::unique_ptr<xof_byte, decltype(&free)> buf(
        static_cast<xof_byte *>(xof_zmalloc(size == 0 ? 1 : size)), free);
    if (buf == nullptr)
      return false;
    xof_reloc_status_type rstat =
        _xof_relocate_contents(howto, output, static_cast<xof_vma>(addend), buf.get());
    if (rstat == xof_reloc_overflow) {
      const char *sym_name = link_order->type == xof_section_reloc_link_order
                                 ? link_order->u.reloc.p->u.section->name
                                 : link_order->u.reloc.p->u.name;
      if (!info->callbacks->reloc_overflow(info, nullptr, sym_name, howto->name,
                                           static_cast<xof_vma>(addend), nullptr, nullptr, 0))
        return false;
    } else if (rstat != xof_reloc_ok) {
      xof_abort();
    }
    if (!xof_set_section_contents(output, output_section, buf.get(),
                                  static_cast<file_ptr>(link_order->offset), size))
      return false;
  }

  xof_vma offset = link_order->offset;
  if (!info->relocatable)
    offset += output_section->vma;
  Elf_Internal_Rela irel[3] = {};
  for (unsigned int i = 0; i < bed->s->int_rels_per_ext_rel; i++)
    irel[i].r_offset = offset;
  if (bed->s->arch_size == 32)
    irel[0].r_info = (static_cast<xof_vma>(indx) << 8) | (howto->type & 0xff);
  else
    irel[0].r_info = (static_cast<xof_vma>(indx) << 32) | howto->type;

  Elf_Internal_Shdr *rel_hdr = esdo->rel_hdr;
  xof_elf_section_extra *xo = xof_elf_section_extra_of(output_section);
  if (xo == nullptr)
    return false;
  xof_byte *erel = rel_hdr->contents + rel_hdr->sh_entsize * xo->rel_count;
  if (rel_hdr->sh_type == SHT_REL) {
    bed->s->swap_reloc_out(output, irel, erel);
  } else {
    irel[0].r_addend = addend;
    bed->s->swap_reloca_out(output, irel, erel);
  }
  ++xo->rel_count;
  return true;
}

// The addresses and sizes that .dynamic names, filled in once the layout is final.
xof_boolean elf_fixup_dynamic(elf_final_link_info *finfo, xof *dynobj, size_t relativecount,
                              asection *reldyn) {
  xof *abfd = finfo->output_xof;
  xof_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  asection *sdyn = xof_get_section_by_name(dynobj, ".dynamic");
  XOF_ASSERT(sdyn != nullptr);
  if (sdyn == nullptr || sdyn->contents == nullptr)
    return true;
  xof_byte *dyncon = sdyn->contents;
  xof_byte *dynconend = sdyn->contents + sdyn->size;
  for (; dyncon + bed->s->sizeof_dyn <= dynconend; dyncon += bed->s->sizeof_dyn) {
    Elf_Internal_Dyn dyn;
    bed->s->swap_dyn_in(dynobj, dyncon, &dyn);
    const char *name = nullptr;
    bool size_of = false;
    switch (dyn.d_tag) {
    case DT_NULL:
      if (relativecount > 0 && dyncon + bed->s->sizeof_dyn < dynconend) {
        unsigned int type = elf_section_data(reldyn)->this_hdr.sh_type;
        if (type == SHT_REL || type == SHT_RELA) {
          dyn.d_tag = type == SHT_REL ? DT_RELCOUNT : DT_RELACOUNT;
          dyn.d_un.d_val = relativecount;
          relativecount = 0;
          break;
        }
      }
      continue;
    case DT_INIT:
    case DT_FINI: {
      const char *fn = dyn.d_tag == DT_INIT ? info->init_function : info->fini_function;
      if (fn == nullptr)
        continue;
      elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), fn, false, false, true);
      if (h == nullptr ||
          (elf_link_kind(h) != xof_link_hash_defined && elf_link_kind(h) != xof_link_hash_defweak))
        continue;
      asection *o = elf_root(h)->u.def.section;
      dyn.d_un.d_ptr = o->output_section != nullptr
                           ? elf_root(h)->u.def.value + o->output_section->vma + o->output_offset
                           : 0;
      break;
    }
    case DT_PREINIT_ARRAYSZ:
      name = ".preinit_array";
      size_of = true;
      break;
    case DT_INIT_ARRAYSZ:
      name = ".init_array";
      size_of = true;
      break;
    case DT_FINI_ARRAYSZ:
      name = ".fini_array";
      size_of = true;
      break;
    case DT_PREINIT_ARRAY:
      name = ".preinit_array";
      break;
    case DT_INIT_ARRAY:
      name = ".init_array";
      break;
    case DT_FINI_ARRAY:
      name = ".fini_array";
      break;
    case DT_HASH:
      name = ".hash";
      break;
    case DT_GNU_HASH:
      name = ".gnu.hash";
      break;
    case DT_STRTAB:
      name = ".dynstr";
      break;
    case DT_SYMTAB:
      name = ".dynsym";
      break;
    case DT_VERDEF:
      name = ".gnu.version_d";
      break;
    case DT_VERNEED:
      name = ".gnu.version_r";
      break;
    case DT_VERSYM:
      name = ".gnu.version";
      break;
    case DT_REL:
    case DT_RELSZ:
    case DT_RELA:
    case DT_RELASZ: {
      unsigned int type = dyn.d_tag == DT_REL || dyn.d_tag == DT_RELSZ ? SHT_REL : SHT_RELA;
      bool want_size = dyn.d_tag == DT_RELSZ || dyn.d_tag == DT_RELASZ;
      dyn.d_un.d_val = 0;
      bool any = false;
      for (unsigned int i = 1; i < elf_numsections(abfd); i++) {
        Elf_Internal_Shdr *hdr = elf_elfsections(abfd)[i];
        if (hdr->sh_type != type || (hdr->sh_flags & SHF_ALLOC) == 0)
          continue;
        if (want_size)
          dyn.d_un.d_val += hdr->sh_size;
        else if (!any || hdr->sh_addr < dyn.d_un.d_val)
          dyn.d_un.d_val = hdr->sh_addr;
        any = true;
      }
      break;
    }
    default:
      continue;
    }
    if (name != nullptr) {
      asection *o = xof_get_section_by_name(abfd, name);
      if (o == nullptr) {
        _xof_error_handler("%B: could not find output section %s", abfd, name);
        return false;
      }
      if (size_of) {
        if (o->size == 0)
          _xof_error_handler("warning: %s section has zero size", name);
        dyn.d_un.d_val = o->size;
      } else {
        dyn.d_un.d_ptr = o->vma;
      }
    }
    bed->s->swap_dyn_out(dynobj, &dyn, dyncon);
  }
  return true;
}

// Frees the driver's buffers and the output sections' hash-entry slots.
void free_final_link_info(elf_final_link_info *finfo) {
  if (finfo->symstrtab != nullptr)
    _xof_stringtab_free(finfo->symstrtab);
  free(finfo->contents);
  free(finfo->external_relocs);
  free(finfo->internal_relocs);
  free(finfo->locsym_shndx);
  free(finfo->internal_syms);
  free(finfo->indices);
  free(finfo->sections);
  free(finfo->symbuf);
  free(finfo->symshndxbuf);
  *finfo = {};
}

void free_rel_hashes(xof *abfd) {
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    xof_elf_section_extra *xo = elf_section_data(o)->extra;
    if ((o->flags & SECT_HAS_RELOCS) != 0 && xo != nullptr && xo->rel_hashes != nullptr) {
      free(xo->rel_hashes);
      xo->rel_hashes = nullptr;
    }
  }
}

struct final_link_cleanup {
  elf_final_link_info *finfo;
  ~final_link_cleanup() {
    xof *abfd = finfo->output_xof;
    free_final_link_info(finfo);
    if (abfd != nullptr)
      free_rel_hashes(abfd);
  }
};

int output_sym_thunk(void *finfo, const char *name, Elf_Internal_Sym *sym, asection *sec,
                     elf_link_hash_entry *h) {
  return elf_link_output_sym(static_cast<elf_final_link_info *>(finfo), name, sym, sec, h);
}

} // namespace

namespace {

// A relocatable output section is marked SHF_GNU_RETAIN when any of its inputs
// is, not only when its first input is, so that a later link's garbage
// collection still keeps what they hold.
void keep_retain_flag(asection *o) {
  for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
    if (p->type != xof_indirect_link_order)
      continue;
    asection *sec = p->u.indirect.section;
    if (sec->owner->xvec->flavour == xof_target_elf_flavour && elf_section_data(sec) != nullptr &&
        (elf_section_data(sec)->this_hdr.sh_flags & SHF_GNU_RETAIN) != 0) {
      elf_section_data(o)->this_hdr.sh_flags |= SHF_GNU_RETAIN;
      return;
    }
  }
}

} // namespace

xof_boolean xof_elf_final_link(xof *abfd, xof_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return false;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_link_hash_table *htab = elf_hash_table(info);
  if (info->shared)
    abfd->flags |= OBJ_DYNAMIC_OBJECT;
  bool dynamic = htab->dynamic_sections_created;
  xof *dynobj = htab->dynobj;
  bool emit_relocs = info->relocatable || info->emitrelocations;
  elf_obj_tdata *t = elf_tdata(abfd);

  elf_final_link_info finfo = {};
  final_link_cleanup cleanup{&finfo};
  finfo.info = info;
  finfo.output_xof = abfd;
  // Most names of the output's symbol table are those of the link's global symbols.
  finfo.symstrtab = _xof_elf_stringtab_init(htab->table.count);
  if (finfo.symstrtab == nullptr)
    return false;
  if (dynamic) {
    finfo.dynsym_sec = xof_get_section_by_name(dynobj, ".dynsym");
    finfo.hash_sec = xof_get_section_by_name(dynobj, ".hash");
    finfo.symver_sec = xof_get_section_by_name(dynobj, ".gnu.version");
    XOF_ASSERT(finfo.dynsym_sec != nullptr);
  }

  // Object attributes are merged, not copied.
  const char *std_attrs_section = bed->obj_attrs_section;
  asection *attr_section = nullptr;
  xof_vma attr_size = 0;
  bool attrs_removed = false;
  for (asection *o = abfd->sections, *next; o != nullptr; o = next) {
    next = o->next;
    if (!((std_attrs_section != nullptr && strcmp(o->name, std_attrs_section) == 0) ||
          strcmp(o->name, ".gnu.attributes") == 0))
      continue;
    for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
      if (p->type == xof_indirect_link_order)
        p->u.indirect.section->flags &= ~SECT_CONTENTS_PRESENT;
    attr_size = xof_elf_obj_attr_size(abfd);
    if (attr_size != 0) {
      o->size = attr_size;
      attr_section = o;
      o->map_head.link_order = nullptr;
    } else {
      // Nothing merged: the section leaves the output, instead of going out
      // as zeros that attribute readers take for a damaged section.
      o->flags |= SECT_DROP_FROM_OUTPUT;
      xof_section_list_remove(abfd, o);
      attrs_removed = true;
    }
  }
  // A symbol defined in the removed section goes with its neighbours.
  if (attrs_removed)
    _xof_fix_excluded_sec_syms(abfd, info);

  link_maxima m;
  file_sizes sizes;
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    if (!count_relocs(abfd, info, o, emit_relocs, &m, &sizes))
      return false;
    if (info->relocatable)
      keep_retain_flag(o);
  }
  if (m.outside != nullptr) {
    _xof_error_handler("%B: section %A: contents lie outside the file", m.outside->owner,
                       m.outside);
    xof_set_error(xof_error_file_truncated);
    return false;
  }

  // Globals in merged sections move with their strings.
  table_order order;
  if (!info->relocatable && m.merged)
    walk_table(&htab->table, &order, sec_merge_syms_visitor, fetch_defining_section, abfd);

  // A nonzero count makes the layout plan a symbol table, which emitted
  // relocations refer to even when symbols are stripped.
  abfd->symcount = info->strip != strip_all || emit_relocs ? 1 : 0;
  XOF_ASSERT(!abfd->output_has_begun);
  if (!_xof_elf_compute_section_file_positions(abfd, info))
    return false;

  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    if ((o->flags & SECT_HAS_RELOCS) == 0)
      continue;
    xof_elf_section_data *esdo = elf_section_data(o);
    if (!_xof_elf_link_size_reloc_section(abfd, esdo->rel_hdr, o))
      return false;
    if (elf_rel_hdr2(esdo) != nullptr &&
        !_xof_elf_link_size_reloc_section(abfd, elf_rel_hdr2(esdo), o))
      return false;
  }
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    if (xof_elf_section_extra *xo = elf_section_data(o)->extra; xo != nullptr)
      xo->rel_count = xo->rel_count2 = 0;
  }
  _xof_elf_assign_file_positions_for_relocs(abfd);

  // .symtab is written straight into the file from here.
  abfd->symcount = 0;
  Elf_Internal_Shdr *symtab_hdr = &t->symtab_hdr;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_entsize = bed->s->sizeof_sym;
  symtab_hdr->sh_addralign = static_cast<xof_vma>(1) << bed->s->log_file_align;
  symtab_hdr->sh_size = 0;
  file_ptr off = _xof_elf_assign_file_position_for_section(symtab_hdr, t->next_file_pos, true);

  // Symbols reach the file in blocks of this many: 48 KiB unless memory is being saved.
  finfo.symbuf_size = 20;
  if (info->keep_memory)
    finfo.symbuf_size = m.locals > 2048 ? m.locals : 2048;
  finfo.symbuf = static_cast<xof_byte *>(xof_malloc2(finfo.symbuf_size, bed->s->sizeof_sym));
  if (finfo.symbuf == nullptr)
    return false;
  if (elf_numsections(abfd) > (SHN_LORESERVE & 0xffff)) {
    finfo.shndxbuf_size = 2 * m.locals + elf_numsections(abfd) + 1000;
    finfo.symshndxbuf = static_cast<uint32_t *>(xof_malloc2(finfo.shndxbuf_size, 4));
    if (finfo.symshndxbuf == nullptr)
      return false;
    memset(finfo.symshndxbuf, 0, finfo.shndxbuf_size * 4);
  }

  if (info->strip != strip_all || emit_relocs) {
    Elf_Internal_Sym elfsym = {};
    elfsym.st_shndx = SHN_UNDEF;
    if (elf_link_output_sym(&finfo, nullptr, &elfsym, xof_und_section_ptr, nullptr) != 1)
      return false;
    // Relocations against output sections refer to these through target_index.
    for (unsigned int i = 1; i < elf_numsections(abfd); i++) {
      asection *o = xof_section_from_elf_index(abfd, i);
      if (o == nullptr)
        continue;
      if (!xof_section_set_target_index(o, static_cast<int>(abfd->symcount)))
        return false;
      elfsym = {};
      elfsym.st_info = ELF_ST_INFO(STB_LOCAL, STT_SECTION);
      elfsym.st_shndx = i;
      elfsym.st_value = info->relocatable ? 0 : o->vma;
      if (elf_link_output_sym(&finfo, nullptr, &elfsym, o, nullptr) != 1)
        return false;
    }
  }

  if (m.contents != 0) {
    finfo.contents = static_cast<xof_byte *>(xof_malloc(m.contents));
    if (finfo.contents == nullptr)
      return false;
  }
  if (m.external_relocs != 0) {
    finfo.external_relocs = xof_malloc(m.external_relocs);
    if (finfo.external_relocs == nullptr)
      return false;
  }
  if (m.internal_relocs != 0) {
    finfo.internal_relocs = static_cast<Elf_Internal_Rela *>(
        xof_malloc2(m.internal_relocs * bed->s->int_rels_per_ext_rel, sizeof(Elf_Internal_Rela)));
    if (finfo.internal_relocs == nullptr)
      return false;
  }
  if (m.locals != 0) {
    finfo.internal_syms =
        static_cast<Elf_Internal_Sym *>(xof_malloc2(m.locals, sizeof(Elf_Internal_Sym)));
    finfo.indices = static_cast<long *>(xof_malloc2(m.locals, sizeof(long)));
    finfo.sections = static_cast<asection **>(xof_malloc2(m.locals, sizeof(asection *)));
    if (finfo.internal_syms == nullptr || finfo.indices == nullptr || finfo.sections == nullptr)
      return false;
  }
  if (m.shndx_locals != 0) {
    finfo.locsym_shndx = static_cast<Elf_External_Sym_Shndx *>(
        xof_malloc2(m.shndx_locals, sizeof(Elf_External_Sym_Shndx)));
    if (finfo.locsym_shndx == nullptr)
      return false;
  }

  if (htab->tls_sec != nullptr)
    elf_tls_size(htab);

  for (asection *o = abfd->sections; o != nullptr; o = o->next)
    if (!elf_fixup_link_order(abfd, o))
      return false;

  // Each input file is relocated once, at its first section in output order.
  for (xof *sub = info->input_xofs; sub != nullptr; sub = sub->link_next)
    sub->output_has_begun = false;
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    link_order_lookahead ahead(o->map_head.link_order, link_order_lookahead::OWNER);
    for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next, ahead.step()) {
      if (p->type == xof_indirect_link_order && elf_input_of_class(abfd, p)) {
        xof *sub = p->u.indirect.section->owner;
        if (!sub->output_has_begun) {
          if (!elf_link_input_xof(&finfo, sub))
            return false;
          sub->output_has_begun = true;
        }
      } else if (p->type == xof_section_reloc_link_order ||
                 p->type == xof_symbol_reloc_link_order) {
        if (!elf_reloc_link_order(abfd, info, o, p))
          return false;
      } else if (!_xof_default_link_order(abfd, info, o, p)) {
        return false;
      }
    }
  }

  _xof_elf_forget_kept_section_symbols();

  elf_outext_info eoinfo = {false, true, &finfo};
  output_extsyms(htab, &eoinfo, &order);
  if (eoinfo.failed)
    return false;

  if (bed->elf_backend_output_arch_local_syms != nullptr &&
      !bed->elf_backend_output_arch_local_syms(abfd, info, &finfo, output_sym_thunk))
    return false;

  // The first global's index.
  symtab_hdr->sh_info = abfd->symcount;

  if (dynamic && finfo.dynsym_sec != nullptr && finfo.dynsym_sec->output_section != nullptr &&
      !xof_is_abs_section(finfo.dynsym_sec->output_section) &&
      !elf_link_output_dynamic_locals(&finfo))
    return false;

  eoinfo = {false, false, &finfo};
  output_extsyms(htab, &eoinfo, &order);
  order = table_order();
  if (eoinfo.failed)
    return false;

  if (bed->elf_backend_output_arch_syms != nullptr &&
      !bed->elf_backend_output_arch_syms(abfd, info, &finfo, output_sym_thunk))
    return false;

  if (!elf_link_flush_output_syms(&finfo, bed))
    return false;

  off += static_cast<file_ptr>(symtab_hdr->sh_size);
  Elf_Internal_Shdr *symtab_shndx_hdr = &t->symtab_shndx_hdr;
  if (symtab_shndx_hdr->sh_name != 0) {
    symtab_shndx_hdr->sh_type = SHT_SYMTAB_SHNDX;
    symtab_shndx_hdr->sh_entsize = 4;
    symtab_shndx_hdr->sh_addralign = 4;
    symtab_shndx_hdr->sh_size = static_cast<xof_size_type>(abfd->symcount) * 4;
    off = _xof_elf_assign_file_position_for_section(symtab_shndx_hdr, off, true);
    xof_size_type amt = symtab_shndx_hdr->sh_size;
    if (finfo.symshndxbuf == nullptr && amt != 0) {
      xof_set_error(xof_error_bad_value);
      return false;
    }
    if (amt != 0 &&
        (xof_seek(abfd, static_cast<file_ptr>(symtab_shndx_hdr->sh_offset), SEEK_SET) != 0 ||
         xof_bwrite(finfo.symshndxbuf, amt, abfd) != amt))
      return false;
  }

  Elf_Internal_Shdr *strtab_hdr = &t->strtab_hdr;
  strtab_hdr->sh_type = SHT_STRTAB;
  strtab_hdr->sh_flags = 0;
  strtab_hdr->sh_addr = 0;
  strtab_hdr->sh_size = _xof_stringtab_size(finfo.symstrtab);
  strtab_hdr->sh_entsize = 0;
  strtab_hdr->sh_link = 0;
  strtab_hdr->sh_info = 0;
  strtab_hdr->sh_addralign = 1;
  off = _xof_elf_assign_file_position_for_section(strtab_hdr, off, true);
  t->next_file_pos = off;
  if (abfd->symcount > 0 &&
      (xof_seek(abfd, static_cast<file_ptr>(strtab_hdr->sh_offset), SEEK_SET) != 0 ||
       !_xof_stringtab_emit(abfd, finfo.symstrtab)))
    return false;

  // Every global now has its index: fill it into the relocations that wait for it.
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    if ((o->flags & SECT_HAS_RELOCS) == 0)
      continue;
    xof_elf_section_data *esdo = elf_section_data(o);
    elf_link_hash_entry **rel_hashes = elf_rel_hashes(esdo);
    elf_link_adjust_relocs(abfd, esdo->rel_hdr, elf_rel_count(esdo), rel_hashes);
    if (elf_rel_hdr2(esdo) != nullptr)
      elf_link_adjust_relocs(abfd, elf_rel_hdr2(esdo), elf_rel_count2(esdo),
                             rel_hashes != nullptr ? rel_hashes + elf_rel_count(esdo) : nullptr);
    if (info->relocatable) {
      elf_link_sort_output_relocs(abfd, esdo->rel_hdr, elf_rel_count(esdo));
      if (elf_rel_hdr2(esdo) != nullptr)
        elf_link_sort_output_relocs(abfd, elf_rel_hdr2(esdo), elf_rel_count2(esdo));
    }
    // The object writer must not write relocations of its own.
    o->reloc_count = 0;
  }

  size_t relativecount = 0;
  asection *reldyn = nullptr;
  if (dynamic && info->combreloc && dynobj != nullptr)
    relativecount = elf_link_sort_relocs(abfd, info, &reldyn);

  if (dynamic && !elf_fixup_dynamic(&finfo, dynobj, relativecount, reldyn))
    return false;

  if (dynobj != nullptr && bed->elf_backend_finish_dynamic_sections != nullptr &&
      !bed->elf_backend_finish_dynamic_sections(abfd, info))
    return false;

  if (info->warn_shared_textrel && info->shared && dynobj != nullptr) {
    asection *sdyn = xof_get_section_by_name(dynobj, ".dynamic");
    if (sdyn != nullptr && sdyn->contents != nullptr) {
      for (xof_byte *p = sdyn->contents; p + bed->s->sizeof_dyn <= sdyn->contents + sdyn->size;
           p += bed->s->sizeof_dyn) {
        Elf_Internal_Dyn dyn;
        bed->s->swap_dyn_in(dynobj, p, &dyn);
        if (dyn.d_tag == DT_TEXTREL) {
          info->callbacks->einfo("%P: warning: creating a DT_TEXTREL in a shared object.\n");
          break;
        }
      }
    }
  }

  if (dynobj != nullptr) {
    for (asection *o = dynobj->sections; o != nullptr; o = o->next) {
      if ((o->flags & SECT_CONTENTS_PRESENT) == 0 || o->size == 0 || o->output_section == nullptr ||
          xof_is_abs_section(o->output_section) || (o->flags & SECT_MADE_BY_LINKER) == 0)
        continue;
      if (o == htab->stab_info.stabstr || o == htab->eh_info.hdr_sec)
        continue;
      if (strcmp(o->name, ".dynstr") == 0 &&
          elf_section_data(o->output_section)->this_hdr.sh_type == SHT_STRTAB) {
        file_ptr pos =
            static_cast<file_ptr>(elf_section_data(o->output_section)->this_hdr.sh_offset);
        if (xof_seek(abfd, pos, SEEK_SET) != 0 || !_xof_elf_strtab_emit(abfd, htab->dynstr))
          return false;
      } else if (!xof_set_section_contents(abfd, o->output_section, o->contents,
                                           static_cast<file_ptr>(o->output_offset), o->size)) {
        return false;
      }
    }
  }

  if (info->relocatable) {
    xof_boolean failed = false;
    xof_map_over_sections(abfd, xof_elf_set_group_contents, &failed);
    if (failed)
      return false;
  }
  if (htab->stab_info.stabstr != nullptr && !_xof_write_stab_strings(abfd, &htab->stab_info))
    return false;
  // An offset beyond a merged section was reported while relocating: the link fails.
  if (_xof_merged_section_overruns(htab->merge_info) != 0) {
    if (info->callbacks->einfo == nullptr) {
      xof_set_error(xof_error_bad_value);
      return false;
    }
    info->callbacks->einfo("%X");
  }
  if (info->eh_frame_hdr && !_xof_elf_write_section_eh_frame_hdr(abfd, info))
    return false;

  free_final_link_info(&finfo);
  free_rel_hashes(abfd);
  t->linker = true;
  if (attr_section != nullptr) {
    std::unique_ptr<xof_byte, decltype(&free)> contents(
        static_cast<xof_byte *>(xof_malloc(attr_size)), free);
    if (contents == nullptr)
      return false;
    xof_elf_set_obj_attr_contents(abfd, contents.get(), attr_size);
    if (!xof_set_section_contents(abfd, attr_section, contents.get(), 0, attr_size))
      return false;
  }
  return true;
}
