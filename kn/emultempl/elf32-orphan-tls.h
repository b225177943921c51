// Thread-local orphans of ELF links. One PT_TLS segment describes every
// thread's block, so the thread-local output sections must follow one another:
// a thread-local orphan joins the output sections that already hold
// thread-local data, and no other orphan goes between them.
#ifndef KN_EMULTEMPL_ELF32_ORPHAN_TLS_H
#define KN_EMULTEMPL_ELF32_ORPHAN_TLS_H

#include "kn/knlang-insert.h"

// Whether S is an allocated thread-local section.
bool elf_orphan_is_thread_local(const asection *s);

// Places the thread-local orphan S after the last thread-local output section;
// initialized data after the last one with contents, or before the first, in
// its segments and memory regions, when none has contents. Without
// thread-local output sections it goes where its class puts it, AFTER and
// CLASS_PLACE, but the class's later orphans do not follow it.
lang_output_section_statement_type *
elf_place_thread_local_orphan(asection *s, const char *secname, int constraint,
                              lang_output_section_statement_type *after,
                              const orphan_save &class_place);

// AFTER, or, when AFTER holds thread-local data, the last of the thread-local
// output sections that follow it: where an orphan that is not thread-local may
// go without splitting them.
lang_output_section_statement_type *
elf_orphan_past_thread_local(lang_output_section_statement_type *after);

#endif
