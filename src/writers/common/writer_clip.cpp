// The writers' shared clip callback and point buffer.
#include "writers/common/writer_clip.h"

#include "api/options.h"
#include "model/dl_clipstack.h"

int writer_clip_push(MrwRenderer*, const MrwClipAttr* clip, const MrwRect* box,
                     MrwRect*) noexcept
{
    if (opt_get_clipping())
        clipstack_push(clip, const_cast<MrwRect*>(box));
    return 0;
}

double* writer_point_buffer() noexcept
{
    // Static storage, so each call returns the same address, and flattening a new contour
    // overwrites the points of the one before.
    static double points[WRITER_POINT_DOUBLES];
    return points;
}
