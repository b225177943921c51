// PLACEHOLDER until the indirect-function module (xof/elflink-ifunc.cc)
// lands; that module replaces this whole file.
//
// Making the IFUNC sections is done here in full, because every relocation
// scan reaches it for any global symbol (the symbol may turn out to be an
// IFUNC later); the sections stay empty and are dropped unless an IFUNC
// uses them. Counting and allocating IFUNC relocations are reached only for
// real IFUNC symbols and stop loudly.
#include "xof/elflink.h"
#include "xof/elfxx-target.h"
#include "xof/libxof.h"

xof_boolean _xof_elf_create_ifunc_sections(xof *abfd, xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->irelifunc != nullptr || htab->iplt != nullptr)
    return true;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  flagword flags = bed->dynamic_sec_flags;
  unsigned int align = bed->s->log_file_align;
  auto make = [&](const char *name, flagword f, unsigned int a) {
    asection *s = xof_make_section_with_flags(abfd, name, f);
    if (s != nullptr)
      s->alignment_power = a;
    return s;
  };

  if (info->shared) {
    htab->irelifunc = make(bed->rela_plts_and_copies_p ? ".rela.ifunc" : ".rel.ifunc",
                           flags | SECT_NOT_WRITABLE, align);
    return htab->irelifunc != nullptr;
  }

  flagword pltflags = flags | SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_CODE;
  if (bed->plt_not_loaded)
    pltflags &= ~(SECT_HOLDS_CODE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
  if (bed->plt_readonly)
    pltflags |= SECT_NOT_WRITABLE;
  htab->iplt = make(".iplt", pltflags, bed->plt_alignment);
  if (htab->iplt == nullptr)
    return false;
  htab->irelplt = make(bed->rela_plts_and_copies_p ? ".rela.iplt" : ".rel.iplt",
                       flags | SECT_NOT_WRITABLE, align);
  if (htab->irelplt == nullptr)
    return false;
  htab->igotplt = make(bed->want_got_plt ? ".igot.plt" : ".igot", flags, align);
  return htab->igotplt != nullptr;
}

asection *_xof_elf_create_ifunc_dyn_reloc(xof *, xof_link_info *, asection *, asection *,
                                          elf_dyn_relocs **) {
  _xof_elf_slot_not_built("relocations against STT_GNU_IFUNC symbols");
}

xof_boolean _xof_elf_allocate_ifunc_dyn_relocs(xof_link_info *, elf_link_hash_entry *,
                                               elf_dyn_relocs **, unsigned int, unsigned int) {
  _xof_elf_slot_not_built("PLT entries of STT_GNU_IFUNC symbols");
}
