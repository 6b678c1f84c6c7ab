// The path workload of the interpreter: 100,000 rounds of moveto, lineto,
// curveto, closepath and fill on the null device, through the PostScript
// harness with the graphics operators and a started engine. Reports rounds
// per second.
#include <benchmark/benchmark.h>

#include <string>

#include "graphics_ops/graphics_modules.h"
#include "support/ps_harness.h"

namespace {

constexpr long kRounds = 100000;

void start() { start_graphics_modules(true); }

void run_paths(benchmark::State& state, const char* body)
{
    std::string program = std::to_string(kRounds) + " { " + body + " } repeat";
    PsOptions options;
    options.before = start;
    options.after = stop_graphics_engine;
    for (auto _ : state) {
        PsResult r = ps_run(program, options);
        if (r.error)
            state.SkipWithError(r.error_name.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
}

void BM_PathFill(benchmark::State& state)
{
    run_paths(state, "10 10 moveto 300 20 lineto 320 300 150 400 20 300 curveto closepath fill");
}
BENCHMARK(BM_PathFill)->Unit(benchmark::kMillisecond);

// The same path built and dropped, to separate construction from filling.
void BM_PathBuild(benchmark::State& state)
{
    run_paths(state, "10 10 moveto 300 20 lineto 320 300 150 400 20 300 curveto closepath newpath");
}
BENCHMARK(BM_PathBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
