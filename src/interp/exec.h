// The executor: error frames, the step loop, the cleanup list run at job
// end and the printer of objects.
#ifndef SABLEX_INTERP_EXEC_H
#define SABLEX_INTERP_EXEC_H

#include "interp/object.h"

// ---------------------------------------------------------------- cleanup list

struct SableCleanup {
    SableCleanup* next;
    void (*fn)(void*);
    void* arg;
};

// Pushes a cleanup and returns the previous head (a mark for
// sable_run_cleanups); null without pushing when no memory.
SableCleanup* sable_push_cleanup(void (*fn)(void*), void* arg);
// Pops and runs cleanups until the head equals `mark`; null runs all.
void sable_run_cleanups(SableCleanup* mark);
// Job end: runs every cleanup, then reports memory the job did not free.
void sable_run_job_cleanups();
// Job start: empties the list (and the printer's nesting depth).
void sable_cleanup_reset();

#endif
