// Internal interface of the object-file library: I/O vectors, the open-file
// cache, archive-element data, slot stubs, generic operations and string tables.
#pragma once

#include <sys/stat.h>

#include "xof/xof.h"

// The library's version, shown in assertion and internal-error messages.
#define XOF_VERSION "1.0"

// ---------------------------------------------------------------------------
// I/O vectors

struct xof_iovec {
  file_ptr (*bread)(xof *abfd, void *ptr, file_ptr nbytes);
  file_ptr (*bwrite)(xof *abfd, const void *ptr, file_ptr nbytes);
  file_ptr (*btell)(xof *abfd);
  int (*bseek)(xof *abfd, file_ptr offset, int whence);
  int (*bclose)(xof *abfd);
  int (*bflush)(xof *abfd);
  int (*bstat)(xof *abfd, struct stat *sb);
  void *(*bmmap)(xof *abfd, void *addr, xof_size_type len, int prot, int flags, file_ptr offset);
};

extern const xof_iovec cache_iovec;
extern const xof_iovec opncls_iovec;

// The stream of an object read through caller callbacks (lives in the object's pool).
struct opncls {
  void *stream;
  file_ptr (*pread)(xof *abfd, void *stream, void *buf, file_ptr nbytes, file_ptr offset);
  int (*close)(xof *abfd, void *stream);
  int (*stat)(xof *abfd, void *stream, struct stat *sb);
  file_ptr where;
};

FILE *real_fopen(const char *filename, const char *modes);
file_ptr real_ftell(FILE *file);
int real_fseek(FILE *file, file_ptr offset, int whence);

// ---------------------------------------------------------------------------
// The open-file cache

enum cache_flag { CACHE_NORMAL = 0, CACHE_NO_OPEN = 1, CACHE_NO_SEEK = 2, CACHE_NO_SEEK_ERROR = 4 };

// At most this many host streams are open at once.
#define XOF_CACHE_MAX_OPEN 10

extern xof *xof_last_cache;
extern int xof_cache_open_files;

xof_boolean xof_cache_init(xof *abfd);
xof_boolean xof_cache_close(xof *abfd);
xof_boolean xof_cache_close_all();
FILE *xof_open_file(xof *abfd);
FILE *xof_cache_lookup_worker(xof *abfd, cache_flag flag);
// The image of ABFD: one span of the file it reads from, mapped privately and copy-on-write
// on the first request while its stream is open for reading, for as long as ABFD lives.
// Positions are file positions.
void _xof_cache_make_image(xof *abfd, file_ptr pos, xof_size_type size);
bool _xof_cache_image_made(const xof *abfd);
// SIZE bytes at POS in the image of ABFD; null when it has none or they are outside it.
xof_byte *_xof_cache_image(const xof *abfd, file_ptr pos, xof_size_type size);
// Whether the file ABFD's image maps was found shorter than the image while it was mapped;
// the image then reads as zeros.
bool _xof_cache_image_cut_short(const xof *abfd);
// Unmaps the image of ABFD.
void _xof_cache_drop_image(const xof *abfd);
// Reads of the stream OWNER holds that start before file position END read ahead no further
// than END, until another limit is set; a null OWNER lifts the limit.
void _xof_cache_limit_read_ahead(const xof *owner, file_ptr end);
// The same for the bytes of ABFD before OFFSET, a position within ABFD (a file or a member of
// an archive); a null ABFD lifts the limit.
void _xof_limit_read_ahead(xof *abfd, file_ptr offset);
// The limit now in force, as _xof_cache_limit_read_ahead set it.
void _xof_cache_read_ahead_limit(const xof **owner, file_ptr *end);
// While it lives, reads of ABFD's file read ahead no further than the end of SEC, a section of
// ABFD: for a reader that takes one section's contents whole and nothing after them. The
// limit in force before is restored when it ends.
class xof_section_read_limit {
public:
  xof_section_read_limit(xof *abfd, const asection *sec);
  ~xof_section_read_limit();
  xof_section_read_limit(const xof_section_read_limit &) = delete;
  xof_section_read_limit &operator=(const xof_section_read_limit &) = delete;

private:
  const xof *owner_ = nullptr;
  file_ptr end_ = 0;
};

// ---------------------------------------------------------------------------
// Archive elements

// What is known about one archive member.
struct areltdata {
  char *arch_header;
  xof_size_type parsed_size;
  xof_size_type extra_size;
  char *filename;
  file_ptr origin;
};

inline areltdata *arch_eltdata(const xof *abfd) {
  return static_cast<areltdata *>(abfd->arelt_data);
}

// The size of the bytes ABFD reads as its own, as xof_get_size gives it, but
// where an archive member ends: 0 when unknown.
file_ptr _xof_own_size(xof *abfd);

// ---------------------------------------------------------------------------
// Target lookup and the target list

extern const xof_target *xof_default_vector[];
extern const xof_target *const *xof_target_vector;
const xof_target *xof_find_target(const char *target_name, xof *abfd);

// ---------------------------------------------------------------------------
// Slot stubs and generic operations

xof_boolean xof_true(xof *);
xof_boolean xof_false(xof *);
int xof_0(xof *);
unsigned int xof_0u(xof *);
long xof_0l(xof *);
void xof_void(xof *);
void *xof_nullvoidptr(xof *);
long _xof_n1(xof *);
const xof_target *_xof_dummy_target(xof *);
char *_xof_nocore_core_file_failing_command(xof *);
int _xof_nocore_core_file_failing_signal(xof *);
xof_boolean _xof_nocore_core_file_matches_executable_p(xof *, xof *);
long _xof_norelocs_get_reloc_upper_bound(xof *, asection *);
long _xof_norelocs_canonicalize_reloc(xof *, asection *, arelent **, asymbol **);
xof_boolean _xof_generic_find_line(xof *, asymbol **, asymbol *, const char **, unsigned int *);
xof_boolean _xof_generic_init_private_section_data(xof *, asection *, xof *, asection *,
                                                   xof_link_info *);
xof_boolean xof_generic_is_local_label_name(xof *abfd, const char *name);
xof_boolean _xof_generic_get_section_contents_in_window(xof *, asection *, void *, file_ptr,
                                                        xof_size_type);

xof_boolean _xof_generic_get_section_contents(xof *abfd, asection *section, void *location,
                                              file_ptr offset, xof_size_type count);
xof_boolean _xof_generic_set_section_contents(xof *abfd, asection *section, const void *location,
                                              file_ptr offset, xof_size_type count);
xof_boolean xof_write_bigendian_4byte_int(xof *abfd, unsigned int i);
xof_boolean _xof_generic_verify_endian_match(xof *ibfd, xof *obfd);
void warn_deprecated(const char *what, const char *file, int line, const char *func);

// The largest block a pool or a guarded heap request gives: callers count in 32 bits.
constexpr xof_size_type XOF_MAX_ALLOC = 0xffffffffu;

// The product of two sizes, when it is at most XOF_MAX_ALLOC; else false with
// xof_error_no_memory.
xof_boolean xof_checked_product(xof_size_type nmemb, xof_size_type size, xof_size_type *total);

// Section ids handed out so far; the first section of a run gets 16.
extern int _xof_section_id;

// ---------------------------------------------------------------------------
// String tables

struct strtab_hash_entry {
  xof_hash_entry root;
  xof_size_type index;
  strtab_hash_entry *next;
};

struct xof_strtab_hash {
  xof_hash_table table;
  xof_size_type size;
  strtab_hash_entry *first;
  strtab_hash_entry *last;
  xof_boolean xcoff;
};

// EXPECTED, when known, is about how many strings the table will hold.
xof_strtab_hash *_xof_stringtab_init(xof_size_type expected = 0);
xof_strtab_hash *_xof_xcoff_stringtab_init();
void _xof_stringtab_free(xof_strtab_hash *table);
xof_size_type _xof_stringtab_add(xof_strtab_hash *table, const char *str, xof_boolean hash,
                                 xof_boolean copy);
xof_size_type _xof_stringtab_size(xof_strtab_hash *table);
xof_boolean _xof_stringtab_emit(xof *abfd, xof_strtab_hash *table);
xof_hash_entry *strtab_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                    const char *string);

// ---------------------------------------------------------------------------
// Mergeable sections: the constants and strings of all SECT_MERGEABLE input
// sections that agree in kind, entity size, alignment and output section are
// pooled, each distinct entity kept once. The list head and the per-section
// slots are the caller's; the section records live in the pool of the object
// given to _xof_add_merge_section, the groups on the heap until
// _xof_merge_sections_free.

xof_boolean _xof_add_merge_section(xof *abfd, void **psinfo, asection *sec, void **psecinfo);
// REMOVE_HOOK sees each recorded section that was dropped from the output meanwhile.
xof_boolean _xof_merge_sections(xof *abfd, xof_link_info *info, void *xsinfo,
                                void (*remove_hook)(xof *, asection *));
// Where OFFSET of *PSEC went; *PSEC may become the section holding the kept copy.
xof_vma _xof_merged_section_offset(xof *output, asection **psec, void *psecinfo, xof_vma offset);
xof_boolean _xof_write_merged_section(xof *output, asection *sec, void *psecinfo);
// How many offsets beyond the end of a merged section were asked for in these groups.
xof_size_type _xof_merged_section_overruns(void *xsinfo);
void _xof_merge_sections_free(void *xsinfo);

// ---------------------------------------------------------------------------
// Stabs merging: all .stab sections of a link share one string table, the
// repeated stabs of header files are left out, and the stabs of discarded
// code can be removed. The state is the link's stab_info; each accepted
// .stab section gets a record in its object's pool through its slot.

struct stab_info;

// PSTRING_OFFSET (null: 0) runs over the .stab sections of one object that share a .stabstr.
xof_boolean _xof_link_section_stabs(xof *abfd, stab_info *sinfo, asection *stabsec,
                                    asection *stabstrsec, void **psecinfo,
                                    xof_size_type *pstring_offset);
// True when an entry was removed. The test gets the offset of an entry's value field.
xof_boolean _xof_discard_section_stabs(xof *abfd, asection *stabsec, void *psecinfo,
                                       xof_boolean (*reloc_symbol_deleted_p)(xof_vma, void *),
                                       void *cookie);
// The offset after editing, or all ones for a byte of a removed entry.
xof_vma _xof_stab_section_offset(asection *stabsec, void *psecinfo, xof_vma offset);
// Edits the relocated CONTENTS in place and writes them.
xof_boolean _xof_write_section_stabs(xof *output, stab_info *sinfo, asection *stabsec,
                                     void **psecinfo, xof_byte *contents);
// Writes the shared strings and frees the link's stabs tables.
xof_boolean _xof_write_stab_strings(xof *output, stab_info *sinfo);
void _xof_stab_info_free(stab_info *sinfo);

// False, with the file-truncated error, when SZ bytes of SEC's contents cannot lie in its file.
xof_boolean _xof_section_contents_fit_file(xof *abfd, asection *sec, xof_size_type sz);

// ---------------------------------------------------------------------------
// Source places from debugging data, for messages. Each nearest-line reader
// clears its outputs first and answers true when it found the place; the
// stabs reader answers false only on an error and tells through *PFOUND.

xof_boolean _xof_dwarf1_find_nearest_line(xof *abfd, asection *section, asymbol **symbols,
                                          xof_vma offset, const char **filename_ptr,
                                          const char **functionname_ptr, unsigned int *line_ptr);
xof_boolean _xof_dwarf2_find_nearest_line(xof *abfd, asection *section, asymbol **symbols,
                                          xof_vma offset, const char **filename_ptr,
                                          const char **functionname_ptr, unsigned int *line_ptr,
                                          unsigned int addr_size, void **pinfo);
xof_boolean _xof_dwarf2_find_line(xof *abfd, asymbol **symbols, asymbol *symbol,
                                  const char **filename_ptr, unsigned int *line_ptr,
                                  unsigned int addr_size, void **pinfo);
xof_boolean _xof_dwarf2_find_inliner_info(xof *abfd, const char **filename_ptr,
                                          const char **functionname_ptr, unsigned int *line_ptr,
                                          void **pinfo);
void _xof_dwarf2_cleanup_debug_info(xof *abfd);
const char *xof_get_stab_name(int code);

// Debugging-section contents with the relocations of a relocatable object
// applied (a heap buffer unless OUTBUF is given), and ".zdebug_" expansion.
xof_byte *xof_simple_get_relocated_section_contents(xof *abfd, asection *sec, xof_byte *outbuf,
                                                    asymbol **symbol_table);
xof_boolean xof_uncompress_section_contents(xof_byte **buffer, xof_size_type *size);
// The same for the contents of an ELF section of ABFD with SHF_COMPRESSED: a compression
// header (zlib only) and the stream.
xof_boolean _xof_uncompress_elf_section_contents(xof *abfd, xof_byte **buffer, xof_size_type *size);
// The same relocated as if ABFD were in no link: every section at its own address, so that
// the result does not depend on how far a link in progress has laid out the sections.
xof_byte *_xof_simple_get_unlinked_section_contents(xof *abfd, asection *sec, xof_byte *outbuf,
                                                    asymbol **symbol_table);
// DATA holds the SIZE bytes of SEC's contents as expanded from a ".zdebug" section; its
// relocations, which count in the expanded contents, are applied to them as
// _xof_simple_get_unlinked_section_contents does. DATA, or null on failure.
xof_byte *_xof_simple_relocate_expanded_contents(xof *abfd, asection *sec, xof_byte *data,
                                                 xof_size_type size, asymbol **symbol_table);
// The address each section of ABFD counts from when a source line is looked up, by section
// index, from ABFD's pool; null when out of memory. In a relocatable object every section
// starts at 0, so that the functions of two code sections would share addresses: there the
// loadable sections at 0 are laid one after another, each aligned, as if linked in their
// order. Other sections, and other objects, keep their own addresses.
xof_vma *_xof_line_lookup_bases(xof *abfd);
xof_boolean _xof_stab_section_find_nearest_line(xof *abfd, asymbol **symbols, asection *section,
                                                xof_vma offset, xof_boolean *pfound,
                                                const char **filename_ptr,
                                                const char **functionname_ptr,
                                                unsigned int *line_ptr, void **pinfo);
