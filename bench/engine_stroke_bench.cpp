// Stroking throughput: a 2,000-segment polyline stroked into a shape by
// join, turned into figures by the path stroker and the outline stroker,
// and cut into dashes, on a 1000 x 1000 device.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/dash.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"
#include "engine/shape.h"
#include "engine/stroke.h"
#include "engine/strokeoutline.h"
#include "engine/strokepath.h"
// The device is compiled in: benchmarks link only the library.
#include "support/recording_device.cpp"

namespace {

// A started engine on a recording device, with a wavy polyline of 2,000
// segments across the page as the stroked path.
struct StrokeBench {
    RecordingDevice dev{1000, 1000};
    SPSpath* path = nullptr;
    StrokeBench()
    {
        SPSstartup();
        SPS_setdevice(dev.device());
        path = SPS_newpath();
        for (int k = 0; k <= 2000; k++) {
            double x = 20.0 + 0.48 * k, y = 500.0 + 300.0 * std::sin(k * 0.05) + 4.0 * (k % 2);
            if (k == 0)
                SPS_moveto(path, &SPS_identity_matrix, x, y);
            else
                SPS_lineto(path, &SPS_identity_matrix, x, y);
        }
        SPS_setlinewidth(6.0);
    }
    ~StrokeBench()
    {
        SPS_kill_path(path);
        SPS_setdevice(&SPSnulldevice);
        SPSshutdown();
    }
};

void BM_StrokeShapeByJoin(benchmark::State& state)
{
    StrokeBench b;
    SPS_setlinejoin(static_cast<int>(state.range(0)));
    SPS_setlinecap(1);
    SPSshape* s = SPSnewshape();
    for (auto _ : state)
        benchmark::DoNotOptimize(SPS_stroke_shape(s, b.path, &SPS_gstate));
    state.SetItemsProcessed(state.iterations() * 2000);
    SPSdeleteshape(s);
}
BENCHMARK(BM_StrokeShapeByJoin)->Arg(0)->Arg(1)->Arg(2);

void run_path_stroker(benchmark::State& state, SPSpath* (*fn)(SPSpath*, SPSgstate*))
{
    StrokeBench b;
    SPS_setlinejoin(static_cast<int>(state.range(0)));
    for (auto _ : state)
        SPS_kill_path(fn(b.path, &SPS_gstate));
    state.SetItemsProcessed(state.iterations() * 2000);
}

void BM_StrokePathFigures(benchmark::State& state) { run_path_stroker(state, SPS_strokepath); }
BENCHMARK(BM_StrokePathFigures)->Arg(0)->Arg(1);

void BM_StrokeOutline(benchmark::State& state)
{
    run_path_stroker(state, SPS_strokeoutline_experimental);
}
BENCHMARK(BM_StrokeOutline)->Arg(0)->Arg(1);

void BM_DashPath(benchmark::State& state)
{
    const double pattern[] = {3.0, 2.0};
    StrokeBench b;
    SPSsetdash(pattern, 2, 0.0);
    for (auto _ : state)
        SPS_kill_path(SPS_dashpath(b.path, &SPS_gstate));
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_DashPath);

}  // namespace

BENCHMARK_MAIN();
