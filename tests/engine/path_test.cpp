// Paths: construction, the pool, arcs, flattening, reversal, boxes and the
// iterator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/path.h"
#include "engine_fixture.h"
#include "support/recording_device.h"

namespace {

// Builds paths through the drawing calls and compares the resulting segment list, count, state,
// boxes and return codes with values worked out by hand. A fixture supplies an empty path to each
// test and validates it at the end, while a helper turns the linked segments into a vector for
// whole-path comparison. Failures show as a return of -1, or a null path, together with the global
// SPS_errorcode. Paths are reference counted, so a call that returns its own argument adds a
// reference that needs its own SPS_kill_path. The allocation tests also depend on the order in
// which segments are taken and given back.
const SPSmatrix* id() { return &SPS_identity_matrix; }

// Follows the next links from first and copies kind and coordinates, so one EXPECT_EQ checks order
// and values together. It ignores count, prev and start, which need checks of their own.
std::vector<RecSegment> segments(const SPSpath* p)
{
    std::vector<RecSegment> out;
    for (SPSsegment* s = p->first; s; s = s->next)
        out.push_back({s->kind, s->x, s->y});
    return out;
}

class PathTest : public EngineTest {
protected:
    // The fixture owns one reference. A test that gains another through p must drop it and leave
    // this one for TearDown.
    SPSpath* p = nullptr;
    void SetUp() override
    {
        EngineTest::SetUp();
        p = SPS_newpath();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when p may still be null. Validation
        // has to come before the kill, while the segments still belong to the path.
        if (p) {
            EXPECT_EQ(SPS_path_validate(p), 1);
            SPS_kill_path(p);
        }
        EngineTest::TearDown();
    }
};

TEST_F(PathTest, SecondMovetoReplacesTheFirst)
{
    SPS_moveto(p, id(), 1, 2);
    SPS_moveto(p, id(), 3, 4);
    EXPECT_EQ(p->count, 1u);
    EXPECT_EQ(segments(p), (std::vector<RecSegment>{{SPS_MOVETO, 3, 4}}));
}

TEST_F(PathTest, ClosepathAddsACloseAndAMovetoToTheStart)
{
    SPS_moveto(p, id(), 0, 0);
    SPS_lineto(p, id(), 10, 0);
    SPS_closepath(p);
    EXPECT_EQ(segments(p), (std::vector<RecSegment>{
                               {SPS_MOVETO, 0, 0}, {SPS_LINETO, 10, 0}, {SPS_CLOSEPATH, 0, 0},
                               {SPS_MOVETO, 0, 0}}));
    // The automatic moveto leaves the path in the STARTING state, with the old start as its
    // current point. The next lineto builds on that moveto without adding another, so the count
    // goes from 4 to 5 and start becomes the segment just before last.
    EXPECT_EQ(p->state, SPS_PATH_STARTING);
    double x, y;
    ASSERT_EQ(SPS_currentpoint(p, &x, &y), 0);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    SPS_lineto(p, id(), 5, 5);
    EXPECT_EQ(p->count, 5u);
    EXPECT_EQ(p->start, p->last->prev);
    EXPECT_EQ(p->state, SPS_PATH_CONSTRUCTING);
    // A second closepath closes the new subpath at (0, 0).
    SPS_closepath(p);
    EXPECT_EQ(p->last->x, 0.0);
    // Five segments plus the close and its new moveto make seven.
    EXPECT_EQ(p->count, 7u);
    // Closing again in the STARTING state does nothing.
    SPS_closepath(p);
    EXPECT_EQ(p->count, 7u);
}

TEST_F(PathTest, OperationsNeedingACurrentPointFailWithCode1)
{
    double x, y, a, b, c, d;
    // The calls run once, in the order written, while the array is being built; the loop merely
    // reads the saved results. The order matters because p must stay empty: if one call wrongly
    // added a segment, the later ones would find a current point.
    struct Case {
        const char* name;
        int rv;
    } cases[] = {
        {"rmoveto", SPS_rmoveto(p, id(), 1, 1)},
        {"lineto", SPS_lineto(p, id(), 1, 1)},
        {"rlineto", SPS_rlineto(p, id(), 1, 1)},
        {"curveto", SPS_curveto(p, id(), 1, 1, 2, 2, 3, 3)},
        {"rcurveto", SPS_rcurveto(p, id(), 1, 1, 2, 2, 3, 3)},
        {"currentpoint", SPS_currentpoint(p, &x, &y)},
        {"pathbbox", SPS_pathbbox(p, &a, &b, &c, &d)},
        {"arcpiece", SPS_arcpiece(p, id(), 0, 0, 1, 0, 1)},
        {"arct", SPS_arct(p, id(), 1, 0, 1, 1, 1, &a, &b, &c, &d)},
        {"null rlineto", SPS_rlineto(nullptr, id(), 1, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.rv, -1);
    }
    EXPECT_EQ(SPS_errorcode, SPS_ENOCURRENTPOINT);
    EXPECT_EQ(p->count, 0u);
}

TEST_F(PathTest, RelativeOperationsUseTheCurrentPointAndTheMatrixWithoutTranslation)
{
    // An absolute point (1, 1) maps to 2 * 1 + 100 = 102 on both axes. A relative offset (1, 0) is
    // just scaled, to (2, 0), since adding the translation would move it by another 100.
    SPSmatrix m = {2, 0, 0, 2, 100, 100};
    SPS_moveto(p, &m, 1, 1);       // (102, 102)
    SPS_rlineto(p, &m, 1, 0);      // (104, 102)
    SPS_rcurveto(p, &m, 1, 0, 1, 1, 0, 1);
    // The three offsets of rcurveto are all measured from the point before the curve, (104, 102),
    // not from one another: (1, 0) gives (106, 102), (1, 1) gives (106, 104) and (0, 1) gives
    // (104, 104).
    EXPECT_EQ(segments(p), (std::vector<RecSegment>{
                               {SPS_MOVETO, 102, 102}, {SPS_LINETO, 104, 102},
                               {SPS_CURVETO, 106, 102}, {SPS_CURVETO, 106, 104},
                               {SPS_CURVETO, 104, 104}}));
    EXPECT_EQ(p->flat, 0);
}

TEST_F(PathTest, PathbboxLeavesOutATrailingMoveto)
{
    SPS_moveto(p, id(), 1, 2);
    double a, b, c, d;
    ASSERT_EQ(SPS_pathbbox(p, &a, &b, &c, &d), 0);  // the only segment counts
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(d, 2.0);
    SPS_lineto(p, id(), 5, -3);
    SPS_curveto(p, id(), 9, 0, 0, 0, 4, 4);
    SPS_moveto(p, id(), 100, 100);
    ASSERT_EQ(SPS_pathbbox(p, &a, &b, &c, &d), 0);
    // The box covers control points, not the exact curve: xmin 0 and xmax 9 come from the control
    // points (0, 0) and (9, 0), though the curve does not reach x = 9. The line gives ymin -3 and
    // the curve's end gives ymax 4. The trailing (100, 100) has no effect.
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, -3.0);
    EXPECT_EQ(c, 9.0);
    EXPECT_EQ(d, 4.0);
}

TEST_F(PathTest, FullCircleIsAMovetoAndFourQuarterCurves)
{
    ASSERT_EQ(SPS_arc(p, id(), 0, 0, 1, 0, 2 * M_PI), 0);
    // One moveto plus four curves of three segments each.
    ASSERT_EQ(p->count, 13u);
    EXPECT_EQ(p->first->kind, SPS_MOVETO);
    // First control point of a quarter circle: (1, k), k = 4(1 - cos 45)/(3 sin 45).
    SPSsegment* c1 = p->first->next;
    EXPECT_NEAR(c1->y, 0.5522847498, 1e-9);
    EXPECT_DOUBLE_EQ(c1->x, 1.0);
    EXPECT_NEAR(p->last->x, 1.0, 1e-12);
    EXPECT_NEAR(p->last->y, 0.0, 1e-12);
}

TEST_F(PathTest, ArcPieceCounts)
{
    struct Case {
        bool clockwise;
        double a1, a2;
        // Zero marks a case where just an upper bound is checked. Otherwise a piece covers up to
        // 90 degrees, so a sweep of 270 degrees takes three pieces and 1 + 9 segments.
        unsigned segments;  // start point plus three per piece
    } cases[] = {
        {false, M_PI / 2, 0, 1 + 9},       // counterclockwise 90 -> 0 sweeps 270 degrees
        {false, 0, M_PI / 2, 1 + 3},
        {false, 1, 1, 1},                  // equal angles: the start point only
        {true, 0, M_PI / 2, 1 + 9},        // clockwise 0 -> 90 sweeps 270
        {true, M_PI, 0, 1 + 6},
        {false, 0, 4 * M_PI, 1 + 24},      // two turns are drawn
        {false, 0, -1e300, 0},             // wraps in one step: bounded
        {false, 1e300, 0, 0},
        {true, -1e300, 1e300, 0},
        {false, 1e17, 1e17 + 1000, 0},     // no progress at this magnitude: bounded
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a1 << " " << k.a2 << " " << k.clockwise);
        // A fresh path per case keeps the counts from adding up and makes the arc's start point
        // the first segment.
        SPSpath* q = SPS_newpath();
        int rv = k.clockwise ? SPS_arcn(q, id(), 0, 0, 10, k.a1, k.a2)
                             : SPS_arc(q, id(), 0, 0, 10, k.a1, k.a2);
        EXPECT_EQ(rv, 0);
        if (k.segments)
            EXPECT_EQ(q->count, k.segments);
        else
            EXPECT_LE(q->count, 1u + 3u * 1100u);
        EXPECT_EQ(SPS_path_validate(q), 1);
        SPS_kill_path(q);
    }
}

TEST_F(PathTest, ArcWithANonFiniteAngleFailsWithCode2)
{
    const double bad[] = {NAN, INFINITY, -INFINITY};
    for (double a : bad) {
        SCOPED_TRACE(a);
        SPS_seterror(0);
        EXPECT_EQ(SPS_arc(p, id(), 0, 0, 1, a, 0), -1);
        // The bad value goes in as the first angle above and as the second here, so both positions
        // are covered.
        EXPECT_EQ(SPS_arcn(p, id(), 0, 0, 1, 0, a), -1);
        EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
        // The angles must be rejected before the start point is added, or a failed arc would leave
        // a stray segment.
        EXPECT_EQ(p->count, 0u);
    }
    // A null path counts as success here, unlike SPS_rlineto, which returns -1 for one.
    EXPECT_EQ(SPS_arc(nullptr, id(), 0, 0, 1, 0, 1), 0);
}

TEST_F(PathTest, ArctBuildsTheTangentArcOfACorner)
{
    SPS_moveto(p, id(), 0, 0);
    double x1, y1, x2, y2;
    // The legs meet at a right angle in (10, 0), so the tangent points lie 5 * tan(45) = 5 from
    // the corner: (5, 0) on the first leg and (10, 5) on the second.
    ASSERT_EQ(SPS_arct(p, id(), 10, 0, 10, 10, 5, &x1, &y1, &x2, &y2), 0);
    EXPECT_NEAR(x1, 5.0, 1e-9);
    EXPECT_NEAR(y1, 0.0, 1e-9);
    EXPECT_NEAR(x2, 10.0, 1e-9);
    EXPECT_NEAR(y2, 5.0, 1e-9);
    // A lineto to the first tangent point, then one quarter curve.
    ASSERT_EQ(p->count, 5u);
    EXPECT_EQ(p->first->next->kind, SPS_LINETO);
    EXPECT_NEAR(p->last->x, 10.0, 1e-9);
    EXPECT_NEAR(p->last->y, 5.0, 1e-9);

    // A clockwise corner turns the other way.
    SPSpath* q = SPS_newpath();
    SPS_moveto(q, id(), 0, 0);
    ASSERT_EQ(SPS_arct(q, id(), 10, 0, 10, -10, 5, &x1, &y1, &x2, &y2), 0);
    EXPECT_NEAR(x2, 10.0, 1e-9);
    EXPECT_NEAR(y2, -5.0, 1e-9);
    SPS_kill_path(q);
}

TEST_F(PathTest, ArctWithDegenerateLegsDrawsALineToTheCorner)
{
    SPS_moveto(p, id(), 0, 0);
    double x1, y1, x2, y2;
    // Collinear, reversed legs.
    ASSERT_EQ(SPS_arct(p, id(), 10, 0, 0, 0, 5, &x1, &y1, &x2, &y2), 0);
    EXPECT_EQ(x1, 10.0);
    EXPECT_EQ(y1, 0.0);
    EXPECT_EQ(p->last->kind, SPS_LINETO);
    // This matrix maps every point to the origin and has no inverse, so the call has to fail
    // instead of falling back to a line.
    SPSmatrix z = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(SPS_arct(p, &z, 1, 1, 2, 2, 1, &x1, &y1, &x2, &y2), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
}

TEST_F(PathTest, FlatteningPieceCounts)
{
    // The expected counts are powers of two, up to 131072 = 2^17. Flatness 0 and an infinite point
    // both reach that figure, so the work stays bounded, while NaN in a point or in the flatness
    // gives a single line.
    struct Case {
        const char* name;
        double x[4], y[4];
        double flatness;
        int pieces;
    } cases[] = {
        {"real curve, flatness 0", {0, 0, 100, 100}, {0, 100, 100, 0}, 0.0, 131072},
        {"control points on the chord", {0, 1, 2, 3}, {0, 1, 2, 3}, 0.0, 1},
        {"on the chord, any flatness", {0, 10, 20, 30}, {0, 0, 0, 0}, 5.0, 1},
        {"flatness 1", {0, 0, 100, 100}, {0, 100, 100, 0}, 1.0, 16},
        {"NaN point", {0, NAN, 100, 100}, {0, 100, 100, 0}, 1.0, 1},
        {"infinite point", {0, INFINITY, 100, 100}, {0, 100, 100, 0}, 1.0, 131072},
        {"NaN flatness", {0, 0, 100, 100}, {0, 100, 100, 0}, NAN, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(SPS_flatten_pieces(k.x, k.y, k.flatness), k.pieces);
    }
}

TEST_F(PathTest, FlattenedCurveEndsExactlyOnItsEndPoint)
{
    SPS_moveto(p, id(), 0, 0);
    SPS_curveto(p, id(), 0, 100, 100, 100, 100, 0);
    SPS_lineto(p, id(), 50, -10);
    SPSpath* f = SPS_flattenpath(p, 1.0);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f, p);
    EXPECT_EQ(f->flat, 1);
    EXPECT_EQ(f->count, 1u + 16u + 1u);
    // The lineto after the curve is last, so the curve's end is the segment before it. The
    // comparison is exact because even a rounding error there would shift the join with the next
    // line.
    SPSsegment* end = f->last->prev;
    EXPECT_EQ(end->x, 100.0);
    EXPECT_EQ(end->y, 0.0);
    for (SPSsegment* s = f->first->next; s; s = s->next)
        EXPECT_EQ(s->kind, SPS_LINETO);
    EXPECT_EQ(SPS_path_validate(f), 1);
    SPS_kill_path(f);
    // A flat path comes back itself with one more reference.
    SPSpath* q = SPS_newpath();
    SPS_moveto(q, id(), 0, 0);
    SPS_lineto(q, id(), 1, 1);
    EXPECT_EQ(SPS_flattenpath(q, 1.0), q);
    EXPECT_EQ(q->refcount, 2);
    // One kill for the reference from SPS_newpath and one for the reference added by flattening.
    SPS_kill_path(q);
    SPS_kill_path(q);
    EXPECT_EQ(SPS_flattenpath(nullptr, 1.0), nullptr);
}

TEST_F(PathTest, ReversalOfClosedAndOpenSubpaths)
{
    // M A, L B, L C, closepath, M A  ->  M A, L C, L B, closepath, M A
    SPS_moveto(p, id(), 0, 0);
    SPS_lineto(p, id(), 10, 0);
    SPS_lineto(p, id(), 10, 10);
    SPS_closepath(p);
    // then an open one: M D L E L F -> M F L E L D
    SPS_moveto(p, id(), 20, 20);
    SPS_lineto(p, id(), 30, 20);
    SPS_lineto(p, id(), 30, 30);
    SPSpath* r = SPS_reversepath(p);
    ASSERT_NE(r, nullptr);
    // The closed subpath keeps its first point and reverses the rest, whereas the open one starts
    // from its old end. The moveto that closepath added at (0, 0) is absent because the moveto to
    // (20, 20) replaced it.
    EXPECT_EQ(segments(r), (std::vector<RecSegment>{
                               {SPS_MOVETO, 0, 0}, {SPS_LINETO, 10, 10}, {SPS_LINETO, 10, 0},
                               {SPS_CLOSEPATH, 0, 0}, {SPS_MOVETO, 30, 30}, {SPS_LINETO, 30, 20},
                               {SPS_LINETO, 20, 20}}));
    EXPECT_EQ(SPS_path_validate(r), 1);
    SPS_kill_path(r);
}

TEST_F(PathTest, ReversalTurnsCurvesAround)
{
    SPS_moveto(p, id(), 0, 0);
    SPS_curveto(p, id(), 1, 1, 2, 1, 3, 0);
    SPSpath* r = SPS_reversepath(p);
    // The old end point becomes the moveto, the two control points swap places and the old start
    // ends the curve.
    EXPECT_EQ(segments(r), (std::vector<RecSegment>{
                               {SPS_MOVETO, 3, 0}, {SPS_CURVETO, 2, 1}, {SPS_CURVETO, 1, 1},
                               {SPS_CURVETO, 0, 0}}));
    EXPECT_EQ(r->flat, 0);
    SPS_kill_path(r);
    SPSpath* one = SPS_newpath();
    SPS_moveto(one, id(), 1, 1);
    // A lone moveto has nothing to reverse, so the same path comes back with one more reference.
    EXPECT_EQ(SPS_reversepath(one), one);
    EXPECT_EQ(one->refcount, 2);
    SPS_kill_path(one);
    SPS_kill_path(one);
}

TEST_F(PathTest, PoolReusesFreedSegmentsWithoutNewBlocks)
{
    int blocks = SPS_path_blocks();
    for (int round = 0; round < 20; round++) {
        SPSpath* q = SPS_newpath();
        // Each moveto after the first follows a lineto, so none replaces another and a round
        // really uses 400 segments.
        for (int i = 0; i < 200; i++)
            SPS_moveto(q, id(), i, i), SPS_lineto(q, id(), i, 0);
        SPS_kill_path(q);
    }
    EXPECT_EQ(SPS_path_blocks(), blocks + 1);  // 400 segments need one more block, once
}

TEST_F(PathTest, CopyAndAppendKeepSegmentsStartAndBoxes)
{
    SPS_moveto(p, id(), 0, 0);
    SPS_lineto(p, id(), 5, 5);
    SPSpath* q = SPS_newpath();
    SPS_moveto(q, id(), 10, -2);
    SPS_curveto(q, id(), 11, 0, 12, 0, 13, 1);
    // The box is set wider than the points, so finding -100 in the copy proves that it was carried
    // over and not recomputed.
    q->bbox = {-100, -100, 100, 100};
    SPSpath* c = SPS_copypath(q);
    EXPECT_EQ(segments(c), segments(q));
    // start must point into the copy's own list, not at a segment of q.
    EXPECT_EQ(c->start, c->first);
    EXPECT_EQ(c->bbox.xmin, -100.0);
    ASSERT_EQ(SPS_appendpath(p, c), p);
    // Two segments plus the moveto and three curve segments. start then moves to the appended
    // moveto, the third segment.
    EXPECT_EQ(p->count, 6u);
    EXPECT_EQ(p->flat, 0);
    EXPECT_EQ(p->start, p->first->next->next);
    // p's unset box is computed from its points (now including c's), then joined.
    EXPECT_EQ(p->bbox.xmin, -100.0);
    EXPECT_EQ(p->bbox.xmax, 100.0);
    SPS_kill_path(q);
    SPS_kill_path(c);
    SPSbbox a = {0, 0, 1, 1}, b = {2, 2, 3, 3}, out;
    SPS_bbox_intersect(&out, &a, &b);
    // The boxes do not overlap. Taking the larger minimum and the smaller maximum would give an
    // inverted range from 2 to 1; the result expected here is zero instead.
    EXPECT_EQ(out.xmin, 0.0);
    EXPECT_EQ(out.xmax, 0.0);
    SPS_bbox_union(&out, &a, &b);
    EXPECT_EQ(out.xmax, 3.0);
    EXPECT_EQ(out.ymin, 0.0);
}

TEST_F(PathTest, IteratorReportsUserSpaceElementsAndStopsAtTheFinalMoveto)
{
    SPSmatrix m = {2, 0, 0, 2, 10, 10};
    SPS_moveto(p, &m, 1, 1);
    SPS_lineto(p, &m, 3, 1);
    SPS_curveto(p, &m, 4, 1, 4, 2, 3, 3);
    SPS_closepath(p);
    SPSpathforallrecord rec{};
    ASSERT_EQ(SPS_pathforall_init(&rec, p, &m), 0);
    // The iterator holds its own reference until SPS_pathforall_done.
    EXPECT_EQ(p->refcount, 2);
    std::vector<int> kinds;
    std::vector<double> xs;
    while (SPS_pathforall_next(&rec) == 0) {
        kinds.push_back(rec.kind);
        // A curve arrives as one element whose end point is in x3; the other kinds carry their
        // point in x1.
        xs.push_back(rec.kind == SPS_CURVETO ? rec.x3 : rec.x1);
    }
    // The path holds seven segments but yields four elements: the three curve segments merge into
    // one and the final moveto is left out. Coordinates pass back through the inverse of m, for
    // example (12 - 10) / 2 = 1.
    EXPECT_EQ(kinds, (std::vector<int>{SPS_MOVETO, SPS_LINETO, SPS_CURVETO, SPS_CLOSEPATH}));
    EXPECT_DOUBLE_EQ(xs[0], 1.0);
    EXPECT_DOUBLE_EQ(xs[1], 3.0);
    EXPECT_DOUBLE_EQ(xs[2], 3.0);
    SPS_pathforall_done(&rec);
    EXPECT_EQ(p->refcount, 1);
}

TEST_F(PathTest, FlatteningAtFlatnessZeroCannotTakeAllMemory)
{
    SPS_moveto(p, id(), 0, 0);
    for (int i = 0; i < 40; i++)
        SPS_curveto(p, id(), 0, 100, 100, 100, 100, 0);
    // 40 x 131072 lines is past the pool's limit: refused, not allocated.
    EXPECT_EQ(SPS_flattenpath(p, 0.0), nullptr);
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    // The same path must still flatten at a coarser setting, so the refusal may neither damage p
    // nor use up the pool.
    SPSpath* f = SPS_flattenpath(p, 1.0);
    ASSERT_NE(f, nullptr);
    SPS_kill_path(f);
}

TEST_F(PathTest, FailedSegmentAllocationNeverLeavesHalfACurve)
{
    SPS_moveto(p, id(), 0, 0);
    // These two segments are taken before the pool is drained, so that killing this path later
    // frees a known number.
    SPSpath* two = SPS_newpath();
    SPS_moveto(two, id(), 0, 0);
    SPS_lineto(two, id(), 1, 1);
    SPSpath* hog = SPS_newpath();
    SPS_moveto(hog, id(), 0, 0);
    // Use up the pool and refuse it new blocks.
    TestAlloc::fail_from_now(1, true);
    while (SPS_lineto(hog, id(), 1, 1) == 0) {
    }
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    // Exactly two free segments: a curve needs three and is refused whole.
    SPS_kill_path(two);
    unsigned before = p->count;
    EXPECT_EQ(SPS_curveto(p, id(), 1, 2, 3, 4, 5, 6), -1);
    EXPECT_EQ(p->count, before);
    // The flat flag must not be cleared by a curve that was refused.
    EXPECT_EQ(p->flat, 1);
    EXPECT_EQ(SPS_closepath(p), 0);
    // The close and its moveto use exactly the two free segments, which is why the next lineto
    // fails.
    EXPECT_EQ(p->count, before + 2);
    EXPECT_EQ(SPS_lineto(p, id(), 1, 1), -1);
    TestAlloc::stop_failing();
    SPS_kill_path(hog);
}

}  // namespace
