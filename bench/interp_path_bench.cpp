// The path workload of the interpreter: 100,000 rounds of moveto, lineto,
// curveto, closepath and fill on the null device, through the PostScript
// harness with the graphics operators and a started engine. The loop
// operators are not registered by the harness, so the rounds run in a
// tail-recursive procedure that `tick` ends after the last round by
// redefining it as {}. Reports fills per second.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/frame.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/pathops.h"
#include "graphics_ops/psgstate.h"
#include "interp/dict.h"
#include "interp/language_ops.h"
#include "interp/vm.h"
#include "support/ps_harness.h"

namespace {

constexpr long kRounds = 100000;
long ticks_left = 0;

void tick()
{
    sable_ostack.count = 0;
    if (--ticks_left > 0)
        return;
    SableObject empty;
    sable_new_array(&empty, 0);
    sable_set_exec(empty, true);
    sable_dict_put_cstr(&sable_dstack.base[sable_dstack.count - 1], "loop", &empty);
}
const SableOperator tick_op = {.handler = tick, .unwind = nullptr, .name = "tick"};

void start()
{
    register_language_ops();
    psgstate_init();
    matrixops_init();
    pathops_init();
    SPSstartup();
    ticks_left = kRounds;
}

void stop()
{
    while (SPS_startcount() > 0)
        SPSshutdown();
}

void run_paths(benchmark::State& state, const char* body)
{
    std::string program = std::string("/loop { tick ") + body + " loop } def loop";
    PsOptions options;
    options.operators = {&tick_op};
    options.before = start;
    options.after = stop;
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
