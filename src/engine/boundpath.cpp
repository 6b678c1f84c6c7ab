// Seam: the start-up reset of a module not built yet.
#include "engine/boundpath.h"

void SPS_init_boundpath() noexcept {}
