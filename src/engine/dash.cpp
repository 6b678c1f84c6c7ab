// Seams of the dash module.
#include "engine/dash.h"

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"

int SPSsetdash(const double* elements, int n, double)
{
    if (!elements || n == 0) {
        SPS_gstate.dash = nullptr;
        return 0;
    }
    SPS_warning("sps: SPSsetdash: dash patterns are not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}

int SPScurrentdash(double*, int* n, double* offset)
{
    *n = 0;
    *offset = 0.0;
    return 0;
}

SPSpath* SPS_dashpath(SPSpath* path, SPSgstate* gs)
{
    if (!gs->dash && path) {
        path->refcount++;
        return path;
    }
    SPS_warning("sps: SPS_dashpath: dash patterns are not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return nullptr;
}

void SPS_kill_dash(SPSgstate* gs) { gs->dash = nullptr; }

void SPS_dash_addref(SPSdashpattern*) {}
