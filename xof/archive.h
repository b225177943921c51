// ar archives: the private data of an archive and of its members, the symbol
// index, the element cache and the generic archive operations.
#pragma once

#include <sys/stat.h>

#include "aout/ar.h"
#include "xof/libxof.h"

struct htab;

// One symbol-index entry: a name and the header position of the member defining it.
struct carsym {
  const char *name;
  file_ptr file_offset;
};

// The private data (tdata) of an archive object.
struct artdata {
  file_ptr first_file_filepos;
  htab *cache;
  xof *archive_head;
  carsym *symdefs;
  symindex symdef_count;
  char *extended_names;
  xof_size_type extended_names_size;
  long armap_timestamp;
  file_ptr armap_datepos;
  void *tdata;
};

// One element of the cache: the member whose header is at `ptr`.
struct ar_cache {
  file_ptr ptr;
  xof *arxof;
};

inline artdata *xof_ardata(const xof *axof) { return static_cast<artdata *>(axof->tdata); }

// The end of the index for xof_get_next_mapent.
#define XOF_NO_MORE_SYMBOLS (~symindex(0))

// Deepest nesting of thin archives inside thin archives the reader follows.
#define XOF_MAX_NESTED_ARCHIVES 16

const xof_target *xof_generic_archive_p(xof *axof);
xof_boolean xof_slurp_armap(xof *axof);
// An HP-UX-style index reader that no vector uses.
xof_boolean xof_slurp_bsd_armap_f2(xof *axof);
xof_boolean xof_elf64_archive_slurp_armap(xof *axof);
xof_boolean _xof_slurp_extended_name_table(xof *axof);
// The SysV (WIDTH 4) and 64-bit (WIDTH 8) index readers.
xof_boolean _xof_slurp_sysv_armap(xof *axof, unsigned width);
void *_xof_generic_read_ar_hdr(xof *axof);
void *_xof_generic_read_ar_hdr_mag(xof *axof, const char *mag);
xof *_xof_get_elt_at_filepos(xof *archive, file_ptr filepos);
xof *xof_openr_next_archived_file(xof *archive, xof *previous);
xof *xof_generic_openr_next_archived_file(xof *archive, xof *previous);
xof *_xof_generic_get_elt_at_index(xof *axof, symindex index);
symindex xof_get_next_mapent(xof *axof, symindex previous, carsym **entry);
int xof_generic_stat_arch_elt(xof *axof, struct stat *buf);
xof_boolean _xof_add_xof_to_archive_cache(xof *archive, file_ptr filepos, xof *member);
xof *_xof_look_for_xof_in_cache(xof *archive, file_ptr filepos);
xof *_xof_create_empty_archive_element_shell(xof *archive);
char *_xof_append_relative_path(xof *archive, const char *elt_name);

// Close slot for archives and their members: an archive closes the members in
// its cache, a member leaves its archive's cache.
xof_boolean _xof_archive_close_and_cleanup(xof *axof);
