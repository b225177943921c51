// Section groups: member rings and signatures read from llvm-mc objects,
// corrupt group tables, shrinking and filling group tables.
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "elf/common.h"
#include "elf_files.h"
#include "xof/elflink.h"

namespace {

class ElfGroups : public elffiles::ElfFiles {
protected:
  static std::vector<std::string> ring(asection *start) {
    std::vector<std::string> names;
    asection *s = start;
    do {
      names.push_back(s->name);
      s = elf_section_data(s)->next_in_group;
    } while (s != nullptr && s != start && names.size() < 20);
    return names;
  }

  // Overwrites 4 bytes at OFFSET of FILE (little-endian).
  static void patch32(const std::string &file, long offset, uint32_t value) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    char b[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    f.write(b, 4);
  }
};

const char comdat_source[] = R"(
  .section .text.f,"axG",@progbits,f,comdat
  .globl f
f: call g
  .section .data.f,"awG",@progbits,f,comdat
  .quad f
  .section .text.h,"axG",@progbits,h,comdat
h: ret
  .section .meta,"ao",@progbits,.text.h
  .byte 1
)";

TEST_F(ElfGroups, ComdatMembersFormRingsNamedBySignature) {
  xof *abfd = open(assemble("c.s", comdat_source));
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  EXPECT_EQ(elf_tdata(abfd)->num_group, 2);

  asection *text_f = xof_get_section_by_name(abfd, ".text.f");
  asection *data_f = xof_get_section_by_name(abfd, ".data.f");
  ASSERT_NE(text_f, nullptr);
  EXPECT_STREQ(elf_group_name(elf_section_data(text_f)), "f");
  EXPECT_STREQ(elf_group_name(elf_section_data(data_f)), "f");
  std::vector<std::string> members = ring(text_f);
  EXPECT_EQ(std::set<std::string>(members.begin(), members.end()),
            (std::set<std::string>{".text.f", ".data.f"}));

  // The group section: comdat, pointing into its ring, and each member knows it.
  asection *group = elf_sec_group(elf_section_data(text_f));
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->name, ".group");
  EXPECT_NE(group->flags & SECT_COMDAT, 0u);
  EXPECT_NE(group->flags & SECT_GROUP_TABLE, 0u);
  EXPECT_TRUE(xof_elf_is_group_section(abfd, group));
  EXPECT_EQ(elf_sec_group(elf_section_data(data_f)), group);
  // .rela.text.f is attached to .text.f: its 4 bytes leave the table.
  EXPECT_EQ(group->size, 12u);

  asection *text_h = xof_get_section_by_name(abfd, ".text.h");
  EXPECT_STREQ(elf_group_name(elf_section_data(text_h)), "h");
  EXPECT_EQ(ring(text_h), std::vector<std::string>{".text.h"});
  EXPECT_FALSE(xof_elf_is_group_section(abfd, xof_get_section_by_name(abfd, ".meta")));
  EXPECT_EQ(elf_linked_to(elf_section_data(xof_get_section_by_name(abfd, ".meta"))), text_h);
  // The group sections, with their rings, need no side record.
  EXPECT_EQ(elf_section_data(group)->extra, nullptr);
}

// A file's headers are read into buffers that the next file's reading reuses:
// what the first file keeps (its table of headers, the relocation headers of
// its sections, its group tables) must still say the same after a second,
// different file was read.
TEST_F(ElfGroups, HeadersOutliveTheNextFileRead) {
  xof *abfd = open(assemble("c.s", comdat_source));
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  struct seen {
    unsigned int type;
    xof_size_type size;
    asection *sec;
  };
  auto look = [](const Elf_Internal_Shdr *h) { return seen{h->sh_type, h->sh_size, h->xof_section}; };
  std::vector<seen> before;
  for (unsigned int i = 0; i < elf_numsections(abfd); i++)
    before.push_back(look(elf_elfsections(abfd)[i]));
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    if (elf_section_data(s)->rel_hdr != nullptr)
      before.push_back(look(elf_section_data(s)->rel_hdr));
  ASSERT_EQ(elf_tdata(abfd)->num_group, 2);
  for (int g = 0; g < 2; g++) {
    const Elf_Internal_Shdr *group = elf_tdata(abfd)->group_sect_ptr[g];
    auto *table = reinterpret_cast<const Elf_Internal_Group *>(group->contents);
    for (xof_size_type j = 1; j < group->sh_size / 4; j++)
      before.push_back(look(table[j].shdr));
  }
  // Kept headers that point into reused buffers would read as the second file's,
  // which has fewer headers, of other types and sizes.
  std::string other;
  for (int i = 0; i < 5; i++)
    other += "  .section .x" + std::to_string(i) + ",\"aw\",@nobits\n  .zero " +
             std::to_string(i + 3) + "\n";
  ASSERT_NE(open(assemble("other.s", other)), nullptr);

  size_t k = 0;
  auto same = [&](const Elf_Internal_Shdr *h) {
    ASSERT_LT(k, before.size());
    EXPECT_EQ(h->sh_type, before[k].type) << k;
    EXPECT_EQ(h->sh_size, before[k].size) << k;
    EXPECT_EQ(h->xof_section, before[k].sec) << k;
    k++;
  };
  for (unsigned int i = 0; i < elf_numsections(abfd); i++)
    same(elf_elfsections(abfd)[i]);
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    if (elf_section_data(s)->rel_hdr != nullptr)
      same(elf_section_data(s)->rel_hdr);
  for (int g = 0; g < 2; g++) {
    const Elf_Internal_Shdr *group = elf_tdata(abfd)->group_sect_ptr[g];
    auto *table = reinterpret_cast<const Elf_Internal_Group *>(group->contents);
    for (xof_size_type j = 1; j < group->sh_size / 4; j++)
      same(table[j].shdr);
  }
  EXPECT_EQ(k, before.size());
  // The section made from a header and the table's entry are one record.
  asection *text_f = xof_get_section_by_name(abfd, ".text.f");
  ASSERT_NE(text_f, nullptr);
  EXPECT_EQ(elf_elfsections(abfd)[elf_section_data(text_f)->this_idx]->xof_section, text_f);
  EXPECT_EQ(elf_section_data(text_f)->rel_hdr->sh_type, SHT_RELA);
}

// The first .group header of the object, found by llvm-readelf's numbers.
struct GroupHeader {
  long table_offset;   // file offset of the group's table
  long shdr_offset;    // file offset of its section header
  long headers_offset; // file offset of section header 0
};

GroupHeader first_group(const std::string &obj) {
  std::string out = obj + ".txt";
  std::string cmd = "llvm-readelf -S -W " + obj + " > " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  std::string line;
  GroupHeader g = {-1, -1, -1};
  int index = -1;
  while (std::getline(in, line)) {
    if (line.find(" .group ") == std::string::npos)
      continue;
    size_t open = line.find('[');
    index = std::stoi(line.substr(open + 1));
    // Name, type, address, then the offset.
    char name[64], type[64];
    unsigned long addr, off;
    sscanf(line.c_str() + line.find(']') + 1, "%63s %63s %lx %lx", name, type, &addr, &off);
    g.table_offset = static_cast<long>(off);
    break;
  }
  cmd = "llvm-readelf -h " + obj + " > " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream hin(out);
  while (std::getline(hin, line))
    if (line.find("Start of section headers:") != std::string::npos) {
      g.headers_offset = std::stol(line.substr(line.find(':') + 1));
      g.shdr_offset = g.headers_offset + 64L * index;
    }
  return g;
}

std::string messages;
void record(const char *fmt, ...) {
  messages += fmt;
  messages += '\n';
}

struct Corruption {
  const char *what;
  // 0: table entry 1, 1: sh_info, 2: sh_link, 3: sh_size, 4: table entry 1 and header 0
  // a copy of the group's header
  int field;
  uint32_t value;
  bool recognised;
  const char *message;
};

class ElfGroupsCorrupt : public ElfGroups, public testing::WithParamInterface<Corruption> {};

TEST_P(ElfGroupsCorrupt, GivesAClearResult) {
  const Corruption &c = GetParam();
  std::string obj = assemble("c.s", comdat_source);
  GroupHeader g = first_group(obj);
  ASSERT_GE(g.table_offset, 0);
  switch (c.field) {
  case 0:
    patch32(obj, g.table_offset + 4, c.value);
    break;
  case 1:
    patch32(obj, g.shdr_offset + 44, c.value);
    break;
  case 2:
    patch32(obj, g.shdr_offset + 40, c.value);
    break;
  case 3:
    patch32(obj, g.shdr_offset + 32, c.value);
    break;
  case 4: {
    std::fstream f(obj, std::ios::in | std::ios::out | std::ios::binary);
    char header[64];
    f.seekg(g.shdr_offset);
    f.read(header, sizeof header);
    f.seekp(g.headers_offset);
    f.write(header, sizeof header);
    f.close();
    patch32(obj, g.table_offset + 4, c.value);
    break;
  }
  }
  messages.clear();
  xof_error_handler_type saved = xof_set_error_handler(record);
  xof *abfd = open(obj, "elf64-little");
  xof_set_error_handler(saved);
  EXPECT_EQ(abfd != nullptr, c.recognised) << c.what;
  EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
}

INSTANTIATE_TEST_SUITE_P(Cases, ElfGroupsCorrupt,
                         testing::Values(
                             // The member becomes header 0, which the group cannot hold.
                             Corruption{"member index past the headers", 0, 0x1234, false,
                                        "%B: invalid SHT_GROUP entry"},
                             Corruption{"signature past the symbol table", 1, 0x1000, false, ""},
                             Corruption{"signature table is not a symbol table", 2, 1, false, ""},
                             // Found by fuzzing: the member sections after it walked a group
                             // list with the unread table still in it.
                             Corruption{"table larger than the file", 3, 0xfa0008, false,
                                        "%B: Corrupt size field in group section header: 0x%lx"},
                             // Found by fuzzing: header 0, which is no section, was taken for
                             // a group, and the member that became header 0 was reported
                             // under the name of that group's missing section.
                             Corruption{"header 0 shaped as a group", 4, 0x1234, false,
                                        "%B: invalid SHT_GROUP entry"}));

TEST_F(ElfGroups, FixupShrinksOnceForADroppedMember) {
  xof *abfd = open(assemble("c.s", comdat_source));
  ASSERT_NE(abfd, nullptr);
  asection *text_f = xof_get_section_by_name(abfd, ".text.f");
  asection *data_f = xof_get_section_by_name(abfd, ".data.f");
  asection *group = elf_sec_group(elf_section_data(text_f));
  asection *discarded = xof_abs_section_ptr;
  asection *out = xof_get_section_by_name(abfd, ".text.h"); // any section stands for an output
  group->output_section = out;
  text_f->output_section = out;
  data_f->output_section = discarded;
  ASSERT_TRUE(_xof_elf_fixup_group_sections(abfd, discarded));
  EXPECT_EQ(group->size, 8u);
  ASSERT_TRUE(_xof_elf_fixup_group_sections(abfd, discarded));
  EXPECT_EQ(group->size, 8u);
  EXPECT_EQ(xof_section_rawsize(group), 12u);
}

TEST_F(ElfGroups, SetContentsWritesFlagWordThenMembersBackwards) {
  xof *abfd = open(assemble("c.s", comdat_source));
  ASSERT_NE(abfd, nullptr);
  asection *text_f = xof_get_section_by_name(abfd, ".text.f");
  asection *group = elf_sec_group(elf_section_data(text_f));
  // Fill as for an output whose members keep their input indices.
  text_f->output_section = text_f;
  asection *data_f = xof_get_section_by_name(abfd, ".data.f");
  data_f->output_section = data_f;
  group->size = 12;
  group->contents = nullptr;
  elf_section_data(group)->this_hdr.sh_info = 7; // already numbered
  xof_boolean failed = false;
  xof_elf_set_group_contents(abfd, group, &failed);
  ASSERT_FALSE(failed);
  ASSERT_NE(group->contents, nullptr);
  std::vector<uint32_t> words;
  for (int i = 0; i < 3; i++)
    words.push_back(static_cast<uint32_t>(xof_getl32(group->contents + 4 * i)));
  EXPECT_EQ(words[0], GRP_COMDAT);
  std::set<uint32_t> members(words.begin() + 1, words.end());
  EXPECT_EQ(members,
            (std::set<uint32_t>{static_cast<uint32_t>(elf_section_data(text_f)->this_idx),
                                static_cast<uint32_t>(elf_section_data(data_f)->this_idx)}));
}

// The final link marks a global signature with -2; its output index comes
// from the link hash entry of the input group's signature symbol.
TEST_F(ElfGroups, GlobalSignatureTakesTheEntrysOutputIndex) {
  xof *abfd = open(assemble("c.s", comdat_source));
  ASSERT_NE(abfd, nullptr);
  asection *text_f = xof_get_section_by_name(abfd, ".text.f");
  asection *data_f = xof_get_section_by_name(abfd, ".data.f");
  asection *igroup = elf_sec_group(elf_section_data(text_f));
  unsigned int symndx = elf_section_data(igroup)->this_hdr.sh_info;
  unsigned int first_global = elf_tdata(abfd)->symtab_hdr.sh_info;
  ASSERT_GE(symndx, first_global);

  elf_link_hash_entry real = {}, alias = {};
  elf_link_kind(&real) = xof_link_hash_defined;
  real.indx = 5;
  elf_link_kind(&alias) = xof_link_hash_indirect;
  elf_root(&alias)->u.i.link = &real;
  size_t globals = elf_tdata(abfd)->symtab_hdr.sh_size / 24 - first_global;
  auto **hashes = static_cast<elf_link_hash_entry **>(
      xof_zalloc2(abfd, globals, sizeof(elf_link_hash_entry *)));
  hashes[symndx - first_global] = &alias;
  elf_tdata(abfd)->sym_hashes = hashes;

  // An output group whose ring holds the input members.
  asection *ogroup = xof_make_section_with_flags(abfd, ".ogroup", SECT_GROUP_TABLE);
  ogroup->size = 12;
  elf_section_data(ogroup)->this_hdr.sh_info = static_cast<unsigned int>(-2);
  elf_section_data(ogroup)->next_in_group = text_f;
  text_f->output_section = text_f;
  data_f->output_section = data_f;
  xof_boolean failed = false;
  xof_elf_set_group_contents(abfd, ogroup, &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(elf_section_data(ogroup)->this_hdr.sh_info, 5u);
}

TEST_F(ElfGroups, TooManyMembersForTheTableStopBeforeWriting) {
  xof *abfd = open(assemble("c.s", comdat_source));
  ASSERT_NE(abfd, nullptr);
  asection *text_f = xof_get_section_by_name(abfd, ".text.f");
  asection *group = elf_sec_group(elf_section_data(text_f));
  text_f->output_section = text_f;
  xof_get_section_by_name(abfd, ".data.f")->output_section = text_f;
  group->size = 8; // room for the flag word and one member only
  group->contents = nullptr;
  elf_section_data(group)->this_hdr.sh_info = 7;
  xof_boolean failed = false;
  EXPECT_EXIT(xof_elf_set_group_contents(abfd, group, &failed), testing::ExitedWithCode(1),
              "internal error");
}

} // namespace
