// The .eh_frame_hdr section: a header pointing at .eh_frame and, when every
// kept FDE was recorded, a table of (code address, FDE address) pairs
// sorted by code address for the unwinder's binary search.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "xof/elf-eh-frame.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"

using eh_frame_detail::fits_sdata4;

namespace {

constexpr xof_size_type EH_FRAME_HDR_SIZE = 8;

// FDEs for one address keep the order they were found in.
void sort_by_address(eh_frame_array_ent *array, unsigned int count) {
  std::stable_sort(array, array + count, [](const eh_frame_array_ent &a, const eh_frame_array_ent &b) {
    return a.initial_loc < b.initial_loc;
  });
}

} // namespace

void _xof_elf_free_eh_frame_info(eh_frame_hdr_info *hdr_info) {
  if (hdr_info->cies != nullptr) {
    htab_delete(hdr_info->cies);
    hdr_info->cies = nullptr;
  }
  free(hdr_info->array);
  hdr_info->array = nullptr;
  hdr_info->array_count = 0;
}

xof_boolean _xof_elf_maybe_strip_eh_frame_hdr(xof_link_info *info) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  asection *hdr_sec = hdr_info->hdr_sec;
  if (hdr_sec == nullptr)
    return true;
  if (hdr_sec->output_section != nullptr && xof_is_abs_section(hdr_sec->output_section)) {
    hdr_info->hdr_sec = nullptr;
    return true;
  }
  if (info->eh_frame_hdr) {
    for (xof *abfd = info->input_xofs; abfd != nullptr; abfd = abfd->link_next) {
      asection *o = xof_get_section_by_name(abfd, ".eh_frame");
      if (o != nullptr && o->size > 8 && o->output_section != nullptr &&
          !xof_is_abs_section(o->output_section)) {
        // Garbage collection parses first; a section it refused is not in the table.
        hdr_info->table = !hdr_info->refused;
        return true;
      }
    }
  }
  hdr_sec->flags |= SECT_DROP_FROM_OUTPUT;
  hdr_info->hdr_sec = nullptr;
  return true;
}

xof_boolean _xof_elf_discard_section_eh_frame_hdr(xof *output, xof_link_info *info) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  if (hdr_info->cies != nullptr) {
    htab_delete(hdr_info->cies);
    hdr_info->cies = nullptr;
  }
  asection *sec = hdr_info->hdr_sec;
  if (sec == nullptr)
    return false;
  sec->size = EH_FRAME_HDR_SIZE;
  if (hdr_info->table)
    sec->size += 4 + static_cast<xof_size_type>(hdr_info->fde_count) * 8;
  elf_tdata(output)->eh_frame_hdr = sec;
  return true;
}

namespace {

// Rows of the search table put out at a time.
constexpr unsigned int ROWS_PER_WRITE = 4096;

// Writes the N bytes at P to OFFSET of SEC in the output.
bool put(xof *output, const asection *sec, const xof_byte *p, xof_size_type offset,
         xof_size_type n) {
  return xof_set_section_contents(output, sec->output_section, p,
                                  static_cast<file_ptr>(sec->output_offset + offset), n);
}

// Writes the sorted search table's rows after its header, ROWS_PER_WRITE at a time.
bool put_rows(xof *output, const asection *sec, const eh_frame_hdr_info *hdr_info) {
  std::unique_ptr<xof_byte[]> block(new (std::nothrow) xof_byte[ROWS_PER_WRITE * 8]);
  if (block == nullptr)
    return false;
  xof_vma base = sec->output_section->vma;
  for (unsigned int first = 0; first < hdr_info->fde_count; first += ROWS_PER_WRITE) {
    unsigned int n = std::min(ROWS_PER_WRITE, hdr_info->fde_count - first);
    for (unsigned int i = 0; i < n; i++) {
      const eh_frame_array_ent &row = hdr_info->array[first + i];
      output->xvec->xof_putx32(row.initial_loc - base, &block[8 * i]);
      output->xvec->xof_putx32(row.fde, &block[8 * i + 4]);
    }
    if (!put(output, sec, block.get(), EH_FRAME_HDR_SIZE + 4 + xof_size_type{8} * first, 8 * n))
      return false;
  }
  return true;
}

// Whether every code address of the table's rows lies within its 32 bits of SEC's
// output section (the writer of .eh_frame left out the FDEs that do not).
bool rows_fit(const asection *sec, const eh_frame_hdr_info *hdr_info, unsigned int ptr_size) {
  xof_vma base = sec->output_section->vma;
  for (unsigned int i = 0; i < hdr_info->fde_count; i++)
    if (!fits_sdata4(hdr_info->array[i].initial_loc - base, ptr_size))
      return false;
  return true;
}

// Writes zeros over [FROM, TO) of SEC in the output.
bool put_zeros(xof *output, const asection *sec, xof_size_type from, xof_size_type to) {
  static const xof_byte zeros[4096] = {};
  for (; from < to; from += std::min<xof_size_type>(to - from, sizeof zeros))
    if (!put(output, sec, zeros, from, std::min<xof_size_type>(to - from, sizeof zeros)))
      return false;
  return true;
}

} // namespace

xof_boolean _xof_elf_write_section_eh_frame_hdr(xof *output, xof_link_info *info) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  asection *sec = hdr_info->hdr_sec;
  if (sec == nullptr)
    return true;
  const elf_backend_data *bed = get_elf_backend_data(output);

  unsigned int ptr_size = bed->elf_backend_eh_frame_address_size(output, sec);
  bool table = hdr_info->array != nullptr && hdr_info->array_count == hdr_info->fde_count &&
               rows_fit(sec, hdr_info, ptr_size);
  xof_size_type size = EH_FRAME_HDR_SIZE;
  if (table)
    size += 4 + static_cast<xof_size_type>(hdr_info->fde_count) * 8;
  // A table planned at sizing but not complete now leaves zeros behind the header.
  if (table && size > sec->size) {
    XOF_ASSERT(0);
    table = false;
    size = EH_FRAME_HDR_SIZE;
  }
  asection *eh_frame_sec = xof_get_section_by_name(output, ".eh_frame");
  if (eh_frame_sec == nullptr) {
    // A script that gathers the .eh_frame inputs under another name leaves
    // the header nothing to point at.
    _xof_error_handler("%B: could not find output section %s for %s", output, ".eh_frame",
                       ".eh_frame_hdr");
    return false;
  }

  xof_byte head[EH_FRAME_HDR_SIZE + 4] = {};
  head[0] = 1; // version
  xof_vma encoded;
  head[1] = bed->elf_backend_encode_eh_address(output, info, eh_frame_sec, 0, sec, 4, &encoded);
  if (!fits_sdata4(encoded, ptr_size)) {
    _xof_error_handler("%B: %s lies too far from %s for its 32-bit pointer", output, ".eh_frame",
                       ".eh_frame_hdr");
    return false;
  }
  if (hdr_info->array != nullptr && !table)
    info->callbacks->einfo("%P: %B: .eh_frame_hdr lies too far from the code or FDEs it indexes; "
                           "no .eh_frame_hdr table will be created.\n",
                           output);
  output->xvec->xof_putx32(encoded, head + 4);
  xof_size_type head_size = EH_FRAME_HDR_SIZE;
  if (table) {
    head[2] = DW_EH_PE_udata4;
    head[3] = DW_EH_PE_datarel | DW_EH_PE_sdata4;
    output->xvec->xof_putx32(hdr_info->fde_count, head + 8);
    head_size += 4;
    sort_by_address(hdr_info->array, hdr_info->fde_count);
  } else {
    head[2] = DW_EH_PE_omit;
    head[3] = DW_EH_PE_omit;
  }
  xof_size_type written = std::min(head_size, sec->size);
  if (!put(output, sec, head, 0, written) || (table && !put_rows(output, sec, hdr_info)))
    return false;
  if (table)
    written = size;
  return put_zeros(output, sec, written, sec->size);
}
