// The builder: pages and their counter, clip groups, the fill-and-stroke
// merge per format, the tiled-image rule and the clip record's lifetime.
#include "model/builder.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/prim.h"

namespace {

// Pages, the group stack and the options are global state. Each test starts from the defaults and
// leaves none of its pages or options to the next.
class Builder : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt_reset_defaults();
        mrw_reset_model();
    }
    void TearDown() override
    {
        mrw_reset_model();
        opt_reset_defaults();
    }
};

// The children of a Group, in order.
std::vector<MemHandle> children(MemHandle group)
{
    std::vector<MemHandle> out;
    MrwQueue head = prim_children(group);
    // The queue may be a ring, so the walk ends on returning to the head as well as at a zero
    // handle. The head itself is not a child.
    for (MemHandle e = queue_next(head); e && e != head; e = queue_next(e))
        out.push_back(e);
    return out;
}

// The page must exist: the display list of an unknown page is null and is not checked here.
MemHandle root_of(int page) { return dl_record(mrw_page_display_list(page))->root; }

// The square (x, y)-(x + 10, y + 10) as the current path.
void square(double x = 10, double y = 10, int closed = 1)
{
    // Kind 1 is a line to the first point. The start point is passed separately, so three records
    // make a contour of four segments. A failed ASSERT leaves just this helper, and the calling
    // test goes on.
    MrwContourRecord r[3] = {{1, 0, {{x + 10, y}, {}, {}}},
                             {1, 0, {{x + 10, y + 10}, {}, {}}},
                             {1, 0, {{x, y + 10}, {}, {}}}};
    ASSERT_EQ(mrw_add_contour(r, x, y, 3, closed), 0);
}

void clip_square()
{
    // The mark must come before the path is ended; mrw_end_path then makes the path a clip and
    // does not paint it.
    mrw_mark_clip();
    square();
    mrw_end_path();
}

void add_gray_image(std::uint32_t size = 4, std::uint8_t value = 0)
{
    // Each call makes a new block, because the data is handed to the builder and not freed here.
    auto* data = static_cast<std::uint8_t*>(CorvidMalloc(size));
    std::memset(data, value, size);
    mrw_add_image(0, 0, 2, 0, 0, 2, 2, 2, 1, nullptr, nullptr, nullptr, data, size);
}

TEST_F(Builder, CountsPagesFromOneAndKeepsAListForEach)
{
    EXPECT_EQ(mrw_page_count(), 0);
    EXPECT_EQ(mrw_page_display_list(1), nullptr);
    for (int i = 0; i < 3; i++)
        mrw_begin_page(22);
    EXPECT_EQ(mrw_page_count(), 3);
    EXPECT_NE(mrw_page_display_list(1), mrw_page_display_list(3));
    // Page numbers run from 1 to the count; on either side of that range the answer is null.
    EXPECT_EQ(mrw_page_display_list(0), nullptr);
    EXPECT_EQ(mrw_page_display_list(4), nullptr);
}

TEST_F(Builder, APageTableBeyondItsFirstSlotsGrows)
{
    for (int i = 0; i < 5002; i++) {
        mrw_begin_page(5);
        // Each page but the last is freed as soon as it is made, which keeps memory small while
        // the table grows. Freed pages still count, so the last one is number 5002.
        if (i < 5001)
            mrw_free_page(i + 1);
    }
    EXPECT_EQ(mrw_page_count(), 5002);
    EXPECT_NE(mrw_page_display_list(5002), nullptr);
}

TEST_F(Builder, AFilledPathBecomesAPathInTheRoot)
{
    mrw_begin_page(5);
    mrw_set_fill_rgb(1, 0.5, 0);
    square();
    mrw_end_path();
    auto kids = children(root_of(1));
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(prim_class(kids[0]), &prim_path_class);
    MrwAttrHeader h{};
    MrwAttrs a{};
    ASSERT_EQ(prim_get_attrs(kids[0], &h, &a), 0);
    // Colors are packed with red in the low byte: red 1 gives ff, green 0.5 gives 7f and blue 0
    // gives 00. A color that was never set is -1, as the stroke shows.
    EXPECT_EQ(a.fill.color.packed, 0x007fff);
    EXPECT_EQ(a.stroke.color.packed, -1);
    EXPECT_EQ(h.mask & ATTR_DASH, 0u);
    auto* path = static_cast<MrwContour*>(prim_data(kids[0]));
    EXPECT_EQ(path->count, 4u);
    EXPECT_EQ(path->flags & MRW_CONTOUR_CLOSED, 1u);
    // The current attributes are reset after every primitive.
    EXPECT_EQ(mrw_current_attrs()->fill.color.packed, -1);
}

TEST_F(Builder, AFillAndItsStrokeMergeOnlyForFormatsThatDrawBoth)
{
    // The fill is always a closed square; stroke_closed decides whether the stroke that follows
    // has the same outline.
    struct Case {
        int format;
        int stroke_closed;
        size_t paths;
    } cases[] = {
        {11, 1, 1},  // WMF merges
        {22, 1, 1},  // SVG merges equal closed paths
        {5, 1, 2},   // MIF keeps both
        {22, 0, 2},  // SVG compares closed bits
        {11, 0, 2},  // open and closed contours differ for every format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Starts the page count over, so that page 1 is this case's page.
        mrw_reset_model();
        mrw_begin_page(c.format);
        mrw_set_fill_rgb(1, 0, 0);
        square();
        mrw_end_path();
        mrw_set_stroke_rgb(0, 0, 1);
        mrw_set_line_width(2);
        square(10, 10, c.stroke_closed);
        mrw_end_path();
        auto kids = children(root_of(1));
        ASSERT_EQ(kids.size(), c.paths);
        // One path now carries both paints: red packs to 0x0000ff and blue to 0xff0000. The line
        // width of 2 is stored as a half width of 1.
        if (c.paths == 1) {
            MrwAttrHeader h{};
            MrwAttrs a{};
            ASSERT_EQ(prim_get_attrs(kids[0], &h, &a), 0);
            EXPECT_EQ(a.fill.color.packed, 0x0000ff);
            EXPECT_EQ(a.stroke.color.packed, 0xff0000);
            EXPECT_DOUBLE_EQ(a.half_width, 1.0);
        }
    }
}

TEST_F(Builder, ASecondStrokeOfAMergedPathIsANewPath)
{
    mrw_begin_page(11);
    mrw_set_fill_rgb(1, 0, 0);
    square();
    mrw_end_path();
    // The first stroke joins the fill. The second finds a path that already has a stroke, so it is
    // added as a path of its own: 2 children, not 1 or 3.
    for (int i = 0; i < 2; i++) {
        mrw_set_stroke_rgb(0, 0, 1);
        square();
        mrw_end_path();
    }
    EXPECT_EQ(children(root_of(1)).size(), 2u);
}

TEST_F(Builder, AClipOpensAGroupThatPopEnds)
{
    mrw_begin_page(22);
    clip_square();
    ASSERT_EQ(mrw_group_depth(), 2);  // root and the clip group
    auto kids = children(root_of(1));
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(prim_class(kids[0]), &prim_group_class);
    MrwClipAttr clip{};
    EXPECT_EQ(prim_get_clip(kids[0], &clip), 1);
    // Drawn while the clip group is open, so it becomes a child of the group. After the pop, the
    // next square goes to the root beside the group.
    square(30, 30);
    mrw_end_path();
    EXPECT_EQ(children(kids[0]).size(), 1u);
    mrw_pop_group();
    square(50, 50);
    mrw_end_path();
    EXPECT_EQ(children(root_of(1)).size(), 2u);
}

TEST_F(Builder, AClipWithClippingOffAddsNothing)
{
    opt_get_options()->clipping = 0;
    mrw_begin_page(22);
    clip_square();
    // The root goes on the stack with the first primitive, not with the page. A clip that is
    // turned off adds nothing, so the depth is still 0.
    EXPECT_EQ(mrw_group_depth(), 0);
    EXPECT_TRUE(children(root_of(1)).empty());
}

TEST_F(Builder, PopOnAnEmptyStackStaysAtZeroAndTheRootComesBack)
{
    mrw_begin_page(22);
    // The stack is empty on a new page, so this pop has nothing to remove and must not take the
    // depth below zero. The next path puts the root back.
    mrw_pop_group();
    EXPECT_EQ(mrw_group_depth(), 0);
    square();
    mrw_end_path();
    EXPECT_EQ(mrw_group_depth(), 1);
    EXPECT_EQ(children(root_of(1)).size(), 1u);
}

TEST_F(Builder, DeepClipNestingGrowsTheGroupStack)
{
    mrw_begin_page(22);
    for (int i = 0; i < 600; i++)
        clip_square();
    // No group is popped, so each clip nests in the one before: 600 groups and the root.
    EXPECT_EQ(mrw_group_depth(), 601);
}

TEST_F(Builder, TiledImagesUnderOneClipBecomeOneGreyFill)
{
    opt_get_options()->minsize_image = 100;
    mrw_begin_page(22);
    clip_square();
    add_gray_image(4, 0);    // first tile: a Graphic
    add_gray_image(4, 0);    // repeated: the clip outline filled black
    add_gray_image(4, 255);  // ignored until the clip group is popped
    MemHandle group = children(root_of(1))[0];
    auto kids = children(group);
    // Three images leave two children: the first tile, now hidden, and the path that stands in for
    // the tiling. The third image adds no child.
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(prim_class(kids[0]), &prim_graphic_class);
    MrwAttrHeader h{};
    MrwAttrs a{};
    ASSERT_EQ(prim_get_attrs(kids[0], &h, &a), 0);
    EXPECT_TRUE(h.mask & ATTR_HIDDEN);
    EXPECT_EQ(prim_class(kids[1]), &prim_path_class);
    ASSERT_EQ(prim_get_attrs(kids[1], &h, &a), 0);
    EXPECT_EQ(a.fill.color.packed, 0xffffff);
    mrw_pop_group();
    // With the clip group popped, the rule no longer holds the image back, and it joins the group
    // as a second child of the root.
    add_gray_image(4, 255);
    EXPECT_EQ(children(root_of(1)).size(), 2u);
}

TEST_F(Builder, TheClipRecordIsForgottenWithItsPage)
{
    // The clip Group of page 1 owns its path; once the page is freed a new
    // page must not copy it for the tiled-image rule.
    opt_get_options()->minsize_image = 100;
    mrw_begin_page(5);
    clip_square();
    EXPECT_NE(mrw_current_attrs()->clip.path.segs, nullptr);
    // Page 2 begins without a pop, so the clip record still refers to page 1. Freeing that page
    // must clear the record although another page is current.
    mrw_begin_page(5);
    mrw_free_page(1);
    EXPECT_EQ(mrw_current_attrs()->clip.path.segs, nullptr);
    add_gray_image();
    add_gray_image();
    auto kids = children(root_of(2));
    ASSERT_EQ(kids.size(), 2u);
    // With no clip record there is no outline to fill, so the repeated image stays a Graphic.
    EXPECT_EQ(prim_class(kids[1]), &prim_graphic_class);
}

TEST_F(Builder, TheClipRecordIsForgottenAtAPop)
{
    mrw_begin_page(5);
    clip_square();
    mrw_pop_group();
    // The popped group remains on its page; what is dropped is the builder's reference to the clip
    // path.
    EXPECT_EQ(mrw_current_attrs()->clip.path.segs, nullptr);
}

TEST_F(Builder, TheClippingOptionStartsEveryPageInsideItsRectangle)
{
    double* c = opt_get_options()->setclipping;
    c[0] = 10, c[1] = 20, c[2] = 110, c[3] = 220;
    mrw_begin_page(22);
    // The root and the clip group are open before anything is drawn, whereas without the option a
    // new page has depth 0. Later primitives therefore land inside the rectangle.
    EXPECT_EQ(mrw_group_depth(), 2);
    auto kids = children(root_of(1));
    ASSERT_EQ(kids.size(), 1u);
    MrwClipAttr clip{};
    ASSERT_EQ(prim_get_clip(kids[0], &clip), 1);
    EXPECT_EQ(clip.path.count, 4u);
}

TEST_F(Builder, TheDashIsCopiedButNoPrimitiveCarriesIt)
{
    mrw_begin_page(22);
    // The 4 matches the three characters and their ending zero.
    EXPECT_EQ(mrw_set_dash("-- "), 4);
    mrw_set_stroke_rgb(0, 0, 0);
    square();
    mrw_end_path();
    MrwAttrHeader h{};
    MrwAttrs a{};
    ASSERT_EQ(prim_get_attrs(children(root_of(1))[0], &h, &a), 0);
    EXPECT_EQ(h.mask & ATTR_DASH, 0u);
    // Ending the path resets the current attributes, and that drops the copied dash text as well.
    EXPECT_EQ(mrw_current_attrs()->dash.text, nullptr);
}

TEST_F(Builder, TheBoxOfAPageCoversItsPaths)
{
    mrw_begin_page(17);
    mrw_set_fill_rgb(0, 0, 0);
    square(20, 30);
    mrw_end_path();
    MrwRect box{};
    // The path is filled but not stroked, so no line width is added and the box is exactly the
    // square.
    ASSERT_EQ(mrw_page_bbox(mrw_page_display_list(1), &box), 0);
    EXPECT_DOUBLE_EQ(box.xmin, 20);
    EXPECT_DOUBLE_EQ(box.ymin, 30);
    EXPECT_DOUBLE_EQ(box.xmax, 30);
    EXPECT_DOUBLE_EQ(box.ymax, 40);
}

TEST_F(Builder, CurveRecordsBecomeCurveSegments)
{
    mrw_begin_page(22);
    mrw_set_fill_rgb(0, 0, 0);
    // Kind 2 carries two control points and then the end point; kind 1 is the line back to (0, 0).
    MrwContourRecord r[2] = {{2, 0, {{1, 1}, {2, 1}, {3, 0}}}, {1, 0, {{0, 0}, {}, {}}}};
    ASSERT_EQ(mrw_add_contour(r, 0, 0, 2, 0), 0);
    mrw_end_path();
    auto* path = static_cast<MrwContour*>(prim_data(children(root_of(1))[0]));
    ASSERT_EQ(path->count, 3u);
    // The curve is stored on the segment where it starts: segs[0] holds the flag and the control
    // points, and the end point (3, 0) becomes the point of segs[1].
    EXPECT_EQ(path->segs[0].flags & MRW_SEG_CURVE, MRW_SEG_CURVE);
    EXPECT_DOUBLE_EQ(path->segs[0].ctrl2.x, 2);
    EXPECT_DOUBLE_EQ(path->segs[1].point.x, 3);
    // The last point equals the start, yet the contour stays open: closing depends on the
    // argument, not on the coordinates.
    EXPECT_EQ(path->flags & MRW_CONTOUR_CLOSED, 0u);
}

}  // namespace
