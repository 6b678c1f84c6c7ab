// The collector and the loops: one collection over a VM holding many live
// strings and arrays, a program that allocates strings it drops at once
// (the collector running whenever the VM counter passes the threshold),
// and the loop operators' own cost per iteration.
#include <benchmark/benchmark.h>

#include <string>

#include "interp/gc.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "interp/control_fixture.h"
// The harness is compiled in: benchmarks link only the library.
#include "support/ps_harness.cpp"

namespace {

SableObject live;

// A VM of `n` live strings, each in a small array, and as much garbage.
void fill_vm(int n)
{
    sable_new_array(&live, n);
    for (int i = 0; i < n; i++) {
        SableObject s, a, dead;
        std::string text = "live string " + std::to_string(i);
        sable_make_string(&s, text.data(), static_cast<int>(text.size()));
        sable_make_string(&dead, text.data(), static_cast<int>(text.size()));
        sable_new_array(&a, 1);
        a.value.a[0] = s;
        live.value.a[i] = a;
    }
}

void BM_Collection(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    ps_start_job();
    live = sable_null();
    sable_add_gc_root(&live);
    fill_vm(n);
    for (auto _ : state)
        sable_collect_garbage(1);
    ps_end_job();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Collection)->Arg(1000)->Arg(30000)->Unit(benchmark::kMicrosecond);

void run_program(benchmark::State& state, const char* program, long items)
{
    for (auto _ : state) {
        PsResult r = control_fixture::run(program);
        if (r.error)
            state.SkipWithError(r.error_name.c_str());
    }
    state.SetItemsProcessed(state.iterations() * items);
}

void BM_ShortLivedStrings(benchmark::State& state)
{
    // 100 MB through the VM in strings of 1000 bytes.
    run_program(state, "0 vmreclaim 100000 { 1000 string pop } repeat", 100000);
    state.SetBytesProcessed(state.iterations() * 100000 * 1000);
}
BENCHMARK(BM_ShortLivedStrings)->Unit(benchmark::kMillisecond);

void BM_SaveRestore(benchmark::State& state)
{
    run_program(state, "10000 { save 100 string pop restore } repeat", 10000);
}
BENCHMARK(BM_SaveRestore)->Unit(benchmark::kMillisecond);

void BM_ForLoop(benchmark::State& state)
{
    run_program(state, "0 1 1000000 { pop } for", 1000000);
}
BENCHMARK(BM_ForLoop)->Unit(benchmark::kMillisecond);

void BM_Forall(benchmark::State& state)
{
    run_program(state, "1000 array 1000 { dup { pop } forall } repeat pop", 1000000);
}
BENCHMARK(BM_Forall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
