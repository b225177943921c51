/*
 * Checks how an object makes, finds, measures and reads its sections, first on in-memory objects
 * and then on a real file. The Sections fixture gives a test a fresh object, and the FileSections
 * tests open or build their own. Objects do not separate the tests completely: the error code, the
 * section id counter and the standard sections are shared by the whole process. Tests therefore
 * preset the error before checking it, compare ids relative to the counter and leave the standard
 * sections as they found them.
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "tests/xof/xof_test_support.h"

namespace {

// Holds one object per test. It is made after the base class has set up its target and deleted
// before the base class tears that down, so the object does not outlive what its target pointer
// refers to.
class Sections : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    abfd = new_object();
    ASSERT_NE(abfd, nullptr);
  }
  void TearDown() override {
    _xof_delete_xof(abfd);
    WithTestTarget::TearDown();
  }
  xof *abfd = nullptr;
};

TEST_F(Sections, DuplicatesAndOlderSectionsFirst) {
  asection *text = xof_make_section_with_flags(abfd, ".text", SECT_HOLDS_CODE);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->owner, abfd);
  EXPECT_EQ(text->flags, static_cast<flagword>(SECT_HOLDS_CODE));
  EXPECT_EQ(xof_section_made_symbol(text)->section, text);
  EXPECT_EQ(xof_section_made_symbol(text)->flags, static_cast<flagword>(SYM_NAMES_SECTION));
  EXPECT_EQ(*xof_section_symbol_ptr_ptr(text), xof_section_made_symbol(text));

  // Preset so that the check after the refused duplicate has a known value to compare with: the
  // call returns null and the code still reads bad_value.
  xof_set_error(xof_error_bad_value);
  EXPECT_EQ(xof_make_section_with_flags(abfd, ".text", 0), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  // The old way answers a taken name with the existing section, where the call above answers with
  // null.
  EXPECT_EQ(xof_make_section_old_way(abfd, ".text"), text);

  // This variant accepts a taken name. The new section goes to the end of the list with index 1,
  // while lookup by name goes on finding the older one, so code that holds just a name reaches the
  // first of the two.
  asection *again = xof_make_section_anyway(abfd, ".text");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, text);
  EXPECT_EQ(xof_get_section_by_name(abfd, ".text"), text);
  EXPECT_EQ(abfd->section_count, 2u);
  EXPECT_EQ(abfd->sections, text);
  EXPECT_EQ(text->next, again);
  EXPECT_EQ(again->prev, text);
  EXPECT_EQ(abfd->section_last, again);
  EXPECT_EQ(again->index, 1);

  // Says no to the section passed as data, here the first .text, so the search has to go on to the
  // next section of the same name.
  auto second = [](xof *, asection *sec, void *data) -> xof_boolean {
    return sec != static_cast<asection *>(data);
  };
  EXPECT_EQ(xof_get_section_by_name_if(abfd, ".text", second, text), again);
}

TEST_F(Sections, StandardNames) {
  // The four standard names are reserved. Asking with flags is refused, and the old way hands back
  // the shared section, which is not added to the object: the count below is still 0.
  EXPECT_EQ(xof_make_section_with_flags(abfd, "*UND*", 0), nullptr);
  EXPECT_EQ(xof_make_section_old_way(abfd, "*UND*"), xof_und_section_ptr);
  EXPECT_EQ(xof_make_section_old_way(abfd, "*ABS*"), xof_abs_section_ptr);
  // The shared symbol is not replaced by one from this object's pool.
  EXPECT_EQ(xof_section_made_symbol(xof_und_section_ptr)->the_xof, nullptr);
  EXPECT_EQ(abfd->section_count, 0u);

  // The values a standard section must have. The ids 0 to 3 are fixed, and sections made later
  // take theirs from a counter that lies above them.
  struct Std {
    asection *sec;
    const char *name;
    int id;
    flagword flags;
  };
  const Std cases[] = {{xof_com_section_ptr, "*COM*", 0, SECT_HOLDS_COMMONS},
                       {xof_und_section_ptr, "*UND*", 1, 0},
                       {xof_abs_section_ptr, "*ABS*", 2, 0},
                       {xof_ind_section_ptr, "*IND*", 3, 0}};
  for (const Std &c : cases) {
    EXPECT_STREQ(c.sec->name, c.name);
    EXPECT_EQ(c.sec->id, c.id);
    EXPECT_EQ(c.sec->flags, c.flags);
    // A standard section is its own output section and belongs to no object, so code that follows
    // output_section ends here, and code that uses owner has to expect null.
    EXPECT_EQ(c.sec->output_section, c.sec);
    EXPECT_TRUE(c.sec->gc_mark);
    EXPECT_EQ(c.sec->owner, nullptr);
    EXPECT_STREQ(xof_section_made_symbol(c.sec)->name, c.name);
    EXPECT_EQ(xof_section_made_symbol(c.sec)->section, c.sec);
    // The symbol pointer lies inside the side record, so a standard section must have that record
    // from the start.
    EXPECT_EQ(xof_section_symbol_ptr_ptr(c.sec), &c.sec->extra->symbol);
  }
}

// A link order that is only compared, never read.
xof_link_order *last_order() {
  // Static, so that repeated calls give the same address. The setter stores it and is_set compares
  // with it; nothing but the address matters.
  alignas(8) static char storage[64];
  return reinterpret_cast<xof_link_order *>(storage);
}

// The rarer members live in the side record: a neutral value stores nothing
// and reads back neutral, a value makes the record, and a standard section,
// whose record is shared, takes only neutral values.
TEST_F(Sections, SideRecordMembers) {
  // One row per member. set writes the neutral value (0 or null) for false and a fixed other value
  // for true, and is_set looks for exactly that other value: rawsize 24, for example, or entsize
  // 4.
  struct Member {
    const char *what;
    xof_boolean (*set)(asection *, bool);
    bool (*is_set)(const asection *);
  };
  const Member members[] = {
      {"map_tail",
       [](asection *s, bool on) {
         return xof_section_set_map_tail(
             s, xof_section_chain{.link_order = on ? last_order() : nullptr});
       },
       [](const asection *s) { return xof_section_map_tail(s).link_order == last_order(); }},
      {"rawsize", [](asection *s, bool on) { return xof_section_set_rawsize(s, on ? 24 : 0); },
       [](const asection *s) { return xof_section_rawsize(s) == 24; }},
      {"entsize", [](asection *s, bool on) { return xof_section_set_entsize(s, on ? 4 : 0); },
       [](const asection *s) { return xof_section_entsize(s) == 4; }},
      {"target_index",
       [](asection *s, bool on) { return xof_section_set_target_index(s, on ? 7 : 0); },
       [](const asection *s) { return xof_section_target_index(s) == 7; }},
  };
  // A format that hangs nothing from its sections.
  static const xof_target quiet = [] {
    // A copy of the test target whose new-section hook just succeeds, so a new section still has a
    // null extra when the loop looks. It is static because the object keeps a pointer to it until
    // TearDown, which runs after the locals of this test are gone.
    xof_target t = xoftest::test_vec;
    t._new_section_hook = [](xof *, asection *) { return xof_boolean{true}; };
    return t;
  }();
  abfd->xvec = &quiet;
  for (const Member &m : members) {
    // A new section for each member, since one that already had its record from an earlier member
    // would fail the null check below.
    asection *sec = xof_make_section_anyway(abfd, m.what);
    ASSERT_NE(sec, nullptr);
    EXPECT_TRUE(m.set(sec, false)) << m.what;
    EXPECT_EQ(sec->extra, nullptr) << m.what;
    EXPECT_TRUE(m.set(sec, true)) << m.what;
    ASSERT_NE(sec->extra, nullptr) << m.what;
    EXPECT_TRUE(m.is_set(sec)) << m.what;
    // Going back to the neutral value must read back as neutral. Whether the record is kept after
    // that is left open here.
    EXPECT_TRUE(m.set(sec, false)) << m.what;
    EXPECT_FALSE(m.is_set(sec)) << m.what;

    // A byte copy of the shared record. Neither the accepted neutral value nor the refused one may
    // change a byte of it, because the record serves the whole process.
    xof_section_extra before;
    memcpy(&before, xof_abs_section_ptr->extra, sizeof before);
    EXPECT_TRUE(m.set(xof_abs_section_ptr, false)) << m.what;
    EXPECT_FALSE(m.set(xof_abs_section_ptr, true)) << m.what;
    EXPECT_EQ(xof_get_error(), xof_error_invalid_operation) << m.what;
    EXPECT_FALSE(m.is_set(xof_abs_section_ptr)) << m.what;
    EXPECT_EQ(memcmp(&before, xof_abs_section_ptr->extra, sizeof before), 0) << m.what;
  }
}

TEST_F(Sections, IdsAreGlobalAndConsecutive) {
  // Read before this test makes a section. Earlier tests in the same process may have moved the
  // counter, so the ids are checked as next, next + 1 and next + 2, with the two objects taking
  // turns.
  int next = _xof_section_id;
  EXPECT_GE(next, 16);
  xof *other = new_object();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(xof_make_section(abfd, ".a")->id, next);
  EXPECT_EQ(xof_make_section(other, ".a")->id, next + 1);
  EXPECT_EQ(xof_make_section(abfd, ".b")->id, next + 2);
  _xof_delete_xof(other);
}

TEST_F(Sections, UniqueNames) {
  xof_make_section(abfd, "sec.1");
  xof_make_section(abfd, "sec.2");
  // Without a counter the search starts at 1: sec.1 and sec.2 are taken, so the result is sec.3.
  // The name is heap memory that the caller frees.
  char *name = xof_get_unique_section_name(abfd, "sec", nullptr);
  EXPECT_STREQ(name, "sec.3");
  free(name);
  // With a counter the search starts at its value, and the counter is left one past the number
  // used: 5 gives sec.5 and becomes 6, ready for the next call.
  int count = 5;
  name = xof_get_unique_section_name(abfd, "sec", &count);
  EXPECT_STREQ(name, "sec.5");
  EXPECT_EQ(count, 6);
  free(name);
}

TEST_F(Sections, ContentsBounds) {
  asection *sec = xof_make_section_with_flags(abfd, ".data", SECT_HOLDS_DATA);
  ASSERT_NE(sec, nullptr);
  sec->size = 16;
  unsigned char buf[32];
  // Filled with a value other than zero, so that the zeros checked after the loop must have been
  // written by the reads.
  memset(buf, 0xaa, sizeof buf);

  struct Case {
    file_ptr offset;
    xof_size_type count;
    bool ok;
  };
  // The section has 16 bytes. An empty read at 16, just past the last byte, is fine, but at 17 it
  // fails although it asks for nothing. 8+9 ends at 17 and fails, 8+8 ends at 16 and passes, and a
  // negative offset is refused.
  const Case cases[] = {{16, 0, true},  {17, 0, false}, {0, 17, false}, {8, 9, false},
                        {-1, 1, false}, {0, 16, true},  {8, 8, true}};
  for (const Case &c : cases) {
    // Reset for each case, because a successful read has to leave the code at no_error and a
    // failure of the case before would still show.
    xof_set_error(xof_error_no_error);
    EXPECT_EQ(xof_get_section_contents(abfd, sec, buf, c.offset, c.count), c.ok)
        << c.offset << "+" << c.count;
    EXPECT_EQ(xof_get_error(), c.ok ? xof_error_no_error : xof_error_bad_value);
  }
  // Without contents present the bytes read as zeros.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[15], 0);

  // Once set, the raw size is the limit for this read: 5 bytes are refused with a raw size of 4,
  // although size is still 16.
  ASSERT_TRUE(xof_section_set_rawsize(sec, 4));
  EXPECT_FALSE(xof_get_section_contents(abfd, sec, buf, 0, 5));
}

TEST_F(Sections, BufferedContentsAndWrites) {
  asection *sec = xof_make_section_with_flags(abfd, ".data", SECT_CONTENTS_PRESENT);
  ASSERT_NE(sec, nullptr);
  sec->size = 4;
  unsigned char data[4] = {1, 2, 3, 4};

  // A buffered section without a buffer loses the flag and fails.
  sec->flags |= SECT_BUFFERED_CONTENTS;
  unsigned char out[4];
  EXPECT_FALSE(xof_get_section_contents(abfd, sec, out, 0, 4));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_FALSE(sec->flags & SECT_BUFFERED_CONTENTS);

  // The failed read took the flag away, so it has to be set again along with the buffer. Reading 3
  // bytes from offset 1 then gives 2, 3, 4.
  sec->contents = data;
  sec->flags |= SECT_BUFFERED_CONTENTS;
  ASSERT_TRUE(xof_get_section_contents(abfd, sec, out, 1, 3));
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[2], 4);

  // Not opened for writing.
  EXPECT_FALSE(xof_set_section_contents(abfd, sec, data, 0, 4));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);

  // Made without SECT_CONTENTS_PRESENT. The object is still not writable, yet the error is now
  // no_contents, so the check for contents comes before the check for writing.
  asection *bss = xof_make_section(abfd, ".bss");
  bss->size = 8;
  EXPECT_FALSE(xof_set_section_contents(abfd, bss, data, 0, 4));
  EXPECT_EQ(xof_get_error(), xof_error_no_contents);
}

TEST_F(Sections, NoSectionsOnceOutputHasBegun) {
  // Turns the object into an in-memory output; what is written to its sections ends up in the
  // xof_in_memory record behind iostream.
  ASSERT_TRUE(xof_make_writable(abfd));
  abfd->format = xof_object;
  asection *sec = xof_make_section_with_flags(abfd, ".data", SECT_CONTENTS_PRESENT);
  ASSERT_NE(sec, nullptr);
  sec->size = 4;
  // The first write begins the output. From here on the layout is fixed: new sections are refused,
  // even by the call that accepts duplicates, and a size can no longer change.
  ASSERT_TRUE(xof_set_section_contents(abfd, sec, "abcd", 0, 4));
  EXPECT_EQ(xof_make_section(abfd, ".more"), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_EQ(xof_make_section_anyway(abfd, ".data"), nullptr);
  EXPECT_FALSE(xof_set_section_size(abfd, sec, 8));

  // The section's 4 bytes are the whole image. The test releases the buffer and the record itself,
  // the buffer first because its address is held in the record.
  auto *bim = static_cast<xof_in_memory *>(abfd->iostream);
  ASSERT_EQ(bim->size, 4u);
  EXPECT_EQ(memcmp(bim->buffer, "abcd", 4), 0);
  free(bim->buffer);
  free(bim);
}

// Sections made once room is reserved carry their own zeroed room after them, also
// same-named ones; filling one room disturbs no other section or room.
TEST_F(Sections, FormatRoomIsZeroedAndPerSection) {
  // Made before the reservation, so it has no room and the call gives null. Code that uses the
  // room must reserve it before making its sections.
  asection *before = xof_make_section(abfd, ".before");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(xof_section_format_room(before), nullptr);

  constexpr unsigned int room_bytes = 136;
  xof_section_reserve_format_room(abfd, room_bytes);
  // The four sections exist before the first room is filled. If two rooms overlapped, the 0xa5
  // written to one would show up where the next is expected to be zero.
  asection *secs[] = {xof_make_section_with_flags(abfd, ".text", SECT_HOLDS_CODE),
                      xof_make_section_anyway(abfd, ".text"), xof_make_section_anyway(abfd, ".text"),
                      xof_make_section_old_way(abfd, ".data")};
  for (asection *sec : secs) {
    ASSERT_NE(sec, nullptr);
    auto *room = static_cast<unsigned char *>(xof_section_format_room(sec));
    ASSERT_NE(room, nullptr);
    for (unsigned int i = 0; i < room_bytes; i++)
      ASSERT_EQ(room[i], 0) << sec->name << " byte " << i;
    memset(room, 0xa5, room_bytes);
  }
  for (asection *sec : secs) {
    auto *room = static_cast<unsigned char *>(xof_section_format_room(sec));
    for (unsigned int i = 0; i < room_bytes; i++)
      ASSERT_EQ(room[i], 0xa5) << sec->name << " byte " << i;
    EXPECT_EQ(sec->owner, abfd);
  }
  // The fills must not have reached the names, flags or name lookup either. The count of 5 is
  // .before plus the four made after the reservation.
  EXPECT_STREQ(before->name, ".before");
  EXPECT_STREQ(secs[3]->name, ".data");
  EXPECT_EQ(secs[0]->flags, static_cast<flagword>(SECT_HOLDS_CODE));
  EXPECT_EQ(xof_get_section_by_name(abfd, ".text"), secs[0]);
  EXPECT_EQ(abfd->section_count, 5u);
}

TEST_F(Sections, MapAndClear) {
  xof_make_section(abfd, ".a");
  xof_make_section(abfd, ".b");
  std::string seen;
  // Sections are visited in the order they were made, and the data pointer carries the string to
  // the callback, which captures nothing.
  xof_map_over_sections(
      abfd,
      [](xof *, asection *sec, void *data) { *static_cast<std::string *>(data) += sec->name; },
      &seen);
  EXPECT_EQ(seen, ".a.b");
  auto named_b = [](xof *, asection *sec, void *) -> xof_boolean {
    return strcmp(sec->name, ".b") == 0;
  };
  EXPECT_EQ(xof_sections_find_if(abfd, named_b, nullptr), xof_get_section_by_name(abfd, ".b"));
  auto none = [](xof *, asection *, void *) -> xof_boolean { return false; };
  EXPECT_EQ(xof_sections_find_if(abfd, none, nullptr), nullptr);
  // Clearing has to empty the list, the count and the name table together. With the table left
  // filled, the lookup below would still find .a.
  xof_section_list_clear(abfd);
  EXPECT_EQ(abfd->sections, nullptr);
  EXPECT_EQ(abfd->section_count, 0u);
  EXPECT_EQ(abfd->section_htab.count, 0u);
  EXPECT_EQ(xof_get_section_by_name(abfd, ".a"), nullptr);
}

TEST_F(Sections, PreserveRestoreUndoesARecognition) {
  xof_make_section(abfd, ".kept");
  abfd->flags = OBJ_HAS_SYMBOLS | OBJ_MEMORY_BACKED;
  xof_preserve preserve;
  // Saving sets the sections and flags aside and leaves the object looking empty, ready for a
  // reader to try its luck.
  ASSERT_TRUE(xof_preserve_save(abfd, &preserve));
  // The marker is the first allocation after the save. Restoring releases the pool back to this
  // point, and with it what the attempt allocated.
  preserve.marker = xof_alloc(abfd, 1);
  EXPECT_EQ(abfd->section_count, 0u);
  // Where the bytes live is no part of what a reader may have got wrong.
  EXPECT_EQ(abfd->flags, static_cast<flagword>(OBJ_MEMORY_BACKED));
  xof_make_section(abfd, ".tried");
  // Copied because restoring clears the field. An allocation of the same size afterwards must land
  // on this same address.
  void *marker = preserve.marker;
  xof_preserve_restore(abfd, &preserve);
  // The pool is back where it was at the marker.
  EXPECT_EQ(preserve.marker, nullptr);
  EXPECT_EQ(xof_alloc(abfd, 1), marker);
  EXPECT_EQ(abfd->section_count, 1u);
  EXPECT_NE(xof_get_section_by_name(abfd, ".kept"), nullptr);
  EXPECT_EQ(xof_get_section_by_name(abfd, ".tried"), nullptr);
  EXPECT_EQ(abfd->flags, static_cast<flagword>(OBJ_HAS_SYMBOLS | OBJ_MEMORY_BACKED));
}

} // namespace

namespace {

// Has no object of its own; one test opens a file and the other fills in bare objects.
class FileSections : public xoftest::WithTestTarget {};

TEST_F(FileSections, ContentsAreReadAtTheSectionsFilePosition) {
  std::string name = path("obj");
  FILE *f = fopen(name.c_str(), "wb");
  // The file is 20 bytes: 6 of header, 7 of section, 7 of trailer. The file position 6 and size 7
  // set below pick out the middle part.
  fputs("headerSECTIONtrailer", f);
  fclose(f);
  xof *abfd = xof_openr(name.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  asection *sec = xof_make_section_with_flags(abfd, ".data", SECT_CONTENTS_PRESENT);
  sec->filepos = 6;
  sec->size = 7;

  char buf[8] = {};
  // Offset 2 in the section is byte 8 of the file. Five bytes are read into a zeroed buffer of 8,
  // which leaves the terminator the string comparison needs.
  ASSERT_TRUE(xof_get_section_contents(abfd, sec, buf, 2, 5));
  EXPECT_STREQ(buf, "CTION");
  xof_byte *whole = nullptr;
  ASSERT_TRUE(xof_malloc_and_get_section(abfd, sec, &whole));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(whole), 7), "SECTION");
  free(whole);

  // The generic reader checks its own bounds: invalid operation, not bad value.
  xof_set_error(xof_error_no_error);
  EXPECT_FALSE(_xof_generic_get_section_contents(abfd, sec, buf, 0, 8));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_TRUE(_xof_generic_get_section_contents(abfd, sec, buf, 0, 0));

  // A section reaching past the end of the file reads short.
  sec->size = 100;
  EXPECT_FALSE(xof_get_section_contents(abfd, sec, buf, 10, 8));
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);

  // A size larger than the file is refused before anything is allocated for it.
  for (xof_size_type size : {xof_size_type(15), xof_size_type(0xd8000000), ~xof_size_type(0)}) {
    // From position 6 the file has 14 bytes, so 15 is the smallest size that is too large. For the
    // largest value, position plus size would wrap round to 5 and seem to fit.
    sec->size = size;
    xof_set_error(xof_error_no_error);
    whole = nullptr;
    EXPECT_FALSE(xof_malloc_and_get_section(abfd, sec, &whole)) << size;
    EXPECT_EQ(whole, nullptr);
    EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
  }
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(FileSections, EndianMismatchIsReported) {
  // Copies of the little-endian test target that differ from it in byte order alone.
  xof_target big = xoftest::test_vec;
  big.byteorder = XOF_ENDIAN_BIG;
  xof_target unknown = xoftest::test_vec;
  unknown.byteorder = XOF_ENDIAN_UNKNOWN;
  xof in{}, out{};
  in.filename = "in.o";
  in.xvec = &xoftest::test_vec;
  out.xvec = &big;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_xof_generic_verify_endian_match(&in, &out));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("in.o: compiled for a little endian system and target is big endian\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
  // An unknown byte order matches either one, so the same input is accepted.
  out.xvec = &unknown;
  EXPECT_TRUE(_xof_generic_verify_endian_match(&in, &out));
}

} // namespace
