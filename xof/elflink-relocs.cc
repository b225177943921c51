// Output relocations of the ELF final link: sizing an output section's
// relocation sections, writing an input section's rewritten relocations,
// filling in global symbol indices once they are known, and sorting the
// dynamic relocations (relative ones first, then by symbol).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "xof/elf-plt-relocs.h"
#include "xof/elflink-final.h"

// Sizes, fills and reorders relocation records held in memory in their external form, using the
// backend's swap routines to convert them. For static relocations, sizing allocates the contents
// and a zeroed array of hash entry pointers; each input section is then appended at a running
// count, and symbol indices are patched in from that array. Sorting by offset moves records but
// not the array, so it has to follow the patching. Dynamic relocations take a separate path: they
// are decoded from their input sections into one array, sorted twice, and written back over the
// same sections.
xof_boolean _xof_elf_link_size_reloc_section(xof *abfd, Elf_Internal_Shdr *rel_hdr, asection *o) {
  xof_elf_section_data *esdo = elf_section_data(o);
  // The header's identity selects the count, so rel_hdr must be one of the two headers belonging
  // to this output section.
  unsigned int count = rel_hdr == esdo->rel_hdr ? elf_rel_count(esdo) : elf_rel_count2(esdo);
  rel_hdr->sh_size = rel_hdr->sh_entsize * count;
  // The writer writes it when the output is closed.
  rel_hdr->contents = static_cast<xof_byte *>(xof_zalloc(abfd, rel_hdr->sh_size));
  if (rel_hdr->contents == nullptr && rel_hdr->sh_size != 0)
    return false;
  // The array is allocated once and shared by later calls for the same section, so it has room for
  // the larger of reloc_count and this count. With no relocations it stays null, which
  // elf_link_adjust_relocs accepts.
  if (elf_rel_hashes(esdo) == nullptr) {
    xof_size_type n = o->reloc_count > count ? o->reloc_count : count;
    if (n != 0) {
      xof_elf_section_extra *xo = xof_elf_section_extra_of(o);
      if (xo == nullptr)
        return false;
      xo->rel_hashes =
          static_cast<elf_link_hash_entry **>(xof_malloc2(n, sizeof(elf_link_hash_entry *)));
      if (xo->rel_hashes == nullptr)
        return false;
      memset(xo->rel_hashes, 0, n * sizeof(elf_link_hash_entry *));
    }
  }
  return true;
}

// Appends an input section's relocations to the output header with the same entry size, then
// advances that header's count. The count is thus both the number written so far and the next free
// slot.
xof_boolean _xof_elf_link_output_relocs(xof *output_xof, asection *input_section,
                                        Elf_Internal_Shdr *input_rel_hdr,
                                        Elf_Internal_Rela *internal_relocs,
                                        elf_link_hash_entry **) {
  asection *output_section = input_section->output_section;
  xof_elf_section_data *esdo = elf_section_data(output_section);
  const elf_backend_data *bed = get_elf_backend_data(output_xof);
  xof_elf_section_extra *xo = xof_elf_section_extra_of(output_section);
  if (xo == nullptr)
    return false;
  Elf_Internal_Shdr *output_rel_hdr;
  unsigned int *rel_countp;
  // REL and RELA records differ in size, so the entry size alone decides which of the two output
  // headers receives them.
  if (elf_rel_hdr(esdo)->sh_entsize == input_rel_hdr->sh_entsize) {
    output_rel_hdr = esdo->rel_hdr;
    rel_countp = &xo->rel_count;
  } else if (xo->rel_hdr2 != nullptr && xo->rel_hdr2->sh_entsize == input_rel_hdr->sh_entsize) {
    output_rel_hdr = xo->rel_hdr2;
    rel_countp = &xo->rel_count2;
  } else {
    _xof_error_handler("%B: relocation size mismatch in %B section %A", output_xof,
                       input_section->owner, input_section);
    xof_set_error(xof_error_wrong_format);
    return false;
  }

  void (*swap_out)(xof *, const Elf_Internal_Rela *, xof_byte *);
  if (input_rel_hdr->sh_entsize == bed->s->sizeof_rel)
    swap_out = bed->s->swap_reloc_out;
  else if (input_rel_hdr->sh_entsize == bed->s->sizeof_rela)
    swap_out = bed->s->swap_reloca_out;
  else
    xof_abort();

  xof_size_type entries = input_rel_hdr->sh_size / input_rel_hdr->sh_entsize;
  // Sizing counted every relocation this section may receive.
  if (output_rel_hdr->sh_entsize * (*rel_countp + entries) > output_rel_hdr->sh_size)
    xof_abort();
  xof_byte *erel = output_rel_hdr->contents + output_rel_hdr->sh_entsize * *rel_countp;
  Elf_Internal_Rela *irela = internal_relocs;
  for (xof_size_type i = 0; i < entries; i++) {
    swap_out(output_xof, irela, erel);
    // One external record may stand for several internal ones, so the two pointers advance by
    // different steps.
    irela += bed->s->int_rels_per_ext_rel;
    erel += input_rel_hdr->sh_entsize;
  }
  *rel_countp += static_cast<unsigned int>(entries);
  return true;
}

// Writes final symbol indices into records already output. Entry i of rel_hash belongs to record i
// of the contents, so both must still be in the order they were written in.
void elf_link_adjust_relocs(xof *abfd, Elf_Internal_Shdr *rel_hdr, unsigned int count,
                            elf_link_hash_entry **rel_hash) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  void (*swap_in)(xof *, const xof_byte *, Elf_Internal_Rela *);
  void (*swap_out)(xof *, const Elf_Internal_Rela *, xof_byte *);
  if (rel_hdr->sh_entsize == bed->s->sizeof_rel) {
    swap_in = bed->s->swap_reloc_in;
    swap_out = bed->s->swap_reloc_out;
  } else if (rel_hdr->sh_entsize == bed->s->sizeof_rela) {
    swap_in = bed->s->swap_reloca_in;
    swap_out = bed->s->swap_reloca_out;
  } else {
    xof_abort();
  }
  // The local array below holds three internal records, the most that one external record may
  // expand to here.
  if (bed->s->int_rels_per_ext_rel > 3)
    xof_abort();
  // The type sits in the low 8 bits of r_info for 32-bit ELF and in the low 32 bits for 64-bit
  // ELF, with the symbol index above it. In the 32-bit case, index 5 put into 0x307 gives (5 << 8)
  // | 7 = 0x507.
  xof_vma r_type_mask = bed->s->arch_size == 32 ? 0xff : 0xffffffff;
  int r_sym_shift = bed->s->arch_size == 32 ? 8 : 32;
  if (rel_hash == nullptr)
    return;

  xof_byte *erela = rel_hdr->contents;
  for (unsigned int i = 0; i < count; i++, rel_hash++, erela += rel_hdr->sh_entsize) {
    // A null entry marks a record with no global symbol to fill in; its bytes stay as they were
    // written.
    if (*rel_hash == nullptr)
      continue;
    // A negative indx would be shifted into the symbol field as a huge number, so output indices
    // must be assigned before this runs.
    XOF_ASSERT((*rel_hash)->indx >= 0);
    Elf_Internal_Rela irela[3];
    swap_in(abfd, erela, irela);
    for (unsigned int j = 0; j < bed->s->int_rels_per_ext_rel; j++)
      irela[j].r_info = (static_cast<xof_vma>((*rel_hash)->indx) << r_sym_shift) |
                        (irela[j].r_info & r_type_mask);
    swap_out(abfd, irela, erela);
  }
}

// Orders count records by r_offset. Offsets are decoded once and a permutation is sorted, after
// which the external bytes are moved as they are, without being encoded again.
void elf_link_sort_output_relocs(xof *abfd, Elf_Internal_Shdr *rel_hdr, unsigned int count) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  void (*swap_in)(xof *, const xof_byte *, Elf_Internal_Rela *) =
      rel_hdr->sh_entsize == bed->s->sizeof_rel ? bed->s->swap_reloc_in : bed->s->swap_reloca_in;
  if (bed->s->int_rels_per_ext_rel > 3)
    xof_abort();
  size_t entsize = rel_hdr->sh_entsize;
  std::vector<xof_vma> offsets(count);
  for (unsigned int i = 0; i < count; i++) {
    Elf_Internal_Rela irela[3];
    swap_in(abfd, rel_hdr->contents + entsize * i, irela);
    // The first internal record supplies the offset for the whole external record.
    offsets[i] = irela[0].r_offset;
  }
  // Contents already in order, including an empty set, are left untouched.
  if (std::is_sorted(offsets.begin(), offsets.end()))
    return;
  std::vector<unsigned int> order(count);
  for (unsigned int i = 0; i < count; i++)
    order[i] = i;
  // The stable sort keeps records at the same offset in their existing order, which matters when
  // several relocations apply to one place. Offsets 30, 10, 20 give the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned int a, unsigned int b) { return offsets[a] < offsets[b]; });
  // A second buffer is needed because order[] names positions in the old contents, which copying
  // in place would overwrite.
  std::vector<xof_byte> sorted(entsize * count);
  for (unsigned int i = 0; i < count; i++)
    memcpy(sorted.data() + entsize * i, rel_hdr->contents + entsize * order[i], entsize);
  memcpy(rel_hdr->contents, sorted.data(), sorted.size());
}

// ---------------------------------------------------------------------------
// Sorting the dynamic relocations

namespace {

// One element of the sort array. rela is declared with one entry but is the start of int_rels of
// them, so elements must be stepped by sort_rela_size and not by sizeof.
struct elf_link_sort_rela {
  xof_vma u; // the symbol mask, later the group key
  elf_reloc_type_class type;
  Elf_Internal_Rela rela[1];
};

size_t sort_rela_size(unsigned int int_rels) {
  return offsetof(elf_link_sort_rela, rela) + int_rels * sizeof(Elf_Internal_Rela);
}

// The link's PLT relocation section, null when it has none.
asection *link_plt_relocs(const xof_link_info *info) {
  if (info->hash == nullptr || !is_elf_hash_table(info->hash))
    return nullptr;
  return elf_hash_table(info)->srelplt;
}

// The number of input O's first record among the records sorted: the PLT
// relocations (null: none among them) keep their place and order, since
// the PLT entries name their records by number, so they are left out.
xof_size_type first_sorted_record(const asection *o, const asection *plt_relocs,
                                  xof_size_type ext_size) {
  // Records after the PLT block move down by its length. With 24-byte records, an input at offset
  // 240 behind a 72-byte PLT block starts at 10 - 3 = 7.
  xof_size_type first = o->output_offset / ext_size;
  if (plt_relocs != nullptr && o->output_offset > plt_relocs->output_offset)
    first -= plt_relocs->size / ext_size;
  return first;
}

} // namespace

// Order for the first pass: relative relocations first, then by symbol, then by offset. Here u
// must still hold the symbol mask, which strips the type bits so that different types against one
// symbol stay together.
int elf_link_sort_cmp1(const void *A, const void *B) {
  const auto *a = static_cast<const elf_link_sort_rela *>(A);
  const auto *b = static_cast<const elf_link_sort_rela *>(B);
  int relativea = a->type == reloc_class_relative;
  int relativeb = b->type == reloc_class_relative;
  if (relativea < relativeb)
    return 1;
  if (relativea > relativeb)
    return -1;
  if ((a->rela->r_info & a->u) < (b->rela->r_info & b->u))
    return -1;
  if ((a->rela->r_info & a->u) > (b->rela->r_info & b->u))
    return 1;
  if (a->rela->r_offset < b->rela->r_offset)
    return -1;
  if (a->rela->r_offset > b->rela->r_offset)
    return 1;
  return 0;
}

// Order for the second pass, over the non-relative records only. By now u holds the group key, so
// groups follow their lowest offset; within a group, PLT and then copy relocations come after the
// others.
int elf_link_sort_cmp2(const void *A, const void *B) {
  const auto *a = static_cast<const elf_link_sort_rela *>(A);
  const auto *b = static_cast<const elf_link_sort_rela *>(B);
  if (a->u < b->u)
    return -1;
  if (a->u > b->u)
    return 1;
  int copya = a->type == reloc_class_copy ? 2 : a->type == reloc_class_plt ? 1 : 0;
  int copyb = b->type == reloc_class_copy ? 2 : b->type == reloc_class_plt ? 1 : 0;
  if (copya < copyb)
    return -1;
  if (copya > copyb)
    return 1;
  if (a->rela->r_offset < b->rela->r_offset)
    return -1;
  if (a->rela->r_offset > b->rela->r_offset)
    return 1;
  return 0;
}

// Returns how many relative relocations now lead the sorted records and stores the section in
// *psec. The early exits return 0 and leave *psec unset, so a caller must not rely on it without
// having initialised it.
size_t elf_link_sort_relocs(xof *abfd, xof_link_info *info, asection **psec) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  asection *dynamic_relocs;
  xof_size_type ext_size;
  void (*swap_in)(xof *, const xof_byte *, Elf_Internal_Rela *);
  void (*swap_out)(xof *, const Elf_Internal_Rela *, xof_byte *);

  asection *rela_dyn = xof_get_section_by_name(abfd, ".rela.dyn");
  asection *rel_dyn = xof_get_section_by_name(abfd, ".rel.dyn");
  bool use_rela;
  // When both sections have data, the sizes of their inputs have to show which record format is in
  // use.
  if (rela_dyn != nullptr && rela_dyn->size > 0 && rel_dyn != nullptr && rel_dyn->size > 0) {
    bool use_rela_initialised = false;
    use_rela = true;
    for (asection *sec : {rela_dyn, rel_dyn}) {
      for (xof_link_order *lo = sec->map_head.link_order; lo != nullptr; lo = lo->next) {
        if (lo->type != xof_indirect_link_order)
          continue;
        asection *o = lo->u.indirect.section;
        bool by_rela = o->size % bed->s->sizeof_rela == 0;
        bool by_rel = o->size % bed->s->sizeof_rel == 0;
        // A size that divides both ways proves nothing: 48 bytes could be two 24-byte records or
        // three 16-byte ones. If no input settles it, use_rela keeps its initial true.
        if (by_rela && by_rel)
          continue;
        if (!by_rela && !by_rel) {
          _xof_error_handler("%B: Unable to sort relocs - they are of an unknown size", abfd);
          xof_set_error(xof_error_invalid_operation);
          return 0;
        }
        if (use_rela_initialised && use_rela != by_rela) {
          _xof_error_handler("%B: Unable to sort relocs - they are in more than one size", abfd);
          xof_set_error(xof_error_invalid_operation);
          return 0;
        }
        use_rela = by_rela;
        use_rela_initialised = true;
      }
    }
  } else if (rela_dyn != nullptr && rela_dyn->size > 0) {
    use_rela = true;
  } else if (rel_dyn != nullptr && rel_dyn->size > 0) {
    use_rela = false;
  } else {
    return 0;
  }

  if (use_rela) {
    dynamic_relocs = rela_dyn;
    ext_size = bed->s->sizeof_rela;
    swap_in = bed->s->swap_reloca_in;
    swap_out = bed->s->swap_reloca_out;
  } else {
    dynamic_relocs = rel_dyn;
    ext_size = bed->s->sizeof_rel;
    swap_in = bed->s->swap_reloc_in;
    swap_out = bed->s->swap_reloc_out;
  }

  xof_size_type size = 0;
  for (xof_link_order *lo = dynamic_relocs->map_head.link_order; lo != nullptr; lo = lo->next)
    if (lo->type == xof_indirect_link_order)
      size += lo->u.indirect.section->size;
  // The sort covers only records that come from input sections. If their sizes do not add up to
  // the output size, something else contributes to it and the order is left alone.
  if (size != dynamic_relocs->size)
    return 0;
  // If the PLT relocations share this section, their records are taken out of the count and
  // skipped in both the reading and the writing loop.
  asection *plt_relocs = elf_plt_relocs_sharing(link_plt_relocs(info), dynamic_relocs);
  xof_size_type count =
      (dynamic_relocs->size - (plt_relocs != nullptr ? plt_relocs->size : 0)) / ext_size;
  if (count == 0)
    return 0;

  unsigned int int_rels = bed->s->int_rels_per_ext_rel;
  size_t sort_elt = sort_rela_size(int_rels);
  std::unique_ptr<xof_byte, decltype(&free)> sort(
      static_cast<xof_byte *>(xof_malloc2(count, sort_elt)), free);
  if (sort == nullptr) {
    info->callbacks->warning(info, "Not enough memory to sort relocations", nullptr, abfd, nullptr,
                             0);
    // Running out of memory only costs the sorting: the relocations remain as they were, and a
    // warning is issued.
    return 0;
  }
  memset(sort.get(), 0, count * sort_elt);

  // This mask is the complement of the type bits and leaves only the symbol index in r_info.
  xof_vma r_sym_mask =
      bed->s->arch_size == 32 ? ~static_cast<xof_vma>(0xff) : ~static_cast<xof_vma>(0xffffffff);
  for (xof_link_order *lo = dynamic_relocs->map_head.link_order; lo != nullptr; lo = lo->next) {
    if (lo->type != xof_indirect_link_order)
      continue;
    asection *o = lo->u.indirect.section;
    if (o == plt_relocs)
      continue;
    // Nothing has been written back at this point, so giving up here leaves the relocations in
    // their original order.
    if (o->contents == nullptr && o->size != 0)
      return 0;
    xof_size_type first = first_sorted_record(o, plt_relocs, ext_size);
    // Bounds the slots this input will fill, so that the decoding loop stays within the count
    // elements allocated.
    if (first + o->size / ext_size > count)
      return 0;
    xof_byte *p = sort.get() + first * sort_elt;
    for (xof_byte *erel = o->contents; erel + ext_size <= o->contents + o->size;
         erel += ext_size, p += sort_elt) {
      auto *s = reinterpret_cast<elf_link_sort_rela *>(p);
      swap_in(abfd, erel, s->rela);
      // The class is worked out once here because the comparison functions have no access to the
      // backend.
      s->type = bed->elf_backend_reloc_type_class(s->rela);
      s->u = r_sym_mask;
    }
  }

  qsort(sort.get(), count, sort_elt, elf_link_sort_cmp1);

  size_t ret = 0;
  xof_byte *p = sort.get();
  // The first sort put the relative records in front, so the first other class ends the count, and
  // p is left at the start of the part to sort again.
  for (; ret < count; ret++, p += sort_elt)
    if (reinterpret_cast<elf_link_sort_rela *>(p)->type != reloc_class_relative)
      break;
  // Every relocation against one symbol is keyed by the group's lowest offset.
  elf_link_sort_rela *sq = nullptr;
  // The first record of each symbol's run has its lowest offset, thanks to the first sort. If
  // symbol 4 has offsets 0x10 and 0x30 and symbol 7 has 0x20, the keys are 0x10, 0x10, 0x20, so
  // symbol 4 stays together ahead of symbol 7. Runs are compared with r_sym_mask because u is
  // being overwritten.
  for (xof_byte *q = p; q < sort.get() + count * sort_elt; q += sort_elt) {
    auto *sp = reinterpret_cast<elf_link_sort_rela *>(q);
    if (sq == nullptr || ((sp->rela->r_info ^ sq->rela->r_info) & r_sym_mask) != 0)
      sq = sp;
    sp->u = sq->rela->r_offset;
  }
  qsort(p, count - ret, sort_elt, elf_link_sort_cmp2);

  for (xof_link_order *lo = dynamic_relocs->map_head.link_order; lo != nullptr; lo = lo->next) {
    if (lo->type != xof_indirect_link_order)
      continue;
    asection *o = lo->u.indirect.section;
    if (o == plt_relocs)
      continue;
    // The slot is computed as in the reading loop, so the sorted records fill the same places in
    // the output, although an input section may now hold records that came from another.
    xof_byte *q = sort.get() + first_sorted_record(o, plt_relocs, ext_size) * sort_elt;
    for (xof_byte *erel = o->contents; erel + ext_size <= o->contents + o->size;
         erel += ext_size, q += sort_elt)
      swap_out(abfd, reinterpret_cast<elf_link_sort_rela *>(q)->rela, erel);
  }
  *psec = dynamic_relocs;
  return ret;
}
