// Arrow heads on polylines and Bezier lists, and miter spikes in stroke
// bounds.
#include "model/arrow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/geom_array.h"

namespace {

constexpr double kHalfWidth = 0.5;  // head length 5.5

// Copies the points into the caller's storage, which must have room for them all and outlive the
// list, since the list merely points there. Nothing checks the size.
MrwPointList list_of(std::initializer_list<MrwPoint> pts, MrwPoint* storage)
{
    uint32_t n = 0;
    for (const MrwPoint& p : pts)
        storage[n++] = p;
    return {n, storage};
}

void expect_near(const MrwPoint& p, double x, double y, double tol = 1e-9)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

TEST(ArrowHead, StraightLineLosesAHeadLengthAtItsStart)
{
    MrwPoint pts[2];
    const MrwPointList line = list_of({{0, 0}, {20, 0}}, pts);
    MrwArrowHead head{};
    MrwPointList out{};
    // On 1 the shortened line is a new array that the caller releases with geom_array_free. The
    // end head may be null because its bit is not set.
    ASSERT_EQ(arrow_add_to_points(&line, MRW_ARROW_START, kHalfWidth, &head, nullptr, &out), 1);
    expect_near(head.tip, 0, 0);
    expect_near(head.base, 5.5, 0);
    // The base is 11/3 wide, centred on the line.
    EXPECT_NEAR(std::fabs(head.corner_a.y - head.corner_b.y), 11.0 / 3, 1e-9);
    expect_near(head.corner_a, 5.5, 11.0 / 6, 1e-6);
    ASSERT_EQ(out.count, 2u);
    expect_near(out.points[0], 5.5, 0, 1e-6);  // a stroke edge point lies on the base line
    expect_near(out.points[1], 20, 0);
    EXPECT_EQ(pts[0].x, 0);  // the caller's list is untouched
    geom_array_free(out.points);
}

TEST(ArrowHead, BothEndsOfABentLine)
{
    MrwPoint pts[3];
    // The bend is 3 from the tip, less than the head length of 5.5. The base sits where the line
    // is 5.5 from the tip in a straight line, not along the path: 3² + y² = 5.5², so y is about
    // 4.61.
    const MrwPointList line = list_of({{0, 0}, {3, 0}, {3, 20}}, pts);
    MrwArrowHead start{}, end{};
    MrwPointList out{};
    ASSERT_EQ(arrow_add_to_points(&line, MRW_ARROW_START | MRW_ARROW_END, kHalfWidth, &start, &end, &out),
              1);
    // The start head reaches past the bend: its base lies on the second stretch.
    expect_near(start.base, 3, std::sqrt(5.5 * 5.5 - 9), 1e-9);
    expect_near(end.tip, 3, 20);
    expect_near(end.base, 3, 14.5, 1e-9);
    // The start head swallows the bend, so three points become two: one at the start base and one
    // at 20 - 5.5 = 14.5.
    ASSERT_EQ(out.count, 2u);
    EXPECT_NEAR(out.points[0].x, 3, 1e-6);
    EXPECT_NEAR(out.points[1].y, 14.5, 1e-6);
    geom_array_free(out.points);
}

TEST(ArrowHead, ALineShorterThanTheHeadIsConsumed)
{
    MrwPoint pts[2];
    const MrwPointList line = list_of({{0, 0}, {3, 0}}, pts);
    MrwArrowHead head{};
    MrwPointList out{7, nullptr};
    // The line is 3 long and the head 5.5, so nothing is left to stroke. The result is 0 and there
    // is no array to free.
    EXPECT_EQ(arrow_add_to_points(&line, MRW_ARROW_START, kHalfWidth, &head, nullptr, &out), 0);
    EXPECT_EQ(out.points, nullptr);
    // A single point gives no direction for a head, and is answered in the same way.
    const MrwPointList one{1, pts};
    EXPECT_EQ(arrow_add_to_points(&one, MRW_ARROW_START, kHalfWidth, &head, nullptr, &out), 0);
}

TEST(ArrowHead, InflatedBoundsReachBeyondTheStroke)
{
    const MrwRect r{0, 0, 10, 10};
    MrwRect out;
    arrow_inflate_bounds(kHalfWidth, &r, &out);
    // The margin is 5 on each side at this half width: 0 - 5 and 10 + 5.
    EXPECT_EQ(out.xmin, -5);
    EXPECT_EQ(out.ymax, 15);
}

TEST(ArrowHead, BezierLineIsCutWhereTheStrokeMeetsTheBase)
{
    // The expected ends follow from the head length: 5.5 at the start and 30 - 5.5 = 24.5 at the
    // end. In the last case the first piece ends at x = 3, inside the head, so it is dropped and
    // the second piece is cut.
    struct Case {
        const char* what;
        std::initializer_list<MrwPoint> pts;
        unsigned bits;
        double first_x, last_x;
    } cases[] = {
        // what, control list, heads, shortened start, shortened end
        {"one piece, start head", {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, MRW_ARROW_START, 5.5, 30},
        {"one piece, both heads", {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, 3, 5.5, 24.5},
        {"crossing in the second piece",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {12, 0}, {21, 0}, {30, 0}},
         MRW_ARROW_START,
         5.5,
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The longest list has two pieces sharing a point, 7 control points in all.
        MrwPoint pts[8];
        const MrwPointList list = list_of(c.pts, pts);
        MrwArrowHead start{}, end{};
        MrwPointList out{};
        ASSERT_EQ(arrow_add_to_bezier(&list, c.bits, kHalfWidth, &start, &end, &out), 1);
        expect_near(start.base, 5.5, 0, 1e-6);
        // Each case ends as one cubic, even the one that began as two pieces.
        ASSERT_EQ(out.count, 4u);
        EXPECT_NEAR(out.points[0].x, c.first_x, 1e-3);
        EXPECT_NEAR(out.points[3].x, c.last_x, 1e-3);
        // Guards the direction of the cut piece: its first control point must not fall behind its
        // new start.
        EXPECT_LE(out.points[0].x, out.points[1].x);
        geom_array_free(out.points);
    }
}

TEST(ArrowHead, ShortBezierLineIsConsumed)
{
    MrwPoint pts[4];
    const MrwPointList list = list_of({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, pts);
    MrwArrowHead head{};
    MrwPointList out{};
    EXPECT_EQ(arrow_add_to_bezier(&list, MRW_ARROW_START, kHalfWidth, &head, nullptr, &out), 0);
    // The head is filled in although the result is 0. Its base lies at 5.5, past the end of the
    // line at 3, so a caller can still draw the head alone.
    expect_near(head.base, 5.5, 0, 1e-6);
    EXPECT_EQ(out.points, nullptr);
}

TEST(MiterBounds, SpikesGrowTheBoxOnlyForCornersBetweenTheLimits)
{
    // With half width 1, the miter at a right angle reaches 1 further in both x and y, so the
    // corner (10, 0) gives (11, -1). The two ends of an open line have no corner: the open square
    // keeps xmin 0, and closing it adds (-1, -1). A nearly straight corner (170 degrees) and a
    // very sharp one (5 degrees) add nothing.
    struct Case {
        const char* what;
        std::initializer_list<MrwPoint> pts;
        int closed;
        MrwRect expect;
    } cases[] = {
        // what, points, closed, grown box (from the points' own box)
        {"open square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, {0, -1, 11, 11}},
        {"closed square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, {-1, -1, 11, 11}},
        {"repeated points are skipped", {{0, 0}, {10, 0}, {10, 0}, {10, 10}}, 0, {0, -1, 11, 10}},
        {"170 degrees", {{0, 0}, {10, 0}, {20, 10 * std::tan(M_PI / 18)}}, 0,
         {0, 0, 20, 10 * std::tan(M_PI / 18)}},
        {"5 degrees", {{0, 0}, {10, 0}, {0, 10 * std::tan(5 * M_PI / 180)}}, 0,
         {0, 0, 10, 10 * std::tan(5 * M_PI / 180)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MrwPoint pts[4];
        const MrwPointList list = list_of(c.pts, pts);
        MrwRect box;
        // The miter pass grows the box it is given, so the box must hold the points' own bounds
        // first.
        ptlist_bbox(list.count, pts, &box);
        ASSERT_EQ(ptlist_miter_bounds(pts, list.count, 1.0, c.closed, &box), 0);
        EXPECT_NEAR(box.xmin, c.expect.xmin, 1e-5);
        EXPECT_NEAR(box.ymin, c.expect.ymin, 1e-5);
        EXPECT_NEAR(box.xmax, c.expect.xmax, 1e-5);
        EXPECT_NEAR(box.ymax, c.expect.ymax, 1e-5);
    }
}

TEST(MiterBounds, ContourCornersComeFromTheCornerWalk)
{
    MrwSegment segs[4] = {{{0, 0}, {}, {}, 0}, {{10, 0}, {}, {}, 0}, {{10, 10}, {}, {}, 0},
                          {{0, 10}, {}, {}, 0}};
    // The segments are copied into an array from geom_array_new because path_free releases the
    // contour at the end; the local array could not be freed.
    MrwContour c{MRW_CONTOUR_CLOSED, 4, geom_array_new<MrwSegment>(4), nullptr};
    for (int i = 0; i < 4; i++)
        c.segs[i] = segs[i];
    MrwRect box{0, 0, 10, 10};
    // The same square as the closed point list, so all four corners count and the box grows by 1
    // on each side.
    ASSERT_EQ(contour_miter_bounds(&c, 1.0, &box), 0);
    EXPECT_NEAR(box.xmin, -1, 1e-5);
    EXPECT_NEAR(box.ymin, -1, 1e-5);
    EXPECT_NEAR(box.xmax, 11, 1e-5);
    EXPECT_NEAR(box.ymax, 11, 1e-5);
    path_free(&c);
}

}  // namespace
