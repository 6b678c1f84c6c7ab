// Seam: the start-up reset of a module not built yet.
#include "engine/cache.h"

#include "engine/frame.h"

namespace {
int cache_limits[3];
}  // namespace

void SPS_init_cache() noexcept {}

int SPSsetcacheparams(int size, int lower, int upper)
{
    if (size < 0 || lower < 0 || upper < 0) {
        SPS_seterror(SPS_ERANGECHECK);
        return -1;
    }
    cache_limits[0] = size;
    cache_limits[1] = lower;
    cache_limits[2] = upper;
    return 0;
}

int SPScurrentcacheparams(int* size, int* lower, int* upper)
{
    *size = cache_limits[0];
    *lower = cache_limits[1];
    *upper = cache_limits[2];
    return 0;
}
