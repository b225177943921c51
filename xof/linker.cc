// The generic link hash table: entries, set-up and release, lookups with
// aliases and --wrap, traversal and the list of undefined symbols.
#include <cstdlib>
#include <cstring>

#include "xof/libxof.h"
#include "xoflink.h"

// Creates, searches and releases the linker's symbol table, and keeps a list of undefined symbols
// threaded through the entries themselves. Entry constructors are layered: one handed a null entry
// allocates its own size, then lets the constructor beneath fill in the shared part. Symbol
// lookups end in xof_link_hash_lookup, which can step through indirect and warning entries to the
// one they stand for; the wrapped lookup may rewrite the name first. The undefined list has a head
// and a tail in the table, which appending and repairing must keep in agreement.
xof_hash_entry *_xof_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                       const char *string) {
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(xof_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = xof_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    xof_link_hash_entry *h = xof_link_hash_entry_of(entry);
    h->type = xof_link_hash_new;
    // Clearing the whole union also leaves u.undef.next null, which xof_link_add_undef asserts
    // before it links an entry.
    memset(&h->u, 0, sizeof h->u);
  }
  return entry;
}

xof_boolean _xof_link_hash_table_init(xof_link_hash_table *table, xof *,
                                      xof_hash_newfunc_type newfunc, unsigned int entsize) {
  table->undefs = nullptr;
  table->undefs_tail = nullptr;
  // Overwrites whatever type the table had, so a caller wanting another type must set it after
  // this call.
  table->type = xof_link_generic_hash_table;
  table->commons_seen = false;
  if (!xof_hash_table_init(&table->table, newfunc, entsize))
    return false;
  xof_hash_table_filter_buckets(&table->table);
  return true;
}

xof_hash_entry *_xof_generic_link_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                               const char *string) {
  if (entry == nullptr) {
    // Room for the larger entry has to be taken here: the constructor called below sees a non-null
    // entry and allocates nothing, and the fields set afterwards lie beyond its smaller type.
    entry =
        static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(generic_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = _xof_link_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto *ret = static_cast<generic_link_hash_entry *>(xof_link_hash_entry_of(entry));
    ret->written = false;
    ret->sym = nullptr;
  }
  return entry;
}

xof_link_hash_table *_xof_generic_link_hash_table_create(xof *axof) {
  auto *ret = static_cast<generic_link_hash_table *>(xof_malloc(sizeof(generic_link_hash_table)));
  if (ret == nullptr)
    return nullptr;
  if (!_xof_link_hash_table_init(ret, axof, _xof_generic_link_hash_newfunc,
                                 sizeof(generic_link_hash_entry))) {
    free(ret);
    return nullptr;
  }
  return ret;
}

// The hash must come from malloc, as the create function's does; its inner table is released first
// because it lives inside that block.
void _xof_generic_link_hash_table_free(xof_link_hash_table *hash) {
  xof_hash_table_free(&hash->table);
  free(hash);
}

xof_size_type xof_link_alias_chain_limit(const xof_link_hash_table *table) {
  // Each entry of the table appears once in a chain, and so does each entry a
  // warning entry replaced (at most one per entry).
  return 2 * xof_size_type(table->table.count) + 2;
}

// Returns the first entry that is neither indirect nor warning, or null with the error set when a
// link is null or the chain outruns the limit. With 3 entries in the table the limit is 8, so a
// ninth step is taken as proof of a loop.
xof_link_hash_entry *xof_link_follow_aliases(xof_link_hash_table *table, xof_link_hash_entry *h) {
  xof_size_type steps = 0;
  const char *start = h->root.string;
  while (h->type == xof_link_hash_indirect || h->type == xof_link_hash_warning) {
    if (h->u.i.link == nullptr || ++steps > xof_link_alias_chain_limit(table)) {
      _xof_error_handler("indirect symbol `%s' leads into a loop of aliases", start);
      xof_set_error(xof_error_invalid_operation);
      return nullptr;
    }
    h = h->u.i.link;
  }
  return h;
}

// With follow set, null can also mean a broken alias chain, not just a name that is absent or
// could not be added.
xof_link_hash_entry *xof_link_hash_lookup(xof_link_hash_table *table, const char *string,
                                          xof_boolean create, xof_boolean copy,
                                          xof_boolean follow) {
  xof_hash_entry *entry = xof_hash_lookup(&table->table, string, create, copy);
  if (entry == nullptr)
    return nullptr;
  xof_link_hash_entry *ret = xof_link_hash_entry_of(entry);
  return follow ? xof_link_follow_aliases(table, ret) : ret;
}

namespace {

xof_boolean in_wrap_hash(xof_link_info *info, const char *name) {
  return xof_hash_lookup(info->wrap_hash, name, false, false) != nullptr;
}

// Looks up PREFIX followed by INSERT and NAME, always copying the built name.
xof_link_hash_entry *lookup_built(xof_link_info *info, char prefix, const char *insert,
                                  const char *name, xof_boolean create, xof_boolean follow) {
  // The 2 covers the optional prefix and the terminator: '_', "__wrap_" and "foo" need 1 + 7 + 3 +
  // 1 = 12 bytes.
  size_t len = strlen(insert) + strlen(name) + 2;
  char *built = static_cast<char *>(xof_malloc(len));
  if (built == nullptr)
    return nullptr;
  char *p = built;
  if (prefix != '\0')
    *p++ = prefix;
  strcpy(p, insert);
  strcat(p, name);
  // The copy is required because the built name is freed right after the lookup.
  xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, built, create, true, follow);
  free(built);
  return h;
}

} // namespace

xof_link_hash_entry *xof_wrapped_link_hash_lookup(xof *axof, xof_link_info *info,
                                                  const char *string, xof_boolean create,
                                                  xof_boolean copy, xof_boolean follow) {
  if (info->wrap_hash != nullptr) {
    char l = string[0];
    char prefix = '\0';
    const char *l_name = string;
    // The test for an empty string matters when either character is zero: without it l_name would
    // point past the terminator.
    if (l != '\0' && (l == axof->xvec->symbol_leading_char || l == info->wrap_char)) {
      prefix = l;
      l_name = string + 1;
    }
    static const char wrap[] = "__wrap_";
    static const char real[] = "__real_";
    // With malloc in the wrap table, "malloc" finds "__wrap_malloc" and "__real_malloc" finds
    // "malloc", which is not wrapped again. Where the leading character is '_', it is set aside
    // and put back, so "_malloc" finds "___wrap_malloc".
    if (in_wrap_hash(info, l_name))
      return lookup_built(info, prefix, wrap, l_name, create, follow);
    if (strncmp(l_name, real, sizeof real - 1) == 0 && in_wrap_hash(info, l_name + sizeof real - 1))
      return lookup_built(info, prefix, "", l_name + sizeof real - 1, create, follow);
  }
  return xof_link_hash_lookup(info->hash, string, create, copy, follow);
}

namespace {
struct traverse_closure {
  xof_boolean (*func)(xof_link_hash_entry *, void *);
  void *info;
};

xof_boolean traverse_visitor(xof_hash_entry *entry, void *closure) {
  auto *c = static_cast<traverse_closure *>(closure);
  // Aliases are not followed here, so func receives indirect and warning entries as they are.
  return c->func(xof_link_hash_entry_of(entry), c->info);
}
} // namespace

void xof_link_hash_traverse(xof_link_hash_table *table,
                            xof_boolean (*func)(xof_link_hash_entry *, void *), void *info) {
  traverse_closure closure = {func, info};
  xof_hash_traverse(&table->table, traverse_visitor, &closure);
}

// Appends in constant time. The entry must not be on the list already, since its single link field
// can hold only one place.
void xof_link_add_undef(xof_link_hash_table *table, xof_link_hash_entry *h) {
  XOF_ASSERT(h->u.undef.next == nullptr);
  if (table->undefs_tail != nullptr)
    table->undefs_tail->u.undef.next = h;
  if (table->undefs == nullptr)
    table->undefs = h;
  table->undefs_tail = h;
}

void xof_link_repair_undef_list(xof_link_hash_table *table) {
  // Holding the address of the link, not the entry before, lets the head and inner entries be
  // unlinked the same way.
  xof_link_hash_entry **pun = &table->undefs;
  while (*pun != nullptr) {
    xof_link_hash_entry *h = *pun;
    if (h->type == xof_link_hash_new || h->type == xof_link_hash_undefweak) {
      *pun = h->u.undef.next;
      // A null link lets the entry be appended again later.
      h->u.undef.next = nullptr;
      // For A, B, C with C dropped, pun is the address of B's link, so stepping back by the
      // field's offset yields B as the new tail.
      if (h == table->undefs_tail) {
        // The entry that held the link *pun is the one before h.
        if (pun == &table->undefs)
          table->undefs_tail = nullptr;
        else
          table->undefs_tail = reinterpret_cast<xof_link_hash_entry *>(
              reinterpret_cast<char *>(pun) - offsetof(xof_link_hash_entry, u.undef.next));
        break;
      }
    } else {
      // Entries of other types stay listed, even those since defined, so a reader of the list must
      // check each type.
      pun = &h->u.undef.next;
    }
  }
}
