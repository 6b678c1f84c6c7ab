// The path algebra's results pinned segment for segment: random tangles,
// stroke outlines, set operations on polygons and curves and the planar
// graph entries in all modes, each reduced to a digest of its result path
// (kinds and exact coordinates, in order). A change of the cutting, the
// face walks or the tracing that moves one point or reorders one subpath
// shows here. SABLEX_PGRAPH_DIGESTS=1 prints the digests.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/pathalg.h"
#include "engine/pgraph.h"
#include "engine/strokepath.h"
#include "engine_fixture.h"
#include "tangle_fixture.h"
#include "interp/interrupt.h"
#include "interp/random.h"

namespace {

const SPSmatrix* id() { return &SPS_identity_matrix; }

uint64_t digest(const SPSpath* p)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; i++) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    if (!p)
        return 0;
    for (const SPSsegment* s = p->first; s; s = s->next) {
        uint64_t x, y;
        std::memcpy(&x, &s->x, 8);
        std::memcpy(&y, &s->y, 8);
        mix(static_cast<uint64_t>(s->kind));
        mix(x);
        mix(y);
    }
    return h;
}

// Closed polygons with arcs: k circles of random centres and radii.
SPSpath* bubbles(unsigned seed, int k)
{
    sable_srand(seed);
    SPSpath* p = SPS_newpath();
    for (int i = 0; i < k; i++) {
        double cx = 20 + sable_rand() % 160, cy = 20 + sable_rand() % 160;
        double r = 5 + sable_rand() % 40;
        SPS_arc(p, id(), cx, cy, r, 0, 6.283185307179586);
        SPS_closepath(p);
    }
    return p;
}

struct Case {
    const char* name;
    uint64_t expected;
    std::function<SPSpath*()> run;
};

SPSpath* self_union(SPSpath* p, int rule)
{
    SPSpath* r = SPS_selfunionpath(p, rule);
    SPS_kill_path(p);
    return r;
}

SPSpath* two(SPSpath* (*op)(SPSpath*, int32_t, SPSpath*, int32_t), SPSpath* a, int ra, SPSpath* b,
             int rb)
{
    SPSpath* r = op(a, ra, b, rb);
    SPS_kill_path(a);
    SPS_kill_path(b);
    return r;
}

// What the strokeoutline operator does with a flattened, undashed path.
SPSpath* outline(SPSpath* p, double width, int cap, int join)
{
    SPS_setlinewidth(width);
    SPS_setlinecap(cap);
    SPS_setlinejoin(join);
    SPSpath* figures = SPS_strokepath(p, &SPS_gstate);
    SPS_kill_path(p);
    SPSpath* r = SPS_selfunionpath(figures, 0);
    SPS_kill_path(figures);
    return r;
}

// A graph in `mode` with A and B added under per-contour insertion `pc`,
// simplified or not, read by selector (0: the edges).
SPSpath* graph(int mode, double tol, SPSpath* a, SPSpath* b, int pc, bool simplify, int selector)
{
    SPSpgraph* g = SPS_newpgraph(tol, mode);
    SPSpath* r = nullptr;
    if (SPS_PathCompAddPath(g, 1, a, 0, pc) == 0 && (!b || SPS_PathCompAddPath(g, 2, b, 1, pc) == 0)) {
        if (simplify)
            SPS_simplifypgraph(g);
        r = selector ? SPS_getpathpgraph(g, selector) : SPS_getedgespgraph(g);
    }
    SPS_deletepgraph(g);
    SPS_kill_path(a);
    if (b)
        SPS_kill_path(b);
    return r;
}

std::vector<Case> cases()
{
    return {
        {"selfunion tangle 40", 0x43d3c62980cbe734ull, [] { return self_union(tangle(1, 40, 1000), 0); }},
        {"selfunion tangle 120", 0x64550ebb2c6ddaddull, [] { return self_union(tangle(2, 120, 1000), 0); }},
        {"eoselfunion tangle 120", 0x12d33a4149837161ull, [] { return self_union(tangle(2, 120, 1000), 1); }},
        {"selfunion tangle 300", 0x9c9e9ba3f92c5b73ull, [] { return self_union(tangle(3, 300, 1000), 0); }},
        {"selfunion grid tangle 200", 0xc111a0429d8c9a0full,
         [] { return self_union(tangle(4, 200, 100, 10), 0); }},
        {"eoselfunion grid tangle 200", 0x0ea8c10e467a6ab5ull,
         [] { return self_union(tangle(5, 200, 100, 20), 1); }},
        {"selfunion bubbles", 0x4e0810ebd21252b9ull, [] { return self_union(bubbles(6, 30), 0); }},
        {"outline tangle miter", 0x89a8fe2fa2739ec3ull, [] { return outline(tangle(7, 60, 1000), 8, 0, 0); }},
        {"outline tangle round", 0xdf6dc0a0a1fad788ull, [] { return outline(tangle(8, 40, 1000), 5, 1, 1); }},
        {"outline tangle bevel", 0x3d887a0c8373c2d6ull, [] { return outline(tangle(9, 60, 300), 3, 2, 2); }},
        {"outline grid tangle", 0xa931d622cb659741ull, [] { return outline(tangle(10, 80, 100, 10), 4, 2, 0); }},
        {"union tangles", 0xfc081d3d6bf1bca7ull,
         [] { return two(SPS_unionpaths, tangle(11, 80, 500), 0, tangle(12, 80, 500), 1); }},
        {"intersect tangles", 0x847849ccc20e8b26ull,
         [] { return two(SPS_intersectpaths, tangle(13, 80, 500), 1, tangle(14, 80, 500), 0); }},
        {"difference tangles", 0xa4f1898b58ac0e71ull,
         [] { return two(SPS_differencepaths, tangle(15, 80, 500), 0, tangle(16, 80, 500), 0); }},
        {"spread tangles", 0xd86bbbfb21d6ed72ull,
         [] { return two(SPS_spreadpaths, tangle(17, 80, 500), 0, tangle(18, 80, 500), 1); }},
        {"union bubbles", 0x0829c7c94463d1cdull,
         [] { return two(SPS_unionpaths, bubbles(19, 12), 0, bubbles(20, 12), 0); }},
        {"difference bubbles grid", 0x3d80bfc870e02b7aull,
         [] { return two(SPS_differencepaths, bubbles(21, 12), 1, tangle(22, 60, 200, 20), 0); }},
        {"graph mode 0 edges", 0xd1f85cddf7810333ull,
         [] { return graph(0, 0.01, tangle(23, 60, 400), tangle(24, 60, 400), 0, true, 0); }},
        {"graph mode 0 unsimplified", 0x1c5f0f37457006c9ull,
         [] { return graph(0, 0.01, tangle(25, 40, 400), tangle(26, 40, 400), 0, false, 1); }},
        {"graph mode 2", 0x8d80c6f4b641fde8ull,
         [] { return graph(2, 0.01, bubbles(27, 10), tangle(28, 50, 200), 0, true, 1); }},
        {"graph mode 1 coarse tolerance", 0x81b09b6b4660e0e7ull,
         [] { return graph(1, 3.0, tangle(29, 80, 200), nullptr, 1, true, 1); }},
        {"graph mode 0 grid edges", 0xd5e387a5f55d57dfull,
         [] { return graph(0, 0.01, tangle(30, 60, 100, 10), tangle(31, 60, 100, 10), 0, true, 0); }},
    };
}

class PgraphDigestTest : public EngineTest {};

TEST_F(PgraphDigestTest, ResultsKeepTheirDigests)
{
    bool print = std::getenv("SABLEX_PGRAPH_DIGESTS") != nullptr;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        SPS_seterror(0);
        SPSpath* r = c.run();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(SPS_errorcode, 0);
        uint64_t d = digest(r);
        int n = 0;
        for (const SPSsegment* s = r->first; s; s = s->next)
            n++;
        SPS_kill_path(r);
        if (print)
            std::printf("%s: 0x%016" PRIx64 "ull (%d segments)\n", c.name, d, n);
        EXPECT_EQ(d, c.expected);
    }
}

// The benchmark's sizes, too slow for every run: the big tangle's union
// and the stroke outline of a 1,000-segment one.
TEST_F(PgraphDigestTest, DISABLED_LargeResultsKeepTheirDigests)
{
    const Case large[] = {
        {"selfunion tangle 4000", 0x273d78be153e5b13ull, [] { return self_union(tangle(1, 4000, 1000), 0); }},
        {"outline tangle 1000", 0xb828e462f74c4287ull, [] { return outline(tangle(1, 1000, 1000), 1, 0, 0); }},
    };
    for (const Case& c : large) {
        SCOPED_TRACE(c.name);
        SPS_seterror(0);
        SPSpath* r = c.run();
        ASSERT_NE(r, nullptr);
        uint64_t d = digest(r);
        std::printf("%s: 0x%016" PRIx64 "ull error %d\n", c.name, d, SPS_errorcode);
        SPS_kill_path(r);
        EXPECT_EQ(d, c.expected);
    }
}

}  // namespace

namespace {

// The host's cancel reaches the cutting walk: the union ends at once with
// an empty path and code 2 instead of running to its end.
TEST_F(PgraphDigestTest, ACancelEndsTheUnionWithAnEmptyPath)
{
    SPSpath* p = tangle(1, 400, 1000);
    sable_host_cancel_request();
    SPS_seterror(0);
    SPSpath* r = SPS_selfunionpath(p, 0);
    sable_host_cancel_clear();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->first, nullptr);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    SPS_kill_path(r);
    SPS_seterror(0);
    r = SPS_selfunionpath(p, 0);
    EXPECT_NE(r->first, nullptr);
    EXPECT_EQ(SPS_errorcode, 0);
    SPS_kill_path(r);
    SPS_kill_path(p);
}

}  // namespace
