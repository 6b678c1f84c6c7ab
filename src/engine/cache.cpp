// Seam: the start-up reset of a module not built yet.
#include "engine/cache.h"

void SPS_init_cache() noexcept {}
