// Separate debugging files: the .gnu_debuglink section that names one and holds
// the CRC-32 of its contents, and the search for the file it names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "libostra/lbasename.h"
#include "libostra/lrealpath.h"
#include "xof/libxof.h"

namespace {

constexpr const char *debuglink_name = ".gnu_debuglink";
constexpr size_t crc_piece = 8192;

// Bytes the name and its terminator take: at least one zero byte, filled up
// to a multiple of 4.
size_t padded_name_size(size_t name_length) { return (name_length + 4) & ~static_cast<size_t>(3); }

// The CRC-32 of the whole stream, read in pieces from its current position.
bool stream_crc32(FILE *f, unsigned long *crc) {
  static unsigned char buffer[crc_piece];
  unsigned long value = 0;
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, f)) != 0)
    value = xof_calc_gnu_debuglink_crc32(value, buffer, count);
  if (ferror(f) != 0)
    return false;
  *crc = value;
  return true;
}

// A name to look for beside the object: a bare file name, as the section is
// made to hold. One with a directory part, or naming a directory, would send
// the search to files the object has no business pointing at.
bool is_plain_file_name(const char *name) {
  return lbasename(name) == name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The directory part of NAME, up to and including its last separator.
std::string directory_of(const char *name) {
  const char *end = name;
  for (const char *p = name; *p != '\0'; p++)
    if (*p == '/' || *p == '\\')
      end = p + 1;
  return std::string(name, end);
}

char *heap_copy(const std::string &s) {
  auto *copy = static_cast<char *>(xof_malloc(s.size() + 1));
  if (copy != nullptr)
    std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

// The name and checksum that ABFD's .gnu_debuglink section holds, the name as a
// heap string; null when there is no usable section.
char *get_debug_link_info(xof *abfd, unsigned long *crc32_out) {
  asection *sect = xof_get_section_by_name(abfd, debuglink_name);
  if (sect == nullptr)
    return nullptr;
  xof_byte *contents = nullptr;
  if (!xof_malloc_and_get_section(abfd, sect, &contents) || contents == nullptr) {
    free(contents);
    return nullptr;
  }
  xof_size_type size = xof_section_input_size(sect);
  const void *nul = std::memchr(contents, '\0', size);
  size_t length = nul != nullptr ? static_cast<const xof_byte *>(nul) - contents : 0;
  size_t crc_offset = padded_name_size(length);
  if (nul != nullptr && length == 0) {
    free(contents);
    xof_set_error(xof_error_no_debug_section);
    return nullptr;
  }
  // The name must end, and the checksum must follow it, inside the section.
  if (nul == nullptr || crc_offset > size || size - crc_offset < 4) {
    free(contents);
    return nullptr;
  }
  *crc32_out = static_cast<unsigned long>(abfd->xvec->xof_getx32(contents + crc_offset));
  // The section's bytes become the name: it is terminated where it was found.
  return reinterpret_cast<char *>(contents);
}

// Whether NAME can be read and its contents have the checksum CRC.
bool separate_debug_file_exists(const char *name, unsigned long crc) {
  XOF_ASSERT(name != nullptr);
  if (name == nullptr)
    return false;
  FILE *f = real_fopen(name, "rb");
  if (f == nullptr)
    return false;
  unsigned long file_crc = 0;
  bool read = stream_crc32(f, &file_crc);
  fclose(f);
  return read && file_crc == crc;
}

// The path of the separate debugging file of ABFD in the object's directory, its
// ".debug" subdirectory or under DEBUG_DIR, as a heap string; null when none matches.
char *find_separate_debug_file(xof *abfd, const char *debug_dir) {
  if (debug_dir == nullptr)
    debug_dir = ".";
  if (abfd->filename == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  unsigned long crc = 0;
  char *base = get_debug_link_info(abfd, &crc);
  if (base == nullptr)
    return nullptr;
  if (!is_plain_file_name(base)) {
    free(base);
    return nullptr;
  }
  std::string dir = directory_of(abfd->filename);
  char *canon = lrealpath(abfd->filename);
  if (canon == nullptr) {
    free(base);
    return nullptr;
  }
  std::string canon_dir = directory_of(canon);
  free(canon);

  std::string global = debug_dir;
  if (global.size() > 1 && global.back() != '/' && canon_dir.compare(0, 1, "/") != 0)
    global += '/';
  const std::string candidates[] = {
      dir + base,
      dir + ".debug/" + base,
      global + canon_dir + base,
  };
  free(base);
  for (const std::string &candidate : candidates)
    if (separate_debug_file_exists(candidate.c_str(), crc))
      return heap_copy(candidate);
  return nullptr;
}

} // namespace

unsigned long xof_calc_gnu_debuglink_crc32(unsigned long crc, const unsigned char *buf,
                                           xof_size_type len) {
  // zlib keeps the running value complemented between calls, as callers expect.
  while (len > 0) {
    uInt piece = len > 0x40000000 ? 0x40000000u : static_cast<uInt>(len);
    crc = crc32(crc, buf, piece);
    buf += piece;
    len -= piece;
  }
  return crc;
}

char *xof_follow_gnu_debuglink(xof *abfd, const char *dir) {
  return find_separate_debug_file(abfd, dir);
}

asection *xof_create_gnu_debuglink_section(xof *abfd, const char *filename) {
  if (abfd == nullptr || filename == nullptr ||
      xof_get_section_by_name(abfd, debuglink_name) != nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return nullptr;
  }
  flagword flags = SECT_CONTENTS_PRESENT | SECT_NOT_WRITABLE | SECT_DEBUG_INFO;
  asection *sect = xof_make_section_with_flags(abfd, debuglink_name, flags);
  if (sect == nullptr)
    return nullptr;
  size_t size = padded_name_size(std::strlen(lbasename(filename))) + 4;
  if (!xof_set_section_size(abfd, sect, size))
    return nullptr;
  return sect;
}

xof_boolean xof_fill_in_gnu_debuglink_section(xof *abfd, asection *sect, const char *filename) {
  if (abfd == nullptr || sect == nullptr || filename == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  FILE *f = real_fopen(filename, "rb");
  if (f == nullptr) {
    xof_set_error(xof_error_system_call);
    return false;
  }
  unsigned long crc = 0;
  bool read = stream_crc32(f, &crc);
  fclose(f);
  if (!read) {
    xof_set_error(xof_error_system_call);
    return false;
  }
  const char *base = lbasename(filename);
  size_t length = std::strlen(base);
  size_t crc_offset = padded_name_size(length);
  size_t size = crc_offset + 4;
  auto *contents = static_cast<xof_byte *>(xof_malloc(size));
  if (contents == nullptr)
    return false;
  std::memset(contents, 0, crc_offset);
  std::memcpy(contents, base, length);
  abfd->xvec->xof_putx32(crc, contents + crc_offset);
  bool stored = xof_set_section_contents(abfd, sect, contents, 0, size);
  free(contents);
  return stored;
}
