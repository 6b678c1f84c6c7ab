// Dictionary throughput: def/load pairs of distinct names and nested
// dictionary operations, through the operators' handlers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "interp/dict.h"
#include "interp/exec.h"
#include "interp/glob.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/strops.h"
#include "interp/vm.h"
// The harness is compiled in: benchmarks link only the library.
#include "support/ps_harness.h"

namespace {

void (*handler(const char* name))()
{
    return sable_dict_get_cstr(&sable_systemdict, name)->value.op->handler;
}

void push_dict(int size)
{
    SableObject d;
    sable_new_dict(&d, size);
    sable_dict_begin(&d);
}

// 1,000,000 def/load pairs of distinct names; a fresh 1,000-entry
// dictionary is begun every 1,000 names. Dictionaries probe from the
// names' 10-bit bucket, so much larger ones cluster.
void BM_DefLoadDistinctNames(benchmark::State& state)
{
    constexpr int kNames = 1000000, kPerDict = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        ps_start_job();
        void (*def)() = handler("def");
        void (*load)() = handler("load");
        std::vector<SableObject> names(kNames);
        char buf[24];
        for (int i = 0; i < kNames; i++) {
            std::snprintf(buf, sizeof buf, "n%d", i);
            names[size_t(i)] = sable_name_cstr(buf);
        }
        state.ResumeTiming();
        for (int i = 0; i < kNames; i++) {
            if (i % kPerDict == 0)
                push_dict(kPerDict);
            sable_opush(names[size_t(i)]);
            sable_opush(sable_int(i));
            def();
            sable_opush(names[size_t(i)]);
            load();
            sable_ostack.count--;
        }
        state.PauseTiming();
        ps_end_job();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_DefLoadDistinctNames)->Unit(benchmark::kMillisecond);

// 10,000 nested dictionary operations: dictionaries begun 1,000 deep, each
// with a def and a load of a name defined at the bottom, then ended.
void BM_NestedDictionaries(benchmark::State& state)
{
    constexpr int kDepth = 1000, kRounds = 10;
    ps_start_job();
    void (*def)() = handler("def");
    void (*load)() = handler("load");
    void (*end)() = handler("end");
    push_dict(10);
    SableObject base = sable_name_cstr("base"), local = sable_name_cstr("local");
    sable_opush(base);
    sable_opush(sable_int(1));
    def();
    for (auto _ : state) {
        for (int r = 0; r < kRounds; r++) {
            for (int d = 0; d < kDepth; d++) {
                push_dict(4);
                sable_opush(local);
                sable_opush(sable_int(d));
                def();
                sable_opush(base);
                load();
                sable_ostack.count--;
            }
            for (int d = 0; d < kDepth; d++)
                end();
        }
    }
    state.SetItemsProcessed(state.iterations() * kDepth * kRounds);
    ps_end_job();
}
BENCHMARK(BM_NestedDictionaries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
