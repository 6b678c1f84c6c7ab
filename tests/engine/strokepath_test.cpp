// The piecewise path stroker: its figures for caps, joins at miter limits,
// closed subpaths and dots, and the zero-width stroker.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/strokepath.h"
#include "stroke_fixture.h"

namespace {

// Strokes small paths whose outlines can be worked out by hand and checks the result as contours
// and bounds rather than as pixels. A test sets the pen with line(), then calls stroke(), which
// leaves the result in `out`; figure() picks out the points of one contour and expect_box()
// compares bounds. Contours are picked by number, so several checks also rest on the order in
// which the stroker emits them, such as a join coming after both of its rectangles.
class StrokePathTest : public StrokeTest {
protected:
    SPSpath* stroke(SPSpath* p) { return run(SPS_strokepath, p); }
    // The points of the n-th figure (0 first), without its closepath.
    std::vector<std::pair<double, double>> figure(int n) const
    {
        std::vector<std::pair<double, double>> pts;
        int k = -1;
        for (const SPSsegment* s = out->first; s; s = s->next) {
            // A figure starts at a moveto that has something to draw after it. The bare moveto
            // that a closepath leaves behind is followed by another moveto or by nothing, so it
            // uses up no number.
            if (s->kind == SPS_MOVETO && s->next && s->next->kind != SPS_MOVETO)
                k++;
            if (k == n && s->kind != SPS_CLOSEPATH)
                pts.push_back({s->x, s->y});
            // The bare moveto after the closepath leaves k at n, so without this stop its point
            // would be added and a rectangle would come back with five points.
            if (k == n && s->kind == SPS_CLOSEPATH)
                break;
        }
        return pts;
    }
};

void expect_box(const SPSbbox& b, double x0, double y0, double x1, double y1)
{
    EXPECT_NEAR(b.xmin, x0, 1e-9);
    EXPECT_NEAR(b.ymin, y0, 1e-9);
    EXPECT_NEAR(b.xmax, x1, 1e-9);
    EXPECT_NEAR(b.ymax, y1, 1e-9);
}

TEST_F(StrokePathTest, ZeroWidthGivesTheZeroStrokeOfTheInput)
{
    line(0, 1, 1);
    stroke(make_path({{1, 2}, {5, 2}}, true));
    std::vector<RecSegment> got;
    for (const SPSsegment* s = out->first; s; s = s->next)
        got.push_back({s->kind, s->x, s->y});
    // With no width, each edge collapses to a flat four-point contour: start, start, end, end. The
    // line gives the first, and the closing edge from (5, 2) back to (1, 2) gives the second.
    EXPECT_EQ(got, (std::vector<RecSegment>{
                       {SPS_MOVETO, 1, 2}, {SPS_LINETO, 1, 2}, {SPS_LINETO, 5, 2},
                       {SPS_LINETO, 5, 2}, {SPS_CLOSEPATH, 1, 2},
                       {SPS_MOVETO, 5, 2}, {SPS_LINETO, 5, 2}, {SPS_LINETO, 1, 2},
                       {SPS_LINETO, 1, 2}, {SPS_CLOSEPATH, 5, 2}, {SPS_MOVETO, 5, 2}}));
}

TEST_F(StrokePathTest, ButtSegmentIsOneRectangle)
{
    line(2, 0, 0);
    stroke(make_path({{0, 0}, {10, 0}}));
    EXPECT_EQ(figures(out), 1);
    auto r = figure(0);
    ASSERT_EQ(r.size(), 4u);
    // Half the width is 1, so the corners lie at y = -1 and y = 1. The order counts as well: the
    // contour starts at the far end of the line.
    const double want[4][2] = {{10, -1}, {10, 1}, {0, 1}, {0, -1}};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(r[k].first, want[k][0], 1e-9);
        EXPECT_NEAR(r[k].second, want[k][1], 1e-9);
    }
}

TEST_F(StrokePathTest, CapsAddSquaresOrDiscsAtBothEnds)
{
    for (int cap : {1, 2}) {
        SCOPED_TRACE(cap);
        line(2, cap, 0);
        stroke(make_path({{0, 0}, {10, 0}}));
        EXPECT_EQ(figures(out), 3);
        // Squares and discs reach equally far along an axis-aligned line, half the width past 0
        // and 10, so one box serves both caps.
        expect_box(box(out), -1, -1, 11, 1);
    }
}

TEST_F(StrokePathTest, LCornerJoinIsAMiterAboveTheLimitAndABevelBelow)
{
    // Figure 2, after the second rectangle, is the join: four points for a
    // miter, three for a bevel.
    const struct {
        double limit;
        size_t points;
    } cases[] = {{10.0, 4}, {1.5, 4}, {1.4, 3}, {1.0, 3}};
    // A right-angle turn has a miter ratio of 1 / sin(45 degrees), about 1.414, so limits 1.5 and
    // 1.4 sit just either side of the switch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        line(2, 0, 0, c.limit);
        stroke(make_path({{0, 0}, {10, 0}, {10, 10}}));
        EXPECT_EQ(figures(out), 3);
        EXPECT_EQ(figure(2).size(), c.points);
        // The miter reaches the outer corner (11, -1).
        EXPECT_NEAR(box(out).xmax, 11, 1e-9);
        EXPECT_NEAR(box(out).ymin, -1, 1e-9);
        // The box can't tell a miter from a bevel, as the second rectangle already reaches x = 11
        // and the first y = -1. The tip has to be looked for among the join's points.
        bool tip = false;
        for (auto [x, y] : figure(2))
            tip |= std::fabs(x - 11) < 1e-9 && std::fabs(y + 1) < 1e-9;
        EXPECT_EQ(tip, c.points == 4);
    }
}

TEST_F(StrokePathTest, ClosedTriangleHasThreeRectanglesAndThreeJoins)
{
    // Round caps are set on purpose: a cap drawn on the closed path would raise the count above
    // six.
    line(2, 1, 2);
    stroke(make_path({{0, 0}, {20, 0}, {10, 15}}, true));
    EXPECT_EQ(figures(out), 6);
}

TEST_F(StrokePathTest, DotsComeOnlyFromRoundCaps)
{
    // moveto closepath, and moveto lineto to the same point then closepath.
    const Pts cases[] = {{{5, 5}}, {{5, 5}, {5, 5}}};
    for (const Pts& pts : cases) {
        SCOPED_TRACE(pts.size());
        line(4, 1, 0);
        stroke(make_path(pts, true));
        EXPECT_EQ(figures(out), 1);
        expect_box(box(out), 3, 3, 7, 7);
        for (int cap : {0, 2}) {
            line(4, cap, 0);
            stroke(make_path(pts, true));
            EXPECT_EQ(figures(out), 0);
        }
    }
}

TEST_F(StrokePathTest, TrailingMovetoTakesNoCaps)
{
    line(4, 1, 0);
    SPSpath* p = make_path({{0, 0}, {100, 0}});
    SPS_moveto(p, &SPS_identity_matrix, 50, 50);
    stroke(p);
    EXPECT_EQ(figures(out), 3);
    // A cap at the trailing moveto would push ymax to 52.
    expect_box(box(out), -2, -2, 102, 2);
}

TEST_F(StrokePathTest, OpenSubpathOfOnePointCapsWhereItStands)
{
    // A second subpath of a zero-length line: its caps are drawn at its
    // point, not at the first subpath's start.
    line(4, 2, 0);
    SPSpath* p = make_path({{0, 0}, {10, 0}});
    SPS_moveto(p, &SPS_identity_matrix, 50, 50);
    SPS_lineto(p, &SPS_identity_matrix, 50, 50);
    stroke(p);
    // The 10-unit line gives a rectangle and two squares, figures 0 to 2. The zero-length line
    // adds a single square and no rectangle, which makes it figure 3.
    EXPECT_EQ(figures(out), 4);
    auto sq = figure(3);
    ASSERT_EQ(sq.size(), 4u);
    for (auto [x, y] : sq) {
        EXPECT_NEAR(std::fabs(x - 50), 2, 1e-9);
        EXPECT_NEAR(std::fabs(y - 50), 2, 1e-9);
    }
}

TEST_F(StrokePathTest, ZeroLengthSegmentAddsNothingAndKeepsTheDirection)
{
    line(2, 0, 2);
    stroke(make_path({{0, 0}, {10, 0}, {10, 0}, {20, 0}}));
    // Two rectangles and a join of no turn: nothing leaves the band.
    EXPECT_EQ(figures(out), 3);
    expect_box(box(out), 0, -1, 20, 1);
}

TEST_F(StrokePathTest, FiguresFollowAScaledAndRotatedCtm)
{
    // Line width 2 under [0 3 -3 0 0 0]: the band is 6 device units wide.
    SPSmatrix m = {0, 3, -3, 0, 0, 0};
    // The path's points are already in device space, so the matrix acts on the pen alone: half the
    // width, 1, becomes 3 on either side of x = 10, while y still runs from 10 to 40.
    SPSsetmatrix(&m);
    line(2, 0, 0);
    stroke(make_path({{10, 10}, {10, 40}}));
    expect_box(box(out), 7, 10, 13, 40);
}

TEST_F(StrokePathTest, SingularCtmFailsWithCode2)
{
    expect_singular_ctm_refused(SPS_strokepath);
}

TEST_F(StrokePathTest, OneSegmentGivesAnEmptyPath)
{
    line(2, 1, 1);
    stroke(make_path({{3, 3}}));
    // Even with round caps a lone moveto gives no dot, unlike a moveto with a closepath. The
    // result is a path without segments, not null.
    EXPECT_EQ(out->first, nullptr);
}

TEST_F(StrokePathTest, MemoryFailureGivesNullAndLeaksNothing)
{
    line(3, 1, 1);
    in = make_path({{10, 10}, {50, 10}, {50, 50}, {10, 50}}, true);
    EXPECT_GT(sweep_failures(SPS_strokepath, 30), 0);
}

TEST_F(StrokePathTest, WidthThatIsNotFiniteIsRefusedWithCode2)
{
    in = make_path({{0, 0}, {10, 0}});
    for (double w : {INFINITY, NAN}) {
        SPS_gstate.linewidth = w;
        // Cleared on each pass, or the code left by the infinite width would satisfy the check for
        // NaN.
        SPS_errorcode = 0;
        EXPECT_EQ(SPS_strokepath(in, &SPS_gstate), nullptr);
        EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    }
}

}  // namespace
