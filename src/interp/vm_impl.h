// The VM's lists and pools, shared by the VM and the collector only.
#ifndef SABLEX_INTERP_VM_IMPL_H
#define SABLEX_INTERP_VM_IMPL_H

#include <cstdint>

#include "interp/name.h"
#include "interp/vm.h"

constexpr int SABLE_FREE_LISTS = 100;
constexpr int SABLE_MAX_ROOTS = 20;
constexpr uint32_t SABLE_STRING_BLOCK_BYTES = 8160;  // as counted on the original platform
constexpr uint32_t SABLE_STRING_BLOCK_ROOM = 8152;
constexpr uint32_t SABLE_LARGE_STRING_RECORD = 1024;  // larger records live alone
constexpr int SABLE_NAMES_PER_BLOCK = 226;

struct SableStringBlock {
    SableStringBlock* next;
    uint32_t used;
    uint32_t pad;
    alignas(4) unsigned char bytes[SABLE_STRING_BLOCK_ROOM];
};

struct SableLargeString {
    SableLargeString* next;
    uint32_t record_size;
    uint32_t flags;  // collector flags
    // the record {u32 length; bytes; NUL} follows
};

struct SableNameBlock {
    SableNameBlock* next;
    SableName records[SABLE_NAMES_PER_BLOCK];
};

struct SableVmPools {
    SableObject* composite;  // newest array or dictionary block first
    SableObject* free_lists[SABLE_FREE_LISTS];  // linked through header value
    SableStringBlock* strings;      // first block
    SableStringBlock* current;      // block new records go into
    SableLargeString* large;
    SableNameBlock* names;          // newest block first
    int names_used;                 // records handed out of the newest block
    SableName* free_names;
    SableStream* streams;           // open-stream list, newest first
    SableObject* roots[SABLE_MAX_ROOTS];
    int root_count;
};
extern SableVmPools sable_vm;

// Record size of a string of n bytes: the length word, the bytes and a NUL,
// rounded down to a multiple of 4.
inline uint32_t sable_string_record_size(uint32_t n) { return (n + 8) & ~3u; }

// A fresh name record from the free list or the name blocks (VMerror).
SableName* sable_new_name_record();

#endif
