// INSERT commands and the placing of orphan sections: both move output-section
// statements within the statement tree, on the output-section statement list
// and, with them, their output sections in the output's section list.
#include "kn/knlang-insert.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kn/kn.h"
#include "kn/knexp.h"
#include "kn/knlang-layout.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/safe-ctype.h"
#include "libostra/xmalloc.h"

namespace {

lang_output_section_statement_type *os_of(lang_statement_union *u) {
  return u != nullptr ? &u->output_section_statement : nullptr;
}

lang_statement_union *as_union(lang_output_section_statement_type *os) {
  return reinterpret_cast<lang_statement_union *>(os);
}

// The statement whose `next` link on the output-section list is LINK.
lang_output_section_statement_type *owner_of_next(lang_statement_union **link) {
  return reinterpret_cast<lang_output_section_statement_type *>(
      reinterpret_cast<char *>(link) - offsetof(lang_output_section_statement_type, next));
}

// ---- The output's section list

void section_list_remove(xof *abfd, asection *s) {
  if (s->prev != nullptr)
    s->prev->next = s->next;
  else
    abfd->sections = s->next;
  if (s->next != nullptr)
    s->next->prev = s->prev;
  else
    abfd->section_last = s->prev;
}

// Puts the chain FIRST..LAST between PREV (none: the start) and what follows it.
void section_list_insert_chain(xof *abfd, asection *prev, asection *first, asection *last) {
  asection *next = prev != nullptr ? prev->next : abfd->sections;
  first->prev = prev;
  last->next = next;
  if (prev != nullptr)
    prev->next = first;
  else
    abfd->sections = first;
  if (next != nullptr)
    next->prev = last;
  else
    abfd->section_last = last;
}

// The output section of the nearest statement before OS that has one in the
// output; marked statements (negative constraints) do not count.
asection *output_prev_sec_find(lang_output_section_statement_type *os) {
  for (lang_output_section_statement_type *look = os->prev; look != nullptr; look = look->prev) {
    if (look->constraint < 0)
      continue;
    if (look->xof_section != nullptr && look->xof_section->owner != nullptr)
      return look->xof_section;
  }
  return nullptr;
}

// ---- Finding a neighbour by flags

constexpr flagword EXACT_MASK = SECT_ALLOCATE | SECT_LOADABLE | SECT_NOT_WRITABLE |
                                SECT_HOLDS_CODE | SECT_CONTENTS_PRESENT | SECT_TLS_DATA |
                                SECT_SHORT_DATA;

// Whether the statement LOOK qualifies, given the XOR of its flags with the
// orphan's (DIFF) and its own statement flags.
using qualifies_fn = bool (*)(flagword diff, flagword own, flagword orphan);

bool exact_match(flagword diff, flagword, flagword) { return (diff & EXACT_MASK) == 0; }

// Writable code may follow read-only code.
bool code_match(flagword diff, flagword, flagword) {
  return (diff & (SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_CODE | SECT_CONTENTS_PRESENT |
                  SECT_TLS_DATA | SECT_SHORT_DATA)) == 0;
}

bool readonly_match(flagword diff, flagword own, flagword) {
  return (diff & (SECT_ALLOCATE | SECT_LOADABLE | SECT_NOT_WRITABLE | SECT_CONTENTS_PRESENT)) ==
             0 &&
         (own & (SECT_SHORT_DATA | SECT_TLS_DATA)) == 0;
}

bool small_data_match(flagword diff, flagword own, flagword orphan) {
  return (diff & (SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_TLS_DATA)) == 0 ||
         ((own & SECT_SHORT_DATA) != 0 && (orphan & SECT_CONTENTS_PRESENT) == 0);
}

bool data_match(flagword diff, flagword, flagword) {
  return (diff & (SECT_ALLOCATE | SECT_LOADABLE | SECT_CONTENTS_PRESENT | SECT_TLS_DATA |
                  SECT_SHORT_DATA)) == 0;
}

bool alloc_match(flagword diff, flagword, flagword) { return (diff & SECT_ALLOCATE) == 0; }

bool nonalloc_match(flagword diff, flagword, flagword) { return (diff & SECT_DEBUG_INFO) == 0; }

// The last statement after *ABS* that qualifies.
lang_output_section_statement_type *last_qualifying(const asection *sec, qualifies_fn qualifies,
                                                    lang_match_sec_type_func match_type) {
  lang_output_section_statement_type *found = nullptr;
  for (lang_statement_union *u = abs_output_section->next; u != nullptr; u = os_of(u)->next) {
    lang_output_section_statement_type *look = os_of(u);
    flagword flags = look->flags;
    if (look->xof_section != nullptr) {
      flags = look->xof_section->flags;
      if (match_type != nullptr &&
          !match_type(link_info.output_xof, look->xof_section, sec->owner, sec))
        continue;
    }
    if (qualifies(flags ^ sec->flags, look->flags, sec->flags))
      found = look;
  }
  return found;
}

// ---- The pieces of the INSERT pass

void mark(lang_output_section_statement_type *os) { os->constraint = -2 - os->constraint; }

// Unmarks the run FIRST..LAST (on the output-section list).
void unmark_run(lang_output_section_statement_type *first,
                lang_output_section_statement_type *last) {
  for (lang_output_section_statement_type *os = first; os != nullptr; os = os_of(os->next)) {
    mark(os);
    if (os == last)
      break;
  }
}

// Moves the run FIRST..LAST of the output-section list to right after WHERE,
// and their output sections after WHERE's.
void move_run(lang_output_section_statement_type *first, lang_output_section_statement_type *last,
              lang_output_section_statement_type *where) {
  lang_output_section_statement_type *before = first->prev;
  before->next = last->next;
  if (last->next == nullptr)
    lang_output_section_statement.tail = &before->next;
  else
    os_of(last->next)->prev = before;

  last->next = where->next;
  if (where->next == nullptr)
    lang_output_section_statement.tail = &last->next;
  else
    os_of(where->next)->prev = last;
  first->prev = where;
  where->next = as_union(first);

  asection *first_sec = nullptr;
  asection *last_sec = nullptr;
  for (lang_output_section_statement_type *os = first;; os = os_of(os->next)) {
    mark(os);
    if (os->xof_section != nullptr && os->xof_section->owner != nullptr) {
      last_sec = os->xof_section;
      if (first_sec == nullptr)
        first_sec = last_sec;
    }
    if (os == last)
      break;
  }
  if (last_sec == nullptr)
    return;

  // After WHERE's section; after *ABS*, before every other section, as the
  // statements go.
  xof *output = link_info.output_xof;
  asection *sec = nullptr;
  if (where != abs_output_section) {
    sec = where->xof_section;
    if (sec == nullptr)
      sec = output_prev_sec_find(where);
    if (sec == nullptr || sec == last_sec)
      return;
  } else if (first_sec == output->sections) {
    return;
  }

  // Cut the chain out, then put it back after SEC.
  if (first_sec->prev != nullptr)
    first_sec->prev->next = last_sec->next;
  else
    output->sections = last_sec->next;
  if (last_sec->next != nullptr)
    last_sec->next->prev = first_sec->prev;
  else
    output->section_last = first_sec->prev;
  section_list_insert_chain(output, sec, first_sec, last_sec);
}

} // namespace

lang_output_section_statement_type *
lang_output_section_find_by_flags(const asection *sec, lang_output_section_statement_type **exact,
                                  lang_match_sec_type_func match_type) {
  lang_output_section_statement_type *found = last_qualifying(sec, exact_match, match_type);
  if (found != nullptr) {
    if (exact != nullptr)
      *exact = found;
    return found;
  }

  flagword f = sec->flags;
  qualifies_fn kind;
  if ((f & SECT_HOLDS_CODE) != 0 && (f & SECT_ALLOCATE) != 0)
    kind = code_match;
  else if ((f & (SECT_NOT_WRITABLE | SECT_TLS_DATA)) != 0 && (f & SECT_ALLOCATE) != 0)
    kind = readonly_match;
  else if ((f & SECT_SHORT_DATA) != 0 && (f & SECT_ALLOCATE) != 0)
    kind = small_data_match;
  else if ((f & SECT_CONTENTS_PRESENT) != 0 && (f & SECT_ALLOCATE) != 0)
    kind = data_match;
  else if ((f & SECT_ALLOCATE) != 0)
    kind = alloc_match;
  else
    return last_qualifying(sec, nonalloc_match, nullptr);

  found = last_qualifying(sec, kind, match_type);
  if (found == nullptr && match_type != nullptr)
    return lang_output_section_find_by_flags(sec, nullptr, nullptr);
  return found;
}

lang_statement_union **insert_os_after(lang_output_section_statement_type *after) {
  lang_statement_union **assign = nullptr;
  // The first assignment after *ABS* usually sets the start address; other
  // statements (the command line's inputs) may come before it.
  bool ignore_first = after == abs_output_section;
  lang_statement_union **where = &after->header.next;
  for (; *where != nullptr; where = &(*where)->header.next) {
    lang_statement_union *s = *where;
    switch (s->header.type) {
    case lang_assignment_statement_enum:
      if (assign == nullptr && !ignore_first) {
        etree_type *exp = s->assignment_statement.exp;
        if (exp->type.node_class == etree_assign && std::strcmp(exp->assign.dst, ".") == 0)
          assign = where;
      }
      ignore_first = false;
      break;
    case lang_wild_statement_enum:
    case lang_input_section_enum:
    case lang_object_symbols_statement_enum:
    case lang_fill_statement_enum:
    case lang_data_statement_enum:
    case lang_reloc_statement_enum:
    case lang_padding_statement_enum:
    case lang_constructors_statement_enum:
      assign = nullptr;
      break;
    case lang_output_section_statement_enum: {
      if (assign == nullptr)
        return where;
      asection *osec = s->output_section_statement.xof_section;
      // Trailing dot assignments stay with their section only before a
      // non-allocated section that has inputs.
      if (osec == nullptr || !osec->linker_has_input || (osec->flags & SECT_ALLOCATE) != 0)
        return assign;
      return where;
    }
    case lang_input_statement_enum:
    case lang_address_statement_enum:
    case lang_target_statement_enum:
    case lang_output_statement_enum:
    case lang_group_statement_enum:
    case lang_insert_statement_enum:
      break;
    }
  }
  return where;
}

namespace {

// Orphan statements whose end symbol is made inside them once every orphan
// is placed, with the symbol's name.
struct orphan_stop {
  lang_output_section_statement_type *os;
  const char *name;
};
std::vector<orphan_stop> orphan_stops;

} // namespace

void lang_end_orphan_statements(void) {
  for (const orphan_stop &stop : orphan_stops) {
    push_stat_ptr(&stop.os->children);
    lang_add_assignment(exp_provide(stop.name, exp_nameop(NAME, "."), false));
    pop_stat_ptr();
  }
  orphan_stops.clear();
}

// The value of an orphan's __start_ symbol. A loader adds its load address to
// no absolute symbol, so in a position-independent output (a shared library
// whose code reads the symbol through the GOT) the symbol counts from the
// section; elsewhere it is absolute.
static etree_type *orphan_start_value() {
  etree_type *dot = exp_nameop(NAME, ".");
  return link_info.shared ? dot : exp_unop(ABSOLUTE, dot);
}

lang_output_section_statement_type *lang_insert_orphan(asection *s, const char *secname,
                                                       int constraint,
                                                       lang_output_section_statement_type *after,
                                                       orphan_save *place, etree_type *address,
                                                       lang_statement_list_type *add_child) {
  // The new statements are made in a list of their own, to be moved as one.
  lang_statement_list_type add;
  if (after != nullptr) {
    lang_list_init(&add);
    push_stat_ptr(&add);
  }

  bool placed_in_memory = (s->flags & (SECT_LOADABLE | SECT_ALLOCATE)) != 0;
  if (link_info.relocatable || !placed_in_memory)
    address = exp_intop(0);

  lang_statement_union **os_tail = lang_output_section_statement.tail;
  lang_output_section_statement_type *os = lang_enter_output_section_statement(
      secname, address, normal_section, nullptr, nullptr, nullptr, constraint);

  // A section whose name is a C identifier gets __start_ and __stop_ symbols.
  // Not in a relocatable output (-Ur builds constructors too): there every
  // address is 0, and the symbols would be absolute 0 and its size, which the
  // final link takes over instead of the section's place.
  char *stop_name = nullptr;
  if (config.build_constructors && !link_info.relocatable && *os_tail == as_union(os)) {
    const char *p = secname;
    while (*p != '\0' && (ISALNUM(*p) || *p == '_'))
      p++;
    if (*p == '\0') {
      char lead = link_info.output_xof->xvec->symbol_leading_char;
      size_t len = std::strlen(secname) + sizeof "__start_" + 1;
      char *start_name = static_cast<char *>(xmalloc(len));
      stop_name = static_cast<char *>(xmalloc(len));
      if (lead != '\0') {
        std::snprintf(start_name, len, "%c__start_%s", lead, secname);
        std::snprintf(stop_name, len, "%c__stop_%s", lead, secname);
      } else {
        std::snprintf(start_name, len, "__start_%s", secname);
        std::snprintf(stop_name, len, "__stop_%s", secname);
      }
      etree_type *align = exp_unop(ALIGN_K, exp_intop(xof_vma{1} << s->alignment_power));
      lang_add_assignment(exp_assop('=', ".", align));
      lang_add_assignment(exp_provide(start_name, orphan_start_value(), false));
    }
  }

  lang_add_section(add_child != nullptr ? add_child : &os->children, s, os);

  // In a position-independent output the end symbol is made inside the
  // statement too, so that it counts from the section; it waits for the
  // orphans of the same name in later inputs, which join the statement.
  if (stop_name != nullptr && link_info.shared) {
    orphan_stops.push_back({os, stop_name});
    stop_name = nullptr;
  }

  if (after != nullptr && placed_in_memory) {
    const char *region = after->region != nullptr ? after->region->name_list.name : "*default*";
    const char *lma_region =
        after->lma_region != nullptr ? after->lma_region->name_list.name : nullptr;
    lang_leave_output_section_statement(nullptr, region, after->phdrs, lma_region);
  } else {
    lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  }

  if (stop_name != nullptr)
    lang_add_assignment(exp_provide(stop_name, exp_nameop(NAME, "."), false));

  if (after == nullptr)
    return os;
  pop_stat_ptr();
  if (os->xof_section == nullptr)
    return os;

  // The output section goes after the class's last one, else after AFTER's.
  xof *output = link_info.output_xof;
  asection *snew = os->xof_section;
  if (place->section == nullptr) {
    asection *as = nullptr;
    if (after != abs_output_section) {
      as = after->xof_section;
      if (as == nullptr)
        as = output_prev_sec_find(after);
    }
    place->section = as != nullptr && as != snew ? &as->next : &output->sections;
  }
  if (*place->section != snew) {
    section_list_remove(output, snew);
    asection *next = *place->section;
    asection *prev = next != nullptr ? next->prev : output->section_last;
    section_list_insert_chain(output, prev, snew, snew);
  }
  place->section = &snew->next;

  if (add.head != nullptr) {
    if (place->stmt == nullptr) {
      place->stmt = insert_os_after(after);
      place->os_tail = &after->next;
    }
    if (*place->stmt == nullptr)
      stat_ptr->tail = add.tail;
    *add.tail = *place->stmt;
    *place->stmt = add.head;
    place->stmt = add.tail;

    // The statement was appended to the output-section list; it moves too.
    *os_tail = nullptr;
    os->prev = owner_of_next(place->os_tail);
    os->next = *place->os_tail;
    if (os->next != nullptr)
      os_of(os->next)->prev = os;
    *place->os_tail = as_union(os);
    place->os_tail = &os->next;
    if (*os_tail == nullptr)
      lang_output_section_statement.tail = os_tail;
  }
  return os;
}

void process_insert_statements(void) {
  lang_output_section_statement_type *first_os = nullptr;
  lang_output_section_statement_type *last_os = nullptr;
  lang_statement_union **s = &abs_output_section->header.next;
  while (*s != nullptr) {
    lang_statement_union *stmt = *s;
    if (stmt->header.type == lang_output_section_statement_enum) {
      lang_output_section_statement_type *os = os_of(stmt);
      if (last_os != nullptr && last_os->next != stmt)
        kn_abort("knlang", __LINE__, "process_insert_statements");
      // Marked, so that INSERT cannot name a section of the run being moved.
      mark(os);
      last_os = os;
      if (first_os == nullptr)
        first_os = os;
      s = &stmt->header.next;
      continue;
    }
    if (stmt->header.type != lang_insert_statement_enum) {
      s = &stmt->header.next;
      continue;
    }

    lang_insert_statement_type *i = &stmt->insert_statement;
    lang_output_section_statement_type *where = lang_output_section_find(i->where);
    if (where != nullptr && i->is_before) {
      do
        where = where->prev;
      while (where != nullptr && where->constraint < 0);
    }
    if (where == nullptr)
      einfo("%F%P: %s not found for insert\n", i->where);

    if (last_os != nullptr) {
      move_run(first_os, last_os, where);
      first_os = last_os = nullptr;
    }

    // Cut the statements before the INSERT out, drop the INSERT itself, and
    // put the cut piece where the named section's statements end.
    lang_statement_union *first = nullptr;
    lang_statement_union **last_link = nullptr;
    if (s != &abs_output_section->header.next) {
      first = abs_output_section->header.next;
      last_link = s;
    }
    abs_output_section->header.next = stmt->header.next;
    if (abs_output_section->header.next == nullptr)
      statement_list.tail = &abs_output_section->header.next;
    if (first != nullptr) {
      lang_statement_union **ptr =
          where == abs_output_section ? &abs_output_section->header.next : insert_os_after(where);
      *last_link = *ptr;
      if (*last_link == nullptr)
        statement_list.tail = last_link;
      *ptr = first;
    }
    s = &abs_output_section->header.next;
  }
  unmark_run(first_os, last_os);
}
