// One input file of the ELF final link: its surviving local symbols, the
// signatures of its groups in a relocatable link, and each included
// section relocated through the back end, with the relocations that go
// into the output rewritten and emitted.
#include <cstdio>
#include <cstring>
#include <vector>

#include "xof/elf-eh-frame.h"
#include "xof/elflink-complex.h"
#include "xof/elflink-final.h"
#include "xof/elfxx-target.h"
#include "xof/xof-queries.h"

namespace {

// The output index of OSEC, or SHN_BAD with the error reported.
unsigned int output_index(xof *output, asection *osec) {
  return _xof_elf_section_from_xof_section(output, osec);
}

// Whether S is not (or no longer) in ABFD's section list; standard sections never are.
bool removed_from_list(const xof *abfd, const asection *s) {
  if (s == nullptr)
    return true;
  return s->next == nullptr ? s != abfd->section_last : s->next->prev != s;
}

struct input_state {
  elf_final_link_info *finfo;
  xof *input;
  xof *output;
  const elf_backend_data *bed;
  Elf_Internal_Shdr *symtab_hdr;
  Elf_Internal_Sym *isymbuf;
  xof_size_type locsymcount;
  xof_size_type extsymoff;
  xof_size_type nsyms; // in the symbol table
  elf_link_hash_entry **sym_hashes;
};

bool is_global(const input_state &st, xof_size_type r) {
  return r >= st.locsymcount ||
         (elf_tdata(st.input)->bad_symtab && st.finfo->sections[r] == nullptr);
}

elf_link_hash_entry *global_entry(const input_state &st, xof_size_type r) {
  xof_size_type i = r - st.extsymoff;
  xof_size_type nglobals = st.nsyms - st.extsymoff; // checked when read
  if (r < st.extsymoff || i >= nglobals || st.sym_hashes == nullptr)
    return nullptr;
  elf_link_hash_entry *h = st.sym_hashes[i];
  return h != nullptr ? elf_follow_links(h) : nullptr;
}

// Writes local symbol R now, for a relocation or a group that needs it;
// false on failure.
bool write_needed_local(const input_state &st, xof_size_type r, asection *sec, bool final_address) {
  elf_final_link_info *finfo = st.finfo;
  xof_link_info *info = finfo->info;
  Elf_Internal_Sym sym = st.isymbuf[r];
  const char *name = xof_elf_string_from_elf_section(st.input, st.symtab_hdr->sh_link, sym.st_name);
  if (name == nullptr)
    return false;
  asection *osec = sec->output_section;
  sym.st_shndx = output_index(st.output, osec);
  if (sym.st_shndx == SHN_BAD)
    return false;
  sym.st_value += sec->output_offset;
  if (final_address && !info->relocatable) {
    sym.st_value += osec->vma;
    if (ELF_ST_TYPE(sym.st_info) == STT_TLS) {
      asection *tls = elf_hash_table(info)->tls_sec;
      XOF_ASSERT(tls != nullptr);
      if (tls != nullptr)
        sym.st_value -= tls->vma;
    }
  }
  long indx = st.output->symcount;
  int ret = elf_link_output_sym(finfo, name, &sym, sec, nullptr);
  if (ret == 0)
    return false;
  if (ret != 1)
    xof_abort();
  finfo->indices[r] = indx;
  return true;
}

// Rewrites the relocations of O for the output and emits them.
bool emit_relocations(const input_state &st, asection *o, Elf_Internal_Rela *internal_relocs) {
  elf_final_link_info *finfo = st.finfo;
  xof_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(st.output);
  xof_elf_section_data *esdi = elf_section_data(o);
  asection *osec = o->output_section;
  xof_elf_section_data *esdo = elf_section_data(osec);
  unsigned int int_rels = bed->s->int_rels_per_ext_rel;
  bool rela_normal = bed->rela_normal && elf_rel_hdr(esdi)->sh_entsize == bed->s->sizeof_rela;
  xof_vma r_type_mask = bed->s->arch_size == 32 ? 0xff : 0xffffffff;
  int r_sym_shift = bed->s->arch_size == 32 ? 8 : 32;

  elf_link_hash_entry **rel_hash =
      elf_rel_hashes(esdo) != nullptr
          ? elf_rel_hashes(esdo) + elf_rel_count(esdo) + elf_rel_count2(esdo)
          : nullptr;
  xof_vma last_offset = o->output_offset;
  if (!info->relocatable)
    last_offset += osec->vma;

  Elf_Internal_Rela *irela = internal_relocs;
  Elf_Internal_Rela *irelaend = irela + o->reloc_count * int_rels;
  for (; irela < irelaend; irela += int_rels, rel_hash != nullptr ? ++rel_hash : rel_hash) {
    for (unsigned int i = 0; i < int_rels; i++) {
      xof_vma offset = _xof_elf_section_offset(st.output, info, o, irela[i].r_offset);
      if (offset == SECOFF_REMOVED || offset == SECOFF_RELOC_DROPPED) {
        // A null relocation keeps the offsets in ascending order.
        irela[i].r_offset = last_offset;
        irela[i].r_info = 0;
        irela[i].r_addend = 0;
        continue;
      }
      irela[i].r_offset = offset + o->output_offset;
      if (!info->relocatable)
        irela[i].r_offset += osec->vma;
      last_offset = irela[i].r_offset;
    }

    xof_size_type r_symndx = irela->r_info >> r_sym_shift;
    if (r_symndx == 0)
      continue;

    if (is_global(st, r_symndx)) {
      elf_link_hash_entry *h = global_entry(st, r_symndx);
      if (h == nullptr) {
        xof_set_error(xof_error_bad_value);
        return false;
      }
      XOF_ASSERT(h->indx < 0);
      h->indx = -2;
      if (rel_hash != nullptr)
        *rel_hash = h;
      continue;
    }

    if (rel_hash != nullptr)
      *rel_hash = nullptr;
    Elf_Internal_Sym *sym = st.isymbuf + r_symndx;
    asection *sec = finfo->sections[r_symndx];
    long new_index;
    if (ELF_ST_TYPE(sym->st_info) == STT_SECTION) {
      if (sec != nullptr && xof_is_abs_section(sec)) {
        new_index = 0;
      } else if (sec == nullptr || sec->owner == nullptr) {
        xof_set_error(xof_error_bad_value);
        return false;
      } else {
        asection *target = sec->output_section;
        if (xof_is_abs_section(target) && sec->kept_section != nullptr &&
            sec->kept_section->output_section != nullptr) {
          target = sec->kept_section->output_section;
          irela->r_addend -= static_cast<xof_signed_vma>(target->vma);
        }
        new_index = 0;
        if (!xof_is_abs_section(target)) {
          new_index = xof_section_target_index(target);
          if (new_index == 0) {
            // No section symbol: a stand-in section's symbol, with the
            // addend corrected by the address difference.
            elf_link_hash_table *htab = elf_hash_table(info);
            asection *stand_in = htab->text_index_section;
            if ((target->flags & SECT_NOT_WRITABLE) == 0 && htab->data_index_section != nullptr)
              stand_in = htab->data_index_section;
            if (stand_in != nullptr) {
              new_index = xof_section_target_index(stand_in);
              irela->r_addend += static_cast<xof_signed_vma>(target->vma - stand_in->vma);
            }
          }
          XOF_ASSERT(new_index != 0);
        }
        if (rela_normal)
          irela->r_addend += static_cast<xof_signed_vma>(sec->output_offset);
      }
    } else {
      // A local symbol left out (stripped or discarded) goes into the symbol
      // table, which every link that emits relocations writes, once a
      // relocation names it.
      if (finfo->indices[r_symndx] == -1) {
        if (sec == nullptr || !write_needed_local(st, r_symndx, sec, true))
          return false;
      }
      new_index = finfo->indices[r_symndx];
    }
    irela->r_info =
        (static_cast<xof_vma>(new_index) << r_sym_shift) | (irela->r_info & r_type_mask);
  }

  elf_link_hash_entry **first_hash =
      elf_rel_hashes(esdo) != nullptr
          ? elf_rel_hashes(esdo) + elf_rel_count(esdo) + elf_rel_count2(esdo)
          : nullptr;
  const Elf_Internal_Shdr *rel_hdr = elf_rel_hdr(esdi);
  if (rel_hdr->sh_size != 0 &&
      !bed->elf_backend_emit_relocs(st.output, o, esdi->rel_hdr, internal_relocs, first_hash))
    return false;
  if (Elf_Internal_Shdr *hdr2 = elf_rel_hdr2(esdi); hdr2 != nullptr && hdr2->sh_size != 0) {
    xof_size_type n = rel_hdr->sh_entsize != 0 ? rel_hdr->sh_size / rel_hdr->sh_entsize : 0;
    if (!bed->elf_backend_emit_relocs(st.output, o, hdr2, internal_relocs + n * int_rels,
                                      first_hash != nullptr ? first_hash + n : nullptr))
      return false;
  }
  return true;
}

// Evaluates the expression a STT_RELC/STT_SRELC symbol names at the place of
// REL and makes the symbol absolute with the result, so that the back end
// applies the value like any other.
bool set_complex_value(const input_state &st, asection *o, const Elf_Internal_Rela *rel,
                       xof_size_type r_symndx, const char *sym_name, bool is_signed) {
  if (sym_name == nullptr)
    return false;
  xof_vma dot = rel->r_offset + o->output_offset + o->output_section->vma;
  xof_vma value = 0;
  const char *cursor = sym_name;
  if (!eval_symbol(&value, &cursor, st.input, st.finfo, dot, st.isymbuf, st.locsymcount, is_signed))
    return false;
  if (!is_global(st, r_symndx)) {
    Elf_Internal_Sym *sym = st.isymbuf + r_symndx;
    sym->st_shndx = SHN_ABS;
    sym->st_value = value;
    st.finfo->sections[r_symndx] = xof_abs_section_ptr;
    return true;
  }
  elf_link_hash_entry *h = global_entry(st, r_symndx);
  XOF_ASSERT(h != nullptr);
  if (h == nullptr)
    return false;
  elf_link_kind(h) = xof_link_hash_defined;
  elf_root(h)->u.def.section = xof_abs_section_ptr;
  elf_root(h)->u.def.value = value;
  return true;
}

// How far ahead of the relocation being checked its symbol's entry or section
// is fetched, and how far the section a global's entry names.
constexpr long FETCH_FAR = 16;
constexpr long FETCH_NEAR = 8;

// Starts fetching the flags of section SEC and where it went in the output, which
// may lie in different lines of the record.
void fetch_section(const asection *sec) {
  if (sec != nullptr) {
    __builtin_prefetch(sec);
    __builtin_prefetch(&sec->output_section);
    __builtin_prefetch(&sec->output_offset);
  }
}

const Elf_Internal_Shdr *local_header(xof *input, unsigned int shndx);

// Starts fetching the hash entry of global R_SYMNDX, or the section of local R_SYMNDX
// and, for a nameless section symbol, the header that names it.
void fetch_symbol(const input_state &st, xof_size_type r_symndx) {
  if (r_symndx < st.locsymcount) {
    fetch_section(st.finfo->sections[r_symndx]);
    const Elf_Internal_Sym *isym = st.isymbuf + r_symndx;
    if (isym->st_name == 0 && ELF_ST_TYPE(isym->st_info) == STT_SECTION)
      if (const Elf_Internal_Shdr *hdr = local_header(st.input, isym->st_shndx))
        __builtin_prefetch(hdr);
    return;
  }
  if (st.sym_hashes == nullptr || r_symndx < st.extsymoff || r_symndx >= st.nsyms)
    return;
  const char *h = reinterpret_cast<const char *>(st.sym_hashes[r_symndx - st.extsymoff]);
  if (h != nullptr) {
    __builtin_prefetch(h);
    __builtin_prefetch(h + 64);
    __builtin_prefetch(h + 128);
  }
}

// Starts fetching the section that defines global R_SYMNDX, through the entry
// fetch_symbol asked for earlier; an indirection is left to the walk itself.
void fetch_definition(const input_state &st, xof_size_type r_symndx) {
  if (r_symndx < st.locsymcount || st.sym_hashes == nullptr || r_symndx < st.extsymoff ||
      r_symndx >= st.nsyms)
    return;
  elf_link_hash_entry *h = st.sym_hashes[r_symndx - st.extsymoff];
  if (h != nullptr &&
      (elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak))
    fetch_section(elf_root(h)->u.def.section);
}

// The header of input section SHNDX, or null for a reserved or bad index.
const Elf_Internal_Shdr *local_header(xof *input, unsigned int shndx) {
  if (shndx == SHN_UNDEF || shndx >= SHN_LORESERVE || shndx >= elf_numsections(input))
    return nullptr;
  return elf_elfsections(input)[shndx];
}

// The two stages of fetching the section of a local symbol defined in SHNDX:
// its header, then the section the header names.
void fetch_local_header(xof *input, unsigned int shndx) {
  if (const Elf_Internal_Shdr *hdr = local_header(input, shndx))
    __builtin_prefetch(&hdr->xof_section);
}
void fetch_local_section(xof *input, unsigned int shndx) {
  if (const Elf_Internal_Shdr *hdr = local_header(input, shndx))
    fetch_section(hdr->xof_section);
}

// The string table of an input's symbols, when it is in memory: names are fetched from it
// ahead of the symbol being written.
struct symbol_names {
  const char *bytes = nullptr;
  xof_size_type size = 0;
};

symbol_names names_in_memory(xof *input, const Elf_Internal_Shdr *symtab_hdr) {
  unsigned int link = symtab_hdr->sh_link;
  if (elf_elfsections(input) == nullptr || link == 0 || link >= elf_numsections(input))
    return {};
  const Elf_Internal_Shdr *hdr = elf_elfsections(input)[link];
  if (hdr == nullptr || hdr->contents == nullptr)
    return {};
  return {reinterpret_cast<const char *>(hdr->contents), hdr->sh_size};
}

// Starts fetching the name of local symbol ISYM, which a section symbol does not use.
void fetch_name(const symbol_names &names, const Elf_Internal_Sym *isym) {
  if (isym->st_name != 0 && isym->st_name < names.size && ELF_ST_TYPE(isym->st_info) != STT_SECTION)
    __builtin_prefetch(names.bytes + isym->st_name);
}

// Whether the name of local symbol ISYM lies in a string table already read, so
// that looking it up could neither read nor complain; the name itself is read
// only when a message or an expression needs it.
bool name_is_at_hand(xof *input, const Elf_Internal_Shdr *symtab_hdr,
                     const Elf_Internal_Sym *isym) {
  unsigned int shindex;
  unsigned int iname = xof_elf_sym_name_place(input, symtab_hdr, isym, &shindex);
  if (iname == 0 || elf_elfsections(input) == nullptr || shindex >= elf_numsections(input))
    return true;
  const Elf_Internal_Shdr *hdr = elf_elfsections(input)[shindex];
  return hdr->contents != nullptr && iname < hdr->sh_size;
}

// Whether section O goes through relocate_section with relocations already in
// memory, which can then be looked at before their turn.
bool relocs_at_hand(const asection *o) {
  return o->linker_mark &&
         (o->flags & (SECT_CONTENTS_PRESENT | SECT_HAS_RELOCS | SECT_MADE_BY_LINKER)) ==
             (SECT_CONTENTS_PRESENT | SECT_HAS_RELOCS) &&
         elf_section_data(o)->relocs != nullptr;
}

// The sections of an input that go into the output, in list order. The records are cold
// when the input's turn comes: one walk of the list gathers them for the final link's walks.
using section_list = std::vector<asection *>;

const section_list &marked_sections(xof *input) {
  static section_list marked; // its room is kept from one input to the next
  marked.clear();
  for (asection *o = input->sections; o != nullptr; o = o->next)
    if (o->linker_mark)
      marked.push_back(o);
  return marked;
}

// Most sections have a handful of relocations, too few for a look-ahead within the
// section to hide a miss. The sections are relocated in list order, so the relocations
// three sections ahead are fetched, the symbols of those two sections ahead, and for the
// next one, the sections their entries name; a section's own relocations then start with
// their data at hand. Sections are named by their place in the input's marked sections.
class section_lookahead {
public:
  section_lookahead(const input_state &st, const section_list &sections)
      : st_(st), sections_(sections) {
    near_ = next_relocs_at_hand(0);
    far_ = next_relocs_at_hand(near_ + 1);
    farthest_ = next_relocs_at_hand(far_ + 1);
    fetch_relocs(at(farthest_));
    fetch(at(near_), true);
    fetch(at(near_), false);
    fetch(at(far_), true);
  }

  // Whether the relocations of the section at K were fetched; moves the look-ahead past it.
  bool passing(size_t k) {
    if (k != near_)
      return false;
    near_ = far_;
    far_ = farthest_;
    farthest_ = next_relocs_at_hand(farthest_ + 1);
    fetch_relocs(at(farthest_));
    fetch(at(far_), true);
    fetch(at(near_), false);
    return true;
  }

private:
  // The lines of the relocations the symbol stage will read, and the section's name, which
  // what is done with relocations against discarded sections may depend on.
  void fetch_relocs(const asection *o) {
    if (o == nullptr)
      return;
    __builtin_prefetch(o->name);
    const char *rel = reinterpret_cast<const char *>(elf_section_data(o)->relocs);
    long n = static_cast<long>(o->reloc_count * st_.bed->s->int_rels_per_ext_rel);
    long bytes = static_cast<long>(sizeof(Elf_Internal_Rela)) * (n < FETCH_FAR ? n : FETCH_FAR);
    for (long at = 0; at < bytes; at += 64)
      __builtin_prefetch(rel + at);
    if (bytes > 0)
      __builtin_prefetch(rel + bytes - 1);
  }

  void fetch(const asection *o, bool symbols) {
    if (o == nullptr)
      return;
    int r_sym_shift = st_.bed->s->arch_size == 32 ? 8 : 32;
    const Elf_Internal_Rela *rel = elf_section_data(o)->relocs;
    long n = static_cast<long>(o->reloc_count * st_.bed->s->int_rels_per_ext_rel);
    long limit = symbols ? FETCH_FAR : FETCH_NEAR;
    for (long k = 0; k < n && k < limit; k++) {
      if (symbols)
        fetch_symbol(st_, rel[k].r_info >> r_sym_shift);
      else
        fetch_definition(st_, rel[k].r_info >> r_sym_shift);
    }
  }

  // The place of the first section at or after K whose relocations are at hand; the
  // number of sections when there is none.
  size_t next_relocs_at_hand(size_t k) const {
    for (; k < sections_.size(); k++)
      if (relocs_at_hand(sections_[k]))
        return k;
    return sections_.size();
  }
  asection *at(size_t k) const { return k < sections_.size() ? sections_[k] : nullptr; }

  const input_state &st_;
  const section_list &sections_;
  size_t near_ = 0;
  size_t far_ = 0;
  size_t farthest_ = 0;
};

// Relocates the contents of O through the back end; FETCHED says whether the data of
// its first relocations was asked for already.
bool relocate_section(const input_state &st, asection *o, xof_byte *contents, bool fetched) {
  elf_final_link_info *finfo = st.finfo;
  xof_link_info *info = finfo->info;
  xof *input = st.input;
  const elf_backend_data *bed = get_elf_backend_data(st.output);
  int r_sym_shift = bed->s->arch_size == 32 ? 8 : 32;

  Elf_Internal_Rela *internal_relocs =
      _xof_elf_link_read_relocs(input, o, finfo->external_relocs, finfo->internal_relocs, false);
  if (internal_relocs == nullptr && o->reloc_count > 0)
    return false;
  // Relocations kept since the symbols were read may be the input file's mapped bytes;
  // the back end writes into the ones it settles, so it gets a copy: a write into the
  // mapping would copy the whole page and keep it.
  if (internal_relocs != nullptr && internal_relocs != finfo->internal_relocs &&
      finfo->internal_relocs != nullptr) {
    memcpy(finfo->internal_relocs, internal_relocs,
           sizeof(Elf_Internal_Rela) * o->reloc_count * bed->s->int_rels_per_ext_rel);
    internal_relocs = finfo->internal_relocs;
  }

  int action_discarded = -1;
  if (o->sec_info_type != SECINFO_STAB_TABLE && o->sec_info_type != SECINFO_EH_FRAME &&
      !(get_elf_backend_data(input)->elf_backend_ignore_discarded_relocs != nullptr &&
        get_elf_backend_data(input)->elf_backend_ignore_discarded_relocs(o)))
    action_discarded = static_cast<int>(bed->action_discarded(o));

  Elf_Internal_Rela *rel = internal_relocs;
  Elf_Internal_Rela *relend = rel + o->reloc_count * bed->s->int_rels_per_ext_rel;
  // Most sections have a handful of relocations: the first ones are fetched all
  // at once, so that their waits overlap too.
  for (long k = 0; !fetched && k < FETCH_FAR && k < relend - rel; k++)
    fetch_symbol(st, rel[k].r_info >> r_sym_shift);
  for (long k = 0; !fetched && k < FETCH_NEAR && k < relend - rel; k++)
    fetch_definition(st, rel[k].r_info >> r_sym_shift);
  for (; rel < relend; rel++) {
    if (relend - rel > FETCH_FAR)
      fetch_symbol(st, rel[FETCH_FAR].r_info >> r_sym_shift);
    if (relend - rel > FETCH_NEAR)
      fetch_definition(st, rel[FETCH_NEAR].r_info >> r_sym_shift);
    xof_size_type r_symndx = rel->r_info >> r_sym_shift;
    if (r_symndx == 0)
      continue;
    asection **ps;
    const char *sym_name;
    int sym_type;
    if (is_global(st, r_symndx)) {
      elf_link_hash_entry *h = global_entry(st, r_symndx);
      if (h == nullptr) {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(rel->r_info));
        _xof_error_handler("error: %B contains a reloc (0x%s) for section %A that references a "
                           "non-existent global symbol",
                           input, o, buffer);
        xof_set_error(xof_error_bad_value);
        return false;
      }
      sym_type = h->type;
      ps = elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak
               ? &elf_root(h)->u.def.section
               : nullptr;
      sym_name = elf_root(h)->root.string;
    } else {
      Elf_Internal_Sym *sym = st.isymbuf + r_symndx;
      sym_type = ELF_ST_TYPE(sym->st_info);
      ps = &finfo->sections[r_symndx];
      sym_name = nullptr;
      bool complex = (sym_type == STT_RELC || sym_type == STT_SRELC) && !info->relocatable;
      bool reported = action_discarded != -1 && (action_discarded & COMPLAIN) != 0 &&
                      *ps != nullptr && elf_discarded_section(*ps);
      if (complex || reported || !name_is_at_hand(input, st.symtab_hdr, sym))
        sym_name = xof_elf_sym_name(input, st.symtab_hdr, sym, *ps);
    }

    if ((sym_type == STT_RELC || sym_type == STT_SRELC) && !info->relocatable) {
      if (!set_complex_value(st, o, rel, r_symndx, sym_name, sym_type == STT_SRELC))
        return false;
      continue;
    }

    if (action_discarded != -1 && ps != nullptr && *ps != nullptr && elf_discarded_section(*ps)) {
      if ((action_discarded & COMPLAIN) != 0)
        info->callbacks->einfo("%X`%s' referenced in section `%A' of %B: defined in discarded "
                               "section `%A' of %B\n",
                               sym_name, o, input, *ps, (*ps)->owner);
      if ((action_discarded & PRETEND) != 0) {
        asection *kept = _xof_elf_check_kept_section(*ps, info);
        if (kept != nullptr)
          *ps = kept;
      }
    }
  }

  int ret = bed->elf_backend_relocate_section(st.output, info, input, o, contents, internal_relocs,
                                              st.isymbuf, finfo->sections);
  if (ret == 0)
    return false;
  if (ret == 2 || info->relocatable || info->emitrelocations)
    return emit_relocations(st, o, internal_relocs);
  return true;
}

// Settles the signature symbol of an input group in a relocatable link.
bool group_signature(const input_state &st, asection *o) {
  elf_final_link_info *finfo = st.finfo;
  xof_size_type symndx = elf_section_data(o)->this_hdr.sh_info;
  asection *osec = o->output_section;
  if (osec == nullptr || elf_section_data(osec) == nullptr)
    return true;
  Elf_Internal_Shdr *ohdr = &elf_section_data(osec)->this_hdr;
  if (symndx >= st.locsymcount ||
      (elf_tdata(st.input)->bad_symtab && finfo->sections[symndx] == nullptr)) {
    elf_link_hash_entry *h = global_entry(st, symndx);
    if (h == nullptr) {
      xof_set_error(xof_error_bad_value);
      return false;
    }
    h->indx = -2;
    ohdr->sh_info = static_cast<unsigned int>(-2);
    return true;
  }
  asection *sec = finfo->sections[symndx];
  if (sec == nullptr) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  if (ELF_ST_TYPE(st.isymbuf[symndx].st_info) == STT_SECTION) {
    ohdr->sh_info = static_cast<unsigned int>(xof_section_target_index(sec->output_section));
    return true;
  }
  if (finfo->indices[symndx] == -1) {
    Elf_Internal_Sym sym = st.isymbuf[symndx];
    const char *name =
        xof_elf_string_from_elf_section(st.input, st.symtab_hdr->sh_link, sym.st_name);
    if (name == nullptr)
      return false;
    sym.st_shndx = output_index(st.output, sec->output_section);
    if (sym.st_shndx == SHN_BAD)
      return false;
    sym.st_value += o->output_offset;
    long indx = st.output->symcount;
    int ret = elf_link_output_sym(finfo, name, &sym, o, nullptr);
    if (ret == 0)
      return false;
    if (ret != 1)
      xof_abort();
    finfo->indices[symndx] = indx;
  }
  ohdr->sh_info = static_cast<unsigned int>(finfo->indices[symndx]);
  return true;
}

xof_size_type contents_size(const asection *o) { return xof_section_input_size(o); }

// Whether O, a ".zdebug" section, goes into a relocatable output alone and unchanged: its
// relocations, counted in the expanded contents, are copied as they are, so the output
// section reads as O did. Joined to other contents, its streams could not be read.
bool zdebug_kept_whole(const xof_link_info *info, const asection *o) {
  return info->relocatable && xof_section_is_zdebug(o) && o->output_section != nullptr &&
         o->output_offset == 0 && o->output_section->size == xof_section_input_size(o);
}

// Relocates O, a ".zdebug" section kept whole, for the relocations the output carries. Its
// bytes are compressed: a relocation that would rewrite a field of them (the addend a REL
// target keeps in the contents, when the section it refers to moved) cannot be taken, and
// the section is refused instead.
bool relocate_kept_zdebug(const input_state &st, asection *o, xof_byte *contents, bool fetched) {
  std::vector<xof_byte> as_read(contents, contents + xof_section_input_size(o));
  if (!relocate_section(st, o, contents, fetched))
    return false;
  if (std::memcmp(as_read.data(), contents, as_read.size()) != 0)
    return _xof_refuse_compressed_section(o);
  return true;
}

// Whether the final link reads the contents of O from the file to copy them to the output.
bool read_for_output(asection *o) {
  return o->linker_mark &&
         (o->flags & (SECT_CONTENTS_PRESENT | SECT_MADE_BY_LINKER | SECT_READS_AS_ZERO |
                      SECT_BUFFERED_CONTENTS)) == SECT_CONTENTS_PRESENT &&
         contents_size(o) != 0 && o->filepos >= 0 &&
         elf_section_data(o)->this_hdr.contents == nullptr &&
         (elf_section_data(o)->this_hdr.sh_flags & SHF_COMPRESSED) == 0;
}

// Reading an input's file while its sections are copied: a read fills its window no further
// than the end of the run of sections to be read that lie close together in the file, so
// that what lies beyond (sections left out, relocations, symbols) is not copied for nothing.
class read_ahead_runs {
public:
  read_ahead_runs(xof *input, const section_list &marked) : input_(input) {
    for (asection *o : marked)
      if (read_for_output(o))
        sections_.push_back(o);
    run_end_.resize(sections_.size());
    for (size_t i = sections_.size(); i-- > 0;) {
      auto at = static_cast<xof_size_type>(sections_[i]->filepos);
      xof_size_type end = at + contents_size(sections_[i]);
      if (end < at)
        end = UINT64_MAX;
      run_end_[i] = end;
      if (i + 1 < sections_.size()) {
        auto next = static_cast<xof_size_type>(sections_[i + 1]->filepos);
        if (next >= at && next <= end + MAX_GAP && run_end_[i + 1] > end)
          run_end_[i] = run_end_[i + 1];
      }
    }
  }
  ~read_ahead_runs() {
    if (limited_)
      _xof_limit_read_ahead(nullptr, 0);
  }
  read_ahead_runs(const read_ahead_runs &) = delete;
  read_ahead_runs &operator=(const read_ahead_runs &) = delete;

  // Called before the contents of O are read; sections are read in list order.
  void reading(asection *o) {
    if (!read_for_output(o))
      return;
    while (next_ < sections_.size() && sections_[next_] != o)
      next_++;
    if (next_ == sections_.size() || run_end_[next_] > static_cast<xof_size_type>(INT64_MAX)) {
      if (limited_)
        _xof_limit_read_ahead(nullptr, 0);
      limited_ = false;
      return;
    }
    _xof_limit_read_ahead(input_, static_cast<file_ptr>(run_end_[next_]));
    limited_ = true;
  }

private:
  // Sections this far apart still share a run: reading the bytes between costs less than
  // another read.
  static constexpr xof_size_type MAX_GAP = 0x1000;
  xof *input_;
  std::vector<asection *> sections_;
  std::vector<xof_size_type> run_end_; // where the run of each section ends in the file
  size_t next_ = 0;
  bool limited_ = false;
};

bool write_section(const input_state &st, asection *o, xof_byte *contents) {
  elf_final_link_info *finfo = st.finfo;
  xof_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(st.output);
  if (bed->elf_backend_write_section != nullptr &&
      bed->elf_backend_write_section(st.output, info, o, contents))
    return true;
  switch (o->sec_info_type) {
  case SECINFO_STAB_TABLE:
    return _xof_write_section_stabs(st.output, &elf_hash_table(info)->stab_info, o,
                                    &elf_section_data(o)->extra->sec_info, contents);
  case SECINFO_MERGED:
    if ((o->output_section->flags & SECT_NOLOAD) != 0)
      return true;
    return _xof_write_merged_section(st.output, o, elf_sec_info(elf_section_data(o)));
  case SECINFO_EH_FRAME:
    return _xof_elf_write_section_eh_frame(st.output, info, o, contents);
  default:
    break;
  }
  if ((o->flags & SECT_DROP_FROM_OUTPUT) != 0 || (o->output_section->flags & SECT_NOLOAD) != 0)
    return true;
  return xof_set_section_contents(st.output, o->output_section, contents,
                                  static_cast<file_ptr>(o->output_offset), o->size);
}

} // namespace

xof_boolean elf_link_input_xof(elf_final_link_info *finfo, xof *input) {
  if ((input->flags & OBJ_DYNAMIC_OBJECT) != 0)
    return true;
  xof *output = finfo->output_xof;
  xof_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(output);
  elf_obj_tdata *tdata = elf_tdata(input);

  input_state st = {};
  st.finfo = finfo;
  st.input = input;
  st.output = output;
  st.bed = bed;
  st.symtab_hdr = &tdata->symtab_hdr;
  st.sym_hashes = elf_sym_hashes(input);
  xof_size_type nsyms = st.symtab_hdr->sh_size / bed->s->sizeof_sym;
  st.nsyms = nsyms;
  if (tdata->bad_symtab) {
    st.locsymcount = nsyms;
    st.extsymoff = 0;
  } else {
    st.locsymcount = st.symtab_hdr->sh_info;
    st.extsymoff = st.symtab_hdr->sh_info;
  }
  if (st.locsymcount > nsyms) {
    xof_set_error(xof_error_bad_value);
    return false;
  }

  if (st.locsymcount != 0) {
    st.isymbuf = xof_elf_get_elf_syms(input, st.symtab_hdr, st.locsymcount, 0, finfo->internal_syms,
                                      nullptr, finfo->locsym_shndx);
    if (st.isymbuf == nullptr)
      return false;
  }

  symbol_names names = names_in_memory(input, st.symtab_hdr);
  for (xof_size_type i = 0; i < st.locsymcount; i++) {
    if (i + FETCH_FAR < st.locsymcount)
      fetch_local_header(input, st.isymbuf[i + FETCH_FAR].st_shndx);
    if (i + FETCH_NEAR < st.locsymcount) {
      fetch_local_section(input, st.isymbuf[i + FETCH_NEAR].st_shndx);
      fetch_name(names, st.isymbuf + i + FETCH_NEAR);
    }
    finfo->indices[i] = -1;
    Elf_Internal_Sym *isym = st.isymbuf + i;
    if (tdata->bad_symtab && ELF_ST_BIND(isym->st_info) != STB_LOCAL) {
      finfo->sections[i] = nullptr;
      continue;
    }
    asection *isec;
    if (isym->st_shndx == SHN_UNDEF)
      isec = xof_und_section_ptr;
    else if (isym->st_shndx == SHN_ABS)
      isec = xof_abs_section_ptr;
    else if (isym->st_shndx == SHN_COMMON)
      isec = xof_com_section_ptr;
    else
      isec = xof_section_from_elf_index(input, isym->st_shndx);
    if (isec == nullptr) {
      finfo->sections[i] = nullptr;
      continue;
    }
    if (isec->sec_info_type == SECINFO_MERGED && ELF_ST_TYPE(isym->st_info) != STT_SECTION)
      isym->st_value = _xof_merged_section_offset(
          output, &isec, elf_sec_info(elf_section_data(isec)), isym->st_value);
    finfo->sections[i] = isec;

    if (i == 0 || ELF_ST_TYPE(isym->st_info) == STT_SECTION)
      continue;
    if (info->strip == strip_all || info->discard == discard_all)
      continue;
    // A section removed from the output takes its symbols with it.
    if (isym->st_shndx != SHN_UNDEF && isym->st_shndx < SHN_LORESERVE &&
        removed_from_list(output, isec->output_section))
      continue;

    const char *name =
        xof_elf_string_from_elf_section(input, st.symtab_hdr->sh_link, isym->st_name);
    if (name == nullptr) {
      // The string reader reported the damaged name; the failed link still needs its reason.
      xof_set_error(xof_error_bad_value);
      return false;
    }
    if (info->strip == strip_some &&
        xof_hash_lookup(info->keep_hash, name, false, false) == nullptr)
      continue;
    if ((info->discard == discard_l || (info->discard == discard_sec_merge && !info->relocatable &&
                                        (isec->flags & SECT_MERGEABLE) != 0)) &&
        input->xvec->_xof_is_local_label_name(input, name))
      continue;

    Elf_Internal_Sym osym = *isym;
    osym.st_shndx = output_index(output, isec->output_section);
    if (osym.st_shndx == SHN_BAD)
      return false;
    osym.st_value += isec->output_offset;
    if (!info->relocatable) {
      osym.st_value += isec->output_section->vma;
      if (ELF_ST_TYPE(osym.st_info) == STT_TLS) {
        // Only a damaged file has a thread-local symbol in a link without TLS data.
        asection *tls = elf_hash_table(info)->tls_sec;
        if (tls == nullptr) {
          _xof_error_handler("%B: TLS symbol `%s' in a link without a TLS segment", input, name);
          xof_set_error(xof_error_bad_value);
          return false;
        }
        osym.st_value -= tls->vma;
      }
    }
    long indx = output->symcount;
    int ret = elf_link_output_sym(finfo, name, &osym, isec, nullptr);
    if (ret == 0)
      return false;
    if (ret == 1)
      finfo->indices[i] = indx;
  }

  const section_list &marked = marked_sections(input);
  section_lookahead lookahead(st, marked);
  read_ahead_runs runs(input, marked);
  for (size_t k = 0; k < marked.size(); k++) {
    asection *o = marked[k];
    bool fetched = lookahead.passing(k);
    if (info->relocatable &&
        (o->flags & (SECT_GROUP_TABLE | SECT_MADE_BY_LINKER)) == SECT_GROUP_TABLE &&
        !group_signature(st, o))
      return false;
    if ((o->flags & SECT_CONTENTS_PRESENT) == 0 ||
        (o->size == 0 && (o->flags & SECT_HAS_RELOCS) == 0))
      continue;
    if ((o->flags & SECT_MADE_BY_LINKER) != 0)
      continue;

    // Copying such contents would put compressed bytes into an output section
    // that does not say so; refuse rather than write corrupt data.
    bool compressed = xof_section_is_compressed(o);
    bool kept_zdebug = compressed && zdebug_kept_whole(info, o);
    if (compressed && !kept_zdebug)
      return _xof_refuse_compressed_section(o);
    xof_byte *contents = elf_section_data(o)->this_hdr.contents;
    if (contents == nullptr) {
      contents = finfo->contents;
      runs.reading(o);
      xof_size_type size = xof_section_input_size(o);
      if (!xof_get_section_contents(input, o, contents, 0, size))
        return false;
    }
    if ((o->flags & SECT_HAS_RELOCS) != 0 &&
        !(kept_zdebug ? relocate_kept_zdebug(st, o, contents, fetched)
                      : relocate_section(st, o, contents, fetched)))
      return false;
    if (!write_section(st, o, contents))
      return false;
  }
  return true;
}
