// Span emission and clipping, the rectangle renderer, the point-in-path
// tests and the run clipper.
#include <gtest/gtest.h>

#include "engine/span.h"
#include "raster_fixture.h"

namespace {

class SpanTest : public RasterTest {
protected:
    SPSshape* out = nullptr;
    void SetUp() override
    {
        RasterTest::SetUp();
        out = SPSnewshape();
        SPS_setspanoutput(out);
    }
    void TearDown() override
    {
        SPSdeleteshape(out);
        RasterTest::TearDown();
    }
    std::vector<SPSspan> emitted() const { return {out->spans, out->end}; }
    // Installs a clip shape of the given spans (normalised order).
    void clip_to(const std::vector<SPSspan>& spans)
    {
        SPSshape* c = SPSnewshape();
        for (const SPSspan& s : spans)
            SPS_addspan(c, s.y, s.x0, s.x1);
        c->flags = SPS_SHAPE_NORMAL | (SPS_shapeisrect(c) ? uint32_t{SPS_SHAPE_RECT} : 0u);
        SPSdeleteshape(SPS_gstate.clip);
        SPS_gstate.clip = c;
    }
};

TEST_F(SpanTest, ClipRunsCutAnEmittedSpan)
{
    clip_to({{5, 0, 3}, {5, 7, 9}, {6, 0, 9}});
    ASSERT_EQ(SPS_setspanclip(), 0);
    SPS_emitspan(5, 2, 8);
    SPS_emitspan(6, 4, 4);
    EXPECT_EQ(emitted(), (std::vector<SPSspan>{{5, 2, 3}, {5, 7, 8}, {6, 4, 4}}));
}

TEST_F(SpanTest, ClipBoxOfTheDeviceWithoutAClipShape)
{
    ASSERT_EQ(SPS_setspanclip(), 0);
    SPS_emitspan(120, 0, 10);
    SPS_emitspan(50, -5, 200);
    SPS_emitspan(60, 200, 300);
    EXPECT_EQ(emitted(), (std::vector<SPSspan>{{50, 0, 99}}));
    int32_t inside[4] = {90, 90, 200, 200}, outside[4] = {100, 0, 120, 10};
    EXPECT_EQ(SPS_spanbboxvisible(inside), 1);
    EXPECT_EQ(SPS_spanbboxvisible(outside), 0);
}

TEST_F(SpanTest, ClipWithoutSpansHidesEverything)
{
    clip_to({});
    EXPECT_EQ(SPS_setspanclip(), -1);
    polygon({{10, 10}, {20, 10}, {20, 20}});
    EXPECT_TRUE(fill(0).empty());
    SPSshape* s = SPSnewshape();
    SPS_recttoshape(s, &SPS_identity_matrix, 0, 0, 50, 50);
    EXPECT_EQ(s->count, 0u);
    SPSdeleteshape(s);
}

TEST_F(SpanTest, RectangleThroughTheIdentityIsARectangleShape)
{
    SPSshape* s = SPSnewshape();
    ASSERT_EQ(SPS_recttoshape(s, &SPS_identity_matrix, 10, 10, 10, 10), s);
    EXPECT_EQ(std::vector<SPSspan>(s->spans, s->end), rows(10, 19, 10, 20));
    EXPECT_TRUE(s->flags & SPS_SHAPE_RECT);
    EXPECT_EQ(SPS_shape_validate(s), 1);
    SPSdeleteshape(s);
}

TEST_F(SpanTest, EdgeCrossingTable)
{
    // Columns: the segment relative to the tested point, and the answer.
    struct Case {
        double x1, y1, x2, y2;
        int crossing;
    } cases[] = {
        {1, -1, 1, 1, 1},    // crosses the ray
        {-1, -1, -1, 1, 0},  // crosses the line left of the point
        {-1, -1, 1, 1, 2},   // through the point
        {1, 1, 2, 2, 0},     // wholly above
        {-1, 0, 1, 0, 2},    // along the line through the point
        {1, 0, 2, 0, 0},     // along the ray, not through the point
        {1, 0, 1, 1, 1},     // vertex on the ray, other end above
        {1, 0, 1, -1, 0},    // vertex on the ray, other end below
        {0, 0, 1, 1, 2},     // an end is the point
        {-1, 0, 1, 1, 0},    // the end on the line lies left of the point
        {-5, -5, 5, 0, 0},   // vertex on the ray, other end below and left
        {5, 0, -5, 5, 1},    // vertex on the ray, other end above and left
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x1 << "," << k.y1 << " " << k.x2 << "," << k.y2);
        EXPECT_EQ(SPS_edgecrossing(k.x1, k.y1, k.x2, k.y2), k.crossing);
    }
}

TEST_F(SpanTest, HitTestTable)
{
    struct Case {
        const char* name;
        Pts pts;
        bool close;
        double x, y;
        int nonzero, evenodd;
    } cases[] = {
        {"square centre", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, 5, 5, 1, 1},
        {"square boundary", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, 10, 5, 2, 2},
        {"square corner", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, 0, 0, 2, 2},
        {"outside", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, 15, 5, 0, 0},
        {"open subpath counts as closed", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false, 5, 5, 1, 1},
        // A vertex on the ray from the inside point: counted once.
        {"triangle, vertex on the ray", {{0, 0}, {10, 5}, {0, 10}}, true, 5, 5, 1, 1},
        {"triangle, vertex touching the ray", {{10, 5}, {20, 0}, {20, 10}}, true, 5, 5, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SPS_gstate_newpath();
        polygon(k.pts, k.close);
        EXPECT_EQ(SPSinfill(k.x, k.y), k.nonzero);
        EXPECT_EQ(SPSineofill(k.x, k.y), k.evenodd);
    }
    SPS_gstate_newpath();
    EXPECT_EQ(SPSinfill(1, 1), 0);  // no current path
}

TEST_F(SpanTest, HitTestsDifferOnAnOverlap)
{
    polygon({{0, 0}, {30, 0}, {30, 30}, {0, 30}});
    polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    EXPECT_EQ(SPSinfill(15, 15), 1);
    EXPECT_EQ(SPSineofill(15, 15), 0);
    EXPECT_EQ(SPSineofill(5, 5), 1);
}

TEST_F(SpanTest, HitTestOutsideTheClipIsFalseEvenOnTheBoundary)
{
    polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    clip_to({{5, 0, 3}});
    EXPECT_EQ(SPSinfill(10, 5), 0);
    EXPECT_EQ(SPSinfill(2, 5), 1);
    EXPECT_EQ(SPSinfill(5, 5), 0);
}

TEST_F(SpanTest, RunClipperTable)
{
    const int32_t rect[4] = {0, 0, 9, 9};
    struct Case {
        int32_t x, y, count, rows;
        int rv;
        int32_t ox, oy, ocount, orows;
    } cases[] = {
        {-3, 2, 5, 1, 1, 0, 2, 2, 1},
        {5, -2, 10, 4, 1, 5, 0, 5, 2},
        {10, 0, 5, 1, 0, 10, 0, 5, 1},
        {0, 10, 5, 1, 0, 0, 10, 5, 1},
        {-10, 0, 5, 1, 0, -10, 0, 5, 1},
        {2147483000, 0, 2000, 1, 0, 2147483000, 0, 2000, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        int32_t x = k.x, y = k.y, n = k.count, r = k.rows;
        EXPECT_EQ(SPS_clipspanrect(rect, &x, &y, &n, &r), k.rv);
        if (k.rv) {
            EXPECT_EQ(x, k.ox);
            EXPECT_EQ(y, k.oy);
            EXPECT_EQ(n, k.ocount);
            EXPECT_EQ(r, k.orows);
        }
    }
}

}  // namespace
