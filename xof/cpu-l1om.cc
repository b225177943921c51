// Architecture records of L1OM.
#include "xof/xof.h"

static const xof_arch_info l1om_intel_arch = {
    .bits_per_word = 64,
    .bits_per_address = 64,
    .bits_per_byte = 8,
    .arch = xof_arch_l1om,
    .mach = MACH_L1OM_INTEL,
    .arch_name = "l1om:intel",
    .printable_name = "l1om:intel",
    .section_align_power = 3,
    .the_default = true,
    .compatible = xof_default_compatible,
    .scan = xof_default_scan,
    .next = nullptr,
};

extern const xof_arch_info xof_l1om_arch;
const xof_arch_info xof_l1om_arch = {
    .bits_per_word = 64,
    .bits_per_address = 64,
    .bits_per_byte = 8,
    .arch = xof_arch_l1om,
    .mach = MACH_L1OM,
    .arch_name = "l1om",
    .printable_name = "l1om",
    .section_align_power = 3,
    .the_default = true,
    .compatible = xof_default_compatible,
    .scan = xof_default_scan,
    .next = &l1om_intel_arch,
};
