#include "tests/xof/memimg_support.h"

#include "xoflink.h"

namespace {

using memimg::add_section;
using memimg::read_file;

class Verilog : public memimg::MemImage {};

TEST_F(Verilog, LoadedContentsAreWrittenInAddressOrder) {
  xof *out = create("image.v", "verilog");
  ASSERT_NE(out, nullptr);
  asection *high = add_section(out, ".high", 0x2000, 2);
  asection *wide = add_section(out, ".wide", 0x1000, 20);
  asection *far = add_section(out, ".far", 0x1234567890, 1);
  // Allocated but not loaded: it only reserves room in memory.
  asection *reserved =
      add_section(out, ".reserved", 0x800, 4, SECT_ALLOCATE | SECT_CONTENTS_PRESENT);
  ASSERT_TRUE(high && wide && far && reserved);

  std::string bytes;
  for (int i = 0; i < 20; ++i)
    bytes.push_back(static_cast<char>(0xa0 + i));
  ASSERT_TRUE(xof_set_section_contents(out, high, "\x01\xfe", 0, 2));
  ASSERT_TRUE(xof_set_section_contents(out, far, "\x7f", 0, 1));
  ASSERT_TRUE(xof_set_section_contents(out, reserved, "zzzz", 0, 4));
  // A section written in two pieces, the later one first.
  ASSERT_TRUE(xof_set_section_contents(out, wide, bytes.data() + 16, 16, 4));
  ASSERT_TRUE(xof_set_section_contents(out, wide, bytes.data(), 0, 16));
  ASSERT_TRUE(xof_close(out));

  EXPECT_EQ(read_file("image.v"), "@00001000\r\n"
                                  "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \r\n"
                                  "@00001010\r\n"
                                  "B0 B1 B2 B3 \r\n"
                                  "@00002000\r\n"
                                  "01 FE \r\n"
                                  "@34567890\r\n"
                                  "7F \r\n");
}

TEST_F(Verilog, ALongBlockIsCutIntoLinesOf16Bytes) {
  xof *out = create("lines.v", "verilog");
  ASSERT_NE(out, nullptr);
  asection *sec = add_section(out, ".data", 0x10, 20);
  ASSERT_NE(sec, nullptr);
  ASSERT_TRUE(xof_set_section_contents(out, sec, std::string(20, '\x11').data(), 0, 20));
  ASSERT_TRUE(xof_close(out));
  EXPECT_EQ(read_file("lines.v"), "@00000010\r\n"
                                  "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 \r\n"
                                  "11 11 11 11 \r\n");
}

TEST_F(Verilog, NothingIsReadAndNothingLinks) {
  memimg::write_file("in.v", "@00000000\r\n00 \r\n");
  xof *in = xof_openr("in.v", "verilog");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(verilog_vec._xof_check_format[xof_object](in), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
  EXPECT_TRUE(xof_close(in));

  xof *out = create("link.v", "verilog");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->xvec->_xof_link_hash_table_create(out), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_TRUE(xof_close(out));

  xof *archive = xof_openw("archive.v", "verilog");
  ASSERT_NE(archive, nullptr);
  EXPECT_FALSE(xof_set_format(archive, xof_archive));
  // With no format there is nothing to write, and the object stays open.
  EXPECT_FALSE(xof_close(archive));
  EXPECT_TRUE(xof_close_all_done(archive));
}

} // namespace
