// Stand-ins for what the sizing of the dynamic sections calls in modules that
// are built separately: symbol versioning. Each stops loudly; delete it when the
// real one lands (the duplicate definition tells).
#include "xof/elflink.h"
#include "xof/elfxx-target.h"

// ---- Symbol versioning in links

xof_boolean _xof_elf_export_symbol(elf_link_hash_entry *, void *) {
  _xof_elf_slot_not_built("exporting dynamic symbols (--export-dynamic)");
}

xof_boolean _xof_elf_link_assign_sym_version(elf_link_hash_entry *, void *) {
  _xof_elf_slot_not_built("assigning symbol versions");
}

xof_boolean _xof_elf_link_find_version_dependencies(elf_link_hash_entry *, void *) {
  _xof_elf_slot_not_built("finding needed symbol versions");
}

void _xof_elf_mark_script_versions(xof_link_info *, xof_elf_version_tree *) {
  _xof_elf_slot_not_built("marking defined script versions");
}

xof_boolean _xof_elf_check_undefined_versions(xof_link_info *, xof_elf_version_tree *) {
  _xof_elf_slot_not_built("checking undefined versions");
}

xof_boolean _xof_elf_size_version_definitions(xof *, xof_link_info *, const char *, xof_size_type,
                                              xof_elf_version_tree *) {
  _xof_elf_slot_not_built("building .gnu.version_d");
}

xof_boolean _xof_elf_size_version_needs(xof *, xof_link_info *) {
  _xof_elf_slot_not_built("building .gnu.version_r");
}
