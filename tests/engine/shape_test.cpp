// Shapes: normal form, area, intersection, placing, clipping and the
// outline of a clip.
#include <gtest/gtest.h>

#include "engine/shape.h"
#include "interp/error.h"
#include "raster_fixture.h"

namespace {

// Exercises span shapes directly and then as clips in the graphics state. The tests build shapes
// span by span with make(), which neither sorts nor joins, so normal form comes only from
// SPS_normalizeshape or from flags the engine sets. The caller owns what make() returns and
// deletes it, unless it becomes the current clip. In the clip tests a null clip means no
// restriction, while a clip with no spans hides everything.
SPSshape* make(const std::vector<SPSspan>& spans)
{
    SPSshape* s = SPSnewshape();
    for (const SPSspan& p : spans)
        SPS_addspan(s, p.y, p.x0, p.x1);
    return s;
}

// Copies the spans out, so the result stays valid after the shape is reused or deleted.
std::vector<SPSspan> spans_of(const SPSshape* s) { return {s->spans, s->end}; }

class ShapeTest : public RasterTest {};

// The spans 3-12 and 0-9 are out of order and overlap on 3-9, so the total counts 20 until joining
// leaves 13 pixels. Runs 0-4 and 5-9 only touch: they are sorted but stay two spans, and so the
// shape is no rectangle to SPS_shapeisrect.
TEST_F(ShapeTest, NormalisingJoinsOverlapsButNotTouchingRuns)
{
    SPSshape* s = make({{5, 3, 12}, {5, 0, 9}});
    EXPECT_EQ(s->total, 20u);
    EXPECT_EQ(SPS_shapeisnormal(s), 0);
    SPS_normalizeshape(s);
    EXPECT_EQ(spans_of(s), (std::vector<SPSspan>{{5, 0, 12}}));
    EXPECT_EQ(s->total, 13u);
    EXPECT_EQ(SPS_shape_validate(s), 1);
    SPSdeleteshape(s);
    SPSshape* t = make({{5, 5, 9}, {5, 0, 4}});
    SPS_normalizeshape(t);
    EXPECT_EQ(spans_of(t), (std::vector<SPSspan>{{5, 0, 4}, {5, 5, 9}}));
    EXPECT_EQ(SPS_shapeisrect(t), 0);
    SPSdeleteshape(t);
}

TEST_F(ShapeTest, AreaOfARectangle)
{
    SPSshape* s = make(rows(0, 9, 0, 9));
    EXPECT_EQ(SPS_shapearea(s), 100u);
    EXPECT_TRUE(s->flags & SPS_SHAPE_RECT);
    SPSdeleteshape(s);
}

TEST_F(ShapeTest, IntersectionWithAContainingRectangleCopiesTheShape)
{
    SPSshape* clip = make(rows(0, 99, 0, 99));
    SPS_normalizeshape(clip);
    SPSshape* glyph = make({{10, 3, 5}, {11, 2, 8}, {11, 10, 12}});
    SPSshape* r = SPSnewshape();
    EXPECT_EQ(SPS_intersectshapes(clip, glyph, r), 0);
    EXPECT_EQ(spans_of(r), spans_of(glyph));
    // Without an output shape the return value answers whether any pixel is shared: 1 here, 0 for
    // the far row 200. With an output shape, 0 means success.
    EXPECT_EQ(SPS_intersectshapes(clip, glyph, nullptr), 1);
    SPSshape* apart = make({{200, 0, 1}});
    EXPECT_EQ(SPS_intersectshapes(clip, apart, nullptr), 0);
    SPSshape* ring = make({{0, 0, 9}, {1, 0, 2}, {1, 7, 9}, {2, 0, 9}});
    SPSshape* dot = make({{1, 4, 5}});
    // The dot lies within the ring's extent but in its gap, columns 3 to 6 of row 1, so comparing
    // bounding boxes alone would give the wrong answer.
    EXPECT_EQ(SPS_intersectshapes(ring, dot, nullptr), 0);
    SPSshape* bar = make({{1, 1, 8}});
    EXPECT_EQ(SPS_intersectshapes(ring, bar, r), 0);
    EXPECT_EQ(spans_of(r), (std::vector<SPSspan>{{1, 1, 2}, {1, 7, 8}}));
    // A null operand also returns 0, so only SPS_errorcode tells this from success.
    EXPECT_EQ(SPS_intersectshapes(nullptr, bar, r), 0);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    for (SPSshape* s : {clip, glyph, r, apart, ring, dot, bar})
        SPSdeleteshape(s);
}

TEST_F(ShapeTest, PlacingClipsToTheDevice)
{
    SPSshape* src = make(rows(0, 9, 10, 20));
    SPS_normalizeshape(src);
    SPSshape* dst = SPSnewshape();
    // Moving by -5 puts the rows at -5 to 4, of which 0 to 4 remain; moving right by 85 gives
    // columns 95 to 105, cut at 99. Success returns dst itself, so there is only one shape to
    // delete.
    ASSERT_EQ(SPS_placeshape(0, -5, src, dst), dst);
    EXPECT_EQ(spans_of(dst), rows(0, 4, 10, 20));
    ASSERT_EQ(SPS_placeshape(85, 0, src, dst), dst);
    EXPECT_EQ(spans_of(dst), rows(0, 9, 95, 99));
    // Nothing is left on the device: the result is null and dst is emptied, but dst remains usable
    // for the next call.
    EXPECT_EQ(SPS_placeshape(0, 200, src, dst), nullptr);
    EXPECT_EQ(dst->count, 0u);
    ASSERT_EQ(SPS_placeshape(3, 4, src, dst), dst);
    EXPECT_EQ(spans_of(dst), rows(4, 13, 13, 23));
    EXPECT_TRUE(dst->flags & SPS_SHAPE_RECT);
    SPSdeleteshape(src);
    SPSdeleteshape(dst);
}

TEST_F(ShapeTest, FailedGrowthLeavesTheShapeAsItWas)
{
    SPSshape* s = make(rows(0, 9, 0, 5));
    uint32_t cap = s->capacity;
    // Repeated spans fill the array to its capacity, so that the next SPS_addspan has to grow it.
    // The allocator is made to fail only after that.
    while (s->count < cap)
        SPS_addspan(s, 50, 0, 1);
    TestAlloc::fail_from_now(1);
    EXPECT_EQ(SPS_addspan(s, 60, 0, 1), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    EXPECT_EQ(s->count, cap);
    EXPECT_EQ(SPS_shape_validate(s), 1);
    SPSdeleteshape(s);
}

TEST_F(ShapeTest, DeletingADeadShapePanics)
{
    SPSshape* s = SPSnewshape();
    // The extra reference keeps the memory alive through the first delete, so the count can be
    // forced to 0 and examined. Setting it back to 1 lets the last delete free the shape.
    s->refcount++;
    SPSdeleteshape(s);
    s->refcount = 0;
    EXPECT_THROW(SPSdeleteshape(s), SableJobEnd);
    s->refcount = 1;
    SPSdeleteshape(s);
}

class ClipTest : public RasterTest {};

TEST_F(ClipTest, ClipIntersectsWithTheOldClipAndKeepsThePath)
{
    polygon({{10, 10}, {50, 10}, {50, 50}, {10, 50}});
    ASSERT_EQ(SPS_clip(), 0);
    ASSERT_NE(SPS_gstate.clip, nullptr);
    EXPECT_TRUE(SPS_gstate.clip->flags & SPS_SHAPE_RECT);
    // Clipping leaves the path in place, whereas filling empties it, so SPS_gstate_newpath has to
    // come before the next polygon.
    EXPECT_EQ(SPS_gstate.path->count, 6u);
    SPS_gstate_newpath();
    polygon({{30, 30}, {90, 30}, {90, 90}, {30, 90}});
    ASSERT_EQ(SPS_eoclip(), 0);
    EXPECT_EQ(spans_of(SPS_gstate.clip), rows(30, 50, 30, 50));
    SPS_gstate_newpath();
    polygon({{0, 0}, {99, 0}, {99, 99}, {0, 99}});
    EXPECT_EQ(fill(0), rows(30, 50, 30, 50));
    SPS_initclip();
    EXPECT_EQ(SPS_gstate.clip, nullptr);
}

TEST_F(ClipTest, ClipToALoneMovetoHidesEverything)
{
    SPS_moveto(SPS_gstate.path, &SPS_gstate.ctm, 5, 5);
    ASSERT_EQ(SPS_clip(), 0);
    ASSERT_NE(SPS_gstate.clip, nullptr);
    EXPECT_EQ(SPS_gstate.clip->count, 0u);
    SPS_gstate_newpath();
    polygon({{0, 0}, {99, 0}, {99, 99}, {0, 99}});
    EXPECT_TRUE(fill(0).empty());
}

TEST_F(ClipTest, RectclipAndGrestoreBringTheOldClipBack)
{
    SPS_gsave();
    // The rectangle from 10 to 20 includes its boundary pixels, and unlike SPS_clip this call also
    // empties the path.
    ASSERT_EQ(SPS_rectclip(10, 10, 10, 10), 0);
    EXPECT_EQ(SPS_gstate.path->count, 0u);
    polygon({{0, 0}, {99, 0}, {99, 99}, {0, 99}});
    EXPECT_EQ(fill(0), rows(10, 20, 10, 20));
    SPS_grestore();
    EXPECT_EQ(SPS_gstate.clip, nullptr);
}

TEST_F(ClipTest, ClippathOfTwoRectanglesOutlinesBoth)
{
    SPSshape* c = make(rows(0, 9, 10, 19));
    for (const SPSspan& s : rows(20, 29, 10, 19))
        SPS_addspan(c, s.y, s.x0, s.x1);
    SPS_normalizeshape(c);
    // Equal columns are not enough for the rectangle flag: rows 10 to 19 are missing. The outline
    // therefore has to be traced from the spans.
    ASSERT_FALSE(c->flags & SPS_SHAPE_RECT);
    SPS_gstate.clip = c;
    ASSERT_EQ(SPS_clippath(), 0);
    // Two closed outlines around the pixels, each of four lines.
    int movetos = 0, lines = 0;
    for (SPSsegment* s = SPS_gstate.path->first; s; s = s->next) {
        movetos += s->kind == SPS_MOVETO;
        lines += s->kind == SPS_LINETO;
    }
    EXPECT_EQ(lines, 8);  // four lines per outline
    EXPECT_GE(movetos, 2);
    SPSbbox b;
    SPS_path_points_bbox(SPS_gstate.path, &b);
    // The outline runs along the outer sides of the pixels, so the last column 19 gives x = 20 and
    // the last row 29 gives y = 30.
    EXPECT_EQ(b.xmin, 10.0);
    EXPECT_EQ(b.xmax, 20.0);
    EXPECT_EQ(b.ymin, 0.0);
    EXPECT_EQ(b.ymax, 30.0);
    // Filling the outline gives the clip back (with the outer edge pixels).
    SPSshape* again = SPSnewshape();
    // Removing the clip first makes the result depend on the outline alone. The fill includes
    // boundary pixels, so the first rectangle grows to columns 10-20 and rows 0-10; hence the
    // checks look at left edges and the gap at row 15 rather than at equality.
    SPS_initclip();
    ASSERT_NE(SPS_fillpathshape(again), nullptr);
    for (int y : {5, 25})
        EXPECT_NE(std::find_if(again->spans, again->end,
                               [&](const SPSspan& s) { return s.y == y && s.x0 == 10; }),
                  again->end);
    EXPECT_EQ(std::find_if(again->spans, again->end, [](const SPSspan& s) { return s.y == 15; }),
              again->end);
    SPSdeleteshape(again);
}

}  // namespace
