// The i386 PE vector "pei-i386": PE32 images and import-library members for
// i386, with their COFF back-end record.
#include "xof/pe-target.h"

namespace {

constexpr pe_build_slots i386_slots = {
    .relocate_section = coff_pe_i386_relocate_section,
    .rtype_to_howto = coff_i386_rtype_to_howto,
    .print_pdata = nullptr,
    .reloc_type_lookup = coff_i386_reloc_type_lookup,
    .reloc_name_lookup = coff_i386_reloc_name_lookup,
    .is_local_label_name = coff_i386_is_local_label_name,
    .name = "pei-i386",
};

// Not constant: the long-section-names switch changes at run time.
constinit xof_coff_backend_data xof_coff_std_swap_table =
    pe_backend_data<pe_i386_build>(i386_slots);

} // namespace

constinit const xof_target i386pei_vec =
    pe_target_vector<pe_i386_build>(i386_slots, &xof_coff_std_swap_table);
