// Input statements that nothing reads once the output sections are stripped,
// taken out of the tree, and the room they leave.
#ifndef KN_KNLANG_PRUNE_H
#define KN_KNLANG_PRUNE_H

#include <cstddef>

// Whether nothing reads the empty relocation sections the linker makes and then
// leaves out: no map is written, no pass relaxes, the output is not relocatable.
bool lang_left_out_relocations_unread(void);

// Takes the statements of empty relocation sections that the linker made and
// then left out of the output; call when the left-out output sections are about
// to be stripped, and only when lang_left_out_relocations_unread.
void lang_prune_left_out_relocation_inputs(void);

// ROOM_BLOCK_SIZE bytes, 8-aligned, of the statements' room, or null when none is left.
inline constexpr size_t ROOM_BLOCK_SIZE = 48;
void *lang_take_pruned_room(void);
// Forgets the room: the statements it lay in are gone.
void lang_forget_pruned_room(void);

#endif
