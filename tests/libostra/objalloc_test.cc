/*
 * Checks the objalloc pool by comparing addresses, the bytes left and the number of chunks after
 * chosen sequences of requests and releases. Small blocks are cut one after another from a
 * 4056-byte chunk, a long request that does not fit gets a chunk of its own, and releasing a block
 * also drops what was allocated after it. The helpers at the top make a pool that frees itself,
 * walk its chunk list and return char pointers for address arithmetic. The zeroed-block tests
 * first dirty the pool and then count leftover bytes with dirty_zeroed_bytes.
 */
#include "objalloc.h"
#include "regions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Frees the whole pool when a test ends, even where a failed ASSERT returns early.
struct pool_deleter {
  void operator()(objalloc *pool) const { objalloc_free(pool); }
};
using pool_ptr = std::unique_ptr<objalloc, pool_deleter>;

// Uses EXPECT because a fatal ASSERT only compiles in a function that returns void.
pool_ptr make_pool() {
  pool_ptr pool(objalloc_create());
  EXPECT_NE(pool, nullptr);
  return pool;
}

struct chunk_counts {
  int small = 0;
  int big = 0;
};

// Tells the two kinds of chunk apart by current_ptr: it is null in a chunk that small blocks are
// cut from, while a big block's chunk stores there the place where small allocation stood when it
// was made.
chunk_counts count_chunks(const objalloc *pool) {
  chunk_counts counts;
  for (objalloc_chunk *c = pool->chunks; c != nullptr; c = c->next)
    (c->current_ptr == nullptr ? counts.small : counts.big)++;
  return counts;
}

char *alloc(objalloc *pool, uint64_t length) {
  return static_cast<char *>(objalloc_alloc(pool, length));
}

TEST(Objalloc, FreshPoolHasOneChunk) {
  pool_ptr pool = make_pool();
  EXPECT_EQ(pool->current_space, 4056u);
  chunk_counts counts = count_chunks(pool.get());
  EXPECT_EQ(counts.small, 1);
  EXPECT_EQ(counts.big, 0);
}

TEST(Objalloc, TenOneByteRequestsUseEightyBytes) {
  pool_ptr pool = make_pool();
  char *first = alloc(pool.get(), 1);
  char *last = first;
  for (int i = 1; i < 10; i++) {
    char *p = alloc(pool.get(), 1);
    // One byte rounds up to 8, so neighbours lie 8 bytes apart and ten requests leave 3976 of the
    // 4056 bytes.
    EXPECT_EQ(p, last + 8);
    last = p;
  }
  EXPECT_EQ(pool->current_space, 4056u - 80);
  EXPECT_EQ(pool->current_ptr, first + 80);
}

// Placement of one request in a pool whose chunk has `space` bytes left.
struct placement_case {
  const char *name;
  uint32_t space;
  uint64_t length;
  enum { chunk, new_chunk, own_block } where;
  // The length rounded up to a multiple of 8, and 8 for a length of 0. The own_block branch does
  // not read it.
  uint32_t rounded;
};

class ObjallocPlacement : public testing::TestWithParam<placement_case> {};

TEST_P(ObjallocPlacement, RoundsAndPlaces) {
  const placement_case &c = GetParam();
  pool_ptr pool = make_pool();
  // Uses up the chunk until exactly c.space bytes are left. Pieces are capped at 504 so that each
  // counts as small: going from 4056 to 24 takes eight of them. The difference has to be a
  // multiple of 8, or rounding would take the space below c.space and the next check would stop
  // the test.
  while (pool->current_space > c.space)
    ASSERT_NE(alloc(pool.get(),
                    pool->current_space - c.space > 504 ? 504 : pool->current_space - c.space),
              nullptr);
  ASSERT_EQ(pool->current_space, c.space);
  char *before = pool->current_ptr;

  char *p = alloc(pool.get(), c.length);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  chunk_counts counts = count_chunks(pool.get());
  switch (c.where) {
  case placement_case::chunk:
    EXPECT_EQ(p, before);
    EXPECT_EQ(pool->current_space, c.space - c.rounded);
    EXPECT_EQ(counts.small, 1);
    EXPECT_EQ(counts.big, 0);
    break;
  case placement_case::new_chunk:
    // The rest of the old chunk is given up: for 25 bytes asked with 24 left, the block takes 32
    // bytes of the new chunk and 4024 remain.
    EXPECT_EQ(pool->current_space, 4056u - c.rounded);
    EXPECT_EQ(p + c.rounded, pool->current_ptr);
    EXPECT_EQ(counts.small, 2);
    EXPECT_EQ(counts.big, 0);
    break;
  case placement_case::own_block:
    // A big block does not disturb small allocation. Its chunk goes to the head of the list and
    // records the small pointer of that moment, to which a later release of the block returns.
    EXPECT_EQ(pool->current_space, c.space);
    EXPECT_EQ(pool->current_ptr, before);
    EXPECT_EQ(counts.small, 1);
    EXPECT_EQ(counts.big, 1);
    EXPECT_EQ(pool->chunks->current_ptr, before);
    break;
  }
}

// Fit counts before size: 505 bytes go into a chunk with 4056 left but get their own block when
// only 24 are left. 504 is the longest request that still opens a new small chunk, as 505 rounds
// to 512.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ObjallocPlacement,
    testing::Values(placement_case{"Zero", 24, 0, placement_case::chunk, 8},
                    placement_case{"One", 24, 1, placement_case::chunk, 8},
                    placement_case{"Nine", 24, 9, placement_case::chunk, 16},
                    placement_case{"ExactFit", 24, 24, placement_case::chunk, 24},
                    placement_case{"OneOver", 24, 25, placement_case::new_chunk, 32},
                    placement_case{"Small504", 24, 504, placement_case::new_chunk, 504},
                    placement_case{"Big505", 24, 505, placement_case::own_block, 512},
                    placement_case{"Big512", 24, 512, placement_case::own_block, 512},
                    placement_case{"Big505Fits", 4056, 505, placement_case::chunk, 512},
                    placement_case{"Huge", 4056, 5000, placement_case::own_block, 5000}),
    [](const testing::TestParamInfo<placement_case> &info) { return info.param.name; });

TEST(Objalloc, FullChunkIsAbandoned) {
  pool_ptr pool = make_pool();
  // 500 rounds to 504, so eight blocks take 4032 of the 4056 bytes and the ninth finds only 24.
  char *first = alloc(pool.get(), 500);
  for (int i = 1; i < 8; i++)
    alloc(pool.get(), 500);
  EXPECT_EQ(pool->current_space, 24u);
  EXPECT_EQ(pool->current_ptr, first + 4032);

  char *ninth = alloc(pool.get(), 500);
  EXPECT_EQ(count_chunks(pool.get()).small, 2);
  EXPECT_EQ(pool->current_space, 4056u - 504);
  EXPECT_EQ(ninth + 504, pool->current_ptr);
  // The 24 bytes left in the old chunk are not used even by a request that would fit them.
  char *small = alloc(pool.get(), 16);
  EXPECT_EQ(small, ninth + 504);
}

// Requests that do not fit the pool's 32-bit sizes once rounded and given a block header.
class ObjallocTooLong : public testing::TestWithParam<uint64_t> {};

TEST_P(ObjallocTooLong, FailsWithoutChangingThePool) {
  pool_ptr pool = make_pool();
  alloc(pool.get(), 24);
  char *ptr = pool->current_ptr;
  uint32_t space = pool->current_space;
  EXPECT_EQ(objalloc_alloc(pool.get(), GetParam()), nullptr);
  EXPECT_EQ(pool->current_ptr, ptr);
  EXPECT_EQ(pool->current_space, space);
  chunk_counts counts = count_chunks(pool.get());
  EXPECT_EQ(counts.small, 1);
  EXPECT_EQ(counts.big, 0);
  // A refused request leaves no trace, so the next block is cut at the old pointer.
  EXPECT_EQ(alloc(pool.get(), 8), ptr);
}

// The lengths sit where a step of the size arithmetic could overflow. UINT32_MAX rounds up to
// 2^32, while UINT32_MAX - 7 is already a multiple of 8 and leaves 32 bits only with the header
// added. 2^32 would be cut to 0 in 32 bits. UINT64_MAX and UINT64_MAX - 6 wrap to 0 when rounded
// in 64 bits, and UINT64_MAX - 7 wraps once a header is added.
INSTANTIATE_TEST_SUITE_P(Lengths, ObjallocTooLong,
                         testing::Values(uint64_t{UINT32_MAX}, uint64_t{UINT32_MAX} - 7,
                                         uint64_t{1} << 32, UINT64_MAX, UINT64_MAX - 6,
                                         UINT64_MAX - 7));

TEST(Objalloc, ReleasingTheFirstBlockEmptiesThePool) {
  pool_ptr pool = make_pool();
  char *first = alloc(pool.get(), 40);
  // Each block takes 304 bytes, so thirteen fit in a chunk and the thirty spread over three.
  for (int i = 0; i < 30; i++)
    alloc(pool.get(), 300);
  alloc(pool.get(), 5000);
  ASSERT_GT(count_chunks(pool.get()).small, 1);

  objalloc_free_block(pool.get(), first);
  chunk_counts counts = count_chunks(pool.get());
  EXPECT_EQ(counts.small, 1);
  EXPECT_EQ(counts.big, 0);
  EXPECT_EQ(pool->current_ptr, first);
  EXPECT_EQ(pool->current_space, 4056u);
  EXPECT_EQ(alloc(pool.get(), 8), first);
}

TEST(Objalloc, ReleaseKeepsBigBlocksMadeBeforeTheBlock) {
  pool_ptr pool = make_pool();
  alloc(pool.get(), 16);
  // Made while small allocation stands at the very address that block will get, so its recorded
  // pointer equals block, while the later big block records block + 16. The release has to keep
  // the equal one and drop the higher one.
  char *big_before = alloc(pool.get(), 5000);
  char *block = alloc(pool.get(), 16);
  alloc(pool.get(), 5000); // made after the block: released with it
  alloc(pool.get(), 16);

  objalloc_free_block(pool.get(), block);
  chunk_counts counts = count_chunks(pool.get());
  EXPECT_EQ(counts.small, 1);
  EXPECT_EQ(counts.big, 1);
  EXPECT_EQ(reinterpret_cast<char *>(pool->chunks) + sizeof(objalloc_chunk), big_before);
  EXPECT_EQ(pool->current_ptr, block);
  EXPECT_EQ(pool->current_space, 4056u - 16);
}

TEST(Objalloc, ReleaseFromAnOlderChunkDropsNewerChunksAndTheirBlocks) {
  pool_ptr pool = make_pool();
  char *block = alloc(pool.get(), 200);
  alloc(pool.get(), 5000);
  // Nine of these still fit behind the 200-byte block, and the other 31 open four more chunks.
  for (int i = 0; i < 40; i++) // several newer small chunks
    alloc(pool.get(), 400);
  alloc(pool.get(), 5000);
  alloc(pool.get(), 8);

  objalloc_free_block(pool.get(), block);
  chunk_counts counts = count_chunks(pool.get());
  EXPECT_EQ(counts.small, 1);
  EXPECT_EQ(counts.big, 0);
  EXPECT_EQ(pool->current_ptr, block);
}

TEST(Objalloc, ReleasingABigBlockResumesWhereSmallAllocationStood) {
  pool_ptr pool = make_pool();
  alloc(pool.get(), 24);
  // The place the big block's chunk will record, 24 bytes in. Releasing that block returns here,
  // so the small blocks made after it go too: the ten in this chunk and the ten that opened a
  // second one.
  char *stood = pool->current_ptr;
  char *big = alloc(pool.get(), 5000);
  for (int i = 0; i < 20; i++) // moves small allocation into newer chunks
    alloc(pool.get(), 400);
  alloc(pool.get(), 5000);
  ASSERT_GT(count_chunks(pool.get()).small, 1);

  objalloc_free_block(pool.get(), big);
  chunk_counts counts = count_chunks(pool.get());
  EXPECT_EQ(counts.small, 1);
  EXPECT_EQ(counts.big, 0);
  EXPECT_EQ(pool->current_ptr, stood);
  EXPECT_EQ(pool->current_space, 4056u - 24);
  EXPECT_EQ(alloc(pool.get(), 8), stood);
}

// No small block comes between the two, so both record the same pointer and only their order in
// the list tells which is older.
TEST(Objalloc, ReleasingABigBlockKeepsOlderBigBlocks) {
  pool_ptr pool = make_pool();
  char *older = alloc(pool.get(), 5000);
  char *big = alloc(pool.get(), 5000);
  objalloc_free_block(pool.get(), big);
  chunk_counts counts = count_chunks(pool.get());
  EXPECT_EQ(counts.big, 1);
  EXPECT_EQ(reinterpret_cast<char *>(pool->chunks) + sizeof(objalloc_chunk), older);
}

// A released small block lies inside the chunk that is current again, so releasing it a second
// time finds it there and leaves the pool as the first release did.
TEST(Objalloc, ReleasingASmallBlockTwiceIsHarmless) {
  pool_ptr pool = make_pool();
  alloc(pool.get(), 8);
  char *block = alloc(pool.get(), 8);
  // Longer than a small request, but it fits in the 4040 bytes left, so it comes from the chunk
  // and no big one appears.
  alloc(pool.get(), 4000);
  objalloc_free_block(pool.get(), block);
  objalloc_free_block(pool.get(), block);
  EXPECT_EQ(pool->current_ptr, block);
  EXPECT_EQ(pool->current_space, 4056u - 8);
  chunk_counts counts = count_chunks(pool.get());
  EXPECT_EQ(counts.small, 1);
  EXPECT_EQ(counts.big, 0);
}

// Zeroed blocks: the pool may skip clearing only bytes it has never handed out. Each case leaves
// written bytes where the next blocks will be cut: released ones, or those of a reused chunk.
char *written(objalloc *pool, uint64_t length) {
  char *p = alloc(pool, length);
  memset(p, 0xa5, length);
  return p;
}

// Bytes not zero in zeroed blocks of mixed sizes cut over about two chunks.
size_t dirty_zeroed_bytes(objalloc *pool) {
  static constexpr uint64_t sizes[] = {8, 200, 136, 24, 1, 5000, 40, 511};
  size_t dirty = 0;
  // The total counts requested bytes. One pass over the lengths gives 5920, and the 5000 of the
  // second pass takes it to 11289, so fourteen blocks are made.
  for (uint64_t total = 0, i = 0; total < 2 * 4056; i++) {
    uint64_t length = sizes[i % std::size(sizes)];
    auto *p = static_cast<unsigned char *>(objalloc_zalloc(pool, length));
    for (uint64_t k = 0; k < length; k++)
      dirty += p[k] != 0;
    memset(p, 0x5a, length); // the next case sees written bytes too
    total += length;
  }
  return dirty;
}

struct zeroed_case {
  const char *name;
  void (*prepare)(objalloc *pool);
};

const zeroed_case zeroed_cases[] = {
    {"fresh pool", [](objalloc *) {}},
    {"release in the current chunk",
     [](objalloc *pool) {
       char *block = written(pool, 8);
       written(pool, 3000);
       objalloc_free_block(pool, block);
     }},
    {"release into an older chunk",
     [](objalloc *pool) {
       char *block = written(pool, 200);
       // These reach a fourth chunk, so the release has to return to the first, which is written
       // almost to its end.
       for (int i = 0; i < 30; i++)
         written(pool, 400);
       objalloc_free_block(pool, block);
     }},
    {"second release behind bytes written after the first",
     [](objalloc *pool) {
       written(pool, 8);
       char *block = written(pool, 8);
       written(pool, 1000);
       objalloc_free_block(pool, block);
       // Overwrites only the start of the 1000 bytes written before. After the second release the
       // pool must still know that the bytes further on are dirty.
       written(pool, 16);
       objalloc_free_block(pool, block);
     }},
    {"big block released while its chunk stayed current",
     [](objalloc *pool) {
       written(pool, 24);
       char *big = written(pool, 5000);
       // 2000 bytes fit behind the first 24, so the release moves the pointer back within the same
       // chunk.
       for (int i = 0; i < 5; i++)
         written(pool, 400);
       objalloc_free_block(pool, big);
     }},
    {"big block released after newer chunks",
     [](objalloc *pool) {
       written(pool, 24);
       char *big = written(pool, 5000);
       // Ten of these fill the first chunk and ten go to a second, so here the release must return
       // to an older chunk.
       for (int i = 0; i < 20; i++)
         written(pool, 400);
       objalloc_free_block(pool, big);
     }},
    {"zeroed blocks released",
     [](objalloc *pool) {
       char *block = alloc(pool, 8);
       // Called for the 0x5a bytes it leaves behind in blocks that were handed out as zeroed; its
       // count is ignored.
       dirty_zeroed_bytes(pool);
       objalloc_free_block(pool, block);
     }},
};

// A pool whose chunk is fresh from a region, where the pool may skip clearing: pools are made,
// and held until the test ends, until the chunks freed by earlier tests are used up. Under the
// address sanitizer no chunk is fresh.
pool_ptr fresh_pool(std::vector<pool_ptr> *held) {
  pool_ptr pool = make_pool();
#ifndef OSTRA_HEAP_RECORDS
  // A pool with a reused chunk is held, because freeing it would put that chunk back for the next
  // pool and the loop might never meet a fresh one.
  while (pool->zero_space != OBJALLOC_CHUNK_SPACE) {
    held->push_back(std::move(pool));
    pool = make_pool();
  }
#else
  (void)held;
#endif
  return pool;
}

class ObjallocZeroed : public testing::TestWithParam<zeroed_case> {};

TEST_P(ObjallocZeroed, BlocksAreZero) {
  std::vector<pool_ptr> held;
  pool_ptr pool = fresh_pool(&held);
  GetParam().prepare(pool.get());
  EXPECT_EQ(dirty_zeroed_bytes(pool.get()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjallocZeroed, testing::ValuesIn(zeroed_cases),
                         [](const testing::TestParamInfo<zeroed_case> &info) {
                           // Test names may hold only letters, digits and underscores, so "fresh
                           // pool" becomes fresh_pool. The cast is needed because isalnum is
                           // undefined for negative char values.
                           std::string name = info.param.name;
                           for (char &c : name)
                             if (!isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

// Chunks of a freed pool are reused by the next pools with their old contents.
TEST(Objalloc, ZeroedBlocksFromReusedChunksAreZero) {
  pool_ptr old = make_pool();
  for (int i = 0; i < 40; i++)
    written(old.get(), 400);
  // Has to come before the next pool is made, so that the four chunks written above are free for
  // reuse.
  old.reset();
  pool_ptr pool = make_pool();
  EXPECT_EQ(dirty_zeroed_bytes(pool.get()), 0u);
}

TEST(ObjallocDeathTest, ReleasingABlockThePoolDoesNotHoldAborts) {
  pool_ptr pool = make_pool();
  pool_ptr other = make_pool();
  char *foreign = alloc(other.get(), 8);
  // The statement runs in a child process, so both pools stay usable here.
  EXPECT_DEATH(objalloc_free_block(pool.get(), foreign), "");
  char *big = alloc(pool.get(), 5000);
  objalloc_free_block(pool.get(), big);
  // Unlike a small block, a released big block takes its chunk with it, so the pool no longer
  // holds the address.
  EXPECT_DEATH(objalloc_free_block(pool.get(), big), "");
}

} // namespace
