// Source places from stabs: an index of the functions of the .stab section,
// built on the first lookup, searched by address, then a walk of the line
// stabs of one function.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xof/libxof.h"
#include "xof/reloc.h"
#include "xof/xof-queries.h"

namespace {

constexpr xof_size_type STRDXOFF = 0;
constexpr xof_size_type TYPEOFF = 4;
constexpr xof_size_type DESCOFF = 6;
constexpr xof_size_type VALOFF = 8;
constexpr xof_size_type STABSIZE = 12;

constexpr int N_FUN = 0x24;
constexpr int N_SLINE = 0x44;
constexpr int N_DSLINE = 0x46;
constexpr int N_BSLINE = 0x48;
constexpr int N_SO = 0x64;
constexpr int N_SOL = 0x84;

struct indexentry {
  xof_vma val;
  xof_byte *stab;
  xof_byte *str;
  char *directory_name;
  char *file_name;
  char *function_name;
};

struct stab_find_info {
  asection *stabsec;
  asection *strsec;
  xof_byte *stabs;
  xof_size_type stabsize;
  xof_byte *strs;
  xof_size_type strsize;
  indexentry *indextable;
  int indextablesize;
  indexentry *cached_indexentry;
  xof_vma cached_offset;
  xof_byte *cached_stab;
  char *cached_file_name;
  char *filename;
  // The address each section of the object counts from, by section index.
  xof_vma *bases;
  unsigned int base_count;
};

struct free_deleter {
  void operator()(void *p) const { free(p); }
};

xof_size_type sect_size(asection *s) { return xof_section_input_size(s); }

bool holds_file_contents(const asection *s) {
  return (s->flags & (SECT_CONTENTS_PRESENT | SECT_BUFFERED_CONTENTS)) != 0;
}

bool place_sections(xof *abfd, stab_find_info *info) {
  info->base_count = abfd->section_count;
  info->bases = _xof_line_lookup_bases(abfd);
  return info->bases != nullptr;
}

xof_vma section_base(const xof *abfd, const stab_find_info *info, const asection *s) {
  if (s == nullptr)
    return 0;
  if (s->owner == abfd && static_cast<unsigned int>(s->index) < info->base_count)
    return info->bases[s->index];
  return s->vma;
}

bool relocate_stabs(xof *abfd, stab_find_info *info, asymbol **symbols) {
  if ((info->stabsec->flags & SECT_HAS_RELOCS) == 0 || symbols == nullptr)
    return true;
  long reloc_size = xof_get_reloc_upper_bound(abfd, info->stabsec);
  if (reloc_size < 0)
    return false;
  if (reloc_size == 0)
    return true;
  std::unique_ptr<arelent *, free_deleter> relocs(
      static_cast<arelent **>(xof_malloc(static_cast<xof_size_type>(reloc_size))));
  if (relocs == nullptr)
    return false;
  long count = xof_canonicalize_reloc(abfd, info->stabsec, relocs.get(), symbols);
  if (count < 0)
    return false;
  for (long i = 0; i < count; i++) {
    arelent *r = relocs.get()[i];
    const reloc_howto_type *howto = r->howto;
    if (howto != nullptr && howto->dst_mask == 0)
      continue;
    if (howto == nullptr || howto->rightshift != 0 || howto->size != 2 || howto->bitsize != 32 ||
        howto->pc_relative || howto->bitpos != 0 || howto->dst_mask != 0xffffffff ||
        r->address > info->stabsize || info->stabsize - r->address < 4) {
      _xof_error_handler("Unsupported .stab relocation");
      xof_set_error(xof_error_invalid_operation);
      return false;
    }
    asymbol *sym = *r->sym_ptr_ptr;
    xof_byte *loc = info->stabs + r->address;
    xof_vma val = abfd->xvec->xof_getx32(loc) & howto->src_mask;
    val += sym->value + section_base(abfd, info, sym->section) + r->addend;
    abfd->xvec->xof_putx32(val & 0xffffffff, loc);
  }
  return true;
}

// The string at INDEX of the unit whose strings start at BASE; empty when
// the index lies outside .stabstr.
char *stab_string(stab_find_info *info, xof_byte *base, xof_vma index) {
  xof_size_type start = static_cast<xof_size_type>(base - info->strs);
  if (start > info->strsize || index >= info->strsize - start)
    return reinterpret_cast<char *>(info->strs + info->strsize);
  return reinterpret_cast<char *>(base + index);
}

bool build_index(xof *abfd, stab_find_info *info) {
  xof_byte *stabs = info->stabs;
  xof_byte *end = stabs + (info->stabsize / STABSIZE) * STABSIZE;
  auto type = [](xof_byte *s) { return s[TYPEOFF]; };
  auto strx = [&](xof_byte *s) { return abfd->xvec->xof_getx32(s + STRDXOFF); };
  auto value = [&](xof_byte *s) { return abfd->xvec->xof_getx32(s + VALOFF); };

  int count = 0;
  bool saw_fun = true;
  for (xof_byte *s = stabs; s < end; s += STABSIZE) {
    if (type(s) == N_SO) {
      if (!saw_fun)
        count++;
      if (strx(s) == 0)
        continue;
      saw_fun = false;
      if (s + STABSIZE < end && type(s + STABSIZE) == N_SO)
        s += STABSIZE;
    } else if (type(s) == N_FUN) {
      saw_fun = true;
      count++;
    }
  }
  if (!saw_fun)
    count++;
  if (count == 0)
    return true;
  count++;
  auto *table = static_cast<indexentry *>(xof_zalloc2(abfd, count, sizeof(indexentry)));
  if (table == nullptr)
    return false;

  int i = 0;
  auto add = [&](xof_vma val, xof_byte *stab, xof_byte *str, char *dir, char *file,
                 char *function) {
    // The count above reserves at least as many entries as the walk adds.
    if (i >= count - 1)
      return;
    table[i++] = {val, stab, str, dir, file, function};
  };
  xof_byte *str = info->strs;
  xof_vma unit_strsize = 0;
  char *file_name = nullptr, *directory_name = nullptr;
  xof_byte *last_file = nullptr;
  saw_fun = true;
  for (xof_byte *s = stabs; s < end; s += STABSIZE) {
    switch (type(s)) {
    case 0: {
      xof_size_type base = static_cast<xof_size_type>(str - info->strs);
      if (info->strsize - base < unit_strsize)
        break;
      str += unit_strsize;
      unit_strsize = value(s);
      break;
    }
    case N_SO: {
      char *name = strx(s) != 0 ? stab_string(info, str, strx(s)) : nullptr;
      if (name == nullptr || *name == 0) {
        file_name = directory_name = nullptr;
        break;
      }
      if (!saw_fun && last_file != nullptr)
        add(value(last_file), last_file, str, directory_name, file_name, nullptr);
      saw_fun = false;
      last_file = s;
      file_name = name;
      directory_name = nullptr;
      if (s + STABSIZE < end && type(s + STABSIZE) == N_SO) {
        s += STABSIZE;
        directory_name = file_name;
        file_name = stab_string(info, str, strx(s));
      }
      break;
    }
    case N_SOL:
      file_name = stab_string(info, str, strx(s));
      break;
    case N_FUN: {
      char *name = stab_string(info, str, strx(s));
      saw_fun = true;
      if (*name != 0)
        add(value(s), s, str, directory_name, file_name, name);
      break;
    }
    }
  }
  if (!saw_fun && last_file != nullptr)
    add(value(last_file), last_file, str, directory_name, file_name, nullptr);
  table[i++] = {~static_cast<xof_vma>(0), end, str, directory_name, file_name, nullptr};
  std::sort(table, table + i,
            [](const indexentry &a, const indexentry &b) { return a.val < b.val; });
  info->indextable = table;
  info->indextablesize = i;
  return true;
}

// Whether STAB ends ENTRY's function, as an N_FUN without a name whose value is the
// function's size, before ADDR.
bool past_function_end(xof *abfd, const indexentry *entry, xof_byte *stab, xof_vma addr) {
  if (entry->function_name == nullptr || abfd->xvec->xof_getx32(stab + STRDXOFF) != 0)
    return false;
  xof_vma size = abfd->xvec->xof_getx32(stab + VALOFF);
  return size != 0 && addr - entry->val >= size;
}

bool is_absolute(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != 0 && name[1] == ':');
}

} // namespace

xof_vma *_xof_line_lookup_bases(xof *abfd) {
  unsigned int count = abfd->section_count;
  auto *bases = static_cast<xof_vma *>(xof_zalloc2(abfd, count != 0 ? count : 1, sizeof(xof_vma)));
  if (bases == nullptr)
    return nullptr;
  bool relocatable = (abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == 0;
  xof_vma next = 0;
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if (static_cast<unsigned int>(s->index) >= count)
      continue;
    xof_vma base = s->vma;
    if (relocatable && s->vma == 0 && (s->flags & SECT_LOADABLE) != 0 && sect_size(s) != 0) {
      xof_vma align = s->alignment_power < 63 ? static_cast<xof_vma>(1) << s->alignment_power : 1;
      base = (next + align - 1) & ~(align - 1);
      next = base + sect_size(s);
    }
    bases[s->index] = base;
  }
  return bases;
}

xof_boolean _xof_stab_section_find_nearest_line(xof *abfd, asymbol **symbols, asection *section,
                                                xof_vma offset, xof_boolean *pfound,
                                                const char **filename_ptr,
                                                const char **functionname_ptr,
                                                unsigned int *line_ptr, void **pinfo) {
  *pfound = false;
  *filename_ptr = abfd->filename;
  *functionname_ptr = nullptr;
  *line_ptr = 0;

  auto *info = static_cast<stab_find_info *>(*pinfo);
  if (info != nullptr && (info->stabsec == nullptr || info->strsec == nullptr))
    return true;
  if (info == nullptr || info->indextable == nullptr) {
    if (info == nullptr) {
      info = static_cast<stab_find_info *>(xof_zalloc(abfd, sizeof(stab_find_info)));
      if (info == nullptr)
        return false;
      *pinfo = info;
      info->stabsec = xof_get_section_by_name(abfd, ".stab");
      info->strsec = xof_get_section_by_name(abfd, ".stabstr");
      if (info->stabsec == nullptr || info->strsec == nullptr) {
        info->stabsec = xof_get_section_by_name(abfd, "$VOR_SYMBOLS$");
        info->strsec = xof_get_section_by_name(abfd, "$VOR_STRINGS$");
      }
      // Sections that occupy no file space (SHT_NOBITS) hold no stabs, however large
      // they say they are.
      if (info->stabsec == nullptr || info->strsec == nullptr ||
          !holds_file_contents(info->stabsec) || !holds_file_contents(info->strsec)) {
        info->stabsec = info->strsec = nullptr;
        return true;
      }
    }
    info->stabsize = sect_size(info->stabsec);
    info->strsize = sect_size(info->strsec);
    if (!_xof_section_contents_fit_file(abfd, info->stabsec, info->stabsize) ||
        !_xof_section_contents_fit_file(abfd, info->strsec, info->strsize))
      return false;
    // One zero byte after the strings ends any string the section leaves open.
    info->stabs = static_cast<xof_byte *>(xof_alloc(abfd, info->stabsize + 1));
    info->strs = static_cast<xof_byte *>(xof_alloc(abfd, info->strsize + 1));
    if (info->stabs == nullptr || info->strs == nullptr)
      return false;
    if (!xof_get_section_contents(abfd, info->stabsec, info->stabs, 0, info->stabsize) ||
        !xof_get_section_contents(abfd, info->strsec, info->strs, 0, info->strsize))
      return false;
    info->strs[info->strsize] = 0;
    if (info->bases == nullptr && !place_sections(abfd, info))
      return false;
    if (!relocate_stabs(abfd, info, symbols))
      return false;
    if (!build_index(abfd, info))
      return false;
    if (info->indextable == nullptr)
      return true;
  }

  xof_vma addr = offset + section_base(abfd, info, section);
  indexentry *entry;
  xof_byte *stab;
  char *file_name;
  if (info->cached_indexentry != nullptr && addr >= info->cached_offset &&
      addr < (info->cached_indexentry + 1)->val) {
    stab = info->cached_stab;
    entry = info->cached_indexentry;
    file_name = info->cached_file_name;
  } else {
    int low = 0, high = info->indextablesize - 1;
    entry = nullptr;
    while (low != high) {
      int mid = (low + high) / 2;
      indexentry *e = &info->indextable[mid];
      if (addr >= e->val && addr < (e + 1)->val) {
        entry = e;
        break;
      }
      if (e->val > addr)
        high = mid;
      else
        low = mid + 1;
    }
    if (entry == nullptr)
      return true;
    stab = entry->stab + STABSIZE;
    file_name = entry->file_name;
  }

  char *directory_name = entry->directory_name;
  xof_byte *str = entry->str;
  xof_byte *stop = (entry + 1)->stab;
  xof_byte *stabs_end = info->stabs + (info->stabsize / STABSIZE) * STABSIZE;
  if (stop > stabs_end)
    stop = stabs_end;
  bool saw_line = false, saw_func = false, done = false;
  for (; !done && stab < stop; stab += STABSIZE) {
    xof_vma val;
    switch (stab[TYPEOFF]) {
    case N_SOL:
      if (abfd->xvec->xof_getx32(stab + VALOFF) <= addr) {
        file_name = stab_string(info, str, abfd->xvec->xof_getx32(stab + STRDXOFF));
        *line_ptr = 0;
      }
      break;
    case N_SLINE:
    case N_DSLINE:
    case N_BSLINE:
      val = abfd->xvec->xof_getx32(stab + VALOFF) +
            (entry->function_name != nullptr ? entry->val : 0);
      if (!saw_line || val <= addr) {
        *line_ptr = static_cast<unsigned int>(abfd->xvec->xof_getx16(stab + DESCOFF));
        info->cached_stab = stab;
        info->cached_offset = val;
        info->cached_file_name = file_name;
        info->cached_indexentry = entry;
      }
      if (val > addr)
        done = true;
      saw_line = true;
      break;
    case N_FUN:
    case N_SO:
      if (stab[TYPEOFF] == N_FUN && past_function_end(abfd, entry, stab, addr)) {
        // Data or code the stabs do not describe, after the last function.
        *line_ptr = 0;
        return true;
      }
      if (saw_func || saw_line)
        done = true;
      saw_func = true;
      break;
    }
  }

  *pfound = true;
  if (file_name == nullptr || is_absolute(file_name) || directory_name == nullptr) {
    *filename_ptr = file_name;
  } else {
    size_t dlen = std::strlen(directory_name);
    if (info->filename == nullptr || std::strncmp(info->filename, directory_name, dlen) != 0 ||
        std::strcmp(info->filename + dlen, file_name) != 0) {
      size_t len = dlen + std::strlen(file_name) + 1;
      info->filename = static_cast<char *>(xof_alloc(abfd, len));
      if (info->filename == nullptr)
        return false;
      std::memcpy(info->filename, directory_name, dlen);
      std::strcpy(info->filename + dlen, file_name);
    }
    *filename_ptr = info->filename;
  }
  if (entry->function_name != nullptr) {
    // "main:F(0,1)" names main; the strings are our own copy.
    char *colon = std::strchr(entry->function_name, ':');
    if (colon != nullptr)
      *colon = 0;
    *functionname_ptr = entry->function_name;
  }
  return true;
}

const char *xof_get_stab_name(int code) {
  static const struct {
    int code;
    const char *name;
  } names[] = {
      {0x0a, "INDR"},   {0x14, "SETA"},    {0x16, "SETT"},  {0x18, "SETD"},   {0x1a, "SETB"},
      {0x1c, "SETV"},   {0x1e, "WARNING"}, {0x20, "GSYM"},  {0x22, "FNAME"},  {0x24, "FUN"},
      {0x26, "STSYM"},  {0x28, "LCSYM"},   {0x2a, "MAIN"},  {0x2c, "ROSYM"},  {0x2e, "BNSYM"},
      {0x30, "PC"},     {0x32, "NSYMS"},   {0x34, "NOMAP"}, {0x38, "OBJ"},    {0x3c, "OPT"},
      {0x40, "RSYM"},   {0x42, "M2C"},     {0x44, "SLINE"}, {0x46, "DSLINE"}, {0x48, "BSLINE"},
      {0x4a, "DEFD"},   {0x4c, "FLINE"},   {0x4e, "ENSYM"}, {0x50, "EHDECL"}, {0x54, "CATCH"},
      {0x60, "SSYM"},   {0x62, "ENDM"},    {0x64, "SO"},    {0x66, "OSO"},    {0x6c, "ALIAS"},
      {0x80, "LSYM"},   {0x82, "BINCL"},   {0x84, "SOL"},   {0xa0, "PSYM"},   {0xa2, "EINCL"},
      {0xa4, "ENTRY"},  {0xc0, "LBRAC"},   {0xc2, "EXCL"},  {0xc4, "SCOPE"},  {0xd0, "PATCH"},
      {0xe0, "RBRAC"},  {0xe2, "BCOMM"},   {0xe4, "ECOMM"}, {0xe8, "ECOML"},  {0xea, "WITH"},
      {0xf0, "NBTEXT"}, {0xf2, "NBDATA"},  {0xf4, "NBBSS"}, {0xf6, "NBSTS"},  {0xf8, "NBLCS"},
      {0xfe, "LENG"},
  };
  for (const auto &n : names)
    if (n.code == code)
      return n.name;
  return nullptr;
}
