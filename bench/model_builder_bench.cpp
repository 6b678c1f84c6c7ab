// A page of 10,000 filled and stroked rectangles built through the builder,
// finished (the editing rules) and written as SVG.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "api/options.h"
#include "model/builder.h"
#include "model/displaylist.h"
#include "writers/svg/svg.h"

namespace {

// Each iteration clears the model and the editing state, builds one page of rectangles and
// finishes its display list; the second benchmark also renders that list to a file. Building is
// inside the timed loop in both, so the difference between their times is roughly the cost of
// writing.
constexpr int kPrimitives = 10000;

void build_page()
{
    mrw_begin_page(22);
    for (int i = 0; i < kPrimitives; i++) {
        // Integer division gives 100 rows of 100: i = 250 is column 50, row 2, at x = 100, y =
        // 5.4. The fill colours repeat after 7 * 5 * 3 = 105 rectangles.
        const double x = (i % 100) * 2.0, y = (i / 100) * 2.7;
        mrw_set_fill_rgb((i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0);
        mrw_set_stroke_rgb(0, 0, 0);
        mrw_set_line_width(0.1);
        MrwContourRecord r[3] = {{1, 0, {{x + 1.5, y}, {}, {}}},
                                 {1, 0, {{x + 1.5, y + 2}, {}, {}}},
                                 {1, 0, {{x, y + 2}, {}, {}}}};
        mrw_add_contour(r, x, y, 3, 1);
        mrw_end_path();
    }
}

void BM_BuildAndFinish(benchmark::State& state)
{
    opt_reset_defaults();
    for (auto _ : state) {
        // Without these resets, pages would pile up from one iteration to the next.
        mrw_reset_model();
        edit_reset();
        build_page();
        MemHandle list = mrw_page_display_list(mrw_page_count());
        benchmark::DoNotOptimize(dl_finish(list));
    }
    mrw_reset_model();
    state.SetItemsProcessed(state.iterations() * kPrimitives);
}
BENCHMARK(BM_BuildAndFinish)->Unit(benchmark::kMillisecond);

void BM_BuildFinishAndWriteSvg(benchmark::State& state)
{
    opt_reset_defaults();
    const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                            "/sablex-builder-bench.svg";
    for (auto _ : state) {
        mrw_reset_model();
        edit_reset();
        build_page();
        MemHandle list = mrw_page_display_list(mrw_page_count());
        dl_finish(list);
        benchmark::DoNotOptimize(svg_render_file(out.c_str(), list, opt_get_options()));
    }
    // The loop resets only before building, so the last page is still held here.
    mrw_reset_model();
    std::remove(out.c_str());
    state.SetItemsProcessed(state.iterations() * kPrimitives);
}
BENCHMARK(BM_BuildFinishAndWriteSvg)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
