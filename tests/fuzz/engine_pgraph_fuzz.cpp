// Fuzz target over the path algebra: two paths built from the input (grid
// corners, so that vertices, overlaps and crossings coincide often, and
// now and then special values), combined by every set operation, and a
// planar graph driven through its handle entries.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/matrix.h"
#include "engine/path.h"
#include "engine/pathalg.h"
#include "engine/pgraph.h"

namespace {

struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte()
    {
        if (!n)
            return 0;
        n--;
        return *p++;
    }
    double num()
    {
        uint8_t k = byte();
        switch (k & 15) {
        case 0: return (k & 16) ? NAN : INFINITY;
        case 1: return (k & 16) ? 1e300 : 1e-7 * static_cast<int8_t>(byte());
        default: return (k >> 4) * 8.0 + static_cast<int8_t>(byte()) / 32.0 * ((k & 2) ? 1 : 0);
        }
    }
};

// Keeps one input's work bounded: the cutting is quadratic in the worst case.
constexpr int kMaxSegments = 48;

SPSpath* build(Input& in)
{
    SPSpath* p = SPS_newpath();
    if (!p)
        return nullptr;
    const SPSmatrix* m = &SPS_identity_matrix;
    int n = in.byte() % kMaxSegments;
    SPS_moveto(p, m, in.num(), in.num());
    for (int i = 0; i < n; i++) {
        switch (in.byte() % 6) {
        case 0: SPS_moveto(p, m, in.num(), in.num()); break;
        case 1: SPS_closepath(p); break;
        case 2: SPS_curveto(p, m, in.num(), in.num(), in.num(), in.num(), in.num(), in.num()); break;
        default: SPS_lineto(p, m, in.num(), in.num()); break;
        }
    }
    if (in.byte() & 1)
        SPS_closepath(p);
    return p;
}

void check(SPSpath* r)
{
    if (r && SPS_path_validate(r) != 1)
        __builtin_trap();
    SPS_kill_path(r);
}

void graph_steps(Input& in, SPSpath* a, SPSpath* b)
{
    SPSpgraph* g = SPS_newpgraph(in.num(), in.byte() % 4);
    for (int i = 0; g && i < 8; i++) {
        double x0, y0, x1, y1;
        switch (in.byte() % 6) {
        case 0: SPS_PathCompAddPath(g, 1 + in.byte() % 2, a, in.byte() & 1, in.byte() & 1); break;
        case 1: SPS_PathCompAddPath(g, 1 + in.byte() % 2, b, in.byte() & 1, in.byte() & 1); break;
        case 2: SPS_simplifypgraph(g); break;
        case 3: check(SPS_getpathpgraph(g, in.byte() % 4)); break;
        case 4: check(SPS_getedgespgraph(g)); break;
        case 5: SPS_setbboxpgraph(g, a); SPS_getbboxpgraph(g, &x0, &y0, &x1, &y1); break;
        }
        if (SPS_pgrapherror(g) == 0 && SPS_pgraph_validate(g) != 1)
            __builtin_trap();
    }
    SPS_deletepgraph(g);
    // Handles: a deleted or forged one must be refused.
    SPSpgraphhandle h = SPSnewpgraph(0.01, 1);
    SPSdeletepgraph(h);
    SPSsimplifypgraph(h ^ (static_cast<uint64_t>(in.byte()) << 32));
    SPSdeletepgraph(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (SPSstartup() != 0) {
        SPSshutdown();
        return 0;
    }
    SPS_setflat(0.5 + (size ? data[0] % 8 : 0));
    Input in{data, size};
    SPSpath* a = build(in);
    SPSpath* b = build(in);
    if (a && b) {
        int r1 = in.byte() & 1, r2 = in.byte() & 1;
        check(SPS_unionpaths(a, r1, b, r2));
        check(SPS_intersectpaths(a, r1, b, r2));
        check(SPS_differencepaths(a, r1, b, r2));
        check(SPS_spreadpaths(a, r1, b, r2));
        check(SPS_selfunionpath(a, r1));
        graph_steps(in, a, b);
    }
    SPS_kill_path(a);
    SPS_kill_path(b);
    SPSshutdown();
    return 0;
}
