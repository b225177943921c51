// The data directories of a PE image: the import, import-address and TLS
// entries found through symbols at the end of a final link, and the entries
// that whole output sections describe, filled when the optional header is
// written.
#include <cstring>

#include "coff/pe.h"
#include "xof/libcoff.h"

namespace {

// The address of a defined symbol whose section reaches the output, or false.
bool usable_address(xof_link_hash_entry *h, xof_vma *address) {
  if (h == nullptr || (h->type != xof_link_hash_defined && h->type != xof_link_hash_defweak))
    return false;
  asection *sec = h->u.def.section;
  if (sec == nullptr || sec->output_section == nullptr)
    return false;
  *address = h->u.def.value + sec->output_section->vma + sec->output_offset;
  return true;
}

xof_link_hash_entry *lookup(coff_final_link_info *pfinfo, const char *name) {
  return xof_link_hash_lookup(pfinfo->info->hash, name, false, false, true);
}

xof_boolean final_link_postscript(xof *abfd, coff_final_link_info *pfinfo,
                                  int32_t tls_directory_size) {
  internal_extra_pe_aouthdr &opt = pe_data(abfd)->pe_opthdr;
  IMAGE_DATA_DIRECTORY *dir = opt.DataDirectory;
  const xof_vma image_base = opt.ImageBase;
  xof_boolean result = true;
  xof_vma addr;

  // The import tables, when import stubs took part in the link.
  if (xof_link_hash_entry *h1 = lookup(pfinfo, ".idata$2")) {
    if (usable_address(h1, &addr)) {
      dir[PE_IMPORT_TABLE].VirtualAddress = addr - image_base;
    } else {
      _xof_error_handler("%B: unable to fill in DataDictionary[1] because .idata$2 is missing",
                         abfd);
      result = false;
    }
    if (usable_address(lookup(pfinfo, ".idata$4"), &addr)) {
      dir[PE_IMPORT_TABLE].Size = static_cast<int32_t>(
          static_cast<uint32_t>(addr - image_base - dir[PE_IMPORT_TABLE].VirtualAddress));
    } else {
      _xof_error_handler("%B: unable to fill in DataDictionary[1] because .idata$4 is missing",
                         abfd);
      result = false;
    }
    if (usable_address(lookup(pfinfo, ".idata$5"), &addr)) {
      dir[PE_IMPORT_ADDRESS_TABLE].VirtualAddress = addr - image_base;
    } else {
      _xof_error_handler("%B: unable to fill in DataDictionary[12] because .idata$5 is missing",
                         abfd);
      result = false;
    }
    if (usable_address(lookup(pfinfo, ".idata$6"), &addr)) {
      dir[PE_IMPORT_ADDRESS_TABLE].Size = static_cast<int32_t>(
          static_cast<uint32_t>(addr - image_base - dir[PE_IMPORT_ADDRESS_TABLE].VirtualAddress));
    } else {
      _xof_error_handler("%B: unable to fill in DataDictionary[PE_IMPORT_ADDRESS_TABLE (12)] "
                         "because .idata$6 is missing",
                         abfd);
      result = false;
    }
  }

  if (xof_link_hash_entry *h1 = lookup(pfinfo, "__tls_used")) {
    if (usable_address(h1, &addr)) {
      dir[PE_TLS_TABLE].VirtualAddress = addr - image_base;
    } else {
      _xof_error_handler("%B: unable to fill in DataDictionary[9] because __tls_used is missing",
                         abfd);
      result = false;
    }
    dir[PE_TLS_TABLE].Size = tls_directory_size;
  }
  return result;
}

// One directory entry from the section of that name, when it has PE data.
void add_data_entry(xof *abfd, internal_extra_pe_aouthdr *aout, int idx, const char *name,
                    xof_vma base) {
  asection *sec = xof_get_section_by_name(abfd, name);
  if (sec == nullptr || coff_section_data(sec) == nullptr || pei_section_data(sec) == nullptr)
    return;
  aout->DataDirectory[idx].Size =
      static_cast<int32_t>(static_cast<uint32_t>(pei_section_data(sec)->virt_size));
  if (aout->DataDirectory[idx].Size != 0) {
    aout->DataDirectory[idx].VirtualAddress = static_cast<uint32_t>(sec->vma - base);
    sec->flags |= SECT_HOLDS_DATA;
  }
}

} // namespace

xof_boolean _xof_pei_final_link_postscript(xof *abfd, coff_final_link_info *pfinfo) {
  // The TLS directory record of a PE32 image, or of a PE32+ image.
  const int32_t tls_size = abfd->xvec == &x86_64pei_vec ? 0x28 : 0x18;
  return final_link_postscript(abfd, pfinfo, tls_size);
}

void _xof_pe_rebuild_data_directories(xof *abfd, internal_extra_pe_aouthdr *extra) {
  // Entries that symbols set in a final link, or that a copied image brings, survive.
  const IMAGE_DATA_DIRECTORY idata2 = extra->DataDirectory[PE_IMPORT_TABLE];
  const IMAGE_DATA_DIRECTORY tls = extra->DataDirectory[PE_TLS_TABLE];
  const IMAGE_DATA_DIRECTORY idata5 = extra->DataDirectory[PE_IMPORT_ADDRESS_TABLE];
  for (IMAGE_DATA_DIRECTORY &d : extra->DataDirectory)
    d = IMAGE_DATA_DIRECTORY{};
  const xof_vma ib = extra->ImageBase;
  add_data_entry(abfd, extra, PE_EXPORT_TABLE, ".edata", ib);
  add_data_entry(abfd, extra, PE_RESOURCE_TABLE, ".rsrc", ib);
  add_data_entry(abfd, extra, PE_EXCEPTION_TABLE, ".pdata", ib);
  extra->DataDirectory[PE_IMPORT_TABLE] = idata2;
  extra->DataDirectory[PE_TLS_TABLE] = tls;
  extra->DataDirectory[PE_IMPORT_ADDRESS_TABLE] = idata5;
  if (extra->DataDirectory[PE_IMPORT_TABLE].VirtualAddress == 0)
    add_data_entry(abfd, extra, PE_IMPORT_TABLE, ".idata", ib);
  if (pe_data(abfd)->has_reloc_section)
    add_data_entry(abfd, extra, PE_BASE_RELOCATION_TABLE, ".reloc", ib);
}
