// Runs of zero-filled thread-local output sections: where each starts and
// where dot goes after it, the same in sizing and in the final assignments.
#include "kn/knlang-tbss.h"

#include <map>

#include "kn/knlang-layout2.h"
#include "kn/knmain.h"

namespace {

bool run_open = false;
xof_vma run_end = 0; // where the run's last section ends
// The sections that the last sizing started past the run before them, each
// with dot after it: where it would have started, as if it took no room.
std::map<const asection *, xof_vma> started_past_run;

xof_vma aligned(xof_vma addr, unsigned int power) {
  if (power >= 64)
    return addr;
  xof_vma mask = (static_cast<xof_vma>(1) << power) - 1;
  return (addr + mask) & ~mask;
}

} // namespace

bool tbss_takes_no_space(const asection *osec) {
  return (osec->flags & (SECT_CONTENTS_PRESENT | SECT_TLS_DATA)) == SECT_TLS_DATA &&
         !link_info.relocatable;
}

void tbss_run_reset() { run_open = false; }

xof_vma tbss_run_start(const asection *osec, xof_vma dot) {
  if (run_open && tbss_takes_no_space(osec) && dot < run_end) {
    started_past_run[osec] = aligned(dot, osec->alignment_power);
    return run_end;
  }
  started_past_run.erase(osec);
  return dot;
}

xof_vma tbss_run_dot_after(const asection *osec, xof_vma dot_after) {
  if (!tbss_takes_no_space(osec)) {
    if ((osec->flags & SECT_ALLOCATE) != 0)
      run_open = false;
    return dot_after;
  }
  auto past = started_past_run.find(osec);
  bool in_run = run_open && past != started_past_run.end();
  run_open = true;
  run_end = osec->vma + TO_ADDR(osec->size);
  return in_run ? past->second : dot_after;
}

xof_vma tbss_dot_after(const asection *osec) {
  auto past = started_past_run.find(osec);
  return past != started_past_run.end() ? past->second : osec->vma;
}
