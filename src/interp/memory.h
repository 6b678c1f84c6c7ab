// The interpreter's allocator: the hook table every interpreter module
// allocates through, the guarded allocator behind it (marker words, fill
// bytes, a ceiling, counters) and the counting layer installed into the
// engine's hook table.
#ifndef SABLEX_INTERP_MEMORY_H
#define SABLEX_INTERP_MEMORY_H

#include <cstdint>

// The four hook slots, in order. The file and line name the calling site;
// the slots pass neither on.
struct SableAllocHooks {
    void* (*allocate)(unsigned size, const char* file, int line);
    void* (*allocate_zeroed)(unsigned count, unsigned size, const char* file, int line);
    void* (*reallocate)(void* block, unsigned size, const char* file, int line);
    void (*free)(void* block, const char* file, int line);
};
extern const SableAllocHooks sable_alloc_hooks;

using SableAllocFn = void* (*)(unsigned size);
using SableCallocFn = void* (*)(unsigned count, unsigned size);
using SableReallocFn = void* (*)(void* block, unsigned size);
using SableFreeFn = void (*)(void* block);

// Stores the functions behind the hook table; result 0.
int sable_install_allocators(SableAllocFn allocate, SableCallocFn allocate_zeroed,
                             SableReallocFn reallocate, SableFreeFn free);
// Installs the guarded allocator behind the hook table (attach).
void sable_install_guarded_allocator();

// Guarded allocation: the body's address, or null (ceiling or heap). The
// fatal checks of free and realloc raise SableJobEnd.
void* sable_xalloc(unsigned size);
void sable_xfree(void* body);
void* sable_xrealloc(void* body, unsigned size);

// The engine's counting layer over the guarded allocator; a failure is
// fatal (ends the job).
void* sable_sps_xalloc(unsigned size);
void* sps_xrealloc(void* body, unsigned size);
void sps_xfree(void* body);

// Writes the bytes in use and overall to standard error (info).
void sable_xalloc_report() noexcept;
// The message hook: the text and a newline to standard error.
void sable_memory_message(const char* text) noexcept;

// Job start: counters and ceiling on the first job, the job's limit and
// collection threshold from the settings, then the VM.
void sable_init_memory();

// Counters of the guarded allocator and of the engine layer.
struct SableMemoryCounters {
    uint32_t allocations, frees, in_use, overall;
    uint32_t sps_allocations, sps_frees, sps_in_use, sps_peak, sps_overall;
};
const SableMemoryCounters& sable_memory_counters() noexcept;

// Bytes in use may not exceed the ceiling (0x7fffffff at job start).
extern uint32_t sable_memory_ceiling;
// What one job may hold beyond what was in use when it started: set at
// every job start from the memory_ceiling setting. Allocations past it fail
// as at the ceiling, so the VM raises VMerror.
extern uint64_t sable_job_memory_limit;

// Lifts both ceilings while it lives (never the heap's own limit): for
// reporting an error, which must not fail for want of the slots the failed
// push wanted.
struct SableCeilingLift {
    uint32_t ceiling = sable_memory_ceiling;
    uint64_t job_limit = sable_job_memory_limit;
    SableCeilingLift() noexcept
    {
        sable_memory_ceiling = 0xFFFFFFFFu;
        sable_job_memory_limit = UINT64_MAX / 2;
    }
    ~SableCeilingLift()
    {
        sable_memory_ceiling = ceiling;
        sable_job_memory_limit = job_limit;
    }
    SableCeilingLift(const SableCeilingLift&) = delete;
    SableCeilingLift& operator=(const SableCeilingLift&) = delete;
};

// Bytes and blocks still held that were allocated since the job started;
// sable_memory_leak_report prints them when any remain (end of job).
uint32_t sable_memory_job_bytes() noexcept;
void sable_memory_leak_report() noexcept;

// Allocation through the hook table with the caller's file and line
// (builtins, which both our compilers give as default arguments). These
// return null on failure and do not raise.
inline void* sable_malloc(unsigned size, const char* file = __builtin_FILE(),
                          int line = __builtin_LINE())
{
    return sable_alloc_hooks.allocate(size, file, line);
}
inline void* sable_realloc(void* block, unsigned size, const char* file = __builtin_FILE(),
                           int line = __builtin_LINE())
{
    return sable_alloc_hooks.reallocate(block, size, file, line);
}
inline void sable_free(void* block, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    sable_alloc_hooks.free(block, file, line);
}

#endif
