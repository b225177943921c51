// The x86-64 PE vector "pei-x86-64": PE32+ images and import-library members
// for x86-64, with their COFF back-end record.
#include "xof/pe-target.h"

namespace {

constexpr pe_build_slots x86_64_slots = {
    .relocate_section = coff_pe_amd64_relocate_section,
    .rtype_to_howto = coff_amd64_rtype_to_howto,
    .print_pdata = pex64_xof_print_pdata,
    .reloc_type_lookup = coff_amd64_reloc_type_lookup,
    .reloc_name_lookup = coff_amd64_reloc_name_lookup,
    .is_local_label_name = coff_amd64_is_local_label_name,
    .name = "pei-x86-64",
};

// Not constant: the long-section-names switch changes at run time.
constinit xof_coff_backend_data xof_coff_std_swap_table =
    pe_backend_data<pe_x86_64_build>(x86_64_slots);

} // namespace

constinit const xof_target x86_64pei_vec =
    pe_target_vector<pe_x86_64_build>(x86_64_slots, &xof_coff_std_swap_table);
