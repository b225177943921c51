// The COFF final link of one input: its .drectve commands, the symbols it
// keeps and their output indices, duplicate debugging tags merged away, the
// file-symbol and .bf chains, aux entries, line numbers, and its relocated
// section contents.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coff/external.h"
#include "xof/libcoff.h"
#include "xof/libxof.h"
#include "xof/reloc.h"

namespace {

bool is_pe(const xof *abfd) { return coff_data(abfd)->pe != 0; }

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// An unsigned number as strtoul with base 0 reads it, from P up to END.
const char *read_number(const char *p, const char *end, xof_vma *value) {
  // Blanks are skipped here so that callers can pass the text right behind a keyword or comma. If
  // no digit follows, the value is 0 and the blanks alone are consumed.
  while (p < end && is_blank(*p))
    ++p;
  int base = 10;
  if (p < end && *p == '0') {
    // The prefix counts only with a hex digit behind it. "0x10" gives 16 and "010" gives 8, while
    // "0x" without a digit reads as octal 0 and stops at the x. The mask keeps a negative char out
    // of isxdigit.
    if (p + 1 < end && (p[1] == 'x' || p[1] == 'X') && p + 2 < end && isxdigit(p[2] & 0xff)) {
      base = 16;
      p += 2;
    } else {
      base = 8;
    }
  }
  xof_vma v = 0;
  for (; p < end; ++p) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      break;
    // A digit too large for the base ends the number, so "09" gives 0 and stops at the 9.
    if (d >= base)
      break;
    v = v * base + static_cast<xof_vma>(d);
  }
  // Values are kept as 32-bit numbers widened with their sign.
  *value = static_cast<xof_vma>(static_cast<int64_t>(static_cast<int32_t>(v)));
  return p;
}

} // namespace

// "-heap" and "-stack": reserve[,commit] into the output's optional header.
const char *dores_com(const char *ptr, const char *end, xof *output_xof, int heap) {
  // Without a PE optional header nothing is stored or consumed, and the caller goes on scanning
  // from the same place.
  if (!coff_data(output_xof)->pe)
    return ptr;
  internal_extra_pe_aouthdr &a = pe_data(output_xof)->pe_opthdr;
  xof_vma val;
  ptr = read_number(ptr, end, &val);
  if (heap)
    a.SizeOfHeapReserve = val;
  else
    a.SizeOfStackReserve = val;
  // The commit size is optional and its comma must directly follow the first number. For
  // "0x100000,0x1000" the reserve becomes 0x100000 and the commit 0x1000; without a comma the
  // commit field keeps its earlier value.
  if (ptr < end && *ptr == ',') {
    ptr = read_number(ptr + 1, end, &val);
    if (heap)
      a.SizeOfHeapCommit = val;
    else
      a.SizeOfStackCommit = val;
  }
  return ptr;
}

namespace {

bool prefix_at(const char *p, const char *end, const char *word) {
  size_t n = strlen(word);
  // The length is compared first because the section's bytes need not end in NUL, and memcmp must
  // not run past END.
  return static_cast<size_t>(end - p) >= n && memcmp(p, word, n) == 0;
}

// A word up to the next blank or NUL, cut into its own string.
const char *take_word(const char *p, const char *end, std::string *out) {
  while (p < end && is_blank(*p))
    ++p;
  // The word may come out empty at the end of the text or before a NUL; callers then work with an
  // empty string.
  const char *start = p;
  while (p < end && *p != '\0' && !is_blank(*p))
    ++p;
  out->assign(start, p);
  return p;
}

void process_embedded_commands(xof *output_xof, xof *abfd) {
  asection *sec = xof_get_section_by_name(abfd, ".drectve");
  if (sec == nullptr)
    return;
  xof_byte *copy = nullptr;
  // A section that cannot be read is passed over and the link goes on, as the function has no way
  // to report failure.
  if (!xof_malloc_and_get_section(abfd, sec, &copy)) {
    free(copy);
    return;
  }
  const char *s = reinterpret_cast<const char *>(copy);
  const char *e = s + sec->size;
  // The text is scanned byte by byte for a dash. Each branch moves S forward by at least one byte,
  // so the loop ends even on unknown or malformed commands, whose remaining bytes are simply
  // scanned again for the next dash.
  while (s < e) {
    if (*s != '-') {
      ++s;
      continue;
    }
    if (prefix_at(s, e, "-attr")) {
      std::string name, attr;
      s = take_word(s + 5, e, &name);
      s = take_word(s, e, &attr);
      bool had_write = false, had_exec = false;
      // R and S are accepted without effect, and any other letter ends the list. "RX" marks the
      // section as code and not writable, while "RW" changes no flag.
      for (char c : attr) {
        if (c == 'W')
          had_write = true;
        else if (c == 'X')
          had_exec = true;
        else if (c != 'R' && c != 'S')
          break;
      }
      if (asection *asec = xof_get_section_by_name(abfd, name.c_str())) {
        if (had_exec)
          asec->flags |= SECT_HOLDS_CODE;
        if (!had_write)
          asec->flags |= SECT_NOT_WRITABLE;
      }
    } else if (prefix_at(s, e, "-heap")) {
      s = dores_com(s + 5, e, output_xof, 1);
    } else if (prefix_at(s, e, "-stack")) {
      s = dores_com(s + 6, e, output_xof, 0);
    } else if (prefix_at(s, e, "-aligncomm:")) {
      // Just the keyword is consumed; its argument is then stepped over by the ordinary scan.
      s += 11;
    } else {
      ++s;
    }
  }
  free(copy);
}

// Whether SIZE bytes at POS lie inside the input's file; a part of a section
// that does not is refused by file and section, since the short read alone
// would fail the link naming neither.
bool part_lies_in_file(xof *input, asection *sec, file_ptr pos, xof_size_type size,
                       const char *part) {
  // A size of zero or less gives nothing to compare with, so the part is accepted. Otherwise SIZE
  // is checked against the file first, which keeps the subtraction from wrapping: in a file of
  // 1000 bytes, 200 bytes may start at 800 at the latest.
  const file_ptr filesize = _xof_own_size(input);
  if (filesize <= 0 || (pos >= 0 && size <= static_cast<xof_size_type>(filesize) &&
                        static_cast<xof_size_type>(pos) <= static_cast<xof_size_type>(filesize) - size))
    return true;
  _xof_error_handler("%B: section %A: %s lie outside the file", input, sec, part);
  xof_set_error(xof_error_file_truncated);
  return false;
}

// These classes open a structure, union or enumeration, whose members follow as symbols of their
// own up to the tag's end index.
bool is_tag_class(int c) { return c == C_STRTAG || c == C_UNTAG || c == C_ENTAG; }

} // namespace

// Symbols are handled in two passes, because aux entries can refer forward: the first chooses the
// symbols and assigns output indices, the second translates the indices inside aux entries. Line
// numbers come next, as they still patch aux entries in the symbol buffer, and then that buffer is
// written. Section contents and relocations are last and use the finished index table.
xof_boolean _xof_coff_link_input_xof(coff_final_link_info *finfo, xof *input_xof) {
  xof *output_xof = finfo->output_xof;
  xof_link_info *info = finfo->info;
  const xof_coff_backend_data *ibed = coff_backend_info(input_xof);
  const xof_coff_backend_data *obed = coff_backend_info(output_xof);
  unsigned int symesz = ibed->_xof_symesz;
  unsigned int isymesz = symesz;
  unsigned int osymesz = obed->_xof_symesz;
  unsigned int linesz = ibed->_xof_linesz;
  // Line records are read and rewritten within one buffer, which works only if both formats have
  // the same record size.
  XOF_ASSERT(linesz == obed->_xof_linesz);

  // Index of this input's first output record. An index at or above it is still in the outsyms
  // buffer, at index minus base; a smaller one is already in the file.
  long syment_base = coff_data(output_xof)->raw_syment_count;
  // Without keep_memory the input's symbols are freed at the end of this function, so the string
  // table has to hold its own copies of names.
  xof_boolean copy = !info->keep_memory;
  // Traditional output turns off both the sharing of equal strings and the merging of tags.
  xof_boolean hash = (output_xof->flags & OBJ_TRADITIONAL_OUTPUT) == 0;

  if (!_xof_coff_get_external_symbols(input_xof))
    return false;

  if (is_pe(output_xof))
    process_embedded_commands(output_xof, input_xof);

  // The count covers aux records too. internal_syms, sec_ptrs, sym_indices and sym_hashes are all
  // subscripted by this raw record number, and so are the symbol indices in relocations and aux
  // entries.
  unsigned int nsyms = coff_data(input_xof)->raw_syment_count;
  auto esym = static_cast<xof_byte *>(coff_data(input_xof)->external_syms);
  xof_byte *esym_end = esym + static_cast<xof_size_type>(nsyms) * isymesz;
  internal_syment *isymp = finfo->internal_syms;
  asection **secpp = finfo->sec_ptrs;
  long *indexp = finfo->sym_indices;
  coff_link_hash_entry **sym_hash = coff_data(input_xof)->sym_hashes;
  xof_byte *outsym = finfo->outsyms;
  long output_index = syment_base;

  // Symbols that relocations of a stripping relocatable link still need.
  bool needs_reloc_marking =
      info->relocatable && (info->strip != strip_none || info->discard != discard_none);
  if (needs_reloc_marking) {
    // In this scan 0 means unused and -1 means needed by a relocation. The main loop reads the
    // mark before it puts the output index in the same slot.
    memset(finfo->sym_indices, 0, nsyms * sizeof(long));
    if ((input_xof->flags & OBJ_HAS_SYMBOLS) != 0) {
      for (asection *a = input_xof->sections; a != nullptr; a = a->next) {
        if ((a->flags & SECT_HAS_RELOCS) == 0 || a->reloc_count == 0 ||
            a->output_section == nullptr || xof_is_abs_section(a->output_section))
          continue;
        internal_reloc *irel = _xof_coff_read_internal_relocs(
            input_xof, a, false, finfo->external_relocs, false, nullptr);
        if (irel == nullptr)
          return false;
        // An index outside the symbol table marks nothing, which keeps the write within
        // sym_indices.
        for (unsigned int i = 0; i < a->reloc_count; ++i)
          if (irel[i].r_symndx >= 0 && static_cast<unsigned int>(irel[i].r_symndx) < nsyms)
            finfo->sym_indices[irel[i].r_symndx] = -1;
        // Relocations cached in the section data belong to the section and must not be freed here.
        if (coff_section_data(a) == nullptr || coff_section_data(a)->relocs != irel)
          free(irel);
      }
    }
  }

  while (esym < esym_end) {
    internal_syment isym;
    ibed->_xof_coff_swap_sym_in(input_xof, esym, isymp);
    // Changes for the output are made to this copy. The entry in internal_syms keeps the input's
    // values, which the relocation step and the later passes read.
    isym = *isymp;
    unsigned int add = 1 + isym.n_numaux;

    // Section number 0 stands for two cases: with value 0 the symbol is undefined, otherwise it is
    // common and the value is its size.
    if (isym.n_scnum != 0)
      *secpp = coff_section_from_xof_index(input_xof, isym.n_scnum);
    else if (isym.n_value == 0)
      *secpp = xof_und_section_ptr;
    else
      *secpp = xof_com_section_ptr;

    // The mark has to be fetched first, since the next line overwrites it with the default for a
    // symbol that is not written.
    bool dont_skip_symbol = needs_reloc_marking && *indexp != 0;
    *indexp = -1;

    bool skip = false;
    bool global = false;
    if (info->strip == strip_all && !dont_skip_symbol)
      skip = true;

    if (!skip) {
      switch (ibed->_xof_coff_classify_symbol(input_xof, &isym)) {
      default:
        xof_abort();
      case COFF_SYMBOL_GLOBAL:
      case COFF_SYMBOL_PE_SECTION:
      case COFF_SYMBOL_COMMON:
        // Globals other than functions are left to the global writer after all inputs. This holds
        // even for one marked for relocations, because the relocation step reaches it through its
        // hash entry.
        global = true;
        // Functions stay in place, with their line numbers and .bf chain.
        if (!coff_is_function_type(input_xof, isym.n_type))
          skip = true;
        break;
      case COFF_SYMBOL_UNDEFINED:
        // An undefined symbol is also written once, from the hash table, rather than by each input
        // that mentions it.
        global = true;
        skip = true;
        break;
      case COFF_SYMBOL_LOCAL:
        if (info->discard == discard_all && !dont_skip_symbol)
          skip = true;
        break;
      }
    }

    // Section symbols of sections not in the output go away with them.
    if (!skip && !dont_skip_symbol && isym.n_sclass == C_STAT && isym.n_type == 0 &&
        isym.n_numaux > 0) {
      asection *os = (*secpp)->output_section;
      if (os == nullptr || xof_is_abs_section(os))
        skip = true;
      else {
        bool listed = false;
        for (asection *o = output_xof->sections; o != nullptr; o = o->next)
          if (o == os)
            listed = true;
        skip = !listed;
      }
    }

    // Absolute symbols are not debugging data as such, so for them the class decides: locals,
    // registers, arguments and members go, other absolute symbols stay.
    if (!skip && info->strip == strip_debugger && !dont_skip_symbol &&
        (isym.n_scnum == N_DEBUG ||
         (isym.n_scnum == N_ABS &&
          (isym.n_sclass == C_AUTO || isym.n_sclass == C_REG || isym.n_sclass == C_MOS ||
           isym.n_sclass == C_MOE || isym.n_sclass == C_MOU || isym.n_sclass == C_ARG ||
           isym.n_sclass == C_REGPARM || isym.n_sclass == C_FIELD || isym.n_sclass == C_EOS))))
      skip = true;

    char buf[SYMNMLEN + 1];
    const char *name = nullptr;
    // The name is fetched only when a rule below depends on it. Short names may lack a terminator
    // in the record, which is why a buffer with one spare byte is passed.
    if (!skip && (info->strip == strip_some || info->discard == discard_l)) {
      name = _xof_coff_internal_syment_name(input_xof, &isym, buf);
      if (name == nullptr)
        return false;
      if (!dont_skip_symbol && ((info->strip == strip_some &&
                                 xof_hash_lookup(info->keep_hash, name, false, false) == nullptr) ||
                                (!global && info->discard == discard_l &&
                                 input_xof->xvec->_xof_is_local_label_name(input_xof, name))))
        skip = true;
    }

    // A tag that an earlier input already wrote with the same members is not written again.
    if (!skip && hash && is_tag_class(isym.n_sclass) && isym.n_numaux == 1) {
      name = _xof_coff_internal_syment_name(input_xof, &isym, buf);
      if (name == nullptr)
        return false;
      // Names that begin with these characters are all replaced by one common name, so such tags
      // meet under a single hash entry and are told apart by class and members alone.
      if (*name == '~' || *name == '.' || *name == '$' ||
          (*name != '\0' && *name == input_xof->xvec->symbol_leading_char &&
           (name[1] == '~' || name[1] == '.' || name[1] == '$')))
        name = "";

      auto *mh = reinterpret_cast<coff_debug_merge_hash_entry *>(
          xof_hash_lookup(&finfo->debug_merge.root, name, true, true));
      if (mh == nullptr)
        return false;

      internal_auxent aux;
      ibed->_xof_coff_swap_aux_in(input_xof, esym + isymesz, isym.n_type, isym.n_sclass, 0,
                                  isym.n_numaux, &aux);
      auto *mt =
          static_cast<coff_debug_merge_type *>(xof_alloc(input_xof, sizeof(coff_debug_merge_type)));
      if (mt == nullptr)
        return false;
      mt->type_class = isym.n_sclass;
      mt->elements = nullptr;
      coff_debug_merge_element **epp = &mt->elements;
      // Members start behind the tag and its single aux entry. The aux entry's end index names the
      // record after the last member, and it is held to the end of the table. If it is zero, the
      // list stays empty and the tag is written without merging.
      xof_byte *esl = esym + 2 * isymesz;
      int64_t endndx = aux.x_sym.x_fcnary.x_fcn.x_endndx.l;
      xof_byte *eslend = static_cast<xof_byte *>(coff_data(input_xof)->external_syms) +
                         (endndx > 0 ? static_cast<xof_size_type>(endndx) : 0) * isymesz;
      if (eslend > esym_end)
        eslend = esym_end;
      while (esl < eslend) {
        internal_syment islp;
        ibed->_xof_coff_swap_sym_in(input_xof, esl, &islp);
        auto *e = static_cast<coff_debug_merge_element *>(
            xof_alloc(input_xof, sizeof(coff_debug_merge_element)));
        if (e == nullptr)
          return false;
        e->next = nullptr;
        char elbuf[SYMNMLEN + 1];
        const char *elname = _xof_coff_internal_syment_name(input_xof, &islp, elbuf);
        if (elname == nullptr)
          return false;
        size_t ellen = strlen(elname);
        // elbuf is reused for the next member, so the name needs a copy. It is allocated on the
        // input together with the list.
        auto namecopy = static_cast<char *>(xof_alloc(input_xof, ellen + 1));
        if (namecopy == nullptr)
          return false;
        memcpy(namecopy, elname, ellen + 1);
        e->name = namecopy;
        e->type = islp.n_type;
        e->tagndx = 0;
        if (islp.n_numaux >= 1 && islp.n_type != 0 && islp.n_sclass != C_EOS &&
            esl + isymesz < esym_end) {
          internal_auxent eleaux;
          ibed->_xof_coff_swap_aux_in(input_xof, esl + isymesz, islp.n_type, islp.n_sclass, 0,
                                      islp.n_numaux, &eleaux);
          long indx = static_cast<long>(eleaux.x_sym.x_tagndx.l);
          // Only symbols before the tag already have their output index.
          if (indx > 0 &&
              indx < (esym - static_cast<xof_byte *>(coff_data(input_xof)->external_syms)) /
                         static_cast<long>(isymesz)) {
            // Output indices make member types comparable between inputs, where raw indices would
            // differ. A type that was dropped, or that is not yet numbered, compares as 0.
            e->tagndx = finfo->sym_indices[indx];
            if (e->tagndx < 0)
              e->tagndx = 0;
          }
        }
        *epp = e;
        epp = &e->next;
        esl += (islp.n_numaux + 1) * isymesz;
      }

      if (mt->elements != nullptr) {
        coff_debug_merge_type *mtl;
        for (mtl = mh->types; mtl != nullptr; mtl = mtl->next) {
          if (mtl->type_class != mt->type_class)
            continue;
          coff_debug_merge_element *me = mt->elements, *mel = mtl->elements;
          // Both lists are walked together and must end together. Three members against an
          // otherwise equal list of two leave me non-null, so the tags differ.
          for (; me != nullptr && mel != nullptr; me = me->next, mel = mel->next)
            if (strcmp(me->name, mel->name) != 0 || me->type != mel->type ||
                me->tagndx != mel->tagndx)
              break;
          if (me == nullptr && mel == nullptr)
            break;
        }
        // A match from this same input does not count as a duplicate, so only tags written by
        // earlier inputs are reused. The new list goes to the front and becomes available to the
        // inputs that follow.
        if (mtl == nullptr || mtl->indx >= syment_base) {
          mt->indx = output_index;
          mt->next = mh->types;
          mh->types = mt;
        } else {
          // Reuse the earlier definition for every entry up to the tag's end.
          skip = true;
          int64_t end = endndx > 0 ? endndx : 0;
          long here = static_cast<long>(
              (esym - static_cast<xof_byte *>(coff_data(input_xof)->external_syms)) / isymesz);
          // The whole definition is dropped at once: a tag at record 12 with end index 20 skips 8
          // records. If the end index is unusable, just the tag and its aux entry are skipped.
          if (end > here && static_cast<uint64_t>(end) <= nsyms)
            add = static_cast<unsigned int>(end - here);
          for (unsigned int i = 0; i < add; ++i) {
            // References to any of the dropped records now lead to the earlier tag. That index
            // lies below syment_base, which tells the aux pass that nothing was written here for
            // it.
            indexp[i] = mtl->indx;
            secpp[i] = nullptr;
          }
          esym += add * isymesz;
          isymp += add;
          secpp += add;
          indexp += add;
          sym_hash += add;
          // The cursors have already moved past the definition, so the normal advance at the
          // bottom must not run as well.
          continue;
        }
      }
    }

    if (!skip) {
      // Long names go into the output string table.
      if (isym._n._n_n._n_zeroes == 0 && isym._n._n_n._n_offset != 0) {
        name = _xof_coff_internal_syment_name(input_xof, &isym, buf);
        if (name == nullptr)
          return false;
        xof_size_type indx = _xof_stringtab_add(finfo->strtab, name, hash, copy);
        if (indx == static_cast<xof_size_type>(-1))
          return false;
        isym._n._n_n._n_offset = indx + 4;
      }

      // For the classes listed first the value is a stack offset, register, member position or the
      // like and not an address, so it is written unchanged.
      switch (isym.n_sclass) {
      case C_AUTO:
      case C_MOS:
      case C_EOS:
      case C_MOE:
      case C_MOU:
      case C_UNTAG:
      case C_STRTAG:
      case C_ENTAG:
      case C_TPDEF:
      case C_ARG:
      case C_USTATIC:
      case C_REG:
      case C_REGPARM:
      case C_FIELD:
        break;

      case C_FCN:
        // In PE input the function marks other than .bf have a value that is not moved as an
        // address; they get just the new section number. The name is compared only when it is
        // stored in the record itself.
        if (is_pe(input_xof) &&
            !(isym._n._n_n._n_zeroes != 0 && memcmp(isym._n._n_name, ".bf", 4) == 0)) {
          if (isym.n_scnum > 0)
            isym.n_scnum = static_cast<int16_t>(xof_section_target_index((*secpp)->output_section));
          break;
        }
        [[fallthrough]];
      default:
        if (isym.n_sclass == C_FILE) {
          // Each file symbol's value is the index of the next one.
          if (finfo->last_file_index != -1 &&
              finfo->last_file.n_value != static_cast<uint64_t>(output_index)) {
            finfo->last_file.n_value = output_index;
            // The previous file symbol is patched wherever it now is. With a base of 40, index 43
            // is record 3 of the buffer, while index 12 has to be rewritten in the file.
            if (finfo->last_file_index >= syment_base) {
              obed->_xof_coff_swap_sym_out(output_xof, &finfo->last_file,
                                           finfo->outsyms +
                                               (finfo->last_file_index - syment_base) * osymesz);
            } else {
              // A separate record is used because outsyms still holds this input's pending
              // symbols.
              std::vector<xof_byte> out(osymesz);
              obed->_xof_coff_swap_sym_out(output_xof, &finfo->last_file, out.data());
              file_ptr pos = coff_data(output_xof)->sym_filepos + finfo->last_file_index * osymesz;
              if (xof_seek(output_xof, pos, SEEK_SET) != 0 ||
                  xof_bwrite(out.data(), osymesz, output_xof) != osymesz)
                return false;
            }
          }
          finfo->last_file_index = output_index;
          finfo->last_file = isym;
          break;
        }
        // Special section numbers are zero or negative and keep their values. Plain COFF takes off
        // the input section's address and adds the output's: 0x1010 in a section at 0x1000, placed
        // at offset 0x200 of an output section at 0x8000, becomes 0x8210. PE values have no
        // section address, so 0x10 becomes 0x210.
        if (isym.n_scnum > 0) {
          asection *sec = *secpp;
          isym.n_scnum = static_cast<int16_t>(xof_section_target_index(sec->output_section));
          isym.n_value += sec->output_offset;
          if (!is_pe(input_xof))
            isym.n_value -= sec->vma;
          if (!is_pe(output_xof))
            isym.n_value += sec->output_section->vma;
        }
        break;
      }

      // Functions written in place miss the task pass, which skips symbols that have an index, so
      // they are made static here.
      if (info->task_link && (isym.n_sclass == C_EXT || isym.n_sclass == C_WEAKEXT ||
                              (is_pe(input_xof) && isym.n_sclass == C_NT_WEAK)))
        isym.n_sclass = C_STAT;

      if (isym.n_sclass == C_FILE)
        finfo->last_file = isym;

      obed->_xof_coff_swap_sym_out(output_xof, &isym, outsym);
      *indexp = output_index;

      if (global) {
        // Putting the index in the hash entry keeps the global writer from writing the function
        // again and lets relocations in other inputs use it.
        long indx = static_cast<long>(
            (esym - static_cast<xof_byte *>(coff_data(input_xof)->external_syms)) / isymesz);
        coff_link_hash_entry *h = coff_data(input_xof)->sym_hashes[indx];
        if (h == nullptr) {
          xof_set_error(xof_error_bad_value);
          return false;
        }
        h->indx = static_cast<int32_t>(output_index);
      }
      // Room for the aux entries is reserved in both the numbering and the buffer; the second pass
      // fills it in.
      output_index += add;
      outsym += add * osymesz;
    }

    esym += add * isymesz;
    isymp += add;
    // Aux records get a null section and index -1. The relocation step relies on the null to
    // recognise a relocation that names an aux record.
    ++secpp;
    ++indexp;
    for (unsigned int i = 1; i < add; ++i) {
      *indexp++ = -1;
      *secpp++ = nullptr;
    }
    sym_hash += add;
  }

  // Aux entries: indices within this input become output indices. A global
  // symbol whose class and aux entries came from this input gets its copies
  // fixed in place, for the global writer.
  esym = static_cast<xof_byte *>(coff_data(input_xof)->external_syms);
  isymp = finfo->internal_syms;
  indexp = finfo->sym_indices;
  sym_hash = coff_data(input_xof)->sym_hashes;
  outsym = finfo->outsyms;
  while (esym < esym_end) {
    unsigned int add = 1 + isymp->n_numaux;
    coff_link_hash_entry *hh = sym_hash != nullptr ? *sym_hash : nullptr;
    // Skipped are symbols this input did not write, unless the hash entry took its aux entries
    // from here. outsym stays put, since such symbols have no place in the buffer.
    if ((*indexp < 0 || *indexp < syment_base) && (hh == nullptr || hh->auxxof != input_xof)) {
      esym += add * isymesz;
    } else {
      // Non-null h means that the global writer will output the symbol. Its aux entries are then
      // corrected in the hash entry, and nothing goes into this buffer.
      coff_link_hash_entry *h = *indexp < 0 ? hh : nullptr;
      if (h != nullptr)
        XOF_ASSERT(isymp->n_numaux == 0 || h->numaux == 0 || h->numaux == isymp->n_numaux);
      esym += isymesz;
      if (h == nullptr)
        outsym += osymesz;
      for (unsigned int i = 0; i < isymp->n_numaux && esym < esym_end; ++i) {
        internal_auxent auxbuf;
        internal_auxent *auxp;
        if (h != nullptr && h->aux != nullptr && h->numaux > static_cast<int>(i)) {
          auxp = h->aux + i;
        } else {
          ibed->_xof_coff_swap_aux_in(input_xof, esym, isymp->n_type, isymp->n_sclass,
                                      static_cast<int>(i), isymp->n_numaux, &auxbuf);
          auxp = &auxbuf;
        }
        if (isymp->n_sclass == C_FILE) {
          // A long file name is kept as a string table offset, which has to be exchanged for one
          // in the output table. Offsets below 4 would point into the size field.
          if (auxp->x_file.x_n.x_zeroes == 0 && auxp->x_file.x_n.x_offset != 0) {
            const char *strings = _xof_coff_read_string_table(input_xof);
            if (strings == nullptr)
              return false;
            XOF_ASSERT(auxp->x_file.x_n.x_offset >= 4);
            // A name must come from inside the table.
            if (auxp->x_file.x_n.x_offset < coff_data(input_xof)->strings_len) {
              const char *filename = strings + auxp->x_file.x_n.x_offset;
              xof_size_type indx = _xof_stringtab_add(finfo->strtab, filename, hash, copy);
              if (indx == static_cast<xof_size_type>(-1))
                return false;
              auxp->x_file.x_n.x_offset = indx + 4;
            }
          }
        } else if ((isymp->n_sclass != C_STAT || isymp->n_type != 0) &&
                   isymp->n_sclass != C_NT_WEAK) {
          if (coff_is_function_type(input_xof, isymp->n_type) || is_tag_class(isymp->n_sclass) ||
              isymp->n_sclass == C_BLOCK || isymp->n_sclass == C_FCN) {
            int64_t indx = auxp->x_sym.x_fcnary.x_fcn.x_endndx.l;
            if (indx > 0 && static_cast<uint64_t>(indx) < nsyms) {
              // The end index must name a symbol that was written. If it was 20 and records 20 and
              // 21 were dropped while 22 became 57, the result is 57. With nothing left behind it,
              // the result is the index just after this input's symbols.
              long *ip = finfo->sym_indices + indx;
              long *ipend = finfo->sym_indices + nsyms;
              while (ip < ipend && *ip < 0)
                ++ip;
              auxp->x_sym.x_fcnary.x_fcn.x_endndx.l = ip < ipend ? *ip : output_index;
            }
          }
          int64_t tag = auxp->x_sym.x_tagndx.l;
          if (tag > 0 && static_cast<uint64_t>(tag) < nsyms) {
            long symindx = finfo->sym_indices[tag];
            // A tag that was not written becomes 0, which refers to no tag.
            auxp->x_sym.x_tagndx.l = symindx < 0 ? 0 : symindx;
          }

          // Each .bf written points at the next one.
          if (i == 0 && h == nullptr && isymp->n_sclass == C_FCN && isymp->_n._n_n._n_zeroes != 0 &&
              memcmp(isymp->_n._n_name, ".bf", 4) == 0) {
            if (finfo->last_bf_index != -1) {
              // The link is stored in the previous .bf entry only now, because the index of its
              // successor was unknown when it was written. As with file symbols, the entry may be
              // in the buffer or already in the file.
              finfo->last_bf.x_sym.x_fcnary.x_fcn.x_endndx.l = *indexp;
              if (finfo->last_bf_index >= syment_base) {
                xof_byte *auxout = finfo->outsyms + (finfo->last_bf_index - syment_base) * osymesz;
                obed->_xof_coff_swap_aux_out(output_xof, &finfo->last_bf, isymp->n_type,
                                             isymp->n_sclass, 0, isymp->n_numaux, auxout);
              } else {
                std::vector<xof_byte> out(osymesz);
                obed->_xof_coff_swap_aux_out(output_xof, &finfo->last_bf, isymp->n_type,
                                             isymp->n_sclass, 0, isymp->n_numaux, out.data());
                file_ptr pos = coff_data(output_xof)->sym_filepos + finfo->last_bf_index * osymesz;
                if (xof_seek(output_xof, pos, SEEK_SET) != 0 ||
                    xof_bwrite(out.data(), osymesz, output_xof) != osymesz)
                  return false;
              }
            }
            // An entry that already has a following index ends the chain; otherwise it is
            // remembered. Its index is that of the aux record itself, as outsym has moved past the
            // symbol but not yet past this entry.
            if (auxp->x_sym.x_fcnary.x_fcn.x_endndx.l != 0) {
              finfo->last_bf_index = -1;
            } else {
              finfo->last_bf = *auxp;
              finfo->last_bf_index = (outsym - finfo->outsyms) / osymesz + syment_base;
            }
          }
        }
        if (h == nullptr) {
          obed->_xof_coff_swap_aux_out(output_xof, auxp, isymp->n_type, isymp->n_sclass,
                                       static_cast<int>(i), isymp->n_numaux, outsym);
          outsym += osymesz;
        }
        esym += isymesz;
      }
    }
    indexp += add;
    isymp += add;
    if (sym_hash != nullptr)
      sym_hash += add;
  }

  // Line numbers of the kept functions, moved to their output addresses.
  if (info->strip == strip_none || info->strip == strip_some) {
    for (asection *o = input_xof->sections; o != nullptr; o = o->next) {
      // Only the lines of linked sections were counted into their output
      // sections and the buffer: an empty section, which no link order
      // takes, keeps its lines out too.
      if (xof_section_lineno_count(o) == 0 || !o->linker_mark || o->output_section == nullptr ||
          (o->output_section->flags & SECT_CONTENTS_PRESENT) == 0)
        continue;
      // The whole table is read at once into a buffer that the final link sized by the largest
      // line count among the linked sections.
      xof_size_type amt = static_cast<xof_size_type>(o->extra->lineno_count) * linesz;
      if (xof_section_extra_of(o->output_section) == nullptr)
        return false;
      xof_section_extra *olines = o->output_section->extra;
      if (!part_lies_in_file(input_xof, o, o->extra->line_filepos, amt, "line numbers") ||
          xof_seek(input_xof, o->extra->line_filepos, SEEK_SET) != 0 ||
          xof_bread(finfo->linenos, amt, input_xof) != amt)
        return false;
      // Line addresses move as far as their section does. From address 0x1000 to offset 0x200 of
      // an output section at 0x8000 the distance is 0x7200.
      xof_vma offset = o->output_section->vma + o->output_offset - o->vma;
      xof_byte *eline = finfo->linenos;
      // Kept records are packed towards the front of the same buffer. At most one is written for
      // each one read, so output cannot overtake input.
      xof_byte *oeline = finfo->linenos;
      xof_byte *elineend = eline + amt;
      bool skipping = false;
      for (; eline < elineend; eline += linesz) {
        internal_lineno iline;
        ibed->_xof_coff_swap_lineno_in(input_xof, eline, &iline);
        // A line number of 0 opens a function and holds a symbol index; other records hold an
        // address. The skipping state set by the opening record lasts until the next one.
        if (iline.l_lnno != 0) {
          iline.l_addr.l_paddr += offset;
        } else if (iline.l_addr.l_symndx >= 0 &&
                   static_cast<uint64_t>(iline.l_addr.l_symndx) < nsyms) {
          long indx = finfo->sym_indices[iline.l_addr.l_symndx];
          if (indx < 0) {
            // The function was dropped; so are its lines.
            skipping = true;
          } else {
            skipping = false;
            internal_syment *is = finfo->internal_syms + iline.l_addr.l_symndx;
            iline.l_addr.l_symndx = indx;
            // The function's aux entry points at its lines where they land.
            if (indx >= syment_base && is->n_numaux != 0 &&
                (coff_is_function_type(input_xof, is->n_type) || is->n_sclass == C_BLOCK)) {
              // The first aux entry directly follows the symbol, hence the added one. It is still
              // in the buffer, which is why line numbers are handled before the symbols are
              // written.
              xof_byte *auxptr = finfo->outsyms + (indx - syment_base + 1) * osymesz;
              internal_auxent ia;
              obed->_xof_coff_swap_aux_in(output_xof, auxptr, is->n_type, is->n_sclass, 0,
                                          is->n_numaux, &ia);
              // Counts the lines of earlier sections and those kept so far from this one. With
              // 6-byte records, a table at 0x400, 10 lines written and 2 kept, the pointer is
              // 0x448.
              ia.x_sym.x_fcnary.x_fcn.x_lnnoptr =
                  olines->line_filepos + static_cast<file_ptr>(olines->lineno_count) * linesz +
                  (oeline - finfo->linenos);
              obed->_xof_coff_swap_aux_out(output_xof, &ia, is->n_type, is->n_sclass, 0,
                                           is->n_numaux, auxptr);
            }
          }
        }
        if (!skipping) {
          ibed->_xof_coff_swap_lineno_out(output_xof, &iline, oeline);
          oeline += linesz;
        }
      }
      file_ptr pos = olines->line_filepos + static_cast<file_ptr>(olines->lineno_count) * linesz;
      xof_size_type kept = static_cast<xof_size_type>(oeline - finfo->linenos);
      if (xof_seek(output_xof, pos, SEEK_SET) != 0 ||
          xof_bwrite(finfo->linenos, kept, output_xof) != kept)
        return false;
      // The next section's lines continue from here. Dropped lines are not counted, so the output
      // has no holes between functions.
      olines->lineno_count += static_cast<unsigned int>(kept / linesz);
    }
  }

  // Guess that the next file symbol starts the next input.
  if (finfo->last_file_index != -1 && finfo->last_file_index >= syment_base) {
    // If the guess is wrong, it is corrected when the next file symbol is met or at the end of the
    // final link.
    finfo->last_file.n_value = output_index;
    obed->_xof_coff_swap_sym_out(output_xof, &finfo->last_file,
                                 finfo->outsyms + (finfo->last_file_index - syment_base) * osymesz);
  }

  if (outsym > finfo->outsyms) {
    file_ptr pos = coff_data(output_xof)->sym_filepos + syment_base * osymesz;
    xof_size_type amt = static_cast<xof_size_type>(outsym - finfo->outsyms);
    if (xof_seek(output_xof, pos, SEEK_SET) != 0 ||
        xof_bwrite(finfo->outsyms, amt, output_xof) != amt)
      return false;
    XOF_ASSERT(coff_data(output_xof)->raw_syment_count + amt / osymesz ==
               static_cast<xof_size_type>(output_index));
    // The count moves on only after the records are in the file, so the next input gets its base
    // from here. An input that wrote no symbols leaves it unchanged.
    coff_data(output_xof)->raw_syment_count = static_cast<unsigned int>(output_index);
  }

  // Relocate and write the contents.
  for (asection *o = input_xof->sections; o != nullptr; o = o->next) {
    // Sections without the mark were in no link order, and those made by the linker have no
    // contents to read from this input.
    if (!o->linker_mark || (o->flags & SECT_MADE_BY_LINKER) != 0)
      continue;
    if ((o->flags & SECT_HOLDS_COMMONS) != 0)
      continue;
    if ((o->flags & SECT_CONTENTS_PRESENT) == 0 ||
        (o->size == 0 && (o->flags & SECT_HAS_RELOCS) == 0)) {
      // Relocations without contents have nothing to apply to, so the link fails here instead of
      // skipping the section.
      if ((o->flags & SECT_HAS_RELOCS) != 0 && o->reloc_count != 0) {
        _xof_error_handler("%B: relocs in section `%A', but it has no contents", input_xof, o);
        xof_set_error(xof_error_no_contents);
        return false;
      }
      continue;
    }

    xof_byte *contents;
    coff_section_tdata *secdata = coff_section_data(o);
    // Contents already held in memory take precedence over the file and are relocated where they
    // are; otherwise the shared buffer is filled, which each section overwrites in turn.
    if (secdata != nullptr && secdata->contents != nullptr) {
      contents = secdata->contents;
    } else {
      xof_size_type sz = xof_section_input_size(o);
      if (!part_lies_in_file(input_xof, o, o->filepos, sz, "contents") ||
          !xof_get_section_contents(input_xof, o, finfo->contents, 0, sz))
        return false;
      contents = finfo->contents;
    }

    if ((o->flags & SECT_HAS_RELOCS) != 0 && o->reloc_count != 0) {
      internal_reloc *target_irel = nullptr;
      // A relocatable link reads the records directly into the output section's table, behind
      // those of the sections linked before. If 12 are there already, these start at slot 12.
      if (info->relocatable)
        target_irel = finfo->section_info[xof_section_target_index(o->output_section)].relocs +
                      o->output_section->reloc_count;
      internal_reloc *internal_relocs = _xof_coff_read_internal_relocs(
          input_xof, o, false, finfo->external_relocs, info->relocatable,
          info->relocatable ? target_irel : finfo->internal_relocs);
      if (internal_relocs == nullptr && o->reloc_count > 0)
        return false;

      // The contents are changed in place, with the input's own symbol values and sections, so
      // this has to run before the records are renumbered below.
      if (!ibed->_xof_coff_relocate_section(output_xof, info, input_xof, o, contents,
                                            internal_relocs, finfo->internal_syms, finfo->sec_ptrs))
        return false;

      if (info->relocatable) {
        xof_vma offset = o->output_section->vma + o->output_offset - o->vma;
        internal_reloc *irel = internal_relocs;
        internal_reloc *irelend = irel + o->reloc_count;
        coff_link_hash_entry **rel_hash =
            finfo->section_info[xof_section_target_index(o->output_section)].rel_hashes +
            o->output_section->reloc_count;
        for (; irel < irelend; ++irel, ++rel_hash) {
          *rel_hash = nullptr;
          // The address must describe the place in the output section, so it moves by the same
          // distance as the contents.
          irel->r_vaddr += offset;
          // An index of -1 means that the relocation has no symbol.
          if (irel->r_symndx == -1)
            continue;
          // The back end may settle the index itself; if it says so, the general rules below are
          // skipped for this record.
          if (ibed->_xof_coff_adjust_symndx != nullptr) {
            xof_boolean adjusted;
            if (!ibed->_xof_coff_adjust_symndx(output_xof, info, input_xof, o, irel, &adjusted))
              return false;
            if (adjusted)
              continue;
          }
          if (irel->r_symndx < 0 || static_cast<unsigned int>(irel->r_symndx) >= nsyms)
            continue;
          coff_link_hash_entry *h = coff_data(input_xof)->sym_hashes[irel->r_symndx];
          if (h != nullptr) {
            if (h->indx >= 0) {
              irel->r_symndx = h->indx;
            } else {
              // Written with the globals; the index is filled in then.
              *rel_hash = h;
              // The value -2 forces the global writer to output the symbol under any strip
              // setting, and rel_hash lets the index be stored once it is known.
              h->indx = -2;
            }
          } else {
            long indx = finfo->sym_indices[irel->r_symndx];
            if (indx != -1) {
              irel->r_symndx = static_cast<int32_t>(indx);
            } else if (finfo->sec_ptrs[irel->r_symndx] == nullptr) {
              // An aux entry names no symbol, and its slot holds no name.
              _xof_error_handler("%B: illegal symbol index %ld in relocs", input_xof,
                                 static_cast<long>(irel->r_symndx));
              return false;
            } else {
              // The symbol exists but was dropped from the output. The callback gets its name and
              // the place, and its result decides whether the link goes on.
              internal_syment *is = finfo->internal_syms + irel->r_symndx;
              char nbuf[SYMNMLEN + 1];
              const char *nm = _xof_coff_internal_syment_name(input_xof, is, nbuf);
              if (nm == nullptr)
                return false;
              if (!info->callbacks->unattached_reloc(info, nm, input_xof, o, irel->r_vaddr))
                return false;
            }
          }
        }
        // Moves the next free slot past this section's records. It counts the ones that were left
        // unadjusted too, since they occupy slots as well.
        o->output_section->reloc_count += o->reloc_count;
      }
    }

    // Ordinary contents are copied to the section's place in the output. Sections with stab data
    // go through the stab writer, which works with the string table shared by the whole link.
    if (secdata == nullptr || secdata->stab_info == nullptr) {
      file_ptr loc = static_cast<file_ptr>(o->output_offset * xof_octets_per_byte(output_xof));
      xof_size_type amt = o->size;
      if (!xof_set_section_contents(output_xof, o->output_section, contents, loc, amt))
        return false;
    } else {
      if (!_xof_write_section_stabs(output_xof, &coff_hash_table(info)->stab_info_, o,
                                    &secdata->stab_info, contents))
        return false;
    }
  }

  // Nothing may use the input's symbols after this. Names added to the string table above were
  // copied under the same keep_memory setting.
  if (!info->keep_memory && !_xof_coff_free_symbols(input_xof))
    return false;
  return true;
}
