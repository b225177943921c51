// The table that finds a merged entity by its bytes: slots of (hash, entity
// number) side by side, probed in order from the hash's place, so that a probe
// reads the entity only when its hash is the one sought. Entity numbers are
// the entities' places in their own array, plus one; 0 marks an empty slot.
#ifndef KN_XOF_MERGE_TABLE_H
#define KN_XOF_MERGE_TABLE_H

#include <cstdint>
#include <cstdlib>

class merge_slots {
public:
  struct slot {
    uint32_t hash;
    uint32_t number;
  };

  merge_slots() = default;
  merge_slots(const merge_slots &) = delete;
  merge_slots &operator=(const merge_slots &) = delete;
  ~merge_slots() { free(slots_); }

  // Empties the table and gives it SIZE slots (at least MIN_SIZE); false, with the table
  // as it was, when the room cannot be had.
  bool reset(uint32_t size) {
    size = size > MIN_SIZE ? size : MIN_SIZE;
    auto *fresh = static_cast<slot *>(calloc(size, sizeof(slot)));
    if (fresh == nullptr)
      return false;
    free(slots_);
    slots_ = fresh;
    size_ = size;
    count_ = 0;
    return true;
  }
  // Gives the slots back; the table holds nothing after it.
  void release() {
    free(slots_);
    slots_ = nullptr;
    size_ = 0;
    count_ = 0;
  }
  bool released() const { return slots_ == nullptr; }
  uint32_t size() const { return size_; }
  uint32_t count() const { return count_; }

  // The slot holding the entity of HASH that SAME accepts (called with its number), or
  // the empty slot where such an entity would go.
  template <class Same> slot *find(uint32_t hash, Same &&same) {
    for (uint32_t i = home(hash);; i = i + 1 == size_ ? 0 : i + 1) {
      slot *s = &slots_[i];
      if (s->number == 0 || (s->hash == hash && same(s->number)))
        return s;
    }
  }
  // Puts NUMBER in the empty slot S that find gave for HASH. The table grows when more
  // than three quarters of it are taken; a table that cannot grow takes entities until
  // one slot is left, which ends every probe, and then refuses them (false).
  bool fill(slot *s, uint32_t hash, uint32_t number) {
    if (count_ + 1 >= size_)
      return false;
    s->hash = hash;
    s->number = number;
    count_++;
    if (static_cast<uint64_t>(count_) * 4 > static_cast<uint64_t>(size_) * 3)
      grow();
    return true;
  }
  // The number in HASH's own slot, 0 when it is empty: worth fetching before the lookup.
  uint32_t first_number(uint32_t hash) const { return slots_[home(hash)].number; }
  void prefetch(uint32_t hash) const { __builtin_prefetch(&slots_[home(hash)]); }

private:
  static constexpr uint32_t MIN_SIZE = 8;
  // The place of HASH: a multiplication spreads hashes whose high bits are alike.
  uint32_t home(uint32_t hash) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(hash * 0x9e3779b9u) * size_) >> 32);
  }
  // Moves every entity into twice as many slots; false when they cannot be had.
  bool grow() {
    if (size_ > UINT32_MAX / 2)
      return false;
    slot *old = slots_;
    uint32_t old_size = size_;
    auto *fresh = static_cast<slot *>(calloc(static_cast<size_t>(size_) * 2, sizeof(slot)));
    if (fresh == nullptr)
      return false;
    slots_ = fresh;
    size_ *= 2;
    for (uint32_t i = 0; i < old_size; i++)
      if (old[i].number != 0)
        *find(old[i].hash, [](uint32_t) { return false; }) = old[i];
    free(old);
    return true;
  }

  slot *slots_ = nullptr;
  uint32_t size_ = 0;
  uint32_t count_ = 0;
};

#endif
