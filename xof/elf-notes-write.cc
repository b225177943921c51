// Writing ELF notes into a memory buffer: one record at a time, and the
// register notes of the pseudo-sections a core file's reader makes.
#include <cstdlib>
#include <cstring>

#include "xof/elf-core.h"

namespace {

size_t align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

struct register_note {
  const char *section;
  const char *owner;
  int type;
};

constexpr register_note register_notes[] = {
    {".reg2", "CORE", NT_FPREGSET},
    {".reg-xfp", "LINUX", static_cast<int>(NT_PRXFPREG)},
    {".reg-xstate", "LINUX", NT_X86_XSTATE},
    {".reg-ppc-vmx", "LINUX", NT_PPC_VMX},
    {".reg-ppc-vsx", "LINUX", NT_PPC_VSX},
    {".reg-s390-high-gprs", "LINUX", NT_S390_HIGH_GPRS},
    {".reg-s390-timer", "LINUX", NT_S390_TIMER},
    {".reg-s390-todcmp", "LINUX", NT_S390_TODCMP},
    {".reg-s390-todpreg", "LINUX", NT_S390_TODPREG},
    {".reg-s390-ctrs", "LINUX", NT_S390_CTRS},
    {".reg-s390-prefix", "LINUX", NT_S390_PREFIX},
};

} // namespace

char *elfcore_write_note(xof *abfd, char *buf, int *bufsiz, const char *name, int type,
                         const void *input, int size) {
  size_t namesz = name != nullptr ? strlen(name) + 1 : 0;
  size_t old = *bufsiz > 0 ? static_cast<size_t>(*bufsiz) : 0;
  size_t grown = old + 12 + align4(namesz) + (size > 0 ? align4(static_cast<size_t>(size)) : 0);
  if (size < 0 || grown > 0x7fffffff || namesz > 0xffffffffu) {
    free(buf);
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  auto *bigger = static_cast<char *>(realloc(buf, grown));
  if (bigger == nullptr) {
    free(buf);
    xof_set_error(xof_error_no_memory);
    return nullptr;
  }
  char *dest = bigger + old;
  memset(dest, 0, grown - old);
  abfd->xvec->xof_h_putx32(namesz, dest);
  abfd->xvec->xof_h_putx32(static_cast<xof_vma>(size), dest + 4);
  abfd->xvec->xof_h_putx32(static_cast<std::uint32_t>(type), dest + 8);
  dest += 12;
  if (namesz != 0)
    memcpy(dest, name, namesz);
  dest += align4(namesz);
  if (size > 0)
    memcpy(dest, input, static_cast<size_t>(size));
  *bufsiz = static_cast<int>(grown);
  return bigger;
}

char *elfcore_write_register_note(xof *abfd, char *buf, int *bufsiz, const char *section,
                                  const void *data, int size) {
  for (const register_note &n : register_notes)
    if (strcmp(section, n.section) == 0)
      return elfcore_write_note(abfd, buf, bufsiz, n.owner, n.type, data, size);
  return nullptr;
}

char *elfcore_write_prfpreg(xof *abfd, char *buf, int *bufsiz, const void *fpregs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "CORE", NT_FPREGSET, fpregs, size);
}

char *elfcore_write_prxfpreg(xof *abfd, char *buf, int *bufsiz, const void *xfpregs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", static_cast<int>(NT_PRXFPREG), xfpregs,
                            size);
}

char *elfcore_write_xstatereg(xof *abfd, char *buf, int *bufsiz, const void *xfpregs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_X86_XSTATE, xfpregs, size);
}

char *elfcore_write_ppc_vmx(xof *abfd, char *buf, int *bufsiz, const void *regs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_PPC_VMX, regs, size);
}

char *elfcore_write_ppc_vsx(xof *abfd, char *buf, int *bufsiz, const void *regs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_PPC_VSX, regs, size);
}

char *elfcore_write_s390_timer(xof *abfd, char *buf, int *bufsiz, const void *regs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_S390_TIMER, regs, size);
}

char *elfcore_write_s390_todcmp(xof *abfd, char *buf, int *bufsiz, const void *regs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_S390_TODCMP, regs, size);
}

char *elfcore_write_s390_todpreg(xof *abfd, char *buf, int *bufsiz, const void *regs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_S390_TODPREG, regs, size);
}

char *elfcore_write_s390_ctrs(xof *abfd, char *buf, int *bufsiz, const void *regs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_S390_CTRS, regs, size);
}

char *elfcore_write_s390_prefix(xof *abfd, char *buf, int *bufsiz, const void *regs, int size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_S390_PREFIX, regs, size);
}
