// Seam: the start-up reset of a module not built yet.
#include "engine/span.h"

void SPS_init_span() noexcept {}
