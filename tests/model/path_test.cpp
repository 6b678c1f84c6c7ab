// Segment paths, point lists, contour-to-Bezier conversion, cubic splitting
// and the corner and piece walkers.
#include "model/path.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/geom_array.h"
#include "model/mem.h"

namespace {

// Exercises segment paths, Bezier conversion and the walkers that report corners and curve pieces.
// Builders turn literal segments into contours with their own arrays, and small callbacks record
// what a walk passes them, so the order, the arguments and the early stops can be compared. Both
// walkers depend on global state: a setup call with a bounding box has to come before the walk,
// because points are converted to a scaled integer grid. Joining or appending a contour hands its
// segments over, so only the receiving path is freed.
MrwSegment straight(double x, double y) { return {{x, y}, {0, 0}, {0, 0}, 0}; }
MrwSegment curve(double x, double y, MrwPoint c1, MrwPoint c2)
{
    return {{x, y}, c1, c2, MRW_SEG_CURVE};
}

// The segments are copied into an array that the contour owns, so the caller must free the contour
// or hand it to a join.
MrwContour contour_of(std::initializer_list<MrwSegment> segs, uint32_t flags = 0)
{
    MrwContour c{flags, 0, nullptr, nullptr};
    c.segs = geom_array_append<MrwSegment>(nullptr, segs.begin(), 0, segs.size(), MRW_SEGMENT_CHUNK);
    c.count = static_cast<uint32_t>(segs.size());
    return c;
}

// A path of n chained open contours, contour i holding i + 1 points.
MrwContour chain_of(int n)
{
    // Starts as an empty contour. The first append fills this one instead of chaining behind it,
    // so three appends give exactly three contours.
    MrwContour path{0, 0, nullptr, nullptr};
    for (int i = 0; i < n; i++) {
        std::vector<MrwSegment> pts;
        for (int k = 0; k <= i; k++)
            pts.push_back(straight(i, k));
        MrwContour c{0, uint32_t(pts.size()), nullptr, nullptr};
        c.segs = geom_array_append<MrwSegment>(nullptr, pts.data(), 0, pts.size(), MRW_SEGMENT_CHUNK);
        EXPECT_EQ(path_append_contour(&path, &c), 0);
    }
    return path;
}

TEST(SegmentPath, ContoursAreVisitedInChainOrderUntilANegativeResult)
{
    MrwContour empty{0, 0, nullptr, nullptr};
    std::vector<uint32_t> seen;
    // The extra argument decides the outcome at the contour with two points: 0 lets the walk go
    // on, a negative value stops it there.
    auto record = [](MrwContour* c, void* user, int extra) {
        static_cast<std::vector<uint32_t>*>(user)->push_back(c->count);
        return c->count == 2 ? extra : 0;
    };
    // An empty path has no contour to visit, so the -7 never comes into play.
    EXPECT_EQ(path_apply_contours(&empty, record, &seen, -7), 0);
    EXPECT_TRUE(seen.empty());

    MrwContour path = chain_of(3);
    EXPECT_EQ(path_apply_contours(&path, record, &seen, 0), 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
    seen.clear();
    // The callback's negative result comes back unchanged, and the third contour is not visited.
    EXPECT_EQ(path_apply_contours(&path, record, &seen, -7), -7);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
    path_free(&path);
}

TEST(SegmentPath, SegmentPairsIncludeTheClosingPair)
{
    MrwSegment one = straight(1, 1);
    int calls = 0;
    auto count_pairs = [](MrwSegment* a, MrwSegment* b, void* user, int) {
        ++*static_cast<int*>(user);
        return a == b ? 5 : 1;
    };
    // In a closed contour the last segment pairs with the first, so a single segment pairs with
    // itself and the callback answers 5.
    EXPECT_EQ(path_apply_segments(&one, 1, 1, count_pairs, &calls, 9), 5);
    EXPECT_EQ(calls, 1);
    calls = 0;
    // A single open segment forms no pair, so the last argument itself becomes the result.
    EXPECT_EQ(path_apply_segments(&one, 1, 0, count_pairs, &calls, 9), 9);
    EXPECT_EQ(calls, 0);
}

TEST(SegmentPath, CopyIsDeepAndFreeReleasesEveryContour)
{
    MrwContour src = chain_of(3);
    MrwContour dst;
    ASSERT_EQ(path_copy(&dst, &src), 0);
    EXPECT_EQ(src.segs[0].point.x, dst.segs[0].point.x);
    EXPECT_NE(src.segs, dst.segs);
    ASSERT_NE(dst.next, nullptr);
    ASSERT_NE(dst.next->next, nullptr);
    EXPECT_EQ(dst.next->next->count, 3u);
    EXPECT_EQ(dst.next->next->next, nullptr);
    // Freeing the source first and then the copy would release memory twice if the two shared a
    // contour or a segment array.
    path_free(&src);
    path_free(&dst);  // LeakSanitizer checks that nothing is left
}

#if SABLEX_CHECKS
TEST(SegmentPath, CopyFailingAtAnyAllocationLeavesAFreeablePath)
{
    MrwContour src = chain_of(3);
    for (long n = 0;; n++) {
        // Left uninitialised on purpose of the test: path_copy must put it into a state that
        // path_free accepts even when its very first allocation fails.
        MrwContour dst;
        mem_test_fail_after(n);
        const int r = path_copy(&dst, &src);
        mem_test_fail_after(-1);
        path_free(&dst);
        // Each round lets one more allocation succeed, so the first success means that every
        // failure point has been tried.
        if (r == 0)
            break;
        EXPECT_EQ(r, -1);
    }
    path_free(&src);
}
#endif

TEST(SegmentPath, JoinDropsARepeatedPointOnlyWhenExactlyEqual)
{
    struct Case {
        MrwPoint second_start;
        uint32_t count;
    } cases[] = {
        // start of the second contour, joined count
        {{1, 0}, 3},
        {{1, 0.001}, 4},
    };
    for (const Case& c : cases) {
        MrwContour a = contour_of({straight(0, 0), straight(1, 0)});
        MrwContour b = contour_of({straight(c.second_start.x, c.second_start.y), straight(2, 0)});
        // With the equal point dropped, 2 + 2 segments join to 3. At a distance of 0.001 all 4
        // stay.
        ASSERT_EQ(contour_join(&a, &b), 0);
        EXPECT_EQ(a.count, c.count);
        EXPECT_EQ(a.segs[a.count - 1].point.x, 2);
        // The joined contour has given up its segments, so only a is freed.
        EXPECT_EQ(b.segs, nullptr);
        path_free(&a);
    }
}

TEST(SegmentPath, JoinGrowsInChunksAndIntoAnEmptyContour)
{
    MrwContour empty{0, 0, nullptr, nullptr};
    MrwContour a = contour_of({straight(0, 0), straight(1, 0)}, MRW_CONTOUR_CLOSED);
    ASSERT_EQ(contour_join(&empty, &a), 0);
    EXPECT_EQ(empty.count, 2u);
    // An empty contour takes over the flags as well as the segments.
    EXPECT_EQ(empty.flags, MRW_CONTOUR_CLOSED);
    for (int i = 0; i < 40; i++) {
        // The contour so far ends at x = i + 1 and this one starts at i + 2, so no join drops a
        // point and the count reaches 2 + 40.
        MrwContour more = contour_of({straight(i + 2, 0)});
        ASSERT_EQ(contour_join(&empty, &more), 0);
    }
    EXPECT_EQ(empty.count, 42u);
    // 42 segments sit in room for 64, because the array grows by chunks and not by single
    // segments.
    EXPECT_EQ(geom_array_bytes(empty.segs), 64 * sizeof(MrwSegment));
    EXPECT_EQ(empty.segs[41].point.x, 41);
    path_free(&empty);
}

TEST(SegmentPath, TransformMapsPointsAndCurveControls)
{
    MrwContour path = contour_of({curve(1, 1, {2, 2}, {3, 3}), straight(4, 4)});
    // Maps x to 2x + 10 and y to 3y, so the point (1, 1) becomes (12, 3) and the control (3, 3)
    // becomes (16, 9).
    const MrwMatrix m{2, 0, 0, 3, 10, 0};
    ASSERT_EQ(path_transform(&path, &m), 0);
    EXPECT_EQ(path.segs[0].point.x, 12);
    EXPECT_EQ(path.segs[0].ctrl1.y, 6);
    EXPECT_EQ(path.segs[0].ctrl2.x, 16);
    EXPECT_EQ(path.segs[1].point.y, 12);
    EXPECT_EQ(path.segs[1].ctrl1.x, 0);  // a straight stretch's controls stay as they were
    path_free(&path);
}

TEST(SegmentPath, ContourToBezierWritesEveryStretchAsACubic)
{
    struct Case {
        uint32_t flags;
        // Open, three segments make two stretches and 1 + 2 * 3 = 7 points. Closed, they make
        // three stretches and 9 points, without the repeated start point.
        uint32_t count;
    } cases[] = {{0, 7}, {MRW_CONTOUR_CLOSED, 9}};
    for (const Case& c : cases) {
        MrwContour ct = contour_of({curve(0, 0, {0, 1}, {1, 1}), straight(1, 0), straight(4, 0)}, c.flags);
        MrwPointList pts, bez;
        // The result tells which list was filled: 1 for Bezier points, 0 for plain points when no
        // stretch is a curve. The other list stays null, so there is one array to free.
        ASSERT_EQ(contour_to_bezier(&ct, &pts, &bez), 1);
        EXPECT_EQ(pts.points, nullptr);
        ASSERT_EQ(bez.count, c.count);
        EXPECT_EQ(bez.points[1].y, 1);
        EXPECT_EQ(bez.points[3].x, 1);
        EXPECT_EQ(bez.points[4].x, 2);  // one third of the straight stretch 1 -> 4
        EXPECT_EQ(bez.points[5].x, 3);
        EXPECT_EQ(bez.points[6].x, 4);
        if (c.flags) {
            // The stretch runs from x = 4 to 0, and its first control lies a third of the way
            // along: 4 - 4 / 3 = 8 / 3.
            EXPECT_EQ(bez.points[7].x, 8.0 / 3);  // the closing stretch back to (0, 0)
            EXPECT_EQ(bez.points[9].x, 0);       // its end, beyond the count
        }
        geom_array_free(bez.points);
        path_free(&ct);
    }
    MrwContour flat = contour_of({straight(0, 0), straight(1, 0), straight(1, 1)});
    MrwPointList pts, bez;
    EXPECT_EQ(contour_to_bezier(&flat, &pts, &bez), 0);
    EXPECT_EQ(bez.points, nullptr);
    ASSERT_EQ(pts.count, 3u);
    EXPECT_EQ(pts.points[2].y, 1);
    geom_array_free(pts.points);
    path_free(&flat);
}

TEST(SegmentPath, SplitAtAHalf)
{
    double l[4], r[4];
    // Repeated halving of 0, 0, 0, 1 gives 0, 0, 0.5, then 0, 0.25, then 0.125. These values are
    // exact in binary, so they can be compared without a tolerance.
    bez_split(0.5, 0, 0, 0, 1, &l[0], &l[1], &l[2], &l[3], &r[0], &r[1], &r[2], &r[3]);
    const double left[] = {0, 0, 0, 0.125}, right[] = {0.125, 0.25, 0.5, 1};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(l[i], left[i]) << i;
        EXPECT_EQ(r[i], right[i]) << i;
    }
    // A parameter below 0 acts as 0: the left part shrinks to the first point and the right part
    // is the whole curve.
    bez_split(-1, 1, 2, 3, 4, &l[0], &l[1], &l[2], &l[3], &r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(l[3], 1);
    EXPECT_EQ(r[1], 2);
    // Above 1 it is the other way round: the left part is the whole curve and the right part
    // starts at the last point.
    bez_split(2, 1, 2, 3, 4, &l[0], &l[1], &l[2], &l[3], &r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(l[2], 3);
    EXPECT_EQ(r[0], 4);
}

struct Corner {
    double x, y;
    MrwAngle in, out;
};

int record_corner(const MrwSegment* s, MrwAngle in, MrwAngle out, void* user)
{
    static_cast<std::vector<Corner>*>(user)->push_back({s->point.x, s->point.y, in, out});
    return 0;
}

std::vector<Corner> corners_of(const MrwContour& c)
{
    const MrwRect box{0, 0, 10, 10};
    // Must come before the walk, since it sets the scale at which points are rounded.
    path_walk_setup(&box);
    std::vector<Corner> seen;
    EXPECT_EQ(path_walk(&c, record_corner, &seen), 0);
    return seen;
}

TEST(CornerWalk, ClosedSquareReportsFourQuarterTurns)
{
    MrwContour sq = contour_of({straight(0, 0), straight(10, 0), straight(10, 10), straight(0, 10)},
                               MRW_CONTOUR_CLOSED);
    const std::vector<Corner> seen = corners_of(sq);
    ASSERT_EQ(seen.size(), 4u);
    // Angles wrap at a full turn. At the first corner the path arrives at three quarters and
    // leaves at 0, so the difference is a quarter only after masking.
    for (const Corner& c : seen)
        EXPECT_EQ((c.out - c.in) & MRW_ANGLE_MASK, MRW_ANGLE_QUARTER) << c.x << ", " << c.y;
    EXPECT_EQ(seen[0].in, 0xC000000u);  // arriving from (0, 10)
    EXPECT_EQ(seen[0].out, 0u);
    path_free(&sq);
}

TEST(CornerWalk, AfterTheResetEveryPointSitsAtTheOrigin)
{
    MrwContour sq = contour_of({straight(0, 0), straight(10, 0), straight(10, 10), straight(0, 10)},
                               MRW_CONTOUR_CLOSED);
    // This undoes any earlier setup, and corners_of is avoided because it would set the scale
    // again. All points then coincide and are skipped as repeats, so the walk succeeds without
    // reporting a corner.
    geom_reset();
    std::vector<Corner> seen;
    EXPECT_EQ(path_walk(&sq, record_corner, &seen), 0);
    EXPECT_TRUE(seen.empty());
    path_free(&sq);
}

TEST(CornerWalk, OpenContoursReportInteriorPointsAndSkipRepeats)
{
    // Both points are ends of an open contour, so there is no interior point to report.
    MrwContour two = contour_of({straight(0, 0), straight(5, 5)});
    EXPECT_TRUE(corners_of(two).empty());
    MrwContour bend = contour_of({straight(0, 0), straight(5, 0), straight(5, 1e-9), straight(5, 5)});
    const std::vector<Corner> seen = corners_of(bend);
    ASSERT_EQ(seen.size(), 1u);  // the repeat rounds onto (5, 0) and is skipped
    EXPECT_EQ(seen[0].in, 0u);
    EXPECT_EQ(seen[0].out, MRW_ANGLE_QUARTER);
    path_free(&two);
    path_free(&bend);
}

TEST(CornerWalk, ACurveLeavesTowardsItsFirstControlPoint)
{
    // The chord from (5, 0) to (10, 0) has angle 0, but the first control lies straight above the
    // point. Only a direction taken from the control gives a quarter turn.
    MrwContour c = contour_of({straight(0, 0), curve(5, 0, {5, 5}, {10, 5}), straight(10, 0)});
    const std::vector<Corner> seen = corners_of(c);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].out, MRW_ANGLE_QUARTER);
    path_free(&c);
}

struct PieceLog {
    int calls = 0;
    int too_deep = 0;
    // Counts calls at level 0, which happen once for each cubic of the list.
    int whole = 0;
};

// Returning 1 asks the walker to halve the piece and visit both halves.
int always_split(int level, double, double, double, double, double, double, double, double, double,
                 void* user)
{
    auto* log = static_cast<PieceLog*>(user);
    log->calls++;
    log->whole += level == 0;
    return 1;
}

// Returning 0 lets the walk carry on with the remaining pieces.
int count_too_deep(void* user)
{
    static_cast<PieceLog*>(user)->too_deep++;
    return 0;
}

TEST(PieceWalk, EverySubPieceAtTheDeepestLevelReachesTooDeep)
{
    const MrwRect box{0, 0, 100, 100};
    bez_walk_setup(&box);
    MrwPoint pts[] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    const MrwPointList list{4, pts};
    PieceLog log;
    EXPECT_EQ(bez_walk(&list, always_split, count_too_deep, &log), 0);
    EXPECT_EQ(log.whole, 1);
    // Sixteen halvings turn the one cubic into 65536 pieces, each of which asks to be split once
    // more.
    EXPECT_EQ(log.too_deep, 1 << 16);
    // Levels 0 to 16 together make 1 + 2 + 4 + ... + 65536 = 131071 calls.
    EXPECT_EQ(log.calls, (1 << 17) - 1);
}

TEST(PieceWalk, SubPiecesCarryTheirParameterAndUnscaledPoints)
{
    const MrwRect box{0, 0, 100, 100};
    bez_walk_setup(&box);
    MrwPoint pts[] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}};
    const MrwPointList list{7, pts};
    struct Seen {
        int level;
        double t, x0, x3;
    };
    std::vector<Seen> seen;
    auto split_once = [](int level, double t, double x0, double, double, double, double, double,
                         double x3, double, void* user) {
        static_cast<std::vector<Seen>*>(user)->push_back({level, t, x0, x3});
        return level == 0 ? 1 : 0;
    };
    EXPECT_EQ(bez_walk(&list, split_once, count_too_deep, &seen), 0);
    // Two cubics are each seen three times: whole, left half and right half.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[1].t, 0);
    EXPECT_EQ(seen[2].t, 0.5);
    // The right half starts at the middle of the curve. With evenly spaced controls from 0 to 30
    // that is 15.
    EXPECT_EQ(seen[2].x0, 15);
    EXPECT_EQ(seen[3].x0, 30);  // the second piece starts where the first ended
    EXPECT_EQ(seen[5].x3, 60);
}

TEST(PieceWalk, PointsRoundHalvesAwayFromZeroAndHalvingShiftsArithmetically)
{
    // Coordinates this large leave no headroom: the scale is 1.
    const MrwRect box{-2e8, -2e8, 2e8, 2e8};
    bez_walk_setup(&box);
    // The first point rounds to (-3, 3). Its x and the next one add up to the odd number -5, where
    // an arithmetic shift gives -3 but a division by two would give -2.
    MrwPoint pts[] = {{-2.5, 2.5}, {-2, 0}, {-2, 0}, {-2, 0}};
    const MrwPointList list{4, pts};
    std::vector<std::vector<double>> seen;
    auto record = [](int level, double, double x0, double y0, double x1, double, double, double, double,
                     double, void* user) {
        static_cast<std::vector<std::vector<double>>*>(user)->push_back({x0, y0, x1});
        return level == 0 ? 1 : 0;
    };
    EXPECT_EQ(bez_walk(&list, record, count_too_deep, &seen), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::vector<double>{-3, 3, -2}));
    // (-3 + -2) >> 1 is -3: the left half's first control point.
    EXPECT_EQ(seen[1][2], -3);
}

TEST(PieceWalk, BadListsAndStopsAreReported)
{
    MrwPoint pts[5] = {};
    const MrwPointList five{5, pts}, two{2, pts};
    PieceLog log;
    // A list needs 3k + 1 points, and five do not fit that pattern, so it is refused.
    EXPECT_EQ(bez_walk(&five, always_split, count_too_deep, &log), -1);
    // Two points are too few for a single cubic, which counts as nothing to do and not as an
    // error.
    EXPECT_EQ(bez_walk(&two, always_split, count_too_deep, &log), 0);
    const MrwPointList four{4, pts};
    auto stop = [](int, double, double, double, double, double, double, double, double, double,
                   void*) { return 2; };
    auto abort_walk = [](int, double, double, double, double, double, double, double, double, double,
                         void*) { return -3; };
    // A callback result of 2 ends the walk early with 1, while a negative result is passed through
    // as it is.
    EXPECT_EQ(bez_walk(&four, stop, count_too_deep, &log), 1);
    EXPECT_EQ(bez_walk(&four, abort_walk, count_too_deep, &log), -3);
}

TEST(PointList, PairsReverseAndTransform)
{
    MrwPoint pts[] = {{0, 0}, {1, 0}, {2, 0}};
    int pairs = 0;
    auto count_pairs = [](MrwPoint*, MrwPoint*, uint32_t, void* user) {
        return ++*static_cast<int*>(user);
    };
    // The closing pair is included, so three points make three pairs. The callback returns its
    // running count, and the last value comes back.
    EXPECT_EQ(ptlist_apply_pairs(pts, 3, 1, count_pairs, &pairs), 3);
    EXPECT_EQ(ptlist_apply_pairs(pts, 0, 1, count_pairs, &pairs), 0);
    EXPECT_EQ(pairs, 3);
    ptlist_reverse(pts, 3);
    EXPECT_EQ(pts[0].x, 2);
    EXPECT_EQ(pts[1].x, 1);  // the middle of an odd count stays
    // The last two entries are the offsets, so this only moves the points up by 5 in y.
    const MrwMatrix shift{1, 0, 0, 1, 0, 5};
    ptlist_transform(pts, 3, &shift);
    EXPECT_EQ(pts[2].y, 5);
    MrwRect box;
    ptlist_bbox(3, pts, &box);
    EXPECT_EQ(box.xmin, 0);
    EXPECT_EQ(box.xmax, 2);
    EXPECT_EQ(box.ymin, 5);
}

}  // namespace
