// Seam: the start-up reset of a module not built yet.
#include "engine/pathalg.h"

void SPS_init_pathalg() noexcept {}
