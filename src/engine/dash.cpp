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

void SPS_kill_dash(SPSgstate* gs) { gs->dash = nullptr; }

void SPS_dash_addref(SPSdashpattern*) {}

SPSpath* SPS_dashpath(SPSpath* path, const SPSmatrix*)
{
    if (path)
        path->refcount++;
    return path;
}
