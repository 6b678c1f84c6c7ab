// Seam: the start-up reset of a module not built yet.
#include "engine/strokeoutline.h"

#include "engine/frame.h"

SPSpath* SPS_strokeoutline_experimental(SPSpath*, SPSgstate*)
{
    SPS_warning("sps: SPS_strokeoutline_experimental: the outline stroker is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return nullptr;
}

void SPS_init_strokeoutline() noexcept {}
