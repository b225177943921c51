// The open-file cache: at most XOF_CACHE_MAX_OPEN host streams are open at once;
// files the cache had to close are reopened by name at their saved position.
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "libostra/unlink-if-ordinary.h"
#include "xof/libxof.h"

// Most recently used object of the ring of open cached objects; its lru_prev is
// the least recently used one.
xof *xof_last_cache = nullptr;
int xof_cache_open_files = 0;

static void insert(xof *abfd) {
  if (xof_last_cache == nullptr) {
    abfd->lru_next = abfd;
    abfd->lru_prev = abfd;
  } else {
    abfd->lru_next = xof_last_cache;
    abfd->lru_prev = xof_last_cache->lru_prev;
    abfd->lru_prev->lru_next = abfd;
    abfd->lru_next->lru_prev = abfd;
  }
  xof_last_cache = abfd;
}

static void snip(xof *abfd) {
  abfd->lru_prev->lru_next = abfd->lru_next;
  abfd->lru_next->lru_prev = abfd->lru_prev;
  if (abfd == xof_last_cache) {
    xof_last_cache = abfd->lru_next;
    if (abfd == xof_last_cache)
      xof_last_cache = nullptr;
  }
}

static xof_boolean xof_cache_delete(xof *abfd) {
  xof_boolean ret = true;
  if (fclose(static_cast<FILE *>(abfd->iostream)) != 0) {
    ret = false;
    xof_set_error(xof_error_system_call);
  }
  snip(abfd);
  abfd->iostream = nullptr;
  --xof_cache_open_files;
  return ret;
}

// Closes the least recently used stream that can be reopened later.
static xof_boolean close_one() {
  xof *to_kill = nullptr;
  if (xof_last_cache != nullptr)
    for (to_kill = xof_last_cache->lru_prev; !to_kill->cacheable; to_kill = to_kill->lru_prev)
      if (to_kill == xof_last_cache) {
        to_kill = nullptr;
        break;
      }
  if (to_kill == nullptr)
    return true;
  to_kill->where = static_cast<ufile_ptr>(real_ftell(static_cast<FILE *>(to_kill->iostream)));
  return xof_cache_delete(to_kill);
}

xof_boolean xof_cache_init(xof *abfd) {
  XOF_ASSERT(abfd->iostream != nullptr);
  if (xof_cache_open_files >= XOF_CACHE_MAX_OPEN && !close_one())
    return false;
  abfd->iovec = &cache_iovec;
  insert(abfd);
  ++xof_cache_open_files;
  return true;
}

xof_boolean xof_cache_close(xof *abfd) {
  if (abfd->iovec != &cache_iovec || abfd->iostream == nullptr)
    return true;
  return xof_cache_delete(abfd);
}

xof_boolean xof_cache_close_all() {
  xof_boolean ret = true;
  while (xof_last_cache != nullptr)
    ret &= xof_cache_close(xof_last_cache);
  return ret;
}

FILE *xof_open_file(xof *abfd) {
  abfd->cacheable = true;
  if (xof_cache_open_files >= XOF_CACHE_MAX_OPEN && !close_one())
    return nullptr;

  FILE *stream = nullptr;
  switch (abfd->direction) {
  case read_direction:
  case no_direction:
    stream = real_fopen(abfd->filename, "rb");
    break;
  case both_direction:
  case write_direction:
    if (abfd->opened_once) {
      // Reopening what was already written: creating it anew would silently drop
      // its contents, so a file that cannot be reopened is an error.
      stream = real_fopen(abfd->filename, "r+b");
    } else {
      struct stat s;
      if (stat(abfd->filename, &s) == 0 && s.st_size != 0)
        unlink_if_ordinary(abfd->filename);
      stream = real_fopen(abfd->filename, "w+b");
      if (stream != nullptr)
        abfd->opened_once = true;
    }
    break;
  }

  if (stream == nullptr) {
    xof_set_error(xof_error_system_call);
    return nullptr;
  }
  abfd->iostream = stream;
  if (!xof_cache_init(abfd)) {
    fclose(stream);
    abfd->iostream = nullptr;
    return nullptr;
  }
  return stream;
}

FILE *xof_cache_lookup_worker(xof *abfd, cache_flag flag) {
  if (abfd->flags & OBJ_MEMORY_BACKED)
    xof_abort();
  if (abfd->my_archive != nullptr)
    abfd = abfd->my_archive;

  if (abfd->iostream != nullptr) {
    if (abfd != xof_last_cache) {
      snip(abfd);
      insert(abfd);
    }
    return static_cast<FILE *>(abfd->iostream);
  }
  if (flag & CACHE_NO_OPEN)
    return nullptr;

  if (xof_open_file(abfd) != nullptr) {
    if ((flag & CACHE_NO_SEEK) ||
        real_fseek(static_cast<FILE *>(abfd->iostream), static_cast<file_ptr>(abfd->where),
                   SEEK_SET) == 0 ||
        (flag & CACHE_NO_SEEK_ERROR))
      return static_cast<FILE *>(abfd->iostream);
    xof_set_error(xof_error_system_call);
  }
  _xof_error_handler("reopening %B: %s\n", abfd, xof_errmsg(xof_get_error()));
  return nullptr;
}

static FILE *xof_cache_lookup(xof *abfd, cache_flag flag) {
  if (abfd == xof_last_cache)
    return static_cast<FILE *>(abfd->iostream);
  return xof_cache_lookup_worker(abfd, flag);
}

// Host reads are split into pieces of at most 8 MiB.
static constexpr file_ptr READ_PIECE = 0x800000;

static file_ptr cache_bread(xof *abfd, void *buf, file_ptr nbytes) {
  if (nbytes == 0)
    return 0;
  FILE *f = xof_cache_lookup(abfd, CACHE_NORMAL);
  if (f == nullptr)
    return 0;
  file_ptr nread = 0;
  while (nread < nbytes) {
    file_ptr piece = nbytes - nread < READ_PIECE ? nbytes - nread : READ_PIECE;
    file_ptr got = static_cast<file_ptr>(
        fread(static_cast<char *>(buf) + nread, 1, static_cast<size_t>(piece), f));
    if (got < piece) {
      if (ferror(f)) {
        xof_set_error(xof_error_system_call);
        return nread == 0 ? -1 : nread;
      }
      xof_set_error(xof_error_file_truncated);
      return nread + got;
    }
    nread += got;
  }
  return nread;
}

static file_ptr cache_bwrite(xof *abfd, const void *from, file_ptr nbytes) {
  FILE *f = xof_cache_lookup(abfd, CACHE_NORMAL);
  if (f == nullptr)
    return 0;
  file_ptr nwrite = static_cast<file_ptr>(fwrite(from, 1, static_cast<size_t>(nbytes), f));
  if (nwrite < nbytes && ferror(f)) {
    xof_set_error(xof_error_system_call);
    return -1;
  }
  return nwrite;
}

static file_ptr cache_btell(xof *abfd) {
  FILE *f = xof_cache_lookup(abfd, CACHE_NO_OPEN);
  if (f == nullptr) {
    // A closed stream's position was saved in its owner; for a member that is the archive.
    const xof *owner = abfd->my_archive != nullptr ? abfd->my_archive : abfd;
    return static_cast<file_ptr>(owner->where);
  }
  return real_ftell(f);
}

static int cache_bseek(xof *abfd, file_ptr offset, int whence) {
  FILE *f = xof_cache_lookup(abfd, whence != SEEK_CUR ? CACHE_NO_SEEK : CACHE_NORMAL);
  if (f == nullptr)
    return -1;
  return real_fseek(f, offset, whence);
}

static int cache_bclose(xof *abfd) { return xof_cache_close(abfd); }

static int cache_bflush(xof *abfd) {
  FILE *f = xof_cache_lookup(abfd, CACHE_NO_OPEN);
  if (f == nullptr)
    return 0;
  int sts = fflush(f);
  if (sts < 0)
    xof_set_error(xof_error_system_call);
  return sts;
}

static int cache_bstat(xof *abfd, struct stat *sb) {
  FILE *f = xof_cache_lookup(abfd, CACHE_NO_SEEK_ERROR);
  if (f == nullptr)
    return -1;
  int sts = fstat(fileno(f), sb);
  if (sts < 0)
    xof_set_error(xof_error_system_call);
  return sts;
}

static void *cache_bmmap(xof *abfd, void *, xof_size_type, int, int, file_ptr) {
  if (abfd->flags & OBJ_MEMORY_BACKED)
    xof_abort();
  return reinterpret_cast<void *>(-1);
}

const xof_iovec cache_iovec = {
    .bread = cache_bread,
    .bwrite = cache_bwrite,
    .btell = cache_btell,
    .bseek = cache_bseek,
    .bclose = cache_bclose,
    .bflush = cache_bflush,
    .bstat = cache_bstat,
    .bmmap = cache_bmmap,
};
