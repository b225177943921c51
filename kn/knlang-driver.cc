// The layout driver: the phases of the link between reading the scripts and
// writing the output, in order, and the checks that only the driver makes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kn/kn.h"
#include "kn/knctor.h"
#include "kn/knemul.h"
#include "kn/knlang-insert.h"
#include "kn/knlang-layout.h"
#include "kn/knlang-layout2.h"
#include "kn/knlang-prune.h"
#include "kn/knlang-vers.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/xmalloc.h"
#include "xof/xof-queries.h"

const char *entry_section = ".text";

namespace {

void finalize_dynamic_list() {
  if (link_info.dynamic_list != nullptr)
    lang_finalize_version_expr_head(&link_info.dynamic_list->head);
}

void open_output_file() {
  current_target = default_target;
  lang_for_each_statement(knlang_open_output);
  init_opb();
}

void enter_undefined_symbols() {
  for (xof_sym_chain *undef = entry_symbol.next; undef != nullptr; undef = undef->next)
    insert_undefined(undef->name);
}

void init_already_linked_table() {
  if (!xof_section_already_linked_table_init())
    einfo("%P%F: Failed to create hash table\n");
}

void open_inputs() {
  current_target = default_target;
  open_input_xofs(statement_list.head, false);
}

void set_gc_roots() {
  link_info.gc_sym_list = entry_symbol.name != nullptr ? &entry_symbol : entry_symbol.next;
}

void after_open() {
  knemul_after_open();
  xof_section_already_linked_table_free();
}

// What the output cannot take in: -r across formats, other architectures, and
// target data that does not merge.
void check_inputs() {
  xof *output = link_info.output_xof;
  for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next) {
    xof *input = f->input_statement.the_xof;
    const xof_arch_info *compatible =
        xof_arch_get_compatible(input, output, command_line.accept_unknown_input_arch);

    if ((link_info.relocatable || link_info.emitrelocations) &&
        (input->flags & OBJ_HAS_RELOCS) != 0 &&
        (compatible == nullptr || input->xvec->flavour != output->xvec->flavour))
      einfo("%P%F: Relocatable linking with relocations from format %s (%B) to format %s (%B) "
            "is not supported\n",
            input->xvec->name, input, output->xvec->name, output);

    if (compatible == nullptr) {
      if (command_line.warn_mismatch)
        einfo("%P%X: %s architecture of input file `%B' is incompatible with %s output\n",
              xof_printable_name(input), input, xof_printable_name(output));
    } else if (input->section_count != 0) {
      // --no-warn-mismatch: the library's complaints are not printed either.
      xof_error_handler_type saved = nullptr;
      if (!command_line.warn_mismatch)
        saved = xof_set_error_handler(ignore_xof_errors);
      if (!output->xvec->_xof_merge_private_xof_data(input, output) && command_line.warn_mismatch)
        einfo("%P%X: failed to merge target specific data of file %B\n", input);
      if (!command_line.warn_mismatch)
        xof_set_error_handler(saved);
    }
  }
}

// --version-exports-section: the strings of every .exports section become the
// global part of one version node.
void add_version_exports() {
  if (command_line.version_exports_section == nullptr)
    return;
  xof_elf_version_expr *expr = nullptr;
  for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next) {
    xof *input = f->input_statement.the_xof;
    asection *sec = xof_get_section_by_name(input, ".exports");
    if (sec == nullptr)
      continue;
    xof_size_type len = sec->size;
    // The patterns point into the contents, which therefore live to the end;
    // the extra byte ends a last string that has no terminator.
    char *contents = static_cast<char *>(xmalloc(len + 1));
    if (!xof_get_section_contents(input, sec, contents, 0, len)) {
      einfo("%X%P: unable to read .exports section contents\n", sec);
      free(contents);
    } else {
      contents[len] = '\0';
      for (xof_size_type p = 0; p < len; p += strlen(contents + p) + 1)
        expr = lang_new_vers_pattern(expr, contents + p, nullptr, false);
      if (len == 0)
        free(contents);
    }
    sec->flags |= SECT_DROP_FROM_OUTPUT | SECT_GC_ROOT;
  }
  xof_elf_version_expr *locals = lang_new_vers_pattern(nullptr, "*", nullptr, false);
  lang_register_vers_node(command_line.version_exports_section, lang_new_vers_node(expr, locals),
                          nullptr);
}

void map_input_sections() {
  update_wild_statements(statement_list.head);
  map_input_to_output_sections(statement_list.head, nullptr, nullptr);
}

void merge_sections() {
  xof *output = link_info.output_xof;
  // The ELF merge answers false for a link table that is not its own, which
  // is no failure; with its own table a false leaves sections half merged.
  if (!link_info.relocatable && !output->xvec->_xof_merge_sections(output, &link_info) &&
      link_info.hash->type == xof_link_elf_hash_table)
    einfo("%P%F: can not merge sections: %E\n");
  // A relocatable output keeps the flags its inputs gave .text.
  if (asection *text = xof_get_section_by_name(output, ".text");
      text != nullptr && !link_info.relocatable) {
    if (config.text_read_only)
      text->flags |= SECT_NOT_WRITABLE;
    else
      text->flags &= ~SECT_NOT_WRITABLE;
  }
}

void find_relro_sections() {
  if (link_info.relro && !link_info.relocatable) {
    lang_section_index_begin();
    lang_find_relro_sections();
    lang_section_index_end();
  }
}

void size_sections() {
  // Relaxation re-sizes later; regions are checked only when nothing moves.
  lang_size_sections(nullptr, command_line.disable_target_specific_optimizations != 0);
}

void do_assignments() {
  lang_do_assignments();
  knemul_finish();
}

} // namespace

// ---- The phases

void lang_process(void) {
  // Without a reader for them, the relocation scans make no empty dynamic
  // relocation sections they can foresee.
  link_info.lazy_dynamic_reloc_sections = lang_left_out_relocations_unread();
  finalize_dynamic_list();
  open_output_file();
  knemul_create_output_section_statements();
  enter_undefined_symbols();
  init_already_linked_table();
  open_inputs();
  set_gc_roots();
  after_open();
  check_inputs();
  add_version_exports();
  knctor_build_sets();
  lang_section_index_begin(); // the KEEP walk's filing of sections serves the mapping walk
  lang_gc_sections();
  lang_common();
  map_input_sections();
  process_insert_statements();
  lang_place_orphans(); // follows the files' lists by the index's listing of them
  lang_section_index_end();
  merge_sections();
  knemul_before_allocation();
  lang_record_phdrs();
  find_relro_sections();
  size_sections();
  knemul_after_allocation();
  lang_define_startof_sizeof();
  do_assignments();
  lang_check_section_addresses();
  lang_end();
}

// ---- The driver's own steps

namespace {

// The section some places further on is fetched while the one at ORDINAL is looked
// at: where the index listed it, else where the distance to the next one, repeated,
// leads (a file's sections mostly lie one after another at one distance). A guess
// that misses costs a fetch, never a fault.
void fetch_section_ahead(const asection *s, size_t ordinal,
                         const std::vector<asection *> *listing) {
  constexpr size_t listed_ahead = 16;
  constexpr ptrdiff_t guessed_ahead = 8;
  const asection *guess;
  if (listing != nullptr && ordinal + listed_ahead < listing->size()) {
    guess = (*listing)[ordinal + listed_ahead];
  } else if (s->next != nullptr) {
    const char *at = reinterpret_cast<const char *>(s);
    guess = reinterpret_cast<const asection *>(
        at + guessed_ahead * (reinterpret_cast<const char *>(s->next) - at));
  } else {
    return;
  }
  __builtin_prefetch(&guess->next);
  __builtin_prefetch(&guess->output_section);
}

} // namespace

void lang_place_orphans(void) {
  for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next) {
    lang_input_statement_type *file = &f->input_statement;
    const std::vector<asection *> *listing = lang_section_index_listing(file->the_xof);
    size_t ordinal = 0;
    for (asection *s = file->the_xof->sections; s != nullptr; s = s->next, ordinal++) {
      fetch_section_ahead(s, ordinal, listing);
      if (s->output_section != nullptr)
        continue;
      if (file->just_syms_flag) {
        file->the_xof->xvec->_xof_link_just_syms(s, &link_info);
      } else if ((s->flags & SECT_DROP_FROM_OUTPUT) != 0) {
        s->output_section = xof_abs_section_ptr;
      } else if (strcmp(s->name, "COMMON") == 0) {
        // A -r link keeps commons unallocated unless -d asks otherwise.
        if (!link_info.relocatable || command_line.force_common_definition) {
          if (default_common_section == nullptr)
            default_common_section = lang_output_section_statement_lookup(".bss", 0, true);
          lang_add_section(&default_common_section->children, s, default_common_section);
        }
      } else {
        int constraint =
            config.unique_orphan_sections || unique_section_p(s, nullptr) ? SPECIAL : 0;
        if (knemul_place_orphan(s, s->name, constraint) == nullptr) {
          lang_output_section_statement_type *os =
              lang_output_section_statement_lookup(s->name, constraint, true);
          lang_add_section(&os->children, s, os);
        }
      }
    }
  }
  lang_end_orphan_statements();
}

void lang_define_startof_sizeof(void) {
  if (link_info.relocatable)
    return;
  for (asection *s = link_info.output_xof->sections; s != nullptr; s = s->next) {
    char *buf = static_cast<char *>(xmalloc(strlen(s->name) + 10));
    sprintf(buf, ".startof.%s", s->name);
    xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, buf, false, false, true);
    if (h != nullptr && h->type == xof_link_hash_undefined) {
      h->type = xof_link_hash_defined;
      h->u.def.value = s->vma;
      h->u.def.section = xof_abs_section_ptr;
    }
    sprintf(buf, ".sizeof.%s", s->name);
    h = xof_link_hash_lookup(link_info.hash, buf, false, false, true);
    if (h != nullptr && h->type == xof_link_hash_undefined) {
      h->type = xof_link_hash_defined;
      h->u.def.value = TO_ADDR(s->size);
      h->u.def.section = xof_abs_section_ptr;
    }
    free(buf);
  }
}

namespace {

// The highest address the output can hold. ELF keeps addresses in fields of
// its class, a.out in fields of the machine's address size, and PE, of either
// machine, as 32-bit offsets from an image base the link leaves at 0; memory
// images have checks of their own.
xof_vma highest_address(xof *output) {
  unsigned int bits = 64;
  int arch_size = xof_get_arch_size(output);
  xof_flavour flavour = output->xvec->flavour;
  if (arch_size > 0)
    bits = static_cast<unsigned int>(arch_size);
  else if (flavour == xof_target_coff_flavour)
    bits = 32;
  else if (flavour == xof_target_aout_flavour && xof_get_arch(output) != xof_arch_unknown)
    bits = xof_arch_bits_per_address(output);
  return bits >= 64 ? ~static_cast<xof_vma>(0) : (static_cast<xof_vma>(1) << bits) - 1;
}

// Whether LAST more addresses after START lie past TOP.
bool runs_past(xof_vma start, xof_vma last, xof_vma top) {
  return start > top || last > top - start;
}

// An allocated section whose last byte would lie past the top of the address
// space cannot be placed at all.
void check_address_wrap(xof *output) {
  xof_vma top = highest_address(output);
  for (asection *s = output->sections; s != nullptr; s = s->next) {
    if ((s->flags & SECT_ALLOCATE) == 0 || s->size == 0)
      continue;
    xof_vma last = TO_ADDR(s->size) - 1;
    if (runs_past(s->vma, last, top))
      einfo("%X%P: section %s VMA wraps around address space\n", s->name);
    if ((s->flags & SECT_LOADABLE) != 0 && runs_past(s->lma, last, top))
      einfo("%X%P: section %s LMA wraps around address space\n", s->name);
  }
}

} // namespace

void lang_check_section_addresses(void) {
  xof *output = link_info.output_xof;
  if (command_line.check_section_addresses == 0)
    return;
  check_address_wrap(output);
  if (output->section_count <= 1)
    return;

  std::vector<asection *> sections;
  for (asection *s = output->sections; s != nullptr; s = s->next)
    if ((s->flags & (SECT_ALLOCATE | SECT_LOADABLE)) == (SECT_ALLOCATE | SECT_LOADABLE) &&
        (s->flags & SECT_NOLOAD) == 0 && s->size != 0)
      sections.push_back(s);
  if (sections.size() < 2)
    return;

  // Load addresses, not run-time addresses: overlays share the latter.
  qsort(sections.data(), sections.size(), sizeof(asection *), sort_sections_by_lma);
  for (size_t i = 1; i < sections.size(); i++) {
    asection *prev = sections[i - 1];
    asection *s = sections[i];
    xof_vma p_start = prev->lma;
    xof_vma p_end = p_start + TO_ADDR(prev->size) - 1;
    xof_vma s_start = s->lma;
    xof_vma s_end = s_start + TO_ADDR(s->size) - 1;
    // The earlier section also covers the later one when it wraps around.
    if (s_start <= p_end || p_end < p_start)
      einfo("%X%P: section %s loaded at [%V,%V] overlaps section %s loaded at [%V,%V]\n", s->name,
            s_start, s_end, prev->name, p_start, p_end);
  }

  lang_report_region_overflows();
}

void lang_end(void) {
  xof *output = link_info.output_xof;
  xof_boolean warn;
  if ((link_info.relocatable && !link_info.gc_sections) ||
      (link_info.shared && !link_info.executable))
    warn = entry_from_cmdline;
  else
    warn = true;

  if (link_info.relocatable && link_info.gc_sections && entry_symbol.name == nullptr &&
      entry_symbol.next == nullptr)
    einfo("%P%F: gc-sections requires either an entry or an undefined symbol\n");

  if (entry_symbol.name == nullptr) {
    // The default name is looked for silently.
    entry_symbol.name = entry_symbol_default;
    warn = false;
  }

  xof_link_hash_entry *h =
      xof_link_hash_lookup(link_info.hash, entry_symbol.name, false, false, true);
  if (h != nullptr && (h->type == xof_link_hash_defined || h->type == xof_link_hash_defweak) &&
      h->u.def.section->output_section != nullptr) {
    xof_vma val =
        h->u.def.value + h->u.def.section->output_section->vma + h->u.def.section->output_offset;
    if (!xof_set_start_address(output, val))
      einfo("%P%F:%s: can't set start address\n", entry_symbol.name);
    return;
  }

  const char *send;
  xof_vma val = xof_scan_vma(entry_symbol.name, &send, 0);
  if (*entry_symbol.name != '\0' && *send == '\0') {
    if (!xof_set_start_address(output, val))
      einfo("%P%F: can't set start address\n");
    return;
  }

  asection *ts = xof_get_section_by_name(output, entry_section);
  if (ts != nullptr) {
    if (warn)
      einfo("%P: warning: cannot find entry symbol %s; defaulting to %V\n", entry_symbol.name,
            ts->vma);
    if (!xof_set_start_address(output, ts->vma))
      einfo("%P%F: can't set start address\n");
  } else if (warn) {
    einfo("%P: warning: cannot find entry symbol %s; not setting start address\n",
          entry_symbol.name);
  }
}
