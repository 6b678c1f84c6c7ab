// Look-up indexes of large dictionaries, kept beside the VM: a hash of the
// name keys to their slots and a two-level bitmap of the slots in use. A
// dictionary names its index through a stamp in the value word of its
// object 2 (unused otherwise); an index answers only for the block and
// stamp it was made for, so one that a restore or a reused block left
// behind is simply built again from the slots.
#include "interp/dict_index.h"

#include <bit>
#include <memory>
#include <vector>

#include "interp/name.h"
#include "interp/vm.h"

struct SableDictIndex {
    struct Cell {
        const SableName* name;  // null: empty cell
        int32_t slot;
    };
    SableObject* block = nullptr;
    uint64_t stamp = 0;
    int slots = 0;
    std::vector<Cell> cells;  // open addressing on the name's address
    std::vector<uint64_t> used;  // a bit per slot; the bits past the last slot are set
    std::vector<uint64_t> full;  // a bit per word of `used` that has no free slot
};

namespace {

constexpr int kStampShift = 40;
constexpr uint64_t kGenerationMask = (uint64_t(1) << kStampShift) - 1;
// Past this many slots in all indexes together, every index is dropped
// (indexes of dictionaries that are gone are never freed otherwise).
constexpr size_t kSlotBudget = size_t(1) << 23;

std::vector<std::unique_ptr<SableDictIndex>> indexes;
size_t slots_indexed = 0;
uint64_t generation = 0;  // never reset, so a stamp is never given twice

SableObject* entries(SableObject* block) { return block + 3; }

uint64_t next_stamp(size_t id) { return uint64_t(id + 1) << kStampShift | (++generation & kGenerationMask); }

// Name records made one after the other lie side by side, and a program
// that defines names as it makes them follows that order: records within
// the same kilobyte keep their order in a run of cells, the runs spread
// over the whole index, so that such a run touches few cache lines of an
// index larger than the caches.
size_t home(const SableDictIndex& ix, const SableName* name)
{
    uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(name)) >> 4;
    uint64_t run = ((key >> 6) * 0x9E3779B97F4A7C15ULL) >> 32;
    return size_t(run << 6 | (key & 63)) & (ix.cells.size() - 1);
}

void set_used(SableDictIndex& ix, int slot)
{
    uint64_t& w = ix.used[size_t(slot) >> 6];
    w |= uint64_t(1) << (slot & 63);
    if (w == ~uint64_t(0))
        ix.full[size_t(slot) >> 12] |= uint64_t(1) << ((slot >> 6) & 63);
}

void clear_used(SableDictIndex& ix, int slot)
{
    ix.used[size_t(slot) >> 6] &= ~(uint64_t(1) << (slot & 63));
    ix.full[size_t(slot) >> 12] &= ~(uint64_t(1) << ((slot >> 6) & 63));
}

void insert_cell(SableDictIndex& ix, const SableName* name, int slot)
{
    size_t mask = ix.cells.size() - 1;
    size_t i = home(ix, name);
    while (ix.cells[i].name)
        i = (i + 1) & mask;
    ix.cells[i] = {name, slot};
}

// Takes a name's cell out, moving later cells of its run back so that no
// search stops short of them.
void remove_cell(SableDictIndex& ix, const SableName* name)
{
    size_t mask = ix.cells.size() - 1;
    size_t i = home(ix, name);
    while (ix.cells[i].name != name) {
        if (!ix.cells[i].name)
            return;
        i = (i + 1) & mask;
    }
    for (size_t j = (i + 1) & mask; ix.cells[j].name; j = (j + 1) & mask) {
        size_t h = home(ix, ix.cells[j].name);
        // The cell at j may move to the hole at i when its home is not in (i, j].
        bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
        if (!stays) {
            ix.cells[i] = ix.cells[j];
            i = j;
        }
    }
    ix.cells[i] = {nullptr, 0};
}

void build(SableDictIndex& ix, SableObject* block, size_t id)
{
    int m = block[2].length;
    size_t cells = 512;
    while (cells < size_t(2) * size_t(m))
        cells *= 2;
    ix.block = block;
    ix.slots = m;
    ix.cells.assign(cells, {nullptr, 0});
    size_t words = (size_t(m) + 63) / 64;
    ix.used.assign(words, 0);
    ix.full.assign((words + 63) / 64, 0);
    if (m % 64)
        ix.used.back() = ~uint64_t(0) << (m % 64);
    for (size_t w = 0; w < words; w++)
        if (ix.used[w] == ~uint64_t(0))
            ix.full[w >> 6] |= uint64_t(1) << (w & 63);
    SableObject* e = entries(block);
    for (int i = 0; i < m; i++) {
        if (sable_is(e[2 * i], SABLE_T_NULL))
            continue;
        set_used(ix, i);
        if (sable_is(e[2 * i], SABLE_T_NAME))
            insert_cell(ix, e[2 * i].value.name, i);
    }
    ix.stamp = next_stamp(id);
    block[2].value.bits = ix.stamp;
}

// The index the block's stamp names, when it is still the block's.
SableDictIndex* valid_index(SableObject* block)
{
    uint64_t stamp = block[2].value.bits;
    size_t id = size_t(stamp >> kStampShift);
    if (id == 0 || id > indexes.size())
        return nullptr;
    SableDictIndex* ix = indexes[id - 1].get();
    return ix && ix->block == block && ix->stamp == stamp && ix->slots == block[2].length ? ix
                                                                                          : nullptr;
}

void restamp(SableDictIndex& ix, size_t id)
{
    ix.stamp = next_stamp(id);
    ix.block[2].value.bits = ix.stamp;
}

size_t id_of(const SableDictIndex& ix) { return size_t(ix.stamp >> kStampShift) - 1; }

// The first free slot at or after `start`, not wrapping; -1 when none.
int free_from(const SableDictIndex& ix, int start)
{
    size_t words = ix.used.size();
    size_t w = size_t(start) >> 6;
    uint64_t bits = ~ix.used[w] & (~uint64_t(0) << (start & 63));
    if (bits)
        return int(w * 64 + size_t(std::countr_zero(bits)));
    for (w++; w < words;) {
        size_t fw = w >> 6;
        uint64_t open = ~ix.full[fw] & (~uint64_t(0) << (w & 63));
        if (!open) {
            w = (fw + 1) * 64;
            continue;
        }
        w = fw * 64 + size_t(std::countr_zero(open));
        if (w >= words)
            break;
        return int(w * 64 + size_t(std::countr_zero(~ix.used[w])));
    }
    return -1;
}

}  // namespace

SableDictIndex* dict_index_get(SableObject* block)
{
    if (SableDictIndex* ix = valid_index(block))
        return ix;
    uint64_t stamp = block[2].value.bits;
    size_t id = size_t(stamp >> kStampShift);
    // A stale index of this very block is built again in place.
    if (id > 0 && id <= indexes.size() && indexes[id - 1] && indexes[id - 1]->block == block) {
        SableDictIndex& ix = *indexes[id - 1];
        slots_indexed += size_t(block[2].length);
        slots_indexed -= size_t(ix.slots);
        build(ix, block, id - 1);
        return &ix;
    }
    if (slots_indexed > kSlotBudget)
        dict_index_reset();
    indexes.push_back(std::make_unique<SableDictIndex>());
    build(*indexes.back(), block, indexes.size() - 1);
    slots_indexed += size_t(block[2].length);
    return indexes.back().get();
}

int dict_index_find(const SableDictIndex* ix, const SableName* name)
{
    size_t mask = ix->cells.size() - 1;
    for (size_t i = home(*ix, name);; i = (i + 1) & mask) {
        const SableDictIndex::Cell& c = ix->cells[i];
        if (c.name == name)
            return c.slot;
        if (!c.name)
            return -1;
    }
}

int dict_index_next_free(const SableDictIndex* ix, int start)
{
    int slot = free_from(*ix, start);
    return slot < 0 && start > 0 ? free_from(*ix, 0) : slot;
}

void dict_index_added(SableObject* block, int slot)
{
    SableDictIndex* ix = valid_index(block);
    if (!ix)
        return;
    set_used(*ix, slot);
    const SableObject& key = entries(block)[2 * slot];
    if (sable_is(key, SABLE_T_NAME))
        insert_cell(*ix, key.value.name, slot);
    restamp(*ix, id_of(*ix));
}

void dict_index_removed(SableObject* block, int slot, const SableObject& key)
{
    SableDictIndex* ix = valid_index(block);
    if (!ix)
        return;
    clear_used(*ix, slot);
    if (sable_is(key, SABLE_T_NAME))
        remove_cell(*ix, key.value.name);
    restamp(*ix, id_of(*ix));
}

void dict_index_reset()
{
    indexes.clear();
    slots_indexed = 0;
}
