// Save levels, the VM operators and the garbage collector.
#ifndef SABLEX_INTERP_SAVE_H
#define SABLEX_INTERP_SAVE_H

#include <cstddef>

// The collection threshold the executor compares the VM counter with
// (100000 at load; kept between jobs).
extern size_t sable_vm_threshold;
// Automatic collection switch (off at every job start).
extern int sable_auto_collect;

// Runs one collection when forced or when automatic collection is on.
void sable_collect_garbage(int forced);
// Frees every save record (VM release at job end).
void sable_free_save_records();

#endif
