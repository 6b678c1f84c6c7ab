// Seams of the stroke renderer.
#include "engine/stroke.h"

#include "engine/frame.h"

SPSshape* SPS_stroke_shape(SPSshape*, SPSpath*, const SPSgstate*)
{
    SPS_warning("sps: SPS_stroke_shape: stroking is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return nullptr;
}

int SPS_rectstroke_shape(const SPSmatrix*, double, double, double, double, const SPSmatrix*,
                         SPSgstate*)
{
    SPS_warning("sps: SPS_rectstroke_shape: stroke rendering is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}
