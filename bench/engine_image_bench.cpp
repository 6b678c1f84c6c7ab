// Image rendering throughput: a 2000 x 2000 8-bit RGB image drawn through a
// rotation and a scale, and at 1:1 (the copy path), on the recording
// device. Reports image samples and device pixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/color.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/image.h"
#include "engine/matrix.h"
#include "support/recording_device.h"

namespace {

constexpr int kSide = 2000;

std::vector<uint8_t>& pixels()
{
    static std::vector<uint8_t> p = [] {
        std::vector<uint8_t> v(static_cast<size_t>(kSide) * kSide * 3);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = static_cast<uint8_t>(i * 7 + i / 6000);
        return v;
    }();
    return p;
}

int read_pixels(int64_t count, int, uint8_t** buffers)
{
    std::memcpy(buffers[0], pixels().data(), static_cast<size_t>(count));
    return 0;
}

struct Page {
    RecordingDevice dev;
    explicit Page(int side) : dev(side, side, RecKind::kRaster)
    {
        SPSstartup();
        SPS_setdevice(dev.device());
        SPSsetrgbcolor(0, 0, 0);
    }
    ~Page()
    {
        SPS_setdevice(&SPSnulldevice);
        SPSshutdown();
    }
};

SPSimagedesc rgb_image()
{
    SPSimagedesc d{};
    d.sourcekind = 1;
    d.width = d.height = kSide;
    d.bytesperrow = 3 * kSide;
    d.bitspercomponent = 8;
    d.imagematrix = {1.0 / kSide, 0, 0, 1.0 / kSide, 0, 0};  // the unit square
    for (auto& pair : d.decode)
        pair[0] = 0.0, pair[1] = 1.0;
    d.read = read_pixels;
    return d;
}

void run(benchmark::State& state, Page& page)
{
    uint64_t samples = 0, pixels_out = 0;
    for (auto _ : state) {
        SPSimagedesc d = rgb_image();
        if (SPSimage_op(&d) != 0)
            state.SkipWithError("image failed");
        for (const RecCall& c : page.dev.log)
            if (c.slot == kRgbRow)
                pixels_out += static_cast<uint64_t>(c.ints[2]);
        page.dev.log.clear();
        samples += static_cast<uint64_t>(kSide) * kSide;
    }
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels_out), benchmark::Counter::kIsRate);
}

// Rotated by 30 degrees and scaled by 1.2 about the page centre.
void BM_RotatedScaledRgb(benchmark::State& state)
{
    Page page(3400);
    SPStranslate(1700, 200);
    SPSrotate(30);
    SPSscale(1.2 * kSide, 1.2 * kSide);
    run(state, page);
}

// One sample per device pixel: the copy without tables.
void BM_OneToOneRgb(benchmark::State& state)
{
    Page page(2100);
    SPStranslate(50, 50);
    SPSscale(kSide, kSide);
    run(state, page);
}

}  // namespace

BENCHMARK(BM_RotatedScaledRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneToOneRgb)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
