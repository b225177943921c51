// .eh_frame editing on objects made by llvm-mc and clang: parsing (and the
// sections it refuses), pruning the FDEs of discarded code, CIE merging,
// the pc-relative conversions of shared output, the offset map, the writer
// and the .eh_frame_hdr table.
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "elf_files.h"
#include "xof/elf-eh-frame.h"
#include "xof/elflink-final.h"

namespace {

// Messages are kept as format strings with %B and %A unexpanded, so a test can compare them
// exactly without knowing the file names.
std::vector<std::string> messages;
void on_einfo(const char *fmt, ...) { messages.push_back(fmt); }
const xof_link_callbacks callbacks = {.einfo = on_einfo};

// Approves every input without looking at its relocations, so loading objects needs no
// machine-specific scan.
xof_boolean scan_ok(xof *, xof_link_info *, asection *, const Elf_Internal_Rela *) { return true; }
// Reports success and stores nothing. The tests read the output from the buffers that
// output_section() attaches to the sections.
xof_boolean accept_contents(xof *, asection *, const void *, file_ptr, xof_size_type) {
  return true;
}

// The section a relocation names: a local symbol's section, or a global's definition.
asection *mark_hook(asection *sec, xof_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *h,
                    Elf_Internal_Sym *sym) {
  // Without a hash entry the symbol is local, and its section index is resolved in the file that
  // owns the relocated section. A global that is not defined yields null.
  if (h == nullptr)
    return xof_section_from_elf_index(sec->owner, sym->st_shndx);
  if (elf_link_kind(h) == xof_link_hash_defined || elf_link_kind(h) == xof_link_hash_defweak)
    return elf_root(h)->u.def.section;
  return nullptr;
}

// Whether the relocation at OFFSET names a symbol of a discarded section.
xof_boolean code_deleted(xof_vma offset, void *data) {
  // Moves the cookie's position forward and never back, so offsets have to be asked for in
  // ascending order and cookie_for() rewinds before each pass. A match leaves the position on the
  // relocation, so the same offset can be asked again. An offset without a relocation counts as
  // not deleted.
  auto *cookie = static_cast<elf_reloc_cookie *>(data);
  for (; cookie->rel < cookie->relend && cookie->rel->r_offset <= offset; cookie->rel++) {
    if (cookie->rel->r_offset != offset)
      continue;
    xof_size_type r = cookie->rel->r_info >> cookie->r_sym_shift;
    // Indexes below locsymcount are local symbols. The others are looked up among the hash
    // entries, which start at extsymoff, after following indirect links to the final entry.
    if (r < cookie->locsymcount) {
      asection *s = xof_section_from_elf_index(cookie->axof, cookie->locsyms[r].st_shndx);
      return s != nullptr && elf_discarded_section(s);
    }
    elf_link_hash_entry *h = elf_follow_links(cookie->sym_hashes[r - cookie->extsymoff]);
    return elf_link_kind(h) == xof_link_hash_defined &&
           elf_discarded_section(elf_root(h)->u.def.section);
  }
  return false;
}

// One hand-written CIE "zR" (FDE encoding ENC) with trailing DW_CFA_nops.
std::string cie_zr(const std::string &label, const std::string &enc) {
  // The result is 24 bytes long: 4 + 4 + 1 + 3 + 5 + 7, the last two being nops. The encoding byte
  // is at offset 16. An FDE placed right behind it starts at 24, which many offsets in the tests
  // rely on.
  return label + ":\n.long " + label + "_end - " + label +
         " - 4\n.long 0\n.byte 1\n.asciz \"zR\"\n"
         ".byte 1, 0x78, 16, 1, " +
         enc + "\n.byte 0x0c, 7, 8, 0x90, 1, 0, 0\n" + label + "_end:\n";
}

// One FDE of CIE at label CIE for FUNC, with a 4-byte pc-relative location.
std::string fde_pcrel(const std::string &label, const std::string &cie, const std::string &func) {
  // An FDE of 20 bytes, with its location 8 bytes in. The second word is the distance from that
  // word itself back to the CIE, so an FDE at 24 with its CIE at 0 holds 28.
  return label + ":\n.long " + label + "_end - " + label + " - 4\n.long " + label + " + 4 - " +
         cie + "\n.long " + func + " - .\n.long 1\n.byte 0\n.byte 0, 0, 0\n" + label + "_end:\n";
}

class EhFrame : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    // The back end and the vector are copied, so a test can replace single hooks without changing
    // the library's own tables for later tests.
    bed = *static_cast<const elf_backend_data *>(generic->backend_data);
    bed.check_relocs = scan_ok;
    bed.gc_mark_hook = mark_hook;
    bed.elf_machine_code = elf32 ? EM_386 : EM_X86_64;
    vec = *generic;
    vec.backend_data = &bed;
    vec._xof_link_add_symbols = xof_elf_link_add_symbols;
    vec._xof_set_section_contents = accept_contents;
    messages.clear();
    names.push_back(path("out"));
    output = xof_openw(names.back().c_str(), generic->name);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(xof_set_format(output, xof_object));
    output->xvec = &vec;
    info.output_xof = output;
    info.callbacks = &callbacks;
    info.keep_memory = 1;
    info.hash = _xof_elf_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
    // Points at the link that will receive the next input, so the inputs keep the order in which
    // they were added.
    tail = &info.input_xofs;
  }
  void TearDown() override {
    _xof_elf_link_hash_table_free(info.hash);
    // The output gets its unchanged vector back, so closing does not go through the functions
    // replaced in SetUp().
    output->xvec = generic;
    xof_close_all_done(output);
    ElfFiles::TearDown();
  }

  eh_frame_hdr_info &hdr() { return elf_hash_table(&info)->eh_info; }

  asection *output_section(const std::string &name) {
    if (outputs.count(name) == 0) {
      asection *osec = xof_make_section_anyway_with_flags(
          output, xof_strdup_in(name), SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
      // The 0xee filling shows up any byte that was not written, so a check for zero padding
      // cannot pass by luck.
      buffers.emplace_back(buffer_size, 0xee);
      osec->contents = buffers.back().data();
      // Unless a test has chosen an address, sections get 0x1000, 0x2000 and so on in the order
      // they are created. The size is read before the new entry is added.
      osec->vma = vmas.count(name) != 0 ? vmas[name] : 0x1000 * (outputs.size() + 1);
      outputs[name] = osec;
    }
    return outputs[name];
  }
  // Keeps a copy of S for the life of the fixture. The list never moves its elements, so the
  // returned pointer stays valid while more names are added.
  const char *xof_strdup_in(const std::string &s) {
    names.push_back(s);
    return names.back().c_str();
  }

  // Assembles TEXT, adds it to the link and maps its sections by name; the
  // sections named in DISCARD go to *ABS*, .eh_frame to OUT_EH.
  xof *add(const std::string &text, const std::set<std::string> &discard = {},
           const std::string &out_eh = ".eh_frame") {
    std::string obj = assemble(std::to_string(inputs.size()) + ".s", text,
                               elf32 ? "i386-pc-linux-gnu" : "x86_64-pc-linux-gnu");
    return add_object(obj, discard, out_eh);
  }
  // Loads an object file and gives its sections output sections, as a linker script would. It
  // comes before prune_all(), which works only on the inputs registered here.
  xof *add_object(const std::string &obj, const std::set<std::string> &discard = {},
                  const std::string &out_eh = ".eh_frame") {
    names.push_back(obj);
    xof *abfd = open(names.back());
    EXPECT_NE(abfd, nullptr);
    if (abfd == nullptr)
      return nullptr;
    // The vector has to be swapped before the symbols are added, because that step calls the
    // replaced hooks.
    abfd->xvec = &vec;
    EXPECT_TRUE(xof_elf_link_add_symbols(abfd, &info));
    *tail = abfd;
    tail = &abfd->link_next;
    for (asection *s = abfd->sections; s != nullptr; s = s->next) {
      // Sections that take no memory keep a null output section, which prune_all() later skips.
      if ((s->flags & SECT_ALLOCATE) == 0)
        continue;
      if (discard.count(s->name) != 0) {
        s->output_section = xof_abs_section_ptr;
        continue;
      }
      bool eh = strcmp(s->name, ".eh_frame") == 0;
      s->output_section = output_section(eh ? out_eh : s->name);
      if (eh) {
        // All but the last .eh_frame of an output section have a successor.
        if (last_eh.count(out_eh) != 0)
          last_eh[out_eh]->map_head.s = reinterpret_cast<lang_statement_union *>(&marker);
        // Remembers the newest .eh_frame for this output section. When another arrives, the lines
        // above give the older one a non-null successor, which is how the last one can be told
        // apart.
        last_eh[out_eh] = s;
      }
    }
    inputs.push_back({abfd, xof_get_section_by_name(abfd, ".eh_frame"), {}});
    return abfd;
  }

  // EH is null for an object without an .eh_frame, and the loops over the inputs skip it. The
  // cookie is kept here so that the local symbols are read once and used again in the pruning
  // pass.
  struct input {
    xof *abfd;
    asection *eh;
    elf_reloc_cookie cookie;
  };

  // Fills the relocation cookie that both parsing and pruning need. It may be called repeatedly:
  // symbols are read the first time only, and the position returns to the first relocation each
  // time.
  elf_reloc_cookie &cookie_for(input &in) {
    elf_reloc_cookie &c = in.cookie;
    Elf_Internal_Shdr &symtab = elf_tdata(in.abfd)->symtab_hdr;
    c.axof = in.abfd;
    // The symbol table's sh_info is the index of the first global symbol, so it is both the number
    // of locals and the start of the globals.
    c.locsymcount = c.extsymoff = symtab.sh_info;
    c.symcount = symtab.sh_size / get_elf_backend_data(in.abfd)->s->sizeof_sym;
    c.sym_hashes = elf_sym_hashes(in.abfd);
    c.r_sym_shift = elf32 ? 8 : 32;
    if (c.locsyms == nullptr) {
      c.locsyms =
          xof_elf_get_elf_syms(in.abfd, &symtab, c.locsymcount, 0, nullptr, nullptr, nullptr);
      syms.emplace_back(c.locsyms, free);
    }
    // A section without relocations gets a null array, and the end computed below then equals the
    // start, so loops over it do nothing.
    c.rels = in.eh->reloc_count == 0
                 ? nullptr
                 : _xof_elf_link_read_relocs(in.abfd, in.eh, nullptr, nullptr, true);
    c.relend = c.rels + in.eh->reloc_count;
    c.rel = c.rels;
    return c;
  }

  void parse_all() {
    _xof_elf_begin_eh_frame_parsing(&info);
    for (input &in : inputs)
      if (in.eh != nullptr)
        _xof_elf_parse_eh_frame(in.abfd, &info, in.eh, &cookie_for(in));
    _xof_elf_end_eh_frame_parsing(&info);
  }

  // Parses and prunes every input, then places the inputs one after another.
  void prune_all() {
    // All inputs are parsed before the first is pruned, and all are pruned before any is placed,
    // because the offsets depend on the edited sizes.
    parse_all();
    for (input &in : inputs)
      if (in.eh != nullptr)
        _xof_elf_discard_section_eh_frame(in.abfd, &info, in.eh, code_deleted, &cookie_for(in));
    std::map<asection *, xof_vma> next;
    for (input &in : inputs)
      for (asection *s = in.abfd->sections; s != nullptr; s = s->next) {
        if (s->output_section == nullptr || xof_is_abs_section(s->output_section))
          continue;
        xof_vma align = static_cast<xof_vma>(1) << s->alignment_power;
        // Rounds up to the section's alignment: with 8-byte alignment a section after 28 bytes
        // starts at 32. The output size is the end of the last section, with no padding after it.
        s->output_offset = (next[s->output_section] + align - 1) & ~(align - 1);
        next[s->output_section] = s->output_offset + s->size;
        s->output_section->size = next[s->output_section];
      }
  }

  // Writes input IN's edited .eh_frame from its unrelocated contents, with
  // the 4-byte fields at OFFSET set to VALUE as a relocation would.
  void write(input &in, const std::map<xof_vma, uint32_t> &fields = {}) {
    // The size before editing, since in.eh->size has already been changed by pruning. The offsets
    // in FIELDS likewise refer to the unedited contents.
    xof_size_type raw = xof_section_input_size(in.eh);
    // The buffer takes the larger of the two sizes plus some room, because editing can make a
    // section longer, as when a CIE gains an augmentation.
    std::vector<xof_byte> contents(std::max(raw, in.eh->size) + 16);
    ASSERT_TRUE(xof_get_section_contents(in.abfd, in.eh, contents.data(), 0, raw));
    for (auto [offset, value] : fields)
      xof_putl32(value, contents.data() + offset);
    ASSERT_TRUE(_xof_elf_write_section_eh_frame(output, &info, in.eh, contents.data()));
  }

  const xof_byte *out_bytes(const input &in) {
    return in.eh->output_section->contents + in.eh->output_offset;
  }
  static uint32_t word(const xof_byte *p) { return static_cast<uint32_t>(xof_getl32(p)); }

  // Null when the section was left plain, so tests assert on it before looking at entries.
  eh_frame_sec_info *sec_info(const input &in) {
    return in.eh->sec_info_type == SECINFO_EH_FRAME
               ? static_cast<eh_frame_sec_info *>(elf_sec_info(elf_section_data(in.eh)))
               : nullptr;
  }

  // Set by a 32-bit fixture before SetUp.
  bool elf32 = false;
  // The 32-bit fixture points this elsewhere before SetUp() copies the vector and its back end.
  const xof_target *generic = &xof_elf64_little_generic_vec;
  elf_backend_data bed;
  xof_target vec;
  xof *output = nullptr;
  xof_link_info info = {};
  xof **tail = nullptr;
  std::vector<input> inputs;
  std::map<std::string, asection *> outputs;
  // Addresses chosen by a test. They count only if set before the add() or output_section() call
  // that first creates the section.
  std::map<std::string, xof_vma> vmas;
  std::map<std::string, asection *> last_eh;
  std::list<std::vector<xof_byte>> buffers;
  std::list<std::string> names;
  // Owns the symbol arrays that the cookies point into and frees them when the fixture goes.
  std::vector<std::unique_ptr<Elf_Internal_Sym, decltype(&free)>> syms;
  // Only its address is used, as a non-null successor; there is no real statement behind it.
  int marker = 0;
  size_t buffer_size = 4096;
};

// Compared with the unexpanded message, so it has to match the library's format string to the
// character.
const char refused[] = "%P: error in %B(%A); no .eh_frame_hdr table will be created.\n";

const std::string text2 = ".text\nf1: ret\n.p2align 4\nf2: ret\n";

TEST_F(EhFrame, ParsesCiesAndFdes) {
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0x1b") +
      fde_pcrel("a", "c", "f1") + fde_pcrel("b", "c", "f2"));
  parse_all();
  EXPECT_TRUE(messages.empty());
  eh_frame_sec_info *si = sec_info(inputs[0]);
  ASSERT_NE(si, nullptr);
  ASSERT_EQ(si->count, 3u);
  // The two DW_CFA_nops end the CIE and three end each FDE; the sizes leave them out.
  EXPECT_TRUE(si->entry[0].cie);
  // Adds up to 22 of the 24 bytes: length, id, version, augmentation string, the five bytes up to
  // the encoding, and five bytes of real instructions.
  EXPECT_EQ(si->entry[0].size, 4u + 4 + 1 + 3 + 5 + 5);
  EXPECT_EQ(si->entry[1].offset, 24u);
  EXPECT_EQ(si->entry[1].size, 4u + 4 + 4 + 4 + 1);
  EXPECT_EQ(eh_fde_cie(&si->entry[1]), &si->entry[0]);
  EXPECT_EQ(si->entry[1].fde_encoding, 0x1bu);
  // The second FDE's location is the section's second relocation, so its index is 1.
  EXPECT_EQ(si->entry[2].reloc_index, 1u);
  // Parsing alone leaves every entry marked as removed. The pruning pass is what clears the mark
  // on those that are kept.
  for (xof_size_type i = 0; i < si->count; i++)
    EXPECT_TRUE(si->entry[i].removed) << i;
  // Both FDEs describe .text, the later first.
  asection *text = xof_get_section_by_name(inputs[0].abfd, ".text");
  // FDEs are put at the front of the list of the code section they describe, which is why the
  // order is reversed.
  ASSERT_EQ(elf_section_data(text)->fde_list, &si->entry[2]);
  EXPECT_EQ(eh_next_fde(&si->entry[2]), &si->entry[1]);
}

struct refusal_case {
  const char *name;
  std::string eh_frame;
};

class EhFrameRefusal : public EhFrame, public testing::WithParamInterface<refusal_case> {};

TEST_P(EhFrameRefusal, LeavesTheSectionPlainWithTheMessage) {
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + GetParam().eh_frame);
  // Set beforehand so that the test can see the refusal turn it off.
  hdr().table = true;
  parse_all();
  EXPECT_EQ(inputs[0].eh->sec_info_type, SECINFO_PLAIN);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], refused);
  EXPECT_FALSE(hdr().table);
  // An FDE chained before the refusal is not left behind.
  EXPECT_EQ(elf_section_data(xof_get_section_by_name(inputs[0].abfd, ".text"))->fde_list, nullptr);
}

// A CIE with version V, augmentation AUG and augmentation data DATA.
std::string cie(const std::string &v, const std::string &aug, const std::string &data = "",
                const std::string &insns = "0x0c, 7, 8") {
  // The assembler computes the length, so bodies of any size stay consistent. DATA is a complete
  // directive with its newline, and INSNS is a bare list of byte values.
  return "c:\n.long c_end - c - 4\n.long 0\n.byte " + v + "\n.asciz \"" + aug +
         "\"\n.byte 1, 0x78, 16\n" + data + ".byte " + insns + "\nc_end:\n";
}

// Each row should be refused for its own reason. LengthPastEnd claims 100 bytes where 4 are left,
// NoRoomForId has a length of 2 where the id needs 4, and in OperandPastEntry the byte 0x87
// announces a further LEB128 byte that the entry does not have.
INSTANTIATE_TEST_SUITE_P(
    Malformed, EhFrameRefusal,
    testing::Values(
        refusal_case{"Version2", cie("2", "zR", ".byte 1, 0x1b\n") + fde_pcrel("a", "c", "f1")},
        refusal_case{"Augmentation20", cie("1", "zRRRRRRRRRRRRRRRRRRR", ".byte 1, 0x1b\n")},
        refusal_case{"UnknownAugmentation", cie("1", "zX", ".byte 1, 0x1b\n")},
        refusal_case{"Form64", ".long 0xffffffff\n.quad 0\n"},
        refusal_case{"LengthPastEnd", cie_zr("c", "0x1b") + ".long 100\n.long 0\n"},
        refusal_case{"ShortLengthField", cie_zr("c", "0x1b") + ".byte 0, 0\n"},
        refusal_case{"NoRoomForId", cie_zr("c", "0x1b") + ".long 2\n.short 0\n"},
        refusal_case{"FdeWithoutCie", fde_pcrel("a", "a", "f1")},
        refusal_case{"FdeWithoutRelocation",
                     cie_zr("c", "0x1b") +
                         "a:\n.long a_end - a - 4\n.long a + 4 - c\n.long 0\n.long 1\n.byte 0\n"
                         "a_end:\n"},
        refusal_case{"TerminatorNotLast",
                     cie_zr("c", "0x1b") + ".long 0\n" + fde_pcrel("a", "c", "f1")},
        refusal_case{"UnknownCfaOpcode", cie("1", "zR", ".byte 1, 0x1b\n", "0x3f")},
        refusal_case{"OperandPastEntry", cie("1", "zR", ".byte 1, 0x1b\n", "0x0c, 0x87")},
        refusal_case{"SetLocInCie", cie("1", "zR", ".byte 1, 0x1b\n", "0x01, 0, 0, 0, 0")},
        refusal_case{"Version4WrongAddressSize",
                     "c:\n.long c_end - c - 4\n.long 0\n.byte 4\n.asciz \"zR\"\n.byte 4, 0\n"
                     ".byte 1, 0x78, 16, 1, 0x1b\nc_end:\n"},
        refusal_case{"LsdaEncodingWithoutWidth", cie("1", "zLR", ".byte 2, 0x70, 0x1b\n")},
        refusal_case{"PersonalityWithoutRelocation",
                     cie("3", "zPLR", ".byte 7, 0x9b\n") + fde_pcrel("a", "c", "f1")}),
    [](const testing::TestParamInfo<refusal_case> &i) { return std::string(i.param.name); });

struct accepted_case {
  const char *name;
  std::string eh_frame;
  // A zero terminator counts as an entry: a CIE with one makes 2, and a CIE, an FDE and a
  // terminator make 3.
  xof_size_type entries;
};

class EhFrameAccepted : public EhFrame, public testing::WithParamInterface<accepted_case> {};

TEST_P(EhFrameAccepted, Parses) {
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + GetParam().eh_frame);
  parse_all();
  EXPECT_TRUE(messages.empty());
  ASSERT_NE(sec_info(inputs[0]), nullptr);
  EXPECT_EQ(sec_info(inputs[0])->count, GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EhFrameAccepted,
    testing::Values(
        accepted_case{"Version3", cie("3", "zR", ".byte 1, 0x1b\n") + fde_pcrel("a", "c", "f1"), 2},
        accepted_case{"Version4",
                      "c:\n.long c_end - c - 4\n.long 0\n.byte 4\n.asciz \"zR\"\n.byte 8, 0\n"
                      ".byte 1, 0x78, 16, 1, 0x1b\nc_end:\n" +
                          fde_pcrel("a", "c", "f1"),
                      2},
        accepted_case{"SignalFrame", cie("1", "zRS", ".byte 1, 0x1b\n") + fde_pcrel("a", "c", "f1"),
                      2},
        accepted_case{"NoAugmentation", cie("1", "") + ".long 0\n", 2},
        accepted_case{"WithTerminator",
                      cie_zr("c", "0x1b") + fde_pcrel("a", "c", "f1") + ".long 0\n", 3}),
    [](const testing::TestParamInfo<accepted_case> &i) { return std::string(i.param.name); });

// A section holding nothing but the terminator stays plain as well, but silently, in contrast to
// the refusals above.
TEST_F(EhFrame, TerminatorOnlySectionIsNotParsed) {
  add(".section .eh_frame,\"a\",@unwind\n.long 0\n");
  parse_all();
  EXPECT_EQ(inputs[0].eh->sec_info_type, SECINFO_PLAIN);
  EXPECT_TRUE(messages.empty());
}

TEST_F(EhFrame, PruningDropsTheFdeOfDiscardedCode) {
  std::string text = ".section .text.a,\"ax\"\nf1: ret\n.section .text.b,\"ax\"\nf2: ret\n";
  add(text + ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0x1b") +
          fde_pcrel("a", "c", "f1") + fde_pcrel("b", "c", "f2"),
      {".text.a"});
  prune_all();
  input &in = inputs[0];
  eh_frame_sec_info *si = sec_info(in);
  ASSERT_NE(si, nullptr);
  EXPECT_TRUE(si->entry[1].removed);
  EXPECT_FALSE(si->entry[2].removed);
  EXPECT_EQ(hdr().fde_count, 1u);
  // 24 + 20 + 20 in; the CIE (22 bytes) and the kept FDE (17) padded to 8.
  EXPECT_EQ(xof_section_rawsize(in.eh), 64u);
  // The CIE grows from 22 to 24 bytes and the FDE from 17 to 24, as each kept entry is padded to a
  // multiple of 8.
  EXPECT_EQ(in.eh->size, 48u);

  // Pairs an offset in the input with its place after editing. The kept FDE moves from 44 to 24,
  // so 52 becomes 32. Offsets inside the dropped FDE report removal, and those from the old end
  // onwards shift by the 16 bytes saved, so 72 becomes 56.
  struct {
    xof_vma in;
    xof_vma out;
  } map[] = {{0, 0},
             {12, 12},
             {24 + 8, SECOFF_REMOVED},
             {24 + 16, SECOFF_REMOVED},
             {44 + 8, 24 + 8},
             {44 + 12, 24 + 12},
             {64, 48},
             {72, 56}};
  for (auto m : map)
    EXPECT_EQ(_xof_elf_eh_frame_section_offset(output, &info, in.eh, m.in), m.out) << m.in;

  // The kept FDE's pc-relative location moves down 20 bytes.
  write(in, {{52, 0x100}});
  const xof_byte *out = out_bytes(in);
  // A length leaves out its own 4 bytes, so a padded entry of 24 bytes says 20.
  EXPECT_EQ(word(out), 20u);      // CIE length, padded
  EXPECT_EQ(word(out + 24), 20u); // FDE length, padded
  EXPECT_EQ(word(out + 28), 28u); // back to the CIE
  EXPECT_EQ(word(out + 32), 0x100u + 20);
  // Padding is DW_CFA_nop.
  EXPECT_EQ(out[22], 0);
  EXPECT_EQ(out[24 + 17], 0);
  EXPECT_EQ(out[47], 0);
}

TEST_F(EhFrame, IdenticalCiesOfTwoInputsAreKeptOnce) {
  std::string eh =
      ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0x1b") + fde_pcrel("a", "c", "f1");
  add(text2 + eh);
  add(text2 + eh);
  prune_all();
  eh_frame_sec_info *first = sec_info(inputs[0]);
  eh_frame_sec_info *second = sec_info(inputs[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->entry[0].removed);
  EXPECT_TRUE(second->entry[0].u.record->merged);
  // The FDE of the second input now refers to an entry in the first input's records, so the two
  // sections can no longer be handled separately.
  EXPECT_EQ(eh_fde_cie(&second->entry[1]), &first->entry[0]);
  EXPECT_EQ(inputs[1].eh->size, 24u);
  write(inputs[0]);
  write(inputs[1]);
  // The second FDE points back over the first input's CIE and FDE.
  const xof_byte *out = out_bytes(inputs[1]);
  EXPECT_EQ(inputs[1].eh->output_offset, 48u);
  // The field is at 48 + 4 in the output and the shared CIE at 0, so the distance is 52.
  EXPECT_EQ(word(out + 4), 48u + 4);
}

// The first input is the same in every case; a case sets the second input's CIE and the output
// section it goes to.
struct merge_case {
  const char *name;
  std::string second_cie;
  std::string second_output;
  bool merged;
};

class EhFrameMerge : public EhFrame, public testing::WithParamInterface<merge_case> {};

TEST_P(EhFrameMerge, MergesOnlyTheSame) {
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0x1b") +
      fde_pcrel("a", "c", "f1"));
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + GetParam().second_cie +
          fde_pcrel("a", "c", "f1"),
      {}, GetParam().second_output);
  prune_all();
  ASSERT_NE(sec_info(inputs[1]), nullptr);
  EXPECT_EQ(sec_info(inputs[1])->entry[0].removed, GetParam().merged);
}

// OtherOutputSection repeats the very same CIE bytes. It must still be kept, because an FDE finds
// its CIE by a distance within one output section.
INSTANTIATE_TEST_SUITE_P(
    Cies, EhFrameMerge,
    testing::Values(
        merge_case{"Same", cie_zr("c", "0x1b"), ".eh_frame", true},
        merge_case{"OtherOutputSection", cie_zr("c", "0x1b"), ".eh_frame.other", false},
        merge_case{"OtherEncoding", cie_zr("c", "0x03"), ".eh_frame", false},
        merge_case{"OtherInstructions", cie("1", "zR", ".byte 1, 0x1b\n", "0x0c, 7, 16"),
                   ".eh_frame", false},
        merge_case{"OtherAugmentation", cie("1", "zRS", ".byte 1, 0x1b\n"), ".eh_frame", false}),
    [](const testing::TestParamInfo<merge_case> &i) { return std::string(i.param.name); });

// A CIE whose personality routine is PERS.
std::string cie_zpr(const std::string &pers) {
  // The 6 bytes of augmentation data are the personality's encoding, its 4-byte pc-relative
  // address and the FDE encoding. The address leaves a relocation, which is what identifies the
  // routine.
  return "c:\n.long c_end - c - 4\n.long 0\n.byte 1\n.asciz \"zPR\"\n.byte 1, 0x78, 16, 6, 0x1b\n"
         ".long " +
         pers + " - .\n.byte 0x1b\n.byte 0x0c, 7, 8\nc_end:\n";
}

class EhFramePersonality : public EhFrame,
                           public testing::WithParamInterface<std::pair<const char *, bool>> {};

TEST_P(EhFramePersonality, MergesOnlyTheSameRoutine) {
  // Both routines are global and defined in the first input alone. The second input's reference is
  // resolved through the link's hash table, so sameness is judged by symbol and not by the field's
  // bytes.
  add(".text\n.globl p1, p2\np1: ret\np2: ret\nf1: ret\n.section .eh_frame,\"a\",@unwind\n" +
      cie_zpr("p1") + fde_pcrel("a", "c", "f1"));
  add(".text\nf1: ret\n.section .eh_frame,\"a\",@unwind\n" + cie_zpr(GetParam().first) +
      fde_pcrel("a", "c", "f1"));
  prune_all();
  EXPECT_TRUE(messages.empty());
  ASSERT_NE(sec_info(inputs[1]), nullptr);
  EXPECT_EQ(sec_info(inputs[1])->entry[0].u.record->merged, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Routines, EhFramePersonality,
                         testing::Values(std::make_pair("p1", true), std::make_pair("p2", false)));

// Instructions too long to be kept for comparison: CIEs of the same length
// that differ only there must stay apart.
TEST_F(EhFrame, CiesWithLongInstructionsAreNotMerged) {
  std::string insns_a = "0x0c, 7, 8", insns_b = "0x0c, 7, 16";
  // Thirty pairs of remember-state and restore-state bring the instructions to 3 + 60 = 63 bytes
  // in both variants. The difference, 8 against 16, is in the third byte.
  for (int i = 0; i < 30; i++) {
    insns_a += ", 0x0a, 0x0b";
    insns_b += ", 0x0a, 0x0b";
  }
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie("1", "zR", ".byte 1, 0x1b\n", insns_a) +
      fde_pcrel("a", "c", "f1"));
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie("1", "zR", ".byte 1, 0x1b\n", insns_b) +
      fde_pcrel("a", "c", "f1"));
  prune_all();
  ASSERT_NE(sec_info(inputs[1]), nullptr);
  EXPECT_FALSE(sec_info(inputs[1])->entry[0].removed);
  EXPECT_FALSE(sec_info(inputs[1])->entry[0].u.record->merged);
}

TEST_F(EhFrame, OnlyTheLastInputKeepsItsTerminator) {
  std::string eh = ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0x1b") +
                   fde_pcrel("a", "c", "f1") + ".long 0\n";
  add(text2 + eh);
  add(text2 + eh);
  prune_all();
  // Entry 2 is the terminator. A zero length in the middle of the output would end the table for a
  // reader, so the first input has to lose its own.
  EXPECT_TRUE(sec_info(inputs[0])->entry[2].removed);
  EXPECT_FALSE(sec_info(inputs[1])->entry[2].removed);
  EXPECT_EQ(inputs[0].eh->size, 48u);
  // The merged CIE leaves the FDE and the terminator: 8k + 4 bytes, which the writer takes.
  EXPECT_EQ(inputs[1].eh->size, 28u);
  write(inputs[0]);
  write(inputs[1]);
  // The FDE fills the first 24 bytes of this input's output. The buffer held 0xee before, so the
  // zero read here was really written.
  EXPECT_EQ(word(out_bytes(inputs[1]) + 24), 0u);
}

TEST_F(EhFrame, SharedOutputMakesAbsoluteLocationsPcRelative) {
  // Encoding 0 is an absolute pointer, 8 bytes wide here, so the location at 24 + 8 = 32 would
  // need a relocation at run time in a shared object.
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0") +
      "a:\n.long a_end - a - 4\n.long a + 4 - c\n.quad f1\n.quad 1\n.byte 0\na_end:\n");
  info.shared = 1; // after loading: the dynamic sections are not the point here
  prune_all();
  input &in = inputs[0];
  EXPECT_TRUE(messages.empty());
  // The location's relocation is dropped: the writer makes the field pc-relative.
  EXPECT_EQ(_xof_elf_eh_frame_section_offset(output, &info, in.eh, 24 + 8), SECOFF_RELOC_DROPPED);
  xof_vma base = in.eh->output_section->vma + in.eh->output_offset;
  write(in, {{32, 0x1000}});
  const xof_byte *out = out_bytes(in);
  EXPECT_EQ(out[4 + 4 + 1 + 3 + 4], 0x1c); // pc-relative sdata8
  // The absolute address less the address of the field itself. Nothing was removed, so the field
  // is still at 32.
  EXPECT_EQ(xof_getl64(out + 32), 0x1000 - (base + 32));
}

TEST_F(EhFrame, SharedOutputGivesAnEmptyAugmentationzR) {
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie("1", "") +
      "a:\n.long a_end - a - 4\n.long a + 4 - c\n.quad f1\n.quad 1\na_end:\n");
  info.shared = 1; // after loading: the dynamic sections are not the point here
  prune_all();
  input &in = inputs[0];
  eh_frame_sec_info *si = sec_info(in);
  ASSERT_NE(si, nullptr);
  // An empty augmentation has no place for an encoding, so the CIE is to gain one and its FDE the
  // matching length byte.
  EXPECT_TRUE(si->entry[0].u.record->add_fde_encoding);
  EXPECT_TRUE(si->entry[1].add_augmentation_size);
  // The CIE grows from 4+4+1+1+3+3 = 16 to 20, padded to 24; the FDE from 24 to 25, padded to 32.
  EXPECT_EQ(in.eh->size, 24u + 32);
  // In the input the CIE takes 16 bytes, so the FDE's location is at 24; in the output it is at
  // 32.
  write(in, {{16 + 8, 0x1000}});
  const xof_byte *out = out_bytes(in);
  // The string is now three bytes with its NUL, so each field after it lies two bytes further on
  // than before.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(out + 9)), "zR");
  EXPECT_EQ(out[12], 1);    // code alignment
  EXPECT_EQ(out[15], 1);    // augmentation size
  EXPECT_EQ(out[16], 0x1c); // the FDE encoding
  EXPECT_EQ(out[17], 0x0c); // DW_CFA_def_cfa follows
  EXPECT_EQ(word(out + 24), 28u);
  EXPECT_EQ(word(out + 24 + 4), 24u + 4);
  EXPECT_EQ(xof_getl64(out + 24 + 8), 0x1000 - (in.eh->output_section->vma + 24 + 8));
}

TEST_F(EhFrame, SharedOutputKeepsAnAbsoluteLocationItCannotConvert) {
  // A back end that refuses the conversion. The lambda captures nothing, so it can serve as the
  // plain function pointer of the hook.
  bed.elf_backend_can_make_relative_eh_frame = [](xof *, xof_link_info *, asection *) {
    return xof_boolean(false);
  };
  hdr().table = true;
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0") +
      "a:\n.long a_end - a - 4\n.long a + 4 - c\n.quad f1\n.quad 1\n.byte 0\na_end:\n");
  info.shared = 1; // after loading: the dynamic sections are not the point here
  prune_all();
  // A single message of another wording than the parse refusals. The section remains parsed; only
  // the lookup table is given up, as the test's last check shows.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(
      messages[0],
      std::string("%P: fde encoding in %B(%A) prevents .eh_frame_hdr table being created.\n"));
  EXPECT_FALSE(hdr().table);
}

TEST_F(EhFrame, RelocatableLinkLeavesParsedSectionsAlone) {
  info.relocatable = 1;
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0x1b") +
      fde_pcrel("a", "c", "f1"));
  parse_all();
  input &in = inputs[0];
  ASSERT_NE(sec_info(in), nullptr);
  // In a relocatable link the offset map is the identity: the start, a relocated field and the
  // last byte of the first 48 all stay where they were.
  for (xof_vma offset : {0u, 32u, 47u})
    EXPECT_EQ(_xof_elf_eh_frame_section_offset(output, &info, in.eh, offset), offset);
  // prune_all() was not run, so the test places the section itself before writing.
  in.eh->output_offset = 0;
  in.eh->output_section->size = in.eh->size;
  write(in, {{32, 0x1234}});
  EXPECT_EQ(word(out_bytes(in) + 32), 0x1234u);
  // The distance to the CIE is still the 28 of the input, as no entry was moved.
  EXPECT_EQ(word(out_bytes(in) + 28), 28u);
}

TEST_F(EhFrame, SetLocOperandsOfSharedOutputArePcRelative) {
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0") +
      "a:\n.long a_end - a - 4\n.long a + 4 - c\n.quad f1\n.quad 1\n.byte 0\n"
      ".byte 0x01\n.quad f2\na_end:\n");
  info.shared = 1; // after loading: the dynamic sections are not the point here
  prune_all();
  input &in = inputs[0];
  // The operand sits after location, range, augmentation size and opcode.
  xof_vma operand = 24 + 8 + 8 + 8 + 1 + 1;
  // The operand is at 50, inside the FDE's instructions, and uses the FDE's pointer encoding. When
  // the location becomes pc-relative it has to follow, or a reader would decode it wrongly.
  EXPECT_EQ(_xof_elf_eh_frame_section_offset(output, &info, in.eh, operand), SECOFF_RELOC_DROPPED);
  xof_vma base = in.eh->output_section->vma + in.eh->output_offset;
  write(in, {{operand, 0x1010}});
  EXPECT_EQ(xof_getl64(out_bytes(in) + operand), 0x1010 - (base + operand));
}

TEST_F(EhFrame, ClangCxxObjectsShareTheirCies) {
  // Only catcher handles an exception and so needs a personality routine and an LSDA. The function
  // in the second object needs neither, which lets its CIE match a plain one here.
  std::string cxx = "struct E {};\nvoid thrower() { throw E(); }\n"
                    "int catcher() { try { thrower(); } catch (E &) { return 1; } return 0; }\n"
                    "int plain(int x) { return x + 1; }\n";
  std::string a = make("a.cc", cxx,
                       "clang++ -c -O1 -fexceptions -ffunction-sections "
                       "-Wa,-mrelax-relocations=no %s -o %o");
  std::string b = make("b.cc", "int other(int x) { return x * 3; }\n",
                       "clang++ -c -O1 -Wa,-mrelax-relocations=no %s -o %o");
  add_object(a);
  add_object(b);
  prune_all();
  EXPECT_TRUE(messages.empty());
  eh_frame_sec_info *sa = sec_info(inputs[0]);
  eh_frame_sec_info *sb = sec_info(inputs[1]);
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sb, nullptr);
  // Three functions in the first object and one in the second.
  EXPECT_EQ(hdr().fde_count, 4u);
  // catcher's FDE points at a CIE with a personality and an LSDA.
  asection *catcher = xof_get_section_by_name(inputs[0].abfd, ".text._Z7catcherv");
  ASSERT_NE(catcher, nullptr);
  eh_cie_fde *fde = elf_section_data(catcher)->fde_list;
  ASSERT_NE(fde, nullptr);
  // With a section per function the list for catcher's section holds its FDE alone.
  EXPECT_EQ(eh_next_fde(fde), nullptr);
  EXPECT_NE(fde->lsda_encoding, DW_EH_PE_omit);
  // b's only CIE is a's plain one.
  EXPECT_TRUE(sb->entry[0].removed);
  EXPECT_TRUE(sb->entry[0].u.record->merged);
}

TEST_F(EhFrame, HeaderTableIsSortedByCodeAddress) {
  // The FDEs start at 24, 44 and 64 in the input and at 24, 48 and 72 in the output, where each is
  // padded to 24 bytes.
  std::string eh = ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0x1b") +
                   fde_pcrel("a", "c", "f1") + fde_pcrel("b", "c", "f2") +
                   fde_pcrel("d", "c", "f1");
  // Both addresses have to be set before add() creates the output sections. Low, fixed values keep
  // the expected differences easy to compute.
  vmas[".eh_frame"] = 0x200;
  vmas[".eh_frame_hdr"] = 0x100;
  add(text2 + eh);
  // Made after add() has mapped the input's sections, so its output section is assigned by hand.
  asection *hdr_sec = xof_make_section_with_flags(
      inputs[0].abfd, ".eh_frame_hdr", SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
  hdr_sec->output_section = output_section(".eh_frame_hdr");
  hdr().hdr_sec = hdr_sec;
  info.eh_frame_hdr = 1;
  // Runs before the parsing, because it decides whether a table is wanted and parsing can still
  // withdraw that.
  ASSERT_TRUE(_xof_elf_maybe_strip_eh_frame_hdr(&info));
  EXPECT_TRUE(hdr().table);
  prune_all();
  ASSERT_TRUE(_xof_elf_discard_section_eh_frame_hdr(output, &info));
  // A fixed 12 bytes, then two 4-byte values for each FDE, 36 in all.
  EXPECT_EQ(hdr_sec->size, 12u + 3 * 8);
  hdr_sec->output_section->size = hdr_sec->size;
  // Relocated at their input places, the locations are 0x3000, 0x1000 and 0x2000.
  write(inputs[0], {{24 + 8, 0x3000 - (0x200 + 24 + 8)},
                    {44 + 8, 0x1000 - (0x200 + 44 + 8)},
                    {64 + 8, 0x2000 - (0x200 + 64 + 8)}});
  // Has to come after .eh_frame is written, since the table entries are collected during that
  // step.
  ASSERT_TRUE(_xof_elf_write_section_eh_frame_hdr(output, &info));
  const xof_byte *h = hdr_sec->output_section->contents;
  // The header starts with a version and three encodings: pc-relative for the pointer to
  // .eh_frame, absolute for the count, and relative to the header's own address for the table.
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[1], 0x1b);
  EXPECT_EQ(h[2], 0x03);
  EXPECT_EQ(h[3], 0x3b);
  // The pointer field is at 0x100 + 4, so the distance to .eh_frame is 0x200 - 0x104 = 0xfc.
  EXPECT_EQ(word(h + 4), 0x200u - 0x104);
  EXPECT_EQ(word(h + 8), 3u);
  // Code address and FDE address, both less the header's 0x100. The first FDE has the highest
  // address, 0x3000, and so comes last; a reader can search the table by halving only if it is
  // sorted.
  uint32_t expect[][2] = {{0x1000 - 0x100, 0x200 + 48 - 0x100},
                          {0x2000 - 0x100, 0x200 + 72 - 0x100},
                          {0x3000 - 0x100, 0x200 + 24 - 0x100}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(word(h + 12 + 8 * i), expect[i][0]) << i;
    EXPECT_EQ(word(h + 16 + 8 * i), expect[i][1]) << i;
  }
}

TEST_F(EhFrame, HeaderWithoutTableWhenAnFdeCouldNotBeRecorded) {
  vmas[".eh_frame"] = 0x200;
  vmas[".eh_frame_hdr"] = 0x100;
  add(text2 + ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0x1b") +
      fde_pcrel("a", "c", "f1"));
  asection *hdr_sec = xof_make_section_with_flags(
      inputs[0].abfd, ".eh_frame_hdr", SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
  hdr_sec->output_section = output_section(".eh_frame_hdr");
  hdr().hdr_sec = hdr_sec;
  info.eh_frame_hdr = 1;
  ASSERT_TRUE(_xof_elf_maybe_strip_eh_frame_hdr(&info));
  // One FDE is counted here, and the header is sized for it. Its entry would be recorded by
  // write(), which this test leaves out.
  prune_all();
  ASSERT_TRUE(_xof_elf_discard_section_eh_frame_hdr(output, &info));
  hdr_sec->output_section->size = hdr_sec->size;
  // Nothing written to .eh_frame: no entries were recorded.
  ASSERT_TRUE(_xof_elf_write_section_eh_frame_hdr(output, &info));
  const xof_byte *h = hdr_sec->output_section->contents;
  // 0xff means omitted, for the count as well as for the table. A header without a table is still
  // valid, as it leads to .eh_frame itself.
  EXPECT_EQ(h[2], 0xff);
  EXPECT_EQ(h[3], 0xff);
  EXPECT_EQ(word(h + 8), 0u);
}

TEST_F(EhFrame, HeaderIsDroppedWithoutAnEhFrameOfSubstance) {
  add(text2 + ".section .eh_frame,\"a\",@unwind\n.long 0\n");
  asection *hdr_sec = xof_make_section_with_flags(
      inputs[0].abfd, ".eh_frame_hdr", SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT);
  hdr_sec->output_section = output_section(".eh_frame_hdr");
  hdr().hdr_sec = hdr_sec;
  info.eh_frame_hdr = 1;
  ASSERT_TRUE(_xof_elf_maybe_strip_eh_frame_hdr(&info));
  // The header is forgotten and its section marked for dropping, so the later sizing step finds
  // nothing to do and returns false.
  EXPECT_EQ(hdr().hdr_sec, nullptr);
  EXPECT_NE(hdr_sec->flags & SECT_DROP_FROM_OUTPUT, 0u);
  EXPECT_FALSE(_xof_elf_discard_section_eh_frame_hdr(output, &info));
}

// The same editing for 32-bit inputs and output: 4-byte pointers.
class EhFrame32 : public EhFrame {
protected:
  // The class and the vector have to be chosen first, because the base SetUp() copies from generic
  // and picks the machine by elf32.
  void SetUp() override {
    elf32 = true;
    generic = &xof_elf32_little_generic_vec;
    EhFrame::SetUp();
    // The output's header is filled when it is laid out, which these tests skip.
    elf_elfheader(output)->e_ident[EI_CLASS] = ELFCLASS32;
  }
};

TEST_F(EhFrame32, SharedOutputMakesAbsoluteLocationsPcRelative) {
  add(text2 + ".section .eh_frame,\"a\",@progbits\n" + cie_zr("c", "0") +
      "a:\n.long a_end - a - 4\n.long a + 4 - c\n.long f1\n.long 1\n.byte 0\na_end:\n" +
      fde_pcrel("b", "c", "f2"));
  info.shared = 1; // after loading: the dynamic sections are not the point here
  prune_all();
  input &in = inputs[0];
  EXPECT_TRUE(messages.empty());
  // The CIE (22 bytes), and FDEs of 17 bytes each, padded to 4.
  EXPECT_EQ(in.eh->size, 24u + 20 + 20);
  EXPECT_EQ(_xof_elf_eh_frame_section_offset(output, &info, in.eh, 24 + 8), SECOFF_RELOC_DROPPED);
  xof_vma base = in.eh->output_section->vma + in.eh->output_offset;
  write(in, {{32, 0x1000}});
  const xof_byte *out = out_bytes(in);
  // The converted encoding follows the pointer width, 4 bytes here where the 64-bit test gets 0x1c
  // for 8.
  EXPECT_EQ(out[16], 0x1b); // pc-relative sdata4
  EXPECT_EQ(word(out + 24), 16u);
  EXPECT_EQ(word(out + 32), static_cast<uint32_t>(0x1000 - (base + 32)));
  EXPECT_EQ(word(out + 44 + 4), 44u + 4);
}

// Receives what the library reports through its own error handler. The link messages go to
// on_einfo() instead, which lets the test accept refusals and still fail on anything reported
// here.
std::vector<std::string> library_errors;
void on_library_error(const char *fmt, ...) { library_errors.push_back(fmt); }

// Every byte of a section replaced in turn by a few values: each damaged copy
// is refused with the message or edited, without reading past its entries
// and without an assertion.
// Shared output (the parameter) also converts the second CIE and its FDE.
class EhFrameDamage : public EhFrame, public testing::WithParamInterface<bool> {};

TEST_P(EhFrameDamage, DamagedBytesAreRefusedOrEdited) {
  // The section has 117 bytes and mixes the forms: a "zR" CIE with two FDEs, a CIE without
  // augmentation whose FDE has absolute pointers and a DW_CFA_set_loc, and a terminator. Damage
  // can therefore strike each kind of field.
  std::string base = assemble(
      "base.s", text2 + ".section .eh_frame,\"a\",@unwind\n" + cie_zr("c", "0x1b") +
                    fde_pcrel("a", "c", "f1") + fde_pcrel("b", "c", "f2") +
                    "e:\n.long e_end - e - 4\n.long 0\n.byte 1\n.byte 0\n.byte 1, 0x78, 16\n"
                    ".byte 0x0c, 7, 8\ne_end:\n"
                    "x:\n.long x_end - x - 4\n.long x + 4 - e\n.quad f2\n.quad 1\n"
                    ".byte 0x01\n.quad f1\nx_end:\n.long 0\n");
  // Opened only to learn where the section lies in the file, so its bytes can be changed without
  // assembling again.
  xof *probe = open(base);
  ASSERT_NE(probe, nullptr);
  asection *eh = xof_get_section_by_name(probe, ".eh_frame");
  ASSERT_NE(eh, nullptr);
  std::ifstream in(base, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // All damaged copies, up to 117 * 5 = 585, go into one output section, so its buffer has to be
  // larger than usual. It is allocated at the first add_object().
  buffer_size = 1 << 20;
  size_t variants = 0;
  for (xof_size_type i = 0; i < eh->size; i++)
    for (unsigned char v : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
      std::string damaged = bytes;
      char &b = damaged[static_cast<size_t>(eh->filepos) + i];
      // A byte that already has the value would give an undamaged copy and upset the count.
      if (static_cast<unsigned char>(b) == v)
        continue;
      b = static_cast<char>(v);
      std::string name = path("d" + std::to_string(variants++) + ".o");
      std::ofstream(name, std::ios::binary) << damaged;
      ASSERT_NE(add_object(name), nullptr);
    }
  // Cleared after loading, so only parsing, editing and writing are judged.
  library_errors.clear();
  xof_error_handler_type saved = xof_set_error_handler(on_library_error);
  info.shared = GetParam();
  prune_all();
  // Every input is written, the refused ones too, because the writer has to cope with a section
  // that was left plain.
  for (input &one : inputs)
    write(one);
  xof_set_error_handler(saved);
  // The element is read only when the check fails, so the empty vector is not indexed on success.
  EXPECT_TRUE(library_errors.empty()) << library_errors[0];
  size_t refusals = 0;
  for (const std::string &m : messages)
    refusals += m == refused;
  // No other message than the refusal is allowed, in either kind of output.
  EXPECT_EQ(refusals, messages.size());
  // Most damage is seen; some (an instruction operand, say) is edited as it is.
  EXPECT_GT(refusals, variants / 2) << refusals << "/" << variants;
  EXPECT_LT(refusals, variants) << refusals << "/" << variants;
}

INSTANTIATE_TEST_SUITE_P(Outputs, EhFrameDamage, testing::Bool());

struct leb_case {
  std::vector<xof_byte> bytes;
  bool ok;
  xof_vma value;
  // The same bytes read as a signed number. 0x7f is 127 unsigned but -1 signed, since bit 6 of the
  // last byte is the sign.
  xof_signed_vma svalue;
  // How far the pointer moves, also on failure: two bytes with the continuation bit set are both
  // consumed before the end is noticed.
  size_t used;
};

TEST(EhFrameLeb, ReadsWithinTheEnd) {
  // The third row is 0x65 + (0x0e << 7) + (0x26 << 14) = 101 + 1792 + 622592 = 624485. The last
  // row has no bytes at all, so nothing may be read.
  const leb_case cases[] = {
      {{0x02}, true, 2, 2, 1},
      {{0x7f}, true, 0x7f, -1, 1},
      {{0x80, 0x01}, true, 0x80, 0x80, 2},
      {{0xe5, 0x8e, 0x26}, true, 624485, 624485, 3},
      {{0x80, 0x80}, false, 0, 0, 2},
      {{}, false, 0, 0, 0},
  };
  for (const leb_case &c : cases) {
    const xof_byte *p = c.bytes.data();
    xof_vma v = 0;
    EXPECT_EQ(eh_frame_detail::read_uleb128(&p, c.bytes.data() + c.bytes.size(), &v), c.ok);
    EXPECT_EQ(static_cast<size_t>(p - c.bytes.data()), c.used);
    if (c.ok)
      EXPECT_EQ(v, c.value);
    p = c.bytes.data();
    xof_signed_vma s = 0;
    EXPECT_EQ(eh_frame_detail::read_sleb128(&p, c.bytes.data() + c.bytes.size(), &s), c.ok);
    if (c.ok)
      EXPECT_EQ(s, c.svalue);
  }
}

} // namespace
