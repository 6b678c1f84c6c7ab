// Seam: the start-up reset of a module not built yet.
#include "engine/span.h"

#include "engine/frame.h"

SPSshape* SPS_recttoshape(SPSshape*, const SPSmatrix*, double, double, double, double)
{
    SPS_warning("sps: SPS_recttoshape: span emission is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return nullptr;
}

void SPS_init_span() noexcept {}
