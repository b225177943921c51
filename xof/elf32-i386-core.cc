// The i386 core-file notes: the signal, process id and register block of a
// process status note, and the program name and command line of a process
// information note, in the Linux layout or the FreeBSD one.
#include <cstring>

#include "xof/elf-core.h"
#include "xof/elf32-i386.h"
#include "xof/libxof.h"

namespace {

bool freebsd_note(const Elf_Internal_Note *note) {
  return note->namesz == 8 && note->namedata != nullptr &&
         memcmp(note->namedata, "FreeBSD", 8) == 0;
}

xof_vma word32(xof *abfd, const Elf_Internal_Note *note, xof_size_type at) {
  return abfd->xvec->xof_getx32(reinterpret_cast<const xof_byte *>(note->descdata) + at);
}

// The register block: SIZE bytes of the note's descriptor from OFFSET, as
// the current thread's ".reg/ID" (and ".reg" for the first thread).
bool make_reg_section(xof *abfd, const Elf_Internal_Note *note, xof_size_type offset,
                      xof_size_type size) {
  return _xof_elfcore_make_pseudosection(abfd, ".reg", size,
                                         note->descpos + static_cast<file_ptr>(offset));
}

// At most MAX bytes of the descriptor from OFFSET, as a string of the file's pool.
char *note_string(xof *abfd, const Elf_Internal_Note *note, xof_size_type offset,
                  xof_size_type max) {
  const char *start = note->descdata + offset;
  xof_size_type n = 0;
  while (n < max && start[n] != '\0')
    n++;
  auto *s = static_cast<char *>(xof_alloc(abfd, n + 1));
  if (s == nullptr)
    return nullptr;
  memcpy(s, start, n);
  s[n] = '\0';
  return s;
}

} // namespace

xof_boolean elf_i386_grok_prstatus(xof *abfd, Elf_Internal_Note *note) {
  if (note->descdata == nullptr)
    return false;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if (freebsd_note(note)) {
    // Every word read must lie in the descriptor, and so must the registers.
    if (note->descsz < 28 || word32(abfd, note, 0) != 1)
      return false;
    xof_vma reg_size = word32(abfd, note, 8);
    if (reg_size > note->descsz - 28)
      return false;
    tdata->core_signal = static_cast<int>(word32(abfd, note, 20));
    tdata->core_pid = static_cast<int>(word32(abfd, note, 24));
    return make_reg_section(abfd, note, 28, reg_size);
  }
  if (note->descsz != 144)
    return false;
  tdata->core_signal =
      static_cast<int>(abfd->xvec->xof_getx16(reinterpret_cast<xof_byte *>(note->descdata) + 12));
  tdata->core_pid = static_cast<int>(word32(abfd, note, 24));
  return make_reg_section(abfd, note, 72, 68);
}

xof_boolean elf_i386_grok_psinfo(xof *abfd, Elf_Internal_Note *note) {
  if (note->descdata == nullptr)
    return false;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  xof_size_type name_at, name_max, command_at, command_max;
  if (freebsd_note(note)) {
    if (note->descsz < 4 || word32(abfd, note, 0) != 1)
      return false;
    name_at = 8, name_max = 17, command_at = 25, command_max = 81;
  } else {
    if (note->descsz != 124)
      return false;
    name_at = 28, name_max = 16, command_at = 44, command_max = 80;
  }
  // Both fields must lie in the descriptor.
  if (command_at + command_max > note->descsz)
    return false;
  tdata->core_program = note_string(abfd, note, name_at, name_max);
  tdata->core_command = note_string(abfd, note, command_at, command_max);
  if (tdata->core_program == nullptr || tdata->core_command == nullptr)
    return false;
  // A command line ends in one blank.
  size_t n = strlen(tdata->core_command);
  if (n > 0 && tdata->core_command[n - 1] == ' ')
    tdata->core_command[n - 1] = '\0';
  return true;
}
