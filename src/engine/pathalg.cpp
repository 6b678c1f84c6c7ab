// Seam: the start-up reset of a module not built yet.
#include "engine/pathalg.h"

#include "engine/frame.h"

SPSpath* SPS_selfunionpath(SPSpath*, int)
{
    SPS_warning("sps: SPS_selfunionpath: the path algebra is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return nullptr;
}

int32_t SPSunionpath() noexcept
{
    SPS_warning("sps: SPSunionpath: the path algebra is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}

int32_t SPSeounionpath() noexcept
{
    SPS_warning("sps: SPSeounionpath: the path algebra is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}

void SPS_init_pathalg() noexcept {}
