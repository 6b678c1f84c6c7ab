// Bezier subdivision at the nearest point.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/bezier.h"
#include "engine_fixture.h"

namespace {

// Evenly spaced control points on the x axis make x(t) = 3t, so the expected parameter of a point
// on the line is its x divided by 3.
const double kLineX[4] = {0, 1, 2, 3}, kLineY[4] = {0, 0, 0, 0};

TEST(Bezier, NearestPointOfAStraightCubicAndItsHalves)
{
    double lx[4], ly[4], rx[4], ry[4];
    // The point (1.5, 2) is nearest to (1.5, 0), which is t = 0.5, so both halves get control
    // points 0.5 apart.
    ASSERT_EQ(SPSbeziersubdivide(kLineX, kLineY, lx, ly, rx, ry, 1.5, 2), 0);
    const double wl[4] = {0, 0.5, 1, 1.5}, wr[4] = {1.5, 2, 2.5, 3};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(lx[i], wl[i], 1e-12);
        EXPECT_NEAR(rx[i], wr[i], 1e-12);
        EXPECT_EQ(ly[i], 0.0);
        EXPECT_EQ(ry[i], 0.0);
    }
    // Both coordinates go in as the query point and come back as the nearest point on the curve.
    double px = 1.5, py = 2;
    EXPECT_NEAR(SPS_nearestpoint(kLineX, kLineY, &px, &py), 0.5, 1e-12);
    EXPECT_NEAR(px, 1.5, 1e-12);
    EXPECT_EQ(py, 0.0);
}

TEST(Bezier, PointsBeyondTheEndsGiveTheEndParameters)
{
    struct Case {
        double px, py, t;
    } cases[] = {{4, 0, 1.0}, {0, 0, 0.0}, {-5, 3, 0.0}, {3, 0, 1.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.px);
        double x = k.px, y = k.py;
        // Compared exactly: at the ends the parameter must be 0 or 1 itself, not a root close to
        // it.
        EXPECT_EQ(SPS_nearestpoint(kLineX, kLineY, &x, &y), k.t);
        EXPECT_EQ(x, kLineX[k.t == 1.0 ? 3 : 0]);
    }
}

TEST(Bezier, CutPointLiesOnACurvedCubic)
{
    // A quarter circle of radius 10.
    const double k = 5.522847498;
    // The query lies on the diagonal of a symmetric arc, hence t = 0.5. A cubic only approximates
    // a circle, so the radius gets a wider tolerance.
    const double bx[4] = {10, 10, k, 0}, by[4] = {0, k, 10, 10};
    double px = 20, py = 20;
    double t = SPS_nearestpoint(bx, by, &px, &py);
    EXPECT_NEAR(t, 0.5, 1e-6);
    EXPECT_NEAR(std::hypot(px, py), 10.0, 0.01);
    double lx[4], ly[4];
    // Null may be passed for the half that is not wanted. The left half ends at the cut point.
    ASSERT_EQ(SPSbeziersubdivide(bx, by, lx, ly, nullptr, nullptr, 20, 20), 0);
    EXPECT_NEAR(lx[3], px, 1e-9);
    EXPECT_NEAR(ly[3], py, 1e-9);
}

TEST(Bezier, NonFiniteInputNeverLeavesTheParameterRange)
{
    // 1e308 is finite, but its square overflows to infinity.
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e308};
    for (double v : bad) {
        SCOPED_TRACE(v);
        const double bx[4] = {0, v, 2, 3}, by[4] = {0, 1, v, 0};
        double lx[4], ly[4], rx[4], ry[4];
        EXPECT_EQ(SPSbeziersubdivide(bx, by, lx, ly, rx, ry, 1, v), 0);
    }
}

TEST(Bezier, RootSearchOfAPolygonWithNaNStopsAtTheDepthLimit)
{
    const double wx[6] = {0, 0.2, 0.4, 0.6, 0.8, 1};
    const double wy[6] = {1, NAN, -1, 1, -1, 1};
    double roots[5];
    // A polygon of degree 5 has at most five roots, which is also the size of the array.
    int n = SPS_bezier_findroots(wx, wy, 5, roots, 0);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 5);
}

TEST(Bezier, RootSearchWithoutMemoryFailsWithCode3)
{
    TestAlloc::install();
    TestAlloc::fail_from_now(1, true);
    const double bx[4] = {10, 10, 5, 0}, by[4] = {0, 5, 10, 10};
    double lx[4], ly[4];
    // Clearing the code first proves that the failed call sets it.
    SPS_seterror(0);
    EXPECT_EQ(SPSbeziersubdivide(bx, by, lx, ly, nullptr, nullptr, 20, 20), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    TestAlloc::uninstall();
}

TEST(Bezier, EvaluateSplitsAtT)
{
    double x, y, lx[4], ly[4], rx[4], ry[4];
    // The cut at 0.25 lies at 3 x 0.25 = 0.75 and belongs to both halves.
    SPS_bezier_evaluate(kLineX, kLineY, 3, 0.25, &x, &y, lx, ly, rx, ry);
    EXPECT_DOUBLE_EQ(x, 0.75);
    EXPECT_DOUBLE_EQ(lx[3], 0.75);
    EXPECT_DOUBLE_EQ(rx[0], 0.75);
    EXPECT_DOUBLE_EQ(rx[3], 3.0);
}

}  // namespace
