// Dash patterns: setdash limits, sharing through gsave, and the dashes cut
// from lines, closed subpaths, curves and extreme offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dash.h"
#include "engine/paint.h"
#include "stroke_fixture.h"

namespace {

// Checks the dash state kept by SPSsetdash and the dashes that SPS_dashpath cuts from a path. Most
// geometry tests install a pattern with set(), pass a path to dash() and compare the returned
// moveto and lineto records with a worked list. The pattern must be set first, because the walk
// reads it from the current graphics state. The state tests look at SPS_gstate.dash and its
// reference count directly, and the last ones cover the paths that are returned unchanged, a
// singular matrix and failing allocations.
class DashTest : public StrokeTest {
protected:
    void set(std::vector<double> e, double offset)
    {
        // An ASSERT in a helper leaves only the helper, so the calling test goes on with the old
        // pattern if this fails.
        ASSERT_EQ(SPSsetdash(e.data(), static_cast<int>(e.size()), offset), 0);
    }
    // The dashes of the path, segment by segment.
    std::vector<RecSegment> dash(SPSpath* p)
    {
        std::vector<RecSegment> got;
        // A failed run gives an empty list, which then differs from any list of expected dashes.
        if (run(SPS_dashpath, p))
            for (const SPSsegment* s = out->first; s; s = s->next)
                got.push_back({s->kind, s->x, s->y});
        return got;
    }
};

constexpr int M = SPS_MOVETO, L = SPS_LINETO;

TEST_F(DashTest, SetdashChecksCountAndElements)
{
    const struct {
        std::vector<double> e;
        // Kept apart from the vector's size so that a negative count can be passed. The cases put
        // the limit at 11 elements and show that zeros are accepted as long as they are not the
        // whole pattern.
        int n;
        double offset;
        int rv, code;
    } cases[] = {
        {std::vector<double>(12, 1.0), 12, 0, -1, SPS_ELIMITCHECK},
        {std::vector<double>(11, 1.0), 11, 0, 0, 0},
        {{0, 0}, 2, 0, -1, SPS_ERANGECHECK},
        {{0, 2}, 2, 0, 0, 0},
        {{1, -1}, 2, 0, -1, SPS_ERANGECHECK},
        {{1}, -1, 0, -1, SPS_ERANGECHECK},
        {{NAN, 1}, 2, 0, -1, SPS_ERANGECHECK},
        {{INFINITY, 1}, 2, 0, -1, SPS_ERANGECHECK},
        {{1, 1}, 2, NAN, -1, SPS_ERANGECHECK},
    };
    set({5, 6}, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // Cleared for each case, since accepted patterns expect code 0 and would otherwise see the
        // code of an earlier refusal.
        SPS_errorcode = 0;
        EXPECT_EQ(SPSsetdash(c.e.data(), c.n, c.offset), c.rv);
        EXPECT_EQ(SPS_errorcode, c.code);
        // An accepted pattern has replaced [5 6], so the other branch installs it again for the
        // next refusal to preserve.
        if (c.rv < 0) {  // the old pattern stays
            double e[11];
            int n;
            double off;
            SPScurrentdash(e, &n, &off);
            ASSERT_EQ(n, 2);
            EXPECT_EQ(e[0], 5);
            EXPECT_EQ(off, 7);
        } else {
            set({5, 6}, 7);
        }
    }
}

TEST_F(DashTest, CurrentdashOfASolidLineIsEmpty)
{
    set({1, 2, 3}, 0.5);
    double e[11] = {9, 9, 9};
    int n = -1;
    double off = -1;
    SPScurrentdash(e, &n, &off);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(e[2], 3);
    EXPECT_EQ(off, 0.5);
    ASSERT_EQ(SPSsetdash(nullptr, 0, 4.0), 0);
    // A solid line is stored as no pattern at all, so the offset of 4 passed with it is dropped
    // and reads back as 0.
    EXPECT_EQ(SPS_gstate.dash, nullptr);
    SPScurrentdash(e, &n, &off);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(off, 0);
    // With a count of 0 the array is not written, so it still holds the 1 from the first query.
    EXPECT_EQ(e[0], 1);
}

TEST_F(DashTest, GsaveSharesThePatternAndGrestoreKeepsItAlive)
{
    set({2, 2}, 0);
    SPSdashpattern* p = SPS_gstate.dash;
    ASSERT_EQ(SPS_gsave(), 0);
    EXPECT_EQ(SPS_gstate.dash, p);
    // The current and the saved state each hold one reference. The saved one keeps `p` valid when
    // the current pattern is replaced below.
    EXPECT_EQ(p->refcount, 2);
    set({1}, 0);  // replaces, never changes the shared one
    EXPECT_EQ(p->refcount, 1);
    EXPECT_EQ(p->elements[0], 2);
    ASSERT_EQ(SPS_grestore(), 0);
    EXPECT_EQ(SPS_gstate.dash, p);
    EXPECT_EQ(p->refcount, 1);
}

// The period is 5. Offset 4 lies 1 into the gap, so the gap's last unit covers 0-1 and dashes
// follow at 1-4 and 6-9. Offset 13 leaves 3 after two periods and so must match offset 3.
TEST_F(DashTest, PatternThreeTwoAtThreeOffsets)
{
    const struct {
        double offset;
        std::vector<RecSegment> want;
    } cases[] = {
        // Dashes 0-3, 5-8 and one of no length at 10, where the third begins.
        {0, {{M, 0, 0}, {L, 3, 0}, {M, 5, 0}, {L, 8, 0}, {M, 10, 0}, {L, 10, 0}}},
        // In the gap with 1 left.
        {4, {{M, 1, 0}, {L, 4, 0}, {M, 6, 0}, {L, 9, 0}}},
        // Exactly on a boundary: the whole gap first.
        {3, {{M, 2, 0}, {L, 5, 0}, {M, 7, 0}, {L, 10, 0}}},
        // Whole periods of the offset change nothing.
        {13, {{M, 2, 0}, {L, 5, 0}, {M, 7, 0}, {L, 10, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        set({3, 2}, c.offset);
        EXPECT_EQ(dash(make_path({{0, 0}, {10, 0}})), c.want);
    }
}

TEST_F(DashTest, LengthsAreMeasuredInUserSpace)
{
    // Each user unit is now two device units: a dash of 3 comes out 6 long and a gap of 2 comes
    // out 4, while the path itself is given in device space.
    SPSscale(2, 2);
    set({3, 2}, 0);
    // Device 0..20 is user 0..10.
    EXPECT_EQ(dash(make_path({{0, 0}, {20, 0}})),
              (std::vector<RecSegment>{{M, 0, 0}, {L, 6, 0}, {M, 10, 0}, {L, 16, 0},
                                       {M, 20, 0}, {L, 20, 0}}));
}

TEST_F(DashTest, DashesRunOnAcrossVerticesAndRestartPerSubpath)
{
    set({3, 2}, 0);
    // The first dash spends 2 on the horizontal line and its last 1 on the vertical, so the corner
    // is a lineto and the dash stays in one piece. The gap then runs from y = 1 to 3. The second
    // subpath starts with a full dash of 3 instead of the 1 left over.
    SPSpath* p = make_path({{0, 0}, {2, 0}, {2, 4}});
    SPS_moveto(p, &SPS_identity_matrix, 0, 10);
    SPS_lineto(p, &SPS_identity_matrix, 4, 10);
    EXPECT_EQ(dash(p), (std::vector<RecSegment>{{M, 0, 0}, {L, 2, 0}, {L, 2, 1}, {M, 2, 3},
                                                {L, 2, 4}, {M, 0, 10}, {L, 3, 10}}));
}

TEST_F(DashTest, ClosepathDashesTheClosingLineAndLeavesOpenDashes)
{
    set({3, 1}, 0);
    auto got = dash(make_path({{0, 0}, {4, 0}, {4, 4}}, true));
    for (const RecSegment& s : got)
        EXPECT_NE(s.kind, SPS_CLOSEPATH);
    // The closing diagonal from (4, 4) back to (0, 0) is dashed too.
    ASSERT_GE(got.size(), 2u);
    const RecSegment& last = got.back();
    // The corner (4, 4) also has equal coordinates, so this check is needed to show that the last
    // point lies further along the diagonal.
    EXPECT_LT(last.x, 4);
    EXPECT_NEAR(last.x, last.y, 1e-9);
}

// A dash of no length is still written, as a moveto and a lineto to the same point. With a gap of
// 2 they fall at 0, 2 and 4, both ends of the line included.
TEST_F(DashTest, ZeroLengthElementsDrawDotsFromTheStart)
{
    set({0, 2}, 0);
    EXPECT_EQ(dash(make_path({{0, 0}, {4, 0}})),
              (std::vector<RecSegment>{{M, 0, 0}, {L, 0, 0}, {M, 2, 0}, {L, 2, 0},
                                       {M, 4, 0}, {L, 4, 0}}));
}

// Taking the offset off one element at a time would never finish: doubles near 1e20 are 16384
// apart, so subtracting 1 changes nothing. The offset has to be reduced by whole periods, which
// leaves 0 here and gives the same dashes as no offset.
TEST_F(DashTest, HugeOffsetEndsAtThePhaseOfThePeriod)
{
    // 1e20 is a whole number of periods of [1 1].
    set({1, 1}, 1e20);
    EXPECT_EQ(dash(make_path({{0, 0}, {4, 0}})),
              (std::vector<RecSegment>{{M, 0, 0}, {L, 1, 0}, {M, 2, 0}, {L, 3, 0},
                                       {M, 4, 0}, {L, 4, 0}}));
    // And a stroke through the entry point ends.
    SPSmoveto(10, 10);
    SPSlineto(90, 10);
    EXPECT_EQ(SPSstroke(), 0);
    EXPECT_FALSE(dev.all_spans().empty());
}

TEST_F(DashTest, StepsThatStopAdvancingEndTheSegment)
{
    // The first dash is 1e20 long; after it an element of 1 no longer moves
    // the walk on, which then skips to the state at the segment's end.
    set({1, 1}, -1e20);
    auto got = dash(make_path({{0, 0}, {3e20, 0}}));
    ASSERT_GE(got.size(), 2u);
    // Were the walk to go on in steps of 1, it would never reach 3e20. The limit allows the long
    // dash and at most one more segment.
    EXPECT_LE(got.size(), 3u);
    EXPECT_EQ(got[0], (RecSegment{M, 0, 0}));
    EXPECT_EQ(got[1].kind, L);
}

TEST_F(DashTest, CurvesAreFlattenedBeforeDashing)
{
    set({5, 5}, 0);
    SPSpath* p = SPS_newpath();
    SPS_moveto(p, &SPS_identity_matrix, 0, 0);
    SPS_curveto(p, &SPS_identity_matrix, 0, 50, 50, 50, 50, 0);
    auto got = dash(p);
    ASSERT_GT(got.size(), 4u);
    for (const RecSegment& s : got)
        EXPECT_TRUE(s.kind == M || s.kind == L);
    // The dashed path is left in the fixture's `out` by run(), so it can still be examined after
    // dash() has returned.
    EXPECT_EQ(out->flat, 1);
}

TEST_F(DashTest, SolidLineOrEmptyPathReturnsTheInput)
{
    in = make_path({{0, 0}, {4, 0}});
    SPSpath* r = SPS_dashpath(in, &SPS_gstate);
    EXPECT_EQ(r, in);
    // The input comes back with a reference added, so the caller releases the result in the same
    // way whether or not a new path was made.
    EXPECT_EQ(in->refcount, 2);
    SPS_kill_path(r);
    set({1, 1}, 0);
    SPSpath* empty = SPS_newpath();
    r = SPS_dashpath(empty, &SPS_gstate);
    EXPECT_EQ(r, empty);
    // Two releases for one path: this one for the returned reference, the next for the reference
    // from SPS_newpath.
    SPS_kill_path(r);
    SPS_kill_path(empty);
}

TEST_F(DashTest, SingularCtmFailsWithCode2)
{
    set({1, 1}, 0);
    expect_singular_ctm_refused(SPS_dashpath);
}

TEST_F(DashTest, MemoryFailureGivesNullAndLeaksNothing)
{
    set({1, 1}, 0);
    in = make_path({{0, 0}, {600, 0}});
    // The path holds 300 periods of the pattern, so the output needs many segments. A count above
    // 0 shows that some runs really failed; without it the sweep could pass having tested nothing.
    EXPECT_GT(sweep_failures(SPS_dashpath, 10), 0);
    TestAlloc::fail_from_now(1);
    // Cleared so that the code checked below comes from SPSsetdash and not from the sweep.
    SPS_errorcode = 0;
    EXPECT_EQ(SPSsetdash(std::vector<double>{1, 2}.data(), 2, 0), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
}

}  // namespace
