// Typed element blocks for the geometry, kept as the model's memory
// handles: a handle is the address of its data and remembers its size.
#include "model/geom_array.h"

#include <cstdint>
#include <cstring>

#include "model/mem.h"

namespace {

// Handles take a 32-bit size: refuse what does not fit rather than wrap.
bool fits(size_t count, size_t elem, size_t* bytes)
{
    if (elem && count > UINT32_MAX / elem)
        return false;
    *bytes = count * elem;
    return true;
}

MemHandle handle_of(const void* block)
{
    return static_cast<MemHandle>(const_cast<void*>(block));
}

}  // namespace

void* geom_array_new(size_t count, size_t elem) noexcept
{
    size_t bytes;
    return fits(count, elem, &bytes) ? mem_lock(mem_alloc(static_cast<unsigned>(bytes))) : nullptr;
}

void* geom_array_append(void* dst, const void* src, size_t elem, size_t used, size_t n,
                        size_t chunk) noexcept
{
    if (!src && n)
        return nullptr;
    if (chunk == 0)
        chunk = 1;
    if (!dst) {
        used = 0;
        dst = geom_array_new(n > chunk ? n : chunk, elem);
        if (!dst)
            return nullptr;
    } else {
        size_t need;
        if (used + n < used || !fits((used + n + chunk - 1) / chunk * chunk, elem, &need))
            return nullptr;
        if (need > mem_size(handle_of(dst))) {
            MemHandle grown = mem_realloc(handle_of(dst), static_cast<unsigned>(need));
            if (!grown)
                return nullptr;
            dst = mem_lock(grown);
        }
    }
    if (n)
        std::memcpy(static_cast<char*>(dst) + used * elem, src, n * elem);
    return dst;
}

void* geom_array_dup(const void* block) noexcept
{
    return block ? mem_lock(mem_dup(handle_of(block))) : nullptr;
}

void geom_array_free(void* block) noexcept
{
    mem_free(handle_of(block));
}

size_t geom_array_bytes(const void* block) noexcept
{
    return block ? mem_size(handle_of(block)) : 0;
}
