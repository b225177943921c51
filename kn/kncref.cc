// The cross-reference table. The notice callback reports every symbol event
// of the link here when --cref is given or the script holds NOCROSSREFS.
#include "kn/kncref.h"

#include <cstdlib>
#include <cstring>

#include "kn/knlang.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/xmalloc.h"
#include "objalloc.h"
#include "xof/xof-queries.h"
#include "xof/xof.h"

namespace {

// Output column at which the file names start.
constexpr size_t FILECOL = 50;

// What one object does with one symbol. The bits add up over several reports, so an object can
// hold both undef and def. It lives in the table's memory pool and is released with it, not by
// free.
struct cref_ref {
  cref_ref *next;
  xof *abfd;
  unsigned int def : 1;
  unsigned int common : 1;
  unsigned int undef : 1;
};

struct cref_hash_entry {
  // Has to stay the first member, since as_cref and cref_hash_newfunc cast between the two entry
  // types.
  xof_hash_entry root;
  // Null until output_cref fills it in.
  const char *demangled;
  cref_ref *refs; // the most recent object first
};

xof_hash_table cref_table;
bool cref_initialized;
// The number of entries cref_hash_newfunc has set up. output_cref sizes its array by it, so it
// must go back whenever the table does.
size_t cref_symcount;

// The table as it was before an as-needed library was loaded.
struct saved_cref {
  xof_hash_entry **buckets_copy;
  cref_hash_entry *entries_copy;
  cref_ref *refs_copy;
  unsigned int size;
  unsigned int count;
  size_t symcount;
  void *pool_mark;
};
saved_cref *saved;

xof_hash_entry *cref_hash_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                  const char *string) {
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(cref_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  auto *ret = reinterpret_cast<cref_hash_entry *>(xof_hash_newfunc(entry, table, string));
  if (ret != nullptr) {
    ret->demangled = nullptr;
    ret->refs = nullptr;
    ++cref_symcount;
  }
  return &ret->root;
}

cref_hash_entry *as_cref(xof_hash_entry *e) { return reinterpret_cast<cref_hash_entry *>(e); }

// Calls `fn` for every entry, chain by chain in bucket order: saving and
// restoring rely on walking the same order.
template <typename Fn> void each_entry(Fn fn) {
  // The next link is read only after fn has run. restore_table depends on this: once fn has
  // overwritten an entry with its saved copy, the walk goes on along the restored chain.
  for (unsigned int i = 0; i < cref_table.size; i++)
    for (xof_hash_entry *p = cref_table.table[i]; p != nullptr; p = p->next)
      fn(as_cref(p));
}

void pad_to(FILE *fp, size_t *len) {
  while (*len < FILECOL) {
    putc(' ', fp);
    ++*len;
  }
}

void output_one_cref(FILE *fp, cref_hash_entry *h) {
  xof_link_hash_entry *hl =
      xof_link_hash_lookup(link_info.hash, h->root.string, false, false, true);
  if (hl == nullptr) {
    einfo("%P: symbol `%T' missing from main hash table\n", h->root.string);
  } else if (hl->type == xof_link_hash_defined) {
    asection *sec = hl->u.def.section;
    if (sec->output_section == nullptr)
      return;
    // A symbol that a shared library defines is listed only if at least one object that is not a
    // shared library is among its references. Otherwise the libraries' dealings with each other
    // would fill the table.
    if (sec->owner != nullptr && (sec->owner->flags & OBJ_DYNAMIC_OBJECT) != 0) {
      cref_ref *r = h->refs;
      while (r != nullptr && (r->abfd->flags & OBJ_DYNAMIC_OBJECT) != 0)
        r = r->next;
      if (r == nullptr)
        return;
    }
  }

  fprintf(fp, "%s ", h->demangled);
  size_t len = strlen(h->demangled) + 1;
  // Two passes put the defining objects first. An object that both defines and refers to the
  // symbol is printed once, in this pass.
  for (cref_ref *r = h->refs; r != nullptr; r = r->next)
    if (r->def) {
      pad_to(fp, &len);
      lfinfo(fp, "%B\n", r->abfd);
      // The file name ended the line, so the next one is padded from column 0. A symbol name of 50
      // or more columns gets no padding on its own line.
      len = 0;
    }
  for (cref_ref *r = h->refs; r != nullptr; r = r->next)
    if (!r->def) {
      pad_to(fp, &len);
      lfinfo(fp, "%B\n", r->abfd);
      len = 0;
    }
  // Every entry has at least one reference, so the line is always ended.
}

// The state of one relocation scan for NOCROSSREFS.
struct check_refs_info {
  const char *sym_name; // null: the section symbol of defsec
  asection *defsec;
  lang_nocrossrefs *ncrs;
  asymbol **asymbols;
  // True matches symbols visible between objects; false matches only local and section symbols
  // that lie in defsec.
  bool global;
};

bool names_section(lang_nocrossrefs *ncrs, const char *name) {
  for (lang_nocrossref *ncr = ncrs->list; ncr != nullptr; ncr = ncr->next)
    if (strcmp(ncr->name, name) == 0)
      return true;
  return false;
}

void check_reloc_refs(xof *abfd, asection *sec, check_refs_info *info) {
  asection *outsec = sec->output_section;
  // References inside one output section are allowed, so only sections placed elsewhere go on.
  // With a list of .text and .data and a symbol defined in .data, input sections placed in .text
  // are scanned, while those in .data or in an unlisted .bss are passed over.
  if (outsec == nullptr || outsec == info->defsec->output_section)
    return;
  const char *outsecname = outsec->name;
  if (!names_section(info->ncrs, outsecname))
    return;

  long relsize = xof_get_reloc_upper_bound(abfd, sec);
  if (relsize < 0)
    einfo("%B%F: could not read relocs: %E\n", abfd);
  if (relsize == 0)
    return;
  auto **relpp = static_cast<arelent **>(xmalloc(static_cast<size_t>(relsize)));
  long relcount = xof_canonicalize_reloc(abfd, sec, relpp, info->asymbols);
  if (relcount < 0)
    einfo("%B%F: could not read relocs: %E\n", abfd);
  for (long i = 0; i < relcount; i++) {
    arelent *q = relpp[i];
    if (q->sym_ptr_ptr == nullptr || *q->sym_ptr_ptr == nullptr)
      continue;
    asymbol *sym = *q->sym_ptr_ptr;
    bool kind;
    // Another object sees the global as undefined or common, while the defining object sees it
    // with a global or weak flag; both forms must match.
    if (info->global)
      kind = xof_is_und_section(sym->section) || xof_is_com_section(sym->section) ||
             (sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0;
    else
      kind = (sym->flags & (SYM_LOCAL | SYM_NAMES_SECTION)) != 0 && sym->section == info->defsec;
    if (!kind)
      continue;
    bool same = info->sym_name != nullptr ? strcmp(sym->name, info->sym_name) == 0
                                          : (sym->flags & SYM_NAMES_SECTION) != 0;
    if (same)
      einfo("%X%C: prohibited cross reference from %s to `%T' in %s\n", abfd, sec, q->address,
            outsecname, sym->name, info->defsec->output_section->name);
  }
  free(relpp);
}

void check_refs(const char *name, bool global, asection *sec, lang_nocrossrefs *ncrs, xof *abfd) {
  if (!xof_generic_link_read_symbols(abfd))
    einfo("%B%F: could not read symbols: %E\n", abfd);
  // Built only after the symbols have been read, as it takes the object's outsymbols pointer.
  check_refs_info info = {.sym_name = name,
                          .defsec = sec,
                          .ncrs = ncrs,
                          .asymbols = abfd->outsymbols,
                          .global = global};
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    check_reloc_refs(abfd, s, &info);
}

void check_nocrossref(cref_hash_entry *h) {
  xof_link_hash_entry *hl =
      xof_link_hash_lookup(link_info.hash, h->root.string, false, false, true);
  if (hl == nullptr) {
    einfo("%P: symbol `%T' missing from main hash table\n", h->root.string);
    return;
  }
  if (hl->type != xof_link_hash_defined && hl->type != xof_link_hash_defweak)
    return;
  asection *defsec = hl->u.def.section->output_section;
  if (defsec == nullptr)
    return;
  // Goes through the lists that name the output section of the definition, and for each one scans
  // the relocations of the objects recorded for the symbol. A symbol in two such lists is
  // therefore scanned twice.
  for (lang_nocrossrefs *ncrs = nocrossref_list; ncrs != nullptr; ncrs = ncrs->next)
    if (names_section(ncrs, defsec->name))
      for (cref_ref *r = h->refs; r != nullptr; r = r->next)
        check_refs(hl->root.string, true, hl->u.def.section, ncrs, r->abfd);
}

void check_local_sym_xref(lang_input_statement_type *statement) {
  xof *abfd = statement->the_xof;
  if (abfd == nullptr)
    return;
  if (!xof_generic_link_read_symbols(abfd))
    einfo("%B%F: could not read symbols: %E\n", abfd);
  // Handles the symbols that check_nocrossref does not. A local symbol can be referred to only
  // from its own object, so that object alone is scanned. Section symbols are passed on with a
  // null name and matched by flag.
  for (unsigned int i = 0; i < abfd->symcount; i++) {
    asymbol *sym = abfd->outsymbols[i];
    if ((sym->flags & (SYM_GLOBAL | SYM_LINK_WARNING | SYM_ALIAS_LINK | SYM_FILE_NAME)) != 0 ||
        (sym->flags & (SYM_LOCAL | SYM_NAMES_SECTION)) == 0)
      continue;
    asection *sec = sym->section;
    if (sec == nullptr || sec->output_section == nullptr)
      continue;
    const char *symname = (sym->flags & SYM_NAMES_SECTION) != 0 ? nullptr : sym->name;
    for (lang_nocrossrefs *ncrs = nocrossref_list; ncrs != nullptr; ncrs = ncrs->next)
      if (names_section(ncrs, sec->output_section->name))
        check_refs(symname, false, sec, ncrs, abfd);
  }
}

void free_saved() {
  if (saved == nullptr)
    return;
  free(saved->buckets_copy);
  free(saved->entries_copy);
  free(saved->refs_copy);
  free(saved);
  saved = nullptr;
}

bool save_table() {
  free_saved();
  size_t nrefs = 0, nentries = 0;
  each_entry([&](cref_hash_entry *h) {
    ++nentries;
    for (cref_ref *r = h->refs; r != nullptr; r = r->next)
      ++nrefs;
  });
  // A one-byte block that marks the present end of the pool. What is allocated later lies behind
  // it, so freeing this block in restore_table releases all of that together.
  void *mark = objalloc_alloc(cref_table.memory, 1);
  if (mark == nullptr)
    return false;
  saved = static_cast<saved_cref *>(xmalloc(sizeof(saved_cref)));
  *saved = {};
  saved->buckets_copy =
      static_cast<xof_hash_entry **>(xmalloc(cref_table.size * sizeof(xof_hash_entry *)));
  saved->entries_copy =
      static_cast<cref_hash_entry *>(xmalloc((nentries + 1) * sizeof(cref_hash_entry)));
  saved->refs_copy = static_cast<cref_ref *>(xmalloc((nrefs + 1) * sizeof(cref_ref)));
  memcpy(saved->buckets_copy, cref_table.table, cref_table.size * sizeof(xof_hash_entry *));
  size_t e = 0, k = 0;
  // Entries are copied whole, with their chain links and the heads of their reference lists. The
  // copies carry no keys: restore_table pairs them up again purely by position in the same walk.
  each_entry([&](cref_hash_entry *h) { saved->entries_copy[e++] = *h; });
  each_entry([&](cref_hash_entry *h) {
    for (cref_ref *r = h->refs; r != nullptr; r = r->next)
      saved->refs_copy[k++] = *r;
  });
  saved->size = cref_table.size;
  saved->count = cref_table.count;
  saved->symcount = cref_symcount;
  saved->pool_mark = mark;
  return true;
}

bool restore_table() {
  if (saved == nullptr) {
    // The table was made while the library was loaded: none of it stays.
    xof_hash_table_free(&cref_table);
    cref_initialized = false;
    cref_symcount = 0;
    return true;
  }
  // A table that grew since freed the bucket array saved: an array of the old size takes its
  // place.
  if (cref_table.size != saved->size && !xof_hash_table_empty_buckets(&cref_table, saved->size))
    return false;
  cref_table.count = saved->count;
  cref_symcount = saved->symcount;
  // The order matters. The old bucket heads lead back to the old entries, whose saved copies then
  // bring back their chain links and reference lists; only after that can the references be walked
  // and overwritten in the order they were saved. References added to old entries drop out, as the
  // lists start at their old heads again.
  memcpy(cref_table.table, saved->buckets_copy, cref_table.size * sizeof(xof_hash_entry *));
  size_t e = 0;
  each_entry([&](cref_hash_entry *h) { *h = saved->entries_copy[e++]; });
  size_t k = 0;
  each_entry([&](cref_hash_entry *h) {
    for (cref_ref *r = h->refs; r != nullptr; r = r->next)
      *r = saved->refs_copy[k++];
  });
  // Comes last, when nothing in the table points any more to entries or references made after the
  // mark.
  objalloc_free_block(cref_table.memory, saved->pool_mark);
  free_saved();
  return true;
}

} // namespace

void add_cref(const char *name, xof *object, asection *section, xof_vma) {
  if (!cref_initialized) {
    if (!xof_hash_table_init(&cref_table, cref_hash_newfunc, sizeof(cref_hash_entry))) {
      einfo("%X%P: xof_hash_table_init of cref table failed: %E\n");
      return;
    }
    cref_initialized = true;
  }
  cref_hash_entry *h = as_cref(xof_hash_lookup(&cref_table, name, true, false));
  if (h == nullptr) {
    einfo("%X%P: cref_hash_lookup failed: %E\n");
    return;
  }
  // Each object has at most one reference per symbol, so a repeated report only sets another bit.
  // If object A first refers to a symbol and then defines it, its one record ends with undef and
  // def both set.
  cref_ref *r = h->refs;
  while (r != nullptr && r->abfd != object)
    r = r->next;
  if (r == nullptr) {
    r = static_cast<cref_ref *>(xof_hash_allocate(&cref_table, sizeof(cref_ref)));
    if (r == nullptr) {
      einfo("%X%P: cref alloc failed: %E\n");
      return;
    }
    *r = {};
    r->abfd = object;
    r->next = h->refs;
    h->refs = r;
  }
  if (xof_is_und_section(section))
    r->undef = true;
  else if ((section->flags & SECT_HOLDS_COMMONS) != 0)
    r->common = true;
  else
    r->def = true;
}

xof_boolean handle_asneeded_cref(xof *, int action) {
  // With no table there is nothing to save or undo. If the library's own symbols then create the
  // table, saved is still null, and restore_table drops the whole table when the library is not
  // needed.
  if (!cref_initialized)
    return true;
  // The library's load begins with notice_as_needed and is closed either by notice_needed, which
  // keeps the additions and drops the copy, or by notice_not_needed, which puts the copy back.
  switch (action) {
  case notice_as_needed:
    return save_table();
  case notice_not_needed:
    return restore_table();
  case notice_needed:
    free_saved();
    return true;
  default:
    return false;
  }
}

void output_cref(FILE *fp) {
  fprintf(fp, "\nCross Reference Table\n\n");
  const char *msg = "Symbol";
  fputs(msg, fp);
  for (size_t len = strlen(msg); len < FILECOL; len++)
    putc(' ', fp);
  fputs("File\n", fp);
  if (!cref_initialized) {
    fputs("No symbols\n", fp);
    return;
  }

  auto **csyms = static_cast<cref_hash_entry **>(xmalloc((cref_symcount + 1) * sizeof(void *)));
  size_t n = 0;
  each_entry([&](cref_hash_entry *h) {
    if (h->demangled == nullptr) {
      // A name that cannot be demangled falls back to the entry's own string, so that sorting and
      // printing do not meet a null pointer.
      const char *d = xof_demangle(link_info.output_xof, h->root.string, 3);
      h->demangled = d != nullptr ? d : h->root.string;
    }
    csyms[n++] = h;
  });
  qsort(csyms, n, sizeof(*csyms), [](const void *a, const void *b) {
    return strcmp((*static_cast<cref_hash_entry *const *>(a))->demangled,
                  (*static_cast<cref_hash_entry *const *>(b))->demangled);
  });
  for (size_t i = 0; i < n; i++)
    output_one_cref(fp, csyms[i]);
  free(csyms);
}

void check_nocrossrefs(void) {
  if (!cref_initialized)
    return;
  // Global symbols come from the table, which holds the objects that mention them. Local ones are
  // not looked for there, so the second pass reads them from each input file.
  each_entry(check_nocrossref);
  lang_for_each_file(check_local_sym_xref);
}
