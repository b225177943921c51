// Library hash tables (chained, string keyed, each with its own pool) and the
// string tables built on them.
#include <cstdlib>
#include <cstring>

#include "objalloc.h"
#include "regions.h"
#include "xof/libxof.h"

unsigned int xof_default_hash_table_size = 4051;

// Bucket counts a growing table steps through.
static const uint32_t hash_size_primes[] = {
    127,       2039,      32749,     65521,      131071,     262139,      524287,
    1048573,   2097143,   4194301,   8388593,    16777213,   33554393,    67108859,
    134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u,
};

// The smallest growth prime above N, or 0 when there is none.
static uint32_t higher_prime_number(uint64_t n) {
  const uint32_t *low = hash_size_primes;
  const uint32_t *high = hash_size_primes + sizeof hash_size_primes / sizeof hash_size_primes[0];
  while (low != high) {
    const uint32_t *mid = low + (high - low) / 2;
    if (n >= *mid)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == hash_size_primes + sizeof hash_size_primes / sizeof hash_size_primes[0])
    return 0;
  return *low;
}

// Bucket arrays are heap blocks of their own, not pool blocks: a growing table
// frees the array it outgrew, and the heap hands that memory to later requests
// instead of the kernel having to clear fresh pages for them.
static xof_hash_entry **new_buckets(uint64_t count) {
  uint64_t alloc = count * sizeof(xof_hash_entry *);
  if (alloc > 0xffffffffu)
    return nullptr;
  auto **buckets =
      static_cast<xof_hash_entry **>(calloc(count != 0 ? count : 1, sizeof(xof_hash_entry *)));
  if (buckets != nullptr)
    region_advise_huge_pages(buckets, alloc);
  return buckets;
}

xof_boolean xof_hash_table_init_n(xof_hash_table *table, xof_hash_newfunc_type newfunc,
                                  unsigned int entsize, unsigned int size) {
  objalloc *memory = objalloc_create();
  if (memory == nullptr) {
    xof_set_error(xof_error_no_memory);
    return false;
  }
  xof_hash_entry **buckets = new_buckets(size);
  if (buckets == nullptr) {
    objalloc_free(memory);
    xof_set_error(xof_error_no_memory);
    return false;
  }
  table->table = buckets;
  table->newfunc = newfunc;
  table->memory = memory;
  table->size = size;
  table->count = 0;
  table->entsize = entsize;
  table->frozen = 0;
  table->filtered = 0;
  return true;
}

void xof_hash_table_filter_buckets(xof_hash_table *table) {
  XOF_ASSERT(table->count == 0);
  table->filtered = 1;
}

xof_boolean xof_hash_table_init(xof_hash_table *table, xof_hash_newfunc_type newfunc,
                                unsigned int entsize) {
  return xof_hash_table_init_n(table, newfunc, entsize, xof_default_hash_table_size);
}

void xof_hash_table_free(xof_hash_table *table) {
  if (table->memory != nullptr) {
    objalloc_free(table->memory);
    free(table->table);
    table->table = nullptr;
  }
  table->memory = nullptr;
}

xof_boolean xof_hash_table_empty_buckets(xof_hash_table *table, unsigned int size) {
  xof_hash_entry **buckets = new_buckets(size);
  if (buckets == nullptr) {
    xof_set_error(xof_error_no_memory);
    return false;
  }
  free(table->table);
  table->table = buckets;
  table->size = size;
  return true;
}

namespace {

// The table's hash of a string (it fixes the buckets, so the order of walks),
// and a second one of its own to tell names apart before reading them.
struct string_hashes {
  unsigned int hash;
  unsigned int second;
};

string_hashes hash_string(const char *string, size_t *lenp) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(string);
  unsigned int hash = 0;
  unsigned int second = 2166136261u;
  auto step = [&hash](unsigned int c) {
    hash += c + (c << 17);
    hash ^= hash >> 2;
  };
  // The table's hash takes a byte at a time; the second one takes two, so that its
  // multiplications keep up with the first instead of holding the loop back.
  for (;;) {
    unsigned int c0 = s[0];
    if (c0 == 0)
      break;
    step(c0);
    unsigned int c1 = s[1];
    if (c1 == 0) {
      second = (second ^ c0) * 16777619u;
      s += 1;
      break;
    }
    step(c1);
    second = (second ^ (c0 | c1 << 8)) * 16777619u;
    s += 2;
  }
  size_t len = static_cast<size_t>(s - reinterpret_cast<const unsigned char *>(string));
  unsigned int l = static_cast<unsigned int>(len);
  hash += l + (l << 17);
  hash ^= hash >> 2;
  *lenp = len;
  return {hash, second | 1};
}

// Whether ENTRY may hold the string of hashes H: an entry made without a
// second hash is only told apart by its string.
bool may_match(const xof_hash_entry *entry, string_hashes h) {
  return entry->hash == h.hash && (entry->second_hash == h.second || entry->second_hash == 0);
}

// A bucket slot of a filtered table: the chain's first entry in the low bits, and above them
// the filter bits no entry of the chain has. A name has two of the sixteen bits (every one
// for an entry made without a second hash); it may be in the chain only when the slot has
// none of its bits. A slot of another table is its chain's first entry and nothing else.
constexpr unsigned int filter_shift = 48;
constexpr uintptr_t pointer_mask = (uintptr_t{1} << filter_shift) - 1;
constexpr unsigned int all_filter_bits = 0xffff;

unsigned int filter_bits(unsigned int second) {
  if (second == 0)
    return all_filter_bits;
  return 1u << (second >> 24 & 15) | 1u << (second >> 28);
}

// The first entry of a filtered table's SLOT.
xof_hash_entry *slot_entry(const xof_hash_entry *slot) {
  return reinterpret_cast<xof_hash_entry *>(reinterpret_cast<uintptr_t>(slot) & pointer_mask);
}

xof_hash_entry *first_entry(const xof_hash_table *table, const xof_hash_entry *slot) {
  return table->filtered ? slot_entry(slot) : const_cast<xof_hash_entry *>(slot);
}

unsigned int slot_absent(const xof_hash_entry *slot) {
  return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(slot) >> filter_shift);
}

bool may_hold(const xof_hash_table *table, const xof_hash_entry *slot, string_hashes h) {
  return !table->filtered || (slot_absent(slot) & filter_bits(h.second)) == 0;
}

// SLOT of a filtered table with ENTRY put in front of its chain, ENTRY bringing the filter
// bits BITS of the run of entries it starts.
xof_hash_entry *slot_with(const xof_hash_entry *slot, xof_hash_entry *entry, unsigned int bits) {
  unsigned int absent = slot_entry(slot) != nullptr ? slot_absent(slot) : all_filter_bits;
  return reinterpret_cast<xof_hash_entry *>(reinterpret_cast<uintptr_t>(entry) |
                                            uintptr_t{absent & ~bits} << filter_shift);
}

// A table whose entries lie where a filter would overwrite their address loses its filters.
void drop_filters(xof_hash_table *table) {
  for (unsigned int i = 0; i < table->size; i++)
    table->table[i] = slot_entry(table->table[i]);
  table->filtered = 0;
}

xof_hash_entry *insert_entry(xof_hash_table *table, const char *string, string_hashes h);

// The string whose hashes a caller already had, with them and its length.
struct {
  const char *string;
  string_hashes hashes;
  size_t length;
} hint = {};

string_hashes hashes_of(const char *string, size_t *lenp) {
  if (string != hint.string)
    return hash_string(string, lenp);
  *lenp = hint.length;
  return hint.hashes;
}

} // namespace

void xof_hash_hint(const char *string, const xof_hash_prefetch_cursor *cursor) {
  hint = {string, {cursor->hash, cursor->second_hash}, cursor->length};
}

void xof_hash_forget_hint() { hint.string = nullptr; }

xof_hash_entry *xof_hash_lookup(xof_hash_table *table, const char *string, xof_boolean create,
                                xof_boolean copy) {
  size_t len;
  string_hashes h = hashes_of(string, &len);
  unsigned int index = h.hash % table->size;
  const xof_hash_entry *slot = table->table[index];
  if (may_hold(table, slot, h))
    for (xof_hash_entry *hashp = first_entry(table, slot); hashp != nullptr; hashp = hashp->next)
      if (may_match(hashp, h) && strcmp(hashp->string, string) == 0)
        return hashp;

  if (!create)
    return nullptr;
  if (copy) {
    char *new_string = static_cast<char *>(objalloc_alloc(table->memory, len + 1));
    if (new_string == nullptr) {
      xof_set_error(xof_error_no_memory);
      return nullptr;
    }
    memcpy(new_string, string, len + 1);
    string = new_string;
  }
  return insert_entry(table, string, h);
}

// Moves every entry into a bigger bucket array. Runs of equal hashes move
// together and keep their order, so same-named entries stay adjacent.
static void grow(xof_hash_table *table) {
  uint32_t newsize = higher_prime_number(table->size);
  xof_hash_entry **newtable = new_buckets(newsize);
  if (newtable == nullptr) {
    table->frozen = 1;
    return;
  }
  // The entries lie scattered over the pool, so the move would wait on memory
  // at nearly every one: the first entry some buckets ahead is fetched; for
  // the one half as far, its new bucket and the entry after it.
  constexpr unsigned int ahead = 16;
  constexpr unsigned int near_ahead = ahead / 2;
  for (unsigned int hi = 0; hi < table->size; hi++) {
    if (hi + ahead < table->size)
      __builtin_prefetch(first_entry(table, table->table[hi + ahead]));
    if (hi + near_ahead < table->size)
      if (const xof_hash_entry *near = first_entry(table, table->table[hi + near_ahead])) {
        __builtin_prefetch(&newtable[near->hash % newsize], 1);
        __builtin_prefetch(near->next);
      }
    xof_hash_entry *chain = first_entry(table, table->table[hi]);
    while (chain != nullptr) {
      xof_hash_entry *chain_end = chain;
      unsigned int bits = filter_bits(chain->second_hash);
      while (chain_end->next != nullptr && chain_end->next->hash == chain->hash) {
        chain_end = chain_end->next;
        bits |= filter_bits(chain_end->second_hash);
      }
      xof_hash_entry *rest = chain_end->next;
      unsigned int index = chain->hash % newsize;
      chain_end->next = first_entry(table, newtable[index]);
      newtable[index] = table->filtered ? slot_with(newtable[index], chain, bits) : chain;
      chain = rest;
    }
  }
  free(table->table);
  table->table = newtable;
  table->size = newsize;
}

namespace {
xof_hash_entry *insert_entry(xof_hash_table *table, const char *string, string_hashes h) {
  xof_hash_entry *hashp = table->newfunc(nullptr, table, string);
  if (hashp == nullptr)
    return nullptr;
  hashp->string = string;
  hashp->hash = h.hash;
  hashp->second_hash = h.second;
  unsigned int index = h.hash % table->size;
  xof_hash_entry *slot = table->table[index];
  hashp->next = first_entry(table, slot);
  if (table->filtered && (reinterpret_cast<uintptr_t>(hashp) & ~pointer_mask) != 0) {
    drop_filters(table);
    slot = table->table[index];
  }
  table->table[index] =
      table->filtered ? slot_with(slot, hashp, filter_bits(hashp->second_hash)) : hashp;
  table->count++;

  if (!table->frozen && table->count > (static_cast<uint64_t>(table->size) * 3 >> 2))
    grow(table);
  return hashp;
}
} // namespace

xof_hash_entry *xof_hash_insert(xof_hash_table *table, const char *string, unsigned int hash) {
  return insert_entry(table, string, {hash, 0});
}

// NW takes the name of OLD, so the bucket's filter holds for it.
void xof_hash_replace(xof_hash_table *table, xof_hash_entry *old, xof_hash_entry *nw) {
  xof_hash_entry **slot = &table->table[old->hash % table->size];
  xof_hash_entry *first = first_entry(table, *slot);
  if (first == old) {
    *slot = table->filtered ? reinterpret_cast<xof_hash_entry *>(
                                  reinterpret_cast<uintptr_t>(nw) |
                                  (reinterpret_cast<uintptr_t>(*slot) & ~pointer_mask))
                            : nw;
    return;
  }
  for (xof_hash_entry *p = first; p != nullptr; p = p->next)
    if (p->next == old) {
      p->next = nw;
      return;
    }
  xof_abort();
}

void *xof_hash_allocate(xof_hash_table *table, unsigned int size) {
  void *ret = objalloc_alloc(table->memory, size);
  if (ret == nullptr && size != 0)
    xof_set_error(xof_error_no_memory);
  return ret;
}

void *xof_hash_allocate_zeroed(xof_hash_table *table, unsigned int size) {
  void *ret = objalloc_zalloc(table->memory, size);
  if (ret == nullptr && size != 0)
    xof_set_error(xof_error_no_memory);
  return ret;
}

xof_hash_entry *xof_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table, const char *) {
  if (entry == nullptr)
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(xof_hash_entry)));
  return entry;
}

void xof_hash_traverse(xof_hash_table *table, xof_boolean (*visitor)(xof_hash_entry *, void *),
                       void *info) {
  xof_hash_traverse_fetching(table, visitor, nullptr, info);
}

void xof_hash_traverse_fetching(xof_hash_table *table,
                                xof_boolean (*visitor)(xof_hash_entry *, void *),
                                void (*fetch)(const xof_hash_entry *), void *info) {
  // Visitors may insert; the bucket array must not move under them.
  table->frozen = 1;
  // A big table's entries lie scattered over its pool, so the walk would wait
  // on memory at nearly every entry: fetch the entries some buckets ahead, and
  // when they are half as far, the entry after them in their chain and what
  // they point to.
  constexpr unsigned int ahead = 32;
  constexpr unsigned int fetch_ahead = ahead / 2;
  unsigned int lines = (table->entsize + 63) / 64;
  if (lines > 4)
    lines = 4;
  for (unsigned int i = 0; i < table->size; i++) {
    // Read at each bucket, as a visitor's insert may take the filters away.
    uintptr_t entry_bits = table->filtered ? pointer_mask : ~uintptr_t{0};
    xof_hash_entry *const *slots = table->table;
    auto first = [&](unsigned int b) {
      return reinterpret_cast<xof_hash_entry *>(reinterpret_cast<uintptr_t>(slots[b]) & entry_bits);
    };
    if (i + ahead < table->size)
      if (const char *next = reinterpret_cast<const char *>(first(i + ahead)))
        for (unsigned int l = 0; l < lines; l++)
          __builtin_prefetch(next + 64 * l);
    if (i + fetch_ahead < table->size)
      if (const xof_hash_entry *next = first(i + fetch_ahead)) {
        if (const char *second = reinterpret_cast<const char *>(next->next))
          for (unsigned int l = 0; l < lines; l++)
            __builtin_prefetch(second + 64 * l);
        if (fetch != nullptr)
          fetch(next);
      }
    for (xof_hash_entry *p = first(i); p != nullptr; p = p->next)
      if (!visitor(p, info))
        goto out;
  }
out:
  table->frozen = 0;
}

void xof_hash_prefetch_start(const xof_hash_table *table, const char *string,
                             xof_hash_prefetch_cursor *cursor) {
  size_t len;
  string_hashes h = hash_string(string, &len);
  cursor->hash = h.hash;
  cursor->second_hash = h.second;
  cursor->length = len;
  cursor->entry = nullptr;
  cursor->step = 1;
  __builtin_prefetch(&table->table[h.hash % table->size]);
}

namespace {
// What the chain walk reads of an entry: its link, string pointer and hashes.
void prefetch_link(const xof_hash_entry *entry) {
  const char *start = reinterpret_cast<const char *>(entry);
  __builtin_prefetch(start);
  __builtin_prefetch(start + sizeof(xof_hash_entry) - 1);
}

// The rest of an entry the lookup will likely return, for its caller: the lines after its
// first that it reaches into, and no further.
void prefetch_body(const xof_hash_table *table, const xof_hash_entry *entry) {
  const char *start = reinterpret_cast<const char *>(entry);
  unsigned int last = static_cast<unsigned int>(
      (reinterpret_cast<uintptr_t>(start) % 64 + table->entsize - 1) / 64);
  for (unsigned int l = 1; l <= last && l <= 4; l++)
    __builtin_prefetch(start + 64 * l);
}
} // namespace

// Of the entries passed over only what the walk reads is fetched; the one
// whose hashes match is fetched whole, with its string.
void xof_hash_prefetch_advance(const xof_hash_table *table, xof_hash_prefetch_cursor *cursor) {
  switch (cursor->step) {
  case 1: {
    // The table may have grown since the start: the bucket is taken anew.
    const xof_hash_entry *slot = table->table[cursor->hash % table->size];
    cursor->entry = may_hold(table, slot, {cursor->hash, cursor->second_hash})
                        ? first_entry(table, slot)
                        : nullptr;
    break;
  }
  case 2:
    if (may_match(cursor->entry, {cursor->hash, cursor->second_hash})) {
      __builtin_prefetch(cursor->entry->string);
      prefetch_body(table, cursor->entry);
      cursor->step = 0;
      return;
    }
    cursor->entry = cursor->entry->next;
    break;
  default:
    return;
  }
  if (cursor->entry == nullptr) {
    cursor->step = 0;
    return;
  }
  prefetch_link(cursor->entry);
  cursor->step = 2;
}

void xof_hash_set_default_size(xof_size_type hash_size) {
  static const unsigned int hash_sizes[] = {251, 509, 1021, 2039, 4051, 8599, 16699};
  for (unsigned int size : hash_sizes)
    if (hash_size <= size) {
      xof_default_hash_table_size = size;
      return;
    }
  xof_default_hash_table_size = 32749;
}

// ---------------------------------------------------------------------------
// String tables

xof_hash_entry *strtab_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                    const char *string) {
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(strtab_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = xof_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto *ret = reinterpret_cast<strtab_hash_entry *>(entry);
    ret->index = static_cast<xof_size_type>(-1);
    ret->next = nullptr;
  }
  return entry;
}

static xof_strtab_hash *stringtab_init(bool xcoff, xof_size_type expected) {
  auto *table = static_cast<xof_strtab_hash *>(xof_malloc(sizeof(xof_strtab_hash)));
  if (table == nullptr)
    return nullptr;
  // Room for the expected strings from the start spares the table its growth steps.
  uint32_t size = expected != 0 ? higher_prime_number(expected / 3 * 4 + 3) : 0;
  if (size < xof_default_hash_table_size)
    size = xof_default_hash_table_size;
  if (!xof_hash_table_init_n(&table->table, strtab_hash_newfunc, sizeof(strtab_hash_entry), size)) {
    free(table);
    return nullptr;
  }
  table->size = 0;
  table->first = nullptr;
  table->last = nullptr;
  table->xcoff = xcoff;
  return table;
}

xof_strtab_hash *_xof_stringtab_init(xof_size_type expected) {
  return stringtab_init(false, expected);
}

xof_strtab_hash *_xof_xcoff_stringtab_init() { return stringtab_init(true, 0); }

void _xof_stringtab_free(xof_strtab_hash *table) {
  xof_hash_table_free(&table->table);
  free(table);
}

xof_size_type _xof_stringtab_add(xof_strtab_hash *tab, const char *str, xof_boolean hash,
                                 xof_boolean copy) {
  strtab_hash_entry *entry;
  if (hash) {
    entry = reinterpret_cast<strtab_hash_entry *>(xof_hash_lookup(&tab->table, str, true, copy));
    if (entry == nullptr)
      return static_cast<xof_size_type>(-1);
  } else {
    entry =
        static_cast<strtab_hash_entry *>(xof_hash_allocate(&tab->table, sizeof(strtab_hash_entry)));
    if (entry == nullptr)
      return static_cast<xof_size_type>(-1);
    if (!copy) {
      entry->root.string = str;
    } else {
      size_t len = strlen(str) + 1;
      char *n = static_cast<char *>(xof_hash_allocate(&tab->table, static_cast<unsigned>(len)));
      if (n == nullptr)
        return static_cast<xof_size_type>(-1);
      memcpy(n, str, len);
      entry->root.string = n;
    }
    entry->index = static_cast<xof_size_type>(-1);
    entry->next = nullptr;
  }

  if (entry->index == static_cast<xof_size_type>(-1)) {
    entry->index = tab->size;
    tab->size += strlen(str) + 1;
    if (tab->xcoff) {
      entry->index += 2;
      tab->size += 2;
    }
    if (tab->first == nullptr)
      tab->first = entry;
    else
      tab->last->next = entry;
    tab->last = entry;
  }
  return entry->index;
}

xof_size_type _xof_stringtab_size(xof_strtab_hash *tab) { return tab->size; }

namespace {

// Bytes on their way to a file, handed over in blocks of up to SIZE bytes.
class block_writer {
public:
  static constexpr xof_size_type SIZE = 0x8000;
  explicit block_writer(xof *abfd) : abfd_(abfd) {}
  bool put(const void *data, xof_size_type len) {
    if (len > SIZE - used_ && !flush())
      return false;
    if (len > SIZE)
      return xof_bwrite(data, len, abfd_) == len;
    memcpy(buf_ + used_, data, len);
    used_ += len;
    return true;
  }
  bool flush() {
    xof_size_type n = used_;
    used_ = 0;
    return n == 0 || xof_bwrite(buf_, n, abfd_) == n;
  }

private:
  xof *abfd_;
  xof_size_type used_ = 0;
  xof_byte buf_[SIZE];
};

} // namespace

xof_boolean _xof_stringtab_emit(xof *abfd, xof_strtab_hash *tab) {
  block_writer out(abfd);
  // The strings lie wherever their owners keep them: each is fetched eight entries ahead.
  strtab_hash_entry *ahead = tab->first;
  for (int i = 0; i < 8 && ahead != nullptr; i++, ahead = ahead->next)
    __builtin_prefetch(ahead->root.string);
  for (strtab_hash_entry *entry = tab->first; entry != nullptr; entry = entry->next) {
    if (ahead != nullptr) {
      __builtin_prefetch(ahead->root.string);
      ahead = ahead->next;
    }
    const char *str = entry->root.string;
    xof_size_type len = strlen(str) + 1;
    if (tab->xcoff) {
      xof_byte buf[2];
      abfd->xvec->xof_putx16(len, buf);
      if (!out.put(buf, 2))
        return false;
    }
    if (!out.put(str, len))
      return false;
  }
  return out.flush();
}
