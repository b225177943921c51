#ifndef LIBOSTRA_GETRUNTIME_H
#define LIBOSTRA_GETRUNTIME_H

// User plus system CPU time of this process, in microseconds.
long get_run_time(void);

#endif
