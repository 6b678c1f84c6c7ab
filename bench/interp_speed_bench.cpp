// Procedure-heavy and name-heavy PostScript timed against Ghostscript on
// the same programs: recursive Fibonacci, a loop of integer and real
// arithmetic, names defined and loaded in large dictionaries, and name
// creation. Each reports its mean seconds, gs's and the ratio.
#include <benchmark/benchmark.h>

#include <string>

#include "gs_peer.h"
#include "interp/language_ops.h"

namespace {

void run(benchmark::State& state, const std::string& program)
{
    PsOptions options;
    options.before = register_language_ops;
    gs_peer::run_against_gs(state, program, options, program, gs_peer::nodisplay());
}

void BM_Fibonacci(benchmark::State& state)
{
    run(state, "/fib { dup 2 lt { } { dup 1 sub fib exch 2 sub fib add } ifelse } bind def "
               "32 fib pop");
}
BENCHMARK(BM_Fibonacci)->Unit(benchmark::kMillisecond)->Iterations(3);

// Five operations a round (add, mul, div, cvi, mod) and the loop's own
// step: 10 million operations.
void BM_ArithmeticLoop(benchmark::State& state)
{
    run(state, "0 1 1 2000000 { add 3 mul 1.5 div cvi 1000000 mod } for pop");
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

// The given number of names spread over 16 dictionaries (62,500 entries
// each at 1,000,000): every name is made from its number, defined in its
// dictionary, then loaded back.
void BM_NamesInDictionaries(benchmark::State& state)
{
    std::string n = std::to_string(state.range(0) / 16);
    run(state, "0 1 15 { " + n + " mul /base exch def " + n + " dict begin "
               "0 1 " + n + " 1 sub { base add 12 string cvs cvn dup def } for "
               "0 1 " + n + " 1 sub { base add 12 string cvs cvn load pop } for "
               "end } for");
}
BENCHMARK(BM_NamesInDictionaries)
    ->Unit(benchmark::kMillisecond)
    ->Arg(62500)
    ->Arg(250000)
    ->Arg(1000000)
    ->Iterations(1);

void BM_NameCreation(benchmark::State& state)
{
    run(state, "0 1 999999 { 12 string cvs cvn pop } for");
}
BENCHMARK(BM_NameCreation)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
