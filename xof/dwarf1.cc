// Source places from DWARF version 1 (.debug and .line): compilation units
// found lazily by walking .debug, each unit's line table and functions read
// on its first use.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "dwarf2.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"

namespace {

struct linenumber {
  uint32_t addr;
  uint32_t linenumber;
};

struct dwarf1_func {
  dwarf1_func *prev;
  char *name;
  uint32_t low_pc;
  uint32_t high_pc;
};

struct dwarf1_unit {
  dwarf1_unit *prev;
  char *name;
  uint32_t low_pc;
  uint32_t high_pc;
  bool has_stmt_list;
  uint32_t stmt_list_offset;
  xof_byte *first_child;
  uint32_t line_count;
  linenumber *linenumber_table;
  dwarf1_func *func_list;
};

struct dwarf1_debug {
  xof *abfd;
  asymbol **syms;
  dwarf1_unit *lastUnit;
  xof_byte *debug_section;
  xof_byte *debug_section_end;
  xof_byte *line_section;
  xof_byte *line_section_end;
  xof_byte *currentDie;
  // The address each section of the object counts from, by section index.
  xof_vma *bases;
  unsigned int base_count;
};

struct die_info {
  uint32_t length;
  uint32_t sibling;
  uint32_t low_pc;
  uint32_t high_pc;
  uint32_t stmt_list_offset;
  char *name;
  bool has_stmt_list;
  unsigned int tag;
};

xof_vma section_base(const dwarf1_debug *stash, const asection *s) {
  if (s->owner == stash->abfd && static_cast<unsigned int>(s->index) < stash->base_count)
    return stash->bases[s->index];
  return s->vma;
}

// For the time of a read the object's sections stand where lookups count them, so that
// the relocated contents hold the same addresses.
class sections_at_bases {
public:
  explicit sections_at_bases(const dwarf1_debug *stash) {
    for (asection *s = stash->abfd->sections; s != nullptr; s = s->next) {
      xof_vma base = section_base(stash, s);
      if (base != s->vma) {
        moved_.push_back({s, s->vma});
        s->vma = base;
      }
    }
  }
  ~sections_at_bases() {
    for (const auto &[s, vma] : moved_)
      s->vma = vma;
  }
  sections_at_bases(const sections_at_bases &) = delete;
  sections_at_bases &operator=(const sections_at_bases &) = delete;

private:
  std::vector<std::pair<asection *, xof_vma>> moved_;
};

// The relocated contents of section NAME in the pool; null when absent. They are relocated
// with every section where lookups count it, not where a link in progress has put it.
xof_byte *read_relocated(const dwarf1_debug *stash, const char *name, asymbol **syms,
                         xof_byte **end) {
  xof *abfd = stash->abfd;
  asection *msec = xof_get_section_by_name(abfd, name);
  // A section that occupies no file space (SHT_NOBITS) holds nothing to decode, however
  // large it says it is.
  if (msec == nullptr || (msec->flags & (SECT_CONTENTS_PRESENT | SECT_BUFFERED_CONTENTS)) == 0)
    return nullptr;
  xof_size_type size = xof_section_input_size(msec);
  xof_size_type amt = std::max(xof_section_rawsize(msec), msec->size);
  if (!_xof_section_contents_fit_file(abfd, msec, size))
    return nullptr;
  auto *buf = static_cast<xof_byte *>(xof_alloc(abfd, amt != 0 ? amt : 1));
  if (buf == nullptr)
    return nullptr;
  sections_at_bases placed(stash);
  if (_xof_simple_get_unlinked_section_contents(abfd, msec, buf, syms) == nullptr)
    return nullptr;
  *end = buf + size;
  return buf;
}

bool parse_die(xof *abfd, die_info *die, xof_byte *p, xof_byte *end) {
  std::memset(die, 0, sizeof *die);
  if (p >= end || end - p < 4)
    return false;
  die->length = static_cast<uint32_t>(abfd->xvec->xof_getx32(p));
  // An entry ending exactly at the end of .debug is whole.
  if (die->length == 0 || die->length > static_cast<xof_size_type>(end - p))
    return false;
  xof_byte *die_end = p + die->length;
  if (die->length < 6) {
    die->tag = TAG_padding;
    return true;
  }
  die->tag = static_cast<unsigned int>(abfd->xvec->xof_getx16(p + 4));
  p += 6;
  auto have = [&](xof_size_type n) { return static_cast<xof_size_type>(die_end - p) >= n; };
  while (p < die_end) {
    if (!have(2))
      return false;
    unsigned int attr = static_cast<unsigned int>(abfd->xvec->xof_getx16(p));
    p += 2;
    xof_size_type skip;
    switch (attr & 0xf) {
    case FORM_DATA2:
      skip = 2;
      break;
    case FORM_DATA8:
      skip = 8;
      break;
    case FORM_DATA4:
    case FORM_REF:
    case FORM_ADDR:
      if (!have(4))
        return false;
      switch (attr) {
      case AT_sibling:
        die->sibling = static_cast<uint32_t>(abfd->xvec->xof_getx32(p));
        break;
      case AT_stmt_list:
        die->stmt_list_offset = static_cast<uint32_t>(abfd->xvec->xof_getx32(p));
        die->has_stmt_list = true;
        break;
      case AT_low_pc:
        die->low_pc = static_cast<uint32_t>(abfd->xvec->xof_getx32(p));
        break;
      case AT_high_pc:
        die->high_pc = static_cast<uint32_t>(abfd->xvec->xof_getx32(p));
        break;
      }
      skip = 4;
      break;
    case FORM_BLOCK2:
      if (!have(2))
        return false;
      skip = 2 + abfd->xvec->xof_getx16(p);
      break;
    case FORM_BLOCK4:
      if (!have(4))
        return false;
      skip = 4 + abfd->xvec->xof_getx32(p);
      break;
    case FORM_STRING: {
      auto *nul = static_cast<xof_byte *>(std::memchr(p, 0, static_cast<size_t>(die_end - p)));
      if (nul == nullptr)
        return false;
      if (attr == AT_name)
        die->name = reinterpret_cast<char *>(p);
      skip = static_cast<xof_size_type>(nul - p) + 1;
      break;
    }
    default:
      skip = 0;
      break;
    }
    if (!have(skip))
      return false;
    p += skip;
  }
  return true;
}

bool parse_line_table(dwarf1_debug *stash, dwarf1_unit *unit) {
  xof *abfd = stash->abfd;
  if (stash->line_section == nullptr) {
    stash->line_section = read_relocated(stash, ".line", stash->syms, &stash->line_section_end);
    if (stash->line_section == nullptr)
      return false;
  }
  xof_size_type size = static_cast<xof_size_type>(stash->line_section_end - stash->line_section);
  if (unit->stmt_list_offset >= size)
    return true;
  xof_byte *p = stash->line_section + unit->stmt_list_offset;
  xof_size_type left = size - unit->stmt_list_offset;
  if (left < 8)
    return false;
  uint32_t length = static_cast<uint32_t>(abfd->xvec->xof_getx32(p));
  uint32_t base = static_cast<uint32_t>(abfd->xvec->xof_getx32(p + 4));
  // A table claiming more than its section holds is damaged.
  if (length > left)
    return false;
  uint32_t count = length >= 8 ? (length - 8) / 10 : 0;
  auto *table =
      static_cast<linenumber *>(xof_alloc2(abfd, count != 0 ? count : 1, sizeof(linenumber)));
  if (table == nullptr)
    return false;
  p += 8;
  for (uint32_t i = 0; i < count; i++, p += 10) {
    table[i].linenumber = static_cast<uint32_t>(abfd->xvec->xof_getx32(p));
    table[i].addr = base + static_cast<uint32_t>(abfd->xvec->xof_getx32(p + 6));
  }
  unit->line_count = count;
  unit->linenumber_table = table;
  return true;
}

bool parse_functions_in_unit(dwarf1_debug *stash, dwarf1_unit *unit) {
  xof_byte *each = unit->first_child;
  while (each != nullptr && each < stash->debug_section_end) {
    die_info die;
    if (!parse_die(stash->abfd, &die, each, stash->debug_section_end))
      return false;
    if (die.tag == TAG_global_subroutine || die.tag == TAG_subroutine ||
        die.tag == TAG_inlined_subroutine || die.tag == TAG_entry_point) {
      auto *func = static_cast<dwarf1_func *>(xof_zalloc(stash->abfd, sizeof(dwarf1_func)));
      if (func == nullptr)
        return false;
      func->name = die.name;
      func->low_pc = die.low_pc;
      func->high_pc = die.high_pc;
      func->prev = unit->func_list;
      unit->func_list = func;
    }
    // A sibling that does not move forward would never end the chain.
    if (die.sibling == 0 || stash->debug_section + die.sibling <= each)
      break;
    each = stash->debug_section + die.sibling;
  }
  return true;
}

bool dwarf1_unit_find_nearest_line(dwarf1_debug *stash, dwarf1_unit *unit, uint32_t addr,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr) {
  if (!(unit->low_pc <= addr && addr < unit->high_pc) || !unit->has_stmt_list)
    return false;
  if (unit->linenumber_table == nullptr && !parse_line_table(stash, unit))
    return false;
  if (unit->func_list == nullptr && unit->first_child != nullptr &&
      !parse_functions_in_unit(stash, unit))
    return false;
  bool line_p = false, func_p = false;
  for (uint32_t i = 0; i + 1 < unit->line_count; i++)
    if (unit->linenumber_table[i].addr <= addr && addr < unit->linenumber_table[i + 1].addr) {
      *filename_ptr = unit->name;
      *line_ptr = unit->linenumber_table[i].linenumber;
      line_p = true;
      break;
    }
  for (dwarf1_func *f = unit->func_list; f != nullptr; f = f->prev)
    if (f->low_pc <= addr && addr < f->high_pc) {
      *functionname_ptr = f->name;
      func_p = true;
      break;
    }
  return line_p || func_p;
}

} // namespace

xof_boolean _xof_dwarf1_find_nearest_line(xof *abfd, asection *section, asymbol **symbols,
                                          xof_vma offset, const char **filename_ptr,
                                          const char **functionname_ptr, unsigned int *line_ptr) {
  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *line_ptr = 0;
  auto *stash = static_cast<dwarf1_debug *>(elf_tdata(abfd)->dwarf1_find_line_info);
  if (stash == nullptr) {
    stash = static_cast<dwarf1_debug *>(xof_zalloc(abfd, sizeof(dwarf1_debug)));
    if (stash == nullptr)
      return false;
    // Kept even without .debug, so later lookups fail at once.
    elf_tdata(abfd)->dwarf1_find_line_info = stash;
    stash->abfd = abfd;
    stash->syms = symbols;
    stash->bases = _xof_line_lookup_bases(abfd);
    if (stash->bases != nullptr) {
      stash->base_count = abfd->section_count;
      stash->debug_section = read_relocated(stash, ".debug", symbols, &stash->debug_section_end);
    }
    stash->currentDie = stash->debug_section;
  }
  if (stash->debug_section == nullptr)
    return false;
  uint32_t addr = static_cast<uint32_t>(offset + section_base(stash, section));

  for (dwarf1_unit *u = stash->lastUnit; u != nullptr; u = u->prev)
    if (u->low_pc <= addr && addr < u->high_pc)
      return dwarf1_unit_find_nearest_line(stash, u, addr, filename_ptr, functionname_ptr,
                                           line_ptr);

  while (stash->currentDie < stash->debug_section_end) {
    xof_byte *die_ptr = stash->currentDie;
    die_info die;
    if (!parse_die(abfd, &die, die_ptr, stash->debug_section_end))
      return false;
    xof_byte *next = die_ptr + die.length;
    xof_byte *sibling = die.sibling != 0 ? stash->debug_section + die.sibling : nullptr;
    // The walk only moves forward, whatever a sibling claims.
    stash->currentDie = sibling != nullptr && sibling > die_ptr ? sibling : next;
    if (die.tag == TAG_compile_unit) {
      auto *unit = static_cast<dwarf1_unit *>(xof_zalloc(abfd, sizeof(dwarf1_unit)));
      if (unit == nullptr)
        return false;
      unit->name = die.name;
      unit->low_pc = die.low_pc;
      unit->high_pc = die.high_pc;
      unit->has_stmt_list = die.has_stmt_list;
      unit->stmt_list_offset = die.stmt_list_offset;
      if (sibling != nullptr && next < stash->debug_section_end && next != sibling)
        unit->first_child = next;
      unit->prev = stash->lastUnit;
      stash->lastUnit = unit;
      if (unit->low_pc <= addr && addr < unit->high_pc)
        return dwarf1_unit_find_nearest_line(stash, unit, addr, filename_ptr, functionname_ptr,
                                             line_ptr);
    }
  }
  return false;
}
