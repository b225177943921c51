#include "tests/xof/memimg_support.h"

namespace {

using memimg::add_section;
using memimg::piece;
using memimg::reports;

class Ihex : public memimg::MemImage {};

struct section_want {
  const char *name;
  xof_vma vma;
  std::string bytes;
};

struct read_case {
  const char *what;
  std::string text;
  std::vector<section_want> sections;
  xof_vma start;
};

TEST_F(Ihex, RecordsReadAsSectionsAndStart) {
  const read_case cases[] = {
      {"contiguous records form one section",
       ":10010000000102030405060708090A0B0C0D0E0F77\r\n"
       ":10011000101112131415161718191A1B1C1D1E1F67\r\n:00000001FF\r\n",
       {{".sec1", 0x100,
         std::string("\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17", 16) +
             "\20\21\22\23\24\25\26\27\30\31\32\33\34\35\36\37"}},
       0},
      {"a gap starts a new section",
       ":0100000041BE\r\n:0100100042AD\r\n:00000001FF\r\n",
       {{".sec1", 0, "A"}, {".sec2", 0x10, "B"}},
       0},
      {"an empty data record starts nothing",
       ":00005000B0\r\n:0100000041BE\r\n",
       {{".sec1", 0, "A"}},
       0},
      {"segment base", ":020000021000EC\r\n:01234000415B\r\n", {{".sec1", 0x12340, "A"}}, 0},
      {"linear base", ":020000041234B4\r\n:0156780041F0\r\n", {{".sec1", 0x12345678, "A"}}, 0},
      {"a base record splits contiguous data",
       ":01FFFF0041C0\r\n:020000021000EC\r\n:0100000042BD\r\n",
       {{".sec1", 0xffff, "A"}, {".sec2", 0x10000, "B"}},
       0},
      {"lower-case digits and bare LF",
       ":01000000619e\n:0400000300001234b3\n",
       {{".sec1", 0, "a"}},
       0x1234},
      {"start linear address", ":0400000512345678E3\r\n", {}, 0x12345678},
      {"16-bit start linear address", ":020000051234B3\r\n", {}, 0x12340000},
      {"the end record gives the start", ":00123401B9\r\n", {}, 0x1234},
      {"the end record first: no sections", ":00000001FF\r\n:0100000041BE\r\n", {}, 0},
      {"nothing after the end record is read",
       ":0100000041BE\r\n:00000001FF\r\nnot hex",
       {{".sec1", 0, "A"}},
       0},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE(c.what);
    xof *abfd = open_text("in.hex", c.text, nullptr);
    ASSERT_NE(abfd, nullptr) << (reports().empty() ? "" : reports().back());
    EXPECT_EQ(abfd->xvec, &ihex_vec);
    EXPECT_EQ(abfd->start_address, c.start);
    ASSERT_EQ(abfd->section_count, c.sections.size());
    asection *sec = abfd->sections;
    for (const section_want &w : c.sections) {
      EXPECT_STREQ(sec->name, w.name);
      EXPECT_EQ(sec->vma, w.vma);
      EXPECT_EQ(sec->lma, w.vma);
      EXPECT_EQ(sec->flags, SECT_CONTENTS_PRESENT | SECT_LOADABLE | SECT_ALLOCATE);
      EXPECT_EQ(contents(abfd, sec), w.bytes);
      sec = sec->next;
    }
    EXPECT_EQ(abfd->xvec->_xof_get_symtab_upper_bound(abfd), 0);
    EXPECT_TRUE(xof_close(abfd));
  }
}

TEST_F(Ihex, PartOfASectionIsCopiedFromTheCache) {
  xof *abfd = open_text("part.hex", ":0400000041424344F2\r\n", "ihex");
  ASSERT_NE(abfd, nullptr);
  char buf[2];
  ASSERT_TRUE(xof_get_section_contents(abfd, abfd->sections, buf, 1, 2));
  EXPECT_EQ(std::string(buf, 2), "BC");
  EXPECT_FALSE(abfd->xvec->_xof_get_section_contents(abfd, abfd->sections, buf, 3, 2));
  EXPECT_TRUE(xof_close(abfd));
}

struct damaged_case {
  std::string text;
  xof_error_type error;
  const char *message; // null: none
};

TEST_F(Ihex, DamagedRecordsAreRefused) {
  const damaged_case cases[] = {
      {":0100000041BF\r\n", xof_error_bad_value,
       "in.hex:1: bad checksum in Intel Hex file (expected 190, found 191)"},
      {":0100000041BE\r\n\r\n:0100010041BZ\r\n", xof_error_bad_value,
       "in.hex:3: unexpected character `Z' in Intel Hex file"},
      {":0100000041BE\r\n:01\00100000\r\n", xof_error_bad_value,
       "in.hex:2: unexpected character `\\001' in Intel Hex file"},
      {":0100000041BE x", xof_error_bad_value,
       "in.hex:1: unexpected character ` ' in Intel Hex file"},
      {":0100000041BE\r\n:0100", xof_error_file_truncated, nullptr},
      {":0100000041BE\r\n:0100010041", xof_error_file_truncated, nullptr},
      {":03000002000000FB", xof_error_bad_value,
       "in.hex:1: bad extended address record length in Intel Hex file"},
      {":03000003000000FA", xof_error_bad_value,
       "in.hex:1: bad extended start address length in Intel Hex file"},
      {":03000004000000F9", xof_error_bad_value,
       "in.hex:1: bad extended linear address record length in Intel Hex file"},
      {":03000005000000F8", xof_error_bad_value,
       "in.hex:1: bad extended linear start address length in Intel Hex file"},
      {":0000000000\r\n:00000009F7\r\n", xof_error_bad_value,
       "in.hex:2: unrecognized ihex type 9 in Intel Hex file"},
      // Not a record header: another format, so recognition goes on.
      {":00000006FA\r\n", xof_error_wrong_format, nullptr},
      {":0000", xof_error_wrong_format, nullptr},
      {"0100000041BE", xof_error_wrong_format, nullptr},
  };
  for (const damaged_case &c : cases) {
    SCOPED_TRACE(c.text);
    reports().clear();
    memimg::write_file("in.hex", c.text);
    xof *abfd = xof_openr("in.hex", "ihex");
    ASSERT_NE(abfd, nullptr);
    xof_set_error(xof_error_no_error);
    EXPECT_EQ(ihex_vec._xof_check_format[xof_object](abfd), nullptr);
    EXPECT_EQ(xof_get_error(), c.error);
    // A failed scan leaves no sections and no private data behind.
    EXPECT_EQ(abfd->section_count, 0u);
    EXPECT_EQ(abfd->sections, nullptr);
    EXPECT_EQ(abfd->tdata, nullptr);
    if (c.message != nullptr) {
      ASSERT_EQ(reports().size(), 1u);
      EXPECT_EQ(reports()[0], c.message);
    } else {
      EXPECT_TRUE(reports().empty());
    }
    EXPECT_TRUE(xof_close(abfd));
  }
}

struct write_case {
  const char *what;
  std::vector<piece> pieces;
  xof_vma start;
  std::string text;
};

TEST_F(Ihex, OutputRecords) {
  const write_case cases[] = {
      {"empty image", {}, 0, ":00000001FF\r\n"},
      {"segment base", {{0x12340, "A"}}, 0, ":020000021000EC\r\n:01234000415B\r\n:00000001FF\r\n"},
      {"linear base after a segment base",
       {{0x12340, "A"}, {0x12345678, "B"}},
       0,
       ":020000021000EC\r\n:01234000415B\r\n:020000020000FC\r\n:020000041234B4\r\n"
       ":0156780042EF\r\n:00000001FF\r\n"},
      {"no record crosses 64 KB",
       {{0xfff8, std::string(20, 'x')}},
       0,
       ":08FFF800787878787878787841\r\n:020000021000EC\r\n"
       ":0C00000078787878787878787878787854\r\n:00000001FF\r\n"},
      {"16 bytes per record",
       {{0x100, "0123456789abcdefXY"}},
       0,
       ":10010000303132333435363738396162636465668D\r\n:0201100058593C\r\n:00000001FF\r\n"},
      {"pieces come out in address order",
       {{0x20, "B"}, {0x10, "A"}},
       0,
       ":0100100041AE\r\n:01002000429D\r\n:00000001FF\r\n"},
      {"segment start", {}, 0x1234, ":0400000300001234B3\r\n:00000001FF\r\n"},
      {"linear start", {}, 0x12345678, ":0400000512345678E3\r\n:00000001FF\r\n"},
      {"the highest start that fits", {}, 0xffffffff, ":04000005FFFFFFFFFB\r\n:00000001FF\r\n"},
  };
  for (const write_case &c : cases) {
    SCOPED_TRACE(c.what);
    xof *out = create("out.hex", "ihex");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(memimg::write_pieces(out, c.pieces));
    ASSERT_TRUE(xof_set_start_address(out, c.start));
    EXPECT_TRUE(xof_close(out));
    EXPECT_EQ(memimg::read_file("out.hex"), c.text);
  }
}

TEST_F(Ihex, OnlyAllocatedLoadedContentsAreWritten) {
  xof *out = create("load.hex", "ihex");
  ASSERT_NE(out, nullptr);
  asection *text = add_section(out, ".text", 0, 1);
  asection *note = add_section(out, ".note", 0x10, 1, SECT_CONTENTS_PRESENT | SECT_ALLOCATE);
  ASSERT_TRUE(text && note);
  ASSERT_TRUE(xof_set_section_contents(out, text, "A", 0, 1));
  ASSERT_TRUE(xof_set_section_contents(out, note, "N", 0, 1));
  EXPECT_TRUE(xof_close(out));
  EXPECT_EQ(memimg::read_file("load.hex"), ":0100000041BE\r\n:00000001FF\r\n");
}

TEST_F(Ihex, AnAddressOf4GBCannotBeWritten) {
  xof *out = create("far.hex", "ihex");
  ASSERT_NE(out, nullptr);
  asection *sec = add_section(out, ".far", 0x100000000, 1);
  ASSERT_TRUE(xof_set_section_contents(out, sec, "A", 0, 1));
  EXPECT_FALSE(xof_close(out));
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  // A failed close keeps the object; it is let go without writing.
  EXPECT_TRUE(xof_close_all_done(out));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], "far.hex: address 0x0000000100000000 out of range for Intel Hex file");
}

TEST_F(Ihex, AStartAddressOf4GBCannotBeWritten) {
  xof *out = create("far.hex", "ihex");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(xof_set_start_address(out, 0x112345678));
  EXPECT_FALSE(xof_close(out));
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_TRUE(xof_close_all_done(out));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0],
            "far.hex: start address 0x0000000112345678 out of range for Intel Hex file");
}

TEST_F(Ihex, WrittenRecordsReadBack) {
  std::string big(300, '\0');
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 13);
  xof *out = create("rt.hex", "ihex");
  ASSERT_NE(out, nullptr);
  asection *sec = add_section(out, ".data", 0xfff0, big.size());
  ASSERT_TRUE(xof_set_section_contents(out, sec, big.data(), 0, big.size()));
  ASSERT_TRUE(xof_set_start_address(out, 0xfff0));
  EXPECT_TRUE(xof_close(out));

  xof *in = xof_openr("rt.hex", nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(xof_check_format(in, xof_object));
  EXPECT_EQ(in->start_address, 0xfff0u);
  // The segment record at 64 KB splits the image in two sections.
  ASSERT_EQ(in->section_count, 2u);
  EXPECT_EQ(in->sections->vma, 0xfff0u);
  EXPECT_EQ(in->sections->next->vma, 0x10000u);
  EXPECT_EQ(contents(in, in->sections) + contents(in, in->sections->next), big);
  EXPECT_TRUE(xof_close(in));
}

} // namespace
