// Path algebra throughput: the self-union of a stroke-like set of
// overlapping pieces (what the outline stroker hands over), and the union
// of two many-sided curved shapes.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/frame.h"
#include "engine/matrix.h"
#include "engine/path.h"
#include "engine/pathalg.h"

namespace {

const SPSmatrix* id() { return &SPS_identity_matrix; }

// A zigzag polyline of n segments as one quadrilateral per segment and a
// square at each joint, all overlapping their neighbours.
SPSpath* stroke_pieces(int n)
{
    SPSpath* p = SPS_newpath();
    for (int i = 0; i < n; i++) {
        double x0 = i * 10.0, y0 = (i % 2) * 30.0, x1 = x0 + 10.0, y1 = 30.0 - y0;
        double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
        double nx = -dy / len * 2.0, ny = dx / len * 2.0;
        SPS_moveto(p, id(), x0 + nx, y0 + ny);
        SPS_lineto(p, id(), x1 + nx, y1 + ny);
        SPS_lineto(p, id(), x1 - nx, y1 - ny);
        SPS_lineto(p, id(), x0 - nx, y0 - ny);
        SPS_closepath(p);
        SPS_moveto(p, id(), x1 - 2, y1 - 2);
        SPS_lineto(p, id(), x1 + 2, y1 - 2);
        SPS_lineto(p, id(), x1 + 2, y1 + 2);
        SPS_lineto(p, id(), x1 - 2, y1 + 2);
        SPS_closepath(p);
    }
    return p;
}

// A flower of n petals, each a pair of curves.
SPSpath* flower(double cx, double cy, int n)
{
    SPSpath* p = SPS_newpath();
    SPS_moveto(p, id(), cx + 100, cy);
    for (int i = 0; i < n; i++) {
        double a0 = 6.283185307179586 * i / n, a1 = 6.283185307179586 * (i + 1) / n;
        double am = (a0 + a1) / 2;
        SPS_curveto(p, id(), cx + 140 * std::cos(a0 + 0.1), cy + 140 * std::sin(a0 + 0.1),
                    cx + 140 * std::cos(am), cy + 140 * std::sin(am), cx + 100 * std::cos(a1),
                    cy + 100 * std::sin(a1));
    }
    SPS_closepath(p);
    return p;
}

void BM_SelfUnionOfStrokePieces(benchmark::State& state)
{
    SPSstartup();
    SPSpath* p = stroke_pieces(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SPSpath* r = SPS_selfunionpath(p, 0);
        benchmark::DoNotOptimize(r);
        SPS_kill_path(r);
    }
    SPS_kill_path(p);
    SPSshutdown();
}
BENCHMARK(BM_SelfUnionOfStrokePieces)->Arg(10)->Arg(100)->Arg(1000);

void BM_UnionOfCurvedShapes(benchmark::State& state)
{
    SPSstartup();
    int n = static_cast<int>(state.range(0));
    SPSpath* a = flower(200, 200, n);
    SPSpath* b = flower(260, 230, n);
    for (auto _ : state) {
        SPSpath* r = SPS_unionpaths(a, 0, b, 0);
        benchmark::DoNotOptimize(r);
        SPS_kill_path(r);
    }
    SPS_kill_path(a);
    SPS_kill_path(b);
    SPSshutdown();
}
BENCHMARK(BM_UnionOfCurvedShapes)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
