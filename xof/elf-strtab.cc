// The ELF string-table builder.
#include "xof/elf-strtab.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// All ones doubles as the failure result of _xof_elf_strtab_add and as the index of an entry that
// has no slot yet; addref and delref let it through untouched.
constexpr xof_size_type no_index = static_cast<xof_size_type>(-1);

#define STRTAB_ASSERT(x)                                                                           \
  do {                                                                                             \
    if (!(x))                                                                                      \
      xof_assert("elf-strtab", __LINE__);                                                          \
  } while (0)

// With a null ENTRY the whole derived entry is allocated here, so the base constructor only fills
// in its root. The zero len set below is what _xof_elf_strtab_add takes as the sign of a new
// string.
xof_hash_entry *elf_strtab_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                        const char *string) {
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(elf_strtab_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = xof_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto *ret = reinterpret_cast<elf_strtab_hash_entry *>(entry);
    ret->len = 0;
    ret->refcount = 0;
    ret->u.index = no_index;
  }
  return entry;
}

// Orders strings by their reversed text; a string sorts right before the
// longer strings that end with it.
bool reversed_less(const elf_strtab_hash_entry *a, const elf_strtab_hash_entry *b) {
  auto lena = static_cast<size_t>(a->len);
  auto lenb = static_cast<size_t>(b->len);
  // The lengths come without the terminator at this point, so s and t start on the final NULs and
  // the pre-decrements begin with the last characters. "bar" and "foobar" agree on r, a, b, then 3
  // < 6 puts "bar" first.
  const auto *s = reinterpret_cast<const unsigned char *>(a->root.string) + lena;
  const auto *t = reinterpret_cast<const unsigned char *>(b->root.string) + lenb;
  for (size_t l = std::min(lena, lenb); l > 0; l--) {
    int c = *--s - *--t;
    if (c != 0)
      return c < 0;
  }
  return lena < lenb;
}

} // namespace

elf_strtab_hash *_xof_elf_strtab_init() {
  auto *table = static_cast<elf_strtab_hash *>(xof_malloc(sizeof(elf_strtab_hash)));
  if (table == nullptr)
    return nullptr;
  if (!xof_hash_table_init(&table->table, elf_strtab_hash_newfunc, sizeof(elf_strtab_hash_entry))) {
    free(table);
    return nullptr;
  }
  table->sec_size = 0;
  // Slot 0 is the empty string, with no entry behind it; the loops over the array therefore start
  // at 1.
  table->size = 1;
  table->alloced = 64;
  table->array = static_cast<elf_strtab_hash_entry **>(
      xof_malloc2(table->alloced, sizeof(elf_strtab_hash_entry *)));
  if (table->array == nullptr) {
    xof_hash_table_free(&table->table);
    free(table);
    return nullptr;
  }
  table->array[0] = nullptr;
  return table;
}

void _xof_elf_strtab_free(elf_strtab_hash *tab) {
  xof_hash_table_free(&tab->table);
  free(tab->array);
  free(tab);
}

xof_size_type _xof_elf_strtab_add(elf_strtab_hash *tab, const char *str, xof_boolean copy) {
  if (*str == '\0')
    return 0;
  STRTAB_ASSERT(tab->sec_size == 0);
  // A table whose array could not grow is left for freeing only.
  if (tab->array == nullptr) {
    xof_set_error(xof_error_no_memory);
    return no_index;
  }
  auto *entry =
      reinterpret_cast<elf_strtab_hash_entry *>(xof_hash_lookup(&tab->table, str, true, copy));
  if (entry == nullptr)
    return no_index;

  entry->refcount++;
  // Even a one-character string has len 2, so 0 means the lookup just made this entry. A string
  // whose references fell to zero keeps its len and slot, and adding it again revives it under the
  // same index.
  if (entry->len == 0) {
    size_t len = strlen(str) + 1;
    STRTAB_ASSERT(len <= INT_MAX);
    entry->len = static_cast<int>(len);
    if (tab->size == tab->alloced) {
      tab->alloced *= 2;
      tab->array = static_cast<elf_strtab_hash_entry **>(
          xof_realloc_or_free(tab->array, tab->alloced * sizeof(elf_strtab_hash_entry *)));
      if (tab->array == nullptr)
        return no_index;
    }
    entry->u.index = tab->size++;
    tab->array[entry->u.index] = entry;
  }
  return entry->u.index;
}

void _xof_elf_strtab_addref(elf_strtab_hash *tab, xof_size_type idx) {
  if (idx == 0 || idx == no_index)
    return;
  STRTAB_ASSERT(tab->sec_size == 0);
  STRTAB_ASSERT(idx < tab->size);
  if (idx < tab->size)
    ++tab->array[idx]->refcount;
}

void _xof_elf_strtab_delref(elf_strtab_hash *tab, xof_size_type idx) {
  if (idx == 0 || idx == no_index)
    return;
  STRTAB_ASSERT(tab->sec_size == 0);
  STRTAB_ASSERT(idx < tab->size);
  if (idx >= tab->size)
    return;
  STRTAB_ASSERT(tab->array[idx]->refcount > 0);
  --tab->array[idx]->refcount;
}

void _xof_elf_strtab_clear_all_refs(elf_strtab_hash *tab) {
  for (xof_size_type idx = 1; idx < tab->size; idx++)
    tab->array[idx]->refcount = 0;
}

xof_size_type _xof_elf_strtab_size(elf_strtab_hash *tab) {
  return tab->sec_size != 0 ? tab->sec_size : tab->size;
}

void _xof_elf_strtab_finalize(elf_strtab_hash *tab) { elf_strtab_layout(tab, true); }

// Works in passes over len: dead strings get 0, tails go negative, then owners receive offsets in
// slot order and tails theirs from their owners. When there is no array to sort, no len turns
// negative.
void elf_strtab_layout(elf_strtab_hash *tab, bool merge_tails) {
  std::unique_ptr<elf_strtab_hash_entry *, decltype(&free)> sorted(nullptr, free);
  if (merge_tails)
    sorted.reset(static_cast<elf_strtab_hash_entry **>(
        xof_malloc2(tab->size, sizeof(elf_strtab_hash_entry *))));

  // Dead strings must occupy nothing whether or not there is memory to merge
  // tails: emitting skips exactly the strings that get no offset here.
  size_t n = 0;
  for (xof_size_type i = 1; i < tab->size; i++) {
    elf_strtab_hash_entry *e = tab->array[i];
    if (e->refcount == 0) {
      e->len = 0;
    } else if (sorted != nullptr) {
      e->len--;
      sorted.get()[n++] = e;
    }
  }

  if (n != 0) {
    elf_strtab_hash_entry **a = sorted.get();
    std::sort(a, a + n, reversed_less);
    elf_strtab_hash_entry *host = a[n - 1];
    host->len++;
    // Strings ending in e directly follow it in the order, so if there are any, the current host
    // ends in e too. For "bar", "foobar", "car" the host moves from "car" to "foobar", and "bar"
    // (len 4 against 7) matches at 7 - 4 = 3 and becomes a tail.
    for (size_t i = n - 1; i-- > 0;) {
      elf_strtab_hash_entry *e = a[i];
      e->len++;
      if (host->len > e->len && memcmp(host->root.string + (host->len - e->len), e->root.string,
                                       static_cast<size_t>(e->len - 1)) == 0) {
        // The slot index in the union is given up here; the entry's place in the array still
        // records it.
        e->u.suffix = host;
        e->len = -e->len;
      } else {
        host = e;
      }
    }
  }

  xof_size_type size = 1;
  for (xof_size_type i = 1; i < tab->size; i++) {
    elf_strtab_hash_entry *e = tab->array[i];
    if (e->refcount > 0 && e->len > 0) {
      e->u.index = size;
      size += static_cast<xof_size_type>(e->len);
    }
  }
  tab->sec_size = size;

  // Tails wait until now because their host may sit in a later slot. With "foobar" at offset 1,
  // "bar" gets 1 + 7 - 4 = 4. The host is fetched first, as writing index overwrites suffix in the
  // union.
  for (xof_size_type i = 1; i < tab->size; i++) {
    elf_strtab_hash_entry *e = tab->array[i];
    if (e->refcount > 0 && e->len < 0) {
      elf_strtab_hash_entry *h = e->u.suffix;
      e->u.index = h->u.index + static_cast<xof_size_type>(h->len) -
                   static_cast<xof_size_type>(-static_cast<xof_signed_vma>(e->len));
    }
  }
}

xof_size_type _xof_elf_strtab_offset(elf_strtab_hash *tab, xof_size_type idx) {
  if (idx == 0)
    return 0;
  STRTAB_ASSERT(idx < tab->size);
  STRTAB_ASSERT(tab->sec_size != 0);
  if (idx >= tab->size)
    return 0;
  elf_strtab_hash_entry *e = tab->array[idx];
  STRTAB_ASSERT(e->refcount > 0);
  // Each reference is to be redeemed by one offset call: emit asserts that none are left.
  e->refcount--;
  return e->u.index;
}

xof_boolean _xof_elf_strtab_emit(xof *abfd, elf_strtab_hash *tab) {
  if (xof_bwrite("", 1, abfd) != 1)
    return false;
  xof_size_type off = 1;
  // Slot order is the order in which layout handed out offsets, so the bytes land where those
  // point. Dead strings have len 0 and write nothing.
  for (xof_size_type i = 1; i < tab->size; i++) {
    elf_strtab_hash_entry *e = tab->array[i];
    STRTAB_ASSERT(e->refcount == 0);
    if (e->len < 0)
      continue;
    auto len = static_cast<xof_size_type>(e->len);
    if (xof_bwrite(e->root.string, len, abfd) != len)
      return false;
    off += len;
  }
  STRTAB_ASSERT(off == tab->sec_size);
  return true;
}
