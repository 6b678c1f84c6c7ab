// Save levels, the VM operators and the garbage collector.
#ifndef SABLEX_INTERP_SAVE_H
#define SABLEX_INTERP_SAVE_H

#include <cstddef>
#include <cstdint>

// One save: made by save, restored by restore.
struct SableSave {
    SableSave* next;         // save list, newest first
    uint32_t flags;          // bit 0: collector mark
    uint16_t level;          // level before the save; 65535 once restored past
    int64_t graphics_token;  // the engine's save token (depth and previous save level)
    uint32_t font_cache[3];
};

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
