// The shape stroker: zero-width lines, joins at miter limits, caps, closed
// and open corners, mirrored frames, huge round figures, and the rectangle
// stroker against the path route.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/matrix.h"
#include "engine/paint.h"
#include "engine/strokepath.h"
#include "stroke_fixture.h"

namespace {

using ShapeStrokeTest = StrokeTest;

TEST_F(ShapeStrokeTest, ZeroWidthLineIsThePixelsItTouches)
{
    line(0, 0, 0);
    SPSpath* p = make_path({{0.5, 5.5}, {9.5, 5.5}});
    SPSshape* s = SPSnewshape();
    ASSERT_EQ(SPS_stroke_shape(s, p, &SPS_gstate), s);
    EXPECT_EQ(std::vector<SPSspan>(s->spans, s->end), (std::vector<SPSspan>{{5, 0, 9}}));
    EXPECT_FALSE(s->flags & SPS_SHAPE_NORMAL);
    SPSdeleteshape(s);
    SPS_kill_path(p);
}

// The outer corner pixel of an L turn is painted by a miter and cut off by
// a bevel: a 90-degree turn is mitered while the limit exceeds sqrt 2.
TEST_F(ShapeStrokeTest, LCornerMitersAboveTheLimitAndBevelsBelow)
{
    const struct {
        double limit;
        bool mitered;
    } cases[] = {{10.0, true}, {1.5, true}, {1.4, false}, {1.0, false}};
    SPSpath* p = make_path({{20, 20}, {60, 20}, {60, 60}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        line(10, 0, 0, c.limit);
        Pixels px = stroked(p);
        EXPECT_EQ(px.count({64, 15}), c.mitered ? 1u : 0u);
        EXPECT_EQ(px.count({62, 17}), 1u);  // inside the bevel too
        EXPECT_EQ(px.count({55, 55}), 1u);
    }
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, RoundJoinRoundsTheOuterCorner)
{
    line(10, 0, 1);
    SPSpath* p = make_path({{20, 20}, {60, 20}, {60, 60}});
    Pixels px = stroked(p);
    EXPECT_EQ(px.count({64, 16}), 0u);  // 5.7 from the vertex
    EXPECT_EQ(px.count({63, 17}), 1u);  // 4.3 from it
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, CapsExtendTheEndsAsTheirFigures)
{
    // Butt ends at x = 20; square caps reach x = 15; round caps are cut at
    // the corners of that square.
    const struct {
        int cap;
        bool beyond, corner;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    SPSpath* p = make_path({{20, 50}, {80, 50}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        line(10, c.cap, 0);
        Pixels px = stroked(p);
        EXPECT_EQ(px.count({16, 50}), c.beyond ? 1u : 0u);
        EXPECT_EQ(px.count({83, 49}), c.beyond ? 1u : 0u);
        EXPECT_EQ(px.count({15, 45}), c.corner ? 1u : 0u);
        EXPECT_EQ(px.count({50, 45}), 1u);
        EXPECT_EQ(px.count({50, 55}), 0u);
    }
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, LineWithinOnePixelKeepsItsLength)
{
    // Steps inside one pixel are merged, but a subpath that never leaves
    // its pixel (a short dash) is still drawn.
    line(10, 0, 0);
    SPSpath* p = make_path({{10.1, 50.5}, {10.9, 50.5}});
    Pixels px = stroked(p);
    EXPECT_EQ(px.count({10, 46}), 1u);
    EXPECT_EQ(px.count({10, 54}), 1u);
    EXPECT_EQ(px.count({12, 50}), 0u);
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, ClosedRectangleHasSquareCornersAndAnOpenOneANotch)
{
    line(10, 0, 0);
    SPSpath* closed = make_path({{20, 20}, {60, 20}, {60, 60}, {20, 60}}, true);
    SPSpath* open = make_path({{20, 20}, {60, 20}, {60, 60}, {20, 60}, {20, 20}});
    Pixels c = stroked(closed), o = stroked(open);
    for (Pixel corner : {Pixel{15, 15}, Pixel{64, 15}, Pixel{64, 64}, Pixel{15, 64}})
        EXPECT_EQ(c.count(corner), 1u);
    EXPECT_EQ(o.count({15, 15}), 0u);  // two butt ends meet there, no join
    EXPECT_EQ(o.count({15, 22}), 1u);
    EXPECT_EQ(o.count({22, 15}), 1u);
    EXPECT_EQ(o.count({64, 15}), 1u);
    EXPECT_EQ(c.count({40, 40}), 0u);
    SPS_kill_path(closed);
    SPS_kill_path(open);
}

TEST_F(ShapeStrokeTest, DegenerateSubpathsPaintOnlyRoundDots)
{
    // moveto closepath: a dot with round caps only; a lone moveto, like the
    // one construction leaves behind a closepath, paints nothing.
    SPSpath* dot = make_path({{50.5, 50.5}}, true);
    SPSpath* lone = make_path({{50.5, 50.5}});
    line(6, 1, 0);
    Pixels d = stroked(dot);
    EXPECT_EQ(d.count({50, 50}), 1u);
    EXPECT_EQ(d.count({52, 52}), 1u);
    EXPECT_EQ(d.count({54, 54}), 0u);
    EXPECT_TRUE(stroked(lone).empty());
    for (int cap : {0, 2}) {
        line(6, cap, 0);
        EXPECT_TRUE(stroked(dot).empty());
    }
    SPS_kill_path(dot);
    SPS_kill_path(lone);
}

TEST_F(ShapeStrokeTest, ClosedPathTakesNoCapsAtItsTrailingMoveto)
{
    SPSpath* p = make_path({{20, 20}, {60, 20}, {60, 60}}, true);
    line(10, 0, 0);
    Pixels butt = stroked(p);
    for (int cap : {1, 2}) {
        line(10, cap, 0);
        EXPECT_EQ(stroked(p), butt);
    }
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, MirroredCtmStrokesTheSameDevicePixels)
{
    // The same device path under a y-flipped CTM: the pen frame is mirrored
    // and the joins must still fall on the outside.
    Pts pts = {{20, 30}, {70, 30}, {40, 75}, {80, 80}};
    SPSpath* p = make_path(pts);
    for (int join : {0, 1, 2}) {
        SCOPED_TRACE(join);
        line(8, 2, join);
        SPSmatrix id = SPS_identity_matrix, flip = {1, 0, 0, -1, 0, 100};
        SPSsetmatrix(&id);
        Pixels a = stroked(p);
        SPSsetmatrix(&flip);
        Pixels b = stroked(p);
        EXPECT_LE(difference(a, b), 4u);
        EXPECT_GT(a.size(), 500u);
    }
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, AgreesWithTheFilledFiguresOfTheStrokePath)
{
    Pts zigzag = {{10, 10}, {50, 20}, {20, 40}, {80, 45}, {60, 90}};
    SPSpath* p = make_path(zigzag);
    for (int join : {0, 1, 2}) {
        for (int cap : {0, 1, 2}) {
            SCOPED_TRACE(join * 10 + cap);
            line(7, cap, join);
            SPSpath* figs = SPS_strokepath(p, &SPS_gstate);
            ASSERT_NE(figs, nullptr);
            Pixels a = stroked(p), b = filled(figs);
            // Both cover every pixel their edges pass through.
            EXPECT_LE(difference(a, b), 4u);
            SPS_kill_path(figs);
        }
    }
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, RoundJoinFarTallerThanTheClipStillFillsIt)
{
    // 3000 pixels across: more rows than the edge fill takes for a clip of
    // 100 rows.
    line(3000, 1, 1);
    SPSpath* p = make_path({{50, 50}, {60, 50}, {60, 60}});
    EXPECT_EQ(stroked(p).size(), 10000u);
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, StrokeStaysInsideTheClip)
{
    ASSERT_EQ(SPS_rectclip(0, 0, 50, 100), 0);
    line(10, 0, 0);
    SPSpath* p = make_path({{20, 50}, {80, 50}});
    Pixels px = stroked(p);
    // The clip holds column 50, which its right edge passes through.
    EXPECT_EQ(px.size(), 31u * 10u);
    for (const Pixel& q : px)
        EXPECT_LE(q.first, 50);
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, LineWidthThatIsNotANumberFailsWithCode2)
{
    SPS_gstate.linewidth = NAN;
    SPSpath* p = make_path({{20, 50}, {80, 50}});
    SPSshape* s = SPSnewshape();
    SPS_errorcode = 0;
    EXPECT_EQ(SPS_stroke_shape(s, p, &SPS_gstate), nullptr);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    SPSdeleteshape(s);
    SPS_kill_path(p);
}

TEST_F(ShapeStrokeTest, SpanStorageFailureFailsTheStroke)
{
    line(10, 1, 1);
    SPSpath* p = make_path({{20, 50}, {80, 50}, {80, 90}});
    for (long n = 1; n < 40; n++) {
        SCOPED_TRACE(n);
        SPSshape* s = SPSnewshape();
        TestAlloc::fail_from_now(n, true);
        SPSshape* r = SPS_stroke_shape(s, p, &SPS_gstate);
        TestAlloc::stop_failing();
        if (!r) {
            EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
        }
        SPSdeleteshape(s);
    }
    SPS_kill_path(p);
}

// ------------------------------------------------------------- rectangles

class RectStrokeTest : public StrokeTest {
protected:
    // What SPS_rectstroke_shape paints.
    Pixels rect_shortcut(double x, double y, double w, double h, const SPSmatrix* m)
    {
        dev.clear();
        SPS_gsave();
        EXPECT_EQ(SPS_rectstroke_shape(&SPS_gstate.ctm, x, y, w, h, m, &SPS_gstate), 0);
        SPS_grestore();
        return painted();
    }
    // The rectangle's path through the CTM, stroked with m concatenated.
    Pixels rect_path(double x, double y, double w, double h, const SPSmatrix* m)
    {
        dev.clear();
        SPS_gsave();
        SPSnewpath();
        SPSmoveto(x, y);
        SPSrlineto(w, 0);
        SPSrlineto(0, h);
        SPSrlineto(-w, 0);
        SPSclosepath();
        if (m)
            SPSconcat(m);
        EXPECT_EQ(SPSstroke(), 0);
        SPS_grestore();
        return painted();
    }
    Pixels painted() const
    {
        Pixels out;
        for (const SPSspan& s : dev.all_spans())
            for (int x = s.x0; x <= s.x1; x++)
                out.insert({x, s.y});
        return out;
    }
};

TEST_F(RectStrokeTest, BandsUnderAScaledCtmMatchThePathStroke)
{
    SPSscale(2, 2);
    line(2, 0, 0);
    Pixels bands = rect_shortcut(10, 10, 20, 15, nullptr);
    Pixels path = rect_path(10, 10, 20, 15, nullptr);
    // Bands 4 device pixels wide around the rectangle (20, 20)-(60, 50).
    EXPECT_EQ(bands.count({18, 18}), 1u);
    EXPECT_EQ(bands.count({21, 25}), 1u);
    EXPECT_EQ(bands.count({22, 25}), 1u);  // the edge at x = 22 passes through it
    EXPECT_EQ(bands.count({23, 25}), 0u);
    EXPECT_EQ(bands.count({17, 25}), 0u);
    EXPECT_EQ(bands, path);
}

TEST_F(RectStrokeTest, MatrixThatScalesOrRotatesMatchesThePathRoute)
{
    const double c = std::sqrt(0.5);
    const SPSmatrix scale = {2, 0, 0, 2, 0, 0}, turn = {c, c, -c, c, 0, 0};
    const SPSmatrix flip = {-1, 0, 0, 1, 0, 0};
    for (const SPSmatrix* m : {&scale, &turn, &flip}) {
        SCOPED_TRACE(m->a);
        SPSinitmatrix();
        SPStranslate(50, 50);
        line(3, 0, 0);
        Pixels a = rect_shortcut(-20, -15, 30, 25, m);
        Pixels b = rect_path(-20, -15, 30, 25, m);
        EXPECT_GT(a.size(), 300u);
        EXPECT_LE(difference(a, b), 4u);
    }
}

TEST_F(RectStrokeTest, NegativeSizeStrokesTheSameRectangle)
{
    line(4, 0, 0);
    EXPECT_EQ(rect_shortcut(70, 60, -50, -40, nullptr), rect_shortcut(20, 20, 50, 40, nullptr));
}

TEST_F(RectStrokeTest, SingularMatrixFailsWithCode2)
{
    SPSmatrix zero = {0, 0, 0, 0, 0, 0};
    SPS_gsave();
    EXPECT_EQ(SPS_rectstroke_shape(&SPS_gstate.ctm, 1, 1, 5, 5, &zero, &SPS_gstate), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    SPS_grestore();
    EXPECT_TRUE(dev.all_spans().empty());
}

TEST_F(RectStrokeTest, RectstrokeEntryPaintsOnARasterDevice)
{
    line(2, 0, 0);
    dev.clear();
    ASSERT_EQ(SPSrectstroke(10, 10, 20, 20, nullptr), 0);
    Pixels px = painted();
    // Bands from 9 to 11 and 29 to 31: columns through the right edges'
    // pixel, rows up to the bottom edges' row.
    EXPECT_EQ(px.size(), 23u * 22u - 17u * 18u);
    EXPECT_EQ(SPS_gstate_depth(), 0);
}

}  // namespace
