// The planar graph: vertices, insertion and labels, faces and nesting,
// simplification, result paths, the set operations and the handle table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/pathalg.h"
#include "engine/pgraph.h"
#include "engine/pgraph_impl.h"
#include "engine/upath.h"
#include "engine_fixture.h"
#include "tangle_fixture.h"
#include "interp/random.h"

namespace {

using Pts = std::vector<std::pair<double, double>>;

// Every construction call in these tests passes this matrix, so the coordinates written in a test
// are the ones the path receives.
const SPSmatrix* id() { return &SPS_identity_matrix; }

// Appends one subpath to a path that may already hold others. The first point is read
// unconditionally, so the list must not be empty. With close false the subpath simply ends at its
// last point.
void add_poly(SPSpath* p, const Pts& pts, bool close = true)
{
    SPS_moveto(p, id(), pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); i++)
        SPS_lineto(p, id(), pts[i].first, pts[i].second);
    if (close)
        SPS_closepath(p);
}

// Corners run counter-clockwise from (x, y) with y pointing up. With ccw false the same list is
// reversed, so the walk is clockwise and starts at (x, y + s) instead. Tests use this to turn one
// contour against another.
Pts square(double x, double y, double s, bool ccw = true)
{
    Pts p = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
    if (!ccw)
        std::reverse(p.begin(), p.end());
    return p;
}

// Returns a new path that belongs to the caller. Tests hand it to keep() for release at tear-down,
// and new_upath() gives it to a user-path record.
SPSpath* poly(const Pts& pts, bool close = true)
{
    SPSpath* p = SPS_newpath();
    add_poly(p, pts, close);
    return p;
}

// Kinds of the segments (a curve once), without the trailing moveto that
// a closepath leaves.
std::vector<int> kinds(const SPSpath* p)
{
    std::vector<int> out;
    for (SPSsegment* s = p->first; s; s = s->next) {
        if (s->kind == SPS_MOVETO && !s->next)
            continue;
        // A curve takes three consecutive records, one for each control point and one for the end
        // point. Stepping two ahead lands on the third, and the loop's own advance then moves past
        // the curve.
        if (s->kind == SPS_CURVETO) {
            s = s->next->next;
            out.push_back(SPS_CURVETO);
            continue;
        }
        out.push_back(s->kind);
    }
    return out;
}

// Counts movetos that have something after them, which leaves out the trailing moveto after a
// closepath. Two movetos in a row would count twice, so this suits engine results rather than
// hand-made paths with stray movetos.
int subpaths(const SPSpath* p)
{
    int n = 0;
    for (SPSsegment* s = p->first; s; s = s->next)
        if (s->kind == SPS_MOVETO && s->next)
            n++;
    return n;
}

// Signed areas of the subpaths (curves flattened finely).
std::vector<double> areas(SPSpath* p)
{
    // Flattening yields a separate path of straight lines, which is released before returning. The
    // caller keeps ownership of p.
    SPSpath* f = SPS_flattenpath(p, 0.001);
    std::vector<double> out;
    // The shoelace sum: (sx, sy) is the subpath's start, (lx, ly) the last point, and a gathers
    // twice the signed area. For square(0, 0, 10) the three drawn sides add 0, 100 and 100, the
    // closing side adds 0, and half of 200 is 100. A clockwise square gives -100.
    double sx = 0, sy = 0, lx = 0, ly = 0, a = 0;
    bool open = false;
    // Adds the side from the last point back to the start, so an open subpath is measured as if
    // closed; the term is zero if the path already returned there. The open flag keeps the first
    // moveto from recording an area for a subpath that never began.
    auto finish = [&] {
        if (open)
            out.push_back((a + (lx * sy - sx * ly)) / 2.0);
        open = false;
        a = 0;
    };
    for (SPSsegment* s = f->first; s; s = s->next) {
        if (s->kind == SPS_MOVETO) {
            finish();
            // Stopping before open is set means a trailing moveto adds no zero entry, so the
            // number of areas equals the number of real subpaths.
            if (!s->next)
                break;
            sx = lx = s->x, sy = ly = s->y;
            open = true;
        } else if (s->kind == SPS_LINETO) {
            a += lx * s->y - s->x * ly;
            lx = s->x, ly = s->y;
        }
    }
    finish();
    SPS_kill_path(f);
    return out;
}

// The area inside P under its rule and, with Q, inside Q under its own,
// exactly for their flattenings: between consecutive event heights
// (vertices and crossings) the covered width is linear, so its value
// halfway is the slab's mean.
double covered(SPSpath* p, int prule, SPSpath* q = nullptr, int qrule = 0)
{
    struct Seg {
        double x0, y0, x1, y1;
        int who;
    };
    std::vector<Seg> segs;
    // Both operands go into one list of segments, each tagged with its owner, so a single sweep
    // can keep two winding numbers side by side.
    for (int who = 0; who < (q ? 2 : 1); who++) {
        SPSpath* f = SPS_flattenpath(who ? q : p, 0.001);
        double sx = 0, sy = 0, lx = 0, ly = 0;
        for (SPSsegment* s = f->first; s; s = s->next) {
            if (s->kind == SPS_MOVETO) {
                // A moveto ends the previous subpath, so any gap back to its start is closed here,
                // as filling does. At the very first moveto all four values are still zero and
                // nothing is added.
                if (lx != sx || ly != sy)
                    segs.push_back({lx, ly, sx, sy, who});
                sx = lx = s->x, sy = ly = s->y;
            } else if (s->kind == SPS_LINETO) {
                segs.push_back({lx, ly, s->x, s->y, who});
                lx = s->x, ly = s->y;
            }
        }
        // The last subpath has no following moveto to close it, so its closing side is added after
        // the loop.
        if (lx != sx || ly != sy)
            segs.push_back({lx, ly, sx, sy, who});
        SPS_kill_path(f);
    }
    std::vector<double> ys;
    for (const Seg& a : segs) {
        // Start heights are enough: every subpath has been closed, so each segment's end is also
        // the start of another segment.
        ys.push_back(a.y0);
        for (const Seg& b : segs) {
            double rx = a.x1 - a.x0, ry = a.y1 - a.y0, qx = b.x1 - b.x0, qy = b.y1 - b.y0;
            double den = rx * qy - ry * qx;
            // Parallel segments have no single crossing point. If they overlap, the ends of the
            // overlap are vertices whose heights are already in the list.
            if (den == 0)
                continue;
            // Solves a's start + t * (rx, ry) = b's start + u * (qx, qy). Only crossings strictly
            // inside both segments add a height, because a meeting at an end point is already a
            // vertex event.
            double t = ((b.x0 - a.x0) * qy - (b.y0 - a.y0) * qx) / den;
            double u = ((b.x0 - a.x0) * ry - (b.y0 - a.y0) * rx) / den;
            if (t > 0 && t < 1 && u > 0 && u < 1)
                ys.push_back(a.y0 + t * ry);
        }
    }
    std::sort(ys.begin(), ys.end());
    // Rule 0 is nonzero winding and any other value is even-odd. The parity test also holds for
    // negative winding numbers.
    auto inside = [](int w, int rule) { return rule == 0 ? w != 0 : (w & 1) != 0; };
    double total = 0;
    for (size_t k = 0; k + 1 < ys.size(); k++) {
        // The sample line lies strictly between two neighbouring events, so it passes through no
        // vertex and no crossing. The order of the segments along it is therefore the same over
        // the whole slab.
        double y = (ys[k] + ys[k + 1]) / 2, h = ys[k + 1] - ys[k];
        // Shared heights appear several times in the list and give slabs of no height, which are
        // skipped.
        if (h <= 0)
            continue;
        std::vector<std::tuple<double, int, int>> xs;
        // Picks the segments that span the sample line and finds where each meets it. Horizontal
        // segments fail the test, so the division by y1 - y0 never meets zero. An upward segment
        // counts +1 and a downward one -1.
        for (const Seg& a : segs)
            if ((a.y0 < y) != (a.y1 < y))
                xs.push_back({a.x0 + (y - a.y0) / (a.y1 - a.y0) * (a.x1 - a.x0),
                              a.y0 < a.y1 ? 1 : -1, a.who});
        std::sort(xs.begin(), xs.end());
        int w[2] = {0, 0};
        for (size_t i = 0; i < xs.size(); i++) {
            // The span to the left of crossing i is judged with the windings gathered up to
            // crossing i - 1, so this test must come before the update. For square(0, 0, 10) and
            // square(5, 5, 10), the slab from y = 5 to 10 is crossed at x = 0, 5, 10 and 15; only
            // 5 to 10 is inside both, giving 5 * 5 = 25.
            if (i > 0 && inside(w[0], prule) && (!q || inside(w[1], qrule)))
                total += (std::get<0>(xs[i]) - std::get<0>(xs[i - 1])) * h;
            w[std::get<2>(xs[i])] += std::get<1>(xs[i]);
        }
    }
    return total;
}

// The area the path fills under the nonzero rule.
double area(SPSpath* p) { return covered(p, 0); }

// Holds what a test creates until tear-down, so a failed ASSERT that leaves the test early still
// releases its paths and graphs. It also restores the two engine globals that some tests
// overwrite.
class PgraphTest : public EngineTest {
protected:
    std::vector<SPSpath*> paths;
    std::vector<SPSpgraph*> graphs;
    // Takes over one reference to the path and hands the pointer back, so calls can be nested in
    // expressions. A test must not also kill that same reference itself.
    SPSpath* keep(SPSpath* p)
    {
        paths.push_back(p);
        return p;
    }
    // An argument of 0 for the tolerance reaches the engine as it is, which lets a test check the
    // engine's default. The graph is deleted at tear-down.
    SPSpgraph* graph(int mode, double tol = 0.01)
    {
        SPSpgraph* g = SPS_newpgraph(tol, mode);
        graphs.push_back(g);
        return g;
    }
    void TearDown() override
    {
        for (SPSpgraph* g : graphs)
            SPS_deletepgraph(g);
        for (SPSpath* p : paths)
            SPS_kill_path(p);
        // These are globals and outlive the test object. Without the reset, a test that stopped
        // while comparing algorithms would leave its setting to the tests that run after it in the
        // same process.
        pc_nest_brute_limit = 7;
        pc_bulk_cutting = 1;
        EngineTest::TearDown();
    }
};

std::vector<const SPSpgedge*> edges(const SPSpgraph* g)
{
    // A snapshot of the main list in list order. Tests take a new one after an operation that may
    // drop or split edges, since the old pointers may then be stale.
    std::vector<const SPSpgedge*> out;
    for (const SPSpgedge* e = g->main.first; e; e = e->next)
        out.push_back(e);
    return out;
}

// (label, depth) of every face, sorted.
std::vector<std::pair<int, int>> face_labels(SPSpgraph* g)
{
    std::vector<std::pair<int, int>> out;
    // Each stack entry is the head of a list of sibling faces. A face without children pushes a
    // null, which the inner loop passes over, so no separate check is needed.
    std::vector<SPSpgface*> stack{g->faces};
    while (!stack.empty()) {
        SPSpgface* f = stack.back();
        stack.pop_back();
        for (; f; f = f->next) {
            out.push_back({f->label, static_cast<int>(pc_face_depth(f))});
            stack.push_back(f->children);
        }
    }
    // Sorting makes the result independent of the order in which faces are linked, so it can be
    // compared with a literal list or with another graph's.
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------- records

TEST(PgraphAngle, PseudoAngleGrowsFromPlusXTowardsPlusY)
{
    // Each octant spans one unit, and within it the value follows the ratio of the smaller
    // component to the larger. So (2, 1) gives 1/2, (1, 2) gives 2 - 1/2, and (1, -2) gives 6 +
    // 1/2. Length has no influence, and the zero vector is expected to give 0.
    struct Case {
        double dx, dy, angle;
    } cases[] = {
        {1, 0, 0}, {1, 1, 1}, {0, 1, 2}, {-1, 1, 3}, {-1, 0, 4},
        {-1, -1, 5}, {0, -1, 6}, {1, -1, 7}, {0, 0, 0}, {2, 1, 0.5},
        {1, 2, 1.5}, {-2, -1, 4.5}, {1, -2, 6.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy);
        EXPECT_DOUBLE_EQ(pc_pseudo_angle(c.dx, c.dy), c.angle);
    }
}

TEST_F(PgraphTest, NewGraphDefaultsTheToleranceAndRefusesABadMode)
{
    // A tolerance of 0 asks for the default of 0.01, and tol2 must hold its square.
    SPSpgraph* g = graph(1, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(g->tol, 0.01);
    EXPECT_DOUBLE_EQ(g->tol2, 0.0001);
    EXPECT_EQ(SPS_pgrapherror(g), 0);
    SPS_seterror(0);
    EXPECT_EQ(SPS_newpgraph(1, 3), nullptr);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINED);
    EXPECT_EQ(SPS_pgrapherror(nullptr), SPS_EUNDEFINED);
    // The four values start at 1 so that the zero sum shows the call wrote them: an empty graph
    // reports success and a box of zeros.
    double a = 1, b = 1, c = 1, d = 1;
    EXPECT_EQ(SPS_getbboxpgraph(g, &a, &b, &c, &d), 0);
    EXPECT_EQ(a + b + c + d, 0.0);
}

TEST_F(PgraphTest, VerticesWithinToleranceMergeAndTheOldestWins)
{
    SPSpgraph* g = graph(1, 1.0);
    SPSpath* box = keep(poly(square(0, 0, 100)));
    // The box is set before any vertex is made. A point outside it, such as (200, 0) below, is
    // refused with a null and leaves the graph in error.
    ASSERT_EQ(SPS_setbboxpgraph(g, box), 0);
    SPSpgvertex* a = pc_find_vertex(g, 10, 10);
    SPSpgvertex* b = pc_find_vertex(g, 11.5, 10);
    // The point is 0.8 from a and 0.7 from b, so choosing the nearest would give b. The next
    // point, (10.5, 10.5), is about 0.71 from a but 1.12 from b, so only a is within reach.
    ASSERT_NE(a, b);
    // Within tolerance of both: the older, not the nearer.
    EXPECT_EQ(pc_find_vertex(g, 10.8, 10), a);
    EXPECT_EQ(pc_find_vertex(g, 10.5, 10.5), a);
    EXPECT_EQ(pc_lookup_vertex(g, 50, 50), nullptr);
    EXPECT_EQ(pc_find_vertex(g, 200, 0), nullptr);
    EXPECT_EQ(SPS_pgrapherror(g), SPS_EUNDEFINED);
}

TEST_F(PgraphTest, AFlatFirstPathFailsAndTheErrorSticks)
{
    SPSpgraph* g = graph(0);
    // The path has width but no height. The slanted out-and-back path in a later test does have
    // height and is accepted, though it encloses nothing either.
    SPSpath* line = keep(poly({{0, 0}, {10, 0}}));
    EXPECT_EQ(SPS_PathCompAddPath(g, 1, line, 0, 0), -1);
    EXPECT_EQ(SPS_pgrapherror(g), SPS_EUNDEFINED);
    // Clearing the engine's error leaves the graph's own record in place. The good square is then
    // refused because of that record, and the refusal raises the engine's error again.
    SPS_seterror(0);
    SPSpath* sq = keep(poly(square(0, 0, 10)));
    EXPECT_EQ(SPS_PathCompAddPath(g, 1, sq, 0, 0), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINED);
    EXPECT_EQ(SPS_getpathpgraph(g, 1), nullptr);
    // A fresh graph is used here, so this failure comes from the empty path and not from the error
    // kept in g.
    EXPECT_EQ(SPS_PathCompAddPath(graph(0), 1, keep(SPS_newpath()), 0, 0), -1);
}

// -------------------------------------------------------------- insertion

TEST_F(PgraphTest, ASquareGivesFourEdgesLabelledInsideByTheOperand)
{
    SPSpgraph* g = graph(0);
    // The operand number is itself the label in mode 0: adding as operand 2 puts a 2 on the inner
    // side of each edge. A 1 there would mean that insertions were merely being counted.
    ASSERT_EQ(SPS_PathCompAddPath(g, 2, keep(poly(square(0, 0, 10))), 0, 0), 0);
    auto es = edges(g);
    ASSERT_EQ(es.size(), 4u);
    for (const SPSpgedge* e : es) {
        // Counter-clockwise: the inside is on the left, side 0.
        EXPECT_EQ(e->bytes[0], 2);
        EXPECT_EQ(e->bytes[1], 0);
    }
    EXPECT_EQ(SPS_pgraph_validate(g), 1);
    EXPECT_EQ(g->pathcount, 1);
}

TEST_F(PgraphTest, MovetosAndSinglePointsAddNothing)
{
    SPSpgraph* g = graph(0);
    SPSpath* p = keep(SPS_newpath());
    add_poly(p, square(0, 0, 10));
    // Two movetos, a lone point and a trailing moveto.
    SPS_moveto(p, id(), 50, 50);
    // The second moveto replaces the first without drawing, and the lineto that follows has no
    // length. Only the square's four sides may reach the graph.
    SPS_moveto(p, id(), 60, 60);
    SPS_lineto(p, id(), 60, 60);
    SPS_moveto(p, id(), 70, 70);
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, p, 0, 0), 0);
    EXPECT_EQ(edges(g).size(), 4u);
}

TEST_F(PgraphTest, AFigureEightCrossesAtAVertexOfFourEdges)
{
    for (int rule : {0, 1}) {
        SCOPED_TRACE(rule);
        SPSpgraph* g = graph(1);
        // The two diagonals cut each other at (5, 5) into four edges, and the two vertical sides
        // stay whole, which makes six. Each lobe is a triangle of base 10 and height 5, so the
        // total area is 50. The lobes wind once in opposite directions, so both rules fill both.
        SPSpath* p = keep(poly({{0, 0}, {10, 10}, {10, 0}, {0, 10}}));
        ASSERT_EQ(SPS_PathCompAddPath(g, 1, p, rule, 0), 0);
        auto es = edges(g);
        ASSERT_EQ(es.size(), 6u);
        const SPSpgvertex* centre = pc_lookup_vertex(g, 5, 5);
        ASSERT_NE(centre, nullptr);
        std::vector<const SPSpgedge*> around;
        for (const SPSpgedge* e : es)
            if (e->v[0] == centre || e->v[1] == centre)
                around.push_back(e);
        ASSERT_EQ(around.size(), 4u);
        // Walking the rotation visits all four by increasing angle.
        const SPSpgedge* e = around[0];
        double prev = -1;
        int wraps = 0;
        for (int i = 0; i < 4; i++) {
            // An edge belongs to the rotations of both its end vertices, so the links are indexed
            // by end. The end lying at the centre must be worked out again for every edge before
            // following rnext.
            int end = e->v[0] == centre ? 0 : 1;
            const SPSpgvertex* o = e->v[1 - end];
            double a = pc_pseudo_angle(o->x - 5, o->y - 5);
            // The walk may start at any of the four edges, so the angle may drop once, where it
            // passes from the largest back to the smallest. A second drop would mean the rotation
            // is out of order.
            wraps += a < prev;
            prev = a;
            e = e->rnext[end];
        }
        EXPECT_EQ(e, around[0]);
        EXPECT_LE(wraps, 1);
        // Both lobes are inside: every edge has one side in, one out.
        for (const SPSpgedge* x : es)
            EXPECT_EQ(x->bytes[0] + x->bytes[1], 1);
        SPSpath* r = keep(SPS_getpathpgraph(g, 1));
        EXPECT_NEAR(area(r), 50.0, 1e-9);
    }
}

TEST_F(PgraphTest, AnOutAndBackContourLeavesNoEdges)
{
    SPSpgraph* g = graph(1);
    // The three points are on one line, so the closing side runs back over the two drawn ones and
    // nothing is enclosed. The insertion succeeds, but no edges remain and the path is not
    // counted. The result is an empty path, not a null.
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, keep(poly({{0, 0}, {10, 5}, {20, 10}})), 0, 0), 0);
    EXPECT_EQ(edges(g).size(), 0u);
    EXPECT_EQ(g->pathcount, 0);
    SPSpath* r = keep(SPS_getpathpgraph(g, 1));
    EXPECT_EQ(r->first, nullptr);
}

TEST_F(PgraphTest, ACurveKeepsItsSerialOnEveryFlattenedEdge)
{
    SPSpgraph* g = graph(1);
    SPSpath* p = keep(SPS_newpath());
    SPS_moveto(p, id(), 0, 0);
    SPS_curveto(p, id(), 0, 50, 100, 50, 100, 0);
    SPS_closepath(p);
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, p, 0, 0), 0);
    auto es = edges(g);
    ASSERT_GT(es.size(), 3u);
    int curve_serial = 0, on_curve = 0;
    for (const SPSpgedge* e : es)
        if (pc_find_curve(g, e->serial)) {
            curve_serial = e->serial;
            on_curve++;
        }
    EXPECT_EQ(on_curve, static_cast<int>(es.size()) - 1);  // all but the closing line
    const SPSpgcurve* c = pc_find_curve(g, curve_serial);
    ASSERT_NE(c, nullptr);
    // The record holds the control points exactly as passed to curveto, not values worked out from
    // the flattened points.
    EXPECT_EQ(c->c1x, 0.0);
    EXPECT_EQ(c->c2y, 50.0);
}

// -------------------------------------------------------- faces and modes

TEST_F(PgraphTest, OneSquareInModeZeroHasAnInsideAndAnOutsideFace)
{
    SPSpgraph* g = graph(0);
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, keep(poly(square(0, 0, 10))), 0, 0), 0);
    ASSERT_EQ(SPS_simplifypgraph(g), 0);
    EXPECT_EQ(face_labels(g), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    EXPECT_EQ(edges(g).size(), 4u);
    SPSpath* r = keep(SPS_getpathpgraph(g, 1));
    // The outline returns to its start with an explicit fourth lineto before the closepath, so a
    // square yields four linetos and not three.
    EXPECT_EQ(kinds(r), (std::vector<int>{SPS_MOVETO, SPS_LINETO, SPS_LINETO, SPS_LINETO,
                                          SPS_LINETO, SPS_CLOSEPATH}));
    EXPECT_EQ(SPS_simplifypgraph(g), 0);  // again: nothing changes
    EXPECT_EQ(edges(g).size(), 4u);
}

TEST_F(PgraphTest, SquaresUnderTheThreeModes)
{
    // Two overlapping squares as operands 1 and 2: the selected area per
    // mode and selector.
    struct Case {
        int mode, selector;
        double area;
    } cases[] = {
        {0, 1, 75}, {0, 2, 75}, {0, 3, 25}, {1, 1, 175}, {2, 1, 25},
    };
    // Each square has area 100 and they share a 5 by 5 corner. In mode 0, selectors 1 and 2 give
    // what lies in that operand alone, 100 - 25 = 75, and 3 gives the shared 25. Mode 1 gives what
    // lies in either, 200 - 25 = 175, and mode 2 what lies in both.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.selector);
        SPSpgraph* g = graph(c.mode);
        ASSERT_EQ(SPS_PathCompAddPath(g, 1, keep(poly(square(0, 0, 10))), 0, 0), 0);
        ASSERT_EQ(SPS_PathCompAddPath(g, 2, keep(poly(square(5, 5, 10))), 0, 0), 0);
        ASSERT_EQ(SPS_simplifypgraph(g), 0);
        EXPECT_EQ(SPS_pgraph_validate(g), 1);
        SPSpath* r = keep(SPS_getpathpgraph(g, c.selector));
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(area(r), c.area, 1e-9);
    }
}

TEST_F(PgraphTest, ModeZeroSelectorTwoFindsNothingWithoutOperandTwo)
{
    SPSpgraph* g = graph(0);
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, keep(poly(square(0, 0, 10))), 0, 0), 0);
    // A selector that matches no face gives an empty path here, not a null; the null is reserved
    // for a graph in error. The handle call SPSgetpathpgraph differs, as a later test shows.
    SPSpath* r = keep(SPS_getpathpgraph(g, 2));
    EXPECT_EQ(r->first, nullptr);
}

TEST_F(PgraphTest, NestedSquaresPerContourCountInwards)
{
    SPSpgraph* g = graph(1);
    SPSpath* p = keep(SPS_newpath());
    add_poly(p, square(0, 0, 30));
    add_poly(p, square(10, 10, 10, false));
    // The last argument makes each contour count as a path of its own, so pathcount becomes 2 and
    // the inner square is labelled 2 although it turns the other way.
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, p, 0, 1), 0);
    EXPECT_EQ(g->pathcount, 2);
    SPSpath* before = keep(SPS_getpathpgraph(g, 1));
    // Each contour contributes a face on either side of it, so two squares give four. The region
    // between them appears twice: as the inside of the outer square at depth 1 and as the
    // surroundings of the inner one at depth 2.
    EXPECT_EQ(face_labels(g),
              (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(subpaths(before), 3);
    ASSERT_EQ(SPS_simplifypgraph(g), 0);
    // The inner square separates label 1 from label 2, both selected in mode 1, so simplification
    // drops its edges. Only the outer square's four sides remain, enclosing 30 * 30 = 900.
    EXPECT_EQ(edges(g).size(), 4u);
    SPSpath* r = keep(SPS_getpathpgraph(g, 1));
    EXPECT_EQ(subpaths(r), 1);
    EXPECT_NEAR(area(r), 900.0, 1e-9);
}

TEST_F(PgraphTest, AGridOfNestedSquaresNestsAsBruteForceDoes)
{
    // Builds the same figure under a given limit and returns all that should not depend on how the
    // nesting was found: labels with depths, the number of outlines, and their area.
    auto build = [&](int limit) {
        pc_nest_brute_limit = limit;
        SPSpgraph* g = graph(1);
        SPSpath* p = keep(SPS_newpath());
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                add_poly(p, square(i * 40, j * 40, 30));
                // The inner squares alternate in direction, as the label of a contour counted by
                // itself must not depend on its turn. The pitch of 40 leaves gaps of 10, so no two
                // contours touch and the nesting must come from containment.
                add_poly(p, square(i * 40 + 10, j * 40 + 10, 10, (i + j) % 2 == 0));
            }
        EXPECT_EQ(SPS_PathCompAddPath(g, 1, p, 0, 1), 0);
        SPSpath* r = keep(SPS_getpathpgraph(g, 1));
        EXPECT_NE(r, nullptr);
        auto labels = face_labels(g);
        EXPECT_EQ(SPS_simplifypgraph(g), 0);
        SPSpath* s = keep(SPS_getpathpgraph(g, 1));
        return std::make_tuple(labels, subpaths(s), area(s));
    };
    auto quad = build(7);
    auto brute = build(1000);
    // Nine cells of two squares make 18 contours with two faces each. After simplification only
    // the nine outer squares are left, each of area 900.
    EXPECT_EQ(std::get<0>(quad).size(), 36u);
    EXPECT_EQ(quad, brute);
    EXPECT_EQ(std::get<1>(quad), 9);
    EXPECT_NEAR(std::get<2>(quad), 9 * 900.0, 1e-6);
}

TEST_F(PgraphTest, ASharedSideIsPrunedBeforeFaces)
{
    SPSpgraph* g = graph(1);
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, keep(poly(square(0, 0, 10))), 0, 0), 0);
    ASSERT_EQ(SPS_PathCompAddPath(g, 2, keep(poly(square(10, 0, 10))), 0, 0), 0);
    ASSERT_EQ(SPS_simplifypgraph(g), 0);
    // The side at x = 10 has a square on either side of it, so it bounds nothing in mode 1. Once
    // it is gone the two squares trace as a single 20 by 10 outline.
    for (const SPSpgedge* e : edges(g))
        EXPECT_FALSE(e->v[0]->x == 10 && e->v[1]->x == 10);
    SPSpath* r = keep(SPS_getpathpgraph(g, 1));
    EXPECT_EQ(subpaths(r), 1);
    EXPECT_NEAR(area(r), 200.0, 1e-9);
}

TEST_F(PgraphTest, EdgesOfOverlappingSquaresAreBsBoundaryInsideA)
{
    SPSpgraph* g = graph(0);
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, keep(poly(square(0, 0, 10))), 0, 0), 0);
    ASSERT_EQ(SPS_PathCompAddPath(g, 2, keep(poly(square(5, 5, 10))), 0, 0), 0);
    ASSERT_EQ(SPS_simplifypgraph(g), 0);
    SPSpath* r = keep(SPS_getedgespgraph(g));
    ASSERT_NE(r, nullptr);
    // One open subpath: (10, 5) to (5, 5) to (5, 10), or the reverse.
    EXPECT_EQ(kinds(r), (std::vector<int>{SPS_MOVETO, SPS_LINETO, SPS_LINETO}));
    for (SPSsegment* s = r->first; s; s = s->next) {
        EXPECT_GE(s->x, 5.0);
        EXPECT_LE(s->x, 10.0);
        EXPECT_GE(s->y, 5.0);
        EXPECT_LE(s->y, 10.0);
    }
}

// ---------------------------------------------------------------- results

TEST_F(PgraphTest, ACircleOfFourCurvesComesBackAsCurvesOnItsCubics)
{
    SPSpath* p = keep(SPS_newpath());
    ASSERT_EQ(SPS_arc(p, id(), 200, 200, 100, 0, 6.283185307179586), 0);
    SPS_closepath(p);
    ASSERT_EQ(kinds(p), (std::vector<int>{SPS_MOVETO, SPS_CURVETO, SPS_CURVETO, SPS_CURVETO,
                                          SPS_CURVETO, SPS_CLOSEPATH}));
    SPSpath* r = keep(SPS_selfunionpath(p, 0));
    auto k = kinds(r);
    ASSERT_GE(k.size(), 6u);
    EXPECT_EQ(k.front(), SPS_MOVETO);
    EXPECT_EQ(k.back(), SPS_CLOSEPATH);
    for (size_t i = 1; i + 1 < k.size(); i++)
        EXPECT_EQ(k[i], SPS_CURVETO);
    EXPECT_LE(k.size(), 7u);  // the starting cubic may come back in two parts
    // Every curve lies on the circle as closely as its cubics do.
    double x0 = 0, y0 = 0;
    for (SPSsegment* s = r->first; s; s = s->next) {
        if (s->kind != SPS_CURVETO) {
            x0 = s->x, y0 = s->y;
            continue;
        }
        SPSsegment *c2 = s->next, *c3 = c2->next;
        // The point of the cubic at its middle parameter, (P0 + 3 P1 + 3 P2 + P3) / 8. Checking it
        // as well as the end point catches control points that no longer fit a curve whose ends
        // are right.
        double mx = (x0 + 3 * s->x + 3 * c2->x + c3->x) / 8, my = (y0 + 3 * s->y + 3 * c2->y + c3->y) / 8;
        EXPECT_NEAR(std::hypot(mx - 200, my - 200), 100.0, 0.05);
        EXPECT_NEAR(std::hypot(c3->x - 200, c3->y - 200), 100.0, 0.05);
        x0 = c3->x, y0 = c3->y;
        // Continues from the curve's third record. Stopping at the first would make the loop read
        // control points as the starts of new curves.
        s = c3;
    }
    EXPECT_NEAR(area(r), area(p), 1e-3);
}

TEST_F(PgraphTest, ACurveCutByAnotherPathIsSplitAtTheCrossing)
{
    SPSpath* a = keep(SPS_newpath());
    SPS_moveto(a, id(), 0, 0);
    SPS_curveto(a, id(), 0, 80, 100, 80, 100, 0);
    SPS_closepath(a);
    // The arch rises to y = 60 between x = 0 and 100, and this square covers x from 50 to 150 and
    // y from -10 to 90. It therefore holds the whole right half of the arch, and its left side
    // cuts the curve once, at the top.
    SPSpath* b = keep(poly(square(50, -10, 100)));
    SPSpath* r = keep(SPS_intersectpaths(a, 0, b, 0));
    int curves = 0;
    for (int k : kinds(r))
        curves += k == SPS_CURVETO;
    EXPECT_GE(curves, 1);  // two when the trace starts inside the curve's run
    EXPECT_LE(curves, 2);
    SPSpath* u = keep(SPS_unionpaths(a, 0, b, 0));
    SPSpath* d = keep(SPS_differencepaths(a, 0, b, 0));
    // Difference and intersection must share out a between them, and union plus intersection must
    // equal a plus b. The tolerance is loose because a curve and its split parts are flattened at
    // different points.
    EXPECT_NEAR(area(d) + area(r), area(a), 1e-2);
    EXPECT_NEAR(area(u) + area(r), area(a) + area(b), 1e-2);
}

// ------------------------------------------------------------- operations

TEST_F(PgraphTest, DisjointBoxesNeedNoGraph)
{
    SPSpath* a = keep(poly(square(0, 0, 10)));
    SPSpath* b = keep(poly(square(20, 20, 10)));
    // The three operations may make at most three allocations between them, a bound that building
    // a graph for any of them would break.
    int blocks = TestAlloc::calls;
    SPSpath* i = keep(SPS_intersectpaths(a, 0, b, 0));
    EXPECT_EQ(i->first, nullptr);
    SPSpath* u = keep(SPS_unionpaths(a, 0, b, 0));
    EXPECT_EQ(u->count, a->count + b->count);
    SPSpath* d = SPS_differencepaths(a, 0, b, 0);
    // With nothing to remove, the difference is the first operand itself under one more reference.
    // The kill below drops that reference, while the one held by keep() lasts until tear-down.
    EXPECT_EQ(d, a);
    SPS_kill_path(d);
    // Only path records were allocated, never a graph.
    EXPECT_LE(TestAlloc::calls - blocks, 3);
}

TEST_F(PgraphTest, DifferenceWithAnInnerSquareLeavesAHoleTracedTheOtherWay)
{
    SPSpath* a = keep(poly(square(0, 0, 30)));
    SPSpath* b = keep(poly(square(10, 10, 10)));
    SPSpath* d = keep(SPS_differencepaths(a, 0, b, 0));
    auto as = areas(d);
    ASSERT_EQ(as.size(), 2u);
    // Opposite signs show that the hole turns against the outer contour, so it stays empty under
    // the nonzero rule. The sum is 900 - 100 in magnitude, whichever direction the outer contour
    // takes.
    EXPECT_LT(as[0] * as[1], 0.0);
    EXPECT_NEAR(std::fabs(as[0] + as[1]), 800.0, 1e-9);
}

TEST_F(PgraphTest, SelfUnionOfAnLShapedStrokeIsOneRegion)
{
    // The pieces the outline stroker makes of a two-segment polyline: one
    // rectangle per segment and a square join, overlapping.
    SPSpath* p = keep(SPS_newpath());
    add_poly(p, {{0, -5}, {100, -5}, {100, 5}, {0, 5}});
    add_poly(p, {{95, 0}, {105, 0}, {105, 100}, {95, 100}}, true);
    // The join turns against the two rectangles. Summed over the whole path, the winding would be
    // 1 - 1 = 0 where it overlaps just one of them and leave gaps, so the result depends on each
    // subpath being united as a region of its own.
    add_poly(p, square(95, -5, 10, false));
    SPSpath* r = keep(SPS_selfunionpath(p, 0));
    EXPECT_EQ(subpaths(r), 1);
    // The first rectangle gives 1000. The second adds 1000 less the 25 they share, and the join
    // adds only the 5 by 5 corner that neither covers: 1000 + 975 + 25 = 2000.
    EXPECT_NEAR(area(r), 2000.0, 1e-6);
    auto k = kinds(r);
    // Everything except the moveto and the closepath must be a straight line.
    EXPECT_EQ(std::count(k.begin(), k.end(), SPS_LINETO), static_cast<long>(k.size()) - 2);
}

TEST_F(PgraphTest, UnionPathReplacesTheCurrentPathByItsOutline)
{
    add_poly(path(), square(0, 0, 10));
    add_poly(path(), square(5, 5, 10));
    ASSERT_EQ(SPSunionpath(), 0);
    EXPECT_EQ(subpaths(path()), 1);
    EXPECT_NEAR(area(path()), 175.0, 1e-9);
    ASSERT_EQ(SPS_gstate_newpath(), 0);
    SPSpath* before = path();
    // On an empty current path the operation succeeds and leaves the same path object in place.
    EXPECT_EQ(SPSeounionpath(), 0);
    EXPECT_EQ(path(), before);
}

TEST_F(PgraphTest, SelfUnionUnderTheTwoRules)
{
    // A pentagram: the even-odd rule leaves its centre out.
    Pts star;
    for (int i = 0; i < 5; i++) {
        // Corners are visited 144 degrees apart, so the outline goes round the centre twice. The
        // centre's winding is 2: filled under nonzero, which gives one outline, and left out under
        // even-odd, which gives the five tips separately.
        double a = 1.5707963267948966 + i * 4 * 3.141592653589793 / 5;
        star.push_back({100 + 50 * std::cos(a), 100 + 50 * std::sin(a)});
    }
    SPSpath* p = keep(poly(star));
    SPSpath* nz = keep(SPS_selfunionpath(p, 0));
    SPSpath* eo = keep(SPS_selfunionpath(p, 1));
    EXPECT_EQ(subpaths(nz), 1);
    EXPECT_EQ(subpaths(eo), 5);
    EXPECT_GT(area(nz), area(eo));
}

// A random polygon around (cx, cy): star-shaped (so simple) unless
// `tangled`, when its corners come in random order and cross.
Pts random_polygon(double cx, double cy, bool tangled)
{
    // Between 3 and 10 corners, at distances from 10 to 99. The shape depends on the order of the
    // random calls, so adding one here changes the figures of every later round.
    int n = 3 + sable_rand() % 8;
    std::vector<double> angles;
    for (int i = 0; i < n; i++)
        angles.push_back((sable_rand() % 10000) / 10000.0 * 6.283185307179586);
    if (!tangled)
        std::sort(angles.begin(), angles.end());
    Pts p;
    for (double a : angles) {
        double r = 10 + sable_rand() % 90;
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
}

// Corners on a coarse grid: shared vertices, collinear overlaps, edges
// running through corners.
Pts grid_polygon()
{
    // Between 3 and 8 corners with coordinates from 0 to 50 in steps of 10. Corners may repeat or
    // all fall on one line, so a polygon can have no area at all.
    int n = 3 + sable_rand() % 6;
    Pts p;
    for (int i = 0; i < n; i++)
        p.push_back({10.0 * (sable_rand() % 6), 10.0 * (sable_rand() % 6)});
    return p;
}

TEST_F(PgraphTest, AreasAddUpForPolygonsOnAGrid)
{
    // A fixed seed makes the rounds repeatable, and the trace names the round that failed.
    sable_srand(1616);
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        SPSpath* a = keep(poly(grid_polygon()));
        SPSpath* b = keep(poly(grid_polygon()));
        double aa = area(a), ab = area(b);
        SPS_seterror(0);
        double u = area(keep(SPS_unionpaths(a, 0, b, 0)));
        double i = area(keep(SPS_intersectpaths(a, 0, b, 0)));
        double d = area(keep(SPS_differencepaths(a, 0, b, 0)));
        double su = area(keep(SPS_selfunionpath(a, 0)));
        EXPECT_EQ(SPS_errorcode, 0);
        // Union plus intersection counts the shared area twice, just as the sum of the two
        // operands does. The + 1 keeps the allowance above zero when both polygons have collapsed
        // to nothing.
        EXPECT_NEAR(u + i, aa + ab, 1e-6 * (aa + ab + 1));
        EXPECT_NEAR(d + i, aa, 1e-6 * (aa + ab + 1));
        EXPECT_NEAR(su, aa, 1e-6 * (aa + 1));
    }
}

TEST_F(PgraphTest, UnionAndIntersectionAreasAddUpForRandomPolygons)
{
    sable_srand(16);
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        // The first 150 rounds use simple polygons and the rest self-crossing ones, so the failing
        // round number already tells which kind broke.
        bool tangled = round >= 150;
        Pts pa = random_polygon(100, 100, tangled);
        Pts pb = random_polygon(100 + sable_rand() % 80, 100 + sable_rand() % 80, tangled);
        // Half of the second operands have their direction turned round, which must not alter any
        // of the areas.
        if (sable_rand() % 2)
            std::reverse(pb.begin(), pb.end());
        SPSpath* a = keep(poly(pa));
        SPSpath* b = keep(poly(pb));
        double aa = area(a), ab = area(b);
        SPS_seterror(0);
        double u = area(keep(SPS_unionpaths(a, 0, b, 0)));
        double i = area(keep(SPS_intersectpaths(a, 0, b, 0)));
        double d = area(keep(SPS_differencepaths(a, 0, b, 0)));
        EXPECT_EQ(SPS_errorcode, 0);
        EXPECT_NEAR(u + i, aa + ab, 1e-6 * (aa + ab));
        EXPECT_NEAR(d + i, aa, 1e-6 * (aa + ab));
    }
}

// Lines through nearly one point, each within the tolerance of the others'
// crossings: cuts that snap to each other's vertices.
SPSpath* near_star(int lines, double spread)
{
    SPSpath* p = SPS_newpath();
    for (int i = 0; i < lines; i++) {
        // The offset cycles through -spread, 0, +spread, -spread/2 and +spread/2. All lines
        // therefore pass close to (60, 60) without meeting in exactly one point.
        double a = 3.14159 * i / lines + 0.05, off = spread * ((i * 7) % 5 - 2) / 2.0;
        double c = std::cos(a) * 50, s = std::sin(a) * 50;
        SPS_moveto(p, id(), 60 - c + off, 60 - s);
        SPS_lineto(p, id(), 60 + c + off, 60 + s);
        // A third corner only 5 units away from the line's end turns each line into a thin
        // triangle, so the figure has an area to compare.
        SPS_lineto(p, id(), 60 + c + off + 3, 60 + s + 4);
        SPS_closepath(p);
    }
    return p;
}

struct CutCase {
    const char* name;
    double tol;
    // Makes a new path on each call, which the caller must keep or kill. The lambdas in the table
    // capture nothing and so convert to plain function pointers.
    SPSpath* (*make)();
    bool snaps;  // its snapping moves edges enough to change the area
};

const CutCase cut_cases[] = {
    {"random tangle", 0.01, [] { return tangle(1, 150, 1000); }, false},
    {"grid tangle", 0.01, [] { return tangle(2, 120, 100, 10); }, false},
    {"coarse grid tangle", 0.01, [] { return tangle(3, 200, 40, 10); }, false},
    {"near star", 0.01, [] { return near_star(9, 0.004); }, true},
    {"near star, fine tolerance", 1e-5, [] { return near_star(9, 4e-6); }, true},
};

// A pairwise walk over the graph's list changes nothing.
void expect_walk_changes_nothing(SPSpgraph* g)
{
    // Count and change counter are compared together: a split balanced by a deletion would leave
    // the count alone but not the counter.
    int32_t count = g->main.count;
    uint64_t changes = g->changes;
    ASSERT_EQ(pc_cut_pairwise(g), 0);
    // The walk is called directly here, so the edge tree is released here too before the graph is
    // used further.
    pc_free_edge_tree(g);
    EXPECT_EQ(g->changes, changes);
    EXPECT_EQ(g->main.count, count);
    EXPECT_EQ(SPS_pgraph_validate(g), 1);
}

// The bulk cutting hands whatever the pairwise walk would still change to
// that walk, so the graph it leaves is one the walk finds nothing to cut
// or merge in, on insertion and on simplification alike.
TEST_F(PgraphTest, TheBulkCuttingLeavesNothingForThePairwiseWalk)
{
    for (const CutCase& c : cut_cases) {
        SCOPED_TRACE(c.name);
        SPSpgraph* g = graph(0, c.tol);
        ASSERT_EQ(SPS_PathCompAddPath(g, 1, keep(c.make()), 0, 0), 0);
        ASSERT_GT(g->main.count, 0);
        expect_walk_changes_nothing(g);
        ASSERT_EQ(SPS_PathCompAddPath(g, 2, keep(tangle(9, 60, 120)), 1, 0), 0);
        // Marks the list as changed so that pc_prepare takes it up again. This covers the cutting
        // done on the way to faces, after the two insertions have been covered above.
        g->flags |= PG_MAIN_CHANGED;
        ASSERT_EQ(pc_prepare(g), 0);
        expect_walk_changes_nothing(g);
    }
}

// Many small figures of six kinds (random, on coarse and fine grids, near
// stars, tiny boxes) under three tolerances and both rules: each cut is a
// fixpoint of the pairwise walk, and each self-union covers what the
// pairwise cutting's does.
TEST_F(PgraphTest, RandomFiguresCutByBothCuttingsAgree)
{
    for (unsigned seed = 1; seed <= 48; seed++) {
        SCOPED_TRACE(seed);
        // Kind and tolerance are tied, as both follow from the seed: kinds 0 and 3 run at 1e-5,
        // kinds 1 and 4 at 0.001, and kinds 2 and 5 at 0.3. The near stars thus have spreads of 0
        // to 6e-6, just under their tolerance.
        int kind = seed % 6;
        SPSpath* p = keep(kind == 0   ? tangle(seed, 60 + seed % 90, 1000)
                          : kind == 1 ? tangle(seed, 80, 60, 2)
                          : kind == 2 ? tangle(seed, 120, 30)
                          : kind == 3 ? near_star(3 + seed % 12, 1e-6 * (seed % 7))
                          : kind == 4 ? tangle(seed, 200, 100, 5)
                                      : tangle(seed, 40, 8));
        double tol = seed % 3 == 0 ? 1e-5 : seed % 3 == 1 ? 0.001 : 0.3;
        SPSpgraph* g = graph(seed % 3 ? 0 : 1, tol);
        // An insertion may fail for some figures, and then only the walk check is skipped. The
        // self-unions below are compared in any case.
        SPS_seterror(0);
        if (SPS_PathCompAddPath(g, 1, p, seed & 1, seed % 4 == 0) == 0)
            expect_walk_changes_nothing(g);
        double areas[2];
        // Runs the pairwise cutting first and the bulk cutting second, which also leaves the bulk
        // setting in force for the next seed's insertion.
        for (int bulk = 0; bulk < 2; bulk++) {
            pc_bulk_cutting = bulk;
            SPS_seterror(0);
            areas[bulk] = area(keep(SPS_selfunionpath(p, seed & 1)));
        }
        EXPECT_NEAR(areas[1], areas[0], 1e-6 * (areas[0] + 1));
    }
}

// Both cuttings cover the same region, and the region the paths do: the
// self-union fills what the path fills (unless snapping moves edges), the
// intersection what both paths fill.
TEST_F(PgraphTest, BulkAndPairwiseCuttingsCoverTheSameArea)
{
    for (const CutCase& c : cut_cases) {
        SCOPED_TRACE(c.name);
        SPSpath* p = keep(c.make());
        SPSpath* q = keep(tangle(11, 60, 120, 2));
        double results[2][3];
        for (int bulk = 0; bulk < 2; bulk++) {
            pc_bulk_cutting = bulk;
            SPS_seterror(0);
            results[bulk][0] = area(keep(SPS_selfunionpath(p, 0)));
            results[bulk][1] = area(keep(SPS_unionpaths(p, 0, q, 1)));
            results[bulk][2] = area(keep(SPS_intersectpaths(p, 1, q, 0)));
            EXPECT_EQ(SPS_errorcode, 0);
        }
        // The rules given to covered() must match those of the intersection above: even-odd for p
        // and nonzero for q.
        double fills = area(p), both = covered(p, 1, q, 0);
        if (!c.snaps) {
            EXPECT_NEAR(results[1][0], fills, 1e-6 * (fills + 1));
        }
        EXPECT_NEAR(results[1][2], both, 1e-6 * (both + 1));
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(results[1][k], results[0][k], 1e-6 * (results[0][k] + 1)) << k;
    }
}

// Separate triangles that only cross one another: their parts are joined
// through crossings alone, and where they overlap the path winds more than
// once, or not at all where two of opposite turn cancel. A union of two
// such paths covers what either fills under its rule; united subpath by
// subpath, one covers what any of its triangles does.
TEST_F(PgraphTest, SubpathsJoinedOnlyByCrossingsKeepWhatTheyFill)
{
    // Thirty triangles, as drawn and turned all to the left.
    auto triangles = [](unsigned seed, SPSpath* drawn, SPSpath* left) {
        sable_srand(seed);
        for (int t = 0; t < 30; t++) {
            double x[3], y[3];
            for (int k = 0; k < 3; k++)
                x[k] = sable_rand() % 997 + 0.5, y[k] = sable_rand() % 991 + 0.25;
            // The cross product of two sides is positive for a left turn. For any other triangle
            // the corners are taken in the order 2, 1, 0 for the second path, so both paths have
            // the same triangles but one has a single direction.
            bool turns = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]) > 0.0;
            for (int k = 0; k < 3; k++) {
                int c = turns ? k : 2 - k;
                (k ? SPS_lineto : SPS_moveto)(drawn, id(), x[k], y[k]);
                (k ? SPS_lineto : SPS_moveto)(left, id(), x[c], y[c]);
            }
            SPS_closepath(drawn);
            SPS_closepath(left);
        }
    };
    for (unsigned seed = 1; seed <= 3; seed++) {
        SPSpath *p = keep(SPS_newpath()), *pl = keep(SPS_newpath());
        SPSpath *q = keep(SPS_newpath()), *ql = keep(SPS_newpath());
        triangles(seed, p, pl);
        triangles(seed + 100, q, ql);
        // With every triangle turning left, the windings add up and never cancel, so the nonzero
        // rule covers exactly the points inside at least one triangle.
        double any = covered(pl, 0);
        for (int rule = 0; rule < 2; rule++) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " rule " << rule);
            // Nothing here needs the pairwise walk: the bulk cutting labels
            // it all, on insertion and on simplification, splitting and
            // deleting no record one at a time.
            SPSpgraph* g = graph(1, 1e-5);
            ASSERT_EQ(SPS_PathCompAddPath(g, 1, p, rule, 0), 0);
            ASSERT_EQ(SPS_PathCompAddPath(g, 2, q, rule, 0), 0);
            ASSERT_EQ(SPS_simplifypgraph(g), 0);
            // The same counter that expect_walk_changes_nothing() compares. It starts at 0 with
            // the graph and must still be there after two insertions and a simplification.
            EXPECT_EQ(g->changes, 0u);
            // The area in p or in q, each under the rule: the two areas less the part counted
            // twice.
            double either = covered(p, rule) + covered(q, rule) - covered(p, rule, q, rule);
            double joined[2], united[2];
            for (int bulk = 0; bulk < 2; bulk++) {
                pc_bulk_cutting = bulk;
                SPS_seterror(0);
                joined[bulk] = area(keep(SPS_unionpaths(p, rule, q, rule)));
                united[bulk] = area(keep(SPS_selfunionpath(p, rule)));
                EXPECT_EQ(SPS_errorcode, 0);
            }
            EXPECT_NEAR(joined[1], either, 1e-6 * either);
            // The expected value is the same for both rules. A lone triangle winds at most once,
            // so uniting subpath by subpath leaves nothing for the rule to decide.
            EXPECT_NEAR(united[1], any, 1e-6 * any);
            EXPECT_NEAR(joined[1], joined[0], 1e-6 * either);
            EXPECT_NEAR(united[1], united[0], 1e-6 * any);
        }
    }
}

// ------------------------------------------------------- failures, handles

TEST_F(PgraphTest, EveryFailedAllocationEndsInAnEmptyResultAndNoLeak)
{
    SPSpath* a = keep(poly(square(0, 0, 10)));
    SPSpath* b = keep(poly(square(5, 5, 10)));
    SPSpath* circle = keep(SPS_newpath());
    SPS_arc(circle, id(), 50, 50, 20, 0, 6.283185307179586);
    SPS_closepath(circle);
    SPS_arc(circle, id(), 70, 50, 20, 0, 6.283185307179586);
    using Op = SPSpath* (*)(SPSpath*, SPSpath*);
    struct Case {
        const char* name;
        Op op;
        SPSpath *x, *y;
    } cases[] = {
        {"union", [](SPSpath* x, SPSpath* y) { return SPS_unionpaths(x, 0, y, 0); }, a, b},
        {"spread", [](SPSpath* x, SPSpath* y) { return SPS_spreadpaths(x, 0, y, 0); }, a, b},
        {"selfunion", [](SPSpath* x, SPSpath*) { return SPS_selfunionpath(x, 0); }, circle,
         nullptr},
    };
    for (const Case& c : cases) {
        long n = 1;
        // Moves the failure one allocation further on each round and ends at the first round that
        // completes without an error. The operands are reused throughout, so a failed operation
        // must leave them intact.
        for (;; n++) {
            SCOPED_TRACE(testing::Message() << c.name << " " << n);
            SPS_seterror(0);
            TestAlloc::fail_from_now(n);
            SPSpath* r = c.op(c.x, c.y);
            TestAlloc::stop_failing();
            // The error is read before anything else is called. A failed operation may return
            // either a null or an empty path, but never a partial outline.
            bool failed = SPS_errorcode != 0;
            if (r) {
                if (failed) {
                    EXPECT_EQ(r->first, nullptr);
                }
                SPS_kill_path(r);
            }
            if (!failed)
                break;
            EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
            ASSERT_LT(n, 2000);
        }
        // More than five rounds must have been needed; otherwise the injected failures would
        // hardly have reached the work inside the operation.
        EXPECT_GT(n, 5) << c.name;
    }
}

TEST_F(PgraphTest, HandlesRefuseDeletedForgedAndNullGraphs)
{
    SPSpgraphhandle h = SPSnewpgraph(0.01, 0);
    ASSERT_NE(h, 0u);
    double a, b, c, d;
    EXPECT_EQ(SPSgetbboxpgraph(h, &a, &b, &c, &d), 0);
    // Three kinds of bad handle: zero, the live handle with a different upper half, and one with a
    // different lower half. Each must be refused by every call, with the error cleared first so
    // that the refusal itself has to set it.
    for (SPSpgraphhandle bad : {SPSpgraphhandle{0}, h + (SPSpgraphhandle{1} << 32), h + 7}) {
        SPS_seterror(0);
        EXPECT_EQ(SPSgetbboxpgraph(bad, &a, &b, &c, &d), SPS_EUNDEFINED);
        EXPECT_EQ(SPSsimplifypgraph(bad), SPS_EUNDEFINED);
        EXPECT_EQ(SPSsetbboxpgraph(bad, nullptr), -1);
        EXPECT_EQ(SPSgetpathpgraph(bad, 1), nullptr);
        EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINED);
        SPSdeletepgraph(bad);
    }
    SPSdeletepgraph(h);
    // The second delete finds a dead handle and must do nothing.
    SPSdeletepgraph(h);
    EXPECT_EQ(SPSsimplifypgraph(h), SPS_EUNDEFINED);
    // The slot is reused under a new generation: the old handle stays dead.
    SPSpgraphhandle h2 = SPSnewpgraph(0.01, 1);
    EXPECT_NE(h2, h);
    EXPECT_EQ(SPSsimplifypgraph(h), SPS_EUNDEFINED);
    EXPECT_EQ(SPSsimplifypgraph(h2), 0);
    EXPECT_EQ(SPSnewpgraph(1, 5), 0u);
    // A graph left alive is freed at shut-down (the fixture checks leaks).
}

TEST_F(PgraphTest, UserPathOperationsOnEmptyOperandsNeedNoRecord)
{
    // A null record and a record without a path both count as empty operands. With nothing on
    // either side the result is a null, not an empty record.
    SPSuserpath empty{};
    EXPECT_EQ(SPSunionupaths(nullptr, 0, &empty, 0), nullptr);
    EXPECT_EQ(SPSintersectupaths(nullptr, 0, &empty, 0), nullptr);
    EXPECT_EQ(SPSdifferenceupaths(&empty, 0, nullptr, 0), nullptr);
    EXPECT_EQ(SPSspreadupaths(&empty, 0, &empty, 0), nullptr);
}

}  // namespace

namespace {

// User-path records come from the user-path module; until it is built these
// tests have nothing to run on.
SPSuserpath* new_upath(const Pts& pts)
{
    SPSuserpath* u = SPS_newupath();
    if (u) {
        // The new record comes with a path of its own, which is released before being replaced.
        // The polygon then belongs to the record and goes with SPSdeleteupath, so it must not be
        // passed to keep() as well.
        SPS_kill_path(u->path);
        u->path = poly(pts);
    }
    return u;
}

TEST_F(PgraphTest, UnionWithAnEmptyUserPathSharesTheOther)
{
    SPSuserpath* u = new_upath(square(0, 0, 10));
    ASSERT_NE(u, nullptr);
    SPSuserpath* r = SPSunionupaths(nullptr, 0, u, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->path, u->path);
    // The result holds a second reference to the same path instead of a copy. Each of the two
    // deletes below gives up one.
    EXPECT_EQ(u->path->refcount, 2);
    SPSdeleteupath(r);
    SPSdeleteupath(u);
}

TEST_F(PgraphTest, GetpathpgraphWithNoSelectedFaceIsNullWithoutAnError)
{
    // Shows first that a user-path record can be made at all, since a null from SPSgetpathpgraph
    // is the very outcome under test.
    SPSuserpath* probe = SPS_newupath();
    ASSERT_NE(probe, nullptr);
    SPSdeleteupath(probe);
    SPSpgraphhandle h = SPSnewpgraph(0.01, 0);
    SPSuserpath* u = new_upath(square(0, 0, 10));
    ASSERT_EQ(SPSaddpathpgraph(h, 1, u, 0, 0), 0);
    SPS_seterror(0);
    // The square is operand 1, so selector 2 matches no face. That is an ordinary answer: a null
    // with the error still at 0, unlike the bad handles above, which set it.
    EXPECT_EQ(SPSgetpathpgraph(h, 2), nullptr);
    EXPECT_EQ(SPS_errorcode, 0);
    SPSuserpath* r = SPSgetpathpgraph(h, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(area(r->path), 100.0, 1e-9);
    SPSdeleteupath(r);
    SPSdeleteupath(u);
    SPSdeletepgraph(h);
}

}  // namespace

namespace {

TEST_F(PgraphTest, APathAddedAfterSimplifyEmptiedTheGraphIsLabelledAfresh)
{
    SPSpgraph* g = graph(2);
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, keep(poly(square(0, 0, 10))), 0, 0), 0);
    ASSERT_EQ(SPS_PathCompAddPath(g, 2, keep(poly(square(20, 0, 10))), 0, 0), 0);
    ASSERT_EQ(SPS_simplifypgraph(g), 0);  // mode 2: no face is inside both
    ASSERT_EQ(edges(g).size(), 0u);
    // The two earlier squares still count although none of their edges remain. The new square is
    // inside one path out of three and gets label 1, which mode 2 does not select.
    ASSERT_EQ(SPS_PathCompAddPath(g, 1, keep(poly(square(0, 0, 10))), 0, 0), 0);
    SPSpath* r = keep(SPS_getpathpgraph(g, 1));
    EXPECT_EQ(SPS_pgraph_validate(g), 1);
    EXPECT_EQ(subpaths(r), 0);  // one of three paths: still not inside all
    EXPECT_EQ(face_labels(g), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
}

}  // namespace

namespace {

TEST_F(PgraphTest, ATolerancePastTheGeometryEndsInAnErrorNotALoop)
{
    // A tolerance as large as the figure, where splits and overlap merges
    // can undo each other: the insertion must end, with edges or error 8.
    SPSpgraph* g = graph(0, 76.375);
    SPSpath* p = keep(SPS_newpath());
    SPS_moveto(p, id(), 64, 88.65625);
    SPS_lineto(p, id(), 50.46875, -8.6e-06);
    SPS_curveto(p, id(), -1.125, 72, 116.96875, 48, 120, 1.27e-05);
    SPS_lineto(p, id(), 54.125, 112);
    SPS_lineto(p, id(), 66.53125, 69.3125);
    SPS_lineto(p, id(), 102.4375, 0);
    SPS_closepath(p);
    // A moveto closed at once forms a subpath with no extent, which the insertion has to cope with
    // as well.
    SPS_moveto(p, id(), 72, 8);
    SPS_closepath(p);
    SPS_setflat(0.5);
    int rv = SPS_PathCompAddPath(g, 2, p, 1, 0);
    // Either ending is accepted: a failure recorded in the graph, or a graph that passes
    // validation. What the test really demands is that the call above returns.
    if (rv < 0)
        EXPECT_EQ(SPS_pgrapherror(g), SPS_EUNDEFINED);
    else
        EXPECT_EQ(SPS_pgraph_validate(g), 1);
}

}  // namespace
