// The vector writers' shared flattening buffer.
#include "writers/common/point_buffer.h"

#include <cstdlib>

namespace {
double* g_points = nullptr;
std::size_t g_capacity = 0;  // doubles
}  // namespace

double* point_buffer_reserve(std::size_t doubles) noexcept
{
    if (doubles <= g_capacity)
        return g_points;
    // Doubling keeps the number of moves small for long contours.
    std::size_t want = g_capacity ? g_capacity : 1024;
    while (want < doubles) {
        if (want > (static_cast<std::size_t>(-1) / sizeof(double)) / 2)
            return nullptr;
        want *= 2;
    }
    auto* grown = static_cast<double*>(std::realloc(g_points, want * sizeof(double)));
    if (!grown)
        return nullptr;
    g_points = grown;
    g_capacity = want;
    return g_points;
}

void point_buffer_release() noexcept
{
    std::free(g_points);
    g_points = nullptr;
    g_capacity = 0;
}
