// ELF note areas: the records of (owner, type, descriptor) in SHT_NOTE
// sections and PT_NOTE segments.
#include <cstring>

#include "xof/elf-core.h"
#include "xof/elf-xof.h"
#include "xof/elfcode.h"

namespace {

xof_size_type align4(xof_size_type n) { return (n + 3) & ~static_cast<xof_size_type>(3); }

// What an object's notes tell: its build ID.
xof_boolean elf_object_note(xof *abfd, const Elf_Internal_Note *note) {
  if (note->namesz != 4 || memcmp(note->namedata, "GNU", 4) != 0 || note->type != NT_GNU_BUILD_ID)
    return true;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  auto *copy = static_cast<xof_byte *>(xof_alloc(abfd, note->descsz == 0 ? 1 : note->descsz));
  if (copy == nullptr)
    return false;
  memcpy(copy, note->descdata, note->descsz);
  tdata->build_id_size = note->descsz;
  tdata->build_id = copy;
  return true;
}

} // namespace

xof_boolean elf_parse_notes(xof *abfd, char *buf, xof_size_type size, file_ptr filepos) {
  constexpr xof_size_type header_size = 12;
  xof_size_type pos = 0;
  while (pos < size) {
    xof_size_type left = size - pos;
    if (left < header_size)
      return false;
    char *p = buf + pos;
    Elf_Internal_Note in;
    in.type = static_cast<std::uint32_t>(elf_h_get_32(abfd, p + 8));
    in.namesz = static_cast<std::uint32_t>(elf_h_get_32(abfd, p));
    in.descsz = static_cast<std::uint32_t>(elf_h_get_32(abfd, p + 4));
    in.namedata = p + header_size;
    if (in.namesz > left - header_size)
      return false;
    xof_size_type descoff = header_size + align4(in.namesz);
    in.descpos = filepos + static_cast<file_ptr>(pos + descoff);
    if (in.descsz != 0 && (descoff >= left || in.descsz > left - descoff))
      return false;
    in.descdata = descoff < left ? p + descoff : buf + size;

    switch (abfd->format) {
    case xof_object:
      if (!elf_object_note(abfd, &in))
        return false;
      break;
    case xof_core:
      if (!elfcore_grok_note(abfd, &in))
        return false;
      break;
    default:
      return true;
    }

    xof_size_type next = descoff + align4(in.descsz);
    if (next >= left)
      break;
    pos += next;
  }
  return true;
}
