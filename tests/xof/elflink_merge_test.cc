// The merge rules between regular objects and shared libraries, on hand-built
// symbols: no vector links shared libraries yet.
#include <cstring>
#include <string>

#include "xof/elflink.h"
#include "xof_test_support.h"

namespace {

// Enters one definition of foo with define, feeds a second one through merge, and checks both what
// the merge tells its caller and what it did to the existing entry. The order of the two calls
// decides which definition is the old one. Whether a side counts as a shared library depends on
// the OBJ_DYNAMIC_OBJECT flag given to object. Reported commons collect in this string, old size
// before new.
std::string commons;
xof_boolean note_common(xof_link_info *, const char *name, xof *, xof_link_hash_type, xof_vma osize,
                        xof *, xof_link_hash_type, xof_vma nsize) {
  commons += std::string(name) + " " + std::to_string(osize) + "/" + std::to_string(nsize);
  return true;
}
// Only this callback is set; a test that makes the merge report something else has to add its own.
const xof_link_callbacks callbacks = {.multiple_common = note_common};

class ElfMerge : public xoftest::WithTestTarget {
protected:
  void SetUp() override {
    WithTestTarget::SetUp();
    vec = xof_elf64_little_generic_vec;
    out = object(0);
    info.output_xof = out;
    info.callbacks = &callbacks;
    info.executable = 1;
    info.hash = _xof_elf_link_hash_table_create(out);
    htab = elf_hash_table(&info);
    obj = object(0);
    lib = object(OBJ_DYNAMIC_OBJECT);
    odata = xof_make_section_with_flags(obj, ".data", SECT_ALLOCATE | SECT_LOADABLE);
    ldata = xof_make_section_with_flags(lib, ".data", SECT_ALLOCATE | SECT_LOADABLE);
    lbss = xof_make_section_with_flags(lib, ".bss", SECT_ALLOCATE);
    // The power 4, for 16 bytes, comes back as old_alignment when a common symbol meets this
    // section.
    lbss->alignment_power = 4;
    commons.clear();
  }
  void TearDown() override {
    _xof_elf_link_hash_table_free(info.hash);
    for (xof *abfd : {out, obj, lib}) {
      // object put the ELF vector in place; the test vector returns before the close.
      abfd->xvec = &xoftest::test_vec;
      xof_close(abfd);
    }
    WithTestTarget::TearDown();
  }
  xof *object(flagword flags) {
    xof *abfd = new_object();
    abfd->xvec = &vec;
    abfd->flags |= flags;
    return abfd;
  }
  // Enters a definition as the object path would after the merge.
  elf_link_hash_entry *define(xof *abfd, asection *sec, unsigned char type, xof_size_type size,
                              unsigned char other = 0) {
    xof_link_hash_entry *bh = nullptr;
    EXPECT_TRUE(_xof_generic_link_add_one_symbol(&info, abfd, "foo", SYM_GLOBAL, sec, 0, nullptr,
                                                 false, false, &bh));
    auto *h = static_cast<elf_link_hash_entry *>(bh);
    // The generic code above knows nothing of the ELF fields, so they are filled in by hand.
    h->non_elf = 0;
    h->type = type;
    h->size = size;
    h->other = other;
    if (abfd->flags & OBJ_DYNAMIC_OBJECT)
      h->def_dynamic = 1;
    else
      h->def_regular = 1;
    return h;
  }
  struct result {
    bool ok;
    xof_boolean skip = false, override = false, type_ok = false, size_ok = false;
    asection *sec;
    xof_vma value;
    unsigned int old_alignment = 0;
    elf_link_hash_entry *h = nullptr;
  };
  result merge(xof *abfd, asection *sec, unsigned char bind, unsigned char type, xof_size_type size,
               unsigned char other = 0, xof_vma value = 0) {
    Elf_Internal_Sym sym = {};
    sym.st_info = ELF_ST_INFO(bind, type);
    sym.st_other = other;
    sym.st_size = size;
    sym.st_value = value;
    result r;
    r.sec = sec;
    // A common symbol carries its size as its value, so a common foo of 8 bytes enters with value
    // 8.
    r.value = xof_is_com_section(sec) ? size : value;
    // Section and value are passed by address because the merge may replace them, as when a
    // definition turns into a reference.
    r.ok = _xof_elf_merge_symbol(abfd, &info, "foo", &sym, &r.sec, &r.value, &r.old_alignment, &r.h,
                                 &r.skip, &r.override, &r.type_ok, &r.size_ok);
    return r;
  }
  xof_target vec;
  xof *out, *obj, *lib;
  asection *odata, *ldata, *lbss;
  xof_link_info info = {};
  elf_link_hash_table *htab;
};

TEST_F(ElfMerge, SharedDefinitionAfterObjectDefinitionBecomesAReference) {
  define(obj, odata, STT_OBJECT, 4);
  result r = merge(lib, ldata, STB_GLOBAL, STT_OBJECT, 4);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.override);
  EXPECT_FALSE(r.skip);
  EXPECT_TRUE(xof_is_und_section(r.sec));
  EXPECT_TRUE(r.h->dynamic_def);
}

TEST_F(ElfMerge, ObjectDefinitionReplacesASharedOne) {
  elf_link_hash_entry *h = define(lib, ldata, STT_OBJECT, 4);
  result r = merge(obj, odata, STB_GLOBAL, STT_OBJECT, 4);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.override || r.skip);
  // The old definition becomes a reference from the library, so that adding the object's
  // definition afterwards is no duplicate.
  EXPECT_EQ(elf_link_kind(h), xof_link_hash_undefined);
  EXPECT_EQ(elf_root(h)->u.undef.axof, lib);
  EXPECT_TRUE(r.size_ok);
}

TEST_F(ElfMerge, HiddenObjectDefinitionDropsTheSharedDefinitionCompletely) {
  elf_link_hash_entry *h = define(lib, ldata, STT_OBJECT, 4);
  result r = merge(obj, odata, STB_GLOBAL, STT_OBJECT, 4, STV_HIDDEN);
  ASSERT_TRUE(r.ok);
  // A hidden definition cannot serve the library, so here the entry starts anew instead of turning
  // undefined, keeping only the marks that the library refers to and defines the name.
  EXPECT_EQ(elf_link_kind(h), xof_link_hash_new);
  EXPECT_EQ(h->size, 0u);
  EXPECT_EQ(h->type, 0);
  EXPECT_FALSE(h->def_dynamic);
  EXPECT_TRUE(h->ref_dynamic && h->dynamic_def);
}

TEST_F(ElfMerge, ProtectedEntryRefusesASharedDefinitionButBecomesDynamic) {
  elf_link_hash_entry *h = define(obj, odata, STT_OBJECT, 4, STV_PROTECTED);
  result r = merge(lib, ldata, STB_GLOBAL, STT_OBJECT, 4);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.skip);
  EXPECT_TRUE(h->ref_dynamic);
  // Index 0 is the null symbol, so the first symbol recorded gets 1.
  EXPECT_EQ(h->dynindx, 1);
}

TEST_F(ElfMerge, ObjectCommonMeetsSharedUninitialisedData) {
  elf_link_hash_entry *h = define(lib, lbss, STT_OBJECT, 16);
  result r = merge(obj, xof_com_section_ptr, STB_GLOBAL, STT_OBJECT, 8);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(commons, "foo 16/8");
  // The larger of the two sizes wins, so the 8-byte common grows to the library's 16.
  EXPECT_EQ(r.value, 16u);
  EXPECT_EQ(r.old_alignment, 4u);
  EXPECT_EQ(elf_link_kind(h), xof_link_hash_undefined);
}

TEST_F(ElfMerge, WeakSecondDefinitionIsSkippedButTightensVisibility) {
  elf_link_hash_entry *h = define(obj, odata, STT_OBJECT, 4);
  xof *other = object(0);
  asection *sec = xof_make_section_with_flags(other, ".data", SECT_ALLOCATE | SECT_LOADABLE);
  result r = merge(other, sec, STB_WEAK, STT_OBJECT, 4, STV_HIDDEN);
  EXPECT_TRUE(r.ok && r.skip);
  // Visibility merges even though the definition is dropped: the stricter hidden replaces the
  // default.
  EXPECT_EQ(ELF_ST_VISIBILITY(h->other), STV_HIDDEN);
  // TearDown closes only out, obj and lib, so this object needs the same treatment here.
  other->xvec = &xoftest::test_vec;
  xof_close(other);
}

} // namespace
