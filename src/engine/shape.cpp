// Shapes: records and reference counting.
#include "engine/shape.h"

#include <climits>

#include "engine/frame.h"

SPSshape* SPSnewshape() noexcept
{
    auto* s = static_cast<SPSshape*>(SPS_MALLOC(sizeof(SPSshape)));
    if (!s) {
        SPS_seterror(SPS_EVMERROR);
        return nullptr;
    }
    s->refcount = 1;
    s->flags = 0;
    s->xmin = s->ymin = INT32_MAX;
    s->xmax = s->ymax = INT32_MIN;
    s->count = s->capacity = 0;
    s->spans = s->end = nullptr;
    s->total = 0;
    return s;
}

int SPSdeleteshape(SPSshape* shape)
{
    if (!shape)
        return 0;
    if (shape->refcount < 1)
        panic("SPSdeleteshape: reference count of shape is nonpositive.\n");
    if (--shape->refcount == 0) {
        SPS_FREE(shape->spans);
        SPS_FREE(shape);
    }
    return 0;
}

int SPS_cliptoshape(int)
{
    SPS_warning("sps: SPS_cliptoshape: scan conversion is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}

int SPS_shapetopath(SPSshape*)
{
    SPS_warning("sps: SPS_shapetopath: the edge map is not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}

int SPS_fillshape(SPSshape*)
{
    SPS_warning("sps: SPS_fillshape: shapes are not built yet.\n");
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}

namespace {
SPSshape* not_built(const char* name)
{
    SPS_warning("sps: %s: scan conversion is not built yet.\n", name);
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return nullptr;
}
}  // namespace

SPSshape* SPS_fillpathshape(SPSshape*) { return not_built("SPS_fillpathshape"); }
SPSshape* SPS_eofillpathshape(SPSshape*) { return not_built("SPS_eofillpathshape"); }
SPSshape* SPS_strokepathshape(SPSshape*) { return not_built("SPS_strokepathshape"); }

void SPS_init_shape() noexcept {}
