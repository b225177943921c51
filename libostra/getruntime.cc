/*
 * Folds getrusage's seconds and microseconds into one count; child processes are not included.
 */
#include "libostra/getruntime.h"

#include <sys/resource.h>

long get_run_time(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}
