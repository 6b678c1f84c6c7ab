// Cubic splitting, control boxes, intersection and cutting at crossings.
#include "model/bezier.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A straight line as a cubic, with each control point placed on its nearer end.
MrwCubic line(double x0, double y0, double x1, double y1)
{
    return {{{x0, y0}, {x0, y0}, {x1, y1}, {x1, y1}}};
}

const MrwCubic kArch{{{0, 0}, {0, 10}, {10, 10}, {10, 0}}};  // y(t) = 30·t·(1 - t)

void expect_point(const MrwPoint& p, double x, double y, double tol = 1e-9)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

TEST(BezierSplit, HalvesMeetOnTheCurveAndRightMayBeTheInput)
{
    // right is both input and output, so the split must not overwrite a control point it still
    // needs. At t = 0.5 the height is 30 · 0.5 · 0.5 = 7.5, and left.p[1] is the midpoint of the
    // first two control points, (0, 5).
    MrwCubic left, right = kArch;
    bez_split_at(&right, 0.5, &left, &right);
    expect_point(left.p[3], 5, 7.5);
    expect_point(right.p[0], 5, 7.5);
    expect_point(left.p[1], 0, 5);
    expect_point(right.p[3], 10, 0);
    MrwRect box;
    // The box covers the control points, not the curve: its top is 10, while the arch itself rises
    // to 7.5.
    bez_hull_box(&box, &kArch);
    EXPECT_EQ(box.ymax, 10);
    EXPECT_EQ(box.xmax, 10);
    EXPECT_EQ(box.ymin, 0);
}

TEST(BezierCut, StraightLines)
{
    // The flag tells how a piece ends: 1 or -1 at a crossing, with the sign set by the direction
    // of the second line; 11 for a shared stretch; -2 when no crossing follows. The first two
    // cases differ just in the direction of the second line, which flips the sign. Touching ends,
    // overlaps and a line shrunk to a point all count as 0 crossings.
    struct Case {
        const char* what;
        MrwCubic a, b;
        int result;
        int flag0;
        MrwPoint end0;  // end of the first piece
    } cases[] = {
        // what, first line, second line, crossings, first flag, first piece's end
        {"crossing diagonals", line(0, 0, 10, 10), line(0, 10, 10, 0), 1, -1, {5, 5}},
        {"crossing the other way", line(0, 0, 10, 10), line(10, 0, 0, 10), 1, 1, {5, 5}},
        {"touching at an end", line(0, 0, 10, 10), line(10, 10, 20, 0), 0, -2, {10, 10}},
        {"parallel apart", line(0, 0, 10, 0), line(0, 1, 10, 1), 0, -2, {10, 0}},
        {"collinear overlap", line(0, 0, 10, 0), line(5, 0, 20, 0), 0, 11, {10, 0}},
        {"collinear apart", line(0, 0, 3, 0), line(5, 0, 20, 0), 0, -2, {3, 0}},
        {"vertical overlap", line(0, 0, 0, 10), line(0, 5, 0, 20), 0, 11, {0, 10}},
        {"vertical apart", line(0, 0, 0, 3), line(0, 5, 0, 20), 0, -2, {0, 3}},
        {"against a point", line(0, 0, 10, 0), line(4, 0, 4, 0), 0, -2, {10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MrwCubic pieces[MRW_MAX_PIECES];
        int flags[MRW_MAX_PIECES];
        // The result counts crossings, not pieces: n crossings cut the curve into n + 1 pieces, so
        // pieces[0] is filled even when the result is 0.
        ASSERT_EQ(bez_split_at_crossings(&c.a, &c.b, pieces, flags), c.result);
        EXPECT_EQ(flags[0], c.flag0);
        expect_point(pieces[0].p[3], c.end0.x, c.end0.y, 1e-12);
        if (c.result == 1) {
            EXPECT_EQ(flags[1], -2);
            expect_point(pieces[1].p[0], c.end0.x, c.end0.y, 1e-12);
            expect_point(pieces[1].p[3], c.a.p[3].x, c.a.p[3].y);
        }
    }
    // The overlap runs along the second line: from (5, 0) to (10, 0).
    const MrwCubic a = line(0, 0, 10, 0), b = line(5, 0, 20, 0);
    MrwCubic pieces[MRW_MAX_PIECES];
    int flags[MRW_MAX_PIECES];
    bez_split_at_crossings(&a, &b, pieces, flags);
    // The piece starts at 5, not at the first line's own start of 0.
    expect_point(pieces[0].p[0], 5, 0, 1e-12);
    expect_point(pieces[0].p[1], 5, 0, 1e-12);
}

TEST(BezierCut, ACubicCrossedTwiceByALine)
{
    // The line runs past the arch on both sides, so neither crossing falls on an end of the line.
    const MrwCubic across = line(-1, 5, 11, 5);
    double params[MRW_MAX_CROSSINGS];
    int flags[MRW_MAX_CROSSINGS];
    ASSERT_EQ(bez_intersect(&kArch, &across, params, flags), 2);
    // 30·t·(1 - t) = 5 gives t² - t + 1/6 = 0, so t = (1 ± √(1/3)) / 2, about 0.211 and 0.789. The
    // parameters come back in rising order.
    const double r = std::sqrt(1.0 / 3);
    EXPECT_NEAR(params[0], (1 - r) / 2, 1e-6);
    EXPECT_NEAR(params[1], (1 + r) / 2, 1e-6);

    MrwCubic pieces[MRW_MAX_PIECES];
    int pflags[MRW_MAX_PIECES];
    ASSERT_EQ(bez_split_at_crossings(&kArch, &across, pieces, pflags), 2);
    EXPECT_NEAR(pieces[0].p[3].y, 5, 1e-5);
    EXPECT_NEAR(pieces[1].p[3].y, 5, 1e-5);
    EXPECT_GT(pieces[1].p[1].y, 5);  // the middle piece is the arch's top
    expect_point(pieces[2].p[3], 10, 0);
    EXPECT_EQ(pflags[2], -2);
    EXPECT_NE(pflags[0], pflags[1]);  // the line's start lies on either side of the two crossings
}

TEST(BezierIntersect, CoincidenceAndChords)
{
    double params[MRW_MAX_CROSSINGS];
    int flags[MRW_MAX_CROSSINGS];
    // Equal curves are reported as one entry at t = 1 with flag 11: the shared stretch runs to the
    // end of the curve.
    ASSERT_EQ(bez_intersect(&kArch, &kArch, params, flags), 1);
    EXPECT_EQ(params[0], 1.0);
    EXPECT_EQ(flags[0], 11);

    MrwCubic pieces[MRW_MAX_PIECES];
    int pflags[MRW_MAX_PIECES];
    // Unlike overlapping lines, equal cubics count as 1, so there are two pieces. The first is the
    // whole curve, unchanged to the last bit; the second has shrunk to the end point (10, 0).
    ASSERT_EQ(bez_split_at_crossings(&kArch, &kArch, pieces, pflags), 1);
    EXPECT_EQ(pflags[0], 11);
    for (int i = 0; i < 4; i++)
        expect_point(pieces[0].p[i], kArch.p[i].x, kArch.p[i].y, 0);
    for (int i = 0; i < 4; i++)
        expect_point(pieces[1].p[i], 10, 0, 0);
    EXPECT_EQ(pflags[1], -2);

    // The same points traced backwards are not treated as the same curve. The number of crossings
    // found is left open; the test asks that it fit the arrays and that no entry claims a shared
    // stretch.
    const MrwCubic reversed{{kArch.p[3], kArch.p[2], kArch.p[1], kArch.p[0]}};
    const int n = bez_intersect(&kArch, &reversed, params, flags);
    EXPECT_LE(n, MRW_MAX_CROSSINGS);
    for (int i = 0; i < n; i++)
        EXPECT_NE(flags[i], 11);

    // Second differences 0: both curves are their chords and meet at once.
    const MrwCubic up{{{0, 0}, {1, 1}, {2, 2}, {3, 3}}}, down{{{0, 3}, {1, 2}, {2, 1}, {3, 0}}};
    // The diagonals meet at (1.5, 1.5), halfway along both, and the parameter must be exactly 0.5.
    ASSERT_EQ(bez_intersect(&up, &down, params, flags), 1);
    EXPECT_EQ(params[0], 0.5);
    EXPECT_EQ(flags[0], -1);

    const MrwCubic far = line(100, 100, 110, 110);
    EXPECT_EQ(bez_intersect(&kArch, &far, params, flags), 0);
}

TEST(BezierIntersect, HugeCurvesStayBounded)
{
    const MrwCubic big{{{-1e30, 0}, {0, 1e30}, {1e30, -1e30}, {1e30, 1e30}}};
    const MrwCubic other{{{-1e30, 1e30}, {0, -1e30}, {1e30, 1e30}, {1e30, -1e30}}};
    double params[MRW_MAX_CROSSINGS];
    int flags[MRW_MAX_CROSSINGS];
    // No particular answer is expected at this size. The count must stay within the limit because
    // the caller's arrays have exactly that many slots.
    EXPECT_LE(bez_intersect(&big, &other, params, flags), MRW_MAX_CROSSINGS);
}

}  // namespace
