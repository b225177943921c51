// Verilog hex: the loadable contents of an object as the memory image that
// hardware simulators read, an address line per block followed by lines of at
// most 16 bytes. Output only: nothing is recognised as Verilog hex and nothing
// links into it.
#include <cstdio>
#include <cstring>

#include "libostra/hex.h"
#include "xof/image-target.h"
#include "xof/syms.h"
#include "xof/targets.h"
#include "xoflink.h"

namespace {

// One block of output contents, kept in address order.
struct verilog_data_list_struct {
  verilog_data_list_struct *next;
  // A private copy of the caller's bytes, allocated on the object.
  xof_byte *data;
  // The load address, taken from the section's lma rather than its vma.
  xof_vma where;
  xof_size_type size;
};

// Both pointers are null while the list is empty. Otherwise tail is the last entry and has the
// highest address, which insert_in_address_order relies on to append without a walk.
struct verilog_data_struct {
  verilog_data_list_struct *head;
  verilog_data_list_struct *tail;
};

// Valid only once verilog_mkobject has set tdata.
verilog_data_struct *verilog_tdata(xof *abfd) {
  return static_cast<verilog_data_struct *>(abfd->tdata);
}

// Bytes of one data line.
constexpr xof_size_type LINE_BYTES = 16;

const char digs[] = "0123456789ABCDEF";

void verilog_init() {
  static bool inited = false;
  if (!inited) {
    inited = true;
    hex_init();
  }
}

xof_boolean verilog_mkobject(xof *abfd) {
  verilog_init();
  // Zeroed memory is what makes the new list start out empty.
  auto tdata = static_cast<verilog_data_struct *>(xof_zalloc(abfd, sizeof(verilog_data_struct)));
  if (tdata == nullptr)
    return false;
  abfd->tdata = tdata;
  return true;
}

// An unknown architecture is accepted without recording anything; any other goes through the
// default handler.
xof_boolean verilog_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long mach) {
  if (arch != xof_arch_unknown)
    return xof_default_set_arch_mach(abfd, arch, mach);
  return true;
}

void insert_in_address_order(verilog_data_struct *tdata, verilog_data_list_struct *entry) {
  // Sections that arrive in ascending order take this path and cost no walk. An address equal to
  // the tail's also goes last.
  if (tdata->head == nullptr || entry->where >= tdata->tail->where) {
    entry->next = nullptr;
    if (tdata->head == nullptr)
      tdata->head = entry;
    else
      tdata->tail->next = entry;
    tdata->tail = entry;
    return;
  }
  // Walking the links rather than the entries lets an insertion before the head work like any
  // other. With blocks at 0x100 and 0x200, one at 0x180 stops at the link to 0x200 and goes in
  // front of it.
  verilog_data_list_struct **pp = &tdata->head;
  while (*pp != nullptr && (*pp)->where < entry->where)
    pp = &(*pp)->next;
  entry->next = *pp;
  *pp = entry;
  if (entry->next == nullptr)
    tdata->tail = entry;
}

// Writes nothing to the file: it queues a copy of the bytes, and verilog_write_object_contents
// prints the queue later.
xof_boolean verilog_set_section_contents(xof *abfd, asection *section, const void *location,
                                         file_ptr offset, xof_size_type count) {
  // Both flags are required, so a section that is allocated but not loaded is skipped and still
  // reports success. A zero count is dropped too, as it would otherwise leave an address line with
  // no data.
  if (count == 0 ||
      (section->flags & (SECT_ALLOCATE | SECT_LOADABLE)) != (SECT_ALLOCATE | SECT_LOADABLE))
    return true;

  auto entry =
      static_cast<verilog_data_list_struct *>(xof_alloc(abfd, sizeof(verilog_data_list_struct)));
  if (entry == nullptr)
    return false;
  auto data = static_cast<xof_byte *>(xof_alloc(abfd, count));
  if (data == nullptr)
    return false;
  // The copy is needed because output happens after this call, when the caller may have reused its
  // buffer.
  memcpy(data, location, count);
  entry->data = data;
  entry->where = section->lma + offset;
  entry->size = count;
  insert_in_address_order(verilog_tdata(abfd), entry);
  return true;
}

bool write_line(xof *abfd, const char *line, size_t len) {
  // A short write counts as failure.
  return xof_bwrite(line, len, abfd) == len;
}

// "@" and the low 32 bits of the address.
bool write_address(xof *abfd, xof_vma where) {
  char line[12];
  line[0] = '@';
  // The shift falls from 28 to 0, highest digit first, so leading zeros are kept: 0x1234 becomes
  // @00001234.
  for (int i = 0; i < 8; ++i)
    line[1 + i] = digs[(where >> (28 - 4 * i)) & 0xf];
  line[9] = '\r';
  line[10] = '\n';
  // Eleven characters: the @, eight digits, carriage return and newline; no NUL is written.
  return write_line(abfd, line, 11);
}

// Each byte as two digits and a blank.
bool write_bytes(xof *abfd, const xof_byte *data, xof_size_type count) {
  // Holds 16 bytes at three characters each plus the line end, 50 in all, so count must not exceed
  // LINE_BYTES.
  char line[3 * LINE_BYTES + 2];
  char *dst = line;
  // The bytes 0x4f and 0x0a come out as "4F 0A ", with the blank kept after the last one.
  for (xof_size_type i = 0; i < count; ++i) {
    *dst++ = digs[data[i] >> 4];
    *dst++ = digs[data[i] & 0xf];
    *dst++ = ' ';
  }
  *dst++ = '\r';
  *dst++ = '\n';
  return write_line(abfd, line, static_cast<size_t>(dst - line));
}

xof_boolean verilog_write_object_contents(xof *abfd) {
  // The list is already sorted, so addresses come out ascending. Blocks are not merged: one that
  // directly continues the previous still gets its own address line.
  for (verilog_data_list_struct *list = verilog_tdata(abfd)->head; list != nullptr;
       list = list->next) {
    if (!write_address(abfd, list->where))
      return false;
    for (xof_size_type done = 0; done < list->size; done += LINE_BYTES) {
      // The last line takes what is left: a block of 40 bytes gives lines of 16, 16 and 8.
      xof_size_type n = list->size - done < LINE_BYTES ? list->size - done : LINE_BYTES;
      if (!write_bytes(abfd, list->data + done, n))
        return false;
    }
  }
  return true;
}

} // namespace

// No link can choose Verilog hex as its output: the library writes it.
constexpr xof_target verilog_target() {
  xof_target t = image_target("verilog", xof_target_verilog_flavour, 0x1bf, 0x177);
  t._xof_set_format[xof_object] = verilog_mkobject;
  t._xof_write_contents[xof_object] = verilog_write_object_contents;
  t._xof_get_symtab_upper_bound = _xof_n1;
  // The adapter is needed where a stub's own signature differs from the slot's; the line above
  // assigns the same stub directly.
  t._xof_canonicalize_symtab = xof_stub<_xof_n1>;
  t._xof_set_arch_mach = verilog_set_arch_mach;
  t._xof_set_section_contents = verilog_set_section_contents;
  // From here on the linking slots that image_target filled are replaced by stubs that ignore
  // their arguments.
  t._xof_get_relocated_section_contents = xof_stub<xof_nullvoidptr>;
  t._xof_relax_section = xof_stub<xof_false>;
  t._xof_link_hash_table_create = xof_stub<xof_nullvoidptr>;
  t._xof_link_hash_table_free = xof_stub<xof_void>;
  t._xof_link_add_symbols = xof_stub<xof_false>;
  t._xof_link_just_syms = xof_stub<xof_void>;
  t._xof_copy_link_hash_symbol_type = xof_stub<xof_void>;
  t._xof_final_link = xof_stub<xof_false>;
  t._xof_link_split_section = xof_stub<xof_false>;
  t._xof_gc_sections = xof_stub<xof_false>;
  t._xof_merge_sections = xof_stub<xof_false>;
  t._section_already_linked = xof_stub<xof_void>;
  t._xof_define_common_symbol = xof_stub<xof_false>;
  return t;
}

// Built at compile time, so the vector is complete before any dynamic initialiser could use it.
// The extern declaration in targets.h gives this const object the external linkage that the target
// list needs.
constinit const xof_target verilog_vec = verilog_target();
