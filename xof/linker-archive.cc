// Around the action table: the archive search, the generic member check,
// link-once sections, allocating commons and the small slot fillers.
#include <cstdlib>
#include <cstring>

#include "xof/archive.h"
#include "xof/format.h"
#include "xof/libcoff.h"
#include "xoflink.h"

namespace {

// ---------------------------------------------------------------------------
// Archive search

struct archive_list {
  // Nodes come from the hash table's own memory, so no code here frees them one by one; they last
  // until the table is freed.
  archive_list *next;
  symindex indx;
};

struct archive_hash_entry {
  // Must stay the first member: the table hands out pointers to this base entry, and the code
  // casts them straight to archive_hash_entry.
  xof_hash_entry root;
  archive_list *defs;
};

struct archive_hash_table {
  xof_hash_table table;
};

// Creation hook for the table. It allocates the full derived size only when no entry is passed in,
// lets the base hook fill the root, then clears the list head. The order matters, because
// build_archive_table appends through defs and needs a null there for a new name.
xof_hash_entry *archive_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                     const char *string) {
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(archive_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = xof_hash_newfunc(entry, table, string);
  if (entry != nullptr)
    reinterpret_cast<archive_hash_entry *>(entry)->defs = nullptr;
  return entry;
}

archive_hash_entry *archive_hash_lookup(archive_hash_table *t, const char *string,
                                        xof_boolean create) {
  return reinterpret_cast<archive_hash_entry *>(xof_hash_lookup(&t->table, string, create, false));
}

// Fills the lookup table from the index, each name's members in index order.
bool build_archive_table(xof *axof, archive_hash_table *arsyms) {
  if (!xof_hash_table_init(&arsyms->table, archive_hash_newfunc, sizeof(archive_hash_entry)))
    return false;
  artdata *ar = xof_ardata(axof);
  for (symindex indx = 0; indx < ar->symdef_count; indx++) {
    archive_hash_entry *arh = archive_hash_lookup(arsyms, ar->symdefs[indx].name, true);
    if (arh == nullptr)
      return false;
    // One node per index slot, even when the name repeats. If members 3 and 7 both define a name,
    // its list becomes 3, 7, and the search tries member 3 first.
    auto *l = static_cast<archive_list *>(xof_hash_allocate(&arsyms->table, sizeof(archive_list)));
    if (l == nullptr)
      return false;
    l->indx = indx;
    l->next = nullptr;
    // Walking by the address of the link lets an empty list and a non-empty one share the same
    // append.
    archive_list **pp = &arh->defs;
    while (*pp != nullptr)
      pp = &(*pp)->next;
    *pp = l;
  }
  return true;
}

// A common still counts as needed, since a later member may hold a real definition for it. A weak
// undefined reference does not, so on its own it never pulls a member in.
bool still_needed(const xof_link_hash_entry *h) {
  return h->type == xof_link_hash_undefined || h->type == xof_link_hash_common;
}

} // namespace

// Walks the link's list of undefined symbols once, looks each name up in the archive index and
// offers the members listed for it to checkfn, which decides on loading and does it. Returns false
// on the first hard failure; an archive without members is a success.
xof_boolean _xof_generic_link_add_archive_symbols(xof *axof, xof_link_info *info,
                                                  xof_boolean (*checkfn)(xof *member,
                                                                         xof_link_info *info,
                                                                         xof_boolean *pneeded)) {
  // Without an index the search can't run. That is an error unless the archive has no first member
  // at all, which is told apart by the error code left by the failed open.
  if (!axof->has_armap) {
    if (xof_openr_next_archived_file(axof, nullptr) == nullptr)
      return xof_get_error() == xof_error_no_more_archived_files;
    xof_set_error(xof_error_no_armap);
    return false;
  }

  archive_hash_table arsyms;
  if (!build_archive_table(axof, &arsyms)) {
    xof_hash_table_free(&arsyms.table);
    return false;
  }

  // Marks kept in archive_pass: -1 means loaded or not an object, never look again; a value equal
  // to pass means already examined and not needed since the last load. Starting above the
  // archive's saved value makes marks from an earlier search stale.
  int32_t pass = axof->archive_pass + 1;
  xof_link_hash_table *table = info->hash;
  xof_boolean ok = true;

  // Members loaded during the walk append their undefined symbols at the end,
  // where the walk still reaches them.
  xof_link_hash_entry **pundef = &table->undefs;
  while (ok && *pundef != nullptr) {
    xof_link_hash_entry *h = *pundef;
    // Entries are not taken off the list when they become defined, so finished ones are dropped
    // here, which also shortens the walk for the next archive.
    if (!still_needed(h)) {
      // The tail stays, so later appends and its referenced mark survive.
      if (*pundef != table->undefs_tail)
        *pundef = h->u.undef.next;
      else
        pundef = &h->u.undef.next;
      continue;
    }

    archive_hash_entry *arh = archive_hash_lookup(&arsyms, h->root.string, false);
    // With auto-import, a plain reference may be met by an import symbol. If "foo" is not in the
    // index, "__imp_foo" is tried; the prefix takes 6 characters and the terminator 1, so the 10
    // extra bytes suffice.
    if (arh == nullptr && info->pei386_auto_import) {
      size_t len = strlen(h->root.string);
      char *buf = static_cast<char *>(xof_malloc(len + 10));
      if (buf == nullptr) {
        ok = false;
        break;
      }
      strcpy(buf, "__imp_");
      strcat(buf, h->root.string);
      arh = archive_hash_lookup(&arsyms, buf, false);
      free(buf);
    }

    // The condition is tested again before each member, because loading one may have defined h,
    // and a second definition must not be pulled in.
    for (archive_list *l = arh != nullptr ? arh->defs : nullptr; l != nullptr && still_needed(h);
         l = l->next) {
      xof *element = axof->xvec->_xof_get_elt_at_index(axof, l->indx);
      if (element == nullptr) {
        ok = false;
        break;
      }
      // Several index entries can lead to the same member; this keeps it from being loaded twice
      // or checked again with nothing changed.
      if (element->archive_pass == -1 || element->archive_pass == pass)
        continue;
      if (!xof_check_format(element, xof_object)) {
        // A member that is not a recognizable object is ignored for good and does not fail the
        // search.
        element->archive_pass = -1;
        continue;
      }
      xof_boolean needed;
      if (!checkfn(element, info, &needed)) {
        ok = false;
        break;
      }
      if (needed) {
        // With pass at 1, a member A found unneeded is marked 1. Loading B marks B -1 and raises
        // pass to 2, so A no longer matches and is examined again if a later symbol leads to it.
        element->archive_pass = -1;
        // A loaded member may need members examined before in this search.
        pass++;
      } else {
        element->archive_pass = pass;
      }
    }
    // The link is followed even when h has just become defined or common, so changing an entry's
    // type must leave its place in the list intact.
    pundef = &h->u.undef.next;
  }

  xof_hash_table_free(&arsyms.table);
  if (ok)
    axof->archive_pass = pass;
  return ok;
}

namespace {

// Adds the whole member once it is known to define something still needed:
// the generic symbol list, or the member's own linker when `own_vector`.
xof_boolean add_needed_member(xof *axof, xof_link_info *info, xof_boolean collect,
                              bool own_vector) {
  if (own_vector)
    return axof->xvec->_xof_link_add_symbols(axof, info);
  return generic_link_add_symbol_list(axof, info, axof->symcount, axof->outsymbols, collect);
}

// Scans the member's symbols against the link table. The first real definition of a needed symbol
// loads the whole member and ends the scan. Common symbols normally only update the table, so a
// member offering nothing else leaves *pneeded false. A false return means failure, not
// "unneeded".
xof_boolean check_archive_element(xof *axof, xof_link_info *info, xof_boolean *pneeded,
                                  xof_boolean collect, bool own_vector) {
  *pneeded = false;
  if (!xof_generic_link_read_symbols(axof))
    return false;

  asymbol **pp = axof->outsymbols;
  asymbol **ppend = pp + axof->symcount;
  for (; pp < ppend; pp++) {
    asymbol *p = *pp;
    if (!(p->section->flags & SECT_HOLDS_COMMONS) &&
        !(p->flags & (SYM_GLOBAL | SYM_ALIAS_LINK | SYM_WEAK)))
      continue;
    // The lookup does not create entries: a name that nobody has mentioned is of no interest, and
    // examining a member must not add to the link's table.
    xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, p->name, false, false, true);
    if (h == nullptr || !still_needed(h))
      continue;

    if (!(p->section->flags & SECT_HOLDS_COMMONS)) {
      // The member defines what is needed.
      if (!info->callbacks->add_archive_element(info, axof, p->name))
        return false;
      if (!add_needed_member(axof, info, collect, own_vector))
        return false;
      *pneeded = true;
      return true;
    }

    xof_vma size = p->value + p->section->vma;
    if (h->type == xof_link_hash_undefined) {
      // The referring file is read out before the entry is refilled as a common, since it decides
      // where the section for the common is made.
      xof *symxof = h->u.undef.axof;
      if (symxof == nullptr) {
        // A reference from outside any file (-u) has no file to hold a common.
        if (!info->callbacks->add_archive_element(info, axof, p->name))
          return false;
        *pneeded = true;
        return true;
      }
      // Only a common is offered: the referring file gets it, the member stays out.
      h->type = xof_link_hash_common;
      info->hash->commons_seen = true;
      h->u.c.p = static_cast<xof_link_hash_common_entry *>(
          xof_hash_allocate(&info->hash->table, sizeof(xof_link_hash_common_entry)));
      if (h->u.c.p == nullptr)
        return false;
      h->u.c.size = size;
      // Alignment is derived from the size and capped at 2^4. A size of 4 gives power 2, while
      // 1024 would give 10 and is held to 4.
      unsigned int power = xof_log2(size);
      h->u.c.p->alignment_power = power > 4 ? 4 : power;
      asection *sec = xof_make_section_old_way(
          symxof, xof_is_com_section(p->section) ? "COMMON" : p->section->name);
      if (sec == nullptr)
        return false;
      sec->flags = SECT_ALLOCATE;
      h->u.c.p->section = sec;
    } else if (size > h->u.c.size) {
      // The larger size wins: an entry of 8 offered 16 becomes 16, and an offer of 4 changes
      // nothing.
      h->u.c.size = size;
    }
  }
  return true;
}

} // namespace

xof_boolean generic_link_check_archive_element(xof *axof, xof_link_info *info, xof_boolean *pneeded,
                                               xof_boolean collect) {
  return check_archive_element(axof, info, pneeded, collect, false);
}

xof_boolean generic_link_check_archive_element_own_vector(xof *axof, xof_link_info *info,
                                                          xof_boolean *pneeded) {
  return check_archive_element(axof, info, pneeded, false, true);
}

xof_boolean generic_link_check_other_format_element(xof *axof, xof_link_info *info,
                                                    xof_boolean *pneeded) {
  // The generic way would fill the entries of an ELF table, or of a table the
  // member's own vector made for the output, as if they were generic ones.
  bool elf_into_elf = axof->xvec->flavour == xof_target_elf_flavour &&
                      info->hash->type == xof_link_elf_hash_table;
  // The output may not be set yet, so it is tested before its vector is compared.
  bool output_vector = info->output_xof != nullptr && info->output_xof->xvec == axof->xvec;
  if (elf_into_elf || output_vector)
    return generic_link_check_archive_element_own_vector(axof, info, pneeded);
  return generic_link_check_archive_element_no_collect(axof, info, pneeded);
}

xof_boolean generic_link_check_archive_element_no_collect(xof *axof, xof_link_info *info,
                                                          xof_boolean *pneeded) {
  return generic_link_check_archive_element(axof, info, pneeded, false);
}

xof_boolean generic_link_check_archive_element_collect(xof *axof, xof_link_info *info,
                                                       xof_boolean *pneeded) {
  return generic_link_check_archive_element(axof, info, pneeded, true);
}

// ---------------------------------------------------------------------------
// Link-once sections

namespace {

// One table for the whole process, keyed by section name. The init function must run before any
// lookup, and the free function ends the life of every list node allocated from it.
xof_hash_table _xof_section_already_linked_table;

xof_hash_entry *already_linked_newfunc(xof_hash_entry *, xof_hash_table *table,
                                       const char *string) {
  auto *ret = static_cast<xof_section_already_linked_hash_entry *>(
      xof_hash_allocate(table, sizeof(xof_section_already_linked_hash_entry)));
  if (ret == nullptr)
    return nullptr;
  ret->entry = nullptr;
  return xof_hash_newfunc(&ret->root, table, string);
}

// Packs the caller's function and argument into the single pointer that the hash traversal passes
// on, so already_linked_visitor can unpack them and call with the derived entry type.
struct already_linked_closure {
  xof_boolean (*func)(xof_section_already_linked_hash_entry *, void *);
  void *info;
};

xof_boolean already_linked_visitor(xof_hash_entry *entry, void *closure) {
  auto *c = static_cast<already_linked_closure *>(closure);
  return c->func(reinterpret_cast<xof_section_already_linked_hash_entry *>(entry), c->info);
}

} // namespace

xof_boolean xof_section_already_linked_table_init() {
  return xof_hash_table_init_n(&_xof_section_already_linked_table, already_linked_newfunc,
                               sizeof(xof_section_already_linked_hash_entry), 42);
}

void xof_section_already_linked_table_free() {
  xof_hash_table_free(&_xof_section_already_linked_table);
}

// Creates the entry if the name is new, so a first lookup yields an entry with an empty list; null
// means failure, not "absent".
xof_section_already_linked_hash_entry *xof_section_already_linked_table_lookup(const char *name) {
  return reinterpret_cast<xof_section_already_linked_hash_entry *>(
      xof_hash_lookup(&_xof_section_already_linked_table, name, true, false));
}

// Pushes at the head, so the newest section comes first. On allocation failure the list is left as
// it was.
xof_boolean xof_section_already_linked_table_insert(xof_section_already_linked_hash_entry *entry,
                                                    asection *sec) {
  auto *l = static_cast<xof_section_already_linked *>(
      xof_hash_allocate(&_xof_section_already_linked_table, sizeof(xof_section_already_linked)));
  if (l == nullptr)
    return false;
  l->sec = sec;
  l->next = entry->entry;
  entry->entry = l;
  return true;
}

void xof_section_already_linked_table_traverse(
    xof_boolean (*func)(xof_section_already_linked_hash_entry *, void *), void *info) {
  already_linked_closure closure = {func, info};
  xof_hash_traverse(&_xof_section_already_linked_table, already_linked_visitor, &closure);
}

// Keeps the first link-once section recorded under a name and drops later matching ones. A section
// that matches nothing on the list is recorded, so the order of the input files decides which copy
// survives.
void _xof_generic_section_already_linked(xof *axof, asection *sec, xof_link_info *info) {
  if (!(sec->flags & SECT_COMDAT))
    return;
  xof_section_already_linked_hash_entry *already_linked_list =
      xof_section_already_linked_table_lookup(sec->name);
  if (already_linked_list == nullptr) {
    info->callbacks->einfo("%F%P: already_linked_table: %E\n");
    return;
  }

  for (xof_section_already_linked *l = already_linked_list->entry; l != nullptr; l = l->next) {
    // Group sections can share the list but are never a match for a plain link-once section.
    if (l->sec->flags & SECT_GROUP_TABLE)
      continue;
    // For COFF input, two sections with the same name are duplicates unless both carry comdat
    // symbols with different names. For other formats, a recorded section that has a COFF comdat
    // is passed over.
    if (axof->xvec->flavour == xof_target_coff_flavour) {
      coff_comdat_info *s_comdat = xof_coff_get_comdat_section(l->sec->owner, l->sec);
      coff_comdat_info *l_comdat = xof_coff_get_comdat_section(axof, sec);
      if (s_comdat != nullptr && l_comdat != nullptr && strcmp(s_comdat->name, l_comdat->name) != 0)
        continue;
    } else if (xof_coff_get_comdat_section(l->sec->owner, l->sec) != nullptr) {
      continue;
    }

    // The duplicate rule of the new section only selects the warning; whichever case applies, the
    // new section is dropped below.
    switch (sec->flags & SECT_DUP_MASK) {
    case SECT_DUP_ANY:
      break;
    case SECT_DUP_WARN:
      _xof_error_handler("%B: warning: ignoring duplicate section `%A'\n", axof, sec);
      break;
    case SECT_DUP_SAME_SIZE:
    case SECT_DUP_EXACT_MATCH:
      if (sec->size != l->sec->size)
        _xof_error_handler("%B: warning: duplicate section `%A' has different size\n", axof, sec);
      break;
    }
    // Pointing the output at the absolute section marks the input as already placed, so its
    // contents are not laid out. kept_section records the surviving copy for references into the
    // dropped one.
    sec->output_section = xof_abs_section_ptr;
    sec->kept_section = l->sec;
    return;
  }

  if (!xof_section_already_linked_table_insert(already_linked_list, sec))
    info->callbacks->einfo("%F%P: already_linked_table: %E\n");
}

// ---------------------------------------------------------------------------
// Common symbols and slot fillers

xof_boolean xof_generic_define_common_symbol(xof *output_xof, xof_link_info *,
                                             xof_link_hash_entry *h) {
  XOF_ASSERT(h->type == xof_link_hash_common);
  xof_size_type size = h->u.c.size;
  unsigned int power = h->u.c.p->alignment_power;
  asection *section = h->u.c.p->section;

  xof_vma alignment = xof_vma(xof_octets_per_byte(output_xof)) << power;
  XOF_ASSERT(alignment != 0 && (alignment & -alignment) == alignment);
  if (alignment != 0)
    section->size = (section->size + alignment - 1) & -alignment;
  // The section must be at least as aligned as its strictest symbol, or the rounded offset would
  // not give an aligned address.
  if (power > section->alignment_power)
    section->alignment_power = power;

  h->type = xof_link_hash_defined;
  h->u.def.section = section;
  // Taken after the rounding and before the symbol's own size is added; moving either step would
  // misplace the symbol.
  h->u.def.value = section->size;
  section->size += size;

  section->flags |= SECT_ALLOCATE;
  // The section now holds placed data, so it must no longer be treated as a pool of unallocated
  // commons.
  section->flags &= ~SECT_HOLDS_COMMONS;
  return true;
}

// Uses the section for its symbols only. With the section's own address as offset from the
// absolute section, a symbol at value 0x10 in a section at 0x4000 resolves to 0x4010, wherever the
// output is placed.
void _xof_generic_link_just_syms(asection *sec, xof_link_info *) {
  sec->output_section = xof_abs_section_ptr;
  sec->output_offset = sec->vma;
}

namespace {

// An unlinked section keeps its own next and prev, but its neighbours no longer point back. So the
// test asks whether the next section, or the object's last pointer when there is none, still
// refers to s.
bool removed_from_list(const xof *obfd, const asection *s) {
  return s->next != nullptr ? s->next->prev != s : obfd->section_last != s;
}

bool kept(const xof *obfd, const asection *s) {
  return !(s->flags & SECT_DROP_FROM_OUTPUT) && !removed_from_list(obfd, s);
}

// Of the kept output sections around a removed one, the one a symbol of input
// section S at absolute address VAL belongs with.
asection *kept_neighbour(xof *obfd, asection *removed, asection *s, xof_vma val) {
  asection *op1 = removed->prev;
  while (op1 != nullptr && !kept(obfd, op1))
    op1 = op1->prev;
  // Starts from the predecessor's next rather than the removed section's own, so sections linked
  // in at that place after the removal are seen too.
  asection *op2 = removed->prev != nullptr ? removed->prev->next : obfd->sections;
  while (op2 != nullptr && !kept(obfd, op2))
    op2 = op2->next;
  if (op1 == nullptr)
    return op2 != nullptr ? op2 : xof_abs_section_ptr;
  if (op2 == nullptr)
    return op1;

  // differ holds the flags that tell the two candidates apart, own those in which the following
  // one disagrees with the symbol's section. The tests run from memory kind to writability to
  // code, and the first difference decides.
  flagword differ = op1->flags ^ op2->flags;
  flagword own = op2->flags ^ s->flags;
  if (differ & (SECT_ALLOCATE | SECT_LOADABLE | SECT_TLS_DATA)) {
    // The loadable flag is compared between the candidates only, not with s: the loaded one is
    // preferred once allocation and TLS agree.
    if ((own & (SECT_ALLOCATE | SECT_TLS_DATA)) ||
        ((op1->flags & SECT_LOADABLE) && !(op2->flags & SECT_LOADABLE)))
      return op1;
    return op2;
  }
  if (differ & SECT_NOT_WRITABLE)
    return (own & SECT_NOT_WRITABLE) ? op1 : op2;
  if (differ & SECT_HOLDS_CODE)
    return (own & SECT_HOLDS_CODE) ? op1 : op2;
  // With equal flags the following section is taken only if the symbol would not get a negative
  // offset from it.
  return val < op2->vma ? op1 : op2;
}

// Moves a symbol out of a dropped output section without changing its address. Value 0x10, input
// offset 0x20 and output address 0x3000 give 0x3030; if the neighbour chosen starts at 0x2000, the
// new value is 0x1030.
xof_boolean fix_syms(xof_link_hash_entry *h, void *data) {
  xof *obfd = static_cast<xof *>(data);
  if (h->type == xof_link_hash_warning)
    h = h->u.i.link;
  if (h->type != xof_link_hash_defined && h->type != xof_link_hash_defweak)
    return true;
  asection *s = h->u.def.section;
  asection *o = s != nullptr ? s->output_section : nullptr;
  // Both conditions are required: a section flagged for dropping but still linked in the output is
  // left alone.
  if (o == nullptr || !(o->flags & SECT_DROP_FROM_OUTPUT) || !removed_from_list(obfd, o))
    return true;
  xof_vma val = h->u.def.value + s->output_offset + o->vma;
  asection *op = kept_neighbour(obfd, o, s, val);
  h->u.def.value = val - op->vma;
  h->u.def.section = op;
  return true;
}

} // namespace

void _xof_fix_excluded_sec_syms(xof *output_xof, xof_link_info *info) {
  xof_link_hash_traverse(info->hash, fix_syms, output_xof);
}

void _xof_generic_copy_link_hash_symbol_type(xof *, xof_link_hash_entry *, xof_link_hash_entry *) {}

xof_boolean _xof_generic_link_split_section(xof *, asection *) { return false; }

// ---------------------------------------------------------------------------
// The version node of a symbol

xof_elf_version_tree *xof_find_version_for_sym(xof_elf_version_tree *verdefs, const char *sym_name,
                                               xof_boolean *hide) {
  xof_elf_version_tree *local_ver = nullptr, *global_ver = nullptr, *exist_ver = nullptr;
  xof_elf_version_tree *star_local_ver = nullptr, *star_global_ver = nullptr;

  for (xof_elf_version_tree *t = verdefs; t != nullptr; t = t->next) {
    xof_elf_version_expr *d = nullptr;
    if (t->globals.list != nullptr) {
      // Passing the previous match back in continues the scan behind it, so every matching
      // expression of the node is seen until a literal one.
      while ((d = t->match(&t->globals, d, sym_name)) != nullptr) {
        if (d->literal || strcmp(d->pattern, "*") != 0)
          global_ver = t;
        else
          star_global_ver = t;
        if (d->symver)
          exist_ver = t;
        d->script = 1;
        // A literal global match is the most specific there is.
        if (d->literal)
          break;
      }
      // d is non-null here only after a literal match, which also ends the walk over the remaining
      // nodes.
      if (d != nullptr)
        break;
    }
    if (t->locals.list != nullptr) {
      while ((d = t->match(&t->locals, d, sym_name)) != nullptr) {
        if (d->literal || strcmp(d->pattern, "*") != 0)
          local_ver = t;
        else
          star_local_ver = t;
        if (d->literal) {
          // An exact local name overrides global wildcards found so far, in this node or an
          // earlier one; without the reset they would win below.
          global_ver = nullptr;
          star_global_ver = nullptr;
          break;
        }
      }
      if (d != nullptr)
        break;
    }
  }

  // A bare global "*" counts only when no narrower pattern, global or local, has matched.
  if (global_ver == nullptr && local_ver == nullptr)
    global_ver = star_global_ver;
  if (global_ver != nullptr) {
    // An unversioned symbol is hidden where a versioned one of the same node exists.
    *hide = exist_ver == global_ver;
    return global_ver;
  }
  if (local_ver == nullptr)
    local_ver = star_local_ver;
  if (local_ver != nullptr) {
    *hide = true;
    return local_ver;
  }
  return nullptr;
}
