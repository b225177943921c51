// Debugging-section contents as they will look once linked: a silent
// one-section link applies the relocations of a relocatable object, and
// compressed ".zdebug_" contents are expanded with zlib.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include "elf/common.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"
#include "xof/linker-final.h"
#include "xof/xof-queries.h"
#include "xoflink.h"

namespace {

// Problems of the miniature link are not the user's: they stay silent.
xof_boolean simple_dummy_warning(xof_link_info *, const char *, const char *, xof *, asection *,
                                 xof_vma) {
  return true;
}
xof_boolean simple_dummy_undefined_symbol(xof_link_info *, const char *, xof *, asection *, xof_vma,
                                          xof_boolean) {
  return true;
}
xof_boolean simple_dummy_reloc_overflow(xof_link_info *, xof_link_hash_entry *, const char *,
                                        const char *, xof_vma, xof *, asection *, xof_vma) {
  return true;
}
xof_boolean simple_dummy_reloc_dangerous(xof_link_info *, const char *, xof *, asection *,
                                         xof_vma) {
  return true;
}
xof_boolean simple_dummy_unattached_reloc(xof_link_info *, const char *, xof *, asection *,
                                          xof_vma) {
  return true;
}
xof_boolean simple_dummy_multiple_definition(xof_link_info *, const char *, xof *, asection *,
                                             xof_vma, xof *, asection *, xof_vma) {
  return true;
}
void simple_dummy_einfo(const char *, ...) {}

constexpr xof_link_callbacks simple_callbacks = {
    .multiple_definition = simple_dummy_multiple_definition,
    .warning = simple_dummy_warning,
    .undefined_symbol = simple_dummy_undefined_symbol,
    .reloc_overflow = simple_dummy_reloc_overflow,
    .reloc_dangerous = simple_dummy_reloc_dangerous,
    .unattached_reloc = simple_dummy_unattached_reloc,
    .einfo = simple_dummy_einfo,
};

struct saved_output_info {
  xof_vma offset;
  asection *section;
};

// With APART, every section stands for itself, as outside a link.
void simple_save_output_info(xof *abfd, std::vector<saved_output_info> &saved, bool apart) {
  saved.resize(abfd->section_count);
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if (static_cast<unsigned int>(s->index) < saved.size())
      saved[s->index] = {s->output_offset, s->output_section};
    // Relocations against debugging sections must yield offsets within them.
    if (apart || (s->flags & SECT_DEBUG_INFO) != 0 || s->output_section == nullptr) {
      s->output_offset = 0;
      s->output_section = s;
    }
  }
}

void simple_restore_output_info(xof *abfd, const std::vector<saved_output_info> &saved) {
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    if (static_cast<unsigned int>(s->index) < saved.size()) {
      s->output_offset = saved[s->index].offset;
      s->output_section = saved[s->index].section;
    }
}

struct free_deleter {
  void operator()(void *p) const { free(p); }
};

struct hash_table_deleter {
  void operator()(xof_link_hash_table *h) const { _xof_generic_link_hash_table_free(h); }
};

} // namespace

namespace {

bool is_relocatable(const xof *abfd) {
  return (abfd->flags & (OBJ_HAS_RELOCS | OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == OBJ_HAS_RELOCS;
}

// Runs APPLY(link info, link order, symbols) inside the miniature link of SEC alone; the
// output placements of ABFD's sections are restored afterwards. APPLY's result, null on
// failure. With APART, the placement of a link in progress is not used.
template <class Apply>
xof_byte *in_dummy_link(xof *abfd, asection *sec, asymbol **symbol_table, bool apart, Apply apply) {
  xof_link_info link_info{};
  link_info.output_xof = abfd;
  link_info.input_xofs = abfd;
  link_info.input_xofs_tail = &abfd->link_next;
  link_info.callbacks = &simple_callbacks;
  std::unique_ptr<xof_link_hash_table, hash_table_deleter> hash(
      _xof_generic_link_hash_table_create(abfd));
  if (hash == nullptr)
    return nullptr;
  link_info.hash = hash.get();

  xof_link_order link_order{};
  link_order.type = xof_indirect_link_order;
  link_order.offset = 0;
  link_order.size = sec->size;
  link_order.u.indirect.section = sec;

  std::vector<saved_output_info> saved;
  simple_save_output_info(abfd, saved, apart);

  std::unique_ptr<asymbol *, free_deleter> own_symbols;
  bool ok = true;
  if (symbol_table == nullptr) {
    ok = _xof_generic_link_add_symbols(abfd, &link_info);
    long storage = ok ? abfd->xvec->_xof_get_symtab_upper_bound(abfd) : -1;
    if (storage < 0) {
      ok = false;
    } else {
      own_symbols.reset(static_cast<asymbol **>(
          xof_malloc(static_cast<xof_size_type>(storage) + sizeof(void *))));
      ok = own_symbols != nullptr &&
           abfd->xvec->_xof_canonicalize_symtab(abfd, own_symbols.get()) >= 0;
      symbol_table = own_symbols.get();
    }
  }
  xof_byte *contents = ok ? apply(&link_info, &link_order, symbol_table) : nullptr;
  simple_restore_output_info(abfd, saved);
  return contents;
}

} // namespace

namespace {

xof_byte *get_relocated_contents(xof *abfd, asection *sec, xof_byte *outbuf, asymbol **symbol_table,
                                 bool apart) {
  xof_size_type amt = std::max(xof_section_rawsize(sec), sec->size);
  xof_size_type read_size = xof_section_input_size(sec);
  xof_byte *data = outbuf;
  if (data == nullptr) {
    if (!_xof_section_contents_fit_file(abfd, sec, read_size))
      return nullptr;
    data = static_cast<xof_byte *>(xof_malloc(amt != 0 ? amt : 1));
    if (data == nullptr)
      return nullptr;
  }
  auto fail = [&]() -> xof_byte * {
    if (outbuf == nullptr)
      free(data);
    return nullptr;
  };
  if (!is_relocatable(abfd) || (sec->flags & SECT_HAS_RELOCS) == 0) {
    // A failed read is reported, not returned as undefined contents.
    if (read_size != 0 && !xof_get_section_contents(abfd, sec, data, 0, read_size))
      return fail();
    return data;
  }
  xof_byte *contents = in_dummy_link(
      abfd, sec, symbol_table, apart,
      [&](xof_link_info *info, xof_link_order *order, asymbol **syms) {
        return xof_get_relocated_section_contents(abfd, info, order, data, false, syms);
      });
  if (contents == nullptr)
    return fail();
  return contents;
}

} // namespace

xof_byte *xof_simple_get_relocated_section_contents(xof *abfd, asection *sec, xof_byte *outbuf,
                                                    asymbol **symbol_table) {
  return get_relocated_contents(abfd, sec, outbuf, symbol_table, false);
}

xof_byte *_xof_simple_get_unlinked_section_contents(xof *abfd, asection *sec, xof_byte *outbuf,
                                                    asymbol **symbol_table) {
  return get_relocated_contents(abfd, sec, outbuf, symbol_table, true);
}

xof_byte *_xof_simple_relocate_expanded_contents(xof *abfd, asection *sec, xof_byte *data,
                                                 xof_size_type size, asymbol **symbol_table) {
  if (!is_relocatable(abfd) || (sec->flags & SECT_HAS_RELOCS) == 0)
    return data;
  // Only the generic relocation can be given contents read elsewhere.
  if (abfd->xvec->_xof_get_relocated_section_contents != xof_generic_get_relocated_section_contents)
    return nullptr;
  // The relocations' fields are bounded by the expanded size for the time of the call.
  xof_size_type saved_size = sec->size;
  xof_size_type saved_rawsize = xof_section_rawsize(sec);
  sec->size = size;
  if (sec->extra != nullptr)
    sec->extra->rawsize = 0;
  xof_byte *contents =
      in_dummy_link(abfd, sec, symbol_table, true,
                    [&](xof_link_info *info, xof_link_order *order, asymbol **syms) {
                      return _xof_generic_relocate_contents(abfd, info, order, data, false, syms);
                    });
  sec->size = saved_size;
  if (sec->extra != nullptr)
    sec->extra->rawsize = saved_rawsize;
  return contents;
}

namespace {

// Expands the zlib streams of IN, one after another, into a new heap buffer of exactly
// OUT_SIZE bytes; null when they do not fill it exactly.
xof_byte *expand_streams(const xof_byte *in, xof_size_type in_size, uint64_t out_size) {
  // A claimed size far beyond what zlib can produce from the input is a lie;
  // refuse it before allocating.
  if (out_size / 1032 > in_size)
    return nullptr;
  auto *out = static_cast<xof_byte *>(xof_malloc(out_size != 0 ? out_size : 1));
  if (out == nullptr)
    return nullptr;

  z_stream strm{};
  strm.next_in = const_cast<Bytef *>(in);
  strm.avail_in = static_cast<uInt>(in_size);
  strm.avail_out = static_cast<uInt>(out_size);
  uint64_t filled = 0;
  int rc = inflateInit(&strm);
  while (strm.avail_in > 0) {
    if (rc != Z_OK)
      break;
    strm.next_out = out + filled;
    strm.avail_out = static_cast<uInt>(out_size - filled);
    rc = inflate(&strm, Z_FINISH);
    filled = out_size - strm.avail_out;
    if (rc != Z_STREAM_END)
      break;
    rc = inflateReset(&strm);
  }
  int end_rc = inflateEnd(&strm);
  if (rc != Z_OK || end_rc != Z_OK || filled != out_size) {
    free(out);
    return nullptr;
  }
  return out;
}

// The compression type of zlib streams in an ELF compression header.
constexpr uint64_t elf_compress_zlib = 1;

bool replace_buffer(xof_byte **buffer, xof_size_type *size, xof_byte *out, uint64_t out_size) {
  if (out == nullptr)
    return false;
  free(*buffer);
  *buffer = out;
  *size = out_size;
  return true;
}

} // namespace

xof_boolean xof_uncompress_section_contents(xof_byte **buffer, xof_size_type *size) {
  xof_size_type compressed_size = *size;
  const xof_byte *compressed = *buffer;
  if (compressed_size < 12 || std::memcmp(compressed, "ZLIB", 4) != 0)
    return false;
  uint64_t uncompressed_size = 0;
  for (int i = 4; i < 12; i++)
    uncompressed_size = (uncompressed_size << 8) | compressed[i];
  return replace_buffer(buffer, size,
                        expand_streams(compressed + 12, compressed_size - 12, uncompressed_size),
                        uncompressed_size);
}

xof_boolean _xof_uncompress_elf_section_contents(xof *abfd, xof_byte **buffer,
                                                 xof_size_type *size) {
  if (abfd->xvec->flavour != xof_target_elf_flavour)
    return false;
  // The compression header: type, then (64-bit objects after a reserved word) the
  // expanded size and alignment, in the object's byte order.
  bool is64 = elf_elfheader(abfd)->e_ident[EI_CLASS] == ELFCLASS64;
  xof_size_type header_size = is64 ? 24 : 12;
  const xof_byte *contents = *buffer;
  if (*size < header_size || abfd->xvec->xof_getx32(contents) != elf_compress_zlib)
    return false;
  uint64_t expanded_size =
      is64 ? abfd->xvec->xof_getx64(contents + 8) : abfd->xvec->xof_getx32(contents + 4);
  return replace_buffer(buffer, size,
                        expand_streams(contents + header_size, *size - header_size, expanded_size),
                        expanded_size);
}
