// Section garbage collection: every input section reachable from the roots
// through relocations, section groups and .eh_frame FDEs is marked, every
// other one is dropped from the output. Also the relocation cookies that the
// collector and the .stab and .eh_frame pruners walk, and the bookkeeping of
// virtual-table entries that nobody uses.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "elf/common.h"
#include "xof/elf-eh-frame.h"
#include "xof/elf-link.h"
#include "xof/elf-reloc-prefetch.h"
#include "xof/elflink.h"
#include "xof/libxof.h"

// ---------------------------------------------------------------------------
// Relocation cookies

xof_boolean init_reloc_cookie(elf_reloc_cookie *cookie, xof_link_info *info, xof *file) {
  const elf_backend_data *bed = get_elf_backend_data(file);
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(file)->symtab_hdr;
  cookie->axof = file;
  cookie->sym_hashes = elf_sym_hashes(file);
  cookie->bad_symtab = elf_tdata(file)->bad_symtab;
  cookie->symcount = symtab_hdr->sh_size / bed->s->sizeof_sym;
  if (cookie->bad_symtab) {
    cookie->locsymcount = cookie->symcount;
    cookie->extsymoff = 0;
  } else {
    cookie->locsymcount = symtab_hdr->sh_info;
    cookie->extsymoff = symtab_hdr->sh_info;
  }
  cookie->r_sym_shift = bed->s->arch_size == 32 ? 8 : 32;
  cookie->rels = cookie->rel = cookie->relend = nullptr;
  // Each cookie converts its own copy of the local symbols: kept for the whole link they
  // would take room the later phases could reuse.
  cookie->locsyms = nullptr;
  if (cookie->locsymcount != 0) {
    cookie->locsyms =
        xof_elf_get_elf_syms(file, symtab_hdr, cookie->locsymcount, 0, nullptr, nullptr, nullptr);
    if (cookie->locsyms == nullptr) {
      if (info->callbacks != nullptr && info->callbacks->einfo != nullptr)
        info->callbacks->einfo("%P%X: can not read symbols: %E\n");
      return false;
    }
  }
  return true;
}

void fini_reloc_cookie(elf_reloc_cookie *cookie, xof *) {
  free(cookie->locsyms);
  cookie->locsyms = nullptr;
}

xof_boolean init_reloc_cookie_rels(elf_reloc_cookie *cookie, xof_link_info *info, xof *file,
                                   asection *sec) {
  if ((sec->flags & SECT_HAS_RELOCS) == 0 || sec->reloc_count == 0) {
    cookie->rels = cookie->rel = cookie->relend = nullptr;
    return true;
  }
  const elf_backend_data *bed = get_elf_backend_data(file);
  cookie->rels = _xof_elf_link_read_relocs(file, sec, nullptr, nullptr, info->keep_memory);
  if (cookie->rels == nullptr)
    return false;
  cookie->rel = cookie->rels;
  cookie->relend = cookie->rels + sec->reloc_count * bed->s->int_rels_per_ext_rel;
  return true;
}

void fini_reloc_cookie_rels(elf_reloc_cookie *cookie, asection *sec) {
  if (cookie->rels != nullptr && cookie->rels != elf_section_data(sec)->relocs)
    free(cookie->rels);
  cookie->rels = cookie->rel = cookie->relend = nullptr;
}

xof_boolean init_reloc_cookie_for_section(elf_reloc_cookie *cookie, xof_link_info *info,
                                          asection *sec) {
  if (!init_reloc_cookie(cookie, info, sec->owner))
    return false;
  if (!init_reloc_cookie_rels(cookie, info, sec->owner, sec)) {
    fini_reloc_cookie(cookie, sec->owner);
    return false;
  }
  return true;
}

void fini_reloc_cookie_for_section(elf_reloc_cookie *cookie, asection *sec) {
  fini_reloc_cookie_rels(cookie, sec);
  fini_reloc_cookie(cookie, sec->owner);
}

elf_link_hash_entry *elf_reloc_cookie_global(const elf_reloc_cookie *cookie,
                                             unsigned long r_symndx) {
  if (cookie->sym_hashes == nullptr || r_symndx < cookie->extsymoff ||
      r_symndx >= cookie->symcount)
    return nullptr;
  elf_link_hash_entry *h = cookie->sym_hashes[r_symndx - cookie->extsymoff];
  return h != nullptr ? elf_follow_links(h) : nullptr;
}

bool elf_reloc_cookie_is_global(const elf_reloc_cookie *cookie, unsigned long r_symndx) {
  return r_symndx >= cookie->locsymcount ||
         ELF_ST_BIND(cookie->locsyms[r_symndx].st_info) != STB_LOCAL;
}

// ---------------------------------------------------------------------------
// Marking

namespace {

bool is_elf_input(const xof *abfd) {
  return abfd->xvec->flavour == xof_target_elf_flavour && abfd->tdata != nullptr;
}

bool starts_with(const char *s, const char *prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

} // namespace

namespace {
// How many sections marking has made roots of, through __start_ and __stop_.
unsigned long roots_added_while_marking = 0;
} // namespace

asection *_xof_elf_gc_mark_hook(asection *sec, xof_link_info *info, Elf_Internal_Rela *,
                                elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  if (h == nullptr)
    return xof_section_from_elf_index(sec->owner, sym->st_shndx);
  switch (elf_link_kind(h)) {
  case xof_link_hash_defined:
  case xof_link_hash_defweak:
    return elf_root(h)->u.def.section;
  case xof_link_hash_common:
    return elf_root(h)->u.c.p->section;
  case xof_link_hash_undefined:
  case xof_link_hash_undefweak: {
    // __start_SEC and __stop_SEC keep every input section named SEC.
    const char *name = elf_root(h)->root.string;
    const char *sec_name = nullptr;
    if (starts_with(name, "__start_") && name[8] != '\0')
      sec_name = name + 8;
    else if (starts_with(name, "__stop_") && name[7] != '\0')
      sec_name = name + 7;
    if (sec_name != nullptr)
      for (xof *i = info->input_xofs; i != nullptr; i = i->link_next)
        for (asection *s = i->sections; s != nullptr; s = s->next)
          if (strcmp(s->name, sec_name) == 0 && (s->flags & SECT_GC_ROOT) == 0) {
            s->flags |= SECT_GC_ROOT;
            roots_added_while_marking++;
          }
    return nullptr;
  }
  default:
    return nullptr;
  }
}

asection *_xof_elf_gc_mark_rsec(xof_link_info *info, asection *sec,
                                elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie) {
  unsigned long r_symndx = static_cast<unsigned long>(cookie->rel->r_info >> cookie->r_sym_shift);
  if (r_symndx == 0)
    return nullptr;
  if (elf_reloc_cookie_is_global(cookie, r_symndx)) {
    elf_link_hash_entry *h = elf_reloc_cookie_global(cookie, r_symndx);
    if (h == nullptr)
      return nullptr;
    return gc_mark_hook(sec, info, cookie->rel, h, nullptr);
  }
  return gc_mark_hook(sec, info, cookie->rel, nullptr, &cookie->locsyms[r_symndx]);
}

xof_boolean _xof_elf_gc_mark_reloc(xof_link_info *info, asection *sec,
                                   elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie) {
  asection *rsec = _xof_elf_gc_mark_rsec(info, sec, gc_mark_hook, cookie);
  if (rsec == nullptr || rsec->gc_mark || xof_is_const_section(rsec) || rsec->owner == nullptr)
    return true;
  if (!is_elf_input(rsec->owner)) {
    rsec->gc_mark = 1;
    return true;
  }
  return _xof_elf_gc_mark(info, rsec, gc_mark_hook);
}

namespace {

struct pending_mark {
  asection *sec;
  elf_gc_mark_hook_fn gc_mark_hook;
};

// Sections marked but not yet followed while a marking runs: the walk keeps
// its own stack, so a long chain of references cannot exhaust the process's.
std::vector<pending_mark> *pending_marks = nullptr;

// The file part of the relocation cookies (the symbols and their counts),
// set up once per file for a whole collection rather than once per section
// followed. A file's entry stays until the collection ends.
class file_cookies {
public:
  file_cookies() = default;
  file_cookies(const file_cookies &) = delete;
  file_cookies &operator=(const file_cookies &) = delete;
  ~file_cookies() {
    for (entry &e : entries_)
      fini_reloc_cookie(&e.cookie, e.file);
  }

  // FILE's cookie without relocations; null (after the message) when its
  // symbols cannot be read.
  const elf_reloc_cookie *of(xof_link_info *info, xof *file) {
    if (file->id >= slot_of_id_.size())
      slot_of_id_.resize(file->id + 1, none);
    unsigned &slot = slot_of_id_[file->id];
    if (slot != none)
      return &entries_[slot].cookie;
    elf_reloc_cookie cookie;
    if (!init_reloc_cookie(&cookie, info, file))
      return nullptr;
    slot = static_cast<unsigned>(entries_.size());
    entries_.push_back({file, cookie});
    return &entries_.back().cookie;
  }

private:
  static constexpr unsigned none = ~0u;
  struct entry {
    xof *file;
    elf_reloc_cookie cookie;
  };
  std::vector<unsigned> slot_of_id_;
  std::vector<entry> entries_;
};

// The file cookies of the collection under way, when one is.
file_cookies *collection_cookies = nullptr;

// Calls F with each relocation of COOKIE's section inside the .eh_frame entry ENT.
template <class F> bool for_each_entry_reloc(const elf_reloc_cookie *cookie, const eh_cie_fde *ent,
                                              F &&f) {
  xof_size_type count = static_cast<xof_size_type>(cookie->relend - cookie->rels);
  Elf_Internal_Rela *rel =
      ent->reloc_index < count ? cookie->rels + ent->reloc_index : cookie->relend;
  for (; rel < cookie->relend && rel->r_offset < ent->offset + ent->size; rel++)
    if (!f(rel))
      return false;
  return true;
}

// Calls F with each FDE of SEC and, the first time one is met, with its CIE:
// a CIE's relocations (its personality routine) are marked once.
template <class F> bool for_each_fde_entry(asection *sec, F &&f) {
  for (eh_cie_fde *fde = elf_section_data(sec)->fde_list; fde != nullptr;
       fde = eh_next_fde(fde)) {
    if (!f(fde))
      return false;
    eh_cie_fde *cie = eh_fde_cie(fde);
    if (!cie->u.record->gc_mark) {
      cie->u.record->gc_mark = 1;
      if (!f(cie))
        return false;
    }
  }
  return true;
}

// The relocation of FDE's initial location. Parsing followed it to the
// section whose list holds the FDE, so marking through it again would only
// find that section marked already. Null when there is none.
const Elf_Internal_Rela *initial_location_reloc(const elf_reloc_cookie *cookie,
                                                const eh_cie_fde *fde) {
  const Elf_Internal_Rela *found = nullptr;
  for_each_entry_reloc(cookie, fde, [&](const Elf_Internal_Rela *rel) {
    if (rel->r_offset != fde->offset + 8)
      return true;
    found = rel;
    return false;
  });
  return found;
}

// One relocation to mark: of a section being followed, or of the .eh_frame
// entries describing it.
struct reloc_ref {
  elf_reloc_cookie *cookie;
  Elf_Internal_Rela *rel;
  asection *sec;
  elf_gc_mark_hook_fn gc_mark_hook;
  // How far the look-ahead got on the way to the target: the symbol's slot
  // (a local symbol or a hash-table slot), then the hash entry or the header
  // of the local symbol's section; null once there is nothing to follow.
  const void *ahead;
  // The section defining the symbol, when the look-ahead found one: the
  // section the mark hook would answer with.
  const asection *target;
  bool global;
};

// Marking waits on memory at nearly every relocation: for the relocation
// itself, then along the way to its target section. Each stage is fetched
// some relocations ahead of the one being marked, and keeps in the
// relocation's entry what it reached, for the next stage to start from.
class target_prefetch {
public:
  static constexpr size_t reloc_ahead = 32;
  static constexpr size_t slot_ahead = 22;
  static constexpr size_t first_ahead = 14;
  static constexpr size_t second_ahead = 6;

  static void fetch_reloc(const reloc_ref &r) { __builtin_prefetch(r.rel); }

  static void fetch_slot(reloc_ref &r) {
    const elf_reloc_cookie *c = r.cookie;
    unsigned long r_symndx = elf_reloc_prefetch::symndx(c, r.rel);
    r.global = r_symndx >= c->locsymcount;
    if (r.global)
      r.ahead = elf_reloc_prefetch::global_slot(c, r_symndx);
    else
      r.ahead = r_symndx != 0 && c->locsyms != nullptr ? &c->locsyms[r_symndx] : nullptr;
    if (r.ahead != nullptr)
      __builtin_prefetch(r.ahead);
  }

  static void fetch_first(reloc_ref &r) {
    if (r.ahead == nullptr)
      return;
    if (r.global) {
      r.ahead = *static_cast<elf_link_hash_entry *const *>(r.ahead);
    } else {
      const auto *sym = static_cast<const Elf_Internal_Sym *>(r.ahead);
      xof *file = r.cookie->axof;
      // A symbol of the local part that is not local is looked up as a
      // global by the walk itself.
      r.ahead = sym->st_shndx < elf_numsections(file) && ELF_ST_BIND(sym->st_info) == STB_LOCAL
                    ? elf_elfsections(file)[sym->st_shndx]
                    : nullptr;
    }
    if (r.ahead != nullptr)
      __builtin_prefetch(r.ahead);
  }

  // Only the line of the mark: the rest of the section is read for the few
  // targets not marked yet.
  static void fetch_second(reloc_ref &r) {
    if (r.ahead == nullptr)
      return;
    if (r.global) {
      const auto *h = static_cast<const elf_link_hash_entry *>(r.ahead);
      if (elf_root(h)->type == xof_link_hash_defined || elf_root(h)->type == xof_link_hash_defweak)
        r.target = elf_root(h)->u.def.section;
    } else {
      r.target = static_cast<const Elf_Internal_Shdr *>(r.ahead)->xof_section;
    }
    if (r.target != nullptr)
      __builtin_prefetch(&r.target->flags);
  }
};

// Follows what marked sections keep: their groups, their relocations'
// targets and what their FDEs refer to. The sections are followed some at a
// time, so the memory each one needs can be fetched while the others are
// followed; what ends up marked does not depend on the order.
class section_batch {
public:
  explicit section_batch(file_cookies *files) : files_(files) { cookies_.reserve(2 * batch_size); }

  // Takes the next sections to follow from the top of WORK.
  void take(std::vector<pending_mark> *work) {
    marks_.clear();
    while (marks_.size() < batch_size && !work->empty()) {
      marks_.push_back(work->back());
      work->pop_back();
    }
  }

  bool follow(xof_link_info *info) {
    fetch_section_data();
    mark_groups(info);
    bool ok = open_cookies(info) && mark_relocs(info);
    close_cookies();
    return ok;
  }

private:
  static constexpr size_t batch_size = 32;

  struct open_cookie {
    elf_reloc_cookie cookie;
    asection *sec;
  };

  static bool follows_relocs(const asection *sec) {
    return (sec->flags & SECT_HAS_RELOCS) != 0 && sec->reloc_count > 0 &&
           sec != elf_tdata(sec->owner)->eh_frame_section;
  }

  static asection *fde_section(const asection *sec) {
    asection *eh_frame = elf_tdata(sec->owner)->eh_frame_section;
    return eh_frame != nullptr && elf_section_data(sec)->fde_list != nullptr ? eh_frame : nullptr;
  }

  void fetch_section_data() const {
    for (const pending_mark &m : marks_) {
      __builtin_prefetch(&m.sec->used_by_xof);
      __builtin_prefetch(&m.sec->reloc_count);
    }
    for (const pending_mark &m : marks_) {
      xof_elf_section_data *data = elf_section_data(m.sec);
      __builtin_prefetch(&data->relocs);
      __builtin_prefetch(&data->fde_list);
    }
    for (const pending_mark &m : marks_)
      if (eh_cie_fde *fde = elf_section_data(m.sec)->fde_list)
        __builtin_prefetch(&fde->reloc_index);
  }

  // Marking one member of a group marks the whole ring.
  void mark_groups(xof_link_info *info) const {
    for (const pending_mark &m : marks_) {
      asection *group_sec = elf_section_data(m.sec)->next_in_group;
      if (group_sec != nullptr && !group_sec->gc_mark)
        _xof_elf_gc_mark(info, group_sec, m.gc_mark_hook); // only queues it
    }
  }

  elf_reloc_cookie *open(xof_link_info *info, asection *sec) {
    const elf_reloc_cookie *file_cookie = files_->of(info, sec->owner);
    if (file_cookie == nullptr)
      return nullptr;
    cookies_.push_back({*file_cookie, sec});
    open_cookie &c = cookies_.back();
    if (init_reloc_cookie_rels(&c.cookie, info, sec->owner, sec))
      return &c.cookie;
    cookies_.pop_back();
    return nullptr;
  }

  // The cookies of each section and of its FDEs, in the order a section at
  // a time would use them; then the relocations to mark, in that order.
  bool open_cookies(xof_link_info *info) {
    refs_.clear();
    reloc_cookie_.assign(marks_.size(), nullptr);
    fde_cookie_.assign(marks_.size(), nullptr);
    for (size_t i = 0; i < marks_.size(); i++) {
      asection *sec = marks_[i].sec;
      if (follows_relocs(sec) && (reloc_cookie_[i] = open(info, sec)) == nullptr)
        return false;
      if (asection *eh_frame = fde_section(sec)) {
        elf_reloc_cookie *cookie = open(info, eh_frame);
        if (cookie == nullptr)
          return false;
        fde_cookie_[i] = cookie;
      }
    }
    // By now the FDEs fetched with the sections' data are at hand.
    for (size_t i = 0; i < marks_.size(); i++)
      if (const elf_reloc_cookie *cookie = fde_cookie_[i]) {
        xof_size_type first = elf_section_data(marks_[i].sec)->fde_list->reloc_index;
        if (first < static_cast<xof_size_type>(cookie->relend - cookie->rels))
          __builtin_prefetch(cookie->rels + first);
      }
    for (size_t i = 0; i < marks_.size(); i++) {
      const pending_mark &m = marks_[i];
      if (elf_reloc_cookie *cookie = reloc_cookie_[i])
        for (Elf_Internal_Rela *rel = cookie->rel; rel < cookie->relend; rel++)
          refs_.push_back({cookie, rel, m.sec, m.gc_mark_hook, nullptr, nullptr, false});
      if (elf_reloc_cookie *cookie = fde_cookie_[i]) {
        asection *eh_frame = elf_tdata(m.sec->owner)->eh_frame_section;
        for_each_fde_entry(m.sec, [&](eh_cie_fde *ent) {
          const Elf_Internal_Rela *skip = ent->cie ? nullptr : initial_location_reloc(cookie, ent);
          return for_each_entry_reloc(cookie, ent, [&](Elf_Internal_Rela *rel) {
            if (rel != skip)
              refs_.push_back({cookie, rel, eh_frame, m.gc_mark_hook, nullptr, nullptr, false});
            return true;
          });
        });
      }
    }
    return true;
  }

  void close_cookies() {
    for (open_cookie &c : cookies_)
      fini_reloc_cookie_rels(&c.cookie, c.sec);
    cookies_.clear();
  }

  // The walk starts early enough for every relocation to pass each stage of
  // the look-ahead before its turn.
  bool mark_relocs(xof_link_info *info) {
    auto n = static_cast<ptrdiff_t>(refs_.size());
    auto ahead = [&](ptrdiff_t i, size_t by) -> reloc_ref * {
      ptrdiff_t k = i + static_cast<ptrdiff_t>(by);
      return k >= 0 && k < n ? &refs_[static_cast<size_t>(k)] : nullptr;
    };
    for (ptrdiff_t i = -static_cast<ptrdiff_t>(target_prefetch::reloc_ahead); i < n; i++) {
      if (reloc_ref *r = ahead(i, target_prefetch::reloc_ahead))
        target_prefetch::fetch_reloc(*r);
      if (reloc_ref *r = ahead(i, target_prefetch::slot_ahead))
        target_prefetch::fetch_slot(*r);
      if (reloc_ref *r = ahead(i, target_prefetch::first_ahead))
        target_prefetch::fetch_first(*r);
      if (reloc_ref *r = ahead(i, target_prefetch::second_ahead))
        target_prefetch::fetch_second(*r);
      if (i < 0)
        continue;
      const reloc_ref &r = refs_[static_cast<size_t>(i)];
      // Most targets are marked already, and the hook would only name them.
      if (r.target != nullptr && r.target->gc_mark)
        continue;
      r.cookie->rel = r.rel;
      if (!_xof_elf_gc_mark_reloc(info, r.sec, r.gc_mark_hook, r.cookie))
        return false;
    }
    return true;
  }

  file_cookies *files_;
  std::vector<pending_mark> marks_;
  std::vector<open_cookie> cookies_; // never grows past its first reserve
  std::vector<elf_reloc_cookie *> reloc_cookie_;
  std::vector<elf_reloc_cookie *> fde_cookie_;
  std::vector<reloc_ref> refs_;
};

} // namespace

xof_boolean _xof_elf_gc_mark(xof_link_info *info, asection *sec, elf_gc_mark_hook_fn gc_mark_hook) {
  sec->gc_mark = 1;
  if (pending_marks != nullptr) {
    pending_marks->push_back({sec, gc_mark_hook});
    return true;
  }
  std::vector<pending_mark> work = {{sec, gc_mark_hook}};
  pending_marks = &work;
  file_cookies own_cookies;
  section_batch batch(collection_cookies != nullptr ? collection_cookies : &own_cookies);
  bool ok = true;
  while (ok && !work.empty()) {
    batch.take(&work);
    ok = batch.follow(info);
  }
  pending_marks = nullptr;
  return ok;
}

xof_boolean _xof_elf_gc_mark_fdes(xof_link_info *info, asection *sec, asection *eh_frame,
                                  elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie) {
  return for_each_fde_entry(sec, [&](eh_cie_fde *ent) {
    return for_each_entry_reloc(cookie, ent, [&](Elf_Internal_Rela *rel) {
      cookie->rel = rel;
      return _xof_elf_gc_mark_reloc(info, eh_frame, gc_mark_hook, cookie);
    });
  });
}

// ---------------------------------------------------------------------------
// Roots

namespace {

// Makes the section that defines NAME a root, when the name has a definition
// outside *ABS*.
void keep_definition_of(xof_link_info *info, const char *name) {
  elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), name, false, false, false);
  if (h == nullptr)
    return;
  h = elf_follow_links(h);
  if ((elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak) &&
      !xof_is_abs_section(elf_root(h)->u.def.section))
    elf_root(h)->u.def.section->flags |= SECT_GC_ROOT;
}

// DT_INIT and DT_FINI name the -init and -fini functions, so their code stays;
// swept, the tags would send the loader to address 0.
void keep_init_and_fini(xof_link_info *info) {
  if (!elf_hash_table(info)->dynamic_sections_created)
    return;
  for (const char *name : {info->init_function, info->fini_function})
    if (name != nullptr)
      keep_definition_of(info, name);
}

} // namespace

void _xof_elf_gc_keep(xof_link_info *info) {
  for (xof_sym_chain *sym = info->gc_sym_list; sym != nullptr; sym = sym->next)
    keep_definition_of(info, sym->name);
}

namespace {

// Whether an executable exports H: under --export-dynamic or when the dynamic
// list names it, and then, as the export of dynamic symbols decides, only when
// a version script gives it a version that does not hide it. A name with its
// own version is exported whatever the script says.
bool executable_exports(const xof_link_info *info, elf_link_hash_entry *h) {
  if (!info->export_dynamic && !h->dynamic)
    return false;
  if (info->version_info == nullptr || strchr(h->root.string, '@') != nullptr)
    return true;
  xof_boolean hide = false;
  return xof_find_version_for_sym(info->version_info, h->root.string, &hide) != nullptr && !hide;
}

} // namespace

xof_boolean xof_elf_gc_mark_dynamic_ref_symbol(elf_link_hash_entry *h, void *inf) {
  auto *info = static_cast<xof_link_info *>(inf);
  if (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  bool exported = !info->executable || executable_exports(info, h);
  if ((elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak) &&
      (h->ref_dynamic ||
       (exported && h->def_regular && ELF_ST_VISIBILITY(h->other) != STV_INTERNAL &&
        ELF_ST_VISIBILITY(h->other) != STV_HIDDEN)))
    elf_root(h)->u.def.section->flags |= SECT_GC_ROOT;
  return true;
}

// ---------------------------------------------------------------------------
// Virtual tables

struct elf_vtable_records {
  std::unordered_map<const elf_link_hash_entry *, elf_link_virtual_table_entry *> of_entry;
};

elf_link_virtual_table_entry *xof_elf_gc_vtable(const elf_link_hash_table *htab,
                                                const elf_link_hash_entry *h) {
  if (htab->vtables == nullptr)
    return nullptr;
  auto it = htab->vtables->of_entry.find(h);
  return it != htab->vtables->of_entry.end() ? it->second : nullptr;
}

void _xof_elf_free_vtable_records(elf_link_hash_table *htab) {
  delete htab->vtables;
  htab->vtables = nullptr;
}

namespace {

// H's virtual table, made (in ABFD's memory) when it has none yet.
elf_link_virtual_table_entry *vtable_made(xof_link_info *info, xof *abfd,
                                          const elf_link_hash_entry *h) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->vtables == nullptr)
    htab->vtables = new elf_vtable_records;
  elf_link_virtual_table_entry *&vtable = htab->vtables->of_entry[h];
  if (vtable == nullptr)
    vtable = static_cast<elf_link_virtual_table_entry *>(
        xof_zalloc(abfd, sizeof(elf_link_virtual_table_entry)));
  if (vtable == nullptr)
    htab->vtables->of_entry.erase(h);
  return vtable;
}

} // namespace

xof_boolean xof_elf_gc_record_vtinherit(xof_link_info *info, xof *abfd, asection *sec,
                                        elf_link_hash_entry *h, xof_vma offset) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  xof_size_type extsymcount = symtab_hdr->sh_size / bed->s->sizeof_sym;
  if (!elf_tdata(abfd)->bad_symtab)
    extsymcount = extsymcount >= symtab_hdr->sh_info ? extsymcount - symtab_hdr->sh_info : 0;
  elf_link_hash_entry **sym_hashes = elf_sym_hashes(abfd);
  elf_link_hash_entry *child = nullptr;
  for (xof_size_type i = 0; sym_hashes != nullptr && i < extsymcount; i++) {
    elf_link_hash_entry *c = sym_hashes[i];
    if (c == nullptr)
      continue;
    if ((elf_link_kind(c) == xof_link_hash_defined || elf_link_kind(c) == xof_link_hash_defweak) &&
        elf_root(c)->u.def.section == sec && elf_root(c)->u.def.value == offset) {
      child = c;
      break;
    }
  }
  if (child == nullptr) {
    _xof_error_handler("%B: %A+%lu: No symbol found for INHERIT", abfd, sec,
                       static_cast<unsigned long>(offset));
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  elf_link_virtual_table_entry *vtable = vtable_made(info, abfd, child);
  if (vtable == nullptr)
    return false;
  // A table without a parent is told from one whose parent is not known yet.
  vtable->parent = h != nullptr ? h : reinterpret_cast<elf_link_hash_entry *>(-1);
  return true;
}

xof_boolean xof_elf_gc_record_vtentry(xof_link_info *info, xof *abfd, asection *,
                                      elf_link_hash_entry *h, xof_vma addend) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned int log_file_align = bed->s->log_file_align;
  xof_vma file_align = static_cast<xof_vma>(1) << log_file_align;
  elf_link_virtual_table_entry *vtable = vtable_made(info, abfd, h);
  if (vtable == nullptr)
    return false;
  if (addend >= vtable->size) {
    xof_size_type size;
    if (elf_link_kind(h) == xof_link_hash_undefined)
      size = addend + file_align;
    else {
      size = h->size;
      if (addend >= size)
        size = addend + file_align;
    }
    size = (size + file_align - 1) & ~(file_align - 1);
    if (size < addend) { // the addend overflows any table
      xof_set_error(xof_error_bad_value);
      return false;
    }
    // One more element than entries: the first is the "done" flag.
    // The array grows by copying into the pool: the old block stays with the file.
    xof_size_type count = (size >> log_file_align) + 1;
    auto *ptr = static_cast<xof_boolean *>(xof_zalloc2(abfd, count, sizeof(xof_boolean)));
    if (ptr == nullptr)
      return false;
    if (vtable->used != nullptr)
      memcpy(ptr, vtable->used - 1, ((vtable->size >> log_file_align) + 1) * sizeof(xof_boolean));
    vtable->used = ptr + 1;
    vtable->size = size;
  }
  vtable->used[addend >> log_file_align] = true;
  return true;
}

namespace {

struct link_info_ok {
  xof_link_info *info;
  xof_boolean ok;
  int depth; // of parents being propagated: a loop of parents must not recurse forever
};

bool vtable_parent_none(const elf_link_virtual_table_entry *v) {
  return v->parent == reinterpret_cast<elf_link_hash_entry *>(-1);
}

xof_boolean elf_gc_propagate_vtable_entries_used(elf_link_hash_entry *h, void *okp) {
  auto *ok = static_cast<link_info_ok *>(okp);
  const elf_link_hash_table *htab = elf_hash_table(ok->info);
  if (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  elf_link_virtual_table_entry *vtable = xof_elf_gc_vtable(htab, h);
  if (vtable == nullptr || vtable->parent == nullptr || vtable_parent_none(vtable))
    return true;
  // Done already?
  if (vtable->used != nullptr && vtable->used[-1])
    return true;
  if (ok->depth > 1000)
    return true;
  elf_link_hash_entry *parent = vtable->parent;
  ok->depth++;
  elf_gc_propagate_vtable_entries_used(parent, okp);
  ok->depth--;
  const elf_link_virtual_table_entry *parent_vtable = xof_elf_gc_vtable(htab, parent);
  if (vtable->used == nullptr) {
    // A child without entries of its own uses its parent's.
    vtable->used = parent_vtable != nullptr ? parent_vtable->used : nullptr;
    vtable->size = parent_vtable != nullptr ? parent_vtable->size : 0;
    return true;
  }
  vtable->used[-1] = true;
  if (parent_vtable == nullptr || parent_vtable->used == nullptr)
    return true;
  unsigned int log_file_align = get_elf_backend_data(ok->info->output_xof)->s->log_file_align;
  // The child's array may be the smaller one: only the entries both have.
  xof_size_type n = parent_vtable->size >> log_file_align;
  xof_size_type mine = vtable->size >> log_file_align;
  if (mine < n)
    n = mine;
  for (xof_size_type i = 0; i < n; i++)
    if (parent_vtable->used[i])
      vtable->used[i] = true;
  return true;
}

xof_boolean elf_gc_smash_unused_vtentry_relocs(elf_link_hash_entry *h, void *okp) {
  auto *ok = static_cast<link_info_ok *>(okp);
  if (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  const elf_link_virtual_table_entry *vtable = xof_elf_gc_vtable(elf_hash_table(ok->info), h);
  if (vtable == nullptr || vtable->parent == nullptr)
    return true;
  XOF_ASSERT(elf_link_kind(h) == xof_link_hash_defined ||
             elf_link_kind(h) == xof_link_hash_defweak);
  if (elf_link_kind(h) != xof_link_hash_defined && elf_link_kind(h) != xof_link_hash_defweak)
    return true;
  asection *sec = elf_root(h)->u.def.section;
  const elf_backend_data *bed = get_elf_backend_data(sec->owner);
  unsigned int log_file_align = bed->s->log_file_align;
  Elf_Internal_Rela *relstart = _xof_elf_link_read_relocs(sec->owner, sec, nullptr, nullptr, true);
  if (relstart == nullptr) {
    if (sec->reloc_count == 0)
      return true;
    ok->ok = false;
    return false;
  }
  Elf_Internal_Rela *relend = relstart + sec->reloc_count * bed->s->int_rels_per_ext_rel;
  xof_vma hstart = elf_root(h)->u.def.value;
  xof_vma hend = hstart + h->size;
  for (Elf_Internal_Rela *rel = relstart; rel < relend; rel++)
    if (rel->r_offset >= hstart && rel->r_offset < hend) {
      xof_vma entry = rel->r_offset - hstart;
      if (vtable->used != nullptr && entry < vtable->size && vtable->used[entry >> log_file_align])
        continue;
      rel->r_offset = rel->r_info = rel->r_addend = 0;
    }
  return true;
}

struct sweep_symbol_info {
  xof_link_info *info;
  void (*hide_symbol)(xof_link_info *, elf_link_hash_entry *, xof_boolean);
  // When not null, the entries that still had a dynamic symbol when the
  // walk passed them, in the walk's order.
  std::vector<elf_link_hash_entry *> *dynamic;
};

xof_boolean elf_gc_sweep_symbol(elf_link_hash_entry *h, void *data) {
  auto *inf = static_cast<sweep_symbol_info *>(data);
  if (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  if ((elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak) &&
      !elf_root(h)->u.def.section->gc_mark && elf_root(h)->u.def.section->owner != nullptr &&
      (elf_root(h)->u.def.section->owner->flags & OBJ_DYNAMIC_OBJECT) == 0)
    inf->hide_symbol(inf->info, h, true);
  return true;
}

// Visitors of the symbol table itself for the two walks over every symbol,
// without the two forwarding calls of elf_link_hash_traverse at each entry.
elf_link_hash_entry *elf_entry_of(xof_hash_entry *entry) {
  return static_cast<elf_link_hash_entry *>(xof_link_hash_entry_of(entry));
}

elf_link_hash_entry *past_warning(elf_link_hash_entry *h) {
  return elf_link_kind(h) == xof_link_hash_warning ? elf_link_next(h) : h;
}

xof_boolean sweep_symbol_visitor(xof_hash_entry *entry, void *data) {
  elf_link_hash_entry *h = elf_entry_of(entry);
  elf_gc_sweep_symbol(h, data);
  auto *inf = static_cast<sweep_symbol_info *>(data);
  if (inf->dynamic != nullptr && past_warning(h)->dynindx != -1)
    inf->dynamic->push_back(h);
  return true;
}

// The sweep's walk reads the section of each defined symbol: it is fetched
// while the walk is some buckets behind.
void fetch_defining_section(const xof_hash_entry *entry) {
  const auto *h = static_cast<const elf_link_hash_entry *>(
      xof_link_hash_entry_of(const_cast<xof_hash_entry *>(entry)));
  if (elf_root(h)->type == xof_link_hash_defined || elf_root(h)->type == xof_link_hash_defweak)
    __builtin_prefetch(&elf_root(h)->u.def.section->flags);
}

// The link table's entries in the order of a walk over it, gathered by the
// walk before marking. Neither marking nor the sweep's visitor adds entries,
// so the sweep walks this array instead of the chains again, and can fetch
// entries ahead of their turn.
struct table_order {
  std::vector<xof_hash_entry *> entries;
  unsigned int count = 0; // the table's entries when they were gathered
};

struct dynamic_ref_walk {
  xof_link_info *info;
  table_order *order;
};

xof_boolean default_dynamic_ref_visitor(xof_hash_entry *entry, void *data) {
  auto *walk = static_cast<dynamic_ref_walk *>(data);
  walk->order->entries.push_back(entry);
  return xof_elf_gc_mark_dynamic_ref_symbol(elf_entry_of(entry), walk->info);
}

// Makes roots of the sections of the symbols that dynamic objects refer to.
// The walk over the table with the default test fills ORDER.
void mark_dynamic_refs(xof_link_info *info, const elf_backend_data *bed, table_order *order) {
  xof_hash_table *table = &elf_hash_table(info)->table;
  if (bed->gc_mark_dynamic_ref == xof_elf_gc_mark_dynamic_ref_symbol) {
    order->entries.reserve(table->count);
    dynamic_ref_walk walk = {info, order};
    xof_hash_traverse(table, default_dynamic_ref_visitor, &walk);
    order->count = table->count;
  } else {
    elf_link_hash_traverse(elf_hash_table(info), bed->gc_mark_dynamic_ref, info);
  }
}

// Calls VISITOR on every entry of the link table in the order of a walk
// over it: along ORDER when it still holds them all.
void walk_table(xof_link_info *info, const table_order &order,
                xof_boolean (*visitor)(xof_hash_entry *, void *), void *data) {
  xof_hash_table *table = &elf_hash_table(info)->table;
  if (order.count == 0 || order.count != table->count || order.entries.size() != table->count) {
    xof_hash_traverse_fetching(table, visitor, fetch_defining_section, data);
    return;
  }
  constexpr size_t entry_ahead = 16;
  constexpr size_t section_ahead = 8;
  const std::vector<xof_hash_entry *> &entries = order.entries;
  size_t n = entries.size();
  table->frozen = 1;
  for (size_t i = 0; i < n; i++) {
    if (i + entry_ahead < n) {
      const char *entry = reinterpret_cast<const char *>(entries[i + entry_ahead]);
      __builtin_prefetch(entry);
      __builtin_prefetch(entry + 64); // the ELF members: the dynamic symbol's number
    }
    if (i + section_ahead < n)
      fetch_defining_section(entries[i + section_ahead]);
    if (!visitor(entries[i], data))
      break;
  }
  table->frozen = 0;
}

// A file's sections mostly lie one after another in its pool, the same
// distance apart, and a walk along the list would wait on each: it fetches
// the section that far ahead of the one in hand as often lies there. Some
// sections are followed by a small record of their own, which moves the rest
// a little further: the line after the guess is fetched too. A wrong guess
// costs only a useless fetch.
void fetch_next_sections(const asection *o) {
  constexpr ptrdiff_t ahead = 8;
  if (o->next != nullptr) {
    const char *here = reinterpret_cast<const char *>(o);
    const char *guess = here + ahead * (reinterpret_cast<const char *>(o->next) - here);
    __builtin_prefetch(guess);
    __builtin_prefetch(guess + 64);
  }
}

// The sections gc walks, those of the ELF inputs that are not shared
// libraries, in the order of the files and of each file's list. The first
// pass from the roots gathers them on its way along the lists, which it must
// follow one pointer at a time; the later passes and the sweep walk the array
// and fetch each section some turns ahead. Nothing gc does adds a section.
class input_sections {
public:
  bool gathered() const { return gathered_; }

  void add(asection *sec) { sections_.push_back(sec); }
  void end_file(xof *file) { runs_.push_back({file, sections_.size()}); }
  void end_gathering() { gathered_ = true; }

  // Calls F with each section and its file until F returns false; false then.
  template <class F> bool for_each(F &&f) const {
    constexpr size_t section_ahead = 16;
    constexpr size_t data_ahead = 8;
    size_t n = sections_.size();
    size_t i = 0;
    for (const file_run &run : runs_)
      for (; i < run.end; i++) {
        if (i + section_ahead < n) {
          const asection *ahead = sections_[i + section_ahead];
          __builtin_prefetch(&ahead->flags);
          __builtin_prefetch(&ahead->used_by_xof);
        }
        if (i + data_ahead < n)
          fetch_data_if_unmarked(sections_[i + data_ahead]);
        if (!f(run.file, sections_[i]))
          return false;
      }
    return true;
  }

private:
  struct file_run {
    xof *file;
    size_t end; // one past the index of the file's last section
  };

  // The sweep reads the header of a section left unmarked.
  static void fetch_data_if_unmarked(const asection *sec) {
    if (!sec->gc_mark)
      __builtin_prefetch(sec->used_by_xof);
  }

  std::vector<asection *> sections_;
  std::vector<file_run> runs_;
  bool gathered_ = false;
};

bool collected_file(const xof *sub) {
  return is_elf_input(sub) && (sub->flags & OBJ_DYNAMIC_OBJECT) == 0;
}

bool unmarked_root(const asection *o) {
  return (o->flags & (SECT_GC_ROOT | SECT_DROP_FROM_OUTPUT)) == SECT_GC_ROOT && !o->gc_mark;
}

// Marks from the roots; true when a pass marked something new.
bool mark_roots(xof_link_info *info, elf_gc_mark_hook_fn gc_mark_hook, input_sections *all,
                bool *failed) {
  bool marked = false;
  auto mark = [&](asection *o) {
    if (!unmarked_root(o))
      return true;
    marked = true;
    if (_xof_elf_gc_mark(info, o, gc_mark_hook))
      return true;
    *failed = true;
    return false;
  };
  if (all->gathered()) {
    all->for_each([&](xof *, asection *o) { return mark(o); });
    return marked && !*failed;
  }
  for (xof *sub = info->input_xofs; sub != nullptr; sub = sub->link_next) {
    if (!collected_file(sub))
      continue;
    for (asection *o = sub->sections; o != nullptr; o = o->next) {
      fetch_next_sections(o);
      all->add(o);
      if (!mark(o))
        return false;
    }
    all->end_file(sub);
  }
  all->end_gathering();
  return marked;
}

// Decides whether the sweep keeps O: a group table goes with its first
// member; what gc does not judge is kept. False when O is dropped.
bool sweep_keeps(asection *o) {
  if ((o->flags & SECT_GROUP_TABLE) != 0) {
    asection *first = elf_section_data(o)->next_in_group;
    o->gc_mark = first != nullptr && first->gc_mark;
  } else if (!o->gc_mark && // a marked section's header need not be read
             ((o->flags & (SECT_DEBUG_INFO | SECT_MADE_BY_LINKER)) != 0 ||
              (o->flags & (SECT_ALLOCATE | SECT_LOADABLE | SECT_HAS_RELOCS)) == 0 ||
              elf_section_data(o)->this_hdr.sh_type == SHT_NOTE)) {
    o->gc_mark = 1;
  }
  return o->gc_mark || (o->flags & SECT_DROP_FROM_OUTPUT) != 0;
}

// Drops O from the output; the back end takes back what its relocations counted.
bool drop_section(xof *sub, xof_link_info *info, const elf_backend_data *bed, asection *o) {
  o->flags |= SECT_DROP_FROM_OUTPUT;
  if (info->print_gc_sections && o->size != 0)
    _xof_error_handler("Removing unused section '%s' in file '%B'", sub, o->name);
  if (bed->gc_sweep_hook == nullptr || (o->flags & SECT_HAS_RELOCS) == 0 || o->reloc_count == 0 ||
      (o->output_section != nullptr && xof_is_abs_section(o->output_section)))
    return true;
  Elf_Internal_Rela *relocs = _xof_elf_link_read_relocs(sub, o, nullptr, nullptr, info->keep_memory);
  if (relocs == nullptr)
    return false;
  bool ok = bed->gc_sweep_hook(sub, info, o, relocs);
  if (elf_section_data(o)->relocs != relocs)
    free(relocs);
  return ok;
}

// Drops the sections left unmarked and hides the symbols they define. When
// DYNAMIC is not null, it receives the entries with a dynamic symbol after
// the sweep, in the order of a walk over the table.
bool elf_gc_sweep(xof *abfd, xof_link_info *info, const input_sections &all,
                  const table_order &order, std::vector<elf_link_hash_entry *> *dynamic) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // A shared library's sections never reach the output: they are not in ALL.
  if (!all.for_each([&](xof *sub, asection *o) {
        return sweep_keeps(o) || drop_section(sub, info, bed, o);
      }))
    return false;
  if (bed->gc_sweep_end != nullptr && !bed->gc_sweep_end(info))
    return false;
  sweep_symbol_info sweep_info = {info, bed->elf_backend_hide_symbol, dynamic};
  walk_table(info, order, sweep_symbol_visitor, &sweep_info);
  // Hiding only ever takes a dynamic symbol away, but an entry may be hidden
  // through a warning entry after the walk passed it.
  if (dynamic != nullptr)
    std::erase_if(*dynamic, [](elf_link_hash_entry *h) { return past_warning(h)->dynindx == -1; });
  return true;
}

// Sections with SHF_GNU_RETAIN are roots; only files that have one are looked at.
void keep_retained_sections(xof_link_info *info) {
  for (xof *sub = info->input_xofs; sub != nullptr; sub = sub->link_next) {
    if (!collected_file(sub) || !elf_tdata(sub)->has_retained_sections)
      continue;
    for (asection *o = sub->sections; o != nullptr; o = o->next)
      if ((elf_section_data(o)->this_hdr.sh_flags & SHF_GNU_RETAIN) != 0)
        o->flags |= SECT_GC_ROOT;
  }
}

} // namespace

xof_boolean xof_elf_gc_sections(xof *abfd, xof_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (!bed->can_gc_sections || !is_elf_hash_table(info->hash)) {
    _xof_error_handler("Warning: gc-sections option ignored");
    return true;
  }
  elf_gc_mark_hook_fn gc_mark_hook = bed->gc_mark_hook;

  bed->gc_keep(info);
  keep_init_and_fini(info);
  keep_retained_sections(info);

  // The file cookies serve the parsing of .eh_frame and the marking after it.
  file_cookies cookies;
  collection_cookies = &cookies;
  // A parsed .eh_frame keeps code only through the FDEs of kept code.
  bool parsing = false;
  for (xof *sub = info->input_xofs; sub != nullptr; sub = sub->link_next) {
    if (!is_elf_input(sub) || (sub->flags & OBJ_DYNAMIC_OBJECT) != 0)
      continue;
    asection *sec = xof_get_section_by_name(sub, ".eh_frame");
    if (sec == nullptr || sec->size == 0)
      continue;
    if (!parsing) {
      _xof_elf_begin_eh_frame_parsing(info);
      parsing = true;
    }
    const elf_reloc_cookie *file_cookie = cookies.of(info, sub);
    if (file_cookie == nullptr)
      continue;
    elf_reloc_cookie cookie = *file_cookie;
    if (init_reloc_cookie_rels(&cookie, info, sub, sec)) {
      _xof_elf_parse_eh_frame(sub, info, sec, &cookie);
      if (elf_sec_info(elf_section_data(sec)) != nullptr)
        elf_tdata(sub)->eh_frame_section = sec;
      fini_reloc_cookie_rels(&cookie, sec);
    }
  }
  if (parsing)
    _xof_elf_end_eh_frame_parsing(info);

  if (elf_hash_table(info)->vtables != nullptr) {
    link_info_ok ok = {info, true, 0};
    elf_link_hash_traverse(elf_hash_table(info), elf_gc_propagate_vtable_entries_used, &ok);
    if (ok.ok)
      elf_link_hash_traverse(elf_hash_table(info), elf_gc_smash_unused_vtentry_relocs, &ok);
    if (!ok.ok) {
      collection_cookies = nullptr;
      return false;
    }
  }

  table_order order;
  if (elf_hash_table(info)->dynamic_sections_created && bed->gc_mark_dynamic_ref != nullptr)
    mark_dynamic_refs(info, bed, &order);

  // __start_ and __stop_ references make roots while marking; passes repeat
  // until one finds no new root, so roots in earlier files are marked too. A
  // pass during which no section became a root leaves none for the next.
  input_sections all;
  bool failed = false;
  unsigned long roots_before;
  do
    roots_before = roots_added_while_marking;
  while (mark_roots(info, gc_mark_hook, &all, &failed) &&
         roots_added_while_marking != roots_before);
  if (!failed && bed->gc_mark_extra_sections != nullptr &&
      !bed->gc_mark_extra_sections(info, gc_mark_hook))
    failed = true;
  collection_cookies = nullptr;
  if (failed)
    return false;

  // The dynamic symbols are numbered anew without the hidden ones; the
  // sweep's walk over the table finds the entries to number.
  bool dynamic = elf_hash_table(info)->dynamic_sections_created;
  std::vector<elf_link_hash_entry *> dynamic_entries;
  if (!elf_gc_sweep(abfd, info, all, order, dynamic ? &dynamic_entries : nullptr))
    return false;
  if (dynamic) {
    unsigned long section_sym_count = 0;
    _xof_elf_link_renumber_dynsyms(abfd, info, &section_sym_count, dynamic_entries);
    _xof_elf_keep_dynamic_entries(elf_hash_table(info), std::move(dynamic_entries));
  }
  return true;
}

// ---------------------------------------------------------------------------
// GOT offsets for back ends that count GOT references

namespace {

struct alloc_got_off_arg {
  xof_vma gotoff;
  xof_link_info *info;
};

xof_boolean elf_gc_allocate_got_offsets(elf_link_hash_entry *h, void *arg) {
  auto *gofarg = static_cast<alloc_got_off_arg *>(arg);
  if (elf_link_kind(h) == xof_link_hash_warning)
    h = elf_link_next(h);
  if (h->got.refcount > 0) {
    xof *obfd = gofarg->info->output_xof;
    h->got.offset = gofarg->gotoff;
    gofarg->gotoff += get_elf_backend_data(obfd)->got_elt_size(obfd, gofarg->info, h, nullptr, 0);
  } else {
    h->got.offset = static_cast<xof_vma>(-1);
  }
  return true;
}

} // namespace

xof_boolean xof_elf_gc_common_finalize_got_offsets(xof *abfd, xof_link_info *info) {
  XOF_ASSERT(abfd == info->output_xof);
  if (!is_elf_hash_table(info->hash))
    return false;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  xof_vma gotoff = bed->want_got_plt ? 0 : bed->got_header_size;
  for (xof *i = info->input_xofs; i != nullptr; i = i->link_next) {
    if (!is_elf_input(i))
      continue;
    xof_signed_vma *local_got = elf_tdata(i)->local_got.refcounts;
    if (local_got == nullptr)
      continue;
    Elf_Internal_Shdr *symtab_hdr = &elf_tdata(i)->symtab_hdr;
    xof_size_type locsymcount =
        elf_tdata(i)->bad_symtab ? symtab_hdr->sh_size / bed->s->sizeof_sym : symtab_hdr->sh_info;
    for (xof_size_type j = 0; j < locsymcount; j++) {
      if (local_got[j] > 0) {
        // The count becomes the offset in the same cell.
        elf_tdata(i)->local_got.offsets[j] = gotoff;
        gotoff += bed->got_elt_size(abfd, info, nullptr, i, static_cast<unsigned long>(j));
      } else {
        elf_tdata(i)->local_got.offsets[j] = static_cast<xof_vma>(-1);
      }
    }
  }
  alloc_got_off_arg gofarg = {gotoff, info};
  elf_link_hash_traverse(elf_hash_table(info), elf_gc_allocate_got_offsets, &gofarg);
  return true;
}

xof_boolean xof_elf_gc_common_final_link(xof *abfd, xof_link_info *info) {
  if (!xof_elf_gc_common_finalize_got_offsets(abfd, info))
    return false;
  return xof_elf_final_link(abfd, info);
}
