// Byte-level PE images for the reader's tests: a DOS header with its
// e_lfanew, the signature, the COFF file header, an optional header and the
// section headers, then whatever raw bytes a test appends.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace pe_image {

// Values for one 40-byte section header. bytes() writes them as given, so a test may state sizes
// and pointers that no raw data backs. The header bytes at 28 have no field here and stay zero.
struct section {
  std::string name; // at most 8 bytes
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_pointer = 0;
  uint32_t reloc_pointer = 0;
  uint16_t reloc_count = 0;
  uint16_t line_count = 0;
  uint32_t flags = 0;
};

// pe32plus picks only the form of the optional header, so a 32-bit image needs machine set too.
// PE32 keeps just the low half of image_base: the default 0x140000000 would be written as
// 0x40000000.
struct image {
  bool pe32plus = true;
  uint32_t lfanew = 0x80;
  uint16_t machine = 0x8664;
  uint16_t file_flags = 0x22;
  uint32_t symptr = 0;
  uint32_t nsyms = 0;
  int opthdr_size = -1; // -1: the full size of the header form
  uint64_t image_base = 0x140000000;
  uint32_t entry = 0x1000;
  uint32_t size_of_code = 0x200;
  uint32_t base_of_code = 0x1000;
  uint32_t data_dir_rva[16] = {};
  uint32_t data_dir_size[16] = {};
  std::vector<section> sections;
  std::vector<uint8_t> tail; // bytes after the section headers
};

// The put helpers store little-endian and do not grow the buffer, so the bytes they write must
// already exist. Bits of v above the low 16 are dropped here.
inline void put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = v & 0xff;
  b[at + 1] = (v >> 8) & 0xff;
}
inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}
inline void put64(std::vector<uint8_t> &b, size_t at, uint64_t v) {
  put32(b, at, static_cast<uint32_t>(v));
  put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// The file offset where the section headers end: raw data may start there.
inline size_t headers_end(const image &im) {
  // 112 or 96 bytes of fixed fields, then 16 data directories of 8 bytes: 112 + 128 = 240, 96 +
  // 128 = 224.
  size_t opt = im.pe32plus ? 240 : 224;
  size_t opthdr = im.opthdr_size < 0 ? opt : static_cast<size_t>(im.opthdr_size);
  // 24 is the 4-byte signature and the 20-byte file header. The default image without sections
  // ends at 128 + 24 + 240 = 392.
  return im.lfanew + 24 + opthdr + 40 * im.sections.size();
}

inline std::vector<uint8_t> bytes(const image &im) {
  const size_t opt = im.pe32plus ? 240 : 224;
  const size_t opthdr = im.opthdr_size < 0 ? opt : static_cast<size_t>(im.opthdr_size);
  // Room for the full optional header even when opthdr_size is smaller, since the writes below
  // reach its last data directory; the resize at the end cuts the excess.
  std::vector<uint8_t> b(std::max<size_t>(headers_end(im), im.lfanew + 24 + opt) , 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, im.lfanew);
  size_t p = im.lfanew;
  b[p] = 'P';
  b[p + 1] = 'E';
  put16(b, p + 4, im.machine);
  put16(b, p + 6, static_cast<uint32_t>(im.sections.size()));
  put32(b, p + 12, im.symptr);
  put32(b, p + 16, im.nsyms);
  put16(b, p + 20, static_cast<uint32_t>(opthdr));
  put16(b, p + 22, im.file_flags);

  size_t o = p + 24;
  put16(b, o, im.pe32plus ? 0x20b : 0x10b);
  put32(b, o + 4, im.size_of_code);
  put32(b, o + 16, im.entry);
  put32(b, o + 20, im.base_of_code);
  if (im.pe32plus)
    put64(b, o + 24, im.image_base);
  else
    put32(b, o + 28, static_cast<uint32_t>(im.image_base));
  put32(b, o + 32, 0x1000);
  put32(b, o + 36, 0x200);
  put32(b, o + (im.pe32plus ? 108 : 92), 16);
  for (int i = 0; i < 16; i++) {
    size_t d = o + (im.pe32plus ? 112 : 96) + 8 * i;
    put32(b, d, im.data_dir_rva[i]);
    put32(b, d + 4, im.data_dir_size[i]);
  }

  // Section headers start after the stated size, not the full one, so a smaller opthdr_size makes
  // them overwrite the later optional header fields.
  size_t s = o + opthdr;
  for (const section &sec : im.sections) {
    memcpy(&b[s], sec.name.data(), std::min<size_t>(8, sec.name.size()));
    put32(b, s + 8, sec.virtual_size);
    put32(b, s + 12, sec.virtual_address);
    put32(b, s + 16, sec.raw_size);
    put32(b, s + 20, sec.raw_pointer);
    put32(b, s + 24, sec.reloc_pointer);
    put16(b, s + 32, sec.reloc_count);
    put16(b, s + 34, sec.line_count);
    put32(b, s + 36, sec.flags);
    s += 40;
  }
  // The tail must begin exactly at headers_end(), from which tests compute their file pointers.
  b.resize(headers_end(im));
  b.insert(b.end(), im.tail.begin(), im.tail.end());
  return b;
}

inline void write(const std::string &path, const std::vector<uint8_t> &b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

} // namespace pe_image
