// Writing ar archives.
#pragma once

#include "xof/libxof.h"

// One symbol-index entry while an index is written.
struct orl {
  char **name;
  union {
    file_ptr pos;
    xof *axof;
  } u;
  int namidx;
};

// Formats VAL with FMT and stores it in the N bytes at P, padded with spaces.
void _xof_ar_spacepad(char *p, size_t n, const char *fmt, long val);
// A member header made from the file system (or the buffer of a memory
// member), in ARCH's pool; null on failure.
areltdata *xof_ar_hdr_from_filesystem(xof *arch, const char *filename, xof *member);

xof_boolean _xof_generic_mkarchive(xof *axof);
xof_boolean xof_set_archive_head(xof *output, xof *new_head);
xof_boolean _xof_write_archive_contents(xof *arch);
xof_boolean _xof_compute_and_write_armap(xof *arch, unsigned int elength);

xof_boolean coff_write_armap(xof *arch, unsigned int elength, orl *map, unsigned int symbol_count,
                             int stridx);
xof_boolean bsd_write_armap(xof *arch, unsigned int elength, orl *map, unsigned int orl_count,
                            int stridx);
xof_boolean xof_elf64_archive_write_armap(xof *arch, unsigned int elength, orl *map,
                                          unsigned int symbol_count, int stridx);
xof_boolean _xof_archive_bsd_update_armap_timestamp(xof *arch);

xof_boolean _xof_construct_extended_name_table(xof *axof, xof_boolean trailing_slash, char **tabloc,
                                               xof_size_type *tablen);
xof_boolean _xof_archive_coff_construct_extended_name_table(xof *axof, char **tabloc,
                                                            xof_size_type *tablen,
                                                            const char **name);
xof_boolean _xof_archive_bsd_construct_extended_name_table(xof *axof, char **tabloc,
                                                           xof_size_type *tablen,
                                                           const char **name);
xof_boolean _xof_archive_bsd44_construct_extended_name_table(xof *axof, char **tabloc,
                                                             xof_size_type *tablen,
                                                             const char **name);

void xof_dont_truncate_arname(xof *axof, const char *pathname, char *arhdr);
void xof_bsd_truncate_arname(xof *axof, const char *pathname, char *arhdr);
void xof_mox_truncate_arname(xof *axof, const char *pathname, char *arhdr);

xof_boolean _xof_generic_write_ar_hdr(xof *archive, xof *axof);
xof_boolean _xof_bsd44_write_ar_hdr(xof *archive, xof *axof);
