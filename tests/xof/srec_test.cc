/*
 * Checks the S-record reader and writer against exact record text, with and without the symbol
 * block that marks the symbolsrec variant. Reading tests write the text to a file, open it and
 * compare sections, symbols, start address or the error and message. Writing tests fill an output
 * object, close it and only then compare the file. Messages gather in a list shared by the tests,
 * which is emptied before a case that counts them.
 */
#include "xof/srec.h"

#include "tests/xof/memimg_support.h"

namespace {

using memimg::piece;
using memimg::reports;

class Srec : public memimg::MemImage {};

// A section the reader must make. vma is expected as the load address too, since a record holds a
// single address.
struct section_want {
  const char *name;
  xof_vma vma;
  std::string bytes;
};

struct symbol_want {
  const char *name;
  xof_vma value;
};

// vec is the target that must be chosen from the text alone, as the test names none when it opens
// the file.
struct read_case {
  const char *what;
  std::string text;
  const xof_target *vec;
  std::vector<section_want> sections;
  std::vector<symbol_want> symbols;
  xof_vma start;
};

TEST_F(Srec, RecordsReadAsSectionsSymbolsAndStart) {
  // The count byte covers address, data and checksum, and the checksum is the complement of the
  // low byte of their sum, the count included. In S104100041AA the sum 04+10+00+41 is 55, which
  // gives AA. Section names are numbered from .sec1, and the start address comes from the end
  // record: S9031000EC gives 0x1000.
  const read_case cases[] = {
      {"contiguous records form one section, a gap starts another",
       "S00600004844521B\r\nS1051000414267\r\nS1051002434461\r\nS10420004596\r\nS9031000EC\r\n",
       &srec_vec,
       {{".sec1", 0x1000, "ABCD"}, {".sec2", 0x2000, "E"}},
       {},
       0x1000},
      {"an S0 record splits contiguous data",
       "S104100041AA\r\nS0030000FC\r\nS104100142A8\r\n",
       &srec_vec,
       {{".sec1", 0x1000, "A"}, {".sec2", 0x1001, "B"}},
       {},
       0},
      {"S2 and S8",
       "S2050123454150\nS80401234592\n",
       &srec_vec,
       {{".sec1", 0x12345, "A"}},
       {},
       0x12345},
      {"S3 and S7",
       "S3061234567841A4\nS70512345678E6\n",
       &srec_vec,
       {{".sec1", 0x12345678, "A"}},
       {},
       0x12345678},
      {"S5 is read and ignored, lower case accepted",
       "S104100041aa\r\nS5030001fb\r\n",
       &srec_vec,
       {{".sec1", 0x1000, "A"}},
       {},
       0},
      {"nothing after the end record is read",
       "S104100041AA\r\nS9030000FC\r\nnot a record",
       &srec_vec,
       {{".sec1", 0x1000, "A"}},
       {},
       0},
      {"symbol lines",
       "$$ mod\r\n  one $10 two $ABCDEF\r\n  three\t$0\r\n  four $fff\r\n$$ \r\n"
       "S104100041AA\r\n",
       &symbolsrec_vec,
       {{".sec1", 0x1000, "A"}},
       {{"one", 0x10}, {"two", 0xabcdef}, {"three", 0}, {"four", 0xfff}},
       0},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Opened without a target, so that recognition has to pick one. The next checks then say
    // whether plain and symbol files are told apart.
    xof *abfd = open_text("in.srec", c.text, nullptr);
    ASSERT_NE(abfd, nullptr) << (reports().empty() ? "" : reports().back());
    EXPECT_EQ(abfd->xvec, c.vec);
    EXPECT_EQ(abfd->start_address, c.start);
    ASSERT_EQ(abfd->section_count, c.sections.size());
    // The cases list their sections in file order, which is also the order of the object's list.
    asection *sec = abfd->sections;
    for (const section_want &w : c.sections) {
      EXPECT_STREQ(sec->name, w.name);
      EXPECT_EQ(sec->vma, w.vma);
      EXPECT_EQ(sec->lma, w.vma);
      EXPECT_EQ(sec->flags, SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
      EXPECT_EQ(contents(abfd, sec), w.bytes);
      sec = sec->next;
    }

    EXPECT_EQ((abfd->flags & OBJ_HAS_SYMBOLS) != 0, !c.symbols.empty());
    // The bound is in bytes and has room for one pointer more than there are symbols, for the null
    // at the end.
    long storage = abfd->xvec->_xof_get_symtab_upper_bound(abfd);
    ASSERT_EQ(storage, static_cast<long>((c.symbols.size() + 1) * sizeof(asymbol *)));
    // Filled with a pointer that is not null, so the null found after the last symbol must have
    // been stored by the call.
    std::vector<asymbol *> syms(c.symbols.size() + 1, reinterpret_cast<asymbol *>(1));
    ASSERT_EQ(abfd->xvec->_xof_canonicalize_symtab(abfd, syms.data()),
              static_cast<long>(c.symbols.size()));
    for (size_t i = 0; i < c.symbols.size(); ++i) {
      EXPECT_STREQ(syms[i]->name, c.symbols[i].name);
      EXPECT_EQ(syms[i]->value, c.symbols[i].value);
      EXPECT_EQ(syms[i]->flags, static_cast<flagword>(SYM_GLOBAL));
      EXPECT_EQ(syms[i]->section, xof_abs_section_ptr);
    }
    EXPECT_EQ(syms[c.symbols.size()], nullptr);
    EXPECT_TRUE(xof_close(abfd));
  }
}

TEST_F(Srec, AContentsRequestPastTheSectionFails) {
  // Count 07 is 2 bytes of address, 4 of data and 1 of checksum, so the section is ABCD and offset
  // 2 gives CD.
  xof *abfd = open_text("part.srec", "S107100041424344DE\r\n", "srec");
  ASSERT_NE(abfd, nullptr);
  char buf[2];
  ASSERT_TRUE(xof_get_section_contents(abfd, abfd->sections, buf, 2, 2));
  EXPECT_EQ(std::string(buf, 2), "CD");
  // Called through the target itself, which has its own bounds check: 3+2 is past the 4 bytes and
  // gives invalid_operation.
  EXPECT_FALSE(abfd->xvec->_xof_get_section_contents(abfd, abfd->sections, buf, 3, 2));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_TRUE(xof_close(abfd));
}

// One text that must be refused, with the error and the message expected. A file that ends too
// early or is in another format is refused without a message.
struct damaged_case {
  std::string text;
  const char *target;
  xof_error_type error;
  const char *message; // null: none
};

TEST_F(Srec, DamagedRecordsAreRefused) {
  const damaged_case cases[] = {
      {"S104100041AB\r\n", "srec", xof_error_bad_value,
       "in.srec:1: Bad checksum in S-record file\n"},
      {"S104100041AA\r\n\r\nS9031000ED\r\n", "srec", xof_error_bad_value,
       "in.srec:3: Bad checksum in S-record file\n"},
      {"S104100041AA\r\nS104100041AA\r\n*\r\n", "srec", xof_error_bad_value,
       "in.srec:3: Unexpected character `*' in S-record file\n"},
      {"S104100041AA\r\nS1\0074\r\n", "srec", xof_error_bad_value,
       "in.srec:2: Unexpected character `\\007' in S-record file\n"},
      {"S104100041AA\r\nS104100G41AA\r\n", "srec", xof_error_bad_value,
       "in.srec:2: Unexpected character `G' in S-record file\n"},
      {"S104100041AA\r\nS10410", "srec", xof_error_file_truncated, nullptr},
      {"S104100041AA\r\nS1", "srec", xof_error_file_truncated, nullptr},
      // Too short for the address and the checksum: refused without reading past the record.
      {"S104100041AA\r\nS30200FD\r\n", "srec", xof_error_bad_value,
       "in.srec:2: Bad record length in S-record file\n"},
      {"S104100041AA\r\nS10100\r\n", "srec", xof_error_bad_value,
       "in.srec:2: Bad record length in S-record file\n"},
      {"$$ mod", "symbolsrec", xof_error_file_truncated, nullptr},
      {"$$ m\r\n  a $1 b", "symbolsrec", xof_error_file_truncated, nullptr},
      {"$$ m\r\n  a $1;\r\n", "symbolsrec", xof_error_bad_value,
       "in.srec:2: Unexpected character `;' in S-record file\n"},
      // Not a record start: another format, so recognition goes on.
      {"S1", "srec", xof_error_wrong_format, nullptr},
      {"S1G4", "srec", xof_error_wrong_format, nullptr},
      {"$S10", "symbolsrec", xof_error_wrong_format, nullptr},
      {"S104100041AA\r\n", "symbolsrec", xof_error_wrong_format, nullptr},
  };
  for (const damaged_case &c : cases) {
    SCOPED_TRACE(c.text);
    // Emptied so that the count of 1 below refers to this case and not to an earlier one.
    reports().clear();
    memimg::write_file("in.srec", c.text);
    xof *abfd = xof_openr("in.srec", c.target);
    ASSERT_NE(abfd, nullptr);
    xof_set_error(xof_error_no_error);
    // Called through the target rather than through general recognition, so that the error is the
    // one this reader set. It was cleared just before, as it outlives the previous case.
    EXPECT_EQ(abfd->xvec->_xof_check_format[xof_object](abfd), nullptr);
    EXPECT_EQ(xof_get_error(), c.error);
    // A refused file must leave nothing behind on the object, although some cases contain a good
    // record before the damaged one. The next format to try then starts from an empty object.
    EXPECT_EQ(abfd->sections, nullptr);
    EXPECT_EQ(abfd->tdata, nullptr);
    EXPECT_EQ(abfd->symcount, 0u);
    if (c.message != nullptr) {
      ASSERT_EQ(reports().size(), 1u);
      EXPECT_EQ(reports()[0], c.message);
    } else {
      EXPECT_TRUE(reports().empty());
    }
    EXPECT_TRUE(xof_close(abfd));
  }
}

// start ends up in the end record. The S0 record is the same for the cases, because the file name
// is, and so it is left out of records.
struct write_case {
  const char *what;
  const char *target;
  std::vector<piece> pieces;
  xof_vma start;
  std::string records; // after the S0 record
};

TEST_F(Srec, OutputRecords) {
  // The highest address decides the record type for the whole file. Two bytes at 0xfffe end at
  // 0xffff and still fit S1, while one byte at 0x10000 turns even the record at 0x100 into S2. The
  // end record goes with the type: S9, S8 or S7. The 40 bytes split into counts 13, 13 and 0B,
  // which is 16, 16 and 8 data bytes plus 3.
  const write_case cases[] = {
      {"empty image", "srec", {}, 0, "S9030000FC\r\n"},
      {"up to 0xffff: S1 and S9",
       "srec",
       {{0xfffe, "AB"}},
       0x1234,
       "S105FFFE41427A\r\nS9031234B6\r\n"},
      {"one byte at 0x10000: every record S2, end S8",
       "srec",
       {{0x100, "A"}, {0x10000, "B"}},
       0x100,
       "S20500010041B8\r\nS20501000042B7\r\nS804000100FA\r\n"},
      {"above 0xffffff: S3 and S7",
       "srec",
       {{0x1000000, "A"}},
       0x1000000,
       "S3060100000041B7\r\nS70501000000F9\r\n"},
      {"40 bytes go out as 16, 16 and 8",
       "srec",
       {{0x100, "0123456789abcdef0123456789abcdef01234567"}},
       0,
       "S11301003031323334353637383961626364656689\r\n"
       "S11301103031323334353637383961626364656679\r\n"
       "S10B0120303132333435363737\r\n"
       "S9030000FC\r\n"},
      {"pieces come out in address order",
       "srec",
       {{0x20, "B"}, {0x10, "A"}},
       0,
       "S104001041AA\r\nS10400204299\r\nS9030000FC\r\n"},
  };
  for (const write_case &c : cases) {
    SCOPED_TRACE(c.what);
    xof *out = create("out.srec", c.target);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(memimg::write_pieces(out, c.pieces));
    ASSERT_TRUE(xof_set_start_address(out, c.start));
    // The file must be closed before it is compared, as closing completes the output.
    EXPECT_TRUE(xof_close(out));
    // S0 with "out.srec".
    EXPECT_EQ(memimg::read_file("out.srec"), "S00B00006F75742E73726563C1\r\n" + c.records);
  }
}

TEST_F(Srec, TheHeaderHoldsAtMost40CharactersOfTheName) {
  // 57 characters, so the header has to cut the name.
  const char *name = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz.srec";
  xof *out = create(name, "srec");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(xof_close(out));
  std::string text = memimg::read_file(name);
  // Two hex digits stand for a byte: 4 characters for type and count, 4 for the address, 80 for
  // the name and 2 for the checksum.
  std::string first = text.substr(0, text.find('\r'));
  // Count 0x2b: the address, 40 characters and the checksum.
  ASSERT_EQ(first.size(), 4u + 4 + 80 + 2);
  EXPECT_EQ(first.substr(0, 8), "S02B0000");
  EXPECT_EQ(first.substr(8, 6), "616263");
  // Skips the 8 leading characters and 39 name characters of two digits each.
  EXPECT_EQ(first.substr(8 + 78, 2), "6E"); // the 40th character, 'n'
}

TEST_F(Srec, ALargerChunkIsCutToFitTheCount) {
  // Chunk is a global that the writer uses. The old value is put back after the close, so that the
  // whole file is written with the changed one and later tests see the usual one.
  unsigned int saved = Chunk;
  Chunk = 1000;
  xof *out = create("chunk.srec", "srec");
  ASSERT_NE(out, nullptr);
  // An address of 0x1000000 needs S3 records with 4 address bytes. The count byte ends at 255, and
  // less address and checksum that leaves 250 data bytes. The other 50 give 50+5, or 0x37.
  std::string data(300, 'x');
  ASSERT_TRUE(memimg::write_pieces(out, {{0x1000000, data}}));
  EXPECT_TRUE(xof_close(out));
  Chunk = saved;
  std::string text = memimg::read_file("chunk.srec");
  // S3: 250 data bytes, count 0xff; then the remaining 50.
  size_t second = text.find("\r\n") + 2;
  EXPECT_EQ(text.substr(second, 4), "S3FF");
  size_t third = text.find("\r\n", second) + 2;
  EXPECT_EQ(text.substr(third, 4), "S337");
}

TEST_F(Srec, SymbolsrecOutputHasTheSymbolBlock) {
  xof *out = create("sym.srec", "symbolsrec");
  ASSERT_NE(out, nullptr);
  asection *sec = memimg::add_section(out, ".text", 0x2000, 1);
  ASSERT_NE(sec, nullptr);
  ASSERT_TRUE(xof_set_section_contents(out, sec, "A", 0, 1));

  // The object keeps this pointer, so the array has to live until the close below. It holds three
  // symbols and a null.
  asymbol *syms[4];
  const struct {
    const char *name;
    asection *section;
    xof_vma value;
    flagword flags;
  } made[] = {
      {"entry", sec, 0x10, SYM_GLOBAL},
      {".Llocal", sec, 0, SYM_LOCAL},
      {"zero", xof_abs_section_ptr, 0, SYM_GLOBAL},
  };
  for (int i = 0; i < 3; ++i) {
    syms[i] = out->xvec->_xof_make_empty_symbol(out);
    syms[i]->name = made[i].name;
    syms[i]->section = made[i].section;
    syms[i]->value = made[i].value;
    syms[i]->flags = made[i].flags;
  }
  syms[3] = nullptr;
  ASSERT_TRUE(xof_set_symtab(out, syms, 3));
  EXPECT_TRUE(xof_close(out));

  std::string text = memimg::read_file("sym.srec");
  // What comes before the first S0 is the symbol block. The value written is absolute, 0x2000+0x10
  // for entry; the local label is left out, and a value of zero is written as one digit.
  EXPECT_EQ(text.substr(0, text.find("S0")),
            "$$ sym.srec\r\n  entry $2010\r\n  zero $0\r\n$$ \r\n");

  // Read back as symbolsrec, with the symbols.
  xof *in = xof_openr("sym.srec", nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(xof_check_format(in, xof_object));
  EXPECT_EQ(in->xvec, &symbolsrec_vec);
  // Room for the two symbols that were written and the null after them.
  asymbol *back[3];
  ASSERT_EQ(in->xvec->_xof_canonicalize_symtab(in, back), 2);
  EXPECT_STREQ(back[0]->name, "entry");
  // The section is not restored with the symbol: the value read back is the absolute address and
  // no longer the offset 0x10.
  EXPECT_EQ(back[0]->value, 0x2010u);
  EXPECT_TRUE(xof_close(in));
}

TEST_F(Srec, SymbolsrecWithoutSymbolsReadsAsPlainSrec) {
  xof *out = create("nosym.srec", "symbolsrec");
  ASSERT_NE(out, nullptr);
  // No symbol table is set, so the file has no $$ block. That block is what marks the variant, and
  // without it the file is recognised as plain srec.
  ASSERT_TRUE(memimg::write_pieces(out, {{0x10, "A"}}));
  EXPECT_TRUE(xof_close(out));
  xof *in = xof_openr("nosym.srec", nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(xof_check_format(in, xof_object));
  EXPECT_EQ(in->xvec, &srec_vec);
  EXPECT_TRUE(xof_close(in));
}

// The memory-image formats make archives through the generic routines, but
// they have no member headers of their own, so the archive cannot be written
// and none is ever recognised.
TEST_F(Srec, MemoryImageArchivesAreRefusedQuietly) {
  memimg::write_file("member.srec", "S00600004844521B\r\nS9030000FC\r\n");
  for (const char *target : {"srec", "symbolsrec", "ihex", "tekhex"}) {
    SCOPED_TRACE(target);
    xof *arch = xof_openw("images.a", target);
    ASSERT_NE(arch, nullptr);
    ASSERT_TRUE(xof_set_format(arch, xof_archive));
    // The same S-record text serves the four targets. Opening it does not look at the contents, so
    // the name of another format is accepted here.
    xof *member = xof_openr("member.srec", target);
    ASSERT_NE(member, nullptr);
    // Linked in by hand as the archive's first member. Closing the archive is what tries to write
    // it.
    arch->archive_head = member;
    xof_set_error(xof_error_no_error);
    EXPECT_FALSE(xof_close(arch));
    EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
    // The failed close leaves the archive open. This call finishes it without another attempt to
    // write, and the member is closed afterwards on its own.
    EXPECT_TRUE(xof_close_all_done(arch));
    EXPECT_TRUE(xof_close(member));

    xof *in = xof_openr("member.srec", target);
    ASSERT_NE(in, nullptr);
    // The target's archive check is called directly, and it must say wrong format, so that
    // recognition could go on to other targets.
    EXPECT_EQ(in->xvec->_xof_check_format[xof_archive](in), nullptr);
    EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
    EXPECT_TRUE(xof_close(in));
  }
}

} // namespace
