// Conversions into segment paths and the exact equality of two paths.
#include "model/path_convert.h"

#include "model/geom_array.h"

namespace {

// A one-contour path of n segments filled by fill(segment, index).
template <class Fill>
int build_contour(MrwContour* path, uint32_t n, int closed, Fill fill)
{
    // path_init keeps the flags, so they are set afresh here. Both steps come before the
    // allocation, so a failure leaves an empty path with no array.
    path_init(path);
    path->flags = closed ? MRW_CONTOUR_CLOSED : 0;
    if (n == 0)
        return 0;
    MrwSegment* segs = geom_array_new<MrwSegment>(n);
    if (!segs)
        return kGeomError;
    for (uint32_t i = 0; i < n; i++)
        fill(segs[i], i);
    path->segs = segs;
    path->count = n;
    return 0;
}

bool same_contour(const MrwContour& a, const MrwContour& b)
{
    if (a.count != b.count || (a.flags & MRW_CONTOUR_CLOSED) != (b.flags & MRW_CONTOUR_CLOSED))
        return false;
    for (uint32_t i = 0; i < a.count; i++) {
        const MrwSegment &p = a.segs[i], &q = b.segs[i];
        if ((p.flags & MRW_SEG_CURVE) != (q.flags & MRW_SEG_CURVE) || !pt_equal(&p.point, &q.point))
            return false;
        // Control points mean nothing on a straight stretch, so a difference there does not make
        // the contours unequal.
        if ((p.flags & MRW_SEG_CURVE) && (!pt_equal(&p.ctrl1, &q.ctrl1) || !pt_equal(&p.ctrl2, &q.ctrl2)))
            return false;
    }
    return true;
}

}  // namespace

int curves_get_path(MrwContour** out, MrwCurvesData* curves) noexcept
{
    if (curves->path.count == 0) {
        // curves_build_path starts with path_init, which forgets the array pointer, so an old
        // array has to go first. A failed build leaves count at 0, and the next call tries again.
        geom_array_free(curves->path.segs);
        if (curves_build_path(&curves->path, curves) < 0)
            return kGeomError;
    }
    *out = &curves->path;
    return 0;
}

int curves_build_path(MrwContour* path, const MrwCurvesData* curves) noexcept
{
    if (curves->count && !curves->points) {
        path_init(path);
        return kGeomError;
    }
    const uint32_t n = curves->count;
    return build_contour(path, n, curves->flags & MRW_CONTOUR_CLOSED, [&](MrwSegment& s, uint32_t j) {
        const MrwCurvePoint& c = curves->points[j];
        // The index wraps, so the last point takes the first as its neighbour: with n = 4, j = 3
        // gives 0.
        const MrwCurvePoint& next = curves->points[(j + 1) % n];
        s = {{c.x, c.y}, {0, 0}, {0, 0}, 0};
        if (c.out_dx != 0 || c.out_dy != 0 || c.in_dx != 0 || c.in_dy != 0) {
            // Both handles are offsets: out is added to this point, in is subtracted from the
            // next. From (0, 0) to (10, 0) with out (1, 2) and in (3, 0), the controls are (1, 2)
            // and (7, 0).
            s.ctrl1 = {c.x + c.out_dx, c.y + c.out_dy};
            s.ctrl2 = {next.x - c.in_dx, next.y - c.in_dy};
            s.flags = MRW_SEG_CURVE;
        }
    });
}

int bezier_to_path(MrwContour* path, const MrwPointList* list, int closed) noexcept
{
    const uint32_t count = list->count;
    if (count && !list->points) {
        path_init(path);
        return kGeomError;
    }
    // One segment for each started group of three: 7 entries of an open list give 3 points, 6 of a
    // closed one give 2. The 64-bit sum keeps the + 2 from wrapping at the largest counts.
    const uint32_t n = static_cast<uint32_t>((uint64_t(count) + 2) / 3);
    // Entries past the list (a malformed count) read as the point itself.
    auto entry = [&](uint64_t k, uint64_t fallback) { return list->points[k < count ? k : fallback]; };
    const int r = build_contour(path, n, closed, [&](MrwSegment& s, uint32_t i) {
        const uint64_t k = 3 * uint64_t(i);
        s = {entry(k, k), entry(k + 1, k), entry(k + 2, k), MRW_SEG_CURVE};
    });
    // No stretch follows the last point of an open contour, so its curve bit goes. With 7 entries
    // the point is already entry 6; with 8 it moves from entry 6 to entry 7.
    if (r == 0 && n && !closed) {
        MrwSegment& last = path->segs[n - 1];
        last.point = list->points[count - 1];
        last.flags = 0;
    }
    return r;
}

int points_to_path(MrwContour* path, const MrwPointList* list, int closed) noexcept
{
    if (list->count && !list->points) {
        path_init(path);
        return kGeomError;
    }
    return build_contour(path, list->count, closed, [&](MrwSegment& s, uint32_t i) {
        s = {list->points[i], {0, 0}, {0, 0}, 0};
    });
}

int path_equal(const MrwContour* a, const MrwContour* b, int compare_open) noexcept
{
    // Equal chain lengths make the loop below end on both paths at once, so no contour is left
    // uncompared.
    if (!a || !b || contour_count(a) != contour_count(b))
        return 0;
    if (!compare_open && (!(a->flags & MRW_CONTOUR_CLOSED) || !(b->flags & MRW_CONTOUR_CLOSED)))
        return 0;
    for (; a && b; a = a->next, b = b->next) {
        if ((a->count || b->count) && (!a->segs || !b->segs))
            return 0;
        if (!same_contour(*a, *b))
            return 0;
    }
    return 1;
}

int contour_count(const MrwContour* path) noexcept
{
    int n = 1;
    for (const MrwContour* c = path->next; c; c = c->next)
        n++;
    return n;
}
