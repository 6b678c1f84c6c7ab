// Stand-in geometry operations for the attribute block (see attr_geom.h).
#include "model/attr_geom.h"

namespace {

// Taking p by value lets path_transform assign the result back over the point it came from.
MrwPoint map(const MrwMatrix& m, MrwPoint p) noexcept
{
    return {m.a * p.x + m.b * p.y + m.tx, m.c * p.x + m.d * p.y + m.ty};
}

// A contour's segments and chained blocks are model arrays and handles,
// whose handle is the address of their data.
MemHandle handle_of(void* data) noexcept
{
    return static_cast<MemHandle>(data);
}

}  // namespace

void mat_multiply(const MrwMatrix* m1, const MrwMatrix* m2, MrwMatrix* out) noexcept
{
    // Both inputs are copied before out is written, so out may alias either. Order matters:
    // scaling by 2 and then shifting by 5 gives tx = 5, the reverse gives tx = 10.
    const MrwMatrix x = *m1, y = *m2;
    *out = {y.a * x.a + y.b * x.c,          y.a * x.b + y.b * x.d,
            y.c * x.a + y.d * x.c,          y.c * x.b + y.d * x.d,
            y.a * x.tx + y.b * x.ty + y.tx, y.c * x.tx + y.d * x.ty + y.ty};
}

void path_init(MrwContour* path) noexcept
{
    // Nothing is released here, so a path that still owns segments needs path_free first.
    path->count = 0;
    path->segs = nullptr;
    path->next = nullptr;
}

void path_free(MrwContour* path) noexcept
{
    // The first contour belongs to its owner, so only its segments are freed; its fields keep
    // their old values until path_init.
    array_free(handle_of(path->segs));
    for (MrwContour* contour = path->next; contour;) {
        // The link is read before the block holding it is freed.
        MrwContour* next = contour->next;
        array_free(handle_of(contour->segs));
        mem_free(handle_of(contour));
        contour = next;
    }
}

int path_transform(MrwContour* path, const MrwMatrix* m) noexcept
{
    for (MrwContour* contour = path; contour && contour->segs; contour = contour->next) {
        MrwSegment* s = contour->segs;
        for (std::uint32_t i = 0; i < contour->count; i++) {
            s[i].point = map(*m, s[i].point);
            if (s[i].flags & MRW_SEG_CURVE) {
                s[i].ctrl1 = map(*m, s[i].ctrl1);
                s[i].ctrl2 = map(*m, s[i].ctrl2);
            }
        }
    }
    return 0;
}
