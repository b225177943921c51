// The x86-64 core-file notes: the signal, process id and register block of
// a process status note, and the program name and command line of a
// process information note, in the Linux layout.
#include <cstring>

#include "xof/elf-core.h"
#include "xof/elf64-x86-64.h"

namespace {

constexpr xof_size_type prstatus_size = 336;
constexpr xof_size_type prpsinfo_size = 136;

} // namespace

xof_boolean elf64_x86_64_grok_prstatus(xof *abfd, Elf_Internal_Note *note) {
  if (note->descsz != prstatus_size)
    return false;
  const auto *desc = reinterpret_cast<const xof_byte *>(note->descdata);
  elf_obj_tdata *tdata = elf_tdata(abfd);
  tdata->core_signal = static_cast<int>(abfd->xvec->xof_getx16(desc + 12));
  tdata->core_pid = static_cast<int>(abfd->xvec->xof_getx32(desc + 32));
  return _xof_elfcore_make_pseudosection(abfd, ".reg", 216, note->descpos + 112);
}

xof_boolean elf64_x86_64_grok_psinfo(xof *abfd, Elf_Internal_Note *note) {
  if (note->descsz != prpsinfo_size)
    return false;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  tdata->core_program = _xof_elfcore_strndup(abfd, note->descdata + 40, 16);
  tdata->core_command = _xof_elfcore_strndup(abfd, note->descdata + 56, 80);
  if (tdata->core_program == nullptr || tdata->core_command == nullptr)
    return false;
  // A command line ends in one blank.
  size_t n = strlen(tdata->core_command);
  if (n > 0 && tdata->core_command[n - 1] == ' ')
    tdata->core_command[n - 1] = '\0';
  return true;
}
