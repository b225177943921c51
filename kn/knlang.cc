// The statement tree's storage, lists, stack of current lists, walkers, and the
// tables the builders look statements and regions up in.
#include "kn/knlang.h"

#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knlang-prune.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/xmalloc.h"

// Holds the memory of statements made by new_statement and of memory regions. Objects on an
// obstack do not move once allocated, so the lists can keep plain pointers to them. Output-section
// statements live elsewhere, inside the entries of output_section_statement_table.
ostra::obstack stat_obstack;
lang_statement_list_type statement_list;
// The list that new output-section statements join; push_stat_ptr and pop_stat_ptr redirect it
// while a nested list is filled.
lang_statement_list_type *stat_ptr = &statement_list;
lang_statement_list_type input_file_chain;
lang_statement_list_type file_chain;
lang_statement_list_type lang_output_section_statement;
lang_statement_list_type constructor_list;
lang_input_statement_type *first_file;
lang_output_section_statement_type *abs_output_section;
xof_hash_table output_section_statement_table;
lang_memory_region_type *lang_memory_region_list;
lang_memory_region_type **lang_memory_region_list_tail = &lang_memory_region_list;
xof_boolean knlang_sysrooted_script = false;
xof_boolean lang_has_input_file = false;
xof_boolean lang_just_syms_input_seen = false;

namespace {
constexpr int STAT_SAVE_SIZE = 10;
lang_statement_list_type *stat_save[STAT_SAVE_SIZE];
// Points at the first free slot, so being equal to stat_save means that nothing is saved.
lang_statement_list_type **stat_save_ptr = stat_save;
} // namespace

// ---- List and stack primitives

void lang_list_init(lang_statement_list_type *list) {
  // An empty list's tail is the address of its own head, so the first append fills head with no
  // special case. For that reason an empty list must not be copied by value: the copy's tail would
  // still point into the original.
  list->head = nullptr;
  list->tail = &list->head;
}

// FIELD is the link inside ELEMENT that this particular list uses, which lets one statement sit on
// several lists at once: header.next for the tree, another member for a side chain. The link is
// not cleared here, so the caller must have it null already, or a walk would run past the end.
void lang_statement_append(lang_statement_list_type *list, lang_statement_union *element,
                           lang_statement_union **field) {
  *list->tail = element;
  list->tail = field;
}

void *stat_alloc(size_t size) { return ostra::obstack_alloc(&stat_obstack, size); }

// Only the header is filled in; obstack memory is not zeroed, so the caller must set every other
// field it relies on. SIZE may be that of the kind's own struct, as in lang_final, which can be
// shorter than the union, so the result must not be copied as a whole lang_statement_union.
lang_statement_union *new_statement(statement_enum kind, size_t size,
                                    lang_statement_list_type *list) {
  auto *s = static_cast<lang_statement_union *>(stat_alloc(size));
  s->header.type = kind;
  s->header.next = nullptr;
  lang_statement_append(list, s, &s->header.next);
  return s;
}

void push_stat_ptr(lang_statement_list_type *list) {
  // Ten lists can be saved; an eleventh push has to stop here, before the store that would land
  // past the array.
  if (stat_save_ptr >= stat_save + STAT_SAVE_SIZE)
    kn_abort("knlang", __LINE__, "push_stat_ptr");
  *stat_save_ptr++ = stat_ptr;
  stat_ptr = list;
}

void pop_stat_ptr(void) {
  if (stat_save_ptr <= stat_save)
    kn_abort("knlang", __LINE__, "pop_stat_ptr");
  stat_ptr = *--stat_save_ptr;
}

// ---- Output-section statements by name

namespace {

// Runs when the table creates an entry, and is also called directly by
// lang_output_section_statement_lookup for a further statement of the same name. Creation has a
// side effect: the statement joins whatever list stat_ptr names at that moment, so the time of the
// first creating lookup decides the section's place in the tree.
xof_hash_entry *output_section_statement_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                                 const char *string) {
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(xof_hash_allocate(table, sizeof(out_section_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = xof_hash_newfunc(entry, table, string);
  if (entry == nullptr)
    return nullptr;

  auto *ret = reinterpret_cast<out_section_hash_entry *>(entry);
  // Clears the statement but not root, which xof_hash_newfunc has just set up. The null name left
  // here is how the lookup recognises a fresh entry, and the null links end both lists the
  // statement is about to join.
  memset(&ret->s, 0, sizeof ret->s);
  lang_output_section_statement_type *os = &ret->s.output_section_statement;
  os->header.type = lang_output_section_statement_enum;
  // Zero would be a real alignment, 2^0 = 1 byte, so "none given" needs -1.
  os->subsection_alignment = -1;
  os->section_alignment = -1;
  os->block_value = 1;
  lang_list_init(&os->children);
  lang_statement_append(stat_ptr, &ret->s, &ret->s.header.next);

  // The first entry is the *ABS* statement made by lang_init; a statement list
  // that is still empty has no last entry to point back to.
  if (lang_output_section_statement.head != nullptr)
    os->prev = reinterpret_cast<lang_output_section_statement_type *>(
        reinterpret_cast<char *>(lang_output_section_statement.tail) -
        offsetof(lang_output_section_statement_type, next));
  // Has to come after prev is worked out: until this call, tail is the address of the preceding
  // statement's next field, and stepping back by that field's offset gives the statement itself.
  lang_statement_append(&lang_output_section_statement, &ret->s, &os->next);
  return entry;
}

out_section_hash_entry *entry_of(xof_hash_entry *e) {
  return reinterpret_cast<out_section_hash_entry *>(e);
}

} // namespace

// Constraint 0 accepts the first statement of that name whose constraint is not negative; any
// other value must match exactly. Statements sharing a name sit side by side in the hash chain.
// Without CREATE a miss gives null; with it, a new statement is added to the run.
lang_output_section_statement_type *
lang_output_section_statement_lookup(const char *name, int constraint, xof_boolean create) {
  xof_hash_entry *found = xof_hash_lookup(&output_section_statement_table, name, create, false);
  if (found == nullptr) {
    if (create)
      einfo("%P%F: failed creating section `%s': %E\n", name);
    return nullptr;
  }
  out_section_hash_entry *entry = entry_of(found);

  // The caller's pointer is stored, not a copy, so the string has to live as long as the
  // statement.
  if (entry->s.output_section_statement.name == nullptr) {
    // A fresh entry.
    entry->s.output_section_statement.name = name;
    entry->s.output_section_statement.constraint = constraint;
    return &entry->s.output_section_statement;
  }

  const char *shared_name = entry->root.string;
  out_section_hash_entry *last_ent = entry;
  // Creating with SPECIAL skips the search and makes a new statement even when one of that name
  // exists. last_ent is then still the first entry, so the new one goes directly behind it instead
  // of at the end of the run.
  if (!(create && constraint == SPECIAL)) {
    for (;;) {
      lang_output_section_statement_type *os = &entry->s.output_section_statement;
      // For example, a request for 0 passes over a statement marked -1 but takes one marked 2,
      // while a request for 2 takes only the latter.
      if (constraint == 0 ? os->constraint >= 0 : os->constraint == constraint)
        return os;
      last_ent = entry;
      // Compares pointers, not text: duplicates are given the first entry's string pointer, so the
      // first differing pointer marks the end of the run.
      if (entry->root.next == nullptr || entry->root.next->string != shared_name)
        break;
      entry = entry_of(entry->root.next);
    }
  }
  if (!create)
    return nullptr;

  // A lookup through the table would find the existing entry again, so the constructor is called
  // directly and the entry is linked in by hand below.
  xof_hash_entry *fresh =
      output_section_statement_table.newfunc(nullptr, &output_section_statement_table, shared_name);
  if (fresh == nullptr)
    einfo("%P%F: failed creating section `%s': %E\n", name);
  entry = entry_of(fresh);
  // Copying root first hands the new entry the rest of the chain: A -> B becomes A -> new -> B. In
  // the other order the copy would bring back the new entry's own address and the chain would
  // loop.
  entry->root = last_ent->root;
  last_ent->root.next = &entry->root;
  entry->s.output_section_statement.name = shared_name;
  entry->s.output_section_statement.constraint = constraint;
  return &entry->s.output_section_statement;
}

// Resumes the search after OS, with the same matching rule as the lookup. OS must be a statement
// made by the table, because the step back to its entry is only valid inside an
// out_section_hash_entry.
lang_output_section_statement_type *
next_matching_output_section_statement(lang_output_section_statement_type *os, int constraint) {
  // The statement is the `s` member of its table entry.
  auto *entry = reinterpret_cast<out_section_hash_entry *>(reinterpret_cast<char *>(os) -
                                                           offsetof(out_section_hash_entry, s));
  // The run is followed by pointer, so the statement's name must be the very pointer its entry
  // holds; an equal string at another address ends in the abort.
  const char *name = os->name;
  if (entry->root.string != name)
    kn_abort("knlang", __LINE__, "next_matching_output_section_statement");
  for (xof_hash_entry *e = entry->root.next; e != nullptr && e->string == name; e = e->next) {
    lang_output_section_statement_type *next = &entry_of(e)->s.output_section_statement;
    if (constraint == 0 ? next->constraint >= 0 : next->constraint == constraint)
      return next;
  }
  return nullptr;
}

// ---- Memory regions

lang_memory_region_type *lang_memory_region_lookup(const char *name, xof_boolean create) {
  if (name == nullptr)
    return nullptr;
  // Aliases are searched along with the region's first name, so any of them leads to the same
  // region.
  for (lang_memory_region_type *r = lang_memory_region_list; r != nullptr; r = r->next)
    for (lang_memory_region_name *n = &r->name_list; n != nullptr; n = n->next)
      if (strcmp(n->name, name) == 0) {
        if (create)
          einfo("%P:%S: warning: redeclaration of memory region `%s'\n", name);
        return r;
      }
  // The warning does not end the call: the region is created anyway, so a non-null name gets a
  // region back and a second lookup of the same name finds it without warning again. "*default*"
  // comes into being silently on first use.
  if (!create && strcmp(name, "*default*") != 0)
    einfo("%P:%S: warning: memory region `%s' not declared\n", name);

  auto *r = static_cast<lang_memory_region_type *>(stat_alloc(sizeof(lang_memory_region_type)));
  r->name_list.name = xstrdup(name);
  r->name_list.next = nullptr;
  r->next = nullptr;
  r->origin = 0;
  // All ones, the largest size, so a region nobody declared has no practical limit.
  r->length = ~static_cast<xof_size_type>(0);
  r->current = 0;
  r->last_os = nullptr;
  r->flags = 0;
  r->not_flags = 0;
  r->had_full_message = false;
  *lang_memory_region_list_tail = r;
  lang_memory_region_list_tail = &r->next;
  return r;
}

void lang_get_regions(lang_memory_region_type **region, lang_memory_region_type **lma_region,
                      const char *memspec, const char *lma_memspec, xof_boolean have_lma,
                      xof_boolean have_vma) {
  *lma_region = lang_memory_region_lookup(lma_memspec, false);
  // With only a load region given, the section runs where it loads: memspec "*default*" and
  // lma_memspec "ROM" without a VMA set both results to ROM. With a VMA, the region stays
  // "*default*". memspec must not be null when this comparison is reached.
  if (lma_memspec != nullptr && !have_vma && strcmp(memspec, "*default*") == 0)
    *region = *lma_region;
  else
    *region = lang_memory_region_lookup(memspec, false);
  if (have_lma && lma_memspec != nullptr)
    einfo("%X%P:%S: section has both a load address and a load region\n");
}

// ---- Life cycle

void lang_init(void) {
  ostra::_obstack_begin(&stat_obstack, 1000, 0, xmalloc, free);
  lang_forget_pruned_room();
  lang_forget_overlay();
  stat_ptr = &statement_list;
  // Forgets any pushes left unbalanced by an earlier tree.
  stat_save_ptr = stat_save;

  if (!xof_hash_table_init_n(&output_section_statement_table, output_section_statement_newfunc,
                             sizeof(out_section_hash_entry), 61))
    einfo("%P%F: can not create hash table: %E\n");

  // These must precede the *ABS* lookup below, whose new statement is appended to two of the
  // lists; a tail not yet set is a null pointer to write through.
  lang_list_init(stat_ptr);
  lang_list_init(&input_file_chain);
  lang_list_init(&lang_output_section_statement);
  lang_list_init(&file_chain);
  lang_list_init(&constructor_list);
  lang_memory_region_list = nullptr;
  lang_memory_region_list_tail = &lang_memory_region_list;

  first_file = lang_add_input_file(nullptr, lang_input_file_is_marker_enum, nullptr);
  abs_output_section = lang_output_section_statement_lookup(XOF_ABS_SECTION_NAME, 0, true);
  abs_output_section->xof_section = xof_abs_section_ptr;

  if (!xof_hash_table_init_n(&lang_definedness_table, lang_definedness_newfunc,
                             sizeof(lang_definedness_hash_entry), 3))
    einfo("%P%F: can not create hash table: %E\n");
}

// Appends the output statement behind whatever the options and script have built, and takes
// output_filename as it stands now, so a later change of the name would not reach it.
void lang_final(void) {
  auto *s = &new_statement(lang_output_statement_enum, sizeof(lang_output_statement_type), stat_ptr)
                 ->output_statement;
  s->name = output_filename;
}

// The output-section statements are part of the table's entries and go with them, though the tree,
// abs_output_section and the prev links still point there. The tree must not be walked after this.
void lang_finish(void) { xof_hash_table_free(&output_section_statement_table); }

// ---- Walkers

namespace {

// KEPT_ONLY passes over the contents of an output section statement that its
// ONLY_IF_RO or ONLY_IF_RW constraint dropped.
void for_each_statement(void (*func)(lang_statement_union *), lang_statement_union *s,
                        bool kept_only) {
  // FUNC sees a statement before its children, and the next link is read only after both. It may
  // therefore append children or following statements and have them visited, or set a constraint
  // that decides whether the children are walked.
  for (; s != nullptr; s = s->header.next) {
    func(s);
    switch (s->header.type) {
    case lang_constructors_statement_enum:
      // This kind has no children of its own; it stands for the shared constructor_list, which is
      // walked again for each such statement met.
      for_each_statement(func, constructor_list.head, kept_only);
      break;
    case lang_output_section_statement_enum:
      if (!kept_only || s->output_section_statement.constraint != -1)
        for_each_statement(func, s->output_section_statement.children.head, kept_only);
      break;
    case lang_wild_statement_enum:
      for_each_statement(func, s->wild_statement.children.head, kept_only);
      break;
    case lang_group_statement_enum:
      for_each_statement(func, s->group_statement.children.head, kept_only);
      break;
    case lang_data_statement_enum:
    case lang_reloc_statement_enum:
    case lang_object_symbols_statement_enum:
    case lang_output_statement_enum:
    case lang_target_statement_enum:
    case lang_input_section_enum:
    case lang_input_statement_enum:
    case lang_assignment_statement_enum:
    case lang_padding_statement_enum:
    case lang_address_statement_enum:
    case lang_fill_statement_enum:
    case lang_insert_statement_enum:
      break;
    default:
      // A kind added to statement_enum needs a case above; otherwise it is reported here and the
      // walk goes on without its children.
      info_assert("knlang", __LINE__);
      break;
    }
  }
}

} // namespace

// Starts at S and carries on through the siblings after it, not just S and its children.
void lang_for_each_statement_worker(void (*func)(lang_statement_union *), lang_statement_union *s) {
  for_each_statement(func, s, false);
}

void lang_for_each_statement(void (*func)(lang_statement_union *)) {
  lang_for_each_statement_worker(func, statement_list.head);
}

void lang_for_each_kept_statement(void (*func)(lang_statement_union *)) {
  for_each_statement(func, statement_list.head, true);
}

// Follows next_real_file, a different link from the one lang_for_each_file uses, so the two chains
// can hold different files in different orders.
void lang_for_each_input_file(void (*func)(lang_input_statement_type *)) {
  for (lang_statement_union *f = input_file_chain.head; f != nullptr;
       f = f->input_statement.next_real_file)
    func(&f->input_statement);
}

void lang_for_each_file(void (*func)(lang_input_statement_type *)) {
  for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next)
    func(&f->input_statement);
}

// ---- Alignment powers

int topower(xof_vma value) {
  // For 5 the powers 1, 2 and 4 are too small and 8 gives 3; both 0 and 1 give 0. The loop ends at
  // 63 because shifting a 64-bit value by 64 is undefined.
  for (int p = 0; p < 64; p++)
    if ((static_cast<xof_vma>(1) << p) >= value)
      return p;
  return -1; // a negative number
}
