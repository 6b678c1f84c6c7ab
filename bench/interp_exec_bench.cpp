// Interpreter workloads run through the PostScript harness, each
// reporting executed objects per second. The language's loop and
// arithmetic operators are not built yet, so each workload's body runs in
// a tail-recursive procedure driven by `tick`, a benchmark operator that
// counts the rounds down, clears the operand stack and ends the recursion
// by redefining the procedure as {} when the count runs out.
#include <benchmark/benchmark.h>

#include <string>

#include "interp/dict.h"
#include "interp/vm.h"
// The harness is compiled in: benchmarks link only the library.
#include "support/ps_harness.h"

namespace {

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

struct Workload {
    const char* setup;  // definitions run once
    const char* body;   // one round
    int objects;        // objects the body executes
};

void run_workload(benchmark::State& state, const Workload& w)
{
    constexpr long kRounds = 200000;
    std::string program = std::string(w.setup) + "\n/loop { tick " + w.body + " loop } def loop";
    PsOptions options;
    options.operators = {&tick_op};
    options.before = [] { ticks_left = kRounds; };
    for (auto _ : state) {
        PsResult r = ps_run(program, options);
        if (r.error)
            state.SkipWithError(r.error_name.c_str());
    }
    // Each round: the body, tick, loop and the procedure's own step.
    state.SetItemsProcessed(state.iterations() * kRounds * (w.objects + 3));
}

void BM_ProcedureCalls(benchmark::State& state)
{
    run_workload(state, {"/p { } def /q { p } def", "q q q q q p p p p p", 15});
}
BENCHMARK(BM_ProcedureCalls)->Unit(benchmark::kMillisecond);

void BM_NameLookups(benchmark::State& state)
{
    run_workload(state, {"/x 1 def /y (s) def 10 dict begin /z 2 def", "x y z x y z x y z x", 10});
}
BENCHMARK(BM_NameLookups)->Unit(benchmark::kMillisecond);

void BM_DefAndLoad(benchmark::State& state)
{
    run_workload(state, {"", "/a 1 def /b 2 def /a load /b load a b", 12});
}
BENCHMARK(BM_DefAndLoad)->Unit(benchmark::kMillisecond);

void BM_StringWork(benchmark::State& state)
{
    run_workload(state, {"/s (alpha,beta,gamma) def",
                         "s (,) search 16 string s (gam) search s (alp) anchorsearch", 12});
}
BENCHMARK(BM_StringWork)->Unit(benchmark::kMillisecond);

void BM_ScanAndRun(benchmark::State& state)
{
    // Scanning dominates: a long program text of numbers, names and
    // strings, each line ending in tick to clear the operand stack.
    std::string program = "/v 1 def\n";
    for (int i = 0; i < 20000; i++)
        program += "v 16#7F 1.5 (str) /lit v v 12 <41> v tick\n";
    PsOptions options;
    options.operators = {&tick_op};
    options.before = [] { ticks_left = 1L << 40; };
    for (auto _ : state) {
        PsResult r = ps_run(program, options);
        if (r.error)
            state.SkipWithError(r.error_name.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 20000 * 11);
}
BENCHMARK(BM_ScanAndRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
