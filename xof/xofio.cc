// The I/O front end: positions, archive-member bounds, memory-backed objects,
// and the caller-callback I/O vector.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

#include "xof/libxof.h"

FILE *real_fopen(const char *filename, const char *modes) {
  // The host opens with close-on-exec set when the mode asks for it ("e"), which
  // saves two calls per open; a mode too long or with options takes the long way.
  size_t len = strlen(modes);
  if (len < 6 && strchr(modes, ',') == nullptr) {
    char cloexec_modes[8];
    memcpy(cloexec_modes, modes, len);
    cloexec_modes[len] = 'e';
    cloexec_modes[len + 1] = '\0';
    return fopen(filename, cloexec_modes);
  }
  FILE *file = fopen(filename, modes);
  if (file != nullptr) {
    int fd = fileno(file);
    int old = fcntl(fd, F_GETFD, 0);
    if (old >= 0)
      fcntl(fd, F_SETFD, old | FD_CLOEXEC);
  }
  return file;
}

file_ptr real_ftell(FILE *file) { return ftello(file); }

int real_fseek(FILE *file, file_ptr offset, int whence) { return fseeko(file, offset, whence); }

static xof_in_memory *in_memory(xof *abfd) { return static_cast<xof_in_memory *>(abfd->iostream); }

static xof_size_type round_capacity(xof_size_type size) {
  return (size + 127) & ~xof_size_type(127);
}

// Grows a memory buffer to NEWSIZE bytes; new room reads as zeros. A failed
// reallocation drops the buffer.
static bool grow_in_memory(xof_in_memory *bim, xof_size_type newsize) {
  xof_size_type oldcap = round_capacity(bim->size);
  xof_size_type newcap = round_capacity(newsize);
  if (newcap < newsize) {
    free(bim->buffer);
    bim->buffer = nullptr;
    bim->size = 0;
    xof_set_error(xof_error_no_memory);
    return false;
  }
  if (newcap > oldcap) {
    auto *buf = static_cast<xof_byte *>(xof_realloc_or_free(bim->buffer, newcap));
    if (buf == nullptr) {
      bim->buffer = nullptr;
      bim->size = 0;
      return false;
    }
    memset(buf + oldcap, 0, newcap - oldcap);
    bim->buffer = buf;
  }
  bim->size = newsize;
  return true;
}

xof_size_type xof_bread(void *ptr, xof_size_type size, xof *abfd) {
  // A member's reads stop at the end of its own bytes.
  if (abfd->arelt_data != nullptr) {
    xof_size_type maxbytes = arch_eltdata(abfd)->parsed_size;
    xof_size_type remaining = abfd->where < maxbytes ? maxbytes - abfd->where : 0;
    if (size > remaining) {
      xof_set_error(xof_error_file_truncated);
      size = remaining;
      if (size == 0)
        return 0;
    }
  }

  if (abfd->flags & OBJ_MEMORY_BACKED) {
    xof_in_memory *bim = in_memory(abfd);
    xof_size_type get = size;
    if (abfd->where >= bim->size || size > bim->size - abfd->where) {
      get = abfd->where < bim->size ? bim->size - abfd->where : 0;
      xof_set_error(xof_error_file_truncated);
    }
    if (get != 0)
      memcpy(ptr, bim->buffer + abfd->where, get);
    abfd->where += get;
    return get;
  }

  file_ptr nread =
      abfd->iovec != nullptr ? abfd->iovec->bread(abfd, ptr, static_cast<file_ptr>(size)) : 0;
  if (nread != -1)
    abfd->where += nread;
  return static_cast<xof_size_type>(nread);
}

// The file position of bytes OFFSET .. OFFSET + SIZE of ABFD, or -1 when they are not all
// its own or it is not read through the open-file cache.
static file_ptr image_position(const xof *abfd, file_ptr offset, xof_size_type size) {
  if (size == 0 || offset < 0 || (abfd->flags & OBJ_MEMORY_BACKED) || abfd->iovec != &cache_iovec)
    return -1;
  auto off = static_cast<xof_size_type>(offset);
  if (abfd->arelt_data != nullptr) {
    xof_size_type maxbytes = arch_eltdata(abfd)->parsed_size;
    if (off > maxbytes || size > maxbytes - off)
      return -1;
  }
  return abfd->my_archive != nullptr ? offset + static_cast<file_ptr>(abfd->origin) : offset;
}

xof_boolean xof_make_image(xof *abfd, file_ptr offset, xof_size_type size) {
  // A file that cannot be mapped is remembered as tried, like one that was mapped.
  file_ptr pos = image_position(abfd, offset, size);
  _xof_cache_make_image(abfd, pos, size);
  return pos >= 0 && _xof_cache_image(abfd, pos, size) != nullptr;
}

xof_boolean xof_image_made(const xof *abfd) { return _xof_cache_image_made(abfd); }

xof_byte *xof_image(xof *abfd, file_ptr offset, xof_size_type size) {
  file_ptr pos = image_position(abfd, offset, size);
  return pos >= 0 ? _xof_cache_image(abfd, pos, size) : nullptr;
}

void _xof_limit_read_ahead(xof *abfd, file_ptr offset) {
  if (abfd == nullptr || offset < 0) {
    _xof_cache_limit_read_ahead(nullptr, 0);
    return;
  }
  // A member is read through its archive's stream, at its origin in the archive.
  if (abfd->my_archive != nullptr)
    _xof_cache_limit_read_ahead(abfd->my_archive, offset + static_cast<file_ptr>(abfd->origin));
  else
    _xof_cache_limit_read_ahead(abfd, offset);
}

xof_section_read_limit::xof_section_read_limit(xof *abfd, const asection *sec) {
  _xof_cache_read_ahead_limit(&owner_, &end_);
  xof_size_type size = xof_section_input_size(sec);
  if (sec->filepos >= 0 && size <= static_cast<xof_size_type>(INT64_MAX - sec->filepos))
    _xof_limit_read_ahead(abfd, sec->filepos + static_cast<file_ptr>(size));
}

xof_section_read_limit::~xof_section_read_limit() { _xof_cache_limit_read_ahead(owner_, end_); }

xof_size_type xof_bwrite(const void *ptr, xof_size_type size, xof *abfd) {
  if (abfd->flags & OBJ_MEMORY_BACKED) {
    xof_in_memory *bim = in_memory(abfd);
    xof_size_type end = abfd->where + size;
    if (end < size) {
      xof_set_error(xof_error_no_memory);
      return 0;
    }
    if (end > bim->size && !grow_in_memory(bim, end))
      return 0;
    if (size != 0)
      memcpy(bim->buffer + abfd->where, ptr, size);
    abfd->where += size;
    return size;
  }

  file_ptr nwrote =
      abfd->iovec != nullptr ? abfd->iovec->bwrite(abfd, ptr, static_cast<file_ptr>(size)) : 0;
  if (nwrote != -1)
    abfd->where += nwrote;
  if (static_cast<xof_size_type>(nwrote) != size) {
    errno = ENOSPC;
    xof_set_error(xof_error_system_call);
  }
  return static_cast<xof_size_type>(nwrote);
}

file_ptr xof_tell(xof *abfd) {
  if (abfd->flags & OBJ_MEMORY_BACKED)
    return static_cast<file_ptr>(abfd->where);
  file_ptr ptr = abfd->iovec != nullptr ? abfd->iovec->btell(abfd) : 0;
  if (abfd->my_archive != nullptr)
    ptr -= static_cast<file_ptr>(abfd->origin);
  abfd->where = static_cast<ufile_ptr>(ptr);
  return ptr;
}

int xof_seek(xof *abfd, file_ptr position, int direction) {
  if (direction != SEEK_SET && direction != SEEK_CUR)
    XOF_FAIL();
  if (direction == SEEK_CUR && position == 0)
    return 0;

  if (abfd->flags & OBJ_MEMORY_BACKED) {
    xof_in_memory *bim = in_memory(abfd);
    // A position before the start would wrap and grow the buffer past any limit.
    file_ptr start = direction == SEEK_SET ? 0 : static_cast<file_ptr>(abfd->where);
    if (position < -start) {
      xof_set_error(xof_error_file_truncated);
      return -1;
    }
    if (direction == SEEK_SET)
      abfd->where = static_cast<ufile_ptr>(position);
    else
      abfd->where += position;
    if (abfd->where > bim->size) {
      if (xof_write_p(abfd)) {
        if (!grow_in_memory(bim, abfd->where))
          return -1;
      } else {
        abfd->where = bim->size;
        xof_set_error(xof_error_file_truncated);
        return -1;
      }
    }
    return 0;
  }

  // Members and their archive share one stream: their seeks always reach it.
  if (direction == SEEK_SET && static_cast<ufile_ptr>(position) == abfd->where &&
      abfd->my_archive == nullptr && abfd->format != xof_archive)
    return 0;

  file_ptr file_position = position;
  if (direction == SEEK_SET && abfd->my_archive != nullptr) {
    // A member position so far out that adding the member's place would wrap lies past the
    // end of any archive.
    if (position > std::numeric_limits<file_ptr>::max() - static_cast<file_ptr>(abfd->origin)) {
      xof_set_error(xof_error_file_truncated);
      return -1;
    }
    file_position += static_cast<file_ptr>(abfd->origin);
  }

  int result = abfd->iovec != nullptr ? abfd->iovec->bseek(abfd, file_position, direction) : -1;
  if (result != 0) {
    int hold_errno = errno;
    xof_tell(abfd);
    if (hold_errno == EINVAL) {
      xof_set_error(xof_error_file_truncated);
    } else {
      xof_set_error(xof_error_system_call);
      errno = hold_errno;
    }
  } else if (direction == SEEK_SET) {
    abfd->where = static_cast<ufile_ptr>(position);
  } else {
    abfd->where += position;
  }
  return result;
}

int xof_flush(xof *abfd) {
  if ((abfd->flags & OBJ_MEMORY_BACKED) || abfd->iovec == nullptr)
    return 0;
  return abfd->iovec->bflush(abfd);
}

int xof_stat(xof *abfd, struct stat *statbuf) {
  if (abfd->flags & OBJ_MEMORY_BACKED)
    xof_abort();
  int result = abfd->iovec != nullptr ? abfd->iovec->bstat(abfd, statbuf) : -1;
  if (result < 0) {
    xof_set_error(xof_error_system_call);
    return -1;
  }
  return result;
}

long xof_get_mtime(xof *abfd) {
  if (abfd->mtime_set)
    return abfd->mtime;
  if ((abfd->flags & OBJ_MEMORY_BACKED) || abfd->iovec == nullptr)
    return 0;
  struct stat buf;
  if (abfd->iovec->bstat(abfd, &buf) != 0)
    return 0;
  abfd->mtime = static_cast<int32_t>(buf.st_mtime);
  return abfd->mtime;
}

file_ptr xof_get_size(xof *abfd) {
  if (abfd->flags & OBJ_MEMORY_BACKED)
    return static_cast<file_ptr>(in_memory(abfd)->size);
  if (abfd->iovec == nullptr)
    return 0;
  struct stat buf;
  if (abfd->iovec->bstat(abfd, &buf) != 0)
    return 0;
  return buf.st_size;
}

file_ptr _xof_own_size(xof *abfd) {
  file_ptr size = xof_get_size(abfd);
  // A member's reads stop at the end of its own bytes.
  if (size > 0 && abfd->arelt_data != nullptr &&
      arch_eltdata(abfd)->parsed_size < static_cast<xof_size_type>(size))
    size = static_cast<file_ptr>(arch_eltdata(abfd)->parsed_size);
  return size;
}

void *xof_mmap(xof *abfd, void *addr, xof_size_type len, int prot, int flags, file_ptr offset) {
  if ((abfd->flags & OBJ_MEMORY_BACKED) || abfd->iovec == nullptr)
    return reinterpret_cast<void *>(-1);
  return abfd->iovec->bmmap(abfd, addr, len, prot, flags, offset);
}

// ---------------------------------------------------------------------------
// Caller callbacks as an I/O vector

// A member (at any depth of nesting) reads through its outermost archive's callback record.
static opncls *opncls_record(xof *abfd) {
  while (abfd->iostream == nullptr && abfd->my_archive != nullptr)
    abfd = abfd->my_archive;
  return static_cast<opncls *>(abfd->iostream);
}

static file_ptr opncls_bread(xof *abfd, void *buf, file_ptr nbytes) {
  opncls *vec = opncls_record(abfd);
  file_ptr nread = vec->pread(abfd, vec->stream, buf, nbytes, vec->where);
  if (nread >= 0)
    vec->where += nread;
  return nread;
}

static file_ptr opncls_bwrite(xof *, const void *, file_ptr) { return -1; }

static file_ptr opncls_btell(xof *abfd) { return opncls_record(abfd)->where; }

static int opncls_bseek(xof *abfd, file_ptr offset, int whence) {
  opncls *vec = opncls_record(abfd);
  switch (whence) {
  case SEEK_SET:
    vec->where = offset;
    break;
  case SEEK_CUR:
    vec->where += offset;
    break;
  default:
    return -1;
  }
  return 0;
}

// Non-zero when closed. An object with nothing of its own to close (a member, or
// a caller that gave no close operation) counts as closed.
static int opncls_bclose(xof *abfd) {
  auto *vec = static_cast<opncls *>(abfd->iostream);
  if (vec == nullptr || vec->stream == nullptr || vec->close == nullptr) {
    if (vec != nullptr)
      vec->stream = nullptr;
    return 1;
  }
  int status = vec->close(abfd, vec->stream);
  vec->stream = nullptr;
  return status;
}

static int opncls_bflush(xof *) { return 0; }

static int opncls_bstat(xof *abfd, struct stat *sb) {
  opncls *vec = opncls_record(abfd);
  memset(sb, 0, sizeof(*sb));
  if (vec->stat == nullptr)
    return 0;
  return vec->stat(abfd, vec->stream, sb);
}

static void *opncls_bmmap(xof *, void *, xof_size_type, int, int, file_ptr) {
  return reinterpret_cast<void *>(-1);
}

const xof_iovec opncls_iovec = {
    .bread = opncls_bread,
    .bwrite = opncls_bwrite,
    .btell = opncls_btell,
    .bseek = opncls_bseek,
    .bclose = opncls_bclose,
    .bflush = opncls_bflush,
    .bstat = opncls_bstat,
    .bmmap = opncls_bmmap,
};
