// The .eh_frame_hdr section: a header pointing at .eh_frame and, when every
// kept FDE was recorded, a table of (code address, FDE address) pairs
// sorted by code address for the unwinder's binary search.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xof/elf-eh-frame.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"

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
        hdr_info->table = true;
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

xof_boolean _xof_elf_write_section_eh_frame_hdr(xof *output, xof_link_info *info) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  asection *sec = hdr_info->hdr_sec;
  if (sec == nullptr)
    return true;
  const elf_backend_data *bed = get_elf_backend_data(output);

  bool table = hdr_info->array != nullptr && hdr_info->array_count == hdr_info->fde_count;
  xof_size_type size = EH_FRAME_HDR_SIZE;
  if (table)
    size += 4 + static_cast<xof_size_type>(hdr_info->fde_count) * 8;
  // A table planned at sizing but not complete now leaves zeros behind the header.
  if (table && size > sec->size) {
    XOF_ASSERT(0);
    table = false;
    size = EH_FRAME_HDR_SIZE;
  }
  xof_size_type alloc = size > sec->size ? size : sec->size;
  std::unique_ptr<xof_byte, decltype(&free)> contents(static_cast<xof_byte *>(xof_malloc(alloc)),
                                                      free);
  if (contents == nullptr)
    return false;
  memset(contents.get(), 0, alloc);
  asection *eh_frame_sec = xof_get_section_by_name(output, ".eh_frame");
  if (eh_frame_sec == nullptr)
    return false;

  xof_byte *p = contents.get();
  p[0] = 1; // version
  xof_vma encoded;
  p[1] = bed->elf_backend_encode_eh_address(output, info, eh_frame_sec, 0, sec, 4, &encoded);
  output->xvec->xof_putx32(encoded, p + 4);
  if (table) {
    p[2] = DW_EH_PE_udata4;
    p[3] = DW_EH_PE_datarel | DW_EH_PE_sdata4;
    output->xvec->xof_putx32(hdr_info->fde_count, p + 8);
    sort_by_address(hdr_info->array, hdr_info->fde_count);
    xof_vma base = sec->output_section->vma;
    for (unsigned int i = 0; i < hdr_info->fde_count; i++) {
      output->xvec->xof_putx32(hdr_info->array[i].initial_loc - base, p + 12 + 8 * i);
      output->xvec->xof_putx32(hdr_info->array[i].fde - base, p + 16 + 8 * i);
    }
  } else {
    p[2] = DW_EH_PE_omit;
    p[3] = DW_EH_PE_omit;
  }
  return xof_set_section_contents(output, sec->output_section, p,
                                  static_cast<file_ptr>(sec->output_offset), sec->size);
}
