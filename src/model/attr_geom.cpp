// Stand-in geometry operations for the attribute block (see attr_geom.h).
#include "model/attr_geom.h"

namespace {

MrwPoint map(const MrwMatrix& m, MrwPoint p) noexcept
{
    return {m.a * p.x + m.b * p.y + m.tx, m.c * p.x + m.d * p.y + m.ty};
}

}  // namespace

void mat_multiply(const MrwMatrix* m1, const MrwMatrix* m2, MrwMatrix* out) noexcept
{
    const MrwMatrix x = *m1, y = *m2;
    *out = {y.a * x.a + y.b * x.c,          y.a * x.b + y.b * x.d,
            y.c * x.a + y.d * x.c,          y.c * x.b + y.d * x.d,
            y.a * x.tx + y.b * x.ty + y.tx, y.c * x.tx + y.d * x.ty + y.ty};
}

int path_init(MrwContour* path) noexcept
{
    path->count = 0;
    path->segments = nullptr;
    path->next = nullptr;
    return 0;
}

int path_free(MrwContour* path) noexcept
{
    array_free(path->segments);
    for (MemHandle h = path->next; h;) {
        auto* contour = mem_lock_as<MrwContour>(h);
        MemHandle next = contour->next;
        array_free(contour->segments);
        mem_free(h);
        h = next;
    }
    return 0;
}

int path_transform(MrwContour* path, const MrwMatrix* m) noexcept
{
    for (MrwContour* contour = path; contour && contour->segments;
         contour = mem_lock_as<MrwContour>(contour->next)) {
        auto* s = mem_lock_as<MrwSegment>(contour->segments);
        for (std::uint32_t i = 0; i < contour->count; i++) {
            s[i].point = map(*m, s[i].point);
            if (s[i].flags & 1) {
                s[i].ctrl1 = map(*m, s[i].ctrl1);
                s[i].ctrl2 = map(*m, s[i].ctrl2);
            }
        }
    }
    return 0;
}
