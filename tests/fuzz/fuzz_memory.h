// Opens the bytes of one fuzz input as an object for reading, without a file: the reads go
// through an iovec over the caller's buffer, which must outlive the object.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "xof/xof.h"

namespace fuzzmem {

struct buffer {
  const uint8_t *data;
  size_t size;
};

inline xof *open(const char *name, buffer *bytes) {
  return xof_openr_iovec(
      name, nullptr, [](xof *, void *closure) -> void * { return closure; }, bytes,
      [](xof *, void *stream, void *buf, file_ptr nbytes, file_ptr offset) -> file_ptr {
        const buffer *b = static_cast<const buffer *>(stream);
        if (offset < 0 || nbytes < 0)
          return -1;
        if (static_cast<uint64_t>(offset) >= b->size)
          return 0;
        uint64_t left = b->size - static_cast<uint64_t>(offset);
        uint64_t n = static_cast<uint64_t>(nbytes) < left ? static_cast<uint64_t>(nbytes) : left;
        memcpy(buf, b->data + offset, n);
        return static_cast<file_ptr>(n);
      },
      [](xof *, void *) { return 0; },
      [](xof *, void *stream, struct stat *sb) {
        memset(sb, 0, sizeof *sb);
        sb->st_mode = S_IFREG | 0644;
        sb->st_size = static_cast<off_t>(static_cast<const buffer *>(stream)->size);
        return 0;
      });
}

} // namespace fuzzmem
