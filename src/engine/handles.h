// Handle tables: how a document holds an engine record it can delete
// (planar graphs, user paths). A handle is slot and generation, so a
// deleted or forged handle is refused instead of dereferenced.
#ifndef SABLEX_ENGINE_HANDLES_H
#define SABLEX_ENGINE_HANDLES_H

#include <cstdint>

struct SPShandleslot {
    void* record;       // null while the slot is free
    uint32_t generation;
    int32_t nextfree;   // index of the next free slot, or -1
};

// Constant-initialised as SPS_HANDLETABLE_EMPTY; slots come from the
// engine's allocator.
struct SPShandletable {
    SPShandleslot* slots;
    int32_t count, capacity;
    int32_t freeslot;
};
constexpr SPShandletable SPS_HANDLETABLE_EMPTY = {nullptr, 0, 0, -1};

// A new handle for `record` (not null); 0, which is never a handle, with
// code 3 when the table cannot grow.
uint64_t SPS_handle_add(SPShandletable* t, void* record) noexcept;
// The record of a live handle, else null (no code set).
void* SPS_handle_get(const SPShandletable* t, uint64_t h) noexcept;
// Frees the slot of a live handle; its later uses are refused. Returns the
// record, or null when the handle was not live.
void* SPS_handle_remove(SPShandletable* t, uint64_t h) noexcept;
// Calls `drop` on every record still held, frees the slots and empties the
// table. Raises what `drop` raises.
void SPS_handle_clear(SPShandletable* t, void (*drop)(void* record));

#endif
