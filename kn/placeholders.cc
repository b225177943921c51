// Stand-ins for what later modules build. Two kinds:
//  - loud ones end the run with "... is not built yet";
//  - pass-through ones sit on the start-up path that every run takes (also
//    kn -v and kn without inputs); they do nothing or give the neutral answer
//    that the real operation gives when it has nothing to work on. No run with
//    an input gets past the loud lang_process, so none can produce output.
#include "kn/placeholders.h"

#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knmisc.h"
#include "libostra/xexit.h"
#include "xof/elf-link.h"
#include "xof/elf-xof.h"
#include "xof/libcoff.h"

void kn_not_built(const char *what) {
  einfo("%P%F: internal error: %s is not built yet\n", what);
  xexit(1); // not reached: %F ends the run
}

// ---- Cross references

void output_cref(FILE *) { kn_not_built("the cross-reference table (output_cref)"); }
void check_nocrossrefs(void) { kn_not_built("NOCROSSREFS checking"); }

// ---- Object-file library

// Pass-through: without a COFF reader no section carries a COMDAT record.
coff_comdat_info *xof_coff_get_comdat_section(xof *, asection *) { return nullptr; }

// ---- ELF linking services the ELF emulation calls
//
// Ordinary definitions, not weak ones: a weak stand-in here would keep the
// linker from taking the real definition out of the library. Delete each one
// when its real definition lands (the duplicate-symbol error says which).

void xof_elf_set_dyn_lib_class(xof *, dynamic_lib_link_class) {
  kn_not_built("xof_elf_set_dyn_lib_class");
}
void xof_elf_set_dt_needed_name(xof *, const char *) { kn_not_built("xof_elf_set_dt_needed_name"); }
asection *_xof_elf_tls_setup(xof *, xof_link_info *) {
  kn_not_built("the TLS set-up (_xof_elf_tls_setup)");
}
xof_boolean xof_elf_record_link_assignment(xof *, xof_link_info *, const char *, xof_boolean,
                                           xof_boolean) {
  kn_not_built("xof_elf_record_link_assignment");
}
xof_boolean xof_elf_size_dynamic_sections(xof *, const char *, const char *, const char *,
                                          const char *, const char *, const char *const *,
                                          xof_link_info *, asection **, xof_elf_version_tree *) {
  kn_not_built("the dynamic sections (xof_elf_size_dynamic_sections)");
}
xof_boolean xof_elf_size_dynsym_hash_dynstr(xof *, xof_link_info *) {
  kn_not_built("xof_elf_size_dynsym_hash_dynstr");
}
xof_boolean xof_elf_discard_info(xof *, xof_link_info *) {
  kn_not_built("the .eh_frame and .stab pruning (xof_elf_discard_info)");
}
