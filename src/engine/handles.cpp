// Handle tables: slots with generations over engine records.
#include "engine/handles.h"

#include "engine/frame.h"

namespace {

// Far more records than a document keeps alive; the bound keeps the slot
// arithmetic in 32 bits.
constexpr int32_t kMaxSlots = 1 << 24;

// The low half stores index + 1, so it is never zero: slot 0 at generation 1 gives 0x100000001.
uint64_t make_handle(int32_t index, uint32_t generation) noexcept
{
    return static_cast<uint64_t>(generation) << 32 | static_cast<uint32_t>(index + 1);
}

SPShandleslot* slot_of(const SPShandletable* t, uint64_t h) noexcept
{
    // Widened to 64 bits so a low half of 0 becomes -1 and one of 0xffffffff stays a large
    // positive index; both fail the range test.
    int64_t index = static_cast<int64_t>(h & 0xffffffffu) - 1;
    if (index < 0 || index >= t->count)
        return nullptr;
    SPShandleslot* s = &t->slots[index];
    // The record test matters because a freed slot already carries its next generation, which a
    // made-up handle could match.
    return s->record && s->generation == static_cast<uint32_t>(h >> 32) ? s : nullptr;
}

// -1 with code 3 when the table cannot grow.
int32_t take_slot(SPShandletable* t) noexcept
{
    if (t->freeslot >= 0) {
        // A reused slot keeps the generation that removal advanced, so handles to its former
        // record no longer match.
        int32_t i = t->freeslot;
        t->freeslot = t->slots[i].nextfree;
        return i;
    }
    if (t->count == t->capacity) {
        // Capacity runs 16, 32, 64 and so on; a doubling beyond kMaxSlots counts as an allocation
        // failure and leaves the table unchanged.
        int32_t cap = t->capacity ? t->capacity * 2 : 16;
        auto* slots = cap > kMaxSlots ? nullptr
                                      : static_cast<SPShandleslot*>(SPS_REALLOC(
                                            t->slots, sizeof(SPShandleslot) * size_t(cap)));
        if (!slots) {
            SPS_seterror(SPS_EVMERROR);
            return -1;
        }
        t->slots = slots;
        t->capacity = cap;
    }
    t->slots[t->count] = SPShandleslot{nullptr, 1, -1};
    return t->count++;
}

}  // namespace

uint64_t SPS_handle_add(SPShandletable* t, void* record) noexcept
{
    // Kept as an index, since taking a slot may move the array.
    int32_t i = take_slot(t);
    if (i < 0)
        return 0;
    t->slots[i].record = record;
    return make_handle(i, t->slots[i].generation);
}

void* SPS_handle_get(const SPShandletable* t, uint64_t h) noexcept
{
    SPShandleslot* s = slot_of(t, h);
    return s ? s->record : nullptr;
}

void* SPS_handle_remove(SPShandletable* t, uint64_t h) noexcept
{
    SPShandleslot* s = slot_of(t, h);
    if (!s)
        return nullptr;
    void* record = s->record;
    s->record = nullptr;
    if (++s->generation == 0)
        s->generation = 1;
    // Freed slots form a last-in, first-out list threaded through nextfree.
    s->nextfree = t->freeslot;
    t->freeslot = static_cast<int32_t>(s - t->slots);
    return record;
}

void SPS_handle_clear(SPShandletable* t, void (*drop)(void* record))
{
    for (int32_t i = 0; i < t->count; i++)
        if (t->slots[i].record)
            drop(t->slots[i].record);
    if (t->slots)
        SPS_FREE(t->slots);
    *t = SPS_HANDLETABLE_EMPTY;
}
