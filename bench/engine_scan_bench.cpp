// Scan conversion throughput: fills and clips of random polygons and of a
// page of glyph-like curves at 300 and 600 dpi, painted on the recording
// device. Reports spans per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"
#include "engine/shape.h"
// The benchmarks link only the library; the recording device is compiled in.
#include "support/recording_device.h"

namespace {

struct Pt {
    double x, y;
};
using Poly = std::vector<Pt>;

// A started engine on a letter page at `dpi`.
struct Page {
    RecordingDevice dev;
    explicit Page(int dpi) : dev(85 * dpi / 10, 11 * dpi, RecKind::kRaster)
    {
        SPSstartup();
        SPS_setdevice(dev.device());
        SPSmatrix m = {dpi / 72.0, 0, 0, dpi / 72.0, 0, 0};
        SPSsetmatrix(&m);
    }
    ~Page()
    {
        SPS_setdevice(&SPSnulldevice);
        SPSshutdown();
    }
};

std::vector<Poly> random_polygons(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> px(0, 612), py(0, 792), size(5, 120), u(0, 1);
    std::vector<Poly> out;
    for (int i = 0; i < n; i++) {
        Poly p;
        double cx = px(rng), cy = py(rng), s = size(rng);
        int k = 3 + i % 14;
        for (int j = 0; j < k; j++)  // unordered vertices: self-intersecting
            p.push_back({cx + s * (u(rng) - 0.5), cy + s * (u(rng) - 0.5)});
        out.push_back(p);
    }
    return out;
}

void add_polygon(const Poly& p)
{
    SPSpath* path = SPS_gstate_writable_path();
    SPS_moveto(path, &SPS_gstate.ctm, p[0].x, p[0].y);
    for (size_t i = 1; i < p.size(); i++)
        SPS_lineto(path, &SPS_gstate.ctm, p[i].x, p[i].y);
    SPS_closepath(path);
}

// A glyph-like outline at (x, y) of em size s: an outer curved contour and
// an inner counter drawn the other way, as in an "o" or a "b".
void add_glyph(double x, double y, double s, int kind)
{
    SPSpath* p = SPS_gstate_writable_path();
    const SPSmatrix* m = &SPS_gstate.ctm;
    double w = s * (0.45 + 0.05 * (kind % 4)), h = s * 0.7;
    SPS_moveto(p, m, x, y + h / 2);
    SPS_curveto(p, m, x, y + h, x + w, y + h, x + w, y + h / 2);
    SPS_curveto(p, m, x + w, y - 0.1 * s, x, y - 0.1 * s, x, y + h / 2);
    SPS_closepath(p);
    if (kind % 3 != 2) {
        double i = s * 0.1;
        SPS_moveto(p, m, x + i, y + h / 2);
        SPS_curveto(p, m, x + i, y + 0.05 * s, x + w - i, y + 0.05 * s, x + w - i, y + h / 2);
        SPS_curveto(p, m, x + w - i, y + h - i, x + i, y + h - i, x + i, y + h / 2);
        SPS_closepath(p);
    }
    if (kind % 2) {  // a stem
        SPS_moveto(p, m, x - 0.02 * s, y - 0.1 * s);
        SPS_lineto(p, m, x + 0.08 * s, y - 0.1 * s);
        SPS_lineto(p, m, x + 0.08 * s, y + s);
        SPS_lineto(p, m, x - 0.02 * s, y + s);
        SPS_closepath(p);
    }
}

uint64_t fill_current(RecordingDevice& dev, int rule)
{
    SPSshape* s = SPSnewshape();
    SPSshape* r = rule ? SPS_eofillpathshape(s) : SPS_fillpathshape(s);
    uint64_t n = r ? r->count : 0;
    if (r)
        SPS_fillshape(r);
    SPSdeleteshape(s);
    dev.log.clear();
    return n;
}

void report(benchmark::State& state, uint64_t spans)
{
    state.counters["spans/s"] = benchmark::Counter(static_cast<double>(spans),
                                                   benchmark::Counter::kIsRate);
    state.counters["spans"] = benchmark::Counter(static_cast<double>(spans),
                                                 benchmark::Counter::kAvgIterations);
}

void BM_RandomPolygons(benchmark::State& state)
{
    Page page(static_cast<int>(state.range(0)));
    const std::vector<Poly> polys = random_polygons(500, 1);
    uint64_t spans = 0;
    for (auto _ : state)
        for (size_t i = 0; i < polys.size(); i++) {
            add_polygon(polys[i]);
            spans += fill_current(page.dev, static_cast<int>(i & 1));
        }
    report(state, spans);
}

void BM_GlyphPage(benchmark::State& state)
{
    Page page(static_cast<int>(state.range(0)));
    uint64_t spans = 0;
    for (auto _ : state)
        for (int line = 0; line < 60; line++)
            for (int col = 0; col < 80; col++) {
                add_glyph(36 + col * 6.8, 40 + line * 12, 10, line * 80 + col);
                spans += fill_current(page.dev, 0);
            }
    report(state, spans);
}

// The same polygons through a non-rectangular clip (a disc made of curves).
void BM_ClippedPolygons(benchmark::State& state)
{
    Page page(static_cast<int>(state.range(0)));
    SPSpath* p = SPS_gstate.path;
    SPS_arc(p, &SPS_gstate.ctm, 306, 396, 250, 0, 2 * M_PI);
    SPS_clip();
    SPS_gstate_newpath();
    const std::vector<Poly> polys = random_polygons(500, 2);
    uint64_t spans = 0;
    for (auto _ : state)
        for (size_t i = 0; i < polys.size(); i++) {
            add_polygon(polys[i]);
            spans += fill_current(page.dev, 0);
        }
    report(state, spans);
}

// Building clip regions: a rectangle, then a rotated polygon intersected with it.
void BM_ClipRegions(benchmark::State& state)
{
    Page page(static_cast<int>(state.range(0)));
    const std::vector<Poly> polys = random_polygons(200, 3);
    uint64_t spans = 0;
    for (auto _ : state)
        for (const Poly& poly : polys) {
            SPS_gsave();
            SPS_rectclip(50, 50, 500, 690);
            add_polygon(poly);
            SPS_clip();
            spans += SPS_gstate.clip ? SPS_gstate.clip->count : 0;
            SPS_grestore();
        }
    report(state, spans);
}

}  // namespace

BENCHMARK(BM_RandomPolygons)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphPage)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClippedPolygons)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipRegions)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
