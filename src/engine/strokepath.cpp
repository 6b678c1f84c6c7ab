// Seam: the start-up reset of a module not built yet.
#include "engine/strokepath.h"

#include "engine/frame.h"

SPSpath* SPS_strokepath(SPSpath*, SPSgstate*)
{
    SPS_warning("sps: SPS_strokepath: the stroker is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return nullptr;
}

void SPS_init_strokepath() noexcept {}
