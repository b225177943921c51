// Raw binary: a memory image without a header. Read, the whole file is one
// ".data" section with start, end and size symbols; written, each loadable
// section lands at its load address minus the lowest one.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libostra/safe-ctype.h"
#include "xof/image-target.h"
#include "xof/linker-final.h"
#include "xof/reloc.h"
#include "xof/syms.h"
#include "xof/targets.h"
#include "xoflink.h"

namespace {

// The start, end and size symbols.
constexpr unsigned int BIN_SYMS = 3;

const xof_target *binary_object_p(xof *abfd) {
  // Any file would do, so only a user who names the format gets it.
  if (abfd->target_defaulted) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }

  struct stat statbuf;
  if (xof_stat(abfd, &statbuf) < 0) {
    xof_set_error(xof_error_system_call);
    return nullptr;
  }
  // A directory has a size but no bytes to read.
  if (S_ISDIR(statbuf.st_mode)) {
    errno = EISDIR;
    xof_set_error(xof_error_system_call);
    return nullptr;
  }

  flagword flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_DATA | SECT_CONTENTS_PRESENT;
  asection *sec = xof_make_section_with_flags(abfd, ".data", flags);
  if (sec == nullptr)
    return nullptr;
  sec->vma = 0;
  sec->lma = 0;
  sec->size = statbuf.st_size;
  sec->filepos = 0;

  abfd->symcount = BIN_SYMS;
  abfd->tdata = sec;
  return &binary_vec;
}

xof_boolean binary_mkobject(xof *) { return true; }

xof_boolean binary_get_section_contents(xof *abfd, asection *section, void *location,
                                        file_ptr offset, xof_size_type count) {
  if (xof_seek(abfd, section->filepos + offset, SEEK_SET) != 0)
    return false;
  return xof_bread(location, count, abfd) == count;
}

long binary_get_symtab_upper_bound(xof *) { return (BIN_SYMS + 1) * sizeof(asymbol *); }

// "_binary_" + the file name as given + "_" + suffix, with every character that
// is not an ASCII letter or digit turned into '_'.
const char *mangle_name(xof *abfd, const char *suffix) {
  xof_size_type size = strlen(abfd->filename) + strlen(suffix) + sizeof "_binary__";
  auto buf = static_cast<char *>(xof_alloc(abfd, size));
  if (buf == nullptr)
    return "";
  snprintf(buf, size, "_binary_%s_%s", abfd->filename, suffix);
  for (char *p = buf; *p != '\0'; ++p)
    if (!ISALNUM(*p))
      *p = '_';
  return buf;
}

long binary_canonicalize_symtab(xof *abfd, asymbol **alocation) {
  auto sec = static_cast<asection *>(abfd->tdata);
  auto syms = static_cast<asymbol *>(xof_zalloc2(abfd, BIN_SYMS, sizeof(asymbol)));
  if (syms == nullptr)
    return -1;

  const struct {
    const char *suffix;
    asection *section;
    xof_vma value;
  } made[BIN_SYMS] = {
      {"start", sec, 0},
      {"end", sec, sec->size},
      {"size", xof_abs_section_ptr, sec->size},
  };
  for (unsigned int i = 0; i < BIN_SYMS; ++i) {
    syms[i].the_xof = abfd;
    syms[i].name = mangle_name(abfd, made[i].suffix);
    syms[i].value = made[i].value;
    syms[i].flags = SYM_GLOBAL;
    syms[i].section = made[i].section;
    syms[i].udata.p = nullptr;
    alocation[i] = &syms[i];
  }
  alocation[BIN_SYMS] = nullptr;
  return BIN_SYMS;
}

void binary_get_symbol_info(xof *, asymbol *symbol, symbol_info *ret) {
  xof_symbol_info(symbol, ret);
}

xof_boolean binary_set_section_contents(xof *abfd, asection *sec, const void *data, file_ptr offset,
                                        xof_size_type size) {
  if (size == 0)
    return true;

  if (!abfd->output_has_begun) {
    // Lay the file out by load address, relative to the lowest loaded section.
    const flagword loaded = SECT_CONTENTS_PRESENT | SECT_LOADABLE | SECT_ALLOCATE;
    bool found_low = false;
    xof_vma low = 0;
    for (asection *s = abfd->sections; s != nullptr; s = s->next)
      if ((s->flags & (loaded | SECT_NOLOAD)) == loaded && s->size > 0 &&
          (!found_low || s->lma < low)) {
        low = s->lma;
        found_low = true;
      }

    const flagword placed = SECT_CONTENTS_PRESENT | SECT_ALLOCATE;
    for (asection *s = abfd->sections; s != nullptr; s = s->next) {
      s->filepos = static_cast<file_ptr>(s->lma - low);
      if ((s->flags & (placed | SECT_NOLOAD)) == placed && s->size > 0 && s->filepos < 0)
        _xof_error_handler("Warning: Writing section `%s' to huge (ie negative) file offset 0x%lx.",
                           s->name, static_cast<unsigned long>(s->filepos & 0xffffffff));
    }
    abfd->output_has_begun = true;
  }

  if ((sec->flags & (SECT_LOADABLE | SECT_ALLOCATE)) == 0 || (sec->flags & SECT_NOLOAD) != 0)
    return true;

  if (xof_seek(abfd, sec->filepos + offset, SEEK_SET) != 0)
    return false;
  return xof_bwrite(data, size, abfd) == size;
}

} // namespace

constexpr xof_target binary_target() {
  xof_target t = image_target("binary", xof_target_unknown_flavour, OBJ_EXECUTABLE, 0x17b);
  t._xof_check_format[xof_object] = binary_object_p;
  t._xof_set_format[xof_object] = binary_mkobject;
  t._xof_write_contents[xof_object] = xof_true;
  t._xof_free_cached_info = xof_true;
  t._xof_get_section_contents = binary_get_section_contents;
  t._xof_get_symtab_upper_bound = binary_get_symtab_upper_bound;
  t._xof_canonicalize_symtab = binary_canonicalize_symtab;
  t._xof_get_symbol_info = binary_get_symbol_info;
  t._xof_set_section_contents = binary_set_section_contents;
  return t;
}

constinit const xof_target binary_vec = binary_target();
