// A fixture for tests of the COFF layer: assembles COFF objects with llvm-mc
// and puts a DOS header and PE signature in front of them, since the PE
// vectors read only files of that form.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "elf_files.h"
#include "xof/libcoff.h"

namespace cofffiles {

using bytes = std::vector<unsigned char>;

inline uint32_t get32(const bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
inline void put32(bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++)
    b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put16(bytes &b, size_t at, uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

inline bytes read_file(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}
inline void write_file(const std::string &file, const bytes &b) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char *>(b.data()),
             static_cast<std::streamsize>(b.size()));
}

// The DOS header and stub (0x80 bytes) and the PE signature put in front of
// a COFF object; its file positions move by the same amount.
constexpr size_t pe_prefix = 0x84;

inline bytes wrap_as_pe(const bytes &obj) {
  bytes out(pe_prefix, 0);
  out[0] = 'M';
  out[1] = 'Z';
  put32(out, 0x3c, 0x80);
  out[0x80] = 'P';
  out[0x81] = 'E';
  out.insert(out.end(), obj.begin(), obj.end());
  size_t fh = pe_prefix;
  unsigned int nscns = out[fh + 2] | out[fh + 3] << 8;
  unsigned int opthdr = out[fh + 16] | out[fh + 17] << 8;
  if (get32(out, fh + 8) != 0)
    put32(out, fh + 8, get32(out, fh + 8) + pe_prefix);
  for (unsigned int i = 0; i < nscns; i++) {
    size_t sh = fh + 20 + opthdr + 40 * i;
    for (size_t field : {20, 24, 28})
      if (get32(out, sh + field) != 0)
        put32(out, sh + field, get32(out, sh + field) + pe_prefix);
  }
  return out;
}

inline std::string &messages() {
  static std::string text;
  return text;
}

// Records a library message, with %B as the file name and %A as the section
// name.
inline void record_message(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string &out = messages();
  char buf[64];
  for (const char *p = fmt; *p != '\0'; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    bool wide = p[1] == 'l';
    char conv = wide ? p[2] : p[1];
    p += wide ? 2 : 1;
    switch (conv) {
    case 'B':
      out += va_arg(ap, xof *)->filename;
      break;
    case 'A':
      out += va_arg(ap, asection *)->name;
      break;
    case 's':
      out += va_arg(ap, const char *);
      break;
    case 'd':
    case 'u':
    case 'x': {
      const char spec[] = {'%', conv, '\0'};
      const char lspec[] = {'%', 'l', conv, '\0'};
      if (wide)
        snprintf(buf, sizeof buf, lspec, va_arg(ap, long));
      else
        snprintf(buf, sizeof buf, spec, va_arg(ap, int));
      out += buf;
      break;
    }
    default:
      out += conv;
      break;
    }
  }
  out += '\n';
  va_end(ap);
}

class CoffFiles : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    messages().clear();
    saved_handler = xof_set_error_handler(record_message);
  }
  void TearDown() override {
    xof_set_error_handler(saved_handler);
    ElfFiles::TearDown();
  }
  xof_error_handler_type saved_handler = nullptr;

  // Assembles TEXT for TRIPLE and answers the path of its PE-wrapped form;
  // the path lives as long as the test, like the objects opened by it.
  const std::string &coff(const std::string &leaf, const std::string &text,
                          const std::string &triple = "x86_64-pc-win32") {
    std::string obj = assemble(leaf, text, triple);
    std::string &pe = paths.emplace_back(obj + ".pe");
    write_file(pe, wrap_as_pe(read_file(obj)));
    return pe;
  }
  std::list<std::string> paths;

  // Opens a wrapped object. An image's reader takes no relocation counts
  // from its section headers (images have none) and counts their field as
  // line numbers, so the object's own counts are put back.
  xof *open_object(const std::string &file, const char *target) {
    xof *abfd = open(file, target);
    if (abfd == nullptr)
      return nullptr;
    bytes b = read_file(file);
    size_t fh = pe_prefix;
    unsigned int opthdr = b[fh + 16] | b[fh + 17] << 8;
    for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next) {
      size_t sh = fh + 20 + opthdr + 40 * static_cast<size_t>(xof_section_target_index(sec) - 1);
      sec->reloc_count = b[sh + 32] | b[sh + 33] << 8;
      unsigned int lines = b[sh + 34] | b[sh + 35] << 8;
      if (lines != 0 || sec->extra != nullptr)
        xof_section_extra_of(sec)->lineno_count = lines;
      if (sec->reloc_count != 0)
        sec->flags |= SECT_HAS_RELOCS;
    }
    return abfd;
  }

  // The file offset of the symbol table and the entry count of a wrapped
  // object.
  static uint32_t symptr(const bytes &pe) { return get32(pe, pe_prefix + 8); }
  static uint32_t nsyms(const bytes &pe) { return get32(pe, pe_prefix + 12); }

  static asymbol *find(const std::vector<asymbol *> &syms, const char *name) {
    for (asymbol *s : syms)
      if (s != nullptr && strcmp(s->name, name) == 0)
        return s;
    return nullptr;
  }
};

} // namespace cofffiles
