// Recognising ELF files and reading their headers, notes and version records,
// on small images made here.
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/xof/elf_test_vectors.h"
#include "xof/format.h"

namespace {

using bytes = std::vector<unsigned char>;

// Writes the low n bytes of v at off, lowest byte first, growing b with zero bytes when the field
// would pass its end. It never shrinks b, so the same call either appends a field or patches one
// already laid down: put(b, 60, 7, 2) leaves 07 00 at bytes 60 and 61.
void put(bytes &b, size_t off, uint64_t v, int n) {
  if (b.size() < off + n)
    b.resize(off + n);
  for (int i = 0; i < n; i++)
    b[off + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A little-endian ELFCLASS64 image: the named sections (index 1 up), then a
// section-name table, then the section headers.
struct elf_image {
  // The tables below fill this by position, so the order of the fields matters: in {".symtab",
  // SHT_SYMTAB, 0, symbols, 1, 1, 24} the last three are link, info and entsize. Offset and size
  // are not given here; build() works them out.
  struct section {
    std::string name;
    uint32_t type;
    uint64_t flags = 0;
    bytes data = {};
    uint32_t link = 0, info = 0;
    uint64_t entsize = 0, addr = 0;
  };
  uint16_t type = ET_REL, machine = EM_X86_64;
  unsigned char osabi = 0;
  std::vector<section> sections;
  std::vector<Elf_Internal_Phdr> phdrs;

  // Where the section headers start in the last image built.
  size_t shoff = 0;

  // Lays out the 64-byte file header, the program headers, the section contents and then the
  // section headers, and fills in the file header last, once the offsets are known. Element i of
  // sections gets index i + 1 in the file, because header 0 is the null header, and .shstrtab
  // takes the last index.
  bytes build() {
    bytes b(64);
    size_t phoff = phdrs.empty() ? 0 : b.size();
    for (const Elf_Internal_Phdr &p : phdrs) {
      // The entry's start is fixed before the first put(), since each put() grows b and a fresh
      // b.size() would move along with it.
      size_t o = b.size();
      put(b, o, p.p_type, 4);
      put(b, o + 4, p.p_flags, 4);
      put(b, o + 8, p.p_offset, 8);
      put(b, o + 16, p.p_vaddr, 8);
      put(b, o + 24, p.p_paddr, 8);
      put(b, o + 32, p.p_filesz, 8);
      put(b, o + 40, p.p_memsz, 8);
      put(b, o + 48, p.p_align, 8);
    }
    // The name table is added to a copy, so sections stays as the caller left it and an image can
    // be changed and built again.
    std::vector<section> all = sections;
    // Offset 0 must be an empty name, as the null header's zero sh_name refers to it.
    bytes names(1, 0);
    std::vector<size_t> name_offsets;
    for (section &s : all) {
      name_offsets.push_back(names.size());
      names.insert(names.end(), s.name.begin(), s.name.end());
      names.push_back(0);
    }
    // The table has to hold its own name before it is copied into its section. sizeof counts the
    // terminating zero, so ten bytes go in.
    name_offsets.push_back(names.size());
    const char shstrtab[] = ".shstrtab";
    names.insert(names.end(), shstrtab, shstrtab + sizeof shstrtab);
    all.push_back({".shstrtab", SHT_STRTAB, 0, names});

    std::vector<size_t> offsets;
    for (const section &s : all) {
      // Rounds up to a multiple of 8: three bytes of contents placed at 64 end at 67, and the next
      // section starts at 72.
      b.resize((b.size() + 7) & ~size_t{7});
      offsets.push_back(b.size());
      // A SHT_NOBITS section still gets an offset, and its data still gives sh_size, but none of
      // its bytes go into the file.
      if (s.type != SHT_NOBITS)
        b.insert(b.end(), s.data.begin(), s.data.end());
    }
    b.resize((b.size() + 7) & ~size_t{7});
    shoff = b.size();
    // There is one header more than there are sections. resize() zeroes them all, and header 0 is
    // left that way.
    b.resize(shoff + 64 * (all.size() + 1));
    for (size_t i = 0; i < all.size(); i++) {
      size_t o = shoff + 64 * (i + 1);
      put(b, o, name_offsets[i], 4);
      put(b, o + 4, all[i].type, 4);
      put(b, o + 8, all[i].flags, 8);
      put(b, o + 16, all[i].addr, 8);
      put(b, o + 24, offsets[i], 8);
      put(b, o + 32, all[i].data.size(), 8);
      put(b, o + 40, all[i].link, 4);
      put(b, o + 44, all[i].info, 4);
      // sh_addralign is 1 for every section; a test that wants another value patches byte 48 of
      // the header in the built image.
      put(b, o + 48, 1, 8);
      put(b, o + 56, all[i].entsize, 8);
    }
    const unsigned char ident[16] = {0x7f,       'E',         'L',        'F',
                                     ELFCLASS64, ELFDATA2LSB, EV_CURRENT, osabi};
    memcpy(b.data(), ident, 16);
    put(b, 16, type, 2);
    put(b, 18, machine, 2);
    put(b, 20, EV_CURRENT, 4);
    put(b, 32, phoff, 8);
    put(b, 40, shoff, 8);
    put(b, 52, 64, 2);
    put(b, 54, 56, 2);
    put(b, 56, phdrs.size(), 2);
    put(b, 58, 64, 2);
    // The count includes the null header, and the name table's index is the last one.
    // small_object() has five sections, so it gets 7 here and 6 below.
    put(b, 60, all.size() + 1, 2);
    put(b, 62, all.size(), 2);
    return b;
  }
};

bytes zeros(size_t n) { return bytes(n, 0); }

// Each test builds an image, passes it to recognise() and then looks at the file left open in
// abfd. Another recognise() closes that file first, so tdata and section pointers taken before it
// must not be used after it.
class ElfObject : public testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(KN_TEST_TMPDIR);
    // The running test's name keeps the files of different tests apart when they run side by side.
    path = std::string(KN_TEST_TMPDIR) + "/elf_object_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".o";
  }
  // The file is closed before it is removed. A test that closes abfd itself has to set it to null,
  // or it would be closed twice.
  void TearDown() override {
    if (abfd != nullptr)
      xof_close(abfd);
    std::filesystem::remove(path);
  }

  // Opens the image; the vector that claimed it, or null.
  const xof_target *recognise(const bytes &image) {
    if (abfd != nullptr)
      xof_close(abfd);
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // before the file is opened for reading.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<long>(image.size()));
    abfd = xof_openr(path.c_str(), nullptr);
    if (abfd == nullptr || !xof_check_format(abfd, xof_object))
      return nullptr;
    return abfd->xvec;
  }

  asection *section(const char *name) { return xof_get_section_by_name(abfd, name); }

  elftest::use_test_vectors vectors;
  std::string path;
  xof *abfd = nullptr;
};

// .strtab, .text, .rela.text, .symtab (two symbols, one local), .data
elf_image small_object() {
  elf_image image;
  // Two 24-byte entries; the first stays all zero as the null symbol, and byte 24 is the second
  // one's st_name.
  bytes symbols = zeros(48);
  put(symbols, 24, 1, 4); // the second symbol is named "f"
  // The relocations link to .symtab (4) and apply to .text (2), and 48 bytes of 24-byte entries
  // make two. The symbol table links to .strtab (1), with its info of 1 saying that the first
  // non-local symbol is number 1.
  image.sections = {
      {".strtab", SHT_STRTAB, 0, {0, 'f', 0}},
      {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, zeros(16)},
      {".rela.text", SHT_RELA, SHF_INFO_LINK, zeros(48), 4, 2, 24},
      {".symtab", SHT_SYMTAB, 0, symbols, 1, 1, 24},
      {".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, zeros(8)},
  };
  return image;
}

// The string table comes at index 1, ahead of the symbol table that names it, so its role can't be
// known from headers already read. It must still end up as the symbol table's strings and not as a
// section.
TEST_F(ElfObject, StringTableBeforeItsSymbolTable) {
  ASSERT_EQ(recognise(small_object().build()), &elftest::x86_64_vec);
  elf_obj_tdata *tdata = elf_tdata(abfd);
  EXPECT_EQ(tdata->symtab_section, 4u);
  EXPECT_EQ(tdata->strtab_hdr.sh_size, 3u);
  // The header array points at the copy in tdata, so a lookup by index and strtab_hdr see the same
  // header.
  EXPECT_EQ(elf_elfsections(abfd)[1], &tdata->strtab_hdr);
  EXPECT_EQ(xof_section_from_elf_index(abfd, 1), nullptr);
  EXPECT_EQ(abfd->section_count, 2u); // .text and .data
  EXPECT_NE(abfd->flags & OBJ_HAS_SYMBOLS, 0u);

  asection *text = section(".text");
  ASSERT_NE(text, nullptr);
  // 48 bytes of relocations at 24 each. The count is set on .text, and .rela.text makes no section
  // of its own.
  EXPECT_EQ(text->reloc_count, 2u);
  EXPECT_TRUE(text->use_rela_p);
  EXPECT_EQ(text->flags,
            static_cast<flagword>(SECT_CONTENTS_PRESENT | SECT_ALLOCATE | SECT_LOADABLE |
                                  SECT_NOT_WRITABLE | SECT_HOLDS_CODE | SECT_HAS_RELOCS));
  ASSERT_NE(elf_section_data(text)->rel_hdr, nullptr);
  EXPECT_EQ(elf_section_data(text)->rel_hdr->sh_size, 48u);
  EXPECT_NE(abfd->flags & OBJ_HAS_RELOCS, 0u);
  EXPECT_EQ(xof_section_from_elf_index(abfd, SHN_ABS), nullptr);
}

// A host-order file's headers are loaded as they lie: each field of every header
// reads as the target's byte-order conversion reads it, high bits included.
TEST_F(ElfObject, HeadersReadAsTheTargetConvertsThem) {
  elf_image image = small_object();
  // The values have high bits set, or need more than 32 bits, so that a sign extension or a
  // truncation would show.
  image.sections[4].addr = 0x8000000000001230ull;
  image.sections[4].info = 0xdeadbeef;
  image.sections[4].entsize = 0x123456789ull;
  bytes b = image.build();
  // build() always writes an alignment of 1, so the field is patched in the image: header 5 is
  // .data, and sh_addralign is at byte 48.
  put(b, image.shoff + 64 * 5 + 48, 0x40000000000ull, 8); // sh_addralign of .data
  ASSERT_EQ(recognise(b), &elftest::x86_64_vec);
  for (unsigned int i = 1; i < elf_numsections(abfd); i++) {
    Elf_Internal_Shdr want{};
    // The reference is the conversion routine run on the very bytes that were written to the file.
    elfcode<elf64_traits>::swap_shdr_in(
        abfd, reinterpret_cast<const Elf64_External_Shdr *>(b.data() + image.shoff + 64 * i),
        &want);
    const Elf_Internal_Shdr *got = elf_elfsections(abfd)[i];
    EXPECT_EQ(got->sh_name, want.sh_name) << i;
    EXPECT_EQ(got->sh_type, want.sh_type) << i;
    EXPECT_EQ(got->sh_flags, want.sh_flags) << i;
    EXPECT_EQ(got->sh_addr, want.sh_addr) << i;
    EXPECT_EQ(got->sh_offset, want.sh_offset) << i;
    EXPECT_EQ(got->sh_size, want.sh_size) << i;
    EXPECT_EQ(got->sh_link, want.sh_link) << i;
    EXPECT_EQ(got->sh_info, want.sh_info) << i;
    EXPECT_EQ(got->sh_addralign, want.sh_addralign) << i;
    EXPECT_EQ(got->sh_entsize, want.sh_entsize) << i;
  }
  // The loop only compares two readings with each other. These constants also catch both being
  // wrong in the same way.
  const Elf_Internal_Shdr &data = elf_section_data(section(".data"))->this_hdr;
  EXPECT_EQ(data.sh_addr, 0x8000000000001230ull);
  EXPECT_EQ(data.sh_info, 0xdeadbeefu);
  EXPECT_EQ(data.sh_entsize, 0x123456789ull);
  EXPECT_EQ(data.sh_addralign, 0x40000000000ull);
}

// Finding out what a string table is for means following links, and one that names itself leads
// nowhere. The file has to be refused instead of the link being followed without end.
TEST_F(ElfObject, StringTableLinkingToItselfIsRefused) {
  elf_image image = small_object();
  image.sections[3].link = 2; // .symtab no longer names .strtab
  image.sections[0].link = 1; // .strtab names itself
  EXPECT_EQ(recognise(image.build()), nullptr);
}

TEST_F(ElfObject, RelocationsAgainstTheDynamicSymbolsStayASection) {
  elf_image image = small_object();
  image.sections.push_back({".dynsym", SHT_DYNSYM, SHF_ALLOC, zeros(24), 1, 1, 24});
  // .dynsym was pushed on the end, so its index is 6. Relocations that link to it are not the ones
  // .symtab serves, so .text gets no count and .rela.text remains visible as a section.
  image.sections[2].link = 6;
  ASSERT_NE(recognise(image.build()), nullptr);
  EXPECT_EQ(section(".text")->reloc_count, 0u);
  ASSERT_NE(section(".rela.text"), nullptr);
  EXPECT_EQ(elf_section_data(section(".rela.text"))->this_hdr.sh_type, SHT_RELA);
}

// When e_shnum is 0, the real count is in sh_size of header 0; when e_shstrndx is 0xffff, the real
// index is in its sh_link. The file must read just as it did with 7 and 6 written directly.
TEST_F(ElfObject, SectionCountAndNameIndexEscapes) {
  elf_image image = small_object();
  bytes b = image.build();
  // One byte of each field is enough, as both values are far below 256.
  uint16_t count = b[60], shstrndx = b[62];
  put(b, 60, 0, 2);
  put(b, 62, 0xffff, 2);
  put(b, image.shoff + 32, count, 8);    // sh_size of header 0
  put(b, image.shoff + 40, shstrndx, 4); // sh_link of header 0
  ASSERT_NE(recognise(b), nullptr);
  EXPECT_EQ(elf_numsections(abfd), count);
  EXPECT_EQ(elf_elfheader(abfd)->e_shstrndx, shstrndx);
  EXPECT_NE(section(".data"), nullptr);

  // Now neither place gives a count, although the file header still points at section headers.
  put(b, image.shoff + 32, 0, 8); // an escaped count of 0
  EXPECT_EQ(recognise(b), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_file_not_recognized);
}

// The Solaris ordering marks in sh_link are known to the x86 vectors only.
TEST_F(ElfObject, OrderingMarkInALinkField) {
  elf_image image = small_object();
  image.sections[4].link = 0xff00;
  EXPECT_EQ(recognise(image.build()), &elftest::x86_64_vec);
  image.machine = 0x1234; // a machine no vector names: the generic vector's
  EXPECT_EQ(recognise(image.build()), nullptr);
  image.sections[4].link = 0;
  EXPECT_EQ(recognise(image.build()), &elftest::little64_vec);
}

TEST_F(ElfObject, OsAbiNeutralVectorClaimsALinuxObject) {
  elf_image image = small_object();
  image.osabi = ELFOSABI_LINUX;
  EXPECT_EQ(recognise(image.build()), &elftest::x86_64_vec);
}

// A section's load address is its distance into the segment added to p_paddr: .bss lies 0x10 past
// p_vaddr, so it gets 0x8000 + 0x10 = 0x8010. It lies beyond the 16 file bytes but within p_memsz,
// which is 0x30 = 16 + 32.
TEST_F(ElfObject, LoadAddressesFromTheSegments) {
  elf_image image;
  image.type = ET_EXEC;
  image.sections = {
      {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, zeros(16), 0, 0, 0, 0x401000},
      {".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, zeros(32), 0, 0, 0, 0x401010},
  };
  // This is 120, already a multiple of 8, so build() puts .text exactly here; another program
  // header would move it. The address 0x401000 is a multiple of 0x1000 and 120 is not, which is
  // what the last check relies on.
  size_t text_off = 64 + 56; // after the one program header
  image.phdrs = {{.p_type = PT_LOAD,
                  .p_flags = PF_R | PF_X,
                  .p_offset = text_off,
                  .p_vaddr = 0x401000,
                  .p_paddr = 0x8000,
                  .p_filesz = 16,
                  .p_memsz = 0x30,
                  .p_align = 8}};
  ASSERT_NE(recognise(image.build()), nullptr);
  EXPECT_NE(abfd->flags & OBJ_EXECUTABLE, 0u);
  EXPECT_EQ(section(".text")->vma, 0x401000u);
  EXPECT_EQ(section(".text")->lma, 0x8000u);
  EXPECT_EQ(section(".bss")->lma, 0x8010u);
  // Misaligned against the page size in the file: not demand paged.
  EXPECT_EQ(abfd->flags & OBJ_DEMAND_PAGED, 0u);
}

// Builds one note: three 4-byte words, then the name and the descriptor, each padded to a multiple
// of 4. The words hold the unpadded sizes. namesz counts the terminating zero and may not exceed
// strlen(name) + 1, since that many bytes are copied. "GNUX" with 5 and a 4-byte descriptor takes
// 12 + 8 + 4 = 24 bytes.
bytes note(const char *name, uint32_t namesz, uint32_t type, const bytes &desc) {
  bytes n(12);
  put(n, 0, namesz, 4);
  put(n, 4, desc.size(), 4);
  put(n, 8, type, 4);
  n.insert(n.end(), name, name + namesz);
  n.resize((n.size() + 3) & ~size_t{3});
  n.insert(n.end(), desc.begin(), desc.end());
  n.resize((n.size() + 3) & ~size_t{3});
  return n;
}

TEST_F(ElfObject, BuildIdNoteOfAnObject) {
  bytes id(20);
  // All bytes differ, so an ID read from the wrong place can't compare equal.
  for (int i = 0; i < 20; i++)
    id[i] = static_cast<unsigned char>(i + 1);
  // The reader has to step over this 20-byte note to reach the build ID behind it.
  bytes area = note("GNU", 4, 1, {1, 2, 3, 4}); // another GNU note first
  bytes build_id = note("GNU", 4, NT_GNU_BUILD_ID, id);
  area.insert(area.end(), build_id.begin(), build_id.end());
  elf_image image = small_object();
  image.sections.push_back({".note.gnu.build-id", SHT_NOTE, SHF_ALLOC, area});
  ASSERT_NE(recognise(image.build()), nullptr);
  ASSERT_EQ(elf_tdata(abfd)->build_id_size, 20u);
  EXPECT_EQ(memcmp(elf_tdata(abfd)->build_id, id.data(), 20), 0);
}

// The size is checked for failing areas too, since a build ID found before the damage is kept.
struct notes_case {
  const char *what;
  bytes area;
  bool ok;
  xof_size_type build_id_size;
};

TEST_F(ElfObject, NoteAreas) {
  ASSERT_NE(recognise(small_object().build()), nullptr);
  bytes stray = note("GNU", 4, NT_GNU_BUILD_ID, {9, 9, 9, 9});
  // Seven bytes cannot hold a 12-byte note header, so the parse fails, but only after the whole
  // note before them has given its 4-byte ID.
  stray.resize(stray.size() + 7);
  bytes long_name = note("GNU", 4, 1, {});
  // The name now claims 16 bytes, while only 4 follow the 12-byte header.
  put(long_name, 0, 16, 4);
  bytes long_desc = note("GNU", 4, NT_GNU_BUILD_ID, {1, 2, 3, 4});
  // The descriptor claims 8 bytes where 4 are left, so no part of it may be taken as an ID.
  put(long_desc, 4, 8, 4);
  const notes_case cases[] = {
      {"empty", {}, true, 0},
      {"build ID", note("GNU", 4, NT_GNU_BUILD_ID, {1, 2, 3, 4}), true, 4},
      {"longer owner", note("GNUX", 5, NT_GNU_BUILD_ID, {1, 2, 3, 4}), true, 0},
      {"7 stray bytes", stray, false, 4},
      {"name past the end", long_name, false, 0},
      {"descriptor past the end", long_desc, false, 0},
      {"short header", {1, 2, 3}, false, 0},
  };
  for (const notes_case &c : cases) {
    // All cases share one open file, so the size found by an earlier case has to be cleared.
    elf_tdata(abfd)->build_id_size = 0;
    // The case is const and the parser takes a plain char pointer, so it gets a copy. For the
    // empty area the pointer may be null, with a size of 0.
    bytes area = c.area;
    EXPECT_EQ(elf_parse_notes(abfd, reinterpret_cast<char *>(area.data()), area.size(), 0), c.ok)
        << c.what;
    EXPECT_EQ(elf_tdata(abfd)->build_id_size, c.build_id_size) << c.what;
  }
}

// A shared object with .dynstr, .gnu.version_d (versions 1 and 2) and
// .gnu.version_r (one file needing version 4).
elf_image versioned_library() {
  bytes strings = {0};
  // Appends a string with its terminating zero and answers its offset. After the leading zero, the
  // offsets come out as 1, 9, 12 and 20.
  auto add = [&](const char *s) {
    uint32_t off = static_cast<uint32_t>(strings.size());
    strings.insert(strings.end(), s, s + strlen(s) + 1);
    return off;
  };
  uint32_t lib = add("libt.so"), v1 = add("V1"), needed = add("libn.so"), n1 = add("N1");
  // Two definitions of 20 bytes, each followed by its 8-byte name record. The fields not written
  // stay zero.
  bytes verdef(56);
  // Base definition libt.so, then V1 with one name.
  put(verdef, 0, 1, 2);
  put(verdef, 2, VER_FLG_BASE, 2);
  put(verdef, 4, 1, 2);
  put(verdef, 6, 1, 2);
  // vd_aux and vd_next count from the start of their own record: the name record is at 20 and the
  // next definition at 28.
  put(verdef, 12, 20, 4);
  put(verdef, 16, 28, 4);
  put(verdef, 20, lib, 4);
  // The second definition has number 2. Its vd_next at byte 44 stays 0, which ends the chain.
  put(verdef, 28, 1, 2);
  put(verdef, 32, 2, 2);
  put(verdef, 34, 1, 2);
  put(verdef, 40, 20, 4);
  put(verdef, 48, v1, 4);
  // One 16-byte file record and one 16-byte version record, which vn_aux places at 16.
  bytes verneed(32);
  put(verneed, 0, 1, 2);
  put(verneed, 2, 1, 2);
  put(verneed, 4, needed, 4);
  put(verneed, 8, 16, 4);
  // The needed version is number 4, leaving 3 unused between it and the definitions.
  // BaseVersionAfterTheHighestNumber depends on that gap.
  put(verneed, 16 + 6, 4, 2);
  put(verneed, 16 + 8, n1, 4);
  elf_image image;
  image.type = ET_DYN;
  // Both version sections link to .dynstr at index 1, and their info holds the number of records:
  // two definitions and one needed file.
  image.sections = {
      {".dynstr", SHT_STRTAB, SHF_ALLOC, strings},
      {".gnu.version_d", SHT_GNU_verdef, SHF_ALLOC, verdef, 1, 2},
      {".gnu.version_r", SHT_GNU_verneed, SHF_ALLOC, verneed, 1, 1},
  };
  return image;
}

TEST_F(ElfObject, VersionDefinitionsAndNeeds) {
  ASSERT_NE(recognise(versioned_library().build()), nullptr);
  elf_obj_tdata *tdata = elf_tdata(abfd);
  ASSERT_TRUE(_xof_elf_slurp_version_tables(abfd, false));
  ASSERT_EQ(tdata->cverdefs, 2u);
  EXPECT_STREQ(tdata->verdef[0].vd_nodename, "libt.so");
  // The definitions are chained by pointers within the array, and the last pointer is null.
  EXPECT_EQ(tdata->verdef[0].vd_nextdef, &tdata->verdef[1]);
  EXPECT_STREQ(tdata->verdef[1].vd_nodename, "V1");
  EXPECT_EQ(tdata->verdef[1].vd_nextdef, nullptr);
  ASSERT_EQ(tdata->cverrefs, 1u);
  EXPECT_STREQ(tdata->verref[0].vn_filename, "libn.so");
  ASSERT_NE(tdata->verref[0].vn_auxptr, nullptr);
  EXPECT_STREQ(tdata->verref[0].vn_auxptr->vna_nodename, "N1");
}

// With a base version: one number past both the definitions and the needs.
TEST_F(ElfObject, BaseVersionAfterTheHighestNumber) {
  ASSERT_NE(recognise(versioned_library().build()), nullptr);
  elf_obj_tdata *tdata = elf_tdata(abfd);
  // The image has no dynamic section to supply the library's name, so it is set by hand.
  tdata->dt_name = "libt.so.1";
  ASSERT_TRUE(_xof_elf_slurp_version_tables(abfd, true));
  // The highest number in use is 4, from the needs, so the base version becomes 5. An entry lies
  // at its number less one, so the array has five, and numbers 3 and 4 are left without a name.
  ASSERT_EQ(tdata->cverdefs, 5u);
  EXPECT_EQ(tdata->verdef[4].vd_ndx, 5u);
  EXPECT_STREQ(tdata->verdef[4].vd_nodename, "libt.so.1");
  EXPECT_STREQ(tdata->verdef[4].vd_auxptr->vda_nodename, "libt.so.1");
  EXPECT_EQ(tdata->verdef[2].vd_nodename, nullptr);

  // Neither definitions nor needs: the base version is number 3.
  elf_image plain = versioned_library();
  // Only .dynstr is left. The next recognise() closes the first file, which is why tdata is
  // fetched anew instead of reusing the pointer above.
  plain.sections.resize(1);
  ASSERT_NE(recognise(plain.build()), nullptr);
  elf_tdata(abfd)->dt_name = "libt.so.1";
  ASSERT_TRUE(_xof_elf_slurp_version_tables(abfd, true));
  EXPECT_EQ(elf_tdata(abfd)->cverdefs, 3u);
  EXPECT_EQ(elf_tdata(abfd)->verdef[2].vd_ndx, 3u);
}

TEST_F(ElfObject, DamagedVersionRecordsAreDropped) {
  elf_image zero_index = versioned_library();
  put(zero_index.sections[1].data, 28 + 4, 0, 2); // V1 gets vd_ndx 0
  ASSERT_NE(recognise(zero_index.build()), nullptr);
  EXPECT_FALSE(_xof_elf_slurp_version_tables(abfd, false));
  // A failed read leaves neither the array nor its count behind, so a later reader can't walk
  // half-filled records.
  EXPECT_EQ(elf_tdata(abfd)->verdef, nullptr);
  EXPECT_EQ(elf_tdata(abfd)->cverdefs, 0u);

  elf_image far_aux = versioned_library();
  // The section is 32 bytes long, so an offset of 32 is the first that lies outside it.
  put(far_aux.sections[2].data, 8, 32, 4); // vn_aux past the section
  ASSERT_NE(recognise(far_aux.build()), nullptr);
  EXPECT_FALSE(_xof_elf_slurp_version_tables(abfd, false));
  EXPECT_EQ(elf_tdata(abfd)->verref, nullptr);
  EXPECT_EQ(elf_tdata(abfd)->cverrefs, 0u);

  // A count of definitions the section has no room for is refused at once, not walked
  // four billion times over the last record.
  elf_image huge_count = versioned_library();
  // The info field is the count. 56 bytes have room for no more than two definitions with a name
  // each.
  huge_count.sections[1].info = 0xffffffffu;
  put(huge_count.sections[1].data, 28 + 16, 0, 4); // V1 has no next
  ASSERT_NE(recognise(huge_count.build()), nullptr);
  EXPECT_FALSE(_xof_elf_slurp_version_tables(abfd, false));
  EXPECT_EQ(elf_tdata(abfd)->verdef, nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
}

// The formats of the reports made while reading.
std::vector<std::string> reports;
// Keeps the format and never reads the arguments, so the tests compare messages with their %
// fields still in place.
void record_format(const char *fmt, ...) { reports.push_back(fmt); }

TEST_F(ElfObject, StringLookup) {
  ASSERT_NE(recognise(small_object().build()), nullptr);
  EXPECT_STREQ(xof_elf_string_from_elf_section(abfd, 1, 1), "f");
  // Offset 0 is the empty name even when the section index is out of range; any other offset there
  // fails.
  EXPECT_STREQ(xof_elf_string_from_elf_section(abfd, 999, 0), "");
  EXPECT_EQ(xof_elf_string_from_elf_section(abfd, 999, 1), nullptr);
  reports.clear();
  xof_error_handler_type saved = xof_set_error_handler(record_format);
  EXPECT_EQ(xof_elf_string_from_elf_section(abfd, 1, 3), nullptr); // the table's size
  // The old handler is put back before the checks, since a failing ASSERT would leave the test
  // early.
  xof_set_error_handler(saved);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "%B: invalid string offset %u >= %lu for section `%s'");
}

// The section is pushed onto small_object(), so it becomes index 6, and links to 4 and 5 mean
// .symtab and .data.
struct header_case {
  const char *what;
  elf_image::section section;
  bool recognised;
};

TEST_F(ElfObject, HeadersThatMustHaveTheirShape) {
  // Group entries must be 4 bytes and fill the section evenly, version symbols must be 2 bytes,
  // and a 64-bit RELA entry is 24.
  const header_case cases[] = {
      {"group", {".group", SHT_GROUP, 0, zeros(8), 4, 1, 4}, true},
      {"group of 8-byte entries", {".group", SHT_GROUP, 0, zeros(16), 4, 1, 8}, false},
      {"group of 6 bytes", {".group", SHT_GROUP, 0, zeros(6), 4, 1, 4}, false},
      {"version symbols", {".gnu.version", SHT_GNU_versym, SHF_ALLOC, zeros(4), 0, 0, 2}, true},
      {"4-byte version symbols", {".gnu.version", SHT_GNU_versym, 0, zeros(4), 0, 0, 4}, false},
      {"relocations of 16 bytes", {".rela.data", SHT_RELA, 0, zeros(32), 4, 5, 16}, false},
  };
  for (const header_case &c : cases) {
    elf_image image = small_object();
    image.sections.push_back(c.section);
    // Only whether the file was claimed is compared, not which vector claimed it.
    EXPECT_EQ(recognise(image.build()) != nullptr, c.recognised) << c.what;
  }
  elf_image image = small_object();
  image.sections.push_back(cases[0].section);
  ASSERT_NE(recognise(image.build()), nullptr);
  EXPECT_EQ(section(".group")->flags,
            static_cast<flagword>(SECT_GROUP_TABLE | SECT_DROP_FROM_OUTPUT | SECT_CONTENTS_PRESENT |
                                  SECT_NOT_WRITABLE));
}

// A .dynamic whose link is no string table takes the dynamic symbols' one.
TEST_F(ElfObject, DynamicSectionLinkRepaired) {
  elf_image image = versioned_library();
  image.sections.push_back({".dynsym", SHT_DYNSYM, SHF_ALLOC, zeros(24), 1, 1, 24});
  // .dynsym is index 4 and .dynamic links to it, though a string table belongs there. The repaired
  // link is 1, the one .dynsym itself gives.
  image.sections.push_back({".dynamic", SHT_DYNAMIC, SHF_ALLOC | SHF_WRITE, zeros(16), 4, 0, 16});
  ASSERT_NE(recognise(image.build()), nullptr);
  EXPECT_EQ(elf_section_data(section(".dynamic"))->this_hdr.sh_link, 1u);
  EXPECT_EQ(elf_tdata(abfd)->dynsymtab_section, 4u);
  EXPECT_EQ(elf_tdata(abfd)->dynstrtab_hdr.sh_size,
            elf_section_data(section(".dynstr"))->this_hdr.sh_size);
}

// When the back end refuses a type, its range decides.
xof_boolean refuse(xof *, Elf_Internal_Shdr *, const char *, int) { return false; }

TEST_F(ElfObject, TypesTheBackEndRefuses) {
  // The back end and the vector are copied, so the hook can be replaced without changing the
  // shared ones.
  elf_backend_data bed = elftest::x86_64_bed;
  bed.elf_backend_section_from_shdr = refuse;
  xof_target vec = elftest::x86_64_vec;
  vec.backend_data = &bed;
  const xof_target *list[] = {&vec, nullptr};
  // The list holds only the altered vector, so no other one can claim the files.
  xof_target_vector = list;
  xof_default_vector[0] = &vec;

  // Pairs with the same type differ in one flag: SHF_ALLOC for the application range,
  // SHF_OS_NONCONFORMING for the OS range. The processor type is refused with no flags set, and
  // 0x20 belongs to none of these ranges.
  struct {
    uint32_t type;
    uint64_t flags;
    const char *report; // null: a section is made
  } cases[] = {
      {0x80000001, SHF_ALLOC,
       "%B: don't know how to handle allocated, application specific section `%s' [0x%8x]"},
      {0x80000001, 0, nullptr},
      {0x70000001, 0, "%B: don't know how to handle processor specific section `%s' [0x%8x]"},
      {0x60000001, SHF_OS_NONCONFORMING,
       "%B: don't know how to handle OS specific section `%s' [0x%8x]"},
      {0x60000001, 0, nullptr},
      {0x20, 0, "%B: don't know how to handle section `%s' [0x%8x]"},
  };
  for (const auto &c : cases) {
    elf_image image = small_object();
    image.sections.push_back({".odd", c.type, c.flags, zeros(4)});
    // Cleared for each case, so that a size of 1 below means one report for this file.
    reports.clear();
    xof_error_handler_type saved = xof_set_error_handler(record_format);
    const xof_target *claimed = recognise(image.build());
    xof_set_error_handler(saved);
    if (c.report == nullptr) {
      EXPECT_NE(claimed, nullptr) << std::hex << c.type;
      EXPECT_TRUE(reports.empty()) << std::hex << c.type;
    } else {
      EXPECT_EQ(claimed, nullptr) << std::hex << c.type;
      ASSERT_EQ(reports.size(), 1u) << std::hex << c.type;
      EXPECT_EQ(reports[0], c.report);
    }
  }
  // The file's vector lives in this frame.
  xof_close(abfd);
  // Null keeps TearDown() from closing it again.
  abfd = nullptr;
}

} // namespace
