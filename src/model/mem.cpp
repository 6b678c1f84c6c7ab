// The model's plain allocator over the runtime heap.
#include "model/mem.h"

#include <cstdlib>

namespace {

#if SABLEX_CHECKS
thread_local long allocations_left = -1;

bool refuse_allocation() noexcept
{
    if (allocations_left < 0)
        return false;
    if (allocations_left == 0)
        return true;
    allocations_left--;
    return false;
}
#else
constexpr bool refuse_allocation() noexcept { return false; }
#endif

// The runtime may answer a request for 0 bytes with null, which callers
// would take for exhaustion, and realloc(p, 0) may free p; ask for 1 byte
// instead so that 0 behaves like every other size.
size_t heap_size(unsigned size) noexcept { return size ? size : 1; }

}  // namespace

void* CorvidMalloc(unsigned size) noexcept
{
    if (refuse_allocation())
        return nullptr;
    return std::calloc(1, heap_size(size));
}

void* CorvidRealloc(void* block, unsigned size) noexcept
{
    if (!block)
        return CorvidMalloc(size);
    if (refuse_allocation())
        return nullptr;
    return std::realloc(block, heap_size(size));
}

void CorvidFree(void* block) noexcept
{
    std::free(block);
}

#if SABLEX_CHECKS
void mem_test_fail_after(long n) noexcept
{
    allocations_left = n < 0 ? -1 : n;
}
#endif
