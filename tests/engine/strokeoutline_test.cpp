// The outline stroker: its outline against the figures of the path stroker,
// the miter table, small turns, closed squares, overshooting pieces, dots,
// and the entry point that merges it.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/paint.h"
#include "engine/strokeoutline.h"
#include "engine/strokepath.h"
#include "stroke_fixture.h"

namespace {

class OutlineTest : public StrokeTest {
protected:
    SPSpath* outline(SPSpath* p) { return run(SPS_strokeoutline_experimental, p); }
    // The pixels of the outline and of the path stroker's figures, filled.
    std::pair<Pixels, Pixels> both(const Pts& pts, bool close)
    {
        outline(make_path(pts, close));
        SPSpath* figs = SPS_strokepath(in, &SPS_gstate);
        std::pair<Pixels, Pixels> r{filled(out), filled(figs)};
        SPS_kill_path(figs);
        return r;
    }
};

TEST_F(OutlineTest, FillsLikeTheFiguresOfThePathStroker)
{
    const struct {
        Pts pts;
        bool close;
    } paths[] = {
        {{{10, 10}, {80, 15}}, false},
        {{{10, 10}, {50, 20}, {20, 40}, {80, 45}, {60, 90}}, false},
        {{{20, 20}, {70, 25}, {45, 80}}, true},
        {{{20, 20}, {80, 20}, {80, 80}, {20, 80}}, true},
    };
    for (const auto& p : paths)
        for (int join : {0, 1, 2})
            for (int cap : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << p.pts.size() << " join " << join << " cap "
                                                << cap);
                line(8, cap, join);
                auto [a, b] = both(p.pts, p.close);
                EXPECT_GT(a.size(), 100u);
                // Round joins are arcs through the outline here and whole
                // discs there: their flattening differs by a few pixels.
                EXPECT_LE(difference(a, b), a.size() / 100);
            }
}

TEST_F(OutlineTest, LCornerMitersAboveTheLimitAndBevelsBelow)
{
    const struct {
        double limit;
        bool mitered;
    } cases[] = {{10.0, true}, {1.5, true}, {1.4, false}, {1.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        line(10, 0, 0, c.limit);
        outline(make_path({{20, 20}, {60, 20}, {60, 60}}));
        Pixels px = filled(out);
        EXPECT_EQ(px.count({64, 15}), c.mitered ? 1u : 0u);
        EXPECT_EQ(px.count({62, 17}), 1u);
    }
}

TEST_F(OutlineTest, TurnBelowTwoDegreesIsBevelled)
{
    // Long pieces, so no overshoot: the outer side takes one point for a
    // miter and two for a bevel.
    auto count = [&](double degrees) {
        double r = degrees / 57.29577951308232;
        outline(make_path({{0, 0}, {50, 0}, {50 + 50 * std::cos(r), 50 * std::sin(r)}}));
        return out->count;
    };
    line(4, 0, 0);
    EXPECT_EQ(count(1.0), count(3.0) + 1);
}

TEST_F(OutlineTest, ClosedSquareIsOneOutlineAndTwoWedges)
{
    line(4, 2, 0);
    outline(make_path({{20, 20}, {60, 20}, {60, 60}, {20, 60}}, true));
    EXPECT_EQ(figures(out), 3);
    Pixels px = filled(out);
    EXPECT_EQ(px.count({18, 18}), 1u);  // the mitered start corner
    EXPECT_EQ(px.count({40, 40}), 0u);
}

TEST_F(OutlineTest, OpenPathDrawsBothCapsFirst)
{
    line(4, 1, 0);
    outline(make_path({{20, 20}, {60, 20}}));
    // Two caps, then the outline.
    EXPECT_EQ(figures(out), 3);
    EXPECT_EQ(out->first->kind, SPS_MOVETO);
    EXPECT_NEAR(out->first->x, 20, 1e-9);
    EXPECT_NEAR(std::fabs(out->first->y - 20), 2, 1e-9);
}

TEST_F(OutlineTest, ShortMiddlePieceOvershootsAndStillCoversTheStroke)
{
    // The middle piece is shorter than the miter offsets of its joins.
    for (int join : {0, 1, 2}) {
        SCOPED_TRACE(join);
        line(12, 0, join);
        auto [a, b] = both({{10, 50}, {50, 50}, {51, 52}, {90, 52}}, false);
        EXPECT_LE(difference(a, b), a.size() / 25);
    }
}

TEST_F(OutlineTest, CapsOnlyWhereSubpathsEnd)
{
    // 0 0 moveto 100 0 lineto 50 50 moveto, round caps.
    line(4, 1, 0);
    SPSpath* p = make_path({{0, 0}, {100, 0}});
    SPS_moveto(p, &SPS_identity_matrix, 50, 50);
    outline(p);
    SPSbbox b = box(out);
    EXPECT_NEAR(b.xmin, -2, 1e-6);
    EXPECT_NEAR(b.xmax, 102, 1e-6);
    EXPECT_LE(b.ymax, 2 + 1e-6);
}

TEST_F(OutlineTest, ClosedPointIsARoundDotOnly)
{
    line(4, 1, 0);
    outline(make_path({{30, 30}}, true));
    SPSbbox b = box(out);
    EXPECT_NEAR(b.xmin, 28, 1e-6);
    EXPECT_NEAR(b.xmax, 32, 1e-6);
    for (int cap : {0, 2}) {
        line(4, cap, 0);
        outline(make_path({{30, 30}}, true));
        EXPECT_EQ(figures(out), 0);
    }
}

TEST_F(OutlineTest, OneSegmentOrZeroWidth)
{
    line(3, 1, 1);
    outline(make_path({{3, 3}}));
    EXPECT_EQ(out->first, nullptr);
    line(0, 1, 1);
    outline(make_path({{1, 2}, {5, 2}}));
    SPSpath* zero = SPS_zero_strokepath(in);
    ASSERT_EQ(out->count, zero->count);
    for (const SPSsegment *s = out->first, *t = zero->first; s; s = s->next, t = t->next) {
        EXPECT_EQ(s->kind, t->kind);
        EXPECT_EQ(s->x, t->x);
        EXPECT_EQ(s->y, t->y);
    }
    SPS_kill_path(zero);
}

TEST_F(OutlineTest, MirroredCtmOutlinesTheSameArea)
{
    Pts pts = {{20, 30}, {70, 30}, {40, 75}};
    line(8, 2, 0);
    outline(make_path(pts));
    Pixels a = filled(out);
    SPSmatrix flip = {1, 0, 0, -1, 0, 100};
    SPSsetmatrix(&flip);
    outline(make_path(pts));
    Pixels b = filled(out);
    EXPECT_LE(difference(a, b), 4u);
}

TEST_F(OutlineTest, SingularCtmFailsWithCode2)
{
    expect_singular_ctm_refused(SPS_strokeoutline_experimental);
}

TEST_F(OutlineTest, MemoryFailureGivesNullOrLeavesPiecesOut)
{
    line(3, 1, 0);
    in = make_path({{10, 10}, {50, 10}, {50, 50}, {10, 50}}, true);
    // A piece that cannot be had is left out and the call succeeds.
    sweep_failures(SPS_strokeoutline_experimental, 30);
}

TEST_F(OutlineTest, EntryPointMakesTheOutlineCurrent)
{
    line(6, 0, 0);
    SPSmoveto(20, 20);
    SPSlineto(80, 20);
    SPSlineto(80, 80);
    ASSERT_EQ(SPSstrokeoutline_exp(), 0);
    ASSERT_NE(SPS_gstate.path->first, nullptr);
    EXPECT_EQ(SPSfill(), 0);
    Pixels px;
    for (const SPSspan& s : dev.all_spans())
        for (int x = s.x0; x <= s.x1; x++)
            px.insert({x, s.y});
    EXPECT_EQ(px.count({50, 20}), 1u);
    EXPECT_EQ(px.count({82, 18}), 1u);
    EXPECT_EQ(px.count({50, 50}), 0u);
}

TEST_F(OutlineTest, LShapedPolylineMergesIntoOneClosedRegion)
{
    // The traced pieces overlap at the corner; the self-union leaves one
    // outline with no inner contour.
    line(10, 0, 0);
    SPSmoveto(20, 20);
    SPSlineto(80, 20);
    SPSlineto(80, 80);
    ASSERT_EQ(SPSstrokeoutline_exp(), 0);
    // Contours that draw something; closepath leaves a bare moveto behind.
    int contours = 0, closes = 0;
    for (const SPSsegment* g = SPS_gstate.path->first; g; g = g->next) {
        contours += g->kind == SPS_MOVETO && g->next && g->next->kind != SPS_MOVETO;
        closes += g->kind == SPS_CLOSEPATH;
    }
    EXPECT_EQ(contours, 1);
    EXPECT_EQ(closes, 1);
}

}  // namespace
