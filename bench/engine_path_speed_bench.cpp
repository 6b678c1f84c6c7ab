// Complex paths through the PostScript harness with the graphics operators
// on a 1000 x 1000 raster page: one fill of 16,000 random segments, the
// self-union of 4,000 and the stroke outline of 1,000. Each is timed
// against Ghostscript on the same page. gs has no path union or stroke
// outline operator, so those two run against the nearest work gs does:
// filling the same path (which settles the same region) and filling the
// outline its strokepath makes.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "gs_peer.h"
#include "graphics_ops/graphics_modules.h"
#include "support/recording_device.h"

namespace {

RecordingDevice* page = nullptr;

void start()
{
    start_graphics_modules(true);
    SPS_setdevice(page->device());
}

void stop()
{
    SPS_setdevice(&SPSnulldevice);
    stop_graphics_engine();
}

std::string random_path(int segments)
{
    return "1 srand newpath 0 0 moveto " + std::to_string(segments) +
           " { rand 1000 mod rand 1000 mod lineto } repeat ";
}

// The program through the harness against gs running `peer` (with a
// showpage) on the same page.
void run(benchmark::State& state, const std::string& program, const std::string& peer)
{
    RecordingDevice dev(1000, 1000, RecKind::kRaster);
    page = &dev;
    PsOptions options;
    options.before = start;
    options.after = stop;
    gs_peer::run_against_gs(state, program, options, peer + " showpage",
                            {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pbmraw",
                             "-g1000x1000", "-r72", "-sOutputFile=/dev/null"});
    page = nullptr;
}

void BM_FillRandomSegments(benchmark::State& state)
{
    std::string p = random_path(16000) + "fill";
    run(state, p, p);
}
BENCHMARK(BM_FillRandomSegments)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnionpathRandomSegments(benchmark::State& state)
{
    run(state, random_path(4000) + "unionpath", random_path(4000) + "fill");
}
BENCHMARK(BM_UnionpathRandomSegments)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StrokeoutlineRandomSegments(benchmark::State& state)
{
    run(state, random_path(1000) + "strokeoutline", random_path(1000) + "strokepath fill");
}
BENCHMARK(BM_StrokeoutlineRandomSegments)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
