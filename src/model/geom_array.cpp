// Size-prefixed element blocks over the model's plain allocator.
#include "model/geom_array.h"

#include <cstdint>
#include <cstring>

#include "model/mem.h"

namespace {

// The prefix is 16 bytes so that doubles and point records after it stay
// aligned on every target.
struct alignas(16) Prefix {
    size_t bytes;
};

Prefix* prefix_of(const void* block)
{
    return const_cast<Prefix*>(static_cast<const Prefix*>(block) - 1);
}

// The plain allocator takes a 32-bit size: refuse what does not fit rather
// than wrap.
bool fits(size_t count, size_t elem, size_t* bytes)
{
    if (elem && count > (UINT32_MAX - sizeof(Prefix)) / elem)
        return false;
    *bytes = count * elem;
    return true;
}

void* new_bytes(size_t bytes)
{
    auto* p = static_cast<Prefix*>(CorvidMalloc(static_cast<unsigned>(bytes + sizeof(Prefix))));
    if (!p)
        return nullptr;
    p->bytes = bytes;
    return p + 1;
}

}  // namespace

void* geom_array_new(size_t count, size_t elem) noexcept
{
    size_t bytes;
    return fits(count, elem, &bytes) ? new_bytes(bytes) : nullptr;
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
        if (need > prefix_of(dst)->bytes) {
            auto* p = static_cast<Prefix*>(
                CorvidRealloc(prefix_of(dst), static_cast<unsigned>(need + sizeof(Prefix))));
            if (!p)
                return nullptr;
            p->bytes = need;
            dst = p + 1;
        }
    }
    if (n)
        std::memcpy(static_cast<char*>(dst) + used * elem, src, n * elem);
    return dst;
}

void* geom_array_dup(const void* block) noexcept
{
    if (!block)
        return nullptr;
    const size_t bytes = prefix_of(block)->bytes;
    void* copy = new_bytes(bytes);
    if (copy)
        std::memcpy(copy, block, bytes);
    return copy;
}

void geom_array_free(void* block) noexcept
{
    if (block)
        CorvidFree(prefix_of(block));
}

size_t geom_array_bytes(const void* block) noexcept
{
    return block ? prefix_of(block)->bytes : 0;
}
