// The interpreter's allocator: hook table, guarded blocks and counters.
#include "interp/memory.h"

#include <cstdlib>
#include <cstring>

#include "api/options.h"
#include "interp/diag.h"
#include "interp/gc.h"
#include "interp/vm.h"

// Hands out heap blocks wrapped in a frame of size and check bytes, verifies that frame when a
// block is resized or freed, and refuses requests that would pass a process-wide or per-job
// ceiling. The hook table leads to whichever functions are installed, while the graphics layer
// calls the guarded functions directly and keeps a second set of counts. The shared counters
// decide whether a request fits and feed the reports. sable_init_memory has to run at each job
// start, because it records the totals from which the job's own use is measured.
uint32_t sable_memory_ceiling = 0x7fffffff;
// Half the 64-bit range means no limit before the first job: passes_ceiling can add the 32-bit job
// base to it without wrapping.
uint64_t sable_job_memory_limit = UINT64_MAX / 2;

namespace {

// ---------------------------------------------------------------- records

// A guarded block: u32 size, two u16 head markers, the body, four tail bytes.
constexpr unsigned kHeadBytes = 8;
// Eight head bytes plus four tail bytes: a 10-byte body takes 22 bytes, with its tail at offsets
// 18 to 21.
constexpr unsigned kOverhead = 12;
constexpr uint16_t kLive = 0x5555;
constexpr uint16_t kDead = 0xAAAA;
constexpr unsigned char kTail = 0x55;
constexpr unsigned char kFill = 0xFF;

void* guarded_alloc(unsigned size);
void* guarded_realloc(void* body, unsigned size);
void guarded_free(void* body);

// The guarded set is in place from load, so the hook table works before anything is installed. It
// has no zeroing function, and hook_allocate_zeroed then returns null.
SableAllocFn installed_alloc = guarded_alloc;
SableCallocFn installed_calloc = nullptr;
SableReallocFn installed_realloc = guarded_realloc;
SableFreeFn installed_free = guarded_free;

SableMemoryCounters counters;
void (*message_hook)(const char*) = nullptr;
bool counters_initialised = false;
uint32_t job_base_in_use = 0;
uint32_t job_base_live = 0;

// ---------------------------------------------------------------- helpers

unsigned char* head_of(void* body) { return static_cast<unsigned char*>(body) - kHeadBytes; }

// Lowest byte first: 10, 1, 0, 0 reads as 266. The top byte is widened before its shift, so a
// large size cannot run into the sign bit of an int.
uint32_t get32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32(unsigned char* p, uint32_t v)
{
    p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24;
}
void put16(unsigned char* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }

void send(const char* text)
{
    // The hook is null until the first sable_init_memory, so a refusal before then shows only as a
    // null result.
    if (message_hook)
        message_hook(text);
}

// Size, both head markers and the tail after a body of n bytes.
void write_frame(unsigned char* head, uint32_t n)
{
    put32(head, n);
    put16(head + 4, kLive);
    put16(head + 6, kLive);
    std::memset(head + kHeadBytes + n, kTail, 4);
}

bool tail_intact(const unsigned char* head, uint32_t n)
{
    const unsigned char* t = head + kHeadBytes + n;
    return t[0] == kTail && t[1] == kTail && t[2] == kTail && t[3] == kTail;
}

// The ceilings, computed in 64 bits so a request near 4 GB cannot wrap.
bool passes_ceiling(uint64_t in_use, uint64_t extra)
{
    // The first test bounds the total, the second the growth since job start. With 10 MB in use at
    // the start and a 64 MB job limit, a request is refused once the total would exceed 74 MB;
    // reaching exactly 74 MB is allowed.
    return in_use + extra > sable_memory_ceiling ||
           in_use + extra > job_base_in_use + sable_job_memory_limit;
}

// Counters are zeroed at the first job, so a block made before it (at
// attach) may be freed against a smaller count: never wrap below zero, or
// every later request would pass the ceiling.
void release_bytes(uint32_t n) { counters.in_use = n < counters.in_use ? counters.in_use - n : 0; }

void* guarded_alloc(unsigned size) { return sable_xalloc(size); }
void* guarded_realloc(void* body, unsigned size) { return sable_xrealloc(body, size); }
void guarded_free(void* body) { sable_xfree(body); }

void* hook_allocate(unsigned size, const char*, int) { return installed_alloc(size); }
void* hook_allocate_zeroed(unsigned count, unsigned size, const char*, int)
{
    return installed_calloc ? installed_calloc(count, size) : nullptr;
}
void* hook_reallocate(void* block, unsigned size, const char*, int)
{
    return block ? installed_realloc(block, size) : installed_alloc(size);
}
void hook_free(void* block, const char*, int)
{
    if (block)
        installed_free(block);
}

}  // namespace

const SableAllocHooks sable_alloc_hooks = {
    .allocate = hook_allocate,
    .allocate_zeroed = hook_allocate_zeroed,
    .reallocate = hook_reallocate,
    .free = hook_free,
};

// ---------------------------------------------------------------- installation

int sable_install_allocators(SableAllocFn allocate, SableCallocFn allocate_zeroed,
                             SableReallocFn reallocate, SableFreeFn free)
{
    installed_alloc = allocate;
    installed_calloc = allocate_zeroed;
    installed_realloc = reallocate;
    installed_free = free;
    // Makes the next sable_init_memory zero the counters. Blocks made earlier through the table
    // will now go to the new free function, so it must be able to take them.
    counters_initialised = false;
    return 0;
}

void sable_install_guarded_allocator()
{
    sable_install_allocators(sable_xalloc, nullptr, sable_xrealloc, sable_xfree);
}

// ---------------------------------------------------------------- guarded allocator

void* sable_xalloc(unsigned size)
{
    // The ceilings weigh body bytes only, never the 12 bytes of frame. A size of 0 still yields a
    // framed block and a non-null pointer.
    if (passes_ceiling(counters.in_use, size)) {
        send("sable_xalloc: hit artificial memory ceiling.\n");
        return nullptr;
    }
    auto* head = static_cast<unsigned char*>(std::malloc(size_t(size) + kOverhead));
    if (!head) {
        send("sable_xalloc: no more memory is available.\n");
        return nullptr;
    }
    write_frame(head, size);
    std::memset(head + kHeadBytes, kFill, size);
    counters.allocations++;
    counters.in_use += size;
    counters.overall += size;
    return head + kHeadBytes;
}

void sable_xfree(void* body)
{
    if (!body)
        return;
    unsigned char* head = head_of(body);
    uint16_t first = get16(head + 4);
    if (first == kDead)
        sable_fatal("sable_xfree: memory block has already been freed.\n");
    if (first != kLive) {
        sable_warning("sable_xfree: memory was not allocated by `sable_xalloc', or\n");
        sable_fatal("sable_xfree: was trashed at the head of a block.\n");
    }
    put16(head + 4, kDead);
    uint32_t n = get32(head);
    // A write just below the body reaches this second marker before the size field, so it is
    // checked before the size is used to find the tail.
    if (get16(head + 6) != kLive)
        sable_fatal("sable_xfree: memory has been trashed at the head of a block.\n");
    if (!tail_intact(head, n))
        sable_fatal("sable_xfree: memory has been trashed at the end of a block.\n");
    std::memset(head + kHeadBytes, kFill, n);
    release_bytes(n);
    counters.frees++;
    std::free(head);
}

void* sable_xrealloc(void* body, unsigned size)
{
    if (!body)
        return sable_xalloc(size);
    unsigned char* head = head_of(body);
    uint16_t first = get16(head + 4);
    if (first == kDead)
        sable_fatal("sable_xrealloc: memory block has been freed.\n");
    if (first != kLive)
        sable_fatal("sable_xrealloc: memory block was not allocated by `sable_xalloc'.\n");
    uint32_t old = get32(head);
    if (get16(head + 6) != kLive)
        sable_fatal("sable_xrealloc: memory has been trashed at the head of a block.\n");
    if (!tail_intact(head, old))
        sable_fatal("sable_xrealloc: memory has been trashed at the end of a block.\n");
    // Growth obeys the ceiling too, or a growing stack could take the heap.
    if (size > old && passes_ceiling(counters.in_use, size - old)) {
        send("sable_xrealloc: hit artificial memory ceiling.\n");
        return nullptr;
    }
    // If realloc moves the block, the abandoned copy carries the dead mark. If it fails, the block
    // is still valid where it was, so the mark goes back to live.
    put16(head + 4, kDead);
    auto* fresh = static_cast<unsigned char*>(std::realloc(head, size_t(size) + kOverhead));
    if (!fresh) {
        send("sable_xrealloc: no more memory is available.\n");
        put16(head + 4, kLive);
        return nullptr;
    }
    // Growth does not apply kFill: going from 10 to 20 bytes leaves the old tail pattern in body
    // bytes 10 to 13 and the rest unset. The block counts stay as they are, since it is still one
    // block.
    write_frame(fresh, size);
    if (size > old) {
        counters.in_use += size - old;
        counters.overall += size - old;
    } else {
        release_bytes(old - size);
    }
    return fresh + kHeadBytes;
}

// ---------------------------------------------------------------- engine layer

void* sable_sps_xalloc(unsigned size)
{
    void* body = sable_xalloc(size);
    if (!body)
        sable_fatal("sable_sps_xalloc: can't allocate space for graphics!\n");
    counters.sps_allocations++;
    counters.sps_in_use += size;
    counters.sps_overall += size;
    return body;
}

void* sps_xrealloc(void* body, unsigned size)
{
    if (!body)
        return sable_sps_xalloc(size);
    // Read before the call, because sable_xrealloc rewrites the size and may move the block.
    uint32_t old = get32(head_of(body));
    void* fresh = sable_xrealloc(body, size);
    if (!fresh)
        sable_fatal("sps_xrealloc: can't realloc graphics pointer!\n");
    if (size > old) {
        counters.sps_in_use += size - old;
        counters.sps_overall += size - old;
    } else {
        // The peak is noted only just before the count falls, here and in sps_xfree, so while use
        // is growing sps_in_use can be above sps_peak.
        if (counters.sps_in_use > counters.sps_peak)
            counters.sps_peak = counters.sps_in_use;
        counters.sps_in_use -= old - size;
    }
    return fresh;
}

void sps_xfree(void* body)
{
    if (!body)
        return;
    counters.sps_frees++;
    if (counters.sps_in_use > counters.sps_peak)
        counters.sps_peak = counters.sps_in_use;
    counters.sps_in_use -= get32(head_of(body));
    sable_xfree(body);
}

// ---------------------------------------------------------------- reports and job start

void sable_xalloc_report() noexcept
{
    sable_eprintf("sable_xalloc: %d bytes in use out of %d bytes overall.\n",
                  static_cast<int>(counters.in_use), static_cast<int>(counters.overall));
}

void sable_memory_message(const char* text) noexcept { sable_eprintf("%s\n", text); }

const SableMemoryCounters& sable_memory_counters() noexcept { return counters; }

// Wraps when the job has freed more old bytes than it made: from a base of 100 down to 60 gives
// 4294967256, which the leak report casts back to -40.
uint32_t sable_memory_job_bytes() noexcept { return counters.in_use - job_base_in_use; }

void sable_memory_leak_report() noexcept
{
    // Signed: blocks made before the job may have been freed during it.
    auto bytes = static_cast<int32_t>(sable_memory_job_bytes());
    auto blocks = static_cast<int32_t>((counters.allocations - counters.frees) - job_base_live);
    if (bytes > 0 || blocks > 0)
        sable_eprintf("sable_xalloc: %d bytes in %d blocks were not freed by the end of the job.\n",
                      bytes, blocks);
}

void sable_init_memory()
{
    if (!counters_initialised) {
        message_hook = sable_memory_message;
        counters = SableMemoryCounters{};
        sable_memory_ceiling = 0x7fffffff;
        counters_initialised = true;
    }
    // Taken after any zeroing above and before sable_init_vm, so whatever that allocates here is
    // charged to the job.
    job_base_in_use = counters.in_use;
    // The shift turns megabytes into bytes, 64 into 67108864; widening first keeps values of 4096
    // and up from losing their high bits.
    sable_job_memory_limit = uint64_t(opt_get_memory_ceiling()) << 20;
    sable_vm_pressure = size_t(opt_get_memory_collect()) << 20;
    job_base_live = counters.allocations - counters.frees;
    sable_init_vm();
}
