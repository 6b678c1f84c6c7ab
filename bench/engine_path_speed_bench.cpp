// Complex paths through the PostScript harness with the graphics operators
// on a 1000 x 1000 raster page: one fill of 16,000 random segments, the
// self-union of 4,000 and the stroke outline of 1,000. The fill is timed
// against Ghostscript rendering the same page; gs has no path union or
// stroke outline operator, so those two report their own time only.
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

void run(benchmark::State& state, const std::string& program, bool peer)
{
    RecordingDevice dev(1000, 1000, RecKind::kRaster);
    page = &dev;
    PsOptions options;
    options.before = start;
    options.after = stop;
    if (peer) {
        gs_peer::run_against_gs(state, program, options, program + " showpage",
                                {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pbmraw",
                                 "-g1000x1000", "-r72", "-sOutputFile=/dev/null"});
    } else {
        for (auto _ : state) {
            PsResult r = ps_run(program, options);
            if (r.error)
                state.SkipWithError(r.error_name.c_str());
        }
        state.SetLabel("no gs counterpart");
    }
    page = nullptr;
}

void BM_FillRandomSegments(benchmark::State& state)
{
    run(state, random_path(16000) + "fill", true);
}
BENCHMARK(BM_FillRandomSegments)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnionpathRandomSegments(benchmark::State& state)
{
    run(state, random_path(4000) + "unionpath", false);
}
BENCHMARK(BM_UnionpathRandomSegments)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StrokeoutlineRandomSegments(benchmark::State& state)
{
    run(state, random_path(1000) + "strokeoutline", false);
}
BENCHMARK(BM_StrokeoutlineRandomSegments)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
