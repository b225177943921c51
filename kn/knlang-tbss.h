// Runs of zero-filled thread-local output sections (.tbss) in a final link.
// Such a section takes no address space: dot after it stays where it would
// start. A later section of the run starts past the one before it, so that the
// two do not share thread-local storage, but dot after it stays where it would
// have started; one that a script's address or dot puts past the run, or
// elsewhere, starts a run of its own.
#ifndef KN_KNLANG_TBSS_H
#define KN_KNLANG_TBSS_H

#include "xof/xof.h"

// Whether OSEC takes no address space: thread-local without contents, in a
// final link.
bool tbss_takes_no_space(const asection *osec);

// Starts a walk over the statement tree with no run open.
void tbss_run_reset();

// The start of OSEC when dot is DOT: past the open run for a zero-filled
// thread-local section, else DOT.
xof_vma tbss_run_start(const asection *osec, xof_vma dot);

// Notes OSEC, placed, and returns dot after it: for a zero-filled
// thread-local section started past its run, where it would have started,
// else DOT_AFTER (a section that takes address space closes the run when it
// is allocated).
xof_vma tbss_run_dot_after(const asection *osec, xof_vma dot_after);

// Dot after the zero-filled thread-local section OSEC as the last walk left
// it: where it would have started when it started past its run, else its start.
xof_vma tbss_dot_after(const asection *osec);

#endif
