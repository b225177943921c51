// Architecture records of the i386 family: i386, x86-64, i8086 and the Intel
// syntax variants.
#include "xof/xof.h"

#define N(word, addr, mach_, arch_name_, printable_, dflt_, next_)                                 \
  {                                                                                                \
    .bits_per_word = word, .bits_per_address = addr, .bits_per_byte = 8, .arch = xof_arch_i386,    \
    .mach = mach_, .arch_name = arch_name_, .printable_name = printable_,                          \
    .section_align_power = 3, .the_default = dflt_, .compatible = xof_default_compatible,          \
    .scan = xof_default_scan, .next = next_,                                                       \
  }

static const xof_arch_info x86_64_intel_arch =
    N(64, 64, MACH_X86_64_INTEL, "i386:intel", "i386:x86-64:intel", false, nullptr);
static const xof_arch_info i386_intel_arch =
    N(32, 32, MACH_I386_INTEL, "i386:intel", "i386:intel", true, &x86_64_intel_arch);
static const xof_arch_info i8086_arch =
    N(32, 32, MACH_I8086, "i8086", "i8086", false, &i386_intel_arch);
static const xof_arch_info x86_64_arch =
    N(64, 64, MACH_X86_64, "i386", "i386:x86-64", false, &i8086_arch);
extern const xof_arch_info xof_i386_arch;
const xof_arch_info xof_i386_arch = N(32, 32, MACH_I386, "i386", "i386", true, &x86_64_arch);
