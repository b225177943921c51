// The notes of ELF core files: register sets, auxiliary vector and process
// facts become pseudo-sections and core data of the file, owner by owner.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xof/elf-core.h"
#include "xof/elfcode.h"

namespace {

// Alpha's e_machine: NetBSD numbers its register notes as SPARC does.
constexpr unsigned int EM_ALPHA_NUMBER = 0x9026;

// A copy of TEXT in the file's pool, or null.
char *pool_string(xof *abfd, const char *text) {
  size_t n = strlen(text);
  auto *s = static_cast<char *>(xof_alloc(abfd, n + 1));
  if (s != nullptr)
    memcpy(s, text, n + 1);
  return s;
}

// A section named NAME over SIZE bytes of the file at FILEPOS, aligned to
// 2**ALIGNMENT; null when it could not be made.
asection *make_file_section(xof *abfd, const char *name, flagword flags, xof_size_type size,
                            file_ptr filepos, unsigned int alignment) {
  asection *sect = xof_make_section_anyway_with_flags(abfd, name, flags);
  if (sect == nullptr)
    return nullptr;
  sect->size = size;
  sect->filepos = filepos;
  sect->alignment_power = alignment;
  return sect;
}

bool owner_starts_with(const Elf_Internal_Note *note, const char *prefix) {
  size_t n = strlen(prefix);
  return note->namesz >= n && memcmp(note->namedata, prefix, n) == 0;
}

bool owner_is(const Elf_Internal_Note *note, const char *name) {
  return note->namesz == strlen(name) + 1 && memcmp(note->namedata, name, note->namesz) == 0;
}

// The descriptor holds at least END bytes: every word read lies inside it.
bool desc_holds(const Elf_Internal_Note *note, xof_size_type end) { return note->descsz >= end; }

long desc_word(xof *abfd, const Elf_Internal_Note *note, xof_size_type at) {
  return static_cast<long>(abfd->xvec->xof_getx32(note->descdata + at));
}

// A string of at most MAX bytes of the descriptor from AT, capped at its end.
char *desc_string(xof *abfd, const Elf_Internal_Note *note, xof_size_type at, xof_size_type max) {
  xof_size_type room = note->descsz - at;
  return _xof_elfcore_strndup(abfd, note->descdata + at, max < room ? max : room);
}

// A section over the whole descriptor, named by FORMAT and NUMBER, made with
// ALIGNMENT; it becomes *MADE.
bool make_numbered_section(xof *abfd, const char *format, long number, xof_size_type size,
                           file_ptr filepos, unsigned int alignment, asection **made) {
  char buf[64];
  snprintf(buf, sizeof buf, format, number);
  char *name = pool_string(abfd, buf);
  if (name == nullptr)
    return false;
  asection *sect = make_file_section(abfd, name, SECT_CONTENTS_PRESENT, size, filepos, alignment);
  if (sect == nullptr)
    return false;
  if (made != nullptr)
    *made = sect;
  return true;
}

// A section named NAME over the descriptor, aligned to the address size.
bool make_auxv_like(xof *abfd, const char *name, const Elf_Internal_Note *note) {
  unsigned int alignment = 1 + get_elf_backend_data(abfd)->s->arch_size / 32;
  return make_file_section(abfd, name, SECT_CONTENTS_PRESENT, note->descsz, note->descpos,
                           alignment) != nullptr;
}

bool grok_win32pstatus(xof *abfd, const Elf_Internal_Note *note) {
  if (note->descsz < 728 || !owner_starts_with(note, "win32"))
    return true;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  asection *sect;
  switch (desc_word(abfd, note, 0)) {
  case 1: // the process
    tdata->core_pid = static_cast<int>(desc_word(abfd, note, 8));
    tdata->core_signal = static_cast<int>(desc_word(abfd, note, 12));
    return true;
  case 2: { // a thread: its registers
    long tid = desc_word(abfd, note, 8);
    if (!make_numbered_section(abfd, ".reg/%ld", tid, 716, note->descpos + 12, 2, &sect))
      return false;
    return tid == 0 || elfcore_maybe_make_sect(abfd, ".reg", sect);
  }
  case 3: // a module
    return make_numbered_section(abfd, ".module/%08lx", desc_word(abfd, note, 4), note->descsz,
                                 note->descpos, 2, nullptr);
  default:
    return true;
  }
}

// The register sets that only an owner "LINUX" note gives.
const char *linux_register_section(unsigned int type) {
  switch (type) {
  case NT_PPC_VMX:
    return ".reg-ppc-vmx";
  case NT_PPC_VSX:
    return ".reg-ppc-vsx";
  case NT_X86_XSTATE:
    return ".reg-xstate";
  case NT_S390_HIGH_GPRS:
    return ".reg-s390-high-gprs";
  case NT_S390_TIMER:
    return ".reg-s390-timer";
  case NT_S390_TODCMP:
    return ".reg-s390-todcmp";
  case NT_S390_TODPREG:
    return ".reg-s390-todpreg";
  case NT_S390_CTRS:
    return ".reg-s390-ctrs";
  case NT_S390_PREFIX:
    return ".reg-s390-prefix";
  case NT_PRXFPREG:
    return ".reg-xfp";
  default:
    return nullptr;
  }
}

bool grok_generic_note(xof *abfd, Elf_Internal_Note *note) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  switch (note->type) {
  case NT_PRSTATUS:
    if (bed->elf_backend_grok_prstatus != nullptr)
      bed->elf_backend_grok_prstatus(abfd, note);
    return true;
  case NT_FPREGSET:
    return elfcore_make_note_pseudosection(abfd, ".reg2", note);
  case NT_PRPSINFO:
  case NT_PSINFO:
    if (bed->elf_backend_grok_psinfo != nullptr)
      bed->elf_backend_grok_psinfo(abfd, note);
    return true;
  case NT_AUXV:
    return make_auxv_like(abfd, ".auxv", note);
  case NT_WIN32PSTATUS:
    return grok_win32pstatus(abfd, note);
  default: {
    const char *name = linux_register_section(note->type);
    if (name == nullptr || !owner_is(note, "LINUX"))
      return true;
    return elfcore_make_note_pseudosection(abfd, name, note);
  }
  }
}

bool grok_netbsd_procinfo(xof *abfd, const Elf_Internal_Note *note) {
  if (!desc_holds(note, 0x7c))
    return true;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  tdata->core_signal = static_cast<int>(desc_word(abfd, note, 0x08));
  tdata->core_pid = static_cast<int>(desc_word(abfd, note, 0x50));
  tdata->core_command = desc_string(abfd, note, 0x7c, 31);
  if (tdata->core_command == nullptr)
    return false;
  return elfcore_make_note_pseudosection(abfd, ".note.netbsdcore.procinfo", note);
}

bool grok_netbsd_note(xof *abfd, Elf_Internal_Note *note) {
  const char *at = static_cast<const char *>(memchr(note->namedata, '@', note->namesz));
  if (at != nullptr) {
    const char *end = note->namedata + note->namesz;
    // A number too long for the thread id wraps instead of overflowing.
    unsigned long lwp = 0;
    for (const char *p = at + 1; p < end && *p >= '0' && *p <= '9'; p++)
      lwp = lwp * 10 + static_cast<unsigned long>(*p - '0');
    elf_tdata(abfd)->core_lwpid = static_cast<int>(static_cast<unsigned int>(lwp));
  }
  if (note->type == 1)
    return grok_netbsd_procinfo(abfd, note);
  if (note->type < 32)
    return true;
  unsigned int machine = elf_elfheader(abfd)->e_machine;
  bool sparc_like = xof_get_arch(abfd) == xof_arch_sparc || machine == EM_SPARC ||
                    machine == EM_SPARC32PLUS || machine == EM_SPARCV9 ||
                    machine == EM_OLD_SPARCV9 || machine == EM_ALPHA_NUMBER;
  unsigned int reg = sparc_like ? 32 : 33;
  if (note->type == reg)
    return elfcore_make_note_pseudosection(abfd, ".reg", note);
  if (note->type == reg + 2)
    return elfcore_make_note_pseudosection(abfd, ".reg2", note);
  return true;
}

bool grok_openbsd_note(xof *abfd, Elf_Internal_Note *note) {
  switch (note->type) {
  case 10: {
    if (!desc_holds(note, 0x48))
      return true;
    elf_obj_tdata *tdata = elf_tdata(abfd);
    tdata->core_signal = static_cast<int>(desc_word(abfd, note, 0x08));
    tdata->core_pid = static_cast<int>(desc_word(abfd, note, 0x20));
    tdata->core_command = desc_string(abfd, note, 0x48, 31);
    return tdata->core_command != nullptr;
  }
  case 11:
    return make_auxv_like(abfd, ".auxv", note);
  case 20:
    return elfcore_make_note_pseudosection(abfd, ".reg", note);
  case 21:
    return elfcore_make_note_pseudosection(abfd, ".reg2", note);
  case 22:
    return elfcore_make_note_pseudosection(abfd, ".reg-xfp", note);
  case 23:
    return make_auxv_like(abfd, ".wcookie", note);
  default:
    return true;
  }
}

// The thread of the QNX notes read last, for the whole process.
long qnx_thread_id = 1;

bool grok_nto_status(xof *abfd, const Elf_Internal_Note *note) {
  if (!desc_holds(note, 16))
    return true;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  tdata->core_pid = static_cast<int>(desc_word(abfd, note, 0));
  qnx_thread_id = desc_word(abfd, note, 4);
  long flags = desc_word(abfd, note, 8);
  int signal = static_cast<std::int16_t>(abfd->xvec->xof_getx16(note->descdata + 14));
  if (signal > 0) {
    tdata->core_signal = signal;
    tdata->core_lwpid = static_cast<int>(qnx_thread_id);
  }
  if ((flags & 0x80) != 0)
    tdata->core_lwpid = static_cast<int>(qnx_thread_id);
  asection *sect;
  if (!make_numbered_section(abfd, ".qnx_core_status/%ld", qnx_thread_id, note->descsz,
                             note->descpos, 2, &sect))
    return false;
  return elfcore_maybe_make_sect(abfd, ".qnx_core_status", sect);
}

bool grok_nto_note(xof *abfd, Elf_Internal_Note *note) {
  switch (note->type) {
  case 7:
    return elfcore_make_note_pseudosection(abfd, ".qnx_core_info", note);
  case 8:
    return grok_nto_status(abfd, note);
  case 9:
    return elfcore_grok_nto_regs(abfd, note, qnx_thread_id, ".reg");
  case 10:
    return elfcore_grok_nto_regs(abfd, note, qnx_thread_id, ".reg2");
  default:
    return true;
  }
}

bool grok_spu_note(xof *abfd, const Elf_Internal_Note *note) {
  // The section's name is the owner's, whose last byte ends the string.
  auto *name = static_cast<char *>(xof_alloc(abfd, note->namesz));
  if (name == nullptr)
    return false;
  memcpy(name, note->namedata, note->namesz);
  name[note->namesz - 1] = '\0';
  return make_file_section(abfd, name, SECT_CONTENTS_PRESENT, note->descsz, note->descpos, 1) !=
         nullptr;
}

} // namespace

xof_boolean elfcore_maybe_make_sect(xof *abfd, const char *name, asection *sect) {
  if (xof_get_section_by_name(abfd, name) != nullptr)
    return true;
  return make_file_section(abfd, name, sect->flags, sect->size, sect->filepos,
                           sect->alignment_power) != nullptr;
}

xof_boolean _xof_elfcore_make_pseudosection(xof *abfd, const char *name, xof_size_type size,
                                            file_ptr filepos) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  // Wraps as the 32-bit field of the thread id would.
  auto id = static_cast<int>(static_cast<std::uint32_t>(tdata->core_lwpid) * 65536u +
                             static_cast<std::uint32_t>(tdata->core_pid));
  char buf[100];
  snprintf(buf, sizeof buf, "%s/%d", name, id);
  char *threaded = pool_string(abfd, buf);
  if (threaded == nullptr)
    return false;
  asection *sect = make_file_section(abfd, threaded, SECT_CONTENTS_PRESENT, size, filepos, 2);
  if (sect == nullptr)
    return false;
  return elfcore_maybe_make_sect(abfd, name, sect);
}

xof_boolean elfcore_make_note_pseudosection(xof *abfd, const char *name,
                                            const Elf_Internal_Note *note) {
  return _xof_elfcore_make_pseudosection(abfd, name, note->descsz, note->descpos);
}

char *_xof_elfcore_strndup(xof *abfd, const char *start, xof_size_type max) {
  const char *end = static_cast<const char *>(memchr(start, '\0', max));
  xof_size_type len = end != nullptr ? static_cast<xof_size_type>(end - start) : max;
  auto *dup = static_cast<char *>(xof_alloc(abfd, len + 1));
  if (dup == nullptr)
    return nullptr;
  memcpy(dup, start, len);
  dup[len] = '\0';
  return dup;
}

xof_boolean elfcore_grok_nto_regs(xof *abfd, const Elf_Internal_Note *note, long tid,
                                  const char *base) {
  char buf[100];
  snprintf(buf, sizeof buf, "%s/%ld", base, tid);
  char *name = pool_string(abfd, buf);
  if (name == nullptr)
    return false;
  asection *sect =
      make_file_section(abfd, name, SECT_CONTENTS_PRESENT, note->descsz, note->descpos, 2);
  if (sect == nullptr)
    return false;
  if (elf_tdata(abfd)->core_lwpid == tid)
    return elfcore_maybe_make_sect(abfd, base, sect);
  return true;
}

xof_boolean elfcore_grok_note(xof *abfd, Elf_Internal_Note *note) {
  if (owner_starts_with(note, "NetBSD-CORE"))
    return grok_netbsd_note(abfd, note);
  if (owner_starts_with(note, "OpenBSD"))
    return grok_openbsd_note(abfd, note);
  if (owner_starts_with(note, "QNX"))
    return grok_nto_note(abfd, note);
  if (owner_starts_with(note, "SPU/"))
    return grok_spu_note(abfd, note);
  return grok_generic_note(abfd, note);
}
