// The stages of laying out and writing an ELF output that the header,
// segment and layout modules call in one another, and that the tests reach.
#pragma once

#include "xof/elf-xof.h"

// Section headers and numbering.
xof_boolean prep_headers(xof *abfd);
void elf_fake_sections(xof *abfd, asection *asect, void *failedptr);
xof_boolean assign_section_numbers(xof *abfd, xof_link_info *link_info);

// Segment planning.
int elf_sort_sections(const void *arg1, const void *arg2);
elf_segment_map *make_mapping(xof *abfd, asection **sections, unsigned int from, unsigned int to,
                              xof_boolean phdr);
xof_size_type get_program_header_size(xof *abfd, xof_link_info *info);
xof_boolean elf_modify_segment_map(xof *abfd, xof_link_info *info, xof_boolean remove_empty_load);
bool elf_load_holds_relro(xof *abfd, const xof_link_info *info, xof_vma start, xof_vma file_end,
                          xof_vma end);

// File layout.
xof_boolean assign_file_positions_except_relocs(xof *abfd, xof_link_info *link_info);
xof_boolean assign_file_positions_for_load_sections(xof *abfd, xof_link_info *link_info);
xof_boolean assign_file_positions_for_non_load_sections(xof *abfd, xof_link_info *link_info);
void print_segment_map(const elf_segment_map *m);
