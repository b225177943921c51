#ifndef KN_KNLANG_LINK_ORDER_H
#define KN_KNLANG_LINK_ORDER_H

// Puts the SHF_LINK_ORDER inputs of each output section that holds only such
// inputs in the order of the addresses of the sections they are linked to, so
// that sizing places them, and the pads between them, where the output has
// them. Call once the sections have addresses; true when an input moved, and
// the sections then need sizing again.
bool lang_sort_link_order_inputs(void);

#endif
