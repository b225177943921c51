// Constructor and symbol sets. Each set becomes an aligned label, the element
// count, one address (or, under -r, one relocation) per element and a zero.
#include "kn/knctor.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kn/kn.h"
#include "kn/knexp.h"
#include "kn/knlang.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/kntokens.h"
#include "libostra/safe-ctype.h"
#include "libostra/xmalloc.h"
#include "xof/reloc.h"

// knctor_build_sets walks this list from the head, so tables come out in the reverse of the order
// in which the sets were first seen.
set_info *sets = nullptr;
xof_boolean constructors_sorted = false;

namespace {

// Set before any statement is made, so the tables cannot enter constructor_list twice.
bool sets_built = false;
// The heading is printed with the first element listed, so a link that lists no elements has no
// heading in its map.
bool map_header_printed = false;

const char *target_name(const xof *abfd) {
  return abfd != nullptr && abfd->xvec != nullptr ? abfd->xvec->name : nullptr;
}

// Null means that the format is unknown, and knctor_add_set_entry then skips its format check.
const char *element_owner_target(const set_element *e) {
  return e->section != nullptr ? target_name(e->section->owner) : nullptr;
}

// Relinks the existing nodes in their new order; nothing is copied or freed, and an empty set
// stays empty.
void sort_set(set_info *p) {
  std::vector<set_element *> order;
  for (set_element *e = p->elements; e != nullptr; e = e->next)
    order.push_back(e);
  // ctor_cmp expects pointers to element pointers, as qsort passes them, hence the addresses of
  // the parameters. The sort must be stable because equal priorities have to keep their link
  // order.
  std::stable_sort(order.begin(), order.end(),
                   [](set_element *a, set_element *b) { return ctor_cmp(&a, &b) < 0; });
  set_element **tail = &p->elements;
  for (set_element *e : order) {
    *tail = e;
    tail = &e->next;
  }
  *tail = nullptr;
}

// The howto for P's elements: the output's, else (not under -r) the first
// element's object's. Null after reporting the error.
reloc_howto_type *set_howto(const set_info *p) {
  reloc_howto_type *howto = xof_reloc_type_lookup(link_info.output_xof, p->reloc);
  if (howto != nullptr)
    return howto;
  const char *target = target_name(link_info.output_xof);
  // Under -r the relocation is emitted into the output, so a howto from an input's format would be
  // of no use there.
  if (!link_info.relocatable) {
    const set_element *e = p->elements;
    xof *owner = e != nullptr && e->section != nullptr ? e->section->owner : nullptr;
    if (owner != nullptr && owner->xvec != nullptr)
      howto = xof_reloc_type_lookup(owner, p->reloc);
    if (howto != nullptr)
      return howto;
    target = target_name(owner);
  }
  einfo("%P%X: %s does not support reloc %s for set %s\n", target != nullptr ? target : "",
        xof_get_reloc_code_name(p->reloc), p->h->root.string);
  return nullptr;
}

int data_kind(const set_info *p, const reloc_howto_type *howto) {
  unsigned int size = xof_get_reloc_size(howto);
  switch (size) {
  case 1:
    return BYTE;
  case 2:
    return SHORT;
  case 4:
    return LONG;
  case 8:
    return howto->complain_on_overflow == complain_overflow_signed ? SQUAD : QUAD;
  default:
    // The error does not stop the build: LONG is returned and kind_size then gives 4, so label,
    // count and elements still agree on one width.
    einfo("%P%X: Unsupported size %d for set %s\n", static_cast<int>(size), p->h->root.string);
    return LONG;
  }
}

// The inverse of data_kind; the two must change together, since this size aligns the table that
// data_kind's statements fill.
xof_vma kind_size(int kind) {
  switch (kind) {
  case BYTE:
    return 1;
  case SHORT:
    return 2;
  case QUAD:
  case SQUAD:
    return 8;
  default:
    return 4;
  }
}

void print_map_line(const set_info *p, const set_element *e) {
  if (!map_header_printed) {
    minfo("\nSet                 Symbol\n\n");
    map_header_printed = true;
  }
  const char *set_name = p->h->root.string;
  minfo("%s", set_name);
  size_t len = strlen(set_name);
  // Symbols start at column 20. A 5-character set name gets 15 spaces; a 19-character one ends its
  // line, and the symbol follows on the next after 20 spaces.
  if (len > 18) {
    minfo("\n");
    len = 0;
  }
  for (; len < 20; len++)
    minfo(" ");
  if (e->name != nullptr)
    minfo("%T\n", e->name);
  else
    minfo("%G\n", e->section != nullptr ? e->section->owner : nullptr, e->section, e->value);
}

// Appends to the current statement list, which knctor_build_sets has switched to constructor_list.
// Three elements of 8 bytes give the count 3, three addresses and a zero, 40 bytes in all.
void build_set(set_info *p) {
  reloc_howto_type *howto = set_howto(p);
  if (howto == nullptr)
    return;
  int kind = data_kind(p, howto);
  xof_vma size = kind_size(kind);

  // The alignment has to come before the label, so that the label is the address of the count and
  // not of the padding in front of it.
  lang_add_assignment(exp_assop('=', ".", exp_unop(ALIGN_K, exp_intop(size))));
  lang_add_assignment(exp_assop('=', p->h->root.string, exp_nameop(NAME, ".")));
  lang_add_data(kind, exp_intop(p->count));

  for (set_element *e = p->elements; e != nullptr; e = e->next) {
    if (config.map_file != nullptr)
      print_map_line(p, e);
    // The table refers to the section through a statement, not through an input's relocation, so
    // the section is marked as a root to survive garbage collection.
    if (e->section != nullptr && !xof_is_abs_section(e->section))
      e->section->flags |= SECT_GC_ROOT;
    if (link_info.relocatable)
      lang_add_reloc(p->reloc, howto, e->section, e->name, exp_intop(e->value));
    else
      lang_add_data(kind, exp_relop(e->section, e->value));
  }
  // The terminator is not included in the count emitted above.
  lang_add_data(kind, exp_intop(0));
}

} // namespace

void knctor_add_set_entry(xof_link_hash_entry *h, xof_reloc_code_real_type reloc, const char *name,
                          asection *section, xof_vma value) {
  set_info *p = sets;
  while (p != nullptr && p->h != h)
    p = p->next;
  if (p != nullptr) {
    // A table has a single element width, taken from this code, so a set cannot mix codes.
    if (p->reloc != reloc) {
      einfo("%P%X: Different relocs used in set %s\n", h->root.string);
      return;
    }
    // Comparing with the first element is enough, as later ones passed the same test. An element
    // whose format is unknown is let through.
    if (p->elements != nullptr) {
      const char *have = element_owner_target(p->elements);
      const char *now = section != nullptr ? target_name(section->owner) : nullptr;
      if (have != nullptr && now != nullptr && strcmp(have, now) != 0) {
        einfo("%P%X: Different object file formats composing set %s\n", h->root.string);
        return;
      }
    }
  } else {
    p = static_cast<set_info *>(xmalloc(sizeof *p));
    *p = set_info{.next = sets, .h = h, .reloc = reloc, .count = 0, .elements = nullptr};
    sets = p;
  }

  auto *e = static_cast<set_element *>(xmalloc(sizeof(set_element)));
  *e = set_element{.next = nullptr, .name = name, .section = section, .value = value};
  set_element **tail = &p->elements;
  // Appending keeps link order, which is the table's order when no sort is asked for and the
  // tie-break when one is.
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = e;
  p->count++;
}

// For "_GLOBAL_.I.00100" the underscore is skipped, the separator '.' occurs on both sides of 'I',
// and the digits give 100. The separator may be any character as long as both are the same.
int ctor_prio(const char *name) {
  while (*name == '_')
    name++;
  if (strncmp(name, "GLOBAL_", 7) != 0)
    return -1;
  // Each test guards the next read: name[7] set, name[8] a letter, name[9] == name[7].
  if (name[7] == '\0' || (name[8] != 'I' && name[8] != 'D') || name[9] != name[7] ||
      !ISDIGIT(name[10]))
    return -1;
  long prio = strtol(name + 10, nullptr, 10);
  // The digit test rules out a sign, so a priority is never negative and cannot be mistaken for
  // -1.
  return prio > INT_MAX ? INT_MAX : static_cast<int>(prio);
}

// Priority 200 sorts before 100, and names without an encoded priority, at -1, come after all that
// have one.
int ctor_cmp(const void *a, const void *b) {
  const set_element *pa = *static_cast<const set_element *const *>(a);
  const set_element *pb = *static_cast<const set_element *const *>(b);
  int prio_a = ctor_prio(pa->name != nullptr ? pa->name : "");
  int prio_b = ctor_prio(pb->name != nullptr ? pb->name : "");
  if (prio_a != prio_b)
    return prio_a > prio_b ? -1 : 1;
  return 0;
}

void knctor_build_sets(void) {
  if (sets_built)
    return;
  sets_built = true;

  // Sorting has to come before the loop below, because build_set emits elements in list order.
  if (constructors_sorted)
    for (set_info *p = sets; p != nullptr; p = p->next)
      sort_set(p);

  // While constructor_list is pushed, the lang_add_ calls in build_set append to it; the pop
  // returns to the list that was current before.
  lang_list_init(&constructor_list);
  push_stat_ptr(&constructor_list);
  for (set_info *p = sets; p != nullptr; p = p->next) {
    // build_set assigns to the set's symbol, which would clash with the definition it already has.
    if (p->h->type == xof_link_hash_defined || p->h->type == xof_link_hash_defweak)
      continue;
    build_set(p);
  }
  pop_stat_ptr();
}
