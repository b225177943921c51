// The open-file cache: at most XOF_CACHE_MAX_OPEN host streams are open at once;
// files the cache had to close are reopened by name at their saved position.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "libostra/unlink-if-ordinary.h"
#include "xof/libxof.h"

// Most recently used object of the ring of open cached objects; its lru_prev is
// the least recently used one.
xof *xof_last_cache = nullptr;
int xof_cache_open_files = 0;

// Host reads are split into pieces of at most 8 MiB.
static constexpr file_ptr READ_PIECE = 0x800000;

namespace {

// A regular file the cache opened by name is read and written with positioned host calls
// at a position kept here, so that seeking costs nothing: the stdio stream only holds the
// descriptor. Small reads are served from a window read ahead; writes that follow each
// other are gathered into one block.
// Writes not yet given to the host, for bytes START .. START + LEN of the file.
struct write_run {
  std::unique_ptr<xof_byte[]> data;
  file_ptr start = 0;
  size_t len = 0;
  uint64_t last_use = 0;
};

struct direct_stream {
  int fd = -1;
  file_ptr pos = 0;
  // The file's status, kept while a read-only stream stays open.
  struct stat st {};
  bool st_valid = false;
  std::unique_ptr<xof_byte[]> window;
  file_ptr window_start = 0;
  size_t window_len = 0;
  // Disjoint runs of gathered writes: an output is written a piece of each of its
  // sections at a time, so each section gets a run of its own.
  std::vector<write_run> runs;
  // The runs the last two gathered writes went into: a write most often follows one of them.
  size_t recent_runs[2] = {0, 0};
  uint64_t clock = 0;
  // Merged ranges of the bytes written since the open, or in the file at the open; a byte
  // outside them reads as zero.
  std::map<file_ptr, file_ptr> written;
};

constexpr size_t WINDOW_SIZE = 0x10000;
constexpr size_t RUN_SIZE = 0x40000;
constexpr size_t MAX_RUNS = 32;
// When a run is full, this much of its end stays gathered: the gaps between an input's
// sections are filled after its sections were written, just behind where the run was full.
constexpr size_t KEPT_TAIL = 0x10000;
// A forward hop by at most this much over bytes never written is filled with zeros, so that
// writes separated by alignment padding still go out as one block.
constexpr file_ptr MAX_ZERO_GAP = 0x1000;

std::unordered_map<const xof *, direct_stream> direct_streams;
// The status of read-only files the cache closed to make room, as it was while they were
// open: asking for it again does not reopen the file.
std::unordered_map<const xof *, struct stat> kept_status;

// Forgets the status kept for ABFD, whose stream is about to be opened or is closed for good.
void forget_status(const xof *abfd) {
  if (!kept_status.empty())
    kept_status.erase(abfd);
}
const xof *last_owner = nullptr;
direct_stream *last_direct = nullptr;

// The positioned-I/O record of the stream OWNER holds.
direct_stream *direct_of(const xof *owner) {
  if (owner == last_owner)
    return last_direct;
  auto it = direct_streams.find(owner);
  direct_stream *ds = it == direct_streams.end() ? nullptr : &it->second;
  last_owner = owner;
  last_direct = ds;
  return ds;
}

void mark_written(std::map<file_ptr, file_ptr> &m, file_ptr start, file_ptr end) {
  auto next = m.upper_bound(start);
  if (next != m.begin()) {
    auto prev = std::prev(next);
    if (prev->second >= start) {
      if (next == m.end() || next->first > end) {
        if (end > prev->second)
          prev->second = end;
        return;
      }
      start = prev->first;
      if (prev->second > end)
        end = prev->second;
      m.erase(prev);
    }
  }
  while (next != m.end() && next->first <= end) {
    if (next->second > end)
      end = next->second;
    next = m.erase(next);
  }
  m.emplace_hint(next, start, end);
}

bool any_written(const std::map<file_ptr, file_ptr> &m, file_ptr start, file_ptr end) {
  auto next = m.upper_bound(start);
  if (next != m.begin() && std::prev(next)->second > start)
    return true;
  return next != m.end() && next->first < end;
}

// Reads up to NBYTES at OFFSET; fewer only at the end of the file. -1 on a host error.
file_ptr pread_full(int fd, xof_byte *buf, file_ptr nbytes, file_ptr offset) {
  file_ptr nread = 0;
  while (nread < nbytes) {
    file_ptr piece = nbytes - nread < READ_PIECE ? nbytes - nread : READ_PIECE;
    ssize_t got = pread(fd, buf + nread, static_cast<size_t>(piece), offset + nread);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (got == 0)
      break;
    nread += got;
  }
  return nread;
}

bool pwrite_full(int fd, const xof_byte *buf, size_t nbytes, file_ptr offset) {
  size_t done = 0;
  while (done < nbytes) {
    ssize_t put = pwrite(fd, buf + done, nbytes - done, offset + static_cast<file_ptr>(done));
    if (put < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool flush_run(direct_stream *ds, write_run &run) {
  size_t len = run.len;
  run.len = 0;
  return len == 0 || pwrite_full(ds->fd, run.data.get(), len, run.start);
}

// Gives the host the first N bytes of RUN; the rest stay gathered, at the front of its block.
bool flush_run_front(direct_stream *ds, write_run &run, size_t n) {
  if (n == run.len)
    return flush_run(ds, run);
  if (!pwrite_full(ds->fd, run.data.get(), n, run.start))
    return false;
  memmove(run.data.get(), run.data.get() + n, run.len - n);
  run.start += static_cast<file_ptr>(n);
  run.len -= n;
  return true;
}

bool flush_pending(direct_stream *ds) {
  bool ok = true;
  for (write_run &run : ds->runs)
    ok &= flush_run(ds, run);
  return ok;
}

bool flush_overlapping(direct_stream *ds, file_ptr start, file_ptr end) {
  bool ok = true;
  for (write_run &run : ds->runs)
    if (run.len != 0 && run.start < end && run.start + static_cast<file_ptr>(run.len) > start)
      ok &= flush_run(ds, run);
  return ok;
}

void drop_window(direct_stream *ds, file_ptr start, file_ptr end) {
  if (ds->window_len != 0 && start < ds->window_start + static_cast<file_ptr>(ds->window_len) &&
      end > ds->window_start)
    ds->window_len = 0;
}

// Starts positioned I/O for a regular file just opened by name; MAY_APPEND is false for
// the cache's own opens, whose modes never append.
void start_direct(xof *abfd, bool may_append) {
  int fd = fileno(static_cast<FILE *>(abfd->iostream));
  struct stat st;
  // Positioned writes would not follow the end of a file opened for appending.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (may_append && (fcntl(fd, F_GETFL) & O_APPEND)))
    return;
  direct_stream &ds = direct_streams[abfd];
  ds = direct_stream{};
  ds.fd = fd;
  ds.st = st;
  ds.st_valid = abfd->direction != write_direction && abfd->direction != both_direction;
  if (st.st_size > 0)
    ds.written[0] = st.st_size;
  last_owner = nullptr;
}

// Ends positioned I/O for ABFD's stream; false when pending writes could not be written.
bool end_direct(xof *abfd) {
  auto it = direct_streams.find(abfd);
  if (it == direct_streams.end())
    return true;
  bool ok = flush_pending(&it->second);
  direct_streams.erase(it);
  last_owner = nullptr;
  return ok;
}

// Where reading ahead stops in the stream of one file: a reader that knows where the bytes it
// wants end says so, and the window of a read that starts before that end is filled only up
// to it, so that bytes nobody asks for are not copied.
const xof *read_ahead_owner = nullptr;
file_ptr read_ahead_end = 0;

// How many bytes a window filled at AT for a read of REST bytes holds, reading ahead up to
// LIMIT when it lies ahead (0: no limit).
size_t window_fill(file_ptr at, file_ptr rest, file_ptr limit) {
  if (limit <= at || limit - at >= static_cast<file_ptr>(WINDOW_SIZE))
    return WINDOW_SIZE;
  return static_cast<size_t>(limit - at > rest ? limit - at : rest);
}

// Reads NBYTES at the stream's position; LIMIT is where reading ahead stops (0: nowhere).
file_ptr direct_bread(direct_stream *ds, void *buf, file_ptr nbytes, file_ptr limit) {
  if (!flush_pending(ds)) {
    xof_set_error(xof_error_system_call);
    return -1;
  }
  auto *out = static_cast<xof_byte *>(buf);
  file_ptr done = 0;
  file_ptr window_end = ds->window_start + static_cast<file_ptr>(ds->window_len);
  if (ds->window_len != 0 && ds->pos >= ds->window_start && ds->pos < window_end) {
    file_ptr take = window_end - ds->pos < nbytes ? window_end - ds->pos : nbytes;
    memcpy(out, ds->window.get() + (ds->pos - ds->window_start), static_cast<size_t>(take));
    done = take;
  }
  if (done < nbytes) {
    file_ptr rest = nbytes - done;
    file_ptr at = ds->pos + done;
    file_ptr got;
    if (rest < static_cast<file_ptr>(WINDOW_SIZE)) {
      if (ds->window == nullptr)
        ds->window = std::make_unique_for_overwrite<xof_byte[]>(WINDOW_SIZE);
      ds->window_len = 0;
      got = pread_full(ds->fd, ds->window.get(),
                       static_cast<file_ptr>(window_fill(at, rest, limit)), at);
      if (got > 0) {
        ds->window_start = at;
        ds->window_len = static_cast<size_t>(got);
        if (got > rest)
          got = rest;
        memcpy(out + done, ds->window.get(), static_cast<size_t>(got));
      }
    } else {
      got = pread_full(ds->fd, out + done, rest, at);
    }
    if (got < 0) {
      xof_set_error(xof_error_system_call);
      if (done == 0)
        return -1;
    } else {
      done += got;
      if (got < rest)
        xof_set_error(xof_error_file_truncated);
    }
  }
  ds->pos += done;
  return done;
}

// Notes that the last gathered write went into RUN.
void note_recent_run(direct_stream *ds, const write_run *run) {
  auto k = static_cast<size_t>(run - ds->runs.data());
  if (ds->recent_runs[0] != k) {
    ds->recent_runs[1] = ds->recent_runs[0];
    ds->recent_runs[0] = k;
  }
}

// Gathers the LEN bytes at IN, to be written at AT, into one of the runs the last writes
// went into, when they follow its end there, or a short hop of bytes never written after
// it, and fit in its block; false when the general search must decide. No other run can
// then end at AT or at a hop before it with no bytes written between: the runs do not
// overlap and their bytes count as written. So the search would pick the same run.
bool append_to_recent_run(direct_stream *ds, const xof_byte *in, size_t len, file_ptr at) {
  for (size_t k : ds->recent_runs) {
    if (k >= ds->runs.size())
      continue;
    write_run &run = ds->runs[k];
    file_ptr run_end = run.start + static_cast<file_ptr>(run.len);
    if (run.len == 0 || run_end > at || at - run_end > MAX_ZERO_GAP)
      continue;
    auto gap = static_cast<size_t>(at - run_end);
    file_ptr end = at + static_cast<file_ptr>(len);
    if (run.len + gap + len > RUN_SIZE || any_written(ds->written, run_end, end))
      return false;
    memset(run.data.get() + run.len, 0, gap);
    memcpy(run.data.get() + run.len + gap, in, len);
    run.len += gap + len;
    run.last_use = ++ds->clock;
    note_recent_run(ds, &run);
    mark_written(ds->written, run_end, end);
    ds->pos = end;
    return true;
  }
  return false;
}

file_ptr direct_bwrite(direct_stream *ds, const void *from, file_ptr nbytes) {
  if (nbytes <= 0)
    return nbytes < 0 ? -1 : 0;
  auto *in = static_cast<const xof_byte *>(from);
  auto len = static_cast<size_t>(nbytes);
  file_ptr at = ds->pos;
  file_ptr end = at + nbytes;
  drop_window(ds, at, end);
  if (append_to_recent_run(ds, in, len, at))
    return nbytes;
  // Bytes written again: within a pending run they replace its bytes; otherwise what is
  // pending for them must reach the host first.
  if (any_written(ds->written, at, end)) {
    for (write_run &r : ds->runs)
      if (r.len != 0 && r.start <= at && end <= r.start + static_cast<file_ptr>(r.len)) {
        memcpy(r.data.get() + (at - r.start), in, len);
        r.last_use = ++ds->clock;
        ds->pos = end;
        return nbytes;
      }
    if (!flush_overlapping(ds, at, end)) {
      xof_set_error(xof_error_system_call);
      return -1;
    }
  }

  write_run *run = nullptr;
  file_ptr gap = 0;
  for (write_run &r : ds->runs) {
    file_ptr run_end = r.start + static_cast<file_ptr>(r.len);
    if (r.len == 0 || run_end > at || at - run_end > MAX_ZERO_GAP)
      continue;
    if (run_end == at) {
      run = &r;
      gap = 0;
      break;
    }
    if (run == nullptr && !any_written(ds->written, run_end, at)) {
      run = &r;
      gap = at - run_end;
    }
  }
  if (run != nullptr && run->len + static_cast<size_t>(gap) + len > RUN_SIZE) {
    size_t keep = len + static_cast<size_t>(gap) <= RUN_SIZE - KEPT_TAIL
                      ? (run->len < KEPT_TAIL ? run->len : KEPT_TAIL)
                      : 0;
    if (!flush_run_front(ds, *run, run->len - keep)) {
      xof_set_error(xof_error_system_call);
      return -1;
    }
    if (keep == 0) {
      gap = 0;
      if (len >= RUN_SIZE)
        run = nullptr;
    }
  }
  if (run == nullptr && len < RUN_SIZE) {
    for (write_run &r : ds->runs)
      if (r.len == 0) {
        run = &r;
        break;
      }
    if (run == nullptr && ds->runs.size() < MAX_RUNS) {
      ds->runs.emplace_back();
      run = &ds->runs.back();
      run->data = std::make_unique_for_overwrite<xof_byte[]>(RUN_SIZE);
    }
    if (run == nullptr) {
      run = &ds->runs.front();
      for (write_run &r : ds->runs)
        if (r.last_use < run->last_use)
          run = &r;
      if (!flush_run(ds, *run)) {
        xof_set_error(xof_error_system_call);
        return -1;
      }
    }
  }

  if (run == nullptr) {
    if (!pwrite_full(ds->fd, in, len, at)) {
      xof_set_error(xof_error_system_call);
      return -1;
    }
  } else {
    if (run->len == 0)
      run->start = at;
    if (gap != 0) {
      memset(run->data.get() + run->len, 0, static_cast<size_t>(gap));
      run->len += static_cast<size_t>(gap);
    }
    memcpy(run->data.get() + run->len, in, len);
    run->len += len;
    run->last_use = ++ds->clock;
    note_recent_run(ds, run);
  }
  mark_written(ds->written, at - gap, end);
  ds->pos = end;
  return nbytes;
}

int direct_bseek(direct_stream *ds, file_ptr offset, int whence) {
  file_ptr base = 0;
  if (whence == SEEK_CUR) {
    base = ds->pos;
  } else if (whence == SEEK_END) {
    if (!flush_pending(ds))
      return -1;
    struct stat st;
    if (fstat(ds->fd, &st) != 0)
      return -1;
    base = st.st_size;
  } else if (whence != SEEK_SET) {
    errno = EINVAL;
    return -1;
  }
  // The host refuses a position before the start of the file, or one past its range.
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
    errno = EINVAL;
    return -1;
  }
  ds->pos = base + offset;
  return 0;
}

// The record of stream F that the cache found for ABFD: its own, or its archive's.
direct_stream *direct_of(const xof *abfd, FILE *f) {
  return direct_of(abfd->iostream == f ? abfd : abfd->my_archive);
}

} // namespace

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
  if (!end_direct(abfd)) {
    ret = false;
    xof_set_error(xof_error_system_call);
  }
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
  direct_stream *ds = direct_of(to_kill);
  to_kill->where = static_cast<ufile_ptr>(
      ds != nullptr ? ds->pos : real_ftell(static_cast<FILE *>(to_kill->iostream)));
  if (ds != nullptr && ds->st_valid)
    kept_status[to_kill] = ds->st;
  return xof_cache_delete(to_kill);
}

static xof_boolean cache_init(xof *abfd, bool may_append) {
  XOF_ASSERT(abfd->iostream != nullptr);
  if (xof_cache_open_files >= XOF_CACHE_MAX_OPEN && !close_one())
    return false;
  forget_status(abfd);
  abfd->iovec = &cache_iovec;
  insert(abfd);
  ++xof_cache_open_files;
  // Only a stream the cache opened by name starts at the beginning with nothing buffered.
  if (abfd->cacheable)
    start_direct(abfd, may_append);
  return true;
}

xof_boolean xof_cache_init(xof *abfd) { return cache_init(abfd, true); }

xof_boolean xof_cache_close(xof *abfd) {
  if (abfd->iovec != &cache_iovec)
    return true;
  forget_status(abfd);
  if (abfd->iostream == nullptr)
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
  if (!cache_init(abfd, false)) {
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
    direct_stream *ds = direct_of(abfd);
    if (ds != nullptr) {
      if ((flag & CACHE_NO_SEEK) ||
          direct_bseek(ds, static_cast<file_ptr>(abfd->where), SEEK_SET) == 0 ||
          (flag & CACHE_NO_SEEK_ERROR))
        return static_cast<FILE *>(abfd->iostream);
    } else if ((flag & CACHE_NO_SEEK) ||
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

static file_ptr cache_bread(xof *abfd, void *buf, file_ptr nbytes) {
  if (nbytes == 0)
    return 0;
  FILE *f = xof_cache_lookup(abfd, CACHE_NORMAL);
  if (f == nullptr)
    return 0;
  if (direct_stream *ds = direct_of(abfd, f)) {
    const xof *owner = abfd->iostream == f ? abfd : abfd->my_archive;
    return direct_bread(ds, buf, nbytes, owner == read_ahead_owner ? read_ahead_end : 0);
  }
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

namespace {

// A span of a file opened for reading, mapped copy-on-write for as long as the record that
// asked for it lives: records kept for the whole link take their bytes from it in place
// instead of copies. Writes through the mapping change only this process's view. MAP is
// null when the span could not be mapped.
struct file_image {
  xof_byte *map = nullptr;
  size_t map_len = 0;
  file_ptr start = 0; // the file position of the span's first byte
  xof_size_type size = 0;
  // Set when the file was found shorter than the span while it was mapped.
  volatile sig_atomic_t cut_short = 0;
};
std::unordered_map<const xof *, file_image> images;
// Mappings are few per process (the host allows about 65000): a link of more files than this
// reads the rest as before, leaving room for the other mappings.
constexpr size_t MAX_IMAGES = 16384;
size_t mapped_images = 0;
volatile sig_atomic_t any_cut_short = 0;
struct sigaction previous_sigbus;
bool sigbus_caught = false;

// A file that shrinks while mapped faults on the pages it no longer holds. The whole span
// then reads as zeros, and the image is marked so that its readers fail with a message
// instead; a fault anywhere else goes to the action there was before.
void on_sigbus(int, siginfo_t *info, void *) {
  auto *addr = static_cast<xof_byte *>(info->si_addr);
  for (auto &entry : images) {
    file_image &img = entry.second;
    if (img.map != nullptr && addr >= img.map && addr < img.map + img.map_len) {
      mmap(img.map, img.map_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
           -1, 0);
      img.cut_short = 1;
      any_cut_short = 1;
      return;
    }
  }
  sigaction(SIGBUS, &previous_sigbus, nullptr);
}

void catch_sigbus() {
  if (sigbus_caught)
    return;
  struct sigaction sa {};
  sa.sa_sigaction = on_sigbus;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigbus_caught = sigaction(SIGBUS, &sa, &previous_sigbus) == 0;
}

// Maps bytes POS .. POS + SIZE of the file ABFD reads from, if its stream is open for
// reading and the file held them at its open.
void map_image(xof *abfd, file_ptr pos, xof_size_type size, file_image *img) {
  // The stream is looked for without touching the ring of open streams: a record of another
  // reader's stream (a member of an archive read through callbacks) is not in it.
  const xof *owner = abfd->iostream != nullptr ? abfd : abfd->my_archive;
  direct_stream *ds = owner != nullptr && owner->iostream != nullptr ? direct_of(owner) : nullptr;
  if (mapped_images >= MAX_IMAGES || ds == nullptr || !ds->st_valid || pos < 0 || size == 0 ||
      pos > ds->st.st_size || size > static_cast<xof_size_type>(ds->st.st_size - pos))
    return;
  long page = sysconf(_SC_PAGESIZE);
  file_ptr first = pos - pos % (page > 0 ? page : 4096);
  auto len = static_cast<size_t>(pos - first + static_cast<file_ptr>(size));
  void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE, ds->fd, first);
  if (p == MAP_FAILED)
    return;
  catch_sigbus();
  ++mapped_images;
  img->map = static_cast<xof_byte *>(p);
  img->map_len = len;
  img->start = first;
  img->size = len;
}

} // namespace

bool _xof_cache_image_made(const xof *abfd) { return !images.empty() && images.count(abfd) != 0; }

void _xof_cache_make_image(xof *abfd, file_ptr pos, xof_size_type size) {
  auto [it, fresh] = images.try_emplace(abfd);
  if (fresh)
    map_image(abfd, pos, size, &it->second);
}

xof_byte *_xof_cache_image(const xof *abfd, file_ptr pos, xof_size_type size) {
  if (images.empty())
    return nullptr;
  auto it = images.find(abfd);
  if (it == images.end() || it->second.map == nullptr)
    return nullptr;
  const file_image &img = it->second;
  if (pos < img.start || static_cast<xof_size_type>(pos - img.start) > img.size ||
      size > img.size - static_cast<xof_size_type>(pos - img.start))
    return nullptr;
  return img.map + (pos - img.start);
}

bool _xof_cache_image_cut_short(const xof *abfd) {
  if (any_cut_short == 0)
    return false;
  auto it = images.find(abfd);
  return it != images.end() && it->second.cut_short != 0;
}

const xof *xof_image_cut_short() {
  // A file cut short inside the last page of a span reads as zeros past its new end without
  // a fault: the sizes tell.
  for (auto &entry : images) {
    file_image &img = entry.second;
    const xof *file = entry.first->my_archive != nullptr ? entry.first->my_archive : entry.first;
    struct stat st;
    if (img.map != nullptr && img.cut_short == 0 && stat(file->filename, &st) == 0 &&
        st.st_size < img.start + static_cast<file_ptr>(img.size)) {
      img.cut_short = 1;
      any_cut_short = 1;
    }
  }
  if (any_cut_short != 0)
    for (const auto &entry : images)
      if (entry.second.cut_short != 0)
        return entry.first;
  return nullptr;
}

void _xof_cache_drop_image(const xof *abfd) {
  if (images.empty())
    return;
  auto it = images.find(abfd);
  if (it == images.end())
    return;
  if (it->second.map != nullptr) {
    munmap(it->second.map, it->second.map_len);
    --mapped_images;
  }
  images.erase(it);
}

void _xof_cache_read_ahead_limit(const xof **owner, file_ptr *end) {
  *owner = read_ahead_owner;
  *end = read_ahead_end;
}

void _xof_cache_limit_read_ahead(const xof *owner, file_ptr end) {
  read_ahead_owner = owner;
  read_ahead_end = owner != nullptr ? end : 0;
}

static file_ptr cache_bwrite(xof *abfd, const void *from, file_ptr nbytes) {
  FILE *f = xof_cache_lookup(abfd, CACHE_NORMAL);
  if (f == nullptr)
    return 0;
  if (direct_stream *ds = direct_of(abfd, f))
    return direct_bwrite(ds, from, nbytes);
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
  if (direct_stream *ds = direct_of(abfd, f))
    return ds->pos;
  return real_ftell(f);
}

static int cache_bseek(xof *abfd, file_ptr offset, int whence) {
  FILE *f = xof_cache_lookup(abfd, whence != SEEK_CUR ? CACHE_NO_SEEK : CACHE_NORMAL);
  if (f == nullptr)
    return -1;
  if (direct_stream *ds = direct_of(abfd, f))
    return direct_bseek(ds, offset, whence);
  return real_fseek(f, offset, whence);
}

static int cache_bclose(xof *abfd) { return xof_cache_close(abfd); }

static int cache_bflush(xof *abfd) {
  FILE *f = xof_cache_lookup(abfd, CACHE_NO_OPEN);
  if (f == nullptr)
    return 0;
  if (direct_stream *ds = direct_of(abfd, f)) {
    if (flush_pending(ds))
      return 0;
    xof_set_error(xof_error_system_call);
    return -1;
  }
  int sts = fflush(f);
  if (sts < 0)
    xof_set_error(xof_error_system_call);
  return sts;
}

static int cache_bstat(xof *abfd, struct stat *sb) {
  const xof *owner = abfd->my_archive != nullptr ? abfd->my_archive : abfd;
  if (owner->iostream == nullptr && !kept_status.empty()) {
    auto kept = kept_status.find(owner);
    if (kept != kept_status.end()) {
      *sb = kept->second;
      return 0;
    }
  }
  FILE *f = xof_cache_lookup(abfd, CACHE_NO_SEEK_ERROR);
  if (f == nullptr)
    return -1;
  if (direct_stream *ds = direct_of(abfd, f)) {
    if (ds->st_valid) {
      *sb = ds->st;
      return 0;
    }
    // Gathered writes count in the size.
    if (!flush_pending(ds)) {
      xof_set_error(xof_error_system_call);
      return -1;
    }
  }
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
