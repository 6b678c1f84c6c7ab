// Path bounding to the device.
#include <gtest/gtest.h>

#include "engine/boundpath.h"
#include "raster_fixture.h"

namespace {

class BoundpathTest : public RasterTest {};

TEST_F(BoundpathTest, PathInsideTheDeviceComesBackItself)
{
    polygon({{10, 10}, {90, 10}, {50, 90}});
    SPSpath* p = SPS_gstate.path;
    // No vertex lies outside the box, so the path is returned with one more reference instead of a
    // copy. The caller releases the result in the same way in both cases.
    SPSpath* b = SPSboundpath(p);
    EXPECT_EQ(b, p);
    EXPECT_EQ(p->refcount, 2);
    SPS_kill_path(b);
}

TEST_F(BoundpathTest, MarginFollowsLineWidthThroughTheCtm)
{
    double box[4];
    // The box is xmin, ymin, xmax, ymax around device pixels 0 to 99. At width 0 the margin is 5.
    // Width 2 at scale 10 is 20 pixels wide and the margin is 100, giving -100 and 199.
    SPS_setlinewidth(0);
    SPS_boundpath_box(box);
    EXPECT_EQ(box[0], -5.0);
    EXPECT_EQ(box[2], 104.0);
    SPS_setlinewidth(2);
    SPSscale(10, 10);
    SPS_boundpath_box(box);
    EXPECT_EQ(box[0], -100.0);
    EXPECT_EQ(box[3], 199.0);
}

TEST_F(BoundpathTest, LargeRectangleFoldsOntoTheBoxCorners)
{
    polygon({{-50, -50}, {150, -50}, {150, 150}, {-50, 150}});
    SPSpath* b = SPSboundpath(SPS_gstate.path);
    ASSERT_NE(b, SPS_gstate.path);
    // Clamping moves each vertex to the nearest box side, here -5 or 104, so all of them end on
    // corners and the device stays fully covered.
    for (SPSsegment* s = b->first; s; s = s->next) {
        EXPECT_TRUE(s->x == -5 || s->x == 104) << s->x;
        EXPECT_TRUE(s->y == -5 || s->y == 104) << s->y;
    }
    EXPECT_EQ(SPS_path_validate(b), 1);
    SPS_kill_path(b);
    EXPECT_EQ(fill(0), rows(0, 99, 0, 99));
}

TEST_F(BoundpathTest, FarVertexIsClampedAndTheInsideUnchanged)
{
    // The far vertex is so distant that both long edges cross the device almost level, so clamping
    // it must not tilt them visibly.
    const Pts tri = {{10, 20}, {1e9, 50}, {10, 80}};
    polygon(tri);
    SPSpath* b = SPSboundpath(SPS_gstate.path);
    SPSbbox bb;
    SPS_path_points_bbox(b, &bb);
    EXPECT_EQ(bb.xmax, 104.0);
    SPS_kill_path(b);
    std::vector<SPSspan> bounded = fill(0);
    ASSERT_FALSE(bounded.empty());
    // Every row from 20 to 79 runs from column 10 to the device's edge (row
    // 80 holds the bottom vertex alone).
    EXPECT_EQ(bounded.front().y, 20);
    EXPECT_EQ(bounded.back().y, 80);
    for (const SPSspan& s : bounded) {
        EXPECT_EQ(s.x0, 10);
        if (s.y < 80) {
            EXPECT_EQ(s.x1, 99);
        }
    }
}

TEST_F(BoundpathTest, OpenSubpathsAndEdgesPastACornerStayConsistent)
{
    const Pts cases[] = {
        {{-20, 50}, {50, -20}, {120, 50}, {50, 120}},    // diamond past every side
        {{-30, -10}, {-10, -30}, {60, 60}},              // passes a corner diagonally
        {{50, 50}, {200, 50}, {200, 200}, {50, 200}},    // one corner inside
        {{-300, 40}, {400, 41}, {400, 60}, {-300, 61}},  // a long thin band
    };
    for (const Pts& pts : cases) {
        SCOPED_TRACE(pts[0].first);
        for (bool close : {true, false}) {
            // Each round starts from an empty path, as the previous polygon would otherwise be
            // bounded too.
            SPS_gstate_newpath();
            polygon(pts, close);
            SPSpath* b = SPSboundpath(SPS_gstate.path);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(SPS_path_validate(b), 1);
            SPSbbox bb;
            SPS_path_points_bbox(b, &bb);
            EXPECT_GE(bb.xmin, -5.0);
            EXPECT_LE(bb.xmax, 104.0);
            SPS_kill_path(b);
            // The spans are not compared; the fill only has to get through the bounded shape.
            fill(0);
        }
    }
}

}  // namespace
