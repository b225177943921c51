// For tests: frees the statement tree and what the builders copied to the heap,
// then starts a fresh tree, so that every test builds into an empty one.
#ifndef KN_TESTS_KNLANG_RESET_H
#define KN_TESTS_KNLANG_RESET_H

#include <cstdlib>

#include "kn/knlang-layout2.h"
#include "kn/knlang.h"

inline void knlang_reset_for_test() {
  static bool started = false;
  if (started) {
    for (lang_statement_union *f = input_file_chain.head; f != nullptr;
         f = f->input_statement.next_real_file)
      if (f->input_statement.is_archive)
        free(const_cast<char *>(f->input_statement.local_sym_name));
    for (xof_sym_chain *u = entry_symbol.next; u != nullptr; u = u->next)
      free(const_cast<char *>(u->name));
    for (lang_memory_region_type *r = lang_memory_region_list; r != nullptr; r = r->next)
      free(const_cast<char *>(r->name_list.name));
    while (nocrossref_list != nullptr) {
      lang_nocrossrefs *n = nocrossref_list;
      nocrossref_list = n->next;
      while (n->list != nullptr) {
        lang_nocrossref *l = n->list;
        n->list = l->next;
        free(l);
      }
      free(n);
    }
    while (unique_section_list != nullptr) {
      unique_sections *u = unique_section_list;
      unique_section_list = u->next;
      free(const_cast<char *>(u->name));
      free(u);
    }
    ostra::obstack_free(&stat_obstack, nullptr);
    xof_hash_table_free(&output_section_statement_table);
    xof_hash_table_free(&lang_definedness_table);
  }
  entry_symbol = {nullptr, nullptr};
  default_common_section = nullptr; // it lived in the tree just freed
  entry_from_cmdline = false;
  had_output_filename = false;
  output_target = nullptr;
  lang_init();
  started = true;
}

#endif
