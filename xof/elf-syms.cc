// ELF symbol tables: reading ranges of internal symbols, symbol names, the
// local-symbol cache, the core's symbol queries, ELF indices of output
// symbols and sections, and synthetic PLT symbols.
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elf/common.h"
#include "elf/external.h"
#include "xof/elf-xof.h"
#include "xof/elfcode.h"
#include "xof/elfcode-syms.h"
#include "xof/libxof.h"
#include "xof/reloc.h"
#include "xof/syms.h"

// Returns a malloc'ed block the caller frees, or null with nothing left allocated. The range is
// checked against the file before allocating, so a huge size from a damaged header fails early;
// when the file size is not positive the check is skipped and a short read is what fails.
xof_byte *_xof_elf_read_block(xof *abfd, file_ptr offset, xof_size_type size) {
  file_ptr filesize = xof_get_size(abfd);
  if (filesize > 0 &&
      (offset < 0 || static_cast<xof_size_type>(offset) > static_cast<xof_size_type>(filesize) ||
       size > static_cast<xof_size_type>(filesize) - static_cast<xof_size_type>(offset))) {
    xof_set_error(xof_error_file_truncated);
    return nullptr;
  }
  // One byte is asked for when SIZE is 0, so a null result means failure and not an empty block.
  auto *buf = static_cast<xof_byte *>(xof_malloc(size != 0 ? size : 1));
  if (buf == nullptr)
    return nullptr;
  if (size != 0 && (xof_seek(abfd, offset, SEEK_SET) != 0 || xof_bread(buf, size, abfd) != size)) {
    free(buf);
    return nullptr;
  }
  return buf;
}

// Binding and type are translated independently, and values not listed add no flag. An st_info of
// 0x12 has binding 1 and type 2, so a defined symbol gets SYM_GLOBAL and SYM_FUNC_TYPE while an
// undefined one gets SYM_FUNC_TYPE alone.
flagword _xof_elf_symbol_flags(const Elf_Internal_Sym *isym) {
  flagword flags = 0;
  switch (ELF_ST_BIND(isym->st_info)) {
  case STB_LOCAL:
    flags |= SYM_LOCAL;
    break;
  case STB_GLOBAL:
    // Undefined and common globals carry no binding flag.
    if (isym->st_shndx != SHN_UNDEF && isym->st_shndx != SHN_COMMON)
      flags |= SYM_GLOBAL;
    break;
  case STB_WEAK:
    flags |= SYM_WEAK;
    break;
  case STB_GNU_UNIQUE:
    flags |= SYM_UNIQUE_BINDING;
    break;
  }
  switch (ELF_ST_TYPE(isym->st_info)) {
  case STT_OBJECT:
  case STT_COMMON:
    flags |= SYM_DATA_OBJECT;
    break;
  case STT_FUNC:
    flags |= SYM_FUNC_TYPE;
    break;
  case STT_SECTION:
    flags |= SYM_NAMES_SECTION | SYM_DEBUG_ENTRY;
    break;
  case STT_FILE:
    flags |= SYM_FILE_NAME | SYM_DEBUG_ENTRY;
    break;
  case STT_TLS:
    flags |= SYM_TLS_TYPE;
    break;
  case STT_RELC:
    flags |= SYM_RELOC_EXPR;
    break;
  case STT_SRELC:
    flags |= SYM_SIGNED_RELOC_EXPR;
    break;
  case STT_GNU_IFUNC:
    flags |= SYM_IFUNC_TYPE;
    break;
  }
  return flags;
}

namespace {

// Little-endian 64-bit symbols on a little-endian host: each field is loaded as it lies.
bool swap_in_native64(const xof_byte *src, const Elf_External_Sym_Shndx *shndx,
                      Elf_Internal_Sym *dst) {
  const auto *sym = reinterpret_cast<const Elf64_External_Sym *>(src);
  uint16_t index;
  memcpy(&dst->st_name, sym->st_name, 4);
  memcpy(&dst->st_value, sym->st_value, 8);
  memcpy(&dst->st_size, sym->st_size, 8);
  dst->st_info = sym->st_info[0];
  dst->st_other = sym->st_other[0];
  memcpy(&index, sym->st_shndx, 2);
  if (index < (SHN_LORESERVE & 0xffff)) {
    dst->st_shndx = index;
    return true;
  }
  // Other reserved numbers are shifted up so that they keep their distance from SHN_LORESERVE:
  // 0xfff1, which is 0xf1 above 0xff00 in the file, ends 0xf1 above SHN_LORESERVE.
  if (index != (SHN_XINDEX & 0xffff)) {
    dst->st_shndx = index + (SHN_LORESERVE - (SHN_LORESERVE & 0xffff));
    return true;
  }
  // SHN_XINDEX says the real number is in the parallel index table; without one the symbol cannot
  // be converted and the caller reports it.
  if (shndx == nullptr)
    return false;
  memcpy(&dst->st_shndx, shndx->est_shndx, 4);
  return true;
}

bool native64_symbols(const xof *abfd, const elf_size_info *s) {
  // Comparing the converter itself keeps back ends with a symbol reader of their own off the
  // direct path, which assumes the plain Elf64_External_Sym layout.
  return std::endian::native == std::endian::little &&
         abfd->xvec->header_byteorder == XOF_ENDIAN_LITTLE &&
         s->swap_symbol_in == xof_elf64_swap_symbol_in;
}

// Converts little-endian 64-bit symbols without extended indices on a little-endian host
// until one wants an index from a table it has not; answers how many it converted. The
// name, type, visibility and section index lie in the symbol's first eight bytes.
size_t swap_in_native64_run(const xof_byte *src, size_t count, Elf_Internal_Sym *out) {
  constexpr uint32_t reserved = SHN_LORESERVE & 0xffff;
  for (size_t i = 0; i < count; i++, src += sizeof(Elf64_External_Sym)) {
    // Loaded little-endian, the name is in bits 0-31, st_info in 32-39, st_other in 40-47 and the
    // section index in 48-63: 0x0007001200000005 gives name 5, info 0x12, other 0 and section 7.
    uint64_t head;
    memcpy(&head, src, 8);
    uint32_t index = static_cast<uint32_t>(head >> 48);
    if (index >= reserved) {
      // Stopping here leaves out[i] unwritten; swap_symbols_in resumes at exactly this symbol.
      if (index == (SHN_XINDEX & 0xffff))
        return i;
      index += SHN_LORESERVE - reserved;
    }
    Elf_Internal_Sym &dst = out[i];
    memcpy(&dst.st_value, src + 8, 8);
    memcpy(&dst.st_size, src + 16, 8);
    dst.st_name = static_cast<uint32_t>(head);
    dst.st_info = static_cast<unsigned char>(head >> 32);
    dst.st_other = static_cast<unsigned char>(head >> 40);
    dst.st_shndx = index;
  }
  return count;
}

// Converts COUNT external symbols, the first of them number FIRST of the table.
bool swap_symbols_in(xof *abfd, const elf_size_info *s, const xof_byte *extsym,
                     const Elf_External_Sym_Shndx *shndx, size_t count, size_t first,
                     Elf_Internal_Sym *out) {
  bool native = native64_symbols(abfd, s);
  // Without extended indices the common case runs in a loop of its own; a symbol wanting
  // one is left to the loop below, which reports it.
  size_t done = native && shndx == nullptr ? swap_in_native64_run(extsym, count, out) : 0;
  for (size_t i = done; i < count; i++) {
    const xof_byte *src = extsym + i * s->sizeof_sym;
    const Elf_External_Sym_Shndx *ext_index = shndx != nullptr ? shndx + i : nullptr;
    if (native ? !swap_in_native64(src, ext_index, out + i)
               : !s->swap_symbol_in(abfd, src, ext_index, out + i)) {
      _xof_error_handler("%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section",
                         abfd, static_cast<unsigned long>(first + i));
      xof_set_error(xof_error_bad_value);
      return false;
    }
  }
  return true;
}

// Whether bytes taken from ABFD's image were still the file's when they were read.
bool image_intact(xof *abfd) {
  if (!_xof_cache_image_cut_short(abfd))
    return true;
  _xof_error_handler("%B: file truncated while it was being read", abfd);
  xof_set_error(xof_error_file_truncated);
  return false;
}

} // namespace

// Reads COUNT symbols starting with number FIRST and returns them in INTSYM_BUF, or in a malloc'ed
// array the caller must free when INTSYM_BUF is null. The other two buffers are scratch space the
// caller may lend. Null means failure, except that a COUNT of 0 hands INTSYM_BUF straight back,
// null or not.
Elf_Internal_Sym *xof_elf_get_elf_syms(xof *ixof, Elf_Internal_Shdr *symtab_hdr, size_t count,
                                       size_t first, Elf_Internal_Sym *intsym_buf, void *extsym_buf,
                                       Elf_External_Sym_Shndx *extshndx_buf) {
  if (ixof->xvec->flavour != xof_target_elf_flavour)
    xof_abort();
  if (count == 0)
    return intsym_buf;

  const elf_size_info *s = get_elf_backend_data(ixof)->s;
  xof_size_type extsym_size = s->sizeof_sym;
  // Counts and offsets come from the file: keep the products inside 64 bits.
  if (count > UINT64_MAX / extsym_size / 2 || first > UINT64_MAX / extsym_size / 2) {
    xof_set_error(xof_error_file_truncated);
    return nullptr;
  }
  // A range past the end of the table would read whatever follows it.
  xof_size_type table_count = symtab_hdr->sh_size / extsym_size;
  // FIRST is tested before the subtraction so that it cannot wrap. In a table of 10 symbols, first
  // 8 and count 3 is refused because 3 > 10 - 8.
  if (first > table_count || count > table_count - first) {
    xof_set_error(xof_error_bad_value);
    return nullptr;
  }
  xof_byte *alloc_ext = nullptr;
  xof_byte *alloc_extshndx = nullptr;
  Elf_Internal_Sym *alloc_intsym = nullptr;
  Elf_Internal_Sym *result = nullptr;

  // A damaged header can place the table where no file offset reaches.
  xof_size_type skip = first * extsym_size;
  if (symtab_hdr->sh_offset < 0 ||
      skip > static_cast<xof_size_type>(INT64_MAX - symtab_hdr->sh_offset)) {
    xof_set_error(xof_error_file_truncated);
    return nullptr;
  }
  file_ptr pos = symtab_hdr->sh_offset + static_cast<file_ptr>(skip);
  // Symbols the caller has no buffer for are converted straight from the mapped file.
  const xof_byte *extsym = nullptr;
  bool from_image = false;
  if (extsym_buf != nullptr) {
    if (xof_seek(ixof, pos, SEEK_SET) != 0 ||
        xof_bread(extsym_buf, count * extsym_size, ixof) != count * extsym_size)
      return nullptr;
    extsym = static_cast<const xof_byte *>(extsym_buf);
  } else if ((extsym = _xof_elf_image(ixof, pos, count * extsym_size)) != nullptr) {
    from_image = true;
  } else {
    extsym = alloc_ext = _xof_elf_read_block(ixof, pos, count * extsym_size);
    if (extsym == nullptr)
      return nullptr;
  }

  elf_obj_tdata *tdata = elf_tdata(ixof);
  const Elf_External_Sym_Shndx *shndx = nullptr;
  // The header is recognised by its address: a caller passing a copy of symtab_hdr would get no
  // extended indices, and symbols marked SHN_XINDEX would then fail to convert.
  if (symtab_hdr == &tdata->symtab_hdr && tdata->symtab_shndx_hdr.sh_size != 0) {
    // The index table runs parallel to the symbols with four bytes for each, so symbol 100 has its
    // entry 400 bytes in.
    file_ptr spos = tdata->symtab_shndx_hdr.sh_offset +
                    static_cast<file_ptr>(first * sizeof(Elf_External_Sym_Shndx));
    xof_size_type amt = count * sizeof(Elf_External_Sym_Shndx);
    if (extshndx_buf == nullptr) {
      alloc_extshndx = _xof_elf_read_block(ixof, spos, amt);
      if (alloc_extshndx == nullptr)
        goto out;
      shndx = reinterpret_cast<const Elf_External_Sym_Shndx *>(alloc_extshndx);
    } else {
      if (xof_seek(ixof, spos, SEEK_SET) != 0 || xof_bread(extshndx_buf, amt, ixof) != amt)
        goto out;
      shndx = extshndx_buf;
    }
  }

  if (intsym_buf == nullptr) {
    intsym_buf = alloc_intsym =
        static_cast<Elf_Internal_Sym *>(xof_malloc2(count, sizeof(Elf_Internal_Sym)));
    if (intsym_buf == nullptr)
      goto out;
  }
  // The image is checked after the conversion, because only then have all its bytes been read; if
  // the file shrank meanwhile the converted symbols are thrown away. Freeing alloc_intsym does
  // nothing when the caller supplied the buffer.
  if (!swap_symbols_in(ixof, s, extsym, shndx, count, first, intsym_buf) ||
      (from_image && !image_intact(ixof))) {
    free(alloc_intsym);
    goto out;
  }
  result = intsym_buf;

out:
  free(alloc_ext);
  free(alloc_extshndx);
  return result;
}

// Answers a name offset and, through SHINDEX, the string table it counts in. A section symbol
// without a name of its own borrows its section's, which lies in the section-name table instead of
// the symbols' string table. The bound on st_shndx keeps reserved numbers from indexing the header
// array.
unsigned int xof_elf_sym_name_place(const xof *abfd, const Elf_Internal_Shdr *symtab_hdr,
                                    const Elf_Internal_Sym *isym, unsigned int *shindex) {
  if (isym->st_name == 0 && ELF_ST_TYPE(isym->st_info) == STT_SECTION &&
      isym->st_shndx < elf_numsections(abfd)) {
    *shindex = elf_elfheader(abfd)->e_shstrndx;
    return elf_elfsections(abfd)[isym->st_shndx]->sh_name;
  }
  *shindex = symtab_hdr->sh_link;
  return isym->st_name;
}

// A name that cannot be read comes back as the text "(null)", not as a null pointer. SYM_SEC is
// optional and serves only when the name read is empty.
const char *xof_elf_sym_name(xof *abfd, Elf_Internal_Shdr *symtab_hdr, Elf_Internal_Sym *isym,
                             asection *sym_sec) {
  unsigned int shindex;
  unsigned int iname = xof_elf_sym_name_place(abfd, symtab_hdr, isym, &shindex);
  const char *name = xof_elf_string_from_elf_section(abfd, shindex, iname);
  if (name == nullptr)
    return "(null)";
  if (sym_sec != nullptr && *name == '\0')
    return sym_sec->name;
  return name;
}

namespace {

void quiet_handler(const char *, ...) {}

// The number of local symbols of ABFD when its table holds them all and they can be read in
// one piece; else 0. Extended section indices, and a table the file does not hold, are read a
// symbol at a time as they always were, with their messages.
xof_size_type whole_local_count(xof *abfd) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  Elf_Internal_Shdr *hdr = &tdata->symtab_hdr;
  xof_size_type symsize = get_elf_backend_data(abfd)->s->sizeof_sym;
  // In an ELF symbol table sh_info is the number of the first non-local symbol, so it counts the
  // locals including the null symbol 0.
  xof_size_type count = hdr->sh_info;
  file_ptr filesize = xof_get_size(abfd);
  if (count == 0 || hdr->sh_size / symsize < count || tdata->symtab_shndx_hdr.sh_size != 0 ||
      filesize <= 0 || hdr->sh_offset < 0 ||
      static_cast<xof_size_type>(hdr->sh_offset) > static_cast<xof_size_type>(filesize) ||
      count * symsize >
          static_cast<xof_size_type>(filesize) - static_cast<xof_size_type>(hdr->sh_offset))
    return 0;
  return count;
}

// Reads COUNT symbols of ABFD from the first on into BUF, quietly: a damaged symbol that
// no reader names must stay unreported. On failure the error state is as it was.
bool read_locals_quietly(xof *abfd, xof_size_type count, Elf_Internal_Sym *buf) {
  // The caller retries a failed symbol alone and lets that attempt report, so this one must leave
  // no trace: the handler is put back on success and failure alike, and the former error is
  // restored after a failure.
  xof_error_type saved = xof_get_error();
  xof_error_handler_type handler = xof_set_error_handler(quiet_handler);
  bool ok = xof_elf_get_elf_syms(abfd, &elf_tdata(abfd)->symtab_hdr, count, 0, buf, nullptr,
                                 nullptr) != nullptr;
  xof_set_error_handler(handler);
  if (!ok)
    xof_set_error(saved);
  return ok;
}

// The local symbols of the file whose relocations asked for one last, read in one piece:
// a relocation scan asks for them one relocation at a time.
struct local_symbols {
  const xof *owner = nullptr;
  unsigned int owner_id = 0;
  std::vector<Elf_Internal_Sym> syms;
};
// A single table serves all files and all sym_cache objects. The pointers given out lead into
// syms, and a request for another file clears it, so a symbol must be copied or finished with
// before asking about a different file.
local_symbols last_locals;

// Symbol R_SYMNDX of ABFD when the last table read is its own and holds it, else null.
Elf_Internal_Sym *read_local_symbol(const xof *abfd, unsigned long r_symndx) {
  if (last_locals.owner != abfd || last_locals.owner_id != abfd->id ||
      r_symndx >= last_locals.syms.size())
    return nullptr;
  return &last_locals.syms[r_symndx];
}

// Symbol R_SYMNDX of ABFD from the table of its local symbols, or null when that table
// cannot be read in one piece (the caller then reads the symbol alone).
Elf_Internal_Sym *local_symbol(xof *abfd, unsigned long r_symndx) {
  // The owner is recorded before reading is tried, so a failure is remembered as an empty table:
  // later requests for the same file skip the attempt and go to the cache of single symbols.
  if (last_locals.owner != abfd || last_locals.owner_id != abfd->id) {
    last_locals.owner = abfd;
    last_locals.owner_id = abfd->id;
    last_locals.syms.clear();
    xof_size_type count = whole_local_count(abfd);
    if (count == 0)
      return nullptr;
    last_locals.syms.resize(count);
    if (!read_locals_quietly(abfd, count, last_locals.syms.data())) {
      last_locals.syms.clear();
      return nullptr;
    }
  }
  return read_local_symbol(abfd, r_symndx);
}

// The symbol when the table of ABFD's local symbols is still to be read or does not hold
// it: read in one piece if it can be, else alone into the cache, which holds the
// symbols read alone.
[[gnu::noinline]] Elf_Internal_Sym *unread_symbol(sym_cache *cache, xof *abfd,
                                                  unsigned long r_symndx) {
  if (Elf_Internal_Sym *local = local_symbol(abfd, r_symndx))
    return local;
  // The cache is direct-mapped on the low five bits, giving 32 slots: symbols 5 and 37 both use
  // slot 5, and the later one replaces the earlier.
  unsigned int ent = r_symndx & 31;
  if (cache->axof == abfd && cache->indx[ent] == r_symndx)
    return &cache->sym[ent];

  // The symbol is read into a local first, so a failed read leaves the cache as it was. ESYM has
  // room for the 64-bit form, the larger of the two ELF layouts. Lending all three buffers spares
  // xof_elf_get_elf_syms any allocation.
  Elf_Internal_Sym isym;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  xof_byte esym[sizeof(Elf64_External_Sym)];
  Elf_External_Sym_Shndx eshndx;
  if (xof_elf_get_elf_syms(abfd, &tdata->symtab_hdr, 1, r_symndx, &isym, esym, &eshndx) == nullptr)
    return nullptr;
  // All slots belong to one file. Changing files wipes every index, or symbols of the former file
  // would be found under equal numbers.
  if (cache->axof != abfd) {
    memset(cache->indx, -1, sizeof(cache->indx));
    cache->axof = abfd;
  }
  cache->sym[ent] = isym;
  cache->indx[ent] = static_cast<unsigned int>(r_symndx);
  return &cache->sym[ent];
}

} // namespace

// The result stays the property of the shared table or of CACHE and must not be freed. A later
// call can overwrite it, either by asking about another file or by landing in the same cache slot.
// Null means the symbol could not be read.
Elf_Internal_Sym *xof_sym_from_r_symndx(sym_cache *cache, xof *abfd, unsigned long r_symndx) {
  // A relocation scan asks about one file's locals, read in one piece, over and over.
  if (Elf_Internal_Sym *local = read_local_symbol(abfd, r_symndx))
    return local;
  return unread_symbol(cache, abfd, r_symndx);
}

// An empty table or an unknown file size passes as true. Otherwise the size is checked first so
// that the subtraction cannot wrap: in a file of 1000 bytes, 240 bytes at offset 800 fail because
// 800 > 760.
bool _xof_elf_table_in_file(xof *abfd, const Elf_Internal_Shdr *hdr) {
  file_ptr filesize = xof_get_size(abfd);
  if (filesize <= 0 || hdr->sh_size == 0)
    return true;
  if (hdr->sh_offset < 0 || hdr->sh_size > static_cast<xof_size_type>(filesize) ||
      static_cast<xof_size_type>(hdr->sh_offset) >
          static_cast<xof_size_type>(filesize) - hdr->sh_size) {
    xof_set_error(xof_error_file_truncated);
    return false;
  }
  return true;
}

long _xof_elf_get_symtab_upper_bound(xof *abfd) {
  // Callers allocate what this answers: a table the file cannot hold is refused.
  if (!_xof_elf_table_in_file(abfd, &elf_tdata(abfd)->symtab_hdr))
    return -1;
  xof_size_type symcount =
      elf_tdata(abfd)->symtab_hdr.sh_size / get_elf_backend_data(abfd)->s->sizeof_sym;
  // Room for the pointers plus a null terminator, less one for the null symbol 0. With 8-byte
  // pointers five symbols need 6 * 8 - 8 = 40 bytes, and an empty table still needs 8 for the
  // terminator.
  long size = static_cast<long>((symcount + 1) * sizeof(asymbol *));
  return symcount > 0 ? size - static_cast<long>(sizeof(asymbol *)) : size;
}

long _xof_elf_get_dynamic_symtab_upper_bound(xof *abfd) {
  if (elf_tdata(abfd)->dynsymtab_section == 0) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  if (!_xof_elf_table_in_file(abfd, &elf_tdata(abfd)->dynsymtab_hdr))
    return -1;
  xof_size_type symcount =
      elf_tdata(abfd)->dynsymtab_hdr.sh_size / get_elf_backend_data(abfd)->s->sizeof_sym;
  long size = static_cast<long>((symcount + 1) * sizeof(asymbol *));
  return symcount > 0 ? size - static_cast<long>(sizeof(asymbol *)) : size;
}

long _xof_elf_canonicalize_symtab(xof *abfd, asymbol **alocation) {
  long symcount = get_elf_backend_data(abfd)->s->slurp_symbol_table(abfd, alocation, false);
  if (symcount >= 0)
    abfd->symcount = static_cast<unsigned int>(symcount);
  return symcount;
}

long _xof_elf_canonicalize_dynamic_symtab(xof *abfd, asymbol **alocation) {
  if (elf_tdata(abfd)->dynsymtab_section == 0) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  long symcount = get_elf_backend_data(abfd)->s->slurp_symbol_table(abfd, alocation, true);
  if (symcount >= 0)
    abfd->dynsymcount = static_cast<unsigned int>(symcount);
  return symcount;
}

void _xof_elf_get_symbol_info(xof *, asymbol *symbol, symbol_info *ret) {
  xof_symbol_info(symbol, ret);
}

// Recognises ".L", ".." and "_.L_" at the start of a name. The tests run left to right and stop at
// the first mismatch, so a name as short as "_" is not read past its terminator.
xof_boolean _xof_elf_is_local_label_name(xof *, const char *name) {
  if (name[0] == '.' && (name[1] == 'L' || name[1] == '.'))
    return true;
  return name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_';
}

alent *_xof_elf_get_lineno(xof *, asymbol *) { _xof_abort("elf.c", __LINE__, __func__); }

xof_boolean _xof_elf_is_function_type(unsigned int type) {
  return type == STT_FUNC || type == STT_GNU_IFUNC;
}

xof_strtab_hash *_xof_elf_stringtab_init(xof_size_type expected) {
  xof_strtab_hash *ret = _xof_stringtab_init(expected);
  if (ret == nullptr)
    return nullptr;
  // Offset 0 is the empty name of the null symbol.
  if (_xof_stringtab_add(ret, "", true, false) == static_cast<xof_size_type>(-1)) {
    _xof_stringtab_free(ret);
    return nullptr;
  }
  return ret;
}

// Returns the symbol's index in the output table, which elf_map_symbols stored in udata.i counting
// from 1; 0 there means no index was given. Failure is -1 with the error set.
int _xof_elf_symbol_from_xof_symbol(xof *abfd, asymbol **asym_ptr_ptr) {
  asymbol *asym_ptr = *asym_ptr_ptr;
  flagword flags = asym_ptr->flags;
  // A section symbol not written itself stands for its section's own.
  if (asym_ptr->udata.i == 0 && (flags & SYM_NAMES_SECTION) != 0 && asym_ptr->section != nullptr) {
    // An input section is followed to its output section, whose symbol supplies the number. The
    // number is also stored in the symbol, so the next request finds it at once.
    asection *sec = asym_ptr->section;
    if (sec->owner != abfd && sec->output_section != nullptr)
      sec = sec->output_section;
    elf_obj_tdata *tdata = elf_tdata(abfd);
    if (sec->owner == abfd && sec->index >= 0 && sec->index < tdata->num_section_syms &&
        tdata->section_syms[sec->index] != nullptr)
      asym_ptr->udata.i = tdata->section_syms[sec->index]->udata.i;
  }
  if (asym_ptr->udata.i == 0) {
    _xof_error_handler("%B: symbol `%s' required but not present", abfd, asym_ptr->name);
    xof_set_error(xof_error_no_symbols);
    return -1;
  }
  return static_cast<int>(asym_ptr->udata.i);
}

unsigned int _xof_elf_section_from_xof_section(xof *abfd, asection *asect) {
  unsigned int index;
  // used_by_xof is read as ELF section data only for sections of ELF files, so the owner's flavour
  // is checked first.
  xof_elf_section_data *esd = asect->used_by_xof != nullptr && asect->owner != nullptr &&
                                      asect->owner->xvec->flavour == xof_target_elf_flavour
                                  ? elf_section_data(asect)
                                  : nullptr;
  if (esd != nullptr && esd->this_idx != 0)
    return static_cast<unsigned int>(esd->this_idx);
  if (xof_is_abs_section(asect))
    index = SHN_ABS;
  else if ((asect->flags & SECT_HOLDS_COMMONS) != 0)
    index = SHN_COMMON;
  else if (xof_is_und_section(asect))
    index = SHN_UNDEF;
  else
    index = SHN_BAD;

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->elf_backend_section_from_xof_section != nullptr) {
    int retval = static_cast<int>(index);
    if (bed->elf_backend_section_from_xof_section(abfd, asect, &retval))
      index = static_cast<unsigned int>(retval);
  }
  // SHN_BAD is still returned after the error is set; swap_out_syms tests for it and tries a
  // section of the same name.
  if (index == SHN_BAD)
    xof_set_error(xof_error_nonrepresentable_section);
  return index;
}

// Makes a symbol such as "puts@plt" for each PLT relocation whose address the back end knows.
// Returns their number, 0 when the file has nothing to offer, or -1 on failure. The symbols and
// their names share one malloc'ed block, so freeing *RET releases both.
long _xof_elf_get_synthetic_symtab(xof *abfd, long, asymbol **, long dynsymcount, asymbol **dynsyms,
                                   asymbol **ret) {
  *ret = nullptr;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if ((abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == 0 || dynsymcount <= 0 ||
      bed->plt_sym_val == nullptr)
    return 0;

  const char *relplt_name = bed->relplt_name;
  if (relplt_name == nullptr)
    relplt_name = bed->rela_plts_and_copies_p ? ".rela.plt" : ".rel.plt";
  asection *relplt = xof_get_section_by_name(abfd, relplt_name);
  if (relplt == nullptr)
    return 0;
  Elf_Internal_Shdr *hdr = &elf_section_data(relplt)->this_hdr;
  // The relocations must refer to the dynamic symbol table, since DYNSYMS is what they are
  // resolved against. A zero entry size is refused because it is the divisor for the count below.
  if (hdr->sh_link != elf_tdata(abfd)->dynsymtab_section ||
      (hdr->sh_type != SHT_REL && hdr->sh_type != SHT_RELA) || hdr->sh_entsize == 0)
    return 0;
  asection *plt = xof_get_section_by_name(abfd, ".plt");
  if (plt == nullptr)
    return 0;

  if (!bed->s->slurp_reloc_table(abfd, relplt, dynsyms, true))
    return -1;

  xof_size_type count = relplt->size / hdr->sh_entsize;
  xof_size_type size = count * sizeof(asymbol);
  const arelent *p = xof_section_relocation(relplt);
  // The first pass measures the names. P advances by int_rels_per_ext_rel because one relocation
  // in the file may be held as several internal ones. "puts" needs 4 + 5 bytes, the 5 covering
  // "@plt" and its terminator.
  for (xof_size_type i = 0; i < count; i++, p += bed->s->int_rels_per_ext_rel) {
    size += strlen((*p->sym_ptr_ptr)->name) + sizeof("@plt");
    // "+0x" and up to 16 hex digits: addends are 64-bit in both classes.
    if (p->addend != 0)
      size += sizeof("+0x") - 1 + 16;
  }

  auto *s = static_cast<asymbol *>(xof_malloc(size));
  if (s == nullptr)
    return -1;
  *ret = s;
  // The names begin after COUNT symbol slots, not after the N really used, so skipped relocations
  // leave a gap and never an overlap.
  char *names = reinterpret_cast<char *>(s + count);
  long n = 0;
  p = xof_section_relocation(relplt);
  for (xof_size_type i = 0; i < count; i++, p += bed->s->int_rels_per_ext_rel) {
    // All ones means this relocation has no PLT entry. It is passed over without advancing S, so
    // the array stays dense.
    xof_vma addr = bed->plt_sym_val(i, plt, p);
    if (addr == static_cast<xof_vma>(-1))
      continue;
    *s = **p->sym_ptr_ptr;
    // The copied symbol's section is irrelevant; it lies in .plt now.
    if ((s->flags & SYM_LOCAL) == 0)
      s->flags |= SYM_GLOBAL;
    s->flags |= SYM_SYNTHESIZED;
    s->section = plt;
    s->value = addr - plt->vma;
    s->name = names;
    s->udata.p = nullptr;
    size_t len = strlen((*p->sym_ptr_ptr)->name);
    memcpy(names, (*p->sym_ptr_ptr)->name, len);
    names += len;
    if (p->addend != 0)
      names += sprintf(names, "+0x%" PRIx64, static_cast<uint64_t>(p->addend));
    // This overwrites the terminator sprintf left, and copies its own along: an addend of 0x10
    // gives "puts+0x10@plt".
    memcpy(names, "@plt", sizeof("@plt"));
    names += sizeof("@plt");
    ++s;
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------
// The output symbol table of a file whose symbols were set by its caller.

namespace {

// Undefined and common symbols count as global by their section, because _xof_elf_symbol_flags
// gives such globals no binding flag. A back end with its own test decides alone.
bool sym_is_global(xof *abfd, asymbol *sym) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->elf_backend_sym_is_global != nullptr)
    return bed->elf_backend_sym_is_global(abfd, sym);
  return (sym->flags & (SYM_GLOBAL | SYM_WEAK | SYM_UNIQUE_BINDING)) != 0 ||
         xof_is_und_section(sym->section) || (sym->section->flags & SECT_HOLDS_COMMONS) != 0;
}

// A section symbol stands for nothing in the output unless its section is
// an output section, or lands at the start of one.
bool ignore_section_sym(xof *abfd, const asymbol *sym) {
  if ((sym->flags & SYM_NAMES_SECTION) == 0)
    return false;
  const asection *sec = sym->section;
  if (sec->owner == abfd)
    return false;
  return !(sec->output_section != nullptr && sec->output_section->owner == abfd &&
           sec->output_offset == 0);
}

// Orders the output symbols locals first, adds a section symbol for every
// output section that has none, and numbers them in their user-data slots.
xof_boolean elf_map_symbols(xof *abfd) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  unsigned int symcount = abfd->symcount;
  asymbol **syms = abfd->outsymbols;

  int max_index = 0;
  for (asection *asect = abfd->sections; asect != nullptr; asect = asect->next)
    if (max_index < asect->index)
      max_index = asect->index;
  max_index++;
  auto *sect_syms = static_cast<asymbol **>(xof_zalloc2(abfd, max_index, sizeof(asymbol *)));
  if (sect_syms == nullptr)
    return false;
  tdata->section_syms = sect_syms;
  tdata->num_section_syms = max_index;

  // Notes which output sections already have a symbol at their start. If several name the same
  // section the last one is kept. A foreign section's output_section can be followed because
  // ignore_section_sym has ruled out a null one.
  for (unsigned int idx = 0; idx < symcount; idx++) {
    asymbol *sym = syms[idx];
    if ((sym->flags & SYM_NAMES_SECTION) == 0 || sym->value != 0 || ignore_section_sym(abfd, sym))
      continue;
    asection *sec = sym->section;
    if (sec->owner != abfd)
      sec = sec->output_section;
    if (sec->index >= 0 && sec->index < max_index)
      sect_syms[sec->index] = sym;
  }

  // Counting and placing must apply the same tests to the same symbols: num_locals is where the
  // globals start, so a difference would make the two groups overlap or leave holes.
  unsigned int num_locals = 0, num_globals = 0;
  for (unsigned int idx = 0; idx < symcount; idx++) {
    if (ignore_section_sym(abfd, syms[idx]))
      continue;
    if (sym_is_global(abfd, syms[idx]))
      num_globals++;
    else
      num_locals++;
  }
  for (asection *asect = abfd->sections; asect != nullptr; asect = asect->next) {
    if (sect_syms[asect->index] != nullptr)
      continue;
    if (xof_section_symbol(asect) == nullptr)
      return false;
    if (sym_is_global(abfd, xof_section_made_symbol(asect)))
      num_globals++;
    else
      num_locals++;
  }

  auto *new_syms =
      static_cast<asymbol **>(xof_alloc2(abfd, num_locals + num_globals, sizeof(asymbol *)));
  if (new_syms == nullptr)
    return false;
  unsigned int next_local = 0, next_global = 0;
  auto place = [&](asymbol *sym) {
    // With 3 locals and 2 globals, the locals fill slots 0-2 and get numbers 1-3, and the first
    // global goes to slot 3 as number 4. Numbers are one above the slot because number 0 is the
    // null symbol.
    unsigned int i = sym_is_global(abfd, sym) ? num_locals + next_global++ : next_local++;
    new_syms[i] = sym;
    sym->udata.i = i + 1;
  };
  for (unsigned int idx = 0; idx < symcount; idx++)
    if (!ignore_section_sym(abfd, syms[idx]))
      place(syms[idx]);
  for (asection *asect = abfd->sections; asect != nullptr; asect = asect->next) {
    if (sect_syms[asect->index] != nullptr)
      continue;
    sect_syms[asect->index] = xof_section_made_symbol(asect);
    place(xof_section_made_symbol(asect));
  }

  if (!xof_set_symtab(abfd, new_syms, num_locals + num_globals))
    return false;
  tdata->num_locals = static_cast<int>(num_locals);
  tdata->num_globals = static_cast<int>(num_globals);
  return true;
}

// The internal symbol a canonical symbol was read from, when it was born in an ELF file.
const elf_symbol_type *elf_symbol_from(const asymbol *sym) {
  // A null answer tells swap_out_syms that there are no ELF details to carry over, such as size,
  // visibility or a special section index. The cast holds only for symbols that belong to an ELF
  // file, hence the test of the owner.
  const xof *owner = sym->the_xof;
  if (owner == nullptr || owner->xvec->flavour != xof_target_elf_flavour || owner->tdata == nullptr)
    return nullptr;
  return static_cast<const elf_symbol_type *>(sym);
}

unsigned int elf_type_of(const asymbol *sym) {
  flagword flags = sym->flags;
  unsigned int type;
  // The first matching flag wins, so a symbol flagged both as function and data becomes STT_FUNC.
  if (flags & SYM_TLS_TYPE)
    type = STT_TLS;
  else if (flags & SYM_IFUNC_TYPE)
    type = STT_GNU_IFUNC;
  else if (flags & SYM_FUNC_TYPE)
    type = STT_FUNC;
  else if (flags & SYM_DATA_OBJECT)
    type = STT_OBJECT;
  else if (flags & SYM_RELOC_EXPR)
    type = STT_RELC;
  else if (flags & SYM_SIGNED_RELOC_EXPR)
    type = STT_SRELC;
  else
    type = STT_NOTYPE;
  // A thread-local section overrides whatever the flags said.
  if (sym->section->flags & SECT_TLS_DATA)
    type = STT_TLS;
  return type;
}

unsigned char elf_info_of(const asymbol *sym, unsigned int type) {
  flagword flags = sym->flags;
  // The order sets the precedence: section symbols get STT_SECTION whatever TYPE says, commons are
  // global, and undefined symbols are weak or global but not local. A defined weak function ends
  // as binding 2, type 2, which packs to 0x22.
  if (flags & SYM_NAMES_SECTION)
    return ELF_ST_INFO((flags & SYM_GLOBAL) ? STB_GLOBAL : STB_LOCAL, STT_SECTION);
  if (sym->section->flags & SECT_HOLDS_COMMONS)
    return ELF_ST_INFO(STB_GLOBAL, type);
  if (xof_is_und_section(sym->section))
    return ELF_ST_INFO((flags & SYM_WEAK) ? STB_WEAK : STB_GLOBAL, type);
  if (flags & SYM_FILE_NAME)
    return ELF_ST_INFO(STB_LOCAL, STT_FILE);
  unsigned int bind = STB_LOCAL;
  if (flags & SYM_LOCAL)
    bind = STB_LOCAL;
  else if (flags & SYM_UNIQUE_BINDING)
    bind = STB_GNU_UNIQUE;
  else if (flags & SYM_WEAK)
    bind = STB_WEAK;
  else if (flags & SYM_GLOBAL)
    bind = STB_GLOBAL;
  return ELF_ST_INFO(bind, type);
}

} // namespace

// Builds the symbol table of an output file in memory, with its headers and string table. On
// success the string table passes to the caller through STTP; on failure it is freed here and
// *STTP is left alone.
xof_boolean swap_out_syms(xof *abfd, xof_strtab_hash **sttp, int relocatable_p) {
  if (!elf_map_symbols(abfd))
    return false;
  xof_strtab_hash *stt = _xof_elf_stringtab_init();
  if (stt == nullptr)
    return false;

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *tdata = elf_tdata(abfd);
  unsigned int symcount = abfd->symcount;
  xof_size_type sym_size = bed->s->sizeof_sym;

  Elf_Internal_Shdr *symtab_hdr = &tdata->symtab_hdr;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_entsize = sym_size;
  symtab_hdr->sh_size = sym_size * (symcount + 1);
  // The number of the first global, as ELF demands: 3 locals and the null symbol give 4, the same
  // number elf_map_symbols gave that global.
  symtab_hdr->sh_info = static_cast<unsigned int>(tdata->num_locals) + 1;
  symtab_hdr->sh_addralign = static_cast<xof_vma>(1) << bed->s->log_file_align;
  tdata->strtab_hdr.sh_type = SHT_STRTAB;

  auto *outbound_syms = static_cast<xof_byte *>(xof_alloc2(abfd, symcount + 1, sym_size));
  if (outbound_syms == nullptr) {
    _xof_stringtab_free(stt);
    return false;
  }
  symtab_hdr->contents = outbound_syms;

  xof_byte *outbound_shndx = nullptr;
  Elf_Internal_Shdr *shndx_hdr = &tdata->symtab_shndx_hdr;
  // The section numbering names .symtab_shndx only when indices exceed 16 bits.
  if (shndx_hdr->sh_name != 0) {
    outbound_shndx =
        static_cast<xof_byte *>(xof_zalloc2(abfd, symcount + 1, sizeof(Elf_External_Sym_Shndx)));
    if (outbound_shndx == nullptr) {
      _xof_stringtab_free(stt);
      return false;
    }
    shndx_hdr->contents = outbound_shndx;
    shndx_hdr->sh_type = SHT_SYMTAB_SHNDX;
    shndx_hdr->sh_size = (symcount + 1) * sizeof(Elf_External_Sym_Shndx);
    shndx_hdr->sh_addralign = sizeof(Elf_External_Sym_Shndx);
    shndx_hdr->sh_entsize = sizeof(Elf_External_Sym_Shndx);
  }
  auto next_entry = [&](const Elf_Internal_Sym &sym) {
    bed->s->swap_symbol_out(abfd, &sym, outbound_syms, outbound_shndx);
    outbound_syms += sym_size;
    if (outbound_shndx != nullptr)
      outbound_shndx += sizeof(Elf_External_Sym_Shndx);
  };

  Elf_Internal_Sym null_sym = {};
  null_sym.st_shndx = SHN_UNDEF;
  next_entry(null_sym);

  bool name_local_sections = bed->elf_backend_name_local_section_symbols != nullptr &&
                             bed->elf_backend_name_local_section_symbols(abfd);

  asymbol **symbol_ptr = abfd->outsymbols;
  for (unsigned int idx = 0; idx < symcount; idx++) {
    asymbol *syms = symbol_ptr[idx];
    flagword flags = syms->flags;
    Elf_Internal_Sym sym = {};

    // Local section symbols are written nameless unless the back end wants names;
    // xof_elf_sym_name_place finds their section's name when they are read.
    if ((flags & SYM_NAMES_SECTION) != 0 && !name_local_sections && (flags & SYM_GLOBAL) == 0) {
      sym.st_name = 0;
    } else {
      xof_size_type off = _xof_stringtab_add(stt, syms->name, true, false);
      if (off == static_cast<xof_size_type>(-1)) {
        _xof_stringtab_free(stt);
        return false;
      }
      sym.st_name = static_cast<unsigned int>(off);
    }

    const elf_symbol_type *type_ptr = elf_symbol_from(syms);
    xof_vma value = syms->value;
    if ((flags & SYM_NAMES_SECTION) == 0 && (syms->section->flags & SECT_HOLDS_COMMONS) != 0) {
      // A common symbol's value is its size; st_value carries its alignment.
      sym.st_size = value;
      // The alignment read from an ELF input is kept. Otherwise it is derived from the size and
      // capped at 16: a size of 8 gives 1 << 3 = 8, a size of 100 gives 16.
      if (type_ptr == nullptr || type_ptr->internal_elf_sym.st_value == 0)
        sym.st_value = value >= 16 ? 16 : static_cast<xof_vma>(1) << xof_log2(value);
      else
        sym.st_value = type_ptr->internal_elf_sym.st_value;
      sym.st_shndx = _xof_elf_section_from_xof_section(abfd, syms->section);
    } else {
      asection *sec = syms->section;
      // The value is carried from the input section to the output section, then to an address
      // unless the file is relocatable. Value 0x10 at output_offset 0x200 becomes 0x210, and with
      // a vma of 0x400000 it becomes 0x400210. SEC has to be switched before its vma is added.
      if (sec->output_section != nullptr) {
        value += sec->output_offset;
        sec = sec->output_section;
      }
      if (!relocatable_p)
        value += sec->vma;
      sym.st_value = value;
      sym.st_size = type_ptr != nullptr ? type_ptr->internal_elf_sym.st_size : 0;

      unsigned int shndx;
      if (xof_is_abs_section(sec) && type_ptr != nullptr &&
          type_ptr->internal_elf_sym.st_shndx != 0) {
        // Object copying marks absolute symbols defined in the special tables.
        shndx = type_ptr->internal_elf_sym.st_shndx;
        // Each mark stands for one of the tables this file has itself, whose number can differ
        // from the input's. Any other index is kept.
        switch (shndx) {
        case SHN_MARK_SYMTAB:
          shndx = tdata->symtab_section;
          break;
        case SHN_MARK_DYNSYM:
          shndx = tdata->dynsymtab_section;
          break;
        case SHN_MARK_STRTAB:
          shndx = tdata->strtab_section;
          break;
        case SHN_MARK_SHSTRTAB:
          shndx = tdata->shstrtab_section;
          break;
        case SHN_MARK_SYMTAB_SHNDX:
          shndx = tdata->symtab_shndx_section;
          break;
        default:
          break;
        }
      } else {
        shndx = _xof_elf_section_from_xof_section(abfd, sec);
        if (shndx == SHN_BAD) {
          asection *sec2 = xof_get_section_by_name(abfd, sec->name);
          if (sec2 == nullptr) {
            _xof_error_handler(
                "Unable to find equivalent output section for symbol '%s' from section '%s'",
                syms->name != nullptr ? syms->name : "<Local sym>", sec->name);
            xof_set_error(xof_error_invalid_operation);
            _xof_stringtab_free(stt);
            return false;
          }
          shndx = _xof_elf_section_from_xof_section(abfd, sec2);
          // An index that cannot be written would stop the symbol writer:
          // report it and fail (the error is nonrepresentable_section).
          if (shndx == SHN_BAD) {
            XOF_FAIL();
            _xof_stringtab_free(stt);
            return false;
          }
        }
      }
      sym.st_shndx = shndx;
    }

    // The back end sees the symbol as it was read and may change the type. elf_info_of still has
    // the last word for section symbols.
    unsigned int type = elf_type_of(syms);
    if (type_ptr != nullptr && bed->elf_backend_get_symbol_type != nullptr)
      type = static_cast<unsigned int>(bed->elf_backend_get_symbol_type(
          const_cast<Elf_Internal_Sym *>(&type_ptr->internal_elf_sym), static_cast<int>(type)));
    sym.st_info = elf_info_of(syms, type);
    sym.st_other = type_ptr != nullptr ? type_ptr->internal_elf_sym.st_other : 0;
    next_entry(sym);
  }

  *sttp = stt;
  Elf_Internal_Shdr *strtab_hdr = &tdata->strtab_hdr;
  // Taken after the loop, which is what adds the names.
  strtab_hdr->sh_size = _xof_stringtab_size(stt);
  strtab_hdr->sh_type = SHT_STRTAB;
  strtab_hdr->sh_flags = 0;
  strtab_hdr->sh_addr = 0;
  strtab_hdr->sh_entsize = 0;
  strtab_hdr->sh_link = 0;
  strtab_hdr->sh_info = 0;
  strtab_hdr->sh_addralign = 1;
  return true;
}
