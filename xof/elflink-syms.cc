// Output symbols of the ELF final link: one symbol into the .symtab buffer,
// the flush, the link-hash-table entries of the local and global passes
// (with their .dynsym, .hash and .gnu.version entries), and the local
// dynamic symbols.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "elf/external.h"
#include "xof/elfcode.h"
#include "xof/elflink-final.h"

// Writes the symbols of an ELF output file. Each .symtab symbol is swapped into a buffer that is
// flushed to the file when full, and the output's symcount supplies its index. The hash-table
// callback handles one entry per call, in a local or a global pass: it reports bad references,
// builds the symbol, lets the backend finish it, fills its .dynsym, .hash and .gnu.version slots,
// and then hands it to the .symtab writer. Section symbols and local dynamic symbols go straight
// into .dynsym.
int elf_link_output_sym(elf_final_link_info *finfo, const char *name, Elf_Internal_Sym *elfsym,
                        asection *input_sec, elf_link_hash_entry *h) {
  xof *abfd = finfo->output_xof;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->elf_backend_link_output_symbol_hook != nullptr) {
    // A result other than 1 ends the work and goes to the caller: 0 is a failure, and other values
    // mean that the symbol was not written.
    int ret = bed->elf_backend_link_output_symbol_hook(finfo->info, name, elfsym, input_sec, h);
    if (ret != 1)
      return ret;
  }

  // Name offset 0 is the empty string of an ELF string table, so unnamed symbols and those of
  // dropped sections take no space there.
  if (name == nullptr || *name == '\0' ||
      (input_sec != nullptr && (input_sec->flags & SECT_DROP_FROM_OUTPUT) != 0)) {
    elfsym->st_name = 0;
  } else {
    xof_size_type indx = _xof_stringtab_add(finfo->symstrtab, name, true, false);
    if (indx == static_cast<xof_size_type>(-1))
      return 0;
    elfsym->st_name = static_cast<unsigned long>(indx);
  }

  // Flushing before the write guarantees a free slot at symbuf_count.
  if (finfo->symbuf_count >= finfo->symbuf_size && !elf_link_flush_output_syms(finfo, bed))
    return 0;

  void *shndx = nullptr;
  if (finfo->symshndxbuf != nullptr) {
    // This table is not flushed with the symbols, so it is indexed by the total symcount and has
    // to grow. Doubling once is enough, since symcount rises by one per call.
    if (abfd->symcount >= finfo->shndxbuf_size) {
      xof_size_type amt = finfo->shndxbuf_size * 4;
      auto *grown = static_cast<uint32_t *>(xof_realloc(finfo->symshndxbuf, amt * 2));
      if (grown == nullptr)
        return 0;
      finfo->symshndxbuf = grown;
      // The new half must be zero, as an entry that needs no extended index holds 0. With 1000
      // entries, amt is 4000 and bytes 4000 to 7999 are cleared.
      memset(reinterpret_cast<xof_byte *>(grown) + amt, 0, amt);
      finfo->shndxbuf_size *= 2;
    }
    shndx = finfo->symshndxbuf + abfd->symcount;
  }

  bed->s->swap_symbol_out(abfd, elfsym, finfo->symbuf + finfo->symbuf_count * bed->s->sizeof_sym,
                          shndx);
  finfo->symbuf_count++;
  abfd->symcount++;
  return 1;
}

xof_boolean elf_link_flush_output_syms(elf_final_link_info *finfo, const elf_backend_data *bed) {
  if (finfo->symbuf_count == 0)
    return true;
  xof *abfd = finfo->output_xof;
  Elf_Internal_Shdr *hdr = &elf_tdata(abfd)->symtab_hdr;
  // The header's sh_size serves as the write position: it counts the bytes already written, so
  // each flush lands right behind the last. Flushing 3 symbols of 24 bytes into an empty table
  // moves it from 0 to 72.
  file_ptr pos = static_cast<file_ptr>(hdr->sh_offset + hdr->sh_size);
  xof_size_type amt = finfo->symbuf_count * bed->s->sizeof_sym;
  if (xof_seek(abfd, pos, SEEK_SET) != 0 || xof_bwrite(finfo->symbuf, amt, abfd) != amt)
    return false;
  // Advanced after a complete write, so a failed one leaves size and buffer count unchanged.
  hdr->sh_size += amt;
  finfo->symbuf_count = 0;
  return true;
}

// Dynamic symbols are swapped out without an extended index table, so the section number has to
// fit the 16-bit field. Index 0xfeff passes and 0xff00 fails, while the reserved numbers, which
// are larger in internal form, pass.
xof_boolean check_dynsym(xof *abfd, Elf_Internal_Sym *sym) {
  // A real section number the 16-bit field cannot hold.
  if (sym->st_shndx >= (SHN_LORESERVE & 0xffff) && sym->st_shndx < SHN_LORESERVE) {
    _xof_error_handler("%B: Too many sections: %d (>= %d)", abfd, elf_numsections(abfd),
                       SHN_LORESERVE & 0xffff);
    xof_set_error(xof_error_nonrepresentable_section);
    return false;
  }
  return true;
}

xof_boolean elf_link_check_versioned_symbol(xof_link_info *info, const elf_backend_data *bed,
                                            elf_link_hash_entry *h, xof_boolean *failed) {
  // Tells whether another loaded library defines the name of H as a hidden symbol of its base or
  // first version, in which case the callers do not report the reference. False also comes back on
  // an error, with *failed set, so callers have to look at both.
  if (!is_elf_hash_table(info->hash))
    return false;
  xof *input = nullptr;
  switch (elf_link_kind(h)) {
  case xof_link_hash_undefined:
  case xof_link_hash_undefweak:
    // An undefined name is looked into further just when its referrer is a shared library that was
    // itself brought in through a DT_NEEDED entry.
    input = elf_root(h)->u.undef.axof;
    if ((input->flags & OBJ_DYNAMIC_OBJECT) == 0 ||
        (elf_tdata(input)->dyn_lib_class & DYN_DT_NEEDED) == 0)
      return false;
    break;
  case xof_link_hash_defined:
  case xof_link_hash_defweak:
    input = elf_root(h)->u.def.section->owner;
    break;
  case xof_link_hash_common:
    input = elf_root(h)->u.c.p->section->owner;
    break;
  default:
    XOF_ASSERT(false);
    break;
  }

  for (elf_link_loaded_list *loaded = elf_hash_table(info)->loaded; loaded != nullptr;
       loaded = loaded->next) {
    xof *lib = loaded->axof;
    // The file that H came from cannot vouch for itself, and without a version table there is no
    // hidden version to find.
    if (lib == input || (lib->flags & OBJ_DYNAMIC_OBJECT) == 0 ||
        elf_tdata(lib)->dynversym_section == 0)
      continue;
    elf_obj_tdata *lt = elf_tdata(lib);
    Elf_Internal_Shdr *hdr = &lt->dynsymtab_hdr;
    xof_size_type symcount = hdr->sh_size / bed->s->sizeof_sym;
    // sh_info is the index of the first non-local symbol. If the table is marked bad, locals and
    // globals may be mixed, so it is read from 0 and locals are skipped one by one.
    xof_size_type extsymoff = lt->bad_symtab ? 0 : hdr->sh_info;
    if (extsymoff > symcount)
      continue;
    xof_size_type extsymcount = symcount - extsymoff;
    if (extsymcount == 0)
      continue;
    std::unique_ptr<Elf_Internal_Sym, decltype(&free)> isymbuf(
        xof_elf_get_elf_syms(lib, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr), free);
    if (isymbuf == nullptr) {
      *failed = true;
      return false;
    }

    // The version table is read whole and must have an entry per symbol.
    Elf_Internal_Shdr *versymhdr = &lt->dynversym_hdr;
    // The check uses symcount, not extsymcount, because the table also covers the locals: 100
    // symbols need 200 bytes even if 10 of them are local.
    if (versymhdr->sh_size / sizeof(Elf_External_Versym) < symcount) {
      _xof_error_handler("%B: .gnu.version has fewer entries than .dynsym", lib);
      xof_set_error(xof_error_bad_value);
      *failed = true;
      return false;
    }
    std::unique_ptr<xof_byte, decltype(&free)> extversym(
        static_cast<xof_byte *>(xof_malloc(versymhdr->sh_size == 0 ? 1 : versymhdr->sh_size)),
        free);
    if (extversym == nullptr ||
        xof_seek(lib, static_cast<file_ptr>(versymhdr->sh_offset), SEEK_SET) != 0 ||
        xof_bread(extversym.get(), versymhdr->sh_size, lib) != versymhdr->sh_size) {
      *failed = true;
      return false;
    }

    // The symbol buffer begins at symbol extsymoff, while the version table was read from its
    // start. Skipping extsymoff entries puts the two in step.
    auto *ever = reinterpret_cast<Elf_External_Versym *>(extversym.get()) + extsymoff;
    for (xof_size_type i = 0; i < extsymcount; i++, ever++) {
      Elf_Internal_Sym *isym = isymbuf.get() + i;
      if (ELF_ST_BIND(isym->st_info) == STB_LOCAL || isym->st_shndx == SHN_UNDEF)
        continue;
      const char *name = xof_elf_string_from_elf_section(lib, hdr->sh_link, isym->st_name);
      if (name == nullptr || strcmp(name, elf_root(h)->root.string) != 0)
        continue;
      Elf_Internal_Versym iver;
      _xof_elf_swap_versym_in(lib, ever, &iver);
      // An unhidden definition would have satisfied the reference already:
      // an inconsistent library, which does not count.
      if ((iver.vs_vers & VERSYM_HIDDEN) == 0)
        continue;
      // With the hidden bit masked off, 1 is the base version and 2 the first one defined after
      // it.
      unsigned int ver = iver.vs_vers & VERSYM_VERSION;
      if (ver == 1 || ver == 2)
        return true;
    }
  }
  return false;
}

namespace {

// The shared library that refers to the undefined entry H, for its report: the
// entry's first referrer when that is one, otherwise the first loaded library
// whose dynamic symbols leave the name undefined. Null when none is found.
xof *shared_referrer(xof_link_info *info, const elf_backend_data *bed, elf_link_hash_entry *h) {
  xof *first = elf_root(h)->u.undef.axof;
  if (first != nullptr && (first->flags & OBJ_DYNAMIC_OBJECT) != 0)
    return first;
  const char *name = elf_root(h)->root.string;
  // H may carry a version in its name, as in "foo@V1", while .dynsym holds the bare "foo", so the
  // part before the '@' is compared.
  const char *at = strchr(name, '@');
  size_t len = at != nullptr ? static_cast<size_t>(at - name) : strlen(name);
  for (elf_link_loaded_list *loaded = elf_hash_table(info)->loaded; loaded != nullptr;
       loaded = loaded->next) {
    xof *lib = loaded->axof;
    if ((lib->flags & OBJ_DYNAMIC_OBJECT) == 0)
      continue;
    Elf_Internal_Shdr *hdr = &elf_tdata(lib)->dynsymtab_hdr;
    xof_size_type symcount = hdr->sh_size / bed->s->sizeof_sym;
    xof_size_type extsymoff = elf_tdata(lib)->bad_symtab ? 0 : hdr->sh_info;
    if (extsymoff >= symcount)
      continue;
    xof_size_type extsymcount = symcount - extsymoff;
    std::unique_ptr<Elf_Internal_Sym, decltype(&free)> isymbuf(
        xof_elf_get_elf_syms(lib, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr), free);
    if (isymbuf == nullptr)
      continue; // the report names no file then, but is still made
    for (xof_size_type i = 0; i < extsymcount; i++) {
      const Elf_Internal_Sym *isym = isymbuf.get() + i;
      if (isym->st_shndx != SHN_UNDEF || ELF_ST_BIND(isym->st_info) == STB_LOCAL)
        continue;
      const char *symname = xof_elf_string_from_elf_section(lib, hdr->sh_link, isym->st_name);
      // Equality of the first len characters proves that symname is at least that long, so
      // symname[len] can be read. The end test keeps "foobar" from matching "foo".
      if (symname != nullptr && strncmp(symname, name, len) == 0 && symname[len] == '\0')
        return lib;
    }
  }
  return nullptr;
}

} // namespace

xof_boolean elf_link_output_extsym(elf_link_hash_entry *h, void *data) {
  // Traversal callback. Returning true goes on to the next entry, also for one that is skipped;
  // returning false stops the walk, and the cause is left in eoinfo->failed.
  auto *eoinfo = static_cast<elf_outext_info *>(data);
  elf_final_link_info *finfo = eoinfo->finfo;
  xof_link_info *info = finfo->info;
  xof *output = finfo->output_xof;
  const elf_backend_data *bed = get_elf_backend_data(output);
  elf_link_hash_table *htab = elf_hash_table(info);

  // A warning entry only wraps the real one. If that was never referred to or defined, there is
  // nothing to write.
  if (elf_link_kind(h) == xof_link_hash_warning) {
    h = elf_link_next(h);
    if (elf_link_kind(h) == xof_link_hash_new)
      return true;
  }
  // The table is walked once for forced-local entries and once for the others, because ELF wants
  // the local symbols ahead of the globals.
  if (eoinfo->localsyms != static_cast<bool>(h->forced_local))
    return true;

  if (elf_link_kind(h) == xof_link_hash_undefined) {
    bool ignore =
        bed->elf_backend_ignore_undef_symbol != nullptr && bed->elf_backend_ignore_undef_symbol(h);
    // References from regular objects are reported at relocation, so this covers names that shared
    // libraries refer to. With section collection, a regular reference may lie in a section that
    // was removed and so go unreported there, hence the extra case.
    if (!ignore && h->ref_dynamic && (!h->ref_regular || info->gc_sections) &&
        !elf_link_check_versioned_symbol(info, bed, h, &eoinfo->failed) && !eoinfo->failed &&
        info->unresolved_syms_in_shared_libs != RM_IGNORE) {
      // A regular object that refers to the name as well is no referrer to name here:
      // its own references are reported where they are relocated.
      xof *referrer = h->ref_regular ? shared_referrer(info, bed, h) : elf_root(h)->u.undef.axof;
      if (!info->callbacks->undefined_symbol(
              info, elf_root(h)->root.string, referrer, nullptr, 0,
              info->unresolved_syms_in_shared_libs == RM_GENERATE_ERROR)) {
        eoinfo->failed = true;
        return false;
      }
    }
  }

  if (eoinfo->failed)
    return false;
  // A library refers to a name that the executable keeps local, so the reference could not bind to
  // it at run time. This is an error unless a dynamic definition exists, the dynamic reference is
  // weak, or a hidden version accounts for it.
  if (!info->relocatable && !info->shared && h->forced_local && h->ref_dynamic && !h->dynamic_def &&
      !h->dynamic_weak && !elf_link_check_versioned_symbol(info, bed, h, &eoinfo->failed) &&
      !eoinfo->failed) {
    const char *msg;
    switch (ELF_ST_VISIBILITY(h->other)) {
    case STV_INTERNAL:
      msg = "internal";
      break;
    case STV_HIDDEN:
      msg = "hidden";
      break;
    default:
      msg = "local";
      break;
    }
    xof *def = output;
    // The message names the defining file where there is one; an absolute symbol has no useful
    // section owner, so the output stands in.
    if ((elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak) &&
        !xof_is_abs_section(elf_root(h)->u.def.section))
      def = elf_root(h)->u.def.section->owner;
    _xof_error_handler("%B: %s symbol `%s' in %B is referenced by DSO", output, def, msg,
                       elf_root(h)->root.string);
    eoinfo->failed = true;
    return false;
  }
  if (eoinfo->failed)
    return false;

  bool strip;
  // An indx of -2 marks a symbol that has to be written whatever the strip options say; the end of
  // this function aborts if it was left out.
  if (h->indx == -2) {
    strip = false;
  } else if ((h->def_dynamic || h->ref_dynamic || elf_link_kind(h) == xof_link_hash_new) &&
             !h->def_regular && !h->ref_regular) {
    strip = true;
  } else if (info->strip == strip_all) {
    strip = true;
  } else if (info->strip == strip_some &&
             xof_hash_lookup(info->keep_hash, elf_root(h)->root.string, false, false) == nullptr) {
    strip = true;
  } else if (info->strip_discarded &&
             (elf_link_kind(h) == xof_link_hash_defined ||
              elf_link_kind(h) == xof_link_hash_defweak) &&
             elf_discarded_section(elf_root(h)->u.def.section)) {
    strip = true;
  } else {
    strip = false;
  }
  // A stripped symbol still has work to do if it is dynamic, an IFUNC or forced local: the backend
  // hook below has to see it. It leaves later, ahead of the .symtab write.
  if (strip && h->dynindx == -1 && h->type != STT_GNU_IFUNC && !h->forced_local)
    return true;

  Elf_Internal_Sym sym = {};
  sym.st_size = h->size;
  sym.st_other = h->other;
  int bind;
  if (h->forced_local) {
    bind = STB_LOCAL;
    // Visibility means nothing for a local symbol. It sits in the low two bits, so 0x62 becomes
    // 0x60 and the other bits of st_other survive.
    sym.st_other &= ~ELF_ST_VISIBILITY(-1);
  } else if (h->unique_global) {
    bind = STB_GNU_UNIQUE;
  } else if (elf_link_kind(h) == xof_link_hash_undefweak ||
             elf_link_kind(h) == xof_link_hash_defweak) {
    bind = STB_WEAK;
  } else {
    bind = STB_GLOBAL;
  }
  sym.st_info = ELF_ST_INFO(bind, h->type);

  asection *input_sec;
  switch (elf_link_kind(h)) {
  case xof_link_hash_defined:
  case xof_link_hash_defweak:
    input_sec = elf_root(h)->u.def.section;
    if (input_sec->output_section != nullptr) {
      sym.st_shndx = _xof_elf_section_from_xof_section(output, input_sec->output_section);
      if (sym.st_shndx == SHN_BAD) {
        _xof_error_handler("%B: could not find output section %A for input section %A", output,
                           input_sec->output_section, input_sec);
        eoinfo->failed = true;
        return false;
      }
      // In relocatable output the value stays relative to the output section; otherwise the
      // section's address is added next.
      sym.st_value = elf_root(h)->u.def.value + input_sec->output_offset;
      if (!info->relocatable) {
        sym.st_value += input_sec->output_section->vma;
        if (h->type == STT_TLS) {
          if (htab->tls_sec != nullptr) {
            // A thread-local symbol holds its offset in the TLS segment: at address 0x5010 with
            // TLS data from 0x5000, the value is 0x10.
            sym.st_value -= htab->tls_sec->vma;
          } else if (!info->gc_sections || input_sec->gc_mark) {
            // Only a damaged file has a thread-local symbol in a link without TLS data.
            _xof_error_handler("%B: TLS symbol `%s' in a link without a TLS segment",
                               input_sec->owner != nullptr ? input_sec->owner : output,
                               elf_root(h)->root.string);
            eoinfo->failed = true;
            return false;
          }
        }
      }
    } else {
      // A defined symbol without an output section comes from a shared library, so for this output
      // it is undefined.
      XOF_ASSERT(input_sec->owner == nullptr ||
                 (input_sec->owner->flags & OBJ_DYNAMIC_OBJECT) != 0);
      sym.st_shndx = SHN_UNDEF;
      input_sec = xof_und_section_ptr;
    }
    break;
  case xof_link_hash_undefined:
  case xof_link_hash_undefweak:
    input_sec = xof_und_section_ptr;
    sym.st_shndx = SHN_UNDEF;
    break;
  case xof_link_hash_common:
    input_sec = elf_root(h)->u.c.p->section;
    sym.st_shndx = bed->common_section_index(input_sec);
    // For a common symbol st_value holds the alignment, not an address: a power of 3 gives 8.
    sym.st_value = static_cast<xof_vma>(1) << elf_root(h)->u.c.p->alignment_power;
    break;
  case xof_link_hash_indirect:
    // The versioned name it points to is written instead.
    return true;
  case xof_link_hash_new:
    // A script assignment whose value could not be resolved, which has
    // already failed the link, left the symbol without a definition.
    return true;
  default:
    xof_abort();
  }

  // An IFUNC takes its PLT entry when the dynamic sections are sized, which
  // happens only with a dynamic object; without one no input referred to it,
  // and its PLT and GOT fields still hold the scan's counts, not offsets.
  if ((h->type == STT_GNU_IFUNC && h->def_regular && !info->relocatable &&
       htab->dynobj != nullptr) ||
      ((h->dynindx != -1 || h->forced_local) &&
       ((info->shared && (ELF_ST_VISIBILITY(h->other) == STV_DEFAULT ||
                          elf_link_kind(h) != xof_link_hash_undefweak)) ||
        !h->forced_local) &&
       htab->dynamic_sections_created)) {
    // The hook gets the symbol by pointer and may change it, section index included. The tests
    // that follow therefore look at sym and have to stay behind this call.
    if (bed->elf_backend_finish_dynamic_symbol != nullptr &&
        !bed->elf_backend_finish_dynamic_symbol(output, info, h, &sym)) {
      eoinfo->failed = true;
      return false;
    }
  }

  // The binding of an undefined symbol follows the regular objects: one non-weak reference makes
  // it global, otherwise it is weak. An undefined IFUNC becomes a plain function, since the
  // definition that made it indirect is not in this file.
  if (sym.st_shndx == SHN_UNDEF && h->ref_regular &&
      (ELF_ST_BIND(sym.st_info) == STB_GLOBAL || ELF_ST_BIND(sym.st_info) == STB_WEAK)) {
    int type = ELF_ST_TYPE(sym.st_info);
    if (type == STT_GNU_IFUNC)
      type = STT_FUNC;
    sym.st_info = ELF_ST_INFO(h->ref_regular_nonweak ? STB_GLOBAL : STB_WEAK, type);
  }
  // The size belongs to the library's definition. Dropping it keeps the output from changing when
  // that library does.
  if (sym.st_shndx == SHN_UNDEF && h->def_dynamic && !h->def_regular)
    sym.st_size = 0;

  // Non-default visibility promises a definition within this output, so a missing one is an error
  // here; a weak reference may stay unresolved.
  if (!info->relocatable && sym.st_shndx == SHN_UNDEF && !h->def_regular &&
      ELF_ST_VISIBILITY(sym.st_other) != STV_DEFAULT && ELF_ST_BIND(sym.st_info) != STB_WEAK) {
    const char *msg = ELF_ST_VISIBILITY(sym.st_other) == STV_PROTECTED  ? "protected"
                      : ELF_ST_VISIBILITY(sym.st_other) == STV_INTERNAL ? "internal"
                                                                        : "hidden";
    _xof_error_handler("%B: %s symbol `%s' isn't defined", output, msg, elf_root(h)->root.string);
    eoinfo->failed = true;
    return false;
  }

  if (h->dynindx != -1 && htab->dynamic_sections_created && finfo->dynsym_sec != nullptr) {
    // For .dynsym the name is an offset into .dynstr. elf_link_output_sym replaces it with the
    // .symtab one later, so the dynamic copy has to be written first.
    sym.st_name = h->dynstr_index;
    if (!check_dynsym(output, &sym)) {
      eoinfo->failed = true;
      return false;
    }
    xof_byte *esym =
        finfo->dynsym_sec->contents + static_cast<xof_size_type>(h->dynindx) * bed->s->sizeof_sym;
    bed->s->swap_symbol_out(output, &sym, esym, nullptr);

    if (finfo->hash_sec != nullptr && htab->bucketcount != 0) {
      unsigned int w =
          static_cast<unsigned int>(elf_section_data(finfo->hash_sec)->this_hdr.sh_entsize);
      xof_size_type bucketcount = htab->bucketcount;
      xof_size_type bucket = h->u.elf_hash_value % bucketcount;
      // The .hash table holds two counts, then the buckets, then one chain word per dynamic
      // symbol. With 3 buckets, hash value 7 and dynindx 5, the bucket is 1, its word is 1 + 2 = 3
      // and the chain word is 3 + 2 + 5 = 10.
      xof_byte *bucketpos = finfo->hash_sec->contents + (bucket + 2) * w;
      xof_byte *chain = finfo->hash_sec->contents +
                        (bucketcount + 2 + static_cast<xof_size_type>(h->dynindx)) * w;
      const xof_target *v = output->xvec;
      xof_vma old;
      // The symbol goes to the front of its chain: the old head is read first, the bucket then
      // points to this symbol, and its chain word to the old head. If bucket 1 held 2, it now
      // holds 5, and chain word 5 holds 2.
      switch (w) {
      case 1:
        old = *bucketpos;
        *bucketpos = static_cast<xof_byte>(h->dynindx);
        *chain = static_cast<xof_byte>(old);
        break;
      case 2:
        old = v->xof_getx16(bucketpos);
        v->xof_putx16(static_cast<xof_vma>(h->dynindx), bucketpos);
        v->xof_putx16(old, chain);
        break;
      case 4:
        old = v->xof_getx32(bucketpos);
        v->xof_putx32(static_cast<xof_vma>(h->dynindx), bucketpos);
        v->xof_putx32(old, chain);
        break;
      case 8:
        old = v->xof_getx64(bucketpos);
        v->xof_putx64(static_cast<xof_vma>(h->dynindx), bucketpos);
        v->xof_putx64(old, chain);
        break;
      default:
        xof_abort();
      }
    }

    if (finfo->symver_sec != nullptr && finfo->symver_sec->contents != nullptr) {
      Elf_Internal_Versym iversym;
      // A symbol not defined here takes the number given to the version needed from its library,
      // or 0 without one.
      if (!h->def_regular) {
        iversym.vs_vers = h->verinfo.verdef == nullptr
                              ? 0
                              : static_cast<std::uint16_t>(h->verinfo.verdef->vd_exp_refno + 1);
      } else {
        // Version 1 is the base, so a vernum of 2 is written as 3. A default symbol version takes
        // up one more number, and the same symbol gets 4.
        iversym.vs_vers = h->verinfo.vertree == nullptr
                              ? 1
                              : static_cast<std::uint16_t>(h->verinfo.vertree->vernum + 1);
        if (info->create_default_symver)
          iversym.vs_vers++;
      }
      if (h->hidden)
        iversym.vs_vers |= VERSYM_HIDDEN;
      auto *eversym =
          reinterpret_cast<Elf_External_Versym *>(finfo->symver_sec->contents) + h->dynindx;
      _xof_elf_swap_versym_out(output, &iversym, eversym);
    }
  }

  // All dynamic entries are done by now, so a stripped symbol or one of a dropped section can
  // leave without a .symtab entry.
  if (strip || (input_sec->flags & SECT_DROP_FROM_OUTPUT) != 0)
    return true;

  // Read before the call, which raises symcount; the old count is the index the symbol receives.
  long indx = output->symcount;
  int ret = elf_link_output_sym(finfo, elf_root(h)->root.string, &sym, input_sec, h);
  if (ret == 0) {
    eoinfo->failed = true;
    return false;
  }
  if (ret == 1) {
    // Set after a real write alone, so that indx does not name a slot that another symbol holds.
    h->indx = static_cast<int>(indx);
  } else if (h->indx == -2) {
    xof_abort();
  }
  return true;
}

xof_boolean elf_link_output_dynamic_locals(elf_final_link_info *finfo) {
  xof *output = finfo->output_xof;
  xof_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(output);
  elf_link_hash_table *htab = elf_hash_table(info);
  xof_size_type sizeof_sym = bed->s->sizeof_sym;
  // Highest .dynsym index used by a local symbol; both loops raise it.
  long last_local = 0;

  if (info->shared || htab->is_relocatable_executable) {
    for (asection *s = output->sections; s != nullptr; s = s->next) {
      int dynindx = elf_section_data(s)->dynindx;
      // Index 0 is the null symbol, so a section with 0 or less has no symbol in .dynsym.
      if (dynindx <= 0)
        continue;
      Elf_Internal_Sym sym = {};
      sym.st_info = ELF_ST_INFO(STB_LOCAL, STT_SECTION);
      sym.st_shndx = static_cast<unsigned int>(elf_section_data(s)->this_idx);
      XOF_ASSERT(elf_section_data(s)->this_idx > 0);
      if (!check_dynsym(output, &sym))
        return false;
      sym.st_value = s->vma;
      // Slots are addressed by dynindx, so the order in which sections are visited does not
      // matter.
      bed->s->swap_symbol_out(output, &sym, finfo->dynsym_sec->contents + dynindx * sizeof_sym,
                              nullptr);
      if (dynindx > last_local)
        last_local = dynindx;
    }
  }

  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e != nullptr; e = e->next) {
    // Works on a copy, as the saved input symbol is read again below for its section index and
    // value.
    Elf_Internal_Sym sym = e->isym;
    sym.st_other &= ~ELF_ST_VISIBILITY(-1);
    asection *s = xof_section_from_elf_index(e->input_xof, e->isym.st_shndx);
    // A symbol without such a section, an absolute one for example, keeps its section number and
    // value. Otherwise the value moves from the input section to the output address: vma 0x4000,
    // offset 0x20 and value 4 give 0x4024.
    if (s != nullptr && s->output_section != nullptr) {
      sym.st_shndx = static_cast<unsigned int>(elf_section_data(s->output_section)->this_idx);
      if (!check_dynsym(output, &sym))
        return false;
      sym.st_value = s->output_section->vma + s->output_offset + e->isym.st_value;
    }
    if (e->dynindx > last_local)
      last_local = e->dynindx;
    bed->s->swap_symbol_out(output, &sym, finfo->dynsym_sec->contents + e->dynindx * sizeof_sym,
                            nullptr);
  }
  // ELF defines sh_info of a symbol table as the index of the first non-local symbol. With no
  // locals this is 1, right after the null symbol.
  elf_section_data(finfo->dynsym_sec->output_section)->this_hdr.sh_info =
      static_cast<unsigned int>(last_local + 1);
  return true;
}
