// Seam: the dither tables' start-up reset.
#include "devices/dither.h"

void SPS_clear_dither_tables() noexcept {}
