#ifndef KN_KNVER_H
#define KN_KNVER_H

// The version banner on standard output; NOISY bit 1 adds the emulations,
// bit 2 the notice.
void knversion(int noisy);

#endif
