// The a.out final link: one input file at a time, its symbols (repeated
// include-file stabs dropped), then its relocated text and data; then the
// remaining global symbols, the relocations the linker was asked to make,
// the target's dynamic data and the string table.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "libostra/safe-ctype.h"
#include "xof/libaout.h"
#include "xof/linker-final.h"

namespace {

struct aout_final_link_info {
  xof_link_info *info;
  xof *output_xof;
  file_ptr treloff;
  file_ptr dreloff;
  file_ptr symoff;
  xof_strtab_hash *strtab;
  aout_link_includes_table includes;
  xof_byte *contents;
  xof_byte *relocs;
  int *symbol_map;
  external_nlist *output_syms;
  // A visit of the link hash table that failed.
  bool failed;
};

bool is_aout_object(const xof *abfd) {
  return abfd->xvec->flavour == xof_target_aout_flavour && abfd->format == xof_object &&
         abfd->tdata != nullptr;
}

aout_link_hash_entry *aout_entry(xof_link_hash_entry *h) {
  return static_cast<aout_link_hash_entry *>(h);
}

bool kept_by_strip(const xof_link_info *info, const char *name) {
  if (info->strip == strip_all)
    return false;
  if (info->strip == strip_some)
    return info->keep_hash != nullptr &&
           xof_hash_lookup(info->keep_hash, name, false, false) != nullptr;
  return true;
}

// The string index of NAME in the output string table: 0 for no name, else
// past the 4-byte size word; all ones on failure.
xof_size_type add_to_stringtab(xof *output, xof_strtab_hash *tab, const char *name,
                               xof_boolean copy) {
  if (name == nullptr || *name == '\0')
    return 0;
  xof_boolean hash = (output->flags & OBJ_TRADITIONAL_OUTPUT) == 0;
  xof_size_type str_index = _xof_stringtab_add(tab, name, hash, copy);
  if (str_index == static_cast<xof_size_type>(-1))
    return str_index;
  return str_index + 4;
}

bool write_at(xof *abfd, file_ptr pos, const void *data, xof_size_type size) {
  return xof_seek(abfd, pos, SEEK_SET) == 0 && xof_bwrite(data, size, abfd) == size;
}

bool is_set_type(unsigned int type) { return type >= N_SETA && type <= (N_SETB | N_EXT); }

bool defined(const xof_link_hash_entry *h) {
  return h->type == xof_link_hash_defined || h->type == xof_link_hash_defweak;
}

// ---------------------------------------------------------------------------
// Global symbols

xof_boolean aout_link_write_other_symbol(xof_link_hash_entry *hentry, void *data) {
  auto *finfo = static_cast<aout_final_link_info *>(data);
  xof *output = finfo->output_xof;
  aout_link_hash_entry *h = aout_entry(hentry);
  if (h->type == xof_link_hash_warning) {
    h = aout_entry(h->u.i.link);
    if (h->type == xof_link_hash_new)
      return true;
  }
  const aout_backend_data *abe = aout_backend_info(output);
  if (abe != nullptr && abe->write_dynamic_symbol != nullptr &&
      !abe->write_dynamic_symbol(output, finfo->info, h)) {
    finfo->failed = true;
    return false;
  }
  if (h->written)
    return true;
  h->written = true;
  // Symbols that relocations force out are written even when stripping.
  if (h->indx != -2 && !kept_by_strip(finfo->info, h->root.string))
    return true;

  aoutdata *od = aout_data(output);
  unsigned int type;
  xof_vma val;
  switch (h->type) {
  case xof_link_hash_undefined:
    type = N_UNDF | N_EXT;
    val = 0;
    break;
  case xof_link_hash_defined:
  case xof_link_hash_defweak: {
    asection *sec = h->u.def.section->output_section;
    if (sec == nullptr)
      sec = xof_abs_section_ptr;
    XOF_ASSERT(xof_is_abs_section(sec) || sec->owner == output);
    bool weak = h->type == xof_link_hash_defweak;
    if (sec == od->textsec)
      type = weak ? N_WEAKT : N_TEXT | N_EXT;
    else if (sec == od->datasec)
      type = weak ? N_WEAKD : N_DATA | N_EXT;
    else if (sec == od->bsssec)
      type = weak ? N_WEAKB : N_BSS | N_EXT;
    else
      type = weak ? N_WEAKA : N_ABS | N_EXT;
    val = h->u.def.value + sec->vma + h->u.def.section->output_offset;
    break;
  }
  case xof_link_hash_common:
    type = N_UNDF | N_EXT;
    val = h->u.c.size;
    break;
  default:
    // New, undefined weak and indirect entries have no entry of their own.
    return true;
  }

  external_nlist outsym;
  outsym.e_type[0] = static_cast<unsigned char>(type);
  outsym.e_other[0] = 0;
  output->xvec->xof_h_putx16(0, outsym.e_desc);
  xof_size_type indx = add_to_stringtab(output, finfo->strtab, h->root.string, false);
  if (indx == static_cast<xof_size_type>(-1)) {
    finfo->failed = true;
    return false;
  }
  output->xvec->xof_h_putx32(indx, outsym.e_strx);
  output->xvec->xof_h_putx32(val, outsym.e_value);
  if (!write_at(output, finfo->symoff, &outsym, EXTERNAL_NLIST_SIZE)) {
    finfo->failed = true;
    return false;
  }
  finfo->symoff += EXTERNAL_NLIST_SIZE;
  h->indx = static_cast<long>(od->external_sym_count);
  od->external_sym_count++;
  return true;
}

// Writes H now, as a relocation refers to it.
bool force_out(aout_final_link_info *finfo, aout_link_hash_entry *h) {
  if (h->indx < 0) {
    h->indx = -2;
    h->written = false;
    if (!aout_link_write_other_symbol(h, finfo))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// An input's symbols

// The sum of the names of an include group's stabs at depth 0, with the file
// numbers after each '(' left out, so equal headers give equal totals.
xof_vma include_total(xof *input, const external_nlist *sym, const external_nlist *sym_end) {
  aoutdata *d = aout_data(input);
  xof_vma val = 0;
  int nest = 0;
  for (const external_nlist *incl = sym + 1; incl < sym_end; incl++) {
    unsigned int incl_type = incl->e_type[0];
    if (incl_type == N_EINCL) {
      if (nest == 0)
        break;
      --nest;
    } else if (incl_type == N_BINCL) {
      ++nest;
    } else if (nest == 0) {
      const char *s = aout_string_at(d, input->xvec->xof_h_getx32(incl->e_strx));
      for (; s != nullptr && *s != '\0'; s++) {
        val += static_cast<xof_vma>(static_cast<signed char>(*s));
        if (*s == '(') {
          ++s;
          while (ISDIGIT(*s))
            ++s;
          --s;
        }
      }
    }
  }
  return val;
}

// Marks the entries of a repeated include group, its N_EINCL included, as left out.
void exclude_include_group(const external_nlist *sym, const external_nlist *sym_end,
                           int *symbol_map) {
  int nest = 0;
  int *incl_map = symbol_map + 1;
  for (const external_nlist *incl = sym + 1; incl < sym_end; incl++, incl_map++) {
    unsigned int incl_type = incl->e_type[0];
    if (incl_type == N_EINCL) {
      if (nest == 0) {
        *incl_map = -1;
        break;
      }
      --nest;
    } else if (incl_type == N_BINCL) {
      ++nest;
    } else if (nest == 0) {
      *incl_map = -1;
    }
  }
}

bool aout_link_write_symbols(aout_final_link_info *finfo, xof *input) {
  xof *output = finfo->output_xof;
  xof_link_info *info = finfo->info;
  aoutdata *d = aout_data(input);
  aoutdata *od = aout_data(output);
  const xof_target *ot = output->xvec;
  xof_link_strip strip = info->strip;
  xof_link_discard discard = info->discard;
  xof_size_type sym_count = d->external_sym_count;

  external_nlist *outsym = finfo->output_syms;
  if (strip != strip_all && (strip != strip_some || kept_by_strip(info, input->filename)) &&
      discard != discard_all) {
    // The file symbol marks where this input's text begins.
    outsym->e_type[0] = N_TEXT;
    outsym->e_other[0] = 0;
    ot->xof_h_putx16(0, outsym->e_desc);
    xof_size_type strtab_index = add_to_stringtab(output, finfo->strtab, input->filename, false);
    if (strtab_index == static_cast<xof_size_type>(-1))
      return false;
    ot->xof_h_putx32(strtab_index, outsym->e_strx);
    asection *text = d->textsec;
    xof_vma val =
        text->output_section != nullptr ? text->output_section->vma + text->output_offset : 0;
    ot->xof_h_putx32(val, outsym->e_value);
    ++outsym;
    ++od->external_sym_count;
  }

  bool pass = false;
  bool skip_next = false;
  const external_nlist *sym = d->external_syms;
  const external_nlist *sym_end = sym + sym_count;
  aout_link_hash_entry **sym_hash = d->sym_hashes;
  int *symbol_map = finfo->symbol_map;
  if (sym_count != 0)
    memset(symbol_map, 0, sym_count * sizeof(int));
  for (; sym < sym_end;
       sym++, symbol_map++, sym_hash = sym_hash != nullptr ? sym_hash + 1 : nullptr) {
    if (*symbol_map == -1)
      continue;
    *symbol_map = -1;

    unsigned int type = sym->e_type[0];
    const char *name = aout_string_at(d, input->xvec->xof_h_getx32(sym->e_strx));
    if (name == nullptr) {
      _xof_error_handler("%B: symbol %lu has string offset %lu beyond the string table", input,
                         static_cast<unsigned long>(sym - d->external_syms),
                         static_cast<unsigned long>(input->xvec->xof_h_getx32(sym->e_strx)));
      xof_set_error(xof_error_bad_value);
      return false;
    }
    xof_vma raw = input->xvec->xof_h_getx32(sym->e_value);
    xof_vma val = 0;
    aout_link_hash_entry *h = nullptr;
    asection *symsec = nullptr;

    if (pass) {
      // The second entry of an indirect or warning pair goes out as it is.
      val = raw;
      pass = false;
    } else {
      if (skip_next) {
        skip_next = false;
        continue;
      }
      h = sym_hash != nullptr ? *sym_hash : nullptr;
      if (h != nullptr && h->type != xof_link_hash_warning)
        name = h->root.string; // a wrapped name goes out wrapped
      aout_link_hash_entry *hresolve = h;
      if (h != nullptr) {
        xof_link_hash_entry *r = xof_link_follow_aliases(info->hash, h);
        if (r == nullptr)
          return false;
        hresolve = aout_entry(r);
        // Relocations use the real symbol.
        *sym_hash = hresolve;
      }

      if (h != nullptr && h->written) {
        if ((type & N_TYPE) == N_INDR || type == N_WARNING)
          skip_next = true;
        *symbol_map = static_cast<int>(h->indx);
        continue;
      }

      bool drop = ((type & N_STAB) != 0 && strip == strip_debugger) ||
                  (strip == strip_some && !kept_by_strip(info, name)) || strip == strip_all;
      if (drop) {
        if (h != nullptr)
          h->written = true;
        continue;
      }

      unsigned int kind = type & N_TYPE;
      if ((type & N_STAB) == 0 && (kind == N_TEXT || type == N_WEAKT)) {
        symsec = d->textsec;
      } else if ((type & N_STAB) == 0 && (kind == N_DATA || type == N_WEAKD)) {
        symsec = d->datasec;
      } else if ((type & N_STAB) == 0 && (kind == N_BSS || type == N_WEAKB)) {
        symsec = d->bsssec;
      } else if ((type & N_STAB) == 0 && (kind == N_ABS || type == N_WEAKA)) {
        symsec = xof_abs_section_ptr;
      } else if (((type & N_STAB) == 0 && kind == N_INDR &&
                  (hresolve == nullptr ||
                   (!defined(hresolve) && hresolve->type != xof_link_hash_common))) ||
                 type == N_WARNING) {
        // An unresolved alias or a warning: its pair goes out unchanged.
        val = raw;
        pass = true;
        symsec = nullptr;
      } else if ((type & N_STAB) != 0) {
        val = raw;
        symsec = nullptr;
      } else {
        symsec = nullptr;
        if (kind == N_INDR)
          skip_next = true;
        if (h == nullptr) {
          switch (kind) {
          case N_SETT:
            symsec = d->textsec;
            break;
          case N_SETD:
            symsec = d->datasec;
            break;
          case N_SETB:
            symsec = d->bsssec;
            break;
          case N_SETA:
            symsec = xof_abs_section_ptr;
            break;
          default:
            val = 0;
            break;
          }
        } else if (defined(hresolve)) {
          asection *input_section = hresolve->u.def.section;
          asection *output_section = input_section->output_section;
          if (output_section == nullptr)
            output_section = xof_abs_section_ptr;
          XOF_ASSERT(xof_is_abs_section(output_section) || output_section->owner == output);
          val = hresolve->u.def.value + output_section->vma + input_section->output_offset;
          if (is_set_type(type))
            type |= N_EXT;
          bool weak = hresolve->type == xof_link_hash_defweak;
          type &= ~N_TYPE;
          if (output_section == od->textsec)
            type = weak ? N_WEAKT : type | N_TEXT;
          else if (output_section == od->datasec)
            type = weak ? N_WEAKD : type | N_DATA;
          else if (output_section == od->bsssec)
            type = weak ? N_WEAKB : type | N_BSS;
          else
            type = weak ? N_WEAKA : type | N_ABS;
        } else if (hresolve->type == xof_link_hash_common) {
          val = hresolve->u.c.size;
        } else if (hresolve->type == xof_link_hash_undefweak) {
          val = 0;
          type = N_WEAKU;
        } else {
          val = 0;
        }
      }
      if (symsec != nullptr) {
        asection *os = symsec->output_section != nullptr ? symsec->output_section : symsec;
        val = os->vma + symsec->output_offset + (raw - symsec->vma);
      }

      if (h != nullptr) {
        h->written = true;
        h->indx = static_cast<long>(od->external_sym_count);
      } else if (!is_set_type(type)) {
        if (discard == discard_all || (discard == discard_l && (type & N_STAB) == 0 &&
                                       input->xvec->_xof_is_local_label_name(input, name))) {
          pass = false;
          continue;
        }
      }

      if (type == N_BINCL) {
        xof_vma total = include_total(input, sym, sym_end);
        auto *incl_entry = reinterpret_cast<aout_link_includes_entry *>(
            xof_hash_lookup(&finfo->includes.root, name, true, !info->keep_memory));
        if (incl_entry == nullptr)
          return false;
        aout_link_includes_totals *t = incl_entry->totals;
        while (t != nullptr && t->total != total)
          t = t->next;
        if (t == nullptr) {
          t = static_cast<aout_link_includes_totals *>(
              xof_hash_allocate(&finfo->includes.root, sizeof(aout_link_includes_totals)));
          if (t == nullptr)
            return false;
          t->total = total;
          t->next = incl_entry->totals;
          incl_entry->totals = t;
        } else {
          // The same header again: only a reference to the first copy goes out.
          type = N_EXCL;
          exclude_include_group(sym, sym_end, symbol_map);
        }
        val = total;
      }
    }

    outsym->e_type[0] = static_cast<unsigned char>(type);
    outsym->e_other[0] = sym->e_other[0];
    memcpy(outsym->e_desc, sym->e_desc, 2);
    xof_boolean copy = !info->keep_memory && h == nullptr;
    xof_size_type strtab_index = add_to_stringtab(output, finfo->strtab, name, copy);
    if (strtab_index == static_cast<xof_size_type>(-1))
      return false;
    ot->xof_h_putx32(strtab_index, outsym->e_strx);
    ot->xof_h_putx32(val, outsym->e_value);
    *symbol_map = static_cast<int>(od->external_sym_count);
    ++od->external_sym_count;
    ++outsym;
  }

  xof_size_type size =
      static_cast<xof_size_type>(outsym - finfo->output_syms) * EXTERNAL_NLIST_SIZE;
  if (size != 0) {
    if (!write_at(output, finfo->symoff, finfo->output_syms, size))
      return false;
    finfo->symoff += static_cast<file_ptr>(size);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Relocating an input section

asection *section_of_kind(aoutdata *d, unsigned long kind) {
  switch (kind & N_TYPE) {
  case N_UNDF:
  case N_ABS:
    return xof_abs_section_ptr;
  case N_TEXT:
    return d->textsec;
  case N_DATA:
    return d->datasec;
  case N_BSS:
    return d->bsssec;
  default:
    return nullptr;
  }
}

xof_vma output_base(const asection *sec) {
  const asection *os = sec->output_section != nullptr ? sec->output_section : sec;
  return os->vma + sec->output_offset;
}

bool aout_link_input_section_std(aout_final_link_info *finfo, xof *input, asection *input_section,
                                 xof_byte *relocs, xof_size_type rel_size, xof_byte *contents) {
  xof *output = finfo->output_xof;
  xof_link_info *info = finfo->info;
  aoutdata *d = aout_data(input);
  aoutdata *od = aout_data(output);
  const xof_target *t = input->xvec;
  bool big = t->header_byteorder == XOF_ENDIAN_BIG;
  XOF_ASSERT(input->xvec->header_byteorder == output->xvec->header_byteorder);
  xof_size_type symcount = d->external_sym_count;
  xof_size_type input_size = input_section->size;

  auto *rel = reinterpret_cast<reloc_std_external *>(relocs);
  auto *rel_end = rel + rel_size / RELOC_STD_SIZE;
  for (; rel < rel_end; rel++) {
    auto r_addr = static_cast<xof_vma>(t->xof_h_getx_signed_32(rel->r_address));
    unsigned long r_index;
    unsigned int bits = rel->r_type[0];
    bool r_extern, r_pcrel, r_baserel, r_jmptable, r_relative;
    unsigned int r_length;
    if (big) {
      r_index = (static_cast<unsigned long>(rel->r_index[0]) << 16) | (rel->r_index[1] << 8) |
                rel->r_index[2];
      r_extern = (bits & RELOC_STD_BITS_EXTERN_BIG) != 0;
      r_pcrel = (bits & RELOC_STD_BITS_PCREL_BIG) != 0;
      r_baserel = (bits & RELOC_STD_BITS_BASEREL_BIG) != 0;
      r_jmptable = (bits & RELOC_STD_BITS_JMPTABLE_BIG) != 0;
      r_relative = (bits & RELOC_STD_BITS_RELATIVE_BIG) != 0;
      r_length = (bits & RELOC_STD_BITS_LENGTH_BIG) >> RELOC_STD_BITS_LENGTH_SH_BIG;
    } else {
      r_index = (static_cast<unsigned long>(rel->r_index[2]) << 16) | (rel->r_index[1] << 8) |
                rel->r_index[0];
      r_extern = (bits & RELOC_STD_BITS_EXTERN_LITTLE) != 0;
      r_pcrel = (bits & RELOC_STD_BITS_PCREL_LITTLE) != 0;
      r_baserel = (bits & RELOC_STD_BITS_BASEREL_LITTLE) != 0;
      r_jmptable = (bits & RELOC_STD_BITS_JMPTABLE_LITTLE) != 0;
      r_relative = (bits & RELOC_STD_BITS_RELATIVE_LITTLE) != 0;
      r_length = (bits & RELOC_STD_BITS_LENGTH_LITTLE) >> RELOC_STD_BITS_LENGTH_SH_LITTLE;
    }
    unsigned int howto_idx =
        r_length + 4 * r_pcrel + 8 * r_baserel + 16 * r_jmptable + 32 * r_relative;
    if (howto_idx >= 41) {
      info->callbacks->einfo("%P: %B: unexpected relocation type\n", input);
      xof_set_error(xof_error_bad_value);
      return false;
    }
    const reloc_howto_type *howto = &aout_32_std_howto_table[howto_idx];
    bool described = howto->type != ~0u;

    // What the entry refers to must lie inside the input's tables and section.
    if (r_extern && r_index >= symcount) {
      info->callbacks->einfo("%P: %B: relocation in section %s refers to symbol %lu of %lu\n",
                             input, input_section->name, r_index,
                             static_cast<unsigned long>(symcount));
      xof_set_error(xof_error_bad_value);
      return false;
    }
    asection *kind_section = r_extern ? nullptr : section_of_kind(d, r_index);
    if (!r_extern && kind_section == nullptr) {
      info->callbacks->einfo("%P: %B: relocation in section %s has unknown section kind %lu\n",
                             input, input_section->name, r_index);
      xof_set_error(xof_error_bad_value);
      return false;
    }
    unsigned int field = described ? xof_get_reloc_size(howto) : 0;
    if (r_addr > input_size || field > input_size - r_addr) {
      info->callbacks->einfo("%P: %B: relocation at 0x%v is outside section %s\n", input, r_addr,
                             input_section->name);
      xof_set_error(xof_error_bad_value);
      return false;
    }

    aout_link_hash_entry *h =
        r_extern && d->sym_hashes != nullptr ? d->sym_hashes[r_index] : nullptr;
    auto raw_name = [&]() -> const char * {
      const char *n = aout_string_at(d, t->xof_h_getx32(d->external_syms[r_index].e_strx));
      return n != nullptr ? n : "";
    };

    xof_reloc_status_type r = xof_reloc_ok;
    if (info->relocatable) {
      xof_vma relocation;
      if (r_extern) {
        if (h != nullptr && defined(h)) {
          // The symbol is defined: the entry becomes one for its output section.
          asection *output_section = h->u.def.section->output_section;
          if (output_section == nullptr)
            output_section = xof_abs_section_ptr;
          if (output_section == od->textsec)
            r_index = N_TEXT;
          else if (output_section == od->datasec)
            r_index = N_DATA;
          else if (output_section == od->bsssec)
            r_index = N_BSS;
          else
            r_index = N_ABS;
          relocation = h->u.def.value + output_section->vma + h->u.def.section->output_offset;
          r_extern = false;
          if (big)
            rel->r_type[0] &= ~RELOC_STD_BITS_EXTERN_BIG;
          else
            rel->r_type[0] &= ~RELOC_STD_BITS_EXTERN_LITTLE;
        } else {
          long mapped = finfo->symbol_map[r_index];
          if (mapped == -1) {
            if (h != nullptr) {
              if (!force_out(finfo, h))
                return false;
              mapped = h->indx;
            } else {
              if (!info->callbacks->unattached_reloc(info, raw_name(), input, input_section,
                                                     r_addr))
                return false;
              mapped = 0;
            }
          }
          r_index = static_cast<unsigned long>(mapped);
          relocation = 0;
        }
      } else {
        relocation = output_base(kind_section) - kind_section->vma;
      }
      if (big) {
        rel->r_index[0] = static_cast<unsigned char>(r_index >> 16);
        rel->r_index[1] = static_cast<unsigned char>(r_index >> 8);
        rel->r_index[2] = static_cast<unsigned char>(r_index);
      } else {
        rel->r_index[2] = static_cast<unsigned char>(r_index >> 16);
        rel->r_index[1] = static_cast<unsigned char>(r_index >> 8);
        rel->r_index[0] = static_cast<unsigned char>(r_index);
      }
      t->xof_h_putx32(r_addr + input_section->output_offset, rel->r_address);
      if (r_pcrel)
        relocation -= output_base(input_section) - input_section->vma;
      if (relocation != 0 && described)
        r = _xof_relocate_contents(howto, input, relocation, contents + r_addr);
    } else {
      bool hundef = false;
      xof_vma relocation;
      if (r_extern) {
        if (h != nullptr && defined(h)) {
          relocation = h->u.def.value + output_base(h->u.def.section);
        } else if (h != nullptr && h->type == xof_link_hash_undefweak) {
          relocation = 0;
        } else {
          hundef = true;
          relocation = 0;
        }
      } else {
        relocation = output_base(kind_section) - kind_section->vma;
        if (r_pcrel)
          relocation += input_section->vma;
      }
      if (hundef && !info->shared && !r_baserel) {
        const char *name = h != nullptr ? h->root.string : raw_name();
        if (!info->callbacks->undefined_symbol(info, name, input, input_section, r_addr, true))
          return false;
      }
      if (described)
        r = _xof_final_link_relocate(howto, input, input_section, contents, r_addr, relocation, 0);
    }

    if (r != xof_reloc_ok) {
      if (r != xof_reloc_overflow) {
        xof_set_error(xof_error_bad_value);
        return false;
      }
      const char *name = nullptr;
      if (h == nullptr)
        name = r_extern ? raw_name() : kind_section->name;
      if (!info->callbacks->reloc_overflow(info, h, name, howto->name, 0, input, input_section,
                                           r_addr))
        return false;
    }
  }
  return true;
}

bool aout_link_input_section(aout_final_link_info *finfo, xof *input, asection *input_section,
                             file_ptr *reloff_ptr, xof_size_type rel_size) {
  xof *output = finfo->output_xof;
  aoutdata *d = aout_data(input);
  xof_size_type input_size = input_section->size;
  if (!xof_get_section_contents(input, input_section, finfo->contents, 0, input_size))
    return false;

  if (rel_size > 0) {
    if (xof_seek(input, xof_section_rel_filepos(input_section), SEEK_SET) != 0 ||
        xof_bread(finfo->relocs, rel_size, input) != rel_size)
      return false;
  }

  if (d->reloc_entry_size != RELOC_STD_SIZE) {
    // Every a.out input of this system has standard entries.
    finfo->info->callbacks->einfo("%P: %B: unexpected relocation type\n", input);
    xof_set_error(xof_error_bad_value);
    return false;
  }
  if (!aout_link_input_section_std(finfo, input, input_section, finfo->relocs, rel_size,
                                   finfo->contents))
    return false;

  if (!xof_set_section_contents(output, input_section->output_section, finfo->contents,
                                static_cast<file_ptr>(input_section->output_offset), input_size))
    return false;

  if (finfo->info->relocatable && rel_size > 0) {
    if (!write_at(output, *reloff_ptr, finfo->relocs, rel_size))
      return false;
    *reloff_ptr += static_cast<file_ptr>(rel_size);
    aoutdata *od = aout_data(output);
    XOF_ASSERT(*reloff_ptr <= od->sym_filepos);
    if (reloff_ptr == &finfo->treloff)
      XOF_ASSERT(*reloff_ptr <= xof_section_rel_filepos(od->datasec));
  }
  return true;
}

bool aout_link_input_xof(aout_final_link_info *finfo, xof *input) {
  XOF_ASSERT(input->format == xof_object);
  const aout_backend_data *abe = aout_backend_info(input);
  if ((input->flags & OBJ_DYNAMIC_OBJECT) != 0 && abe != nullptr &&
      abe->link_dynamic_object != nullptr)
    return abe->link_dynamic_object(finfo->info, input);

  if (!aout_get_external_symbols(input))
    return false;
  if (!aout_link_write_symbols(finfo, input))
    return false;
  aoutdata *d = aout_data(input);
  if (d->textsec->linker_mark &&
      !aout_link_input_section(finfo, input, d->textsec, &finfo->treloff, d->hdr->a_trsize))
    return false;
  if (d->datasec->linker_mark &&
      !aout_link_input_section(finfo, input, d->datasec, &finfo->dreloff, d->hdr->a_drsize))
    return false;
  if (!finfo->info->keep_memory)
    aout_link_free_symbols(input);
  return true;
}

// ---------------------------------------------------------------------------
// Relocations the linker makes

bool aout_link_reloc_link_order(aout_final_link_info *finfo, asection *o, xof_link_order *p) {
  xof *output = finfo->output_xof;
  xof_link_info *info = finfo->info;
  aoutdata *od = aout_data(output);
  const xof_target *t = output->xvec;
  xof_link_order_reloc *pr = p->u.reloc.p;

  bool r_extern;
  unsigned long r_index;
  const char *what;
  if (p->type == xof_section_reloc_link_order) {
    r_extern = false;
    what = pr->u.section->name;
    if (xof_is_abs_section(pr->u.section)) {
      r_index = N_ABS | N_EXT;
    } else {
      XOF_ASSERT(pr->u.section->owner == output);
      r_index = static_cast<unsigned long>(xof_section_target_index(pr->u.section));
    }
  } else {
    r_extern = true;
    what = pr->u.name;
    xof_link_hash_entry *h =
        xof_wrapped_link_hash_lookup(output, info, pr->u.name, false, false, true);
    if (h != nullptr) {
      if (!force_out(finfo, aout_entry(h)))
        return false;
      r_index = static_cast<unsigned long>(aout_entry(h)->indx);
    } else {
      if (!info->callbacks->unattached_reloc(info, pr->u.name, nullptr, nullptr, 0))
        return false;
      r_index = 0;
    }
  }

  reloc_howto_type *howto = xof_reloc_type_lookup(output, pr->reloc);
  if (howto == nullptr) {
    xof_set_error(xof_error_bad_value);
    return false;
  }

  file_ptr *reloff_ptr;
  if (o == od->textsec)
    reloff_ptr = &finfo->treloff;
  else if (o == od->datasec)
    reloff_ptr = &finfo->dreloff;
  else {
    info->callbacks->einfo("%P: %B: a relocation in section %s cannot be written in a.out\n",
                           output, o->name);
    xof_set_error(xof_error_nonrepresentable_section);
    return false;
  }

  bool big = t->header_byteorder == XOF_ENDIAN_BIG;
  reloc_std_external srel;
  t->xof_h_putx32(p->offset, srel.r_address);
  int r_length = howto->size == RSIZE_8_BYTES ? 3 : howto->size;
  bool r_pcrel = howto->pc_relative;
  bool r_baserel = (howto->type & 8) != 0;
  bool r_jmptable = (howto->type & 16) != 0;
  bool r_relative = (howto->type & 32) != 0;
  if (big) {
    srel.r_index[0] = static_cast<unsigned char>(r_index >> 16);
    srel.r_index[1] = static_cast<unsigned char>(r_index >> 8);
    srel.r_index[2] = static_cast<unsigned char>(r_index);
    srel.r_type[0] = static_cast<unsigned char>((r_extern ? RELOC_STD_BITS_EXTERN_BIG : 0) |
                                                (r_pcrel ? RELOC_STD_BITS_PCREL_BIG : 0) |
                                                (r_baserel ? RELOC_STD_BITS_BASEREL_BIG : 0) |
                                                (r_jmptable ? RELOC_STD_BITS_JMPTABLE_BIG : 0) |
                                                (r_relative ? RELOC_STD_BITS_RELATIVE_BIG : 0) |
                                                (r_length << RELOC_STD_BITS_LENGTH_SH_BIG));
  } else {
    srel.r_index[2] = static_cast<unsigned char>(r_index >> 16);
    srel.r_index[1] = static_cast<unsigned char>(r_index >> 8);
    srel.r_index[0] = static_cast<unsigned char>(r_index);
    srel.r_type[0] = static_cast<unsigned char>((r_extern ? RELOC_STD_BITS_EXTERN_LITTLE : 0) |
                                                (r_pcrel ? RELOC_STD_BITS_PCREL_LITTLE : 0) |
                                                (r_baserel ? RELOC_STD_BITS_BASEREL_LITTLE : 0) |
                                                (r_jmptable ? RELOC_STD_BITS_JMPTABLE_LITTLE : 0) |
                                                (r_relative ? RELOC_STD_BITS_RELATIVE_LITTLE : 0) |
                                                (r_length << RELOC_STD_BITS_LENGTH_SH_LITTLE));
  }

  // The contents of an a.out section hold the address the relocation points
  // at, so against a section its address joins the addend.
  xof_vma amount = pr->addend;
  if (p->type == xof_section_reloc_link_order && !xof_is_abs_section(pr->u.section))
    amount += pr->u.section->vma;
  if (amount != 0) {
    // The addend lives in the contents.
    unsigned int size = xof_get_reloc_size(howto);
    std::unique_ptr<xof_byte, decltype(&free)> buf(
        static_cast<xof_byte *>(xof_zmalloc(size ? size : 1)), free);
    if (buf == nullptr)
      return false;
    xof_reloc_status_type r = _xof_relocate_contents(howto, output, amount, buf.get());
    if (r == xof_reloc_overflow) {
      if (!info->callbacks->reloc_overflow(info, nullptr, what, howto->name, amount, nullptr,
                                           nullptr, 0))
        return false;
    } else if (r != xof_reloc_ok) {
      xof_set_error(xof_error_bad_value);
      return false;
    }
    if (!xof_set_section_contents(output, o, buf.get(), static_cast<file_ptr>(p->offset), size))
      return false;
  }

  if (!write_at(output, *reloff_ptr, &srel, RELOC_STD_SIZE))
    return false;
  *reloff_ptr += RELOC_STD_SIZE;
  XOF_ASSERT(*reloff_ptr <= od->sym_filepos);
  if (reloff_ptr == &finfo->treloff)
    XOF_ASSERT(*reloff_ptr <= xof_section_rel_filepos(od->datasec));
  return true;
}

struct buffers {
  aout_final_link_info *finfo;
  bool includes_ready = false;
  ~buffers() {
    free(finfo->contents);
    free(finfo->relocs);
    free(finfo->symbol_map);
    free(finfo->output_syms);
    finfo->contents = finfo->relocs = nullptr;
    finfo->symbol_map = nullptr;
    finfo->output_syms = nullptr;
    if (finfo->strtab != nullptr)
      _xof_stringtab_free(finfo->strtab);
    finfo->strtab = nullptr;
    if (includes_ready)
      xof_hash_table_free(&finfo->includes.root);
  }
};

// The header holds the entry address in 32 bits.
xof_boolean entry_fits_32bits(xof *abfd) {
  if (abfd->start_address <= 0xffffffff)
    return true;
  _xof_error_handler("%B: entry point 0x%lx does not fit in a 32-bit a.out file", abfd,
                     static_cast<unsigned long>(abfd->start_address));
  xof_set_error(xof_error_bad_value);
  return false;
}

} // namespace

xof_boolean aout_32_final_link(xof *abfd, xof_link_info *info, aout_final_link_callback callback) {
  if (info->shared)
    abfd->flags |= OBJ_DYNAMIC_OBJECT;

  aout_final_link_info aout_info{};
  aout_info.info = info;
  aout_info.output_xof = abfd;
  buffers owned{&aout_info};
  if (!xof_hash_table_init_n(&aout_info.includes.root, aout_link_includes_newfunc,
                             sizeof(aout_link_includes_entry), 251))
    return false;
  owned.includes_ready = true;

  aoutdata *od = aout_data(abfd);
  xof_size_type trsize = 0, drsize = 0;
  xof_size_type max_contents_size = 0, max_relocs_size = 0, max_sym_count = 0;
  for (xof *sub = info->input_xofs; sub != nullptr; sub = sub->link_next) {
    if (info->relocatable) {
      if (!is_aout_object(sub)) {
        _xof_error_handler("%s: relocatable link from %s to %s not supported", abfd->filename,
                           sub->xvec->name, abfd->xvec->name);
        xof_set_error(xof_error_invalid_operation);
        return false;
      }
      trsize += exec_hdr(sub)->a_trsize;
      drsize += exec_hdr(sub)->a_drsize;
    }
    if (is_aout_object(sub)) {
      aoutdata *sd = aout_data(sub);
      max_contents_size = std::max({max_contents_size, sd->textsec->size, sd->datasec->size});
      max_relocs_size = std::max({max_relocs_size, sd->hdr->a_trsize, sd->hdr->a_drsize});
      max_sym_count = std::max(max_sym_count, sd->hdr->a_syms / EXTERNAL_NLIST_SIZE);
    }
  }

  if (!aout_32_make_sections(abfd))
    return false;
  if (info->relocatable) {
    trsize += _xof_count_link_order_relocs(od->textsec->map_head.link_order) *
              xof_size_type(od->reloc_entry_size);
    drsize += _xof_count_link_order_relocs(od->datasec->map_head.link_order) *
              xof_size_type(od->reloc_entry_size);
  }
  od->hdr->a_trsize = trsize;
  od->hdr->a_drsize = drsize;
  if (!entry_fits_32bits(abfd))
    return false;
  od->hdr->a_entry = abfd->start_address;

  xof_size_type text_size;
  if (!aout_32_adjust_sizes_and_vmas(abfd, &text_size))
    return false;
  xof_section_extra *text_extra = xof_section_extra_of(od->textsec);
  xof_section_extra *data_extra = xof_section_extra_of(od->datasec);
  if (text_extra == nullptr || data_extra == nullptr)
    return false;
  callback(abfd, &text_extra->rel_filepos, &data_extra->rel_filepos, &od->sym_filepos);
  aout_info.treloff = xof_section_rel_filepos(od->textsec);
  aout_info.dreloff = xof_section_rel_filepos(od->datasec);
  aout_info.symoff = od->sym_filepos;
  od->external_sym_count = 0;

  aout_info.strtab = _xof_stringtab_init();
  if (aout_info.strtab == nullptr)
    return false;
  aout_info.contents =
      static_cast<xof_byte *>(xof_malloc(max_contents_size ? max_contents_size : 1));
  aout_info.relocs = static_cast<xof_byte *>(xof_malloc(max_relocs_size ? max_relocs_size : 1));
  aout_info.symbol_map =
      static_cast<int *>(xof_malloc2(max_sym_count ? max_sym_count : 1, sizeof(int)));
  aout_info.output_syms =
      static_cast<external_nlist *>(xof_malloc2(max_sym_count + 1, sizeof(external_nlist)));
  if (aout_info.contents == nullptr || aout_info.relocs == nullptr ||
      aout_info.symbol_map == nullptr || aout_info.output_syms == nullptr)
    return false;

  // "__DYNAMIC" comes first in the symbol table, where the run-time loader looks.
  if (xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, "__DYNAMIC", false, false, false);
      h != nullptr && !aout_link_write_other_symbol(h, &aout_info))
    return false;

  for (xof *sub = info->input_xofs; sub != nullptr; sub = sub->link_next)
    sub->output_has_begun = false;
  for (asection *o = abfd->sections; o != nullptr; o = o->next)
    for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
      if (p->type == xof_indirect_link_order)
        p->u.indirect.section->linker_mark = true;

  bool have_link_order_relocs = false;
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      if (p->type == xof_indirect_link_order && is_aout_object(p->u.indirect.section->owner)) {
        xof *input = p->u.indirect.section->owner;
        if (!input->output_has_begun) {
          if (!aout_link_input_xof(&aout_info, input))
            return false;
          input->output_has_begun = true;
        }
      } else if (p->type == xof_section_reloc_link_order ||
                 p->type == xof_symbol_reloc_link_order) {
        have_link_order_relocs = true;
      } else if (!_xof_default_link_order(abfd, info, o, p)) {
        return false;
      }
    }
  }

  xof_link_hash_traverse(info->hash, aout_link_write_other_symbol, &aout_info);
  if (aout_info.failed)
    return false;

  if (have_link_order_relocs)
    for (asection *o = abfd->sections; o != nullptr; o = o->next)
      for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
        if ((p->type == xof_section_reloc_link_order || p->type == xof_symbol_reloc_link_order) &&
            !aout_link_reloc_link_order(&aout_info, o, p))
          return false;

  const aout_backend_data *abe = aout_backend_info(abfd);
  if (abe != nullptr && abe->finish_dynamic_link != nullptr &&
      !abe->finish_dynamic_link(abfd, info))
    return false;

  abfd->symcount = static_cast<unsigned int>(od->external_sym_count);
  od->hdr->a_syms = od->external_sym_count * EXTERNAL_NLIST_SIZE;
  od->str_filepos = od->sym_filepos + static_cast<file_ptr>(od->hdr->a_syms);
  od->textsec->reloc_count = static_cast<unsigned int>(od->hdr->a_trsize / od->reloc_entry_size);
  od->datasec->reloc_count = static_cast<unsigned int>(od->hdr->a_drsize / od->reloc_entry_size);

  if (xof_seek(abfd, od->str_filepos, SEEK_SET) != 0)
    return false;
  if (abfd->symcount == 0) {
    xof_byte zero[4] = {0, 0, 0, 0};
    return xof_bwrite(zero, 4, abfd) == 4;
  }
  return emit_stringtab(abfd, aout_info.strtab);
}
