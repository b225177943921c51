// PLACEHOLDER until section garbage collection (xof/elflink-gc.cc) lands;
// that module replaces this file. The relocation scans reach these only for
// the virtual-table relocations, and stop loudly there.
#include "xof/elflink.h"
#include "xof/elfxx-target.h"

xof_boolean xof_elf_gc_record_vtinherit(xof *, asection *, elf_link_hash_entry *, xof_vma) {
  _xof_elf_slot_not_built("virtual-table garbage collection records");
}

xof_boolean xof_elf_gc_record_vtentry(xof *, asection *, elf_link_hash_entry *, xof_vma) {
  _xof_elf_slot_not_built("virtual-table garbage collection records");
}
