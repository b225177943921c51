// The x86-64 relocation scan: while an input is added, count the GOT and PLT
// entries and dynamic relocations each symbol may need, record the GOT kind,
// make the GOT, IFUNC and dynamic relocation sections on first need, and
// refuse relocations a shared object cannot hold. Garbage collection undoes
// the counts of discarded sections through the sweep hook.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_set>

#include "elf/x86-64.h"
#include "xof/elf64-x86-64.h"
#include "xof/libxof.h"

namespace {

bool is_pcrel(unsigned int r_type) {
  return r_type == R_X86_64_PC8 || r_type == R_X86_64_PC16 || r_type == R_X86_64_PC32 ||
         r_type == R_X86_64_PC64;
}

bool tls_or_gd_kind(unsigned char kind) {
  return kind == GOT_KIND_TLS_GD || kind == GOT_KIND_TLS_GDESC || kind == GOT_KIND_TLS_GD_AND_GDESC;
}

xof_size_type symbol_count(const Elf_Internal_Shdr *symtab_hdr) {
  return symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
}

elf_link_hash_entry *global_entry(xof *abfd, const Elf_Internal_Shdr *symtab_hdr,
                                  unsigned long r_symndx) {
  elf_link_hash_entry **sym_hashes = elf_sym_hashes(abfd);
  if (sym_hashes == nullptr)
    return nullptr;
  elf_link_hash_entry *h = sym_hashes[r_symndx - symtab_hdr->sh_info];
  return h != nullptr ? elf_follow_links(h) : nullptr;
}

// What the scan of one section keeps between relocations.
struct scan_state {
  xof *abfd;
  xof_link_info *info;
  asection *sec;
  elf64_x86_64_link_hash_table *htab;
  Elf_Internal_Shdr *symtab_hdr;
  xof_size_type nsyms; // entries of the symbol table
  asection *sreloc = nullptr;
  bool sreloc_put_off = false; // the section's dynamic relocation section waits
};

xof *ensure_dynobj(scan_state &st) {
  if (st.htab->dynobj == nullptr)
    st.htab->dynobj = st.abfd;
  return st.htab->dynobj;
}

bool ensure_got(scan_state &st) {
  if (st.htab->sgot != nullptr)
    return true;
  return _xof_elf_create_got_section(ensure_dynobj(st), st.info);
}

// The symbol bound to its own definition in a shared object.
bool binds_symbolically(const xof_link_info *info, const elf_link_hash_entry *h) {
  return !h->unique_global && (info->symbolic || (info->dynamic && !h->dynamic));
}

void refuse_in_shared_object(xof *abfd, unsigned int r_type, const char *name) {
  _xof_error_handler("%B: relocation %s against `%s' can not be used when making a shared "
                     "object; recompile with -fPIC",
                     abfd, elf64_x86_64_rtype_to_howto(abfd, r_type)->name, name);
  xof_set_error(xof_error_bad_value);
}

// The local symbol arrays of a file: GOT counts, descriptor offsets and GOT
// kinds in one zeroed block.
bool ensure_local_arrays(xof *abfd, const Elf_Internal_Shdr *symtab_hdr) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if (tdata->local_got.refcounts != nullptr)
    return true;
  xof_size_type n = symtab_hdr->sh_info;
  auto *block = static_cast<xof_byte *>(xof_zalloc(abfd, n * 17));
  if (block == nullptr)
    return false;
  auto *x = static_cast<elf64_x86_64_obj_tdata *>(tdata);
  tdata->local_got.refcounts = reinterpret_cast<xof_signed_vma *>(block);
  x->local_tlsdesc_gotent = reinterpret_cast<xof_vma *>(block + 8 * n);
  x->local_got_tls_type = reinterpret_cast<char *>(block + 16 * n);
  return true;
}

// Merges the GOT kind NEW_KIND of one more access into OLD_KIND; false after
// reporting a symbol used both as ordinary data and as TLS.
bool merge_got_kind(xof *abfd, const char *name, unsigned char old_kind, unsigned char new_kind,
                    unsigned char *stored) {
  if (old_kind == new_kind)
    return true;
  unsigned char kind;
  if (old_kind == GOT_KIND_UNKNOWN)
    kind = new_kind;
  else if (tls_or_gd_kind(old_kind) && new_kind == GOT_KIND_TLS_IE)
    kind = new_kind;
  else if (old_kind == GOT_KIND_TLS_IE &&
           (new_kind == GOT_KIND_TLS_GD || new_kind == GOT_KIND_TLS_GDESC))
    kind = old_kind;
  else if (tls_or_gd_kind(old_kind) && tls_or_gd_kind(new_kind))
    kind = old_kind | new_kind;
  else {
    _xof_error_handler("%B: '%s' accessed both as normal and thread local symbol", abfd, name);
    return false;
  }
  if (kind != old_kind)
    *stored = kind;
  return true;
}

// An access to an IFUNC defined in a regular object: it always goes through
// its PLT entry.
bool scan_ifunc(scan_state &st, unsigned int r_type, elf_link_hash_entry *h) {
  h->ref_regular = 1;
  h->needs_plt = 1;
  h->plt.refcount += 1;
  ensure_dynobj(st);
  auto *eh = static_cast<elf64_x86_64_link_hash_entry *>(h);
  switch (r_type) {
  case R_X86_64_64:
    h->non_got_ref = 1;
    h->pointer_equality_needed = 1;
    if (st.info->shared) {
      elf_dyn_relocs *head = eh->dyn_relocs;
      st.sreloc =
          _xof_elf_create_ifunc_dyn_reloc(st.abfd, st.info, st.sec, st.sreloc, &eh->dyn_relocs);
      if (st.sreloc == nullptr)
        return false;
      if (eh->dyn_relocs != head)
        count_global_dyn_record(st.sec);
    }
    return true;
  case R_X86_64_32:
  case R_X86_64_32S:
    h->pointer_equality_needed = 1;
    [[fallthrough]];
  case R_X86_64_PC32:
  case R_X86_64_PC64:
    h->non_got_ref = 1;
    return true;
  case R_X86_64_PLT32:
    return true;
  case R_X86_64_GOTPCREL:
  case R_X86_64_GOTPCREL64:
    // A local IFUNC's entry starts its count below zero.
    if (h->got.refcount < 0)
      h->got.refcount = 0;
    h->got.refcount += 1;
    return ensure_got(st);
  default:
    _xof_error_handler("%B: relocation %s against STT_GNU_IFUNC symbol `%s' isn't handled by %s",
                       st.abfd, elf64_x86_64_rtype_to_howto(st.abfd, r_type)->name,
                       elf_root(h)->root.string != nullptr ? elf_root(h)->root.string : "*local*",
                       "elf64_x86_64_check_relocs");
    xof_set_error(xof_error_bad_value);
    return false;
  }
}

bool note_local_dynrel_section(xof *abfd, asection *s) {
  auto *node = static_cast<elf64_x86_64_local_dynrel_section *>(
      xof_alloc(abfd, sizeof(elf64_x86_64_local_dynrel_section)));
  if (node == nullptr)
    return false;
  auto *x = static_cast<elf64_x86_64_obj_tdata *>(elf_tdata(abfd));
  node->next = x->local_dynrel_sections;
  node->sec = s;
  x->local_dynrel_sections = node;
  return true;
}

// Gives the scanned section its dynamic relocation section. A pc-relative
// reference to a global in a shared or position-independent output needs one
// only if the global turns out to bind elsewhere: when nothing shows empty
// sections, making it waits until every input is in.
bool ensure_sreloc(scan_state &st, bool may_wait) {
  if (st.sreloc != nullptr || (may_wait && st.sreloc_put_off))
    return true;
  if (may_wait && st.info->lazy_dynamic_reloc_sections) {
    if (!_xof_elf_defer_dynamic_reloc_section(st.sec, ensure_dynobj(st), 3, st.abfd, true,
                                              &st.sreloc))
      return false;
    st.sreloc_put_off = st.sreloc == nullptr;
    return true;
  }
  st.sreloc = _xof_elf_make_dynamic_reloc_section(st.sec, ensure_dynobj(st), 3, st.abfd, true);
  return st.sreloc != nullptr;
}

} // namespace

// One or more pc-relative references of a section to a global, whose record
// of dynamic relocations is made only if the global may bind elsewhere.
struct elf64_x86_64_waiting_references {
  struct reference {
    elf_link_hash_entry *h;
    asection *sec;
    xof_size_type count;
  };
  std::deque<reference> references;
};

namespace {

bool note_waiting_reference(scan_state &st, elf_link_hash_entry *h) {
  if (st.htab->waiting_references == nullptr)
    st.htab->waiting_references = new elf64_x86_64_waiting_references;
  auto &refs = st.htab->waiting_references->references;
  if (!refs.empty() && refs.back().h == h && refs.back().sec == st.sec)
    refs.back().count++;
  else
    refs.push_back({h, st.sec, 1});
  return true;
}

// The record of SEC first on the list at HEAD, pushed there from DYNOBJ's
// pool when the first one is another section's; null on failure. A global's
// new record is counted for its section.
elf_dyn_relocs *front_record(elf_dyn_relocs **head, asection *sec, xof *dynobj, bool global) {
  elf_dyn_relocs *p = *head;
  if (p != nullptr && p->sec == sec)
    return p;
  p = static_cast<elf_dyn_relocs *>(xof_alloc(dynobj, sizeof(elf_dyn_relocs)));
  if (p == nullptr)
    return nullptr;
  p->next = *head;
  p->sec = sec;
  p->count = 0;
  p->pc_count = 0;
  *head = p;
  if (global)
    count_global_dyn_record(sec);
  return p;
}

// Counts one relocation that may need a dynamic relocation.
bool count_dynamic_reloc(scan_state &st, unsigned int r_type, elf_link_hash_entry *h,
                         const Elf_Internal_Sym *isym) {
  xof_link_info *info = st.info;
  if ((st.sec->flags & SECT_ALLOCATE) == 0)
    return true;
  bool pcrel = is_pcrel(r_type);
  bool needed;
  if (info->shared)
    needed =
        !pcrel || (h != nullptr && (!binds_symbolically(info, h) ||
                                    elf_link_kind(h) == xof_link_hash_defweak || !h->def_regular));
  else
    needed = h != nullptr && (elf_link_kind(h) == xof_link_hash_defweak || !h->def_regular);
  if (!needed)
    return true;

  bool may_wait = info->shared && pcrel && h != nullptr;
  if (!ensure_sreloc(st, may_wait))
    return false;
  if (may_wait && info->lazy_dynamic_reloc_sections)
    return note_waiting_reference(st, h);

  elf_dyn_relocs **head;
  if (h != nullptr) {
    head = &static_cast<elf64_x86_64_link_hash_entry *>(h)->dyn_relocs;
  } else {
    // Relocations against a local symbol are counted where it is defined.
    asection *s = xof_section_from_elf_index(st.abfd, isym->st_shndx);
    if (s == nullptr)
      s = st.sec;
    xof_elf_section_extra *extra = xof_elf_section_extra_of(s);
    if (extra == nullptr)
      return false;
    head = reinterpret_cast<elf_dyn_relocs **>(&extra->local_dynrel);
    if (*head == nullptr && !note_local_dynrel_section(st.abfd, s))
      return false;
  }
  elf_dyn_relocs *p = front_record(head, st.sec, st.htab->dynobj, h != nullptr);
  if (p == nullptr)
    return false;
  p->count += 1;
  if (pcrel)
    p->pc_count += 1;
  return true;
}

// The link table is too big for the caches: the entry of a global that a
// relocation some places ahead names is fetched before its turn.
constexpr ptrdiff_t fetch_ahead = 4;

void fetch_global_entry(const scan_state &st, const Elf_Internal_Rela *rel) {
  unsigned long r_symndx = static_cast<unsigned long>(ELF64_R_SYM(rel->r_info));
  elf_link_hash_entry **sym_hashes = elf_sym_hashes(st.abfd);
  if (r_symndx >= st.symtab_hdr->sh_info && sym_hashes != nullptr && r_symndx < st.nsyms)
    __builtin_prefetch(sym_hashes[r_symndx - st.symtab_hdr->sh_info]);
}

// The name of the symbol a relocation names: the global H, else the local ISYM.
const char *reloc_symbol_name(xof *abfd, Elf_Internal_Shdr *symtab_hdr, elf_link_hash_entry *h,
                              Elf_Internal_Sym *isym) {
  return h != nullptr ? elf_root(h)->root.string
                      : xof_elf_sym_name(abfd, symtab_hdr, isym, nullptr);
}

bool scan_one(scan_state &st, const Elf_Internal_Rela *rel, const Elf_Internal_Rela *rel_end) {
  xof *abfd = st.abfd;
  xof_link_info *info = st.info;
  elf64_x86_64_link_hash_table *htab = st.htab;
  Elf_Internal_Shdr *symtab_hdr = st.symtab_hdr;
  unsigned long r_symndx = static_cast<unsigned long>(ELF64_R_SYM(rel->r_info));
  unsigned int r_type = static_cast<unsigned int>(ELF64_R_TYPE(rel->r_info));

  if (r_symndx >= st.nsyms) {
    _xof_error_handler("%B: bad symbol index: %d", abfd, static_cast<int>(r_symndx));
    return false;
  }

  Elf_Internal_Sym isym = {};
  elf_link_hash_entry *h = nullptr;
  if (r_symndx < symtab_hdr->sh_info) {
    Elf_Internal_Sym *cached = xof_sym_from_r_symndx(&htab->sym_cache, abfd, r_symndx);
    if (cached == nullptr)
      return false;
    isym = *cached;
    if (ELF_ST_TYPE(isym.st_info) == STT_GNU_IFUNC && r_type != R_X86_64_NONE) {
      // A local IFUNC gets an entry of its own, so that it can have PLT and GOT
      // slots; a relocation that writes nothing needs neither.
      h = elf64_x86_64_get_local_sym_hash(htab, abfd, rel, true);
      if (h == nullptr)
        return false;
      h->type = STT_GNU_IFUNC;
      h->ref_regular = 1;
      h->def_regular = 1;
      h->forced_local = 1;
      elf_link_kind(h) = xof_link_hash_defined;
      // Sizing asks whether garbage collection swept the function's section.
      elf_root(h)->u.def.section = xof_section_from_elf_index(abfd, isym.st_shndx);
      elf_root(h)->u.def.value = isym.st_value;
    }
  } else {
    h = global_entry(abfd, symtab_hdr, r_symndx);
    // A damaged file can name a symbol past its first global that has no
    // entry. It is none of the file's locals, whose tables end at the first
    // global: the relocation is left to the final link, which reports it.
    if (h == nullptr)
      return true;
  }

  if (h != nullptr) {
    switch (r_type) {
    case R_X86_64_64:
    case R_X86_64_PC32:
    case R_X86_64_PLT32:
    case R_X86_64_GOTPCREL:
    case R_X86_64_32:
    case R_X86_64_32S:
    case R_X86_64_PC64:
    case R_X86_64_GOTPCREL64:
      // The symbol may turn out to be an IFUNC once later inputs are read;
      // the sections are made once.
      if (htab->irelifunc == nullptr && htab->iplt == nullptr &&
          !_xof_elf_create_ifunc_sections(ensure_dynobj(st), info))
        return false;
      break;
    default:
      break;
    }
    // A relocation that writes nothing needs no PLT entry.
    if (h->type == STT_GNU_IFUNC && h->def_regular && r_type != R_X86_64_NONE)
      return scan_ifunc(st, r_type, h);
  }

  if (elf64_x86_64_tls_may_transition(r_type) &&
      !elf64_x86_64_tls_transition(info, abfd, st.sec, nullptr, symtab_hdr, elf_sym_hashes(abfd),
                                   &r_type, GOT_KIND_UNKNOWN, rel, rel_end, h, r_symndx))
    return false;

  switch (r_type) {
  case R_X86_64_TLSLD:
    htab->tls_ld_got.refcount += 1;
    return ensure_got(st);

  case R_X86_64_TPOFF32:
  case R_X86_64_TPOFF64:
    if (!info->executable) {
      refuse_in_shared_object(abfd, r_type, reloc_symbol_name(abfd, symtab_hdr, h, &isym));
      return false;
    }
    return true;

  case R_X86_64_GOTTPOFF:
  case R_X86_64_GOT32:
  case R_X86_64_GOTPCREL:
  case R_X86_64_TLSGD:
  case R_X86_64_GOT64:
  case R_X86_64_GOTPCREL64:
  case R_X86_64_GOTPLT64:
  case R_X86_64_GOTPC32_TLSDESC:
  case R_X86_64_TLSDESC_CALL: {
    unsigned char kind;
    switch (r_type) {
    case R_X86_64_GOTTPOFF:
      // A shared object using initial exec can only be loaded with the program.
      if (!info->executable)
        info->flags |= DF_STATIC_TLS;
      kind = GOT_KIND_TLS_IE;
      break;
    case R_X86_64_TLSGD:
      kind = GOT_KIND_TLS_GD;
      break;
    case R_X86_64_GOTPC32_TLSDESC:
    case R_X86_64_TLSDESC_CALL:
      kind = GOT_KIND_TLS_GDESC;
      break;
    default:
      kind = GOT_KIND_NORMAL;
      break;
    }
    unsigned char *stored;
    if (h != nullptr) {
      if (r_type == R_X86_64_GOTPLT64) {
        h->needs_plt = 1;
        h->plt.refcount += 1;
      }
      h->got.refcount += 1;
      stored = &static_cast<elf64_x86_64_link_hash_entry *>(h)->tls_type;
    } else {
      if (!ensure_local_arrays(abfd, symtab_hdr))
        return false;
      elf_tdata(abfd)->local_got.refcounts[r_symndx] += 1;
      stored = reinterpret_cast<unsigned char *>(
          &static_cast<elf64_x86_64_obj_tdata *>(elf_tdata(abfd))->local_got_tls_type[r_symndx]);
    }
    if (!merge_got_kind(abfd, reloc_symbol_name(abfd, symtab_hdr, h, &isym), *stored, kind, stored))
      return false;
    return ensure_got(st);
  }

  case R_X86_64_GOTOFF64:
  case R_X86_64_GOTPC32:
  case R_X86_64_GOTPC64:
    return ensure_got(st);

  case R_X86_64_PLT32:
  case R_X86_64_PLTOFF64:
    // A call to a local symbol needs no PLT entry.
    if (h != nullptr) {
      h->needs_plt = 1;
      h->plt.refcount += 1;
    }
    return r_type == R_X86_64_PLTOFF64 ? ensure_got(st) : true;

  case R_X86_64_8:
  case R_X86_64_16:
  case R_X86_64_32:
  case R_X86_64_32S:
    // These fields cannot hold a run-time address of a shared object in
    // read-only code; R_X86_64_32S has no dynamic form at all.
    if (info->shared && (st.sec->flags & SECT_ALLOCATE) != 0 &&
        ((st.sec->flags & SECT_NOT_WRITABLE) != 0 || r_type == R_X86_64_32S)) {
      refuse_in_shared_object(abfd, r_type, reloc_symbol_name(abfd, symtab_hdr, h, &isym));
      return false;
    }
    [[fallthrough]];
  case R_X86_64_64:
  case R_X86_64_PC8:
  case R_X86_64_PC16:
  case R_X86_64_PC32:
  case R_X86_64_PC64:
    if (h != nullptr && !info->executable && r_type == R_X86_64_64)
      // Should a later input define the symbol as an IFUNC, the final link
      // writes this field's relocation as one against the IFUNC.
      h->non_got_ref = 1;
    if (h != nullptr && info->executable) {
      // A function whose address is taken may need a PLT entry as its address.
      h->non_got_ref = 1;
      h->plt.refcount += 1;
      if (r_type != R_X86_64_PC32 && r_type != R_X86_64_PC64)
        h->pointer_equality_needed = 1;
    }
    return count_dynamic_reloc(st, r_type, h, &isym);

  case R_X86_64_GNU_VTINHERIT:
    return xof_elf_gc_record_vtinherit(st.info, abfd, st.sec, h, rel->r_offset);

  case R_X86_64_GNU_VTENTRY:
    if (h == nullptr) {
      XOF_FAIL();
      return true;
    }
    return xof_elf_gc_record_vtentry(st.info, abfd, st.sec, h, static_cast<xof_vma>(rel->r_addend));

  default:
    return true;
  }
}

void decrement(xof_signed_vma &count) {
  if (count > 0)
    count -= 1;
}

// The relocation types for which the scan may give a global a record of
// dynamic relocations naming the section (scan_ifunc's R_X86_64_64 among
// them). TLS transitions neither lead to nor start from any of them.
bool may_give_dyn_record(unsigned int r_type) {
  switch (r_type) {
  case R_X86_64_8:
  case R_X86_64_16:
  case R_X86_64_32:
  case R_X86_64_32S:
  case R_X86_64_64:
  case R_X86_64_PC8:
  case R_X86_64_PC16:
  case R_X86_64_PC32:
  case R_X86_64_PC64:
    return true;
  default:
    return false;
  }
}

// The sweep reads a global's kind and counts: the entry is fetched some
// relocations ahead.
constexpr ptrdiff_t sweep_fetch_ahead = 8;

void fetch_swept_entry(xof *abfd, const Elf_Internal_Shdr *symtab_hdr, xof_size_type nsyms,
                       const Elf_Internal_Rela *rel) {
  unsigned long r_symndx = static_cast<unsigned long>(ELF64_R_SYM(rel->r_info));
  elf_link_hash_entry **sym_hashes = elf_sym_hashes(abfd);
  if (sym_hashes == nullptr || r_symndx < symtab_hdr->sh_info || r_symndx >= nsyms)
    return;
  __builtin_prefetch(sym_hashes[r_symndx - symtab_hdr->sh_info]);
}

void note_swept_record(elf64_x86_64_link_hash_table *htab, elf_link_hash_entry *h,
                       asection *sec) {
  if (htab->swept_dyn_records == nullptr)
    htab->swept_dyn_records = new std::vector<std::pair<elf_link_hash_entry *, asection *>>;
  htab->swept_dyn_records->emplace_back(h, sec);
}

// The lists of dynamic-relocation records of the globals the sweep named, each
// with the dropped sections the sweep named with it. A list loses, for each
// such section, as many of its first records naming the section as the sweep
// named the pair: what searching the list once for each such relocation would
// take. The dropped sections' counts of records are not read again, and stay
// above the records listed.
class swept_lists {
public:
  explicit swept_lists(std::vector<std::pair<elf_link_hash_entry *, asection *>> *swept)
      : swept_(swept) {
    std::sort(swept->begin(), swept->end(), [](const auto &a, const auto &b) {
      return std::less<const elf_link_hash_entry *>()(a.first, b.first);
    });
    for (size_t i = 0; i < swept->size(); i++) {
      elf_link_hash_entry *h = (*swept)[i].first;
      if (i == 0 || h != (*swept)[i - 1].first)
        lists_.push_back({&static_cast<elf64_x86_64_link_hash_entry *>(h)->dyn_relocs, i, i, 0, 0, 0});
      lists_.back().last++;
      lists_.back().left++;
    }
  }

  // The records lie scattered over the pool: some lists are walked at once,
  // a record of each at a time, so that their waits overlap.
  void take() {
    for (size_t first = 0; first < lists_.size(); first += at_once) {
      size_t end = std::min(first + at_once, lists_.size());
      for (size_t i = end; i < std::min(end + at_once, lists_.size()); i++)
        __builtin_prefetch(lists_[i].pp);
      slots_.clear();
      for (size_t i = first; i < end; i++)
        fill_slots(&lists_[i]);
      for (bool busy = true; busy;) {
        busy = false;
        for (size_t i = first; i < end; i++)
          busy |= step(&lists_[i]);
      }
    }
  }

private:
  static constexpr size_t at_once = 8;

  // How often the sweep named a section with the list's global; a list's
  // sections are found by their address in its own small table.
  struct slot {
    const asection *sec;
    size_t times;
  };
  struct list {
    elf_dyn_relocs **pp; // where the next record to look at hangs
    size_t first, last;  // its pairs in swept_
    size_t left;         // records still to take
    size_t table;        // its table in slots_
    size_t bits;         // log2 of the table's size
  };

  static size_t slot_of(const asection *sec, size_t bits) {
    return static_cast<size_t>((reinterpret_cast<std::uintptr_t>(sec) >> 3) *
                               0x9e3779b97f4a7c15ull >> (64 - bits));
  }

  slot *find(const list &l, const asection *sec) {
    size_t mask = (size_t{1} << l.bits) - 1;
    for (size_t i = slot_of(sec, l.bits);; i = (i + 1) & mask) {
      slot &s = slots_[l.table + i];
      if (s.sec == sec || s.sec == nullptr)
        return &s;
    }
  }

  void fill_slots(list *l) {
    l->bits = 1;
    while ((size_t{1} << l->bits) < 2 * (l->last - l->first))
      l->bits++;
    l->table = slots_.size();
    slots_.resize(slots_.size() + (size_t{1} << l->bits), slot{nullptr, 0});
    for (size_t i = l->first; i < l->last; i++) {
      slot *s = find(*l, (*swept_)[i].second);
      s->sec = (*swept_)[i].second;
      s->times++;
    }
  }

  // Looks at L's next record; false once L is done.
  bool step(list *l) {
    if (l->left == 0 || *l->pp == nullptr)
      return false;
    elf_dyn_relocs *p = *l->pp;
    slot *s = find(*l, p->sec);
    if (s->sec != nullptr && s->times != 0) {
      s->times--;
      l->left--;
      *l->pp = p->next;
    } else {
      l->pp = &p->next;
    }
    if (*l->pp != nullptr)
      __builtin_prefetch(*l->pp);
    return true;
  }

  std::vector<std::pair<elf_link_hash_entry *, asection *>> *swept_;
  std::vector<list> lists_;
  std::vector<slot> slots_;
};

bool may_get_sreloc(const asection *s) {
  return (s->flags & (SECT_HAS_RELOCS | SECT_ALLOCATE)) == (SECT_HAS_RELOCS | SECT_ALLOCATE) &&
         s->reloc_count != 0 &&
         (s->output_section == nullptr || !xof_is_abs_section(s->output_section));
}

// The first section from S on that the scan will reach and that may be given
// a dynamic relocation section.
asection *next_sreloc_candidate(asection *s) {
  while (s != nullptr && !may_get_sreloc(s))
    s = s->next;
  return s;
}

// Making a dynamic relocation section waits on the dynamic object's big
// section table, first for the bucket, then for the entry it holds. The scan
// keeps the next few sections that may need one: a section's bucket is
// fetched as it joins them, its entry once it is the next to be scanned.
void fetch_sreloc_ahead(elf64_x86_64_link_hash_table *htab, xof *abfd, asection *sec) {
  xof *dynobj = htab->dynobj;
  if (dynobj == nullptr || !may_get_sreloc(sec))
    return;
  constexpr unsigned int ahead = sizeof htab->sreloc_ahead / sizeof htab->sreloc_ahead[0];
  auto slot = [htab](unsigned int i) -> auto & {
    return htab->sreloc_ahead[(htab->sreloc_first + i) % ahead];
  };
  if (htab->sreloc_count != 0 && slot(0).sec == sec) {
    htab->sreloc_first = (htab->sreloc_first + 1) % ahead;
    htab->sreloc_count--;
  } else {
    htab->sreloc_count = 0;
  }
  // A bucket fetched only now is not waited for.
  bool next_was_kept = htab->sreloc_count != 0;
  asection *last = htab->sreloc_count != 0 ? slot(htab->sreloc_count - 1).sec : sec;
  while (htab->sreloc_count < ahead) {
    asection *next = next_sreloc_candidate(last->next);
    if (next == nullptr)
      break;
    auto &s = slot(htab->sreloc_count++);
    s.sec = next;
    _xof_elf_fetch_dynamic_reloc_section(next, dynobj, abfd, true, &s.cursor);
    last = next;
  }
  if (next_was_kept)
    xof_hash_prefetch_advance(&dynobj->section_htab, &slot(0).cursor);
}

} // namespace

xof_boolean elf64_x86_64_check_relocs(xof *abfd, xof_link_info *info, asection *sec,
                                      const Elf_Internal_Rela *relocs) {
  if (info->relocatable)
    return true;
  if (elf_tdata(abfd)->object_id != X86_64_ELF_DATA)
    XOF_FAIL();
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return false;

  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  if (info->shared)
    fetch_sreloc_ahead(htab, abfd, sec);
  scan_state st = {abfd, info, sec, htab, symtab_hdr, symbol_count(symtab_hdr)};
  const Elf_Internal_Rela *rel_end = relocs + sec->reloc_count;
  // Most sections have few relocations: those the loop would reach before
  // fetching ahead are fetched together first.
  for (const Elf_Internal_Rela *rel = relocs; rel < rel_end && rel < relocs + fetch_ahead; rel++)
    fetch_global_entry(st, rel);
  for (const Elf_Internal_Rela *rel = relocs; rel < rel_end; rel++) {
    if (rel_end - rel > fetch_ahead)
      fetch_global_entry(st, rel + fetch_ahead);
    if (!scan_one(st, rel, rel_end))
      return false;
  }
  return true;
}

xof_boolean elf64_x86_64_gc_sweep_end(xof_link_info *info) {
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr || htab->swept_dyn_records == nullptr)
    return true;
  swept_lists(htab->swept_dyn_records).take();
  delete htab->swept_dyn_records;
  htab->swept_dyn_records = nullptr;
  return true;
}

asection *elf64_x86_64_gc_mark_hook(asection *sec, xof_link_info *info, Elf_Internal_Rela *rel,
                                    elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  if (h != nullptr) {
    unsigned int r_type = static_cast<unsigned int>(ELF64_R_TYPE(rel->r_info));
    if (r_type == R_X86_64_GNU_VTINHERIT || r_type == R_X86_64_GNU_VTENTRY)
      return nullptr;
  }
  return _xof_elf_gc_mark_hook(sec, info, rel, h, sym);
}

xof_boolean elf64_x86_64_gc_sweep_hook(xof *abfd, xof_link_info *info, asection *sec,
                                       const Elf_Internal_Rela *relocs) {
  if (info->relocatable)
    return true;
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return false;

  if (xof_elf_section_extra *extra = elf_section_data(sec)->extra; extra != nullptr)
    extra->local_dynrel = nullptr;

  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  xof_signed_vma *local_counts = elf_tdata(abfd)->local_got.refcounts;
  xof_size_type nsyms = symbol_count(symtab_hdr);
  const Elf_Internal_Rela *rel_end = relocs + sec->reloc_count;
  for (const Elf_Internal_Rela *rel = relocs; rel < rel_end && rel < relocs + sweep_fetch_ahead;
       rel++)
    fetch_swept_entry(abfd, symtab_hdr, nsyms, rel);
  for (const Elf_Internal_Rela *rel = relocs; rel < rel_end; rel++) {
    if (rel_end - rel > sweep_fetch_ahead)
      fetch_swept_entry(abfd, symtab_hdr, nsyms, rel + sweep_fetch_ahead);
    unsigned long r_symndx = static_cast<unsigned long>(ELF64_R_SYM(rel->r_info));
    unsigned int r_type = static_cast<unsigned int>(ELF64_R_TYPE(rel->r_info));
    // The scan refused the file of a relocation with a bad index.
    if (r_symndx >= nsyms)
      continue;

    elf_link_hash_entry *h = nullptr;
    if (r_symndx >= symtab_hdr->sh_info) {
      h = global_entry(abfd, symtab_hdr, r_symndx);
      // As in the scan: a symbol past the first global without an entry is
      // none of the file's locals.
      if (h == nullptr)
        continue;
      // The record the scan may have given H for this relocation goes at the
      // end of the sweep: a global's list holds the records of many sections
      // dropped one after another, and is then walked once for all of them.
      if (h != nullptr && global_dyn_records(sec) != 0 && may_give_dyn_record(r_type))
        note_swept_record(htab, h, sec);
    }

    if (elf64_x86_64_tls_may_transition(r_type) &&
        !elf64_x86_64_tls_transition(info, abfd, sec, nullptr, symtab_hdr, elf_sym_hashes(abfd),
                                     &r_type, GOT_KIND_UNKNOWN, rel, rel_end, h, r_symndx))
      return false;

    switch (r_type) {
    case R_X86_64_TLSLD:
      decrement(htab->tls_ld_got.refcount);
      break;

    case R_X86_64_TLSGD:
    case R_X86_64_GOTPC32_TLSDESC:
    case R_X86_64_TLSDESC_CALL:
    case R_X86_64_GOTTPOFF:
    case R_X86_64_GOT32:
    case R_X86_64_GOTPCREL:
    case R_X86_64_GOT64:
    case R_X86_64_GOTPCREL64:
    case R_X86_64_GOTPLT64:
      if (h != nullptr) {
        if (r_type == R_X86_64_GOTPLT64)
          decrement(h->plt.refcount);
        decrement(h->got.refcount);
      } else if (local_counts != nullptr) {
        decrement(local_counts[r_symndx]);
      }
      break;

    case R_X86_64_8:
    case R_X86_64_16:
    case R_X86_64_32:
    case R_X86_64_64:
    case R_X86_64_32S:
    case R_X86_64_PC8:
    case R_X86_64_PC16:
    case R_X86_64_PC32:
    case R_X86_64_PC64:
      if (info->shared)
        break;
      [[fallthrough]];
    case R_X86_64_PLT32:
    case R_X86_64_PLTOFF64:
      if (h != nullptr)
        decrement(h->plt.refcount);
      break;

    default:
      break;
    }
  }
  return true;
}

namespace {

// Whether sizing would take every pc-relative count off H's records, whatever
// the rest of the link does: H is defined in a regular object, and nothing
// still to come can make a reference to it bind elsewhere.
bool pc_counts_will_go(elf_link_hash_entry *h, const xof_link_info *info) {
  if (h->type == STT_GNU_IFUNC || !h->def_regular ||
      (elf_link_kind(h) != xof_link_hash_defined && elf_link_kind(h) != xof_link_hash_defweak))
    return false;
  return info->executable || ELF_ST_VISIBILITY(h->other) != STV_DEFAULT || h->forced_local;
}

// Gives the reference's global the record the scan would have given it.
bool record_waiting_reference(elf64_x86_64_link_hash_table *htab,
                              const elf64_x86_64_waiting_references::reference &r,
                              elf_link_hash_entry *h) {
  elf_dyn_relocs *p = front_record(&static_cast<elf64_x86_64_link_hash_entry *>(h)->dyn_relocs,
                                   r.sec, htab->dynobj, true);
  if (p == nullptr)
    return false;
  p->count += r.count;
  p->pc_count += r.count;
  return true;
}

} // namespace

void elf64_x86_64_forget_waiting_references(elf64_x86_64_link_hash_table *htab) {
  delete htab->waiting_references;
  htab->waiting_references = nullptr;
}

xof_boolean elf64_x86_64_make_deferred_dynamic_reloc_sections(xof_link_info *info,
                                                             xof_boolean every_one) {
  // Only this back end's scan, with its own table, puts anything off.
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return true;
  std::unordered_set<const asection *> filled;
  bool ok = true;
  if (elf64_x86_64_waiting_references *waiting = htab->waiting_references; waiting != nullptr) {
    for (const auto &r : waiting->references) {
      // The global may have become an alias of a versioned definition since.
      elf_link_hash_entry *h = elf_follow_links(r.h);
      if (pc_counts_will_go(h, info))
        continue;
      ok &= record_waiting_reference(htab, r, h);
      if (elf_section_data(r.sec)->sreloc == nullptr)
        filled.insert(r.sec);
    }
    elf64_x86_64_forget_waiting_references(htab);
  }
  return ok &&
         _xof_elf_make_deferred_dynamic_reloc_sections(htab->dynobj, every_one ? nullptr : &filled);
}
