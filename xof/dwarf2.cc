// Source places from DWARF 2-4: compilation units, their entries and line
// programs, read lazily one unit at a time and kept per object.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dwarf2.h"
#include "xof/elf-xof.h"
#include "xof/format.h"
#include "xof/libxof.h"
#include "xof/xof-queries.h"

namespace {

// read_abbrevs files abbreviation N in bucket N % 121 and lookup_abbrev searches that bucket, so
// both depend on this one constant. Codes 1 and 122 share bucket 1 and are told apart by their
// number.
constexpr unsigned int ABBREV_HASH_SIZE = 121;

// A block attribute's bytes. DATA points into the section buffer it was read from and is not a
// copy, so that buffer must outlive every unit parsed from it.
struct dwarf_block {
  xof_size_type size;
  xof_byte *data;
};

// One decoded attribute value. read_attribute_value clears str, val and blk and then fills the one
// that suits FORM, so a consumer that expects another kind sees null or 0.
struct attribute {
  unsigned int name;
  unsigned int form;
  // Points into a section buffer. Null also stands for an empty string and for a string offset
  // that could not be resolved.
  char *str;
  uint64_t val;
  dwarf_block *blk;
};

// A list of half-open address ranges, LOW included and HIGH excluded. The first node is embedded
// in its owner, and HIGH == 0 there means that no range has been recorded yet.
struct arange {
  arange *next;
  xof_vma low;
  xof_vma high;
};

struct attr_abbrev {
  unsigned int name;
  unsigned int form;
};

// One abbreviation declaration: the tag and the attribute layout shared by all entries that carry
// its number. NEXT chains the declarations of one hash bucket.
struct abbrev_info {
  unsigned int number;
  unsigned int tag;
  bool has_children;
  unsigned int num_attrs;
  attr_abbrev *attrs;
  abbrev_info *next;
};

// One row of the line table. Rows are linked from the highest address down through prev_line,
// because a line program mostly emits them in rising order and appending is then a single link.
struct line_info {
  line_info *prev_line;
  xof_vma address;
  char *filename;
  unsigned int line;
  unsigned int column;
  unsigned char op_index;
  unsigned char end_sequence;
};

// One file of a line program. DIR counts from 1 in the directory table; 0 means the file is
// relative to the compilation directory.
struct fileinfo {
  char *name;
  unsigned int dir;
  uint64_t time;
  uint64_t size;
};

// A run of rows covering low_pc up to the address of last_line. prev_sequence matters only while
// the line program is being decoded; sort_line_sequences clears it.
struct line_sequence {
  xof_vma low_pc;
  line_sequence *prev_sequence;
  line_info *last_line;
};

// The decoded line program of one unit. Everything it holds is allocated in the pool of ABFD or
// points into the line section's buffer.
struct line_info_table {
  xof *abfd;
  unsigned int num_files;
  unsigned int num_dirs;
  unsigned int num_sequences;
  char *comp_dir;
  char **dirs;
  fileinfo *files;
  // The newest node of a linked list during decoding, but a sorted array of num_sequences elements
  // once sort_line_sequences has run. Code that walks it must know which stage it is in.
  line_sequence *sequences;
  // The row before which the last out-of-order row was inserted. add_line_info tries this place
  // first, so a run of neighbouring out-of-order rows needs no walk from the end each time.
  line_info *lcl_head;
};

// A function or an inlined copy of one. caller_func, caller_file and caller_line describe the
// place of inlining; caller_func stays null for a function that is not an inlined copy.
struct funcinfo {
  funcinfo *prev_func;
  funcinfo *caller_func;
  char *caller_file;
  int caller_line;
  char *file;
  int line;
  int tag;
  char *name;
  arange arange;
  // Null until a symbol lookup matches this function, then the section of that symbol. From then
  // on symbols of other sections no longer match it.
  asection *sec;
};

// A variable entry. It can be matched to a symbol only when STACK is 0, that is, when it was
// marked external or has a fixed address.
struct varinfo {
  varinfo *prev_var;
  char *file;
  int line;
  int tag;
  char *name;
  xof_vma addr;
  asection *sec;
  unsigned int stack : 1;
};

struct dwarf2_debug;

// One compilation unit. Parsing the header fills in the ranges and attributes; the line table,
// functions and variables follow when a lookup first needs them, through
// comp_unit_maybe_decode_line_info.
struct comp_unit {
  comp_unit *next_unit;
  comp_unit *prev_unit;
  xof *abfd;
  arange arange;
  char *name;
  abbrev_info **abbrevs;
  // Set once when the unit has no line program or when decoding fails. Later lookups give up at
  // once instead of decoding and reporting the same trouble again.
  bool error;
  char *comp_dir;
  // Tells whether line_offset was given. An offset of 0 is valid, so the offset alone can't show
  // that it is absent.
  bool stmtlist;
  // Start of the unit at its length field. References within a unit count from here and not from
  // the first byte after the length.
  xof_byte *info_ptr_unit;
  // Start of the info section that holds the unit, inside the joined buffer. DW_FORM_ref_addr
  // values count from here.
  xof_byte *sec_info_ptr;
  xof_byte *first_child_die_ptr;
  xof_byte *end_ptr;
  line_info_table *line_table;
  funcinfo *function_table;
  varinfo *variable_table;
  uint64_t line_offset;
  dwarf2_debug *stash;
  int version;
  unsigned char addr_size;
  unsigned char offset_size;
  // The unit's DW_AT_low_pc, added to the offsets in range lists until a list selects another
  // base.
  xof_vma base_address;
  bool cached;
};

// A section and the address lent to it during a lookup. The address is stored so that every lookup
// on the object uses the same one.
struct adjusted_section {
  asection *section;
  xof_vma adj_vma;
};

// The loaded size of one info section, for finding where a unit lives.
struct info_section {
  asection *section;
  xof_size_type size;
};

// The cache behind the caller's PINFO pointer, kept across lookups. The section buffers are heap
// memory released by _xof_dwarf2_cleanup_debug_info; the rest lives in object pools.
struct dwarf2_debug {
  // Parsed units, newest first. They are searched before any further unit is parsed.
  comp_unit *all_comp_units;
  comp_unit *last_comp_unit;
  // Where the next unit to parse begins. It moves forward only after a unit was read in full, so
  // each lookup resumes where the previous one stopped.
  xof_byte *info_ptr;
  xof_byte *info_ptr_end;
  // The object the debugging information was read from: the one being looked up or its separate
  // debugging file. Units and their tables are allocated in its pool.
  xof *xof_ptr;
  asection *sec;
  xof_byte *sec_info_ptr;
  // Start of the joined info buffer, kept apart from info_ptr because that one moves. Null means
  // that nothing was loaded, which find_line takes as a lasting answer.
  xof_byte *info_ptr_memory;
  asymbol **syms;
  xof_byte *dwarf_abbrev_buffer;
  xof_size_type dwarf_abbrev_size;
  xof_byte *dwarf_line_buffer;
  xof_size_type dwarf_line_size;
  xof_byte *dwarf_str_buffer;
  xof_size_type dwarf_str_size;
  xof_byte *dwarf_ranges_buffer;
  xof_size_type dwarf_ranges_size;
  // The inlined function found by the last nearest-line lookup. _xof_dwarf2_find_inliner_info
  // steps it outwards, one caller at a time.
  funcinfo *inliner_chain;
  unsigned int adjusted_section_count;
  adjusted_section *adjusted_sections;
  // The sections of a relocatable separate debugging file that stand for placed ones.
  unsigned int debug_section_count;
  adjusted_section *debug_sections;
  info_section *info_sections;
  unsigned int info_section_count;
  unsigned int info_section_index;
  bool loaded;
};

// Bounded reads: every value read past END yields 0 and clears OK.
struct reader {
  xof *abfd;
  xof_byte *p;
  xof_byte *end;
  bool ok = true;

  // Compares N with the bytes that remain rather than forming p + n, which a huge N could carry
  // past the address space. Once OK is cleared it stays cleared, so a caller may do several reads
  // and test OK once at the end.
  bool have(xof_size_type n) {
    if (!ok || p > end || static_cast<xof_size_type>(end - p) < n) {
      ok = false;
      return false;
    }
    return true;
  }
  uint64_t u8() {
    if (!have(1))
      return 0;
    return *p++;
  }
  uint64_t u16() {
    if (!have(2))
      return 0;
    uint64_t v = abfd->xvec->xof_getx16(p);
    p += 2;
    return v;
  }
  uint64_t u32() {
    if (!have(4))
      return 0;
    uint64_t v = abfd->xvec->xof_getx32(p);
    p += 4;
    return v;
  }
  uint64_t u64() {
    if (!have(8))
      return 0;
    uint64_t v = abfd->xvec->xof_getx64(p);
    p += 8;
    return v;
  }
  // Reads a value whose width comes from the data, such as an address or an offset. Any width
  // other than 1, 2, 4 or 8 fails the reader.
  uint64_t sized(unsigned int n) {
    switch (n) {
    case 1:
      return u8();
    case 2:
      return u16();
    case 4:
      return u32();
    case 8:
      return u64();
    }
    ok = false;
    return 0;
  }
  // Seven bits per byte, lowest group first, with the top bit set on all but the last byte. The
  // bytes e5 8e 26 give 0x65 + (0x0e << 7) + (0x26 << 14) = 624485. Bits that don't fit in 64 are
  // dropped, but their bytes are still consumed so that the reader stays in step.
  uint64_t uleb() {
    uint64_t result = 0;
    unsigned int shift = 0;
    while (have(1)) {
      xof_byte b = *p++;
      if (shift < 64)
        result |= static_cast<uint64_t>(b & 0x7f) << shift;
      shift += 7;
      if ((b & 0x80) == 0)
        return result;
    }
    return 0;
  }
  // As uleb, but bit 0x40 of the last byte is the sign and is spread over the higher bits. The
  // single byte 7e gives 0x7e with all bits from 7 up set, which is -2.
  int64_t sleb() {
    uint64_t result = 0;
    unsigned int shift = 0;
    while (have(1)) {
      xof_byte b = *p++;
      if (shift < 64)
        result |= static_cast<uint64_t>(b & 0x7f) << shift;
      shift += 7;
      if ((b & 0x80) == 0) {
        // A value that already fills 64 bits carries its own sign; shifting by 64 or more would be
        // undefined.
        if (shift < 64 && (b & 0x40) != 0)
          result |= ~static_cast<uint64_t>(0) << shift;
        return static_cast<int64_t>(result);
      }
    }
    return 0;
  }
  // A terminated string inside the bounds; an unterminated one fails.
  char *str() {
    if (!have(1))
      return nullptr;
    auto *nul = static_cast<xof_byte *>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (nul == nullptr) {
      ok = false;
      return nullptr;
    }
    char *s = reinterpret_cast<char *>(p);
    p = nul + 1;
    return s;
  }
  void skip(xof_size_type n) {
    if (have(n))
      p += n;
  }
};

// Reports the message and sets the error to bad_value. Errors set during a lookup are undone when
// find_line returns, so callers of the public functions see only the message.
void dwarf_error(const char *fmt, auto... args) {
  _xof_error_handler(fmt, args...);
  xof_set_error(xof_error_bad_value);
}

char *pool_strdup(xof *abfd, const char *s) {
  size_t n = std::strlen(s) + 1;
  auto *copy = static_cast<char *>(xof_alloc(abfd, n));
  if (copy != nullptr)
    std::memcpy(copy, s, n);
  return copy;
}

bool is_info_section_name(const char *name) {
  return std::strcmp(name, ".debug_info") == 0 || std::strcmp(name, ".zdebug_info") == 0 ||
         std::strncmp(name, ".gnu.linkonce.wi.", 17) == 0;
}

// Finds the next info section after AFTER, or the first one when AFTER is null. An object can have
// several, so read_debug_info calls this until it returns null.
asection *find_debug_info(xof *abfd, asection *after) {
  for (asection *s = after != nullptr ? after->next : abfd->sections; s != nullptr; s = s->next)
    if (is_info_section_name(s->name))
      return s;
  return nullptr;
}

xof_size_type section_size(asection *s) { return xof_section_input_size(s); }

// The contents of SEC, relocated with SYMS when given, in a heap buffer.
bool read_whole_section(xof *abfd, asection *sec, asymbol **syms, xof_byte **buf,
                        xof_size_type *size) {
  *size = section_size(sec);
  if ((sec->flags & (SECT_CONTENTS_PRESENT | SECT_BUFFERED_CONTENTS)) == 0) {
    // A section that occupies no file space (SHT_NOBITS) holds nothing to
    // decode, however large it says it is.
    *size = 0;
    *buf = static_cast<xof_byte *>(xof_malloc(1));
    return *buf != nullptr;
  }
  if (syms != nullptr) {
    *buf = _xof_simple_get_unlinked_section_contents(abfd, sec, nullptr, syms);
    return *buf != nullptr;
  }
  if (!_xof_section_contents_fit_file(abfd, sec, *size))
    return false;
  *buf = static_cast<xof_byte *>(xof_malloc(*size != 0 ? *size : 1));
  if (*buf == nullptr)
    return false;
  if (*size != 0 && !xof_get_section_contents(abfd, sec, *buf, 0, *size)) {
    free(*buf);
    *buf = nullptr;
    return false;
  }
  return true;
}

// The contents of SEC, a compressed section (".zdebug" or SHF_COMPRESSED), expanded and
// then relocated with SYMS when given: its relocations count in the expanded contents.
bool read_compressed_section(xof *abfd, asection *sec, asymbol **syms, xof_byte **buf,
                             xof_size_type *size) {
  // Read without symbols first: the relocation offsets refer to the expanded bytes, so applying
  // them to the compressed ones would corrupt the stream.
  if (!read_whole_section(abfd, sec, nullptr, buf, size))
    return false;
  bool expanded = xof_section_is_zdebug(sec)
                      ? xof_uncompress_section_contents(buf, size)
                      : _xof_uncompress_elf_section_contents(abfd, buf, size);
  if (!expanded) {
    dwarf_error("Dwarf Error: unable to decompress %s section.", sec->name);
    free(*buf);
    *buf = nullptr;
    return false;
  }
  if (syms != nullptr &&
      _xof_simple_relocate_expanded_contents(abfd, sec, *buf, *size, syms) == nullptr) {
    free(*buf);
    *buf = nullptr;
    return false;
  }
  return true;
}

// Loads a section into *BUF on the first call and reuses it afterwards, then checks OFFSET on
// every call. Callers may therefore add OFFSET to the buffer without a test of their own. On
// failure to load, *BUF stays null and the next call tries again.
bool read_section(xof *abfd, const char *name, const char *compressed_name, asymbol **syms,
                  uint64_t offset, xof_byte **buf, xof_size_type *size) {
  if (*buf == nullptr) {
    asection *sec = xof_get_section_by_name(abfd, name);
    if (sec == nullptr)
      sec = xof_get_section_by_name(abfd, compressed_name);
    bool compressed = sec != nullptr && xof_section_is_compressed(sec);
    if (sec == nullptr) {
      dwarf_error("Dwarf Error: Can't find %s section.", name);
      return false;
    }
    if (compressed ? !read_compressed_section(abfd, sec, syms, buf, size)
                   : !read_whole_section(abfd, sec, syms, buf, size))
      return false;
  }
  // Offset 0 passes even for an empty section, so a caller must still bound its reads by *SIZE.
  // With a size of 0x40, offset 0x3f is accepted and 0x40 is refused.
  if (offset != 0 && offset >= *size) {
    dwarf_error("Dwarf Error: Offset (%lu) greater than or equal to %s size (%lu).",
                static_cast<unsigned long>(offset), name, static_cast<unsigned long>(*size));
    return false;
  }
  return true;
}

// Reads a target address and, on ELF targets that ask for it, sign-extends it to 64 bits so that
// it compares equal to section addresses kept in that form.
uint64_t read_address(comp_unit *unit, reader &r) {
  uint64_t v = r.sized(unit->addr_size);
  bool sign = unit->abfd->xvec->flavour == xof_target_elf_flavour &&
              get_elf_backend_data(unit->abfd)->sign_extend_vma;
  if (sign && unit->addr_size < 8) {
    unsigned int bits = unit->addr_size * 8;
    uint64_t top = static_cast<uint64_t>(1) << (bits - 1);
    // Flipping the top bit and subtracting it again copies it upwards. For 4 bytes, 0x80001000
    // becomes 0x1000 and then 0xffffffff80001000, while 0x1000 comes out unchanged.
    v = (v ^ top) - top;
  }
  return v;
}

abbrev_info *lookup_abbrev(unsigned int number, abbrev_info **abbrevs) {
  for (abbrev_info *a = abbrevs[number % ABBREV_HASH_SIZE]; a != nullptr; a = a->next)
    if (a->number == number)
      return a;
  return nullptr;
}

// Builds the hash table of the abbreviations that start at OFFSET. The table belongs to one unit,
// because each unit numbers its abbreviations afresh. Null means failure; an empty table is a
// valid result, and a lookup in it finds nothing.
abbrev_info **read_abbrevs(xof *abfd, uint64_t offset, dwarf2_debug *stash) {
  if (!read_section(abfd, ".debug_abbrev", ".zdebug_abbrev", stash->syms, offset,
                    &stash->dwarf_abbrev_buffer, &stash->dwarf_abbrev_size))
    return nullptr;
  auto **abbrevs =
      static_cast<abbrev_info **>(xof_zalloc2(abfd, ABBREV_HASH_SIZE, sizeof(abbrev_info *)));
  if (abbrevs == nullptr)
    return nullptr;
  reader r{abfd, stash->dwarf_abbrev_buffer + offset,
           stash->dwarf_abbrev_buffer + stash->dwarf_abbrev_size};
  std::vector<attr_abbrev> attrs;
  while (r.p < r.end) {
    uint64_t number = r.uleb();
    // Number 0 ends the table. A number that is already filed ends it too, so the first
    // declaration of a number is the one that stands.
    if (!r.ok || number == 0 || number > 0xffffffffu ||
        lookup_abbrev(static_cast<unsigned int>(number), abbrevs) != nullptr)
      break;
    auto *a = static_cast<abbrev_info *>(xof_zalloc(abfd, sizeof(abbrev_info)));
    if (a == nullptr)
      return nullptr;
    a->number = static_cast<unsigned int>(number);
    a->tag = static_cast<unsigned int>(r.uleb());
    a->has_children = r.u8() != 0;
    attrs.clear();
    for (;;) {
      uint64_t name = r.uleb();
      uint64_t form = r.uleb();
      // Only a pair of zeros ends the attribute list; a pair with one zero is kept like any other.
      if (!r.ok || (name == 0 && form == 0))
        break;
      attrs.push_back({static_cast<unsigned int>(name), static_cast<unsigned int>(form)});
    }
    if (!attrs.empty()) {
      a->attrs = static_cast<attr_abbrev *>(xof_alloc2(abfd, attrs.size(), sizeof(attr_abbrev)));
      if (a->attrs == nullptr)
        return nullptr;
      std::copy(attrs.begin(), attrs.end(), a->attrs);
    }
    a->num_attrs = static_cast<unsigned int>(attrs.size());
    unsigned int bucket = a->number % ABBREV_HASH_SIZE;
    a->next = abbrevs[bucket];
    abbrevs[bucket] = a;
    // An entry cut off by the end of the section is filed with what was read of it, and then the
    // loop stops.
    if (!r.ok)
      break;
  }
  return abbrevs;
}

// Decodes one value at P and returns the position after it, or null on failure. Entries have no
// length of their own, so even an attribute nobody wants must be decoded to find the next one.
xof_byte *read_attribute_value(attribute *attr, unsigned int form, comp_unit *unit, xof_byte *p,
                               xof_byte *end, int depth = 0) {
  xof *abfd = unit->abfd;
  reader r{abfd, p, end};
  attr->form = form;
  attr->str = nullptr;
  attr->val = 0;
  attr->blk = nullptr;
  // The size is checked against the unit before anything is allocated, and the bytes are referred
  // to in place.
  auto block = [&](uint64_t size) -> bool {
    if (!r.ok || !r.have(size))
      return false;
    auto *blk = static_cast<dwarf_block *>(xof_alloc(abfd, sizeof(dwarf_block)));
    if (blk == nullptr)
      return false;
    blk->size = size;
    blk->data = r.p;
    r.p += size;
    attr->blk = blk;
    return true;
  };
  switch (form) {
  case DW_FORM_addr:
    attr->val = read_address(unit, r);
    break;
  case DW_FORM_ref_addr:
    // Version 2 gave this form the size of an address; from version 3 on it has the size of a
    // section offset. Reading the wrong width would shift every attribute after it.
    attr->val = unit->version == 2 ? r.sized(unit->addr_size) : r.sized(unit->offset_size);
    break;
  case DW_FORM_sec_offset:
    attr->val = r.sized(unit->offset_size);
    break;
  case DW_FORM_block1:
    if (!block(r.u8()))
      return nullptr;
    break;
  case DW_FORM_block2:
    if (!block(r.u16()))
      return nullptr;
    break;
  case DW_FORM_block4:
    if (!block(r.u32()))
      return nullptr;
    break;
  case DW_FORM_block:
  case DW_FORM_exprloc:
    if (!block(r.uleb()))
      return nullptr;
    break;
  case DW_FORM_data1:
  case DW_FORM_flag:
  case DW_FORM_ref1:
    attr->val = r.u8();
    break;
  case DW_FORM_data2:
  case DW_FORM_ref2:
    attr->val = r.u16();
    break;
  case DW_FORM_data4:
  case DW_FORM_ref4:
    attr->val = r.u32();
    break;
  case DW_FORM_data8:
  case DW_FORM_ref8:
  case DW_FORM_ref_sig8:
    attr->val = r.u64();
    break;
  case DW_FORM_sdata:
    attr->val = static_cast<uint64_t>(r.sleb());
    break;
  case DW_FORM_udata:
  case DW_FORM_ref_udata:
    attr->val = r.uleb();
    break;
  case DW_FORM_flag_present:
    attr->val = 1;
    break;
  case DW_FORM_string:
    attr->str = r.str();
    // An empty name is turned into null, so callers need only one test for a missing name.
    if (attr->str != nullptr && *attr->str == 0)
      attr->str = nullptr;
    break;
  case DW_FORM_strp: {
    uint64_t offset = r.sized(unit->offset_size);
    if (!r.ok)
      break;
    dwarf2_debug *stash = unit->stash;
    // A string section that can't be read costs only the name: the offset has been consumed, so
    // decoding goes on with the next attribute.
    if (!read_section(abfd, ".debug_str", ".zdebug_str", stash->syms, offset,
                      &stash->dwarf_str_buffer, &stash->dwarf_str_size))
      break;
    if (offset >= stash->dwarf_str_size)
      break;
    const xof_byte *s = stash->dwarf_str_buffer + offset;
    // The string must end inside the section, since later users treat it as a plain C string.
    if (std::memchr(s, 0, static_cast<size_t>(stash->dwarf_str_size - offset)) != nullptr &&
        *s != 0)
      attr->str = reinterpret_cast<char *>(stash->dwarf_str_buffer + offset);
    break;
  }
  case DW_FORM_indirect: {
    uint64_t inner = r.uleb();
    // An indirect form naming itself again could nest without end.
    if (!r.ok || depth > 0 || inner > 0xffff)
      break;
    return read_attribute_value(attr, static_cast<unsigned int>(inner), unit, r.p, end, depth + 1);
  }
  // The length of an unknown form is unknown too, so nothing after it could be found and the unit
  // is given up.
  default:
    dwarf_error("Dwarf Error: Invalid or unhandled FORM value: %u.", form);
    return nullptr;
  }
  if (!r.ok) {
    dwarf_error("Dwarf Error: attribute of form %u runs past the end of its unit.", form);
    return nullptr;
  }
  return r.p;
}

xof_byte *read_attribute(attribute *attr, attr_abbrev *abbrev, comp_unit *unit, xof_byte *p,
                         xof_byte *end) {
  attr->name = abbrev->name;
  return read_attribute_value(attr, abbrev->form, unit, p, end);
}

// Tells how to read DW_AT_high_pc: with a constant form it is a length counted from low_pc, with
// an address form it is the end address itself.
bool is_constant_form(unsigned int form) {
  switch (form) {
  case DW_FORM_data1:
  case DW_FORM_data2:
  case DW_FORM_data4:
  case DW_FORM_data8:
  case DW_FORM_udata:
  case DW_FORM_sdata:
    return true;
  }
  return false;
}

// Records a range in the list that starts at FIRST, widening a node that touches it where
// possible. With 0x100-0x120 present, adding 0x120-0x140 leaves the single node 0x100-0x140. Nodes
// are not joined with one another, and overlaps stay as they are, which the membership tests
// tolerate.
bool arange_add(xof *abfd, arange *first, xof_vma low, xof_vma high) {
  if (first->high == 0) {
    first->low = low;
    first->high = high;
    return true;
  }
  for (arange *a = first; a != nullptr; a = a->next) {
    if (a->high == low) {
      a->high = high;
      return true;
    }
    if (a->low == high) {
      a->low = low;
      return true;
    }
  }
  auto *a = static_cast<arange *>(xof_zalloc(abfd, sizeof(arange)));
  if (a == nullptr)
    return false;
  a->low = low;
  a->high = high;
  // New nodes go directly behind the first, which is embedded in its owner and can't be replaced.
  a->next = first->next;
  first->next = a;
  return true;
}

// Adds the ranges listed at OFFSET to FIRST. Each pair is relative to a base that starts as the
// unit's low_pc; a pair of zeros ends the list. Ranges added before a failure remain in place.
bool read_rangelist(comp_unit *unit, arange *first, uint64_t offset) {
  dwarf2_debug *stash = unit->stash;
  if (!read_section(unit->abfd, ".debug_ranges", ".zdebug_ranges", stash->syms, offset,
                    &stash->dwarf_ranges_buffer, &stash->dwarf_ranges_size))
    return false;
  reader r{unit->abfd, stash->dwarf_ranges_buffer + offset,
           stash->dwarf_ranges_buffer + stash->dwarf_ranges_size};
  xof_vma base = unit->base_address;
  // The largest address marks a base selection: with 4-byte addresses it is 0xffffffff. The pairs
  // are read without sign extension so that they can be compared with it. The 8-byte case stands
  // apart because a shift by 64 is undefined.
  uint64_t all_ones = unit->addr_size >= 8
                          ? ~static_cast<uint64_t>(0)
                          : (static_cast<uint64_t>(1) << (unit->addr_size * 8)) - 1;
  for (;;) {
    uint64_t low = r.sized(unit->addr_size);
    uint64_t high = r.sized(unit->addr_size);
    if (!r.ok) {
      dwarf_error("Dwarf Error: range list at offset %lu runs past the end of .debug_ranges.",
                  static_cast<unsigned long>(offset));
      return false;
    }
    if (low == 0 && high == 0)
      return true;
    if (low == all_ones && high != all_ones)
      base = high;
    else if (!arange_add(unit->abfd, first, base + low, base + high))
      return false;
  }
}

// Joined names are kept in the pool: they live as long as the object.
char *concat_filename(line_info_table *table, unsigned int file) {
  // File numbers count from 1, so 0 names no file. Wrong numbers give "<unknown>" rather than a
  // failure, and the line number beside it remains usable.
  if (file == 0)
    return pool_strdup(table->abfd, "<unknown>");
  if (file - 1 >= table->num_files) {
    dwarf_error("Dwarf Error: mangled line number section (bad file number).");
    return pool_strdup(table->abfd, "<unknown>");
  }
  const char *filename = table->files[file - 1].name;
  // Accepts Unix and DOS roots, since an object may have been built on another host: "/a", "\a"
  // and "c:a" all count as absolute.
  auto is_absolute = [](const char *s) {
    return s[0] == '/' || s[0] == '\\' || (s[0] != 0 && s[1] == ':');
  };
  if (is_absolute(filename))
    return pool_strdup(table->abfd, filename);
  const char *dir = nullptr;
  unsigned int dir_index = table->files[file - 1].dir;
  // A directory index beyond the table is taken as no directory.
  if (dir_index != 0 && dir_index <= table->num_dirs)
    dir = table->dirs[dir_index - 1];
  const char *parts[3] = {nullptr, nullptr, nullptr};
  // The directory of the file may itself be relative, in which case the compilation directory goes
  // in front. "/src", "lib" and "a.c" give "/src/lib/a.c"; an absolute "/lib" gives "/lib/a.c".
  if (dir == nullptr || !is_absolute(dir)) {
    const char *comp_dir = table->comp_dir;
    if (comp_dir != nullptr && dir != nullptr)
      parts[0] = comp_dir, parts[1] = dir, parts[2] = filename;
    else if (comp_dir != nullptr)
      parts[0] = comp_dir, parts[1] = filename;
    else if (dir != nullptr)
      parts[0] = dir, parts[1] = filename;
    else
      parts[0] = filename;
  } else {
    parts[0] = dir, parts[1] = filename;
  }
  // Each part is counted with one separator, and the initial 1 is for the terminator. "/src",
  // "lib" and "a.c" reserve 14 bytes for a result that takes 13.
  size_t len = 1;
  for (const char *part : parts)
    if (part != nullptr)
      len += std::strlen(part) + 1;
  auto *name = static_cast<char *>(xof_alloc(table->abfd, len));
  if (name == nullptr)
    return nullptr;
  name[0] = 0;
  // The used parts come first in the array, so the first null ends the name.
  for (int i = 0; i < 3 && parts[i] != nullptr; i++) {
    if (i != 0)
      std::strcat(name, "/");
    std::strcat(name, parts[i]);
  }
  return name;
}

// The order of rows: by address, then by op_index, and at the same place a normal row counts as
// later than an end row.
bool new_line_sorts_after(const line_info *a, const line_info *b) {
  return a->address > b->address ||
         (a->address == b->address &&
          (a->op_index > b->op_index ||
           (a->op_index == b->op_index && !a->end_sequence && b->end_sequence)));
}

// Adds a row to the newest sequence, or opens a new sequence when there is none or the newest has
// ended. Rows may arrive out of order, and the list is kept sorted by new_line_sorts_after
// throughout.
bool add_line_info(line_info_table *table, xof_vma address, unsigned char op_index,
                   const char *filename, unsigned int line, unsigned int column,
                   bool end_sequence) {
  auto *info = static_cast<line_info *>(xof_zalloc(table->abfd, sizeof(line_info)));
  if (info == nullptr)
    return false;
  info->address = address;
  info->op_index = op_index;
  info->line = line;
  info->column = column;
  info->end_sequence = end_sequence;
  if (filename != nullptr && filename[0] != 0) {
    info->filename = pool_strdup(table->abfd, filename);
    if (info->filename == nullptr)
      return false;
  }

  line_sequence *seq = table->sequences;
  if (seq != nullptr && seq->last_line->address == address &&
      seq->last_line->op_index == op_index && seq->last_line->end_sequence == end_sequence) {
    // Only the last of several rows at one place is kept.
    if (table->lcl_head == seq->last_line)
      table->lcl_head = info;
    // The new row takes over the link of the one it replaces, which drops out of the list.
    // lcl_head has to move as well, or a later insertion would hang its row on the dropped one.
    info->prev_line = seq->last_line->prev_line;
    seq->last_line = info;
  } else if (seq == nullptr || seq->last_line->end_sequence) {
    seq = static_cast<line_sequence *>(xof_zalloc(table->abfd, sizeof(line_sequence)));
    if (seq == nullptr)
      return false;
    seq->low_pc = address;
    seq->prev_sequence = table->sequences;
    seq->last_line = info;
    table->lcl_head = info;
    table->sequences = seq;
    // sort_line_sequences sizes its array by this count, so it must match the length of the list.
    table->num_sequences++;
  } else if (new_line_sorts_after(info, seq->last_line)) {
    info->prev_line = seq->last_line;
    seq->last_line = info;
    if (table->lcl_head == nullptr)
      table->lcl_head = info;
  } else {
    // Tests whether the new row belongs directly before lcl_head. If not, the walk from the end
    // finds the pair it falls between: with rows at 0x10, 0x20 and 0x40, a row at 0x30 stops at
    // upper 0x40 and lower 0x20.
    if (!(!new_line_sorts_after(info, table->lcl_head) &&
          (table->lcl_head->prev_line == nullptr ||
           new_line_sorts_after(info, table->lcl_head->prev_line)))) {
      line_info *upper = seq->last_line;
      line_info *lower = upper->prev_line;
      while (lower != nullptr) {
        if (!new_line_sorts_after(info, upper) && new_line_sorts_after(info, lower))
          break;
        upper = lower;
        lower = lower->prev_line;
      }
      table->lcl_head = upper;
    }
    info->prev_line = table->lcl_head->prev_line;
    table->lcl_head->prev_line = info;
    // Only this branch can place a row below the start of the sequence; the others append, replace
    // a row at the same address or begin a sequence.
    if (address < seq->low_pc)
      seq->low_pc = address;
  }
  return true;
}

// Copies the list of sequences into an array that is sorted and free of overlaps, as
// lookup_address_in_line_info_table needs. It must run once, after the last row was added, because
// the result is no longer a linked list.
bool sort_line_sequences(line_info_table *table) {
  unsigned int n = table->num_sequences;
  if (n == 0)
    return true;
  auto *seqs = static_cast<line_sequence *>(xof_alloc2(table->abfd, n, sizeof(line_sequence)));
  if (seqs == nullptr)
    return false;
  unsigned int i = 0;
  for (line_sequence *s = table->sequences; s != nullptr; s = s->prev_sequence) {
    XOF_ASSERT(i < n);
    seqs[i] = *s;
    seqs[i++].prev_sequence = nullptr;
  }
  XOF_ASSERT(i == n);
  // Of sequences with the same start the longest comes first, so the loop below meets the
  // enclosing one before those nested in it.
  std::sort(seqs, seqs + n, [](const line_sequence &a, const line_sequence &b) {
    if (a.low_pc != b.low_pc)
      return a.low_pc < b.low_pc;
    if (a.last_line->address != b.last_line->address)
      return a.last_line->address > b.last_line->address;
    return a.last_line->op_index > b.last_line->op_index;
  });
  // Nested sequences go and overlaps are trimmed so a binary search works.
  xof_vma last_high = seqs[0].last_line->address;
  unsigned int kept = 1;
  for (i = 1; i < n; i++) {
    // After 0x100-0x200, a sequence 0x180-0x1c0 is dropped, while 0x180-0x240 is cut to
    // 0x200-0x240. Addresses in an overlap thus belong to the sequence that starts first.
    if (seqs[i].low_pc < last_high) {
      if (seqs[i].last_line->address <= last_high)
        continue;
      seqs[i].low_pc = last_high;
    }
    last_high = seqs[i].last_line->address;
    seqs[kept++] = seqs[i];
  }
  table->sequences = seqs;
  table->num_sequences = kept;
  return true;
}

// Reads what follows the name of a file entry. The entry is pushed before the reads are checked,
// so a caller must give up the table when this returns false.
bool read_file_entry(reader &r, std::vector<fileinfo> &files, char *name) {
  fileinfo f{};
  f.name = name;
  f.dir = static_cast<unsigned int>(r.uleb());
  f.time = r.uleb();
  f.size = r.uleb();
  files.push_back(f);
  return r.ok;
}

// Runs the unit's line program and returns its table, or null on failure. Besides the table it
// adds the span of each finished sequence to the unit's ranges, which is how a unit without range
// attributes becomes findable by address.
line_info_table *decode_line_info(comp_unit *unit, dwarf2_debug *stash) {
  xof *abfd = unit->abfd;
  if (!read_section(abfd, ".debug_line", ".zdebug_line", stash->syms, unit->line_offset,
                    &stash->dwarf_line_buffer, &stash->dwarf_line_size))
    return nullptr;
  auto *table = static_cast<line_info_table *>(xof_zalloc(abfd, sizeof(line_info_table)));
  if (table == nullptr)
    return nullptr;
  table->abfd = abfd;
  table->comp_dir = unit->comp_dir;

  xof_byte *buf_end = stash->dwarf_line_buffer + stash->dwarf_line_size;
  reader r{abfd, stash->dwarf_line_buffer + unit->line_offset, buf_end};
  auto mangled = [&]() -> line_info_table * {
    dwarf_error("Dwarf Error: mangled line number section.");
    return nullptr;
  };
  uint64_t length = r.u32();
  unsigned int offset_size = 4;
  // 0xffffffff announces an 8-byte length and 8-byte offsets. With 8-byte addresses, a zero word
  // is taken as the upper half of a plain 8-byte length, and the next word as its lower half.
  if (length == 0xffffffff) {
    length = r.u64();
    offset_size = 8;
  } else if (length == 0 && unit->addr_size == 8) {
    length = r.u32();
    offset_size = 8;
  }
  if (!r.ok || length > static_cast<uint64_t>(buf_end - r.p))
    return mangled();
  xof_byte *program_end = r.p + length;
  // From here on the reader is held to this unit's program and can't run into the next one.
  r.end = program_end;
  unsigned int version = static_cast<unsigned int>(r.u16());
  if (r.ok && (version < 2 || version > 4)) {
    dwarf_error("Dwarf Error: Unhandled .debug_line version %d.", static_cast<int>(version));
    return nullptr;
  }
  // The header length is read only to step over it; the opcodes are taken to begin right after the
  // file table.
  r.sized(offset_size);
  unsigned int min_insn_length = static_cast<unsigned int>(r.u8());
  // The field exists from version 4 on; reading it in an older header would shift all the fields
  // that follow. Zero is refused because advance divides by it.
  unsigned int max_ops = version >= 4 ? static_cast<unsigned int>(r.u8()) : 1;
  if (r.ok && max_ops == 0) {
    dwarf_error("Dwarf Error: Invalid maximum operations per instruction.");
    return nullptr;
  }
  bool default_is_stmt = r.u8() != 0;
  // The byte is signed, so that special opcodes can step backwards: 0xfb means -5.
  int line_base = static_cast<signed char>(r.u8());
  unsigned int line_range = static_cast<unsigned int>(r.u8());
  unsigned int opcode_base = static_cast<unsigned int>(r.u8());
  // line_range is a divisor below, and an opcode_base of 0 would leave no slot for opcode 0, the
  // extended one.
  if (!r.ok || line_range == 0 || opcode_base == 0)
    return mangled();
  // Operand counts indexed by opcode. Slot 0 is a filler, since the header describes the opcodes
  // from 1 to opcode_base - 1.
  std::vector<unsigned char> opcode_lengths(opcode_base, 1);
  for (unsigned int i = 1; i < opcode_base; i++)
    opcode_lengths[i] = static_cast<unsigned char>(r.u8());

  std::vector<char *> dirs;
  for (;;) {
    char *dir = r.str();
    if (!r.ok)
      return mangled();
    if (*dir == 0)
      break;
    dirs.push_back(dir);
  }
  std::vector<fileinfo> files;
  for (;;) {
    char *name = r.str();
    if (!r.ok)
      return mangled();
    if (*name == 0)
      break;
    if (!read_file_entry(r, files, name))
      return mangled();
  }
  // Copies the tables into the pool where concat_filename can see them. It runs again whenever the
  // program defines a further file; the earlier arrays then simply stay in the pool.
  auto publish_tables = [&]() -> bool {
    table->num_dirs = static_cast<unsigned int>(dirs.size());
    table->num_files = static_cast<unsigned int>(files.size());
    table->dirs = static_cast<char **>(xof_alloc2(abfd, dirs.size() + 1, sizeof(char *)));
    table->files = static_cast<fileinfo *>(xof_alloc2(abfd, files.size() + 1, sizeof(fileinfo)));
    if (table->dirs == nullptr || table->files == nullptr)
      return false;
    std::copy(dirs.begin(), dirs.end(), table->dirs);
    std::copy(files.begin(), files.end(), table->files);
    return true;
  };
  if (!publish_tables())
    return nullptr;

  // Each turn decodes one sequence, and the state registers start afresh for it as the standard
  // requires.
  while (r.p < program_end) {
    xof_vma address = 0;
    unsigned char op_index = 0;
    char *filename = table->num_files != 0 ? concat_filename(table, 1) : nullptr;
    unsigned int line = 1;
    unsigned int column = 0;
    bool is_stmt = default_is_stmt;
    bool end_sequence = false;
    xof_vma low_pc = ~static_cast<xof_vma>(0);
    xof_vma high_pc = 0;
    // Moves on by D operations. With one operation per instruction this is a plain multiplication.
    // Otherwise, with 3 operations per 16-byte instruction and op_index 2, an advance of 2 makes 4
    // operations: one whole instruction, so address + 16, and op_index 1.
    auto advance = [&](uint64_t d) {
      if (max_ops == 1) {
        address += d * min_insn_length;
      } else {
        address += ((op_index + d) / max_ops) * min_insn_length;
        op_index = static_cast<unsigned char>((op_index + d) % max_ops);
      }
    };
    // Emits a row and widens the span of the sequence. The end row takes part too: its address
    // lies one past the last instruction, which makes high_pc an exclusive end.
    auto append = [&]() -> bool {
      if (!add_line_info(table, address, op_index, filename, line, column, end_sequence))
        return false;
      if (address < low_pc)
        low_pc = address;
      if (address > high_pc)
        high_pc = address;
      return true;
    };
    while (!end_sequence) {
      // A sequence must end inside its program.
      if (r.p >= program_end)
        return mangled();
      unsigned int op = static_cast<unsigned int>(r.u8());
      // This test must come before the switch: with a small opcode_base, numbers that are standard
      // opcodes elsewhere are special ones here.
      if (op >= opcode_base) {
        // A special opcode moves address and line together and emits a row. With opcode_base 13,
        // line_base -5 and line_range 14, opcode 75 gives adj 62: 62 / 14 = 4 operations on, and
        // -5 + 62 % 14 = 1 line on.
        unsigned int adj = op - opcode_base;
        advance(adj / line_range);
        line += line_base + static_cast<int>(adj % line_range);
        if (!append())
          return nullptr;
        continue;
      }
      switch (op) {
      case DW_LNS_extended_op: {
        uint64_t len = r.uleb();
        xof_byte *op_start = r.p;
        unsigned int sub = static_cast<unsigned int>(r.u8());
        if (!r.ok || len == 0 || len > static_cast<uint64_t>(program_end - op_start))
          return mangled();
        switch (sub) {
        case DW_LNE_end_sequence:
          end_sequence = true;
          if (!append())
            return nullptr;
          // Must follow append, which counts the end address into high_pc.
          if (!arange_add(unit->abfd, &unit->arange, low_pc, high_pc))
            return nullptr;
          break;
        case DW_LNE_set_address:
          address = read_address(unit, r);
          op_index = 0;
          break;
        case DW_LNE_define_file: {
          char *name = r.str();
          // The tables are published again at once, because the next DW_LNS_set_file may already
          // name the new file.
          if (!r.ok || !read_file_entry(r, files, name) || !publish_tables())
            return mangled();
          break;
        }
        case DW_LNE_set_discriminator:
          r.uleb();
          break;
        default:
          return mangled();
        }
        break;
      }
      case DW_LNS_copy:
        if (!append())
          return nullptr;
        break;
      case DW_LNS_advance_pc:
        advance(r.uleb());
        break;
      case DW_LNS_advance_line:
        line += static_cast<int>(r.sleb());
        break;
      case DW_LNS_set_file:
        filename = concat_filename(table, static_cast<unsigned int>(r.uleb()));
        break;
      case DW_LNS_set_column:
        column = static_cast<unsigned int>(r.uleb());
        break;
      case DW_LNS_negate_stmt:
        is_stmt = !is_stmt;
        break;
      case DW_LNS_set_basic_block:
        break;
      case DW_LNS_const_add_pc:
        // The address step of special opcode 255, without its line step and without a row. With
        // opcode_base 13 and line_range 14 it is 242 / 14 = 17 operations.
        advance((255 - opcode_base) / line_range);
        break;
      case DW_LNS_fixed_advance_pc:
        // The operand is a plain 2-byte number that is not multiplied by the instruction length.
        address += r.u16();
        op_index = 0;
        break;
      default:
        // A standard opcode unknown to this reader is stepped over by the operand count its header
        // declares.
        for (unsigned int i = 0; i < opcode_lengths[op]; i++)
          r.uleb();
        break;
      }
      if (!r.ok)
        return mangled();
    }
    (void)is_stmt;
  }
  if (!sort_line_sequences(table))
    return nullptr;
  return table;
}

// Finds the row that covers ADDR: a binary search for the sequence, then a walk down its rows. It
// relies on the sorted, disjoint array made by sort_line_sequences.
bool lookup_address_in_line_info_table(line_info_table *table, xof_vma addr,
                                       const char **filename_ptr, unsigned int *line_ptr) {
  unsigned int low = 0, high = table->num_sequences;
  line_sequence *seq = nullptr;
  while (low < high) {
    unsigned int mid = (low + high) / 2;
    line_sequence *s = &table->sequences[mid];
    if (addr < s->low_pc)
      high = mid;
    else if (addr >= s->last_line->address)
      low = mid + 1;
    else {
      seq = s;
      break;
    }
  }
  if (seq != nullptr) {
    // The walk goes from the highest row down to the first that starts at or below ADDR. With rows
    // at 0x10 and 0x18 and an end at 0x20, address 0x1a stops at 0x18.
    line_info *each = seq->last_line;
    while (each != nullptr && addr < each->address)
      each = each->prev_line;
    if (each != nullptr && !each->end_sequence && each != seq->last_line) {
      *filename_ptr = each->filename;
      *line_ptr = each->line;
      return true;
    }
  }
  *filename_ptr = nullptr;
  return false;
}

// Finds a function whose ranges cover ADDR. An inlined copy lies within the range of its caller,
// so several can match, and a narrower match is preferred over a wider one.
bool lookup_address_in_function_table(comp_unit *unit, xof_vma addr, funcinfo **function_ptr,
                                      const char **functionname_ptr) {
  funcinfo *best = nullptr;
  for (funcinfo *each = unit->function_table; each != nullptr; each = each->prev_func)
    for (arange *a = &each->arange; a != nullptr; a = a->next)
      if (addr >= a->low && addr < a->high) {
        if (best == nullptr || a->high - a->low < best->arange.high - best->arange.low)
          best = each;
      }
  if (best == nullptr)
    return false;
  *functionname_ptr = best->name;
  *function_ptr = best;
  return true;
}

// The name of the entry ATTR refers to; DEPTH ends reference chains that loop.
char *find_abstract_instance_name(comp_unit *unit, attribute *attr, int depth = 0) {
  if (depth > 16)
    return nullptr;
  xof_byte *info_ptr;
  xof_byte *lo, *hi;
  if (attr->form == DW_FORM_ref_addr) {
    if (attr->val == 0)
      return nullptr;
    // This form counts from the start of the info section and may lead out of the unit, so the
    // bound is the end of all loaded information. The other forms stay within the unit.
    lo = unit->sec_info_ptr;
    hi = unit->stash->info_ptr_end;
  } else {
    lo = unit->info_ptr_unit;
    hi = unit->end_ptr;
  }
  if (attr->val >= static_cast<uint64_t>(hi - lo))
    return nullptr;
  info_ptr = lo + attr->val;
  reader r{unit->abfd, info_ptr, hi};
  unsigned int number = static_cast<unsigned int>(r.uleb());
  if (!r.ok || number == 0)
    return nullptr;
  abbrev_info *abbrev = lookup_abbrev(number, unit->abbrevs);
  if (abbrev == nullptr) {
    dwarf_error("Dwarf Error: Could not find abbrev number %u.", number);
    return nullptr;
  }
  char *name = nullptr;
  xof_byte *p = r.p;
  for (unsigned int i = 0; i < abbrev->num_attrs; i++) {
    attribute a;
    p = read_attribute(&a, &abbrev->attrs[i], unit, p, hi);
    if (p == nullptr)
      break;
    switch (a.name) {
    case DW_AT_name:
      // DW_AT_name only fills a gap, whereas a linkage name replaces what was found, so the
      // linkage name wins in whichever order the two appear.
      if (name == nullptr)
        name = a.str;
      break;
    case DW_AT_MIPS_linkage_name:
    case DW_AT_linkage_name:
      name = a.str;
      break;
    case DW_AT_specification:
      name = find_abstract_instance_name(unit, &a, depth + 1);
      break;
    }
  }
  return name;
}

// Walks the entries below the unit's own and records functions and variables in the unit's tables.
// The line table must exist by then, because file numbers are turned into names through it.
bool scan_unit_for_symbols(comp_unit *unit) {
  xof *abfd = unit->abfd;
  xof_byte *p = unit->first_child_die_ptr;
  int nesting_level = 1;
  // Holds at index L the function entry last seen at depth L, or null if the entry there was
  // something else. An inlined copy finds its caller by going up through the lower indexes.
  std::vector<funcinfo *> nested_funcs(32, nullptr);
  while (nesting_level > 0) {
    if (p >= unit->end_ptr)
      break;
    reader r{abfd, p, unit->end_ptr};
    unsigned int number = static_cast<unsigned int>(r.uleb());
    if (!r.ok)
      return false;
    p = r.p;
    // A null entry ends a list of siblings. The walk starts at depth 1, so the one that closes the
    // unit's own children brings the depth to 0 and ends the loop.
    if (number == 0) {
      nesting_level--;
      continue;
    }
    abbrev_info *abbrev = lookup_abbrev(number, unit->abbrevs);
    if (abbrev == nullptr) {
      dwarf_error("Dwarf Error: Could not find abbrev number %u.", number);
      return false;
    }
    funcinfo *func = nullptr;
    varinfo *var = nullptr;
    if (abbrev->tag == DW_TAG_subprogram || abbrev->tag == DW_TAG_entry_point ||
        abbrev->tag == DW_TAG_inlined_subroutine) {
      func = static_cast<funcinfo *>(xof_zalloc(abfd, sizeof(funcinfo)));
      if (func == nullptr)
        return false;
      func->tag = static_cast<int>(abbrev->tag);
      func->prev_func = unit->function_table;
      unit->function_table = func;
      // The search skips depths that hold no function: for a subprogram at depth 1, a lexical
      // block at 2 and an inlined copy at 3, the caller is the subprogram.
      if (func->tag == DW_TAG_inlined_subroutine)
        for (int i = nesting_level - 1; i >= 1; i--)
          if (nested_funcs[i] != nullptr) {
            func->caller_func = nested_funcs[i];
            break;
          }
      nested_funcs[nesting_level] = func;
    } else {
      if (abbrev->tag == DW_TAG_variable) {
        var = static_cast<varinfo *>(xof_zalloc(abfd, sizeof(varinfo)));
        if (var == nullptr)
          return false;
        var->tag = static_cast<int>(abbrev->tag);
        // Taken as a local variable until an external flag or a fixed address shows otherwise.
        var->stack = 1;
        var->prev_var = unit->variable_table;
        unit->variable_table = var;
      }
      // Clears the slot so that entries below this one don't take an earlier function of the same
      // depth for their caller.
      nested_funcs[nesting_level] = nullptr;
    }

    xof_vma low_pc = 0, high_pc = 0;
    bool high_pc_relative = false;
    for (unsigned int i = 0; i < abbrev->num_attrs; i++) {
      attribute attr;
      p = read_attribute(&attr, &abbrev->attrs[i], unit, p, unit->end_ptr);
      if (p == nullptr)
        return false;
      if (func != nullptr) {
        switch (attr.name) {
        case DW_AT_call_file:
          func->caller_file =
              concat_filename(unit->line_table, static_cast<unsigned int>(attr.val));
          break;
        case DW_AT_call_line:
          func->caller_line = static_cast<int>(attr.val);
          break;
        case DW_AT_abstract_origin:
          // An inlined copy normally has no name of its own; it comes from the abstract entry it
          // refers to.
          func->name = find_abstract_instance_name(unit, &attr);
          break;
        case DW_AT_name:
          if (func->name == nullptr)
            func->name = attr.str;
          break;
        case DW_AT_MIPS_linkage_name:
        case DW_AT_linkage_name:
          func->name = attr.str;
          break;
        case DW_AT_low_pc:
          low_pc = attr.val;
          break;
        case DW_AT_high_pc:
          high_pc = attr.val;
          high_pc_relative = is_constant_form(attr.form);
          break;
        case DW_AT_ranges:
          if (!read_rangelist(unit, &func->arange, attr.val))
            return false;
          break;
        case DW_AT_decl_file:
          func->file = concat_filename(unit->line_table, static_cast<unsigned int>(attr.val));
          break;
        case DW_AT_decl_line:
          func->line = static_cast<int>(attr.val);
          break;
        }
      } else if (var != nullptr) {
        switch (attr.name) {
        case DW_AT_name:
          var->name = attr.str;
          break;
        case DW_AT_decl_file:
          var->file = concat_filename(unit->line_table, static_cast<unsigned int>(attr.val));
          break;
        case DW_AT_decl_line:
          var->line = static_cast<int>(attr.val);
          break;
        case DW_AT_external:
          if (attr.val != 0)
            var->stack = 0;
          break;
        case DW_AT_location:
          // An expression that starts with DW_OP_addr gives a fixed address. The address is taken
          // only if it makes up the whole rest of the block, such as 9 bytes in all for 8-byte
          // addresses, since further operations would change the result.
          if (attr.blk != nullptr && attr.blk->size > 0 && attr.blk->data[0] == DW_OP_addr) {
            var->stack = 0;
            if (attr.blk->size == 1u + unit->addr_size) {
              reader ar{abfd, attr.blk->data + 1, attr.blk->data + attr.blk->size};
              var->addr = read_address(unit, ar);
            }
          }
          break;
        }
      }
    }
    // A constant high_pc counts from low_pc.
    if (high_pc_relative)
      high_pc += low_pc;
    // Done after all attributes are read, because low_pc and high_pc may come in either order. An
    // end of 0 means that none was given.
    if (func != nullptr && high_pc != 0 && !arange_add(abfd, &func->arange, low_pc, high_pc))
      return false;

    if (abbrev->has_children) {
      nesting_level++;
      // The depth was just raised and must be a valid index before the slot is cleared.
      if (static_cast<size_t>(nesting_level) >= nested_funcs.size())
        nested_funcs.resize(nested_funcs.size() * 2, nullptr);
      nested_funcs[nesting_level] = nullptr;
    }
  }
  return true;
}

// Reads a unit's header and its first entry, and leaves the child entries for later. UNIT_START is
// the length field and INFO_PTR the byte after it; UNIT_LENGTH must already be checked against the
// buffer.
comp_unit *parse_comp_unit(dwarf2_debug *stash, xof_byte *unit_start, uint64_t unit_length,
                           xof_byte *info_ptr, unsigned int offset_size) {
  xof *abfd = stash->xof_ptr;
  xof_byte *end_ptr = info_ptr + unit_length;
  reader r{abfd, info_ptr, end_ptr};
  unsigned int version = static_cast<unsigned int>(r.u16());
  if (r.ok && version != 2 && version != 3 && version != 4) {
    dwarf_error("Dwarf Error: found dwarf version '%u', this reader only handles version 2, 3 "
                "and 4 information.",
                version);
    return nullptr;
  }
  uint64_t abbrev_offset = r.sized(offset_size);
  unsigned int addr_size = static_cast<unsigned int>(r.u8());
  if (!r.ok) {
    dwarf_error("Dwarf Error: compilation unit header runs past the end of .debug_info.");
    return nullptr;
  }
  if (addr_size > 8) {
    dwarf_error("Dwarf Error: found address size '%u', this reader can not handle sizes greater "
                "than '%u'.",
                addr_size, 8u);
    return nullptr;
  }
  if (addr_size != 2 && addr_size != 4 && addr_size != 8) {
    dwarf_error("Dwarf Error: found address size '%u', this reader can only handle address sizes "
                "'2', '4' and '8'.",
                addr_size);
    return nullptr;
  }
  abbrev_info **abbrevs = read_abbrevs(abfd, abbrev_offset, stash);
  if (abbrevs == nullptr)
    return nullptr;
  unsigned int number = static_cast<unsigned int>(r.uleb());
  if (!r.ok || number == 0) {
    dwarf_error("Dwarf Error: Bad abbrev number: %u.", number);
    return nullptr;
  }
  abbrev_info *abbrev = lookup_abbrev(number, abbrevs);
  if (abbrev == nullptr) {
    dwarf_error("Dwarf Error: Could not find abbrev number %u.", number);
    return nullptr;
  }
  auto *unit = static_cast<comp_unit *>(xof_zalloc(abfd, sizeof(comp_unit)));
  if (unit == nullptr)
    return nullptr;
  unit->abfd = abfd;
  unit->version = static_cast<int>(version);
  unit->addr_size = static_cast<unsigned char>(addr_size);
  unit->offset_size = static_cast<unsigned char>(offset_size);
  unit->abbrevs = abbrevs;
  unit->end_ptr = end_ptr;
  unit->stash = stash;
  unit->info_ptr_unit = unit_start;
  // Taken from the cache while the unit is parsed, since parse_next_unit moves it on when the next
  // info section begins.
  unit->sec_info_ptr = stash->sec_info_ptr;

  xof_byte *p = r.p;
  xof_vma low_pc = 0, high_pc = 0;
  bool high_pc_relative = false;
  for (unsigned int i = 0; i < abbrev->num_attrs; i++) {
    attribute attr;
    p = read_attribute(&attr, &abbrev->attrs[i], unit, p, end_ptr);
    if (p == nullptr)
      return nullptr;
    switch (attr.name) {
    case DW_AT_stmt_list:
      unit->stmtlist = true;
      unit->line_offset = attr.val;
      break;
    case DW_AT_name:
      unit->name = attr.str;
      break;
    case DW_AT_low_pc:
      low_pc = attr.val;
      unit->base_address = low_pc;
      break;
    case DW_AT_high_pc:
      high_pc = attr.val;
      high_pc_relative = is_constant_form(attr.form);
      break;
    case DW_AT_ranges:
      if (!read_rangelist(unit, &unit->arange, attr.val))
        return nullptr;
      break;
    case DW_AT_comp_dir: {
      char *comp_dir = attr.str;
      if (comp_dir != nullptr) {
        // A "host.:/path" directory names the path.
        char *cp = std::strchr(comp_dir, ':');
        if (cp != nullptr && cp != comp_dir && cp[-1] == '.' && cp[1] == '/')
          comp_dir = cp + 1;
      }
      unit->comp_dir = comp_dir;
      break;
    }
    }
  }
  if (high_pc_relative)
    high_pc += low_pc;
  if (high_pc != 0 && !arange_add(abfd, &unit->arange, low_pc, high_pc))
    return nullptr;
  // A unit without children points to its end, which makes comp_unit_maybe_decode_line_info skip
  // the scan.
  unit->first_child_die_ptr = abbrev->has_children ? p : end_ptr;
  return unit;
}

// An empty list needs no special case: its first node has high 0, and no address is below that.
bool comp_unit_contains_address(comp_unit *unit, xof_vma addr) {
  for (arange *a = &unit->arange; a != nullptr; a = a->next)
    if (addr >= a->low && addr < a->high)
      return true;
  return false;
}

// Decodes the line table and then the symbols on first use, in this order because the scan needs
// the table's file names.
bool comp_unit_maybe_decode_line_info(comp_unit *unit, dwarf2_debug *stash) {
  // Must be tested before line_table: when the symbol scan failed the table is set, yet the unit
  // counts as unusable.
  if (unit->error)
    return false;
  if (unit->line_table != nullptr)
    return true;
  if (!unit->stmtlist) {
    unit->error = true;
    return false;
  }
  unit->line_table = decode_line_info(unit, stash);
  if (unit->line_table == nullptr) {
    unit->error = true;
    return false;
  }
  if (unit->first_child_die_ptr < unit->end_ptr && !scan_unit_for_symbols(unit)) {
    unit->error = true;
    return false;
  }
  return true;
}

bool comp_unit_find_nearest_line(comp_unit *unit, xof_vma addr, const char **filename_ptr,
                                 const char **functionname_ptr, unsigned int *line_ptr,
                                 dwarf2_debug *stash) {
  if (!comp_unit_maybe_decode_line_info(unit, stash))
    return false;
  funcinfo *function = nullptr;
  bool func_p = lookup_address_in_function_table(unit, addr, &function, functionname_ptr);
  // Noted only when the match is an inlined copy, so that the inliner query that follows has a
  // caller to report.
  if (func_p && function->tag == DW_TAG_inlined_subroutine)
    stash->inliner_chain = function;
  bool line_p = lookup_address_in_line_info_table(unit->line_table, addr, filename_ptr, line_ptr);
  return line_p || func_p;
}

// Finds where the function named by SYM is declared. Name and address must both match, and of
// several matches the one with the narrowest range wins.
bool lookup_symbol_in_function_table(comp_unit *unit, asymbol *sym, xof_vma addr,
                                     const char **filename_ptr, unsigned int *line_ptr) {
  funcinfo *best = nullptr;
  xof_vma best_size = 0;
  const char *name = sym->name;
  asection *sec = sym->section;
  for (funcinfo *each = unit->function_table; each != nullptr; each = each->prev_func)
    for (arange *a = &each->arange; a != nullptr; a = a->next)
      if ((each->sec == nullptr || each->sec == sec) && addr >= a->low && addr < a->high &&
          each->name != nullptr && std::strcmp(name, each->name) == 0 &&
          (best == nullptr || a->high - a->low < best_size)) {
        best = each;
        best_size = a->high - a->low;
      }
  if (best == nullptr)
    return false;
  // Ties the entry to this section, so that a symbol of the same name in another section is not
  // matched to it later.
  best->sec = sec;
  *filename_ptr = best->file;
  *line_ptr = static_cast<unsigned int>(best->line);
  return true;
}

// Variables are matched by their exact address, and only when a file is known, since without one
// there is no place to report.
bool lookup_symbol_in_variable_table(comp_unit *unit, asymbol *sym, xof_vma addr,
                                     const char **filename_ptr, unsigned int *line_ptr) {
  const char *name = sym->name;
  asection *sec = sym->section;
  for (varinfo *each = unit->variable_table; each != nullptr; each = each->prev_var)
    if (each->stack == 0 && each->file != nullptr && each->name != nullptr && each->addr == addr &&
        (each->sec == nullptr || each->sec == sec) && std::strcmp(name, each->name) == 0) {
      each->sec = sec;
      *filename_ptr = each->file;
      *line_ptr = static_cast<unsigned int>(each->line);
      return true;
    }
  return false;
}

bool comp_unit_find_line(comp_unit *unit, asymbol *sym, xof_vma addr, const char **filename_ptr,
                         unsigned int *line_ptr, dwarf2_debug *stash) {
  if (!comp_unit_maybe_decode_line_info(unit, stash))
    return false;
  if ((sym->flags & SYM_FUNC_TYPE) != 0)
    return lookup_symbol_in_function_table(unit, sym, addr, filename_ptr, line_ptr);
  return lookup_symbol_in_variable_table(unit, sym, addr, filename_ptr, line_ptr);
}

// Picks the sections to place: non-empty, still at 0, and either loadable or holding debugging
// information. The non-empty rule also lets place_sections use a last_vma of 0 as "nothing placed
// yet".
bool is_placeable(asection *s) {
  bool info = std::strcmp(s->name, ".debug_info") == 0 ||
              std::strncmp(s->name, ".gnu.linkonce.wi.", 17) == 0;
  return s->vma == 0 && (info || (s->flags & SECT_LOADABLE) != 0) && section_size(s) != 0;
}

// Sections of a relocatable object all start at 0; give them distinct
// addresses for the time of a lookup.
bool place_sections(xof *abfd, dwarf2_debug *stash) {
  if (stash->adjusted_sections == nullptr) {
    unsigned int count = 0;
    for (asection *s = abfd->sections; s != nullptr; s = s->next)
      if (is_placeable(s))
        count++;
    if (count == 0)
      return true;
    auto *table =
        static_cast<adjusted_section *>(xof_alloc2(abfd, count, sizeof(adjusted_section)));
    if (table == nullptr)
      return false;
    xof_vma info_end = 0, last_vma = 0;
    unsigned int i = 0;
    for (asection *s = abfd->sections; s != nullptr; s = s->next) {
      if (!is_placeable(s))
        continue;
      bool info = (s->flags & SECT_LOADABLE) == 0;
      xof_size_type size = section_size(s);
      // Info sections are laid end to end from 0 in a numbering of their own, matching the way
      // read_debug_info joins their contents.
      if (info) {
        s->vma = info_end;
        info_end += size;
      } else {
        // The first loadable section stays at 0. If it is 0x25 bytes long and the next is aligned
        // to 16, that one goes to (0x25 + 0xf) & ~0xf = 0x30.
        if (last_vma != 0) {
          xof_vma align =
              s->alignment_power < 63 ? static_cast<xof_vma>(1) << s->alignment_power : 1;
          last_vma = (last_vma + align - 1) & ~(align - 1);
          s->vma = last_vma;
        }
        last_vma = s->vma + size;
      }
      table[i].section = s;
      table[i].adj_vma = s->vma;
      i++;
    }
    stash->adjusted_sections = table;
    stash->adjusted_section_count = count;
    return true;
  }
  // Later lookups put back the stored addresses instead of computing new ones, because the cached
  // information was relocated against the first placement.
  for (unsigned int i = 0; i < stash->adjusted_section_count; i++)
    stash->adjusted_sections[i].section->vma = stash->adjusted_sections[i].adj_vma;
  for (unsigned int i = 0; i < stash->debug_section_count; i++)
    stash->debug_sections[i].section->vma = stash->debug_sections[i].adj_vma;
  return true;
}

// Puts every placed section back to 0, the address it had when it was chosen, so the rest of the
// library doesn't see the temporary layout.
void unset_sections(dwarf2_debug *stash) {
  for (unsigned int i = 0; i < stash->adjusted_section_count; i++)
    stash->adjusted_sections[i].section->vma = 0;
  for (unsigned int i = 0; i < stash->debug_section_count; i++)
    stash->debug_sections[i].section->vma = 0;
}

// A relocatable separate debugging file keeps the object's sections under their
// names (code without contents), and its debugging information is relocated
// against them: each is given the address its namesake of the object was placed
// at, the same one among sections of one name, so that the addresses read from it
// are the ones the lookup counts in. Only sections placed in the object are
// matched, and only namesakes at 0, which is where unplacing returns them.
bool place_debug_sections(xof *abfd, xof *debug, dwarf2_debug *stash) {
  if (stash->adjusted_section_count == 0)
    return true;
  std::unordered_map<std::string_view, std::vector<asection *>> by_name;
  for (asection *d = debug->sections; d != nullptr; d = d->next)
    by_name[d->name].push_back(d);
  // Allocated in the pool of DEBUG, so the cache must drop it before DEBUG is closed, as
  // load_debug_info does when loading fails.
  auto *table = static_cast<adjusted_section *>(
      xof_alloc2(debug, stash->adjusted_section_count, sizeof(adjusted_section)));
  if (table == nullptr)
    return false;
  std::unordered_map<std::string_view, size_t> seen;
  unsigned int placed = 0, count = 0;
  // The placement table lists the object's placed sections in section order.
  for (asection *s = abfd->sections; s != nullptr && placed < stash->adjusted_section_count;
       s = s->next) {
    // Counted for every section, even one that was not placed, so that the number matches the
    // position among all namesakes in DEBUG.
    size_t nth = seen[s->name]++;
    const adjusted_section &own = stash->adjusted_sections[placed];
    if (own.section != s)
      continue;
    placed++;
    auto namesakes = by_name.find(s->name);
    if (own.adj_vma == 0 || namesakes == by_name.end() || nth >= namesakes->second.size() ||
        namesakes->second[nth]->vma != 0)
      continue;
    table[count++] = {namesakes->second[nth], own.adj_vma};
  }
  stash->debug_sections = table;
  stash->debug_section_count = count;
  for (unsigned int i = 0; i < count; i++)
    table[i].section->vma = table[i].adj_vma;
  return true;
}

// Reads the info sections of ABFD from FIRST on into one buffer.
bool read_debug_info(xof *abfd, asection *first, dwarf2_debug *stash, asymbol **symbols) {
  std::vector<info_section> sections;
  for (asection *s = first; s != nullptr; s = find_debug_info(abfd, s))
    sections.push_back({s, section_size(s)});
  std::vector<xof_byte> all;
  xof_byte *buf = nullptr;
  xof_size_type total = 0;
  for (info_section &is : sections) {
    if (is.size == 0)
      continue;
    xof_byte *one = nullptr;
    xof_size_type size = 0;
    // A later section that cannot be read drops what the earlier ones gave.
    bool compressed = xof_section_is_compressed(is.section);
    if (compressed ? !read_compressed_section(abfd, is.section, symbols, &one, &size)
                   : !read_whole_section(abfd, is.section, symbols, &one, &size)) {
      free(buf);
      return false;
    }
    // Replaces the size in the section header by the size actually loaded, which is larger for a
    // compressed section. parse_next_unit uses it to tell where the next section begins.
    is.size = size;
    auto *grown = static_cast<xof_byte *>(xof_realloc(buf, total + size != 0 ? total + size : 1));
    if (grown == nullptr) {
      free(one);
      free(buf);
      return false;
    }
    buf = grown;
    std::memcpy(buf + total, one, size);
    total += size;
    free(one);
  }
  // Nothing was loaded when every info section was empty.
  if (buf == nullptr)
    return false;
  stash->info_sections =
      static_cast<info_section *>(xof_alloc2(abfd, sections.size(), sizeof(info_section)));
  if (stash->info_sections == nullptr) {
    free(buf);
    return false;
  }
  std::copy(sections.begin(), sections.end(), stash->info_sections);
  stash->info_section_count = static_cast<unsigned int>(sections.size());
  stash->info_section_index = 0;
  // Set together with the fields below only after everything has succeeded, so a failed load
  // leaves the cache without info and without a reference to ABFD.
  stash->info_ptr_memory = buf;
  stash->info_ptr = buf;
  stash->sec_info_ptr = buf;
  stash->info_ptr_end = buf + total;
  stash->sec = first;
  stash->syms = symbols;
  stash->xof_ptr = abfd;
  return true;
}

constexpr const char *global_debug_dir = "/usr/cross/lib/debug";

// The symbol table of ABFD in its pool, for relocating its own sections; null
// when it has none to read.
asymbol **own_symbol_table(xof *abfd) {
  long storage = abfd->xvec->_xof_get_symtab_upper_bound(abfd);
  if (storage < 0)
    return nullptr;
  auto *table = static_cast<asymbol **>(
      xof_alloc(abfd, static_cast<xof_size_type>(storage) + sizeof(void *)));
  if (table == nullptr || abfd->xvec->_xof_canonicalize_symtab(abfd, table) < 0)
    return nullptr;
  return table;
}

// The separate debugging file that ABFD names, open and recognised as an
// object; null when there is none to use.
xof *open_separate_debug_file(xof *abfd) {
  // The name returned is heap memory owned here, and every path below frees it.
  char *name = xof_follow_gnu_debuglink(abfd, global_debug_dir);
  if (name == nullptr)
    return nullptr;
  xof *debug = xof_openr(name, nullptr);
  if (debug == nullptr) {
    free(name);
    return nullptr;
  }
  // The object keeps its name, which must live as long as it does.
  char *kept = xof_check_format(debug, xof_object) ? pool_strdup(debug, name) : nullptr;
  if (kept == nullptr) {
    xof_close(debug);
    free(name);
    return nullptr;
  }
  debug->filename = kept;
  free(name);
  return debug;
}

// Load the info sections on the first lookup, from ABFD or from the separate
// debugging file it names; false leaves the cache without info.
bool load_debug_info(xof *abfd, dwarf2_debug *stash, asymbol **symbols) {
  asection *first = find_debug_info(abfd, nullptr);
  if (first != nullptr)
    return read_debug_info(abfd, first, stash, symbols);
  xof *debug = open_separate_debug_file(abfd);
  if (debug == nullptr)
    return false;
  first = find_debug_info(debug, nullptr);
  // The caller's symbols are numbered as ABFD has them: the separate file's
  // relocations count in its own symbol table.
  asymbol **debug_symbols = nullptr;
  bool usable = first != nullptr;
  // Symbols and placed sections are needed only if the separate file has relocations to apply; a
  // linked one already holds final addresses.
  if (usable && symbols != nullptr && (debug->flags & OBJ_HAS_RELOCS) != 0) {
    debug_symbols = own_symbol_table(debug);
    usable = debug_symbols != nullptr && place_debug_sections(abfd, debug, stash);
  }
  if (!usable || !read_debug_info(debug, first, stash, debug_symbols)) {
    // The table lies in the pool that xof_close releases, and unset_sections would otherwise walk
    // it at the end of the lookup.
    stash->debug_sections = nullptr;
    stash->debug_section_count = 0;
    xof_close(debug);
    return false;
  }
  return true;
}

// SKIPPED stands for a unit of length 0, after which reading goes on. DONE and DAMAGED both end
// the lookup; after DAMAGED info_ptr has not moved, so later lookups stop at the same unit.
enum class parse_result { unit, skipped, done, damaged };

// Reads the unit at info_ptr; *UNIT is the new unit for parse_result::unit.
parse_result parse_next_unit(dwarf2_debug *stash, unsigned int addr_size, comp_unit **unit) {
  XOF_ASSERT(addr_size == 0 || addr_size == 4 || addr_size == 8);
  if (stash->info_ptr >= stash->info_ptr_end)
    return parse_result::done;
  xof *abfd = stash->xof_ptr;
  xof_byte *start = stash->info_ptr;
  reader r{abfd, start, stash->info_ptr_end};
  uint64_t length = r.u32();
  unsigned int offset_size = 4;
  // As in a line program, 0xffffffff announces an 8-byte length. After a zero word the next word
  // is the length; if that is 0 too, the eight bytes hold no unit and are stepped over.
  if (length == 0xffffffff) {
    length = r.u64();
    offset_size = 8;
  } else if (length == 0) {
    length = r.u32();
    offset_size = 8;
  }
  if (!r.ok || length > static_cast<uint64_t>(stash->info_ptr_end - r.p)) {
    dwarf_error("Dwarf Error: compilation unit length runs past the end of .debug_info.");
    return parse_result::damaged;
  }
  *unit = nullptr;
  if (length != 0) {
    *unit = parse_comp_unit(stash, start, length, r.p, offset_size);
    if (*unit == nullptr)
      return parse_result::damaged;
    (*unit)->next_unit = stash->all_comp_units;
    if (stash->all_comp_units != nullptr)
      stash->all_comp_units->prev_unit = *unit;
    else
      stash->last_comp_unit = *unit;
    stash->all_comp_units = *unit;
  }
  // The length field gives the next unit's position, whatever part of this unit has been decoded.
  stash->info_ptr = r.p + length;
  // Units of a later info section count their section references from it.
  while (stash->info_section_index + 1 < stash->info_section_count &&
         stash->info_ptr >=
             stash->sec_info_ptr + stash->info_sections[stash->info_section_index].size) {
    // With sections of 0x100 and 0x80 bytes, the unit that ends at 0x100 moves the base there. The
    // loop also passes over empty sections, whose size is 0.
    stash->sec_info_ptr += stash->info_sections[stash->info_section_index].size;
    stash->info_section_index++;
    stash->sec = stash->info_sections[stash->info_section_index].section;
  }
  return length != 0 ? parse_result::unit : parse_result::skipped;
}

bool find_line(xof *abfd, asection *section, xof_vma offset, asymbol *symbol, asymbol **symbols,
               const char **filename_ptr, const char **functionname_ptr, unsigned int *line_ptr,
               unsigned int addr_size, void **pinfo) {
  // A lookup only names a place for a message: damaged information it reports
  // must not become the reason of a later, unrelated failure.
  struct error_kept {
    // This object is declared before unplace_at_end and so is destroyed after it: the error is
    // restored as the very last step of the lookup.
    xof_error_type saved = xof_get_error();
    ~error_kept() { xof_set_error(saved); }
  } error_at_end;
  auto *stash = static_cast<dwarf2_debug *>(*pinfo);
  bool do_line = symbol != nullptr;
  if (stash == nullptr) {
    stash = static_cast<dwarf2_debug *>(xof_zalloc(abfd, sizeof(dwarf2_debug)));
    if (stash == nullptr)
      return false;
  }
  // Only relocatable objects need placing; executables and shared objects have real section
  // addresses.
  bool place = (abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == 0;
  if (place && !place_sections(abfd, stash)) {
    unset_sections(stash);
    return false;
  }
  struct unplace {
    dwarf2_debug *stash;
    bool place;
    // Undoes the placement on every return below, including the early ones.
    ~unplace() {
      if (place)
        unset_sections(stash);
    }
  } unplace_at_end{stash, place};

  // The two public lookups share this function: a symbol brings its own section and offset, while
  // a nearest-line query must give the section and a place for the function name.
  if (do_line) {
    if (section != nullptr || offset != 0 || functionname_ptr != nullptr)
      xof_abort();
    section = symbol->section;
    offset = symbol->value;
  } else if (section == nullptr || functionname_ptr == nullptr) {
    xof_abort();
  }
  // A relocatable object's debugging contents are relocated with its sections where
  // placing put them, whether or not a link has laid them out since: a lookup made
  // before (a multiple definition) and one made after read the same addresses.
  xof_vma addr = offset;
  if (section->output_section != nullptr && !place)
    addr += section->output_section->vma + section->output_offset;
  else
    addr += section->vma;

  *filename_ptr = nullptr;
  if (!do_line)
    *functionname_ptr = nullptr;
  *line_ptr = 0;

  // The cache is handed to the caller before loading, so a failed load is remembered and not tried
  // again on each lookup.
  if (*pinfo == nullptr) {
    *pinfo = stash;
    stash->loaded = true;
    load_debug_info(abfd, stash, symbols);
  }
  if (stash->info_ptr_memory == nullptr)
    return false;
  // Cleared so that an inliner query after this lookup can't answer for an earlier address.
  stash->inliner_chain = nullptr;

  // Units parsed by earlier lookups come first. Only if none of them answers does the loop below
  // parse further ones, stopping at the first that does.
  for (comp_unit *each = stash->all_comp_units; each != nullptr; each = each->next_unit) {
    if (do_line) {
      // The address test is limited to functions, because a unit's ranges describe its code and
      // say nothing about where its variables lie.
      if (((symbol->flags & SYM_FUNC_TYPE) == 0 || comp_unit_contains_address(each, addr)) &&
          comp_unit_find_line(each, symbol, addr, filename_ptr, line_ptr, stash))
        return true;
    } else if (!each->error && comp_unit_contains_address(each, addr) &&
               comp_unit_find_nearest_line(each, addr, filename_ptr, functionname_ptr, line_ptr,
                                           stash)) {
      return true;
    }
  }

  for (;;) {
    comp_unit *each = nullptr;
    parse_result pr = parse_next_unit(stash, addr_size, &each);
    if (pr == parse_result::done || pr == parse_result::damaged)
      return false;
    if (pr == parse_result::skipped)
      continue;
    // A unit with no known range might cover any address, so it has to be tried. Decoding its line
    // program then records its ranges, and later lookups can rule it out by address.
    bool candidate = each->arange.high == 0 || comp_unit_contains_address(each, addr);
    if (do_line) {
      if (((symbol->flags & SYM_FUNC_TYPE) == 0 || candidate) &&
          comp_unit_find_line(each, symbol, addr, filename_ptr, line_ptr, stash))
        return true;
    } else if (candidate && comp_unit_find_nearest_line(each, addr, filename_ptr, functionname_ptr,
                                                        line_ptr, stash)) {
      return true;
    }
  }
}

} // namespace

xof_boolean _xof_dwarf2_find_nearest_line(xof *abfd, asection *section, asymbol **symbols,
                                          xof_vma offset, const char **filename_ptr,
                                          const char **functionname_ptr, unsigned int *line_ptr,
                                          unsigned int addr_size, void **pinfo) {
  return find_line(abfd, section, offset, nullptr, symbols, filename_ptr, functionname_ptr,
                   line_ptr, addr_size, pinfo);
}

xof_boolean _xof_dwarf2_find_line(xof *abfd, asymbol **symbols, asymbol *symbol,
                                  const char **filename_ptr, unsigned int *line_ptr,
                                  unsigned int addr_size, void **pinfo) {
  return find_line(abfd, nullptr, 0, symbol, symbols, filename_ptr, nullptr, line_ptr, addr_size,
                   pinfo);
}

// Reports where the inlined function of the last nearest-line lookup was inlined, then moves one
// caller out. If f is inlined in g and g in main, successive calls name g, then main, and then
// return false.
xof_boolean _xof_dwarf2_find_inliner_info(xof *, const char **filename_ptr,
                                          const char **functionname_ptr, unsigned int *line_ptr,
                                          void **pinfo) {
  auto *stash = static_cast<dwarf2_debug *>(*pinfo);
  if (stash == nullptr)
    return false;
  funcinfo *func = stash->inliner_chain;
  if (func == nullptr || func->caller_func == nullptr)
    return false;
  *filename_ptr = func->caller_file;
  *functionname_ptr = func->caller_func->name;
  *line_ptr = static_cast<unsigned int>(func->caller_line);
  // The caller becomes the current function. If it is not an inlined copy its caller_func is null,
  // and the next call ends the chain.
  stash->inliner_chain = func->caller_func;
  return true;
}

// Frees the section buffers and closes the separate debugging file. Units and tables point into
// these buffers, so results of earlier lookups that refer to them must not be used afterwards.
void _xof_dwarf2_cleanup_debug_info(xof *abfd) {
  if (abfd == nullptr || elf_tdata(abfd) == nullptr)
    return;
  auto *stash = static_cast<dwarf2_debug *>(elf_tdata(abfd)->dwarf2_find_line_info);
  if (stash == nullptr)
    return;
  // Everything else lives in the object's pool.
  free(stash->dwarf_abbrev_buffer);
  free(stash->dwarf_line_buffer);
  free(stash->dwarf_str_buffer);
  free(stash->dwarf_ranges_buffer);
  free(stash->info_ptr_memory);
  // With the pointer cleared, a second call finds nothing to free and a later lookup starts with a
  // new cache.
  elf_tdata(abfd)->dwarf2_find_line_info = nullptr;
  // A separate debugging file was opened for this object's lookups alone.
  if (stash->xof_ptr != nullptr && stash->xof_ptr != abfd)
    xof_close(stash->xof_ptr);
}
