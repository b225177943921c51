// .dynsym, .hash and .gnu.hash sizing on hand-built tables: the symbols are
// looked up the way a dynamic loader does, which must find every one of them.
#include <cstring>
#include <string>
#include <vector>

#include "elf_files.h"
#include "elf_out_support.h"
#include "xof/elf-hash.h"
#include "xof/elflink.h"

namespace {

// Sizes the dynamic symbol sections of a shared output and reads the written bytes back. start
// builds the output, the link hash table and the dynamic object, so it comes before the other
// helpers; dynamic then enters symbols, xof_elf_size_dynsym_hash_dynstr numbers them and fills the
// sections, and the readers decode those sections from the dynamic object. They share info and its
// table through htab, while entries ties the names to look up to their table entries.
class HashSec : public elffiles::ElfFiles {
protected:
  void SetUp() override { ElfFiles::SetUp(); }
  void TearDown() override {
    // Either pointer may be null here: the looping tests release each round themselves and null
    // both, and start can stop early. The table goes before the output it was created for.
    if (info.hash != nullptr)
      _xof_elf_link_hash_table_free(info.hash);
    if (out != nullptr)
      elfout::discard_output(out);
    ElfFiles::TearDown();
  }

  // A shared output of VEC whose dynamic object is an assembled object of TRIPLE.
  void start(const xof_target *vec, const char *triple, bool sysv, bool gnu) {
    out = elfout::new_output(vec, "", 0);
    ASSERT_NE(out, nullptr);
    info.output_xof = out;
    info.shared = 1;
    info.emit_hash = sysv;
    info.emit_gnu_hash = gnu;
    info.hash = _xof_elf_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    htab = elf_hash_table(&info);
    dynobj = open(assemble("dyn.s", ".text\nnop\n", triple));
    ASSERT_NE(dynobj, nullptr);
    // The dynamic object is of the output's vector, whose table this is.
    dynobj->xvec = vec;
    ASSERT_TRUE(_xof_elf_link_create_dynamic_sections(dynobj, &info));
    text = elfout::add_section(out, ".text", elfout::text_flags, 0x1000, 0x100);
    dynobj->sections->output_section = text;
    // Only .text carries a section symbol.
    htab->text_index_section = text;
  }

  elf_link_hash_entry *dynamic(const std::string &name, bool defined = true) {
    elf_link_hash_entry *h = elf_link_hash_lookup(htab, name.c_str(), true, true, false);
    h->non_elf = 0;
    if (defined) {
      elf_link_kind(h) = xof_link_hash_defined;
      elf_root(h)->u.def.section = dynobj->sections;
      elf_root(h)->u.def.value = 0;
      h->def_regular = 1;
    } else {
      // An undefined symbol has no section, only the object that refers to it. It still gets a
      // dynamic index but stays out of .gnu.hash.
      elf_link_kind(h) = xof_link_hash_undefined;
      elf_root(h)->u.undef.axof = dynobj;
    }
    // The index given here is provisional: sizing renumbers the symbols, so tests read dynindx
    // only after it.
    EXPECT_TRUE(xof_elf_link_record_dynamic_symbol(&info, h));
    return h;
  }

  asection *dyn(const char *name) { return xof_get_section_by_name(dynobj, name); }
  xof_vma word(asection *s, xof_size_type off) { return out->xvec->xof_getx32(s->contents + off); }
  xof_vma bloom_word(asection *s, unsigned int bytes, xof_size_type i) {
    // The filter starts after the four 4-byte header words, at offset 16, and its words are as
    // wide as an address: 8 bytes in ELF64, 4 in ELF32.
    const xof_byte *p = s->contents + 16 + i * bytes;
    return bytes == 8 ? out->xvec->xof_getx64(p) : out->xvec->xof_getx32(p);
  }

  // The dynamic index a loader finds for NAME through .gnu.hash, or 0.
  xof_vma gnu_lookup(const char *name) {
    asection *s = dyn(".gnu.hash");
    unsigned int bytes = get_elf_backend_data(out)->s->arch_size / 8;
    unsigned int bits = bytes * 8;
    xof_vma nbuckets = word(s, 0), symindx = word(s, 4), maskwords = word(s, 8),
            shift2 = word(s, 12);
    std::uint32_t h = xof_elf_gnu_hash(name);
    // The hash picks one filter word and two bits in it. With h = 200, one 64-bit word and a shift
    // of 6, these are bits 200 % 64 = 8 and 200 >> 6 = 3; if either is clear, the name is absent.
    xof_vma bloom = bloom_word(s, bytes, (h / bits) % maskwords);
    if (((bloom >> (h % bits)) & (bloom >> ((h >> shift2) % bits)) & 1) == 0)
      return 0;
    xof_size_type buckets = 16 + maskwords * bytes;
    // A bucket holds the lowest dynamic index of its chain. Index 0 is the null symbol, so 0 can
    // mark an empty bucket.
    xof_vma i = word(s, buckets + (h % nbuckets) * 4);
    if (i == 0)
      return 0;
    xof_size_type chains = buckets + nbuckets * 4;
    for (;; i++) {
      // Symbols below symindx have no chain word, so with symindx 3 the symbol of index 5 uses
      // word 2.
      std::uint32_t c = static_cast<std::uint32_t>(word(s, chains + (i - symindx) * 4));
      // Bit 0 of a chain word marks the end of the chain and is not part of the hash, so it is set
      // on both sides before comparing. Two names may still agree in the other 31 bits, hence the
      // name check.
      if ((c | 1) == (h | 1) && by_index(i) == name)
        return i;
      // The symbols of a bucket have consecutive indexes, so without this stop the walk would run
      // on into the next bucket.
      if ((c & 1) != 0)
        return 0;
    }
  }
  std::string by_index(xof_vma i) {
    for (auto &[n, h] : entries)
      if (static_cast<xof_vma>(h->dynindx) == i)
        return n;
    return "";
  }

  std::vector<xof_vma> dynamic_tags() {
    std::vector<xof_vma> tags;
    asection *s = dyn(".dynamic");
    const elf_backend_data *bed = get_elf_backend_data(dynobj);
    for (xof_size_type off = 0; off + bed->s->sizeof_dyn <= s->size; off += bed->s->sizeof_dyn) {
      Elf_Internal_Dyn d;
      bed->s->swap_dyn_in(dynobj, s->contents + off, &d);
      tags.push_back(d.d_tag);
    }
    return tags;
  }

  xof *out = nullptr;
  xof *dynobj = nullptr;
  asection *text = nullptr;
  xof_link_info info = {};
  elf_link_hash_table *htab = nullptr;
  // Holds the name to look up, which for a versioned symbol lacks the version: sym0@@V1 is kept as
  // sym0.
  std::vector<std::pair<std::string, elf_link_hash_entry *>> entries;
};

struct gnu_case {
  bool elf64;
  unsigned int nsyms;
  xof_vma nbuckets, maskwords, shift2;
};

TEST_F(HashSec, GnuHashHeaderBloomAndChainsFindEverySymbol) {
  // In each row the filter's total bits equal 2 to the power shift2: 8 words of 64 bits are 512 =
  // 2^9, and 2 words of 32 bits are 64 = 2^6.
  const gnu_case cases[] = {
      {true, 5, 3, 1, 6},   {true, 6, 3, 1, 6},    {true, 50, 37, 8, 9},
      {false, 5, 3, 1, 5},  {false, 6, 3, 2, 6},   {false, 3, 3, 1, 5},
      {true, 1, 2, 1, 6},
  };
  for (const gnu_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.nsyms) + (c.elf64 ? " elf64" : " elf32"));
    start(c.elf64 ? &elfout::paged64_vec : &elfout::paged32_vec,
          c.elf64 ? "x86_64-pc-linux-gnu" : "i386-pc-linux-gnu", false, true);
    // The entries of the previous round point into a table already freed.
    entries.clear();
    // An undefined symbol and a forced-local one are numbered but not hashed.
    elf_link_hash_entry *und = dynamic("undefined_ref", false);
    for (unsigned int i = 0; i < c.nsyms; i++) {
      std::string name = "sym" + std::to_string(i) + (i == 0 ? "@@V1" : "");
      entries.emplace_back(i == 0 ? "sym0" : name, dynamic(name));
    }
    ASSERT_TRUE(xof_elf_size_dynsym_hash_dynstr(out, &info));
    asection *s = dyn(".gnu.hash");
    EXPECT_EQ(word(s, 0), c.nbuckets);
    xof_vma n = htab->dynsymcount;
    EXPECT_EQ(n, c.nsyms + 3u); // null, .text, the undefined one and the hashed ones
    // The hashed symbols must come last, since the chain array covers the indexes from symindx to
    // the end without gaps.
    EXPECT_EQ(word(s, 4), n - c.nsyms);
    EXPECT_EQ(word(s, 8), c.maskwords);
    EXPECT_EQ(word(s, 12), c.shift2);
    unsigned int bytes = c.elf64 ? 8 : 4;
    // For 5 symbols in ELF64 this is (4 + 3 + 5) * 4 + 1 * 8 = 56 bytes: header, buckets and
    // chains in 4-byte words, plus the filter in its own width.
    EXPECT_EQ(s->size, (4 + c.nbuckets + c.nsyms) * 4 + c.maskwords * bytes);
    EXPECT_EQ(und->dynindx, 2);
    for (auto &[name, h] : entries)
      EXPECT_EQ(gnu_lookup(name.c_str()), static_cast<xof_vma>(h->dynindx)) << name;
    EXPECT_EQ(gnu_lookup("not_there"), 0u);
    EXPECT_EQ(dyn(".dynsym")->size, n * get_elf_backend_data(out)->s->sizeof_sym);

    _xof_elf_link_hash_table_free(info.hash);
    info.hash = nullptr;
    elfout::discard_output(out);
    out = nullptr;
  }
}

// Reads the chain words directly, because gnu_lookup would still find a present name if an end bit
// were missing: it would just walk on through the next bucket.
TEST_F(HashSec, OnlyTheLastChainWordOfEachBucketEndsIt) {
  start(&elfout::paged64_vec, "x86_64-pc-linux-gnu", false, true);
  for (unsigned int i = 0; i < 20; i++) {
    std::string name = "f" + std::to_string(i);
    entries.emplace_back(name, dynamic(name));
  }
  ASSERT_TRUE(xof_elf_size_dynsym_hash_dynstr(out, &info));
  asection *s = dyn(".gnu.hash");
  xof_vma nbuckets = word(s, 0), symindx = word(s, 4), maskwords = word(s, 8);
  xof_size_type buckets = 16 + maskwords * 8, chains = buckets + nbuckets * 4;
  unsigned int ends = 0;
  for (auto &[name, h] : entries) {
    std::uint32_t hv = xof_elf_gnu_hash(name.c_str());
    std::uint32_t c = static_cast<std::uint32_t>(word(s, chains + (h->dynindx - symindx) * 4));
    EXPECT_EQ(c | 1, hv | 1) << name;
    // The next index holds a symbol of another bucket (or nothing) exactly when the bit is set.
    bool last = static_cast<xof_vma>(h->dynindx) + 1 == htab->dynsymcount ||
                xof_elf_gnu_hash(by_index(h->dynindx + 1).c_str()) % nbuckets != hv % nbuckets;
    EXPECT_EQ((c & 1) != 0, last) << name;
    ends += c & 1;
  }
  unsigned int used = 0;
  for (xof_vma b = 0; b < nbuckets; b++)
    used += word(s, buckets + b * 4) != 0;
  // There is one end per non-empty bucket: more would cut a chain short, fewer would join two.
  EXPECT_EQ(ends, used);
}

TEST_F(HashSec, EmptyGnuHashWhenNothingIsHashed) {
  start(&elfout::paged64_vec, "x86_64-pc-linux-gnu", false, true);
  dynamic("only_undefined", false);
  elf_link_hash_entry *local = dynamic("local");
  local->forced_local = 1;
  ASSERT_TRUE(xof_elf_size_dynsym_hash_dynstr(out, &info));
  asection *s = dyn(".gnu.hash");
  // The size is 16 bytes of header, one 8-byte filter word and one 4-byte bucket, with no chain
  // words. One bucket and one mask word let a loader take its remainders without dividing by zero,
  // and the zero filter rejects every name.
  ASSERT_EQ(s->size, 28u);
  EXPECT_EQ(word(s, 0), 1u);
  EXPECT_EQ(word(s, 4), 1u);
  EXPECT_EQ(word(s, 8), 1u);
  EXPECT_EQ(word(s, 12), 0u);
  EXPECT_EQ(out->xvec->xof_getx64(s->contents + 16), 0u);
  EXPECT_EQ(word(s, 24), 0u);
  // The section symbol comes first, then the local, then the undefined symbol.
  EXPECT_EQ(elf_section_data(text)->dynindx, 1);
  // The local was recorded second but is numbered before the undefined symbol, as ELF wants local
  // symbols ahead of global ones.
  EXPECT_EQ(local->dynindx, 2);
}

TEST_F(HashSec, SysvHashHeaderAndTheEndOfDynamic) {
  start(&elfout::paged64_vec, "x86_64-pc-linux-gnu", true, false);
  // The two spare tags and the terminator give the three DT_NULL entries expected below.
  info.spare_dynamic_tags = 2;
  for (unsigned int i = 0; i < 17; i++) {
    std::string name = "v" + std::to_string(i);
    elf_link_hash_entry *h = dynamic(name);
    entries.emplace_back(name, h);
  }
  ASSERT_TRUE(xof_elf_size_dynsym_hash_dynstr(out, &info));
  asection *s = dyn(".hash");
  xof_vma n = htab->dynsymcount;
  EXPECT_EQ(n, 19u);
  EXPECT_EQ(htab->bucketcount, 17u);
  // Two header words, 17 buckets and, unlike .gnu.hash, a chain word for every dynamic symbol
  // including the null one: (2 + 17 + 19) * 4 = 152.
  EXPECT_EQ(s->size, (2 + 17 + n) * 4);
  EXPECT_EQ(word(s, 0), 17u);
  EXPECT_EQ(word(s, 4), n);
  for (auto &[name, h] : entries)
    EXPECT_EQ(h->u.elf_hash_value, xof_elf_hash(name.c_str())) << name;
  EXPECT_EQ(dyn(".dynstr")->size, _xof_elf_strtab_size(htab->dynstr));
  // .gnu.version is sized with DT_VERSYM; three DT_NULL entries end .dynamic.
  EXPECT_EQ(dyn(".gnu.version")->size, 2 * n);
  std::vector<xof_vma> expected = {DT_VERSYM, DT_NULL, DT_NULL, DT_NULL};
  EXPECT_EQ(dynamic_tags(), expected);
}

TEST_F(HashSec, DroppedVersionSectionIsNotSized) {
  start(&elfout::paged64_vec, "x86_64-pc-linux-gnu", true, true);
  // This has to be set before sizing, which then also leaves DT_VERSYM out of .dynamic.
  dyn(".gnu.version")->flags |= SECT_DROP_FROM_OUTPUT;
  dynamic("x");
  ASSERT_TRUE(xof_elf_size_dynsym_hash_dynstr(out, &info));
  EXPECT_EQ(dyn(".gnu.version")->size, 0u);
  std::vector<xof_vma> expected = {DT_NULL};
  EXPECT_EQ(dynamic_tags(), expected);
  EXPECT_NE(dyn(".hash")->size, 0u);
  EXPECT_NE(dyn(".gnu.hash")->size, 0u);
}

// The dynamic entries kept from an earlier walk, with the entries made
// dynamic since, stand for a new walk over the table after each change.
TEST_F(HashSec, KeptDynamicEntriesMatchAWalkAfterEachChange) {
  enum change {
    nothing,
    some_become_dynamic,
    kept_one_hidden,
    kept_one_hidden_and_made_dynamic_again,
    new_dynamic_entries,
    table_grows
  };
  const std::pair<change, const char *> cases[] = {
      {nothing, "nothing"},
      {some_become_dynamic, "entries become dynamic"},
      {kept_one_hidden, "a kept entry is hidden"},
      {kept_one_hidden_and_made_dynamic_again, "a kept entry is hidden and made dynamic again"},
      {new_dynamic_entries, "new dynamic entries"},
      {table_grows, "the table grows"},
  };
  for (const auto &[what, name] : cases) {
    SCOPED_TRACE(name);
    start(&elfout::paged64_vec, "x86_64-pc-linux-gnu", true, true);
    std::vector<elf_link_hash_entry *> kept, plain;
    for (int i = 0; i < 40; i++) {
      kept.push_back(dynamic("d" + std::to_string(i)));
      std::string other = "p" + std::to_string(i);
      plain.push_back(elf_link_hash_lookup(htab, other.c_str(), true, true, false));
      ASSERT_NE(plain.back(), nullptr);
    }
    std::vector<elf_link_hash_entry *> before = _xof_elf_dynamic_entries(htab);
    ASSERT_EQ(before.size(), 40u);
    _xof_elf_keep_dynamic_entries(htab, before);

    switch (what) {
    case nothing:
      break;
    case some_become_dynamic:
      // Not in the order of a walk.
      for (int i : {31, 2, 17, 5})
        EXPECT_TRUE(xof_elf_link_record_dynamic_symbol(&info, plain[i]));
      break;
    case kept_one_hidden:
      // The entry is still in the kept list, so taking that list has to leave it out.
      _xof_elf_link_hash_hide_symbol(&info, kept[7], true);
      break;
    case kept_one_hidden_and_made_dynamic_again:
      _xof_elf_link_hash_hide_symbol(&info, kept[7], true);
      // The entry is now both in the kept list and newly made dynamic, yet it may appear only
      // once.
      EXPECT_TRUE(xof_elf_link_record_dynamic_symbol(&info, kept[7]));
      break;
    case new_dynamic_entries:
      dynamic("late");
      elf_link_hash_lookup(htab, "late-plain", true, true, false);
      dynamic("later");
      break;
    case table_grows:
      // Adds plain names until the table leaves its default size. A bigger table spreads its
      // entries over other buckets, so a walk may no longer follow the order of the kept list.
      for (unsigned int i = 0; htab->table.size == xof_default_hash_table_size; i++)
        elf_link_hash_lookup(htab, ("g" + std::to_string(i)).c_str(), true, true, false);
      EXPECT_TRUE(xof_elf_link_record_dynamic_symbol(&info, plain[3]));
      break;
    }
    // Vectors compare element by element, so the order has to match a fresh walk as well as the
    // contents.
    EXPECT_EQ(_xof_elf_take_dynamic_entries(htab), _xof_elf_dynamic_entries(htab));
    EXPECT_EQ(htab->kept_dynamic_entries, nullptr);

    _xof_elf_link_hash_table_free(info.hash);
    info.hash = nullptr;
    elfout::discard_output(out);
    out = nullptr;
  }
}

} // namespace
