// The finishing pass hides white backgrounds that start a page (up to the
// job's count), paths that draw nothing, and turns hairline rectangles
// into lines.
#include <gtest/gtest.h>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/prim.h"
#include "prim_fixture.h"

namespace {

// Attributes with the given fill and no stroke colour; -1 as the fill as well leaves nothing to
// paint.
MrwAttrs filled(std::int32_t color)
{
    MrwAttrs a = fixture_attrs();
    a.fill.color = {color, nullptr};
    a.stroke.color = {-1, nullptr};
    return a;
}

// A filled rectangle without stroke, as the builder makes a fill.
MemHandle rect(double x0, double y0, double x1, double y1, std::int32_t fill)
{
    MrwAttrHeader h = fixture_header();
    // Stroke attributes are taken out of the mask, so a stroke bit found after the finishing pass
    // was put there by that pass.
    h.mask &= ~(ATTR_STROKE_COLOR | ATTR_STROKE_COLOR2 | ATTR_STROKE_PATTERN | ATTR_LINE_WIDTH);
    return fixture_path({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true, h, filled(fill));
}

// Hidden is a bit in the header's mask, not an attribute value, so only h is looked at.
bool hidden(MemHandle prim)
{
    MrwAttrHeader h = {};
    MrwAttrs a = {};
    prim_get_attrs(prim, &h, &a);
    return h.mask & ATTR_HIDDEN;
}

// Options and the state of the finishing pass outlive a single display list. Both are reset before
// each test, and the options once more afterwards so that later tests do not inherit a changed
// setting.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt_reset_defaults();
        edit_reset();
    }
    void TearDown() override { opt_reset_defaults(); }
};

TEST_F(EditTest, WhiteBackgroundsStartingAPageAreHiddenUpToTheJobsCount)
{
    opt_get_options()->ignore_whiterects = 2;
    MemHandle page1 = dl_new(nullptr, 215.9, 279.4);
    MemHandle root = dl_record(page1)->root;
    // Three whites meet a limit of 2: the first two are hidden and the third stays, as does the
    // white that follows the red shape.
    MemHandle w[3];
    for (auto& p : w) {
        p = rect(0, 0, 100, 100, 0xffffff);
        prim_append_child(root, p);
    }
    MemHandle red = rect(10, 10, 20, 20, 0x0000ff);
    prim_append_child(root, red);
    MemHandle late_white = rect(0, 0, 50, 50, 0xffffff);
    prim_append_child(root, late_white);
    ASSERT_EQ(dl_finish(page1), 0);
    EXPECT_TRUE(hidden(w[0]));
    EXPECT_TRUE(hidden(w[1]));
    EXPECT_FALSE(hidden(w[2]));
    EXPECT_FALSE(hidden(red));
    EXPECT_FALSE(hidden(late_white));

    // The count runs on from page to page, so a white that opens a second page of the same job
    // gets no new allowance.
    MemHandle page2 = dl_new(nullptr, 215.9, 279.4);
    MemHandle w2 = rect(0, 0, 100, 100, 0xffffff);
    prim_append_child(dl_record(page2)->root, w2);
    ASSERT_EQ(dl_finish(page2), 0);
    EXPECT_FALSE(hidden(w2)) << "the job's count of 2 is already reached";
    dl_free(page1);
    dl_free(page2);
}

TEST_F(EditTest, APathThatDrawsNothingIsHidden)
{
    MemHandle page = dl_new(nullptr, 215.9, 279.4);
    MemHandle root = dl_record(page)->root;
    MemHandle red = rect(10, 10, 20, 20, 0x0000ff);
    // Neither fill nor stroke has a colour here, while the red one beside it shows that a painted
    // path is kept.
    MemHandle none = rect(30, 30, 40, 40, -1);
    prim_append_child(root, red);
    prim_append_child(root, none);
    dl_finish(page);
    EXPECT_FALSE(hidden(red));
    EXPECT_TRUE(hidden(none));
    dl_free(page);
}

TEST_F(EditTest, AHairlineRectangleBecomesAStrokedLineAlongItsLongSide)
{
    opt_get_options()->rect2line = 1;
    // Both bars are 100 long and 0.2 thick. The expected line lies on the edge at the smaller
    // coordinate, y = 50 for the wide one, not on the middle at 50.1.
    struct {
        const char* what;
        MrwRect r;
        MrwPoint a, b;
    } rows[] = {
        {"wide", {10, 50, 110, 50.2}, {10, 50}, {110, 50}},
        {"tall", {10, 50, 10.2, 150}, {10, 50}, {10, 150}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MemHandle page = dl_new(nullptr, 215.9, 279.4);
        MemHandle root = dl_record(page)->root;
        prim_append_child(root, rect(0, 0, 1, 1, 0x0000ff));  // not a white background
        MemHandle bar = rect(row.r.xmin, row.r.ymin, row.r.xmax, row.r.ymax, 0x00ff00);
        prim_append_child(root, bar);
        dl_finish(page);
        MrwAttrHeader h = {};
        MrwAttrs a = {};
        prim_get_attrs(bar, &h, &a);
        EXPECT_FALSE(h.mask & ATTR_FILL_COLOR);
        EXPECT_TRUE(h.mask & ATTR_STROKE_COLOR);
        // The line takes over the colour of the former fill, and the fill bit is gone from the
        // mask.
        EXPECT_EQ(a.stroke.color.packed, 0x00ff00);
        // The contour still belongs to the primitive; it is read before dl_free and not freed
        // here. Its four corners have become two points.
        auto* c = static_cast<MrwContour*>(prim_data(bar));
        ASSERT_EQ(c->count, 2u);
        EXPECT_EQ(c->segs[0].point.x, row.a.x);
        EXPECT_EQ(c->segs[0].point.y, row.a.y);
        EXPECT_EQ(c->segs[1].point.x, row.b.x);
        EXPECT_EQ(c->segs[1].point.y, row.b.y);
        dl_free(page);
    }
}

TEST_F(EditTest, RotationTurnsThePageAboutItsCentre)
{
    opt_get_options()->rotate = 90;
    MemHandle page = dl_new(nullptr, 215.9, 279.4);
    MemHandle bar = rect(0, 0, 40, 10, 0x0000ff);
    prim_append_child(dl_record(page)->root, bar);
    dl_finish(page);
    // The bar is the page's only content, 40 by 10 about (20, 5). After the quarter turn it
    // measures 10 by 40 about the same point, so the turn here is about the centre of the content,
    // not of the 215.9 by 279.4 sheet.
    MrwRect b = fixture_bounds(bar);
    EXPECT_NEAR(b.xmax - b.xmin, 10, 1e-6);
    EXPECT_NEAR(b.ymax - b.ymin, 40, 1e-6);
    EXPECT_NEAR((b.xmin + b.xmax) / 2, 20, 1e-6);
    EXPECT_NEAR((b.ymin + b.ymax) / 2, 5, 1e-6);
    dl_free(page);
}

} // namespace
