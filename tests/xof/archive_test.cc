// Reading ar archives of every llvm-ar flavour and hand-made ones, corrupted
// archives, and the archive search of the generic linker. Members are ELF
// objects from llvm-mc, recognised by a test-only vector with a small ELF64
// symbol reader (the library's ELF reader is not used here).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "xof/archive.h"
#include "xof/format.h"
#include "xof_test_support.h"
#include "xoflink.h"

namespace {

// ---------------------------------------------------------------------------
// A vector whose objects are ELF64 files: only their global symbols are read.

std::vector<unsigned char> read_whole(xof *abfd) {
  // An archive member takes its size from the parsed archive header; a file opened by itself takes
  // it from the file.
  xof_size_type size = abfd->arelt_data != nullptr ? arch_eltdata(abfd)->parsed_size
                                                   : static_cast<xof_size_type>(xof_get_size(abfd));
  std::vector<unsigned char> buf(size);
  // A failed seek or a short read gives an empty buffer, which read_elf_symbols turns into -1.
  if (xof_seek(abfd, 0, SEEK_SET) != 0 || xof_bread(buf.data(), size, abfd) != size)
    buf.clear();
  return buf;
}

// Looks at four bytes from the current position, so it relies on being called at the start of the
// object. The wrong-format error tells the format check that this vector does not match, as
// opposed to a read failure.
const xof_target *elf_object_p(xof *abfd) {
  unsigned char magic[4];
  if (xof_bread(magic, 4, abfd) != 4 || memcmp(magic, "\177ELF", 4) != 0) {
    xof_set_error(xof_error_wrong_format);
    return nullptr;
  }
  return abfd->xvec;
}

// Fills SYMS (when given) and returns the number of global symbols.
long read_elf_symbols(xof *abfd, asymbol **syms) {
  // Runs in two ways: with a null SYMS it just counts, which sizes the caller's array, and
  // otherwise it fills the array. Both ways share one loop, so the count and the filled entries
  // cannot disagree.
  std::vector<unsigned char> f = read_whole(abfd);
  // An ELF64 header is 64 bytes long; with fewer, the fields read below would lie outside the
  // buffer.
  if (f.size() < 64)
    return -1;
  auto u16 = [&](size_t o) { return xof_getl16(&f[o]); };
  auto u32 = [&](size_t o) { return xof_getl32(&f[o]); };
  auto u64 = [&](size_t o) { return xof_getl64(&f[o]); };
  // These are the ELF header's section table offset, number of sections, and index of the section
  // that holds section names.
  size_t shoff = u64(0x28), shnum = u16(0x3c), shstrndx = u16(0x3e);
  // ELF64 section headers are 64 bytes, so section i starts at shoff + 64 * i. Within one, the
  // file offset is at +24, the size at +32 and the link at +40.
  auto sh = [&](size_t i) { return shoff + i * 64; };
  size_t shstr = u64(sh(shstrndx) + 24);
  long count = 0;
  for (size_t i = 0; i < shnum; i++) {
    if (u32(sh(i) + 4) != 2) // SHT_SYMTAB
      continue;
    size_t off = u64(sh(i) + 24), size = u64(sh(i) + 32);
    // The symbol table's link field is the index of its string table, whose file offset is then
    // read from that section's own header.
    size_t strtab = u64(sh(u32(sh(i) + 40)) + 24);
    // Entries are 24 bytes. The first is the reserved null symbol and is skipped; the loop
    // condition leaves out a partial entry at the end.
    for (size_t s = off + 24; s + 24 <= off + size; s += 24) {
      // The binding is the upper half of the info byte. Zero is a local symbol, which is neither
      // counted nor stored.
      unsigned bind = f[s + 4] >> 4;
      if (bind == 0)
        continue;
      if (syms != nullptr) {
        auto *sym = static_cast<asymbol *>(xof_zalloc(abfd, sizeof(asymbol)));
        const char *name = reinterpret_cast<const char *>(&f[strtab + u32(s)]);
        // The name must be copied because the buffer it lies in is freed when this function
        // returns. The copy is allocated on the object, like the symbol itself.
        char *copy = static_cast<char *>(xof_alloc(abfd, strlen(name) + 1));
        strcpy(copy, name);
        sym->the_xof = abfd;
        sym->name = copy;
        sym->flags = bind == 2 ? SYM_WEAK : SYM_GLOBAL;
        unsigned shndx = u16(s + 6);
        sym->value = u64(s + 8);
        // Section index 0 means undefined. A strong reference gets no flags at all, so the linker
        // sees a plain undefined symbol and not a global definition.
        if (shndx == 0) {
          sym->section = xof_und_section_ptr;
          sym->flags = bind == 2 ? SYM_WEAK : 0;
        } else if (shndx == 0xfff2) {
          sym->section = xof_com_section_ptr;
          // For a common symbol ELF keeps the alignment in the value field, so the canonical
          // value, which is the size, comes from the size field at +16.
          sym->value = u64(s + 16);
        } else {
          const char *secname = reinterpret_cast<const char *>(&f[shstr + u32(sh(shndx))]);
          sym->section = xof_make_section_old_way(abfd, secname);
        }
        syms[count] = sym;
      }
      count++;
    }
  }
  // The terminating null needs a slot of its own, which elf_symtab_upper_bound allows for.
  if (syms != nullptr)
    syms[count] = nullptr;
  return count;
}

// Gives bytes, not entries: 3 symbols need 4 pointers, or 32 bytes where pointers take 8. A file
// that cannot be read stays -1 instead of becoming a size of 0.
long elf_symtab_upper_bound(xof *abfd) {
  long n = read_elf_symbols(abfd, nullptr);
  return n < 0 ? -1 : (n + 1) * static_cast<long>(sizeof(asymbol *));
}

// Starts as a copy of the plain test vector and replaces the entries that recognition, archive
// walking, symbol reading and linking go through. The lambda allows this while the result stays
// const.
const xof_target elf_test_vec = [] {
  xof_target t = xoftest::test_vec;
  t.name = "test-elf-archive";
  t._xof_check_format[xof_object] = elf_object_p;
  t._xof_check_format[xof_archive] = xof_generic_archive_p;
  t._close_and_cleanup = _xof_archive_close_and_cleanup;
  t._xof_slurp_armap = xof_slurp_armap;
  t._xof_slurp_extended_name_table = _xof_slurp_extended_name_table;
  t._xof_read_ar_hdr_fn = _xof_generic_read_ar_hdr;
  t.openr_next_archived_file = xof_generic_openr_next_archived_file;
  t._xof_get_elt_at_index = _xof_generic_get_elt_at_index;
  t._xof_stat_arch_elt = xof_generic_stat_arch_elt;
  t._xof_get_symtab_upper_bound = elf_symtab_upper_bound;
  t._xof_canonicalize_symtab = read_elf_symbols;
  t._xof_link_hash_table_create = _xof_generic_link_hash_table_create;
  t._xof_link_hash_table_free = _xof_generic_link_hash_table_free;
  t._xof_link_add_symbols = _xof_generic_link_add_symbols;
  t.xof_h_getx32 = xof_getl32;
  t.xof_h_getx16 = xof_getl16;
  return t;
}();

const xof_target *const only_elf_test_vec[] = {&elf_test_vec, nullptr};

// Shared by the callbacks and the tests, as the callbacks have no other place to record into.
// SetUp clears it; tests that search several times clear it again in their loops.
std::vector<std::string> loaded;

// Records the member together with the symbol that caused the load, such as "q.o:first", so tests
// can check both the order and the reason. Returning true lets the search go on.
xof_boolean record_member(xof_link_info *, xof *member, const char *name) {
  loaded.push_back(std::string(member->filename) + ":" + name);
  return true;
}

xof_boolean accept_common(xof_link_info *, const char *, xof *, xof_link_hash_type, xof_vma, xof *,
                          xof_link_hash_type, xof_vma) {
  return true;
}

// Callbacks not named here are null, so a test that uses this table must not lead the linker to
// any other callback.
const xof_link_callbacks search_callbacks = {
    .add_archive_element = record_member,
    .multiple_common = accept_common,
};

// ---------------------------------------------------------------------------
// Hand-made archives

std::string field(const std::string &s, size_t width) {
  // Cuts a value that is too long and pads a short one with spaces, so later header fields never
  // shift.
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

// The widths 16, 12, 6, 6, 8 and 10 plus the two end characters make the 60 bytes of an ar header.
// The size is written as given and not checked against the data, which lets tests build headers
// that lie.
std::string header(const std::string &name, size_t size, const char *fmag = "`\n") {
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
         field(std::to_string(size), 10) + fmag;
}

// A member: header and data, padded to an even length.
std::string member(const std::string &name, const std::string &data) {
  // The header is 60 bytes, so the padding depends on the data alone. It is not counted in the
  // size field: data "x" gives a size of 1 but a member of 62 bytes.
  std::string m = header(name, data.size()) + data;
  if (m.size() % 2)
    m += '\n';
  return m;
}

// Big-endian words are what the SysV index uses; le32 below serves the BSD one.
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  xof_putb32(v, s.data());
  return s;
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  xof_putl32(v, s.data());
  return s;
}

// Replaces the library's global vector list and default vector for the length of a test, and owns
// the archives opened through open_archive along with their names.
class ArchiveTest : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    saved_list = xof_target_vector;
    saved_default_vec = xof_default_vector[0];
    xof_target_vector = only_elf_test_vec;
    xof_default_vector[0] = &elf_test_vec;
    loaded.clear();
  }
  // Archives are closed while the test's vectors are still installed, and before the base class
  // cleans up. The strings in names are destroyed later, with the fixture, so file names stay
  // valid through the closing.
  void TearDown() override {
    for (xof *abfd : opened)
      xof_close(abfd);
    xof_target_vector = saved_list;
    xof_default_vector[0] = saved_default_vec;
    WithTestTarget::TearDown();
  }

  // A failed ASSERT returns from this helper but not from its caller, so the test goes on and may
  // report further failures that follow from the first.
  void run(const std::string &cmd) {
    std::string full = "cd " + dir + " && " + cmd;
    ASSERT_EQ(std::system(full.c_str()), 0) << full;
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The output file
  // is overwritten by each call.
  std::string output_of(const std::string &cmd) {
    std::string full = "cd " + dir + " && " + cmd + " > out.txt";
    EXPECT_EQ(std::system(full.c_str()), 0) << full;
    std::ifstream in(path("out.txt"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  void assemble(const std::string &name, const std::string &source) {
    // The temporary stream is destroyed at the end of the statement, so the source is flushed and
    // closed before the assembler reads it.
    std::ofstream(path(name + ".s")) << source;
    run("llvm-mc -filetype=obj -triple=x86_64-pc-linux-gnu -relax-relocations=false " + name +
        ".s -o " + name);
  }

  // a.o needs b, b.o needs c, c.o defines c and the member with a long name
  // defines long; stored in reverse order of need.
  void make_chain() {
    assemble("a.o", ".globl a\na: call b\n");
    assemble("b.o", ".globl b\nb: call c\n");
    assemble("c.o", ".globl c\nc: ret\n");
    // Two symbols in one member, one of them weak, show whether weak definitions are indexed and
    // whether two index entries can lead to the same member.
    assemble("a_member_with_a_long_name.o", ".globl long\nlong: ret\n.weak w\nw: ret\n");
  }

  void write_file(const std::string &name, const std::string &bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  // TearDown closes whatever is opened here, so tests must not close the result themselves. A
  // failed open returns null and is not recorded.
  xof *open_archive(const std::string &name) {
    std::string *kept = new_name(path(name));
    xof *abfd = xof_openr(kept->c_str(), nullptr);
    if (abfd != nullptr)
      opened.push_back(abfd);
    return abfd;
  }

  // Member names in order, or "ERROR <code>" when the walk fails.
  std::string members(xof *ar) {
    std::string s;
    xof_error_type last = xof_error_no_error;
    xof_set_error(xof_error_no_error);
    // Each member is passed back in to find the next one, so it has to stay open during the walk.
    for (xof *m = xof_openr_next_archived_file(ar, nullptr); m != nullptr;
         m = xof_openr_next_archived_file(ar, m)) {
      s += m->filename;
      s += '\n';
    }
    // The walk returns null both at the end and on failure; the error code is what tells them
    // apart. An empty archive therefore gives an empty string.
    last = xof_get_error();
    if (last != xof_error_no_more_archived_files)
      s += "ERROR " + std::to_string(last);
    return s;
  }

  // The strings are held by pointer because growing the vector would move them, and a short string
  // keeps its characters inside the object, so an earlier c_str() would dangle.
  std::string *new_name(const std::string &s) {
    names.push_back(std::make_unique<std::string>(s));
    return names.back().get();
  }

  std::vector<xof *> opened;
  std::vector<std::unique_ptr<std::string>> names;
  const xof_target *const *saved_list = nullptr;
  const xof_target *saved_default_vec = nullptr;
};

// The command is completed with the library name and the members; indexed says whether the result
// carries a symbol index.
struct flavour {
  const char *name;
  const char *command;
  bool indexed;
};

const flavour flavours[] = {
    {"default", "llvm-ar rc", true},
    {"thin", "llvm-ar rcT", true},
    {"sym64", "SYM64_THRESHOLD=0 llvm-ar rcs", true},
    {"noindex", "llvm-ar rcS", false},
    {"bsd", "llvm-ar --format=bsd rcs", true},
};

TEST_F(ArchiveTest, EveryLlvmArFlavourIsRead) {
  make_chain();
  for (const flavour &f : flavours) {
    SCOPED_TRACE(f.name);
    std::string lib = std::string("lib") + f.name + ".a";
    run(std::string(f.command) + " " + lib + " c.o b.o a.o a_member_with_a_long_name.o");
    xof *ar = open_archive(lib);
    ASSERT_NE(ar, nullptr);
    ASSERT_TRUE(xof_check_format(ar, xof_archive)) << xof_errmsg(xof_get_error());
    EXPECT_EQ(bool(ar->has_armap), f.indexed);
    EXPECT_EQ(bool(ar->is_thin_archive), std::string(f.name) == "thin");
    // The listing by llvm-ar is the reference for both the names and their order.
    std::string listed = output_of("llvm-ar t " + lib);
    std::string ours = members(ar);
    if (ar->is_thin_archive) {
      // Thin members are opened by their path beside the archive.
      std::string prefix = dir + "/";
      std::string stripped;
      // The search restarts from the beginning after each removal and ends because every pass
      // shortens the string.
      for (size_t pos = 0; (pos = ours.find(prefix)) != std::string::npos;)
        ours.erase(pos, prefix.size());
    }
    EXPECT_EQ(ours, listed);
    if (!f.indexed)
      continue;
    // Every index entry names a member that defines the symbol.
    artdata *ard = xof_ardata(ar);
    std::string index;
    for (symindex i = 0; i < ard->symdef_count; i++) {
      xof *m = _xof_generic_get_elt_at_index(ar, i);
      ASSERT_NE(m, nullptr);
      std::string file = m->filename;
      // When the name has no slash, rfind gives npos, and adding 1 wraps to 0, so the whole name
      // is kept.
      index += std::string(ard->symdefs[i].name) + "=" + file.substr(file.rfind('/') + 1) + " ";
    }
    // The index follows the order in which the members were added, c.o first, and not the
    // alphabet.
    EXPECT_EQ(index, "c=c.o b=b.o a=a.o long=a_member_with_a_long_name.o "
                     "w=a_member_with_a_long_name.o ");
  }
}

// Just "a" is undefined at first. Loading a.o asks for b and b.o asks for c, but these members lie
// earlier in the archive, so a single forward pass would miss them; the search has to repeat until
// nothing new is found.
TEST_F(ArchiveTest, ChainStoredInReverseLinksInOneSearch) {
  make_chain();
  for (const flavour &f : flavours) {
    if (!f.indexed)
      continue;
    SCOPED_TRACE(f.name);
    loaded.clear();
    std::string lib = std::string("lib") + f.name + ".a";
    run(std::string(f.command) + " " + lib + " c.o b.o a.o a_member_with_a_long_name.o");
    xof *ar = open_archive(lib);
    ASSERT_TRUE(xof_check_format(ar, xof_archive));
    xof *main_obj = new_object();
    xof_link_info info{};
    info.callbacks = &search_callbacks;
    info.output_xof = main_obj;
    info.hash = _xof_generic_link_hash_table_create(main_obj);
    ASSERT_TRUE(_xof_generic_link_add_one_symbol(&info, main_obj, "a", 0, xof_und_section_ptr, 0,
                                                 nullptr, true, false, nullptr));
    ASSERT_TRUE(_xof_generic_link_add_symbols(ar, &info));
    // Three and not four: nothing refers to long or w, so the member with the long name stays out.
    ASSERT_EQ(loaded.size(), 3u);
    for (const char *sym : {"a", "b", "c"}) {
      xof_link_hash_entry *h = xof_link_hash_lookup(info.hash, sym, false, false, false);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->type, xof_link_hash_defined) << sym;
    }
    EXPECT_NE(loaded[0].find("a.o:a"), std::string::npos);
    EXPECT_NE(loaded[2].find("c.o:c"), std::string::npos);
    // A second search of the same archive finds nothing more to load.
    ASSERT_TRUE(_xof_generic_link_add_symbols(ar, &info));
    EXPECT_EQ(loaded.size(), 3u);
    // The table is freed before the object it was created on. The archive stays open until
    // TearDown.
    _xof_generic_link_hash_table_free(info.hash);
    _xof_delete_xof(main_obj);
  }
}

TEST_F(ArchiveTest, CommonInAMemberBecomesACommonOfTheReferrer) {
  assemble("buf.o", ".comm buf,16,8\n");
  run("llvm-ar rc libbuf.a buf.o");
  // The undefined symbol has a referring object in one round and none in the other, as when it is
  // requested on the command line.
  for (bool from_u : {false, true}) {
    SCOPED_TRACE(from_u ? "-u" : "file");
    loaded.clear();
    xof *ar = open_archive("libbuf.a");
    ASSERT_TRUE(xof_check_format(ar, xof_archive));
    xof *main_obj = new_object();
    xof_link_info info{};
    info.callbacks = &search_callbacks;
    info.output_xof = main_obj;
    info.hash = _xof_generic_link_hash_table_create(main_obj);
    // The entry is made by hand, not with _xof_generic_link_add_one_symbol, so that the referring
    // object can be left null. The first true asks the lookup to create it.
    xof_link_hash_entry *h = xof_link_hash_lookup(info.hash, "buf", true, false, false);
    h->type = xof_link_hash_undefined;
    h->u.undef.axof = from_u ? nullptr : main_obj;
    // The archive search works from the list of undefined symbols, so setting the type alone would
    // not make it look for buf.
    xof_link_add_undef(info.hash, h);
    ASSERT_TRUE(_xof_generic_link_add_symbols(ar, &info));
    // With no referring object there is nowhere to put the common, so the member itself is loaded.
    // Otherwise the symbol turns into a common of main_obj and nothing is loaded.
    if (from_u) {
      EXPECT_EQ(loaded.size(), 1u);
    } else {
      EXPECT_TRUE(loaded.empty());
      ASSERT_EQ(h->type, xof_link_hash_common);
      EXPECT_EQ(h->u.c.size, 16u);
      // The power comes from the size, 16 = 2^4, and not from the alignment of 8 in the .comm
      // line, which would give 3.
      EXPECT_EQ(h->u.c.p->alignment_power, 4u);
      EXPECT_EQ(h->u.c.p->section->owner, main_obj);
      EXPECT_STREQ(h->u.c.p->section->name, "COMMON");
      EXPECT_TRUE(info.hash->commons_seen);
    }
    _xof_generic_link_hash_table_free(info.hash);
    _xof_delete_xof(main_obj);
  }
}

// Adds one link with an empty symbol table to the archive fixture, for tests that set up undefined
// symbols and then search.
class SearchTest : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    main_obj = new_object();
    info.callbacks = &search_callbacks;
    info.output_xof = main_obj;
    info.hash = _xof_generic_link_hash_table_create(main_obj);
  }
  // Frees whatever table info.hash holds at the end, so a test may replace the table as long as it
  // frees the old one. The table goes before the object it was created on.
  void TearDown() override {
    _xof_generic_link_hash_table_free(info.hash);
    _xof_delete_xof(main_obj);
    ArchiveTest::TearDown();
  }
  void undefined(const char *name) {
    ASSERT_TRUE(_xof_generic_link_add_one_symbol(&info, main_obj, name, 0, xof_und_section_ptr, 0,
                                                 nullptr, true, false, nullptr));
  }
  // Looks up without creating, so asking about a symbol does not change the table. A missing
  // symbol is reported as xof_link_hash_new.
  xof_link_hash_type type_of(const char *name) {
    xof_link_hash_entry *h = xof_link_hash_lookup(info.hash, name, false, false, false);
    return h != nullptr ? h->type : xof_link_hash_new;
  }
  xof *main_obj = nullptr;
  xof_link_info info{};
};

// The first look at p.o is for c1, which is a common there and so does not load the member. Then
// q.o is loaded for first and brings in a reference to later, which p.o defines. If the search had
// marked p.o as finished, later would stay undefined.
TEST_F(SearchTest, MemberPassedOverIsExaminedAgainAfterALoad) {
  assemble("p.o", ".comm c1,4,4\n.globl later\nlater: ret\n");
  assemble("q.o", ".globl first\nfirst: call later\n");
  run("llvm-ar rc libpq.a p.o q.o");
  xof *ar = open_archive("libpq.a");
  ASSERT_TRUE(xof_check_format(ar, xof_archive));
  undefined("c1");
  undefined("first");
  ASSERT_TRUE(_xof_generic_link_add_symbols(ar, &info));
  EXPECT_EQ(loaded, (std::vector<std::string>{"q.o:first", "p.o:later"}));
  EXPECT_EQ(type_of("later"), xof_link_hash_defined);
}

TEST_F(SearchTest, ImportNamesAreTriedUnderAutomaticImport) {
  assemble("imp.o", ".globl __imp_foo\n__imp_foo: ret\n");
  run("llvm-ar rc libimp.a imp.o");
  for (int auto_import : {0, 1}) {
    SCOPED_TRACE(auto_import);
    loaded.clear();
    // The table from SetUp or the previous round is freed first, so each round starts without
    // symbols; TearDown frees the last one.
    _xof_generic_link_hash_table_free(info.hash);
    info.hash = _xof_generic_link_hash_table_create(main_obj);
    info.pei386_auto_import = auto_import;
    xof *ar = open_archive("libimp.a");
    ASSERT_TRUE(xof_check_format(ar, xof_archive));
    undefined("foo");
    // The PE linker's check takes the member that defines __imp_foo.
    auto take_member = [](xof *member, xof_link_info *, xof_boolean *pneeded) -> xof_boolean {
      // Called directly instead of through record_member, so the entries here are bare file names
      // without a symbol.
      loaded.push_back(member->filename);
      *pneeded = true;
      return true;
    };
    ASSERT_TRUE(_xof_generic_link_add_archive_symbols(ar, &info, take_member));
    // The index holds just __imp_foo, so the plain name foo finds nothing unless automatic import
    // adds the prefix.
    EXPECT_EQ(loaded, auto_import ? std::vector<std::string>{"imp.o"} : std::vector<std::string>{});
  }
}

TEST_F(ArchiveTest, SearchWithoutIndex) {
  assemble("a.o", ".globl a\na: ret\n");
  run("llvm-ar rcS noindex.a a.o");
  // The magic string alone, with no members and no index.
  write_file("empty.a", "!<arch>\n");
  xof *main_obj = new_object();
  xof_link_info info{};
  info.callbacks = &search_callbacks;
  info.hash = _xof_generic_link_hash_table_create(main_obj);
  xof *ar = open_archive("noindex.a");
  ASSERT_TRUE(xof_check_format(ar, xof_archive));
  // An archive that has members but no index cannot be searched and fails with its own error code,
  // whereas the empty one below succeeds because there is nothing to find.
  EXPECT_FALSE(_xof_generic_link_add_symbols(ar, &info));
  EXPECT_EQ(xof_get_error(), xof_error_no_armap);
  xof *empty = open_archive("empty.a");
  ASSERT_TRUE(xof_check_format(empty, xof_archive));
  EXPECT_EQ(members(empty), "");
  EXPECT_TRUE(_xof_generic_link_add_symbols(empty, &info));
  _xof_generic_link_hash_table_free(info.hash);
  _xof_delete_xof(main_obj);
}

TEST_F(ArchiveTest, ElementCacheReturnsTheSameMember) {
  assemble("a.o", ".globl a\na: ret\n");
  run("llvm-ar rc lib.a a.o");
  xof *ar = open_archive("lib.a");
  ASSERT_TRUE(xof_check_format(ar, xof_archive));
  xof *first = xof_openr_next_archived_file(ar, nullptr);
  ASSERT_NE(first, nullptr);
  // Reaching the member at the same position again, by walking or through the index, must give the
  // same object, not a second one with its own state.
  EXPECT_EQ(xof_openr_next_archived_file(ar, nullptr), first);
  EXPECT_EQ(_xof_generic_get_elt_at_index(ar, 0), first);
  EXPECT_EQ(first->my_archive, ar);
  struct stat st;
  ASSERT_EQ(xof_generic_stat_arch_elt(first, &st), 0);
  // The header stores the mode as octal text, so "644" has to be read as 0644 and not as decimal.
  EXPECT_EQ(st.st_mode, 0644u);
  EXPECT_EQ(static_cast<xof_size_type>(st.st_size), arch_eltdata(first)->parsed_size);
}

TEST_F(ArchiveTest, MemberSeekPastAnyFileOffsetFailsAsTruncated) {
  assemble("a.o", ".globl a\na: ret\n");
  run("llvm-ar rc lib.a a.o");
  xof *ar = open_archive("lib.a");
  ASSERT_TRUE(xof_check_format(ar, xof_archive));
  xof *m = xof_openr_next_archived_file(ar, nullptr);
  ASSERT_NE(m, nullptr);
  // The next check depends on this: a member's position is added to its origin in the archive.
  // With an origin above 4, the sum goes past the largest file_ptr.
  ASSERT_NE(m->origin, 0u);
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(xof_seek(m, std::numeric_limits<file_ptr>::max() - 4, SEEK_SET), -1);
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
  // The failed seek must leave the member usable.
  EXPECT_EQ(xof_seek(m, 0, SEEK_SET), 0);
}

// Covers four ways of naming a member: an offset into the name table, a table name with a
// backslash that is read as a slash, a short name ended by a slash, and a 15-character name with
// no slash.
TEST_F(ArchiveTest, HandMadeSysvArchiveWithSecondIndexAndLongNames) {
  std::string names = "twelve_chars/\nback\\slash.o/\n";
  std::string a_data = "not an object";
  // Layout: magic, index, second index, name table, members.
  std::string second = member("/", std::string(6, '\0'));
  std::string table = member("//", names);
  // The index stores the position of the first member, so that has to be known before the index is
  // built. Its own share is a 60-byte header, the count, one offset, and "x" with its padding
  // byte: 8 + 70 + 66 + 88 = 232.
  size_t first_member = 8 + 60 + 4 + 4 + 2 + second.size() + table.size();
  // The name "x" has no terminating zero and ends with the member's data, yet it must still come
  // out as a proper string.
  std::string index = member("/", be32(1) + be32(first_member) + "x");
  ASSERT_EQ(8 + index.size() + second.size() + table.size(), first_member);
  // Offset 14 is where the second name starts: twelve characters, a slash and a newline come
  // before it.
  std::string bytes = "!<arch>\n" + index + second + table + member("/0", a_data) +
                      member("/14", "second") + member("foo.o/", "third") +
                      member("fifteen_chars_x", "fourth");
  write_file("sysv.a", bytes);
  xof *ar = open_archive("sysv.a");
  ASSERT_TRUE(xof_check_format(ar, xof_archive)) << xof_errmsg(xof_get_error());
  EXPECT_EQ(members(ar), "twelve_chars\nback/slash.o\nfoo.o\nfifteen_chars_x\n");
  EXPECT_EQ(xof_ardata(ar)->symdef_count, 1u);
  EXPECT_STREQ(xof_ardata(ar)->symdefs[0].name, "x");
}

TEST_F(ArchiveTest, HandMadeBsdIndexAndNameTable) {
  // "__.SYMDEF": 8 bytes of entries (name offset, member header position) and the names.
  std::string names = "first.o\nsecond.o\n";
  std::string table = member("ARFILENAMES/", names);
  // Built once with position 0 to learn the size of the index, then again with the real position.
  // This works because the position takes four bytes whatever its value. The length given to
  // std::string keeps the zero after "sym".
  std::string sym_data = le32(8) + le32(0) + le32(0) + le32(4) + std::string("sym\0", 4);
  std::string symdef = member("__.SYMDEF", sym_data);
  // With these contents 8 + 80 + 78 gives 166.
  size_t first_pos = 8 + symdef.size() + table.size();
  sym_data = le32(8) + le32(0) + le32(first_pos) + le32(4) + std::string("sym\0", 4);
  symdef = member("__.SYMDEF", sym_data);
  // Here a space and an offset refer to the name table; "first.o" and its newline take 8 bytes, so
  // the second name starts at 8.
  write_file("bsd.a", "!<arch>\n" + symdef + table + member(" 0", "one") + member(" 8", "two"));
  xof *ar = open_archive("bsd.a");
  ASSERT_TRUE(xof_check_format(ar, xof_archive)) << xof_errmsg(xof_get_error());
  ASSERT_TRUE(ar->has_armap);
  EXPECT_STREQ(xof_ardata(ar)->symdefs[0].name, "sym");
  xof *m = _xof_generic_get_elt_at_index(ar, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->filename, "first.o");
  EXPECT_EQ(members(ar), "first.o\nsecond.o\n");
}

TEST_F(ArchiveTest, Bsd44NameLengthIsPartOfTheMember) {
  std::string name(24, 'n');
  std::string data(100, 'd');
  // The size field counts the name and the data together: 24 + 100 = 124. The name lies in front
  // of the data.
  std::string first = header("#1/24", 124) + name + data;
  write_file("bsd44.a", "!<arch>\n" + first + member("next.o", "x"));
  xof *ar = open_archive("bsd44.a");
  ASSERT_TRUE(xof_check_format(ar, xof_archive));
  xof *m = xof_openr_next_archived_file(ar, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(arch_eltdata(m)->parsed_size, 100u);
  EXPECT_EQ(arch_eltdata(m)->extra_size, 24u);
  EXPECT_EQ(std::string(m->filename), name);
  // The next header is found from the whole size, at 8 + 60 + 124 = 192. Using parsed_size alone
  // would land 24 bytes short, inside the data.
  xof *next = xof_openr_next_archived_file(ar, m);
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next->filename, "next.o");
}

TEST_F(ArchiveTest, ThinArchivesOpenMembersBesideThemAndNest) {
  ASSERT_EQ(std::system(("mkdir -p " + dir + "/dir/lib").c_str()), 0);
  assemble("dir/lib/x.o", ".globl x\nx: ret\n");
  write_file("dir/inner.a", "!<arch>\n" + member("y.o/", "inner data"));
  std::string names = "lib/x.o/\n" + path("dir/lib/x.o") + "/\ninner.a/\n";
  // The first name with its slash and newline takes 9 bytes; the third starts after the second
  // name and the 2 bytes that end it.
  size_t off_abs = std::string("lib/x.o/\n").size();
  size_t off_inner = off_abs + path("dir/lib/x.o").size() + 2;
  // Thin members are headers with no data behind them, so the headers follow one another directly.
  // The name table is the exception and is stored in full. In the last header, ":8" gives the
  // position of a member inside the nested archive, right after its magic string.
  std::string thin = "!<thin>\n" + member("//", names) + header("/0", 10) +
                     header("/" + std::to_string(off_abs), 10) +
                     header("/" + std::to_string(off_inner) + ":8", 10);
  write_file("dir/libt.a", thin);
  xof *ar = open_archive("dir/libt.a");
  ASSERT_TRUE(xof_check_format(ar, xof_archive)) << xof_errmsg(xof_get_error());
  // The relative and the absolute name lead to the same path, while the nested member appears
  // under its own name.
  EXPECT_EQ(members(ar), path("dir/lib/x.o") + "\n" + path("dir/lib/x.o") + "\ny.o\n");
}

TEST_F(ArchiveTest, ThinArchiveNamingItselfEndsWithAnError) {
  std::string self = path("loop.a");
  // The member refers to position 8 of the archive that contains it, so following it would open
  // the same file again and again; the open must end with an error instead.
  std::string thin = "!<thin>\n" + member("//", self + "/\n") + header("/0:8", 10);
  write_file("loop.a", thin);
  xof *ar = open_archive("loop.a");
  ASSERT_TRUE(xof_check_format(ar, xof_archive));
  EXPECT_EQ(xof_openr_next_archived_file(ar, nullptr), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_malformed_archive);
}

struct corrupt_case {
  const char *what;
  std::string bytes;
  // Either recognition fails (then the file is not recognised at all), or the first member does.
  bool recognised;
  xof_error_type error;
};

TEST_F(ArchiveTest, CorruptedArchivesGiveClearErrors) {
  std::string table = member("//", "long_member_name.o/\n");
  // The first case claims a 50-byte name in a 10-byte member. A SysV count of 1000 would need 4000
  // bytes of offsets where 2 follow, and the BSD name offset 400 lies far outside a 4-byte string
  // area. In the last case the index claims 40 bytes and has 4.
  const corrupt_case cases[] = {
      {"name longer than member", "!<arch>\n" + header("#1/50", 10) + std::string(60, 'x'), true,
       xof_error_malformed_archive},
      {"huge name length", "!<arch>\n" + header("#1/9999999999", 10) + "xxxxxxxxxx", true,
       xof_error_malformed_archive},
      {"bad header magic", "!<arch>\n" + header("a.o", 2, "xx") + "ab", true,
       xof_error_malformed_archive},
      {"size not a number", "!<arch>\n" + field("a.o", 48) + field("12z", 10) + "`\n", true,
       xof_error_malformed_archive},
      {"size beyond the file", "!<arch>\n" + header("a.o", 999999) + "ab", true,
       xof_error_malformed_archive},
      {"long name past the table", "!<arch>\n" + table + member("/500", "ab"), true,
       xof_error_malformed_archive},
      {"sysv count past the data", "!<arch>\n" + member("/", be32(1000) + "ab"), false,
       xof_error_file_not_recognized},
      {"sysv names missing", "!<arch>\n" + member("/", be32(2) + be32(8) + be32(8) + "a"), false,
       xof_error_file_not_recognized},
      {"bsd name outside the strings",
       "!<arch>\n" + member("__.SYMDEF", le32(8) + le32(400) + le32(8) + le32(4) + "abc"), false,
       xof_error_file_not_recognized},
      {"truncated index", "!<arch>\n" + header("/", 40) + be32(1), false,
       xof_error_file_not_recognized},
  };
  for (const corrupt_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The position in the array gives each case a file of its own, which matters because the
    // archives stay open until TearDown.
    std::string name = std::string("bad") + std::to_string(&c - cases) + ".a";
    write_file(name, c.bytes);
    xof *ar = open_archive(name);
    ASSERT_NE(ar, nullptr);
    xof_boolean ok = xof_check_format(ar, xof_archive);
    EXPECT_EQ(bool(ok), c.recognised);
    if (ok) {
      // Cleared so that the final check sees the error of opening the member. When recognition
      // fails, that check sees the error of xof_check_format instead.
      xof_set_error(xof_error_no_error);
      EXPECT_EQ(xof_openr_next_archived_file(ar, nullptr), nullptr);
    }
    EXPECT_EQ(xof_get_error(), c.error) << xof_errmsg(xof_get_error());
  }
}

} // namespace

namespace {

std::string le16(uint16_t v) {
  std::string s(2, '\0');
  xof_putl16(v, s.data());
  return s;
}

// Two vectors, neither the default, take this archive, each opening its first member into a
// cache; the matches not kept must close those members (found by fuzzing: they leaked).
TEST_F(ArchiveTest, ArchiveMatchesNotTakenCloseTheirMembers) {
  static const char bytes[] =
      "\x21\x3c\x61\x72\x63\x68\x3e\x0a\x2f\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x30\x20\x20\x20\x20\x20\x60\x0a\x61\x2d\x00\x00\x00\x00\x03\x00"
      "\x00\x00\x00\x00\x00\x00\x33\x30\x20\x20\x00\x00\x00\x00\x00\x00\x33\x30\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x60\x0a\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00"
      "\x33\x30\x20\x0a\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x33\x30\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x00\x00\x00\x33\x30\x20\x20\x20\x20\x20\x20\x20\x20\x60"
      "\x0a\x00\x00\x30\x20\x20\x20\x20\x20\x20\x20\x20\x60\x0a\x00\x00\x00\x00\x03\x00"
      "\x00\x00\x00\x00\x00\x00\x33\x30\x20\x20\x20\x20\x20\x20\x20\x20\x60\x0a";
  // The length is passed because the data contains zero bytes; subtracting 1 drops the zero that
  // ends the literal.
  write_file("many.a", std::string(bytes, sizeof bytes - 1));
  // Static, because the archive may refer to its vector until TearDown closes it, after this body
  // has ended.
  static const xof_target other_vec = [] {
    xof_target t = elf_test_vec;
    t.name = "test-elf-archive-2";
    return t;
  }();
  static const xof_target *const both[] = {&elf_test_vec, &other_vec, nullptr};
  xof_target_vector = both; // TearDown restores the fixture's list and default
  // The default is a vector outside the list, so neither match is preferred and the result is
  // ambiguous.
  xof_default_vector[0] = &xoftest::test_vec;
  xof *ar = open_archive("many.a");
  ASSERT_NE(ar, nullptr);
  EXPECT_FALSE(xof_check_format(ar, xof_archive));
  EXPECT_EQ(xof_get_error(), xof_error_file_ambiguously_recognized);
  // No state from either match may remain on the archive once both are given up.
  EXPECT_EQ(ar->tdata, nullptr);
}

TEST_F(ArchiveTest, HpuxStyleIndexReader) {
  // The archives outlive the test body: they are closed in TearDown.
  static const xof_target vec = [] {
    xof_target t = elf_test_vec;
    // Differs from elf_test_vec in the index reader alone, so the same kind of archive goes
    // through the other index layout.
    t._xof_slurp_armap = xof_slurp_bsd_armap_f2;
    return t;
  }();
  static const xof_target *const list[] = {&vec, nullptr};
  xof_target_vector = list;
  xof_default_vector[0] = &vec;
  // The string area is 4 bytes long, so offset 0 names "sym" and offset 9 lies outside it, which
  // must make the whole archive unrecognised.
  for (uint32_t name_offset : {0u, 9u}) {
    SCOPED_TRACE(name_offset);
    // The order is a 16-bit count, the string size, the strings, and then the entry of name offset
    // and member position. The strings come before the entries, unlike in the BSD index above.
    std::string data = le16(1) + le32(4) + std::string("sym\0", 4) + le32(name_offset);
    // 8 + 60 + 14 + 4 gives 86: the data so far is 14 bytes and the position adds 4. The total is
    // even, so no padding byte comes in between.
    size_t first = 8 + 60 + data.size() + 4;
    std::string bytes = "!<arch>\n" + member("/", data + le32(first)) + member("m.o/", "x");
    std::string name = "f2_" + std::to_string(name_offset) + ".a";
    write_file(name, bytes);
    xof *ar = open_archive(name);
    xof_boolean ok = xof_check_format(ar, xof_archive);
    if (name_offset != 0) {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(xof_ardata(ar)->symdef_count, 1u);
    EXPECT_STREQ(xof_ardata(ar)->symdefs[0].name, "sym");
    EXPECT_STREQ(_xof_generic_get_elt_at_index(ar, 0)->filename, "m.o");
  }
}

} // namespace
