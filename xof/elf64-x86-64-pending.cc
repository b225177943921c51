// A stand-in for a service of another module that the x86-64 relocation calls;
// it stops loudly and goes when its module lands.
#include "xof/elf64-x86-64.h"
#include "xof/elfxx-target.h"

xof_boolean _xof_elf_symbol_refs_local_p(elf_link_hash_entry *, xof_link_info *, xof_boolean) {
  _xof_elf_slot_not_built("ELF dynamic symbols");
}
