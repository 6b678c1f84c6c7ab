// Seam: the start-up reset of a module not built yet.
#include "engine/strokeoutline.h"

void SPS_init_strokeoutline() noexcept {}
