// Dynamic relocation sections made on demand.
//
// A dynamic link gives each input section whose relocations may need run-time
// ones a dynamic relocation section of its own, named after it. In a big
// position-independent link most of them stay empty: their relocations are
// pc-relative references to globals that a later input defines. When nothing
// shows the empty ones, a back end may put such a section off until every
// input is in, and then make only those that may still be filled. A section
// made late takes the id it would have had if made at once, and its place in
// the dynamic object's list, so the link goes on as if it had been made then.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "xof/elf-link.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"
#include "xof/libxof.h"

struct elf_deferred_dynamic_relocs {
  struct request {
    asection *sec;    // the input section
    const char *name; // the name its dynamic relocation section takes
    uint32_t first;   // the first request for that name
    int id;           // the section id kept for it (first requests)
  };

  unsigned int alignment;
  std::vector<request> requests;
  // Open addressing over the names: the name's hash above, its first request
  // plus one below; zero is free.
  std::vector<uint64_t> slots;
  size_t names = 0;
  // The sections made so far, by first request.
  std::unordered_map<uint32_t, asection *> made;
};

namespace {

// The names are long and alike: eight bytes a step.
uint32_t name_hash(const char *name) {
  size_t len = strlen(name);
  uint64_t h = 0x9e3779b97f4a7c15ull ^ len;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    memcpy(&word, name + i, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  memcpy(&tail, name + i, len - i);
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
  return static_cast<uint32_t>(h ^ h >> 29);
}

// The slot of NAME: the one that holds it, else the free one it would take.
uint64_t *slot_of(elf_deferred_dynamic_relocs *d, const char *name, uint32_t hash) {
  size_t mask = d->slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t &slot = d->slots[i];
    if (slot == 0)
      return &slot;
    auto first = static_cast<uint32_t>(slot) - 1;
    if (static_cast<uint32_t>(slot >> 32) == hash && strcmp(d->requests[first].name, name) == 0)
      return &slot;
  }
}

void grow_slots(elf_deferred_dynamic_relocs *d) {
  std::vector<uint64_t> old;
  old.swap(d->slots);
  d->slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
  size_t mask = d->slots.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0)
      continue;
    size_t i = static_cast<uint32_t>(slot >> 32) & mask;
    while (d->slots[i] != 0)
      i = (i + 1) & mask;
    d->slots[i] = slot;
  }
}

// The first request for NAME, or none.
const uint32_t no_request = ~static_cast<uint32_t>(0);

uint32_t first_request_for(elf_deferred_dynamic_relocs *d, const char *name) {
  if (d->slots.empty())
    return no_request;
  uint64_t slot = *slot_of(d, name, name_hash(name));
  return slot != 0 ? static_cast<uint32_t>(slot) - 1 : no_request;
}

// Moves MADE, the sections last in DYNOBJ's list, back among those made before
// them, each before the first section with a later id.
void place_by_id(xof *dynobj, std::vector<asection *> made) {
  if (made.empty())
    return;
  // Off the tail...
  asection *tail = made.front()->prev;
  dynobj->section_last = tail;
  if (tail != nullptr)
    tail->next = nullptr;
  else
    dynobj->sections = nullptr;
  std::sort(made.begin(), made.end(),
            [](const asection *a, const asection *b) { return a->id < b->id; });
  // ...and in where they belong.
  asection *after = nullptr;
  asection *before = dynobj->sections;
  for (asection *sec : made) {
    while (before != nullptr && before->id < sec->id) {
      after = before;
      before = before->next;
    }
    sec->prev = after;
    sec->next = before;
    if (after != nullptr)
      after->next = sec;
    else
      dynobj->sections = sec;
    if (before != nullptr)
      before->prev = sec;
    else
      dynobj->section_last = sec;
    after = sec;
  }
}

// Makes the section of first request FIRST with the id kept for it, at the end
// of DYNOBJ's list.
asection *make_requested(xof *dynobj, elf_deferred_dynamic_relocs *d, uint32_t first,
                         bool *made_now) {
  *made_now = false;
  if (auto it = d->made.find(first); it != d->made.end())
    return it->second;
  const elf_deferred_dynamic_relocs::request &r = d->requests[first];
  int next_id = _xof_section_id;
  _xof_section_id = r.id;
  asection *sec = _xof_elf_make_section_sharing_data(dynobj, r.name,
                                                     _xof_elf_dynamic_reloc_section_flags(r.sec),
                                                     d->alignment);
  _xof_section_id = next_id;
  *made_now = sec != nullptr;
  if (sec == nullptr) // something else took the name meanwhile
    sec = xof_get_section_by_name(dynobj, r.name);
  if (sec != nullptr)
    d->made.emplace(first, sec);
  return sec;
}

} // namespace

asection *_xof_elf_make_requested_dynamic_reloc_section(xof *dynobj, const char *name) {
  elf_deferred_dynamic_relocs *d = elf_tdata(dynobj)->deferred_dynamic_relocs;
  if (d == nullptr)
    return nullptr;
  uint32_t first = first_request_for(d, name);
  if (first == no_request)
    return nullptr;
  bool made_now;
  asection *sec = make_requested(dynobj, d, first, &made_now);
  if (made_now)
    place_by_id(dynobj, {sec});
  return sec;
}

xof_boolean _xof_elf_fetch_requested_dynamic_reloc_section(xof *dynobj, const char *name) {
  elf_deferred_dynamic_relocs *d = elf_tdata(dynobj)->deferred_dynamic_relocs;
  if (d == nullptr)
    return false;
  // The dynamic object's own table stays small: only the names' slots are
  // worth fetching.
  __builtin_prefetch(&d->slots[name_hash(name) & (d->slots.size() - 1)]);
  return true;
}

xof_boolean _xof_elf_defer_dynamic_reloc_section(asection *sec, xof *dynobj,
                                                 unsigned int alignment, xof *abfd,
                                                 xof_boolean is_rela, asection **sreloc) {
  xof_elf_section_data *esd = elf_section_data(sec);
  *sreloc = esd->sreloc;
  if (*sreloc != nullptr)
    return true;
  const char *name = get_dynamic_reloc_section_name(abfd, sec, is_rela);
  if (name == nullptr)
    return false;
  if (asection *made = xof_get_section_by_name(dynobj, name); made != nullptr) {
    esd->sreloc = *sreloc = made;
    return true;
  }

  elf_obj_tdata *tdata = elf_tdata(dynobj);
  if (tdata->deferred_dynamic_relocs == nullptr) {
    tdata->deferred_dynamic_relocs = new elf_deferred_dynamic_relocs;
    tdata->deferred_dynamic_relocs->alignment = alignment;
  }
  elf_deferred_dynamic_relocs *d = tdata->deferred_dynamic_relocs;
  if (d->alignment != alignment || d->requests.size() >= no_request) {
    XOF_FAIL();
    xof_set_error(xof_error_bad_value);
    return false;
  }
  if (2 * (d->names + 1) > d->slots.size())
    grow_slots(d);
  auto index = static_cast<uint32_t>(d->requests.size());
  uint32_t hash = name_hash(name);
  uint64_t *slot = slot_of(d, name, hash);
  uint32_t first = index;
  int id = 0;
  if (*slot != 0) {
    first = static_cast<uint32_t>(*slot) - 1;
  } else {
    *slot = static_cast<uint64_t>(hash) << 32 | (index + 1);
    d->names++;
    // The id this section would have taken if made now.
    id = _xof_section_id++;
  }
  d->requests.push_back({sec, name, first, id});
  return true;
}

xof_boolean _xof_elf_make_deferred_dynamic_reloc_sections(
    xof *dynobj, const std::unordered_set<const asection *> *filled) {
  if (dynobj == nullptr || dynobj->xvec->flavour != xof_target_elf_flavour ||
      elf_tdata(dynobj) == nullptr)
    return true;
  elf_deferred_dynamic_relocs *d = elf_tdata(dynobj)->deferred_dynamic_relocs;
  if (d == nullptr)
    return true;
  bool ok = true;
  std::vector<asection *> made;
  if (filled == nullptr || !filled->empty())
    for (const auto &r : d->requests) {
      if (filled != nullptr && filled->count(r.sec) == 0)
        continue;
      bool made_now;
      asection *sec = make_requested(dynobj, d, r.first, &made_now);
      ok &= sec != nullptr;
      if (made_now)
        made.push_back(sec);
    }
  place_by_id(dynobj, std::move(made));
  if (!d->made.empty())
    for (const auto &r : d->requests)
      if (auto it = d->made.find(r.first); it != d->made.end())
        elf_section_data(r.sec)->sreloc = it->second;
  _xof_elf_forget_deferred_dynamic_reloc_sections(dynobj);
  return ok;
}

void _xof_elf_forget_deferred_dynamic_reloc_sections(xof *abfd) {
  delete elf_tdata(abfd)->deferred_dynamic_relocs;
  elf_tdata(abfd)->deferred_dynamic_relocs = nullptr;
}

xof_boolean xof_elf_make_deferred_dynamic_reloc_sections(xof_link_info *info,
                                                        xof_boolean every_one) {
  if (!is_elf_hash_table(info->hash))
    return true;
  xof *dynobj = elf_hash_table(info)->dynobj;
  if (dynobj == nullptr || dynobj->xvec->flavour != xof_target_elf_flavour ||
      elf_tdata(dynobj) == nullptr)
    return true;
  // A back end that puts sections off may also keep references waiting, with
  // no section put off at all: it is asked whenever it has the hook.
  auto make = get_elf_backend_data(dynobj)->make_deferred_dynamic_reloc_sections;
  if (make != nullptr)
    return make(info, every_one);
  if (elf_tdata(dynobj)->deferred_dynamic_relocs == nullptr)
    return true;
  XOF_FAIL();
  xof_set_error(xof_error_bad_value);
  return false;
}
