// Save levels, save records and the VM operators (save, restore, vmstatus,
// vmreclaim, setvmthreshold, currentvmthreshold, languagelevel).
#ifndef SABLEX_INTERP_SAVE_H
#define SABLEX_INTERP_SAVE_H

#include <cstddef>
#include <cstdint>

#include "interp/gc.h"

struct SableStack;

// One save: made by save, restored by restore.
struct SableSave {
    SableSave* next;         // save list, newest first
    uint32_t flags;          // bit 0: collector mark
    uint16_t level;          // level before the save; 65535 once restored past
    int64_t graphics_token;  // the engine's save token (depth and previous save level)
    uint32_t font_cache[3];
};

// The level of a save that has been restored past.
constexpr uint16_t SABLE_SAVE_RESTORED = 65535;
// At most this many saves are active at once.
constexpr int SABLE_MAX_SAVE_LEVEL = 16;

// Every save record of the job, newest first (the collector frees those
// no object refers to).
extern SableSave* sable_save_list;

// The graphics-state module's two calls: at save it records its depth
// token and the font-cache parameters in the record; at restore (after the
// checks, before the collection) it goes back to them. Null until that
// module sets them at job start; a save then records zeros.
extern void (*sable_gstack_save_hook)(SableSave* save);
extern void (*sable_gstack_restore_hook)(SableSave* save);

// 1 when the stack holds an object newer than `level`: a save at or above
// it, an array or dictionary made after it (its saved-copy chain reaches
// no copy at or below it), and, unless it is the execution stack, a file
// opened after it.
int stack_has_new_tokens(const SableStack* stack, int level, int execution_stack);

// Writes the VM's statistics to %stdout (info).
void sable_vm_report();

// Frees every save record (VM release at job end).
void sable_free_save_records();

// Job start: registers save, restore and vmstatus, and with the Level 2
// operators vmreclaim, setvmthreshold and currentvmthreshold; defines
// languagelevel 2 when the option asks for it.
void vmops_init();

#endif
