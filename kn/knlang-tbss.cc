// Runs of zero-filled thread-local output sections: where each starts and
// where dot goes after it, the same in sizing and in the final assignments.
#include "kn/knlang-tbss.h"

#include "kn/knlang-layout2.h"
#include "kn/knmain.h"

namespace {

bool run_open = false;
xof_vma run_begin = 0; // dot after every section of the run
xof_vma run_end = 0;   // where the run's last section ends

} // namespace

bool tbss_takes_no_space(const asection *osec) {
  return (osec->flags & (SECT_CONTENTS_PRESENT | SECT_TLS_DATA)) == SECT_TLS_DATA &&
         !link_info.relocatable;
}

void tbss_run_reset() { run_open = false; }

xof_vma tbss_run_start(const asection *osec, xof_vma dot) {
  if (run_open && tbss_takes_no_space(osec) && dot < run_end)
    return run_end;
  return dot;
}

xof_vma tbss_run_dot_after(const asection *osec, xof_vma dot_after) {
  if (!tbss_takes_no_space(osec)) {
    if ((osec->flags & SECT_ALLOCATE) != 0)
      run_open = false;
    return dot_after;
  }
  if (!run_open) {
    run_open = true;
    run_begin = osec->vma;
  }
  run_end = osec->vma + TO_ADDR(osec->size);
  return run_begin;
}
