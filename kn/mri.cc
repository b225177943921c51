// MRI scripts: the facts the commands record, and the output-section
// statements made from them at the end of the script.
#include "kn/mri.h"

#include <cstdio>
#include <cstring>

#include "kn/kn.h"
#include "kn/knexp.h"
#include "kn/knlang.h"
#include "kn/knmisc.h"
#include "kn/kntokens.h"

namespace {

// One record type serves all six lists below, and each list fills only the fields it needs: vma
// for an address, align or subalign for an alignment, alias for an alias. The name pointers are
// stored, not copied, so their text must outlive the records.
struct section_name_struct {
  section_name_struct *next;
  const char *name;
  const char *alias;
  etree_type *vma;
  etree_type *align;
  etree_type *subalign;
  int ok_to_load;
};

section_name_struct *order;
section_name_struct *only_load;
section_name_struct *address;
section_name_struct *alias;
section_name_struct *alignment;
section_name_struct *subalignment;

// Takes precedence over a section's own address for the first output section made. It is cleared
// once used, and also by each mri_load.
etree_type *base;
unsigned int symbol_truncate = 10000;
bool done_tree;

// Only the last command for a name counts, and it takes its place at the end.
void mri_add_to_list(section_name_struct **list, const char *name, etree_type *vma,
                     const char *alias_name, etree_type *align, etree_type *subalign) {
  // ptr points at the link itself, not at a record, so unlinking needs no predecessor and, once
  // the loop ends, *ptr is the null link where the new record goes. After A, B and then A again,
  // the list is B, A.
  section_name_struct **ptr = list;
  while (*ptr != nullptr) {
    if (std::strcmp((*ptr)->name, name) == 0)
      *ptr = (*ptr)->next; // the record stays in statement memory until the end
    else
      ptr = &(*ptr)->next;
  }
  auto *n = static_cast<section_name_struct *>(stat_alloc(sizeof(section_name_struct)));
  n->next = nullptr;
  n->name = name;
  n->alias = alias_name;
  n->vma = vma;
  n->align = align;
  n->subalign = subalign;
  n->ok_to_load = 0;
  *ptr = n;
}

// Names are unique within a list built by mri_add_to_list, so the first match is the only one.
section_name_struct *find_by_name(section_name_struct *list, const char *name) {
  for (; list != nullptr; list = list->next)
    if (std::strcmp(list->name, name) == 0)
      return list;
  return nullptr;
}

// Input sections of this name from every file.
void add_wild_for(const char *name) {
  auto *l = static_cast<wildcard_list *>(stat_alloc(sizeof(wildcard_list)));
  l->next = nullptr;
  l->spec.name = name;
  l->spec.exclude_name_list = nullptr;
  l->spec.sorted = none;
  lang_add_wild(nullptr, l, false);
}

} // namespace

void mri_order(const char *name) {
  mri_add_to_list(&order, name, nullptr, nullptr, nullptr, nullptr);
}

void mri_only_load(const char *name) {
  mri_add_to_list(&only_load, name, nullptr, nullptr, nullptr, nullptr);
}

void mri_output_section(const char *name, etree_type *vma) {
  mri_add_to_list(&address, name, vma, nullptr, nullptr, nullptr);
}

void mri_align(const char *name, etree_type *exp) {
  mri_add_to_list(&alignment, name, nullptr, nullptr, exp, nullptr);
}

void mri_alignmod(const char *name, etree_type *exp) {
  mri_add_to_list(&subalignment, name, nullptr, nullptr, nullptr, exp);
}

// The record is keyed by `is`, with `want` in its alias field. Several sections may therefore feed
// one output section, but a second ALIAS for the same `is` replaces the first.
void mri_alias(const char *want, const char *is, int isn) {
  if (is == nullptr) {
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, which fits in
    // 16. The text is then copied to statement memory because the list keeps the pointer after buf
    // is gone.
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%d", isn);
    char *s = static_cast<char *>(stat_alloc(static_cast<size_t>(n) + 1));
    std::memcpy(s, buf, static_cast<size_t>(n) + 1);
    is = s;
  }
  mri_add_to_list(&alias, is, nullptr, want, nullptr, nullptr);
}

void mri_base(etree_type *exp) { base = exp; }

void mri_truncate(unsigned int n) { symbol_truncate = n; }

void mri_public(const char *name, etree_type *exp) {
  lang_add_assignment(exp_assop('=', name, exp));
}

void mri_format(const char *name) {
  if (std::strcmp(name, "S") == 0)
    lang_add_output_format("srec", nullptr, nullptr, 1);
  else if (std::strcmp(name, "IEEE") == 0)
    lang_add_output_format("ieee", nullptr, nullptr, 1);
  else if (std::strcmp(name, "COFF") == 0)
    lang_add_output_format("coff-m68k", nullptr, nullptr, 1);
  else
    einfo("%P%F: unknown format type %s\n", name);
}

void mri_name(const char *name) { lang_add_output(name, 1); }

void mri_load(const char *name) {
  base = nullptr;
  lang_add_input_file(name, lang_input_file_is_file_enum, nullptr);
}

// The order of the steps matters: addresses are merged into `order` first, then load flags are set
// on the merged list, and only then are statements made from it.
void mri_draw_tree(void) {
  if (done_tree)
    return;

  // SECT addresses join the ORDER list; a section only given an address goes last.
  if (order == nullptr) {
    // The two heads now share the same records, which does no harm as `address` is not walked
    // again.
    order = address;
  } else {
    for (section_name_struct *p = address; p != nullptr; p = p->next) {
      section_name_struct *o = find_by_name(order, p->name);
      if (o != nullptr)
        o->vma = p->vma;
      else
        mri_add_to_list(&order, p->name, p->vma, nullptr, nullptr, nullptr);
    }
  }

  // With ABSOLUTE, only the sections it names are loaded.
  if (only_load != nullptr) {
    // Without ORDER or SECT the ABSOLUTE names also decide which sections exist; each then finds
    // itself in only_load and is loaded.
    if (order == nullptr)
      order = only_load;
    for (section_name_struct *p = order; p != nullptr; p = p->next)
      if (find_by_name(only_load, p->name) != nullptr)
        p->ok_to_load = 1;
  } else {
    for (section_name_struct *p = order; p != nullptr; p = p->next)
      p->ok_to_load = 1;
  }

  // No command named a section, so no statements are made, and the flag keeps later calls from
  // trying again.
  if (order == nullptr) {
    done_tree = true;
    return;
  }

  for (section_name_struct *p = order; p != nullptr; p = p->next) {
    section_name_struct *a = find_by_name(alignment, p->name);
    section_name_struct *s = find_by_name(subalignment, p->name);
    etree_type *align = a != nullptr ? a->align : nullptr;
    etree_type *subalign = s != nullptr ? s->subalign : nullptr;
    // The address is chosen in this order: a pending BASE, the section's own SECT address, then
    // the location counter ".", which places the section right after what came before.
    etree_type *addr = base != nullptr ? base : p->vma != nullptr ? p->vma : exp_nameop(NAME, ".");
    lang_enter_output_section_statement(p->name, addr,
                                        p->ok_to_load ? normal_section : noload_section, align,
                                        subalign, nullptr, 0);
    // BASE places the first section only.
    base = nullptr;
    add_wild_for(p->name);
    // Sections aliased to this name join the same output section, after the section's own input.
    // With ALIAS .text, foo the statement for .text collects .text and then foo.
    for (section_name_struct *al = alias; al != nullptr; al = al->next)
      if (std::strcmp(al->alias, p->name) == 0)
        add_wild_for(al->name);
    lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  }
  done_tree = true;
}
