// Segment paths from curve points, Bezier lists and point lists, and the
// exact equality of paths.
#include "model/path_convert.h"

#include <gtest/gtest.h>

#include "model/geom_array.h"
#include "model/mem.h"

namespace {

// Builds paths from Bezier lists, curve points and plain points, then compares paths for exact
// equality. A segment holds a start point, the two controls of the stretch that leaves it and a
// curve flag, so the number of segments depends on whether the contour is closed. The equality
// test starts from identical squares and changes one field at a time to show which differences
// count.
TEST(PathConvert, OpenBezierListEndsInAStraightPoint)
{
    // Seven points are two cubics that share (3, 0): one start point, then three points for each
    // curve.
    MrwPoint pts[7] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, -1}, {5, -1}, {6, 0}};
    const MrwPointList list{7, pts};
    MrwContour path;
    ASSERT_EQ(bezier_to_path(&path, &list, 0), 0);
    ASSERT_EQ(path.count, 3u);
    EXPECT_EQ(path.flags, 0u);
    EXPECT_EQ(path.segs[1].ctrl2.x, 5);
    EXPECT_EQ(path.segs[1].flags, MRW_SEG_CURVE);
    EXPECT_EQ(path.segs[2].point.x, 6);
    // Nothing leaves the last point of an open path, so its segment carries no curve flag.
    EXPECT_EQ(path.segs[2].flags, 0u);
    path_free(&path);

    // Without the seventh point the second curve ends at the first point, so two segments are
    // enough.
    const MrwPointList closed{6, pts};
    ASSERT_EQ(bezier_to_path(&path, &closed, 1), 0);
    ASSERT_EQ(path.count, 2u);
    EXPECT_EQ(path.flags, MRW_CONTOUR_CLOSED);
    EXPECT_EQ(path.segs[1].ctrl2.x, 5);
    EXPECT_EQ(path.segs[1].flags, MRW_SEG_CURVE);
    path_free(&path);
}

TEST(PathConvert, CurvePointsWithHandlesBecomeCurves)
{
    MrwCurvePoint pts[3] = {
        {0, 0, 0, 1, 2, 3, 4},  // handles: a curve to the next point
        {0, 10, 0, 0, 0, 0, 0},  // none: straight
        {0, 10, 10, 0, 0, 0, 0},
    };
    MrwCurvesData curves{MRW_CONTOUR_CLOSED, 3, pts, {0, 0, nullptr, nullptr}};
    MrwContour* path = nullptr;
    ASSERT_EQ(curves_get_path(&path, &curves), 0);
    // The result points into the curve data, which stays the owner. That is why curves.path is
    // freed below and not a separate path.
    ASSERT_EQ(path, &curves.path);
    ASSERT_EQ(path->count, 3u);
    EXPECT_EQ(path->flags, MRW_CONTOUR_CLOSED);
    EXPECT_EQ(path->segs[0].flags, MRW_SEG_CURVE);
    EXPECT_EQ(path->segs[0].ctrl1.x, 1);
    EXPECT_EQ(path->segs[0].ctrl1.y, 2);
    // The second handle is subtracted from the next point, (10, 0) - (3, 4), while the first is
    // added to the segment's own point.
    EXPECT_EQ(path->segs[0].ctrl2.x, 10 - 3);
    EXPECT_EQ(path->segs[0].ctrl2.y, -4);
    EXPECT_EQ(path->segs[1].flags, 0u);
    MrwSegment* built = path->segs;
    ASSERT_EQ(curves_get_path(&path, &curves), 0);
    EXPECT_EQ(path->segs, built);  // cached
    path_free(&curves.path);

    MrwCurvesData none{0, 0, nullptr, {0, 0, nullptr, nullptr}};
    MrwContour empty;
    ASSERT_EQ(curves_build_path(&empty, &none), 0);
    EXPECT_EQ(empty.segs, nullptr);
}

MrwContour square(int closed, double straight_ctrl = 0)
{
    MrwPoint pts[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const MrwPointList list{4, pts};
    MrwContour path;
    EXPECT_EQ(points_to_path(&path, &list, closed), 0);
    // Lets two squares differ only in a control that the comparison must ignore.
    path.segs[1].ctrl1.x = straight_ctrl;  // means nothing on a straight stretch
    return path;
}

TEST(PathEquality, ExactPointsCurveBitsAndClosedFirstContours)
{
    MrwContour a = square(1), b = square(1, 99), open_a = square(0), open_b = square(0);
    EXPECT_EQ(path_equal(&a, &b, 0), 1);
    // With 0 as the last argument even identical open contours compare as unequal; 1 admits them.
    EXPECT_EQ(path_equal(&open_a, &open_b, 0), 0);
    EXPECT_EQ(path_equal(&open_a, &open_b, 1), 1);
    EXPECT_EQ(path_equal(&a, &open_a, 1), 0);
    EXPECT_EQ(path_equal(nullptr, &a, 1), 0);

    // There is no tolerance: a difference in the ninth decimal is enough.
    b.segs[2].point.y = 10.000000001;
    EXPECT_EQ(path_equal(&a, &b, 0), 0);
    b.segs[2].point.y = 10;
    b.segs[1].flags = MRW_SEG_CURVE;
    EXPECT_EQ(path_equal(&a, &b, 0), 0);
    a.segs[1].flags = MRW_SEG_CURVE;
    // With both segments now curves, the 99 left in b's control counts, so a needs the same value
    // to be equal.
    a.segs[1].ctrl1.x = 99;
    EXPECT_EQ(path_equal(&a, &b, 0), 1);
    a.segs[1].ctrl2.y = 1;
    EXPECT_EQ(path_equal(&a, &b, 0), 0);  // a curve's controls count

    MrwContour c = square(1), extra = square(1);
    // The segments of extra now belong to c's chain, so extra is not freed below.
    ASSERT_EQ(path_append_contour(&c, &extra), 0);
    EXPECT_EQ(contour_count(&c), 2);
    EXPECT_EQ(path_equal(&c, &b, 0), 0);
    MrwContour empty{0, 0, nullptr, nullptr};
    EXPECT_EQ(contour_count(&empty), 1);
    for (MrwContour* p : {&a, &b, &open_a, &open_b, &c})
        path_free(p);
}

}  // namespace
