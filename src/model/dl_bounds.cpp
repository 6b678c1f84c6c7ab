// Bounding boxes of cubic segments, contours and segment paths.
#include "model/dl_bounds.h"

namespace {

void grow(MrwRect* box, const MrwPoint& p)
{
    if (p.x < box->xmin)
        box->xmin = p.x;
    if (p.x > box->xmax)
        box->xmax = p.x;
    if (p.y < box->ymin)
        box->ymin = p.y;
    if (p.y > box->ymax)
        box->ymax = p.y;
}

// Grows [lo, hi] by the extremes of one coordinate of the cubic strictly
// inside (0, 1), when its control values leave the range.
void grow_axis(double p0, double c1, double c2, double p3, double* lo, double* hi)
{
    // A cubic stays within the range of its four control values. The caller has already put both
    // end points in the box, so two inner values within it leave nothing to add.
    if (c1 >= *lo && c1 <= *hi && c2 >= *lo && c2 <= *hi)
        return;
    // Coefficients of a*t^3 + b*t^2 + c*t + p0; the extremes are the roots of its derivative.
    // Values 0, 6, 4, 2 give a = 8, b = -24, c = 18 and roots 0.5 and 1.5. Only 0.5 lies on the
    // curve, where the value is 4, so hi rises from 2 to 4 and not to 6.
    const double a = p3 - 3 * c2 + 3 * c1 - p0;
    const double b = 3 * (c2 - 2 * c1 + p0);
    const double c = 3 * (c1 - p0);
    double r[2];
    const int n = solve_quadratic(3 * a, 2 * b, c, &r[0], &r[1]);
    for (int i = 0; i < n; i++) {
        const double t = r[i];
        if (!(t > 0 && t < 1))
            continue;
        const double v = ((a * t + b) * t + c) * t + p0;
        if (v < *lo)
            *lo = v;
        if (v > *hi)
            *hi = v;
    }
}

// Grows box by every stretch of one contour.
void contour_into(const MrwContour& c, MrwRect* box)
{
    if (!c.segs || c.count == 0)
        return;
    const bool closed = c.flags & MRW_CONTOUR_CLOSED;
    for (uint32_t i = 0; i < c.count; i++) {
        const MrwSegment& s = c.segs[i];
        grow(box, s.point);
        const bool last = i + 1 == c.count;
        if (last && !closed)
            break;
        // The last segment of a closed contour runs back to the first; in an open one its control
        // points are not used.
        const MrwSegment& next = c.segs[last ? 0 : i + 1];
        if (s.flags & MRW_SEG_CURVE)
            bez_segment_bbox(&s.point, &s.ctrl1, &s.ctrl2, &next.point, box);
    }
}

}  // namespace

void bez_segment_bbox(const MrwPoint* p0, const MrwPoint* c1, const MrwPoint* c2,
                      const MrwPoint* p3, MrwRect* box) noexcept
{
    grow(box, *p0);
    grow(box, *p3);
    grow_axis(p0->x, c1->x, c2->x, p3->x, &box->xmin, &box->xmax);
    grow_axis(p0->y, c1->y, c2->y, p3->y, &box->ymin, &box->ymax);
}

int contour_extent(const MrwContour* contour, MrwRect* out) noexcept
{
    if (!contour || !contour->segs || contour->count == 0)
        return -1;
    // Starting from a real point keeps the origin out of the box.
    const MrwPoint& p = contour->segs[0].point;
    *out = {p.x, p.y, p.x, p.y};
    contour_into(*contour, out);
    return 0;
}

int path_bbox(const MrwContour* path, MrwRect* out) noexcept
{
    if (contour_extent(path, out) < 0)
        return -1;
    for (const MrwContour* c = path->next; c; c = c->next)
        contour_into(*c, out);
    return 0;
}
