// Public interface of the object-file library: objects, sections, errors,
// hash tables, architectures and the shape of target vectors.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct stat;
struct objalloc;

// 64-bit addresses, sizes and file offsets for every format, 32-bit targets included.
typedef uint64_t xof_vma;
typedef int64_t xof_signed_vma;
typedef uint64_t xof_size_type;
typedef int64_t file_ptr;
typedef uint64_t ufile_ptr;
typedef unsigned int flagword;
typedef unsigned char xof_byte;
typedef bool xof_boolean;
typedef uint64_t symindex;

struct xof;
struct xof_section;
struct xof_symbol;
struct xof_target;
struct xof_arch_info;
struct xof_iovec;
struct xof_hash_table;
struct xof_hash_entry;

// Records owned by later layers (links, relocations, archives, line numbers);
// the core only passes pointers to them around.
struct xof_link_info;
struct xof_link_hash_table;
struct xof_link_hash_entry;
struct xof_link_order;
struct lang_statement_union;
struct arelent;
struct reloc_howto_struct;
struct relent_chain;
struct alent;
struct xof_section_extra;
struct orl;
struct symbol_info;
typedef struct xof_section asection;
typedef struct xof_symbol asymbol;
typedef struct reloc_howto_struct reloc_howto_type;
// The generic relocation codes; their values are listed with the relocation code.
enum xof_reloc_code_real : unsigned int;
typedef enum xof_reloc_code_real xof_reloc_code_real_type;

// ---------------------------------------------------------------------------
// Errors and the error handler

enum xof_error {
  xof_error_no_error = 0,
  xof_error_system_call,
  xof_error_invalid_target,
  xof_error_wrong_format,
  xof_error_wrong_object_format,
  xof_error_invalid_operation,
  xof_error_no_memory,
  xof_error_no_symbols,
  xof_error_no_armap,
  xof_error_no_more_archived_files,
  xof_error_malformed_archive,
  xof_error_file_not_recognized,
  xof_error_file_ambiguously_recognized,
  xof_error_no_contents,
  xof_error_nonrepresentable_section,
  xof_error_no_debug_section,
  xof_error_bad_value,
  xof_error_file_truncated,
  xof_error_file_too_big,
  xof_error_on_input,
  xof_error_invalid_error_code
};
typedef enum xof_error xof_error_type;

xof_error_type xof_get_error();
void xof_set_error(xof_error_type error_tag);
// xof_error_on_input: the input object and its inner code.
void xof_set_error(xof_error_type error_tag, xof *input, xof_error_type inner);
const char *xof_errmsg(xof_error_type error_tag);
void xof_perror(const char *message);

typedef void (*xof_error_handler_type)(const char *, ...);
extern xof_error_handler_type _xof_error_handler;
xof_error_handler_type xof_set_error_handler(xof_error_handler_type handler);
xof_error_handler_type xof_get_error_handler();
void xof_set_error_program_name(const char *name);
void _xof_default_error_handler(const char *fmt, ...);

void xof_assert(const char *file, int line);
[[noreturn]] void _xof_abort(const char *file, int line, const char *fn);

#define XOF_ASSERT(x)                                                                              \
  do {                                                                                             \
    if (!(x))                                                                                      \
      xof_assert(__FILE__, __LINE__);                                                              \
  } while (0)
#define xof_abort() _xof_abort(__FILE__, __LINE__, __func__)
#define XOF_FAIL() xof_assert(__FILE__, __LINE__)

// ---------------------------------------------------------------------------
// Library hash tables

struct xof_hash_entry {
  xof_hash_entry *next;
  const char *string;
  unsigned int hash;
  // A second, independent hash of the string (never 0), which tells apart
  // most of the many names `hash` alone confuses without reading them; 0 when
  // the entry was made with only its caller's hash (xof_hash_insert).
  unsigned int second_hash;
};

typedef xof_hash_entry *(*xof_hash_newfunc_type)(xof_hash_entry *, xof_hash_table *, const char *);

struct xof_hash_table {
  // In a table with bucket filters, a bucket's first entry is the low 48 bits of its slot:
  // read it with xof_hash_bucket_first.
  xof_hash_entry **table;
  xof_hash_newfunc_type newfunc;
  objalloc *memory;
  unsigned int size;
  unsigned int count;
  unsigned int entsize;
  unsigned int frozen : 1;
  // Each bucket slot keeps, above its entry pointer, a filter of the second hashes of its
  // chain, so that a lookup of a name the table lacks mostly stops at the bucket.
  unsigned int filtered : 1;
};

// The first entry of bucket INDEX's chain, whether or not TABLE has bucket filters.
inline xof_hash_entry *xof_hash_bucket_first(const xof_hash_table *table, unsigned int index) {
  if (!table->filtered)
    return table->table[index];
  return reinterpret_cast<xof_hash_entry *>(reinterpret_cast<uintptr_t>(table->table[index]) &
                                            ((uintptr_t{1} << 48) - 1));
}

extern unsigned int xof_default_hash_table_size;

xof_boolean xof_hash_table_init_n(xof_hash_table *table, xof_hash_newfunc_type newfunc,
                                  unsigned int entsize, unsigned int size);
xof_boolean xof_hash_table_init(xof_hash_table *table, xof_hash_newfunc_type newfunc,
                                unsigned int entsize);
void xof_hash_table_free(xof_hash_table *table);
// Gives the buckets of TABLE, which must still be empty, filters of their chains. Only for a
// table whose buckets nothing reads but these functions and xof_hash_bucket_first.
void xof_hash_table_filter_buckets(xof_hash_table *table);
// Gives TABLE an empty array of SIZE buckets in place of its own, for a caller that puts back
// buckets it saved; the entries stay in the pool.
xof_boolean xof_hash_table_empty_buckets(xof_hash_table *table, unsigned int size);
xof_hash_entry *xof_hash_lookup(xof_hash_table *table, const char *string, xof_boolean create,
                                xof_boolean copy);
xof_hash_entry *xof_hash_insert(xof_hash_table *table, const char *string, unsigned int hash);
void xof_hash_replace(xof_hash_table *table, xof_hash_entry *old, xof_hash_entry *nw);
xof_hash_entry *xof_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table, const char *string);
void *xof_hash_allocate(xof_hash_table *table, unsigned int size);
// As xof_hash_allocate, with the block's bytes zero.
void *xof_hash_allocate_zeroed(xof_hash_table *table, unsigned int size);
void xof_hash_traverse(xof_hash_table *table, xof_boolean (*visitor)(xof_hash_entry *, void *),
                       void *info);
// The same walk; FETCH is shown the first entry of the bucket some buckets ahead of the
// visitor, itself fetched earlier, to start fetching what the visitor will read through it.
void xof_hash_traverse_fetching(xof_hash_table *table,
                                xof_boolean (*visitor)(xof_hash_entry *, void *),
                                void (*fetch)(const xof_hash_entry *), void *info);
void xof_hash_set_default_size(xof_size_type size);
// Look-ahead for a run of lookups in a big table: a cursor started for a
// string fetches the bucket, and each advance fetches what the lookup will
// read next (the chain's entries, then the string of the one that matches).
// They change nothing, and a cursor may be dropped at any point.
struct xof_hash_prefetch_cursor {
  const xof_hash_entry *entry;
  unsigned int hash;
  unsigned int second_hash;
  unsigned int step;
  size_t length;
};
void xof_hash_prefetch_start(const xof_hash_table *table, const char *string,
                             xof_hash_prefetch_cursor *cursor);
void xof_hash_prefetch_advance(const xof_hash_table *table, xof_hash_prefetch_cursor *cursor);
// Until xof_hash_forget_hint, lookups of STRING itself (that pointer, in any table) take the
// hashes CURSOR, started for it, worked out instead of hashing it again. The string must not
// change meanwhile.
void xof_hash_hint(const char *string, const xof_hash_prefetch_cursor *cursor);
void xof_hash_forget_hint();

// ---------------------------------------------------------------------------
// Objects

enum xof_format { xof_unknown = 0, xof_object, xof_archive, xof_core, xof_type_end };

enum xof_direction {
  no_direction = 0,
  read_direction = 1,
  write_direction = 2,
  both_direction = 3
};

// Object flags.
#define OBJ_NO_FLAGS 0x0
#define OBJ_HAS_RELOCS 0x1
#define OBJ_EXECUTABLE 0x2
#define OBJ_HAS_LINE_NUMBERS 0x4
#define OBJ_HAS_DEBUG_INFO 0x8
#define OBJ_HAS_SYMBOLS 0x10
#define OBJ_HAS_LOCAL_SYMBOLS 0x20
#define OBJ_DYNAMIC_OBJECT 0x40
#define OBJ_READONLY_TEXT 0x80
#define OBJ_DEMAND_PAGED 0x100
#define OBJ_TRADITIONAL_OUTPUT 0x400
#define OBJ_MEMORY_BACKED 0x800
#define OBJ_CREATED_BY_LINKER 0x2000
#define OBJ_REPRODUCIBLE_ARCHIVE 0x4000

struct xof {
  unsigned int id;
  const char *filename;
  const xof_target *xvec;
  void *iostream;
  const xof_iovec *iovec;
  xof *lru_prev, *lru_next;
  ufile_ptr where;
  int32_t mtime;
  int32_t ifd;
  xof_format format;
  xof_direction direction;
  flagword flags;
  ufile_ptr origin;
  ufile_ptr proxy_origin;
  xof_hash_table section_htab;
  xof_section *sections;
  xof_section *section_last;
  unsigned int section_count;
  xof_vma start_address;
  unsigned int symcount;
  xof_symbol **outsymbols;
  unsigned int dynsymcount;
  const xof_arch_info *arch_info;
  void *arelt_data;
  xof *my_archive;
  xof *archive_next;
  xof *archive_head;
  xof *nested_archives;
  xof *link_next;
  int32_t archive_pass;
  void *tdata;
  void *usrdata;
  objalloc *memory;
  unsigned int cacheable : 1;
  unsigned int target_defaulted : 1;
  unsigned int opened_once : 1;
  unsigned int mtime_set : 1;
  unsigned int no_export : 1;
  unsigned int output_has_begun : 1;
  unsigned int has_armap : 1;
  unsigned int is_thin_archive : 1;
  unsigned int selective_search : 1;
};

// The stream of a memory-backed object: `size` bytes in a heap block whose
// capacity is `size` rounded up to a multiple of 128.
struct xof_in_memory {
  xof_size_type size;
  xof_byte *buffer;
};

// What a format reader saves to undo a failed recognition.
struct xof_preserve {
  void *marker;
  void *tdata;
  flagword flags;
  const xof_arch_info *arch_info;
  xof_section *sections;
  xof_section *section_last;
  unsigned int section_count;
  xof_hash_table section_htab;
};

inline bool xof_read_p(const xof *abfd) {
  return abfd->direction == read_direction || abfd->direction == both_direction;
}
inline bool xof_write_p(const xof *abfd) {
  return abfd->direction == write_direction || abfd->direction == both_direction;
}

// Pool of an object: sizes above 32 bits fail with xof_error_no_memory.
void *xof_alloc(xof *abfd, xof_size_type size);
void *xof_zalloc(xof *abfd, xof_size_type size);
void *xof_alloc2(xof *abfd, xof_size_type nmemb, xof_size_type size);
void *xof_zalloc2(xof *abfd, xof_size_type nmemb, xof_size_type size);
void xof_release(xof *abfd, void *block);

void xof_init();
xof *_xof_new_xof();
xof *_xof_new_xof_contained_in(xof *archive);
void _xof_delete_xof(xof *abfd);
xof_boolean _xof_free_cached_info(xof *abfd);

xof *xof_fopen(const char *filename, const char *target, const char *mode, int fd);
xof *xof_openr(const char *filename, const char *target);
xof *xof_fdopenr(const char *filename, const char *target, int fd);
xof *xof_openstreamr(const char *filename, const char *target, void *stream);
xof *xof_openr_iovec(const char *filename, const char *target,
                     void *(*open_func)(xof *nbfd, void *open_closure), void *open_closure,
                     file_ptr (*pread_func)(xof *nbfd, void *stream, void *buf, file_ptr nbytes,
                                            file_ptr offset),
                     int (*close_func)(xof *nbfd, void *stream),
                     int (*stat_func)(xof *abfd, void *stream, struct stat *sb));
xof *xof_openw(const char *filename, const char *target);
xof *xof_create(const char *filename, xof *templ);
xof_boolean xof_make_writable(xof *abfd);
xof_boolean xof_make_readable(xof *abfd);
xof_boolean xof_close(xof *abfd);
xof_boolean xof_close_all_done(xof *abfd);

xof_boolean xof_preserve_save(xof *abfd, xof_preserve *preserve);
void xof_preserve_restore(xof *abfd, xof_preserve *preserve);
void xof_preserve_finish(xof *abfd, xof_preserve *preserve);

xof_boolean xof_set_start_address(xof *abfd, xof_vma vma);
xof_boolean xof_set_file_flags(xof *abfd, flagword flags);

// ---------------------------------------------------------------------------
// Symbols (the record; the operations on symbols live with the symbol code)

#define SYM_NO_FLAGS 0x0
#define SYM_LOCAL 0x1
#define SYM_GLOBAL 0x2
#define SYM_DEBUG_ENTRY 0x4
#define SYM_FUNC_TYPE 0x8
#define SYM_WEAK 0x80
#define SYM_NAMES_SECTION 0x100
#define SYM_EMIT_IN_PLACE 0x400
#define SYM_SET_ELEMENT 0x800
#define SYM_LINK_WARNING 0x1000
#define SYM_ALIAS_LINK 0x2000
#define SYM_FILE_NAME 0x4000
#define SYM_FROM_DYNSYM 0x8000
#define SYM_DATA_OBJECT 0x10000
#define SYM_TLS_TYPE 0x40000
#define SYM_RELOC_EXPR 0x80000
#define SYM_SIGNED_RELOC_EXPR 0x100000
#define SYM_SYNTHESIZED 0x200000
#define SYM_IFUNC_TYPE 0x400000
#define SYM_UNIQUE_BINDING 0x800000

struct xof_symbol {
  xof *the_xof;
  const char *name;
  xof_vma value;
  flagword flags;
  xof_section *section;
  union {
    void *p;
    xof_vma i;
  } udata;
};

enum xof_print_symbol_type {
  xof_print_symbol_name = 0,
  xof_print_symbol_more = 1,
  xof_print_symbol_all = 2
};

// ---------------------------------------------------------------------------
// Sections

#define SECT_NO_FLAGS 0x0
#define SECT_ALLOCATE 0x1
#define SECT_LOADABLE 0x2
#define SECT_HAS_RELOCS 0x4
#define SECT_NOT_WRITABLE 0x8
#define SECT_HOLDS_CODE 0x10
#define SECT_HOLDS_DATA 0x20
#define SECT_MASK_ONLY_IMAGE 0x40
#define SECT_READS_AS_ZERO 0x80
#define SECT_CONTENTS_PRESENT 0x100
#define SECT_NOLOAD 0x200
#define SECT_TLS_DATA 0x400
#define SECT_HOLDS_COMMONS 0x1000
#define SECT_DEBUG_INFO 0x2000
#define SECT_BUFFERED_CONTENTS 0x4000
#define SECT_DROP_FROM_OUTPUT 0x8000
#define SECT_MASK_ONLY_ELF 0x10000
#define SECT_COMDAT 0x20000
#define SECT_DUP_MASK 0xc0000
#define SECT_DUP_ANY 0x0
#define SECT_DUP_WARN 0x40000
#define SECT_DUP_SAME_SIZE 0x80000
#define SECT_DUP_EXACT_MATCH 0xc0000
#define SECT_MADE_BY_LINKER 0x100000
#define SECT_GC_ROOT 0x200000
#define SECT_SHORT_DATA 0x400000
#define SECT_MERGEABLE 0x800000
#define SECT_STRING_ENTRIES 0x1000000
#define SECT_GROUP_TABLE 0x2000000
#define SECT_COFF_SHLIB_IMAGE 0x4000000
#define SECT_SHARED_MEMORY 0x8000000
#define SECT_C54X_BLOCKING 0x10000000
#define SECT_NO_READ_ACCESS 0x40000000

// Which special contents handling owns the format data's sec_info.
#define SECINFO_PLAIN 0
#define SECINFO_STAB_TABLE 1
#define SECINFO_MERGED 2
#define SECINFO_EH_FRAME 3
#define SECINFO_SYMBOLS_ONLY 4

// The members the passes over every section read (the wild walk, garbage
// collection, sizing, the final link) come first, so that a section's first
// cache lines serve them all.
// A section's chain of link orders, or while the link is laid out, of input statements.
union xof_section_chain {
  xof_link_order *link_order;
  lang_statement_union *s;
};

struct xof_section {
  const char *name;
  int id;
  int index;
  xof_section *next;
  flagword flags;
  unsigned int user_set_vma : 1;
  unsigned int linker_mark : 1;
  unsigned int linker_has_input : 1;
  unsigned int gc_mark : 1;
  unsigned int segment_mark : 1;
  unsigned int sec_info_type : 3;
  unsigned int use_rela_p : 1;
  unsigned int sec_flg0 : 1;
  unsigned int sec_flg1 : 1;
  unsigned int sec_flg2 : 1;
  unsigned int sec_flg3 : 1;
  unsigned int sec_flg4 : 1;
  unsigned int sec_flg5 : 1;
  // Set when the section's hash entry has room for its format's data after it.
  unsigned int has_format_room : 1;
  xof *owner;
  xof_section *output_section;
  void *used_by_xof;
  xof_size_type size;
  xof_vma output_offset;
  unsigned int alignment_power;
  unsigned int reloc_count;
  xof_section *prev;
  xof_vma vma;
  xof_vma lma;
  file_ptr filepos;
  xof_byte *contents;
  xof_section *kept_section;
  xof_section_chain map_head;
  void *userdata;
  xof_section_extra *extra; // null while the section has none of its members
};

// What few sections have: the section's symbol (every COFF and a.out section,
// few ELF sections of a link), line numbers and constructor relocations (COFF
// and a.out sections), the relocations to be written by the generic writers
// (output sections of relocatable links), and the file position and canonical
// form of the relocations (COFF and a.out sections; an ELF section has its
// relocation headers), the last link of an output section's chain (its
// map_head), the size a section had before the link changed it (merged
// sections, .eh_frame, .stab, output sections while they are sized), the
// entry size of a mergeable section and the index a format numbers a section
// by (COFF and a.out sections, ELF output sections' symbols). They live beside
// the section record, made on first store; the standard sections have fixed
// ones that hold only their symbols.
struct xof_section_extra {
  asymbol *symbol;
  arelent *relocation;
  file_ptr rel_filepos;
  arelent **orelocation;
  alent *lineno;
  file_ptr line_filepos;
  file_ptr moving_line_filepos;
  relent_chain *constructor_chain;
  unsigned int lineno_count;
  unsigned int entsize;
  xof_section_chain map_tail;
  xof_size_type rawsize;
  int target_index;
};

// SEC's symbol if it has been made (a standard section's always is), else null.
inline asymbol *xof_section_made_symbol(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->symbol : nullptr;
}
inline arelent *xof_section_relocation(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->relocation : nullptr;
}
inline file_ptr xof_section_rel_filepos(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->rel_filepos : 0;
}
inline arelent **xof_section_orelocation(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->orelocation : nullptr;
}
inline alent *xof_section_lineno(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->lineno : nullptr;
}
inline unsigned int xof_section_lineno_count(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->lineno_count : 0;
}
inline file_ptr xof_section_line_filepos(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->line_filepos : 0;
}
inline file_ptr xof_section_moving_line_filepos(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->moving_line_filepos : 0;
}
inline relent_chain *xof_section_constructor_chain(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->constructor_chain : nullptr;
}
// The size SEC had before the link changed it, 0 while it has not.
inline xof_size_type xof_section_rawsize(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->rawsize : 0;
}
inline unsigned int xof_section_entsize(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->entsize : 0;
}
inline int xof_section_target_index(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->target_index : 0;
}
// SEC's size before the link changed it: its rawsize when set, else its size.
inline xof_size_type xof_section_input_size(const asection *sec) {
  xof_size_type rawsize = xof_section_rawsize(sec);
  return rawsize != 0 ? rawsize : sec->size;
}
inline xof_section_chain xof_section_map_tail(const asection *sec) {
  return sec->extra != nullptr ? sec->extra->map_tail : xof_section_chain{};
}
// The record to store SEC's rarer members in, made zeroed in its owner's pool when
// it has none; null when it cannot be made (the error is set), and always for
// the standard sections and sections of no object, which no object may hang
// data from.
xof_section_extra *xof_section_extra_of(asection *sec);
// Store into SEC's side record, making it only for a value other than the
// neutral one; false when it cannot be made.
xof_boolean xof_section_set_relocation(asection *sec, arelent *relocation);
xof_boolean xof_section_set_rel_filepos(asection *sec, file_ptr rel_filepos);
// The same, where a standard section also takes the neutral value.
xof_boolean xof_section_set_map_tail(asection *sec, xof_section_chain map_tail);
xof_boolean xof_section_set_rawsize(asection *sec, xof_size_type rawsize);
xof_boolean xof_section_set_entsize(asection *sec, unsigned int entsize);
xof_boolean xof_section_set_target_index(asection *sec, int target_index);

// The four standard sections shared by every object, compared by identity.
#define XOF_COM_SECTION_NAME "*COM*"
#define XOF_UND_SECTION_NAME "*UND*"
#define XOF_ABS_SECTION_NAME "*ABS*"
#define XOF_IND_SECTION_NAME "*IND*"
extern asection _xof_std_section[4];
inline constexpr asection *xof_com_section_ptr = &_xof_std_section[0];
inline constexpr asection *xof_und_section_ptr = &_xof_std_section[1];
inline constexpr asection *xof_abs_section_ptr = &_xof_std_section[2];
inline constexpr asection *xof_ind_section_ptr = &_xof_std_section[3];
#define xof_com_section (*xof_com_section_ptr)
#define xof_und_section (*xof_und_section_ptr)
#define xof_abs_section (*xof_abs_section_ptr)
#define xof_ind_section (*xof_ind_section_ptr)
inline bool xof_is_com_section(const asection *sec) { return sec == xof_com_section_ptr; }
inline bool xof_is_und_section(const asection *sec) { return sec == xof_und_section_ptr; }
inline bool xof_is_abs_section(const asection *sec) { return sec == xof_abs_section_ptr; }
inline bool xof_is_ind_section(const asection *sec) { return sec == xof_ind_section_ptr; }
inline bool xof_is_const_section(const asection *sec) {
  return sec >= _xof_std_section && sec < _xof_std_section + 4;
}

// A section hash entry embeds its section, so a name lookup yields it directly.
// A format may have each entry made with room for its section data after it
// (xof_section_reserve_format_room), so that a section and its data share one
// block.
struct section_hash_entry {
  xof_hash_entry root;
  asection section;
};
// Entries ABFD's section table makes from now on carry BYTES of zeroed room.
void xof_section_reserve_format_room(xof *abfd, unsigned int bytes);
// The zeroed room after SEC's hash entry, or null when its entry has none.
inline void *xof_section_format_room(asection *sec) {
  if (!sec->has_format_room)
    return nullptr;
  auto *sh = reinterpret_cast<section_hash_entry *>(reinterpret_cast<char *>(sec) -
                                                    offsetof(section_hash_entry, section));
  return sh + 1;
}

asection *xof_make_section_with_flags(xof *abfd, const char *name, flagword flags);
// As xof_make_section_with_flags, but the section's entry has no room for its
// format's data: FORMAT_DATA serves instead, which the format's new-section
// hook fills as it would that room.
asection *xof_make_section_with_format_data(xof *abfd, const char *name, flagword flags,
                                            void *format_data);
asection *xof_make_section(xof *abfd, const char *name);
asection *xof_make_section_old_way(xof *abfd, const char *name);
asection *xof_make_section_anyway_with_flags(xof *abfd, const char *name, flagword flags);
asection *xof_make_section_anyway(xof *abfd, const char *name);
xof_boolean _xof_generic_new_section_hook(xof *abfd, asection *newsect);
// A format whose sections' symbols are seldom asked for (ELF) leaves each to be
// made on first use: the symbol is absent until xof_section_symbol is called,
// which every reader of such a section's symbol goes through (null when it
// cannot be made). The slot that holds it, for relocations, is always the one
// in the side record; xof_section_symbol_ptr_ptr makes the symbol first.
asymbol *xof_section_symbol(asection *sec);
asymbol **xof_section_symbol_ptr_ptr(asection *sec);
xof_hash_entry *xof_section_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                         const char *string);

asection *xof_get_section_by_name(xof *abfd, const char *name);
asection *xof_get_section_by_name_if(xof *abfd, const char *name,
                                     xof_boolean (*func)(xof *abfd, asection *sect, void *obj),
                                     void *obj);
void xof_map_over_sections(xof *abfd, void (*operation)(xof *abfd, asection *sect, void *obj),
                           void *user_storage);
asection *xof_sections_find_if(xof *abfd,
                               xof_boolean (*operation)(xof *abfd, asection *sect, void *obj),
                               void *obj);
char *xof_get_unique_section_name(xof *abfd, const char *templat, int *count);
void xof_section_list_clear(xof *abfd);
// Takes section S off the object's section list; its name stays in the table.
void xof_section_list_remove(xof *abfd, asection *s);

xof_boolean xof_set_section_flags(xof *abfd, asection *section, flagword flags);
xof_boolean xof_set_section_size(xof *abfd, asection *section, xof_size_type val);
xof_boolean xof_get_section_contents(xof *abfd, asection *section, void *location, file_ptr offset,
                                     xof_size_type count);
xof_boolean xof_malloc_and_get_section(xof *abfd, asection *section, xof_byte **buf);
xof_boolean xof_set_section_contents(xof *abfd, asection *section, const void *location,
                                     file_ptr offset, xof_size_type count);
xof_boolean xof_generic_is_group_section(xof *abfd, const asection *sec);
xof_boolean xof_generic_discard_group(xof *abfd, asection *group);

// Separate debugging files named by a .gnu_debuglink section.
// Continues a CRC-32 over LEN bytes; start with 0. Feeding the bytes in pieces
// gives the same value as feeding them at once.
unsigned long xof_calc_gnu_debuglink_crc32(unsigned long crc, const unsigned char *buf,
                                           xof_size_type len);
// An empty .gnu_debuglink section sized for the base name of FILENAME; null,
// with xof_error_invalid_operation when ABFD already has one.
asection *xof_create_gnu_debuglink_section(xof *abfd, const char *filename);
// Stores the base name of FILENAME and the checksum of the file's contents.
xof_boolean xof_fill_in_gnu_debuglink_section(xof *abfd, asection *sect, const char *filename);
// The path of the separate debugging file that ABFD names, found beside it, in
// its ".debug" folder or under DIR (null: ".") and with a matching checksum, as
// a heap string the caller frees; null when there is none.
char *xof_follow_gnu_debuglink(xof *abfd, const char *dir);

// ---------------------------------------------------------------------------
// File access

xof_size_type xof_bread(void *ptr, xof_size_type size, xof *abfd);
// Maps bytes OFFSET .. OFFSET + SIZE of ABFD (a file read through the open-file cache, or a
// member of one) privately for as long as ABFD lives, on the first call for ABFD; later
// calls change nothing. False when ABFD has no such mapping afterwards.
xof_boolean xof_make_image(xof *abfd, file_ptr offset, xof_size_type size);
// Whether xof_make_image was called for ABFD.
xof_boolean xof_image_made(const xof *abfd);
// SIZE bytes of ABFD at OFFSET from its mapping, where they may be read and written (a write
// changes only this process's view); null when the mapping does not hold them.
xof_byte *xof_image(xof *abfd, file_ptr offset, xof_size_type size);
// A record whose mapped file was found cut short while it was mapped, if there is one: what
// was read from its mapping since then is not the file's.
const xof *xof_image_cut_short();
xof_size_type xof_bwrite(const void *ptr, xof_size_type size, xof *abfd);
file_ptr xof_tell(xof *abfd);
int xof_seek(xof *abfd, file_ptr position, int direction);
int xof_flush(xof *abfd);
int xof_stat(xof *abfd, struct stat *statbuf);
long xof_get_mtime(xof *abfd);
file_ptr xof_get_size(xof *abfd);
void *xof_mmap(xof *abfd, void *addr, xof_size_type len, int prot, int flags, file_ptr offset);

// ---------------------------------------------------------------------------
// Architectures

enum xof_architecture {
  xof_arch_unknown = 0,
  xof_arch_obscure = 1,
  xof_arch_m68k = 2,
  xof_arch_vax = 3,
  xof_arch_i960 = 4,
  xof_arch_or32 = 5,
  xof_arch_sparc = 6,
  xof_arch_spu = 7,
  xof_arch_mips = 8,
  xof_arch_i386 = 9,
  xof_arch_l1om = 10,
  xof_arch_we32k = 11,
  xof_arch_rs6000 = 24,
  xof_arch_sh = 33,
  xof_arch_last = 78
};

#define MACH_I386 1
#define MACH_I8086 2
#define MACH_I386_INTEL 3
#define MACH_X86_64 0x40
#define MACH_X86_64_INTEL 0x41
#define MACH_L1OM 0x42
#define MACH_L1OM_INTEL 0x43

struct xof_arch_info {
  int bits_per_word;
  int bits_per_address;
  int bits_per_byte;
  xof_architecture arch;
  unsigned long mach;
  const char *arch_name;
  const char *printable_name;
  unsigned int section_align_power;
  xof_boolean the_default;
  const xof_arch_info *(*compatible)(const xof_arch_info *a, const xof_arch_info *b);
  xof_boolean (*scan)(const xof_arch_info *, const char *);
  const xof_arch_info *next;
};
typedef xof_arch_info xof_arch_info_type;

extern const xof_arch_info xof_default_arch_struct;

const xof_arch_info *xof_scan_arch(const char *string);
const xof_arch_info *xof_lookup_arch(xof_architecture arch, unsigned long machine);
const char *xof_printable_arch_mach(xof_architecture arch, unsigned long machine);
unsigned int xof_arch_mach_octets_per_byte(xof_architecture arch, unsigned long machine);
unsigned int xof_octets_per_byte(const xof *abfd);
xof_boolean xof_default_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long mach);
const xof_arch_info *xof_default_compatible(const xof_arch_info *a, const xof_arch_info *b);
xof_boolean xof_default_scan(const xof_arch_info *info, const char *string);
const xof_arch_info *xof_arch_get_compatible(const xof *abfd, const xof *bbfd,
                                             xof_boolean accept_unknowns);
const char **xof_arch_list();
const char *xof_printable_name(const xof *abfd);
xof_architecture xof_get_arch(const xof *abfd);
unsigned long xof_get_mach(const xof *abfd);
unsigned int xof_arch_bits_per_byte(const xof *abfd);
unsigned int xof_arch_bits_per_address(const xof *abfd);
const xof_arch_info *xof_get_arch_info(const xof *abfd);
void xof_set_arch_info(xof *abfd, const xof_arch_info *arg);

// ---------------------------------------------------------------------------
// Byte order and small numeric helpers

uint64_t xof_getb64(const void *p);
uint64_t xof_getl64(const void *p);
int64_t xof_getb_signed_64(const void *p);
int64_t xof_getl_signed_64(const void *p);
xof_vma xof_getb32(const void *p);
xof_vma xof_getl32(const void *p);
xof_signed_vma xof_getb_signed_32(const void *p);
xof_signed_vma xof_getl_signed_32(const void *p);
xof_vma xof_getb16(const void *p);
xof_vma xof_getl16(const void *p);
xof_signed_vma xof_getb_signed_16(const void *p);
xof_signed_vma xof_getl_signed_16(const void *p);
void xof_putb64(uint64_t data, void *p);
void xof_putl64(uint64_t data, void *p);
void xof_putb32(xof_vma data, void *p);
void xof_putl32(xof_vma data, void *p);
void xof_putb16(xof_vma data, void *p);
void xof_putl16(xof_vma data, void *p);
uint64_t xof_get_bits(const void *p, int bits, xof_boolean big_p);
void xof_put_bits(uint64_t data, void *p, int bits, xof_boolean big_p);

unsigned int xof_log2(xof_vma x);
xof_vma read_unsigned_leb128(xof *abfd, const xof_byte *buf, const xof_byte *end,
                             unsigned int *bytes_read_ptr);
xof_signed_vma read_signed_leb128(xof *abfd, const xof_byte *buf, const xof_byte *end,
                                  unsigned int *bytes_read_ptr);

// Heap blocks that report failure through the error code; free them with free().
void *xof_malloc(xof_size_type size);
void *xof_zmalloc(xof_size_type size);
void *xof_malloc2(xof_size_type nmemb, xof_size_type size);
void *xof_zmalloc2(xof_size_type nmemb, xof_size_type size);
void *xof_realloc(void *ptr, xof_size_type size);
void *xof_realloc2(void *ptr, xof_size_type nmemb, xof_size_type size);
void *xof_realloc_or_free(void *ptr, xof_size_type size);

// ---------------------------------------------------------------------------
// Target vectors: constants, byte-order accessors, per-format tables and the
// operation slots in their fixed order.

enum xof_flavour {
  xof_target_unknown_flavour = 0,
  xof_target_aout_flavour,
  xof_target_coff_flavour,
  xof_target_ecoff_flavour,
  xof_target_xcoff_flavour,
  xof_target_elf_flavour,
  xof_target_ieee_flavour,
  xof_target_nlm_flavour,
  xof_target_oasys_flavour,
  xof_target_tekhex_flavour,
  xof_target_srec_flavour,
  xof_target_verilog_flavour,
  xof_target_ihex_flavour,
  xof_target_som_flavour,
  xof_target_os9k_flavour,
  xof_target_versados_flavour,
  xof_target_msdos_flavour,
  xof_target_ovax_flavour,
  xof_target_evax_flavour,
  xof_target_mmo_flavour,
  xof_target_mach_o_flavour,
  xof_target_pef_flavour,
  xof_target_pef_xlib_flavour,
  xof_target_sym_flavour
};

enum xof_endian { XOF_ENDIAN_BIG = 0, XOF_ENDIAN_LITTLE = 1, XOF_ENDIAN_UNKNOWN = 2 };

struct xof_target {
  const char *name;
  xof_flavour flavour;
  xof_endian byteorder;
  xof_endian header_byteorder;
  flagword object_flags;
  flagword section_flags;
  char symbol_leading_char;
  char ar_pad_char;
  unsigned short ar_max_namelen;

  uint64_t (*xof_getx64)(const void *) = xof_getb64;
  int64_t (*xof_getx_signed_64)(const void *) = xof_getb_signed_64;
  void (*xof_putx64)(uint64_t, void *) = xof_putb64;
  xof_vma (*xof_getx32)(const void *) = xof_getb32;
  xof_signed_vma (*xof_getx_signed_32)(const void *) = xof_getb_signed_32;
  void (*xof_putx32)(xof_vma, void *) = xof_putb32;
  xof_vma (*xof_getx16)(const void *) = xof_getb16;
  xof_signed_vma (*xof_getx_signed_16)(const void *) = xof_getb_signed_16;
  void (*xof_putx16)(xof_vma, void *) = xof_putb16;
  uint64_t (*xof_h_getx64)(const void *) = xof_getb64;
  int64_t (*xof_h_getx_signed_64)(const void *) = xof_getb_signed_64;
  void (*xof_h_putx64)(uint64_t, void *) = xof_putb64;
  xof_vma (*xof_h_getx32)(const void *) = xof_getb32;
  xof_signed_vma (*xof_h_getx_signed_32)(const void *) = xof_getb_signed_32;
  void (*xof_h_putx32)(xof_vma, void *) = xof_putb32;
  xof_vma (*xof_h_getx16)(const void *) = xof_getb16;
  xof_signed_vma (*xof_h_getx_signed_16)(const void *) = xof_getb_signed_16;
  void (*xof_h_putx16)(xof_vma, void *) = xof_putb16;

  // Indexed by xof_format.
  const xof_target *(*_xof_check_format[xof_type_end])(xof *);
  xof_boolean (*_xof_set_format[xof_type_end])(xof *);
  xof_boolean (*_xof_write_contents[xof_type_end])(xof *);

  // Generic.
  xof_boolean (*_close_and_cleanup)(xof *);
  xof_boolean (*_xof_free_cached_info)(xof *);
  xof_boolean (*_new_section_hook)(xof *, asection *);
  xof_boolean (*_xof_get_section_contents)(xof *, asection *, void *, file_ptr, xof_size_type);
  xof_boolean (*_xof_get_section_contents_in_window)(xof *, asection *, void *, file_ptr,
                                                     xof_size_type);

  // Copy.
  xof_boolean (*_xof_copy_private_xof_data)(xof *, xof *);
  xof_boolean (*_xof_merge_private_xof_data)(xof *, xof *);
  xof_boolean (*_xof_init_private_section_data)(xof *, asection *, xof *, asection *,
                                                xof_link_info *);
  xof_boolean (*_xof_copy_private_section_data)(xof *, asection *, xof *, asection *);
  xof_boolean (*_xof_copy_private_symbol_data)(xof *, asymbol *, xof *, asymbol *);
  xof_boolean (*_xof_copy_private_header_data)(xof *, xof *);
  xof_boolean (*_xof_set_private_flags)(xof *, flagword);
  xof_boolean (*_xof_print_private_xof_data)(xof *, void *);

  // Core files.
  char *(*_core_file_failing_command)(xof *);
  int (*_core_file_failing_signal)(xof *);
  xof_boolean (*_core_file_matches_executable_p)(xof *, xof *);

  // Archives.
  xof_boolean (*_xof_slurp_armap)(xof *);
  xof_boolean (*_xof_slurp_extended_name_table)(xof *);
  xof_boolean (*_xof_construct_extended_name_table)(xof *, char **, xof_size_type *, const char **);
  void (*_xof_truncate_arname)(xof *, const char *, char *);
  xof_boolean (*write_armap)(xof *, unsigned int, orl *, unsigned int, int);
  void *(*_xof_read_ar_hdr_fn)(xof *);
  xof_boolean (*_xof_write_ar_hdr_fn)(xof *, xof *);
  xof *(*openr_next_archived_file)(xof *, xof *);
  xof *(*_xof_get_elt_at_index)(xof *, symindex);
  int (*_xof_stat_arch_elt)(xof *, struct stat *);
  xof_boolean (*_xof_update_armap_timestamp)(xof *);

  // Symbols.
  long (*_xof_get_symtab_upper_bound)(xof *);
  long (*_xof_canonicalize_symtab)(xof *, asymbol **);
  asymbol *(*_xof_make_empty_symbol)(xof *);
  void (*_xof_print_symbol)(xof *, void *, asymbol *, xof_print_symbol_type);
  void (*_xof_get_symbol_info)(xof *, asymbol *, symbol_info *);
  xof_boolean (*_xof_is_local_label_name)(xof *, const char *);
  xof_boolean (*_xof_is_target_special_symbol)(xof *, asymbol *);
  alent *(*_get_lineno)(xof *, asymbol *);
  xof_boolean (*_xof_find_nearest_line)(xof *, asection *, asymbol **, xof_vma, const char **,
                                        const char **, unsigned int *);
  xof_boolean (*_xof_find_line)(xof *, asymbol **, asymbol *, const char **, unsigned int *);
  xof_boolean (*_xof_find_inliner_info)(xof *, const char **, const char **, unsigned int *);
  asymbol *(*_xof_make_debug_symbol)(xof *, void *, unsigned long);
  long (*_read_minisymbols)(xof *, xof_boolean, void **, unsigned int *);
  asymbol *(*_minisymbol_to_symbol)(xof *, xof_boolean, const void *, asymbol *);

  // Relocations.
  long (*_get_reloc_upper_bound)(xof *, asection *);
  long (*_xof_canonicalize_reloc)(xof *, asection *, arelent **, asymbol **);
  reloc_howto_type *(*reloc_type_lookup)(xof *, xof_reloc_code_real_type);
  reloc_howto_type *(*reloc_name_lookup)(xof *, const char *);

  // Writing.
  xof_boolean (*_xof_set_arch_mach)(xof *, xof_architecture, unsigned long);
  xof_boolean (*_xof_set_section_contents)(xof *, asection *, const void *, file_ptr,
                                           xof_size_type);

  // Linking.
  int (*_xof_sizeof_headers)(xof *, xof_link_info *);
  xof_byte *(*_xof_get_relocated_section_contents)(xof *, xof_link_info *, xof_link_order *,
                                                   xof_byte *, xof_boolean, asymbol **);
  xof_boolean (*_xof_relax_section)(xof *, asection *, xof_link_info *, xof_boolean *);
  xof_link_hash_table *(*_xof_link_hash_table_create)(xof *);
  void (*_xof_link_hash_table_free)(xof_link_hash_table *);
  xof_boolean (*_xof_link_add_symbols)(xof *, xof_link_info *);
  void (*_xof_link_just_syms)(asection *, xof_link_info *);
  void (*_xof_copy_link_hash_symbol_type)(xof *, xof_link_hash_entry *, xof_link_hash_entry *);
  xof_boolean (*_xof_final_link)(xof *, xof_link_info *);
  xof_boolean (*_xof_link_split_section)(xof *, asection *);
  xof_boolean (*_xof_gc_sections)(xof *, xof_link_info *);
  xof_boolean (*_xof_merge_sections)(xof *, xof_link_info *);
  xof_boolean (*_xof_is_group_section)(xof *, const asection *);
  xof_boolean (*_xof_discard_group)(xof *, asection *);
  void (*_section_already_linked)(xof *, asection *, xof_link_info *);
  xof_boolean (*_xof_define_common_symbol)(xof *, xof_link_info *, xof_link_hash_entry *);

  // Dynamic linking.
  long (*_xof_get_dynamic_symtab_upper_bound)(xof *);
  long (*_xof_canonicalize_dynamic_symtab)(xof *, asymbol **);
  long (*_xof_get_synthetic_symtab)(xof *, long, asymbol **, long, asymbol **, asymbol **);
  long (*_xof_get_dynamic_reloc_upper_bound)(xof *);
  long (*_xof_canonicalize_dynamic_reloc)(xof *, arelent **, asymbol **);

  const xof_target *alternative_target;
  const void *backend_data;
};
