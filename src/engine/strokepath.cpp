// Seam: the start-up reset of a module not built yet.
#include "engine/strokepath.h"

void SPS_init_strokepath() noexcept {}
