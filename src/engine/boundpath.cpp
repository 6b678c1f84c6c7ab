// Seam: the start-up reset of a module not built yet.
#include "engine/boundpath.h"

#include "engine/frame.h"

SPSpath* SPSboundpath(SPSpath*)
{
    SPS_warning("sps: SPSboundpath: path bounding is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return nullptr;
}

void SPS_init_boundpath() noexcept {}
