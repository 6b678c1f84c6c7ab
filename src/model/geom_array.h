// Size-prefixed element blocks for the geometry's segment and point arrays,
// and the status results of the geometry's internal errors.
#ifndef SABLEX_MODEL_GEOM_ARRAY_H
#define SABLEX_MODEL_GEOM_ARRAY_H

#include <cstddef>

// An array block remembers its capacity in bytes, as a model array does, so
// that owners keep only the element count. Blocks are the model's memory
// handles (mem.h), whose prefix keeps the elements aligned. None of
// these raises.

// A zero-filled block of count elements of elem bytes, or null.
void* geom_array_new(size_t count, size_t elem) noexcept;
// Appends the first n elements of src after the first used elements of dst
// and returns dst, possibly moved. A null dst gives a new block of
// max(n, chunk) elements; otherwise the capacity grows to a whole number of
// chunks when it is too small. Null on failure (dst stays valid) or for a
// null src with n > 0.
void* geom_array_append(void* dst, const void* src, size_t elem, size_t used, size_t n,
                        size_t chunk) noexcept;
// A copy of the block with the same capacity, or null; a null block gives null.
void* geom_array_dup(const void* block) noexcept;
// Frees the block; null is ignored.
void geom_array_free(void* block) noexcept;
// The capacity in bytes; 0 for null.
size_t geom_array_bytes(const void* block) noexcept;

// Typed forms for the element records.
template <class T>
T* geom_array_new(size_t count) noexcept
{
    return static_cast<T*>(geom_array_new(count, sizeof(T)));
}
template <class T>
T* geom_array_append(T* dst, const T* src, size_t used, size_t n, size_t chunk) noexcept
{
    return static_cast<T*>(geom_array_append(dst, src, sizeof(T), used, n, chunk));
}
template <class T>
T* geom_array_dup(const T* block) noexcept
{
    return static_cast<T*>(geom_array_dup(static_cast<const void*>(block)));
}

// The model's internal errors end in a status result: -1 for functions that
// return a status, null for those that return a pointer. The reported text
// is shown nowhere, so the geometry returns the status alone.
constexpr int kGeomError = -1;

#endif
