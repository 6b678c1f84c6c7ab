// Runs random contours through the model's clipper, walkers, arrows and
// curve cutting: the first bytes pick the flags and the clip rectangle, the
// rest become points, some of them curves.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/arrow.h"
#include "model/bezier.h"
#include "model/clipper.h"
#include "model/geom_array.h"
#include "model/path.h"

namespace {

// Reads a signed 16-bit value in 64ths, giving -512 to 511.984375. The memcpy is there because p
// may be at an odd address.
double coord(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v / 64.0;
}

// Traps instead of using assert, so a broken rule stops the run even in builds with NDEBUG.
void require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The conversion cuts toward zero: 1.239 becomes 123 and -1.239 becomes -123.
int hundredths(double v) { return static_cast<int>(v * 100); }

// Clips the same points as a polygon, as open lines and as a contour, and checks the bounds and
// counts of the first two results. The output arrays are not freed here; the entry point calls
// clip_reset at the end.
void clip_checks(const MrwContour& c, const MrwRect& rect, bool closed)
{
    std::vector<double> xs, ys;
    for (uint32_t i = 0; i < c.count; i++) {
        xs.push_back(c.segs[i].point.x);
        ys.push_back(c.segs[i].point.y);
    }
    const int n = int(c.count);
    int *ox, *oy, *runs;
    // One unit of slack on each side absorbs the truncation and the rounding of computed
    // intersections.
    const int lo_x = hundredths(rect.xmin) - 1, hi_x = hundredths(rect.xmax) + 1;
    const int lo_y = hundredths(rect.ymin) - 1, hi_y = hundredths(rect.ymax) + 1;
    if (clip_polygon(n, xs.data(), ys.data(), rect.xmin, rect.xmax, rect.ymin, rect.ymax, hundredths,
                     hundredths, &ox, &oy, &runs) == 1) {
        require(runs[0] >= 0 && runs[0] <= 3 * n);
        for (int i = 0; i < runs[0]; i++)
            require(ox[i] >= lo_x && ox[i] <= hi_x && oy[i] >= lo_y && oy[i] <= hi_y);
    }
    const int nruns = clip_lines(n, xs.data(), ys.data(), rect.xmin, rect.xmax, rect.ymin, rect.ymax,
                                 hundredths, hundredths, &ox, &oy, &runs);
    int total = 0;
    for (int k = 0; k < nruns; k++) {
        require(runs[k] >= 2);
        total += runs[k];
    }
    // n points make at most n - 1 segments, and each can add no more than its two ends.
    require(total <= 2 * n);
    // Clipping changes its contour, and the later checks still need c as it was built.
    MrwContour copy;
    if (path_copy(&copy, &c) == 0)
        clip_contour(&copy, &rect, closed);
    path_free(&copy);
}

// Splits at levels 0 to 2 only, whatever the curve, so the depth of the walk does not depend on
// the input.
int split_shallow(int level, double, double, double, double, double, double, double, double, double, void*)
{
    return level < 3;
}
int stop(void*) { return 1; }
int corner(const MrwSegment*, MrwAngle, MrwAngle, void*) { return 0; }

void walk_checks(const MrwContour& c, const MrwRect& box)
{
    path_walk_setup(&box);
    require(path_walk(&c, corner, nullptr) == 0);
    // The miter bounds are written to a copy, since box is needed unchanged for the second walk
    // setup.
    MrwRect grown = box;
    contour_miter_bounds(&c, 0.5, &grown);
    MrwPointList pts, bez;
    // A result of 1 means the curve list is used, 0 the plain points. Both lists are released at
    // the end on every path, including failure.
    const int r = contour_to_bezier(&c, &pts, &bez);
    if (r == 1) {
        bez_walk_setup(&box);
        if (!(c.flags & MRW_CONTOUR_CLOSED))
            bez_walk(&bez, split_shallow, stop, nullptr);
        MrwArrowHead a, b;
        MrwPointList out{};
        if (!(c.flags & MRW_CONTOUR_CLOSED) && arrow_add_to_bezier(&bez, 3, 0.5, &a, &b, &out) == 1)
            geom_array_free(out.points);
    } else if (r == 0) {
        MrwArrowHead a, b;
        MrwPointList out{};
        if (arrow_add_to_points(&pts, 3, 0.5, &a, &b, &out) == 1)
            geom_array_free(out.points);
        ptlist_miter_bounds(pts.points, pts.count, 0.5, c.flags & MRW_CONTOUR_CLOSED, &grown);
    }
    geom_array_free(pts.points);
    geom_array_free(bez.points);
}

void cut_check(const MrwCubic& a, const MrwCubic& b)
{
    MrwCubic pieces[MRW_MAX_PIECES];
    int flags[MRW_MAX_PIECES];
    const int n = bez_split_at_crossings(&a, &b, pieces, flags);
    // The range test comes first, so flags[n] is read only for a checked n. The entry after the
    // last crossing must be the end mark; with no crossings that is flags[0].
    require(n >= 0 && n <= MRW_MAX_CROSSINGS && flags[n] == MRW_CROSS_NONE);
}

// Each stretch against the next one and against the rectangle's edges, as
// the cropping pass cuts outlines.
void curve_checks(const MrwContour& c, const MrwRect& r)
{
    const MrwPoint corners[4] = {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmax, r.ymax}, {r.xmin, r.ymax}};
    for (uint32_t i = 0; i + 1 < c.count; i++) {
        const MrwSegment& s = c.segs[i];
        const MrwSegment& e = c.segs[i + 1];
        // Both control points come from the segment the stretch starts at. The curve flag is not
        // consulted, so stretches marked as straight are cut as cubics too.
        const MrwCubic a{{s.point, s.ctrl1, s.ctrl2, e.point}};
        if (i + 2 < c.count)
            cut_check(a, {{e.point, e.ctrl1, e.ctrl2, c.segs[i + 2].point}});
        for (int k = 0; k < 4; k++) {
            const MrwPoint& p = corners[k];
            const MrwPoint& q = corners[(k + 1) % 4];
            // Doubling the end points gives a cubic that runs straight along the edge.
            cut_check(a, {{p, p, q, q}});
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9 || size > 4096)
        return 0;
    const uint8_t flags = data[0];
    MrwRect rect{coord(data + 1), coord(data + 3), coord(data + 5), coord(data + 7)};
    MrwRect ordered;
    // The input may give the corners in either order, while the clipping checks rely on min not
    // exceeding max.
    rect_normalize(&rect, &ordered);
    const uint8_t* p = data + 9;
    const size_t left = size - 9;
    // Each point takes six bytes: its position and one control offset.
    const uint32_t n = static_cast<uint32_t>(left / 6);
    if (n == 0)
        return 0;
    MrwContour c{(flags & 1u) ? MRW_CONTOUR_CLOSED : 0u, n, geom_array_new<MrwSegment>(n), nullptr};
    if (!c.segs)
        return 0;
    for (uint32_t i = 0; i < n; i++, p += 6) {
        const MrwPoint pt{coord(p), coord(p + 2)};
        const double d = coord(p + 4);
        // The curve choice reuses the lowest bit of the offset's first byte, and flag bit 2 must
        // allow it. Up to five leftover bytes at the end of the input are ignored.
        const bool curve = (flags & 2u) && (p[4] & 1);
        c.segs[i] = {pt, {pt.x + d, pt.y - d}, {pt.x - d, pt.y + d}, curve ? MRW_SEG_CURVE : 0u};
    }
    clip_checks(c, ordered, c.flags & MRW_CONTOUR_CLOSED);
    MrwPointList pts, bez;
    if (contour_to_bezier(&c, &pts, &bez) >= 0) {
        const MrwPointList& all = bez.points ? bez : pts;
        MrwRect box;
        // The box must be taken before the lists are freed, because all refers to one of them.
        // walk_checks converts the contour again for itself.
        ptlist_bbox(all.count, all.points, &box);
        geom_array_free(pts.points);
        geom_array_free(bez.points);
        walk_checks(c, box);
    }
    curve_checks(c, ordered);
    path_free(&c);
    clip_reset();
    geom_reset();
    return 0;
}
