// The i386 Linux a.out target: its vector, the Linux placement of the
// sections of a file, its writer, and the Linux shared-library support: a
// link hash table carrying fixups, the ".linux-dynamic" section and the fixup
// table written into it.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xof/archive-write.h"
#include "xof/archive.h"
#include "xof/libaout.h"
#include "xof/linker-final.h"
#include "xof/targets.h"

namespace {

constexpr unsigned long TARGET_PAGE_SIZE = 4096;
constexpr unsigned long SEGMENT_SIZE = 4096;
constexpr unsigned long ZMAGIC_DISK_BLOCK_SIZE = 1024;

xof_boolean i386linux_set_sizes(xof *abfd) {
  aoutdata *d = aout_data(abfd);
  d->page_size = TARGET_PAGE_SIZE;
  d->segment_size = SEGMENT_SIZE;
  d->zmagic_disk_block_size = ZMAGIC_DISK_BLOCK_SIZE;
  d->exec_bytes_size = EXEC_BYTES_SIZE;
  return true;
}

// Where the parts of a Linux a.out file lie, by its header.
struct linux_placement {
  bool header_in_text;
  xof_vma text_size;
  xof_vma text_addr;
  xof_vma data_addr;
  xof_vma bss_addr;
  file_ptr text_off;
  file_ptr data_off;
  file_ptr treloff;
  file_ptr dreloff;
  file_ptr symoff;
  file_ptr stroff;
};

linux_placement place(const internal_exec &h) {
  linux_placement p{};
  unsigned int magic = N_MAGIC(h);
  p.header_in_text = magic == QMAGIC || (magic == ZMAGIC && (h.a_entry & 0xfff) >= EXEC_BYTES_SIZE);
  p.text_size = p.header_in_text ? h.a_text - EXEC_BYTES_SIZE : h.a_text;
  p.text_addr = magic == QMAGIC ? 0x1020 : magic == ZMAGIC && p.header_in_text ? 0x20 : 0;
  p.text_off = magic == ZMAGIC && !p.header_in_text ? ZMAGIC_DISK_BLOCK_SIZE : EXEC_BYTES_SIZE;
  if (magic == OMAGIC) {
    p.data_addr = h.a_text;
  } else {
    xof_vma end = p.text_addr + p.text_size;
    p.data_addr = (end + TARGET_PAGE_SIZE - 1) & ~xof_vma(TARGET_PAGE_SIZE - 1);
  }
  p.bss_addr = p.data_addr + h.a_data;
  p.data_off = p.text_off + static_cast<file_ptr>(p.text_size);
  p.treloff = p.data_off + static_cast<file_ptr>(h.a_data);
  p.dreloff = p.treloff + static_cast<file_ptr>(h.a_trsize);
  p.symoff = p.dreloff + static_cast<file_ptr>(h.a_drsize);
  p.stroff = p.symoff + static_cast<file_ptr>(h.a_syms);
  return p;
}

const xof_target *i386linux_callback(xof *abfd) {
  aoutdata *d = aout_data(abfd);
  internal_exec *execp = d->hdr;
  linux_placement p = place(*execp);
  // A header counted in a text smaller than itself is no Linux a.out file.
  if (p.header_in_text && execp->a_text < EXEC_BYTES_SIZE) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }

  asection *text = d->textsec, *data = d->datasec, *bss = d->bsssec;
  text->size = p.text_size;
  text->vma = text->lma = p.text_addr;
  data->vma = data->lma = p.data_addr;
  bss->vma = bss->lma = p.bss_addr;
  text->filepos = p.text_off;
  data->filepos = p.data_off;
  if (!xof_section_set_rel_filepos(text, p.treloff) ||
      !xof_section_set_rel_filepos(data, p.dreloff))
    return nullptr;
  d->sym_filepos = p.symoff;
  d->str_filepos = p.stroff;

  if (!xof_default_set_arch_mach(abfd, xof_arch_i386, 0))
    return nullptr;
  text->reloc_count = static_cast<unsigned int>(execp->a_trsize / d->reloc_entry_size);
  data->reloc_count = static_cast<unsigned int>(execp->a_drsize / d->reloc_entry_size);

  unsigned int power = abfd->arch_info->section_align_power;
  xof_vma mask = (xof_vma(1) << power) - 1;
  if ((text->size & mask) == 0 && (data->size & mask) == 0 && (bss->size & mask) == 0)
    text->alignment_power = data->alignment_power = bss->alignment_power = power;
  return abfd->xvec;
}

const xof_target *i386linux_object_p(xof *abfd) {
  external_exec exec_bytes;
  if (xof_bread(&exec_bytes, EXEC_BYTES_SIZE, abfd) != EXEC_BYTES_SIZE) {
    if (xof_get_error() != xof_error_system_call)
      xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  auto info = static_cast<uint32_t>(abfd->xvec->xof_h_getx32(exec_bytes.e_info));
  unsigned int magic = info & 0xffff;
  unsigned int machine = (info >> 16) & 0xff;
  if ((magic != OMAGIC && magic != NMAGIC && magic != ZMAGIC && magic != QMAGIC) ||
      (machine != M_386 && machine != M_UNKNOWN))
    return nullptr;
  internal_exec exec;
  aout_32_swap_exec_header_in(abfd, &exec_bytes, &exec);
  return aout_32_some_aout_object_p(abfd, &exec, i386linux_callback);
}

void final_link_callback(xof *abfd, file_ptr *ptreloff, file_ptr *pdreloff, file_ptr *psymoff) {
  linux_placement p = place(*exec_hdr(abfd));
  *ptreloff = p.treloff;
  *pdreloff = p.dreloff;
  *psymoff = p.symoff;
}

xof_boolean i386linux_write_object_contents(xof *abfd) {
  aoutdata *d = aout_data(abfd);
  internal_exec *execp = d->hdr;
  execp->a_info = (execp->a_info & 0xff00ffffu) | (M_386 << 16);
  d->reloc_entry_size = RELOC_STD_SIZE;
  if (d->magic == undecided_magic) {
    xof_size_type text_size;
    if (!aout_32_adjust_sizes_and_vmas(abfd, &text_size))
      return false;
  }
  execp->a_syms = xof_vma(abfd->symcount) * EXTERNAL_NLIST_SIZE;
  execp->a_entry = abfd->start_address;
  execp->a_trsize = xof_vma(d->textsec->reloc_count) * RELOC_STD_SIZE;
  execp->a_drsize = xof_vma(d->datasec->reloc_count) * RELOC_STD_SIZE;

  external_exec exec_bytes;
  aout_32_swap_exec_header_out(abfd, execp, &exec_bytes);
  if (xof_seek(abfd, 0, SEEK_SET) != 0 ||
      xof_bwrite(&exec_bytes, EXEC_BYTES_SIZE, abfd) != EXEC_BYTES_SIZE)
    return false;

  linux_placement p = place(*execp);
  if (abfd->outsymbols != nullptr && abfd->symcount != 0) {
    if (xof_seek(abfd, p.symoff, SEEK_SET) != 0 || !aout_32_write_syms(abfd))
      return false;
  }
  if (xof_seek(abfd, p.treloff, SEEK_SET) != 0 || !aout_32_squirt_out_relocs(abfd, d->textsec))
    return false;
  if (xof_seek(abfd, p.dreloff, SEEK_SET) != 0 || !aout_32_squirt_out_relocs(abfd, d->datasec))
    return false;
  return true;
}

// Closing frees the cached tables; an archive also closes its open members, and a
// member leaves its archive's cache.
xof_boolean i386linux_close_and_cleanup(xof *abfd) {
  if (!aout_32_xof_free_cached_info(abfd))
    return false;
  return _xof_archive_close_and_cleanup(abfd);
}

xof_boolean MY_xof_copy_private_section_data(xof *ixof, asection *, xof *oxof, asection *) {
  if (ixof->xvec->flavour == xof_target_aout_flavour &&
      oxof->xvec->flavour == xof_target_aout_flavour && ixof->tdata != nullptr &&
      oxof->tdata != nullptr)
    aout_data(oxof)->subformat = aout_data(ixof)->subformat;
  return true;
}

// ---------------------------------------------------------------------------
// The link hash table and its fixups

struct fixup {
  fixup *next;
  xof_link_hash_entry *h;
  // The place to patch, or for a jump the address of the 5-byte instruction.
  xof_vma value;
  bool jump;
  bool builtin;
};

struct linux_link_hash_table : aout_link_hash_table {
  xof *dynobj;
  xof_size_type fixup_count;
  xof_size_type local_builtins;
  fixup *fixup_list;
};

linux_link_hash_table *linux_hash_table(xof_link_info *info) {
  return static_cast<linux_link_hash_table *>(info->hash);
}

xof_hash_entry *linux_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                        const char *string) {
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(aout_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  return aout_32_link_hash_newfunc(entry, table, string);
}

// The table lives on the heap, as the generic table-free slot expects.
xof_link_hash_table *linux_link_hash_table_create(xof *abfd) {
  auto *ret = static_cast<linux_link_hash_table *>(xof_malloc(sizeof(linux_link_hash_table)));
  if (ret == nullptr)
    return nullptr;
  if (!aout_32_link_hash_table_init(ret, abfd, linux_link_hash_newfunc,
                                    sizeof(aout_link_hash_entry))) {
    free(ret);
    return nullptr;
  }
  ret->dynobj = nullptr;
  ret->fixup_count = 0;
  ret->local_builtins = 0;
  ret->fixup_list = nullptr;
  return ret;
}

fixup *new_fixup(xof_link_info *info, xof_link_hash_entry *h, xof_vma value, bool builtin) {
  linux_link_hash_table *htab = linux_hash_table(info);
  auto *f = static_cast<fixup *>(xof_hash_allocate(&htab->table, sizeof(fixup)));
  if (f == nullptr)
    return nullptr;
  f->next = htab->fixup_list;
  htab->fixup_list = f;
  f->h = h;
  f->value = value;
  f->builtin = builtin;
  f->jump = false;
  ++htab->fixup_count;
  return f;
}

constexpr char SHARABLE_CONFLICTS[] = "__SHARABLE_CONFLICTS__";
constexpr char BUILTIN_FIXUPS[] = "__BUILTIN_FIXUPS__";
constexpr char NEEDS_SHRLIB[] = "__NEEDS_SHRLIB_";
constexpr char PLT_REF_PREFIX[] = "__PLT_";
constexpr char GOT_REF_PREFIX[] = "__GOT_";
constexpr size_t PREFIX_LEN = sizeof PLT_REF_PREFIX - 1;

bool is_plt_name(const char *name) { return strncmp(name, PLT_REF_PREFIX, PREFIX_LEN) == 0; }

bool defined(const xof_link_hash_entry *h) {
  return h->type == xof_link_hash_defined || h->type == xof_link_hash_defweak;
}

xof_boolean linux_add_one_symbol(xof_link_info *info, xof *abfd, const char *name, flagword flags,
                                 asection *section, xof_vma value, const char *string,
                                 xof_boolean copy, xof_boolean collect,
                                 xof_link_hash_entry **hashp) {
  // Only a link whose output is of this very vector has the fixup table.
  bool own_link = abfd->xvec == info->output_xof->xvec;
  asection *insert = nullptr;
  if (own_link && !info->relocatable && linux_hash_table(info)->dynobj == nullptr &&
      strcmp(name, SHARABLE_CONFLICTS) == 0 && (flags & SYM_SET_ELEMENT) != 0) {
    insert = xof_make_section_with_flags(abfd, ".linux-dynamic",
                                         SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT |
                                             SECT_BUFFERED_CONTENTS);
    if (insert == nullptr)
      return false;
    insert->alignment_power = 2;
    insert->size = 0;
    insert->contents = nullptr;
    linux_hash_table(info)->dynobj = abfd;
  }

  if (own_link && xof_is_abs_section(section)) {
    // An absolute redefinition of a defined name patches its uses at run time.
    xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, name, false, false, false);
    if (h != nullptr && defined(h)) {
      if (hashp != nullptr)
        *hashp = h;
      fixup *f = new_fixup(info, h, value, !is_plt_name(name));
      if (f == nullptr)
        return false;
      f->jump = is_plt_name(name);
      return true;
    }
  }

  if (!_xof_generic_link_add_one_symbol(info, abfd, name, flags, section, value, string, copy,
                                        collect, hashp))
    return false;

  if (insert != nullptr) {
    // The set built from this name holds the address of the fixup table.
    xof_link_hash_entry *h = nullptr;
    if (!_xof_generic_link_add_one_symbol(info, linux_hash_table(info)->dynobj, SHARABLE_CONFLICTS,
                                          SYM_GLOBAL | SYM_SET_ELEMENT, insert, 0, nullptr, false,
                                          false, &h))
      return false;
  }
  return true;
}

struct tally_state {
  xof_link_info *info;
  bool failed;
};

xof_boolean linux_tally_symbols(xof_link_hash_entry *h, void *data) {
  auto *st = static_cast<tally_state *>(data);
  xof_link_info *info = st->info;
  if (h->type == xof_link_hash_warning)
    h = h->u.i.link;
  const char *name = h->root.string;

  if (h->type == xof_link_hash_undefined &&
      strncmp(name, NEEDS_SHRLIB, sizeof NEEDS_SHRLIB - 1) == 0) {
    const char *rest = name + sizeof NEEDS_SHRLIB - 1;
    const char *last = strrchr(rest, '_');
    if (last != nullptr) {
      std::unique_ptr<char, decltype(&free)> base(strndup(rest, last - rest), free);
      if (base == nullptr) {
        xof_set_error(xof_error_no_memory);
        st->failed = true;
        return false;
      }
      _xof_error_handler("Output file requires shared library `%s.so.%s'\n", base.get(), last + 1);
    } else {
      _xof_error_handler("Output file requires shared library `%s'\n", rest);
    }
    xof_set_error(xof_error_invalid_operation);
    st->failed = true;
    return false;
  }

  bool plt = is_plt_name(name);
  if (!plt && strncmp(name, GOT_REF_PREFIX, PREFIX_LEN) != 0)
    return true;
  bool absolute = defined(h) && xof_is_abs_section(h->u.def.section);
  xof_link_hash_entry *h1 = xof_link_hash_lookup(info->hash, name + PREFIX_LEN, false, false, true);
  xof_link_hash_entry *h2 =
      xof_link_hash_lookup(info->hash, name + PREFIX_LEN, false, false, false);
  if (h1 != nullptr && ((defined(h1) && !xof_is_abs_section(h1->u.def.section)) ||
                        (h2 != nullptr && h2->type == xof_link_hash_indirect))) {
    linux_link_hash_table *htab = linux_hash_table(info);
    bool found = false;
    for (fixup *f = htab->fixup_list; f != nullptr; f = f->next) {
      if ((f->h != h && f->h != h1) || (!f->builtin && !f->jump))
        continue;
      if (f->h == h1)
        found = true;
      if (!found && absolute) {
        fixup *f1 = new_fixup(info, h1, h->u.def.value, false);
        if (f1 == nullptr) {
          st->failed = true;
          return false;
        }
        f1->jump = plt;
      }
      f->h = h1;
      f->jump = plt;
      f->builtin = false;
      found = true;
    }
    if (!found && absolute) {
      fixup *f = new_fixup(info, h1, h->u.def.value, false);
      if (f == nullptr) {
        st->failed = true;
        return false;
      }
      f->jump = plt;
    }
  }
  // The run-time loader's names never go into the symbol table.
  if (absolute)
    static_cast<aout_link_hash_entry *>(h)->written = true;
  return true;
}

xof_boolean linux_finish_dynamic_link(xof *output_xof, xof_link_info *info) {
  linux_link_hash_table *htab = linux_hash_table(info);
  if (htab->dynobj == nullptr)
    return true;
  asection *s = xof_get_section_by_name(htab->dynobj, ".linux-dynamic");
  XOF_ASSERT(s != nullptr);
  if (s == nullptr || s->contents == nullptr || s->size < 8 || s->output_section == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  const xof_target *t = output_xof->xvec;
  xof_byte *contents = s->contents;
  xof_size_type pos = 0;
  // Room for pairs before the last word.
  auto put_pair = [&](xof_vma a, xof_vma b) {
    if (pos + 8 > s->size - 4)
      return;
    t->xof_putx32(a, contents + pos);
    t->xof_putx32(b, contents + pos + 4);
    pos += 8;
  };
  auto address_of = [](const xof_link_hash_entry *h) {
    const asection *is = h->u.def.section;
    const asection *os = is->output_section != nullptr ? is->output_section : is;
    return h->u.def.value + is->output_offset + os->vma;
  };

  t->xof_putx32(htab->fixup_count, contents);
  pos = 4;
  xof_size_type fixups_written = 0;
  for (fixup *f = htab->fixup_list; f != nullptr; f = f->next) {
    if (f->builtin)
      continue;
    if (!defined(f->h)) {
      _xof_error_handler("Symbol %s not defined for fixups\n", f->h->root.string);
      continue;
    }
    xof_vma new_addr = address_of(f->h);
    if (f->jump)
      put_pair(new_addr - (f->value + 5), f->value + 1);
    else
      put_pair(new_addr, f->value);
    ++fixups_written;
  }

  if (htab->local_builtins != 0) {
    put_pair(0, 0);
    ++fixups_written;
    for (fixup *f = htab->fixup_list; f != nullptr; f = f->next) {
      if (!f->builtin)
        continue;
      if (!defined(f->h)) {
        _xof_error_handler("Symbol %s not defined for fixups\n", f->h->root.string);
        continue;
      }
      put_pair(address_of(f->h), f->value);
      ++fixups_written;
    }
  }

  if (fixups_written != htab->fixup_count) {
    _xof_error_handler("Warning: fixup count mismatch\n");
    while (fixups_written < htab->fixup_count) {
      put_pair(0, 0);
      ++fixups_written;
    }
  }

  xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, BUILTIN_FIXUPS, false, false, false);
  t->xof_putx32(h != nullptr && defined(h) ? address_of(h) : 0, contents + s->size - 4);

  file_ptr where = s->output_section->filepos + static_cast<file_ptr>(s->output_offset);
  return xof_seek(output_xof, where, SEEK_SET) == 0 &&
         xof_bwrite(contents, s->size, output_xof) == s->size;
}

xof_boolean i386linux_xof_final_link(xof *abfd, xof_link_info *info) {
  // A demand-paged output is written as QMAGIC.
  aout_data(abfd)->subformat = q_magic_format;
  return aout_32_final_link(abfd, info, final_link_callback);
}

constexpr aout_backend_data i386linux_backend_data = {
    .zmagic_mapped_contiguous = 1,
    .text_includes_header = 0,
    .entry_is_text_address = 0,
    .exec_hdr_flags = 0,
    .default_text_vma = 0,
    .set_sizes = i386linux_set_sizes,
    .exec_header_not_counted = 0,
    .add_dynamic_symbols = nullptr,
    .add_one_symbol = linux_add_one_symbol,
    .link_dynamic_object = nullptr,
    .write_dynamic_symbol = nullptr,
    .check_dynamic_reloc = nullptr,
    .finish_dynamic_link = linux_finish_dynamic_link,
};

} // namespace

xof_boolean xof_i386linux_size_dynamic_sections(xof *output_xof, xof_link_info *info) {
  if (output_xof->xvec != &i386linux_vec)
    return true;
  tally_state st{info, false};
  xof_link_hash_traverse(info->hash, linux_tally_symbols, &st);
  if (st.failed)
    return false;

  linux_link_hash_table *htab = linux_hash_table(info);
  for (fixup *f = htab->fixup_list; f != nullptr; f = f->next)
    if (f->builtin) {
      // Room for the marker between the regular and the builtin entries.
      ++htab->fixup_count;
      htab->local_builtins = 1;
      break;
    }

  if (htab->dynobj == nullptr) {
    if (htab->fixup_count == 0)
      return true;
    // Fixups, but no "__SHARABLE_CONFLICTS__" made a section to hold them.
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  asection *s = xof_get_section_by_name(htab->dynobj, ".linux-dynamic");
  if (s != nullptr) {
    s->size = (htab->fixup_count + 1) * 8;
    s->contents = static_cast<xof_byte *>(xof_zalloc(output_xof, s->size));
    if (s->contents == nullptr)
      return false;
  }
  return true;
}

constinit const xof_target i386linux_vec = {
    .name = "a.out-i386-linux",
    .flavour = xof_target_aout_flavour,
    .byteorder = XOF_ENDIAN_LITTLE,
    .header_byteorder = XOF_ENDIAN_LITTLE,
    .object_flags = 0x1ff,
    .section_flags = 0x137,
    .symbol_leading_char = '_',
    .ar_pad_char = ' ',
    .ar_max_namelen = 15,

    .xof_getx64 = xof_getl64,
    .xof_getx_signed_64 = xof_getl_signed_64,
    .xof_putx64 = xof_putl64,
    .xof_getx32 = xof_getl32,
    .xof_getx_signed_32 = xof_getl_signed_32,
    .xof_putx32 = xof_putl32,
    .xof_getx16 = xof_getl16,
    .xof_getx_signed_16 = xof_getl_signed_16,
    .xof_putx16 = xof_putl16,
    .xof_h_getx64 = xof_getl64,
    .xof_h_getx_signed_64 = xof_getl_signed_64,
    .xof_h_putx64 = xof_putl64,
    .xof_h_getx32 = xof_getl32,
    .xof_h_getx_signed_32 = xof_getl_signed_32,
    .xof_h_putx32 = xof_putl32,
    .xof_h_getx16 = xof_getl16,
    .xof_h_getx_signed_16 = xof_getl_signed_16,
    .xof_h_putx16 = xof_putl16,

    ._xof_check_format = {_xof_dummy_target, i386linux_object_p, xof_generic_archive_p,
                          _xof_dummy_target},
    ._xof_set_format = {xof_false, aout_32_mkobject, _xof_generic_mkarchive, xof_false},
    ._xof_write_contents = {xof_false, i386linux_write_object_contents,
                            _xof_write_archive_contents, xof_false},

    ._close_and_cleanup = i386linux_close_and_cleanup,
    ._xof_free_cached_info = aout_32_xof_free_cached_info,
    ._new_section_hook = aout_32_new_section_hook,
    ._xof_get_section_contents = _xof_generic_get_section_contents,
    ._xof_get_section_contents_in_window = _xof_generic_get_section_contents_in_window,

    ._xof_copy_private_xof_data = xof_stub<xof_true>,
    ._xof_merge_private_xof_data = xof_stub<xof_true>,
    ._xof_init_private_section_data = _xof_generic_init_private_section_data,
    ._xof_copy_private_section_data = MY_xof_copy_private_section_data,
    ._xof_copy_private_symbol_data = xof_stub<xof_true>,
    ._xof_copy_private_header_data = xof_stub<xof_true>,
    ._xof_set_private_flags = xof_stub<xof_true>,
    ._xof_print_private_xof_data = xof_stub<xof_true>,

    ._core_file_failing_command = _xof_nocore_core_file_failing_command,
    ._core_file_failing_signal = _xof_nocore_core_file_failing_signal,
    ._core_file_matches_executable_p = _xof_nocore_core_file_matches_executable_p,

    ._xof_slurp_armap = xof_slurp_armap,
    ._xof_slurp_extended_name_table = _xof_slurp_extended_name_table,
    ._xof_construct_extended_name_table = _xof_archive_bsd_construct_extended_name_table,
    ._xof_truncate_arname = xof_bsd_truncate_arname,
    .write_armap = bsd_write_armap,
    ._xof_read_ar_hdr_fn = _xof_generic_read_ar_hdr,
    ._xof_write_ar_hdr_fn = _xof_generic_write_ar_hdr,
    .openr_next_archived_file = xof_generic_openr_next_archived_file,
    ._xof_get_elt_at_index = _xof_generic_get_elt_at_index,
    ._xof_stat_arch_elt = xof_generic_stat_arch_elt,
    ._xof_update_armap_timestamp = _xof_archive_bsd_update_armap_timestamp,

    ._xof_get_symtab_upper_bound = aout_32_get_symtab_upper_bound,
    ._xof_canonicalize_symtab = aout_32_canonicalize_symtab,
    ._xof_make_empty_symbol = aout_32_make_empty_symbol,
    ._xof_print_symbol = aout_32_print_symbol,
    ._xof_get_symbol_info = aout_32_get_symbol_info,
    ._xof_is_local_label_name = xof_generic_is_local_label_name,
    ._xof_is_target_special_symbol = xof_stub<xof_false>,
    ._get_lineno = aout_32_get_lineno,
    ._xof_find_nearest_line = aout_32_find_nearest_line,
    ._xof_find_line = _xof_generic_find_line,
    ._xof_find_inliner_info = xof_stub<xof_false>,
    ._xof_make_debug_symbol = xof_stub<xof_nullvoidptr>,
    ._read_minisymbols = aout_32_read_minisymbols,
    ._minisymbol_to_symbol = aout_32_minisymbol_to_symbol,

    ._get_reloc_upper_bound = aout_32_get_reloc_upper_bound,
    ._xof_canonicalize_reloc = aout_32_canonicalize_reloc,
    .reloc_type_lookup = aout_32_reloc_type_lookup,
    .reloc_name_lookup = aout_32_reloc_name_lookup,

    ._xof_set_arch_mach = aout_32_set_arch_mach,
    ._xof_set_section_contents = aout_32_set_section_contents,

    ._xof_sizeof_headers = aout_32_sizeof_headers,
    ._xof_get_relocated_section_contents = xof_generic_get_relocated_section_contents,
    ._xof_relax_section = xof_generic_relax_section,
    ._xof_link_hash_table_create = linux_link_hash_table_create,
    ._xof_link_hash_table_free = _xof_generic_link_hash_table_free,
    ._xof_link_add_symbols = aout_32_link_add_symbols,
    ._xof_link_just_syms = _xof_generic_link_just_syms,
    ._xof_copy_link_hash_symbol_type = _xof_generic_copy_link_hash_symbol_type,
    ._xof_final_link = i386linux_xof_final_link,
    ._xof_link_split_section = _xof_generic_link_split_section,
    ._xof_gc_sections = xof_generic_gc_sections,
    ._xof_merge_sections = xof_generic_merge_sections,
    ._xof_is_group_section = xof_generic_is_group_section,
    ._xof_discard_group = xof_generic_discard_group,
    ._section_already_linked = _xof_generic_section_already_linked,
    ._xof_define_common_symbol = xof_generic_define_common_symbol,

    ._xof_get_dynamic_symtab_upper_bound = _xof_n1,
    ._xof_canonicalize_dynamic_symtab = xof_stub<_xof_n1>,
    ._xof_get_synthetic_symtab = xof_stub<_xof_n1>,
    ._xof_get_dynamic_reloc_upper_bound = _xof_n1,
    ._xof_canonicalize_dynamic_reloc = xof_stub<_xof_n1>,

    .alternative_target = nullptr,
    .backend_data = &i386linux_backend_data,
};
