// The slots that find merged entities: lookups after growth, long runs of one hash
// (which also wrap past the end of the slots), replacement in place, and emptying.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "xof/merge-table.h"

namespace {

// Entity NUMBER has key KEYS[NUMBER - 1]; its hash is that key's HASHES entry.
struct entities {
  std::vector<uint32_t> keys;
  std::vector<uint32_t> hashes;

  merge_slots::slot *find(merge_slots &slots, uint32_t key, uint32_t hash) const {
    return slots.find(hash, [&](uint32_t number) { return keys[number - 1] == key; });
  }
  // Adds KEY unless present; false when it was present.
  bool add(merge_slots &slots, uint32_t key, uint32_t hash) {
    merge_slots::slot *s = find(slots, key, hash);
    if (s->number != 0)
      return false;
    keys.push_back(key);
    hashes.push_back(hash);
    EXPECT_TRUE(slots.fill(s, hash, static_cast<uint32_t>(keys.size())));
    return true;
  }
  void expect_all_found(merge_slots &slots) const {
    for (size_t i = 0; i < keys.size(); i++) {
      merge_slots::slot *s = find(slots, keys[i], hashes[i]);
      ASSERT_EQ(s->number, i + 1) << "key " << keys[i];
      EXPECT_EQ(s->hash, hashes[i]);
    }
  }
};

struct slots_case {
  const char *name;
  uint32_t first_size;
  uint32_t count;
  uint32_t distinct_hashes; // keys share hashes when fewer than the keys
};

class MergeSlots : public testing::TestWithParam<slots_case> {};

TEST_P(MergeSlots, EveryEntityIsFoundAgainAndNoOtherIs) {
  const slots_case &c = GetParam();
  merge_slots slots;
  ASSERT_TRUE(slots.reset(c.first_size));
  entities e;
  std::mt19937 rng(7);
  std::vector<uint32_t> hash_of(c.distinct_hashes);
  for (uint32_t &h : hash_of)
    h = static_cast<uint32_t>(rng());
  for (uint32_t key = 0; key < c.count; key++)
    ASSERT_TRUE(e.add(slots, key, hash_of[key % c.distinct_hashes]));
  EXPECT_EQ(slots.count(), c.count);
  // Growth keeps a quarter of the slots empty.
  EXPECT_LE(static_cast<uint64_t>(slots.count()) * 4, static_cast<uint64_t>(slots.size()) * 3);
  e.expect_all_found(slots);
  // Present keys are not added twice; absent ones are not found.
  for (uint32_t key = 0; key < c.count; key++)
    EXPECT_FALSE(e.add(slots, key, hash_of[key % c.distinct_hashes]));
  for (uint32_t key = c.count; key < c.count + 50; key++)
    EXPECT_EQ(e.find(slots, key, hash_of[key % c.distinct_hashes])->number, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MergeSlots,
    testing::Values(slots_case{"NoGrowth", 1024, 700, 700}, slots_case{"GrowsManyTimes", 8, 5000, 5000},
                    slots_case{"OneHashForAll", 8, 300, 1}, slots_case{"FewHashes", 16, 2000, 7},
                    slots_case{"SizeBelowTheLeast", 0, 6, 6}),
    [](const testing::TestParamInfo<slots_case> &info) { return std::string(info.param.name); });

TEST(MergeSlotsTest, AReplacedNumberIsFoundInItsPlace) {
  merge_slots slots;
  ASSERT_TRUE(slots.reset(64));
  entities e;
  for (uint32_t key = 0; key < 40; key++)
    e.add(slots, key, key % 3);
  // Key 10 now names entity 41: its slot takes the new number, the count stays.
  e.keys.push_back(10);
  e.hashes.push_back(10 % 3);
  e.find(slots, 10, 10 % 3)->number = 41;
  e.keys[10] = UINT32_MAX;
  EXPECT_EQ(slots.count(), 40u);
  EXPECT_EQ(e.find(slots, 10, 10 % 3)->number, 41u);
}

TEST(MergeSlotsTest, ResetEmptiesAndReleaseGivesTheSlotsBack) {
  merge_slots slots;
  EXPECT_TRUE(slots.released());
  ASSERT_TRUE(slots.reset(32));
  entities e;
  for (uint32_t key = 0; key < 20; key++)
    e.add(slots, key, key);
  ASSERT_TRUE(slots.reset(100));
  EXPECT_EQ(slots.count(), 0u);
  EXPECT_EQ(slots.size(), 100u);
  for (uint32_t key = 0; key < 20; key++)
    EXPECT_EQ(e.find(slots, key, key)->number, 0u);
  slots.release();
  EXPECT_TRUE(slots.released());
  EXPECT_EQ(slots.size(), 0u);
}

} // namespace
