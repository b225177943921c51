// Stand-ins for the PE writer, the COFF linker and the PE final-link
// postscript, which the two PE vectors and back-end records name. Each stops
// the run with "internal error: ... is not built yet"; a stand-in is deleted
// when its real routine lands.
#include "xof/pe-target.h"

xof_boolean coff_write_object_contents(xof *) { _xof_coff_slot_not_built("writing PE images"); }
xof_boolean coff_set_arch_mach(xof *, xof_architecture, unsigned long) {
  _xof_coff_slot_not_built("writing PE images");
}
xof_boolean coff_set_section_contents(xof *, asection *, const void *, file_ptr, xof_size_type) {
  _xof_coff_slot_not_built("writing PE images");
}
xof_boolean coff_compute_section_file_positions(xof *) {
  _xof_coff_slot_not_built("writing PE images");
}
xof_boolean coff_link_output_has_begun(xof *, coff_final_link_info *) {
  _xof_coff_slot_not_built("the COFF final link");
}
xof_boolean _xof_pei_final_link_postscript(xof *, coff_final_link_info *) {
  _xof_coff_slot_not_built("the PE final-link postscript");
}
xof_boolean _xof_coff_generic_relocate_section(xof *, xof_link_info *, xof *, asection *,
                                               xof_byte *, internal_reloc *, internal_syment *,
                                               asection **) {
  _xof_coff_slot_not_built("the COFF final link");
}
xof_link_hash_table *_xof_coff_link_hash_table_create(xof *) {
  _xof_coff_slot_not_built("the COFF linker");
}
xof_boolean _xof_coff_link_add_symbols(xof *, xof_link_info *) {
  _xof_coff_slot_not_built("the COFF linker");
}
xof_boolean _xof_coff_final_link(xof *, xof_link_info *) {
  _xof_coff_slot_not_built("the COFF final link");
}
