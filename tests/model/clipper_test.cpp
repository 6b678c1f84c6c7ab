// The rectangle clipper: segments against a parametric reference, runs of
// polylines, polygons against a Sutherland-Hodgman clip, and contours.
#include "model/clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "model/geom_array.h"
#include "model/mem.h"

namespace {

// Checks clip_one_line, clip_one_edge, clip_lines, clip_polygon and clip_contour against
// hand-worked cases and against two independent clippers written here, a parametric one for
// segments and a Sutherland-Hodgman one for polygons. Small wrappers clip to the square from 0 to
// 10 and copy the output arrays into vectors before anything is compared. The clipper hands out
// int points through a conversion callback: this one truncates, which suits cases with
// whole-number results, while milli keeps thousandths for the area comparison. Buffers survive
// from call to call, so the test of failed allocation begins with clip_reset.
int ident(double v) { return static_cast<int>(v); }
// Rounds to the nearest thousandth instead of truncating, so 1.2346 becomes 1235 and a coordinate
// is off by at most half a thousandth.
int milli(double v) { return static_cast<int>(std::lround(v * 1000)); }

struct Clipped {
    int visible;
    double x0, y0, x1, y1;
    int start_inside, end_inside;
};

Clipped clip10(double x0, double y0, double x1, double y1)
{
    // Zeroed so that the coordinates hold defined values even if an invisible segment leaves them
    // unwritten. The region code is dropped here, as only clip_one_edge takes it.
    Clipped c{};
    unsigned code;
    c.visible = clip_one_line(x0, y0, x1, y1, 0, 10, 0, 10, &c.x0, &c.y0, &c.x1, &c.y1,
                              &c.start_inside, &c.end_inside, &code);
    return c;
}

TEST(ClipSegment, TableOfCases)
{
    // The two touching rows are the same line in opposite directions: passing through (0, 0) is
    // visible one way and invisible the other. From (-1, -1) to (1, 5) the slope is 3, so x = 0 is
    // met at y = 2. From (5, 5) to (-1, -3) y reaches 0 after 5/8 of the way, at x = 5 - 6 * 5/8 =
    // 1.25.
    struct Case {
        const char* what;
        double x0, y0, x1, y1;
        int visible;
        double cx0, cy0, cx1, cy1;
        int start_inside, end_inside;
    } cases[] = {
        // what, segment, visible, clipped segment, start inside, end inside
        {"across", -5, 5, 15, 5, 1, 0, 5, 10, 5, 0, 0},
        {"inside", 2, 2, 8, 8, 1, 2, 2, 8, 8, 1, 1},
        {"touching a corner on its right", -5, 5, 5, -5, 1, 0, 0, 0, 0, 0, 0},
        {"touching a corner on its left", 5, -5, -5, 5, 0, 0, 0, 0, 0, 0, 0},
        {"outside the corner", -5, 4, 4, -5, 0, 0, 0, 0, 0, 0, 0},
        {"beyond one edge", -5, 1, -1, 9, 0, 0, 0, 0, 0, 0, 0},
        {"corner region to inside, left edge", -1, -1, 1, 5, 1, 0, 2, 1, 5, 0, 1},
        {"inside to corner region, bottom edge", 5, 5, -1, -3, 1, 5, 5, 1.25, 0, 1, 0},
        {"corner to corner through the corner", -1, -1, 11, 11, 1, 0, 0, 10, 10, 0, 0},
        {"band to band outside the corner", -5, 8, 2, 15, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Clipped r = clip10(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(r.visible, c.visible);
        EXPECT_EQ(r.start_inside, c.start_inside);
        EXPECT_EQ(r.end_inside, c.end_inside);
        // For a rejected segment only the three flags are promised, so its coordinates are not
        // compared.
        if (c.visible) {
            EXPECT_DOUBLE_EQ(r.x0, c.cx0);
            EXPECT_DOUBLE_EQ(r.y0, c.cy0);
            EXPECT_DOUBLE_EQ(r.x1, c.cx1);
            EXPECT_DOUBLE_EQ(r.y1, c.cy1);
        }
    }
}

// Parametric (Liang-Barsky) clip of a segment, the reference for random
// segments, which never touch a corner exactly.
bool reference_clip(double x0, double y0, double x1, double y1, double xmin, double xmax, double ymin,
                    double ymax, double* out)
{
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    // Each pair states one edge as t * p <= q. From (-5, 5) to (15, 5) against 0 to 10, the left
    // edge gives -5 / -20 = 0.25 and the right edge 15 / 20 = 0.75, which leaves x from 0 to 10.
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {x0 - xmin, xmax - x0, y0 - ymin, ymax - y0};
    for (int i = 0; i < 4; i++) {
        // The segment runs parallel to this edge, so dividing by p is impossible: it is either
        // wholly beyond the edge or not limited by it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the segment is entering through this edge, so the latest entry
        // counts; otherwise it is leaving and the earliest exit counts.
        if (p[i] < 0)
            t0 = std::fmax(t0, t);
        else
            t1 = std::fmin(t1, t);
    }
    // Leaving before entering means the line misses the rectangle. Equal values are a single
    // touching point and count as visible here, unlike one of the touching rows in the table.
    if (t0 > t1)
        return false;
    out[0] = x0 + t0 * dx, out[1] = y0 + t0 * dy, out[2] = x0 + t1 * dx, out[3] = y0 + t1 * dy;
    return true;
}

TEST(ClipSegment, AgreesWithAParametricClipOnRandomSegments)
{
    std::mt19937 rng(125);
    // The range is centred on the rectangle and much wider than it, so the segments include
    // crossing, inside and missing ones. The fixed seed repeats the same 20000 segments on each
    // run.
    std::uniform_real_distribution<double> v(-30, 40);
    for (int i = 0; i < 20000; i++) {
        const double x0 = v(rng), y0 = v(rng), x1 = v(rng), y1 = v(rng);
        double ref[4], c[4];
        int si, ei;
        unsigned code;
        const bool expect = reference_clip(x0, y0, x1, y1, 0, 10, 0, 10, ref);
        const int got = clip_one_line(x0, y0, x1, y1, 0, 10, 0, 10, &c[0], &c[1], &c[2], &c[3], &si, &ei,
                                      &code);
        ASSERT_EQ(got, expect) << x0 << " " << y0 << " " << x1 << " " << y1;
        // The loop condition includes got, so coordinates are compared only when both clippers
        // call the segment visible.
        for (int k = 0; got && k < 4; k++)
            ASSERT_NEAR(c[k], ref[k], 1e-9) << k << ": " << x0 << " " << y0 << " " << x1 << " " << y1;
    }
}

struct Runs {
    int n;
    std::vector<std::vector<std::pair<int, int>>> runs;
};

Runs lines10(std::initializer_list<std::pair<double, double>> pts)
{
    std::vector<double> xs, ys;
    for (auto [x, y] : pts)
        xs.push_back(x), ys.push_back(y);
    int *ox, *oy, *orun;
    // The return value is the number of runs. The points of all runs lie one after another in ox
    // and oy, and orun holds the length of each run.
    Runs r{clip_lines(int(xs.size()), xs.data(), ys.data(), 0, 10, 0, 10, ident, ident, &ox, &oy, &orun), {}};
    // Counts on across the runs and is not reset per run, because a run starts in the arrays where
    // the one before it stopped.
    int k = 0;
    for (int i = 0; i < r.n; i++) {
        r.runs.emplace_back();
        for (int j = 0; j < orun[i]; j++, k++)
            r.runs.back().push_back({ox[k], oy[k]});
    }
    return r;
}

TEST(ClipPolyline, RunsEndWhereTheLineLeaves)
{
    // The line leaves at (10, 2), travels outside along x = 15 and comes back at (10, 8). The
    // stretch outside adds no points and no corner, which is what separates the two runs.
    const Runs twice = lines10({{2, 2}, {15, 2}, {15, 8}, {5, 8}, {5, 5}});
    ASSERT_EQ(twice.n, 2);
    EXPECT_EQ(twice.runs[0], (std::vector<std::pair<int, int>>{{2, 2}, {10, 2}}));
    EXPECT_EQ(twice.runs[1], (std::vector<std::pair<int, int>>{{10, 8}, {5, 8}, {5, 5}}));
    EXPECT_EQ(lines10({{-5, -5}, {-1, 20}, {30, 30}}).n, 0);
    const Runs through = lines10({{-5, 5}, {15, 5}});
    ASSERT_EQ(through.n, 1);
    EXPECT_EQ(through.runs[0].size(), 2u);
}

std::vector<std::pair<int, int>> polygon10(std::initializer_list<std::pair<double, double>> pts,
                                           double xmin = 0, double xmax = 10, double ymin = 0,
                                           double ymax = 10)
{
    std::vector<double> xs, ys;
    for (auto [x, y] : pts)
        xs.push_back(x), ys.push_back(y);
    int *ox, *oy, *orun;
    // A polygon gives a single run, and 1 means success even if that run is empty. EXPECT is used
    // because ASSERT needs a function returning void.
    EXPECT_EQ(clip_polygon(int(xs.size()), xs.data(), ys.data(), xmin, xmax, ymin, ymax, ident, ident, &ox,
                           &oy, &orun),
              1);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < orun[0]; i++)
        out.push_back({ox[i], oy[i]});
    return out;
}

TEST(ClipPolygon, ShapesOfTheResult)
{
    using P = std::vector<std::pair<int, int>>;
    // An edge contributes its end rather than its start, so the first vertex comes out last: the
    // inside triangle starts with (8, 2) and ends with (2, 2). The surrounding square likewise
    // starts at the corner (10, 0) that its first edge passes to.
    EXPECT_EQ(polygon10({{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}), (P{{10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    EXPECT_EQ(polygon10({{2, 2}, {8, 2}, {8, 8}}), (P{{8, 2}, {8, 8}, {2, 2}}));
    EXPECT_EQ(polygon10({{-5, 1}, {-1, 2}, {-3, 8}}), P{});
    // Output points in a row on x = 0 lose the middle ones.
    EXPECT_EQ(polygon10({{5, 2}, {-5, 4}, {0, 5}, {-5, 6}, {5, 8}}), (P{{0, 3}, {0, 7}, {5, 8}, {5, 2}}));
    // A thin sliver along an edge cleans up to nothing.
    EXPECT_EQ(polygon10({{-1, 2}, {0, 3}, {-1, 4}}), P{});
}

TEST(ClipPolygon, ZigzagBetweenOppositeCornersGivesThreePointsAnEdge)
{
    std::vector<double> xs = {-1, 11, -2, 12}, ys = {-1, 11, -3, 13};
    int *ox, *oy, *orun;
    ASSERT_EQ(clip_polygon(4, xs.data(), ys.data(), 0, 10, 0, 10, milli, milli, &ox, &oy, &orun), 1);
    double cx0, cy0, cx1, cy1;
    int si, ei;
    unsigned code;
    int buf_x[3], buf_y[3];
    const int visible = clip_one_line(-1, -1, 11, 11, 0, 10, 0, 10, &cx0, &cy0, &cx1, &cy1, &si, &ei, &code);
    // The edge is visible with both ends outside, so it gives the two cut points (0, 0) and (10,
    // 10) and then the corner of the region where it ends. That fills the three-element buffers
    // exactly.
    EXPECT_EQ(clip_one_edge(visible, code, -1, -1, 11, 11, cx0, cy0, cx1, cy1, 0, 10, 0, 10, ident, ident, buf_x,
                            buf_y),
              3);
    EXPECT_EQ(buf_x[2], 10);  // the end's corner RT
    EXPECT_EQ(buf_y[2], 10);
}

TEST(ClipPolygon, InvisibleEdgesTurnAroundTheCornerTheyPass)
{
    // An edge adds the corner it turns around and then the corner of the region it ends in, but
    // not the one it starts in: from (-1, -1) to (11, -1) only (10, 0) comes out. The edge from
    // (-1, -1) to (200, 10.5) is still at about y = -0.37 when x = 10, so it passes below and
    // turns at (10, 0). Repeated points are kept at this stage, as the last row shows.
    struct Case {
        const char* what;
        double x0, y0, x1, y1;
        std::vector<std::pair<int, int>> points;
    } cases[] = {
        // what, edge, points it contributes
        {"left band to bottom band outside the corner", -5, 4, 4, -5, {{0, 0}}},
        {"left band to the corner region beyond", -5, 5, -1, -1, {{0, 0}}},
        {"corner region to corner region along an edge", -1, -1, 11, -1, {{10, 0}}},
        {"within one corner region", -1, -1, -2, -3, {}},
        {"left band to RB outside", -5, 1, 20, -20, {{0, 0}, {10, 0}}},
        {"LB to RT below the rectangle", -1, -1, 200, 10.5, {{10, 0}, {10, 10}}},
        {"LB to RT above the rectangle", -1, -1, 10.5, 200, {{0, 10}, {10, 10}}},
        {"inside to a corner region", 5, 5, 20, 20, {{10, 10}, {10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        int si, ei;
        unsigned code;
        // The region code from this call goes on to clip_one_edge, which needs it together with
        // the visible flag to choose the corners.
        const int visible = clip_one_line(c.x0, c.y0, c.x1, c.y1, 0, 10, 0, 10, &cx0, &cy0, &cx1, &cy1, &si, &ei,
                                          &code);
        int xs[3], ys[3];
        const int n = clip_one_edge(visible, code, c.x0, c.y0, c.x1, c.y1, cx0, cy0, cx1, cy1, 0, 10, 0, 10,
                                    ident, ident, xs, ys);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < n; i++)
            got.push_back({xs[i], ys[i]});
        EXPECT_EQ(got, c.points);
    }
}

// ---------------------------------------------------------------- the oracle

using Poly = std::vector<std::pair<double, double>>;

// One Sutherland-Hodgman stage: keep the side where inside(p) holds.
template <class Inside, class Cut>
Poly clip_stage(const Poly& in, Inside inside, Cut cut)
{
    Poly out;
    for (size_t i = 0; i < in.size(); i++) {
        const auto& a = in[i];
        // The last point is joined back to the first. An empty input skips the loop, so the
        // remainder by zero is never evaluated.
        const auto& b = in[(i + 1) % in.size()];
        // The crossing goes in before b when the edge enters, which keeps the output in path
        // order.
        if (inside(b)) {
            if (!inside(a))
                out.push_back(cut(a, b));
            out.push_back(b);
        } else if (inside(a)) {
            out.push_back(cut(a, b));
        }
    }
    return out;
}

Poly sutherland_hodgman(Poly p, double xmin, double xmax, double ymin, double ymax)
{
    // The bound is captured by value because the returned lambda outlives this call. A cut is
    // requested only when a and b lie on different sides, so the divisor is not zero. From (5, 2)
    // to (-5, 4) with e = 0 it gives y = 2 + (-5) * 2 / (-10) = 3.
    auto at_x = [](double e) {
        return [e](const auto& a, const auto& b) {
            return std::make_pair(e, a.second + (e - a.first) * (b.second - a.second) / (b.first - a.first));
        };
    };
    auto at_y = [](double f) {
        return [f](const auto& a, const auto& b) {
            return std::make_pair(a.first + (f - a.second) * (b.first - a.first) / (b.second - a.second), f);
        };
    };
    p = clip_stage(p, [&](const auto& q) { return q.first >= xmin; }, at_x(xmin));
    p = clip_stage(p, [&](const auto& q) { return q.first <= xmax; }, at_x(xmax));
    p = clip_stage(p, [&](const auto& q) { return q.second >= ymin; }, at_y(ymin));
    p = clip_stage(p, [&](const auto& q) { return q.second <= ymax; }, at_y(ymax));
    return p;
}

// The shoelace sum is positive for counter-clockwise points and 0 for an empty polygon. The sign
// is kept, because the random polygons may cross themselves and both clips must agree on the net
// area.
double signed_area(const Poly& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); i++) {
        const auto& u = p[i];
        const auto& v = p[(i + 1) % p.size()];
        a += u.first * v.second - v.first * u.second;
    }
    return a / 2;
}

TEST(ClipPolygon, AreasAgreeWithSutherlandHodgmanOnRandomPolygons)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> coord(-40, 60), edge(0, 50), size(0.5, 40);
    std::uniform_int_distribution<int> count(3, 12);
    for (int trial = 0; trial < 4000; trial++) {
        const double xmin = edge(rng), ymin = edge(rng);
        // At least 0.5 is added on each axis, so the rectangle always has an area.
        const double xmax = xmin + size(rng), ymax = ymin + size(rng);
        Poly poly(size_t(count(rng)));
        for (auto& p : poly)
            p = {coord(rng), coord(rng)};
        std::vector<double> xs, ys;
        for (auto [x, y] : poly)
            xs.push_back(x), ys.push_back(y);
        int *ox, *oy, *orun;
        ASSERT_EQ(clip_polygon(int(poly.size()), xs.data(), ys.data(), xmin, xmax, ymin, ymax, milli, milli,
                               &ox, &oy, &orun),
                  1);
        Poly got;
        for (int i = 0; i < orun[0]; i++)
            got.push_back({ox[i] / 1000.0, oy[i] / 1000.0});
        const double expect = signed_area(sutherland_hodgman(poly, xmin, xmax, ymin, ymax));
        // Each output point is rounded to 1/1000: allow that along the perimeter.
        const double tol = 1e-3 * (2 * (xmax - xmin) + 2 * (ymax - ymin)) * (1 + poly.size());
        ASSERT_NEAR(signed_area(got), expect, tol) << "trial " << trial;
    }
}

// ---------------------------------------------------------------- limits and contours

TEST(ClipLimits, ARegionWithoutAreaShowsNothing)
{
    std::vector<double> xs = {-5, 15, 15, -5}, ys = {-5, -5, 15, 15};
    int *ox, *oy, *orun;
    // The empty result is reported differently: clip_polygon succeeds with a run of length 0,
    // while clip_lines returns 0 runs.
    ASSERT_EQ(clip_polygon(4, xs.data(), ys.data(), 3, 3, 0, 10, ident, ident, &ox, &oy, &orun), 1);
    EXPECT_EQ(orun[0], 0);
    EXPECT_EQ(clip_lines(4, xs.data(), ys.data(), 0, 10, 4, 4, ident, ident, &ox, &oy, &orun), 0);
}

TEST(ClipLimits, TooFewPointsAndInvertedRectanglesAreReported)
{
    double xs[3] = {0, 1, 2}, ys[3] = {0, 1, 0};
    // Starts as a non-null pointer, so the null check below proves that the refused call cleared
    // it. It is never read through.
    int *ox, *oy, *orun = reinterpret_cast<int*>(&xs);
    testing::internal::CaptureStderr();
    EXPECT_EQ(clip_polygon(2, xs, ys, 0, 10, 0, 10, ident, ident, &ox, &oy, &orun), 0);
    EXPECT_EQ(orun, nullptr);
    EXPECT_EQ(clip_lines(1, xs, ys, 0, 10, 0, 10, ident, ident, &ox, &oy, &orun), 0);
    double c[4];
    int si, ei;
    unsigned code;
    // With xmin 10 and xmax 0, x = 5 lies below the lower bound and above the upper one at once,
    // which no proper rectangle allows.
    EXPECT_EQ(clip_one_line(5, 5, 6, 6, 10, 0, 0, 10, &c[0], &c[1], &c[2], &c[3], &si, &ei, &code), 0);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find(" clip_polygon: got only 2 vertices, need at least 3!\n"), std::string::npos);
    EXPECT_NE(text.find(" clip_lines: got only 1 vertices, need at least 2!\n"), std::string::npos);
    EXPECT_NE(text.find("invalid code 0x33 in clip_one_line!\n"), std::string::npos);
}

TEST(ClipLimits, BuffersGrowAndReset)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 5000; i++) {
        xs.push_back(5 + 20 * std::cos(i * 0.01));
        ys.push_back(5 + 20 * std::sin(i * 0.013));
    }
    int *ox, *oy, *orun;
    // Small, large and small again: the buffers have to grow for 5000 points and then still serve
    // a shorter input.
    for (int n : {3, 5000, 100}) {
        ASSERT_EQ(clip_polygon(n, xs.data(), ys.data(), 0, 10, 0, 10, milli, milli, &ox, &oy, &orun), 1);
        ASSERT_GE(clip_lines(n, xs.data(), ys.data(), 0, 10, 0, 10, milli, milli, &ox, &oy, &orun), 0);
    }
    clip_reset();
    EXPECT_EQ(getcmem(4, 4, 4), 1);
    clip_reset();
}

#if SABLEX_CHECKS
TEST(ClipLimits, AFailedBufferIsReportedAndLeavesNothing)
{
    double xs[3] = {0, 1, 2}, ys[3] = {0, 1, 0};
    int *ox, *oy, *orun;
    // Buffers kept from an earlier test could satisfy the calls without any allocation, and then
    // nothing would fail.
    clip_reset();
    testing::internal::CaptureStderr();
    mem_test_fail_after(0);
    EXPECT_EQ(clip_lines(3, xs, ys, 0, 10, 0, 10, ident, ident, &ox, &oy, &orun), -1);
    EXPECT_EQ(clip_polygon(3, xs, ys, 0, 10, 0, 10, ident, ident, &ox, &oy, &orun), 0);
    EXPECT_EQ(orun, nullptr);
    // One allocation succeeds and the next fails, so getcmem gets past the first buffer and
    // returns 2 for the y buffer.
    mem_test_fail_after(1);
    EXPECT_EQ(getcmem(8, 8, 8), 2);
    mem_test_fail_after(-1);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find(" Error allocating memory in WRTPMK; call ignored.\n"), std::string::npos);
    EXPECT_NE(text.find(" Error allocating memory in WRTPGN; call ignored.\n"), std::string::npos);
    EXPECT_NE(text.find("Unable to allocate y memory.\n"), std::string::npos);
    clip_reset();
}
#endif

MrwContour contour_through(std::initializer_list<MrwPoint> pts, uint32_t flags)
{
    MrwContour c{flags, uint32_t(pts.size()), geom_array_new<MrwSegment>(pts.size()), nullptr};
    uint32_t i = 0;
    // The curve flag is set on purpose, so that a test can see the clipper clear it.
    for (const MrwPoint& p : pts)
        c.segs[i++] = {p, {}, {}, MRW_SEG_CURVE};
    return c;
}

TEST(ClipContour, AnOpenLineKeepsItsRunsApart)
{
    MrwContour tail = contour_through({{1, 1}, {2, 2}}, 0);
    MrwContour line = contour_through({{2, 2}, {15, 2}, {15, 8}, {5, 8}}, 0);
    // The copy is shallow, so the segments of tail now belong to the chain and are released by the
    // one path_free on line.
    line.next = static_cast<MrwContour*>(CorvidMalloc(sizeof(MrwContour)));
    *line.next = tail;
    const MrwRect rect{0, 0, 10, 10};
    ASSERT_EQ(clip_contour(&line, &rect, 0), 0);
    ASSERT_EQ(line.count, 2u);
    EXPECT_EQ(line.segs[1].point.x, 10);
    EXPECT_EQ(line.segs[0].flags, 0u);  // clipped points are straight
    ASSERT_NE(line.next, nullptr);
    EXPECT_EQ(line.next->count, 2u);
    EXPECT_EQ(line.next->segs[0].point.x, 10);
    EXPECT_EQ(line.next->segs[0].point.y, 8);
    ASSERT_NE(line.next->next, nullptr);  // the old successor follows
    EXPECT_EQ(line.next->next->segs[1].point.x, 2);
    path_free(&line);
}

TEST(ClipContour, PolygonsBecomeOneContourInHundredths)
{
    // The points come out as (0, 2.34), (5, 2.34), (5, 8) and the crossing of the slanted edge
    // with x = 0, which makes four.
    MrwContour poly = contour_through({{-5, 2.345}, {5, 2.345}, {5, 8}}, MRW_CONTOUR_CLOSED);
    const MrwRect rect{0, 0, 10, 10};
    ASSERT_EQ(clip_contour(&poly, &rect, 1), 0);
    ASSERT_EQ(poly.count, 4u);
    EXPECT_EQ(poly.next, nullptr);
    EXPECT_DOUBLE_EQ(poly.segs[1].point.y, 2.34);  // truncated to hundredths
    MrwContour outside = contour_through({{-5, 1}, {-4, 1}, {-4, 2}}, MRW_CONTOUR_CLOSED);
    ASSERT_EQ(clip_contour(&outside, &rect, 1), 0);
    EXPECT_EQ(outside.count, 0u);
    path_free(&poly);
    path_free(&outside);
}

}  // namespace
