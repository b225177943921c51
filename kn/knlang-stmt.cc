// The builders: what the option parser and the grammar call to put statements
// into the current list, and the settings that scripts may not override.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlang.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/concat.h"
#include "libostra/safe-ctype.h"
#include "libostra/xmalloc.h"

xof_sym_chain entry_symbol = {nullptr, nullptr};
xof_boolean entry_from_cmdline = false;
const char *entry_symbol_default = "start";
xof_boolean had_output_filename = false;
const char *output_target = nullptr;
xof_boolean map_option_f = false;
xof_boolean lang_float_flag = false;
const char *startup_file = nullptr;
lang_nocrossrefs *nocrossref_list = nullptr;
bool lang_reading_builtin_script = false;
bool lang_output_sections_outside_builtin_script = false;
unique_sections *unique_section_list = nullptr;
xof_boolean placed_commons = false;
lang_output_section_statement_type *current_section = nullptr;

namespace {
etree_type *overlay_vma;
etree_type *overlay_subalign;
etree_type *overlay_max;
overlay_list *overlay_members; // newest first

template <class T> T *new_stat(statement_enum kind) {
  return reinterpret_cast<T *>(new_statement(kind, sizeof(T), stat_ptr));
}

// The power of an alignment expression, folded now; -1 when none was written.
int alignment_power(etree_type *tree, const char *name) {
  if (tree == nullptr)
    return -1;
  return topower(exp_get_vma(tree, static_cast<xof_vma>(-1), name));
}
} // namespace

lang_assignment_statement_type *lang_add_assignment(etree_type *exp) {
  auto *s = new_stat<lang_assignment_statement_type>(lang_assignment_statement_enum);
  s->exp = exp;
  return s;
}

void lang_add_data(int type, etree_type *exp) {
  auto *s = new_stat<lang_data_statement_type>(lang_data_statement_enum);
  s->type = type;
  s->exp = exp;
  // Sizing places it; one in an output section statement its constraint drops
  // is never placed and writes nothing.
  s->value = 0;
  s->output_section = nullptr;
  s->output_offset = 0;
}

void lang_add_reloc(xof_reloc_code_real_type reloc, reloc_howto_type *howto, asection *section,
                    const char *name, etree_type *addend) {
  auto *s = new_stat<lang_reloc_statement_type>(lang_reloc_statement_enum);
  s->reloc = reloc;
  s->howto = howto;
  s->section = section;
  s->name = name;
  s->addend_exp = addend;
  s->addend_value = 0;
  s->output_section = nullptr;
  s->output_offset = 0;
}

void lang_add_fill(fill_type *fill) {
  auto *s = new_stat<lang_fill_statement_type>(lang_fill_statement_enum);
  s->fill = fill;
}

void lang_add_target(const char *name) {
  auto *s = new_stat<lang_target_statement_type>(lang_target_statement_enum);
  s->target = name;
}

void lang_section_start(const char *name, etree_type *address, const segment_type *segment) {
  auto *s = new_stat<lang_address_statement_type>(lang_address_statement_enum);
  s->section_name = name;
  s->address = address;
  s->segment = segment;
}

void lang_add_attribute(statement_enum attribute) {
  new_statement(attribute, sizeof(lang_statement_header_type), stat_ptr);
}

namespace {

// An EXCLUDE_FILE before the file pattern leaves the files it names out of
// every section pattern of the statement: each spec's own list gets a copy of
// the names, and the grammar's list goes.
void exclude_files_from_every_spec(name_list *files, wildcard_list *specs) {
  for (wildcard_list *l = specs; l != nullptr; l = l->next) {
    name_list **tail = &l->spec.exclude_name_list;
    while (*tail != nullptr)
      tail = &(*tail)->next;
    for (const name_list *f = files; f != nullptr; f = f->next) {
      auto *copy = static_cast<name_list *>(xmalloc(sizeof(name_list)));
      copy->name = f->name;
      copy->next = nullptr;
      *tail = copy;
      tail = &copy->next;
    }
  }
  while (files != nullptr) {
    name_list *next = files->next;
    free(files);
    files = next;
  }
}

} // namespace

void lang_add_wild(wildcard_spec *filespec, wildcard_list *section_list,
                   xof_boolean keep_sections) {
  // The grammar delivers the specs newest first.
  wildcard_list *reversed = nullptr;
  while (section_list != nullptr) {
    wildcard_list *next = section_list->next;
    if (section_list->spec.name != nullptr && strcmp(section_list->spec.name, "COMMON") == 0)
      placed_commons = true;
    section_list->next = reversed;
    reversed = section_list;
    section_list = next;
  }

  if (filespec != nullptr && filespec->exclude_name_list != nullptr) {
    exclude_files_from_every_spec(filespec->exclude_name_list, reversed);
    filespec->exclude_name_list = nullptr;
  }

  const char *filename = filespec != nullptr ? filespec->name : nullptr;
  if (filename != nullptr) {
    if (strcmp(filename, "*") == 0)
      filename = nullptr;
    else if (strpbrk(filename, "?*[") == nullptr)
      lang_has_input_file = true;
  }

  auto *s = new_stat<lang_wild_statement_type>(lang_wild_statement_enum);
  s->filename = filename;
  s->filenames_sorted = filespec != nullptr && filespec->sorted == by_name;
  s->section_list = reversed;
  s->keep_sections = keep_sections;
  lang_list_init(&s->children);
  // The matcher is chosen by the wildcard walker when it first meets the statement.
  s->walk_wild_section_handler = nullptr;
  for (wildcard_list *&h : s->handler_data)
    h = nullptr;
  s->tree = nullptr;
}

lang_input_statement_type *new_afile(const char *name, lang_input_file_enum_type file_type,
                                     const char *target, xof_boolean add_to_list) {
  lang_input_statement_type *p;
  if (add_to_list) {
    p = new_stat<lang_input_statement_type>(lang_input_statement_enum);
  } else {
    p = static_cast<lang_input_statement_type *>(stat_alloc(sizeof *p));
    p->header.type = lang_input_statement_enum;
    p->header.next = nullptr;
  }

  lang_has_input_file = true;
  p->target = target;
  p->sysrooted = false;
  p->full_name_provided = false;

  // -l:NAME searches the library directories for exactly NAME.
  if (file_type == lang_input_file_is_l_enum && name[0] == ':' && name[1] != '\0') {
    file_type = lang_input_file_is_search_file_enum;
    name = name + 1;
    p->full_name_provided = true;
  }

  switch (file_type) {
  case lang_input_file_is_symbols_only_enum:
    p->filename = name;
    p->is_archive = false;
    p->real = true;
    p->local_sym_name = name;
    p->just_syms_flag = true;
    lang_just_syms_input_seen = true;
    p->search_dirs_flag = false;
    break;
  case lang_input_file_is_fake_enum:
    p->filename = name;
    p->is_archive = false;
    p->real = false;
    p->local_sym_name = name;
    p->just_syms_flag = false;
    p->search_dirs_flag = false;
    break;
  case lang_input_file_is_l_enum:
    p->is_archive = true;
    p->filename = name;
    p->real = true;
    p->local_sym_name = concat("-l", name, static_cast<const char *>(nullptr));
    p->just_syms_flag = false;
    p->search_dirs_flag = true;
    break;
  case lang_input_file_is_marker_enum:
    p->filename = name;
    p->is_archive = false;
    p->real = false;
    p->local_sym_name = name;
    p->just_syms_flag = false;
    p->search_dirs_flag = true;
    break;
  case lang_input_file_is_search_file_enum:
    p->sysrooted = knlang_sysrooted_script;
    p->filename = name;
    p->is_archive = false;
    p->real = true;
    p->local_sym_name = name;
    p->just_syms_flag = false;
    p->search_dirs_flag = true;
    break;
  case lang_input_file_is_file_enum:
    p->filename = name;
    p->is_archive = false;
    p->real = true;
    p->local_sym_name = name;
    p->just_syms_flag = false;
    p->search_dirs_flag = false;
    break;
  default:
    kn_abort("knlang", __LINE__, "new_afile");
  }
  p->the_xof = nullptr;
  p->next_real_file = nullptr;
  p->next = nullptr;
  p->dynamic = config.dynamic_link;
  p->add_DT_NEEDED_for_dynamic = add_DT_NEEDED_for_dynamic;
  p->add_DT_NEEDED_for_regular = add_DT_NEEDED_for_regular;
  p->whole_archive = whole_archive;
  p->loaded = false;
  p->missing_file = false;
  lang_statement_append(&input_file_chain, reinterpret_cast<lang_statement_union *>(p),
                        &p->next_real_file);
  return p;
}

lang_input_statement_type *
lang_add_input_file(const char *name, lang_input_file_enum_type file_type, const char *target) {
  return new_afile(name, file_type, target, true);
}

void lang_enter_group(void) {
  auto *g = new_stat<lang_group_statement_type>(lang_group_statement_enum);
  lang_list_init(&g->children);
  push_stat_ptr(&g->children);
}

void lang_leave_group(void) { pop_stat_ptr(); }

void lang_add_insert(const char *where, int is_before) {
  auto *s = new_stat<lang_insert_statement_type>(lang_insert_statement_enum);
  s->where = where;
  s->is_before = is_before != 0;
  // A script with INSERT augments the default script instead of replacing it.
  saved_script_handle = previous_script_handle;
}

// ---- Output sections and overlays

lang_output_section_statement_type *lang_enter_output_section_statement(
    const char *output_section_statement_name, etree_type *address_exp, section_type sectype,
    etree_type *align, etree_type *subalign, etree_type *ebase, int constraint) {
  lang_output_section_statement_type *os =
      lang_output_section_statement_lookup(output_section_statement_name, constraint, true);
  if (!lang_reading_builtin_script)
    lang_output_sections_outside_builtin_script = true;
  current_section = os;
  if (os->addr_tree == nullptr)
    os->addr_tree = address_exp;
  os->sectype = sectype;
  os->flags = sectype == noload_section ? SECT_NOLOAD : 0;
  os->block_value = 1;
  push_stat_ptr(&os->children);
  os->subsection_alignment = alignment_power(subalign, "subsection alignment");
  os->section_alignment = alignment_power(align, "section alignment");
  os->load_base = ebase;
  return os;
}

void lang_leave_output_section_statement(fill_type *fill, const char *memspec,
                                         lang_output_section_phdr_list *phdrs,
                                         const char *lma_memspec) {
  lang_output_section_statement_type *os = current_section;
  lang_get_regions(&os->region, &os->lma_region, memspec, lma_memspec, os->load_base != nullptr,
                   os->addr_tree != nullptr);
  // Consecutive sections in one region keep loading where the previous one loads.
  if (os->lma_region == nullptr && os->load_base == nullptr && os->prev != nullptr &&
      os->region == os->prev->region)
    os->lma_region = os->prev->lma_region;
  os->fill = fill;
  os->phdrs = phdrs;
  pop_stat_ptr();
}

void lang_enter_overlay(etree_type *vma_expr, etree_type *subalign) {
  if (overlay_vma != nullptr || overlay_subalign != nullptr || overlay_max != nullptr)
    kn_abort("knlang", __LINE__, "lang_enter_overlay");
  overlay_vma = vma_expr;
  overlay_subalign = subalign;
}

void lang_enter_overlay_section(const char *name) {
  lang_enter_output_section_statement(name, overlay_vma, overlay_section, nullptr, overlay_subalign,
                                      nullptr, 0);

  // Every later member starts where the first one starts.
  if (overlay_members == nullptr)
    overlay_vma = exp_nameop(ADDR, name);

  auto *n = static_cast<overlay_list *>(xmalloc(sizeof(overlay_list)));
  n->os = current_section;
  n->next = overlay_members;
  overlay_members = n;

  etree_type *size = exp_nameop(SIZEOF, name);
  overlay_max = overlay_max == nullptr ? size : exp_binop(MAX_K, overlay_max, size);
}

void lang_leave_overlay_section(fill_type *fill, lang_output_section_phdr_list *phdrs) {
  const char *name = current_section->name;
  lang_leave_output_section_statement(fill, "*default*", phdrs, nullptr);

  // Symbol names keep only the characters a C identifier may hold.
  char *clean = static_cast<char *>(xmalloc(strlen(name) + 1));
  char *c = clean;
  for (const char *p = name; *p != '\0'; p++)
    if (ISALNUM(*p) || *p == '_')
      *c++ = *p;
  *c = '\0';

  char *start = concat("__load_start_", clean, static_cast<const char *>(nullptr));
  lang_add_assignment(exp_provide(start, exp_nameop(LOADADDR, name), false));
  char *stop = concat("__load_stop_", clean, static_cast<const char *>(nullptr));
  lang_add_assignment(exp_provide(
      stop, exp_binop('+', exp_nameop(LOADADDR, name), exp_nameop(SIZEOF, name)), false));
  free(clean);
}

void lang_leave_overlay(etree_type *lma_expr, int nocrossrefs, fill_type *fill, const char *memspec,
                        lang_output_section_phdr_list *phdrs, const char *lma_memspec) {
  lang_memory_region_type *region;
  lang_memory_region_type *lma_region;
  lang_get_regions(&region, &lma_region, memspec, lma_memspec, lma_expr != nullptr, false);

  if (overlay_members != nullptr)
    overlay_members->os->update_dot_tree =
        exp_assop('=', ".", exp_binop('+', overlay_vma, overlay_max));

  lang_nocrossref *nocrossref = nullptr;
  overlay_list *l = overlay_members;
  while (l != nullptr) {
    lang_output_section_statement_type *os = l->os;
    if (fill != nullptr && os->fill == nullptr)
      os->fill = fill;
    os->region = region;
    os->lma_region = lma_region;
    if (l->next == nullptr) {
      // The first-entered member carries the load address for all of them.
      os->load_base = lma_expr;
      os->sectype = normal_section;
    }
    if (phdrs != nullptr && os->phdrs == nullptr)
      os->phdrs = phdrs;
    if (nocrossrefs) {
      auto *nc = static_cast<lang_nocrossref *>(xmalloc(sizeof(lang_nocrossref)));
      nc->name = os->name;
      nc->next = nocrossref;
      nocrossref = nc;
    }
    overlay_list *next = l->next;
    free(l);
    l = next;
  }
  if (nocrossref != nullptr)
    lang_add_nocrossref(nocrossref);

  overlay_vma = nullptr;
  overlay_members = nullptr;
  overlay_max = nullptr;
  overlay_subalign = nullptr;
}

void lang_forget_overlay(void) {
  while (overlay_members != nullptr) {
    overlay_list *next = overlay_members->next;
    free(overlay_members);
    overlay_members = next;
  }
  overlay_vma = nullptr;
  overlay_max = nullptr;
  overlay_subalign = nullptr;
}

// ---- Settings: the command line wins over scripts

void lang_add_output(const char *name, int from_script) {
  if (!had_output_filename || !from_script) {
    output_filename = name;
    had_output_filename = true;
  }
}

void lang_add_output_format(const char *format, const char *big, const char *little,
                            int from_script) {
  if (output_target != nullptr && from_script)
    return;
  if (command_line.endian == ENDIAN_BIG && big != nullptr)
    format = big;
  else if (command_line.endian == ENDIAN_LITTLE && little != nullptr)
    format = little;
  output_target = format;
}

void lang_add_entry(const char *name, xof_boolean cmdline) {
  if (entry_symbol.name == nullptr || cmdline || !entry_from_cmdline) {
    entry_symbol.name = name;
    entry_from_cmdline = cmdline;
  }
}

void lang_default_entry(const char *name) { entry_symbol_default = name; }

void lang_add_map(const char *name) {
  for (; *name != '\0'; name++)
    if (*name == 'F')
      map_option_f = true;
}

void lang_float(xof_boolean maybe) { lang_float_flag = maybe; }

void lang_startup(const char *name) {
  if (startup_file != nullptr)
    einfo("%P%F: multiple STARTUP files\n");
  first_file->filename = name;
  first_file->local_sym_name = name;
  first_file->real = true;
  startup_file = name;
}

void lang_add_nocrossref(lang_nocrossref *l) {
  auto *n = static_cast<lang_nocrossrefs *>(xmalloc(sizeof(lang_nocrossrefs)));
  n->next = nocrossref_list;
  n->list = l;
  nocrossref_list = n;
  // The check needs to see every reference.
  link_info.notice_all = true;
}

void lang_add_unique(const char *name) {
  for (unique_sections *ent = unique_section_list; ent != nullptr; ent = ent->next)
    if (strcmp(ent->name, name) == 0)
      return;
  auto *ent = static_cast<unique_sections *>(xmalloc(sizeof(unique_sections)));
  ent->name = xstrdup(name);
  ent->next = unique_section_list;
  unique_section_list = ent;
}

void knlang_add_undef(const char *name) {
  auto *undef = static_cast<xof_sym_chain *>(stat_alloc(sizeof(xof_sym_chain)));
  undef->next = entry_symbol.next;
  entry_symbol.next = undef;
  undef->name = xstrdup(name);
  if (link_info.output_xof != nullptr)
    insert_undefined(undef->name);
}

void insert_undefined(const char *name) {
  xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, name, true, false, true);
  if (h == nullptr)
    einfo("%P%F: xof_link_hash_lookup failed: %E\n");
  if (h->type == xof_link_hash_new) {
    h->type = xof_link_hash_undefined;
    h->u.undef.axof = nullptr;
    xof_link_add_undef(link_info.hash, h);
  }
}

// ---- Dormant: symbols at the ends of output sections

namespace {
void define_abs_symbol(const char *secname, const char *name, bool at_end) {
  xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, name, true, true, true);
  if (h == nullptr)
    einfo("%P%F: xof_link_hash_lookup failed: %E\n");
  if (h->type != xof_link_hash_new && h->type != xof_link_hash_undefined)
    return;
  xof_vma value = 0;
  asection *sec = xof_get_section_by_name(link_info.output_xof, secname);
  if (sec != nullptr) {
    value = sec->vma;
    if (at_end) {
      unsigned int opb = xof_octets_per_byte(link_info.output_xof);
      value += sec->size / (opb != 0 ? opb : 1);
    }
  }
  h->type = xof_link_hash_defined;
  h->u.def.value = value;
  h->u.def.section = xof_abs_section_ptr;
}
} // namespace

void lang_abs_symbol_at_beginning_of(const char *secname, const char *name) {
  define_abs_symbol(secname, name, false);
}

void lang_abs_symbol_at_end_of(const char *secname, const char *name) {
  define_abs_symbol(secname, name, true);
}
