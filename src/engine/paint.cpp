// Seams of the path and paint entry points.
#include "engine/paint.h"

#include "engine/frame.h"

int SPSstrokepath()
{
    SPS_warning("sps: SPSstrokepath: stroking is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}
