// Seam: the start-up reset of a module not built yet.
#include "engine/edgemap.h"

void SPS_init_edgemap() noexcept {}
