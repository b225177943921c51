// Creating, opening and closing objects, and the object's memory pool.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "objalloc.h"
#include "regions.h"
#include "xof/format.h"
#include "xof/libxof.h"

// Serial numbers of objects; never reused.
static unsigned int xof_id_counter = 0;

// Bucket count of a new object's section table.
static constexpr unsigned int SECTION_HTAB_SIZE = 251;

void xof_init() {}

namespace {

#ifdef OSTRA_HEAP_RECORDS
// Under the address sanitizer each object is a heap block of its own, so that
// a use of a closed object is reported.
void *take_record() { return malloc(sizeof(xof)); }
void give_back_record(xof *abfd) { free(abfd); }
#else
// Objects are kept together in regions advised for huge pages, and closed
// ones are reused: entering a symbol reads the flags of the object behind
// its old definition, and with thousands of inputs spread over the heap that
// read missed the TLB nearly every time.
region_supply record_regions{size_t(2) << 20};
xof *freed_records = nullptr; // linked through usrdata

void *take_record() {
  if (freed_records != nullptr) {
    xof *abfd = freed_records;
    freed_records = static_cast<xof *>(abfd->usrdata);
    return abfd;
  }
  void *record = region_take(&record_regions, sizeof(xof));
  return record != nullptr ? record : malloc(sizeof(xof));
}

// Records taken from the heap when no region could be mapped are kept as well.
void give_back_record(xof *abfd) {
  abfd->usrdata = freed_records;
  freed_records = abfd;
}
#endif

} // namespace

xof *_xof_new_xof() {
  void *record = take_record();
  if (record == nullptr) {
    xof_set_error(xof_error_no_memory);
    return nullptr;
  }
  xof *nbfd = static_cast<xof *>(memset(record, 0, sizeof(xof)));
  nbfd->id = xof_id_counter++;
  nbfd->memory = objalloc_create();
  if (nbfd->memory == nullptr) {
    xof_set_error(xof_error_no_memory);
    give_back_record(nbfd);
    return nullptr;
  }
  nbfd->arch_info = &xof_default_arch_struct;
  nbfd->direction = no_direction;
  nbfd->where = 0;
  nbfd->format = xof_unknown;
  if (!xof_hash_table_init_n(&nbfd->section_htab, xof_section_hash_newfunc,
                             sizeof(section_hash_entry), SECTION_HTAB_SIZE)) {
    objalloc_free(nbfd->memory);
    give_back_record(nbfd);
    return nullptr;
  }
  xof_hash_table_filter_buckets(&nbfd->section_htab);
  return nbfd;
}

xof *_xof_new_xof_contained_in(xof *obfd) {
  xof *nbfd = _xof_new_xof();
  if (nbfd == nullptr)
    return nullptr;
  nbfd->xvec = obfd->xvec;
  nbfd->iovec = obfd->iovec;
  // A member has no stream of its own: it reads through its archive's, which closing the
  // member must leave open.
  nbfd->my_archive = obfd;
  nbfd->direction = read_direction;
  nbfd->target_defaulted = obfd->target_defaulted;
  return nbfd;
}

void _xof_delete_xof(xof *abfd) {
  _xof_cache_drop_image(abfd);
  if (abfd->memory != nullptr) {
    xof_hash_table_free(&abfd->section_htab);
    objalloc_free(abfd->memory);
  }
  give_back_record(abfd);
}

xof_boolean _xof_free_cached_info(xof *abfd) {
  _xof_cache_drop_image(abfd);
  if (abfd->memory != nullptr) {
    xof_hash_table_free(&abfd->section_htab);
    objalloc_free(abfd->memory);
    abfd->sections = nullptr;
    abfd->section_last = nullptr;
    abfd->outsymbols = nullptr;
    abfd->tdata = nullptr;
    abfd->usrdata = nullptr;
    abfd->memory = nullptr;
  }
  return true;
}

// A new object with the named target; null, with nothing left behind, when there is no such target.
static xof *new_xof_for_target(const char *target) {
  xof *nbfd = _xof_new_xof();
  if (nbfd != nullptr && xof_find_target(target, nbfd) == nullptr) {
    _xof_delete_xof(nbfd);
    return nullptr;
  }
  return nbfd;
}

xof *xof_fopen(const char *filename, const char *target, const char *mode, int fd) {
  xof *nbfd = new_xof_for_target(target);
  if (nbfd == nullptr)
    return nullptr;
  FILE *stream = fd != -1 ? fdopen(fd, mode) : real_fopen(filename, mode);
  if (stream == nullptr) {
    xof_set_error(xof_error_system_call);
    _xof_delete_xof(nbfd);
    return nullptr;
  }
  nbfd->iostream = stream;
  nbfd->filename = filename;

  if ((mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a') && mode[1] == '+')
    nbfd->direction = both_direction;
  else if (mode[0] == 'r')
    nbfd->direction = read_direction;
  else
    nbfd->direction = write_direction;

  // Only a file opened by name can be reopened after the cache closed it.
  nbfd->cacheable = fd == -1;
  if (!xof_cache_init(nbfd)) {
    fclose(stream);
    _xof_delete_xof(nbfd);
    return nullptr;
  }
  nbfd->opened_once = true;
  return nbfd;
}

xof *xof_openr(const char *filename, const char *target) {
  return xof_fopen(filename, target, "rb", -1);
}

xof *xof_fdopenr(const char *filename, const char *target, int fd) {
  int fdflags = fcntl(fd, F_GETFL, nullptr);
  if (fdflags == -1) {
    xof_set_error(xof_error_system_call);
    return nullptr;
  }
  const char *mode;
  switch (fdflags & O_ACCMODE) {
  case O_RDONLY:
    mode = "rb";
    break;
  case O_WRONLY:
  case O_RDWR:
    mode = "r+b";
    break;
  default:
    xof_abort();
  }
  return xof_fopen(filename, target, mode, fd);
}

xof *xof_openstreamr(const char *filename, const char *target, void *stream) {
  xof *nbfd = new_xof_for_target(target);
  if (nbfd == nullptr)
    return nullptr;
  nbfd->iostream = stream;
  nbfd->filename = filename;
  nbfd->direction = read_direction;
  if (!xof_cache_init(nbfd)) {
    _xof_delete_xof(nbfd);
    return nullptr;
  }
  return nbfd;
}

xof *xof_openr_iovec(const char *filename, const char *target,
                     void *(*open_func)(xof *nbfd, void *open_closure), void *open_closure,
                     file_ptr (*pread_func)(xof *nbfd, void *stream, void *buf, file_ptr nbytes,
                                            file_ptr offset),
                     int (*close_func)(xof *nbfd, void *stream),
                     int (*stat_func)(xof *abfd, void *stream, struct stat *sb)) {
  xof *nbfd = new_xof_for_target(target);
  if (nbfd == nullptr)
    return nullptr;
  nbfd->filename = filename;
  nbfd->direction = read_direction;

  void *stream = open_func(nbfd, open_closure);
  if (stream == nullptr) {
    _xof_delete_xof(nbfd);
    return nullptr;
  }
  opncls *vec = static_cast<opncls *>(xof_zalloc(nbfd, sizeof(opncls)));
  if (vec == nullptr) {
    if (close_func != nullptr)
      close_func(nbfd, stream);
    _xof_delete_xof(nbfd);
    return nullptr;
  }
  vec->stream = stream;
  vec->pread = pread_func;
  vec->close = close_func;
  vec->stat = stat_func;
  vec->where = 0;
  nbfd->iostream = vec;
  nbfd->iovec = &opncls_iovec;
  return nbfd;
}

xof *xof_openw(const char *filename, const char *target) {
  xof *nbfd = new_xof_for_target(target);
  if (nbfd == nullptr)
    return nullptr;
  nbfd->direction = write_direction;
  nbfd->filename = filename;
  if (xof_open_file(nbfd) == nullptr) {
    xof_set_error(xof_error_system_call);
    _xof_delete_xof(nbfd);
    return nullptr;
  }
  return nbfd;
}

xof_boolean xof_make_writable(xof *abfd) {
  if (abfd->direction != no_direction) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  xof_in_memory *bim = static_cast<xof_in_memory *>(xof_zmalloc(sizeof(xof_in_memory)));
  if (bim == nullptr)
    return false;
  abfd->iostream = bim;
  abfd->flags |= OBJ_MEMORY_BACKED;
  abfd->direction = write_direction;
  abfd->where = 0;
  return true;
}

xof *xof_create(const char *filename, xof *templ) {
  xof *nbfd = _xof_new_xof();
  if (nbfd == nullptr)
    return nullptr;
  // Without a template the object takes the default target.
  if (templ != nullptr)
    nbfd->xvec = templ->xvec;
  else if (xof_find_target(nullptr, nbfd) == nullptr) {
    _xof_delete_xof(nbfd);
    return nullptr;
  }
  nbfd->filename = filename;
  nbfd->direction = no_direction;
  if (!xof_set_format(nbfd, xof_object)) {
    _xof_delete_xof(nbfd);
    return nullptr;
  }
  return nbfd;
}

xof_boolean xof_make_readable(xof *abfd) {
  if (!xof_write_p(abfd) || (abfd->flags & OBJ_MEMORY_BACKED) == 0) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  if (!abfd->xvec->_xof_write_contents[abfd->format](abfd))
    return false;
  if (!abfd->xvec->_close_and_cleanup(abfd))
    return false;

  abfd->arch_info = &xof_default_arch_struct;
  abfd->where = 0;
  abfd->origin = 0;
  abfd->format = xof_unknown;
  abfd->my_archive = nullptr;
  xof_section_list_clear(abfd);
  abfd->symcount = 0;
  abfd->outsymbols = nullptr;
  abfd->tdata = nullptr;
  abfd->usrdata = nullptr;
  abfd->flags = OBJ_MEMORY_BACKED;
  abfd->direction = read_direction;
  abfd->cacheable = false;
  abfd->opened_once = false;
  abfd->mtime_set = false;
  abfd->output_has_begun = false;
  abfd->target_defaulted = true;
  xof_check_format(abfd, xof_object);
  return true;
}

// A final output gets the execute bits the file-creation mask allows. Silent:
// a file that cannot be examined keeps its permissions.
static void make_executable(xof *abfd) {
  if (abfd->direction != write_direction ||
      (abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == 0 ||
      (abfd->flags & OBJ_MEMORY_BACKED) != 0)
    return;
  struct stat buf;
  if (stat(abfd->filename, &buf) != 0 || !S_ISREG(buf.st_mode))
    return;
  mode_t mask = umask(0);
  umask(mask);
  chmod(abfd->filename, (buf.st_mode & 0777) | ((S_IXUSR | S_IXGRP | S_IXOTH) & ~mask));
}

// Closes the stream or frees the buffer behind the object; true when closed.
static xof_boolean close_stream(xof *abfd) {
  if (abfd->flags & OBJ_MEMORY_BACKED) {
    xof_in_memory *bim = static_cast<xof_in_memory *>(abfd->iostream);
    if (bim != nullptr)
      free(bim->buffer);
    free(bim);
    abfd->iostream = nullptr;
    return true;
  }
  if (abfd->iovec == nullptr)
    return true;
  return abfd->iovec->bclose(abfd) != 0;
}

xof_boolean xof_close(xof *abfd) {
  if (xof_write_p(abfd)) {
    if (abfd->xvec == nullptr || static_cast<unsigned int>(abfd->format) >= xof_type_end ||
        abfd->xvec->_xof_write_contents[abfd->format] == nullptr) {
      xof_set_error(xof_error_invalid_operation);
      return false;
    }
    if (!abfd->xvec->_xof_write_contents[abfd->format](abfd))
      return false;
  }

  for (xof *nbfd = abfd->nested_archives; nbfd != nullptr;) {
    xof *next = nbfd->archive_next;
    xof_close(nbfd);
    nbfd = next;
  }

  if (abfd->xvec != nullptr && abfd->xvec->_close_and_cleanup != nullptr &&
      !abfd->xvec->_close_and_cleanup(abfd))
    return false;
  return xof_close_all_done(abfd);
}

// The last steps of every close: the stream, the execute bits, the record.
xof_boolean xof_close_all_done(xof *abfd) {
  xof_boolean ret = close_stream(abfd);
  if (ret)
    make_executable(abfd);
  _xof_delete_xof(abfd);
  return ret;
}

namespace {

// A block of ABFD's pool, zeroed if asked: the pool clears only what it does
// not know to be zero. Pools and their callers count in 32 bits.
void *pool_block(xof *abfd, xof_size_type size, bool zeroed) {
  void *ret = nullptr;
  if (size <= XOF_MAX_ALLOC)
    ret = zeroed ? objalloc_zalloc(abfd->memory, size) : objalloc_alloc(abfd->memory, size);
  if (ret == nullptr)
    xof_set_error(xof_error_no_memory);
  return ret;
}

} // namespace

void *xof_alloc(xof *abfd, xof_size_type size) { return pool_block(abfd, size, false); }

void *xof_zalloc(xof *abfd, xof_size_type size) { return pool_block(abfd, size, true); }

void *xof_alloc2(xof *abfd, xof_size_type nmemb, xof_size_type size) {
  xof_size_type total;
  return xof_checked_product(nmemb, size, &total) ? xof_alloc(abfd, total) : nullptr;
}

void *xof_zalloc2(xof *abfd, xof_size_type nmemb, xof_size_type size) {
  xof_size_type total;
  return xof_checked_product(nmemb, size, &total) ? xof_zalloc(abfd, total) : nullptr;
}

void xof_release(xof *abfd, void *block) { objalloc_free_block(abfd->memory, block); }

xof_boolean xof_preserve_save(xof *abfd, xof_preserve *preserve) {
  preserve->marker = nullptr;
  preserve->tdata = abfd->tdata;
  preserve->arch_info = abfd->arch_info;
  preserve->flags = abfd->flags;
  preserve->sections = abfd->sections;
  preserve->section_last = abfd->section_last;
  preserve->section_count = abfd->section_count;
  preserve->section_htab = abfd->section_htab;

  // Started as small as a new object's: every input gets a table for each
  // format tried, and the table grows with its sections.
  if (!xof_hash_table_init_n(&abfd->section_htab, xof_section_hash_newfunc,
                             sizeof(section_hash_entry), SECTION_HTAB_SIZE)) {
    abfd->section_htab = preserve->section_htab;
    return false;
  }
  xof_hash_table_filter_buckets(&abfd->section_htab);
  abfd->tdata = nullptr;
  abfd->arch_info = &xof_default_arch_struct;
  abfd->flags &= OBJ_MEMORY_BACKED;
  abfd->sections = nullptr;
  abfd->section_last = nullptr;
  abfd->section_count = 0;
  return true;
}

void xof_preserve_restore(xof *abfd, xof_preserve *preserve) {
  xof_hash_table_free(&abfd->section_htab);
  abfd->tdata = preserve->tdata;
  abfd->arch_info = preserve->arch_info;
  abfd->flags = preserve->flags;
  abfd->section_htab = preserve->section_htab;
  abfd->sections = preserve->sections;
  abfd->section_last = preserve->section_last;
  abfd->section_count = preserve->section_count;
  if (preserve->marker != nullptr) {
    xof_release(abfd, preserve->marker);
    preserve->marker = nullptr;
  }
}

void xof_preserve_finish(xof *, xof_preserve *preserve) {
  xof_hash_table_free(&preserve->section_htab);
}
