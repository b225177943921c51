// Architecture records: lookup, name scanning, compatibility and accessors.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "xof/libxof.h"

extern const xof_arch_info xof_i386_arch;
extern const xof_arch_info xof_l1om_arch;

// The chains in search order.
static const xof_arch_info *const xof_archures_list[] = {&xof_i386_arch, &xof_l1om_arch, nullptr};

const xof_arch_info xof_default_arch_struct = {
    .bits_per_word = 32,
    .bits_per_address = 32,
    .bits_per_byte = 8,
    .arch = xof_arch_unknown,
    .mach = 0,
    .arch_name = "unknown",
    .printable_name = "unknown",
    .section_align_power = 2,
    .the_default = true,
    .compatible = xof_default_compatible,
    .scan = xof_default_scan,
    .next = nullptr,
};

const xof_arch_info *xof_scan_arch(const char *string) {
  for (const xof_arch_info *const *app = xof_archures_list; *app != nullptr; app++)
    for (const xof_arch_info *ap = *app; ap != nullptr; ap = ap->next)
      if (ap->scan(ap, string))
        return ap;
  return nullptr;
}

const xof_arch_info *xof_lookup_arch(xof_architecture arch, unsigned long machine) {
  for (const xof_arch_info *const *app = xof_archures_list; *app != nullptr; app++)
    for (const xof_arch_info *ap = *app; ap != nullptr; ap = ap->next)
      if (ap->arch == arch && (ap->mach == machine || (machine == 0 && ap->the_default)))
        return ap;
  return nullptr;
}

const char *xof_printable_arch_mach(xof_architecture arch, unsigned long machine) {
  const xof_arch_info *ap = xof_lookup_arch(arch, machine);
  return ap != nullptr ? ap->printable_name : "UNKNOWN!";
}

unsigned int xof_arch_mach_octets_per_byte(xof_architecture arch, unsigned long machine) {
  const xof_arch_info *ap = xof_lookup_arch(arch, machine);
  return ap != nullptr ? static_cast<unsigned int>(ap->bits_per_byte / 8) : 1;
}

unsigned int xof_octets_per_byte(const xof *abfd) {
  return xof_arch_mach_octets_per_byte(xof_get_arch(abfd), xof_get_mach(abfd));
}

xof_boolean xof_default_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long mach) {
  abfd->arch_info = xof_lookup_arch(arch, mach);
  if (abfd->arch_info != nullptr)
    return true;
  abfd->arch_info = &xof_default_arch_struct;
  xof_set_error(xof_error_bad_value);
  return false;
}

const xof_arch_info *xof_default_compatible(const xof_arch_info *a, const xof_arch_info *b) {
  if (a->arch != b->arch)
    return nullptr;
  if (a->bits_per_word != b->bits_per_word)
    return nullptr;
  if (a->mach > b->mach)
    return a;
  if (b->mach > a->mach)
    return b;
  return a;
}

// Machine numbers that older tools accepted after an architecture name.
struct legacy_number {
  unsigned long number;
  xof_architecture arch;
  unsigned long mach;
};

static const legacy_number legacy_numbers[] = {
    {1, xof_arch_m68k, 1},         {3, xof_arch_m68k, 3},       {4, xof_arch_m68k, 4},
    {5, xof_arch_m68k, 5},         {6, xof_arch_m68k, 6},       {7, xof_arch_m68k, 7},
    {8, xof_arch_m68k, 8},         {5200, xof_arch_m68k, 10},   {5206, xof_arch_m68k, 12},
    {5307, xof_arch_m68k, 12},     {5282, xof_arch_m68k, 16},   {5407, xof_arch_m68k, 18},
    {68000, xof_arch_m68k, 1},     {68010, xof_arch_m68k, 3},   {68020, xof_arch_m68k, 4},
    {68030, xof_arch_m68k, 5},     {68040, xof_arch_m68k, 6},   {68060, xof_arch_m68k, 7},
    {68332, xof_arch_m68k, 8},     {3000, xof_arch_mips, 3000}, {4000, xof_arch_mips, 4000},
    {6000, xof_arch_rs6000, 6000}, {7410, xof_arch_sh, 45},     {7708, xof_arch_sh, 48},
    {7729, xof_arch_sh, 61},       {7750, xof_arch_sh, 64},     {32000, xof_arch_we32k, 32000},
};

xof_boolean xof_default_scan(const xof_arch_info *info, const char *string) {
  if (strcasecmp(string, info->arch_name) == 0 && info->the_default)
    return true;
  if (strcasecmp(string, info->printable_name) == 0)
    return true;

  // "i386x86-64" and "i386:x86-64" both name the x86-64 record.
  const char *colon = strchr(info->printable_name, ':');
  if (colon == nullptr) {
    size_t arch_len = strlen(info->arch_name);
    if (strncasecmp(string, info->arch_name, arch_len) == 0) {
      const char *rest = string + arch_len;
      if (*rest == ':')
        rest++;
      if (strcasecmp(rest, info->printable_name) == 0)
        return true;
    }
  } else {
    size_t n = static_cast<size_t>(colon - info->printable_name);
    if (strncasecmp(string, info->printable_name, n) == 0 && strcasecmp(string + n, colon + 1) == 0)
      return true;
  }

  const char *ptr_src = info->arch_name;
  const char *ptr_tst = string;
  while (*ptr_src != '\0' && *ptr_tst != '\0' && *ptr_src == *ptr_tst) {
    ptr_src++;
    ptr_tst++;
  }
  if (*ptr_tst == ':')
    ptr_tst++;
  if (*ptr_tst == '\0')
    return info->the_default;
  if (*ptr_tst < '0' || *ptr_tst > '9')
    return false;
  unsigned long number = 0;
  while (*ptr_tst >= '0' && *ptr_tst <= '9') {
    if (number > 1000000)
      return false;
    number = number * 10 + static_cast<unsigned long>(*ptr_tst - '0');
    ptr_tst++;
  }
  for (const legacy_number &l : legacy_numbers)
    if (l.number == number)
      return l.arch == info->arch && l.mach == info->mach;
  return false;
}

const xof_arch_info *xof_arch_get_compatible(const xof *abfd, const xof *bbfd,
                                             xof_boolean accept_unknowns) {
  const xof *ubfd = nullptr;
  if (abfd->arch_info->arch == xof_arch_unknown)
    ubfd = abfd;
  else if (bbfd->arch_info->arch == xof_arch_unknown)
    ubfd = bbfd;
  if (ubfd != nullptr) {
    if (accept_unknowns || (ubfd->xvec != nullptr && strcmp(ubfd->xvec->name, "binary") == 0))
      return ubfd->arch_info;
    return nullptr;
  }
  return abfd->arch_info->compatible(abfd->arch_info, bbfd->arch_info);
}

const char **xof_arch_list() {
  size_t count = 0;
  for (const xof_arch_info *const *app = xof_archures_list; *app != nullptr; app++)
    for (const xof_arch_info *ap = *app; ap != nullptr; ap = ap->next)
      count++;
  auto **list = static_cast<const char **>(xof_malloc((count + 1) * sizeof(char *)));
  if (list == nullptr)
    return nullptr;
  const char **name = list;
  for (const xof_arch_info *const *app = xof_archures_list; *app != nullptr; app++)
    for (const xof_arch_info *ap = *app; ap != nullptr; ap = ap->next)
      *name++ = ap->printable_name;
  *name = nullptr;
  return list;
}

const char *xof_printable_name(const xof *abfd) { return abfd->arch_info->printable_name; }

xof_architecture xof_get_arch(const xof *abfd) { return abfd->arch_info->arch; }

unsigned long xof_get_mach(const xof *abfd) { return abfd->arch_info->mach; }

unsigned int xof_arch_bits_per_byte(const xof *abfd) {
  return static_cast<unsigned int>(abfd->arch_info->bits_per_byte);
}

unsigned int xof_arch_bits_per_address(const xof *abfd) {
  return static_cast<unsigned int>(abfd->arch_info->bits_per_address);
}

const xof_arch_info *xof_get_arch_info(const xof *abfd) { return abfd->arch_info; }

void xof_set_arch_info(xof *abfd, const xof_arch_info *arg) { abfd->arch_info = arg; }
