// The final numbering of the dynamic symbols and the sizing of .dynsym,
// .gnu.version, .hash, .gnu.hash and .dynstr, once the output sections are
// known; the final link writes the entries with the numbers and hash values
// chosen here.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "elf/common.h"
#include "elf/external.h"
#include "xof/elf-hash.h"
#include "xof/elf-link.h"
#include "xof/elf-xof.h"
#include "xof/elfcode.h"
#include "xof/elflink.h"
#include "xof/libxof.h"

namespace {

// Sizes of .hash and .gnu.hash without -O: primes with room to spare.
constexpr unsigned long elf_buckets[] = {1,   3,    17,   37,   67,   97,    131,   197, 263,
                                         521, 1031, 2053, 4099, 8209, 16411, 32771, 0};

// An entry of kind warning stands in the table for the symbol it links to. Code that reads or sets
// a symbol's dynindx, name or flags goes through here first, so that it reaches the symbol itself.
// Just one link is followed.
elf_link_hash_entry *follow_warning(elf_link_hash_entry *h) {
  if (elf_link_kind(h) == xof_link_hash_warning)
    return elf_link_next(h);
  return h;
}

template <class F> void for_each_entry(elf_link_hash_table *htab, F &&fn) {
  elf_link_hash_traverse(
      htab,
      [](elf_link_hash_entry *h, void *data) -> xof_boolean {
        return (*static_cast<F *>(data))(follow_warning(h));
      },
      &fn);
}

// The hash of a name without its version; false when the copy fails.
template <class Hash> bool hash_unversioned(const char *name, Hash hash, std::uint32_t *out) {
  // A versioned name such as "foo@@V1" is hashed as "foo", so the cut is made at the first '@'. A
  // name without '@' is hashed in place and needs no allocation, which leaves the copy below as
  // the one way to fail.
  const char *at = strchr(name, '@');
  if (at == nullptr) {
    *out = hash(name);
    return true;
  }
  size_t len = static_cast<size_t>(at - name);
  auto *copy = static_cast<char *>(xof_malloc(len + 1));
  if (copy == nullptr)
    return false;
  memcpy(copy, name, len);
  copy[len] = '\0';
  *out = hash(copy);
  free(copy);
  return true;
}

bool is_omitted(xof *output, xof_link_info *info, asection *p) {
  return get_elf_backend_data(output)->elf_backend_omit_section_dynsym(output, info, p);
}

// A section symbol needs an output section that is allocated, is not dropped, and is not refused
// by the backend hook. The renumbering and the choice of index sections share this test, so the
// two agree on which sections qualify.
bool can_carry_section_symbol(xof *output, xof_link_info *info, asection *p) {
  return (p->flags & SECT_ALLOCATE) != 0 && (p->flags & SECT_DROP_FROM_OUTPUT) == 0 &&
         !is_omitted(output, info, p);
}

// Writes one target word in the output's byte order: 8 bytes when width is 8, otherwise 4. Callers
// pass the size of a .hash entry or of an address, and these may differ on the same target.
void put_word(xof *output, unsigned int width, xof_vma value, xof_byte *where) {
  if (width == 8)
    output->xvec->xof_putx64(value, where);
  else
    output->xvec->xof_putx32(value, where);
}

// Sizes .gnu.hash and fills all of it but nothing else; renumbers the hashed
// symbols so that each bucket's symbols are consecutive at the end of .dynsym.
bool size_gnu_hash(xof *output, xof_link_info *info, asection *s, xof_size_type n,
                   const std::vector<elf_link_hash_entry *> &entries) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  unsigned int addr_bytes = bed->s->arch_size / 8;

  // The first pass collects the hashes twice: hashcodes is dense, for choosing the bucket count,
  // while hashval is indexed by the symbol's present dynindx, so that the second pass can find the
  // hash without computing it again. min_dynindx becomes the lowest number held by a hashed
  // symbol.
  std::vector<std::uint32_t> hashcodes;
  std::vector<std::uint32_t> hashval(n);
  long min_dynindx = -1;
  for (elf_link_hash_entry *e : entries) {
    elf_link_hash_entry *h = follow_warning(e);
    if (!bed->elf_hash_symbol(h))
      continue;
    std::uint32_t v;
    if (!hash_unversioned(h->root.string, xof_elf_gnu_hash, &v))
      return false;
    hashcodes.push_back(v);
    if (static_cast<xof_size_type>(h->dynindx) < n)
      hashval[static_cast<size_t>(h->dynindx)] = v;
    if (min_dynindx == -1 || h->dynindx < min_dynindx)
      min_dynindx = h->dynindx;
  }

  auto nsyms = static_cast<unsigned long>(hashcodes.size());
  unsigned long nbuckets = compute_bucket_count(info, hashcodes.data(), nsyms, true);
  if (nbuckets == 0)
    return false;

  if (nsyms == 0) {
    // The empty form: one bucket, one zero bloom word, nothing hashed.
    XOF_ASSERT(min_dynindx == -1);
    s->size = 20 + addr_bytes;
    s->contents = static_cast<xof_byte *>(xof_zalloc(output, s->size));
    if (s->contents == nullptr)
      return false;
    // Four header words (one bucket, symbol index 1, one bloom word, shift 0) are followed by the
    // bloom word and one bucket, both left zero by the allocation. That makes 16 + addr_bytes + 4
    // bytes, and a zero bloom word rejects every lookup.
    xof_byte *c = s->contents;
    output->xvec->xof_putx32(1, c);
    output->xvec->xof_putx32(1, c + 4);
    output->xvec->xof_putx32(1, c + 8);
    output->xvec->xof_putx32(0, c + 12);
    return true;
  }
  XOF_ASSERT(min_dynindx != -1);

  // Ends as the floor of the base-2 logarithm of nsyms: 100 symbols give 6, because 64 <= 100 <
  // 128.
  unsigned int log2 = 0;
  while ((2ul << log2) <= nsyms)
    ++log2;
  unsigned int maskbitslog2;
  // The bloom filter grows with the symbol count, and the bit below the top one decides between
  // two sizes. For 100 symbols log2 is 6 and bit 5 is set, so maskbitslog2 is 10: 1024 filter
  // bits, or 128 bytes. Fewer than four symbols get 32 bits, raised to 64 below when the words are
  // 64 bits wide.
  if (nsyms < 4)
    maskbitslog2 = 5;
  else if ((nsyms & (1ul << (log2 - 1))) != 0)
    maskbitslog2 = log2 + 4;
  else
    maskbitslog2 = log2 + 3;
  unsigned int shift1 = 5;
  if (bed->s->arch_size == 64) {
    if (maskbitslog2 == 5)
      maskbitslog2 = 6;
    shift1 = 6;
  }
  std::uint32_t mask = (1u << shift1) - 1;
  unsigned int shift2 = maskbitslog2;
  xof_size_type maskbits = xof_size_type(1) << maskbitslog2;
  // The number of filter words is a power of two, which lets the word be picked with a mask. With
  // 1024 bits and 64-bit words this is 1 << (10 - 6), or 16.
  xof_size_type maskwords = xof_size_type(1) << (maskbitslog2 - shift1);

  // Hashed symbols take the last nsyms numbers of .dynsym, so symindx is the first hashed one. The
  // chain array has no slots for the symbols below it.
  auto symindx = static_cast<unsigned long>(n - nsyms);
  std::vector<unsigned long> counts(nbuckets), indx(nbuckets);
  for (std::uint32_t v : hashcodes)
    ++counts[v % nbuckets];
  // Gives each non-empty bucket a consecutive run of symbol numbers starting at symindx. With
  // symindx 4 and counts 2, 0, 3 the runs start at 4 and 6, and next ends at 9, which must equal
  // n.
  unsigned long next = symindx;
  for (unsigned long b = 0; b < nbuckets; b++)
    if (counts[b] != 0) {
      indx[b] = next;
      next += counts[b];
    }
  XOF_ASSERT(next == n);

  // The layout is four header words, the filter, the buckets, then one chain word for each hashed
  // symbol. With 97 buckets, 100 symbols and a 1024-bit filter this comes to (4 + 97 + 100) * 4 +
  // 128 = 932 bytes.
  s->size = (4 + nbuckets + nsyms) * 4 + maskbits / 8;
  s->contents = static_cast<xof_byte *>(xof_zalloc(output, s->size));
  if (s->contents == nullptr)
    return false;
  xof_byte *c = s->contents;
  output->xvec->xof_putx32(nbuckets, c);
  output->xvec->xof_putx32(symindx, c + 4);
  output->xvec->xof_putx32(maskwords, c + 8);
  output->xvec->xof_putx32(shift2, c + 12);
  xof_byte *buckets = c + 16 + maskwords * addr_bytes;
  // The bucket words must be written before the pass below, which advances indx and counts down
  // counts. Here indx[b] still names the first symbol of the bucket; an empty bucket gets 0.
  for (unsigned long b = 0; b < nbuckets; b++)
    output->xvec->xof_putx32(counts[b] != 0 ? indx[b] : 0, buckets + b * 4);
  xof_byte *chains = buckets + nbuckets * 4;

  std::vector<xof_vma> bitmask(maskwords);
  // Unhashed symbols numbered above the first hashed one fill the gap from min_dynindx up to
  // symindx. If 3, 5, 6 and 7 are hashed and 4 is not, with n = 8, symbol 4 becomes 3 and the
  // hashed ones share 4 to 7. Symbols below min_dynindx, among them the locals, keep their
  // numbers.
  long local_indx = min_dynindx;
  for (elf_link_hash_entry *e : entries) {
    elf_link_hash_entry *h = follow_warning(e);
    if (!bed->elf_hash_symbol(h)) {
      // Unhashed symbols among the hashed ones move down before them.
      if (h->dynindx >= min_dynindx)
        h->dynindx = static_cast<int>(local_indx++);
      continue;
    }
    // hashval is indexed by the old number, so this read has to come before dynindx is overwritten
    // at the end of the loop body.
    std::uint32_t v = hashval[static_cast<size_t>(h->dynindx)];
    unsigned long b = v % nbuckets;
    xof_size_type w = (v >> shift1) & (maskwords - 1);
    // Each symbol sets two bits, which may coincide, in one filter word. With 64-bit words, 16 of
    // them and shift2 10, hash 0x12345 selects word 13 and sets bits 5 and 8.
    bitmask[w] |= (xof_vma(1) << (v & mask)) | (xof_vma(1) << ((v >> shift2) & mask));
    // The low bit of a chain word marks the end of a bucket's run, so the hash gives up that bit.
    // counts[b] holds the symbols still to be placed, and at 1 this is the last of them.
    std::uint32_t chain = counts[b] == 1 ? (v | 1) : (v & ~1u);
    output->xvec->xof_putx32(chain, chains + (indx[b] - symindx) * 4);
    --counts[b];
    h->dynindx = static_cast<int>(indx[b]++);
  }
  for (xof_size_type w = 0; w < maskwords; w++)
    put_word(output, addr_bytes, bitmask[w], c + 16 + w * addr_bytes);
  return true;
}

// Lists the dynamic tags whose value is an index into the string table. A tag that holds a string
// but is not listed here would keep its collecting-time index in the output.
bool is_string_tag(xof_vma tag) {
  switch (tag) {
  case DT_NEEDED:
  case DT_SONAME:
  case DT_RPATH:
  case DT_RUNPATH:
  case DT_FILTER:
  case DT_AUXILIARY:
  case DT_AUDIT:
  case DT_DEPAUDIT:
    return true;
  default:
    return false;
  }
}

// Turns the string indices stored while collecting into final .dynstr offsets.
void rewrite_string_offsets(xof *output, xof_link_info *info, xof_size_type strsize,
                            const std::vector<elf_link_hash_entry *> &entries) {
  // Runs after the string table is finalized, since offsets are settled only then. Each stored
  // index must be converted exactly once: a second pass would take an offset for an index.
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
  elf_strtab_hash *dynstr = htab->dynstr;

  asection *sdyn = xof_get_section_by_name(htab->dynobj, ".dynamic");
  XOF_ASSERT(sdyn != nullptr);
  if (sdyn != nullptr && sdyn->contents != nullptr) {
    unsigned int dynsize = bed->s->sizeof_dyn;
    for (xof_byte *p = sdyn->contents; p + dynsize <= sdyn->contents + sdyn->size; p += dynsize) {
      Elf_Internal_Dyn dyn;
      bed->s->swap_dyn_in(htab->dynobj, p, &dyn);
      // DT_STRSZ receives the final table size instead of a converted index. Other tags that hold
      // no string are skipped without being written back.
      if (dyn.d_tag == DT_STRSZ)
        dyn.d_un.d_val = strsize;
      else if (is_string_tag(dyn.d_tag))
        dyn.d_un.d_val = _xof_elf_strtab_offset(dynstr, dyn.d_un.d_val);
      else
        continue;
      bed->s->swap_dyn_out(htab->dynobj, &dyn, p);
    }
  }

  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e != nullptr; e = e->next)
    e->isym.st_name = static_cast<unsigned long>(_xof_elf_strtab_offset(dynstr, e->isym.st_name));

  // Covers the same entries that were numbered, so the name of each dynamic global or forced-local
  // symbol is converted here, in the symbol behind a warning where there is one.
  for (elf_link_hash_entry *e : entries) {
    elf_link_hash_entry *h = follow_warning(e);
    h->dynstr_index = static_cast<unsigned int>(_xof_elf_strtab_offset(dynstr, h->dynstr_index));
  }

  elf_obj_tdata *tdata = elf_tdata(output);
  if (tdata->cverdefs != 0) {
    asection *s = xof_get_section_by_name(htab->dynobj, ".gnu.version_d");
    if (s != nullptr && s->contents != nullptr) {
      xof_byte *end = s->contents + s->size;
      // Records are linked by byte distances, and a vd_next of 0 ends the list. Both this walk and
      // the inner one also check that a whole record fits before the section's end.
      for (xof_byte *p = s->contents; p + sizeof(Elf_External_Verdef) <= end;) {
        Elf_Internal_Verdef def;
        _xof_elf_swap_verdef_in(output, reinterpret_cast<const Elf_External_Verdef *>(p), &def);
        if (def.vd_aux == sizeof(Elf_External_Verdef)) {
          xof_byte *q = p + def.vd_aux;
          for (unsigned int i = 0; i < def.vd_cnt && q + sizeof(Elf_External_Verdaux) <= end; i++) {
            Elf_Internal_Verdaux aux;
            auto *ext = reinterpret_cast<Elf_External_Verdaux *>(q);
            _xof_elf_swap_verdaux_in(output, ext, &aux);
            aux.vda_name = static_cast<std::uint32_t>(_xof_elf_strtab_offset(dynstr, aux.vda_name));
            _xof_elf_swap_verdaux_out(output, &aux, ext);
            if (aux.vda_next == 0)
              break;
            q += aux.vda_next;
          }
        }
        if (def.vd_next == 0)
          break;
        p += def.vd_next;
      }
    }
  }

  if (tdata->cverrefs != 0) {
    asection *s = xof_get_section_by_name(htab->dynobj, ".gnu.version_r");
    if (s != nullptr && s->contents != nullptr) {
      xof_byte *end = s->contents + s->size;
      for (xof_byte *p = s->contents; p + sizeof(Elf_External_Verneed) <= end;) {
        Elf_Internal_Verneed need;
        auto *ext = reinterpret_cast<Elf_External_Verneed *>(p);
        _xof_elf_swap_verneed_in(output, ext, &need);
        // A needed-version record carries a string of its own, the file name, besides the version
        // names in its auxiliary records. Both kinds have to be converted.
        need.vn_file = static_cast<std::uint32_t>(_xof_elf_strtab_offset(dynstr, need.vn_file));
        _xof_elf_swap_verneed_out(output, &need, ext);
        xof_byte *q = p + need.vn_aux;
        for (unsigned int i = 0; i < need.vn_cnt && q + sizeof(Elf_External_Vernaux) <= end; i++) {
          Elf_Internal_Vernaux aux;
          auto *aext = reinterpret_cast<Elf_External_Vernaux *>(q);
          _xof_elf_swap_vernaux_in(output, aext, &aux);
          aux.vna_name = static_cast<std::uint32_t>(_xof_elf_strtab_offset(dynstr, aux.vna_name));
          _xof_elf_swap_vernaux_out(output, &aux, aext);
          if (aux.vna_next == 0)
            break;
          q += aux.vna_next;
        }
        if (need.vn_next == 0)
          break;
        p += need.vn_next;
      }
    }
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Which symbols and sections take part

xof_boolean _xof_elf_hash_symbol(elf_link_hash_entry *h) {
  // Refuses forced-local symbols, undefined ones, and definitions whose input section has no
  // output section. Such symbols can still have a .dynsym entry; size_gnu_hash places them before
  // the hashed range.
  if (h->forced_local)
    return false;
  xof_link_hash_type k = elf_link_kind(h);
  if (k == xof_link_hash_undefined || k == xof_link_hash_undefweak)
    return false;
  if ((k == xof_link_hash_defined || k == xof_link_hash_defweak) &&
      elf_root(h)->u.def.section->output_section == nullptr)
    return false;
  return true;
}

// Returns true to leave the section without a symbol. Only sections of type SHT_NULL, SHT_PROGBITS
// or SHT_NOBITS can pass, and among them the TLS section always does. The answer for the others
// changes once text_index_section is set: from then on just the two index sections are kept.
xof_boolean _xof_elf_link_omit_section_dynsym(xof *, xof_link_info *info, asection *p) {
  switch (elf_section_data(p)->this_hdr.sh_type) {
  case SHT_NULL:
  case SHT_PROGBITS:
  case SHT_NOBITS:
    break;
  default:
    return true;
  }
  elf_link_hash_table *htab = elf_hash_table(info);
  if (p == htab->tls_sec)
    return false;
  if (htab->text_index_section != nullptr)
    return p != htab->text_index_section && p != htab->data_index_section;
  if (htab->dynobj != nullptr) {
    // Linker-made GOT and PLT sections are reached through their own symbols.
    for (const char *name : {".got", ".got.plt", ".plt"}) {
      if (strcmp(p->name, name) != 0)
        continue;
      asection *ip = xof_get_section_by_name(htab->dynobj, name);
      if (ip != nullptr && (ip->flags & SECT_MADE_BY_LINKER) != 0 && ip->output_section == p)
        return true;
    }
  }
  return false;
}

// Picks the first eligible section as the single index section. data_index_section is not touched,
// and neither is changed when nothing qualifies.
void _xof_elf_init_1_index_section(xof *output, xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  for (asection *s = output->sections; s != nullptr; s = s->next)
    if (can_carry_section_symbol(output, info, s)) {
      htab->text_index_section = s;
      return;
    }
}

void _xof_elf_init_2_index_sections(xof *output, xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  // The writable section is sought first, while text_index_section is still unset. Once that is
  // set, _xof_elf_link_omit_section_dynsym refuses all sections but the index sections and the TLS
  // one, so the reverse order would spoil this search.
  for (asection *s = output->sections; s != nullptr; s = s->next)
    if ((s->flags & SECT_NOT_WRITABLE) == 0 && can_carry_section_symbol(output, info, s)) {
      htab->data_index_section = s;
      break;
    }
  for (asection *s = output->sections; s != nullptr; s = s->next)
    if ((s->flags & SECT_NOT_WRITABLE) != 0 && can_carry_section_symbol(output, info, s)) {
      htab->text_index_section = s;
      break;
    }
  // With no read-only candidate both roles fall to the writable section, so text_index_section
  // stays null only when neither search found one.
  if (htab->text_index_section == nullptr)
    htab->text_index_section = htab->data_index_section;
}

// ---------------------------------------------------------------------------
// Numbering

std::vector<elf_link_hash_entry *> _xof_elf_dynamic_entries(elf_link_hash_table *htab) {
  std::vector<elf_link_hash_entry *> entries;
  elf_link_hash_traverse(
      htab,
      [](elf_link_hash_entry *h, void *data) -> xof_boolean {
        // The table's own entry is stored, not the symbol behind a warning, because
        // merge_made_dynamic later looks entries up by their place in the table. Users of the list
        // therefore call follow_warning on each element. A dynindx of -1 means not dynamic.
        if (follow_warning(h)->dynindx != -1)
          static_cast<std::vector<elf_link_hash_entry *> *>(data)->push_back(h);
        return true;
      },
      &entries);
  return entries;
}

// The set of dynamic entries changes when a symbol becomes dynamic, which
// adds one to the running count of dynamic symbols and is noted, or stops
// being dynamic (an entry passing its number to another stops itself). An
// entry added to the table is not dynamic until it is made so; it goes in
// front of its bucket's chain, and only growth moves entries to other
// buckets. What a walk meets is the entries in the table: a warning that
// wraps a symbol made dynamic stands for it there.
struct elf_kept_dynamic_entries {
  std::vector<elf_link_hash_entry *> entries;
  std::vector<elf_link_hash_entry *> made_dynamic;
  unsigned int table_size;
  xof_size_type dynsymcount;

  // Decides whether the list can stand in for a new walk. The table must not have grown, and the
  // count must have risen by exactly the number of noted entries: kept at 10 with two noted, it
  // must now be 12. The loop then catches an entry that has since stopped being dynamic, which the
  // count need not show.
  bool still_hold(const elf_link_hash_table *htab) const {
    if (htab->table.size != table_size || htab->dynsymcount != dynsymcount + made_dynamic.size())
      return false;
    for (const auto *list : {&entries, &made_dynamic})
      for (elf_link_hash_entry *e : *list)
        if (follow_warning(e)->dynindx == -1)
          return false;
    return true;
  }
};

namespace {

// Where a walk over TABLE meets ENTRY: its bucket, then its place in the
// bucket's chain; false when ENTRY is not in the table.
bool walk_place(const xof_hash_table *table, const xof_hash_entry *entry,
                std::pair<unsigned int, unsigned int> *place) {
  unsigned int bucket = entry->hash % table->size;
  unsigned int n = 0;
  for (const xof_hash_entry *p = xof_hash_bucket_first(table, bucket); p != nullptr;
       p = p->next, n++)
    if (p == entry) {
      *place = {bucket, n};
      return true;
    }
  return false;
}

// The kept entries with those made dynamic since, in the order of a walk;
// false when one of them is not in the table.
bool merge_made_dynamic(const xof_hash_table *table, const elf_kept_dynamic_entries &kept,
                        std::vector<elf_link_hash_entry *> *out) {
  std::vector<std::pair<std::pair<unsigned int, unsigned int>, elf_link_hash_entry *>> placed;
  for (const auto *list : {&kept.entries, &kept.made_dynamic})
    for (elf_link_hash_entry *e : *list) {
      // Places are computed afresh for the kept entries too, because entries added in front of a
      // chain shift those behind them. A noted symbol that is reached only through a warning is
      // not in the table itself; the lookup then fails and the caller walks the whole table.
      std::pair<unsigned int, unsigned int> place;
      if (!walk_place(table, &e->root, &place))
        return false;
      placed.push_back({place, e});
    }
  std::sort(placed.begin(), placed.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  out->clear();
  // Equal places mean the same table entry, present in both lists or noted twice. Sorting puts
  // them side by side, and only the first is kept, so no entry is numbered twice.
  for (size_t i = 0; i < placed.size(); i++)
    if (i == 0 || placed[i].first != placed[i - 1].first)
      out->push_back(placed[i].second);
  return true;
}

} // namespace

// Takes over the list and replaces any earlier one. The table size and symbol count are recorded
// at this moment, so the list must describe the table as it is at the call.
void _xof_elf_keep_dynamic_entries(elf_link_hash_table *htab,
                                   std::vector<elf_link_hash_entry *> entries) {
  _xof_elf_free_kept_dynamic_entries(htab);
  htab->kept_dynamic_entries =
      new elf_kept_dynamic_entries{std::move(entries), {}, htab->table.size, htab->dynsymcount};
}

// Expected once for each rise of dynsymcount. A rise that is not noted makes still_hold fail,
// which costs a full walk but does not give a wrong list. Nothing is recorded while no list is
// kept.
void _xof_elf_note_dynamic_entry(elf_link_hash_table *htab, elf_link_hash_entry *h) {
  if (htab->kept_dynamic_entries != nullptr)
    htab->kept_dynamic_entries->made_dynamic.push_back(h);
}

// Yields the list a fresh walk would give, in the same order, and takes that walk whenever the
// kept list cannot be used. The kept list is released in either case, so a second call walks the
// table.
std::vector<elf_link_hash_entry *> _xof_elf_take_dynamic_entries(elf_link_hash_table *htab) {
  std::vector<elf_link_hash_entry *> entries;
  elf_kept_dynamic_entries *kept = htab->kept_dynamic_entries;
  bool found = false;
  if (kept != nullptr && kept->still_hold(htab)) {
    if (kept->made_dynamic.empty()) {
      entries = std::move(kept->entries);
      found = true;
    } else {
      found = merge_made_dynamic(&htab->table, *kept, &entries);
    }
  }
  if (!found)
    entries = _xof_elf_dynamic_entries(htab);
  _xof_elf_free_kept_dynamic_entries(htab);
  return entries;
}

// Clearing the pointer makes repeated calls harmless and tells _xof_elf_note_dynamic_entry that
// nothing is kept.
void _xof_elf_free_kept_dynamic_entries(elf_link_hash_table *htab) {
  delete htab->kept_dynamic_entries;
  htab->kept_dynamic_entries = nullptr;
}

xof_size_type _xof_elf_link_renumber_dynsyms(xof *output, xof_link_info *info,
                                             unsigned long *section_sym_count,
                                             const std::vector<elf_link_hash_entry *> &entries) {
  elf_link_hash_table *htab = elf_hash_table(info);
  unsigned long count = 0;
  // Section symbols are numbered from 1, since entry 0 of .dynsym is the null symbol; a section
  // without one gets 0. In other kinds of output the sections' dynindx fields are left as they
  // were.
  if (info->shared || htab->is_relocatable_executable)
    for (asection *p = output->sections; p != nullptr; p = p->next)
      elf_section_data(p)->dynindx =
          can_carry_section_symbol(output, info, p) ? static_cast<int>(++count) : 0;
  *section_sym_count = count;

  // Locals first: forced-local entries, then the local symbols of inputs, then the globals.
  for (elf_link_hash_entry *e : entries)
    if (elf_link_hash_entry *h = follow_warning(e); h->forced_local)
      h->dynindx = static_cast<int>(++count);
  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e != nullptr; e = e->next)
    e->dynindx = static_cast<long>(++count);
  for (elf_link_hash_entry *e : entries)
    if (elf_link_hash_entry *h = follow_warning(e); !h->forced_local)
      h->dynindx = static_cast<int>(++count);

  // Adds the null symbol, but only when there are others. Three section symbols, one forced-local
  // entry, one input local and two globals take 1 to 3, 4, 5, and 6 to 7, and the result is 8.
  // With no symbols the result is 0 and .dynsym stays empty.
  if (count != 0)
    ++count;
  htab->dynsymcount = count;
  return count;
}

xof_size_type _xof_elf_link_renumber_dynsyms(xof *output, xof_link_info *info,
                                             unsigned long *section_sym_count) {
  return _xof_elf_link_renumber_dynsyms(output, info, section_sym_count,
                                        _xof_elf_dynamic_entries(elf_hash_table(info)));
}

unsigned long compute_bucket_count(xof_link_info *info, const std::uint32_t *hashcodes,
                                   unsigned long nsyms, xof_boolean gnu_hash) {
  unsigned long best_size = 0;
  // For 100 symbols the loop stops at 97, because 100 < 131. With no symbols it yields 1, raised
  // to 2 for .gnu.hash, so this branch never returns the 0 that callers read as failure.
  if (!info->optimize || nsyms == 0) {
    // The first size whose successor exceeds the count; the largest when none does.
    for (size_t i = 0; elf_buckets[i] != 0; i++) {
      best_size = elf_buckets[i];
      if (nsyms < elf_buckets[i + 1])
        break;
    }
    if (gnu_hash && best_size < 2)
      best_size = 2;
    return best_size;
  }

  const elf_backend_data *bed = get_elf_backend_data(info->output_xof);
  std::uint64_t entry = bed->s->sizeof_hash_entry;
  // The cost below uses this count, so the symbols must already have been renumbered.
  std::uint64_t dynsymcount = elf_hash_table(info)->dynsymcount;
  unsigned long minsize = nsyms / 4;
  if (minsize == 0)
    minsize = 1;
  unsigned long maxsize = nsyms * 2;
  // Stands only if the loop tries no size at all, as with one symbol and gnu_hash, where minsize
  // and maxsize are both 2. Otherwise the first size tried replaces it, since best_chlen starts at
  // the largest value.
  best_size = maxsize;
  if (gnu_hash) {
    if (minsize < 2)
      minsize = 2;
    if ((best_size & 31) == 0)
      ++best_size;
  }

  std::unique_ptr<unsigned long[], decltype(&free)> counts(
      static_cast<unsigned long *>(xof_malloc2(maxsize, sizeof(unsigned long))), free);
  if (counts == nullptr)
    return 0;
  std::uint64_t best_chlen = ~std::uint64_t(0);
  for (unsigned long i = minsize; i < maxsize; ++i) {
    // With a multiple of 32 the bucket number would already fix the low five bits of the hash,
    // which also choose the first bloom bit. Such sizes are passed over for .gnu.hash.
    if (gnu_hash && (i & 31) == 0)
      continue;
    memset(counts.get(), 0, i * sizeof(unsigned long));
    for (unsigned long j = 0; j < nsyms; ++j)
      ++counts[hashcodes[j] % i];
    // The cost is a fixed part for the table plus the square of each chain length, which favours
    // even chains. With 8 dynamic symbols, 4-byte entries and chains of 2, 1 and 1 it is (8 + 2) *
    // 4 + 6 = 46.
    std::uint64_t max = (dynsymcount + 2) * entry;
    for (unsigned long j = 0; j < i; ++j)
      max += std::uint64_t(counts[j]) * counts[j];
    // Larger tables are penalized by the square of the 4096-byte pages their buckets reach. With
    // 4-byte entries, 1023 buckets count as one page and 1024 as two, which multiplies the cost by
    // four. On a tie the smaller size wins.
    std::uint64_t pages = i / (4096 / entry) + 1;
    max *= pages * pages;
    if (max < best_chlen) {
      best_chlen = max;
      best_size = i;
    }
  }
  return best_size;
}

// ---------------------------------------------------------------------------
// Sizing

xof_boolean xof_elf_size_dynsym_hash_dynstr(xof *output, xof_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return true;
  const elf_backend_data *bed = get_elf_backend_data(output);
  // Comes before the test for dynamic sections, so the index sections are chosen even when there
  // is nothing to size. It must also precede the renumbering, whose section symbols depend on that
  // choice.
  bed->elf_backend_init_index_section(output, info);

  elf_link_hash_table *htab = elf_hash_table(info);
  if (!htab->dynamic_sections_created)
    return true;
  xof *dynobj = htab->dynobj;

  // Has to be taken before renumbering, which overwrites dynsymcount, the value the kept list is
  // checked against. The same list then serves the numbering, both hash tables and the string
  // offsets.
  std::vector<elf_link_hash_entry *> entries = _xof_elf_take_dynamic_entries(htab);
  unsigned long section_sym_count;
  xof_size_type n = _xof_elf_link_renumber_dynsyms(output, info, &section_sym_count, entries);

  asection *s = xof_get_section_by_name(dynobj, ".gnu.version");
  if (s != nullptr && n != 0 && (s->flags & SECT_DROP_FROM_OUTPUT) == 0) {
    s->size = n * sizeof(Elf_External_Versym);
    s->contents = static_cast<xof_byte *>(xof_zalloc(output, s->size));
    if (s->contents == nullptr || !_xof_elf_add_dynamic_entry(info, DT_VERSYM, 0))
      return false;
  }

  s = xof_get_section_by_name(dynobj, ".dynsym");
  XOF_ASSERT(s != nullptr);
  if (s == nullptr)
    return false;
  s->size = n * bed->s->sizeof_sym;
  if (n != 0) {
    s->contents = static_cast<xof_byte *>(xof_zalloc(output, s->size));
    if (s->contents == nullptr)
      return false;
  }

  htab->bucketcount = 0;
  if (info->emit_hash) {
    std::vector<std::uint32_t> values;
    values.reserve(n);
    for (elf_link_hash_entry *e : entries) {
      elf_link_hash_entry *h = follow_warning(e);
      std::uint32_t v;
      if (!hash_unversioned(h->root.string, xof_elf_hash, &v))
        return false;
      values.push_back(v);
      // Kept in the symbol so that the final link can chain it into .hash without hashing the name
      // again.
      h->u.elf_hash_value = v;
    }
    unsigned long nbucket =
        compute_bucket_count(info, values.data(), static_cast<unsigned long>(values.size()), false);
    if (nbucket == 0)
      return false;
    htab->bucketcount = nbucket;

    s = xof_get_section_by_name(dynobj, ".hash");
    XOF_ASSERT(s != nullptr);
    if (s == nullptr)
      return false;
    unsigned int width = bed->s->sizeof_hash_entry;
    // Two header words, then the buckets, then one chain word for each symbol, the null one
    // included. With 97 buckets, 101 symbols and 4-byte words that is 800 bytes. Only the header
    // is written now: size_gnu_hash may still change the symbol numbers.
    s->size = (2 + nbucket + n) * width;
    s->contents = static_cast<xof_byte *>(xof_zalloc(output, s->size));
    if (s->contents == nullptr)
      return false;
    put_word(output, width, nbucket, s->contents);
    put_word(output, width, n, s->contents + width);
  }

  if (info->emit_gnu_hash) {
    s = xof_get_section_by_name(dynobj, ".gnu.hash");
    XOF_ASSERT(s != nullptr);
    if (s == nullptr || !size_gnu_hash(output, info, s, n, entries))
      return false;
  }

  XOF_ASSERT(htab->dynstr != nullptr);
  if (htab->dynstr != nullptr) {
    _xof_elf_strtab_finalize(htab->dynstr);
    xof_size_type strsize = _xof_elf_strtab_size(htab->dynstr);
    rewrite_string_offsets(output, info, strsize, entries);
    s = xof_get_section_by_name(dynobj, ".dynstr");
    if (s != nullptr)
      s->size = strsize;
  }

  // DT_NULL ends the dynamic array, so these entries come last: one terminator plus the requested
  // spares.
  for (unsigned int i = 0; i < info->spare_dynamic_tags + 1; i++)
    if (!_xof_elf_add_dynamic_entry(info, DT_NULL, 0))
      return false;
  return true;
}
