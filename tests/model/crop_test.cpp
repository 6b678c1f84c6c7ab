// Cropping: paths inside clip groups cut to the clip outlines (strokes to
// their inside parts, fills to the intersection), nested clips, the groups
// losing their clip paths without leaking them, and the inside test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "api/options.h"
#include "interp/random.h"
#include "model/crop.h"
#include "model/displaylist.h"
#include "model/prim.h"
#include "prim_fixture.h"

namespace {

// Builds display lists whose groups carry clip paths, runs dl_crop over the page and compares the
// paths left behind with hand-worked shapes and with two reference clips. The fixture switches
// cropping on, seeds the generator and makes a fresh page; its clipped method wraps a path in a
// clip group and hangs it under the root. Further tests drive the stack of clip regions, the
// conversion to cubics and the inside test directly. Corners given in rising order make this
// square run counter-clockwise, and the area tests rely on clip and fill turning the same way.
MrwContour square(double x0, double y0, double x1, double y1)
{
    return fixture_contour({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
}

// A Group clipped to the rectangle (rule 0).
MemHandle clip_group(double x0, double y0, double x1, double y1)
{
    // Only the clip bit is set, so the group carries no other attribute. The outline is handed
    // over with the attributes and is not freed here.
    MrwAttrHeader h = {};
    h.mask = ATTR_CLIP;
    MrwAttrs a = {};
    a.clip = {square(x0, y0, x1, y1), 0};
    MemHandle g = prim_create(&prim_group_class, &h, &a, nullptr);
    EXPECT_NE(g, nullptr);
    return g;
}

// Stroked only, or filled only.
MemHandle stroked(std::initializer_list<MrwPoint> pts, bool closed = false)
{
    MrwAttrHeader h = fixture_header();
    // Without the fill bits only the stroke is left, and a stroke is cut to open runs instead of
    // getting new edges along the clip.
    h.mask &= ~(ATTR_FILL_COLOR | ATTR_FILL_COLOR2 | ATTR_FILL_PATTERN);
    return fixture_path(pts, closed, h);
}

MemHandle filled(double x0, double y0, double x1, double y1)
{
    MrwAttrHeader h = fixture_header();
    // The opposite of stroked: with only the fill left, cropping yields the closed outline of the
    // overlap.
    h.mask &= ~(ATTR_STROKE_COLOR | ATTR_STROKE_COLOR2 | ATTR_STROKE_PATTERN);
    return fixture_path({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true, h);
}

std::uint32_t mask_of(MemHandle prim)
{
    MrwAttrHeader h = {};
    MrwAttrs a = {};
    prim_get_attrs(prim, &h, &a);
    return h.mask;
}

const MrwContour* path_of(MemHandle prim)
{
    return static_cast<const MrwContour*>(prim_data(prim));
}

int contours(const MrwContour* path)
{
    int n = 0;
    // A path cropped away completely still has its head contour, but without segments, so the loop
    // stops there and such a path counts as 0.
    for (const MrwContour* c = path; c && c->segs; c = c->next)
        n++;
    return n;
}

// Twice the signed area of a contour's points (the curves are straight
// here).
double area(const MrwContour& c)
{
    double s = 0;
    // Wrapping to the first point is harmless when a run already ends on its start, because two
    // equal points add 0 to the sum.
    for (uint32_t i = 0; i < c.count; i++) {
        const MrwPoint& p = c.segs[i].point;
        const MrwPoint& q = c.segs[(i + 1) % c.count].point;
        s += p.x * q.y - q.x * p.y;
    }
    // The absolute value makes the winding irrelevant: the square from (2, 2) to (6, 6) gives 16
    // either way round.
    return std::fabs(s) / 2;
}

void expect_point(const MrwPoint& p, double x, double y)
{
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

class CropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Defaults come first, since resetting them after the next line would undo the cropping
        // option.
        opt_reset_defaults();
        opt_get_options()->cropping = 1;
        edit_reset();
        // A fixed seed keeps a test that draws random numbers repeatable.
        sable_srand(12345);
        page = dl_new(nullptr, 200, 200);
        root = dl_record(page)->root;
    }
    void TearDown() override
    {
        dl_free(page);
        // Restores the options so that cropping does not stay on for tests outside this fixture.
        opt_reset_defaults();
        edit_reset();
    }
    // A path in a clip group on the page.
    MemHandle clipped(MemHandle path, double x0, double y0, double x1, double y1)
    {
        // The group goes under the root, beside those of earlier rounds when a test calls this in
        // a loop. Those have already lost their clips, so a later dl_crop leaves their paths as
        // they are.
        MemHandle g = clip_group(x0, y0, x1, y1);
        prim_append_child(g, path);
        prim_append_child(root, g);
        return g;
    }
    MemHandle page = nullptr;
    MemHandle root = nullptr;
};

TEST_F(CropTest, AStrokeAcrossTheClipKeepsItsInsidePartAndTheGroupLosesItsClip)
{
    MemHandle line = stroked({{-5, 5}, {15, 5}});
    MemHandle g = clipped(line, 0, 0, 10, 10);
    ASSERT_EQ(dl_crop(page), 0);
    const MrwContour* p = path_of(line);
    ASSERT_EQ(contours(p), 1);
    ASSERT_EQ(p->count, 2u);
    expect_point(p->segs[0].point, 0, 5);
    expect_point(p->segs[1].point, 10, 5);
    EXPECT_FALSE(p->flags & MRW_CONTOUR_CLOSED);
    EXPECT_FALSE(mask_of(g) & ATTR_CLIP);
    // The region pushed for the group must be gone after the pass, or it would go on cutting
    // whatever is cropped next.
    EXPECT_EQ(crop_region_top(), nullptr);
}

TEST_F(CropTest, StrokesAlongAnEdgeOrInsideStayAndThoseOutsideVanish)
{
    // A stroke lying exactly on the clip outline counts as inside and keeps its full length. The
    // last row starts inside and is cut where it meets y = 10.
    struct Case {
        const char* what;
        MrwPoint a, b;
        int contours;
        MrwPoint from, to;
    } cases[] = {
        {"along the bottom edge", {2, 0}, {8, 0}, 1, {2, 0}, {8, 0}},
        {"along the left edge", {0, 3}, {0, 7}, 1, {0, 3}, {0, 7}},
        {"wholly inside", {2, 2}, {8, 7}, 1, {2, 2}, {8, 7}},
        {"wholly outside", {12, 2}, {18, 7}, 0, {}, {}},
        {"from inside out", {5, 5}, {5, 20}, 1, {5, 5}, {5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemHandle line = stroked({c.a, c.b});
        clipped(line, 0, 0, 10, 10);
        ASSERT_EQ(dl_crop(page), 0);
        const MrwContour* p = path_of(line);
        ASSERT_EQ(contours(p), c.contours);
        // A vanished path has no segments to look at, so the points are checked only when a
        // contour is expected.
        if (c.contours) {
            ASSERT_EQ(p->count, 2u);
            expect_point(p->segs[0].point, c.from.x, c.from.y);
            expect_point(p->segs[1].point, c.to.x, c.to.y);
        }
    }
}

TEST_F(CropTest, AFilledSquareInsideKeepsItsOutlineAsOneRunAndOneOutsideVanishes)
{
    MemHandle in = filled(2, 2, 6, 6);
    MemHandle out = filled(20, 20, 30, 30);
    MemHandle g = clipped(in, 0, 0, 10, 10);
    prim_append_child(g, out);
    ASSERT_EQ(dl_crop(page), 0);

    const MrwContour* p = path_of(in);
    ASSERT_EQ(contours(p), 1);
    // Four edges need five points, because the run returns to its start explicitly. Each of the
    // first four points carries the curve leading to the next one, and the fifth only ends the
    // run.
    ASSERT_EQ(p->count, 5u);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_TRUE(p->segs[i].flags & MRW_SEG_CURVE) << i;
    expect_point(p->segs[0].point, 2, 2);
    expect_point(p->segs[4].point, 2, 2);
    EXPECT_DOUBLE_EQ(area(*p), 16);

    EXPECT_EQ(contours(path_of(out)), 0);
}

TEST_F(CropTest, AFilledRectangleOverlappingTheClipBecomesTheOverlapsOutline)
{
    MemHandle r = filled(5, 2, 15, 8);
    clipped(r, 0, 0, 10, 10);
    ASSERT_EQ(dl_crop(page), 0);
    const MrwContour* p = path_of(r);
    ASSERT_EQ(contours(p), 1);
    // Its own three edges inside, then the clip's edge inside it: one run
    // closing on its start.
    ASSERT_EQ(p->count, 5u);
    expect_point(p->segs[4].point, p->segs[0].point.x, p->segs[0].point.y);
    // The starting corner of the run is not fixed by this test, so each point is held to the
    // overlap from (5, 2) to (10, 8) instead. Its area is 5 * 6 = 30.
    for (uint32_t i = 0; i < p->count; i++) {
        const MrwPoint& q = p->segs[i].point;
        EXPECT_GE(q.x, 5 - 1e-9);
        EXPECT_LE(q.x, 10 + 1e-9);
        EXPECT_GE(q.y, 2 - 1e-9);
        EXPECT_LE(q.y, 8 + 1e-9);
    }
    EXPECT_NEAR(area(*p), 30, 1e-9);
}

TEST_F(CropTest, NestedClipsCutByEveryRegionOutermostFirst)
{
    MemHandle line = stroked({{-5, 6}, {25, 6}});
    MemHandle box = filled(-5, -5, 25, 25);
    // The inner clip reaches beyond the outer one, so neither alone gives the answer. The outer
    // cuts the line to x from 0 to 10 and the inner then to 5 to 10; the box shrinks to the 5 by 5
    // overlap with area 25.
    MemHandle inner = clip_group(5, 5, 20, 20);
    prim_append_child(inner, line);
    prim_append_child(inner, box);
    MemHandle outer = clipped(inner, 0, 0, 10, 10);
    ASSERT_EQ(dl_crop(page), 0);

    const MrwContour* p = path_of(line);
    ASSERT_EQ(contours(p), 1);
    ASSERT_EQ(p->count, 2u);
    expect_point(p->segs[0].point, 5, 6);
    expect_point(p->segs[1].point, 10, 6);
    EXPECT_NEAR(area(*path_of(box)), 25, 1e-9);
    EXPECT_FALSE(mask_of(inner) & ATTR_CLIP);
    EXPECT_FALSE(mask_of(outer) & ATTR_CLIP);
}

TEST_F(CropTest, TheStackLinksRegionsOldestToNewest)
{
    MrwClipAttr a = {square(0, 0, 10, 10), 0};
    // The odd rule value 7 shows that a region stores any nonzero rule as 1, as checked below.
    MrwClipAttr b = {square(5, 5, 20, 20), 7};
    ASSERT_EQ(crop_region_push(&a), 0);
    ASSERT_EQ(crop_region_push(&b), 0);
    MrwCropRegion* bottom = crop_region_bottom();
    MrwCropRegion* top = crop_region_top();
    ASSERT_NE(bottom, top);
    EXPECT_EQ(bottom->newer, top);
    EXPECT_EQ(top->older, bottom);
    EXPECT_EQ(bottom->rule, 0u);
    EXPECT_EQ(top->rule, 1u);
    EXPECT_DOUBLE_EQ(bottom->list->box.xmax, 10);
    // Four points give four curves because the closing edge is counted too.
    EXPECT_EQ(bottom->list->count, 4);
    // Popping has to clear the link from the region below as well, otherwise it would still point
    // at the removed one.
    crop_region_pop();
    EXPECT_EQ(crop_region_top(), bottom);
    EXPECT_EQ(bottom->newer, nullptr);
    crop_reset();
    EXPECT_EQ(crop_region_top(), nullptr);
    EXPECT_EQ(crop_region_bottom(), nullptr);
    // The regions are already gone at this point, and the outlines they were pushed from are still
    // the test's to free.
    path_free(&a.path);
    path_free(&b.path);
}

TEST_F(CropTest, OtherPrimitivesAndHiddenPathsAreNotCutButLoseTheirClipping)
{
    MemHandle poly = fixture_poly(&prim_polyline_class, {{-5, 5}, {15, 5}});
    MemHandle hidden = stroked({{-5, 5}, {15, 5}});
    // Hiding is the only difference from a stroke that would be cut to start at x = 0.
    prim_set_hidden(hidden, 1);
    MemHandle g = clipped(poly, 0, 0, 10, 10);
    prim_append_child(g, hidden);
    ASSERT_EQ(dl_crop(page), 0);
    const auto* pts = static_cast<const MrwPointList*>(prim_data(poly));
    ASSERT_EQ(pts->count, 2u);
    expect_point(pts->points[0], -5, 5);
    expect_point(path_of(hidden)->segs[0].point, -5, 5);
    // The clip is removed even though nothing in the group was cut.
    EXPECT_FALSE(mask_of(g) & ATTR_CLIP);
}

TEST_F(CropTest, WithTheOptionOffNothingIsCut)
{
    opt_get_options()->cropping = 0;
    MemHandle line = stroked({{-5, 5}, {15, 5}});
    MemHandle g = clipped(line, 0, 0, 10, 10);
    ASSERT_EQ(dl_crop(page), 0);
    expect_point(path_of(line)->segs[0].point, -5, 5);
    // With the option off the group has to keep its clip, since its contents still extend past it.
    EXPECT_TRUE(mask_of(g) & ATTR_CLIP);
}

TEST_F(CropTest, APathOutsideAnyClipGroupIsLeftAlone)
{
    MemHandle line = stroked({{-5, 5}, {15, 5}});
    prim_append_child(root, line);
    ASSERT_EQ(dl_crop(page), 0);
    EXPECT_EQ(path_of(line)->count, 2u);
    expect_point(path_of(line)->segs[0].point, -5, 5);
}

TEST_F(CropTest, AClipWithoutAreaLeavesNothingInside)
{
    MemHandle line = stroked({{-5, 5}, {15, 5}});
    MemHandle box = filled(1, 1, 9, 9);
    // Top and bottom are both y = 5, so the line runs exactly along the collapsed outline. Unlike
    // a stroke along the edge of a real rectangle, it vanishes.
    MemHandle g = clipped(line, 0, 5, 10, 5);
    prim_append_child(g, box);
    ASSERT_EQ(dl_crop(page), 0);
    EXPECT_EQ(contours(path_of(box)), 0);
    EXPECT_EQ(contours(path_of(line)), 0);
}

TEST_F(CropTest, TheClipRuleDecidesWhetherAnInnerSquareIsInside)
{
    // Two squares wound the same way: even-odd makes a ring, nonzero winding
    // keeps the inner square inside.
    struct Case {
        std::uint32_t rule;
        int runs;
    } cases[] = {{0, 1}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        MrwContour outline = square(0, 0, 10, 10);
        MrwContour hole = square(3, 3, 7, 7);
        // Both squares become one outline, so a single region holds them and the rule can weigh
        // one against the other.
        ASSERT_EQ(path_append_contour(&outline, &hole), 0);
        MrwAttrHeader h = {};
        h.mask = ATTR_CLIP;
        MrwAttrs a = {};
        a.clip = {outline, c.rule};
        MemHandle g = prim_create(&prim_group_class, &h, &a, nullptr);
        MemHandle line = stroked({{-5, 5}, {15, 5}});
        prim_append_child(g, line);
        prim_append_child(root, g);
        ASSERT_EQ(dl_crop(page), 0);
        const MrwContour* p = path_of(line);
        ASSERT_EQ(contours(p), c.runs);
        expect_point(p->segs[0].point, 0, 5);
        // With one run there is no next contour, and the same contour supplies both the first and
        // the last point.
        const MrwContour* last = p->next ? p->next : p;
        expect_point(last->segs[last->count - 1].point, 10, 5);
        if (c.runs == 2)
            expect_point(p->segs[p->count - 1].point, 3, 5);
    }
}

TEST_F(CropTest, ACurvedClipCutsALineWhereItCrossesTheCurve)
{
    // A circle of radius 5 about (5, 5) in four cubics, back on its start
    // point so that no straight closing stretch is added.
    constexpr double k = 0.5522847498 * 5;
    // The start point is repeated at the end, which gives five points for four curves.
    MrwContour circle = fixture_contour({{10, 5}, {5, 10}, {0, 5}, {5, 0}, {10, 5}}, true);
    const MrwPoint ctrl[4][2] = {{{10, 5 + k}, {5 + k, 10}},
                                 {{5 - k, 10}, {0, 5 + k}},
                                 {{0, 5 - k}, {5 - k, 0}},
                                 {{5 + k, 0}, {10, 5 - k}}};
    for (int i = 0; i < 4; i++) {
        // The control points belong to the stretch leaving point i, so the fifth point gets none.
        circle.segs[i].flags |= MRW_SEG_CURVE;
        circle.segs[i].ctrl1 = ctrl[i][0];
        circle.segs[i].ctrl2 = ctrl[i][1];
    }
    MrwAttrHeader h = {};
    h.mask = ATTR_CLIP;
    MrwAttrs a = {};
    a.clip = {circle, 0};
    MemHandle g = prim_create(&prim_group_class, &h, &a, nullptr);
    MemHandle line = stroked({{-5, 4}, {15, 4}});
    MemHandle box = filled(-5, -5, 15, 15);
    prim_append_child(g, line);
    prim_append_child(g, box);
    prim_append_child(root, g);
    ASSERT_EQ(dl_crop(page), 0);

    // The line y = 4 is 1 away from the centre, so half the chord is the square root of 24, about
    // 4.899, and the cuts fall near x = 0.101 and 9.899.
    const double half = std::sqrt(25.0 - 1.0);
    const MrwContour* p = path_of(line);
    ASSERT_EQ(contours(p), 1);
    ASSERT_EQ(p->count, 2u);
    // The four cubics stray from the circle by a little over 1e-3.
    EXPECT_NEAR(p->segs[0].point.x, 5 - half, 2e-3);
    EXPECT_NEAR(p->segs[1].point.x, 5 + half, 2e-3);
    // A square around the circle keeps the circle's outline.
    const MrwContour* c = path_of(box);
    ASSERT_EQ(contours(c), 1);
    // Four curves and the returning point: the outline is kept as curves and not broken into short
    // lines.
    EXPECT_EQ(c->count, 5u);
    expect_point(c->segs[4].point, c->segs[0].point.x, c->segs[0].point.y);
}

TEST_F(CropTest, AClockwiseClipUnderTheWindingRuleCropsAsACounterClockwiseOne)
{
    // Inside a clockwise outline the winding number is -1, which the cut
    // must not take for a refused inside test.
    MrwContour cw = fixture_contour({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true);
    MrwAttrHeader h = {};
    h.mask = ATTR_CLIP;
    MrwAttrs a = {};
    // Rule 0 is the one where the sign of the winding number shows, since any value other than 0
    // means inside.
    a.clip = {cw, 0};
    MemHandle g = prim_create(&prim_group_class, &h, &a, nullptr);
    MemHandle r = filled(5, 2, 15, 8);
    MemHandle line = stroked({{-5, 5}, {15, 5}});
    prim_append_child(g, r);
    prim_append_child(g, line);
    prim_append_child(root, g);
    ASSERT_EQ(dl_crop(page), 0);
    ASSERT_EQ(contours(path_of(r)), 1);
    EXPECT_NEAR(area(*path_of(r)), 30, 1e-9);
    const MrwContour* p = path_of(line);
    ASSERT_EQ(contours(p), 1);
    expect_point(p->segs[0].point, 0, 5);
    expect_point(p->segs[1].point, 10, 5);
}

TEST_F(CropTest, TheFinishingPassCropsAndTheJobResetEmptiesTheStack)
{
    MemHandle line = stroked({{-5, 5}, {15, 5}});
    clipped(line, 0, 0, 10, 10);
    // Here cropping is reached through the finishing pass instead of by calling dl_crop.
    ASSERT_EQ(dl_finish(page), 0);
    expect_point(path_of(line)->segs[0].point, 0, 5);

    MrwClipAttr a = {square(0, 0, 10, 10), 0};
    // Pushed without a pop to stand for a region left over when a job ends; edit_reset has to
    // remove it.
    ASSERT_EQ(crop_region_push(&a), 0);
    edit_reset();
    EXPECT_EQ(crop_region_top(), nullptr);
    EXPECT_EQ(crop_region_bottom(), nullptr);
    path_free(&a.path);
}

// Sutherland-Hodgman clip of a convex polygon to a rectangle, the oracle
// for the area crop.
using Poly = std::vector<MrwPoint>;

Poly clip_half(const Poly& in, int axis, double bound, bool keep_above)
{
    Poly out;
    // Axis 0 selects x and any other value y, so one function serves all four sides of the
    // rectangle.
    auto coord = [axis](const MrwPoint& p) { return axis ? p.y : p.x; };
    auto inside = [&](const MrwPoint& p) { return keep_above ? coord(p) >= bound : coord(p) <= bound; };
    for (size_t i = 0; i < in.size(); i++) {
        const MrwPoint& p = in[i];
        const MrwPoint& q = in[(i + 1) % in.size()];
        if (inside(p))
            out.push_back(p);
        if (inside(p) != inside(q)) {
            // The two ends lie on different sides of the bound, so their coordinates differ and
            // the divisor is not zero. For bound 10 between 5 and 15, t is 0.5.
            const double t = (bound - coord(p)) / (coord(q) - coord(p));
            out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
        }
    }
    return out;
}

// Positive for counter-clockwise points. The sign is kept because the polygons here are built in
// that direction.
double poly_area(const Poly& p)
{
    double s = 0;
    for (size_t i = 0; i < p.size(); i++) {
        const MrwPoint& a = p[i];
        const MrwPoint& b = p[(i + 1) % p.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s / 2;
}

TEST_F(CropTest, FilledPolygonsCropToTheAreaASutherlandHodgmanClipGives)
{
    std::srand(4242);
    // The product with the double range is formed before the division, so the division is in
    // floating point. Dividing rand() by RAND_MAX first would be integer division and give 0
    // almost every time.
    auto uniform = [](double lo, double hi) { return lo + (hi - lo) * std::rand() / RAND_MAX; };
    int multi_run = 0;
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        // A convex polygon, counter-clockwise like the clip rectangle.
        const int n = 3 + round % 4;
        const double cx = uniform(-5, 15), cy = uniform(-5, 15), r = uniform(1, 10);
        std::vector<double> angles;
        for (int i = 0; i < n; i++)
            angles.push_back(uniform(0, 2 * M_PI));
        // Points on a circle taken in order of rising angle form a convex polygon that runs
        // counter-clockwise; unsorted they could cross.
        std::sort(angles.begin(), angles.end());
        Poly poly;
        for (double a : angles)
            poly.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        const double x0 = uniform(0, 5), y0 = uniform(0, 5);
        const double x1 = x0 + uniform(1, 10), y1 = y0 + uniform(1, 10);

        Poly expect = clip_half(poly, 0, x0, true);
        expect = clip_half(expect, 0, x1, false);
        expect = clip_half(expect, 1, y0, true);
        expect = clip_half(expect, 1, y1, false);
        // Fewer than three points enclose nothing, which covers a polygon wholly outside the clip.
        const double want = expect.size() >= 3 ? poly_area(expect) : 0;

        MrwContour path = {};
        MrwPointList list = {static_cast<uint32_t>(poly.size()), geom_array_new<MrwPoint>(poly.size())};
        for (size_t i = 0; i < poly.size(); i++)
            list.points[i] = poly[i];
        ASSERT_EQ(points_to_path(&path, &list, true), 0);
        // The path has its own copy of the points by now, so the list can go before the path is
        // used.
        geom_array_free(list.points);
        MrwAttrHeader h = fixture_header();
        h.mask &= ~(ATTR_STROKE_COLOR | ATTR_STROKE_COLOR2 | ATTR_STROKE_PATTERN);
        const MrwAttrs a = fixture_attrs();
        MemHandle shape = prim_create(&prim_path_class, &h, &a, &path);
        clipped(shape, x0, y0, x1, y1);
        ASSERT_EQ(dl_crop(page), 0);

        // Twice the area from every kept stretch: independent of how the
        // pieces were chained, as both outlines run counter-clockwise.
        double got = 0;
        int runs = 0;
        for (const MrwContour* c = path_of(shape); c && c->segs; c = c->next) {
            runs++;
            // Stops one short instead of wrapping round, so only stretches really present in the
            // path add to the sum. A closed run repeats its start point and so needs no wrap.
            for (uint32_t i = 0; i + 1 < c->count; i++)
                got += c->segs[i].point.x * c->segs[i + 1].point.y -
                       c->segs[i + 1].point.x * c->segs[i].point.y;
        }
        EXPECT_NEAR(got / 2, want, 1e-6);
        if (runs > 1)
            multi_run++;
    }
    // A convex overlap is one closed run.
    EXPECT_EQ(multi_run, 0);
}

TEST_F(CropTest, StrokedSegmentsKeepTheLengthAParametricClipGives)
{
    std::srand(99);
    auto uniform = [](double lo, double hi) { return lo + (hi - lo) * std::rand() / RAND_MAX; };
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        const MrwPoint a = {uniform(-10, 20), uniform(-10, 20)};
        const MrwPoint b = {uniform(-10, 20), uniform(-10, 20)};
        // Liang-Barsky against (0, 0)-(10, 10).
        double t0 = 0, t1 = 1;
        const double d[2] = {b.x - a.x, b.y - a.y};
        const double from[2] = {a.x, a.y};
        for (int axis = 0; axis < 2; axis++) {
            for (double bound : {0.0, 10.0}) {
                const bool low = bound == 0.0;
                // From (-5, 5) to (15, 5) the low x bound gives t = -5 / -20 = 0.25 and the high
                // one 15 / 20 = 0.75, so half of the length 20 is kept.
                const double p = low ? -d[axis] : d[axis];
                const double q = low ? from[axis] - bound : bound - from[axis];
                if (p == 0) {
                    if (q < 0)
                        t0 = 1, t1 = 0;
                    continue;
                }
                const double t = q / p;
                if (p < 0)
                    t0 = std::max(t0, t);
                else
                    t1 = std::min(t1, t);
            }
        }
        // A segment that only touches the rectangle has equal values and a length of 0, so it
        // makes no difference whether the crop keeps such a point.
        const double want = t1 > t0 ? (t1 - t0) * std::hypot(d[0], d[1]) : 0;

        MemHandle line = stroked({a, b});
        clipped(line, 0, 0, 10, 10);
        ASSERT_EQ(dl_crop(page), 0);
        double got = 0;
        // Lengths are summed over all runs, so the check does not depend on how many pieces the
        // stroke was cut into.
        for (const MrwContour* c = path_of(line); c && c->segs; c = c->next)
            for (uint32_t i = 0; i + 1 < c->count; i++)
                got += pt_distance(&c->segs[i].point, &c->segs[i + 1].point);
        EXPECT_NEAR(got, want, 1e-6);
    }
}

TEST(ContourToCubics, StretchesBecomeCubicsAndAClosedContourGetsAStraightClosingOne)
{
    MrwContour open = fixture_contour({{0, 0}, {10, 0}, {10, 10}}, false);
    open.segs[1].flags |= MRW_SEG_CURVE;
    open.segs[1].ctrl1 = {12, 3};
    open.segs[1].ctrl2 = {12, 7};
    MrwContour closed = fixture_contour({{0, 0}, {10, 0}, {10, 10}}, true);
    closed.segs[2].flags |= MRW_SEG_CURVE;  // the closing stretch is straight all the same
    closed.segs[2].ctrl1 = {5, 20};
    // Already ends on its start point, so no closing stretch is added and the count stays at 2
    // despite the closed flag.
    MrwContour shut = fixture_contour({{0, 0}, {10, 0}, {0, 0}}, true);
    MrwContour single = fixture_contour({{3, 3}}, true);
    struct Case {
        const char* what;
        const MrwContour* c;
        int count;
    } cases[] = {{"open", &open, 2}, {"closed", &closed, 3}, {"closed on itself", &shut, 2},
                 {"one point", &single, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MrwCubic out[4];
        // Starts at -1 so that the 0 expected for a single point must have been written by the
        // call.
        int n = -1;
        contour_to_cubics(c.c, out, &n);
        EXPECT_EQ(n, c.count);
    }
    MrwCubic out[4];
    int n = 0;
    contour_to_cubics(&open, out, &n);
    // A straight stretch becomes a cubic whose inner control points sit on its two ends.
    expect_point(out[0].p[1], 0, 0);
    expect_point(out[0].p[2], 10, 0);
    expect_point(out[1].p[1], 12, 3);
    expect_point(out[1].p[2], 12, 7);
    contour_to_cubics(&closed, out, &n);
    expect_point(out[2].p[0], 10, 10);
    // The control point (5, 20) set on the last segment is ignored: the closing stretch leaves
    // from (10, 10) with its control point on that start.
    expect_point(out[2].p[1], 10, 10);
    expect_point(out[2].p[3], 0, 0);
    for (MrwContour* c : {&open, &closed, &shut, &single})
        path_free(c);
}

TEST(CubicRunEnd, ARunGoesOnWhileEachPieceStartsWhereTheLastEnded)
{
    const MrwCubic pieces[] = {{{{0, 0}, {0, 0}, {1, 0}, {1, 0}}},
                               {{{1, 0}, {1, 0}, {2, 0}, {2, 0}}},
                               {{{5, 5}, {5, 5}, {6, 5}, {6, 5}}}};
    // The result is the index after the last piece of the run. Pieces 0 and 1 join at (1, 0),
    // while piece 2 starts at (5, 5) and forms a run of its own. Starting at the count itself
    // gives the count back.
    EXPECT_EQ(cubic_run_end(pieces, 3, 0), 2);
    EXPECT_EQ(cubic_run_end(pieces, 3, 2), 3);
    EXPECT_EQ(cubic_run_end(pieces, 3, 3), 3);
}

TEST(PointInRegion, TheRayTestAnswersByRule)
{
    // This test has no fixture, so it seeds the generator and resets the guard itself.
    sable_srand(7);
    crop_guard_reset();
    MrwContour sq = square(0, 0, 10, 10);
    MrwCubic cubics[4];
    int n = 0;
    contour_to_cubics(&sq, cubics, &n);
    MrwCubicList* list = cubic_list_new(cubics, n);
    ASSERT_NE(list, nullptr);
    MrwCubicList* empty = cubic_list_new(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    struct Case {
        MrwPoint p;
        bool inside;
    } cases[] = {{{5, 5}, true}, {{0.5, 9.5}, true}, {{15, 5}, false}, {{5, -1}, false}};
    for (const Case& c : cases) {
        // The answer for a point has to stay the same over repeated calls, whatever random numbers
        // they draw.
        for (int rep = 0; rep < 20; rep++) {
            EXPECT_EQ(point_in_region(list, &c.p, 1), c.inside ? 1 : 0) << c.p.x << "," << c.p.y;
            // Under rule 0 only zero or nonzero is checked, because the result may be a signed
            // winding number; rule 1 must give exactly 0 or 1.
            EXPECT_EQ(point_in_region(list, &c.p, 0) != 0, c.inside) << c.p.x << "," << c.p.y;
        }
        EXPECT_EQ(point_in_region(empty, &c.p, 1), 0);
    }
    cubic_list_free(list);
    cubic_list_free(empty);
    path_free(&sq);
}

#if SABLEX_CHECKS
TEST_F(CropTest, AFailedAllocationAtAnyStepLeavesNothingBehind)
{
    // Each round lets one more allocation succeed before failure sets in, so every step of the
    // crop gets its turn to fail. The loop ends with the first round in which nothing fails.
    for (long n = 0;; n++) {
        MemHandle list = dl_new(nullptr, 100, 100);
        MemHandle r = dl_record(list)->root;
        MemHandle line = stroked({{-5, 6}, {25, 6}});
        MemHandle box = filled(5, 2, 15, 8);
        MemHandle inner = clip_group(5, 5, 20, 20);
        prim_append_child(inner, line);
        MemHandle outer = clip_group(0, 0, 10, 10);
        prim_append_child(outer, inner);
        prim_append_child(outer, box);
        prim_append_child(r, outer);
        // Any leftover region has to go before the blocks are counted, or freeing it later could
        // hide a leak.
        crop_reset();
        const long before = mem_test_live_blocks();
        mem_test_reports_clear();
        mem_test_fail_after(n);
        const int rc = dl_crop(list);
        // Failure is switched off before the checks and the cleanup, which are not what is being
        // tested.
        mem_test_fail_after(-1);
        const bool failed = mem_test_reports().count > 0;
        EXPECT_EQ(crop_region_top(), nullptr);
        // What is left is the page itself: no working memory and no region.
        EXPECT_LE(mem_test_live_blocks(), before + 2) << n;
        dl_free(list);
        // A clean run must also return 0. After a failure the return value is left open and only
        // the leftovers are checked.
        if (!failed) {
            EXPECT_EQ(rc, 0);
            break;
        }
        // Stops the loop if failures never cease, which would otherwise keep it running forever.
        ASSERT_LT(n, 100000);
    }
}

#endif

} // namespace
