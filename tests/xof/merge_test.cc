// The merging engine on hand-built sections: which sections join a group,
// the merged sizes, where input offsets land, and the bytes written.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "xof/format.h"
#include "xof_test_support.h"

namespace {

std::string messages;
void record(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char buf[512];
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  messages += std::string(buf) + "\n";
}

class Merge : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    pool = new_object();
    input = new_object();
    input->filename = "in.o";
    osec = xof_make_section_anyway_with_flags(pool, ".rodata", SECT_ALLOCATE);
    messages.clear();
    saved = xof_set_error_handler(record);
  }
  void TearDown() override {
    xof_set_error_handler(saved);
    _xof_merge_sections_free(groups);
    xof_close(input);
    xof_close(pool);
    WithTestTarget::TearDown();
  }

  // A mergeable input section holding BYTES, offered to the engine.
  asection *add(const std::string &bytes, unsigned int entsize, unsigned int align_power,
                bool strings = true, flagword extra = 0) {
    flagword flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT |
                     SECT_BUFFERED_CONTENTS | SECT_MERGEABLE | extra;
    if (strings)
      flags |= SECT_STRING_ENTRIES;
    asection *sec = xof_make_section_anyway_with_flags(input, ".rodata.str", flags);
    sec->contents = static_cast<xof_byte *>(xof_alloc(input, bytes.size() + 1));
    memcpy(sec->contents, bytes.data(), bytes.size());
    sec->size = bytes.size();
    EXPECT_TRUE(xof_section_set_entsize(sec, entsize));
    sec->alignment_power = align_power;
    sec->output_section = osec;
    // The engine keeps the slot's address: the slots never move.
    EXPECT_LT(sections.size(), std::size(slots));
    slots[sections.size()] = nullptr;
    void **slotp = &slots[sections.size()];
    sections.push_back(sec);
    EXPECT_TRUE(_xof_add_merge_section(pool, &groups, sec, slotp));
    return sec;
  }
  void *slot(asection *sec) {
    for (size_t i = 0; i < sections.size(); i++)
      if (sections[i] == sec)
        return slots[i];
    return nullptr;
  }
  void merge() { ASSERT_TRUE(_xof_merge_sections(pool, nullptr, groups, nullptr)); }
  // Where OFFSET of SEC went: the section index among those added, and the offset.
  std::pair<int, xof_vma> where(asection *sec, xof_vma offset) {
    asection *s = sec;
    xof_vma off = _xof_merged_section_offset(pool, &s, slot(sec), offset);
    for (size_t i = 0; i < sections.size(); i++)
      if (sections[i] == s)
        return {static_cast<int>(i), off};
    return {-1, off};
  }
  // The bytes _xof_write_merged_section produces for SEC.
  std::string written(asection *sec) {
    std::string file = path("out");
    xof *out = xof_openw(file.c_str(), nullptr);
    EXPECT_NE(out, nullptr);
    EXPECT_TRUE(xof_set_format(out, xof_object));
    osec->filepos = 64;
    sec->output_offset = 0;
    bool ok = _xof_write_merged_section(out, sec, slot(sec));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(xof_close(out));
    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.size() >= 64 ? all.substr(64) : std::string();
  }

  xof *pool = nullptr;
  xof *input = nullptr;
  asection *osec = nullptr;
  void *groups = nullptr;
  std::vector<asection *> sections;
  void *slots[16] = {};
  xof_error_handler_type saved = nullptr;
};

using namespace std::string_literals;

TEST_F(Merge, TailOfAnotherSectionsStringIsFolded) {
  asection *a = add("abc\0"s, 1, 0);
  asection *b = add("bc\0"s, 1, 0);
  merge();
  EXPECT_EQ(a->size, 4u);
  EXPECT_EQ(b->flags & (SECT_DROP_FROM_OUTPUT | SECT_GC_ROOT),
            SECT_DROP_FROM_OUTPUT | SECT_GC_ROOT);
  EXPECT_EQ(where(b, 0), std::make_pair(0, xof_vma{1}));
  EXPECT_EQ(where(b, 1), std::make_pair(0, xof_vma{2}));
  EXPECT_EQ(written(a), "abc\0"s);
}

TEST_F(Merge, AStringFoldsIntoItsNeighbourBeyondTheirLastEightBytes) {
  // All three end in "red_tail"; sorted by their reversed bytes the tail
  // "long_shared_tail" lies next to "first_long_shared_tail", not "zz_...".
  asection *b = add("zz_long_shared_tail\0"s, 1, 0);
  asection *a = add("first_long_shared_tail\0"s, 1, 0);
  asection *c = add("long_shared_tail\0"s, 1, 0);
  merge();
  EXPECT_NE(c->flags & SECT_DROP_FROM_OUTPUT, 0u);
  EXPECT_EQ(where(c, 0), std::make_pair(1, xof_vma{6}));
  EXPECT_EQ(written(a), "first_long_shared_tail\0"s);
  EXPECT_EQ(written(b), "zz_long_shared_tail\0"s);
}

TEST_F(Merge, DuplicatesAcrossSectionsAreKeptOnceByTheirFirstOwner) {
  asection *a = add("one\0two\0"s, 1, 0);
  asection *b = add("three\0two\0one\0four\0"s, 1, 0);
  merge();
  EXPECT_EQ(a->size, 8u);
  EXPECT_EQ(b->size, 11u);                                // "three" and "four"
  EXPECT_EQ(where(b, 6), std::make_pair(0, xof_vma{4}));  // "two"
  EXPECT_EQ(where(b, 10), std::make_pair(0, xof_vma{0})); // "one"
  EXPECT_EQ(where(b, 16), std::make_pair(1, xof_vma{8})); // "four"+2
  EXPECT_EQ(written(b), "three\0four\0"s);
}

struct align_case {
  bool strict_first; // the 4-aligned copy is added first
};

class MergeAlign : public Merge, public testing::WithParamInterface<align_case> {};

TEST_P(MergeAlign, TheStricterAlignedCopyServesBoth) {
  // "s" at offset 6 of one section (alignment 2) and offset 0 of another (alignment 4).
  asection *loose = nullptr, *strict = nullptr;
  if (GetParam().strict_first) {
    strict = add("s\0"s, 1, 2);
    loose = add("abcde\0s\0"s, 1, 2);
  } else {
    loose = add("abcde\0s\0"s, 1, 2);
    strict = add("s\0"s, 1, 2);
  }
  merge();
  int strict_index = GetParam().strict_first ? 0 : 1;
  EXPECT_EQ(where(loose, 6), std::make_pair(strict_index, xof_vma{0}));
  EXPECT_EQ(where(strict, 0), std::make_pair(strict_index, xof_vma{0}));
  // The group's last section is padded to its alignment.
  EXPECT_EQ(written(loose), GetParam().strict_first ? "abcde\0\0\0"s : "abcde\0"s);
}

INSTANTIATE_TEST_SUITE_P(Order, MergeAlign, testing::Values(align_case{true}, align_case{false}));

TEST_F(Merge, OnlyTheFirstAlignedZeroIsAnEmptyString) {
  asection *a = add("ab\0\0"s, 1, 2); // the zero at 3 is padding
  merge();
  EXPECT_EQ(a->size, 4u);
  // Unrecorded padding maps to the terminator of the group's first string.
  EXPECT_EQ(where(a, 3), std::make_pair(0, xof_vma{2}));
  EXPECT_EQ(written(a), "ab\0\0"s);
}

TEST_F(Merge, TheEmptyStringFoldsIntoATerminator) {
  asection *a = add("a\0\0\0b\0"s, 1, 0);
  asection *b = add("\0c\0"s, 1, 0);
  merge();
  EXPECT_EQ(a->size, 4u); // "a", "b"; the zeros at 2 and 3 end up at "a"'s terminator
  EXPECT_EQ(written(a), "a\0b\0"s);
  EXPECT_EQ(where(a, 2), std::make_pair(0, xof_vma{1}));
  EXPECT_EQ(where(a, 3), std::make_pair(0, xof_vma{1}));
  EXPECT_EQ(where(a, 4), std::make_pair(0, xof_vma{2}));
  EXPECT_EQ(where(b, 0), std::make_pair(0, xof_vma{1}));
  EXPECT_EQ(where(b, 1), std::make_pair(1, xof_vma{0}));
}

TEST_F(Merge, OffsetsAtAndBeyondTheEnd) {
  add("xyz\0"s, 1, 0);
  asection *b = add("pq\0"s, 1, 0);
  merge();
  EXPECT_EQ(where(b, 3), std::make_pair(1, xof_vma{3}));
  EXPECT_EQ(messages, "");
  EXPECT_EQ(_xof_merged_section_overruns(groups), 0u);
  EXPECT_EQ(where(b, 4), std::make_pair(1, xof_vma{3}));
  EXPECT_EQ(messages, "in.o: access beyond end of merged section (4)\n");
  EXPECT_EQ(_xof_merged_section_overruns(groups), 1u);
}

TEST_F(Merge, BeyondTheEndOfASectionThatKeepsNothingIsZero) {
  add("pq\0"s, 1, 0);
  asection *b = add("pq\0"s, 1, 0);
  merge();
  EXPECT_EQ(where(b, 3), std::make_pair(1, xof_vma{0}));
}

TEST_F(Merge, AlignedStringsFoldOnlyAcrossWholeAlignments) {
  // Every string is 8-aligned: "abc" folds into "12345678abc" (8 bytes
  // further), never into "0abc" one byte further, which sorts between them otherwise.
  add("0abc\0"s, 1, 3);
  asection *long_one = add("12345678abc\0"s, 1, 3);
  asection *tail = add("abc\0"s, 1, 3);
  merge();
  EXPECT_NE(tail->flags & SECT_DROP_FROM_OUTPUT, 0u);
  EXPECT_EQ(where(tail, 0), std::make_pair(1, xof_vma{8}));
  EXPECT_EQ(long_one->size, 12u);
}

TEST_F(Merge, OnlyTheLastSectionOfAStringGroupIsPadded) {
  asection *a = add("abcde\0"s, 1, 2);
  asection *b = add("xy\0"s, 1, 2);
  merge();
  EXPECT_EQ(a->size, 6u);
  EXPECT_EQ(b->size, 4u);
  EXPECT_EQ(written(b), "xy\0\0"s);
}

TEST_F(Merge, WideCharacterStrings) {
  asection *a = add("a\0b\0\0\0"s, 2, 1);
  asection *b = add("b\0\0\0"s, 2, 1);
  asection *c = add("\0b\0\0"s, 2, 1); // "\0b" is one character, not a terminator
  merge();
  EXPECT_NE(b->flags & SECT_DROP_FROM_OUTPUT, 0u);
  EXPECT_EQ(where(b, 0), std::make_pair(0, xof_vma{2}));
  EXPECT_EQ(c->size, 4u);
  EXPECT_EQ(written(a), "a\0b\0\0\0"s);
}

struct constant_case {
  unsigned int entsize;
  std::string first, second;
  xof_size_type first_size, second_size;
  xof_vma probe;     // an offset into the second section
  int probe_section; // where it lands
  xof_vma probe_offset;
};

class MergeConstants : public Merge, public testing::WithParamInterface<constant_case> {};

TEST_P(MergeConstants, EachValueIsKeptOnce) {
  const constant_case &c = GetParam();
  unsigned int power = c.entsize == 4 ? 2 : 3;
  asection *a = add(c.first, c.entsize, power, false);
  asection *b = add(c.second, c.entsize, power, false);
  merge();
  EXPECT_EQ(a->size, c.first_size);
  EXPECT_EQ(b->size, c.second_size);
  EXPECT_EQ(where(b, c.probe), std::make_pair(c.probe_section, c.probe_offset));
  EXPECT_EQ(written(a), c.first);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MergeConstants,
    testing::Values(
        // A value the first section has, met inside its unit.
        constant_case{4, "\1\0\0\0\2\0\0\0"s, "\2\0\0\0\3\0\0\0"s, 8, 4, 1, 0, 5},
        // A new value keeps its section and moves to the section's start.
        constant_case{4, "\1\0\0\0\2\0\0\0"s, "\2\0\0\0\3\0\0\0"s, 8, 4, 6, 1, 2},
        // Only whole values match.
        constant_case{8, "\1\0\0\0\0\0\0\0"s, "\0\1\0\0\0\0\0\0\1\0\0\0\0\0\0\0"s, 8, 8, 9, 0, 1}));

struct decline_case {
  const char *what;
  unsigned int entsize;
  unsigned int align_power;
  bool strings;
  size_t size;
  flagword extra;
  bool accepted;
};

class MergeDecline : public Merge, public testing::WithParamInterface<decline_case> {};

TEST_P(MergeDecline, WhichSectionsJoin) {
  const decline_case &c = GetParam();
  asection *sec = add(std::string(c.size, 'x'), c.entsize, c.align_power, c.strings, c.extra);
  EXPECT_EQ(slot(sec) != nullptr, c.accepted) << c.what;
  EXPECT_EQ(xof_section_rawsize(sec), c.accepted ? c.size : 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MergeDecline,
    testing::Values(decline_case{"plain strings", 1, 0, true, 4, 0, true},
                    decline_case{"empty", 1, 0, true, 0, 0, false},
                    decline_case{"no entity size", 0, 0, true, 4, 0, false},
                    decline_case{"relocations", 1, 0, true, 4, SECT_HAS_RELOCS, false},
                    decline_case{"dropped", 1, 0, true, 4, SECT_DROP_FROM_OUTPUT, false},
                    decline_case{"constants smaller than alignment", 4, 3, false, 8, 0, false},
                    decline_case{"wide strings smaller than alignment", 2, 2, true, 8, 0, true},
                    decline_case{"odd strings smaller than alignment", 3, 2, true, 6, 0, false},
                    decline_case{"constants a multiple of alignment", 8, 2, false, 16, 0, true},
                    decline_case{"constants not a multiple", 6, 2, false, 12, 0, false},
                    decline_case{"size not whole entities", 4, 2, false, 10, 0, false},
                    decline_case{"strings not whole characters", 2, 1, true, 5, 0, false},
                    decline_case{"alignment beyond 32 bits", 1, 40, true, 4, 0, false}));

TEST_F(Merge, GroupsSplitByKindSizeAlignmentAndOutput) {
  asection *s1 = add("k\0"s, 1, 0);
  asection *s2 = add("k\0"s, 1, 1); // other alignment
  asection *s3 = add("k\0k\0"s, 2, 1);
  asection *other_out = xof_make_section_anyway_with_flags(pool, ".other", SECT_ALLOCATE);
  osec = other_out;
  asection *s4 = add("k\0"s, 1, 0); // other output section
  merge();
  for (asection *s : {s1, s2, s3, s4})
    EXPECT_EQ(s->flags & SECT_DROP_FROM_OUTPUT, 0u) << s->id;
  EXPECT_EQ(where(s4, 0).first, 3);
}

TEST_F(Merge, SectionsDroppedBeforeMergingLeaveTheGroup) {
  asection *a = add("dup\0"s, 1, 0);
  asection *b = add("dup\0"s, 1, 0);
  a->flags |= SECT_DROP_FROM_OUTPUT;
  static std::vector<asection *> removed;
  removed.clear();
  ASSERT_TRUE(
      _xof_merge_sections(pool, nullptr, groups, [](xof *, asection *s) { removed.push_back(s); }));
  EXPECT_EQ(removed, std::vector<asection *>{a});
  EXPECT_EQ(slot(a), nullptr);
  EXPECT_EQ(b->size, 4u);
  EXPECT_EQ(b->flags & SECT_DROP_FROM_OUTPUT, 0u);
}

TEST_F(Merge, AStringWithoutTerminatorEndsAtTheSection) {
  asection *a = add("ab\0cd"s, 1, 0);
  merge();
  EXPECT_EQ(a->size, 6u);
  EXPECT_EQ(where(a, 4), std::make_pair(0, xof_vma{4}));
  EXPECT_EQ(written(a), "ab\0cd\0"s);
}

// Many sections of words that repeat and end one another, at offsets of every alignment,
// with runs of padding: each input byte maps to the same byte in the merged contents.
TEST_F(Merge, EveryOffsetMapsToItsOwnByte) {
  const char *words[] = {"", "a", "ab", "b", "cab", "xab", "abcd", "cd", "d", "xyzab"};
  std::mt19937 rng(5);
  std::vector<std::string> inputs;
  for (int i = 0; i < 12; i++) {
    std::string bytes;
    for (int n = 0; n < 40; n++) {
      bytes += words[rng() % std::size(words)];
      bytes += '\0';
      if (rng() % 4 == 0)
        bytes += std::string(rng() % 6, '\0');
    }
    inputs.push_back(bytes);
    add(bytes, 1, 2);
  }
  merge();
  std::map<int, std::string> outputs;
  for (size_t i = 0; i < inputs.size(); i++)
    for (size_t o = 0; o < inputs[i].size(); o++) {
      auto [j, off] = where(sections[i], o);
      ASSERT_GE(j, 0) << i << "+" << o;
      if (outputs.count(j) == 0)
        outputs[j] = written(sections[j]);
      ASSERT_LT(off, outputs[j].size()) << i << "+" << o;
      EXPECT_EQ(outputs[j][off], inputs[i][o]) << i << "+" << o;
    }
}

// Thousands of strings, many sharing their last eight bytes or more, some ending
// others: every string that ends another distinct string is folded, so the merged size
// is that of the strings no other one ends, and every offset still reads its own byte.
TEST_F(Merge, EveryStringEndingAnotherIsFoldedAmongMany) {
  std::mt19937 rng(11);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; i++) {
    std::string w;
    for (unsigned n = 1 + rng() % 11; n > 0; n--)
      w += static_cast<char>('a' + rng() % 3);
    if (rng() % 4 == 0)
      w += "_shared_tail";
    words.push_back(w);
    // Chains of strings each ending the next.
    for (unsigned n = rng() % 3; n > 0; n--) {
      w = static_cast<char>('a' + rng() % 3) + w;
      words.push_back(w);
    }
    if (rng() % 3 == 0)
      words.push_back(w.substr(rng() % w.size()));
  }
  std::shuffle(words.begin(), words.end(), rng);
  std::string bytes;
  for (const std::string &w : words)
    bytes += w + '\0';
  asection *a = add(bytes, 1, 0);
  merge();

  std::set<std::string> distinct(words.begin(), words.end());
  std::set<std::string> proper_tails;
  for (const std::string &v : distinct)
    for (size_t i = 1; i <= v.size(); i++)
      proper_tails.insert(v.substr(i));
  xof_size_type expected = 0;
  for (const std::string &w : distinct)
    if (proper_tails.count(w) == 0)
      expected += w.size() + 1;
  EXPECT_EQ(a->size, expected);
  std::string out = written(a);
  for (size_t o = 0; o < bytes.size(); o++) {
    auto [j, off] = where(a, o);
    ASSERT_EQ(j, 0) << o;
    ASSERT_LT(off, out.size()) << o;
    ASSERT_EQ(out[off], bytes[o]) << o;
  }
}

TEST_F(Merge, WritingWithoutARecordFails) {
  asection *a = add(""s, 1, 0); // declined
  EXPECT_FALSE(_xof_write_merged_section(pool, a, nullptr));
}

} // namespace
