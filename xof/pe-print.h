// Helpers shared by the parts of the PE private-data printer.
#pragma once

#include <cstdio>
#include <vector>

#include "xof/pe-target.h"

namespace pe_print {

// The contents of a section, empty when they cannot be read.
bool read_section(xof *abfd, asection *section, std::vector<xof_byte> &data);

// Little-endian fields of a byte buffer, 0 when they do not lie inside it.
xof_vma get16(xof *abfd, const std::vector<xof_byte> &data, xof_size_type offset);
xof_vma get32(xof *abfd, const std::vector<xof_byte> &data, xof_size_type offset);
xof_vma get64(xof *abfd, const std::vector<xof_byte> &data, xof_size_type offset);

// The section whose address range holds ADDR (an absolute address).
asection *section_holding(xof *abfd, xof_vma addr);

void print_vma(xof *abfd, FILE *file, xof_vma value);

} // namespace pe_print

xof_boolean pex64_dump_xdata(FILE *file, xof *abfd, xof_vma addr, xof_vma pc_addr);
asection *pex64_get_section_by_rva(xof *abfd, xof_vma addr, const char *sec_name);
xof_boolean _xof_pe_print_ce_compressed_pdata(xof *abfd, void *vfile);
xof_boolean _xof_pex64_print_ce_compressed_pdata(xof *abfd, void *vfile);
