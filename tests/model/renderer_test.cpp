// The traversal and the drawing action on the recording renderer: walk
// order and flags, culling, clip brackets, arrow heads and flattening.
#include "model/renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/dl_clipstack.h"
#include "model/visit.h"
#include "prim_fixture.h"
#include "support/recording_renderer.h"

namespace {

using K = RenderCallKind;

// The curved-arrow test clears these bits from a header's mask to get an unfilled shape. Its log
// then starts with the arrow head and has no fill call in front of it.
constexpr std::uint32_t kFillBits = ATTR_FILL_COLOR2 | ATTR_FILL_COLOR | ATTR_FILL_PATTERN;

// Draws a page as the writers do.
int draw_page(MemHandle root, RecordingRenderer& rec)
{
    // The last of the three filters rejects descending, so the walk stays on the root's direct
    // children. Nested groups still get drawn, because prim_render_default draws a group's
    // children itself. If the walk descended too, those children would be drawn twice.
    return prim_apply(root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
                      prim_render_default, rec.renderer(), nullptr);
}

// Visits in order; `restart_once` makes the first visit answer 1.
struct Visits {
    std::vector<MemHandle> seen;
    bool restart_once = false;
};

// The handle is noted before the answer is chosen, so a visit that answers 1 is in the list as
// well. The flag is cleared on use. Without that, a restarting walk would get 1 from its first
// child again and again.
int note_visit(MemHandle prim, Visits* v, void*)
{
    v->seen.push_back(prim);
    if (v->restart_once) {
        v->restart_once = false;
        return 1;
    }
    return 0;
}

// note_visit takes a typed Visits pointer, and the adapter turns it into the callback type that
// prim_apply accepts. The tests can then pass the address of a Visits as user data without a cast.
constexpr MrwPrimAction kNote = visit_adapt<MrwPrimAction, note_visit>;

// Handles to each node of the test tree, kept so that the expected orders can be written by name.
// The tests pass just the root to prim_destroy, and the handles inside the tree go unused after
// that.
struct Tree {
    MemHandle root, a, g, b, c, d;
};

// root: a, g (b, c), d
Tree make_tree()
{
    Tree t;
    t.root = fixture_group();
    t.a = fixture_path({{0, 0}, {1, 1}}, false);
    t.g = fixture_group();
    t.b = fixture_path({{0, 0}, {2, 2}}, false);
    t.c = fixture_path({{0, 0}, {3, 3}}, false);
    t.d = fixture_path({{0, 0}, {4, 4}}, false);
    // The order of the append calls is the forward order among siblings, which the expected lists
    // below rely on. When g gets its children it is already attached to the root.
    prim_append_child(t.root, t.a);
    prim_append_child(t.root, t.g);
    prim_append_child(t.g, t.b);
    prim_append_child(t.g, t.c);
    prim_append_child(t.root, t.d);
    return t;
}

// Reversing turns round the order of siblings but not that of parent and child. The backward walk
// gives d, g, c, b, a, and not d, c, b, g, a as a plain reversal of the forward list would.
TEST(TraversalTest, VisitsPreOrderForwardsAndBackwardsWithTheGroupFirst)
{
    Tree t = make_tree();
    Visits forward, backward;
    EXPECT_EQ(prim_apply(t.root, 0, prim_filter_accept, prim_filter_accept, prim_filter_accept,
                         kNote, &forward, nullptr),
              0);
    EXPECT_EQ(forward.seen, (std::vector<MemHandle>{t.a, t.g, t.b, t.c, t.d}));
    EXPECT_EQ(prim_apply(t.root, PRIM_APPLY_REVERSE, prim_filter_accept, prim_filter_accept,
                         prim_filter_accept, kNote, &backward, nullptr),
              0);
    EXPECT_EQ(backward.seen, (std::vector<MemHandle>{t.d, t.g, t.c, t.b, t.a}));
    EXPECT_EQ(prim_destroy(t.root), 0);
}

TEST(TraversalTest, ADescendTestOfZeroKeepsTheWalkOnOneLevel)
{
    Tree t = make_tree();
    Visits v;
    EXPECT_EQ(prim_apply(t.root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
                         kNote, &v, nullptr),
              0);
    // The group itself is still visited. What the rejected descend test leaves out is its children
    // b and c.
    EXPECT_EQ(v.seen, (std::vector<MemHandle>{t.a, t.g, t.d}));
    EXPECT_EQ(prim_destroy(t.root), 0);
}

TEST(TraversalTest, RestartAtTheTopLevelVisitsTheFirstChildAgain)
{
    Tree t = make_tree();
    Visits v;
    // The action answers 1 for a, and the restart flag sends the walk back to the first child. The
    // second round gets 0 throughout and runs to the end, so a is listed twice and the call
    // returns 0, not 1.
    v.restart_once = true;
    EXPECT_EQ(prim_apply(t.root, PRIM_APPLY_RESTART, prim_filter_accept, prim_filter_accept,
                         prim_filter_reject, kNote, &v, nullptr),
              0);
    EXPECT_EQ(v.seen, (std::vector<MemHandle>{t.a, t.a, t.g, t.d}));

    // With the first-result flag the walk ends there instead.
    Visits first;
    // The same answer of 1 now ends the walk at a and becomes the result of prim_apply, so g and d
    // are not reached.
    first.restart_once = true;
    EXPECT_EQ(prim_apply(t.root, PRIM_APPLY_FIRST, prim_filter_accept, prim_filter_accept,
                         prim_filter_reject, kNote, &first, nullptr),
              1);
    EXPECT_EQ(first.seen, (std::vector<MemHandle>{t.a}));
    EXPECT_EQ(prim_destroy(t.root), 0);
}

// Filters answer by class: 0 passes over the primitive, 1 lets it through. Comparing the class
// pointer is enough, since a primitive is created with the address of its class record.
int skip_groups(const MrwPrimClass* cls, const MrwAttrHeader*)
{
    return cls == &prim_group_class ? 0 : 1;
}

// A negative answer does more than skip: it ends the whole walk, and prim_apply returns that same
// value. The unusual -7 shows that the value is handed through and not replaced by a general -1.
int stop_at_groups(const MrwPrimClass* cls, const MrwAttrHeader*)
{
    return cls == &prim_group_class ? -7 : 1;
}

TEST(TraversalTest, FiltersSkipOrStopTheWalk)
{
    Tree t = make_tree();
    Visits skipped, stopped;
    EXPECT_EQ(prim_apply(t.root, 0, skip_groups, prim_filter_accept, prim_filter_accept, kNote,
                         &skipped, nullptr),
              0);
    // Skipping g takes its children along, even though the descend filter accepts everything. That
    // is why b and c are missing too.
    EXPECT_EQ(skipped.seen, (std::vector<MemHandle>{t.a, t.d}));
    EXPECT_EQ(prim_apply(t.root, 0, prim_filter_accept, stop_at_groups, prim_filter_accept, kNote,
                         &stopped, nullptr),
              -7);
    // Filters run as the walk reaches each primitive, not in a pass beforehand, so a has been
    // visited by the time g stops the walk.
    EXPECT_EQ(stopped.seen, (std::vector<MemHandle>{t.a}));
    // A root that is not a Group has no children to walk; a null one fails.
    EXPECT_EQ(prim_apply(t.a, 0, prim_filter_accept, prim_filter_accept, prim_filter_accept, kNote,
                         &stopped, nullptr),
              0);
    EXPECT_EQ(prim_apply(nullptr, 0, prim_filter_accept, prim_filter_accept, prim_filter_accept,
                         kNote, &stopped, nullptr),
              -1);
    EXPECT_EQ(prim_destroy(t.root), 0);
}

// The matrix is {2, 3, 4, 5, 6, 7}, so b is 3 and c is 4. The transpose swaps these two and leaves
// the translation alone, which is why ty is still 7.
TEST(RendererTest, RendererInitKeepsTheMatrixItsClassAndItsTranspose)
{
    MrwRenderer r = {};
    const MrwMatrix m = {2, 3, 4, 5, 6, 7};
    renderer_init(&r, &m);
    EXPECT_EQ(r.matrix_class, mat_classify(&m));
    EXPECT_DOUBLE_EQ(r.transposed.b, 4);
    EXPECT_DOUBLE_EQ(r.transposed.c, 3);
    EXPECT_DOUBLE_EQ(r.transposed.ty, 7);
    // A null matrix stands for the identity, whose class is 0. The renderer of the first call is
    // used again, so this also shows that the old matrix and class are overwritten.
    renderer_init(&r, nullptr);
    EXPECT_EQ(r.matrix_class, 0u);
    EXPECT_EQ(mat_is_identity(&r.matrix), 1);
}

TEST(RendererTest, PrimitivesOutsideTheClipRectangleAreCulled)
{
    // The clip stack is shared by the whole process. The test empties it before and after, so that
    // neither an earlier test's clip nor this one's affects what another test draws.
    clipstack_reset();
    MrwClipAttr clip = {fixture_contour({{10, 10}, {20, 10}, {20, 20}}, true), 0};
    // The contour is freed right after the push and before anything is drawn. The stack entry
    // therefore has to do without the caller's path.
    clipstack_push(&clip, nullptr);
    path_free(&clip.path);

    MemHandle root = fixture_group();
    // The stroke reaches 0.5 beyond the path, so its bounds start at 29.5. The clip rectangle ends
    // at 20, and the path is culled.
    MemHandle outside = fixture_path({{30, 30}, {40, 40}}, false);
    // Stroke bounds end at 9.5 + 0.5: touching the clip rectangle's edge.
    MemHandle touching = fixture_path({{0, 0}, {9.5, 9.5}}, false);
    prim_append_child(root, outside);
    prim_append_child(root, touching);
    RecordingRenderer rec;
    EXPECT_EQ(draw_page(root, rec), 0);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"path"}));
    // The end point tells which of the two paths was drawn: 9.5 belongs to the touching one.
    // Bounds that just meet the clip at 10 count as inside.
    EXPECT_DOUBLE_EQ(rec.log[0].path[0].segs[1].point.x, 9.5);
    clipstack_reset();
    EXPECT_EQ(prim_destroy(root), 0);
}

TEST(RendererTest, AClipAttributeBracketsTheDrawingOfItsGroup)
{
    clipstack_reset();
    // The clip bit is the one attribute bit set here, so the group carries a clip and no fill or
    // stroke of its own. The clip contour goes into the group with the attributes, and the test
    // does not free it separately.
    MrwAttrHeader h = {ATTR_CLIP, 0, 0, 0};
    MrwAttrs a = {};
    a.clip.path = fixture_contour({{0, 0}, {50, 0}, {50, 50}}, true);
    MemHandle root = fixture_group();
    MemHandle group = prim_create(&prim_group_class, &h, &a, nullptr);
    MemHandle path = fixture_path({{1, 1}, {2, 2}}, false);
    prim_append_child(root, group);
    prim_append_child(group, path);

    RecordingRenderer rec;
    // With tracking on, the recorder's clip and unclip callbacks also keep the clip stack up to
    // date. The empty stack checked after the drawing shows that each push was matched by a pop.
    rec.track_clips = true;
    EXPECT_EQ(draw_page(root, rec), 0);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"clip", "path", "unclip"}));
    const RenderCall& c = rec.log[0];
    ASSERT_EQ(c.path.size(), 1u);
    EXPECT_EQ(c.path[0].segs.size(), 3u);
    ASSERT_TRUE(c.has_box);
    // The path spans 1 to 2 and its stroke adds 0.5 on each side, giving 0.5 to 2.5. The box
    // handed to the clip callback follows the group's contents, not the clip contour, which
    // reaches to 50.
    expect_rect(c.box, 0.5, 0.5, 2.5, 2.5);  // the group's stroke bounds
    EXPECT_EQ(clipstack_top(), nullptr);

    // A failing clip draws nothing inside and ends the walk.
    rec.clear();
    // There is no unclip after a failed clip, so a writer must not count on one to undo partial
    // work. The -1 also comes out of draw_page, unlike the failure of a child inside a group.
    rec.result_of(K::kClip) = -1;
    EXPECT_EQ(draw_page(root, rec), -1);
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"clip"}));
    clipstack_reset();
    EXPECT_EQ(prim_destroy(root), 0);
}

TEST(RendererTest, AClipGroupCullsTheChildrenOutsideItsClip)
{
    clipstack_reset();
    MrwAttrHeader h = {ATTR_CLIP, 0, 0, 0};
    MrwAttrs a = {};
    // The clip covers 0 to 5. The first child's stroke bounds, 0.5 to 2.5, lie inside it. The
    // second child's, 7.5 to 9.5, lie outside, so that child is culled while the group's clip is
    // in force.
    a.clip.path = fixture_contour({{0, 0}, {5, 0}, {5, 5}, {0, 5}}, true);
    MemHandle root = fixture_group();
    MemHandle group = prim_create(&prim_group_class, &h, &a, nullptr);
    prim_append_child(root, group);
    prim_append_child(group, fixture_path({{1, 1}, {2, 2}}, false));
    prim_append_child(group, fixture_path({{8, 8}, {9, 9}}, false));
    // After the group, nothing clips: the same far path is drawn.
    prim_append_child(root, fixture_path({{8, 8}, {9, 9}}, false));

    RecordingRenderer rec;
    rec.track_clips = true;  // as the writers' clip callbacks do
    EXPECT_EQ(draw_page(root, rec), 0);
    // The last path has the same points as the culled one. Its presence after the unclip shows
    // that the culling ended with the group.
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"clip", "path", "unclip", "path"}));
    EXPECT_EQ(clipstack_top(), nullptr);
    EXPECT_EQ(prim_destroy(root), 0);
}

TEST(RendererTest, CurvesAreDrawnThroughTheirSegmentPath)
{
    MemHandle curves = fixture_curves();
    RecordingRenderer rec;
    EXPECT_EQ(prim_render_default(curves, rec.renderer(), nullptr), 0);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"path"}));
    ASSERT_EQ(rec.log[0].path.size(), 1u);
    const std::vector<MrwSegment>& segs = rec.log[0].path[0].segs;
    ASSERT_EQ(segs.size(), 2u);
    // A segment holds its own start point plus the control points of the curve leading to the next
    // segment's point. One curve therefore needs two segments, with the flag on the first.
    EXPECT_EQ(segs[0].flags, MRW_SEG_CURVE);
    EXPECT_DOUBLE_EQ(segs[0].ctrl2.x, 10);
    EXPECT_DOUBLE_EQ(segs[0].ctrl2.y, 10);
    EXPECT_EQ(prim_destroy(curves), 0);
}

// Two children are ready to draw but the path callback is called once, so the first failure ends
// the group. The group still returns 0, and a page walk would go on to the group's next sibling.
TEST(RendererTest, AGroupStopsAtAFailingChildAndHidesTheFailure)
{
    MemHandle group = fixture_group();
    prim_append_child(group, fixture_path({{0, 0}, {1, 1}}, false));
    prim_append_child(group, fixture_path({{0, 0}, {2, 2}}, false));
    RecordingRenderer rec;
    rec.result_of(K::kPath) = -1;
    EXPECT_EQ(prim_render_default(group, rec.renderer(), nullptr), 0);
    EXPECT_EQ(rec.count(K::kPath), 1);
    EXPECT_EQ(prim_destroy(group), 0);
}

TEST(RendererTest, HiddenPrimitivesAreNotDrawnButAreMeasured)
{
    MemHandle path = fixture_path({{0, 0}, {1, 1}}, false);
    prim_set_hidden(path, 1);
    RecordingRenderer rec;
    EXPECT_EQ(prim_render_default(path, rec.renderer(), nullptr), 0);
    EXPECT_TRUE(rec.log.empty());
    // Hiding affects drawing but not bounds. The record still holds the geometric bounds 0 to 1
    // and the stroke bounds widened by 0.5 to -0.5 and 1.5.
    const auto* record = mem_lock_as<MrwPrim>(path);
    expect_rect(record->bounds, 0, 0, 1, 1);
    expect_rect(record->stroke_bounds, -0.5, -0.5, 1.5, 1.5);
    EXPECT_EQ(prim_destroy(path), 0);
}

// One primitive becomes three calls, painted in this order: the fill at the bottom, then the head,
// then the shaft. The writer gets plain polygons and needs no arrow code of its own.
TEST(RendererTest, AFilledStrokedPolylineWithAStartArrowGivesFillHeadShaft)
{
    MemHandle line =
        fixture_poly(&prim_polyline_class, {{0, 0}, {20, 0}}, fixture_header(ATTR_ARROW_START));
    RecordingRenderer rec;
    EXPECT_EQ(prim_render_default(line, rec.renderer(), nullptr), 0);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"polygon", "polygon", "polygon"}));

    const RenderCall& fill = rec.log[0];
    EXPECT_EQ(fill.attrs.stroke.mode, MRW_PAINT_NONE);
    EXPECT_EQ(fill.attrs.fill.mode, MRW_PAINT_COLOR);
    // The fill keeps the unshortened points, starting at x = 0. Only the shaft is cut back to make
    // room for the head.
    EXPECT_EQ(fill.points.size(), 2u);
    EXPECT_DOUBLE_EQ(fill.points[0].x, 0);

    const RenderCall& head = rec.log[1];
    EXPECT_EQ(head.closed, 1);
    ASSERT_EQ(head.points.size(), 3u);
    EXPECT_DOUBLE_EQ(head.points[0].x, 0);  // the tip
    EXPECT_EQ(head.attrs.stroke.mode, MRW_PAINT_NONE);
    EXPECT_EQ(head.attrs.fill.mode, MRW_PAINT_COLOR);
    EXPECT_EQ(head.attrs.fill.color.packed, 0x0000ff);  // the stroke colour

    const RenderCall& shaft = rec.log[2];
    EXPECT_EQ(shaft.closed, 0);
    EXPECT_EQ(shaft.attrs.stroke.mode, MRW_PAINT_COLOR);
    EXPECT_EQ(shaft.attrs.fill.mode, MRW_PAINT_NONE);
    // The arrow bits are cleared for the shaft because the head has already been drawn. A callback
    // that looks at them would otherwise take the line as still needing one.
    EXPECT_EQ(shaft.attrs.arrows, 0u);
    ASSERT_EQ(shaft.points.size(), 2u);
    EXPECT_GT(shaft.points[0].x, 0);  // shortened under the head
    EXPECT_DOUBLE_EQ(shaft.points[1].x, 20);
    EXPECT_EQ(prim_destroy(line), 0);
}

TEST(RendererTest, PathArrowsGoOnOpenContoursOnly)
{
    // A closed path goes to the path callback as it is.
    MemHandle square = fixture_path({{0, 0}, {10, 0}, {10, 10}}, true,
                                    fixture_header(ATTR_ARROW_START));
    RecordingRenderer rec;
    EXPECT_EQ(prim_render_default(square, rec.renderer(), nullptr), 0);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"path"}));
    // Fill and stroke stay together in one call, and the arrow bit is passed on although no head
    // was made. A closed contour has no free end to put one on.
    EXPECT_EQ(rec.log[0].attrs.arrows, 1u);

    // An open one is filled, then gets its head and its shortened shaft.
    MemHandle open = fixture_path({{0, 0}, {20, 0}}, false, fixture_header(ATTR_ARROW_END));
    // Clearing the log makes the indexes below start from 0 for the second drawing.
    rec.clear();
    EXPECT_EQ(prim_render_default(open, rec.renderer(), nullptr), 0);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"path", "polygon", "polygon"}));
    EXPECT_EQ(rec.log[0].attrs.stroke.mode, MRW_PAINT_NONE);
    EXPECT_DOUBLE_EQ(rec.log[1].points[0].x, 20);  // the tip at the end
    // With an end arrow it is the last point of the shaft that moves back from 20, mirroring the
    // start arrow, which moves the first.
    EXPECT_LT(rec.log[2].points[1].x, 20);
    EXPECT_EQ(prim_destroy(square), 0);
    EXPECT_EQ(prim_destroy(open), 0);
}

TEST(RendererTest, ACurvedShaftIsDrawnAsAPath)
{
    MrwContour curve = fixture_contour({{0, 0}, {30, 0}}, false);
    // The flag and control points on segment 0 turn the line from (0, 0) to (30, 0) into one
    // curve. Segment 1 just supplies the end point.
    curve.segs[0].flags = MRW_SEG_CURVE;
    curve.segs[0].ctrl1 = {10, 10};
    curve.segs[0].ctrl2 = {20, 10};
    MrwAttrHeader h = fixture_header(ATTR_ARROW_START);
    h.mask &= ~kFillBits;
    MrwAttrs a = fixture_attrs();
    MemHandle path = prim_create(&prim_path_class, &h, &a, &curve);
    RecordingRenderer rec;
    EXPECT_EQ(prim_render_default(path, rec.renderer(), nullptr), 0);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"polygon", "path"}));
    const RenderCall& shaft = rec.log[1];
    ASSERT_EQ(shaft.path.size(), 1u);
    EXPECT_EQ(shaft.path[0].segs[0].flags, MRW_SEG_CURVE);
    // Shortening a curved shaft keeps it a curve: it starts a little way along, past x = 0, and
    // still ends at 30. The polygon callback takes plain points, so a curve has to go to the path
    // callback.
    EXPECT_GT(shaft.path[0].segs[0].point.x, 0);
    EXPECT_DOUBLE_EQ(shaft.path[0].segs.back().point.x, 30);
    EXPECT_EQ(prim_destroy(path), 0);
}

TEST(RendererTest, AGraphicArrivesAsAFilledFourPointPolygon)
{
    // This address is compared but never read through. It must be taken out of the primitive again
    // before prim_destroy.
    auto* image = reinterpret_cast<MrwImageRecord*>(0x1000);
    MrwGraphicData g = {{0, 0}, {10, 0}, {10, 5}, image};
    MrwAttrHeader h = fixture_header();
    MrwAttrs a = fixture_attrs();
    MemHandle graphic = prim_create(&prim_graphic_class, &h, &a, &g);
    RecordingRenderer rec;
    EXPECT_EQ(prim_render_default(graphic, rec.renderer(), nullptr), 0);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"polygon"}));
    const RenderCall& c = rec.log[0];
    EXPECT_EQ(c.closed, 1);
    EXPECT_EQ(c.attrs.fill.mode, MRW_PAINT_IMAGE);
    EXPECT_EQ(c.attrs.stroke.mode, MRW_PAINT_NONE);
    EXPECT_EQ(c.attrs.image, image);
    ASSERT_EQ(c.points.size(), 4u);
    // With P0 (0, 0), P1 (10, 0) and P2 (10, 5) the fourth corner is (0 + 10 - 10, 0 + 5 - 0) =
    // (0, 5). Three stored corners are enough for any parallelogram.
    EXPECT_DOUBLE_EQ(c.points[3].x, 0);  // P3 = P0 + P2 - P1
    EXPECT_DOUBLE_EQ(c.points[3].y, 5);
    // Not ours to free: the record above is a marker.
    static_cast<MrwGraphicData*>(prim_data(graphic))->image = nullptr;
    EXPECT_EQ(prim_destroy(graphic), 0);
}

TEST(RendererTest, ATextGoesToTheTextCallbackWithItsPlacement)
{
    MrwTextPlacement t = {nullptr, {3, 4}, {1, 0}, {0, 1}};
    MrwAttrHeader h = fixture_header();
    MrwAttrs a = fixture_attrs();
    MemHandle text = prim_create(&prim_text_class, &h, &a, &t);
    RecordingRenderer rec;
    // An arbitrary non-zero result, set so that the check below can tell that text_render returns
    // the callback's answer unchanged.
    rec.result_of(K::kText) = 5;
    MrwRenderAttrs attrs = {};
    EXPECT_EQ(text_render(rec.renderer(), &attrs, prim_data(text), 0), 5);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"text"}));
    EXPECT_DOUBLE_EQ(rec.log[0].text.origin.x, 3);
    EXPECT_EQ(rec.log[0].extra, 0);
    EXPECT_EQ(prim_destroy(text), 0);
}

TEST(RendererTest, AnOutlineAttributeIsDrawnInPlaceOfTheClassGeometry)
{
    MrwAttrs a = fixture_attrs();
    a.outline = fixture_contour({{7, 7}, {8, 8}}, false);
    // The outline takes effect through both the header bit and the contour in the attributes. The
    // polygon's own three points do not reach the renderer: the log has a path starting at (7, 7)
    // and no polygon.
    MemHandle poly = fixture_poly(&prim_irpoly_class, {{0, 0}, {1, 1}, {2, 0}},
                                  fixture_header(ATTR_OUTLINE), a);
    RecordingRenderer rec;
    EXPECT_EQ(prim_render_default(poly, rec.renderer(), nullptr), 0);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"path"}));
    EXPECT_DOUBLE_EQ(rec.log[0].path[0].segs[0].point.x, 7);
    EXPECT_EQ(prim_destroy(poly), 0);
}

TEST(RendererTest, FlatteningCountsPoints)
{
    std::vector<double> out(MRW_FLATTEN_DOUBLES);
    // A starting value that no case expects, so a call that failed to write the count would show
    // up.
    unsigned count = 99;

    MrwContour square = fixture_contour({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true);
    path_flatten_points(&square, out.data(), &count);
    EXPECT_EQ(count, 4u);  // the first point is not repeated
    path_free(&square);

    MrwContour curve = fixture_contour({{0, 0}, {3, 0}}, false);
    curve.segs[0].flags = MRW_SEG_CURVE;
    curve.segs[0].ctrl1 = {1, 1};
    curve.segs[0].ctrl2 = {2, 1};
    path_flatten_points(&curve, out.data(), &count);
    // The 33 points include both ends of the curve. The last has index 32, and with two doubles
    // per point its x is at 64.
    EXPECT_EQ(count, 33u);
    EXPECT_DOUBLE_EQ(out[64], 3);  // ends on the last point
    path_free(&curve);

    MrwContour empty = {};
    path_flatten_points(&empty, out.data(), &count);
    // No segments and a null array are valid input. The count is still written, replacing the 33
    // left by the curve.
    EXPECT_EQ(count, 0u);

    // 1000 curves would give 33000 points: the buffer holds 32767.
    MrwContour ring = {MRW_CONTOUR_CLOSED, 1000, geom_array_new<MrwSegment>(1000), nullptr};
    // Curve i runs from (i, 0) to where curve i + 1 starts, so the ring is continuous. The array
    // comes from geom_array_new because path_free releases it at the end.
    for (uint32_t i = 0; i < 1000; i++)
        ring.segs[i] = {{double(i), 0}, {double(i), 1}, {double(i) + 1, 1}, MRW_SEG_CURVE};
    path_flatten_points(&ring, out.data(), &count);
    // The count stops at the number of whole points that fit, and the rest are dropped without an
    // error. A caller that needs to notice this must compare the count with the limit.
    EXPECT_EQ(count, MRW_FLATTEN_DOUBLES / 2);
    path_free(&ring);
}

}  // namespace
