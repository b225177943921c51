// The template's default back-end hooks that are not part of a larger
// module: common symbols, GOT entry size, relocations against discarded
// sections and .eh_frame encodings.
#include <cstring>

#include "elf/common.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"
#include "xof/elfxx-target.h"

xof_boolean _xof_elf_common_definition(Elf_Internal_Sym *sym) {
  return sym->st_shndx == SHN_COMMON;
}

unsigned int _xof_elf_common_section_index(asection *) { return SHN_COMMON; }

asection *_xof_elf_common_section(asection *) { return xof_com_section_ptr; }

xof_boolean _xof_elf_default_relocs_compatible(const xof_target *input, const xof_target *output) {
  return input == output;
}

xof_vma _xof_elf_default_got_elt_size(xof *output_xof, xof_link_info *, elf_link_hash_entry *,
                                      xof *, unsigned long) {
  return get_elf_backend_data(output_xof)->s->arch_size / 8;
}

unsigned int _xof_elf_default_action_discarded(asection *sec) {
  // Debugging data quietly takes the kept copy; unwind tables are edited elsewhere.
  if ((sec->flags & SECT_DEBUG_INFO) != 0)
    return PRETEND;
  if (strcmp(sec->name, ".eh_frame") == 0 || strcmp(sec->name, ".gcc_except_table") == 0)
    return 0;
  return COMPLAIN | PRETEND;
}

unsigned int _xof_elf_eh_frame_address_size(xof *abfd, asection *) {
  return elf_elfheader(abfd)->e_ident[EI_CLASS] == ELFCLASS32 ? 4 : 8;
}

xof_boolean _xof_elf_can_make_relative(xof *, xof_link_info *, asection *) { return true; }

xof_byte _xof_elf_encode_eh_address(xof *, xof_link_info *, asection *osec, xof_vma offset,
                                    asection *loc_sec, xof_vma loc_offset, xof_vma *encoded) {
  *encoded =
      osec->vma + offset - (loc_sec->output_section->vma + loc_sec->output_offset + loc_offset);
  return 0x1b; // DW_EH_PE_pcrel | DW_EH_PE_sdata4
}

