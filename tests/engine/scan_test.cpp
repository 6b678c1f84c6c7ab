// Scan conversion: the DDA, fills by both rules, quadrilaterals, triangles
// and the equivalence of bounded and unbounded fills.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <tuple>

#include "engine/boundpath.h"
#include "engine/scan.h"
#include "raster_fixture.h"

// Checks how edges and paths become pixel spans, from single edges up to whole fills. The edge
// tests go through dda(), which sizes the row buffer and returns one column pair per pixel row.
// Fill tests build the current path with polygon() and then either call fill(), which bounds,
// paints and reads back from the recording device, or aim SPS_setspanoutput at a shape and call a
// converter directly. The DDA window, the column threshold, the device bounds and the current clip
// are shared state, so a test that changes one puts it back.
std::ostream& operator<<(std::ostream& os, const SPSrowpair& p)
{
    return os << "(" << p.left << "," << p.right << ")";
}
// Both printers stay in the global namespace beside the types they print. Google Test finds them
// by argument-dependent lookup, which would not look inside the unnamed namespace below, and
// failure messages would then lose the readable form.
std::ostream& operator<<(std::ostream& os, const SPSspan& s)
{
    return os << "[" << s.y << ":" << s.x0 << "-" << s.x1 << "]";
}

namespace {

std::vector<SPSrowpair> dda(double x0, double y0, double x1, double y1)
{
    int64_t a = SPS_dda_units(x0), b = SPS_dda_units(y0), c = SPS_dda_units(x1),
            d = SPS_dda_units(y1);
    int64_t n = (std::max(b, d) >> 5) - (std::min(b, d) >> 5) + 1;
    std::vector<SPSrowpair> out(static_cast<size_t>(n));
    SPSrowpair* last = SPS_edge_dda(a, b, c, d, out.data());
    EXPECT_EQ(last, out.data() + (n - 1));
    return out;
}

// A value is cut toward zero to a multiple of 1/4096 and then floored. So -1/8192 vanishes and
// gives pixel 0, while -0.5 survives and gives -1. Huge values saturate at 2^43 in either
// direction and NaN gives 0, so the result is a defined integer for these inputs too.
TEST(Scan, PixelIndexTruncatesAt1Over4096)
{
    struct Case {
        double v;
        int64_t pixel;
    } cases[] = {{0.0, 0}, {0.99, 0}, {1.0, 1}, {-0.5, -1}, {-1.0, -1},
                 {-1.0 / 8192, 0}, {-1.5, -2}, {NAN, 0}, {1e300, int64_t{1} << 43}, {-1e300, -(int64_t{1} << 43)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.v);
        EXPECT_EQ(SPS_pixel_index(k.v), k.pixel);
    }
}

TEST(Scan, DdaTable)
{
    // Pairs are listed from the smallest y down the page, whichever end the segment starts from.
    // In "falling shallow" the line crosses y = 1 at x = 2.5, so row 0 holds columns 2 to 4 and
    // row 1 holds 0 to 2, with column 2 in both.
    struct Case {
        const char* name;
        double x0, y0, x1, y1;
        std::vector<SPSrowpair> rows;
    } cases[] = {
        {"rising shallow, corner in both rows", 0, 0, 2, 1, {{0, 2}, {2, 2}}},
        {"the same, reversed", 2, 1, 0, 0, {{0, 2}, {2, 2}}},
        {"vertical", 3.5, 1, 3.5, 4, {{3, 3}, {3, 3}, {3, 3}, {3, 3}}},
        {"horizontal", 1, 2.5, 6, 2.5, {{1, 6}}},
        {"point", 4.2, 4.2, 4.2, 4.2, {{4, 4}}},
        // The line meets the corner (1, 2): both rows count it.
        {"rising steep", 0.5, 0.5, 1.5, 3.5, {{0, 0}, {0, 0}, {0, 1}, {1, 1}}},
        {"falling shallow", 0.5, 1.5, 4.5, 0.5, {{2, 4}, {0, 2}}},
        {"falling steep", 0.5, 3.5, 1.5, 0.5, {{1, 1}, {0, 1}, {0, 0}, {0, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(dda(k.x0, k.y0, k.x1, k.y1), k.rows);
    }
}

// Every pixel the segment passes through is in its row's pair, and the
// pairs of neighbouring rows share the column where the line changes row.
TEST(Scan, DdaCoversEveryPixelTheSegmentTouches)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-20.0, 20.0);
    for (int n = 0; n < 2000; n++) {
        double x0 = u(rng), y0 = u(rng), x1 = u(rng), y1 = u(rng);
        SCOPED_TRACE(testing::Message() << x0 << " " << y0 << " " << x1 << " " << y1);
        std::vector<SPSrowpair> out = dda(x0, y0, x1, y1);
        // Sampling starts from the rounded units, not from the doubles drawn, since the DDA sees
        // only the rounded ends. Measured against the unrounded line, a sample near a pixel border
        // could fall in a pixel the DDA rightly leaves out.
        double ax = SPS_dda_units(x0), ay = SPS_dda_units(y0);
        double bx = SPS_dda_units(x1), by = SPS_dda_units(y1);
        int64_t r0 = std::min<int64_t>(ay, by) >> 5;
        for (int i = 0; i <= 400; i++) {
            double t = i / 400.0;
            double x = ax + t * (bx - ax), y = ay + t * (by - ay);
            int64_t row = static_cast<int64_t>(std::floor(y / 32)) - r0;
            int64_t col = static_cast<int64_t>(std::floor(x / 32));
            ASSERT_GE(row, 0);
            ASSERT_LT(row, static_cast<int64_t>(out.size()));
            ASSERT_LE(out[row].left, col) << "t=" << t;
            ASSERT_GE(out[row].right, col) << "t=" << t;
        }
        // The first test holds when the segment moves right as y grows, the second when it moves
        // left. A vertical step satisfies both.
        for (size_t k = 0; k + 1 < out.size(); k++)
            EXPECT_TRUE(out[k].right == out[k + 1].left || out[k].left == out[k + 1].right);
    }
}

// A segment far wider than the visible columns is stepped only inside them:
// within the window its pairs are those of the full walk, outside they stay
// on their side.
TEST(Scan, WideSegmentsAreSteppedOnlyInsideTheWindow)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(-1e6, 1e6), y(0, 200), frac(0, 1);
    const int64_t lo = -2, hi = 101;
    for (int n = 0; n < 300; n++) {
        double x0 = x(rng), y0 = y(rng), x1 = x(rng), y1 = y0 + (frac(rng) - 0.5) * 150;
        if (n % 3 == 0)
            x0 = 50 + frac(rng) * 10;  // one end inside the window
        SCOPED_TRACE(testing::Message() << x0 << " " << y0 << " " << x1 << " " << y1);
        SPS_set_dda_window(INT64_MIN, INT64_MAX);
        std::vector<SPSrowpair> full = dda(x0, y0, x1, y1);
        // The window is global and must be set before the walk. It is opened fully for the
        // reference walk and again afterwards, so that later tests do not inherit columns -2 to
        // 101.
        SPS_set_dda_window(lo, hi);
        std::vector<SPSrowpair> win = dda(x0, y0, x1, y1);
        SPS_set_dda_window(INT64_MIN, INT64_MAX);
        for (size_t k = 0; k < full.size(); k++) {
            // Columns outside the window are folded to one value per side, -3 on the left and 102
            // on the right. A windowed pair may therefore differ in its exact outside column, but
            // not in its side or in a column within the window.
            auto clip = [&](int32_t v) { return v < lo ? lo - 1 : v > hi ? hi + 1 : v; };
            EXPECT_EQ(clip(full[k].left), clip(win[k].left)) << "row " << k;
            EXPECT_EQ(clip(full[k].right), clip(win[k].right)) << "row " << k;
        }
    }
}

class FillTest : public RasterTest {};

// Pixels touched by an edge belong to the fill, so a square from 10 to 20 paints 11 rows of 11
// pixels rather than 10 by 10. The path has to be built again for the second rule because the
// first fill consumed it.
TEST_F(FillTest, SquareIncludesItsRightAndBottomBoundary)
{
    polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    EXPECT_EQ(fill(0), rows(10, 20, 10, 20));
    EXPECT_EQ(SPS_gstate.path->count, 0u);  // the path is emptied
    polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    EXPECT_EQ(fill(1), rows(10, 20, 10, 20));
}

TEST_F(FillTest, NestedSquaresUnderBothRules)
{
    // The inner square's own boundary pixels are painted, so the hole is smaller than the square:
    // rows 11 to 19 and columns 11 to 19. Rows 10 and 20 are whole because the inner horizontal
    // edges cover the gap there.
    auto hole = [] {
        std::vector<SPSspan> r;
        for (int y = 0; y <= 30; y++) {
            if (y >= 11 && y <= 19)
                r.push_back({y, 0, 10}), r.push_back({y, 20, 30});
            else
                r.push_back({y, 0, 30});
        }
        return r;
    };
    // Inside the inner square the winding number is 2 with equal orientation and 0 with opposite
    // orientation. Nonzero fills only the first, while even-odd sees two crossings in both cases
    // and leaves the hole.
    struct Case {
        const char* name;
        bool reversed_inner;
        int rule;
        bool has_hole;
    } cases[] = {
        {"same orientation, nonzero", false, 0, false},
        {"same orientation, even-odd", false, 1, true},
        {"opposite orientation, nonzero", true, 0, true},
        {"opposite orientation, even-odd", true, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        polygon({{0, 0}, {30, 0}, {30, 30}, {0, 30}});
        if (k.reversed_inner)
            polygon({{10, 10}, {10, 20}, {20, 20}, {20, 10}});
        else
            polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
        EXPECT_EQ(fill(k.rule), k.has_hole ? hole() : rows(0, 30, 0, 30));
    }
}

TEST_F(FillTest, StarCentreIsFilledOnlyByNonzero)
{
    Pts star;
    for (int i = 0; i < 5; i++) {
        // Steps of 144 degrees join every second corner of a pentagon, starting at the top tip
        // (50, 10). The lines wind twice around the centre, so (50, 52) is inside by nonzero and
        // outside by even-odd. The point (50, 15) lies in a tip with winding 1, which both rules
        // fill.
        double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({50 + 40 * std::cos(a), 50 + 40 * std::sin(a)});
    }
    auto covers = [](const std::vector<SPSspan>& s, int x, int y) {
        for (const SPSspan& p : s)
            if (p.y == y && p.x0 <= x && x <= p.x1)
                return true;
        return false;
    };
    polygon(star);
    std::vector<SPSspan> nz = fill(0);
    polygon(star);
    std::vector<SPSspan> eo = fill(1);
    EXPECT_TRUE(covers(nz, 50, 52));
    EXPECT_FALSE(covers(eo, 50, 52));
    EXPECT_TRUE(covers(eo, 50, 15));  // a point of the star
    EXPECT_TRUE(covers(nz, 50, 15));
}

// Only the bottom is treated this way: column 20 is still painted although the right side lies on
// a pixel boundary. With the bottom at 20 the last row is 19; at 20.5 the quad reaches into row
// 20, which is then painted.
TEST_F(FillTest, QuadLeavesOutABottomRowOnAPixelBoundary)
{
    struct Case {
        double bottom;
        int last_row;
    } cases[] = {{20, 19}, {20.5, 20}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bottom);
        SPSshape* s = SPSnewshape();
        SPS_setspanoutput(s);
        double q[8] = {10, 10, 20, 10, 20, k.bottom, 10, k.bottom};
        ASSERT_EQ(SPS_quad_render(q), 0);
        // The span count is taken from the end pointer, which marks how far the converter wrote,
        // so the copy below holds exactly the emitted spans.
        s->count = static_cast<uint32_t>(s->end - s->spans);
        std::vector<SPSspan> got(s->spans, s->spans + s->count);
        EXPECT_EQ(got, rows(10, k.last_row, 10, 20));
        SPSdeleteshape(s);
    }
}

// Contrast with the quadrilateral: the bottom edge lies on y = 20 here too, yet row 20 is painted.
// The count is asserted first because the last span is read through end - 1, which needs at least
// one span.
TEST_F(FillTest, TriangleIncludesItsBottomRow)
{
    SPSshape* s = SPSnewshape();
    SPS_setspanoutput(s);
    double t[6] = {10, 10, 20, 20, 10, 20};
    ASSERT_EQ(SPS_triangle_render(t), 0);
    ASSERT_GT(s->count, 0u);
    EXPECT_EQ(s->spans[0].y, 10);
    EXPECT_EQ((s->end - 1)->y, 20);
    SPSdeleteshape(s);
}

// Unclipped, the quad would need about 2e12 rows. The expected result is the 100 by 100 device,
// and its last row 99 is present because the quad's real bottom lies far below it.
TEST_F(FillTest, HugeQuadIsClippedBeforeItsRowsAreSized)
{
    SPSshape* s = SPSnewshape();
    SPS_setspanoutput(s);
    double q[8] = {-1e12, -1e12, 1e12, -1e12, 1e12, 1e12, -1e12, 1e12};
    ASSERT_EQ(SPS_quad_render(q), 0);
    s->count = static_cast<uint32_t>(s->end - s->spans);
    std::vector<SPSspan> got(s->spans, s->spans + s->count);
    EXPECT_EQ(got, rows(0, 99, 0, 99));
    SPSdeleteshape(s);
}

TEST_F(FillTest, EdgeTallerThanTheRowLimitFailsWithCode3)
{
    // On an unbounded device nothing folds the path onto a box; the row cap
    // refuses the edge instead of sizing an array by it.
    dev.base.bounds = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // The vertical edges span 2e9 rows. The refusal shows up as a null result with SPS_errorcode
    // set, so s still belongs to the test and is deleted here.
    polygon({{0, -1e9}, {10, -1e9}, {10, 1e9}, {0, 1e9}});
    SPSshape* s = SPSnewshape();
    EXPECT_EQ(SPS_fillpathshape(s), nullptr);
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    SPSdeleteshape(s);
    dev.base.bounds = {0, 0, 99, 99};
}

TEST_F(FillTest, VeryWideEdgesOnAnUnboundedDeviceFillQuickly)
{
    dev.base.bounds = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    SPSshape* clip = SPSnewshape();
    for (int y = 0; y < 100; y++)
        SPS_addspan(clip, y, 0, 99);
    // The flags are set by hand instead of calling SPS_normalizeshape, and they hold: one span per
    // row, rows rising, the same columns throughout. The shape then passes to the graphics state,
    // so no SPSdeleteshape follows and SPS_initclip removes it at the end.
    clip->flags = SPS_SHAPE_NORMAL | SPS_SHAPE_RECT;
    SPS_gstate.clip = clip;
    // Near x = 0 both long edges are at their midpoints, y = (10 + 60) / 2 = 35 and y = 36. Over
    // the 100 clipped columns they hardly move, so spans must lie in rows 34 to 36 and run the
    // full width of the clip.
    polygon({{-1e12, 10}, {1e12, 60}, {1e12, 61}, {-1e12, 11}});
    std::vector<SPSspan> got = fill(0);
    EXPECT_FALSE(got.empty());
    for (const SPSspan& s : got) {
        EXPECT_EQ(s.x0, 0);
        EXPECT_EQ(s.x1, 99);
        EXPECT_TRUE(s.y >= 34 && s.y <= 36) << s.y;
    }
    SPS_initclip();
    dev.base.bounds = {0, 0, 99, 99};
}

// The spans are ignored because no particular picture is expected. fill() still checks that a
// shape comes back and that it validates, so an error return for these coordinates fails the test
// as well.
TEST_F(FillTest, NonFiniteCoordinatesNeverCrash)
{
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300};
    for (double v : bad) {
        SCOPED_TRACE(v);
        polygon({{10, 10}, {v, 20}, {30, v}, {v, v}});
        fill(0);
        polygon({{v, 10}, {20, 20}, {10, 30}});
        fill(1);
    }
}

// Turns spans into a set of (row, column) pairs, so that two fills can be compared by coverage
// even when they divide a row into different spans.
std::set<std::tuple<int, int>> pixels(const std::vector<SPSspan>& spans)
{
    std::set<std::tuple<int, int>> out;
    for (const SPSspan& sp : spans)
        for (int x = sp.x0; x <= sp.x1; x++)
            out.insert({sp.y, x});
    return out;
}

// Self-crossing polygons of many random segments, by both rules: the scan
// converter emits the same spans in the same order as it always has (each
// case's digest of its span sequence was taken from the earlier active-edge
// list, sorted by bubble sort).
TEST_F(FillTest, ManySelfCrossingSegmentsGiveTheRecordedSpans)
{
    struct Case {
        int segments;
        unsigned seed;
        int rule;
        size_t spans;
        uint64_t digest;
    } cases[] = {
        {30, 1, 0, 408, 72833813476189656ull},
        {30, 1, 1, 481, 3299154554785042388ull},
        {120, 2, 0, 401, 8036646909799493356ull},
        {120, 2, 1, 1033, 8836256734758525270ull},
        {400, 3, 0, 342, 10464772098016918174ull},
        {400, 3, 1, 967, 4059204297810832286ull},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.segments << " segments, rule " << k.rule);
        std::mt19937 rng(k.seed);
        std::uniform_real_distribution<double> coord(-10.0, 110.0);
        Pts pts;
        // One point more than the segment count is added, and closing the polygon adds a last
        // line. The digests depend on the exact draws, x before y, so changing the seed, range,
        // distribution or order of calls calls for new recorded values.
        for (int i = 0; i <= k.segments; i++)
            pts.push_back({coord(rng), coord(rng)});
        polygon(pts);
        SPSshape* s = SPSnewshape();
        SPS_setspanoutput(s);
        ASSERT_EQ(SPS_pathtoshape_fill(SPS_gstate.path, k.rule), 0);
        uint64_t digest = 14695981039346656037ull;  // FNV-1a over y, x0, x1
        // Each coordinate is mixed in as one 64-bit word, not byte by byte. The result depends on
        // order, so the same pixels emitted in another sequence or split into other spans give
        // another digest.
        for (const SPSspan* p = s->spans; p != s->end; p++)
            for (int64_t v : {int64_t(p->y), int64_t(p->x0), int64_t(p->x1)}) {
                digest ^= uint64_t(v);
                digest *= 1099511628211ull;
            }
        size_t spans = size_t(s->end - s->spans);
        SPSdeleteshape(s);
        // Calling the converter directly leaves the current path in place, unlike fill(). Without
        // this the next case would add its polygon to the old one.
        SPS_gstate_newpath();
        EXPECT_EQ(k.spans, spans);
        EXPECT_EQ(k.digest, digest);
    }
}

// Crowded rows go by counts per column: random tangles reaching past the
// clip on every side, by both rules, give the spans of sorted edges.
TEST_F(FillTest, CrowdedRowsByColumnsGiveTheSpansOfSortedEdges)
{
    // Runs the same path with a chosen threshold for counting by column: 1 favours the column
    // method, SIZE_MAX rules it out. The path survives the call, which lets both methods work on
    // one polygon. The threshold is global, so 64 is put back before returning.
    auto spans = [](int rule, size_t column_edges) {
        SPS_fill_column_edges = column_edges;
        SPSshape* s = SPSnewshape();
        SPS_setspanoutput(s);
        EXPECT_EQ(SPS_pathtoshape_fill(SPS_gstate.path, rule), 0);
        std::vector<SPSspan> out(s->spans, s->end);
        SPSdeleteshape(s);
        SPS_fill_column_edges = 64;
        return out;
    };
    std::mt19937 rng(5);
    for (int n = 0; n < 24; n++) {
        SCOPED_TRACE(n);
        // Every third run stays within 20 pixels of the 0 to 100 range, which crowds the rows; the
        // others reach 150 pixels out, so many edges lie partly or wholly beyond the clip.
        double reach = n % 3 == 0 ? 20.0 : 150.0;
        std::uniform_real_distribution<double> coord(-reach, 100.0 + reach);
        Pts pts;
        for (int i = 0; i <= 100 + 60 * n; i++)
            pts.push_back({coord(rng), coord(rng)});
        polygon(pts);
        for (int rule : {0, 1}) {
            std::vector<SPSspan> by_columns = spans(rule, 1);
            // Guards the comparison below, which two empty results would pass.
            EXPECT_FALSE(by_columns.empty());
            EXPECT_EQ(by_columns, spans(rule, SIZE_MAX)) << "rule " << rule;
        }
        SPS_gstate_newpath();
    }
}

// Random polygons: filling the bounded path gives the device pixels of the
// raw fill, and a simple polygon fills alike by both rules. Where the box cuts
// an edge, the cut point is rounded to the DDA's 1/32 pixel, which can move
// the edge's pixel by one where the line passes that close to a pixel corner:
// such a pixel touches the other fill.
TEST_F(FillTest, BoundedFillEqualsRawFillAndRulesAgreeOnSimplePolygons)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> far(-150.0, 250.0), angle(0.0, 2 * M_PI);
    std::uniform_real_distribution<double> radius(5.0, 120.0);
    int exact = 0;
    const int runs = 300;
    for (int n = 0; n < runs; n++) {
        SCOPED_TRACE(n);
        // A star-shaped polygon around a point (simple: angles sorted).
        double cx = far(rng), cy = far(rng);
        std::vector<double> angles(3 + n % 9);
        for (double& a : angles)
            a = angle(rng);
        std::sort(angles.begin(), angles.end());
        Pts pts;
        for (double a : angles) {
            double r = radius(rng);
            pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        polygon(pts);
        SPSpath* raw = SPS_gstate.path;
        // Takes a second reference before fill(0) empties the current path. The unbounded
        // conversion below needs the original points, and SPS_kill_path gives this reference back.
        raw->refcount++;
        std::vector<SPSspan> bounded = fill(0);
        polygon(pts);
        EXPECT_EQ(fill(1), bounded);
        // The raw path straight into the scan converter, without bounding.
        SPSshape* s = SPSnewshape();
        SPS_setspanoutput(s);
        ASSERT_EQ(SPS_pathtoshape_fill(raw, 0), 0);
        std::vector<SPSspan> unbounded(s->spans, s->end);
        SPSdeleteshape(s);
        SPS_kill_path(raw);
        // Identical span lists need no further check. Only the rest are compared pixel by pixel,
        // in both directions, so that extra pixels and lost pixels both count.
        if (unbounded == bounded) {
            exact++;
            continue;
        }
        auto a = pixels(unbounded), b = pixels(bounded);
        int differing = 0;
        for (const auto* set : {&a, &b}) {
            const auto* other = set == &a ? &b : &a;
            for (const auto& [y, x] : *set) {
                if (other->count({y, x}))
                    continue;
                differing++;
                bool near = false;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        near |= other->count({y + dy, x + dx}) > 0;
                EXPECT_TRUE(near) << "pixel " << x << "," << y << " is not next to the other fill";
            }
        }
        // Nearness alone would accept a whole outline shifted by one pixel. Allowing at most one
        // differing pixel per vertex rules that out, and at least 240 of the 300 runs must match
        // exactly.
        EXPECT_LE(differing, static_cast<int>(pts.size()));
    }
    EXPECT_GE(exact, runs * 8 / 10);
}

}  // namespace
