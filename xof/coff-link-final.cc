// The COFF final link: sizes relocations and line numbers, links every input
// through its link orders, writes the global symbols after the inputs' own,
// the output relocations of a relocatable link and the string table, and lets
// the back end fill the PE data directories.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coff/external.h"
#include "xof/libcoff.h"
#include "xof/libxof.h"
#include "xof/linker-final.h"

namespace {

bool is_pe(const xof *abfd) { return coff_data(abfd)->pe != 0; }

bool coff_flavoured(const xof *abfd) {
  return abfd->xvec->flavour == xof_target_coff_flavour ||
         abfd->xvec->flavour == xof_target_xcoff_flavour;
}

// The work buffers and tables of one final link, freed on every exit.
struct final_link_buffers {
  // Only borrowed. The final link declares this struct after finfo, so it is destroyed first and
  // the pointer is still good when the destructor runs.
  coff_final_link_info *finfo;
  // The merge table is embedded in finfo, so no null pointer could show whether it exists. Each
  // flag is set right after its table is created and tells the destructor what it has to release.
  bool strtab_made = false;
  bool debug_merge_made = false;
  ~final_link_buffers() {
    coff_final_link_info *f = finfo;
    if (debug_merge_made)
      xof_hash_table_free(&f->debug_merge.root);
    if (strtab_made)
      _xof_stringtab_free(f->strtab);
    free(f->internal_syms);
    free(f->sec_ptrs);
    free(f->sym_indices);
    free(f->outsyms);
    free(f->linenos);
    free(f->contents);
    free(f->external_relocs);
    free(f->internal_relocs);
    if (f->section_info != nullptr) {
      // Slots run from 0 to section_count inclusive, matching the section_count + 1 zeroed entries
      // the final link allocates. With 3 sections, slots 0 to 3 are visited, and a slot that got
      // no arrays passes null to free, which does nothing.
      for (unsigned int i = 0; i <= f->output_xof->section_count; ++i) {
        free(f->section_info[i].relocs);
        free(f->section_info[i].rel_hashes);
      }
      free(f->section_info);
    }
  }
};

// A zero count succeeds and leaves the pointer as it was. Because finfo starts zeroed, such a
// buffer stays null and can still be freed, so a false return means that the allocation itself
// failed.
template <class T> bool alloc_array(T **out, xof_size_type count) {
  if (count == 0)
    return true;
  *out = static_cast<T *>(xof_malloc2(count, sizeof(T)));
  return *out != nullptr;
}

// Writes the relocations of a relocatable link, now that every symbol has its index.
bool write_output_relocs(coff_final_link_info *finfo) {
  xof *abfd = finfo->output_xof;
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  unsigned int relsz = bed->_xof_relsz;
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    if (o->reloc_count == 0)
      continue;
    // The table is indexed by the section's target index, not by list position. Entry i of relocs
    // belongs to entry i of rel_hashes, and reloc_count is the number gathered while linking, not
    // the sizing total, which was reset.
    coff_link_section_info &si = finfo->section_info[xof_section_target_index(o)];
    std::vector<xof_byte> buf(static_cast<xof_size_type>(o->reloc_count) * relsz);
    for (unsigned int i = 0; i < o->reloc_count; ++i) {
      internal_reloc *irel = &si.relocs[i];
      coff_link_hash_entry *h = si.rel_hashes[i];
      // A hash entry remains here for a symbol that had no output index when its relocation was
      // linked. The input link set its index to -2, which makes the global writer output it even
      // when stripping, so a real index is expected by now.
      if (h != nullptr) {
        if (h->indx >= 0)
          irel->r_symndx = h->indx;
        else
          XOF_FAIL();
      }
      bed->_xof_coff_swap_reloc_out(abfd, irel, buf.data() + static_cast<size_t>(i) * relsz);
    }
    if (xof_seek(abfd, xof_section_rel_filepos(o), SEEK_SET) != 0)
      return false;
    if (is_pe(abfd) && o->reloc_count >= 0xffff) {
      // The real count goes into a first record of its own.
      internal_reloc incount = {};
      // The count includes this record itself: 0xffff relocations store 0x10000. The sizing pass
      // reserves room for the extra record under the same 0xffff test, so the two tests must
      // change together or the sections' records would overlap.
      incount.r_vaddr = o->reloc_count + 1;
      std::vector<xof_byte> first(relsz);
      bed->_xof_coff_swap_reloc_out(abfd, &incount, first.data());
      if (xof_bwrite(first.data(), relsz, abfd) != relsz)
        return false;
    }
    if (xof_bwrite(buf.data(), buf.size(), abfd) != buf.size())
      return false;
  }
  return true;
}

} // namespace

// Goes over the output sections first to count and lay out relocations, line numbers and symbols,
// in that order in the file, then again to link the inputs. Symbols of the inputs come before the
// globals, and relocations and the string table come last, because they need the final symbol
// indices and the complete set of names. A false return at any step leaves the cleanup to the
// buffers object.
xof_boolean _xof_coff_final_link(xof *abfd, xof_link_info *info) {
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  unsigned int symesz = bed->_xof_symesz;
  coff_final_link_info finfo = {};
  finfo.info = info;
  finfo.output_xof = abfd;
  // Output indices of the last file symbol and the last .bf aux entry, which later ones are
  // chained to; -1 means there is none yet.
  finfo.last_file_index = -1;
  finfo.last_bf_index = -1;
  final_link_buffers buffers{&finfo};

  coff_data(abfd)->link_info = info;
  finfo.strtab = _xof_stringtab_init();
  if (finfo.strtab == nullptr)
    return false;
  buffers.strtab_made = true;
  if (!xof_hash_table_init(&finfo.debug_merge.root, _xof_coff_debug_merge_hash_newfunc,
                           sizeof(coff_debug_merge_hash_entry)))
    return false;
  buffers.debug_merge_made = true;

  if (!abfd->output_has_begun && !bed->_xof_coff_compute_section_file_positions(abfd))
    return false;

  // Size the relocations and line numbers of every output section.
  xof_size_type max_sym_count = 0, max_lineno_count = 0, max_reloc_count = 0;
  xof_size_type max_contents_size = 0;
  bool long_section_names = false;
  file_ptr rel_filepos = coff_data(abfd)->relocbase;
  xof_size_type relsz = bed->_xof_relsz;
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    o->reloc_count = 0;
    if (o->extra != nullptr)
      o->extra->lineno_count = 0;
    for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      if (p->type == xof_indirect_link_order) {
        asection *sec = p->u.indirect.section;
        // The input link skips the line numbers and contents of sections without this mark, so it
        // must be set before any input is linked.
        sec->linker_mark = true;
        unsigned int lines = xof_section_lineno_count(sec);
        if ((info->strip == strip_none || info->strip == strip_some) && lines != 0) {
          if (xof_section_extra_of(o) == nullptr)
            return false;
          o->extra->lineno_count += lines;
        }
        if (info->relocatable) {
          // An empty output section has no index of its own, so relocations
          // of empty inputs would share another section's records.
          if (sec->reloc_count != 0 && sec->size == 0) {
            _xof_error_handler("%B: relocs in section `%A', but it has no contents", sec->owner,
                               sec);
            xof_set_error(xof_error_no_contents);
            return false;
          }
          o->reloc_count += sec->reloc_count;
        }
        // The contents buffer takes the section as it is read from the input, whose raw size can
        // differ from its present size, so the larger of the two decides.
        xof_size_type sz = std::max(xof_section_rawsize(sec), sec->size);
        if (sz > max_contents_size)
          max_contents_size = sz;
        if (lines > max_lineno_count)
          max_lineno_count = lines;
        if (sec->reloc_count > max_reloc_count)
          max_reloc_count = sec->reloc_count;
      } else if (info->relocatable && (p->type == xof_section_reloc_link_order ||
                                       p->type == xof_symbol_reloc_link_order)) {
        ++o->reloc_count;
      }
    }
    if (!xof_section_set_rel_filepos(o, o->reloc_count == 0 ? 0 : rel_filepos))
      return false;
    if (o->reloc_count != 0) {
      o->flags |= SECT_HAS_RELOCS;
      // The next section's records start right behind these. With 10-byte records, 3 relocations
      // move the offset by 30, and a PE section that reaches 0xffff moves it by one record more
      // for the count.
      rel_filepos += static_cast<file_ptr>(o->reloc_count * relsz);
      if (is_pe(abfd) && o->reloc_count >= 0xffff)
        rel_filepos += static_cast<file_ptr>(relsz);
    }
    if (bed->_xof_coff_long_section_names && strlen(o->name) > SCNNMLEN) {
      // The headers name long sections by their place in the string table.
      if (_xof_stringtab_add(finfo.strtab, o->name, false, false) == static_cast<xof_size_type>(-1))
        return false;
      long_section_names = true;
    }
  }

  if (info->relocatable) {
    // One entry more than there are sections, since target indices are used as subscripts and the
    // destructor walks up to section_count. The memory must be zeroed because that destructor
    // frees the arrays of slots that were never filled.
    xof_size_type n = abfd->section_count + 1;
    finfo.section_info =
        static_cast<coff_link_section_info *>(xof_zmalloc2(n, sizeof(coff_link_section_info)));
    if (finfo.section_info == nullptr)
      return false;
  }

  file_ptr line_filepos = rel_filepos;
  unsigned int linesz = bed->_xof_linesz;
  max_sym_count = 0;
  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    if (xof_section_lineno_count(o) == 0) {
      if (o->extra != nullptr)
        o->extra->line_filepos = 0;
    } else {
      o->extra->line_filepos = line_filepos;
      line_filepos += static_cast<file_ptr>(o->extra->lineno_count) * linesz;
    }
    if (o->reloc_count != 0) {
      // The loop above adds to reloc_count only in a relocatable link, so a final image should not
      // get here.
      XOF_ASSERT(info->relocatable);
      if (finfo.section_info != nullptr) {
        coff_link_section_info &si = finfo.section_info[xof_section_target_index(o)];
        if (!alloc_array(&si.relocs, o->reloc_count) ||
            !alloc_array(&si.rel_hashes, o->reloc_count))
          return false;
        memset(si.rel_hashes, 0, o->reloc_count * sizeof(coff_link_hash_entry *));
      }
    }
    // From here on the counts say what has been written.
    o->reloc_count = 0;
    if (o->extra != nullptr)
      o->extra->lineno_count = 0;
  }
  // Symbols start where the line numbers end. The space was sized for every counted line, so lines
  // dropped later leave a gap but do not move the symbol table.
  coff_data(abfd)->sym_filepos = line_filepos;

  for (xof *sub = info->input_xofs; sub != nullptr; sub = sub->link_next) {
    // The link loop below relies on this flag being clear to link an input the first time one of
    // its sections turns up.
    sub->output_has_begun = false;
    if (coff_flavoured(sub) && sub->tdata != nullptr &&
        coff_data(sub)->raw_syment_count > max_sym_count)
      max_sym_count = coff_data(sub)->raw_syment_count;
  }

  if (!alloc_array(&finfo.internal_syms, max_sym_count) ||
      !alloc_array(&finfo.sec_ptrs, max_sym_count) ||
      !alloc_array(&finfo.sym_indices, max_sym_count) ||
      !alloc_array(&finfo.linenos, max_lineno_count * linesz) ||
      !alloc_array(&finfo.contents, max_contents_size) ||
      !alloc_array(&finfo.external_relocs, max_reloc_count * relsz))
    return false;
  // The extra record keeps this buffer usable when no input has symbols, since the global writer
  // builds its records here one at a time.
  finfo.outsyms = static_cast<xof_byte *>(xof_malloc2(max_sym_count + 1, symesz));
  if (finfo.outsyms == nullptr)
    return false;
  // A relocatable link reads relocations straight into section_info instead, so it needs no
  // separate buffer.
  if (!info->relocatable && !alloc_array(&finfo.internal_relocs, max_reloc_count))
    return false;

  // From now on this is both the number of records written and the index of the next one, aux
  // entries included.
  coff_data(abfd)->raw_syment_count = 0;
  if (bed->_xof_coff_start_final_link != nullptr && !bed->_xof_coff_start_final_link(abfd, info))
    return false;

  for (asection *o = abfd->sections; o != nullptr; o = o->next) {
    for (xof_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      if (p->type == xof_indirect_link_order && coff_flavoured(p->u.indirect.section->owner)) {
        xof *sub = p->u.indirect.section->owner;
        // An input is linked as a whole, all its sections at once, when the first of its link
        // orders is met. Its later link orders find the flag set and do nothing.
        if (!bed->_xof_coff_link_output_has_begun(sub, &finfo)) {
          if (!_xof_coff_link_input_xof(&finfo, sub))
            return false;
          sub->output_has_begun = true;
        }
      } else if (p->type == xof_section_reloc_link_order ||
                 p->type == xof_symbol_reloc_link_order) {
        if (!_xof_coff_reloc_link_order(abfd, &finfo, o, p))
          return false;
      } else if (!_xof_default_link_order(abfd, info, o, p)) {
        return false;
      }
    }
  }

  if (!bed->_xof_coff_final_link_postscript(abfd, &finfo))
    return false;

  xof_hash_table_free(&finfo.debug_merge.root);
  // Without clearing the flag the destructor would free the table a second time. The loop below
  // nulls the buffer pointers for the same reason.
  buffers.debug_merge_made = false;
  for (auto **buf :
       {reinterpret_cast<void **>(&finfo.internal_syms), reinterpret_cast<void **>(&finfo.sec_ptrs),
        reinterpret_cast<void **>(&finfo.sym_indices), reinterpret_cast<void **>(&finfo.linenos),
        reinterpret_cast<void **>(&finfo.contents),
        reinterpret_cast<void **>(&finfo.external_relocs),
        reinterpret_cast<void **>(&finfo.internal_relocs)}) {
    free(*buf);
    *buf = nullptr;
  }

  // The last file symbol points at the first global symbol.
  if (finfo.last_file_index != -1 &&
      static_cast<xof_size_type>(finfo.last_file.n_value) != coff_data(abfd)->raw_syment_count) {
    // The input link could only guess this value. If the guess was 50 and a later input without a
    // file symbol brought the count to 60, the record already in the file is rewritten with 60.
    finfo.last_file.n_value = coff_data(abfd)->raw_syment_count;
    bed->_xof_coff_swap_sym_out(abfd, &finfo.last_file, finfo.outsyms);
    file_ptr pos = coff_data(abfd)->sym_filepos + finfo.last_file_index * symesz;
    if (xof_seek(abfd, pos, SEEK_SET) != 0 || xof_bwrite(finfo.outsyms, symesz, abfd) != symesz)
      return false;
  }

  if (info->task_link) {
    // Defined globals go out as statics first. They get an index by this, so the ordinary pass
    // that follows passes over them and writes the rest.
    finfo.failed = false;
    xof_link_hash_traverse(info->hash, _xof_coff_write_task_globals, &finfo);
    if (finfo.failed)
      return false;
  }
  finfo.failed = false;
  xof_link_hash_traverse(info->hash, _xof_coff_write_global_sym, &finfo);
  if (finfo.failed)
    return false;
  free(finfo.outsyms);
  finfo.outsyms = nullptr;

  if (info->relocatable && max_reloc_count > 0 && !write_output_relocs(&finfo))
    return false;

  coff_link_hash_table *table = coff_hash_table(info);
  if (table->stab_info_.stabstr != nullptr && !_xof_write_stab_strings(abfd, &table->stab_info_))
    return false;

  if (coff_data(abfd)->raw_syment_count != 0 || long_section_names) {
    // The string table directly follows the last symbol record. It is needed without any symbols
    // too when a section header refers to it for a long name.
    file_ptr pos = coff_data(abfd)->sym_filepos +
                   static_cast<file_ptr>(coff_data(abfd)->raw_syment_count) * symesz;
    if (xof_seek(abfd, pos, SEEK_SET) != 0)
      return false;
    unsigned char strbuf[4];
    // The size field counts its own four bytes: 10 bytes of strings give 14. Offsets handed out
    // for names add 4 for the same reason.
    xof_putl32(_xof_stringtab_size(finfo.strtab) + 4, strbuf);
    if (xof_bwrite(strbuf, 4, abfd) != 4 || !_xof_stringtab_emit(abfd, finfo.strtab))
      return false;
    coff_data(abfd)->strings_written = true;
  }

  // Closing the output must not write a symbol table again.
  abfd->symcount = 0;
  return true;
}

xof_boolean _xof_coff_write_global_sym(xof_link_hash_entry *bh, void *data) {
  auto *finfo = static_cast<coff_final_link_info *>(data);
  xof *output_xof = finfo->output_xof;
  const xof_coff_backend_data *bed = coff_backend_info(output_xof);

  if (bh->type == xof_link_hash_warning) {
    // A warning entry only wraps the real symbol, so the work is done on the one it links to.
    bh = bh->u.i.link;
    if (bh->type == xof_link_hash_new)
      return true;
  }
  auto *h = static_cast<coff_link_hash_entry *>(bh);
  // The symbol is already in the output, written in place by its input or by the task pass.
  if (h->indx >= 0)
    return true;
  // An index of -2 means that an output relocation refers to this symbol, so no strip setting may
  // drop it.
  if (h->indx != -2 &&
      (finfo->info->strip == strip_all ||
       (finfo->info->strip == strip_some &&
        xof_hash_lookup(finfo->info->keep_hash, h->root.string, false, false) == nullptr)))
    return true;

  internal_syment isym = {};
  switch (coff_link_type(h)) {
  case xof_link_hash_undefined:
  case xof_link_hash_undefweak:
    isym.n_scnum = N_UNDEF;
    isym.n_value = 0;
    break;
  case xof_link_hash_defined:
  case xof_link_hash_defweak: {
    asection *sec = h->u.def.section->output_section;
    isym.n_scnum =
        xof_is_abs_section(sec) ? N_ABS : static_cast<int16_t>(xof_section_target_index(sec));
    // PE values are relative to the section, others include its address. For value 0x10, output
    // offset 0x200 and section address 0x1000, PE stores 0x210 and plain COFF 0x1210.
    isym.n_value = h->u.def.value + h->u.def.section->output_offset;
    if (!is_pe(output_xof))
      isym.n_value += sec->vma;
    break;
  }
  case xof_link_hash_common:
    // A common symbol has no section but a nonzero value, its size; that value is what sets it
    // apart from an undefined one when read back.
    isym.n_scnum = N_UNDEF;
    isym.n_value = h->u.c.size;
    break;
  case xof_link_hash_indirect:
    return true;
  case xof_link_hash_new:
    // Looked up (by a script's PROVIDE, say) but never given a definition or a reference.
    return true;
  default:
    xof_abort();
  }

  const char *name = h->root.string;
  if (strlen(name) <= SYMNMLEN) {
    // A name of exactly SYMNMLEN bytes fills the field without a terminator, and strncpy pads
    // shorter ones with zeros.
    strncpy(isym._n._n_name, name, SYMNMLEN);
  } else {
    xof_boolean hash = (output_xof->flags & OBJ_TRADITIONAL_OUTPUT) == 0;
    xof_size_type indx = _xof_stringtab_add(finfo->strtab, name, hash, false);
    if (indx == static_cast<xof_size_type>(-1)) {
      finfo->failed = true;
      return false;
    }
    // Zero in the first half of the name field marks the second half as a string table offset,
    // counted from the table's size field.
    isym._n._n_n._n_zeroes = 0;
    isym._n._n_n._n_offset = indx + 4;
  }

  isym.n_sclass = h->symbol_class;
  isym.n_type = h->type;
  if (isym.n_sclass == C_NULL)
    isym.n_sclass = C_EXT;

  auto external_class = [&](unsigned int c) {
    return c == C_EXT || c == C_WEAKEXT || (is_pe(output_xof) && c == C_NT_WEAK);
  };
  if (finfo->global_to_static) {
    // Returning without an index leaves the symbol to the ordinary pass, which writes it with its
    // own class.
    if (!external_class(isym.n_sclass))
      return true;
    isym.n_sclass = C_STAT;
  }
  // An executable resolves weak externals; only relocatable and shared outputs keep them.
  if (!finfo->info->relocatable && !finfo->info->shared &&
      (isym.n_sclass == C_WEAKEXT || (is_pe(output_xof) && isym.n_sclass == C_NT_WEAK)))
    isym.n_sclass = C_EXT;

  isym.n_numaux = static_cast<unsigned char>(h->numaux);
  unsigned int symesz = bed->_xof_symesz;
  bed->_xof_coff_swap_sym_out(output_xof, &isym, finfo->outsyms);
  file_ptr pos = coff_data(output_xof)->sym_filepos +
                 static_cast<file_ptr>(coff_data(output_xof)->raw_syment_count) * symesz;
  // The aux writes further down do not seek, so they depend on this write leaving the file
  // position just behind the symbol.
  if (xof_seek(output_xof, pos, SEEK_SET) != 0 ||
      xof_bwrite(finfo->outsyms, symesz, output_xof) != symesz) {
    finfo->failed = true;
    return false;
  }
  // Output relocations pick up the index from here. Aux entries advance the count as well: a
  // symbol at 40 with one aux entry puts the next symbol at 42.
  h->indx = static_cast<int32_t>(coff_data(output_xof)->raw_syment_count);
  ++coff_data(output_xof)->raw_syment_count;

  // The section record of a section symbol describes the output section.
  for (int i = 0; i < h->numaux; ++i) {
    internal_auxent *auxp = &h->aux[i];
    if (i == 0 && (isym.n_sclass == C_STAT || isym.n_sclass == 106 /* leaf static */) &&
        isym.n_type == 0 &&
        (coff_link_type(h) == xof_link_hash_defined || coff_link_type(h) == xof_link_hash_defweak)) {
      asection *sec = h->u.def.section->output_section;
      if (sec != nullptr) {
        // The values merged from the inputs no longer fit, so size and counts are taken from the
        // output section as linked.
        auxp->x_scn.x_scnlen = static_cast<uint32_t>(sec->size);
        if (sec->reloc_count > 0xffff && (!is_pe(output_xof) || finfo->info->relocatable))
          _xof_error_handler("%s: %s: reloc overflow: 0x%lx > 0xffff", output_xof->filename,
                             sec->name, static_cast<unsigned long>(sec->reloc_count));
        unsigned int lines = xof_section_lineno_count(sec);
        if (lines > 0xffff && (!is_pe(output_xof) || finfo->info->relocatable))
          _xof_error_handler("%s: warning: %s: line number overflow: 0x%lx > 0xffff",
                             output_xof->filename, sec->name, static_cast<unsigned long>(lines));
        auxp->x_scn.x_nreloc = static_cast<uint16_t>(sec->reloc_count);
        auxp->x_scn.x_nlinno = static_cast<uint16_t>(lines);
        auxp->x_scn.x_checksum = 0;
        auxp->x_scn.x_associated = 0;
        auxp->x_scn.x_comdat = 0;
      }
    }
    bed->_xof_coff_swap_aux_out(output_xof, auxp, isym.n_type, isym.n_sclass, i, isym.n_numaux,
                                finfo->outsyms);
    if (xof_bwrite(finfo->outsyms, symesz, output_xof) != symesz) {
      finfo->failed = true;
      return false;
    }
    ++coff_data(output_xof)->raw_syment_count;
  }
  return true;
}

xof_boolean _xof_coff_write_task_globals(xof_link_hash_entry *bh, void *data) {
  auto *finfo = static_cast<coff_final_link_info *>(data);
  if (bh->type == xof_link_hash_warning)
    bh = bh->u.i.link;
  auto *h = static_cast<coff_link_hash_entry *>(bh);
  if (h->indx >= 0)
    return true;
  // Undefined and common symbols have nothing to be made static and are left for the ordinary
  // pass.
  if (coff_link_type(h) != xof_link_hash_defined && coff_link_type(h) != xof_link_hash_defweak)
    return true;
  // Set just for this one call, because the same writer also serves the ordinary pass, where
  // classes must stay external.
  finfo->global_to_static = true;
  xof_boolean rtnval = _xof_coff_write_global_sym(h, data);
  finfo->global_to_static = false;
  return rtnval;
}
