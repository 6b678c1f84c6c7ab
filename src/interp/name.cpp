// The name table: interned names in an open-addressing table on the full
// hash, grown as it fills, so interning stays constant-time at any size.
// Each name still carries its 10-bit bucket for dictionary probing and
// the statistics.
#include "interp/name.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "interp/diag.h"
#include "interp/error.h"
#include "interp/vm.h"
#include "interp/vm_impl.h"

namespace {

// A cell keeps the full hash beside the record, so probing and growing
// touch the records only for a likely match, and the name's place in the
// dense list of all names, which the collector walks. A removed name
// leaves a tombstone, which keeps later names findable.
struct Cell {
    uint32_t hash;
    uint32_t place;   // index in `names`
    SableName* name;  // null: never used
};
SableName tombstone_record{};
SableName* const kTombstone = &tombstone_record;

struct Entry {
    SableName* name;
    uint32_t hash;
};

// Filled up to three quarters, then rebuilt at most half full.
constexpr size_t kFirstCells = SABLE_NAME_BUCKETS;
std::vector<Cell> cells(kFirstCells);
std::vector<Entry> names;
size_t tombstones = 0;
size_t live() { return names.size(); }

uint32_t full_hash(const char* bytes, int length) noexcept
{
    uint32_t h = 0;
    for (int i = 0; i < length; i++)
        h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
    return h;
}

// The table's own hash. Names that differ only in the low three bits of
// their last byte (x0 to x7, x8 and x9) share an aligned block of eight
// cells, so a run of them interned in turn touches a few cache lines of a
// table far larger than the caches; the rest of the text, stirred, picks
// the block. Blocks of eight keep the runs that linear probing walks short
// whatever the names are.
uint32_t table_hash(const char* bytes, int length) noexcept
{
    unsigned last = length > 0 ? static_cast<unsigned char>(bytes[length - 1]) : 0;
    uint32_t h = (length > 0 ? full_hash(bytes, length - 1) : 0) * 33 + (last >> 3);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return (h & ~7u) | (last & 7);
}

size_t home(uint32_t h) noexcept { return h & (cells.size() - 1); }

// Rebuilds the table without tombstones, doubled until at most half of it
// is live.
void rehash()
{
    size_t size = cells.size();
    while (live() * 2 > size)
        size *= 2;
    std::vector<Cell> old(size, Cell{0, 0, nullptr});
    old.swap(cells);
    for (const Cell& c : old)
        if (c.name && c.name != kTombstone) {
            size_t i = home(c.hash);
            while (cells[i].name)
                i = (i + 1) & (cells.size() - 1);
            cells[i] = c;
        }
    tombstones = 0;
}

}  // namespace

unsigned name_hash(const char* bytes, int length) noexcept
{
    return full_hash(bytes, length) % SABLE_NAME_BUCKETS;
}

SableName* name_intern_n(const char* bytes, int length)
{
    uint32_t h = table_hash(bytes, length);
    size_t mask = cells.size() - 1;
    size_t i = home(h), reuse = SIZE_MAX;
    for (; cells[i].name; i = (i + 1) & mask) {
        SableName* n = cells[i].name;
        if (n == kTombstone) {
            if (reuse == SIZE_MAX)
                reuse = i;
        } else if (cells[i].hash == h && n->text.length == length &&
                   std::memcmp(n->text.value.s, bytes, size_t(length)) == 0) {
            return n;
        }
    }
    SableName* n = sable_new_name_record();
    if (!new_string(&n->text, length)) {
        n->next = sable_vm.free_names;
        sable_vm.free_names = n;
        sable_error(SABLE_VMERROR);
    }
    if (length > 0)
        std::memcpy(n->text.value.s, bytes, size_t(length));
    n->bucket = static_cast<uint16_t>(name_hash(bytes, length));
    if (reuse != SIZE_MAX) {
        i = reuse;
        tombstones--;
    }
    names.push_back({n, h});
    cells[i] = {h, static_cast<uint32_t>(names.size() - 1), n};
    if ((live() + tombstones) * 4 > cells.size() * 3)
        rehash();
    return n;
}

SableName* name_intern(const char* text)
{
    return name_intern_n(text, static_cast<int>(std::strlen(text)));
}

namespace {

Cell* cell_of(const SableName* name, uint32_t h)
{
    for (size_t i = home(h); cells[i].name; i = (i + 1) & (cells.size() - 1))
        if (cells[i].name == name)
            return &cells[i];
    return nullptr;
}

}  // namespace

void name_unlink(SableName* name)
{
    Cell* c = cell_of(name, table_hash(name_text(name), name_length(name)));
    if (!c)
        return;
    // The last name of the dense list takes the place of this one.
    uint32_t place = c->place;
    c->name = kTombstone;
    tombstones++;
    name->next = nullptr;
    Entry last = names.back();
    names.pop_back();
    if (place < names.size()) {
        names[place] = last;
        cell_of(last.name, last.hash)->place = place;
    }
}

const char* name_text(const SableName* name)
{
    return reinterpret_cast<const char*>(name->text.value.s);
}

void name_table_clear()
{
    std::vector<Cell>(kFirstCells, Cell{0, 0, nullptr}).swap(cells);
    names.clear();
    tombstones = 0;
}

void name_for_each(void (*fn)(SableName*, void*), void* arg)
{
    // From the end: when fn unlinks its name, the one moved into its place
    // has been visited already.
    for (size_t i = names.size(); i-- > 0;)
        fn(names[i].name, arg);
}

void name_hash_stats() noexcept
{
    // Reported over the names' 10-bit buckets, whatever the table's size.
    int per_bucket[SABLE_NAME_BUCKETS] = {};
    for (const Entry& e : names)
        per_bucket[e.name->bucket]++;
    int empty = 0, names = 0, longest = 0;
    for (int chain : per_bucket) {
        if (chain == 0)
            empty++;
        names += chain;
        if (chain > longest)
            longest = chain;
    }
    int used = SABLE_NAME_BUCKETS - empty;
    sable_eprintf("Name hash: %d buckets\n", SABLE_NAME_BUCKETS);
    sable_eprintf("  empty buckets: %d (%.1f%%)\n", empty, 100.0 * empty / SABLE_NAME_BUCKETS);
    sable_eprintf("  average chain length: %.2f\n", used ? double(names) / used : 0.0);
    sable_eprintf("  max chain length: %d\n", longest);
    sable_eprintf("  number of names: %d\n", names);
}
