/*
 * Exercises the hash table with elements whose hash is a plain field, so that probe sequences,
 * growth and traversal order can be worked out by hand. Most tests create a table with make_table,
 * fill it with insert, and check the outcome both through the public lookups and by reading the
 * slot array and counters directly. deleted_ids records which elements the table hands to its
 * delete callback, and in what order; it is shared, so a test clears it before relying on it.
 * Further tests cover the hash functions and the allocator hooks.
 */
#include "hashtab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Elements carry their own hash so that slot positions can be stated by hand.
struct item {
  hashval_t hash;
  int id;
};

hashval_t item_hash(const void *p) { return static_cast<const item *>(p)->hash; }
// Equality looks at id alone, so two items with the same hash stay distinct and collide.
int item_eq(const void *a, const void *b) {
  return static_cast<const item *>(a)->id == static_cast<const item *>(b)->id;
}

std::vector<int> deleted_ids;
void item_del(void *p) { deleted_ids.push_back(static_cast<item *>(p)->id); }

struct table_deleter {
  void operator()(htab *t) const { htab_delete(t); }
};
using table_ptr = std::unique_ptr<htab, table_deleter>;

table_ptr make_table(size_t size, htab_del del_f = nullptr) {
  return table_ptr(htab_create(size, item_hash, item_eq, del_f));
}

// htab_find_slot already counts the element, so the slot it returns must be filled. The assertion
// leaves only this helper when the slot is null; the calling test goes on.
void insert(htab *t, item *x) {
  void **slot = htab_find_slot(t, x, INSERT);
  ASSERT_NE(slot, nullptr);
  *slot = x;
}

// Scans the array for the pointer itself instead of probing, so it checks positions independently
// and leaves the searches and collisions counters alone.
long slot_of(htab *t, const item *x) {
  for (size_t i = 0; i < t->size; i++)
    if (t->entries[i] == x)
      return static_cast<long>(i);
  return -1;
}

int collect_id(void **slot, void *data) {
  static_cast<std::vector<int> *>(data)->push_back(static_cast<item *>(*slot)->id);
  return 1;
}

// Uses the variant that doesn't resize, so that looking at the order can't change it.
std::vector<int> traversal(htab *t) {
  std::vector<int> ids;
  htab_traverse_noresize(t, collect_id, &ids);
  return ids;
}

struct size_case {
  size_t requested;
  size_t size;
};

void PrintTo(const size_case &c, std::ostream *os) { *os << c.requested; }

class HtabInitialSize : public testing::TestWithParam<size_case> {};

TEST_P(HtabInitialSize, IsTheFirstPrimeAtLeastTheRequest) {
  table_ptr t = make_table(GetParam().requested);
  EXPECT_EQ(htab_size(t.get()), GetParam().size);
  EXPECT_EQ(htab_elements(t.get()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HtabInitialSize,
                         testing::Values(size_case{0, 7}, size_case{7, 7}, size_case{8, 13},
                                         size_case{100, 127}, size_case{127, 127},
                                         size_case{128, 251}, size_case{4094, 8191}));

// The rows hold the largest primes below 2^3 ... 2^32, and their multipliers and shifts give
// exact quotients by the prime and by the prime minus 2.
TEST(Htab, PrimeTableRows) {
  const hashval_t primes[30] = {
      7,         13,        31,        61,         127,        251,        509,      1021,
      2039,      4093,      8191,      16381,      32749,      65521,      131071,   262139,
      524287,    1048573,   2097143,   4194301,    8388593,    16777213,   33554393, 67108859,
      134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};
  // The samples surround both ends of the prime list: 6, 7 and 8 the smallest prime, 0xfffffffa
  // and 0xfffffffb the largest, which is 0xfffffffb itself. There the quotient has to step from 0
  // to 1.
  const hashval_t samples[] = {0,          1,          6,          7,          8,
                               12345,      0x7fffffff, 0x80000000, 0x9e3779b9, 0xfffffffa,
                               0xfffffffb, 0xfffffffe, 0xffffffff};
  for (int row = 0; row < 30; row++) {
    const prime_ent &e = prime_tab[row];
    ASSERT_EQ(e.prime, primes[row]);
    for (hashval_t x : samples) {
      for (auto [d, inv] : {std::pair{e.prime, e.inv}, std::pair{e.prime - 2, e.inv_m2}}) {
        // t is the high half of x * inv. Adding half of x - t to it, instead of adding x, keeps
        // the sum within 32 bits although the effective multiplier, 2^32 + inv, has 33. With the
        // quotient q, the remainder is x - q * d, found without a division.
        hashval_t t = static_cast<hashval_t>((uint64_t{x} * inv) >> 32);
        EXPECT_EQ((t + ((x - t) >> 1)) >> e.shift, x / d) << "row " << row << " hash " << x;
      }
    }
  }
}

TEST(HtabDeathTest, NoPrimeAboveTheLargest) {
  EXPECT_DEATH(htab_create(4294967292ul, item_hash, item_eq, nullptr),
               "Cannot find prime bigger than 4294967292\n");
}

// First probe at hash mod size, then steps of 1 + hash mod (size - 2).
struct probe_case {
  size_t size;
  hashval_t hash;
  long first;
  long second;
};

void PrintTo(const probe_case &c, std::ostream *os) { *os << c.size << "/" << c.hash; }

class HtabProbe : public testing::TestWithParam<probe_case> {};

TEST_P(HtabProbe, CollidingElementTakesTheNextProbe) {
  const probe_case &c = GetParam();
  table_ptr t = make_table(c.size);
  ASSERT_EQ(htab_size(t.get()), c.size);
  // Same hash, different ids: b can't match a and has to move on. In the row with 127 slots, a
  // takes 8 and b takes 8 + 1 + 23 = 32.
  item a{c.hash, 1}, b{c.hash, 2};
  insert(t.get(), &a);
  insert(t.get(), &b);
  EXPECT_EQ(slot_of(t.get(), &a), c.first);
  EXPECT_EQ(slot_of(t.get(), &b), c.second);
  EXPECT_EQ(htab_find(t.get(), &b), &b);
  // One collision when inserting b and one when finding it.
  EXPECT_EQ(t->searches, 3u);
  EXPECT_EQ(t->collisions, 2u);
  EXPECT_DOUBLE_EQ(htab_collisions(t.get()), 2.0 / 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Hashes, HtabProbe,
    testing::Values(probe_case{7, 10, 3, 4},                        // step 1 + 10 % 5 = 1
                    probe_case{7, 3, 3, 0},                         // step 4 wraps past the end
                    probe_case{13, 0xffffffffu, 8, 12},             // 2^32 - 1 = 8 mod 13, 3 mod 11
                    probe_case{127, 0x80000000u, 8, 32},            // 2^31 = 8 mod 127, 23 mod 125
                    probe_case{65521, 0x9e3779b9u, 49017, 48019})); // step 64523 wraps

TEST(Htab, SeventhInsertionGrowsSevenSlotsToThirteen) {
  table_ptr t = make_table(0);
  item items[7];
  for (int i = 0; i < 7; i++)
    items[i] = item{static_cast<hashval_t>(i * 7), i}; // all collide on slot 0
  // The sixth insertion finds five elements and leaves the size alone; the seventh finds six in
  // seven slots and grows the table before it hands out a slot.
  for (int i = 0; i < 6; i++)
    insert(t.get(), &items[i]);
  EXPECT_EQ(htab_size(t.get()), 7u);
  insert(t.get(), &items[6]);
  EXPECT_EQ(htab_size(t.get()), 13u);
  EXPECT_EQ(htab_elements(t.get()), 7u);
  for (item &x : items)
    EXPECT_EQ(htab_find(t.get(), &x), &x);
}

TEST(Htab, TraversalFollowsSlotOrder) {
  table_ptr t = make_table(7);
  item a{10, 1}, b{3, 2}, c{5, 3}, d{13, 4};
  insert(t.get(), &a); // slot 3
  insert(t.get(), &b); // slot 3 taken: step 4 gives 0
  insert(t.get(), &c); // slot 5
  insert(t.get(), &d); // slot 6
  EXPECT_EQ(traversal(t.get()), (std::vector<int>{2, 1, 3, 4}));
}

TEST(Htab, GrowthRehashesInOldSlotOrder) {
  table_ptr t = make_table(7);
  // Old slots: 26 at 5, 13 at 6, 39 at 4, 1, 2, and 4 at 0 (probes 4, 2, 0). In 13 slots 26, 13
  // and 39 all start at slot 0, and 39, first in the old array, gets it.
  item items[] = {{26, 1}, {13, 2}, {39, 3}, {1, 4}, {2, 5}, {4, 6}, {100, 7}};
  for (item &x : items)
    insert(t.get(), &x);
  ASSERT_EQ(htab_size(t.get()), 13u);
  EXPECT_EQ(slot_of(t.get(), &items[2]), 0);
  EXPECT_EQ(slot_of(t.get(), &items[0]), 5); // step 1 + 26 % 11 = 5
  EXPECT_EQ(slot_of(t.get(), &items[1]), 3); // step 1 + 13 % 11 = 3
  // Hash 4 had been pushed to old slot 0 and now gets its own first probe, 4 mod 13.
  EXPECT_EQ(slot_of(t.get(), &items[5]), 4);
  // The element that set off the growth is placed after the others, at 100 mod 13 = 9.
  EXPECT_EQ(slot_of(t.get(), &items[6]), 9);
}

TEST(Htab, DeletedMarkersKeepProbesAndAreReused) {
  deleted_ids.clear();
  // Declared outside the block because the table's destruction, at the closing brace, calls
  // item_del on the remaining elements, which must still be alive.
  item items[6];
  item fresh{0, 9};
  {
    table_ptr t = make_table(13, item_del);
    for (int i = 0; i < 6; i++)
      items[i] = item{0, i}; // one probe sequence: 0, 1, 2, ...
    for (item &x : items)
      insert(t.get(), &x);
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(slot_of(t.get(), &items[i]), i);

    htab_remove_elt(t.get(), &items[1]);
    htab_remove_elt(t.get(), &items[3]);
    htab_remove_elt(t.get(), &items[4]);
    EXPECT_EQ(deleted_ids, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(htab_elements(t.get()), 3u);
    // n_elements counts deleted markers as well: 6 used slots minus 3 markers gives the 3 that
    // htab_elements reports.
    EXPECT_EQ(t->n_elements, 6u);
    // The probe for hash 0 has to walk over the markers in slots 1, 3 and 4 to get to slot 5; were
    // they plain empty slots, the search would stop at 1.
    EXPECT_EQ(htab_find(t.get(), &items[5]), &items[5]);
    EXPECT_EQ(htab_find(t.get(), &items[3]), nullptr);
    EXPECT_EQ(htab_find_slot(t.get(), &items[4], NO_INSERT), nullptr);

    insert(t.get(), &fresh);
    // The first marker on the probe path is reused. It was already counted, so n_deleted falls
    // from 3 to 2 while n_elements stays at 6.
    EXPECT_EQ(slot_of(t.get(), &fresh), 1);
    EXPECT_EQ(t->n_deleted, 2u);
    EXPECT_EQ(t->n_elements, 6u);
    deleted_ids.clear();
  }
  // Deleting the table hands back the elements from the last slot to the first.
  EXPECT_EQ(deleted_ids, (std::vector<int>{5, 2, 9, 0}));
}

TEST(Htab, TraverseShrinksASparseTable) {
  table_ptr t = make_table(100);
  ASSERT_EQ(htab_size(t.get()), 127u);
  item items[10];
  for (int i = 0; i < 10; i++) {
    items[i] = item{static_cast<hashval_t>(i * 1000), i};
    insert(t.get(), &items[i]);
  }
  // The noresize traversal leaves the sparse table at 127 slots; htab_traverse also rebuilds it,
  // here with 31 slots for ten elements.
  traversal(t.get());
  EXPECT_EQ(htab_size(t.get()), 127u);
  std::vector<int> ids;
  htab_traverse(t.get(), collect_id, &ids);
  EXPECT_EQ(htab_size(t.get()), 31u);
  EXPECT_EQ(ids.size(), 10u);
  for (item &x : items)
    EXPECT_EQ(htab_find(t.get(), &x), &x);
}

TEST(Htab, TraverseStopsWhenTheCallbackSaysSo) {
  table_ptr t = make_table(7);
  item a{1, 1}, b{2, 2}, c{3, 3};
  insert(t.get(), &a);
  insert(t.get(), &b);
  insert(t.get(), &c);
  int calls = 0;
  // The callback asks to go on after its first call and to stop after its second, so c in slot 3
  // isn't visited.
  htab_traverse_noresize(
      t.get(), [](void **, void *data) { return ++*static_cast<int *>(data) < 2 ? 1 : 0; }, &calls);
  EXPECT_EQ(calls, 2);
}

TEST(Htab, EmptyClearsElementsAndCounters) {
  table_ptr t = make_table(7, item_del);
  item a{1, 1}, b{2, 2}, c{3, 3};
  insert(t.get(), &a);
  insert(t.get(), &b);
  insert(t.get(), &c);
  htab_remove_elt(t.get(), &b);
  deleted_ids.clear();
  // Elements go to the callback from the last slot down, 3 and then 1; the marker left by b is
  // passed over. With nothing left in the table, its destruction doesn't touch the items, whose
  // lifetime ends before that of t.
  htab_empty(t.get());
  EXPECT_EQ(deleted_ids, (std::vector<int>{3, 1}));
  EXPECT_EQ(t->n_elements, 0u);
  EXPECT_EQ(t->n_deleted, 0u);
  EXPECT_EQ(htab_size(t.get()), 7u);
  EXPECT_EQ(htab_find(t.get(), &a), nullptr);
}

TEST(Htab, EmptyReplacesAVeryLargeArray) {
  table_ptr t = make_table(300000);
  ASSERT_EQ(htab_size(t.get()), 524287u);
  item a{7, 1};
  insert(t.get(), &a);
  // The table of seven slots above keeps its size when emptied, while this one gets a new, much
  // smaller array. The insertion afterwards shows that the new array is ready for use.
  htab_empty(t.get());
  EXPECT_EQ(htab_size(t.get()), 509u);
  EXPECT_EQ(htab_find(t.get(), &a), nullptr);
  insert(t.get(), &a);
  EXPECT_EQ(slot_of(t.get(), &a), 7);
}

TEST(Htab, StringAndPointerTables) {
  table_ptr t(htab_create(
      0, htab_hash_string,
      [](const void *a, const void *b) {
        return strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0 ? 1 : 0;
      },
      nullptr));
  const char *words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  for (const char *w : words)
    *htab_find_slot(t.get(), w, INSERT) = const_cast<char *>(w);
  std::string copy = "gamma";
  // A different pointer with equal text finds the stored element. The comparison is of addresses,
  // so the result must be words[2] and not the copy.
  EXPECT_EQ(htab_find(t.get(), copy.c_str()), words[2]);
  EXPECT_EQ(htab_find(t.get(), "iota"), nullptr);

  table_ptr p(htab_create(0, htab_hash_pointer, htab_eq_pointer, nullptr));
  int x = 0;
  *htab_find_slot(p.get(), &x, INSERT) = &x;
  EXPECT_EQ(htab_find(p.get(), &x), &x);
  // The low three bits are dropped: 0x1238 >> 3 = 0x247.
  EXPECT_EQ(htab_hash_pointer(reinterpret_cast<void *>(0x1238)), 0x247u);
}

struct string_hash_case {
  const char *text;
  hashval_t hash;
};

void PrintTo(const string_hash_case &c, std::ostream *os) { *os << c.hash; }

class HtabHashString : public testing::TestWithParam<string_hash_case> {};

// The hash runs as h * 67 + c - 113 from 0 in unsigned arithmetic, so "a" gives 97 - 113 = -16,
// which wraps to 4294967280, and "ab" gives -1087, which wraps to 4294966209.
TEST_P(HtabHashString, MatchesTheStatedValue) {
  EXPECT_EQ(htab_hash_string(GetParam().text), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(Texts, HtabHashString,
                         testing::Values(string_hash_case{"", 0},
                                         string_hash_case{"a", 4294967280u},
                                         // (97-113)*67 + 98-113
                                         string_hash_case{"ab", 4294966209u},
                                         // a byte above 0x7f counts unsigned: 0xff - 113
                                         string_hash_case{"\xff", 142}));

struct jenkins_case {
  const char *text;
  hashval_t initial;
  hashval_t hash;
};

void PrintTo(const jenkins_case &c, std::ostream *os) { *os << c.hash; }

class HtabIterativeHash : public testing::TestWithParam<jenkins_case> {};

// Values from an independent implementation of lookup2.
TEST_P(HtabIterativeHash, MatchesLookup2AtAnyAlignment) {
  const jenkins_case &c = GetParam();
  size_t len = strlen(c.text);
  EXPECT_EQ(iterative_hash(c.text, len, c.initial), c.hash);
  // Eight spare bytes leave room for the largest offset, 7. Shifting the key through these
  // positions shows that the address it is read from doesn't change the hash.
  std::vector<char> buffer(len + 8);
  for (size_t offset = 1; offset < 8; offset++) {
    memcpy(buffer.data() + offset, c.text, len);
    EXPECT_EQ(iterative_hash(buffer.data() + offset, len, c.initial), c.hash) << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HtabIterativeHash,
    testing::Values(jenkins_case{"", 0, 3175731469u}, jenkins_case{"a", 0, 703514648u},
                    jenkins_case{"abc", 0, 622741395u},
                    jenkins_case{"0123456789ab", 0, 2465405648u},
                    jenkins_case{"hello, world!", 0x12345678, 1422416681u},
                    jenkins_case{"The quick brown fox jumps over the lazy dog", 0, 4229257438u}));

// An allocator that fails on demand, to show that a failed growth keeps the table intact.
int allocations_left;
void *limited_calloc(size_t count, size_t size) {
  // Once the budget is used up the counter goes on below zero, so later calls fail too.
  if (allocations_left-- <= 0)
    return nullptr;
  return calloc(count, size);
}

TEST(Htab, FailedGrowthReturnsNullAndKeepsTheContents) {
  // Creation uses both allocations, one for the record and one for the slot array, so the growth
  // at the seventh insertion is the first to ask for more and gets nothing. The old array has to
  // stay in use until the new one exists.
  allocations_left = 2;
  table_ptr t(htab_create_alloc(0, item_hash, item_eq, nullptr, limited_calloc, free));
  ASSERT_NE(t, nullptr);
  item items[7];
  for (int i = 0; i < 7; i++)
    items[i] = item{static_cast<hashval_t>(i), i};
  for (int i = 0; i < 6; i++)
    insert(t.get(), &items[i]);
  EXPECT_EQ(htab_find_slot(t.get(), &items[6], INSERT), nullptr);
  EXPECT_EQ(htab_size(t.get()), 7u);
  EXPECT_EQ(htab_elements(t.get()), 6u);
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(htab_find(t.get(), &items[i]), &items[i]);
}

TEST(Htab, CreateFailsWhenTheSlotArrayCannotBeHad) {
  allocations_left = 1; // the record only
  EXPECT_EQ(htab_create_alloc(0, item_hash, item_eq, nullptr, limited_calloc, free), nullptr);
}

struct arena_counts {
  int allocs = 0;
  int frees = 0;
};

TEST(Htab, ArgumentAllocatorServesRecordArraysAndGrowth) {
  arena_counts counts;
  htab *t = htab_create_alloc_ex(
      0, item_hash, item_eq, nullptr, &counts,
      [](void *arg, size_t count, size_t size) {
        static_cast<arena_counts *>(arg)->allocs++;
        return calloc(count, size);
      },
      [](void *arg, void *block) {
        static_cast<arena_counts *>(arg)->frees++;
        free(block);
      });
  ASSERT_NE(t, nullptr);
  item items[7];
  for (int i = 0; i < 7; i++) {
    items[i] = item{static_cast<hashval_t>(i), i};
    insert(t, &items[i]);
  }
  EXPECT_EQ(htab_size(t), 13u);
  // The record, the first array and the array of 13 slots. Growth frees the first array, deletion
  // the other two.
  EXPECT_EQ(counts.allocs, 3);
  htab_delete(t);
  EXPECT_EQ(counts.frees, 3);
}

TEST(HtabDeathTest, ClearingASlotWithoutAnElementAborts) {
  table_ptr t = make_table(7);
  item a{1, 1};
  insert(t.get(), &a);
  // Slot 1 holds a, since 1 mod 7 = 1, and becomes a deleted marker. The death tests then try that
  // marker, an empty slot and the address one past the array; each runs in a child process, so the
  // table here stays as it is.
  htab_clear_slot(t.get(), &t->entries[1]);
  EXPECT_EQ(htab_elements(t.get()), 0u);
  EXPECT_DEATH(htab_clear_slot(t.get(), &t->entries[1]), "");
  EXPECT_DEATH(htab_clear_slot(t.get(), &t->entries[2]), "");
  EXPECT_DEATH(htab_clear_slot(t.get(), t->entries + 7), "");
}

} // namespace
