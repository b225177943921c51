// The PE private-data printer on byte-level images: headers and data
// directories, import and export tables, function tables with unwind data,
// and base relocations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "pe_image_builder.h"
#include "xof/format.h"
#include "xof/libcoff.h"
#include "xof_test_support.h"

namespace {

// Builds small PE images, runs the target's private-data printer on them and compares the text. A
// test fills a pe_image::image, adds its sections before placing bytes, and hands it to print,
// which writes the file, opens it with the matching target and captures the output.
// after_directory then cuts off the headers so that a test can compare just the tables. The open
// object stays in the fixture until TearDown closes it, so a test calls print once.
class CoffPePrint : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    // The value is copied because setenv may invalidate the pointer getenv returned. had_tz keeps
    // an unset TZ apart from an empty one, so TearDown can restore either.
    const char *tz = getenv("TZ");
    saved_tz = tz != nullptr ? tz : "";
    had_tz = tz != nullptr;
    // The expected Time/Date line is fixed text, so the zone must not depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (abfd != nullptr)
      xof_close(abfd);
    if (had_tz)
      setenv("TZ", saved_tz.c_str(), 1);
    else
      unsetenv("TZ");
    // The C library has to reread TZ, or later tests in this process would keep UTC.
    tzset();
    WithTestTarget::TearDown();
  }

  // Writes IM, reads it back and answers the printer's text.
  std::string print(const pe_image::image &im) {
    // The name lives in a member, not a local, since the open object borrows it until it is
    // closed.
    file = path(im.pe32plus ? "image64.exe" : "image32.exe");
    pe_image::write(file, pe_image::bytes(im));
    abfd = xof_openr(file.c_str(), im.pe32plus ? "pei-x86-64" : "pei-i386");
    if (abfd == nullptr || !xof_check_format(abfd, xof_object))
      return "not recognised";
    char *buf = nullptr;
    size_t len = 0;
    // buf and len are settled once the stream is closed, hence fclose before the string is made;
    // the buffer is then ours to free.
    FILE *out = open_memstream(&buf, &len);
    bool ok = abfd->xvec->_xof_print_private_xof_data(abfd, out);
    fclose(out);
    std::string text(buf, len);
    free(buf);
    return ok ? text : "failed: " + text;
  }

  // The text after the data directory's last line.
  static std::string after_directory(const std::string &text) {
    // Entry f is the last of sixteen, 0 to f. If it is missing, npos carries through the second
    // find and the whole text comes back, which makes the mismatch visible.
    size_t at = text.find("Entry f ");
    at = text.find('\n', at);
    return at == std::string::npos ? text : text.substr(at + 1);
  }

  static pe_image::section section(const char *name, uint32_t rva, uint32_t size, uint32_t raw,
                                   uint32_t flags = 0x40000040) {
    // The raw size is rounded up to 0x200: 0x10 gives 0x20f & ~0x1ff = 0x200. SIZE itself stays
    // exact, so a test can give .pdata 20 bytes and see the printer complain.
    return {name, size, rva, (size + 0x1ff) & ~0x1ffu, raw, 0, 0, 0, flags};
  }

  // Puts BYTES into the image's tail at file offset AT.
  static void place(pe_image::image &im, uint32_t at, const std::vector<uint8_t> &bytes) {
    // The tail starts where the headers end, so AT must not lie below that or the unsigned
    // difference wraps. Callers add their sections first because the end is taken from the image
    // as it stands.
    size_t base = pe_image::headers_end(im);
    // The tail grows but never shrinks, and gaps become zeros, so several pieces can be placed in
    // one image.
    if (im.tail.size() < at - base + bytes.size())
      im.tail.resize(at - base + bytes.size());
    std::copy(bytes.begin(), bytes.end(), im.tail.begin() + (at - base));
  }

  static std::vector<uint8_t> le32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
      for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return b;
  }

  xof *abfd = nullptr;
  std::string file;
  std::string saved_tz;
  bool had_tz = false;
};

TEST_F(CoffPePrint, HeadersAndAnEmptyDirectory) {
  pe_image::image im;
  im.sections.push_back(section(".text", 0x1000, 0x10, 0x200, 0x60000020));
  place(im, 0x200, std::vector<uint8_t>(0x200, 0xc3));
  std::string text = print(im);
  const std::string head = "\nCharacteristics 0x22\n"
                           "\texecutable\n"
                           "\tlarge address aware\n"
                           "\nTime/Date\t\tThu Jan  1 00:00:00 1970\n"
                           "Magic\t\t\t020b\t(PE32+)\n"
                           "MajorLinkerVersion\t0\n"
                           "MinorLinkerVersion\t0\n"
                           "SizeOfCode\t\t00000200\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The header's addresses stay relative to the image base.
  EXPECT_NE(text.find("\nAddressOfEntryPoint\t0000000000001000\n"), std::string::npos);
  EXPECT_NE(text.find("\nImageBase\t\t0000000140000000\nSectionAlignment\t00001000\n"),
            std::string::npos);
  EXPECT_EQ(text.find("BaseOfData"), std::string::npos);
  EXPECT_NE(text.find("\nSubsystem\t\t00000000\t(unspecified)\n"), std::string::npos);
  EXPECT_NE(text.find("\nThe Data Directory\n"
                      "Entry 0 0000000000000000 00000000 Export Directory "
                      "[.edata (or where ever "
                      "we found it)]\n"
                      "Entry 1 0000000000000000 00000000 Import Directory "
                      "[parts of .idata]\n"),
            std::string::npos);
  EXPECT_EQ(after_directory(text), "");
}

TEST_F(CoffPePrint, Pe32HasBaseOfDataAndEightDigitAddresses) {
  pe_image::image im;
  im.pe32plus = false;
  im.machine = 0x14c;
  im.image_base = 0x400000;
  std::string text = print(im);
  EXPECT_NE(text.find("\nBaseOfCode\t\t00001000\nBaseOfData\t\t"), std::string::npos) << text;
  EXPECT_NE(text.find("Entry 5 00000000 00000000 Base Relocation Directory [.reloc]\n"),
            std::string::npos);
}

TEST_F(CoffPePrint, ImportTableListsDllsAndMembers) {
  pe_image::image im;
  im.sections.push_back(section(".idata", 0x2000, 0x100, 0x200));
  im.data_dir_rva[1] = 0x2000;
  // Two 20-byte descriptors, the real one and the zero end marker. Below, RVA 0x2000 + n is d[n],
  // so each resize pins the next piece to the address the tables name.
  im.data_dir_size[1] = 40;
  // One descriptor, the end marker, the hint/name table, a name and the DLL
  // name.
  std::vector<uint8_t> d = le32({0x2028, 0, 0, 0x2050, 0x2038, 0, 0, 0, 0, 0});
  d.resize(0x28);
  // Entries are eight bytes in PE32+, so these four words are the pointer 0x2040 and a zero entry
  // that ends the table.
  auto q = le32({0x2040, 0, 0, 0}); // hint table: one entry, then 0
  d.insert(d.end(), q.begin(), q.end());
  d.resize(0x38);
  auto ft = le32({0x2040, 0, 0, 0});
  d.insert(d.end(), ft.begin(), ft.end());
  // This shortens the vector from 0x48 to 0x40: the first thunk table keeps its one entry and the
  // hint/name record starts at 0x2040.
  d.resize(0x40);
  // The hint 7 in two bytes, then the name. The explicit length 13 keeps the embedded zero, and
  // the literal is split because \x00E would be read as one hex escape.
  for (uint8_t c : std::string("\x07\x00"
                               "ExitProcess",
                               13))
    d.push_back(c);
  d.resize(0x50);
  for (char c : std::string("KERNEL32.dll"))
    d.push_back(static_cast<uint8_t>(c));
  d.resize(0x100);
  place(im, 0x200, d);
  std::string text = print(im);
  // The heading shows 0x2000 with the image base added while the rows stay relative. The end
  // marker is printed too, at 0x2000 + 20 = 0x2014.
  EXPECT_EQ(after_directory(text), "\nThere is an import table in .idata at 0x140002000\n"
                                   "\nThe Import Tables (interpreted .idata section contents)\n"
                                   " vma:            Hint    Time      Forward  DLL       First\n"
                                   "                 Table   Stamp     Chain    Name      Thunk\n"
                                   " 00002000\t00002028 00000000 00000000 00002050 00002038\n"
                                   "\n\tDLL Name: KERNEL32.dll\n"
                                   "\tvma:  Hint/Ord Member-Name Bound-To\n"
                                   "\t2040\t    7  ExitProcess\n"
                                   "\n"
                                   " 00002014\t00000000 00000000 00000000 00000000 00000000\n");
}

TEST_F(CoffPePrint, ImportDirectoryOutsideEverySection) {
  pe_image::image im;
  im.data_dir_rva[1] = 0x9000;
  im.data_dir_size[1] = 40;
  EXPECT_EQ(after_directory(print(im)),
            "\nThere is an import table, but the section containing it could "
            "not be found\n");
}

TEST_F(CoffPePrint, ExportTableWithAForwarder) {
  pe_image::image im;
  im.sections.push_back(section(".edata", 0x3000, 0x80, 0x200));
  im.data_dir_rva[0] = 0x3000;
  im.data_dir_size[0] = 0x80;
  // Directory: name at 0x3060, base 1, 2 functions, 1 name, tables at
  // 0x3028/0x3030/0x3034.
  std::vector<uint8_t> d = le32({0, 0, 0, 0x3060, 1, 2, 1, 0x3028, 0x3030, 0x3034});
  d.resize(0x28);
  // Function 1 is a forwarder because 0x3068 lies inside the export directory, 0x3000 to 0x3080;
  // 0x1000 lies outside and is a plain export.
  auto eat = le32({0x1000, 0x3068, 0x3070}); // an export, a forwarder; the name pointer
  d.insert(d.end(), eat.begin(), eat.end());
  d.resize(0x34);
  d.push_back(0); // ordinal 0
  d.push_back(0);
  d.resize(0x60);
  // Padding puts the three strings at 0x3060, 0x3068 and 0x3070. The length 19 takes in the
  // embedded zeros and the literal's own terminator.
  for (char c : std::string("a.dll\0\0\0b.f\0\0\0\0\0f\0", 19))
    d.push_back(static_cast<uint8_t>(c));
  d.resize(0x80);
  place(im, 0x200, d);
  std::string text = after_directory(print(im));
  EXPECT_NE(text.find("\nThere is an export table in .edata at 0x140003000\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Name \t\t\t\t0000000000003060 a.dll\n"), std::string::npos) << text;
  // The name row shows 1: its stored ordinal 0 plus the base 1.
  EXPECT_NE(text.find("\nExport Address Table -- Ordinal Base 1\n"
                      "\t[   0] +base[   1] 1000 Export RVA\n"
                      "\t[   1] +base[   2] 3068 Forwarder RVA -- b.f\n"
                      "\n[Ordinal/Name Pointer] Table\n"
                      "\t[   1] f\n"),
            std::string::npos)
      << text;
}

TEST_F(CoffPePrint, X64FunctionTableWithUnwindData) {
  pe_image::image im;
  im.sections.push_back(section(".rdata", 0x2000, 0x10, 0x200));
  // 20 bytes hold one 12-byte entry and 8 left over, which sets off the size warning without a
  // second row.
  im.sections.push_back(section(".pdata", 0x3000, 20, 0x400));
  // Version 1, prologue of 5 bytes, two codes: allocate 0x28 at +5, push rbp at
  // +1.
  place(im, 0x200, {0x01, 0x05, 0x02, 0x00, 0x05, 0x42, 0x01, 0x50});
  std::vector<uint8_t> pdata = le32({0x1000, 0x1010, 0x2000});
  pdata.resize(0x200);
  place(im, 0x400, pdata);
  // Begin and end get the image base added; the UnwindData column keeps the stored RVA.
  EXPECT_EQ(after_directory(print(im)),
            "warning: .pdata section size (20) is not a multiple of 12\n"
            "\nThe Function Table (interpreted .pdata section contents)\n"
            " vma:\t\t\tBeginAddress\t EndAddress\t  UnwindData\n"
            " 0000000140003000:\t0000000140001000 0000000140001010 0000000000002000\n"
            "\tFunction at 0x0000000140001000: version 1, flags 0 "
            "(UNW_FLAG_NHANDLER).\n"
            "\tPrologue size: 5, frame register: CFA, frame offset: 0x0, 2 unwind "
            "codes\n"
            "\t  pc+0x05: alloc small area: rsp = rsp - 0x28\n"
            "\t  pc+0x01: push rbp\n");
}

TEST_F(CoffPePrint, ExportDirectoryLargerThanItsSection) {
  pe_image::image im;
  im.sections.push_back(section(".edata", 0x3000, 0x20, 0x200));
  im.data_dir_rva[0] = 0x3000;
  // The directory starts in the section but runs to 0x3040, past its end at 0x3020. The raw data
  // is longer, so it is the declared section size that decides.
  im.data_dir_size[0] = 0x40;
  place(im, 0x200, std::vector<uint8_t>(0x200, 0));
  EXPECT_EQ(after_directory(print(im)),
            "\nThere is an export table in .edata, but it does not fit into that section\n");
}

TEST_F(CoffPePrint, Pe32FunctionTableHasFiveWordEntries) {
  pe_image::image im;
  im.pe32plus = false;
  im.machine = 0x14c;
  im.image_base = 0x400000;
  im.sections.push_back(section(".pdata", 0x3000, 24, 0x200));
  // These words are full addresses that already include the base 0x400000, unlike the RVAs in the
  // x64 table.
  std::vector<uint8_t> pdata = le32({0x401000, 0x401010, 0x401800, 0, 0x401004});
  pdata.resize(0x200);
  place(im, 0x200, pdata);
  EXPECT_EQ(after_directory(print(im)),
            "\nThe Function Table (interpreted .pdata section contents)\n"
            " vma:\t\t\tBegin    End      EH       EH       PrologEnd\n"
            "     \t\t\tAddress  Address  Handler  Data     Address\n"
            "Warning, .pdata section size (24) is not a multiple of 20\n"
            " 00403000:\t00401000 00401010 00401800 00000000 00401004\n");
}

TEST_F(CoffPePrint, ChainedUnwindData) {
  pe_image::image im;
  im.sections.push_back(section(".xdata", 0x2000, 0x10, 0x200));
  im.sections.push_back(section(".pdata", 0x3000, 12, 0x400));
  // Version 1 with UNW_FLAG_CHAININFO, no codes, then the chained entry.
  std::vector<uint8_t> x = {0x21, 0x00, 0x00, 0x00};
  auto chained = le32({0x1000, 0x1020, 0x2100});
  x.insert(x.end(), chained.begin(), chained.end());
  place(im, 0x200, x);
  std::vector<uint8_t> pdata = le32({0x1020, 0x1030, 0x2000});
  pdata.resize(0x200);
  place(im, 0x400, pdata);
  std::string text = after_directory(print(im));
  EXPECT_NE(text.find("flags 4 (UNW_FLAG_CHAININFO).\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tChained function entry: begin 0000000140001000, end 0000000140001020, "
                      "unwind data 0000000140002100\n"),
            std::string::npos)
      << text;
}

TEST_F(CoffPePrint, BaseRelocationBlocks) {
  pe_image::image im;
  im.sections.push_back(section(".reloc", 0x4000, 12, 0x200, 0x42000040));
  std::vector<uint8_t> r = le32({0x1000, 12});
  // The block size 12 is 8 header bytes plus two 2-byte fixups. The bytes 08 a0 make 0xa008: type
  // 0xa on top, offset 8 below, printed as 0x1000 + 8 = 1008.
  for (uint8_t c : {0x08, 0xa0, 0x00, 0x00}) // DIR64 at 0x008, then an ABSOLUTE pad
    r.push_back(c);
  r.resize(0x200);
  place(im, 0x200, r);
  EXPECT_EQ(after_directory(print(im)),
            "\n\nPE File Base Relocations (interpreted .reloc section contents)\n"
            "\nVirtual Address: 00001000 Chunk size 12 (0xc) Number of fixups 2\n"
            "\treloc    0 offset    8 [1008] DIR64\n"
            "\treloc    1 offset    0 [1000] ABSOLUTE\n");
}

} // namespace
