#include "xof/libxof.h"

#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

class HashTable : public testing::Test {
protected:
  void TearDown() override { xof_hash_table_free(&table); }
  void init(unsigned int size) {
    ASSERT_TRUE(xof_hash_table_init_n(&table, xof_hash_newfunc, sizeof(xof_hash_entry), size));
  }
  std::vector<std::string> traversal() {
    std::vector<std::string> order;
    xof_hash_traverse(
        &table,
        [](xof_hash_entry *e, void *data) -> xof_boolean {
          static_cast<std::vector<std::string> *>(data)->push_back(e->string);
          return true;
        },
        &order);
    return order;
  }
  xof_hash_table table{};
};

// Keys, bucket counts and orders below were worked out by hand from the hash
// function (a: 13213796, b: 13287525, c: 13099107, d: 12779617, e: 12853346,
// f: 21053600, g: 12607584).
TEST_F(HashTable, TraversalFollowsBucketsThenChains) {
  init(7);
  for (const char *k : {"a", "b", "c", "d", "e"})
    ASSERT_NE(xof_hash_lookup(&table, k, true, true), nullptr);
  EXPECT_EQ(table.size, 7u);
  EXPECT_EQ(traversal(), (std::vector<std::string>{"c", "a", "e", "d", "b"}));
}

TEST_F(HashTable, GrowthRehashesIntoTheNextPrime) {
  init(7);
  for (const char *k : {"a", "b", "c", "d", "e", "f"})
    ASSERT_NE(xof_hash_lookup(&table, k, true, false), nullptr);
  // Six entries pass three quarters of seven buckets.
  EXPECT_EQ(table.size, 127u);
  ASSERT_NE(xof_hash_lookup(&table, "g", true, false), nullptr);
  EXPECT_EQ(traversal(), (std::vector<std::string>{"b", "g", "f", "e", "c", "a", "d"}));
  for (const char *k : {"a", "b", "c", "d", "e", "f", "g"})
    EXPECT_STREQ(xof_hash_lookup(&table, k, false, false)->string, k);
}

TEST_F(HashTable, GrowthPointsOf251Buckets) {
  init(251);
  std::vector<std::string> keys;
  for (int i = 0; i < 1530; i++)
    keys.push_back("k" + std::to_string(i));
  struct Step {
    int entries;
    unsigned int size;
  };
  const Step steps[] = {{188, 251}, {189, 2039}, {1529, 2039}, {1530, 32749}};
  int done = 0;
  for (const Step &s : steps) {
    for (; done < s.entries; done++)
      ASSERT_NE(xof_hash_lookup(&table, keys[done].c_str(), true, false), nullptr);
    EXPECT_EQ(table.size, s.size) << s.entries << " entries";
  }
  EXPECT_EQ(table.count, 1530u);
  for (const std::string &k : keys)
    ASSERT_NE(xof_hash_lookup(&table, k.c_str(), false, false), nullptr) << k;
}

TEST_F(HashTable, EqualKeysStayAdjacentAndInOrderAcrossGrowth) {
  init(7);
  xof_hash_entry *first = xof_hash_lookup(&table, "dup", true, false);
  ASSERT_NE(first, nullptr);
  xof_hash_entry *second = xof_hash_insert(&table, "dup", first->hash);
  ASSERT_NE(second, nullptr);
  // The newer entry heads the chain.
  EXPECT_EQ(xof_hash_lookup(&table, "dup", false, false), second);
  for (const char *k : {"a", "b", "c", "d"})
    xof_hash_lookup(&table, k, true, false);
  ASSERT_EQ(table.size, 127u);
  std::vector<xof_hash_entry *> dups;
  xof_hash_traverse(
      &table,
      [](xof_hash_entry *e, void *data) -> xof_boolean {
        if (std::string(e->string) == "dup")
          static_cast<std::vector<xof_hash_entry *> *>(data)->push_back(e);
        return true;
      },
      &dups);
  ASSERT_EQ(dups.size(), 2u);
  EXPECT_EQ(dups[0], second);
  EXPECT_EQ(dups[0]->next, first);
}

TEST_F(HashTable, TraversalStopsWhenTheVisitorSaysSo) {
  init(7);
  for (const char *k : {"a", "b", "c"})
    xof_hash_lookup(&table, k, true, false);
  int visits = 0;
  xof_hash_traverse(
      &table,
      [](xof_hash_entry *, void *data) -> xof_boolean { return ++*static_cast<int *>(data) < 2; },
      &visits);
  EXPECT_EQ(visits, 2);
  EXPECT_FALSE(table.frozen);
}

// The fetching walk visits as the plain one does; the fetcher is shown each bucket's first
// entry, except in the first buckets, before the visitor gets there.
TEST_F(HashTable, FetchingWalkShowsEntriesAheadAndVisitsInOrder) {
  init(251);
  for (int i = 0; i < 150; i++)
    ASSERT_NE(xof_hash_lookup(&table, ("k" + std::to_string(i)).c_str(), true, true), nullptr);
  static std::vector<std::pair<char, const xof_hash_entry *>> events;
  events.clear();
  xof_hash_traverse_fetching(
      &table,
      [](xof_hash_entry *e, void *) -> xof_boolean {
        events.push_back({'v', e});
        return true;
      },
      [](const xof_hash_entry *e) { events.push_back({'f', e}); }, nullptr);
  std::vector<std::string> visited;
  std::vector<const xof_hash_entry *> fetched;
  for (auto [kind, e] : events) {
    if (kind == 'v') {
      visited.push_back(e->string);
      continue;
    }
    // Not visited yet.
    for (const std::string &v : visited)
      EXPECT_NE(v, e->string);
    fetched.push_back(e);
  }
  EXPECT_EQ(visited, traversal());
  std::vector<const xof_hash_entry *> heads;
  for (unsigned int i = 16; i < table.size; i++)
    if (table.table[i] != nullptr)
      heads.push_back(table.table[i]);
  EXPECT_EQ(fetched, heads);
  EXPECT_FALSE(table.frozen);
}

TEST_F(HashTable, CopyKeepsItsOwnKey) {
  init(7);
  char key[] = "mutable";
  xof_hash_entry *e = xof_hash_lookup(&table, key, true, true);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->string, key);
  key[0] = 'X';
  EXPECT_EQ(xof_hash_lookup(&table, "mutable", false, false), e);
}

TEST_F(HashTable, ReplaceTakesTheChainPosition) {
  init(7);
  xof_hash_entry *old = xof_hash_lookup(&table, "a", true, false);
  xof_hash_entry *nw = static_cast<xof_hash_entry *>(xof_hash_allocate(&table, sizeof *nw));
  *nw = *old;
  xof_hash_replace(&table, old, nw);
  EXPECT_EQ(xof_hash_lookup(&table, "a", false, false), nw);
}

// "f_0_15" and "f_0_50" share the table's hash (89224824): only the second
// hash or the strings tell them apart.
TEST_F(HashTable, NamesSharingTheHashAreToldApart) {
  init(7);
  xof_hash_entry *first = xof_hash_lookup(&table, "f_0_15", true, false);
  xof_hash_entry *second = xof_hash_lookup(&table, "f_0_50", true, false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->hash, second->hash);
  EXPECT_EQ(xof_hash_lookup(&table, "f_0_15", false, false), first);
  EXPECT_EQ(xof_hash_lookup(&table, "f_0_50", false, false), second);
  EXPECT_EQ(table.count, 2u);
}

TEST_F(HashTable, EntriesInsertedWithOnlyAHashAreFoundByLookup) {
  init(7);
  xof_hash_entry *probe = xof_hash_lookup(&table, "f_0_15", true, false);
  ASSERT_NE(probe, nullptr);
  xof_hash_entry *inserted = xof_hash_insert(&table, "f_0_50", probe->hash);
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(xof_hash_lookup(&table, "f_0_50", false, false), inserted);
  EXPECT_EQ(xof_hash_lookup(&table, "f_0_15", false, false), probe);
}

// The cursor stops where the lookup will find its string, not on an entry of
// equal hash in front of it; for a name not in the table it runs to the end.
TEST_F(HashTable, PrefetchCursorStopsOnTheEntryOfItsString) {
  init(7);
  xof_hash_entry *wanted = xof_hash_lookup(&table, "f_0_15", true, false);
  ASSERT_NE(xof_hash_lookup(&table, "f_0_50", true, false), nullptr);
  auto run = [&](const char *name) {
    xof_hash_prefetch_cursor cursor;
    xof_hash_prefetch_start(&table, name, &cursor);
    for (int i = 0; i < 16 && cursor.step != 0; i++)
      xof_hash_prefetch_advance(&table, &cursor);
    EXPECT_EQ(cursor.step, 0u);
    return cursor.entry;
  };
  EXPECT_EQ(run("f_0_15"), wanted);
  EXPECT_EQ(run("f_0_15"), xof_hash_lookup(&table, "f_0_15", false, false));
  // "f_0_16" shares its hash with "f_0_51", which is not in the table.
  EXPECT_EQ(run("f_0_16"), nullptr);
}

// A table with bucket filters finds, misses, orders and grows exactly as a plain one fed the
// same names: present names (some sharing the table's hash, some inserted with only a hash)
// and names it lacks, with the look-ahead cursor stopping where the lookup looks, through growth
// from 7 buckets and the replacing of bucket heads.
class FilteredHashTable : public testing::Test {
protected:
  void SetUp() override {
    for (xof_hash_table *t : {&plain, &filtered})
      ASSERT_TRUE(xof_hash_table_init_n(t, xof_hash_newfunc, sizeof(xof_hash_entry), 7));
    xof_hash_table_filter_buckets(&filtered);
  }
  void TearDown() override {
    xof_hash_table_free(&plain);
    xof_hash_table_free(&filtered);
  }
  static std::vector<std::string> walk(xof_hash_table *t) {
    std::vector<std::string> order;
    xof_hash_traverse(
        t,
        [](xof_hash_entry *e, void *data) -> xof_boolean {
          static_cast<std::vector<std::string> *>(data)->push_back(e->string);
          return true;
        },
        &order);
    return order;
  }
  static const xof_hash_entry *cursor_result(xof_hash_table *t, const char *name) {
    xof_hash_prefetch_cursor cursor;
    xof_hash_prefetch_start(t, name, &cursor);
    for (int i = 0; i < 64 && cursor.step != 0; i++)
      xof_hash_prefetch_advance(t, &cursor);
    EXPECT_EQ(cursor.step, 0u) << name;
    return cursor.entry;
  }
  // Checks NAME is found (or missed) in both tables alike.
  void expect_alike(const std::string &name, bool present) {
    xof_hash_entry *p = xof_hash_lookup(&plain, name.c_str(), false, false);
    xof_hash_entry *f = xof_hash_lookup(&filtered, name.c_str(), false, false);
    ASSERT_EQ(p != nullptr, present) << name;
    ASSERT_EQ(f != nullptr, present) << name;
    // The cursor stops on the first entry of the name's hashes, or at the end.
    const xof_hash_entry *c = cursor_result(&filtered, name.c_str());
    if (present) {
      EXPECT_STREQ(f->string, name.c_str());
      ASSERT_NE(c, nullptr) << name;
    }
    if (c != nullptr)
      EXPECT_EQ(c->hash, hash_of(name)) << name;
  }
  // The table's hash of NAME, from a table of its own.
  static unsigned int hash_of(const std::string &name) {
    xof_hash_table scratch{};
    EXPECT_TRUE(xof_hash_table_init_n(&scratch, xof_hash_newfunc, sizeof(xof_hash_entry), 7));
    unsigned int hash = xof_hash_lookup(&scratch, name.c_str(), true, false)->hash;
    xof_hash_table_free(&scratch);
    return hash;
  }
  xof_hash_table plain{};
  xof_hash_table filtered{};
};

TEST_F(FilteredHashTable, FindsMissesAndOrdersAsAPlainTable) {
  std::vector<std::string> names = {"f_0_15", "f_0_50"};
  for (int i = 0; i < 3000; i++)
    names.push_back("n" + std::to_string(i * 7));
  std::vector<std::string> absent = {"f_0_16", "f_0_51", ""};
  for (int i = 0; i < 3000; i++)
    absent.push_back("n" + std::to_string(i * 7 + 3));
  const unsigned int sizes_seen[] = {7, 127, 2039, 32749};
  size_t step = 0;
  for (size_t i = 0; i < names.size(); i++) {
    for (xof_hash_table *t : {&plain, &filtered}) {
      if (i % 5 == 4) {
        // Made with only the table's hash, so told apart by the string alone.
        ASSERT_NE(xof_hash_insert(t, names[i].c_str(), hash_of(names[i])), nullptr);
        continue;
      }
      ASSERT_NE(xof_hash_lookup(t, names[i].c_str(), true, false), nullptr);
    }
    ASSERT_EQ(filtered.size, plain.size);
    if (step < std::size(sizes_seen) && filtered.size == sizes_seen[step]) {
      step++;
      for (size_t j = 0; j <= i; j++)
        expect_alike(names[j], true);
      for (const std::string &a : absent)
        expect_alike(a, false);
    }
  }
  EXPECT_EQ(step, std::size(sizes_seen));
  EXPECT_EQ(walk(&filtered), walk(&plain));
  for (unsigned int b = 0; b < plain.size; b++) {
    xof_hash_entry *p = xof_hash_bucket_first(&plain, b);
    xof_hash_entry *f = xof_hash_bucket_first(&filtered, b);
    ASSERT_EQ(p == nullptr, f == nullptr) << b;
    if (p != nullptr)
      EXPECT_STREQ(f->string, p->string) << b;
  }
}

TEST_F(FilteredHashTable, ReplacedBucketHeadsAreStillFound) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; i++)
    names.push_back("r" + std::to_string(i));
  for (const std::string &n : names)
    ASSERT_NE(xof_hash_lookup(&filtered, n.c_str(), true, false), nullptr);
  for (const std::string &n : names) {
    xof_hash_entry *old = xof_hash_lookup(&filtered, n.c_str(), false, false);
    auto *nw = static_cast<xof_hash_entry *>(xof_hash_allocate(&filtered, sizeof(xof_hash_entry)));
    *nw = *old;
    xof_hash_replace(&filtered, old, nw);
    EXPECT_EQ(xof_hash_lookup(&filtered, n.c_str(), false, false), nw) << n;
  }
  for (const std::string &n : names)
    EXPECT_NE(xof_hash_lookup(&filtered, n.c_str(), false, false), nullptr) << n;
}

// A hinted string's lookups take its cursor's hashes: it is found and made (with its whole
// copy) as without the hint, while an equal string elsewhere is hashed as ever.
TEST_F(HashTable, HintedLookupsAgreeWithPlainOnes) {
  init(7);
  for (const char *k : {"a", "b", "f_0_15"})
    ASSERT_NE(xof_hash_lookup(&table, k, true, true), nullptr);
  char name[] = "f_0_50";
  xof_hash_prefetch_cursor cursor;
  xof_hash_prefetch_start(&table, name, &cursor);
  xof_hash_hint(name, &cursor);
  EXPECT_EQ(xof_hash_lookup(&table, name, false, false), nullptr);
  xof_hash_entry *made = xof_hash_lookup(&table, name, true, true);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->string, "f_0_50");
  EXPECT_EQ(xof_hash_lookup(&table, name, false, false), made);
  EXPECT_STREQ(xof_hash_lookup(&table, "f_0_15", false, false)->string, "f_0_15");
  xof_hash_forget_hint();
  EXPECT_EQ(xof_hash_lookup(&table, "f_0_50", false, false), made);
}

TEST(HashDefaultSize, RoundsUpToTheListedSizes) {
  const std::pair<xof_size_type, unsigned int> cases[] = {
      {1, 251},     {251, 251},     {252, 509},     {4051, 4051},
      {4052, 8599}, {16699, 16699}, {16700, 32749}, {100000, 32749}};
  for (auto [asked, got] : cases) {
    xof_hash_set_default_size(asked);
    EXPECT_EQ(xof_default_hash_table_size, got) << asked;
  }
  xof_hash_set_default_size(4051);
}

TEST(StringTable, EqualStringsAreStoredOnce) {
  xof_strtab_hash *tab = _xof_stringtab_init();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(_xof_stringtab_add(tab, "a", true, true), 0u);
  EXPECT_EQ(_xof_stringtab_add(tab, "bc", true, true), 2u);
  EXPECT_EQ(_xof_stringtab_add(tab, "a", true, true), 0u);
  EXPECT_EQ(_xof_stringtab_size(tab), 5u);
  // Without hashing the string is stored again.
  EXPECT_EQ(_xof_stringtab_add(tab, "a", false, true), 5u);
  EXPECT_EQ(_xof_stringtab_size(tab), 7u);
  _xof_stringtab_free(tab);
}

TEST(StringTable, LengthPrefixes) {
  xof_strtab_hash *tab = _xof_xcoff_stringtab_init();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(_xof_stringtab_add(tab, "a", true, false), 2u);
  EXPECT_EQ(_xof_stringtab_add(tab, "bc", true, false), 6u);
  EXPECT_EQ(_xof_stringtab_add(tab, "a", true, false), 2u);
  EXPECT_EQ(_xof_stringtab_size(tab), 9u);
  _xof_stringtab_free(tab);
}

} // namespace
