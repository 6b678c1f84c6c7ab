// The edge map: outlines traced around set pixels, holes in the opposite
// orientation, and the merge of straight runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edgemap.h"
#include "engine_fixture.h"

namespace {

// The bitmap the row callback hands out, top row first ('#' set).
std::vector<std::string> bitmap;
// The row callback takes no arguments, so its position lives here, and trace() must set it to 0
// before each bitmap.
size_t next_row;
// One buffer serves all rows: the pointer row() returns holds good only until the next call.
std::vector<uint8_t> row_bytes;

// Hands out the next row as one byte per pixel, 255 for set and 0 for clear. There is no check for
// the end, so the tracer must not ask for more rows than the height trace() gave it.
const uint8_t* row()
{
    const std::string& r = bitmap[next_row++];
    row_bytes.assign(r.size(), 0);
    for (size_t i = 0; i < r.size(); i++)
        row_bytes[i] = r[i] == '#' ? 255 : 0;
    return row_bytes.data();
}

struct Outline {
    std::vector<std::vector<std::pair<double, double>>> polys;
};

// Reads the traced polygons back from the current path, so it must run before the next trace
// replaces them.
Outline outline()
{
    Outline o;
    for (SPSsegment* s = SPS_gstate.path->first; s; s = s->next) {
        // A moveto opens a polygon only when something other than a moveto follows. One left at
        // the end of the path therefore adds neither a polygon nor a point.
        if (s->kind == SPS_MOVETO && (!s->next || s->next->kind != SPS_MOVETO) && s->next)
            o.polys.emplace_back();
        if ((s->kind == SPS_MOVETO && s->next) || s->kind == SPS_LINETO)
            if (!o.polys.empty())
                o.polys.back().push_back({s->x, s->y});
    }
    return o;
}

// Sums cross products of neighbouring corners and halves the result. The sign gives the direction:
// the pixel outline (0,1), (1,1), (1,0), (0,0) sums to -2, so its area is -1, clockwise with y
// upwards.
double signed_area(const std::vector<std::pair<double, double>>& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); i++) {
        const auto& u = p[i];
        // The modulo joins the last corner to the first, so closepath segments need not be stored
        // as points.
        const auto& v = p[(i + 1) % p.size()];
        a += u.first * v.second - v.first * u.second;
    }
    return a / 2;
}

class EdgemapTest : public EngineTest {
protected:
    // Takes the rows by value, so the caller's copy survives the move and can be traced again
    // inverted. The width comes from the first row; all rows must be equally long.
    int trace(std::vector<std::string> rows, int invert = 0)
    {
        bitmap = std::move(rows);
        next_row = 0;
        int w = bitmap.empty() ? 0 : static_cast<int>(bitmap[0].size());
        return SPSedgemap(row, w, static_cast<int>(bitmap.size()), invert);
    }
};

TEST_F(EdgemapTest, OutlineShapesAndOrientations)
{
    // Outer outlines have negative areas and holes positive ones, so the ring gives -9 and 1, a
    // net 8 set pixels. Pixels that touch only at a corner share one polygon, hence a single -2.
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int invert;
        std::vector<double> areas;  // signed area of each traced polygon
    } cases[] = {
        {"single pixel", {"#"}, 0, {-1}},
        {"3 x 2 block", {"###", "###"}, 0, {-6}},
        {"ring with a hole", {"###", "#.#", "###"}, 0, {-9, 1}},
        {"diagonal pixels", {"#.", ".#"}, 0, {-2}},
        {"other diagonal", {".#", "#."}, 0, {-2}},
        {"all clear", {"..", ".."}, 0, {}},
        {"inverted all set", {"##", "##"}, 1, {}},
        {"inverted all clear", {"..", ".."}, 1, {-4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(trace(k.rows, k.invert), 0);
        Outline o = outline();
        std::vector<double> areas;
        for (const auto& p : o.polys)
            areas.push_back(signed_area(p));
        // The order in which polygons are traced is not under test, so both lists are sorted.
        // Exact comparison works because the corners are whole numbers.
        std::sort(areas.begin(), areas.end());
        std::vector<double> want = k.areas;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(areas, want);
    }
}

TEST_F(EdgemapTest, SinglePixelIsASquareAroundTheLattice)
{
    ASSERT_EQ(trace({"#"}), 0);
    std::vector<std::pair<double, double>> pts;
    // Takes segments of all kinds, unlike outline(), so the closepath counts towards the five.
    for (SPSsegment* s = SPS_gstate.path->first; s; s = s->next)
        pts.push_back({s->x, s->y});
    // From (0, 1): right, down, left, up, then the closepath.
    ASSERT_GE(pts.size(), 5u);
    EXPECT_EQ(pts[0], std::make_pair(0.0, 1.0));
    EXPECT_EQ(pts[1], std::make_pair(1.0, 1.0));
    EXPECT_EQ(pts[2], std::make_pair(1.0, 0.0));
    EXPECT_EQ(pts[3], std::make_pair(0.0, 0.0));
}

TEST_F(EdgemapTest, MergeTurnsUnitStepsIntoOneLinePerSide)
{
    ASSERT_EQ(trace({"###", "###"}), 0);
    // Maps (x, y) to (x + 10, 22 - y): x from 0 to 3 becomes 10 to 13, and y from 0 to 2 becomes
    // 22 down to 20.
    SPSmatrix m = {1, 0, 0, -1, 10, 22};
    ASSERT_EQ(SPSedgemap_merge(&m), 0);
    int lines = 0;
    for (SPSsegment* s = SPS_gstate.path->first; s; s = s->next)
        lines += s->kind == SPS_LINETO;
    EXPECT_EQ(lines, 4);  // one line per side, the last back to the start
    SPSbbox b;
    SPS_path_points_bbox(SPS_gstate.path, &b);
    EXPECT_EQ(b.xmin, 10.0);
    EXPECT_EQ(b.xmax, 13.0);
    EXPECT_EQ(b.ymin, 20.0);
    EXPECT_EQ(b.ymax, 22.0);
}

TEST_F(EdgemapTest, NullRowIsOutOfMemoryAndKeepsThePath)
{
    SPS_moveto(SPS_gstate.path, &SPS_gstate.ctm, 1, 1);
    SPSpath* before = SPS_gstate.path;
    // The callback fails on the first row. The path pointer must be unchanged, so a failed trace
    // may not install a new path.
    EXPECT_EQ(SPSedgemap([]() -> const uint8_t* { return nullptr; }, 4, 4, 0), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    EXPECT_EQ(SPS_gstate.path, before);
}

TEST_F(EdgemapTest, RandomBitmapsTraceClosedOutlinesOfTheRightArea)
{
    unsigned seed = 3;
    for (int n = 0; n < 200; n++) {
        SCOPED_TRACE(n);
        // Steps through the 42 sizes from 1 x 1 to 7 x 6, at least four times each; n = 8 gives 2
        // x 2.
        int w = 1 + n % 7, h = 1 + (n / 7) % 6;
        std::vector<std::string> rows(h, std::string(w, '.'));
        int set = 0;
        for (auto& r : rows)
            for (char& c : r) {
                seed = seed * 1103515245 + 12345;
                // Takes bit 16 because the low bits of such a generator repeat quickly; the lowest
                // just alternates. The fixed seed gives the same bitmaps on each run.
                if ((seed >> 16) & 1)
                    c = '#', set++;
            }
        ASSERT_EQ(trace(rows), 0);
        double total = 0;
        for (const auto& p : outline().polys)
            total += signed_area(p);
        // Holes come back with the opposite sign, so the sum is the number of set pixels however
        // they are connected. Inverted, it is the number of clear ones.
        EXPECT_EQ(-total, set);
        ASSERT_EQ(trace(rows, 1), 0);
        total = 0;
        for (const auto& p : outline().polys)
            total += signed_area(p);
        EXPECT_EQ(-total, w * h - set);
    }
}

}  // namespace
