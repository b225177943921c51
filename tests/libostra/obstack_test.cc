/*
 * Checks how an obstack sizes its chunks, moves a growing object to a bigger chunk, and frees back
 * to a given object. Most tests use a fixture whose chunk functions note requested sizes and live
 * chunks in globals, which SetUp clears and TearDown checks for leaks. A test calls begin first,
 * then grows or allocates objects and compares addresses and the recorded sizes. Failure is
 * simulated with a flag that makes the chunk function return null.
 */
#include "obstack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

using ostra::obstack;

// Chunk functions that record what was asked for and what is still held.
std::vector<size_t> chunk_sizes;
// Chunks allocated and not yet freed. Its size shows whether moving an object released the old
// chunk.
std::set<void *> live_chunks;
// Makes record_alloc fail without recording the request. It is set after begin, so that the first
// chunk still succeeds.
bool fail_chunks;

void *record_alloc(size_t size) {
  if (fail_chunks)
    return nullptr;
  void *p = malloc(size);
  chunk_sizes.push_back(size);
  live_chunks.insert(p);
  return p;
}

void record_free(void *p) {
  live_chunks.erase(p);
  free(p);
}

class Obstack : public testing::Test {
protected:
  void SetUp() override {
    chunk_sizes.clear();
    live_chunks.clear();
    fail_chunks = false;
  }
  void TearDown() override {
    // A test that has already freed everything clears begun, so the obstack is not freed a second
    // time. The leak check runs either way.
    if (begun)
      ostra::obstack_free(&h, nullptr);
    EXPECT_TRUE(live_chunks.empty());
  }
  // An alignment of 0 selects the default of 8. The ASSERT returns from begin alone and leaves
  // begun false.
  void begin(long size, long alignment = 0) {
    ASSERT_EQ(ostra::_obstack_begin(&h, size, alignment, record_alloc, record_free), 1);
    begun = true;
  }
  char *alloc(size_t n) { return static_cast<char *>(ostra::obstack_alloc(&h, n)); }
  void grow(size_t n, char fill) {
    std::vector<char> bytes(n, fill);
    ostra::obstack_grow(&h, bytes.data(), n);
  }

  obstack h{};
  bool begun = false;
};

TEST_F(Obstack, DefaultsAre4072ByteChunksAndEightByteAlignment) {
  begin(0);
  EXPECT_EQ(chunk_sizes, (std::vector<size_t>{4072}));
  EXPECT_EQ(ostra::_obstack_memory_used(&h), 4072u);
  char *prev = nullptr;
  for (size_t n : {1, 3, 8, 9, 5}) {
    char *p = alloc(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << n;
    if (prev != nullptr)
      EXPECT_GT(p, prev);
    prev = p;
  }
  char *a = alloc(1);
  char *b = alloc(1);
  EXPECT_EQ(b - a, 8);
}

TEST_F(Obstack, FinishDoesNotAlignPastTheChunk) {
  begin(100);
  char *base = static_cast<char *>(ostra::obstack_base(&h));
  size_t room = ostra::obstack_room(&h);
  ASSERT_EQ(room % 8, 4u) << "the test needs a chunk whose room is not a multiple of 8";
  // The finished object ends one byte short of the limit, and rounding its end up to 8 would pass
  // the limit. With a room of 84, for instance, 83 bytes would round to 88, so next_free has to
  // stop at 84.
  alloc(room - 1);
  EXPECT_EQ(h.next_free, h.chunk_limit);
  EXPECT_EQ(h.object_base, base + room);
  EXPECT_EQ(ostra::obstack_room(&h), 0u);
}

TEST_F(Obstack, GrowingPastTheChunkMovesTheObjectAndFreesALoneChunk) {
  begin(1000);
  grow(900, 'a');
  grow(500, 'b');
  // 900 + 500 + 900 / 8 + 100
  EXPECT_EQ(chunk_sizes, (std::vector<size_t>{1000, 1612}));
  // The first chunk held nothing but the growing object, so it is freed once the 900 bytes are
  // copied, and the new chunk has no predecessor.
  EXPECT_EQ(live_chunks.size(), 1u);
  EXPECT_EQ(h.chunk->prev, nullptr);
  ASSERT_EQ(ostra::obstack_object_size(&h), 1400u);
  char *object = static_cast<char *>(ostra::obstack_finish(&h));
  EXPECT_EQ(std::string(object, 900), std::string(900, 'a'));
  EXPECT_EQ(std::string(object + 900, 500), std::string(500, 'b'));
}

// An alloc continues the object being grown, so the second chunk holds one object of 1005 bytes.
// Together with the header that leaves fewer than 100 of its 1106 bytes, and the next alloc opens
// a third chunk.
TEST_F(Obstack, NewChunkIsAtLeastTheChunkSize) {
  begin(1000);
  grow(10, 'a');
  alloc(995); // 10 + 995 + 10 / 8 + 100
  EXPECT_EQ(chunk_sizes, (std::vector<size_t>{1000, 1106}));
  alloc(100); // 0 + 100 + 0 + 100 is below the chunk size
  alloc(800); // still fits
  EXPECT_EQ(chunk_sizes, (std::vector<size_t>{1000, 1106, 1000}));
}

// The 100 spare bytes do not cover the header and a 256-byte alignment; the chunk grows to fit.
// Aligning the first chunk's contents may cost up to 255 bytes, wherever malloc put it: the
// first 700 bytes fit in it all the same, the next 400 never do.
TEST_F(Obstack, LargeAlignmentStillFitsTheMovedObject) {
  begin(1000, 256);
  grow(700, 'a');
  ASSERT_EQ(chunk_sizes.size(), 1u);
  grow(400, 'b');
  // The usual sum is 700 + 400 + 700 / 8 + 100 = 1287. The header, up to 255 bytes of alignment
  // and the 1100-byte object need more than that, so the larger figure is used.
  EXPECT_EQ(chunk_sizes.back(), sizeof(ostra::_obstack_chunk) + 255 + 1100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ostra::obstack_base(&h)) % 256, 0u);
  char *object = static_cast<char *>(ostra::obstack_finish(&h));
  EXPECT_EQ(object[699], 'a');
  EXPECT_EQ(object[1099], 'b');
  EXPECT_LE(h.next_free, h.chunk_limit);
}

TEST_F(Obstack, ChunkHoldingOtherObjectsIsKept) {
  begin(1000);
  char *first = alloc(16);
  memset(first, 'x', 16);
  grow(2000, 'g');
  EXPECT_EQ(live_chunks.size(), 2u);
  EXPECT_EQ(std::string(first, 16), std::string(16, 'x'));
}

// An empty object has the same address as the object that follows it, so the chunk looks as if it
// held only the growing one. The maybe_empty_object flag keeps the chunk from being freed, which
// would leave empty dangling.
TEST_F(Obstack, EmptyObjectKeepsItsChunkWhenTheNextObjectMoves) {
  begin(1000);
  char *empty = static_cast<char *>(ostra::obstack_finish(&h));
  EXPECT_TRUE(h.maybe_empty_object);
  grow(2000, 'g');
  EXPECT_EQ(live_chunks.size(), 2u);
  EXPECT_TRUE(ostra::_obstack_allocated_p(&h, empty));
}

TEST_F(Obstack, FreeingToTheFirstObjectOfALaterChunkReleasesNewerChunks) {
  begin(1000);
  std::vector<char *> firsts; // the first object of each chunk
  for (int i = 0; i < 40; i++) {
    ostra::_obstack_chunk *before = h.chunk;
    char *p = alloc(100);
    // The first alloc uses the chunk made by begin, so h.chunk does not change and the empty
    // vector marks it instead.
    if (h.chunk != before || firsts.empty())
      firsts.push_back(p);
  }
  ASSERT_GE(firsts.size(), 4u);
  ASSERT_EQ(live_chunks.size(), firsts.size());

  ostra::obstack_free(&h, firsts[2]);
  // Nine objects fit in a chunk, so forty make five chunks. Going back to the first object of the
  // third keeps that chunk and the two before it.
  EXPECT_EQ(live_chunks.size(), 3u);
  EXPECT_EQ(h.next_free, firsts[2]);
  EXPECT_EQ(h.object_base, firsts[2]);
  EXPECT_TRUE(ostra::_obstack_allocated_p(&h, firsts[1]));
  EXPECT_FALSE(ostra::_obstack_allocated_p(&h, firsts[3]));
  EXPECT_EQ(alloc(8), firsts[2]);
}

TEST_F(Obstack, FreeingToTheLastObjectKeepsEverythingBefore) {
  begin(1000);
  char *a = alloc(24);
  char *b = alloc(24);
  // Freeing to an object releases that object as well, so the next alloc of the same size gets its
  // address again.
  ostra::obstack_free(&h, b);
  EXPECT_EQ(alloc(24), b);
  ostra::obstack_free(&h, a);
  EXPECT_EQ(live_chunks.size(), 1u);
  EXPECT_EQ(alloc(24), a);
}

TEST_F(Obstack, FreeingEverything) {
  begin(1000);
  for (int i = 0; i < 30; i++)
    alloc(100);
  ostra::obstack_free(&h, nullptr);
  EXPECT_TRUE(live_chunks.empty());
  EXPECT_EQ(h.chunk, nullptr);
  // Tells TearDown that nothing is left to free.
  begun = false;
}

int failures_seen;
void counting_handler() { failures_seen++; }

TEST_F(Obstack, AReturningFailureHandlerGetsNullAndAnUnchangedObject) {
  // The handler is global to all obstacks, so it is put back at the end for the tests that rely on
  // the default one.
  auto saved = ostra::obstack_alloc_failed_handler;
  ostra::obstack_alloc_failed_handler = counting_handler;
  failures_seen = 0;
  begin(1000);
  grow(10, 'a');
  fail_chunks = true;
  // The object of 10 bytes is still being grown. The failed request must neither finish it nor add
  // to it.
  EXPECT_EQ(alloc(2000), nullptr);
  EXPECT_EQ(failures_seen, 1);
  EXPECT_TRUE(h.alloc_failed);
  EXPECT_EQ(ostra::obstack_object_size(&h), 10u);
  grow(2000, 'b');
  EXPECT_EQ(failures_seen, 2);
  EXPECT_EQ(ostra::obstack_object_size(&h), 10u);

  obstack other{};
  // No chunk was obtained, so this obstack needs no freeing.
  EXPECT_EQ(ostra::_obstack_begin(&other, 0, 0, record_alloc, record_free), 0);
  EXPECT_EQ(failures_seen, 3);
  ostra::obstack_alloc_failed_handler = saved;
}

// Uses its own obstack and leaves begun false, so the recording functions see no chunk. The
// pointer to calls is handed to both functions as their first argument.
TEST_F(Obstack, ExtraArgumentFunctions) {
  int calls = 0;
  obstack o{};
  ASSERT_EQ(ostra::_obstack_begin_1(
                &o, 1000, 0,
                [](void *arg, size_t size) {
                  ++*static_cast<int *>(arg);
                  return malloc(size);
                },
                [](void *arg, void *p) {
                  ++*static_cast<int *>(arg);
                  free(p);
                },
                &calls),
            1);
  for (int i = 0; i < 15; i++) // nine 104-byte objects fill a chunk
    ostra::obstack_alloc(&o, 100);
  ostra::obstack_free(&o, nullptr);
  EXPECT_EQ(calls, 4); // two chunks made, two freed
}

TEST(ObstackDeathTest, FreeingAnAddressOutsideAborts) {
  obstack o{};
  ostra::_obstack_begin(&o, 0, 0, malloc, free);
  char outside;
  EXPECT_DEATH(ostra::obstack_free(&o, &outside), "");
  // The abort happened in a child process, so this obstack is still intact and has a chunk to
  // free.
  ostra::obstack_free(&o, nullptr);
}

TEST(ObstackDeathTest, DefaultHandlerPrintsAndExits) {
  obstack o{};
  EXPECT_EXIT(ostra::_obstack_begin(
                  &o, 0, 0, [](size_t) -> void * { return nullptr; }, free),
              testing::ExitedWithCode(1), "^memory exhausted\n$");
}

} // namespace
