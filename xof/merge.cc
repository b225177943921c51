// Merging of mergeable sections: identical constants and strings of many
// input sections are kept once, strings that end another kept string are
// folded into it, and offsets into the inputs are mapped to the kept copies.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "xof/libxof.h"
#include "xof/merge-table.h"

namespace {

struct sec_merge_sec_info;

struct sec_merge_hash_entry {
  // Its bytes, in the contents of the section that first added it.
  const char *string;
  union {
    xof_size_type index;          // offset in the owner's merged contents
    sec_merge_hash_entry *suffix; // folded: the kept string this one is the tail of;
                                  // replaced: the better-aligned copy that replaced it
  } u;
  sec_merge_sec_info *secinfo;
  // Bytes of the key (strings with their terminator); 0 marks an entry
  // replaced by a better-aligned copy.
  unsigned int len;
  // 0 once folded into a longer string (and for replaced entries): only entries with an
  // alignment are written.
  unsigned int alignment;
};
static_assert(sizeof(void *) != 8 || sizeof(sec_merge_hash_entry) == 32);

// The entries of a table, in blocks, in the order they were made: that is the order the
// entities were first added in, which lays the merged contents out, so the entries need
// no list of their own. An entry's place in that order is its number in the table's
// slots (plus one) and in the sections' lists of entities.
class entry_arena {
public:
  // A new entry and its place, or null when no place can be numbered in 32 bits.
  sec_merge_hash_entry *make(uint32_t *index) {
    if (count_ >= UINT32_MAX - 1)
      return nullptr;
    if (count_ % BLOCK == 0)
      blocks_.emplace_back(new sec_merge_hash_entry[BLOCK]);
    *index = static_cast<uint32_t>(count_);
    return at(count_++);
  }
  sec_merge_hash_entry *at(size_t i) const { return &blocks_[i / BLOCK][i % BLOCK]; }
  size_t count() const { return count_; }

private:
  static constexpr size_t BLOCK = 8192;
  std::vector<std::unique_ptr<sec_merge_hash_entry[]>> blocks_;
  size_t count_ = 0;
};

struct sec_merge_hash {
  merge_slots slots;
  entry_arena entries;
  xof_size_type size = 0;
  unsigned int entsize = 0;
  bool strings = false;
  // The live entry of the empty string, once one was added: zero padding maps to it.
  sec_merge_hash_entry *empty = nullptr;
  xof_size_type overruns = 0; // offsets asked for beyond a section's end
};

struct sec_merge_sec_info {
  sec_merge_sec_info *next;
  asection *sec;
  void **psecinfo;
  sec_merge_hash *htab;
  sec_merge_hash_entry *first_str;
  size_t first_index; // first_str's place among the table's entries
  // The section's bytes, plus entsize zero bytes for strings so that the
  // last string always ends (and WORD_SLACK more for strings of single bytes).
  xof_byte *contents;
  // The zero bytes among the section's own, counted as they are read in: one string ends
  // at each (for strings of single bytes).
  size_t zero_bytes;
  // Where each entity recorded from the section starts, in ascending order, and its
  // entry's place as recorded; offsets are mapped through them without hashing.
  uint32_t *piece_offsets;
  uint32_t *piece_entries;
  size_t npieces;
  // The entity the last offset mapped fell in: offsets are mostly asked for in
  // ascending order.
  size_t last_piece;
};

struct sec_merge_info {
  sec_merge_info *next;
  // The most recently added record while collecting (a circle); the first
  // record once merged.
  sec_merge_sec_info *chain;
  sec_merge_hash *htab;
};

constexpr uint32_t MERGE_HASH_SIZE = 16384;

void hash_byte(uint32_t &h, unsigned char c) {
  h += c + (static_cast<uint32_t>(c) << 17);
  h ^= h >> 2;
}

bool all_zero(const unsigned char *p, unsigned int n) {
  for (unsigned int i = 0; i < n; i++)
    if (p[i] != 0)
      return false;
  return true;
}

// The hash and the length in bytes (a string's with its terminator) of the entity at STRING.
struct entity_key {
  uint32_t hash;
  xof_size_type len;
};

// Bytes past a section's own that its strings of single bytes may be read through: they are
// read eight at a time, and the last read of a string can start at its terminator.
constexpr xof_size_type WORD_SLACK = 7;

// Eight bytes at P, the first in memory the least significant.
uint64_t memory_order_word(const unsigned char *p) {
  uint64_t w;
  memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// The key of the string of single bytes at S, read and hashed eight bytes at a time; up to
// WORD_SLACK bytes past its terminator are read. Which hash a string gets changes only
// where the table keeps it.
entity_key string_key(const unsigned char *s) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t highs = 0x8080808080808080ull;
  constexpr uint64_t mul = 0x9e3779b97f4a7c15ull;
  uint64_t h = 0;
  const unsigned char *p = s;
  for (;; p += 8) {
    uint64_t w = memory_order_word(p);
    uint64_t zeros = (w - ones) & ~w & highs;
    if (zeros != 0) {
      unsigned int before = static_cast<unsigned int>(__builtin_ctzll(zeros)) / 8;
      if (before != 0)
        h = (h ^ (w & (~0ull >> (64 - 8 * before)))) * mul;
      p += before;
      break;
    }
    h = (h ^ w) * mul;
  }
  auto n = static_cast<xof_size_type>(p - s);
  h = (h ^ n) * mul;
  return {static_cast<uint32_t>(h >> 32), n + 1};
}

entity_key key_of(const sec_merge_hash *table, const char *string) {
  const auto *s = reinterpret_cast<const unsigned char *>(string);
  uint32_t hash = 0;
  xof_size_type len;
  unsigned int entsize = table->entsize;
  if (table->strings) {
    if (entsize == 1)
      return string_key(s);
    uint32_t n = 0;
    const unsigned char *p = s;
    while (!all_zero(p, entsize)) {
      for (unsigned int i = 0; i < entsize; i++)
        hash_byte(hash, p[i]);
      p += entsize;
      n++;
    }
    len = (static_cast<xof_size_type>(n) + 1) * entsize;
    hash += n + (n << 17);
    hash ^= hash >> 2;
  } else {
    for (unsigned int i = 0; i < entsize; i++)
      hash_byte(hash, s[i]);
    len = entsize;
  }
  return {hash, len};
}

// An entry and its place among the table's entries.
struct entry_ref {
  sec_merge_hash_entry *entry;
  uint32_t index;
};

// A new entry for the LEN bytes at STRING, or null when no more can be made.
entry_ref new_entry(sec_merge_hash *table, const char *string, xof_size_type len,
                    unsigned int alignment) {
  entry_ref made;
  made.entry = table->entries.make(&made.index);
  if (made.entry == nullptr) {
    xof_set_error(xof_error_no_memory);
    return made;
  }
  made.entry->string = string;
  made.entry->u.suffix = nullptr;
  made.entry->secinfo = nullptr;
  made.entry->len = static_cast<unsigned int>(len);
  made.entry->alignment = alignment;
  return made;
}

// The live entry of the entity at STRING with KEY when its alignment is at least
// ALIGNMENT; with CREATE, a new entry when there is none or it is less strictly aligned
// (the weaker copy is then marked replaced and leads to the new one).
entry_ref lookup_by_key(sec_merge_hash *table, const char *string, entity_key key,
                        unsigned int alignment, bool create) {
  xof_size_type len = key.len;
  if (len > 0xffffffffu) {
    xof_set_error(xof_error_no_memory);
    return {nullptr, 0};
  }
  const entry_arena &entries = table->entries;
  merge_slots::slot *slot = table->slots.find(key.hash, [&](uint32_t number) {
    const sec_merge_hash_entry *e = entries.at(number - 1);
    return e->len == len && memcmp(e->string, string, len) == 0;
  });
  if (slot->number != 0) {
    sec_merge_hash_entry *e = entries.at(slot->number - 1);
    if (e->alignment >= alignment)
      return {e, slot->number - 1};
    if (!create)
      return {nullptr, 0};
    entry_ref made = new_entry(table, string, len, alignment);
    if (made.entry == nullptr)
      return made;
    // A stricter alignment wins: the weaker copy goes.
    e->len = 0;
    e->alignment = 0;
    e->u.suffix = made.entry;
    slot->number = made.index + 1;
    return made;
  }
  if (!create)
    return {nullptr, 0};
  entry_ref made = new_entry(table, string, len, alignment);
  if (made.entry != nullptr && !table->slots.fill(slot, key.hash, made.index + 1)) {
    xof_set_error(xof_error_no_memory);
    return {nullptr, 0};
  }
  return made;
}

sec_merge_hash_entry *sec_merge_hash_lookup(sec_merge_hash *table, const char *string,
                                            unsigned int alignment, bool create) {
  return lookup_by_key(table, string, key_of(table, string), alignment, create).entry;
}

sec_merge_hash *sec_merge_init(unsigned int entsize, bool strings) {
  auto *table = new (std::nothrow) sec_merge_hash;
  if (table == nullptr || !table->slots.reset(MERGE_HASH_SIZE)) {
    delete table;
    xof_set_error(xof_error_no_memory);
    return nullptr;
  }
  table->entsize = entsize;
  table->strings = strings;
  return table;
}

entry_ref sec_merge_add(sec_merge_hash *tab, const char *str, entity_key key,
                        unsigned int alignment, sec_merge_sec_info *secinfo) {
  entry_ref found = lookup_by_key(tab, str, key, alignment, true);
  sec_merge_hash_entry *entry = found.entry;
  if (entry == nullptr)
    return found;
  if (entry->secinfo == nullptr) {
    tab->size++;
    entry->secinfo = secinfo;
  }
  if (tab->strings && key.len == tab->entsize)
    tab->empty = entry;
  return found;
}

// Where the entities recorded from one section go: arrays in the section's pool with room
// for every entity it can record. Without them (a section too big for 32-bit offsets, or
// no room) nothing is recorded, and the section's offsets are found by hashing.
struct piece_list {
  uint32_t *offsets = nullptr;
  uint32_t *entries = nullptr;
  size_t count = 0;
  void add(xof_size_type offset, entry_ref entry) {
    if (offsets == nullptr)
      return;
    offsets[count] = static_cast<uint32_t>(offset);
    entries[count] = entry.index;
    count++;
  }
};

// Room for the N entities SECINFO can record.
piece_list room_for_pieces(const sec_merge_sec_info *secinfo, size_t n) {
  piece_list pieces;
  if (secinfo->sec->size > UINT32_MAX || n == 0)
    return pieces;
  xof *owner = secinfo->sec->owner;
  auto *offsets = static_cast<uint32_t *>(xof_alloc(owner, n * sizeof(uint32_t)));
  auto *entries = static_cast<uint32_t *>(xof_alloc(owner, n * sizeof(uint32_t)));
  if (offsets != nullptr && entries != nullptr) {
    pieces.offsets = offsets;
    pieces.entries = entries;
  }
  return pieces;
}

// Keeps the recorded entities in SECINFO.
void keep_pieces(sec_merge_sec_info *secinfo, const piece_list &pieces) {
  if (pieces.offsets == nullptr || pieces.count == 0)
    return;
  secinfo->piece_offsets = pieces.offsets;
  secinfo->piece_entries = pieces.entries;
  secinfo->npieces = pieces.count;
}

// A string of a section to add: its offset, the alignment it asks for, and its key.
struct string_add {
  xof_size_type offset;
  unsigned int alignment;
  entity_key key;
};

constexpr size_t BUCKET_AHEAD = 8;
constexpr size_t ENTRY_AHEAD = 4;

// Adds the strings of SECINFO in order, fetching the buckets and then the first entries
// the strings ahead will look at.
bool add_strings(sec_merge_sec_info *secinfo, const std::vector<string_add> &adds,
                 piece_list &pieces) {
  sec_merge_hash *htab = secinfo->htab;
  const char *start = reinterpret_cast<const char *>(secinfo->contents);
  for (size_t i = 0; i < adds.size(); i++) {
    if (i + BUCKET_AHEAD < adds.size())
      htab->slots.prefetch(adds[i + BUCKET_AHEAD].key.hash);
    if (i + ENTRY_AHEAD < adds.size())
      if (uint32_t number = htab->slots.first_number(adds[i + ENTRY_AHEAD].key.hash))
        __builtin_prefetch(htab->entries.at(number - 1));
    const string_add &a = adds[i];
    entry_ref entry = sec_merge_add(htab, start + a.offset, a.key, a.alignment, secinfo);
    if (entry.entry == nullptr)
      return false;
    pieces.add(a.offset, entry);
  }
  return true;
}

// The strings a section adds, gathered before they are added; kept from section to
// section so that its room is not asked for again each time.
struct record_buffers {
  std::vector<string_add> adds;
};

bool record_entities(sec_merge_sec_info *secinfo, piece_list &pieces,
                     std::vector<string_add> &adds) {
  asection *sec = secinfo->sec;
  sec_merge_hash *htab = secinfo->htab;
  unsigned int entsize = htab->entsize;
  xof_size_type mask = (static_cast<xof_size_type>(1) << sec->alignment_power) - 1;
  const xof_byte *start = secinfo->contents;
  const xof_byte *end = start + sec->size;

  if (!htab->strings) {
    pieces = room_for_pieces(secinfo, sec->size / entsize);
    for (const xof_byte *p = start; p < end; p += entsize) {
      const char *str = reinterpret_cast<const char *>(p);
      entry_ref entry = sec_merge_add(htab, str, key_of(htab, str), 1, secinfo);
      if (entry.entry == nullptr)
        return false;
      pieces.add(static_cast<xof_size_type>(p - start), entry);
    }
    return true;
  }

  // The strings are found and hashed first, so that the table's buckets and entries for
  // the strings some places ahead can be fetched while one is added.
  bool nul = false;
  for (const xof_byte *p = start; p < end;) {
    xof_size_type o = static_cast<xof_size_type>(p - start);
    xof_size_type align = o & (~o + 1);
    if (align == 0 || align > mask)
      align = mask + 1;
    entity_key key = key_of(htab, reinterpret_cast<const char *>(p));
    adds.push_back({o, static_cast<unsigned int>(align), key});
    // A string too long for an entry fails when added; nothing after it is added.
    if (key.len > 0xffffffffu)
      break;
    p += key.len;
    while (p < end && all_zero(p, entsize)) {
      if (!nul && ((p - start) & mask) == 0) {
        nul = true;
        adds.push_back({static_cast<xof_size_type>(p - start), static_cast<unsigned int>(mask + 1),
                        key_of(htab, reinterpret_cast<const char *>(p))});
      }
      p += entsize;
    }
  }
  pieces = room_for_pieces(secinfo, adds.size());
  return add_strings(secinfo, adds, pieces);
}

// The most entities the sections of a group can add: one per string (each ends in a
// terminator) or one per constant.
size_t entity_bound(const sec_merge_sec_info *first, const sec_merge_hash *htab) {
  size_t n = 0;
  for (const sec_merge_sec_info *secinfo = first; secinfo != nullptr; secinfo = secinfo->next) {
    const asection *sec = secinfo->sec;
    if ((sec->flags & SECT_DROP_FROM_OUTPUT) != 0)
      continue;
    if (htab->strings && htab->entsize == 1)
      n += secinfo->zero_bytes + 1;
    else
      n += sec->size / htab->entsize + 1;
  }
  return n;
}

// A table filled from many sections grows step by step, each step moving every entry
// again: before anything is added it gets room for half of the entities being
// distinct. The table stays as it is when the room cannot be had.
void make_room(sec_merge_hash *htab, size_t bound) {
  uint64_t want = static_cast<uint64_t>(bound) / 2 * 4 / 3 + 1;
  if (htab->slots.count() != 0 || want <= htab->slots.size() || want > (UINT32_MAX >> 4))
    return;
  htab->slots.reset(static_cast<uint32_t>(want));
}

bool record_section(sec_merge_sec_info *secinfo, record_buffers &buffers) {
  piece_list pieces;
  buffers.adds.clear();
  if (!record_entities(secinfo, pieces, buffers.adds))
    return false;
  keep_pieces(secinfo, pieces);
  return true;
}

// The index of the last of the N ascending STARTS at or below OFFSET, or N when there
// is none; the one found last time and the one after it are tried first.
size_t piece_at(const uint32_t *starts, size_t n, xof_vma offset, size_t hint) {
  for (size_t i = hint; i < n && i <= hint + 1; i++)
    if (starts[i] <= offset && (i + 1 == n || offset < starts[i + 1]))
      return i;
  const uint32_t *after = std::upper_bound(starts, starts + n, offset);
  return after == starts ? n : static_cast<size_t>(after - starts) - 1;
}

// Eight bytes ending at END as a number whose most significant byte is the last.
uint64_t reversed_word(const unsigned char *end) {
  uint64_t w;
  memcpy(&w, end - 8, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// Strings often share long tails (a common phrase at the end of many
// literals): they are compared back from the end eight bytes at a time.
int strrevcmp(const sec_merge_hash_entry *A, const sec_merge_hash_entry *B) {
  unsigned int lenA = A->len;
  unsigned int lenB = B->len;
  const auto *s = reinterpret_cast<const unsigned char *>(A->string) + lenA;
  const auto *t = reinterpret_cast<const unsigned char *>(B->string) + lenB;
  unsigned int l = lenA < lenB ? lenA : lenB;
  for (; l >= 8; l -= 8, s -= 8, t -= 8) {
    uint64_t x = reversed_word(s);
    uint64_t y = reversed_word(t);
    if (x != y)
      return x < y ? -1 : 1;
  }
  for (; l > 0; l--)
    if (*--s != *--t)
      return static_cast<int>(*s) - static_cast<int>(*t);
  return lenA < lenB ? -1 : lenA > lenB ? 1 : 0;
}

// An entry to sort, by its place among the table's entries, with the start of its sort
// key at hand: the bytes at the end of its string, last byte first, so that most
// comparisons do not reach the string.
struct sort_item {
  uint64_t tail_bytes; // within a run of equal ones, replaced by the eight bytes before
  uint32_t tail_len;   // the length modulo the alignment, when that orders first
  uint32_t entry;
};

// Bytes FROM to FROM + 7 of E's string counted from its end, the nearest to the end
// most significant; those before the string's start count as zeros.
uint64_t tail_word(const sec_merge_hash_entry *e, unsigned int from) {
  const auto *s = reinterpret_cast<const unsigned char *>(e->string);
  if (e->len >= from + 7)
    return reversed_word(s + e->len - from + 1);
  uint64_t key = 0;
  for (unsigned int i = from; i < from + 8; i++)
    key = key << 8 | (i <= e->len ? s[e->len - i] : 0);
  return key;
}

// The order of strrevcmp over items of ENTRIES (see sort_by_reversed_strings).
struct item_less {
  const entry_arena &entries;
  bool operator()(const sort_item &x, const sort_item &y) const {
    if (x.tail_len != y.tail_len)
      return x.tail_len < y.tail_len;
    if (x.tail_bytes != y.tail_bytes)
      return x.tail_bytes < y.tail_bytes;
    return strrevcmp(entries.at(x.entry), entries.at(y.entry)) < 0;
  }
};

// Orders ITEMS by their keys alone, a byte at a time from the lowest, through SPARE (of
// the same length); a byte all keys share costs no pass.
void radix_sort_by_tail_bytes(sort_item *items, sort_item *spare, size_t count) {
  std::vector<size_t> counts(8 * 256, 0);
  for (size_t i = 0; i < count; i++)
    for (unsigned int b = 0; b < 8; b++)
      counts[b * 256 + ((items[i].tail_bytes >> (8 * b)) & 0xff)]++;
  sort_item *from = items;
  sort_item *to = spare;
  for (unsigned int b = 0; b < 8; b++) {
    size_t *c = counts.data() + b * 256;
    if (c[(from[0].tail_bytes >> (8 * b)) & 0xff] == count)
      continue;
    size_t start = 0;
    for (unsigned int d = 0; d < 256; d++) {
      size_t n = c[d];
      c[d] = start;
      start += n;
    }
    for (size_t i = 0; i < count; i++)
      to[c[(from[i].tail_bytes >> (8 * b)) & 0xff]++] = from[i];
    std::swap(from, to);
  }
  if (from != items)
    std::copy(from, from + count, items);
}

// Orders the COUNT ITEMS of ENTRIES by strrevcmp; with TAIL_FIRST, strings whose
// lengths differ modulo their (common) alignment are first ordered by that, so they never
// become neighbours: they could never be folded. Bytes past the start of a shorter string
// count as zeros in the key, so a smaller key is a smaller string and only equal keys need
// the strings. No two entries compare equal, so any way of sorting gives the same order.
void sort_by_reversed_strings(const entry_arena &entries, sort_item *items, size_t count,
                              bool tail_first) {
  unsigned int mask = tail_first ? entries.at(items[0].entry)->alignment - 1 : 0;
  // The items are in the entries' order; the ends of their strings lie all over memory
  // and are fetched some entries ahead.
  for (size_t i = 0; i < count; i++) {
    if (i + 8 < count) {
      const sec_merge_hash_entry *ahead = entries.at(items[i + 8].entry);
      __builtin_prefetch(ahead->string + ahead->len);
    }
    const sec_merge_hash_entry *e = entries.at(items[i].entry);
    items[i].tail_bytes = tail_word(e, 1);
    items[i].tail_len = e->len & mask;
  }
  sort_item *begin = items;
  sort_item *end = begin + count;
  item_less less{entries};
  if (mask != 0) {
    std::sort(begin, end, less);
    return;
  }
  // All tail lengths are 0: the keys order. A run of equal keys is ordered by the
  // eight bytes before them in the same way, and only equal ones need the strings.
  std::unique_ptr<sort_item[]> spare(new sort_item[count]);
  radix_sort_by_tail_bytes(begin, spare.get(), count);
  for (sort_item *run = begin; run != end;) {
    sort_item *run_end = run + 1;
    while (run_end != end && run_end->tail_bytes == run->tail_bytes)
      run_end++;
    if (run_end - run > 1) {
      for (sort_item *it = run; it != run_end; ++it)
        it->tail_bytes = tail_word(entries.at(it->entry), 9);
      std::sort(run, run_end, less);
    }
    run = run_end;
  }
}

bool is_suffix(const sec_merge_hash_entry *A, const sec_merge_hash_entry *B) {
  if (A->len <= B->len)
    return false;
  return memcmp(A->string + (A->len - B->len), B->string, B->len) == 0;
}

xof_size_type align_up(xof_size_type v, xof_size_type align) {
  return (v + align - 1) & ~(align - 1);
}

void merge_strings(sec_merge_info *sinfo) {
  sec_merge_hash *htab = sinfo->htab;
  const entry_arena &entries = htab->entries;
  unsigned int entsize = htab->entsize;

  // Without room to sort nothing is folded; the strings are still kept once.
  std::unique_ptr<sort_item[]> items(new (std::nothrow) sort_item[htab->size]);
  if (items != nullptr) {
    size_t count = 0;
    unsigned int alignment = 0;
    bool same_alignment = true;
    for (size_t k = 0; k < entries.count(); k++)
      if (sec_merge_hash_entry *e = entries.at(k); e->alignment != 0) {
        items[count++].entry = static_cast<uint32_t>(k);
        e->len -= entsize;
        if (alignment == 0)
          alignment = e->alignment;
        else if (alignment != e->alignment)
          same_alignment = false;
      }
    htab->size = count;
    if (count != 0) {
      sort_by_reversed_strings(entries, items.get(), count, same_alignment && alignment > entsize);
      sec_merge_hash_entry *e = entries.at(items[count - 1].entry);
      e->len += entsize;
      for (size_t i = count - 1; i-- > 0;) {
        if (i >= 8)
          __builtin_prefetch(entries.at(items[i - 8].entry));
        sec_merge_hash_entry *c = entries.at(items[i].entry);
        c->len += entsize;
        if (is_suffix(e, c) && e->alignment >= c->alignment &&
            (e->len - c->len) % c->alignment == 0) {
          c->u.suffix = e;
          c->alignment = 0;
        } else {
          e = c;
        }
      }
    }
  }

  // Offsets in order of first insertion; each section starts afresh.
  xof_size_type size = 0;
  sec_merge_sec_info *secinfo = nullptr;
  for (size_t k = 0; k < entries.count(); k++) {
    sec_merge_hash_entry *e = entries.at(k);
    if (e->secinfo != secinfo) {
      if (secinfo != nullptr && secinfo->first_str != nullptr)
        secinfo->sec->size = size;
      secinfo = e->secinfo;
    }
    if (e->alignment != 0) {
      if (secinfo->first_str == nullptr) {
        secinfo->first_str = e;
        secinfo->first_index = k;
        size = 0;
      }
      size = align_up(size, e->alignment);
      e->u.index = size;
      size += e->len;
    }
  }
  if (secinfo != nullptr && secinfo->first_str != nullptr) {
    asection *sec = secinfo->sec;
    if (sec->alignment_power != 0)
      size = align_up(size, static_cast<xof_size_type>(1) << sec->alignment_power);
    sec->size = size;
  }

  // Folded entries take their string's owner and place; they keep no alignment, so
  // they are not written.
  for (size_t k = 0; k < entries.count(); k++) {
    sec_merge_hash_entry *e = entries.at(k);
    if (e->alignment == 0 && e->len != 0) {
      sec_merge_hash_entry *kept = e->u.suffix;
      e->secinfo = kept->secinfo;
      e->u.index = kept->u.index + (kept->len - e->len);
    }
  }
}

void layout_constants(sec_merge_info *sinfo) {
  xof_size_type size = 0;
  sec_merge_sec_info *secinfo = nullptr;
  const entry_arena &entries = sinfo->htab->entries;
  for (size_t k = 0; k < entries.count(); k++) {
    sec_merge_hash_entry *e = entries.at(k);
    if (e->secinfo->first_str == nullptr) {
      if (secinfo != nullptr)
        secinfo->sec->size = size;
      e->secinfo->first_str = e;
      e->secinfo->first_index = k;
      size = 0;
    }
    secinfo = e->secinfo;
    size = align_up(size, e->alignment);
    e->u.index = size;
    size += e->len;
  }
  if (secinfo != nullptr)
    secinfo->sec->size = size;
}

// The bytes of a merged section, gathered in a buffer and written a buffer at a time
// instead of one write per entity and per stretch of padding.
class section_writer {
public:
  section_writer(xof *abfd, xof_size_type size)
      : abfd_(abfd), room_(size < MIN_ROOM ? MIN_ROOM : size > MAX_ROOM ? MAX_ROOM : size),
        buf_(static_cast<xof_byte *>(xof_malloc(room_)), free) {}
  bool ok() const { return buf_ != nullptr; }
  bool put(const xof_byte *from, xof_size_type n) { return stage(from, n); }
  bool zeros(xof_size_type n) { return stage(nullptr, n); }
  bool flush() {
    xof_size_type n = used_;
    used_ = 0;
    return n == 0 || xof_bwrite(buf_.get(), n, abfd_) == n;
  }

private:
  static constexpr xof_size_type MIN_ROOM = 16;
  static constexpr xof_size_type MAX_ROOM = 64 * 1024;
  // Copies N bytes from FROM, or N zeros when FROM is null.
  bool stage(const xof_byte *from, xof_size_type n) {
    while (n > 0) {
      if (used_ == room_ && !flush())
        return false;
      xof_size_type chunk = n < room_ - used_ ? n : room_ - used_;
      if (from != nullptr) {
        memcpy(buf_.get() + used_, from, chunk);
        from += chunk;
      } else {
        memset(buf_.get() + used_, 0, chunk);
      }
      used_ += chunk;
      n -= chunk;
    }
    return true;
  }
  xof *abfd_;
  xof_size_type room_;
  std::unique_ptr<xof_byte, decltype(&free)> buf_;
  xof_size_type used_ = 0;
};

bool sec_merge_emit(xof *abfd, sec_merge_sec_info *secinfo) {
  asection *sec = secinfo->sec;
  section_writer out(abfd, sec->size);
  if (!out.ok())
    return false;
  xof_size_type off = 0;
  // The section's entities are the written entries from its first one up to the first of
  // another section; entries folded or replaced lie among them.
  const entry_arena &entries = secinfo->htab->entries;
  for (size_t k = secinfo->first_index; k < entries.count(); k++) {
    sec_merge_hash_entry *e = entries.at(k);
    if (e->alignment == 0)
      continue;
    if (e->secinfo != secinfo)
      break;
    xof_size_type aligned = align_up(off, e->alignment);
    if (!out.zeros(aligned - off) ||
        !out.put(reinterpret_cast<const xof_byte *>(e->string), e->len))
      return false;
    off = aligned + e->len;
  }
  if (off < sec->size && !out.zeros(sec->size - off))
    return false;
  return out.flush();
}

// The zero bytes among the N at P, counted eight at a time: each word's zero bytes become
// ones in its bytes, summed in the bytes for up to 31 words at a time (so that the sum of
// the eight stays below 256).
size_t count_zero_bytes(const xof_byte *p, size_t n) {
  constexpr uint64_t lows = 0x7f7f7f7f7f7f7f7full;
  constexpr uint64_t ones = 0x0101010101010101ull;
  size_t count = 0;
  size_t i = 0;
  while (n - i >= 8) {
    uint64_t sums = 0;
    for (unsigned int k = 0; k < 31 && n - i >= 8; k++, i += 8) {
      uint64_t w;
      memcpy(&w, p + i, 8);
      // A byte's high bit is set here only when the byte is zero.
      uint64_t zero = ~(((w & lows) + lows) | w | lows);
      sums += zero >> 7;
    }
    count += static_cast<size_t>((sums * ones) >> 56);
  }
  for (; i < n; i++)
    count += p[i] == 0;
  return count;
}

// The first entry of HTAB that is written, or null when there is none.
sec_merge_hash_entry *first_written(const sec_merge_hash *htab) {
  const entry_arena &entries = htab->entries;
  for (size_t k = 0; k < entries.count(); k++)
    if (entries.at(k)->alignment != 0)
      return entries.at(k);
  return nullptr;
}

// Where OFFSET of a section of HTAB goes when it lies in zero padding that was not
// recorded: to the table's empty string, or without one to the terminator of its first
// written string.
xof_vma padding_offset(const sec_merge_hash *htab, asection **psec, xof_vma offset) {
  unsigned int entsize = htab->entsize;
  sec_merge_hash_entry *entry = htab->empty;
  xof_vma pos = offset - offset % entsize;
  if (entry == nullptr) {
    entry = first_written(htab);
    if (entry == nullptr)
      xof_abort();
    pos = (offset / entsize + 1) * entsize - entry->len;
  }
  *psec = entry->secinfo->sec;
  return entry->u.index + (offset - pos);
}

// Where OFFSET of SECINFO (below its size) goes, found among the recorded entities: the
// first starts at 0, and all bytes from the end of one to the start of the next are zero
// padding.
xof_vma offset_through_pieces(sec_merge_sec_info *secinfo, asection **psec, xof_vma offset) {
  const uint32_t *first = secinfo->piece_offsets;
  size_t i = piece_at(first, secinfo->npieces, offset, secinfo->last_piece);
  if (i == secinfo->npieces)
    xof_abort();
  secinfo->last_piece = i;
  // Offsets come mostly in ascending order, one or a few per entity, and the entries lie
  // all over memory: the one some entities on is fetched now.
  constexpr size_t ENTITY_AHEAD = 4;
  const entry_arena &entries = secinfo->htab->entries;
  if (i + ENTITY_AHEAD < secinfo->npieces)
    __builtin_prefetch(entries.at(secinfo->piece_entries[i + ENTITY_AHEAD]));
  sec_merge_hash_entry *entry = entries.at(secinfo->piece_entries[i]);
  // A replaced entry leads to the better-aligned copy of the same bytes.
  while (entry->len == 0)
    entry = entry->u.suffix;
  if (offset - first[i] >= entry->len)
    return padding_offset(secinfo->htab, psec, offset);
  *psec = entry->secinfo->sec;
  return entry->u.index + (offset - first[i]);
}

// Whether the offsets of every section of a group that are still asked for map through
// the section's recorded entities, so that the table's slots are no longer needed.
bool every_offset_maps_through_pieces(const sec_merge_sec_info *first) {
  for (const sec_merge_sec_info *secinfo = first; secinfo != nullptr; secinfo = secinfo->next)
    if (*secinfo->psecinfo != nullptr && secinfo->npieces == 0)
      return false;
  return true;
}

// Whether the bytes a section's header claims lie in its file: a damaged size
// must not size the copy (contents kept in memory are not read from the file).
bool contents_in_file(asection *sec) {
  return (sec->flags & SECT_MADE_BY_LINKER) != 0 ||
         _xof_section_contents_fit_file(sec->owner, sec, sec->size);
}

} // namespace

xof_boolean _xof_add_merge_section(xof *abfd, void **psinfo, asection *sec, void **psecinfo) {
  if ((abfd->flags & OBJ_DYNAMIC_OBJECT) != 0 || (sec->flags & SECT_MERGEABLE) == 0)
    xof_abort();
  if (sec->size == 0 || (sec->flags & SECT_DROP_FROM_OUTPUT) != 0 ||
      xof_section_entsize(sec) == 0 || (sec->flags & SECT_HAS_RELOCS) != 0)
    return true;
  // A size that is no whole number of entities is copied as it is: its last
  // entity would reach past the section's bytes.
  if (sec->size % xof_section_entsize(sec) != 0)
    return true;
  // An entity's alignment is kept in 32 bits.
  if (sec->alignment_power > 31)
    return true;
  xof_size_type align = static_cast<xof_size_type>(1) << sec->alignment_power;
  bool strings = (sec->flags & SECT_STRING_ENTRIES) != 0;
  if (xof_section_entsize(sec) < align) {
    if (!strings || (xof_section_entsize(sec) & (xof_section_entsize(sec) - 1)) != 0)
      return true;
  } else if (xof_section_entsize(sec) > align && xof_section_entsize(sec) % align != 0) {
    return true;
  }

  const flagword kind = SECT_MERGEABLE | SECT_STRING_ENTRIES;
  sec_merge_info *sinfo;
  for (sinfo = static_cast<sec_merge_info *>(*psinfo); sinfo != nullptr; sinfo = sinfo->next) {
    sec_merge_sec_info *secinfo = sinfo->chain;
    if (secinfo == nullptr)
      continue;
    asection *other = secinfo->sec;
    if ((other->flags & kind) == (sec->flags & kind) &&
        xof_section_entsize(other) == xof_section_entsize(sec) &&
        other->alignment_power == sec->alignment_power &&
        other->output_section == sec->output_section)
      break;
  }

  if (sinfo == nullptr) {
    sinfo = static_cast<sec_merge_info *>(xof_zmalloc(sizeof(sec_merge_info)));
    if (sinfo == nullptr) {
      *psecinfo = nullptr;
      return false;
    }
    sinfo->next = static_cast<sec_merge_info *>(*psinfo);
    *psinfo = sinfo;
    sinfo->htab = sec_merge_init(xof_section_entsize(sec), strings);
    if (sinfo->htab == nullptr) {
      *psecinfo = nullptr;
      return false;
    }
  }

  xof_size_type tail =
      strings ? xof_section_entsize(sec) + (xof_section_entsize(sec) == 1 ? WORD_SLACK : 0) : 0;
  xof_size_type amt = sec->size + tail;
  if (amt < sec->size || !contents_in_file(sec)) {
    _xof_error_handler("%B: section %A: contents lie outside the file", sec->owner, sec);
    xof_set_error(xof_error_on_input, sec->owner, xof_error_file_truncated);
    *psecinfo = nullptr;
    return false;
  }
  auto *secinfo = static_cast<sec_merge_sec_info *>(xof_zalloc(abfd, sizeof(sec_merge_sec_info)));
  xof_byte *contents = secinfo != nullptr ? static_cast<xof_byte *>(xof_alloc(abfd, amt)) : nullptr;
  if (contents == nullptr) {
    *psecinfo = nullptr;
    return false;
  }
  if (sinfo->chain != nullptr) {
    secinfo->next = sinfo->chain->next;
    sinfo->chain->next = secinfo;
  } else {
    secinfo->next = secinfo;
  }
  sinfo->chain = secinfo;
  secinfo->sec = sec;
  secinfo->psecinfo = psecinfo;
  secinfo->htab = sinfo->htab;
  secinfo->first_str = nullptr;
  secinfo->contents = contents;
  *psecinfo = secinfo;

  if (!xof_section_set_rawsize(sec, sec->size)) {
    *psecinfo = nullptr;
    return false;
  }
  if (strings)
    memset(contents + sec->size, 0, tail);
  if (xof_section_read_limit limit(sec->owner, sec);
      !xof_get_section_contents(sec->owner, sec, contents, 0, sec->size)) {
    *psecinfo = nullptr;
    return false;
  }
  if (strings && xof_section_entsize(sec) == 1)
    secinfo->zero_bytes = count_zero_bytes(contents, sec->size);
  return true;
}

xof_boolean _xof_merge_sections(xof *abfd, xof_link_info *, void *xsinfo,
                                void (*remove_hook)(xof *, asection *)) {
  record_buffers buffers;
  for (auto *sinfo = static_cast<sec_merge_info *>(xsinfo); sinfo != nullptr; sinfo = sinfo->next) {
    if (sinfo->chain == nullptr)
      continue;
    // Open the circle: the records run in order of addition.
    sec_merge_sec_info *first = sinfo->chain->next;
    sinfo->chain->next = nullptr;
    sinfo->chain = first;

    make_room(sinfo->htab, entity_bound(first, sinfo->htab));
    bool failed = false;
    for (sec_merge_sec_info *secinfo = first; secinfo != nullptr; secinfo = secinfo->next) {
      if ((secinfo->sec->flags & SECT_DROP_FROM_OUTPUT) != 0) {
        *secinfo->psecinfo = nullptr;
        if (remove_hook != nullptr)
          remove_hook(abfd, secinfo->sec);
      } else if (!record_section(secinfo, buffers)) {
        failed = true;
        break;
      }
    }
    if (failed) {
      // Offsets into this group then map to themselves.
      for (sec_merge_sec_info *secinfo = first; secinfo != nullptr; secinfo = secinfo->next)
        *secinfo->psecinfo = nullptr;
      continue;
    }
    if (sinfo->htab->entries.count() == 0)
      continue;

    if (sinfo->htab->strings)
      merge_strings(sinfo);
    else
      layout_constants(sinfo);

    for (sec_merge_sec_info *secinfo = first; secinfo != nullptr; secinfo = secinfo->next)
      if (secinfo->first_str == nullptr && (secinfo->sec->flags & SECT_DROP_FROM_OUTPUT) == 0) {
        // Every entity lives elsewhere; garbage collection leaves it alone.
        secinfo->sec->size = 0;
        secinfo->sec->flags |= SECT_DROP_FROM_OUTPUT | SECT_GC_ROOT;
      }
    if (every_offset_maps_through_pieces(first))
      sinfo->htab->slots.release();
  }
  return true;
}

xof_vma _xof_merged_section_offset(xof *, asection **psec, void *psecinfo, xof_vma offset) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  if (secinfo == nullptr)
    return offset;
  asection *sec = secinfo->sec;
  sec_merge_hash *htab = secinfo->htab;
  if (offset >= xof_section_rawsize(sec)) {
    if (offset > xof_section_rawsize(sec)) {
      htab->overruns++;
      _xof_error_handler("%s: access beyond end of merged section (%ld)", sec->owner->filename,
                         static_cast<long>(offset));
    }
    return secinfo->first_str != nullptr ? sec->size : 0;
  }

  if (secinfo->npieces != 0)
    return offset_through_pieces(secinfo, psec, offset);

  unsigned int entsize = htab->entsize;
  const xof_byte *start = secinfo->contents;
  const xof_byte *p;
  if (htab->strings) {
    if (entsize == 1) {
      p = start + offset;
      while (p > start && p[-1] != 0)
        p--;
    } else {
      p = start + offset - offset % entsize;
      while (p > start && !all_zero(p - entsize, entsize))
        p -= entsize;
    }
  } else {
    p = start + offset - offset % entsize;
  }

  // Positions may lie before the start (the fallback below), so they are numbers.
  xof_vma pos = static_cast<xof_vma>(p - start);
  sec_merge_hash_entry *entry =
      sec_merge_hash_lookup(htab, reinterpret_cast<const char *>(p), 0, false);
  if (entry == nullptr) {
    // Zero padding after a string that was not recorded: any terminator serves.
    entry = first_written(htab);
    if (!htab->strings || !all_zero(p, entsize) || entry == nullptr)
      xof_abort();
    pos = (offset / entsize + 1) * entsize - entry->len;
  }
  *psec = entry->secinfo->sec;
  return entry->u.index + (offset - pos);
}

xof_boolean _xof_write_merged_section(xof *output, asection *sec, void *psecinfo) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  if (secinfo == nullptr)
    return false;
  if (secinfo->first_str == nullptr)
    return true;
  file_ptr pos = sec->output_section->filepos + static_cast<file_ptr>(sec->output_offset);
  if (xof_seek(output, pos, SEEK_SET) != 0)
    return false;
  return sec_merge_emit(output, secinfo);
}

xof_size_type _xof_merged_section_overruns(void *xsinfo) {
  xof_size_type n = 0;
  for (auto *sinfo = static_cast<sec_merge_info *>(xsinfo); sinfo != nullptr; sinfo = sinfo->next)
    if (sinfo->htab != nullptr)
      n += sinfo->htab->overruns;
  return n;
}

void _xof_merge_sections_free(void *xsinfo) {
  auto *sinfo = static_cast<sec_merge_info *>(xsinfo);
  while (sinfo != nullptr) {
    sec_merge_info *next = sinfo->next;
    delete sinfo->htab;
    free(sinfo);
    sinfo = next;
  }
}
