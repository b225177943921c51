#include "tests/xof/memimg_support.h"

namespace {

using memimg::add_section;
using memimg::read_file;
using memimg::reports;

class Tekhex : public memimg::MemImage {
protected:
  // Sections made before any contents are set, then the symbols.
  xof *output(const char *file) { return create(file, "tekhex"); }
};

constexpr flagword LOADED = SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT;

TEST_F(Tekhex, RecordsReadAsSectionsContentsAndSymbols) {
  xof *abfd = open_text("in.tek",
                        "%146584100048454C4C4F\n"
                        "%2D3325.text1410004101035start4100074loop41004\n"
                        "%1431E5*ABS*24size210\n"
                        "%153DE4.bss14200042100\n"
                        "%0781010\n"
                        // The end record is a record like any other: reading goes on.
                        "%173476.after14500045008\n",
                        nullptr);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->xvec, &tekhex_vec);

  struct {
    const char *name;
    xof_vma vma;
    xof_size_type size;
    std::string bytes;
  } const want[] = {
      {".text", 0x1000, 0x10, std::string("HELLO") + std::string(11, '\0')},
      {".bss", 0x2000, 0x100, std::string(0x100, '\0')},
      {".after", 0x5000, 8, std::string(8, '\0')},
  };
  ASSERT_EQ(abfd->section_count, 3u);
  asection *sec = abfd->sections;
  for (const auto &w : want) {
    EXPECT_STREQ(sec->name, w.name);
    EXPECT_EQ(sec->vma, w.vma);
    EXPECT_EQ(sec->lma, w.vma);
    EXPECT_EQ(sec->size, w.size);
    EXPECT_EQ(sec->flags, LOADED);
    EXPECT_EQ(contents(abfd, sec), w.bytes);
    sec = sec->next;
  }

  EXPECT_TRUE(abfd->flags & OBJ_HAS_SYMBOLS);
  ASSERT_EQ(abfd->xvec->_xof_get_symtab_upper_bound(abfd), 4 * long(sizeof(asymbol *)));
  asymbol *syms[4];
  ASSERT_EQ(abfd->xvec->_xof_canonicalize_symtab(abfd, syms), 3);
  EXPECT_EQ(syms[3], nullptr);
  struct {
    const char *name;
    asection *section;
    xof_vma value;
    flagword flags;
  } const wsyms[] = {
      {"start", abfd->sections, 0, SYM_GLOBAL},
      {"loop", abfd->sections, 4, SYM_LOCAL},
      {"size", xof_abs_section_ptr, 0x10, SYM_GLOBAL},
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(syms[i]->name, wsyms[i].name);
    EXPECT_EQ(syms[i]->section, wsyms[i].section) << wsyms[i].name;
    EXPECT_EQ(syms[i]->value, wsyms[i].value) << wsyms[i].name;
    EXPECT_EQ(syms[i]->flags, wsyms[i].flags) << wsyms[i].name;
    EXPECT_EQ(syms[i]->the_xof, abfd);
  }
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(Tekhex, ALengthNotInHexEndsTheFile) {
  xof *abfd =
      open_text("stop.tek", "%153DE4.bss14200042100\n%XX3325.text\n%163406.after1\n", nullptr);
  ASSERT_NE(abfd, nullptr);
  ASSERT_EQ(abfd->section_count, 1u);
  EXPECT_STREQ(abfd->sections->name, ".bss");
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(Tekhex, DamagedRecordsAreRefused) {
  const struct {
    const char *what;
    const char *text;
    xof_error_type error;
  } cases[] = {
      {"symbol type 5", "%153D85.text53sym41000\n", xof_error_wrong_format},
      {"an odd count of data digits", "%0B600410004\n", xof_error_wrong_format},
      {"data that is not hex", "%0C600410004G\n", xof_error_wrong_format},
      {"an address that is not hex", "%0C60041G0041\n", xof_error_wrong_format},
      {"a length below 5", "%04600\n", xof_error_wrong_format},
      {"a range that runs backwards", "%153DE4.bss14200041000\n", xof_error_wrong_format},
      {"a range for the absolute section", "%103005*ABS*11014\n", xof_error_wrong_format},
      {"a name longer than the body", "%0B3009.text\n", xof_error_wrong_format},
      {"an unknown entry", "%0C3005.textX\n", xof_error_wrong_format},
      {"a body cut short", "%153DE4.bss142", xof_error_file_truncated},
      {"a header cut short", "%153DE4.bss14200042100\n%1533", xof_error_file_truncated},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    memimg::write_file("bad.tek", c.text);
    xof *abfd = xof_openr("bad.tek", "tekhex");
    ASSERT_NE(abfd, nullptr);
    xof_set_error(xof_error_no_error);
    EXPECT_EQ(tekhex_vec._xof_check_format[xof_object](abfd), nullptr);
    EXPECT_EQ(xof_get_error(), c.error);
    // Nothing of a refused file is kept.
    EXPECT_EQ(abfd->sections, nullptr);
    EXPECT_EQ(abfd->symcount, 0u);
    EXPECT_TRUE(xof_close(abfd));
  }
}

TEST_F(Tekhex, NumbersAndNamesAreWrittenShort) {
  xof *out = output("names.tek");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(add_section(out, "a", 0, 5, SECT_ALLOCATE), nullptr);
  ASSERT_NE(add_section(out, "start", 0x1000, 0x12344678, SECT_ALLOCATE), nullptr);
  // Only the low 32 bits of an address, and 16 characters of a name, are kept.
  ASSERT_NE(add_section(out, "abcdefghijklmnopqrst", 0x100000000, 0, SECT_ALLOCATE), nullptr);
  asymbol *sym = out->xvec->_xof_make_empty_symbol(out);
  sym->name = "";
  sym->flags = SYM_GLOBAL;
  sym->section = xof_abs_section_ptr;
  asymbol *syms[] = {sym, nullptr};
  ASSERT_TRUE(xof_set_symtab(out, syms, 1));
  ASSERT_TRUE(xof_close(out));
  EXPECT_EQ(read_file("names.tek"), "%0C3401a11015\n"
                                    "%1A3565start141000812345678\n"
                                    "%1B30A0abcdefghijklmnop11010\n"
                                    "%103625*ABS*21$10\n"
                                    "%0781010\n");
}

TEST_F(Tekhex, OnlyLinesWithANonZeroByteAreWrittenNewestChunkFirst) {
  xof *out = output("data.tek");
  ASSERT_NE(out, nullptr);
  asection *sec = add_section(out, ".a", 0, 0x4000);
  ASSERT_NE(sec, nullptr);
  std::string bytes(0x4000, '\0');
  bytes[0x10] = 0x42;
  bytes[0x2005] = 0x41;
  ASSERT_TRUE(xof_set_section_contents(out, sec, bytes.data(), 0, bytes.size()));
  ASSERT_TRUE(xof_close(out));
  EXPECT_EQ(read_file("data.tek"),
            "%4A61F420000000000000410000000000000000000000000000000000000000000000000000\n"
            "%47618100000000000000000000000000000000042000000000000000000000000000000\n"
            "%1035E2.a11044000\n"
            "%0781010\n");
}

TEST_F(Tekhex, SymbolsTakeTheTypeDigitOfTheirClass) {
  xof *out = output("syms.tek");
  ASSERT_NE(out, nullptr);
  asection *text = add_section(out, ".text", 0x1000, 0x10, SECT_ALLOCATE | SECT_HOLDS_CODE);
  asection *data = add_section(out, ".data", 0x2000, 0x10, SECT_ALLOCATE | SECT_HOLDS_DATA);
  asection *rodata = add_section(out, ".rodata", 0x3000, 0x10,
                                 SECT_ALLOCATE | SECT_HOLDS_DATA | SECT_NOT_WRITABLE);
  asection *bss = add_section(out, ".bss", 0x4000, 0x10, SECT_ALLOCATE);
  ASSERT_TRUE(text && data && rodata && bss);

  const struct {
    const char *name;
    asection *section;
    flagword flags;
  } defs[] = {
      {"gt", text, SYM_GLOBAL},
      {"lt", text, SYM_LOCAL},
      {"gd", data, SYM_GLOBAL},
      {"ld", data, SYM_LOCAL},
      {"gb", bss, SYM_GLOBAL},
      {"lb", bss, SYM_LOCAL},
      {"ga", xof_abs_section_ptr, SYM_GLOBAL},
      {"la", xof_abs_section_ptr, SYM_LOCAL},
      // Classes that have no digit of their own go by binding and section.
      {"gr", rodata, SYM_GLOBAL},
      {"lr", rodata, SYM_LOCAL},
      {"wt", text, SYM_WEAK},
      // Neither an undefined weak symbol nor one of class '?' is written.
      {"wu", xof_und_section_ptr, SYM_WEAK},
      {"nf", text, 0},
  };
  std::vector<asymbol *> syms;
  for (const auto &d : defs) {
    asymbol *s = out->xvec->_xof_make_empty_symbol(out);
    s->name = d.name;
    s->section = d.section;
    s->flags = d.flags;
    s->value = d.section == xof_abs_section_ptr ? 0x44 : 4;
    syms.push_back(s);
  }
  syms.push_back(nullptr);
  ASSERT_TRUE(xof_set_symtab(out, syms.data(), syms.size() - 1));
  ASSERT_TRUE(xof_close(out));
  EXPECT_EQ(read_file("syms.tek"), "%163225.text14100041010\n"
                                   "%163F95.data14200042010\n"
                                   "%1836E7.rodata14300043010\n"
                                   "%153E24.bss14400044010\n"
                                   "%1438B5.text32gt41004\n"
                                   "%143945.text72lt41004\n"
                                   "%143525.data42gd42004\n"
                                   "%1435B5.data82ld42004\n"
                                   "%133374.bss42gb44004\n"
                                   "%133404.bss82lb44004\n"
                                   "%123A05*ABS*22ga244\n"
                                   "%123A95*ABS*62la244\n"
                                   "%163D47.rodata42gr43004\n"
                                   "%163DD7.rodata82lr43004\n"
                                   "%1439B5.text32wt41004\n"
                                   "%0781010\n");
}

TEST_F(Tekhex, ALinkedSymbolIsWrittenInItsOutputSection) {
  xof *out = output("linked.tek");
  xof *in = output("input.tek");
  ASSERT_TRUE(out && in);
  asection *text = add_section(out, ".text", 0x1000, 0x10, SECT_ALLOCATE);
  asection *part = add_section(in, ".text.part", 0, 4, SECT_ALLOCATE);
  ASSERT_TRUE(text && part);
  part->output_section = text;
  part->output_offset = 8;
  asymbol *sym = out->xvec->_xof_make_empty_symbol(out);
  sym->name = "sym";
  sym->section = part;
  sym->flags = SYM_GLOBAL;
  sym->value = 2;
  asymbol *syms[] = {sym, nullptr};
  ASSERT_TRUE(xof_set_symtab(out, syms, 1));
  ASSERT_TRUE(xof_close(out));
  EXPECT_EQ(read_file("linked.tek"), "%163225.text14100041010\n%153D85.text33sym4100A\n%0781010\n");
  EXPECT_TRUE(xof_close(in));
}

TEST_F(Tekhex, UndefinedAndCommonSymbolsCannotBeWritten) {
  for (asection *section : {xof_und_section_ptr, xof_com_section_ptr}) {
    SCOPED_TRACE(section->name);
    xof *out = output("undef.tek");
    ASSERT_NE(out, nullptr);
    asymbol *sym = out->xvec->_xof_make_empty_symbol(out);
    sym->name = "missing";
    sym->section = section;
    sym->flags = section == xof_com_section_ptr ? SYM_GLOBAL : 0;
    asymbol *syms[] = {sym, nullptr};
    ASSERT_TRUE(xof_set_symtab(out, syms, 1));
    EXPECT_FALSE(xof_close(out));
    EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
    EXPECT_TRUE(xof_close_all_done(out));
  }
}

TEST_F(Tekhex, ContentsOfAnUnallocatedSectionAreRefused) {
  xof *out = output("note.tek");
  ASSERT_NE(out, nullptr);
  asection *note = add_section(out, ".note", 0, 2, SECT_CONTENTS_PRESENT);
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(xof_set_section_contents(out, note, "ab", 0, 2));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], "note.tek: section `.note' is neither loaded nor allocated");
  EXPECT_TRUE(xof_close(out));
}

TEST_F(Tekhex, WrittenRecordsReadBack) {
  xof *out = output("trip.tek");
  ASSERT_NE(out, nullptr);
  asection *text = add_section(out, ".text", 0x1ff0, 0x30);
  asection *data = add_section(out, ".data", 0x8000, 3);
  ASSERT_TRUE(text && data);
  std::string code;
  for (int i = 0; i < 0x30; ++i)
    code.push_back(static_cast<char>(i * 5 + 1));
  ASSERT_TRUE(xof_set_section_contents(out, data, "\0x\0", 0, 3));
  ASSERT_TRUE(xof_set_section_contents(out, text, code.data(), 0, code.size()));
  asymbol *sym = out->xvec->_xof_make_empty_symbol(out);
  sym->name = "entry";
  sym->section = text;
  sym->flags = SYM_GLOBAL;
  sym->value = 0x14;
  asymbol *syms[] = {sym, nullptr};
  ASSERT_TRUE(xof_set_symtab(out, syms, 1));
  ASSERT_TRUE(xof_close(out));

  xof *in = xof_openr("trip.tek", nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(xof_check_format(in, xof_object));
  asection *rtext = xof_get_section_by_name(in, ".text");
  asection *rdata = xof_get_section_by_name(in, ".data");
  ASSERT_TRUE(rtext && rdata);
  EXPECT_EQ(rtext->vma, 0x1ff0u);
  EXPECT_EQ(contents(in, rtext), code);
  EXPECT_EQ(contents(in, rdata), std::string("\0x\0", 3));
  asymbol *rsyms[2];
  ASSERT_EQ(in->xvec->_xof_canonicalize_symtab(in, rsyms), 1);
  EXPECT_STREQ(rsyms[0]->name, "entry");
  EXPECT_EQ(rsyms[0]->section, rtext);
  EXPECT_EQ(rsyms[0]->value, 0x14u);
  EXPECT_TRUE(xof_close(in));
}

} // namespace
