// Common symbols get their space, optionally by alignment, with a line each in
// the map; and the sections garbage collection must keep are marked: those of
// KEEP statements and those defining the symbols script expressions read.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "kn/kn.h"
#include "kn/knlang-layout2.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "xof/xof-queries.h"

namespace {

bool common_header_printed = false;

void print_common_map_line(xof_link_hash_entry *h, xof_size_type size, asection *section) {
  if (!common_header_printed) {
    minfo("\nAllocating common symbols\n");
    minfo("Common symbol       size              file\n\n");
    common_header_printed = true;
  }
  size_t len;
  if (char *name = xof_demangle(link_info.output_xof, h->root.string, 3)) {
    minfo("%s", name);
    len = strlen(name);
    free(name);
  } else {
    minfo("%s", h->root.string);
    len = strlen(h->root.string);
  }
  if (len >= 19) {
    print_nl();
    len = 0;
  }
  for (; len < 20; ++len)
    print_space();

  char buf[50];
  minfo("0x");
  if (size <= 0xffffffff)
    snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(size));
  else
    snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(size));
  minfo("%s", buf);
  for (len = strlen(buf); len < 16; ++len)
    print_space();
  minfo("%B\n", section->owner);
}

} // namespace

xof_boolean lang_one_common(xof_link_hash_entry *h, void *info) {
  // A link warning for the name stands in the table in front of the common.
  if (h->type == xof_link_hash_warning)
    h = h->u.i.link;
  if (h->type != xof_link_hash_common)
    return true;
  xof_size_type size = h->u.c.size;
  unsigned int power_of_two = h->u.c.p->alignment_power;
  if (config.sort_common == sort_descending && power_of_two < *static_cast<unsigned int *>(info))
    return true;
  if (config.sort_common == sort_ascending && power_of_two > *static_cast<unsigned int *>(info))
    return true;

  // Defining the symbol replaces the common record, so keep its section first.
  asection *section = h->u.c.p->section;
  xof *output = link_info.output_xof;
  if (!output->xvec->_xof_define_common_symbol(output, &link_info, h))
    einfo("%P%F: Could not define common symbol `%T': %E\n", h->root.string);

  if (config.map_file != nullptr)
    print_common_map_line(h, size, section);
  return true;
}

void lang_common(void) {
  if (command_line.inhibit_common_definition)
    return;
  if (link_info.relocatable && !command_line.force_common_definition)
    return;
  // Without a single common the walks below would visit every symbol for nothing.
  if (!link_info.hash->commons_seen)
    return;

  if (config.sort_common == sort_none) {
    xof_link_hash_traverse(link_info.hash, lang_one_common, nullptr);
    return;
  }
  unsigned int power;
  if (config.sort_common == sort_descending) {
    for (power = 4; power > 0; power--)
      xof_link_hash_traverse(link_info.hash, lang_one_common, &power);
    power = 0;
    xof_link_hash_traverse(link_info.hash, lang_one_common, &power);
  } else {
    for (power = 0; power <= 4; power++)
      xof_link_hash_traverse(link_info.hash, lang_one_common, &power);
    power = UINT_MAX;
    xof_link_hash_traverse(link_info.hash, lang_one_common, &power);
  }
}

// ---- Garbage-collection roots

namespace {
void gc_section_callback(lang_wild_statement_type *ptr, wildcard_list *, asection *section,
                         lang_input_statement_type *, void *) {
  if (ptr->keep_sections)
    section->flags |= SECT_GC_ROOT;
}

// Whether NAME is one of the tables the start-up code walks (constructors and
// destructors, with or without a priority suffix). Nothing refers to them, and
// the scripts of final links keep them.
bool start_up_table(const char *name) {
  static const char *const tables[] = {".preinit_array", ".init_array", ".fini_array", ".ctors",
                                       ".dtors"};
  for (const char *table : tables) {
    size_t len = strlen(table);
    if (strncmp(name, table, len) == 0 && (name[len] == '\0' || name[len] == '.'))
      return true;
  }
  return false;
}

// A relocatable link keeps what the inputs dropped, debugging sections aside;
// under garbage collection it also keeps the start-up tables, which its
// script does not name, for the final link to place.
void keep_relocatable_inputs(xof *abfd) {
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    if ((sec->flags & SECT_DEBUG_INFO) == 0)
      sec->flags &= ~SECT_DROP_FROM_OUTPUT;
    if (link_info.gc_sections && start_up_table(sec->name))
      sec->flags |= SECT_GC_ROOT;
  }
}

xof_link_hash_entry *find_symbol(const char *name) {
  return xof_wrapped_link_hash_lookup(link_info.output_xof, &link_info, name, false, false, true);
}

// Makes the section that defines NAME a root: a script expression reads its
// address, which a swept section no longer has. A common symbol gets its
// space in its input's common section.
void keep_symbol_section(const char *name) {
  xof_link_hash_entry *h = find_symbol(name);
  if (h == nullptr)
    return;
  if ((h->type == xof_link_hash_defined || h->type == xof_link_hash_defweak) &&
      !xof_is_abs_section(h->u.def.section))
    h->u.def.section->flags |= SECT_GC_ROOT;
  else if (h->type == xof_link_hash_common)
    h->u.c.p->section->flags |= SECT_GC_ROOT;
}

// Calls READ with every symbol name TREE reads; the value of a PROVIDE is
// looked into only when TAKES_EFFECT holds for its target.
template <typename Read, typename TakesEffect>
void for_each_name_read(const etree_type *tree, const Read &read, const TakesEffect &takes_effect) {
  auto walk = [&](const etree_type *child) { for_each_name_read(child, read, takes_effect); };
  if (tree == nullptr)
    return;
  switch (tree->type.node_class) {
  case etree_name:
    if (tree->type.node_code == NAME && strcmp(tree->name.name, ".") != 0)
      read(tree->name.name);
    break;
  case etree_unary:
    walk(tree->unary.child);
    break;
  case etree_binary:
    walk(tree->binary.lhs);
    walk(tree->binary.rhs);
    break;
  case etree_trinary:
    walk(tree->trinary.cond);
    walk(tree->trinary.lhs);
    walk(tree->trinary.rhs);
    break;
  case etree_assign:
    walk(tree->assign.src);
    break;
  case etree_provide:
    if (takes_effect(tree->assign.dst))
      walk(tree->assign.src);
    break;
  case etree_assert:
    walk(tree->assert_s.child);
    break;
  default:
    break;
  }
}

// The names the script's assignments and data statements read. Reading one
// refers to it, so a PROVIDE of it takes effect even when no input does.
std::unordered_set<std::string_view> names_read_by_script;

// A PROVIDE takes effect only for a symbol that is referenced and undefined.
// Its target is looked up as the assignment will define it, without --wrap's
// renaming: a reference to __real_NAME is what leaves NAME undefined.
bool provide_takes_effect(const char *name) {
  xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, name, false, false, true);
  if (h == nullptr)
    return names_read_by_script.count(name) != 0;
  return h->type == xof_link_hash_undefined || h->type == xof_link_hash_undefweak ||
         h->type == xof_link_hash_new;
}

void note_names_read(lang_statement_union *s) {
  const etree_type *tree = nullptr;
  if (s->header.type == lang_assignment_statement_enum)
    tree = s->assignment_statement.exp;
  else if (s->header.type == lang_data_statement_enum)
    tree = s->data_statement.exp;
  for_each_name_read(
      tree, [](const char *name) { names_read_by_script.insert(name); }, provide_takes_effect);
}

// A PROVIDE read only by another one that takes effect takes effect too: the
// walk is repeated until it finds no new name.
void note_names_read_by_script() {
  size_t known;
  do {
    known = names_read_by_script.size();
    lang_for_each_statement(note_names_read);
  } while (names_read_by_script.size() != known);
}

void keep_sections_read_by(const etree_type *tree) {
  for_each_name_read(tree, keep_symbol_section, provide_takes_effect);
}
} // namespace

void lang_gc_sections_1(lang_statement_union *s) {
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.type) {
    case lang_wild_statement_enum:
      // Only KEEP statements mark anything; a statement naming one file is
      // still walked, since finding that file may load it.
      if (s->wild_statement.keep_sections ||
          (s->wild_statement.filename != nullptr && !wildcardp(s->wild_statement.filename)))
        walk_wild(&s->wild_statement, gc_section_callback, nullptr);
      break;
    case lang_assignment_statement_enum:
      if (link_info.gc_sections)
        keep_sections_read_by(s->assignment_statement.exp);
      break;
    case lang_data_statement_enum:
      if (link_info.gc_sections)
        keep_sections_read_by(s->data_statement.exp);
      break;
    case lang_constructors_statement_enum:
      lang_gc_sections_1(constructor_list.head);
      break;
    case lang_output_section_statement_enum:
      lang_gc_sections_1(s->output_section_statement.children.head);
      break;
    case lang_group_statement_enum:
      lang_gc_sections_1(s->group_statement.children.head);
      break;
    default:
      break;
    }
  }
}

void lang_gc_sections(void) {
  if (link_info.gc_sections)
    note_names_read_by_script();
  lang_section_index_begin();
  lang_gc_sections_1(statement_list.head);
  lang_section_index_end();
  names_read_by_script.clear();

  if (link_info.relocatable)
    for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next)
      if (xof *abfd = f->input_statement.the_xof; abfd != nullptr)
        keep_relocatable_inputs(abfd);

  if (link_info.gc_sections)
    link_info.output_xof->xvec->_xof_gc_sections(link_info.output_xof, &link_info);
}
