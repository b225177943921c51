// The PE image checksum: the 16-bit one's-complement-style folding sum of the
// whole file with the CheckSum field counted as zero, plus the file's length.
#include <cstdio>
#include <vector>

#include "xof/libcoff.h"

namespace {

// The state of the checksum run in progress.
file_ptr pe_file_size;
unsigned int pe_header_offset;

// The folded sum of the file's little-endian 16-bit words from offset 0; a
// lone byte at an odd end counts as a word of its own value. The bytes read
// are counted in pe_file_size. A failed seek gives 0.
unsigned int coff_compute_checksum(xof *abfd) {
  pe_file_size = 0;
  if (xof_seek(abfd, 0, SEEK_SET) != 0)
    return 0;
  unsigned int total = 0;
  std::vector<unsigned char> buf(1 << 16);
  while (true) {
    xof_size_type got = xof_bread(buf.data(), buf.size(), abfd);
    for (xof_size_type i = 0; i < got; i += 2) {
      unsigned int word = i + 1 < got ? buf[i] + (buf[i + 1] << 8) : buf[i];
      total += word;
      total = (total + (total >> 16)) & 0xffff;
    }
    pe_file_size += static_cast<file_ptr>(got);
    // A full block read keeps an even count, so words never straddle blocks.
    if (got < buf.size())
      break;
  }
  return total;
}

} // namespace

xof_boolean coff_apply_checksum(xof *abfd) {
  if (xof_seek(abfd, 0x3c, SEEK_SET) != 0)
    return false;
  unsigned char word[2];
  xof_size_type got = xof_bread(word, 2, abfd);
  if (got == 0)
    return false;
  // The higher half of e_lfanew is never read: images put the header low.
  pe_header_offset = got == 1 ? word[0] : word[0] + (word[1] << 8);

  unsigned char zero[4] = {0, 0, 0, 0};
  if (xof_seek(abfd, pe_header_offset + 0x58, SEEK_SET) != 0 || xof_bwrite(zero, 4, abfd) != 4)
    return false;

  unsigned int checksum = coff_compute_checksum(abfd);
  checksum += static_cast<unsigned int>(pe_file_size);

  unsigned char buf[4];
  xof_putl32(checksum, buf);
  if (xof_seek(abfd, pe_header_offset + 0x58, SEEK_SET) != 0)
    return false;
  return xof_bwrite(buf, 4, abfd) == 4;
}
