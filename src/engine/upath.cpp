// User paths: the record's release, and seams for creation and
// re-expression under the CTM.
#include "engine/upath.h"

#include "engine/frame.h"
#include "engine/path.h"
#include "engine/shape.h"

SPSuserpath* SPS_newupath() noexcept
{
    SPS_seterror(SPS_EUNDEFINED);
    return nullptr;
}

void SPSdeleteupath(SPSuserpath* u)
{
    if (!u)
        return;
    SPS_kill_path(u->path);
    SPSdeleteshape(u->shape);
    SPS_FREE(u);
}

SPSuserpath* SPS_copyupath(const SPSuserpath*) noexcept
{
    SPS_seterror(SPS_EUNDEFINED);
    return nullptr;
}
