// Boxes of segment paths: straight stretches, curves by their true extent,
// closing stretches and chained contours.
#include "model/dl_bounds.h"

#include <gtest/gtest.h>

#include "prim_fixture.h"

namespace {

TEST(DlBoundsTest, ACurveBulgingPastItsEndPointsWidensTheBox)
{
    MrwContour c = fixture_contour({{0, 0}, {0, 10}}, false);
    c.segs[0].flags = MRW_SEG_CURVE;
    c.segs[0].ctrl1 = {10, 0};
    c.segs[0].ctrl2 = {10, 10};
    MrwRect r;
    ASSERT_EQ(path_bbox(&c, &r), 0);
    expect_rect(r, 0, 0, 7.5, 10);  // 30 t (1 - t) at t = 1/2
    path_free(&c);
}

TEST(DlBoundsTest, TheClosingStretchOfAClosedContourCounts)
{
    // Only the closing curve, from (10, 0) back to (0, 0), bulges below.
    MrwContour c = fixture_contour({{0, 0}, {10, 0}}, true);
    c.segs[1].flags = MRW_SEG_CURVE;
    c.segs[1].ctrl1 = {10, -8};
    c.segs[1].ctrl2 = {0, -8};
    MrwRect r;
    ASSERT_EQ(path_bbox(&c, &r), 0);
    expect_rect(r, 0, -6, 10, 0);
    c.flags = 0;  // open: the stretch is not drawn
    ASSERT_EQ(path_bbox(&c, &r), 0);
    expect_rect(r, 0, 0, 10, 0);
    path_free(&c);
}

TEST(DlBoundsTest, EveryContourOfAPathCountsAndAnEmptyPathFails)
{
    MrwContour path = fixture_contour({{1, 1}, {2, 2}}, false);
    MrwContour second = fixture_contour({{-3, 5}, {0, 6}}, false);
    ASSERT_EQ(path_append_contour(&path, &second), 0);
    MrwRect r;
    ASSERT_EQ(path_bbox(&path, &r), 0);
    expect_rect(r, -3, 1, 2, 6);
    path_free(&path);
    MrwContour empty = {};
    EXPECT_EQ(path_bbox(&empty, &r), -1);
}

}  // namespace
