// Where the PLT relocations lie in their output section, which a linker
// script may share with the other dynamic relocations.
#pragma once

#include "xof/elflink.h"
#include "xof/linker-final.h"

enum class plt_relocs_place {
  alone,  // no other dynamic relocations in the output section
  first,  // the others follow them
  last,   // the others come before them
  between // others on both sides: no range of the others leaves them out
};

// Where PLT_RELOCS lies among the other non-empty inputs of its output
// section; ALSO_PLT (may be null) counts as part of the PLT relocations.
plt_relocs_place elf_plt_relocs_place(const asection *plt_relocs, const asection *also_plt);

// PLT_RELOCS when it is a non-empty input of OUTPUT_SECTION, else null.
asection *elf_plt_relocs_sharing(asection *plt_relocs, const asection *output_section);

// Reports that the dynamic relocations of OUTPUT_SECTION surround the PLT
// relocations; the link fails.
xof_boolean elf_plt_relocs_surrounded(xof *output, const asection *plt_relocs);

// Where DT_REL(A) starts when the PLT relocations, PLT_SIZE bytes at
// PLT_START in PLT_RELOCS' output section, come first among OUTPUT's
// dynamic relocations of TYPE (SHT_REL or SHT_RELA): right after them while
// their output section goes on, else at the lowest of the other allocated
// sections of TYPE, which need not follow directly.
xof_vma elf_relocs_start_past_plt(xof *output, unsigned int type, const asection *plt_relocs,
                                  xof_vma plt_start, xof_size_type plt_size);
