// Object attributes: per-vendor tagged values kept in a file's ELF data and
// written to, or read from, an attribute section ("A", then one subsection
// per vendor holding a Tag_File part).
#include "xof/elf-attrs.h"

#include <cstdlib>
#include <cstring>

#include "xof/libxof.h"

namespace {

// The processor name comes from the backend and may be null. vendor_obj_attr_size turns a null
// name into size 0, and xof_elf_set_obj_attr_contents skips vendors of size 0, so the writer below
// never sees one.
const char *vendor_name(xof *abfd, int vendor) {
  return vendor == OBJ_ATTR_PROC ? get_elf_backend_data(abfd)->obj_attrs_vendor : "gnu";
}

// Must agree byte for byte with write_uleb128, since sections are sized first and filled later.
// The loop runs at least once, so 0 takes one byte; 127 also takes one, 128 takes two.
unsigned int uleb128_size(xof_vma value) {
  unsigned int size = 0;
  do {
    size++;
    value >>= 7;
  } while (value != 0);
  return size;
}

// Emits seven bits at a time, lowest first, with the top bit set on every byte but the last: 300
// becomes 0xac 0x02. The buffer must have uleb128_size(value) bytes free. Returns the position
// after the last byte.
xof_byte *write_uleb128(xof_byte *p, xof_vma value) {
  do {
    xof_byte byte = value & 0x7f;
    value >>= 7;
    if (value != 0)
      byte |= 0x80;
    *p++ = byte;
  } while (value != 0);
  return p;
}

// An attribute that holds only its default is left out of the section.
bool is_default_attr(const obj_attribute *attr) {
  // Only the fields named by the type bits count, so a zeroed attribute, whose type is 0, is a
  // default.
  if ((attr->type & ATTR_TYPE_FLAG_INT_VAL) && attr->i != 0)
    return false;
  if ((attr->type & ATTR_TYPE_FLAG_STR_VAL) && attr->s != nullptr && *attr->s != '\0')
    return false;
  // ATTR_TYPE_FLAG_NO_DEFAULT forces the attribute out even when its value is zero or empty.
  return (attr->type & ATTR_TYPE_FLAG_NO_DEFAULT) == 0;
}

// Counts exactly what write_obj_attribute emits, so the two must change together. Tag 4 with
// integer 2 takes 1 + 1 = 2 bytes; tag 5 with string "abc" takes 1 + 3 + 1 = 5.
xof_vma obj_attr_size(int tag, const obj_attribute *attr) {
  if (is_default_attr(attr))
    return 0;
  xof_vma size = uleb128_size(static_cast<unsigned int>(tag));
  if (attr->type & ATTR_TYPE_FLAG_INT_VAL)
    size += uleb128_size(attr->i);
  if (attr->type & ATTR_TYPE_FLAG_STR_VAL)
    size += (attr->s != nullptr ? strlen(attr->s) : 0) + 1;
  return size;
}

// The known attributes of ABFD for VENDOR; all defaults while it has none.
const obj_attribute *known_attributes(const xof *abfd, int vendor) {
  // The shared zeroed table lets readers index a file without attributes and needs no allocation.
  // It is const because every such file sees the same one.
  static const obj_attribute defaults[NUM_KNOWN_OBJ_ATTRIBUTES] = {};
  const elf_obj_attributes *attrs = elf_tdata(abfd)->obj_attributes;
  return attrs != nullptr ? attrs->known[vendor] : defaults;
}

const obj_attribute_list *other_attributes(const xof *abfd, int vendor) {
  const elf_obj_attributes *attrs = elf_tdata(abfd)->obj_attributes;
  return attrs != nullptr ? attrs->other[vendor] : nullptr;
}

// The attributes of ABFD, made on first use; null when the pool is exhausted.
elf_obj_attributes *own_attributes(xof *abfd) {
  // Binding a reference to the pointer stores the new block in the ELF data itself. The block has
  // to be zeroed: that makes each known slot a default and each list empty.
  elf_obj_attributes *&attrs = elf_tdata(abfd)->obj_attributes;
  if (attrs == nullptr)
    attrs = static_cast<elf_obj_attributes *>(xof_zalloc(abfd, sizeof(elf_obj_attributes)));
  return attrs;
}

xof_vma vendor_obj_attr_size(xof *abfd, int vendor) {
  const char *name = vendor_name(abfd, vendor);
  if (name == nullptr)
    return 0;
  const obj_attribute *attr = known_attributes(abfd, vendor);
  xof_vma size = 0;
  // Adds the slots in index order although the writer may use the backend's order. The totals
  // agree as long as obj_attrs_order visits each tag of this range exactly once.
  for (int i = LEAST_KNOWN_OBJ_ATTRIBUTE; i < NUM_KNOWN_OBJ_ATTRIBUTES; i++)
    size += obj_attr_size(i, &attr[i]);
  for (const obj_attribute_list *list = other_attributes(abfd, vendor); list != nullptr;
       list = list->next)
    size += obj_attr_size(list->tag, &list->attr);
  // A named processor vendor always gets its subsection, even an empty one.
  if (vendor == OBJ_ATTR_GNU && size == 0)
    return 0;
  // Length word, name with its NUL, Tag_File byte and inner length word. For "gnu" that is 4 + 4 +
  // 1 + 4 = 13 bytes on top of the attributes.
  return size + 4 + strlen(name) + 1 + 1 + 4;
}

xof_byte *write_obj_attribute(xof_byte *p, int tag, const obj_attribute *attr) {
  if (is_default_attr(attr))
    return p;
  p = write_uleb128(p, static_cast<unsigned int>(tag));
  if (attr->type & ATTR_TYPE_FLAG_INT_VAL)
    p = write_uleb128(p, attr->i);
  if (attr->type & ATTR_TYPE_FLAG_STR_VAL) {
    // A null string is written as a lone NUL, matching the + 1 in obj_attr_size. The copy is
    // skipped at length 0 because memcpy must not be given a null pointer.
    size_t len = attr->s != nullptr ? strlen(attr->s) : 0;
    if (len != 0)
      memcpy(p, attr->s, len);
    p[len] = '\0';
    p += len + 1;
  }
  return p;
}

// SIZE must be the result of vendor_obj_attr_size for the same vendor, with no attribute changed
// since, because both length words are derived from it before the contents are written.
xof_byte *vendor_set_obj_attr_contents(xof *abfd, xof_byte *p, xof_vma size, int vendor) {
  const char *name = vendor_name(abfd, vendor);
  size_t namelen = strlen(name) + 1;
  const elf_backend_data *bed = get_elf_backend_data(abfd);

  abfd->xvec->xof_putx32(size, p);
  p += 4;
  memcpy(p, name, namelen);
  p += namelen;
  *p++ = Tag_File;
  // The inner length leaves out the outer length word and the name but counts the Tag_File byte
  // and itself. With "gnu" and 2 bytes of attributes, size is 15 and this is 15 - 4 - 4 = 7, that
  // is 1 + 4 + 2.
  abfd->xvec->xof_putx32(size - 4 - namelen, p);
  p += 4;

  const obj_attribute *attr = known_attributes(abfd, vendor);
  for (int i = LEAST_KNOWN_OBJ_ATTRIBUTE; i < NUM_KNOWN_OBJ_ATTRIBUTES; i++) {
    // The hook maps a position to a tag. The result serves both as the slot index and as the
    // written tag, so a value always goes out under its own tag.
    int tag = bed->obj_attrs_order != nullptr ? bed->obj_attrs_order(i) : i;
    p = write_obj_attribute(p, tag, &attr[tag]);
  }
  for (const obj_attribute_list *list = other_attributes(abfd, vendor); list != nullptr;
       list = list->next)
    p = write_obj_attribute(p, list->tag, &list->attr);
  return p;
}

// The slot of a known tag, or a new list node placed after every node whose
// tag is not greater; null when the pool is exhausted.
obj_attribute *elf_new_obj_attr(xof *abfd, int vendor, int tag) {
  elf_obj_attributes *attrs = own_attributes(abfd);
  if (attrs == nullptr)
    return nullptr;
  // A known tag has one slot, so adding it again overwrites the earlier value. Other tags get a
  // new list node each time, duplicates included.
  if (tag >= 0 && tag < NUM_KNOWN_OBJ_ATTRIBUTES)
    return &attrs->known[vendor][tag];

  auto *node = static_cast<obj_attribute_list *>(xof_zalloc(abfd, sizeof(obj_attribute_list)));
  if (node == nullptr)
    return nullptr;
  node->tag = tag;
  obj_attribute_list **link = &attrs->other[vendor];
  // Keeps the list in ascending tag order, which xof_elf_get_obj_attr_int relies on to stop early.
  // Stepping past equal tags keeps duplicates in the order they were added.
  while (*link != nullptr && (*link)->tag <= tag)
    link = &(*link)->next;
  node->next = *link;
  *link = node;
  return &node->attr;
}

// The string may not be NUL-terminated within LEN bytes; the copy always is.
char *attr_strndup(xof *abfd, const char *s, size_t len) {
  // The copy belongs to the file's own storage, so it outlives the section buffer that
  // _xof_elf_parse_attributes frees.
  auto *copy = static_cast<char *>(xof_alloc(abfd, len + 1));
  if (copy != nullptr) {
    memcpy(copy, s, len);
    copy[len] = '\0';
  }
  return copy;
}

// Adds one attribute by the type bits of its tag (1 integer, 2 string, 3 both).
xof_boolean add_by_type(xof *abfd, int vendor, int tag, int type, unsigned int i, const char *s) {
  // The mask drops other bits, such as ATTR_TYPE_FLAG_NO_DEFAULT, which would otherwise match no
  // case.
  switch (type & (ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL)) {
  case ATTR_TYPE_FLAG_INT_VAL:
    return xof_elf_add_obj_attr_int(abfd, vendor, tag, i);
  case ATTR_TYPE_FLAG_STR_VAL:
    return xof_elf_add_obj_attr_string(abfd, vendor, tag, s);
  case ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL:
    return xof_elf_add_obj_attr_int_string(abfd, vendor, tag, i, s);
  default:
    xof_abort();
  }
}

// Reads the attributes of one Tag_File part, [P, END).
void parse_file_attributes(xof *abfd, int vendor, const xof_byte *p, const xof_byte *end) {
  while (p < end) {
    unsigned int n;
    // n receives the number of bytes the value took up. The stream holds no per-attribute length,
    // so the tag's type alone tells what follows and where the next attribute starts.
    int tag = static_cast<int>(read_unsigned_leb128(abfd, p, end, &n));
    p += n;
    int type = _xof_elf_obj_attrs_arg_type(abfd, vendor, tag);
    if ((type & (ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL)) == 0)
      xof_abort();
    unsigned int value = 0;
    if (type & ATTR_TYPE_FLAG_INT_VAL) {
      value = static_cast<unsigned int>(read_unsigned_leb128(abfd, p, end, &n));
      p += n;
    }
    char *str = nullptr;
    if (type & ATTR_TYPE_FLAG_STR_VAL) {
      const char *s = reinterpret_cast<const char *>(p);
      // The search stops at the end of the part. If a NUL was found it is stepped over below; if
      // not, the string takes all remaining bytes and p lands on end, which finishes the loop.
      size_t len = strnlen(s, static_cast<size_t>(end - p));
      str = attr_strndup(abfd, s, len);
      if (str == nullptr)
        return;
      p += len < static_cast<size_t>(end - p) ? len + 1 : len;
    }
    if (!add_by_type(abfd, vendor, tag, type, value, str))
      return;
  }
}

// Reads one vendor's subsection body, [P, END): parts of a ULEB128 tag and a
// 32-bit length that counts the tag, itself and the part's contents.
void parse_vendor_subsection(xof *abfd, int vendor, const xof_byte *p, const xof_byte *end) {
  while (p < end) {
    // Kept because the part's length is measured from its tag, not from the byte after the length
    // word.
    const xof_byte *start = p;
    unsigned int n;
    int tag = static_cast<int>(read_unsigned_leb128(abfd, p, end, &n));
    p += n;
    if (end - p < 4)
      return;
    xof_vma len = abfd->xvec->xof_getx32(p);
    p += 4;
    if (len > static_cast<xof_vma>(end - start))
      len = static_cast<xof_vma>(end - start);
    // A part shorter than its own tag and length word cannot be stepped over.
    if (len < static_cast<xof_vma>(p - start))
      return;
    if (tag == Tag_File)
      parse_file_attributes(abfd, vendor, p, start + len);
    // Moves by the declared length, not by how far the attributes were read, so parts with other
    // tags are skipped and the next part is found either way.
    p = start + len;
  }
}

} // namespace

// Decides which value fields a tag carries, both when reading a section and when storing an
// attribute. A processor backend without the hook yields 0, meaning neither.
int _xof_elf_obj_attrs_arg_type(xof *abfd, int vendor, int tag) {
  switch (vendor) {
  case OBJ_ATTR_PROC: {
    const elf_backend_data *bed = get_elf_backend_data(abfd);
    return bed->obj_attrs_arg_type != nullptr ? bed->obj_attrs_arg_type(tag) : 0;
  }
  case OBJ_ATTR_GNU:
    if (tag == Tag_compatibility)
      return ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL;
    // For the remaining GNU tags parity decides: odd tags hold a string, even ones an integer, so
    // 5 is a string and 4 an integer. Tag_compatibility is tested first because it carries both.
    return (tag & 1) != 0 ? ATTR_TYPE_FLAG_STR_VAL : ATTR_TYPE_FLAG_INT_VAL;
  default:
    xof_abort();
  }
}

// S must be a NUL-terminated string, not null, since its length is taken here.
char *_xof_elf_attr_strdup(xof *abfd, const char *s) { return attr_strndup(abfd, s, strlen(s)); }

// Returns 0 for a missing tag as well as for a stored zero, so callers can't tell them apart.
// Among duplicate list tags the one added first wins.
unsigned int xof_elf_get_obj_attr_int(xof *abfd, int vendor, int tag) {
  if (tag >= 0 && tag < NUM_KNOWN_OBJ_ATTRIBUTES)
    return known_attributes(abfd, vendor)[tag].i;
  for (const obj_attribute_list *list = other_attributes(abfd, vendor);
       list != nullptr && list->tag <= tag; list = list->next)
    if (list->tag == tag)
      return list->attr.i;
  return 0;
}

xof_boolean xof_elf_add_obj_attr_int(xof *abfd, int vendor, int tag, unsigned int i) {
  obj_attribute *attr = elf_new_obj_attr(abfd, vendor, tag);
  if (attr == nullptr)
    return false;
  attr->type = _xof_elf_obj_attrs_arg_type(abfd, vendor, tag);
  attr->i = i;
  return true;
}

xof_boolean xof_elf_add_obj_attr_string(xof *abfd, int vendor, int tag, const char *s) {
  // Copied before the slot is requested, because elf_new_obj_attr links a new node at once; a
  // failed copy thus leaves the attributes untouched.
  char *copy = _xof_elf_attr_strdup(abfd, s);
  if (copy == nullptr)
    return false;
  obj_attribute *attr = elf_new_obj_attr(abfd, vendor, tag);
  if (attr == nullptr)
    return false;
  attr->type = _xof_elf_obj_attrs_arg_type(abfd, vendor, tag);
  attr->s = copy;
  return true;
}

xof_boolean xof_elf_add_obj_attr_int_string(xof *abfd, int vendor, int tag, unsigned int i,
                                            const char *s) {
  char *copy = _xof_elf_attr_strdup(abfd, s);
  if (copy == nullptr)
    return false;
  obj_attribute *attr = elf_new_obj_attr(abfd, vendor, tag);
  if (attr == nullptr)
    return false;
  attr->type = _xof_elf_obj_attrs_arg_type(abfd, vendor, tag);
  attr->i = i;
  attr->s = copy;
  return true;
}

// The extra byte is the leading 'A'. A result of 0 means there is nothing to write.
xof_vma xof_elf_obj_attr_size(xof *abfd) {
  xof_vma size =
      vendor_obj_attr_size(abfd, OBJ_ATTR_PROC) + vendor_obj_attr_size(abfd, OBJ_ATTR_GNU);
  return size != 0 ? size + 1 : 0;
}

// SIZE must be the nonzero result of xof_elf_obj_attr_size, CONTENTS must hold that many bytes,
// and no attribute may change between the two calls. A mismatch aborts, but only after the bytes
// have been written.
void xof_elf_set_obj_attr_contents(xof *abfd, xof_byte *contents, xof_vma size) {
  xof_byte *p = contents;
  *p++ = 'A';
  for (int vendor = OBJ_ATTR_PROC; vendor <= OBJ_ATTR_GNU; vendor++) {
    xof_vma vendor_size = vendor_obj_attr_size(abfd, vendor);
    if (vendor_size != 0)
      p = vendor_set_obj_attr_contents(abfd, p, vendor_size, vendor);
  }
  if (static_cast<xof_vma>(p - contents) != size)
    xof_abort();
}

void _xof_elf_parse_attributes(xof *abfd, Elf_Internal_Shdr *hdr) {
  if (hdr->sh_size == 0)
    return;
  file_ptr filesize = xof_get_size(abfd);
  // Testing sh_size against the file size first keeps the subtraction from wrapping, and no sum of
  // offset and size is formed that could overflow. In a 100-byte file, a 40-byte section may start
  // at 60 at the latest. A size of 0 or less skips the test.
  if (filesize > 0 &&
      (hdr->sh_offset < 0 || hdr->sh_size > static_cast<xof_vma>(filesize) ||
       static_cast<xof_vma>(hdr->sh_offset) > static_cast<xof_vma>(filesize) - hdr->sh_size))
    return;
  auto *contents = static_cast<xof_byte *>(xof_malloc(hdr->sh_size));
  if (contents == nullptr)
    return;
  // The order matters: the first byte is looked at only after the whole section was read, and it
  // exists because an sh_size of 0 returned earlier.
  if (xof_seek(abfd, hdr->sh_offset, SEEK_SET) != 0 ||
      xof_bread(contents, hdr->sh_size, abfd) != hdr->sh_size || contents[0] != 'A') {
    free(contents);
    return;
  }

  const xof_byte *p = contents + 1;
  const xof_byte *end = contents + hdr->sh_size;
  const char *proc_vendor = get_elf_backend_data(abfd)->obj_attrs_vendor;
  while (end - p >= 4) {
    xof_vma section_len = abfd->xvec->xof_getx32(p);
    if (section_len > static_cast<xof_vma>(end - p))
      section_len = static_cast<xof_vma>(end - p);
    const char *name = reinterpret_cast<const char *>(p + 4);
    // The bound keeps the scan inside the subsection and becomes 0 when the length is 4 or less,
    // where the subtraction would give nothing or wrap.
    size_t namelen = strnlen(name, section_len > 4 ? section_len - 4 : 0);
    // A subsection that cannot hold its length word and its whole name ends the section.
    if (section_len < 4 + namelen + 1)
      break;
    // The check above proved that the name's NUL lies inside the subsection, so strcmp may be
    // used. An unknown vendor stays at -1 and is stepped over.
    int vendor = -1;
    if (proc_vendor != nullptr && strcmp(name, proc_vendor) == 0)
      vendor = OBJ_ATTR_PROC;
    else if (strcmp(name, "gnu") == 0)
      vendor = OBJ_ATTR_GNU;
    if (vendor >= 0)
      parse_vendor_subsection(abfd, vendor, p + 4 + namelen + 1, p + section_len);
    // section_len is at least 5 here, so the loop always advances.
    p += section_len;
  }
  free(contents);
}

xof_boolean _xof_elf_copy_obj_attributes(xof *ixof, xof *oxof) {
  for (int vendor = OBJ_ATTR_PROC; vendor <= OBJ_ATTR_GNU; vendor++) {
    const obj_attribute *in = known_attributes(ixof, vendor);
    elf_obj_attributes *own = own_attributes(oxof);
    if (own == nullptr)
      return false;
    obj_attribute *out = own->known[vendor];
    for (int i = LEAST_KNOWN_OBJ_ATTRIBUTE; i < NUM_KNOWN_OBJ_ATTRIBUTES; i++) {
      // Type and integer are taken over as they are, flags included; a string needs its own copy
      // in the output's storage.
      out[i].type = in[i].type;
      out[i].i = in[i].i;
      if (in[i].s != nullptr && *in[i].s != '\0') {
        out[i].s = _xof_elf_attr_strdup(oxof, in[i].s);
        if (out[i].s == nullptr)
          return false;
      }
    }
    // Going through add_by_type sorts each entry into the output's list next to those already
    // there. A null string becomes "" because the add functions take its length.
    for (const obj_attribute_list *list = other_attributes(ixof, vendor); list != nullptr;
         list = list->next)
      if (!add_by_type(oxof, vendor, list->tag, list->attr.type, list->attr.i,
                       list->attr.s != nullptr ? list->attr.s : ""))
        return false;
  }
  return true;
}

// Checks only Tag_compatibility, for both vendors, and changes neither file. A file without
// attributes counts as 0 with an empty string.
xof_boolean _xof_elf_merge_object_attributes(xof *ixof, xof *oxof) {
  for (int vendor = OBJ_ATTR_PROC; vendor <= OBJ_ATTR_GNU; vendor++) {
    const obj_attribute *in = &known_attributes(ixof, vendor)[Tag_compatibility];
    const obj_attribute *out = &known_attributes(oxof, vendor)[Tag_compatibility];
    const char *in_s = in->s != nullptr ? in->s : "";
    const char *out_s = out->s != nullptr ? out->s : "";
    if (in->i != 0 && strcmp(in_s, "gnu") != 0) {
      _xof_error_handler("error: %B: Object has vendor-specific contents that must be processed "
                         "by the '%s' toolchain",
                         ixof, in_s);
      xof_set_error(xof_error_bad_value);
      return false;
    }
    // With integer 0 on both sides the strings are ignored. Otherwise the input's string is known
    // to be "gnu" by now, so the output must hold the same integer and "gnu" too.
    if (in->i != out->i || (in->i != 0 && strcmp(in_s, out_s) != 0)) {
      _xof_error_handler("error: %B: Object tag '%d, %s' is incompatible with tag '%d, %s'", ixof,
                         in->i, in_s, out->i, out_s);
      xof_set_error(xof_error_bad_value);
      return false;
    }
  }
  return true;
}
