// The garbage collector: mark and sweep over the VM, with redirection of
// every reference to a block changed since a save back to its saved copy
// (how restore brings old contents back) and in-place string compaction.
//
// What the collector does not reach it frees, moves or closes: strings are
// moved (every object reached is set to the new place), unreached names,
// streams, saves, arrays and dictionaries go. Objects reached are those of
// the three stacks, the collector roots (sable_add_gc_root), the standard
// streams, the error frames' offending objects, the last token scanned and
// whatever the marker hooks mark. An object kept only in a C++ variable
// across a collection (a nested sable_execute, restore, vmreclaim) is not
// reached: keep it on a stack or in a root. Every string object's bytes
// must be VM string storage (new_string).
#ifndef SABLEX_INTERP_GC_H
#define SABLEX_INTERP_GC_H

#include <cstddef>

#include "interp/object.h"

// The threshold the executor compares the VM counter with between steps
// (100000 at load; kept between jobs).
extern size_t sable_vm_threshold;
constexpr size_t SABLE_VM_THRESHOLD_DEFAULT = 100000;
// Automatic collection (off at every job start): collections between
// executor steps at the threshold happen only while it is on.
extern int sable_auto_collect;
// Memory pressure: once the VM has grown by this many bytes since the last
// collection, the executor collects whether or not automatic collection is
// on (a collection frees only what the program can no longer reach, so it
// cannot change what the program computes). Set at every job start.
extern size_t sable_vm_pressure;

// Between executor steps, once the VM counter has passed the threshold: a
// collection when automatic collection is on or the pressure is reached.
void sable_collect_when_due();
// Whether sable_collect_when_due would collect now. Inline, since the
// executor asks between steps, and a program past the threshold with
// automatic collection off must keep its fast steps.
extern size_t sable_vm_counter;
inline bool sable_collection_due()
{
    return sable_vm_counter > sable_vm_threshold &&
           (sable_auto_collect || sable_vm_counter > sable_vm_pressure);
}

// Runs one collection when forced or when automatic collection is on;
// otherwise returns at once. A call made while a collection runs does
// nothing. Raises only what ends the job (a fatal internal check).
void sable_collect_garbage(int forced);

// Marks one object and everything reachable from it, redirecting it in
// place when its block is newer than the current save level. Only for
// marker hooks, while a collection marks.
void mark_token(SableObject* object);

// Marker hooks: called in every collection's mark phase, in the order
// registered, to mark what a module keeps outside the VM (the graphics
// state stack, for one). At most 16 per job; more is fatal.
void sable_add_gc_marker(void (*mark)());
// The font module's marker for font id objects; null marks nothing.
extern void (*sable_fontid_mark_hook)(SableObject* fontid);

// Job start (from sable_init_vm): no saves, automatic collection off, no
// marker, font id or graphics-state hooks.
void sable_gc_reset();

#endif
