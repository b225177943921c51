// Orphan sections of ELF links: into an output section of the same name and
// kind when there is one, else after the output section of their class (text,
// read-only data, data, zero fill, relocations, notes, small data,
// non-allocated), else where the search by flags puts them; thread-local ones
// with the other thread-local sections.
#include <cstring>

#include "elf/common.h"
#include "kn/emultempl/elf32-orphan-tls.h"
#include "kn/emultempl/elf32.h"
#include "kn/kn.h"
#include "kn/knlang-insert.h"
#include "kn/knlang-layout.h"
#include "kn/knmain.h"
#include "kn/kntokens.h"
#include "xof/elf-link.h"
#include "xof/elf-xof.h"

namespace {

enum orphan_class {
  orphan_text,
  orphan_rodata,
  orphan_data,
  orphan_bss,
  orphan_rel,
  orphan_interp,
  orphan_sdata,
  orphan_nonalloc,
};

constexpr flagword TEXT_FLAGS =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_NOT_WRITABLE | SECT_HOLDS_CODE | SECT_CONTENTS_PRESENT;
constexpr flagword RODATA_FLAGS =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_NOT_WRITABLE | SECT_HOLDS_DATA | SECT_CONTENTS_PRESENT;
constexpr flagword DATA_FLAGS =
    SECT_ALLOCATE | SECT_LOADABLE | SECT_HOLDS_DATA | SECT_CONTENTS_PRESENT;

constexpr orphan_save initial_hold[ELF_ORPHAN_CLASSES] = {
    {".text", TEXT_FLAGS, nullptr, nullptr, nullptr, nullptr},
    {".rodata", RODATA_FLAGS, nullptr, nullptr, nullptr, nullptr},
    {".data", DATA_FLAGS, nullptr, nullptr, nullptr, nullptr},
    {".bss", SECT_ALLOCATE, nullptr, nullptr, nullptr, nullptr},
    {nullptr, RODATA_FLAGS, nullptr, nullptr, nullptr, nullptr},
    {".interp", RODATA_FLAGS, nullptr, nullptr, nullptr, nullptr},
    {".sdata", DATA_FLAGS | SECT_SHORT_DATA, nullptr, nullptr, nullptr, nullptr},
    {nullptr, SECT_CONTENTS_PRESENT, nullptr, nullptr, nullptr, nullptr},
};

lang_output_section_statement_type *next_os(lang_output_section_statement_type *os) {
  return &os->next->output_section_statement;
}

// The ELF type of an input section, 0 when its file is not ELF.
unsigned int elf_type_of(const asection *s) {
  if (s->owner == nullptr || s->owner->xvec->flavour != xof_target_elf_flavour ||
      s->used_by_xof == nullptr)
    return 0;
  return elf_section_data(s)->this_hdr.sh_type;
}

// The class table's anchors, found when the first orphan arrives.
void init_hold(elf_orphan_table *t) {
  for (orphan_save &ho : t->hold)
    if (ho.name != nullptr) {
      ho.os = lang_output_section_find(ho.name);
      if (ho.os != nullptr && ho.os->flags == 0)
        ho.os->flags = ho.flags;
    }
  // Non-allocated orphans go before the first debugging section, or .comment.
  lang_output_section_statement_type *look = t->hold[orphan_bss].os;
  if (look == nullptr)
    look = abs_output_section;
  for (; look != nullptr; look = look->next != nullptr ? next_os(look) : nullptr)
    if ((look->xof_section != nullptr && (look->xof_section->flags & SECT_DEBUG_INFO) != 0) ||
        std::strcmp(look->name, ".comment") == 0)
      break;
  t->hold[orphan_nonalloc].os = look != nullptr ? look->prev : nullptr;
  t->hold[orphan_nonalloc].name = ".comment";
  t->init_done = true;
}

// Where a relocation orphan goes: after the last allocated relocation section
// of its own kind (REL or RELA), else of the other kind, else after read-only
// or allocated sections; never past the PLT relocations.
lang_output_section_statement_type *rel_anchor(const asection *s, bool combine_reloc) {
  bool rela = std::strncmp(s->name, ".rel", 4) == 0 && s->name[4] == 'a';
  lang_output_section_statement_type *last = nullptr;
  lang_output_section_statement_type *last_alloc = nullptr;
  lang_output_section_statement_type *last_ro = nullptr;
  lang_output_section_statement_type *place_rel = nullptr;
  lang_output_section_statement_type *last_rel_alloc = nullptr;
  for (lang_output_section_statement_type *look = abs_output_section; look != nullptr;
       look = look->next != nullptr ? next_os(look) : nullptr) {
    bool alloc = look->xof_section != nullptr && (look->xof_section->flags & SECT_ALLOCATE) != 0;
    if (look->constraint >= 0 && std::strncmp(look->name, ".rel", 4) == 0) {
      bool look_rela = look->name[4] == 'a';
      if (combine_reloc || std::strcmp(look->name + 4 + (look_rela ? 1 : 0), ".plt") == 0)
        break;
      if (look_rela == rela) {
        place_rel = look;
        if (alloc)
          last_rel_alloc = look;
      } else {
        if (place_rel == nullptr)
          place_rel = look;
        if (last_rel_alloc == nullptr && alloc)
          last_rel_alloc = look;
      }
    }
    last = look;
    if (alloc) {
      last_alloc = look;
      if ((look->xof_section->flags & SECT_NOT_WRITABLE) != 0)
        last_ro = look;
    }
  }
  if (last_rel_alloc != nullptr)
    return last_rel_alloc;
  if (place_rel != nullptr)
    return place_rel;
  if (last_ro != nullptr)
    return last_ro;
  if (last_alloc != nullptr)
    return last_alloc;
  return last;
}

} // namespace

elf_orphan_table elf_new_orphan_table() {
  elf_orphan_table t{};
  for (int i = 0; i < ELF_ORPHAN_CLASSES; i++)
    t.hold[i] = initial_hold[i];
  return t;
}

lang_output_section_statement_type *elf_place_orphan(elf_orphan_table *t, asection *s,
                                                     const char *secname, int constraint) {
  bool is_elf = s->owner != nullptr && s->owner->xvec->flavour == xof_target_elf_flavour;
  unsigned int type = elf_type_of(s);

  // Allocated relocation sections of a final link share one section per kind.
  bool combine_reloc = false;
  if (!link_info.relocatable && link_info.combreloc && (s->flags & SECT_ALLOCATE) != 0) {
    if (is_elf) {
      if (type == SHT_RELA) {
        secname = ".rela.dyn";
        combine_reloc = true;
      } else if (type == SHT_REL) {
        secname = ".rel.dyn";
        combine_reloc = true;
      }
    } else if (std::strncmp(secname, ".rel", 4) == 0) {
      secname = secname[4] == 'a' ? ".rela.dyn" : ".rel.dyn";
      combine_reloc = true;
    }
  }

  // An output section of this name and kind takes it; one that no input has
  // made yet takes it when no other does.
  if (constraint == 0) {
    lang_output_section_statement_type *match_by_name = nullptr;
    for (lang_output_section_statement_type *os = lang_output_section_find(secname); os != nullptr;
         os = next_matching_output_section_statement(os, 0)) {
      constraint = SPECIAL;
      asection *osec = os->xof_section;
      if (osec != nullptr &&
          (osec->flags == 0 ||
           (_xof_elf_match_sections_by_type(link_info.output_xof, osec, s->owner, s) &&
            ((s->flags ^ osec->flags) & (SECT_ALLOCATE | SECT_LOADABLE)) == 0))) {
        lang_add_section(&os->children, s, os);
        return os;
      }
      if (osec == nullptr)
        match_by_name = os;
    }
    if (match_by_name != nullptr) {
      lang_add_section(&match_by_name->children, s, match_by_name);
      return match_by_name;
    }
  }

  if (!t->init_done)
    init_hold(t);

  // Link warnings of an executable belong with its code.
  if (!link_info.relocatable && link_info.executable &&
      std::strncmp(s->name, ".gnu.warning.", sizeof ".gnu.warning." - 1) == 0 &&
      t->hold[orphan_text].os != nullptr) {
    lang_output_section_statement_type *text = t->hold[orphan_text].os;
    lang_add_section(&text->children, s, text);
    return text;
  }

  flagword flags = s->flags;
  orphan_save *place;
  if ((flags & (SECT_ALLOCATE | SECT_DEBUG_INFO)) == 0) {
    place = &t->hold[orphan_nonalloc];
  } else if ((flags & SECT_ALLOCATE) == 0) {
    return lang_insert_orphan(s, secname, constraint, nullptr, nullptr, nullptr, nullptr);
  } else if ((flags & SECT_LOADABLE) != 0 &&
             (is_elf ? type == SHT_NOTE : std::strncmp(secname, ".note", 5) == 0)) {
    place = &t->hold[orphan_interp];
  } else if ((flags & (SECT_LOADABLE | SECT_CONTENTS_PRESENT)) == 0) {
    place = &t->hold[orphan_bss];
  } else if ((flags & SECT_SHORT_DATA) != 0) {
    place = &t->hold[orphan_sdata];
  } else if ((flags & SECT_NOT_WRITABLE) == 0) {
    place = &t->hold[orphan_data];
  } else if ((flags & SECT_LOADABLE) != 0 && (is_elf ? type == SHT_RELA || type == SHT_REL
                                                     : std::strncmp(secname, ".rel", 4) == 0)) {
    place = &t->hold[orphan_rel];
  } else if ((flags & SECT_HOLDS_CODE) != 0) {
    place = &t->hold[orphan_text];
  } else {
    place = &t->hold[orphan_rodata];
  }

  if (place->os == nullptr) {
    if (place->name != nullptr)
      place->os = lang_output_section_find(place->name);
    else
      place->os = rel_anchor(s, combine_reloc);
  }
  lang_output_section_statement_type *after = place->os;
  if (after == nullptr)
    after = lang_output_section_find_by_flags(s, &place->os, _xof_elf_match_sections_by_type);
  if (after == nullptr)
    after = abs_output_section;
  if (elf_orphan_is_thread_local(s))
    return elf_place_thread_local_orphan(s, secname, constraint, after, *place);
  if (place->section == nullptr && place->stmt == nullptr)
    after = elf_orphan_past_thread_local(after);
  return lang_insert_orphan(s, secname, constraint, after, place, nullptr, nullptr);
}
