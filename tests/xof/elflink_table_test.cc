// The ELF link hash table: entry construction, hiding, moving state from
// aliases and the visibility merge.
#include <cstring>

#include "xof/elflink.h"
#include "xof_test_support.h"

namespace {

elf_backend_data bed_with(bool can_refcount) {
  elf_backend_data bed =
      *static_cast<const elf_backend_data *>(xof_elf64_little_generic_vec.backend_data);
  bed.can_refcount = can_refcount;
  return bed;
}

class ElfTable : public xoftest::WithTestTarget {
protected:
  void make(bool can_refcount) {
    bed = bed_with(can_refcount);
    vec = xof_elf64_little_generic_vec;
    vec.backend_data = &bed;
    out = new_object();
    ASSERT_NE(out, nullptr);
    out->xvec = &vec;
    info.hash = _xof_elf_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    info.output_xof = out;
    htab = elf_hash_table(&info);
  }
  void TearDown() override {
    if (info.hash != nullptr)
      _xof_elf_link_hash_table_free(info.hash);
    close(out);
    WithTestTarget::TearDown();
  }
  // The objects have no ELF data behind them; they close as test objects.
  static void close(xof *&abfd) {
    if (abfd == nullptr)
      return;
    abfd->xvec = &xoftest::test_vec;
    xof_close(abfd);
    abfd = nullptr;
  }
  elf_link_hash_entry *entry(const char *name) {
    return elf_link_hash_lookup(htab, name, true, true, false);
  }
  elf_backend_data bed;
  xof_target vec;
  xof *out = nullptr;
  xof_link_info info = {};
  elf_link_hash_table *htab = nullptr;
};

TEST_F(ElfTable, NewTableAndEntries) {
  for (bool refcount : {false, true}) {
    make(refcount);
    EXPECT_TRUE(is_elf_hash_table(htab));
    EXPECT_EQ(htab->hash_table_id, GENERIC_ELF_DATA);
    EXPECT_EQ(htab->dynsymcount, 1u);
    EXPECT_EQ(htab->init_got_offset.offset, ~xof_vma(0));
    elf_link_hash_entry *h = entry("sym");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(elf_link_kind(h), xof_link_hash_new);
    EXPECT_EQ(h->indx, -1);
    EXPECT_EQ(h->dynindx, -1);
    EXPECT_EQ(h->got.refcount, refcount ? 0 : -1);
    EXPECT_EQ(h->plt.refcount, refcount ? 0 : -1);
    EXPECT_TRUE(h->non_elf);
    EXPECT_FALSE(h->def_regular || h->ref_regular || h->forced_local);
    EXPECT_EQ(h->size, 0u);
    _xof_elf_link_hash_table_free(info.hash);
    info.hash = nullptr;
    close(out);
  }
}

TEST_F(ElfTable, HidingDropsThePltAndTheDynamicIndex) {
  make(true);
  elf_link_hash_entry *f = entry("f");
  elf_link_hash_entry *i = entry("i");
  f->needs_plt = i->needs_plt = 1;
  i->type = STT_GNU_IFUNC;
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, f));
  EXPECT_EQ(f->dynindx, 1);
  EXPECT_EQ(htab->dynsymcount, 2u);
  unsigned int refs = htab->dynstr->array[f->dynstr_index]->refcount;
  _xof_elf_link_hash_hide_symbol(&info, f, true);
  _xof_elf_link_hash_hide_symbol(&info, i, false);
  EXPECT_FALSE(f->needs_plt);
  EXPECT_EQ(f->plt.offset, ~xof_vma(0));
  EXPECT_TRUE(f->forced_local);
  EXPECT_EQ(f->dynindx, -1);
  EXPECT_EQ(htab->dynstr->array[f->dynstr_index]->refcount, refs - 1);
  EXPECT_TRUE(i->needs_plt);
  EXPECT_FALSE(i->forced_local);
}

TEST_F(ElfTable, CopyIndirectMovesCountsOnlyFromIndirectEntries) {
  make(true);
  elf_link_hash_entry *dir = entry("dir");
  elf_link_hash_entry *weak = entry("weak");
  weak->ref_regular = 1;
  weak->got.refcount = 3;
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, weak));
  _xof_elf_link_hash_copy_indirect(&info, dir, weak);
  EXPECT_TRUE(dir->ref_regular);
  EXPECT_EQ(dir->got.refcount, 0);
  EXPECT_EQ(dir->dynindx, -1);
  EXPECT_EQ(weak->dynindx, 1);

  elf_link_kind(weak) = xof_link_hash_indirect;
  elf_root(weak)->u.i.link = dir;
  _xof_elf_link_hash_copy_indirect(&info, dir, weak);
  EXPECT_EQ(dir->got.refcount, 3);
  EXPECT_EQ(weak->got.refcount, 0);
  EXPECT_EQ(dir->dynindx, 1);
  EXPECT_EQ(weak->dynindx, -1);
}

TEST_F(ElfTable, DynamicNamesLoseTheirVersion) {
  make(false);
  elf_link_hash_entry *h = entry("foo@@V1");
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, h));
  EXPECT_STREQ(htab->dynstr->array[h->dynstr_index]->root.string, "foo");
  EXPECT_STREQ(h->root.string, "foo@@V1");
  // A hidden definition is forced local instead; a hidden reference is not.
  elf_link_hash_entry *d = entry("d"), *u = entry("u");
  d->other = u->other = STV_HIDDEN;
  elf_link_kind(d) = xof_link_hash_defined;
  elf_link_kind(u) = xof_link_hash_undefined;
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, d));
  ASSERT_TRUE(xof_elf_link_record_dynamic_symbol(&info, u));
  EXPECT_EQ(d->dynindx, -1);
  EXPECT_TRUE(d->forced_local);
  EXPECT_EQ(u->dynindx, 2);
}

struct visibility_case {
  unsigned char entry, symbol;
  bool definition, dynamic, no_export;
  unsigned char expect;
};

TEST_F(ElfTable, VisibilityMerge) {
  make(false);
  const visibility_case cases[] = {
      {STV_PROTECTED, STV_HIDDEN, true, false, false, STV_HIDDEN},
      {STV_INTERNAL, STV_PROTECTED, true, false, false, STV_INTERNAL},
      {STV_DEFAULT, STV_PROTECTED, false, false, false, STV_PROTECTED},
      {STV_DEFAULT, STV_HIDDEN, true, true, false, STV_DEFAULT},
      {STV_DEFAULT, STV_DEFAULT, true, false, true, STV_HIDDEN},
      {STV_DEFAULT, STV_INTERNAL, true, false, true, STV_INTERNAL},
      {STV_DEFAULT, STV_DEFAULT, false, false, true, STV_DEFAULT},
  };
  xof *in = new_object();
  in->xvec = &vec;
  for (const visibility_case &c : cases) {
    elf_link_hash_entry *h = entry("v");
    h->other = static_cast<unsigned char>(0x40 | c.entry);
    Elf_Internal_Sym sym = {};
    sym.st_other = c.symbol;
    in->no_export = c.no_export;
    elf_merge_st_other(in, h, &sym, c.definition, c.dynamic);
    EXPECT_EQ(h->other, 0x40 | c.expect) << int(c.entry) << "+" << int(c.symbol);
  }
  close(in);
}

TEST_F(ElfTable, ArchiveMapNamesFindVersionedAndPlainEntries) {
  make(false);
  elf_link_hash_entry *plain = entry("foo");
  EXPECT_EQ(_xof_elf_archive_symbol_lookup(out, &info, "foo@@V1"), plain);
  elf_link_hash_entry *hidden = entry("foo@V1");
  EXPECT_EQ(_xof_elf_archive_symbol_lookup(out, &info, "foo@@V1"), hidden);
  // A single '@' gets only the plain lookup.
  EXPECT_EQ(_xof_elf_archive_symbol_lookup(out, &info, "foo@V2"), nullptr);
  EXPECT_EQ(_xof_elf_archive_symbol_lookup(out, &info, "bar@@V1"), nullptr);
}

} // namespace
