// The copies a program makes of shared libraries' data in .dynbss. A library
// object often has several names (aliases at one address, perhaps of
// different sizes); the program gives all of them one copy, as large as the
// largest, so that what the library writes through one name the program
// reads through every other.
#include <vector>

#include "elf/common.h"
#include "xof/elf-link.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"
#include "xof/libxof.h"

struct elf_dynamic_copies {
  struct copy {
    asection *section; // the library's
    xof_vma value;
    elf_link_hash_entry *placed; // the largest name, which holds the copy
    std::vector<xof_vma> left;   // places in .dynbss a larger name took over from
  };
  asection *dynbss = nullptr;
  std::vector<copy> copies;
};

namespace {

bool is_defined(const elf_link_hash_entry *h) {
  xof_link_hash_type k = elf_root(h)->type;
  return k == xof_link_hash_defined || k == xof_link_hash_defweak;
}

void define_at(elf_link_hash_entry *h, const elf_link_hash_entry *at) {
  elf_root(h)->u.def.section = elf_root(at)->u.def.section;
  elf_root(h)->u.def.value = elf_root(at)->u.def.value;
}

// The copy of the library bytes at SECTION + VALUE, also found from a place in
// .dynbss one of its names was given.
elf_dynamic_copies::copy *find_copy(elf_dynamic_copies *copies, asection *section, xof_vma value) {
  for (elf_dynamic_copies::copy &c : copies->copies) {
    if (c.section == section && c.value == value)
      return &c;
    if (section != copies->dynbss)
      continue;
    if (elf_root(c.placed)->u.def.value == value)
      return &c;
    for (xof_vma v : c.left)
      if (v == value)
        return &c;
  }
  return nullptr;
}

// H, larger than the copy of its bytes so far, gets a copy of its own size,
// and its record copies all the bytes in place of the smaller name's.
xof_boolean take_over(elf_dynamic_copies *copies, elf_dynamic_copies::copy *c,
                      elf_link_hash_entry *h) {
  elf_root(h)->u.def.section = c->section;
  elf_root(h)->u.def.value = c->value;
  if (!_xof_elf_adjust_dynamic_copy(h, copies->dynbss))
    return false;
  elf_link_hash_entry *smaller = c->placed;
  c->left.push_back(elf_root(smaller)->u.def.value);
  h->needs_copy = smaller->needs_copy;
  smaller->needs_copy = 0;
  define_at(smaller, h);
  c->placed = h;
  return true;
}

// A name of library data in .dynsym, which may be a name of copied bytes.
bool names_library_data(const elf_link_hash_entry *h) {
  return is_defined(h) && h->def_dynamic && !h->def_regular && h->dynindx != -1 &&
         h->type != STT_FUNC && h->type != STT_GNU_IFUNC && h->type != STT_TLS;
}

struct join_state {
  elf_dynamic_copies *copies;
  bool failed;
};

elf_dynamic_copies::copy *copy_named(join_state *st, elf_link_hash_entry *&h) {
  if (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  if (!names_library_data(h))
    return nullptr;
  elf_dynamic_copies::copy *c =
      find_copy(st->copies, elf_root(h)->u.def.section, elf_root(h)->u.def.value);
  return c != nullptr && c->placed != h ? c : nullptr;
}

// A name the adjust pass made no copy for (one read only through the GOT, or
// a weak alias that took its strong name's copy) may be the largest.
xof_boolean grow_copy(elf_link_hash_entry *h, void *data) {
  auto *st = static_cast<join_state *>(data);
  elf_dynamic_copies::copy *c = copy_named(st, h);
  if (c != nullptr && h->size > c->placed->size && !take_over(st->copies, c, h)) {
    st->failed = true;
    return false;
  }
  return true;
}

xof_boolean join_copy(elf_link_hash_entry *h, void *data) {
  auto *st = static_cast<join_state *>(data);
  if (elf_dynamic_copies::copy *c = copy_named(st, h))
    define_at(h, c->placed);
  return true;
}

} // namespace

xof_boolean _xof_elf_place_dynamic_copy(xof_link_info *info, elf_link_hash_entry *h,
                                        asection *dynbss, asection *srelbss,
                                        xof_size_type rel_size) {
  asection *section = elf_root(h)->u.def.section;
  xof_vma value = elf_root(h)->u.def.value;
  if (!is_defined(h) || (section->flags & SECT_ALLOCATE) == 0)
    return _xof_elf_adjust_dynamic_copy(h, dynbss); // nothing to copy

  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynamic_copies == nullptr)
    htab->dynamic_copies = new elf_dynamic_copies;
  elf_dynamic_copies *copies = htab->dynamic_copies;
  copies->dynbss = dynbss;
  elf_dynamic_copies::copy *c = find_copy(copies, section, value);
  if (c != nullptr) {
    if (h->size > c->placed->size)
      return take_over(copies, c, h);
    define_at(h, c->placed);
    return true;
  }
  if (!_xof_elf_adjust_dynamic_copy(h, dynbss))
    return false;
  h->needs_copy = 1;
  srelbss->size += rel_size;
  copies->copies.push_back({section, value, h, {}});
  return true;
}

xof_boolean _xof_elf_join_dynamic_copies(xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynamic_copies == nullptr)
    return true;
  join_state st = {htab->dynamic_copies, false};
  elf_link_hash_traverse(htab, grow_copy, &st);
  if (st.failed)
    return false;
  elf_link_hash_traverse(htab, join_copy, &st);
  return true;
}

void _xof_elf_free_dynamic_copies(elf_link_hash_table *htab) {
  delete htab->dynamic_copies;
  htab->dynamic_copies = nullptr;
}
