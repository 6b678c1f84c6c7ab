// Display lists own their tree, measure the visible primitives, and the
// text-run accumulator merges characters that continue each other.
#include "model/displaylist.h"

#include <cstring>

#include <gtest/gtest.h>

#include "model/geom_array.h"
#include "model/path_convert.h"
#include "model/prim.h"

namespace {

// Makes a closed rectangle primitive with a fill and no stroke. The corners go through a temporary
// point list into a contour, which prim_create takes together with a default header and the
// attributes.
MemHandle filled_rect(double x0, double y0, double x1, double y1)
{
    MrwPoint* p = geom_array_new<MrwPoint>(4);
    p[0] = {x0, y0};
    p[1] = {x1, y0};
    p[2] = {x1, y1};
    p[3] = {x0, y1};
    MrwPointList list = {4, p};
    MrwContour path = {};
    EXPECT_EQ(points_to_path(&path, &list, true), 0);
    // The points are released while path is still needed below, so points_to_path has to leave a
    // contour that no longer refers to them.
    geom_array_free(p);
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    MrwAttrs a = {};
    a.fill.color = {0xff0000, nullptr};
    a.fill.color2 = {-1, nullptr};
    a.stroke.color = {-1, nullptr};
    a.stroke.color2 = {-1, nullptr};
    return prim_create(&prim_path_class, &h, &a, &path);
}

TEST(DisplayList, OwnsItsTreeAndMeasuresWhatIsVisible)
{
    MemHandle list = dl_new(nullptr, 215.9, 279.4);
    ASSERT_NE(list, nullptr);
    MrwDisplayList* dl = dl_record(list);
    ASSERT_NE(dl, nullptr);
    EXPECT_EQ(dl->root, dl->current);
    EXPECT_EQ(dl->width, 215.9);

    // The ones show that dl_bbox writes its result even for an empty tree: it reports success and
    // a rectangle of zeros.
    MrwRect box = {1, 1, 1, 1};
    EXPECT_EQ(dl_bbox(dl->root, &box, nullptr), 0);
    EXPECT_EQ(box.xmin, 0);
    EXPECT_EQ(box.xmax, 0);

    ASSERT_EQ(prim_append_child(dl->root, filled_rect(10, 20, 30, 40)), 0);
    // This one would stretch the box to 0..200 both ways if hidden primitives were measured.
    MemHandle hidden = filled_rect(0, 0, 200, 200);
    ASSERT_EQ(prim_append_child(dl->root, hidden), 0);
    prim_set_hidden(hidden, 1);
    ASSERT_EQ(prim_append_child(dl->root, filled_rect(50, 5, 60, 25)), 0);

    // The union takes xmin 10 and ymax 40 from the first rectangle, ymin 5 and xmax 60 from the
    // last.
    EXPECT_EQ(dl_bbox(dl->root, &box, nullptr), 0);
    EXPECT_DOUBLE_EQ(box.xmin, 10);
    EXPECT_DOUBLE_EQ(box.ymin, 5);
    EXPECT_DOUBLE_EQ(box.xmax, 60);
    EXPECT_DOUBLE_EQ(box.ymax, 40);
    EXPECT_EQ(dl_free(list), 0);
}

TextRunAttrs glyph_at(double x, double size)
{
    TextRunAttrs a = {};
    a.x = x;
    a.y = 100;
    a.end_x = x + 2;
    a.end_y = 100;
    a.size = size;
    a.rgb[0] = 255;
    a.box = {x, 98, x + 2, 100};
    return a;
}

TEST(TextRun, ContinuesWithinTheToleranceOnly)
{
    // The accumulator takes no handle and keeps its run between calls, so each test clears it
    // first.
    textrun_clear();
    TextRunAttrs a = glyph_at(10, 4);
    EXPECT_EQ(textrun_add_char(&a, "A", nullptr), nullptr);
    TextRunAttrs b = glyph_at(12.2, 4);  // 0.2 mm after A's end
    EXPECT_EQ(textrun_add_char(&b, "B", nullptr), nullptr);

    TextRunAttrs got = {};
    ASSERT_STREQ(textrun_get(&got, nullptr), "AB");
    EXPECT_EQ(got.x, 10);
    EXPECT_EQ(got.end_x, 14.2);
    EXPECT_EQ(got.box.xmax, 14.2);

    TextRunAttrs c = glyph_at(15.7, 4);  // 1.5 mm after B's end, tolerance 1.0
    const char* flushed = textrun_add_char(&c, "C", nullptr);
    ASSERT_NE(flushed, nullptr);
    EXPECT_STREQ(flushed, "AB");
    textrun_clear();
    // With the run cleared there is nothing to continue, so the same character now starts a run
    // and returns null.
    EXPECT_EQ(textrun_add_char(&c, "C", nullptr), nullptr);
    EXPECT_STREQ(textrun_get(nullptr, nullptr), "C");

    // It starts at 17.7, exactly where C ends, so only the colour can break the run.
    TextRunAttrs other = glyph_at(17.7, 4);
    other.rgb[1] = 1;  // another colour never continues
    EXPECT_NE(textrun_add_char(&other, "D", nullptr), nullptr);
    textrun_clear();
    EXPECT_EQ(textrun_get(nullptr, nullptr), nullptr);
}

TEST(TextRun, KeepsWhatItsBufferHolds)
{
    textrun_clear();
    std::string big(1500, 'x');
    TextRunAttrs a = glyph_at(0, 4);
    EXPECT_EQ(textrun_add_char(&a, big.c_str(), nullptr), nullptr);
    // The excess characters are dropped without an error, and the add still returns null.
    EXPECT_EQ(std::strlen(textrun_get(nullptr, nullptr)), static_cast<size_t>(TEXTRUN_MAX));
    textrun_clear();
}

} // namespace
