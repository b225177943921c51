// A dynamic link makes an empty relocation section for every input section whose
// relocations might have needed dynamic ones, and leaves out those that stay empty;
// their input statements are most of a big link's statements, and every sizing pass
// walks them. From the strip of the output sections on nothing else reads them, save
// the map: sizing only sets where such a section lies, which no output shows (the
// linker defines no symbol in a relocation section), and the link orders pass them
// by. So, without a map, they leave the tree, and the room of two that lay side by
// side holds a record made later.
#include "kn/knlang-prune.h"

#include <cstring>

#include "kn/kn.h"
#include "kn/knlang.h"
#include "kn/knmain.h"

namespace {

struct room_block {
  room_block *next;
};

room_block *free_room = nullptr;

static_assert(sizeof(lang_input_section_type) * 2 == ROOM_BLOCK_SIZE);

bool left_out_relocations(const lang_statement_union *s) {
  if (s->header.type != lang_input_section_enum)
    return false;
  const asection *i = s->input_section.section;
  constexpr flagword left_out = SECT_MADE_BY_LINKER | SECT_DROP_FROM_OUTPUT;
  return (i->flags & left_out) == left_out && i->size == 0 && strncmp(i->name, ".rel", 4) == 0;
}

// A pass reuses a pad of an earlier one from the statements on either side of it,
// and an assignment pads at the link after it: a statement after either stays, so
// that what follows it sees the same neighbours in every pass.
bool neighbours_stay(const lang_statement_union *before) {
  return before == nullptr || (before->header.type != lang_padding_statement_enum &&
                               before->header.type != lang_assignment_statement_enum);
}

// Pairs statements that lie side by side into blocks of room.
class room_gatherer {
public:
  void add(lang_statement_union *s) {
    char *at = reinterpret_cast<char *>(s);
    if (single_ != nullptr && single_ + sizeof(lang_input_section_type) == at) {
      auto *block = reinterpret_cast<room_block *>(single_);
      block->next = free_room;
      free_room = block;
      single_ = nullptr;
    } else {
      single_ = at;
    }
  }

private:
  char *single_ = nullptr;
};

void prune_list(lang_statement_list_type *list, room_gatherer *room) {
  lang_statement_union **link = &list->head;
  lang_statement_union *before = nullptr; // the statement whose next is link
  while (lang_statement_union *s = *link) {
    if (left_out_relocations(s) && neighbours_stay(before)) {
      *link = s->header.next;
      if (list->tail == &s->header.next)
        list->tail = link;
      room->add(s);
      continue;
    }
    switch (s->header.type) {
    case lang_output_section_statement_enum:
      prune_list(&s->output_section_statement.children, room);
      break;
    case lang_wild_statement_enum:
      prune_list(&s->wild_statement.children, room);
      break;
    case lang_group_statement_enum:
      prune_list(&s->group_statement.children, room);
      break;
    default:
      break;
    }
    before = s;
    link = &s->header.next;
  }
}

} // namespace

bool lang_left_out_relocations_unread(void) {
  return config.map_file == nullptr && command_line.disable_target_specific_optimizations != 0 &&
         !link_info.relocatable;
}

void lang_prune_left_out_relocation_inputs(void) {
  room_gatherer room;
  prune_list(&statement_list, &room);
}

void *lang_take_pruned_room(void) {
  room_block *block = free_room;
  if (block != nullptr)
    free_room = block->next;
  return block;
}

void lang_forget_pruned_room(void) { free_room = nullptr; }
