/*
 * Keeps pointers in an open-addressed table of prime size, and supplies hashes for strings,
 * pointers and byte ranges. Finds, inserts and removals walk the same probe sequence: htab_mod
 * gives the first slot and htab_mod_m2 a step that stays fixed for the walk. A null slot ends a
 * walk, while a removed entry leaves a marker that walks pass over; n_elements counts live entries
 * plus markers, n_deleted the markers alone. An insert only hands out a slot, and the caller must
 * store its pointer there before using the table again. Inserts and htab_traverse may rehash,
 * after which slot pointers obtained earlier are invalid.
 */
#include "hashtab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libostra/xmalloc.h"

namespace {

// Null means empty so that a zeroed array is an empty table. Neither null nor the pointer value 1
// can be stored as an element.
void *const EMPTY_ENTRY = nullptr;
void *const DELETED_ENTRY = reinterpret_cast<void *>(1);

bool is_element(const void *entry) { return entry != EMPTY_ENTRY && entry != DELETED_ENTRY; }

// Division by d as a multiplication: with l = ceil(log2 d), m = floor(2^32 (2^l - d) / d) + 1
// and t = (n m) >> 32, the quotient is (t + ((n - t) >> 1)) >> (l - 1).
constexpr hashval_t ceil_log2(uint64_t d) {
  hashval_t l = 0;
  while ((uint64_t{1} << l) < d)
    l++;
  return l;
}

constexpr hashval_t multiplier(uint64_t d) {
  // For d = 7, l is 3 and the result is 2^32 * 1 / 7 + 1 = 613566757. The product stays below 2^63
  // because 2^l - d is less than 2^31.
  uint64_t l = ceil_log2(d);
  return static_cast<hashval_t>((uint64_t{1} << 32) * ((uint64_t{1} << l) - d) / d + 1);
}

constexpr prime_ent make_prime_ent(hashval_t prime) {
  // Both the prime and the prime minus 2 lie above 2^(l-1), so one shift serves them.
  return prime_ent{prime, multiplier(prime), multiplier(prime - 2), ceil_log2(prime) - 1};
}

hashval_t mod_1(hashval_t x, hashval_t y, hashval_t inv, hashval_t shift) {
  // With x = 20 and y = 7 (inv 613566757, shift 2), t1 is 2, q is (2 + 9) >> 2 = 2 and the
  // remainder is 6.
  hashval_t t1 = static_cast<hashval_t>((uint64_t{x} * inv) >> 32);
  // Halving the difference before adding t1 keeps the sum within 32 bits, which x + t1 might not.
  hashval_t q = (t1 + ((x - t1) >> 1)) >> shift;
  return x - q * y;
}

hashval_t htab_mod(hashval_t hash, const htab *table) {
  const prime_ent &p = prime_tab[table->size_prime_index];
  return mod_1(hash, p.prime, p.inv, p.shift);
}

// The step lies between 1 and size - 2. As the size is prime, repeated steps reach every slot
// before coming back: with 7 slots, hash 23 starts at 2 with step 4 and visits 2, 6, 3, 0, 4, 1,
// 5.
hashval_t htab_mod_m2(hashval_t hash, const htab *table) {
  const prime_ent &p = prime_tab[table->size_prime_index];
  return 1 + mod_1(hash, p.prime - 2, p.inv_m2, p.shift);
}

constexpr unsigned int PRIME_COUNT = sizeof(prime_tab) / sizeof(prime_tab[0]);

// Index of the first prime at least n.
unsigned int higher_prime_index(unsigned long n) {
  // Primes before low are below n and those from high on are at least n, so the search ends on the
  // answer: n = 100 gives index 4, the prime 127.
  unsigned int low = 0;
  unsigned int high = PRIME_COUNT;
  while (low != high) {
    unsigned int mid = low + (high - low) / 2;
    if (n > prime_tab[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == PRIME_COUNT) {
    fprintf(stderr, "Cannot find prime bigger than %lu\n", n);
    abort();
  }
  return low;
}

// The array must come back zeroed, since no caller clears it. An allocator taking an argument wins
// over a plain one.
void **alloc_entries(htab *table, size_t count) {
  if (table->alloc_with_arg_f != nullptr)
    return static_cast<void **>(table->alloc_with_arg_f(table->alloc_arg, count, sizeof(void *)));
  return static_cast<void **>(table->alloc_f(count, sizeof(void *)));
}

// A table with neither free function set releases nothing here.
void free_block(htab *table, void *block) {
  if (table->free_with_arg_f != nullptr)
    table->free_with_arg_f(table->alloc_arg, block);
  else if (table->free_f != nullptr)
    table->free_f(block);
}

// The probe after INDEX; STEP is 1 + hash mod (size - 2), so never 0.
size_t next_probe(const htab *table, size_t index, hashval_t step) {
  // The step is smaller than the size, so one subtraction is enough to wrap: index 5 plus step 4
  // in 7 slots gives 2.
  index += step;
  return index >= table->size ? index - table->size : index;
}

// During expansion the new array holds no deleted markers and no equal elements.
void **find_empty_slot_for_expand(htab *table, hashval_t hash) {
  size_t index = htab_mod(hash, table);
  for (hashval_t step = 0; table->entries[index] != EMPTY_ENTRY;) {
    if (step == 0)
      step = htab_mod_m2(hash, table);
    index = next_probe(table, index, step);
  }
  return table->entries + index;
}

// Rehashes into a new array, resized when the live elements fill more than half of it or less
// than an eighth of a table above 32 slots. On failure the table is as it was.
bool htab_expand(htab *table) {
  void **old_entries = table->entries;
  size_t old_size = table->size;
  size_t live = table->n_elements - table->n_deleted;

  // Keeping the size still pays, since the rehash drops the markers. With 31 slots and 24 in use,
  // 20 live entries move to 61 slots, but 10 live and 14 markers stay at 31.
  unsigned int new_index = table->size_prime_index;
  size_t new_size = old_size;
  if (live * 2 > old_size || (live * 8 < old_size && old_size > 32)) {
    new_index = higher_prime_index(live * 2);
    new_size = prime_tab[new_index].prime;
  }

  void **new_entries = alloc_entries(table, new_size);
  if (new_entries == nullptr)
    return false;
  // The size and prime index must change before the loop below, because the probing reads them
  // from the table.
  table->entries = new_entries;
  table->size = new_size;
  table->size_prime_index = new_index;
  table->n_elements = live;
  table->n_deleted = 0;

  // Elements are placed by hash_f, so a hash passed to the _with_hash functions must equal what
  // hash_f gives for the stored element.
  for (size_t i = 0; i < old_size; i++) {
    void *x = old_entries[i];
    if (is_element(x))
      *find_empty_slot_for_expand(table, table->hash_f(x)) = x;
  }
  free_block(table, old_entries);
  return true;
}

// Leaves the slots holding stale pointers; the callers clear, replace or free the array straight
// afterwards.
void delete_elements(htab *table) {
  if (table->del_f == nullptr)
    return;
  for (size_t i = table->size; i-- > 0;)
    if (is_element(table->entries[i]))
      table->del_f(table->entries[i]);
}

hashval_t hash_pointer(const void *p) {
  // The low three bits are zero in pointers aligned to 8 bytes and would tell nothing apart.
  return static_cast<hashval_t>(reinterpret_cast<uintptr_t>(p) >> 3);
}

int eq_pointer(const void *a, const void *b) { return a == b; }

} // namespace

#define PRIME(p) make_prime_ent(p)
// The binary search in higher_prime_index needs ascending order. Constant initialisation lets
// tables be created from other static initialisers.
constinit const prime_ent prime_tab[30] = {
    PRIME(7),         PRIME(13),        PRIME(31),         PRIME(61),         PRIME(127),
    PRIME(251),       PRIME(509),       PRIME(1021),       PRIME(2039),       PRIME(4093),
    PRIME(8191),      PRIME(16381),     PRIME(32749),      PRIME(65521),      PRIME(131071),
    PRIME(262139),    PRIME(524287),    PRIME(1048573),    PRIME(2097143),    PRIME(4194301),
    PRIME(8388593),   PRIME(16777213),  PRIME(33554393),   PRIME(67108859),   PRIME(134217689),
    PRIME(268435399), PRIME(536870909), PRIME(1073741789), PRIME(2147483647), PRIME(4294967291),
};
#undef PRIME

const htab_hash htab_hash_pointer = hash_pointer;
const htab_eq htab_eq_pointer = eq_pointer;

namespace {

// Takes the size to the next prime and gives the record its slot array; null when the array
// cannot be had (the record is then freed).
htab_t finish_create(htab *table, size_t size) {
  unsigned int index = higher_prime_index(size);
  table->size = prime_tab[index].prime;
  table->size_prime_index = index;
  table->entries = alloc_entries(table, table->size);
  if (table->entries == nullptr) {
    // The record is released through its own function pointers, so they must be set before
    // finish_create is called.
    free_block(table, table);
    return nullptr;
  }
  return table;
}

} // namespace

htab_t htab_create_alloc(size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                         htab_alloc alloc_f, htab_free free_f) {
  // The counters and the with-argument fields are not assigned here, so alloc_f must return zeroed
  // memory.
  auto *table = static_cast<htab *>(alloc_f(1, sizeof(htab)));
  if (table == nullptr)
    return nullptr;
  table->hash_f = hash_f;
  table->eq_f = eq_f;
  table->del_f = del_f;
  table->alloc_f = alloc_f;
  table->free_f = free_f;
  return finish_create(table, size);
}

htab_t htab_create_alloc_ex(size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                            void *alloc_arg, htab_alloc_with_arg alloc_with_arg_f,
                            htab_free_with_arg free_with_arg_f) {
  auto *table = static_cast<htab *>(alloc_with_arg_f(alloc_arg, 1, sizeof(htab)));
  if (table == nullptr)
    return nullptr;
  htab_set_functions_ex(table, hash_f, eq_f, del_f, alloc_arg, alloc_with_arg_f, free_with_arg_f);
  return finish_create(table, size);
}

void htab_set_functions_ex(htab_t table, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                           void *alloc_arg, htab_alloc_with_arg alloc_with_arg_f,
                           htab_free_with_arg free_with_arg_f) {
  // Nothing is rehashed: on a filled table the new hash and equality must agree with the ones that
  // placed its entries.
  table->hash_f = hash_f;
  table->eq_f = eq_f;
  table->del_f = del_f;
  table->alloc_arg = alloc_arg;
  table->alloc_with_arg_f = alloc_with_arg_f;
  table->free_with_arg_f = free_with_arg_f;
}

htab_t htab_create(size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, xcalloc, free);
}

htab_t htab_try_create(size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, calloc, free);
}

void htab_delete(htab_t table) {
  delete_elements(table);
  // The array goes first, because the record holds both its address and the function that frees
  // it.
  void **entries = table->entries;
  free_block(table, entries);
  free_block(table, table);
}

void htab_empty(htab_t table) {
  delete_elements(table);
  // A very large array is replaced by a small one rather than cleared; when even the small one
  // cannot be had, the large one is cleared after all.
  void **small = table->size > 262144 ? alloc_entries(table, 509) : nullptr;
  if (small != nullptr) {
    free_block(table, table->entries);
    table->entries = small;
    table->size = 509;
    // 509 is itself in prime_tab, so size and index stay matched, as htab_mod requires.
    table->size_prime_index = higher_prime_index(509);
  } else {
    memset(table->entries, 0, table->size * sizeof(void *));
  }
  table->n_elements = 0;
  table->n_deleted = 0;
}

// Returns the stored entry or null. The walk ends because inserts keep at least one slot empty.
// eq_f gets the stored entry first and the sought element second.
void *htab_find_with_hash(htab_t table, const void *element, hashval_t hash) {
  table->searches++;
  size_t index = htab_mod(hash, table);
  for (hashval_t step = 0;; table->collisions++) {
    void *entry = table->entries[index];
    if (entry == EMPTY_ENTRY || (entry != DELETED_ENTRY && table->eq_f(entry, element)))
      return entry;
    if (step == 0)
      step = htab_mod_m2(hash, table);
    index = next_probe(table, index, step);
  }
}

void *htab_find(htab_t table, const void *element) {
  return htab_find_with_hash(table, element, table->hash_f(element));
}

void **htab_find_slot_with_hash(htab_t table, const void *element, hashval_t hash,
                                insert_option insert) {
  // Markers count towards the three-quarters limit, since they lengthen walks too. In 7 slots, a
  // sixth entry fits (21 > 20), but the next insert rehashes first (21 <= 24). This happens before
  // the search, so a failed allocation gives null even for an element already present.
  if (insert == INSERT && table->size * 3 <= table->n_elements * 4 && !htab_expand(table))
    return nullptr;

  table->searches++;
  size_t index = htab_mod(hash, table);
  // A marker cannot be reused at once: an equal element may lie further along, and taking the slot
  // early would create a duplicate.
  void **first_deleted = nullptr;
  void **slot;
  for (hashval_t step = 0;; table->collisions++) {
    slot = table->entries + index;
    if (*slot == EMPTY_ENTRY)
      break;
    if (*slot == DELETED_ENTRY) {
      if (first_deleted == nullptr)
        first_deleted = slot;
    } else if (table->eq_f(*slot, element)) {
      return slot;
    }
    if (step == 0)
      step = htab_mod_m2(hash, table);
    index = next_probe(table, index, step);
  }

  if (insert == NO_INSERT)
    return nullptr;
  if (first_deleted != nullptr) {
    // The marker was already counted in n_elements, so only n_deleted changes. The slot is handed
    // out null, which tells the caller that the element is new.
    table->n_deleted--;
    *first_deleted = EMPTY_ENTRY;
    return first_deleted;
  }
  table->n_elements++;
  return slot;
}

void **htab_find_slot(htab_t table, const void *element, insert_option insert) {
  return htab_find_slot_with_hash(table, element, table->hash_f(element), insert);
}

// The slot gets a marker rather than null, which would cut off elements whose walks passed through
// it. An absent element is ignored.
void htab_remove_elt_with_hash(htab_t table, void *element, hashval_t hash) {
  void **slot = htab_find_slot_with_hash(table, element, hash, NO_INSERT);
  if (slot == nullptr)
    return;
  if (table->del_f != nullptr)
    table->del_f(*slot);
  *slot = DELETED_ENTRY;
  // n_elements stays, as the marker still occupies a slot.
  table->n_deleted++;
}

void htab_remove_elt(htab_t table, void *element) {
  htab_remove_elt_with_hash(table, element, table->hash_f(element));
}

void htab_clear_slot(htab_t table, void **slot) {
  uintptr_t at = reinterpret_cast<uintptr_t>(slot);
  uintptr_t begin = reinterpret_cast<uintptr_t>(table->entries);
  // The range is tested before the slot is read. A slot outside the current array, or one without
  // a live element, ends the process.
  if (at < begin || at >= begin + table->size * sizeof(void *) || !is_element(*slot))
    abort();
  if (table->del_f != nullptr)
    table->del_f(*slot);
  *slot = DELETED_ENTRY;
  table->n_deleted++;
}

// The callback gets the slot's address and stops the walk by returning 0. It may clear that slot,
// but an insert could rehash and make the walk miss or repeat elements.
void htab_traverse_noresize(htab_t table, htab_trav callback, void *data) {
  for (size_t i = 0; i < table->size; i++)
    if (is_element(table->entries[i]) && !callback(table->entries + i, data))
      break;
}

void htab_traverse(htab_t table, htab_trav callback, void *data) {
  // Shrinking first spares a walk over mostly empty slots: 10 live entries in 127 slots move to
  // 31.
  size_t live = htab_elements(table);
  if (live * 8 < table->size && table->size > 32)
    htab_expand(table); // a failed shrink leaves the table usable as it is
  htab_traverse_noresize(table, callback, data);
}

size_t htab_size(htab_t table) { return table->size; }

size_t htab_elements(htab_t table) { return table->n_elements - table->n_deleted; }

// Average number of extra probes for each search; 30 collisions over 20 searches give 1.5.
double htab_collisions(htab_t table) {
  if (table->searches == 0)
    return 0.0;
  return static_cast<double>(table->collisions) / table->searches;
}

hashval_t htab_hash_string(const void *text) {
  // Unsigned bytes make the result independent of whether char is signed. Arithmetic wraps modulo
  // 2^32: "a" gives 97 - 113, or 0xfffffff0.
  const unsigned char *s = static_cast<const unsigned char *>(text);
  hashval_t r = 0;
  for (unsigned char c; (c = *s++) != 0;)
    r = r * 67 + c - 113;
  return r;
}

namespace {

// Each step alters one word using the others and can be undone, so distinct triples stay distinct.
// Reordering steps would change the hash values.
void mix(hashval_t &a, hashval_t &b, hashval_t &c) {
  a -= b;
  a -= c;
  a ^= c >> 13;
  b -= c;
  b -= a;
  b ^= a << 8;
  c -= a;
  c -= b;
  c ^= b >> 13;
  a -= b;
  a -= c;
  a ^= c >> 12;
  b -= c;
  b -= a;
  b ^= a << 16;
  c -= a;
  c -= b;
  c ^= b >> 5;
  a -= b;
  a -= c;
  a ^= c >> 3;
  b -= c;
  b -= a;
  b ^= a << 10;
  c -= a;
  c -= b;
  c ^= b >> 15;
}

// Little-endian word from bytes, so that alignment does not matter.
hashval_t word(const unsigned char *k) {
  // Bytes 1, 2, 3, 4 give 0x04030201 on any host. The widening keeps the top byte's shift out of
  // signed int.
  return k[0] | hashval_t{k[1]} << 8 | hashval_t{k[2]} << 16 | hashval_t{k[3]} << 24;
}

} // namespace

// Passing an earlier result as initial chains several ranges into one hash.
hashval_t iterative_hash(const void *key, size_t length, hashval_t initial) {
  const unsigned char *k = static_cast<const unsigned char *>(key);
  hashval_t a = 0x9e3779b9;
  hashval_t b = 0x9e3779b9;
  hashval_t c = initial;
  size_t len = length;
  while (len >= 12) {
    a += word(k);
    b += word(k + 4);
    c += word(k + 8);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }
  // The lowest byte of c is taken by the length.
  c += static_cast<hashval_t>(length);
  // The cases fall through to gather the tail: of 14 bytes, 12 go through the loop, and the last
  // two enter a by cases 2 and 1.
  switch (len) {
  case 11:
    c += hashval_t{k[10]} << 24;
    [[fallthrough]];
  case 10:
    c += hashval_t{k[9]} << 16;
    [[fallthrough]];
  case 9:
    c += hashval_t{k[8]} << 8;
    [[fallthrough]];
  case 8:
    b += hashval_t{k[7]} << 24;
    [[fallthrough]];
  case 7:
    b += hashval_t{k[6]} << 16;
    [[fallthrough]];
  case 6:
    b += hashval_t{k[5]} << 8;
    [[fallthrough]];
  case 5:
    b += k[4];
    [[fallthrough]];
  case 4:
    a += hashval_t{k[3]} << 24;
    [[fallthrough]];
  case 3:
    a += hashval_t{k[2]} << 16;
    [[fallthrough]];
  case 2:
    a += hashval_t{k[1]} << 8;
    [[fallthrough]];
  case 1:
    a += k[0];
    break;
  default:
    break;
  }
  mix(a, b, c);
  return c;
}
