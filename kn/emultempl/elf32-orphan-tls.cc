// Thread-local orphans of ELF links: kept next to the thread-local output
// sections, which other orphans do not split.
#include "kn/emultempl/elf32-orphan-tls.h"

#include "kn/kn.h"
#include "kn/knlang-layout.h"

namespace {

lang_output_section_statement_type *next_os(lang_output_section_statement_type *os) {
  return os->next != nullptr ? &os->next->output_section_statement : nullptr;
}

bool holds_thread_local(const lang_output_section_statement_type *os) {
  return os->xof_section != nullptr && (os->xof_section->flags & SECT_TLS_DATA) != 0;
}

// The output section a thread-local orphan goes after, or null when no output
// section holds thread-local data: the last thread-local one; with
// WANT_CONTENTS the last one with contents, else the one before the first
// thread-local one, as initialized data goes before the zero-filled.
lang_output_section_statement_type *thread_local_anchor(bool want_contents) {
  lang_output_section_statement_type *first = nullptr;
  lang_output_section_statement_type *last = nullptr;
  lang_output_section_statement_type *last_with_contents = nullptr;
  for (lang_output_section_statement_type *os = next_os(abs_output_section); os != nullptr;
       os = next_os(os)) {
    if (!holds_thread_local(os))
      continue;
    if (first == nullptr)
      first = os;
    last = os;
    if ((os->xof_section->flags & SECT_CONTENTS_PRESENT) != 0)
      last_with_contents = os;
  }
  if (!want_contents)
    return last;
  if (last_with_contents != nullptr || first == nullptr)
    return last_with_contents;
  return first->prev != nullptr ? first->prev : abs_output_section;
}

} // namespace

bool elf_orphan_is_thread_local(const asection *s) {
  return (s->flags & (SECT_ALLOCATE | SECT_TLS_DATA)) == (SECT_ALLOCATE | SECT_TLS_DATA);
}

lang_output_section_statement_type *
elf_place_thread_local_orphan(asection *s, const char *secname, int constraint,
                              lang_output_section_statement_type *after,
                              const orphan_save &class_place) {
  // A copy: the class's next orphan goes where this one went, in front of it.
  orphan_save place = class_place;
  lang_output_section_statement_type *anchor =
      thread_local_anchor((s->flags & SECT_CONTENTS_PRESENT) != 0);
  if (anchor != nullptr) {
    place = orphan_save{};
    after = anchor;
  }
  return lang_insert_orphan(s, secname, constraint, after, &place, nullptr, nullptr);
}

lang_output_section_statement_type *
elf_orphan_past_thread_local(lang_output_section_statement_type *after) {
  if (!holds_thread_local(after))
    return after;
  for (lang_output_section_statement_type *os = next_os(after); os != nullptr; os = next_os(os)) {
    if (holds_thread_local(os))
      after = os;
    else if (os->xof_section != nullptr)
      break;
  }
  return after;
}
