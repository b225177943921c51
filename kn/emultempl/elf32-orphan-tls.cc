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

// Where a thread-local orphan goes: AFTER an output section, taking the
// segments and memory regions of JOINS, the thread-local one it goes next to
// (its own when it goes before the first of them).
struct thread_local_place {
  lang_output_section_statement_type *after = nullptr;
  lang_output_section_statement_type *joins = nullptr;
};

// After the last thread-local output section; with WANT_CONTENTS after the last
// one with contents, else before the first, as initialized data goes before
// the zero-filled. Nothing when no output section holds thread-local data.
thread_local_place thread_local_anchor(bool want_contents) {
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
    return {last, last};
  if (last_with_contents != nullptr || first == nullptr)
    return {last_with_contents, last_with_contents};
  return {first->prev != nullptr ? first->prev : abs_output_section, first};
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
  thread_local_place anchor = thread_local_anchor((s->flags & SECT_CONTENTS_PRESENT) != 0);
  if (anchor.after != nullptr) {
    place = orphan_save{};
    after = anchor.after;
  }
  lang_output_section_statement_type *os =
      lang_insert_orphan(s, secname, constraint, after, &place, nullptr, nullptr);
  if (os != nullptr && anchor.joins != nullptr && anchor.joins != after) {
    os->phdrs = anchor.joins->phdrs;
    if (anchor.joins->region != nullptr) {
      os->region = anchor.joins->region;
      os->lma_region = anchor.joins->lma_region;
    }
  }
  return os;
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
