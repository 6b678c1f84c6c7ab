// Primitives: attribute limits per class, the lazy bounds caches, clip
// cutting, transforms and the release of everything a page's tree holds.
#include "model/prim.h"

#include <gtest/gtest.h>

#include <cstring>

#include "model/bitmap.h"
#include "model/mem.h"
#include "model/renderer.h"
#include "model/text_block.h"
#include "prim_fixture.h"

namespace {

// The bits that a class may refuse. ATTR_CLIP is left out because each class in the table below
// keeps it, and the test adds it separately.
constexpr std::uint32_t kAskedBits = ATTR_JOIN | ATTR_ARROWS | ATTR_LINE_WIDTH | ATTR_DASH |
                                     ATTR_STROKE_COLOR2 | ATTR_STROKE_COLOR | ATTR_STROKE_PATTERN |
                                     ATTR_FILL_COLOR2 | ATTR_FILL_COLOR | ATTR_FILL_PATTERN;
constexpr std::uint32_t kStrokeBits = ATTR_STROKE_COLOR2 | ATTR_STROKE_COLOR | ATTR_STROKE_PATTERN;
constexpr std::uint32_t kFillBits = ATTR_FILL_COLOR2 | ATTR_FILL_COLOR | ATTR_FILL_PATTERN;

// Gives direct access to the stored header, so a test can see which bits creation kept without
// going through prim_get_attrs.
MrwPrim* record(MemHandle prim)
{
    return mem_lock_as<MrwPrim>(prim);
}

TEST(PrimTest, EachClassKeepsOnlyTheAttributesItAllows)
{
    // class, the mask bits of kAskedBits that survive creation
    const struct {
        const MrwPrimClass* cls;
        std::uint32_t kept;
    } rows[] = {
        {&prim_group_class, 0},
        {&prim_path_class, kAskedBits},
        {&prim_curves_class, kAskedBits},
        {&prim_text_class, kAskedBits & ~ATTR_ARROWS},
        {&prim_graphic_class, 0},
        {&prim_irpoly_class, kAskedBits & ~ATTR_ARROWS},
        {&prim_polyline_class, kAskedBits},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cls->name);
        MrwAttrHeader asked = {kAskedBits | ATTR_CLIP, 0, ATTR_EXT_MATRIX, 7};
        // The clip path in these attributes is empty, so the clip record that each primitive keeps
        // owns no segments, and one set of attributes can serve every row.
        MrwAttrs attrs = fixture_attrs();
        // One zeroed buffer stands for the private data of each class: no points, no text, no
        // image. It must be at least as large as the largest private part and aligned for the
        // doubles and pointers in it.
        alignas(8) unsigned char zero[128] = {};
        MemHandle prim = prim_create(row.cls, &asked, &attrs, row.cls == &prim_group_class ? nullptr : zero);
        ASSERT_NE(prim, nullptr);
        const MrwAttrHeader& h = record(prim)->attr;
        // Refused bits vanish silently: creation still succeeds, and the stored header is the
        // place to learn what was kept. A Graphic or a group asked for everything ends with the
        // clip bit alone.
        EXPECT_EQ(h.mask, row.kept | ATTR_CLIP);
        EXPECT_EQ(h.ext, ATTR_EXT_MATRIX);
        EXPECT_EQ(h.spare, 7u);
        // The block holds what was kept and nothing more.
        EXPECT_EQ(mem_size(prim), prim_attr_offset(row.cls) + prim_attr_size(&h));
        EXPECT_EQ(prim_destroy(prim), 0);
    }
}

TEST(PrimTest, FillColoursAskedOfAStrokeOnlyClassMakeASmallerBlock)
{
    // A class that strokes but never fills.
    const MrwPrimClass stroke_only = {.flags = PRIM_CLASS_STROKE, .name = "StrokeOnly",
                                      .private_size = 8};
    MrwAttrHeader h = {kStrokeBits | kFillBits, 0, 0, 0};
    MrwAttrs a = fixture_attrs();
    // Private data may be null even for a class that has eight bytes of it.
    MemHandle prim = prim_create(&stroke_only, &h, &a, nullptr);
    ASSERT_NE(prim, nullptr);
    EXPECT_EQ(record(prim)->attr.mask, kStrokeBits);
    // The expected size is computed from a header with the stroke bits alone. Had the block been
    // sized before the fill bits were dropped, it would be larger than this.
    MrwAttrHeader stroke_header = {kStrokeBits, 0, 0, 0};
    EXPECT_EQ(mem_size(prim), prim_attr_offset(&stroke_only) + prim_attr_size(&stroke_header));
    MrwAttrHeader back;
    MrwAttrs read;
    ASSERT_EQ(prim_get_attrs(prim, &back, &read), 0);
    // The refused fill reads exactly like one that was not asked for: no paint and an absent
    // colour, although the caller passed blue.
    EXPECT_EQ(read.fill.mode, MRW_PAINT_NONE);
    EXPECT_EQ(read.fill.color.packed, -1);
    EXPECT_EQ(prim_destroy(prim), 0);
}

TEST(PrimTest, BoundsAreComputedOnceAndAgainAfterATransform)
{
    MemHandle path = fixture_path({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    // This first request computes the bounds and stores them; the next one does the same for the
    // stroke bounds, the square widened by the half width 0.5. Both must run before the point is
    // moved below.
    expect_rect(fixture_bounds(path), 0, 0, 10, 10);
    expect_rect(fixture_stroke_bounds(path), -0.5, -0.5, 10.5, 10.5);

    // Moving a point behind the cache's back shows that the cache answers.
    auto* contour = static_cast<MrwContour*>(prim_data(path));
    // Writes to the segment directly, so nothing tells the primitive that its geometry changed.
    // The new corner stays unseen until something empties the caches.
    contour->segs[2].point = {20, 20};
    expect_rect(fixture_bounds(path), 0, 0, 10, 10);

    // The identity changes nothing, not even the caches.
    const MrwMatrix identity = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(prim_transform(path, &identity, nullptr), 0);
    expect_rect(fixture_bounds(path), 0, 0, 10, 10);

    // A real transform empties them: both come again from the geometry.
    const MrwMatrix shift = {1, 0, 0, 1, 5, 7};
    EXPECT_EQ(prim_transform(path, &shift, nullptr), 0);
    // The corner moved to (20, 20) shows now: shifted by (5, 7) it gives (25, 27), where the old
    // corner would have given (15, 17).
    expect_rect(fixture_bounds(path), 5, 7, 25, 27);
    expect_rect(fixture_stroke_bounds(path), 4.5, 6.5, 25.5, 27.5);
    EXPECT_EQ(prim_destroy(path), 0);
}

TEST(PrimTest, TransformingAGroupTransformsItsSubtreeAndAccumulatesTheMatrix)
{
    MemHandle root = fixture_group();
    MemHandle inner = fixture_group();
    MemHandle path = fixture_path({{0, 0}, {4, 2}}, false);
    ASSERT_EQ(prim_append_child(root, inner), 0);
    ASSERT_EQ(prim_append_child(inner, path), 0);
    // Asking before the transform fills the root's cache, so the later answer is right only if the
    // transform empties it too.
    expect_rect(fixture_bounds(root), 0, 0, 4, 2);

    // Maps x to 2x + 1 and y to 3y + 1, so (0, 0) becomes (1, 1) and (4, 2) becomes (9, 7).
    const MrwMatrix scale = {2, 0, 0, 3, 1, 1};
    EXPECT_EQ(prim_transform(root, &scale, nullptr), 0);
    expect_rect(fixture_bounds(root), 1, 1, 9, 7);
    MrwAttrHeader h;
    MrwAttrs a;
    // The path sits two levels below the transformed group. Its own matrix started as the
    // identity, so it now equals the matrix given to the root.
    ASSERT_EQ(prim_get_attrs(path, &h, &a), 0);
    EXPECT_DOUBLE_EQ(a.ext_matrix.a, 2);
    EXPECT_DOUBLE_EQ(a.ext_matrix.ty, 1);
    // Line widths are not scaled.
    EXPECT_DOUBLE_EQ(a.half_width, 0.5);
    // Children belong to their group once appended, so destroying the root releases the inner
    // group and the path. They must not be destroyed separately.
    EXPECT_EQ(prim_destroy(root), 0);
}

TEST(PrimTest, AClipPathCutsTheBoundsOnlyWhereItOverlaps)
{
    // clip rectangle, bounds expected
    const struct {
        MrwRect clip;
        MrwRect bounds;
    } rows[] = {
        {{5, 5, 20, 20}, {5, 5, 10, 10}},
        {{30, 30, 40, 40}, {0, 0, 10, 10}},  // apart: the path keeps its own
    };
    for (const auto& row : rows) {
        const MrwRect& c = row.clip;
        MrwAttrs a = fixture_attrs();
        // The clip is a triangle over three corners of the rectangle, yet its bounds are the full
        // rectangle. The cut uses those bounds, not the shape: 5..20 against 0..10 leaves 5..10 on
        // both axes.
        a.clip.path = fixture_contour({{c.xmin, c.ymin}, {c.xmax, c.ymin}, {c.xmax, c.ymax}}, true);
        // The header needs ATTR_CLIP, or the clip record would not be stored. The primitive takes
        // over the clip contour and releases it when destroyed.
        MemHandle path = fixture_path({{0, 0}, {10, 10}}, false, fixture_header(ATTR_CLIP), a);
        const MrwRect& b = row.bounds;
        expect_rect(fixture_bounds(path), b.xmin, b.ymin, b.xmax, b.ymax);
        EXPECT_EQ(prim_destroy(path), 0);
    }
}

TEST(PrimTest, GroupBoundsUniteEveryChildHiddenOrNot)
{
    MemHandle empty = fixture_group();
    // With no children there is nothing to unite, and the answer is a zero rectangle rather than
    // an error.
    expect_rect(fixture_bounds(empty), 0, 0, 0, 0);
    expect_rect(fixture_stroke_bounds(empty), 0, 0, 0, 0);

    MemHandle group = fixture_group();
    MemHandle a = fixture_path({{0, 0}, {2, 2}}, false);
    MemHandle b = fixture_path({{5, -1}, {6, 1}}, false);
    // Both children are hidden, so a union that skipped hidden ones would give the empty group's
    // zero rectangle.
    prim_set_hidden(a, 1);
    prim_set_hidden(b, 1);
    ASSERT_EQ(prim_append_child(group, a), 0);
    ASSERT_EQ(prim_append_child(group, b), 0);
    expect_rect(fixture_bounds(group), 0, -1, 6, 2);
    // Each child is widened by its own half width of 0.5 before the union; the group adds nothing
    // itself.
    expect_rect(fixture_stroke_bounds(group), -0.5, -1.5, 6.5, 2.5);
    EXPECT_EQ(prim_destroy(group), 0);
    EXPECT_EQ(prim_destroy(empty), 0);
}

TEST(PrimTest, StrokeBoundsFollowLineWidthArrowsAndJoins)
{
    // extra mask bits, line width kept, class, stroke bounds of (0,0)-(10,0)
    const struct {
        const char* name;
        std::uint32_t set;
        bool width;
        const MrwPrimClass* cls;
        MrwRect expected;
    } rows[] = {
        {"round join", 0, true, &prim_path_class, {-0.5, -0.5, 10.5, 0.5}},
        // 5 * 0.5 + 2.5 further for the heads
        {"arrows", ATTR_ARROW_START, true, &prim_path_class, {-5.5, -5.5, 15.5, 5.5}},
        {"polyline arrows", ATTR_ARROW_END, true, &prim_polyline_class, {-5.5, -5.5, 15.5, 5.5}},
        {"no line width", ATTR_ARROW_START, false, &prim_path_class, {0, 0, 10, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The default header brings join 2 and a line width, so a row states only what it adds.
        // Arrow heads reach 5 beyond the half width of 0.5, hence 5.5 on each side.
        MrwAttrHeader h = fixture_header(row.set);
        // Without a line width the arrow bit has no effect either, as the last row shows: the
        // stroke bounds equal the plain ones.
        if (!row.width)
            h.mask &= ~(ATTR_LINE_WIDTH | ATTR_JOIN);
        // The two classes take different private data, a contour for the path and a point list for
        // the polyline, so each needs its own builder.
        MemHandle prim = row.cls == &prim_path_class ? fixture_path({{0, 0}, {10, 0}}, false, h)
                                                     : fixture_poly(row.cls, {{0, 0}, {10, 0}}, h);
        const MrwRect& e = row.expected;
        expect_rect(fixture_stroke_bounds(prim), e.xmin, e.ymin, e.xmax, e.ymax);
        EXPECT_EQ(prim_destroy(prim), 0);
    }
}

TEST(PrimTest, MiterJoinsWidenTheStrokeBoundsAtSharpCorners)
{
    MrwAttrHeader h = fixture_header();
    h.mask &= ~ATTR_JOIN;  // join 0: miters
    MemHandle poly = fixture_poly(&prim_irpoly_class, {{0, 0}, {10, 2}, {0, 4}}, h);
    // Both edges at (10, 2) rise or fall 2 in 10, a half angle of about 11.3 degrees. A miter
    // reaches 0.5 / sin(11.3) = 2.55 past the corner, to about x = 12.55, where a round join would
    // stop at 10.5.
    const MrwRect r = fixture_stroke_bounds(poly);
    // The spike at the sharp corner (10, 2) reaches well past the half width.
    EXPECT_GT(r.xmax, 12);
    EXPECT_EQ(prim_destroy(poly), 0);
}

TEST(PrimTest, AGraphicIsMeasuredAndTransformedByItsFourCorners)
{
    // Only three corners are stored; the fourth follows as first + third - second, here (0, 5).
    MrwGraphicData g = {{0, 0}, {10, 0}, {10, 5}, nullptr};
    MrwAttrHeader h = fixture_header();
    MrwAttrs a = fixture_attrs();
    MemHandle graphic = prim_create(&prim_graphic_class, &h, &a, &g);
    ASSERT_NE(graphic, nullptr);
    expect_rect(fixture_bounds(graphic), 0, 0, 10, 5);
    // No line width reaches an image.
    expect_rect(fixture_stroke_bounds(graphic), 0, 0, 10, 5);
    const MrwMatrix turn = {0, -1, 1, 0, 0, 0};  // x' = -y, y' = x
    EXPECT_EQ(prim_transform(graphic, &turn, nullptr), 0);
    // The corners turn into (0, 0), (0, 10), (-5, 10) and (-5, 0).
    expect_rect(fixture_bounds(graphic), -5, 0, 0, 10);
    EXPECT_EQ(prim_destroy(graphic), 0);
}

TEST(PrimTest, ATextMovesItsOriginAndTurnsItsAxes)
{
    // The text block is null: placement alone is enough to create, transform and destroy the
    // primitive.
    MrwTextPlacement t = {nullptr, {1, 2}, {1, 0}, {0, 1}};
    MrwAttrHeader h = fixture_header();
    MrwAttrs a = fixture_attrs();
    MemHandle text = prim_create(&prim_text_class, &h, &a, &t);
    ASSERT_NE(text, nullptr);
    const MrwMatrix m = {2, 0, 0, 2, 10, 20};
    EXPECT_EQ(prim_transform(text, &m, nullptr), 0);
    const auto* placed = static_cast<const MrwTextPlacement*>(prim_data(text));
    // The origin is a point and takes the whole matrix: 1 * 2 + 10 = 12 and 2 * 2 + 20 = 24.
    EXPECT_DOUBLE_EQ(placed->origin.x, 12);
    EXPECT_DOUBLE_EQ(placed->origin.y, 24);
    // Axes are directions: the translation does not reach them.
    EXPECT_DOUBLE_EQ(placed->x_axis.x, 2);
    EXPECT_DOUBLE_EQ(placed->x_axis.y, 0);
    EXPECT_DOUBLE_EQ(placed->y_axis.y, 2);
    EXPECT_EQ(prim_destroy(text), 0);
}

TEST(PrimTest, CurvesAreMeasuredThroughTheirPathAndControlPoints)
{
    MemHandle curves = fixture_curves();
    ASSERT_NE(curves, nullptr);
    // The curve bulges to x = 7.5; its control points reach x = 10.
    expect_rect(fixture_bounds(curves), 0, 0, 7.5, 10);
    // Widening the curve itself gives x = 8 at most, so the 10 comes from the control points,
    // which are united in without widening. The other three sides come from the curve and its half
    // width.
    expect_rect(fixture_stroke_bounds(curves), -0.5, -0.5, 10, 10.5);
    EXPECT_EQ(prim_destroy(curves), 0);
}

// A page's whole tree, with every kind of thing a primitive can hold.
MemHandle build_page()
{
    MemHandle root = fixture_group();

    // These attributes own heap data and may be given to one primitive only; sharing them would
    // release the same blocks twice.
    MrwAttrs clipped = fixture_attrs();
    clipped.clip.path = fixture_contour({{0, 0}, {50, 0}, {50, 50}}, true);
    clipped.dash = {MRW_DASH_TEXT, mem_strdup("[3 1] 0")};
    clipped.fill.pattern = {MrwPatternKind::bitmap,
                            bitmap_new(8, 8, 1, static_cast<std::uint8_t*>(CorvidMalloc(8)))};
    clipped.outline = fixture_contour({{1, 1}, {2, 2}}, false);
    // The bitmap pattern needs no extra bit here, since the default header already includes the
    // fill pattern. Clip, dash and outline are not in it and have to be added.
    MemHandle path = fixture_path({{0, 0}, {10, 10}}, false,
                                  fixture_header(ATTR_CLIP | ATTR_DASH | ATTR_OUTLINE), clipped);
    prim_append_child(root, path);

    MrwAttrHeader group_header = {ATTR_CLIP, 0, ATTR_EXT_MATRIX, 0};
    MrwAttrs group_attrs = {};
    group_attrs.clip.path = fixture_contour({{0, 0}, {5, 0}, {5, 5}}, true);
    MemHandle inner = prim_create(&prim_group_class, &group_header, &group_attrs, nullptr);
    prim_append_child(root, inner);

    // The record, its bitmap, the pixels, the decode block and each table are separate
    // allocations, so a release that stops at any level leaves a block behind for the count to
    // show.
    auto* image = static_cast<MrwImageRecord*>(CorvidMalloc(sizeof(MrwImageRecord)));
    *image = {4, 2, 8, bitmap_new(4, 2, 8, static_cast<std::uint8_t*>(CorvidMalloc(8))),
              static_cast<MrwImageDecode*>(CorvidMalloc(sizeof(MrwImageDecode)))};
    *image->decode = {1, 255, {}};
    for (std::uint8_t*& table : image->decode->tables)
        table = static_cast<std::uint8_t*>(CorvidMalloc(256));
    MrwGraphicData g = {{0, 0}, {4, 0}, {4, 2}, image};
    MrwAttrHeader h = fixture_header();
    // Used for several primitives below, which is fine because these attributes hold no path, dash
    // string or bitmap that a primitive would take over.
    MrwAttrs a = fixture_attrs();
    prim_append_child(inner, prim_create(&prim_graphic_class, &h, &a, &g));
    prim_append_child(inner, fixture_poly(&prim_polyline_class, {{0, 0}, {1, 1}, {2, 0}}));
    prim_append_child(inner, fixture_poly(&prim_irpoly_class, {{0, 0}, {1, 1}, {2, 0}}));

    auto* pts = geom_array_new<MrwCurvePoint>(2);
    pts[0] = {0, 0, 0, 1, 1, 1, 1};
    pts[1] = {0, 3, 3, 0, 0, 0, 0};
    MrwCurvesData c = {0, 2, pts, {}};
    MemHandle curves = prim_create(&prim_curves_class, &h, &a, &c);
    fixture_bounds(curves);  // builds the cached path
    prim_append_child(inner, curves);

    // A third level of groups, so that the release has to descend further than direct children.
    MemHandle deeper = fixture_group();
    prim_append_child(inner, deeper);
    MemHandle hidden = fixture_path({{0, 0}, {3, 3}}, false);
    // Hidden primitives are skipped when drawing, but their memory has to be released like that of
    // the others.
    prim_set_hidden(hidden, 1);
    prim_append_child(deeper, hidden);
    MrwTextPlacement t = {nullptr, {0, 0}, {1, 0}, {0, 1}};
    prim_append_child(deeper, prim_create(&prim_text_class, &h, &a, &t));
    return root;
}

TEST(PrimTest, DestroyingANestedGroupReleasesEverythingItHolds)
{
    color_transparent();  // interned for the job on first use, not per primitive
#if SABLEX_CHECKS
    // Counted before the page is built, so everything build_page allocates, on every level, must
    // be gone for the two numbers to match.
    const long before = mem_test_live_blocks();
#endif
    MemHandle root = build_page();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(prim_destroy(root), 0);
    // The leak checker of the sanitizer build sees the same at exit.
#if SABLEX_CHECKS
    EXPECT_EQ(mem_test_live_blocks(), before);
#endif
}

#if SABLEX_CHECKS
TEST(PrimTest, AFailedCreationLeavesNothingAllocated)
{
    color_transparent();  // interned for the job on first use, not per primitive
    const long before = mem_test_live_blocks();
    MrwAttrHeader h = fixture_header();
    MrwAttrs a = fixture_attrs();
    // Each pass makes a later allocation fail, so creation is interrupted at one step after
    // another until a pass meets no failure and succeeds.
    for (long n = 0;; n++) {
        SCOPED_TRACE(n);
        mem_test_fail_after(n);
        MemHandle group = prim_create(&prim_group_class, &h, &a, nullptr);
        // Switched off before anything else runs, so that the checks and prim_destroy work with
        // normal allocation.
        mem_test_fail_after(-1);
        if (group) {
            EXPECT_EQ(prim_destroy(group), 0);
            EXPECT_EQ(mem_test_live_blocks(), before);
            break;
        }
        // A failed creation returns null, leaving the caller no handle to clean up with, so it
        // must have released its partial work itself.
        EXPECT_EQ(mem_test_live_blocks(), before);
        // Ends the test if creation keeps failing, as the loop has no other limit.
        ASSERT_LT(n, 10);
    }
}

TEST(PrimTest, NullHandlesAreReportedAndRefused)
{
    // Reports from earlier tests would count toward the total checked at the end, so the list is
    // emptied first.
    mem_test_reports_clear();
    MrwRect r;
    EXPECT_EQ(prim_destroy(nullptr), -1);
    EXPECT_EQ(prim_bounds(nullptr, &r), -1);
    EXPECT_EQ(prim_stroke_bounds(nullptr, &r), -1);
    // Creation signals refusal with a null handle, where the calls above return -1.
    EXPECT_EQ(prim_create(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(prim_class_init(&prim_path_class, nullptr, nullptr), -1);
    EXPECT_GE(mem_test_reports().count, 4);
}
#endif

}  // namespace
