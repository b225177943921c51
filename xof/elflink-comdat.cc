// Comdat groups and link-once sections: the first copy of each is kept, later
// copies are discarded with the members of their groups, and a one-member
// group and a link-once section stand in for each other when they define the
// same symbols.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xof/elflink.h"
#include "xof/libcoff.h"
#include "xof/libxof.h"

namespace {

struct elf_symbuf_symbol {
  uint32_t st_name;
  unsigned char st_info;
  unsigned char st_other;
};

// The first head's count is the number of runs; head i describes the symbols
// of one section index, in ascending order: COUNT of them from FIRST on in the
// array of symbols that follows the last head.
struct elf_symbuf_head {
  uint32_t first;
  uint32_t count;
  unsigned int st_shndx;
};

const elf_symbuf_symbol *run_symbols(const elf_symbuf_head *cache, const elf_symbuf_head *run) {
  return reinterpret_cast<const elf_symbuf_symbol *>(cache + cache[0].count + 1) + run->first;
}

struct free_deleter {
  void operator()(void *p) const { free(p); }
};

asection *next_in_group(const asection *sec) { return elf_section_data(sec)->next_in_group; }
bool is_group(const asection *sec) { return (sec->flags & SECT_GROUP_TABLE) != 0; }

const char *identity(const asection *sec) {
  if (is_group(sec)) {
    asection *first = next_in_group(sec);
    if (first != nullptr && elf_group_name(elf_section_data(first)) != nullptr)
      return elf_group_name(elf_section_data(first));
  }
  return sec->name;
}

void discard(asection *sec, asection *kept) {
  sec->output_section = xof_abs_section_ptr;
  sec->kept_section = kept;
}

// The caches of the two files asked about last. The checks during one input's
// link ask about that input's symbols over and over, and now and then about
// the file of a kept copy; the room is reused from file to file instead of
// staying in each file's pool for the rest of the link.
class recent_symbufs {
public:
  // FILE's cache, or null when it is not one of the two.
  elf_symbuf_head *find(const xof *file) {
    if (slots_[1].holds(file))
      std::swap(slots_[0], slots_[1]);
    return slots_[0].holds(file) ? slots_[0].head() : nullptr;
  }
  // Room for a cache of SIZE bytes for FILE, in place of the one asked about
  // less lately.
  elf_symbuf_head *make(const xof *file, size_t size) {
    std::swap(slots_[0], slots_[1]);
    slot &s = slots_[0];
    s.file_id = file->id;
    s.used = true;
    s.words.resize((size + sizeof(uint32_t) - 1) / sizeof(uint32_t));
    return s.head();
  }
  void clear() {
    for (slot &s : slots_)
      s = slot();
  }

private:
  struct slot {
    bool holds(const xof *file) const { return used && file_id == file->id; }
    elf_symbuf_head *head() { return reinterpret_cast<elf_symbuf_head *>(words.data()); }
    unsigned int file_id = 0;
    bool used = false;
    std::vector<uint32_t> words;
  };
  slot slots_[2];
};

recent_symbufs symbufs;

// The defined symbols of ISYMBUF by section index and, for one index, in the
// order of the table. The indexes of a file's sections are few and dense and
// are counted into place; the special ones past them (SHN_ABS, SHN_COMMON)
// belong to few symbols and are sorted after them.
void order_by_section(const Elf_Internal_Sym *isymbuf, size_t symcount, size_t numsections,
                      std::vector<const Elf_Internal_Sym *> *ind) {
  static std::vector<uint32_t> place; // of the next symbol of each section index
  place.assign(numsections + 1, 0);
  std::vector<const Elf_Internal_Sym *> special;
  for (size_t i = 0; i < symcount; i++) {
    unsigned int shndx = isymbuf[i].st_shndx;
    if (shndx == SHN_UNDEF)
      continue;
    if (shndx < numsections)
      place[shndx + 1]++;
    else
      special.push_back(isymbuf + i);
  }
  for (size_t k = 1; k <= numsections; k++)
    place[k] += place[k - 1];
  ind->resize(place[numsections] + special.size());
  for (size_t i = 0; i < symcount; i++) {
    unsigned int shndx = isymbuf[i].st_shndx;
    if (shndx != SHN_UNDEF && shndx < numsections)
      (*ind)[place[shndx]++] = isymbuf + i;
  }
  std::stable_sort(special.begin(), special.end(),
                   [](const Elf_Internal_Sym *a, const Elf_Internal_Sym *b) {
                     return a->st_shndx < b->st_shndx;
                   });
  std::copy(special.begin(), special.end(), ind->end() - special.size());
}

// Null with no error set when there are too many symbols for its 32-bit counts.
elf_symbuf_head *elf_create_symbuf(xof *abfd, const Elf_Internal_Sym *isymbuf, size_t symcount) {
  if (symcount > UINT32_MAX)
    return nullptr;
  std::vector<const Elf_Internal_Sym *> ind;
  order_by_section(isymbuf, symcount, elf_numsections(abfd), &ind);
  size_t runs = 0;
  for (size_t i = 0; i < ind.size(); i++)
    if (i == 0 || ind[i]->st_shndx != ind[i - 1]->st_shndx)
      runs++;
  size_t size = (runs + 1) * sizeof(elf_symbuf_head) + ind.size() * sizeof(elf_symbuf_symbol);
  elf_symbuf_head *head = symbufs.make(abfd, size);
  auto *ssym = reinterpret_cast<elf_symbuf_symbol *>(head + runs + 1);
  head[0].first = 0;
  head[0].count = static_cast<uint32_t>(runs);
  head[0].st_shndx = 0;
  elf_symbuf_head *h = head;
  for (size_t i = 0; i < ind.size(); i++, ssym++) {
    if (i == 0 || ind[i]->st_shndx != ind[i - 1]->st_shndx) {
      ++h;
      h->first = static_cast<uint32_t>(i);
      h->count = 0;
      h->st_shndx = ind[i]->st_shndx;
    }
    ssym->st_name = ind[i]->st_name;
    ssym->st_info = ind[i]->st_info;
    ssym->st_other = ind[i]->st_other;
    h->count++;
  }
  XOF_ASSERT(static_cast<size_t>(h - head) == runs);
  return head;
}

struct named_symbol {
  unsigned char st_info, st_other;
  const char *name;
};

// The symbols of section SHNDX of ABFD, from its cache or from SYMS.
bool section_symbols(xof *abfd, unsigned int shndx, const elf_symbuf_head *cache,
                     const Elf_Internal_Sym *syms, size_t symcount,
                     std::vector<named_symbol> *out) {
  unsigned int strndx = elf_tdata(abfd)->symtab_hdr.sh_link;
  auto push = [&](unsigned long st_name, unsigned char info, unsigned char other) {
    const char *name = xof_elf_string_from_elf_section(abfd, strndx, st_name);
    if (name == nullptr)
      return false;
    out->push_back({info, other, name});
    return true;
  };
  if (cache != nullptr) {
    const elf_symbuf_head *lo = cache + 1, *hi = cache + 1 + cache[0].count;
    const elf_symbuf_head *run = std::lower_bound(
        lo, hi, shndx, [](const elf_symbuf_head &h, unsigned int s) { return h.st_shndx < s; });
    if (run == hi || run->st_shndx != shndx)
      return true;
    const elf_symbuf_symbol *ssym = run_symbols(cache, run);
    out->reserve(out->size() + run->count);
    for (size_t i = 0; i < run->count; i++)
      if (!push(ssym[i].st_name, ssym[i].st_info, ssym[i].st_other))
        return false;
    return true;
  }
  for (size_t i = 0; i < symcount; i++)
    if (syms[i].st_shndx == shndx && !push(syms[i].st_name, syms[i].st_info, syms[i].st_other))
      return false;
  return true;
}

struct object_symbols {
  std::unique_ptr<Elf_Internal_Sym, free_deleter> syms;
  elf_symbuf_head *cache = nullptr;
  size_t count = 0;
};

// The cache of ABFD, built when it is not at hand unless memory is being saved;
// else its symbols. The cache stays valid until two other files are asked about.
bool load_symbols(xof *abfd, xof_link_info *info, object_symbols *os) {
  Elf_Internal_Shdr *hdr = &elf_tdata(abfd)->symtab_hdr;
  os->count = hdr->sh_size / get_elf_backend_data(abfd)->s->sizeof_sym;
  os->cache = symbufs.find(abfd);
  if (os->cache != nullptr)
    return true;
  os->syms.reset(xof_elf_get_elf_syms(abfd, hdr, os->count, 0, nullptr, nullptr, nullptr));
  if (os->syms == nullptr)
    return false;
  if (!info->reduce_memory_overheads)
    os->cache = elf_create_symbuf(abfd, os->syms.get(), os->count);
  return true;
}

void sort_by_name(std::vector<named_symbol> *list) {
  std::sort(list->begin(), list->end(), [](const named_symbol &a, const named_symbol &b) {
    return strcmp(a.name, b.name) < 0;
  });
}

// The symbols of kept sections sorted by name, by section id: the discarded copies of
// one group in many inputs are all checked against the same kept sections. Only lists
// read without error are kept, and only until the checks are done.
std::unordered_map<int, std::vector<named_symbol>> kept_section_symbols;

// Whether SEC1 and SEC2 define the same symbols. With REMEMBER_FIRST the sorted
// symbols of SEC1 are kept for the next check against it.
bool match_symbols(asection *sec1, asection *sec2, xof_link_info *info, bool remember_first) {
  xof *xof1 = sec1->owner, *xof2 = sec2->owner;
  if (xof1 == nullptr || xof2 == nullptr || xof1->xvec->flavour != xof_target_elf_flavour ||
      xof2->xvec->flavour != xof_target_elf_flavour)
    return false;
  if (elf_section_data(sec1)->this_hdr.sh_type != elf_section_data(sec2)->this_hdr.sh_type)
    return false;
  unsigned int shndx1 = _xof_elf_section_from_xof_section(xof1, sec1);
  unsigned int shndx2 = _xof_elf_section_from_xof_section(xof2, sec2);
  if (shndx1 == SHN_BAD || shndx2 == SHN_BAD)
    return false;
  if (elf_tdata(xof1)->symtab_hdr.sh_size == 0 || elf_tdata(xof2)->symtab_hdr.sh_size == 0)
    return false;

  remember_first = remember_first && !info->reduce_memory_overheads;
  const std::vector<named_symbol> *list1 = nullptr;
  if (remember_first) {
    auto it = kept_section_symbols.find(sec1->id);
    if (it != kept_section_symbols.end())
      list1 = &it->second;
  }
  object_symbols os1, os2;
  if ((list1 == nullptr && !load_symbols(xof1, info, &os1)) || !load_symbols(xof2, info, &os2))
    return false;
  // The second list is made for every check; its room is kept from one to the next.
  static std::vector<named_symbol> list2;
  list2.clear();
  std::vector<named_symbol> own_list1;
  if ((list1 == nullptr &&
       !section_symbols(xof1, shndx1, os1.cache, os1.syms.get(), os1.count, &own_list1)) ||
      !section_symbols(xof2, shndx2, os2.cache, os2.syms.get(), os2.count, &list2))
    return false;
  if (list1 == nullptr) {
    sort_by_name(&own_list1);
    if (remember_first)
      list1 = &(kept_section_symbols[sec1->id] = std::move(own_list1));
    else
      list1 = &own_list1;
  }
  if (list1->empty() || list1->size() != list2.size())
    return false;
  sort_by_name(&list2);
  for (size_t i = 0; i < list2.size(); i++)
    if ((*list1)[i].st_info != list2[i].st_info || (*list1)[i].st_other != list2[i].st_other ||
        strcmp((*list1)[i].name, list2[i].name) != 0)
      return false;
  return true;
}

} // namespace

xof_boolean xof_elf_match_symbols_in_sections(asection *sec1, asection *sec2, xof_link_info *info) {
  return match_symbols(sec1, sec2, info, false);
}

void _xof_elf_forget_kept_section_symbols() {
  kept_section_symbols.clear();
  symbufs.clear();
}

asection *_xof_elf_check_kept_section(asection *sec, xof_link_info *info) {
  asection *kept = sec->kept_section;
  if (kept == nullptr)
    return nullptr;
  if (is_group(kept)) {
    asection *first = next_in_group(kept);
    kept = nullptr;
    for (asection *s = first; s != nullptr;) {
      if (match_symbols(s, sec, info, true)) {
        kept = s;
        break;
      }
      s = next_in_group(s);
      if (s == first)
        break;
    }
  }
  if (kept != nullptr) {
    xof_size_type a = xof_section_input_size(sec);
    xof_size_type b = xof_section_input_size(kept);
    if (a != b)
      kept = nullptr;
  }
  sec->kept_section = kept;
  return kept;
}

namespace {

void apply_duplicate_policy(xof *abfd, asection *sec, asection *kept) {
  switch (sec->flags & SECT_DUP_MASK) {
  case SECT_DUP_ANY:
    break;
  case SECT_DUP_WARN:
    _xof_error_handler("%B: ignoring duplicate section `%A'", abfd, sec);
    break;
  case SECT_DUP_SAME_SIZE:
    if (sec->size != kept->size)
      _xof_error_handler("%B: duplicate section `%A' has different size", abfd, sec);
    break;
  case SECT_DUP_EXACT_MATCH:
    if (sec->size != kept->size) {
      _xof_error_handler("%B: duplicate section `%A' has different size", abfd, sec);
    } else if (sec->size != 0) {
      xof_byte *a = nullptr, *b = nullptr;
      if (!xof_malloc_and_get_section(abfd, sec, &a))
        _xof_error_handler("%B: warning: could not read contents of section `%A'", abfd, sec);
      else if (!xof_malloc_and_get_section(kept->owner, kept, &b))
        _xof_error_handler("%B: warning: could not read contents of section `%A'", kept->owner,
                           kept);
      else if (memcmp(a, b, sec->size) != 0)
        _xof_error_handler("%B: warning: duplicate section `%A' has different contents", abfd, sec);
      free(a);
      free(b);
    }
    break;
  }
}

} // namespace

void _xof_elf_section_already_linked(xof *abfd, asection *sec, xof_link_info *info) {
  if (sec->output_section == xof_abs_section_ptr || (sec->flags & SECT_COMDAT) == 0)
    return;
  // A member is handled through its group section.
  if (!is_group(sec) && next_in_group(sec) != nullptr)
    return;

  const char *name = identity(sec);
  const char *key = name;
  static const char linkonce[] = ".gnu.linkonce.";
  if (strncmp(name, linkonce, sizeof linkonce - 1) == 0) {
    const char *p = strchr(name + sizeof linkonce - 1, '.');
    if (p != nullptr)
      key = p + 1;
  }
  xof_section_already_linked_hash_entry *list = xof_section_already_linked_table_lookup(key);
  if (list == nullptr) {
    info->callbacks->einfo("%F%P: already_linked_table: %E\n");
    return;
  }

  for (xof_section_already_linked *l = list->entry; l != nullptr; l = l->next) {
    if (is_group(l->sec) != is_group(sec) || strcmp(name, identity(l->sec)) != 0 ||
        xof_coff_get_comdat_section(l->sec->owner, l->sec) != nullptr)
      continue;
    apply_duplicate_policy(abfd, sec, l->sec);
    discard(sec, l->sec);
    if (is_group(sec)) {
      asection *first = next_in_group(sec);
      for (asection *s = first; s != nullptr;) {
        discard(s, l->sec);
        s = next_in_group(s);
        if (s == first)
          break;
      }
    }
    return;
  }

  if (is_group(sec)) {
    // A group of one section against a link-once section with the same symbols.
    asection *first = next_in_group(sec);
    if (first != nullptr && next_in_group(first) == first) {
      for (xof_section_already_linked *l = list->entry; l != nullptr; l = l->next)
        if (!is_group(l->sec) && xof_coff_get_comdat_section(l->sec->owner, l->sec) == nullptr &&
            xof_elf_match_symbols_in_sections(l->sec, first, info)) {
          discard(first, l->sec);
          sec->output_section = xof_abs_section_ptr;
          break;
        }
    }
  } else {
    for (xof_section_already_linked *l = list->entry; l != nullptr; l = l->next) {
      if (!is_group(l->sec))
        continue;
      asection *first = next_in_group(l->sec);
      if (first != nullptr && next_in_group(first) == first &&
          xof_elf_match_symbols_in_sections(first, sec, info)) {
        discard(sec, first);
        break;
      }
    }
    // Read-only data goes with the text of the same name from another input.
    if (strncmp(name, ".gnu.linkonce.r.", 16) == 0) {
      for (xof_section_already_linked *l = list->entry; l != nullptr; l = l->next)
        if (!is_group(l->sec) && strncmp(l->sec->name, ".gnu.linkonce.t.", 16) == 0) {
          if (abfd != l->sec->owner)
            sec->output_section = xof_abs_section_ptr;
          break;
        }
    }
  }

  if (!xof_section_already_linked_table_insert(list, sec))
    info->callbacks->einfo("%F%P: already_linked_table: %E\n");
}

xof_boolean _xof_elf_size_group_sections(xof_link_info *info) {
  for (xof *ibfd = info->input_xofs; ibfd != nullptr; ibfd = ibfd->link_next)
    if (ibfd->xvec->flavour == xof_target_elf_flavour &&
        !_xof_elf_fixup_group_sections(ibfd, xof_abs_section_ptr))
      return false;
  return true;
}
